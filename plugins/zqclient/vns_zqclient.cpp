#include "vns_zqclient.h"

#include "vns_attach.h"
#include "vns_baseappinterface.h"
#include "vns_communicationinterface.h"
#include "vns_configurationinterface.h"
#include "vns_filenames.h"
#include "vns_loggerinterface.h"
#include "vns_messageboxinterface.h"
#include "vns_previewerinterface.h"
#include "vns_rendercoreinterface.h"
#include "vns_settingsinterface.h"
#include "vns_uiloaderinterface.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QTextCodec>

namespace {

const char* const ZQCLIENT_ID = "com.vns.zqclient";
const char* const USERS_FILE = "com.vns.users.ini";
// The merger rewrites the users file; the settings service opens it after
// the merger has ended, or after this long.
const int MERGER_WAIT_MS = 5000;

void ReportInvalid(const char* strInterfaceId)
{
  qCritical().noquote() << QCoreApplication::translate("QObject", "[%1] Module %2 is invalid")
                               .arg(QLatin1String(ZQCLIENT_ID), QLatin1String(strInterfaceId));
}

// Init and CreateInstance of one attached service; its instance id goes to
// *pInstance when given.
template <class T>
bool Attach(ctkPluginContext* context, const char* key, const VNParameters& properties, T*& service, int* pInstance)
{
  service = VNFetchService<T>(context, key);
  return VNStartService(service, properties, pInstance);
}

} // namespace

VNZqClient::VNZqClient()
  : m_pMainWindow(new VNZqClientPrivate())
{
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
}

VNZqClient::~VNZqClient()
{
  Uninit();
  delete m_pMainWindow;
}

int VNZqClient::Init(const VNParameters& properties)
{
  if (m_lifeCycle.Initialized())
    return VN_RET_OK;
  ctkPluginContext* context = VNPluginContext(properties);
  if (!context)
    return VN_RET_FAILED;
  m_services.pContext = context;
  m_services.properties = properties;
  if (AttachPlugins(QString()) != VN_RET_OK)
    return VN_RET_FAILED;
  m_lifeCycle.SetInitialized(true);
  return VN_RET_OK;
}

int VNZqClient::Uninit()
{
  // The pointers go with the detach: the destructor runs Uninit again, and
  // the shared services count each of their users' ends.
  if (m_services.pSettings) {
    if (m_services.nMainHandle > 0)
      m_services.pSettings->ReleaseInstance(m_services.nMainHandle);
    m_services.pSettings->Uninit();
    m_services.pSettings = nullptr;
  }
  if (m_services.pLogger) {
    m_services.pLogger->Uninit();
    m_services.pLogger = nullptr;
  }
  if (m_lifeCycle.Initialized())
    ReleaseInstance(m_lifeCycle.Instance());
  m_lifeCycle.SetInitialized(false);
  return VN_RET_OK;
}

int VNZqClient::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(parameters);
  bool bFirst = false;
  const int nRet = m_lifeCycle.Create(varInstance, &bFirst);
  if (bFirst) {
    if (!m_pMainWindow)
      m_pMainWindow = new VNZqClientPrivate();
    ConnectMainWindow();
    m_pMainWindow->LoadGlobalSettings();
    m_pMainWindow->Build();
  }
  return nRet;
}

int VNZqClient::ReleaseInstance(const QVariant& varInstance)
{
  const int nRet = m_lifeCycle.Release(varInstance);
  // The main window goes with the instance; the next CreateInstance makes a new one.
  if (nRet == VN_RET_OK)
    delete m_pMainWindow;
  return nRet;
}

int VNZqClient::Launch(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(parameters);
  const int nRet = m_lifeCycle.Check(varInstance);
  if (nRet != VN_RET_OK)
    return nRet;

  ctkPluginContext* context = m_services.pContext;
  const QList<ctkServiceReference> references = context->getServiceReferences(QStringLiteral("VNBaseAppInterface"));
  for (const ctkServiceReference& reference : references) {
    QObject* object = context->getService(reference);
    auto* app = qobject_cast<VNBaseAppInterface*>(object);
    if (app && object != this)
      app->Launch(varInstance, m_services.properties);
  }
  if (m_pMainWindow)
    m_pMainWindow->FinishLaunch();
  return VN_RET_OK;
}

int VNZqClient::Close(const QVariant& varInstance)
{
  const int nRet = m_lifeCycle.Check(varInstance);
  if (nRet != VN_RET_OK)
    return nRet;
  if (m_pMainWindow)
    m_pMainWindow->close();
  return VN_RET_OK;
}

int VNZqClient::AttachPlugins(const QString& strPlugin)
{
  // A service that nobody registered makes the framework throw while it is
  // fetched: the attach then fails without a message of its own.
  int nRet = VN_RET_FAILED;
  try {
    nRet = AttachSteps(strPlugin);
  } catch (...) {
    nRet = VN_RET_FAILED;
  }
  ConnectMainWindow();
  return nRet;
}

int VNZqClient::AttachSteps(const QString& strPlugin)
{
  ctkPluginContext* context = m_services.pContext;
  const VNParameters& properties = m_services.properties;
  auto wanted = [&strPlugin](const char* strId) { return strPlugin.isEmpty() || strPlugin == QLatin1String(strId); };

  if (wanted("com.vns.settings")) {
    if (!Attach(context, "VNSettingsInterface", properties, m_services.pSettings, &m_services.nMainHandle)) {
      ReportInvalid("com.vns.settings");
      return VN_RET_FAILED;
    }
    SeedUsersFile();
    connect(m_services.pSettings, SIGNAL(SettingsUpdated()), m_pMainWindow, SLOT(UpdateSettings()),
            Qt::UniqueConnection);
  }

  if (wanted("com.vns.logger")) {
    if (!Attach(context, "VNLoggerInterface", properties, m_services.pLogger, nullptr)) {
      ReportInvalid("com.vns.logger");
      return VN_RET_FAILED;
    }
  }

  int nUiLoaderInstance = -1;
  if (!Attach(context, "VNUiLoaderInterface", properties, m_services.pUiLoader, &nUiLoaderInstance)) {
    VNReportInvalid("com.vns.uiloader");
    return VN_RET_FAILED;
  }
  if (!Attach(context, "VNMessagboxInterface", properties, m_services.pMessagebox, &m_services.nMessageboxInstance)) {
    ReportInvalid("com.vns.messagebox");
    return VN_RET_FAILED;
  }
  if (!Attach(context, "VNCommunicationInterface", properties, m_services.pCommunication,
              &m_services.nCommunicationInstance)) {
    ReportInvalid("com.vns.communication");
    return VN_RET_FAILED;
  }
  if (wanted("com.vns.rendercore")) {
    if (!Attach(context, "VNRenderCoreInterface", properties, m_services.pRenderCore,
                &m_services.nRenderCoreInstance)) {
      ReportInvalid("com.vns.rendercore");
      return VN_RET_FAILED;
    }
  }
  if (!Attach(context, "VNConfigurationInterface", properties, m_services.pConfiguration,
              &m_services.nConfigurationInstance)) {
    ReportInvalid("com.vns.configuration");
    return VN_RET_FAILED;
  }
  VNPreviewerInterface* previewer = nullptr;
  const bool bPreviewer = Attach(context, "VNPreviewerInterface", properties, previewer, &m_services.nPreviewerInstance);
  m_services.pPreviewer = previewer;
  if (!bPreviewer) {
    ReportInvalid("com.vns.previewer");
    return VN_RET_FAILED;
  }

  // Application services: their results are not examined.
  const QList<ctkServiceReference> references = context->getServiceReferences(QStringLiteral("VNBaseAppInterface"));
  for (const ctkServiceReference& reference : references) {
    QObject* object = context->getService(reference);
    auto* app = qobject_cast<VNBaseAppInterface*>(object);
    if (!app || object == this)
      continue;
    QVariant instance;
    app->Init(properties);
    app->CreateInstance(instance, properties);
  }
  return VN_RET_OK;
}

QString VNZqClient::ProgramFolder() const
{
  const QString strPath = m_services.properties.value(QStringLiteral("app_path")).toString();
  return strPath.isEmpty() ? QCoreApplication::applicationDirPath() : strPath;
}

void VNZqClient::SeedUsersFile()
{
  const QString strFolder = ProgramFolder();
  const QString strUsers = QStringLiteral("%1/Data/%2").arg(strFolder, QLatin1String(USERS_FILE));
  QDir().mkpath(QStringLiteral("%1/Data").arg(strFolder));
  if (!QFile::exists(strUsers)) {
    const QString strTemplate = QStringLiteral("%1/Conf/%2").arg(strFolder, QLatin1String(USERS_FILE));
    if (QFile::copy(strTemplate, strUsers)) {
      // It will hold remembered passwords: its owner alone reads it.
      QFile::setPermissions(strUsers, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } else {
      // The event loop has not started yet: a plain quit() would be lost.
      qCritical().noquote() << QStringLiteral("[%1] The users file %2 could not be made from %3, the client quits")
                                   .arg(QLatin1String(ZQCLIENT_ID), strUsers, strTemplate);
      QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
    }
  }

  RunMerger(strFolder);

  QVariant handle;
  const VNParameters users{{QStringLiteral("config"), strUsers}, {QStringLiteral("config_type"), 1}};
  if (m_services.pSettings->CreateInstance(handle, users) == VN_RET_OK)
    m_services.nUsersHandle = handle.toInt();
}

void VNZqClient::RunMerger(const QString& strFolder)
{
  // The merger brings the template's new transfer keys into the users file.
  // It runs before the file is opened here, so that the two never race. It
  // is our own child, waited for here: a detached one is reaped by whatever
  // adopts it, and until then it looks alive, so the start would wait for a
  // merger that has long ended.
  const QString strMerger = QStringLiteral("%1/%2").arg(strFolder, VNProgramFileName(QStringLiteral("vns_mergeconf")));
  if (!QFileInfo(strMerger).isExecutable())
    return;
  auto* merger = new QProcess();
  merger->setProgram(strMerger);
  merger->setWorkingDirectory(QFileInfo(strMerger).absolutePath());
  merger->setProcessChannelMode(QProcess::ForwardedChannels);
  merger->setStandardInputFile(QProcess::nullDevice());
  const QDeadlineTimer deadline(MERGER_WAIT_MS);
  merger->start();
  if (!merger->waitForStarted(int(deadline.remainingTime())) ||
      merger->waitForFinished(qMax(1, int(deadline.remainingTime())))) {
    delete merger;
    return;
  }
  // Still at work after the bound: the start goes on, the merger finishes in
  // parallel as before, and it is reaped when it ends.
  QObject::connect(merger, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), merger,
                   &QObject::deleteLater);
}

void VNZqClient::ConnectMainWindow()
{
  if (!m_pMainWindow)
    return;
  m_pMainWindow->SetServices(m_services);
  if (m_services.pSettings)
    connect(m_services.pSettings, SIGNAL(SettingsUpdated()), m_pMainWindow, SLOT(UpdateSettings()),
            Qt::UniqueConnection);
  if (m_services.pUiLoader)
    connect(m_services.pUiLoader, SIGNAL(ShowWindow(QString)), m_pMainWindow, SLOT(ShowWindow(QString)),
            Qt::UniqueConnection);
  if (m_services.pConfiguration)
    connect(m_services.pConfiguration, SIGNAL(showClient(QString)), m_pMainWindow, SLOT(ShowWindow(QString)),
            Qt::UniqueConnection);
}
