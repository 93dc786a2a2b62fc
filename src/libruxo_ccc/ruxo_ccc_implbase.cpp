/*
 * Gives rate algorithms a base whose callbacks do nothing, so a subclass overrides just the events
 * it needs. The constructor stores addresses of the owner's fields, not their values: reads see
 * the owner's current state and writes change it directly. The setters call the owner's methods
 * instead. Both ways need the owner to be alive whenever they are used.
 */
#include "ruxo_ccc_implbase.h"

#include "ruxo_ccc.h"

#include <cstring>

namespace RUXO_CCC {

// owner is dereferenced here, so it must not be null. m_ppcParam takes the address of the owner's
// pointer rather than of the buffer, so it still finds the parameter after that pointer changes.
CccImplBase::CccImplBase(RuxoCcc* owner)
  : m_pOwner(owner)
  , m_pSYNInterval(&owner->m_iSYNInterval)
  , m_pCWndSize(&owner->m_dCWndSize)
  , m_pBandwidth(&owner->m_iBandwidth)
  , m_pMaxCWndSize(&owner->m_dMaxCWndSize)
  , m_pMSS(&owner->m_iMSS)
  , m_pSndCurrSeqNo(&owner->m_iSndCurrSeqNo)
  , m_pRcvRate(&owner->m_iRcvRate)
  , m_pRTT(&owner->m_iRTT)
  , m_ppcParam(&owner->m_pcParam)
  , m_pPSize(&owner->m_iPSize)
  , m_pUDT(owner->socketField())
  , m_pACKPeriod(owner->ackPeriodField())
  , m_pACKInterval(owner->ackIntervalField())
  , m_pUserDefinedRTO(owner->userDefinedRTOField())
  , m_pRTO(owner->rtoField())
  , m_pPerfInfo(owner->perfInfoField())
  , m_pPktSndPeriod(&owner->m_dPktSndPeriod)
{
}

CccImplBase::~CccImplBase() = default;

void CccImplBase::init() {}
void CccImplBase::close() {}
void CccImplBase::onACK(int32_t) {}
void CccImplBase::onTimeout() {}
void CccImplBase::onLoss(const int32_t*, int) {}
void CccImplBase::onPktSent(const CPacket*) {}
void CccImplBase::onPktReceived(const CPacket*) {}
void CccImplBase::processCustomMsg(const CPacket*) {}

// Forwarded rather than written through the stored pointers, so whatever the owner's setter does
// besides assigning still happens.
void CccImplBase::setMSS(int mss) { m_pOwner->setMSS(mss); }
void CccImplBase::setMaxCWndSize(int cwnd) { m_pOwner->setMaxCWndSize(cwnd); }
void CccImplBase::setBandwidth(int bw) { m_pOwner->setBandwidth(bw); }
void CccImplBase::setSndCurrSeqNo(int seqno) { m_pOwner->setSndCurrSeqNo(seqno); }
void CccImplBase::setRcvRate(int rcvrate) { m_pOwner->setRcvRate(rcvrate); }
void CccImplBase::setRTT(int rtt) { m_pOwner->setRTT(rtt); }
void CccImplBase::setACKTimer(int msINT) { m_pOwner->setACKTimer(msINT); }
void CccImplBase::setACKInterval(int pktINT) { m_pOwner->setACKInterval(pktINT); }
void CccImplBase::setRTO(int usRTO) { m_pOwner->setRTO(usRTO); }
const CPerfMon* CccImplBase::getPerfInfo() { return m_pOwner->getPerfInfo(); }
void CccImplBase::setSendPeriod(double period) { m_pOwner->setSendPeriod(period); }
double CccImplBase::getSendPeriod() { return m_pOwner->getSendPeriod(); }

void CccImplBase::setUserParam(const char* data, int size)
{
  m_pOwner->setUserParam(data, size);
}

} // namespace RUXO_CCC
