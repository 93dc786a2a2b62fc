// The two places where the transport steps into UDT 4's own flow, the access
// to UDT's private state that the congestion-control base and the loss timers
// need, and UDT's clock measurement.

#include "ruxo_udtaccess.h"
#include "ruxo_udtcc.h"

#include <udt/api.h>
#include <udt/core.h>

#include <udt/buffer.h>
#include <udt/channel.h>
#include <udt/list.h>
#include <udt/queue.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <pthread.h>
#include <sys/socket.h>
#include <time.h>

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
RUXO_PRIVATE(StockSlowStartAck, CUDTCC, int32_t, m_iLastAck)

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
RUXO_PRIVATE(UdtRcvCurrSeqNo, CUDT, int32_t, m_iRcvCurrSeqNo)
RUXO_PRIVATE(UdtSendCtrl, CUDT, UdtSendCtrlType, sendCtrl)
RUXO_PRIVATE(UdtSocketID, CUDT, UDTSOCKET, m_SocketID)
RUXO_PRIVATE(UdtPeerID, CUDT, UDTSOCKET, m_PeerID)
RUXO_PRIVATE(UdtISN, CUDT, int32_t, m_iISN)
RUXO_PRIVATE(UdtPeerAddr, CUDT, sockaddr*, m_pPeerAddr)
RUXO_PRIVATE(UdtIPversion, CUDT, int, m_iIPversion)
RUXO_PRIVATE(UdtListening, CUDT, volatile bool, m_bListening)
RUXO_PRIVATE(UdtSndBuffer, CUDT, CSndBuffer*, m_pSndBuffer)
RUXO_PRIVATE(UdtSndLossList, CUDT, CSndLossList*, m_pSndLossList)
RUXO_PRIVATE(UdtSndLastDataAck, CUDT, volatile int32_t, m_iSndLastDataAck)
RUXO_PRIVATE(UdtSndCurrSeqNo, CUDT, volatile int32_t, m_iSndCurrSeqNo)
RUXO_PRIVATE(UdtLastRspTime, CUDT, volatile uint64_t, m_ullLastRspTime)
RUXO_PRIVATE(UdtEXPCount, CUDT, int, m_iEXPCount)
RUXO_PRIVATE(UdtTargetTime, CUDT, uint64_t, m_ullTargetTime)
RUXO_PRIVATE(UdtNextACKTime, CUDT, uint64_t, m_ullNextACKTime)
RUXO_PRIVATE(UdtSndQueue, CUDT, CSndQueue*, m_pSndQueue)
RUXO_PRIVATE(UdtRcvNode, CUDT, CRNode*, m_pRNode)
RUXO_PRIVATE(UdtSndNode, CUDT, CSNode*, m_pSNode)
RUXO_PRIVATE(SndQueueList, CSndQueue, CSndUList*, m_pSndUList)
RUXO_PRIVATE(ChannelSocket, CChannel, UDPSOCKET, m_iSocket)
RUXO_PRIVATE(UnitedInitLock, CUDTUnited, pthread_mutex_t, m_InitLock)
RUXO_PRIVATE(UnitedInstances, CUDTUnited, int, m_iInstanceCount)

// UDT's one socket table, a static member of its socket class.
struct UdtUnited
{
  using Type = CUDTUnited*;
  friend Type memberOf(UdtUnited);
};
template struct Grant<UdtUnited, &CUDT::s_UDTUnited>;

#undef RUXO_PRIVATE
#undef RUXO_PRIVATE_CALL

// The control of a socket that is open and connected, when it is ours.
RUXO::RuxoUdtCC* ruxoControlOf(CUDT* udt)
{
  if (!(udt->*memberOf(UdtOpened{})) || !(udt->*memberOf(UdtConnected{})))
    return nullptr;
  return dynamic_cast<RUXO::RuxoUdtCC*>(udt->*memberOf(UdtCC{}));
}

// The time a retransmission needs to show its effect: a round trip, its
// variance and one timer period, in UDT's clock cycles.
uint64_t recoveryInterval(CUDT* udt)
{
  return static_cast<uint64_t>(udt->*memberOf(UdtRTT{}) + 4 * (udt->*memberOf(UdtRTTVar{})) + 10000) *
         (udt->*memberOf(UdtCPUFrequency{}));
}

// UDT 4.11 reports a gap once, when its receiver first sees it, and leaves the
// rest to the sender's EXP timer. When that report or the retransmission it
// asks for is lost, the receiver's ACK point stays put: the sender fills its
// window, sends nothing until EXP fires (300 ms at least) and then sends the
// whole window again. So the receiver reports a loss again once a
// retransmission has had the time to arrive (a round trip, its variance and
// one timer period) and has not, and again every such interval while it is
// still missing.
//
// Only those losses: on a long path many gaps are younger than that interval,
// their retransmissions still on the way, and reporting the whole loss list
// would have each of them sent once more for nothing (at 150 ms and 2 % loss
// about three in four losses were sent twice, 1.5 % of the link). The age of
// a gap is the time since the highest packet received first passed it, when
// UDT sent its first report; the socket keeps a short history of that
// highest number to tell. A gap is reported again the moment it reaches that
// age, and gaps already reported again are repeated together once an
// interval. Each report names one range of lost packets, in the same loss
// report UDT sends when it first sees a gap, so a peer that is not updated
// reads it as it reads the first one.
//
// Runs on the receive queue's thread, the one that fills and empties the loss
// list and moves the highest number received.
struct LossAges
{
  // When the highest packet received reached a number: oldest first, a
  // mark at most every HistoryStepUs.
  std::deque<std::pair<uint64_t, int32_t>> marks;
  // The highest gap already reported again, and when (and up to where) the
  // gaps reported again were last repeated together.
  int32_t reported = 0;
  uint64_t repeatedAt = 0;
  int32_t repeated = 0;
};
std::mutex g_lossLock;
// Guarded by g_lossLock; per connected socket.
std::unordered_map<UDTSOCKET, LossAges> g_lossAges;
constexpr uint64_t HistoryStepUs = 1000;
// Bounds the history (about 4 s at one mark a millisecond) and the ranges
// one pass reads from the loss list.
constexpr size_t HistoryLimit = 4096;
constexpr int RangesPerPass = 64;

// Sends a loss report for every range of lost packets above from and up to
// to, of the first RangesPerPass ranges of the list (a gap past them waits
// for the next repeat).
void reportLosses(CUDT* udt, CRcvLossList* losses, int32_t from, int32_t to)
{
  int32_t ranges[2 * RangesPerPass];
  int length = 0;
  losses->getLossArray(ranges, length, 2 * RangesPerPass);
  constexpr int LossReport = 3;
  for (int i = 0; i < length; ++i) {
    const bool isRange = (ranges[i] & 0x80000000) != 0;
    int32_t first = ranges[i] & 0x7FFFFFFF;
    int32_t end = isRange && i + 1 < length ? ranges[++i] : first;
    if (CSeqNo::seqcmp(first, to) > 0)
      break;
    if (CSeqNo::seqcmp(end, from) <= 0)
      continue;
    if (CSeqNo::seqcmp(first, from) <= 0)
      first = CSeqNo::incseq(from);
    if (CSeqNo::seqcmp(end, to) > 0)
      end = to;
    // UDT's own encoding: a range as its first number, flagged, and its
    // last; a single packet as its number.
    int32_t report[2] = {static_cast<int32_t>(first | 0x80000000), end};
    (udt->*memberOf(UdtSendCtrl{}))(LossReport, nullptr, report, first == end ? 1 : 2);
  }
}

void resendLossReport(CUDT* udt)
{
  if (!(udt->*memberOf(UdtConnected{})) || udt->*memberOf(UdtBroken{}) || udt->*memberOf(UdtClosing{}))
    return;
  CRcvLossList* losses = udt->*memberOf(UdtRcvLossList{});
  if (losses == nullptr)
    return;
  uint64_t now = 0;
  CTimer::rdtsc(now);
  const uint64_t frequency = udt->*memberOf(UdtCPUFrequency{});
  const int32_t highest = udt->*memberOf(UdtRcvCurrSeqNo{});
  const UDTSOCKET id = udt->*memberOf(UdtSocketID{});
  std::lock_guard<std::mutex> guard(g_lossLock);
  auto found = g_lossAges.find(id);
  if (found == g_lossAges.end()) {
    // Whatever is missing at the start is repeated with the next interval.
    LossAges fresh;
    fresh.marks.emplace_back(now, highest);
    fresh.reported = highest;
    fresh.repeated = highest;
    fresh.repeatedAt = now;
    found = g_lossAges.emplace(id, std::move(fresh)).first;
  }
  LossAges& ages = found->second;
  std::pair<uint64_t, int32_t>& newest = ages.marks.back();
  if (highest != newest.second) {
    // Within a step the mark keeps its time: a gap may look up to a step
    // older than it is, well inside the timer period in the interval.
    if (now - newest.first >= HistoryStepUs * frequency)
      ages.marks.emplace_back(now, highest);
    else
      newest.second = highest;
    if (ages.marks.size() > HistoryLimit)
      ages.marks.pop_front();
  }
  if (losses->getLossLength() == 0) {
    ages.reported = ages.repeated = highest;
    return;
  }
  const uint64_t interval = recoveryInterval(udt);
  if (now < interval)
    return;
  const uint64_t due = now - interval;
  while (ages.marks.size() > 1 && ages.marks[1].first <= due)
    ages.marks.pop_front();
  // The highest number the receiver had passed an interval ago: every gap
  // at or below it had its first report that long ago.
  if (ages.marks.front().first > due)
    return;
  const int32_t aged = ages.marks.front().second;
  if (now >= ages.repeatedAt + interval) {
    if (CSeqNo::seqcmp(ages.repeated, losses->getFirstLostSeq()) >= 0)
      reportLosses(udt, losses, CSeqNo::decseq(losses->getFirstLostSeq()), ages.repeated);
    ages.repeatedAt = now;
    ages.repeated = ages.reported;
  }
  if (CSeqNo::seqcmp(aged, ages.reported) > 0) {
    reportLosses(udt, losses, ages.reported, aged);
    ages.reported = aged;
  }
}

void forgetLossAges(CUDT* udt)
{
  std::lock_guard<std::mutex> guard(g_lossLock);
  g_lossAges.erase(udt->*memberOf(UdtSocketID{}));
}

// The last packets of a send have no later packet to reveal their loss to
// the receiver, so no loss report asks for them: only the EXP timer (300 ms
// at least) would, and it then sends the whole unacknowledged window again
// and slows the rate control down. The same holds for a message of a single
// packet, such as each step of a session's exchange. So once the sender has
// sent all it holds, nothing waits for retransmission, and neither its last
// packet nor any answer has passed for a round trip, its variance and two
// acknowledgement periods, it sends its last packet once more. Arriving, it
// shows the receiver any gap before it, which the receiver reports as usual;
// if it completes the data, the receiver acknowledges. Repeated with a
// doubling interval while the acknowledgement point stays put; EXP remains
// the fall-back. Only a data packet the peer has had already goes out again:
// nothing new on the wire.
//
// UDT checks the timers of a socket that hears nothing only every 100 ms, so
// the resend comes at the first check after the interval.
struct TailProbe
{
  int32_t ack = 0;
  uint64_t next = 0;
  int count = 0;
};
std::mutex g_tailLock;
// Guarded by g_tailLock; per socket while its sender waits at the tail.
std::unordered_map<UDTSOCKET, TailProbe> g_tailProbes;

void probeTail(CUDT* udt)
{
  if (!(udt->*memberOf(UdtConnected{})) || udt->*memberOf(UdtBroken{}) || udt->*memberOf(UdtClosing{}))
    return;
  CSndBuffer* buffer = udt->*memberOf(UdtSndBuffer{});
  CSndLossList* losses = udt->*memberOf(UdtSndLossList{});
  CSndQueue* queue = udt->*memberOf(UdtSndQueue{});
  if (buffer == nullptr || losses == nullptr || queue == nullptr)
    return;
  const int32_t ack = udt->*memberOf(UdtSndLastDataAck{});
  const int32_t last = udt->*memberOf(UdtSndCurrSeqNo{});
  const int outstanding = CSeqNo::seqoff(ack, CSeqNo::incseq(last));
  const UDTSOCKET id = udt->*memberOf(UdtSocketID{});
  std::lock_guard<std::mutex> guard(g_tailLock);
  if (outstanding <= 0 || buffer->getCurrBufSize() > outstanding || losses->getLossLength() > 0) {
    if (!g_tailProbes.empty())
      g_tailProbes.erase(id);
    return;
  }
  uint64_t now = 0;
  CTimer::rdtsc(now);
  const uint64_t frequency = udt->*memberOf(UdtCPUFrequency{});
  const uint64_t interval =
    static_cast<uint64_t>(udt->*memberOf(UdtRTT{}) + udt->*memberOf(UdtRTTVar{}) + 20000) * frequency;
  // The later of the last answer and the last packet sent (UDT keeps the
  // time the next one was due, one packet period after it).
  const uint64_t lastAnswer = udt->*memberOf(UdtLastRspTime{});
  const uint64_t quietSince = std::max(lastAnswer, udt->*memberOf(UdtTargetTime{}));
  if (now < quietSince + interval)
    return;
  TailProbe& probe = g_tailProbes[id];
  if (probe.count > 0 && probe.ack == ack && now < probe.next)
    return;
  probe.count = probe.ack == ack ? probe.count + 1 : 1;
  probe.ack = ack;
  probe.next = now + (interval << std::min(probe.count, 5));
  losses->insert(last, last);
  (queue->*memberOf(SndQueueList{}))->update(udt, false);
}

void forgetTail(CUDT* udt)
{
  std::lock_guard<std::mutex> guard(g_tailLock);
  g_tailProbes.erase(udt->*memberOf(UdtSocketID{}));
}

// UDT's receiver makes what it got readable, and lets its sender's window
// move on, only with the acknowledgement that covers it. That goes out when
// a packet arrives with the acknowledgement timer due (10 ms after the last
// check of it) or a packet shorter than a full one ends a message, and on a
// connection with nothing else arriving only at UDT's check of quiet
// sockets, 100 ms later. A resend that fills the last gap is mostly such a
// lone packet: at the end of a transfer, or of a message, it came within the
// 10 ms of an acknowledgement check that found the gap still open, and the
// data it completed waited up to 100 ms more (one upload in three at 150 ms
// and 2 % loss, also at 50 ms and 1 %). So a packet that leaves no gap
// behind it, having filled one, and one that ends a message (each send call,
// each block of a file) make the acknowledgement due at once: the receive
// thread checks the socket's timers right after taking a packet in. An
// acknowledgement more, no new kind of packet; while gaps remain open the
// timer alone sets the pace, as before.
struct ArrivalState
{
  int32_t highest = 0;
  bool gaps = false;
};

ArrivalState arrivalState(CUDT* udt)
{
  ArrivalState state;
  state.highest = udt->*memberOf(UdtRcvCurrSeqNo{});
  CRcvLossList* losses = udt->*memberOf(UdtRcvLossList{});
  state.gaps = losses != nullptr && losses->getLossLength() > 0;
  return state;
}

void acknowledgeAtOnce(CUDT* udt, const CPacket& packet, const ArrivalState& before)
{
  constexpr int LastOfMessage = 1;
  const ArrivalState after = arrivalState(udt);
  const bool filledLastGap = before.gaps && !after.gaps && CSeqNo::seqcmp(packet.m_iSeqNo, before.highest) < 0;
  if (filledLastGap || (packet.getMsgBoundary() & LastOfMessage))
    udt->*memberOf(UdtNextACKTime{}) = 0;
}

// UDT's receive thread drops a closed socket from its timer list only once
// the socket has been quiet for 100 ms, and UDT::cleanup (so the exit of
// every process that used the transport) and the garbage collector wait
// until it has. A socket that has closed has no timer left to run: marking
// it as due lets the receive thread drop it at its next pass, a few
// milliseconds later at most. Only the receive thread links and unlinks the
// list; the mark is one aligned word it reads there, and a socket it still
// passes over (its packet was in flight as the close began) is dropped after
// the quiet time as before.
void leaveReceiveQueue(CUDT* udt)
{
  if (!(udt->*memberOf(UdtClosing{})))
    return;
  if (CRNode* node = udt->*memberOf(UdtRcvNode{}))
    __atomic_store_n(&node->m_llTimeStamp, uint64_t{0}, __ATOMIC_RELAXED);
}

// Channels closed by UDT whose descriptor is still open (see the close
// below). Kept for the process's life: the last ports close at exit.
std::mutex& closingChannelsMutex()
{
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::unordered_set<const CChannel*>& closingChannels()
{
  static auto* channels = new std::unordered_set<const CChannel*>;
  return *channels;
}

// UDT's garbage collector and the two threads of every UDP port run until
// the last UDT::cleanup. A program that ends without one (or with a startup
// left over) has them running on while exit() destroys UDT's globals and
// ours: its socket table and connection cache, the tail probes above. The
// collector then closes a broken connection into the freed cache, or a
// receive thread's timer pass meets the freed probes, and the heap is
// corrupt by the time the process is gone. So at exit the transport ends
// every startup still open, which closes every socket and joins those
// threads. Registered when the first UDP port opens, after UDT's globals
// were built (at load time), it runs before they are destroyed.
void stopUdtAtExit()
{
  CUDTUnited* united = memberOf(UdtUnited{});
  int open = 0;
  pthread_mutex_lock(&(united->*memberOf(UnitedInitLock{})));
  open = united->*memberOf(UnitedInstances{});
  pthread_mutex_unlock(&(united->*memberOf(UnitedInitLock{})));
  for (; open > 0; --open)
    UDT::cleanup();
}

// UDT's send thread takes the next packet of a socket under the send list's
// lock (packData), lets the lock go and only then hands the packet to the UDP
// port, with the peer address and payload still pointing into the socket.
// A close takes the socket off the list, and the garbage collector frees it
// a second later, or at once in UDT::cleanup (every process's exit, every
// client's shutdown): a send thread that was between the two steps then
// reads freed memory. So the send thread marks the socket it packed for as
// in flight until its packet has gone, and a close waits for that mark
// before the socket can be freed. The mark is set under the list lock, so a
// close that has taken the socket off the list sees every packet taken
// before; the wait is one datagram's send at most.
std::mutex g_sendLock;
std::condition_variable g_sendDone;
// Guarded by g_sendLock: a socket per send thread with a packet under way.
std::vector<const CUDT*> g_inFlight;
// The send thread's own entry, set from packing to sending.
thread_local const CUDT* t_inFlight = nullptr;

void markInFlight(const CUDT* udt)
{
  std::lock_guard<std::mutex> guard(g_sendLock);
  g_inFlight.push_back(udt);
  t_inFlight = udt;
}

void clearInFlight()
{
  if (t_inFlight == nullptr)
    return;
  {
    std::lock_guard<std::mutex> guard(g_sendLock);
    auto it = std::find(g_inFlight.begin(), g_inFlight.end(), t_inFlight);
    if (it != g_inFlight.end())
      g_inFlight.erase(it);
    t_inFlight = nullptr;
  }
  g_sendDone.notify_all();
}

void waitUntilSent(const CUDT* udt)
{
  std::unique_lock<std::mutex> guard(g_sendLock);
  g_sendDone.wait(guard, [udt] { return std::find(g_inFlight.begin(), g_inFlight.end(), udt) == g_inFlight.end(); });
}

// A close takes the socket off the send list first and only then marks it
// closing, while the receive thread (an acknowledgement, a loss report, a
// timer) and a sending call put it back on the list with no look at its state.
// A socket put back there stays on after the close, and once the garbage
// collector or UDT::cleanup has freed it the send thread takes it from the
// list and reads freed memory. So a socket that is closing is not put back,
// a close waits for the calls that had looked before it began, and then takes
// the socket off the list once more.
std::mutex g_listLock;
std::condition_variable g_listDone;
// Guarded by g_listLock: the sockets a thread is putting on the send list.
std::vector<const CUDT*> g_listing;

bool beginListing(const CUDT* udt)
{
  std::lock_guard<std::mutex> guard(g_listLock);
  if (const_cast<CUDT*>(udt)->*memberOf(UdtClosing{}))
    return false;
  g_listing.push_back(udt);
  return true;
}

void endListing(const CUDT* udt)
{
  {
    std::lock_guard<std::mutex> guard(g_listLock);
    auto it = std::find(g_listing.begin(), g_listing.end(), udt);
    if (it != g_listing.end())
      g_listing.erase(it);
  }
  g_listDone.notify_all();
}

void leaveSendList(CUDT* udt)
{
  if (!(udt->*memberOf(UdtClosing{})))
    return;
  {
    std::unique_lock<std::mutex> guard(g_listLock);
    g_listDone.wait(guard, [udt] { return std::find(g_listing.begin(), g_listing.end(), udt) == g_listing.end(); });
  }
  CSndQueue* queue = udt->*memberOf(UdtSndQueue{});
  if (queue && udt->*memberOf(UdtSndNode{}))
    (queue->*memberOf(SndQueueList{}))->remove(udt);
}

// A connecting peer sends its handshake again every 250 ms until it has taken
// the answer in, for up to 3 s, and a loaded machine delivers such a repeat
// late. UDT's listener recognises a repeat only while the connection it made
// is open: one that arrives after that connection has closed (a host that
// turns a peer away at once, or closes a silent one) becomes a connection of
// its own, which no peer knows of. It holds a place of the host until it
// times out, and the peer that next asks for that place is turned away; its
// answer to a peer that has moved on is lost, so the peer hears nothing more.
// So the connections a listener's process closed are remembered for a while
// by what identifies their handshake (the peer's address, its socket and its
// initial sequence number, which the accepted end takes over), and a
// handshake that names one of them is rejected. A new connection of the same
// peer has a new socket and sequence number.
struct ClosedConnection
{
  sockaddr_in6 peer{};
  int version = AF_INET;
  UDTSOCKET id = 0;
  int32_t isn = 0;
  std::chrono::steady_clock::time_point until;
};
std::mutex g_closedLock;
// Guarded by g_closedLock; expired entries go as new ones come.
std::vector<ClosedConnection> g_closed;
// Well past the peer's connection attempt, with room for a late delivery.
constexpr std::chrono::seconds ClosedKept{30};

bool sameHandshake(const ClosedConnection& closed, const sockaddr* peer, UDTSOCKET id, int32_t isn)
{
  return closed.id == id && closed.isn == isn &&
         CIPAddress::ipcmp(reinterpret_cast<const sockaddr*>(&closed.peer), peer, closed.version);
}

void rememberClosed(CUDT* udt)
{
  if (!(udt->*memberOf(UdtConnected{})) || udt->*memberOf(UdtListening{}))
    return;
  const sockaddr* peer = udt->*memberOf(UdtPeerAddr{});
  if (peer == nullptr)
    return;
  ClosedConnection closed;
  closed.version = udt->*memberOf(UdtIPversion{});
  std::memcpy(&closed.peer, peer, closed.version == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
  closed.id = udt->*memberOf(UdtPeerID{});
  closed.isn = udt->*memberOf(UdtISN{});
  const auto now = std::chrono::steady_clock::now();
  closed.until = now + ClosedKept;
  std::lock_guard<std::mutex> guard(g_closedLock);
  g_closed.erase(std::remove_if(g_closed.begin(), g_closed.end(),
                                [&](const ClosedConnection& entry) {
                                  return entry.until <= now ||
                                         sameHandshake(entry, reinterpret_cast<const sockaddr*>(&closed.peer),
                                                       closed.id, closed.isn);
                                }),
                 g_closed.end());
  g_closed.push_back(closed);
}

bool closedRecently(const sockaddr* peer, UDTSOCKET id, int32_t isn)
{
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> guard(g_closedLock);
  return std::any_of(g_closed.begin(), g_closed.end(), [&](const ClosedConnection& entry) {
    return entry.until > now && sameHandshake(entry, peer, id, isn);
  });
}

// Set on UDT's receive threads, which run the controls' callbacks and so
// whatever a peer's command sets off, down to a close of the socket.
thread_local bool t_receiveThread = false;

// A pause or cancel for the peer is a control packet, lost as easily as any
// other, and the end that asks closes its socket right after asking: the
// close sends the command once more and then the shutdown. A peer whose
// receive buffer is full just then (a loaded machine) drops both, and learns
// of the stop only when its transport gives the silent connection up, after
// 16 expirations of its timer: 46 s at the least, longer the slower the
// round trips it measured. Its task waits that long and then ends as broken,
// not as paused or cancelled. Every end closes its socket when its peer asks
// it to stop, so a close with a stop pending keeps the connection up, the
// timer hook repeating the command every 10 ms, until the peer's shutdown
// has arrived or PeerCloseWait has passed. Not on a receive thread: that is
// the thread that takes the shutdown in.
constexpr std::chrono::milliseconds PeerCloseWait{1000};

// The connections whose end the receive thread has seen: the peer's shutdown
// came in, or the timer gave a silent peer up. UDT sets those flags on that
// thread without a lock, so only that thread reads them for a close on
// another; it hands what it saw over here, right after the step of UDT's that
// may have set them, and a close waits on the condition.
std::mutex g_endedLock;
std::condition_variable g_endedChanged;
// Guarded by g_endedLock; by socket id, until the socket closes.
std::unordered_set<UDTSOCKET> g_ended;

// The receive thread only.
void noteEnded(CUDT* udt)
{
  if (!(udt->*memberOf(UdtBroken{})) && !(udt->*memberOf(UdtClosing{})))
    return;
  {
    std::lock_guard<std::mutex> guard(g_endedLock);
    if (!g_ended.insert(udt->*memberOf(UdtSocketID{})).second)
      return;
  }
  g_endedChanged.notify_all();
}

bool hasEnded(CUDT* udt)
{
  std::lock_guard<std::mutex> guard(g_endedLock);
  return g_ended.count(udt->*memberOf(UdtSocketID{})) > 0;
}

void forgetEnded(CUDT* udt)
{
  std::lock_guard<std::mutex> guard(g_endedLock);
  g_ended.erase(udt->*memberOf(UdtSocketID{}));
}

void awaitPeerClose(CUDT* udt, RUXO::RuxoUdtCC* control)
{
  if (t_receiveThread || !control->holdsStopCommand())
    return;
  const UDTSOCKET id = udt->*memberOf(UdtSocketID{});
  std::unique_lock<std::mutex> guard(g_endedLock);
  g_endedChanged.wait_for(guard, PeerCloseWait, [id] { return g_ended.count(id) > 0; });
}

// UDT gives a silent peer up at its 17th expiration, some 46 s after the
// last answer. RUXO_SILENT_PEER_EXPIRATIONS=n (1 to 15) lets it go after n
// instead: the count then jumps to UDT's, whose next expiration, 17 steps
// later (5 s at the least), ends the connection unless an answer comes first.
// The tests of a killed peer use it so that they need not sit through the
// whole count; unset, UDT's own count holds.
int silentPeerExpirations()
{
  static const int expirations = [] {
    const char* value = std::getenv("RUXO_SILENT_PEER_EXPIRATIONS");
    const int parsed = value ? std::atoi(value) : 0;
    return parsed >= 1 && parsed <= 15 ? parsed : 0;
  }();
  return expirations;
}

// The receive thread only, before UDT's timer step.
void shortenSilentPeerWait(CUDT* udt)
{
  constexpr int UdtGivesUpAfter = 16;
  const int expirations = silentPeerExpirations();
  int& count = udt->*memberOf(UdtEXPCount{});
  if (expirations > 0 && count > expirations && count <= UdtGivesUpAfter)
    count = UdtGivesUpAfter + 1;
}

bool callInProgress(pthread_mutex_t* lock)
{
  if (pthread_mutex_trylock(lock) != 0)
    return true;
  pthread_mutex_unlock(lock);
  return false;
}

// One reading of the system's monotonic clock (in nanoseconds) and of the
// processor's counter at the same moment: the counter is read on both sides
// of the clock, and the reading is taken again when anything (an interrupt, a
// preemption) came between them.
void readClocks(int64_t& nanos, uint64_t& cycles)
{
  constexpr uint64_t Close = 20000; // cycles: a few microseconds
  for (int attempt = 0; attempt < 8; ++attempt) {
    uint64_t before = 0;
    uint64_t after = 0;
    timespec now{};
    CTimer::rdtsc(before);
    clock_gettime(CLOCK_MONOTONIC, &now);
    CTimer::rdtsc(after);
    nanos = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    cycles = before + (after - before) / 2;
    if (after - before < Close)
      return;
  }
}

} // namespace

// UDT's clock runs on the processor's time-stamp counter and needs its rate
// in cycles per microsecond. UDT's own measurement sleeps 100 ms at load
// time, which every process of the transport pays at start; against the
// system's monotonic clock, read as above, 1 ms gives the rate to well under
// a thousandth.
uint64_t CTimer::readCPUFrequency()
{
  int64_t startNanos = 0;
  int64_t endNanos = 0;
  uint64_t t1 = 0;
  uint64_t t2 = 0;
  readClocks(startNanos, t1);
  const timespec pause{0, 1000000};
  nanosleep(&pause, nullptr);
  readClocks(endNanos, t2);
  if (endNanos <= startNanos || t2 <= t1)
    return 1;
  const uint64_t frequency = (t2 - t1) * 1000 / static_cast<uint64_t>(endNanos - startNanos);
  return frequency > 0 ? frequency : 1;
}

namespace RUXO {
namespace UdtAccess {

UDTSOCKET& socketOf(CCC& cc) { return cc.*memberOf(CccSocket{}); }
int& ackPeriodOf(CCC& cc) { return cc.*memberOf(CccAckPeriod{}); }
int& ackIntervalOf(CCC& cc) { return cc.*memberOf(CccAckInterval{}); }
bool& userDefinedRTOOf(CCC& cc) { return cc.*memberOf(CccUserRTO{}); }
int& rtoOf(CCC& cc) { return cc.*memberOf(CccRTO{}); }
CPerfMon& perfInfoOf(CCC& cc) { return cc.*memberOf(CccPerfInfo{}); }
int32_t& slowStartAckOf(CUDTCC& cc) { return cc.*memberOf(StockSlowStartAck{}); }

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
void __real__ZN4CUDT11processCtrlER7CPacket(CUDT* udt, CPacket& packet);
int __real__ZN4CUDT11processDataEP5CUnit(CUDT* udt, CUnit* unit);
void __real__ZN4CUDT5closeEv(CUDT* udt);
int __real__ZN4CUDT8packDataER7CPacketRm(CUDT* udt, CPacket& packet, uint64_t& ts);
int __real__ZNK8CChannel6sendtoEPK8sockaddrR7CPacket(const CChannel* channel, const sockaddr* addr, CPacket& packet);
void __real__ZNK8CChannel5closeEv(const CChannel* channel);
void __real__ZN8CChannelD1Ev(CChannel* channel);
int __real__ZN10CUDTUnited13newConnectionEiPK8sockaddrP10CHandShake(CUDTUnited* united, UDTSOCKET listener,
                                                                   const sockaddr* peer, CHandShake* hs);
void __real__ZN9CSndUList6updateEPK4CUDTb(CSndUList* list, const CUDT* udt, bool reschedule);
void __real__ZN9CRcvQueue4initEiiiiP8CChannelP6CTimer(CRcvQueue* queue, int size, int payload, int version,
                                                      int hsize, CChannel* channel, CTimer* timer);

// UDT starts the receive thread of a new UDP port here: from the first one
// on, the process has threads that must end before its globals go.
__attribute__((visibility("hidden"))) void __wrap__ZN9CRcvQueue4initEiiiiP8CChannelP6CTimer(
  CRcvQueue* queue, int size, int payload, int version, int hsize, CChannel* channel, CTimer* timer)
{
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(stopUdtAtExit); });
  __real__ZN9CRcvQueue4initEiiiiP8CChannelP6CTimer(queue, size, payload, version, hsize, channel, timer);
}

// UDT's receive queue calls this for every connected socket about every
// 10 ms, on its own thread, and only while the socket is on its list, so the
// control is alive for the whole call. UDT itself calls the control only when
// packets move; this keeps commands flowing on an idle connection. Loss
// reports are sent again for every socket, whatever its control.
__attribute__((visibility("hidden"))) void __wrap__ZN4CUDT11checkTimersEv(CUDT* udt)
{
  t_receiveThread = true;
  shortenSilentPeerWait(udt);
  __real__ZN4CUDT11checkTimersEv(udt);
  noteEnded(udt);
  resendLossReport(udt);
  probeTail(udt);
  if (RUXO::RuxoUdtCC* control = ruxoControlOf(udt))
    control->onSendCommand();
}

// UDT takes every control packet from the peer for an answer: it sets the
// time of the last one, from which the tail probe above waits, and restarts
// the EXP timer. The commands of the rate controls (user-defined packets)
// answer nothing a sender waits for, and a control repeats a pending one
// every 10 ms, for the life of the socket in the case of a pause: taken for
// answers they put both timers off for as long as they flow, and a lost last
// packet (every step of a session's exchange is a message of one) is never
// sent again, its session waiting for good. So a command leaves both as they
// were. The receive thread is the only one that runs this and the timers.
__attribute__((visibility("hidden"))) void __wrap__ZN4CUDT11processCtrlER7CPacket(CUDT* udt, CPacket& packet)
{
  t_receiveThread = true;
  if (packet.getType() != RUXO::RuxoUdtCC::UserPacketType) {
    __real__ZN4CUDT11processCtrlER7CPacket(udt, packet);
    noteEnded(udt);
    return;
  }
  const int expirations = udt->*memberOf(UdtEXPCount{});
  const uint64_t lastAnswer = udt->*memberOf(UdtLastRspTime{});
  __real__ZN4CUDT11processCtrlER7CPacket(udt, packet);
  udt->*memberOf(UdtEXPCount{}) = expirations;
  udt->*memberOf(UdtLastRspTime{}) = lastAnswer;
}

// UDT's receive thread hands each data packet of a connected socket here and
// checks the socket's timers right after (see acknowledgeAtOnce).
__attribute__((visibility("hidden"))) int __wrap__ZN4CUDT11processDataEP5CUnit(CUDT* udt, CUnit* unit)
{
  const ArrivalState before = arrivalState(udt);
  const int result = __real__ZN4CUDT11processDataEP5CUnit(udt, unit);
  if (result >= 0)
    acknowledgeAtOnce(udt, unit->m_Packet, before);
  return result;
}

// A close must end a send, receive or file call blocked on the socket, even
// one in another thread. UDT's linger would keep the close waiting for the
// send buffer to drain while that very call keeps filling it, so a close that
// meets a call in progress does not linger. Commands the control still holds
// (a "cancel" before closing, say) leave ahead of the shutdown, a pause or
// cancel until the peer has closed its end (see awaitPeerClose).
__attribute__((visibility("hidden"))) void __wrap__ZN4CUDT5closeEv(CUDT* udt)
{
  if (RUXO::RuxoUdtCC* control = ruxoControlOf(udt)) {
    if (!hasEnded(udt)) {
      control->onSendCommand();
      awaitPeerClose(udt, control);
    }
  }
  if (udt->*memberOf(UdtOpened{})) {
    if (callInProgress(&(udt->*memberOf(UdtSendLock{}))) ||
        callInProgress(&(udt->*memberOf(UdtRecvLock{}))))
      (udt->*memberOf(UdtLinger{})).l_onoff = 0;
  }
  forgetTail(udt);
  forgetLossAges(udt);
  rememberClosed(udt);
  __real__ZN4CUDT5closeEv(udt);
  leaveReceiveQueue(udt);
  leaveSendList(udt);
  waitUntilSent(udt);
  forgetEnded(udt);
}

// A listener's handshake that would open a connection again which this
// process has closed is answered with a rejection (see rememberClosed).
__attribute__((visibility("hidden"))) int __wrap__ZN10CUDTUnited13newConnectionEiPK8sockaddrP10CHandShake(
  CUDTUnited* united, UDTSOCKET listener, const sockaddr* peer, CHandShake* hs)
{
  if (closedRecently(peer, hs->m_iID, hs->m_iISN))
    return -1;
  return __real__ZN10CUDTUnited13newConnectionEiPK8sockaddrP10CHandShake(united, listener, peer, hs);
}

// See leaveSendList.
__attribute__((visibility("hidden"))) void __wrap__ZN9CSndUList6updateEPK4CUDTb(CSndUList* list, const CUDT* udt,
                                                                               bool reschedule)
{
  if (!beginListing(udt))
    return;
  __real__ZN9CSndUList6updateEPK4CUDTb(list, udt, reschedule);
  endListing(udt);
}

// Only the send thread packs data packets, under the send list's lock, and
// each packet it packs it sends next (see markInFlight).
__attribute__((visibility("hidden"))) int __wrap__ZN4CUDT8packDataER7CPacketRm(CUDT* udt, CPacket& packet,
                                                                              uint64_t& ts)
{
  const int size = __real__ZN4CUDT8packDataER7CPacketRm(udt, packet, ts);
  if (size > 0)
    markInFlight(udt);
  return size;
}

__attribute__((visibility("hidden"))) int __wrap__ZNK8CChannel6sendtoEPK8sockaddrR7CPacket(const CChannel* channel,
                                                                                          const sockaddr* addr,
                                                                                          CPacket& packet)
{
  const int sent = __real__ZNK8CChannel6sendtoEPK8sockaddrR7CPacket(channel, addr, packet);
  clearInFlight();
  return sent;
}

// When the last socket of a UDP port goes, UDT closes the port and then waits
// for its send and receive threads, which go on reading and writing that
// descriptor until they see the queue's end. A descriptor closed that early is
// free for the next socket anyone in the process opens (Qt's network-interface
// query, a web request): the receive thread then takes that socket's data or
// waits in its read for good, and its queue's end with it. So the close only
// shuts the port's reading down, which ends the read at once (the port is
// closing, nothing is lost), and the descriptor is closed with the channel,
// which UDT deletes after both threads ended.
__attribute__((visibility("hidden"))) void __wrap__ZNK8CChannel5closeEv(const CChannel* channel)
{
  ::shutdown(channel->*memberOf(ChannelSocket{}), SHUT_RD);
  std::lock_guard<std::mutex> lock(closingChannelsMutex());
  closingChannels().insert(channel);
}

__attribute__((visibility("hidden"))) void __wrap__ZN8CChannelD1Ev(CChannel* channel)
{
  bool bClosing = false;
  {
    std::lock_guard<std::mutex> lock(closingChannelsMutex());
    bClosing = closingChannels().erase(channel) > 0;
  }
  if (bClosing)
    __real__ZNK8CChannel5closeEv(channel);
  __real__ZN8CChannelD1Ev(channel);
}

} // extern "C"
