// vns_bench_framesmatch [RUNS]
//
// A found job's frames against those its kind asked for (VNJobMatcher), on
// details no one would expand frame by frame. Each row is timed RUNS times
// (default 5); printed: min / median / max milliseconds of the thread's
// processor time per comparison, and whether the answer was the right one.
//
// 100,000 single frames: every other frame of 1-199999, one part each,
//   against "1-199999x2" (the same frames).
// 100,000 ranges: 1-100000, 2-100001, ... 100000-199999, against
//   "1-199999" (the same) and against "1-200000" (one frame more).
// 100,000 ranges ending together: 1-200000, 2-200000, ... 100000-200000,
//   against "1-200000".
// huge steps: 1-100000000 in steps of 999983 and 5-100000000 in steps of
//   1000003, the first cut in two where the details show it (the same),
//   and with one frame of it left out.
// step 7 as two of 14: 1-100000000x7 against 1-...x14 and 8-...x14.

#include "vns_jobmatcher.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

double ThreadMilliseconds()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

VNSubmitExchange::Kind Asking(const QString& strFrames)
{
  VNSubmitExchange::Kind kind;
  kind.sltFrames = QStringList{strFrames};
  return kind;
}

void Row(const char* pszName, int nRuns, const QString& strAsked, const QString& strShown, bool bSame)
{
  const QString strScene = QStringLiteral("/p/shot.mb");
  const QVariantMap mapDetail{{QStringLiteral("sceneFile"), strScene}, {QStringLiteral("frames"), strShown}};
  std::vector<double> times;
  bool bRight = true;
  for (int i = 0; i < nRuns; ++i) {
    const double dStart = ThreadMilliseconds();
    const bool bMatches = VNJobMatcher(Asking(strAsked), strScene).Matches(mapDetail);
    times.push_back(ThreadMilliseconds() - dStart);
    bRight = bRight && bMatches == bSame;
  }
  std::sort(times.begin(), times.end());
  std::printf("%-34s %9.1f / %9.1f / %9.1f ms  %s\n", pszName, times.front(), times[times.size() / 2], times.back(),
              bRight ? "right" : "WRONG ANSWER");
}

} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const int nRuns = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  std::printf("%d runs; min / median / max of the thread's processor time per comparison\n", nRuns);

  QStringList sltSingles;
  QStringList sltRanges;
  QStringList sltTogether;
  for (int i = 0; i < 100000; ++i) {
    sltSingles << QString::number(1 + 2 * i);
    sltRanges << QStringLiteral("%1-%2").arg(1 + i).arg(100000 + i);
    sltTogether << QStringLiteral("%1-200000").arg(1 + i);
  }
  Row("100,000 single frames, same", nRuns, QStringLiteral("1-199999x2"), sltSingles.join(QLatin1Char(',')), true);
  Row("100,000 ranges, same", nRuns, QStringLiteral("1-199999"), sltRanges.join(QLatin1Char(',')), true);
  Row("100,000 ranges, one frame more", nRuns, QStringLiteral("1-200000"), sltRanges.join(QLatin1Char(',')), false);
  Row("100,000 ranges ending together", nRuns, QStringLiteral("1-200000"), sltTogether.join(QLatin1Char(',')), true);

  const QString strHuge = QStringLiteral("1-100000000x999983, 5-100000000x1000003");
  // 1 + 50 * 999983 = 49999151 is the first part's last frame, the next one
  // of the step 50999134, and the one after it 51999117.
  Row("huge steps, cut in two, same", nRuns, strHuge,
      QStringLiteral("5-100000000x1000003; 1-50000000x999983; 50999134-100000000x999983"), true);
  Row("huge steps, one frame less", nRuns, strHuge,
      QStringLiteral("5-100000000x1000003; 1-50000000x999983; 51999117-100000000x999983"), false);
  Row("step 7 as two of 14, same", nRuns, QStringLiteral("1-100000000x7"),
      QStringLiteral("8-100000000x14, 1-100000000x14"), true);
  return 0;
}
