#pragma once

#include <QMetaType>

// What an analysis service's error signal carries with a job id and a message.
enum VN_SUBMIT_ERROR {
  VN_ANALYZE_RESULT = 0, // the message holds the analysis result as JSON text
  VN_ANALYZE_FAILED = 1  // the message holds the scene path and the reason
};

enum VN_SUBMIT_STATUS {
  VN_SUBMIT_IDLE = 0,
  VN_SUBMIT_RUNNING = 1,
  VN_SUBMIT_DONE = 2
};

Q_DECLARE_METATYPE(VN_SUBMIT_ERROR)
Q_DECLARE_METATYPE(VN_SUBMIT_STATUS)
