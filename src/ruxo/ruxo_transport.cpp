// The two places where the transport steps into UDT 4's own flow, and the
// access to UDT's private state that the congestion-control base and the
// loss-report timer need.

#include "ruxo_udtaccess.h"
#include "ruxo_udtcc.h"

#include <udt/core.h>

#include <pthread.h>

namespace {

// Standard C++ lets an explicit instantiation name private members; the friend
// function defined by the instantiation hands the member pointer out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-template-friend"
template <typename Tag, typename Tag::Type Member>
struct Grant
{
  friend typename Tag::Type memberOf(Tag) { return Member; }
};
#pragma GCC diagnostic pop

#define RUXO_PRIVATE(NAME, CLASS, TYPE, MEMBER)                                  \
  struct NAME                                                                    \
  {                                                                              \
    using Type = TYPE CLASS::*;                                                  \
    friend Type memberOf(NAME);                                                  \
  };                                                                             \
  template struct Grant<NAME, &CLASS::MEMBER>;

#define RUXO_PRIVATE_CALL(NAME, CLASS, ARG, MEMBER)                              \
  struct NAME                                                                    \
  {                                                                              \
    using Type = void (CLASS::*)(ARG);                                           \
    friend Type memberOf(NAME);                                                  \
  };                                                                             \
  template struct Grant<NAME, &CLASS::MEMBER>;

RUXO_PRIVATE(CccSocket, CCC, UDTSOCKET, m_UDT)
RUXO_PRIVATE(CccAckPeriod, CCC, int, m_iACKPeriod)
RUXO_PRIVATE(CccAckInterval, CCC, int, m_iACKInterval)
RUXO_PRIVATE(CccUserRTO, CCC, bool, m_bUserDefinedRTO)
RUXO_PRIVATE(CccRTO, CCC, int, m_iRTO)
RUXO_PRIVATE(CccPerfInfo, CCC, CPerfMon, m_PerfInfo)
RUXO_PRIVATE_CALL(CccSetMSS, CCC, int, setMSS)
RUXO_PRIVATE_CALL(CccSetMaxCWnd, CCC, int, setMaxCWndSize)
RUXO_PRIVATE_CALL(CccSetBandwidth, CCC, int, setBandwidth)
RUXO_PRIVATE_CALL(CccSetSndCurrSeqNo, CCC, int32_t, setSndCurrSeqNo)
RUXO_PRIVATE_CALL(CccSetRcvRate, CCC, int, setRcvRate)
RUXO_PRIVATE_CALL(CccSetRTT, CCC, int, setRTT)

// The loss report as UDT's receiver sends it on its own, the whole loss list.
using UdtSendCtrlType = void(int, void*, void*, int);

RUXO_PRIVATE(UdtCC, CUDT, CCC*, m_pCC)
RUXO_PRIVATE(UdtSendLock, CUDT, pthread_mutex_t, m_SendLock)
RUXO_PRIVATE(UdtRecvLock, CUDT, pthread_mutex_t, m_RecvLock)
RUXO_PRIVATE(UdtLinger, CUDT, linger, m_Linger)
RUXO_PRIVATE(UdtOpened, CUDT, bool, m_bOpened)
RUXO_PRIVATE(UdtConnected, CUDT, volatile bool, m_bConnected)
RUXO_PRIVATE(UdtClosing, CUDT, volatile bool, m_bClosing)
RUXO_PRIVATE(UdtBroken, CUDT, volatile bool, m_bBroken)
RUXO_PRIVATE(UdtRcvLossList, CUDT, CRcvLossList*, m_pRcvLossList)
RUXO_PRIVATE(UdtRTT, CUDT, int, m_iRTT)
RUXO_PRIVATE(UdtRTTVar, CUDT, int, m_iRTTVar)
RUXO_PRIVATE(UdtCPUFrequency, CUDT, uint64_t, m_ullCPUFrequency)
RUXO_PRIVATE(UdtNextNAKTime, CUDT, uint64_t, m_ullNextNAKTime)
RUXO_PRIVATE(UdtSendCtrl, CUDT, UdtSendCtrlType, sendCtrl)

#undef RUXO_PRIVATE
#undef RUXO_PRIVATE_CALL

// The control of a socket that is open and connected, when it is ours.
RUXO::RuxoUdtCC* ruxoControlOf(CUDT* udt)
{
  if (!(udt->*memberOf(UdtOpened{})) || !(udt->*memberOf(UdtConnected{})))
    return nullptr;
  return dynamic_cast<RUXO::RuxoUdtCC*>(udt->*memberOf(UdtCC{}));
}

// UDT 4.11 reports a gap once, when its receiver first sees it, and leaves the
// rest to the sender's EXP timer. When that report or the retransmission it
// asks for is lost, the receiver's ACK point stays put: the sender fills its
// window, sends nothing until EXP fires (300 ms at least) and then sends the
// whole window again. So while losses are outstanding the receiver sends its
// loss report again, once a retransmission has had the time to arrive (a
// round trip, its variance and one timer period). It is UDT's own report, so
// a peer that is not updated reads it as it reads the first one.
//
// Runs on the receive queue's thread, the one that fills and empties the loss
// list. The time of the next report lives in UDT's own field for it, which
// UDT 4.11 sets when the socket opens and no longer reads.
void resendLossReport(CUDT* udt)
{
  if (!(udt->*memberOf(UdtConnected{})) || udt->*memberOf(UdtBroken{}) || udt->*memberOf(UdtClosing{}))
    return;
  const CRcvLossList* losses = udt->*memberOf(UdtRcvLossList{});
  if (losses == nullptr)
    return;
  uint64_t now = 0;
  CTimer::rdtsc(now);
  const uint64_t interval =
    static_cast<uint64_t>(udt->*memberOf(UdtRTT{}) + 4 * (udt->*memberOf(UdtRTTVar{})) + 10000) *
    (udt->*memberOf(UdtCPUFrequency{}));
  uint64_t& next = udt->*memberOf(UdtNextNAKTime{});
  // While nothing is missing the time moves along, so that a gap found later
  // waits a whole interval after its first report.
  if (losses->getLossLength() == 0) {
    next = now + interval;
    return;
  }
  if (now < next)
    return;
  constexpr int LossReport = 3;
  (udt->*memberOf(UdtSendCtrl{}))(LossReport, nullptr, nullptr, 0);
  next = now + interval;
}

bool callInProgress(pthread_mutex_t* lock)
{
  if (pthread_mutex_trylock(lock) != 0)
    return true;
  pthread_mutex_unlock(lock);
  return false;
}

} // namespace

namespace RUXO {
namespace UdtAccess {

UDTSOCKET& socketOf(CCC& cc) { return cc.*memberOf(CccSocket{}); }
int& ackPeriodOf(CCC& cc) { return cc.*memberOf(CccAckPeriod{}); }
int& ackIntervalOf(CCC& cc) { return cc.*memberOf(CccAckInterval{}); }
bool& userDefinedRTOOf(CCC& cc) { return cc.*memberOf(CccUserRTO{}); }
int& rtoOf(CCC& cc) { return cc.*memberOf(CccRTO{}); }
CPerfMon& perfInfoOf(CCC& cc) { return cc.*memberOf(CccPerfInfo{}); }

void setMSS(CCC& cc, int mss) { (cc.*memberOf(CccSetMSS{}))(mss); }
void setMaxCWndSize(CCC& cc, int cwnd) { (cc.*memberOf(CccSetMaxCWnd{}))(cwnd); }
void setBandwidth(CCC& cc, int bw) { (cc.*memberOf(CccSetBandwidth{}))(bw); }
void setSndCurrSeqNo(CCC& cc, int32_t seqno) { (cc.*memberOf(CccSetSndCurrSeqNo{}))(seqno); }
void setRcvRate(CCC& cc, int rcvrate) { (cc.*memberOf(CccSetRcvRate{}))(rcvrate); }
void setRTT(CCC& cc, int rtt) { (cc.*memberOf(CccSetRTT{}))(rtt); }

} // namespace UdtAccess
} // namespace RUXO

extern "C" {

void __real__ZN4CUDT11checkTimersEv(CUDT* udt);
void __real__ZN4CUDT5closeEv(CUDT* udt);

// UDT's receive queue calls this for every connected socket about every
// 10 ms, on its own thread, and only while the socket is on its list, so the
// control is alive for the whole call. UDT itself calls the control only when
// packets move; this keeps commands flowing on an idle connection. Loss
// reports are sent again for every socket, whatever its control.
__attribute__((visibility("hidden"))) void __wrap__ZN4CUDT11checkTimersEv(CUDT* udt)
{
  __real__ZN4CUDT11checkTimersEv(udt);
  resendLossReport(udt);
  if (RUXO::RuxoUdtCC* control = ruxoControlOf(udt))
    control->onSendCommand();
}

// A close must end a send, receive or file call blocked on the socket, even
// one in another thread. UDT's linger would keep the close waiting for the
// send buffer to drain while that very call keeps filling it, so a close that
// meets a call in progress does not linger. Commands the control still holds
// (a "cancel" before closing, say) leave ahead of the shutdown.
__attribute__((visibility("hidden"))) void __wrap__ZN4CUDT5closeEv(CUDT* udt)
{
  if (RUXO::RuxoUdtCC* control = ruxoControlOf(udt)) {
    if (!(udt->*memberOf(UdtClosing{})) && !(udt->*memberOf(UdtBroken{})))
      control->onSendCommand();
  }
  if (udt->*memberOf(UdtOpened{})) {
    if (callInProgress(&(udt->*memberOf(UdtSendLock{}))) ||
        callInProgress(&(udt->*memberOf(UdtRecvLock{}))))
      (udt->*memberOf(UdtLinger{})).l_onoff = 0;
  }
  __real__ZN4CUDT5closeEv(udt);
}

} // extern "C"
