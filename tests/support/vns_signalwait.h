#pragma once

#include <QSignalSpy>
#include <QTest>

#include "vns_testtime.h"

// Waits until the spy holds at least nCount signals. A signal emitted from
// another thread (the web client answers from its request thread) can be
// recorded before QSignalSpy::wait() starts to wait, and wait() only counts
// signals that come after that: a fast reply would then look lost. Polling the
// record sees it either way. The limit grows with the build's time factor.
inline bool VNWaitForSignal(QSignalSpy& spy, int nTimeoutMs, int nCount = 1)
{
  return QTest::qWaitFor([&] { return spy.count() >= nCount; }, VNTestTime(nTimeoutMs));
}

