// vns_bench_intake [--scenes N]
//
// AddSubmitFiles of N scenes (default 300, the most the list takes) on the
// render-core plugin in an in-process framework, signed in against the
// local farm service: the time until every scene waits as a worker in stage
// 0 and the resident memory it added, beside N bare QThreads each running
// one QObject; and how often the users file was written for the records.

#include "vns_rendercore.h"
#include "vns_rendercorefixture.h"
#include "vns_rendercoreinterface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

qint64 ResidentKb()
{
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').first().toLongLong();
  return -1;
}

void Settle(int nMs)
{
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < nMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Writes of one file in a folder: QSettings saves through a temporary file
// renamed over it, a plain write closes it written.
int CountWrites(int fd, const QByteArray& name)
{
  int nWrites = 0;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0)
      break;
    for (ssize_t offset = 0; offset < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      if (event->len && name == event->name && (event->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)))
        ++nWrites;
      offset += ssize_t(sizeof(inotify_event)) + event->len;
    }
  }
  return nWrites;
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int nIndex = args.indexOf(QStringLiteral("--scenes"));
  const int nScenes = nIndex >= 0 && nIndex + 1 < args.size() ? args.at(nIndex + 1).toInt() : 300;

  // The bare figure, twice: the first round also pays for the heap's
  // per-thread arenas, which the workers later find in place.
  for (int nRound = 1; nRound <= 2; ++nRound) {
    Settle(200);
    const qint64 nBefore = ResidentKb();
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<QThread>> threads;
    std::vector<QObject*> objects;
    for (int i = 0; i < nScenes; ++i) {
      auto thread = std::make_unique<QThread>();
      thread->setObjectName(QStringLiteral("scene %1").arg(i));
      auto* pObject = new QObject();
      QObject::connect(thread.get(), &QThread::finished, pObject, &QObject::deleteLater);
      pObject->moveToThread(thread.get());
      thread->start();
      threads.push_back(std::move(thread));
    }
    const double fMs = timer.nsecsElapsed() / 1e6;
    const qint64 nAfter = ResidentKb();
    std::printf("%d bare QThreads with one QObject each, round %d: %.1f ms, %lld kB resident added\n", nScenes,
                nRound, fMs, static_cast<long long>(nAfter - nBefore));
    for (auto& thread : threads) {
      thread->quit();
      thread->wait();
    }
  }

  VNRenderCoreFixture fixture;
  fixture.SetMainValue(QStringLiteral("vns.general/maxscenecount"), 300);
  if (!fixture.Start() || !fixture.SignIn()) {
    std::fprintf(stderr, "fixture: %s\n", qPrintable(fixture.ErrorString()));
    return 1;
  }
  QStringList scenes;
  for (int i = 0; i < nScenes; ++i)
    scenes.append(fixture.MakeScene(QStringLiteral("s%1/scene_%2.mb").arg(i / 50).arg(i, 3, 10, QLatin1Char('0'))));
  // Let the sign-in's own settings writes land before counting.
  Settle(1500);

  const int fd = inotify_init1(IN_NONBLOCK);
  inotify_add_watch(fd, QFile::encodeName(fixture.ProgramFolder() + QStringLiteral("/Data")).constData(),
                    IN_MOVED_TO | IN_CLOSE_WRITE);
  CountWrites(fd, QByteArrayLiteral("com.vns.users.ini"));

  const qint64 nBefore = ResidentKb();
  QElapsedTimer timer;
  timer.start();
  fixture.Service()->AddSubmitFiles(scenes);
  int nWaiting = 0;
  for (const QString& strScene : scenes)
    nWaiting += fixture.Service()->GetSubmitInfo(strScene).value(QStringLiteral("status")).toInt() == 0;
  const double fMs = timer.nsecsElapsed() / 1e6;
  const qint64 nAfter = ResidentKb();
  std::printf("AddSubmitFiles of %d scenes: %.1f ms until %d wait in stage 0, %lld kB resident added\n", nScenes,
              fMs, nWaiting, static_cast<long long>(nAfter - nBefore));

  Settle(3000);
  std::printf("users file written %d times for the %d records\n",
              CountWrites(fd, QByteArrayLiteral("com.vns.users.ini")), nScenes);
  close(fd);
  return 0;
}
