// vns_bench_submit [--workers N] [--refreshes N] [--interval MS] [--textures N] [--layers N]
//
// Two figures of the submit workers, beside a render core without services:
//
// refresh: N workers (default 300), each on its own thread and changing its
//   upload-list row every MS milliseconds (default 1; 0 is as fast as its
//   thread can); the GUI side reads every row (GetSubmitInfo) per refresh.
//   Prints the median, the 90th percentile and the worst refresh.
// result: an analysis result of that many textures and layers (default
//   100,000 and 500, about 20 MB), from the service's answer to progress 30,
//   beside python3 loading the same text with its json module.

#include "vns_rendercore.h"
#include "vns_submit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

long InvoluntarySwitches()
{
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nivcsw;
}

int Option(const QStringList& args, const char* name, int nDefault)
{
  const int n = args.indexOf(QLatin1String(name));
  return n >= 0 && n + 1 < args.size() ? args.at(n + 1).toInt() : nDefault;
}

// Keeps a worker busy changing its row, in the worker's own thread.
class RowChanger : public QObject
{
public:
  RowChanger(VNSubmit* pWorker, int nIntervalMs) : m_pWorker(pWorker)
  {
    auto* pTimer = new QTimer(this);
    pTimer->setTimerType(Qt::PreciseTimer);
    pTimer->setInterval(nIntervalMs);
    connect(pTimer, &QTimer::timeout, this, [this]() { m_pWorker->AnalyzeProgress(m_pWorker->JobId(), true); });
    pTimer->start();
  }

private:
  VNSubmit* m_pWorker;
};

void BenchRefresh(int nWorkers, int nRefreshes, int nIntervalMs)
{
  std::vector<std::unique_ptr<QThread>> threads;
  std::vector<VNSubmit*> workers;
  QElapsedTimer built;
  built.start();
  for (int i = 0; i < nWorkers; ++i) {
    auto* pWorker = new VNSubmit(QStringLiteral("C:\\bench\\scene_%1.mb").arg(i, 3, 10, QLatin1Char('0')), "g");
    auto* pChanger = new RowChanger(pWorker, nIntervalMs);
    auto thread = std::make_unique<QThread>();
    pWorker->moveToThread(thread.get());
    pChanger->moveToThread(thread.get());
    QObject::connect(thread.get(), &QThread::finished, pWorker, &QObject::deleteLater);
    QObject::connect(thread.get(), &QThread::finished, pChanger, &QObject::deleteLater);
    thread->start();
    workers.push_back(pWorker);
    threads.push_back(std::move(thread));
  }
  std::printf("%d workers built, each on a started thread: %.1f ms\n", nWorkers, built.nsecsElapsed() / 1e6);
  QThread::msleep(200); // let every thread get going

  // Per refresh: its time, the slowest single row and how often the reading
  // thread was preempted. A slow refresh whose reader was never preempted
  // waited on a worker's lock; one with preemptions waited for a processor.
  struct Refresh
  {
    double fMs;
    double fSlowestRowMs;
    long nPreempted;
  };
  std::vector<Refresh> refreshes;
  qint64 nKeys = 0;
  for (int r = 0; r < nRefreshes; ++r) {
    const long nBefore = InvoluntarySwitches();
    double fSlowest = 0;
    QElapsedTimer timer;
    timer.start();
    qint64 nLast = 0;
    for (VNSubmit* pWorker : workers) {
      nKeys += pWorker->GetSubmitInfo().size();
      const qint64 nNow = timer.nsecsElapsed();
      fSlowest = std::max(fSlowest, (nNow - nLast) / 1e6);
      nLast = nNow;
    }
    refreshes.push_back({timer.nsecsElapsed() / 1e6, fSlowest, InvoluntarySwitches() - nBefore});
    QCoreApplication::processEvents();
    QThread::msleep(5); // the upload list refreshes now and then, not in a loop
  }
  std::sort(refreshes.begin(), refreshes.end(), [](const Refresh& a, const Refresh& b) { return a.fMs < b.fMs; });
  std::vector<double> calm;
  for (const Refresh& refresh : refreshes)
    if (refresh.nPreempted == 0)
      calm.push_back(refresh.fMs);
  std::printf("refresh of %d rows while each worker changes its row every %d ms (%d refreshes, %lld keys read):\n",
              nWorkers, nIntervalMs, nRefreshes, static_cast<long long>(nKeys));
  const Refresh& worst = refreshes.back();
  std::printf("  median %.3f ms, 90th %.3f ms, worst %.3f ms (its slowest row %.3f ms, reader preempted %ld times)\n",
              refreshes[refreshes.size() / 2].fMs, refreshes[refreshes.size() * 9 / 10].fMs, worst.fMs,
              worst.fSlowestRowMs, worst.nPreempted);
  if (!calm.empty())
    std::printf("  %zu refreshes without preemption: worst %.3f ms\n", calm.size(), calm.back());

  for (auto& thread : threads) {
    thread->quit();
    thread->wait();
  }
}

QByteArray MakeResult(int nTextures, int nLayers)
{
  QByteArray text = "{\"application\": \"maya2020\", \"startFrame\": 1, \"endFrame\": 100, "
                    "\"width\": 1920, \"height\": 1080, \"imageFormat\": \"exr\", \"fileTextures\": [";
  for (int i = 0; i < nTextures; ++i) {
    if (i)
      text += ", ";
    text += "{\"filePath\": \"C:/projects/city/sourceimages/textures/set_" + QByteArray::number(i / 1000) +
            "/building_facade_diffuse_" + QByteArray::number(i) + ".tx\", \"node\": \"file" +
            QByteArray::number(i) + "\", \"colorSpace\": \"sRGB\", \"attribute\": \"fileTextureName\", \"size\": " +
            QByteArray::number(100000 + i) + "}";
  }
  text += "], \"renderLayers\": [";
  for (int i = 0; i < nLayers; ++i) {
    if (i)
      text += ", ";
    text += "{\"renderable\": true, \"layerName\": \"layer" + QByteArray::number(i) + "\", \"renderer\": \"" +
            (i % 2 ? "redshift" : "arnold") + "\", \"imageFormat\": \"exr\", \"startFrame\": 1, \"endFrame\": 100, "
            "\"width\": 1920, \"height\": 1080, \"framePadding\": 4, \"cameras\": [\"persp\", \"cam" +
            QByteArray::number(i) + "\"], \"outputFilePrefix\": \"images/<Scene>/<RenderLayer>\"}";
  }
  text += "], \"errors\": {\"errorLayer\": [{\"layerName\": \"layer3\"}]}}";
  return text;
}

void BenchResult(int nTextures, int nLayers)
{
  const QByteArray text = MakeResult(nTextures, nLayers);
  QTemporaryDir dir;
  const QString strFile = dir.path() + QStringLiteral("/result.json");
  QFile file(strFile);
  file.open(QIODevice::WriteOnly);
  file.write(text);
  file.close();
  std::printf("result of %d textures and %d layers: %.1f MB\n", nTextures, nLayers, text.size() / 1e6);

  std::vector<double> times;
  for (int run = 0; run < 5; ++run) {
    VNSubmit worker(QStringLiteral("C:\\bench\\city.mb"), QStringLiteral("g"));
    const QString strText = QString::fromUtf8(text);
    QElapsedTimer timer;
    timer.start();
    worker.TriggerError(worker.JobId(), VN_ANALYZE_RESULT, strText);
    times.push_back(timer.nsecsElapsed() / 1e6);
    if (worker.GetSubmitInfo().value(QStringLiteral("progress")).toInt() != 30)
      std::printf("  result not accepted: %s\n",
                  qPrintable(worker.GetSubmitInfo().value(QStringLiteral("errorMsg")).toString()));
  }
  std::sort(times.begin(), times.end());
  std::printf("  worker, answer to 30 %%: median %.0f ms (best %.0f, worst %.0f)\n", times[times.size() / 2],
              times.front(), times.back());

  std::vector<double> python;
  for (int run = 0; run < 5; ++run) {
    QElapsedTimer timer;
    timer.start();
    const int nExit = QProcess::execute(QStringLiteral("python3"),
                                        {QStringLiteral("-c"),
                                         QStringLiteral("import json,sys; json.load(open(sys.argv[1]))"), strFile});
    python.push_back(timer.nsecsElapsed() / 1e6);
    if (nExit != 0)
      std::printf("  python3 failed (%d)\n", nExit);
  }
  std::sort(python.begin(), python.end());
  std::printf("  python3 json.load (whole command): median %.0f ms (best %.0f, worst %.0f)\n",
              python[python.size() / 2], python.front(), python.back());
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  VNRenderCore core;
  BenchRefresh(Option(args, "--workers", 300), Option(args, "--refreshes", 200), Option(args, "--interval", 1));
  BenchResult(Option(args, "--textures", 100000), Option(args, "--layers", 500));
  return 0;
}
