#pragma once

#include "ruxo_ccc1_global.h"

#include <ruxo_ccc_implbase.h>

#include <QtGlobal>

namespace RUXO_CCC {

// A rate algorithm that steers the sender by its packet send period. It keeps
// the shape of UDT 4's stock control (rate-control interval, slow start,
// congestion epochs with a random decrease threshold) with its own constants,
// a per-second ACK and loss count, a loss percentage from the socket's
// counters and a table of period factors by loss percentage. Once a second it
// appends a statistics line to "rate.dat" in the working directory.
class RUXO_CCC1_EXPORT RuxoCcc1 : public CccImplBase
{
  Q_OBJECT

public:
  using Clock = uint64_t (*)();

  // rate.dat is rotated to rate.dat.1 once it reaches this size, so a
  // long-running process keeps at most twice as much trace.
  static constexpr qint64 TraceFileLimit = 4 * 1024 * 1024;

  explicit RuxoCcc1(RuxoCcc* owner);
  ~RuxoCcc1() override;

  void init() override;
  void onACK(int32_t ack) override;
  void onTimeout() override;
  void onLoss(const int32_t* losslist, int size) override;
  void onPktSent(const CPacket* packet) override;

  int GetPeriod(qint64 loss);
  void SetPeriod(int* list, int loss);
  void onLoss2(int* list, int loss);
  void PrintTest(char* text);

  // Microseconds; UDT's clock unless a test sets its own (null restores it).
  static void setClock(Clock clock);

private:
  static uint64_t now();

  int m_iRCInterval = 0;
  uint64_t m_LastRCTime = 0;
  bool m_bSlowStart = false;
  int32_t m_iLastAck = 0;
  bool m_bSpeedUpStopped = false;
  int32_t m_iLastDecSeq = 0;
  int m_iNAKCount = 0;
  int m_iDecRandom = 0;
  int m_iAvgNAKNum = 0;
  int m_iDecCount = 0;
  int m_iLossEvents50 = 0;
  int m_iAcks50 = 0;
  uint64_t m_StartTime = 0;
  uint64_t m_SecondTime = 0;
  int m_iAcksLastSecond = 0;
  int m_iLossesLastSecond = 0;
  int m_iAckCounter = 0;
  int m_iLossCounter = 0;
  int m_aiAckHistory[5] = {0, 0, 0, 0, 0};
  int m_iAckHistoryPos = 0;
  int m_iAckRate = 0;
  int m_iLossPercent = -1;
  int32_t m_iFirstLost = 0;
  bool m_bHasFirstLost = false;
  qint64 m_llLastSentTotal = 0;
  int m_iLastSndLossTotal = 0;
  uint64_t m_LossCheckTime = 0;
};

} // namespace RUXO_CCC

extern "C" {
RUXO_CCC1_EXPORT RUXO_CCC::CccImplBase* create(RUXO_CCC::RuxoCcc* owner);
RUXO_CCC1_EXPORT void destroy(RUXO_CCC::CccImplBase* algorithm);
// For tests: drives the clock of every RuxoCcc1 in the process.
RUXO_CCC1_EXPORT void ruxoCcc1SetClock(RUXO_CCC::RuxoCcc1::Clock clock);
}
