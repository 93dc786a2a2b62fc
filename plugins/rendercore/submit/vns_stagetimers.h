#pragma once

#include <QVariantMap>

// The waits of the submit worker's later stages, in milliseconds, in one
// place: the stages read them when they arm a timer, so a test can shorten
// them for every worker at once (through the render core's
// SetStageTimings, which reaches the plugin's own copy).
struct VNStageTimers
{
  int nUploadTickMs = 500;       // hand-over tick of the upload stage
  int nSpeedTickMs = 1000;       // speed and progress tick
  int nGateRetryMs = 1000;       // retry while another scene holds the upload gate
  int nUnzipDelayMs = 3000;      // after the last file, before the unpack request
  int nPassDelayMs = 10000;      // before another pass over files that failed
  int nPollMs = 30000;           // between unpack state polls
  int nUnzipRetryStepMs = 60000; // unpack retries after 1, 2 and 3 steps
  int nCleanMs = 1500;           // after an accepted job, before the worker ends

  // A copy of the timers in force; any thread.
  static VNStageTimers Current();
  static void Set(const VNStageTimers& timers);
  // Keys as the member names without the prefix and suffix ("UploadTick",
  // "Poll", ...); unknown keys and values below 1 are ignored. Returns the
  // timers now in force.
  static VNStageTimers Apply(const QVariantMap& mapTimings);
  static void Reset();
};
