#include "vns_templatequeue.h"

#include "vns_transferworker.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

namespace
{
const int kQueueError = 1234;
const int kErrNotReady = 100002;
const QString kIdentifier = QStringLiteral("identifier");
const QString kDelete = QStringLiteral("delete");
} // namespace

VNTemplateQueue::VNTemplateQueue(int nWorkers, int nInterval, QString strServer, QString strType,
                                 const VNFtpOptions& options, QObject* parent)
    : QObject(parent)
    , m_nWorkers(nWorkers)
    , m_options(options)
    , m_pTimer(new QTimer(this))
    , m_strServer(strServer)
    , m_strType(strType)
    , m_pJobStops(std::make_shared<VNFtpJobStops>())
    , m_pUploadNotes(std::make_shared<VNFtpUploadNotes>())
{
  m_clock.start();
  m_pTimer->setInterval(nInterval);
  connect(m_pTimer, &QTimer::timeout, this, &VNTemplateQueue::AllocWork);
  CreateWorker();
}

VNTemplateQueue::~VNTemplateQueue()
{
  for (QThread* pThread : qAsConst(m_workers))
    pThread->quit();
  for (auto it = m_workers.cbegin(); it != m_workers.cend(); ++it) {
    // The worker goes with its thread's last events (finished -> deleteLater).
    if (it.value()->wait(30000))
      delete it.value();
    else
      qWarning() << "FTP worker thread did not stop:" << m_strType;
  }
  m_pTimer->disconnect();
  m_pTimer->stop();
}

void VNTemplateQueue::CreateWorker()
{
  for (int i = 1; i <= m_nWorkers; ++i) {
    QThread* pThread = new QThread;
    VNTransferWorker* pWorker = new VNTransferWorker(i, m_strServer, m_options);
    pWorker->setObjectName(m_strType);
    pWorker->SetJobStops(m_pJobStops);
    pWorker->SetUploadNotes(m_pUploadNotes);

    connect(this, &VNTemplateQueue::work, pWorker, &VNTransferWorker::work);
    connect(pWorker, &VNTransferWorker::finished, this, &VNTemplateQueue::Finished);
    connect(pWorker, &VNTransferWorker::UploadProgress, this, &VNTemplateQueue::UploadProgress);
    connect(pWorker, &VNTransferWorker::DownloadProgress, this, &VNTemplateQueue::DownloadProgress);
    connect(this, &VNTemplateQueue::abort, pWorker, &VNTransferWorker::Abort);
    connect(this, &VNTemplateQueue::setHost, pWorker, &VNTransferWorker::SetHost);
    connect(pWorker, &VNTransferWorker::Ready, this, &VNTemplateQueue::WorkerReady);
    connect(pWorker, &VNTransferWorker::LoginState, this, &VNTemplateQueue::WorkerLoginState);
    connect(pWorker, &VNTransferWorker::LoginRefused, this, &VNTemplateQueue::WorkerLoginRefused);
    connect(pThread, &QThread::finished, pWorker, &QObject::deleteLater);

    m_workers.insert(pWorker, pThread);
    pWorker->moveToThread(pThread);
    pThread->start(QThread::InheritPriority);
    // Not free yet: a worker reports Ready once it has logged in.
  }
}

void VNTemplateQueue::Add(QVariantMap mapData)
{
  {
    QMutexLocker lock(&m_mutex);
    m_pending.append(Waiting{mapData, m_clock.elapsed()});
  }
  // Callers add from other threads and from inside our own signals'
  // receivers: the pass runs later on the queue's thread.
  PostPass();
}

void VNTemplateQueue::PostPass()
{
  {
    QMutexLocker lock(&m_mutex);
    if (!m_bStarted || m_bPassPosted)
      return;
    m_bPassPosted = true;
  }
  QMetaObject::invokeMethod(
      this,
      [this] {
        {
          QMutexLocker lock(&m_mutex);
          m_bPassPosted = false;
        }
        AllocWork();
      },
      Qt::QueuedConnection);
}

void VNTemplateQueue::AllocWork()
{
  m_pTimer->stop();
  QList<QVariantMap> taken;
  Failures failures;
  {
    QMutexLocker lock(&m_mutex);
    const qint64 nNow = m_clock.elapsed();
    for (auto it = m_pending.begin(); !m_free.isEmpty() && it != m_pending.end();) {
      QVariantMap item = it->item;
      const QString strId = item.value(kIdentifier).toString();
      if (item.value(kDelete).toBool()) {
        failures.append(Failure{strId, kQueueError, QStringLiteral("deleted")});
      } else if (it->nAddedMs > nNow) {
        // Its back-off after a lost connection is not over.
        ++it;
        continue;
      } else if (m_inProgress.contains(strId)) {
        failures.append(Failure{strId, kQueueError, QStringLiteral("ISUPLOADING")});
      } else {
        const int nWorker = m_free.takeFirst();
        item.insert(QStringLiteral("id"), nWorker);
        item.insert(VNTransferWorker::HANDOUT_KEY, m_pJobStops->Stamp());
        m_inProgress.insert(strId, Waiting{item, it->nAddedMs, it->nTries});
        taken.append(item);
      }
      it = m_pending.erase(it);
    }
    // Without any session no worker will come free: an item that has waited
    // the whole limit since it came or since the last session ended fails,
    // unless it may wait again.
    if (m_loggedIn.isEmpty() && m_nNoSessionSinceMs >= 0) {
      const QString strMessage = QStringLiteral("%1---->ftp not ready: no login for %2 ms")
                                     .arg(m_strType)
                                     .arg(m_options.nLoginWaitMs);
      QList<Waiting> expired;
      for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (nNow - qMax(it->nAddedMs, m_nNoSessionSinceMs) >= m_options.nLoginWaitMs) {
          expired.append(*it);
          it = m_pending.erase(it);
        } else {
          ++it;
        }
      }
      for (const Waiting& waiting : qAsConst(expired)) {
        if (waiting.item.value(kDelete).toBool() || !Requeue(waiting, strMessage))
          failures.append(FailureFor(waiting.item, kErrNotReady, strMessage));
      }
    }
  }
  Fail(failures);
  for (const QVariantMap& item : qAsConst(taken))
    emit work(item);
  m_pTimer->start();
}

VNTemplateQueue::Failure VNTemplateQueue::FailureFor(const QVariantMap& item, int nCode, const QString& strMessage)
{
  const QString strId = item.value(kIdentifier).toString();
  if (item.value(kDelete).toBool())
    return Failure{strId, kQueueError, QStringLiteral("deleted")};
  return Failure{strId, nCode, strMessage};
}

void VNTemplateQueue::Fail(const Failures& failures)
{
  for (const Failure& failure : failures) {
    QVariantMap mapResult;
    mapResult.insert(QStringLiteral("errorCode"), failure.nCode);
    mapResult.insert(QStringLiteral("errorMessage"), failure.strMessage);
    emit finished(failure.strId, mapResult);
  }
}

int VNTemplateQueue::Stop(QString strJobId)
{
  int nMarked = 0;
  {
    QMutexLocker lock(&m_mutex);
    // An item already handed out but not yet taken by its worker is past
    // the marking below and before the abort's reach: its worker finds the
    // stop here.
    m_pJobStops->Stop(strJobId);
    for (Waiting& waiting : m_pending) {
      if (waiting.item.value(QStringLiteral("jobId")).toString() == strJobId) {
        waiting.item.insert(kDelete, true);
        ++nMarked;
      }
    }
  }
  emit abort(strJobId);
  return nMarked;
}

void VNTemplateQueue::AbortAll()
{
  emit abort(QString());
}

void VNTemplateQueue::SetHost(const QString& strServer, QString strUsername, QString strPassword)
{
  m_strServer = strServer;
  {
    QMutexLocker lock(&m_mutex);
    // The workers start connecting now: the wait for a session starts too.
    if (m_loggedIn.isEmpty() && m_nNoSessionSinceMs < 0)
      m_nNoSessionSinceMs = m_clock.elapsed();
  }
  emit setHost(strServer, strUsername, strPassword);
}

void VNTemplateQueue::StartTimer()
{
  {
    QMutexLocker lock(&m_mutex);
    m_bStarted = true;
  }
  m_pTimer->start();
}

void VNTemplateQueue::TransferModeChanged()
{
  const bool bRunning = m_pTimer->isActive();
  m_pTimer->stop();
  Failures failures;
  {
    QMutexLocker lock(&m_mutex);
    // Every item gets its one result, the cancelled ones included.
    for (const Waiting& waiting : qAsConst(m_pending))
      failures.append(FailureFor(waiting.item, kQueueError, QStringLiteral("TRANSFERMODECHANGED")));
    m_pending.clear();
  }
  Fail(failures);
  if (bRunning)
    m_pTimer->start();
}

bool VNTemplateQueue::Requeue(Waiting waiting, const QString& strReason)
{
  // Uploads have their own retries in the submission, which count every failure.
  if (waiting.item.value(QStringLiteral("transferType")).toInt() != 1 ||
      waiting.nTries >= m_options.nConnectionRetries)
    return false;
  ++waiting.nTries;
  const qint64 nBackoff =
      qMin<qint64>(qint64(m_options.nRetryBackoffMs) << qMin(waiting.nTries - 1, 20), 60000);
  waiting.nAddedMs = m_clock.elapsed() + nBackoff;
  m_pending.prepend(waiting);
  if (m_options.fnLog)
    m_options.fnLog(QStringLiteral("%1---->%2 waits again in %3 ms (try %4 of %5): %6")
                        .arg(m_strType, waiting.item.value(kIdentifier).toString())
                        .arg(nBackoff)
                        .arg(waiting.nTries)
                        .arg(m_options.nConnectionRetries)
                        .arg(strReason));
  return true;
}

void VNTemplateQueue::Finished(QString strId, QVariantMap mapData)
{
  const int nRequeue = mapData.take(VNTransferWorker::REQUEUE_KEY).toInt();
  bool bRequeued = false;
  {
    QMutexLocker lock(&m_mutex);
    const auto it = m_inProgress.find(strId);
    if (it != m_inProgress.end()) {
      const Waiting waiting = it.value();
      m_inProgress.erase(it);
      // A stop since the hand-out ends the item with its result as it is.
      const QString strJobId = waiting.item.value(QStringLiteral("jobId")).toString();
      const bool bStopped = m_pJobStops->StoppedSince(
          strJobId, waiting.item.value(VNTransferWorker::HANDOUT_KEY).toULongLong());
      if (nRequeue == VNTransferWorker::HandedBack && !bStopped) {
        // Not taken at all: first in line again, nothing counted.
        m_pending.prepend(Waiting{waiting.item, m_clock.elapsed(), waiting.nTries});
        bRequeued = true;
      } else if (nRequeue == VNTransferWorker::ConnectionLost && !bStopped) {
        bRequeued = Requeue(waiting, mapData.value(QStringLiteral("errorMessage")).toString());
      }
    }
  }
  if (bRequeued) {
    PostPass();
    return;
  }
  emit finished(strId, mapData);
}

void VNTemplateQueue::WorkerReady(int nId, bool bReady)
{
  {
    QMutexLocker lock(&m_mutex);
    if (!bReady) {
      m_free.removeAll(nId);
      return;
    }
    if (!m_free.contains(nId))
      m_free.append(nId);
    if (!m_bStarted)
      return;
  }
  // A free worker takes the next item now rather than at the next tick; the
  // timer stays as the fall-back and for the login wait.
  AllocWork();
}

void VNTemplateQueue::WorkerLoginState(int nId, bool bLoggedIn)
{
  QMutexLocker lock(&m_mutex);
  if (bLoggedIn) {
    m_loggedIn.insert(nId);
    m_nNoSessionSinceMs = -1;
  } else if (m_loggedIn.remove(nId) && m_loggedIn.isEmpty()) {
    m_nNoSessionSinceMs = m_clock.elapsed();
  }
}

void VNTemplateQueue::WorkerLoginRefused(int nId, int nErrorCode, const QString& strMessage)
{
  Q_UNUSED(nId);
  Failures failures;
  {
    QMutexLocker lock(&m_mutex);
    // Another worker's session can still take the items.
    if (!m_loggedIn.isEmpty())
      return;
    // Only what waits now: later items wait for the next attempt.
    for (const Waiting& waiting : qAsConst(m_pending))
      failures.append(FailureFor(waiting.item, nErrorCode, strMessage));
    m_pending.clear();
  }
  Fail(failures);
}
