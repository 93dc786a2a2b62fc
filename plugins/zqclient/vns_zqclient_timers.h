#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// The window's seven timers. Their intervals are the window's own; tests and
// benchmarks shorten one through VNS_ZQCLIENT_<NAME>_MS (read once per run).
enum class VNZqTimer { SubmitList, JobList, DownloadList, DownloadTask, UserInfo, LackTexture, UploadRetry };

inline int VNZqTimerInterval(VNZqTimer timer)
{
  struct Entry
  {
    const char* variable;
    int nDefault;
  };
  static const Entry entries[] = {
      {"VNS_ZQCLIENT_SUBMITLIST_MS", 1000},  {"VNS_ZQCLIENT_JOBLIST_MS", 10000},
      {"VNS_ZQCLIENT_DOWNLOADLIST_MS", 1000}, {"VNS_ZQCLIENT_DOWNLOADTASK_MS", 1000},
      {"VNS_ZQCLIENT_USERINFO_MS", 30000},   {"VNS_ZQCLIENT_LACKTEXTURE_MS", 1000},
      {"VNS_ZQCLIENT_UPLOADRETRY_MS", 1000}};
  static const QVector<int> intervals = [] {
    QVector<int> values;
    for (const Entry& entry : entries) {
      bool bOk = false;
      const int nValue = qEnvironmentVariableIntValue(entry.variable, &bOk);
      values.append(bOk && nValue > 0 ? nValue : entry.nDefault);
    }
    return values;
  }();
  return intervals.value(static_cast<int>(timer));
}
