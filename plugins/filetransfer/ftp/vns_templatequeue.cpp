#include "vns_templatequeue.h"

#include "vns_transferworker.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

namespace
{
const int kQueueError = 1234;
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
{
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

    connect(this, &VNTemplateQueue::work, pWorker, &VNTransferWorker::work);
    connect(pWorker, &VNTransferWorker::finished, this, &VNTemplateQueue::Finished);
    connect(pWorker, &VNTransferWorker::UploadProgress, this, &VNTemplateQueue::UploadProgress);
    connect(pWorker, &VNTransferWorker::DownloadProgress, this, &VNTemplateQueue::DownloadProgress);
    connect(this, &VNTemplateQueue::abort, pWorker, &VNTransferWorker::Abort);
    connect(this, &VNTemplateQueue::setHost, pWorker, &VNTransferWorker::SetHost);
    connect(pWorker, &VNTransferWorker::Ready, this, &VNTemplateQueue::WorkerReady);
    connect(pThread, &QThread::finished, pWorker, &QObject::deleteLater);

    m_workers.insert(pWorker, pThread);
    pWorker->moveToThread(pThread);
    pThread->start(QThread::InheritPriority);
    // Not free yet: a worker reports Ready once it has logged in.
  }
}

void VNTemplateQueue::Add(QVariantMap mapData)
{
  QMutexLocker lock(&m_mutex);
  m_pending.append(mapData);
}

void VNTemplateQueue::AllocWork()
{
  m_pTimer->stop();
  QList<QVariantMap> taken;
  Failures failures;
  {
    QMutexLocker lock(&m_mutex);
    while (!m_free.isEmpty() && !m_pending.isEmpty()) {
      QVariantMap item = m_pending.first();
      const QString strId = item.value(kIdentifier).toString();
      if (item.value(kDelete).toBool()) {
        m_pending.removeFirst();
        failures.append(qMakePair(strId, QStringLiteral("deleted")));
      } else if (m_inProgress.contains(strId)) {
        m_pending.removeFirst();
        failures.append(qMakePair(strId, QStringLiteral("ISUPLOADING")));
      } else {
        const int nWorker = m_free.takeFirst();
        m_pending.removeFirst();
        item.insert(QStringLiteral("id"), nWorker);
        m_inProgress.insert(strId);
        taken.append(item);
      }
    }
  }
  Fail(failures);
  for (const QVariantMap& item : qAsConst(taken))
    emit work(item);
  m_pTimer->start();
}

void VNTemplateQueue::Fail(const Failures& failures)
{
  for (const auto& failure : failures) {
    QVariantMap mapResult;
    mapResult.insert(QStringLiteral("errorCode"), kQueueError);
    mapResult.insert(QStringLiteral("errorMessage"), failure.second);
    emit finished(failure.first, mapResult);
  }
}

int VNTemplateQueue::Stop(QString strJobId)
{
  int nMarked = 0;
  {
    QMutexLocker lock(&m_mutex);
    for (QVariantMap& item : m_pending) {
      if (item.value(QStringLiteral("jobId")).toString() == strJobId) {
        item.insert(kDelete, true);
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
  emit setHost(strServer, strUsername, strPassword);
}

void VNTemplateQueue::StartTimer()
{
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
    for (const QVariantMap& item : qAsConst(m_pending)) {
      failures.append(qMakePair(item.value(kIdentifier).toString(),
                                item.value(kDelete).toBool() ? QStringLiteral("deleted")
                                                             : QStringLiteral("TRANSFERMODECHANGED")));
    }
    m_pending.clear();
  }
  Fail(failures);
  if (bRunning)
    m_pTimer->start();
}

void VNTemplateQueue::Finished(QString strId, QVariantMap mapData)
{
  {
    QMutexLocker lock(&m_mutex);
    m_inProgress.remove(strId);
  }
  emit finished(strId, mapData);
}

void VNTemplateQueue::WorkerReady(int nId, bool bReady)
{
  QMutexLocker lock(&m_mutex);
  if (bReady) {
    if (!m_free.contains(nId))
      m_free.append(nId);
  } else {
    m_free.removeAll(nId);
  }
}
