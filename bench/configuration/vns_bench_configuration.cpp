// The settings window against the local render-farm service. Run by hand:
// build/bench/bin/vns_bench_configuration [rounds]
//
// Apply: about 35 options stored, 5 of them changed by the user, then Apply:
// the time until the users file holds them (SettingsUpdated() follows in the
// same call) and until the signal's last listener has it, after every plugin
// reloaded; and, over the second after the click, the users-file rewrites (inotify)
// and the SettingsUpdated() emissions, each of which reloads every plugin;
// beside one QSettings write of the same 5 keys into a copy of the file.
//
// Filling: a reply of 1,000 pools into the three pool boxes, and the sign-in
// handling with 500 render software versions in the table beside none;
// beside curl fetching the same pool reply from the farm service.

#include "vns_communicationinterface.h"
#include "vns_configurationinterface.h"
#include "vns_rendercorefixture.h"
#include "vns_settingsinterface.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <poll.h>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Plays a user's session against the settings form inside a running plugin framework and prints
// median times. main() seeds the stored options, starts the fixture, signs in and keeps the reply,
// which later steps use again. The Apply rounds change five widgets, click the button and join two
// observers: a RewriteWatch thread that stamps the file change against the round's timer, and
// signal spies on the GUI thread. The filling rounds then call the configuration service's
// response handlers directly, without the network. Between steps Spin() keeps the event loop
// turning, so that replies and queued calls arrive.
const char ACCOUNT[] = "ann";

QTextStream& Out()
{
  static QTextStream stream(stdout);
  return stream;
}

// Tests the condition before handing out events, up to 5 ms at a time, so one already met costs no
// wait. A predicate that stays false makes this a plain pause in which queued calls still arrive.
// Running into the timeout is not reported: callers look at the result themselves.
void Spin(const std::function<bool()>& done, int nTimeoutMs)
{
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < nTimeoutMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the two middle
// values: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5.
double Median(QVector<double> values)
{
  if (values.isEmpty())
    return 0;
  std::sort(values.begin(), values.end());
  const int n = values.size();
  return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// Key("prompt") gives vns.account.ann/prompt; QSettings takes the part before the slash as the
// section of the ini file.
QString Key(const char* name)
{
  return QStringLiteral("vns.account.%1/%2").arg(QLatin1String(ACCOUNT), QLatin1String(name));
}

// Rewrites of one file, watched from a thread of its own so that the time of
// the first one after Arm() is taken when it happens: the GUI thread is busy
// for a while after the write, as the announcement reloads every plugin.
// QSettings replaces the file by a rename, a plain write closes it written;
// QSettings also opens it for writing, and closes it unchanged, to learn
// whether it may write it: a close without a write before it is no rewrite.
class RewriteWatch
{
public:
  RewriteWatch(const QString& strFolder, const QByteArray& name) : m_name(name)
  {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The folder is watched, not the file: a rename puts a new inode under the name, and a watch
    // on the old one would miss later rewrites. Run() sorts out the folder's other files by name.
    inotify_add_watch(m_fd, QFile::encodeName(strFolder).constData(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
    // Started in the body because m_bStop, m_mutex and the results are declared after m_thread:
    // from the initializer list the thread could run before they exist.
    m_thread = std::thread([this]() { Run(); });
  }
  ~RewriteWatch()
  {
    // The flag ends the loop after at most one 50 ms poll, join() waits for that, and the
    // descriptor is closed once no thread reads it any more.
    m_bStop = true;
    m_thread.join();
    close(m_fd);
  }
  // Counts from now; times are taken against timer.
  void Arm(const QElapsedTimer* pTimer)
  {
    // The timer is kept by pointer and read by the watching thread at the first rewrite, so it
    // must be started before this call and still exist then. The lock makes the reset a single
    // step for that thread.
    std::lock_guard<std::mutex> locker(m_mutex);
    m_pTimer = pTimer;
    m_nCount = 0;
    m_nFirstNs = -1;
  }
  int Count()
  {
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_nCount;
  }
  qint64 FirstNs()
  {
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_nFirstNs;
  }

private:
  void Run()
  {
    // Kept outside the loop, since a write and the close that ends it can come in separate reads.
    bool bModified = false;
    alignas(inotify_event) char buffer[16 * 1024];
    while (!m_bStop) {
      pollfd fd{m_fd, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0)
        continue;
      const ssize_t n = read(m_fd, buffer, sizeof buffer);
      for (ssize_t offset = 0; offset < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        if (event->len && m_name == event->name) {
          if (event->mask & IN_MODIFY)
            bModified = true;
          // A write in place arrives as IN_MODIFY, then IN_CLOSE_WRITE, and counts once. A save
          // through a temporary file raises events under that file's name, which are passed over,
          // and one IN_MOVED_TO under this name, which counts once.
          if ((event->mask & IN_MOVED_TO) || ((event->mask & IN_CLOSE_WRITE) && bModified)) {
            std::lock_guard<std::mutex> locker(m_mutex);
            ++m_nCount;
            if (m_nFirstNs < 0 && m_pTimer)
              m_nFirstNs = m_pTimer->nsecsElapsed();
          }
          // Without this reset, a later close with no write before it would pass for a rewrite.
          if (event->mask & (IN_MOVED_TO | IN_CLOSE_WRITE))
            bModified = false;
        }
        offset += ssize_t(sizeof(inotify_event)) + event->len;
      }
    }
  }

  QByteArray m_name;
  int m_fd = -1;
  std::thread m_thread;
  std::atomic<bool> m_bStop{false};
  std::mutex m_mutex;
  const QElapsedTimer* m_pTimer = nullptr;
  int m_nCount = 0;
  qint64 m_nFirstNs = -1;
};

// Types run through 0 to 4 in turn, so 1,000 pools give 200 of each; entry 7 is pool-7 with type
// 2. The farm's state and the reply handed to the handler are both built here, which keeps the two
// loads alike.
QVariantMap PoolReply(int nPools)
{
  QVariantList pools;
  for (int i = 0; i < nPools; ++i)
    pools.append(QVariantMap{{"pool_type", i % 5}, {"pool_id", QStringLiteral("pool-%1").arg(i)},
                             {"pool_name", QStringLiteral("Pool %1").arg(i)}});
  return QVariantMap{{"ret", 200}, {"data", pools}};
}

} // namespace

int main(int argc, char** argv)
{
  // Has to be set before QApplication is built, as the platform plugin is picked there. A value
  // the caller has set is left alone.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("VNS_BUILD_BIN"))
    qputenv("VNS_BUILD_BIN", VNS_BENCH_PROGRAM_DIR);
  if (qEnvironmentVariableIsEmpty("VNS_SOURCE_DIR"))
    qputenv("VNS_SOURCE_DIR", VNS_BENCH_SOURCE_DIR);
  if (qEnvironmentVariableIsEmpty("VNS_TEST_BIN"))
    qputenv("VNS_TEST_BIN", VNS_BENCH_TEST_BIN);
  QApplication app(argc, argv);
  // Text that is not a number reads as 0 and is raised to 1, so at least one round runs and the
  // maxima printed below have an element to point to.
  const int nRounds = argc > 1 ? qMax(1, atoi(argv[1])) : 10;

  VNRenderCoreFixture core;
  core.Plugins().insert(core.Plugins().indexOf(QStringLiteral("com.vns.communication_1.0.0")),
                        QStringLiteral("com.vns.messagebox_0.9.0"));
  core.Plugins().append(QStringLiteral("com.vns.configuration_0.9.0"));
  qputenv("VNS_REGISTRY_FILE", QFile::encodeName(core.ProgramFolder() + QStringLiteral("/Data/registry.ini")));
  // About 35 options stored, as after a while of use.
  const QMap<QString, QVariant> seed{
      {Key("renderoutput"), core.ProgramFolder()}, {Key("prodir"), core.ProgramFolder()}, {Key("autologin"), false},
      {Key("autodownload"), false}, {Key("playsound"), false}, {Key("prompt"), false}, {Key("prerender"), false},
      {"vns.user/scenefileonly", false}, {Key("compressscene"), true}, {"vns.user/compressdownload", false},
      {Key("mayacpuframestask"), 5}, {Key("maxcpuframestask"), 2}, {Key("mayagpuframestask"), 3}, {Key("graphics"), 2},
      {Key("setargument"), false}, {Key("interruptsubmit"), true}, {"vns.general/reanalyze", false},
      {Key("autoupdate"), false}, {"vns.general/autostart", false}, {"vns.user/maxanalysistime", 45},
      {"vns.general/enableanalysistimeout", true}, {Key("enablerendertimeout"), true}, {Key("rendertimeout"), "90"},
      {"vns.transfer/type", 0}, {"vns.ruxo/uploadmode", 0}, {"vns.ruxo/downloadmode", 0},
      {"vns.ruxo/uploadtargetrate", 600}, {"vns.ruxo/downloadtargetrate", 700}, {"vns.aspera/uploadmode", 0},
      {"vns.aspera/downloadmode", 0}, {"vns.aspera/uploadtargetrate", 300}, {"vns.aspera/downloadtargetrate", 400},
      {Key("cam"), QStringList{"camMain"}}, {Key("monitorpath"), QStringList()}, {Key("checkinterval"), 60000}};
  for (auto it = seed.constBegin(); it != seed.constEnd(); ++it)
    core.SetUsersValue(it.key(), it.value());
  // Both %1 take the same number, so the entries run from Maya2000&Maya 2000 to Maya2499&Maya
  // 2499.
  QStringList versions;
  for (int i = 0; i < 500; ++i)
    versions.append(QStringLiteral("Maya%1&Maya %1").arg(2000 + i));
  core.SetMainValue(QStringLiteral("vns.rendering/maya"), versions);
  if (!core.Start()) {
    Out() << "start failed: " << core.ErrorString() << "\n";
    return 1;
  }
  QJsonArray farmPools;
  const QVariantList replyPools = PoolReply(1000).value("data").toList();
  for (const QVariant& pool : replyPools)
    farmPools.append(QJsonObject::fromVariantMap(pool.toMap()));
  core.Account(0).insert(QStringLiteral("pools"), farmPools);
  core.Farm().SetState(QJsonObject{{"accounts", QJsonArray{core.Account(0)}}});

  auto* config = core.Framework().Service<VNConfigurationInterface>("VNConfigurationInterface");
  auto* settings = core.Framework().Service<VNSettingsInterface>("VNSettingsInterface");
  QVariant instance;
  if (!config || config->Init(core.Framework().Properties()) != VN_RET_OK ||
      config->CreateInstance(instance, VNParameters()) != VN_RET_OK) {
    Out() << "the configuration service did not start\n";
    return 1;
  }
  QWidget* form = nullptr;
  QMetaObject::invokeMethod(config, "Form", Qt::DirectConnection, Q_RETURN_ARG(QWidget*, form));
  // Both spies are in place before SignIn(), so no reply slips past them. The wait below looks for
  // the pool reply, and the extra half second lets work queued behind it finish.
  QSignalSpy signIn(core.Communication(), SIGNAL(SignInResponse(int, QVariantMap)));
  QSignalSpy pools(core.Communication(), SIGNAL(PoolIdResponse(int, QVariantMap)));
  core.Communication()->SignIn(1, VNParameters{{"username", ACCOUNT}, {"password", VNRenderCoreFixture::PASSWORD}});
  Spin([&]() { return pools.count() > 0; }, 20000);
  Spin([]() { return false; }, 500);
  if (signIn.isEmpty() || pools.isEmpty()) {
    Out() << "no sign-in\n";
    return 1;
  }
  const QVariantMap reply = signIn.first().at(1).toMap();
  const QString strToken = reply.value("data").toMap().value("token").toString();

  // --- Apply -------------------------------------------------------------
  const QString strUsers = core.UsersFile();
  RewriteWatch watch(QFileInfo(strUsers).absolutePath(), "com.vns.users.ini");
  QVector<double> applyMs, clickMs, writtenMs, baselineMs;
  QVector<int> rewrites, notices;
  auto* prompt = form->findChild<QCheckBox*>("chkPrompt");
  auto* prerender = form->findChild<QCheckBox*>("chkPrerender");
  auto* download = form->findChild<QCheckBox*>("chkAutoDownload");
  auto* frames = form->findChild<QSpinBox*>("spbSubTask");
  auto* analysis = form->findChild<QSpinBox*>("spbAnalysisTimeout");
  for (int nRound = 0; nRound < nRounds; ++nRound) {
    // New in this round, so pool replies from before ShowConf() do not count. Waiting for one, and
    // for the work queued after it, keeps the filling of the window out of Apply's time.
    QSignalSpy settled(core.Communication(), SIGNAL(PoolIdResponse(int, QVariantMap)));
    config->ShowConf();
    Spin([&]() { return settled.count() > 0; }, 20000);
    Spin([]() { return false; }, 300);
    // The five widgets move away from their current values, so Apply finds real changes in each
    // round: 5 frames become 6, and the next round turns 6 into 5 again.
    prompt->setChecked(!prompt->isChecked());
    prerender->setChecked(!prerender->isChecked());
    download->setChecked(!download->isChecked());
    frames->setValue(frames->value() == 6 ? 5 : 6);
    analysis->setValue(analysis->value() == 46 ? 45 : 46);
    const bool bPrompt = prompt->isChecked();
    // Connected after the edits, so it counts what Apply causes. Qt calls directly connected
    // receivers in the order they connected, so this spy gets the signal once the earlier ones
    // have returned.
    QSignalSpy updated(settings, SIGNAL(SettingsUpdated()));
    QElapsedTimer timer;
    timer.start();
    watch.Arm(&timer);
    form->findChild<QPushButton*>("btnApply")->click();
    clickMs.append(timer.nsecsElapsed() / 1e6);
    // The figure is the stamp taken by the watching thread; this wait lets it arrive and adds
    // nothing to it.
    Spin([&]() { return watch.FirstNs() >= 0; }, 10000);
    writtenMs.append(watch.FirstNs() / 1e6);
    Spin([&]() { return updated.count() > 0; }, 10000);
    const double dMs = timer.nsecsElapsed() / 1e6;
    // Late rewrites and repeated notices gather during this pause, so both counts are read after
    // it, while dMs was taken before.
    Spin([]() { return false; }, 1000);
    if (QSettings(strUsers, QSettings::IniFormat).value(Key("prompt")).toBool() != bPrompt)
      Out() << "round " << nRound << ": the change did not reach the file\n";
    applyMs.append(dMs);
    rewrites.append(watch.Count());
    notices.append(updated.count());
  }
  QTemporaryDir copyFolder;
  for (int nRound = 0; nRound < nRounds; ++nRound) {
    // A new name per round: QFile::copy() does not overwrite, and QSettings objects in one process
    // share cached contents for the same path. The copying itself stays outside the timer.
    const QString strCopy = copyFolder.filePath(QStringLiteral("users%1.ini").arg(nRound));
    QFile::copy(strUsers, strCopy);
    QElapsedTimer timer;
    timer.start();
    {
      QSettings copy(strCopy, QSettings::IniFormat);
      copy.setValue(Key("prompt"), nRound % 2 == 0);
      copy.setValue(Key("prerender"), nRound % 2 == 0);
      copy.setValue(Key("autodownload"), nRound % 2 == 0);
      copy.setValue(Key("mayacpuframestask"), 5 + nRound % 2);
      copy.setValue(QStringLiteral("vns.user/maxanalysistime"), 45 + nRound % 2);
      copy.sync();
    }
    baselineMs.append(timer.nsecsElapsed() / 1e6);
  }
  Out() << "Apply, 5 of " << seed.size() << " options changed (" << nRounds << " rounds, median):\n"
        << "  the click's own handling:            " << QString::number(Median(clickMs), 'f', 2) << " ms\n"
        << "  click to users file written:         " << QString::number(Median(writtenMs), 'f', 2) << " ms\n"
        << "  click to SettingsUpdated() received by its last listener (every plugin reloaded): "
        << QString::number(Median(applyMs), 'f', 2) << " ms\n"
        << "  one QSettings write of the 5 keys:   " << QString::number(Median(baselineMs), 'f', 2) << " ms\n"
        << "  users-file rewrites per Apply:        " << Median(QVector<double>(rewrites.begin(), rewrites.end()))
        << " (max " << *std::max_element(rewrites.begin(), rewrites.end()) << ")\n"
        << "  SettingsUpdated() per Apply:          " << Median(QVector<double>(notices.begin(), notices.end()))
        << " (max " << *std::max_element(notices.begin(), notices.end()) << ")\n";

  // --- Filling -----------------------------------------------------------
  const QVariantMap poolReply = PoolReply(1000);
  QVector<double> poolMs, signInMs, signInEmptyMs, curlMs;
  // Hands the stored reply to the handler again. The time is read once the posted call has been
  // delivered and before the pause, which drains leftovers that would otherwise fall into the next
  // measurement.
  auto timeSignIn = [&]() {
    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(config, "TriggerSignInResponse", Qt::DirectConnection, Q_ARG(int, 200),
                              Q_ARG(QVariantMap, reply));
    // The hidden window is filled in a call of its own that follows the reply.
    QCoreApplication::sendPostedEvents(config, QEvent::MetaCall);
    const double dMs = timer.nsecsElapsed() / 1e6;
    Spin([]() { return false; }, 200);
    return dMs;
  };
  auto* table = form->findChild<QTableWidget*>("twtSoftwareVersion");
  for (int nRound = 0; nRound < nRounds; ++nRound) {
    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(config, "TriggerPoolIdResponse", Qt::DirectConnection, Q_ARG(int, 200),
                              Q_ARG(QVariantMap, poolReply));
    poolMs.append(timer.nsecsElapsed() / 1e6);
    Spin([]() { return false; }, 100);
    signInMs.append(timeSignIn());
  }
  const int nRows = table->rowCount();
  core.WriteMainValue(QStringLiteral("vns.rendering/maya"), QStringList());
  // The same reply with no versions stored: the gap between the two medians is what the version
  // rows cost.
  for (int nRound = 0; nRound < nRounds; ++nRound)
    signInEmptyMs.append(timeSignIn());
  const QString strPoolUrl = core.Farm().WebUrl() + QStringLiteral("/api/resource/userpools");
  for (int nRound = 0; nRound < nRounds; ++nRound) {
    QProcess curl;
    // The body goes to /dev/null, so standard output holds just the total time in seconds: 0.0042
    // becomes 4.2 ms. The token is the one from the sign-in above.
    curl.start(QStringLiteral("curl"), {"-s", "-o", "/dev/null", "-w", "%{time_total}", "-X", "POST", strPoolUrl,
                                        "--data", QStringLiteral("username=%1&token=%2").arg(ACCOUNT, strToken)});
    curl.waitForFinished(20000);
    curlMs.append(curl.readAllStandardOutput().trimmed().toDouble() * 1000);
  }
  Out() << "Filling (" << nRounds << " rounds, median):\n"
        << "  1,000 pools into the three boxes:        " << QString::number(Median(poolMs), 'f', 2) << " ms\n"
        << "  sign-in handling, " << nRows << " versions in the table: " << QString::number(Median(signInMs), 'f', 2)
        << " ms\n"
        << "  sign-in handling, empty table:           " << QString::number(Median(signInEmptyMs), 'f', 2) << " ms\n"
        << "  curl fetching the 1,000-pool reply:      " << QString::number(Median(curlMs), 'f', 2) << " ms\n";
  Out().flush();
  core.StopFramework();
  return 0;
}
