// vns_bench_uploadlist [--scenes N] [--seconds S] [--refills R]
//
// Tab 1 of the main window with N uploads (default 300, the most the list
// takes) in the render core, in-process with every built plugin and signed
// in against the local farm service:
// - ShowSubmitList: the time of one refresh of the shown page;
// - FillSubmitList of page 1 beside a bare QTableWidget refilled with the
//   same 20 rows (six items, a check box and a progress bar each), in turn;
// - heartbeat: the largest gap of a 1 ms GUI timer over S seconds (default
//   60) while tab 1 is shown and refreshed every second;
// - resident memory after 10 and after R (default 1000) page refills.
// --slow-events MS lists the events that took MS milliseconds or more to
// deliver while the heartbeat ran (receiver, its class and the event type),
// to find what keeps the GUI thread.

#include "vns_bench_listrig.h"
#include "vns_rendercoreinterface.h"
#include "vns_signinrig.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <functional>

using namespace VNSignInUi;
using namespace VNBenchList;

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

QString Figures(QList<double> values, const char* unit)
{
  std::sort(values.begin(), values.end());
  return QStringLiteral("min %1 / median %2 / max %3 %4")
      .arg(values.first(), 0, 'f', 3)
      .arg(values.at(values.size() / 2), 0, 'f', 3)
      .arg(values.last(), 0, 'f', 3)
      .arg(QLatin1String(unit));
}

// The same page as the window builds it, on a bare table.
void BareRefill(QTableWidget* table, const QStringList& ids)
{
  for (int nRow = table->rowCount() - 1; nRow >= 0; --nRow)
    table->removeRow(nRow);
  table->clearContents();
  table->setRowCount(0);
  for (int i = 0; i < 20 && i < ids.size(); ++i) {
    const int nRow = table->rowCount();
    table->insertRow(nRow);
    for (int nColumn = 0; nColumn < 6; ++nColumn) {
      auto* item = new QTableWidgetItem(nColumn == 4 ? ids.at(i) : QString());
      item->setData(Qt::UserRole, ids.at(i));
      item->setTextAlignment(Qt::AlignCenter);
      item->setToolTip(item->text());
      table->setItem(nRow, nColumn, item);
    }
    auto* box = new QCheckBox(QFileInfo(ids.at(i)).completeBaseName());
    box->setProperty("id", ids.at(i));
    table->setCellWidget(nRow, 0, box);
    auto* bar = new QProgressBar;
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setStyleSheet(QStringLiteral("QProgressBar::chunk{background-color:rgb(255,99,79);}"));
    table->setCellWidget(nRow, 3, bar);
  }
}

} // namespace

int main(int argc, char** argv)
{
  PrepareEnvironment();
  TimedApplication app(argc, argv);
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  const QStringList args = app.arguments();
  const int nSlowMs = Option(args, "--slow-events", 0);
  const int nScenes = Option(args, "--scenes", 300);
  const int nSeconds = Option(args, "--seconds", 60);
  const int nRefills = Option(args, "--refills", 1000);

  VNFarmService farm;
  if (!StartDemoFarm(farm))
    return 1;
  VNSignInRig rig(farm);
  if (!SignInDemo(farm, rig, nScenes, [] { return true; }))
    return 1;
  QObject* window = TopLevelOfClass("VNZqClientPrivate");
  auto* core = rig.Framework().Service<VNRenderCoreInterface>("VNRenderCoreInterface");
  auto* table = Child<QTableWidget>(MainWindow(), "twtLocalTask");
  if (!window || !core || !table) {
    out() << "no window, render core or upload table\n";
    return 1;
  }

  // The scenes wait in the render core as its intake benchmark leaves them.
  QTemporaryDir scenes;
  QStringList files;
  for (int i = 0; i < nScenes; ++i) {
    const QString strFile = scenes.filePath(QStringLiteral("s%1.ma").arg(i, 3, 10, QLatin1Char('0')));
    QFile file(strFile);
    if (file.open(QIODevice::WriteOnly))
      file.write("//Maya ASCII 2020 scene\n");
    files.append(strFile);
  }
  core->AddSubmitFiles(files);
  if (!QTest::qWaitFor([core, nScenes] { return core->GetSubmitCount() == nScenes; }, 60000) ||
      !QTest::qWaitFor([table] { return table->rowCount() == 20; }, 10000)) {
    out() << "the uploads did not come: " << core->GetSubmitCount() << "\n";
    return 1;
  }
  out() << core->GetSubmitCount() << " uploads\n";

  QElapsedTimer clock;
  QList<double> refresh;
  for (int i = 0; i < 200; ++i) {
    clock.start();
    QMetaObject::invokeMethod(window, "ShowSubmitList", Qt::DirectConnection);
    refresh.append(clock.nsecsElapsed() / 1e6);
  }
  out() << "ShowSubmitList, 20 rows of " << nScenes << ": " << Figures(refresh, "ms") << "\n";

  // The same style sheet as the window's table lives under.
  QTableWidget bare;
  bare.setStyleSheet(MainWindow()->styleSheet());
  bare.setColumnCount(6);
  bare.resize(table->size());
  bare.show();
  const QStringList ids = core->GetSubmitList();
  QList<double> ours;
  QList<double> peer;
  QList<double> ratio;
  for (int i = 0; i < 100; ++i) {
    clock.start();
    QMetaObject::invokeMethod(window, "FillSubmitList", Qt::DirectConnection, Q_ARG(int, 1));
    const double dOurs = clock.nsecsElapsed() / 1e6;
    clock.start();
    BareRefill(&bare, ids);
    const double dPeer = clock.nsecsElapsed() / 1e6;
    QApplication::processEvents();
    ours.append(dOurs);
    peer.append(dPeer);
    ratio.append(dOurs / dPeer);
  }
  // What the page's reads of the render core take of it.
  QList<double> reads;
  for (int i = 0; i < 100; ++i) {
    clock.start();
    const QStringList listed = core->GetSubmitList();
    for (int nRow = 0; nRow < 20; ++nRow)
      core->GetSubmitInfo(listed.at(nRow));
    reads.append(clock.nsecsElapsed() / 1e6);
  }
  out() << "FillSubmitList: " << Figures(ours, "ms") << "\n";
  out() << "  of which GetSubmitList and 20 GetSubmitInfo: " << Figures(reads, "ms") << "\n";
  out() << "bare QTableWidget refill: " << Figures(peer, "ms") << "\n";
  out() << "ratio (paired): " << Figures(ratio, "x") << "\n";

  // Tab 1 shown and refreshed every second by the window's own timer, beside
  // the same time with tab 2 shown (no upload refresh): the machine's own gaps.
  // The refills above leave their removed widgets (some 8,000 of both
  // tables) to a deferred delete that processEvents does not run: deleted
  // inside the first heartbeat they would be counted as the list's stall.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const auto largestGap = [nSeconds, nSlowMs, &app](int nTab) {
    Child<QTabWidget>(MainWindow(), "tbwContainer")->setCurrentIndex(nTab);
    Heartbeat heartbeat(1);
    heartbeat.Start();
    app.nSlowMs = nSlowMs;
    QTest::qWait(nSeconds * 1000);
    const qint64 nLargest = heartbeat.Stop();
    app.nSlowMs = 0;
    app.WriteSlow(QStringLiteral("  tab %1: ").arg(nTab));
    return nLargest;
  };
  const qint64 nShown = largestGap(1);
  const qint64 nOther = largestGap(2);
  out() << "heartbeat over " << nSeconds << " s: largest gap " << nShown << " ms with tab 1 shown, " << nOther
        << " ms with tab 2 shown\n";
  Child<QTabWidget>(MainWindow(), "tbwContainer")->setCurrentIndex(1);

  // Outside an event loop a refill's removed cell widgets wait for their
  // deferred delete: hand them over each time, as the running client's loop does.
  const auto memory = [&](const char* name, const std::function<void(int)>& refill) {
    qint64 nAfterTen = 0;
    int nWidgetsAfterTen = 0;
    for (int i = 1; i <= nRefills; ++i) {
      refill(i);
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      if (i == 10) {
        nAfterTen = ResidentKb();
        nWidgetsAfterTen = QApplication::allWidgets().size();
      }
    }
    const qint64 nAfterAll = ResidentKb();
    out() << name << ": resident after 10 refills " << nAfterTen << " kB, after " << nRefills << " " << nAfterAll
          << " kB (" << QString::number(100.0 * (nAfterAll - nAfterTen) / nAfterTen, 'f', 1) << " %), widgets "
          << nWidgetsAfterTen << " -> " << QApplication::allWidgets().size() << "\n";
  };
  memory("FillSubmitList", [window](int i) {
    QMetaObject::invokeMethod(window, "FillSubmitList", Qt::DirectConnection, Q_ARG(int, 1 + i % 3));
  });
  memory("bare refill", [&bare, &ids](int i) { BareRefill(&bare, ids.mid((i % 3) * 20)); });
  out().flush();
  return 0;
}
