#include "vns_download.h"
#include "vns_lockedcontainers.h"
#include "vns_rendercore.h"
#include "vns_rendercorefixture.h"
#include "vns_scenerecord.h"
#include "vns_settingsinterface.h"
#include "vns_submitexchange.h"
#include "vns_signalwait.h"
#include "vns_withoutfileoverrides.h"

#include <QDropEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <QtTest>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Messages of the process, with the thread that wrote them.
struct MessageLog
{
  struct Line
  {
    QtMsgType type;
    QString strText;
    QThread* pThread;
  };

  static MessageLog& Get()
  {
    static MessageLog log;
    return log;
  }
  static void Handler(QtMsgType type, const QMessageLogContext&, const QString& strText)
  {
    std::lock_guard<std::mutex> lock(Get().mutex);
    Get().lines.append({type, strText, QThread::currentThread()});
  }
  QList<Line> Take()
  {
    std::lock_guard<std::mutex> lock(mutex);
    QList<Line> copy = lines;
    return copy;
  }
  void Clear()
  {
    std::lock_guard<std::mutex> lock(mutex);
    lines.clear();
  }
  // Lines containing strPart.
  QList<Line> Matching(const QString& strPart)
  {
    QList<Line> result;
    for (const Line& line : Take())
      if (line.strText.contains(strPart))
        result.append(line);
    return result;
  }

  std::mutex mutex;
  QList<Line> lines;
};

// What the logger wrote into the program folder's log files so far.
QString LogText(VNRenderCoreFixture& fixture)
{
  QString strText;
  const QDir logs(fixture.Framework().Properties().value("log_path").toString());
  for (const QString& strName : logs.entryList(QDir::Files)) {
    QFile file(logs.filePath(strName));
    if (file.open(QIODevice::ReadOnly))
      strText += QString::fromUtf8(file.readAll());
  }
  return strText;
}

QString PluginFile(const QString& strPrefix, const QStringList& plugins)
{
  for (const QString& strPlugin : plugins)
    if (strPlugin.contains(strPrefix))
      return strPlugin;
  return QString();
}

// A drop of these files on a widget the render core filters; the filter's
// answer.
bool Drop(VNRenderCoreInterface* pService, const QStringList& sltFiles)
{
  QWidget widget;
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& strFile : sltFiles)
    urls.append(QUrl::fromLocalFile(strFile));
  mime.setUrls(urls);
  QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  return pService->eventFilter(&widget, &drop);
}

// Timings for a test that starts workers itself: no tick unless asked for.
void SetTimings(VNRenderCoreFixture& fixture, int nNextJobMs, int nRestoreMs = 200)
{
  QMetaObject::invokeMethod(fixture.Service(), "SetTimings", Qt::DirectConnection, Q_ARG(int, nNextJobMs),
                            Q_ARG(int, nRestoreMs), Q_ARG(int, 100), Q_ARG(int, 20000));
}

void Tick(VNRenderCoreFixture& fixture)
{
  QMetaObject::invokeMethod(fixture.Service(), "TriggerNextJob", Qt::DirectConnection);
}

// A 3ds Max scene whose analysis the stand-in holds until Close.
QString HeldMaxScene(VNRenderCoreFixture& fixture, const QString& strName)
{
  const QString strScene = fixture.MakeScene(strName);
  QFile answer(strScene + ".json");
  if (answer.open(QIODevice::WriteOnly))
    answer.write("{\"hold\": true}");
  return strScene;
}

int Stage(VNRenderCoreFixture& fixture, const QString& strScene)
{
  return fixture.Service()->GetSubmitInfo(strScene).value("status").toInt();
}

// The order in which the quit's signals leave the render core.
class SignalOrder : public QObject
{
  Q_OBJECT

public slots:
  void QuitSave() { lines.append("quitSave"); }
  void Pause(QString strFile) { lines.append(strFile); }

public:
  QStringList lines;
};

// Notes, from inside a worker's thread, when that thread has ended.
class ThreadEndWatch : public QObject
{
  Q_OBJECT

public slots:
  void Watch(QObject* pThread)
  {
    connect(static_cast<QThread*>(pThread), &QThread::finished, this, [this]() { bEnded = true; },
            Qt::DirectConnection);
  }

public:
  std::atomic<bool> bEnded{false};
};

// Counts the saves the settings service announces from a thread other
// than the watch's. In the watch's own thread the file watch announces too,
// a change of any of the service's files.
class SaveWatch : public QObject
{
  Q_OBJECT

public slots:
  void Saved()
  {
    if (QThread::currentThread() != thread())
      ++nElsewhere;
  }

public:
  std::atomic<int> nElsewhere{0};
};

QTimer* NextJobTimer(VNRenderCoreFixture& fixture)
{
  return fixture.Service()->findChild<QTimer*>("nextJob");
}

// An index file written whole under its name, as the tools that make them
// do: the watch folder never reads half of it.
bool WriteIndexFile(const QString& strFolder, const QString& strName, const QByteArray& lines)
{
  QFile index(strFolder + "/.writing");
  if (!index.open(QIODevice::WriteOnly) || index.write(lines) != lines.size())
    return false;
  index.close();
  return QFile::rename(strFolder + "/.writing", strFolder + "/" + strName);
}

} // namespace

class TestRenderCore : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void lifeCycle();
  void missingService_data();
  void missingService();
  void settingsOnSignIn_data();
  void settingsOnSignIn();
  void settingsSignals();
  void downloadForwarders();
  void dragEnter();
  void drops_data();
  void drops();
  void userInfoOfAnotherAccount();
  void dropBeyondMaximum();
  void workerControl();
  void watchFolderScene();
  void watchReportOnFullList();
  void watchReports_data();
  void watchReports();
  void scenesHeldBack();
  void restoredAfterRestart();
  void removedBeforeTheRestore_data();
  void removedBeforeTheRestore();
  void secondAccount();
  void recordsOfOneAccount_data();
  void recordsOfOneAccount();
  void gatesAndSlots();
  void analysisResultFromOutside();
  void busyWorkerThread();
  void deleteManyScenes_data();
  void deleteManyScenes();
  void stopsBeforeTheServicesItWritesTo();
};

void TestRenderCore::initTestCase()
{
  qInstallMessageHandler(&MessageLog::Handler);
}

void TestRenderCore::init()
{
  MessageLog::Get().Clear();
}

// Init attaches the eight services once; the instance bookkeeping.
void TestRenderCore::lifeCycle()
{
  VNRenderCoreFixture fixture;
  QVERIFY2(fixture.Start(false), qPrintable(fixture.ErrorString()));
  VNRenderCoreInterface* pService = fixture.Service();
  QVariant varInstance;
  QCOMPARE(pService->CreateInstance(varInstance, fixture.Framework().Properties()), int(VN_RET_NOT_INITIALIZED));
  QCOMPARE(pService->Init(VNParameters()), int(VN_RET_FAILED));
  QCOMPARE(pService->Init(fixture.Framework().Properties()), int(VN_RET_OK));

  VNRenderCore* pCore = fixture.Core();
  QVERIFY(pCore);
  QVERIFY(pCore->SettingsService());
  QVERIFY(pCore->Logger());
  QVERIFY(pCore->Communication());
  QVERIFY(pCore->FileWatcher());
  QVERIFY(pCore->Maya());
  QVERIFY(pCore->Max());
  QVERIFY(pCore->FileTransfer());
  QVERIFY(pCore->DataBase());
  QVERIFY(pCore->DownloadMgr());
  QVERIFY(pCore->UsersHandle().isValid());
  QVERIFY(MessageLog::Get().Matching("is invalid").isEmpty());
  QCOMPARE(pCore->Properties().value("KEY_CONF_FILE").toString(),
           fixture.ProgramFolder() + "/conf/com.vns.rendercore.ini");

  // A second Init attaches nothing again.
  QVERIFY(pService->Init(fixture.Framework().Properties()) == VN_RET_OK);
  QCOMPARE(pService->CreateInstance(varInstance, VNParameters()), int(VN_RET_OK));
  QCOMPARE(varInstance.toInt(), 1);
  QCOMPARE(pService->ReleaseInstance(2), int(VN_RET_INVALID_INSTANCE));
  QCOMPARE(pService->ReleaseInstance(1), int(VN_RET_OK));
  QCOMPARE(pService->CreateInstance(varInstance, VNParameters()), int(VN_RET_OK));
  QCOMPARE(varInstance.toInt(), 1);
  QCOMPARE(pService->Launch(2, VNParameters()), int(VN_RET_INVALID_INSTANCE));
  QCOMPARE(pService->Close(1), int(VN_RET_OK));

  // The window's accessors before any sign-in.
  QCOMPARE(pService->GetSubmitInfo("nothing"), QVariantMap());
  QCOMPARE(pService->GetArgument("nothing"), QVariantMap());
  QCOMPARE(pService->GetJobStatus("no-such-job"), 0);
  QCOMPARE(pService->GetSubmitCount(), 0);
  // The tables go out as their locked containers, the download thread's own.
  QVERIFY(pService->GetDownloadFiles() == &pCore->DownloadMgr()->mapDownloadFiles);
  QVERIFY(pService->GetDownloadTasks() == &pCore->DownloadMgr()->mapDownloadTasks);
  QVERIFY(pService->GetDownloadIndex() == &pCore->DownloadMgr()->lstDownloadIndex);
}

void TestRenderCore::missingService_data()
{
  QTest::addColumn<QString>("missing");
  QTest::addColumn<QString>("line");
  QTest::addColumn<bool>("transferAttached");
  QTest::newRow("3ds Max") << "com.vns.3dsmax" << "[com.vns.rendercore] Module com.vns.3dsmax is invalid" << false;
  QTest::newRow("Maya") << "com.vns.maya" << "[com.vns.rendercore] Module com.vns.maya is invalid" << false;
  QTest::newRow("database") << "com.vns.database" << "Module com.vns.database is invalid" << true;
}

// A missing service fails Init after one line naming it, and nothing after
// it in the order is attached.
void TestRenderCore::missingService()
{
  QFETCH(QString, missing);
  QFETCH(QString, line);
  QFETCH(bool, transferAttached);
  VNRenderCoreFixture fixture;
  fixture.Plugins().removeAll(PluginFile(missing + "_", fixture.Plugins()));
  QVERIFY(!fixture.Start());
  QCOMPARE(fixture.InitResult(), int(VN_RET_FAILED));
  const auto lines = MessageLog::Get().Matching("is invalid");
  QCOMPARE(lines.size(), 1);
  QCOMPARE(lines.first().strText, line);
  QCOMPARE(lines.first().type, QtCriticalMsg);
  QCOMPARE(fixture.Core()->FileTransfer() != nullptr, transferAttached);
  QVERIFY(!fixture.Core()->DataBase());
  QVERIFY(!fixture.Core()->DownloadMgr());
}

void TestRenderCore::settingsOnSignIn_data()
{
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QVariant>("stored");
  QTest::addColumn<QString>("field");
  QTest::addColumn<int>("expected");
  QTest::addColumn<QVariant>("afterwards");

  const QVariant same;
  QTest::newRow("retry -3") << "users" << "vns.account.ann/retry" << QVariant(-3) << "retry" << 2 << QVariant(2);
  QTest::newRow("retry 0") << "users" << "vns.account.ann/retry" << QVariant(0) << "retry" << 2 << QVariant(2);
  QTest::newRow("retry 5") << "users" << "vns.account.ann/retry" << QVariant(5) << "retry" << 5 << QVariant(5);
  QTest::newRow("retry absent") << "users" << "vns.account.ann/retry" << same << "retry" << 2 << QVariant(2);
  QTest::newRow("scenes 4") << "main" << "vns.general/maxscenecount" << QVariant(4) << "scenes" << 300 << QVariant(300);
  QTest::newRow("scenes 301") << "main" << "vns.general/maxscenecount" << QVariant(301) << "scenes" << 300
                              << QVariant(300);
  QTest::newRow("scenes 5") << "main" << "vns.general/maxscenecount" << QVariant(5) << "scenes" << 5 << QVariant(5);
  QTest::newRow("scenes 300") << "main" << "vns.general/maxscenecount" << QVariant(300) << "scenes" << 300
                              << QVariant(300);
  QTest::newRow("blocks 1") << "main" << "vns.general/blocks" << QVariant(1) << "blocks" << 2 << QVariant(1);
  QTest::newRow("blocks 2") << "main" << "vns.general/blocks" << QVariant(2) << "blocks" << 2 << QVariant(2);
  QTest::newRow("restart absent") << "users" << "vns.general/restarttimerange" << same << "restart" << 60
                                  << QVariant(60);
  QTest::newRow("graphics 0") << "users" << "vns.account.ann/graphics" << QVariant(0) << "graphics" << 1
                              << QVariant(0);
  QTest::newRow("frames per task -1") << "users" << "vns.account.ann/mayacpuframestask" << QVariant(-1)
                                      << "mayacpu" << 1 << QVariant(-1);
  QTest::newRow("pool type per server") << "users" << "vns.account.ann/s1_mayagpupooltype" << QVariant(3)
                                        << "mayagpupool" << 3 << QVariant(3);
  QTest::newRow("time-out switch in another case") << "users" << "vns.account.ann/enableRendertimeout"
                                                   << QVariant(true) << "timeoutswitch" << 1 << QVariant("true");
}

// What the sign-in reads: the clamps and write-backs of each value.
void TestRenderCore::settingsOnSignIn()
{
  QFETCH(QString, file);
  QFETCH(QString, key);
  QFETCH(QVariant, stored);
  QFETCH(QString, field);
  QFETCH(int, expected);
  QFETCH(QVariant, afterwards);

  VNRenderCoreFixture fixture;
  if (stored.isValid()) {
    if (file == "users")
      fixture.SetUsersValue(key, stored);
    else
      fixture.SetMainValue(key, stored);
  }
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));

  const VNRenderCoreSettings s = fixture.Core()->Settings();
  const QMap<QString, int> fields{{"retry", s.nRetry},
                                  {"scenes", s.nMaxSceneCount},
                                  {"blocks", s.nBlocks},
                                  {"restart", s.nRestartTimeRange},
                                  {"graphics", s.nGraphics},
                                  {"mayacpu", s.nMayaCpuFramesTask},
                                  {"mayagpupool", s.nMayaGpuPoolType},
                                  {"timeoutswitch", int(s.bEnableRenderTimeout)}};
  QCOMPARE(fields.value(field), expected);
  const QVariant now = file == "users" ? fixture.UsersValue(key) : fixture.MainValue(key);
  QCOMPARE(now.toString(), afterwards.toString());
  QCOMPARE(now.isValid(), afterwards.isValid());
}

// The change signals of the download settings, and the analyzer names that
// follow every read.
void TestRenderCore::settingsSignals()
{
  VNRenderCoreFixture fixture;
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  QObject* pCore = fixture.Service();
  QSignalSpy path(pCore, SIGNAL(downloadOutputPathChanged(QString, int)));
  QSignalSpy switches(pCore, SIGNAL(downloadsettingsChanged(bool, bool)));

  // Nothing is read before a sign-in, nor after a reply whose account name
  // would reach another account's keys ("ann/" reads and writes ann's).
  QMetaObject::invokeMethod(pCore, "UpdateSettings", Qt::DirectConnection);
  QVERIFY(fixture.Core()->Settings().strCurrentServer.isEmpty());
  for (const QString& strName : {QString("ann/"), QString()}) {
    const QVariantMap reply{{"username", strName}};
    QMetaObject::invokeMethod(pCore, "TriggerSignInResponse", Qt::DirectConnection, Q_ARG(int, 200),
                              Q_ARG(QVariantMap, reply));
    QVERIFY2(fixture.Core()->Settings().strCurrentServer.isEmpty(), qPrintable(strName));
  }

  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  QTRY_VERIFY_WITH_TIMEOUT(fixture.Core()->SupportedRenderers().contains("3dsmax2020"), 10000);
  QVERIFY(!fixture.Core()->SupportedRenderers().contains(QString()));
  QVERIFY(!fixture.Core()->IsRendererSupported(QString()));
  QCOMPARE(fixture.Core()->Settings().strCurrentServer, QString("s1"));
  path.clear();
  switches.clear();

  fixture.WriteMainValue("vns.general/subdir", 2);
  QCOMPARE(path.size(), 0);
  QCOMPARE(switches.size(), 0);

  fixture.WriteUsersValue("vns.account.ann/renderoutput", "/tmp/out");
  QCOMPARE(path.size(), 1);
  QCOMPARE(path.first().at(0).toString(), QString("/tmp/out"));
  QCOMPARE(path.first().at(1).toInt(), 2);

  fixture.WriteUsersValue("vns.account.ann/autodownload", true);
  QCOMPARE(switches.size(), 1);
  QSettings users(fixture.UsersFile(), QSettings::IniFormat);
  users.setValue("vns.account.ann/autodownload", false);
  users.setValue("vns.user/compressdownload", true);
  users.sync();
  QMetaObject::invokeMethod(pCore, "UpdateSettings", Qt::DirectConnection);
  QCOMPARE(switches.size(), 2);
  QCOMPARE(switches.last().at(0).toBool(), false);
  QCOMPARE(switches.last().at(1).toBool(), true);
  QCOMPARE(path.size(), 1);
}

// initialDownloadMgr reaches the download thread once; every forwarder
// reaches its slot there.
void TestRenderCore::downloadForwarders()
{
  VNRenderCoreFixture fixture;
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  QVERIFY2(fixture.RequestUserInfo(), qPrintable(fixture.ErrorString()));
  VNRenderCoreInterface* pService = fixture.Service();
  pService->DeleteDownload({"j1"});
  pService->RecoverDownload({"j2"});
  pService->PauseDownload({"j3"});
  pService->ReDownload({"j4"});
  pService->ReDownloadFiles({"f5"});
  pService->ClearDownloadTask();
  pService->DownloadLackedFiles({"j6"});
  pService->SetDownloadPriority("j7", 3);
  const QVariantMap mapManual{{"j8", 1}};
  QMetaObject::invokeMethod(pService, "TriggerManualDownload", Qt::DirectConnection, Q_ARG(QVariantMap, mapManual));

  const QStringList expected{"VNDownloadMgr::LogIn s1",
                             "VNDownloadMgr::DeleteDownload j1",
                             "VNDownloadMgr::RecoverDownload j2",
                             "VNDownloadMgr::PauseDownload j3",
                             "VNDownloadMgr::ReDownload j4",
                             "VNDownloadMgr::ReDownloadFiles f5",
                             "VNDownloadMgr::ClearDownloadTask",
                             "VNDownloadMgr::DownloadLackedFiles j6",
                             "VNDownloadMgr::SetDownloadTaskPriority j7 3",
                             "VNDownloadMgr::TriggerManualJobs j8"};
  QThread* pDownloadThread = fixture.Core()->DownloadMgr()->thread();
  QVERIFY(pDownloadThread != QThread::currentThread());
  for (const QString& strLine : expected) {
    QTRY_VERIFY2_WITH_TIMEOUT(!MessageLog::Get().Matching(strLine).isEmpty(), qPrintable(strLine), 10000);
    QVERIFY(MessageLog::Get().Matching(strLine).first().pThread == pDownloadThread);
  }
  const auto initial = MessageLog::Get().Matching("VNDownloadMgr::Initial");
  QCOMPARE(initial.size(), 1);
  QVERIFY(initial.first().pThread == pDownloadThread);
}

void TestRenderCore::dragEnter()
{
  VNRenderCoreFixture fixture;
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  QWidget widget;
  QMimeData uris;
  uris.setUrls({QUrl::fromLocalFile("/tmp/a.mb")});
  QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &uris, Qt::LeftButton, Qt::NoModifier);
  enter.setDropAction(Qt::IgnoreAction);
  QVERIFY(fixture.Service()->eventFilter(&widget, &enter));
  QVERIFY(enter.isAccepted());
  QCOMPARE(enter.dropAction(), Qt::CopyAction);

  QMimeData text;
  text.setText("a.mb");
  QDragEnterEvent other(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  other.ignore();
  QVERIFY(fixture.Service()->eventFilter(&widget, &other));
  QVERIFY(!other.isAccepted());

  QEvent move(QEvent::MouseMove);
  QVERIFY(!fixture.Service()->eventFilter(&widget, &move));
}

void TestRenderCore::drops_data()
{
  // Files are relative to the scenes folder; a name starting with "missing"
  // is never made.
  QTest::addColumn<bool>("set3dsmax");
  QTest::addColumn<bool>("setMaya");
  QTest::addColumn<int>("mayaGpuPool");
  QTest::addColumn<bool>("balance");
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<bool>("filtered");
  QTest::addColumn<int>("arrears");
  QTest::addColumn<QVariantList>("question"); // showSettingDefaultRender (flags), empty for none
  QTest::addColumn<QStringList>("listed");

  const QVariantList none;
  QTest::newRow("maya flag, both kinds") << false << true << 0 << true << QStringList{"a.mb", "b.max"} << false << 0
                                         << QVariantList{false, true} << QStringList{};
  QTest::newRow("both flags") << true << true << 0 << true << QStringList{"a.mb", "b.max"} << true << 0 << none
                              << QStringList{"a.mb", "b.max"};
  QTest::newRow("3ds Max only, no flag") << false << false << 0 << true << QStringList{"b.max"} << false << 0
                                         << QVariantList{false, true} << QStringList{};
  QTest::newRow("Maya only, no flag") << false << false << 0 << true << QStringList{"a.mb", "c.ma"} << false << 0
                                      << QVariantList{true, false} << QStringList{};
  QTest::newRow("other files, no flag") << false << false << 0 << true << QStringList{"n.txt"} << false << 0
                                        << QVariantList{false, false} << QStringList{};
  QTest::newRow("Maya flag, Maya only") << false << true << 0 << true << QStringList{"a.mb", "d/e.ma"} << true << 0
                                        << none << QStringList{"a.mb", "d/e.ma"};
  QTest::newRow("upper-case suffix") << false << true << 3 << false << QStringList{"x.MB"} << true << 0 << none
                                     << QStringList{};
  QTest::newRow("arrears, GPU pool") << true << true << 3 << false << QStringList{"n.txt", "a.mb", "b.max"} << true
                                     << 1 << none << QStringList{};
  QTest::newRow("no arrears with plain pools") << true << true << 0 << false << QStringList{"a.mb"} << true << 0
                                               << none << QStringList{"a.mb"};
  QTest::newRow("missing file and folder") << true << true << 0 << true
                                           << QStringList{"missing.mb", "dir.mb", "a.mb"} << true << 0 << none
                                           << QStringList{"a.mb"};
  QTest::newRow("same path twice, same name elsewhere")
      << true << true << 0 << true << QStringList{"a.mb", "a.mb", "other/a.mb", "c.ma"} << true << 0 << none
      << QStringList{"a.mb", "c.ma"};
  QTest::newRow("network path") << true << true << 0 << true << QStringList{"//server/share/n.mb"} << true << 0
                                << none << QStringList{"\\\\server\\share\\n.mb"};
}

// A drop on the main form, as one table: the question for the default
// renderers, arrears, and what is registered with a saved record.
void TestRenderCore::drops()
{
  QFETCH(bool, set3dsmax);
  QFETCH(bool, setMaya);
  QFETCH(int, mayaGpuPool);
  QFETCH(bool, balance);
  QFETCH(QStringList, files);
  QFETCH(bool, filtered);
  QFETCH(int, arrears);
  QFETCH(QVariantList, question);
  QFETCH(QStringList, listed);

  VNRenderCoreFixture fixture;
  fixture.SetUsersValue("vns.account.ann/set3dsmax", set3dsmax);
  fixture.SetUsersValue("vns.account.ann/setmaya", setMaya);
  fixture.SetUsersValue("vns.account.ann/s1_mayagpupooltype", mayaGpuPool);
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  // Workers stay waiting: no tick during the test.
  QMetaObject::invokeMethod(fixture.Service(), "SetTimings", Qt::DirectConnection, Q_ARG(int, 600000),
                            Q_ARG(int, 600000), Q_ARG(int, 100), Q_ARG(int, 20000));
  const QVariantMap mapInfo{{"data", QVariantMap{{"userInfo", QVariantMap{{"balance_enough", balance}}}}}};
  QMetaObject::invokeMethod(fixture.Service(), "TriggerUserInfoResponse", Qt::DirectConnection, Q_ARG(int, 200),
                            Q_ARG(QVariantMap, mapInfo));

  // Network paths name the "server" host of the drive table.
  QSettings drives(fixture.ProgramFolder() + "/Data/drives.ini", QSettings::IniFormat);
  drives.setValue("hosts/server", fixture.ProgramFolder() + "/hosts/server");
  drives.sync();
  QStringList paths;
  for (const QString& strFile : files) {
    if (strFile.startsWith("//")) {
      const QString strLocal = fixture.ProgramFolder() + "/hosts" + strFile.mid(1);
      QDir().mkpath(QFileInfo(strLocal).path());
      QFile scene(strLocal);
      QVERIFY(scene.open(QIODevice::WriteOnly));
      paths.append(strFile);
    } else if (strFile.startsWith("missing"))
      paths.append(fixture.ProgramFolder() + "/scenes/" + strFile);
    else if (strFile.startsWith("dir"))
      paths.append(QDir(fixture.ProgramFolder()).filePath("scenes/" + strFile)), QDir().mkpath(paths.last());
    else
      paths.append(fixture.MakeScene(strFile));
  }
  QSignalSpy arrear(fixture.Service(), SIGNAL(arrear()));
  QSignalSpy ask(fixture.Service(), SIGNAL(showSettingDefaultRender(QStringList, bool, bool)));
  QSignalSpy changed(fixture.Service(), SIGNAL(SubmitListChanged(bool)));

  QCOMPARE(Drop(fixture.Service(), paths), filtered || arrears > 0);
  QCOMPARE(arrear.size(), arrears);
  if (question.isEmpty()) {
    QCOMPARE(ask.size(), 0);
  } else {
    QCOMPARE(ask.size(), 1);
    QCOMPARE(ask.first().at(0).toStringList(), paths);
    QCOMPARE(ask.first().at(1).toBool(), question.at(0).toBool());
    QCOMPARE(ask.first().at(2).toBool(), question.at(1).toBool());
  }

  QStringList expected;
  for (const QString& strFile : listed)
    expected.append(strFile.startsWith("\\\\") ? strFile : fixture.ProgramFolder() + "/scenes/" + strFile);
  expected.sort();
  QCOMPARE(fixture.Service()->GetSubmitList(), expected);
  QCOMPARE(changed.size(), expected.isEmpty() ? 0 : 1);
  // A scene whose file name is listed already is left out, and the log says
  // so.
  if (!expected.isEmpty()) {
    QSet<QString> setNames;
    for (const QString& strPath : paths) {
      const QString strName = QFileInfo(strPath).fileName();
      if (setNames.contains(strName))
        QTRY_VERIFY2(LogText(fixture).contains(strPath + " not added: a scene named " + strName + " is listed already"),
                     qPrintable(strPath));
      if (QFileInfo(strPath).isFile() && !strName.endsWith(".txt"))
        setNames.insert(strName);
    }
  }
  for (const QString& strPath : expected) {
    const QVariantMap row = fixture.Service()->GetSubmitInfo(strPath);
    QCOMPARE(row.size(), 13);
    QCOMPARE(row.value("status").toInt(), 0);
    QCOMPARE(row.value("sceneFile").toString(), strPath);
    QVERIFY2(fixture.UsersValue("ann.s1.scenefile/" + VNSceneRecord::Key(strPath)).isValid(), qPrintable(strPath));
  }
}

// With room for one more upload, a drop of three registers the first and
// reports the rest; a drop the filter refuses on a full list says nothing.
// The user information of an account signed out before its reply came does
// not decide what the signed-in account may do.
void TestRenderCore::userInfoOfAnotherAccount()
{
  VNRenderCoreFixture fixture;
  fixture.SetUsersValue("vns.account.ann/setmaya", true);
  fixture.SetUsersValue("vns.account.ann/s1_mayagpupooltype", 3);
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  QMetaObject::invokeMethod(fixture.Service(), "SetTimings", Qt::DirectConnection, Q_ARG(int, 600000),
                            Q_ARG(int, 600000), Q_ARG(int, 100), Q_ARG(int, 20000));
  const auto info = [&](const QString& strUser, bool bBalance) {
    const QVariantMap mapInfo{
        {"data", QVariantMap{{"userInfo", QVariantMap{{"username", strUser}, {"balance_enough", bBalance}}}}}};
    QMetaObject::invokeMethod(fixture.Service(), "TriggerUserInfoResponse", Qt::DirectConnection,
                              Q_ARG(int, 200), Q_ARG(QVariantMap, mapInfo));
  };
  QSignalSpy arrear(fixture.Service(), SIGNAL(arrear()));

  info(QStringLiteral("bob"), false);
  Drop(fixture.Service(), {fixture.MakeScene(QStringLiteral("a.mb"))});
  QCOMPARE(arrear.size(), 0);

  info(QStringLiteral("ANN"), false);
  Drop(fixture.Service(), {fixture.MakeScene(QStringLiteral("b.mb"))});
  QCOMPARE(arrear.size(), 1);
}

void TestRenderCore::dropBeyondMaximum()
{
  VNRenderCoreFixture fixture;
  fixture.SetMainValue("vns.general/maxscenecount", 5);
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  QMetaObject::invokeMethod(fixture.Service(), "SetTimings", Qt::DirectConnection, Q_ARG(int, 600000),
                            Q_ARG(int, 600000), Q_ARG(int, 100), Q_ARG(int, 20000));
  QStringList first;
  for (int i = 0; i < 4; ++i)
    first.append(fixture.MakeScene(QString("s%1.mb").arg(i)));
  fixture.Service()->AddSubmitFiles(first);
  QCOMPARE(fixture.Service()->GetSubmitCount(), 4);

  QSignalSpy exceed(fixture.Service(), SIGNAL(exceedMaximum()));
  QSignalSpy changed(fixture.Service(), SIGNAL(SubmitListChanged(bool)));
  const QStringList more{fixture.MakeScene("t1.mb"), fixture.MakeScene("t2.mb"), fixture.MakeScene("t3.mb")};
  fixture.Service()->AddSubmitFiles(more);
  QCOMPARE(fixture.Service()->GetSubmitCount(), 5);
  QVERIFY(fixture.Service()->GetSubmitList().contains(more.first()));
  QCOMPARE(exceed.size(), 1);
  QCOMPARE(changed.size(), 1);
  QCOMPARE(changed.first().at(0).toBool(), true);
  QVERIFY(!fixture.UsersValue("ann.s1.scenefile/" + VNSceneRecord::Key(more.at(1))).isValid());

  fixture.Service()->AddSubmitFiles(first);
  QCOMPARE(exceed.size(), 1);
  QCOMPARE(changed.size(), 1);
}

// Pause, stop, sign-out and quit as the windows use them.
void TestRenderCore::workerControl()
{
  VNRenderCoreFixture fixture;
  fixture.SetUsersValue("vns.account.ann/set3dsmax", true);
  fixture.SetUsersValue("vns.account.ann/setmaya", true);
  fixture.SetUsersValue("vns.account.ann/defaultmax", "3dsmax2020");
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  SetTimings(fixture, 600000);
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  QTRY_VERIFY_WITH_TIMEOUT(fixture.Core()->IsRendererSupported("3dsmax2020"), 10000);
  QObject* pMax = fixture.ServiceObject("VN3dsmaxInterface");
  // The stand-in closes on the submit worker's thread.
  VNThreadSignalSpy closed(pMax, SIGNAL(closed(QString)));

  const QString strHeld = HeldMaxScene(fixture, "a.max");
  const QString strSecond = fixture.MakeScene("b.mb");
  const QString strThird = fixture.MakeScene("c.mb");
  fixture.Service()->AddSubmitFiles({strHeld, strSecond, strThird});
  QCOMPARE(fixture.Service()->GetSubmitCount(), 3);
  Tick(fixture);
  QTRY_COMPARE_WITH_TIMEOUT(Stage(fixture, strHeld), 1, 10000);
  QCOMPARE(fixture.Core()->AnalysisGate().Holder(), strHeld);

  // Pausing the analysing scene closes its analysis and frees the gate; the
  // scene leaves the list and keeps its record.
  const QString strHeldKey = "ann.s1.scenefile/" + VNSceneRecord::Key(strHeld);
  QSignalSpy changed(fixture.Service(), SIGNAL(SubmitListChanged(bool)));
  fixture.Service()->PauseSubmit({strHeld});
  QTRY_VERIFY_WITH_TIMEOUT(!fixture.Service()->GetSubmitList().contains(strHeld), 10000);
  QTRY_COMPARE_WITH_TIMEOUT(closed.Count(), 1, 10000);
  QVERIFY(fixture.Core()->AnalysisGate().IsOpen());
  QVERIFY(fixture.UsersValue(strHeldKey).isValid());
  QCOMPARE(changed.size(), 1);
  QCOMPARE(changed.first().at(0).toBool(), false);
  fixture.Service()->RecoverSubmit({strHeld});
  QCOMPARE(fixture.Service()->GetSubmitCount(), 2);

  // Deleting drops the record.
  fixture.Service()->StopSubmit({strSecond}, true);
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitCount(), 1, 10000);
  QVERIFY(!fixture.UsersValue("ann.s1.scenefile/" + VNSceneRecord::Key(strSecond)).isValid());

  // Sign-out empties the list, keeps the records and stops the timer.
  fixture.Service()->AddSubmitFiles({strSecond});
  QCOMPARE(fixture.Service()->GetSubmitCount(), 2);
  QVERIFY(NextJobTimer(fixture)->isActive());
  QVERIFY2(fixture.SignOut(), qPrintable(fixture.ErrorString()));
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitCount(), 0, 10000);
  QVERIFY(!NextJobTimer(fixture)->isActive());
  QVERIFY(fixture.UsersValue("ann.s1.scenefile/" + VNSceneRecord::Key(strSecond)).isValid());
  QVERIFY(fixture.UsersValue(strHeldKey).isValid());

  // Quit asks the download thread to save first, then pauses the listed
  // scenes. Last: the saved download state ends the application's event
  // loops, and no signal can be waited for after it.
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  fixture.Service()->AddSubmitFiles({strThird});
  QVERIFY(fixture.Service()->GetSubmitList().contains(strThird));
  SignalOrder order;
  QObject::connect(fixture.Service(), SIGNAL(quitSave()), &order, SLOT(QuitSave()));
  QObject::connect(fixture.Service(), SIGNAL(pauseSubmit(QString)), &order, SLOT(Pause(QString)));
  fixture.Service()->Quit({strThird});
  QCOMPARE(order.lines.value(0), QString("quitSave"));
  QVERIFY(order.lines.contains(strThird));
  QTRY_VERIFY_WITH_TIMEOUT(!fixture.Service()->GetSubmitList().contains(strThird), 10000);
  QVERIFY(fixture.UsersValue("ann.s1.scenefile/" + VNSceneRecord::Key(strThird)).isValid());
  QTRY_VERIFY_WITH_TIMEOUT(!MessageLog::Get().Matching("VNDownloadMgr::QuitSave").isEmpty(), 10000);
}

// A watch-folder index of the real file watcher becomes a worker that needs
// no analysis: it starts while another scene analyses; removed, its index
// is reported again.
void TestRenderCore::watchFolderScene()
{
  VNRenderCoreFixture fixture;
  QTemporaryDir watch;
  fixture.SetMainValue("vns.general/customizedtype", 2);
  fixture.SetUsersValue("vns.account.ann/set3dsmax", true);
  fixture.SetUsersValue("vns.account.ann/setmaya", true);
  fixture.SetUsersValue("vns.account.ann/defaultmax", "3dsmax2020");
  fixture.SetUsersValue("vns.account.ann/monitorpath", QStringList{watch.path()});
  fixture.SetUsersValue("vns.account.ann/checkinterval", 200);
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  SetTimings(fixture, 600000);
  QObject* pWatcher = fixture.ServiceObject("VNFileWatcherInterface");
  // The monitor's thread reports.
  VNThreadSignalSpy reports(pWatcher, SIGNAL(fileChangeList(QStringList, QString)));
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  QVERIFY(fixture.Core()->IsCustomizedTypeTwo());
  QTRY_VERIFY_WITH_TIMEOUT(fixture.Core()->IsRendererSupported("3dsmax2020"), 10000);

  const QString strHeld = HeldMaxScene(fixture, "a.max");
  fixture.Service()->AddSubmitFiles({strHeld});
  Tick(fixture);
  QTRY_COMPARE_WITH_TIMEOUT(Stage(fixture, strHeld), 1, 10000);

  const QString strFolder = watch.path() + "/2019_06_10/_txtIndex";
  QDir().mkpath(strFolder);
  const QString strScene = fixture.MakeScene("w/shot_0010.ass");
  // A listed file that is missing: the scene rests at its checksum step.
  QVERIFY(WriteIndexFile(strFolder, "w.txt",
                         strScene.toUtf8() + "\n" + fixture.ProgramFolder().toUtf8() + "/scenes/w/gone.tx\n"));
  QTRY_COMPARE_WITH_TIMEOUT(reports.Count(), 1, 20000);
  QTRY_VERIFY_WITH_TIMEOUT(fixture.Service()->GetSubmitList().contains(strScene), 10000);

  Tick(fixture);
  QTRY_COMPARE_WITH_TIMEOUT(Stage(fixture, strScene), 3, 10000);
  // The stage shows before the list is through and the error set.
  QTRY_VERIFY_WITH_TIMEOUT(fixture.Service()->GetSubmitInfo(strScene).value("errorCode").toInt() != 0, 10000);
  QCOMPARE(Stage(fixture, strHeld), 1);
  // Its record says how it came, so that a start or the index file taken
  // again finds what it sent.
  const QString strRecordKey = "ann.s1.scenefile/" + VNSceneRecord::Key(strScene);
  const VNSubmitExchange record = VNSubmitExchange::FromRecord(fixture.UsersValue(strRecordKey));
  QCOMPARE(record.mapOrigin.value("kind").toString(), QString("watch"));
  QCOMPARE(record.mapOrigin.value("files").toStringList().last(), strFolder + "/w.txt");

  // Deleted by the user, the index file ends as a submitted one does: no
  // scan reports it again, not even once its busy marker is gone. The scan
  // of a later index file beside it shows that the scanner went past it.
  fixture.Service()->StopSubmit({strScene}, true);
  QTRY_VERIFY_WITH_TIMEOUT(!fixture.Service()->GetSubmitList().contains(strScene), 10000);
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(strFolder + "/w.txt.E"), 10000);
  QVERIFY(!fixture.UsersValue(strRecordKey).isValid());
  QFile::remove(strFolder + "/w.txt.B");
  const QString strLater = fixture.MakeScene("w/later_0001.ass");
  QVERIFY(WriteIndexFile(strFolder, "x.txt", strLater.toUtf8() + "\n"));
  QTRY_COMPARE_WITH_TIMEOUT(reports.Count(), 2, 20000);
  QCOMPARE(reports.At(1).at(0).toStringList().last(), strFolder + "/x.txt");
  QTRY_VERIFY_WITH_TIMEOUT(fixture.Service()->GetSubmitList().contains(strLater), 10000);
  QVERIFY(!fixture.Service()->GetSubmitList().contains(strScene));
  QCOMPARE(reports.Count(), 2);
}

// A watch report that finds the list full leaves no busy marker behind,
// which would go stale and bring the index file back as taken over from a
// silent owner; it waits until a scene leaves the list and then goes as a
// new index file.
void TestRenderCore::watchReportOnFullList()
{
  VNRenderCoreFixture fixture;
  QTemporaryDir watch;
  fixture.SetMainValue("vns.general/customizedtype", 2);
  fixture.SetMainValue("vns.general/maxscenecount", 5);
  fixture.SetUsersValue("vns.account.ann/monitorpath", QStringList{watch.path()});
  fixture.SetUsersValue("vns.account.ann/checkinterval", 200);
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  SetTimings(fixture, 600000);
  QObject* pWatcher = fixture.ServiceObject("VNFileWatcherInterface");
  VNThreadSignalSpy reports(pWatcher, SIGNAL(fileChangeList(QStringList, QString, bool)));
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  QStringList dropped;
  for (int i = 0; i < 5; ++i)
    dropped.append(fixture.MakeScene(QString("s%1.mb").arg(i)));
  fixture.Service()->AddSubmitFiles(dropped.mid(0, 4));
  fixture.Service()->AddSubmitFiles(dropped.mid(4));
  QCOMPARE(fixture.Service()->GetSubmitCount(), 5);

  QSignalSpy exceed(fixture.Service(), SIGNAL(exceedMaximum()));
  const QString strFolder = watch.path() + "/2019_06_10/_txtIndex";
  QDir().mkpath(strFolder);
  const QString strScene = fixture.MakeScene("w/shot_0010.ass");
  QVERIFY(WriteIndexFile(strFolder, "w.txt", strScene.toUtf8() + "\n"));
  QTRY_COMPARE_WITH_TIMEOUT(exceed.size(), 1, 20000);
  QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(strFolder + "/w.txt.B"), 10000);

  fixture.Service()->StopSubmit({dropped.first()}, true);
  QTRY_VERIFY_WITH_TIMEOUT(fixture.Service()->GetSubmitList().contains(strScene), 20000);
  // Taken once more, as a new index file; not tried again while the list was full.
  QCOMPARE(reports.Count(), 2);
  QCOMPARE(reports.At(1).at(2).toBool(), false);
  QCOMPARE(exceed.size(), 1);
}

void TestRenderCore::watchReports_data()
{
  QTest::addColumn<QString>("scene");
  QTest::addColumn<QString>("range");
  QTest::addColumn<bool>("taken");
  QTest::addColumn<QString>("line");
  QTest::newRow("range") << "a.ass" << "10-20" << true << "range: 10-20";
  QTest::newRow("negative start") << "a.ass" << "-5-7" << true << "range: -5-7";
  QTest::newRow("one number") << "a.ass" << "10" << false << "--->wrong frame range: 10";
  QTest::newRow("not a watch scene") << "a.mb" << "1-2" << false << "a.mb not exist";
  QTest::newRow("no files") << "" << "3-4" << false << "watch report without files: 3-4";
}

// Frame ranges and scenes of watch reports; a refused report releases its
// index file.
void TestRenderCore::watchReports()
{
  QFETCH(QString, scene);
  QFETCH(QString, range);
  QFETCH(bool, taken);
  QFETCH(QString, line);
  VNRenderCoreFixture fixture;
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  SetTimings(fixture, 600000);
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  const QString strScene = fixture.ProgramFolder() + "/watch/" + scene;
  const QStringList report =
      scene.isEmpty() ? QStringList() : QStringList{strScene, fixture.ProgramFolder() + "/watch/x.txt"};
  QMetaObject::invokeMethod(fixture.Service(), "TriggerFileChangeList", Qt::DirectConnection,
                            Q_ARG(QStringList, report), Q_ARG(QString, range));
  QCOMPARE(fixture.Service()->GetSubmitCount(), taken ? 1 : 0);
  // The logger writes to the program folder's log files.
  QTRY_VERIFY_WITH_TIMEOUT(LogText(fixture).contains(line), 10000);

  // A second report of a listed scene leaves its worker alone.
  if (taken) {
    QSignalSpy changed(fixture.Service(), SIGNAL(SubmitListChanged(bool)));
    QMetaObject::invokeMethod(fixture.Service(), "TriggerFileChangeList", Qt::DirectConnection,
                              Q_ARG(QStringList, report), Q_ARG(QString, range));
    QCOMPARE(fixture.Service()->GetSubmitCount(), 1);
    QCOMPARE(changed.size(), 0);
  }
}

// A scene whose file name is listed stays off the list, and the window is
// told which scene is in its way: once per restore, drop or watch report,
// for all the scenes it held. The same file twice in one drop is listed once
// without a word.
void TestRenderCore::scenesHeldBack()
{
  VNRenderCoreFixture fixture;
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  SetTimings(fixture, 600000);
  const QString strShot10 = fixture.MakeScene("shot010/main.mb");
  const QString strShot20 = fixture.MakeScene("shot020/main.mb");
  const QString strShot30 = fixture.MakeScene("shot030/main.mb");
  const QString strOther = fixture.MakeScene("shot030/other.mb");
  {
    QSettings users(fixture.UsersFile(), QSettings::IniFormat);
    for (const QString& strScene : {strShot10, strShot20})
      users.setValue("ann.s1.scenefile/" + VNSceneRecord::Key(strScene), 0);
  }
  QSignalSpy held(fixture.Service(), SIGNAL(scenesHeldBack(QStringList, QStringList)));
  QSignalSpy heldIndex(fixture.Service(), SIGNAL(indexFileHeldBack(QString, QString, QString)));
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  QTRY_COMPARE_WITH_TIMEOUT(held.size(), 1, 10000);
  QCOMPARE(held.takeFirst(), (QVariantList{QStringList{strShot20}, QStringList{strShot10}}));
  QCOMPARE(fixture.Service()->GetSubmitList(), QStringList{strShot10});

  fixture.Service()->AddSubmitFiles({strShot20, strOther, strShot10, strOther, strShot30});
  QCOMPARE(held.size(), 1);
  QCOMPARE(held.takeFirst(), (QVariantList{QStringList{strShot20, strShot10, strShot30},
                                           QStringList{strShot10, strShot10, strShot10}}));
  QCOMPARE(fixture.Service()->GetSubmitList(), (QStringList{strShot10, strOther}));

  const QString strWatched = fixture.ProgramFolder() + "/watch/w_0001.ass";
  const QStringList report{strWatched, fixture.ProgramFolder() + "/watch/w.txt"};
  auto watchReport = [&](const QStringList& sltReport) {
    QMetaObject::invokeMethod(fixture.Service(), "TriggerFileChangeList", Qt::DirectConnection,
                              Q_ARG(QStringList, sltReport), Q_ARG(QString, "1-2"));
  };
  // Its own index file reported again is the listed scene's, without a word.
  for (int nReport = 0; nReport < 2; ++nReport)
    watchReport(report);
  QCOMPARE(held.size(), 0);
  QCOMPARE(heldIndex.size(), 0);
  // Another index file naming the listed scene, and a scene of its file
  // name from another watch folder, wait; each is told by its index file.
  watchReport({strWatched, fixture.ProgramFolder() + "/watch/w2.txt"});
  const QString strNamesake = fixture.ProgramFolder() + "/watch2/w_0001.ass";
  watchReport({strNamesake, fixture.ProgramFolder() + "/watch2/w.txt"});
  QCOMPARE(held.size(), 0);
  QCOMPARE(heldIndex.size(), 2);
  QCOMPARE(heldIndex.takeFirst(),
           (QVariantList{fixture.ProgramFolder() + "/watch/w2.txt", strWatched, strWatched}));
  QCOMPARE(heldIndex.takeFirst(),
           (QVariantList{fixture.ProgramFolder() + "/watch2/w.txt", strNamesake, strWatched}));
  QCOMPARE(fixture.Service()->GetSubmitCount(), 3);
}

// Scenes whose paths hold the record keys' special characters come back
// after a restart as waiting workers.
void TestRenderCore::restoredAfterRestart()
{
  VNRenderCoreFixture fixture;
  fixture.SetUsersValue("vns.account.ann/set3dsmax", true);
  fixture.SetUsersValue("vns.account.ann/setmaya", true);
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  SetTimings(fixture, 600000);
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  QStringList scenes{fixture.MakeScene("x,y/a.mb"),      fixture.MakeScene("p|q/b.ma"),
                     fixture.MakeScene("mail@host/c.mb"), fixture.MakeScene("100%/d.mb"),
                     fixture.MakeScene("two words/e f.max"), fixture.MakeScene("szène ü/ä.mb")};
  scenes.sort();
  fixture.Service()->AddSubmitFiles(scenes);
  QCOMPARE(fixture.Service()->GetSubmitList(), scenes);

  fixture.StopFramework();
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  SetTimings(fixture, 600000);
  QVERIFY2(fixture.SignIn(QString(), QString(), false), qPrintable(fixture.ErrorString()));
  QCOMPARE(fixture.Service()->GetSubmitCount(), 0);
  QVERIFY2(fixture.RequestUserInfo(), qPrintable(fixture.ErrorString()));
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitList(), scenes, 10000);
  for (const QString& strScene : scenes)
    QCOMPARE(Stage(fixture, strScene), 0);
}

void TestRenderCore::removedBeforeTheRestore_data()
{
  // A record the scene's removal takes away, or keeps marked removed (it
  // names a submit still unconfirmed).
  QTest::addColumn<bool>("bKept");
  QTest::newRow("nothing sent: the record goes") << false;
  QTest::newRow("a submit unconfirmed: the record stays, marked removed") << true;
}

// A scene dropped between a sign-in and the account's user information is
// read by the restore that information starts, and listed only after the
// restore's delay. Removed by the user meanwhile, it stays removed.
void TestRenderCore::removedBeforeTheRestore()
{
  QFETCH(bool, bKept);
  VNRenderCoreFixture fixture;
  fixture.SetUsersValue("vns.account.ann/setmaya", true);
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  const int nRestoreMs = 5000;
  SetTimings(fixture, 600000, nRestoreMs);
  QVERIFY2(fixture.SignIn(QString(), QString(), false), qPrintable(fixture.ErrorString()));
  const QString strScene = fixture.MakeScene("early/shot.ma");
  const QString strKey = "ann.s1.scenefile/" + VNSceneRecord::Key(strScene);
  if (bKept) {
    VNSubmitExchange exchange;
    exchange.strJobName = "shot";
    exchange.mapOrigin.insert("kind", "drop");
    VNSubmitExchange::Kind& kind = exchange["CPU"];
    kind.nSend = 1;
    kind.sltLayers = QStringList{"beauty"};
    kind.state = VNSubmitExchange::Unconfirmed;
    VNRenderCore* pCore = fixture.Core();
    QCOMPARE(pCore->SettingsService()->SetValue(pCore->UsersHandle(), strKey, exchange.ToRecord()), int(VN_RET_OK));
  }
  fixture.Service()->AddSubmitFiles({strScene});
  QCOMPARE(fixture.Service()->GetSubmitList(), QStringList{strScene});

  MessageLog::Get().Clear();
  QVERIFY2(fixture.RequestUserInfo(), qPrintable(fixture.ErrorString()));
  QTRY_VERIFY_WITH_TIMEOUT(!MessageLog::Get().Matching("VNRenderCore: 1 scenes to restore").isEmpty(), 10000);
  QElapsedTimer sinceReading;
  sinceReading.start();
  fixture.Service()->StopSubmit({strScene}, true);
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitCount(), 0, 10000);
  QVERIFY2(sinceReading.elapsed() < nRestoreMs, "the row was removed after the restore's delay");
  QCOMPARE(fixture.UsersValue(strKey).isValid(), bKept);

  // The restore's turn: the scene is listed again, or passed over.
  const QString strPassed = strScene + " not restored: its record is gone";
  QVERIFY(QTest::qWaitFor(
      [&]() { return fixture.Service()->GetSubmitCount() > 0 || LogText(fixture).contains(strPassed); },
      nRestoreMs + 10000));
  QCOMPARE(fixture.Service()->GetSubmitList(), QStringList());
}

// A second account in the same process records and restores its own scenes.
void TestRenderCore::secondAccount()
{
  VNRenderCoreFixture fixture;
  fixture.AddAccount("bob", "pw-Bob2!");
  for (const char* user : {"ann", "bob"}) {
    fixture.SetUsersValue(QString("vns.account.%1/set3dsmax").arg(user), true);
    fixture.SetUsersValue(QString("vns.account.%1/setmaya").arg(user), true);
  }
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  const QString strAnn = fixture.MakeScene("ann/a.mb");
  const QString strBobOld = fixture.MakeScene("bob/old.mb");
  const QString strBobNew = fixture.MakeScene("bob/new.mb");
  {
    QSettings users(fixture.UsersFile(), QSettings::IniFormat);
    users.setValue("bob.s1.scenefile/" + VNSceneRecord::Key(strBobOld), 0);
  }
  SetTimings(fixture, 600000);
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  fixture.Service()->AddSubmitFiles({strAnn});
  QVERIFY(fixture.UsersValue("ann.s1.scenefile/" + VNSceneRecord::Key(strAnn)).isValid());
  QVERIFY2(fixture.SignOut(), qPrintable(fixture.ErrorString()));
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitCount(), 0, 10000);

  QVERIFY2(fixture.SignIn("bob", "pw-Bob2!"), qPrintable(fixture.ErrorString()));
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitList(), QStringList{strBobOld}, 10000);
  fixture.Service()->AddSubmitFiles({strBobNew});
  QVERIFY(fixture.UsersValue("bob.s1.scenefile/" + VNSceneRecord::Key(strBobNew)).isValid());
  QVERIFY(!fixture.UsersValue("ann.s1.scenefile/" + VNSceneRecord::Key(strBobNew)).isValid());
  // The download manager started once.
  QCOMPARE(MessageLog::Get().Matching("VNDownloadMgr::Initial").size(), 1);
}

namespace {

// A record as the users file holds it: the CPU kind accepted with its job,
// the GPU kind failed, so that it is kept and names a job to claim.
QString KeptRecord(const QString& strJob, int nSend = 1, const char* cpuState = "accepted")
{
  const QJsonObject cpu{{"state", cpuState}, {"send", nSend}, {"sent", 1700000000000.0},
                        {"jobs", strJob.isEmpty() ? QJsonArray() : QJsonArray{strJob}}};
  const QJsonObject gpu{{"state", "failed"}, {"send", 1}, {"sent", 1700000000000.0}};
  const QJsonObject record{{"jobName", "shot"}, {"remoteScene", "/x/Shot.mb"},
                           {"kinds", QJsonObject{{"CPU", cpu}, {"GPU", gpu}}}};
  return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

// The key an earlier version gave a path: capitals as they are.
QString EarlierKey(const QString& strPath)
{
  return QString(strPath).replace('/', '|').replace(':', '@');
}

} // namespace

// Records belong to one account and one scene path byte for byte, though
// the users file finds other keys in other case too; records of earlier
// versions move to this version's keys at the sign-in, before a drop.
void TestRenderCore::recordsOfOneAccount_data()
{
  // The users file before the start ("{shot}": the path of x/Shot.mb,
  // "{twin}": of x/shot.mb), the account that signs in, the scene it drops
  // right after the sign-in (before the first user information).
  QTest::addColumn<QVariantMap>("users");
  QTest::addColumn<QString>("user");
  QTest::addColumn<QString>("drop");
  // Keys that must hold a value afterwards whose text contains the given
  // part ("" for any value), keys that must be gone, and jobs that no scene
  // of this account may claim.
  QTest::addColumn<QVariantMap>("holds");
  QTest::addColumn<QStringList>("gone");
  QTest::addColumn<QStringList>("notClaimed");
  // How many scenes are listed once the records are back.
  QTest::addColumn<int>("listed");

  QTest::newRow("another account's record of the same path, other case")
    << QVariantMap{{"Ann.s1.scenefile/{key:shot}", KeptRecord("900")}} << "ann" << "shot"
    << QVariantMap{{"Ann.s1.scenefile/{key:shot}", "\"900\""}, {"ann.s1.scenefile/{key:shot}", ""}} << QStringList()
    << QStringList{"900"} << 1;
  QTest::newRow("an earlier key of a case twin, the twin dropped before the user information")
    << QVariantMap{{"ann.s1.scenefile/{earlier:shot}", KeptRecord("901")}} << "ann" << "twin"
    << QVariantMap{{"ann.s1.scenefile/{key:shot}", "\"901\""}, {"ann.s1.scenefile/{key:twin}", ""}}
    << QStringList{"ann.s1.scenefile/{earlier:shot}"} << QStringList() << 2;
  QTest::newRow("an earlier key beside its new key: the later send kept")
    << QVariantMap{{"ann.s1.scenefile/{earlier:shot}", KeptRecord(QString(), 2, "sent")},
                   {"ann.s1.scenefile/{key:shot}", KeptRecord(QString(), 1, "failed")}}
    << "ann" << QString() << QVariantMap{{"ann.s1.scenefile/{key:shot}", "\"send\":2"}}
    << QStringList{"ann.s1.scenefile/{earlier:shot}"} << QStringList() << 1;
  QTest::newRow("an earlier key beside its new key: the job kept over a failed send")
    << QVariantMap{{"ann.s1.scenefile/{earlier:shot}", KeptRecord(QString(), 1, "failed")},
                   {"ann.s1.scenefile/{key:shot}", KeptRecord("902")}}
    << "ann" << QString() << QVariantMap{{"ann.s1.scenefile/{key:shot}", "\"902\""}}
    << QStringList{"ann.s1.scenefile/{earlier:shot}"} << QStringList() << 1;
  QTest::newRow("an account spelt with a capital moves to its own group")
    << QVariantMap{{"Ann.s1.scenefile/{key:shot}", KeptRecord("903")}} << "Ann" << QString()
    << QVariantMap{{"%u0041nn.s1.scenefile/{key:shot}", "\"903\""}} << QStringList{"Ann.s1.scenefile/{key:shot}"}
    << QStringList() << 1;
}

void TestRenderCore::recordsOfOneAccount()
{
  QFETCH(QVariantMap, users);
  QFETCH(QString, user);
  QFETCH(QString, drop);
  QFETCH(QVariantMap, holds);
  QFETCH(QStringList, gone);
  QFETCH(QStringList, notClaimed);
  QFETCH(int, listed);

  VNRenderCoreFixture fixture;
  fixture.AddAccount("Ann", "pw-Ann3!");
  for (const char* name : {"ann", "Ann"}) {
    fixture.SetUsersValue(QString("vns.account.%1/set3dsmax").arg(name), true);
    fixture.SetUsersValue(QString("vns.account.%1/setmaya").arg(name), true);
  }
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  // In a folder spelt without capitals: a key of an earlier version then
  // differs from its twin's key of this version only where the names do.
  static int s_nRow = 0;
  const QString strFolder =
    QStringLiteral("%1/vns-records-%2-%3").arg(QDir::tempPath()).arg(QCoreApplication::applicationPid()).arg(++s_nRow);
  QVERIFY(QDir().mkpath(strFolder + "/x"));
  const auto removeFolder = qScopeGuard([&strFolder]() { QDir(strFolder).removeRecursively(); });
  const auto make = [&strFolder](const QString& strName) {
    QFile file(strFolder + "/x/" + strName);
    return file.open(QIODevice::WriteOnly) ? file.fileName() : QString();
  };
  const QHash<QString, QString> scenes{{"shot", make("Shot.mb")}, {"twin", make("shot.mb")}};
  QVERIFY(!scenes.value("shot").isEmpty() && !scenes.value("twin").isEmpty());
  const auto expand = [&scenes](QString strKey) {
    for (auto it = scenes.cbegin(); it != scenes.cend(); ++it) {
      strKey.replace("{key:" + it.key() + "}", VNSceneRecord::Key(it.value()));
      strKey.replace("{earlier:" + it.key() + "}", EarlierKey(it.value()));
    }
    return strKey;
  };
  {
    QSettings file(fixture.UsersFile(), QSettings::IniFormat);
    for (auto it = users.cbegin(); it != users.cend(); ++it)
      file.setValue(expand(it.key()), it.value());
  }
  SetTimings(fixture, 600000);
  QVERIFY2(fixture.SignIn(user, user == "Ann" ? "pw-Ann3!" : QString(), false), qPrintable(fixture.ErrorString()));
  if (!drop.isEmpty()) {
    fixture.Service()->AddSubmitFiles({scenes.value(drop)});
    QCOMPARE(fixture.Service()->GetSubmitList(), QStringList{scenes.value(drop)});
  }
  QVERIFY2(fixture.RequestUserInfo(), qPrintable(fixture.ErrorString()));
  // The records read at the sign-in come back; a scene takes its record's
  // jobs as it is listed.
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitCount(), listed, 10000);
  for (const QString& strJob : notClaimed)
    QVERIFY2(!fixture.Core()->IsClaimedJob(strJob), qPrintable("job " + strJob + " claimed"));

  fixture.StopFramework();
  // Read byte for byte, as this platform's settings files are.
  QSettings file(fixture.UsersFile(), QSettings::IniFormat);
  for (auto it = holds.cbegin(); it != holds.cend(); ++it) {
    const QString strKey = expand(it.key());
    QVERIFY2(file.contains(strKey), qPrintable("no value at " + strKey));
    const QVariant value = file.value(strKey);
    QVERIFY2(value.toString().contains(it.value().toString()),
             qPrintable(strKey + " holds " + value.toString()));
  }
  for (const QString& strKey : gone)
    QVERIFY2(!file.contains(expand(strKey)), qPrintable(expand(strKey) + " is still there"));
}

// Sixteen threads take and give back gates and upload slots at random
// while upload results arrive: never two holders, and every slot returns.
void TestRenderCore::gatesAndSlots()
{
  VNRenderCore core;
  VNGate* gates[] = {&core.AnalysisGate(), &core.CompressGate(), &core.UploadGate()};
  std::atomic<int> inside[3] = {{0}, {0}, {0}};
  std::atomic<int> nOverlaps{0};
  std::atomic<int> nNegative{0};
  std::atomic<int> nRunning{16};
  std::vector<std::unique_ptr<QThread>> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back(QThread::create([&, t]() {
      QRandomGenerator random(quint32(t) + 1);
      const QString strHolder = QString("scene-%1").arg(t);
      for (int i = 0; i < 3000; ++i) {
        const int g = int(random.bounded(3));
        if (gates[g]->TryTake(strHolder)) {
          if (inside[g].fetch_add(1) != 0 || gates[g]->Holder() != strHolder)
            ++nOverlaps;
          inside[g].fetch_sub(1);
          // Someone else's release never opens a held gate.
          if (gates[g]->Release(QString("scene-%1").arg((t + 1) % 16)))
            ++nOverlaps;
          gates[g]->Release(strHolder);
        }
        if (core.TakeUploadSlot()) {
          if (core.FreeUploadCount() < 0)
            ++nNegative;
          // The file-transfer service reports in the GUI thread.
          if (random.bounded(2) == 1)
            QMetaObject::invokeMethod(&core, "TransferError", Qt::QueuedConnection, Q_ARG(QString, strHolder),
                                      Q_ARG(QString, QString("failed")));
          else
            QMetaObject::invokeMethod(&core, "TransferFinished", Qt::QueuedConnection, Q_ARG(QString, strHolder));
        }
      }
      --nRunning;
    }));
    threads.back()->start();
  }
  QTRY_COMPARE_WITH_TIMEOUT(nRunning.load(), 0, 120000);
  for (auto& thread : threads)
    QVERIFY(thread->wait(10000));
  QTRY_COMPARE_WITH_TIMEOUT(core.FreeUploadCount(), 10, 20000);
  QCOMPARE(nOverlaps.load(), 0);
  QCOMPARE(nNegative.load(), 0);
  for (VNGate* pGate : gates)
    QVERIFY(pGate->IsOpen());
}

// A scene analysed elsewhere is taken only while signed in, with room in
// the list and not listed yet; it starts without the analysis gate.
void TestRenderCore::analysisResultFromOutside()
{
  VNRenderCoreFixture fixture;
  fixture.SetMainValue("vns.general/maxscenecount", 5);
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  SetTimings(fixture, 600000);
  const QString strScene = fixture.MakeScene("outside.mb");
  auto offer = [&](const QString& strPath) {
    const QVariantMap mapResult{{"scene", strPath}};
    QMetaObject::invokeMethod(fixture.Service(), "PluginAnalysisResult", Qt::DirectConnection,
                              Q_ARG(QString, strPath), Q_ARG(QVariantMap, mapResult));
  };
  offer(strScene);
  QCOMPARE(fixture.Service()->GetSubmitCount(), 0);

  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  QVERIFY(fixture.Core()->AnalysisGate().TryTake("someone else"));
  QSignalSpy changed(fixture.Service(), SIGNAL(SubmitListChanged(bool)));
  offer(strScene);
  QCOMPARE(fixture.Service()->GetSubmitList(), QStringList{strScene});
  QVERIFY(fixture.Core()->IsInSubmitList(strScene));
  QCOMPARE(changed.size(), 1);
  offer(strScene);
  QCOMPARE(fixture.Service()->GetSubmitCount(), 1);
  QCOMPARE(changed.size(), 1);

  QSignalSpy started(fixture.Service(), SIGNAL(initialSubmit(QString)));
  Tick(fixture);
  QCOMPARE(started.size(), 1);
  QCOMPARE(fixture.Core()->AnalysisGate().Holder(), QString("someone else"));

  QStringList more;
  for (int i = 0; i < 4; ++i)
    more.append(fixture.MakeScene(QString("m%1.mb").arg(i)));
  fixture.Service()->AddSubmitFiles(more);
  QCOMPARE(fixture.Service()->GetSubmitCount(), 5);
  offer(fixture.MakeScene("late.mb"));
  QCOMPARE(fixture.Service()->GetSubmitCount(), 5);
}

// Removing a worker whose thread is stuck in a service call does not hold
// up the GUI thread: the row goes at once, the gate of that scene is freed
// and the thread ends by itself later.
void TestRenderCore::busyWorkerThread()
{
  VNRenderCoreFixture fixture;
  fixture.SetUsersValue("vns.account.ann/set3dsmax", true);
  fixture.SetUsersValue("vns.account.ann/setmaya", true);
  fixture.SetUsersValue("vns.account.ann/defaultmax", "3dsmax2020");
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  QMetaObject::invokeMethod(fixture.Service(), "SetTimings", Qt::DirectConnection, Q_ARG(int, 600000),
                            Q_ARG(int, 200), Q_ARG(int, 100), Q_ARG(int, 30000));
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  QTRY_VERIFY_WITH_TIMEOUT(fixture.Core()->IsRendererSupported("3dsmax2020"), 10000);
  QObject* pMax = fixture.ServiceObject("VN3dsmaxInterface");
  // Blocked on the submit worker's thread.
  VNThreadSignalSpy blocked(pMax, SIGNAL(blocked(QString)));
  ThreadEndWatch ended;
  QObject::connect(pMax, SIGNAL(released(QObject*)), &ended, SLOT(Watch(QObject*)), Qt::DirectConnection);

  const QString strScene = fixture.MakeScene("busy.max");
  QFile answer(strScene + ".json");
  QVERIFY(answer.open(QIODevice::WriteOnly));
  answer.write("{\"block\": true}");
  answer.close();
  fixture.Service()->AddSubmitFiles({strScene});
  Tick(fixture);
  QVERIFY(VNWaitForSignal(blocked, 10000));
  QCOMPARE(fixture.Core()->AnalysisGate().Holder(), strScene);

  // The end of the worker while its thread is inside Launch: the GUI
  // thread does not wait for it (the thread is released below).
  QElapsedTimer removal;
  removal.start();
  QMetaObject::invokeMethod(fixture.Service(), "Finish", Qt::DirectConnection, Q_ARG(QString, strScene),
                            Q_ARG(bool, false));
  QVERIFY2(removal.elapsed() < 2000, qPrintable(QString::number(removal.elapsed())));
  QCOMPARE(fixture.Service()->GetSubmitCount(), 0);
  QVERIFY(fixture.Core()->AnalysisGate().IsOpen());
  QVERIFY(!ended.bEnded.load());

  QFile release(strScene + ".release");
  QVERIFY(release.open(QIODevice::WriteOnly));
  release.close();
  QTRY_VERIFY_WITH_TIMEOUT(ended.bEnded.load(), 30000);
}

// Fifty scenes deleted in one go, their records of three kinds: on disk,
// once the removal's save is done, the records of the scenes with a kind
// sent and unconfirmed stay, marked deleted; the others are gone, and the
// records of the scenes still listed are as they were. The removal saves
// the file itself, and not in the GUI thread.
void TestRenderCore::deleteManyScenes_data()
{
  QTest::addColumn<bool>("unwritable");
  QTest::newRow("users file writable") << false;
  // The removal's save fails; nothing is written after the file is
  // writable again, and a kill then must not bring the scenes back.
  QTest::newRow("users file unwritable at the delete") << true;
}

void TestRenderCore::deleteManyScenes()
{
  QFETCH(bool, unwritable);
  // Nothing but an explicit save writes the file: the service's own
  // delayed save would hide a removal that never saves.
  qputenv("VNS_SETTINGS_SAVE_DELAY_MS", "600000");
  const auto restore = qScopeGuard([] { qunsetenv("VNS_SETTINGS_SAVE_DELAY_MS"); });
  VNRenderCoreFixture fixture;
  fixture.SetUsersValue("vns.account.ann/setmaya", true);
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  SetTimings(fixture, 600000);
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  enum Kind { NotSent, Unconfirmed, Accepted };
  const int nDeleted = 50;
  const int nKept = 6;
  QStringList scenes;
  for (int i = 0; i < nDeleted + nKept; ++i)
    scenes.append(fixture.MakeScene(QString("many/s%1.ma").arg(i, 2, 10, QChar('0'))));
  fixture.Service()->AddSubmitFiles(scenes);
  QCOMPARE(fixture.Service()->GetSubmitCount(), scenes.size());

  const auto key = [](const QString& strScene) { return "ann.s1.scenefile/" + VNSceneRecord::Key(strScene); };
  const auto kindOf = [](int i) { return Kind(i % 3); };
  QVariantMap records;
  for (int i = 0; i < scenes.size(); ++i) {
    if (kindOf(i) == NotSent)
      continue;
    VNSubmitExchange exchange;
    exchange.strJobName = QString("s%1").arg(i);
    exchange.mapOrigin.insert("kind", "drop");
    VNSubmitExchange::Kind& kind = exchange["CPU"];
    kind.nSend = 1;
    kind.sltLayers = QStringList{"beauty"};
    kind.state = kindOf(i) == Unconfirmed ? VNSubmitExchange::Unconfirmed : VNSubmitExchange::Accepted;
    if (kindOf(i) == Accepted)
      kind.sltJobs = QStringList{QString::number(700 + i)};
    records.insert(key(scenes.at(i)), exchange.ToRecord());
  }
  VNRenderCore* pCore = fixture.Core();
  QCOMPARE(pCore->SettingsService()->SetValues(pCore->UsersHandle(), records), int(VN_RET_OK));
  int nSaved = VN_RET_FAILED;
  QVERIFY(QMetaObject::invokeMethod(pCore->SettingsService(), "Save", Qt::DirectConnection, Q_RETURN_ARG(int, nSaved),
                                    Q_ARG(QVariant, pCore->UsersHandle())));
  QCOMPARE(nSaved, int(VN_RET_OK));
  // The file as it is on disk: a QSettings of the file itself would share
  // the settings service's object, and see writes not saved yet.
  QTemporaryDir copies;
  const auto onDisk = [&](const QString& strName) {
    const QString strCopy = copies.filePath(strName);
    return QFile::copy(fixture.UsersFile(), strCopy) ? strCopy : QString();
  };
  const QString strBefore = onDisk("before.ini");
  QVERIFY(!strBefore.isEmpty());
  QSettings before(strBefore, QSettings::IniFormat);
  for (const QString& strScene : qAsConst(scenes))
    QVERIFY2(before.contains(key(strScene)), qPrintable(strScene));

  SaveWatch saves;
  QObject::connect(fixture.ServiceObject("VNSettingsInterface"), SIGNAL(SettingsUpdated()), &saves, SLOT(Saved()),
                   Qt::DirectConnection);
  const QStringList deleted = scenes.mid(0, nDeleted);
  if (!unwritable) {
    fixture.Service()->StopSubmit(deleted, true);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitList(), scenes.mid(nDeleted), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(saves.nElsewhere.load() > 0, 10000);
  } else {
    const QFile::Permissions permissions = QFile::permissions(fixture.UsersFile());
    QVERIFY(QFile::setPermissions(fixture.UsersFile(), QFile::ReadOwner));
    {
      // The removal's save runs in a thread started here: it meets the
      // file's permissions too.
      VNWithoutFileOverrides unprivileged;
      QVERIFY(geteuid() != 0 || unprivileged.Lowered());
      fixture.Service()->StopSubmit(deleted, true);
      QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitList(), scenes.mid(nDeleted), 10000);
      QTRY_VERIFY_WITH_TIMEOUT(LogText(fixture).contains("the users file was not saved at once: the records of 50 "
                                                         "removed scenes"),
                               10000);
    }
    QVERIFY(QFile::setPermissions(fixture.UsersFile(), permissions));
    const auto removedOnDisk = [&]() {
      const QString strCopy = onDisk("retried.ini");
      const bool bRemoved = !strCopy.isEmpty() && !QSettings(strCopy, QSettings::IniFormat).contains(key(deleted.first()));
      QFile::remove(strCopy);
      return bRemoved;
    };
    QTRY_VERIFY_WITH_TIMEOUT(removedOnDisk(), 15000);
  }

  const QString strAfter = onDisk("after.ini");
  QVERIFY(!strAfter.isEmpty());
  QSettings after(strAfter, QSettings::IniFormat);
  for (int i = 0; i < scenes.size(); ++i) {
    const QString& strScene = scenes.at(i);
    const QVariant varRecord = after.value(key(strScene));
    const QString strWhat = QString("%1 (kind %2)").arg(strScene).arg(int(kindOf(i)));
    if (i >= nDeleted) {
      QVERIFY2(varRecord == before.value(key(strScene)), qPrintable(strWhat));
    } else if (kindOf(i) == Unconfirmed) {
      const VNSubmitExchange exchange = VNSubmitExchange::FromRecord(varRecord);
      QVERIFY2(exchange.mapOrigin.value("deleted").toBool(), qPrintable(strWhat));
      QCOMPARE(exchange.KindsIn(VNSubmitExchange::Unconfirmed), QStringList{"CPU"});
      QCOMPARE(exchange.strJobName, QString("s%1").arg(i));
    } else {
      QVERIFY2(!varRecord.isValid(), qPrintable(strWhat));
    }
  }
}

// The plugin folder lists the render core first, before the settings
// service, and a quit stops the last listed first: the render core still
// stops first, its removal saved while the service it writes to is up.
void TestRenderCore::stopsBeforeTheServicesItWritesTo()
{
  VNRenderCoreFixture fixture;
  fixture.SetUsersValue("vns.account.ann/setmaya", true);
  const QString strCore = PluginFile("com.vns.rendercore", fixture.Plugins());
  fixture.Plugins().removeAll(strCore);
  fixture.Plugins().prepend(strCore);
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  SetTimings(fixture, 600000);
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  const QStringList scenes{fixture.MakeScene("stop/a.ma"), fixture.MakeScene("stop/b.ma")};
  fixture.Service()->AddSubmitFiles(scenes);
  QCOMPARE(fixture.Service()->GetSubmitCount(), 2);
  const QString strKey = "ann.s1.scenefile/" + VNSceneRecord::Key(scenes.first());
  VNRenderCore* pCore = fixture.Core();
  QVariant varRecord;
  QCOMPARE(pCore->SettingsService()->GetValue(varRecord, pCore->UsersHandle(), strKey), int(VN_RET_OK));

  QPointer<QObject> settings = fixture.ServiceObject("VNSettingsInterface");
  bool bCoreGone = false;
  bool bSettingsUp = false;
  bool bSaved = false;
  QObject::connect(pCore, &QObject::destroyed, [&]() {
    bCoreGone = true;
    bSettingsUp = !settings.isNull();
    // The file as a next run reads it: a copy, sharing nothing with the service.
    QTemporaryDir copies;
    const QString strCopy = copies.filePath("users.ini");
    bSaved = QFile::copy(fixture.UsersFile(), strCopy) && !QSettings(strCopy, QSettings::IniFormat).contains(strKey);
  });
  fixture.Service()->StopSubmit({scenes.first()}, true);
  fixture.StopFramework();
  QVERIFY(bCoreGone);
  QVERIFY(bSettingsUp);
  QVERIFY(bSaved);
}

QTEST_MAIN(TestRenderCore)
#include "tst_rendercore.moc"
