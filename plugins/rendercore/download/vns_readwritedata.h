#pragma once

#include "vns_lockedcontainers.h"
#include "vns_recordbuilder.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class QTimer;
class VNDataBaseInterface;

// Keeps the download state across runs in the account's four tables of the
// per-server database: restored at start, saved periodically and at quit,
// rows deleted with their downloads. Lives in the download thread beside the
// manager, whose containers it shares.
class VNReadWriteData : public QObject
{
  Q_OBJECT

public:
  VNReadWriteData(VNDataBaseInterface* pDataBase, const QString& strUser, const QString& strServer,
                  VNVariantMap* pDownloadFiles, VNVariantMap* pDownloadTasks, VNVariantMap* pWatchedJobs,
                  VNVariantMap* pAutoJobs, VNStringList* pDownloadIndex, VNStringList* pOutputJobs,
                  VNStringList* pAutoZipJobs, VNCounter* pMaxIndex, VNCounter* pMinIndex);

  // Another account or server: later reads and writes use its tables and
  // file. The caller clears the containers first.
  void SetAccount(const QString& strUser, const QString& strServer);
  QString User() const { return m_strUser; }
  QString Server() const { return m_strServer; }
  void StopTimer();
  void StartTimer();

signals:
  void tasksChanged();
  // A save failed: strFile is the database file, strReason what the
  // database said. Emitted once until a save succeeds again.
  void saveFailed(QString strFile, QString strReason);

public slots:
  void Initial();
  // Saves the state; with bQuit the application is asked to quit afterwards.
  // False when the save was rolled back.
  bool WriteData(bool bQuit);
  void ReadData();
  void UpdateDb();
  void DeleteDb(QString strKey, QStringList sltIds);
  // Imports the legacy state file; nothing calls it.
  void ReadExData(VNVariantMap& mapAutoJobs);

private:
  bool WriteTable(const QString& strTable, const QVariantMap& mapColumns, const QStringList& sltColumns,
                  const QVariantMap& mapRecords, const std::function<void(QVariantMap&)>& adjust = nullptr,
                  const QStringList& sltFirst = QStringList());
  // True when the backup is now a copy of the file.
  bool Backup();
  // "<program folder>/Data/zi3zoravi_<server><strSuffix>".
  QString DataFile(const QString& strSuffix) const;
  // Empty when the database file reads whole, else why not; an empty or
  // missing file says so in *pEmpty. *pDamaged, if given, says whether the
  // file is damaged (an empty one counts) rather than out of reach now.
  QString Problem(bool* pEmpty, bool* pDamaged = nullptr);
  // Before a restore: a damaged file is put aside and the backup, when it
  // reads, takes its place; else the state starts afresh. A file out of
  // reach now is left where it is.
  void TakeReadableFile();
  // Before a restore: the tables an earlier version named for this account,
  // or for one spelt the same but for case, go to their account's own names.
  void TakeEarlierTables();
  // onRecord runs on a thread of its own, one record at a time, in the
  // order of the rows; onCount, if given, gets each record after it on a
  // third (VNRecordBuilder). Both have had them all when ReadRecords returns.
  bool ReadRecords(const QString& strTable, bool bEmptyIds, const VNRecordBuilder::RecordFunction& onRecord,
                   const VNRecordBuilder::CountFunction& onCount = VNRecordBuilder::CountFunction());
  // The table's rows as pMap's records; onRecord, if given, may change each
  // record before it is stored (on the builder's thread, as ReadRecords').
  void ReadMap(const QString& strTable, VNVariantMap* pMap, bool bEmptyIds = false,
               const VNRecordBuilder::RecordFunction& onRecord = VNRecordBuilder::RecordFunction());
  void Log(const QString& strText) const;

  VNDataBaseInterface* m_pDataBase;
  QString m_strUser;
  QString m_strServer;
  VNVariantMap* m_pDownloadFiles;
  VNVariantMap* m_pDownloadTasks;
  VNVariantMap* m_pWatchedJobs;
  VNVariantMap* m_pAutoJobs;
  VNStringList* m_pDownloadIndex;
  VNStringList* m_pOutputJobs;
  VNStringList* m_pAutoZipJobs;
  VNCounter* m_pMaxIndex;
  VNCounter* m_pMinIndex;
  QTimer* m_pTimer = nullptr;
  // When the backup was last made; it is made again at quit and otherwise
  // once per VNDownloadTimings::nBackup, not at every save.
  QElapsedTimer m_lastBackup;
  // The file holds a save the backup lacks: the backup is made again by the
  // quit's save, changes to save or not.
  bool m_bBackupBehind = true;
  // The database file was last found whole (read back, or written by a
  // save): only such a file is copied over the backup.
  bool m_bFileWhole = false;
  // This run started without the state of the file or its backup while the
  // backup may still hold it: no save replaces the backup. For the server's
  // file; another server's starts afresh.
  bool m_bKeepBackup = false;
  // A failed save has been reported; reported again once one succeeded.
  bool m_bFailureShown = false;
  // Per task, its file ids and their joined text as last written: a task of
  // many files joins them again only when the list changed.
  QHash<QString, QPair<QStringList, QString>> m_mapJoinedFiles;
  // Tables given the columns of this version this run.
  QSet<QString> m_setMigrated;
};
