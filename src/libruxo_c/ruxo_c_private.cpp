#include "ruxo_c_private.h"

#include "ruxo_c_aspera.h"
#include "ruxo_c_pool.h"
#include "ruxo_c_request.h"

#include <log4cpp/Category.hh>

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <udt/udt.h>

namespace RUXO {

namespace {

log4cpp::Category& root()
{
  return log4cpp::Category::getRoot();
}

// Intervals a test may shorten: the idle time after which a pooled
// connection is closed, and the first pause before a failed task runs again
// (the pauses between the attempts to connect shrink with it).
int intervalFromEnvironment(const char* name, int fallback)
{
  bool ok = false;
  const int value = qEnvironmentVariableIntValue(name, &ok);
  return ok && value > 0 ? value : fallback;
}

constexpr int kRetryBaseMs = 1000;
constexpr int kRetryMaxMs = 60000;
constexpr int kShutdownWaitMs = 15000;

} // namespace

RuxoClientPrivate::RuxoClientPrivate()
  : retryBaseMs(intervalFromEnvironment("RUXO_C_RETRY_MS", kRetryBaseMs))
{
  QThreadPool::globalInstance()->setMaxThreadCount(200);
  moveToThread(&thread);
  thread.start(QThread::InheritPriority);
  connect(this, &RuxoClientPrivate::SigCancelBegin, this, &RuxoClientPrivate::SlotCancelBegin, Qt::QueuedConnection);
  connect(this, &RuxoClientPrivate::SigCancelAllBegin, this, &RuxoClientPrivate::SlotCancelAllBegin,
          Qt::QueuedConnection);
  connect(this, &RuxoClientPrivate::SigPauseBegin, this, &RuxoClientPrivate::SlotPauseBegin, Qt::QueuedConnection);
  connect(this, &RuxoClientPrivate::SigPauseAllBegin, this, &RuxoClientPrivate::SlotPauseAllBegin,
          Qt::QueuedConnection);
  bRunning = true;
  connectorPool = new RuxoConnectorPool(intervalFromEnvironment("RUXO_C_IDLE_MS", RuxoPoolBase::DefaultIdleMs),
                                        retryBaseMs * RuxoConnectorPool::DefaultRetryPauseMs / kRetryBaseMs);
  asperaPool = new RuxoAsperaJobPool(intervalFromEnvironment("RUXO_C_IDLE_MS", RuxoPoolBase::DefaultIdleMs),
                                     intervalFromEnvironment("RUXO_C_ASPERA_WAIT_MS", RuxoAsperaJobPool::DefaultWaitMs));
  loops[BuildLoop].watcher.setFuture(QtConcurrent::run([this] { buildLoop(); }));
  loops[DownloadLoop].watcher.setFuture(QtConcurrent::run(
    [this] { schedulerLoop(&downloadQueue, &loops[DownloadLoop], "downloadqueue"); }));
  loops[ListLoop].watcher.setFuture(
    QtConcurrent::run([this] { schedulerLoop(&listQueue, &loops[ListLoop], "downloadlistdir"); }));
  loops[UploadLoop].watcher.setFuture(
    QtConcurrent::run([this] { schedulerLoop(&uploadQueue, &loops[UploadLoop], "uploadqueue"); }));
  loops[CreateDirLoop].watcher.setFuture(
    QtConcurrent::run([this] { schedulerLoop(&createDirQueue, &loops[CreateDirLoop], "uploadmkdir"); }));
  loops[MonitorLoop].watcher.setFuture(QtConcurrent::run([this] { monitorLoop(); }));
}

RuxoClientPrivate::~RuxoClientPrivate()
{
  bRunning = false;
  {
    QMutexLocker locker(&buildLock);
    loops[BuildLoop].pending.wakeAll();
  }
  for (RuxoTaskQueue* queue : {&downloadQueue, &listQueue, &uploadQueue, &createDirQueue}) {
    RuxoWorkerLoop* loop = loopOf(queue->type);
    {
      QMutexLocker locker(&queue->pendingLock);
      loop->pending.wakeAll();
    }
    QMutexLocker locker(&queue->runningLock);
    loop->slot.wakeAll();
  }
  {
    QMutexLocker locker(&monitorLock);
    loops[MonitorLoop].pending.wakeAll();
  }
  for (RuxoWorkerLoop& loop : loops) {
    loop.watcher.cancel();
    loop.watcher.waitForFinished();
  }
  connectorPool->Stop();
  asperaPool->Stop();
  // Every running request is paused, uploads as well as downloads: the
  // transfers resume later from their temporary files, and the client does
  // not hang on a large upload when the application quits. This thread's
  // loop still takes requests back meanwhile; none is deleted before the
  // pauses are through with it.
  {
    QReadLocker use(&requestUseLock);
    QList<QPair<RuxoRequestBase*, qint64>> running;
    for (RuxoTaskQueue* queue : {&downloadQueue, &listQueue, &uploadQueue, &createDirQueue}) {
      QMutexLocker locker(&queue->runningLock);
      for (RuxoRequestBase* request : qAsConst(queue->running))
        running.append({request, request->GetTask().nId});
    }
    stopRequests(running, false);
  }
  {
    QMutexLocker locker(&runsLock);
    const auto busy = [this] { return activeRuns > 0 || activeCloses > 0; };
    if (busy() && !runsDone.wait(&runsLock, kShutdownWaitMs))
      root().error("ruxo client: requests still running after the pause, waiting for them");
    while (busy())
      runsDone.wait(&runsLock);
  }
  thread.quit();
  thread.wait();
  for (RuxoTaskQueue* queue : {&downloadQueue, &listQueue, &uploadQueue, &createDirQueue}) {
    QMutexLocker locker(&queue->runningLock);
    qDeleteAll(queue->running);
    queue->running.clear();
  }
  delete connectorPool;
  connectorPool = nullptr;
  delete asperaPool;
  asperaPool = nullptr;
}

RuxoTaskQueue* RuxoClientPrivate::queueOf(int type)
{
  switch (type) {
  case RUXOCMD_DOWNLOAD:
    return &downloadQueue;
  case RUXOCMD_LISTDIR:
    return &listQueue;
  case RUXOCMD_UPLOAD:
    return &uploadQueue;
  case RUXOCMD_CREATEDIR:
    return &createDirQueue;
  default:
    return nullptr;
  }
}

RuxoWorkerLoop* RuxoClientPrivate::loopOf(int type)
{
  switch (type) {
  case RUXOCMD_DOWNLOAD:
    return &loops[DownloadLoop];
  case RUXOCMD_LISTDIR:
    return &loops[ListLoop];
  case RUXOCMD_UPLOAD:
    return &loops[UploadLoop];
  case RUXOCMD_CREATEDIR:
    return &loops[CreateDirLoop];
  default:
    return nullptr;
  }
}

void RuxoClientPrivate::wakeSlot(int type)
{
  RuxoTaskQueue* queue = queueOf(type);
  if (!queue)
    return;
  QMutexLocker locker(&queue->runningLock);
  loopOf(type)->slot.wakeAll();
}

bool RuxoClientPrivate::EqualTasks(const RuxoTransTask& a, const RuxoTransTask& b)
{
  return a.eType == b.eType && a.strFileName == b.strFileName && a.strSrcPath == b.strSrcPath &&
         a.strDestPath == b.strDestPath && a.transConfig.strSubCenterId == b.transConfig.strSubCenterId;
}

void RuxoClientPrivate::AppendBuildBatch(const QList<RuxoTransTask>& tasks)
{
  QMutexLocker locker(&buildLock);
  buildList.push_back(RuxoBuildBatch{tasks, 0});
  loops[BuildLoop].pending.wakeAll();
}

void RuxoClientPrivate::DispatchTasks(const QList<RuxoTransTask>& tasks, RUXOCMDTYPE type)
{
  RuxoTaskQueue* queue = queueOf(type);
  if (tasks.isEmpty() || !queue)
    return;
  QMutexLocker locker(&queue->pendingLock);
  // One by one: appending the whole list to an empty queue would share the
  // caller's list, whose items the scheduler then moves out on its thread
  // while the caller's thread may still be copying them.
  for (const RuxoTransTask& task : tasks)
    queue->pending.append(task);
  queue->status.nPending = queue->pending.size();
  loopOf(type)->pending.wakeAll();
}

void RuxoClientPrivate::DispatchTask(const RuxoTransTask& task)
{
  DispatchTasks({task}, task.eType);
}

RuxoTransTask RuxoClientPrivate::FindEqualTask(const RuxoTransTask& task)
{
  RuxoTaskQueue* queue = queueOf(task.eType);
  if (!queue)
    return RuxoTransTask();
  {
    QMutexLocker locker(&queue->unreadyLock);
    for (const QList<RuxoTransTask>& parked : qAsConst(queue->unready)) {
      for (const RuxoTransTask& other : parked) {
        if (EqualTasks(task, other))
          return other;
      }
    }
  }
  {
    QMutexLocker locker(&queue->pendingLock);
    for (const RuxoTransTask& other : qAsConst(queue->pending)) {
      if (EqualTasks(task, other))
        return other;
    }
  }
  {
    QMutexLocker locker(&queue->runningLock);
    // A request keeps its task listed until this thread takes it back, after
    // it has reported the task's end: a task it finished, paused or
    // cancelled is handed in again (resumed) as a new one meanwhile.
    for (RuxoRequestBase* request : qAsConst(queue->running)) {
      const RuxoTransTask other = request->GetTask();
      if (EqualTasks(task, other) && !request->HasFinished(other.nId) && !request->StoppedAndOver())
        return other;
    }
  }
  QMutexLocker locker(&delayedLock);
  for (const RuxoTransTask& other : qAsConst(delayed)) {
    if (EqualTasks(task, other))
      return other;
  }
  return RuxoTransTask();
}

void RuxoClientPrivate::MarkBuildBatches(RUXOCMDTYPE mask, int status)
{
  QMutexLocker locker(&buildLock);
  for (RuxoBuildBatch& batch : buildList) {
    // Read only: the build thread copies the front batch's list without the
    // lock, and first() would detach (write) the list while that copy shares it.
    if (!batch.tasks.isEmpty() && (batch.tasks.constFirst().eType & mask))
      __atomic_store_n(&batch.status, status, __ATOMIC_RELEASE);
  }
}

void RuxoClientPrivate::SetMaxConcurrence(RUXOCMDTYPE type, int n)
{
  if (n <= 0)
    return;
  if (type == RUXOCMD_DOWNLOAD) {
    downloadQueue.limit = n;
    listQueue.limit = 2 * n;
    wakeSlot(RUXOCMD_DOWNLOAD);
    wakeSlot(RUXOCMD_LISTDIR);
  } else if (type == RUXOCMD_UPLOAD) {
    uploadQueue.limit = n;
    createDirQueue.limit = 2 * n;
    wakeSlot(RUXOCMD_UPLOAD);
    wakeSlot(RUXOCMD_CREATEDIR);
  }
}

int RuxoClientPrivate::QueueLimit(RUXOCMDTYPE type)
{
  RuxoTaskQueue* queue = queueOf(type);
  return queue ? queue->limit.load() : 0;
}

void RuxoClientPrivate::SetRuxoParams(const RuxoTransConfig& config)
{
  for (RuxoTaskQueue* queue : {&downloadQueue, &uploadQueue}) {
    const int n = CountRunningRequests(config.strSubCenterId, queue->type);
    {
      // A request of the copy may quit meanwhile; it is not deleted before
      // the settings are through with it.
      QReadLocker use(&requestUseLock);
      QList<RuxoRequestBase*> running;
      {
        QMutexLocker locker(&queue->runningLock);
        running = queue->running;
      }
      for (RuxoRequestBase* request : qAsConst(running)) {
        RuxoTransConfig copy = config;
        request->ApplyRuxoParams(copy, static_cast<unsigned>(n));
      }
    }
    {
      QMutexLocker locker(&queue->unreadyLock);
      auto it = queue->unready.find(config.strSubCenterId);
      if (it != queue->unready.end()) {
        for (RuxoTransTask& task : it.value())
          task.transConfig = config;
      }
    }
    QMutexLocker locker(&queue->pendingLock);
    for (RuxoTransTask& task : queue->pending) {
      if (task.transConfig.strSubCenterId == config.strSubCenterId)
        task.transConfig = config;
    }
  }
}

void RuxoClientPrivate::ActivateUnreadyTasks(const QMap<QString, QString>& rootPaths)
{
  if (rootPaths.isEmpty())
    return;
  for (RuxoTaskQueue* queue : {&listQueue, &downloadQueue, &createDirQueue, &uploadQueue}) {
    QList<RuxoTransTask> released;
    {
      QMutexLocker locker(&queue->unreadyLock);
      for (auto it = rootPaths.cbegin(); it != rootPaths.cend(); ++it) {
        if (it.value().isEmpty() || !queue->unready.contains(it.key()))
          continue;
        QList<RuxoTransTask> parked = queue->unready.take(it.key());
        for (RuxoTransTask& task : parked)
          task.transConfig.strRootPath = it.value();
        released.append(parked);
      }
    }
    DispatchTasks(released, queue->type);
  }
}

bool RuxoClientPrivate::TakeNextTask(RUXOCMDTYPE type, int method, RuxoTransTask& task)
{
  task = RuxoTransTask();
  RuxoTaskQueue* queue = queueOf(type);
  if (!queue || (type != RUXOCMD_DOWNLOAD && type != RUXOCMD_UPLOAD))
    return false;
  RuxoTransTask taken;
  {
    QMutexLocker locker(&queue->pendingLock);
    if (queue->pending.isEmpty())
      return false;
    const RuxoTransTask& first = queue->pending.first();
    const int taskMethod =
      type == RUXOCMD_UPLOAD ? first.transConfig.nUploadMethod : first.transConfig.nDownloadMethod;
    if (taskMethod != method)
      return false;
    taken = queue->pending.takeFirst();
    queue->status.nPending -= 1;
  }
  if (!taken.transConfig.strRootPath.isEmpty()) {
    task = taken;
    return true;
  }
  QMutexLocker locker(&queue->unreadyLock);
  queue->unready[taken.transConfig.strSubCenterId].append(taken);
  return false;
}

void RuxoClientPrivate::NotifyConnectionChanged(const QString& subCenterId)
{
  // The attached requests are called directly, on this thread.
  QReadLocker use(&requestUseLock);
  if (connectorPool)
    emit connectorPool->RuxoConnectionChanged(subCenterId);
  if (asperaPool)
    emit asperaPool->RuxoConnectionChanged(subCenterId);
}

int RuxoClientPrivate::CountRunningRequests(const QString& subCenterId, RUXOCMDTYPE type)
{
  if (type != RUXOCMD_DOWNLOAD && type != RUXOCMD_UPLOAD)
    return 0;
  RuxoTaskQueue* queue = queueOf(type);
  QMutexLocker locker(&queue->runningLock);
  int count = 0;
  for (RuxoRequestBase* request : qAsConst(queue->running)) {
    if (request->GetTask().transConfig.strSubCenterId == subCenterId)
      ++count;
  }
  return count;
}

void RuxoClientPrivate::buildLoop()
{
  while (bRunning) {
    RuxoBuildBatch* batch = nullptr;
    {
      QMutexLocker locker(&buildLock);
      // The stop flag is read under the lock: a stop that lands between the
      // loop's own check and the wait would otherwise never wake it.
      while (bRunning && buildList.empty())
        loops[BuildLoop].pending.wait(&buildLock);
      if (!bRunning)
        return;
      batch = &buildList.front();
    }
    emit SigInitTasks(batch->tasks, batch->status);
    QMutexLocker locker(&buildLock);
    buildList.pop_front();
  }
}

void RuxoClientPrivate::schedulerLoop(RuxoTaskQueue* queue, RuxoWorkerLoop* loop, const char* name)
{
  root().debug("start %s thread!", name);
  while (bRunning) {
    {
      QMutexLocker locker(&queue->runningLock);
      while (bRunning && queue->running.size() >= queue->limit)
        loop->slot.wait(&queue->runningLock);
    }
    if (!bRunning)
      break;
    RuxoTransTask task;
    {
      QMutexLocker locker(&queue->pendingLock);
      while (bRunning && queue->pending.isEmpty())
        loop->pending.wait(&queue->pendingLock);
      if (!bRunning)
        break;
      task = queue->pending.takeFirst();
      queue->status.nPending -= 1;
    }
    if (task.transConfig.strRootPath.isEmpty()) {
      QMutexLocker locker(&queue->unreadyLock);
      queue->unready[task.transConfig.strSubCenterId].append(task);
      continue;
    }
    startRequest(queue, task);
  }
  root().debug("%s thread quit!", name);
}

void RuxoClientPrivate::startRequest(RuxoTaskQueue* queue, const RuxoTransTask& task)
{
  const bool aspera = (task.eType == RUXOCMD_UPLOAD && task.transConfig.nUploadMethod == 1) ||
                      (task.eType == RUXOCMD_DOWNLOAD && task.transConfig.nDownloadMethod == 1);
  RuxoRequestBase* request = aspera ? static_cast<RuxoRequestBase*>(new RuxoAsperaRequest(task, asperaPool, this))
                                    : new RuxoRequest(task, connectorPool, this);
  request->AttachPool();
  connect(request, &RuxoRequestBase::SigQuit, this, &RuxoClientPrivate::SlotQuit, Qt::QueuedConnection);
  connect(request, &RuxoRequestBase::SigFinished, this, &RuxoClientPrivate::SlotFinished, Qt::QueuedConnection);
  connect(request, &RuxoRequestBase::SigCancelEnd, this, &RuxoClientPrivate::SigCancelEnd, Qt::QueuedConnection);
  connect(request, &RuxoRequestBase::SigPauseEnd, this, &RuxoClientPrivate::SigPauseEnd, Qt::QueuedConnection);
  connect(request, &RuxoRequestBase::SigListDirEnd, this, &RuxoClientPrivate::SlotListDirEnd,
          Qt::QueuedConnection);
  {
    QMutexLocker locker(&queue->runningLock);
    queue->running.append(request);
    queue->status.nRunning += 1;
  }
  if (!bRunning)
    return;
  {
    QMutexLocker locker(&runsLock);
    ++activeRuns;
    inRun.insert(request);
  }
  QThreadPool::globalInstance()->start(
    [this, request] {
      request->run();
      runEnded(request);
    },
    0);
}

void RuxoClientPrivate::runEnded(RuxoRequestBase* request)
{
  bool quit = false;
  {
    QMutexLocker locker(&runsLock);
    inRun.remove(request);
    quit = quitInRun.remove(request);
  }
  // Before the count drops: the destructor waits for it, and then for
  // nothing that could still delete a request.
  if (quit)
    deleteRequest(request);
  QMutexLocker locker(&runsLock);
  if (--activeRuns == 0)
    runsDone.wakeAll();
}

void RuxoClientPrivate::deleteRequest(RuxoRequestBase* request)
{
  QWriteLocker use(&requestUseLock);
  delete request;
}

void RuxoClientPrivate::monitorLoop()
{
  root().debug("start progressmonitor thread!");
  struct Entry
  {
    RuxoRequestBase* request;
    int socket;
    RuxoTransTask task;
    RuxoProgress progress;
  };
  while (bRunning) {
    {
      QMutexLocker locker(&monitorLock);
      if (bRunning)
        loops[MonitorLoop].pending.wait(&monitorLock, 1000);
    }
    if (!bRunning)
      break;
    QList<Entry> entries[2];
    RuxoTaskQueue* queues[2] = {&downloadQueue, &uploadQueue};
    for (int i = 0; i < 2; ++i) {
      QMutexLocker locker(&queues[i]->runningLock);
      for (RuxoRequestBase* request : qAsConst(queues[i]->running)) {
        Entry entry{request, request->GetSocket(), request->GetTask(), request->GetProgress()};
        if (entry.progress.nId == entry.task.nId)
          entries[i].append(entry);
      }
    }
    for (int i = 0; i < 2; ++i) {
      for (Entry& entry : entries[i]) {
        if (entry.socket == -1)
          continue;
        UDT::TRACEINFO perf{};
        if (UDT::perfmon(entry.socket, &perf, true) == UDT::ERROR)
          continue;
        entry.progress.dRate = entry.task.eType == RUXOCMD_DOWNLOAD ? perf.mbpsRecvRate : perf.mbpsSendRate;
        if (entry.task.eType != RUXOCMD_UPLOAD)
          continue;
        // Bytes still in the send buffer have not reached the peer. UDT
        // gives the buffer's size in payload bytes (MSS - 28 a block) and its
        // free room in whole blocks of MSS bytes: the blocks in use are the
        // difference in blocks. Taken as bytes alike, an empty buffer counted
        // 28 bytes a block below nothing, and an upload whose peer never took
        // a byte showed that much sent, and a rate.
        int bufferSize = 0;
        int mss = 0;
        int length = sizeof(bufferSize);
        int mssLength = sizeof(mss);
        if (UDT::getsockopt(entry.socket, 0, UDT_SNDBUF, &bufferSize, &length) != UDT::ERROR &&
            UDT::getsockopt(entry.socket, 0, UDT_MSS, &mss, &mssLength) != UDT::ERROR && mss > 28) {
          const qint64 payload = mss - 28;
          const qint64 used = qMax<qint64>(0, bufferSize / payload - perf.byteAvailSndBuf / mss);
          entry.progress.nTransferred = qMax<qint64>(0, entry.progress.nTransferred - used * payload);
        }
      }
    }
    for (int i = 0; i < 2; ++i) {
      // The buffer is read after the byte count, and its two figures do not
      // count alike (the estimate runs past the total as the buffer empties
      // at the end), so the estimate wanders around the true count; a
      // retried task starts again below what it showed. A user's bar never
      // falls during one task, nor runs past its end. What a report showed
      // is settled with the request while it is still listed: one that has
      // quit meanwhile has handed on what it showed, and is not reported.
      QList<Entry> settled;
      {
        QMutexLocker locker(&queues[i]->runningLock);
        for (Entry& entry : entries[i]) {
          if (!queues[i]->running.contains(entry.request))
            continue;
          if (entry.progress.nTotal > 0)
            entry.progress.nTransferred = qMin(entry.progress.nTransferred, entry.progress.nTotal);
          if (entry.request->HoldReported(entry.task.nId, entry.progress.nTransferred))
            settled.append(entry);
        }
      }
      double total = 0.0;
      for (const Entry& entry : qAsConst(settled)) {
        total += entry.progress.dRate;
        emit SigTaskProgress(entry.task, entry.progress);
      }
      if (!settled.isEmpty())
        emit SigTotalRate(total, i == 0 ? RUXOCMD_DOWNLOAD : RUXOCMD_UPLOAD);
    }
    RuxoClientSysStatus status;
    status.nConnectors = connectorPool->ConnectorCount();
    // Each count under the lock it is kept under.
    for (auto [queue, counts] : {std::make_pair(&downloadQueue, &status.downloadQueue),
                                 std::make_pair(&uploadQueue, &status.uploadQueue)}) {
      {
        QMutexLocker locker(&queue->pendingLock);
        counts->nPending = queue->status.nPending;
      }
      QMutexLocker locker(&queue->runningLock);
      counts->nRunning = queue->status.nRunning;
    }
    emit SigSysStatus(status);
  }
  root().debug("progressmonitor thread quit!");
}

void RuxoClientPrivate::SlotFinished(RuxoTransTask task, bool success)
{
  if (!success) {
    SlotRetrans(task, QStringLiteral("failure"));
    return;
  }
  failures.remove(task.nId);
  emit SigFinish(task);
  root().debug(
    QStringLiteral("task success by %1").arg(RuxoTaskDescription(task, false)).toStdString());
  wakeSlot(task.eType);
}

void RuxoClientPrivate::SlotQuit(RuxoRequestBase* request)
{
  if (!request)
    return;
  RuxoTaskQueue* queue = queueOf(request->GetType());
  if (queue) {
    QMutexLocker locker(&queue->runningLock);
    if (!queue->running.removeOne(request))
      return;
    queue->status.nRunning -= 1;
  }
  RuxoTransTask task = request->GetTask();
  const QString error = request->LastError();
  // Carried with the retry and the failure, for the caller's own report.
  task.strError = error;
  const qint64 shown = request->Reported();
  // Read before the request is deleted below. The run did not see this stop
  // and left the task as it was: the stop ends the task here, in place of a
  // retry or a failure.
  const int stopAfterRun = request->StopAfterRun();
  if (stopAfterRun)
    task.transConfig.bRetry = false;
  bool running = false;
  {
    QMutexLocker locker(&runsLock);
    running = inRun.contains(request);
    if (running)
      quitInRun.insert(request);
  }
  if (!running)
    deleteRequest(request);
  if (shown > 0) {
    // Until the next attempt takes it up, or the task ends (SlotRetrans).
    QMutexLocker locker(&reportedLock);
    reported.insert(task.nId, shown);
  }
  NotifyConnectionChanged(task.transConfig.strSubCenterId);
  wakeSlot(task.eType);
  // An error that cannot heal by itself ends the task at once.
  static const QStringList permanent = {
    QStringLiteral("FileNotExist"),      QStringLiteral("DirNotExist"),      QStringLiteral("InvalidPath"),
    QStringLiteral("InvalidParam"),      QStringLiteral("AppNotFound"),      QStringLiteral("LocalFileNotExist"),
    QStringLiteral("LocalPathRefused"),  QStringLiteral("HandlerMissing"),    QStringLiteral("AscpMissing"),
    QStringLiteral("ListEntryRefused")};
  if (task.transConfig.bRetry && permanent.contains(error)) {
    root().warn(QStringLiteral("task failed for good by %1: %2").arg(RuxoTaskDescription(task, false), error).toStdString());
    task.transConfig.nRetryLeft = 0;
  }
  if (stopAfterRun & RUXO_STATE_CANCELLING)
    emit SigCancelEnd({task}, task.eType, true);
  else if (stopAfterRun & RUXO_STATE_PAUSING)
    emit SigPauseEnd({task}, task.eType, true);
  SlotRetrans(task, QStringLiteral("quit"));
}

int RuxoClientPrivate::retryDelayMs(qint64 nId)
{
  const int count = ++failures[nId];
  qint64 delay = static_cast<qint64>(retryBaseMs) << qMin(count - 1, 6);
  return static_cast<int>(qMin<qint64>(delay, qMax(kRetryMaxMs, retryBaseMs)));
}

void RuxoClientPrivate::SlotRetrans(RuxoTransTask task, QString reason)
{
  if (!queueOf(task.eType))
    return;
  wakeSlot(task.eType);
  if (!task.transConfig.bRetry || !bRunning) {
    failures.remove(task.nId);
    forgetReported({task});
    return;
  }
  root().warn(QStringLiteral("task retrans from %1 retryNum:%2 by %3")
                .arg(RuxoTaskDescription(task, false))
                .arg(task.transConfig.nRetryLeft)
                .arg(reason)
                .toStdString());
  if (task.transConfig.nRetryLeft <= 0) {
    failures.remove(task.nId);
    forgetReported({task});
    emit SigFailure(task);
    return;
  }
  task.transConfig.nRetryLeft -= 1;
  // Growing pauses between attempts, so that a server that is down or a
  // failing handler does not turn into a reconnect storm.
  const int delay = retryDelayMs(task.nId);
  {
    QMutexLocker locker(&delayedLock);
    delayed.insert(task.nId, task);
  }
  const qint64 id = task.nId;
  QTimer::singleShot(delay, this, [this, id] {
    RuxoTransTask ready;
    {
      QMutexLocker locker(&delayedLock);
      if (!delayed.contains(id))
        return;
      ready = delayed.take(id);
    }
    if (bRunning)
      DispatchTask(ready);
  });
  emit SigRetrans(task);
}

qint64 RuxoClientPrivate::TakeReported(qint64 nId)
{
  QMutexLocker locker(&reportedLock);
  return reported.take(nId);
}

void RuxoClientPrivate::forgetReported(const QList<RuxoTransTask>& tasks)
{
  QMutexLocker locker(&reportedLock);
  for (const RuxoTransTask& task : tasks)
    reported.remove(task.nId);
}

bool RuxoClientPrivate::takeDelayed(qint64 nId, RUXOCMDTYPE eType, RuxoTransTask& task)
{
  QMutexLocker locker(&delayedLock);
  auto it = delayed.find(nId);
  if (it == delayed.end() || it.value().eType != eType)
    return false;
  task = it.value();
  delayed.erase(it);
  failures.remove(nId);
  return true;
}

QList<RuxoTransTask> RuxoClientPrivate::takeAllDelayed(RUXOCMDTYPE eType)
{
  QList<RuxoTransTask> taken;
  QMutexLocker locker(&delayedLock);
  for (auto it = delayed.begin(); it != delayed.end();) {
    if (it.value().eType == eType) {
      taken.append(it.value());
      failures.remove(it.key());
      it = delayed.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

void RuxoClientPrivate::stopTask(qint64 nId, RUXOCMDTYPE eType, bool cancel)
{
  RuxoTaskQueue* queue = queueOf(eType);
  RuxoTransTask found;
  bool isFound = false;
  if (queue) {
    {
      QMutexLocker locker(&queue->unreadyLock);
      for (auto it = queue->unready.begin(); it != queue->unready.end() && !isFound; ++it) {
        for (int i = 0; i < it.value().size(); ++i) {
          if (it.value().at(i).nId == nId && it.value().at(i).eType == eType) {
            found = it.value().takeAt(i);
            isFound = true;
            break;
          }
        }
      }
    }
    if (!isFound) {
      QMutexLocker locker(&queue->pendingLock);
      for (int i = 0; i < queue->pending.size(); ++i) {
        if (queue->pending.at(i).nId == nId && queue->pending.at(i).eType == eType) {
          found = queue->pending.takeAt(i);
          queue->status.nPending -= 1;
          isFound = true;
          break;
        }
      }
    }
    if (!isFound)
      isFound = takeDelayed(nId, eType, found);
  }
  if (isFound) {
    forgetReported({found});
    cancel ? emit SigCancelEnd({found}, eType, true) : emit SigPauseEnd({found}, eType, true);
    return;
  }
  RuxoRequestBase* carrier = nullptr;
  if (queue) {
    QMutexLocker locker(&queue->runningLock);
    for (RuxoRequestBase* request : qAsConst(queue->running)) {
      const RuxoTransTask current = request->GetTask();
      if (current.nId == nId && current.eType == eType) {
        carrier = request;
        break;
      }
    }
  }
  if (carrier) {
    // Outside the lock; only this thread deletes a request that is still
    // listed. The close of its connection does not hold this thread up
    // (see stopRequests): a scene's stop pauses its tasks one by one.
    stopRequests({{carrier, nId}}, cancel);
    return;
  }
  const RuxoTransTask probe(nId, eType);
  cancel ? emit SigCancelEnd({probe}, eType, false) : emit SigPauseEnd({probe}, eType, false);
}

void RuxoClientPrivate::stopAll(RUXOCMDTYPE eType, bool cancel)
{
  RuxoTaskQueue* queue = queueOf(eType);
  if (!queue)
    return;
  QList<RuxoTransTask> collected;
  {
    QMutexLocker locker(&queue->unreadyLock);
    for (const QList<RuxoTransTask>& parked : qAsConst(queue->unready))
      collected.append(parked);
    if (cancel)
      queue->unready.clear();
  }
  {
    QMutexLocker locker(&queue->pendingLock);
    collected.append(queue->pending);
    queue->pending.clear();
    queue->status.nPending = 0;
  }
  collected.append(takeAllDelayed(eType));
  forgetReported(collected);
  cancel ? emit SigCancelEnd(collected, eType, true) : emit SigPauseEnd(collected, eType, true);
  QList<QPair<RuxoRequestBase*, qint64>> running;
  {
    QMutexLocker locker(&queue->runningLock);
    for (RuxoRequestBase* request : qAsConst(queue->running))
      running.append({request, request->GetTask().nId});
  }
  // Only this thread deletes a request that is still listed.
  stopRequests(running, cancel);
}

void RuxoClientPrivate::stopRequests(const QList<QPair<RuxoRequestBase*, qint64>>& requests, bool cancel)
{
  // Each stop is marked here, in turn: whatever the request does next, its
  // end reports the stop. The close of a transfer's socket waits up to a
  // second for its peer to take the stop in (the transport's close wait);
  // the closes run on the pool, each on a thread of its own, and nothing
  // waits for them but the destructor: not this thread, which relays every
  // request's end and handles the next stop, and never a queue lock.
  for (const QPair<RuxoRequestBase*, qint64>& entry : requests) {
    const int socket = entry.first->BeginStop(entry.second, cancel);
    if (socket != UDT::INVALID_SOCK)
      closeLater(socket, entry.first, cancel);
  }
}

void RuxoClientPrivate::closeLater(int socket, const RuxoRequestBase* request, bool cancel)
{
  {
    QMutexLocker locker(&runsLock);
    ++activeCloses;
  }
  QThreadPool::globalInstance()->start([this, socket, request, cancel] {
    RuxoCloseStopped(socket, request, cancel);
    QMutexLocker locker(&runsLock);
    if (--activeCloses == 0)
      runsDone.wakeAll();
  });
}

void RuxoClientPrivate::SlotCancelBegin(qint64 nId, RUXOCMDTYPE eType)
{
  stopTask(nId, eType, true);
}

void RuxoClientPrivate::SlotPauseBegin(qint64 nId, RUXOCMDTYPE eType)
{
  stopTask(nId, eType, false);
}

void RuxoClientPrivate::SlotCancelAllBegin(RUXOCMDTYPE eType)
{
  stopAll(eType, true);
}

void RuxoClientPrivate::SlotPauseAllBegin(RUXOCMDTYPE eType)
{
  stopAll(eType, false);
}

void RuxoClientPrivate::SlotListDirEnd(QMap<QString, QString> listing, RuxoTransTask task)
{
  if (!bRunning)
    return;
  QList<RuxoTransTask> existing;
  QList<RuxoTransTask> created;
  for (auto it = listing.cbegin(); it != listing.cend(); ++it) {
    if (!bRunning)
      return;
    if (it.value() != QLatin1String("file")) {
      QDir().mkpath(task.strDestPath + it.key());
      continue;
    }
    const QFileInfo entry(it.key());
    const QString folder = QDir(entry.dir()).absolutePath();
    RuxoTransTask download = task;
    download.eType = RUXOCMD_DOWNLOAD;
    download.nId = -1;
    download.strFileName = entry.fileName();
    download.strSrcPath = task.strSrcPath + QLatin1Char('/') + folder;
    download.strDestPath = task.strDestPath + QLatin1Char('/') + folder;
    const RuxoTransTask equal = FindEqualTask(download);
    if (equal.nId != -1) {
      existing.append(download);
    } else {
      download.nId = RuxoClient::NewTaskId();
      created.append(download);
    }
  }
  if (!bRunning)
    return;
  if (!existing.isEmpty())
    emit SigExistTasks(existing);
  if (!created.isEmpty())
    emit SigCreate(created, RUXOCMD_DOWNLOAD);
}

} // namespace RUXO
