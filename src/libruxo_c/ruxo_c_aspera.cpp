/*
 * Carries download and upload tasks over FASP jobs and keeps sessions open for reuse. A request
 * takes a job from the pool or has one launched, waits for its session, then adds one file at a
 * time and sleeps until the outcome is reported. The manager's events arrive in _callback, which
 * sets flags, wakes the waits and writes progress into the request through four borrowed pointers.
 * Those are cleared before a job leaves its request. A run that ends well gives the job back to
 * the pool; a failed one stops it.
 */
#include "ruxo_c_aspera.h"

#include "ruxo_c_private.h"

#include <vns_filenames.h>

#include <log4cpp/Category.hh>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QtDebug>

namespace RUXO {

using namespace Aspera::FaspManager;

namespace {

log4cpp::Category& root()
{
  return log4cpp::Category::getRoot();
}

QString jobLine(const QString& what, const QString& jobId, const QString& text)
{
  return QStringLiteral("%1 jobId=%2 %3").arg(what, jobId, text);
}

// The cookie every session carries to the server.
const char* const kSessionCookie = "JfdvFthwctSjnTkxk Qcsczi";
// A launch that fails is tried again a few times, with a pause between.
constexpr int kApplyRounds = 3;
// With three rounds there are two pauses, so a launch that keeps failing adds 2000 ms of sleep
// before ApplyJob gives up.
constexpr int kApplyPauseMs = 1000;
// The settle time after a session comes up, before files are added to it.
constexpr int kSessionSettleMs = 2000;

// Progress is written from the manager's event threads and read under the
// request's lock on other threads; the stores are atomic so that no reader
// sees a torn value, and ordered.
template <class T>
void publish(T* target, T value)
{
  __atomic_store(target, &value, __ATOMIC_RELEASE);
}

} // namespace

// ---------------------------------------------------------------------------

AsperaJobCallBack::AsperaJobCallBack(int wait)
  : waitMs(wait)
{
  lastActivity.start();
}

// The pointers are borrowed from the request's progress fields. Since _callback writes under the
// same lock, no event can reach the old targets once a call with nulls has returned.
void AsperaJobCallBack::SetProgressTargets(double* rate, qint64* transferred, qint64* total, int* state)
{
  QMutexLocker locker(&targetLock);
  pRate = rate;
  pTransferred = transferred;
  pTotal = total;
  pState = state;
}

// FreeJob calls this for a job going into the pool: its session is already up, so the next
// WaitSessionReady must find the flag set instead of waiting for a start event.
void AsperaJobCallBack::SetSessionReady()
{
  QMutexLocker locker(&sessionLock);
  bSessionReady = true;
}

bool AsperaJobCallBack::WaitSessionReady()
{
  QMutexLocker locker(&sessionLock);
  if (bSessionReady) {
    bSessionReady = false;
    return true;
  }
  if (bSessionEnded)
    return false;
  // The counter shows that an event came even if a later one has changed the flag before this
  // thread wakes. The deadline is fixed once, so spurious wakeups do not lengthen the wait.
  const int wakeups = nSessionWakeups;
  QDeadlineTimer deadline(waitMs);
  while (!bSessionReady && nSessionWakeups == wakeups && !bSessionEnded) {
    if (!sessionCondition.wait(&sessionLock, deadline))
      break;
  }
  if (bSessionEnded || (!bSessionReady && nSessionWakeups == wakeups))
    return false; // the session ended, or never reported within the bound
  // The lock is dropped during the pause so that events can get in. If the session ends meanwhile,
  // sessionDown clears the flag and the recheck returns false.
  locker.unlock();
  QThread::msleep(kSessionSettleMs);
  locker.relock();
  if (bSessionReady) {
    bSessionReady = false;
    return true;
  }
  return false;
}

bool AsperaJobCallBack::WaitFileDone()
{
  QMutexLocker locker(&fileLock);
  if (bFileDone) {
    bFileDone = false;
    return true;
  }
  // The job may fail the file before the request gets here: that error
  // wakes no one, so it is kept for this wait to end on at once.
  if (bFileFailed) {
    bFileFailed = false;
    return false;
  }
  if (bSessionEnded)
    return false;
  const int wakeups = nFileWakeups;
  lastActivity.restart();
  // Bounded by silence, not by the whole file: a large file at a low rate
  // may take long, but it keeps reporting progress.
  while (!bFileDone && nFileWakeups == wakeups && !bSessionEnded) {
    // With waitMs at 60000 and the last activity 45000 ms ago, the thread sleeps up to 15000 ms.
    // Progress resets the clock without waking it, so the loop then measures again: if progress
    // came 5000 ms earlier, 55000 ms are left.
    const qint64 left = waitMs - lastActivity.elapsed();
    if (left <= 0)
      return false;
    fileCondition.wait(&fileLock, static_cast<unsigned long>(left));
  }
  if (bFileDone) {
    bFileDone = false;
    return true;
  }
  // If an error event ended the loop, this wait has now reported it; a flag left set would fail
  // the next file too.
  bFileFailed = false;
  return false;
}

// Takes the two locks one after the other, not nested. The ended flag is set before fileLock is
// taken, so a thread in WaitFileDone either sees it in its own check or is already asleep when
// wakeAll comes.
void AsperaJobCallBack::sessionDown()
{
  {
    QMutexLocker locker(&sessionLock);
    bSessionEnded = true;
    bSessionReady = false;
    ++nSessionWakeups;
    sessionCondition.wakeAll();
  }
  QMutexLocker locker(&fileLock);
  bFileDone = false;
  bFileFailed = false;
  ++nFileWakeups;
  fileCondition.wakeAll();
}

// Turns one event of the manager into flags, wakeups and a log line. A null job or file gives
// empty texts and zeros. Locks taken inside a case end with its braces, before the log line is
// written.
void AsperaJobCallBack::_callback(callback_event_e event, const JobStats* job, const FileStats* file)
{
  const QString jobId = QString::fromUtf8(job && job->jobId ? job->jobId : "");
  const QString fileName = QString::fromUtf8(file && file->fileName ? file->fileName : "");
  QString message;
  switch (event) {
  case EVENT_BANDWIDTH_MEASUREMENT:
    message = QStringLiteral("Measuring initial bandwidth...\n");
    break;
  case EVENT_CONNECTING:
    message = QStringLiteral("Connecting...\n");
    break;
  case EVENT_FILE_ERROR: {
    message = QStringLiteral("Error on file : %1  Reason: %2\n")
                .arg(fileName, QString::fromUtf8(file && file->fileError ? file->fileError : ""));
    QMutexLocker locker(&fileLock);
    bFileDone = false;
    bFileFailed = true;
    ++nFileWakeups;
    fileCondition.wakeAll();
    break;
  }
  case EVENT_FILE_STARTED: {
    message = QStringLiteral("File: %1 started.\n").arg(fileName);
    QMutexLocker locker(&fileLock);
    lastActivity.restart();
    break;
  }
  case EVENT_FILE_COMPLETED: {
    message = QStringLiteral("File: %1 completed.\n").arg(fileName);
    QMutexLocker locker(&fileLock);
    bFileDone = true;
    bFileFailed = false;
    ++nFileWakeups;
    fileCondition.wakeAll();
    break;
  }
  case EVENT_PROGRESS: {
    const qint64 written = file ? file->bytesWritten : 0;
    const qint64 size = file ? file->fileSize : 0;
    {
      QMutexLocker locker(&targetLock);
      if (pRate && pTransferred && pTotal && pState) {
        // The byte count last: a reader that sees it moving sees the rest.
        publish(pRate, static_cast<double>(job ? job->targetRate : 0) / 1024.0);
        publish(pTotal, size);
        publish(pState, static_cast<int>(RUXO_STATE_TRANSFERRING));
        publish(pTransferred, written);
      }
    }
    {
      QMutexLocker locker(&fileLock);
      lastActivity.restart();
    }
    qDebug().noquote() << QStringLiteral("Id: %1 Progress: %2/%3 bytes\n.").arg(jobId).arg(written).arg(size);
    return;
  }
  case EVENT_TARGET_RATE_CHANGED:
    message = QStringLiteral("Target transfer rate modified to: %1 KBps\n")
                .arg(static_cast<qulonglong>(job ? job->targetRate : 0));
    break;
  case EVENT_SESSION_ERROR:
    message = QStringLiteral("Error in session Reason: %2\n")
                .arg(QString::fromUtf8(job && job->sessionError ? job->sessionError : ""));
    sessionDown();
    break;
  case EVENT_SESSION_STARTED: {
    message = QStringLiteral("Session started.");
    QMutexLocker locker(&sessionLock);
    bSessionReady = true;
    ++nSessionWakeups;
    sessionCondition.wakeAll();
    break;
  }
  case EVENT_SESSION_STOPPED:
    message = QStringLiteral("Session stopped. ID: %1\n").arg(jobId);
    sessionDown();
    break;
  default:
    message = QStringLiteral("Unknown event received: %1\n").arg(static_cast<int>(event));
    break;
  }
  root().debug(jobLine(QStringLiteral("AsperaJobCallBack"), jobId, message).toStdString());
}

// ---------------------------------------------------------------------------

RuxoAsperaJobPool::RuxoAsperaJobPool(int idle, int wait)
  : RuxoPoolBase(idle)
  , waitMs(wait)
{
  // The ascp program must lie in the aspera folder beside the application. Without it pManager
  // stays null, which is why the methods that use the manager test bAscpFound first.
  const QString path =
    QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("aspera/") + VNProgramFileName(QStringLiteral("ascp")));
  if (QFileInfo::exists(path)) {
    bAscpFound = true;
    Manager::SetAscpPath(path.toUtf8().constData());
    pManager = Manager::GetInstance(true);
    pManager->SetDebugLevel(1);
    connect(&checkTimer, &QTimer::timeout, this, &RuxoAsperaJobPool::_checkJobNolongerNeed, Qt::QueuedConnection);
    checkTimer.start();
  } else {
    root().error("ascp.exe missing.");
  }
}

// Clearing bRunning first stops further launch rounds and makes FreeJob end jobs rather than keep
// them, so the list cannot refill once emptied. The sessions are stopped while the manager still
// exists, so Destroy comes last.
RuxoAsperaJobPool::~RuxoAsperaJobPool()
{
  bRunning = false;
  checkTimer.stop();
  if (!bAscpFound)
    return;
  {
    QMutexLocker locker(&lock);
    for (RuxoAsperaJob& job : jobs)
      DestroyJob(job);
    jobs.clear();
  }
  Manager::Destroy();
  pManager = nullptr;
}

// The caller fills in the job's eType and transConfig first, as they are the search key; config
// serves only a new launch. A match is removed from the list, so a second request cannot find it
// too.
bool RuxoAsperaJobPool::ApplyJob(RuxoAsperaJob& job, const RuxoTransConfig& config)
{
  if (!bAscpFound)
    return false;
  QVector<RuxoAsperaJob> ended;
  {
    QMutexLocker locker(&lock);
    for (int i = 0; i < jobs.size();) {
      const RuxoAsperaJob& idle = jobs.at(i);
      if (idle.eType != job.eType || idle.transConfig.asperaConfig.strHost != job.transConfig.asperaConfig.strHost ||
          idle.transConfig.asperaConfig.strAsperaPort != job.transConfig.asperaConfig.strAsperaPort) {
        ++i;
        continue;
      }
      // A session that ended while the job sat idle cannot carry files.
      if (idle.pCallback && idle.pCallback->SessionEnded()) {
        // FreeJob may have set the ready flag after the session ended, and WaitSessionReady would
        // accept that flag before looking at the ended one. takeAt moves the next entry to place
        // i, so i stays.
        ended.append(jobs.takeAt(i));
        continue;
      }
      job = jobs.takeAt(i);
      break;
    }
  }
  for (RuxoAsperaJob& gone : ended)
    DestroyJob(gone);
  for (int round = 0; !job.IsValid() && round < kApplyRounds && bRunning; ++round) {
    if (round > 0)
      QThread::msleep(kApplyPauseMs);
    try {
      DestroyJob(job);
      StartJob(job, config);
    } catch (const std::exception& e) {
      root().error(jobLine(QStringLiteral("StartJob"), job.strJobId, QString::fromUtf8(e.what())).toStdString());
    } catch (...) {
      root().error(jobLine(QStringLiteral("StartJob"), job.strJobId, QStringLiteral("failed")).toStdString());
    }
  }
  return job.IsValid();
}

// Builds the callback, both ends and the settings, then launches. If the manager returns a null
// id, strJobId stays empty, IsValid is false and ApplyJob goes on to its next round.
void RuxoAsperaJobPool::StartJob(RuxoAsperaJob& job, const RuxoTransConfig& config)
{
  if (!bAscpFound)
    return;
  job.pCallback = std::make_shared<AsperaJobCallBack>(waitMs);
  job.pFunctor = std::make_shared<CallbackFunctor<AsperaJobCallBack>>(job.pCallback, &AsperaJobCallBack::_callback);
  const RuxoAsperaConfig& aspera = config.asperaConfig;
  auto local = std::make_unique<Location>();
  auto remote = std::make_unique<Location>(aspera.strHost.toUtf8().constData(), aspera.strAsperaUser.toUtf8().constData(),
                                           aspera.strAsperaPassword.toUtf8().constData());
  auto params = std::make_unique<XferParams>();
  params->encryption = config.nVerifyMode >= 1 && config.nVerifyMode <= 3;
  params->measureBandwidth = aspera.bMeasureBandwidth;
  params->createDirectories = true;
  params->cookie = kSessionCookie;
  params->resumeCheck = 1;
  params->persistent = aspera.bKeepAlive;
  bool ok = false;
  // Only a decimal number that fits 16 bits is accepted: "33001" gives 33001, while "70000" fails
  // and leaves 0.
  const ushort port = aspera.strAsperaPort.toUShort(&ok, 10);
  params->tcpPort = ok ? port : 0;

  auto xfer = std::make_shared<RuxoAsperaXfer>();
  if (job.eType == RUXOCMD_DOWNLOAD) {
    // The cast comes before the multiplication, so the product is computed in 64 bits: a
    // configured 1000000000 gives 8000000000, which a 32-bit int could not hold.
    params->targetRate = static_cast<int64_t>(aspera.nDownloadRate) * 8;
    params->policy = aspera.nDownloadPolicy;
    xfer->source = std::move(remote);
    xfer->destination = std::move(local);
  } else if (job.eType == RUXOCMD_UPLOAD) {
    params->targetRate = static_cast<int64_t>(aspera.nUploadRate) * 8;
    params->policy = aspera.nUploadPolicy;
    xfer->source = std::move(local);
    xfer->destination = std::move(remote);
  }
  xfer->params = std::move(params);
  // The order below holds bare pointers only. The holder owns the objects and is stored in the job
  // before the launch, so they outlive this function.
  job.pXfer = xfer;
  JobOrder order;
  order.source = xfer->source.get();
  order.destination = xfer->destination.get();
  order.params = xfer->params.get();
  const char* id = pManager->ExtendedLaunchJob(order, job.pFunctor);
  if (id)
    job.strJobId = QString::fromUtf8(id);
}

bool RuxoAsperaJobPool::FreeJob(RuxoAsperaJob job)
{
  if (!bAscpFound)
    return false;
  {
    QMutexLocker locker(&lock);
    if (!job.IsValid())
      return false;
    // Read under the lock that the destructor takes to empty the list, so a job is either appended
    // in time to be stopped there or is stopped below.
    if (bRunning) {
      job.lastUsed = QDateTime::currentDateTime();
      jobs.append(job);
      job.pCallback->SetSessionReady();
      return true;
    }
  }
  // Shutting down: nothing is kept, the session ends now.
  DestroyJob(job);
  return false;
}

// Stops the session and drops this copy's share of the transfer holder. The id is cleared before
// StopJob, so a second call on the same object does not stop the job again, even after an
// exception.
bool RuxoAsperaJobPool::DestroyJob(RuxoAsperaJob& job)
{
  if (!bAscpFound)
    return false;
  try {
    if (!job.strJobId.isEmpty()) {
      const QString id = job.strJobId;
      job.strJobId.clear();
      root().debug(jobLine(QStringLiteral("Destroy"), id, QString()).toStdString());
      pManager->StopJob(id.toUtf8().constData());
    }
    job.pXfer.reset();
  } catch (...) {
  }
  return true;
}

// Gives no result, and exceptions end here. How the file fared is learned from WaitFileDone, where
// an add that failed shows up as silence.
void RuxoAsperaJobPool::AddFile(const QString& jobId, const QString& source, const QString& destination)
{
  if (!bAscpFound)
    return;
  QString from = source;
  QString to = destination;
  // Joined parts may bring their own slashes: "/data" + "/" + "/in" gives "/data//in", which
  // becomes "/data/in".
  from.replace(QStringLiteral("//"), QStringLiteral("/"));
  to.replace(QStringLiteral("//"), QStringLiteral("/"));
  try {
    pManager->AddSourcePath(jobId.toUtf8().constData(), from.toUtf8().constData(), to.toUtf8().constData(), 0, 0, 0,
                            0);
  } catch (...) {
  }
}

// Pause and cancel do the same to the job; they differ in the mark that BeginStop sets beforehand.
void RuxoAsperaJobPool::stopJob(const QString& jobId)
{
  if (!bAscpFound)
    return;
  try {
    const QByteArray id = jobId.toUtf8();
    pManager->CancelJob(id.constData());
    pManager->StopJob(id.constData());
  } catch (...) {
  }
}

void RuxoAsperaJobPool::PauseAsperaJob(const QString& jobId)
{
  stopJob(jobId);
}

void RuxoAsperaJobPool::CancelAsperaJob(const QString& jobId)
{
  stopJob(jobId);
}

void RuxoAsperaJobPool::SetJobRate(RuxoAsperaJob& job, const RuxoAsperaConfig& config)
{
  if (!bAscpFound)
    return;
  try {
    RateControl record;
    if (job.eType == RUXOCMD_DOWNLOAD) {
      record.targetRate = static_cast<int64_t>(config.nDownloadRate) * 8;
      record.policy = config.nDownloadPolicy;
    } else if (job.eType == RUXOCMD_UPLOAD) {
      record.targetRate = static_cast<int64_t>(config.nUploadRate) * 8;
      record.policy = config.nUploadPolicy;
    } else {
      return;
    }
    record.minRate = 1;
    if (job.pXfer && job.pXfer->params) {
      job.pXfer->params->targetRate = record.targetRate;
      job.pXfer->params->policy = record.policy;
    }
    pManager->ControlJob(Manager::ControlChangeRate, &record, job.strJobId.toUtf8().constData());
  } catch (...) {
  }
}

void RuxoAsperaJobPool::_checkJobNolongerNeed()
{
  if (!bAscpFound)
    return;
  QVector<RuxoAsperaJob> expired;
  {
    QMutexLocker locker(&lock);
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < jobs.size();) {
      // The timer's interval is also idleMs, so a job may stay for nearly twice that. With 30000,
      // a job freed 1000 ms after a tick is 29000 ms old at the next and is kept, then goes at
      // 59000.
      if (jobs.at(i).lastUsed.msecsTo(now) > idleMs)
        expired.append(jobs.takeAt(i));
      else
        ++i;
    }
  }
  for (RuxoAsperaJob& job : expired) {
    try {
      root().debug(
        jobLine(QStringLiteral("_checkJobNolongerNeed"), job.strJobId, QStringLiteral("timeout.")).toStdString());
      DestroyJob(job);
    } catch (...) {
    }
  }
}

// ---------------------------------------------------------------------------

RuxoAsperaRequest::RuxoAsperaRequest(const RuxoTransTask& t, RuxoPoolBase* pool, RuxoClientPrivate* o)
  : RuxoRequestBase(t, pool, o)
  , pPool(static_cast<RuxoAsperaJobPool*>(pool))
{
  nMethod = 1;
}

RuxoAsperaRequest::~RuxoAsperaRequest()
{
  bAlive = false;
  if (pPool)
    disconnect(pPool, &RuxoPoolBase::RuxoConnectionChanged, this, &RuxoRequestBase::OnRuxoConnectionChanged);
  _freeConnector();
}

void RuxoAsperaRequest::log(const char* level, const QString& text)
{
  RuxoLogLine(level, QStringLiteral("aspera request:%1 %2").arg(reinterpret_cast<qintptr>(this)).arg(text));
}

void RuxoAsperaRequest::Startup()
{
  log("info", QStringLiteral("Type=%1 startup...").arg(RuxoOperatorName(eType)));
}

// An exception counts as failure. failurePath stops and deletes the job, so Cleanup then finds
// none to free; after a success Cleanup returns the live job to the pool.
void RuxoAsperaRequest::run()
{
  Startup();
  bool ok = false;
  try {
    ok = carryTasks();
  } catch (...) {
    ok = false;
  }
  if (!ok)
    failurePath();
  Cleanup();
}

// Returns true when the queue is empty, the method is switched or the request is no longer alive.
// Stop marks are read again after the long steps, since a stop can come while the run is waiting.
bool RuxoAsperaRequest::carryTasks()
{
  if (!pPool) {
    log("debug", QStringLiteral("job pool exception..."));
    return false;
  }
  bool held = false;
  {
    QMutexLocker locker(&requestLock);
    held = pJob && pJob->IsValid();
  }
  if (!held && !_applyConnector()) {
    log("debug", QStringLiteral("applyJob failed..."));
    if (!pPool->AscpFound())
      setLastError(QStringLiteral("AscpMissing"));
    return false;
  }
  if (interrupted())
    return false;
  // The shared copy keeps the callback alive during the waits, which run without requestLock so
  // that BeginStop can take it.
  std::shared_ptr<AsperaJobCallBack> callback;
  {
    QMutexLocker locker(&requestLock);
    if (pJob)
      callback = pJob->pCallback;
  }
  if (!callback)
    return false;
  callback->SetProgressTargets(&progress.dRate, &progress.nTransferred, &progress.nTotal, &progress.nState);
  if (!callback->WaitSessionReady()) {
    log("debug", QStringLiteral("job ready exception..."));
    return false;
  }
  if (interrupted())
    return false;
  owner->NotifyConnectionChanged(GetTask().transConfig.strSubCenterId);
  if (interrupted())
    return false;
  while (bAlive) {
    const RuxoTransTask current = GetTask();
    QString jobId;
    {
      QMutexLocker locker(&requestLock);
      if (pJob)
        jobId = pJob->strJobId;
    }
    log("debug", QStringLiteral("running by Type=%1 JobId=%2").arg(RuxoOperatorName(eType), jobId));
    const QString slash = QStringLiteral("/");
    if (eType == RUXOCMD_DOWNLOAD) {
      // The root path belongs to the server's side, so it leads a download's source and an
      // upload's destination. With root "/r", path "a" and name "f", a download reads "/r/a/f".
      pPool->AddFile(jobId,
                     current.transConfig.strRootPath + slash + current.strSrcPath + slash + current.strFileName,
                     current.strDestPath + slash + current.strFileName);
    } else if (eType == RUXOCMD_UPLOAD) {
      pPool->AddFile(jobId, current.strSrcPath + slash + current.strFileName,
                     current.transConfig.strRootPath + slash + current.strDestPath + slash + current.strFileName);
    }
    if (interrupted())
      return false;
    if (!callback->WaitFileDone()) {
      log("debug", QStringLiteral("job continue exception..."));
      QMutexLocker locker(&taskLock);
      task.transConfig.bRetry = true;
      return false;
    }
    RuxoTransTask finished;
    {
      QMutexLocker locker(&taskLock);
      task.nTotalSize = progress.nTotal;
      task.transConfig.bRetry = false;
      lastError.clear();
      finished = task;
    }
    addStatus(RUXO_STATE_ENDED);
    reportFinished(finished);
    if (bSwitchMethod) {
      log("debug", QStringLiteral("switch transfer method to RUXO."));
      break;
    }
    if (interrupted())
      return false;
    RuxoTransTask next;
    if (!owner->TakeNextTask(eType, nMethod, next)) {
      log("debug", QStringLiteral("no more task Type=%1.").arg(static_cast<int>(eType)));
      break;
    }
    takeNext(next);
  }
  return true;
}

void RuxoAsperaRequest::failurePath()
{
  if (pPool)
    disconnect(pPool, &RuxoPoolBase::RuxoConnectionChanged, this, &RuxoRequestBase::OnRuxoConnectionChanged);
  {
    QMutexLocker locker(&requestLock);
    if (pPool && pJob) {
      // Late events of the stopped job must not write into this request.
      if (pJob->pCallback)
        pJob->pCallback->SetProgressTargets(nullptr, nullptr, nullptr, nullptr);
      RuxoAsperaJob copy = *pJob;
      pPool->DestroyJob(copy);
    }
  }
  {
    QMutexLocker locker(&requestLock);
    delete pJob;
    pJob = nullptr;
  }
  if (interrupted()) {
    QMutexLocker locker(&taskLock);
    task.transConfig.bRetry = false;
  }
}

void RuxoAsperaRequest::Cleanup()
{
  log("info", QStringLiteral("cleanup..."));
  _freeConnector();
  endRun();
}

// requestLock is held through the launch, its pauses included, so a BeginStop that comes meanwhile
// waits and then finds the job id. A failed launch leaves pJob set but invalid, for failurePath to
// delete.
bool RuxoAsperaRequest::_applyConnector()
{
  log("debug", QStringLiteral("_applyConnector"));
  _freeConnector();
  const RuxoTransTask current = GetTask();
  // Counted before the request lock is taken: the owner holds its queue
  // lock while it pauses requests, and a pause takes the request lock.
  const int n = owner->CountRunningRequests(current.transConfig.strSubCenterId, eType);
  QMutexLocker locker(&requestLock);
  if (interrupted())
    return false;
  pJob = new RuxoAsperaJob;
  pJob->eType = eType;
  pJob->transConfig = current.transConfig;
  // The launch uses this adjusted copy, while pJob keeps the task's own settings, by which the
  // pool searches. Without qMax a count of -1 would turn into 4294967295.
  RuxoTransConfig shared = current.transConfig;
  RuxoRequestBase::ApplyRuxoParams(shared, static_cast<unsigned>(qMax(0, n)));
  return pPool->ApplyJob(*pJob, shared);
}

// The progress pointers are cleared first, because another request may take the job as soon as
// FreeJob has it. The pool gets a copy, so deleting pJob does not end the session.
bool RuxoAsperaRequest::_freeConnector()
{
  QMutexLocker locker(&requestLock);
  if (!pJob)
    return false;
  log("debug", QStringLiteral("_freeConnector %1").arg(pJob->strJobId));
  if (pJob->pCallback)
    pJob->pCallback->SetProgressTargets(nullptr, nullptr, nullptr, nullptr);
  if (pPool)
    pPool->FreeJob(*pJob);
  delete pJob;
  pJob = nullptr;
  return true;
}

// Ignores a change for another sub-center or one that finds no valid job. taskLock is released
// before requestLock is taken, and later taken inside it; the reverse nesting could make two
// threads block each other.
void RuxoAsperaRequest::ApplyRuxoParams(RuxoTransConfig& config, unsigned n)
{
  {
    QMutexLocker locker(&taskLock);
    if (config.strSubCenterId != task.transConfig.strSubCenterId)
      return;
  }
  QMutexLocker locker(&requestLock);
  if (!pJob || !pJob->IsValid())
    return;
  pJob->transConfig = config;
  {
    QMutexLocker taskLocker(&taskLock);
    adoptConfig(config);
  }
  RuxoRequestBase::ApplyRuxoParams(config, n);
  qDebug() << "RuxoAsperaRequest::ApplyRuxoParams nCount:" << n;
  pPool->SetJobRate(*pJob, config.asperaConfig);
}

// A direct connection runs the slot in the emitting thread, so new settings reach the session
// without waiting for an event loop.
void RuxoAsperaRequest::AttachPool()
{
  if ((eType == RUXOCMD_DOWNLOAD || eType == RUXOCMD_UPLOAD) && pPool)
    connect(pPool, &RuxoPoolBase::RuxoConnectionChanged, this, &RuxoRequestBase::OnRuxoConnectionChanged,
            Qt::DirectConnection);
}

// Marks first, then stops the job; the event of the session's end wakes a run asleep in
// WaitFileDone. The id must match the current task, so a late stop for a finished file does not
// hit its successor.
int RuxoAsperaRequest::BeginStop(qint64 nId, bool cancel)
{
  const QString what = cancel ? QStringLiteral("cancel") : QStringLiteral("pause");
  log("debug", QStringLiteral("begin %1 ...").arg(what));
  if (nId != GetTask().nId) {
    log("warn", QStringLiteral("begin %1 end because:task unexpected...").arg(what));
    return -1;
  }
  int bits = 0;
  switch (markStop(cancel, bits)) {
  case StopMark::Refused:
    log("warn", cancel ? QStringLiteral("begin cancel end because:canceling...")
                       : QStringLiteral("begin pause end because:pausing..."));
    return -1;
  case StopMark::AfterRun:
    log("debug", QStringLiteral("begin %1 end because:run over...").arg(what));
    return -1;
  case StopMark::Marked:
    break;
  }
  // After the mark: a job that the run makes from now on is not made
  // (_applyConnector reads the mark under the request lock), and one made
  // before is found here.
  QString jobId;
  {
    QMutexLocker locker(&requestLock);
    if (pJob)
      jobId = pJob->strJobId;
  }
  if (!jobId.isEmpty()) {
    if (cancel)
      pPool->CancelAsperaJob(jobId);
    else
      pPool->PauseAsperaJob(jobId);
  }
  log("debug", cancel ? QStringLiteral("begin cancel end ...") : QStringLiteral("begin pause end..."));
  return -1;
}

} // namespace RUXO
