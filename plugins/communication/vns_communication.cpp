/*
 * Turns each call of the plugin's interface into a parameter map with a command and a URL, and
 * leaves it for a VNRequest worker running in a thread of its own. Waiting requests are shared
 * with that worker under m_mutex, while addresses and the time limit read from the settings are
 * kept under m_settingsMutex. Init has to come first, as it attaches the logger and settings
 * services and starts the thread. Answers return as signals, and some of them drive a chain here:
 * the subcenter list leads to SignInQuillnest, which leads to GetRootPath, with a timer repeating
 * a failed step.
 */
#include "vns_communication.h"

#include <algorithm>

#include "vns_attach.h"
#include "vns_loggerinterface.h"
#include "vns_request.h"
#include "vns_settingsinterface.h"
#include "vns_webapi.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QSettings>
#include <QTextCodec>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

const int LOG_LEVEL = 128;
const char* const LOG_CATEGORY = "requestreply";

const char* const USERS_FILE = "com.vns.users.ini";
const char* const UPDATER_FILE = "com.vns.updater.ini";
const char* const SUBCENTER_VERSION = "2.0.0";

// A storage step that keeps failing is tried again after 1 s, then after
// twice the last wait, up to a minute.
const int STORAGE_RETRY_FIRST_MS = 1000;
const int STORAGE_RETRY_MAX_MS = 60000;

} // namespace

VNCommunication::VNCommunication()
{
  // This setting holds for the whole process: conversions with toLocal8Bit and fromLocal8Bit use
  // UTF-8 from here on, in other plugins too.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
  m_pRetryTimer = new QTimer(this);
  m_pRetryTimer->setObjectName(QStringLiteral("storageRetryTimer"));
  // One wait for each failure: ScheduleStorageRetry starts the timer anew with the next delay.
  m_pRetryTimer->setSingleShot(true);
  connect(m_pRetryTimer, SIGNAL(timeout()), this, SLOT(RetryStorageStep()));
}

VNCommunication::~VNCommunication()
{
  // The worker emits on this object and reads its queue: it goes first.
  if (m_pThread) {
    m_pThread->quit();
    // Blocks until the thread has ended, since a QThread must not be deleted while it runs.
    m_pThread->wait();
    delete m_pThread;
    m_pThread = nullptr;
    // Just cleared, not deleted: the thread's finished() signal is connected to the worker's
    // deleteLater().
    m_pRequest = nullptr;
  }
  Uninit();
}

// Answers VN_RET_OK at once when already initialized. After a failure the initialized flag stays
// unset, so that Init can be called again and goes through all the steps.
int VNCommunication::Init(const VNParameters& properties)
{
  if (m_lifeCycle.Initialized())
    return VN_RET_OK;
  ctkPluginContext* context = VNPluginContext(properties);
  if (!context)
    return VN_RET_FAILED;
  // AttachPlugins reads both of these members, so they are set before it is called.
  m_pContext = context;
  m_properties = properties;
  if (AttachPlugins() != VN_RET_OK)
    return VN_RET_FAILED;

  // The request thread outlives Uninit; a later Init keeps it.
  if (!m_pRequest) {
    m_pRequest = new VNRequest(this);
    m_pThread = new QThread(this);
    // From here on the worker's queued slots run in the new thread. An object with a QObject
    // parent cannot be moved, so the pointer given to the constructor must not become its parent.
    m_pRequest->moveToThread(m_pThread);
    connect(m_pThread, SIGNAL(finished()), m_pRequest, SLOT(deleteLater()));
    m_pThread->start(QThread::InheritPriority);
    connect(this, SIGNAL(initialRequst()), m_pRequest, SLOT(Initial()));
    // Emitted in this thread for an object living in another, the signal is queued: Initial() runs
    // in the worker's thread once its event loop is up.
    emit initialRequst();
  }

  // Uninit leaves these connections in place, so a second Init would double them, and each answer
  // would be handled twice, without UniqueConnection. An answer emitted from the worker's thread
  // is queued to this object's thread, which is why the retry state needs no mutex.
  connect(m_pSettings, SIGNAL(SettingsUpdated()), this, SLOT(UpdateSettings()), Qt::UniqueConnection);
  connect(this, SIGNAL(GetSubCenterListResponse(int, QVariantList)), this,
          SLOT(TriggerGetSubCenterList(int, QVariantList)), Qt::UniqueConnection);
  connect(this, SIGNAL(SignInQuillnestResponse(int, QVariantMap)), this,
          SLOT(TriggerSignInQuillNest(int, QVariantMap)), Qt::UniqueConnection);
  connect(this, SIGNAL(RootPathResponse(int, QVariantMap)), this, SLOT(TriggerRootPathResponse(int, QVariantMap)),
          Qt::UniqueConnection);
  // SignOut has stopped the retries already, but a storage answer arriving before the sign-out is
  // answered can start the timer again; this stops it a second time.
  connect(this, SIGNAL(SignOutResponse(int, QVariantMap)), this, SLOT(StopStorageRetries()), Qt::UniqueConnection);
  m_lifeCycle.SetInitialized(true);
  return VN_RET_OK;
}

// The logger and the main settings are required, and failing to get either fails Init. The users
// file is optional.
int VNCommunication::AttachPlugins()
{
  m_pLogger = VNFindService<VNLoggerInterface>(m_pContext, "VNLoggerInterface");
  if (!VNStartService(m_pLogger, m_properties, nullptr)) {
    qDebug() << QStringLiteral("Module %1 is invalid").arg(QStringLiteral("com.vns.log4qt"));
    return VN_RET_FAILED;
  }

  m_pSettings = VNFindService<VNSettingsInterface>(m_pContext, "VNSettingsInterface");
  // The order matters: the settings service is initialized before an instance is asked of it, and
  // the test stops at the first step that fails.
  if (!m_pSettings || m_pSettings->Init(m_properties) != VN_RET_OK ||
      m_pSettings->CreateInstance(m_varMainHandle, m_properties) != VN_RET_OK) {
    qDebug() << QStringLiteral("Module %1 is invalid").arg(QStringLiteral("com.vns.settings"));
    return VN_RET_FAILED;
  }

  // Without an "app_path" property the executable's own folder is used, so the users file is
  // looked for in its Data folder.
  QString strProgramFolder = m_properties.value(QStringLiteral("app_path")).toString();
  if (strProgramFolder.isEmpty())
    strProgramFolder = QCoreApplication::applicationDirPath();
  const VNParameters users{
      {QStringLiteral("config"), QStringLiteral("%1/Data/%2").arg(strProgramFolder, QLatin1String(USERS_FILE))},
      {QStringLiteral("config_type"), 1}};
  QVariant handle;
  // A failure here is not passed on; m_varUsersHandle keeps the value it had, and UpdateSettings
  // reads the current server through it.
  if (m_pSettings->CreateInstance(handle, users) == VN_RET_OK)
    m_varUsersHandle = handle;
  return VN_RET_OK;
}

// Releases the services but leaves the request thread running, as that ends in the destructor. A
// second call finds the flag cleared and does nothing.
int VNCommunication::Uninit()
{
  if (!m_lifeCycle.Initialized())
    return VN_RET_OK;
  if (m_pSettings) {
    // The instance goes back while the settings service is still up, so this comes before its
    // Uninit.
    m_pSettings->ReleaseInstance(m_varMainHandle);
    m_pSettings->Uninit();
  }
  if (m_pLogger)
    m_pLogger->Uninit();
  ReleaseInstance(m_lifeCycle.Instance());
  m_lifeCycle.SetInitialized(false);
  return VN_RET_OK;
}

int VNCommunication::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(parameters);
  return m_lifeCycle.Create(varInstance);
}

int VNCommunication::ReleaseInstance(const QVariant& varInstance)
{
  return m_lifeCycle.Release(varInstance);
}

// Text logged before AttachPlugins has found a logger is dropped.
void VNCommunication::Log(const QString& strText) const
{
  if (m_pLogger)
    m_pLogger->Log(strText, LOG_LEVEL, QLatin1String(LOG_CATEGORY), QString(), -1);
}

// Joins base and path as they are. The paths begin with a slash, so a base should end without one.
// The lock is released on return, before Place takes m_mutex: the two mutexes are held one after
// the other here, not nested, and new code should keep to that.
QString VNCommunication::Url(BaseUrl base, const QString& strPath) const
{
  QMutexLocker locker(&m_settingsMutex);
  switch (base) {
  case BASE_WEB:
    return m_strWebUrl + strPath;
  case BASE_STORAGE:
    return m_strStorageUrl + strPath;
  case BASE_STORAGE_LOGIN:
    return m_strStorageLoginUrl + strPath;
  case BASE_AUTH:
    return m_strAuthUrl + strPath;
  }
  return QString();
}

int VNCommunication::RequestTimeoutMs() const
{
  QMutexLocker locker(&m_settingsMutex);
  return m_nRequestTimeoutMs;
}

// The format takes the storage address as %1 and the user name as %2. The name is m_strUserName, a
// different member from the m_strLoginName that SignIn fills; while it is empty the path has an
// empty segment.
QString VNCommunication::StorageUserUrl(const char* strFormat) const
{
  QString strUserName;
  {
    QMutexLocker locker(&m_mutex);
    strUserName = m_strUserName;
  }
  // The name is one path segment: a space, slash or '?' in it must not change the path.
  const QString strSegment = QString::fromLatin1(QUrl::toPercentEncoding(strUserName));
  QMutexLocker locker(&m_settingsMutex);
  // Both values go in by a single arg() call, which does not search inserted text for placeholders
  // again; an encoded name is full of percent signs. The name "a b/c" in "%1/users/%2/path" ends
  // as "/users/a%20b%2Fc/path" after the address.
  return QString::fromLatin1(strFormat).arg(m_strStorageUrl, strSegment);
}

// Puts a request where the worker will find it. VN_RET_OK means that it was placed, not that it
// was sent or succeeded. Job list and user info each have a slot for one request, in which a newer
// one replaces one still waiting; the rest go to the front or the back of the queue.
int VNCommunication::Place(const VNParameters& parameters, const char* strCmd, const QString& strUrl,
                           Placement placement, bool bGet)
{
  // A copy, so the caller's map stays as it was; a "cmd" or "url" the caller put in is
  // overwritten.
  VNParameters request(parameters);
  request.insert(QStringLiteral("cmd"), QString::fromLatin1(strCmd));
  request.insert(QStringLiteral("url"), strUrl);
  if (bGet)
    request.insert(QStringLiteral("requesttype"), 1);

  bool bWake = false;
  {
    QMutexLocker locker(&m_mutex);
    // Counted under the lock, so the numbers follow the order of placing even with several calling
    // threads. Withdrawn sorts by them.
    request.insert(QStringLiteral("placed"), ++m_nPlaced);
    switch (placement) {
    case PLACE_JOB_LIST:
      // The newest job list takes the slot; a page the user asked for that
      // has not left yet stays the user's when a refresh of the client's own
      // takes its place, or it would wait behind the client's own requests.
      if (!m_pendingJobList.isEmpty() && !VNRequest::IsBackground(m_pendingJobList))
        request.remove(QStringLiteral("background"));
      m_pendingJobList = request;
      return VN_RET_OK;
    case PLACE_USER_INFO:
      m_pendingUserInfo = request;
      // A request in a slot returns before the wake below, so placing it does not itself call
      // StartSending.
      return VN_RET_OK;
    case PLACE_FRONT:
      // Overtakes everything in the queue. Of two requests placed in front, the later one
      // therefore stands first.
      m_queue.prepend(request);
      break;
    case PLACE_BACK:
      m_queue.append(request);
      break;
    }
    // One wake serves a burst: while the flag is set, further requests join the queue without
    // posting another. Before Init there is no worker, so the flag stays unset and the first
    // request queued after Init wakes it for the earlier ones too.
    if (!m_bSendScheduled && m_pRequest) {
      m_bSendScheduled = true;
      bWake = true;
    }
  }
  // Queued, so StartSending runs in the worker's thread and not in the caller's. It is found by
  // name at run time, so renaming it breaks this without a compile error.
  if (bWake)
    QMetaObject::invokeMethod(m_pRequest, "StartSending", Qt::QueuedConnection);
  return VN_RET_OK;
}

int VNCommunication::SignIn(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  // Has to come before the Url call below, so that the request goes to the server chosen now and
  // not to the one read last time.
  UpdateSettings();
  {
    QMutexLocker locker(&m_mutex);
    // Kept beyond this request because RequestSignInQuillnest signs in to the storage with the
    // same name and password later, and again on each retry.
    m_strLoginName = parameters.value(QStringLiteral("username")).toString();
    m_strPassword = parameters.value(QStringLiteral("password")).toString();
  }
  return Place(parameters, "signin", Url(BASE_WEB, QStringLiteral("/api/user/login")), PLACE_FRONT);
}

// The retries are stopped through invokeMethod because a QTimer may be stopped only in its own
// thread: the call is direct when made in this object's thread and queued when made from another.
int VNCommunication::SignOut(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  // A storage retry waiting now would be for the account that is leaving.
  QMetaObject::invokeMethod(this, "StopStorageRetries", Qt::AutoConnection);
  return Place(parameters, "signout", Url(BASE_WEB, QStringLiteral("/api/user/logout")), PLACE_FRONT);
}

int VNCommunication::GetUserinfo(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  // Uses the single slot, so several calls before the worker takes it end in one request, with the
  // newest parameters.
  return Place(parameters, "userinfo", Url(BASE_WEB, QStringLiteral("/api/user/info")), PLACE_USER_INFO);
}

// The plain request methods follow this form: the instance is ignored, the caller's parameters
// travel along unchanged, and the request joins the back of the queue. The command names the
// request for the worker.
int VNCommunication::Unzip(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "unzip", Url(BASE_WEB, QStringLiteral("/api/file/unzip")));
}

int VNCommunication::StopJobs(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "stopjob", Url(BASE_WEB, QStringLiteral("/api/job/stop")));
}

int VNCommunication::DeleteJobs(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "deljob", Url(BASE_WEB, QStringLiteral("/api/job/delete")));
}

int VNCommunication::RecoverJobs(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "recoverjob", Url(BASE_WEB, QStringLiteral("/api/job/recover")));
}

int VNCommunication::RestartJobs(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "restartjob", Url(BASE_WEB, QStringLiteral("/api/job/restart")));
}

int VNCommunication::PauseJobs(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  Q_UNUSED(parameters);
  return VN_RET_OK;
}

int VNCommunication::FullRender(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "fullrender", Url(BASE_WEB, QStringLiteral("/api/job/fast")));
}

int VNCommunication::GetJobList(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  // The parent-job dialog's list (identifier 1) is asked for once, when the
  // dialog opens: it queues like any request, as the job list's own refresh
  // would take its place in the pending slot and leave the dialog unanswered.
  const bool bParentList = parameters.value(QLatin1String(VNWebApi::IDENTIFIER)).toInt() == 1;
  return Place(parameters, "joblist", Url(BASE_WEB, QStringLiteral("/api/job/list")),
               bParentList ? PLACE_BACK : PLACE_JOB_LIST);
}

int VNCommunication::GetJobListGuid(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  // Same address as GetJobList but with its own command and a place in the queue, so a refresh of
  // the job list cannot replace it.
  return Place(parameters, "joblistguid", Url(BASE_WEB, QStringLiteral("/api/job/list")));
}

int VNCommunication::GetFileList(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "filelist", Url(BASE_WEB, QStringLiteral("/api/file/tree")));
}

int VNCommunication::GetJobInfo(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "jobinfo", Url(BASE_WEB, QStringLiteral("/api/job/info")));
}

int VNCommunication::GetFrames(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "frames", Url(BASE_WEB, QStringLiteral("/api/frame/list")));
}

int VNCommunication::SkipFrame(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "skipframe", Url(BASE_WEB, QStringLiteral("/api/frame/skip")));
}

int VNCommunication::ResetFrame(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "resetframe", Url(BASE_WEB, QStringLiteral("/api/frame/reset")));
}

int VNCommunication::SubmitScene(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "submitscene", Url(BASE_WEB, QStringLiteral("/api/job/submit")));
}

int VNCommunication::CopySame(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "filecheck", Url(BASE_WEB, QStringLiteral("/api/file/check")));
}

// The identifier picks the operation, 0 to 3. A missing or non-numeric one reads as 0 and is
// therefore sent as "addgroup"; other numbers fall through to the end.
int VNCommunication::GroupOps(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  switch (parameters.value(QStringLiteral("identifier")).toInt()) {
  case 0:
    return Place(parameters, "addgroup", Url(BASE_WEB, QStringLiteral("/api/job/createtag")));
  case 1:
    return Place(parameters, "delgroup", Url(BASE_WEB, QStringLiteral("/api/job/deletetag")));
  case 2:
    return Place(parameters, "getgroups", Url(BASE_WEB, QStringLiteral("/api/job/tags")));
  case 3:
    return Place(parameters, "groupjobs", Url(BASE_WEB, QStringLiteral("/api/job/tagjobs")));
  default:
    break;
  }
  // No command: the worker drops it unsent, also when the caller gave a URL.
  VNParameters request(parameters);
  request.remove(QStringLiteral("url"));
  request.remove(QStringLiteral("cmd"));
  // The request is added directly, not through Place, so the shared queue has to be locked here.
  // It gets no "placed" number and wakes nobody.
  QMutexLocker locker(&m_mutex);
  m_queue.append(request);
  return VN_RET_OK;
}

int VNCommunication::GetAuthKey(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "getauthkey", Url(BASE_AUTH, QStringLiteral("/api/user/getAuthKey")));
}

int VNCommunication::GetProjectList(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "projectlist", Url(BASE_WEB, QStringLiteral("/api/project/list")));
}

int VNCommunication::GetPoolId(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "poolid", Url(BASE_WEB, QStringLiteral("/api/resource/userpools")));
}

int VNCommunication::GetSubCenterList(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  VNParameters request(parameters);
  // Replaces a "version" the caller may have given. The list that comes back is handled by
  // TriggerGetSubCenterList, the start of the storage chain.
  request.insert(QStringLiteral("version"), QLatin1String(SUBCENTER_VERSION));
  return Place(request, "subcenterlist", Url(BASE_WEB, QStringLiteral("/subcenter/list")), PLACE_BACK, true);
}

int VNCommunication::GetRootPath(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  // The user's name is part of the address, so it has to be known by the time of the call; the
  // address is not built again when the request is sent.
  return Place(parameters, "rootpath", StorageUserUrl("%1/users/%2/path"), PLACE_BACK, true);
}

int VNCommunication::CreateFolder(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "createfolder", StorageUserUrl("%1/users/%2/folders"));
}

int VNCommunication::SignInQuillnest(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  // Goes to the storage login address, which is one setting for all servers, unlike the storage
  // address itself.
  return Place(parameters, "signinquillnest", Url(BASE_STORAGE_LOGIN, QStringLiteral("/login")));
}

int VNCommunication::GetLatestVersion(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  QString strProgramFolder = m_properties.value(QStringLiteral("app_path")).toString();
  if (strProgramFolder.isEmpty())
    strProgramFolder = QCoreApplication::applicationDirPath();
  // The updater's own file, read as it is now on every call.
  const QSettings updater(QStringLiteral("%1/conf/%2").arg(strProgramFolder, QLatin1String(UPDATER_FILE)),
                          QSettings::IniFormat);
  // The whole address comes from the updater's file, with no path added. If the file or the key is
  // missing it is empty, and the request is placed all the same.
  return Place(parameters, "getlatestversion", updater.value(QStringLiteral("server01/servicescenter")).toString());
}

int VNCommunication::GetRenderOutput(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "getrenderoutput", Url(BASE_WEB, QStringLiteral("/api/job/outputv2")));
}

int VNCommunication::GetCompressRenderOutput(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "getcompressrenderoutput", Url(BASE_WEB, QStringLiteral("/api/file/zip")));
}

int VNCommunication::GetCompressRenderOutputList(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "getcompressrenderoutputlist", Url(BASE_WEB, QStringLiteral("/api/file/zipList")));
}

int VNCommunication::SetJobPriority(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "setpriority", Url(BASE_WEB, QStringLiteral("/api/job/updatepriority")));
}

int VNCommunication::RestartFailedFrames(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "restartfailedframes", Url(BASE_WEB, QStringLiteral("/api/frame/resetfailed")));
}

int VNCommunication::AllowedTransferType(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "allowedtransfertype", Url(BASE_WEB, QStringLiteral("/api/file/TransmissionTypes")));
}

int VNCommunication::GetMultiJobInfo(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "getmultijobinfo", Url(BASE_WEB, QStringLiteral("/api/job/multijobinfo")));
}

int VNCommunication::Decompress(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  // Differs from Unzip in both command and path, so the two kinds of request stay distinct in the
  // queue.
  return Place(parameters, "decompress", Url(BASE_WEB, QStringLiteral("/api/file/unzip2")));
}

int VNCommunication::DecompressStatus(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  return Place(parameters, "decompressstatus", Url(BASE_WEB, QStringLiteral("/api/file/unzipList")));
}

int VNCommunication::GetAsperaInfo(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  // Sent as GET, which Place marks with "requesttype" 1; without the last argument that key is not
  // added.
  return Place(parameters, "asperainfo", Url(BASE_WEB, QStringLiteral("/api/web/v1/server/transmission_secret")),
               PLACE_BACK, true);
}

// Takes back the owner's background requests that have not been sent, and returns their
// identifiers in the order they were placed. Requests the user asked for stay, and so does a
// waiting user info request, whose slot is not searched.
QStringList VNCommunication::Withdraw(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  const QString strOwner = parameters.value(QStringLiteral("owner")).toString();
  // Without this check an empty owner would match every background request that names no owner.
  if (strOwner.isEmpty())
    return QStringList();
  const auto owned = [&strOwner](const VNParameters& request) {
    return request.value(QStringLiteral("owner")).toString() == strOwner && VNRequest::IsBackground(request);
  };
  QList<VNParameters> withdrawn;
  {
    // One lock covers the search of all the places, so a request moved from one to another under
    // the same mutex cannot slip past between two loops.
    QMutexLocker locker(&m_mutex);
    // What the request thread took and has not sent yet stays there.
    for (auto it = m_inTransit.begin(); it != m_inTransit.end();) {
      if (owned(it.value())) {
        withdrawn.append(it.value());
        // erase() returns the next position, so the iterator is advanced only when an entry is
        // kept.
        it = m_inTransit.erase(it);
      } else {
        ++it;
      }
    }
    for (QList<VNParameters>* pList : {&m_queue, &m_backgroundWaiting}) {
      for (auto it = pList->begin(); it != pList->end();) {
        if (owned(*it)) {
          withdrawn.append(*it);
          it = pList->erase(it);
        } else {
          ++it;
        }
      }
    }
    if (!m_pendingJobList.isEmpty() && owned(m_pendingJobList)) {
      withdrawn.append(m_pendingJobList);
      // An empty map is what marks the slot as free.
      m_pendingJobList.clear();
    }
  }
  // Runs after the lock is released, so that writing the log does not hold up the worker. An owner
  // with nothing withdrawn gets an empty list.
  return Withdrawn(withdrawn).value(strOwner).toStringList();
}

// Logs the given requests and groups their identifiers by owner. Owner "a" with identifiers 9,
// placed as 7, and 4, placed as 5, gives "a" the list "4", "9". The list is taken by value because
// it is sorted here.
QVariantMap VNCommunication::Withdrawn(QList<VNParameters> withdrawn) const
{
  // In the order they were placed, wherever each was found.
  std::sort(withdrawn.begin(), withdrawn.end(), [](const VNParameters& a, const VNParameters& b) {
    // The position in a list will not do for the order, since requests come from several lists and
    // some were put in front.
    return a.value(QStringLiteral("placed")).toLongLong() < b.value(QStringLiteral("placed")).toLongLong();
  });
  QVariantMap mapOwners;
  for (const VNParameters& request : qAsConst(withdrawn)) {
    const QString strOwner = request.value(QStringLiteral("owner")).toString();
    // A request without an owner has nobody to be reported to, so it is left out of both the log
    // and the result.
    if (strOwner.isEmpty())
      continue;
    const QString strIdentifier = request.value(QStringLiteral("identifier")).toString();
    Log(QStringLiteral("cmd: %1; identifier: %2; withdrawn, not sent")
            .arg(request.value(QStringLiteral("cmd")).toString(), strIdentifier));
    mapOwners.insert(strOwner, mapOwners.value(strOwner).toStringList() << strIdentifier);
  }
  return mapOwners;
}

// Runs on every SignIn and whenever the settings report a change. All values are read first and
// stored together under one lock, so another thread does not get the new server's name with the
// old server's addresses.
void VNCommunication::UpdateSettings()
{
  if (!m_pSettings)
    return;
  QVariant value;
  // The current server's name comes from the users file and becomes part of the keys below: with
  // "s3" the web address is read from "vns.web.s3/server".
  m_pSettings->GetValue(value, m_varUsersHandle, QStringLiteral("vns.general/currentserver"));
  const QString strServer = value.toString();
  auto read = [this](const QString& strKey) {
    QVariant varValue;
    m_pSettings->GetValue(varValue, m_varMainHandle, strKey);
    return varValue.toString();
  };
  const QString strWeb = read(QStringLiteral("vns.web.%1/server").arg(strServer));
  const QString strStorage = read(QStringLiteral("vns.web.%1/qns").arg(strServer));
  const QString strUdtServer = read(QStringLiteral("vns.web.%1/udtserver").arg(strServer));
  const QString strUdtPort = read(QStringLiteral("vns.web.%1/udtport").arg(strServer));
  const QString strStorageLogin = read(QStringLiteral("vns.web/qnsserver"));
  // Issued to this client by the storage back end and the web site; shipped
  // in the main configuration rather than built in.
  const QString strAppKey = read(QStringLiteral("vns.web/qnsappkey"));
  const QString strAuth = read(QStringLiteral("vns.web/authserver"));
  bool bLimit = false;
  const double dLimitSeconds = read(QStringLiteral("vns.web/requesttimeout")).trimmed().toDouble(&bLimit);
  // No value, a word or a limit of nothing: the default, never an endless wait.
  const int nLimitMs = bLimit && dLimitSeconds * 1000.0 >= 1.0 && dLimitSeconds <= 24 * 3600
                           ? int(dLimitSeconds * 1000.0)
                           : DEFAULT_REQUEST_TIMEOUT_MS;

  QMutexLocker locker(&m_settingsMutex);
  m_nRequestTimeoutMs = nLimitMs;
  m_strCurrentServer = strServer;
  m_strWebUrl = strWeb;
  m_strStorageUrl = strStorage;
  m_strUdtServer = strUdtServer;
  m_strUdtPort = strUdtPort;
  m_strStorageLoginUrl = strStorageLogin;
  m_strStorageAppKey = strAppKey;
  m_strAuthUrl = strAuth;
}

// Looks for the entry of the current server, stores its storage and UDT addresses and goes on to
// the storage sign-in. After a failed request, or when no entry matches, it only logs, and the
// chain does not start.
void VNCommunication::TriggerGetSubCenterList(int nRet, QVariantList lstData)
{
  QString strServer;
  {
    QMutexLocker locker(&m_settingsMutex);
    strServer = m_strCurrentServer;
  }
  if (nRet == API_RET_SUCCESS) {
    for (const QVariant& varEntry : qAsConst(lstData)) {
      const QVariantMap entry = varEntry.toMap();
      m_strSubCenterId = entry.value(QLatin1String(VNWebApi::SubCenterEntry::ID)).toString();
      // The server's name is the entry's id with an "s" in front: id 3 belongs to "s3".
      if (QStringLiteral("s%1").arg(m_strSubCenterId) != strServer)
        continue;

      QString strStorage = entry.value(QLatin1String(VNWebApi::SubCenterEntry::QNS)).toString();
      // StorageUserUrl adds "/users" straight after the address, so a closing slash would be
      // doubled.
      if (strStorage.endsWith(QLatin1Char('/')))
        strStorage.chop(1);
      QString strUdtServer;
      QString strUdtPort;
      {
        QMutexLocker locker(&m_settingsMutex);
        // An entry that lists no UDT server keeps the values read from the settings; otherwise the
        // first server in the list is used.
        strUdtServer = m_strUdtServer;
        strUdtPort = m_strUdtPort;
      }
      const QVariantList servers = entry.value(QLatin1String(VNWebApi::SubCenterEntry::UDT_SERVER)).toList();
      if (!servers.isEmpty()) {
        const QVariantMap first = servers.first().toMap();
        strUdtServer = first.value(QLatin1String(VNWebApi::SubCenterEntry::IP)).toString();
        strUdtPort = first.value(QLatin1String(VNWebApi::SubCenterEntry::PORT)).toString();
      }
      {
        QMutexLocker locker(&m_settingsMutex);
        m_strStorageUrl = strStorage;
        m_strUdtServer = strUdtServer;
        m_strUdtPort = strUdtPort;
      }
      // UpdateSettings reads these same keys, so without writing them back the next sign-in would
      // replace the addresses just received with the earlier ones.
      m_pSettings->SetValue(m_varMainHandle, QStringLiteral("vns.web.%1/qns").arg(strServer), strStorage);
      m_pSettings->SetValue(m_varMainHandle, QStringLiteral("vns.web.%1/udtserver").arg(strServer), strUdtServer);
      m_pSettings->SetValue(m_varMainHandle, QStringLiteral("vns.web.%1/udtport").arg(strServer), strUdtPort);
      m_pSettings->SetValue(m_varMainHandle, QStringLiteral("vns.web.%1/subcenterid").arg(strServer),
                            m_strSubCenterId);
      // A new list starts the chain afresh.
      StopStorageRetries();
      RequestSignInQuillnest();
      return;
    }
  }
  Log(QStringLiteral("Get udt server port failed and will not login quillnest, and can not get root path"));
}

// Also the step that a retry repeats. The name and password are read afresh each time, so it uses
// those of the latest SignIn, and each mutex is released before the next is taken.
void VNCommunication::RequestSignInQuillnest()
{
  VNParameters parameters;
  {
    QMutexLocker locker(&m_mutex);
    parameters.insert(QStringLiteral("username"), m_strLoginName);
    parameters.insert(QStringLiteral("password"), m_strPassword);
  }
  {
    QMutexLocker locker(&m_settingsMutex);
    parameters.insert(QStringLiteral("appkey"), m_strStorageAppKey);
  }
  SignInQuillnest(1, parameters);
}

// The token alone decides: the return code is ignored, and an answer without a token counts as a
// failure and is tried again later.
void VNCommunication::TriggerSignInQuillNest(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  m_strAccessId = mapData.value(QLatin1String(VNWebApi::QuillnestLoginData::ACCESS_ID)).toString();
  m_strAccessToken = mapData.value(QLatin1String(VNWebApi::QuillnestLoginData::ACCESS_TOKEN)).toString();
  if (!m_strAccessToken.isEmpty()) {
    // The next step starts its own count, so its first failure waits one second whatever the
    // sign-in had reached.
    m_nRetryDelay = 0;
    RequestRootPath();
    return;
  }
  ScheduleStorageRetry(STEP_SIGN_IN);
  Log(QStringLiteral("Login quillnest failed, and can not get root path"));
}

void VNCommunication::RequestRootPath()
{
  // The pair comes from the last answer to the storage sign-in. A retry of this step sends the
  // same pair and does not sign in again.
  const VNParameters parameters{{QStringLiteral("access_token"), m_strAccessToken},
                                {QStringLiteral("access_id"), m_strAccessId}};
  GetRootPath(1, parameters);
}

void VNCommunication::TriggerRootPathResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  // An empty path counts as a failure whatever the return code says. Any other path ends the
  // chain, and the delay goes back to its start.
  if (mapData.value(QLatin1String(VNWebApi::RootPathData::PATH)).toString().isEmpty()) {
    ScheduleStorageRetry(STEP_ROOT_PATH);
    return;
  }
  m_nRetryDelay = 0;
}

// Repeated failures wait 1, 2, 4, 8, 16 and 32 seconds, then 60, as 64 is over the limit, and 60
// from then on. A delay of 0 means no failure since the last success. Starting a running timer
// restarts it, so one step at most is waiting.
void VNCommunication::ScheduleStorageRetry(StorageStep step)
{
  m_nRetryDelay = m_nRetryDelay == 0 ? STORAGE_RETRY_FIRST_MS : qMin(m_nRetryDelay * 2, STORAGE_RETRY_MAX_MS);
  m_retryStep = step;
  m_pRetryTimer->start(m_nRetryDelay);
}

void VNCommunication::RetryStorageStep()
{
  const StorageStep step = m_retryStep;
  // Cleared before the step runs, so that a further timeout finds STEP_NONE and sends nothing
  // until a new failure sets a step.
  m_retryStep = STEP_NONE;
  if (step == STEP_SIGN_IN)
    RequestSignInQuillnest();
  else if (step == STEP_ROOT_PATH)
    RequestRootPath();
}

// Clears the step and the delay along with the timer, so the next failure begins again at one
// second. A storage request already placed is not taken back. Must run in this object's thread
// because of the timer.
void VNCommunication::StopStorageRetries()
{
  m_pRetryTimer->stop();
  m_retryStep = STEP_NONE;
  m_nRetryDelay = 0;
}
