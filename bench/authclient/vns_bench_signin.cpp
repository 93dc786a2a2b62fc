// The sign-in window against the local render-farm service.
//
// Round trip: the click on "Sign in" until the form hides (its hide event),
// and until the event loop is free again, over the given number of sign-in
// and sign-out cycles of a remembered account, beside curl
// posting the same form to the same service (curl's own transfer time and
// the whole curl run).
//
// Users-file rewrites: while one sign-in runs (and half a second after), the
// file replacements and writes of Data/com.vns.users.ini seen by inotify and
// the settings service's SettingsUpdated() emissions; for the first sign-in
// of a program folder (a new login, no defaults yet) and for a remembered
// one, beside one QSettings write of the same keys.

#include "vns_baseappinterface.h"
#include "vns_commonframework.h"
#include "vns_uiloaderinterface.h"
#include "vns_farmservice.h"
#include "vns_signinrig.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>
#include <QSettings>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <sys/inotify.h>
#include <unistd.h>

using namespace VNSignInUi;

namespace {

// Drives the real sign-in form with synthetic clicks and key strokes and prints how long it takes
// and how often it touches the users file. main() starts one farm service holding one account,
// then runs RoundTrip() and Rewrites() for the whole client and again for the plugin alone. Both
// write the users file of their own rig first, start the client on it and then wait for the form.
// Client, form and inotify notifier are served by this thread, so waiting means pumping events in
// WaitFor() or Settle(), and a plain sleep would stall what is being measured.
const char* const LOGIN = "ann";
const char* const PASSWORD = "pw-Ann1";

QTextStream& out()
{
  static QTextStream stream(stdout);
  return stream;
}

// The condition is tested before the clock, so one that already holds returns true without
// processing an event, and one that comes true during a long last pass still counts. The limit is
// looked at between passes only; a handler that blocks is not cut short.
bool WaitFor(const std::function<bool()>& condition, int nTimeoutMs = 15000)
{
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > nTimeoutMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Unlike a sleep, this keeps timers, queued signals and file notifications being delivered while
// the time passes.
void Settle(int nMs)
{
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < nMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Works on a copy, so sorting leaves the caller's samples in cycle order. With an even count the
// two middle values are averaged: 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5. No samples give 0.
double Median(QVector<double> values)
{
  if (values.isEmpty())
    return 0;
  std::sort(values.begin(), values.end());
  const int n = values.size();
  return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

double Percentile(QVector<double> values, double dShare)
{
  if (values.isEmpty())
    return 0;
  std::sort(values.begin(), values.end());
  // With 50 samples and a share of 0.9 the index is 45, the 46th smallest. The cap matters for a
  // share of 1, where the index would be 50, one past the end.
  return values.at(std::min(values.size() - 1, int(values.size() * dShare)));
}

// ProcessString() works in place: the text goes in under DETAIL and the answer is read back from
// RESULT of the same hash. Without a RESULT this returns an empty string.
QString Protect(const QString& strText)
{
  QVariantHash record{{QStringLiteral("TYPE"), 1}, {QStringLiteral("DETAIL"), strText}};
  VNCommonFramework::ProcessString(&record);
  return record.value(QStringLiteral("RESULT")).toString();
}

// The users file of an account that has signed in before. With the password and the rememberme
// flag in it, RoundTrip() can sign in by the click alone and types nothing.
QVariantHash Remembered()
{
  return {{"vns.account/accounts", QStringList{LOGIN}},
          {"vns.account/lastlogin", LOGIN},
          {"vns.general/currentserver", "s1"},
          {"vns.general/welcome", 1},
          {QStringLiteral("vns.loginname.id/%1").arg(LOGIN), LOGIN},
          {QStringLiteral("vns.account.%1/password").arg(LOGIN), Protect(PASSWORD)},
          {QStringLiteral("vns.account.%1/rememberme").arg(LOGIN), true}};
}

// Writes and replacements of one file name in one folder, by inotify.
class FileWrites : public QObject
{
public:
  // The watch is on the folder, not on the file: a replacement by rename brings a new inode, and a
  // watch on the old file would not follow it. Events for other names in the folder are sorted out
  // in Read().
  FileWrites(const QString& strFolder, const QString& strName) : m_name(QFile::encodeName(strName))
  {
    // Non-blocking, because Read() goes on until the queue is empty and would otherwise hang in
    // its last read().
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(m_fd, QFile::encodeName(strFolder).constData(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this]() { Read(); });
  }
  ~FileWrites() override { close(m_fd); }
  int Count()
  {
    // Fetches what the notifier has not delivered yet. The QSettings baseline in Rewrites()
    // depends on it, as no event loop runs between its write and its count.
    Read();
    return m_nCount;
  }
  void Reset()
  {
    // Drains first, so that events already queued by earlier writes are not counted after the
    // reset.
    Read();
    m_nCount = 0;
  }

private:
  void Read()
  {
    // One read() can return several events of different lengths, and they are used in place, hence
    // the alignment.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(m_fd, buffer, sizeof(buffer));
      // An empty queue ends here with -1, which is the normal way out.
      if (n <= 0)
        return;
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        // A replacement (write and rename) or a write in place; QSettings
        // opens the file for writing also when it only reads it.
        if (event->len && m_name == QByteArray(event->name)) {
          if (event->mask & IN_MODIFY)
            m_bModified = true;
          // A write in place arrives as one or more IN_MODIFY and then IN_CLOSE_WRITE and counts
          // once, at the close. A rename onto the name counts once by itself. An open and close
          // without a change has no IN_MODIFY before it and counts nothing.
          if ((event->mask & IN_MOVED_TO) || ((event->mask & IN_CLOSE_WRITE) && m_bModified))
            ++m_nCount;
          // Ends the current write, so that a later open and close without a change is not taken
          // for another one.
          if (event->mask & (IN_MOVED_TO | IN_CLOSE_WRITE))
            m_bModified = false;
        }
        // len is the padded size of the name, which differs from event to event; stepping by the
        // struct alone would land inside the name.
        p += sizeof(inotify_event) + event->len;
      }
    }
  }

  QByteArray m_name;
  int m_fd = -1;
  QSocketNotifier* m_notifier = nullptr;
  int m_nCount = 0;
  // Set between a change of the file and the close that completes it; kept across calls of Read(),
  // since the two events may come in separate reads.
  bool m_bModified = false;
};

// The whole client (the portal with every service), or the sign-in plugin
// alone with the services it attaches.
bool StartClient(VNSignInRig& rig, bool bAlone)
{
  if (!bAlone)
    return rig.Start() && rig.Launch();
  if (!rig.Start({"com.vns.zqclient_1.0.0", "com.vns.configuration_0.9.0", "com.vns.rendercore_1.0.0",
                  "com.vns.filewatcher_0.9.0", "com.vns.filetransfer_0.9.0", "com.vns.database_0.9.0",
                  "com.vns.maya_1.1.1", "com.vns.3dsmax_1.0.0", "com.vns.previewer_1.0.0"}))
    return false;
  auto* service = qobject_cast<VNBaseAppInterface*>(rig.Framework().ServiceObject("VNBaseAppInterface"));
  auto* uiLoader = rig.Framework().Service<VNUiLoaderInterface>("VNUiLoaderInterface");
  QVariant instance;
  // The order of the tests is the order of the start: Init() before CreateInstance(), which fills
  // the instance that Launch() gets below. A missing service ends the chain before it is used.
  if (!service || !uiLoader || service->Init(rig.Framework().Properties()) != VN_RET_OK ||
      service->CreateInstance(instance, VNParameters()) != VN_RET_OK)
    return false;
  uiLoader->SetSkin(uiLoader->GetCurrentSkin());
  return service->Launch(instance, VNParameters()) == VN_RET_OK;
}

bool SignIn(QWidget* form)
{
  // The click is handled before mouseClick() returns; the reply comes later, through the event
  // loop that WaitFor() pumps.
  QTest::mouseClick(Child<QPushButton>(form, "btnLogin"), Qt::LeftButton);
  return WaitFor([form]() { return !form->isVisible(); });
}

bool SignOut()
{
  AccountAction()->trigger();
  // The action's text is the sign that the sign-out is complete, so this depends on the English
  // wording of the menu.
  return WaitFor([]() { return AccountAction()->text() == QLatin1String("Sign In"); });
}

// Notes, on the request thread, when the sign-in reply is emitted.
class ReplyClock : public QObject
{
  Q_OBJECT

public:
  // Both pointers are borrowed and must outlive the connection. The result is atomic because
  // Stamp() runs on the request thread while RoundTrip() reads it on the GUI thread.
  ReplyClock(const QElapsedTimer* pTimer, std::atomic<qint64>* pElapsed) : m_pTimer(pTimer), m_pElapsed(pElapsed) {}

public slots:
  void Stamp() { m_pElapsed->store(m_pTimer->nsecsElapsed()); }

private:
  const QElapsedTimer* m_pTimer;
  std::atomic<qint64>* m_pElapsed;
};

// Notes when the form hides: the bench's own loop sees it only once the
// event loop is free again, after whatever the client does next.
class HideClock : public QObject
{
public:
  explicit HideClock(const QElapsedTimer* pTimer) : m_pTimer(pTimer) {}
  // -1 means not hidden yet. RoundTrip() sets it back before each click, and only the first hide
  // after that is noted.
  qint64 m_nHiddenNs = -1;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::Hide && m_nHiddenNs < 0)
      m_nHiddenNs = m_pTimer->nsecsElapsed();
    // The event is passed on, so the form hides as it would without the filter.
    return QObject::eventFilter(watched, event);
  }

private:
  const QElapsedTimer* m_pTimer;
};

int RoundTrip(VNFarmService& farm, int nCycles, bool bAlone)
{
  VNSignInRig rig(farm);
  // Must come before StartClient(), so that the remembered account is there when the client
  // starts.
  VNSignInRig::Write(rig.UsersFile(), Remembered());
  if (!StartClient(rig, bAlone)) {
    out() << "cannot start the client: " << rig.ErrorString() << Qt::endl;
    return 1;
  }
  QWidget* form = Form();
  if (!WaitFor([form]() { return form && form->isVisible(); }))
    return 1;
  // One cycle first: the first request also opens the connection.
  if (!SignIn(form) || !SignOut())
    return 1;

  // When the reply leaves the request thread: the rest is the GUI thread's.
  QElapsedTimer timer;
  std::atomic<qint64> nReplied{0};
  QObject* communication = rig.Framework().ServiceObject("VNCommunicationInterface");
  const int nSignal = communication->metaObject()->indexOfSignal("SignInResponse(int,QVariantMap)");
  ReplyClock clock(&timer, &nReplied);
  // Connected through the meta-object because the signal is looked up by its signature text, which
  // has to match exactly. The direct connection runs Stamp() on the emitting thread; a queued one
  // would wait for the GUI thread and add its delay to the figure.
  QObject::connect(communication, communication->metaObject()->method(nSignal), &clock,
                   clock.metaObject()->method(clock.metaObject()->indexOfSlot("Stamp()")), Qt::DirectConnection);

  HideClock hidden(&timer);
  form->installEventFilter(&hidden);
  QVector<double> signIns;
  QVector<double> loopFree;
  QVector<double> replies;
  for (int i = 0; i < nCycles; ++i) {
    hidden.m_nHiddenNs = -1;
    // The common zero of all three figures: reply, hidden form and free loop are read from this
    // one timer.
    timer.start();
    if (!SignIn(form)) {
      out() << "sign-in " << i << " did not finish" << Qt::endl;
      return 1;
    }
    // Read first, directly after SignIn() returns, so that the bookkeeping below is not part of
    // it. The other two values were stored earlier, while the loop was running.
    loopFree.append(timer.nsecsElapsed() / 1e6);
    signIns.append(hidden.m_nHiddenNs / 1e6);
    replies.append(nReplied.load() / 1e6);
    if (!SignOut())
      return 1;
  }

  QVector<double> curlTransfer;
  QVector<double> curlRun;
  // The values go into the form body as they are; a login or password with characters such as & or
  // % would have to be percent-encoded first.
  const QString strBody = QStringLiteral("username=%1&password=%2&appkey=20160").arg(LOGIN, PASSWORD);
  for (int i = 0; i < nCycles; ++i) {
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    // The body goes to /dev/null, which leaves the transfer time alone on the standard output. The
    // timer around the process also takes in starting and ending curl.
    curl.start(QStringLiteral("curl"), {"-s", "-o", "/dev/null", "-w", "%{time_total}", "-H",
                                        "Content-Type: application/x-www-form-urlencoded;charset=UTF-8", "--data",
                                        strBody, farm.WebUrl() + QStringLiteral("/api/user/login")});
    if (!curl.waitForFinished(15000)) {
      out() << "curl did not finish" << Qt::endl;
      return 1;
    }
    curlRun.append(timer.nsecsElapsed() / 1e6);
    curlTransfer.append(curl.readAllStandardOutput().trimmed().replace(',', '.').toDouble() * 1000);
  }

  out() << QStringLiteral("round trip, %1 cycles, %2 (ms)").arg(nCycles).arg(bAlone ? "sign-in plugin alone" : "whole client") << Qt::endl;
  out() << "                               median    p90" << Qt::endl;
  out() << QStringLiteral("  click to hidden form       %1 %2").arg(Median(signIns), 7, 'f', 2).arg(Percentile(signIns, 0.9), 6, 'f', 2)
        << Qt::endl;
  out() << QStringLiteral("  click to a free event loop %1 %2").arg(Median(loopFree), 7, 'f', 2).arg(Percentile(loopFree, 0.9), 6, 'f', 2)
        << Qt::endl;
  out() << QStringLiteral("    of which to the reply      %1 %2").arg(Median(replies), 7, 'f', 2).arg(Percentile(replies, 0.9), 6, 'f', 2)
        << Qt::endl;
  out() << QStringLiteral("  curl, transfer time        %1 %2").arg(Median(curlTransfer), 7, 'f', 2).arg(Percentile(curlTransfer, 0.9), 6, 'f', 2)
        << Qt::endl;
  out() << QStringLiteral("  curl, whole run            %1 %2").arg(Median(curlRun), 7, 'f', 2).arg(Percentile(curlRun, 0.9), 6, 'f', 2)
        << Qt::endl;
  out() << QStringLiteral("  ratio to curl's transfer   %1").arg(Median(signIns) / Median(curlTransfer), 7, 'f', 2) << Qt::endl;
  return 0;
}

struct WriteFigures
{
  int nWrites = 0;
  int nUpdates = 0;
};

// Counts while fn runs and half a second after: the settings service sees a
// change on disk some time after the write.
WriteFigures Measure(FileWrites& writes, QSignalSpy& updates, const std::function<bool()>& fn, bool* pOk)
{
  // Lets the writes and updates caused by earlier steps arrive before the counters are cleared;
  // they would otherwise be charged to fn.
  Settle(300);
  writes.Reset();
  updates.clear();
  *pOk = fn();
  Settle(500);
  return {writes.Count(), int(updates.count())};
}

int Rewrites(VNFarmService& farm, bool bAlone)
{
  VNSignInRig rig(farm);
  // Only the server is set, no account, so the first sign-in below starts from an empty form and
  // has to create the account's keys.
  VNSignInRig::Write(rig.UsersFile(), {{"vns.general/currentserver", "s1"}});
  if (!StartClient(rig, bAlone)) {
    out() << "cannot start the client: " << rig.ErrorString() << Qt::endl;
    return 1;
  }
  QWidget* form = Form();
  if (!WaitFor([form]() { return form && form->isVisible(); }))
    return 1;
  // Spy and watch are set up after the start, which keeps the client's start-up writes out of the
  // figures.
  QSignalSpy updates(rig.Framework().ServiceObject("VNSettingsInterface"), SIGNAL(SettingsUpdated()));
  FileWrites writes(QFileInfo(rig.UsersFile()).absolutePath(), QFileInfo(rig.UsersFile()).fileName());

  QTest::keyClicks(Child<QComboBox>(form, "cmbUsername")->lineEdit(), LOGIN);
  QTest::keyClicks(Child<QLineEdit>(form, "txtPassword"), PASSWORD);
  // Checked so that the second sign-in can be done by the click alone, as a remembered account.
  Child<QCheckBox>(form, "chkRememberPassword")->setChecked(true);
  bool bOk = false;
  const WriteFigures first = Measure(writes, updates, [form]() { return SignIn(form); }, &bOk);
  if (!bOk)
    return 1;
  // Closed between the two measurements, so whatever closing it writes belongs to neither.
  if (QWidget* welcome = Welcome())
    QTest::mouseClick(Child<QPushButton>(welcome, "btnClose"), Qt::LeftButton);
  if (!SignOut())
    return 1;
  const WriteFigures again = Measure(writes, updates, [form]() { return SignIn(form); }, &bOk);
  if (!bOk)
    return 1;

  // The same keys in one QSettings write.
  QTemporaryDir folder;
  const QString strCopy = folder.filePath("com.vns.users.ini");
  // Copied before the watch exists, and into a folder of its own, so that neither the copying nor
  // the running client adds to the baseline.
  QFile::copy(rig.UsersFile(), strCopy);
  FileWrites baselineWrites(folder.path(), "com.vns.users.ini");
  baselineWrites.Reset();
  {
    // The changes are collected in memory and written by sync(). No event loop runs in this block,
    // so QSettings has no chance for a sync of its own halfway, and the watch sees one write for
    // all the keys.
    QSettings users(strCopy, QSettings::IniFormat);
    const QString strAccount = QStringLiteral("vns.account.%1/").arg(LOGIN);
    users.setValue("vns.account/accounts", QStringList{LOGIN, "other"});
    users.setValue("vns.account/lastlogin", "other");
    users.setValue("vns.general/currentserver", "s2");
    users.setValue(QStringLiteral("vns.loginname.id/%1").arg(LOGIN), "other");
    for (const char* key : {"autoupdate", "interruptsubmit", "prerender", "compressscene"})
      users.setValue(strAccount + QLatin1String(key), 2);
    users.setValue("vns.general/enableanalysistimeout", 2);
    users.setValue(strAccount + "rememberme", false);
    users.setValue(strAccount + "autologin", true);
    users.setValue(strAccount + "password", Protect("other"));
    users.setValue("vns.general/welcome", 2);
    users.sync();
  }
  const int nBaseline = baselineWrites.Count();

  out() << QStringLiteral("users-file writes per sign-in, %1").arg(bAlone ? "sign-in plugin alone" : "whole client") << Qt::endl;
  out() << "                                        writes  SettingsUpdated()" << Qt::endl;
  out() << QStringLiteral("  first sign-in of the folder           %1  %2").arg(first.nWrites, 6).arg(first.nUpdates, 6)
        << Qt::endl;
  out() << QStringLiteral("  remembered account                    %1  %2").arg(again.nWrites, 6).arg(again.nUpdates, 6)
        << Qt::endl;
  out() << QStringLiteral("  one QSettings write of the same keys  %1").arg(nBaseline, 6) << Qt::endl;
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  // The platform is picked when QApplication is built, so this has to be set before. These three
  // variables keep a value given by the caller.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("VNS_BUILD_BIN"))
    qputenv("VNS_BUILD_BIN", VNS_BENCH_PROGRAM_DIR);
  if (qEnvironmentVariableIsEmpty("VNS_SOURCE_DIR"))
    qputenv("VNS_SOURCE_DIR", VNS_BENCH_SOURCE_DIR);
  QTemporaryDir configHome;
  // Replaced without asking, unlike the variables above, so that user-level settings are read from
  // and written to a temporary folder and not the developer's own.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
  QApplication app(argc, argv);
  // Read after QApplication has taken its own options out of argv. No argument gives 50 cycles; 0,
  // a negative number or text gives 1.
  const int nCycles = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 50;

  VNFarmService farm;
  if (!farm.Start()) {
    out() << "cannot start the farm service: " << farm.ErrorString() << Qt::endl;
    return 1;
  }
  // The service must know the same login and password that the form and curl send.
  farm.Reset(QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", LOGIN}, {"password", PASSWORD}}}}});
  for (bool bAlone : {false, true}) {
    if (RoundTrip(farm, nCycles, bAlone) != 0 || Rewrites(farm, bAlone) != 0)
      return 1;
  }
  return 0;
}

#include "vns_bench_signin.moc"
