#include "vns_commonframework.h"
#include "vns_farmservice.h"
#include "vns_hostprocess.h"
#include "vns_process.h"
#include "vns_scenerecord.h"
#include "vns_signinrig.h"
#include "vns_stagedfolder.h"
#include "vns_testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QSettings>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace {

const int START_TIMEOUT = 60000;

// The render core's timers as the in-process tests run them: what a test
// follows from the drop to the job, and over a restart, is the same.
const QStringList SHORT_TIMINGS{QStringLiteral("VNS_TEST_DRIVER_SHORT_TIMINGS=1")};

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
    // A host that ended (killed, or quit before a restart) answers nothing:
    // its closed socket shows at once.
    while (!m_socket.canReadLine() && timer.elapsed() < nTimeoutMs &&
           m_socket.state() == QLocalSocket::ConnectedState)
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

// A short request limit, and searches for unanswered submits whose bound
// suits a test, in a staged program folder's main configuration. The tests
// kill the host within about a second of a send, before the request limit
// and the bound end; searched for from a start, a kind without a job fails
// at the first search after the bound, about 5.3 s in.
bool ShortenSubmitSearch(const QString& strProgram)
{
  QSettings main(strProgram + "/Conf/com.vns.zqclient.ini", QSettings::IniFormat);
  main.setValue("vns.web/requesttimeout", "4");
  main.setValue("vns.submit/confirmseconds", "5");
  main.setValue("vns.submit/searchseconds", "0.5");
  main.sync();
  return main.status() == QSettings::NoError;
}

// One host under test: its staged folder, the running host and the driver
// inside it.
struct HostRun
{
  VNStagedFolder folder;
  QScopedPointer<VNHostProcess> host;
  QScopedPointer<Driver> driver;
  QString strError;
};

// A kind that a start searched for a whole bound without finding its job:
// the row shows the failure, and only the user's "Continue submit" (on the
// checked row) sends it again. The submit requests the service had when the
// row showed it, or -1 when the row never did.
int ContinueFailedSubmit(HostRun& run, VNFarmService& farm, const QString& strScene, int nTimeoutMs)
{
  const QString strRow = QStringLiteral("row twtLocalTask ") + strScene;
  if (run.driver->Send(QStringLiteral("tab tbwContainer 1")) != QLatin1String("ok"))
    return -1;
  QString strShown;
  if (!QTest::qWaitFor(
        [&]() {
          strShown = run.driver->Send(strRow);
          return strShown.contains(QLatin1String("\tsubmit failed\t"));
        },
        nTimeoutMs)) {
    qInfo().noquote() << "the row shows:" << strShown;
    return -1;
  }
  const int nSubmits = farm.Requests(QStringLiteral("/api/job/submit")).size();
  if (run.driver->Send(QStringLiteral("check twtLocalTask ") + strScene) != QLatin1String("ok") ||
      run.driver->Send(QStringLiteral("trigger menuSubmit Continue submit")) != QLatin1String("ok"))
    return -1;
  return nSubmits;
}

// The run command's servers for a staged program folder (run_demo.py
// --servers): the farm service rendering, the FTP server and the RUXO server
// host, one storage folder below strRunDir, the program folder pointed at
// them. They end with the object.
class DemoServers
{
public:
  ~DemoServers() { Stop(); }

  bool Start(const QString& strProgram, const QString& strRunDir, int nMsPerFrame)
  {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {qEnvironmentVariable("VNS_SOURCE_DIR") + QStringLiteral("/scripts/run_demo.py"),
                     QStringLiteral("--servers"), VNStagedFolder::BuildBin() + QStringLiteral("/.."), strProgram,
                     strRunDir, QString::number(nMsPerFrame)});
    if (!m_process.waitForStarted(10000))
      return false;
    const QDeadlineTimer deadline(START_TIMEOUT);
    while (!deadline.hasExpired()) {
      while (m_process.canReadLine()) {
        const QByteArray line = m_process.readLine();
        m_output += line;
        if (line.startsWith("VNS_DEMO ")) {
          m_info = QJsonDocument::fromJson(line.mid(9)).object();
          return !m_info.isEmpty();
        }
      }
      if (m_process.state() == QProcess::NotRunning)
        break;
      m_process.waitForReadyRead(100);
    }
    m_output += m_process.readAll();
    return false;
  }

  // Its input closed, the script stops every server it started.
  void Stop()
  {
    if (m_process.state() == QProcess::NotRunning)
      return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(20000))
      VNEndProcess(m_process);
  }

  QString Output() const { return QString::fromUtf8(m_output); }
  quint16 FarmPort() const { return quint16(QUrl(m_info.value("url").toString()).port()); }
  // The demo account's folder of the storage, as both servers serve it.
  QString AccountStorage() const { return m_info.value("account_storage").toString(); }

private:
  QProcess m_process;
  QByteArray m_output;
  QJsonObject m_info;
};

// Files below strFolder whose names match strPattern, by name; hidden
// folders (downloads in progress) left out.
QMap<QString, QByteArray> FilesNamed(const QString& strFolder, const QString& strPattern)
{
  QMap<QString, QByteArray> files;
  QDirIterator it(strFolder, {strPattern}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString strPath = it.next();
    if (strPath.mid(strFolder.size()).contains(QLatin1String("/.")))
      continue;
    QFile file(strPath);
    files.insert(it.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
  }
  return files;
}

// Every file below strFolder with the time it was last written.
QMap<QString, QDateTime> WriteTimes(const QString& strFolder)
{
  QMap<QString, QDateTime> times;
  QDirIterator it(strFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    times.insert(it.filePath(), it.fileInfo().lastModified());
  }
  return times;
}

bool CopyFolder(const QString& strFrom, const QString& strTo)
{
  QDirIterator it(strFrom, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString strPath = it.next();
    const QString strTarget = strTo + strPath.mid(strFrom.size());
    if (!QDir().mkpath(QFileInfo(strTarget).path()) || !QFile::copy(strPath, strTarget))
      return false;
  }
  return true;
}

// Two scenes in scenes of an earlier run, which come back as uploads at the
// first user information: their records go into values; their keys, or
// none when a scene cannot be written.
QStringList EarlierUploads(const QTemporaryDir& scenes, QVariantHash& values)
{
  QStringList sltKeys;
  for (const char* name : {"shot_010.ma", "shot_020.ma"}) {
    const QString strPath = scenes.filePath(QLatin1String(name));
    if (!VNWriteFile(strPath, "//Maya ASCII\n"))
      return QStringList();
    sltKeys.append("demo.s1.scenefile/" + VNSceneRecord::Key(strPath));
    values.insert(sltKeys.last(), 0);
  }
  return sltKeys;
}

// Deletes the uploads of EarlierUploads as a user does: both checked,
// "Delete Tasks" of the upload list's menu and "Ok" to its question.
bool DeleteUploads(Driver& driver)
{
  if (driver.Send(QStringLiteral("tab tbwContainer 1")) != QLatin1String("ok"))
    return false;
  for (const char* name : {"shot_010", "shot_020"}) {
    const QString strCommand = QStringLiteral("check twtLocalTask ") + QLatin1String(name);
    if (!QTest::qWaitFor([&] { return driver.Send(strCommand) == QLatin1String("ok"); }, 10000))
      return false;
  }
  if (driver.Send(QStringLiteral("trigger menuSubmit Delete Tasks")) != QLatin1String("ok") ||
      driver.WaitFor(QStringLiteral("answer btnMessageBox_2"), QStringLiteral("ok"), 10000) != QLatin1String("ok"))
    return false;
  // Gone from the list once the render core has removed their records.
  return QTest::qWaitFor(
      [&] { return driver.Send(QStringLiteral("row twtLocalTask shot_020")).startsWith(QLatin1String("error no row")); },
      10000);
}

// Makes a file or folder unwritable, or writable again: by its permissions,
// and for root, whom they do not stop, by the immutable attribute.
bool SetUnwritable(const QString& strPath, bool bUnwritable)
{
  if (geteuid() == 0)
    return QProcess::execute(QStringLiteral("chattr"), {bUnwritable ? QStringLiteral("+i") : QStringLiteral("-i"), strPath}) == 0;
  const QFileDevice::Permissions write = QFileDevice::WriteOwner | QFileDevice::WriteUser;
  const QFileDevice::Permissions permissions = QFile::permissions(strPath);
  return QFile::setPermissions(strPath, bUnwritable ? permissions & ~write : permissions | write);
}

// The plugin files of a folder in the order a listing gives them, which is
// the order the controller installs and starts them in.
QStringList ListedPlugins(const QString& strFolder)
{
  QStringList files;
  QDirIterator it(strFolder, QDir::Files);
  while (it.hasNext()) {
    it.next();
    files.append(it.fileName());
  }
  return files;
}

// Moves the staged plugin folder to a folder on tmpfs, which lists its
// entries newest first, written so that it lists them in the reverse of
// the staged folder's order; the staged path becomes a link to it.
bool ReversePluginFolder(VNStagedFolder& folder, QTemporaryDir& memory)
{
  const QString strPlugins = folder.PluginFolder();
  const QStringList files = ListedPlugins(strPlugins);
  if (!memory.isValid() || files.isEmpty())
    return false;
  for (const QString& strFile : files) {
    if (!QFile::copy(strPlugins + '/' + strFile, memory.filePath(strFile)))
      return false;
  }
  QStringList reversed = files;
  std::reverse(reversed.begin(), reversed.end());
  return QDir(strPlugins).removeRecursively() && QFile::link(memory.path(), strPlugins) &&
         ListedPlugins(strPlugins) == reversed;
}

// The plugins' symbolic names as the host's lines "PluginEvent: [ NAME ] WHAT"
// report them, in order.
QStringList PluginEvents(const QString& strOutput, const QString& strWhat)
{
  QStringList names;
  const QRegularExpression line(QStringLiteral("PluginEvent: \\[ \"?([^\" ]+)\"? \\] ") + strWhat + "\\b");
  auto it = line.globalMatch(strOutput);
  while (it.hasNext())
    names.append(it.next().captured(1));
  return names;
}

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
  void quitStopsEveryPlugin_data();
  void quitStopsEveryPlugin();
  void quitWhileSavesFail_data();
  void quitWhileSavesFail();
  void wholeClient_data();
  void wholeClient();
  void killAfterAcceptedSubmit_data();
  void killAfterAcceptedSubmit();
  void killDuringUnansweredSubmit_data();
  void killDuringUnansweredSubmit();

private:
  // Stages the folder; with bSignIn the remembered demo account signs in by
  // itself. values go to the users file beside the account's.
  bool Stage(VNStagedFolder& folder, bool bSignIn, const QVariantHash& values);
  // Stages and starts the host (sltEnv adds "NAME=value" entries) and waits
  // until the main window shows at its place (bSignIn) or the sign-in window
  // shows; false with run.strError otherwise.
  // beforeStart runs once the folder is staged.
  bool Launch(HostRun& run, bool bSignIn, const QStringList& sltEnv = QStringList(),
              const QVariantHash& values = QVariantHash(), const std::function<bool()>& beforeStart = {});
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

bool tst_ZqClientHost::Launch(HostRun& run, bool bSignIn, const QStringList& sltEnv, const QVariantHash& values,
                              const std::function<bool()>& beforeStart)
{
  if (!Stage(run.folder, bSignIn, values)) {
    run.strError = QStringLiteral("staging: ") + run.folder.ErrorString();
    return false;
  }
  if (beforeStart && !beforeStart()) {
    run.strError = QStringLiteral("preparing the run failed");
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
  // No language chosen yet: English, texts named by a key in their words.
  QVERIFY2(Launch(run, true, {}, {}, [&run] { return run.folder.AddBuilt("Lang/vns_en.qm"); }),
           qPrintable(run.strError));
  QCOMPARE(run.driver->Send("text lblRmbU"), QStringLiteral("ok Balance"));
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
  // One command: a hold sent apart could arrive after the quit is through.
  QCOMPARE(run.driver->Send("triggerhold 60000 menuTray Quit"), QStringLiteral("ok"));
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

void tst_ZqClientHost::quitStopsEveryPlugin_data()
{
  QTest::addColumn<QString>("strWay");
  QTest::addColumn<bool>("bReversed");
  for (const char* way : {"tray", "close question", "after sign-out"}) {
    QTest::newRow(qPrintable(QStringLiteral("%1, folder order").arg(QLatin1String(way)))) << QString(way) << false;
    QTest::newRow(qPrintable(QStringLiteral("%1, reversed").arg(QLatin1String(way)))) << QString(way) << true;
  }
}

// Whichever way the user quits and whatever order the plugin folder lists
// the plugins in, every plugin stops before the host ends, each before the
// services it took (the settings service, which all write through, last),
// and the host ends with code 0; the uploads the user deleted just before
// are gone from the users file.
void tst_ZqClientHost::quitStopsEveryPlugin()
{
  QFETCH(QString, strWay);
  QFETCH(bool, bReversed);
  QTemporaryDir scenes;
  QVariantHash values{{"vns.account.demo/setmaya", true}};
  const QStringList sltKeys = EarlierUploads(scenes, values);
  QVERIFY(!sltKeys.isEmpty());
  HostRun run;
  QTemporaryDir memory(QStringLiteral("/dev/shm/vns-plugins-XXXXXX"));
  QStringList sltOrder;
  const auto order = [&] {
    if (bReversed && !ReversePluginFolder(run.folder, memory))
      return false;
    sltOrder = ListedPlugins(run.folder.PluginFolder());
    return true;
  };
  QVERIFY2(Launch(run, true, {}, values, order), qPrintable(run.strError));
  Driver& driver = *run.driver;
  QCOMPARE(driver.WaitFor("uploads", "ok 2", START_TIMEOUT).left(4), QStringLiteral("ok 2"));

  // The uploads deleted, and the quit right behind the delete.
  QVERIFY(DeleteUploads(driver));
  if (strWay == "tray") {
    QCOMPARE(driver.Send("trigger menuTray Quit"), QStringLiteral("ok"));
  } else if (strWay == "close question") {
    QCOMPARE(driver.Send("click btnSystemClose"), QStringLiteral("ok"));
    QCOMPARE(driver.WaitFor("answer btnMessageBox_2", "ok", 10000), QStringLiteral("ok"));
  } else {
    QCOMPARE(driver.Send("trigger meuAccount Sign Out"), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(driver.Send("geometry VNAuthClientForm").endsWith("shown"), START_TIMEOUT);
    QCOMPARE(driver.Send("trigger menuTray Quit"), QStringLiteral("ok"));
  }
  QVERIFY2(run.host->WaitForFinished(10000), qPrintable(run.host->Output().right(3000)));
  const QString strOutput = run.host->Output();
  QVERIFY2(run.host->ExitStatus() == 0, qPrintable(strOutput.right(3000)));

  // Installed in the folder's order; every one started stopped, users first.
  QStringList sltInstalled;
  for (const QString& strFile : qAsConst(sltOrder))
    sltInstalled.append(strFile.section('_', 0, 0));
  QCOMPARE(PluginEvents(strOutput, "INSTALLED"), sltInstalled);
  QStringList sltStarted = PluginEvents(strOutput, "STARTED");
  const QStringList sltStopped = PluginEvents(strOutput, "STOPPED");
  QStringList sltSorted = sltStopped;
  sltSorted.sort();
  sltStarted.sort();
  QVERIFY2(sltStarted.size() > 10 && sltSorted == sltStarted, qPrintable(sltStopped.join(' ')));
  QCOMPARE(sltStopped.last(), QStringLiteral("com.vns.settings"));
  const QList<QPair<const char*, const char*>> users{{"com.vns.zqclient", "com.vns.rendercore"},
                                                     {"com.vns.zqclient", "com.vns.messagebox"},
                                                     {"com.vns.rendercore", "com.vns.communication"},
                                                     {"com.vns.messagebox", "com.vns.uiloader"}};
  for (const auto& use : users) {
    QVERIFY2(sltStopped.indexOf(use.first) < sltStopped.indexOf(use.second), qPrintable(sltStopped.join(' ')));
  }

  QSettings usersFile(run.folder.ProgramFolder() + "/Data/com.vns.users.ini", QSettings::IniFormat);
  for (const QString& strKey : qAsConst(sltKeys))
    QVERIFY2(!usersFile.contains(strKey), qPrintable(strKey));
  QCOMPARE(usersFile.value("vns.account/lastlogin").toString(), QStringLiteral("demo"));
}

void tst_ZqClientHost::quitWhileSavesFail_data()
{
  QTest::addColumn<bool>("bFolder"); // the Data folder read-only, else the users file
  QTest::addColumn<bool>("bWait");   // the user waits for the saves, else quits anyway
  QTest::newRow("read-only file, wait") << false << true;
  QTest::newRow("read-only folder, wait") << true << true;
  QTest::newRow("read-only file, quit anyway") << false << false;
}

// A quit while the users file cannot be written says so and lets the user
// choose: waited for, the client quits by itself once the file can be
// written, the delete made before on disk; quit anyway, the delete is lost,
// as the question said.
void tst_ZqClientHost::quitWhileSavesFail()
{
  QFETCH(bool, bFolder);
  QFETCH(bool, bWait);
  QTemporaryDir scenes;
  QVariantHash values{{"vns.account.demo/setmaya", true}};
  const QStringList sltKeys = EarlierUploads(scenes, values);
  QVERIFY(!sltKeys.isEmpty());
  HostRun run;
  QVERIFY2(Launch(run, true, {}, values), qPrintable(run.strError));
  Driver& driver = *run.driver;
  QCOMPARE(driver.WaitFor("uploads", "ok 2", START_TIMEOUT).left(4), QStringLiteral("ok 2"));
  const QString strData = run.folder.ProgramFolder() + "/Data";
  const QString strUsers = strData + "/com.vns.users.ini";
  const QString strUnwritable = bFolder ? strData : strUsers;
  QVERIFY(SetUnwritable(strUnwritable, true));
  auto restore = qScopeGuard([&] { SetUnwritable(strUnwritable, false); });

  QVERIFY(DeleteUploads(driver));

  QCOMPARE(driver.Send("trigger menuTray Quit"), QStringLiteral("ok"));
  QCOMPARE(driver.WaitFor(bWait ? "answer btnMessageBox_1" : "answer btnMessageBox_2", "ok", 10000),
           QStringLiteral("ok"));
  if (bWait) {
    // Still running while the file cannot be written, ended once it can.
    QVERIFY2(!run.host->WaitForFinished(1500), qPrintable(run.host->Output().right(3000)));
    QVERIFY(driver.Send("geometry VNZqClientForm").endsWith("shown"));
    restore.dismiss();
    QVERIFY(SetUnwritable(strUnwritable, false));
  }
  QVERIFY2(run.host->WaitForFinished(15000), qPrintable(run.host->Output().right(3000)));
  QVERIFY2(run.host->ExitStatus() == 0, qPrintable(run.host->Output().right(3000)));
  QSettings usersFile(strUsers, QSettings::IniFormat);
  for (const QString& strKey : qAsConst(sltKeys))
    QVERIFY2(usersFile.contains(strKey) != bWait, qPrintable(strKey));
}

void tst_ZqClientHost::wholeClient_data()
{
  QTest::addColumn<int>("transferType");
  QTest::newRow("ftp") << 0;
  QTest::newRow("ruxo") << 1;
}

// The run command's farm on this machine, through the real host: a new user
// signs in, drops a scene and follows it to its frames downloaded; a scene
// with a missing texture waits for the user; a quit and a restart transfer
// nothing driver.
void tst_ZqClientHost::wholeClient()
{
  QFETCH(int, transferType);
  const int RUN_TIMEOUT = 180000;
  HostRun run;
  DemoServers servers;
  QString strArtefacts = qEnvironmentVariable("VNS_TEST_ARTEFACTS");
  strArtefacts = (strArtefacts.isEmpty() ? run.folder.Root() : strArtefacts) + "/wholeClient-" +
                 QLatin1String(QTest::currentDataTag());
  QVERIFY(QDir().mkpath(strArtefacts));
  const QString strScenes = run.folder.Root() + "/scenes";
  const QString strProgram = run.folder.ProgramFolder();
  const auto prepare = [&] {
    return run.folder.AddBuilt("7z") &&
           CopyFolder(qEnvironmentVariable("VNS_SOURCE_DIR") + "/demo/scenes", strScenes) &&
           servers.Start(strProgram, run.folder.Root() + "/demo", 0);
  };
  // Fast list refreshes: the test follows them.
  const QStringList sltEnv = QStringList{"VNS_ZQCLIENT_JOBLIST_MS=300", "VNS_ZQCLIENT_SUBMITLIST_MS=100"} + SHORT_TIMINGS;
  const QVariantHash values{{"vns.transfer/type", transferType}, {"vns.account.demo/setmaya", true}};
  QVERIFY2(Launch(run, false, sltEnv, values, prepare), qPrintable(run.strError + "\n" + servers.Output()));
  VNFarmService farm;
  farm.Attach(servers.FarmPort());
  Driver& driver = *run.driver;
  const auto grab = [&](const QString& strWidget, const QString& strName) {
    return driver.Send(QStringLiteral("grab %1 %2/%3.png").arg(strWidget, strArtefacts, strName));
  };
  // The row of the table with strText whose cell nColumn becomes strExpected.
  const auto waitCell = [&](const QString& strTable, const QString& strText, int nColumn,
                            const QString& strExpected, int nTimeout) {
    QElapsedTimer timer;
    timer.start();
    QString strRow;
    while (timer.elapsed() < nTimeout) {
      strRow = driver.Send(QStringLiteral("row %1 %2").arg(strTable, strText));
      if (strRow.startsWith("ok ") && strRow.mid(3).split('\t').value(nColumn) == strExpected)
        return true;
      QTest::qWait(50);
    }
    grab("VNZqClientForm", "failed-" + strTable);
    qWarning().noquote() << "last row of" << strTable << strRow << run.host->Output().right(3000);
    return false;
  };
  const auto jobNamed = [&](const QString& strName) {
    const QJsonArray jobs = farm.State().value("jobs").toArray();
    for (const QJsonValue& job : jobs)
      if (job.toObject().value("job_name").toString() == strName)
        return job.toObject();
    return QJsonObject();
  };

  // Sign in as a user would.
  QCOMPARE(driver.Send("type cmbUsername demo"), QStringLiteral("ok"));
  QCOMPARE(driver.Send("type txtPassword demo"), QStringLiteral("ok"));
  QCOMPARE(driver.Send("click btnLogin"), QStringLiteral("ok"));
  QCOMPARE(driver.WaitFor("geometry VNZqClientForm", ExpectedGeometry(), START_TIMEOUT), ExpectedGeometry());

  // The job renders until the test lets it end. The demo's sample jobs go:
  // the service lists jobs oldest first, so a new one would be on page 3.
  QVERIFY(farm.SetState({{"simulation", QJsonObject{{"enabled", true}, {"ms_per_frame", 3600000}}},
                         {"jobs", QJsonArray()}}));
  QCOMPARE(driver.Send("watch twtLocalTask 2 " + strArtefacts + "/upload"), QStringLiteral("ok"));
  QCOMPARE(driver.Send("drop VNZqClientForm " + strScenes + "/shot_010.ma"), QStringLiteral("ok"));
  QTRY_VERIFY_WITH_TIMEOUT(!jobNamed("shot_010").isEmpty(), RUN_TIMEOUT);
  // Rows of the job and download lists go by the job's number.
  const QString strJob = jobNamed("shot_010").value("job_increasement").toString();
  // The upload list showed each stage, in order.
  QTRY_VERIFY_WITH_TIMEOUT(driver.Send("row twtLocalTask shot_010").startsWith("error no row"), RUN_TIMEOUT);
  const QStringList sltSeen = driver.Send("seen twtLocalTask").mid(3).split('|');
  const QStringList pipeline{"analyze", "compress", "checksum", "copysame", "upload", "decompress", "submit"};
  int nStage = -1;
  for (const QString& strStage : sltSeen) {
    const int nIndex = pipeline.indexOf(strStage);
    QVERIFY2(nIndex >= nStage || strStage.startsWith("Wait") || strStage == "wait", qPrintable(sltSeen.join(' ')));
    nStage = qMax(nStage, nIndex);
  }
  // Which stages show depends on the machine's pace (a stage over between
  // two refreshes of the list never shows): only their order is checked.
  QVERIFY2(!sltSeen.isEmpty(), qPrintable(sltSeen.join(' ')));

  // The job list: running, then finished.
  QCOMPARE(driver.Send("tab tbwContainer 0"), QStringLiteral("ok"));
  QVERIFY(waitCell("twtMyRender", strJob, 4, "Running", RUN_TIMEOUT));
  QCOMPARE(grab("VNZqClientForm", "job-running"), QStringLiteral("ok"));
  QVERIFY(farm.SetState({{"simulation", QJsonObject{{"enabled", true}, {"ms_per_frame", 0}}}}));
  QVERIFY(waitCell("twtMyRender", strJob, 4, "Finished", RUN_TIMEOUT));
  QCOMPARE(grab("VNZqClientForm", "job-finished"), QStringLiteral("ok"));

  // Checked and downloaded: the task and its files, every frame as stored.
  QCOMPARE(driver.Send("check twtMyRender " + strJob), QStringLiteral("ok"));
  QCOMPARE(driver.Send("trigger menuJob Download"), QStringLiteral("ok"));
  QCOMPARE(driver.WaitFor("answer btnMessageBox_1", "ok", 10000), QStringLiteral("ok"));
  QCOMPARE(driver.Send("tab tbwContainer 2"), QStringLiteral("ok"));
  QVERIFY(waitCell("twtDownloadTask", strJob, 3, "10/ 10/ 0/ 0", RUN_TIMEOUT));
  QCOMPARE(grab("VNZqClientForm", "download-task"), QStringLiteral("ok"));
  QCOMPARE(driver.Send("doubleclick twtDownloadTask 1 " + strJob), QStringLiteral("ok"));
  QVERIFY(waitCell("twtDownload", "shot_010.0010.png", 4, "Finished", RUN_TIMEOUT));
  QCOMPARE(grab("VNZqClientForm", "download-files"), QStringLiteral("ok"));
  const QMap<QString, QByteArray> stored = FilesNamed(servers.AccountStorage(), "shot_010.*.png");
  QCOMPARE(stored.size(), 10);
  QTRY_COMPARE_WITH_TIMEOUT(FilesNamed(strProgram + "/result", "shot_010.*.png"), stored, RUN_TIMEOUT);

  // A missing texture holds the scene at the analysis until the user goes on.
  QCOMPARE(driver.Send("drop VNZqClientForm " + strScenes + "/shot_020.ma"), QStringLiteral("ok"));
  QVERIFY(waitCell("twtLocalTask", "shot_020", 2, "Analysis warning", RUN_TIMEOUT));
  QCOMPARE(driver.Send("doubleclick twtLocalTask 5 shot_020"), QStringLiteral("ok"));
  QTRY_VERIFY_WITH_TIMEOUT(driver.Send("items lwtLackedFiles").contains("marble.png"), RUN_TIMEOUT);
  QCOMPARE(grab("VNAnalysisErrorForm", "analysis-warning"), QStringLiteral("ok"));
  QVERIFY(jobNamed("shot_020").isEmpty());
  // The dialog's Submit goes on without the texture.
  QCOMPARE(driver.Send("click btnSubmit"), QStringLiteral("ok"));
  QTRY_VERIFY_WITH_TIMEOUT(!jobNamed("shot_020").isEmpty(), RUN_TIMEOUT);
  QTRY_VERIFY_WITH_TIMEOUT(driver.Send("row twtLocalTask shot_020").startsWith("error no row"), RUN_TIMEOUT);

  // Quit from the tray: the host ends by itself, the download state saved.
  const QString strState = strProgram + "/Data/zi3zoravi_s1.db";
  QElapsedTimer elapsed;
  elapsed.start();
  QCOMPARE(driver.Send("trigger menuTray Quit"), QStringLiteral("ok"));
  QVERIFY2(run.host->WaitForFinished(7000), qPrintable(run.host->Output().right(2000)));
  QVERIFY(elapsed.elapsed() < 7000);
  QCOMPARE(run.host->ExitStatus(), 0);
  QVERIFY(QFileInfo::exists(strState));
  const int nJobs = farm.State().value("jobs").toArray().size();
  QCOMPARE(nJobs, 2);
  const int nSubmits = farm.Requests("/api/job/submit").size();
  const QMap<QString, QDateTime> landed = WriteTimes(strProgram + "/result");
  QVERIFY(!landed.isEmpty());

  // Started again, the client resumes nothing it finished.
  run.host.reset(new VNHostProcess(run.folder, Env() + sltEnv));
  QVERIFY(run.host->Start());
  // The same socket name: the driver connects to the new host.
  QCOMPARE(driver.WaitFor("geometry VNAuthClientForm", "ok", START_TIMEOUT).endsWith("shown"), true);
  QCOMPARE(driver.Send("type cmbUsername demo"), QStringLiteral("ok"));
  QCOMPARE(driver.Send("type txtPassword demo"), QStringLiteral("ok"));
  QCOMPARE(driver.Send("click btnLogin"), QStringLiteral("ok"));
  QCOMPARE(driver.WaitFor("geometry VNZqClientForm", ExpectedGeometry(), START_TIMEOUT), ExpectedGeometry());
  QVERIFY(run.host->WaitForLine("VNDownloadMgr::Initial", START_TIMEOUT));
  QCOMPARE(driver.WaitFor("uploads", "ok", START_TIMEOUT), QStringLiteral("ok 0"));
  QCOMPARE(driver.Send("tab tbwContainer 2"), QStringLiteral("ok"));
  QVERIFY(waitCell("twtDownloadTask", strJob, 3, "10/ 10/ 0/ 0", RUN_TIMEOUT));
  QCOMPARE(driver.Send("trigger menuTray Quit"), QStringLiteral("ok"));
  QVERIFY2(run.host->WaitForFinished(7000), qPrintable(run.host->Output().right(2000)));
  QCOMPARE(run.host->ExitStatus(), 0);
  QCOMPARE(farm.State().value("jobs").toArray().size(), nJobs);
  QCOMPARE(farm.Requests("/api/job/submit").size(), nSubmits);
  QCOMPARE(WriteTimes(strProgram + "/result"), landed);
}

void tst_ZqClientHost::killAfterAcceptedSubmit_data()
{
  QTest::addColumn<bool>("bGpu");
  QTest::addColumn<bool>("bShortTimings");
  // With the render core's timers as the client ships them: the one run
  // that submits through the whole client at the pace a user meets.
  QTest::newRow("one job, shipped timers") << false << false;
  // A CPU and a GPU job: killed after the first answer, before the second.
  QTest::newRow("cpu and gpu jobs") << true << true;
}

// Killed right after the service accepted a dropped scene's job, the client
// does not submit that job again at its next start: the service holds one
// job of each kind.
void tst_ZqClientHost::killAfterAcceptedSubmit()
{
  QFETCH(bool, bGpu);
  QFETCH(bool, bShortTimings);
  const QStringList sltTimings = bShortTimings ? SHORT_TIMINGS : QStringList();
  const int RUN_TIMEOUT = 180000;
  HostRun run;
  DemoServers servers;
  const QString strScenes = run.folder.Root() + "/scenes";
  const QString strScene = strScenes + "/shot_010.ma";
  const auto layer = [](const char* name, const char* renderer) {
    return QJsonObject{{"renderable", true}, {"layerName", name}, {"renderer", renderer}, {"imageFormat", "png"},
                       {"startFrame", 1}, {"endFrame", 5}, {"byFrameStep", 1}, {"width", 640}, {"height", 480},
                       {"cameras", QJsonArray{QJsonObject{{"cameraName", "shotCam"}, {"renderable", true}}}}};
  };
  const QJsonArray layers{layer("beauty", "arnold"), layer("rsBeauty", "redshift")};
  const auto prepare = [&] {
    return run.folder.AddBuilt("7z") &&
           CopyFolder(qEnvironmentVariable("VNS_SOURCE_DIR") + "/demo/scenes", strScenes) &&
           (!bGpu || VNWriteFile(strScene + ".json",
                                 QJsonDocument(QJsonObject{{"result", QJsonObject{{"renderLayers", layers}}}}).toJson())) &&
           servers.Start(run.folder.ProgramFolder(), run.folder.Root() + "/demo", 0) &&
           ShortenSubmitSearch(run.folder.ProgramFolder());
  };
  QVariantHash values{{"vns.transfer/type", 0}, {"vns.account.demo/setmaya", true}};
  if (bGpu)
    values.insert("vns.account.demo/s1_mayagpupoolid", "gpu-pool");
  QVERIFY2(Launch(run, true, sltTimings, values, prepare), qPrintable(run.strError + "\n" + servers.Output()));
  VNFarmService farm;
  farm.Attach(servers.FarmPort());
  QVERIFY(farm.SetState({{"simulation", QJsonObject{{"enabled", true}, {"ms_per_frame", 3600000}}},
                         {"jobs", QJsonArray()}}));
  // One of the two submits gets no answer and makes no job: the client is
  // killed while it waits for it, after the other one's answer.
  if (bGpu)
    QVERIFY(farm.AddFault({{"path", "/api/job/submit"}, {"mode", "silent"}, {"times", 1}}));
  QCOMPARE(run.driver->Send("drop VNZqClientForm " + strScene), QStringLiteral("ok"));
  const QString strAccepted = bGpu ? " of " + strScene : "VNSubmit: accepted " + strScene;
  QVERIFY2(run.host->WaitForLine(strAccepted, RUN_TIMEOUT), qPrintable(run.host->Output().right(3000)));
  run.host->Process().kill();
  QVERIFY(run.host->WaitForFinished(10000));
  const QJsonArray firstJobs = farm.State().value("jobs").toArray();
  QCOMPARE(firstJobs.size(), 1);

  // Signed in by itself again: the scene comes back only for the kind that
  // got no answer.
  run.host.reset(new VNHostProcess(run.folder, Env() + sltTimings));
  QVERIFY(run.host->Start());
  QCOMPARE(run.driver->WaitFor("geometry VNZqClientForm", ExpectedGeometry(), START_TIMEOUT), ExpectedGeometry());
  QVERIFY2(run.host->WaitForLine("scenes to restore", START_TIMEOUT), qPrintable(run.host->Output().right(3000)));
  QVERIFY2(run.host->HasLine(QString("VNRenderCore: %1 scenes to restore").arg(bGpu ? 1 : 0)),
           qPrintable(run.host->Output().right(3000)));
  if (bGpu) {
    // Nothing was made of the kind that got no answer: searched for a whole
    // bound, it fails, and the user sends it again.
    QCOMPARE(ContinueFailedSubmit(run, farm, "shot_010", RUN_TIMEOUT), 2);
    QVERIFY2(run.host->WaitForLine("VNSubmit: accepted " + strScene, RUN_TIMEOUT),
             qPrintable(run.host->Output().right(3000)));
  }
  QTRY_COMPARE_WITH_TIMEOUT(run.driver->Send("uploads"), QStringLiteral("ok 0"), START_TIMEOUT);
  QCOMPARE(run.driver->Send("trigger menuTray Quit"), QStringLiteral("ok"));
  QVERIFY2(run.host->WaitForFinished(7000), qPrintable(run.host->Output().right(2000)));
  const QJsonArray jobs = farm.State().value("jobs").toArray();
  QStringList pools;
  for (const QJsonValue& job : jobs)
    pools.append(job.toObject().value("job_json").toObject().value("nodePool").toString());
  QCOMPARE(jobs.size(), bGpu ? 2 : 1);
  if (bGpu)
    QCOMPARE(pools.count("gpu-pool"), 1);
  QCOMPARE(farm.Requests("/api/job/submit").size(), bGpu ? 3 : 1);
}

void tst_ZqClientHost::killDuringUnansweredSubmit_data()
{
  QTest::addColumn<QJsonObject>("fault");    // the submit's fault
  QTest::addColumn<bool>("bListFails");      // the job list fails until the kill
  QTest::addColumn<int>("nSubmits");         // submit requests in both runs

  // The service made the job; its answer is on its way when the client dies.
  QTest::newRow("job made, killed before its answer")
    << QJsonObject{{"path", "/api/job/submit"}, {"mode", "delay"}, {"hold_reply_ms", 60000}, {"times", 1}} << false
    << 1;
  QTest::newRow("job made, killed during the search for it")
    << QJsonObject{{"path", "/api/job/submit"}, {"mode", "delay"}, {"hold_reply_ms", 60000}, {"times", 1}} << true
    << 1;
  // Nothing made: the next start searches a whole bound, then shows the
  // scene failed; only the user's "Continue submit" sends it once more.
  QTest::newRow("request lost, killed during the search for it")
    << QJsonObject{{"path", "/api/job/submit"}, {"mode", "silent"}, {"hold_ms", 60000}, {"times", 1}} << false << 2;
}

// Killed after a submit request left and before anything told what the
// service made of it, the client searches for the job at its next start
// before anything is analysed or sent again: one job in the end.
void tst_ZqClientHost::killDuringUnansweredSubmit()
{
  QFETCH(QJsonObject, fault);
  QFETCH(bool, bListFails);
  QFETCH(int, nSubmits);
  const int RUN_TIMEOUT = 180000;
  HostRun run;
  DemoServers servers;
  const QString strScenes = run.folder.Root() + "/scenes";
  const QString strScene = strScenes + "/shot_010.ma";
  const auto prepare = [&] {
    if (!run.folder.AddBuilt("7z") ||
        !CopyFolder(qEnvironmentVariable("VNS_SOURCE_DIR") + "/demo/scenes", strScenes) ||
        !servers.Start(run.folder.ProgramFolder(), run.folder.Root() + "/demo", 0))
      return false;
    return ShortenSubmitSearch(run.folder.ProgramFolder());
  };
  const QVariantHash values{{"vns.transfer/type", 0}, {"vns.account.demo/setmaya", true}};
  QVERIFY2(Launch(run, true, SHORT_TIMINGS, values, prepare), qPrintable(run.strError + "\n" + servers.Output()));
  VNFarmService farm;
  farm.Attach(servers.FarmPort());
  QVERIFY(farm.SetState({{"simulation", QJsonObject{{"enabled", true}, {"ms_per_frame", 3600000}}},
                         {"jobs", QJsonArray()}}));
  QVERIFY(farm.AddFault(fault));
  QCOMPARE(run.driver->Send("drop VNZqClientForm " + strScene), QStringLiteral("ok"));
  QTRY_COMPARE_WITH_TIMEOUT(farm.Requests("/api/job/submit").size(), 1, RUN_TIMEOUT);
  if (bListFails)
    QVERIFY(farm.AddFault({{"path", "/api/job/list"}, {"mode", "http"}, {"status", 500}}));
  if (fault.value("mode").toString() == "delay" && !bListFails) {
    // Made at once; the answer is held long past the request limit.
    QTRY_COMPARE_WITH_TIMEOUT(farm.State().value("jobs").toArray().size(), 1, RUN_TIMEOUT);
    QTest::qWait(1000);
  } else {
    // Past the request limit the job is searched for: killed once a job
    // list has been asked after the search began.
    QVERIFY2(run.host->WaitForLine("VNSubmit: waiting for the service to confirm " + strScene, RUN_TIMEOUT),
             qPrintable(run.host->Output().right(3000)));
    const int nLists = farm.Requests("/api/job/list").size();
    QTRY_VERIFY_WITH_TIMEOUT(farm.Requests("/api/job/list").size() > nLists, RUN_TIMEOUT);
  }
  run.host->Process().kill();
  QVERIFY(run.host->WaitForFinished(10000));
  QVERIFY(farm.ClearFaults());

  run.host.reset(new VNHostProcess(run.folder, Env() + SHORT_TIMINGS));
  QVERIFY(run.host->Start());
  QCOMPARE(run.driver->WaitFor("geometry VNZqClientForm", ExpectedGeometry(), START_TIMEOUT), ExpectedGeometry());
  QVERIFY2(run.host->WaitForLine("VNRenderCore: 1 scenes to restore", START_TIMEOUT),
           qPrintable(run.host->Output().right(3000)));
  if (nSubmits > 1) {
    QCOMPARE(ContinueFailedSubmit(run, farm, "shot_010", RUN_TIMEOUT), 1);
  }
  QVERIFY2(run.host->WaitForLine("VNSubmit: accepted " + strScene, RUN_TIMEOUT),
           qPrintable(run.host->Output().right(3000)));
  QTRY_COMPARE_WITH_TIMEOUT(run.driver->Send("uploads"), QStringLiteral("ok 0"), START_TIMEOUT);
  QCOMPARE(run.driver->Send("trigger menuTray Quit"), QStringLiteral("ok"));
  QVERIFY2(run.host->WaitForFinished(7000), qPrintable(run.host->Output().right(2000)));
  QCOMPARE(farm.State().value("jobs").toArray().size(), 1);
  QCOMPARE(farm.Requests("/api/job/submit").size(), nSubmits);
}

QTEST_MAIN(tst_ZqClientHost)
#include "tst_zqclienthost.moc"
