#include "vns_commonframework.h"
#include "vns_farmservice.h"
#include "vns_hostprocess.h"
#include "vns_signinrig.h"
#include "vns_stagedfolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QtTest>

namespace {

const int START_TIMEOUT = 60000;

// One command to the test driver inside the host, and its answer line.
class Driver
{
public:
  explicit Driver(const QString& strName) : m_strName(strName) {}

  QString Send(const QString& strCommand, int nTimeoutMs = 5000)
  {
    if (m_socket.state() != QLocalSocket::ConnectedState) {
      m_socket.connectToServer(m_strName);
      if (!m_socket.waitForConnected(nTimeoutMs))
        return QStringLiteral("error not connected");
    }
    m_socket.write(strCommand.toUtf8() + '\n');
    m_socket.flush();
    QElapsedTimer timer;
    timer.start();
    while (!m_socket.canReadLine() && timer.elapsed() < nTimeoutMs)
      m_socket.waitForReadyRead(100);
    if (!m_socket.canReadLine()) {
      // A late answer must not pass for the next command's: start over.
      m_socket.abort();
      return QStringLiteral("error no answer");
    }
    return QString::fromUtf8(m_socket.readLine()).trimmed();
  }

  // Asks until the answer starts with strPrefix (the host is still starting).
  QString WaitFor(const QString& strCommand, const QString& strPrefix, int nTimeoutMs)
  {
    QElapsedTimer timer;
    timer.start();
    QString strAnswer;
    while (timer.elapsed() < nTimeoutMs) {
      strAnswer = Send(strCommand);
      if (strAnswer.startsWith(strPrefix))
        return strAnswer;
      QTest::qWait(100);
    }
    return strAnswer;
  }

private:
  QString m_strName;
  QLocalSocket m_socket;
};

} // namespace

// The real host in a staged program folder under Xvfb, driven through the
// test driver, against the local farm service.
class tst_ZqClientHost : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void signedInWindow();
  void trayQuitSavesAndEnds();
  void closeButtonAsks();
  void quitBeforeSignIn();

private:
  // Stages the folder; with bSignIn the remembered demo account signs in by itself.
  bool Stage(VNStagedFolder& folder, bool bSignIn);
  QStringList Env() const;

  VNFarmService m_farm;
  QString m_strDriver;
};

void tst_ZqClientHost::initTestCase()
{
  QVERIFY2(m_farm.Start(), qPrintable(m_farm.ErrorString()));
}

void tst_ZqClientHost::init()
{
  QVERIFY(m_farm.Reset(QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}}}}}));
}

QStringList tst_ZqClientHost::Env() const
{
  return {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("VNS_TEST_DRIVER=") + m_strDriver};
}

bool tst_ZqClientHost::Stage(VNStagedFolder& folder, bool bSignIn)
{
  if (!folder.IsValid() || !folder.AddBuiltPlugins() || !folder.AddPlugin("com.vns.testdriver_1.0.0.so") ||
      !folder.AddBuilt("vns_exit"))
    return false;
  // A path, not a name: the host's temporary folder is not the test's.
  m_strDriver = folder.Root() + QStringLiteral("/driver.socket");
  const QString strProgram = folder.ProgramFolder();
  VNSignInRig::Write(strProgram + "/Conf/com.vns.zqclient.ini",
                     {{"vns.web.s1/server", m_farm.WebUrl()}, {"vns.web/servers", QStringList{"s1"}}});
  const QString strUsers = strProgram + "/Data/com.vns.users.ini";
  QFile::copy(strProgram + "/Conf/com.vns.users.ini", strUsers);
  QFile::setPermissions(strUsers, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  QVariantHash values{{"vns.general/currentserver", "s1"}, {"vns.general/welcome", 1}};
  if (bSignIn) {
    // The password is protected with the key below the host's configuration home.
    const QByteArray ownConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.Root() + "/home/.config"));
    QVariantHash record{{"TYPE", 1}, {"DETAIL", "demo"}};
    VNCommonFramework::ProcessString(&record);
    qputenv("XDG_CONFIG_HOME", ownConfig);
    values.insert("vns.account/accounts", QStringList{"demo"});
    values.insert("vns.account/lastlogin", "demo");
    values.insert("vns.loginname.id/demo", "demo");
    values.insert("vns.account.demo/password", record.value("RESULT"));
    values.insert("vns.account.demo/rememberme", true);
    values.insert("vns.account.demo/autologin", true);
  }
  VNSignInRig::Write(strUsers, values);
  return true;
}

// Signed in by itself, the window shows at its place on a 1280 x 1024 screen.
void tst_ZqClientHost::signedInWindow()
{
  VNStagedFolder folder;
  QVERIFY2(Stage(folder, true), qPrintable(folder.ErrorString()));
  VNHostProcess host(folder, Env());
  QVERIFY(host.Start());
  Driver driver(m_strDriver);
  // 1058 x 768 at (128, 102) on 1280 x 1024; the full-HD run names its own.
  QString strExpected = qEnvironmentVariable("VNS_TEST_GEOMETRY", QStringLiteral("128 102 1058 768"));
  strExpected = QStringLiteral("ok %1 shown").arg(strExpected);
  QCOMPARE(driver.WaitFor("geometry VNZqClientForm", strExpected, START_TIMEOUT), strExpected);
  const QString strArtefacts = qEnvironmentVariable("VNS_TEST_ARTEFACTS");
  if (!strArtefacts.isEmpty()) {
    QDir().mkpath(strArtefacts);
    QTRY_COMPARE_WITH_TIMEOUT(driver.Send("grab lblRmb " + strArtefacts + "/balance.png"), QStringLiteral("ok"), 5000);
    QCOMPARE(driver.Send("grab VNZqClientForm " + strArtefacts + "/main-window.png"), QStringLiteral("ok"));
  }
  host.Stop();
}

// "Quit" of the tray menu goes through the render core's save: the host
// ends by itself, with code 0, within 7 s, the download state saved.
void tst_ZqClientHost::trayQuitSavesAndEnds()
{
  VNStagedFolder folder;
  QVERIFY2(Stage(folder, true), qPrintable(folder.ErrorString()));
  VNHostProcess host(folder, Env());
  QVERIFY(host.Start());
  Driver driver(m_strDriver);
  QVERIFY(driver.WaitFor("geometry VNZqClientForm", "ok 128 102 1058 768 shown", START_TIMEOUT).startsWith("ok"));
  // The download side starts at the first user information.
  const QString strState = folder.ProgramFolder() + "/Data/zi3zoravi_s1";
  QVERIFY(host.WaitForLine("VNDownloadMgr::Initial", START_TIMEOUT));
  QVERIFY(QFileInfo::exists(strState + ".db"));
  QVERIFY(!QFileInfo::exists(strState + ".bak"));
  QElapsedTimer elapsed;
  elapsed.start();
  QCOMPARE(driver.Send("trigger menuTray Quit"), QStringLiteral("ok"));
  QVERIFY2(host.WaitForFinished(7000), qPrintable(host.Output().right(2000)));
  QVERIFY(elapsed.elapsed() < 7000);
  QCOMPARE(host.ExitStatus(), 0);
  // Nothing changed since the download side read its state: the quit's save
  // leaves it whole as it was.
  QVERIFY2(QFileInfo::exists(strState + ".db"), qPrintable(host.Output().right(2000)));
}

// The close button asks first: "Cancel" keeps the client, "Ok" quits.
void tst_ZqClientHost::closeButtonAsks()
{
  VNStagedFolder folder;
  QVERIFY2(Stage(folder, true), qPrintable(folder.ErrorString()));
  VNHostProcess host(folder, Env());
  QVERIFY(host.Start());
  Driver driver(m_strDriver);
  QVERIFY(driver.WaitFor("geometry VNZqClientForm", "ok 128 102 1058 768 shown", START_TIMEOUT).startsWith("ok"));
  QCOMPARE(driver.Send("click btnSystemClose"), QStringLiteral("ok"));
  QCOMPARE(driver.WaitFor("answer btnMessageBox_1", "ok", 10000), QStringLiteral("ok"));
  QTRY_VERIFY_WITH_TIMEOUT(driver.Send("geometry VNMessageboxForm").endsWith("hidden") ||
                               driver.Send("geometry VNMessageboxForm").startsWith("error"),
                           10000);
  QVERIFY(!host.WaitForFinished(500));
  QVERIFY(driver.Send("geometry VNZqClientForm").endsWith("shown"));

  QCOMPARE(driver.Send("click btnSystemClose"), QStringLiteral("ok"));
  QCOMPARE(driver.WaitFor("answer btnMessageBox_2", "ok", 10000), QStringLiteral("ok"));
  QVERIFY2(host.WaitForFinished(7000), qPrintable(host.Output().right(2000)));
  QVERIFY2(host.ExitStatus() == 0, qPrintable(host.Output().right(3000)));
}

// Before anyone has signed in, "Quit" ends the host at once.
void tst_ZqClientHost::quitBeforeSignIn()
{
  VNStagedFolder folder;
  QVERIFY2(Stage(folder, false), qPrintable(folder.ErrorString()));
  VNHostProcess host(folder, Env());
  QVERIFY(host.Start());
  Driver driver(m_strDriver);
  QVERIFY(driver.WaitFor("geometry VNAuthClientForm", "ok", START_TIMEOUT).endsWith("shown"));
  QCOMPARE(driver.Send("trigger menuTray Quit"), QStringLiteral("ok"));
  QVERIFY2(host.WaitForFinished(3000), qPrintable(host.Output().right(2000)));
  QCOMPARE(host.ExitStatus(), 0);
  QVERIFY(!QFileInfo::exists(folder.ProgramFolder() + "/Data/zi3zoravi_s1.db"));
}

QTEST_MAIN(tst_ZqClientHost)
#include "tst_zqclienthost.moc"
