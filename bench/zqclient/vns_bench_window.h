#pragma once

// What the main-window benchmarks share: output, waiting, the remembered
// demo account and the figures they print.

#include "vns_commonframework.h"
#include "vns_farmservice.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QVariantHash>

#include <algorithm>
#include <functional>

namespace VNBenchWindow {

inline QTextStream& out()
{
  static QTextStream stream(stdout);
  return stream;
}

inline bool WaitFor(const std::function<bool()>& condition, int nTimeoutMs = 30000)
{
  return QTest::qWaitFor(condition, nTimeoutMs);
}

// The remembered demo account, signed in at launch.
inline QVariantHash AutoSignIn()
{
  QVariantHash record{{"TYPE", 1}, {"DETAIL", "demo"}};
  VNCommonFramework::ProcessString(&record);
  return {{"vns.account/accounts", QStringList{"demo"}},
          {"vns.account/lastlogin", "demo"},
          {"vns.general/currentserver", "s1"},
          {"vns.general/welcome", 1},
          {"vns.loginname.id/demo", "demo"},
          {"vns.account.demo/password", record.value("RESULT").toString()},
          {"vns.account.demo/rememberme", true},
          {"vns.account.demo/autologin", true}};
}

inline QString Figures(QList<double> values, const char* unit, int nDecimals = 1)
{
  std::sort(values.begin(), values.end());
  return QStringLiteral("min %1 / median %2 / max %3 %4")
      .arg(values.first(), 0, 'f', nDecimals)
      .arg(values.at(values.size() / 2), 0, 'f', nDecimals)
      .arg(values.last(), 0, 'f', nDecimals)
      .arg(QLatin1String(unit));
}

// One "Name: value" field of a /proc file (the first word of the value).
inline long ProcValue(const char* file, const QByteArray& key)
{
  QFile status{QString::fromLatin1(file)};
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(key))
      return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

inline long ResidentKiB()
{
  return ProcValue("/proc/self/status", "VmRSS:");
}

// Before the application object: the built program folder (unless
// VNS_BUILD_BIN names another build's), the sources, the
// offscreen platform unless another is asked for, and a configuration home
// of the benchmark's own (configHome lives as long as the run).
inline void PrepareEnvironment(const QTemporaryDir& configHome)
{
  if (qEnvironmentVariableIsEmpty("VNS_BUILD_BIN"))
    qputenv("VNS_BUILD_BIN", VNS_BENCH_PROGRAM_DIR);
  qputenv("VNS_SOURCE_DIR", VNS_BENCH_SOURCE_DIR);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
}

// The farm service started, or why not on the output.
inline bool StartFarm(VNFarmService& farm)
{
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  if (farm.Start())
    return true;
  out() << "farm: " << farm.ErrorString() << "\n";
  return false;
}

} // namespace VNBenchWindow
