#include "vns_recordbuilder.h"

#include <QMutexLocker>
#include <QThread>

#include <utility>

namespace {

// Rows handed over at a time: the hand-over's lock and wake-up are paid
// once per batch, not per row.
const size_t BATCH_ROWS = 256;
// Batches one side may be ahead of the next: a bound on what waits in
// between, whichever side is slower.
const size_t QUEUED_BATCHES = 8;

} // namespace

void VNRecordBuilder::Queue::Push(Batch& batch)
{
  QMutexLocker locker(&m_mutex);
  while (m_queue.size() >= QUEUED_BATCHES)
    m_space.wait(&m_mutex);
  m_queue.push_back(std::move(batch));
  batch = Batch();
  if (!m_spare.empty()) {
    batch = std::move(m_spare.back());
    m_spare.pop_back();
  }
  m_ready.wakeOne();
}

bool VNRecordBuilder::Queue::Pop(Batch& batch)
{
  QMutexLocker locker(&m_mutex);
  if (batch.vecIds.capacity() > 0)
    m_spare.push_back(std::move(batch));
  batch = Batch();
  while (m_queue.empty() && !m_bEnded)
    m_ready.wait(&m_mutex);
  if (m_queue.empty())
    return false;
  batch = std::move(m_queue.front());
  m_queue.pop_front();
  m_space.wakeOne();
  return true;
}

void VNRecordBuilder::Queue::End()
{
  QMutexLocker locker(&m_mutex);
  m_bEnded = true;
  m_ready.wakeOne();
}

VNRecordBuilder::VNRecordBuilder(const QStringList& sltColumns, int nId, const RecordFunction& onRecord,
                                 const CountFunction& onCount)
    : m_onRecord(onRecord)
    , m_onCount(onCount)
    , m_nId(nId)
{
  for (int i = 0; i < sltColumns.size(); ++i) {
    if (i != nId)
      m_prototype.insert(sltColumns.at(i), QVariant());
  }
  for (auto it = m_prototype.keyBegin(); it != m_prototype.keyEnd(); ++it)
    m_vecColumns.append(sltColumns.indexOf(*it));
  // The counter first: the builder looks at m_pCounter from its start on.
  if (m_onCount) {
    m_pCounter.reset(QThread::create([this] { Count(); }));
    m_pCounter->start();
    if (!m_pCounter->isRunning())
      m_pCounter.reset();
  }
  m_pThread.reset(QThread::create([this] { Run(); }));
  m_pThread->start();
  // Without a thread of its own (the system refused one), the records are
  // made and counted on the reader's thread a batch at a time.
  if (!m_pThread->isRunning()) {
    m_pThread.reset();
    if (m_pCounter) {
      m_records.End();
      m_pCounter->wait();
      m_pCounter.reset();
    }
  }
}

VNRecordBuilder::~VNRecordBuilder()
{
  Finish();
}

void VNRecordBuilder::Add(const QVector<QString>& vecValues)
{
  if (m_current.vecIds.empty()) {
    m_current.vecIds.reserve(BATCH_ROWS);
    m_current.vecValues.reserve(BATCH_ROWS * size_t(m_vecColumns.size()));
  }
  m_current.vecIds.push_back(vecValues.at(m_nId));
  for (const int nColumn : qAsConst(m_vecColumns))
    m_current.vecValues.emplace_back(vecValues.at(nColumn));
  if (m_current.vecIds.size() == BATCH_ROWS)
    Hand();
}

void VNRecordBuilder::Hand()
{
  if (!m_pThread) {
    Build(m_current);
    m_current.vecIds.clear();
    m_current.vecValues.clear();
    return;
  }
  m_rows.Push(m_current);
}

void VNRecordBuilder::Finish()
{
  if (!m_current.vecIds.empty())
    Hand();
  if (m_pThread) {
    m_rows.End();
    m_pThread->wait();
    m_pThread.reset();
  }
  if (m_pCounter) {
    m_pCounter->wait();
    m_pCounter.reset();
  }
}

void VNRecordBuilder::Run()
{
  Batch batch;
  while (m_rows.Pop(batch)) {
    Build(batch);
    batch.vecIds.clear();
    batch.vecValues.clear();
  }
  if (m_pCounter) {
    if (!m_made.vecIds.empty())
      m_records.Push(m_made);
    m_records.End();
  }
}

void VNRecordBuilder::Build(Batch& batch)
{
  auto itValue = batch.vecValues.begin();
  for (const QString& strId : batch.vecIds) {
    QVariantMap record = m_prototype;
    // The values are moved into the record: their texts are not counted
    // again on this thread.
    for (auto it = record.begin(); it != record.end(); ++it, ++itValue)
      it.value() = std::move(*itValue);
    m_onRecord(strId, record);
    if (!m_onCount)
      continue;
    if (!m_pCounter) {
      m_onCount(strId, QVariant(record));
      continue;
    }
    if (m_made.vecIds.empty()) {
      m_made.vecIds.reserve(BATCH_ROWS);
      m_made.vecValues.reserve(BATCH_ROWS);
    }
    m_made.vecIds.push_back(strId);
    m_made.vecValues.emplace_back(record);
    if (m_made.vecIds.size() == BATCH_ROWS)
      m_records.Push(m_made);
  }
}

void VNRecordBuilder::Count()
{
  Batch batch;
  while (m_records.Pop(batch)) {
    for (size_t i = 0; i < batch.vecIds.size(); ++i)
      m_onCount(batch.vecIds[i], batch.vecValues[i]);
    batch.vecIds.clear();
    batch.vecValues.clear();
  }
}
