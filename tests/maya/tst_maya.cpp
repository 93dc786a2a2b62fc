#include "vns_maya.h"
#include "vns_mayainterface.h"
#include "vns_process.h"
#include "vns_registry.h"
#include "vns_settingsinterface.h"
#include "vns_signalwait.h"
#include "vns_testframework.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>

#include <sys/prctl.h>
#include <sys/wait.h>

namespace {

// Milliseconds, the upper limit of each polling wait.
const int WAIT_MS = 20000;
// Holds quotes and line breaks, so the comparison in launchHandsOverPathsIntact would notice any
// escaping or trimming of the script body.
const char ANALYZER_SCRIPT[] = "// analyzer line one\nprint(\"two\");\n";

// Orphaned members of an ended group come to this process (a subreaper):
// gone means reaped here, or no longer alive.
bool Gone(qint64 nPid)
{
  const pid_t result = waitpid(pid_t(nPid), nullptr, WNOHANG);
  if (result == pid_t(nPid))
    return true;
  // A process reaped by an earlier call makes waitpid fail, and this lookup then still answers
  // "gone". That matters because the QTRY macros evaluate their expression again after it has come
  // true.
  VNProcessInfo info;
  return !VNProcess::Find(nPid, info);
}

// Runs fn on a thread of its own, as a submit worker calls the service.
void OnWorkerThread(const std::function<void()>& fn)
{
  std::unique_ptr<QThread> worker(QThread::create(fn));
  worker->start();
  // The caller blocks here without running its event loop. Calls that fn queues for the test's
  // thread are delivered later, when the test waits or processes events, and an answer counted
  // right after the return was given during the call itself.
  worker->wait();
}

} // namespace

// The logger and settings plugins in a framework, a program folder whose
// name needs escaping in a MEL string, Maya installations made of the
// stand-in, and the Maya service: the plugin's or one of the library's with
// short checks and a clock the test moves.
class MayaFixture
{
public:
  MayaFixture()
  {
    // The name holds a quote, a backslash, a blank and a letter outside ASCII. It becomes the
    // "app_path", so the script and result paths below it contain them all.
    m_strProgram = m_framework.ProgramFolder() + QStringLiteral("/pro\"g\\ram ü");
    QDir().mkpath(m_strProgram + QStringLiteral("/Data"));
    QDir().mkpath(m_strProgram + QStringLiteral("/scripts"));
    m_framework.Properties().insert(QStringLiteral("app_path"), m_strProgram);
    m_strMainConfig = m_framework.Properties().value(QStringLiteral("main_config")).toString();
    m_strLogFolder = m_framework.Properties().value(QStringLiteral("log_path")).toString();
    // The environment belongs to the whole process, so each fixture replaces the path that the one
    // before it had set.
    qputenv("VNS_REGISTRY_FILE", QFile::encodeName(m_framework.ProgramFolder() + QStringLiteral("/Data/registry.ini")));
    m_options.nCheckIntervalMs = 100;
    // The function refers to this fixture, which has to outlive the service using it. The offset
    // is atomic because the service may ask for the time on a worker thread while the test moves
    // the clock.
    m_options.fnNow = [this]() { return QDateTime::currentSecsSinceEpoch() + m_nClockOffset.load(); };
  }

  ~MayaFixture()
  {
    // The service made here works with the logger and settings plugins, so it has to go before the
    // framework stops them.
    m_pOwnService.reset();
    m_framework.Stop();
  }

  QString ProgramFolder() const { return m_strProgram; }
  QString AnalysisFolder() const { return m_strProgram + QStringLiteral("/mayaanlysis/"); }
  QString MainValue(const QString& strKey) const
  {
    // A new QSettings object for each call reads what is in the file now, including what the
    // service has written meanwhile.
    return QSettings(m_strMainConfig, QSettings::IniFormat).value(strKey).toString();
  }
  QStringList MainList(const QString& strKey) const
  {
    return QSettings(m_strMainConfig, QSettings::IniFormat).value(strKey).toStringList();
  }
  void SetMainValue(const QString& strKey, const QVariant& value)
  {
    // The temporary object ends with this statement, and its destructor writes the value to the
    // file.
    QSettings(m_strMainConfig, QSettings::IniFormat).setValue(strKey, value);
  }
  QString UsersFile() const { return m_strProgram + QStringLiteral("/Data/com.vns.users.ini"); }
  QVariant UsersValue(const QString& strKey) const { return QSettings(UsersFile(), QSettings::IniFormat).value(strKey); }
  void SetUsersValue(const QString& strKey, const QVariant& value)
  {
    QSettings(UsersFile(), QSettings::IniFormat).setValue(strKey, value);
  }
  void AdvanceClock(qint64 nSeconds) { m_nClockOffset += nSeconds; }

  // A folder with the stand-in under the configured analyzer name.
  QString MakeInstallation(const QString& strName, bool bWithAnalyzer = true)
  {
    const QString strFolder = m_framework.ProgramFolder() + QStringLiteral("/installs/") + strName;
    QDir().mkpath(strFolder);
    if (bWithAnalyzer) {
      // The configured name may contain subfolders, so the parent of the target is created and not
      // just the installation folder.
      const QString strTarget = strFolder + QLatin1Char('/') + MainValue(QStringLiteral("maya/analyzer"));
      QDir().mkpath(QFileInfo(strTarget).path());
      const QString strStandIn = QDir::cleanPath(qEnvironmentVariable("VNS_TEST_BIN") + "/../standins/maya_standin");
      if (!QFile::copy(strStandIn, strTarget))
        return QString();
    }
    return strFolder;
  }

  // Starts the framework and initialises the service: the plugin's when
  // bPlugin, otherwise one of the library's with the fixture's options.
  bool Start(bool bPlugin = false)
  {
    // The script has to lie under its configured name before a launch, because the service puts
    // its text into the file handed to Maya.
    QFile script(m_strProgram + QStringLiteral("/scripts/") + MainValue(QStringLiteral("maya/script")));
    if (!script.open(QIODevice::WriteOnly) || script.write(ANALYZER_SCRIPT) < 0)
      return false;
    script.close();
    QStringList plugins{QStringLiteral("com.vns.logger_1.0.0"), QStringLiteral("com.vns.settings_2.0.0")};
    if (bPlugin)
      plugins.append(QStringLiteral("com.vns.maya_1.1.1"));
    if (!m_framework.Start(plugins)) {
      qWarning() << m_framework.ErrorString();
      return false;
    }
    // Either way m_pService is what the tests use. The plugin's object belongs to the framework,
    // the other one to this fixture.
    if (bPlugin) {
      m_pService = m_framework.Service<VNMayaInterface>("VNMayaInterface");
    } else {
      m_pOwnService = std::make_unique<VNMaya>(m_options);
      m_pService = m_pOwnService.get();
    }
    // A service that was not found counts as a failed start and Init is not called on it.
    return m_pService && m_pService->Init(m_framework.Properties()) == VN_RET_OK;
  }

  VNMayaInterface* Service() const { return m_pService; }
  VNMayaOptions& Options() { return m_options; }

  // Has the service read the users file again, as a change of it would.
  void Reload() { QMetaObject::invokeMethod(m_pService, "UpdateSettings", Qt::DirectConnection); }

  // Puts together the files of the log folder from this fixture's whole life. Counts taken from it
  // never start again at zero, so a test that waits for new entries has to compare with an earlier
  // count.
  QString LogText() const
  {
    QString strText;
    const QDir logs(m_strLogFolder);
    const QStringList files = logs.entryList(QDir::Files);
    for (const QString& strName : files) {
      QFile file(logs.filePath(strName));
      if (file.open(QIODevice::ReadOnly))
        strText += QString::fromUtf8(file.readAll());
    }
    return strText;
  }
  int LogCount(const QString& strText) const { return LogText().count(strText); }

  // A scene whose first line picks the stand-in's case.
  QString WriteScene(const QString& strRelative, const QString& strCase)
  {
    const QString strPath = m_framework.ProgramFolder() + QStringLiteral("/scenes/") + strRelative;
    QDir().mkpath(QFileInfo(strPath).path());
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
      return QString();
    file.write("standin: " + strCase.toUtf8() + "\n");
    return strPath;
  }

  // Everything below the temporary root, without the logs.
  QStringList Files() const
  {
    QStringList files;
    // Logs and lock files are left out because they may change while nothing else does. Sorting is
    // needed as the iterator promises no order; two lists can then be compared directly.
    QDirIterator it(m_framework.ProgramFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString strPath = it.next();
      if (!strPath.contains(QStringLiteral("/Logs/")) && !strPath.endsWith(QStringLiteral(".lock")))
        files.append(strPath);
    }
    files.sort();
    return files;
  }

private:
  // Members are destroyed from the last to the first, so the framework outlives the service
  // declared further down.
  VNTestFramework m_framework;
  QString m_strProgram;
  QString m_strMainConfig;
  QString m_strLogFolder;
  VNMayaOptions m_options;
  std::atomic<qint64> m_nClockOffset{0};
  std::unique_ptr<VNMaya> m_pOwnService;
  VNMayaInterface* m_pService = nullptr;
};

namespace {

VNParameters SceneInfo(const QString& strScene, const QString& strSoftware, const QString& strJobId)
{
  return VNParameters{{QStringLiteral("sceneFile"), strScene},
                      {QStringLiteral("renderSoftware"), strSoftware},
                      {QStringLiteral("jobId"), strJobId}};
}

// Pids the stand-in wrote for its hang and child cases ("leader", "child").
QHash<QString, qint64> WaitForPids(const QString& strScene)
{
  // Reads lines such as "leader 1234". Pieces that are not two words are passed over, like the
  // empty one after the last line break. When the time runs out the result is empty, and the
  // callers' checks fail on it.
  QHash<QString, qint64> pids;
  QDeadlineTimer deadline(WAIT_MS);
  while (pids.isEmpty() && !deadline.hasExpired()) {
    QFile file(strScene + QStringLiteral(".pids"));
    if (file.open(QIODevice::ReadOnly)) {
      const QList<QByteArray> lines = file.readAll().split('\n');
      for (const QByteArray& line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
          pids.insert(QString::fromLatin1(parts.at(0)), parts.at(1).toLongLong());
      }
    }
    if (pids.isEmpty())
      QTest::qWait(20);
  }
  return pids;
}

// What a failed test leaves of the stand-in's processes.
void KillLeftovers(const QHash<QString, qint64>& pids)
{
  // Only a process that is still found gets killed. The waitpid afterwards collects one that has
  // already ended, without blocking for one that has not.
  for (qint64 nPid : pids) {
    VNProcessInfo info;
    if (VNProcess::Find(nPid, info))
      VNProcess::Kill(info);
    waitpid(pid_t(nPid), nullptr, WNOHANG);
  }
}

} // namespace

class tst_Maya : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void pluginFindsInstallations();
  void launchHandsOverPathsIntact_data();
  void launchHandsOverPathsIntact();
  void earlierResultAnswersAtOnce();
  void processOutcomes_data();
  void processOutcomes();
  void timeLimit_data();
  void timeLimit();
  void closeEndsOnlyItsJob();
  void secondLaunchEndsTheFirst();
  void refusedJobIds_data();
  void refusedJobIds();
};

void tst_Maya::initTestCase()
{
  // The enum travels in the signal's arguments, and a queued delivery looks its type up by this
  // name.
  qRegisterMetaType<VN_SUBMIT_ERROR>("VN_SUBMIT_ERROR");
  QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

void tst_Maya::pluginFindsInstallations()
{
  MayaFixture fixture;
  // The shipped configuration names the analyzer and the script.
  QVERIFY(!fixture.MainValue("maya/analyzer").isEmpty());
  QVERIFY(!fixture.MainValue("maya/script").isEmpty());
  // The list has to come out of QSettings with several entries, which also shows that its commas
  // are read as separators.
  QVERIFY(fixture.MainList("vns.rendering/maya").size() > 1);

  const QString strUninstall = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%1");
  const QString strByRegistry = fixture.MakeInstallation("by registry");
  const QString strByDisplay = fixture.MakeInstallation("by display name");
  const QString strByUser = fixture.MakeInstallation("by user");
  const QString strUnmounted = fixture.MakeInstallation("unmounted", false);
  QVERIFY(!strByRegistry.isEmpty() && !strByDisplay.isEmpty() && !strByUser.isEmpty());
  // The first way to an installation: the key named after the renderer holds the location itself.
  QVERIFY(VNRegistry::WriteValue(VNRegistry::View64, strUninstall.arg("MayaReg"), "InstallLocation", strByRegistry));
  // The second way takes two steps: the renderer's key gives only a display name, "Maya Disp
  // 2020", and the key of that name holds the location.
  QVERIFY(VNRegistry::WriteValue(VNRegistry::View64, strUninstall.arg("MayaDisp"), "DisplayName", "Maya Disp 2020"));
  QVERIFY(VNRegistry::WriteValue(VNRegistry::View64, strUninstall.arg("Maya Disp 2020"), "InstallLocation",
                                 strByDisplay));
  fixture.SetUsersValue("MayaUser/installlocation", strByUser);
  // The folder exists but has no analyzer in it. The renderer must not be offered, yet the stored
  // location has to stay as it is, as checked below.
  fixture.SetUsersValue("MayaGone/installlocation", strUnmounted);
  // An entry is a name, optionally followed by "&" and a display text. "&no name" has an empty
  // name and must not appear among the renderers, while "MayaUser" without a display text is
  // accepted.
  fixture.SetMainValue("vns.rendering/maya", QStringList{"MayaReg&Maya 2019", "MayaDisp&Maya 2020", "&no name",
                                                         "MayaUser", "MayaGone&Maya 2018", "MayaNowhere"});

  QVERIFY(fixture.Start(true));
  VNMayaInterface* pService = fixture.Service();
  // A marked value shows that CreateInstance reports success without writing to its argument.
  QVariant varInstance = QStringLiteral("untouched");
  QCOMPARE(pService->CreateInstance(varInstance, VNParameters()), int(VN_RET_OK));
  QCOMPARE(varInstance, QVariant(QStringLiteral("untouched")));

  // Sorted so that the test does not depend on the order in which the service lists them.
  QStringList renderers = pService->GetSupportedRenderer().split(QLatin1Char(','));
  renderers.sort();
  QCOMPARE(renderers, QStringList({"MayaDisp", "MayaReg", "MayaUser"}));
  // Locations found through the registry are expected in the users file afterwards, while a
  // renderer that was not found gets no entry.
  QCOMPARE(fixture.UsersValue("MayaReg/installlocation").toString(), strByRegistry);
  QCOMPARE(fixture.UsersValue("MayaDisp/installlocation").toString(), strByDisplay);
  QCOMPARE(fixture.UsersValue("MayaGone/installlocation").toString(), strUnmounted);
  QVERIFY(!fixture.UsersValue("MayaNowhere/installlocation").isValid());

  // No installation of that name: the start fails during the call.
  const QString strScene = fixture.WriteScene("a.mb", "ok");
  VNThreadSignalSpy spy(pService, SIGNAL(error(QString, VN_SUBMIT_ERROR, QString)));
  OnWorkerThread([&]() { pService->Launch(SceneInfo(strScene, "MayaNowhere", "job-none")); });
  // Counted without waiting, as the answer has to come before Launch returns.
  QCOMPARE(spy.Count(), 1);
  QCOMPARE(spy.At(0).at(0).toString(), QStringLiteral("job-none"));
  QCOMPARE(spy.At(0).at(1).value<VN_SUBMIT_ERROR>(), VN_ANALYZE_FAILED);
  QCOMPARE(spy.At(0).at(2).toString(), strScene + QStringLiteral(" Start maya process failed"));
}

void tst_Maya::launchHandsOverPathsIntact_data()
{
  QTest::addColumn<QString>("strScene");
  QTest::addColumn<QString>("strProject");
  // The scene path mixes blanks, both kinds of quotes and a non-ASCII letter. No project is set in
  // this row, so the scene's own folder is expected in its place.
  QTest::newRow("scene folder as project") << QStringLiteral("sh ot \"1\" 'x' ü/a b.mb") << QString();
  QTest::newRow("project folder") << QStringLiteral("plain/a.mb") << QStringLiteral("/pro ject/\"ü\" 'x'\\y");
}

void tst_Maya::launchHandsOverPathsIntact()
{
  QFETCH(QString, strScene);
  QFETCH(QString, strProject);
  MayaFixture fixture;
  fixture.SetUsersValue("Maya2020/installlocation", fixture.MakeInstallation("m"));
  if (!strProject.isEmpty()) {
    // The project folder is found in three steps: the last login "ann" leads to the id "77", and
    // the section of that id holds the folder.
    fixture.SetUsersValue("vns.account/lastlogin", "ann");
    fixture.SetUsersValue("vns.loginname.id/ann", "77");
    fixture.SetUsersValue("vns.account.77/prodir", strProject);
  }
  QVERIFY(fixture.Start());
  const QString strPath = fixture.WriteScene(strScene, "ok");
  VNThreadSignalSpy spy(fixture.Service(), SIGNAL(error(QString, VN_SUBMIT_ERROR, QString)));

  // The job id brings together a hyphen, a dot, an underscore, digits and letters of both cases,
  // the counterpart to the ids in refusedJobIds_data.
  OnWorkerThread([&]() { fixture.Service()->Launch(SceneInfo(strPath, "Maya2020", "job-1.a_B")); });
  QTRY_COMPARE_WITH_TIMEOUT(spy.Count(), 1, WAIT_MS);
  QCOMPARE(spy.At(0).at(0).toString(), QStringLiteral("job-1.a_B"));
  QCOMPARE(spy.At(0).at(1).value<VN_SUBMIT_ERROR>(), VN_ANALYZE_RESULT);

  const QString strResultFile = fixture.AnalysisFolder() + QStringLiteral("job-1.a_B.ana");
  const QString strScriptFile = fixture.AnalysisFolder() + QStringLiteral("job-1.a_B.parse");
  QFile script(strScriptFile);
  QVERIFY(script.open(QIODevice::ReadOnly));
  QString strExpected = strResultFile;
  // Backslashes have to be doubled first. For a"b this gives a\"b; in the other order the
  // backslash added for the quote would be doubled as well.
  strExpected.replace("\\", "\\\\").replace("\"", "\\\"");
  // The script file is one line that tells Maya the result path, followed by the analyzer script
  // unchanged.
  QCOMPARE(QString::fromUtf8(script.readAll()),
           QStringLiteral("global string $AnaFilename = \"%1\";\n").arg(strExpected) + QLatin1String(ANALYZER_SCRIPT));

  const QJsonObject result = QJsonDocument::fromJson(spy.At(0).at(2).toString().toUtf8()).object();
  QFile ana(strResultFile);
  QVERIFY(ana.open(QIODevice::ReadOnly));
  // The signal has to carry the text of the result file as it is.
  QCOMPARE(spy.At(0).at(2).toString(), QString::fromUtf8(ana.readAll()));
  const QString strExpectedProject = strProject.isEmpty() ? QFileInfo(strPath).path() : strProject;
  QCOMPARE(result.value("arguments").toVariant().toStringList(),
           QStringList({"-file", strPath, "-proj", strExpectedProject, "-noAutoloadPlugins", "-script", strScriptFile}));
  QCOMPARE(result.value("script").toVariant().toStringList(),
           QString::fromLatin1(ANALYZER_SCRIPT).split(QLatin1Char('\n')));
  QCOMPARE(fixture.LogCount("ANALYSIS CMD: "), 1);
}

void tst_Maya::earlierResultAnswersAtOnce()
{
  MayaFixture fixture;
  fixture.SetUsersValue("Maya2020/installlocation", fixture.MakeInstallation("m"));
  QVERIFY(fixture.Start());
  const QString strScene = fixture.WriteScene("a.mb", "ok");
  QDir().mkpath(fixture.AnalysisFolder());
  // Results are found by job id, so a file named "job7.ana" counts as the answer to the job
  // "job7".
  QFile earlier(fixture.AnalysisFolder() + QStringLiteral("job7.ana"));
  QVERIFY(earlier.open(QIODevice::WriteOnly));
  earlier.write("{\"earlier\": \"ü\"}");
  earlier.close();

  VNThreadSignalSpy spy(fixture.Service(), SIGNAL(error(QString, VN_SUBMIT_ERROR, QString)));
  OnWorkerThread([&]() { fixture.Service()->Launch(SceneInfo(strScene, "Maya2020", "job7")); });
  // There is no waiting here either: the stored text has to be reported within the call, and the
  // log must show no command line.
  QCOMPARE(spy.Count(), 1);
  QCOMPARE(spy.At(0).at(1).value<VN_SUBMIT_ERROR>(), VN_ANALYZE_RESULT);
  QCOMPARE(spy.At(0).at(2).toString(), QStringLiteral("{\"earlier\": \"ü\"}"));
  QCOMPARE(fixture.LogCount("ANALYSIS CMD: "), 0);

  // With re-analysis on, Maya runs again and its result replaces the old one.
  fixture.SetUsersValue("vns.general/reanalyze", true);
  // The service is already running, so it has to be told that the users file has changed.
  fixture.Reload();
  OnWorkerThread([&]() { fixture.Service()->Launch(SceneInfo(strScene, "Maya2020", "job7")); });
  QTRY_COMPARE_WITH_TIMEOUT(spy.Count(), 2, WAIT_MS);
  QCOMPARE(spy.At(1).at(1).value<VN_SUBMIT_ERROR>(), VN_ANALYZE_RESULT);
  QVERIFY(QJsonDocument::fromJson(spy.At(1).at(2).toString().toUtf8()).object().contains("arguments"));
  QCOMPARE(fixture.LogCount("ANALYSIS CMD: "), 1);
}

void tst_Maya::processOutcomes_data()
{
  QTest::addColumn<QString>("strCase");
  QTest::addColumn<bool>("bResult");
  QTest::newRow("no result") << QStringLiteral("noresult") << false;
  QTest::newRow("crash") << QStringLiteral("crash") << false;
  QTest::newRow("slow within the limit") << QStringLiteral("slow 400") << true;
}

void tst_Maya::processOutcomes()
{
  QFETCH(QString, strCase);
  QFETCH(bool, bResult);
  MayaFixture fixture;
  fixture.SetUsersValue("Maya2020/installlocation", fixture.MakeInstallation("m"));
  // The limit is given in minutes. It is switched on here so that the slow row shows a run shorter
  // than the limit being left alone.
  fixture.SetUsersValue("vns.user/maxanalysistime", 1);
  fixture.SetUsersValue("vns.general/enableanalysistimeout", true);
  QVERIFY(fixture.Start());
  const QString strScene = fixture.WriteScene("s.mb", strCase);
  VNThreadSignalSpy spy(fixture.Service(), SIGNAL(error(QString, VN_SUBMIT_ERROR, QString)));

  OnWorkerThread([&]() { fixture.Service()->Launch(SceneInfo(strScene, "Maya2020", "j")); });
  QTRY_COMPARE_WITH_TIMEOUT(spy.Count(), 1, WAIT_MS);
  QCOMPARE(spy.At(0).at(0).toString(), QStringLiteral("j"));
  if (bResult) {
    QCOMPARE(spy.At(0).at(1).value<VN_SUBMIT_ERROR>(), VN_ANALYZE_RESULT);
  } else {
    QCOMPARE(spy.At(0).at(1).value<VN_SUBMIT_ERROR>(), VN_ANALYZE_FAILED);
    // A run that ends without a result and one that crashes get the same answer, which begins with
    // the scene's path.
    QCOMPARE(spy.At(0).at(2).toString(), strScene + QStringLiteral(" analysis failed"));
  }
}

void tst_Maya::timeLimit_data()
{
  QTest::addColumn<bool>("bSwitch");
  QTest::newRow("switch on") << true;
  QTest::newRow("switch off") << false;
}

void tst_Maya::timeLimit()
{
  QFETCH(bool, bSwitch);
  MayaFixture fixture;
  fixture.SetUsersValue("Maya2020/installlocation", fixture.MakeInstallation("m"));
  fixture.SetUsersValue("vns.user/maxanalysistime", 1);
  fixture.SetUsersValue("vns.general/enableanalysistimeout", bSwitch);
  QVERIFY(fixture.Start());
  const QString strScene = fixture.WriteScene("hang.mb", "child");
  VNThreadSignalSpy spy(fixture.Service(), SIGNAL(error(QString, VN_SUBMIT_ERROR, QString)));

  OnWorkerThread([&]() { fixture.Service()->Launch(SceneInfo(strScene, "Maya2020", "j")); });
  const QHash<QString, qint64> pids = WaitForPids(strScene);
  QCOMPARE(pids.size(), 2);
  // Runs on every way out, failed checks included, and before the fixture is destroyed, as it is
  // declared later. After a passed test it finds nothing to kill.
  auto cleanup = qScopeGuard([&]() {
    KillLeftovers(pids);
    fixture.Service()->Close(QStringLiteral("j"));
  });

  // A minute and a second later by the service's clock.
  fixture.AdvanceClock(61);
  // Counted after the clock has moved, so the three further checks awaited below have all seen the
  // later time. At the interval of 100 ms that takes well under a second.
  const int nChecks = fixture.LogCount("Check analysis process");
  if (bSwitch) {
    QVERIFY(spy.wait(WAIT_MS));
    QCOMPARE(spy.At(0).at(1).value<VN_SUBMIT_ERROR>(), VN_ANALYZE_FAILED);
    QCOMPARE(spy.At(0).at(2).toString(), strScene + QStringLiteral(" analysis timeout"));
  } else {
    QTRY_VERIFY_WITH_TIMEOUT(fixture.LogCount("Check analysis process") >= nChecks + 3, WAIT_MS);
    QCOMPARE(spy.Count(), 0);
    // Three checks past the limit have gone by, and the process must still be alive while the
    // switch is off.
    QVERIFY(!Gone(pids.value("leader")));
    // Closing it ends the group and answers nothing; the pending check
    // finds no process and stops.
    fixture.Service()->Close(QStringLiteral("j"));
    QTRY_VERIFY_WITH_TIMEOUT(fixture.LogCount("[Maya Pid -1]") >= 1, WAIT_MS);
    QCOMPARE(spy.Count(), 0);
  }
  QTRY_VERIFY_WITH_TIMEOUT(Gone(pids.value("leader")), WAIT_MS);
  // Ending the leader alone would leave the child running, so both are awaited.
  QTRY_VERIFY_WITH_TIMEOUT(Gone(pids.value("child")), WAIT_MS);
}

void tst_Maya::closeEndsOnlyItsJob()
{
  MayaFixture fixture;
  fixture.SetUsersValue("Maya2020/installlocation", fixture.MakeInstallation("m"));
  QVERIFY(fixture.Start());
  const QString strScene = fixture.WriteScene("hang.mb", "hang");
  VNThreadSignalSpy spy(fixture.Service(), SIGNAL(error(QString, VN_SUBMIT_ERROR, QString)));

  OnWorkerThread([&]() { fixture.Service()->Launch(SceneInfo(strScene, "Maya2020", "j")); });
  const QHash<QString, qint64> pids = WaitForPids(strScene);
  // A launch from another thread arms the supervision by a queued call; when
  // the pids were there at once nothing has delivered it yet, and a Close
  // before it leaves no check pending to log below.
  QCoreApplication::processEvents();
  VNProcessInfo leader;
  // The full process information is kept, not just the pid, since IsSame and Kill below work with
  // it.
  QVERIFY(VNProcess::Find(pids.value("leader"), leader));
  auto cleanup = qScopeGuard([&]() {
    VNProcess::Kill(leader);
    fixture.Service()->Close(QStringLiteral("j"));
  });

  // Neither an unknown job id nor a Close without an id may touch the running job.
  OnWorkerThread([&]() {
    fixture.Service()->Close(QStringLiteral("other"));
    fixture.Service()->Close();
  });
  QVERIFY(VNProcess::IsSame(leader));

  OnWorkerThread([&]() { fixture.Service()->Close(QStringLiteral("j")); });
  // Checked without polling: when Close returns, the process must already have ended.
  QVERIFY(Gone(leader.nPid));
  // Closing the same job again has to do nothing. The log line awaited next shows that the pending
  // check found no process.
  OnWorkerThread([&]() { fixture.Service()->Close(QStringLiteral("j")); });
  QTRY_VERIFY_WITH_TIMEOUT(fixture.LogCount("[Maya Pid -1]") >= 1, WAIT_MS);
  QCOMPARE(spy.Count(), 0);
  // The guard is no longer wanted, as the process it would kill is gone.
  cleanup.dismiss();

  // After a report, Close of that job does nothing either.
  const QString strDone = fixture.WriteScene("done.mb", "ok");
  OnWorkerThread([&]() { fixture.Service()->Launch(SceneInfo(strDone, "Maya2020", "k")); });
  QTRY_COMPARE_WITH_TIMEOUT(spy.Count(), 1, WAIT_MS);
  // The job "k" has already been answered, so closing it must not produce a second signal.
  fixture.Service()->Close(QStringLiteral("k"));
  QCOMPARE(spy.Count(), 1);
  QCOMPARE(spy.At(0).at(0).toString(), QStringLiteral("k"));
}

void tst_Maya::secondLaunchEndsTheFirst()
{
  MayaFixture fixture;
  fixture.SetUsersValue("Maya2020/installlocation", fixture.MakeInstallation("m"));
  QVERIFY(fixture.Start());
  const QString strHang = fixture.WriteScene("hang.mb", "child");
  const QString strOk = fixture.WriteScene("ok.mb", "ok");
  VNThreadSignalSpy spy(fixture.Service(), SIGNAL(error(QString, VN_SUBMIT_ERROR, QString)));

  OnWorkerThread([&]() { fixture.Service()->Launch(SceneInfo(strHang, "Maya2020", "first")); });
  const QHash<QString, qint64> pids = WaitForPids(strHang);
  QCOMPARE(pids.size(), 2);
  auto cleanup = qScopeGuard([&]() {
    KillLeftovers(pids);
  });

  // A different job id does not let both run side by side: this launch has to end the first
  // process together with its child.
  OnWorkerThread([&]() { fixture.Service()->Launch(SceneInfo(strOk, "Maya2020", "second")); });
  QTRY_VERIFY_WITH_TIMEOUT(Gone(pids.value("leader")), WAIT_MS);
  QTRY_VERIFY_WITH_TIMEOUT(Gone(pids.value("child")), WAIT_MS);
  QTRY_COMPARE_WITH_TIMEOUT(spy.Count(), 1, WAIT_MS);
  // The single answer belongs to the second job; the first one is ended without a report.
  QCOMPARE(spy.At(0).at(0).toString(), QStringLiteral("second"));
  QCOMPARE(spy.At(0).at(1).value<VN_SUBMIT_ERROR>(), VN_ANALYZE_RESULT);
  cleanup.dismiss();
}

void tst_Maya::refusedJobIds_data()
{
  QTest::addColumn<QString>("strJobId");
  QTest::newRow("empty") << QString();
  QTest::newRow("slash") << QStringLiteral("a/b");
  QTest::newRow("parent") << QStringLiteral("../x");
  QTest::newRow("dots") << QStringLiteral("..");
  // A single dot is accepted in launchHandsOverPathsIntact, but two in a row are refused even
  // where they do not form a path step.
  QTest::newRow("dots inside") << QStringLiteral("a..b");
  QTest::newRow("backslash") << QStringLiteral("a\\b");
  QTest::newRow("blank") << QStringLiteral("a b");
}

void tst_Maya::refusedJobIds()
{
  QFETCH(QString, strJobId);
  MayaFixture fixture;
  fixture.SetUsersValue("Maya2020/installlocation", fixture.MakeInstallation("m"));
  QVERIFY(fixture.Start());
  const QString strScene = fixture.WriteScene("s.mb", "ok");
  // An earlier result the id might reach: it must not answer either.
  QDir().mkpath(fixture.AnalysisFolder());
  // For the id "../x" the result path would be mayaanlysis/../x.ana, which is this file. If the id
  // were used as it is, the file would count as an earlier result.
  QFile outside(fixture.ProgramFolder() + QStringLiteral("/x.ana"));
  QVERIFY(outside.open(QIODevice::WriteOnly));
  outside.close();
  // Taken after all preparations, so any file that the refused launch adds makes the lists differ.
  const QStringList before = fixture.Files();

  VNThreadSignalSpy spy(fixture.Service(), SIGNAL(error(QString, VN_SUBMIT_ERROR, QString)));
  OnWorkerThread([&]() { fixture.Service()->Launch(SceneInfo(strScene, "Maya2020", strJobId)); });
  // The refusal has to come during the call, and it has to carry the id exactly as given, even
  // when that is empty.
  QCOMPARE(spy.Count(), 1);
  QCOMPARE(spy.At(0).at(0).toString(), strJobId);
  QCOMPARE(spy.At(0).at(1).value<VN_SUBMIT_ERROR>(), VN_ANALYZE_FAILED);
  // Neither a script nor a result file may have been written, inside the analysis folder or beside
  // it.
  QCOMPARE(fixture.Files(), before);
  QCOMPARE(fixture.LogCount("ANALYSIS CMD: "), 0);
}

QTEST_GUILESS_MAIN(tst_Maya)
#include "tst_maya.moc"
