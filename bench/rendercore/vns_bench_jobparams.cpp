// vns_bench_jobparams [SCENARIO] [--runs N]
//
// The job descriptions of large scenes, each beside the cost of writing its
// own result as the "job" text (QJsonDocument::fromVariant(...).toJson()),
// which no builder can avoid. Debug output is switched off. Every scenario runs in a process of its own
// so that its peak resident size is its own; without SCENARIO all run.
//
// maya-distinct: 200 layers with frames 1 to 10000, all different in size
//   (every layer is compared with every earlier map: 19,900 comparisons).
// maya-merged:   the same 200 layers alike, folded into one map.
// maya-typed:    200 different layers, each typed as 10,000 single frames.
// max-range, max-typed: a 3ds Max scene of frames 1 to 10000, as a range
//   and as 10,000 typed single frames.
// arnold:        an Arnold scene of frames 1 to 10000.
// splitter:      CrossSplit from 1920 x 1080 to 65536 x 65536 with 4 to
//   10,000 regions (time per region), and the factor search of large ints.

#include "vns_jobparams.h"
#include "vns_splitter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>

namespace {

// The figure is the process's high-water mark and does not fall when memory is freed, so a caller
// that wants a step's own peak has to read it before the next step starts.
long PeakResidentMb()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux counts ru_maxrss in KiB, so 204800 is returned as 200.
  return usage.ru_maxrss / 1024;
}

// Median of nRuns timings of fn, in milliseconds.
double MedianMs(int nRuns, const std::function<void()>& fn)
{
  std::vector<double> times;
  for (int i = 0; i < nRuns; ++i) {
    QElapsedTimer timer;
    timer.start();
    fn();
    // The clock is read before push_back runs, so growing the vector is not part of the timing.
    times.push_back(timer.nsecsElapsed() / 1e6);
  }
  std::sort(times.begin(), times.end());
  // With 5 runs this is the third smallest time; with an even number it is the upper of the middle
  // two, so 4 runs also give the third. at() throws on an empty vector, so nRuns must be at least
  // 1.
  return times.at(times.size() / 2);
}

// TypedFrames(3) gives "1,2,3", and 10,000 frames give a text of 48,893 characters. Zero frames
// give an empty text, which Layers() takes as no typed frames.
QString TypedFrames(int nFrames)
{
  QString strText;
  for (int i = 1; i <= nFrames; ++i) {
    if (i > 1)
      strText += QLatin1Char(',');
    strText += QString::number(i);
  }
  return strText;
}

// The common base of the Maya, 3ds Max and Arnold scenarios. RunMax() replaces the scene file and
// the analysis result and keeps the other fields, so a change here shifts the figures of all
// three.
VNJobInput SceneInput()
{
  VNJobInput input;
  input.strSceneFile = QStringLiteral("C:\\proj\\scenes\\big.mb");
  input.strRemoteScene = QStringLiteral("/proj/scenes/big.mb");
  input.strProjectPath = QStringLiteral("/proj/scenes");
  input.strOutputPath = QStringLiteral("/proj/scenes/images/big");
  input.strAnalyzer = QStringLiteral("Maya 2018");
  input.strGroupId = QStringLiteral("g1");
  input.setDrives.insert(QStringLiteral("C:"));
  input.nStartFrame = 1;
  input.nEndFrame = 10000;
  input.nWidth = 1920;
  input.nHeight = 1080;
  input.strOutputFmt = QStringLiteral("exr");
  input.mapAnalyzeResult = {{QStringLiteral("projectPath"), QStringLiteral("C:\\proj")},
                            {QStringLiteral("renderer"), QStringLiteral("arnold")},
                            {QStringLiteral("byFrameStep"), 1}};
  return input;
}

VNRenderCoreSettings AccountSettings()
{
  VNRenderCoreSettings settings;
  settings.bPrerender = true;
  settings.nMayaCpuFramesTask = 5;
  settings.nMaxCpuFramesTask = 5;
  settings.nGraphics = 1;
  settings.nBlocks = 4;
  settings.strMayaCpuPoolId = QStringLiteral("pool");
  return settings;
}

// Only the width depends on bDistinct: it runs from 1000 to 1199 over the 200 layers, or is 1920
// for all of them. The layer names differ in both cases.
QVariantList Layers(bool bDistinct, const QString& strTyped)
{
  QVariantList layers;
  for (int i = 0; i < 200; ++i) {
    QVariantMap layer{{QStringLiteral("layerName"), QStringLiteral("layer%1").arg(i)},
                      {QStringLiteral("renderer"), QStringLiteral("arnold")},
                      {QStringLiteral("byFrameStep"), 1},
                      {QStringLiteral("startFrame"), 1},
                      {QStringLiteral("endFrame"), 10000},
                      {QStringLiteral("width"), bDistinct ? 1000 + i : 1920},
                      {QStringLiteral("height"), 1080},
                      {QStringLiteral("prerender"), true},
                      {QStringLiteral("selected"), true},
                      {QStringLiteral("framesSubTask"), 5},
                      {QStringLiteral("cameraSelect"), QVariantList{QStringLiteral("All")}},
                      {QStringLiteral("cameras"),
                       QVariantList{QVariantMap{{QStringLiteral("cameraName"), QStringLiteral("cam")},
                                                {QStringLiteral("renderable"), true}}}}};
    // Typed layers keep startFrame 1 and endFrame 10000 beside the typed text. The text is shared
    // between the layers by Qt's implicit sharing, so the input does not hold 200 copies of it.
    if (!strTyped.isEmpty()) {
      layer.insert(QStringLiteral("customize"), 1);
      layer.insert(QStringLiteral("customizeFrames"), strTyped);
    }
    layers.append(layer);
  }
  return layers;
}

// nBuildPeakMb: the peak before the result was written.
void Report(const char* pName, double fBuildMs, double fWriteMs, qint64 nBytes, long nBuildPeakMb)
{
  // The ratio sets the build against the write that cannot be avoided: 30 ms and 20 ms print 1.50.
  // The peak after the write is read in this call, so Report() must run after the write has been
  // timed.
  std::printf("%-15s build %9.2f ms   write %9.2f ms   build/write %5.2f   job text %8.2f MB   "
              "peak after build %5ld MB, after write %5ld MB\n",
              pName, fBuildMs, fWriteMs, fBuildMs / fWriteMs, nBytes / 1048576.0, nBuildPeakMb, PeakResidentMb());
}

void RunMaya(const char* pName, int nRuns, bool bDistinct, bool bTyped)
{
  // The input, settings and layers are made outside the timed calls. They add nothing to the build
  // time, but the peak includes them.
  VNJobInput input = SceneInput();
  input.bSetArgument = bTyped;
  const VNRenderCoreSettings settings = AccountSettings();
  const QVariantList layers = Layers(bDistinct, bTyped ? TypedFrames(10000) : QString());
  QVariantMap job;
  // The last job is kept for the write below. From the second run on, a new job is built while the
  // previous one is still held, so the peak can cover two jobs, and releasing the old one counts
  // in the time.
  const double fBuild = MedianMs(nRuns, [&] { job = VNJobParams::BuildMayaParameters(layers, input, settings).mapJob; });
  const long nBuildPeak = PeakResidentMb();
  QByteArray text;
  // The conversion from the variant map to a JSON document is timed together with the writing of
  // the text.
  const double fWrite = MedianMs(nRuns, [&] { text = QJsonDocument::fromVariant(job).toJson(); });
  Report(pName, fBuild, fWrite, text.size(), nBuildPeak);
}

void RunMax(const char* pName, int nRuns, bool bTyped)
{
  VNJobInput input = SceneInput();
  input.strSceneFile = QStringLiteral("C:\\proj\\big.max");
  // This replaces the whole map, so the Maya keys from SceneInput(), such as byFrameStep, are
  // gone.
  input.mapAnalyzeResult = {{QStringLiteral("renderer"), QStringLiteral("V_Ray_Adv")},
                            {QStringLiteral("rendTimeType"), 3},
                            {QStringLiteral("gi_on"), true}};
  // Without typed frames these fields keep the defaults of VNJobInput, and the range 1 to 10000
  // from SceneInput() describes the frames.
  if (bTyped) {
    input.bSetArgument = true;
    input.bPrerender = true;
    input.nCustomize = 1;
    input.strCustomizeFrames = TypedFrames(10000);
    input.nFramesSubTask = 5;
    input.nFirstFrame = 1;
    input.nSecondFrame = 5000;
    input.nThirdFrame = 10000;
  }
  const VNRenderCoreSettings settings = AccountSettings();
  QVariantMap job;
  const double fBuild = MedianMs(nRuns, [&] { job = VNJobParams::BuildMaxParameters(input, settings).mapJob; });
  const long nBuildPeak = PeakResidentMb();
  QByteArray text;
  const double fWrite = MedianMs(nRuns, [&] { text = QJsonDocument::fromVariant(job).toJson(); });
  Report(pName, fBuild, fWrite, text.size(), nBuildPeak);
}

void RunArnold(int nRuns)
{
  const VNJobInput input = SceneInput();
  const VNRenderCoreSettings settings = AccountSettings();
  QByteArray text;
  // The Arnold builder returns its text: its write is part of the build.
  const double fBuild = MedianMs(nRuns, [&] { text = VNJobParams::BuildArnoldParameters(input, settings); });
  const long nBuildPeak = PeakResidentMb();
  // The text is parsed back into a map, untimed, so that the write below starts from a variant map
  // as in the other scenarios. It comes after the peak was read, so it counts only towards the
  // peak after the write.
  const QVariantMap job = QJsonDocument::fromJson(text).toVariant().toMap();
  const double fWrite = MedianMs(nRuns, [&] { text = QJsonDocument::fromVariant(job).toJson(); });
  Report("arnold", fBuild, fWrite, text.size(), nBuildPeak);
}

void RunSplitter()
{
  VNSplitter splitter;
  const QList<QPair<int, int>> sizes{{1920, 1080}, {4096, 2160}, {16384, 16384}, {65536, 65536}};
  const QList<int> counts{4, 16, 100, 1024, 10000};
  std::printf("CrossSplit, ns per region (median of 9)\n%-15s", "size");
  for (int nCount : counts)
    std::printf("%10d", nCount);
  std::printf("\n");
  for (const auto& size : sizes) {
    std::printf("%-15s", qPrintable(QStringLiteral("%1 x %2").arg(size.first).arg(size.second)));
    for (int nCount : counts) {
      int nRegions = 0;
      // The time is divided by the number of regions returned, not by the number asked for: 0.02
      // ms for 4 regions prints 5000 ns. An empty result prints -1 instead of dividing by zero.
      const double fMs = MedianMs(9, [&] { nRegions = splitter.CrossSplit(size.first, size.second, nCount, 2).size(); });
      std::printf("%10.0f", nRegions ? fMs * 1e6 / nRegions : -1.0);
    }
    std::printf("\n");
  }
  std::printf("Factorization, us (median of 101)\n");
  // 2147483647 is the largest 32-bit int and a prime; 2147395600 is 46340 squared, so its two
  // factors can be equal.
  for (int nNumber : {2147483647, 2147483629, 2147483646, 2147395600, 1073741789, 999999937}) {
    int nSmall = 0;
    int nLarge = 0;
    const double fMs = MedianMs(101, [&] { splitter.Factorization(nNumber, nSmall, nLarge); });
    std::printf("%-15d %8.1f   factors %d x %d\n", nNumber, fMs * 1000, nLarge, nSmall);
  }
  std::printf("peak %ld MB\n", PeakResidentMb());
}

} // namespace

// Without a scenario the program starts itself once for each name, one after the other, so the
// runs do not compete for the processor. It returns 1 when a child does not finish and 2 for an
// unknown name.
int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  // The builders' debug lines (cameras, factors) are not what is measured.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QStringList args = app.arguments();
  int nRuns = 5;
  const int nRunsAt = args.indexOf(QStringLiteral("--runs"));
  if (nRunsAt >= 0 && nRunsAt + 1 < args.size()) {
    // toInt() gives 0 for text that is no number, and the lower bound of 1 keeps MedianMs() from
    // getting an empty list.
    nRuns = std::max(1, args.at(nRunsAt + 1).toInt());
    // Removing the option and its value leaves the scenario at index 1 wherever the option stood:
    // "--runs 9 maya-typed" becomes "maya-typed".
    args.erase(args.begin() + nRunsAt, args.begin() + nRunsAt + 2);
  }
  const QStringList scenarios{"maya-distinct", "maya-merged", "maya-typed", "max-range", "max-typed", "arnold", "splitter"};
  if (args.size() < 2) {
    for (const QString& strScenario : scenarios) {
      QProcess process;
      // The children print straight to this process's own output, so nothing has to be read and
      // passed on here.
      process.setProcessChannelMode(QProcess::ForwardedChannels);
      process.start(app.applicationFilePath(), {strScenario, QStringLiteral("--runs"), QString::number(nRuns)});
      // The limit is ten minutes a scenario. The wait also fails when the child could not be
      // started, and the remaining scenarios are then skipped.
      if (!process.waitForFinished(600000))
        return 1;
    }
    return 0;
  }
  const QString strScenario = args.at(1);
  // A scenario added to the list above needs a branch here too, or its child ends with 2 and
  // prints no figures.
  if (strScenario == QLatin1String("maya-distinct"))
    RunMaya("maya-distinct", nRuns, true, false);
  else if (strScenario == QLatin1String("maya-merged"))
    RunMaya("maya-merged", nRuns, false, false);
  else if (strScenario == QLatin1String("maya-typed"))
    RunMaya("maya-typed", nRuns, true, true);
  else if (strScenario == QLatin1String("max-range"))
    RunMax("max-range", nRuns, false);
  else if (strScenario == QLatin1String("max-typed"))
    RunMax("max-typed", nRuns, true);
  else if (strScenario == QLatin1String("arnold"))
    RunArnold(nRuns);
  else if (strScenario == QLatin1String("splitter"))
    RunSplitter();
  else
    return 2;
  std::fflush(stdout);
  return 0;
}
