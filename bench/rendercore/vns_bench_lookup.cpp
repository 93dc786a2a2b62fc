// vns_bench_lookup [--rows N] [--rounds N]
//
// The search for an unanswered submit's job (VNSubmitLookup) against a
// service of N job-list rows (default 40,000), newest first: half of them
// new jobs of the scene's name, half the jobs the listing before the send
// knew. The service answers every request at once, in this thread; each
// job's details name the scene's file and nothing else, so the oldest new
// job is the one taken. Rows, each the median of the rounds:
//
// pages of 100: the service cuts its list into the pages asked for.
// one answer: the service ignores the page size and lists all N rows in
//   its first answer.
//
// Figures: the time spent in the search's handling of the list answers and
// of the detail answers (the service's own time left out), the detail
// requests asked, and the most of them out at once.

#include "vns_submitlookup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int Option(const QStringList& args, const char* name, int nDefault)
{
  const int n = args.indexOf(QLatin1String(name));
  return n >= 0 && n + 1 < args.size() ? args.at(n + 1).toInt() : nDefault;
}

struct Figures
{
  double fListMs = 0;
  double fDetailMs = 0;
  int nDetails = 0;
  int nMostOut = 0;
  QString strFound;
};

Figures SearchOnce(const QVariantList& lstJobs, const QStringList& sltKnown, bool bOneAnswer)
{
  VNSubmitExchange exchange;
  exchange.strJobName = QStringLiteral("shot");
  exchange.strRemoteScene = QStringLiteral("/p/shot.mb");
  VNSubmitExchange::Kind& kind = exchange[QStringLiteral("CPU")];
  kind.state = VNSubmitExchange::Unconfirmed;
  kind.sltKnown = sltKnown;
  VNSubmitLookup lookup(exchange, nullptr);
  VNSubmitLookup::Timing timing;
  timing.nBoundMs = 0;
  lookup.SetTiming(timing);

  Figures figures;
  int nOut = 0;
  bool bEnded = false;
  QObject::connect(&lookup, &VNSubmitLookup::listRequest, &lookup,
                   [&](const QString& strIdentifier, int nPage, int nPageSize) {
                     const int nSize = bOneAnswer ? lstJobs.size() : nPageSize;
                     const QVariantMap answer{
                       {"identifier", strIdentifier},
                       {"data", QVariantMap{{"list", lstJobs.mid((nPage - 1) * nSize, nSize)}, {"total", lstJobs.size()}}}};
                     QTimer::singleShot(0, &lookup, [&, answer]() {
                       QElapsedTimer timer;
                       timer.start();
                       lookup.HandleList(200, answer);
                       figures.fListMs += timer.nsecsElapsed() / 1e6;
                     });
                   });
  QObject::connect(&lookup, &VNSubmitLookup::detailRequest, &lookup,
                   [&](const QString& strIdentifier, const QString& strJob) {
                     ++figures.nDetails;
                     figures.nMostOut = std::max(figures.nMostOut, ++nOut);
                     const QVariantMap detail{{"jobId", strJob}, {"sceneFile", "/p/shot.mb"}};
                     const QVariantMap answer{{"identifier", strIdentifier}, {"data", QVariantMap{{"jobDatas", detail}}}};
                     QTimer::singleShot(0, &lookup, [&, answer]() {
                       --nOut;
                       QElapsedTimer timer;
                       timer.start();
                       lookup.HandleDetail(200, answer);
                       figures.fDetailMs += timer.nsecsElapsed() / 1e6;
                     });
                   });
  QObject::connect(&lookup, &VNSubmitLookup::found, &lookup, [&](const QString&, const QString& strJob) {
    figures.strFound = strJob;
    bEnded = true;
  });
  QObject::connect(&lookup, &VNSubmitLookup::notFound, &lookup, [&]() { bEnded = true; });
  lookup.StartBound(QStringLiteral("CPU"));
  lookup.Confirm();
  while (!bEnded)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  lookup.Stop();
  return figures;
}

void Row(const char* name, int nRounds, const QVariantList& lstJobs, const QStringList& sltKnown, bool bOneAnswer)
{
  std::vector<Figures> rounds;
  for (int i = 0; i < nRounds; ++i)
    rounds.push_back(SearchOnce(lstJobs, sltKnown, bOneAnswer));
  std::sort(rounds.begin(), rounds.end(), [](const Figures& a, const Figures& b) {
    return a.fListMs + a.fDetailMs < b.fListMs + b.fDetailMs;
  });
  const Figures& median = rounds[rounds.size() / 2];
  std::printf("%-14s lists %9.1f ms, details %9.1f ms; %6d details asked, at most %6d at once; took %s\n", name,
              median.fListMs, median.fDetailMs, median.nDetails, median.nMostOut, qPrintable(median.strFound));
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int nRows = std::max(2, Option(args, "--rows", 40000));
  const int nRounds = std::max(1, Option(args, "--rounds", 3));
  std::printf("%d rows, median of %d rounds\n", nRows, nRounds);

  QVariantList lstJobs;
  QStringList sltKnown;
  for (int i = 0; i < nRows / 2; ++i)
    lstJobs.append(QVariantMap{
      {"job_id", QStringLiteral("n%1").arg(i)}, {"job_name", "shot"}, {"job_submit_time", "2024-05-01 10:00:05"}});
  for (int i = 0; i < nRows - nRows / 2; ++i) {
    sltKnown.append(QStringLiteral("k%1").arg(i));
    lstJobs.append(
      QVariantMap{{"job_id", sltKnown.last()}, {"job_name", "shot"}, {"job_submit_time", "2024-05-01 10:00:00"}});
  }
  Row("pages of 100", nRounds, lstJobs, sltKnown, false);
  Row("one answer", nRounds, lstJobs, sltKnown, true);
  return 0;
}
