#pragma once

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <array>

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
//
// A map may keep a tally beside its records: setTally() names a function
// that puts a record in a group and in some of TALLY_BUCKETS buckets, and the
// map keeps, per group, how many of its records are in each bucket, updated
// under the same lock by every change, recounted whenever the whole map is
// replaced (or, for a map read back from its table, counted beside the read:
// SavedCount). Readers ask for one group's counts instead of reading its
// records. Beside the counts the map notes each key's buckets, so that a
// reader can pick the keys of a list that are in some buckets without
// reading their records (valuesInBuckets). The tally is derived and never saved;
// writes through data() bypass it.

class VNVariantMap
{
public:
  static const int TALLY_BUCKETS = 16;
  using Tally = std::array<int, TALLY_BUCKETS>;
  // Sets strGroup and the buckets (bit n for bucket n) that varRecord counts in.
  using TallyFunction = void (*)(const QVariant& varRecord, QString& strGroup, quint32& nBuckets);

  VNVariantMap() = default;
  VNVariantMap(const VNVariantMap&) = delete;
  VNVariantMap& operator=(const VNVariantMap&) = delete;

  void insert(QString strKey, QVariant varValue)
  {
    QMutexLocker locker(&m_mutex);
    Store(strKey, varValue);
    m_changed.insert(strKey);
  }
  // As insert, but the key does not count as changed: for a record whose
  // change need not be saved, as it is worked out again from other records
  // when the map is read back. A change made before still counts.
  void insertUnsaved(QString strKey, QVariant varValue)
  {
    QMutexLocker locker(&m_mutex);
    Store(strKey, varValue);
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
    if (m_fnTally) {
      const auto it = m_map.find(strKey);
      if (it != m_map.end()) {
        Count(it.value(), -1);
        m_map.erase(it);
        m_keyBuckets.remove(strKey);
      }
      return;
    }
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
  // Keys looked up per hold of the lock in values(). A lookup in a table of
  // 100,000 records costs about a microsecond, so a slice holds the lock for
  // some tens of microseconds, whatever the length of the list.
  static const int VALUES_SLICE = 32;

  // The values of sltKeys in their order, an invalid QVariant for a key
  // without entry. The records are shared, not copied, and the map itself is
  // never shared out, so the writer's next change does not copy the table.
  // The list is read in slices of VALUES_SLICE keys, the lock let go between
  // them, so a writer waits for one slice at most, not for the whole list.
  // Each record is read whole; records of different slices may stem from
  // before and after a change made between them.
  QVariantList values(const QStringList& sltKeys) const
  {
    QVariantList lstValues;
    lstValues.reserve(sltKeys.size());
    const int nKeys = sltKeys.size();
    for (int nIndex = 0; nIndex < nKeys;) {
      const int nEnd = qMin(nKeys, nIndex + VALUES_SLICE);
      QMutexLocker locker(&m_mutex);
      for (; nIndex < nEnd; ++nIndex)
        lstValues.append(m_map.value(sltKeys.at(nIndex)));
    }
    return lstValues;
  }
  // Keys checked per hold of the lock in valuesInBuckets(): a check is one
  // lookup in a hash, a fraction of a microsecond.
  static const int BUCKET_SLICE = 256;

  // Of sltKeys in their order, those whose records the tally puts in any of
  // the buckets nBuckets (bit n for bucket n; a key without entry counts
  // where an invalid record would): the first nSkip are passed over, the
  // next nTake at most are appended with their records to sltFound and
  // lstFound. Only the records taken are read, each under the same hold of
  // the lock as its check; the lock is let go every BUCKET_SLICE keys.
  // False, nothing found, without a tally.
  bool valuesInBuckets(const QStringList& sltKeys, quint32 nBuckets, int nSkip, int nTake, QStringList& sltFound,
                       QVariantList& lstFound) const
  {
    const int nKeys = sltKeys.size();
    int nTaken = 0;
    for (int nIndex = 0; nIndex < nKeys && nTaken < nTake;) {
      const int nEnd = qMin(nKeys, nIndex + BUCKET_SLICE);
      QMutexLocker locker(&m_mutex);
      if (!m_fnTally)
        return false;
      QString strGroup;
      quint32 nMissing = 0;
      m_fnTally(QVariant(), strGroup, nMissing);
      for (; nIndex < nEnd && nTaken < nTake; ++nIndex) {
        const QString& strKey = sltKeys.at(nIndex);
        if (!(m_keyBuckets.value(strKey, nMissing) & nBuckets))
          continue;
        if (nSkip > 0) {
          --nSkip;
          continue;
        }
        sltFound.append(strKey);
        lstFound.append(m_map.value(strKey));
        ++nTaken;
      }
    }
    return tallied();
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
    QSet<QString> setChanged(map.keyBegin(), map.keyEnd());
    assignSaved(map, setChanged);
  }
  // The map as it was read back from its table: only the keys of
  // setUnsaved still count as changed.
  void assignSaved(QVariantMap map, QSet<QString> setUnsaved)
  {
    // A whole table is counted before the lock is taken, not while the
    // other side waits.
    TallyFunction fnTally = nullptr;
    {
      QMutexLocker locker(&m_mutex);
      fnTally = m_fnTally;
    }
    QHash<QString, quint32> keyBuckets;
    QHash<QString, Tally> tallies = Counted(map, fnTally, keyBuckets);
    QMutexLocker locker(&m_mutex);
    m_map = map;
    m_changed = setUnsaved;
    if (fnTally == m_fnTally) {
      m_tallies.swap(tallies);
      m_keyBuckets.swap(keyBuckets);
    } else {
      m_tallies = Counted(m_map, m_fnTally, m_keyBuckets);
    }
  }
  // A map's tally made record by record while its table is read, so that
  // assignSaved need not count the whole table again once it is read. It is
  // made with the tally function the map has when savedCount() is called.
  class SavedCount
  {
  public:
    // Counts the record stored under strKey; each key once.
    void add(const QString& strKey, const QVariant& varRecord)
    {
      if (!m_fnTally)
        return;
      const int nKeys = m_keyBuckets.size();
      m_keyBuckets.insert(strKey, Count(m_tallies, m_fnTally, varRecord, 1));
      // The first record of a key counted twice would stay in the tally:
      // the map is then counted afresh.
      if (m_keyBuckets.size() == nKeys)
        m_bWhole = false;
    }

  private:
    friend class VNVariantMap;
    TallyFunction m_fnTally = nullptr;
    bool m_bWhole = true;
    QHash<QString, Tally> m_tallies;
    QHash<QString, quint32> m_keyBuckets;
  };
  // An empty count with the map's tally function; one that counts nothing
  // for a map without a tally.
  SavedCount savedCount() const
  {
    SavedCount counted;
    QMutexLocker locker(&m_mutex);
    counted.m_fnTally = m_fnTally;
    return counted;
  }
  // As assignSaved above, with the tally counted beside the read: used when
  // it holds every record of map, each once, and the map's tally function is
  // still the one it was made with; else map is counted as above.
  void assignSaved(QVariantMap map, QSet<QString> setUnsaved, SavedCount counted)
  {
    if (!counted.m_fnTally || !counted.m_bWhole || counted.m_keyBuckets.size() != map.size()) {
      assignSaved(map, setUnsaved);
      return;
    }
    QMutexLocker locker(&m_mutex);
    m_map = map;
    m_changed = setUnsaved;
    if (counted.m_fnTally == m_fnTally) {
      m_tallies.swap(counted.m_tallies);
      m_keyBuckets.swap(counted.m_keyBuckets);
    } else {
      m_tallies = Counted(m_map, m_fnTally, m_keyBuckets);
    }
  }
  void clear()
  {
    QMutexLocker locker(&m_mutex);
    m_map.clear();
    m_changed.clear();
    m_tallies.clear();
    m_keyBuckets.clear();
  }
  // Starts the tally (counting the records held) or, with nullptr, ends it.
  void setTally(TallyFunction fnTally)
  {
    QMutexLocker locker(&m_mutex);
    m_fnTally = fnTally;
    m_tallies = Counted(m_map, m_fnTally, m_keyBuckets);
  }
  bool tallied() const
  {
    QMutexLocker locker(&m_mutex);
    return m_fnTally != nullptr;
  }
  // One group's counts per bucket; all 0 for a group without records or a
  // map without a tally.
  Tally tally(const QString& strGroup) const
  {
    QMutexLocker locker(&m_mutex);
    return m_tallies.value(strGroup, Tally{});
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
  // Returns the buckets varRecord counts in.
  static quint32 Count(QHash<QString, Tally>& tallies, TallyFunction fnTally, const QVariant& varRecord, int nDelta)
  {
    QString strGroup;
    quint32 nBuckets = 0;
    fnTally(varRecord, strGroup, nBuckets);
    if (!nBuckets)
      return 0;
    Tally& counts = tallies[strGroup];
    for (int nBucket = 0; nBucket < TALLY_BUCKETS; ++nBucket) {
      if (nBuckets & (1u << nBucket))
        counts[size_t(nBucket)] += nDelta;
    }
    // A group whose records are all gone leaves no entry behind.
    if (nDelta < 0 && counts == Tally{})
      tallies.remove(strGroup);
    return nBuckets;
  }
  static QHash<QString, Tally> Counted(const QVariantMap& map, TallyFunction fnTally,
                                       QHash<QString, quint32>& keyBuckets)
  {
    QHash<QString, Tally> tallies;
    keyBuckets.clear();
    if (fnTally) {
      keyBuckets.reserve(map.size());
      for (auto it = map.cbegin(); it != map.cend(); ++it)
        keyBuckets.insert(it.key(), Count(tallies, fnTally, it.value(), 1));
    }
    return tallies;
  }
  // The lock is held by the caller.
  quint32 Count(const QVariant& varRecord, int nDelta) { return Count(m_tallies, m_fnTally, varRecord, nDelta); }
  // The lock is held by the caller.
  void Store(const QString& strKey, const QVariant& varValue)
  {
    if (!m_fnTally) {
      m_map.insert(strKey, varValue);
      return;
    }
    auto it = m_map.find(strKey);
    if (it != m_map.end()) {
      Count(it.value(), -1);
      it.value() = varValue;
    } else {
      m_map.insert(strKey, varValue);
    }
    m_keyBuckets.insert(strKey, Count(varValue, 1));
  }

  QVariantMap m_map;
  QSet<QString> m_changed;
  TallyFunction m_fnTally = nullptr;
  QHash<QString, Tally> m_tallies; // per group, kept with m_map
  QHash<QString, quint32> m_keyBuckets; // per key of m_map its buckets, while tallied
  mutable QMutex m_mutex; // guards every member above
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
