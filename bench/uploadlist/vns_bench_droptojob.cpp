// vns_bench_droptojob (window | core) [--drops N]
//
// One small Maya scene (two 256 KiB textures) from its arrival to the job on
// the local farm: packed by the real 7z, uploaded to a pyftpdlib server on
// the farm's storage folder, unpacked and submitted, with the stand-in Maya
// as analyser and the render core's stage waits shortened as the tests run
// them, so that the workers' own time counts, not their fixed waits.
//
// window: every plugin in-process and signed in; the scene is dropped on the
//   main window, which shows tab 1 and reads the upload list every second.
// core:   the render core with its services and no window; the scene goes
//   in through AddSubmitFiles.
//
// After one drop to warm up, N drops (default 3) of fresh scenes, one at a
// time; prints "drop-to-job MS" for each (until the scene has left the
// upload list with its job on the farm). bench_droptojob.sh runs the two
// modes in turn and pairs them.

#include "vns_drop.h"
#include "vns_farmservice.h"
#include "vns_rendercore.h"
#include "vns_rendercorefixture.h"
#include "vns_rendercoreinterface.h"
#include "vns_signinrig.h"
#include "vns_uploadenv.h"
#include "vns_zqclientfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

const int RUN_WAIT_MS = 120000;

int Option(const QStringList& args, const char* name, int nDefault)
{
  const int nIndex = args.indexOf(QLatin1String(name));
  return nIndex >= 0 && nIndex + 1 < args.size() ? args.at(nIndex + 1).toInt() : nDefault;
}

int Fail(const QString& strWhat)
{
  std::fprintf(stderr, "vns_bench_droptojob: %s\n", qPrintable(strWhat));
  return 1;
}

int JobCount(VNFarmService& farm)
{
  return farm.State().value("jobs").toArray().size();
}

// Hands the scene in and waits until it has left the upload list: woken by
// the render core's list signal (and every 200 ms, in case a stop changes no
// list). The milliseconds; -1 when it stopped with an error or took too long,
// or no job reached the farm.
qint64 DropToJob(VNFarmService& farm, QObject* coreObject, VNRenderCoreInterface* core, const QString& strScene,
                 const std::function<bool()>& fnHandIn)
{
  const int nJobs = JobCount(farm);
  QEventLoop loop;
  QObject::connect(coreObject, SIGNAL(SubmitListChanged(bool)), &loop, SLOT(quit()));
  QTimer wake;
  QObject::connect(&wake, &QTimer::timeout, &loop, &QEventLoop::quit);
  QElapsedTimer clock;
  clock.start();
  if (!fnHandIn())
    return -1;
  wake.start(200);
  bool bFailed = false;
  while (core->GetSubmitList().contains(strScene)) {
    if (core->GetSubmitInfo(strScene).value("errorCode").toInt() != 0 || clock.elapsed() > RUN_WAIT_MS) {
      bFailed = true;
      break;
    }
    loop.exec();
  }
  const qint64 nMs = clock.elapsed();
  if (bFailed) {
    std::fprintf(stderr, "stopped: %s\n", qPrintable(core->GetSubmitInfo(strScene).value("errorMsg").toString()));
    return -1;
  }
  return JobCount(farm) > nJobs ? nMs : -1;
}

int RunDrops(VNFarmService& farm, VNUploadEnv& env, QObject* coreObject, int nDrops,
             const std::function<bool(const QString&)>& fnHandIn)
{
  auto* core = qobject_cast<VNRenderCoreInterface*>(coreObject);
  if (!core)
    return Fail("no render core");
  for (int i = 0; i <= nDrops; ++i) {
    const QString strRun = QStringLiteral("run%1").arg(i);
    const QString strScene =
        env.MakeScene(strRun + "/scenes/shot.ma", {strRun + "/tex/a.png", strRun + "/tex/b.png"}, {}, 256 * 1024);
    const qint64 nMs = DropToJob(farm, coreObject, core, strScene, [&] { return fnHandIn(strScene); });
    if (nMs < 0)
      return Fail(QStringLiteral("drop %1 did not reach its job").arg(i));
    if (i > 0)
      std::printf("drop-to-job %lld\n", nMs);
    else
      std::printf("warm-up %lld\n", nMs);
    std::fflush(stdout);
  }
  return 0;
}

int Window(int nDrops)
{
  VNFarmService farm;
  if (!farm.Start() ||
      !farm.Reset(QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}}}}}))
    return Fail("farm: " + farm.ErrorString());
  VNSignInRig rig(farm);
  VNUploadEnv env;
  if (!env.StartFtp("demo", "demo") || !farm.SetStorageFolder("demo", env.storage.path()) ||
      !env.PrepareFolder(rig.Framework().ProgramFolder()))
    return Fail("ftp or program folder: " + env.ftp.ErrorString());
  VNSignInRig::Write(rig.MainConfig(), env.MainValues(farm));
  VNSignInRig::Write(rig.UsersFile(), VNUploadEnv::UsersValues("demo"));
  QObject* coreObject = nullptr;
  const auto setUp = [&] {
    coreObject = rig.Framework().ServiceObject("VNRenderCoreInterface");
    return VNUploadEnv::SetUpServices(rig.Framework().ServiceObject("VNMayaInterface"), coreObject);
  };
  if (!VNZqClientFixture::SignedIn(farm, rig, QJsonObject(), setUp))
    return Fail("sign-in: " + rig.ErrorString());
  // The plugin holds its own copy of the class: cast by name.
  auto* renderCore = static_cast<VNRenderCore*>(coreObject->qt_metacast("VNRenderCore"));
  if (!renderCore ||
      !QTest::qWaitFor([renderCore] { return renderCore->IsRendererSupported("Maya2020"); }, RUN_WAIT_MS))
    return Fail("analyser");
  return RunDrops(farm, env, coreObject, nDrops, [](const QString& strScene) {
    return VNDropFiles(VNSignInUi::MainWindow(), {strScene});
  });
}

int Core(int nDrops)
{
  VNRenderCoreFixture fixture;
  VNUploadEnv env;
  const QVariantHash users = VNUploadEnv::UsersValues(VNRenderCoreFixture::USER_NAME);
  for (auto it = users.cbegin(); it != users.cend(); ++it)
    fixture.SetUsersValue(it.key(), it.value());
  if (!env.StartFtp(VNRenderCoreFixture::USER_NAME, VNRenderCoreFixture::PASSWORD))
    return Fail("ftp: " + env.ftp.ErrorString());
  // The fixture points the storage back end at its farm itself.
  fixture.SetMainValue("vns.web.s1/ftpserver", env.ftp.Address());
  if (!fixture.Start())
    return Fail(fixture.ErrorString());
  if (!fixture.Farm().SetStorageFolder(VNRenderCoreFixture::USER_NAME, env.storage.path()) ||
      !env.PrepareFolder(fixture.ProgramFolder()))
    return Fail("storage or program folder");
  QObject* coreObject = fixture.ServiceObject("VNRenderCoreInterface");
  if (!VNUploadEnv::SetUpServices(fixture.ServiceObject("VNMayaInterface"), coreObject) || !fixture.SignIn())
    return Fail("services or sign-in");
  if (!QTest::qWaitFor([&] { return fixture.Core()->IsRendererSupported("Maya2020"); }, RUN_WAIT_MS))
    return Fail("analyser");
  return RunDrops(fixture.Farm(), env, coreObject, nDrops, [&](const QString& strScene) {
    fixture.Service()->AddSubmitFiles({strScene});
    return true;
  });
}

} // namespace

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("VNS_BUILD_BIN"))
    qputenv("VNS_BUILD_BIN", VNS_BENCH_PROGRAM_DIR);
  if (qEnvironmentVariableIsEmpty("VNS_TEST_BIN"))
    qputenv("VNS_TEST_BIN", VNS_BENCH_TEST_BIN);
  qputenv("VNS_SOURCE_DIR", VNS_BENCH_SOURCE_DIR);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
  QApplication app(argc, argv);
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  const QStringList args = app.arguments();
  const int nDrops = Option(args, "--drops", 3);
  if (args.size() < 2 || nDrops < 1)
    return Fail("usage: vns_bench_droptojob (window | core) [--drops N]");
  if (args.at(1) == QLatin1String("window"))
    return Window(nDrops);
  if (args.at(1) == QLatin1String("core"))
    return Core(nDrops);
  return Fail("usage: vns_bench_droptojob (window | core) [--drops N]");
}
