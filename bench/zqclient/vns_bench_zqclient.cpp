// The main window against the local render-farm service.
//
// Start: from the framework's start to the shown main window with the
// remembered demo account's panel filled, over the given number of starts,
// beside a bare QUiLoader program step (load the same form from its file and
// show it) plus curl posting the same sign-in to the same service. Each
// start is also split into its steps (medians): where the time goes.
//
// Requests: every request the service receives per path from a sign-in
// through the given idle time, then again after a second sign-in.
//
// Heartbeat: the largest gap of a 1 ms GUI timer from the launched sign-in
// window through the automatic sign-in and two language switches, in wall and
// in GUI-thread processor time, with the event deliveries that cost the most
// ("heartbeat" as the only argument: that alone, in a fresh process).
//
// Memory: resident size before and after the given number of
// user-information ticks at 5 ms (VNS_ZQCLIENT_USERINFO_MS is set here).

#include "vns_commonframework.h"
#include "vns_communicationinterface.h"
#include "vns_farmservice.h"
#include "vns_signinrig.h"
#include "vns_uiloaderinterface.h"
#include "vns_bench_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QPaintEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QUiLoader>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>

using namespace VNSignInUi;
using namespace VNBenchWindow;

namespace {

bool PanelFilled()
{
  QWidget* form = MainWindow();
  auto* balance = form ? form->findChild<QLabel*>("lblRmb") : nullptr;
  return form && form->isVisible() && balance && !balance->text().isEmpty();
}

QMap<QString, int> RequestsByPath(VNFarmService& farm)
{
  QMap<QString, int> counts;
  const QJsonArray requests = farm.Requests();
  for (const QJsonValue& request : requests)
    ++counts[request.toObject().value("path").toString()];
  return counts;
}

void PrintRequests(const QString& strTitle, const QMap<QString, int>& counts)
{
  out() << strTitle << "\n";
  for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
    out() << "  " << it.key() << ": " << it.value() << "\n";
  out().flush();
}

// The calling thread's processor time so far.
qint64 ThreadCpuUs()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The largest gap between the ticks of a 1 ms timer while it runs, in wall
// time and in the GUI thread's own processor time: on a loaded machine the
// wall gap also holds the time the thread waited for a processor, the
// processor time only what the thread itself did between two ticks.
class Heartbeat : public QObject
{
public:
  Heartbeat()
  {
    m_clock.start();
    m_nLastCpuUs = ThreadCpuUs();
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const qint64 nNow = m_clock.elapsed();
      m_nMaxGap = qMax(m_nMaxGap, nNow - m_nLast);
      m_nLast = nNow;
      const qint64 nCpuUs = ThreadCpuUs();
      m_nMaxCpuUs = qMax(m_nMaxCpuUs, nCpuUs - m_nLastCpuUs);
      m_nLastCpuUs = nCpuUs;
    });
    m_timer.start();
  }
  qint64 MaxGap() const { return m_nMaxGap; }
  qint64 MaxCpuGap() const { return m_nMaxCpuUs / 1000; }

private:
  QElapsedTimer m_clock;
  QTimer m_timer;
  qint64 m_nLast = 0;
  qint64 m_nMaxGap = 0;
  qint64 m_nLastCpuUs = 0;
  qint64 m_nMaxCpuUs = 0;
};

// The application with each outermost event delivery timed while Watch is
// on: the longest ones name what held the GUI thread.
class TimedApplication : public QApplication
{
public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override
  {
    // Only the GUI thread's deliveries: the workers' do not hold the window.
    if (!m_bWatch || QThread::currentThread() != thread())
      return QApplication::notify(receiver, event);
    // Inside a delivery only the paints are timed: what a window's paint
    // spends its time on.
    if (m_nDepth > 0) {
      if (event->type() != QEvent::Paint || !receiver->isWidgetType())
        return QApplication::notify(receiver, event);
      const QRect rect = static_cast<QPaintEvent*>(event)->rect();
      const qint64 nCpuBefore = ThreadCpuUs();
      const bool bResult = QApplication::notify(receiver, event);
      m_paints.append(qMakePair(ThreadCpuUs() - nCpuBefore,
                                QStringLiteral("%1 \"%2\" %3x%4").arg(QLatin1String(receiver->metaObject()->className()),
                                                                   receiver->objectName()).arg(rect.width()).arg(rect.height())));
      return bResult;
    }
    ++m_nDepth;
    QElapsedTimer clock;
    clock.start();
    const int nType = event->type();
    // A timer is named by the object that owns it.
    const QObject* owner = qobject_cast<QTimer*>(receiver) && receiver->parent() ? receiver->parent() : nullptr;
    const QString strWhat = QStringLiteral("%1%2 \"%3\" event %4")
                                .arg(QLatin1String(receiver->metaObject()->className()),
                                     owner ? QStringLiteral(" of ") + QLatin1String(owner->metaObject()->className())
                                           : QString(),
                                     receiver->objectName())
                                .arg(nType);
    const qint64 nCpuBefore = ThreadCpuUs();
    const bool bResult = QApplication::notify(receiver, event);
    const qint64 nMs = clock.elapsed();
    const qint64 nCpuMs = (ThreadCpuUs() - nCpuBefore) / 1000;
    --m_nDepth;
    // Ranked by the thread's own processor time: on a loaded machine the
    // wall time mostly measures the wait for a processor.
    if (nMs >= 20 || nCpuMs >= 5)
      m_slow.append(qMakePair(nCpuMs, QStringLiteral("%1 ms processor (%2 ms wall) ").arg(nCpuMs).arg(nMs) + strWhat));
    return bResult;
  }

  void Watch(bool bOn) { m_bWatch = bOn; }
  // The paint events inside deliveries that cost the most processor time,
  // with the area painted. A paint event covers its widget alone: the
  // background fill before it and the children after it are not in it.
  QStringList SlowestPaints(int nCount)
  {
    std::sort(m_paints.begin(), m_paints.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    qint64 nTotalUs = 0;
    for (const auto& paint : qAsConst(m_paints))
      nTotalUs += paint.first;
    QStringList slt{QStringLiteral("%1 paint events, %2 ms processor in all").arg(m_paints.size()).arg(nTotalUs / 1000.0, 0, 'f', 1)};
    for (int i = 0; i < m_paints.size() && i < nCount; ++i)
      slt.append(QStringLiteral("%1 ms processor ").arg(m_paints.at(i).first / 1000.0, 0, 'f', 1) + m_paints.at(i).second);
    return slt;
  }
  // The slowest deliveries, longest first.
  QStringList Slowest(int nCount)
  {
    std::sort(m_slow.begin(), m_slow.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList slt;
    for (int i = 0; i < m_slow.size() && i < nCount; ++i)
      slt.append(m_slow.at(i).second);
    return slt;
  }

private:
  bool m_bWatch = false;
  int m_nDepth = 0;
  QList<QPair<qint64, QString>> m_slow;
  QList<QPair<qint64, QString>> m_paints;
};

// The moments of one start, in ms from the framework's start. The web
// client's replies are stamped on its request thread as they are emitted.
struct StartSteps
{
  double fStarted = 0;    // every plugin installed and started
  double fInit = 0;       // the portal's Init: services attached
  double fCreated = 0;    // CreateInstance: the main window's forms built
  double fLaunched = 0;   // Launch: sign-in window up, its request sent
  std::atomic<qint64> nSignInNs{0};
  double fShown = 0;      // the main window's first show
  std::atomic<qint64> nUserInfoNs{0};
  std::atomic<qint64> nNextUserInfoNs{0};
  double fFilled = 0;
};

// Stamps the main window's first show.
class ShowStamp : public QObject
{
public:
  ShowStamp(const QElapsedTimer& clock, double& fShown) : m_clock(clock), m_fShown(fShown) {}
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::Show && m_fShown == 0 && watched->objectName() == QLatin1String("VNZqClientForm"))
      m_fShown = m_clock.nsecsElapsed() / 1e6;
    return false;
  }

private:
  const QElapsedTimer& m_clock;
  double& m_fShown;
};

double Median(QList<double> values)
{
  std::sort(values.begin(), values.end());
  return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// One start, step by step, into steps; false (with the reason on the output)
// when a step fails.
bool TimedStart(VNSignInRig& rig, StartSteps& steps)
{
  QElapsedTimer clock;
  ShowStamp show(clock, steps.fShown);
  qApp->installEventFilter(&show);
  const auto ms = [&clock] { return clock.nsecsElapsed() / 1e6; };
  clock.start();
  bool bOk = rig.Start();
  steps.fStarted = ms();
  auto* portal = bOk ? rig.Framework().Service<VNBaseInterface>("VNBaseInterface") : nullptr;
  QVariant instance;
  bOk = portal && portal->Init(rig.Framework().Properties()) == VN_RET_OK;
  steps.fInit = ms();
  auto* web = rig.Framework().Service<VNCommunicationInterface>("VNCommunicationInterface");
  QMetaObject::Connection signIn, userInfo;
  if (bOk && web) {
    signIn = QObject::connect(web, &VNCommunicationInterface::SignInResponse, [&steps, &clock](int, const QVariantMap&) {
      qint64 nNone = 0;
      steps.nSignInNs.compare_exchange_strong(nNone, clock.nsecsElapsed());
    });
    userInfo = QObject::connect(web, &VNCommunicationInterface::UserInfoResponse, [&steps, &clock](int, const QVariantMap&) {
      qint64 nNone = 0;
      if (steps.nUserInfoNs.compare_exchange_strong(nNone, clock.nsecsElapsed()))
        return;
      nNone = 0;
      steps.nNextUserInfoNs.compare_exchange_strong(nNone, clock.nsecsElapsed());
    });
  }
  bOk = bOk && portal->CreateInstance(instance, VNParameters()) == VN_RET_OK;
  steps.fCreated = ms();
  bOk = bOk && portal->Launch(instance, VNParameters()) == VN_RET_OK;
  steps.fLaunched = ms();
  bOk = bOk && WaitFor(PanelFilled);
  steps.fFilled = ms();
  // The next user-information reply: the window asks every 5 ms here, so
  // it comes with the web client's next send of its pending requests.
  bOk = bOk && WaitFor([&steps] { return steps.nNextUserInfoNs.load() != 0; }, 5000);
  qApp->removeEventFilter(&show);
  QObject::disconnect(signIn);
  QObject::disconnect(userInfo);
  if (!bOk)
    out() << "start failed: " << rig.ErrorString() << " (steps at " << steps.fStarted << ", " << steps.fInit << ", "
          << steps.fCreated << ", " << steps.fLaunched << ", " << steps.fFilled << " ms; replies at "
          << steps.nSignInNs / 1e6 << ", " << steps.nUserInfoNs / 1e6 << ", " << steps.nNextUserInfoNs / 1e6
          << " ms)\n";
  return bOk;
}

} // namespace

int main(int argc, char** argv)
{
  qputenv("VNS_ZQCLIENT_USERINFO_MS", "5");
  QTemporaryDir configHome;
  PrepareEnvironment(configHome);
  TimedApplication app(argc, argv);
  // "heartbeat" alone measures one heartbeat in this fresh process and stops:
  // run in turns with another build's program folder (VNS_BUILD_BIN) to
  // compare the two.
  const bool bHeartbeatOnly = argc > 1 && qstrcmp(argv[1], "heartbeat") == 0;
  const int nStarts = bHeartbeatOnly ? 0 : argc > 1 ? atoi(argv[1]) : 10;
  const int nIdleSeconds = argc > 2 ? atoi(argv[2]) : 60;
  const int nTicks = argc > 3 ? atoi(argv[3]) : 1000;

  VNFarmService farm;
  if (!StartFarm(farm))
    return 1;
  const QJsonObject seed{{"accounts", QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}}}}};

  // Start to the filled panel, beside the bare form and curl.
  QList<double> ours, bare, bareForm;
  QMap<QString, QList<double>> stepTimes;
  for (int i = 0; i < nStarts; ++i) {
    farm.Reset(seed);
    QElapsedTimer clock;
    {
      VNSignInRig rig(farm);
      VNSignInRig::Write(rig.UsersFile(), AutoSignIn());
      VNSignInRig::Write(rig.MainConfig(), {{"vns.web/authserver", farm.AuthUrl()}});
      StartSteps steps;
      if (!TimedStart(rig, steps))
        return 1;
      ours.append(steps.fFilled);
      const double fSignIn = steps.nSignInNs / 1e6;
      const double fUserInfo = steps.nUserInfoNs / 1e6;
      stepTimes["1 plugins installed and started"].append(steps.fStarted);
      stepTimes["2 portal Init (services attached)"].append(steps.fInit - steps.fStarted);
      stepTimes["3 CreateInstance (forms built)"].append(steps.fCreated - steps.fInit);
      stepTimes["4 Launch (sign-in window, request sent)"].append(steps.fLaunched - steps.fCreated);
      stepTimes["5 Launch to the sign-in reply"].append(fSignIn - steps.fLaunched);
      stepTimes["6 sign-in reply to the main window shown"].append(steps.fShown - fSignIn);
      stepTimes["7 main window shown to the user-info reply"].append(fUserInfo - steps.fShown);
      stepTimes["8 user-info reply to the panel filled"].append(steps.fFilled - fUserInfo);
      stepTimes["a user-info reply after the portal's Init began"].append(fUserInfo - steps.fStarted);
      stepTimes["b next user-info reply after the first"].append((steps.nNextUserInfoNs - steps.nUserInfoNs) / 1e6);
    }
    clock.start();
    QUiLoader loader;
    QFile form(QStringLiteral(VNS_BENCH_SOURCE_DIR) + "/plugins/uiloader/forms/com.vns.zqclient.ui");
    form.open(QIODevice::ReadOnly);
    QScopedPointer<QWidget> widget(loader.load(&form));
    widget->show();
    QApplication::processEvents();
    bareForm.append(clock.nsecsElapsed() / 1e6);
    QProcess curl;
    curl.start("curl", {"-s", "-o", "/dev/null", "-d", "username=demo&password=demo", farm.WebUrl() + "/api/user/login"});
    curl.waitForFinished(30000);
    bare.append(clock.nsecsElapsed() / 1e6);
  }
  if (!bHeartbeatOnly) {
    QList<double> ratios;
    for (int i = 0; i < ours.size(); ++i)
      ratios.append(ours.at(i) / bare.at(i));
    out() << "start to the filled panel: " << Figures(ours, "ms") << "\n";
    out() << "bare form + curl sign-in:  " << Figures(bare, "ms") << "\n";
    out() << "ratio, pair by pair:       " << Figures(ratios, "") << "\n";
    out() << "  of which the bare form:  " << Figures(bareForm, "ms") << "\n";
    out() << "steps of our start (median ms):\n";
    for (auto it = stepTimes.constBegin(); it != stepTimes.constEnd(); ++it)
      out() << "  " << it.key().mid(2) << ": " << QString::number(Median(it.value()), 'f', 1) << "\n";
    out().flush();
  }

  // Requests, a heartbeat through a sign-in and a language switch, memory over ticks.
  farm.Reset(seed);
  VNSignInRig rig(farm);
  VNSignInRig::Write(rig.UsersFile(), AutoSignIn());
  VNSignInRig::Write(rig.MainConfig(), {{"vns.web/authserver", farm.AuthUrl()}});
  QFile::copy(QStringLiteral(VNS_BENCH_PROGRAM_DIR) + "/Lang/vns_en.qm", rig.Framework().ProgramFolder() + "/Lang/vns_en.qm");
  QFile::copy(QStringLiteral(VNS_BENCH_PROGRAM_DIR) + "/Lang/vns_zh.qm", rig.Framework().ProgramFolder() + "/Lang/vns_zh.qm");
  qint64 nGap = 0;
  qint64 nCpuGap = 0;
  {
    // From the launched sign-in window (the remembered account's request is
    // on its way) to the filled panel, then the switches.
    if (!rig.Start() || !rig.Launch())
      return 1;
    Heartbeat heartbeat;
    app.Watch(true);
    if (!WaitFor(PanelFilled))
      return 1;
    auto* lang = MainWindow()->findChild<QAbstractButton*>("btnLang");
    lang->click();
    lang->click();
    QTest::qWait(200);
    nGap = heartbeat.MaxGap();
    nCpuGap = heartbeat.MaxCpuGap();
    app.Watch(false);
  }
  out() << "largest GUI gap through the sign-in and two language switches: " << nGap << " ms\n";
  out() << "largest GUI-thread processor time between two ticks meanwhile: " << nCpuGap << " ms\n";
  out() << "slowest event deliveries meanwhile:\n";
  for (const QString& strLine : app.Slowest(5))
    out() << "  " << strLine << "\n";
  out() << "costliest widget paints meanwhile:\n";
  for (const QString& strLine : app.SlowestPaints(8))
    out() << "  " << strLine << "\n";
  out().flush();
  if (bHeartbeatOnly)
    return 0;

  QObject* window = TopLevelOfClass("VNZqClientPrivate");
  QTimer* userInfo = window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).value(4);
  // Memory over shortened ticks.
  QTest::qWait(500);
  const long nBefore = ResidentKiB();
  QSignalSpy ticks(userInfo, SIGNAL(timeout()));
  WaitFor([&] { return ticks.count() >= nTicks; }, 120000);
  const long nAfter = ResidentKiB();
  out() << "resident size over " << ticks.count() << " user-information ticks: " << nBefore << " -> " << nAfter
        << " KiB (" << (nAfter - nBefore) << " KiB)\n";
  out().flush();

  // Requests at the window's own intervals.
  userInfo->start(30000);
  farm.ClearRequests();
  QTest::qWait(nIdleSeconds * 1000);
  PrintRequests(QStringLiteral("requests in %1 s after the first sign-in:").arg(nIdleSeconds), RequestsByPath(farm));
  farm.ClearRequests();
  const QVariantMap signIn{{"username", "demo"}, {"password", "demo"},
                           {"data", QVariantMap{{"token", farm.State().value("accounts").toArray().first().toObject().value("token").toString()}}}};
  QMetaObject::invokeMethod(window, "TriggerSignInResponse", Q_ARG(int, 200), Q_ARG(QVariantMap, signIn));
  userInfo->start(30000);
  QTest::qWait(nIdleSeconds * 1000);
  PrintRequests(QStringLiteral("requests in %1 s after a second sign-in:").arg(nIdleSeconds), RequestsByPath(farm));
  return 0;
}
