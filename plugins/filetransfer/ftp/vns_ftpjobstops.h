#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// When each job of a queue was last stopped, on a counter that also stamps
// every item the queue hands out. A stop that falls between the hand-out and
// the moment the worker takes the item finds the item neither in the waiting
// list nor running; the worker asks here before it moves anything.
// Thread-safe: the queue stamps and stops on its callers' threads, the
// workers ask on theirs.
class VNFtpJobStops
{
public:
  // The stamp of an item handed out now.
  quint64 Stamp() const;
  void Stop(const QString& strJobId);
  // Whether strJobId was stopped after an item of it got nStamp.
  bool StoppedSince(const QString& strJobId, quint64 nStamp) const;

private:
  // Guards m_nClock and m_stops.
  mutable QMutex m_mutex;
  quint64 m_nClock = 0;
  QHash<QString, quint64> m_stops;
};
