#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QVector>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QThread;

// Makes the records of one table from its rows on a thread of its own while
// the caller goes on reading rows: what a record costs (a map and a node per
// key, each allocated) overlaps with SQLite's stepping and the making of the
// texts. A record holds the row's columns but the id, as texts. onRecord gets
// each one on the builder's thread, one record at a time, in the order of the
// rows; when Finish returns, it has had them all.
class VNRecordBuilder
{
public:
  using RecordFunction = std::function<void(const QString& strId, QVariantMap& record)>;

  // sltColumns names the values of every row Add is given, nId is the id's.
  VNRecordBuilder(const QStringList& sltColumns, int nId, const RecordFunction& onRecord);
  // Finishes.
  ~VNRecordBuilder();
  VNRecordBuilder(const VNRecordBuilder&) = delete;
  VNRecordBuilder& operator=(const VNRecordBuilder&) = delete;

  // One row's values, copied: they need to live only during the call.
  void Add(const QVector<QString>& vecValues);
  // Builds what is left and waits for the builder's thread to end.
  void Finish();

private:
  // Rows in the order of their ids; per row its values in the order of
  // m_prototype's keys.
  struct Batch
  {
    std::vector<QString> vecIds;
    std::vector<QVariant> vecValues;
  };

  void Hand();
  void Run();
  void Build(Batch& batch);

  const RecordFunction m_onRecord;
  const int m_nId;
  // Every record's keys, with null values: a record starts as a copy of it,
  // which costs no key comparison, no rebalancing and no key string.
  QVariantMap m_prototype;
  QVector<int> m_vecColumns; // per key of m_prototype in its order, its column
  Batch m_current;           // the reading thread's own
  std::unique_ptr<QThread> m_pThread;

  QMutex m_mutex; // guards m_queue, m_spare and m_bFinished
  QWaitCondition m_ready; // a batch was queued, or the reading ended
  QWaitCondition m_space; // the builder took a batch off m_queue
  std::deque<Batch> m_queue;
  std::vector<Batch> m_spare; // built batches, emptied, for the reader to fill again
  bool m_bFinished = false;
};
