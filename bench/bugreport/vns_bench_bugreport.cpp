// Figures for the crash reporter on loopback:
//  1. the upload of an incompressible dump to pyftpdlib in the reporter's
//     5,120-byte blocks, the FTP engine's default block beside it, against
//     curl -T of the same file to the same server;
//  2. the packing of a logs folder (the copy and 7z, as the reporter does it)
//     against 7z a of the same folder by hand.
#include "vns_bugreport.h"
#include "vns_ftp.h"
#include "vns_ftpserver.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

namespace
{
// Times uploads and archive runs and prints the best of several rounds in seconds. main() first
// sends one random dump through FtpPut() with two block sizes and through curl, then builds a
// program folder with logs, settings and a link to 7z, lets VNBugReport pack and upload from it,
// and runs 7z on the same logs. One local FTP server takes the files of both halves. Each
// measurement is a function that returns seconds, or -1 when it failed, and Best() does the
// repeating and choosing.
const char USER[] = "bench";
const char PASSWORD[] = "bench";

QTextStream& Out()
{
  static QTextStream out(stdout);
  return out;
}

bool WriteRandomFile(const QString& strPath, qint64 nSize)
{
  QDir().mkpath(QFileInfo(strPath).path());
  QFile file(strPath);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  QByteArray chunk(8 * 1024 * 1024, Qt::Uninitialized);
  // Written in chunks of at most 8 MiB: 100 MiB make twelve full ones and a last one of 4 MiB. A
  // size of 0 leaves an empty file and still succeeds.
  for (qint64 nLeft = nSize; nLeft > 0;) {
    const int n = int(qMin<qint64>(nLeft, chunk.size()));
    // fillRange() counts 32-bit words, hence the division by 4, and the chunk size has to stay a
    // multiple of 4. Filling anew in each pass keeps chunks from repeating, which a compressor
    // could make use of.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
    if (file.write(chunk.constData(), n) != n)
      return false;
    nLeft -= n;
  }
  return true;
}

// Log-like text: time stamps, levels, counters and some hex, as a client writes it.
bool WriteLogFile(const QString& strPath, qint64 nSize, int nSeed)
{
  QDir().mkpath(QFileInfo(strPath).path());
  QFile file(strPath);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  // A fixed seed gives the same random fields for the same nSeed, so runs of the program pack
  // comparable text.
  QRandomGenerator random{quint32(nSeed)};
  static const char* const levels[] = {"DEBUG", "INFO", "WARN", "ERROR"};
  QByteArray block;
  qint64 nWritten = 0;
  for (qint64 i = 0; nWritten < nSize; ++i) {
    block += QStringLiteral("2024-01-31 23:%1:%2.%3 [%4] worker-%5 job %6 file %7 bytes %8 id %9\n")
                 .arg(i / 60000 % 60, 2, 10, QLatin1Char('0'))
                 .arg(i / 1000 % 60, 2, 10, QLatin1Char('0'))
                 .arg(i % 1000, 3, 10, QLatin1Char('0'))
                 .arg(QLatin1String(levels[random.bounded(4)]))
                 .arg(random.bounded(8))
                 .arg(100000 + random.bounded(900))
                 .arg(QStringLiteral("scene_%1/frame_%2.exr").arg(random.bounded(50)).arg(random.bounded(2000)))
                 .arg(random.bounded(1 << 24))
                 .arg(random.generate64(), 16, 16, QLatin1Char('0'))
                 .toLatin1();
    // nWritten grows only when a block is written, so the file ends on a whole block and is a
    // little larger than asked: 10 MiB become ten blocks of just over 1 MiB, and even 1 byte gives
    // one such block.
    if (block.size() > (1 << 20)) {
      file.write(block);
      nWritten += block.size();
      block.clear();
    }
  }
  return true;
}

// Seconds for one put of strFile with the given block size (0: the engine's
// default from a users file of its own), or -1.
double FtpPut(const VNFtpServer& server, const QString& strFile, qint64 nBlock, const QString& strUsersFile,
              const QString& strRemote)
{
  QFtp ftp;
  ftp.setUploadBlockSize(nBlock, strUsersFile);
  QEventLoop loop;
  bool bFailed = false;
  QElapsedTimer timer;
  QFile file(strFile);
  if (!file.open(QIODevice::ReadOnly))
    return -1;
  // The commands below are queued and run once the loop does. Starting the clock when the put
  // begins leaves connecting and logging in out of the figure.
  QObject::connect(&ftp, &QFtp::commandStarted, &loop, [&](int) {
    if (ftp.currentCommand() == QFtp::Put)
      timer.start();
  });
  QObject::connect(&ftp, &QFtp::done, &loop, [&](bool error) {
    bFailed = error;
    loop.quit();
  });
  ftp.connectToHost(QStringLiteral("127.0.0.1"), server.Port());
  ftp.login(QLatin1String(USER), QLatin1String(PASSWORD));
  ftp.put(&file, strRemote, QFtp::Binary);
  QTimer::singleShot(600000, &loop, &QEventLoop::quit);
  loop.exec();
  // The timer is invalid when the put was never reached, for example after a refused login.
  const double dSeconds = timer.isValid() ? timer.nsecsElapsed() / 1e9 : -1;
  if (bFailed)
    Out() << "  put failed: " << ftp.errorString() << "\n";
  return bFailed ? -1 : dSeconds;
}

// The time includes starting the process. A program that cannot be started, runs over ten minutes
// or exits with another code than 0 gives -1.
double RunProcess(const QString& strProgram, const QStringList& arguments)
{
  QProcess process;
  process.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer timer;
  timer.start();
  process.start(strProgram, arguments);
  if (!process.waitForFinished(600000) || process.exitCode() != 0) {
    Out() << "  " << strProgram << " failed: " << process.readAllStandardError() << "\n";
    return -1;
  }
  return timer.nsecsElapsed() / 1e9;
}

double Best(const std::function<double()>& fnRun, int nRounds)
{
  double dBest = -1;
  for (int i = 0; i < nRounds; ++i) {
    const double d = fnRun();
    // The smallest time is taken, as other load on the machine can only add to it. Failed rounds
    // are passed over: 3.2, -1, 2.9 gives 2.9, and -1 comes out only if no round succeeded.
    if (d >= 0 && (dBest < 0 || d < dBest))
      dBest = d;
  }
  return dBest;
}

} // namespace

int main(int argc, char* argv[])
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({QStringLiteral("dump-mib"), QStringLiteral("Size of the dump."), QStringLiteral("mib"),
                    QStringLiteral("100")});
  parser.addOption({QStringLiteral("logs-mib"), QStringLiteral("Size of the logs."), QStringLiteral("mib"),
                    QStringLiteral("200")});
  parser.addOption({QStringLiteral("rounds"), QStringLiteral("Best of this many runs."), QStringLiteral("n"),
                    QStringLiteral("3")});
  parser.process(app);
  // The shift turns MiB into bytes: 100 becomes 104,857,600.
  const qint64 nDump = parser.value(QStringLiteral("dump-mib")).toLongLong() << 20;
  const qint64 nLogs = parser.value(QStringLiteral("logs-mib")).toLongLong() << 20;
  const int nRounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());

  QTemporaryDir work;
  const QString dump = work.filePath(QStringLiteral("debug.dmp"));
  if (!WriteRandomFile(dump, nDump)) {
    Out() << "cannot write the dump\n";
    return 1;
  }
  VNFtpServer server;
  server.SetAccount(QLatin1String(USER), QLatin1String(PASSWORD));
  if (!server.Start()) {
    Out() << "pyftpdlib: " << server.ErrorString() << "\n";
    return 1;
  }
  int nRun = 0;
  // A new name for each upload, so no round overwrites an earlier file. The counter is shared by
  // the three candidates: with three rounds they get up1 to up3, up4 to up6 and up7 to up9.
  const auto remote = [&nRun]() { return QStringLiteral("/up%1.dmp").arg(++nRun); };

  Out() << "Upload of a " << (nDump >> 20) << " MiB incompressible dump to pyftpdlib on loopback (best of "
        << nRounds << "):\n";
  const double dReporter = Best([&]() { return FtpPut(server, dump, 5120, QString(), remote()); }, nRounds);
  const double dDefault =
      Best([&]() { return FtpPut(server, dump, 0, work.filePath(QStringLiteral("users.ini")), remote()); }, nRounds);
  const double dCurl = Best([&]() {
    return RunProcess(QStringLiteral("curl"),
                      {QStringLiteral("-s"), QStringLiteral("-T"), dump,
                       QStringLiteral("ftp://%1:%2@%3%4").arg(QLatin1String(USER), QLatin1String(PASSWORD),
                                                              server.Address(), remote())});
  }, nRounds);
  // Bytes over seconds, in MiB: 100 MiB in 0.5 s print as 200.0. A failed measurement prints a
  // dash.
  const auto rate = [nDump](double d) { return d > 0 ? QString::number(nDump / d / 1048576.0, 'f', 1) : QStringLiteral("-"); };
  Out() << QStringLiteral("  reporter, 5,120-byte blocks   %1 s  %2 MiB/s\n").arg(dReporter, 0, 'f', 2).arg(rate(dReporter));
  Out() << QStringLiteral("  engine default (100 KB)       %1 s  %2 MiB/s\n").arg(dDefault, 0, 'f', 2).arg(rate(dDefault));
  Out() << QStringLiteral("  curl -T                       %1 s  %2 MiB/s\n").arg(dCurl, 0, 'f', 2).arg(rate(dCurl));
  Out() << QStringLiteral("  reporter / curl               %1x\n").arg(dReporter / dCurl, 0, 'f', 2);
  // Shows the upload figures before the packing starts, which can take a good while.
  Out().flush();

  // Packing: the reporter's copy and 7z, timed from its folder's creation
  // on the server (the MKD start) to the start of its upload.
  QTemporaryDir program;
  const QString logs = program.filePath(QStringLiteral("Logs"));
  const int nFiles = 20;
  for (int i = 0; i < nFiles; ++i) {
    // Every fourth file goes into a subfolder, numbers 3, 7, 11, 15 and 19 of the twenty, so the
    // packing also has to deal with nested folders.
    const QString name = i % 4 == 3 ? QStringLiteral("old/%1.log").arg(i) : QStringLiteral("vns_%1.log").arg(i);
    WriteLogFile(logs + QLatin1Char('/') + name, nLogs / nFiles, i);
  }
  WriteRandomFile(logs + QStringLiteral("/debug.dmp"), 64 * 1024);
  QFile::link(QStringLiteral("/usr/bin/7z"), program.filePath(QStringLiteral("7z")));
  {
    // The block ends the life of the QSettings object, which puts the file on disk before the
    // first report is created.
    QSettings defaults(program.filePath(QStringLiteral("conf/com.vns.default.ini")), QSettings::IniFormat);
    defaults.setValue(QStringLiteral("vns.bugreport/server"), server.Address());
    defaults.setValue(QStringLiteral("vns.bugreport/user"), QLatin1String(USER));
    defaults.setValue(QStringLiteral("vns.bugreport/password"), QLatin1String(PASSWORD));
  }
  QDir(server.Root()).mkpath(QStringLiteral("bugreport"));

  int nReport = 0;
  const double dPacking = Best([&]() {
    VNBugReportOptions options;
    options.strProgramFolder = program.path();
    // Each round gets its own start time, 23:59:01, 23:59:02 and so on, so that the reports can be
    // told apart.
    options.startTime = QDateTime(QDate(2024, 1, 31), QTime(23, 59, ++nReport));
    options.fnQuit = []() {};
    QEventLoop loop;
    QElapsedTimer timer;
    double dSeconds = -1;
    VNBugReport report(options);
    // The first command of interest starts the clock and the put stops it, so what lies between,
    // copying and 7z, is measured and the upload itself is not.
    QObject::connect(report.Ftp(), &QFtp::commandStarted, &loop, [&](int) {
      if (report.Ftp()->currentCommand() == QFtp::Mkdir)
        timer.start();
      else if (report.Ftp()->currentCommand() == QFtp::Put && timer.isValid())
        dSeconds = timer.nsecsElapsed() / 1e9;
    });
    // Queued, so the loop is left only after the code that emits the signal has returned; the
    // report is destroyed soon after.
    QObject::connect(&report, &VNBugReport::finish, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer poll;
    // Ends the round within about 100 ms of a failed session instead of waiting for the ten-minute
    // limit.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
      if (report.SessionFailed())
        loop.quit();
    });
    poll.start(100);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    // A packing time counts only if the upload after it was completed; otherwise the round is a
    // failed one for Best().
    return report.UploadDone() ? dSeconds : -1;
  }, nRounds);
  const QString byHand = work.filePath(QStringLiteral("hand.7z"));
  const double dHand = Best([&]() {
    // 7z a updates an archive that already exists, so without this the later rounds would not
    // build it from scratch.
    QFile::remove(byHand);
    return RunProcess(QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-mx=3"), QStringLiteral("-mmt=2"),
                                             QStringLiteral("-t7z"), byHand, logs});
  }, nRounds);
  Out() << "Packing " << (nLogs >> 20) << " MiB of logs in " << nFiles << " files (best of " << nRounds << "):\n";
  Out() << QStringLiteral("  reporter (copy + 7z)          %1 s\n").arg(dPacking, 0, 'f', 2);
  Out() << QStringLiteral("  7z a by hand                  %1 s\n").arg(dHand, 0, 'f', 2);
  // Above 1 the reporter is slower: 6 s against 4 s by hand print as 1.50x.
  Out() << QStringLiteral("  reporter / by hand            %1x\n").arg(dPacking / dHand, 0, 'f', 2);
  return 0;
}
