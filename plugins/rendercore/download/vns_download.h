#pragma once

#include "vns_lockedcontainers.h"

#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class VNDataBaseInterface;

// The download manager. Lives in the render core's download thread; the
// render core and the submit workers reach it only through queued signals.
// It keeps the download tables that the windows read through the render
// core. Scheduling, polling and persistence are not part of it yet: its
// slots only accept what reaches them and note it in the debug output.
class VNDownloadMgr : public QObject
{
  Q_OBJECT

public:
  VNDownloadMgr();
  ~VNDownloadMgr() override;

  // Set by the render core before the manager moves to its thread.
  void SetDataBase(VNDataBaseInterface* pDataBase, const QVariant& varInstance);
  VNDataBaseInterface* DataBase() const { return m_pDataBase; }

  // A copy of the speeds, taken under the speed lock; any thread.
  QVariantMap Speeds() const;

  VNVariantMap mapActiveTasks;
  VNStringList lstDownloadIndex;
  VNVariantMap mapDownloadFiles;
  VNVariantMap mapDownloadTasks;
  VNVariantMap mapAutoJobs;
  VNVariantMap mapWatchedJobs;
  VNStringList lstOutputJobs;
  VNStringList lstAutoZipJobs;
  VNStringList lstManualZipJobs;
  VNCounter nMaxIndex;
  VNCounter nMinIndex;
  VNVariantMap mapReceivedBytes;
  VNVariantMap mapFilesInFlight;

public slots:
  void Initial();
  void TriggerManualJobs(QVariantMap mapJobsInfo);
  void LogIn(QString strServer);
  void DeleteDownload(QStringList sltJobId);
  void RecoverDownload(QStringList sltJobId);
  void PauseDownload(QStringList sltJobId);
  void ReDownload(QStringList sltJobId);
  void DownloadLackedFiles(QStringList sltJobId);
  void Logout();
  void QuitSave();
  void SetDownloadTaskPriority(QString strJobId, int nPriority);
  void TriggerAutoJobs(QStringList lstJobs, QString strTime);
  void ReDownloadFiles(QStringList sltFileId);
  void ClearDownloadTask();

private:
  void Note(const char* slot, const QString& strText = QString()) const;

  bool m_bInitialised = false;
  VNDataBaseInterface* m_pDataBase = nullptr;
  QVariant m_varDataBase;
  mutable QReadWriteLock m_lockSpeeds; // guards m_mapSpeeds
  QVariantMap m_mapSpeeds;
};
