#pragma once

#include <QtGlobal>

#include <functional>

// The timings of the Maya service. The plugin runs with these defaults; tests
// shorten the checks and drive the clock.
struct VNMayaOptions
{
  // Period of the check of a running analysis (its time limit, and its end
  // when the exit watch is off).
  int nCheckIntervalMs = 10000;
  // Finish an analysis as soon as its process ends instead of at the next
  // check.
  bool bWatchExit = true;
  // How long an analysis process that is ended gets between SIGTERM and
  // SIGKILL. The kill runs on the caller's thread, so keep it short.
  int nKillGraceMs = 2000;
  // Seconds since 1970-01-01 00:00 UTC; the system clock when empty.
  std::function<qint64()> fnNow;
};
