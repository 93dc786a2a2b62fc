// The download views of the main window, offscreen, on the render core's own
// containers: 100,000 file records (400 tasks of 200 files and one of 20,000)
// beside a baseline of 1,000 (80 tasks of 8 files and one of 360), the big
// task first on the page. Both hold more than a page of 20 tasks in every
// state and more than 20 failed files in the big task, so every view shows
// the same 20 rows on both; each case prints the rows it showed. A writer
// thread in the download thread's place changes a random file's "progress"
// and "status" and its task's counters 2,000 times a second.
//
// Per refresh (slot called directly, GUI time): ShowDownloadTask() under
// "All" and each filter, ShowDownloadList() of the big task under "All" and
// "Failed", DownloadTaskSearch; for each, rounds of TICKS refreshes on the
// big records and on the baseline in turn; the longest gap of a 1 ms
// heartbeat timer; the writer's rate and slowest update with the views
// closed and open; VmRSS after 100 and 1,000 refreshes.
//
// Where the writer's time goes: per update, how long it waited for a reader
// to let go of a table's lock (it tries the lock first; a failed try is
// timed until the lock is free) and how long it waited for a core (the
// run-queue wait of its thread in /proc/thread-self/schedstat, read before
// and after). Beside it, the reads the views make, each timed on the GUI
// thread on the big records while the writer runs: a read holds its lock
// for at most that long.
//
//   build/bench/bin/vns_bench_downloadviews [ticks] [rounds]
//
// With "sqlite": the same big records saved by the download side's own
// persistence into a database file, then sqlite3 with .timer on counting the
// failed files of the big task and selecting one page of 20 of its files.
//
//   build/bench/bin/vns_bench_downloadviews sqlite [runs]

#include "vns_databaseinterface.h"
#include "vns_downloadstate.h"
#include "vns_farmservice.h"
#include "vns_lockedcontainers.h"
#include "vns_readwritedata.h"
#include "vns_rendercoreinterface.h"
#include "vns_signinrig.h"
#include "vns_testframework.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

using namespace VNSignInUi;

namespace {

QTextStream& out()
{
  static QTextStream stream(stdout);
  return stream;
}

const QString BIG_TASK = QStringLiteral("900000");

struct Records
{
  QVariantMap tasks;
  QVariantMap files;
  QStringList index;
  QStringList fileIds;
  QStringList taskOfFile;
};

// nTasks tasks of nFiles files and one of nBigFiles, the big one last in the
// queue (first on the page). Every tenth file failed, the others finished or
// downloading; task states spread over waiting to failed.
Records Make(int nTasks, int nFiles, int nBigFiles)
{
  Records records;
  auto addTask = [&](const QString& strJob, int nCount, int nState) {
    QStringList ids;
    int nFailed = 0;
    int nFinish = 0;
    for (int f = 0; f < nCount; ++f) {
      const QString strSrc =
          QStringLiteral("/output/%1/frames/frame_%2.exr").arg(strJob).arg(f, 5, 10, QLatin1Char('0'));
      const QString strId = VNDownloadState::FileId(strSrc, strJob);
      const int nStatus = f % 10 == 0 ? 3 : f % 10 == 1 ? 1 : 2;
      nFailed += nStatus == 3;
      nFinish += nStatus == 2;
      records.files.insert(strId, QVariantMap{{"destFile", "/renders/s1_ann/" + strJob + strSrc},
                                              {"srcFile", strSrc},
                                              {"jobId", strJob},
                                              {"status", nStatus},
                                              {"progress", nStatus == 1 ? 40 : 100},
                                              {"startTime", "2026-12-14 09:00:00"},
                                              {"compress", 0},
                                              {"compressId", ""},
                                              {"isBadImg", 0},
                                              {"isNormal", 0},
                                              {"remoteStatus", 2},
                                              {"msg", "success"}});
      ids << strId;
      records.fileIds << strId;
      records.taskOfFile << strJob;
    }
    records.tasks.insert(strJob, QVariantMap{{"jobNumber", strJob},
                                             {"jobName", "shot" + strJob},
                                             {"targetPath", "/renders/s1_ann/" + strJob},
                                             {"expectedTotal", nCount},
                                             {"total", nCount},
                                             {"finish", nFinish},
                                             {"failed", nFailed},
                                             {"notExist", 0},
                                             {"status", nState},
                                             {"startTime", "2026-12-14 09:00:00"},
                                             {"endTime", ""},
                                             {"compress", 0},
                                             {"compressId", ""},
                                             {"record", ""},
                                             {"jobId", strJob},
                                             {"ndx", records.index.size()},
                                             {"files", ids}});
    records.index << strJob;
  };
  for (int t = 0; t < nTasks; ++t)
    addTask(QString::number(100000 + t), nFiles, t % 4);
  addTask(BIG_TASK, nBigFiles, 1);
  return records;
}

struct Spread
{
  double fMin = 0, fMedian = 0, fMax = 0;
};

Spread SpreadOf(QVector<double> values)
{
  if (values.isEmpty())
    return {};
  std::sort(values.begin(), values.end());
  return {values.first(), values.at(values.size() / 2), values.last()};
}

QString Show(const Spread& spread, int nPrecision = 2)
{
  return QStringLiteral("%1 / %2 / %3")
      .arg(spread.fMin, 0, 'f', nPrecision)
      .arg(spread.fMedian, 0, 'f', nPrecision)
      .arg(spread.fMax, 0, 'f', nPrecision);
}

qint64 RssKiB()
{
  QFile file(QStringLiteral("/proc/self/status"));
  if (!file.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

// Counts of durations by upper bound, the longest beside them.
class Histogram
{
public:
  void Add(qint64 nNs)
  {
    int nBucket = 0;
    while (nBucket < int(BOUNDS_NS.size()) && nNs >= BOUNDS_NS[size_t(nBucket)])
      ++nBucket;
    ++m_counts[size_t(nBucket)];
    m_nLongestNs = qMax(m_nLongestNs, nNs);
  }
  void Merge(const Histogram& other)
  {
    for (size_t nBucket = 0; nBucket < m_counts.size(); ++nBucket)
      m_counts[nBucket] += other.m_counts[nBucket];
    m_nLongestNs = qMax(m_nLongestNs, other.m_nLongestNs);
  }
  QString Text() const
  {
    QStringList parts;
    for (size_t nBucket = 0; nBucket < m_counts.size(); ++nBucket) {
      const QString strBound = nBucket < BOUNDS_NS.size() ? QStringLiteral("<%1").arg(Us(BOUNDS_NS[nBucket]))
                                                          : QStringLiteral(">=%1").arg(Us(BOUNDS_NS.back()));
      parts << QStringLiteral("%1: %2").arg(strBound).arg(m_counts[nBucket]);
    }
    return parts.join(QStringLiteral(", ")) + QStringLiteral("; longest %1 ms").arg(m_nLongestNs / 1e6, 0, 'f', 3);
  }

private:
  static QString Us(qint64 nNs) { return nNs >= 1000000 ? QStringLiteral("%1 ms").arg(nNs / 1000000) : QStringLiteral("%1 us").arg(nNs / 1000); }
  static constexpr std::array<qint64, 5> BOUNDS_NS{10000, 100000, 500000, 1000000, 2000000};
  std::array<qint64, BOUNDS_NS.size() + 1> m_counts{};
  qint64 m_nLongestNs = 0;
};

// A thread's time on a core and run-queue wait so far (ns, from the
// scheduler's statistics of the open file /proc/self/task/<tid>/schedstat);
// 0 without them.
struct SchedTimes
{
  qint64 nOnCpuNs = 0;
  qint64 nQueuedNs = 0;
};

SchedTimes SchedOf(int nFd)
{
  char buffer[128];
  const ssize_t nRead = nFd >= 0 ? pread(nFd, buffer, sizeof buffer - 1, 0) : -1;
  if (nRead <= 0)
    return {};
  buffer[nRead] = 0;
  const QList<QByteArray> fields = QByteArray(buffer).simplified().split(' ');
  return {fields.value(0).toLongLong(), fields.value(1).toLongLong()};
}

qint64 QueuedNs(int nFd)
{
  return SchedOf(nFd).nQueuedNs;
}

// The calling thread's context switches so far: voluntary ones (it slept:
// a lock, a page fault waiting for I/O or for the address space) and
// involuntary ones (the kernel gave its core to another thread).
struct Switches
{
  long nVoluntary = 0;
  long nInvoluntary = 0;
};

Switches ThreadSwitches()
{
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return {usage.ru_nvcsw, usage.ru_nivcsw};
}

qint64 ThreadCpuNs()
{
  timespec time{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Waits until nobody else holds the lock: how long it waited (0 when the
// lock was free) and how long the reader's thread waited for a core
// meanwhile.
struct ReaderWait
{
  qint64 nNs = 0;
  qint64 nReaderQueuedNs = 0;
};

ReaderWait WaitForReader(QMutex* pLock, int nReaderSchedFd)
{
  if (pLock->tryLock()) {
    pLock->unlock();
    return {};
  }
  const qint64 nQueued = QueuedNs(nReaderSchedFd);
  QElapsedTimer clock;
  clock.start();
  pLock->lock();
  pLock->unlock();
  return {qMax<qint64>(1, clock.nsecsElapsed()), QueuedNs(nReaderSchedFd) - nQueued};
}

// In the download thread's place: 2,000 changes a second of a random file
// and its task, each timed.
class Writer : public QThread
{
public:
  // Since the last Reset: the slowest update and what it waited for, how
  // many took over 2 ms and how many of those waited mostly for a core, the
  // waits for readers.
  struct Detail
  {
    qint64 nSlowestNs = 0;
    qint64 nSlowestOnCpuNs = 0;
    qint64 nSlowestQueueNs = 0;
    qint64 nSlowestReaderNs = 0;
    qint64 nLongestReaderWaitNs = 0; // and the reader's wait for a core meanwhile:
    qint64 nLongestReaderWaitQueuedNs = 0;
    qint64 nLongestOwnNs = 0; // the longest update less its run-queue wait
    // The slowest update step by step (files: wait for a reader, read,
    // write; then the same on the tasks), its context switches, and what the
    // reader's thread did meanwhile.
    std::array<qint64, 6> slowestSteps{};
    Switches slowestSwitches;
    SchedTimes slowestReader;
    int nOver2Ms = 0;
    int nOver2MsQueued = 0;
    int nOver2MsSlept = 0;    // the writer slept (a voluntary switch) for most of it
    int nOver2MsUnswitched = 0; // no switch at all, and less than half of it on a core
    Histogram readerWaits;
  };

  Writer(VNVariantMap* pFiles, VNVariantMap* pTasks, qint64 nReaderTid)
      : m_pFiles(pFiles), m_pTasks(pTasks), m_nReaderTid(nReaderTid)
  {
  }

  void Use(const Records* pRecords)
  {
    QMutexLocker locker(&m_mutex);
    m_pRecords = pRecords;
  }
  // Starts a new count: updates done and the slowest since.
  void Reset()
  {
    QMutexLocker locker(&m_mutex);
    m_nDone = 0;
    m_nSlowestNs = 0;
    m_detail = Detail();
    m_clock.start();
  }
  Detail Details() const
  {
    QMutexLocker locker(&m_mutex);
    return m_detail;
  }
  double Rate() const
  {
    QMutexLocker locker(&m_mutex);
    return m_clock.isValid() && m_clock.elapsed() > 0 ? m_nDone * 1000.0 / m_clock.elapsed() : 0;
  }
  double SlowestMs() const
  {
    QMutexLocker locker(&m_mutex);
    return m_nSlowestNs / 1e6;
  }
  void Stop() { m_bStop = true; }

protected:
  void run() override
  {
    QElapsedTimer pace;
    pace.start();
    qint64 nNextNs = 0;
    QRandomGenerator random(7);
    const int nSchedFd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    const int nReaderSchedFd =
        open(QStringLiteral("/proc/self/task/%1/schedstat").arg(m_nReaderTid).toLatin1().constData(), O_RDONLY | O_CLOEXEC);
    while (!m_bStop) {
      nNextNs += 500000;
      const qint64 nWait = nNextNs - pace.nsecsElapsed();
      if (nWait > 0)
        QThread::usleep(quint64(nWait / 1000));
      QMutexLocker locker(&m_mutex);
      if (!m_pRecords || m_pRecords->fileIds.isEmpty())
        continue;
      const int nPick = int(random.bounded(m_pRecords->fileIds.size()));
      const QString& strId = m_pRecords->fileIds.at(nPick);
      const QString& strTask = m_pRecords->taskOfFile.at(nPick);
      const SchedTimes readerBefore = SchedOf(nReaderSchedFd);
      const qint64 nQueuedBefore = QueuedNs(nSchedFd);
      const Switches switchesBefore = ThreadSwitches();
      const qint64 nCpuBefore = ThreadCpuNs();
      std::array<qint64, 6> steps{};
      QElapsedTimer one;
      one.start();
      qint64 nMark = 0;
      auto step = [&](int nStep) {
        const qint64 nNow = one.nsecsElapsed();
        steps[size_t(nStep)] = nNow - nMark;
        nMark = nNow;
      };
      const ReaderWait fileWait = WaitForReader(m_pFiles->Lock(), nReaderSchedFd);
      step(0);
      QVariantMap mapFile = m_pFiles->value(strId).toMap();
      step(1);
      const int nStatus = random.bounded(10) == 0 ? 3 : int(random.bounded(1, 3));
      mapFile.insert(QStringLiteral("progress"), int(random.bounded(101)));
      mapFile.insert(QStringLiteral("status"), nStatus);
      m_pFiles->insert(strId, mapFile);
      step(2);
      const ReaderWait taskWait = WaitForReader(m_pTasks->Lock(), nReaderSchedFd);
      step(3);
      QVariantMap mapTask = m_pTasks->value(strTask).toMap();
      step(4);
      const char* counter = nStatus == 3 ? "failed" : "finish";
      mapTask.insert(QLatin1String(counter), mapTask.value(QLatin1String(counter)).toInt() + 1);
      m_pTasks->insert(strTask, mapTask);
      step(5);
      const qint64 nNs = one.nsecsElapsed();
      const qint64 nCpuNs = ThreadCpuNs() - nCpuBefore;
      const Switches switchesAfter = ThreadSwitches();
      const qint64 nQueuedNs = qMax<qint64>(0, QueuedNs(nSchedFd) - nQueuedBefore);
      const SchedTimes readerAfter = SchedOf(nReaderSchedFd);
      const Switches switches{switchesAfter.nVoluntary - switchesBefore.nVoluntary,
                              switchesAfter.nInvoluntary - switchesBefore.nInvoluntary};
      for (const ReaderWait& wait : {fileWait, taskWait}) {
        if (!wait.nNs)
          continue;
        m_detail.readerWaits.Add(wait.nNs);
        if (wait.nNs > m_detail.nLongestReaderWaitNs) {
          m_detail.nLongestReaderWaitNs = wait.nNs;
          m_detail.nLongestReaderWaitQueuedNs = wait.nReaderQueuedNs;
        }
      }
      const qint64 nReaderNs = fileWait.nNs + taskWait.nNs;
      if (nNs > m_nSlowestNs) {
        m_nSlowestNs = nNs;
        m_detail.nSlowestNs = nNs;
        m_detail.nSlowestQueueNs = nQueuedNs;
        m_detail.nSlowestOnCpuNs = nCpuNs;
        m_detail.nSlowestReaderNs = nReaderNs;
        m_detail.slowestSteps = steps;
        m_detail.slowestSwitches = switches;
        m_detail.slowestReader = {readerAfter.nOnCpuNs - readerBefore.nOnCpuNs,
                                  readerAfter.nQueuedNs - readerBefore.nQueuedNs};
      }
      m_detail.nLongestOwnNs = qMax(m_detail.nLongestOwnNs, nNs - qMin(nNs, nQueuedNs));
      if (nNs > 2000000) {
        ++m_detail.nOver2Ms;
        m_detail.nOver2MsQueued += nQueuedNs * 2 > nNs;
        m_detail.nOver2MsSlept += switches.nVoluntary > 0 && (nCpuNs + nQueuedNs) * 2 < nNs;
        m_detail.nOver2MsUnswitched += switches.nVoluntary == 0 && switches.nInvoluntary == 0 && nCpuNs * 2 < nNs;
      }
      ++m_nDone;
    }
    for (int nFd : {nSchedFd, nReaderSchedFd}) {
      if (nFd >= 0)
        close(nFd);
    }
  }

private:
  VNVariantMap* m_pFiles;
  VNVariantMap* m_pTasks;
  const qint64 m_nReaderTid;
  mutable QMutex m_mutex; // guards every member below
  const Records* m_pRecords = nullptr;
  qint64 m_nDone = 0;
  qint64 m_nSlowestNs = 0;
  Detail m_detail;
  QElapsedTimer m_clock;
  std::atomic<bool> m_bStop{false};
};

// The longest gap between two ticks of a 1 ms timer since Reset.
class Heartbeat : public QObject
{
public:
  Heartbeat()
  {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, [this] {
      m_nLongest = qMax(m_nLongest, m_clock.restart());
    });
    m_timer.start();
    m_clock.start();
  }
  void Reset()
  {
    m_nLongest = 0;
    m_clock.restart();
  }
  qint64 Longest() const { return m_nLongest; }

private:
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_nLongest = 0;
};

// What the event loop does between two timer ticks, deleting the replaced
// cell widgets included (processEvents alone leaves them).
void Settle()
{
  QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString DetailText(const Writer::Detail& detail)
{
  QStringList sltSteps;
  for (qint64 nStepNs : detail.slowestSteps)
    sltSteps << QString::number(nStepNs / 1e6, 'f', 3);
  return QStringLiteral("  slowest update %1 ms: on a core %8 ms, waited %2 ms for a core, %3 ms for readers "
                        "(the rest: neither running nor queued); longest less its wait for a core %4 ms; over "
                        "2 ms: %5, of which %6 waited more than half for a core, %10 slept most of it, %11 were "
                        "never switched out and less than half on a core (the core taken from the machine)\n"
                        "  slowest update step by step (files wait, read, write; tasks wait, read, write): %12 ms; "
                        "%13 voluntary and %14 involuntary switches; meanwhile the reader's thread %15 ms on a "
                        "core, %16 ms waiting for one\n"
                        "  waits for a reader's lock: %7; the reader waited %9 ms for a core during the longest\n")
      .arg(detail.nSlowestNs / 1e6, 0, 'f', 3)
      .arg(detail.nSlowestQueueNs / 1e6, 0, 'f', 3)
      .arg(detail.nSlowestReaderNs / 1e6, 0, 'f', 3)
      .arg(detail.nLongestOwnNs / 1e6, 0, 'f', 3)
      .arg(detail.nOver2Ms)
      .arg(detail.nOver2MsQueued)
      .arg(detail.readerWaits.Text())
      .arg(detail.nSlowestOnCpuNs / 1e6, 0, 'f', 3)
      .arg(detail.nLongestReaderWaitQueuedNs / 1e6, 0, 'f', 3)
      .arg(detail.nOver2MsSlept)
      .arg(detail.nOver2MsUnswitched)
      .arg(sltSteps.join(QStringLiteral(" / ")))
      .arg(detail.slowestSwitches.nVoluntary)
      .arg(detail.slowestSwitches.nInvoluntary)
      .arg(detail.slowestReader.nOnCpuNs / 1e6, 0, 'f', 3)
      .arg(detail.slowestReader.nQueuedNs / 1e6, 0, 'f', 3);
}

int Sqlite(int nRuns)
{
  // The database service keeps its files below the program's own folder.
  QDir folder(QCoreApplication::applicationDirPath());
  folder.mkpath(QStringLiteral("Data"));
  if (!QFileInfo::exists(folder.filePath(QStringLiteral("data"))))
    QFile::link(QStringLiteral("Data"), folder.filePath(QStringLiteral("data")));
  QFile::remove(folder.filePath(QStringLiteral("Data/zi3zoravi_views.db")));
  VNTestFramework framework;
  if (!framework.Start({QStringLiteral("com.vns.database_0.9.0")})) {
    out() << framework.ErrorString() << "\n";
    return 1;
  }
  auto* db = framework.Service<VNDataBaseInterface>("VNDataBaseInterface");
  if (!db)
    return 1;
  const Records records = Make(400, 200, 20000);
  VNVariantMap files, tasks, watched, jobs;
  VNStringList index, outputJobs, autoZip;
  VNCounter maxIndex, minIndex;
  files.assign(records.files);
  tasks.assign(records.tasks);
  index.assign(records.index);
  const QString strServer = QStringLiteral("views");
  db->InitDataBase(strServer);
  VNReadWriteData data(db, QStringLiteral("ann"), strServer, &files, &tasks, &watched, &jobs, &index, &outputJobs,
                       &autoZip, &maxIndex, &minIndex);
  data.WriteData(false);
  db->CloseDataBase();
  QString strDb;
  for (const QString& strFile : QDir(folder.filePath(QStringLiteral("Data"))).entryList({"*views.db"}))
    strDb = folder.filePath(QStringLiteral("Data/") + strFile);
  if (strDb.isEmpty()) {
    out() << "no database file written\n";
    return 1;
  }
  out() << QStringLiteral("%1 file records saved, %2 MB\n").arg(records.files.size()).arg(QFileInfo(strDb).size() / 1e6, 0, 'f', 1);
  const QStringList queries{
      QStringLiteral("SELECT count(*) FROM \"tb_files_ann\" WHERE jobId = '%1' AND status = 3;").arg(BIG_TASK),
      QStringLiteral("SELECT * FROM \"tb_files_ann\" WHERE jobId = '%1' LIMIT 20 OFFSET 20;").arg(BIG_TASK)};
  for (const QString& strQuery : queries) {
    QVector<double> times;
    for (int i = 0; i < nRuns; ++i) {
      QProcess sqlite;
      sqlite.start(QStringLiteral("sqlite3"), {strDb});
      sqlite.write(QStringLiteral(".timer on\n.output /dev/null\n%1\n").arg(strQuery).toUtf8());
      sqlite.closeWriteChannel();
      sqlite.waitForFinished(60000);
      const QString strOut = QString::fromUtf8(sqlite.readAllStandardOutput() + sqlite.readAllStandardError());
      const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Run Time: real ([0-9.]+)")).match(strOut);
      if (match.hasMatch())
        times << match.captured(1).toDouble() * 1000.0;
    }
    out() << QStringLiteral("sqlite3 %1\n  %2 ms (min / median / max of %3)\n").arg(strQuery, Show(SpreadOf(times), 1)).arg(times.size());
  }
  return 0;
}

} // namespace

int main(int argc, char* argv[])
{
  if (argc > 1 && QLatin1String(argv[1]) == QLatin1String("sqlite")) {
    QCoreApplication app(argc, argv);
    return Sqlite(argc > 2 ? qMax(1, QString::fromLatin1(argv[2]).toInt()) : 5);
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The timers stay out of the way: the refreshes are called here.
  qputenv("VNS_ZQCLIENT_DOWNLOADTASK_MS", "3600000");
  qputenv("VNS_ZQCLIENT_DOWNLOADLIST_MS", "3600000");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const int nTicks = argc > 1 ? qMax(10, QString::fromLatin1(argv[1]).toInt()) : 300;
  const int nRounds = argc > 2 ? qMax(1, QString::fromLatin1(argv[2]).toInt()) : 3;
  QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));

  VNFarmService farm;
  if (!farm.Start() ||
      !farm.Reset(QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}}}}})) {
    out() << "farm service: " << farm.ErrorString() << "\n";
    return 1;
  }
  VNSignInRig rig(farm);
  VNSignInRig::Write(rig.MainConfig(), {{"vns.web/authserver", farm.AuthUrl()}});
  if (!rig.Start() || !rig.Launch()) {
    out() << rig.ErrorString() << "\n";
    return 1;
  }
  auto* core = rig.Framework().Service<VNRenderCoreInterface>("VNRenderCoreInterface");
  QObject* window = TopLevelOfClass("VNZqClientPrivate");
  if (!core || !window || !MainWindow()) {
    out() << "no window\n";
    return 1;
  }
  QMetaObject::invokeMethod(window, "ShowWindow", Q_ARG(QString, "com.vns.zqclient"));
  if (!QTest::qWaitFor([] { return MainWindow()->isVisible(); }, 10000))
    return 1;
  auto* tabs = MainWindow()->findChild<QTabWidget*>("tbwContainer");

  const Records big = Make(400, 200, 20000);
  const Records base = Make(80, 8, 360);
  out() << QStringLiteral("records: %1 files in %2 tasks; baseline %3 files in %4 tasks\n")
               .arg(big.files.size()).arg(big.tasks.size()).arg(base.files.size()).arg(base.tasks.size());
  Writer writer(core->GetDownloadFiles(), core->GetDownloadTasks(), qint64(gettid()));
  Heartbeat heartbeat;
  // The records go in as a sign-in restores them: saved already, so that no
  // save of the whole table shares it with the saver, and not shared with
  // the copies kept here; either would make the writer's next change copy
  // the whole table.
  auto own = [](const QVariantMap& map) {
    QVariantMap copy = map;
    copy.detach();
    return copy;
  };
  auto load = [&](const Records& records) {
    writer.Use(nullptr);
    core->GetDownloadFiles()->assignSaved(own(records.files), {});
    core->GetDownloadTasks()->assignSaved(own(records.tasks), {});
    core->GetDownloadIndex()->assign(records.index);
    writer.Use(&records);
    QMetaObject::invokeMethod(core, "DownloadListChanged");
  };

  // Views closed.
  tabs->setCurrentIndex(0);
  load(big);
  writer.start();
  QTest::qWait(200);
  writer.Reset();
  QTest::qWait(3000);
  const double fClosedRate = writer.Rate();
  const double fClosedSlowest = writer.SlowestMs();
  out() << QStringLiteral("writer, views closed: %1 updates/s, slowest update %2 ms\n")
               .arg(fClosedRate, 0, 'f', 0).arg(fClosedSlowest, 0, 'f', 3);
  out() << DetailText(writer.Details());
  out().flush();

  struct Case
  {
    QString strName;
    std::function<void()> fnSetUp;
    std::function<void()> fnTick;
  };
  auto taskFilter = [&](int nFilter) {
    return [&, nFilter] {
      tabs->setCurrentIndex(2);
      QMetaObject::invokeMethod(window, "DownloadStaus", Q_ARG(int, nFilter));
    };
  };
  auto taskTick = [&] { QMetaObject::invokeMethod(window, "ShowDownloadTask"); };
  auto fileView = [&](int nFilter) {
    return [&, nFilter] {
      tabs->setCurrentIndex(2);
      QMetaObject::invokeMethod(window, "DownloadStaus", Q_ARG(int, -1));
      QMetaObject::invokeMethod(window, "ShowDownloadList", Q_ARG(int, 1), Q_ARG(QString, BIG_TASK));
      tabs->setCurrentIndex(4);
      QMetaObject::invokeMethod(window, "DownloadListStaus", Q_ARG(int, nFilter));
    };
  };
  auto fileTick = [&] { QMetaObject::invokeMethod(window, "ShowDownloadList"); };
  const QList<Case> cases{
      {"ShowDownloadTask() All", taskFilter(-1), taskTick},
      {"ShowDownloadTask() Waitting", taskFilter(0), taskTick},
      {"ShowDownloadTask() Downloading", taskFilter(1), taskTick},
      {"ShowDownloadTask() Finished", taskFilter(2), taskTick},
      {"ShowDownloadTask() Failed", taskFilter(3), taskTick},
      {"ShowDownloadList() big task All", fileView(-1), fileTick},
      {"ShowDownloadList() big task Failed", fileView(3), fileTick},
      {"DownloadTaskSearch", taskFilter(-1),
       [&] { QMetaObject::invokeMethod(window, "DownloadTaskSearch", Q_ARG(QString, QStringLiteral("100010"))); }}};

  auto* taskTable = MainWindow()->findChild<QTableWidget*>(QStringLiteral("twtDownloadTask"));
  auto* fileTable = MainWindow()->findChild<QTableWidget*>(QStringLiteral("twtDownload"));
  if (!taskTable || !fileTable)
    return 1;
  QVector<double> openRates, openSlowest;
  QVector<Writer::Detail> openDetails;
  qint64 nLongestGap = 0;
  bool bAllUnder16 = true;
  for (const Case& one : cases) {
    QVector<double> bigMs, baseMs, ratios;
    int nBigRows = 0;
    int nBaseRows = 0;
    for (int nRound = 0; nRound < nRounds; ++nRound) {
      for (const Records* records : {&big, &base}) {
        load(*records);
        one.fnSetUp();
        QCoreApplication::processEvents();
        writer.Reset();
        heartbeat.Reset();
        QVector<double> times;
        for (int i = 0; i < nTicks; ++i) {
          QElapsedTimer clock;
          clock.start();
          one.fnTick();
          times << clock.nsecsElapsed() / 1e6;
          Settle();
        }
        QCoreApplication::processEvents();
        nLongestGap = qMax(nLongestGap, heartbeat.Longest());
        const int nRows = (tabs->currentIndex() == 4 ? fileTable : taskTable)->rowCount();
        if (records == &big) {
          bigMs << times;
          openRates << writer.Rate();
          openSlowest << writer.SlowestMs();
          openDetails << writer.Details();
          nBigRows = nRows;
        } else {
          nBaseRows = nRows;
          baseMs << times;
          const double fBase = SpreadOf(times).fMedian;
          const double fBig = SpreadOf(bigMs.mid(bigMs.size() - nTicks)).fMedian;
          ratios << (fBase > 0 ? fBig / fBase : 0);
        }
      }
    }
    const Spread bigSpread = SpreadOf(bigMs);
    bAllUnder16 = bAllUnder16 && bigSpread.fMax < 16.0;
    out() << QStringLiteral("%1 (rows shown: %5 / %6)\n  100k: %2 ms   1k: %3 ms   median ratio per round: %4\n")
                 .arg(one.strName, Show(bigSpread), Show(SpreadOf(baseMs)), Show(SpreadOf(ratios)))
                 .arg(nBigRows)
                 .arg(nBaseRows);
    out().flush();
  }
  out() << QStringLiteral("longest heartbeat gap, views open: %1 ms\n").arg(nLongestGap);
  out() << QStringLiteral("writer, views open: %1 updates/s (%2 of closed), slowest update %3 ms (min / median / max over the runs)\n")
               .arg(Show(SpreadOf(openRates), 0))
               .arg(SpreadOf(openRates).fMin / qMax(1.0, fClosedRate), 0, 'f', 2)
               .arg(Show(SpreadOf(openSlowest), 3));
  // The run with the slowest update, in detail; then the views closed once
  // more, for the same comparison at the end of the run.
  const auto slowest = std::max_element(openDetails.cbegin(), openDetails.cend(),
                                         [](const Writer::Detail& a, const Writer::Detail& b) {
                                           return a.nSlowestNs < b.nSlowestNs;
                                         });
  if (slowest != openDetails.cend())
    out() << DetailText(*slowest);
  Histogram openReaderWaits;
  int nOpenOver2 = 0;
  int nOpenOver2Queued = 0;
  int nOpenOver2Slept = 0;
  int nOpenOver2Unswitched = 0;
  qint64 nOpenLongestOwn = 0;
  for (const Writer::Detail& detail : qAsConst(openDetails)) {
    nOpenOver2 += detail.nOver2Ms;
    nOpenOver2Queued += detail.nOver2MsQueued;
    nOpenOver2Slept += detail.nOver2MsSlept;
    nOpenOver2Unswitched += detail.nOver2MsUnswitched;
    nOpenLongestOwn = qMax(nOpenLongestOwn, detail.nLongestOwnNs);
    openReaderWaits.Merge(detail.readerWaits);
  }
  out() << QStringLiteral("  all runs, views open: over 2 ms %1, of which %2 waited more than half for a core, "
                          "%5 slept most of it, %6 were never switched out and less than half on a core; "
                          "longest update less its wait for a core %3 ms\n"
                          "  all runs, views open, waits for a reader's lock: %4\n")
               .arg(nOpenOver2)
               .arg(nOpenOver2Queued)
               .arg(nOpenLongestOwn / 1e6, 0, 'f', 3)
               .arg(openReaderWaits.Text())
               .arg(nOpenOver2Slept)
               .arg(nOpenOver2Unswitched);
  tabs->setCurrentIndex(0);
  load(big);
  QCoreApplication::processEvents();
  writer.Reset();
  QTest::qWait(3000);
  out() << QStringLiteral("writer, views closed again: %1 updates/s, slowest update %2 ms\n")
               .arg(writer.Rate(), 0, 'f', 0)
               .arg(writer.SlowestMs(), 0, 'f', 3);
  out() << DetailText(writer.Details());
  out().flush();

  // The reads the views make, each call timed on the GUI thread (the lock
  // is held for part of the call at most), while the writer runs.
  {
    VNVariantMap* files = core->GetDownloadFiles();
    VNVariantMap* tasks = core->GetDownloadTasks();
    const QStringList sltIndex = core->GetDownloadIndex()->copy();
    const QStringList sltTail = sltIndex.mid(sltIndex.size() - 64);
    const QStringList sltBigFiles = tasks->value(BIG_TASK).toMap().value(QStringLiteral("files")).toStringList();
    const QList<QPair<QString, std::function<void()>>> reads{
        {"queue order copy", [&] { (void)core->GetDownloadIndex()->copy(); }},
        {"tasks: values of 64 keys", [&] { (void)tasks->values(sltTail); }},
        {"tasks: value of one key", [&] { (void)tasks->value(BIG_TASK); }},
        {"tasks: tally", [&] { (void)tasks->tally(QString()); }},
        {"tasks: whole table copy (search)", [&] { QVariantMap map; tasks->copyTo(map); }},
        {"files: tally of the big task", [&] { (void)files->tally(BIG_TASK); }},
        {"files: values of 20 keys", [&] { (void)files->values(sltBigFiles.mid(4000, 20)); }},
        {"files: values of 270 keys", [&] { (void)files->values(sltBigFiles.mid(5000, 270)); }},
        {"files: values of 512 keys", [&] { (void)files->values(sltBigFiles.mid(6000, 512)); }}};
    const int nSchedFd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    for (const auto& read : reads) {
      Histogram histogram;
      QVector<double> times;
      qint64 nLongestNs = 0;
      qint64 nLongestQueuedNs = 0;
      for (int i = 0; i < 2000; ++i) {
        const qint64 nQueued = QueuedNs(nSchedFd);
        QElapsedTimer clock;
        clock.start();
        read.second();
        const qint64 nNs = clock.nsecsElapsed();
        if (nNs > nLongestNs) {
          nLongestNs = nNs;
          nLongestQueuedNs = QueuedNs(nSchedFd) - nQueued;
        }
        histogram.Add(nNs);
        times << nNs / 1e3;
        if (i % 100 == 99)
          Settle();
      }
      out() << QStringLiteral("read %1: %2 us\n  %3; the longest waited %4 ms for a core\n")
                   .arg(read.first, Show(SpreadOf(times), 1), histogram.Text())
                   .arg(nLongestQueuedNs / 1e6, 0, 'f', 3);
    }
    if (nSchedFd >= 0)
      close(nSchedFd);
    out().flush();
  }

  // Memory over refreshes of "All" on the big records.
  load(big);
  tabs->setCurrentIndex(2);
  QMetaObject::invokeMethod(window, "DownloadStaus", Q_ARG(int, -1));
  qint64 nRss100 = 0;
  for (int i = 1; i <= 1000; ++i) {
    QMetaObject::invokeMethod(window, "ShowDownloadTask");
    QMetaObject::invokeMethod(window, i % 2 ? "TriggerDownloadListChanged" : "ShowDownloadTask");
    Settle();
    if (i == 100)
      nRss100 = RssKiB();
  }
  const qint64 nRss1000 = RssKiB();
  out() << QStringLiteral("VmRSS after 100 refreshes %1 KiB, after 1,000 %2 KiB (%3 KiB)\n")
               .arg(nRss100).arg(nRss1000).arg(nRss1000 - nRss100);
  out() << QStringLiteral("every 100k refresh under 16 ms: %1\n").arg(bAllUnder16 ? "yes" : "no");
  out().flush();
  writer.Stop();
  writer.wait();
  return 0;
}
