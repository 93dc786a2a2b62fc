#include "vns_hostprocess.h"
#include "vns_stagedfolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QSysInfo>
#include <QtTest>

#include <cerrno>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

// These names carry no ".so": the same strings are written as configuration values and, through
// So, turned into file names. startupTable also cuts them at the underscore to get the name of a
// configuration file.
const QString CONTROLLER = QStringLiteral("com.vns.controller_2.0.0");
const QString TEST_PORTAL = QStringLiteral("com.vns.testportal_1.0.0");
const QString REAL_PORTAL = QStringLiteral("com.vns.zqclient_1.0.0");
const QString RECORDER = QStringLiteral("com.vns.testrecorder_1.0.0");
// Milliseconds, the upper limit for one step of a host run. It has to cover a start with the whole
// set of built plugins.
const int HOST_TIMEOUT = 60000;

// An empty name gives ".so". The "empty portal name" row of exitCodes_data expects this very file
// name in the host's message.
QString So(const QString& strName)
{
  return strName + QStringLiteral(".so");
}

// A file that cannot be opened reads like an empty one. The polling in crashReport depends on this
// while the reporter has not written yet, and in startupTable a missing record turns into an empty
// map that fails the comparison of keys.
QByteArray ReadFile(const QString& strPath)
{
  QFile file(strPath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The controller and the test portal with the recorder, the portal named
// in the default configuration.
bool StageRecordingPortal(VNStagedFolder& folder)
{
  // The chain stops at the first step that fails, so no later step is tried on a half staged
  // folder. Callers print the folder's ErrorString when this returns false.
  return folder.IsValid() && folder.AddPlugin(So(CONTROLLER)) && folder.AddPlugin(So(TEST_PORTAL)) &&
         folder.AddPlugin(So(RECORDER)) && folder.SetDefault(QStringLiteral("vns.general/portal"), TEST_PORTAL);
}

// The crash reporter is started detached; it ends up as a child of this
// process (a subreaper), which reaps it.
bool Reaped(qint64 nPid)
{
  // WNOHANG keeps this from blocking: waitpid returns 0 while the child still runs, which reads as
  // "not yet" to the polling caller. ECHILD has to count as success because
  // QTRY_VERIFY_WITH_TIMEOUT evaluates its expression once more after it came true, and by then
  // the child has already been collected.
  const pid_t result = waitpid(pid_t(nPid), nullptr, WNOHANG);
  return result == pid_t(nPid) || (result < 0 && errno == ECHILD);
}

} // namespace

// Qt Test calls initTestCase first and then the slots in the order of declaration, once for each
// row of the matching _data function. The class has no fields, so a test gets nothing from the one
// before it.
class tst_Host : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void startupTable_data();
  void startupTable();
  void displayFonts();
  void exitCodes_data();
  void exitCodes();
  void damagedConfiguration_data();
  void damagedConfiguration();
  void singleInstance_data();
  void singleInstance();
  void crashReport_data();
  void crashReport();
};

void tst_Host::initTestCase()
{
  // The host that started the reporter is dead by the time the reporter ends. Linux then hands the
  // orphan to the nearest subreaper above it instead of to init, and only a parent may collect a
  // process with waitpid, as Reaped does.
  QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // The crash cases end the host by a signal; they need no core files.
  const rlimit noCore{0, 0};
  // Resource limits are inherited through fork and exec, so setting them here once covers the
  // hosts started by the later tests.
  QCOMPARE(setrlimit(RLIMIT_CORE, &noCore), 0);
}

void tst_Host::startupTable_data()
{
  // The row decides how startupTable stages the folder: a hand-picked set of fixtures for the test
  // portal, the whole built set for the client portal. The expected table and trace are the same
  // but for the portal's configuration name.
  QTest::addColumn<QString>("portal");

  QTest::newRow("test portal") << TEST_PORTAL;
  QTest::newRow("client portal") << REAL_PORTAL;
}

// The controller installs and starts the plugins of both folders, the portal
// launches the application services, and what reaches them is the host's
// table plus the controller's two pointers.
void tst_Host::startupTable()
{
  QFETCH(QString, portal);

  VNStagedFolder folder;
  QVERIFY2(folder.IsValid(), qPrintable(folder.ErrorString()));
  // The client portal is looked up before anything is staged, so a build without it fails with a
  // plain message and not with a host that quits for a missing module.
  if (portal == REAL_PORTAL) {
    QVERIFY2(!VNStagedFolder::FindPlugin(So(REAL_PORTAL)).isEmpty(), "the client portal plugin is not built");
    QVERIFY2(folder.AddBuiltPlugins(), qPrintable(folder.ErrorString()));
  } else {
    QVERIFY(folder.AddPlugin(So(CONTROLLER)));
    QVERIFY(folder.AddPlugin(So(TEST_PORTAL)));
  }
  QVERIFY(folder.AddPlugin(So(RECORDER)));
  QVERIFY(folder.MakeCommonPluginFolder());
  // This plugin goes into the common folder and not beside the others. The trace below expects its
  // start line with that path, which shows that the second folder is searched as well.
  QVERIFY(folder.AddPlugin(QStringLiteral("com.vns.testalpha_1.0.0.so"), folder.CommonPluginFolder()));
  QVERIFY(folder.SetDefault(QStringLiteral("vns.general/portal"), portal));
  // No file of this name is staged. The host has to warn about the font and still finish its start
  // with status 0.
  QVERIFY(folder.SetDefault(QStringLiteral("vns.displaying/font"), QStringLiteral("missing.ttf")));

  const QString prog = folder.ProgramFolder();
  const QString appData = folder.DataHome() + QStringLiteral("/varnelsoft/Zanquill");
  const QString cache = appData + QStringLiteral("/Data/Zanquill_plugins.db");
  QVERIFY(QDir().mkpath(appData + QStringLiteral("/Data")));
  // An empty plugin cache is planted as if an earlier run had left it. The trace expects its path
  // before the controller is loaded, and the last check expects the file to be gone.
  QFile cacheFile(cache);
  QVERIFY(cacheFile.open(QIODevice::WriteOnly));
  cacheFile.close();

  const QString record = folder.Root() + QStringLiteral("/record.json");
  // The first variable names the file the launch table is read back from. The second lets the host
  // end after the launch; singleInstance leaves it out for a host that has to stay.
  VNHostProcess host(folder, {QStringLiteral("VNS_TEST_RECORD=") + record, QStringLiteral("VNS_TEST_QUIT_AFTER_LAUNCH=1")});
  QVERIFY(host.Start());
  QVERIFY2(host.WaitForFinished(HOST_TIMEOUT), qPrintable(host.Output()));
  QVERIFY2(host.ExitStatus() == 0, qPrintable(host.Output()));

  // Takes the part before the first underscore: "com.vns.zqclient_1.0.0" gives "com.vns.zqclient",
  // so the main configuration is Conf/com.vns.zqclient.ini.
  const QString portalName = portal.section(QLatin1Char('_'), 0, 0);
  const QString mainConfig = prog + QStringLiteral("/Conf/%1.ini").arg(portalName);
  // Paths are compared in full. The last two entries are pointers inside the host process, whose
  // values cannot be known here, so the record has to say "present" for them. "main_config" and
  // "config" name the same file, and "document_path" equals "app_path".
  const QVariantMap expected{
      {QStringLiteral("application"), folder.HostPath()},
      {QStringLiteral("commonfiles_path"), folder.CommonFilesFolder()},
      {QStringLiteral("commonplugin_path"), folder.CommonPluginFolder()},
      {QStringLiteral("default_config"), prog + QStringLiteral("/Conf/com.vns.default.ini")},
      {QStringLiteral("main_config"), mainConfig},
      {QStringLiteral("config"), mainConfig},
      {QStringLiteral("local_config"),
       prog + QStringLiteral("/Conf/%1_%2.ini").arg(QSysInfo::machineHostName(), portalName)},
      {QStringLiteral("7z_path"), prog + QStringLiteral("/7z")},
      {QStringLiteral("updater_path"), prog + QStringLiteral("/vns_updater")},
      {QStringLiteral("app_path"), prog},
      {QStringLiteral("plugin_path"), folder.PluginFolder()},
      {QStringLiteral("appdata_path"), appData},
      {QStringLiteral("document_path"), prog},
      {QStringLiteral("temp_path"), prog + QStringLiteral("/Temp")},
      {QStringLiteral("log_path"), prog + QStringLiteral("/Logs")},
      {QStringLiteral("config_path"), prog + QStringLiteral("/Script")},
      {QStringLiteral("analysis_path"), prog + QStringLiteral("/Analysis")},
      {QStringLiteral("result_path"), prog + QStringLiteral("/Result")},
      {QStringLiteral("update_path"), prog + QStringLiteral("/Temp/Updates")},
      {QStringLiteral("sdk_handle"), QStringLiteral("present")},
      {QStringLiteral("plugin_context"), QStringLiteral("present")},
  };
  // Text that is missing or is no JSON object gives an empty map here, so a failed recording shows
  // up as a difference in the keys.
  const QVariantMap launched = QJsonDocument::fromJson(ReadFile(record)).object().toVariantMap();
  // Comparing the key lists catches entries that are too many, which the loop over the expected
  // ones would miss. QVariantMap keeps its keys sorted, so the order of recording does not matter.
  QCOMPARE(launched.keys(), expected.keys());
  // The key is put into both pairs so that a failed comparison names the entry and not just two
  // differing paths.
  for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
    QCOMPARE(qMakePair(it.key(), launched.value(it.key()).toString()), qMakePair(it.key(), it.value().toString()));

  // The trace follows the start-up order.
  const QStringList trace{
      QStringLiteral("enter main"),
      QStringLiteral("application: ") + folder.HostPath(),
      QStringLiteral("init default settings"),
      QStringLiteral("!QFile::exists(strPortalFile) || !QFile::exists(strSDKFile)"),
      QStringLiteral("set library path"),
      QStringLiteral("appdata path: ") + appData,
      QStringLiteral("make path"),
      QStringLiteral("qApp->installTranslator"),
      cache,
      QStringLiteral("pluginLoader.load()"),
      QStringLiteral("!controller"),
      QStringLiteral("controller->Init"),
      QStringLiteral("[com.vns.controller] PluginFramework is ready!"),
      QStringLiteral("controller->LoadAllPlugins"),
      QStringLiteral("[fixture] started com.vns.testalpha %1/com.vns.testalpha_1.0.0.so").arg(folder.CommonPluginFolder()),
      QStringLiteral("controller->ExecutePlugin"),
  };
  const QStringList lines = host.Output().split(QLatin1Char('\n'));
  // Walks once through the output, skipping lines that belong to no step. A step is searched from
  // the line where the previous one matched, that line included, so a step printed earlier than
  // its predecessor is not found and is reported as out of order.
  int nLine = 0;
  for (const QString& step : trace) {
    while (nLine < lines.size() && !lines.at(nLine).contains(step))
      ++nLine;
    QVERIFY2(nLine < lines.size(), qPrintable(QStringLiteral("missing or out of order: ") + step));
  }
  // The warning has to name the full path below the Font folder, although the configuration holds
  // the bare file name.
  QVERIFY(host.HasLine(QStringLiteral("The word displaying may be incorrect because the required font (%1) is invalid.")
                           .arg(prog + QStringLiteral("/Font/missing.ttf"))));
  QVERIFY(QFileInfo(appData).isDir());
  QVERIFY(!QFileInfo::exists(cache));
}

// The application font is the configured one of the Font folder, and the
// folder's Chinese font draws the Chinese texts beside it, on a machine whose
// own fonts have no Chinese at all.
void tst_Host::displayFonts()
{
  const QString strLatin = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  const QString strChinese = QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
  // A machine without these fonts fails the test instead of skipping it, since nothing below would
  // mean anything without them.
  QVERIFY2(QFile::exists(strLatin) && QFile::exists(strChinese), "scripts/install-deps.sh installs both fonts");

  // The machine's fonts: the Latin one alone.
  QTemporaryDir machine;
  QVERIFY(machine.isValid());
  QVERIFY(QDir().mkpath(machine.filePath(QStringLiteral("fonts"))));
  // Fontconfig scans whole directories, so the one font is linked into a directory of its own.
  // Pointing at the system directory would let its neighbours in.
  QVERIFY(QFile::link(strLatin, machine.filePath(QStringLiteral("fonts/DejaVuSans.ttf"))));
  QFile config(machine.filePath(QStringLiteral("fonts.conf")));
  QVERIFY(config.open(QIODevice::WriteOnly));
  // This configuration includes no other, so the directory given here is all that fontconfig
  // knows. The cache goes below the same temporary folder and disappears with it. That folder is
  // declared before the host object and therefore outlives it.
  config.write(QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig><dir>%1</dir><cachedir>%2</cachedir></fontconfig>\n")
                   .arg(machine.filePath(QStringLiteral("fonts")), machine.filePath(QStringLiteral("cache")))
                   .toUtf8());
  // Closing flushes the text; the host must find the file complete when it starts.
  config.close();

  VNStagedFolder folder;
  QVERIFY2(StageRecordingPortal(folder), qPrintable(folder.ErrorString()));
  // The setting names a file, while the record below gives the family that Qt reads from it:
  // "DejaVuSans.ttf" becomes "DejaVu Sans".
  QVERIFY(folder.SetDefault(QStringLiteral("vns.displaying/font"), QStringLiteral("DejaVuSans.ttf")));
  QVERIFY(folder.SetDefault(QStringLiteral("vns.displaying/fontsize"), 9));
  const QString strFonts = folder.ProgramFolder() + QStringLiteral("/Font/");
  QVERIFY(QDir().mkpath(strFonts));
  QVERIFY(QFile::link(strLatin, strFonts + QStringLiteral("DejaVuSans.ttf")));
  // Within this test's set-up the Chinese font exists in the Font folder alone. If the record
  // names "WenQuanYi Micro Hei", the host must have loaded it from there.
  QVERIFY(QFile::link(strChinese, strFonts + QStringLiteral("wqy-microhei.ttc")));

  const QString strRecord = folder.Root() + QStringLiteral("/font.json");
  VNHostProcess host(folder, {QStringLiteral("FONTCONFIG_FILE=") + config.fileName(),
                              QStringLiteral("VNS_TEST_FONT_RECORD=") + strRecord,
                              QStringLiteral("VNS_TEST_QUIT_AFTER_LAUNCH=1")});
  QVERIFY(host.Start());
  QVERIFY2(host.WaitForFinished(HOST_TIMEOUT), qPrintable(host.Output()));
  QVERIFY2(host.ExitStatus() == 0, qPrintable(host.Output()));
  const QJsonObject record = QJsonDocument::fromJson(ReadFile(strRecord)).object();
  QCOMPARE(record.value(QStringLiteral("family")).toString(), QStringLiteral("DejaVu Sans"));
  QCOMPARE(record.value(QStringLiteral("pointsize")).toInt(), 9);
  // Both arrays must hold exactly one family, so a text drawn partly with some other font fails as
  // well.
  QCOMPARE(record.value(QStringLiteral("latin")).toArray(), QJsonArray({QStringLiteral("DejaVu Sans")}));
  QCOMPARE(record.value(QStringLiteral("chinese")).toArray(), QJsonArray({QStringLiteral("WenQuanYi Micro Hei")}));
}

void tst_Host::exitCodes_data()
{
  QTest::addColumn<QString>("portal");
  QTest::addColumn<QString>("sdk");
  QTest::addColumn<QStringList>("staged");
  // All texts in "lines" have to appear in the output and "absentLine" must not, which fixes the
  // point the start-up reaches. The plugin folder needs a placeholder because the rows are made
  // before exitCodes creates the folder.
  QTest::addColumn<QStringList>("lines"); // "<plugins>" stands for the plugin folder
  QTest::addColumn<QString>("absentLine");

  const QString missing =
      QStringLiteral("The required modules (<plugins>/%1, <plugins>/%2) may be missing, the application will quit.");
  // No arg() is applied to this text, so the row expects it with "%1" and "%2" still in it, next
  // to the filled message above.
  const QString missingTrace = QStringLiteral("The required modules (%1, %2) may be missing");
  QTest::newRow("portal file missing")
      << TEST_PORTAL << CONTROLLER << QStringList{So(CONTROLLER)}
      << QStringList{missing.arg(So(TEST_PORTAL), So(CONTROLLER)), missingTrace}
      << QStringLiteral("pluginLoader.load()");
  QTest::newRow("controller file missing")
      << TEST_PORTAL << CONTROLLER << QStringList{So(TEST_PORTAL)}
      << QStringList{missing.arg(So(TEST_PORTAL), So(CONTROLLER))}
      << QStringLiteral("pluginLoader.load()");
  // Both module files are staged here, so the empty name alone causes the failure, and the path
  // reported ends in "/.so".
  QTest::newRow("empty portal name")
      << QString() << CONTROLLER << QStringList{So(CONTROLLER), So(TEST_PORTAL)}
      << QStringList{missing.arg(QStringLiteral(".so"), So(CONTROLLER))}
      << QStringLiteral("pluginLoader.load()");
  // The file exists, so the check for missing modules is passed and the failure comes one step
  // later. The message now names one module, and the controller's Init is not reached.
  QTest::newRow("controller is no plugin")
      << TEST_PORTAL << QStringLiteral("com.vns.notaplugin_1.0.0")
      << QStringList{So(TEST_PORTAL), QStringLiteral("com.vns.notaplugin_1.0.0.so")}
      << QStringList{QStringLiteral(
             "The required module (<plugins>/com.vns.notaplugin_1.0.0.so) is invalid, the application will quit.(")}
      << QStringLiteral("controller->Init");
  // This controller loads and its Init is called, so the line before that call is expected and the
  // next step, loading all plugins, is not.
  QTest::newRow("controller Init fails")
      << TEST_PORTAL << QStringLiteral("com.vns.badcontroller_2.0.0")
      << QStringList{So(TEST_PORTAL), QStringLiteral("com.vns.badcontroller_2.0.0.so")}
      << QStringList{QStringLiteral("controller->Init")} << QStringLiteral("controller->LoadAllPlugins");
  // testalpha is a working plugin, as startupTable shows, but no portal. The refusal comes from
  // the controller under its own prefix, and the empty last column switches off the check for an
  // absent line.
  QTest::newRow("portal is no portal")
      << QStringLiteral("com.vns.testalpha_1.0.0") << CONTROLLER
      << QStringList{So(CONTROLLER), QStringLiteral("com.vns.testalpha_1.0.0.so")}
      << QStringList{QStringLiteral("[com.vns.controller] The portal (<plugins>/com.vns.testalpha_1.0.0.so) is invalid.")}
      << QString();
}

void tst_Host::exitCodes()
{
  QFETCH(QString, portal);
  QFETCH(QString, sdk);
  QFETCH(QStringList, staged);
  QFETCH(QStringList, lines);
  QFETCH(QString, absentLine);

  VNStagedFolder folder;
  QVERIFY2(folder.IsValid(), qPrintable(folder.ErrorString()));
  for (const QString& file : qAsConst(staged))
    QVERIFY2(folder.AddPlugin(file), qPrintable(folder.ErrorString()));
  QVERIFY(folder.SetDefault(QStringLiteral("vns.general/portal"), portal));
  QVERIFY(folder.SetDefault(QStringLiteral("vns.general/sdk"), sdk));

  // No variable asks this host to quit, so it has to end by itself because of the staged fault.
  VNHostProcess host(folder);
  QVERIFY(host.Start());
  QVERIFY2(host.WaitForFinished(HOST_TIMEOUT), qPrintable(host.Output()));
  // The status is the same for every row; the expected lines are what tells the causes apart.
  QVERIFY2(host.ExitStatus() == 255, qPrintable(host.Output()));
  for (const QString& line : qAsConst(lines)) {
    // QString::replace changes the string it is called on, so it works on a copy of the constant
    // row value.
    const QString expected = QString(line).replace(QLatin1String("<plugins>"), folder.PluginFolder());
    QVERIFY2(host.HasLine(expected), qPrintable(expected + QStringLiteral("\n---\n") + host.Output()));
  }
  if (!absentLine.isEmpty())
    QVERIFY2(!host.HasLine(absentLine), qPrintable(host.Output()));
}

void tst_Host::damagedConfiguration_data()
{
  QTest::addColumn<QString>("file"); // below the program folder
  QTest::addColumn<QByteArray>("bytes"); // "<folder>": a folder in its place
  QTest::addColumn<QString>("reason");

  const QString strMain = QStringLiteral("Conf/com.vns.zqclient.ini");
  QTest::newRow("empty main configuration") << strMain << QByteArray() << QStringLiteral("is empty");
  // Readable settings followed by 64 zero bytes, as a file that was not written to its end may
  // look. The zeros are appended as a QByteArray of given length because one built from a literal
  // would stop at the first zero.
  QTest::newRow("main configuration ending in zeros")
      << strMain << QByteArray("[vns.general]\napplication=Zoduda\n\n[vns.web]\nqnsappkey=VNZQ\n") + QByteArray(64, '\0')
      << QStringLiteral("holds bytes that are not text: it was not written to the end");
  QTest::newRow("main configuration is a folder") << strMain << QByteArray("<folder>")
                                                  << QStringLiteral("is a folder, not a file");
  QTest::newRow("empty default configuration") << QStringLiteral("Conf/com.vns.default.ini") << QByteArray()
                                               << QStringLiteral("is empty");
}

// A damaged configuration file is named with what is wrong with it, before
// any plugin reads it: not a failed sign-in, not a module that "is invalid".
// The host waits at the window that says so (the window itself: tst_configcheck).
void tst_Host::damagedConfiguration()
{
  QFETCH(QString, file);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, reason);

  VNStagedFolder folder;
  // The complete set is staged, so the damaged file is the one thing that can stop this host.
  QVERIFY2(folder.IsValid() && folder.AddBuiltPlugins(), qPrintable(folder.ErrorString()));
  const QString strPath = folder.ProgramFolder() + QLatin1Char('/') + file;
  // Checking the removal proves that the staged folder really had a file under this name. It also
  // makes room for the folder case, as mkpath cannot create a folder where a file stands.
  QVERIFY(QFile::remove(strPath));
  if (bytes == "<folder>") {
    QVERIFY(QDir().mkpath(strPath));
  } else {
    // The file object ends with this block, which closes and flushes it before the host is
    // started.
    QFile damaged(strPath);
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    QCOMPARE(damaged.write(bytes), qint64(bytes.size()));
  }

  VNHostProcess host(folder);
  QVERIFY(host.Start());
  const QString strLine =
      QStringLiteral("The configuration file %1 %2, the application will quit.").arg(strPath, reason);
  // The host does not end in this case, so the test waits for the line and not for the process.
  QVERIFY2(host.WaitForLine(strLine, 30000), qPrintable(strLine + QStringLiteral("\n---\n") + host.Output()));
  // The message alone is not enough: it has to come before the controller is loaded.
  QVERIFY2(!host.HasLine(QStringLiteral("pluginLoader.load()")), qPrintable(host.Output()));
  QCOMPARE(host.Process().state(), QProcess::Running);
  // Nobody answers the window, so the test has to end the host.
  host.Stop();
}

void tst_Host::singleInstance_data()
{
  QTest::addColumn<bool>("singleInstance");
  // Exit status of the second host. The first has to go on running in both rows.
  QTest::addColumn<int>("secondStatus");

  QTest::newRow("refused while another runs") << true << 156;
  QTest::newRow("allowed when not configured") << false << 0;
}

void tst_Host::singleInstance()
{
  QFETCH(bool, singleInstance);
  QFETCH(int, secondStatus);

  VNStagedFolder folder;
  QVERIFY2(StageRecordingPortal(folder), qPrintable(folder.ErrorString()));
  QVERIFY(folder.SetDefault(QStringLiteral("vns.general/singleinstance"), singleInstance));

  // The first instance keeps running in its event loop.
  const QString firstRecord = folder.Root() + QStringLiteral("/first.json");
  VNHostProcess first(folder, {QStringLiteral("VNS_TEST_RECORD=") + firstRecord});
  QVERIFY(first.Start());
  QVERIFY2(first.WaitForLine(QStringLiteral("controller->ExecutePlugin"), HOST_TIMEOUT), qPrintable(first.Output()));
  // The output line shows that the portal was executed, the record that the launch reached the
  // recorder. Waiting for both makes sure the first host is fully up before the second one starts.
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(firstRecord), HOST_TIMEOUT);

  // A file of its own lets the test see whether the second host got as far as launching.
  const QString secondRecord = folder.Root() + QStringLiteral("/second.json");
  VNHostProcess second(folder, {QStringLiteral("VNS_TEST_RECORD=") + secondRecord,
                                QStringLiteral("VNS_TEST_QUIT_AFTER_LAUNCH=1")});
  QVERIFY(second.Start());
  QVERIFY2(second.WaitForFinished(HOST_TIMEOUT), qPrintable(second.Output()));
  QVERIFY2(second.ExitStatus() == secondStatus, qPrintable(second.Output()));
  // One flag gives both expectations: when refused, the message is there and no record is written;
  // when allowed, it is the other way round.
  QCOMPARE(second.HasLine(QStringLiteral("VN_RET_APP_ALREADY_RUNNING")), singleInstance);
  QCOMPARE(QFileInfo::exists(secondRecord), !singleInstance);
  QCOMPARE(first.Process().state(), QProcess::Running);
}

void tst_Host::crashReport_data()
{
  QTest::addColumn<bool>("inProgramFolder");

  QTest::newRow("run in the program folder") << true;
  QTest::newRow("run where there is no Logs folder") << false;
}

// A plugin crashes once the event loop runs: the report lands in
// "Logs/debug.dmp" below the working directory (when there is one) and the
// reporter starts in the program folder with "ZQ" alone.
void tst_Host::crashReport()
{
  QFETCH(bool, inProgramFolder);

  VNStagedFolder folder;
  QVERIFY2(folder.IsValid(), qPrintable(folder.ErrorString()));
  QVERIFY(folder.AddPlugin(So(CONTROLLER)));
  QVERIFY(folder.AddPlugin(So(TEST_PORTAL)));
  QVERIFY(folder.AddPlugin(QStringLiteral("com.vns.testcrasher_1.0.0.so")));
  QVERIFY2(folder.AddStandIn(QStringLiteral("vns_bugreport")), qPrintable(folder.ErrorString()));
  QVERIFY(folder.SetDefault(QStringLiteral("vns.general/portal"), TEST_PORTAL));

  // Only "elsewhere" itself gets created, without a Logs folder in it, so the relative path of the
  // report leads nowhere in that row.
  const QString workDir = inProgramFolder ? folder.ProgramFolder() : folder.Root() + QStringLiteral("/elsewhere");
  QVERIFY(QDir().mkpath(workDir));
  const QString reporterRecord = folder.Root() + QStringLiteral("/bugreport.txt");
  VNHostProcess host(folder, {QStringLiteral("VNS_TEST_BUGREPORT_RECORD=") + reporterRecord}, workDir);
  QVERIFY(host.Start());
  QVERIFY2(host.WaitForFinished(HOST_TIMEOUT), qPrintable(host.Output()));
  // The host has to die by the signal even though it handles the crash, so that its parent still
  // sees a crash and no ordinary exit.
  QVERIFY2(host.Process().exitStatus() == QProcess::CrashExit, qPrintable(host.Output()));

  // The reporter runs detached, so the end of the host says nothing about it. Until the record
  // exists ReadFile returns nothing and the polling goes on.
  QTRY_VERIFY_WITH_TIMEOUT(ReadFile(reporterRecord).contains("argc="), 10000);
  const QList<QByteArray> recordLines = ReadFile(reporterRecord).trimmed().split('\n');
  QStringList arguments;
  QString reporterDir;
  qint64 nReporter = -1;
  // The three prefixes are four characters long, so mid(4) leaves the value: "pid=123" gives 123.
  // The line "argc=1" does not start with "arg=" and is counted separately below.
  for (const QByteArray& line : recordLines) {
    if (line.startsWith("pid="))
      nReporter = line.mid(4).toLongLong();
    else if (line.startsWith("cwd="))
      reporterDir = QString::fromUtf8(line.mid(4));
    else if (line.startsWith("arg="))
      arguments.append(QString::fromUtf8(line.mid(4)));
  }
  // Has to be checked before the number reaches waitpid, which takes -1 as any child and 0 as any
  // child of the caller's own process group.
  QVERIFY(nReporter > 0);
  QTRY_VERIFY_WITH_TIMEOUT(Reaped(nReporter), 10000);
  QCOMPARE(recordLines.count("argc=1"), 1);
  QCOMPARE(arguments, QStringList(QStringLiteral("ZQ")));
  QCOMPARE(reporterDir, folder.ProgramFolder());

  const QString dump = workDir + QStringLiteral("/Logs/debug.dmp");
  // The report must be absent from the working directory and must not have been put into the
  // program folder instead.
  if (!inProgramFolder) {
    QVERIFY(!QFileInfo::exists(dump));
    QVERIFY(!QFileInfo::exists(folder.ProgramFolder() + QStringLiteral("/Logs/debug.dmp")));
    return;
  }
  const QString report = QString::fromUtf8(ReadFile(dump));
  QVERIFY2(report.contains(QLatin1String("Signal: 11 (SIGSEGV)")), qPrintable(report));
  QVERIFY2(report.contains(QLatin1String("Fault address: 0x0000000000000000")), qPrintable(report));
  const int nBacktrace = report.indexOf(QLatin1String("Backtrace:"));
  const int nMap = report.indexOf(QLatin1String("Memory map:"));
  // The order of the two headings is checked because the text between them is cut out next. With
  // headings at 200 and 900 the backtrace is the 700 characters from 200 on.
  QVERIFY2(nBacktrace >= 0 && nMap > nBacktrace, qPrintable(report));
  // The faulting frame is in the plugin that crashed.
  QVERIFY2(report.mid(nBacktrace, nMap - nBacktrace).contains(QLatin1String("com.vns.testcrasher_1.0.0.so(")),
           qPrintable(report));
  // The memory map is the rest of the report. A library the host has loaded must be listed in it.
  QVERIFY2(report.mid(nMap).contains(QLatin1String("libCTKPluginFramework.so")), qPrintable(report));
}

// A QCoreApplication is enough for this process, as the windows belong to the hosts it starts.
QTEST_GUILESS_MAIN(tst_Host)
#include "tst_host.moc"
