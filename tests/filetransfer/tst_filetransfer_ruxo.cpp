// The RUXO path: its rate settings, the requests it refuses at once, and
// transfers against the RUXO server host on loopback, driven directly and
// through the plugin in the framework.

#include "ruxo_hostile_peer.h"
#include "ruxo_test_support.h"
#include "vns_communicationinterface.h"
#include "vns_filetransferfixture.h"
#include "vns_filetransferinterface.h"
#include "vns_pathresults.h"
#include "vns_transferresults.h"
#include "vns_udttransfer.h"
#include "vns_signalwait.h"
#include "vns_testtime.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr qint64 MiB = 1024 * 1024;
const int TRANSFER_WAIT_MS = 120000;
const char* const APP = "zq-test";

QVariantMap Request(const QString& strId, const QString& strJob, const QString& strSrc, const QString& strDest)
{
  return {{"identifier", strId}, {"jobId", strJob}, {"srcFile", strSrc}, {"destFile", strDest},
          {"totalFiles", 1}, {"finishedFiles", 0}};
}

// A server host whose application folder for APP is "ruxo" below the mount,
// and a local folder; the test works in the local folder, where the client
// library and the handler write their logs.
struct Stage
{
  Stage()
    : host(QDir(dir.path()).filePath(QStringLiteral("mount")),
           {QStringLiteral("--app"), QStringLiteral("%1:ruxo").arg(QLatin1String(APP))}, dir.path())
  {
    QDir(dir.path()).mkpath(QStringLiteral("mount/ruxo/u"));
    QDir(dir.path()).mkpath(QStringLiteral("local"));
    QDir::setCurrent(local());
  }

  QString remote(const QString& strPath = QString()) const
  {
    return dir.filePath(QStringLiteral("mount/ruxo/u/") + strPath);
  }
  QString local(const QString& strPath = QString()) const { return dir.filePath(QStringLiteral("local/") + strPath); }

  void Ready(VNUdtTransfer& path)
  {
    path.InitialUdt(QStringLiteral("127.0.0.1"), QString::number(host.port()), QStringLiteral("1024"),
                    QStringLiteral("/u"), QStringLiteral("ann"), QStringLiteral("1"), QStringLiteral("1.0"),
                    QLatin1String(APP));
  }

  QTemporaryDir dir;
  RuxoTest::ServerHost host;
};

// The first MiB of strServer in the transfer's temporary file for the
// local strTarget, as a killed download leaves it.
bool LeavePart(const QString& strServer, const QString& strTarget)
{
  QFile server(strServer);
  QFile cache(strTarget + QStringLiteral(".RUXO.cache"));
  return server.open(QIODevice::ReadOnly) && cache.open(QIODevice::WriteOnly) &&
         cache.write(server.read(1 * MiB)) == 1 * MiB;
}

bool Monotonic(const QList<qint64>& values)
{
  for (int i = 1; i < values.size(); ++i) {
    if (values.at(i) < values.at(i - 1))
      return false;
  }
  return true;
}

} // namespace

class tst_FileTransferRuxo : public QObject
{
  Q_OBJECT

private slots:
  void updateConfig_data();
  void updateConfig();
  void refusedAtOnce();
  void duplicatesEndOnce();
  void downloadGoesOnOnlyFromTheSameFile_data();
  void downloadGoesOnOnlyFromTheSameFile();
  void settingsPushedWhileResumeWaits_data();
  void settingsPushedWhileResumeWaits();
  void quitEndsOutstanding();
  void roundTripThroughService();
  void stopEndsEveryRequestOnce();
  void pluginStopDuringUpload();
  void replyTimeoutSetting_data();
  void replyTimeoutSetting();
};

void tst_FileTransferRuxo::updateConfig_data()
{
  QTest::addColumn<int>("mode");
  QTest::addColumn<int>("rate");
  QTest::addColumn<QString>("modeText");
  QTest::addColumn<double>("period");
  QTest::addColumn<double>("window");
  QTest::addColumn<double>("maxRate");

  // Defaults: period 100, window 5000, no rate limit.
  QTest::newRow("fixed 100 KB/s") << 1 << 100 << "fixed" << 10800.0 << 30000.0 << -1.0;
  QTest::newRow("fair 100 KB/s") << 0 << 100 << "fair" << 100.0 << 5000.0 << 94208.0;
  QTest::newRow("fixed without rate") << 1 << 0 << "fixed" << 100.0 << 5000.0 << -1.0;
  QTest::newRow("fair without rate") << 0 << 0 << "fair" << 100.0 << 5000.0 << -1.0;
  QTest::newRow("any other mode is fixed") << 7 << 2000 << "fixed" << 540.0 << 30000.0 << -1.0;
}

// Upload settings drive the local sender, download settings the remote one,
// each from the defaults.
void tst_FileTransferRuxo::updateConfig()
{
  QFETCH(int, mode);
  QFETCH(int, rate);
  QFETCH(QString, modeText);
  QFETCH(double, period);
  QFETCH(double, window);
  QFETCH(double, maxRate);

  QTemporaryDir work;
  QDir::setCurrent(work.path());
  VNUdtTransfer path;
  path.InitialUdt("127.0.0.1", "1", "1024", "/u", "ann", "1", "1.0", APP);
  TRANS_SETTINGS settings;
  settings.nUploadMode = mode;
  settings.nUploadTargetRate = rate;
  path.UpdateConfig(settings);
  RuxoConfig config = path.MakeTransConfig().ruxoConfig;
  QCOMPARE(config.strMode, modeText);
  QCOMPARE(config.dPktSendPeriod, period);
  QCOMPARE(config.dCWndSize, window);
  QCOMPARE(config.dMaxSendRate, maxRate);

  settings = TRANS_SETTINGS();
  settings.nDownloadMode = mode;
  settings.nDownloadTargetRate = rate;
  path.UpdateConfig(settings);
  config = path.MakeTransConfig().ruxoConfig;
  QCOMPARE(config.strRemoteMode, modeText);
  QCOMPARE(config.dRemotePktSendPeriod, period);
  QCOMPARE(config.dRemoteCWndSize, window);
  QCOMPARE(config.dRemoteMaxSendRate, maxRate);

  const RuxoTransConfig task = path.MakeTransConfig();
  QCOMPARE(task.nRetryLeft, 1);
  QVERIFY(task.bReplace);
  QCOMPARE(task.strAppKey, QString(APP));
  QCOMPARE(task.strSubCenterId, QStringLiteral("1"));
}

// Requests the path cannot start end at once with one failure each.
void tst_FileTransferRuxo::refusedAtOnce()
{
  QTemporaryDir work;
  QDir::setCurrent(work.path());
  VNUdtTransfer path;
  VNPathResults results(&path);

  path.Upload(Request("early", "J", work.filePath("a.bin"), "/a.bin"));
  QCOMPARE(results.Outcomes("early"), QStringList{"root: "});

  // Without a sub-center id the path stays unready, whatever else is known.
  path.InitialUdt("127.0.0.1", "1", "1024", "/u", "ann", "", "1.0", APP);
  path.Download(Request("no-subcenter", "J", "/a.bin", work.filePath("a.bin")));
  QCOMPARE(results.Outcomes("no-subcenter"), QStringList{"root: /u"});

  path.InitialUdt("127.0.0.1", "1", "1024", "/u", "ann", "1", "1.0", APP);
  QFile blocker(work.filePath("file"));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  path.Download(Request("blocked", "J", "/a.bin", work.filePath("file/sub/a.bin")));
  QCOMPARE(results.Outcomes("blocked"), QStringList{"make path failed: " + work.filePath("file/sub")});
}

// A second request for a file that is already on its way ends at once, by
// upload and by download, before and after its task id came; once the
// first has ended the file can go again.
void tst_FileTransferRuxo::duplicatesEndOnce()
{
  Stage stage;
  QVERIFY(stage.host.start());
  QVERIFY(RuxoTest::writeRandomFile(stage.local("up.bin"), 1 * MiB, 1));
  QVERIFY(RuxoTest::writeRandomFile(stage.remote("down.bin"), 1 * MiB, 2));
  VNUdtTransfer path;
  stage.Ready(path);
  // Slow enough that the first requests are still running when the next
  // ones come.
  path.UpdateConfig(TRANS_SETTINGS{0, 0, 300, 300, 0});
  VNPathResults results(&path);

  path.Upload(Request("up1", "J", stage.local("up.bin"), "/in/up.bin"));
  path.Upload(Request("up2", "J", stage.local("up.bin"), "/in/up.bin"));
  path.Download(Request("down1", "J", "/down.bin", stage.local("back/down.bin")));
  path.Download(Request("down2", "J", "/down.bin", stage.local("back/down.bin")));
  QCOMPARE(results.Outcomes("up2"), QStringList{"ISUPLOADING"});
  QCOMPARE(results.Outcomes("down2"), QStringList{"ISDOWNLOADING"});

  QVERIFY(QTest::qWaitFor([&] { return !results.Progress("up1").isEmpty(); }, TRANSFER_WAIT_MS));
  path.Upload(Request("up3", "J", stage.local("up.bin"), "/in/up.bin"));
  QVERIFY(results.WaitFor({"up3"}, TRANSFER_WAIT_MS));
  QCOMPARE(results.Outcomes("up3"), QStringList{"ISUPLOADING"});

  QVERIFY(results.WaitFor({"up1", "down1"}, TRANSFER_WAIT_MS));
  QCOMPARE(results.Outcomes("up1"), QStringList{"ok"});
  QCOMPARE(results.Outcomes("down1"), QStringList{"ok"});
  path.Upload(Request("up4", "J", stage.local("up.bin"), "/in/up.bin"));
  QVERIFY(results.WaitFor({"up4"}, TRANSFER_WAIT_MS));
  QCOMPARE(results.Outcomes("up4"), QStringList{"ok"});
  QVERIFY(RuxoTest::sameContent(stage.local("up.bin"), stage.remote("in/up.bin")));
  QVERIFY(RuxoTest::sameContent(stage.remote("down.bin"), stage.local("back/down.bin")));
  QCOMPARE(results.All().size(), 6);
}

void tst_FileTransferRuxo::downloadGoesOnOnlyFromTheSameFile_data()
{
  QTest::addColumn<bool>("bChanged");
  QTest::newRow("same server file: the part goes on") << false;
  // Re-rendered at the same size after the kill.
  QTest::newRow("server file rewritten with new bytes") << true;
}

// A killed download left its first MiB in the transfer's temporary file;
// before the next start the server's file stays, or is rewritten with new
// bytes of the same size. The download ends equal to the server's file as
// it is now, going on from the part only when that is of the same file.
void tst_FileTransferRuxo::downloadGoesOnOnlyFromTheSameFile()
{
  QFETCH(bool, bChanged);
  Stage stage;
  QVERIFY(stage.host.start());
  QVERIFY(RuxoTest::writeRandomFile(stage.remote("frame.exr"), 4 * MiB, 1));
  const QString strPart = stage.local("out/.partial/side/frame.exr");
  QVERIFY(QDir().mkpath(QFileInfo(strPart).path()));
  QVERIFY(LeavePart(stage.remote("frame.exr"), strPart));
  if (bChanged)
    QVERIFY(RuxoTest::writeRandomFile(stage.remote("frame.exr"), 4 * MiB, 2));
  VNUdtTransfer path;
  stage.Ready(path);
  VNPathResults results(&path);
  path.Download(Request("frame", "J", "/frame.exr", strPart));
  QVERIFY(results.WaitFor({"frame"}, TRANSFER_WAIT_MS));
  QCOMPARE(results.Outcomes("frame"), QStringList{"ok"});
  QVERIFY(RuxoTest::sameContent(stage.remote("frame.exr"), strPart));
  QVERIFY(!QFileInfo::exists(strPart + ".RUXO.cache"));
  // The server sent the rest after the part, or the whole file again (its
  // line may come after the client's end).
  QVERIFY2(stage.host.waitForText(QStringLiteral("ok=true error= begin=%1 end=").arg(bChanged ? 0 : 1 * MiB), 10000),
           qPrintable(stage.host.taskLines().join('\n')));
}

void tst_FileTransferRuxo::settingsPushedWhileResumeWaits_data()
{
  QTest::addColumn<bool>("bBroken");
  // The part a kill left; the frame waits behind two other downloads.
  QTest::newRow("part of a kill, waiting for a slot") << false;
  // The first attempt starts without a part and breaks off in the middle;
  // its retry goes on from what arrived.
  QTest::newRow("part of a broken first attempt, waiting for its retry") << true;
}

// The server's frame is re-rendered at the same size while a part of the
// old one waits to be continued, and the transfer settings are pushed again
// meanwhile (as at each save of the settings and each answer about the
// allowed transfer types). The frame ends equal to the server's file as it
// is now, or not at all: never with the old bytes up to the part's end and
// the new ones after it.
void tst_FileTransferRuxo::settingsPushedWhileResumeWaits()
{
  QFETCH(bool, bBroken);
  Stage stage;
  QVERIFY(stage.host.start());
  const quint16 nPort = stage.host.port();
  QVERIFY(RuxoTest::writeRandomFile(stage.remote("frame.exr"), 4 * MiB, 1));
  const QString strPart = stage.local("out/.partial/side/frame.exr");
  QVERIFY(QDir().mkpath(QFileInfo(strPart).path()));
  VNUdtTransfer path;
  stage.Ready(path);
  // Slow enough that the downloads are still running when the test acts;
  // the settings pushed then let the rest go at full speed.
  path.UpdateConfig(TRANS_SETTINGS{0, 0, 300, 300, 0});
  VNPathResults results(&path);

  if (bBroken) {
    path.Download(Request("frame", "J", "/frame.exr", strPart));
    QVERIFY(QTest::qWaitFor([&] { return !results.Progress("frame").isEmpty() && results.Progress("frame").last() > 0; },
                            TRANSFER_WAIT_MS));
    stage.host.kill();
    QVERIFY(RuxoTest::writeRandomFile(stage.remote("frame.exr"), 4 * MiB, 2));
    path.UpdateConfig(TRANS_SETTINGS());
    QVERIFY(stage.host.start(nPort));
  } else {
    QVERIFY(LeavePart(stage.remote("frame.exr"), strPart));
    QVERIFY(RuxoTest::writeRandomFile(stage.remote("frame.exr"), 4 * MiB, 2));
    // Two other downloads hold both of the path's download slots.
    QVERIFY(RuxoTest::writeRandomFile(stage.remote("b1.bin"), 1 * MiB, 3));
    QVERIFY(RuxoTest::writeRandomFile(stage.remote("b2.bin"), 1 * MiB, 4));
    path.Download(Request("b1", "J", "/b1.bin", stage.local("out/b1.bin")));
    path.Download(Request("b2", "J", "/b2.bin", stage.local("out/b2.bin")));
    path.Download(Request("frame", "J", "/frame.exr", strPart));
    QVERIFY(QTest::qWaitFor([&] { return !results.Progress("b1").isEmpty(); }, TRANSFER_WAIT_MS));
    QVERIFY(results.Progress("frame").isEmpty());
    path.UpdateConfig(TRANS_SETTINGS());
    QVERIFY(results.WaitFor({"b1", "b2"}, TRANSFER_WAIT_MS));
    QCOMPARE(results.Outcomes("b1"), QStringList{"ok"});
    QCOMPARE(results.Outcomes("b2"), QStringList{"ok"});
  }
  QVERIFY(results.WaitFor({"frame"}, TRANSFER_WAIT_MS));
  const QStringList outcomes = results.Outcomes("frame");
  QCOMPARE(outcomes.size(), 1);
  if (outcomes.first() == QLatin1String("ok"))
    QVERIFY2(RuxoTest::sameContent(stage.remote("frame.exr"), strPart), "the frame ends spliced from two files");
  else
    QVERIFY2(!QFileInfo::exists(strPart), qPrintable(outcomes.first()));
  // A part that was not of the server's file is gone: nothing goes on from
  // it later.
  QVERIFY(!QFileInfo::exists(strPart + ".RUXO.cache"));
  // The kill's part has the task's retry left to fetch the frame whole.
  if (!bBroken)
    QCOMPARE(outcomes, QStringList{"ok"});
}

// Quitting deletes the client: whatever it still had ends with a failure,
// once, and later requests are refused.
void tst_FileTransferRuxo::quitEndsOutstanding()
{
  Stage stage;
  QVERIFY(stage.host.start());
  QVERIFY(RuxoTest::writeRandomFile(stage.local("a.bin"), 4 * MiB, 1));
  QVERIFY(RuxoTest::writeRandomFile(stage.local("b.bin"), 4 * MiB, 2));
  VNUdtTransfer path;
  stage.Ready(path);
  path.UpdateConfig(TRANS_SETTINGS{0, 0, 300, 300, 0});
  VNPathResults results(&path);

  path.Upload(Request("running", "J", stage.local("a.bin"), "/a.bin"));
  QVERIFY(QTest::qWaitFor([&] { return !results.Progress("running").isEmpty(); }, TRANSFER_WAIT_MS));
  path.Upload(Request("waiting", "J", stage.local("b.bin"), "/b.bin"));
  path.Quit();
  QCOMPARE(results.Outcomes("running"), QStringList{"upload failed"});
  QCOMPARE(results.Outcomes("waiting"), QStringList{"upload failed"});
  path.Upload(Request("later", "J", stage.local("b.bin"), "/b.bin"));
  QCOMPARE(results.Outcomes("later"), QStringList{"root: /u"});
  // Nothing arrives for them afterwards, also not from the client's
  // announcements still queued.
  QCoreApplication::processEvents();
  QCOMPARE(results.All().size(), 3);
}

namespace {

// The fixture with the RUXO type chosen and allowed, the sub-center list
// pointing at the server on nPort, signed in and past the root-path reply.
bool StartRuxo(VNFileTransferFixture& fixture, quint16 nPort)
{
  fixture.SetUsersValue("vns.transfer/type", 1);
  fixture.SetMainValue("vns.ruxo/mss", "1024");
  fixture.SetWithoutFtp();
  if (!fixture.Start())
    return false;
  const QJsonObject server{{"ip", "127.0.0.1"}, {"port", nPort}};
  const QJsonObject subCenter{{"id", 1}, {"qns", "{base}/quillnest/"}, {"udtServer", QJsonArray{server}}};
  if (!fixture.Farm().SetState({{"subcenters", QJsonArray{subCenter}}}))
    return false;
  if (!fixture.SignInForStorage())
    return false;
  QCoreApplication::processEvents();
  return fixture.RequestAllowedTypes();
}

} // namespace

// Uploads and downloads through the service, one of them 64 MiB at about
// 15 MB/s each way (so that progress is reported along the way), arrive
// whole; progress only grows; the upload rate goes out without an id; a
// second upload of a file before its task exists is refused.
void tst_FileTransferRuxo::roundTripThroughService()
{
  QTemporaryDir mount;
  QDir(mount.path()).mkpath("ruxo");
  RuxoTest::ServerHost host(mount.path(), {"--app", QStringLiteral("%1:ruxo").arg(QLatin1String(APP))});
  QVERIFY(host.start());
  VNFileTransferFixture fixture;
  fixture.SetUsersValue("vns.ruxo/uploadtargetrate", 16000);
  fixture.SetUsersValue("vns.ruxo/downloadtargetrate", 16000);
  QVERIFY2(StartRuxo(fixture, host.port()), qPrintable(fixture.ErrorString()));
  QObject* pService = fixture.ServiceObject();
  VNTransferResults results(pService);
  QSignalSpy uploadProgress(pService, SIGNAL(UploadProgress(QString, qlonglong, qlonglong)));
  QSignalSpy downloadProgress(pService, SIGNAL(DownloadProgress(QString, qlonglong, qlonglong)));
  QSignalSpy speed(pService, SIGNAL(TotalUploadSpeed(QString, double)));

  QTemporaryDir local;
  QDir::setCurrent(local.path());
  QVERIFY(RuxoTest::writeRandomFile(local.filePath("big.bin"), 64 * MiB, 1));
  QVERIFY(RuxoTest::writeRandomFile(local.filePath("small.bin"), 70000, 2));
  VNFileTransferInterface* pTransfer = fixture.Service();
  pTransfer->Upload(Request("big", "J1", local.filePath("big.bin"), "/in/big.bin"));
  pTransfer->Upload(Request("small", "J1", local.filePath("small.bin"), "/in//deep//small.bin"));
  pTransfer->Upload(Request("small-again", "J1", local.filePath("small.bin"), "/in//deep//small.bin"));
  QVERIFY(results.WaitFor({"big", "small", "small-again"}, TRANSFER_WAIT_MS));
  QVERIFY2(results.Succeeded("big"), qPrintable(results.Outcome("big")));
  QVERIFY2(results.Succeeded("small"), qPrintable(results.Outcome("small")));
  QCOMPARE(results.Outcome("small-again"), QStringLiteral("ISUPLOADING"));
  const QString strUser = mount.filePath(QStringLiteral("ruxo") + QLatin1String(VNFileTransferFixture::STORAGE_ROOT));
  QVERIFY(RuxoTest::sameContent(local.filePath("big.bin"), strUser + "/in/big.bin"));
  QVERIFY(RuxoTest::sameContent(local.filePath("small.bin"), strUser + "/in/deep/small.bin"));

  pTransfer->Download(Request("big-back", "J2", "/in/big.bin", local.filePath("back/big.bin")));
  pTransfer->Download(Request("small-back", "J2", "/in/deep/small.bin", local.filePath("back/x/small.bin")));
  QVERIFY(results.WaitFor({"big-back", "small-back"}, TRANSFER_WAIT_MS));
  QVERIFY2(results.Succeeded("big-back"), qPrintable(results.Outcome("big-back")));
  QVERIFY2(results.Succeeded("small-back"), qPrintable(results.Outcome("small-back")));
  QVERIFY(RuxoTest::sameContent(local.filePath("big.bin"), local.filePath("back/big.bin")));
  QVERIFY(RuxoTest::sameContent(local.filePath("small.bin"), local.filePath("back/x/small.bin")));
  QVERIFY(results.Repeated().isEmpty());

  QMap<QString, QList<qint64>> progress;
  for (const QSignalSpy* spy : {&uploadProgress, &downloadProgress}) {
    for (const QList<QVariant>& args : *spy)
      progress[args.at(0).toString()] << args.at(1).toLongLong();
  }
  QVERIFY(!progress.value("big").isEmpty());
  QVERIFY(!progress.value("big-back").isEmpty());
  for (auto it = progress.cbegin(); it != progress.cend(); ++it)
    QVERIFY2(Monotonic(it.value()), qPrintable(it.key()));
  QVERIFY(!speed.isEmpty());
  for (const QList<QVariant>& args : speed)
    QVERIFY(args.at(0).toString().isEmpty());
}

// A stop ends every request of the job once with "upload failed": the
// running ones, and those still waiting for their task ids, which never
// start.
void tst_FileTransferRuxo::stopEndsEveryRequestOnce()
{
  QTemporaryDir mount;
  QDir(mount.path()).mkpath("ruxo");
  RuxoTest::ServerHost host(mount.path(), {"--app", QStringLiteral("%1:ruxo").arg(QLatin1String(APP))});
  QVERIFY(host.start());
  VNFileTransferFixture fixture;
  fixture.SetUsersValue("vns.ruxo/uploadtargetrate", 300);
  QVERIFY2(StartRuxo(fixture, host.port()), qPrintable(fixture.ErrorString()));
  VNTransferResults results(fixture.ServiceObject());
  QSignalSpy progress(fixture.ServiceObject(), SIGNAL(UploadProgress(QString, qlonglong, qlonglong)));

  QTemporaryDir local;
  QDir::setCurrent(local.path());
  QStringList ids;
  for (int i = 0; i < 4; ++i) {
    QVERIFY(RuxoTest::writeRandomFile(local.filePath(QString("f%1.bin").arg(i)), 4 * MiB, quint64(i)));
    ids << QString("f%1").arg(i);
  }
  VNFileTransferInterface* pTransfer = fixture.Service();
  pTransfer->Upload(Request("f0", "S", local.filePath("f0.bin"), "/s/f0.bin"));
  pTransfer->Upload(Request("f1", "S", local.filePath("f1.bin"), "/s/f1.bin"));
  QVERIFY(progress.wait(TRANSFER_WAIT_MS));
  pTransfer->Upload(Request("f2", "S", local.filePath("f2.bin"), "/s/f2.bin"));
  pTransfer->Upload(Request("f3", "S", local.filePath("f3.bin"), "/s/f3.bin"));
  QCOMPARE(pTransfer->Stop("S", "upload"), 0);
  QVERIFY(results.WaitFor(ids, TRANSFER_WAIT_MS));
  for (const QString& strId : qAsConst(ids))
    QCOMPARE(results.Outcome(strId), QStringLiteral("upload failed"));
  QVERIFY(results.Repeated().isEmpty());
  const QString strUser = mount.filePath(QStringLiteral("ruxo") + QLatin1String(VNFileTransferFixture::STORAGE_ROOT));
  QVERIFY(!QFile::exists(strUser + "/s/f2.bin"));
  QVERIFY(!QFile::exists(strUser + "/s/f3.bin"));
}

// The plugin stopped while an upload runs, several times over against one
// server, as the client's quit does: each stop ends the transfer, the
// service's worker threads and the communication service's request thread
// under way, and the next start transfers again.
void tst_FileTransferRuxo::pluginStopDuringUpload()
{
  QTemporaryDir mount;
  QDir(mount.path()).mkpath("ruxo");
  RuxoTest::ServerHost host(mount.path(), {"--app", QStringLiteral("%1:ruxo").arg(QLatin1String(APP))});
  QVERIFY(host.start());
  QTemporaryDir local;
  QDir::setCurrent(local.path());
  QVERIFY(RuxoTest::writeRandomFile(local.filePath("f.bin"), 4 * MiB, 7));
  for (int round = 0; round < 3; ++round) {
    VNFileTransferFixture fixture;
    fixture.SetUsersValue("vns.ruxo/uploadtargetrate", 300);
    QVERIFY2(StartRuxo(fixture, host.port()), qPrintable(fixture.ErrorString()));
    QSignalSpy progress(fixture.ServiceObject(), SIGNAL(UploadProgress(QString, qlonglong, qlonglong)));
    fixture.Service()->Upload(Request("f", "S", local.filePath("f.bin"), QStringLiteral("/s%1/f.bin").arg(round)));
    QVERIFY2(progress.wait(TRANSFER_WAIT_MS), qPrintable(QStringLiteral("round %1").arg(round)));
    fixture.StopFramework();
  }
}

void tst_FileTransferRuxo::replyTimeoutSetting_data()
{
  QTest::addColumn<QVariant>("setting"); // invalid: the key taken out of the main configuration
  QTest::addColumn<int>("nLimitMs");     // what the protocol library is to wait for each answer

  QTest::newRow("one second") << QVariant(1) << 1000;
  QTest::newRow("as shipped") << QVariant(600) << 600000;
  QTest::newRow("absent") << QVariant() << 600000;
  QTest::newRow("not a number") << QVariant("soon") << 600000;
  QTest::newRow("beyond an int of ms") << QVariant(qint64(3000000)) << 600000;
}

// "vns.ruxo/replytimeout" (seconds) is the limit the protocol library waits
// for each answer of the server; where it is unusable the library's own
// default stands. With a short limit an upload to a server that takes the
// task and never answers fails within it, after the one retry any failed
// RUXO upload gets, and ends once, saying why. No byte of it moves, so no
// rate is shown for it.
void tst_FileTransferRuxo::replyTimeoutSetting()
{
  QFETCH(QVariant, setting);
  QFETCH(int, nLimitMs);
  const bool bShort = nLimitMs < 600000;
  RuxoTest::SilentServer silent(true);
  QVERIFY(silent.start());
  QTemporaryDir local;
  QDir::setCurrent(local.path());
  VNFileTransferFixture fixture;
  fixture.SetMainValue("vns.ruxo/replytimeout", setting);
  // Short pauses before the retry; the client reads them when it is made.
  qputenv("RUXO_C_RETRY_MS", "100");
  const bool bStarted = StartRuxo(fixture, silent.port());
  qunsetenv("RUXO_C_RETRY_MS");
  QVERIFY2(bStarted, qPrintable(fixture.ErrorString()));
  const QRegularExpression line(QStringLiteral("ReplyTimeoutMs=(\\d+)"));
  QTRY_VERIFY_WITH_TIMEOUT(line.match(fixture.LogText()).hasMatch(), 10000);
  for (auto it = line.globalMatch(fixture.LogText()); it.hasNext();)
    QCOMPARE(it.next().captured(1).toInt(), nLimitMs);
  if (!bShort)
    return;

  QVERIFY(RuxoTest::writeRandomFile(local.filePath("f.bin"), 1000, 3));
  VNTransferResults results(fixture.ServiceObject());
  QSignalSpy rates(fixture.ServiceObject(), SIGNAL(TotalUploadSpeed(QString, double)));
  QElapsedTimer timer;
  timer.start();
  fixture.Service()->Upload(Request("f", "S", local.filePath("f.bin"), "/s/f.bin"));
  // Two tries of a second each and the pause between them; far less than the
  // default, which is what it would wait without the setting.
  QVERIFY(results.WaitFor({"f"}, 60000));
  QCOMPARE(results.Outcome("f"), QStringLiteral("the server sent no answer within 1 s"));
  QVERIFY(fixture.LogText().contains(QStringLiteral("udt upload failed: f the server sent no answer within 1 s")));
  QVERIFY(!rates.isEmpty());
  for (const QList<QVariant>& rate : qAsConst(rates))
    QCOMPARE(rate.at(1).toDouble(), 0.0);
  QVERIFY2(timer.elapsed() < VNTestTime64(30000), qPrintable(QString::number(timer.elapsed())));
  QCOMPARE(silent.tasks(), 2);
  QVERIFY(fixture.LogText().contains(QStringLiteral("retry udt task: f 1")));
  // The client library logs to the working folder of the process's first
  // client: this row's, as it comes first.
  QFile log(local.filePath("ruxo_c.log"));
  QVERIFY(log.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromUtf8(log.readAll()).count(QStringLiteral("the server sent no answer within 1000 ms.")), 2);
  QCoreApplication::processEvents();
  QVERIFY(results.Repeated().isEmpty());
}

QTEST_MAIN(tst_FileTransferRuxo)
#include "tst_filetransfer_ruxo.moc"
