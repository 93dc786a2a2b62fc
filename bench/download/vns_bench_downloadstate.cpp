// Figures for the download state on a real database file: WriteData (the
// backup copy included) and ReadData of 10k and 100k file records in tasks
// of 100 files, beside the sqlite3 program importing the same rows in one
// transaction and selecting them to /dev/null. Prints the file sizes. The
// file and task maps keep the download manager's tallies.
// With RUNS, every timing is taken that many times and shown as
// min/median/max, since one run on a busy machine says little; the restore
// and the sqlite3 select run in turn, and their ratio is given pair by pair.
// Beside the restore and the select, the median minor and major page faults
// of each (the restore's over all threads of this process, the select's of
// the sqlite3 process), and where the kernel lets the process count them,
// the restore's faults taken as traps (a page filled ahead of its first use
// counts as a minor fault but takes no trap): where a trap costs much, they
// tell the times apart more than the times here do.
//
//   VNS_BUILD_BIN=build/bin build/bench/bin/vns_bench_downloadstate [files] [runs]
//
// With "listing", one job of FILES listed files (1,000,000 by default) is
// saved once whole, then downloaded at RATE files a second (200 by default)
// in the thread that saves, with a save every 2 s: each save's time, and the
// files taken in per second around it (from 1 s before a save starts to 1 s
// after it ends), for saves of the changed rows and, in turn, for saves of
// every row as the state was once written.
//
//   build/bench/bin/vns_bench_downloadstate listing [files] [saves] [rate]

#include "vns_databaseinterface.h"
#include "vns_downloadstate.h"
#include "vns_downloadtally.h"
#include "vns_faulttraps.h"
#include "vns_lockedcontainers.h"
#include "vns_readwritedata.h"
#include "vns_testframework.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QVector>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>

namespace {

QTextStream& out()
{
  static QTextStream stream(stdout);
  return stream;
}

// The file and task maps keep the tallies the download manager sets, so a
// restore counts its records as the application's does. VNS_BENCH_NO_TALLY=1
// leaves them out, to see what the count adds.
struct State
{
  State()
  {
    if (!qEnvironmentVariableIntValue("VNS_BENCH_NO_TALLY")) {
      files.setTally(&VNDownloadTally::FileBuckets);
      tasks.setTally(&VNDownloadTally::TaskBuckets);
    }
  }
  VNVariantMap files, tasks, watched, jobs;
  VNStringList index, outputJobs, autoZip;
  VNCounter maxIndex, minIndex;
};

void Fill(State& state, int nFiles)
{
  QVariantMap files, tasks, watched, jobs;
  QStringList index;
  for (int t = 0; t < nFiles / 100; ++t) {
    const QString strJob = QStringLiteral("%1").arg(100000 + t);
    QStringList ids;
    for (int f = 0; f < 100; ++f) {
      const QString strSrc = QStringLiteral("/output/%1/frames/frame_%2.exr").arg(strJob).arg(f, 4, 10, QLatin1Char('0'));
      const QString strId = VNDownloadState::FileId(strSrc, strJob);
      ids << strId;
      files.insert(strId, QVariantMap{{"destFile", "/home/ann/renders/s1_ann/" + strJob + "_shot" + strSrc.mid(14)},
                                      {"jobId", strJob}, {"srcFile", strSrc}, {"msg", "success"},
                                      {"startTime", "2026-12-13 10:00:00"}, {"compressId", ""}, {"compress", 0},
                                      {"progress", 100}, {"isNormal", 1}, {"isBadImg", 1}, {"status", 2},
                                      {"remoteStatus", 2}});
    }
    tasks.insert(strJob, QVariantMap{{"targetPath", "/home/ann/renders"}, {"startTime", "2026-12-13 10:00:00"},
                                     {"endTime", "2026-12-13 10:05:00"}, {"compressId", ""}, {"jobId", strJob},
                                     {"record", ""}, {"jobName", "shot"}, {"jobNumber", strJob}, {"finish", 100},
                                     {"failed", 0}, {"notExist", 0}, {"total", 100}, {"expectedTotal", 100},
                                     {"compress", 0}, {"progress", 0}, {"status", 2}, {"ndx", t + 1}, {"files", ids}});
    watched.insert(strJob, QVariantMap{{"status", 2}, {"updatetime", "1765620000"}, {"progress", 100}});
    jobs.insert(strJob, QVariantMap{{"jobName", "shot"}, {"jobNumber", strJob}, {"startTime", "2026-12-13"},
                                    {"seconds", 1765620000}});
    index << strJob;
  }
  state.files.assign(files);
  state.tasks.assign(tasks);
  state.watched.assign(watched);
  state.jobs.assign(jobs);
  state.index.assign(index);
}

QString Quote(const QString& strText)
{
  QString strQuoted = strText;
  strQuoted.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1Char('\'') + strQuoted + QLatin1Char('\'');
}

// The same rows as one SQL script for the sqlite3 program.
QString Script(State& state, const QString& strUser)
{
  QString strSql;
  QTextStream sql(&strSql);
  sql << "CREATE TABLE \"tb_files_" << strUser << "\"(compress TINYINT(1),compressId VARCHAR(32),destFile TEXT,"
      << "id TEXT PRIMARY KEY,isBadImg TINYINT(1),isNormal TINYINT(1),jobId VARCHAR(32),msg VARCHAR(96),"
      << "progress INT(3),remoteStatus TINYINT(1),srcFile TEXT,startTime VARCHAR(32),status TINYINT(2));\n"
      << "CREATE TABLE \"tb_tasks_" << strUser << "\"(compress TINYINT(1),compressId VARCHAR(32),endTime VARCHAR(32),"
      << "expectedTotal INT(6),failed INT(6),files TEXT,finish INT(6),id VARCHAR(32) PRIMARY KEY,jobId VARCHAR(32),"
      << "jobName VARCHAR(96),jobNumber INT(9),ndx INT(9),notExist INT(6),progress INT(3),record TEXT,"
      << "startTime VARCHAR(32),status TINYINT(2),targetPath TEXT,total INT(6));\nBEGIN;\n";
  QVariantMap map;
  state.files.copyTo(map);
  const QStringList fileColumns = VNDownloadState::FilesInsertColumns();
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    QVariantMap row = it.value().toMap();
    row.insert("id", it.key());
    QStringList values;
    for (const QString& strColumn : fileColumns)
      values << Quote(row.value(strColumn).toString());
    sql << "INSERT INTO \"tb_files_" << strUser << "\" (" << fileColumns.join(',') << ") VALUES("
        << values.join(',') << ");\n";
  }
  state.tasks.copyTo(map);
  const QStringList taskColumns = VNDownloadState::TasksInsertColumns();
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    QVariantMap row = it.value().toMap();
    row.insert("id", it.key());
    row.insert("files", row.value("files").toStringList().join(','));
    QStringList values;
    for (const QString& strColumn : taskColumns)
      values << Quote(row.value(strColumn).toString());
    sql << "INSERT INTO \"tb_tasks_" << strUser << "\" (" << taskColumns.join(',') << ") VALUES("
        << values.join(',') << ");\n";
  }
  sql << "COMMIT;\n";
  sql.flush();
  return strSql;
}

struct Spread
{
  double fMin = 0, fMedian = 0, fMax = 0;
};

Spread Measure(int nRuns, const std::function<double()>& run)
{
  QVector<double> times;
  for (int i = 0; i < nRuns; ++i)
    times << run();
  std::sort(times.begin(), times.end());
  return {times.first(), times.at(times.size() / 2), times.last()};
}

QString Show(const Spread& spread)
{
  return QStringLiteral("%1/%2/%3 ms").arg(spread.fMin, 0, 'f', 1).arg(spread.fMedian, 0, 'f', 1).arg(spread.fMax, 0, 'f', 1);
}

// Minor and major page faults of this process (RUSAGE_SELF) or of its
// children that ended (RUSAGE_CHILDREN).
struct Faults
{
  long nMinor = 0, nMajor = 0;
};

Faults FaultsOf(int nWho)
{
  rusage usage{};
  getrusage(nWho, &usage);
  return {usage.ru_minflt, usage.ru_majflt};
}

Faults FaultsSince(const Faults& before, int nWho)
{
  const Faults now = FaultsOf(nWho);
  return {now.nMinor - before.nMinor, now.nMajor - before.nMajor};
}

QString ShowFaults(QVector<Faults> faults)
{
  std::sort(faults.begin(), faults.end(), [](const Faults& a, const Faults& b) { return a.nMinor < b.nMinor; });
  const long nMinor = faults.at(faults.size() / 2).nMinor;
  std::sort(faults.begin(), faults.end(), [](const Faults& a, const Faults& b) { return a.nMajor < b.nMajor; });
  return QStringLiteral("%1/%2").arg(nMinor).arg(faults.at(faults.size() / 2).nMajor);
}

double RunSqlite(const QString& strDb, const QString& strScript, bool bToNull)
{
  QProcess sqlite;
  if (bToNull)
    sqlite.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer timer;
  timer.start();
  sqlite.start(QStringLiteral("sqlite3"), {strDb});
  sqlite.waitForStarted();
  sqlite.write(strScript.toUtf8());
  sqlite.closeWriteChannel();
  sqlite.waitForFinished(600000);
  return double(timer.nsecsElapsed()) / 1e6;
}

// One job's listing of nFiles files in one task, all waiting.
void FillListing(State& state, int nFiles)
{
  QVariantMap files;
  QStringList ids;
  const QString strJob = QStringLiteral("900001");
  for (int f = 0; f < nFiles; ++f) {
    const QString strSrc = QStringLiteral("/output/%1/frames/frame_%2.exr").arg(strJob).arg(f, 7, 10, QLatin1Char('0'));
    const QString strId = VNDownloadState::FileId(strSrc, strJob);
    ids << strId;
    files.insert(strId, QVariantMap{{"destFile", "/home/ann/renders/s1_ann/" + strJob + "_shot" + strSrc.mid(14)},
                                    {"jobId", strJob}, {"srcFile", strSrc}, {"msg", "success"}, {"startTime", ""},
                                    {"compressId", ""}, {"compress", 0}, {"progress", 0}, {"isNormal", 1},
                                    {"isBadImg", 1}, {"status", 0}, {"remoteStatus", 2}});
  }
  state.files.assign(files);
  state.tasks.assign(QVariantMap{{strJob, QVariantMap{{"targetPath", "/home/ann/renders"}, {"startTime", ""},
                                                      {"endTime", ""}, {"compressId", ""}, {"jobId", strJob},
                                                      {"record", ""}, {"jobName", "shot"}, {"jobNumber", strJob},
                                                      {"finish", 0}, {"failed", 0}, {"notExist", 0},
                                                      {"total", nFiles}, {"expectedTotal", nFiles},
                                                      {"compress", 0}, {"progress", 0}, {"status", 1},
                                                      {"ndx", 1}, {"files", ids}}}});
  state.watched.assign(QVariantMap{{strJob, QVariantMap{{"status", 2}, {"updatetime", "1765620000"}, {"progress", 100}}}});
  state.jobs.assign(QVariantMap{{strJob, QVariantMap{{"jobName", "shot"}, {"jobNumber", strJob}}}});
  state.index.assign({strJob});
}

int Listing(VNDataBaseInterface* db, QDir& folder, int nFiles, int nSaves, int nRate)
{
  const QString strServer = QStringLiteral("listing%1").arg(nFiles);
  QFile::remove(folder.filePath(QStringLiteral("Data/zi3zoravi_%1.db").arg(strServer)));
  QFile::remove(folder.filePath(QStringLiteral("Data/zi3zoravi_%1.bak").arg(strServer)));
  db->InitDataBase(strServer);
  State state;
  QElapsedTimer timer;
  timer.start();
  FillListing(state, nFiles);
  out() << QStringLiteral("listing of %1 files in memory in %2 ms\n").arg(nFiles).arg(timer.elapsed());
  VNReadWriteData data(db, QStringLiteral("ann"), strServer, &state.files, &state.tasks, &state.watched, &state.jobs,
                       &state.index, &state.outputJobs, &state.autoZip, &state.maxIndex, &state.minIndex);
  timer.restart();
  data.WriteData(false);
  out() << QStringLiteral("first save (every row new) %1 ms\n").arg(timer.nsecsElapsed() / 1e6, 0, 'f', 1);
  out().flush();

  const QString strJob = QStringLiteral("900001");
  const QStringList ids = state.tasks.value(strJob).toMap().value("files").toStringList();
  int nNext = 0;
  // A finished file as the manager records it: its record and its task's count.
  auto fileDone = [&]() {
    if (nNext >= ids.size())
      return;
    const QString strId = ids.at(nNext++);
    QVariantMap mapFile = state.files.value(strId).toMap();
    mapFile.insert("status", 2);
    mapFile.insert("progress", 100);
    state.files.insert(strId, mapFile);
    QVariantMap mapTask = state.tasks.value(strJob).toMap();
    mapTask.insert("finish", mapTask.value("finish").toInt() + 1);
    state.tasks.insert(strJob, mapTask);
  };

  for (const bool bAll : {false, true}) {
    QVector<qint64> done;
    QVector<QPair<qint64, qint64>> saves;
    QElapsedTimer clock;
    clock.start();
    // "File done" nRate times a second from a thread of its own, as transfer
    // results reach the download thread: they queue up here while a save
    // holds this thread.
    QThread producerThread;
    QTimer producer;
    QObject sink;
    producer.setInterval(qMax(1, 1000 / nRate));
    producer.moveToThread(&producerThread);
    QObject::connect(&producer, &QTimer::timeout, &sink, [&]() {
      fileDone();
      done << clock.elapsed();
    }, Qt::QueuedConnection);
    producerThread.start();
    QMetaObject::invokeMethod(&producer, "start", Qt::QueuedConnection);
    QTimer saveTimer;
    saveTimer.setInterval(2000);
    QEventLoop loop;
    QObject::connect(&saveTimer, &QTimer::timeout, [&]() {
      if (bAll)
        state.files.markChanged(state.files.keys()); // every row, as each save once wrote them
      const qint64 nStart = clock.elapsed();
      data.WriteData(false);
      saves << qMakePair(nStart, clock.elapsed());
      if (saves.size() >= nSaves)
        loop.quit();
    });
    saveTimer.start();
    loop.exec();
    QMetaObject::invokeMethod(&producer, "stop", Qt::BlockingQueuedConnection);
    producerThread.quit();
    producerThread.wait();
    QCoreApplication::processEvents();

    QVector<double> saveMs, rates;
    for (const auto& save : saves) {
      saveMs << double(save.second - save.first);
      const qint64 nFrom = save.first - 1000;
      const qint64 nTo = save.second + 1000;
      const int nIn = int(std::count_if(done.cbegin(), done.cend(), [&](qint64 t) { return t >= nFrom && t < nTo; }));
      rates << double(nIn) * 1000.0 / double(nTo - nFrom);
    }
    const auto spread = [](QVector<double> values) {
      std::sort(values.begin(), values.end());
      return Spread{values.first(), values.at(values.size() / 2), values.last()};
    };
    out() << QStringLiteral("%1: save %2   files/s around a save %3 (min/median/max of %4 saves, %5 files/s offered)\n")
                 .arg(bAll ? QStringLiteral("every row  ") : QStringLiteral("changed rows"))
                 .arg(Show(spread(saveMs)))
                 .arg(QStringLiteral("%1/%2/%3").arg(spread(rates).fMin, 0, 'f', 0).arg(spread(rates).fMedian, 0, 'f', 0)
                          .arg(spread(rates).fMax, 0, 'f', 0))
                 .arg(saves.size())
                 .arg(nRate);
    out().flush();
  }
  db->CloseDataBase();
  return 0;
}

} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  QDir folder(QCoreApplication::applicationDirPath());
  folder.mkpath(QStringLiteral("Data"));
  if (!QFileInfo::exists(folder.filePath(QStringLiteral("data"))))
    QFile::link(QStringLiteral("Data"), folder.filePath(QStringLiteral("data")));

  VNTestFramework framework;
  if (!framework.Start({QStringLiteral("com.vns.database_0.9.0")})) {
    out() << framework.ErrorString() << "\n";
    return 1;
  }
  auto* db = framework.Service<VNDataBaseInterface>("VNDataBaseInterface");
  if (!db)
    return 1;

  if (argc > 1 && QLatin1String(argv[1]) == QLatin1String("listing")) {
    return Listing(db, folder, argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 1000000,
                   argc > 3 ? qMax(1, QString::fromLatin1(argv[3]).toInt()) : 5,
                   argc > 4 ? qMax(1, QString::fromLatin1(argv[4]).toInt()) : 200);
  }
  const QList<int> counts = argc > 1 ? QList<int>{QString::fromLatin1(argv[1]).toInt()} : QList<int>{10000, 100000};
  const int nRuns = argc > 2 ? qMax(1, QString::fromLatin1(argv[2]).toInt()) : 1;
  for (int nFiles : counts) {
    const QString strServer = QStringLiteral("bench%1").arg(nFiles);
    const QString strDb = folder.filePath(QStringLiteral("Data/zi3zoravi_%1.db").arg(strServer));
    QFile::remove(strDb);
    QFile::remove(folder.filePath(QStringLiteral("Data/zi3zoravi_%1.bak").arg(strServer)));
    db->InitDataBase(strServer);

    State state;
    Fill(state, nFiles);
    VNReadWriteData data(db, QStringLiteral("ann"), strServer, &state.files, &state.tasks, &state.watched,
                         &state.jobs, &state.index, &state.outputJobs, &state.autoZip, &state.maxIndex,
                         &state.minIndex);
    QElapsedTimer timer;
    timer.start();
    data.WriteData(false);
    const double fFirst = timer.nsecsElapsed() / 1e6;
    // Again over the full file: now the backup copies it whole.
    const Spread write = Measure(nRuns, [&] {
      state.files.markChanged(state.files.keys());
      state.tasks.markChanged(state.tasks.keys());
      state.watched.markChanged(state.watched.keys());
      state.jobs.markChanged(state.jobs.keys());
      timer.restart();
      data.WriteData(false);
      return timer.nsecsElapsed() / 1e6;
    });
    const QString strScript = Script(state, QStringLiteral("ann"));
    const QString strCliDb = folder.filePath(QStringLiteral("Data/cli_%1.db").arg(nFiles));
    const Spread cliWrite = Measure(nRuns, [&] {
      QFile::remove(strCliDb);
      return RunSqlite(strCliDb, strScript, false);
    });

    // The restore and the sqlite3 program selecting both tables in turn,
    // A B A B, so that each ratio compares two runs side by side.
    bool bWhole = true;
    QVector<double> reads, cliReads, ratios;
    QVector<Faults> readFaults, cliFaults;
    QVector<qint64> readTraps;
    const VNFaultTraps traps;
    for (int i = 0; i < nRuns; ++i) {
      state.files.clear();
      state.tasks.clear();
      state.watched.clear();
      state.jobs.clear();
      // glibc defers the work of freeing many small blocks to the next
      // large allocation, which would be the file's opening in ReadData:
      // that is the clear's cost, not the restore's.
      malloc_trim(0);
      const Faults readBefore = FaultsOf(RUSAGE_SELF);
      const qint64 nTrapsBefore = traps.count();
      timer.restart();
      data.ReadData();
      reads << timer.nsecsElapsed() / 1e6;
      readFaults << FaultsSince(readBefore, RUSAGE_SELF);
      readTraps << traps.count() - nTrapsBefore;
      bWhole = bWhole && state.files.size() == nFiles && state.tasks.size() == nFiles / 100;
      const Faults cliBefore = FaultsOf(RUSAGE_CHILDREN);
      cliReads << RunSqlite(strCliDb, QStringLiteral("SELECT * FROM \"tb_files_ann\"; SELECT * FROM \"tb_tasks_ann\";\n"),
                            true);
      cliFaults << FaultsSince(cliBefore, RUSAGE_CHILDREN);
      ratios << reads.last() / cliReads.last();
    }
    const auto spread = [](QVector<double> values) {
      std::sort(values.begin(), values.end());
      return Spread{values.first(), values.at(values.size() / 2), values.last()};
    };
    const Spread read = spread(reads);
    const Spread cliRead = spread(cliReads);
    const Spread ratio = spread(ratios);

    out() << QStringLiteral("files=%1 tasks=%2 restored-whole=%3 runs=%4 (min/median/max)\n")
                 .arg(nFiles).arg(nFiles / 100).arg(bWhole).arg(nRuns);
    out() << QStringLiteral("  WriteData first save   %1 ms\n").arg(fFirst, 0, 'f', 1);
    out() << QStringLiteral("  WriteData with backup  %1   sqlite3 import %2   median ratio %3\n")
                 .arg(Show(write), Show(cliWrite)).arg(write.fMedian / cliWrite.fMedian, 0, 'f', 2);
    out() << QStringLiteral("  ReadData               %1   sqlite3 select %2   ratio of each pair %3/%4/%5\n")
                 .arg(Show(read), Show(cliRead))
                 .arg(ratio.fMin, 0, 'f', 2).arg(ratio.fMedian, 0, 'f', 2).arg(ratio.fMax, 0, 'f', 2);
    std::sort(readTraps.begin(), readTraps.end());
    out() << QStringLiteral("  page faults (minor/major, median)  ReadData %1%2   sqlite3 select %3\n")
                 .arg(ShowFaults(readFaults))
                 .arg(traps.isValid() ? QStringLiteral(", %1 traps").arg(readTraps.at(readTraps.size() / 2)) : QString())
                 .arg(ShowFaults(cliFaults));
    out() << QStringLiteral("  file %1 KiB   sqlite3 file %2 KiB\n")
                 .arg(QFileInfo(strDb).size() / 1024).arg(QFileInfo(strCliDb).size() / 1024);
    out().flush();
    db->CloseDataBase();
  }
  return 0;
}
