#pragma once

#include <QDateTime>

#include <functional>

// Timing of a monitor worker. The defaults are what every client instance
// sharing a monitor folder assumes of the others: a taker refreshes its busy
// markers every 10 s, and a marker older than 300 s belongs to a taker that
// went away.
struct VNMonitorOptions
{
  int nMarkerCheckMs = 10000;
  int nMarkerRefreshMs = 10000;
  int nStaleSeconds = 300;
  // How long stopping the workers waits for their threads.
  int nStopWaitMs = 5000;
  // The local time that stamps and ages markers; the wall clock when unset.
  std::function<QDateTime()> fnNow;

  QDateTime Now() const { return fnNow ? fnNow() : QDateTime::currentDateTime(); }
};
