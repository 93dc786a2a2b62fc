#pragma once

#include "ruxo_ccc_global.h"
#include "ruxo_ccc_proxy.h"

#include <ruxo_udtcc.h>

#include <QLibrary>
#include <QMutex>
#include <QString>

#include <atomic>

namespace RUXO_CCC {

class CccImplBase;

// The congestion control of one UDT socket. It runs in one of three modes:
// "default" (UDT's stock control), "fixed" (a fixed send period and window)
// or a rate algorithm loaded from the library named after the mode in the
// algorithm folder. It also carries commands between the two ends of the
// connection as text in user-defined control packets (type 0x7FFF, extended
// type 1, the UTF-8 text and a closing zero byte): mode and rate changes, the
// packet-verification exchange, "pause" and "cancel".
//
// A command for the peer is kept pending and sent again, at most once every
// ResendIntervalUs, until the peer acknowledges it ("pause" and "cancel" for
// the life of the socket), so that a lost packet or a peer that never answers
// costs a control packet now and then rather than one per data packet. The
// peer's acknowledgement names only the kind of command, and those of earlier
// sends keep arriving for a while: one that comes before the current command
// has gone out belongs to an earlier one and leaves it pending.
class RUXO_CCC_EXPORT RuxoCcc : public RUXO::RuxoUdtCC
{
  friend class CccImplBase;

public:
  static constexpr uint64_t ResendIntervalUs = 10000;
  static constexpr int CommandPacketType = 1;

  // The fixed mode's window follows the path: the packets one round trip
  // plus AckAllowance acknowledgement periods (the acknowledgements of a
  // busy receiver come late, and a paced sender gains nothing by stopping
  // early) carries at the fixed period, times WindowRounds, so that
  // a lost packet, its loss report, its retransmission and one lost
  // retransmission fit in before the sender has to stop. The window set with
  // the mode is its upper bound; it never falls below MinimumWindow.
  static constexpr double WindowRounds = 4.0;
  static constexpr int AckAllowance = 10;
  static constexpr double MinimumWindow = 32.0;
  static double pathWindow(double rttUs, double periodUs, int ackPeriodUs, double limit);
  // UDT's headers in a packet of the MSS: IP, UDP and its own.
  static constexpr int PacketOverhead = 20 + 8 + 16;
  // UDT's sender sends every ProbeSpacing-th new data packet straight after
  // the one before it (a packet pair, for the receiver's bandwidth estimate),
  // so ProbeSpacing packets leave in ProbeSpacing - 1 periods.
  static constexpr int ProbeSpacing = 16;
  // The fixed period that carries the given rate of data, in bits per
  // second, in packets of mss bytes, packet pairs included (0 for a rate
  // that is no positive number or an MSS without room for data).
  static double periodForRate(double bitsPerSecond, int mss);
  // The slowest pace a peer may ask for, one packet a second. UDT turns the
  // period into CPU cycles as a 64-bit integer: a far longer one stops the
  // sender for good, or overflows into no pacing at all.
  static constexpr double SlowestPeerPeriodUs = 1000000.0;

  RuxoCcc();
  ~RuxoCcc() override;

  void setMode(const QString& mode, double pktSendPeriod, double cwndSize);
  void setRemoteMode(const QString& mode, double pktSendPeriod, double cwndSize);
  // Bytes per second. A negative rate changes nothing; a rate below 0.01 (0
  // among them) is no limit.
  void setMaxSendRate(double rate);
  void setRemoteMaxSendRate(double rate);
  void setRemotePktVerify(int flags);
  void setSendPeriod(double period);
  double getSendPeriod();
  void pause();
  void cancel();
  void postCustomMsg(const QString& text, int arg);
  void processCustomMsg(const CPacket* packet) override;
  // Sends the pending commands that are due. A send looks the socket up in
  // UDT's socket table under the table's lock, which UDT's garbage collector
  // holds while it takes the send list's lock to drop a closed socket. So a
  // command is never sent while m_lock is held (the send thread takes m_lock
  // under the send list's lock) nor from onPktSent (the send thread holds
  // the send list's lock there): the other callbacks send before they lock,
  // and the transport's timer hook (onSendCommand) keeps commands going.
  void execCommand();
  // The algorithm folder; by default the folder "cc" beside the program.
  void setPath(const QString& path);

  void init() override;
  void onACK(int32_t ack) override;
  void onTimeout() override;
  void onLoss(const int32_t* losslist, int size) override;
  void onPktSent(const CPacket* packet) override;
  void onPktReceived(const CPacket* packet) override;
  void onSendCommand() override;
  bool holdsStopCommand() override;

  RuxoCccProxy* proxy();

  QString getMode();
  double getMinSendPeriod();
  // The fixed mode's window setting, the bound of the window it uses.
  double getWindowLimit();

  // The folder "cc" beside the running program, ending with a slash.
  static QString programAlgorithmFolder();

private:
  struct Command
  {
    std::atomic<int> pending{0};
    QString text;          // guarded by m_commandLock
    int argument = 2;      // guarded by m_commandLock
    uint64_t lastSent = 0; // guarded by m_commandLock
  };

  void setModeNLock(const QString& mode, double pktSendPeriod, double cwndSize);
  QString getLibraryName(const QString& mode);
  bool load();
  void unload();
  void setFixed(double pktSendPeriod, double cwndSize);
  // In the fixed mode, with a round trip measured: the window for the path.
  void followPath();
  // The stock control sets the period itself; the maximum send rate still holds.
  void keepMinSendPeriod();
  void markPending(Command& command, const QString& text, int argument);
  void sendPending(Command& command);
  void acknowledged(Command& command);

  Command m_peerControl;
  Command m_setMode;
  Command m_setMaxRate;
  Command m_pktVerify;
  QMutex m_commandLock; // guards the text, argument and last sending time of the four commands
  RuxoCccProxy m_proxy;
  QMutex m_lock; // guards the mode, the algorithm and its library and the folder; held by every callback
  QString m_mode;
  QString m_path;
  QLibrary m_library;
  CccImplBase* m_algorithm = nullptr;
  double m_windowLimit = 0.0; // the fixed mode's window setting; guarded by m_lock
  std::atomic<double> m_minSendPeriod{0.0}; // read by setSendPeriod inside callbacks, written by setMaxSendRate
};

} // namespace RUXO_CCC
