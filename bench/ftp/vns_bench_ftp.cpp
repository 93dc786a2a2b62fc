// Figures for the FTP engine on loopback:
//  1. one big file up and down through a queue, against curl on the same server;
//  2. many small files with 1 and 3 workers, with the 500 ms fall-back pass
//     and with a 1 ms one: items go when added or when a worker is ready, so
//     the period should not show.
#include "vns_ftpserver.h"
#include "vns_templatequeue.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace
{
// One stream is shared by the helpers and main, so their lines come out in the order written. It
// buffers, so text reaches the terminal at a flush or when the stream is destroyed at exit.
QTextStream& Out()
{
  static QTextStream out(stdout);
  return out;
}

// The generator is seeded by the caller, so the same size and seed give the same bytes on every
// run. Returns false when the file cannot be opened or a write falls short.
bool WriteRandomFile(const QString& strPath, qint64 nSize, quint32 nSeed)
{
  QDir().mkpath(QFileInfo(strPath).path());
  QFile file(strPath);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  QRandomGenerator random(nSeed);
  // The buffer is reused for each round and left uninitialised, because it is filled before it is
  // written; clearing 64 MiB would be wasted work, above all for a 64 KiB file.
  QByteArray chunk(64 * 1024 * 1024, Qt::Uninitialized);
  for (qint64 nLeft = nSize; nLeft > 0;) {
    // The last round takes what is left: 100 MiB goes out as 64 MiB and then 36 MiB.
    const int n = int(qMin<qint64>(nLeft, chunk.size()));
    // fillRange counts 32-bit words, not bytes, hence the division: 65536 bytes are 16384 words.
    random.fillRange(reinterpret_cast<quint32*>(chunk.data()), n / 4);
    if (file.write(chunk.constData(), n) != n)
      return false;
    nLeft -= n;
  }
  return true;
}

// Hashes by reading from the open file, so a big file need not fit in memory. A file that cannot
// be opened or read gives an empty array, which equals no real digest, so a transfer that left no
// file is reported as differing content.
QByteArray Digest(const QString& strPath)
{
  QFile file(strPath);
  QCryptographicHash hash(QCryptographicHash::Sha1);
  if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
    return QByteArray();
  return hash.result().toHex();
}

// Runs the items through a fresh queue; seconds from the first Add to the
// last result, or -1 when any item failed.
double RunQueue(const QString& strAddress, const QString& strType, int nWorkers, int nInterval,
                const QList<QVariantMap>& items, const VNFtpOptions& options)
{
  VNTemplateQueue queue(nWorkers, nInterval, strAddress, strType, options);
  int nResults = 0;
  int nFailures = 0;
  QEventLoop loop;
  // With the loop as context object the handler runs in this thread, so the counters need no lock.
  // The loop is declared after the queue and the counters and is destroyed first, which cuts the
  // connection before they go.
  QObject::connect(&queue, &VNTemplateQueue::finished, &loop, [&](QString strId, QVariantMap mapData) {
    // A result without an errorCode entry reads as 0 and counts as a success.
    if (mapData.value(QStringLiteral("errorCode")).toInt() != 0) {
      ++nFailures;
      Out() << "  failed " << strId << ": " << mapData.value(QStringLiteral("errorMessage")).toString() << "\n";
    }
    // Failed items count too, so the loop ends once every item has reported, whatever the outcome.
    if (++nResults == items.size())
      loop.quit();
  });
  // Log in first (a few round trips on loopback), so that the figure is
  // about moving files.
  queue.SetHost(strAddress, QString(), QString());
  // The wait is a fixed 300 ms and does not depend on the login having been completed.
  QTimer::singleShot(300, &loop, &QEventLoop::quit);
  loop.exec();

  // The clock starts before the first Add because an item may begin to move as soon as it is
  // added.
  QElapsedTimer timer;
  timer.start();
  for (const QVariantMap& item : items)
    queue.Add(item);
  queue.StartTimer();
  queue.AllocWork();
  // Without this guard a result that never arrives would keep the loop running for ever; it gives
  // up after one hour.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
    Out() << "  gave up waiting\n";
    // Any non-zero count makes the run return -1, so this marks it failed even if no item reported
    // an error.
    nFailures = -1;
    loop.quit();
  });
  guard.start(3600 * 1000);
  loop.exec();
  return nFailures ? -1.0 : timer.elapsed() / 1000.0;
}

// Returns seconds, or -1 on a timeout or a non-zero exit code. Unlike the time from RunQueue, this
// one includes starting the process and connecting.
double RunCurl(const QStringList& args)
{
  QElapsedTimer timer;
  timer.start();
  QProcess curl;
  curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-S")} + args);
  if (!curl.waitForFinished(3600 * 1000) || curl.exitCode() != 0) {
    Out() << "  curl failed: " << curl.readAllStandardError() << "\n";
    return -1.0;
  }
  return timer.elapsed() / 1000.0;
}

// Source and destination follow the direction of the transfer: main passes type 2 with a local
// source for uploads and type 1 with a server path as source for downloads.
QVariantMap Item(const QString& strId, int nType, const QString& strSrc, const QString& strDest)
{
  return QVariantMap{{QStringLiteral("identifier"), strId},
                     {QStringLiteral("jobId"), QStringLiteral("bench")},
                     {QStringLiteral("transferType"), nType},
                     {QStringLiteral("srcFile"), strSrc},
                     {QStringLiteral("destFile"), strDest}};
}
} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption serverKind(QStringLiteral("server"), QStringLiteral("vsftpd or pyftpdlib"),
                                      QStringLiteral("kind"), QStringLiteral("vsftpd"));
  const QCommandLineOption bigMib(QStringLiteral("big-mib"), QStringLiteral("Size of the big file in MiB"),
                                  QStringLiteral("n"), QStringLiteral("1024"));
  const QCommandLineOption fileCount(QStringLiteral("files"), QStringLiteral("Number of small files"),
                                     QStringLiteral("n"), QStringLiteral("2000"));
  const QCommandLineOption sample(QStringLiteral("sample"),
                                  QStringLiteral("Small files sent with the 500 ms fall-back pass"),
                                  QStringLiteral("n"), QStringLiteral("200"));
  const QCommandLineOption blockKb(QStringLiteral("block-kb"), QStringLiteral("Users-file block size in KB"),
                                   QStringLiteral("n"), QStringLiteral("100"));
  const QCommandLineOption fixedKb(QStringLiteral("fixed-kb"),
                                   QStringLiteral("Fixed block size in KB instead of the users file"),
                                   QStringLiteral("n"), QStringLiteral("0"));
  parser.addOptions({serverKind, bigMib, fileCount, sample, blockKb, fixedKb});
  parser.process(app);

  // Any value other than pyftpdlib selects vsftpd.
  const VNFtpServer::Kind eKind =
      parser.value(serverKind) == QLatin1String("pyftpdlib") ? VNFtpServer::Pyftpdlib : VNFtpServer::Vsftpd;
  VNFtpServer server(eKind);
  if (!server.Start()) {
    Out() << "server: " << server.ErrorString() << "\n";
    return 1;
  }
  QTemporaryDir dir;
  VNFtpOptions options;
  options.strUsersFile = dir.filePath(QStringLiteral("com.vns.users.ini"));
  // The temporary QSettings writes its file when it is destroyed at the end of this statement, so
  // the value is on disk before the first queue is created.
  QSettings(options.strUsersFile, QSettings::IniFormat)
      .setValue(QStringLiteral("vns.ftp/buffersize"), parser.value(blockKb).toInt());
  options.nFixedBlockBytes = parser.value(fixedKb).toLongLong() * 1024;
  const QString strBase = server.RemoteBase();
  Out() << "server " << parser.value(serverKind) << " at " << server.Address() << ", upload block "
        << parser.value(blockKb) << " KB\n";

  // 1. One big file up and down.
  const qint64 nBig = parser.value(bigMib).toLongLong() * 1024 * 1024;
  const QString strBig = dir.filePath(QStringLiteral("big.bin"));
  if (!WriteRandomFile(strBig, nBig, 1)) {
    Out() << "cannot write " << strBig << "\n";
    return 1;
  }
  const QByteArray digest = Digest(strBig);
  const double dMiB = nBig / 1048576.0;
  const QString strUrl = QStringLiteral("ftp://%1%2").arg(server.Address(), strBase);

  const double dCurlUp = RunCurl({QStringLiteral("-T"), strBig, strUrl + QStringLiteral("/curl.bin")});
  QFile::remove(server.LocalPath(strBase + QStringLiteral("/curl.bin")));
  // The uploaded engine.bin stays on the server, since both downloads below fetch it; it is
  // removed only after them.
  const double dEngineUp =
      RunQueue(server.Address(), QStringLiteral("upload"), 1, 500,
               {Item(QStringLiteral("big"), 2, strBig, strBase + QStringLiteral("/engine.bin"))}, options);
  const bool bUpOk = Digest(server.LocalPath(strBase + QStringLiteral("/engine.bin"))) == digest;
  const QString strCurlDown = dir.filePath(QStringLiteral("curl-down.bin"));
  const double dCurlDown = RunCurl({QStringLiteral("-o"), strCurlDown, strUrl + QStringLiteral("/engine.bin")});
  QFile::remove(strCurlDown);
  const QString strEngineDown = dir.filePath(QStringLiteral("engine-down.bin"));
  const double dEngineDown =
      RunQueue(server.Address(), QStringLiteral("download"), 1, 500,
               {Item(QStringLiteral("big"), 1, strBase + QStringLiteral("/engine.bin"), strEngineDown)}, options);
  const bool bDownOk = Digest(strEngineDown) == digest;
  QFile::remove(strEngineDown);
  QFile::remove(server.LocalPath(strBase + QStringLiteral("/engine.bin")));
  QFile::remove(strBig);

  // The ratio divides times, curl's over the engine's, which equals engine speed over curl speed.
  // With 1024 MiB, 2 s for curl and 2.5 s for the engine print 512.0, 409.6 and 0.80.
  Out() << QStringLiteral("%1 MiB up:   curl %2 MiB/s, engine %3 MiB/s (%4 of curl)%5\n")
               .arg(dMiB)
               .arg(dMiB / dCurlUp, 0, 'f', 1)
               .arg(dMiB / dEngineUp, 0, 'f', 1)
               .arg(dCurlUp / dEngineUp, 0, 'f', 2)
               .arg(bUpOk ? QString() : QStringLiteral(" CONTENT DIFFERS"));
  Out() << QStringLiteral("%1 MiB down: curl %2 MiB/s, engine %3 MiB/s (%4 of curl)%5\n")
               .arg(dMiB)
               .arg(dMiB / dCurlDown, 0, 'f', 1)
               .arg(dMiB / dEngineDown, 0, 'f', 1)
               .arg(dCurlDown / dEngineDown, 0, 'f', 2)
               .arg(bDownOk ? QString() : QStringLiteral(" CONTENT DIFFERS"));
  // Shows the big-file figures now instead of holding them back during the small-file runs.
  Out().flush();

  // 2. Many small files.
  const int nFiles = parser.value(fileCount).toInt();
  // Capped at the number of files made, so that locals.at(i) stays in range below.
  const int nSample = qMin(nFiles, parser.value(sample).toInt());
  const QString strSmall = dir.filePath(QStringLiteral("small"));
  QStringList locals;
  for (int i = 0; i < nFiles; ++i) {
    // Spreads the files over 20 folders: number 45 becomes d5/f45.bin.
    locals << strSmall + QStringLiteral("/d%1/f%2.bin").arg(i % 20).arg(i);
    WriteRandomFile(locals.last(), 64 * 1024, quint32(i));
  }
  int nRun = 0;
  for (int nWorkers : {1, 3}) {
    for (int nInterval : {1, 500}) {
      const int nCount = nInterval == 500 ? nSample : nFiles;
      // An empty run has to be skipped: RunQueue leaves its loop on a result, and with no items
      // only the one-hour guard would end it.
      if (nCount == 0)
        continue;
      QList<QVariantMap> items;
      for (int i = 0; i < nCount; ++i)
        items << Item(locals.at(i), 2, locals.at(i), strBase + QStringLiteral("/run%1/f%2.bin").arg(nRun).arg(i));
      // Gives each run its own remote folder, so no upload overwrites a file from an earlier one.
      // It goes up only after the items are built, as their paths use the current number.
      ++nRun;
      const double dSeconds = RunQueue(server.Address(), QStringLiteral("upload"), nWorkers, nInterval, items, options);
      Out() << QStringLiteral("%1 x 64 KiB, %2 worker(s), %3 ms pass: %4 s, %5 files/s\n")
                   .arg(nCount)
                   .arg(nWorkers)
                   .arg(nInterval)
                   .arg(dSeconds, 0, 'f', 2)
                   .arg(nCount / dSeconds, 0, 'f', 1);
      Out().flush();
    }
  }
  server.Stop();
  return 0;
}
