#pragma once

#include "vns_baseinterface.h"
#include "vns_lockedcontainers.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QTimer;

// Turns what the service says about a job's output into download tasks and
// files with local targets: file by file from the output listing, or one zip
// per job that the service packs and this object polls until it is ready.
// Lives in the download thread; its requests go out through the render core.
class VNDownloadTasks : public QObject
{
  Q_OBJECT

public:
  VNDownloadTasks(VNVariantMap* pDownloadFiles, VNVariantMap* pDownloadTasks, VNStringList* pAutoZipJobs,
                  VNStringList* pManualZipJobs, VNStringList* pDownloadIndex, VNVariantMap* pAutoJobs,
                  VNCounter* pMaxIndex);

  QString OutputFolder() const { return m_strOutputPath; }
  void SetStudio(bool bStudio) { m_bStudio = bStudio; }
  // The files one job's listing may add to its task; the rest of a longer
  // listing is left out with a note on the task.
  void SetMaxJobFiles(int nMax) { m_nMaxJobFiles = nMax; }
  // Drops pending listing retries (sign-out, another account).
  void StopRetries();
  // Asks once for the states of these zips, which need not be pending (the
  // user asked for a zip task's missing files): their answer counts like a
  // poll's.
  void RequestZipStates(const QStringList& sltZipIds);
  // Lists the output of jobs the user asked to download. Each job's request
  // ends with one answer once the service replied: downloadAdded,
  // nothingToDownload (the listing holds no file) or downloadAskFailed.
  void RequestOutputForUser(const QStringList& sltJobIds);
  // Asks the service to pack the output of jobs the user asked to download,
  // answered for each job as RequestOutputForUser is.
  void RequestZipForUser(const QStringList& sltJobIds);

signals:
  void tasksChanged();
  void getRenderOutput(VNParameters parameters);
  void getCompressRenderOutput(VNParameters parameters);
  void getCompressRenderOutputList(VNParameters parameters);
  void sigGetDownloadFilesDone(QString strJobId);
  void getFilesFailed(QString strJobId);
  // The service listed no file of a job the user asked to download.
  void nothingToDownload(QString strJobId);
  // A job the user asked to download has its task, made or updated from the
  // service's answer.
  void downloadAdded(QString strJobId);
  // The service refused a job the user asked to download, for strReason.
  void downloadAskFailed(QString strJobId, QString strReason);
  // The service does not know the job ("no such job"): it is not listed
  // again. bByUser: the user asked for it again ("Re-download", "Download
  // lacked files"), and its task was left as it was.
  void jobGone(QString strJobId, bool bByUser);
  // A re-download's listing came: the task's files wait again from the start.
  void taskReset(QString strKey);

public slots:
  void Initial(QString strUserId, QString strServer, QString strToken);
  // bByUser: the user asked for the jobs' files again, and hears when the
  // service no longer knows a job.
  void RequestUnzipOutputFiles(QStringList lstJobsId, bool bRedownload, bool bByUser = false);
  void RequestZipOutputFiles(QStringList lstJobId, bool bOutput, bool bAutoJobs = true,
                             const QString& strFlag = QString());
  void TriggerUnzipOutputResponse(int nRet, QVariantMap mapData);
  void TriggerGetCompressRenderOutputResponse(int nRet, QVariantMap mapData);
  void TriggerGetCompressRenderOutputListResponse(int nRet, QVariantMap mapData);
  void CheckZipOutputStatus();
  void OutputDirSettingChanged(QString strOutputPath, int nSubDir);
  void DownloadSettingsChanged(bool bAutoDownload, bool bZipDownload);

private:
  void ScheduleRetry(const QString& strJobId, bool bRedownload);
  // Every file of a plain task but those the service lacks waits again, its
  // counts from 0: what a re-download does once the service listed the job.
  void ResetForRedownload(const QString& strKey);
  // The most a listing reply may take: what the cap's worth of files can.
  qint64 ListingByteLimit() const;
  // A listing that was too large to be read: the job gets a note and is no
  // longer listed by itself.
  void RefuseListing(const QString& strJobId);
  QString JobSubFolder(const QVariantMap& mapJobInfo) const;
  static int ZipState(int nState);
  // A task record as the listing creates it, with the next queue index.
  QVariantMap NewTask(int nStatus, const QString& strJobId, const QVariantMap& mapJobInfo);

  VNVariantMap* m_pDownloadFiles;
  VNVariantMap* m_pDownloadTasks;
  VNStringList* m_pAutoZipJobs;
  VNStringList* m_pManualZipJobs;
  VNStringList* m_pDownloadIndex;
  VNVariantMap* m_pAutoJobs;
  VNCounter* m_pMaxIndex;
  // Jobs the user asked to download whose listing has not come back yet.
  QSet<QString> m_setAskedByUser;
  // Jobs the user asked to download whose listing failed and is asked for
  // again in the background, until a retry has an answer that is not
  // another failure: the user hears that answer too.
  QSet<QString> m_setRetriedForUser;
  // Jobs whose files the user asked for again, until their listing comes back.
  QSet<QString> m_setAskedAgainByUser;
  // The jobs of each zip request the user made, by the request's number,
  // until its reply comes.
  QHash<int, QStringList> m_mapZipAsked;
  int m_nZipAsks = 0;

  QString strUserId;
  QString strServer;
  QString strToken;
  QString m_strOutputPath;
  int m_nSubDir = 0;
  bool m_bStudio = false;
  int m_nMaxJobFiles = 100000;
  bool m_bAutoDownload = false;
  bool m_bZipDownload = false;
  QTimer* m_pZipTimer = nullptr;
  // Failed listings: job id to the delay of its next retry, and its timer.
  QMap<QString, int> m_mapRetryDelay;
  QMap<QString, QTimer*> m_mapRetryTimer;
  // The zips each RequestZipStates asked for, by the ask's number, until
  // its reply comes, whatever the reply brings.
  QHash<int, QStringList> m_mapStateAsked;
  int m_nStateAsks = 0;
};
