/*
 * Prepares the process and the signed-in client that a benchmark measures, and times how long the
 * GUI thread is held up. The environment has to be set before the application object exists, since
 * Qt picks its platform plugin there. The farm service must then be running before the sign-in,
 * which writes the service's address into the client's configuration. Failures go to the same
 * output stream as the figures.
 */
#include "vns_bench_listrig.h"

#include "vns_commonframework.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace VNSignInUi;

namespace VNBenchList {

namespace {

QString Process(const QString& strText)
{
  QVariantHash record{{"TYPE", 1}, {"DETAIL", strText}};
  VNCommonFramework::ProcessString(&record);
  return record.value("RESULT").toString();
}

} // namespace

QTextStream& out()
{
  static QTextStream stream(stdout);
  return stream;
}

int Option(const QStringList& args, const char* name, int nDefault)
{
  const int nIndex = args.indexOf(QLatin1String(name));
  // A name given last, with no value after it, yields the default, but a value that is not a
  // number yields 0.
  return nIndex >= 0 && nIndex + 1 < args.size() ? args.at(nIndex + 1).toInt() : nDefault;
}

void PrepareEnvironment()
{
  // Another program folder may be named, to compare two builds' plugins.
  if (qEnvironmentVariableIsEmpty("VNS_BUILD_BIN"))
    qputenv("VNS_BUILD_BIN", VNS_BENCH_PROGRAM_DIR);
  qputenv("VNS_SOURCE_DIR", VNS_BENCH_SOURCE_DIR);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // Lives as long as the program.
  static QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
}

bool StartDemoFarm(VNFarmService& farm)
{
  if (farm.Start() &&
      farm.Reset(QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}}}}}))
    return true;
  out() << "farm: " << farm.ErrorString() << "\n";
  return false;
}

bool SignInDemo(const VNFarmService& farm, VNSignInRig& rig, int nScenes, const std::function<bool()>& bReady,
                const QVariantHash& users)
{
  QVariantHash values{{"vns.account/accounts", QStringList{"demo"}},
                      {"vns.account/lastlogin", "demo"},
                      {"vns.general/currentserver", "s1"},
                      {"vns.general/welcome", 1},
                      {"vns.loginname.id/demo", "demo"},
                      {"vns.account.demo/password", Process("demo")},
                      {"vns.account.demo/rememberme", true},
                      {"vns.account.demo/autologin", true},
                      {"vns.account.demo/setmaya", true}};
  // Inserted after the defaults, so a caller's record replaces a default with the same key.
  for (auto it = users.cbegin(); it != users.cend(); ++it)
    values.insert(it.key(), it.value());
  VNSignInRig::Write(rig.UsersFile(), values);
  VNSignInRig::Write(rig.MainConfig(),
                     {{"vns.web/authserver", farm.AuthUrl()}, {"vns.general/maxscenecount", nScenes}});
  // The wait runs the event loop for up to 30 s; bReady is asked only once the main window is
  // visible, so it may rely on that window.
  if (!rig.Start() || !rig.Launch() ||
      !QTest::qWaitFor([&bReady] { return MainWindow() && MainWindow()->isVisible() && bReady(); }, 30000)) {
    out() << "start: " << rig.ErrorString() << "\n";
    return false;
  }
  return true;
}

bool TimedApplication::notify(QObject* receiver, QEvent* event)
{
  // Worker threads deliver events through here too; leaving them out keeps the unlocked list to
  // the GUI thread.
  if (nSlowMs <= 0 || QThread::currentThread() != thread())
    return QApplication::notify(receiver, event);
  QElapsedTimer timer;
  timer.start();
  // Described before delivery, because the handler may delete the receiver. Nested deliveries are
  // timed as well: with a limit of 20, a 30 ms event sent inside a 35 ms one gives two lines.
  const QString strWho =
      QStringLiteral("%1 %2").arg(QLatin1String(receiver->metaObject()->className()), receiver->objectName());
  const int nType = event->type();
  const bool bResult = QApplication::notify(receiver, event);
  const qint64 nMs = timer.elapsed();
  if (nMs >= nSlowMs)
    slow.append(QStringLiteral("%1 ms: %2, event %3").arg(nMs).arg(strWho).arg(nType));
  return bResult;
}

void TimedApplication::WriteSlow(const QString& strPrefix)
{
  for (const QString& strSlow : qAsConst(slow))
    out() << strPrefix << strSlow << "\n";
  slow.clear();
}

Heartbeat::Heartbeat(int nIntervalMs)
{
  m_timer.setTimerType(Qt::PreciseTimer);
  m_timer.setInterval(nIntervalMs);
  // restart() returns the time since the previous beat and begins the next gap, so a thread held
  // for 40 ms shows up as one gap of about 40.
  QObject::connect(&m_timer, &QTimer::timeout, [this] { m_nLargest = qMax(m_nLargest, m_beat.restart()); });
}

void Heartbeat::Start()
{
  m_nLargest = 0;
  m_beat.start();
  m_timer.start();
}

qint64 Heartbeat::Stop()
{
  m_timer.stop();
  return m_nLargest;
}

} // namespace VNBenchList
