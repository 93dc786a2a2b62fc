#include "vns_zqclient.h"

#include "vns_attach.h"
#include "vns_baseappinterface.h"
#include "vns_configurationinterface.h"
#include "vns_filenames.h"
#include "vns_loggerinterface.h"
#include "vns_messageboxinterface.h"
#include "vns_previewerinterface.h"
#include "vns_settingsinterface.h"
#include "vns_uiloaderinterface.h"
#include "vns_zqclient_p.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextCodec>

static const char* const ZQCLIENT_ID = "com.vns.zqclient";

namespace {

void reportInvalid(const char* strInterfaceId)
{
  qCritical().noquote() << QCoreApplication::translate("VNZqClient", "[%1] Module %2 is invalid")
                               .arg(ZQCLIENT_ID, strInterfaceId);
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
  m_pContext = context;
  m_properties = properties;
  if (AttachPlugins(QString()) != VN_RET_OK)
    return VN_RET_FAILED;
  m_lifeCycle.SetInitialized(true);
  return VN_RET_OK;
}

int VNZqClient::Uninit()
{
  if (m_pSettings) {
    m_pSettings->ReleaseInstance(m_nMainHandle);
    m_pSettings->Uninit();
  }
  if (m_pLogger)
    m_pLogger->Uninit();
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
    if (!m_pMainWindow) {
      m_pMainWindow = new VNZqClientPrivate();
      ConnectMainWindow();
    }
    m_pMainWindow->Build(m_properties);
    // The first skin change of the run: windows built at Init style
    // themselves on it (the sign-in window also makes its welcome pages).
    if (m_pUiLoader)
      m_pUiLoader->SetSkin(m_pUiLoader->GetCurrentSkin());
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

  const QList<ctkServiceReference> references = m_pContext->getServiceReferences(QStringLiteral("VNBaseAppInterface"));
  for (const ctkServiceReference& reference : references) {
    QObject* object = m_pContext->getService(reference);
    auto* app = qobject_cast<VNBaseAppInterface*>(object);
    if (app && object != this)
      app->Launch(varInstance, m_properties);
  }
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
  ctkPluginContext* context = m_pContext;
  const VNParameters& properties = m_properties;
  auto wanted = [&strPlugin](const char* strId) { return strPlugin.isEmpty() || strPlugin == QLatin1String(strId); };

  // A service that nobody registered makes the framework throw while it is
  // fetched: the attach then fails without a message of its own.
  try {
    if (wanted("com.vns.settings") && AttachSettings(strPlugin) != VN_RET_OK)
      return VN_RET_FAILED;

    if (wanted("com.vns.logger")) {
      m_pLogger = VNFetchService<VNLoggerInterface>(context, "VNLoggerInterface");
      if (!VNStartService(m_pLogger, properties, nullptr)) {
        reportInvalid("com.vns.logger");
        return VN_RET_FAILED;
      }
    }

    m_pUiLoader = VNFetchService<VNUiLoaderInterface>(context, "VNUiLoaderInterface");
    int nUiLoaderInstance = -1;
    if (!VNStartService(m_pUiLoader, properties, &nUiLoaderInstance)) {
      qDebug() << QStringLiteral("Module %1 is invalid").arg(QStringLiteral("com.vns.uiloader"));
      return VN_RET_FAILED;
    }
    ConnectMainWindow();

    m_pMessagebox = VNFetchService<VNMessagboxInterface>(context, "VNMessagboxInterface");
    if (!VNStartService(m_pMessagebox, properties, &m_nMessageboxInstance)) {
      reportInvalid("com.vns.messagebox");
      return VN_RET_FAILED;
    }

    m_pPreviewer = VNFetchService<VNPreviewerInterface>(context, "VNPreviewerInterface");
    if (!VNStartService(m_pPreviewer, properties, &m_nPreviewerInstance)) {
      reportInvalid("com.vns.previewer");
      return VN_RET_FAILED;
    }

    m_pConfiguration = VNFindService<VNConfigurationInterface>(context, "VNConfigurationInterface");
    int nConfigurationInstance = -1;
    if (!VNStartService(m_pConfiguration, properties, &nConfigurationInstance)) {
      reportInvalid("com.vns.configuration");
      return VN_RET_FAILED;
    }
    ConnectMainWindow();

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
  } catch (const std::exception& e) {
    Q_UNUSED(e);
    return VN_RET_FAILED;
  } catch (...) {
    return VN_RET_FAILED;
  }
  return VN_RET_OK;
}

int VNZqClient::AttachSettings(const QString& strPlugin)
{
  Q_UNUSED(strPlugin);
  m_pSettings = VNFetchService<VNSettingsInterface>(m_pContext, "VNSettingsInterface");
  if (!VNStartService(m_pSettings, m_properties, &m_nMainHandle)) {
    reportInvalid("com.vns.settings");
    return VN_RET_FAILED;
  }
  SeedUsersFile();
  ConnectMainWindow();
  return VN_RET_OK;
}

void VNZqClient::ConnectMainWindow()
{
  if (!m_pMainWindow)
    return;
  if (m_pSettings)
    connect(m_pSettings, SIGNAL(SettingsUpdated()), m_pMainWindow, SLOT(UpdateSettings()), Qt::UniqueConnection);
  if (m_pUiLoader)
    connect(m_pUiLoader, SIGNAL(ShowWindow(QString)), m_pMainWindow, SLOT(ShowWindow(QString)), Qt::UniqueConnection);
  if (m_pConfiguration)
    connect(m_pConfiguration, SIGNAL(showClient(QString)), m_pMainWindow, SLOT(ShowWindow(QString)),
            Qt::UniqueConnection);
}

void VNZqClient::SeedUsersFile()
{
  // The program folder of the start-up table, where the other services open
  // the same users file.
  QString appDir = m_properties.value(QStringLiteral("app_path")).toString();
  if (appDir.isEmpty())
    appDir = QCoreApplication::applicationDirPath();
  const QString usersFile = QStringLiteral("%1/Data/%2").arg(appDir, QStringLiteral("com.vns.users.ini"));
  QDir().mkpath(QFileInfo(usersFile).absolutePath());
  if (!QFile::exists(usersFile)) {
    const QString strTemplate = QStringLiteral("%1/Conf/%2").arg(appDir, QStringLiteral("com.vns.users.ini"));
    if (!QFile::copy(strTemplate, usersFile))
      QCoreApplication::quit();
    // It will hold remembered passwords: its owner alone reads it.
    QFile::setPermissions(usersFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }

  // The merger brings template keys added by an upgrade into the user's file.
  const QString merger = QStringLiteral("%1/%2").arg(appDir, VNProgramFileName(QStringLiteral("vns_mergeconf")));
  QProcess::startDetached(merger, QStringList(), QFileInfo(merger).absolutePath());

  QVariant handle;
  const VNParameters users{{QStringLiteral("config"), usersFile}, {QStringLiteral("config_type"), 1}};
  if (m_pSettings->CreateInstance(handle, users) == VN_RET_OK)
    m_nUsersHandle = handle.toInt();
}
