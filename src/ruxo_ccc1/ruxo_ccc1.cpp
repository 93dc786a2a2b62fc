/*
 * Adjusts the gap between sent packets, in microseconds, from acknowledgements and losses; a
 * smaller period means faster sending. init sets the starting state, then the callbacks share
 * counters: onACK counts acknowledgements, widens the window and may shorten the period, while
 * onLoss samples the loss percentage. onPktSent acts as the clock: once a second it rolls the
 * counters over and writes a trace line, and after slow start it hands the sampled loss to
 * onLoss2, which scales the period through SetPeriod.
 */
#include "ruxo_ccc1.h"

#include <ruxo_ccc.h>

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace RUXO_CCC {

namespace {

// Shared by all instances in the process, hence atomic: one connection may read it while setClock
// changes it.
std::atomic<RuxoCcc1::Clock> s_clock{nullptr};

// Several connections append to one trace file.
QMutex s_traceLock;

} // namespace

RuxoCcc1::RuxoCcc1(RuxoCcc* owner)
  : CccImplBase(owner)
{
}

RuxoCcc1::~RuxoCcc1() = default;

void RuxoCcc1::setClock(Clock clock)
{
  s_clock.store(clock);
}

uint64_t RuxoCcc1::now()
{
  // Loaded once, so the null test and the call use the same pointer even if setClock runs in
  // between.
  const Clock clock = s_clock.load();
  return clock ? clock() : RUXO::RuxoUdtCC::getTime();
}

void RuxoCcc1::init()
{
  const uint64_t time = now();
  m_iRCInterval = *m_pSYNInterval;
  m_LastRCTime = time;
  m_StartTime = time;
  m_SecondTime = time;
  setACKTimer(m_iRCInterval);

  m_bSlowStart = true;
  // Holds only until the first packet is sent in slow start, where onPktSent clears it.
  m_bSpeedUpStopped = true;
  m_iLastAck = 1;
  // One before the first sequence number, so a loss of packet 1 already counts as newer in
  // onLoss2.
  m_iLastDecSeq = RUXO::RuxoUdtCC::decseq(1);
  m_iNAKCount = 0;
  m_iDecRandom = 1;
  m_iAvgNAKNum = 0;

  *m_pCWndSize = 1000.0;
  // 500 microseconds between packets is 2000 packets a second.
  setSendPeriod(500.0);

  m_iLossEvents50 = 0;
  m_iAcks50 = 0;
  m_iAcksLastSecond = 0;
  m_iLossesLastSecond = 0;
  m_iAckCounter = 0;
  m_iLossCounter = 0;
  for (int& count : m_aiAckHistory)
    count = 0;
  m_iAckHistoryPos = 0;
  m_iAckRate = 0;
  m_llLastSentTotal = 0;
  m_iLastSndLossTotal = 0;
  // -1 means not measured yet; onPktSent reads it as no loss.
  m_iLossPercent = -1;
  m_LossCheckTime = time;
}

void RuxoCcc1::onACK(int32_t ack)
{
  // Counted before the interval test, so the per-second figure includes acknowledgements that
  // change nothing else.
  ++m_iAckCounter;
  const uint64_t time = now();
  if (time - m_LastRCTime < static_cast<uint64_t>(m_iRCInterval))
    return;
  m_LastRCTime = time;

  const int length = RUXO::RuxoUdtCC::seqlen(m_iLastAck, ack);
  // The limit is tested before adding, so the window can pass it once: 4900 plus 300 gives 5200,
  // and then it stops growing.
  if (std::ceil(*m_pCWndSize) < 5000.0 && length < 5000)
    *m_pCWndSize += length;
  m_iLastAck = ack;

  // Counts only acknowledgements that passed the interval test. After 50 of them with at most 5
  // loss samples the period drops by 2%, from 500 to 490.
  if (++m_iAcks50 >= 50) {
    if (m_iLossEvents50 <= 5)
      setSendPeriod(getSendPeriod() * 0.98);
    m_iAcks50 = 0;
    m_iLossEvents50 = 0;
  }

  // m_iAckRate stays 0 during slow start, so this fast speed-up begins after it. From 500 the
  // period runs 400, 320, 256, 204.8, 163.84, then 131.07, which is raised to 150 and ends the
  // speed-up.
  if (!m_bSpeedUpStopped && m_iAckRate >= 70) {
    setSendPeriod(getSendPeriod() * 0.8);
    if (getSendPeriod() < 150.0) {
      setSendPeriod(150.0);
      m_bSpeedUpStopped = true;
    }
  }
}

void RuxoCcc1::onTimeout()
{
  setSendPeriod(getSendPeriod() * 1.04);
}

void RuxoCcc1::onLoss(const int32_t* losslist, int size)
{
  const uint64_t time = now();
  // At most one loss report per half second is used; the others are dropped without being counted.
  if (time - m_LossCheckTime < 500000)
    return;
  m_LossCheckTime = time;

  const CPerfMon* perf = getPerfInfo();
  const qint64 sentTotal = perf ? perf->pktSentTotal : m_llLastSentTotal;
  const int lossTotal = perf ? perf->pktSndLossTotal : m_iLastSndLossTotal;
  const qint64 sent = sentTotal - m_llLastSentTotal;
  // Rounded up, so any new loss shows: 5 lost of 200 sent is 2.5 and gives 3. Nothing sent since
  // the last sample gives 0.
  m_iLossPercent = sent > 0 ? static_cast<int>(std::ceil(double(lossTotal - m_iLastSndLossTotal) / double(sent) * 100.0)) : 0;

  if (losslist && size > 0) {
    // Copied by value, because onLoss2 needs it later, when a packet is sent.
    m_iFirstLost = losslist[0];
    m_bHasFirstLost = true;
  }
  m_llLastSentTotal = sentTotal;
  m_iLastSndLossTotal = lossTotal;
  ++m_iLossCounter;
  ++m_iLossEvents50;
}

void RuxoCcc1::onPktSent(const CPacket*)
{
  const uint64_t time = now();
  if (time - m_SecondTime >= 1000000) {
    m_SecondTime = time;
    m_iAcksLastSecond = m_iAckCounter;
    m_iLossesLastSecond = m_iLossCounter;
    m_iAckCounter = 0;
    m_iLossCounter = 0;
    if (!m_bSlowStart) {
      int sum = 0;
      for (int count : m_aiAckHistory)
        sum += count;
      // The history still holds the five seconds before this one. A sum of 345 averages 69 and,
      // with a slow last second too, stops the speed-up; 350 averages 70 and does not.
      if (sum / 5 < 70 && m_iAcksLastSecond < 70)
        m_bSpeedUpStopped = true;
      m_iAckRate = m_iAcksLastSecond;
    }
    m_aiAckHistory[m_iAckHistoryPos] = m_iAcksLastSecond;
    m_iAckHistoryPos = (m_iAckHistoryPos + 1) % 5;

    if (const CPerfMon* perf = getPerfInfo()) {
      char line[128];
      std::snprintf(line, sizeof line, "acknum:%d, naknum:%d,period :%lf, send:%llu, rtt:%lf, cwnd:%d, flow:%d\n",
                    m_iAcksLastSecond, m_iLossesLastSecond, perf->usPktSndPeriod,
                    static_cast<unsigned long long>(perf->pktSentTotal), perf->msRTT, perf->pktCongestionWindow,
                    perf->pktFlowWindow);
      PrintTest(line);
    }
  }

  // Slow start lasts five seconds from init and leaves the period to the other callbacks.
  // Afterwards m_StartTime marks the last loss decision, so the first one comes with the packet
  // that ends slow start.
  if (m_bSlowStart && time - m_StartTime < 5000000) {
    m_bSpeedUpStopped = false;
    return;
  }
  m_bSlowStart = false;
  const int loss = m_iLossPercent < 0 ? 0 : m_iLossPercent;
  if (time - m_StartTime >= 1000000) {
    m_StartTime = time;
    onLoss2(m_bHasFirstLost ? &m_iFirstLost : nullptr, loss);
    // Caps the slowdown at 8 packets a second.
    if (static_cast<int>(getSendPeriod()) >= 125000)
      setSendPeriod(125000.0);
  }
}

// Bounds are exclusive: a loss of 80 gives 250, and 81 gives 200.
int RuxoCcc1::GetPeriod(qint64 loss)
{
  if (loss > 100)
    return 100;
  if (loss > 80)
    return 200;
  if (loss > 60)
    return 250;
  if (loss > 50)
    return 350;
  if (loss > 40)
    return 400;
  if (loss > 20)
    return 600;
  if (loss > 10)
    return 800;
  return 1000;
}

// Up to 20% loss still shortens the period: at 500, a loss of 3 gives 450, 35 gives 525 and 50
// gives 540.
void RuxoCcc1::SetPeriod(int* /*list*/, int loss)
{
  double factor = 1.08;
  if (loss < 5)
    factor = 0.9;
  else if (loss <= 9)
    factor = 0.92;
  else if (loss <= 20)
    factor = 0.95;
  else if (loss <= 30)
    factor = 1.01;
  else if (loss <= 40)
    factor = 1.05;
  setSendPeriod(getSendPeriod() * factor);
}

void RuxoCcc1::onLoss2(int* list, int loss)
{
  if (!list || m_iAcksLastSecond >= 60 || m_iLossesLastSecond == 0)
    return;
  // UDT sets the top bit on a loss list entry that starts a range; the mask leaves the bare
  // sequence number.
  const int32_t lost = list[0] & 0x7FFFFFFF;
  // A loss past the last mark opens a new epoch. The average weighs the old value 7/8 and the last
  // epoch's count 1/8: 4 and 12 give 5.
  if (RUXO::RuxoUdtCC::seqcmp(lost, m_iLastDecSeq) > 0) {
    SetPeriod(list, loss);
    m_iAvgNAKNum = static_cast<int>(std::ceil(m_iAvgNAKNum * 0.875 + m_iNAKCount * 0.125));
    m_iNAKCount = 1;
    m_iDecCount = 1;
    // Losses of packets sent up to now belong to this epoch and do not open another.
    m_iLastDecSeq = *m_pSndCurrSeqNo;
    // A random fraction of the average, as UDT's stock control draws it; this
    // C library's rand() reaches RAND_MAX, not 32767.
    std::srand(static_cast<unsigned>(m_iLastDecSeq));
    m_iDecRandom = static_cast<int>(std::ceil(m_iAvgNAKNum * (double(std::rand()) / RAND_MAX)));
    // Used as a divisor below, so it must not be 0, which an average of 0 would give.
    if (m_iDecRandom < 1)
      m_iDecRandom = 1;
  } else if ((m_iDecCount++ < 2) && (0 == (++m_iNAKCount % m_iDecRandom))) {
    // Once an epoch is open, only its next loss can get here: the count goes from 1 to 2, so the
    // random threshold must be 1 or 2.
    SetPeriod(list, loss);
    m_iLastDecSeq = *m_pSndCurrSeqNo;
  }
  if (getSendPeriod() < 120.0)
    setSendPeriod(120.0);
}

void RuxoCcc1::PrintTest(char* text)
{
  static const QString trace = QStringLiteral("rate.dat");
  // Covers the size test, the rotation and the write, so two connections cannot both rotate the
  // file.
  QMutexLocker locker(&s_traceLock);
  if (QFileInfo(trace).size() >= TraceFileLimit) {
    // QFile::rename does not overwrite, so the older trace has to go first.
    QFile::remove(trace + QStringLiteral(".1"));
    QFile::rename(trace, trace + QStringLiteral(".1"));
  }
  FILE* file = std::fopen("rate.dat", "a+");
  if (!file)
    return;
  std::fwrite(text, 1, std::strlen(text), file);
  std::fclose(file);
}

} // namespace RUXO_CCC

RUXO_CCC::CccImplBase* create(RUXO_CCC::RuxoCcc* owner)
{
  return new RUXO_CCC::RuxoCcc1(owner);
}

// Takes back what create returned, so that the object is deleted by the library that allocated it.
void destroy(RUXO_CCC::CccImplBase* algorithm)
{
  delete algorithm;
}

void ruxoCcc1SetClock(RUXO_CCC::RuxoCcc1::Clock clock)
{
  RUXO_CCC::RuxoCcc1::setClock(clock);
}
