#include "vns_commonframework.h"
#include "vns_farmservice.h"
#include "vns_hostprocess.h"
#include "vns_process.h"
#include "vns_scenerecord.h"
#include "vns_signinrig.h"
#include "vns_stagedfolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QScopedPointer>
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

// One host under test: its staged folder, the running host and the driver
// inside it.
struct HostRun
{
  VNStagedFolder folder;
  QScopedPointer<VNHostProcess> host;
  QScopedPointer<Driver> driver;
  QString strError;
};

// Where the signed-in window shows: 1058 x 768 at (128, 102) on 1280 x 1024;
// the full-HD run names its own.
QString ExpectedGeometry()
{
  return QStringLiteral("ok %1 shown")
      .arg(qEnvironmentVariable("VNS_TEST_GEOMETRY", QStringLiteral("128 102 1058 768")));
}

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
  void heldQuitEndedByExitHelper();
  void closeButtonAsks();
  void quitBeforeSignIn();

private:
  // Stages the folder; with bSignIn the remembered demo account signs in by
  // itself. values go to the users file beside the account's.
  bool Stage(VNStagedFolder& folder, bool bSignIn, const QVariantHash& values);
  // Stages and starts the host (sltEnv adds "NAME=value" entries) and waits
  // until the main window shows at its place (bSignIn) or the sign-in window
  // shows; false with run.strError otherwise.
  bool Launch(HostRun& run, bool bSignIn, const QStringList& sltEnv = QStringList(),
              const QVariantHash& values = QVariantHash());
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

bool tst_ZqClientHost::Stage(VNStagedFolder& folder, bool bSignIn, const QVariantHash& extra)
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
  for (auto it = extra.cbegin(); it != extra.cend(); ++it)
    values.insert(it.key(), it.value());
  VNSignInRig::Write(strUsers, values);
  return true;
}

bool tst_ZqClientHost::Launch(HostRun& run, bool bSignIn, const QStringList& sltEnv, const QVariantHash& values)
{
  if (!Stage(run.folder, bSignIn, values)) {
    run.strError = QStringLiteral("staging: ") + run.folder.ErrorString();
    return false;
  }
  run.host.reset(new VNHostProcess(run.folder, Env() + sltEnv));
  if (!run.host->Start()) {
    run.strError = QStringLiteral("the host did not start");
    return false;
  }
  run.driver.reset(new Driver(m_strDriver));
  const QString strCommand = bSignIn ? QStringLiteral("geometry VNZqClientForm") : QStringLiteral("geometry VNAuthClientForm");
  const QString strExpected = bSignIn ? ExpectedGeometry() : QStringLiteral("ok");
  const QString strAnswer = run.driver->WaitFor(strCommand, strExpected, START_TIMEOUT);
  if (!strAnswer.startsWith(strExpected) || !strAnswer.endsWith(QLatin1String("shown"))) {
    run.strError = QStringLiteral("%1: %2\n%3").arg(strCommand, strAnswer, run.host->Output().right(2000));
    return false;
  }
  return true;
}

// Signed in by itself, the window shows at its place on the screen.
void tst_ZqClientHost::signedInWindow()
{
  HostRun run;
  QVERIFY2(Launch(run, true), qPrintable(run.strError));
  const QString strArtefacts = qEnvironmentVariable("VNS_TEST_ARTEFACTS");
  if (!strArtefacts.isEmpty()) {
    QDir().mkpath(strArtefacts);
    QTRY_COMPARE_WITH_TIMEOUT(run.driver->Send("grab lblRmb " + strArtefacts + "/balance.png"), QStringLiteral("ok"),
                              5000);
    QCOMPARE(run.driver->Send("grab VNZqClientForm " + strArtefacts + "/main-window.png"), QStringLiteral("ok"));
  }
  run.host->Stop();
}

// "Quit" of the tray menu pauses every live upload, not only those of the
// page on display (the job list shows), and goes through the render core's
// save: the host ends by itself, with code 0, within 7 s, the download state
// saved.
void tst_ZqClientHost::trayQuitSavesAndEnds()
{
  QTemporaryDir scenes;
  QVariantHash values{{"vns.account.demo/setmaya", true}, {"vns.account.demo/set3dsmax", true}};
  QStringList sltScenes;
  for (const char* name : {"shot_010.ma", "shot_020.mb", "shot_030.max"}) {
    const QString strPath = scenes.filePath(QLatin1String(name));
    QFile scene(strPath);
    QVERIFY(scene.open(QIODevice::WriteOnly));
    scene.write("//Maya ASCII\n");
    scene.close();
    sltScenes.append(strPath);
    // Scenes of an earlier run come back as uploads at the first user information.
    values.insert("demo.s1.scenefile/" + VNSceneRecord::Key(strPath), 0);
  }
  sltScenes.sort();
  HostRun run;
  QVERIFY2(Launch(run, true, QStringList(), values), qPrintable(run.strError));
  // The download side starts at the first user information.
  const QString strState = run.folder.ProgramFolder() + "/Data/zi3zoravi_s1";
  QVERIFY(run.host->WaitForLine("VNDownloadMgr::Initial", START_TIMEOUT));
  QVERIFY(QFileInfo::exists(strState + ".db"));
  QVERIFY(!QFileInfo::exists(strState + ".bak"));
  const QString strUploads = QStringLiteral("ok 3 ") + sltScenes.join('|');
  QCOMPARE(run.driver->WaitFor("uploads", strUploads, START_TIMEOUT), strUploads);
  QElapsedTimer elapsed;
  elapsed.start();
  QCOMPARE(run.driver->Send("trigger menuTray Quit"), QStringLiteral("ok"));
  QVERIFY2(run.host->WaitForFinished(7000), qPrintable(run.host->Output().right(2000)));
  QVERIFY(elapsed.elapsed() < 7000);
  QCOMPARE(run.host->ExitStatus(), 0);
  for (const QString& strScene : qAsConst(sltScenes))
    QVERIFY2(run.host->HasLine("test driver: paused " + strScene), qPrintable(run.host->Output().right(3000)));
  // Nothing changed since the download side read its state: the quit's save
  // leaves it whole as it was.
  QVERIFY2(QFileInfo::exists(strState + ".db"), qPrintable(run.host->Output().right(2000)));
}

// The quit's save is written, but the process does not end (its GUI thread
// is held and never serves the quit): the exit helper, started after the
// safeguard's time, ends the host and the child it started.
void tst_ZqClientHost::heldQuitEndedByExitHelper()
{
  HostRun run;
  QVERIFY2(Launch(run, true, {"VNS_DOWNLOAD_QUITSAFEGUARD_MS=1000"}), qPrintable(run.strError));
  QVERIFY(run.host->WaitForLine("VNDownloadMgr::Initial", START_TIMEOUT));
  const QString strAnswer = run.driver->Send("spawn /bin/sleep 120");
  QVERIFY2(strAnswer.startsWith("ok "), qPrintable(strAnswer));
  VNProcessInfo child;
  QVERIFY(VNProcess::Find(strAnswer.section(' ', 1, 1).toLongLong(), child));
  QCOMPARE(run.driver->Send("trigger menuTray Quit"), QStringLiteral("ok"));
  QCOMPARE(run.driver->Send("hold 60000"), QStringLiteral("ok"));
  QVERIFY2(run.host->WaitForFinished(30000), qPrintable(run.host->Output().right(2000)));
  // Ended by the helper's kill, not by a quit of its own.
  QVERIFY2(run.host->Process().exitStatus() == QProcess::CrashExit, qPrintable(run.host->Output().right(2000)));
  QTRY_VERIFY_WITH_TIMEOUT(!VNProcess::IsSame(child), 10000);
}

// The close button asks first: "Cancel" keeps the client, "Ok" quits.
void tst_ZqClientHost::closeButtonAsks()
{
  HostRun run;
  QVERIFY2(Launch(run, true), qPrintable(run.strError));
  Driver& driver = *run.driver;
  QCOMPARE(driver.Send("click btnSystemClose"), QStringLiteral("ok"));
  QCOMPARE(driver.WaitFor("answer btnMessageBox_1", "ok", 10000), QStringLiteral("ok"));
  QTRY_VERIFY_WITH_TIMEOUT(driver.Send("geometry VNMessageboxForm").endsWith("hidden") ||
                               driver.Send("geometry VNMessageboxForm").startsWith("error"),
                           10000);
  QVERIFY(!run.host->WaitForFinished(500));
  QVERIFY(driver.Send("geometry VNZqClientForm").endsWith("shown"));

  QCOMPARE(driver.Send("click btnSystemClose"), QStringLiteral("ok"));
  QCOMPARE(driver.WaitFor("answer btnMessageBox_2", "ok", 10000), QStringLiteral("ok"));
  QVERIFY2(run.host->WaitForFinished(7000), qPrintable(run.host->Output().right(2000)));
  QVERIFY2(run.host->ExitStatus() == 0, qPrintable(run.host->Output().right(3000)));
}

// Before anyone has signed in, "Quit" ends the host at once.
void tst_ZqClientHost::quitBeforeSignIn()
{
  HostRun run;
  QVERIFY2(Launch(run, false), qPrintable(run.strError));
  QCOMPARE(run.driver->Send("trigger menuTray Quit"), QStringLiteral("ok"));
  QVERIFY2(run.host->WaitForFinished(3000), qPrintable(run.host->Output().right(2000)));
  QCOMPARE(run.host->ExitStatus(), 0);
  QVERIFY(!QFileInfo::exists(run.folder.ProgramFolder() + "/Data/zi3zoravi_s1.db"));
}

QTEST_MAIN(tst_ZqClientHost)
#include "tst_zqclienthost.moc"
