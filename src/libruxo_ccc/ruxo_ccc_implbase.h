#pragma once

#include "ruxo_ccc_global.h"

#include <udt/ccc.h>
#include <udt/udt.h>

#include <QObject>

namespace RUXO_CCC {

class RuxoCcc;

// Base of the rate algorithms a RuxoCcc loads by mode name. It reaches the
// owner's UDT congestion state through the pointers taken at construction;
// every callback runs under the owner's lock, one at a time.
class RUXO_CCC_EXPORT CccImplBase : public QObject
{
  Q_OBJECT

public:
  explicit CccImplBase(RuxoCcc* owner);
  ~CccImplBase() override;

  virtual void init();
  virtual void close();
  virtual void onACK(int32_t ack);
  virtual void onTimeout();
  virtual void onLoss(const int32_t* losslist, int size);
  virtual void onPktSent(const CPacket* packet);
  virtual void onPktReceived(const CPacket* packet);
  virtual void processCustomMsg(const CPacket* packet);

protected:
  void setMSS(int mss);
  void setMaxCWndSize(int cwnd);
  void setBandwidth(int bw);
  void setSndCurrSeqNo(int seqno);
  void setRcvRate(int rcvrate);
  void setRTT(int rtt);
  void setACKTimer(int msINT);
  void setACKInterval(int pktINT);
  void setRTO(int usRTO);
  const CPerfMon* getPerfInfo();
  void setUserParam(const char* data, int size);
  void setSendPeriod(double period);
  double getSendPeriod();

  RuxoCcc* m_pOwner;
  const int* m_pSYNInterval;
  double* m_pCWndSize;
  int* m_pBandwidth;
  double* m_pMaxCWndSize;
  int* m_pMSS;
  int32_t* m_pSndCurrSeqNo;
  int* m_pRcvRate;
  int* m_pRTT;
  char** m_ppcParam;
  int* m_pPSize;
  UDTSOCKET* m_pUDT;
  int* m_pACKPeriod;
  int* m_pACKInterval;
  bool* m_pUserDefinedRTO;
  int* m_pRTO;
  CPerfMon* m_pPerfInfo;
  double* m_pPktSndPeriod;
};

} // namespace RUXO_CCC
