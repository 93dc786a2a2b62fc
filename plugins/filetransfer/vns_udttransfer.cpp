/*
 * Runs uploads and downloads through a RuxoClient and reports their outcome through finish
 * signals. A request waits in m_pending under its paths until the client names an id; StartTasks
 * then moves it to m_running, where progress, retry, pause and end events find it by that id.
 * InitialUdt has to come before UpdateConfig, whose packet interval uses the Mss, and before any
 * request, which fails until the path is ready. m_pendingLock guards m_pending alone; m_running
 * has no lock, so the methods that touch it belong on one thread.
 */
#include "vns_udttransfer.h"

#include "vns_filetransferinterface.h"
#include "vns_transferlog.h"

#include <ruxo_base.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

const QString kCategory = QStringLiteral("udt");

QVariantMap ResultMap(int nErrorCode, const QString& strMessage)
{
  return {{QStringLiteral("errorCode"), nErrorCode}, {QStringLiteral("errorMessage"), strMessage}};
}

// Logged as Qt debug output and to the service's logger.
void Trace(const QString& strText)
{
  qDebug().noquote() << strText;
  VNTransferLog(strText, kCategory);
}

// /root//x/a.txt gives /root/x. A path without a slash comes back whole, and one with its only
// slash in front, as /a.txt, gives an empty folder.
QString RemoteFolder(const QString& strRemoteFile)
{
  const int nSlash = strRemoteFile.lastIndexOf(QLatin1Char('/'));
  QString strFolder = nSlash < 0 ? strRemoteFile : strRemoteFile.left(nSlash);
  return strFolder.replace(QStringLiteral("//"), QStringLiteral("/"));
}

QString FailedText(RUXOCMDTYPE eType)
{
  return eType == RUXOCMD_DOWNLOAD ? QStringLiteral("download failed") : QStringLiteral("upload failed");
}

// What the task's last attempt failed of, in words for the row and the log.
QString FailedText(const RuxoTransTask& task)
{
  if (task.strError == QLatin1String(RUXO::RuxoBase::ReplyTimeoutError))
    return VNNoAnswerText(RUXO::RuxoBase::replyTimeoutMs(task.transConfig.ruxoConfig.nReplyTimeoutMs));
  if (task.strError.isEmpty())
    return FailedText(task.eType);
  return QStringLiteral("%1: %2").arg(FailedText(task.eType), task.strError);
}

} // namespace

VNUdtTransfer::VNUdtTransfer(QObject* parent)
  : QObject(parent)
{
  qRegisterMetaType<TRANS_SETTINGS>("TRANS_SETTINGS");
  m_pClient = new RuxoClient(QString());
  // Queued, so ids are handled from the event loop after the current call has returned, even when
  // the client signals from within it.
  connect(m_pClient, &RuxoClient::SigCreate, this, &VNUdtTransfer::StartTasks, Qt::QueuedConnection);
  connect(m_pClient, &RuxoClient::SigTaskProgress, this, &VNUdtTransfer::TaskProgress);
  connect(m_pClient, &RuxoClient::SigFinish, this, &VNUdtTransfer::TaskFinish);
  connect(m_pClient, &RuxoClient::SigRetrans, this, &VNUdtTransfer::TaskRetrans);
  connect(m_pClient, &RuxoClient::SigPauseEnd, this, &VNUdtTransfer::TaskPauseEnd);
  connect(m_pClient, &RuxoClient::SigFailure, this, &VNUdtTransfer::TaskFailed);
  connect(m_pClient, &RuxoClient::SigTotalRate, this, &VNUdtTransfer::TotalTransferSpeed);
  connect(m_pClient, &RuxoClient::SigExistTasks, this, &VNUdtTransfer::TaskExists);
}

VNUdtTransfer::~VNUdtTransfer()
{
  // The client goes first so that it cannot signal into the maps being freed. An entry is in one
  // map at a time, which keeps the two deletions apart. Nothing is reported here; Quit does that
  // and leaves the maps empty.
  delete m_pClient;
  m_pClient = nullptr;
  qDeleteAll(m_pending);
  qDeleteAll(m_running);
}

bool VNUdtTransfer::IsReady() const
{
  return m_bReady;
}

// Stores the settings for later tasks; the client itself gets them from UpdateConfig or with a
// task. The return value is 0 even when a needed value is missing, so ask IsReady for the outcome.
int VNUdtTransfer::InitialUdt(QString strServer, QString strPort, QString strMss, QString strRootPath,
                              QString strUserName, QString strSubCenterId, QString strVersion, QString strApp)
{
  m_strRootPath = strRootPath;
  m_config.strServer = strServer;
  m_config.strUserName = strUserName;
  m_config.strPort = strPort;
  m_config.nMss = strMss.toInt();
  m_strVersion = strVersion;
  m_strApp = strApp;
  m_strSubCenterId = strSubCenterId;
  m_bReady = !strPort.isEmpty() && !strServer.isEmpty() && !m_strRootPath.isEmpty() && !strUserName.isEmpty() &&
             !m_strSubCenterId.isEmpty() && !strApp.isEmpty();
  VNTransferLog(QStringLiteral("Mss=%1").arg(strMss), kCategory);
  // The limit as the protocol library applies it, so that a log shows what a
  // hung upload waited for, also when the setting fell back to the default.
  VNTransferLog(QStringLiteral("ReplyTimeoutMs=%1").arg(RUXO::RuxoBase::replyTimeoutMs(m_config.nReplyTimeoutMs)),
                kCategory);
  return 0;
}

void VNUdtTransfer::UpdateConfig(TRANS_SETTINGS transSettings)
{
  // One rule for both directions. At nMss 1500 and a rate of 1000 KB/s, fixed mode gives 1500 *
  // 1080000 / 1024000, about 1582 microseconds between packets; fair mode caps the rate at 1000 *
  // 0.92 * 1024 = 942080 bytes per second.
  const auto apply = [this](int nMode, qint64 nTargetRate, QString& strMode, double& dPeriod, double& dWindow,
                            double& dMaxRate) {
    strMode = nMode != 0 ? QStringLiteral("fixed") : QStringLiteral("fair");
    if (strMode.compare(QLatin1String("fixed"), Qt::CaseInsensitive) == 0 && nTargetRate >= 1) {
      // 1.08 times the packet interval of the target rate (KB/s).
      dPeriod = m_config.nMss * 1080000.0 / (static_cast<double>(nTargetRate) * 1024);
      dWindow = 30000.0;
    } else if (strMode.compare(QLatin1String("fair"), Qt::CaseInsensitive) == 0) {
      // 92 percent of the target rate; an absent or zero rate means no
      // limit rather than a rate of nothing.
      dMaxRate = nTargetRate >= 1 ? nTargetRate * 0.92 * 1024.0 : -1.0;
    }
  };
  apply(transSettings.nUploadMode, transSettings.nUploadTargetRate, m_config.strMode, m_config.dPktSendPeriod,
        m_config.dCWndSize, m_config.dMaxSendRate);
  apply(transSettings.nDownloadMode, transSettings.nDownloadTargetRate, m_config.strRemoteMode,
        m_config.dRemotePktSendPeriod, m_config.dRemoteCWndSize, m_config.dRemoteMaxSendRate);
  if (m_pClient)
    m_pClient->SetRuxoParams(MakeTransConfig());
}

// Built anew for each task, so a task carries the settings in force when it was requested.
RuxoTransConfig VNUdtTransfer::MakeTransConfig() const
{
  RuxoTransConfig config;
  config.nUploadMethod = 0;
  config.nDownloadMethod = 0;
  config.ruxoConfig = m_config;
  config.bReplace = true;
  config.bRetry = true;
  config.nVerifyMode = 0;
  config.nRetryLeft = 1;
  config.strRootPath = m_strRootPath;
  config.strAppKey = m_strApp;
  config.strAppVersion = m_strVersion;
  config.strSubCenterId = m_strSubCenterId;
  return config;
}

void VNUdtTransfer::Upload(QVariantMap mapUploadInfo)
{
  const QString strIdentifier = mapUploadInfo.value(QStringLiteral("identifier")).toString();
  // Refused at once with a finish signal, since no later event would end the request. The root in
  // the message is empty when that was the missing value.
  if (!m_bReady || !m_pClient) {
    ReportUploadFailed(strIdentifier, QStringLiteral("root: %1").arg(m_strRootPath));
    return;
  }
  const QString strJobId = mapUploadInfo.value(QStringLiteral("jobId")).toString();
  const QString strSrcFile = mapUploadInfo.value(QStringLiteral("srcFile")).toString();
  const QString strDestFile = mapUploadInfo.value(QStringLiteral("destFile")).toString();
  const QFileInfo source(strSrcFile);

  m_pClient->SetMaxConcurrence(RUXOCMD_UPLOAD, 2);
  RuxoTransTask task;
  task.eType = RUXOCMD_UPLOAD;
  // One file name serves both ends and comes from the local file; destFile gives just the folder.
  // C:/data/a.txt to /root/x/a.txt becomes name a.txt, source C:/data and destination /root/x.
  task.strFileName = source.fileName();
  task.strSrcPath = source.absolutePath();
  task.strDestPath = RemoteFolder(strDestFile);
  task.transConfig = MakeTransConfig();
  // Registered before the client hears of the task, so its answer finds the entry. The check
  // covers requests still waiting for an id; for a file already in transfer the client's report
  // ends the new request in TaskExists.
  if (!AddTaskInfo(strIdentifier, strJobId, TaskKey(task), RUXOCMD_UPLOAD)) {
    ReportUploadFailed(strIdentifier, QStringLiteral("ISUPLOADING"));
    return;
  }
  m_pClient->BuildTransferTask(task);
  Trace(QStringLiteral("udt upload-->identifier: %1; local file: %2 remote path: %3")
          .arg(strIdentifier, strSrcFile, strDestFile));
}

void VNUdtTransfer::Download(QVariantMap mapDownloadInfo)
{
  const QString strIdentifier = mapDownloadInfo.value(QStringLiteral("identifier")).toString();
  if (!m_bReady || !m_pClient) {
    ReportDownloadFailed(strIdentifier, QStringLiteral("root: %1").arg(m_strRootPath));
    return;
  }
  const QString strJobId = mapDownloadInfo.value(QStringLiteral("jobId")).toString();
  const QString strDestFile = mapDownloadInfo.value(QStringLiteral("destFile")).toString();
  const QString strSrcFile = mapDownloadInfo.value(QStringLiteral("srcFile")).toString();
  const QFileInfo target(strDestFile);
  const QString strLocalFolder = target.absolutePath();
  if (!QDir().mkpath(strLocalFolder)) {
    ReportDownloadFailed(strIdentifier, QStringLiteral("make path failed: %1").arg(strLocalFolder));
    return;
  }

  m_pClient->SetMaxConcurrence(RUXOCMD_DOWNLOAD, 2);
  RuxoTransTask task;
  task.eType = RUXOCMD_DOWNLOAD;
  task.strFileName = target.fileName();
  task.strSrcPath = RemoteFolder(strSrcFile);
  task.strDestPath = strLocalFolder;
  task.transConfig = MakeTransConfig();
  // A second request for the same file would take the first one's place
  // and leave it without an end.
  if (!AddTaskInfo(strIdentifier, strJobId, TaskKey(task), RUXOCMD_DOWNLOAD)) {
    ReportDownloadFailed(strIdentifier, QStringLiteral("ISDOWNLOADING"));
    return;
  }
  m_pClient->BuildTransferTask(task);
  Trace(QStringLiteral("udt download-->identifier: %1; local file: %2; remote path: %3")
          .arg(strIdentifier, strDestFile, strSrcFile));
}

void VNUdtTransfer::StopUdtTask(QString strId)
{
  // Pausing does not end the request here: the entry stays until TaskPauseEnd reports the failure,
  // and a task that finishes first still counts as a success.
  for (auto it = m_running.cbegin(); it != m_running.cend(); ++it) {
    if (it.value()->strJobId != strId)
      continue;
    if (m_pClient)
      m_pClient->Pause(it.key(), it.value()->eType);
    VNTransferLog(QStringLiteral("stop udt task: %1").arg(it.value()->strIdentifier), kCategory);
  }
  // Requests still waiting for their ids end when the ids come.
  QMutexLocker locker(&m_pendingLock);
  for (UdtTaskInfo* pInfo : qAsConst(m_pending)) {
    // Marked, not removed: the client may still announce the task, and StartTasks needs the mark
    // to hold it back. A second stop changes nothing.
    if (pInfo->strJobId == strId && !pInfo->bStopped) {
      pInfo->bStopped = true;
      VNTransferLog(QStringLiteral("stop udt task: %1").arg(pInfo->strIdentifier), kCategory);
    }
  }
}

void VNUdtTransfer::Quit()
{
  // Deleting the client first ends its signals, so it cannot change the maps while they are
  // emptied. With the pointer null, later requests fail at once.
  delete m_pClient;
  m_pClient = nullptr;
  // The client is gone with whatever it still had: those requests end now.
  QList<UdtTaskInfo*> ended;
  {
    QMutexLocker locker(&m_pendingLock);
    ended = m_pending.values();
    m_pending.clear();
  }
  for (UdtTaskInfo* pInfo : qAsConst(m_running)) {
    if (!ended.contains(pInfo))
      ended.append(pInfo);
  }
  m_running.clear();
  // Reported after both maps are empty and the lock is free, so a receiver that calls back finds
  // no entry about to be deleted.
  for (UdtTaskInfo* pInfo : qAsConst(ended)) {
    ReportFailed(pInfo->strIdentifier, pInfo->eType, FailedText(pInfo->eType));
    delete pInfo;
  }
}

// The client has given the tasks ids. Tasks stopped meanwhile are reported as failed and left out
// of the dispatch; the others move to m_running before they start, so their first event finds
// them. A task without a waiting entry is dispatched too, but ends without a finish signal.
void VNUdtTransfer::StartTasks(QList<RuxoTransTask> tasks, RUXOCMDTYPE eType)
{
  QList<RuxoTransTask> dispatch;
  for (const RuxoTransTask& task : qAsConst(tasks)) {
    VNTransferLog(QStringLiteral("start udt task: %1").arg(task.nId), kCategory);
    UdtTaskInfo* pInfo = TakePending(TaskKey(task));
    if (pInfo && pInfo->bStopped) {
      ReportFailed(pInfo->strIdentifier, pInfo->eType, FailedText(pInfo->eType));
      delete pInfo;
      continue;
    }
    if (pInfo) {
      m_running.insert(task.nId, pInfo);
      VNTransferLog(QStringLiteral("start udt task: %1").arg(pInfo->strIdentifier), kCategory);
    }
    dispatch.append(task);
  }
  if (m_pClient && !dispatch.isEmpty())
    m_pClient->DispatchTransTask(dispatch, eType);
}

// Ends the waiting request for a file the client already has; the entry of the earlier task stays
// as it is. A request stopped meanwhile gets the plain failure text instead of the busy one.
void VNUdtTransfer::TaskExists(QList<RuxoTransTask> tasks)
{
  for (const RuxoTransTask& task : qAsConst(tasks)) {
    UdtTaskInfo* pInfo = TakePending(TaskKey(task));
    if (!pInfo)
      continue;
    const bool bDownload = pInfo->eType == RUXOCMD_DOWNLOAD;
    const QString strMessage = pInfo->bStopped ? FailedText(pInfo->eType)
                               : bDownload     ? QStringLiteral("ISDOWNLOADING")
                                               : QStringLiteral("ISUPLOADING");
    ReportFailed(pInfo->strIdentifier, pInfo->eType, strMessage);
    delete pInfo;
  }
}

void VNUdtTransfer::TaskProgress(RuxoTransTask task, RuxoProgress ruxoProgress)
{
  UdtTaskInfo* pInfo = m_running.value(task.nId);
  if (!pInfo)
    return;
  if (task.eType == RUXOCMD_DOWNLOAD) {
    emit DownloadProgress(pInfo->strIdentifier, ruxoProgress.nTransferred, ruxoProgress.nTotal);
  } else if (task.eType == RUXOCMD_UPLOAD) {
    // The transport's rate counts the protocol's own messages, and the first
    // count of a connection is its send buffer's estimate: a server that
    // never answers shows a rate and bytes for ever. Only bytes that moved
    // between two reports give the task a part in the total that follows.
    if (pInfo->nShown >= 0 && ruxoProgress.nTransferred > pInfo->nShown)
      m_dUploadRate += ruxoProgress.dRate;
    // Kept for the next comparison: after 4000, a report of 4000 adds no rate, one of 9000 adds
    // its own.
    pInfo->nShown = ruxoProgress.nTransferred;
    emit UploadProgress(pInfo->strIdentifier, ruxoProgress.nTransferred, ruxoProgress.nTotal);
  }
}

void VNUdtTransfer::TaskFinish(RuxoTransTask task)
{
  // The first end event of an id is the one that counts; the entry is gone after it, so a later
  // failure or pause finds nothing.
  if (!m_running.contains(task.nId))
    return;
  const QString strIdentifier = RemoveTaskInfo(task.nId);
  if (task.eType == RUXOCMD_DOWNLOAD)
    ReportDownloadSuccess(strIdentifier);
  else
    ReportUploadSuccess(strIdentifier);
  Trace(QStringLiteral("udt transfer finish: %1").arg(strIdentifier));
}

void VNUdtTransfer::TaskRetrans(RuxoTransTask task)
{
  VNTransferLog(QStringLiteral("retry udt task: %1").arg(task.nId), kCategory);
  UdtTaskInfo* pInfo = m_running.value(task.nId);
  if (!pInfo)
    return;
  ++pInfo->nRetryCount;
  Trace(QStringLiteral("retry udt task: %1 %2").arg(pInfo->strIdentifier).arg(pInfo->nRetryCount));
}

void VNUdtTransfer::TaskFailed(RuxoTransTask task)
{
  VNTransferLog(QStringLiteral("udt task failed: %1").arg(task.nId), kCategory);
  EndFailed(task.nId, task.eType, FailedText(task));
}

// A pause is final for the request: it ends as failed with the plain text, whatever error the task
// carries.
void VNUdtTransfer::TaskPauseEnd(QList<RuxoTransTask> tasks, RUXOCMDTYPE type, bool bFound)
{
  Q_UNUSED(type);
  Q_UNUSED(bFound);
  for (const RuxoTransTask& task : qAsConst(tasks)) {
    VNTransferLog(QStringLiteral("udt task paused: %1").arg(task.nId), kCategory);
    EndFailed(task.nId, task.eType, FailedText(task.eType));
  }
}

void VNUdtTransfer::EndFailed(qint64 nId, RUXOCMDTYPE eType, const QString& strMessage)
{
  if (!m_running.contains(nId))
    return;
  const QString strIdentifier = RemoveTaskInfo(nId);
  ReportFailed(strIdentifier, eType, strMessage);
  Trace(QStringLiteral("udt transfer failed: %1").arg(strIdentifier));
}

void VNUdtTransfer::TotalTransferSpeed(double fSpeed, RUXOCMDTYPE type)
{
  if (type != RUXOCMD_UPLOAD)
    return;
  Q_UNUSED(fSpeed);
  // Sum and reset go together, so each total covers the progress since the last one: rates of 300
  // and 200 give 500, and a silent spell gives 0. The client's own figure is left unused for the
  // reason given in TaskProgress.
  const double dRate = m_dUploadRate;
  m_dUploadRate = 0.0;
  if (VNFileTransfer* pService = VNFileTransfer::GetInstance())
    emit pService->TotalUploadSpeed(QString(), dRate);
}

bool VNUdtTransfer::AddTaskInfo(const QString& strIdentifier, const QString& strJobId, const QString& strKey,
                                RUXOCMDTYPE eType)
{
  QMutexLocker locker(&m_pendingLock);
  if (m_pending.contains(strKey))
    return false;
  auto* pInfo = new UdtTaskInfo;
  pInfo->strJobId = strJobId;
  pInfo->strIdentifier = strIdentifier;
  pInfo->eType = eType;
  m_pending.insert(strKey, pInfo);
  return true;
}

UdtTaskInfo* VNUdtTransfer::TakePending(const QString& strKey)
{
  QMutexLocker locker(&m_pendingLock);
  // Hands the entry over for good: the caller moves it to m_running or deletes it; null when the
  // key is unknown.
  return m_pending.take(strKey);
}

QString VNUdtTransfer::RemoveTaskInfo(qint64 nId)
{
  UdtTaskInfo* pInfo = m_running.take(nId);
  if (!pInfo)
    return QString();
  {
    QMutexLocker locker(&m_pendingLock);
    for (auto it = m_pending.begin(); it != m_pending.end();) {
      if (it.value() == pInfo)
        it = m_pending.erase(it);
      else
        ++it;
    }
  }
  // Copied out first, as the caller reports by identifier after the entry is gone.
  const QString strIdentifier = pInfo->strIdentifier;
  VNTransferLog(QStringLiteral("clear udt task: %1").arg(strIdentifier), kCategory);
  delete pInfo;
  return strIdentifier;
}

// Built the same way from the request and from the client's tasks, so the client has to return
// paths and name unchanged. C:/data, /root/x and a.txt give C:/data/root/xa.txt.
QString VNUdtTransfer::TaskKey(const RuxoTransTask& task)
{
  return task.strSrcPath + task.strDestPath + task.strFileName;
}

void VNUdtTransfer::ReportFailed(const QString& strIdentifier, RUXOCMDTYPE eType, const QString& strMessage)
{
  if (eType == RUXOCMD_DOWNLOAD)
    ReportDownloadFailed(strIdentifier, strMessage);
  else
    ReportUploadFailed(strIdentifier, strMessage);
}

void VNUdtTransfer::ReportUploadFailed(const QString& strIdentifier, const QString& strMessage)
{
  emit UploadFinish(strIdentifier, ResultMap(1, strMessage));
  VNTransferLog(QStringLiteral("udt upload failed: %1 %2").arg(strIdentifier, strMessage), kCategory);
}

void VNUdtTransfer::ReportDownloadFailed(const QString& strIdentifier, const QString& strMessage)
{
  emit DownloadFinish(strIdentifier, ResultMap(1, strMessage));
  VNTransferLog(QStringLiteral("udt download failed: %1 %2").arg(strIdentifier, strMessage), kCategory);
}

void VNUdtTransfer::ReportUploadSuccess(const QString& strIdentifier)
{
  // Code 0 is the success mark; the failure reports send 1.
  emit UploadFinish(strIdentifier, ResultMap(0, QStringLiteral("sucess")));
  VNTransferLog(QStringLiteral("udt upload success: %1").arg(strIdentifier), kCategory);
}

void VNUdtTransfer::ReportDownloadSuccess(const QString& strIdentifier)
{
  emit DownloadFinish(strIdentifier, ResultMap(0, QStringLiteral("sucess")));
  VNTransferLog(QStringLiteral("udt download success: %1").arg(strIdentifier), kCategory);
}
