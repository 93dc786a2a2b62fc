#include "vns_inifile.h"
#include "vns_registry.h"
#include "vns_settingsinterface.h"
#include "vns_withoutfileoverrides.h"

#include <ctkPluginContext.h>
#include <ctkPluginFramework.h>
#include <ctkPluginFrameworkFactory.h>

#include <QSaveFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Runs action while saves of file fail as fault says: "full" (no file of
// the process may grow past a few bytes), "readonly" (the file) or "folder"
// (the folder it is in), the last two as an ordinary user meets them. The
// fault is lifted before the return.
template <class Action>
void WhileSavesFail(const QString& fault, const QString& file, Action action)
{
  if (fault == "full") {
    rlimit limit{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &limit) == 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit full{rlim_t(8), limit.rlim_max};
    QVERIFY(setrlimit(RLIMIT_FSIZE, &full) == 0);
    action();
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limit) == 0);
    std::signal(SIGXFSZ, oldHandler);
    return;
  }
  const QString locked = fault == "readonly" ? file : QFileInfo(file).absolutePath();
  const QFile::Permissions permissions = QFile::permissions(locked);
  QVERIFY(QFile::setPermissions(
      locked, permissions & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther)));
  {
    VNWithoutFileOverrides unprivileged;
    QVERIFY(geteuid() != 0 || unprivileged.Lowered());
    action();
  }
  QVERIFY(QFile::setPermissions(locked, permissions));
}

} // namespace

// The settings plugin, installed from the program folder into a framework of
// its own, exactly as the controller installs it.
class tst_Settings : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();

  void handlesAreSharedByPath();
  void checksComeInOrder();
  void valuesGroupsAndChildGroups();
  void registryViewsComeFromTheStore();
  void registryConfiguration();
  void watchedFileAnnouncesEveryChange_data();
  void watchedFileAnnouncesEveryChange();
  void resourceConfigurationIsNeverWatched();
  void concurrentCallersShareHandles();
  void keysMatchInAnyCase();
  void manyValuesInOneCall();
  void exactKeysTakeOneKeyOrNone_data();
  void exactKeysTakeOneKeyOrNone();
  void writesOfOnePassAreSavedTogether();
  void aFailedSaveIsToldAndTriedAgain();
  void aSaveFailsOnlyWithAWriteLeftUnsaved_data();
  void aSaveFailsOnlyWithAWriteLeftUnsaved();
  void aFailedSaveReachesTheDiskByItself_data();
  void aFailedSaveReachesTheDiskByItself();
  void aValueLeftOpenDamagesOnlyItself_data();
  void aValueLeftOpenDamagesOnlyItself();
  void anotherWritersChangeIsKept_data();
  void anotherWritersChangeIsKept();
  void writesAReplyApartAreSavedOnce_data();
  void writesAReplyApartAreSavedOnce();
  void pluginIniObjectsShareTheServiceCopy();

private:
  QString writeIni(const QString& name, const QByteArray& content);
  // Starts the service again with its saves delayed by delay ms.
  void restartWithSaveDelay(const QByteArray& delay);
  // The users file in "Data", which the program folder's lower-case link
  // "data" also names: an object on that name shares nothing with the
  // service's, as another program or a next run reads the file.
  QString writeUsersInData(const QByteArray& content);
  QVariant open(const QString& path, int type = 1);

  ctkPluginFrameworkFactory* m_factory = nullptr;
  VNSettingsInterface* m_settings = nullptr;
  QTemporaryDir* m_dir = nullptr;
};

void tst_Settings::initTestCase()
{
  m_factory = new ctkPluginFrameworkFactory();
  QSharedPointer<ctkPluginFramework> framework = m_factory->getFramework();
  framework->init();
  framework->start();
  ctkPluginContext* context = framework->getPluginContext();
  const QString file = qEnvironmentVariable("VNS_BUILD_BIN") + QStringLiteral("/Plugins/com.vns.settings_2.0.0.so");
  context->installPlugin(QUrl::fromLocalFile(file))->start();
  m_settings = qobject_cast<VNSettingsInterface*>(context->getService(context->getServiceReference("VNSettingsInterface")));
  QVERIFY(m_settings);
}

void tst_Settings::init()
{
  m_dir = new QTemporaryDir();
  qputenv("VNS_REGISTRY_FILE", (m_dir->path() + "/registry.ini").toUtf8());
  QCOMPARE(m_settings->Init(VNParameters()), int(VN_RET_OK));
}

void tst_Settings::cleanup()
{
  m_settings->Uninit();
  qunsetenv("VNS_SETTINGS_SAVE_DELAY_MS");
  delete m_dir;
  m_dir = nullptr;
}

QString tst_Settings::writeIni(const QString& name, const QByteArray& content)
{
  const QString path = m_dir->path() + QLatin1Char('/') + name;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return QString();
  file.write(content);
  return path;
}

void tst_Settings::restartWithSaveDelay(const QByteArray& delay)
{
  qputenv("VNS_SETTINGS_SAVE_DELAY_MS", delay);
  m_settings->Uninit();
  QCOMPARE(m_settings->Init(VNParameters()), 0);
}

QString tst_Settings::writeUsersInData(const QByteArray& content)
{
  if (!QDir(m_dir->path()).mkdir("Data") || !QFile::link(m_dir->path() + "/Data", m_dir->path() + "/data"))
    return QString();
  return writeIni("Data/users.ini", content);
}

QVariant tst_Settings::open(const QString& path, int type)
{
  QVariant handle;
  VNParameters parameters{{"config", path}, {"config_type", type}};
  if (m_settings->CreateInstance(handle, parameters) != VN_RET_OK)
    return QVariant();
  return handle;
}

void tst_Settings::handlesAreSharedByPath()
{
  const QString main = writeIni("main.ini", "[vns.general]\nportal=x\n");
  const QString users = writeIni("users.ini", "");

  // The start-up table carries the main configuration under "config" without a type.
  QVariant first;
  QCOMPARE(m_settings->CreateInstance(first, VNParameters{{"config", main}, {"main_config", main}}), 0);
  QCOMPARE(first.toInt(), 1);
  QCOMPARE(open(main).toInt(), 1);
  QCOMPARE(open(users).toInt(), 2);
  // Other spellings of the same file are other configurations.
  QCOMPARE(open(m_dir->path() + "//main.ini").toInt(), 3);

  // Another plugin's use of the service ends (its Init, then its Uninit):
  // the handles of the others stay open.
  QVariant value;
  QCOMPARE(m_settings->Init(VNParameters()), 0);
  QCOMPARE(m_settings->Uninit(), 0);
  QCOMPARE(m_settings->GetValue(value, 1, "vns.general/portal"), 0);
  QCOMPARE(value.toString(), QStringLiteral("x"));

  // A release lets go of one open: the handle closes with the last holder's
  // release; handles are never reused.
  QCOMPARE(m_settings->ReleaseInstance(1), 0);
  QCOMPARE(m_settings->GetValue(value, 1, "vns.general/portal"), 0);
  QCOMPARE(m_settings->ReleaseInstance(1), 0);
  QCOMPARE(m_settings->GetValue(value, 1, "vns.general/portal"), int(VN_RET_INVALID_INSTANCE));
  QCOMPARE(m_settings->ReleaseInstance(1), 0);
  QCOMPARE(open(main).toInt(), 4);

  // Re-initialising starts counting again.
  m_settings->Uninit();
  QCOMPARE(m_settings->GetValue(value, 4, "vns.general/portal"), int(VN_RET_NOT_INITIALIZED));
  m_settings->Init(VNParameters());
  QCOMPARE(open(users).toInt(), 1);
}

void tst_Settings::checksComeInOrder()
{
  QVariant handle;
  QVariant value;
  m_settings->Uninit();
  QCOMPARE(m_settings->CreateInstance(handle, VNParameters{{"config", "x"}}), int(VN_RET_NOT_INITIALIZED));
  QCOMPARE(m_settings->GetValue(value, 1, QString()), int(VN_RET_NOT_INITIALIZED));
  QCOMPARE(m_settings->ReleaseInstance(-1), int(VN_RET_NOT_INITIALIZED));
  m_settings->Init(VNParameters());

  QCOMPARE(m_settings->CreateInstance(handle, VNParameters{{"config", ""}}), int(VN_RET_EMPTY_ARGUMENT));
  QCOMPARE(m_settings->CreateInstance(handle, VNParameters()), int(VN_RET_EMPTY_ARGUMENT));
  QCOMPARE(m_settings->CreateInstance(handle, VNParameters{{"config", m_dir->path() + "/missing.ini"}}),
           int(VN_RET_FAILED));
  // A registry location needs no file.
  QVERIFY(open("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nowhere", 0).isValid());

  QCOMPARE(m_settings->GetValue(value, 42, QString()), int(VN_RET_INVALID_INSTANCE));
  const QVariant ini = open(writeIni("a.ini", "[g]\nk=v\n"));
  QCOMPARE(m_settings->GetValue(value, ini, QString()), int(VN_RET_EMPTY_ARGUMENT));
  QCOMPARE(m_settings->SetValue(ini, QString(), 1), int(VN_RET_EMPTY_ARGUMENT));
  QCOMPARE(m_settings->RemoveValue(ini, QString()), int(VN_RET_EMPTY_ARGUMENT));
  QVariantHash group;
  QCOMPARE(m_settings->GetGroup(group, ini, QString()), int(VN_RET_EMPTY_ARGUMENT));
  QStringList groups;
  QCOMPARE(m_settings->GetChildGroups(groups, 42), int(VN_RET_INVALID_INSTANCE));
  QCOMPARE(m_settings->Launch(ini, VNParameters()), int(VN_RET_NOT_SUPPORTED));
  QCOMPARE(m_settings->Close(ini), int(VN_RET_NOT_SUPPORTED));
}

void tst_Settings::valuesGroupsAndChildGroups()
{
  const QString path = writeIni("main.ini",
                                "[vns.general]\nempty=\nname=Zoduda\n#comment=1\n  #spaced=2\ncount=3\n"
                                "[vns.web.1]\nurl=http://localhost\n");
  const QVariant handle = open(path);
  QVariant value(123);

  QCOMPARE(m_settings->GetValue(value, handle, "vns.general/absent"), int(VN_RET_FAILED));
  QVERIFY(!value.isValid());
  QCOMPARE(m_settings->GetValue(value, handle, "vns.general/empty"), 0);
  QCOMPARE(value.toString(), QString());
  QCOMPARE(m_settings->GetValue(value, handle, "vns.general/name"), 0);
  QCOMPARE(value.toString(), QStringLiteral("Zoduda"));

  QVariantHash group{{"kept", "from before"}};
  QCOMPARE(m_settings->GetGroup(group, handle, "vns.general"), 0);
  QCOMPARE(group.value("count"), QVariant(QStringLiteral("3")));
  QCOMPARE(group.value("kept"), QVariant(QStringLiteral("from before")));
  QVERIFY(!group.contains("#comment"));
  QVERIFY(!group.contains("  #spaced"));
  QVERIFY(group.contains("empty"));

  QStringList groups;
  QCOMPARE(m_settings->GetChildGroups(groups, handle), 0);
  QCOMPARE(groups, QStringList({"vns.general", "vns.web.1"}));

  // A write reaches the file, and a change made outside is seen at the next read.
  QCOMPARE(m_settings->SetValue(handle, "vns.general/name", "Renamed"), 0);
  QCOMPARE(m_settings->GetValue(value, handle, "vns.general/name"), 0);
  QCOMPARE(QSettings(path, QSettings::IniFormat).value("vns.general/name").toString(), QStringLiteral("Renamed"));
  {
    QSettings outside(path, QSettings::IniFormat);
    outside.setValue("vns.general/count", 7);
  }
  QCOMPARE(m_settings->GetValue(value, handle, "vns.general/count"), 0);
  QCOMPARE(value.toInt(), 7);

  QCOMPARE(m_settings->RemoveValue(handle, "vns.web.1"), 0);
  QCOMPARE(m_settings->GetValue(value, handle, "vns.web.1/url"), int(VN_RET_FAILED));
}

void tst_Settings::registryViewsComeFromTheStore()
{
  const QString uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{client}";
  QVERIFY(VNRegistry::WriteValue(VNRegistry::View32, uninstall, "DisplayVersion", "3.0.0"));
  QVERIFY(VNRegistry::WriteValue(VNRegistry::View64, uninstall, "DisplayVersion", "3.1.0"));

  QVariant value;
  QCOMPARE(m_settings->GetRegistryValue32(value, uninstall + "\\DisplayVersion"), 0);
  QCOMPARE(value.toString(), QStringLiteral("3.0.0"));
  QCOMPARE(m_settings->GetRegistryValue64(value, uninstall + "\\DisplayVersion"), 0);
  QCOMPARE(value.toString(), QStringLiteral("3.1.0"));
  // The registry ignores case.
  QCOMPARE(m_settings->GetRegistryValue64(value, uninstall.toLower() + "\\displayversion"), 0);
  QCOMPARE(value.toString(), QStringLiteral("3.1.0"));

  QCOMPARE(m_settings->GetRegistryValue32(value, uninstall + "\\Missing"), int(VN_RET_FAILED));
  QVERIFY(!value.isValid());
  QCOMPARE(m_settings->GetRegistryValue64(value, "SOFTWARE\\Nowhere\\Value"), int(VN_RET_FAILED));

  // Writes go to the 64-bit view.
  QCOMPARE(m_settings->SetRegistryValue("SOFTWARE\\Varnelsoft\\Client\\InstallPath", "/opt/client"), 0);
  QCOMPARE(m_settings->GetRegistryValue64(value, "SOFTWARE\\Varnelsoft\\Client\\InstallPath"), 0);
  QCOMPARE(value.toString(), QStringLiteral("/opt/client"));
  QCOMPARE(m_settings->GetRegistryValue32(value, "SOFTWARE\\Varnelsoft\\Client\\InstallPath"), int(VN_RET_FAILED));

  // The read buffer holds 255 characters.
  QCOMPARE(m_settings->SetRegistryValue("SOFTWARE\\Varnelsoft\\Client\\Long", QString(256, 'x')), 0);
  QCOMPARE(m_settings->GetRegistryValue64(value, "SOFTWARE\\Varnelsoft\\Client\\Long"), int(VN_RET_FAILED));
  QCOMPARE(m_settings->SetRegistryValue("SOFTWARE\\Varnelsoft\\Client\\Long", QString(255, 'x')), 0);
  QCOMPARE(m_settings->GetRegistryValue64(value, "SOFTWARE\\Varnelsoft\\Client\\Long"), 0);
}

void tst_Settings::registryConfiguration()
{
  const QString key = "SOFTWARE\\Autodesk\\Maya\\2018\\Setup\\InstallPath";
  QVERIFY(VNRegistry::WriteValue(VNRegistry::View32, key, "MAYA_INSTALL_LOCATION", "/opt/maya2018"));
  const QVariant handle = open("HKEY_LOCAL_MACHINE\\SOFTWARE\\Autodesk\\Maya", 0);
  QVERIFY(handle.isValid());

  QStringList groups;
  QCOMPARE(m_settings->GetChildGroups(groups, handle), 0);
  QCOMPARE(groups, QStringList("2018"));

  // The key of a registry configuration is read directly below HKEY_LOCAL_MACHINE.
  QVariant value;
  QCOMPARE(m_settings->GetValue(value, handle, key + "\\MAYA_INSTALL_LOCATION"), 0);
  QCOMPARE(value.toString(), QStringLiteral("/opt/maya2018"));
  // Relative keys are read through the configuration itself; absent keys still answer 0.
  QCOMPARE(m_settings->GetValue(value, handle, "2018\\Setup\\InstallPath\\MAYA_INSTALL_LOCATION"), 0);
  QCOMPARE(value.toString(), QStringLiteral("/opt/maya2018"));
  QCOMPARE(m_settings->GetValue(value, handle, "2019\\Nothing"), 0);
  QVERIFY(!value.isValid());

  // Nothing is written to the registry through a configuration, but keys can be removed.
  QCOMPARE(m_settings->SetValue(handle, "2018\\Setup\\InstallPath\\MAYA_INSTALL_LOCATION", "/elsewhere"), 0);
  QString text;
  QVERIFY(VNRegistry::ReadValue(VNRegistry::View32, key, "MAYA_INSTALL_LOCATION", &text));
  QCOMPARE(text, QStringLiteral("/opt/maya2018"));
  QCOMPARE(m_settings->RemoveValue(handle, "2018"), 0);
  QVERIFY(!VNRegistry::ReadValue(VNRegistry::View32, key, "MAYA_INSTALL_LOCATION", &text));
}

void tst_Settings::watchedFileAnnouncesEveryChange_data()
{
  QTest::addColumn<bool>("replace");
  QTest::newRow("written in place") << false;
  QTest::newRow("replaced by a save") << true;
}

void tst_Settings::watchedFileAnnouncesEveryChange()
{
  QFETCH(bool, replace);
  const QString path = writeIni("watched.ini", "[vns.general]\nvalue=0\n");
  const QVariant handle = open(path);
  QSignalSpy updated(m_settings, SIGNAL(SettingsUpdated()));

  auto save = [&](const QByteArray& content) {
    if (replace) {
      QSaveFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(content);
      QVERIFY(file.commit());
    } else {
      // Same length, overwritten without truncating: one modification.
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadWrite));
      file.write(content);
    }
  };

  for (int round = 1; round <= 3; ++round) {
    save(QByteArray("[vns.general]\nvalue=") + QByteArray::number(round) + "\n");
    QTRY_COMPARE(updated.count(), round);
  }

  // The same content saved again changes nothing.
  save("[vns.general]\nvalue=3\n");
  QVERIFY(!updated.wait(300));
  QCOMPARE(updated.count(), 3);

  // A write through the service is a change like any other once it is saved.
  QCOMPARE(m_settings->SetValue(handle, "vns.general/value", 4), 0);
  QTRY_COMPARE(updated.count(), 4);
}

void tst_Settings::resourceConfigurationIsNeverWatched()
{
  Q_INIT_RESOURCE(tst_settings);
  const QVariant handle = open(":/settings/resource.ini");
  QVERIFY(handle.isValid());
  QVariant value;
  QCOMPARE(m_settings->GetValue(value, handle, "vns.general/from"), 0);
  QCOMPARE(value.toString(), QStringLiteral("resource"));
  QCOMPARE(open(":/settings/missing.ini"), QVariant());
}

void tst_Settings::concurrentCallersShareHandles()
{
  const QString path = writeIni("shared.ini", "[vns.general]\n");
  QCOMPARE(open(path).toInt(), 1);
  // Worker threads of other plugins read, write and open configurations at once.
  QList<QFuture<int>> futures;
  for (int worker = 0; worker < 8; ++worker) {
    futures.append(QtConcurrent::run([this, worker, path]() {
      int failures = 0;
      for (int i = 0; i < 200; ++i) {
        const QString key = QStringLiteral("vns.worker%1/value").arg(worker);
        failures += m_settings->SetValue(1, key, i) != 0;
        QVariant value;
        failures += m_settings->GetValue(value, 1, key) != 0 || value.toInt() != i;
        QVariant handle;
        failures += m_settings->CreateInstance(handle, VNParameters{{"config", path}}) != 0 || handle.toInt() != 1;
      }
      return failures;
    }));
  }
  for (auto& future : futures)
    QCOMPARE(future.result(), 0);
}

void tst_Settings::keysMatchInAnyCase()
{
  // One value, whichever spelling a caller uses to read, write or remove it.
  const QString users = writeIni("case.ini", "[vns.account.ann]\nenablerendertimeout=true\n");
  const QVariant handle = open(users);
  QVariant value;
  QCOMPARE(m_settings->GetValue(value, handle, "vns.account.ann/enableRendertimeout"), 0);
  QCOMPARE(value.toBool(), true);
  QCOMPARE(m_settings->SetValue(handle, "VNS.ACCOUNT.ANN/EnableRenderTimeout", false), 0);
  QCOMPARE(m_settings->GetValue(value, handle, "vns.account.ann/enablerendertimeout"), 0);
  QCOMPARE(value.toBool(), false);
  QCOMPARE(m_settings->RemoveValue(handle, "vns.account.ann/enableRendertimeout"), 0);
  QCOMPARE(m_settings->GetValue(value, handle, "vns.account.ann/enablerendertimeout"), int(VN_RET_FAILED));
}

void tst_Settings::manyValuesInOneCall()
{
  // One call leaves the file as one SetValue per key, in the map's order,
  // would: a stored spelling takes the write, and so does a spelling the
  // same call added just before ("Scenes/B_x" sorts before "scenes/b_X").
  const QByteArray content = "[vns.account.ann]\nenablerendertimeout=true\n[scenes]\nold_a=0\n";
  const QVariantMap values{{"VNS.Account.Ann/EnableRenderTimeout", false},
                           {"scenes/OLD_A", 1},
                           {"Scenes/B_x", 2},
                           {"scenes/b_X", 3},
                           {"scenes/c", 4}};
  const QString batch = writeIni("batch.ini", content);
  const QString single = writeIni("single.ini", content);
  const QVariant batchHandle = open(batch);
  const QVariant singleHandle = open(single);
  QCOMPARE(m_settings->SetValues(batchHandle, values), 0);
  for (auto it = values.cbegin(); it != values.cend(); ++it)
    QCOMPARE(m_settings->SetValue(singleHandle, it.key(), it.value()), 0);
  QCOMPARE(m_settings->ReleaseInstance(-1), 0);

  QSettings batchFile(batch, QSettings::IniFormat);
  QSettings singleFile(single, QSettings::IniFormat);
  QCOMPARE(batchFile.allKeys(), singleFile.allKeys());
  for (const QString& key : singleFile.allKeys())
    QCOMPARE(batchFile.value(key), singleFile.value(key));
  QCOMPARE(batchFile.allKeys().size(), 4);
  QCOMPARE(batchFile.value("vns.account.ann/enablerendertimeout").toBool(), false);
  QCOMPARE(batchFile.value("scenes/old_a").toInt(), 1);

  // A bad key fails the call before anything is written; so do a bad handle
  // and a call before Init, with the codes a single write gives.
  const QVariant handle = open(batch);
  QCOMPARE(m_settings->SetValues(handle, QVariantMap{{"scenes/d", 5}, {QString(), 6}}), int(VN_RET_EMPTY_ARGUMENT));
  QVariant value;
  QCOMPARE(m_settings->GetValue(value, handle, "scenes/d"), int(VN_RET_FAILED));
  QCOMPARE(m_settings->SetValues(42, QVariantMap{{"scenes/d", 5}}), int(VN_RET_INVALID_INSTANCE));
  QCOMPARE(m_settings->SetValues(handle, QVariantMap()), 0);
  m_settings->Uninit();
  QCOMPARE(m_settings->SetValues(handle, QVariantMap{{"scenes/d", 5}}), int(VN_RET_NOT_INITIALIZED));
  m_settings->Init(VNParameters());
}

void tst_Settings::exactKeysTakeOneKeyOrNone_data()
{
  QTest::addColumn<QString>("key");
  // VN_RET_OK when the key is taken, else the refusal's code.
  QTest::addColumn<int>("refusal");
  QTest::newRow("a key named like a group") << "a" << int(VN_RET_OK);
  QTest::newRow("a key with separators, a group of that name") << "a/b" << int(VN_RET_OK);
  QTest::newRow("backslash") << "\\" << int(VN_RET_NOT_SUPPORTED);
  QTest::newRow("backslash between names") << "a\\b" << int(VN_RET_NOT_SUPPORTED);
  QTest::newRow("slash") << "/" << int(VN_RET_NOT_SUPPORTED);
  QTest::newRow("empty") << "" << int(VN_RET_EMPTY_ARGUMENT);
  QTest::newRow("doubled slash") << "a//b" << int(VN_RET_NOT_SUPPORTED);
  QTest::newRow("leading slash") << "/a/b" << int(VN_RET_NOT_SUPPORTED);
  QTest::newRow("trailing slash") << "a/b/" << int(VN_RET_NOT_SUPPORTED);
}

// The exact calls (a scene's record by its key) reach the key they are given
// byte for byte, or refuse it: never the keys below it, another key the
// library reads it as, or the whole file.
void tst_Settings::exactKeysTakeOneKeyOrNone()
{
  QFETCH(QString, key);
  QFETCH(int, refusal);
  // A nameless key ("=1" by hand), a key named like a group, a key that has
  // keys below it.
  const QString users =
    writeIni("users.ini", "[General]\n=nameless\na=top\n[a]\nb=in a\nb\\c=below b\nd=also in a\n[z]\nq=kept\n");
  const QVariantMap stored{{"", "nameless"}, {"a", "top"},           {"a/b", "in a"},
                           {"a/b/c", "below b"}, {"a/d", "also in a"}, {"z/q", "kept"}};
  auto onDisk = [&users] {
    QSettings file(users, QSettings::IniFormat);
    QVariantMap keys;
    // The library reads the nameless key by a name it drops whole.
    for (const QString& stored : file.allKeys())
      keys.insert(stored, file.value(stored.isEmpty() ? QStringLiteral("/") : stored));
    return keys;
  };
  QCOMPARE(onDisk(), stored);

  QVariant handle = open(users);
  QVariant value;
  const int read = m_settings->GetExactValue(value, handle, key);
  if (refusal != VN_RET_OK) {
    QCOMPARE(read, refusal);
    QVERIFY(!value.isValid());
  } else {
    QCOMPARE(read, 0);
    QCOMPARE(value, stored.value(key));
  }

  QVariantMap written = stored;
  if (refusal == VN_RET_OK)
    written.insert(key, "written");
  QCOMPARE(m_settings->SetExactValues(handle, QVariantMap{{key, "written"}, {"z/w", "with it"}}), refusal);
  if (refusal == VN_RET_OK)
    written.insert("z/w", "with it");
  QCOMPARE(m_settings->ReleaseInstance(handle), 0);
  QCOMPARE(onDisk(), written);

  // A removal of several keys takes those it can; the refused one is told.
  handle = open(users);
  QCOMPARE(m_settings->RemoveExactValues(handle, {key, "z/q"}), refusal);
  QVariantMap removed = written;
  if (refusal == VN_RET_OK)
    removed.remove(key);
  removed.remove("z/q");
  QCOMPARE(m_settings->ReleaseInstance(handle), 0);
  QCOMPARE(onDisk(), removed);
}

void tst_Settings::writesOfOnePassAreSavedTogether()
{
  const QByteArray content = "[vns.general]\nname=Zoduda\ncount=3\n";
  const QString users = writeIni("users.ini", content);
  const QString main = writeIni("main.ini", "[vns.web]\nserver=a\n");
  const QVariant usersHandle = open(users);
  const QVariant mainHandle = open(main);
  QSignalSpy updated(m_settings, SIGNAL(SettingsUpdated()));
  auto bytes = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };

  // Writes and reads of one pass, as a sign-in's handlers make them: every
  // read sees the writes before it, and nothing reaches the disk yet.
  QVariant value;
  QCOMPARE(m_settings->SetValue(usersHandle, "vns.general/name", "Renamed"), 0);
  QCOMPARE(m_settings->GetValue(value, usersHandle, "vns.general/name"), 0);
  QCOMPARE(value.toString(), QStringLiteral("Renamed"));
  QCOMPARE(m_settings->SetValues(usersHandle, QVariantMap{{"vns.general/count", 4}, {"vns.account/lastlogin", "ann"}}),
           0);
  QVariantHash group;
  QCOMPARE(m_settings->GetGroup(group, usersHandle, "vns.general"), 0);
  QCOMPARE(group.value("count").toString(), QStringLiteral("4"));
  QStringList groups;
  QCOMPARE(m_settings->GetChildGroups(groups, usersHandle), 0);
  QVERIFY(groups.contains("vns.account"));
  QCOMPARE(m_settings->SetValue(mainHandle, "vns.web/server", "b"), 0);
  QCOMPARE(m_settings->RemoveValue(usersHandle, "vns.general/name"), 0);
  QCOMPARE(m_settings->GetValue(value, usersHandle, "vns.general/name"), int(VN_RET_FAILED));
  QCOMPARE(bytes(users), content);
  QCOMPARE(updated.count(), 0);

  // Both files are saved when the event loop comes round, with one notice.
  QTRY_COMPARE(updated.count(), 1);
  QSettings usersFile(users, QSettings::IniFormat);
  QCOMPARE(usersFile.allKeys(), (QStringList{"vns.account/lastlogin", "vns.general/count"}));
  QCOMPARE(usersFile.value("vns.general/count").toInt(), 4);
  QCOMPARE(QSettings(main, QSettings::IniFormat).value("vns.web/server").toString(), QStringLiteral("b"));
  QVERIFY(!updated.wait(300));
  QCOMPARE(updated.count(), 1);

  // Values already stored, however typed, are not written again: the file
  // stays as it is and nobody is told to reload.
  const QByteArray saved = bytes(users);
  const QDateTime modified = QFileInfo(users).lastModified();
  QCOMPARE(m_settings->SetValue(usersHandle, "vns.general/count", "4"), 0);
  QCOMPARE(m_settings->SetValue(usersHandle, "VNS.Account/LastLogin", "ann"), 0);
  QCOMPARE(m_settings->SetValues(usersHandle, QVariantMap{{"vns.general/count", 4}}), 0);
  QVERIFY(!updated.wait(300));
  QCOMPARE(bytes(users), saved);
  QCOMPARE(QFileInfo(users).lastModified(), modified);

  // A release saves what is still waiting.
  QCOMPARE(m_settings->SetValue(usersHandle, "vns.general/count", 5), 0);
  QCOMPARE(m_settings->ReleaseInstance(usersHandle), 0);
  QCOMPARE(QSettings(users, QSettings::IniFormat).value("vns.general/count").toInt(), 5);
}

void tst_Settings::aFailedSaveIsToldAndTriedAgain()
{
  const QByteArray content = "[vns.general]\nname=Zoduda\n";
  const QString users = writeIni("users.ini", content);
  const QVariant handle = open(users);
  auto save = [this, &handle]() {
    int nSaved = -100;
    QMetaObject::invokeMethod(m_settings, "Save", Qt::DirectConnection, Q_RETURN_ARG(int, nSaved),
                              Q_ARG(QVariant, handle));
    return nSaved;
  };
  auto bytes = [&users]() {
    QFile file(users);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };

  // A full disk: no file can grow past a few bytes.
  rlimit limit{};
  QVERIFY(getrlimit(RLIMIT_FSIZE, &limit) == 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  const rlimit full{rlim_t(8), limit.rlim_max};
  QVERIFY(setrlimit(RLIMIT_FSIZE, &full) == 0);
  QCOMPARE(m_settings->SetValue(handle, "vns.general/record", "a record that must be on disk"), 0);
  const int nFirst = save();
  // The delayed save of the same write (50 ms on) fails too; an explicit
  // save after it still reports the write as not saved.
  QTest::qWait(250);
  const int nAfterFlush = save();
  const QByteArray whileFull = bytes();
  QVERIFY(setrlimit(RLIMIT_FSIZE, &limit) == 0);
  std::signal(SIGXFSZ, oldHandler);
  QCOMPARE(nFirst, int(VN_RET_FAILED));
  QCOMPARE(nAfterFlush, int(VN_RET_FAILED));
  QCOMPARE(whileFull, content);

  // Room again: the write kept waiting is saved, and later saves succeed.
  QCOMPARE(save(), int(VN_RET_OK));
  QCOMPARE(QSettings(users, QSettings::IniFormat).value("vns.general/record").toString(),
           QStringLiteral("a record that must be on disk"));
  QCOMPARE(m_settings->SetValue(handle, "vns.general/record", "next"), 0);
  QCOMPARE(save(), int(VN_RET_OK));
  QCOMPARE(QSettings(users, QSettings::IniFormat).value("vns.general/record").toString(), QStringLiteral("next"));
}

void tst_Settings::aSaveFailsOnlyWithAWriteLeftUnsaved_data()
{
  QTest::addColumn<QString>("write");
  QTest::newRow("written first by another object") << "other";
  QTest::newRow("removal of an absent key") << "absent";
  QTest::newRow("a value removed twice") << "twice";
  QTest::newRow("a full disk") << "full";
  QTest::newRow("a read-only file") << "readonly";
  QTest::newRow("an unwritable folder") << "folder";
}

// A save with nothing left to write (the sign-in window's own object of the
// file saved it first, a removal found no key) is a good save, and so is
// every save after it; one that leaves a write off the disk is told as
// failed and keeps the write for the next save.
void tst_Settings::aSaveFailsOnlyWithAWriteLeftUnsaved()
{
  QFETCH(QString, write);
  // Only the saves the test asks for write.
  restartWithSaveDelay("600000");
  const QString users = writeUsersInData("[vns.general]\nname=Zoduda\n");
  QVERIFY(!users.isEmpty());
  const QVariant handle = open(users);
  auto save = [this, &handle]() {
    int nSaved = -100;
    QMetaObject::invokeMethod(m_settings, "Save", Qt::DirectConnection, Q_RETURN_ARG(int, nSaved),
                              Q_ARG(QVariant, handle));
    return nSaved;
  };
  auto stored = [this](const QString& key) {
    // Another name of the file: an object on the service's name would share
    // its copy and save what waits.
    return QSettings(m_dir->path() + "/data/users.ini", QSettings::IniFormat).value(key);
  };

  if (write == "other") {
    QCOMPARE(m_settings->SetValue(handle, "vns.account.ann/record", "first"), 0);
    std::unique_ptr<QSettings> own(VNOpenIni(m_dir->path() + "/data/users.ini"));
    own->setValue("vns.account.ann/prerender", 1);
    VNSaveIni(*own);
    QCOMPARE(stored("vns.account.ann/record").toString(), QStringLiteral("first"));
    QCOMPARE(save(), int(VN_RET_OK));
  } else if (write == "absent") {
    QCOMPARE(m_settings->RemoveValue(handle, "vns.general/neverwritten"), 0);
    QCOMPARE(save(), int(VN_RET_OK));
  } else if (write == "twice") {
    QCOMPARE(m_settings->RemoveValue(handle, "vns.general/name"), 0);
    QCOMPARE(save(), int(VN_RET_OK));
    QVERIFY(!stored("vns.general/name").isValid());
    QCOMPARE(m_settings->RemoveValue(handle, "vns.general/name"), 0);
    QCOMPARE(save(), int(VN_RET_OK));
  } else {
    QCOMPARE(m_settings->SetValue(handle, "vns.account.ann/record", "first"), 0);
    int nFirst = -100;
    int nAgain = -100;
    WhileSavesFail(write, users, [&]() {
      nFirst = save();
      nAgain = save();
    });
    if (QTest::currentTestFailed())
      return;
    QCOMPARE(nFirst, int(VN_RET_FAILED));
    QCOMPARE(nAgain, int(VN_RET_FAILED));
    QVERIFY(!stored("vns.account.ann/record").isValid());
    // The write kept waiting goes with the next save.
    QCOMPARE(save(), int(VN_RET_OK));
    QCOMPARE(stored("vns.account.ann/record").toString(), QStringLiteral("first"));
  }

  // Nothing stays failed: a save with nothing waiting and the next real write are good.
  QCOMPARE(save(), int(VN_RET_OK));
  QCOMPARE(m_settings->SetValue(handle, "vns.account.ann/record", "next"), 0);
  QCOMPARE(save(), int(VN_RET_OK));
  QCOMPARE(stored("vns.account.ann/record").toString(), QStringLiteral("next"));
}

void tst_Settings::aFailedSaveReachesTheDiskByItself_data()
{
  QTest::addColumn<QString>("fault");
  QTest::addColumn<bool>("removal");
  for (const char* fault : {"full", "readonly", "folder"}) {
    QTest::addRow("%s, a write", fault) << QString(fault) << false;
    QTest::addRow("%s, a removal", fault) << QString(fault) << true;
  }
}

// A write whose save failed reaches the disk once the fault is gone, with
// no later write, save or quit to carry it: a client killed then finds it
// at its next start.
void tst_Settings::aFailedSaveReachesTheDiskByItself()
{
  QFETCH(QString, fault);
  QFETCH(bool, removal);
  // No delayed save of the write comes to its rescue.
  restartWithSaveDelay("600000");
  const QString users = writeUsersInData("[ann.s1.scenefile]\nshot_mb=recorded\nkept_mb=recorded\n");
  QVERIFY(!users.isEmpty());
  const QVariant handle = open(users);
  // As the next run reads it: another name of the file, another copy.
  auto stored = [this](const QString& key) {
    return QSettings(m_dir->path() + "/data/users.ini", QSettings::IniFormat).value(key);
  };

  int nSaved = -100;
  WhileSavesFail(fault, users, [&]() {
    if (removal)
      QCOMPARE(m_settings->RemoveValue(handle, "ann.s1.scenefile/shot_mb"), 0);
    else
      QCOMPARE(m_settings->SetValue(handle, "ann.s1.scenefile/shot_mb", "sent"), 0);
    QMetaObject::invokeMethod(m_settings, "Save", Qt::DirectConnection, Q_RETURN_ARG(int, nSaved),
                              Q_ARG(QVariant, handle));
  });
  QCOMPARE(nSaved, int(VN_RET_FAILED));
  QCOMPARE(stored("ann.s1.scenefile/shot_mb").toString(), QStringLiteral("recorded"));

  QTRY_COMPARE_WITH_TIMEOUT(stored("ann.s1.scenefile/shot_mb"), removal ? QVariant() : QVariant("sent"), 15000);
  QCOMPARE(stored("ann.s1.scenefile/kept_mb").toString(), QStringLiteral("recorded"));
}

void tst_Settings::aValueLeftOpenDamagesOnlyItself_data()
{
  QTest::addColumn<QByteArray>("content");
  // Damaged keys and the text each reads as.
  QTest::addColumn<QVariantMap>("damaged");
  // Keys of the lines after them, which read as the file has them.
  QTest::addColumn<QVariantMap>("after");

  const QByteArray account = "[vns.account.ann]\nrememberme=true\npassword=\"v1:c2VjcmV0\"\n";
  const QVariantMap accountKeys{{"vns.account.ann/rememberme", "true"}, {"vns.account.ann/password", "v1:c2VjcmV0"}};
  auto joined = [&accountKeys](QVariantMap keys) {
    for (auto it = accountKeys.cbegin(); it != accountKeys.cend(); ++it)
      keys.insert(it.key(), it.value());
    return keys;
  };
  QTest::newRow("in the middle of a section")
      << "[ann.s1.scenefile]\nshot_mb=\"{\\\"a\\\":1\\\"\nnext_mb=\"{\\\"b\\\":2}\"\n" + account
      << QVariantMap{{"ann.s1.scenefile/shot_mb", "{\"a\":1\""}}
      << joined({{"ann.s1.scenefile/next_mb", "{\"b\":2}"}});
  QTest::newRow("last of its section, CR LF")
      << QByteArray("[vns.general]\nlastlogin=ann\ncut=\"{\\\"a\\\":1\\\"\n" + account).replace("\n", "\r\n")
      << QVariantMap{{"vns.general/cut", "{\"a\":1\""}} << accountKeys;
  QTest::newRow("the file's last line")
      << account + "[ann.s1.scenefile]\nshot_mb=\"{\\\"a\\\":1\\\"\n"
      << QVariantMap{{"ann.s1.scenefile/shot_mb", "{\"a\":1\""}} << accountKeys;
  QTest::newRow("a trailing backslash")
      << "[vns.general]\noutput=\"D:/renders/\\\n" + account
      << QVariantMap{{"vns.general/output", "D:/renders/\\"}} << accountKeys;
  QTest::newRow("several")
      << "[ann.s1.scenefile]\na_mb=\"{\\\"a\\\":1\\\"\nb_mb=\"{\\\"b\\\":2}\"\n[vns.general]\nlastlogin=\"ann\n" + account
             + "[vns.ftp]\nport=21\n"
      << QVariantMap{{"ann.s1.scenefile/a_mb", "{\"a\":1\""}, {"vns.general/lastlogin", "ann"}}
      << joined({{"ann.s1.scenefile/b_mb", "{\"b\":2}"}, {"vns.ftp/port", "21"}});
}

// A quoted value that a hand or a cut left open at its line end (the library
// never writes a line end inside quotes) ends at its own line: the sections
// after it are still sections, also once the file has been saved again.
void tst_Settings::aValueLeftOpenDamagesOnlyItself()
{
  QFETCH(QByteArray, content);
  QFETCH(QVariantMap, damaged);
  QFETCH(QVariantMap, after);
  const QString users = writeIni("users.ini", content);
  QVERIFY(QFile::setPermissions(users, QFile::ReadOwner | QFile::WriteOwner));
  const QVariant handle = open(users);
  QVariant value;
  for (auto it = after.cbegin(); it != after.cend(); ++it) {
    QCOMPARE(m_settings->GetValue(value, handle, it.key()), 0);
    QCOMPARE(value.toString(), it.value().toString());
  }
  for (auto it = damaged.cbegin(); it != damaged.cend(); ++it) {
    QCOMPARE(m_settings->GetValue(value, handle, it.key()), 0);
    QCOMPARE(value.toString(), it.value().toString());
  }

  QCOMPARE(m_settings->SetValue(handle, "vns.general/saved", 1), 0);
  QCOMPARE(m_settings->ReleaseInstance(handle), 0);
  QFile file(users);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray saved = file.readAll();
  for (auto it = after.cbegin(); it != after.cend(); ++it) {
    const QString group = it.key().section('/', 0, 0);
    QVERIFY2(saved.startsWith("[" + group.toUtf8() + "]") || saved.contains("\n[" + group.toUtf8() + "]"),
             saved.constData());
    QCOMPARE(QSettings(users, QSettings::IniFormat).value(it.key()).toString(), it.value().toString());
  }
  QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

void tst_Settings::anotherWritersChangeIsKept_data()
{
  QTest::addColumn<bool>("linkedPath");
  // A plugin's own INI object on another spelling of the path (the program
  // folder's lower-case link) shares nothing with the service's object.
  QTest::newRow("through a link") << true;
  QTest::newRow("same path") << false;
}

// A change on disk while writes wait is read before the next read, and the
// waiting writes are saved on top of it.
void tst_Settings::anotherWritersChangeIsKept()
{
  QFETCH(bool, linkedPath);
  const QString users = writeUsersInData("[vns.general]\nname=Zoduda\n");
  QVERIFY(!users.isEmpty());
  const QVariant handle = open(users);
  QSignalSpy updated(m_settings, SIGNAL(SettingsUpdated()));

  QCOMPARE(m_settings->SetValue(handle, "vns.general/name", "Renamed"), 0);
  {
    QSettings other(linkedPath ? m_dir->path() + "/data/users.ini" : users, QSettings::IniFormat);
    other.setValue("vns.account.ann/prerender", 1);
    other.sync();
  }
  QVariant value;
  QCOMPARE(m_settings->GetValue(value, handle, "vns.account.ann/prerender"), 0);
  QCOMPARE(value.toInt(), 1);
  QCOMPARE(m_settings->GetValue(value, handle, "vns.general/name"), 0);
  QCOMPARE(value.toString(), QStringLiteral("Renamed"));
  QCOMPARE(m_settings->SetValue(handle, "vns.general/count", 2), 0);
  QTRY_VERIFY(updated.count() > 0);

  QSettings file(users, QSettings::IniFormat);
  QCOMPARE(file.value("vns.general/name").toString(), QStringLiteral("Renamed"));
  QCOMPARE(file.value("vns.account.ann/prerender").toInt(), 1);
  QCOMPARE(file.value("vns.general/count").toInt(), 2);
}

void tst_Settings::writesAReplyApartAreSavedOnce_data()
{
  QTest::addColumn<QString>("end");
  QTest::newRow("the delay ends") << "delay";
  QTest::newRow("the application quits") << "quit";
  QTest::newRow("the service ends") << "uninit";
}

// A sign-in writes at the click and again when the reply is in: the save
// waits a short delay for both, and what another program writes meanwhile
// stays. Quitting or ending the service saves at once; so the other rows
// wait far longer than any test would.
void tst_Settings::writesAReplyApartAreSavedOnce()
{
  QFETCH(QString, end);
  restartWithSaveDelay(end == "delay" ? "1000" : "600000");
  const QByteArray content = "[vns.general]\nname=Zoduda\n";
  const QString users = writeUsersInData(content);
  QVERIFY(!users.isEmpty());
  const QVariant handle = open(users);
  QSignalSpy updated(m_settings, SIGNAL(SettingsUpdated()));
  auto bytes = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };

  QCOMPARE(m_settings->SetValue(handle, "vns.account/lastlogin", "ann"), 0);
  QFutureWatcher<void> reply;
  QSignalSpy replied(&reply, &QFutureWatcher<void>::finished);
  reply.setFuture(QtConcurrent::run([] {}));
  QVERIFY(QTest::qWaitFor([&] { return replied.count() > 0; }, 5000));
  QCOMPARE(m_settings->SetValues(handle, QVariantMap{{"vns.account.ann/rememberme", true}}), 0);
  QCOMPARE(bytes(users), content);
  QCOMPARE(updated.count(), 0);

  // Another program's write: another name of the file, another copy of it.
  {
    QSettings other(m_dir->path() + "/data/users.ini", QSettings::IniFormat);
    other.setValue("vns.general/enableanalysistimeout", 1);
  }
  QVERIFY(!bytes(users).contains("lastlogin"));

  if (end == "quit") {
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
  } else if (end == "uninit") {
    QCOMPARE(m_settings->Uninit(), 0);
  }
  if (end == "delay")
    QTRY_VERIFY(bytes(users).contains("lastlogin"));
  // Read through the other name: an object on the service's own name would
  // share its copy and save what still waits.
  QSettings file(m_dir->path() + "/data/users.ini", QSettings::IniFormat);
  QCOMPARE(file.value("vns.account/lastlogin").toString(), QStringLiteral("ann"));
  QCOMPARE(file.value("vns.account.ann/rememberme").toBool(), true);
  QCOMPARE(file.value("vns.general/enableanalysistimeout").toInt(), 1);
  QCOMPARE(file.value("vns.general/name").toString(), QStringLiteral("Zoduda"));
}

// A plugin's own INI object of the file, opened through the folder's
// lower-case link, sees the service's waiting writes, and its save carries
// them: one rewrite for both writers.
void tst_Settings::pluginIniObjectsShareTheServiceCopy()
{
  restartWithSaveDelay("600000");
  const QString users = writeUsersInData("[vns.general]\nname=Zoduda\n");
  QVERIFY(!users.isEmpty());
  const QVariant handle = open(users);
  QCOMPARE(m_settings->SetValue(handle, "vns.account.ann/retry", 5), 0);

  std::unique_ptr<QSettings> own(VNOpenIni(m_dir->path() + "/data/users.ini"));
  QCOMPARE(own->value("vns.account.ann/retry").toInt(), 5);
  own->setValue("vns.account.ann/prerender", 1);
  VNSaveIni(*own);
  QFile file(users);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray saved = file.readAll();
  QVERIFY(saved.contains("retry=5"));
  QVERIFY(saved.contains("prerender=1"));
  QVariant value;
  QCOMPARE(m_settings->GetValue(value, handle, "vns.account.ann/prerender"), 0);
  QCOMPARE(value.toInt(), 1);
}

QTEST_MAIN(tst_Settings)
#include "tst_settings.moc"
