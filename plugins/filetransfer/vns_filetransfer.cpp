/*
 * Routes each upload and download to one of three transfer paths (the FTP queues, RUXO or Aspera)
 * and turns every path's result into this service's own signals. Init attaches the settings,
 * logger and communication services, loads the settings, builds the paths and only then marks the
 * service ready. Replies from the communication service fill in the account, root path and allowed
 * types, and the current transfer type decides where the next file goes. Results come back through
 * UploadFinished and DownloadFinished, and StopPaths takes the paths down again before the service
 * goes.
 */
#include "vns_filetransfer.h"

#include "vns_asperasecret.h"
#include "vns_asperatransfer.h"
#include "vns_attach.h"
#include "vns_communicationinterface.h"
#include "vns_loggerinterface.h"
#include "vns_settingsinterface.h"
#include "vns_templatequeue.h"
#include "vns_udttransfer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSemaphore>
#include <QSharedPointer>
#include <QTextCodec>
#include <QThread>
#include <QThreadPool>
#include <climits>

#include <limits>

namespace {

const char* const PLUGIN_ID = "com.vns.filetransfer";
const char* const USERS_FILE = "com.vns.users.ini";
const char* const CATEGORY = "default";

// How long a plugin stop waits for the Aspera path to end its jobs and for
// its thread to end.
const int ASPERA_STOP_WAIT_MS = 30000;

// The service as the FTP queues' callbacks find it. It is null before the constructor and after
// the destructor, so users test it on each call.
QAtomicPointer<VNFileTransfer> s_pInstance;

// Builds a result in the shape UploadFinished and DownloadFinished read, so a refused request ends
// by the same route as a failed transfer.
QVariantMap Failure(const QString& strMessage)
{
  return {{QStringLiteral("errorCode"), 1}, {QStringLiteral("errorMessage"), strMessage}};
}

// A path that may leave the folder it names, or that breaks a line-based
// peer protocol (FTP commands) or a log line.
QString PathProblem(const QString& strPath)
{
  if (strPath.contains(QLatin1Char('\r')) || strPath.contains(QLatin1Char('\n')))
    return QStringLiteral("line break in path");
  // Backslashes are turned first so that both separators split alike: "a\..\b" gives "a", "..",
  // "b" and is refused. Whole parts are compared, so a name such as "a..b" passes.
  const QStringList parts = QString(strPath).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
  if (parts.contains(QStringLiteral("..")))
    return QStringLiteral("\"..\" in path");
  // An empty string means no problem; CheckRequest relies on this.
  return QString();
}

} // namespace

VNFileTransfer::VNFileTransfer()
{
  // FTP is allowed before any reply arrives, so CheckTransferType always has a type to fall back
  // on.
  m_allowedTypes.insert(TRANSFER_FTP);
  // Settings travel to the Aspera thread through a queued connection, and Qt can copy an argument
  // into such an event only if its type is registered under this name.
  qRegisterMetaType<TRANS_SETTINGS>("TRANS_SETTINGS");
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
  s_pInstance.storeRelease(this);
  if (QCoreApplication::instance())
    connect(QCoreApplication::instance(), SIGNAL(aboutToQuit()), this, SLOT(Quit()));
}

VNFileTransfer::~VNFileTransfer()
{
  // The order matters: StopPaths still logs, so the logger is dropped after it, and the queues'
  // callbacks can still find the service while the queues are deleted. The instance pointer is
  // cleared last, and only if it still points to this object.
  StopPaths();
  Uninit();
  m_pLogger.storeRelease(nullptr);
  s_pInstance.testAndSetOrdered(this, nullptr);
}

VNFileTransfer* VNFileTransfer::GetInstance()
{
  return s_pInstance.loadAcquire();
}

void VNFileTransfer::Log(const QString& strText, const QString& strCategory)
{
  // The pointer is loaded once, so the test and the call use the same logger. Before AttachPlugins
  // has stored one, the text is dropped.
  if (VNLoggerInterface* pLogger = m_pLogger.loadAcquire())
    pLogger->Log(strText, 128, strCategory, QString(), -1);
}

int VNFileTransfer::TransferType() const
{
  return m_nTransferType.loadAcquire();
}

// A second call while initialised changes nothing and succeeds. A failure of the context or of
// AttachPlugins returns before any path is made and leaves the life cycle uninitialised, so Init
// can be tried again.
int VNFileTransfer::Init(const VNParameters& properties)
{
  if (m_lifeCycle.Initialized())
    return VN_RET_OK;
  m_pContext = VNPluginContext(properties);
  if (!m_pContext)
    return VN_RET_FAILED;
  m_properties = properties;
  if (AttachPlugins(QString()) != VN_RET_OK)
    return VN_RET_FAILED;

  // Must follow AttachPlugins, which opens the settings handles, and precede the queues, whose
  // constructors take the host and the limits read here.
  LoadSettings();

  // Below 1 would leave the queue without a worker and its items without an
  // end; more than 3 sessions per direction the servers do not want.
  if (m_nMaxDownload < 1 || m_nMaxDownload > 3) {
    // A missing setting reads as 0 and so becomes 3, as does a stored 5. The corrected value is
    // written back when the users file is open.
    m_nMaxDownload = 3;
    if (m_pSettings && m_varUsersHandle.isValid())
      m_pSettings->SetValue(m_varUsersHandle, QStringLiteral("vns.ftp/maxdownload"), 3);
  }
  if (m_nMaxUpload < 1 || m_nMaxUpload > 3) {
    m_nMaxUpload = 3;
    if (m_pSettings && m_varUsersHandle.isValid())
      m_pSettings->SetValue(m_varUsersHandle, QStringLiteral("vns.ftp/maxupload"), 3);
  }

  // This is the process-wide pool, so the limit also holds for pool users outside this service.
  QThreadPool::globalInstance()->setMaxThreadCount(500);

  VNFtpOptions options;
  // The settings service is the users file's one writer in the client.
  options.usersSettings.fnRead = [](const QString& strKey) {
    // The service is looked up at each call instead of being captured, so a callback that runs
    // after the destructor gets an empty value rather than a dangling pointer.
    VNFileTransfer* pService = VNFileTransfer::GetInstance();
    return pService ? pService->UsersValue(strKey) : QVariant();
  };
  options.usersSettings.fnWrite = [](const QString& strKey, const QVariant& value) {
    if (VNFileTransfer* pService = VNFileTransfer::GetInstance())
      pService->SetUsersValue(strKey, value);
  };
  options.fnLog = [](const QString& strText) {
    if (VNFileTransfer* pService = VNFileTransfer::GetInstance())
      pService->Log(strText, QStringLiteral("ftp"));
  };

  // Results pass through a slot that sorts success from failure, while progress is forwarded
  // signal to signal. The two signatures connect because Qt knows qint64 and qlonglong as one
  // type.
  m_pUploadQueue = new VNTemplateQueue(m_nMaxUpload, 500, m_strFtpHost, QStringLiteral("upload"), options);
  connect(m_pUploadQueue, SIGNAL(finished(QString, QVariantMap)), this, SLOT(UploadFinished(QString, QVariantMap)));
  connect(m_pUploadQueue, SIGNAL(UploadProgress(QString, qint64, qint64)), this,
          SIGNAL(UploadProgress(QString, qlonglong, qlonglong)));

  m_pDownloadQueue = new VNTemplateQueue(m_nMaxDownload, 500, m_strFtpHost, QStringLiteral("download"), options);
  connect(m_pDownloadQueue, SIGNAL(finished(QString, QVariantMap)), this,
          SLOT(DownloadFinished(QString, QVariantMap)));
  connect(m_pDownloadQueue, SIGNAL(DownloadProgress(QString, qint64, qint64)), this,
          SIGNAL(DownloadProgress(QString, qlonglong, qlonglong)));

  // Unlike the Aspera object, this one is not moved: it stays on the thread that runs Init.
  m_pUdtTransfer = new VNUdtTransfer();
  connect(m_pUdtTransfer, SIGNAL(UploadFinish(QString, QVariantMap)), this, SLOT(UploadFinished(QString, QVariantMap)));
  connect(m_pUdtTransfer, SIGNAL(DownloadFinish(QString, QVariantMap)), this,
          SLOT(DownloadFinished(QString, QVariantMap)));
  connect(m_pUdtTransfer, SIGNAL(UploadProgress(QString, qint64, qint64)), this,
          SIGNAL(UploadProgress(QString, qlonglong, qlonglong)));
  connect(m_pUdtTransfer, SIGNAL(DownloadProgress(QString, qint64, qint64)), this,
          SIGNAL(DownloadProgress(QString, qlonglong, qlonglong)));
  connect(this, SIGNAL(udtUpload(QVariantMap)), m_pUdtTransfer, SLOT(Upload(QVariantMap)));
  connect(this, SIGNAL(udtDownload(QVariantMap)), m_pUdtTransfer, SLOT(Download(QVariantMap)));
  connect(this, SIGNAL(stopUdtTask(QString)), m_pUdtTransfer, SLOT(StopUdtTask(QString)));
  connect(this, SIGNAL(setRUXOArguments(TRANS_SETTINGS)), m_pUdtTransfer, SLOT(UpdateConfig(TRANS_SETTINGS)));

  // Created without a parent because Qt refuses to move an object that has one to another thread.
  // StopPaths therefore has to delete it.
  m_pAsperaTransfer = new VNAsperaTransfer();
  m_pAsperaThread = new QThread(this);
  connect(this, SIGNAL(asperaUpload(QVariantMap)), m_pAsperaTransfer, SLOT(AsperaUpload(QVariantMap)));
  connect(this, SIGNAL(asperaDownload(QVariantMap)), m_pAsperaTransfer, SLOT(AsperaDownload(QVariantMap)));
  connect(this, SIGNAL(stopAsperaJob(QString)), m_pAsperaTransfer, SLOT(StopAsperaJob(QString)));
  connect(this, SIGNAL(initialAspera(QString, QString, QString, QString)), m_pAsperaTransfer,
          SLOT(InitialAspera(QString, QString, QString, QString)));
  connect(m_pAsperaTransfer, SIGNAL(DownloadFinish(QString, QVariantMap)), this,
          SLOT(DownloadFinished(QString, QVariantMap)));
  connect(m_pAsperaTransfer, SIGNAL(UploadFinish(QString, QVariantMap)), this,
          SLOT(UploadFinished(QString, QVariantMap)));
  connect(m_pAsperaTransfer, SIGNAL(UploadProgress(QString, qint64, qint64)), this,
          SIGNAL(UploadProgress(QString, qlonglong, qlonglong)));
  connect(m_pAsperaTransfer, SIGNAL(DownloadProgress(QString, qint64, qint64)), this,
          SIGNAL(DownloadProgress(QString, qlonglong, qlonglong)));
  connect(m_pAsperaTransfer, SIGNAL(TargetRateChanged(int, qint64)), this, SLOT(TargetRateChanged(int, qint64)));
  connect(this, SIGNAL(setAsperaArguments(TRANS_SETTINGS)), m_pAsperaTransfer,
          SLOT(SetAsperaArguments(TRANS_SETTINGS)));
  // The connections above stay valid after the move: an automatic connection picks direct or
  // queued delivery when the signal is emitted. From here on the Aspera slots run on their own
  // thread, and their results are queued back.
  m_pAsperaTransfer->moveToThread(m_pAsperaThread);
  m_pAsperaThread->start(QThread::InheritPriority);

  // Set last, with release order. A caller that reads 1 with acquire order in CheckRequest or Stop
  // therefore also sees the path pointers written above.
  m_bReady.storeRelease(1);
  m_lifeCycle.SetInitialized(true);
  return VN_RET_OK;
}

// Ends what Init made: the Aspera jobs and thread (bounded), the FTP queues
// and the RUXO path. A running QThread must not be destroyed with its parent.
void VNFileTransfer::StopPaths()
{
  // Cleared first so that CheckRequest and Stop turn callers away before the pointers below are
  // taken down.
  m_bReady.storeRelease(0);
  if (m_pAsperaThread) {
    bool bStopped = true;
    if (m_pAsperaThread->isRunning()) {
      // Shared between this function and the queued call. If the wait below times out, the call
      // may still run later and release the semaphore, which must then still exist; one on the
      // stack would be gone.
      QSharedPointer<QSemaphore> done(new QSemaphore());
      // A local copy for the lambda, since the member is set to null below while the queued call
      // may still be pending.
      VNAsperaTransfer* pAspera = m_pAsperaTransfer;
      // The context object lives on the Aspera thread, so the call runs there, after the requests
      // already queued for it.
      QMetaObject::invokeMethod(
          pAspera,
          [pAspera, done] {
            pAspera->StopAllJobs();
            done->release();
          },
          Qt::QueuedConnection);
      if (!done->tryAcquire(1, ASPERA_STOP_WAIT_MS))
        Log(QStringLiteral("aspera jobs did not stop in time"), QLatin1String(CATEGORY));
      // The event loop is asked to end only after the wait for the jobs, because StopAllJobs needs
      // it to be delivered. The two waits add up: with 30000 ms each, a stop can block for about
      // 60 seconds.
      m_pAsperaThread->quit();
      bStopped = m_pAsperaThread->wait(ASPERA_STOP_WAIT_MS);
    }
    if (bStopped) {
      // The object may be deleted from this thread because its own thread has ended and can no
      // longer run its slots.
      delete m_pAsperaTransfer;
      delete m_pAsperaThread;
    } else {
      // Still busy in the FASP kit: leave the thread and its object to the
      // process rather than abort it.
      Log(QStringLiteral("aspera thread did not end in time"), QLatin1String(CATEGORY));
      m_pAsperaThread->setParent(nullptr);
    }
    // Cleared in both outcomes, so a repeated StopPaths skips this block and Stop sends nothing to
    // the Aspera path.
    m_pAsperaTransfer = nullptr;
    m_pAsperaThread = nullptr;
  }
  delete m_pUploadQueue;
  m_pUploadQueue = nullptr;
  delete m_pDownloadQueue;
  m_pDownloadQueue = nullptr;
  if (m_pUdtTransfer) {
    // The path is told to quit before it is deleted. Quit may already have run from the
    // application's aboutToQuit, so VNUdtTransfer::Quit has to bear a second call.
    m_pUdtTransfer->Quit();
    delete m_pUdtTransfer;
    m_pUdtTransfer = nullptr;
  }
}

int VNFileTransfer::Uninit()
{
  ReleaseInstance(m_lifeCycle.Instance());
  m_lifeCycle.SetInitialized(false);
  return VN_RET_OK;
}

int VNFileTransfer::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(parameters);
  return m_lifeCycle.Create(varInstance);
}

int VNFileTransfer::ReleaseInstance(const QVariant& varInstance)
{
  return m_lifeCycle.Release(varInstance);
}

// The paths already run since Init, so there is nothing to start; the instance is only checked.
int VNFileTransfer::Launch(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(parameters);
  return m_lifeCycle.Check(varInstance);
}

int VNFileTransfer::Close(const QVariant& varInstance)
{
  return m_lifeCycle.Check(varInstance);
}

// The folder handed over by the host in "app_path" wins; the executable's folder serves when that
// is missing or empty.
QString VNFileTransfer::ProgramFolder() const
{
  const QString strFolder = m_properties.value(QStringLiteral("app_path")).toString();
  return strFolder.isEmpty() ? QCoreApplication::applicationDirPath() : strFolder;
}

// Attaches settings first, then the logger, then communication, and stops at the first that fails.
// Init passes an empty name, which includes the logger; with another name the logger is attached
// only if it is the one named.
int VNFileTransfer::AttachPlugins(const QString& strName)
{
  // The critical line tells whoever reads the console which module the
  // client could not start without; the logger has it too once it is there.
  auto invalid = [this](const char* moduleId) {
    Log(QStringLiteral("[%1] Module %2 is invalid").arg(QLatin1String(PLUGIN_ID), QLatin1String(moduleId)),
        QLatin1String(CATEGORY));
    VNReportInvalidModule(PLUGIN_ID, moduleId);
    return VN_RET_FAILED;
  };
  try {
    m_pSettings = VNFindService<VNSettingsInterface>(m_pContext, "VNSettingsInterface");
    QVariant varMain;
    // The order of the tests counts: the pointer is checked before it is used, and an instance is
    // requested only from a service that initialised.
    if (!m_pSettings || m_pSettings->Init(m_properties) != VN_RET_OK ||
        m_pSettings->CreateInstance(varMain, m_properties) != VN_RET_OK)
      return invalid("com.vns.settings");
    m_varMainHandle = varMain;
    QVariant varUsers;
    // A users file that cannot be opened does not fail the start. The handle keeps its former
    // value, and while it is invalid Value gives empty results and writes are skipped.
    if (VNOpenUsersSettings(m_pSettings, ProgramFolder(), USERS_FILE, varUsers))
      m_varUsersHandle = varUsers;

    if (strName.isEmpty() || strName == QLatin1String("com.vns.logger")) {
      VNLoggerInterface* pLogger = VNFindService<VNLoggerInterface>(m_pContext, "VNLoggerInterface");
      if (!VNStartService(pLogger, m_properties, nullptr))
        return invalid("com.vns.logger");
      m_pLogger.storeRelease(pLogger);
    }

    // The unique connection keeps a repeated attach from running UpdateSettings twice for one
    // signal; the communication connections below do the same.
    connect(m_pSettings, SIGNAL(SettingsUpdated()), this, SLOT(UpdateSettings()), Qt::UniqueConnection);

    m_pCommunication = VNFindService<VNCommunicationInterface>(m_pContext, "VNCommunicationInterface");
    int nInstance = -1;
    if (!VNStartService(m_pCommunication, m_properties, &nInstance)) {
      // A service that did not start must not stay reachable, since TriggerSignInResponse calls it
      // whenever the pointer is set.
      m_pCommunication = nullptr;
      return invalid("com.vns.communication");
    }
    m_varCommunication = nInstance;
    const Qt::ConnectionType eUnique = Qt::UniqueConnection;
    connect(m_pCommunication, SIGNAL(SignOutResponse(int, QVariantMap)), this,
            SLOT(TriggerSignOutResponse(int, QVariantMap)), eUnique);
    connect(m_pCommunication, SIGNAL(SignInResponse(int, QVariantMap)), this,
            SLOT(TriggerSignInResponse(int, QVariantMap)), eUnique);
    connect(m_pCommunication, SIGNAL(RootPathResponse(int, QVariantMap)), this,
            SLOT(TriggerRootPathResponse(int, QVariantMap)), eUnique);
    connect(m_pCommunication, SIGNAL(AllowedTransferTypeResponse(int, QVariantMap)), this,
            SLOT(TriggerAllowedTransferTypeResponse(int, QVariantMap)), eUnique);
    connect(m_pCommunication, SIGNAL(AsperaInfoResponse(int, QVariantMap)), this,
            SLOT(TriggerAsperaInfoResponse(int, QVariantMap)), eUnique);
    return VN_RET_OK;
  } catch (...) {
    // An exception from one of the services ends here as a plain failure code, so Init can report
    // it to the host like the others.
    return VN_RET_FAILED;
  }
}

// Returns the first problem found, or an empty string if the request may go on. Nothing is changed
// here; Upload and Download turn the text into a failed result.
QString VNFileTransfer::CheckRequest(const QVariantMap& mapInfo, bool bUpload) const
{
  if (!m_bReady.loadAcquire())
    return QStringLiteral("file transfer service is not initialised");
  if (mapInfo.value(QStringLiteral("identifier")).toString().isEmpty())
    return QStringLiteral("empty identifier");
  const QString strSource = mapInfo.value(QStringLiteral("srcFile")).toString();
  const QString strTarget = mapInfo.value(QStringLiteral("destFile")).toString();
  if (strSource.isEmpty())
    return QStringLiteral("empty source path");
  if (strTarget.isEmpty())
    return QStringLiteral("empty destination path");
  // Both paths are checked in both directions, since one of them is local and the other names a
  // place on the server.
  for (const QString& strPath : {strSource, strTarget}) {
    const QString strProblem = PathProblem(strPath);
    if (!strProblem.isEmpty())
      return strProblem;
  }
  // Only an upload's source can be examined on this machine; a download's source is on the server.
  // The tests go from missing to not a file to unreadable, so the message names the most basic
  // cause.
  if (bUpload) {
    const QFileInfo source(strSource);
    if (!source.exists())
      return QStringLiteral("source file does not exist: %1").arg(strSource);
    if (!source.isFile())
      return QStringLiteral("source is not a file: %1").arg(strSource);
    if (!source.isReadable())
      return QStringLiteral("source file is not readable: %1").arg(strSource);
  }
  return QString();
}

void VNFileTransfer::Upload(QVariantMap mapUploadInfo)
{
  const QString strProblem = CheckRequest(mapUploadInfo, true);
  if (!strProblem.isEmpty()) {
    // Results reach callers on the GUI thread and after the call returned,
    // as every path's do.
    const QString strId = mapUploadInfo.value(QStringLiteral("identifier")).toString();
    // The id and the text are copied into the call. With this object as context, Qt drops the call
    // if the service is destroyed before it is delivered.
    QMetaObject::invokeMethod(this, [this, strId, strProblem] { UploadFinished(strId, Failure(strProblem)); },
                              Qt::QueuedConnection);
    return;
  }
  // The type is read once per file, so a later change of type affects later files and leaves this
  // one on the path it was given to.
  switch (TransferType()) {
  case TRANSFER_RUXO:
    emit udtUpload(mapUploadInfo);
    break;
  case TRANSFER_ASPERA:
    emit asperaUpload(mapUploadInfo);
    break;
  default:
    // The queues' marks are 2 for upload and 1 for download, the reverse of
    // VNAsperaTransfer::Type, where upload is 1. The two must not be mixed.
    mapUploadInfo.insert(QStringLiteral("transferType"), 2);
    m_pUploadQueue->Add(mapUploadInfo);
    break;
  }
}

// Mirrors Upload, but without the checks on a local source file, and marks queued files with 1.
void VNFileTransfer::Download(QVariantMap mapDownloadInfo)
{
  const QString strProblem = CheckRequest(mapDownloadInfo, false);
  if (!strProblem.isEmpty()) {
    const QString strId = mapDownloadInfo.value(QStringLiteral("identifier")).toString();
    QMetaObject::invokeMethod(this, [this, strId, strProblem] { DownloadFinished(strId, Failure(strProblem)); },
                              Qt::QueuedConnection);
    return;
  }
  switch (TransferType()) {
  case TRANSFER_RUXO:
    emit udtDownload(mapDownloadInfo);
    break;
  case TRANSFER_ASPERA:
    emit asperaDownload(mapDownloadInfo);
    break;
  default:
    mapDownloadInfo.insert(QStringLiteral("transferType"), 1);
    m_pDownloadQueue->Add(mapDownloadInfo);
    break;
  }
}

// Which path holds the job is not recorded, and the type may have changed since it began, so the
// FTP queue of that direction and both other paths are asked. The return value comes from the FTP
// queue alone: any other strType gives 0 even though the Aspera and RUXO requests are sent.
int VNFileTransfer::Stop(QString strJobId, QString strType)
{
  if (!m_bReady.loadAcquire())
    return 0;
  int nResult = 0;
  if (strType == QLatin1String("upload") && m_pUploadQueue)
    nResult = m_pUploadQueue->Stop(strJobId);
  else if (strType == QLatin1String("download") && m_pDownloadQueue)
    nResult = m_pDownloadQueue->Stop(strJobId);
  if (m_pAsperaTransfer)
    emit stopAsperaJob(strJobId);
  if (m_pUdtTransfer)
    emit stopUdtTask(strJobId);
  return nResult;
}

// A result that carries no code says nothing about the file: it is no success.
static QVariantMap WithResultCode(QVariantMap mapData)
{
  // An empty map becomes code 1 with "no result code", while a map with errorCode 0 passes
  // unchanged. The callers' default of 0 for a missing code can therefore never turn silence into
  // success.
  if (!mapData.contains(QStringLiteral("errorCode"))) {
    mapData.insert(QStringLiteral("errorCode"), 1);
    mapData.insert(QStringLiteral("errorMessage"), QStringLiteral("no result code"));
  }
  return mapData;
}

// Where the uploads of all three paths end, as well as those CheckRequest refused. Each call emits
// one signal: UploadError for a nonzero code, otherwise UploadFinish.
void VNFileTransfer::UploadFinished(QString strId, QVariantMap mapData)
{
  mapData = WithResultCode(mapData);
  const int nCode = mapData.value(QStringLiteral("errorCode"), 0).toInt();
  if (nCode != 0) {
    const QString strMessage = mapData.value(QStringLiteral("errorMessage")).toString();
    emit UploadError(strId, strMessage);
    Log(QStringLiteral("upload error: %1").arg(strMessage), QLatin1String(CATEGORY));
    return;
  }
  emit UploadFinish(strId);
}

// The download counterpart of UploadFinished; its signals are named just Error and Finish.
void VNFileTransfer::DownloadFinished(QString strId, QVariantMap mapData)
{
  mapData = WithResultCode(mapData);
  const int nCode = mapData.value(QStringLiteral("errorCode"), 0).toInt();
  if (nCode != 0) {
    const QString strMessage = mapData.value(QStringLiteral("errorMessage")).toString();
    emit Error(strId, strMessage);
    Log(QStringLiteral("download error: %1").arg(strMessage), QLatin1String(CATEGORY));
    return;
  }
  emit Finish(strId);
}

// Runs when the application is about to quit and ends the RUXO path early. The FTP queues and the
// Aspera thread are left to StopPaths.
void VNFileTransfer::Quit()
{
  if (m_pUdtTransfer)
    m_pUdtTransfer->Quit();
}

// With no settings service or an invalid handle the result is an invalid QVariant, which callers
// read as 0 or as empty text.
QVariant VNFileTransfer::Value(const QVariant& varHandle, const QString& strKey)
{
  QVariant value;
  if (m_pSettings && varHandle.isValid())
    m_pSettings->GetValue(value, varHandle, strKey);
  return value;
}

QVariant VNFileTransfer::UsersValue(const QString& strKey)
{
  return Value(m_varUsersHandle, strKey);
}

// The value is silently dropped while the users file is not open.
void VNFileTransfer::SetUsersValue(const QString& strKey, const QVariant& value)
{
  if (m_pSettings && m_varUsersHandle.isValid())
    m_pSettings->SetValue(m_varUsersHandle, strKey, value);
}

// Builds the key of a per-server setting: with server id "s1", "udtport" becomes
// "vns.web.s1/udtport". It depends on m_strServerId, which LoadSettings reads first.
QString VNFileTransfer::ServerKey(const char* key) const
{
  return QStringLiteral("vns.web.%1/%2").arg(m_strServerId, QLatin1String(key));
}

void VNFileTransfer::LoadSettings()
{
  // Must come before any ServerKey call, or the values of the previous server would be read.
  m_strServerId = Value(m_varUsersHandle, QStringLiteral("vns.general/currentserver")).toString();

  const QString strHost = Value(m_varMainHandle, ServerKey("ftpserver")).toString();
  // Existing queues are told only of a host that is new and not empty. During Init there are none
  // yet, and they get the host through their constructors instead.
  if (!strHost.isEmpty() && strHost != m_strFtpHost) {
    if (m_pDownloadQueue)
      m_pDownloadQueue->SetHost(strHost, m_strUserName, m_strPassword);
    if (m_pUploadQueue)
      m_pUploadQueue->SetHost(strHost, m_strUserName, m_strPassword);
  }
  m_strFtpHost = strHost;

  ReadServerSettings();

  // Taken as stored, so they may be 0 or too large here; Init corrects them before it sizes the
  // queues.
  m_nMaxUpload = Value(m_varUsersHandle, QStringLiteral("vns.ftp/maxupload")).toInt();
  m_nMaxDownload = Value(m_varUsersHandle, QStringLiteral("vns.ftp/maxdownload")).toInt();

  // Until the allowed types are known the set holds FTP alone. Checking the stored type now would
  // replace a user's choice of Aspera or RUXO with FTP and write that to the users file.
  if (!m_bAllowedTypesReceived)
    return;
  CheckTransferType();
  // RUXO is set up again only when server, port, user and sub-center are all known; before sign-in
  // the user name is still missing.
  if (m_pUdtTransfer && !m_strUdtPort.isEmpty() && !m_strUdtServer.isEmpty() && !m_strUserName.isEmpty() &&
      !m_strSubCenterId.isEmpty())
    InitialUdt();
  emit setRUXOArguments(GetRuxoSettings());
  emit setAsperaArguments(GetAsperaSettings());
}

// Reads the per-server values that need no further action. The FTP host is left to LoadSettings
// because a change of it has to be passed to the queues.
void VNFileTransfer::ReadServerSettings()
{
  m_strAsperaHost = Value(m_varMainHandle, ServerKey("asperaserver")).toString();
  m_strUdtServer = Value(m_varMainHandle, ServerKey("udtserver")).toString();
  m_strUdtPort = Value(m_varMainHandle, ServerKey("udtport")).toString();
  m_strSubCenterId = Value(m_varMainHandle, ServerKey("subcenterid")).toString();
}

void VNFileTransfer::InitialUdt()
{
  if (!m_pUdtTransfer)
    return;
  // Seconds; a server that stays connected but stops answering ends the
  // request after this instead of holding its upload slot for good.
  const qint64 nSeconds = Value(m_varMainHandle, QStringLiteral("vns.ruxo/replytimeout")).toLongLong();
  // Seconds become milliseconds: 30 gives 30000. The upper bound, 2147483 seconds, keeps the
  // product within an int; zero, negative and larger values are passed on as 0.
  m_pUdtTransfer->SetReplyTimeout(nSeconds > 0 && nSeconds <= INT_MAX / 1000 ? int(nSeconds * 1000) : 0);
  m_pUdtTransfer->InitialUdt(m_strUdtServer, m_strUdtPort, GetRuxoMss(), m_strRootPath, m_strUserName,
                             m_strSubCenterId, GetVersion(), GetRuxoApp());
}

qint64 VNFileTransfer::RateValue(const QString& strKey, int nFactor)
{
  // Read whole: an int cut 3000000000 to a negative rate, and the Aspera
  // factor overflowed one from 268435456 on. What is no rate reads as 0, as
  // an unreadable value always did.
  bool bOk = false;
  const qint64 nValue = Value(m_varUsersHandle, strKey).toLongLong(&bOk);
  // The limit is divided instead of the value multiplied, so the test itself cannot overflow. With
  // factor 8 a stored 1000 gives 8000, and values above 1152921504606846975 give 0. nFactor must
  // be positive.
  if (!bOk || nValue < 0 || nValue > std::numeric_limits<qint64>::max() / nFactor)
    return 0;
  return nValue * nFactor;
}

// Target rates are passed on as stored, with factor 1, and the minimum rate is fixed at 0 rather
// than read from a setting.
TRANS_SETTINGS VNFileTransfer::GetRuxoSettings()
{
  TRANS_SETTINGS settings;
  settings.nUploadMode = Value(m_varUsersHandle, QStringLiteral("vns.ruxo/%1").arg(QLatin1String("uploadmode"))).toInt();
  settings.nDownloadMode =
      Value(m_varUsersHandle, QStringLiteral("vns.ruxo/%1").arg(QLatin1String("downloadmode"))).toInt();
  settings.nUploadTargetRate = RateValue(QStringLiteral("vns.ruxo/%1").arg(QLatin1String("uploadtargetrate")), 1);
  settings.nDownloadTargetRate = RateValue(QStringLiteral("vns.ruxo/%1").arg(QLatin1String("downloadtargetrate")), 1);
  settings.nMinRate = 0;
  return settings;
}

// All three rates are multiplied by 8 on the way to the Aspera path, and here the minimum rate
// does come from a setting.
TRANS_SETTINGS VNFileTransfer::GetAsperaSettings()
{
  TRANS_SETTINGS settings;
  settings.nUploadTargetRate = RateValue(QStringLiteral("vns.aspera/uploadtargetrate"), 8);
  settings.nDownloadTargetRate = RateValue(QStringLiteral("vns.aspera/downloadtargetrate"), 8);
  settings.nUploadMode = Value(m_varUsersHandle, QStringLiteral("vns.aspera/uploadmode")).toInt();
  settings.nDownloadMode = Value(m_varUsersHandle, QStringLiteral("vns.aspera/downloadmode")).toInt();
  settings.nMinRate = RateValue(QStringLiteral("vns.aspera/minrate"), 8);
  return settings;
}

QString VNFileTransfer::GetVersion()
{
  return Value(m_varUsersHandle, QStringLiteral("vns.general/version")).toString();
}

QString VNFileTransfer::GetRuxoApp()
{
  return Value(m_varMainHandle, QStringLiteral("vns.general/ruxoapp")).toString();
}

QString VNFileTransfer::GetRuxoMss()
{
  return Value(m_varMainHandle, QStringLiteral("vns.ruxo/mss")).toString();
}

// Makes the stored type current if it is allowed. Otherwise the type in use stays, if that is
// still allowed, or FTP takes over. For example, with Aspera stored, RUXO in use and only FTP and
// RUXO allowed, RUXO stays and is written back.
void VNFileTransfer::CheckTransferType()
{
  const int nOld = m_nTransferType.loadAcquire();
  int nType = Value(m_varUsersHandle, QStringLiteral("vns.transfer/type")).toInt();
  if (!m_allowedTypes.contains(nType)) {
    // A reply may withdraw the type in use as well; FTP is always allowed.
    nType = m_allowedTypes.contains(nOld) ? nOld : int(TRANSFER_FTP);
    // The type written is itself an allowed one, so a reload that follows this write finds nothing
    // to correct and does not write again.
    if (m_pSettings && m_varUsersHandle.isValid())
      m_pSettings->SetValue(m_varUsersHandle, QStringLiteral("vns.transfer/type"), nType);
  }
  // Stored before the change is announced, so a receiver of transferModeChanged that asks
  // TransferType gets the new type.
  m_nTransferType.storeRelease(nType);
  if (nType != nOld)
    ChangeTransferType(nType);
}

void VNFileTransfer::ChangeTransferType(int nType)
{
  // The queues are told only when FTP becomes the type in use; the signal below goes out for every
  // change.
  if (nType == TRANSFER_FTP && m_pUploadQueue && m_pDownloadQueue) {
    m_pUploadQueue->TransferModeChanged();
    m_pDownloadQueue->TransferModeChanged();
  }
  emit transferModeChanged(nType);
}

void VNFileTransfer::UpdateSettings()
{
  LoadSettings();
}

void VNFileTransfer::TriggerSignInResponse(int nRet, QVariantMap mapData)
{
  // A failed sign-in leaves the account, the root path and the queues as they were.
  if (nRet != 200)
    return;
  m_strUserName = mapData.value(QStringLiteral("username")).toString();
  m_strPassword = mapData.value(QStringLiteral("password")).toString();
  const QVariantMap data = mapData.value(QStringLiteral("data")).toMap();
  m_strRootPath = data.value(QStringLiteral("root")).toString();
  // The Aspera root is kept apart from m_strRootPath, so a reply without a root, or a later failed
  // root path reply, does not erase it.
  if (!m_strRootPath.isEmpty() && m_strRootPath != m_strAsperaRootPath) {
    m_strAsperaRootPath = m_strRootPath;
    Log(QStringLiteral("[Aspera] root path is %1").arg(m_strAsperaRootPath), QLatin1String(CATEGORY));
  }
  // Asked for only after the user name and the Aspera root are stored, because
  // TriggerAsperaInfoResponse needs both to handle the answer.
  if (m_pCommunication)
    m_pCommunication->GetAsperaInfo(m_varCommunication,
                                    {{QStringLiteral("username"), data.value(QStringLiteral("username")).toString()},
                                     {QStringLiteral("token"), data.value(QStringLiteral("token")).toString()}});
  if (m_pDownloadQueue) {
    // The queue gets the account before its timer is started, so what the timer sets off finds the
    // new login.
    m_pDownloadQueue->SetHost(m_strFtpHost, m_strUserName, m_strPassword);
    m_pDownloadQueue->StartTimer();
  }
  if (m_pUploadQueue) {
    m_pUploadQueue->SetHost(m_strFtpHost, m_strUserName, m_strPassword);
    m_pUploadQueue->StartTimer();
  }
  if (m_pCommunication)
    m_pCommunication->GetSubCenterList(m_varCommunication, VNParameters());
  // At a first sign-in the sub-center may not be known yet; this is then skipped and
  // TriggerRootPathResponse does the set-up.
  if (m_pUdtTransfer && !m_strUdtPort.isEmpty() && !m_strUdtServer.isEmpty() && !m_strUserName.isEmpty() &&
      !m_strSubCenterId.isEmpty())
    InitialUdt();
}

// The FTP queues are aborted whatever the reply's code says.
void VNFileTransfer::TriggerSignOutResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  Q_UNUSED(mapData);
  if (m_pUploadQueue)
    m_pUploadQueue->AbortAll();
  if (m_pDownloadQueue)
    m_pDownloadQueue->AbortAll();
}

void VNFileTransfer::TriggerRootPathResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  m_strRootPath = mapData.value(QStringLiteral("path")).toString();
  if (m_strRootPath.isEmpty()) {
    Log(QStringLiteral("Get root path failed"), QLatin1String(CATEGORY));
    return;
  }
  // The communication service wrote the sub-center's server, port and id
  // just before it asked for the root path; the reload that the file watch
  // brings may still be on its way.
  ReadServerSettings();
  InitialUdt();
}

void VNFileTransfer::TriggerAllowedTransferTypeResponse(int nRet, QVariantMap mapData)
{
  if (nRet == 200) {
    // "data" of another shape is a broken reply, not a withdrawal of every
    // type: read as one, it would put the stored type back to FTP.
    const QVariant varData = mapData.value(QStringLiteral("data"));
    // Missing data is let through and counts as an empty map, which leaves FTP alone. Data of a
    // wrong type returns before the received flag is set, so earlier types stay in force.
    if (varData.isValid() && varData.type() != QVariant::Map) {
      Log(QStringLiteral("allowed transfer types: a reply whose data is no map is ignored"), QLatin1String(CATEGORY));
      return;
    }
    const QVariantMap data = varData.toMap();
    // The set is rebuilt from FTP for each good reply, so a type the reply no longer lists is
    // withdrawn. Only the presence of a key counts; its value is not read.
    m_allowedTypes = {TRANSFER_FTP};
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
      if (it.key() == QLatin1String("TRANSMISSION_TYPE_ASPERA"))
        m_allowedTypes.insert(TRANSFER_ASPERA);
      else if (it.key() == QLatin1String("TRANSMISSION_TYPE_RUXO"))
        m_allowedTypes.insert(TRANSFER_RUXO);
    }
    // LoadSettings returns before sending these while no reply has arrived, so the paths get their
    // arguments here.
    emit setRUXOArguments(GetRuxoSettings());
    emit setAsperaArguments(GetAsperaSettings());
  }
  // Also reached for a code other than 200. The set is then unchanged, and the stored type is
  // checked against what was allowed before, which is FTP alone if no good reply ever came.
  m_bAllowedTypesReceived = true;
  CheckTransferType();
}

void VNFileTransfer::TriggerAsperaInfoResponse(int nRet, QVariantMap mapData)
{
  // Success is 0 for this reply, whereas the sign-in and allowed-types replies use 200.
  if (nRet != 0) {
    Log(QStringLiteral("fail to get aspera user and password"), QLatin1String(CATEGORY));
    return;
  }
  const QVariantMap data = mapData.value(QStringLiteral("data")).toMap();
  const QString strUser = data.value(QStringLiteral("aspera_user")).toString();
  const QByteArray secret = data.value(QStringLiteral("aspera_secret")).toByteArray();
  // The marker depends on a setting and on the signed-in user name, so the secret can be
  // unscrambled only with the m_strUserName that TriggerSignInResponse stored.
  const QString strMarker = VNAsperaMarker(
      Value(m_varMainHandle, QLatin1String(ASPERA_MARKER_KEY)).toString(), m_strUserName);
  const QString strPassword = VNUnscrambleAsperaSecret(secret, strMarker);
  // Without a root path the account is not handed over, and the Aspera path goes on refusing files
  // until a later reply brings it.
  if (!m_strAsperaRootPath.isEmpty())
    emit initialAspera(m_strAsperaHost, strUser, strPassword, m_strAsperaRootPath);
}

// Here nType follows VNAsperaTransfer::Type, 1 for upload and 2 for download; any other value is
// ignored.
void VNFileTransfer::TargetRateChanged(int nType, qint64 nTargetRate)
{
  if (nType == 1) {
    m_nAsperaUploadTargetRate = int(nTargetRate);
    if (m_pSettings && m_varUsersHandle.isValid())
      m_pSettings->SetValue(m_varUsersHandle, QStringLiteral("vns.aspera/uploadtargetrate"), m_nAsperaUploadTargetRate);
  } else if (nType == 2) {
    m_nAsperaDownloadTargetRate = int(nTargetRate);
    if (m_pSettings && m_varUsersHandle.isValid())
      m_pSettings->SetValue(m_varUsersHandle, QStringLiteral("vns.aspera/downloadtargetrate"),
                            m_nAsperaDownloadTargetRate);
  }
}
