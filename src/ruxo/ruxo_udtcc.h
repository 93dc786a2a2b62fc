#pragma once

#include "ruxo_global.h"

#include <udt/ccc.h>
#include <udt/udt.h>

#include <atomic>

namespace RUXO {

// UDT 4's stock rate control with what the RUXO peers need beyond UDT 4:
// per-socket packet-verification flags, custom control packets sent with the
// flags they go out under, and onSendCommand, the virtual through which the
// transport lets a control send queued commands while no data flows.
//
// Debian's UDT exports only its socket interface: the stock rate control, the
// packet class, the timer and the sequence arithmetic stay inside this
// library, which hands out what controls built on it need through the members
// below. UDT 4 also keeps part of the rate-control state private to its own
// classes; the accessors hand it to derived controls, which hand it on to
// loadable algorithms.
class RUXO_TRANSPORT_EXPORT RuxoUdtCC : public CUDTCC
{
public:
  // The packet type of user-defined control packets.
  static constexpr int UserPacketType = 0x7FFF;

  RuxoUdtCC();
  ~RuxoUdtCC() override;

  RuxoUdtCC(const RuxoUdtCC&) = delete;
  RuxoUdtCC& operator=(const RuxoUdtCC&) = delete;

  // UDT 4's stock rate control (CUDTCC), for derived controls to call.
  void init() override;
  void onACK(int32_t ack) override;
  void onLoss(const int32_t* losslist, int size) override;
  void onTimeout() override;

  // Called by the transport for every connected socket on its timer thread,
  // about every 10 ms, and once more just before the socket closes, so that a
  // command queued on an idle connection (or right before a close) still
  // leaves. Never called while a callback of this object holds a UDT lock
  // that the control could need.
  virtual void onSendCommand();
  // Whether the control has asked the peer to pause or cancel the task on
  // this connection. A peer asked so closes its end, and the transport's
  // close waits a while for that before it closes this end.
  virtual bool holdsStopCommand();

  void setPktVerify(int flags);
  int getPktVerify() const;

  // Sends a user-defined control packet right away. verify names the
  // packet-verification flags the packet goes out under; this transport
  // carries every custom packet the same way, so the flags are only what the
  // two ends agree on in their exchange.
  void sendCustomMsg(CPacket& pkt, int verify) const;
  using CCC::sendCustomMsg;

  // Packs a user-defined control packet (type 0x7FFF) of the given extended
  // type around size bytes of data and sends it as sendCustomMsg does.
  void sendUserPacket(int extendedType, const char* data, int size, int verify) const;
  // The extended type and the data length of a received control packet.
  static int extendedTypeOf(const CPacket* packet);
  static int lengthOf(const CPacket* packet);

  // The UDT socket this control belongs to (0 until UDT binds it).
  UDTSOCKET socketId() const;

  // UDT's clock, in microseconds.
  static uint64_t getTime();
  // UDT's sequence-number arithmetic.
  static int seqcmp(int32_t seq1, int32_t seq2);
  static int seqlen(int32_t seq1, int32_t seq2);
  static int32_t decseq(int32_t seq);

protected:
  // State UDT 4 keeps private to CCC.
  UDTSOCKET* socketField();
  int* ackPeriodField();
  int* ackIntervalField();
  bool* userDefinedRTOField();
  int* rtoField();
  CPerfMon* perfInfoField();

  // Setters UDT 4 keeps private to CCC.
  void setMSS(int mss);
  void setMaxCWndSize(int cwnd);
  void setBandwidth(int bw);
  void setSndCurrSeqNo(int32_t seqno);
  void setRcvRate(int rcvrate);
  void setRTT(int rtt);

private:
  std::atomic<int> m_nPktVerify{0};
};

} // namespace RUXO
