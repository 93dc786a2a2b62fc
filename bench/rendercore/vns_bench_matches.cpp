// vns_bench_matches [--names N] [--rounds N]
//
// The comparison of a found job's details with what a kind asked for
// (VNJobMatcher), on camera names that nest at their
// separators ("cam", "cam,cam", "cam,cam,cam", ...), shown joined by ","
// as a service may join them: every split of such a list is a way to read
// it. Rows, each the median of the rounds:
//
// nested, reversed: the N names shown in the other order (a match).
// nested, one cut: the longest name shown one part shorter (no match).
// nested, odd run: names of an even number of parts and "cam,top"; the
//   details show "cam,top" after an odd run of parts, so no choice of the
//   others fills the run (no match, however the parts are counted).
// frames, large ranges: "1-1000000000" in steps against its parts written
//   otherwise (a match), never expanded frame by frame.

#include "vns_jobmatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

int Option(const QStringList& args, const char* name, int nDefault)
{
  const int n = args.indexOf(QLatin1String(name));
  return n >= 0 && n + 1 < args.size() ? args.at(n + 1).toInt() : nDefault;
}

QString Parts(int nParts)
{
  QStringList parts;
  for (int i = 0; i < nParts; ++i)
    parts.append(QStringLiteral("cam"));
  return parts.join(QLatin1Char(','));
}

VNSubmitExchange::Kind WithCameras(const QStringList& sltCameras)
{
  QJsonArray cameras;
  for (const QString& strCamera : sltCameras)
    cameras.append(QJsonObject{{QStringLiteral("cameraName"), strCamera}});
  return VNSubmitExchange::Describe(
    QJsonDocument(QJsonObject{{QStringLiteral("sceneFile"), QStringLiteral("/p/a.max")},
                              {QStringLiteral("cameras"), cameras}})
      .toJson());
}

void Row(const char* name, int nRounds, bool bExpected, const std::function<bool()>& fnMatch)
{
  std::vector<double> times;
  bool bResult = false;
  for (int i = 0; i < nRounds; ++i) {
    QElapsedTimer timer;
    timer.start();
    bResult = fnMatch();
    times.push_back(timer.nsecsElapsed() / 1e6);
  }
  std::sort(times.begin(), times.end());
  std::printf("%-24s %10.3f ms  %s\n", name, times[times.size() / 2],
              bResult == bExpected ? "as expected" : "WRONG ANSWER");
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int nNames = std::max(2, Option(args, "--names", 30));
  const int nRounds = std::max(1, Option(args, "--rounds", 5));
  const QString strScene = QStringLiteral("/p/a.max");
  std::printf("%d names, median of %d rounds\n", nNames, nRounds);

  QStringList sltNested;
  for (int i = 1; i <= nNames; ++i)
    sltNested.append(Parts(i));
  const VNSubmitExchange::Kind nested = WithCameras(sltNested);
  QStringList sltReversed = sltNested;
  std::reverse(sltReversed.begin(), sltReversed.end());
  Row("nested, reversed", nRounds, true, [&]() {
    return VNJobMatcher(nested, strScene)
      .Matches({{"sceneFile", strScene}, {"camera", sltReversed.join(QLatin1Char(','))}});
  });
  QStringList sltCut = sltReversed;
  sltCut[0] = Parts(nNames - 1);
  Row("nested, one cut", nRounds, false, [&]() {
    return VNJobMatcher(nested, strScene).Matches({{"sceneFile", strScene}, {"camera", sltCut.join(QLatin1Char(','))}});
  });

  QStringList sltEven;
  int nEvenParts = 0;
  for (int i = 1; i < nNames; ++i) {
    sltEven.append(Parts(2 * i));
    nEvenParts += 2 * i;
  }
  sltEven.append(QStringLiteral("cam,top"));
  const VNSubmitExchange::Kind even = WithCameras(sltEven);
  const int nRun = (nEvenParts / 2) | 1;
  const QString strOdd = Parts(nRun) + QStringLiteral(",cam,top,") + Parts(nEvenParts - nRun);
  Row("nested, odd run", nRounds, false, [&]() {
    return VNJobMatcher(even, strScene).Matches({{"sceneFile", strScene}, {"camera", strOdd}});
  });

  const VNSubmitExchange::Kind large = VNSubmitExchange::Describe(
    R"({"sceneFile": "/p/a.max", "layers": [{"layerId": "a", "frameSettings": "1-1000000000x3a10"},
                                             {"layerId": "b", "frameSettings": "2-1000000000x3a10"}]})");
  Row("frames, large ranges", nRounds, true, [&]() {
    const QString strShown =
      QStringLiteral("500000002-1000000000x3; 1-500000000x3, 2-500000000x3, 500000003-1000000000x3");
    return VNJobMatcher(large, strScene).Matches({{"sceneFile", strScene}, {"frames", strShown}});
  });
  return 0;
}
