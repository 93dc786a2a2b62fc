/*
 * Runs a client inside the test process: a farm service, an optional FTP server and a plugin
 * framework configured to reach them. Start has a fixed order, because the peers' addresses must
 * be known before they are written to the configuration, and the configuration must be on disk
 * before the plugins load. The request methods need a successful Start, and SignOut and
 * RequestAllowedTypes also send the token that SignIn stored. A request sets its spy first, waits
 * for the reply, then processes events so that calls queued to this thread are delivered before
 * the test continues.
 */
#include "vns_filetransferfixture.h"
#include "vns_signalwait.h"
#include "vns_testtime.h"

#include "vns_communicationinterface.h"
#include "vns_filetransferinterface.h"
#include "vns_settingsinterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>

const char* const VNFileTransferFixture::USER_NAME = "ann";
const char* const VNFileTransferFixture::PASSWORD = "pw-Ftp7!x";
const char* const VNFileTransferFixture::ASPERA_USER = "asp-ann";
const char* const VNFileTransferFixture::ASPERA_SECRET = "asp-S3cr3t";
const char* const VNFileTransferFixture::ROOT = "/ann";
const char* const VNFileTransferFixture::STORAGE_ROOT = "/storage/ann";

namespace {

// SignInForStorage spends both limits in turn: up to 20000 ms for the sign-in reply, then up to
// 20000 ms for the root path.
const int REPLY_WAIT_MS = 20000;
const int ROOT_PATH_WAIT_MS = 20000;

} // namespace

VNFileTransferFixture::VNFileTransferFixture()
{
  m_account = QJsonObject{{"username", USER_NAME},         {"password", PASSWORD},
                          {"root", ROOT},                  {"storage_root", STORAGE_ROOT},
                          {"aspera_user", ASPERA_USER},    {"aspera_secret", ASPERA_SECRET}};
}

VNFileTransferFixture::~VNFileTransferFixture()
{
  // The plugins go first (newest first: the file-transfer service before the
  // services it attached), then the peers.
  delete m_pFramework;
  m_ftp.Stop();
  m_farm.Stop();
}

void VNFileTransferFixture::StopFramework()
{
  // These point to services that go with the framework, so they are cleared first and Service()
  // gives null afterwards. The destructor's second delete then meets a null pointer and does
  // nothing.
  m_pService = nullptr;
  m_pCommunication = nullptr;
  m_pSettings = nullptr;
  delete m_pFramework;
  m_pFramework = nullptr;
}

bool VNFileTransferFixture::Fail(const QString& strError)
{
  m_strError = strError;
  return false;
}

QObject* VNFileTransferFixture::ServiceObject() const
{
  return m_pService;
}

VNThreadSignalSpy& VNFileTransferFixture::CommunicationSpy(const char* szSignal)
{
  // Each spy has its own heap object, so a reference returned earlier stays valid when the vector
  // grows. The vector is destroyed after the destructor body has deleted the framework.
  m_spies.push_back(std::make_unique<VNThreadSignalSpy>(m_pCommunication, szSignal));
  return *m_spies.back();
}

QString VNFileTransferFixture::ProgramFolder() const
{
  return m_pFramework ? m_pFramework->ProgramFolder() : QString();
}

QString VNFileTransferFixture::UsersFile() const
{
  return ProgramFolder() + QStringLiteral("/Data/com.vns.users.ini");
}

bool VNFileTransferFixture::Start()
{
  if (!m_farm.Start())
    return Fail(QStringLiteral("farm: ") + m_farm.ErrorString());
  if (!m_farm.Reset(QJsonObject{{"accounts", QJsonArray{m_account}}}))
    return Fail(QStringLiteral("farm seed: ") + m_farm.ErrorString());
  if (m_bWithFtp) {
    m_ftp.SetAccount(QLatin1String(USER_NAME), QLatin1String(PASSWORD));
    if (!m_ftp.Start())
      return Fail(QStringLiteral("ftp: ") + m_ftp.ErrorString());
  }

  m_pFramework = new VNTestFramework();
  const QString strRoot = m_pFramework->ProgramFolder();
  {
    // The block ends the life of both QSettings objects, which writes their values to disk before
    // the plugins start.
    QSettings users(UsersFile(), QSettings::IniFormat);
    users.setValue("vns.general/currentserver", "s1");
    for (auto it = m_users.constBegin(); it != m_users.constEnd(); ++it)
      users.setValue(it.key(), it.value());
    QSettings main(m_pFramework->Properties().value("main_config").toString(), QSettings::IniFormat);
    main.setValue("vns.web.s1/server", m_farm.WebUrl());
    main.setValue("vns.web/qnsserver", m_farm.StorageUrl());
    main.setValue("vns.web.s1/qns", m_farm.StorageUrl());
    main.setValue("vns.web/authserver", m_farm.AuthUrl());
    main.setValue("vns.general/ruxoapp", "zq-test");
    if (m_bWithFtp)
      main.setValue("vns.web.s1/ftpserver", m_ftp.Address());
    // Runs after the fixture's own entries, so a test's value wins. An invalid QVariant for
    // "vns.web.s1/ftpserver", for example, removes the address written just above.
    for (auto it = m_main.constBegin(); it != m_main.constEnd(); ++it) {
      if (it.value().isValid())
        main.setValue(it.key(), it.value());
      else
        main.remove(it.key());
    }
  }
  // The relative target "Conf" is resolved from the link's own folder. Where the file system
  // ignores case, an existing Conf already answers to "conf" and no link is made.
  if (!QFile::exists(strRoot + "/conf") && !QFile::link("Conf", strRoot + "/conf"))
    return Fail(QStringLiteral("cannot link conf"));
  if (m_bThroughLink) {
    const QString strLink = m_linkFolder.filePath(QStringLiteral("client"));
    if (!QFile::link(strRoot, strLink))
      return Fail(QStringLiteral("cannot link the program folder"));
    // Replaced before Start and Init, which both take these properties. UsersFile() still uses the
    // framework's own path.
    m_pFramework->Properties().insert(QStringLiteral("app_path"), strLink);
  }

  if (!m_pFramework->Start({"com.vns.logger_1.0.0", "com.vns.settings_2.0.0", "com.vns.communication_1.0.0",
                            "com.vns.filetransfer_0.9.0"}))
    return Fail(m_pFramework->ErrorString());
  m_pService = m_pFramework->Service<VNFileTransferInterface>("VNFileTransferInterface");
  m_pCommunication = m_pFramework->Service<VNCommunicationInterface>("VNCommunicationInterface");
  m_pSettings = m_pFramework->Service<VNSettingsInterface>("VNSettingsInterface");
  if (!m_pService || !m_pCommunication || !m_pSettings)
    return Fail(QStringLiteral("a service is missing"));
  if (m_pService->Init(m_pFramework->Properties()) != VN_RET_OK)
    return Fail(QStringLiteral("file-transfer Init failed"));
  if (m_pSettings->CreateInstance(m_varMain, m_pFramework->Properties()) != VN_RET_OK)
    return Fail(QStringLiteral("no main configuration"));
  const VNParameters users{{"config", UsersFile()}, {"config_type", 1}};
  if (m_pSettings->CreateInstance(m_varUsers, users) != VN_RET_OK)
    return Fail(QStringLiteral("no users file"));
  return true;
}

bool VNFileTransferFixture::SignIn()
{
  // The spy must exist before the request goes out, or a quick reply could be missed. At(0) is
  // read only after the wait has succeeded.
  VNThreadSignalSpy spy(m_pCommunication, SIGNAL(SignInResponse(int, QVariantMap)));
  m_pCommunication->SignIn(1, VNParameters{{"username", USER_NAME}, {"password", PASSWORD}});
  if (!VNWaitForSignal(spy, REPLY_WAIT_MS) || spy.At(0).at(0).toInt() != 200)
    return Fail(QStringLiteral("sign-in failed"));
  // The service connected before the spy, so its queued call was posted
  // first: deliver it.
  QCoreApplication::processEvents();
  m_strToken = spy.At(0).at(1).toMap().value("data").toMap().value("token").toString();
  return true;
}

bool VNFileTransferFixture::SignInForStorage()
{
  // Set before SignIn because the root path is requested without a call from here and could arrive
  // before SignIn returns.
  VNThreadSignalSpy& rootPath = CommunicationSpy(SIGNAL(RootPathResponse(int, QVariantMap)));
  if (!SignIn())
    return false;
  if (VNWaitForSignal(rootPath, ROOT_PATH_WAIT_MS))
    return true;
  QStringList received;
  const QJsonArray requests = m_farm.Requests();
  // Request times are shown relative to the first one: requests stamped 12.0 and 12.5 appear as
  // 0.0 s and 0.5 s.
  const double dFirst = requests.isEmpty() ? 0.0 : requests.first().toObject().value("time").toDouble();
  for (const QJsonValue& request : requests) {
    const QJsonObject entry = request.toObject();
    received << QStringLiteral("%1 %2 at %3 s")
                  .arg(entry.value("method").toString(), entry.value("path").toString())
                  .arg(entry.value("time").toDouble() - dFirst, 0, 'f', 1);
  }
  const QStringList lines = LogText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Keeps the last 20 log lines: 50 lines start at index 30, while 5 lines start at 0 and are all
  // shown. Both texts go into one arg() call, so a "%3" inside the request list is not taken for a
  // placeholder.
  return Fail(QStringLiteral("no root path within %1 ms; the farm received: %2; the log ends: %3")
                .arg(VNTestTime(ROOT_PATH_WAIT_MS))
                .arg(received.join(QStringLiteral("; ")), lines.mid(qMax(0, lines.size() - 20)).join(QLatin1Char('\n'))));
}

bool VNFileTransferFixture::SignOut()
{
  VNThreadSignalSpy spy(m_pCommunication, SIGNAL(SignOutResponse(int, QVariantMap)));
  m_pCommunication->SignOut(1, VNParameters{{"username", USER_NAME}, {"token", m_strToken}});
  // A reply with any code counts as success here, and m_strToken keeps its old value.
  if (!VNWaitForSignal(spy, REPLY_WAIT_MS))
    return Fail(QStringLiteral("no sign-out reply"));
  QCoreApplication::processEvents();
  return true;
}

bool VNFileTransferFixture::RequestAllowedTypes(int* pnRet)
{
  VNThreadSignalSpy spy(m_pCommunication, SIGNAL(AllowedTransferTypeResponse(int, QVariantMap)));
  m_pCommunication->AllowedTransferType(1, VNParameters{{"username", USER_NAME}, {"token", m_strToken}});
  if (!VNWaitForSignal(spy, REPLY_WAIT_MS))
    return Fail(QStringLiteral("no allowed-types reply"));
  QCoreApplication::processEvents();
  // The code is handed over unjudged: true means only that a reply came, even one that reports an
  // error.
  if (pnRet)
    *pnRet = spy.At(0).at(0).toInt();
  return true;
}

QVariant VNFileTransferFixture::UsersValue(const QString& strKey) const
{
  // The return code of GetValue is not looked at; if nothing is written, the caller gets an
  // invalid QVariant.
  QVariant value;
  m_pSettings->GetValue(value, m_varUsers, strKey);
  return value;
}

void VNFileTransferFixture::WriteUsersValue(const QString& strKey, const QVariant& value)
{
  m_pSettings->SetValue(m_varUsers, strKey, value);
  // The direct call runs the reload on the calling thread, so it has finished when this method
  // returns.
  QMetaObject::invokeMethod(m_pService, "UpdateSettings", Qt::DirectConnection);
}

QString VNFileTransferFixture::LogText() const
{
  QString strText;
  const QDir logs(m_pFramework->Properties().value("log_path").toString());
  // Files come in name order, so the end of the text belongs to the last name. One that cannot be
  // opened is skipped.
  const QStringList files = logs.entryList(QDir::Files);
  for (const QString& strName : files) {
    QFile file(logs.filePath(strName));
    if (file.open(QIODevice::ReadOnly))
      strText += QString::fromUtf8(file.readAll());
  }
  return strText;
}
