#pragma once

#include <QtGlobal>

#include <climits>

// How many times longer than on a plain build a test's steps may take. A tree
// built with a sanitizer runs every process several times slower; its tests
// get the factor as VNS_TEST_TIME_SCALE from tests/CMakeLists.txt, which also
// scales their CTest time limits. Applied to the limits a test waits against
// (something must happen within them), never to times a test requires to
// pass first (an idle period, a rate) or to waits for something that must
// not happen.
inline double VNTestTimeScale()
{
  static const double dScale = [] {
    bool bOk = false;
    const double d = qEnvironmentVariable("VNS_TEST_TIME_SCALE").toDouble(&bOk);
    return bOk && d >= 1.0 ? d : 1.0;
  }();
  return dScale;
}

// A wait limit in milliseconds, scaled for this build.
inline int VNTestTime(int nMs)
{
  const double d = nMs * VNTestTimeScale();
  return d >= INT_MAX ? INT_MAX : static_cast<int>(d);
}

// The same for the 64-bit limits of QDeadlineTimer and QElapsedTimer.
inline qint64 VNTestTime64(qint64 nMs)
{
  return static_cast<qint64>(nMs * VNTestTimeScale());
}
