/*
 * Drives the controller plugin the way a host does and judges it by its return codes and by the
 * log lines it and the fixture plugins write. init() gives a case an empty message list and new
 * plugin folders; the case stages plugin files there, loads its copy of the controller and calls
 * it. The list kept by VNMessageCollector is the shared state behind the checks: a "started" line
 * in it is the proof that a fixture plugin ran. Plugins have to be staged before LoadAllPlugins(),
 * except where a case adds one later to exercise the folder watch.
 */
#include "vns_controllerinterface.h"
#include "vns_messagecollector.h"
#include "vns_stagedfolder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// "[fixture] started <symbolic name> <location>" lines of the good fixture plugins.
QStringList Started(const QString& strSymbolicName = QString())
{
  QStringList started;
  const QString prefix = QStringLiteral("[fixture] started ");
  for (const QString& message : qAsConst(VNMessageCollector::Messages())) {
    // The name is compared together with the space after it, so a longer name with the same
    // beginning does not match. An empty name accepts all started lines.
    if (message.startsWith(prefix) &&
        (strSymbolicName.isEmpty() || message.startsWith(prefix + strSymbolicName + QLatin1Char(' '))))
      started.append(message.mid(prefix.size()));
  }
  return started;
}

// Cuts the lines at the first space and sorts them, so the order in which plugins start does not
// affect a comparison. A plugin that started twice is listed twice and still fails it.
QStringList StartedNames()
{
  QStringList names;
  const QStringList started = Started();
  for (const QString& line : started)
    names.append(line.section(QLatin1Char(' '), 0, 0));
  names.sort();
  return names;
}

QString PluginFile(const QString& strName)
{
  return strName + QStringLiteral("_1.0.0.so");
}

} // namespace

// Every case loads its own copy of the controller: a copy is a library of its
// own, so each case starts with an uninitialised controller and an empty
// framework. Plugin folders are "<tmp>/Plugins" and "<tmp>/Common Files/Plugins".
class tst_Controller : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void init();

  void excludePattern_data();
  void excludePattern();
  void duplicateRunsOnce();
  void notAPluginContinues();
  void watchedFolderInstallsNewPlugin_data();
  void watchedFolderInstallsNewPlugin();
  void beforeInit();
  void invalidPortal_data();
  void invalidPortal();
  void executeLaunchesPortalWithKeptTable();

private:
  // Null when the copy or the load fails, so cases check the pointer before using it.
  VNControllerInterface* LoadController();
  // Takes a full file name, as PluginFile() builds it, not a bare symbolic name.
  bool AddPlugin(const QString& strName, const QString& strFolder);
  VNParameters Table() const;

  // Replacing it in init() deletes the previous case's folder along with the old object.
  std::unique_ptr<QTemporaryDir> m_dir;
  QString m_strPlugins;
  QString m_strCommonPlugins;
};

void tst_Controller::initTestCase()
{
  VNMessageCollector::Install();
}

void tst_Controller::init()
{
  // Started lines left over from the previous case would count as plugins of this one.
  VNMessageCollector::Messages().clear();
  m_dir.reset(new QTemporaryDir());
  QVERIFY(m_dir->isValid());
  // Cases compare whole paths found in log messages, so the root is resolved first; a temporary
  // folder behind a symbolic link could otherwise be spelt in two ways.
  const QString root = QFileInfo(m_dir->path()).canonicalFilePath();
  m_strPlugins = root + QStringLiteral("/Plugins");
  m_strCommonPlugins = root + QStringLiteral("/Common Files/Plugins");
  QVERIFY(QDir().mkpath(m_strPlugins));
  QVERIFY(QDir().mkpath(m_strCommonPlugins));
}

VNControllerInterface* tst_Controller::LoadController()
{
  const QString built = VNStagedFolder::BuiltPluginFolder() + QStringLiteral("/com.vns.controller_2.0.0.so");
  const QString copy = m_dir->path() + QStringLiteral("/com.vns.controller_2.0.0.so");
  if (!QFile::copy(built, copy))
    return nullptr;
  // The loader is let go without unloading, as the host does.
  auto* loader = new QPluginLoader(copy, this);
  // instance() loads the library and gives null on failure; the cast passes null on, and also
  // gives null for an object without the controller interface.
  return qobject_cast<VNControllerInterface*>(loader->instance());
}

bool tst_Controller::AddPlugin(const QString& strFile, const QString& strFolder)
{
  const QString from = VNStagedFolder::FindPlugin(strFile);
  // QFile::copy does not overwrite, so staging the same file twice in one folder returns false.
  return !from.isEmpty() && QFile::copy(from, strFolder + QLatin1Char('/') + strFile);
}

VNParameters tst_Controller::Table() const
{
  // The common base: cases add their own keys, such as "exclude" or "portal_plugin", to the copy
  // they receive.
  VNParameters table;
  table.insert(QStringLiteral("plugin_path"), m_strPlugins);
  table.insert(QStringLiteral("commonplugin_path"), m_strCommonPlugins);
  return table;
}

void tst_Controller::excludePattern_data()
{
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<QStringList>("started");

  const QString alpha = QStringLiteral("com.vns.testalpha");
  const QString beta = QStringLiteral("com.vns.testbeta");
  const QString watcher = QStringLiteral("com.vns.testwatcher");
  // Expected names are written in alphabetical order because StartedNames() sorts what it finds.
  QTest::newRow("empty pattern loads all") << QString() << QStringList{alpha, beta, watcher};
  QTest::newRow("capitals match the file name") << QStringLiteral("WATCHER") << QStringList{alpha, beta};
  QTest::newRow("alternatives") << QStringLiteral("test(alpha|beta)") << QStringList{watcher};
  // Beta is the one plugin staged below "Common Files", so it alone drops out: the pattern sees
  // the folder part of the path too, again without regard to case.
  QTest::newRow("folder name excludes the folder") << QStringLiteral("common files") << QStringList{alpha, watcher};
  // The open parenthesis makes the expression invalid. Were the text matched literally or taken as
  // "match all", the result could differ from the full list.
  QTest::newRow("invalid pattern excludes nothing") << QStringLiteral("watcher(") << QStringList{alpha, beta, watcher};
}

void tst_Controller::excludePattern()
{
  QFETCH(QString, pattern);
  QFETCH(QStringList, started);

  QVERIFY(AddPlugin(PluginFile(QStringLiteral("com.vns.testalpha")), m_strPlugins));
  QVERIFY(AddPlugin(PluginFile(QStringLiteral("com.vns.testwatcher")), m_strPlugins));
  QVERIFY(AddPlugin(PluginFile(QStringLiteral("com.vns.testbeta")), m_strCommonPlugins));
  VNControllerInterface* controller = LoadController();
  QVERIFY(controller);
  QCOMPARE(controller->Init(Table()), int(VN_RET_OK));

  VNParameters table = Table();
  // The pattern is handed to LoadAllPlugins() and was absent from the table given to Init().
  table.insert(QStringLiteral("exclude"), pattern);
  controller->LoadAllPlugins(table);
  QCOMPARE(StartedNames(), started);
}

void tst_Controller::duplicateRunsOnce()
{
  const QString file = PluginFile(QStringLiteral("com.vns.testalpha"));
  QVERIFY(AddPlugin(file, m_strPlugins));
  QVERIFY(AddPlugin(file, m_strCommonPlugins));
  VNControllerInterface* controller = LoadController();
  QVERIFY(controller);
  QCOMPARE(controller->Init(Table()), int(VN_RET_OK));
  controller->LoadAllPlugins(Table());

  // One line, and with the location in m_strPlugins: the copy in the common folder must neither
  // start nor win. Both places are filled in by a single arg() call, so a percent sign in the path
  // is not taken for a marker.
  QCOMPARE(Started(), QStringList(QStringLiteral("com.vns.testalpha %1/%2").arg(m_strPlugins, file)));
}

void tst_Controller::notAPluginContinues()
{
  const QString library = m_strPlugins + QStringLiteral("/com.vns.notaplugin_1.0.0.so");
  const QString text = m_strPlugins + QStringLiteral("/com.vns.textfile_1.0.0.so");
  QVERIFY(AddPlugin(QStringLiteral("com.vns.notaplugin_1.0.0.so"), m_strPlugins));
  QFile textFile(text);
  QVERIFY(textFile.open(QIODevice::WriteOnly));
  // The name looks like a plugin file, so the failure comes from the content.
  textFile.write("not a library\n");
  textFile.close();
  // By name the two bad files lie on either side of the good ones: notaplugin, testalpha,
  // testbeta, textfile.
  QVERIFY(AddPlugin(PluginFile(QStringLiteral("com.vns.testalpha")), m_strPlugins));
  QVERIFY(AddPlugin(PluginFile(QStringLiteral("com.vns.testbeta")), m_strPlugins));

  VNControllerInterface* controller = LoadController();
  QVERIFY(controller);
  QCOMPARE(controller->Init(Table()), int(VN_RET_OK));
  controller->LoadAllPlugins(Table());

  for (const QString& path : {library, text}) {
    const QString prefix = QStringLiteral("[com.vns.controller] Failed to load %1: ctkPluginException(").arg(path);
    const QStringList failures = VNMessageCollector::Messages().filter(prefix);
    // One report per bad file, neither swallowed nor repeated.
    QCOMPARE(failures.size(), 1);
    // filter() finds the prefix anywhere in a message, so its position is checked here. The
    // exception text between prefix and ending is left open.
    QVERIFY2(failures.first().startsWith(prefix) && failures.first().endsWith(QLatin1String(").\r\n")),
             qPrintable(failures.first()));
  }
  QCOMPARE(StartedNames(), (QStringList{QStringLiteral("com.vns.testalpha"), QStringLiteral("com.vns.testbeta")}));
}

void tst_Controller::watchedFolderInstallsNewPlugin_data()
{
  QTest::addColumn<bool>("slowCopy");
  QTest::newRow("renamed into place") << false;
  QTest::newRow("written in place slowly") << true;
}

void tst_Controller::watchedFolderInstallsNewPlugin()
{
  QFETCH(bool, slowCopy);
  QVERIFY(AddPlugin(PluginFile(QStringLiteral("com.vns.testalpha")), m_strPlugins));
  VNControllerInterface* controller = LoadController();
  QVERIFY(controller);
  QCOMPARE(controller->Init(Table()), int(VN_RET_OK));
  controller->LoadAllPlugins(Table());
  // The starting point: beta is not there yet, so a later start of it must come from the folder
  // watch.
  QCOMPARE(StartedNames(), QStringList(QStringLiteral("com.vns.testalpha")));

  // The spy exists before the file arrives, so the signal cannot slip by unseen.
  QSignalSpy updated(controller, SIGNAL(PluginUpdated(QString)));
  const QString file = PluginFile(QStringLiteral("com.vns.testbeta"));
  const QString target = m_strPlugins + QLatin1Char('/') + file;
  if (slowCopy) {
    // The folder change arrives while the library is half written: the first
    // attempt fails, the finished file is installed all the same.
    QFile source(VNStagedFolder::FindPlugin(file));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    QFile partial(target);
    QVERIFY(partial.open(QIODevice::WriteOnly));
    // For an odd size the division rounds down, and mid() below starts at the same offset: 7 bytes
    // are written as 3 and 4.
    partial.write(bytes.left(bytes.size() / 2));
    partial.flush();
    // Waiting runs the event loop, which lets the folder change be delivered. The second half is
    // held back until the failure is logged, so the failed first attempt is certain to have
    // happened.
    QTRY_VERIFY_WITH_TIMEOUT(!VNMessageCollector::Messages().filter(QStringLiteral("Failed to load %1").arg(target)).isEmpty(), 10000);
    partial.write(bytes.mid(bytes.size() / 2));
    partial.close();
  } else {
    // Copied under another name first; the rename then makes the complete file appear under its
    // plugin name in one step.
    QVERIFY(QFile::copy(VNStagedFolder::FindPlugin(file), m_strPlugins + QStringLiteral("/.incoming")));
    QVERIFY(QFile::rename(m_strPlugins + QStringLiteral("/.incoming"), target));
  }

  QTRY_VERIFY_WITH_TIMEOUT(!Started(QStringLiteral("com.vns.testbeta")).isEmpty(), 10000);
  // The signal gets a wait of its own, as it need not have arrived when the started line is seen.
  QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 1, 10000);
  QCOMPARE(updated.first().first().toString(), QStringLiteral("com.vns.testbeta"));
  QCOMPARE(Started(QStringLiteral("com.vns.testbeta")),
           QStringList(QStringLiteral("com.vns.testbeta %1/%2").arg(m_strPlugins, file)));
  // Installing beta must not start alpha a second time.
  QCOMPARE(Started(QStringLiteral("com.vns.testalpha")).size(), 1);
}

void tst_Controller::beforeInit()
{
  QVERIFY(AddPlugin(PluginFile(QStringLiteral("com.vns.testalpha")), m_strPlugins));
  VNControllerInterface* controller = LoadController();
  QVERIFY(controller);

  controller->LoadAllPlugins(Table());
  QVERIFY(Started().isEmpty());
  VNParameters table = Table();
  // The portal file does exist, so the refusal below is due to the missing Init() and not to the
  // path.
  table.insert(QStringLiteral("portal_plugin"), m_strPlugins + QLatin1Char('/') + PluginFile(QStringLiteral("com.vns.testalpha")));
  QCOMPARE(controller->ExecutePlugin(table), int(VN_RET_NOT_INITIALIZED));

  QVariant instance;
  QCOMPARE(controller->CreateInstance(instance, VNParameters()), int(VN_RET_NOT_SUPPORTED));
  QCOMPARE(controller->Launch(instance, VNParameters()), int(VN_RET_NOT_SUPPORTED));
}

void tst_Controller::invalidPortal_data()
{
  QTest::addColumn<QString>("portal");
  QTest::addColumn<bool>("loadAll");

  QTest::newRow("missing file") << QStringLiteral("com.vns.missing_1.0.0.so") << true;
  // The same file is tried twice: here nothing has been installed beforehand, in the next row
  // LoadAllPlugins() has already started it. Both ways must be refused.
  QTest::newRow("plugin loaded directly is no portal") << PluginFile(QStringLiteral("com.vns.testalpha")) << false;
  QTest::newRow("registered service is no portal") << PluginFile(QStringLiteral("com.vns.testalpha")) << true;
}

void tst_Controller::invalidPortal()
{
  QFETCH(QString, portal);
  QFETCH(bool, loadAll);

  QVERIFY(AddPlugin(PluginFile(QStringLiteral("com.vns.testalpha")), m_strPlugins));
  VNControllerInterface* controller = LoadController();
  QVERIFY(controller);
  QCOMPARE(controller->Init(Table()), int(VN_RET_OK));
  if (loadAll)
    controller->LoadAllPlugins(Table());

  const QString portalFile = m_strPlugins + QLatin1Char('/') + portal;
  VNParameters table = Table();
  table.insert(QStringLiteral("portal_plugin"), portalFile);
  QCOMPARE(controller->ExecutePlugin(table), int(VN_RET_FAILED));
  // contains() on a string list compares whole entries, so the message has to match from first to
  // last character.
  QVERIFY(VNMessageCollector::Messages().contains(QStringLiteral("[com.vns.controller] The portal (%1) is invalid.").arg(portalFile)));
}

void tst_Controller::executeLaunchesPortalWithKeptTable()
{
  const QString record = m_dir->path() + QStringLiteral("/record.json");
  // Set before the plugins are loaded, since they run in this process and read its environment.
  qputenv("VNS_TEST_RECORD", record.toUtf8());
  QVERIFY(AddPlugin(PluginFile(QStringLiteral("com.vns.testportal")), m_strPlugins));
  QVERIFY(AddPlugin(PluginFile(QStringLiteral("com.vns.testrecorder")), m_strPlugins));
  VNControllerInterface* controller = LoadController();
  QVERIFY(controller);

  VNParameters first = Table();
  first.insert(QStringLiteral("marker"), QStringLiteral("first"));
  VNParameters second = Table();
  second.insert(QStringLiteral("marker"), QStringLiteral("second"));
  QCOMPARE(controller->Init(first), int(VN_RET_OK));
  // The second Init() reports success although its table is not taken over; the marker read back
  // below tells which of the two was kept.
  QCOMPARE(controller->Init(second), int(VN_RET_OK));
  controller->LoadAllPlugins(second);
  second.insert(QStringLiteral("portal_plugin"), m_strPlugins + QLatin1Char('/') + PluginFile(QStringLiteral("com.vns.testportal")));
  QCOMPARE(controller->ExecutePlugin(second), int(VN_RET_OK));

  QFile file(record);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QJsonObject launched = QJsonDocument::fromJson(file.readAll()).object();
  QCOMPARE(launched.value(QStringLiteral("marker")).toString(), QStringLiteral("first"));
  // The test put neither this key nor "sdk_handle" into a table, so both were added on the way to
  // the portal.
  QCOMPARE(launched.value(QStringLiteral("plugin_context")).toString(), QStringLiteral("present"));
  QCOMPARE(launched.value(QStringLiteral("sdk_handle")).toString(), QStringLiteral("present"));
  QCOMPARE(launched.value(QStringLiteral("plugin_path")).toString(), m_strPlugins);
}

QTEST_GUILESS_MAIN(tst_Controller)
#include "tst_controller.moc"
