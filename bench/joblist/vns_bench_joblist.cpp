// The job list against the local render-farm service holding 10,000 jobs
// (500 pages) and 1,000 groups, each figure beside its bare peer, the two in
// turn in one run:
//
// Reply to rows painted: from the service client's JobListResponse to the
// twenty rows repainted, over the given number of "Next" clicks; peer: a bare
// QTableWidget filled with the same rows, texts and check boxes, repainted
// (and the same under the main form's style sheet).
// Click to rows painted: from the click on "Next" to the same point; peer:
// curl posting the same form to the service, its reply parsed and filled bare.
// Memory: resident size after 10 and after the given number of refreshes.
// Search: from "Search" (state "Running") to the rows painted; peer: curl with
// the same conditions plus the bare fill. Groups: from "Delete Group" to the
// Group page of 1,000 groups repainted; peer: curl deleting and listing plus a
// bare QListWidget fill.

#include "vns_communicationinterface.h"
#include "vns_farmservice.h"
#include "vns_signinrig.h"
#include "vns_zqclientfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QPixmapCache>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QToolBox>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <functional>
#include <vector>

extern char** environ;

using namespace VNSignInUi;

namespace {

const int JOBS = 10000;
const int GROUPS = 1000;

QTextStream& out()
{
  static QTextStream stream(stdout);
  return stream;
}

QElapsedTimer g_clock;

double Ms(qint64 nNs)
{
  return nNs / 1e6;
}

QString Figures(QList<double> values, const char* unit)
{
  std::sort(values.begin(), values.end());
  return QStringLiteral("min %1 / median %2 / max %3 %4")
      .arg(values.first(), 0, 'f', 2)
      .arg(values.at(values.size() / 2), 0, 'f', 2)
      .arg(values.last(), 0, 'f', 2)
      .arg(QLatin1String(unit));
}

void PrintPairs(const char* title, const QList<double>& ours, const QList<double>& peer)
{
  QList<double> ratios;
  for (int i = 0; i < ours.size(); ++i)
    ratios.append(ours.at(i) / peer.at(i));
  out() << title << "\n  ours:  " << Figures(ours, "ms") << "\n  peer:  " << Figures(peer, "ms")
        << "\n  ratio: " << Figures(ratios, "") << "\n";
  out().flush();
}

long ResidentKiB()
{
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

// Bytes the allocator has handed out and not taken back, over every arena:
// what separates objects kept alive from memory the allocator holds on to.
long HeapInUseKiB()
{
  const struct mallinfo2 info = mallinfo2();
  return long((info.uordblks + info.hblkhd) / 1024);
}

QJsonObject Seed()
{
  QJsonArray jobs;
  for (int i = 0; i < JOBS; ++i) {
    jobs.append(QJsonObject{{"job_id", QString::number(100000 + i)},
                            {"job_increasement", QString::number(i + 1)},
                            {"job_name", QStringLiteral("scene_%1.mb").arg(i)},
                            {"job_submit_time", "2026-01-01 10:00:00"},
                            {"job_frame_assigned", 2},
                            {"job_frame_finished", 3},
                            {"job_frame_failed", 1},
                            {"job_frame_left", 4},
                            {"job_status", i % 8},
                            {"is_timeout", i % 7 == 0},
                            {"job_cost", i % 2 ? QJsonValue("1.20") : QJsonValue()}});
  }
  QJsonArray groups;
  for (int i = 0; i < GROUPS; ++i)
    groups.append(QJsonObject{{"tag_id", QString::number(9000 + i)}, {"tag_name", QStringLiteral("group %1").arg(i)},
                              {"owner", "demo"}});
  return QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}}}},
                     {"jobs", jobs},
                     {"groups", groups}};
}

// The bare peer: the same rows, texts and check boxes in a plain table.
void BareFill(QTableWidget* table, const QVariantList& jobs)
{
  table->clearContents();
  table->setRowCount(0);
  for (const QVariant& entry : jobs) {
    const QVariantMap job = entry.toMap();
    const int nRow = table->rowCount();
    table->insertRow(nRow);
    table->setItem(nRow, 0, new QTableWidgetItem(job.value("job_increasement").toString()));
    table->setCellWidget(nRow, 0, new QCheckBox(table));
    table->setItem(nRow, 1, new QTableWidgetItem(job.value("job_name").toString()));
    table->setItem(nRow, 2, new QTableWidgetItem(job.value("job_submit_time").toString()));
    table->setItem(nRow, 3, new QTableWidgetItem(QStringLiteral("%1/ %2/ %3/ %4/ %5")
                                                     .arg(10)
                                                     .arg(job.value("job_frame_finished").toInt())
                                                     .arg(job.value("job_frame_assigned").toInt())
                                                     .arg(job.value("job_frame_failed").toInt())
                                                     .arg(job.value("job_frame_left").toInt())));
    table->setItem(nRow, 4, new QTableWidgetItem(QStringLiteral("Running")));
    table->setItem(nRow, 5, new QTableWidgetItem(job.value("job_cost").isNull()
                                                     ? QStringLiteral("Waitting for settlement")
                                                     : job.value("job_cost").toString() + QStringLiteral(" RMB")));
  }
  table->viewport()->repaint();
}

// curl is started by posix_spawn, which shares the address space until the
// exec: a fork would mark every page of this process copy-on-write, and the
// next paint of either table would pay a fault for each page it writes.
QVariantMap Curl(const QString& strUrl, const QStringList& fields)
{
  QList<QByteArray> args{"curl", "-s", "--max-time", "30"};
  for (const QString& strField : fields)
    args << "--data-urlencode" << strField.toUtf8();
  args << strUrl.toUtf8();
  std::vector<char*> argv;
  for (QByteArray& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int nSpawned = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  QByteArray reply;
  if (nSpawned == 0) {
    char buffer[65536];
    for (;;) {
      const ssize_t nRead = read(fds[0], buffer, sizeof buffer);
      if (nRead > 0)
        reply.append(buffer, int(nRead));
      else if (nRead == 0 || errno != EINTR)
        break;
    }
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  return QJsonDocument::fromJson(reply).object().toVariantMap();
}

// The wall clock, in the service's terms (seconds since the epoch).
double WallSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// Runs the event loop until done() holds, with a bound.
bool Until(const std::function<bool()>& done, int nTimeoutMs = 30000)
{
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done())
      loop.quit();
  });
  check.start(0);
  QTimer::singleShot(nTimeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

// Notes when a queued call reaches the object, the first after each reply.
class VNEventClock : public QObject
{
public:
  VNEventClock(QObject* target, qint64* pAt) : m_target(target), m_pAt(pAt) {}
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (watched == m_target && event->type() == QEvent::MetaCall)
      *m_pAt = g_clock.nsecsElapsed();
    return false;
  }

private:
  QObject* m_target;
  qint64* m_pAt;
};

} // namespace

int main(int argc, char** argv)
{
  // Another program folder (an earlier build) may be named for comparison.
  if (qEnvironmentVariableIsEmpty("VNS_BUILD_BIN"))
    qputenv("VNS_BUILD_BIN", VNS_BENCH_PROGRAM_DIR);
  qputenv("VNS_SOURCE_DIR", VNS_BENCH_SOURCE_DIR);
  // The ten-second refresh stays out of the way.
  qputenv("VNS_ZQCLIENT_JOBLIST_MS", "3600000");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
  QApplication app(argc, argv);
  // A smaller pixmap cache shows whether the growth over refreshes stops at
  // the cache's limit.
  if (const int nCacheKiB = qEnvironmentVariableIntValue("VNS_BENCH_PIXMAP_CACHE_KIB"); nCacheKiB > 0)
    QPixmapCache::setCacheLimit(nCacheKiB);
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  const int nClicks = argc > 1 ? atoi(argv[1]) : 100;
  const int nRefreshes = argc > 2 ? atoi(argv[2]) : 1000;
  const int nSearches = argc > 3 ? atoi(argv[3]) : 20;
  g_clock.start();

  VNFarmService farm;
  if (!farm.Start() || !farm.Reset(Seed())) {
    out() << "farm: " << farm.ErrorString() << "\n";
    return 1;
  }
  VNSignInRig rig(farm);
  auto table = [] { return MainWindow() ? MainWindow()->findChild<QTableWidget*>("twtMyRender") : nullptr; };
  if (!VNZqClientFixture::SignedIn(farm, rig) ||
      !QTest::qWaitFor([&] { return table() && table()->rowCount() == 20; }, 60000)) {
    out() << "sign-in failed: " << rig.ErrorString() << "\n";
    return 1;
  }
  QObject* window = TopLevelOfClass("VNZqClientPrivate");
  auto* web = rig.Framework().Service<VNCommunicationInterface>("VNCommunicationInterface");
  const QJsonObject signedIn = farm.Requests("/api/job/list").last().toObject().value("fields").toObject();
  const QString strToken = signedIn.value("token").toString();
  const QString strListUrl = farm.WebUrl() + "/api/job/list";

  // Reply delivered (in the client's request thread) and rows repainted
  // (queued behind the window's own slot).
  std::atomic<qint64> nReplied{0};
  qint64 nPainted = 0;
  int nReplies = 0;
  QVariantList lstLast;
  QObject::connect(web, &VNCommunicationInterface::JobListResponse,
                   [&](int, QVariantMap) { nReplied = g_clock.nsecsElapsed(); });
  // When the window starts on the reply: the queued call reaching it.
  qint64 nWindowStarts = 0;
  QObject* windowObject = TopLevelOfClass("VNZqClientPrivate");
  VNEventClock eventClock(windowObject, &nWindowStarts);
  app.installEventFilter(&eventClock);
  // Found once: looking the table up among the top-level windows at each
  // reply would count against the window.
  QTableWidget* const shown = table();
  QObject::connect(web, &VNCommunicationInterface::JobListResponse, &app, [&](int, QVariantMap mapData) {
    shown->viewport()->repaint();
    nPainted = g_clock.nsecsElapsed();
    lstLast = mapData.value("data").toMap().value("list").toList();
    ++nReplies;
  });

  QTableWidget bare;
  bare.setColumnCount(6);
  bare.resize(table()->size());
  bare.show();
  if (!QTest::qWaitForWindowExposed(&bare))
    return 1;
  // The same peer under the main form's skin, which polishes every new
  // check box: what of the gap the style sheet accounts for.
  QWidget skinned;
  skinned.setStyleSheet(MainWindow()->styleSheet());
  QTableWidget bareSkinned(&skinned);
  bareSkinned.setColumnCount(6);
  bareSkinned.resize(table()->size());
  skinned.resize(table()->size());
  skinned.show();
  if (!QTest::qWaitForWindowExposed(&skinned))
    return 1;

  // Next page, a hundred times.
  QList<double> clickedAt, clickToReply;
  QList<double> oursReply, oursQueued, bareFill, skinnedFill, oursClick, peerClick;
  auto* next = MainWindow()->findChild<QAbstractButton*>("btnNextPage");
  for (int i = 0; i < nClicks; ++i) {
    const int nBefore = nReplies;
    const qint64 nClick = g_clock.nsecsElapsed();
    clickedAt.append(WallSeconds());
    QTest::mouseClick(next, Qt::LeftButton);
    if (!Until([&] { return nReplies > nBefore; })) {
      out() << "no reply for click " << i << "\n";
      return 1;
    }
    oursReply.append(Ms(nPainted - nReplied));
    oursQueued.append(Ms(nWindowStarts - nReplied));
    oursClick.append(Ms(nPainted - nClick));
    clickToReply.append(Ms(nReplied - nClick));

    qint64 nStart = g_clock.nsecsElapsed();
    BareFill(&bare, lstLast);
    bareFill.append(Ms(g_clock.nsecsElapsed() - nStart));
    nStart = g_clock.nsecsElapsed();
    BareFill(&bareSkinned, lstLast);
    skinnedFill.append(Ms(g_clock.nsecsElapsed() - nStart));

    nStart = g_clock.nsecsElapsed();
    const QVariantMap reply = Curl(strListUrl, {"page=" + QString::number(i + 2), "pageSize=20", "username=demo",
                                                "token=" + strToken, "conditions={}"});
    BareFill(&bare, reply.value("data").toMap().value("list").toList());
    peerClick.append(Ms(g_clock.nsecsElapsed() - nStart));
  }
  PrintPairs("reply to rows painted (Next, 10,000 jobs):", oursReply, bareFill);
  PrintPairs("reply to rows painted, peer under the main form's style sheet:", oursReply, skinnedFill);
  out() << "  of which the reply waits for the window's thread: " << Figures(oursQueued, "ms") << "\n";
  PrintPairs("click to rows painted (Next, 10,000 jobs; peer curl + bare fill):", oursClick, peerClick);
  // Where the click's time goes: until the request reaches the service (the
  // service client sends the job list on its own one-second tick), from
  // there to the reply delivered, and from the reply to the rows painted.
  // The service notes when each request arrived; the client's request for a
  // page comes before curl's.
  QMap<int, double> arrivedAt;
  for (const QJsonValue& request : farm.Requests("/api/job/list")) {
    const QJsonObject entry = request.toObject();
    const QJsonObject fields = entry.value("fields").toObject();
    if (!arrivedAt.contains(fields.value("page").toVariant().toInt()))
      arrivedAt.insert(fields.value("page").toVariant().toInt(), entry.value("time").toDouble());
  }
  QList<double> toService, serviceToReply;
  for (int i = 0; i < clickedAt.size(); ++i) {
    if (!arrivedAt.contains(i + 2))
      continue;
    toService.append((arrivedAt.value(i + 2) - clickedAt.at(i)) * 1000);
    serviceToReply.append(clickToReply.at(i) - toService.last());
  }
  if (!toService.isEmpty()) {
    out() << "  of which click to request at the service: " << Figures(toService, "ms")
          << "\n  request at the service to reply delivered: " << Figures(serviceToReply, "ms")
          << "\n  reply delivered to rows painted: " << Figures(oursReply, "ms") << "\n";
    out().flush();
  }

  // Memory over refreshes of a full page.
  auto refresh = [&](int nTimes) {
    for (int i = 0; i < nTimes; ++i) {
      const int nBefore = nReplies;
      QMetaObject::invokeMethod(window, "RefreshJobList");
      if (!Until([&] { return nReplies > nBefore; }))
        return false;
    }
    return true;
  };
  if (!refresh(10))
    return 1;
  // The style keeps rendered header sections in the pixmap cache (up to its
  // limit): what stays in use once it is emptied is what the refreshes kept.
  const long nAfter10 = ResidentKiB();
  const long nHeapAfter10 = HeapInUseKiB();
  QPixmapCache::clear();
  const long nHeapUncached10 = HeapInUseKiB();
  if (!refresh(nRefreshes - 10))
    return 1;
  const long nAfterAll = ResidentKiB();
  const long nHeapAfterAll = HeapInUseKiB();
  QPixmapCache::clear();
  const long nHeapUncachedAll = HeapInUseKiB();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  out() << "memory: VmRSS after 10 refreshes " << nAfter10 << " KiB, after " << nRefreshes << " " << nAfterAll
        << " KiB, growth " << (nAfterAll - nAfter10) << " KiB; heap in use " << nHeapAfter10 << " -> "
        << nHeapAfterAll << " KiB, growth " << (nHeapAfterAll - nHeapAfter10) << " KiB, without the pixmap cache (limit "
        << QPixmapCache::cacheLimit() << " KiB) " << (nHeapUncachedAll - nHeapUncached10) << " KiB; check boxes in the table "
        << table()->findChildren<QCheckBox*>().size() << "\n";
  out().flush();

  // Search: the running jobs of the 10,000.
  QWidget* panel = TopLevel("VNSearchForm");
  auto* status = panel->findChild<QComboBox*>("cmbJobStatus");
  auto* search = panel->findChild<QAbstractButton*>("btnSearchJob");
  QList<double> oursSearch, peerSearch;
  for (int i = 0; i < nSearches; ++i) {
    panel->show();
    status->setCurrentIndex(status->findText("Running"));
    const int nBefore = nReplies;
    qint64 nStart = g_clock.nsecsElapsed();
    QTest::mouseClick(search, Qt::LeftButton);
    if (!Until([&] { return nReplies > nBefore; }))
      return 1;
    oursSearch.append(Ms(nPainted - nStart));
    nStart = g_clock.nsecsElapsed();
    const QVariantMap reply = Curl(strListUrl, {"page=1", "pageSize=20", "username=demo", "token=" + strToken,
                                                "conditions={\"status\":\"1\"}"});
    BareFill(&bare, reply.value("data").toMap().value("list").toList());
    peerSearch.append(Ms(g_clock.nsecsElapsed() - nStart));
  }
  PrintPairs("search to rows painted (state Running of 10,000 jobs; peer curl + bare fill):", oursSearch, peerSearch);

  // Groups: the Group page shows, a group is deleted, the list of the rest
  // arrives and is repainted.
  auto* toolBox = MainWindow()->findChild<QToolBox*>("tbxNavigation");
  auto* groups = MainWindow()->findChild<QListWidget*>("lstGroup");
  QObject* navigation = nullptr;
  for (QObject* child : window->children()) {
    if (QLatin1String(child->metaObject()->className()) == QLatin1String("VNGroup"))
      navigation = child;
  }
  toolBox->setCurrentIndex(3);
  if (!navigation || !Until([&] { return groups->count() == GROUPS; }))
    return 1;
  int nGroupLists = 0;
  qint64 nGroupsPainted = 0;
  QObject::connect(web, &VNCommunicationInterface::GetGroupsResponse, &app, [&](int, QVariantMap) {
    groups->viewport()->repaint();
    nGroupsPainted = g_clock.nsecsElapsed();
    ++nGroupLists;
  });
  QListWidget bareList;
  bareList.resize(groups->size());
  bareList.show();
  const QString strTagsUrl = farm.WebUrl() + "/api/job/tags";
  const QString strDeleteUrl = farm.WebUrl() + "/api/job/deletetag";
  QList<double> oursGroups, peerGroups;
  for (int i = 0; i < nSearches; ++i) {
    groups->setCurrentRow(0);
    const int nBefore = nGroupLists;
    qint64 nStart = g_clock.nsecsElapsed();
    QMetaObject::invokeMethod(navigation, "DeleteGroup");
    if (!Until([&] { return nGroupLists > nBefore; }))
      return 1;
    oursGroups.append(Ms(nGroupsPainted - nStart));
    nStart = g_clock.nsecsElapsed();
    Curl(strDeleteUrl, {"username=demo", "token=" + strToken, "tag=none"});
    const QVariantList list =
        Curl(strTagsUrl, {"username=demo", "token=" + strToken}).value("data").toList();
    bareList.clear();
    for (const QVariant& entry : list)
      bareList.addItem(entry.toMap().value("tag_name").toString());
    bareList.viewport()->repaint();
    peerGroups.append(Ms(g_clock.nsecsElapsed() - nStart));
  }
  PrintPairs("delete group to Group page painted (1,000 groups; peer curl delete + list + bare fill):", oursGroups,
             peerGroups);
  return 0;
}
