#pragma once

#include <QString>

#include <cstdio>
#include <ctime>

// Local time as "yyyy-MM-dd<sep>hh:mm:ss.zzz" for log lines written from any
// thread. Qt 5's QDateTime::toString goes through the system locale, whose
// first use is not safe when several threads make it at once (torn lines and
// "pure virtual method called" were seen), so the stamp is built from the C
// library's reentrant calls instead.
inline QString VNLocalTimeStamp(char cSeparator = ' ')
{
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char text[40];
  const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d.%03ld", local.tm_year + 1900,
                                   local.tm_mon + 1, local.tm_mday, cSeparator, local.tm_hour, local.tm_min,
                                   local.tm_sec, static_cast<long>(now.tv_nsec / 1000000));
  return QString::fromLatin1(text, length);
}
