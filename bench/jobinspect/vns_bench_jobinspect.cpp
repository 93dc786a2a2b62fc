// Job inspection against the local render-farm service.
//
// Skip: three frames checked, "Skip" clicked, until the frame list shows
// them skipped; beside curl posting the same skip and frames requests, in
// turn, pair by pair.
//
// Parent list: the parent-job dialog over 1,000 jobs, from the list reply to
// the filled table (1,000 progress bars), beside curl fetching the same page;
// resident size after 5 and after 50 openings.
//
// Completion: with the given number of stored relations, one finished
// parent's reply handled (time and bytes read from the users file), against
// one QSettings pass that reads every relation's value as a list; then how
// many relations' parents the poll asks for per tick.

#include "vns_commonframework.h"
#include "vns_farmservice.h"
#include "vns_signinrig.h"
#include "../zqclient/vns_bench_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <functional>

using namespace VNSignInUi;
using namespace VNBenchWindow;

namespace {

// The seed, each round's reset and curl's form all use this one id, so the client and curl work on
// the same job.
const char* const FRAMES_JOB = "20002";

// Bytes this process has read through read() and friends.
long BytesRead()
{
  // The kernel's rchar total also counts reads served from the page cache, so a file read again
  // counts in full. It only ever grows, so take the difference of two calls.
  return ProcValue("/proc/self/io", "rchar:");
}

// Finds a widget of the main window by object name, looking it up at each call. The benchmarks use
// the result unchecked, so call it there only after SignedIn has returned true.
template <class T = QWidget>
T* W(const char* name)
{
  return Child<T>(MainWindow(), name);
}

QObject* WindowObject()
{
  return TopLevelOfClass("VNZqClientPrivate");
}

// Picks the dialog's logic object out of the window's direct children by its exact class name, so
// its header is not needed here. Without a window the loop runs over an empty list and the result
// is null.
QObject* SetParentObject()
{
  QObject* window = WindowObject();
  for (QObject* child : window ? window->children() : QObjectList()) {
    if (qstrcmp(child->metaObject()->className(), "VNSetParent") == 0)
      return child;
  }
  return nullptr;
}

// Writes the settings first, then launches, so the client finds them at its start. It counts as
// signed in once the window is visible and the job table has a row, so the farm must already be
// seeded with at least one job; callers may then use row 0.
bool SignedIn(VNFarmService& farm, VNSignInRig& rig, const QVariantHash& users = QVariantHash())
{
  VNSignInRig::Write(rig.UsersFile(), AutoSignIn());
  if (!users.isEmpty())
    VNSignInRig::Write(rig.UsersFile(), users);
  VNSignInRig::Write(rig.MainConfig(), {{"vns.web/authserver", farm.AuthUrl()}});
  return rig.Start() && rig.Launch() && WaitFor([] {
           auto* table = W<QTableWidget>("twtMyRender");
           return MainWindow() && MainWindow()->isVisible() && table && table->rowCount() > 0;
         });
}

// Reads the session token from the latest job-list request the farm has recorded, so that curl can
// post as the signed-in client. Call it after SignedIn and before the requests are cleared; with
// none recorded it is empty.
QString Token(VNFarmService& farm)
{
  const QJsonArray requests = farm.Requests("/api/job/list");
  return requests.isEmpty() ? QString()
                            : requests.last().toObject().value("fields").toObject().value("token").toString();
}

// Runs the calls one after the other and returns their total in ms. Each call starts its own
// process, so two calls include two process starts. The reply body is dropped, and each wait is
// bounded at 30 s.
double Curl(const QList<QStringList>& calls)
{
  QElapsedTimer clock;
  clock.start();
  for (const QStringList& arguments : calls) {
    QProcess curl;
    curl.start("curl", QStringList{"-s", "-o", "/dev/null"} + arguments);
    curl.waitForFinished(30000);
  }
  return clock.nsecsElapsed() / 1e6;
}

// Thirty frames are more than one page of twenty, so the frame list shows a full page. Ids count
// from 0 and sequence numbers from 1: the first row is f0 with number 1.
QJsonArray Frames()
{
  QJsonArray frames;
  for (int i = 0; i < 30; ++i)
    frames.append(QJsonObject{{"frame_seqid", QString::number(i + 1)},
                              {"frame_id", QStringLiteral("f%1").arg(i)},
                              {"frame_status", 1},
                              {"frame_start_time", 1767225600 + i},
                              {"price", "2"}});
  return frames;
}

// The one account matches the username in the session strings that curl posts.
QJsonObject Seed(const QJsonArray& jobs)
{
  return QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}}}},
                     {"jobs", jobs}};
}

int BenchSkip(VNFarmService& farm, int nRounds)
{
  farm.Reset(Seed({QJsonObject{{"job_id", FRAMES_JOB}, {"job_status", 1}, {"frames", Frames()}}}));
  VNSignInRig rig(farm);
  if (!SignedIn(farm, rig))
    return 1;
  QMetaObject::invokeMethod(WindowObject(), "HandleMyRenderDoubleClicked",
                            Q_ARG(QTableWidgetItem*, W<QTableWidget>("twtMyRender")->item(0, 0)));
  auto* table = W<QTableWidget>("twtTaksDetails");
  // The same table shows the job's details first and its frames after the click, so the row count
  // tells the views apart: 11 for the details, 20 for the first page of frames.
  if (!WaitFor([&] { return table->rowCount() == 11; }))
    return 1;
  W<QAbstractButton>("btnFrames")->click();
  if (!WaitFor([&] { return table->rowCount() == 20; }))
    return 1;
  const QString strToken = Token(farm);
  const QString strBase = farm.WebUrl();
  const QString strSession = "&username=demo&token=" + strToken;

  QList<double> ours, curl, ratios;
  for (int i = 0; i < nRounds; ++i) {
    // Puts all frames back to status 1 and waits for "Running" on screen. Without this the rows
    // would still read "Skip" from the round before, and the timed wait below would end at once.
    farm.SetJob({{"job_id", FRAMES_JOB}, {"frames", Frames()}});
    W<QAbstractButton>("btnRefreshFrames")->click();
    if (!WaitFor([&] { return table->item(0, 2) && table->item(0, 2)->text() == "Running"; }))
      return 1;
    QElapsedTimer clock;
    clock.start();
    for (int nRow = 0; nRow < 3; ++nRow)
      QTest::mouseClick(qobject_cast<QCheckBox*>(table->cellWidget(nRow, 0)), Qt::LeftButton, Qt::NoModifier,
                        QPoint(8, 8));
    W<QAbstractButton>("btnSkipFrame")->click();
    // Ends at the first poll that finds both the first and the third of the ticked rows skipped,
    // so the time covers the clicks, the skip request and the list that follows it.
    if (!WaitFor([&] {
          return table->item(2, 2) && table->item(2, 2)->text() == "Skip" && table->item(0, 2)->text() == "Skip";
        }))
      return 1;
    ours.append(clock.nsecsElapsed() / 1e6);
    // f0 to f2 are the ids of the three rows ticked above, and the second call asks for the same
    // first page of twenty.
    curl.append(Curl({{"-d", "id[0]=f0&id[1]=f1&id[2]=f2" + strSession, strBase + "/api/frame/skip"},
                      {"-d", QStringLiteral("id=%1&page=1&pageSize=20").arg(FRAMES_JOB) + strSession,
                       strBase + "/api/frame/list"}}));
    ratios.append(ours.last() / curl.last());
  }
  out() << "skip three frames, click to list: " << Figures(ours, "ms", 2) << "\n";
  out() << "curl skip + frames:               " << Figures(curl, "ms", 2) << "\n";
  out() << "ratio, pair by pair:              " << Figures(ratios, "", 2) << "\n";
  out().flush();
  return 0;
}

int BenchParentList(VNFarmService& farm, int nOpenings)
{
  QJsonArray jobs;
  // The remainder by 101 spreads the progress over 0 to 100: job 100 gets 100 and job 101 starts
  // again at 0.
  for (int i = 0; i < 1000; ++i)
    jobs.append(QJsonObject{{"job_id", QString::number(60000 + i)}, {"job_status", i % 3}, {"job_progress", i % 101}});
  farm.Reset(Seed(jobs));
  VNSignInRig rig(farm);
  if (!SignedIn(farm, rig))
    return 1;
  QObject* dialog = SetParentObject();
  auto* jobTable = W<QTableWidget>("twtMyRender");
  // Ticks the first job, so that one is selected when the action opens the dialog.
  qobject_cast<QCheckBox*>(jobTable->cellWidget(0, 0))->click();
  QWidget* form = TopLevel("VNSetParentForm");
  auto* list = form->findChild<QTableWidget*>("twtJobList");

  // The reply's list as the window hands it over.
  QVariantList lstJobs;

  QList<double> fills, curl, ratios;
  long nRssAt5 = 0;
  QAction* action = nullptr;
  for (QAction* entry : WindowObject()->findChild<QMenu*>("menuJob")->actions()) {
    if (entry->objectName() == QLatin1String("actSetParent"))
      action = entry;
  }
  const QString strSession = "&username=demo&token=" + Token(farm);
  for (int i = 0; i < nOpenings; ++i) {
    // The timer can fire only while trigger() runs an event loop for the open dialog. It looks
    // every 5 ms and closes the form once all 1,000 rows are in, which lets trigger() return.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (form->isVisible() && list->rowCount() == 1000)
        form->close();
    });
    closer.start(5);
    action->trigger();
    closer.stop();
    // Index 4 is the fifth opening. The growth printed at the end is a share of this reading, so
    // nOpenings must be at least 5.
    if (i == 4)
      nRssAt5 = ResidentKiB();
  }
  const long nRssAtEnd = ResidentKiB();
  // The fill alone, from the reply's list to the table, after the openings.
  for (int nRow = 0; nRow < list->rowCount(); ++nRow) {
    // Ids, types and statuses come from the cells' user data, the other texts from what they show.
    // Progress is worked out again by the seed's rule, so row 102 gets 1.
    lstJobs.append(QVariantMap{{"job_id", list->item(nRow, 0)->data(Qt::UserRole)},
                               {"job_increasement", list->item(nRow, 0)->text()},
                               {"job_name", list->item(nRow, 1)->text()},
                               {"job_type", list->item(nRow, 1)->data(Qt::UserRole)},
                               {"job_submit_time", list->item(nRow, 2)->text()},
                               {"job_progress", nRow % 101},
                               {"job_status", list->item(nRow, 4)->data(Qt::UserRole)},
                               {"job_cost", QVariant()},
                               {"job_cost_unit", "RMB"}});
  }
  for (int i = 0; i < 20; ++i) {
    // The replaced bars go when the loop runs, as between two replies.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QElapsedTimer clock;
    clock.start();
    // The dialog lives in this thread, so the call runs directly and returns with the table
    // filled; the clock can be read right after it.
    QMetaObject::invokeMethod(dialog, "ShowParenList", Q_ARG(QVariantList, lstJobs));
    fills.append(clock.nsecsElapsed() / 1e6);
    curl.append(Curl({{"-d", "page=1&pageSize=1000&conditions={}" + strSession, farm.WebUrl() + "/api/job/list"}}));
    ratios.append(fills.last() / curl.last());
  }
  out() << "parent list, reply to filled table (1,000 rows): " << Figures(fills, "ms", 2) << "\n";
  out() << "curl fetching the same page:                     " << Figures(curl, "ms", 2) << "\n";
  out() << "ratio, pair by pair:                             " << Figures(ratios, "", 2) << "\n";
  out() << "resident after 5 openings " << nRssAt5 << " KiB, after " << nOpenings << " " << nRssAtEnd << " KiB ("
        << QString::number(100.0 * (nRssAtEnd - nRssAt5) / nRssAt5, 'f', 2) << " %)\n";
  out().flush();
  return 0;
}

int BenchCompletion(VNFarmService& farm, int nRelations, int nRounds)
{
  QVariantHash users;
  QJsonArray jobs;
  // Relation 3, for example, stores "80003&Maya2018" under child 70003, with jobs of both numbers
  // on the farm.
  for (int i = 0; i < nRelations; ++i) {
    const QString strChild = QString::number(70000 + i);
    const QString strParent = QString::number(80000 + i);
    users.insert("..parent/" + strChild, QStringList{strParent + "&Maya2018"});
    users.insert("..parentowner/" + strChild, QStringList{"demo", "s1"});
    jobs.append(QJsonObject{{"job_id", strChild}, {"job_status", 2}});
    jobs.append(QJsonObject{{"job_id", strParent}, {"job_status", 1}});
  }
  farm.Reset(Seed(jobs));
  // The poll stays out of the way of the timing.
  qputenv("VNS_ZQCLIENT_PARENTPOLL_MS", "3600000");
  VNSignInRig rig(farm);
  if (!SignedIn(farm, rig, users))
    return 1;
  QObject* dialog = SetParentObject();
  const qint64 nFileSize = QFileInfo(rig.UsersFile()).size();

  QList<double> ours, plain, ratios, reads;
  // Each round finishes another parent, so its relation is still unhandled when the reply comes.
  // This needs nRounds to be no more than nRelations.
  for (int i = 0; i < nRounds; ++i) {
    const QString strParent = QString::number(80000 + i);
    const QVariantMap reply{{"identifier", "1"},
                            {"jobId", strParent},
                            {"data", QVariantMap{{"jobDatas", QVariantMap{{"jobStatus", 4}}}}}};
    const long nBefore = BytesRead();
    QElapsedTimer clock;
    clock.start();
    QMetaObject::invokeMethod(dialog, "TriggerJobInfoResponse", Q_ARG(int, 200), Q_ARG(QVariantMap, reply));
    ours.append(clock.nsecsElapsed() / 1e6);
    // A figure of 2 means as many bytes as two full reads of the file, by its size before the
    // first round.
    reads.append(double(BytesRead() - nBefore) / nFileSize);

    // Restarted after the byte count is taken, so that reading /proc falls in neither time.
    // Opening the settings belongs to the timed pass.
    clock.start();
    QSettings settings(rig.UsersFile(), QSettings::IniFormat);
    settings.beginGroup("..parent");
    int nEntries = 0;
    for (const QString& key : settings.childKeys())
      nEntries += settings.value(key).toStringList().size();
    plain.append(clock.nsecsElapsed() / 1e6);
    ratios.append(ours.last() / plain.last());
    // A sum of zero means the pass found no relations, so its time would be no measure to compare
    // with.
    if (nEntries == 0)
      return 1;
  }
  out() << "completion, " << nRelations << " relations, per finished parent: " << Figures(ours, "ms", 2) << "\n";
  out() << "one QSettings pass over the values as lists:        " << Figures(plain, "ms", 2) << "\n";
  out() << "ratio, pair by pair:                                " << Figures(ratios, "", 2) << "\n";
  out() << "users-file reads per finished parent (bytes read / file size): " << Figures(reads, "", 2) << "\n";
  out().flush();
  return 0;
}

int BenchPollPerTick(VNFarmService& farm, int nRelations)
{
  QVariantHash users;
  QJsonArray jobs;
  for (int i = 0; i < nRelations; ++i) {
    users.insert(QStringLiteral("..parent/%1").arg(71000 + i), QStringList{QStringLiteral("%1&Maya2018").arg(81000 + i)});
    jobs.append(QJsonObject{{"job_id", QString::number(81000 + i)}, {"job_status", 1}});
  }
  farm.Reset(Seed(jobs));
  // Replaces the hour that BenchCompletion left in the environment, and must be set before the
  // client launches.
  qputenv("VNS_ZQCLIENT_PARENTPOLL_MS", "100");
  VNSignInRig rig(farm);
  if (!SignedIn(farm, rig, users))
    return 1;
  // Drops the requests made during sign-in, so only the three seconds below count. They hold about
  // 30 ticks: one relation a tick gives about 30 requests, while asking for all 50 each time would
  // give about 1,500.
  farm.ClearRequests();
  QTest::qWait(3000);
  const int nAsked = farm.Requests("/api/job/info").size();
  out() << nRelations << " relations, 3 s at 100 ms a tick: " << nAsked << " job-info requests (at most one relation a tick)\n";
  out().flush();
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  // An hour between refreshes keeps the periodic job list out of the timings.
  qputenv("VNS_ZQCLIENT_JOBLIST_MS", "3600000");
  QTemporaryDir configHome;
  PrepareEnvironment(configHome);
  QApplication app(argc, argv);
  const int nSkipRounds = argc > 1 ? atoi(argv[1]) : 20;
  const int nOpenings = argc > 2 ? atoi(argv[2]) : 50;
  const int nRelations = argc > 3 ? atoi(argv[3]) : 1000;

  VNFarmService farm;
  if (!StartFarm(farm))
    return 1;
  // Each part seeds the farm anew and launches its own client, so a failed one is reported and the
  // next still runs. The exit code stays 0; the printed lines tell of the failure.
  if (BenchSkip(farm, nSkipRounds) != 0)
    out() << "skip: failed\n";
  if (BenchParentList(farm, nOpenings) != 0)
    out() << "parent list: failed\n";
  if (BenchCompletion(farm, nRelations, 20) != 0)
    out() << "completion: failed\n";
  if (BenchPollPerTick(farm, 50) != 0)
    out() << "poll: failed\n";
  return 0;
}
