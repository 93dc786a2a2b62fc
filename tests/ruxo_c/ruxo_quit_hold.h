#pragma once

// Holds a RUXO client's request at the end of its run, where it announces
// its end to the owner (SigQuit, the last step of the run, on a pool thread).

#include <QMetaMethod>
#include <QObject>
#include <QStringList>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ruxo_client_driver.h"
#include "vns_testtime.h"

// Qt's hook on every signal emission, the one its signal dump uses: Qt Core
// exports it, and declares it only in its private headers.
struct QSignalSpyCallbackSet
{
  using BeginCallback = void (*)(QObject* caller, int signalIndex, void** argv);
  using EndCallback = void (*)(QObject* caller, int signalIndex);
  BeginCallback signal_begin_callback;
  BeginCallback slot_begin_callback;
  EndCallback signal_end_callback;
  EndCallback slot_end_callback;
};
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callbacks);

namespace {

// Whether the hook sees an object of the class send the named signal: the
// hook numbers the signals of the caller's class, its bases' included.
inline bool isSignal(QObject* caller, int signalIndex, const char* className, const char* name)
{
  if (!caller->inherits(className))
    return false;
  const QMetaObject* meta = caller->metaObject();
  int signal = 0;
  for (int i = 0; i < meta->methodCount(); ++i) {
    const QMetaMethod method = meta->method(i);
    if (method.methodType() != QMetaMethod::Signal)
      continue;
    if (method.name() == name)
      return signal == signalIndex;
    ++signal;
  }
  return false;
}

// Whether the hook sees a request announce its end.
inline bool isRequestQuit(QObject* caller, int signalIndex)
{
  return isSignal(caller, signalIndex, "RUXO::RuxoRequestBase", "SigQuit");
}

// Holds the first request that announces its end as that emission begins:
// its run has read its state and reported what it saw, and the owner, not
// told yet, still lists it as running. Released by the test, or after a
// bound. Made before the client, so that it outlives the client's runs.
class QuitHold
{
public:
  QuitHold()
  {
    current = this;
    callbacks.signal_begin_callback = &QuitHold::begin;
    qt_register_signal_spy_callbacks(&callbacks);
  }
  ~QuitHold()
  {
    release();
    qt_register_signal_spy_callbacks(nullptr);
    current = nullptr;
  }

  bool held()
  {
    std::lock_guard<std::mutex> locker(lock);
    return isHeld;
  }

  void release()
  {
    std::lock_guard<std::mutex> locker(lock);
    released = true;
    changed.notify_all();
  }

private:
  static void begin(QObject* caller, int signalIndex, void**)
  {
    QuitHold* hold = current;
    if (!hold || !isRequestQuit(caller, signalIndex))
      return;
    std::unique_lock<std::mutex> locker(hold->lock);
    if (hold->isHeld)
      return;
    hold->isHeld = true;
    hold->changed.wait_for(locker, std::chrono::milliseconds(VNTestTime(30000)), [hold] { return hold->released; });
  }

  static inline std::atomic<QuitHold*> current{nullptr};
  QSignalSpyCallbackSet callbacks{};
  std::mutex lock;
  std::condition_variable changed;
  bool isHeld = false;   // guarded by lock
  bool released = false; // guarded by lock
};

// A stop that reaches a request once its run is over: the stop, the task's
// type and file, and what the client reports of the task's end.
struct StopAfterRun
{
  RUXOCMDTYPE type = RUXOCMD_UNKNOWN;
  QString fileName;
  bool all = false;
  bool cancel = false;
  QStringList ends;

  // The cases: each stop on a task whose run failed (the stop ends it), and
  // two on tasks whose runs carried them (the finish ends them).
  static void addRows(const QString& failing, const QString& carried)
  {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("all");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QStringList>("ends");
    const int up = RUXOCMD_UPLOAD;
    const int down = RUXOCMD_DOWNLOAD;
    const QStringList paused{QStringLiteral("paused")};
    const QStringList cancelled{QStringLiteral("cancelled")};
    const QStringList finished{QStringLiteral("finished")};
    QTest::newRow("pause, download failed") << down << failing << false << false << paused;
    QTest::newRow("cancel, upload failed") << up << failing << false << true << cancelled;
    QTest::newRow("pause all, upload failed") << up << failing << true << false << paused;
    QTest::newRow("cancel all, download failed") << down << failing << true << true << cancelled;
    QTest::newRow("pause, upload finished") << up << carried << false << false << finished;
    QTest::newRow("cancel all, download finished") << down << carried << true << true << finished;
  }

  // The current row's case.
  static StopAfterRun fetch()
  {
    QFETCH(int, type);
    QFETCH(QString, fileName);
    QFETCH(bool, all);
    QFETCH(bool, cancel);
    QFETCH(QStringList, ends);
    return StopAfterRun{static_cast<RUXOCMDTYPE>(type), fileName, all, cancel, ends};
  }
};

// Once the hold holds the request of the only task: stops the task (or every
// task of its queue), lets the request go on, and returns what the client
// reported of the task's end once it has nothing more to say of it.
inline QStringList endsAfterHeldStop(Driver& driver, QuitHold& hold, const StopAfterRun& stop)
{
  QDeadlineTimer deadline(VNTestTime64(30000));
  while (!hold.held() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  if (!hold.held() || driver.created.size() != 1)
    return {QStringLiteral("no request held")};
  const qint64 id = driver.created.first().nId;
  RuxoClient& client = driver.client;
  if (stop.all)
    stop.cancel ? client.CancelAll(stop.type) : client.PauseAll(stop.type);
  else
    stop.cancel ? client.Cancel(id, stop.type) : client.Pause(id, stop.type);
  const bool reached = driver.settleStops(stop.type, 10000);
  hold.release();
  if (!reached)
    return {QStringLiteral("stop not handled")};
  if (!driver.waitDone(1, 30000))
    return driver.endsOf(id) << QStringLiteral("(still waiting)");
  // Whatever the client still had to say of the task has come by now.
  driver.settleStops(stop.type, 10000);
  return driver.endsOf(id);
}

} // namespace
