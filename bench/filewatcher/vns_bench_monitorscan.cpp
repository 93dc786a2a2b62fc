// Figures for the monitor worker: one scan pass over 365 date folders of 100
// index files each, every one with its busy and end marker, against GNU find
// listing the same files (medians of 7, file-system caches warm); and the
// process CPU time of one marker check while 10,000 busy markers of other
// takers are watched. The tree is built below FOLDER (a temporary folder by
// default) and removed afterwards.

#include "vns_busymarker.h"
#include "vns_monitorworker.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

const int DAYS = 365;
const int FILES_PER_DAY = 100;
const int BUSY_MARKERS = 10000;
const int ROUNDS = 7;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void Touch(const QString& strPath, const QByteArray& content = QByteArray())
{
  QFile file(strPath);
  file.open(QIODevice::WriteOnly);
  file.write(content);
}

double CpuMs()
{
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double WallMedian(const std::function<void()>& fn)
{
  std::vector<double> times;
  for (int i = 0; i < ROUNDS; ++i) {
    QElapsedTimer timer;
    timer.start();
    fn();
    times.push_back(timer.nsecsElapsed() / 1e6);
  }
  return Median(times);
}

// One index folder per day from 2018-01-01, nFiles index files in each;
// markers names the markers written beside each (".B", ".E").
void BuildTree(const QString& strRoot, int nDays, int nFiles, const QStringList& markers, const QByteArray& stamp)
{
  const QDate first(2018, 1, 1);
  for (int d = 0; d < nDays; ++d) {
    const QString strFolder = strRoot + QLatin1Char('/') + first.addDays(d).toString("yyyy_MM_dd") + "/_txtIndex";
    QDir().mkpath(strFolder);
    for (int i = 0; i < nFiles; ++i) {
      const QString strIndex = strFolder + QStringLiteral("/shot%1.txt").arg(i, 3, 10, QLatin1Char('0'));
      Touch(strIndex, "/p/s_0001.ass\n");
      for (const QString& strMarker : markers)
        Touch(strIndex + strMarker, strMarker == ".B" ? stamp : QByteArray());
    }
  }
}

} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const QString strBase = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
  QTemporaryDir dir(strBase + "/vns_bench_monitorscan-XXXXXX");
  if (!dir.isValid()) {
    std::fprintf(stderr, "cannot make a folder below %s\n", qPrintable(strBase));
    return 2;
  }
  qInstallMessageHandler(Quiet);
  const QByteArray stamp = VNBusyMarker::FormatStamp(QDateTime::currentDateTime());

  const QString strYear = dir.path() + "/year";
  BuildTree(strYear, DAYS, FILES_PER_DAY, {".B", ".E"}, stamp);
  const double fFind = WallMedian([&] {
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    find.start("find", {strYear, "-type", "f"});
    find.waitForFinished(-1);
  });
  VNMonitorWorker scanner(strYear, 30000);
  scanner.MonitorStart(); // the first pass learns every marker
  const double fPass = WallMedian([&] { scanner.MonitorStart(); });
  std::printf("scan pass, %d date folders x %d index files with both markers (%d files):\n", DAYS, FILES_PER_DAY,
              DAYS * FILES_PER_DAY * 3);
  std::printf("  find -type f   %8.1f ms\n  scan pass      %8.1f ms  (%.2f x find)\n", fFind, fPass, fPass / fFind);

  const QString strBusy = dir.path() + "/busy";
  BuildTree(strBusy, BUSY_MARKERS / FILES_PER_DAY, FILES_PER_DAY, {".B"}, stamp);
  // Another taker's fresh markers: every check reads each of them.
  VNMonitorWorker checker(strBusy, 30000);
  checker.MonitorStart();
  std::vector<double> cpu;
  for (int i = 0; i < ROUNDS; ++i) {
    const double fStart = CpuMs();
    checker.CheckTmpFile();
    cpu.push_back(CpuMs() - fStart);
  }
  const double fCheck = Median(cpu);
  std::printf("marker check over %d busy markers: %.1f ms CPU (%.2f %% of the 10 s interval)\n", BUSY_MARKERS, fCheck,
              fCheck / 100.0);
  return 0;
}
