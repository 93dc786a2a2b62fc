#include "vns_recordbuilder.h"

#include <QMutexLocker>
#include <QThread>

#include <utility>

namespace {

// Rows handed over at a time: the hand-over's lock and wake-up are paid
// once per batch, not per row.
const size_t BATCH_ROWS = 256;
// Batches the reader may be ahead of the builder: a bound on what waits in
// between, whichever side is slower.
const size_t QUEUED_BATCHES = 8;

} // namespace

VNRecordBuilder::VNRecordBuilder(const QStringList& sltColumns, int nId, const RecordFunction& onRecord)
    : m_onRecord(onRecord)
    , m_nId(nId)
{
  for (int i = 0; i < sltColumns.size(); ++i) {
    if (i != nId)
      m_prototype.insert(sltColumns.at(i), QVariant());
  }
  for (auto it = m_prototype.keyBegin(); it != m_prototype.keyEnd(); ++it)
    m_vecColumns.append(sltColumns.indexOf(*it));
  m_pThread.reset(QThread::create([this] { Run(); }));
  m_pThread->start();
  // Without a thread of its own (the system refused one), the records are
  // made on the reader's thread a batch at a time.
  if (!m_pThread->isRunning())
    m_pThread.reset();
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
  QMutexLocker locker(&m_mutex);
  while (m_queue.size() >= QUEUED_BATCHES)
    m_space.wait(&m_mutex);
  m_queue.push_back(std::move(m_current));
  m_current = Batch();
  if (!m_spare.empty()) {
    m_current = std::move(m_spare.back());
    m_spare.pop_back();
  }
  m_ready.wakeOne();
}

void VNRecordBuilder::Finish()
{
  if (!m_current.vecIds.empty())
    Hand();
  if (!m_pThread)
    return;
  {
    QMutexLocker locker(&m_mutex);
    m_bFinished = true;
    m_ready.wakeOne();
  }
  m_pThread->wait();
  m_pThread.reset();
}

void VNRecordBuilder::Run()
{
  Batch batch;
  for (;;) {
    {
      QMutexLocker locker(&m_mutex);
      if (batch.vecIds.capacity() > 0)
        m_spare.push_back(std::move(batch));
      while (m_queue.empty() && !m_bFinished)
        m_ready.wait(&m_mutex);
      if (m_queue.empty())
        return;
      batch = std::move(m_queue.front());
      m_queue.pop_front();
      m_space.wakeOne();
    }
    Build(batch);
    batch.vecIds.clear();
    batch.vecValues.clear();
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
  }
}
