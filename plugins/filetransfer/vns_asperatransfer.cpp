/*
 * Moves files over Aspera by keeping one persistent job per render job and direction, and adding
 * each file to the job that is already open. A request goes through Route, which takes the
 * direction's lock, to Transfer, which launches the job if needed, registers the file with the
 * job's receiver and hands it to the manager. The receiver's signals then report progress and
 * results, and ask for jobs to be stopped or cleared. Each direction has its own job table, id
 * table and lock, and the two locks are taken one after the other, not nested. InitialAspera must
 * have run before a transfer is accepted.
 */
#include "vns_asperatransfer.h"

#include "vns_filenames.h"
#include "vns_mycallbackclass.h"
#include "vns_transferlog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <cstring>

using namespace Aspera::FaspManager;

namespace {

const QString kCategory = QStringLiteral("aspera");
const char* const kUnexpectedException =
  "Exception thrown! - We should never see this, the exception must be thrown incorrectly.";

QMutex& WaitsLock()
{
  static QMutex lock;
  return lock;
}

// Reads three comma-separated times in milliseconds: settle, launch limit, stop limit.
// "500,30000,5000" sets them to 500, 30000 and 5000. A missing variable, another number of values,
// or a negative or unreadable one leaves all three at their defaults, since nothing is stored
// until all are parsed.
VNAsperaWaits WaitsFromEnvironment()
{
  VNAsperaWaits waits;
  const QList<QByteArray> values = qgetenv("VNS_ASPERA_WAITS").split(',');
  if (values.size() != 3)
    return waits;
  int parsed[3];
  for (int i = 0; i < 3; ++i) {
    bool bOk = false;
    parsed[i] = values.at(i).trimmed().toInt(&bOk);
    if (!bOk || parsed[i] < 0)
      return waits;
  }
  waits.nSettleMs = parsed[0];
  waits.nLaunchLimitMs = parsed[1];
  waits.nStopLimitMs = parsed[2];
  return waits;
}

// The environment is read once, on the first call. Callers hold WaitsLock() while they use the
// reference.
VNAsperaWaits& StoredWaits()
{
  static VNAsperaWaits waits = WaitsFromEnvironment();
  return waits;
}

void Report(const QString& strMessage, const QString& strCategory = kCategory)
{
  qDebug().noquote() << strMessage;
  VNTransferLog(strMessage, strCategory);
}

// Frees a receiver on its own thread once neither a job table nor the job
// manager holds it; after the Aspera thread has ended nothing else can be
// using it.
void ReleaseReceiver(MyCallbackClass* pReceiver)
{
  QThread* pThread = pReceiver->thread();
  // A finished thread would never carry out a deferred delete, so the receiver is deleted directly
  // then.
  if (!pThread || pThread == QThread::currentThread() || !pThread->isRunning())
    delete pReceiver;
  else
    pReceiver->deleteLater();
}

} // namespace

// Rates start from the Aspera library's own defaults until settings arrive. The waits are copied
// here, so a later SetWaits() does not reach this object.
VNAsperaTransfer::VNAsperaTransfer(QObject* parent)
  : QObject(parent)
  , m_nMinRate(XferParams().minRate)
  , m_nUploadTargetRate(XferParams().targetRate)
  , m_nDownloadTargetRate(XferParams().targetRate)
  , m_waits(Waits())
{
  // Needed for the settings to be passed through queued signal connections.
  qRegisterMetaType<TRANS_SETTINGS>("TRANS_SETTINGS");
  // The ascp program is expected in the "aspera" folder next to the application.
  const QString strAscp = QDir::toNativeSeparators(
    QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("aspera/") + VNProgramFileName(QStringLiteral("ascp"))));
  Manager::SetAscpPath(strAscp.toUtf8().constData());
}

VNAsperaTransfer::~VNAsperaTransfer()
{
  // The job manager is shared with the RUXO client library, so only this
  // path's own jobs are ended here, not the manager.
  StopAndForgetAll();
  // A receiver the manager still holds is deleted by its job's event thread
  // once the job has ended, perhaps while this object and the service go
  // (after the Aspera thread): its connections to them are cut here, while
  // it is held, so that the deletions share nothing.
  QList<std::weak_ptr<MyCallbackClass>> receivers;
  {
    QMutexLocker locker(&m_receiversLock);
    receivers.swap(m_receivers);
  }
  VNFileTransfer* pService = VNFileTransfer::GetInstance();
  // A receiver that is already gone gives a null pointer and needs no cutting. The others are held
  // for the length of the step, so they cannot be deleted between the two disconnects.
  for (const std::weak_ptr<MyCallbackClass>& receiver : qAsConst(receivers)) {
    if (const std::shared_ptr<MyCallbackClass> held = receiver.lock()) {
      held->disconnect(this);
      if (pService)
        pService->disconnect(held.get());
    }
  }
}

void VNAsperaTransfer::SetWaits(const VNAsperaWaits& waits)
{
  QMutexLocker locker(&WaitsLock());
  StoredWaits() = waits;
}

VNAsperaWaits VNAsperaTransfer::Waits()
{
  QMutexLocker locker(&WaitsLock());
  return StoredWaits();
}

// Calling this again with the same values changes nothing and leaves the open jobs running.
void VNAsperaTransfer::InitialAspera(QString strHost, QString strUserName, QString strPwd, QString strRoot)
{
  // The remote paths of the items are appended to the root as they are, so they bring their own
  // slash: "/data/" becomes "/data", and "/out/a.bin" then gives "/data/out/a.bin". A root of "/"
  // becomes empty, and Route refuses an empty root.
  if (strRoot.endsWith(QLatin1Char('/')))
    strRoot.chop(1);
  if (m_bInitialised) {
    if (strHost == m_strHost && strUserName == m_strUserName && strPwd == m_strPassword && strRoot == m_strRoot)
      return;
    // Another account (or server): the open jobs run with the old one's
    // credentials into its root, so they end here and their files fail.
    Report(QStringLiteral("aspera account changed, stopping the open jobs"));
    // Comes before the new values are stored, so that no open job is left to take files meant for
    // the new root.
    StopAndForgetAll();
  }
  m_strHost = strHost;
  m_strUserName = strUserName;
  m_strPassword = strPwd;
  m_strRoot = strRoot;
  if (!m_pManager)
    m_pManager = Manager::GetInstance(true);
  m_bInitialised = true;
}

void VNAsperaTransfer::AsperaUpload(QVariantMap mapUploadInfo)
{
  Route(mapUploadInfo, TypeUpload);
}

void VNAsperaTransfer::AsperaDownload(QVariantMap mapDownloadInfo)
{
  Route(mapDownloadInfo, TypeDownload);
}

// The direction's lock is held for the whole of Transfer, including the wait for a new session.
// Other requests, stops and clears of the same direction wait meanwhile; the opposite direction
// goes on.
void VNAsperaTransfer::Route(QVariantMap& mapInfo, Type eType)
{
  if (!m_bInitialised || m_strRoot.isEmpty() || m_strHost.isEmpty()) {
    const QString strReason = QStringLiteral("aspera root: %1, host: %2").arg(m_strRoot, m_strHost);
    HandleTransferFailed(mapInfo.value(QStringLiteral("identifier")).toString(), eType, strReason);
    qDebug().noquote() << strReason;
    return;
  }
  if (eType == TypeUpload) {
    QMutexLocker locker(&m_uploadLock);
    Transfer(mapInfo, m_uploadJobs, m_uploadJobIds, eType);
  } else {
    QMutexLocker locker(&m_downloadLock);
    Transfer(mapInfo, m_downloadJobs, m_downloadJobIds, eType);
  }
}

// The caller holds the lock that belongs to jobs and ids. Each early return reports the item as
// failed first, so that whoever waits for it gets a finish signal.
void VNAsperaTransfer::Transfer(QVariantMap& mapInfo, JobTable& jobs, IdTable& ids, Type eType)
{
  QString strSource = mapInfo.value(QStringLiteral("srcFile")).toString();
  QString strDestination = mapInfo.value(QStringLiteral("destFile")).toString();
  const int nTotalFiles = mapInfo.value(QStringLiteral("totalFiles")).toInt();
  const int nFinishedFiles = mapInfo.value(QStringLiteral("finishedFiles")).toInt();
  const QString strRenderJobId = mapInfo.value(QStringLiteral("jobId")).toString();
  const QString strIdentifier = mapInfo.value(QStringLiteral("identifier")).toString();
  qDebug().noquote() << "jobId: " << strRenderJobId;
  VNTransferLog(QStringLiteral("aspera: %1--->%2").arg(strSource, strDestination), kCategory);

  // Events name the local file as it was added, so it is added in the same
  // normalised form its registration uses.
  QString strLocal;
  // The local side is the source of an upload and the destination of a download; the root goes in
  // front of the other side. Only a download creates its local folder.
  if (eType == TypeUpload) {
    strLocal = MyCallbackClass::NormalisedPath(strSource);
    strSource = strLocal;
    strDestination = m_strRoot + strDestination;
  } else {
    strLocal = MyCallbackClass::NormalisedPath(strDestination);
    strDestination = strLocal;
    strSource = m_strRoot + strSource;
    if (!QDir().mkpath(QFileInfo(strLocal).absolutePath())) {
      const QString strReason = QStringLiteral("make path failed");
      Report(strReason);
      HandleTransferFailed(strIdentifier, eType, strReason);
      return;
    }
  }

  // Only the first file of a render job launches a session; later ones find the entry and share
  // it. The totals are therefore set on the receiver at launch and not by each file.
  if (!jobs.contains(strRenderJobId)) {
    qDebug() << "launch job";
    const char* szJobId = nullptr;
    MyCallbackClass* pReceiver = nullptr;
    QString strReason;
    try {
      if (!LaunchAJob(strRenderJobId, szJobId, pReceiver, eType, jobs, ids))
        strReason = QStringLiteral("failed to launch job");
    } catch (const Exception& e) {
      strReason = QStringLiteral("Exception thrown: %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
      strReason = QString::fromLatin1(kUnexpectedException);
    }
    if (!strReason.isEmpty()) {
      Report(strReason);
      HandleTransferFailed(strIdentifier, eType, strReason);
      return;
    }
    pReceiver->SetTotal(nTotalFiles);
    pReceiver->SetFinished(nFinishedFiles);
  }

  Job_Info* pInfo = jobs.value(strRenderJobId);
  // An entry can outlive its session, as it stays in the table until it is cleared. Its files are
  // refused here instead of being added to a job that has ended.
  if (!pInfo || !pInfo->pReceiver || pInfo->pReceiver->GetState() != MyCallbackClass::SessionStarted ||
      !pInfo->bReady) {
    const QString strReason =
      QStringLiteral("aspera not ready-->source: %1, dest: %2.").arg(strSource, strDestination);
    Report(strReason);
    HandleTransferFailed(strIdentifier, eType, strReason);
    return;
  }
  // Checks the folder only; an upload's missing source file is not noticed here.
  if (!QFileInfo(strLocal).absoluteDir().exists()) {
    const QString strReason = QStringLiteral("local path not exist");
    Report(strReason);
    HandleTransferFailed(strIdentifier, eType, strReason);
    return;
  }

  // Registered before the manager has the file: a small file may be done,
  // and its event delivered, before AddSourcePath returns.
  const QString strKey = QString::fromUtf8(pInfo->szJobId) + strLocal;
  pInfo->pReceiver->AddTask(strKey, strIdentifier, eType);
  QString strError;
  try {
    m_pManager->AddSourcePath(pInfo->szJobId, strSource.toUtf8().constData(), strDestination.toUtf8().constData(), 0,
                              0);
  } catch (const Exception& e) {
    strError = QStringLiteral("Exception thrown: %1").arg(QString::fromUtf8(e.what()));
  } catch (...) {
    strError = QString::fromLatin1(kUnexpectedException);
  }
  QString strMessage;
  if (!strError.isEmpty()) {
    Report(strError);
    strMessage = QStringLiteral("add source failed-->source: %1, dest: %2.").arg(strSource, strDestination);
    // The session may have ended meanwhile and failed the file already.
    if (pInfo->pReceiver->DropTask(strKey, strIdentifier))
      HandleTransferFailed(strIdentifier, eType, strMessage);
  } else {
    strMessage = QStringLiteral("add source-->source: %1, dest: %2.").arg(strSource, strDestination);
  }
  Report(strMessage);
}

// Returns true only when the session is up and has stayed up for the settle time. The caller holds
// the direction's lock. After false, pReceiver must not be used, because its receiver may already
// have been released.
bool VNAsperaTransfer::LaunchAJob(const QString& strRenderJobId, const char*& szJobId, MyCallbackClass*& pReceiver,
                                  Type eType, JobTable& jobs, IdTable& ids)
{
  // Named arrays keep the bytes alive until the launch below is done, since Location is given bare
  // pointers into them.
  const QByteArray host = m_strHost.toUtf8();
  const QByteArray user = m_strUserName.toUtf8();
  const QByteArray password = m_strPassword.toUtf8();
  const Location local;
  const Location remote(host.constData(), user.constData(), password.constData());
  XferParams params;
  JobOrder order;
  if (eType == TypeUpload) {
    order.source = &local;
    order.destination = &remote;
    params.targetRate = m_nUploadTargetRate;
    // Mode 0 gives policy 2 and any other mode policy 1; SetAsperaArguments uses the same pairs
    // for modes 0 and 1.
    params.policy = m_nUploadMode != 0 ? 1 : 2;
  } else {
    order.source = &remote;
    order.destination = &local;
    params.targetRate = m_nDownloadTargetRate;
    params.policy = m_nDownloadMode != 0 ? 1 : 2;
  }
  params.encryption = true;
  params.minRate = m_nMinRate;
  params.createDirectories = true;
  params.resumeCheck = 2;
  // The job is launched without files and must stay open, so that Transfer can add them one by
  // one.
  params.persistent = true;
  params.tcpPort = 33001;
  order.params = &params;

  // Shared by the job table and the manager's listener; whichever lets go last triggers
  // ReleaseReceiver. m_receivers keeps only weak references, so it does not prolong a receiver's
  // life.
  std::shared_ptr<MyCallbackClass> receiver(new MyCallbackClass, &ReleaseReceiver);
  MyCallbackClass* pNew = receiver.get();
  connect(pNew, &MyCallbackClass::ClearAsperaJob, this, &VNAsperaTransfer::ClearAsperaJob);
  connect(pNew, &MyCallbackClass::StopAsperaJob, this, &VNAsperaTransfer::StopAsperaJob);
  connect(pNew, &MyCallbackClass::Rate, this, &VNAsperaTransfer::GetRate);
  connect(pNew, &MyCallbackClass::UploadFinish, this, &VNAsperaTransfer::UploadFinish);
  connect(pNew, &MyCallbackClass::DownloadFinish, this, &VNAsperaTransfer::DownloadFinish);
  connect(pNew, &MyCallbackClass::UploadProgress, this, &VNAsperaTransfer::UploadProgress);
  connect(pNew, &MyCallbackClass::DownloadProgress, this, &VNAsperaTransfer::DownloadProgress);
  if (VNFileTransfer* pService = VNFileTransfer::GetInstance())
    connect(pService, &VNFileTransfer::transferModeChanged, pNew, &MyCallbackClass::TriggerTransferModeChanged);

  {
    QMutexLocker locker(&m_receiversLock);
    // Entries of receivers that are gone are dropped at each launch, which keeps the list from
    // growing with every job.
    m_receivers.erase(std::remove_if(m_receivers.begin(), m_receivers.end(),
                                     [](const std::weak_ptr<MyCallbackClass>& gone) { return gone.expired(); }),
                      m_receivers.end());
    m_receivers.append(receiver);
  }
  auto listener = std::make_shared<CallbackFunctor<MyCallbackClass>>(receiver, &MyCallbackClass::ReceiveCallback);
  m_pManager->SetDebugLevel(3);
  // May throw. Nothing is in the tables yet, so Transfer only has to report the failure and the
  // next file can launch again.
  szJobId = m_pManager->ExtendedLaunchJob(order, listener, "");
  pReceiver = pNew;
  qDebug() << "job_id: " << szJobId;

  auto* pInfo = new Job_Info;
  pInfo->pReceiver = pNew;
  pInfo->szJobId = szJobId;
  pInfo->receiver = std::move(receiver);
  jobs.insert(strRenderJobId, pInfo);
  // Receivers know only the FASP job id; this entry leads from it back to the render job.
  ids.insert(QString::fromUtf8(szJobId), strRenderJobId);

  qDebug() << "Wait for session to start";
  if (pNew->WaitWhileState(MyCallbackClass::SessionWaiting, m_waits.nLaunchLimitMs) == MyCallbackClass::SessionWaiting) {
    // A session that never comes up is ended here; its files of later
    // requests launch a new job rather than wait behind this one.
    Report(QStringLiteral("session of job %1 did not start within %2 ms").arg(QString::fromUtf8(szJobId)).arg(m_waits.nLaunchLimitMs));
    try {
      m_pManager->StopJob(szJobId);
    } catch (...) {
      qDebug() << "stop exception";
    }
    // The lock is already held by Route, so the entry is removed directly and not through
    // ClearAsperaJob, which would take it again.
    RemovePersistentJob(jobs, ids, QString::fromUtf8(szJobId));
    return false;
  }
  // A session that ends right after it started took no file.
  if (pNew->WaitForEnd(m_waits.nSettleMs))
    return false;
  // Set only here. If the session ended during the settle time, the flag stays unset and Transfer
  // refuses files for the entry while it remains.
  pInfo->bReady = true;
  return true;
}

void VNAsperaTransfer::StopAsperaJob(QString strJobId)
{
  VNTransferLog(QStringLiteral("void VNAsperaTransfer::StopAsperaJob(QString strJobId)"), QStringLiteral("default"));
  // The id is a render job id (the service's stop) or one direction's FASP
  // job id (a receiver's stop); each direction translates only its own.
  {
    QMutexLocker locker(&m_uploadLock);
    // An id without a translation is used as it stands: if "f1" belongs to render job "42", both
    // "f1" and "42" lead to "42". A render job id that is open in both directions stops both.
    const QString strRenderJobId = m_uploadJobIds.value(strJobId, strJobId);
    if (m_uploadJobs.contains(strRenderJobId))
      StopPersistentJob(m_uploadJobs, strRenderJobId);
  }
  {
    QMutexLocker locker(&m_downloadLock);
    const QString strRenderJobId = m_downloadJobIds.value(strJobId, strJobId);
    if (m_downloadJobs.contains(strRenderJobId))
      StopPersistentJob(m_downloadJobs, strRenderJobId);
  }
}

// The caller holds the direction's lock, also during the wait. The entry is left in the table; it
// goes when ClearAsperaJob is called for it.
void VNAsperaTransfer::StopPersistentJob(JobTable& jobs, const QString& strRenderJobId)
{
  Job_Info* pInfo = jobs.value(strRenderJobId);
  if (!pInfo)
    return;
  Report(QStringLiteral("StopPersistentJob"));
  try {
    m_pManager->StopJob(pInfo->szJobId);
  } catch (...) {
    qDebug() << "stop exception";
    // A stop that failed is not waited for, as the session may well go on.
    return;
  }
  if (pInfo->pReceiver &&
      pInfo->pReceiver->WaitWhileState(MyCallbackClass::SessionStarted, m_waits.nStopLimitMs) ==
        MyCallbackClass::SessionStarted)
    Report(QStringLiteral("session of job %1 did not end within %2 ms")
             .arg(QString::fromUtf8(pInfo->szJobId))
             .arg(m_waits.nStopLimitMs));
}

// Takes the FASP job id, not the render job id. The download lock is released before the upload
// lock is taken, so the two cannot block each other.
void VNAsperaTransfer::ClearAsperaJob(QString strJobId)
{
  {
    QMutexLocker locker(&m_downloadLock);
    RemovePersistentJob(m_downloadJobs, m_downloadJobIds, strJobId);
  }
  QMutexLocker locker(&m_uploadLock);
  RemovePersistentJob(m_uploadJobs, m_uploadJobIds, strJobId);
}

void VNAsperaTransfer::RemovePersistentJob(JobTable& jobs, IdTable& ids, const QString& strJobId)
{
  // An unknown id gives an empty render job id; the comparison of job ids below then keeps an
  // unrelated entry from being deleted.
  const QString strRenderJobId = ids.take(strJobId);
  Job_Info* pInfo = jobs.value(strRenderJobId);
  // The render job may have a newer job by now; only this one goes.
  if (!pInfo || QString::fromUtf8(pInfo->szJobId) != strJobId)
    return;
  Report(QStringLiteral("delete job: %1.").arg(strRenderJobId));
  jobs.remove(strRenderJobId);
  delete pInfo;
}

void VNAsperaTransfer::StopAllJobs()
{
  StopAndForgetAll();
}

// Leaves both tables empty. When there are no jobs the manager is not touched, so this also works
// before InitialAspera has fetched it.
void VNAsperaTransfer::StopAndForgetAll()
{
  // Every session is asked to end first, so that all of them share one
  // bound rather than each waiting its own in turn.
  QList<std::shared_ptr<MyCallbackClass>> stopped;
  const auto stopAll = [this, &stopped](QMutex& lock, JobTable& jobs, IdTable& ids) {
    QMutexLocker locker(&lock);
    for (Job_Info* pInfo : qAsConst(jobs)) {
      try {
        m_pManager->StopJob(pInfo->szJobId);
        // Keeps the receiver alive for the wait below, after its Job_Info has been deleted. A job
        // whose stop threw is not added and so not waited for.
        stopped.append(pInfo->receiver);
      } catch (...) {
        qDebug() << "stop exception";
      }
    }
    qDeleteAll(jobs);
    jobs.clear();
    ids.clear();
  };
  stopAll(m_uploadLock, m_uploadJobs, m_uploadJobIds);
  stopAll(m_downloadLock, m_downloadJobs, m_downloadJobIds);
  // The waits run after the locks are released. With a limit of 5000 ms, a first session that
  // takes 3000 leaves 2000 for all the others.
  QDeadlineTimer deadline(m_waits.nStopLimitMs);
  for (const std::shared_ptr<MyCallbackClass>& receiver : qAsConst(stopped)) {
    if (receiver->WaitWhileState(MyCallbackClass::SessionStarted, int(deadline.remainingTime())) ==
        MyCallbackClass::SessionStarted)
      Report(QStringLiteral("a stopped session did not end within %1 ms").arg(m_waits.nStopLimitMs));
  }
}

// Stores the settings for later launches and passes them on to the open jobs of a direction whose
// mode or target rate changed.
void VNAsperaTransfer::SetAsperaArguments(TRANS_SETTINGS transSettings)
{
  m_nMinRate = transSettings.nMinRate;
  const auto apply = [this](QMutex& lock, const JobTable& jobs, int nMode, qint64 nTargetRate, int& nStoredMode,
                            qint64& nStoredRate) {
    QMutexLocker locker(&lock);
    // Unchanged values send nothing to the manager. The stored rate may also come from GetRate, so
    // a rate already reported by a receiver counts as unchanged.
    if (nMode == nStoredMode && nTargetRate == nStoredRate)
      return;
    nStoredMode = nMode;
    nStoredRate = nTargetRate;
    // Modes other than 0 and 1 are stored for later launches but leave the open jobs as they are.
    if (nMode == 1)
      UpdateParameters(jobs, RateRecord{nTargetRate, m_nMinRate, 1});
    else if (nMode == 0)
      UpdateParameters(jobs, RateRecord{nTargetRate, m_nMinRate, 2});
  };
  apply(m_uploadLock, m_uploadJobs, transSettings.nUploadMode, transSettings.nUploadTargetRate, m_nUploadMode,
        m_nUploadTargetRate);
  apply(m_downloadLock, m_downloadJobs, transSettings.nDownloadMode, transSettings.nDownloadTargetRate,
        m_nDownloadMode, m_nDownloadTargetRate);
}

// The caller holds the direction's lock, which keeps the Job_Info objects alive; the table passed
// by value copies only the pointers to them.
void VNAsperaTransfer::UpdateParameters(JobTable jobs, const RateRecord& rate)
{
  RateControl control;
  control.targetRate = rate.nTargetRate;
  control.minRate = rate.nMinRate;
  control.policy = rate.nPolicy;
  for (Job_Info* pInfo : qAsConst(jobs)) {
    if (!pInfo)
      continue;
    // Caught for each job, so that one that refuses the change does not keep the rest from getting
    // it.
    try {
      m_pManager->ControlJob(Manager::ControlChangeRate, &control, pInfo->szJobId);
    } catch (const Exception& e) {
      VNTransferLog(QString::fromUtf8(e.what()), QStringLiteral("default"));
    } catch (...) {
      VNTransferLog(QStringLiteral("update parameters exception"), QStringLiteral("default"));
    }
  }
}

// A rate reported by a receiver becomes the target of the jobs launched after it, and is passed on
// to listeners.
void VNAsperaTransfer::GetRate(int nType, qint64 nRate)
{
  if (nType == TypeUpload)
    m_nUploadTargetRate = nRate;
  else if (nType == TypeDownload)
    m_nDownloadTargetRate = nRate;
  emit TargetRateChanged(nType, nRate);
}

// A failure uses the same finish signals as a receiver's result, told apart by errorCode 1 and the
// reason. When Transfer calls this, directly connected slots run with the direction's lock held.
void VNAsperaTransfer::HandleTransferFailed(const QString& strIdentifier, Type eType, const QString& strReason)
{
  const QVariantMap mapResult{{QStringLiteral("errorCode"), 1}, {QStringLiteral("errorMessage"), strReason}};
  if (eType == TypeUpload) {
    Report(QStringLiteral("aspera upload failed: %1").arg(strIdentifier));
    emit UploadFinish(strIdentifier, mapResult);
  } else {
    Report(QStringLiteral("aspera download failed: %1").arg(strIdentifier));
    emit DownloadFinish(strIdentifier, mapResult);
  }
}
