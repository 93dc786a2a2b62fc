// The transport over a lossy path: a relay drops data packets by count, the
// first resend of those, or the first report of every loss, and a long
// transfer still arrives whole with few packets arriving twice. A repeated
// loss report that came too early, or none where the first was lost, would
// have the sender resend much of its window. A lost last packet is sent
// again, also while the peer's rate control keeps sending commands. The
// figures come from UDT's own counters at both ends and from what the relay
// saw.

#include <ruxo_ccc.h>
#include <ruxo_ccc_factory.h>
#include <ruxo_test_support.h>
#include <ruxo_tool_support.h>
#include <ruxo_udp_relay.h>
#include <vns_testtime.h>

#include <QtTest>

#include <udt/udt.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int BlockSize = 1 << 20;
constexpr int Blocks = 64;

// Block index of the transfer: different in every block and every word, so
// that a misplaced or damaged packet shows.
void fillBlock(QByteArray& block, int index)
{
  auto* words = reinterpret_cast<quint32*>(block.data());
  for (int i = 0; i < BlockSize / 4; ++i)
    words[i] = (static_cast<quint32>(index) << 20 | static_cast<quint32>(i)) * 2654435761u;
}

CPerfMon counters(int socket)
{
  CPerfMon perf{};
  UDT::perfmon(socket, &perf, false);
  return perf;
}

// The rate control with the sender's timer (EXP) put off to TimerUs after
// the last answer from the peer, set as UDT starts the control, before the
// receive thread reads it.
class LateTimerControl : public RUXO_CCC::RuxoCcc
{
public:
  static constexpr int TimerUs = 10000000;

  void init() override
  {
    RuxoCcc::init();
    setRTO(TimerUs);
  }
};

// The rate control with UDT's acknowledgement timer (10 ms, and checked on a
// quiet connection only every 100 ms) put off to TimerUs, so that only the
// arrival of a packet acknowledges what the receiver got.
class NoAckTimerControl : public RUXO_CCC::RuxoCcc
{
public:
  static constexpr int TimerUs = 600000000;

  void init() override
  {
    RuxoCcc::init();
    *ackPeriodField() = TimerUs;
  }
};

// A connected pair whose packets cross the relay, the client sending at a
// steady rate (period in microseconds, a window of 1000 packets) with a
// control made by factory (a plain RuxoCcc for none); the server has a plain
// RuxoCcc too unless the pair listens already. Every blocking call ends, even
// on a path that stalls.
// A loopback UDP socket for playing either end of a relay by hand.
struct PlainUdp
{
  PlainUdp()
  {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  }
  ~PlainUdp() { ::close(fd); }
  quint16 port() const
  {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }
  bool sendTo(quint16 port, const QByteArray& bytes) const
  {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return ::sendto(fd, bytes.constData(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address)) ==
           bytes.size();
  }
  // Whether a datagram arrived within the wait; it is read and dropped, and
  // the port it came from kept for an answer.
  bool receive(int timeoutMs)
  {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) != 1)
      return false;
    char buffer[2048];
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    if (::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length) <= 0)
      return false;
    lastPeer = ntohs(from.sin_port);
    return true;
  }
  int fd = -1;
  quint16 lastPeer = 0;
};

// A UDT packet: the 16-byte header's first word, the rest of it zero, then
// the words after it.
QByteArray udtPacket(quint32 first, const QVector<quint32>& words)
{
  QByteArray bytes(16 + 4 * words.size(), '\0');
  qToBigEndian(first, bytes.data());
  for (int i = 0; i < words.size(); ++i)
    qToBigEndian(words[i], bytes.data() + 16 + 4 * i);
  return bytes;
}

bool connectThroughRelay(RuxoTool::UdpRelay& relay, RuxoTest::UdtPair& pair, double period,
                         CCCVirtualFactory* factory = nullptr)
{
  RUXO_CCC::RuxoCccFactory ruxoControl;
  if ((pair.listenPort() == 0 && !pair.listen(true)) || !relay.start(pair.listenPort()) ||
      !pair.connect(relay.port(), factory ? factory : &ruxoControl))
    return false;
  RuxoTool::controlOf(pair.client)->setMode(QStringLiteral("fixed"), period, 1000.0);
  const int callLimitMs = 60000;
  UDT::setsockopt(pair.client, 0, UDT_SNDTIMEO, &callLimitMs, sizeof(callLimitMs));
  UDT::setsockopt(pair.server, 0, UDT_RCVTIMEO, &callLimitMs, sizeof(callLimitMs));
  return true;
}

// Runs one function of this program in a child process that finds
// RUXO_TRANSPORT_CHILD set to role; empty when the child passed it, else
// what went wrong with the child's output.
QString runChild(const QString& role, const QString& function, int timeoutMs)
{
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("RUXO_TRANSPORT_CHILD"), role);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {function});
  if (!child.waitForFinished(timeoutMs)) {
    child.kill();
    child.waitForFinished(5000);
    return QStringLiteral("the child did not end in time: ") + QString::fromLocal8Bit(child.readAll());
  }
  const QString output = QString::fromLocal8Bit(child.readAll());
  if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
      !output.contains(QStringLiteral("PASS   : TestRuxoTransport::") + function))
    return output;
  return QString();
}

// ThreadSanitizer runs a thread of its own from the first thread a program
// starts until it ends.
#if defined(__SANITIZE_THREAD__)
constexpr int SanitizerThreads = 1;
#else
constexpr int SanitizerThreads = 0;
#endif

// Built by the child of exitEndsTheTransport before its first UDT port
// opens, so that it is destroyed after the transport's exit handler and
// before UDT's own globals: by then this process must have no thread but
// the one that exits.
struct ThreadsLeftAtExit
{
  ~ThreadsLeftAtExit()
  {
    const int threads = static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()) -
                        SanitizerThreads;
    if (threads != 1) {
      std::fprintf(stderr, "%d threads still running at exit\n", threads);
      std::fflush(stderr);
      _exit(3);
    }
  }
};

} // namespace

class TestRuxoTransport : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void relayTellsAskedResends_data();
  void relayTellsAskedResends();
  void lossyPath_data();
  void lossyPath();
  void lossAtTheTail();
  void lossUnderPeerCommands_data();
  void lossUnderPeerCommands();
  void filledGapReadAtOnce();
  void exitEndsTheTransport();
  void childLeavesConnections();
  void cleanupWhileSending();
  void childCleansUpWhileSending();
  void closedPortsKeepTheirNumberUntilTheirThreadsEnd();
};

void TestRuxoTransport::initTestCase()
{
  // That child starts and ends the transport itself, round after round.
  if (qEnvironmentVariable("RUXO_TRANSPORT_CHILD") != QLatin1String("cleanup"))
    RuxoTest::udtStartup();
}

void TestRuxoTransport::relayTellsAskedResends_data()
{
  // Steps: "dN" the sender sends data packet N, "nN" the receiver's loss
  // report names it.
  QTest::addColumn<QString>("steps");
  QTest::addColumn<int>("unasked");
  QTest::newRow("resent, never named") << "d1 d2 d3 d2" << 1;
  QTest::newRow("named, resent once") << "d1 d2 d3 n2 d2" << 0;
  // The timer's copy after the one the report asked for: only the report
  // repeated before it would make it asked.
  QTest::newRow("named, resent twice") << "d1 d2 d3 n2 d2 d2" << 1;
  QTest::newRow("named again before each resend") << "d1 d2 d3 n2 d2 n2 d2" << 0;
  QTest::newRow("named twice, resent twice") << "d1 d2 d3 n2 n2 d2 d2" << 1;
}

void TestRuxoTransport::relayTellsAskedResends()
{
  QFETCH(QString, steps);
  QFETCH(int, unasked);
  PlainUdp sender;
  PlainUdp receiver;
  RuxoTool::UdpRelay relay;
  QVERIFY(relay.start(receiver.port()));
  constexpr quint32 LossReport = 0x80000000u | (3u << 16);
  // Each datagram is awaited at the far end before the next leaves, so the
  // relay sees them in this order.
  for (const QString& step : steps.split(QLatin1Char(' '))) {
    const quint32 seq = step.mid(1).toUInt();
    if (step.startsWith(QLatin1Char('d'))) {
      QVERIFY(sender.sendTo(relay.port(), udtPacket(seq, {0, 0, 0})));
      QVERIFY2(receiver.receive(VNTestTime(5000)), qPrintable(step));
    } else {
      // To the relay's own socket on this side, whose port the data came from.
      QVERIFY(receiver.sendTo(receiver.lastPeer, udtPacket(LossReport, {seq})));
      QVERIFY2(sender.receive(VNTestTime(5000)), qPrintable(step));
    }
  }
  QCOMPARE(relay.unaskedResends(), unasked);
  QCOMPARE(relay.tailResends(), 0);
  relay.stop();
}

void TestRuxoTransport::lossyPath_data()
{
  QTest::addColumn<int>("dropEveryNthData");
  QTest::addColumn<bool>("dropFirstResends");
  QTest::addColumn<bool>("dropFirstLossReports");
  QTest::addColumn<int>("roundTripMs");
  // Loss alone: repeated reports must not make the sender resend much twice.
  QTest::newRow("every 50th data packet") << 50 << false << false << 0;
  // The receiver reports each gap once by itself, and neither of these two
  // reaches the sender through that one report.
  QTest::newRow("every 500th data packet and its first resend") << 500 << true << false << 0;
  QTest::newRow("every 500th data packet, every first loss report") << 500 << false << true << 0;
  // A long path: at any time several gaps wait for resends already on their
  // way, which a repeated report must not ask for again.
  QTest::newRow("every 50th data packet, 40 ms round trip") << 50 << false << false << 40;
  QTest::newRow("every 500th data packet and its first resend, 40 ms round trip") << 500 << true << false << 40;
}

void TestRuxoTransport::lossyPath()
{
  QFETCH(int, dropEveryNthData);
  QFETCH(bool, dropFirstResends);
  QFETCH(bool, dropFirstLossReports);
  QFETCH(int, roundTripMs);

  RuxoTool::UdpRelay relay;
  RuxoTool::UdpRelay::Options options;
  options.dropEveryNthData = dropEveryNthData;
  options.dropFirstResends = dropFirstResends;
  options.dropFirstLossReports = dropFirstLossReports;
  // The transfer is about 46,100 packets; the last ones go through whole.
  options.lossyDataPackets = 40000;
  options.keepDatagrams = false;
  options.roundTripMs = roundTripMs;
  relay.setOptions(options);
  RuxoTest::UdtPair pair;
  // A steady rate the relay keeps up with on a busy machine (18 MB/s), and a
  // window of 80 ms of it: the sender does not stop while a loss waits for
  // its repeated report, and a window the timer resends stays small.
  QVERIFY(connectThroughRelay(relay, pair, 80.0));

  std::atomic<int> receivedBlocks{0};
  std::atomic<bool> intact{true};
  std::thread receiver([&] {
    QByteArray expected(BlockSize, '\0');
    QByteArray block(BlockSize, '\0');
    for (int index = 0; index < Blocks; ++index) {
      int filled = 0;
      while (filled < BlockSize) {
        const int got = UDT::recv(pair.server, block.data() + filled, BlockSize - filled, 0);
        if (got == UDT::ERROR)
          return;
        filled += got;
      }
      fillBlock(expected, index);
      if (block != expected)
        intact = false;
      ++receivedBlocks;
    }
  });
  QByteArray block(BlockSize, '\0');
  bool sent = true;
  for (int index = 0; index < Blocks && sent; ++index) {
    fillBlock(block, index);
    int done = 0;
    while (done < BlockSize && sent) {
      const int moved = UDT::send(pair.client, block.constData() + done, BlockSize - done, 0);
      sent = moved != UDT::ERROR;
      done += sent ? moved : 0;
    }
  }
  receiver.join();
  QVERIFY(sent);
  QCOMPARE(receivedBlocks.load(), Blocks);
  QVERIFY(intact);

  const CPerfMon sender = counters(pair.client);
  const CPerfMon receiving = counters(pair.server);
  // Packets the sender sent once, and those the receiver got again.
  const qint64 packets = sender.pktSentTotal - sender.pktRetransTotal;
  const qint64 duplicates = receiving.pktRecvTotal - packets;
  const QString figures = QStringLiteral("%1 packets, %2 retransmitted, %3 duplicates; relay dropped %4 data packets, "
                                         "%5 loss reports; %6 resends unasked; receiver sent %7 loss reports")
                            .arg(packets)
                            .arg(sender.pktRetransTotal)
                            .arg(duplicates)
                            .arg(relay.droppedData())
                            .arg(relay.droppedLossReports())
                            .arg(relay.unaskedResends())
                            .arg(receiving.pktSentNAKTotal);
  qInfo().noquote() << figures;
  QVERIFY2(relay.droppedData() > 0, qPrintable(figures));
  QVERIFY2(!dropFirstLossReports || relay.droppedLossReports() > 0, qPrintable(figures));
  // What a user of the path sees: the data whole (above) and at most half
  // of it twice. A busy machine delays acknowledgements and loss reports
  // past the sender's timer now and then (20 of these transfers at once
  // under AddressSanitizer had up to two fifths resent that way), and each
  // time the sender resends its unacknowledged window; a loss left to the
  // timer every time resends four fifths of it on an idle machine.
  QVERIFY2(duplicates * 2 <= packets, qPrintable(figures));
  // Beside what the timer resent, the packets that loss reports asked for
  // again arrived twice rarely: a report repeated before the resend it asked
  // for could arrive asks for the same packets over and over.
  QVERIFY2((duplicates - relay.unaskedResends()) * 50 <= packets, qPrintable(figures));
  // On the long path, where a report repeated too soon would ask for most
  // lost packets twice, one lost packet in ten at most arrived twice so.
  if (roundTripMs > 0)
    QVERIFY2((duplicates - relay.unaskedResends()) * 10 <= relay.droppedData(), qPrintable(figures));
}

void TestRuxoTransport::lossAtTheTail()
{
  // A short send whose last three packets are lost on their first way: no
  // packet behind them tells the receiver, so the sender sends its last one
  // again and the receiver's report of the gap brings the other two, long
  // before the sender's timer would resend its whole window. The timer stays
  // the fall-back, and a busy machine that holds UDT's receive thread back
  // past both lets it expire first; so here it is put off beyond the test:
  // the probe alone recovers the tail, and without it the tail stays lost.
  constexpr int Warmup = 3000;
  constexpr int Packets = 200;
  constexpr int Lost = 3;
  RuxoTool::UdpRelay relay;
  RuxoTool::UdpRelay::Options options;
  options.dropTailFrom = Warmup + Packets - Lost;
  options.keepDatagrams = false;
  relay.setOptions(options);
  RuxoTest::UdtPair pair;
  // About 0.4 s of warm-up at a steady rate, an acknowledgement every 10 ms.
  CCCFactory<LateTimerControl> lateTimer;
  QVERIFY(connectThroughRelay(relay, pair, 130.0, &lateTimer));
  int mss = 0;
  int length = sizeof(mss);
  QVERIFY(UDT::getsockopt(pair.client, 0, UDT_MSS, &mss, &length) != UDT::ERROR);
  // IP and UDP headers, then UDT's own.
  const int payload = mss - 28 - 16;
  QByteArray data(Packets * payload, '\0');
  for (int i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>((i * 131) ^ (i >> 8));

  QByteArray received(data.size(), '\0');
  std::atomic<int> filled{0};
  // A warm-up first, so that the round-trip estimate has come down from
  // UDT's initial 100 ms and the resend is due well before the timer.
  QByteArray warmUp(Warmup * payload, '\1');
  QCOMPARE(UDT::send(pair.client, warmUp.constData(), warmUp.size(), 0), warmUp.size());
  int warmed = 0;
  while (warmed < warmUp.size()) {
    const int got = UDT::recv(pair.server, warmUp.data(), warmUp.size() - warmed, 0);
    QVERIFY(got != UDT::ERROR);
    warmed += got;
  }
  std::thread receiver([&] {
    while (filled < received.size()) {
      const int got = UDT::recv(pair.server, received.data() + filled, received.size() - filled, 0);
      if (got == UDT::ERROR)
        return;
      filled += got;
    }
  });
  // One call: the send buffer cuts it into exactly Packets packets.
  QCOMPARE(UDT::send(pair.client, data.constData(), data.size(), 0), data.size());
  receiver.join();
  QCOMPARE(filled.load(), data.size());
  QVERIFY(received == data);

  const QString figures = QStringLiteral("relay dropped %1 data packets; %2 tail resends, %3 other resends unasked")
                            .arg(relay.droppedData())
                            .arg(relay.tailResends())
                            .arg(relay.unaskedResends());
  QCOMPARE(relay.droppedData(), Lost);
  QVERIFY2(relay.tailResends() >= 1, qPrintable(figures));
  // The last packet went again before anything else lost: the probe, not the
  // timer, which resends from the first lost packet on.
  QVERIFY2(relay.tailProbedFirst(), qPrintable(figures));
}

void TestRuxoTransport::lossUnderPeerCommands_data()
{
  QTest::addColumn<bool>("timerPutOff");
  QTest::newRow("sender's timer as UDT sets it") << false;
  // With a long timeout of the control's own, the tail probe comes first.
  QTest::newRow("sender's timer put off") << true;
}

void TestRuxoTransport::lossUnderPeerCommands()
{
  // A message of one packet, as each step of a session's exchange is, lost
  // on its first way while the receiver's control repeats a command every
  // 10 ms (a pause stays pending for the life of the socket; new settings
  // handed in again and again do the same). The commands answer nothing the
  // sender waits for: its tail probe and its timer still send the packet
  // again. Taken for answers, they put both off for as long as they came,
  // and the session waited for the message for good.
  QFETCH(bool, timerPutOff);
  RuxoTool::UdpRelay relay;
  RuxoTool::UdpRelay::Options options;
  // The first data packet passes, every later one is lost on its first way.
  options.dropTailFrom = 1;
  relay.setOptions(options);
  RuxoTest::UdtPair pair;
  CCCFactory<LateTimerControl> lateTimer;
  QVERIFY(connectThroughRelay(relay, pair, 130.0, timerPutOff ? &lateTimer : nullptr));
  const int callLimitMs = VNTestTime(20000);
  UDT::setsockopt(pair.server, 0, UDT_RCVTIMEO, &callLimitMs, sizeof(callLimitMs));
  QByteArray message(100, '\1');
  QByteArray received(message.size(), '\0');
  QCOMPARE(UDT::send(pair.client, message.constData(), message.size(), 0), message.size());
  QCOMPARE(UDT::recv(pair.server, received.data(), received.size(), 0), received.size());

  RuxoTool::controlOf(pair.server)->pause();
  // The client hears the command before the message goes; it stays pending.
  const auto commandsToClient = [&relay] {
    int count = 0;
    for (const RuxoTool::UdpRelay::Datagram& datagram : relay.datagrams()) {
      const auto* bytes = reinterpret_cast<const uchar*>(datagram.bytes.constData());
      if (!datagram.toTarget && datagram.bytes.size() >= 4 && (bytes[0] & 0x80) &&
          ((bytes[0] & 0x7F) << 8 | bytes[1]) == RUXO::RuxoUdtCC::UserPacketType)
        ++count;
    }
    return count;
  };
  QTRY_VERIFY_WITH_TIMEOUT(commandsToClient() >= 2, VNTestTime(5000));
  message.fill('\2');
  QCOMPARE(UDT::send(pair.client, message.constData(), message.size(), 0), message.size());
  const int got = UDT::recv(pair.server, received.data(), received.size(), 0);
  QVERIFY2(got == received.size(), UDT::getlasterror().getErrorMessage());
  QVERIFY(received == message);
  QCOMPARE(relay.droppedData(), 1);
}

// Messages of two packets whose first is lost once: the second shows the
// gap, the receiver reports it and acknowledges up to it, and the resend
// arrives right after with nothing behind it. The receiver can read the
// message only once it has acknowledged the resend; left to UDT's
// acknowledgement timer, which had just run, that waited for its check of
// quiet connections, 100 ms later, at every message. The receiver's timer is
// put off past the end of the test here, so each message is read because a
// packet's arrival acknowledged it or not at all: how long a busy machine
// takes over it does not matter.
void TestRuxoTransport::filledGapReadAtOnce()
{
  constexpr int Messages = 12;
  RuxoTool::UdpRelay relay;
  RuxoTool::UdpRelay::Options options;
  // By the packet, not by count: a tail probe that a slow receiver draws
  // never moves the loss onto a resend or a message's last packet, which
  // only timers recover.
  options.dropFirstOfMessages = true;
  options.keepDatagrams = false;
  relay.setOptions(options);
  RuxoTest::UdtPair pair;
  CCCFactory<NoAckTimerControl> noAckTimer;
  QVERIFY(pair.listen(&noAckTimer));
  QVERIFY(connectThroughRelay(relay, pair, 20.0));
  int mss = 0;
  int length = sizeof(mss);
  QVERIFY(UDT::getsockopt(pair.client, 0, UDT_MSS, &mss, &length) != UDT::ERROR);
  // A full packet and a short one.
  const int size = (mss - 28 - 16) + 100;

  std::mutex lock;
  std::condition_variable arrived;
  int received = 0; // guarded by lock
  std::thread receiver([&] {
    QByteArray message(size, '\0');
    for (int i = 0; i < Messages; ++i) {
      int filled = 0;
      while (filled < size) {
        const int got = UDT::recv(pair.server, message.data() + filled, size - filled, 0);
        if (got == UDT::ERROR)
          return;
        filled += got;
      }
      std::lock_guard<std::mutex> guard(lock);
      received = i + 1;
      arrived.notify_one();
    }
  });
  // Far below the receiver's timer, far above what a loaded machine takes.
  const auto limit = std::chrono::milliseconds(VNTestTime(30000));
  QByteArray message(size, '\x5a');
  int sent = 0;
  for (; sent < Messages; ++sent) {
    if (UDT::send(pair.client, message.constData(), size, 0) != size)
      break;
    std::unique_lock<std::mutex> guard(lock);
    if (!arrived.wait_for(guard, limit, [&] { return received > sent; }))
      break;
  }
  if (sent < Messages) {
    // Ends the receiver's wait.
    UDT::close(pair.server);
    pair.server = -1;
  }
  receiver.join();
  QCOMPARE(sent, Messages);
  QCOMPARE(relay.droppedData(), Messages - 1);
}

// A program that ends with connections open, closing or broken and no
// UDT::cleanup: UDT's threads are ended before exit destroys what they use.
void TestRuxoTransport::exitEndsTheTransport()
{
  const QString failure = runChild(QStringLiteral("1"), QStringLiteral("childLeavesConnections"), 60000);
  QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestRuxoTransport::childLeavesConnections()
{
  if (qEnvironmentVariableIsEmpty("RUXO_TRANSPORT_CHILD"))
    QSKIP("runs as the child of exitEndsTheTransport");
  static ThreadsLeftAtExit check;
  // Left open with data under way, closed by this end, and broken by the
  // peer's close; none of them is cleaned up before the program ends.
  static RuxoTest::UdtPair open;
  static RuxoTest::UdtPair closed;
  static RuxoTest::UdtPair broken;
  for (RuxoTest::UdtPair* pair : {&open, &closed, &broken})
    QVERIFY(pair->open(true));
  QByteArray data(1 << 20, '\x5a');
  for (RuxoTest::UdtPair* pair : {&open, &closed, &broken})
    QCOMPARE(UDT::send(pair->client, data.constData(), data.size(), 0), data.size());
  QVERIFY(UDT::recv(broken.server, data.data(), data.size(), 0) > 0);
  UDT::close(closed.client);
  UDT::close(closed.server);
  UDT::close(broken.client);
  closed.client = closed.server = broken.client = -1;
}

// UDT::cleanup while connections are still sending: it closes and frees
// every socket at once, while the send thread may be handing a packet of one
// of them to the UDP port. Under the address sanitizer a packet sent from a
// freed socket fails the child; it must end cleanly, round after round.
void TestRuxoTransport::cleanupWhileSending()
{
  // Each round's cleanup waits for every port's threads, a second or so on a
  // quiet machine and several on a loaded one; under a sanitizer the child
  // needed more than two minutes beside a whole suite's run.
  const QString failure =
    runChild(QStringLiteral("cleanup"), QStringLiteral("childCleansUpWhileSending"), VNTestTime(120000));
  QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestRuxoTransport::childCleansUpWhileSending()
{
  if (qEnvironmentVariable("RUXO_TRANSPORT_CHILD") != QLatin1String("cleanup"))
    QSKIP("runs as the child of cleanupWhileSending");
  constexpr int Rounds = 25;
  constexpr int Pairs = 6;
  // The test support starts the transport once per process; that start ends
  // here, so that each round's cleanup is the last one and really ends it.
  RuxoTest::udtStartup();
  QCOMPARE(UDT::cleanup(), 0);
  // Where a child that does not end stood: the parent shows what it wrote
  // when it kills it.
  QElapsedTimer clock;
  clock.start();
  const auto step = [&clock](int round, const char* what) {
    std::fprintf(stderr, "%6lld ms round %d: %s\n", static_cast<long long>(clock.elapsed()), round, what);
    std::fflush(stderr);
  };
  for (int round = 0; round < Rounds; ++round) {
    QCOMPARE(UDT::startup(), 0);
    RuxoTest::UdtPair pairs[Pairs];
    // Pairs under way, and blocks sent in all.
    std::atomic<int> sending{0};
    std::atomic<int> blocks{0};
    std::vector<std::thread> threads;
    for (RuxoTest::UdtPair& pair : pairs) {
      QVERIFY(pair.open(true));
      // Sender and receiver each end when cleanup breaks their socket.
      threads.emplace_back([&sending, &blocks, socket = pair.client] {
        const QByteArray data(1 << 16, '\x5a');
        bool counted = false;
        while (UDT::send(socket, data.constData(), data.size(), 0) > 0) {
          ++blocks;
          if (!counted)
            ++sending;
          counted = true;
        }
      });
      threads.emplace_back([socket = pair.server] {
        QByteArray data(1 << 16, '\0');
        while (UDT::recv(socket, data.data(), data.size(), 0) > 0) {
        }
      });
    }
    // Every pair sending, and the send buffers filling at a different depth
    // each round.
    const int depth = Pairs * (4 + 8 * (round % 4));
    step(round, "pairs open");
    QVERIFY(QTest::qWaitFor([&] { return sending.load() == Pairs && blocks.load() >= depth; }, VNTestTime(30000)));
    step(round, "sending, cleanup");
    QCOMPARE(UDT::cleanup(), 0);
    step(round, "cleaned up, joining");
    for (std::thread& thread : threads)
      thread.join();
    for (RuxoTest::UdtPair& pair : pairs)
      pair.client = pair.server = -1;
  }
}

// A UDP port UDT closes keeps its descriptor until the port's threads have
// ended: a number freed earlier goes to the next socket the process opens,
// whose data the port's receive thread then takes (or in whose read it
// waits for good). Threads that keep opening sockets, each sending itself a
// datagram and reading it back, must get every one of them while ports close
// all around.
void TestRuxoTransport::closedPortsKeepTheirNumberUntilTheirThreadsEnd()
{
  constexpr int Rounds = 4;
  constexpr int Ports = 8;
  constexpr int Probers = 2;
  auto loopback = [](quint16 port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
  };
  std::atomic<bool> stop{false};
  std::atomic<int> probes{0};
  std::atomic<int> lost{0};
  std::vector<std::thread> probers;
  for (int i = 0; i < Probers; ++i) {
    probers.emplace_back([&] {
      while (!stop.load()) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
          continue;
        sockaddr_in addr = loopback(0);
        socklen_t len = sizeof(addr);
        const timeval wait{2, 0};
        char byte = 'p';
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait)) == 0 &&
            ::sendto(fd, &byte, 1, 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 1) {
          ++probes;
          if (::recv(fd, &byte, 1, 0) != 1)
            ++lost;
        }
        ::close(fd);
      }
    });
  }
  // A failed check returns early: the probers end with the test either way.
  const auto endProbers = [&] {
    stop = true;
    for (std::thread& prober : probers) {
      if (prober.joinable())
        prober.join();
    }
  };
  const auto probersEnd = qScopeGuard(endProbers);
  auto portFree = [&](quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr = loopback(port);
    const bool bFree = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return bFree;
  };
  for (int round = 0; round < Rounds && !QTest::currentTestFailed(); ++round) {
    std::vector<quint16> ports;
    for (int i = 0; i < Ports; ++i) {
      const UDTSOCKET socket = UDT::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in addr = loopback(0);
      int len = sizeof(addr);
      QVERIFY(socket != UDT::INVALID_SOCK);
      QVERIFY(UDT::bind(socket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0);
      QVERIFY(UDT::getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
      ports.push_back(ntohs(addr.sin_port));
      QCOMPARE(UDT::close(socket), 0);
    }
    for (const quint16 port : ports)
      QVERIFY2(QTest::qWaitFor([&] { return portFree(port); }, VNTestTime(20000)), qPrintable(QString::number(port)));
  }
  endProbers();
  QVERIFY(probes.load() > 0);
  QCOMPARE(lost.load(), 0);
}

QTEST_GUILESS_MAIN(TestRuxoTransport)
#include "tst_ruxo_transport.moc"
