#include "ruxo_udtcc.h"

#include "ruxo_udtaccess.h"

#include <udt/common.h>
#include <udt/packet.h>

namespace RUXO {

RuxoUdtCC::RuxoUdtCC() = default;

RuxoUdtCC::~RuxoUdtCC() = default;

void RuxoUdtCC::init()
{
  CUDTCC::init();
}

// The stock control's slow start grows the window by the packets between the
// last acknowledgement it took and this one, and (re)starts counting from the
// last packet sent. Set up again on a connection that is moving data (a mode
// change the peer asks for, or a mode it does not know that falls back to
// this one), it starts from a packet the peer has not acknowledged yet, and
// the acknowledgement of a packet that was in flight then lies behind it: the
// distance wraps to about 2^31 packets, slow start ends on a window UDT reads
// as a negative number, and the sender sends no new packet until the control
// is set up once more, if ever. Such an acknowledgement becomes the point
// slow start counts from, and the window grows by one packet.
void RuxoUdtCC::onACK(int32_t ack)
{
  int32_t& counted = UdtAccess::slowStartAckOf(*this);
  if (CSeqNo::seqcmp(ack, counted) < 0)
    counted = ack;
  CUDTCC::onACK(ack);
}

void RuxoUdtCC::onLoss(const int32_t* losslist, int size)
{
  CUDTCC::onLoss(losslist, size);
}

void RuxoUdtCC::onTimeout()
{
  CUDTCC::onTimeout();
}

void RuxoUdtCC::onSendCommand() {}

bool RuxoUdtCC::holdsStopCommand()
{
  return false;
}

void RuxoUdtCC::setPktVerify(int flags)
{
  m_nPktVerify.store(flags, std::memory_order_release);
}

int RuxoUdtCC::getPktVerify() const
{
  return m_nPktVerify.load(std::memory_order_acquire);
}

void RuxoUdtCC::sendCustomMsg(CPacket& pkt, int /*verify*/) const
{
  CCC::sendCustomMsg(pkt);
}

void RuxoUdtCC::sendUserPacket(int extendedType, const char* data, int size, int verify) const
{
  CPacket packet;
  int32_t type = extendedType;
  packet.pack(UserPacketType, &type, const_cast<char*>(data), size);
  sendCustomMsg(packet, verify);
}

int RuxoUdtCC::extendedTypeOf(const CPacket* packet)
{
  return packet->getExtendedType();
}

int RuxoUdtCC::lengthOf(const CPacket* packet)
{
  return packet->getLength();
}

uint64_t RuxoUdtCC::getTime()
{
  return CTimer::getTime();
}

int RuxoUdtCC::seqcmp(int32_t seq1, int32_t seq2)
{
  return CSeqNo::seqcmp(seq1, seq2);
}

int RuxoUdtCC::seqlen(int32_t seq1, int32_t seq2)
{
  return CSeqNo::seqlen(seq1, seq2);
}

int32_t RuxoUdtCC::decseq(int32_t seq)
{
  return CSeqNo::decseq(seq);
}

UDTSOCKET RuxoUdtCC::socketId() const
{
  return UdtAccess::socketOf(const_cast<RuxoUdtCC&>(*this));
}

UDTSOCKET* RuxoUdtCC::socketField() { return &UdtAccess::socketOf(*this); }
int* RuxoUdtCC::ackPeriodField() { return &UdtAccess::ackPeriodOf(*this); }
int* RuxoUdtCC::ackIntervalField() { return &UdtAccess::ackIntervalOf(*this); }
bool* RuxoUdtCC::userDefinedRTOField() { return &UdtAccess::userDefinedRTOOf(*this); }
int* RuxoUdtCC::rtoField() { return &UdtAccess::rtoOf(*this); }
CPerfMon* RuxoUdtCC::perfInfoField() { return &UdtAccess::perfInfoOf(*this); }

void RuxoUdtCC::setMSS(int mss) { UdtAccess::setMSS(*this, mss); }
void RuxoUdtCC::setMaxCWndSize(int cwnd) { UdtAccess::setMaxCWndSize(*this, cwnd); }
void RuxoUdtCC::setBandwidth(int bw) { UdtAccess::setBandwidth(*this, bw); }
void RuxoUdtCC::setSndCurrSeqNo(int32_t seqno) { UdtAccess::setSndCurrSeqNo(*this, seqno); }
void RuxoUdtCC::setRcvRate(int rcvrate) { UdtAccess::setRcvRate(*this, rcvrate); }
void RuxoUdtCC::setRTT(int rtt) { UdtAccess::setRTT(*this, rtt); }

} // namespace RUXO
