#pragma once

#include <QMetaObject>
#include <QObject>
#include <QVariantMap>

// The render core's timers and its upload pipeline's waits, shortened as
// the tests and benchmarks run them: the next scene after 200 ms, restored
// scenes after 200 ms, the analyser's tick 100 ms, a delete waited for 20 s.

// The pipeline's waits; the pass delay stays above the upload tick.
inline QVariantMap VNShortStageTimings()
{
  return QVariantMap{{"UploadTick", 100}, {"SpeedTick", 200},     {"GateRetry", 100},      {"UnzipDelay", 100},
                     {"PassDelay", 400},  {"Poll", 100},          {"UnzipRetryStep", 100}, {"Clean", 100}};
}

// Both on the render core's service object; false when it has not taken them.
inline bool VNApplyShortTimings(QObject* core)
{
  return core &&
         QMetaObject::invokeMethod(core, "SetTimings", Qt::DirectConnection, Q_ARG(int, 200), Q_ARG(int, 200),
                                   Q_ARG(int, 100), Q_ARG(int, 20000)) &&
         QMetaObject::invokeMethod(core, "SetStageTimings", Qt::DirectConnection,
                                   Q_ARG(QVariantMap, VNShortStageTimings()));
}
