#pragma once

// Reach into the parts of UDT 4 that it keeps private to its own classes.
// Only this library does so, and only for the fields and calls named here.

#include <udt/ccc.h>

namespace RUXO {
namespace UdtAccess {

UDTSOCKET& socketOf(CCC& cc);
int& ackPeriodOf(CCC& cc);
int& ackIntervalOf(CCC& cc);
bool& userDefinedRTOOf(CCC& cc);
int& rtoOf(CCC& cc);
CPerfMon& perfInfoOf(CCC& cc);
// The acknowledgement the stock control's slow start counts its window from.
int32_t& slowStartAckOf(CUDTCC& cc);

void setMSS(CCC& cc, int mss);
void setMaxCWndSize(CCC& cc, int cwnd);
void setBandwidth(CCC& cc, int bw);
void setSndCurrSeqNo(CCC& cc, int32_t seqno);
void setRcvRate(CCC& cc, int rcvrate);
void setRTT(CCC& cc, int rtt);

} // namespace UdtAccess
} // namespace RUXO
