#include "vns_readwritedata.h"

#include "vns_databaseinterface.h"
#include "vns_downloadpartial.h"
#include "vns_downloadpaths.h"
#include "vns_downloadstate.h"
#include "vns_loggerinterface.h"
#include "vns_recordbuilder.h"
#include "vns_rendercore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QTimer>
#include <QVector>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#ifdef Q_OS_LINUX
#include <malloc.h>
#endif

namespace {

// Rows per Insert call: the statement is prepared once per batch.
const int INSERT_BATCH = 50;

using namespace VNDownloadKeys;

const QString ID = QStringLiteral("id");
const QString DEST_FILE = QStringLiteral("destFile");

// What SQLite keeps beside a database file while it writes it: it belongs
// to that file alone and goes where the file goes.
const char* const SIDE_FILES[] = {"-journal", "-wal", "-shm"};

// A waiting file whose transfer ended after the last save: its download put
// its target there when the target is still the very file whose identity
// was saved before the part took the target's name. Any other file there
// (the user's, another program's, an earlier download's, one replaced or
// touched since) is fetched again, whatever its size or time; so is a file
// whose row holds no identity (a row of an earlier version, or a file
// system without stable identities) or one noted for another start of it.
bool Delivered(const QVariantMap& mapFile)
{
  const QString strIdentity = VNDownloadState::DeliveredIdentity(mapFile);
  return !strIdentity.isEmpty() &&
         VNDownloadPaths::FileIdentity(mapFile.value(DEST_FILE).toString()) == strIdentity;
}

} // namespace

VNReadWriteData::VNReadWriteData(VNDataBaseInterface* pDataBase, const QString& strUser, const QString& strServer,
                                 VNVariantMap* pDownloadFiles, VNVariantMap* pDownloadTasks,
                                 VNVariantMap* pWatchedJobs, VNVariantMap* pAutoJobs, VNStringList* pDownloadIndex,
                                 VNStringList* pOutputJobs, VNStringList* pAutoZipJobs, VNCounter* pMaxIndex,
                                 VNCounter* pMinIndex)
    : m_pDataBase(pDataBase)
    , m_strUser(strUser)
    , m_strServer(strServer)
    , m_pDownloadFiles(pDownloadFiles)
    , m_pDownloadTasks(pDownloadTasks)
    , m_pWatchedJobs(pWatchedJobs)
    , m_pAutoJobs(pAutoJobs)
    , m_pDownloadIndex(pDownloadIndex)
    , m_pOutputJobs(pOutputJobs)
    , m_pAutoZipJobs(pAutoZipJobs)
    , m_pMaxIndex(pMaxIndex)
    , m_pMinIndex(pMinIndex)
{
}

void VNReadWriteData::SetAccount(const QString& strUser, const QString& strServer)
{
  // Another server's state lies in a file and backup of its own.
  if (strServer != m_strServer)
    m_bKeepBackup = false;
  m_strUser = strUser;
  m_strServer = strServer;
  m_mapJoinedFiles.clear();
  m_setMigrated.clear();
  m_bFileWhole = false;
  m_bFailureShown = false;
  m_bBackupBehind = true;
}

void VNReadWriteData::StopTimer()
{
  if (m_pTimer)
    m_pTimer->stop();
}

void VNReadWriteData::StartTimer()
{
  if (m_pTimer)
    m_pTimer->start();
}

void VNReadWriteData::Log(const QString& strText) const
{
  qDebug().noquote() << strText;
  if (VNRenderCore* pCore = VNRenderCore::GetInstance())
    pCore->Log(strText);
}

void VNReadWriteData::Initial()
{
  if (!m_pTimer) {
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(VNDownloadTimings::Get().nSave);
    connect(m_pTimer, &QTimer::timeout, this, &VNReadWriteData::UpdateDb);
  }
  m_pTimer->start();
  ReadData();
}

void VNReadWriteData::UpdateDb()
{
  WriteData(false);
}

QString VNReadWriteData::DataFile(const QString& strSuffix) const
{
  // The file the database service has open, named as the user finds it.
  const QFileInfo file(m_pDataBase->DataBaseFile());
  QString strFolder = file.absolutePath();
  const QString strCanonical = QFileInfo(strFolder).canonicalFilePath();
  if (!strCanonical.isEmpty())
    strFolder = strCanonical;
  return QStringLiteral("%1/%2%3").arg(strFolder, file.completeBaseName(), strSuffix);
}

QString VNReadWriteData::Problem(bool* pEmpty, bool* pDamaged)
{
  // SQLite takes an empty file for an empty database; no save leaves one.
  *pEmpty = QFileInfo(DataFile(QStringLiteral(".db"))).size() <= 0;
  if (pDamaged)
    *pDamaged = *pEmpty;
  if (*pEmpty)
    return QStringLiteral("the file is empty");
  return m_pDataBase->CheckDataBase(pDamaged);
}

void VNReadWriteData::TakeReadableFile()
{
  bool bEmpty = false;
  bool bDamaged = false;
  const QString strProblem = Problem(&bEmpty, &bDamaged);
  const QString strDb = DataFile(QStringLiteral(".db"));
  const QString strBak = DataFile(QStringLiteral(".bak"));
  m_bFileWhole = strProblem.isEmpty();
  // A first start has neither a state nor a backup (or the empty file its
  // first save backed up): nothing to restore.
  const bool bBackup = QFileInfo(strBak).size() > 0;
  if (m_bFileWhole || (bEmpty && !bBackup))
    return;
  m_pDataBase->CloseDataBase();
  if (!bDamaged) {
    // A file that cannot be reached now (an I/O or permission error) may
    // read whole again later: it is neither put aside nor replaced, and no
    // save of this run, which starts without its state, replaces the backup.
    m_bKeepBackup = true;
    Log(QStringLiteral("download state file %1 cannot be read now (%2): it is left as it is and the download state "
                       "starts empty%3")
            .arg(strDb, strProblem, bBackup ? QStringLiteral("; its backup %1 is kept").arg(strBak) : QString()));
    return;
  }
  QString strAside;
  if (!bEmpty) {
    strAside = DataFile(QStringLiteral(".damaged-%1.db").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"))));
    if (std::rename(QFile::encodeName(strDb).constData(), QFile::encodeName(strAside).constData()) != 0) {
      m_bKeepBackup = true;
      Log(QStringLiteral("download state file %1 cannot be read (%2) nor put aside: %3")
              .arg(strDb, strProblem, QString::fromLocal8Bit(std::strerror(errno))));
      return;
    }
  } else {
    QFile::remove(strDb);
  }
  for (const char* pszSide : SIDE_FILES) {
    const QString strSide = strDb + QLatin1String(pszSide);
    if (!QFileInfo::exists(strSide))
      continue;
    if (strAside.isEmpty() || !QFile::rename(strSide, strAside + QLatin1String(pszSide)))
      QFile::remove(strSide);
  }
  const QString strKept = strAside.isEmpty() ? QString() : QStringLiteral("; the damaged file is kept as %1").arg(strAside);
  QString strBakProblem = QStringLiteral("there is none");
  if (bBackup) {
    bool bBakDamaged = false;
    if (QFile::copy(strBak, strDb)) {
      strBakProblem = Problem(&bEmpty, &bBakDamaged);
    } else {
      strBakProblem = QStringLiteral("it cannot be copied");
    }
    // A backup that may still be good stays as it is: this run starts
    // without its state, and its saves would replace it with nearly nothing.
    m_bKeepBackup = !strBakProblem.isEmpty() && !bBakDamaged;
    if (strBakProblem.isEmpty()) {
      m_bFileWhole = true;
      Log(QStringLiteral("download state file %1 cannot be read (%2): restored from its backup %3%4")
              .arg(strDb, strProblem, strBak, strKept));
      return;
    }
    m_pDataBase->CloseDataBase();
    QFile::remove(strDb);
  }
  // The state starts afresh in a new file, which later saves can write.
  m_bFileWhole = true;
  Log(QStringLiteral("download state file %1 cannot be read (%2), nor its backup %3 (%4): the download state starts "
                     "empty%5%6")
          .arg(strDb, strProblem, strBak, strBakProblem, strKept,
               m_bKeepBackup ? QStringLiteral("; the backup is kept") : QString()));
}

// The backup holds the file as it was at its last save. It is made under a
// temporary name and renamed over the old one, so a kill at any moment
// leaves either the old backup or the new one whole. A file that does not
// read whole never replaces it, nor does any file of a run that did not
// start from its state, nor the empty file of a first start: a restore
// finds nothing in it.
bool VNReadWriteData::Backup()
{
  const QString strDb = DataFile(QStringLiteral(".db"));
  const QString strBak = DataFile(QStringLiteral(".bak"));
  const QString strTemp = strBak + QStringLiteral(".tmp");
  const QFileInfo db(strDb);
  if (m_bKeepBackup || !db.exists() || db.size() <= 0)
    return false;
  if (!m_bFileWhole) {
    bool bEmpty = false;
    const QString strProblem = Problem(&bEmpty);
    if (!strProblem.isEmpty()) {
      Log(QStringLiteral("download state backup left as it was: %1 does not read whole (%2)").arg(strDb, strProblem));
      return false;
    }
    m_bFileWhole = true;
  }
  QFile::remove(strTemp);
  if (!QFile::copy(strDb, strTemp)) {
    Log(QStringLiteral("download state backup failed: cannot copy %1").arg(strDb));
    return false;
  }
  if (std::rename(QFile::encodeName(strTemp).constData(), QFile::encodeName(strBak).constData()) != 0) {
    Log(QStringLiteral("download state backup failed: cannot rename %1").arg(strTemp));
    QFile::remove(strTemp);
    return false;
  }
  return true;
}

// The rows are made a batch at a time from the snapshot, so that a save never
// holds a second copy of the whole state. New rows go in the order of
// sltFirst, then the others: a row lies where it went in and is changed
// there, so rows later saved together share pages.
bool VNReadWriteData::WriteTable(const QString& strTable, const QVariantMap& mapColumns,
                                 const QStringList& sltColumns, const QVariantMap& mapRecords,
                                 const std::function<void(QVariantMap&)>& adjust, const QStringList& sltFirst)
{
  bool bOk = true;
  // A table of an earlier version gets the columns it lacks, once a run.
  if (!m_setMigrated.contains(strTable) || !m_pDataBase->IsTableExist(strTable)) {
    bOk = m_pDataBase->CreateTable(strTable, mapColumns);
    if (bOk)
      m_setMigrated.insert(strTable);
  }
  QVariantList lstBatch;
  lstBatch.reserve(INSERT_BATCH);
  const auto write = [&](const QString& strId, const QVariant& varRecord) {
    QVariantMap row = varRecord.toMap();
    row.insert(ID, strId);
    if (adjust)
      adjust(row);
    lstBatch.append(row);
    if (lstBatch.size() == INSERT_BATCH) {
      bOk = m_pDataBase->Insert(strTable, sltColumns, lstBatch);
      lstBatch.clear();
    }
  };
  QSet<QString> setWritten;
  for (const QString& strId : sltFirst) {
    if (!bOk)
      break;
    const auto it = mapRecords.constFind(strId);
    if (it == mapRecords.cend() || setWritten.contains(strId))
      continue;
    setWritten.insert(strId);
    write(strId, it.value());
  }
  for (auto it = mapRecords.cbegin(); bOk && it != mapRecords.cend(); ++it) {
    if (!setWritten.contains(it.key()))
      write(it.key(), it.value());
  }
  if (bOk && !lstBatch.isEmpty())
    bOk = m_pDataBase->Insert(strTable, sltColumns, lstBatch);
  return bOk;
}

bool VNReadWriteData::WriteData(bool bQuit)
{
  if (m_pTimer)
    m_pTimer->stop();
  bool bSaved = false;
  if (m_pDataBase) {
    // Only the records stored since the last save: a row that did not change
    // is already in its table. Each map hands its changes over under its
    // lock; a failed save gives them back.
    const QVariantMap mapWatched = m_pWatchedJobs->takeChanged();
    const QVariantMap mapJobs = m_pAutoJobs->takeChanged();
    const QVariantMap mapFiles = m_pDownloadFiles->takeChanged();
    const QVariantMap mapTasks = m_pDownloadTasks->takeChanged();
    const bool bChanges = !mapWatched.isEmpty() || !mapJobs.isEmpty() || !mapFiles.isEmpty() || !mapTasks.isEmpty();
    // Files go in in their tasks' order, the order they are fetched in (their
    // ids are hashes). Walking a task's list costs what writing its row does.
    QStringList sltFileOrder;
    if (!mapFiles.isEmpty()) {
      for (auto it = mapTasks.cbegin(); it != mapTasks.cend(); ++it)
        sltFileOrder += it.value().toMap().value(FILES).toStringList();
    }
    // The transaction keeps the tables whole; the backup copies the whole
    // file, which a large state makes slow, so it is not renewed at every
    // save but before the first save of a run and then periodically, and
    // after the quit's save.
    if (bChanges && !bQuit && m_bBackupBehind &&
        (!m_lastBackup.isValid() || m_lastBackup.elapsed() >= VNDownloadTimings::Get().nBackup)) {
      // A file that does not read whole is not backed up; it is looked at
      // again with the next backup, not at every save: the check reads
      // every page of it.
      if (Backup())
        m_bBackupBehind = false;
      m_lastBackup.start();
    }

    // All four tables or none: a kill in the middle of a save leaves the
    // previous save whole.
    bool bOk = m_pDataBase->Transaction();
    if (bOk) {
      bOk = WriteTable(VNDownloadState::AutoJobsTable(m_strUser), VNDownloadState::AutoJobsColumns(),
                       VNDownloadState::AutoJobsInsertColumns(), mapWatched) &&
            WriteTable(VNDownloadState::JobsInfoTable(m_strUser), VNDownloadState::JobsInfoColumns(),
                       VNDownloadState::JobsInfoInsertColumns(), mapJobs) &&
            WriteTable(VNDownloadState::FilesTable(m_strUser), VNDownloadState::FilesColumns(),
                       VNDownloadState::FilesInsertColumns(), mapFiles,
                       [](QVariantMap& row) {
                         // A file in flight is fetched again from its start after a restart.
                         if (row.value(STATUS).toInt() == DS_DOWNLOADING)
                           row.insert(STATUS, DS_WAITING);
                       },
                       sltFileOrder) &&
            WriteTable(VNDownloadState::TasksTable(m_strUser), VNDownloadState::TasksColumns(),
                       VNDownloadState::TasksInsertColumns(), mapTasks, [this](QVariantMap& row) {
                         const QStringList sltFiles = row.value(FILES).toStringList();
                         QPair<QStringList, QString>& joined = m_mapJoinedFiles[row.value(ID).toString()];
                         if (!sltFiles.isSharedWith(joined.first) || joined.second.isNull()) {
                           joined.first = sltFiles;
                           joined.second = sltFiles.join(QLatin1Char(','));
                         }
                         row.insert(FILES, joined.second);
                       });
      if (bOk)
        bOk = m_pDataBase->Commit();
      else
        m_pDataBase->Rollback();
    }
    if (bOk) {
      bSaved = true;
      m_bFileWhole = true;
      m_bFailureShown = false;
      m_bBackupBehind = m_bBackupBehind || bChanges;
    } else {
      m_pWatchedJobs->markChanged(mapWatched.keys());
      m_pAutoJobs->markChanged(mapJobs.keys());
      m_pDownloadFiles->markChanged(mapFiles.keys());
      m_pDownloadTasks->markChanged(mapTasks.keys());
      // The rollback took back the columns this save added: the next save
      // adds them again.
      m_setMigrated.clear();
      m_bFileWhole = false;
      const QString strFile = DataFile(QStringLiteral(".db"));
      const QString strReason = m_pDataBase->LastError();
      Log(QStringLiteral("download state save failed for %1 on %2: nothing of this save was written to %3 (%4)")
              .arg(m_strUser, m_strServer, strFile, strReason));
      // Saves come every few seconds while files arrive: the user hears of
      // the failure once, not at each of them.
      if (!m_bFailureShown) {
        m_bFailureShown = true;
        emit saveFailed(strFile, strReason);
      }
    }
    m_pDataBase->CloseDataBase();
    // The quit leaves a backup of what it leaves, also when this save had
    // nothing left to write: what the run saved before is backed up now.
    if (bQuit && m_bBackupBehind && Backup()) {
      m_bBackupBehind = false;
      m_lastBackup.start();
    }
  }
  if (m_pTimer)
    m_pTimer->start();
  if (bQuit) {
    // The application object belongs to the GUI thread.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
  }
  return bSaved;
}

// Each row becomes the record itself: its columns but "id", as the texts
// the table holds. A table without an "id" column gives nothing. The records
// are made on the builder's thread while the rows are read here.
bool VNReadWriteData::ReadRecords(const QString& strTable, bool bEmptyIds,
                                  const VNRecordBuilder::RecordFunction& onRecord,
                                  const VNRecordBuilder::CountFunction& onCount)
{
  int nId = -1;
  const QStringList* pColumns = nullptr;
  std::unique_ptr<VNRecordBuilder> builder;
  const bool bRead =
      m_pDataBase->SelectEach(strTable, [&](const QStringList& sltColumns, const QVector<QString>& vecValues) {
        if (pColumns != &sltColumns) {
          pColumns = &sltColumns;
          nId = sltColumns.indexOf(ID);
          // The records of earlier rows, if any, are all made first.
          builder.reset();
          if (nId >= 0)
            builder.reset(new VNRecordBuilder(sltColumns, nId, onRecord, onCount));
        }
        if (builder && (bEmptyIds || !vecValues.at(nId).isEmpty()))
          builder->Add(vecValues);
      });
  if (builder)
    builder->Finish();
  return bRead;
}

void VNReadWriteData::ReadMap(const QString& strTable, VNVariantMap* pMap, bool bEmptyIds,
                              const VNRecordBuilder::RecordFunction& onRecord)
{
  QVariantMap map;
  pMap->copyTo(map);
  // Records made before the restore that no row replaces are still to be saved.
  QSet<QString> setUnsaved(map.keyBegin(), map.keyEnd());
  // The tally is counted beside the read, on a thread of its own, when it
  // starts from nothing; a row that replaces a record made before the
  // restore leaves it to assignSaved.
  const bool bCount = map.isEmpty() && pMap->tallied();
  VNVariantMap::SavedCount counted = pMap->savedCount();
  const auto count = [&](const QString& strId, const QVariant& varRecord) { counted.add(strId, varRecord); };
  ReadRecords(
      strTable, bEmptyIds,
      [&](const QString& strId, QVariantMap& record) {
        if (onRecord)
          onRecord(strId, record);
        // Rows mostly come back in the order the first save wrote them, which
        // is the map's own, so each one mostly goes at the end without a search.
        map.insert(map.cend(), strId, record);
        setUnsaved.remove(strId);
      },
      bCount ? VNRecordBuilder::CountFunction(count) : VNRecordBuilder::CountFunction());
  if (bCount)
    pMap->assignSaved(map, setUnsaved, std::move(counted));
  else
    pMap->assignSaved(map, setUnsaved);
}

// Versions before named an account's tables "tb_<what>_<user>", which
// SQLite took for the tables of every account spelt the same but for case:
// "ann" read and wrote the tables "Ann" had made. Such a table belongs to
// the account its name spells, the one that made it, and goes to that
// account's own name now; an account of another spelling starts without it.
// A table of that name made after its account's own (by an earlier version
// run again) stays where it is: nothing is written over.
void VNReadWriteData::TakeEarlierTables()
{
  const int nPrefix = QStringLiteral("tb_").size();
  bool bTransaction = false;
  for (const QString& strWhat : {QStringLiteral("autojobs"), QStringLiteral("jobsinfo"), QStringLiteral("files"),
                                QStringLiteral("tasks")}) {
    const QString strStored = m_pDataBase->StoredTableName(VNDownloadState::EarlierTable(strWhat, m_strUser));
    if (strStored.isEmpty())
      continue;
    const QString strOwner = strStored.mid(nPrefix + strWhat.size() + 1);
    const QString strOwn = VNDownloadState::AccountTable(strWhat, strOwner);
    if (strOwn == strStored)
      continue;
    if (!m_pDataBase->StoredTableName(strOwn).isEmpty()) {
      Log(QStringLiteral("download state: %1 left as it is, %2 is there already").arg(strStored, strOwn));
      continue;
    }
    if (!bTransaction)
      bTransaction = m_pDataBase->Transaction();
    if (m_pDataBase->RenameTable(strStored, strOwn))
      Log(QStringLiteral("download state: %1 is %2 now").arg(strStored, strOwn));
  }
  if (bTransaction && !m_pDataBase->Commit())
    Log(QStringLiteral("download state: the tables of %1 could not be renamed (%2)")
            .arg(m_strUser, m_pDataBase->LastError()));
}

void VNReadWriteData::ReadData()
{
  if (!m_pDataBase)
    return;
  TakeReadableFile();
  // A backup made after the file's last change is a copy of it; one missing,
  // empty, or older (a run killed before its quit, another version's saves)
  // is made again at the latest with this run's quit.
  {
    const QFileInfo db(DataFile(QStringLiteral(".db")));
    const QFileInfo bak(DataFile(QStringLiteral(".bak")));
    m_bBackupBehind = bak.size() <= 0 || db.lastModified() > bak.lastModified();
  }
  TakeEarlierTables();
  // One read transaction: the four tables as one save left them, and one
  // lock of the file instead of one per table.
  const bool bTransaction = m_pDataBase->Transaction();
  ReadMap(VNDownloadState::AutoJobsTable(m_strUser), m_pWatchedJobs);
  ReadMap(VNDownloadState::JobsInfoTable(m_strUser), m_pAutoJobs);

  // A file's end is saved without its task's counts (the task row holds
  // every file id of the job and is not written again for each file): the
  // counts are made here from the files' states. A file whose transfer
  // ended after the last save is finished when its target is what it
  // delivered.
  QHash<QString, int> mapEnded;
  QStringList sltDelivered;
  QSet<QString> setFolders;
  ReadMap(VNDownloadState::FilesTable(m_strUser), m_pDownloadFiles, false,
          [&](const QString& strId, QVariantMap& record) {
            const QString strTarget = record.value(DEST_FILE).toString();
            setFolders.insert(strTarget.left(strTarget.lastIndexOf(QLatin1Char('/'))));
            int nStatus = record.value(STATUS).toInt();
            if (nStatus == DS_WAITING && Delivered(record)) {
              nStatus = DS_FINISHED;
              record.insert(STATUS, QString::number(DS_FINISHED));
              record.insert(PROGRESS, QStringLiteral("100"));
              record.insert(MSG, QStringLiteral("success"));
              sltDelivered << strId;
            }
            if (nStatus == DS_FINISHED || nStatus == DS_FAILED || nStatus == DS_NOTEXIST)
              mapEnded.insert(strId, nStatus);
          });
  // No transfer runs before the restore: the partial folders that earlier
  // runs left empty go now.
  setFolders.remove(QString());
  for (const QString& strFolder : qAsConst(setFolders))
    VNDownloadPaths::RemoveEmptyPartialFolders(strFolder);

  QMap<qint64, QString> mapIndex;
  const QString strCompress = QStringLiteral("compress");
  const QString strJobId = QStringLiteral("jobId");
  const QString strNdx = QStringLiteral("ndx");
  ReadMap(VNDownloadState::TasksTable(m_strUser), m_pDownloadTasks, true,
          [&](const QString& strKey, QVariantMap& record) {
            const int nStatus = record.value(STATUS).toInt();
            const bool bCompress = record.value(strCompress).toBool();
            mapIndex.insert(record.value(strNdx).toLongLong(), strKey);
            const QStringList sltFiles = record.value(FILES).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
            int nFinish = 0;
            int nFailed = 0;
            int nNotExist = 0;
            for (const QString& strFileId : sltFiles) {
              const int nEnded = mapEnded.value(strFileId, DS_WAITING);
              nFinish += nEnded == DS_FINISHED ? 1 : 0;
              nFailed += nEnded == DS_FAILED ? 1 : 0;
              nNotExist += nEnded == DS_NOTEXIST ? 1 : 0;
            }
            record.insert(FINISH, QString::number(nFinish));
            record.insert(FAILED, QString::number(nFailed));
            record.insert(NOTEXIST, QString::number(nNotExist));
            record.insert(FILES, sltFiles);
            if (!bCompress && nStatus == DS_FRAMELACK)
              m_pOutputJobs->appendUnique(record.value(strJobId).toString());
            if (bCompress && (nStatus == DS_WAITCOMPRESS || nStatus == DS_COMPRESS))
              m_pAutoZipJobs->appendUnique(strKey);
          });
  if (bTransaction)
    m_pDataBase->Commit();
  if (!sltDelivered.isEmpty()) {
    m_pDownloadFiles->markChanged(sltDelivered);
    Log(QStringLiteral("%1 downloaded files whose end was not saved found delivered at their targets")
            .arg(sltDelivered.size()));
  }
  if (!mapIndex.isEmpty()) {
    m_pMaxIndex->setValue(int(mapIndex.lastKey()));
    m_pMinIndex->setValue(int(mapIndex.firstKey()));
  }
  m_pDownloadIndex->assign(mapIndex.values());
  m_pDataBase->CloseDataBase();
  mapEnded.clear();
#ifdef Q_OS_LINUX
  // What the read took and let go (rows, batches, the builder's threads'
  // heaps) goes back to the system now, not at the next large free.
  malloc_trim(0);
#endif
  emit tasksChanged();
}

void VNReadWriteData::DeleteDb(QString strKey, QStringList sltIds)
{
  QString strTable;
  if (strKey == QLatin1String("auto"))
    strTable = VNDownloadState::AutoJobsTable(m_strUser);
  else if (strKey == QLatin1String("files"))
    strTable = VNDownloadState::FilesTable(m_strUser);
  else if (strKey == QLatin1String("jobs"))
    strTable = VNDownloadState::TasksTable(m_strUser);
  if (strKey == QLatin1String("jobs")) {
    for (const QString& strId : sltIds)
      m_mapJoinedFiles.remove(strId);
  }
  if (strTable.isEmpty() || sltIds.isEmpty() || !m_pDataBase)
    return;
  m_pDataBase->Delete(strTable, sltIds);
}

void VNReadWriteData::ReadExData(VNVariantMap& mapAutoJobs)
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const QString strFolder = pCore ? pCore->ProgramFolder() : QCoreApplication::applicationDirPath();
  QSettings ini(QStringLiteral("%1/data.ini").arg(strFolder), QSettings::IniFormat);
  for (const QString& strKey : ini.allKeys()) {
    mapAutoJobs.insert(strKey, QVariantMap{{QStringLiteral("updatetime"), ini.value(strKey).toLongLong()},
                                           {STATUS, 1},
                                           {QStringLiteral("progress"), 0}});
  }
}
