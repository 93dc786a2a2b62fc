// watch_probe --folder DIR --period MS [--refresh-ms MS] [--stale-s S]
//             [--clock-start "yyyy-MM-dd hh:mm:ss"] [--end-after MS]
//
// Runs the client's scan worker on DIR and prints "report INDEXFILE RANGE
// COUNT" for each report it makes. --refresh-ms sets the marker check and
// refresh interval, --stale-s the age at which a busy marker counts as
// abandoned, --clock-start the local time the marker clock starts at (it
// then runs with the wall clock). With --end-after the end marker of each
// reported index file is written that long after the report, as a
// submission would. Ends on SIGTERM or at the end of its input.
#include "vns_monitorworker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
  // Blocked before any thread starts, so that only the signalfd sees it.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  const QCommandLineOption folder(QStringLiteral("folder"), QString(), QStringLiteral("DIR"));
  const QCommandLineOption period(QStringLiteral("period"), QString(), QStringLiteral("MS"));
  const QCommandLineOption refresh(QStringLiteral("refresh-ms"), QString(), QStringLiteral("MS"));
  const QCommandLineOption stale(QStringLiteral("stale-s"), QString(), QStringLiteral("S"));
  const QCommandLineOption clockStart(QStringLiteral("clock-start"), QString(), QStringLiteral("TIME"));
  const QCommandLineOption endAfter(QStringLiteral("end-after"), QString(), QStringLiteral("MS"));
  parser.addOptions({folder, period, refresh, stale, clockStart, endAfter});
  parser.process(app);
  if (!parser.isSet(folder) || !parser.isSet(period)) {
    std::fprintf(stderr, "usage: watch_probe --folder DIR --period MS [--refresh-ms MS] [--stale-s S] "
                         "[--clock-start \"yyyy-MM-dd hh:mm:ss\"] [--end-after MS]\n");
    return 2;
  }

  VNMonitorOptions options;
  if (parser.isSet(refresh)) {
    options.nMarkerCheckMs = parser.value(refresh).toInt();
    options.nMarkerRefreshMs = options.nMarkerCheckMs;
  }
  if (parser.isSet(stale))
    options.nStaleSeconds = parser.value(stale).toInt();
  if (parser.isSet(clockStart)) {
    const QDateTime start = QDateTime::fromString(parser.value(clockStart), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!start.isValid()) {
      std::fprintf(stderr, "watch_probe: bad --clock-start\n");
      return 2;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    options.fnNow = [start, elapsed] { return start.addMSecs(elapsed.elapsed()); };
  }
  const int nEndAfter = parser.isSet(endAfter) ? parser.value(endAfter).toInt() : -1;

  VNMonitorWorker worker(parser.value(folder), parser.value(period).toInt(), options);
  QObject::connect(&worker, &VNMonitorWorker::fileChangeList, &app,
                   [nEndAfter, &app](const QStringList& sltFiles, const QString& strRange) {
                     const QString strIndex = sltFiles.last();
                     std::printf("report %s %s %d\n", qPrintable(strIndex), qPrintable(strRange), int(sltFiles.size()));
                     std::fflush(stdout);
                     if (nEndAfter >= 0)
                       QTimer::singleShot(nEndAfter, &app, [strIndex] {
                         QFile marker(strIndex + QStringLiteral(".E"));
                         marker.open(QIODevice::ReadWrite);
                       });
                   });

  const int fdSignal = signalfd(-1, &blocked, SFD_CLOEXEC);
  QSocketNotifier signalNotifier(fdSignal, QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  QSocketNotifier inputNotifier(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&inputNotifier, &QSocketNotifier::activated, &app, [&app, &inputNotifier] {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    if (n <= 0) {
      inputNotifier.setEnabled(false);
      app.quit();
    }
  });

  QTimer::singleShot(0, &worker, &VNMonitorWorker::MonitorInitial);
  const int nRet = app.exec();
  worker.RequestStop();
  ::close(fdSignal);
  return nRet;
}
