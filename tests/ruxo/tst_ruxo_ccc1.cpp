// The rate algorithm, driven callback by callback on a clock of the test's.

#include <ruxo_ccc.h>
#include <ruxo_ccc1.h>
#include <ruxo_test_support.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// Time in microseconds, moved by hand. It lives at namespace scope because setClock() takes a
// plain function, and each Fixture sets it back, so no test inherits another's time.
uint64_t s_now = 0;

uint64_t testClock()
{
  return s_now;
}

class Owner : public RUXO_CCC::RuxoCcc
{
public:
  Owner()
  {
    setMSS(1500);
    // Zeroed, so nothing read from it depends on what the memory held before.
    std::memset(perfInfoField(), 0, sizeof(CPerfMon));
  }
  double window() const { return m_dCWndSize; }
};

// An algorithm on its owner, initialised at a known time, with its trace in a
// folder of its own.
struct Fixture
{
  Fixture()
    : algorithm(&owner)
  {
    previous = QDir::currentPath();
    // The trace goes to the working directory under a relative name, so the folder is changed
    // before init() runs.
    QDir::setCurrent(dir.path());
    // Set before init(), so that the intervals the tests step through start from a known moment.
    s_now = 1000000000;
    algorithm.init();
  }
  // The body runs before the members go, so the process has left the folder when QTemporaryDir
  // removes it.
  ~Fixture() { QDir::setCurrent(previous); }

  void advance(uint64_t us) { s_now += us; }
  // A trace that cannot be opened reads as empty text and so fails a startsWith() check.
  QString trace() const
  {
    QFile file(dir.filePath(QStringLiteral("rate.dat")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
  }

  QTemporaryDir dir;
  QString previous;
  // Declared before the algorithm, which is constructed with its address and is destroyed first.
  Owner owner;
  RUXO_CCC::RuxoCcc1 algorithm;
};

} // namespace

class TestRuxoCcc1 : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  // The clock is static in RuxoCcc1, so it is set once for all fixtures and taken back at the end.
  void initTestCase() { RUXO_CCC::RuxoCcc1::setClock(&testClock); }
  void cleanupTestCase() { RUXO_CCC::RuxoCcc1::setClock(nullptr); }
  void afterInit_data();
  void afterInit();
  void ackWithinIntervalOnlyCounts();
  void fiftyAcks_data();
  void fiftyAcks();
  void speedUp();
  void setPeriodTable_data();
  void setPeriodTable();
  void getPeriodTable_data();
  void getPeriodTable();
  void lossReportsWithinHalfASecondCountOnce();
  void periodCap_data();
  void periodCap();
  void lossReactionFloor();
  void traceIsBounded();
  void traceWithoutWorkingDirectory();
  void loadedByMode();
};

void TestRuxoCcc1::afterInit_data()
{
  QTest::addColumn<double>("maxRate");
  QTest::addColumn<double>("period");
  QTest::newRow("no limit") << 0.0 << 500.0;
  // With the MSS of 1500 bytes, 1875000 bytes per second make 1250 packets per second, or one
  // every 800 us, which is slower than the 500 us used without a limit.
  QTest::newRow("limit above") << 1875000.0 << 800.0;
}

void TestRuxoCcc1::afterInit()
{
  QFETCH(double, maxRate);
  QFETCH(double, period);
  Fixture fixture;
  fixture.owner.setMaxSendRate(maxRate);
  // The constructor already ran init() without a limit; it has to run again to take the new one
  // into account.
  fixture.algorithm.init();
  QCOMPARE(fixture.owner.window(), 1000.0);
  QCOMPARE(fixture.owner.getSendPeriod(), period);
}

// The same ACK number is given twice. At the moment of init() it leaves the window alone; 10000 us
// later it takes it from 1000 to 1011.
void TestRuxoCcc1::ackWithinIntervalOnlyCounts()
{
  Fixture fixture;
  fixture.algorithm.onACK(11);
  QCOMPARE(fixture.owner.window(), 1000.0);
  fixture.advance(10000);
  fixture.algorithm.onACK(11);
  QCOMPARE(fixture.owner.window(), 1011.0);
  // Both were counted for the second.
  fixture.advance(1000000);
  fixture.algorithm.onPktSent(nullptr);
  QVERIFY2(fixture.trace().startsWith(QLatin1String("acknum:2, naknum:0,")), qPrintable(fixture.trace()));
}

void TestRuxoCcc1::fiftyAcks_data()
{
  QTest::addColumn<int>("losses");
  QTest::addColumn<double>("period");
  QTest::newRow("5 losses") << 5 << 490.0;
  // The sixth loss is the boundary: up to five, the fifty ACKs take 10 us off the period of 500,
  // and with six it stays.
  QTest::newRow("6 losses") << 6 << 500.0;
}

void TestRuxoCcc1::fiftyAcks()
{
  QFETCH(int, losses);
  QFETCH(double, period);
  Fixture fixture;
  const int32_t lost[] = {5};
  for (int i = 0; i < losses; ++i) {
    // Half a second before each report, because reports that come close together count as one.
    fixture.advance(500000);
    fixture.algorithm.onLoss(lost, 1);
  }
  for (int i = 0; i < 50; ++i) {
    // 10000 us between ACKs lets each be processed instead of only counted.
    fixture.advance(10000);
    fixture.algorithm.onACK(2 + i);
  }
  QCOMPARE(fixture.owner.getSendPeriod(), period);
}

void TestRuxoCcc1::speedUp()
{
  Fixture fixture;
  const auto quickAcks = [&](int count) {
    for (int i = 0; i < count; ++i)
      fixture.algorithm.onACK(1);
  };
  // Slow start arms the speed-up and lasts five seconds; each second sees 80
  // ACKs, none processed (they come within the rate-control interval).
  fixture.algorithm.onPktSent(nullptr);
  // Six rounds of one second carry the test past the five seconds of slow start.
  for (int second = 1; second <= 6; ++second) {
    quickAcks(80);
    fixture.advance(1000000);
    fixture.algorithm.onPktSent(nullptr);
  }
  fixture.owner.setSendPeriod(200.0);
  fixture.advance(10000);
  fixture.algorithm.onACK(2);
  // 200 becomes 160, a factor of 0.8. The same factor would next give 128, but the period stops at
  // 150.
  QCOMPARE(fixture.owner.getSendPeriod(), 160.0);
  fixture.advance(10000);
  fixture.algorithm.onACK(3);
  QCOMPARE(fixture.owner.getSendPeriod(), 150.0);
  // Stopped now.
  fixture.advance(10000);
  fixture.algorithm.onACK(4);
  QCOMPARE(fixture.owner.getSendPeriod(), 150.0);
}

// Rows sit on both sides of each step, such as 4 and 5 or 20 and 21. Factors below 1 shorten the
// period and those above 1 lengthen it: 1000 becomes 900 for a loss of 4 and 1080 for 41.
void TestRuxoCcc1::setPeriodTable_data()
{
  QTest::addColumn<int>("loss");
  QTest::addColumn<double>("factor");
  QTest::newRow("4") << 4 << 0.9;
  QTest::newRow("5") << 5 << 0.92;
  QTest::newRow("9") << 9 << 0.92;
  QTest::newRow("10") << 10 << 0.95;
  QTest::newRow("20") << 20 << 0.95;
  QTest::newRow("21") << 21 << 1.01;
  QTest::newRow("30") << 30 << 1.01;
  QTest::newRow("31") << 31 << 1.05;
  QTest::newRow("40") << 40 << 1.05;
  QTest::newRow("41") << 41 << 1.08;
}

void TestRuxoCcc1::setPeriodTable()
{
  QFETCH(int, loss);
  QFETCH(double, factor);
  Fixture fixture;
  fixture.owner.setSendPeriod(1000.0);
  fixture.algorithm.SetPeriod(nullptr, loss);
  QCOMPARE(fixture.owner.getSendPeriod(), 1000.0 * factor);
}

// Here a larger argument gives a shorter period, the reverse of SetPeriod(). The value 100 still
// belongs to the step below 101, and a negative one gets the same 1000 as 10.
void TestRuxoCcc1::getPeriodTable_data()
{
  QTest::addColumn<qint64>("loss");
  QTest::addColumn<int>("period");
  const QList<QPair<qint64, int>> rows = {{101, 100}, {100, 200}, {81, 200}, {61, 250}, {51, 350},
                                          {41, 400},  {21, 600},  {11, 800}, {10, 1000}, {-5, 1000}};
  for (const auto& row : rows)
    QTest::newRow(qPrintable(QString::number(row.first))) << row.first << row.second;
}

void TestRuxoCcc1::getPeriodTable()
{
  QFETCH(qint64, loss);
  QFETCH(int, period);
  Fixture fixture;
  QCOMPARE(fixture.algorithm.GetPeriod(loss), period);
}

void TestRuxoCcc1::lossReportsWithinHalfASecondCountOnce()
{
  Fixture fixture;
  const int32_t lost[] = {5};
  fixture.advance(600000);
  fixture.algorithm.onLoss(lost, 1);
  fixture.advance(100000);
  fixture.algorithm.onLoss(lost, 1);
  // 600000 + 100000 + 400000 us put the clock 1.1 seconds after init(), so onPktSent() writes the
  // line for the first second.
  fixture.advance(400000);
  fixture.algorithm.onPktSent(nullptr);
  QVERIFY2(fixture.trace().startsWith(QLatin1String("acknum:0, naknum:1,")), qPrintable(fixture.trace()));
}

void TestRuxoCcc1::periodCap_data()
{
  QTest::addColumn<double>("period");
  QTest::addColumn<double>("capped");
  QTest::newRow("above") << 200000.0 << 125000.0;
  // Close enough to the cap to show that a period under it is left exactly as it was.
  QTest::newRow("just below") << 124999.9 << 124999.9;
}

void TestRuxoCcc1::periodCap()
{
  QFETCH(double, period);
  QFETCH(double, capped);
  Fixture fixture;
  fixture.owner.setSendPeriod(period);
  fixture.advance(5000000);
  fixture.algorithm.onPktSent(nullptr);
  QCOMPARE(fixture.owner.getSendPeriod(), capped);
}

void TestRuxoCcc1::lossReactionFloor()
{
  Fixture fixture;
  int32_t lost[] = {5};
  fixture.advance(600000);
  fixture.algorithm.onLoss(lost, 1);
  fixture.advance(1000000);
  fixture.algorithm.onPktSent(nullptr);
  // A new congestion epoch takes the period down by 0.9, but never below 120.
  fixture.owner.setSendPeriod(100.0);
  fixture.algorithm.onLoss2(lost, 0);
  // 100 * 0.9 would be 90, so the lower bound decides and the period even rises to 120.
  QCOMPARE(fixture.owner.getSendPeriod(), 120.0);
}

void TestRuxoCcc1::traceIsBounded()
{
  Fixture fixture;
  QByteArray line(100, 'x');
  line.append("\n");
  // Enough 101-byte lines for about three times the limit, so older text has to be dropped and not
  // just moved to the second file.
  const qint64 lines = RUXO_CCC::RuxoCcc1::TraceFileLimit * 3 / line.size();
  for (qint64 i = 0; i < lines; ++i)
    fixture.algorithm.PrintTest(line.data());
  const qint64 current = QFileInfo(fixture.dir.filePath(QStringLiteral("rate.dat"))).size();
  const qint64 previous = QFileInfo(fixture.dir.filePath(QStringLiteral("rate.dat.1"))).size();
  // One line of excess is allowed for, since a line may begin just under the limit.
  QVERIFY(current > 0 && current <= RUXO_CCC::RuxoCcc1::TraceFileLimit + line.size());
  QVERIFY(previous > 0 && previous <= RUXO_CCC::RuxoCcc1::TraceFileLimit + line.size());
  QCOMPARE(QDir(fixture.dir.path()).entryList(QDir::Files).size(), 2);
}

void TestRuxoCcc1::traceWithoutWorkingDirectory()
{
  Fixture fixture;
  QTemporaryDir gone;
  const QString previous = QDir::currentPath();
  QDir::setCurrent(gone.path());
  QVERIFY(gone.remove());
  char line[] = "acknum:0\n";
  fixture.algorithm.PrintTest(line);
  QDir::setCurrent(previous);
  // Writing a line must not bring the removed folder back.
  QVERIFY(!QFileInfo::exists(gone.path()));
}

void TestRuxoCcc1::loadedByMode()
{
  // The owner loads the algorithm by its mode name and forwards to it.
  QTemporaryDir dir;
  const QString previous = QDir::currentPath();
  // The loaded algorithm writes its trace to the working directory too.
  QDir::setCurrent(dir.path());
  Owner owner;
  owner.setPath(RuxoTest::programFolder() + QStringLiteral("/cc"));
  owner.setMode(QStringLiteral("ruxo_ccc1"), -1.0, -1.0);
  QCOMPARE(owner.getMode(), QStringLiteral("ruxo_ccc1"));
  QCOMPARE(owner.window(), 1000.0);
  owner.onTimeout();
  // 20 above the 500 that init() leaves without a limit, so the timeout did reach the loaded
  // algorithm.
  QCOMPARE(owner.getSendPeriod(), 520.0);
  owner.setMode(QStringLiteral("default"), -1.0, -1.0);
  QDir::setCurrent(previous);
}

QTEST_GUILESS_MAIN(TestRuxoCcc1)
#include "tst_ruxo_ccc1.moc"
