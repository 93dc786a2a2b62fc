// RuxoClient in this process against the server host on loopback: task
// building and folder expansion, folder round trips, retries after a server
// crash, pause and resume, connection reuse and idle closing, progress and
// status reports, rate algorithms, failures that cannot heal, the peer's
// cancel and deleting the client while transfers run.

#include <ruxo_base.h>
#include <ruxo_c.h>
#include <ruxo_ccc.h>
#include <ruxo_hostile_peer.h>
#include <ruxo_listing_peer.h>
#include <ruxo_test_support.h>
#include <ruxo_tool_support.h>

#include "ruxo_client_driver.h"
#include "ruxo_quit_hold.h"
#include "vns_signalwait.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr qint64 MiB = 1024LL * 1024;

// What the client's monitor reports of the one running upload, taken as it
// sends each report, on its own thread: the time, the queue's rate (Mbit/s)
// and the upload's byte count; and the times it sends its status reports. On
// a loaded machine the reports reach the test thread late and bunched, so the
// times they arrive do not give the periods the monitor keeps.
class RateStamps
{
public:
  struct Stamp
  {
    qint64 ms;
    double rate;
    qint64 transferred;
  };

  RateStamps()
  {
    clock.start();
    current = this;
    callbacks.signal_begin_callback = &RateStamps::begin;
    qt_register_signal_spy_callbacks(&callbacks);
  }
  ~RateStamps()
  {
    qt_register_signal_spy_callbacks(nullptr);
    current = nullptr;
  }

  QVector<Stamp> stamps()
  {
    std::lock_guard<std::mutex> locker(lock);
    return list;
  }

  QVector<qint64> statusTimes()
  {
    std::lock_guard<std::mutex> locker(lock);
    return statuses;
  }

private:
  // Each round of the monitor sends the task's progress, then its queue's rate.
  static void begin(QObject* caller, int signalIndex, void** argv)
  {
    RateStamps* self = current;
    if (!self)
      return;
    const char* const monitor = "RUXO::RuxoClientPrivate";
    if (isSignal(caller, signalIndex, monitor, "SigTaskProgress")) {
      std::lock_guard<std::mutex> locker(self->lock);
      self->transferred = static_cast<const RuxoProgress*>(argv[2])->nTransferred;
    } else if (isSignal(caller, signalIndex, monitor, "SigTotalRate") &&
               *static_cast<const RUXOCMDTYPE*>(argv[2]) == RUXOCMD_UPLOAD) {
      std::lock_guard<std::mutex> locker(self->lock);
      self->list.append({self->clock.elapsed(), *static_cast<const double*>(argv[1]), self->transferred});
    } else if (isSignal(caller, signalIndex, monitor, "SigSysStatus")) {
      std::lock_guard<std::mutex> locker(self->lock);
      self->statuses.append(self->clock.elapsed());
    }
  }

  static inline std::atomic<RateStamps*> current{nullptr};
  QSignalSpyCallbackSet callbacks{};
  QElapsedTimer clock;
  std::mutex lock;
  QVector<Stamp> list;  // guarded by lock
  QVector<qint64> statuses; // guarded by lock
  qint64 transferred = 0; // guarded by lock
};

// A mount folder with the default application folder ("ruxo", user "u"), a
// client working folder and a host. The test process works in the client
// folder, where the handler writes its task log.
struct Stage
{
  Stage()
    : host(QDir(dir.path()).filePath(QStringLiteral("mount")), QStringList(), dir.path())
  {
    QDir(dir.path()).mkpath(QStringLiteral("mount/ruxo/u"));
    QDir(dir.path()).mkpath(QStringLiteral("client"));
    QDir::setCurrent(client());
  }

  QString user(const QString& path = QString()) const { return dir.filePath(QStringLiteral("mount/ruxo/u/") + path); }
  QString client(const QString& path = QString()) const { return dir.filePath(QStringLiteral("client/") + path); }

  RuxoTransTask task(RUXOCMDTYPE type, const QString& fileName, const QString& src, const QString& dest) const
  {
    RuxoTransTask t;
    t.eType = type;
    t.strFileName = fileName;
    t.strSrcPath = src;
    t.strDestPath = dest;
    RuxoTransConfig& c = t.transConfig;
    c.strRootPath = QStringLiteral("/u");
    c.strAppKey = QStringLiteral("RUXO");
    c.strAppVersion = QStringLiteral("1.0.0");
    c.strSubCenterId = QStringLiteral("sc1");
    c.ruxoConfig.strServer = QStringLiteral("127.0.0.1");
    c.ruxoConfig.strPort = QString::number(host.port());
    c.ruxoConfig.strUserName = QStringLiteral("ruxo");
    c.ruxoConfig.nMss = 1500;
    return t;
  }

  int introductions() { return host.output().count(QStringLiteral("introduced socket=")); }

  QTemporaryDir dir;
  RuxoTest::ServerHost host;
};

// Relative path to MD5 of every file below root, and the relative folders.
QMap<QString, QByteArray> checksums(const QString& root, QStringList* folders = nullptr)
{
  QMap<QString, QByteArray> sums;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = QDir(root).relativeFilePath(path);
    if (it.fileInfo().isDir()) {
      if (folders)
        folders->append(relative);
      continue;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      continue;
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    sums.insert(relative, hash.result());
  }
  if (folders)
    folders->sort();
  return sums;
}

// Where a task's reports show fewer bytes than an earlier one; empty when
// they never fall.
QString fallInReports(const QList<RuxoProgress>& reports)
{
  for (int i = 1; i < reports.size(); ++i) {
    if (reports.at(i).nTransferred < reports.at(i - 1).nTransferred)
      return QStringLiteral("report %1 of %2: %3 bytes after %4")
        .arg(i)
        .arg(reports.size())
        .arg(reports.at(i).nTransferred)
        .arg(reports.at(i - 1).nTransferred);
  }
  return QString();
}

// A child's collected output into the test log, a line at a time: Qt Test
// cuts a single message at about 1 KiB, and a failure that only the child's
// log explains needs all of it.
void logOutput(const char* who, const QString& output)
{
  const QStringList lines = output.split(QLatin1Char('\n'));
  for (const QString& line : lines)
    qInfo("%s: %s", who, qPrintable(line));
}

QString taskLineBegin(RuxoTest::ServerHost& host, const QString& path)
{
  const QStringList lines = host.taskLines();
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    if (it->contains(QStringLiteral("ok=true")) && it->endsWith(path)) {
      const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("begin=(\\d+)")).match(*it);
      return match.captured(1);
    }
  }
  return QString();
}

} // namespace

class TestRuxoClient : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void defaultsAndStateCodes_data();
  void defaultsAndStateCodes();
  void taskIds();
  void buildTasks();
  void folderUploadExpansion_data();
  void folderUploadExpansion();
  void pauseAllMarksWaitingBatch();
  void logPropertiesFallback_data();
  void logPropertiesFallback();
  void folderRoundTrip();
  void serverKilledAndPaused();
  void resumedWhileServerDown();
  void connectionReuseAndIdleClose();
  void progressRateAndStatus();
  void progressHeldThroughRestart_data();
  void progressHeldThroughRestart();
  void rateAlgorithmModes_data();
  void rateAlgorithmModes();
  void unhealableErrorsFailAtOnce_data();
  void unhealableErrorsFailAtOnce();
  void listingBrokenOrRefused_data();
  void listingBrokenOrRefused();
  void peerCancelEndsOnce();
  void peerStopWhileRequestEnds_data();
  void peerStopWhileRequestEnds();
  void resubmitRightAfterFinish_data();
  void resubmitRightAfterFinish();
  void silentServerEndsRequest_data();
  void silentServerEndsRequest();
  void cancelWhileServerSilent_data();
  void cancelWhileServerSilent();
  void paramsWhileRequestsEnd();
  void deleteDuringTransfers();
  void stopRightAfterStart();
  void deleteRightAfterFailures();
  void cancelBeforeRunStarts();
  void stopAfterRunEnded_data();
  void stopAfterRunEnded();
  void resumeRightAfterStop_data();
  void resumeRightAfterStop();
  void pauseResumeStorm();
  void stopAllWhileServerSilent_data();
  void stopAllWhileServerSilent();
  void stopEachWhileServerSilent_data();
  void stopEachWhileServerSilent();
  void toolClientEngine();
  void serverHostEndsWithItsStarter();
};

void TestRuxoClient::defaultsAndStateCodes_data()
{
  QTest::addColumn<int>("bits");
  QTest::addColumn<int>("code");
  QTest::newRow("sent, acked, transferring") << (1 | 2 | 4) << 4;
  QTest::newRow("pausing and cancelling") << (16 | 64) << 16;
  QTest::newRow("ended and paused") << (4096 | 32) << 4096;
  QTest::newRow("acked alone") << 2 << 2;
  QTest::newRow("failed, dropped") << (256 | 8192) << 0;
}

void TestRuxoClient::defaultsAndStateCodes()
{
  QFETCH(int, bits);
  QFETCH(int, code);
  QCOMPARE(RuxoStateCode(bits), code);

  const RuxoTransTask task;
  QCOMPARE(task.nId, -1);
  QCOMPARE(task.eType, RUXOCMD_UNKNOWN);
  QCOMPARE(task.nStatus, 0);
  QCOMPARE(task.transConfig.nUploadMethod, 0);
  QCOMPARE(task.transConfig.nDownloadMethod, 0);
  QVERIFY(task.transConfig.bRetry);
  QCOMPARE(task.transConfig.nRetryLeft, std::numeric_limits<qint64>::max());
  QCOMPARE(task.transConfig.nVerifyMode, 0);
  QVERIFY(!task.transConfig.bReplace);
  const RuxoConfig& ruxo = task.transConfig.ruxoConfig;
  QCOMPARE(ruxo.strMode, QStringLiteral("fair"));
  QCOMPARE(ruxo.dPktSendPeriod, 100.0);
  QCOMPARE(ruxo.dCWndSize, 5000.0);
  QCOMPARE(ruxo.dMaxSendRate, -1.0);
  QVERIFY(ruxo.strRemoteMode.isEmpty());
  QCOMPARE(ruxo.dRemoteMaxSendRate, -1.0);
  QCOMPARE(ruxo.nMss, 1024);
  const RuxoAsperaConfig& aspera = task.transConfig.asperaConfig;
  QCOMPARE(aspera.nUploadRate, 45000);
  QCOMPARE(aspera.nUploadPolicy, 1);
  QVERIFY(aspera.bKeepAlive && !aspera.bMeasureBandwidth);
}

void TestRuxoClient::taskIds()
{
  QSet<qint64> ids;
  for (int i = 0; i < 20000; ++i) {
    const qint64 id = RuxoClient::NewTaskId();
    QVERIFY(id >= 0 && id <= 4294967295LL);
    ids.insert(id);
  }
  QCOMPARE(ids.size(), 20000);
}

void TestRuxoClient::buildTasks()
{
  Stage stage;
  RuxoClient client;
  Driver driver(client, false);

  // A folder download as handed in becomes a listing with a fresh id.
  client.BuildTransferTask(stage.task(RUXOCMD_LIST, QString(), QStringLiteral("tree"), stage.client()));
  QTRY_COMPARE_WITH_TIMEOUT(driver.builds, 1, 5000);
  QCOMPARE(driver.createdTypes, QList<RUXOCMDTYPE>{RUXOCMD_LISTDIR});
  QCOMPARE(driver.created.first().eType, RUXOCMD_LISTDIR);
  QVERIFY(driver.created.first().nId >= 0);

  // Without a root path the upload waits, parked; the same upload again is
  // reported as existing, without an id.
  RuxoTransTask upload = stage.task(RUXOCMD_UPLOAD, QStringLiteral("f"), stage.client(), QStringLiteral("d"));
  upload.transConfig.strRootPath.clear();
  client.BuildTransferTask(upload);
  QTRY_COMPARE_WITH_TIMEOUT(driver.builds, 2, 5000);
  QCOMPARE(driver.created.size(), 2);
  QVERIFY(driver.existing.isEmpty());
  client.DispatchTransTask(driver.created.at(1));
  // Parked once the queue shows nothing pending: the lookup of equal tasks
  // is not atomic across the queue's lists.
  const int seen = driver.statuses.size();
  QTRY_VERIFY_WITH_TIMEOUT(driver.statuses.size() > seen && driver.statuses.last().uploadQueue.nPending == 0, 5000);
  client.BuildTransferTasks({upload, upload});
  QTRY_COMPARE_WITH_TIMEOUT(driver.builds, 3, 5000);
  QCOMPARE(driver.existing.size(), 2);
  QCOMPARE(driver.existing.first().nId, -1);
  QCOMPARE(driver.created.size(), 2);

  // Cancel of the parked task finds it; cancel of an unknown id does not.
  QSignalSpy cancels(&client, &RuxoClient::SigCancelEnd);
  client.Cancel(driver.created.at(1).nId, RUXOCMD_UPLOAD);
  QVERIFY(cancels.wait(5000));
  QCOMPARE(cancels.at(0).at(2).toBool(), true);
  QCOMPARE(cancels.at(0).at(0).value<QList<RuxoTransTask>>().first().nId, driver.created.at(1).nId);
  client.Cancel(12345, RUXOCMD_UPLOAD);
  QVERIFY(cancels.wait(5000));
  QCOMPARE(cancels.at(1).at(2).toBool(), false);
  QCOMPARE(cancels.at(1).at(0).value<QList<RuxoTransTask>>().first().nId, 12345);
}

void TestRuxoClient::folderUploadExpansion_data()
{
  // Links below the folder A (holding f and the empty folder e), by name and
  // target, and the tasks the build makes of A for the destination /d.
  QTest::addColumn<QStringList>("links");
  QTest::addColumn<QStringList>("made");
  const QStringList plain = {"2 /d/A/ f", "34 /d/A ", "34 /d/A/e "};
  QTest::newRow("plain") << QStringList() << plain;
  // Followed, either link takes the walk round A again and again; e, holding
  // only the link, counts as empty.
  QTest::newRow("link to an ancestor") << QStringList{"e/up", ".."} << plain;
  QTest::newRow("link to itself") << QStringList{"self", "."} << plain;
  // A linked file is a file; a linked folder elsewhere is left out as well.
  QTest::newRow("linked file and folder") << QStringList{"lf", "f", "out", "../outside"}
                                          << QStringList{"2 /d/A/ f", "2 /d/A/ lf", "34 /d/A ", "34 /d/A/e "};
}

void TestRuxoClient::folderUploadExpansion()
{
  QFETCH(QStringList, links);
  QFETCH(QStringList, made);
  Stage stage;
  QDir().mkpath(stage.client(QStringLiteral("A/e")));
  QDir().mkpath(stage.client(QStringLiteral("outside")));
  QFile(stage.client(QStringLiteral("A/f"))).open(QIODevice::WriteOnly);
  QFile(stage.client(QStringLiteral("outside/o"))).open(QIODevice::WriteOnly);
  for (int i = 0; i + 1 < links.size(); i += 2) {
    const QString link = stage.client(QStringLiteral("A/") + links.at(i));
    QVERIFY(QFile::link(links.at(i + 1), link));
  }
  RuxoClient client;
  Driver driver(client, false);
  client.BuildTransferTask(stage.task(RUXOCMD_UPLOADDIR, QString(), stage.client(QStringLiteral("A")), QStringLiteral("/d")));
  QTRY_COMPARE_WITH_TIMEOUT(driver.builds, 1, 5000);
  QStringList built;
  for (const RuxoTransTask& t : qAsConst(driver.created))
    built << QStringLiteral("%1 %2 %3").arg(t.eType).arg(t.strDestPath, t.strFileName);
  built.sort();
  QCOMPARE(built, made);
  for (const RuxoTransTask& t : qAsConst(driver.created))
    QCOMPARE(t.transConfig.strSubCenterId, QStringLiteral("sc1"));
}

void TestRuxoClient::pauseAllMarksWaitingBatch()
{
  Stage stage;
  // A large folder keeps the build busy while the next batch waits.
  for (int d = 0; d < 20; ++d) {
    QDir().mkpath(stage.client(QStringLiteral("big/d%1").arg(d)));
    for (int f = 0; f < 250; ++f)
      QFile(stage.client(QStringLiteral("big/d%1/f%2").arg(d).arg(f))).open(QIODevice::WriteOnly);
  }
  RuxoClient client;
  Driver driver(client, false);
  client.BuildTransferTask(stage.task(RUXOCMD_UPLOADDIR, QString(), stage.client(QStringLiteral("big")), QStringLiteral("/x")));
  RuxoTransTask waiting = stage.task(RUXOCMD_UPLOAD, QStringLiteral("w"), stage.client(), QStringLiteral("/y"));
  client.BuildTransferTask(waiting);
  client.PauseAll(RUXOCMD_UPLOAD);
  QTRY_COMPARE_WITH_TIMEOUT(driver.builds, 2, 30000);
  const RuxoTransTask last = driver.created.last();
  QCOMPARE(last.strFileName, QStringLiteral("w"));
  QCOMPARE(last.nStatus, int(RUXO_STATE_PAUSED));
  QVERIFY(last.nId >= 0);
}

void TestRuxoClient::logPropertiesFallback_data()
{
  QTest::addColumn<QString>("content");
  QTest::addColumn<bool>("ownFile");
  QTest::newRow("missing") << QString() << false;
  QTest::newRow("invalid") << QStringLiteral("log4cpp.rootCategory=DEBUG, A\nlog4cpp.appender.A=no.such.Appender\n") << false;
  QTest::newRow("valid") << QStringLiteral("log4cpp.rootCategory=DEBUG, A\n"
                                           "log4cpp.appender.A=org.apache.log4cpp.FileAppender\n"
                                           "log4cpp.appender.A.fileName=%1\n"
                                           "log4cpp.appender.A.layout=org.apache.log4cpp.BasicLayout\n")
                         << true;
}

void TestRuxoClient::logPropertiesFallback()
{
  QFETCH(QString, content);
  QFETCH(bool, ownFile);
  Stage stage;
  const QString properties = stage.client(QStringLiteral("log.properties"));
  const QString own = stage.client(QStringLiteral("own.log"));
  if (!content.isEmpty()) {
    QFile file(properties);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write((content.contains(QLatin1String("%1")) ? content.arg(own) : content).toUtf8());
  }
  {
    RuxoClient client(properties);
  }
  // A broken or missing file leaves the basic log in the working folder.
  const QString written = ownFile ? own : stage.client(QStringLiteral("ruxo_c.log"));
  QFile log(written);
  QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(written));
  QVERIFY(log.readAll().contains("RuxoClient startup"));
}

void TestRuxoClient::folderRoundTrip()
{
  Stage stage;
  const QString tree = stage.client(QStringLiteral("tree"));
  int n = 0;
  for (int d = 0; d < 20; ++d) {
    for (int f = 0; f < 100; ++f) {
      const QString folder = QStringLiteral("%1/d%2/s%3").arg(tree).arg(d).arg(f % 4);
      QDir().mkpath(folder);
      ++n;
      QVERIFY(RuxoTest::writeRandomFile(QStringLiteral("%1/f%2.bin").arg(folder).arg(f), 512 + (n * 37) % 4096, n));
    }
  }
  QDir().mkpath(tree + QStringLiteral("/empty/inner"));
  QVERIFY(RuxoTest::writeRandomFile(tree + QStringLiteral("/big.bin"), 64 * MiB, 99));
  QVERIFY(stage.host.start());

  RuxoClient client;
  Driver driver(client);
  client.SetMaxConcurrence(RUXOCMD_UPLOAD, 2);
  client.SetMaxConcurrence(RUXOCMD_DOWNLOAD, 2);
  client.BuildTransferTask(stage.task(RUXOCMD_UPLOADDIR, QString(), tree, QStringLiteral("up")));
  QVERIFY2(driver.waitDone(1, 240000), qPrintable(QStringLiteral("%1 left").arg(driver.outstanding.size())));
  QVERIFY(driver.failures.isEmpty());

  // Into a new folder: the listing creates the folder named after the source.
  client.BuildTransferTask(stage.task(RUXOCMD_LIST, QString(), QStringLiteral("up/tree"), stage.client(QStringLiteral("back"))));
  QVERIFY2(driver.waitDone(2, 240000), qPrintable(QStringLiteral("%1 left").arg(driver.outstanding.size())));
  QVERIFY(driver.failures.isEmpty());

  QStringList sourceFolders;
  QStringList uploadedFolders;
  QStringList downloadedFolders;
  const auto source = checksums(tree, &sourceFolders);
  QCOMPARE(source.size(), 2001);
  QCOMPARE(checksums(stage.user(QStringLiteral("up/tree")), &uploadedFolders), source);
  QCOMPARE(checksums(stage.client(QStringLiteral("back/tree")), &downloadedFolders), source);
  QCOMPARE(uploadedFolders, sourceFolders);
  QCOMPARE(downloadedFolders, sourceFolders);
}

void TestRuxoClient::serverKilledAndPaused()
{
  Stage stage;
  QVERIFY(RuxoTest::writeRandomFile(stage.client(QStringLiteral("big.bin")), 64 * MiB, 5));
  QVERIFY(stage.host.start());
  const quint16 port = stage.host.port();
  qputenv("RUXO_C_RETRY_MS", "200");
  RuxoClient client;
  Driver driver(client);

  // The server dies in the middle: the task comes back for another attempt
  // and, once the server is back, ends from where it stopped. The rate keeps
  // the middle there for seconds.
  RuxoTransTask upload = stage.task(RUXOCMD_UPLOAD, QStringLiteral("big.bin"), stage.client(), QStringLiteral("k"));
  upload.transConfig.ruxoConfig.dMaxSendRate = 8.0 * MiB;
  client.BuildTransferTask(upload);
  QTRY_COMPARE_WITH_TIMEOUT(driver.created.size(), 1, 5000);
  const qint64 id = driver.created.first().nId;
  QVERIFY(driver.waitProgress(id, 16 * MiB, 60000));
  stage.host.kill();
  QVERIFY(stage.host.start(port));
  QTRY_VERIFY_WITH_TIMEOUT(!driver.retrans.isEmpty(), 90000);
  QCOMPARE(driver.retrans.first().nId, id);
  QVERIFY(driver.waitDone(1, 120000));
  QVERIFY(driver.failures.isEmpty());
  QVERIFY(RuxoTest::sameContent(stage.client(QStringLiteral("big.bin")), stage.user(QStringLiteral("k/big.bin"))));
  QVERIFY2(taskLineBegin(stage.host, QStringLiteral("k/big.bin")).toLongLong() > 0, qPrintable(stage.host.output()));

  // Paused, then resumed with a new id from the temporary file.
  RuxoTransTask second = upload;
  second.strDestPath = QStringLiteral("p");
  client.BuildTransferTask(second);
  QTRY_COMPARE_WITH_TIMEOUT(driver.created.size(), 2, 5000);
  const qint64 secondId = driver.created.last().nId;
  QVERIFY(driver.waitProgress(secondId, 16 * MiB, 60000));
  client.PauseAll(RUXOCMD_UPLOAD);
  QTRY_COMPARE_WITH_TIMEOUT(driver.paused.size(), 1, 20000);
  QCOMPARE(driver.paused.first().nId, secondId);
  QVERIFY(driver.paused.first().nStatus & RUXO_STATE_PAUSING);
  QVERIFY(QFileInfo::exists(stage.user(QStringLiteral("p/big.bin.RUXO.cache"))));
  client.StartPausedTask(driver.paused, RUXOCMD_UPLOAD);
  QVERIFY(driver.waitDone(2, 120000));
  // The resumed run ends by finishing, not by failing (which would also
  // leave nothing outstanding).
  QCOMPARE(driver.failures.size(), 0);
  QCOMPARE(driver.finished.size(), 2);
  QVERIFY(driver.finished.last().nId != secondId);
  QVERIFY(RuxoTest::sameContent(stage.client(QStringLiteral("big.bin")), stage.user(QStringLiteral("p/big.bin"))));
  QVERIFY2(taskLineBegin(stage.host, QStringLiteral("p/big.bin")).toLongLong() > 0, qPrintable(stage.host.output()));
  qunsetenv("RUXO_C_RETRY_MS");
}

// A task resumed while the server is away fails its first attempt before any
// answer: it must come back for another, not vanish.
void TestRuxoClient::resumedWhileServerDown()
{
  Stage stage;
  QVERIFY(RuxoTest::writeRandomFile(stage.client(QStringLiteral("big.bin")), 32 * MiB, 7));
  QVERIFY(stage.host.start());
  const quint16 port = stage.host.port();
  qputenv("RUXO_C_RETRY_MS", "200");
  RuxoClient client;
  Driver driver(client);

  RuxoTransTask upload = stage.task(RUXOCMD_UPLOAD, QStringLiteral("big.bin"), stage.client(), QStringLiteral("p"));
  upload.transConfig.ruxoConfig.dMaxSendRate = 8.0 * MiB;
  client.BuildTransferTask(upload);
  QTRY_COMPARE_WITH_TIMEOUT(driver.created.size(), 1, 5000);
  const qint64 id = driver.created.first().nId;
  QVERIFY(driver.waitProgress(id, 4 * MiB, 60000));
  client.PauseAll(RUXOCMD_UPLOAD);
  QTRY_COMPARE_WITH_TIMEOUT(driver.paused.size(), 1, 20000);
  stage.host.kill();

  client.StartPausedTask(driver.paused, RUXOCMD_UPLOAD);
  QTRY_VERIFY_WITH_TIMEOUT(!driver.retrans.isEmpty(), 90000);
  const qint64 resumed = driver.retrans.first().nId;
  QVERIFY(resumed != id);
  QVERIFY(stage.host.start(port));
  QTRY_VERIFY_WITH_TIMEOUT(driver.endsOf(resumed).contains(QStringLiteral("finished")), 120000);
  QVERIFY(driver.failures.isEmpty());
  QVERIFY(RuxoTest::sameContent(stage.client(QStringLiteral("big.bin")), stage.user(QStringLiteral("p/big.bin"))));
  qunsetenv("RUXO_C_RETRY_MS");
}

void TestRuxoClient::connectionReuseAndIdleClose()
{
  Stage stage;
  for (int i = 0; i < 5; ++i)
    QVERIFY(RuxoTest::writeRandomFile(stage.client(QStringLiteral("f%1").arg(i)), 100000, i));
  QVERIFY(stage.host.start());
  // The idle interval and the bounds below grow with the build's time factor,
  // so that how late this thread hears of the last upload's end stays small
  // against them.
  const int idleMs = VNTestTime(1500);
  qputenv("RUXO_C_IDLE_MS", QByteArray::number(idleMs));
  RuxoClient client;
  qunsetenv("RUXO_C_IDLE_MS");
  Driver driver(client);
  QList<RuxoTransTask> uploads;
  for (int i = 0; i < 5; ++i)
    uploads << stage.task(RUXOCMD_UPLOAD, QStringLiteral("f%1").arg(i), stage.client(), QStringLiteral("r"));
  client.BuildTransferTasks(uploads);
  QVERIFY(driver.waitDone(1, 30000));
  QCOMPARE(driver.finished.size(), 5);
  QCOMPARE(stage.introductions(), 1);

  // The connection waits in the pool, then goes between one and two idle
  // intervals after it came back.
  QElapsedTimer idle;
  idle.start();
  QTRY_VERIFY_WITH_TIMEOUT(!driver.statuses.isEmpty() && driver.statuses.last().nConnectors == 1, 3000);
  QTRY_VERIFY_WITH_TIMEOUT(driver.statuses.last().nConnectors == 0, 6000);
  QVERIFY2(idle.elapsed() >= idleMs * 2 / 3, qPrintable(QString::number(idle.elapsed())));

  // The next session opens a new connection.
  client.BuildTransferTask(stage.task(RUXOCMD_UPLOAD, QStringLiteral("f0"), stage.client(), QStringLiteral("s")));
  QVERIFY(driver.waitDone(2, 30000));
  QCOMPARE(stage.introductions(), 2);
}

void TestRuxoClient::progressRateAndStatus()
{
  Stage stage;
  const qint64 size = 96 * MiB;
  QVERIFY(RuxoTest::writeRandomFile(stage.client(QStringLiteral("p.bin")), size, 3));
  QVERIFY(stage.host.start());
  RateStamps stamps;
  RuxoClient client;
  Driver driver(client);
  RuxoTransTask upload = stage.task(RUXOCMD_UPLOAD, QStringLiteral("p.bin"), stage.client(), QStringLiteral("q"));
  upload.transConfig.ruxoConfig.dMaxSendRate = 24.0 * MiB;
  client.BuildTransferTask(upload);
  QVERIFY(driver.waitDone(1, 60000));
  QCOMPARE(driver.finished.size(), 1);
  QCOMPARE(driver.finished.first().nTotalSize, size);

  const QList<RuxoProgress> reports = driver.progress.value(driver.finished.first().nId);
  QVERIFY2(reports.size() >= 2, qPrintable(QString::number(reports.size())));
  qint64 previous = 0;
  for (const RuxoProgress& p : reports) {
    QVERIFY(p.nTransferred >= previous);
    QVERIFY(p.nTransferred <= size);
    previous = p.nTransferred;
    if (p.nTotal != 0)
      QCOMPARE(p.nTotal, size);
  }
  QCOMPARE(reports.last().nTotal, size);

  // The rate reports are in Mbit/s, each over the time since the one
  // before: what they add up to over their periods is what the upload moved
  // meanwhile. On a loaded machine the upload moves in bursts and a single
  // report says little; the sum does not depend on that, and a report in
  // bytes or in kbit/s is off by eight or a thousand. The byte counts leave
  // out what sits in the send buffer, and the rate counts what was sent: the
  // two part by at most a buffer's worth.
  QVERIFY(!driver.rates.value(RUXOCMD_UPLOAD).isEmpty());
  const QVector<RateStamps::Stamp> stamped = stamps.stamps();
  QVERIFY2(stamped.size() >= 3, qPrintable(QString::number(stamped.size())));
  double reportedBits = 0;
  for (int i = 1; i < stamped.size(); ++i)
    reportedBits += stamped.at(i).rate * 1e6 * (stamped.at(i).ms - stamped.at(i - 1).ms) / 1000.0;
  const double movedBits = 8.0 * (stamped.last().transferred - stamped.first().transferred);
  QVERIFY2(movedBits >= 8.0 * size / 2, qPrintable(QString::number(movedBits)));
  QVERIFY2(reportedBits > movedBits * 0.6 && reportedBits < movedBits * 1.6,
           qPrintable(QStringLiteral("reported %1 Mbit, moved %2 Mbit").arg(reportedBits / 1e6).arg(movedBits / 1e6)));

  // Once a second, with the running upload counted. The times are those the
  // monitor sent them at: the test thread, which a loaded machine holds up
  // now and then, takes them in late and bunched (gaps of 683 and 2,345 ms
  // seen), but the monitor waits a second and then reports.
  QVERIFY(driver.statuses.size() >= 3);
  const QVector<qint64> statusTimes = stamps.statusTimes();
  QVERIFY2(statusTimes.size() >= 3, qPrintable(QString::number(statusTimes.size())));
  const double period = double(statusTimes.last() - statusTimes.first()) / (statusTimes.size() - 1);
  QVERIFY2(period > 900, qPrintable(QString::number(period)));
  for (int i = 1; i < statusTimes.size(); ++i) {
    const qint64 gap = statusTimes.at(i) - statusTimes.at(i - 1);
    QVERIFY2(gap < VNTestTime(2000), qPrintable(QString::number(gap)));
  }
  bool running = false;
  for (const RuxoClientSysStatus& s : qAsConst(driver.statuses))
    running = running || s.uploadQueue.nRunning == 1;
  QVERIFY(running);
}

void TestRuxoClient::progressHeldThroughRestart_data()
{
  QTest::addColumn<int>("type");
  QTest::newRow("upload") << int(RUXOCMD_UPLOAD);
  QTest::newRow("download") << int(RUXOCMD_DOWNLOAD);
}

// The source changes under a transfer with MD5 verification: the receiver
// drops what it got and the retry starts again from byte 0. The task's
// reports hold at what they showed until the new attempt passes it.
void TestRuxoClient::progressHeldThroughRestart()
{
  QFETCH(int, type);
  const bool upload = type == RUXOCMD_UPLOAD;
  const qint64 size = 48 * MiB;
  Stage stage;
  const QString source = upload ? stage.client(QStringLiteral("s.bin")) : stage.user(QStringLiteral("s/s.bin"));
  const QString target = upload ? stage.user(QStringLiteral("s/s.bin")) : stage.client(QStringLiteral("s/s.bin"));
  QVERIFY(QDir().mkpath(QFileInfo(source).path()));
  QVERIFY(RuxoTest::writeRandomFile(source, size, 8));
  QVERIFY(stage.host.start());
  qputenv("RUXO_C_RETRY_MS", "200");
  RuxoClient client;
  qunsetenv("RUXO_C_RETRY_MS");
  Driver driver(client);
  RuxoTransTask task =
    upload ? stage.task(RUXOCMD_UPLOAD, QStringLiteral("s.bin"), stage.client(), QStringLiteral("s"))
           : stage.task(RUXOCMD_DOWNLOAD, QStringLiteral("s.bin"), QStringLiteral("s"), stage.client(QStringLiteral("s")));
  task.transConfig.nVerifyMode = 3;
  task.transConfig.ruxoConfig.dMaxSendRate = 8.0 * MiB;
  task.transConfig.ruxoConfig.dRemoteMaxSendRate = 8.0 * MiB;
  client.BuildTransferTask(task);
  QTRY_COMPARE_WITH_TIMEOUT(driver.created.size(), 1, 5000);
  const qint64 id = driver.created.first().nId;
  QVERIFY(driver.waitProgress(id, 16 * MiB, 60000));
  // The last MiB, far beyond what the sender has read ahead.
  {
    QFile file(source);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(size - MiB));
    QCOMPARE(file.write(QByteArray(MiB, 'x')), MiB);
  }
  QVERIFY(driver.waitDone(1, 120000));
  QCOMPARE(driver.finished.size(), 1);
  QVERIFY(!driver.retrans.isEmpty());
  QVERIFY(RuxoTest::sameContent(source, target));
  const QList<RuxoProgress> reports = driver.progress.value(id);
  const QString fall = fallInReports(reports);
  QVERIFY2(fall.isEmpty(), qPrintable(fall));
  for (const RuxoProgress& p : reports)
    QVERIFY(p.nTransferred <= size);
}

void TestRuxoClient::rateAlgorithmModes_data()
{
  QTest::addColumn<QString>("mode");
  QTest::addColumn<QString>("line");
  QTest::newRow("ruxo_ccc1") << QStringLiteral("ruxo_ccc1") << QStringLiteral("change mode to ruxo_ccc1.");
  QTest::newRow("missing") << QStringLiteral("nosuch") << QStringLiteral("try change mode to nosuch, change mode to default.");
}

void TestRuxoClient::rateAlgorithmModes()
{
  QFETCH(QString, mode);
  QFETCH(QString, line);
  Stage stage;
  // A folder "cc" in the working folder must not be where algorithms come from.
  QDir().mkpath(stage.client(QStringLiteral("cc")));
  const QString properties = stage.client(QStringLiteral("log.properties"));
  const QString logFile = stage.client(QStringLiteral("modes.log"));
  {
    QFile file(properties);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("log4cpp.rootCategory=DEBUG, A\n"
                              "log4cpp.appender.A=org.apache.log4cpp.FileAppender\n"
                              "log4cpp.appender.A.fileName=%1\n"
                              "log4cpp.appender.A.layout=org.apache.log4cpp.BasicLayout\n")
                 .arg(logFile)
                 .toUtf8());
  }
  QVERIFY(RuxoTest::writeRandomFile(stage.client(QStringLiteral("m.bin")), 8 * MiB, 4));
  QVERIFY(stage.host.start());
  {
    RuxoClient client(properties);
    Driver driver(client);
    RuxoTransTask upload = stage.task(RUXOCMD_UPLOAD, QStringLiteral("m.bin"), stage.client(), QStringLiteral("m"));
    upload.transConfig.ruxoConfig.strMode = mode;
    client.BuildTransferTask(upload);
    QVERIFY(driver.waitDone(1, 60000));
    QCOMPARE(driver.finished.size(), 1);
  }
  QVERIFY(RuxoTest::sameContent(stage.client(QStringLiteral("m.bin")), stage.user(QStringLiteral("m/m.bin"))));
  QFile log(logFile);
  QVERIFY(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  QVERIFY2(text.contains(line), qPrintable(text.right(2000)));
}

void TestRuxoClient::unhealableErrorsFailAtOnce_data()
{
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("fileName");
  QTest::addColumn<bool>("localFile");
  QTest::newRow("local file missing") << int(RUXOCMD_UPLOAD) << QStringLiteral("nothing.bin") << false;
  QTest::newRow("remote file missing") << int(RUXOCMD_DOWNLOAD) << QStringLiteral("nothing.bin") << false;
  // Refused by the client end before anything is sent: a retry cannot heal them.
  QTest::newRow("control character in an upload") << int(RUXOCMD_UPLOAD) << QStringLiteral("bad\x01.bin") << true;
  QTest::newRow("control character in a download") << int(RUXOCMD_DOWNLOAD) << QStringLiteral("bad\x1f.bin") << false;
}

void TestRuxoClient::unhealableErrorsFailAtOnce()
{
  QFETCH(int, type);
  QFETCH(QString, fileName);
  QFETCH(bool, localFile);
  Stage stage;
  QVERIFY(stage.host.start());
  if (localFile)
    QVERIFY(RuxoTest::writeRandomFile(QDir(stage.client()).filePath(fileName), 4096, 5));
  RuxoClient client;
  Driver driver(client);
  const bool upload = type == RUXOCMD_UPLOAD;
  client.BuildTransferTask(stage.task(RUXOCMDTYPE(type), fileName, upload ? stage.client() : QStringLiteral("r"),
                                      upload ? QStringLiteral("r") : stage.client()));
  QVERIFY(driver.waitDone(1, 15000));
  QCOMPARE(driver.failures.size(), 1);
  QVERIFY(driver.retrans.isEmpty());
  QVERIFY(driver.finished.isEmpty());
}

void TestRuxoClient::listingBrokenOrRefused_data()
{
  // How the peer answers the first listing of "src"; a later one is whole.
  QTest::addColumn<bool>("refused");
  // The connection drops after the first batch: the listing is asked for
  // again, and lands where the first attempt was to.
  QTest::newRow("broken off") << false;
  // An entry that leads out of the listed folder: no attempt can do better.
  QTest::newRow("hostile entry") << true;
}

void TestRuxoClient::listingBrokenOrRefused()
{
  QFETCH(bool, refused);
  Stage stage;
  RuxoTest::ListingAnswer first;
  if (refused) {
    first.batches = {{{"/ok.txt", "file"}, {"/../evil.txt", "file"}, {"bLast", "true"}}};
  } else {
    first.batches = {{{"/sub", "dir"}, {"bLast", "false"}}};
    first.broken = true;
  }
  const RuxoTest::ListingAnswer whole{{{{"/sub", "dir"}, {"/sub/ok.txt", "file"}, {"/ok.txt", "file"}, {"bLast", "true"}}}};
  RuxoTest::ListingPeer peer({first, whole});
  QVERIFY(peer.start());
  qputenv("RUXO_C_RETRY_MS", "100");
  RuxoClient client;
  qunsetenv("RUXO_C_RETRY_MS");
  // Only the listing runs: the downloads it makes are read, not carried out.
  Driver driver(client, false);
  const QString dest = stage.client(QStringLiteral("D"));
  RuxoTransTask list = stage.task(RUXOCMD_LIST, QString(), QStringLiteral("src"), dest);
  list.transConfig.ruxoConfig.strPort = QString::number(peer.port());
  client.BuildTransferTask(list);
  QTRY_COMPARE_WITH_TIMEOUT(driver.created.size(), 1, 5000);
  client.DispatchTransTask(driver.created.first());
  QTRY_VERIFY_WITH_TIMEOUT(!driver.finished.isEmpty() || !driver.failures.isEmpty(), 30000);

  QStringList downloads;
  for (const RuxoTransTask& t : qAsConst(driver.created)) {
    if (t.eType == RUXOCMD_DOWNLOAD)
      downloads << QStringLiteral("%1 %2 %3").arg(QDir::cleanPath(t.strSrcPath), QDir::cleanPath(t.strDestPath), t.strFileName);
  }
  downloads.sort();
  QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/src/src")));
  if (refused) {
    QCOMPARE(driver.failures.size(), 1);
    QVERIFY(driver.retrans.isEmpty());
    QCOMPARE(peer.listings(), 1);
    QVERIFY(downloads.isEmpty());
    QCOMPARE(driver.failures.first().strDestPath, dest);
    QFile log(stage.client(QStringLiteral("ruxo_c.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("ListEntryRefused"));
  } else {
    QCOMPARE(driver.finished.size(), 1);
    QCOMPARE(driver.retrans.size(), 1);
    QCOMPARE(peer.listings(), 2);
    QCOMPARE(driver.finished.first().strDestPath, dest);
    QCOMPARE(downloads, (QStringList{QStringLiteral("src %1/src ok.txt").arg(dest),
                                     QStringLiteral("src/sub %1/src/sub ok.txt").arg(dest)}));
    QVERIFY(QFileInfo(dest + QStringLiteral("/src/sub")).isDir());
  }
}

void TestRuxoClient::peerCancelEndsOnce()
{
  Stage stage;
  QVERIFY(RuxoTest::writeRandomFile(stage.client(QStringLiteral("c.bin")), 256 * MiB, 6));
  QVERIFY(stage.host.start());
  RuxoClient client;
  Driver driver(client);
  RuxoTransTask upload = stage.task(RUXOCMD_UPLOAD, QStringLiteral("c.bin"), stage.client(), QStringLiteral("c"));
  upload.transConfig.ruxoConfig.dMaxSendRate = 20.0 * MiB;
  client.BuildTransferTask(upload);
  QTRY_COMPARE_WITH_TIMEOUT(driver.created.size(), 1, 5000);
  const qint64 id = driver.created.first().nId;
  QVERIFY(driver.waitProgress(id, 10 * MiB, 30000));
  stage.host.sendSignal(SIGUSR2);
  QTRY_COMPARE_WITH_TIMEOUT(driver.cancelled.size(), 1, 20000);
  QCOMPARE(driver.cancelled.first().nId, id);
  // No second outcome follows.
  VNThreadSignalSpy retrans(&client, &RuxoClient::SigRetrans);
  QVERIFY(!retrans.wait(3000));
  QVERIFY(driver.retrans.isEmpty());
  QVERIFY(driver.failures.isEmpty());
  QVERIFY(driver.finished.isEmpty());
}

void TestRuxoClient::peerStopWhileRequestEnds_data()
{
  QTest::addColumn<bool>("cancel");
  QTest::newRow("pause") << false;
  QTest::newRow("cancel") << true;
}

// The peer's pause or cancel comes on the transport's receive thread, from
// the rate control of the client's socket, and the peer repeats it until it
// is acknowledged, while the request it stopped ends and is deleted. Here a
// thread of the test is that receive thread: it finds the rate control
// through the socket id the client introduces itself with and keeps giving
// the command on it. The first one stops the request and closes its socket;
// UDT frees a closed socket's rate control no sooner than a second later.
// The first round's request is held where it announces its quit until the
// second round's task (the same file again) is built: a task the peer
// stopped does not make the next one a duplicate.
void TestRuxoClient::peerStopWhileRequestEnds()
{
  QFETCH(bool, cancel);
  Stage stage;
  QVERIFY(RuxoTest::writeRandomFile(stage.client(QStringLiteral("p.bin")), 1000, 3));
  QuitHold hold;
  RuxoClient client;
  Driver driver(client);
  const int rounds = 5;
  for (int round = 0; round < rounds; ++round) {
    std::atomic<int> commands{0};
    RuxoTest::HostileServer server;
    QVERIFY(server.start([cancel, &commands](int socket) {
      QString payload;
      if (!RUXO::RuxoBase::recv(socket, 3, payload))
        return;
      const int clientSocket = RUXO::RuxoBase::unSerializeParam(payload).value(QStringLiteral("clientSocket")).toInt();
      RUXO_CCC::RuxoCcc* control = RuxoTool::controlOf(clientSocket);
      if (!control)
        return;
      RUXO_CCC::RuxoCccProxy* proxy = control->proxy();
      QElapsedTimer clock;
      clock.start();
      int given = 0;
      for (; given < 10000000 && clock.elapsed() < 150; ++given)
        cancel ? emit proxy->sigCancel() : emit proxy->sigPause();
      commands = given;
    }));
    RuxoTransTask task = stage.task(RUXOCMD_UPLOAD, QStringLiteral("p.bin"), stage.client(), QStringLiteral("p"));
    task.transConfig.ruxoConfig.strPort = server.address().section(QLatin1Char(':'), 1);
    // Stopped by the peer, the task is not tried again.
    task.transConfig.bRetry = false;
    client.BuildTransferTask(task);
    if (round == 1) {
      QTRY_VERIFY_WITH_TIMEOUT(hold.held(), 20000);
      QTRY_COMPARE_WITH_TIMEOUT(driver.builds, 2, 20000);
      QCOMPARE(driver.existing.size(), 0);
      hold.release();
    }
    QList<RuxoTransTask>& stopped = cancel ? driver.cancelled : driver.paused;
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), round + 1, 20000);
    QCOMPARE(stopped.last().nId, driver.created.last().nId);
    server.wait();
    QVERIFY(commands > 0);
  }
  QVERIFY(driver.waitDone(rounds, 20000));
  QVERIFY(driver.finished.isEmpty());
  QVERIFY(driver.failures.isEmpty());
  QVERIFY(driver.retrans.isEmpty());
}

void TestRuxoClient::resubmitRightAfterFinish_data()
{
  QTest::addColumn<int>("type");
  QTest::newRow("upload") << int(RUXOCMD_UPLOAD);
  QTest::newRow("download") << int(RUXOCMD_DOWNLOAD);
}

// A file handed in again right after its transfer finished is a new task:
// the request that carried it still lists it until it has taken its next
// task or quit, and that must not make the new one a duplicate. The client's
// thread is held in the report of the end (where it would handle the
// request's quit) until the second build is through.
void TestRuxoClient::resubmitRightAfterFinish()
{
  QFETCH(int, type);
  const bool upload = type == RUXOCMD_UPLOAD;
  Stage stage;
  QVERIFY(QDir().mkpath(stage.user(QStringLiteral("r"))));
  QVERIFY(RuxoTest::writeRandomFile(upload ? stage.client(QStringLiteral("r.bin")) : stage.user(QStringLiteral("r/r.bin")),
                                    5000, 4));
  QVERIFY(stage.host.start());
  RuxoClient client;
  Driver driver(client);
  const RuxoTransTask task =
    upload ? stage.task(RUXOCMD_UPLOAD, QStringLiteral("r.bin"), stage.client(), QStringLiteral("r"))
           : stage.task(RUXOCMD_DOWNLOAD, QStringLiteral("r.bin"), QStringLiteral("r"), stage.client(QStringLiteral("r")));
  QSemaphore built;
  std::atomic<bool> first{true};
  std::atomic<bool> heldThrough{false};
  QObject::connect(&client, &RuxoClient::SigExistTasks, &client, [&](QList<RuxoTransTask>) { built.release(); },
                   Qt::DirectConnection);
  QObject::connect(&client, &RuxoClient::SigFinish, &client,
                   [&](RuxoTransTask) {
                     if (!first.exchange(false))
                       return;
                     client.BuildTransferTask(task);
                     // The first build has given its permit already.
                     heldThrough = built.tryAcquire(2, VNTestTime(20000));
                   },
                   Qt::DirectConnection);
  client.BuildTransferTask(task);
  QVERIFY(driver.waitDone(2, 30000));
  QVERIFY(heldThrough);
  QCOMPARE(driver.existing.size(), 0);
  QCOMPARE(driver.created.size(), 2);
  QCOMPARE(driver.finished.size(), 2);
  QVERIFY(driver.failures.isEmpty());
}

void TestRuxoClient::silentServerEndsRequest_data()
{
  QTest::addColumn<int>("type");
  QTest::newRow("upload") << int(RUXOCMD_UPLOAD);
  QTest::newRow("download") << int(RUXOCMD_DOWNLOAD);
  QTest::newRow("list") << int(RUXOCMD_LIST);
  QTest::newRow("createDir") << int(RUXOCMD_CREATEDIR);
}

// Two tasks of one queue: one for a server that took it and says nothing
// more, one for the host beside it. The host's is served; the silent one
// ends after its reply time and is tried again as any failed task, and fails
// once no try is left.
void TestRuxoClient::silentServerEndsRequest()
{
  QFETCH(int, type);
  const auto eType = static_cast<RUXOCMDTYPE>(type);
  Stage stage;
  QVERIFY(QDir().mkpath(stage.user(QStringLiteral("s"))));
  QVERIFY(RuxoTest::writeRandomFile(stage.client(QStringLiteral("s.bin")), 1000, 5));
  QVERIFY(RuxoTest::writeRandomFile(stage.user(QStringLiteral("s/s.bin")), 1000, 5));
  QVERIFY(stage.host.start());
  RuxoTest::SilentServer silent(true);
  QVERIFY(silent.start());
  qputenv("RUXO_C_RETRY_MS", "100");
  RuxoClient client;
  qunsetenv("RUXO_C_RETRY_MS");
  Driver driver(client);
  client.SetMaxConcurrence(RUXOCMD_UPLOAD, 2);
  client.SetMaxConcurrence(RUXOCMD_DOWNLOAD, 2);
  const auto make = [&](const QString& folder) {
    switch (eType) {
    case RUXOCMD_UPLOAD:
      return stage.task(eType, QStringLiteral("s.bin"), stage.client(), folder);
    case RUXOCMD_DOWNLOAD:
      return stage.task(eType, QStringLiteral("s.bin"), QStringLiteral("s"), stage.client(folder));
    case RUXOCMD_LIST:
      return stage.task(eType, QString(), QStringLiteral("s"), stage.client(folder));
    default:
      return stage.task(eType, QString(), QString(), folder);
    }
  };
  RuxoTransTask quiet = make(QStringLiteral("quiet"));
  quiet.transConfig.ruxoConfig.strPort = QString::number(silent.port());
  quiet.transConfig.ruxoConfig.nReplyTimeoutMs = VNTestTime(1000);
  quiet.transConfig.nRetryLeft = 1;
  client.BuildTransferTasks({quiet, make(QStringLiteral("served"))});
  QVERIFY(driver.waitDone(1, 60000));
  QCOMPARE(driver.failures.size(), 1);
  const qint64 quietId = driver.failures.first().nId;
  QCOMPARE(driver.created.first().nId, quietId);
  QCOMPARE(driver.retrans.size(), 1);
  QCOMPARE(driver.retrans.first().nId, quietId);
  QCOMPARE(silent.tasks(), 2);
  // The host's task (and, for a listing, the download it gave) went through.
  QVERIFY(!driver.finished.isEmpty());
  for (const RuxoTransTask& done : qAsConst(driver.finished))
    QVERIFY(done.nId != quietId);
  if (eType == RUXOCMD_UPLOAD)
    QVERIFY(RuxoTest::sameContent(stage.client(QStringLiteral("s.bin")), stage.user(QStringLiteral("served/s.bin"))));
  else if (eType == RUXOCMD_CREATEDIR)
    QVERIFY(QFileInfo(stage.user(QStringLiteral("served"))).isDir());
  else
    QVERIFY(QFileInfo::exists(stage.client(eType == RUXOCMD_LIST ? QStringLiteral("served/s/s.bin") : QStringLiteral("served/s.bin"))));
}

void TestRuxoClient::cancelWhileServerSilent_data()
{
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("introduce");
  QTest::newRow("upload") << int(RUXOCMD_UPLOAD) << true;
  QTest::newRow("download") << int(RUXOCMD_DOWNLOAD) << true;
  QTest::newRow("list") << int(RUXOCMD_LIST) << true;
  QTest::newRow("createDir") << int(RUXOCMD_CREATEDIR) << true;
  QTest::newRow("list, no introduction") << int(RUXOCMD_LIST) << false;
  QTest::newRow("createDir, no introduction") << int(RUXOCMD_CREATEDIR) << false;
}

// A cancel ends a request that waits for a silent server's answer, whatever
// its task, long before the reply time runs out.
void TestRuxoClient::cancelWhileServerSilent()
{
  QFETCH(int, type);
  QFETCH(bool, introduce);
  const auto eType = static_cast<RUXOCMDTYPE>(type);
  Stage stage;
  QVERIFY(RuxoTest::writeRandomFile(stage.client(QStringLiteral("c.bin")), 1000, 7));
  RuxoTest::SilentServer silent(introduce);
  QVERIFY(silent.start());
  RuxoClient client;
  Driver driver(client);
  RuxoTransTask task = eType == RUXOCMD_LIST       ? stage.task(eType, QString(), QStringLiteral("c"), stage.client(QStringLiteral("c")))
                       : eType == RUXOCMD_CREATEDIR ? stage.task(eType, QString(), QString(), QStringLiteral("c"))
                       : eType == RUXOCMD_UPLOAD    ? stage.task(eType, QStringLiteral("c.bin"), stage.client(), QStringLiteral("c"))
                                                    : stage.task(eType, QStringLiteral("c.bin"), QStringLiteral("c"), stage.client(QStringLiteral("c")));
  task.transConfig.ruxoConfig.strPort = QString::number(silent.port());
  client.BuildTransferTask(task);
  QTRY_COMPARE_WITH_TIMEOUT(driver.created.size(), 1, 5000);
  QVERIFY(silent.waitForTasks(1, 20000));
  const RuxoTransTask created = driver.created.first();
  client.Cancel(created.nId, created.eType);
  QTRY_COMPARE_WITH_TIMEOUT(driver.cancelled.size(), 1, 20000);
  QCOMPARE(driver.cancelled.first().nId, created.nId);
  QVERIFY(driver.waitDone(1, 10000));
  QVERIFY(driver.failures.isEmpty());
  QVERIFY(driver.retrans.isEmpty());
  QVERIFY(driver.finished.isEmpty());
}

void TestRuxoClient::paramsWhileRequestsEnd()
{
  Stage stage;
  const int perRound = 8;
  for (int i = 0; i < perRound; ++i) {
    QVERIFY(RuxoTest::writeRandomFile(stage.client(QStringLiteral("u%1").arg(i)), 1000 + i, i));
    QVERIFY(RuxoTest::writeRandomFile(stage.user(QStringLiteral("d%1").arg(i)), 1000 + i, i));
  }
  QVERIFY(stage.host.start());
  // Every application of the settings to an upload writes a debug line.
  QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
  RuxoClient client;
  Driver driver(client);
  client.SetMaxConcurrence(RUXOCMD_UPLOAD, perRound);
  client.SetMaxConcurrence(RUXOCMD_DOWNLOAD, perRound);
  // The settings the tasks carry, handed in again and again while requests
  // of both queues end and are deleted.
  const RuxoTransConfig config = stage.task(RUXOCMD_UPLOAD, QString(), QString(), QString()).transConfig;
  std::atomic<bool> stop{false};
  std::thread settings([&] {
    for (int i = 0; i < 10000000 && !stop; ++i)
      client.SetRuxoParams(config);
  });
  // Each round starts a request per file, and each ends when the round has
  // no task left for it.
  const int rounds = 25;
  for (int round = 0; round < rounds; ++round) {
    QList<RuxoTransTask> tasks;
    for (int i = 0; i < perRound; ++i) {
      const QString folder = QStringLiteral("r%1").arg(round);
      tasks << stage.task(RUXOCMD_UPLOAD, QStringLiteral("u%1").arg(i), stage.client(), folder)
            << stage.task(RUXOCMD_DOWNLOAD, QStringLiteral("d%1").arg(i), QString(), stage.client(folder));
    }
    client.BuildTransferTasks(tasks);
    if (!driver.waitDone(round + 1, 60000))
      break;
  }
  stop = true;
  settings.join();
  QCOMPARE(driver.builds, rounds);
  QVERIFY(driver.outstanding.isEmpty());
  // Each once: settings that reach a request as it ends leave its task ended.
  QCOMPARE(driver.finished.size(), rounds * perRound * 2);
  QVERIFY(driver.retrans.isEmpty());
  QVERIFY(driver.failures.isEmpty());
  QLoggingCategory::setFilterRules(QString());
}

void TestRuxoClient::deleteDuringTransfers()
{
  Stage stage;
  // At the rates below, both have most of their bytes to go when the client goes.
  QVERIFY(RuxoTest::writeRandomFile(stage.client(QStringLiteral("up.bin")), 64 * MiB, 7));
  QVERIFY(RuxoTest::writeRandomFile(stage.user(QStringLiteral("down.bin")), 64 * MiB, 8));
  QVERIFY(stage.host.start());
  auto client = std::make_unique<RuxoClient>();
  Driver driver(*client);
  RuxoTransTask upload = stage.task(RUXOCMD_UPLOAD, QStringLiteral("up.bin"), stage.client(), QStringLiteral("u"));
  upload.transConfig.ruxoConfig.dMaxSendRate = 4.0 * MiB;
  RuxoTransTask download = stage.task(RUXOCMD_DOWNLOAD, QStringLiteral("down.bin"), QString(), stage.client(QStringLiteral("d")));
  download.transConfig.ruxoConfig.dRemoteMaxSendRate = 4.0 * MiB;
  client->BuildTransferTasks({upload, download});
  QTRY_COMPARE_WITH_TIMEOUT(driver.created.size(), 2, 5000);
  for (const RuxoTransTask& t : qAsConst(driver.created))
    QVERIFY(driver.waitProgress(t.nId, 2 * MiB, 30000));
  QStringList moved;
  for (const RuxoTransTask& t : qAsConst(driver.created))
    moved << QStringLiteral("%1 %2").arg(t.eType == RUXOCMD_UPLOAD ? QStringLiteral("upload") : QStringLiteral("download"))
                                     .arg(driver.progress.value(t.nId).last().nTransferred);

  QElapsedTimer clock;
  clock.start();
  client.reset();
  QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
  // Both stopped part-way, their temporary files kept for a later resume.
  QVERIFY(QFileInfo::exists(stage.client(QStringLiteral("d/down.bin.RUXO.cache"))));
  QVERIFY(!QFileInfo::exists(stage.client(QStringLiteral("d/down.bin"))));
  const bool ended = stage.host.waitForText(QStringLiteral("ok=false"), 10000, 2);
  if (!ended)
    logOutput("server host", stage.host.output());
  QVERIFY2(ended, qPrintable(QStringLiteral("the host logged no stopped end of both transfers (bytes moved before "
                                            "the delete: %1); its output is above")
                               .arg(moved.join(QStringLiteral(", ")))));
  QVERIFY(QFileInfo::exists(stage.user(QStringLiteral("u/up.bin.RUXO.cache"))));
  QVERIFY(!QFileInfo::exists(stage.user(QStringLiteral("u/up.bin"))));
}

void TestRuxoClient::stopRightAfterStart()
{
  // A client deleted while its worker loops are still starting: each loop
  // must see the stop, whether it is before, in or past its first wait.
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < 300; ++i) {
    RuxoClient client;
  }
  qInfo("300 clients started and stopped in %lld ms", static_cast<long long>(clock.elapsed()));
}

void TestRuxoClient::deleteRightAfterFailures()
{
  // A client deleted as soon as its thread has handled a failed task (the
  // thread keeps the failure counts), several times: the deletion meets that
  // thread still ending and already ended.
  Stage stage;
  QVERIFY(stage.host.start());
  for (int i = 0; i < 5; ++i) {
    RuxoClient client;
    Driver driver(client);
    client.BuildTransferTask(
      stage.task(RUXOCMD_DOWNLOAD, QStringLiteral("nothing%1.bin").arg(i), QStringLiteral("r"), stage.client()));
    QVERIFY(driver.waitDone(1, 60000));
    QCOMPARE(driver.failures.size(), 1);
  }
}

void TestRuxoClient::cancelBeforeRunStarts()
{
  // A request listed as running whose run still waits for a pool thread:
  // a cancel that reaches it then ends the run as soon as it starts.
  Stage stage;
  QVERIFY(RuxoTest::writeRandomFile(stage.client(QStringLiteral("up.bin")), 4 * MiB, 3));
  QVERIFY(stage.host.start());
  QThreadPool* pool = QThreadPool::globalInstance();
  RuxoClient client;
  Driver driver(client);
  QList<qint64> unknownEnds;
  QObject::connect(&client, &RuxoClient::SigCancelEnd, &client,
                   [&unknownEnds](QList<RuxoTransTask> tasks, RUXOCMDTYPE, bool found) {
                     if (!found && !tasks.isEmpty())
                       unknownEnds.append(tasks.first().nId);
                   });
  // No pool thread for anything beyond the client's own loops.
  QTRY_COMPARE_WITH_TIMEOUT(pool->activeThreadCount(), 6, 5000);
  const int nThreads = pool->maxThreadCount();
  pool->setMaxThreadCount(pool->activeThreadCount());
  RuxoTransTask upload = stage.task(RUXOCMD_UPLOAD, QStringLiteral("up.bin"), stage.client(), QStringLiteral("u"));
  upload.transConfig.ruxoConfig.dMaxSendRate = 1.0 * MiB;
  client.BuildTransferTask(upload);
  QTRY_COMPARE_WITH_TIMEOUT(driver.created.size(), 1, 5000);
  const qint64 id = driver.created.first().nId;
  QTRY_VERIFY_WITH_TIMEOUT(!driver.statuses.isEmpty() && driver.statuses.last().uploadQueue.nRunning == 1, 10000);
  client.Cancel(id, RUXOCMD_UPLOAD);
  // Cancels are handled in turn: once one for an unknown id has come back,
  // the first has reached the request.
  client.Cancel(-7, RUXOCMD_UPLOAD);
  QTRY_VERIFY_WITH_TIMEOUT(unknownEnds.contains(-7), 10000);
  pool->setMaxThreadCount(nThreads);
  QVERIFY(driver.waitDone(1, 60000));
  QVERIFY(driver.finished.isEmpty());
  QVERIFY(!QFileInfo::exists(stage.user(QStringLiteral("u/up.bin"))));
}

void TestRuxoClient::stopAfterRunEnded_data()
{
  StopAfterRun::addRows(QStringLiteral("nothing.bin"), QStringLiteral("r.bin"));
}

// A pause or cancel that reaches a request after its run has read its state
// for the last time, before the client's thread has taken the request back:
// the run has nothing left to stop, and the stop still gets its one end.
void TestRuxoClient::stopAfterRunEnded()
{
  const StopAfterRun stop = StopAfterRun::fetch();
  const RUXOCMDTYPE eType = stop.type;
  const QString& fileName = stop.fileName;
  const bool upload = eType == RUXOCMD_UPLOAD;
  Stage stage;
  QVERIFY(QDir().mkpath(stage.user(QStringLiteral("r"))));
  QVERIFY(RuxoTest::writeRandomFile(stage.client(QStringLiteral("r.bin")), 5000, 4));
  QVERIFY(RuxoTest::writeRandomFile(stage.user(QStringLiteral("r/r.bin")), 5000, 4));
  QVERIFY(stage.host.start());
  QuitHold hold;
  RuxoClient client;
  Driver driver(client);
  client.BuildTransferTask(upload ? stage.task(eType, fileName, stage.client(), QStringLiteral("r"))
                                  : stage.task(eType, fileName, QStringLiteral("r"), stage.client(QStringLiteral("d"))));
  QCOMPARE(endsAfterHeldStop(driver, hold, stop), stop.ends);
}

void TestRuxoClient::resumeRightAfterStop_data()
{
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("cancel");
  QTest::newRow("paused upload, resumed") << int(RUXOCMD_UPLOAD) << false;
  QTest::newRow("paused download, resumed") << int(RUXOCMD_DOWNLOAD) << false;
  QTest::newRow("cancelled upload, handed in again") << int(RUXOCMD_UPLOAD) << true;
}

// A task paused (or cancelled) is handed in again the moment its end is
// reported, while the request that carried it still lists it: the client's
// thread has not taken the request back yet (held here where the request
// announces its quit). The stopped task does not make the new one a
// duplicate, which would leave the file with no task at all.
void TestRuxoClient::resumeRightAfterStop()
{
  QFETCH(int, type);
  QFETCH(bool, cancel);
  const auto eType = static_cast<RUXOCMDTYPE>(type);
  const bool upload = eType == RUXOCMD_UPLOAD;
  Stage stage;
  const QString source = upload ? stage.client(QStringLiteral("r.bin")) : stage.user(QStringLiteral("r/r.bin"));
  const QString target = upload ? stage.user(QStringLiteral("r/r.bin")) : stage.client(QStringLiteral("d/r.bin"));
  QVERIFY(QDir().mkpath(QFileInfo(source).path()));
  QVERIFY(RuxoTest::writeRandomFile(source, 16 * MiB, 9));
  QVERIFY(stage.host.start());
  QuitHold hold;
  RuxoClient client;
  Driver driver(client);
  RuxoTransTask task =
    upload ? stage.task(eType, QStringLiteral("r.bin"), stage.client(), QStringLiteral("r"))
           : stage.task(eType, QStringLiteral("r.bin"), QStringLiteral("r"), stage.client(QStringLiteral("d")));
  task.transConfig.ruxoConfig.dMaxSendRate = 4.0 * MiB;
  task.transConfig.ruxoConfig.dRemoteMaxSendRate = 4.0 * MiB;
  client.BuildTransferTask(task);
  QTRY_COMPARE_WITH_TIMEOUT(driver.created.size(), 1, 5000);
  const qint64 id = driver.created.first().nId;
  QVERIFY(driver.waitProgress(id, MiB, 60000));
  cancel ? client.Cancel(id, eType) : client.Pause(id, eType);
  const QList<RuxoTransTask>& stopped = cancel ? driver.cancelled : driver.paused;
  QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 20000);
  QTRY_VERIFY_WITH_TIMEOUT(hold.held(), 20000);
  if (cancel)
    client.BuildTransferTask(task);
  else
    client.StartPausedTask(stopped, eType);
  QTRY_COMPARE_WITH_TIMEOUT(driver.builds, 2, 20000);
  QCOMPARE(driver.existing.size(), 0);
  hold.release();
  QVERIFY(driver.waitDone(2, 120000));
  QCOMPARE(driver.finished.size(), 1);
  QVERIFY(driver.finished.first().nId != id);
  QVERIFY(driver.failures.isEmpty());
  QVERIFY(RuxoTest::sameContent(source, target));
}

// Every upload paused again and again, each resumed the moment its pause is
// reported (as the window does), with the server killed and started again
// in the middle: every file ends finished, none is left without a task.
void TestRuxoClient::pauseResumeStorm()
{
  Stage stage;
  const int files = 8;
  QStringList names;
  for (int i = 0; i < files; ++i) {
    names << QStringLiteral("s%1.bin").arg(i);
    QVERIFY(RuxoTest::writeRandomFile(stage.client(names.last()), 2 * MiB, 20 + i));
  }
  QVERIFY(stage.host.start());
  const quint16 port = stage.host.port();
  qputenv("RUXO_C_RETRY_MS", "200");
  RuxoClient client;
  qunsetenv("RUXO_C_RETRY_MS");
  Driver driver(client);
  client.SetMaxConcurrence(RUXOCMD_UPLOAD, files);
  int resumeCalls = 0;
  QObject::connect(&client, &RuxoClient::SigPauseEnd, &client,
                   [&](QList<RuxoTransTask> tasks, RUXOCMDTYPE eType, bool found) {
                     if (!found || tasks.isEmpty())
                       return;
                     ++resumeCalls;
                     client.StartPausedTask(tasks, eType);
                   });
  QList<RuxoTransTask> uploads;
  for (const QString& name : qAsConst(names)) {
    RuxoTransTask upload = stage.task(RUXOCMD_UPLOAD, name, stage.client(), QStringLiteral("s"));
    // The connections to one server share the rate: the 16 MiB take some
    // 16 s, well past the rounds, which wait for events only.
    upload.transConfig.ruxoConfig.dMaxSendRate = 1.0 * MiB;
    uploads << upload;
  }
  client.BuildTransferTasks(uploads);
  QTRY_COMPARE_WITH_TIMEOUT(driver.created.size(), files, 5000);
  const auto reports = [&driver] {
    int count = 0;
    for (const QList<RuxoProgress>& list : qAsConst(driver.progress))
      count += list.size();
    return count;
  };
  for (int round = 0; round < 4; ++round) {
    if (round == 2) {
      stage.host.kill();
      QVERIFY(stage.host.start(port));
    }
    // Moving again (or failing) before the next pause.
    const int before = reports();
    const int retried = driver.retrans.size();
    QTRY_VERIFY_WITH_TIMEOUT(reports() > before || driver.retrans.size() > retried, 30000);
    const int paused = driver.paused.size();
    client.PauseAll(RUXOCMD_UPLOAD);
    QTRY_VERIFY_WITH_TIMEOUT(driver.paused.size() > paused, 20000);
  }
  QTRY_VERIFY_WITH_TIMEOUT(driver.builds == 1 + resumeCalls && driver.outstanding.isEmpty(), 240000);
  QCOMPARE(driver.existing.size(), 0);
  QVERIFY(driver.failures.isEmpty());
  QStringList finished;
  for (const RuxoTransTask& t : qAsConst(driver.finished))
    finished << t.strFileName;
  finished.sort();
  QCOMPARE(finished, names);
  for (const QString& name : qAsConst(names))
    QVERIFY2(RuxoTest::sameContent(stage.client(name), stage.user(QStringLiteral("s/") + name)), qPrintable(name));
}

namespace {

// A server that takes every upload and then says nothing, and a client with
// room to run all of them at once.
struct SilentStage
{
  // Uploads of count files (prefix0.bin, ...) of the given size, each as
  // adjust leaves it; true once the client has made their tasks.
  bool start(const QString& prefix, int count, qint64 size, const std::function<void(int, RuxoTransTask&)>& adjust)
  {
    if (!silent.start())
      return false;
    client.SetMaxConcurrence(RUXOCMD_UPLOAD, count);
    for (int i = 0; i < count; ++i) {
      const QString name = QStringLiteral("%1%2.bin").arg(prefix).arg(i);
      if (!RuxoTest::writeRandomFile(stage.client(name), size, quint64(i)))
        return false;
      RuxoTransTask upload = stage.task(RUXOCMD_UPLOAD, name, stage.client(), prefix);
      upload.transConfig.ruxoConfig.strPort = QString::number(silent.port());
      adjust(i, upload);
      uploads << upload;
    }
    client.BuildTransferTasks(uploads);
    return QTest::qWaitFor([this, count] { return driver.created.size() == count; }, VNTestTime(5000));
  }

  // Until the stops have ended count tasks (or a minute has passed), calls
  // that take the upload queue's lock: settings for another storage, which
  // reach no request. The longest call.
  qint64 callsWhileStopping(QSignalSpy& ends, const QList<RuxoTransTask>& stopped, int count)
  {
    RuxoTransConfig elsewhere = uploads.first().transConfig;
    elsewhere.strSubCenterId = QStringLiteral("elsewhere");
    qint64 longest = 0;
    QElapsedTimer call;
    const QDeadlineTimer deadline(VNTestTime64(60000));
    while (stopped.size() < count && !deadline.hasExpired()) {
      call.start();
      client.SetRuxoParams(elsewhere);
      longest = qMax(longest, call.elapsed());
      ends.wait(10);
    }
    return longest;
  }

  Stage stage;
  RuxoTest::SilentServer silent{true};
  RuxoClient client;
  Driver driver{client};
  QList<RuxoTransTask> uploads;
};

} // namespace

void TestRuxoClient::stopAllWhileServerSilent_data()
{
  QTest::addColumn<bool>("cancel");
  QTest::newRow("cancel all") << true;
  QTest::newRow("pause all") << false;
}

// Every upload stopped while its server is connected and says nothing: the
// close of each socket waits a while (a second) for the server to take the
// stop in, which it never does. The calls the window makes meanwhile, which
// take the upload queue's lock, do not wait for those closes; under the lock
// one call waited for all of them, one after another.
void TestRuxoClient::stopAllWhileServerSilent()
{
  QFETCH(bool, cancel);
  const int transfers = 8;
  SilentStage f;
  QVERIFY(f.start(QStringLiteral("c"), transfers, 1000, [](int, RuxoTransTask&) {}));
  QVERIFY(f.silent.waitForTasks(transfers, 30000));
  Driver& driver = f.driver;
  QSignalSpy ends(&f.client, cancel ? &RuxoClient::SigCancelEnd : &RuxoClient::SigPauseEnd);
  cancel ? f.client.CancelAll(RUXOCMD_UPLOAD) : f.client.PauseAll(RUXOCMD_UPLOAD);
  const QList<RuxoTransTask>& stopped = cancel ? driver.cancelled : driver.paused;
  const qint64 longest = f.callsWhileStopping(ends, stopped, transfers);
  QCOMPARE(stopped.size(), transfers);
  // Half of what the closes of all of them wait in a row: far above a call
  // on a loaded machine, far below the first call that met the lock held.
  QVERIFY2(longest < transfers * 1000 / 2, qPrintable(QStringLiteral("a call took %1 ms").arg(longest)));
  QVERIFY(driver.waitDone(1, 20000));
  QVERIFY(driver.failures.isEmpty());
  QVERIFY(driver.retrans.isEmpty());
  QVERIFY(driver.finished.isEmpty());
}

void TestRuxoClient::stopEachWhileServerSilent_data()
{
  QTest::addColumn<bool>("cancel");
  // The stops follow the failure of the first file, whose server sent no
  // answer within the file's reply limit on either of its two tries.
  QTest::addColumn<bool>("afterFailure");
  QTest::newRow("pause each") << false << false;
  QTest::newRow("cancel each") << true << false;
  QTest::newRow("pause each after a file's tries") << false << true;
}

// A scene's uploads stopped task by task, as the file-transfer service stops
// them, while their server is connected and says nothing. The close of each
// socket waits a while (a second) for the server to take the stop in: the
// stops end together, and the client's thread, which relays every end, does
// not wait for one close after another. A call that takes the upload queue's
// lock meanwhile returns at once. Not a byte of these uploads moves, and no
// report shows one.
// Together is measured from the first end to the last: one close after
// another puts a close's wait between each end and the next, while a loaded
// machine's delay comes before all of them. Each end is also bounded from its
// own stop: one close's wait and a second for the machine, where ends that
// all came late together would still lie close to each other.
void TestRuxoClient::stopEachWhileServerSilent()
{
  QFETCH(bool, cancel);
  QFETCH(bool, afterFailure);
  const int transfers = 8;
  SilentStage f;
  QVERIFY(f.start(QStringLiteral("e"), transfers, 100000, [afterFailure](int i, RuxoTransTask& upload) {
    upload.transConfig.nRetryLeft = 1;
    // The others wait for the default limit, far beyond the test.
    if (afterFailure && i == 0)
      upload.transConfig.ruxoConfig.nReplyTimeoutMs = VNTestTime(1000);
  }));
  Driver& driver = f.driver;
  QList<RuxoTransTask> running = driver.created;
  if (afterFailure) {
    QTRY_COMPARE_WITH_TIMEOUT(driver.failures.size(), 1, VNTestTime(30000));
    const RuxoTransTask failed = driver.failures.first();
    QCOMPARE(failed.strFileName, QStringLiteral("e0.bin"));
    QCOMPARE(failed.strError, QLatin1String(RUXO::RuxoBase::ReplyTimeoutError));
    QCOMPARE(driver.retrans.size(), 1);
    // The two tries of the first file and one of each other file; the
    // others may still be on their way to the server when the first fails.
    QVERIFY(f.silent.waitForTasks(transfers + 1, 30000));
    QCOMPARE(f.silent.tasks(), transfers + 1);
    running.removeFirst();
  } else {
    QVERIFY(f.silent.waitForTasks(transfers, 30000));
  }
  // Each upload has been reported a few times since its server took it.
  const auto reported = [&driver, &running] {
    for (const RuxoTransTask& t : qAsConst(running)) {
      if (driver.progress.value(t.nId).size() < 3)
        return false;
    }
    return true;
  };
  QTRY_VERIFY_WITH_TIMEOUT(reported(), VNTestTime(20000));
  for (auto it = driver.progress.cbegin(); it != driver.progress.cend(); ++it) {
    for (const RuxoProgress& p : it.value())
      QVERIFY2(p.nTransferred == 0, qPrintable(QStringLiteral("task %1 showed %2 bytes").arg(it.key()).arg(p.nTransferred)));
  }

  QSignalSpy ends(&f.client, cancel ? &RuxoClient::SigCancelEnd : &RuxoClient::SigPauseEnd);
  const QList<RuxoTransTask>& stopped = cancel ? driver.cancelled : driver.paused;
  QElapsedTimer clock;
  clock.start();
  QList<qint64> endTimes;
  QHash<qint64, qint64> stoppedAt;
  QHash<qint64, qint64> endedAt;
  QObject::connect(&f.client, cancel ? &RuxoClient::SigCancelEnd : &RuxoClient::SigPauseEnd, &f.client,
                   [&endTimes, &endedAt, &clock](const QList<RuxoTransTask>& tasks) {
                     const qint64 now = clock.elapsed();
                     endTimes.append(now);
                     for (const RuxoTransTask& t : tasks)
                       endedAt.insert(t.nId, now);
                   });
  for (const RuxoTransTask& t : qAsConst(running)) {
    stoppedAt.insert(t.nId, clock.elapsed());
    cancel ? f.client.Cancel(t.nId, RUXOCMD_UPLOAD) : f.client.Pause(t.nId, RUXOCMD_UPLOAD);
  }
  const qint64 longest = f.callsWhileStopping(ends, stopped, running.size());
  QCOMPARE(stopped.size(), running.size());
  QVERIFY(!endTimes.isEmpty());
  // Within one close's wait of each other; one after another they came a
  // close's wait apart.
  const qint64 spread = endTimes.last() - endTimes.first();
  QVERIFY2(spread < VNTestTime(1000), qPrintable(QStringLiteral("the stops ended %1 ms to %2 ms after they began")
                                                     .arg(endTimes.first())
                                                     .arg(endTimes.last())));
  for (const RuxoTransTask& t : qAsConst(running)) {
    QVERIFY2(endedAt.contains(t.nId), qPrintable(QStringLiteral("no end of task %1").arg(t.nId)));
    const qint64 took = endedAt.value(t.nId) - stoppedAt.value(t.nId);
    QVERIFY2(took < VNTestTime(2000), qPrintable(QStringLiteral("task %1 ended %2 ms after its stop").arg(t.nId).arg(took)));
  }
  QVERIFY2(longest < VNTestTime(100), qPrintable(QStringLiteral("a call took %1 ms").arg(longest)));
  QVERIFY(driver.waitDone(1, 20000));
  QCOMPARE(driver.failures.size(), afterFailure ? 1 : 0);
  QCOMPARE(driver.retrans.size(), afterFailure ? 1 : 0);
  QVERIFY(driver.finished.isEmpty());
}

void TestRuxoClient::toolClientEngine()
{
  Stage stage;
  const QString tree = stage.client(QStringLiteral("t"));
  for (int i = 0; i < 30; ++i) {
    QDir().mkpath(QStringLiteral("%1/s%2").arg(tree).arg(i % 3));
    QVERIFY(RuxoTest::writeRandomFile(QStringLiteral("%1/s%2/f%3").arg(tree).arg(i % 3).arg(i), 1000 + i, i));
  }
  QDir().mkpath(tree + QStringLiteral("/hollow"));
  QVERIFY(stage.host.start());
  const QStringList common = {QStringLiteral("--engine"), QStringLiteral("client"), QStringLiteral("--limit"),
                              QStringLiteral("2"), QStringLiteral("--server"), stage.host.address(),
                              QStringLiteral("--root"), QStringLiteral("/u")};
  QString out;
  QString err;
  QCOMPARE(RuxoTest::runTransfer(stage.client(), common + QStringList{"upload-folder", tree, "up"}, &out, &err), 0);
  QVERIFY2(out.contains(QStringLiteral("ok tasks=30")), qPrintable(out + err));
  QCOMPARE(RuxoTest::runTransfer(stage.client(), common + QStringList{"download-folder", "up/t", "back"}, &out, &err), 0);
  QStringList sourceFolders;
  QStringList backFolders;
  QCOMPARE(checksums(stage.client(QStringLiteral("back/t")), &backFolders), checksums(tree, &sourceFolders));
  QCOMPARE(backFolders, sourceFolders);
  QCOMPARE(RuxoTest::runTransfer(stage.client(), common + QStringList{"mkdir", "made/here"}, &out, &err), 0);
  QVERIFY(QFileInfo(stage.user(QStringLiteral("made/here"))).isDir());
  QCOMPARE(RuxoTest::runTransfer(stage.client(), common + QStringList{"upload", "t/s0/f0", "one"}, &out, &err), 0);
  QVERIFY(RuxoTest::sameContent(tree + QStringLiteral("/s0/f0"), stage.user(QStringLiteral("one/f0"))));
}

namespace {

const char* const StartHostOption = "--start-host-in";

// Whether a process runs (one that has ended but is not yet reaped does not).
bool processRuns(qint64 pid)
{
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly))
    return false;
  const QByteArray line = stat.readAll();
  const int end = line.lastIndexOf(')');
  return end > 0 && line.size() > end + 2 && line.at(end + 2) != 'Z';
}

// This program started with StartHostOption and a mount folder: starts a
// server host through the tests' helper, says "host PID" and waits (a minute
// at most) to be killed.
int startHostAndWait(const QString& mount)
{
  RuxoTest::ServerHost host(mount);
  if (!host.start())
    return 1;
  std::printf("host %lld\n", static_cast<long long>(host.processId()));
  std::fflush(stdout);
  QThread::sleep(60);
  return 0;
}

} // namespace

// A test that dies (a crash, its watchdog) must not leave its server host
// running: the host goes with the process that started it.
void TestRuxoClient::serverHostEndsWithItsStarter()
{
  QTemporaryDir dir;
  QProcess starter;
  starter.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(StartHostOption), dir.path()});
  QVERIFY(starter.waitForStarted(VNTestTime(10000)));
  qint64 host = 0;
  QVERIFY(QTest::qWaitFor(
    [&] {
      const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("host (\\d+)")).match(QString::fromLatin1(starter.peek(4096)));
      host = match.captured(1).toLongLong();
      return host > 0 || starter.state() == QProcess::NotRunning;
    },
    VNTestTime(20000)));
  QVERIFY(host > 0);
  QVERIFY(processRuns(host));
  starter.kill();
  QVERIFY(starter.waitForFinished(VNTestTime(10000)));
  const bool ended = QTest::qWaitFor([host] { return !processRuns(host); }, VNTestTime(10000));
  if (!ended)
    ::kill(static_cast<pid_t>(host), SIGKILL);
  QVERIFY2(ended, "the server host outlived the process that started it");
}

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  if (argc == 3 && qstrcmp(argv[1], StartHostOption) == 0)
    return startHostAndWait(QString::fromLocal8Bit(argv[2]));
  app.setAttribute(Qt::AA_Use96Dpi, true);
  TestRuxoClient test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}
#include "tst_ruxo_client.moc"
