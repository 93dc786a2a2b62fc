// The Aspera path and its FASP event receiver: crafted events, the path
// driven directly against the stand-in ascp, and the plugin in the framework
// after the credentials reply, with the stand-in checking the password.

#include "ruxo_test_support.h"
#include "vns_asperatransfer.h"
#include "vns_communicationinterface.h"
#include "vns_filetransferfixture.h"
#include "vns_filetransferinterface.h"
#include "vns_mycallbackclass.h"
#include "vns_pathresults.h"
#include "vns_transferresults.h"
#include "vns_signalwait.h"

#include <faspmanager.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace Aspera::FaspManager;

namespace {

constexpr qint64 KiB = 1024;
const int TRANSFER_WAIT_MS = 60000;
// The stand-in's session must come up within this; a slow machine (a
// sanitizer's tree, a loaded build host) starts a process several times
// slower, so the limit is that of the build, and long enough for its load.
const int LAUNCH_LIMIT_MS = VNTestTime(10000);

QVariantMap Request(const QString& strId, const QString& strJob, const QString& strSrc, const QString& strDest,
                    int nTotal = 1, int nFinished = 0)
{
  return {{"identifier", strId}, {"jobId", strJob},     {"srcFile", strSrc},
          {"destFile", strDest}, {"totalFiles", nTotal}, {"finishedFiles", nFinished}};
}

bool WriteFile(const QString& strPath, qint64 nSize, quint64 nSeed)
{
  return QDir().mkpath(QFileInfo(strPath).absolutePath()) && RuxoTest::writeRandomFile(strPath, nSize, nSeed);
}

int RunningJobs()
{
  return Manager::GetInstance()->RunningJobs();
}

// The folder that stands for the server (the account's root "/ann" below
// it), a local folder and the stand-in's record of its sessions.
struct Stage
{
  Stage()
  {
    QDir(dir.path()).mkpath(QStringLiteral("remote/ann"));
    QDir(dir.path()).mkpath(QStringLiteral("local"));
    qputenv("ASCP_REMOTE_ROOT", QFile::encodeName(dir.filePath(QStringLiteral("remote"))));
    qputenv("ASCP_LOG", QFile::encodeName(dir.filePath(QStringLiteral("ascp.log"))));
    qputenv("ASCP_EXPECT_PASSWORD", VNFileTransferFixture::ASPERA_SECRET);
  }
  ~Stage()
  {
    for (const char* name : {"ASCP_REMOTE_ROOT", "ASCP_LOG", "ASCP_EXPECT_PASSWORD", "ASCP_FAIL_FILE", "ASCP_STALL"})
      qunsetenv(name);
  }

  QString remote(const QString& strPath) const { return dir.filePath(QStringLiteral("remote/ann/") + strPath); }
  QString local(const QString& strPath) const { return dir.filePath(QStringLiteral("local/") + strPath); }
  QString log() const
  {
    QFile file(dir.filePath(QStringLiteral("ascp.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  QStringList lines(const QString& strWord) const
  {
    return log().split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^%1 ").arg(strWord)));
  }
  // The process ids of the sessions started so far.
  QList<qint64> pids() const
  {
    QList<qint64> result;
    for (const QString& line : lines(QStringLiteral("START")))
      result << QRegularExpression(QStringLiteral("pid=(\\d+)")).match(line).captured(1).toLongLong();
    return result;
  }

  QTemporaryDir dir;
};

// The path on the test's thread, signed in as asp-ann with root "/ann/";
// uploads unpaced, downloads at the given rate (kbit/s, 0 unpaced).
struct DirectPath
{
  explicit DirectPath(int nDownloadRate = 0, int nUploadRate = 0)
  {
    path.InitialAspera(QStringLiteral("127.0.0.1"), QStringLiteral("asp-ann"), QLatin1String(VNFileTransferFixture::ASPERA_SECRET),
                       QStringLiteral("/ann/"));
    path.SetAsperaArguments(TRANS_SETTINGS{0, 0, nUploadRate, nDownloadRate, 0});
  }
  ~DirectPath() { path.StopAllJobs(); }

  VNAsperaTransfer path;
  VNPathResults results{&path};
};

// Feeds crafted events to a receiver of job "J1" as the job manager would.
struct Events
{
  explicit Events(MyCallbackClass& r)
    : receiver(r)
  {
  }
  void send(callback_event_e eEvent, const QString& strFile = QString(), const char* szError = "")
  {
    const QByteArray name = strFile.toUtf8();
    JobStats job;
    job.jobId = "J1";
    job.direction = DIRECTION_UPLOAD;
    job.sessionError = szError;
    FileStats file;
    file.fileName = name.constData();
    file.fileSize = 100;
    file.bytesWritten = 40;
    file.fileError = szError;
    receiver.ReceiveCallback(eEvent, &job, &file);
  }

  MyCallbackClass& receiver;
};

} // namespace

class tst_FileTransferAspera : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void receiverStopsAfterLastFile_data();
  void receiverStopsAfterLastFile();
  void receiverSessionEndAndStrangers();
  void failingFileAndPaths();
  void killedAscpFailsRemainingOnce();
  void stopKeepsOtherDirection();
  void rateChangesReachRunningJobs();
  void accountChangeStopsOpenJobs();
  void sharedJobsThroughService();
  void launchFailures_data();
  void launchFailures();
};

void tst_FileTransferAspera::initTestCase()
{
  // Settle 0, launch and stop bounds shortened, for this process and the
  // plugin the framework loads into it.
  qputenv("VNS_ASPERA_WAITS", QByteArray("0,") + QByteArray::number(LAUNCH_LIMIT_MS) + ",10000");
  VNAsperaTransfer::SetWaits(VNAsperaWaits{0, LAUNCH_LIMIT_MS, 10000});
}

void tst_FileTransferAspera::receiverStopsAfterLastFile_data()
{
  QTest::addColumn<int>("total");
  QTest::addColumn<int>("finished");
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("ends"); // per file: C completed, E failed
  QTest::addColumn<int>("stopAfter"); // the end after which the stop is asked, -1 never

  QTest::newRow("three of three") << 3 << 0 << 2 << "CCC" << 3;
  QTest::newRow("two done before") << 3 << 2 << 2 << "C" << 1;
  QTest::newRow("failed file does not count") << 2 << 0 << 2 << "EC" << -1;
  QTest::newRow("type no longer Aspera") << 3 << 0 << 1 << "C" << 1;
}

// The receiver asks once for the job's stop, after the file that completes
// the render job or, once the type has changed, after the next file's end.
void tst_FileTransferAspera::receiverStopsAfterLastFile()
{
  QFETCH(int, total);
  QFETCH(int, finished);
  QFETCH(int, mode);
  QFETCH(QString, ends);
  QFETCH(int, stopAfter);

  MyCallbackClass receiver;
  receiver.SetTotal(total);
  receiver.SetFinished(finished);
  receiver.TriggerTransferModeChanged(mode);
  QSignalSpy stops(&receiver, &MyCallbackClass::StopAsperaJob);
  QSignalSpy results(&receiver, &MyCallbackClass::UploadFinish);
  Events events(receiver);
  events.send(EVENT_SESSION_STARTED);
  QCOMPARE(receiver.GetState(), 1);
  for (int i = 0; i < ends.size(); ++i)
    receiver.AddTask(QStringLiteral("J1/data/f%1.bin").arg(i), QStringLiteral("id%1").arg(i), 1);

  for (int i = 0; i < ends.size(); ++i) {
    const QString strFile = QStringLiteral("/data/f%1.bin").arg(i);
    if (ends.at(i) == QLatin1Char('C'))
      events.send(EVENT_FILE_COMPLETED, strFile);
    else
      events.send(EVENT_FILE_ERROR, strFile, "disk full");
    QCOMPARE(results.size(), i + 1);
    QCOMPARE(results.last().at(0).toString(), QStringLiteral("id%1").arg(i));
    const QVariantMap result = results.last().at(1).toMap();
    QCOMPARE(result.value("errorCode").toInt(), ends.at(i) == QLatin1Char('C') ? 0 : 1);
    QCOMPARE(result.value("errorMessage").toString(), ends.at(i) == QLatin1Char('C')
                                                        ? QStringLiteral("File: %1 completed.").arg(strFile)
                                                        : QStringLiteral("disk full"));
    QCOMPARE(stops.size(), stopAfter != -1 && i + 1 >= stopAfter ? 1 : 0);
  }
  if (stopAfter != -1)
    QCOMPARE(stops.first().at(0).toString(), QStringLiteral("J1"));
}

// A session error followed by the session's stop ends every registered file
// once with the error, a file added twice included; events of files the
// job never took reach nobody; a name reported in another spelling of the
// registered path still finds its file.
void tst_FileTransferAspera::receiverSessionEndAndStrangers()
{
  MyCallbackClass receiver;
  receiver.SetTotal(5);
  QSignalSpy results(&receiver, &MyCallbackClass::UploadFinish);
  QSignalSpy downloads(&receiver, &MyCallbackClass::DownloadFinish);
  QSignalSpy progress(&receiver, &MyCallbackClass::UploadProgress);
  QSignalSpy clears(&receiver, &MyCallbackClass::ClearAsperaJob);
  QSignalSpy stops(&receiver, &MyCallbackClass::StopAsperaJob);
  Events events(receiver);
  events.send(EVENT_SESSION_STARTED);
  receiver.AddTask("J1/data/a.bin", "a1", 1);
  receiver.AddTask("J1/data/a.bin", "a2", 1);
  receiver.AddTask("J1/data/b.bin", "b", 2);

  events.send(EVENT_PROGRESS, "/data/x.bin");
  events.send(EVENT_FILE_COMPLETED, "/data/x.bin");
  events.send(EVENT_FILE_ERROR, "/other/a.bin", "gone");
  QVERIFY(progress.isEmpty() && results.isEmpty() && downloads.isEmpty());

  events.send(EVENT_PROGRESS, "/data/./sub/../a.bin");
  QCOMPARE(progress.size(), 1);
  QCOMPARE(progress.first().at(0).toString(), QStringLiteral("a1"));
  events.send(EVENT_FILE_COMPLETED, "/data//a.bin");
  QCOMPARE(results.size(), 1);
  QCOMPARE(results.first().at(0).toString(), QStringLiteral("a1"));

  events.send(EVENT_TARGET_RATE_CHANGED);
  events.send(EVENT_SESSION_ERROR, QString(), "link lost");
  QCOMPARE(receiver.GetState(), 2);
  events.send(EVENT_SESSION_STOPPED);
  events.send(EVENT_FILE_COMPLETED, "/data/a.bin");
  QCOMPARE(clears.size(), 1);
  QCOMPARE(results.size(), 2);
  QCOMPARE(results.last().at(0).toString(), QStringLiteral("a2"));
  QCOMPARE(results.last().at(1).toMap().value("errorMessage").toString(), QStringLiteral("link lost"));
  QCOMPARE(downloads.size(), 1);
  QCOMPARE(downloads.first().at(0).toString(), QStringLiteral("b"));
  QCOMPARE(downloads.first().at(1).toMap().value("errorCode").toInt(), 1);
  QVERIFY(stops.isEmpty());
}

// A file the stand-in fails gets its text; a local path given in another
// spelling still gets its result; a download's folder is made, an upload
// from a missing folder is refused.
void tst_FileTransferAspera::failingFileAndPaths()
{
  Stage stage;
  qputenv("ASCP_FAIL_FILE", "bad.bin");
  QVERIFY(WriteFile(stage.local("sub/good.bin"), 300 * KiB, 1));
  QVERIFY(WriteFile(stage.local("bad.bin"), 300 * KiB, 2));
  QVERIFY(WriteFile(stage.remote("out/r.bin"), 200 * KiB, 3));
  DirectPath direct;
  QDir::setCurrent(stage.local(QString()));

  direct.path.AsperaUpload(Request("good", "U", "./sub//x/../good.bin", "/in/good.bin", 4));
  direct.path.AsperaUpload(Request("bad", "U", stage.local("bad.bin"), "/in/bad.bin", 4));
  direct.path.AsperaUpload(Request("nofolder", "U", stage.local("none/c.bin"), "/in/c.bin", 4));
  direct.path.AsperaDownload(Request("down", "D", "/out/r.bin", stage.local("new/deep/r.bin")));
  QVERIFY(direct.results.WaitFor({"good", "bad", "nofolder", "down"}, TRANSFER_WAIT_MS));
  QCOMPARE(direct.results.Outcomes("good"), QStringList{"ok"});
  QCOMPARE(direct.results.Outcomes("bad"), QStringList{"injected failure"});
  QCOMPARE(direct.results.Outcomes("nofolder"), QStringList{"local path not exist"});
  QCOMPARE(direct.results.Outcomes("down"), QStringList{"ok"});
  QVERIFY(RuxoTest::sameContent(stage.local("sub/good.bin"), stage.remote("in/good.bin")));
  QVERIFY(RuxoTest::sameContent(stage.remote("out/r.bin"), stage.local("new/deep/r.bin")));
  QVERIFY(!QFile::exists(stage.remote("in/bad.bin")));
  QCOMPARE(direct.results.Total("good"), 300 * KiB);
}

// A session whose program dies fails each file still registered, once.
void tst_FileTransferAspera::killedAscpFailsRemainingOnce()
{
  Stage stage;
  for (int i = 0; i < 3; ++i)
    QVERIFY(WriteFile(stage.local(QStringLiteral("f%1.bin").arg(i)), 512 * KiB, quint64(i)));
  DirectPath direct(0, 400);
  for (int i = 0; i < 3; ++i)
    direct.path.AsperaUpload(
      Request(QStringLiteral("f%1").arg(i), "K", stage.local(QStringLiteral("f%1.bin").arg(i)),
              QStringLiteral("/k/f%1.bin").arg(i), 3));
  QVERIFY(QTest::qWaitFor([&] { return !direct.results.Progress("f0").isEmpty(); }, TRANSFER_WAIT_MS));
  QCOMPARE(stage.pids().size(), 1);
  QCOMPARE(::kill(pid_t(stage.pids().first()), SIGKILL), 0);
  QVERIFY(direct.results.WaitFor({"f0", "f1", "f2"}, TRANSFER_WAIT_MS));
  QTRY_COMPARE_WITH_TIMEOUT(RunningJobs(), 0, TRANSFER_WAIT_MS);
  QCoreApplication::processEvents();
  for (const char* szId : {"f0", "f1", "f2"})
    QCOMPARE(direct.results.Outcomes(szId), QStringList{"ascp ended without ending its session (signal 9)"});
}

// The upload job of a render job stops itself when its files are done; the
// download job of the same render job goes on.
void tst_FileTransferAspera::stopKeepsOtherDirection()
{
  Stage stage;
  QVERIFY(WriteFile(stage.remote("r/slow.bin"), 256 * KiB, 1));
  QVERIFY(WriteFile(stage.local("quick.bin"), 4 * KiB, 2));
  DirectPath direct(400, 0);
  direct.path.AsperaDownload(Request("slow", "R", "/r/slow.bin", stage.local("back/slow.bin")));
  QVERIFY(QTest::qWaitFor([&] { return !direct.results.Progress("slow").isEmpty(); }, TRANSFER_WAIT_MS));
  direct.path.AsperaUpload(Request("quick", "R", stage.local("quick.bin"), "/r/quick.bin"));
  QVERIFY(direct.results.WaitFor({"quick"}, TRANSFER_WAIT_MS));
  QCOMPARE(direct.results.Outcomes("quick"), QStringList{"ok"});
  QTRY_COMPARE_WITH_TIMEOUT(stage.lines("STOP").size(), 1, TRANSFER_WAIT_MS);
  QVERIFY(direct.results.WaitFor({"slow"}, TRANSFER_WAIT_MS));
  QCOMPARE(direct.results.Outcomes("slow"), QStringList{"ok"});
  QVERIFY(RuxoTest::sameContent(stage.remote("r/slow.bin"), stage.local("back/slow.bin")));
}

// A new target rate with mode 0 or 1 reaches the running jobs of its
// direction with policy fair or high; a new minimum rate alone, or another
// mode, is only kept for later jobs.
void tst_FileTransferAspera::rateChangesReachRunningJobs()
{
  Stage stage;
  QVERIFY(WriteFile(stage.remote("r/slow.bin"), 512 * KiB, 1));
  DirectPath direct(400, 0);
  direct.path.AsperaDownload(Request("slow", "R", "/r/slow.bin", stage.local("slow.bin")));
  QVERIFY(QTest::qWaitFor([&] { return !direct.results.Progress("slow").isEmpty(); }, TRANSFER_WAIT_MS));
  QVERIFY(stage.lines("START").first().contains(" rate=400 min=0 policy=2 "));

  direct.path.SetAsperaArguments(TRANS_SETTINGS{0, 0, 0, 400, 16});
  direct.path.SetAsperaArguments(TRANS_SETTINGS{0, 1, 0, 800, 16});
  QTRY_COMPARE_WITH_TIMEOUT(stage.lines("RATE").size(), 1, TRANSFER_WAIT_MS);
  QVERIFY(stage.lines("RATE").first().contains("rate=800 min=16 policy=1"));
  direct.path.SetAsperaArguments(TRANS_SETTINGS{0, 5, 0, 1600, 16});
  direct.path.SetAsperaArguments(TRANS_SETTINGS{0, 0, 0, 3200, 16});
  QTRY_COMPARE_WITH_TIMEOUT(stage.lines("RATE").size(), 2, TRANSFER_WAIT_MS);
  QVERIFY(stage.lines("RATE").last().contains("rate=3200 min=16 policy=2"));
  QVERIFY(direct.results.WaitFor({"slow"}, TRANSFER_WAIT_MS));
  QCOMPARE(direct.results.Outcomes("slow"), QStringList{"ok"});
}

// Credentials for another account end the open jobs (their files fail) and
// the next file goes with the new account.
void tst_FileTransferAspera::accountChangeStopsOpenJobs()
{
  Stage stage;
  QVERIFY(WriteFile(stage.local("big.bin"), 512 * KiB, 1));
  QVERIFY(WriteFile(stage.local("next.bin"), 4 * KiB, 2));
  DirectPath direct(0, 400);
  direct.path.AsperaUpload(Request("old", "X", stage.local("big.bin"), "/x/big.bin", 2));
  QVERIFY(QTest::qWaitFor([&] { return !direct.results.Progress("old").isEmpty(); }, TRANSFER_WAIT_MS));

  direct.path.InitialAspera("127.0.0.1", "asp-bob", VNFileTransferFixture::ASPERA_SECRET, "/ann");
  QVERIFY(direct.results.WaitFor({"old"}, TRANSFER_WAIT_MS));
  QCOMPARE(direct.results.Outcomes("old"), QStringList{"Normal session end"});
  direct.path.AsperaUpload(Request("new", "X", stage.local("next.bin"), "/x/next.bin", 2));
  QVERIFY(direct.results.WaitFor({"new"}, TRANSFER_WAIT_MS));
  QCOMPARE(direct.results.Outcomes("new"), QStringList{"ok"});
  const QStringList starts = stage.lines("START");
  QCOMPARE(starts.size(), 2);
  QVERIFY(starts.first().contains(" user=asp-ann "));
  QVERIFY(starts.last().contains(" user=asp-bob "));
  QVERIFY(!QFile::exists(stage.remote("x/big.bin")));
}

namespace {

// The fixture with the Aspera type chosen and allowed, signed in, the
// credentials reply delivered.
bool StartAspera(VNFileTransferFixture& fixture)
{
  QJsonObject& account = fixture.Account();
  account["transfer_types"] = QJsonObject{{"TRANSMISSION_TYPE_ASPERA", QJsonObject{{"max_upload_speed", 100}}}};
  fixture.SetUsersValue("vns.transfer/type", 2);
  fixture.SetMainValue("vns.web.s1/asperaserver", "127.0.0.1");
  fixture.SetWithoutFtp();
  if (!fixture.Start())
    return false;
  VNThreadSignalSpy credentials(fixture.Communication(), SIGNAL(AsperaInfoResponse(int, QVariantMap)));
  if (!fixture.SignIn() || !(VNWaitForSignal(credentials, 20000)))
    return false;
  QCoreApplication::processEvents();
  return fixture.RequestAllowedTypes();
}

} // namespace

// Three uploads of one render job share one session, two downloads of
// another share a second; each job stops after its last file; no secret
// reaches a log or the program's command line.
void tst_FileTransferAspera::sharedJobsThroughService()
{
  Stage stage;
  VNFileTransferFixture fixture;
  QVERIFY2(StartAspera(fixture), qPrintable(fixture.ErrorString()));
  VNTransferResults results(fixture.ServiceObject());
  QVERIFY(WriteFile(stage.remote("out/d0.bin"), 200 * KiB, 10));
  QVERIFY(WriteFile(stage.remote("out/d1.bin"), 1, 11));
  VNFileTransferInterface* pTransfer = fixture.Service();
  for (int i = 0; i < 3; ++i) {
    const QString strName = QStringLiteral("u%1.bin").arg(i);
    QVERIFY(WriteFile(stage.local(strName), (i + 1) * 100 * KiB, quint64(i)));
    pTransfer->Upload(Request(QStringLiteral("u%1").arg(i), "JU", stage.local(strName), "/in/" + strName, 3));
  }
  for (int i = 0; i < 2; ++i)
    pTransfer->Download(Request(QStringLiteral("d%1").arg(i), "JD", QStringLiteral("/out/d%1.bin").arg(i),
                                stage.local(QStringLiteral("back/d%1.bin").arg(i)), 2));
  QVERIFY(results.WaitFor({"u0", "u1", "u2", "d0", "d1"}, TRANSFER_WAIT_MS));
  for (const QString strId : {"u0", "u1", "u2", "d0", "d1"})
    QVERIFY2(results.Succeeded(strId), qPrintable(strId + ": " + results.Outcome(strId)));
  for (int i = 0; i < 3; ++i)
    QVERIFY(RuxoTest::sameContent(stage.local(QStringLiteral("u%1.bin").arg(i)),
                                  stage.remote(QStringLiteral("in/u%1.bin").arg(i))));
  for (int i = 0; i < 2; ++i)
    QVERIFY(RuxoTest::sameContent(stage.remote(QStringLiteral("out/d%1.bin").arg(i)),
                                  stage.local(QStringLiteral("back/d%1.bin").arg(i))));

  const QStringList starts = stage.lines("START");
  QCOMPARE(starts.size(), 2);
  QCOMPARE(starts.filter(" mode=send ").size(), 1);
  QCOMPARE(starts.filter(" mode=recv ").size(), 1);
  QCOMPARE(stage.lines("AUTH").filter("result=accepted").size(), 2);
  QTRY_COMPARE_WITH_TIMEOUT(stage.lines("STOP").filter("reason=stop").size(), 2, TRANSFER_WAIT_MS);
  QTRY_COMPARE_WITH_TIMEOUT(RunningJobs(), 0, TRANSFER_WAIT_MS);
  QVERIFY(results.Repeated().isEmpty());
  for (const QString& strText : {fixture.LogText(), stage.log()}) {
    QVERIFY(!strText.contains(QLatin1String(VNFileTransferFixture::ASPERA_SECRET)));
    QVERIFY(!strText.contains(QLatin1String(VNFileTransferFixture::PASSWORD)));
  }
}

void tst_FileTransferAspera::launchFailures_data()
{
  QTest::addColumn<QByteArray>("variable");
  QTest::addColumn<QByteArray>("value");
  QTest::addColumn<QString>("authResult");

  QTest::newRow("wrong password") << QByteArray("ASCP_EXPECT_PASSWORD") << QByteArray("another") << "refused";
  QTest::newRow("session never starts") << QByteArray("ASCP_STALL") << QByteArray("session") << "accepted";
}

// A session that ends before it starts, or never starts, fails its file
// with "failed to launch job" within the bound and leaves no program
// behind; the render job's next file launches a new session.
void tst_FileTransferAspera::launchFailures()
{
  QFETCH(QByteArray, variable);
  QFETCH(QByteArray, value);
  QFETCH(QString, authResult);

  Stage stage;
  VNFileTransferFixture fixture;
  QVERIFY2(StartAspera(fixture), qPrintable(fixture.ErrorString()));
  VNTransferResults results(fixture.ServiceObject());
  QVERIFY(WriteFile(stage.local("a.bin"), 10 * KiB, 1));
  qputenv(variable.constData(), value);

  QElapsedTimer clock;
  clock.start();
  fixture.Service()->Upload(Request("first", "L", stage.local("a.bin"), "/l/a.bin", 2));
  QVERIFY(results.WaitFor({"first"}, TRANSFER_WAIT_MS));
  QCOMPARE(results.Outcome("first"), QStringLiteral("failed to launch job"));
  QVERIFY2(clock.elapsed() < LAUNCH_LIMIT_MS + 5000, qPrintable(QString::number(clock.elapsed())));
  QTRY_COMPARE_WITH_TIMEOUT(RunningJobs(), 0, TRANSFER_WAIT_MS);
  QCOMPARE(stage.lines("AUTH").filter("result=" + authResult).size(), 1);

  // The ended session's entry is gone by now: the render job's next file
  // launches a new one.
  qunsetenv(variable.constData());
  qputenv("ASCP_EXPECT_PASSWORD", VNFileTransferFixture::ASPERA_SECRET);
  fixture.Service()->Upload(Request("again", "L", stage.local("a.bin"), "/l/a.bin", 2));
  QVERIFY(results.WaitFor({"again"}, TRANSFER_WAIT_MS));
  QVERIFY2(results.Succeeded("again"), qPrintable(results.Outcome("again")));
  QVERIFY(RuxoTest::sameContent(stage.local("a.bin"), stage.remote("l/a.bin")));
  QVERIFY(results.Repeated().isEmpty());
}

QTEST_MAIN(tst_FileTransferAspera)
#include "tst_filetransfer_aspera.moc"
