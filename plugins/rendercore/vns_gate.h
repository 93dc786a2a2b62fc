#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>

// One of the render core's three gates (analysis, compress, upload): at most
// one scene holds it. The holder is recorded, so a worker that is removed
// gives the gate back only when it was the one holding it, and another
// worker's step is never opened up by mistake.
//
// Lock order: a worker may hold a mutex of its own while it calls in here,
// never the reverse; nothing here calls out while holding the lock.
class VNGate
{
public:
  VNGate() = default;
  VNGate(const VNGate&) = delete;
  VNGate& operator=(const VNGate&) = delete;

  // Tests and closes the gate in one step; true when strHolder now holds it
  // (also when it held it already).
  bool TryTake(const QString& strHolder)
  {
    QMutexLocker locker(&m_mutex);
    if (!m_bOpen)
      return m_strHolder == strHolder;
    m_bOpen = false;
    m_strHolder = strHolder;
    return true;
  }

  // Opens the gate when strHolder holds it; true when it did.
  bool Release(const QString& strHolder)
  {
    QMutexLocker locker(&m_mutex);
    if (m_bOpen || m_strHolder != strHolder)
      return false;
    m_bOpen = true;
    m_strHolder.clear();
    return true;
  }

  // Opens the gate whoever holds it (a new sign-in starts afresh).
  void Open()
  {
    QMutexLocker locker(&m_mutex);
    m_bOpen = true;
    m_strHolder.clear();
  }

  bool IsOpen() const
  {
    QMutexLocker locker(&m_mutex);
    return m_bOpen;
  }

  // The scene that holds the gate; empty while it is open.
  QString Holder() const
  {
    QMutexLocker locker(&m_mutex);
    return m_strHolder;
  }

private:
  mutable QMutex m_mutex; // guards m_bOpen and m_strHolder
  bool m_bOpen = true;
  QString m_strHolder;
};
