/*
 * Runs the life of the sign-in service. Init finds and starts the other services and collects
 * their pointers and handles in m_wiring; CreateInstance passes a copy to the window, has it built
 * and gives its action and menu to the loader; Launch then shows the window. Releasing the
 * instance deletes the window, and Uninit detaches the settings and the logger. Since the window
 * works on a copy, a change of m_wiring reaches it only through another SetWiring. Init has to
 * come before CreateInstance, because the window reads its settings and loads its forms through
 * the wiring.
 */
#include "vns_authclient.h"

#include "vns_attach.h"
#include "vns_communicationinterface.h"
#include "vns_loggerinterface.h"
#include "vns_messageboxinterface.h"
#include "vns_settingsinterface.h"
#include "vns_uiloaderinterface.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTextCodec>

static const char* const AUTHCLIENT_ID = "com.vns.authclient";
static const char* const USERS_FILE = "com.vns.users.ini";

namespace {

void reportInvalid(const char* strModule)
{
  qCritical().noquote() << QCoreApplication::translate("QObject", "[%1] Module %2 is invalid")
                               .arg(QLatin1String(AUTHCLIENT_ID), QLatin1String(strModule));
}

} // namespace

VNAuthClient::VNAuthClient()
  : m_pWindow(new VNAuthClientPrivate())
{
  // Sets the codec for the whole process: conversions between QString and local 8-bit text use
  // UTF-8 from here on.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
}

VNAuthClient::~VNAuthClient()
{
  // Uninit deletes the window along with its instance, which sets the QPointer to null; the delete
  // below covers a window whose instance was never created.
  Uninit();
  delete m_pWindow;
}

int VNAuthClient::Init(const VNParameters& properties)
{
  // A repeated Init changes nothing and reports success; after a failed attach the flag stays
  // unset, so the next call tries again.
  if (m_lifeCycle.Initialized())
    return VN_RET_OK;
  ctkPluginContext* context = VNPluginContext(properties);
  if (!context)
    return VN_RET_FAILED;
  m_wiring.pContext = context;
  m_wiring.properties = properties;
  if (m_pWindow)
    m_pWindow->SetWiring(m_wiring);
  if (AttachPlugins(QString()) != VN_RET_OK)
    return VN_RET_FAILED;
  m_lifeCycle.SetInitialized(true);
  return VN_RET_OK;
}

int VNAuthClient::Uninit()
{
  // Comes before the check, because an Init that failed halfway can leave the settings or the
  // logger attached.
  DetachPlugins();
  if (m_lifeCycle.Initialized())
    ReleaseInstance(m_lifeCycle.Instance());
  m_lifeCycle.SetInitialized(false);
  return VN_RET_OK;
}

int VNAuthClient::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(parameters);
  bool bFirst = false;
  const int nRet = m_lifeCycle.Create(varInstance, &bFirst);
  // Only the first creation builds the window; later calls return the life cycle's result alone.
  if (!bFirst)
    return nRet;
  // ReleaseInstance deletes the window, so the next instance needs a new one, wired and built
  // again.
  if (!m_pWindow)
    m_pWindow = new VNAuthClientPrivate();
  m_pWindow->SetWiring(m_wiring);
  if (m_pWindow->Build() && m_wiring.pUiLoader) {
    m_wiring.pUiLoader->AddAction(m_pWindow->AccountAction());
    m_wiring.pUiLoader->AddMenu(m_pWindow->AccountMenu());
  }
  return nRet;
}

int VNAuthClient::ReleaseInstance(const QVariant& varInstance)
{
  const int nRet = m_lifeCycle.Release(varInstance);
  if (nRet == VN_RET_OK)
    delete m_pWindow;
  return nRet;
}

int VNAuthClient::Launch(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(parameters);
  const int nRet = m_lifeCycle.Check(varInstance);
  if (nRet != VN_RET_OK)
    return nRet;
  if (m_pWindow)
    m_pWindow->Launch();
  else
    QCoreApplication::quit();
  return VN_RET_OK;
}

int VNAuthClient::Close(const QVariant& varInstance)
{
  return m_lifeCycle.Check(varInstance);
}

void VNAuthClient::SetAppOption(const QString& strKey, const QVariant& varValue)
{
  Q_UNUSED(strKey);
  Q_UNUSED(varValue);
}

void VNAuthClient::ShowApp(const QString& strAppKey)
{
  Q_UNUSED(strAppKey);
}

void VNAuthClient::HideApp(const QString& strAppKey)
{
  Q_UNUSED(strAppKey);
}

// The window follows the skin through the loader's SkinChanged signal, so there is nothing to pass
// on here.
void VNAuthClient::ApplySkin(const QString& strSkin)
{
  Q_UNUSED(strSkin);
}

void VNAuthClient::ApplyLanguage(const QString& strLanguage)
{
  Q_UNUSED(strLanguage);
}

void VNAuthClient::ShowWindow(QString strAppKey)
{
  // The window object reacts to the loader's request through its own connection.
  Q_UNUSED(strAppKey);
}

int VNAuthClient::AttachPlugins(const QString& strFilter)
{
  ctkPluginContext* context = m_wiring.pContext;
  const VNParameters& properties = m_wiring.properties;
  if (!context)
    return VN_RET_FAILED;
  auto wanted = [&strFilter](const char* strId) { return strFilter.isEmpty() || strFilter == QLatin1String(strId); };

  if (wanted("com.vns.settings")) {
    m_wiring.pSettings = VNFindService<VNSettingsInterface>(context, "VNSettingsInterface");
    if (!VNStartService(m_wiring.pSettings, properties, &m_wiring.nMainHandle)) {
      reportInvalid("com.vns.settings");
      return VN_RET_FAILED;
    }
    QString strFolder = properties.value(QStringLiteral("app_path")).toString();
    if (strFolder.isEmpty())
      strFolder = QCoreApplication::applicationDirPath();
    // A users file that cannot be opened leaves the handle unset; the
    // remembered accounts are then simply not read or written.
    QVariant varUsers;
    if (VNOpenUsersSettings(m_wiring.pSettings, strFolder, USERS_FILE, varUsers))
      m_wiring.nUsersHandle = varUsers.toInt();
  }

  if (wanted("com.vns.logger")) {
    m_wiring.pLogger = VNFindService<VNLoggerInterface>(context, "VNLoggerInterface");
    if (!VNStartService(m_wiring.pLogger, properties, nullptr)) {
      reportInvalid("com.vns.logger");
      return VN_RET_FAILED;
    }
  }

  m_wiring.pUiLoader = VNFindService<VNUiLoaderInterface>(context, "VNUiLoaderInterface");
  int nUiLoaderInstance = -1;
  if (!VNStartService(m_wiring.pUiLoader, properties, &nUiLoaderInstance)) {
    VNReportInvalid("com.vns.uiloader");
    return VN_RET_FAILED;
  }
  // AttachPlugins can be called again; the unique connection keeps one request from arriving
  // twice.
  connect(m_wiring.pUiLoader, SIGNAL(ShowWindow(QString)), this, SLOT(ShowWindow(QString)), Qt::UniqueConnection);

  m_wiring.pMessagebox = VNFindService<VNMessagboxInterface>(context, "VNMessagboxInterface");
  if (!VNStartService(m_wiring.pMessagebox, properties, &m_wiring.nMessageboxInstance)) {
    reportInvalid("com.vns.messagebox");
    return VN_RET_FAILED;
  }

  m_wiring.pCommunication = VNFindService<VNCommunicationInterface>(context, "VNCommunicationInterface");
  if (!VNStartService(m_wiring.pCommunication, properties, &m_wiring.nCommunicationInstance)) {
    reportInvalid("com.vns.communication");
    return VN_RET_FAILED;
  }

  // Hands the new pointers and handles to a window that holds an older copy.
  if (m_pWindow)
    m_pWindow->SetWiring(m_wiring);
  return VN_RET_OK;
}

void VNAuthClient::DetachPlugins()
{
  if (m_wiring.pSettings) {
    // The handle starts at -1, so a main configuration that was never opened is not released.
    if (m_wiring.nMainHandle > 0)
      m_wiring.pSettings->ReleaseInstance(m_wiring.nMainHandle);
    m_wiring.pSettings->Uninit();
    m_wiring.pSettings = nullptr;
  }
  if (m_wiring.pLogger) {
    m_wiring.pLogger->Uninit();
    m_wiring.pLogger = nullptr;
  }
}
