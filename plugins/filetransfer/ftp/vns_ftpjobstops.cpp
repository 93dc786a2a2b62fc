/*
 * Each stop raises a shared counter and stores it under its job; with stamp 4, a stop counted 5
 * came later.
 */
#include "vns_ftpjobstops.h"

#include <QMutexLocker>

quint64 VNFtpJobStops::Stamp() const
{
  QMutexLocker lock(&m_mutex);
  return m_nClock;
}

void VNFtpJobStops::Stop(const QString& strJobId)
{
  QMutexLocker lock(&m_mutex);
  m_stops.insert(strJobId, ++m_nClock);
}

bool VNFtpJobStops::StoppedSince(const QString& strJobId, quint64 nStamp) const
{
  QMutexLocker lock(&m_mutex);
  return m_stops.value(strJobId, 0) > nStamp;
}
