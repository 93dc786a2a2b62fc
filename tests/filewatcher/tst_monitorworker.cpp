#include "vns_busymarker.h"
#include "vns_monitorworker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

namespace {

const char* const DAY = "2018_05_12/_txtIndex/";

// Writes an index file (lines joined by '|' in strContent) below strRoot,
// making its folders; it appears under its name only once complete, as a
// careful writer would do it.
void WriteIndex(const QString& strRoot, const QString& strRelative, const QString& strContent)
{
  const QString strPath = strRoot + QLatin1Char('/') + strRelative;
  QDir().mkpath(QFileInfo(strPath).path());
  const QString strTemporary = strRoot + QStringLiteral("/.writing");
  QFile file(strTemporary);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QString(strContent).replace(QLatin1Char('|'), QLatin1Char('\n')).toUtf8());
  file.close();
  QVERIFY(QFile::rename(strTemporary, strPath));
}

// A marker clock a test moves by hand.
struct ManualClock
{
  QDateTime now = QDateTime(QDate(2018, 5, 12), QTime(12, 0, 0));
  VNMonitorOptions Options()
  {
    VNMonitorOptions options;
    options.fnNow = [this] { return now; };
    return options;
  }
};

// One watch_probe process; stopped (SIGKILL) when the object goes.
class Probe
{
public:
  explicit Probe(const QStringList& arguments)
  {
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
      while (m_process.canReadLine()) {
        const QStringList parts = QString::fromUtf8(m_process.readLine()).trimmed().split(QLatin1Char(' '));
        if (parts.size() == 4 && parts.first() == QLatin1String("report"))
          m_reports.append(parts.at(1));
      }
    });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(qEnvironmentVariable("VNS_TEST_BIN") + QStringLiteral("/watch_probe"), arguments);
  }
  ~Probe()
  {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(10000);
    }
  }
  bool Started() { return m_process.waitForStarted(10000); }
  // Ends the probe by closing its input and takes its last lines.
  bool Finish()
  {
    m_process.closeWriteChannel();
    return m_process.waitForFinished(20000) && m_process.exitCode() == 0;
  }
  void Kill()
  {
    m_process.kill();
    m_process.waitForFinished(10000);
  }
  const QStringList& Reports() const { return m_reports; }

private:
  QProcess m_process;
  QStringList m_reports;
};

QStringList ProbeArguments(const QString& strFolder, const QStringList& extra)
{
  return QStringList{QStringLiteral("--folder"), strFolder, QStringLiteral("--period"), QStringLiteral("1000")} + extra;
}

} // namespace

class TestMonitorWorker : public QObject
{
  Q_OBJECT

private slots:
  void layoutAndReports_data();
  void layoutAndReports();
  void staleness_data();
  void staleness();
  void markerTakenOnceAndTakenOver();
  void removeFailedTask();
  void releasedIndexFile();
  void endedBeforeTaken_data();
  void endedBeforeTaken();
  void readingDefersPass();
  void missingFolderAndVanishedFile();
  void scanPeriod_data();
  void scanPeriod();
  void twoProbesReportEachOnce_data();
  void twoProbesReportEachOnce();
  void killedProbesFilesTakenOver();
};

void TestMonitorWorker::layoutAndReports_data()
{
  // files: "relative path=line|line|..." (index files), "relative path@target"
  // (a symbolic link). reports, in order: "relative path range item;item;..."
  // with the items before the index file's own path.
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<QStringList>("reports");

  QTest::newRow("levels") << QStringList{"shotA.txt=/p/a_0001.ass", "2018_05_12/shot.txt=/p/a_0001.ass",
                                         "2018_05_12/_txtIndex/deeper/x.txt=/p/a_0001.ass",
                                         QString(DAY) + "shotA.txt=/p/shotA/shotA_0001.ass|/p/shotA/shotA_0002.ass|"
                                                        "/p/shotA/shotA_0003.ass"}
                          << QStringList{QString(DAY) + "shotA.txt 1-3 /p/shotA/shotA_0001.ass;/p/shotA/shotA_0001.ass;"
                                                        "/p/shotA/shotA_0002.ass;/p/shotA/shotA_0003.ass"};
  QTest::newRow("date names") << QStringList{"2018_13_01/_txtIndex/a.txt=/p/a_0002.ass",
                                             "18_05_12/_txtIndex/a.txt=/p/a_0002.ass",
                                             "2018_05_12.old/_txtIndex/a.txt=/p/a_0002.ass",
                                             "2018_02_31/_txtIndex/a.txt=/p/a_0002.ass",
                                             "1999_05_12/_txtIndex/a.txt=/p/a_0002.ass"}
                              << QStringList{"2018_02_31/_txtIndex/a.txt 2-2 /p/a_0002.ass;/p/a_0002.ass",
                                             "2018_05_12.old/_txtIndex/a.txt 2-2 /p/a_0002.ass;/p/a_0002.ass"};
  QTest::newRow("names and case") << QStringList{"2018_05_12/_TXTINDEX/a.txt=/p/a_0002.ass",
                                                 QString(DAY) + "shot.TXT=/p/a_0002.ass",
                                                 QString(DAY) + ".hidden.txt=/p/a_0002.ass",
                                                 "2018_05_13/_txtIndex/B.txt=/p/b_0002.ass",
                                                 "2018_05_13/_txtIndex/a.txt=/p/a_0003.ass",
                                                 "2018_05_13/_txtIndex/link.txt@2018_05_12/_TXTINDEX/a.txt"}
                                  << QStringList{"2018_05_12/_TXTINDEX/a.txt 2-2 /p/a_0002.ass;/p/a_0002.ass",
                                                 "2018_05_13/_txtIndex/a.txt 3-3 /p/a_0003.ass;/p/a_0003.ass",
                                                 "2018_05_13/_txtIndex/B.txt 2-2 /p/b_0002.ass;/p/b_0002.ass"};
  QTest::newRow("mixed lines") << QStringList{QString(DAY) + "m.txt=a.ass|notes|b.ass"}
                               << QStringList{QString(DAY) + "m.txt 0-1 a.ass;a.ass;notes;b.ass"};
  QTest::newRow("only empty lines") << QStringList{QString(DAY) + "e.txt=|   |\t|"}
                                    << QStringList{QString(DAY) + "e.txt 0--1 "};
  QTest::newRow("trimmed, glass") << QStringList{QString(DAY) + "g.txt=  /p/s_0005.ass  ||/p/s_0006.ass|/p/glass|x.ma"}
                                  << QStringList{QString(DAY) + "g.txt 5-7 /p/s_0005.ass;/p/s_0005.ass;/p/s_0006.ass;"
                                                                "/p/glass;x.ma"};
  QTest::newRow("digits overflow") << QStringList{QString(DAY) + "o.txt=/p/s_99999999999.ass"}
                                   << QStringList{QString(DAY) + "o.txt 0-0 /p/s_99999999999.ass;/p/s_99999999999.ass"};
  QTest::newRow("ended or taken") << QStringList{QString(DAY) + "ended.txt=/p/a_0001.ass", QString(DAY) + "ended.txt.E=",
                                                 QString(DAY) + "taken.txt=/p/a_0001.ass",
                                                 QString(DAY) + "taken.txt.B=20180512115959"}
                                  << QStringList();
}

void TestMonitorWorker::layoutAndReports()
{
  QFETCH(QStringList, files);
  QFETCH(QStringList, reports);
  QTemporaryDir dir;
  const QString strRoot = dir.path();
  for (const QString& strFile : qAsConst(files)) {
    const int nLink = strFile.indexOf(QLatin1Char('@'));
    if (nLink > 0) {
      QVERIFY(QFile::link(strRoot + QLatin1Char('/') + strFile.mid(nLink + 1),
                          strRoot + QLatin1Char('/') + strFile.left(nLink)));
      continue;
    }
    const int nEquals = strFile.indexOf(QLatin1Char('='));
    WriteIndex(strRoot, strFile.left(nEquals), strFile.mid(nEquals + 1));
  }

  ManualClock clock;
  VNMonitorWorker worker(strRoot, 30000, clock.Options());
  QSignalSpy spy(&worker, SIGNAL(fileChangeList(QStringList, QString)));
  worker.MonitorStart();
  QCOMPARE(spy.size(), reports.size());
  for (int i = 0; i < reports.size(); ++i) {
    const QString strExpected = reports.at(i);
    const int nFirst = strExpected.indexOf(QLatin1Char(' '));
    const int nSecond = strExpected.indexOf(QLatin1Char(' '), nFirst + 1);
    const QString strIndex = strRoot + QLatin1Char('/') + strExpected.left(nFirst);
    QStringList items = strExpected.mid(nSecond + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    items.append(strIndex);
    QCOMPARE(spy.at(i).at(0).toStringList(), items);
    QCOMPARE(spy.at(i).at(1).toString(), strExpected.mid(nFirst + 1, nSecond - nFirst - 1));
    // Taken with a stamped marker, so that no other instance takes it too.
    QCOMPARE(VNBusyMarker::ReadStamp(strIndex + ".B"), QByteArray("20180512120000"));
  }
  // Taken files are not reported again by later passes.
  worker.MonitorStart();
  worker.CheckTmpFile();
  worker.MonitorStart();
  QCOMPARE(spy.size(), reports.size());
}

void TestMonitorWorker::staleness_data()
{
  QTest::addColumn<QByteArray>("stamp");
  QTest::addColumn<QString>("now");
  QTest::addColumn<bool>("stale");
  QTest::newRow("300 s") << QByteArray("20180512120000") << "2018-05-12 12:05:00" << false;
  QTest::newRow("301 s") << QByteArray("20180512120000") << "2018-05-12 12:05:01" << true;
  QTest::newRow("across the hour") << QByteArray("20180512125955") << "2018-05-12 13:00:05" << false;
  QTest::newRow("across the year") << QByteArray("20181231235958") << "2019-01-01 00:00:03" << false;
  QTest::newRow("stamped ahead") << QByteArray("20180512120100") << "2018-05-12 12:00:00" << false;
  QTest::newRow("empty") << QByteArray() << "2018-05-12 12:00:00" << true;
  QTest::newRow("13 digits") << QByteArray("2018051212000") << "2018-05-12 12:00:00" << true;
  QTest::newRow("no such day") << QByteArray("20180230120000") << "2018-05-12 12:00:00" << true;
  QTest::newRow("not digits") << QByteArray("2018-05-12 12:0") << "2018-05-12 12:00:00" << true;
}

void TestMonitorWorker::staleness()
{
  QFETCH(QByteArray, stamp);
  QFETCH(QString, now);
  QFETCH(bool, stale);
  QCOMPARE(VNBusyMarker::IsStale(stamp, QDateTime::fromString(now, "yyyy-MM-dd hh:mm:ss"), 300), stale);
}

void TestMonitorWorker::markerTakenOnceAndTakenOver()
{
  QTemporaryDir dir;
  const QString strIndex = dir.path() + QLatin1Char('/') + DAY + "a.txt";
  const QString strMarker = strIndex + ".B";
  WriteIndex(dir.path(), QString(DAY) + "a.txt", "/p/a_0001.ass");
  ManualClock clockA, clockB;
  VNMonitorWorker a(dir.path(), 30000, clockA.Options());
  VNMonitorWorker b(dir.path(), 30000, clockB.Options());
  QSignalSpy spyA(&a, SIGNAL(fileChangeList(QStringList, QString, bool)));
  QSignalSpy spyB(&b, SIGNAL(fileChangeList(QStringList, QString, bool)));

  // Both listed the new file; a reads it first, b finds it taken.
  a.FileChanged(strIndex);
  QCOMPARE(spyA.size(), 1);
  // a made the marker: nobody had the file before it.
  QCOMPARE(spyA.at(0).at(2).toBool(), false);
  QCOMPARE(VNBusyMarker::ReadStamp(strMarker), QByteArray("20180512120000"));
  b.FileChanged(strIndex);
  b.MonitorStart();
  b.CheckTmpFile();
  b.MonitorStart();
  QCOMPARE(spyB.size(), 0);

  // a went away after its last refresh; b takes over once 300 s have passed.
  clockA.now = clockA.now.addSecs(20);
  a.SetTmpFile();
  QCOMPARE(VNBusyMarker::ReadStamp(strMarker), QByteArray("20180512120020"));
  clockB.now = clockA.now.addSecs(300);
  b.CheckTmpFile();
  b.MonitorStart();
  QCOMPARE(spyB.size(), 0);

  clockB.now = clockA.now.addSecs(301);
  {
    // Another instance is taking it over right now: b leaves it.
    const int fd = ::open(QFile::encodeName(strMarker).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX), 0);
    b.CheckTmpFile();
    b.MonitorStart();
    ::close(fd);
    QCOMPARE(spyB.size(), 0);
  }
  b.CheckTmpFile();
  b.CheckTmpFile();
  b.MonitorStart();
  QCOMPARE(spyB.size(), 1);
  // The report says so: a went silent and may have sent the scene already.
  QCOMPARE(spyB.at(0).at(2).toBool(), true);
  QCOMPARE(VNBusyMarker::ReadStamp(strMarker), VNBusyMarker::FormatStamp(clockB.now));

  // Ended: nobody takes it again, however old its marker.
  QFile(strIndex + ".E").open(QIODevice::ReadWrite);
  ManualClock clockD;
  clockD.now = clockB.now.addDays(2);
  VNMonitorWorker d(dir.path(), 30000, clockD.Options());
  QSignalSpy spyD(&d, SIGNAL(fileChangeList(QStringList, QString)));
  d.MonitorStart();
  d.CheckTmpFile();
  d.MonitorStart();
  QCOMPARE(spyD.size(), 0);
}

void TestMonitorWorker::removeFailedTask()
{
  QTemporaryDir dir;
  const QString strIndex = dir.path() + QLatin1Char('/') + DAY + "a.txt";
  WriteIndex(dir.path(), QString(DAY) + "a.txt", "/p/a_0001.ass");
  ManualClock clock;
  VNMonitorWorker worker(dir.path(), 30000, clock.Options());
  QSignalSpy spy(&worker, SIGNAL(fileChangeList(QStringList, QString)));
  worker.MonitorStart();
  QCOMPARE(spy.size(), 1);

  // Its own marker is refreshed, and an old stamp of its own is not a reason
  // to report it again.
  clock.now = clock.now.addSecs(10);
  worker.SetTmpFile();
  QCOMPARE(VNBusyMarker::ReadStamp(strIndex + ".B"), QByteArray("20180512120010"));
  clock.now = clock.now.addSecs(400);
  worker.MonitorStart();
  worker.CheckTmpFile();
  worker.MonitorStart();
  QCOMPARE(spy.size(), 1);

  worker.RemoveFailedTask(dir.path() + "/unknown.txt");
  worker.RemoveFailedTask(strIndex);
  worker.SetTmpFile();
  QCOMPARE(VNBusyMarker::ReadStamp(strIndex + ".B"), QByteArray("20180512120010"));
  worker.MonitorStart();
  worker.CheckTmpFile();
  worker.MonitorStart();
  QCOMPARE(spy.size(), 2);
  QCOMPARE(spy.at(1).at(0).toStringList().last(), strIndex);
}

// Released by the render core with nothing of it sent, an index file is
// never taken back as a silent owner's: the marker made for it goes, and it
// comes again as a new one, at the next scan or, held back, once the scene
// in its way has left the list. A marker taken over stays its first
// owner's, for whoever takes the index file next.
void TestMonitorWorker::releasedIndexFile()
{
  QTemporaryDir dir;
  const QString strIndex = dir.path() + QLatin1Char('/') + DAY + "a.txt";
  const QString strMarker = strIndex + ".B";
  WriteIndex(dir.path(), QString(DAY) + "a.txt", "/p/a_0001.ass");
  ManualClock clock;
  VNMonitorWorker worker(dir.path(), 30000, clock.Options());
  QSignalSpy spy(&worker, SIGNAL(fileChangeList(QStringList, QString, bool)));
  const auto release = [](VNMonitorWorker& taker, const QString& strFile, bool bWait, const QString& strHolder) {
    return QMetaObject::invokeMethod(&taker, "ReleaseIndexFile", Qt::DirectConnection, Q_ARG(QString, strFile),
                                     Q_ARG(bool, bWait), Q_ARG(QString, strHolder));
  };
  const auto sceneLeft = [&worker](const QString& strScene) {
    return QMetaObject::invokeMethod(&worker, "SceneLeft", Qt::DirectConnection, Q_ARG(QString, strScene));
  };
  worker.MonitorStart();
  QCOMPARE(spy.size(), 1);

  // Held back: no scan takes it, however long the scene in its way stays.
  QVERIFY(release(worker, strIndex, true, "/p/a_0001.ass"));
  QVERIFY(!QFile::exists(strMarker));
  clock.now = clock.now.addSecs(400);
  worker.MonitorStart();
  worker.CheckTmpFile();
  worker.MonitorStart();
  QVERIFY(sceneLeft("/q/a_0001.ass"));
  QCOMPARE(spy.size(), 1);
  QVERIFY(sceneLeft("/p/a_0001.ass"));
  QCOMPARE(spy.size(), 2);
  QCOMPARE(spy.at(1).at(2).toBool(), false);
  QCOMPARE(VNBusyMarker::ReadStamp(strMarker), VNBusyMarker::FormatStamp(clock.now));

  // Not held (its scene file was missing): taken again at the next scan.
  QVERIFY(release(worker, strIndex, false, QString()));
  QVERIFY(!QFile::exists(strMarker));
  worker.MonitorStart();
  QCOMPARE(spy.size(), 3);
  QCOMPARE(spy.at(2).at(2).toBool(), false);

  // The worker went silent; another took the index file over and let it go.
  ManualClock laterClock;
  laterClock.now = clock.now.addSecs(400);
  VNMonitorWorker later(dir.path(), 30000, laterClock.Options());
  QSignalSpy laterSpy(&later, SIGNAL(fileChangeList(QStringList, QString, bool)));
  later.MonitorStart();
  later.CheckTmpFile();
  later.MonitorStart();
  QCOMPARE(laterSpy.size(), 1);
  QCOMPARE(laterSpy.at(0).at(2).toBool(), true);
  QVERIFY(release(later, strIndex, true, QString()));
  QCOMPARE(VNBusyMarker::ReadStamp(strMarker), VNBusyMarker::FormatStamp(laterClock.now));
}

// An index file queued from its stale marker is not taken once its
// submission has ended: a start found its job and wrote the end marker
// before the queue came to it, or while its lines were read.
void TestMonitorWorker::endedBeforeTaken_data()
{
  QTest::addColumn<bool>("bWhileRead");
  QTest::newRow("ended while queued") << false;
  QTest::newRow("ended while read") << true;
}

void TestMonitorWorker::endedBeforeTaken()
{
  QFETCH(bool, bWhileRead);
  QTemporaryDir dir;
  const QString strIndex = dir.path() + QLatin1Char('/') + DAY + "a.txt";
  const QString strMarker = strIndex + ".B";
  QStringList lines;
  for (int i = 1; i <= 50; ++i)
    lines.append(QStringLiteral("/p/a_%1.ass").arg(i, 4, 10, QLatin1Char('0')));
  WriteIndex(dir.path(), QString(DAY) + "a.txt", lines.join(QLatin1Char('|')));
  ManualClock killedClock;
  {
    VNMonitorWorker killed(dir.path(), 30000, killedClock.Options());
    killed.MonitorStart();
  }
  QCOMPARE(VNBusyMarker::ReadStamp(strMarker), VNBusyMarker::FormatStamp(killedClock.now));

  ManualClock clock;
  clock.now = killedClock.now.addSecs(301);
  VNMonitorWorker worker(dir.path(), 30000, clock.Options());
  QSignalSpy spy(&worker, SIGNAL(fileChangeList(QStringList, QString, bool)));
  worker.MonitorStart();
  worker.CheckTmpFile();
  QCOMPARE(spy.size(), 0);
  const auto end = [&strIndex] { QFile(strIndex + ".E").open(QIODevice::ReadWrite); };
  if (bWhileRead)
    QMetaObject::invokeMethod(&worker, end, Qt::QueuedConnection);
  else
    end();
  worker.ParseFile();
  worker.MonitorStart();
  worker.CheckTmpFile();
  worker.MonitorStart();
  QCOMPARE(spy.size(), 0);
}

void TestMonitorWorker::readingDefersPass()
{
  QTemporaryDir dir;
  QStringList lines;
  for (int i = 1; i <= 50; ++i)
    lines.append(QStringLiteral("/p/long_%1.ass").arg(i, 4, 10, QLatin1Char('0')));
  WriteIndex(dir.path(), QString(DAY) + "a.txt", lines.join(QLatin1Char('|')));
  WriteIndex(dir.path(), QString(DAY) + "b.txt", "/p/b_0007.ass");
  ManualClock clock;
  VNMonitorWorker worker(dir.path(), 30000, clock.Options());
  QSignalSpy spy(&worker, SIGNAL(fileChangeList(QStringList, QString)));
  // Both fall due while a.txt is being read.
  QMetaObject::invokeMethod(&worker, "MonitorStart", Qt::QueuedConnection);
  QMetaObject::invokeMethod(&worker, "CheckTmpFile", Qt::QueuedConnection);
  worker.FileChanged(dir.path() + QLatin1Char('/') + DAY + "a.txt");
  QCOMPARE(spy.size(), 2);
  QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{lines.first()} + lines +
                                               QStringList{dir.path() + QLatin1Char('/') + DAY + "a.txt"});
  QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("1-50"));
  QCOMPARE(spy.at(1).at(1).toString(), QStringLiteral("7-7"));
}

void TestMonitorWorker::missingFolderAndVanishedFile()
{
  QTemporaryDir dir;
  const QString strRoot = dir.path() + "/not yet";
  ManualClock clock;
  VNMonitorWorker worker(strRoot, 30000, clock.Options());
  QSignalSpy spy(&worker, SIGNAL(fileChangeList(QStringList, QString)));
  QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Dir is not exists"));
  worker.MonitorStart();
  QCOMPARE(spy.size(), 0);

  // An index file queued but gone before it is read gives no report and no
  // marker; the folder appears and the next pass finds its files.
  WriteIndex(strRoot, QString(DAY) + "a.txt", "/p/a_0001.ass");
  WriteIndex(strRoot, QString(DAY) + "b.txt", "/p/b_0001.ass");
  worker.FileChanged(strRoot + "/gone.txt");
  worker.MonitorStart();
  QCOMPARE(spy.size(), 2);
  QVERIFY(!QFile::exists(strRoot + "/gone.txt.B"));
}

void TestMonitorWorker::scanPeriod_data()
{
  QTest::addColumn<int>("configured");
  QTest::addColumn<int>("period");
  QTest::newRow("absent") << 0 << 30000;
  QTest::newRow("negative") << -1 << 30000;
  QTest::newRow("too short") << 10 << 1000;
  QTest::newRow("configured") << 45000 << 45000;
}

void TestMonitorWorker::scanPeriod()
{
  QFETCH(int, configured);
  QFETCH(int, period);
  QTemporaryDir dir;
  VNMonitorWorker worker(dir.path(), configured);
  worker.MonitorInitial();
  QList<int> intervals;
  for (const QTimer* pTimer : worker.findChildren<QTimer*>())
    intervals.append(pTimer->interval());
  std::sort(intervals.begin(), intervals.end());
  QList<int> expected{10000, 10000, period};
  std::sort(expected.begin(), expected.end());
  QCOMPARE(intervals, expected);
}

void TestMonitorWorker::twoProbesReportEachOnce_data()
{
  QTest::addColumn<QStringList>("clock");
  QTest::newRow("wall clock") << QStringList();
  // Markers refreshed just before the hour are checked just after it.
  QTest::newRow("across the hour") << QStringList{"--clock-start", "2019-06-10 12:59:53"};
}

void TestMonitorWorker::twoProbesReportEachOnce()
{
  QFETCH(QStringList, clock);
  const int nFiles = 100;
  const int nAtStart = 40;
  QTemporaryDir dir;
  auto indexPath = [&dir](int i) {
    return QStringLiteral("%1/2019_06_%2/_txtIndex/shot%3.txt").arg(dir.path()).arg(10 + i % 2).arg(i, 3, 10, QLatin1Char('0'));
  };
  auto drop = [&dir, &indexPath](int i) {
    WriteIndex(dir.path(), indexPath(i).mid(dir.path().size() + 1), QStringLiteral("/p/s_%1.ass").arg(i));
  };
  for (int i = 0; i < nAtStart; ++i)
    drop(i);

  const QStringList arguments =
      ProbeArguments(dir.path(), QStringList{"--refresh-ms", "1000", "--end-after", "3000"} + clock);
  Probe first(arguments), second(arguments);
  QVERIFY(first.Started());
  QVERIFY(second.Started());

  // The rest drop in over about 9 s, so that markers are refreshed and
  // checked across a change of the hour of the probes' clocks (7 s in).
  int nNext = nAtStart;
  QTimer dropper;
  dropper.setInterval(150);
  QObject::connect(&dropper, &QTimer::timeout, [&] {
    if (nNext < nFiles)
      drop(nNext++);
    else
      dropper.stop();
  });
  dropper.start();

  auto allEnded = [&] {
    if (nNext < nFiles || first.Reports().size() + second.Reports().size() < nFiles)
      return false;
    for (int i = 0; i < nFiles; ++i) {
      if (!QFile::exists(indexPath(i) + ".E"))
        return false;
    }
    return true;
  };
  QTRY_VERIFY_WITH_TIMEOUT(allEnded(), 120000);
  QVERIFY(first.Finish());
  QVERIFY(second.Finish());

  QHash<QString, int> counts;
  for (const QString& strPath : first.Reports() + second.Reports())
    ++counts[strPath];
  QCOMPARE(counts.size(), nFiles);
  for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
    QVERIFY2(it.value() == 1, qPrintable(QStringLiteral("%1 reported %2 times").arg(it.key()).arg(it.value())));
}

void TestMonitorWorker::killedProbesFilesTakenOver()
{
  QTemporaryDir dir;
  for (int i = 0; i < 10; ++i)
    WriteIndex(dir.path(), QStringLiteral("%1a%2.txt").arg(DAY).arg(i), QStringLiteral("/p/a_%1.ass").arg(i));
  const QStringList timing{"--refresh-ms", "250", "--stale-s", "4"};
  // The first never ends what it takes, as if its submissions were still running.
  Probe first(ProbeArguments(dir.path(), timing));
  QVERIFY(first.Started());
  QTRY_COMPARE_WITH_TIMEOUT(first.Reports().size(), 10, 30000);

  Probe second(ProbeArguments(dir.path(), timing + QStringList{"--end-after", "0"}));
  QVERIFY(second.Started());
  // Once a late file is reported, the second is scanning beside the first.
  WriteIndex(dir.path(), QString(DAY) + "late.txt", "/p/late_0001.ass");
  QTRY_COMPARE_WITH_TIMEOUT(first.Reports().size() + second.Reports().size(), 11, 30000);
  const QStringList held = first.Reports();
  const QStringList before = second.Reports();
  for (const QString& strPath : before)
    QVERIFY2(strPath.endsWith("late.txt"), qPrintable(strPath));

  first.Kill();
  auto tookAll = [&] {
    const QStringList taken = second.Reports().mid(before.size());
    return QSet<QString>(taken.begin(), taken.end()).size() >= held.size();
  };
  QTRY_VERIFY_WITH_TIMEOUT(tookAll(), 60000);
  QVERIFY(second.Finish());
  QStringList taken = second.Reports().mid(before.size());
  QStringList expected = held;
  taken.sort();
  expected.sort();
  QCOMPARE(taken, expected);
}

QTEST_GUILESS_MAIN(TestMonitorWorker)
#include "tst_monitorworker.moc"
