// Figures for the updater: the download of a big installer from the local
// render-farm service, written to its private folder and digested on the way,
// against curl -o followed by sha256sum; with the updater's peak resident
// size before and after, which should not grow with the installer.
#include "vns_farmservice.h"
#include "vns_update_p.h"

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
// The stream is built on first use and buffers its text. Nothing here flushes it, so output may
// appear only when the buffer fills or when the static is destroyed at exit.
QTextStream& Out()
{
  static QTextStream out(stdout);
  return out;
}

// Reads the kernel's high-water mark of this process, which does not fall when memory is freed: a
// later reading differs from an earlier one only if the peak was exceeded in between. Gives -1 if
// the file cannot be opened or has no such line.
qint64 PeakResidentKib()
{
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    // The label is six characters long: "VmHWM:   51200 kB" becomes "51200 kB" after mid and
    // trimmed, and its first field gives 51200.
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

// Writes in pieces through one reused buffer, so memory use does not follow the file size. 20 MiB
// goes out as 8, 8 and 4 MiB; a size of zero leaves an empty file and returns true.
bool WriteRandomFile(const QString& strPath, qint64 nSize)
{
  QFile file(strPath);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  QByteArray chunk(8 * 1024 * 1024, Qt::Uninitialized);
  for (qint64 nLeft = nSize; nLeft > 0;) {
    // The minimum is taken in 64 bits first, so the narrowing to int cannot overflow even for
    // files beyond 2 GiB.
    const int n = int(qMin<qint64>(nLeft, chunk.size()));
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
    if (file.write(chunk.constData(), n) != n)
      return false;
    nLeft -= n;
  }
  return true;
}

// Copies depth first and stops at the first failure, leaving what was already copied. QFile::copy
// does not overwrite, so a file already at the target counts as a failure; a missing source folder
// lists nothing and returns true.
bool CopyFolder(const QString& strFrom, const QString& strTo)
{
  QDir().mkpath(strTo);
  const QFileInfoList entries = QDir(strFrom).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    const QString target = strTo + QLatin1Char('/') + entry.fileName();
    if (entry.isDir() ? !CopyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
      return false;
  }
  return true;
}

} // namespace

int main(int argc, char* argv[])
{
  // The platform plugin is chosen while QApplication is constructed, so this has to come before
  // it.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({QStringLiteral("mib"), QStringLiteral("Size of the installer."), QStringLiteral("mib"),
                    QStringLiteral("200")});
  parser.addOption({QStringLiteral("rounds"), QStringLiteral("Best of this many runs."), QStringLiteral("n"),
                    QStringLiteral("3")});
  parser.process(app);
  // Shifting by 20 turns MiB into bytes: 200 becomes 209715200.
  const qint64 nSize = parser.value(QStringLiteral("mib")).toLongLong() << 20;
  const int nRounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());

  // Declared before the farm service and so destroyed after it: the folder holding the served
  // installer outlives the service.
  QTemporaryDir work;
  const QString installer = work.filePath(QStringLiteral("setup.bin"));
  if (!WriteRandomFile(installer, nSize)) {
    Out() << "cannot write the installer\n";
    return 1;
  }
  // A program folder of its own: the forms and skin of the build, the
  // service's version query, the registry store and the temporary folder here.
  const QString program = work.filePath(QStringLiteral("program"));
  for (const char* folder : {"ui", "skins"})
    CopyFolder(QStringLiteral(VNS_PROGRAM_DIR "/") + QLatin1String(folder), program + QLatin1Char('/') + QLatin1String(folder));
  QDir().mkpath(work.filePath(QStringLiteral("tmp")));
  qputenv("TMPDIR", QFile::encodeName(work.filePath(QStringLiteral("tmp"))));
  qputenv("VNS_REGISTRY_FILE", QFile::encodeName(work.filePath(QStringLiteral("registry.ini"))));
  qputenv("VNS_SOURCE_DIR", VNS_SOURCE_DIR);

  VNFarmService farm;
  if (!farm.Start()) {
    Out() << "farm service: " << farm.ErrorString() << "\n";
    return 1;
  }
  farm.SetUpdateFileFrom(QStringLiteral("setup.bin"), installer);
  farm.SetState({{"latest_version", "9.0.0"}, {"update_url", farm.UpdateFileUrl(QStringLiteral("setup.bin"))}});
  {
    // Both settings objects end with this block, which writes them to disk before the first
    // updater is made on the same program folder.
    QSettings conf(program + QStringLiteral("/conf/com.vns.updater.ini"), QSettings::IniFormat);
    conf.setValue(QStringLiteral("vns.general/currentserver"), QStringLiteral("server01"));
    conf.setValue(QStringLiteral("server01/servicescenter"), farm.UpdateUrl());
    QSettings defaults(program + QStringLiteral("/conf/com.vns.default.ini"), QSettings::IniFormat);
    defaults.setValue(QStringLiteral("vns.displaying/skin"), QStringLiteral("default"));
  }

  // Read after the installer is written, so the 8 MiB write buffer is already part of this peak
  // and is not charged to the updater.
  const qint64 nPeakBefore = PeakResidentKib();
  double dUpdater = -1;
  for (int i = 0; i < nRounds; ++i) {
    VNUpdaterPrivate updater(program, []() {});
    // The file is no program: it must never be started here.
    updater.SetInstallerDelay(24 * 3600 * 1000);
    updater.InitUpdater();
    updater.CheckforUpdates({{QStringLiteral("sid"), QStringLiteral("bench")}});
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
      if (updater.UpdateWindow() && updater.UpdateWindow()->isVisible())
        loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    poll.stop();
    // Started once the wait for the update window is over, so the version check is left out of the
    // figure.
    QElapsedTimer timer;
    timer.start();
    QObject::connect(&updater, &VNUpdaterPrivate::DownloadOver, &loop, &QEventLoop::quit);
    updater.StartUpdating();
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    // An error set by the start itself skips the wait. Otherwise the comma operator runs the loop
    // first and only then reads bSuccess, so the result is the one after the wait.
    if (!updater.DownloadTask().strError.isEmpty() || (loop.exec(), !updater.DownloadTask().bSuccess)) {
      Out() << "  download failed: " << updater.DownloadTask().strError << "\n";
      continue;
    }
    const double d = timer.nsecsElapsed() / 1e9;
    // A negative value means no round has succeeded yet, so the first good one is taken; after
    // that only a faster one replaces it. Rounds of 1.9, 1.7 and 1.8 s give 1.7.
    if (dUpdater < 0 || d < dUpdater)
      dUpdater = d;
  }
  const qint64 nPeakAfter = PeakResidentKib();

  double dCurl = -1;
  const QString target = work.filePath(QStringLiteral("curl.bin"));
  for (int i = 0; i < nRounds; ++i) {
    // Removed before the clock starts, so each round writes a new file and the removal is not
    // timed.
    QFile::remove(target);
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), target,
                                        farm.UpdateFileUrl(QStringLiteral("setup.bin"))});
    curl.waitForFinished(600000);
    // Started only after the wait for curl, so the time is the sum of the two steps and includes
    // starting both processes.
    QProcess sum;
    sum.start(QStringLiteral("sha256sum"), {target});
    sum.waitForFinished(600000);
    if (curl.exitCode() != 0 || sum.exitCode() != 0)
      continue;
    const double d = timer.nsecsElapsed() / 1e9;
    if (dCurl < 0 || d < dCurl)
      dCurl = d;
  }

  Out() << "Download of a " << (nSize >> 20) << " MiB installer from the farm service on loopback, digest included (best of "
        << nRounds << "):\n";
  // Bytes over seconds over 1048576: 200 MiB in 0.5 s prints 400.0 MiB/s.
  Out() << QStringLiteral("  updater                       %1 s  %2 MiB/s\n").arg(dUpdater, 0, 'f', 2).arg(nSize / dUpdater / 1048576.0, 0, 'f', 1);
  Out() << QStringLiteral("  curl -o + sha256sum           %1 s  %2 MiB/s\n").arg(dCurl, 0, 'f', 2).arg(nSize / dCurl / 1048576.0, 0, 'f', 1);
  // Below 1 the updater's best round was the faster one.
  Out() << QStringLiteral("  updater / curl                %1x\n").arg(dUpdater / dCurl, 0, 'f', 2);
  Out() << QStringLiteral("  updater peak resident size    %1 MiB before, %2 MiB after the downloads\n")
               .arg(nPeakBefore / 1024.0, 0, 'f', 1)
               .arg(nPeakAfter / 1024.0, 0, 'f', 1);
  return 0;
}
