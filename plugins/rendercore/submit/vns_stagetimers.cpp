/*
 * Keeps one shared set of stage waits behind a mutex and hands out copies, so a change reaches a
 * caller only when it next fetches them.
 */
#include "vns_stagetimers.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex s_mutexTimers; // guards s_timers: tests set it from the GUI thread, workers read it
VNStageTimers s_timers;

} // namespace

VNStageTimers VNStageTimers::Current()
{
  QMutexLocker locker(&s_mutexTimers);
  return s_timers;
}

void VNStageTimers::Set(const VNStageTimers& timers)
{
  QMutexLocker locker(&s_mutexTimers);
  s_timers = timers;
}

VNStageTimers VNStageTimers::Apply(const QVariantMap& mapTimings)
{
  // Held through the whole merge, so no reader sees only some of the new values.
  QMutexLocker locker(&s_mutexTimers);
  const struct
  {
    const char* key;
    int VNStageTimers::*member;
  } fields[] = {{"UploadTick", &VNStageTimers::nUploadTickMs},   {"SpeedTick", &VNStageTimers::nSpeedTickMs},
                {"GateRetry", &VNStageTimers::nGateRetryMs},     {"UnzipDelay", &VNStageTimers::nUnzipDelayMs},
                {"PassDelay", &VNStageTimers::nPassDelayMs},     {"Poll", &VNStageTimers::nPollMs},
                {"UnzipRetryStep", &VNStageTimers::nUnzipRetryStepMs}, {"Clean", &VNStageTimers::nCleanMs}};
  for (const auto& field : fields) {
    // An absent key or non-numeric text converts to 0, so that timer keeps its value.
    const int nValue = mapTimings.value(QLatin1String(field.key)).toInt();
    if (nValue > 0)
      s_timers.*field.member = nValue;
  }
  return s_timers;
}

void VNStageTimers::Reset()
{
  // Set takes the mutex itself; it is not recursive, so locking here too would deadlock.
  Set(VNStageTimers());
}
