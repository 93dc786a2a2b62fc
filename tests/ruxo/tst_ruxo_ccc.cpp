// The congestion-control library: its modes, the maximum send rate, and the
// commands between the two ends of a real connection, down to the bytes of
// the control packets on the wire.

#include <ruxo_ccc.h>
#include <ruxo_test_support.h>
#include <ruxo_tool_support.h>
#include <ruxo_udp_relay.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <udt/udt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace {

// Reaches the state UDT keeps in the control.
class Probe : public RUXO_CCC::RuxoCcc
{
public:
  explicit Probe(int mss = 1500) { setMSS(mss); }
  double window() const { return m_dCWndSize; }

  // As UDT sets a control up for a new connection.
  void connect(int32_t lastSent, int receiverWindow)
  {
    setMaxCWndSize(receiverWindow);
    setSndCurrSeqNo(lastSent);
    init();
  }
  void sent(int32_t last) { setSndCurrSeqNo(last); }
};

QByteArray header(quint32 word)
{
  return QByteArray::fromHex(QByteArray::number(word, 16).rightJustified(8, '0'));
}

// UDT carries the control information of a control packet in network order,
// 32-bit word by word; bytes after the last whole word go as they are.
QByteArray wireWords(const QByteArray& data)
{
  QByteArray wire = data;
  for (int i = 0; i + 4 <= wire.size(); i += 4)
    std::reverse(wire.begin() + i, wire.begin() + i + 4);
  return wire;
}

// The command packets a relay saw going one way: header word and payload.
QList<QByteArray> commandPayloads(RuxoTool::UdpRelay& relay, bool toTarget)
{
  QList<QByteArray> payloads;
  for (const RuxoTool::UdpRelay::Datagram& datagram : relay.datagrams()) {
    if (datagram.toTarget == toTarget && datagram.bytes.size() > 16 && datagram.bytes.left(4) == header(0xFFFF0001))
      payloads << datagram.bytes.mid(16);
  }
  return payloads;
}

// What UDT itself took over from the socket's control.
CPerfMon counters(int socket)
{
  CPerfMon perf;
  UDT::perfmon(socket, &perf, false);
  return perf;
}

} // namespace

class TestRuxoCcc : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void fixedMode();
  void pathWindow_data();
  void pathWindow();
  void fixedWindowFollowsThePath_data();
  void fixedWindowFollowsThePath();
  void libraryModes_data();
  void libraryModes();
  void maxSendRate_data();
  void maxSendRate();
  void setUpAgainWhileSending_data();
  void setUpAgainWhileSending();
  void algorithmFolder_data();
  void algorithmFolder();
  void commandsReachThePeer();
  void lateAcknowledgementsKeepANewCommand();
  void peerValuesThatAreNoNumbers_data();
  void peerValuesThatAreNoNumbers();
  void pauseAndCancelSignals();
  void packetVerificationExchange();
  void commandPacketBytes();
  void unacknowledgedCommandsAreRateBounded();
};

void TestRuxoCcc::initTestCase()
{
  RuxoTest::udtStartup();
}

void TestRuxoCcc::fixedMode()
{
  Probe control;
  QCOMPARE(control.getMode(), QStringLiteral("default"));
  control.setMode(QStringLiteral("fixed"), 1000.0, 1000.0);
  QCOMPARE(control.getMode(), QStringLiteral("fixed"));
  QCOMPARE(control.getSendPeriod(), 1000.0);
  QCOMPARE(control.window(), 1000.0);
  // -1 keeps a value; so does anything else that is no period or window.
  control.setMode(QStringLiteral("fixed"), 500.0, -1.0);
  QCOMPARE(control.getSendPeriod(), 500.0);
  QCOMPARE(control.window(), 1000.0);
  control.setMode(QStringLiteral("fixed"), std::nan(""), -3.0);
  QCOMPARE(control.getSendPeriod(), 500.0);
  QCOMPARE(control.window(), 1000.0);
  // The fixed mode's algorithm does nothing: callbacks leave the setting.
  control.onACK(10);
  control.onTimeout();
  QCOMPARE(control.getSendPeriod(), 500.0);
  control.setMode(QStringLiteral("default"), -1.0, -1.0);
  QCOMPARE(control.getMode(), QStringLiteral("default"));
}

void TestRuxoCcc::pathWindow_data()
{
  QTest::addColumn<double>("rtt");
  QTest::addColumn<double>("period");
  QTest::addColumn<double>("limit");
  QTest::addColumn<double>("window");
  // 100 Mbit/s of 1500-byte packets is one every 120 us.
  QTest::newRow("150 ms") << 150000.0 << 120.0 << 30000.0 << 8334.0;
  QTest::newRow("50 ms") << 50000.0 << 120.0 << 30000.0 << 5000.0;
  QTest::newRow("loopback") << 100.0 << 120.0 << 30000.0 << 3337.0;
  QTest::newRow("setting below the path") << 150000.0 << 120.0 << 2000.0 << 2000.0;
  QTest::newRow("slow sender, short path") << 100.0 << 100000.0 << 30000.0 << RUXO_CCC::RuxoCcc::MinimumWindow;
  QTest::newRow("setting below the floor") << 100.0 << 100000.0 << 10.0 << 10.0;
  QTest::newRow("no round trip yet") << 0.0 << 120.0 << 3000.0 << 3000.0;
  QTest::newRow("no period") << 150000.0 << 0.0 << 3000.0 << 3000.0;
  QTest::newRow("round trip no number") << std::nan("") << 120.0 << 3000.0 << 3000.0;
}

void TestRuxoCcc::pathWindow()
{
  QFETCH(double, rtt);
  QFETCH(double, period);
  QFETCH(double, limit);
  QFETCH(double, window);
  // Ten acknowledgement periods of 10 ms on top of the round trip.
  QCOMPARE(RUXO_CCC::RuxoCcc::pathWindow(rtt, period, 10000, limit), window);
  // The data rate a period carries: 1,456 bytes of a 1,500-byte packet, and
  // sixteen packets (one of them the second of a packet pair) in fifteen
  // periods. 10,000 packets a second need 16 / 15 x 100 us.
  QCOMPARE(RUXO_CCC::RuxoCcc::periodForRate(1456 * 8 * 10000.0, 1500), 1600.0 / 15.0);
  QCOMPARE(RUXO_CCC::RuxoCcc::periodForRate(0.0, 1500), 0.0);
  QCOMPARE(RUXO_CCC::RuxoCcc::periodForRate(1e6, 44), 0.0);
}

void TestRuxoCcc::fixedWindowFollowsThePath_data()
{
  QTest::addColumn<double>("limit");
  QTest::addColumn<int>("dropEvery");
  // A window of 40 packets holds loopback to well under a MiB a second: a
  // MiB is over 700 packets, plenty for the window to reach its limit.
  QTest::addColumn<int>("size");
  QTest::newRow("setting far above the path") << 30000.0 << 0 << (8 << 20);
  QTest::newRow("setting below the path") << 40.0 << 0 << (1 << 20);
  QTest::newRow("lossy path") << 30000.0 << 50 << (8 << 20);
}

void TestRuxoCcc::fixedWindowFollowsThePath()
{
  // The peer has the stock control, as a peer without this library has: it
  // neither knows nor answers anything of the fixed mode.
  QFETCH(double, limit);
  QFETCH(int, dropEvery);
  QFETCH(int, size);
  RuxoTool::UdpRelay relay;
  RuxoTool::UdpRelay::Options options;
  options.dropEveryNthData = dropEvery;
  options.dropFirstResends = dropEvery > 0;
  options.keepDatagrams = false;
  relay.setOptions(options);
  RuxoTest::UdtPair pair;
  QVERIFY(pair.listen(false));
  QVERIFY(relay.start(pair.listenPort()));
  QVERIFY(pair.connect(relay.port(), true));
  auto* client = RuxoTool::controlOf(pair.client);
  QVERIFY(client);
  const double period = 200.0;
  client->setMode(QStringLiteral("fixed"), period, limit);
  QCOMPARE(client->getWindowLimit(), limit);

  QByteArray received;
  std::thread reader([&] {
    QByteArray buffer(1 << 16, '\0');
    while (received.size() < size) {
      const int got = UDT::recv(pair.server, buffer.data(), qMin(size - received.size(), buffer.size()), 0);
      if (got == UDT::ERROR)
        break;
      received.append(buffer.constData(), got);
    }
  });
  QByteArray block(size, '\0');
  for (int i = 0; i < size; ++i)
    block[i] = char(i * 7 + i / 4096);
  int sent = 0;
  int largest = 0;
  while (sent < block.size()) {
    const int done = UDT::send(pair.client, block.constData() + sent, qMin(block.size() - sent, 256 << 10), 0);
    QVERIFY(done != UDT::ERROR);
    sent += done;
    largest = qMax(largest, counters(pair.client).pktCongestionWindow);
  }
  reader.join();
  QCOMPARE(received.size(), size);
  QVERIFY(received == block);
  // UDT takes the window over at each acknowledgement, together with the
  // round trip it measured there (it starts from 100 ms and smooths). How long
  // that round trip is depends on how loaded the machine is, so the window is
  // judged against the round trip of the same reading, once the last
  // acknowledgement has been taken in.
  const int last = counters(pair.client).pktCongestionWindow;
  largest = qMax(largest, last);
  QVERIFY2(largest <= limit, qPrintable(QString::number(largest)));
  if (limit < RUXO_CCC::RuxoCcc::pathWindow(1000.0, period, 10000, 30000.0)) {
    QCOMPARE(last, int(limit));
  } else {
    QString seen;
    const auto followsRoundTrip = [&] {
      const CPerfMon now = counters(pair.client);
      const double rttUs = qRound(now.msRTT * 1000.0);
      const int expected = int(RUXO_CCC::RuxoCcc::pathWindow(rttUs, period, 10000, limit));
      seen = QStringLiteral("window %1 for a round trip of %2 us, expected %3")
               .arg(now.pktCongestionWindow)
               .arg(rttUs)
               .arg(expected);
      return rttUs > 0.0 && now.pktCongestionWindow == expected;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(followsRoundTrip(), qPrintable(seen), 5000);
    QVERIFY2(last >= RUXO_CCC::RuxoCcc::pathWindow(0.1, period, 10000, limit), qPrintable(QString::number(last)));
  }
}

void TestRuxoCcc::libraryModes_data()
{
  QTest::addColumn<QString>("mode");
  QTest::addColumn<bool>("fromProgramFolder");
  QTest::addColumn<QString>("result");
  QTest::newRow("algorithm in the folder") << "ruxo_ccc1" << true << "ruxo_ccc1";
  QTest::newRow("no such library") << "fair" << true << "default";
  QTest::newRow("relative path") << "../cc/ruxo_ccc1" << true << "default";
  QTest::newRow("absolute path") << RuxoTest::programFolder() + QStringLiteral("/cc/ruxo_ccc1") << true << "default";
  QTest::newRow("file name") << "ruxo_ccc1.so" << true << "default";
  QTest::newRow("empty") << "" << true << "default";
  // Only the program's own folder counts, whatever the working directory holds.
  QTest::newRow("not below this program") << "ruxo_ccc1" << false << "default";
}

void TestRuxoCcc::libraryModes()
{
  QFETCH(QString, mode);
  QFETCH(bool, fromProgramFolder);
  QFETCH(QString, result);
  const QString previous = QDir::currentPath();
  QDir::setCurrent(RuxoTest::programFolder() + QStringLiteral("/cc"));
  Probe control;
  if (fromProgramFolder)
    control.setPath(RuxoTest::programFolder() + QStringLiteral("/cc"));
  control.setMode(mode, -1.0, -1.0);
  QDir::setCurrent(previous);
  QCOMPARE(control.getMode(), result);
  if (result == QLatin1String("ruxo_ccc1"))
    QCOMPARE(control.getSendPeriod(), 500.0);
}

void TestRuxoCcc::maxSendRate_data()
{
  QTest::addColumn<double>("rate");
  QTest::addColumn<double>("minPeriod");
  QTest::newRow("100 packets a second") << 150000.0 << 10000.0;
  QTest::newRow("negative changes nothing") << -5.0 << 2000.0;
  QTest::newRow("not a number changes nothing") << std::nan("") << 2000.0;
  QTest::newRow("infinite changes nothing") << std::numeric_limits<double>::infinity() << 2000.0;
  // Zero is what callers pass for "no limit"; one packet a second it is not.
  QTest::newRow("zero is no limit") << 0.0 << 0.0;
  QTest::newRow("tiny is no limit") << 0.001 << 0.0;
}

void TestRuxoCcc::maxSendRate()
{
  QFETCH(double, rate);
  QFETCH(double, minPeriod);
  Probe control;
  control.setMaxSendRate(750000.0);
  QCOMPARE(control.getMinSendPeriod(), 2000.0);
  control.setMaxSendRate(rate);
  QCOMPARE(control.getMinSendPeriod(), minPeriod);
  control.setSendPeriod(10.0);
  QCOMPARE(control.getSendPeriod(), qMax(10.0, minPeriod));
  // The fixed mode honours it too.
  control.setMode(QStringLiteral("fixed"), 1.0, 100.0);
  QCOMPARE(control.getSendPeriod(), qMax(1.0, minPeriod));
}

void TestRuxoCcc::setUpAgainWhileSending_data()
{
  QTest::addColumn<QString>("from");
  QTest::addColumn<QString>("to");
  QTest::newRow("unknown mode falls back to the default") << "default" << "fair";
  QTest::newRow("fixed mode left for the default") << "fixed" << "default";
}

// A peer changes the mode of a connection that is moving data: the stock
// control starts again with packets in flight, whose acknowledgements come
// after. The window stays one UDT can send with.
void TestRuxoCcc::setUpAgainWhileSending()
{
  QFETCH(QString, from);
  QFETCH(QString, to);
  Probe control;
  const int receiverWindow = 8192;
  control.connect(999, receiverWindow);
  control.setMode(from, 100.0, 1000.0);
  // Twenty packets out, four of them acknowledged.
  control.sent(1019);
  control.setMode(to, -1.0, -1.0);
  QCOMPARE(control.getMode(), QStringLiteral("default"));
  QCOMPARE(control.window(), 16.0);
  // The control takes the first acknowledgement its rate interval (10 ms)
  // lets through.
  QTRY_VERIFY_WITH_TIMEOUT((control.onACK(1004), control.window() != 16.0), 2000);
  QVERIFY2(control.window() > 16.0 && control.window() <= receiverWindow,
           qPrintable(QString::number(control.window(), 'f', 0)));
  // Slow start goes on with what is acknowledged next.
  const double before = control.window();
  QTRY_VERIFY_WITH_TIMEOUT((control.onACK(1020), control.window() != before), 2000);
  QVERIFY2(control.window() > before && control.window() <= receiverWindow,
           qPrintable(QString::number(control.window(), 'f', 0)));
}

void TestRuxoCcc::algorithmFolder_data()
{
  QTest::addColumn<QString>("path");
  QTest::newRow("without a slash") << RuxoTest::programFolder() + QStringLiteral("/cc");
  QTest::newRow("with a slash") << RuxoTest::programFolder() + QStringLiteral("/cc/");
}

void TestRuxoCcc::algorithmFolder()
{
  QFETCH(QString, path);
  Probe control;
  control.setPath(path);
  control.setMode(QStringLiteral("ruxo_ccc1"), -1.0, -1.0);
  QCOMPARE(control.getMode(), QStringLiteral("ruxo_ccc1"));
}

void TestRuxoCcc::commandsReachThePeer()
{
  RuxoTest::UdtPair pair;
  QVERIFY(pair.open(true));
  auto* client = RuxoTool::controlOf(pair.client);
  auto* server = RuxoTool::controlOf(pair.server);
  QVERIFY(client && server);
  // Nothing flows on the connection: the transport's timer carries them.
  client->setRemoteMode(QStringLiteral("fixed"), 2000.0, 300.0);
  client->setRemoteMaxSendRate(15000000.0);
  QTRY_COMPARE_WITH_TIMEOUT(server->getMode(), QStringLiteral("fixed"), 5000);
  QTRY_VERIFY_WITH_TIMEOUT(server->getMinSendPeriod() > 0.0, 5000);
  QCOMPARE(server->getSendPeriod(), 2000.0);
  QCOMPARE(counters(pair.server).pktCongestionWindow, 300);
  // 15 MB/s in packets of the connection's size.
  QCOMPARE(server->getMinSendPeriod(), 1000000.0 / (15000000.0 / 1500.0));
  // The peer names a library by a path: it stays in the default mode.
  client->setRemoteMode(QStringLiteral("../../tmp/evil"), -1.0, -1.0);
  QTRY_COMPARE_WITH_TIMEOUT(server->getMode(), QStringLiteral("default"), 5000);
}

// The peer acknowledges each send of a command, naming only its kind, so
// acknowledgements of an earlier mode change keep arriving after the next one
// has been queued; none of them may stand for the new one before it has gone.
void TestRuxoCcc::lateAcknowledgementsKeepANewCommand()
{
  RuxoTest::UdtPair pair;
  QVERIFY(pair.open(true));
  auto* client = RuxoTool::controlOf(pair.client);
  auto* server = RuxoTool::controlOf(pair.server);
  QVERIFY(client && server);
  struct Answering
  {
    std::atomic<bool> on{true};
    std::thread thread;
    ~Answering()
    {
      on.store(false);
      if (thread.joinable())
        thread.join();
    }
  } answering;
  answering.thread = std::thread([&] {
    while (answering.on.load()) {
      server->postCustomMsg(QStringLiteral("setModeFinished"), 2);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int round = 0; round < 10; ++round) {
    const QString mode = round % 2 == 0 ? QStringLiteral("fixed") : QStringLiteral("default");
    client->setRemoteMode(mode, -1.0, -1.0);
    QTRY_COMPARE_WITH_TIMEOUT(server->getMode(), mode, 10000);
  }
}

void TestRuxoCcc::peerValuesThatAreNoNumbers_data()
{
  QTest::addColumn<QString>("command");
  QTest::newRow("rate NaN") << "{\"operator\":\"setMaxSendRate\",\"dMaxSendRate\":\"nan\"}";
  QTest::newRow("rate infinite") << "{\"operator\":\"setMaxSendRate\",\"dMaxSendRate\":\"inf\"}";
  QTest::newRow("rate overflowing") << "{\"operator\":\"setMaxSendRate\",\"dMaxSendRate\":\"1e400\"}";
  QTest::newRow("rate negative") << "{\"operator\":\"setMaxSendRate\",\"dMaxSendRate\":\"-5\"}";
  QTest::newRow("rate not a number") << "{\"operator\":\"setMaxSendRate\",\"dMaxSendRate\":\"fast\"}";
  QTest::newRow("period negative") << "{\"operator\":\"setMode\",\"mode\":\"fixed\",\"dPktSendPeriod\":\"-7\",\"dCWndSize\":\"-7\"}";
  QTest::newRow("period NaN") << "{\"operator\":\"setMode\",\"mode\":\"fixed\",\"dPktSendPeriod\":\"nan\",\"dCWndSize\":\"inf\"}";
  QTest::newRow("numbered mode, bad values") << "{\"nMode\":\"3\",\"dPktSendPeriod\":\"-inf\",\"dCWndSize\":\"nan\"}";
  // UDT holds the window as an int: 2^31 would read as a negative window.
  QTest::newRow("window past an int") << "{\"operator\":\"setMode\",\"mode\":\"fixed\",\"dCWndSize\":\"2147483648\"}";
  QTest::newRow("numbered mode, window past an int") << "{\"nMode\":\"3\",\"dCWndSize\":\"1e12\"}";
  // Below one packet the sender never sends again.
  QTest::newRow("window below one") << "{\"operator\":\"setMode\",\"mode\":\"fixed\",\"dCWndSize\":\"0.5\"}";
  QTest::newRow("window zero") << "{\"operator\":\"setMode\",\"mode\":\"fixed\",\"dCWndSize\":\"0\"}";
  QTest::newRow("numbered mode, window zero") << "{\"nMode\":\"3\",\"dCWndSize\":\"0\"}";
  // Slower than a packet a second: 1e300 us overflows UDT's interval in CPU
  // cycles into no pacing at all.
  QTest::newRow("period past pacing") << "{\"operator\":\"setMode\",\"mode\":\"fixed\",\"dPktSendPeriod\":\"1e300\"}";
  QTest::newRow("period of minutes") << "{\"operator\":\"setMode\",\"mode\":\"fixed\",\"dPktSendPeriod\":\"600000000\"}";
  QTest::newRow("numbered mode, period past pacing") << "{\"nMode\":\"3\",\"dPktSendPeriod\":\"1e18\"}";
  // In packets of 1500 bytes: slower than a packet a second.
  QTest::newRow("rate tiny") << "{\"operator\":\"setMaxSendRate\",\"dMaxSendRate\":\"0.02\"}";
  QTest::newRow("rate below a packet a second") << "{\"operator\":\"setMaxSendRate\",\"dMaxSendRate\":\"1499\"}";
}

void TestRuxoCcc::peerValuesThatAreNoNumbers()
{
  QFETCH(QString, command);
  RuxoTest::UdtPair pair;
  QVERIFY(pair.open(true));
  auto* client = RuxoTool::controlOf(pair.client);
  auto* server = RuxoTool::controlOf(pair.server);
  server->setMaxSendRate(15000000.0);
  server->setMode(QStringLiteral("fixed"), 700.0, 800.0);
  const double minPeriod = server->getMinSendPeriod();
  // Acknowledged like any command, and then followed by a sound command of
  // the other kind (acknowledgements name no command), so that the bad one
  // has surely been handled when the sound one shows.
  client->postCustomMsg(command, 2);
  if (command.contains(QLatin1String("Mode"))) {
    client->setRemoteMaxSendRate(30000000.0);
    QTRY_COMPARE_WITH_TIMEOUT(server->getMinSendPeriod(), 50.0, 5000);
    QCOMPARE(counters(pair.server).pktCongestionWindow, 800);
  } else {
    client->setRemoteMode(QStringLiteral("fixed"), -1.0, 900.0);
    QTRY_COMPARE_WITH_TIMEOUT(counters(pair.server).pktCongestionWindow, 900, 5000);
    QCOMPARE(server->getMinSendPeriod(), minPeriod);
  }
  QCOMPARE(server->getSendPeriod(), 700.0);
}

void TestRuxoCcc::pauseAndCancelSignals()
{
  RuxoTest::UdtPair pair;
  QVERIFY(pair.open(true));
  auto* client = RuxoTool::controlOf(pair.client);
  auto* server = RuxoTool::controlOf(pair.server);
  // The server's receive thread emits these, also after the pair has closed
  // (a command already taken in): counted here through queued calls, which
  // end with their context.
  int paused = 0;
  int cancelled = 0;
  QObject counting;
  QObject::connect(server->proxy(), &RUXO_CCC::RuxoCccProxy::sigPause, &counting, [&] { ++paused; },
                   Qt::QueuedConnection);
  QObject::connect(server->proxy(), &RUXO_CCC::RuxoCccProxy::sigCancel, &counting, [&] { ++cancelled; },
                   Qt::QueuedConnection);
  client->pause();
  QTRY_VERIFY_WITH_TIMEOUT(paused > 0, 5000);
  // Repeated until the socket closes: a later command replaces it.
  client->cancel();
  QTRY_VERIFY_WITH_TIMEOUT(cancelled > 1, 5000);
}

void TestRuxoCcc::packetVerificationExchange()
{
  RuxoTest::UdtPair pair;
  QVERIFY(pair.open(true));
  auto* client = RuxoTool::controlOf(pair.client);
  auto* server = RuxoTool::controlOf(pair.server);
  client->setPktVerify(4);
  // A mode change waits while the exchange runs, then goes out too.
  client->setRemoteMode(QStringLiteral("fixed"), 900.0, -1.0);
  client->setRemotePktVerify(23);
  QCOMPARE(client->getPktVerify(), 0);
  QTRY_COMPARE_WITH_TIMEOUT(server->getPktVerify(), 23, 5000);
  QTRY_COMPARE_WITH_TIMEOUT(client->getPktVerify(), 23, 5000);
  QTRY_COMPARE_WITH_TIMEOUT(server->getMode(), QStringLiteral("fixed"), 5000);
}

void TestRuxoCcc::commandPacketBytes()
{
  RuxoTool::UdpRelay relay;
  RuxoTest::UdtPair pair;
  QVERIFY(pair.listen(true));
  QVERIFY(relay.start(pair.listenPort()));
  QVERIFY(pair.connect(relay.port(), true));
  auto* client = RuxoTool::controlOf(pair.client);
  auto* server = RuxoTool::controlOf(pair.server);
  int cancelled = 0; // counted as in pauseAndCancelSignals
  QObject counting;
  QObject::connect(server->proxy(), &RUXO_CCC::RuxoCccProxy::sigCancel, &counting, [&] { ++cancelled; },
                   Qt::QueuedConnection);
  client->cancel();
  client->setRemoteMaxSendRate(2000.0);
  QTRY_VERIFY_WITH_TIMEOUT(cancelled > 0, 5000);
  QTRY_VERIFY_WITH_TIMEOUT(server->getMinSendPeriod() > 0.0, 5000);

  // A user-defined control packet: type 0x7FFF with the control bit, extended
  // type 1, then the command as UTF-8 text with a closing zero byte ("cancel"
  // and its zero byte, the first word in network order).
  const QList<QByteArray> sent = commandPayloads(relay, true);
  QVERIFY2(sent.contains(QByteArray("cnacel\0", 7)), qPrintable(sent.join(", ")));
  QVERIFY(sent.contains(wireWords(QByteArray("{\"dMaxSendRate\":\"2000\",\"operator\":\"setMaxSendRate\"}\0", 52))));
  QTRY_VERIFY_WITH_TIMEOUT(commandPayloads(relay, false).contains(wireWords(QByteArray("setMaxSendRateFinished\0", 23))), 5000);
}

void TestRuxoCcc::unacknowledgedCommandsAreRateBounded()
{
  // A peer with the stock control never acknowledges anything.
  RuxoTool::UdpRelay relay;
  RuxoTest::UdtPair pair;
  QVERIFY(pair.listen(false));
  QVERIFY(relay.start(pair.listenPort()));
  QVERIFY(pair.connect(relay.port(), true));
  auto* client = RuxoTool::controlOf(pair.client);
  client->setRemoteMode(QStringLiteral("fixed"), 100.0, 1000.0);

  QElapsedTimer timer;
  timer.start();
  std::thread reader([&] {
    QByteArray buffer(1 << 16, '\0');
    int left = 4 << 20;
    while (left > 0) {
      const int got = UDT::recv(pair.server, buffer.data(), qMin(left, buffer.size()), 0);
      if (got == UDT::ERROR)
        break;
      left -= got;
    }
  });
  const QByteArray block(4 << 20, 'x');
  int sent = 0;
  while (sent < block.size()) {
    const int done = UDT::send(pair.client, block.constData() + sent, block.size() - sent, 0);
    QVERIFY(done != UDT::ERROR);
    sent += done;
  }
  reader.join();
  const qint64 elapsedMs = timer.elapsed();

  int data = 0;
  int commands = 0;
  for (const RuxoTool::UdpRelay::Datagram& datagram : relay.datagrams()) {
    if (!datagram.toTarget || datagram.bytes.isEmpty())
      continue;
    if (datagram.bytes.left(4) == header(0xFFFF0001))
      ++commands;
    else if (!(datagram.bytes.at(0) & 0x80))
      ++data;
  }
  QVERIFY(data > 2500);
  // At most one every 10 ms (and a few for timer jitter), not one per packet.
  QVERIFY2(commands <= elapsedMs / 10 + 10, qPrintable(QStringLiteral("%1 commands in %2 ms").arg(commands).arg(elapsedMs)));
  QVERIFY(commands > 0);
}

QTEST_GUILESS_MAIN(TestRuxoCcc)
#include "tst_ruxo_ccc.moc"
