#include "vns_readwritedata.h"

#include "vns_databaseinterface.h"
#include "vns_downloadstate.h"
#include "vns_loggerinterface.h"
#include "vns_recordbuilder.h"
#include "vns_rendercore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QTimer>
#include <QVector>

#include <cstdio>
#include <memory>

namespace {

// Rows per Insert call: the statement is prepared once per batch.
const int INSERT_BATCH = 50;

using namespace VNDownloadKeys;

const QString ID = QStringLiteral("id");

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
  m_strUser = strUser;
  m_strServer = strServer;
  m_mapJoinedFiles.clear();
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

// The backup holds the file as it was before this save. It is made under a
// temporary name and renamed over the old one, so a kill at any moment
// leaves either the old backup or the new one whole.
void VNReadWriteData::Backup()
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const QString strFolder = pCore ? pCore->ProgramFolder() : QCoreApplication::applicationDirPath();
  const QString strDb = QStringLiteral("%1/Data/zi3zoravi_%2.db").arg(strFolder, m_strServer);
  const QString strBak = QStringLiteral("%1/Data/zi3zoravi_%2.bak").arg(strFolder, m_strServer);
  const QString strTemp = strBak + QStringLiteral(".tmp");
  if (!QFile::exists(strDb))
    return;
  QFile::remove(strTemp);
  if (!QFile::copy(strDb, strTemp)) {
    Log(QStringLiteral("download state backup failed: cannot copy %1").arg(strDb));
    return;
  }
  if (std::rename(QFile::encodeName(strTemp).constData(), QFile::encodeName(strBak).constData()) != 0) {
    Log(QStringLiteral("download state backup failed: cannot rename %1").arg(strTemp));
    QFile::remove(strTemp);
  }
}

// The rows are made a batch at a time from the snapshot, so that a save never
// holds a second copy of the whole state.
bool VNReadWriteData::WriteTable(const QString& strTable, const QVariantMap& mapColumns,
                                 const QStringList& sltColumns, const QVariantMap& mapRecords,
                                 const std::function<void(QVariantMap&)>& adjust)
{
  bool bOk = true;
  if (!m_pDataBase->IsTableExist(strTable))
    bOk = m_pDataBase->CreateTable(strTable, mapColumns);
  QVariantList lstBatch;
  lstBatch.reserve(INSERT_BATCH);
  for (auto it = mapRecords.cbegin(); bOk && it != mapRecords.cend(); ++it) {
    QVariantMap row = it.value().toMap();
    row.insert(ID, it.key());
    if (adjust)
      adjust(row);
    lstBatch.append(row);
    if (lstBatch.size() == INSERT_BATCH) {
      bOk = m_pDataBase->Insert(strTable, sltColumns, lstBatch);
      lstBatch.clear();
    }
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
    // The transaction keeps the tables whole; the backup copies the whole
    // file, which a large state makes slow, so it is not renewed at every save.
    if (bChanges && (bQuit || !m_lastBackup.isValid() || m_lastBackup.elapsed() >= VNDownloadTimings::Get().nBackup)) {
      Backup();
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
                       }) &&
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
    } else {
      m_pWatchedJobs->markChanged(mapWatched.keys());
      m_pAutoJobs->markChanged(mapJobs.keys());
      m_pDownloadFiles->markChanged(mapFiles.keys());
      m_pDownloadTasks->markChanged(mapTasks.keys());
      Log(QStringLiteral("download state save failed for %1 on %2: nothing of this save was written")
              .arg(m_strUser, m_strServer));
    }
    m_pDataBase->CloseDataBase();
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

void VNReadWriteData::ReadData()
{
  if (!m_pDataBase)
    return;
  // One read transaction: the four tables as one save left them, and one
  // lock of the file instead of one per table.
  const bool bTransaction = m_pDataBase->Transaction();
  ReadMap(VNDownloadState::AutoJobsTable(m_strUser), m_pWatchedJobs);
  ReadMap(VNDownloadState::JobsInfoTable(m_strUser), m_pAutoJobs);
  ReadMap(VNDownloadState::FilesTable(m_strUser), m_pDownloadFiles);

  QMap<qint64, QString> mapIndex;
  const QString strCompress = QStringLiteral("compress");
  const QString strJobId = QStringLiteral("jobId");
  const QString strNdx = QStringLiteral("ndx");
  ReadMap(VNDownloadState::TasksTable(m_strUser), m_pDownloadTasks, true,
          [&](const QString& strKey, QVariantMap& record) {
            const int nStatus = record.value(STATUS).toInt();
            const bool bCompress = record.value(strCompress).toBool();
            mapIndex.insert(record.value(strNdx).toLongLong(), strKey);
            record.insert(FILES, record.value(FILES).toString().split(QLatin1Char(','), Qt::SkipEmptyParts));
            if (!bCompress && nStatus == DS_FRAMELACK)
              m_pOutputJobs->appendUnique(record.value(strJobId).toString());
            if (bCompress && (nStatus == DS_WAITCOMPRESS || nStatus == DS_COMPRESS))
              m_pAutoZipJobs->appendUnique(strKey);
          });
  if (bTransaction)
    m_pDataBase->Commit();
  if (!mapIndex.isEmpty()) {
    m_pMaxIndex->setValue(int(mapIndex.lastKey()));
    m_pMinIndex->setValue(int(mapIndex.firstKey()));
  }
  m_pDownloadIndex->assign(mapIndex.values());
  m_pDataBase->CloseDataBase();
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
