// Figures for the communication service's request worker against the local
// render-farm service, which answers at once: requests per second from the
// queue to the response signal, the request thread's CPU per request, and
// what the request thread costs while nothing is queued (CPU and wake-ups),
// how long a user's stop takes while eight submits wait on the service, and
// how long a stop and a page of My Render take while thirty do, held against
// the service's own time for them plus a second.
//
//   bench/bin/vns_bench_communication [requests]

#include "vns_communicationinterface.h"
#include "vns_farmservice.h"
#include "vns_testframework.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <ctime>
#include <functional>

namespace {

QTextStream& out()
{
  static QTextStream stream(stdout);
  return stream;
}

[[noreturn]] void fail(const QString& strWhy)
{
  out() << "failed: " << strWhy << "\n";
  out().flush();
  ::exit(1);
}

// Runs the event loop until done() holds, at most nTimeoutMs.
bool waitFor(const std::function<bool()>& done, int nTimeoutMs)
{
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > nTimeoutMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// The CPU time the request thread has used, read on that thread.
qint64 threadCpuNs(QAbstractEventDispatcher* dispatcher)
{
  qint64 nNs = 0;
  QMetaObject::invokeMethod(
      dispatcher,
      [&nNs] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        nNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
      },
      Qt::BlockingQueuedConnection);
  return nNs;
}

} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsEmpty("VNS_BUILD_BIN"))
    qputenv("VNS_BUILD_BIN", VNS_BENCH_PROGRAM_DIR);
  if (qEnvironmentVariableIsEmpty("VNS_SOURCE_DIR"))
    qputenv("VNS_SOURCE_DIR", VNS_BENCH_SOURCE_DIR);
  VNRegisterParametersType();
  const int nRequests = argc > 1 ? QByteArray(argv[1]).toInt() : 3000;

  VNFarmService farm;
  if (!farm.Start())
    fail(farm.ErrorString());
  const QJsonObject account{{"username", "bench"}, {"password", "bench"}, {"token", "bench-token"}};
  farm.Reset({{"accounts", QJsonArray{account}}});

  VNTestFramework framework;
  {
    const QString strRoot = framework.ProgramFolder();
    QSettings users(strRoot + "/Data/com.vns.users.ini", QSettings::IniFormat);
    users.setValue("vns.general/currentserver", "s1");
    QSettings main(framework.Properties().value("main_config").toString(), QSettings::IniFormat);
    main.setValue("vns.web.s1/server", farm.WebUrl());
  }
  if (!framework.Start({"com.vns.logger_1.0.0", "com.vns.settings_2.0.0", "com.vns.communication_1.0.0"}))
    fail(framework.ErrorString());
  auto* service = framework.Service<VNCommunicationInterface>("VNCommunicationInterface");
  if (!service || service->Init(framework.Properties()) != VN_RET_OK)
    fail("the communication service does not start");
  QThread* thread = service->findChild<QThread*>();
  QAbstractEventDispatcher* dispatcher = nullptr;
  if (!thread || !waitFor([&] { return (dispatcher = QAbstractEventDispatcher::instance(thread)) != nullptr; }, 5000))
    fail("no request thread");

  int nSignIn = 0;
  QObject::connect(service, &VNCommunicationInterface::SignInResponse, [&nSignIn](int nRet, QVariantMap) {
    nSignIn = nRet;
  });
  service->SignIn(1, VNParameters{{"username", "bench"}, {"password", "bench"}});
  if (!waitFor([&] { return nSignIn != 0; }, 10000) || nSignIn != 200)
    fail("sign-in");

  // Throughput: every request queued at once, counted on the request thread
  // as its reply is handled.
  std::atomic<int> nAnswered{0};
  QObject::connect(
      service, &VNCommunicationInterface::ProjectListResponse, dispatcher,
      [&nAnswered](int, QVariantMap) { ++nAnswered; }, Qt::DirectConnection);
  const VNParameters auth{{"username", "bench"}, {"token", "bench-token"}};
  const qint64 nCpuBefore = threadCpuNs(dispatcher);
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < nRequests; ++i)
    service->GetProjectList(1, auth);
  if (!waitFor([&] { return nAnswered.load() >= nRequests; }, 300000))
    fail(QStringLiteral("%1 of %2 answered").arg(nAnswered.load()).arg(nRequests));
  const double dSeconds = double(timer.nsecsElapsed()) / 1e9;
  const double dCpuMs = double(threadCpuNs(dispatcher) - nCpuBefore) / 1e6;
  out() << QStringLiteral("requests through the worker   %1 in %2 s: %3 requests/s\n")
               .arg(nRequests)
               .arg(dSeconds, 0, 'f', 2)
               .arg(nRequests / dSeconds, 0, 'f', 0);
  out() << QStringLiteral("request thread CPU            %1 ms, %2 us per request\n")
               .arg(dCpuMs, 0, 'f', 0)
               .arg(dCpuMs * 1000.0 / nRequests, 0, 'f', 1);
  out().flush();

  // A user's commands behind the client's own: submits that the service
  // holds, then the user's commands, each timed from its call to its answer
  // and held against the service's own time for it plus a second.
  std::atomic<int> nSubmits{0};
  std::atomic<bool> bStopped{false};
  std::atomic<bool> bListed{false};
  QObject::connect(
      service, &VNCommunicationInterface::SubmitSceneResponse, dispatcher,
      [&nSubmits](int, QVariantMap) { ++nSubmits; }, Qt::DirectConnection);
  QObject::connect(
      service, &VNCommunicationInterface::StopJobResponse, dispatcher,
      [&bStopped](int, QVariantMap) { bStopped = true; }, Qt::DirectConnection);
  QObject::connect(
      service, &VNCommunicationInterface::JobListResponse, dispatcher,
      [&bListed](int, QVariantMap) { bListed = true; }, Qt::DirectConnection);
  const auto behindHeld = [&](int nHeld, int nFarmMs, bool bPage) {
    nSubmits = 0;
    bStopped = false;
    bListed = false;
    if (!farm.AddFault({{"path", "/api/job/submit"}, {"mode", "delay"}, {"delay_ms", 60000}, {"until_cleared", true}}))
      fail("the submits' fault");
    for (const char* strPath : {"/api/job/stop", "/api/job/list"}) {
      if (nFarmMs > 0 && !farm.AddFault({{"path", strPath}, {"mode", "delay"}, {"delay_ms", nFarmMs}}))
        fail("the commands' fault");
    }
    const int nBefore = farm.Requests("/api/job/submit").size();
    for (int i = 0; i < nHeld; ++i) {
      VNParameters submit(auth);
      submit.insert("job_name", QStringLiteral("bench%1.mb").arg(i));
      submit.insert("identifier", QStringLiteral("CPU:%1").arg(i));
      service->SubmitScene(1, submit);
    }
    if (!waitFor([&] { return farm.Requests("/api/job/submit").size() >= nBefore + 4; }, 10000))
      fail("the submits do not reach the service");
    QElapsedTimer timer;
    timer.start();
    if (bPage) {
      VNParameters page(auth);
      page.insert("page", 2);
      page.insert("pageSize", 20);
      page.insert("identifier", 0);
      service->GetJobList(1, page);
    }
    VNParameters stop(auth);
    stop.insert("id[0]", "1001");
    service->StopJobs(1, stop);
    qint64 nStopMs = -1;
    qint64 nPageMs = -1;
    waitFor(
        [&] {
          if (nStopMs < 0 && bStopped.load())
            nStopMs = timer.elapsed();
          if (nPageMs < 0 && bListed.load())
            nPageMs = timer.elapsed();
          return nStopMs >= 0 && (!bPage || nPageMs >= 0);
        },
        60000);
    farm.ClearFaults();
    if (nStopMs < 0 || (bPage && nPageMs < 0))
      fail("a command behind the held submits is not answered");
    if (!waitFor([&] { return nSubmits.load() >= nHeld; }, 120000))
      fail("the held submits are not answered");
    const auto verdict = [nFarmMs](qint64 nMs) {
      return nMs <= nFarmMs + 1000 ? QStringLiteral("within") : QStringLiteral("OVER");
    };
    out() << QStringLiteral("stop behind %1 held submits    answered in %2 ms (%3 the service's %4 ms + 1 s)\n")
                 .arg(nHeld)
                 .arg(nStopMs)
                 .arg(verdict(nStopMs))
                 .arg(nFarmMs);
    if (bPage)
      out() << QStringLiteral("job-list page behind %1 held   answered in %2 ms (%3 the service's %4 ms + 1 s)\n")
                   .arg(nHeld)
                   .arg(nPageMs)
                   .arg(verdict(nPageMs))
                   .arg(nFarmMs);
    out().flush();
  };
  behindHeld(8, 0, false);
  // A page of My Render leaves at the pending requests' pace (a second).
  behindHeld(30, 300, true);

  // Idle: nothing queued; the one-second poll of the pending job list and
  // user info is all that should wake the thread.
  std::atomic<int> nWakeUps{0};
  QObject::connect(
      dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [&nWakeUps] { ++nWakeUps; },
      Qt::DirectConnection);
  waitFor([] { return false; }, 1000);
  const int nWakeUpsBefore = nWakeUps.load();
  const qint64 nIdleBefore = threadCpuNs(dispatcher);
  QElapsedTimer idle;
  idle.start();
  waitFor([] { return false; }, 5000);
  const double dIdleSeconds = double(idle.nsecsElapsed()) / 1e9;
  const double dIdleCpuMs = double(threadCpuNs(dispatcher) - nIdleBefore) / 1e6;
  // Two of the counted passes are this program's own CPU readings.
  const int nIdleWakeUps = nWakeUps.load() - nWakeUpsBefore - 2;
  out() << QStringLiteral("idle request thread           %1 ms CPU in %2 s (%3 %), %4 wake-ups/s\n")
               .arg(dIdleCpuMs, 0, 'f', 2)
               .arg(dIdleSeconds, 0, 'f', 1)
               .arg(100.0 * dIdleCpuMs / 1000.0 / dIdleSeconds, 0, 'f', 3)
               .arg(nIdleWakeUps / dIdleSeconds, 0, 'f', 1);
  out().flush();
  return 0;
}
