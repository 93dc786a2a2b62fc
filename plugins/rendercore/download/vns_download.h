#pragma once

#include "vns_downloadstate.h"
#include "vns_lockedcontainers.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class QTimer;
class VNDataBaseInterface;
class VNDownloadTasks;
class VNReadWriteData;

// The download manager. Lives in the render core's download thread; the
// render core and the submit workers reach it only through queued signals.
// It watches the jobs this client submitted, has their output listed,
// fetches it through the file-transfer service one task at a time with two
// files in flight, carries out the user's download operations and keeps the
// state in the account's tables through its persistence object.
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

signals:
  void writeDb(bool bQuit);

public slots:
  void Initial();
  void TriggerManualJobs(QVariantMap mapJobsInfo);
  QString ConvertBytes(qint64 nSize);
  void DownloadTasks();
  void LogIn(QString strServer);
  void DeleteDownload(QStringList sltJobId);
  void RecoverDownload(QStringList sltJobId);
  void PauseDownload(QStringList sltJobId);
  void ReDownload(QStringList sltJobId);
  void DownloadLackedFiles(QStringList sltJobId);
  // bByUser: the user's "Re-download" or "Download lacked files".
  void Download(QStringList sltJobId, bool bRedownload, bool bByUser = false);
  void Logout();
  void QuitSave();
  void SetDownloadTaskPriority(QString strJobId, int nPriority);
  void DownloadProgress(QString strTaskId, qint64 bytesReceived, qint64 bytesTotal);
  void TransferFinished(QString strTaskId);
  void TransferError(QString strTaskId, QString strMsg);
  void TriggerAutoJobs(QStringList lstJobs, QString strTime);
  void CheckJobsStatus();
  void GetMultJobInfo(QStringList lstJobs);
  void TriggerGetMultJobInfoResponse(int nRet, QVariantMap mapData);
  QString GetId(QVariantMap mapData);
  void AutoJobsInfo(QVariantMap queryRecord, VNVariantMap& mapJobsInfo);
  void ManualJobsInfo(QVariantMap info, VNVariantMap& mapJobsInfo, QStringList& lstNewJobs);
  void StartDetachedQuit();
  void onGetDownloadFilesDone(QString strJobId);
  void ReDownloadFiles(QStringList sltFileId);
  void ClearDownloadTask();
  void calSpeed();
  void removeDownloadTasks(QString strId);
  // The service does not know the job: it is no longer watched, and the
  // user who asked for its files again hears so.
  void JobGone(QString strJobId, bool bByUser);

private:
  // Serves the first eligible task of the queue: starts its waiting files up
  // to two in flight. Called by the tick and whenever a file ends.
  void ServeQueue();
  // A task the listing just added or filled starts on the next turn of the
  // event loop when no task is in flight, instead of at the next tick.
  void ServeSoonIfIdle();
  // A result of a file whose task was paused, stopped by sign-out or deleted
  // while it was in flight.
  bool TakeLateResult(const QString& strFileId, bool bSuccess);
  // Whether a file stopped in flight still waits for its late result; past
  // the limit it no longer does and is handed out again as a new attempt.
  bool StillAwaiting(const QString& strFileId);
  // The file id of a transfer's identifier, empty for a result of an attempt
  // that was given up (a newer one of the file is out).
  QString FileOfTransfer(const QString& strIdentifier) const;
  // A file whose transfer ended: checks its part and puts the part's
  // identity in mapFile; false with *pError when the part is not the whole
  // file. The file then waits for DeliverSoon's batch.
  bool TakePart(const QString& strFileId, QVariantMap& mapFile, QString* pError);
  // Delivers the files whose parts were taken shortly after, in one batch:
  // one save holds their identities, then each part takes its target's name.
  void DeliverSoon();
  void DeliverWaiting();
  // Whether files of the task wait for their batch.
  bool AwaitsDelivery(const QString& strKey);
  // Moves a taken part to its target; false with *pError when it cannot.
  bool PutInPlace(const QString& strFileId, const QVariantMap& mapFile, QString* pError);
  // Removes what a transfer of the file left under its partial name.
  void DropPartial(const QString& strFileId, const QVariantMap& mapFile);
  // Removes the partial folders beside strTarget that hold nothing, unless
  // a file of that folder is in flight or awaits its late result.
  void TidyPartialFolder(const QString& strTarget);
  // A finished job whose listings stayed short: no longer polled, with a
  // note on its task.
  void GiveUpListing(const QString& strJobId, int nTries);
  // The note of a job given up after nTries listings, on its task.
  void NoteGivenUp(const QString& strJobId, int nTries);
  // Notes of given-up jobs whose task a listing has made since.
  void NoteGivenUpTasks();
  // Watched jobs restored with progress but without their task start over.
  void RelistJobsWithoutTask();
  // A task about to start takes the output folder of this moment; the
  // targets of its waiting files follow.
  void TakeOutputFolder(const QString& strKey, QVariantMap& mapTask);
  // Saves the watched jobs, the tasks and the files shortly after a change
  // that must survive a crash (a job added, a task picked, a file ended);
  // the changes of that moment go in one save.
  void SaveSoon();
  // The files of the task now in flight go back to waiting; their one late
  // result each is still to come.
  void ReleaseInFlight(const QString& strKey);
  // Counts one ended file into its task and completes the task when all its
  // files are counted. The lock is held by the caller.
  void CountFile(const QString& strKey, bool bFinished);
  void CompleteIfDone(const QString& strKey, QVariantMap& mapTask);
  // A file's one result: finished or failed with strMsg, counted into its task.
  void EndFile(const QString& strFileId, bool bFinished, const QString& strMsg);
  void StartTimers();
  void StopTimers();
  void ClearState();
  void Log(const QString& strText) const;
  // One debug line per operation that reaches the download thread.
  void Note(const char* slot, const QString& strText = QString()) const;
  void EmitListChanged();

  bool m_bInitialised = false;
  bool m_bSignedIn = false;
  VNDataBaseInterface* m_pDataBase = nullptr;
  QVariant m_varDataBase;
  QTimer* m_pSchedulerTimer = nullptr;
  QTimer* m_pJobStatusTimer = nullptr;
  QTimer* m_pSpeedTimer = nullptr;
  VNReadWriteData* m_pReadWrite = nullptr;
  VNDownloadTasks* m_pListing = nullptr;
  QMutex m_mutex; // scheduling and transfer results; taken in the download thread only
  // Files stopped in flight whose one late result is still to come, with
  // the moment they were stopped (m_clock); they are not started again
  // before it came or the limit passed. Download thread only.
  QHash<QString, qint64> m_mapAwaitingSince;
  QElapsedTimer m_clock;
  // Files handed out again after a result that never came: the attempt now
  // out (its identifier is "<file id>#<attempt>"). Download thread only.
  QHash<QString, int> m_mapAttempt;
  // Bytes the transfer announced per file, to check the delivered file.
  QHash<QString, qint64> m_mapAnnouncedBytes;
  // Listings asked for per finished job that stayed short of its files.
  QHash<QString, int> m_mapListingTries;
  // Jobs given up before any of their listings had made their task, with
  // their tries: the note goes on the task once one does.
  QHash<QString, int> m_mapGivenUpUnlisted;
  VNDownloadLimits m_limits;
  QTimer* m_pSaveSoonTimer = nullptr;
  // Files whose parts were taken, in the order their transfers ended, and
  // the timer of their batch. Their rows say downloading until delivered.
  QStringList m_sltToDeliver;
  QTimer* m_pDeliverTimer = nullptr;
  // Per task: the position in its files before which none is waiting, so a
  // start does not walk the whole task again. Download thread only.
  QMap<QString, int> m_mapCursor;
  // One ServeSoonIfIdle pass is already posted. Download thread only.
  bool m_bServePosted = false;
  mutable QReadWriteLock m_lockBytes; // guards m_mapLastBytes
  QMap<QString, qint64> m_mapLastBytes;
  mutable QReadWriteLock m_lockSpeeds; // guards m_mapSpeeds
  QVariantMap m_mapSpeeds;
  QMap<int, QString> m_mapUnits;
};
