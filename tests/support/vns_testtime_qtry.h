#pragma once

// Included before every source of a test in a tree whose time factor is not
// 1 (tests/CMakeLists.txt): QTRY_VERIFY, QTRY_COMPARE and their _WITH_TIMEOUT
// forms wait the build's factor times longer. They only wait for what must
// happen, so a longer limit changes nothing but how slow a build may be.

#include <QtTest/qtestcase.h>

#include "vns_testtime.h"

#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout)\
    const int qt_test_timeoutValue = VNTestTime(timeout); \
    const int qt_test_step = qt_test_timeoutValue < 350 ? qt_test_timeoutValue / 7 + 1 : 50; \
    { QTRY_LOOP_IMPL((expr), qt_test_timeoutValue, qt_test_step); } \
    QTRY_TIMEOUT_DEBUG_IMPL((expr), qt_test_timeoutValue, qt_test_step)\

