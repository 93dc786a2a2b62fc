// The transport over a lossy path: a relay drops data packets by count, the
// first resend of those, or the first report of every loss, and a long
// transfer still ends without the sender's timer having to resend its
// window, and with few packets sent twice. The figures come from UDT's own counters at both ends
// and from what the relay saw.

#include <ruxo_ccc.h>
#include <ruxo_test_support.h>
#include <ruxo_tool_support.h>
#include <ruxo_udp_relay.h>

#include <QtTest>

#include <udt/udt.h>

#include <atomic>
#include <thread>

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

} // namespace

class TestRuxoTransport : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void lossyPath_data();
  void lossyPath();
};

void TestRuxoTransport::initTestCase()
{
  RuxoTest::udtStartup();
}

void TestRuxoTransport::lossyPath_data()
{
  QTest::addColumn<int>("dropEveryNthData");
  QTest::addColumn<bool>("dropFirstResends");
  QTest::addColumn<bool>("dropFirstLossReports");
  // Loss alone: repeated reports must not make the sender resend much twice.
  QTest::newRow("every 50th data packet") << 50 << false << false;
  // The receiver reports each gap once by itself, and neither of these two
  // reaches the sender through that one report.
  QTest::newRow("every 500th data packet and its first resend") << 500 << true << false;
  QTest::newRow("every 500th data packet, every first loss report") << 500 << false << true;
}

void TestRuxoTransport::lossyPath()
{
  QFETCH(int, dropEveryNthData);
  QFETCH(bool, dropFirstResends);
  QFETCH(bool, dropFirstLossReports);

  RuxoTool::UdpRelay relay;
  RuxoTool::UdpRelay::Options options;
  options.dropEveryNthData = dropEveryNthData;
  options.dropFirstResends = dropFirstResends;
  options.dropFirstLossReports = dropFirstLossReports;
  // The transfer is about 46,100 packets; the last ones go through whole.
  options.lossyDataPackets = 40000;
  options.keepDatagrams = false;
  relay.setOptions(options);
  RuxoTest::UdtPair pair;
  QVERIFY(pair.listen(true));
  QVERIFY(relay.start(pair.listenPort()));
  QVERIFY(pair.connect(relay.port(), true));
  // A steady rate the relay keeps up with on a busy machine (18 MB/s), and a
  // window of 320 ms of it: the sender does not stop while a loss waits for
  // its repeated report.
  RuxoTool::controlOf(pair.client)->setMode(QStringLiteral("fixed"), 80.0, 4000.0);
  // Every blocking call ends, even on a path that stalls.
  const int callLimitMs = 60000;
  UDT::setsockopt(pair.client, 0, UDT_SNDTIMEO, &callLimitMs, sizeof(callLimitMs));
  UDT::setsockopt(pair.server, 0, UDT_RCVTIMEO, &callLimitMs, sizeof(callLimitMs));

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
  // Without an expired timer every resent packet was named by a loss report.
  QVERIFY2(relay.unaskedResends() == 0, qPrintable(figures));
  QVERIFY2(duplicates * 50 <= packets, qPrintable(figures));
}

QTEST_GUILESS_MAIN(TestRuxoTransport)
#include "tst_ruxo_transport.moc"
