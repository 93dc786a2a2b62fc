#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSet>

#include <atomic>
#include <thread>

namespace RuxoTool {

// Forwards UDP datagrams between one client and a target on loopback and
// keeps a copy of each, so that a test can read what went over the wire.
// It can also make the path lossy by rule, not by chance: it drops UDT data
// packets by their count and loss reports by what they name.
class UdpRelay
{
public:
  struct Datagram
  {
    bool toTarget;
    QByteArray bytes;
  };

  struct Options
  {
    // Drops data packets n, 2n, 3n... of each direction (0: none).
    int dropEveryNthData = 0;
    // With it, drops the first resend of each of those too.
    bool dropFirstResends = false;
    // Drops only among the first this many data packets of each direction
    // (0: all). UDT learns of a loss from the packets behind it, so a loss in
    // the last packets of a transfer waits for the sender's timer whatever
    // the receiver does.
    int lossyDataPackets = 0;
    // Drops the first copy of each data packet of a direction after this
    // many different ones (0: none): the last packets of a short send are
    // lost with nothing behind them to reveal the gap.
    int dropTailFrom = 0;
    // Drops the first copy of the first packet of every message of a
    // direction but the first message: its gap shows with the next packet of
    // the message, and other packets sent again (a tail probe, say) never
    // move the loss onto another packet.
    bool dropFirstOfMessages = false;
    // Drops each loss report that names a loss for the first time, so that
    // only a repeated report reaches the sender.
    bool dropFirstLossReports = false;
    // Drops the first copy of each "pause" and "cancel" command, and every
    // shutdown, on their way to the client (or to the target): what an end
    // whose receive buffer is full sees when its peer stops the task and
    // closes at once.
    bool dropFirstStopToClient = false;
    bool dropFirstStopToTarget = false;
    // A long transfer needs no copies.
    bool keepDatagrams = true;
    // The round trip the relay adds, half of it each way (0: none).
    int roundTripMs = 0;
  };

  UdpRelay() = default;
  ~UdpRelay();

  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;

  // Before start.
  void setOptions(const Options& options) { m_options = options; }
  // Listens on a free loopback port for the client; forwards to targetPort.
  bool start(quint16 targetPort);
  void stop();
  quint16 port() const { return m_port; }
  QList<Datagram> datagrams();
  // Sends a datagram to the target from the relay's port there, as if the
  // client had sent it (a copy of one it sent before, say).
  bool sendToTarget(const QByteArray& bytes);

  // What the relay dropped, and the data packets sent again that no loss
  // report reaching their sender had named since the packet's last copy:
  // those a sender resends when its timer expires, not because the receiver
  // asked. A report asks for one copy; the timer resending a packet that a
  // report once named, after the copy asked for, is still unasked. The last
  // packet sent so far, sent again unasked, is a tail probe and counted
  // apart.
  int droppedData();
  int droppedLossReports();
  // The stop commands and shutdowns dropped.
  int droppedStops();
  int unaskedResends();
  int tailResends();
  // Whether, of the packets dropped by dropTailFrom, the one sent again
  // first (unasked) was the last packet: a tail probe, where the sender's
  // timer resends from the first one lost.
  bool tailProbedFirst();

private:
  // What passed one way, data and the loss reports about it.
  struct Flow
  {
    int dataCount = 0;
    int messages = 0;
    QSet<qint32> seen;
    QSet<qint32> named; // named by a loss report since their last copy passed
    QSet<qint32> droppedOnce;
    QSet<qint32> droppedAtTail;
    QSet<QByteArray> stopsSeen; // the stop commands that came this way
    bool anyNamed = false;
    qint32 highestNamed = 0;
    qint32 highestSeen = 0;
  };

  void run();
  // Whether a datagram goes on; notes what it carries.
  bool pass(const char* bytes, int size, bool toTarget);
  bool passLossReport(const char* words, int size, Flow& flow);
  // Whether a control packet of the given type is a stop (or shutdown) that
  // the options drop.
  bool dropsStop(const char* bytes, int size, int type, bool toTarget);

  Options m_options;

  int m_clientSide = -1;
  int m_targetSide = -1;
  quint16 m_port = 0;
  std::atomic<bool> m_running{false};
  std::thread m_thread;
  QMutex m_lock; // guards m_datagrams and the counts below
  QList<Datagram> m_datagrams;
  int m_droppedData = 0;
  int m_droppedLossReports = 0;
  int m_droppedStops = 0;
  int m_unaskedResends = 0;
  int m_tailResends = 0;
  // 0: no packet dropped at the tail sent again yet; 1: the last packet
  // first; -1: another first.
  int m_firstTailResend = 0;
  // Index 0: data toward the target, 1: toward the client; only the relay's
  // thread touches them.
  Flow m_flows[2];
};

} // namespace RuxoTool
