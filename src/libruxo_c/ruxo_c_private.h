#pragma once

#include "ruxo_c.h"

#include <QFutureWatcher>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QReadWriteLock>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <list>

namespace RUXO {

class RuxoConnectorPool;
class RuxoAsperaJobPool;
class RuxoRequestBase;

struct RuxoBuildBatch
{
  QList<RuxoTransTask> tasks;
  // 0, RUXO_STATE_PAUSED or RUXO_STATE_CANCELLING; written under the build
  // lock, read by the build without it (atomically, through the int the
  // build slot is handed).
  int status = 0;
};

struct RuxoTaskQueue
{
  explicit RuxoTaskQueue(RUXOCMDTYPE t, int l)
    : type(t)
    , limit(l)
  {
  }

  const RUXOCMDTYPE type;
  QMutex pendingLock;
  QList<RuxoTransTask> pending; // guarded by pendingLock
  QMutex unreadyLock;
  QMap<QString, QList<RuxoTransTask>> unready; // guarded by unreadyLock
  QMutex runningLock;
  QList<RuxoRequestBase*> running; // guarded by runningLock
  std::atomic<int> limit;
  RuxoQueueStatus status; // nPending under pendingLock, nRunning under runningLock
};

struct RuxoWorkerLoop
{
  QWaitCondition pending;
  QWaitCondition slot;
  QFutureWatcher<void> watcher;
};

// The engine behind RuxoClient: the build list, the four queues, the loops
// that drain them and the requests they start.
class RuxoClientPrivate : public QObject
{
  Q_OBJECT

public:
  RuxoClientPrivate();
  ~RuxoClientPrivate() override;

  bool IsRunning() const { return bRunning; }

  // Behind RuxoClient.
  void AppendBuildBatch(const QList<RuxoTransTask>& tasks);
  void DispatchTasks(const QList<RuxoTransTask>& tasks, RUXOCMDTYPE type);
  void DispatchTask(const RuxoTransTask& task);
  RuxoTransTask FindEqualTask(const RuxoTransTask& task);
  void MarkBuildBatches(RUXOCMDTYPE mask, int status);
  void SetMaxConcurrence(RUXOCMDTYPE type, int n);
  void SetRuxoParams(const RuxoTransConfig& config);
  void ActivateUnreadyTasks(const QMap<QString, QString>& rootPaths);
  int QueueLimit(RUXOCMDTYPE type);

  // Behind the requests.
  bool TakeNextTask(RUXOCMDTYPE type, int method, RuxoTransTask& task);
  void NotifyConnectionChanged(const QString& subCenterId);
  int CountRunningRequests(const QString& subCenterId, RUXOCMDTYPE type);
  // What the reports of a task waiting for its next attempt showed (0 for
  // any other task); the request that takes the task up takes it over.
  qint64 TakeReported(qint64 nId);

  static bool EqualTasks(const RuxoTransTask& a, const RuxoTransTask& b);

Q_SIGNALS:
  void SigCreate(QList<RuxoTransTask> tasks, RUXOCMDTYPE type);
  void SigFinish(RuxoTransTask task);
  void SigFailure(RuxoTransTask task);
  void SigRetrans(RuxoTransTask task);
  void SigCancelBegin(qint64 nId, RUXOCMDTYPE eType);
  void SigCancelAllBegin(RUXOCMDTYPE eType);
  void SigPauseBegin(qint64 nId, RUXOCMDTYPE eType);
  void SigPauseAllBegin(RUXOCMDTYPE eType);
  void SigCancelEnd(QList<RuxoTransTask> tasks, RUXOCMDTYPE type, bool found);
  void SigPauseEnd(QList<RuxoTransTask> tasks, RUXOCMDTYPE type, bool found);
  void SigTotalRate(double rate, RUXOCMDTYPE type);
  void SigTaskProgress(RuxoTransTask task, RuxoProgress progress);
  void SigSysStatus(RuxoClientSysStatus status);
  void SigInitTasks(QList<RuxoTransTask> tasks, int& status);
  void SigExistTasks(QList<RuxoTransTask> tasks);

protected Q_SLOTS:
  void SlotQuit(RUXO::RuxoRequestBase* request);
  void SlotFinished(RuxoTransTask task, bool success);
  void SlotRetrans(RuxoTransTask task, QString reason);
  void SlotCancelBegin(qint64 nId, RUXOCMDTYPE eType);
  void SlotCancelAllBegin(RUXOCMDTYPE eType);
  void SlotPauseBegin(qint64 nId, RUXOCMDTYPE eType);
  void SlotPauseAllBegin(RUXOCMDTYPE eType);
  void SlotListDirEnd(QMap<QString, QString> listing, RuxoTransTask task);

private:
  enum Loop { BuildLoop = 0, DownloadLoop, ListLoop, UploadLoop, CreateDirLoop, MonitorLoop, LoopCount };

  RuxoTaskQueue* queueOf(int type);
  RuxoWorkerLoop* loopOf(int type);
  void wakeSlot(int type);
  void buildLoop();
  void schedulerLoop(RuxoTaskQueue* queue, RuxoWorkerLoop* loop, const char* name);
  void monitorLoop();
  void startRequest(RuxoTaskQueue* queue, const RuxoTransTask& task);
  void runEnded(RuxoRequestBase* request);
  void deleteRequest(RuxoRequestBase* request);
  void stopTask(qint64 nId, RUXOCMDTYPE eType, bool cancel);
  void stopAll(RUXOCMDTYPE eType, bool cancel);
  // Pauses or cancels each request's task (the request and the task's id).
  void stopRequests(const QList<QPair<RuxoRequestBase*, qint64>>& requests, bool cancel);
  // Closes the socket a stop took from request, on the pool.
  void closeLater(int socket, const RuxoRequestBase* request, bool cancel);
  bool takeDelayed(qint64 nId, RUXOCMDTYPE eType, RuxoTransTask& task);
  QList<RuxoTransTask> takeAllDelayed(RUXOCMDTYPE eType);
  int retryDelayMs(qint64 nId);
  void forgetReported(const QList<RuxoTransTask>& tasks);

  std::atomic<bool> bRunning{false};
  QThread thread;
  RuxoConnectorPool* connectorPool = nullptr;
  RuxoAsperaJobPool* asperaPool = nullptr;
  QMutex buildLock;
  std::list<RuxoBuildBatch> buildList; // guarded by buildLock; elements stay put while the build reads them
  RuxoTaskQueue downloadQueue{RUXOCMD_DOWNLOAD, 1};
  RuxoTaskQueue listQueue{RUXOCMD_LISTDIR, 2};
  RuxoTaskQueue uploadQueue{RUXOCMD_UPLOAD, 1};
  RuxoTaskQueue createDirQueue{RUXOCMD_CREATEDIR, 2};
  RuxoWorkerLoop loops[LoopCount];
  QMutex monitorLock; // with loops[MonitorLoop].pending: the monitor's second

  // Failed tasks waiting out their back-off before they are queued again.
  QMutex delayedLock;
  QMap<qint64, RuxoTransTask> delayed; // guarded by delayedLock
  QMap<qint64, int> failures;          // consecutive failures per task id; the private's thread only
  const int retryBaseMs;

  // The most bytes the reports of a task showed, from the request that quit
  // until one takes the task up again or it ends.
  QMutex reportedLock;
  QMap<qint64, qint64> reported; // guarded by reportedLock

  // Read while requests are called from outside their own runs (new
  // settings, a connection change announced through the pools), written
  // while a request is deleted: a call that reached a request before it quit
  // may still be inside it.
  QReadWriteLock requestUseLock;

  // Requests whose run has not returned yet.
  QMutex runsLock;
  QWaitCondition runsDone;
  int activeRuns = 0; // guarded by runsLock
  int activeCloses = 0; // guarded by runsLock: stopped requests' sockets still closing
  // A request announces its end (SigQuit) as the last step of its run, on
  // the pool thread, and Qt still reads the sender's connection data after
  // the queued call is posted: the request is not deleted before its run has
  // returned. The first set holds the requests inside their run, the second
  // those that quit meanwhile and are deleted when the run returns.
  QSet<RuxoRequestBase*> inRun;      // guarded by runsLock
  QSet<RuxoRequestBase*> quitInRun;  // guarded by runsLock
};

} // namespace RUXO
