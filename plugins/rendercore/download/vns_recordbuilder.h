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
// rows; when Finish returns, it has had them all. An onCount, if given, then
// gets each record as onRecord left it, on a third thread, also one at a
// time in the rows' order, so that what it does with them (a count) overlaps
// with the making of the next ones; it has had them all too when Finish
// returns. onCount must only read the records.
class VNRecordBuilder
{
public:
  using RecordFunction = std::function<void(const QString& strId, QVariantMap& record)>;
  using CountFunction = std::function<void(const QString& strId, const QVariant& varRecord)>;

  // sltColumns names the values of every row Add is given, nId is the id's.
  VNRecordBuilder(const QStringList& sltColumns, int nId, const RecordFunction& onRecord,
                  const CountFunction& onCount = CountFunction());
  // Finishes.
  ~VNRecordBuilder();
  VNRecordBuilder(const VNRecordBuilder&) = delete;
  VNRecordBuilder& operator=(const VNRecordBuilder&) = delete;

  // One row's values, copied: they need to live only during the call.
  void Add(const QVector<QString>& vecValues);
  // Builds and counts what is left and waits for the threads to end.
  void Finish();

private:
  // Rows in the order of their ids; per row its values in the order of
  // m_prototype's keys. Handed to the counting thread: per record its id
  // and the record.
  struct Batch
  {
    std::vector<QString> vecIds;
    std::vector<QVariant> vecValues;
  };

  // Batches handed from one thread to the next, at most a few waiting in
  // between, whichever side is slower.
  class Queue
  {
  public:
    // Queues batch, waiting for room, and gives an emptied one back in it.
    void Push(Batch& batch);
    // The next batch, in batch, whose own (emptied) goes back to the
    // spares; false once End was called and nothing is left.
    bool Pop(Batch& batch);
    void End();

  private:
    QMutex m_mutex; // guards every member below
    QWaitCondition m_ready; // a batch was queued, or End was called
    QWaitCondition m_space; // a batch was taken off m_queue
    std::deque<Batch> m_queue;
    std::vector<Batch> m_spare; // emptied batches, for the pushing side to fill again
    bool m_bEnded = false;
  };

  void Hand();
  void Run();
  void Build(Batch& batch);
  void Count();

  const RecordFunction m_onRecord;
  const CountFunction m_onCount;
  const int m_nId;
  // Every record's keys, with null values: a record starts as a copy of it,
  // which costs no key comparison, no rebalancing and no key string.
  QVariantMap m_prototype;
  QVector<int> m_vecColumns; // per key of m_prototype in its order, its column
  Batch m_current;           // the reading thread's own
  Batch m_made;              // records for m_onCount: the building thread's own
  std::unique_ptr<QThread> m_pThread;  // builds
  std::unique_ptr<QThread> m_pCounter; // runs m_onCount
  Queue m_rows;    // reader to builder
  Queue m_records; // builder to counter
};
