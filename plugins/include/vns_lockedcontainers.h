#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// The download side's tables are shared between the download thread, which
// writes them, and the GUI thread, which reads them. Each holder pairs one
// Qt value with one non-recursive mutex and takes it around every single
// operation; a sequence of operations is not atomic as a whole. Nothing here
// calls out while holding the lock, so the locks cannot deadlock.
//
// data() hands out the payload without the lock. Whoever uses it must hold
// the holder's lock (Lock()) for as long as it reads through the pointer.
//
// A map remembers the keys stored since its changes were last taken, so
// that a save writes only those rows. clear() forgets them with the keys;
// assign() counts every key of the new map as changed.

class VNVariantMap
{
public:
  VNVariantMap() = default;
  VNVariantMap(const VNVariantMap&) = delete;
  VNVariantMap& operator=(const VNVariantMap&) = delete;

  void insert(QString strKey, QVariant varValue)
  {
    QMutexLocker locker(&m_mutex);
    m_map.insert(strKey, varValue);
    m_changed.insert(strKey);
  }
  QVariant value(QString strKey, QVariant varDefault = QVariant()) const
  {
    QMutexLocker locker(&m_mutex);
    return m_map.value(strKey, varDefault);
  }
  bool contains(QString strKey) const
  {
    QMutexLocker locker(&m_mutex);
    return m_map.contains(strKey);
  }
  void remove(QString strKey)
  {
    QMutexLocker locker(&m_mutex);
    m_map.remove(strKey);
  }
  bool isEmpty() const
  {
    QMutexLocker locker(&m_mutex);
    return m_map.isEmpty();
  }
  int size() const
  {
    QMutexLocker locker(&m_mutex);
    return m_map.size();
  }
  QStringList keys() const
  {
    QMutexLocker locker(&m_mutex);
    return m_map.keys();
  }
  // The values of sltKeys in their order, an invalid QVariant for a key
  // without entry. The records are shared, not copied, and the map itself is
  // never shared out, so the writer's next change does not copy the table.
  // A long list is read in slices: the lock is let go after about 2 ms and
  // taken again, so the writer never waits longer than that.
  QVariantList values(const QStringList& sltKeys) const
  {
    const qint64 nSliceNs = 2000000;
    QVariantList lstValues;
    lstValues.reserve(sltKeys.size());
    const int nKeys = sltKeys.size();
    int nIndex = 0;
    QElapsedTimer clock;
    while (nIndex < nKeys) {
      QMutexLocker locker(&m_mutex);
      clock.start();
      do {
        lstValues.append(m_map.value(sltKeys.at(nIndex)));
        ++nIndex;
      } while (nIndex < nKeys && ((nIndex & 63) != 0 || clock.nsecsElapsed() < nSliceNs));
    }
    return lstValues;
  }
  QString firstKey() const
  {
    QMutexLocker locker(&m_mutex);
    return m_map.isEmpty() ? QString() : m_map.firstKey();
  }
  void copyTo(QVariantMap& mapOut) const
  {
    QMutexLocker locker(&m_mutex);
    mapOut = m_map;
  }
  void assign(QVariantMap map)
  {
    QMutexLocker locker(&m_mutex);
    m_map = map;
    m_changed = QSet<QString>(m_map.keyBegin(), m_map.keyEnd());
  }
  // The map as it was read back from its table: only the keys of
  // setUnsaved still count as changed.
  void assignSaved(QVariantMap map, QSet<QString> setUnsaved)
  {
    QMutexLocker locker(&m_mutex);
    m_map = map;
    m_changed = setUnsaved;
  }
  void clear()
  {
    QMutexLocker locker(&m_mutex);
    m_map.clear();
    m_changed.clear();
  }
  // The entries stored since the last call (keys removed since are left
  // out), taken under one lock; the map then counts as unchanged.
  QVariantMap takeChanged()
  {
    QMutexLocker locker(&m_mutex);
    QVariantMap mapChanged;
    if (m_changed.size() == m_map.size()) {
      mapChanged = m_map;
    } else {
      for (const QString& strKey : qAsConst(m_changed)) {
        const auto it = m_map.constFind(strKey);
        if (it != m_map.cend())
          mapChanged.insert(strKey, it.value());
      }
    }
    m_changed.clear();
    return mapChanged;
  }
  // Keys whose rows a failed save did not write.
  void markChanged(const QStringList& sltKeys)
  {
    QMutexLocker locker(&m_mutex);
    for (const QString& strKey : sltKeys)
      m_changed.insert(strKey);
  }
  bool hasChanges() const
  {
    QMutexLocker locker(&m_mutex);
    return !m_changed.isEmpty();
  }

  QVariantMap* data() { return &m_map; }
  QMutex* Lock() const { return &m_mutex; }

private:
  QVariantMap m_map;
  QSet<QString> m_changed;
  mutable QMutex m_mutex;
};

class VNStringList
{
public:
  VNStringList() = default;
  VNStringList(const VNStringList&) = delete;
  VNStringList& operator=(const VNStringList&) = delete;

  bool isEmpty() const
  {
    QMutexLocker locker(&m_mutex);
    return m_list.isEmpty();
  }
  int size() const
  {
    QMutexLocker locker(&m_mutex);
    return m_list.size();
  }
  bool contains(QString str) const
  {
    QMutexLocker locker(&m_mutex);
    return m_list.contains(str, Qt::CaseSensitive);
  }
  int indexOf(QString str) const
  {
    QMutexLocker locker(&m_mutex);
    return m_list.indexOf(str);
  }
  void appendUnique(QString str)
  {
    QMutexLocker locker(&m_mutex);
    if (!m_list.contains(str, Qt::CaseSensitive))
      m_list.append(str);
  }
  void removeAll(QString str)
  {
    QMutexLocker locker(&m_mutex);
    m_list.removeAll(str);
  }
  void move(int nFrom, int nTo)
  {
    QMutexLocker locker(&m_mutex);
    const int nLast = m_list.size() - 1;
    if (nFrom < 0 || nFrom > nLast || nTo < 0 || nTo > nLast)
      return;
    m_list.move(nFrom, nTo);
  }
  QStringList copy() const
  {
    QMutexLocker locker(&m_mutex);
    return m_list;
  }
  void assign(QStringList list)
  {
    QMutexLocker locker(&m_mutex);
    m_list = list;
  }
  void clear()
  {
    QMutexLocker locker(&m_mutex);
    m_list.clear();
  }

  QStringList* data() { return &m_list; }
  QMutex* Lock() const { return &m_mutex; }

private:
  QStringList m_list;
  mutable QMutex m_mutex;
};

class VNCounter
{
public:
  VNCounter() = default;
  VNCounter(const VNCounter&) = delete;
  VNCounter& operator=(const VNCounter&) = delete;

  int increment()
  {
    QMutexLocker locker(&m_mutex);
    return ++m_nValue;
  }
  int decrement()
  {
    QMutexLocker locker(&m_mutex);
    return --m_nValue;
  }
  int value() const
  {
    QMutexLocker locker(&m_mutex);
    return m_nValue;
  }
  void setValue(int nValue)
  {
    QMutexLocker locker(&m_mutex);
    m_nValue = nValue;
  }

private:
  int m_nValue = 0;
  mutable QMutex m_mutex;
};
