// RuxoClient tasks that select the FASP method, carried by the stand-in
// "ascp" of the program folder: job sharing per direction, host and port,
// the settings a job starts with, file errors, pause, cancel, rate changes,
// the switch back to RUXO, idle closing, bounded waits and a missing or
// broken "ascp".

#include "ruxo_client_driver.h"
#include "ruxo_quit_hold.h"

#include <faspmanager.h>
#include <ruxo_c.h>
#include <ruxo_c_aspera.h>
#include <ruxo_test_support.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>

namespace {

constexpr qint64 KiB = 1024;
const char* const kPassword = "pw-7f3a91";

// A log4cpp configuration that writes every level to one file.
bool writeLogProperties(const QString& properties, const QString& logFile)
{
  QFile file(properties);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  file.write(QStringLiteral("log4cpp.rootCategory=DEBUG, A\n"
                            "log4cpp.appender.A=org.apache.log4cpp.FileAppender\n"
                            "log4cpp.appender.A.fileName=%1\n"
                            "log4cpp.appender.A.layout=org.apache.log4cpp.BasicLayout\n")
               .arg(logFile)
               .toUtf8());
  return true;
}

// A local folder, a folder that stands for the server, the stand-in's
// record of what it did and the client's debug log.
struct Stage
{
  Stage()
  {
    QDir(dir.path()).mkpath(QStringLiteral("remote/root/in"));
    QDir(dir.path()).mkpath(QStringLiteral("local"));
    qputenv("ASCP_REMOTE_ROOT", QFile::encodeName(remote()));
    qputenv("ASCP_LOG", QFile::encodeName(dir.filePath(QStringLiteral("ascp.log"))));
    writeLogProperties(properties(), dir.filePath(QStringLiteral("client.log")));
  }

  QString remote(const QString& path = QString()) const { return dir.filePath(QStringLiteral("remote/") + path); }
  QString local(const QString& path = QString()) const { return dir.filePath(QStringLiteral("local/") + path); }
  QString properties() const { return dir.filePath(QStringLiteral("log.properties")); }

  QString read(const QString& name) const
  {
    QFile file(dir.filePath(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  QStringList ascpLines(const QString& word) const
  {
    QStringList lines;
    for (const QString& line : read(QStringLiteral("ascp.log")).split(QLatin1Char('\n'))) {
      if (line.startsWith(word + QLatin1Char(' ')))
        lines.append(line);
    }
    return lines;
  }
  QString clientLog() const { return read(QStringLiteral("client.log")); }

  RuxoTransTask task(RUXOCMDTYPE type, const QString& fileName, const QString& src, const QString& dest) const
  {
    RuxoTransTask t;
    t.eType = type;
    t.strFileName = fileName;
    t.strSrcPath = src;
    t.strDestPath = dest;
    RuxoTransConfig& c = t.transConfig;
    c.nUploadMethod = 1;
    c.nDownloadMethod = 1;
    c.strRootPath = QStringLiteral("/root");
    c.strSubCenterId = QStringLiteral("sc1");
    c.asperaConfig.strHost = QStringLiteral("127.0.0.1");
    c.asperaConfig.strAsperaPort = QStringLiteral("33001");
    c.asperaConfig.strAsperaUser = QStringLiteral("farmuser");
    c.asperaConfig.strAsperaPassword = QString::fromLatin1(kPassword);
    return t;
  }

  QTemporaryDir dir;
};

QString field(const QString& line, const QString& key)
{
  const QRegularExpressionMatch match =
    QRegularExpression(QStringLiteral("(?:^| )%1=(\\S*)").arg(QRegularExpression::escape(key))).match(line);
  return match.captured(1);
}

int runningJobs()
{
  return Aspera::FaspManager::Manager::GetInstance()->RunningJobs();
}

// Holds every request that announces its end (SigQuit, the last step of its
// run on a pool thread) inside that emission until the request is deleted or
// a bound passes, so that a deletion by the owner's thread lands where Qt
// still reads the sender's connection data. A deletion there is counted, and
// held until the emission is over: the test fails instead of the heap.
class QuitWatch : public QObject
{
  Q_OBJECT

public:
  QuitWatch()
  {
    current = this;
    callbacks.signal_begin_callback = &QuitWatch::begin;
    callbacks.signal_end_callback = &QuitWatch::end;
    qt_register_signal_spy_callbacks(&callbacks);
  }
  ~QuitWatch() override
  {
    qt_register_signal_spy_callbacks(nullptr);
    current = nullptr;
  }

  struct Counts
  {
    int quits = 0;
    int deleted = 0;
    int deletedInEmission = 0;
  };
  Counts counts()
  {
    std::lock_guard<std::mutex> locker(lock);
    return seen;
  }

public Q_SLOTS:
  // Called directly on the request's thread, after the owner's queued call.
  void linger()
  {
    std::unique_lock<std::mutex> locker(lock);
    changed.wait_for(locker, std::chrono::seconds(3), [this] { return seen.deletedInEmission > 0; });
  }

private:
  static void begin(QObject* caller, int signalIndex, void**)
  {
    QuitWatch* watch = current;
    if (!watch || !isRequestQuit(caller, signalIndex))
      return;
    {
      std::lock_guard<std::mutex> locker(watch->lock);
      watch->emitting.insert(caller);
      ++watch->seen.quits;
    }
    QObject::connect(caller, &QObject::destroyed, [watch](QObject* gone) { watch->destroyed(gone); });
    QObject::connect(caller, SIGNAL(SigQuit(RUXO::RuxoRequestBase*)), watch, SLOT(linger()), Qt::DirectConnection);
  }

  static void end(QObject* caller, int)
  {
    QuitWatch* watch = current;
    if (!watch)
      return;
    std::lock_guard<std::mutex> locker(watch->lock);
    if (watch->emitting.remove(caller))
      watch->changed.notify_all();
  }

  void destroyed(QObject* gone)
  {
    std::unique_lock<std::mutex> locker(lock);
    ++seen.deleted;
    if (!emitting.contains(gone))
      return;
    ++seen.deletedInEmission;
    changed.notify_all();
    changed.wait_for(locker, std::chrono::seconds(10), [&] { return !emitting.contains(gone); });
  }

  static std::atomic<QuitWatch*> current;
  QSignalSpyCallbackSet callbacks{};
  std::mutex lock;
  std::condition_variable changed;
  QSet<QObject*> emitting; // guarded by lock
  Counts seen;             // guarded by lock
};

std::atomic<QuitWatch*> QuitWatch::current{nullptr};

} // namespace

class TestRuxoAspera : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void sharedJobsPerDirection();
  void idleJobIsStopped();
  void fileErrorRetriesOnNewJob();
  void fileNewsBeforeTheWait_data();
  void fileNewsBeforeTheWait();
  void pauseAndCancelStopTheJob();
  void rateChangeAndSwitchToRuxo();
  void stuckOrKilledAscp_data();
  void stuckOrKilledAscp();
  void withoutUsableAscp_data();
  void withoutUsableAscp();
  void childAsperaTaskFails();
  void requestOutlivesItsRun();
  void stopAfterRunEnded_data();
  void stopAfterRunEnded();
  void programFolderHasNoStandIn();
};

void TestRuxoAspera::sharedJobsPerDirection()
{
  Stage stage;
  QVERIFY(RuxoTest::writeRandomFile(stage.remote(QStringLiteral("root/in/a.bin")), 300 * KiB, 1));
  QVERIFY(RuxoTest::writeRandomFile(stage.remote(QStringLiteral("root/in/b.bin")), 200 * KiB, 2));
  QVERIFY(RuxoTest::writeRandomFile(stage.local(QStringLiteral("c.bin")), 250 * KiB, 3));
  QVERIFY(RuxoTest::writeRandomFile(stage.local(QStringLiteral("d.bin")), 1, 4));
  RuxoClient client(stage.properties());
  Driver driver(client);

  RuxoTransTask downA = stage.task(RUXOCMD_DOWNLOAD, QStringLiteral("a.bin"), QStringLiteral("in"), stage.local(QStringLiteral("down")));
  downA.transConfig.asperaConfig.nDownloadRate = 2000;
  downA.transConfig.asperaConfig.nDownloadPolicy = 3;
  // A slash-ended folder doubles the separator; the job gets it single.
  RuxoTransTask downB = downA;
  downB.strFileName = QStringLiteral("b.bin");
  downB.strSrcPath = QStringLiteral("in/");
  RuxoTransTask upC = stage.task(RUXOCMD_UPLOAD, QStringLiteral("c.bin"), stage.local(), QStringLiteral("out/"));
  upC.transConfig.nVerifyMode = 3;
  RuxoTransTask upD = upC;
  upD.strFileName = QStringLiteral("d.bin");
  for (const RuxoTransTask& t : {downA, downB, upC, upD})
    client.BuildTransferTask(t);
  QTRY_COMPARE_WITH_TIMEOUT(driver.finished.size(), 4, 60000);
  QVERIFY(driver.failures.isEmpty());
  QVERIFY(driver.retrans.isEmpty());
  for (const RuxoTransTask& t : qAsConst(driver.finished))
    QVERIFY(!t.transConfig.bRetry);
  QVERIFY(RuxoTest::sameContent(stage.remote(QStringLiteral("root/in/a.bin")), stage.local(QStringLiteral("down/a.bin"))));
  QVERIFY(RuxoTest::sameContent(stage.remote(QStringLiteral("root/in/b.bin")), stage.local(QStringLiteral("down/b.bin"))));
  QVERIFY(RuxoTest::sameContent(stage.local(QStringLiteral("c.bin")), stage.remote(QStringLiteral("root/out/c.bin"))));
  QVERIFY(RuxoTest::sameContent(stage.local(QStringLiteral("d.bin")), stage.remote(QStringLiteral("root/out/d.bin"))));

  // One session per direction, started with the task's settings: rates in
  // kilobits, the policy, encryption by verify mode, kept alive.
  const QStringList starts = stage.ascpLines(QStringLiteral("START"));
  QCOMPARE(starts.size(), 2);
  const QString recv = starts.filter(QStringLiteral("mode=recv")).value(0);
  const QString send = starts.filter(QStringLiteral("mode=send")).value(0);
  struct Expected
  {
    QString line, rate, policy, encrypt;
  };
  for (const Expected& e : {Expected{recv, QStringLiteral("16000"), QStringLiteral("3"), QStringLiteral("0")},
                            Expected{send, QStringLiteral("360000"), QStringLiteral("1"), QStringLiteral("1")}}) {
    QVERIFY2(!e.line.isEmpty(), qPrintable(starts.join(QLatin1Char('\n'))));
    QCOMPARE(field(e.line, QStringLiteral("rate")), e.rate);
    QCOMPARE(field(e.line, QStringLiteral("policy")), e.policy);
    QCOMPARE(field(e.line, QStringLiteral("encrypt")), e.encrypt);
    QCOMPARE(field(e.line, QStringLiteral("keepalive")), QStringLiteral("1"));
    QCOMPARE(field(e.line, QStringLiteral("tcp")), QStringLiteral("33001"));
    QCOMPARE(field(e.line, QStringLiteral("host")), QStringLiteral("127.0.0.1"));
    QCOMPARE(field(e.line, QStringLiteral("user")), QStringLiteral("farmuser"));
  }
  const QString recvPid = field(recv, QStringLiteral("pid"));
  const QString sendPid = field(send, QStringLiteral("pid"));
  const QStringList files = stage.ascpLines(QStringLiteral("FILE"));
  const QStringList expectedFiles = {
    QStringLiteral("FILE pid=%1 src=/root/in/a.bin dst=%2").arg(recvPid, stage.local(QStringLiteral("down/a.bin"))),
    QStringLiteral("FILE pid=%1 src=/root/in/b.bin dst=%2").arg(recvPid, stage.local(QStringLiteral("down/b.bin"))),
    QStringLiteral("FILE pid=%1 src=%2 dst=/root/out/c.bin").arg(sendPid, stage.local(QStringLiteral("c.bin"))),
    QStringLiteral("FILE pid=%1 src=%2 dst=/root/out/d.bin").arg(sendPid, stage.local(QStringLiteral("d.bin")))};
  for (const QString& expected : expectedFiles)
    QVERIFY2(files.contains(expected), qPrintable(files.join(QLatin1Char('\n'))));
  QTRY_VERIFY_WITH_TIMEOUT(stage.clientLog().contains(QStringLiteral("no more task Type=1.")), 5000);
  QTRY_VERIFY_WITH_TIMEOUT(stage.clientLog().contains(QStringLiteral("no more task Type=2.")), 5000);
  QVERIFY(stage.ascpLines(QStringLiteral("STOP")).isEmpty());

  // A later upload to the same host and port takes over the idle session;
  // a download to another port starts its own.
  RuxoTransTask upAgain = upC;
  upAgain.strDestPath = QStringLiteral("again");
  client.BuildTransferTask(upAgain);
  QVERIFY(RuxoTest::writeRandomFile(stage.remote(QStringLiteral("root/in/e.bin")), 10 * KiB, 5));
  RuxoTransTask otherPort = downA;
  otherPort.strFileName = QStringLiteral("e.bin");
  otherPort.transConfig.asperaConfig.strAsperaPort = QStringLiteral("33002");
  client.BuildTransferTask(otherPort);
  QTRY_COMPARE_WITH_TIMEOUT(driver.finished.size(), 6, 60000);
  QVERIFY(RuxoTest::sameContent(stage.local(QStringLiteral("c.bin")), stage.remote(QStringLiteral("root/again/c.bin"))));
  QVERIFY(RuxoTest::sameContent(stage.remote(QStringLiteral("root/in/e.bin")), stage.local(QStringLiteral("down/e.bin"))));
  QVERIFY(stage.ascpLines(QStringLiteral("FILE"))
            .contains(QStringLiteral("FILE pid=%1 src=%2 dst=/root/again/c.bin").arg(sendPid, stage.local(QStringLiteral("c.bin")))));
  const QStringList allStarts = stage.ascpLines(QStringLiteral("START"));
  QCOMPARE(allStarts.size(), 3);
  QCOMPARE(field(allStarts.last(), QStringLiteral("tcp")), QStringLiteral("33002"));

  // The password travels to the program, never into a log.
  QVERIFY(!stage.clientLog().contains(QString::fromLatin1(kPassword)));
  QVERIFY(!stage.read(QStringLiteral("ascp.log")).contains(QString::fromLatin1(kPassword)));
}

void TestRuxoAspera::idleJobIsStopped()
{
  qputenv("RUXO_C_IDLE_MS", "1000");
  Stage stage;
  QVERIFY(RuxoTest::writeRandomFile(stage.local(QStringLiteral("c.bin")), 20 * KiB, 3));
  RuxoClient client(stage.properties());
  Driver driver(client);
  client.BuildTransferTask(stage.task(RUXOCMD_UPLOAD, QStringLiteral("c.bin"), stage.local(), QStringLiteral("out")));
  QTRY_COMPARE_WITH_TIMEOUT(driver.finished.size(), 1, 30000);
  QTRY_COMPARE_WITH_TIMEOUT(stage.ascpLines(QStringLiteral("STOP")).size(), 1, 10000);
  QCOMPARE(field(stage.ascpLines(QStringLiteral("STOP")).first(), QStringLiteral("reason")), QStringLiteral("stop"));
  QTRY_COMPARE_WITH_TIMEOUT(runningJobs(), 0, 5000);
  QVERIFY(stage.clientLog().contains(QRegularExpression(QStringLiteral("_checkJobNolongerNeed jobId=\\S+ timeout\\."))));
  qunsetenv("RUXO_C_IDLE_MS");
}

void TestRuxoAspera::fileErrorRetriesOnNewJob()
{
  qputenv("RUXO_C_RETRY_MS", "100");
  qputenv("ASCP_FAIL_FILE", "bad.bin");
  Stage stage;
  QVERIFY(RuxoTest::writeRandomFile(stage.local(QStringLiteral("bad.bin")), 100 * KiB, 7));
  RuxoClient client(stage.properties());
  Driver driver(client);
  RuxoTransTask bad = stage.task(RUXOCMD_UPLOAD, QStringLiteral("bad.bin"), stage.local(), QStringLiteral("out"));
  bad.transConfig.nRetryLeft = 1;
  client.BuildTransferTask(bad);
  // Each failed attempt stops its job; the retry starts a new one.
  QTRY_COMPARE_WITH_TIMEOUT(driver.failures.size(), 1, 30000);
  QCOMPARE(driver.retrans.size(), 1);
  QVERIFY(driver.retrans.first().transConfig.bRetry);
  QVERIFY(driver.finished.isEmpty());
  QCOMPARE(stage.ascpLines(QStringLiteral("START")).size(), 2);
  QCOMPARE(stage.ascpLines(QStringLiteral("ERROR")).size(), 2);
  QTRY_COMPARE_WITH_TIMEOUT(stage.ascpLines(QStringLiteral("STOP")).size(), 2, 10000);
  QTRY_COMPARE_WITH_TIMEOUT(runningJobs(), 0, 5000);
  QCOMPARE(stage.clientLog().count(QStringLiteral("job continue exception...")), 2);
  QVERIFY(!QFileInfo::exists(stage.remote(QStringLiteral("root/out/bad.bin"))));
  QVERIFY(!QFileInfo::exists(stage.remote(QStringLiteral("root/out/bad.bin.partial"))));
  qunsetenv("ASCP_FAIL_FILE");
  qunsetenv("RUXO_C_RETRY_MS");
}

void TestRuxoAspera::fileNewsBeforeTheWait_data()
{
  using Aspera::FaspManager::EVENT_FILE_COMPLETED;
  using Aspera::FaspManager::EVENT_FILE_ERROR;
  QTest::addColumn<QVector<int>>("events");
  QTest::addColumn<bool>("done");
  QTest::newRow("error") << QVector<int>{EVENT_FILE_ERROR} << false;
  QTest::newRow("completed") << QVector<int>{EVENT_FILE_COMPLETED} << true;
  QTest::newRow("error, then completed") << QVector<int>{EVENT_FILE_ERROR, EVENT_FILE_COMPLETED} << true;
  QTest::newRow("completed, then error") << QVector<int>{EVENT_FILE_COMPLETED, EVENT_FILE_ERROR} << false;
}

// The job's events for a file reach the callback before the request waits
// for that file (a file refused at once beats the request to its wait): the
// wait ends at once on the last of them, not at the silence bound.
void TestRuxoAspera::fileNewsBeforeTheWait()
{
  QFETCH(QVector<int>, events);
  QFETCH(bool, done);
  constexpr int silenceMs = 10000;
  RUXO::AsperaJobCallBack callback(silenceMs);
  Aspera::FaspManager::JobStats job;
  job.jobId = "job-1";
  Aspera::FaspManager::FileStats file;
  file.fileName = "/local/bad.bin";
  file.fileError = "refused";
  for (int event : events)
    callback._callback(static_cast<Aspera::FaspManager::callback_event_e>(event), &job, &file);
  QElapsedTimer clock;
  clock.start();
  QCOMPARE(callback.WaitFileDone(), done);
  QVERIFY2(clock.elapsed() < silenceMs / 2, qPrintable(QString::number(clock.elapsed())));
  QVERIFY(!callback.SessionEnded());
}

void TestRuxoAspera::pauseAndCancelStopTheJob()
{
  Stage stage;
  QVERIFY(RuxoTest::writeRandomFile(stage.local(QStringLiteral("slow.bin")), 4000 * KiB, 8));
  QVERIFY(RuxoTest::writeRandomFile(stage.remote(QStringLiteral("root/in/slow.bin")), 4000 * KiB, 9));
  RuxoClient client(stage.properties());
  Driver driver(client);
  RuxoTransTask up = stage.task(RUXOCMD_UPLOAD, QStringLiteral("slow.bin"), stage.local(), QStringLiteral("out"));
  up.transConfig.asperaConfig.nUploadRate = 100;
  RuxoTransTask down = stage.task(RUXOCMD_DOWNLOAD, QStringLiteral("slow.bin"), QStringLiteral("in"), stage.local(QStringLiteral("down")));
  down.transConfig.asperaConfig.nDownloadRate = 100;
  client.BuildTransferTask(up);
  client.BuildTransferTask(down);
  QTRY_COMPARE_WITH_TIMEOUT(driver.created.size(), 2, 5000);
  const qint64 upId = driver.created.at(0).nId;
  const qint64 downId = driver.created.at(1).nId;
  QVERIFY(driver.waitProgress(upId, 1, 30000));
  QVERIFY(driver.waitProgress(downId, 1, 30000));
  // The progress record carries the job's target rate.
  QCOMPARE(driver.progress.value(upId).last().dRate, 800 / 1024.0);
  QCOMPARE(driver.progress.value(upId).last().nTotal, 4000 * KiB);

  // Another task's id changes nothing.
  client.Pause(upId + 1000, RUXOCMD_UPLOAD);
  client.Pause(upId, RUXOCMD_UPLOAD);
  client.Cancel(downId, RUXOCMD_DOWNLOAD);
  QTRY_COMPARE_WITH_TIMEOUT(driver.paused.size(), 1, 10000);
  QTRY_COMPARE_WITH_TIMEOUT(driver.cancelled.size(), 1, 10000);
  QCOMPARE(driver.paused.first().nId, upId);
  QCOMPARE(driver.cancelled.first().nId, downId);
  QVERIFY(!driver.paused.first().transConfig.bRetry);
  QVERIFY(!driver.cancelled.first().transConfig.bRetry);
  QTRY_COMPARE_WITH_TIMEOUT(runningJobs(), 0, 5000);
  QCOMPARE(stage.ascpLines(QStringLiteral("STOP")).size(), 2);
  for (const QString& line : stage.ascpLines(QStringLiteral("STOP")))
    QCOMPARE(field(line, QStringLiteral("reason")), QStringLiteral("cancel"));
  QVERIFY(stage.clientLog().contains(QStringLiteral("pause end signal has sent...")));
  QVERIFY(stage.clientLog().contains(QStringLiteral("cancel end signal has sent...")));
  // Nothing half-written is left on either side, and nothing is retried.
  QVERIFY(!QFileInfo::exists(stage.remote(QStringLiteral("root/out/slow.bin"))));
  QVERIFY(!QFileInfo::exists(stage.remote(QStringLiteral("root/out/slow.bin.partial"))));
  QVERIFY(!QFileInfo::exists(stage.local(QStringLiteral("down/slow.bin"))));
  QVERIFY(!QFileInfo::exists(stage.local(QStringLiteral("down/slow.bin.partial"))));
  QTest::qWait(300);
  QVERIFY(driver.retrans.isEmpty());
  QVERIFY(driver.failures.isEmpty());
}

void TestRuxoAspera::rateChangeAndSwitchToRuxo()
{
  Stage stage;
  QVERIFY(RuxoTest::writeRandomFile(stage.local(QStringLiteral("slow.bin")), 3000 * KiB, 8));
  RuxoClient client(stage.properties());
  Driver driver(client);
  RuxoTransTask up = stage.task(RUXOCMD_UPLOAD, QStringLiteral("slow.bin"), stage.local(), QStringLiteral("out"));
  up.transConfig.asperaConfig.nUploadRate = 50;
  client.BuildTransferTask(up);
  QTRY_COMPARE_WITH_TIMEOUT(driver.created.size(), 1, 5000);
  const qint64 id = driver.created.first().nId;
  QVERIFY(driver.waitProgress(id, 1, 30000));

  // A new configuration for the sub-center: a higher rate reaches the
  // running job, and the queue goes back to RUXO after the current file.
  RuxoTransConfig config = up.transConfig;
  config.asperaConfig.nUploadRate = 20000;
  config.nUploadMethod = 0;
  client.SetRuxoParams(config);
  // (The session's start already set the rate once, to the same value.)
  const auto lastRate = [&] {
    const QStringList rates = stage.ascpLines(QStringLiteral("RATE"));
    return rates.isEmpty() ? QString() : field(rates.last(), QStringLiteral("rate"));
  };
  QTRY_COMPARE_WITH_TIMEOUT(lastRate(), QStringLiteral("160000"), 5000);
  QCOMPARE(field(stage.ascpLines(QStringLiteral("RATE")).first(), QStringLiteral("rate")), QStringLiteral("400"));
  QTRY_COMPARE_WITH_TIMEOUT(driver.finished.size(), 1, 20000);
  QVERIFY(RuxoTest::sameContent(stage.local(QStringLiteral("slow.bin")), stage.remote(QStringLiteral("root/out/slow.bin"))));
  QTRY_VERIFY_WITH_TIMEOUT(stage.clientLog().contains(QStringLiteral("switch transfer method to RUXO.")), 5000);
  QVERIFY(stage.clientLog().contains(QStringLiteral("Target transfer rate modified to: 160000 KBps")));
  // The job went back to the pool: its session still runs.
  QTRY_VERIFY_WITH_TIMEOUT(stage.clientLog().contains(QStringLiteral("cleanup...")), 5000);
  QCOMPARE(runningJobs(), 1);
  QVERIFY(stage.ascpLines(QStringLiteral("STOP")).isEmpty());
}

void TestRuxoAspera::stuckOrKilledAscp_data()
{
  QTest::addColumn<QByteArray>("stall");
  QTest::addColumn<bool>("kill");
  QTest::addColumn<QString>("logged");
  // The bound on a silent session or file. Where the session has to come up
  // first, it leaves a busy machine the seconds the stand-in may take to start.
  QTest::addColumn<QByteArray>("waitMs");
  QTest::newRow("session never starts") << QByteArray("session") << false << QStringLiteral("job ready exception...")
                                        << QByteArray("1000");
  QTest::newRow("file never moves") << QByteArray("files") << false << QStringLiteral("job continue exception...")
                                    << QByteArray("5000");
  QTest::newRow("killed mid-file") << QByteArray() << true << QStringLiteral("ascp ended without ending its session")
                                   << QByteArray("5000");
}

// A program that hangs or dies never leaves a request waiting for good: the
// waits are bounded, the job is stopped and the task ends.
void TestRuxoAspera::stuckOrKilledAscp()
{
  QFETCH(QByteArray, stall);
  QFETCH(bool, kill);
  QFETCH(QString, logged);
  QFETCH(QByteArray, waitMs);
  qputenv("ASCP_STALL", stall);
  qputenv("RUXO_C_ASPERA_WAIT_MS", waitMs);
  Stage stage;
  QVERIFY(RuxoTest::writeRandomFile(stage.local(QStringLiteral("c.bin")), 1000 * KiB, 3));
  RuxoClient client(stage.properties());
  Driver driver(client);
  RuxoTransTask up = stage.task(RUXOCMD_UPLOAD, QStringLiteral("c.bin"), stage.local(), QStringLiteral("out"));
  up.transConfig.nRetryLeft = 0;
  up.transConfig.asperaConfig.nUploadRate = 50;
  QElapsedTimer clock;
  clock.start();
  client.BuildTransferTask(up);
  if (kill) {
    QTRY_COMPARE_WITH_TIMEOUT(driver.created.size(), 1, 5000);
    QVERIFY(driver.waitProgress(driver.created.first().nId, 1, 30000));
    const QStringList starts = stage.ascpLines(QStringLiteral("START"));
    QCOMPARE(starts.size(), 1);
    QVERIFY(::kill(field(starts.first(), QStringLiteral("pid")).toInt(), SIGKILL) == 0);
  }
  QTRY_COMPARE_WITH_TIMEOUT(driver.failures.size(), 1, 20000);
  QVERIFY(clock.elapsed() < 15000);
  QVERIFY(driver.finished.isEmpty());
  QVERIFY2(stage.clientLog().contains(logged), qPrintable(stage.clientLog()));
  QTRY_COMPARE_WITH_TIMEOUT(runningJobs(), 0, 5000);
  QVERIFY(!QFileInfo::exists(stage.remote(QStringLiteral("root/out/c.bin"))));
  qunsetenv("RUXO_C_ASPERA_WAIT_MS");
  qunsetenv("ASCP_STALL");
}

void TestRuxoAspera::withoutUsableAscp_data()
{
  QTest::addColumn<QString>("ascp");
  QTest::addColumn<QString>("logged");
  QTest::newRow("missing") << QString() << QStringLiteral("ascp.exe missing.");
  QTest::newRow("not executable") << QStringLiteral("not a program") << QStringLiteral("applyJob failed...");
}

// The client looks for "aspera/ascp" beside the program: this test program
// is copied into a folder without a usable one and runs the child case there.
void TestRuxoAspera::withoutUsableAscp()
{
  QFETCH(QString, ascp);
  QFETCH(QString, logged);
  QTemporaryDir dir;
  const QString program = dir.filePath(QStringLiteral("tst_ruxo_aspera"));
  QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
  QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner));
  if (!ascp.isEmpty()) {
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("aspera")));
    QFile file(dir.filePath(QStringLiteral("aspera/ascp")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ascp.toUtf8());
    file.close();
    QVERIFY(QFile::setPermissions(file.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  }
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VNS_ASPERA_CHILD"), dir.path());
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(program, {QStringLiteral("childAsperaTaskFails")});
  QVERIFY(child.waitForFinished(60000));
  const QString output = QString::fromLocal8Bit(child.readAll());
  QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
  QFile log(dir.filePath(QStringLiteral("client.log")));
  QVERIFY(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  QVERIFY2(text.contains(logged), qPrintable(text));
  QVERIFY2(text.contains(QStringLiteral("applyJob failed...")), qPrintable(text));
}

// Run by withoutUsableAscp in its staged folder: an Aspera upload ends as a
// failure, promptly.
void TestRuxoAspera::childAsperaTaskFails()
{
  const QString folder = qEnvironmentVariable("VNS_ASPERA_CHILD");
  if (folder.isEmpty())
    QSKIP("runs as the child of withoutUsableAscp");
  qputenv("RUXO_C_RETRY_MS", "100");
  const QString properties = QDir(folder).filePath(QStringLiteral("log.properties"));
  QVERIFY(writeLogProperties(properties, QDir(folder).filePath(QStringLiteral("client.log"))));
  QVERIFY(RuxoTest::writeRandomFile(QDir(folder).filePath(QStringLiteral("c.bin")), 10 * KiB, 3));
  Stage stage;
  RuxoClient client(properties);
  Driver driver(client);
  RuxoTransTask up = stage.task(RUXOCMD_UPLOAD, QStringLiteral("c.bin"), folder, QStringLiteral("out"));
  up.transConfig.nRetryLeft = 1;
  QElapsedTimer clock;
  clock.start();
  client.BuildTransferTask(up);
  QTRY_COMPARE_WITH_TIMEOUT(driver.failures.size(), 1, 30000);
  QVERIFY(clock.elapsed() < 20000);
  QVERIFY(driver.finished.isEmpty());
}

// A request that has carried its task quits on its pool thread; the owner
// deletes it on its own thread, and only once that run has returned.
void TestRuxoAspera::requestOutlivesItsRun()
{
  Stage stage;
  QVERIFY(RuxoTest::writeRandomFile(stage.local(QStringLiteral("c.bin")), 10 * KiB, 3));
  QuitWatch watch;
  RuxoClient client(stage.properties());
  Driver driver(client);
  client.BuildTransferTask(stage.task(RUXOCMD_UPLOAD, QStringLiteral("c.bin"), stage.local(), QStringLiteral("out")));
  QTRY_COMPARE_WITH_TIMEOUT(driver.finished.size(), 1, 30000);
  QTRY_COMPARE_WITH_TIMEOUT(watch.counts().quits, 1, 10000);
  QTRY_COMPARE_WITH_TIMEOUT(watch.counts().deleted, 1, 10000);
  QCOMPARE(watch.counts().deletedInEmission, 0);
}

void TestRuxoAspera::stopAfterRunEnded_data()
{
  // The stand-in refuses the session that carries the first (below).
  StopAfterRun::addRows(QStringLiteral("refused.bin"), QStringLiteral("good.bin"));
}

// A pause or cancel that reaches a request after its run has read its state
// for the last time, before the client's thread has taken the request back:
// the run has nothing left to stop, and the stop still gets its one end.
void TestRuxoAspera::stopAfterRunEnded()
{
  const StopAfterRun stop = StopAfterRun::fetch();
  const RUXOCMDTYPE eType = stop.type;
  const QString& fileName = stop.fileName;
  // A session that fails at once, before the run waits for it: the run
  // fails without a wait bound to run out, whatever the load.
  if (fileName == QLatin1String("refused.bin"))
    qputenv("ASCP_EXPECT_PASSWORD", "not-the-password");
  const auto unset = qScopeGuard([] { qunsetenv("ASCP_EXPECT_PASSWORD"); });
  Stage stage;
  QVERIFY(RuxoTest::writeRandomFile(stage.local(fileName), 10 * KiB, 5));
  QVERIFY(RuxoTest::writeRandomFile(stage.remote(QStringLiteral("root/in/") + fileName), 10 * KiB, 6));
  QuitHold hold;
  RuxoClient client(stage.properties());
  Driver driver(client);
  RuxoTransTask task = eType == RUXOCMD_UPLOAD
                         ? stage.task(eType, fileName, stage.local(), QStringLiteral("out"))
                         : stage.task(eType, fileName, QStringLiteral("in"), stage.local(QStringLiteral("down")));
  task.transConfig.nRetryLeft = 0;
  client.BuildTransferTask(task);
  QCOMPARE(endsAfterHeldStop(driver, hold, stop), stop.ends);
}

// The stand-in copies between local folders: in the program folder it would
// turn a user's FASP upload into a local copy reported as done. Only the test
// programs have it; the program folder's client reports "ascp.exe missing.".
void TestRuxoAspera::programFolderHasNoStandIn()
{
  const QDir programFolder(qEnvironmentVariable("VNS_BUILD_BIN"));
  const QDir testFolder(qEnvironmentVariable("VNS_TEST_BIN"));
  QVERIFY(programFolder.exists());
  QVERIFY(!QFileInfo::exists(programFolder.filePath(QStringLiteral("aspera/ascp"))));
  QVERIFY(!QFileInfo::exists(programFolder.filePath(QStringLiteral("aspera"))));
  QVERIFY(QFileInfo(testFolder.filePath(QStringLiteral("aspera/ascp"))).isExecutable());
  QVERIFY(!QFileInfo(testFolder.filePath(QStringLiteral("aspera"))).isSymLink());
}

QTEST_GUILESS_MAIN(TestRuxoAspera)
#include "tst_ruxo_aspera.moc"
