/*
 * Collects the four result signals of a transfer service into one map of outcomes per identifier.
 * Each handler appends its entry before it emits outcome(), which lets WaitFor check the map again
 * as soon as something arrives.
 */
#include "vns_transferresults.h"

#include <QEventLoop>
#include <QTimer>

#include "vns_testtime.h"

VNTransferResults::VNTransferResults(QObject* pService)
{
  connect(pService, SIGNAL(UploadFinish(QString)), this, SLOT(HandleUploadFinish(QString)));
  connect(pService, SIGNAL(UploadError(QString, QString)), this, SLOT(HandleUploadError(QString, QString)));
  connect(pService, SIGNAL(Finish(QString)), this, SLOT(HandleFinish(QString)));
  connect(pService, SIGNAL(Error(QString, QString)), this, SLOT(HandleError(QString, QString)));
}

bool VNTransferResults::WaitFor(const QStringList& ids, int nMs)
{
  // An event loop woken by each result, not a poll: the queues of the FTP
  // path live on this thread and hand out work only while it runs events.
  int nNext = 0;
  const auto done = [this, &ids, &nNext] {
    // Outcomes are never removed, so the index only moves forward. With ids a, b, c and b arriving
    // first it stays at 0; when a arrives it jumps to 2 and waits for c.
    while (nNext < ids.size() && m_outcomes.contains(ids.at(nNext)))
      ++nNext;
    return nNext == ids.size();
  };
  // Results that came before the call emit nothing more, so they are checked first. An empty list
  // succeeds at once.
  if (done())
    return true;
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  connect(this, &VNTransferResults::outcome, &loop, [&] {
    if (done())
      loop.quit();
  });
  deadline.start(VNTestTime(nMs));
  loop.exec();
  return done();
}

QStringList VNTransferResults::Repeated() const
{
  QStringList ids;
  for (auto it = m_outcomes.constBegin(); it != m_outcomes.constEnd(); ++it) {
    // An "ok" followed by an error counts too, not just equal outcomes.
    if (it.value().size() > 1)
      ids << it.key();
  }
  return ids;
}

void VNTransferResults::HandleUploadFinish(QString strId)
{
  m_outcomes[strId] << QStringLiteral("ok");
  emit outcome();
}

void VNTransferResults::HandleUploadError(QString strId, QString strMessage)
{
  m_outcomes[strId] << strMessage;
  emit outcome();
}

void VNTransferResults::HandleFinish(QString strId)
{
  m_outcomes[strId] << QStringLiteral("ok");
  emit outcome();
}

void VNTransferResults::HandleError(QString strId, QString strMessage)
{
  m_outcomes[strId] << strMessage;
  emit outcome();
}
