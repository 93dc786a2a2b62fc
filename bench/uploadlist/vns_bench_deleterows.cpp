// vns_bench_deleterows [--scenes N] [--settle MS] [--slow-events MS]
//
// The GUI thread while many uploads come back to the list or leave it at
// once, with the main window on tab 1, every plugin in-process and signed
// in against the local farm service. First the restore: the largest gap of
// a 5 ms GUI timer from the sign-in's look at the records until every one
// of the N rows is listed and the page shows them (the window's goal: no
// gap above 100 ms). Then two rounds:
// - delete: N rows (default 300, the most the list takes) restored by the
//   start from their records and at rest, a quarter each as a restart
//   leaves them: a CPU kind failed, a CPU kind unconfirmed and searched for,
//   nothing sent (its analysis failed: no analyser here), a record that does
//   not read. StopSubmit(all, true) and the page built again at once, as
//   the window's delete does;
// - quit: N uploads dropped and waiting, no worker started, their records
//   a third each nothing sent, unconfirmed and accepted;
//   StopSubmit(all, false), the quit's (and the sign-out's) stop.
// For each: how long the call itself took, the largest gap of a 5 ms GUI
// timer from just before the call until the list and the table are empty
// and MS more (default 1500) have passed, and when the list was empty.
// After the delete, whether the users file on disk holds what it should
// (the failed, unconfirmed and damaged records kept and marked deleted,
// the others gone) and whether anything was sent.
// First the same heartbeat over two idle seconds: the machine's own gaps.
// --slow-events MS lists the events that took MS milliseconds or more to
// deliver meanwhile (receiver, its class and the event type).
//
// VNS_BUILD_BIN may name another build's program folder, so that two
// builds' plugins are measured by the same program.

#include "vns_bench_listrig.h"
#include "vns_rendercore.h"
#include "vns_rendercoreinterface.h"
#include "vns_scenerecord.h"
#include "vns_settingsinterface.h"
#include "vns_signinrig.h"
#include "vns_submitexchange.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace VNSignInUi;
using namespace VNBenchList;

namespace {

// Set once the render core has looked for the account's records to bring
// back: scenes listed before would come back after their removal.
std::atomic<bool> s_bRestoreLooked{false};

void Messages(QtMsgType, const QMessageLogContext&, const QString& strText)
{
  if (strText.contains(QLatin1String("scenes to restore")))
    s_bRestoreLooked = true;
}

// A record as a submission leaves it: one CPU kind with a few layers.
QString Record(VNSubmitExchange::State state, int nScene)
{
  VNSubmitExchange exchange;
  exchange.strJobName = QStringLiteral("s%1").arg(nScene);
  exchange.strRemoteScene = QStringLiteral("/proj/scenes/s%1.ma").arg(nScene);
  exchange.mapOrigin.insert(QStringLiteral("kind"), QStringLiteral("drop"));
  VNSubmitExchange::Kind& kind = exchange[QStringLiteral("CPU")];
  kind.state = state;
  kind.nSend = 1;
  kind.nSentMs = 1700000000000 + nScene;
  kind.sltLayers = QStringList{"beauty", "shadow", "ao"};
  kind.sltCameras = QStringList{"camMain"};
  kind.sltFrames = QStringList{"1-100", "1-100", "1-100"};
  kind.sltRenderers = QStringList{"arnold"};
  kind.strPool = QStringLiteral("cpu-pool");
  if (state == VNSubmitExchange::Accepted)
    kind.sltJobs = QStringList{QString::number(500000 + nScene)};
  return exchange.ToRecord();
}

// What a start leaves of the restored scene nScene (a quarter of each).
enum Restored { RestoredFailed, RestoredUnconfirmed, RestoredNotSent, RestoredDamaged };

Restored RestoredKind(int nScene)
{
  return Restored(nScene % 4);
}

QVariant RestoredRecord(int nScene)
{
  switch (RestoredKind(nScene)) {
  case RestoredFailed:
    return Record(VNSubmitExchange::Failed, nScene);
  case RestoredUnconfirmed:
    return Record(VNSubmitExchange::Unconfirmed, nScene);
  case RestoredNotSent: {
    VNSubmitExchange exchange;
    exchange.mapOrigin.insert(QStringLiteral("kind"), QStringLiteral("drop"));
    return exchange.ToRecord();
  }
  case RestoredDamaged:
    break;
  }
  // Cut short as a full disk leaves it.
  return Record(VNSubmitExchange::Unconfirmed, nScene).left(40);
}

// A restored row waits for the user (its error) or for the service's
// confirmation (its notice).
bool AtRest(const QVariantMap& entry)
{
  return entry.value(QStringLiteral("errorCode")).toInt() != 0 ||
         !entry.value(QStringLiteral("notice")).toString().isEmpty();
}

struct Round
{
  qint64 nCallMs = -1;
  qint64 nEmptyMs = -1;
  qint64 nLargestGapMs = -1;
  bool bEmptied = false;
};

} // namespace

int main(int argc, char** argv)
{
  PrepareEnvironment();
  TimedApplication app(argc, argv);
  qInstallMessageHandler(&Messages);
  const QStringList args = app.arguments();
  const int nScenes = Option(args, "--scenes", 300);
  const int nSettleMs = Option(args, "--settle", 1500);
  const int nSlowMs = Option(args, "--slow-events", 0);

  VNFarmService farm;
  if (!StartDemoFarm(farm))
    return 1;
  const QString strGroup = QStringLiteral("demo.s1.scenefile/");
  QTemporaryDir scenes;
  const auto makeScenes = [&](const QString& strPrefix) {
    QStringList files;
    for (int i = 0; i < nScenes; ++i) {
      const QString strFile = scenes.filePath(QStringLiteral("%1%2.ma").arg(strPrefix).arg(i, 3, 10, QLatin1Char('0')));
      QFile file(strFile);
      if (file.open(QIODevice::WriteOnly))
        file.write("//Maya ASCII 2020 scene\n");
      files.append(strFile);
    }
    return files;
  };
  const QStringList restored = makeScenes(QStringLiteral("r"));
  QVariantHash records;
  for (int i = 0; i < nScenes; ++i)
    records.insert(strGroup + VNSceneRecord::Key(restored.at(i)), RestoredRecord(i));

  VNSignInRig rig(farm);
  if (!SignInDemo(farm, rig, nScenes, [] { return s_bRestoreLooked.load(); }, records))
    return 1;
  QObject* coreObject = rig.Framework().ServiceObject("VNRenderCoreInterface");
  auto* core = rig.Framework().Service<VNRenderCoreInterface>("VNRenderCoreInterface");
  // The plugin holds its own copy of the class: cast by name.
  auto* coreClass = coreObject ? static_cast<VNRenderCore*>(coreObject->qt_metacast("VNRenderCore")) : nullptr;
  auto* table = Child<QTableWidget>(MainWindow(), "twtLocalTask");
  auto* tabs = Child<QTabWidget>(MainWindow(), "tbwContainer");
  if (!core || !coreClass || !table || !tabs || !coreClass->SettingsService()) {
    out() << "no render core, settings, upload table or tabs\n";
    return 1;
  }
  {
    // The rows come back a few seconds after the sign-in looked at the
    // records; the heartbeat runs from that look on.
    Heartbeat restoring(5);
    restoring.Start();
    app.nSlowMs = nSlowMs;
    QElapsedTimer clock;
    clock.start();
    const bool bListed = QTest::qWaitFor(
        [&] { return core->GetSubmitCount() == nScenes && tabs->currentIndex() == 1 && table->rowCount() > 0; },
        60000);
    const qint64 nListedMs = clock.elapsed();
    QTest::qWait(200);
    const qint64 nLargestGapMs = restoring.Stop();
    app.nSlowMs = 0;
    out() << "restore: " << nScenes << " rows, "
          << (bListed ? QStringLiteral("listed and shown after %1 ms").arg(nListedMs)
                      : QStringLiteral("(not listed: %1 of them)").arg(core->GetSubmitCount()))
          << ", largest GUI gap " << nLargestGapMs << " ms\n";
    app.WriteSlow(QStringLiteral("  "));
    out().flush();
  }
  const auto setNextJobMs = [&](int nNextJobMs) {
    QMetaObject::invokeMethod(coreObject, "SetTimings", Qt::DirectConnection, Q_ARG(int, nNextJobMs),
                              Q_ARG(int, 3000), Q_ARG(int, 500), Q_ARG(int, 30000));
  };
  // The restore comes 3 s after the sign-in; its rows take their turns
  // quickly, one each tick, until all of them are at rest.
  setNextJobMs(10);
  const auto allAtRest = [&] {
    const QStringList ids = core->GetSubmitList();
    for (const QString& strId : ids) {
      if (!AtRest(core->GetSubmitInfo(strId)))
        return false;
    }
    return ids.size() == nScenes;
  };
  if (!QTest::qWaitFor(allAtRest, 90000)) {
    out() << "the restored rows did not come to rest: " << core->GetSubmitCount() << " listed\n";
    return 1;
  }
  // The usual tick again, as the client runs.
  setNextJobMs(3000);
  tabs->setCurrentIndex(1);
  QTest::qWait(500);

  Heartbeat heartbeat(5);
  const auto idleGap = [&]() {
    heartbeat.Start();
    QTest::qWait(2000);
    return heartbeat.Stop();
  };

  const auto measure = [&](bool bDelete) {
    Round round;
    heartbeat.Start();
    app.nSlowMs = nSlowMs;
    QTest::qWait(200);
    QElapsedTimer clock;
    const QStringList ids = core->GetSubmitList();
    // Called from the event loop, as the window's click calls it: its own
    // time is a gap of the heartbeat too. The delete builds the page again
    // right after the call, as the window's delete does.
    QTimer::singleShot(0, [&] {
      clock.start();
      core->StopSubmit(ids, bDelete);
      if (bDelete) {
        QMetaObject::invokeMethod(MainWindow(), "ShowPageButtons", Qt::DirectConnection, Q_ARG(int, 1),
                                  Q_ARG(int, core->GetSubmitCount()));
        QMetaObject::invokeMethod(MainWindow(), "FillSubmitList", Qt::DirectConnection, Q_ARG(int, 1));
      }
      round.nCallMs = clock.elapsed();
    });
    round.bEmptied = QTest::qWaitFor(
        [&] { return round.nCallMs >= 0 && core->GetSubmitCount() == 0 && table->rowCount() == 0; }, 120000);
    round.nEmptyMs = clock.elapsed();
    QTest::qWait(nSettleMs);
    round.nLargestGapMs = heartbeat.Stop();
    app.nSlowMs = 0;
    app.WriteSlow(QStringLiteral("  "));
    return round;
  };

  const auto report = [&](const char* name, const Round& round) {
    out() << name << ": " << nScenes << " rows, call " << round.nCallMs << " ms, list empty after "
          << (round.bEmptied ? QString::number(round.nEmptyMs) + " ms"
                             : QStringLiteral("(not emptied: %1 listed, %2 rows)")
                                   .arg(core->GetSubmitCount())
                                   .arg(table->rowCount()))
          << ", largest GUI gap " << round.nLargestGapMs << " ms\n";
    out().flush();
  };

  out() << "idle: largest GUI gap " << idleGap() << " ms\n";
  const int nSubmitsBefore = farm.Requests(QStringLiteral("/api/job/submit")).size();
  const Round deleted = measure(true);
  report("delete", deleted);
  // On disk: the failed, unconfirmed and damaged records stay, marked
  // deleted; the others are gone. Read from a copy: a QSettings of the file
  // itself would share the settings service's object, writes not yet saved
  // included.
  const QString strCopy = scenes.filePath(QStringLiteral("users-after-delete.ini"));
  QFile::copy(rig.UsersFile(), strCopy);
  QSettings users(strCopy, QSettings::IniFormat);
  int nWrong = 0;
  for (int i = 0; i < nScenes; ++i) {
    const QVariant varRecord = users.value(strGroup + VNSceneRecord::Key(restored.at(i)));
    const bool bKept = varRecord.isValid() &&
                       VNSubmitExchange::FromRecord(varRecord).mapOrigin.value(QStringLiteral("deleted")).toBool();
    if (bKept != (RestoredKind(i) != RestoredNotSent) || (!bKept && varRecord.isValid()))
      ++nWrong;
  }
  out() << "delete: users file on disk "
        << (nWrong == 0 ? QStringLiteral("as expected") : QStringLiteral("%1 records wrong").arg(nWrong))
        << ", submits sent " << farm.Requests(QStringLiteral("/api/job/submit")).size() - nSubmitsBefore << "\n";

  // Dropped uploads waiting their turn, their records of three kinds.
  const QStringList dropped = makeScenes(QStringLiteral("q"));
  setNextJobMs(600000);
  core->AddSubmitFiles(dropped);
  if (!QTest::qWaitFor([&] { return core->GetSubmitCount() == nScenes; }, 60000) ||
      !QTest::qWaitFor([&] { return table->rowCount() == qMin(20, nScenes); }, 10000)) {
    out() << "the uploads did not come: " << core->GetSubmitCount() << "\n";
    return 1;
  }
  QVariantMap kinds;
  for (int i = 0; i < nScenes; ++i) {
    if (i % 3 == 1)
      kinds.insert(strGroup + VNSceneRecord::Key(dropped.at(i)), Record(VNSubmitExchange::Unconfirmed, i));
    else if (i % 3 == 2)
      kinds.insert(strGroup + VNSceneRecord::Key(dropped.at(i)), Record(VNSubmitExchange::Accepted, i));
  }
  coreClass->SettingsService()->SetValues(coreClass->UsersHandle(), kinds);
  tabs->setCurrentIndex(1);
  // What the filling left to do is done before the clock starts.
  QTest::qWait(500);
  report("quit", measure(false));
  return 0;
}
