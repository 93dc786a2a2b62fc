#pragma once

#include <QMutex>
#include <QSignalSpy>
#include <QTest>

#include "vns_testtime.h"

// Waits until the spy holds at least nCount signals. A signal emitted from
// another thread (the web client answers from its request thread) can be
// recorded before QSignalSpy::wait() starts to wait, and wait() only counts
// signals that come after that: a fast reply would then look lost. Polling the
// record sees it either way. The limit grows with the build's time factor.
inline bool VNWaitForSignal(QSignalSpy& spy, int nTimeoutMs, int nCount = 1)
{
  return QTest::qWaitFor([&] { return spy.count() >= nCount; }, VNTestTime(nTimeoutMs));
}

// A QSignalSpy for a signal emitted in another thread: QSignalSpy records in
// the emitting thread, and reading its list meanwhile in the test's thread is
// a data race. This one records under a lock that its readers below take.
class VNThreadSignalSpy : public QSignalSpy
{
public:
  using QSignalSpy::QSignalSpy;

  int qt_metacall(QMetaObject::Call call, int nId, void** ppArgs) override
  {
    QMutexLocker locker(&m_lock);
    return QSignalSpy::qt_metacall(call, nId, ppArgs);
  }

  int Count()
  {
    QMutexLocker locker(&m_lock);
    return count();
  }

  QList<QVariant> At(int nIndex)
  {
    QMutexLocker locker(&m_lock);
    return at(nIndex);
  }

  QList<QVariant> Last()
  {
    QMutexLocker locker(&m_lock);
    return last();
  }

  void Clear()
  {
    QMutexLocker locker(&m_lock);
    clear();
  }

  // A copy of every record so far, for a test that goes through them all.
  QList<QList<QVariant>> Records()
  {
    QMutexLocker locker(&m_lock);
    return *this;
  }

private:
  QMutex m_lock;
};

inline bool VNWaitForSignal(VNThreadSignalSpy& spy, int nTimeoutMs, int nCount = 1)
{
  return QTest::qWaitFor([&] { return spy.Count() >= nCount; }, VNTestTime(nTimeoutMs));
}
