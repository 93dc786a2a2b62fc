// vns_bench_mayaexit [--runs N] [--mode watch|check|both]
//
// Analyses a scene with the stand-in N times (default 20) and prints the
// median, minimum and maximum time from the stand-in's end (the time stamp
// of the result file it writes just before it exits) to the service's
// answer: "watch" with the exit watch (the plugin's default), "check" with
// the periodic 10 s check alone.

#include "vns_maya.h"
#include "vns_testframework.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include <sys/stat.h>

namespace {

// Reads the wall clock rather than a monotonic one, because Measure subtracts a file's
// modification time from it and both must count from the same epoch.
qint64 NowNs()
{
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // Widened to 64 bits before the multiplication: 2 s and 5 ns give 2000000005, already close to
  // what 32 bits can hold.
  return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Same unit and epoch as NowNs, so the two can be subtracted. Returns -1 when the file cannot be
// examined, which Measure treats as a failed run.
qint64 ModifiedNs(const QString& strPath)
{
  struct stat info;
  if (stat(QFile::encodeName(strPath).constData(), &info) != 0)
    return -1;
  return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// One service answers all the runs. The first failure ends the measurement with false, and the
// list then keeps the runs gathered so far.
bool Measure(VNTestFramework& framework, bool bWatch, int nRuns, QList<double>* pLatencies)
{
  VNMayaOptions options;
  options.bWatchExit = bWatch;
  VNMaya service(options);
  if (service.Init(framework.Properties()) != VN_RET_OK)
    return false;
  const QString strProgram = framework.ProgramFolder();
  const QString strScene = strProgram + QStringLiteral("/scene.mb");
  qint64 nAnswered = 0;
  // The direct connection takes the time in the emitting thread at the moment of the signal, so no
  // wait for an event loop is counted.
  QObject::connect(&service, &VNMayaInterface::error, &service, [&nAnswered]() { nAnswered = NowNs(); },
                   Qt::DirectConnection);
  for (int i = 0; i < nRuns; ++i) {
    // The ids run w0, w1 and so on, or c0, c1. Both modes share one program folder, so the letter
    // keeps a run from reading the time stamp of the other mode's result file.
    const QString strJobId = QStringLiteral("%1%2").arg(bWatch ? "w" : "c").arg(i);
    // Set up before the launch, so that an answer arriving while Launch still runs is recorded
    // too.
    QSignalSpy spy(&service, &VNMayaInterface::error);
    std::unique_ptr<QThread> worker(QThread::create([&]() {
      service.Launch(VNParameters{{"sceneFile", strScene}, {"renderSoftware", "Maya2020"}, {"jobId", strJobId}});
    }));
    worker->start();
    worker->wait();
    // wait() only reacts to a further signal, so an answer already recorded has to be looked for
    // first. The 30 s limit leaves room for the periodic check.
    if (spy.isEmpty() && !spy.wait(30000))
      return false;
    const qint64 nEnded = ModifiedNs(strProgram + QStringLiteral("/mayaanlysis/") + strJobId + QStringLiteral(".ana"));
    if (nEnded < 0)
      return false;
    pLatencies->append(double(nAnswered - nEnded) / 1e6);
  }
  return true;
}

// Takes its own copy of the list since it sorts it. The list must not be empty; main ensures that
// by refusing fewer than one run.
void Print(const char* pName, QList<double> latencies)
{
  std::sort(latencies.begin(), latencies.end());
  const int n = latencies.size();
  // With 20 runs this is the mean of the sorted entries 9 and 10, with 5 runs it is entry 2.
  const double median = n % 2 ? latencies.at(n / 2) : (latencies.at(n / 2 - 1) + latencies.at(n / 2)) / 2;
  std::printf("%-6s runs %d  median %.1f ms  min %.1f ms  max %.1f ms\n", pName, n, median, latencies.first(),
              latencies.last());
}

} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  const int nRunsAt = arguments.indexOf(QStringLiteral("--runs"));
  // Index 0 is the program name, so only a later position counts. A missing or non-numeric value
  // becomes 0 and ends the program with code 2 below.
  const int nRuns = nRunsAt > 0 ? arguments.value(nRunsAt + 1).toInt() : 20;
  const int nModeAt = arguments.indexOf(QStringLiteral("--mode"));
  const QString strMode = nModeAt > 0 ? arguments.value(nModeAt + 1) : QStringLiteral("both");
  if (nRuns < 1)
    return 2;

  qputenv("VNS_BUILD_BIN", VNS_BENCH_BUILD_BIN);
  qputenv("VNS_SOURCE_DIR", VNS_BENCH_SOURCE_DIR);
  VNTestFramework framework;
  const QString strProgram = framework.ProgramFolder();
  qputenv("VNS_REGISTRY_FILE", QFile::encodeName(strProgram + QStringLiteral("/Data/registry.ini")));
  framework.Properties().insert(QStringLiteral("app_path"), strProgram);
  const QString strMain = framework.Properties().value(QStringLiteral("main_config")).toString();
  {
    QSettings main(strMain, QSettings::IniFormat);
    const QString strAnalyzer = strProgram + QStringLiteral("/maya/") + main.value("maya/analyzer").toString();
    // QFile::copy does not create folders, so the analyzer's folder must exist first.
    QDir().mkpath(QFileInfo(strAnalyzer).path());
    QDir().mkpath(strProgram + QStringLiteral("/scripts"));
    QFile script(strProgram + QStringLiteral("/scripts/") + main.value("maya/script").toString());
    QFile scene(strProgram + QStringLiteral("/scene.mb"));
    if (!QFile::copy(QStringLiteral(VNS_BENCH_STANDIN), strAnalyzer) || !script.open(QIODevice::WriteOnly) ||
        !scene.open(QIODevice::WriteOnly) || scene.write("standin: ok\n") < 0) {
      std::fprintf(stderr, "cannot set up the program folder\n");
      return 1;
    }
    // The users file and the files above are written out when this block closes, which has to
    // happen before the framework starts.
    QSettings users(strProgram + QStringLiteral("/Data/com.vns.users.ini"), QSettings::IniFormat);
    users.setValue("Maya2020/installlocation", strProgram + QStringLiteral("/maya"));
  }
  if (!framework.Start({QStringLiteral("com.vns.logger_1.0.0"), QStringLiteral("com.vns.settings_2.0.0")})) {
    std::fprintf(stderr, "%s\n", qPrintable(framework.ErrorString()));
    return 1;
  }

  for (const bool bWatch : {true, false}) {
    if (strMode != QLatin1String("both") && strMode != QLatin1String(bWatch ? "watch" : "check"))
      continue;
    QList<double> latencies;
    if (!Measure(framework, bWatch, nRuns, &latencies)) {
      std::fprintf(stderr, "no answer\n");
      return 1;
    }
    Print(bWatch ? "watch" : "check", latencies);
  }
  return 0;
}
