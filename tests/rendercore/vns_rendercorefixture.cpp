/*
 * Runs the render core inside a plugin framework against a test farm, so that a test can drive
 * real services with accounts and settings it picked itself. Accounts and setting overrides are
 * gathered first. Start then brings up the farm, writes its URLs into the configuration files,
 * installs the plugins and finds the services, and only after that can SignIn and the calls that
 * read or write settings work. Requests go out through the communication service and block until
 * the reply arrives from its thread; the user and token kept by SignIn serve the later requests.
 */
#include "vns_rendercorefixture.h"
#include "vns_signalwait.h"

#include "vns_communicationinterface.h"
#include "vns_rendercore.h"
#include "vns_rendercoreinterface.h"
#include "vns_settingsinterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>

const char* const VNRenderCoreFixture::USER_NAME = "ann";
const char* const VNRenderCoreFixture::PASSWORD = "pw-Core5!";

namespace {

const int REPLY_WAIT_MS = 20000;

// The reply comes from the request thread and may be recorded before the
// wait begins; wait() only counts signals that arrive while it runs.
bool WaitReply(VNThreadSignalSpy& spy)
{
  return VNWaitForSignal(spy, REPLY_WAIT_MS);
}

// Resolved against VNS_TEST_BIN: with /build/bin the result is /build/plugins/3dsmax.
QString StandInFolder()
{
  return QDir::cleanPath(qEnvironmentVariable("VNS_TEST_BIN") + QStringLiteral("/../plugins/3dsmax"));
}

} // namespace

VNRenderCoreFixture::VNRenderCoreFixture() : m_pFramework(new VNTestFramework())
{
  AddAccount(QLatin1String(USER_NAME), QLatin1String(PASSWORD));
  m_plugins = QStringList{QStringLiteral("com.vns.logger_1.0.0"),
                          QStringLiteral("com.vns.settings_2.0.0"),
                          QStringLiteral("com.vns.uiloader_1.0.0"),
                          QStringLiteral("com.vns.communication_1.0.0"),
                          QStringLiteral("com.vns.filewatcher_0.9.0"),
                          QStringLiteral("com.vns.maya_1.1.1"),
                          StandInFolder() + QStringLiteral("/com.vns.3dsmax_1.0.0"),
                          QStringLiteral("com.vns.filetransfer_0.9.0"),
                          QStringLiteral("com.vns.database_0.9.0"),
                          QStringLiteral("com.vns.rendercore_1.0.0")};
}

// The plugins go down before the farm, since they hold its URLs and may still be talking to it.
VNRenderCoreFixture::~VNRenderCoreFixture()
{
  StopFramework();
  m_pFramework.reset();
  m_farm.Stop();
}

// n must be the index of an account already added. Start copies the accounts into the farm once,
// so a change made after that does not reach it.
QJsonObject& VNRenderCoreFixture::Account(int n)
{
  return m_accounts[n];
}

void VNRenderCoreFixture::AddAccount(const QString& strUser, const QString& strPassword)
{
  m_accounts.append(QJsonObject{{"username", strUser}, {"password", strPassword}});
}

// Returns false so that a caller can record the reason and leave in one statement: return
// Fail(...).
bool VNRenderCoreFixture::Fail(const QString& strError)
{
  m_strError = strError;
  return false;
}

QString VNRenderCoreFixture::ProgramFolder() const
{
  return m_pFramework->ProgramFolder();
}

QString VNRenderCoreFixture::UsersFile() const
{
  return ProgramFolder() + QStringLiteral("/Data/com.vns.users.ini");
}

QString VNRenderCoreFixture::MainConfig() const
{
  return m_pFramework->Properties().value(QStringLiteral("main_config")).toString();
}

// Null before Start has found the service and again after StopFramework.
VNRenderCore* VNRenderCoreFixture::Core() const
{
  // The plugin holds its own copy of the class: cast by name.
  return m_pService ? static_cast<VNRenderCore*>(m_pService->qt_metacast("VNRenderCore")) : nullptr;
}

QObject* VNRenderCoreFixture::ServiceObject(const char* key) const
{
  return m_pFramework->ServiceObject(key);
}

// Needs a running farm, whose URLs it writes. Both QSettings objects flush to disk when they go
// out of scope, so the files are complete before the settings service opens them in Start.
void VNRenderCoreFixture::WriteSeed()
{
  QSettings users(UsersFile(), QSettings::IniFormat);
  users.setValue("vns.general/currentserver", "s1");
  // Written after the default above, so a test's own value for the same key wins; the same holds
  // for the main configuration below.
  for (auto it = m_users.constBegin(); it != m_users.constEnd(); ++it)
    users.setValue(it.key(), it.value());
  QSettings main(MainConfig(), QSettings::IniFormat);
  main.setValue("vns.web.s1/server", m_farm.WebUrl());
  main.setValue("vns.web/qnsserver", m_farm.StorageUrl());
  main.setValue("vns.web.s1/qns", m_farm.StorageUrl());
  main.setValue("vns.web/authserver", m_farm.AuthUrl());
  for (auto it = m_main.constBegin(); it != m_main.constEnd(); ++it)
    main.setValue(it.key(), it.value());
}

// Can be called again after StopFramework to imitate a restart: the farm keeps running and the
// seed is not rewritten, so whatever the first run stored in the settings files is still there.
// With bInit false it stops just short of the render core's Init, leaving that call to the test.
bool VNRenderCoreFixture::Start(bool bInit)
{
  if (!m_bFarmStarted) {
    if (!m_farm.Start())
      return Fail(QStringLiteral("farm: ") + m_farm.ErrorString());
    QJsonArray accounts;
    for (const QJsonObject& account : qAsConst(m_accounts))
      accounts.append(account);
    if (!m_farm.Reset(QJsonObject{{"accounts", accounts}}))
      return Fail(QStringLiteral("farm seed: ") + m_farm.ErrorString());
    m_bFarmStarted = true;
  }
  if (!m_bSeeded) {
    WriteSeed();
    const QString strRoot = ProgramFolder();
    // The link target is relative, so it resolves beside the link, in the program folder. Where
    // file names ignore case, conf already exists as Conf and no link is made.
    if (!QFile::exists(strRoot + "/conf") && !QFile::link("Conf", strRoot + "/conf"))
      return Fail(QStringLiteral("cannot link conf"));
    if (!QFile::exists(strRoot + "/data") && !QFile::link("Data", strRoot + "/data"))
      return Fail(QStringLiteral("cannot link data"));
    m_bSeeded = true;
  }

  if (!m_pFramework->Start())
    return Fail(m_pFramework->ErrorString());
  for (const QString& strPlugin : qAsConst(m_plugins)) {
    if (!m_pFramework->Install(strPlugin))
      return Fail(m_pFramework->ErrorString());
  }
  m_pService = m_pFramework->Service<VNRenderCoreInterface>("VNRenderCoreInterface");
  m_pCommunication = m_pFramework->Service<VNCommunicationInterface>("VNCommunicationInterface");
  m_pSettings = m_pFramework->Service<VNSettingsInterface>("VNSettingsInterface");
  if (!m_pService || !m_pSettings)
    return Fail(QStringLiteral("a service is missing"));
  if (m_pSettings->Init(m_pFramework->Properties()) != VN_RET_OK ||
      m_pSettings->CreateInstance(m_varMain, m_pFramework->Properties()) != VN_RET_OK)
    return Fail(QStringLiteral("no main configuration"));
  const VNParameters users{{"config", UsersFile()}, {"config_type", 1}};
  if (m_pSettings->CreateInstance(m_varUsers, users) != VN_RET_OK)
    return Fail(QStringLiteral("no users file"));
  // Called by name through the meta-object, as the method is not reached through the interface
  // pointer's type. It comes before Init so that the shortened waits are in place when the render
  // core begins its work.
  QMetaObject::invokeMethod(m_pService, "SetTimings", Qt::DirectConnection, Q_ARG(int, NEXT_JOB_MS),
                            Q_ARG(int, NEXT_JOB_MS), Q_ARG(int, ANALYZER_MS), Q_ARG(int, 20000));
  if (!bInit)
    return true;
  // Stored before it is checked, so the exact code is kept even when Start returns false.
  m_nInitResult = m_pService->Init(m_pFramework->Properties());
  if (m_nInitResult != VN_RET_OK)
    return Fail(QStringLiteral("render-core Init failed"));
  return true;
}

// The service pointers are dropped first, as the objects behind them belong to plugins that are
// about to stop.
void VNRenderCoreFixture::StopFramework()
{
  m_pService = nullptr;
  m_pCommunication = nullptr;
  m_pSettings = nullptr;
  m_pFramework->Stop();
}

// Each spy is allocated on its own, so a returned reference stays valid when later calls make the
// vector grow. Call it after Start, when the communication service is known.
VNThreadSignalSpy& VNRenderCoreFixture::CommunicationSpy(const char* szSignal)
{
  m_spies.push_back(std::make_unique<VNThreadSignalSpy>(m_pCommunication, szSignal));
  return *m_spies.back();
}

// An empty user or password falls back to the default account's, each on its own. Only status 200
// counts as signed in; the token is then read from data.token in the reply and kept for later
// requests.
bool VNRenderCoreFixture::SignIn(const QString& strUser, const QString& strPassword, bool bUserInfo)
{
  m_strUser = strUser.isEmpty() ? QLatin1String(USER_NAME) : strUser;
  const QString strPw = strPassword.isEmpty() ? QLatin1String(PASSWORD) : strPassword;
  // The spy has to exist before the request is sent, or a quick reply from the other thread would
  // be missed.
  VNThreadSignalSpy spy(m_pCommunication, SIGNAL(SignInResponse(int, QVariantMap)));
  m_pCommunication->SignIn(1, VNParameters{{"username", m_strUser}, {"password", strPw}});
  if (!WaitReply(spy) || spy.At(0).at(0).toInt() != 200)
    return Fail(QStringLiteral("sign-in failed"));
  // Runs what the reply queued for objects in this thread, so that their slots have been called
  // before the test goes on.
  QCoreApplication::processEvents();
  m_strToken = spy.At(0).at(1).toMap().value("data").toMap().value("token").toString();
  return !bUserInfo || RequestUserInfo();
}

// Uses the user and token kept by SignIn, so it must follow a successful one.
bool VNRenderCoreFixture::RequestUserInfo()
{
  VNThreadSignalSpy spy(m_pCommunication, SIGNAL(UserInfoResponse(int, QVariantMap)));
  m_pCommunication->GetUserinfo(1, VNParameters{{"username", m_strUser}, {"token", m_strToken}});
  if (!WaitReply(spy) || spy.At(0).at(0).toInt() != 200)
    return Fail(QStringLiteral("no user information"));
  QCoreApplication::processEvents();
  return true;
}

// Unlike signing in, a reply with any status is accepted; only silence until the timeout fails.
// The token is kept, so later requests would still send it.
bool VNRenderCoreFixture::SignOut()
{
  VNThreadSignalSpy spy(m_pCommunication, SIGNAL(SignOutResponse(int, QVariantMap)));
  m_pCommunication->SignOut(1, VNParameters{{"username", m_strUser}, {"token", m_strToken}});
  if (!WaitReply(spy))
    return Fail(QStringLiteral("no sign-out reply"));
  QCoreApplication::processEvents();
  return true;
}

// The lookup's result code is dropped here; ExactUsersValue is the one that reports whether its
// lookup succeeded.
QVariant VNRenderCoreFixture::UsersValue(const QString& strKey) const
{
  QVariant value;
  m_pSettings->GetValue(value, m_varUsers, strKey);
  return value;
}

bool VNRenderCoreFixture::ExactUsersValue(const QString& strKey, QVariant* pValue) const
{
  return m_pSettings->GetExactValue(*pValue, m_varUsers, strKey) == VN_RET_OK;
}

QVariant VNRenderCoreFixture::MainValue(const QString& strKey) const
{
  QVariant value;
  m_pSettings->GetValue(value, m_varMain, strKey);
  return value;
}

// Changes a setting while the services run, whereas the seed is written only before the first
// start. The direct call makes UpdateSettings finish before this returns, so the render core has
// been told by the time the test continues.
void VNRenderCoreFixture::WriteUsersValue(const QString& strKey, const QVariant& value)
{
  m_pSettings->SetValue(m_varUsers, strKey, value);
  QMetaObject::invokeMethod(m_pService, "UpdateSettings", Qt::DirectConnection);
}

void VNRenderCoreFixture::WriteMainValue(const QString& strKey, const QVariant& value)
{
  m_pSettings->SetValue(m_varMain, strKey, value);
  QMetaObject::invokeMethod(m_pService, "UpdateSettings", Qt::DirectConnection);
}

// The path is taken below scenes in the program folder, and missing folders are created:
// "other/b.mb" becomes scenes/other/b.mb there. An existing file is overwritten. The path is
// returned even if the file could not be opened.
QString VNRenderCoreFixture::MakeScene(const QString& strRelative, const QByteArray& content)
{
  const QString strPath = ProgramFolder() + QStringLiteral("/scenes/") + strRelative;
  QDir().mkpath(QFileInfo(strPath).path());
  QFile file(strPath);
  if (file.open(QIODevice::WriteOnly))
    file.write(content);
  return strPath;
}
