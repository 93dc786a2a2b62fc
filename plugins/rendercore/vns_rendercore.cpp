#include "vns_rendercore.h"

#include "vns_3dsmaxinterface.h"
#include "vns_accountname.h"
#include "vns_attach.h"
#include "vns_communicationinterface.h"
#include "vns_databaseinterface.h"
#include "vns_download.h"
#include "vns_filetransferinterface.h"
#include "vns_filewatcherinterface.h"
#include "vns_loggerinterface.h"
#include "vns_mayainterface.h"
#include "vns_scenenames.h"
#include "vns_scenerecord.h"
#include "vns_settingsinterface.h"
#include "vns_stagetimers.h"
#include "vns_submit.h"
#include "vns_winpath.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QReadLocker>
#include <QTextCodec>
#include <QThread>
#include <QUrl>
#include <QWriteLocker>

namespace {

VNRenderCore* s_pInstance = nullptr;
QAtomicInteger<qint64> s_nWallOffsetMs;

const char PLUGIN_ID[] = "com.vns.rendercore";
const char USERS_FILE[] = "com.vns.users.ini";
const char CONF_FILE[] = "com.vns.rendercore.ini";
// The paused rows ended in one pass of the event loop; the rest wait for
// the next pass, so the window's events come between.
const int PAUSED_ENDS_PER_PASS = 50;

// The text after the last ".", compared case-sensitively by callers.
QString Suffix(const QString& strPath)
{
  const int n = strPath.lastIndexOf(QLatin1Char('.'));
  return n < 0 ? QString() : strPath.mid(n + 1);
}

// A watch report's file as this machine reaches it: the watch folder names
// local paths, a report of Windows paths names them through the drive table.
QFileInfo LocalInfo(const QString& strPath)
{
  const QString strLocal = VNWinPath::Local(strPath);
  return QFileInfo(strLocal.isEmpty() ? strPath : strLocal);
}

} // namespace

VNRenderCore::VNRenderCore()
{
  s_pInstance = this;
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
  VNRegisterParametersType();
  qRegisterMetaType<VN_SUBMIT_ERROR>("VN_SUBMIT_ERROR");
  m_timerNextJob.setParent(this);
  m_timerNextJob.setObjectName(QStringLiteral("nextJob"));
  m_timerNextJob.setInterval(m_nNextJobMs);
  m_timerPausedEnds.setParent(this);
  m_timerPausedEnds.setInterval(0);
  connect(&m_timerPausedEnds, &QTimer::timeout, this, &VNRenderCore::EndPausedRows);
}

VNRenderCore::~VNRenderCore()
{
  // A removal's save may still be writing through the settings service.
  m_records.WaitForSaves();
  Uninit();
  m_timerNextJob.stop();
  // The workers reach this object until they end: here, and only here,
  // their threads are waited for, within the bound.
  const QList<QThread*> threads = m_mapThreads.values();
  for (const QString& strScene : m_mapThreads.keys())
    DeleteLocalTask(strScene);
  // What the rows still had waiting to leave stays unsent, and their
  // records say so before the settings service goes.
  m_records.WaitForSaves();
  QDeadlineTimer deadline(m_nDeleteWaitMs);
  for (QThread* pThread : threads) {
    if (pThread->wait(deadline))
      delete pThread;
    else
      Log(QStringLiteral("%1: worker thread still busy at the end").arg(pThread->objectName()));
  }
  if (m_pDownloadThread) {
    // The manager's timers and companions belong to the download thread:
    // it is deleted there, and the thread ends after it.
    VNDownloadMgr* pManager = m_pDownloadMgr;
    m_pDownloadMgr = nullptr;
    if (m_pDownloadThread->isRunning()) {
      QMetaObject::invokeMethod(
          pManager,
          [pManager]() {
            delete pManager;
            QThread::currentThread()->quit();
          },
          Qt::QueuedConnection);
    } else {
      delete pManager;
    }
    m_pDownloadThread->wait();
    delete m_pDownloadThread;
  }
  if (s_pInstance == this)
    s_pInstance = nullptr;
}

VNRenderCore* VNRenderCore::GetInstance()
{
  return s_pInstance;
}

void VNRenderCore::SetTimings(int nNextJobMs, int nRestoreMs, int nAnalyzerMs, int nDeleteWaitMs)
{
  m_nNextJobMs = nNextJobMs;
  m_nRestoreMs = nRestoreMs;
  m_nAnalyzerMs = nAnalyzerMs;
  m_nDeleteWaitMs = nDeleteWaitMs;
  m_timerNextJob.setInterval(m_nNextJobMs);
}

void VNRenderCore::SetStageTimings(QVariantMap mapTimings)
{
  VNStageTimers::Apply(mapTimings);
}

// ---------------------------------------------------------------- life cycle

int VNRenderCore::Init(const VNParameters& properties)
{
  if (m_lifeCycle.Initialized())
    return VN_RET_OK;
  // A start-up table without the framework's context is no table to start
  // from; the services are taken through the plugin's own context where it
  // has one.
  if (!VNPluginContext(properties))
    return VN_RET_FAILED;
  m_pContext = m_pOwnContext ? m_pOwnContext : VNPluginContext(properties);
  m_properties = properties;
  m_properties.insert(QStringLiteral("KEY_CONF_FILE"),
                      QStringLiteral("%1/conf/%2").arg(ProgramFolder(), QLatin1String(CONF_FILE)));
  // Dropped scenes name drives and servers of the program folder's table.
  if (!m_properties.value(QStringLiteral("app_path")).toString().isEmpty())
    VNWinPath::SetTableFile(ProgramFolder() + QStringLiteral("/Data/drives.ini"));
  if (AttachPlugins() != VN_RET_OK)
    return VN_RET_FAILED;

  connect(this, &VNRenderCore::fileList, this, &VNRenderCore::TriggerFileList, Qt::UniqueConnection);
  connect(m_pFileWatcher, SIGNAL(fileChangeList(QStringList, QString, bool)), this,
          SLOT(TriggerFileChangeList(QStringList, QString, bool)), Qt::UniqueConnection);
  connect(&m_timerNextJob, &QTimer::timeout, this, &VNRenderCore::TriggerNextJob, Qt::UniqueConnection);

  if (!m_pDownloadThread) {
    m_pDownloadThread = new QThread();
    m_pDownloadThread->setObjectName(QStringLiteral("download"));
    m_pDownloadMgr = new VNDownloadMgr();
    m_pDownloadMgr->SetDataBase(m_pDataBase, m_varDataBase);
    m_pDownloadMgr->moveToThread(m_pDownloadThread);
    m_pDownloadThread->start(QThread::InheritPriority);
  }
  m_lifeCycle.SetInitialized(true);
  return VN_RET_OK;
}

int VNRenderCore::Uninit()
{
  ReleaseInstance(m_lifeCycle.Instance());
  m_lifeCycle.SetInitialized(false);
  return VN_RET_OK;
}

int VNRenderCore::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(parameters);
  return m_lifeCycle.Create(varInstance);
}

int VNRenderCore::ReleaseInstance(const QVariant& varInstance)
{
  return m_lifeCycle.Release(varInstance);
}

int VNRenderCore::Launch(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(parameters);
  return m_lifeCycle.Check(varInstance);
}

int VNRenderCore::Close(const QVariant& varInstance)
{
  return m_lifeCycle.Check(varInstance);
}

QString VNRenderCore::ProgramFolder() const
{
  const QString strFolder = m_properties.value(QStringLiteral("app_path")).toString();
  return strFolder.isEmpty() ? QCoreApplication::applicationDirPath() : strFolder;
}

QString VNRenderCore::UsersFilePath() const
{
  return ProgramFolder() + QStringLiteral("/Data/") + QLatin1String(USERS_FILE);
}

int VNRenderCore::AttachPlugins()
{
  // The first six name the plugin in their line, the last two do not: the
  // windows' log readers look for both forms.
  auto fail = [](const char* id, bool bLong) {
    if (bLong)
      qCritical().noquote() << tr("[%1] Module %2 is invalid").arg(QLatin1String(PLUGIN_ID), QLatin1String(id));
    else
      qCritical().noquote() << tr("Module %1 is invalid").arg(QLatin1String(id));
    return VN_RET_FAILED;
  };

  try {
    auto* pSettings = VNFindService<VNSettingsInterface>(m_pContext, "VNSettingsInterface");
    QVariant varMain;
    if (!VNStartServiceHandle(pSettings, m_properties, varMain))
      return fail("com.vns.settings", true);
    m_pSettings = pSettings;
    m_varMainHandle = varMain;
    QVariant varUsers;
    if (VNOpenUsersSettings(m_pSettings, ProgramFolder(), USERS_FILE, varUsers))
      m_varUsersHandle = varUsers;
    m_records.Attach(m_pSettings, m_varUsersHandle, [this](const QString& strLine) { Log(strLine); });
    connect(m_pSettings, SIGNAL(SettingsUpdated()), this, SLOT(UpdateSettings()), Qt::UniqueConnection);

    auto* pLogger = VNFindService<VNLoggerInterface>(m_pContext, "VNLoggerInterface");
    if (!VNStartService(pLogger, m_properties, nullptr))
      return fail("com.vns.logger", true);
    m_pLogger = pLogger;

    auto* pCommunication = VNFindService<VNCommunicationInterface>(m_pContext, "VNCommunicationInterface");
    int nInstance = -1;
    if (!VNStartService(pCommunication, m_properties, &nInstance))
      return fail("com.vns.communication", true);
    m_pCommunication = pCommunication;
    m_varCommunication = nInstance;

    auto* pFileWatcher = VNFindService<VNFileWatcherInterface>(m_pContext, "VNFileWatcherInterface");
    if (!VNStartService(pFileWatcher, m_properties, &nInstance))
      return fail("com.vns.filewatcher", true);
    m_pFileWatcher = pFileWatcher;
    m_varFileWatcher = nInstance;

    auto* pMaya = VNFindService<VNMayaInterface>(m_pContext, "VNMayaInterface");
    if (!VNStartService(pMaya, m_properties, &nInstance))
      return fail("com.vns.maya", true);
    m_pMaya = pMaya;
    m_varMaya = nInstance;

    auto* p3dsmax = VNFindService<VN3dsmaxInterface>(m_pContext, "VN3dsmaxInterface");
    if (!VNStartService(p3dsmax, m_properties, &nInstance))
      return fail("com.vns.3dsmax", true);
    m_p3dsmax = p3dsmax;
    m_var3dsmax = nInstance;
    connect(m_pCommunication, &VNCommunicationInterface::SignInResponse, this, &VNRenderCore::TriggerSignInResponse,
            Qt::UniqueConnection);
    connect(m_pCommunication, &VNCommunicationInterface::SignOutResponse, this,
            &VNRenderCore::TriggerSignOutResponse, Qt::UniqueConnection);
    connect(m_pCommunication, &VNCommunicationInterface::RequestsWithdrawn, this,
            &VNRenderCore::TriggerRequestsWithdrawn, Qt::UniqueConnection);
    connect(m_pCommunication, &VNCommunicationInterface::UserInfoResponse, this,
            &VNRenderCore::TriggerUserInfoResponse, Qt::UniqueConnection);

    auto* pFileTransfer = VNFindService<VNFileTransferInterface>(m_pContext, "VNFileTransferInterface");
    if (!VNStartService(pFileTransfer, m_properties, &nInstance))
      return fail("com.vns.filetransfer", false);
    m_pFileTransfer = pFileTransfer;
    m_varFileTransfer = nInstance;
    connect(m_pFileTransfer, &VNFileTransferInterface::UploadFinish, this, &VNRenderCore::TransferFinished,
            Qt::UniqueConnection);
    connect(m_pFileTransfer, &VNFileTransferInterface::UploadError, this, &VNRenderCore::TransferError,
            Qt::UniqueConnection);

    auto* pDataBase = VNFindService<VNDataBaseInterface>(m_pContext, "VNDataBaseInterface");
    if (!VNStartService(pDataBase, m_properties, &nInstance))
      return fail("com.vns.database", false);
    m_pDataBase = pDataBase;
    m_varDataBase = nInstance;
  } catch (...) {
    return VN_RET_FAILED;
  }
  return VN_RET_OK;
}

// ------------------------------------------------------------ worker access

VNSignInValues VNRenderCore::SignInValues() const
{
  QReadLocker locker(&m_lockValues);
  return m_signIn;
}

VNRenderCoreSettings VNRenderCore::Settings() const
{
  QReadLocker locker(&m_lockValues);
  return m_settings;
}

QString VNRenderCore::UserName() const
{
  QReadLocker locker(&m_lockValues);
  return m_signIn.strUserName;
}

QString VNRenderCore::Password() const
{
  QReadLocker locker(&m_lockValues);
  return m_signIn.strPassword;
}

QString VNRenderCore::Token() const
{
  QReadLocker locker(&m_lockValues);
  return m_signIn.strToken;
}

QString VNRenderCore::Studio() const
{
  QReadLocker locker(&m_lockValues);
  return m_signIn.strStudio;
}

QString VNRenderCore::CurrentServerId() const
{
  QReadLocker locker(&m_lockValues);
  return m_signIn.strCurrentServer;
}

bool VNRenderCore::IsSignedIn() const
{
  QReadLocker locker(&m_lockValues);
  return m_signIn.bSignedIn;
}

bool VNRenderCore::IsPrerender() const
{
  QReadLocker locker(&m_lockValues);
  return m_settings.bPrerender;
}

bool VNRenderCore::IsCustomizedTypeTwo() const
{
  QReadLocker locker(&m_lockValues);
  return m_bCustomizedTypeTwo;
}

QSet<QString> VNRenderCore::SupportedRenderers() const
{
  QReadLocker locker(&m_lockValues);
  return m_setRenderers;
}

bool VNRenderCore::IsRendererSupported(const QString& strRenderer) const
{
  if (strRenderer.isEmpty())
    return false;
  QReadLocker locker(&m_lockValues);
  return m_setRenderers.contains(strRenderer);
}

void VNRenderCore::ChangeFreeUploadCount(int nDelta)
{
  m_nFreeUploadCount += nDelta;
  Log(QStringLiteral("free: %1").arg(m_nFreeUploadCount));
}

int VNRenderCore::FreeUploadCount() const
{
  QMutexLocker locker(&m_mutexUploadCount);
  return m_nFreeUploadCount;
}

bool VNRenderCore::TakeUploadSlot()
{
  QMutexLocker locker(&m_mutexUploadCount);
  if (m_nFreeUploadCount <= 0)
    return false;
  ChangeFreeUploadCount(-1);
  return true;
}

void VNRenderCore::Log(const QString& strText) const
{
  if (m_pLogger)
    m_pLogger->Log(strText, 128, QStringLiteral("default"), QString(), -1);
}

QVariant VNRenderCore::UsersValue(const QString& strKey) const
{
  QVariant value;
  if (m_pSettings)
    m_pSettings->GetValue(value, m_varUsersHandle, strKey);
  return value;
}

QVariant VNRenderCore::MainValue(const QString& strKey) const
{
  QVariant value;
  if (m_pSettings)
    m_pSettings->GetValue(value, m_varMainHandle, strKey);
  return value;
}

// ----------------------------------------------------------- window access

void VNRenderCore::PauseSubmit(QStringList sltFile)
{
  for (const QString& strFile : sltFile)
    PauseWorker(strFile);
}

void VNRenderCore::RecoverSubmit(QStringList sltFile)
{
  for (const QString& strFile : sltFile)
    emit recoverSubmit(strFile);
}

void VNRenderCore::StopSubmit(QStringList sltFile, bool bDelete)
{
  QMap<QString, QStringList> mapWithdrawn;
  for (const QString& strFile : qAsConst(sltFile)) {
    if (bDelete) {
      if (VNSubmit* pWorker = m_mapSubmits.value(strFile))
        pWorker->MarkDeletedByUser();
      // Nothing the deleted row still has waiting to leave goes: a submit
      // that left no earlier would make a job nobody wants.
      const QStringList sltWithdrawn = WithdrawRequests(strFile);
      if (!sltWithdrawn.isEmpty())
        mapWithdrawn.insert(m_records.Key(strFile), sltWithdrawn);
    }
    PauseWorker(strFile);
  }
  if (!bDelete || m_records.CurrentGroup().isEmpty())
    return;
  QStringList sltKeys;
  for (const QString& strFile : qAsConst(sltFile))
    sltKeys.append(m_records.Key(strFile));
  m_records.Delete(sltKeys, mapWithdrawn);
}

void VNRenderCore::PauseWorker(const QString& strScene)
{
  emit pauseSubmit(strScene);
  // Queued to the worker's own thread, to that worker only: a call to every
  // worker for every scene made stopping a long list quadratic.
  const auto pause = [strScene](VNSubmit* pWorker) {
    QMetaObject::invokeMethod(pWorker, [pWorker, strScene]() { pWorker->Pause(strScene); }, Qt::QueuedConnection);
  };
  if (strScene.isEmpty()) {
    for (VNSubmit* pWorker : qAsConst(m_mapSubmits))
      pause(pWorker);
  } else if (VNSubmit* pWorker = m_mapSubmits.value(strScene)) {
    pause(pWorker);
  }
}

VNVariantMap* VNRenderCore::GetDownloadFiles()
{
  return m_pDownloadMgr ? &m_pDownloadMgr->mapDownloadFiles : nullptr;
}

VNVariantMap* VNRenderCore::GetDownloadTasks()
{
  return m_pDownloadMgr ? &m_pDownloadMgr->mapDownloadTasks : nullptr;
}

VNStringList* VNRenderCore::GetDownloadIndex()
{
  return m_pDownloadMgr ? &m_pDownloadMgr->lstDownloadIndex : nullptr;
}

int VNRenderCore::GetJobStatus(const QString& strJobId)
{
  if (!m_pDownloadMgr)
    return 0;
  return m_pDownloadMgr->mapWatchedJobs.value(strJobId).toMap().value(QStringLiteral("status")).toInt();
}

QVariantMap VNRenderCore::GetSubmitInfo(QString strId)
{
  VNSubmit* pWorker = m_mapSubmits.value(strId);
  return pWorker ? pWorker->GetSubmitInfo() : QVariantMap();
}

QStringList VNRenderCore::GetSubmitList()
{
  return m_mapSubmits.keys();
}

int VNRenderCore::GetSubmitCount()
{
  return m_mapSubmits.size();
}

QVariantMap VNRenderCore::GetDownloadSpeed()
{
  return m_pDownloadMgr ? m_pDownloadMgr->Speeds() : QVariantMap();
}

QVariantMap VNRenderCore::GetArgument(QString strId)
{
  VNSubmit* pWorker = m_mapSubmits.value(strId);
  return pWorker ? pWorker->GetArgument() : QVariantMap();
}

void VNRenderCore::LackedFilesRechecked(QString strJobId, QVariantHash hsLackedFiles)
{
  // The worker changes its state and goes on in its own thread.
  if (VNSubmit* pWorker = m_mapSubmits.value(strJobId))
    QMetaObject::invokeMethod(pWorker, "HandleLackedFilesRechecked", Qt::QueuedConnection, Q_ARG(QString, strJobId),
                              Q_ARG(QVariantHash, hsLackedFiles));
}

void VNRenderCore::SetArgument(QString strId, QVariantMap mapData)
{
  if (VNSubmit* pWorker = m_mapSubmits.value(strId))
    QMetaObject::invokeMethod(pWorker, "SetArgument", Qt::QueuedConnection, Q_ARG(QVariantMap, mapData));
}

void VNRenderCore::AddSubmitFiles(QStringList sltFile)
{
  emit fileList(sltFile);
}

bool VNRenderCore::IsInSubmitList(QString strScene) const
{
  return m_mapSubmits.contains(strScene);
}

QVariantMap VNRenderCore::GetSubmitFileMap(QString strScene) const
{
  QVariantMap mapFiles;
  if (const VNSubmit* pWorker = m_mapSubmits.value(strScene)) {
    const QMap<QString, QString> files = pWorker->FileMap();
    for (auto it = files.cbegin(); it != files.cend(); ++it)
      mapFiles.insert(it.key(), it.value());
  }
  return mapFiles;
}

QVariantMap VNRenderCore::GetSubmitUploadItems(QString strScene) const
{
  const VNSubmit* pWorker = m_mapSubmits.value(strScene);
  return pWorker ? pWorker->UploadItems() : QVariantMap();
}

void VNRenderCore::SetPackTimings(int nGateRetryMs, int nArchiveTestMs)
{
  VNSubmit::SetPackTimings(nGateRetryMs, nArchiveTestMs);
}

void VNRenderCore::UploadRetryOption(QString strJobId, bool bOk)
{
  emit uploadRetryOption(strJobId, bOk);
}

void VNRenderCore::LackTextureOption(QString strJobId, bool bOk)
{
  emit lackTextureOption(strJobId, bOk);
}

void VNRenderCore::Submit(QString strId)
{
  if (VNSubmit* pWorker = m_mapSubmits.value(strId))
    pWorker->NoteClick();
  emit submit(strId);
}

void VNRenderCore::SetCurrentGroupId(QString strGroupId)
{
  m_strCurrentGroupId = strGroupId;
}

void VNRenderCore::DeleteDownload(QStringList sltJobId)
{
  emit deleteDownload(sltJobId);
}

void VNRenderCore::RecoverDownload(QStringList sltJobId)
{
  emit recoverDownload(sltJobId);
}

void VNRenderCore::PauseDownload(QStringList sltJobId)
{
  emit pauseDownload(sltJobId);
}

void VNRenderCore::ReDownload(QStringList sltJobId)
{
  emit reDownload(sltJobId);
}

void VNRenderCore::ReDownloadFiles(QStringList sltFileId)
{
  emit reDownloadFiles(sltFileId);
}

void VNRenderCore::ClearDownloadTask()
{
  emit clearDownloadTask();
}

void VNRenderCore::DownloadLackedFiles(QStringList sltJobId)
{
  emit downloadLackedFiles(sltJobId);
}

void VNRenderCore::SetDownloadPriority(QString strJobId, int nPriority)
{
  emit setDownloadPriority(strJobId, nPriority);
}

void VNRenderCore::TriggerManualDownload(QVariantMap mapJobIdType)
{
  emit jobIdType(mapJobIdType);
}

void VNRenderCore::Quit(QStringList lstChecked)
{
  emit quitSave();
  StopSubmit(lstChecked, false);
}

// ---------------------------------------------------------------- relays

void VNRenderCore::GetRenderOutput(VNParameters parameters)
{
  if (m_pCommunication)
    m_pCommunication->GetRenderOutput(m_varCommunication, parameters);
}

void VNRenderCore::GetCompressRenderOutput(VNParameters parameters)
{
  if (m_pCommunication)
    m_pCommunication->GetCompressRenderOutput(m_varCommunication, parameters);
}

void VNRenderCore::GetCompressRenderOutputList(VNParameters parameters)
{
  if (m_pCommunication)
    m_pCommunication->GetCompressRenderOutputList(m_varCommunication, parameters);
}

void VNRenderCore::Copysame(VNParameters parameters)
{
  if (m_pCommunication)
    m_pCommunication->CopySame(m_varCommunication, parameters);
}

void VNRenderCore::Decompress(VNParameters parameters)
{
  if (m_pCommunication)
    m_pCommunication->Decompress(m_varCommunication, parameters);
}

void VNRenderCore::DecompressStatus(VNParameters parameters)
{
  if (m_pCommunication)
    m_pCommunication->DecompressStatus(m_varCommunication, parameters);
}

bool VNRenderCore::OwnWorkerRequest(VNParameters& parameters)
{
  if (!m_pCommunication)
    return false;
  // A worker's request reaches this thread queued: one emitted before its
  // row's delete arrives after the delete withdrew the rest, and stays here.
  const VNSubmit* pWorker = qobject_cast<const VNSubmit*>(sender());
  if (!pWorker)
    return true;
  if (pWorker->DeletedByUser() || m_mapSubmits.value(pWorker->SceneFile()) != pWorker) {
    // A submit whose row ended on its way here never leaves: unless the
    // scene is listed anew (its new worker holds the record now), the
    // record says so.
    if (!m_mapSubmits.contains(pWorker->SceneFile()) && parameters.contains(QStringLiteral("job")))
      TakeBackSends(pWorker->SceneFile(), QStringList(parameters.value(QStringLiteral("identifier")).toString()));
    return false;
  }
  parameters.insert(QStringLiteral("owner"), pWorker->SceneFile());
  return true;
}

void VNRenderCore::Submit(VNParameters parameters)
{
  if (OwnWorkerRequest(parameters))
    m_pCommunication->SubmitScene(m_varCommunication, parameters);
}

void VNRenderCore::ListJobs(VNParameters parameters)
{
  if (OwnWorkerRequest(parameters))
    m_pCommunication->GetJobListGuid(m_varCommunication, parameters);
}

void VNRenderCore::JobInfo(VNParameters parameters)
{
  if (OwnWorkerRequest(parameters))
    m_pCommunication->GetJobInfo(m_varCommunication, parameters);
}

QStringList VNRenderCore::WithdrawRequests(const QString& strScene)
{
  if (!m_pCommunication)
    return QStringList();
  return m_pCommunication->Withdraw(m_varCommunication, VNParameters{{QStringLiteral("owner"), strScene}});
}

void VNRenderCore::TakeBackSends(const QString& strScene, const QStringList& sltIdentifiers)
{
  if (sltIdentifiers.isEmpty())
    return;
  m_records.TakeBack(m_records.Key(strScene), sltIdentifiers);
  if (VNSubmit* pWorker = m_mapSubmits.value(strScene)) {
    QMetaObject::invokeMethod(
      pWorker, [pWorker, sltIdentifiers]() { pWorker->TakeBackSends(sltIdentifiers); }, Qt::QueuedConnection);
  }
}

void VNRenderCore::TriggerRequestsWithdrawn(QVariantMap mapWithdrawn)
{
  for (auto it = mapWithdrawn.cbegin(); it != mapWithdrawn.cend(); ++it)
    TakeBackSends(it.key(), it.value().toStringList());
}

// --------------------------------------------------------------- settings

void VNRenderCore::UpdateSettings()
{
  const QString strUser = UserName();
  if (strUser.isEmpty())
    return;
  const QString strAccount = QStringLiteral("vns.account.%1/").arg(strUser);
  auto users = [&](const QString& strKey) { return UsersValue(strKey); };
  auto account = [&](const char* key) { return UsersValue(strAccount + QLatin1String(key)); };
  auto main = [&](const char* key) { return MainValue(QLatin1String(key)); };

  VNRenderCoreSettings s = Settings();
  const QString strOldOutput = s.strRenderOutput;
  const bool bOldCompress = s.bCompressDownload;
  const bool bOldAuto = s.bAutoDownload;

  s.nTransferType = users(QStringLiteral("vns.transfer/type")).toInt();
  s.nSubDir = main("vns.general/subdir").toInt();
  s.strRenderOutput = account("renderoutput").toString();
  if (s.strRenderOutput.isEmpty()) {
    // The settings window's default, so that an account that never opened
    // it has somewhere to download to.
    s.strRenderOutput = ProgramFolder() + QStringLiteral("/result");
    m_pSettings->SetValue(m_varUsersHandle, strAccount + QStringLiteral("renderoutput"), s.strRenderOutput);
  }
  s.strCurrentServer = users(QStringLiteral("vns.general/currentserver")).toString();
  s.bPrerender = account("prerender").toBool();
  s.bInterruptSubmit = account("interruptsubmit").toBool();
  s.bSetArgument = account("setargument").toBool();
  s.bCompressDownload = users(QStringLiteral("vns.user/compressdownload")).toBool();
  s.bAutoDownload = account("autodownload").toBool();
  s.strGroupId = account("groupid").toString();
  s.nRetry = account("retry").toInt();
  if (s.nRetry <= 0) {
    s.nRetry = 2;
    m_pSettings->SetValue(m_varUsersHandle, strAccount + QStringLiteral("retry"), 2);
  }
  s.bSceneFileOnly = users(QStringLiteral("vns.user/scenefileonly")).toBool();
  s.bRegionalRender = main("vns.general/regionalrender").toBool();
  s.nRestartTimeRange = users(QStringLiteral("vns.general/restarttimerange")).toInt();
  if (s.nRestartTimeRange <= 0) {
    s.nRestartTimeRange = 60;
    m_pSettings->SetValue(m_varUsersHandle, QStringLiteral("vns.general/restarttimerange"), 60);
  }
  s.nBlocks = qMax(2, main("vns.general/blocks").toInt());
  s.nOverlap = main("vns.general/overlap").toInt();
  s.nCustomizedType = main("vns.general/customizedtype").toInt();
  s.bCustomizedType1 = s.nCustomizedType == 1;
  s.sltCameras = account("cam").toStringList();
  s.bCompressScene = account("compressscene").toBool();
  s.nMoveToSceneDir = main("vns.general/movetoscenedir").toInt();
  s.nMaxSceneCount = main("vns.general/maxscenecount").toInt();
  if (s.nMaxSceneCount > 300 || s.nMaxSceneCount < 5) {
    s.nMaxSceneCount = 300;
    m_pSettings->SetValue(m_varMainHandle, QStringLiteral("vns.general/maxscenecount"), 300);
  }
  const QString strPool = strAccount + s.strCurrentServer + QLatin1Char('_');
  s.nMayaCpuFramesTask = qMax(1, account("mayacpuframestask").toInt());
  s.nMayaCpuPoolType = UsersValue(strPool + QStringLiteral("mayacpupooltype")).toInt();
  s.strMayaCpuPoolId = UsersValue(strPool + QStringLiteral("mayacpupoolid")).toString();
  s.nMayaGpuFramesTask = qMax(1, account("mayagpuframestask").toInt());
  s.nMayaGpuPoolType = UsersValue(strPool + QStringLiteral("mayagpupooltype")).toInt();
  s.strMayaGpuPoolId = UsersValue(strPool + QStringLiteral("mayagpupoolid")).toString();
  s.nMaxCpuFramesTask = qMax(1, account("maxcpuframestask").toInt());
  s.nMaxCpuPoolType = UsersValue(strPool + QStringLiteral("maxcpupooltype")).toInt();
  s.strMaxCpuPoolId = UsersValue(strPool + QStringLiteral("maxcpupoolid")).toString();
  s.nRuxoUploadTargetRate = users(QStringLiteral("vns.ruxo/uploadtargetrate")).toInt();
  s.nAsperaUploadTargetRate = users(QStringLiteral("vns.aspera/uploadtargetrate")).toInt();
  s.nGraphics = qMax(1, account("graphics").toInt());
  s.strProjectDir = account("prodir").toString();
  s.bEnableRenderTimeout = account("enablerendertimeout").toBool();
  s.nRenderTimeout = account("rendertimeout").toInt();
  // How long a submit without an answer is searched for before it counts as
  // never made: at least two minutes and twice the request limit, unless
  // the main configuration sets it; the searches start a few seconds apart
  // and grow further apart.
  bool bLimit = false;
  const double dLimit = main("vns.web/requesttimeout").toString().trimmed().toDouble(&bLimit);
  const qint64 nLimitMs = bLimit && dLimit > 0 && dLimit <= 24 * 3600 ? qint64(dLimit * 1000) : 30000;
  bool bBound = false;
  const double dBound = main("vns.submit/confirmseconds").toString().trimmed().toDouble(&bBound);
  s.nConfirmBoundMs = bBound && dBound > 0 && dBound <= 7 * 24 * 3600 ? qint64(dBound * 1000)
                                                                       : qMax<qint64>(120000, 2 * nLimitMs);
  bool bFirst = false;
  const double dFirst = main("vns.submit/searchseconds").toString().trimmed().toDouble(&bFirst);
  s.nSearchFirstMs = bFirst && dFirst > 0 && dFirst <= 3600 ? int(dFirst * 1000) : 5000;

  {
    QWriteLocker locker(&m_lockValues);
    m_settings = s;
    m_signIn.strCurrentServer = s.strCurrentServer;
  }
  m_strCurrentGroupId = s.strGroupId;

  if (s.strRenderOutput != strOldOutput)
    emit downloadOutputPathChanged(s.strRenderOutput, s.nSubDir);
  if (s.bAutoDownload != bOldAuto || s.bCompressDownload != bOldCompress)
    emit downloadsettingsChanged(s.bAutoDownload, s.bCompressDownload);

  QTimer::singleShot(m_nAnalyzerMs, this, &VNRenderCore::UpdateAnalyzer);
}

void VNRenderCore::UpdateAnalyzer()
{
  QStringList sltNames;
  if (m_pMaya)
    sltNames += m_pMaya->GetSupportedRenderer().split(QLatin1Char(','));
  if (m_p3dsmax)
    sltNames += m_p3dsmax->GetSupportedRenderer().split(QLatin1Char(','));
  // An empty name would match an account without a default analyzer.
  sltNames.removeAll(QString());
  QWriteLocker locker(&m_lockValues);
  for (const QString& strName : sltNames)
    m_setRenderers.insert(strName);
}

// ------------------------------------------------------------ scene intake

bool VNRenderCore::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() == QEvent::DragEnter) {
    auto* pEnter = static_cast<QDragEnterEvent*>(event);
    if (pEnter->mimeData() && pEnter->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
      pEnter->acceptProposedAction();
    return true;
  }
  if (event->type() != QEvent::Drop)
    return VNRenderCoreInterface::eventFilter(watched, event);

  auto* pDrop = static_cast<QDropEvent*>(event);
  const QString strAccount = QStringLiteral("vns.account.%1/").arg(UserName());
  bool bSet3dsmax = UsersValue(strAccount + QStringLiteral("set3dsmax")).toBool();
  bool bSetMaya = UsersValue(strAccount + QStringLiteral("setmaya")).toBool();
  const VNRenderCoreSettings s = Settings();
  const bool bBalance = SignInValues().bBalanceEnough;

  QStringList sltDrop;
  bool bHasMaya = false;
  bool bHasMax = false;
  const QList<QUrl> urls = pDrop->mimeData() ? pDrop->mimeData()->urls() : QList<QUrl>();
  for (const QUrl& url : urls) {
    const QString strPath = url.toLocalFile();
    const QString strSuffix = Suffix(strPath);
    if (strSuffix == QLatin1String("ma") || strSuffix == QLatin1String("mb")) {
      bHasMaya = true;
      if (!bBalance && (s.nMayaCpuPoolType == 1 || s.nMayaGpuPoolType == 3)) {
        emit arrear();
        return true;
      }
    } else if (strSuffix == QLatin1String("max")) {
      bHasMax = true;
      if (!bBalance && s.nMaxCpuPoolType == 1) {
        emit arrear();
        return true;
      }
    }
    sltDrop.append(strPath);
  }

  if ((bSet3dsmax && !bHasMaya) || (bSetMaya && !bHasMax) || (bSet3dsmax && bSetMaya)) {
    emit fileList(sltDrop);
    return true;
  }
  if (!bSet3dsmax && !bSetMaya) {
    if (bHasMax && !bHasMaya)
      bSetMaya = true;
    else if (bHasMaya && !bHasMax)
      bSet3dsmax = true;
  }
  emit showSettingDefaultRender(sltDrop, bSet3dsmax, bSetMaya);
  return false;
}

QStringList VNRenderCore::FilterDroppedScenes(const QStringList& sltFile, QStringList& sltHeld,
                                              QStringList& sltListed) const
{
  // The scenes of the drop hold back later ones as the listed scenes do.
  VNSceneNames names(m_mapSubmits.keys());
  QStringList sltAccepted;
  for (const QString& strFile : sltFile) {
    const QString strSuffix = Suffix(strFile);
    if (strSuffix != QLatin1String("ma") && strSuffix != QLatin1String("mb") && strSuffix != QLatin1String("max")) {
      Log(QStringLiteral("%1 is not a scene").arg(strFile));
      continue;
    }
    if (!VNSceneRecord::Exists(strFile)) {
      Log(QStringLiteral("%1 not exist").arg(strFile));
      continue;
    }
    const QString strHolder = names.Holder(strFile);
    if (!strHolder.isEmpty()) {
      Log(QStringLiteral("%1 not added: a scene named %2 is listed already").arg(strFile, VNWinPath::FileName(strFile)));
      // The same file twice in one drop is listed once, which is what the
      // user asked for; anything else is told.
      if (strHolder != strFile || !sltAccepted.contains(strFile)) {
        sltHeld.append(strFile);
        sltListed.append(strHolder);
      }
      continue;
    }
    names.Add(strFile);
    sltAccepted.append(strFile);
  }
  return sltAccepted;
}

QStringList VNRenderCore::FilterWatchScenes(const QStringList& sltFile) const
{
  QStringList sltAccepted;
  for (const QString& strFile : sltFile)
    if (Suffix(strFile) == QLatin1String("ass"))
      sltAccepted.append(strFile);
  return sltAccepted;
}

bool VNRenderCore::IsSubmitListFull() const
{
  return m_mapSubmits.size() >= Settings().nMaxSceneCount;
}

void VNRenderCore::TriggerFileList(QStringList sltFile)
{
  QStringList sltHeld;
  QStringList sltListed;
  const QStringList sltAccepted = FilterDroppedScenes(sltFile, sltHeld, sltListed);
  QStringList sltScenes;
  for (QString strPath : sltAccepted) {
    if (m_mapSubmits.size() + sltScenes.size() >= Settings().nMaxSceneCount) {
      emit exceedMaximum();
      break;
    }
    if (strPath.startsWith(QLatin1String("//")))
      strPath.replace(QLatin1Char('/'), QLatin1Char('\\'));
    sltScenes.append(strPath);
  }
  // One write for the whole drop, before any worker runs.
  QStringList sltKeys;
  for (const QString& strPath : qAsConst(sltScenes))
    sltKeys.append(m_records.Key(strPath));
  m_records.Enter(sltKeys);
  // A scene brought back keeps what its submission sent and what came of
  // it: its jobs are this client's, and a kind sent without an answer is
  // searched for before anything is sent again.
  for (const QString& strPath : qAsConst(sltScenes))
    AddScene(strPath, 0, QVariantMap(), nullptr);
  if (!sltScenes.isEmpty()) {
    if (!m_timerNextJob.isActive())
      m_timerNextJob.start(m_nNextJobMs);
    emit SubmitListChanged(true);
  }
  if (!sltHeld.isEmpty())
    emit scenesHeldBack(sltHeld, sltListed);
}

VNSubmit* VNRenderCore::AddScene(const QString& strScene, int nStartMode, const QVariantMap& mapOrigin,
                                 const std::function<void(VNSubmit*)>& fnPrepare)
{
  const QString strKey = m_records.Key(strScene);
  VNSubmit* pWorker = nullptr;
  m_records.Hand(strKey, mapOrigin, [&](const VNSceneRecords::Listing& listing) {
    // Jobs a damaged record names as its own are this client's all the same.
    ClaimJobs(listing.exchange.salvage.sltJobs);
    ClaimJobs(listing.exchange.Jobs());
    pWorker = CreateSubmitWorker(strScene, nStartMode, [&](VNSubmit* p) {
      if (!strKey.isEmpty())
        p->SetSceneRecord(strKey, quintptr(p));
      p->SetExchange(listing.exchange, listing.bDamaged, listing.bDroppedAgain);
      if (fnPrepare)
        fnPrepare(p);
    });
    return quintptr(pWorker);
  });
  return pWorker;
}

void VNRenderCore::TriggerFileChangeList(QStringList sltList, QString strIndex, bool bTakenOver)
{
  if (sltList.isEmpty()) {
    Log(QStringLiteral("watch report without files: %1").arg(strIndex));
    return;
  }
  // Every report not taken releases its index file, so the watcher may
  // report it again later: nothing of it was sent here, so never as taken
  // over from a silent owner. One held back waits for the scene in its way
  // (any scene, for a full list) to leave the list.
  auto refuse = [this, &sltList](bool bWait = false, const QString& strHolder = QString()) {
    if (m_pFileWatcher)
      m_pFileWatcher->ReleaseIndexFile(sltList.last(), bWait, strHolder);
  };
  // Its submission ended (the report was queued before a start found its
  // job): taking it again would send it twice.
  if (LocalInfo(sltList.last() + QStringLiteral(".E")).exists()) {
    Log(QStringLiteral("%1: its submission ended, not taken again").arg(sltList.last()));
    refuse();
    return;
  }
  if (!IsSignedIn()) {
    refuse();
    return;
  }
  if (IsSubmitListFull()) {
    emit exceedMaximum();
    refuse(true);
    return;
  }
  const QString strScene = sltList.first();
  if (FilterWatchScenes(QStringList(strScene)).isEmpty()) {
    Log(QStringLiteral("%1 not exist").arg(strScene));
    refuse();
    return;
  }
  Log(QStringLiteral("range: %1 %2").arg(strIndex, strScene));
  const QStringList sltRange = strIndex.split(QLatin1Char('-'), Qt::SkipEmptyParts);
  if (sltRange.size() != 2) {
    Log(QStringLiteral("%1--->wrong frame range: %2").arg(strScene, strIndex));
    refuse();
    return;
  }
  // One worker per scene: a report for a listed scene leaves the running
  // worker alone. A scene of a listed file name is held back as a dropped
  // one is.
  const QString strHolder = VNSceneNames(m_mapSubmits.keys()).Holder(strScene);
  if (strHolder == strScene) {
    VNSubmit* pListed = m_mapSubmits.value(strScene);
    // Its own index file, reported again (a start listed the scene from its
    // record, before the watch folder's scan came to it): the listed scene
    // takes the report and with it the index file's busy marker. A scene
    // whose record lost its list has no index file to tell its own by: the
    // report of its scene is its own, and without it nothing can be sent.
    const QString strOwnIndex = pListed->IndexFile();
    if (pListed->StartMode() == 1 && (strOwnIndex == sltList.last() || strOwnIndex.isEmpty())) {
      Log(QStringLiteral("%1: its index file %2 reported again; the listed scene holds it").arg(strScene, sltList.last()));
      pListed->TakeFileList(sltList, sltRange.at(0).toInt(), sltRange.at(1).toInt());
      return;
    }
    Log(QStringLiteral("%1 is already listed").arg(strScene));
    emit indexFileHeldBack(sltList.last(), strScene, strScene);
    refuse(true, strScene);
    return;
  }
  if (!strHolder.isEmpty()) {
    Log(QStringLiteral("%1 not added: a scene named %2 is listed already").arg(strScene, VNWinPath::FileName(strScene)));
    emit indexFileHeldBack(sltList.last(), strScene, strHolder);
    refuse(true, strHolder);
    return;
  }
  // Its record names the index file's list and range: a start brings it
  // back as the watch folder handed it over, and the index file reported
  // again finds it. An index file taken from a silent owner keeps that in
  // the record too: whatever brings it back searches before it sends.
  QVariantMap mapOrigin{{QStringLiteral("kind"), QStringLiteral("watch")},
                        {QStringLiteral("files"), sltList},
                        {QStringLiteral("range"), strIndex}};
  if (bTakenOver) {
    Log(QStringLiteral("%1: its index file %2 was taken over from a silent owner").arg(strScene, sltList.last()));
    mapOrigin.insert(QStringLiteral("takenover"), true);
    // A take-over rewrites the marker in place, so its birth is still the
    // moment the first owner took the index file: no job of that owner's
    // is older. Unknown where the file system keeps no birth time.
    const QDateTime born = LocalInfo(sltList.last() + QStringLiteral(".B")).birthTime();
    if (born.isValid()) {
      Log(QStringLiteral("%1: taken first at %2").arg(sltList.last(), born.toString(Qt::ISODate)));
      mapOrigin.insert(QStringLiteral("takensince"), born.toMSecsSinceEpoch());
    }
  }
  AddScene(strScene, 1, mapOrigin, [&](VNSubmit* p) {
    p->SetStartFrame(sltRange.at(0).toInt());
    p->SetEndFrame(sltRange.at(1).toInt());
    p->SetFileList(sltList);
  });
  QCoreApplication::processEvents();
  if (!m_timerNextJob.isActive())
    m_timerNextJob.start(m_nNextJobMs);
  emit SubmitListChanged(true);
}

void VNRenderCore::PluginAnalysisResult(QString strScene, QVariantMap mapAnalysisResult)
{
  if (!IsSignedIn() || IsSubmitListFull() || IsInSubmitList(strScene))
    return;
  const QVariantMap mapOrigin{{QStringLiteral("kind"), QStringLiteral("plugin")},
                              {QStringLiteral("analysis"), mapAnalysisResult}};
  AddScene(strScene, 2, mapOrigin, [&](VNSubmit* p) { p->SetAnalysisResult(mapAnalysisResult); });
  if (!m_timerNextJob.isActive())
    m_timerNextJob.start(m_nNextJobMs);
  emit SubmitListChanged(true);
}

VNSubmit* VNRenderCore::CreateSubmitWorker(const QString& strScene, int nStartMode,
                                           const std::function<void(VNSubmit*)>& fnPrepare)
{
  auto* pThread = new QThread();
  pThread->setObjectName(strScene);
  auto* pWorker = new VNSubmit(strScene, m_strCurrentGroupId);
  connect(pThread, &QThread::finished, pWorker, &QObject::deleteLater);
  pWorker->SetStartMode(nStartMode);
  // Set before the thread runs, so the worker never sees them half made.
  if (fnPrepare)
    fnPrepare(pWorker);
  pWorker->moveToThread(pThread);
  m_mapSubmits.insert(strScene, pWorker);
  m_mapThreads.insert(strScene, pThread);
  pThread->start(QThread::InheritPriority);
  return pWorker;
}

void VNRenderCore::TriggerNextJob()
{
  const QMap<QString, VNSubmit*> mapWorkers = m_mapSubmits;
  for (auto it = mapWorkers.cbegin(); it != mapWorkers.cend(); ++it) {
    VNSubmit* pWorker = it.value();
    // A worker waiting for its turn (not paused, stage 0) is marked started
    // here, so a later tick never starts it again while its first steps
    // still run at stage 0.
    if (!pWorker->ClaimTurn())
      continue;
    if (pWorker->StartMode() != 0) {
      emit initialSubmit(it.key());
      continue;
    }
    if (m_gateAnalysis.TryTake(it.key())) {
      emit initialSubmit(it.key());
      break;
    }
    pWorker->ReturnTurn();
  }
}

void VNRenderCore::Finish(QString strFile, bool bFinish)
{
  VNSubmit* pWorker = qobject_cast<VNSubmit*>(sender());
  if (!m_mapThreads.contains(strFile) || (pWorker && pWorker != m_mapSubmits.value(strFile)))
    return;
  EndRow(strFile, bFinish);
  emit SubmitListChanged(false);
}

void VNRenderCore::EndSubmit(VNSubmit* pWorker, const QString& strFile, bool bFinish)
{
  if (!m_mapThreads.contains(strFile))
    return;
  // Only the registered worker of the scene ends it, not a removed one of
  // the same scene that was still finishing its step.
  if (pWorker && pWorker != m_mapSubmits.value(strFile))
    return;
  if (!bFinish) {
    // A delete or a sign-out pauses hundreds of workers at once, and their
    // answers arrive together: ended all in one pass of the event loop,
    // they stalled the window. They end a few at a time instead, the
    // window told once when none is left.
    m_lstPausedEnds.append(qMakePair(strFile, pWorker));
    if (!m_timerPausedEnds.isActive())
      m_timerPausedEnds.start();
    return;
  }
  EndRow(strFile, true);
  emit SubmitListChanged(false);
}

void VNRenderCore::EndPausedRows()
{
  for (int nEnded = 0; nEnded < PAUSED_ENDS_PER_PASS && !m_lstPausedEnds.isEmpty(); ++nEnded) {
    const QPair<QString, VNSubmit*> end = m_lstPausedEnds.takeFirst();
    // Removed meanwhile, or listed again by a later worker.
    if (!m_mapThreads.contains(end.first) || (end.second && end.second != m_mapSubmits.value(end.first)))
      continue;
    EndRow(end.first, false);
  }
  if (!m_lstPausedEnds.isEmpty())
    return;
  m_timerPausedEnds.stop();
  emit SubmitListChanged(false);
}

void VNRenderCore::EndRow(const QString& strFile, bool bFinish)
{
  m_records.Release(m_records.Key(strFile), quintptr(m_mapSubmits.value(strFile)), bFinish);
  DeleteLocalTask(strFile);
}

bool VNRenderCore::ForgetSubmitted(const QString& strRecord, quintptr nOwner)
{
  return m_records.Forget(strRecord, nOwner);
}

VNRenderCore::RecordResult VNRenderCore::RecordExchange(const QString& strRecord, const QString& strExchange,
                                                        quintptr nOwner)
{
  return m_records.WriteExchange(strRecord, strExchange, nOwner);
}

qint64 VNRenderCore::WallClockMs()
{
  return QDateTime::currentMSecsSinceEpoch() + s_nWallOffsetMs.loadRelaxed();
}

void VNRenderCore::SetWallClockOffset(qint64 nOffsetMs)
{
  s_nWallOffsetMs.storeRelaxed(nOffsetMs);
}

void VNRenderCore::ClaimJobs(const QStringList& sltJobs)
{
  QMutexLocker locker(&m_mutexClaims);
  for (const QString& strJob : sltJobs) {
    if (!strJob.isEmpty())
      m_setClaimedJobs.insert(strJob);
  }
}

bool VNRenderCore::IsClaimedJob(const QString& strJob) const
{
  QMutexLocker locker(&m_mutexClaims);
  return m_setClaimedJobs.contains(strJob);
}

void VNRenderCore::DeleteLocalTask(const QString& strScene)
{
  VNSubmit* pWorker = m_mapSubmits.take(strScene);
  QThread* pThread = m_mapThreads.take(strScene);
  if (pWorker) {
    // A row that ends (at the quit, or paused at a sign-out) leaves nothing
    // waiting to be sent; a send of it that never left is no send.
    const QStringList sltWithdrawn = WithdrawRequests(strScene);
    if (!sltWithdrawn.isEmpty())
      m_records.TakeBack(m_records.Key(strScene), sltWithdrawn);
    // Only the gates this scene holds; another worker's step stays closed.
    m_gateAnalysis.Release(strScene);
    m_gateCompress.Release(strScene);
    m_gateUpload.Release(strScene);
    if (pWorker->StartMode() == 1)
      pWorker->RemoveTxtFile();
    pWorker->DeleteTask(strScene);
    // Index files held back for a scene of this name may go now.
    if (m_pFileWatcher)
      m_pFileWatcher->SceneLeft(strScene);
  }
  if (pThread) {
    // The row goes at once; the GUI thread does not wait for the worker's
    // step to end. The worker (and with it its files) and its thread are
    // deleted once the thread has finished. The ending thread itself asks
    // for the deletion: a queued call per thread kept the GUI thread busy
    // for tens of milliseconds when hundreds of rows ended together.
    connect(pThread, &QThread::finished, pThread, &QObject::deleteLater, Qt::DirectConnection);
    pThread->quit();
  }
}

void VNRenderCore::TransferFinished(QString strChecksum)
{
  Q_UNUSED(strChecksum);
  QMutexLocker locker(&m_mutexUploadCount);
  ChangeFreeUploadCount(1);
}

void VNRenderCore::TransferError(QString strChecksum, QString strMsg)
{
  Q_UNUSED(strChecksum);
  Q_UNUSED(strMsg);
  QMutexLocker locker(&m_mutexUploadCount);
  ChangeFreeUploadCount(1);
}

// ----------------------------------------------------------------- account

void VNRenderCore::TriggerSignInResponse(int nRet, QVariantMap mapData)
{
  if (nRet != 200)
    return;
  // The account name becomes the group of the account's keys; a name that
  // would reach another account's group signs nobody in.
  if (!VNIsUsableAccountName(mapData.value(QStringLiteral("username")).toString())) {
    qDebug() << "[com.vns.rendercore] Sign-in reply names no usable account";
    return;
  }
  const QString strServer = UsersValue(QStringLiteral("vns.general/currentserver")).toString();
  {
    QWriteLocker locker(&m_lockValues);
    m_signIn.strCurrentServer = strServer;
    m_signIn.strUserName = mapData.value(QStringLiteral("username")).toString();
    m_signIn.strPassword = mapData.value(QStringLiteral("password")).toString();
    m_signIn.strToken = mapData.value(QStringLiteral("data")).toMap().value(QStringLiteral("token")).toString();
  }
  // Each account records its scenes under its own group, its name and the
  // server's byte for byte; records of earlier versions move there before
  // anything of the account is listed, restored, dropped or reported.
  m_records.OpenAccount(UserName(), strServer);
  UpdateSettings();
  m_gateAnalysis.Open();
  emit login(strServer);
  {
    QWriteLocker locker(&m_lockValues);
    m_signIn.bSignedIn = true;
  }
  if (MainValue(QStringLiteral("vns.general/customizedtype")).toInt() == 2) {
    {
      QWriteLocker locker(&m_lockValues);
      m_bCustomizedTypeTwo = true;
    }
    if (m_pFileWatcher)
      m_pFileWatcher->CheckMonitor();
  }
  const QString strProject = UsersValue(QStringLiteral("vns.account.%1/prodir").arg(UserName())).toString();
  QWriteLocker locker(&m_lockValues);
  m_signIn.strProjectDir = strProject;
}

void VNRenderCore::TriggerSignOutResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  Q_UNUSED(mapData);
  m_timerNextJob.stop();
  {
    QWriteLocker locker(&m_lockValues);
    m_signIn.bSignedIn = false;
  }
  for (const QString& strScene : m_mapThreads.keys())
    PauseWorker(strScene);
  // Every sign-in brings its account's records back, also the same one's;
  // what is left of this one's restore is not listed.
  m_setRestoredGroups.clear();
  ++m_nRestoreSerial;
  emit pauseDownload(QStringList());
  emit logout();
}

void VNRenderCore::TriggerUserInfoResponse(int nRet, QVariantMap mapData)
{
  if (nRet != 200)
    return;
  const QVariantMap mapUser =
      mapData.value(QStringLiteral("data")).toMap().value(QStringLiteral("userInfo")).toMap();
  const QString strReplyUser = mapUser.value(QStringLiteral("username")).toString();
  {
    QWriteLocker locker(&m_lockValues);
    // A reply that names another account answers a request of an account
    // signed out since; its balance is not this account's.
    if (!strReplyUser.isEmpty() && !m_signIn.strUserName.isEmpty() &&
        strReplyUser.compare(m_signIn.strUserName, Qt::CaseInsensitive) != 0) {
      const QString strSignedIn = m_signIn.strUserName;
      locker.unlock();
      Log(QStringLiteral("user information of %1 ignored: %2 is signed in").arg(strReplyUser, strSignedIn));
      return;
    }
    m_signIn.bBalanceEnough = mapUser.value(QStringLiteral("balance_enough")).toBool();
    if (m_signIn.strStudio.isEmpty())
      m_signIn.strStudio = mapUser.value(QStringLiteral("studio")).toString();
  }
  if (!m_bDownloadMgrStarted) {
    m_bDownloadMgrStarted = true;
    emit initialDownloadMgr();
  }
  // An account's records come back at its first user information after
  // each sign-in.
  const QString strGroup = m_records.CurrentGroup();
  if (!strGroup.isEmpty() && !m_setRestoredGroups.contains(strGroup)) {
    m_setRestoredGroups.insert(strGroup);
    RestoreScenes();
  }
}

void VNRenderCore::RestoreScenes()
{
  const QList<VNSceneRecords::Restore> lstRestores = m_records.Restorable();
  m_sltRestoredScenes.clear();
  for (const VNSceneRecords::Restore& restore : lstRestores)
    m_sltRestoredScenes.append(restore.strScene);
  qDebug().noquote() << QStringLiteral("VNRenderCore: %1 scenes to restore").arg(lstRestores.size());
  if (lstRestores.isEmpty())
    return;
  auto run = std::make_shared<RestoreRun>();
  run->lstRestores = lstRestores;
  run->strGroup = m_records.CurrentGroup();
  run->nSerial = ++m_nRestoreSerial;
  QTimer::singleShot(m_nRestoreMs, this, [this, run]() { RestoreNow(run); });
}

void VNRenderCore::RestoreNow(const std::shared_ptr<RestoreRun>& run)
{
  // Signed out (or in as another account) meanwhile: not this group's turn.
  if (run->nSerial != m_nRestoreSerial || run->strGroup != m_records.CurrentGroup() || !IsSignedIn())
    return;
  // A scene takes about half a millisecond to list, most of it its
  // worker's thread starting, the rest its record: a batch keeps the
  // window's wait well below the tenth of a second a user notices, also on
  // a busy machine.
  const int RESTORE_BATCH = 10;
  const int nEnd = qMin(run->lstRestores.size(), run->nNext + RESTORE_BATCH);
  // Built again each turn: a scene dropped between two turns holds its name too.
  VNSceneNames names(m_mapSubmits.keys());
  QStringList& sltHeld = run->sltHeld;
  QStringList& sltListed = run->sltListed;
  int& nAdded = run->nAdded;
  bool bFull = false;
  for (; run->nNext < nEnd; ++run->nNext) {
    const VNSceneRecords::Restore& restore = run->lstRestores.at(run->nNext);
    const QString& strScene = restore.strScene;
    if (m_mapSubmits.contains(strScene))
      continue;
    // Read at the user information, listed after a delay: a scene dropped
    // before that information came may have been sent and removed since.
    if (!m_records.StillRestorable(restore)) {
      Log(QStringLiteral("%1 not restored: its record is gone").arg(strScene));
      continue;
    }
    if (IsSubmitListFull()) {
      emit exceedMaximum();
      bFull = true;
      break;
    }
    const QString strHolder = names.Holder(strScene);
    if (!strHolder.isEmpty()) {
      Log(QStringLiteral("%1 not restored: a scene named %2 is listed already")
            .arg(strScene, VNWinPath::FileName(strScene)));
      sltHeld.append(strScene);
      sltListed.append(strHolder);
      continue;
    }
    // A scene whose file is gone comes back too: its row says so, and what
    // it sent is still searched for.
    switch (restore.origin) {
    case VNSceneRecords::Watch:
      AddScene(strScene, 1, QVariantMap(), [&](VNSubmit* p) {
        if (restore.bFrames) {
          p->SetStartFrame(restore.nStartFrame);
          p->SetEndFrame(restore.nEndFrame);
        }
        p->SetFileList(restore.sltFiles);
      });
      break;
    case VNSceneRecords::Plugin:
      AddScene(strScene, 2, QVariantMap(), [&](VNSubmit* p) { p->SetAnalysisResult(restore.mapAnalysis); });
      break;
    case VNSceneRecords::Plain: {
      const QString strSuffix = Suffix(strScene);
      if (strSuffix != QLatin1String("ma") && strSuffix != QLatin1String("mb") && strSuffix != QLatin1String("max")) {
        Log(QStringLiteral("%1 is not a scene").arg(strScene));
        continue;
      }
      AddScene(strScene, 0, QVariantMap(), nullptr);
      break;
    }
    }
    names.Add(strScene);
    ++nAdded;
  }
  if (!bFull && run->nNext < run->lstRestores.size()) {
    QTimer::singleShot(0, this, [this, run]() { RestoreNow(run); });
    return;
  }
  if (!sltHeld.isEmpty())
    emit scenesHeldBack(sltHeld, sltListed);
  if (nAdded > 0) {
    if (!m_timerNextJob.isActive())
      m_timerNextJob.start(m_nNextJobMs);
    emit SubmitListChanged(true);
  }
}
