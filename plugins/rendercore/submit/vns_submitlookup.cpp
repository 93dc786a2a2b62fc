#include "vns_submitlookup.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

namespace {

// Identifiers of the requests, "<word>:<search>" and "<word>:<search>:<job>";
// an answer of an earlier search is told from the current one's.
const char LIST_WORD[] = "submitlookup";
const char DETAIL_WORD[] = "submitjob";

qint64 NowMs()
{
  return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

VNSubmitLookup::VNSubmitLookup(VNSubmitExchange& exchange, QObject* pParent)
  : QObject(pParent), m_exchange(exchange), m_pTimer(new QTimer(this))
{
  m_pTimer->setSingleShot(true);
  connect(m_pTimer, &QTimer::timeout, this, &VNSubmitLookup::StartRound);
}

void VNSubmitLookup::SetTiming(const Timing& timing)
{
  m_timing = timing;
  m_timing.nFirstMs = qMax(1, m_timing.nFirstMs);
  m_timing.nMaxMs = qMax(m_timing.nFirstMs, m_timing.nMaxMs);
}

void VNSubmitLookup::SetClaimCheck(std::function<bool(const QString&)> fnClaimed)
{
  m_fnClaimed = std::move(fnClaimed);
}

void VNSubmitLookup::Confirm()
{
  if (m_purpose == Confirming)
    return;
  m_purpose = Confirming;
  m_nNextWaitMs = m_timing.nFirstMs;
  m_nFirstTryMs = NowMs();
  StartRound();
}

void VNSubmitLookup::BeforeSend()
{
  m_purpose = Listing;
  m_nNextWaitMs = m_timing.nFirstMs;
  m_nFirstTryMs = NowMs();
  StartRound();
}

void VNSubmitLookup::StartRound()
{
  if (m_purpose == Idle)
    return;
  ++m_nRound;
  m_bAwaitList = true;
  m_nDetailsLeft = 0;
  m_bDetailFailed = false;
  m_mapCandidates.clear();
  m_mapDetails.clear();
  m_nRoundStartMs = NowMs();
  emit listRequest(QStringLiteral("%1:%2").arg(QLatin1String(LIST_WORD)).arg(m_nRound));
}

void VNSubmitLookup::Schedule()
{
  m_pTimer->start(m_nNextWaitMs);
  m_nNextWaitMs = qMin(m_timing.nMaxMs, m_nNextWaitMs * 2);
}

bool VNSubmitLookup::Claimed(const QString& strJob) const
{
  return m_exchange.Jobs().contains(strJob) || (m_fnClaimed && m_fnClaimed(strJob));
}

QStringList VNSubmitLookup::NewJobs(const VNSubmitExchange::Kind& kind, const QVariantList& lstEntries) const
{
  // Listed newest first: with only the newest of the jobs held before, the
  // first of them listed ends the new ones (one of them could have moved up
  // while another job went).
  QStringList sltNew;
  for (const QVariant& varEntry : lstEntries) {
    const QVariantMap entry = varEntry.toMap();
    const QString strId = entry.value(QStringLiteral("job_id")).toString();
    if (kind.sltKnown.contains(strId)) {
      if (!kind.bKnownComplete)
        break;
      continue;
    }
    if (!strId.isEmpty() && entry.value(QStringLiteral("job_name")).toString() == m_exchange.strJobName &&
        !Claimed(strId))
      sltNew.append(strId);
  }
  return sltNew;
}

bool VNSubmitLookup::HandleList(int nRet, const QVariantMap& mapData)
{
  const QString strIdentifier = mapData.value(QStringLiteral("identifier")).toString();
  if (strIdentifier.section(QLatin1Char(':'), 0, 0) != QLatin1String(LIST_WORD))
    return false;
  if (!m_bAwaitList || strIdentifier.section(QLatin1Char(':'), 1, 1).toInt() != m_nRound)
    return true;
  m_bAwaitList = false;
  const QVariantMap data = mapData.value(QStringLiteral("data")).toMap();
  if (nRet != 200 || !data.contains(QStringLiteral("list"))) {
    RoundFailed();
    return true;
  }
  const QVariantList lstEntries = data.value(QStringLiteral("list")).toList();
  m_sltListed.clear();
  for (const QVariant& varEntry : lstEntries)
    m_sltListed.append(varEntry.toMap().value(QStringLiteral("job_id")).toString());
  m_sltListed.removeAll(QString());
  m_bListedComplete = data.value(QStringLiteral("total")).toInt() <= lstEntries.size();

  QStringList sltAsk;
  const QStringList sltKinds =
    m_exchange.KindsIn(VNSubmitExchange::Unconfirmed) + m_exchange.KindsIn(VNSubmitExchange::Failed);
  for (const QString& strKind : sltKinds) {
    const QStringList sltNew = NewJobs(m_exchange.Value(strKind), lstEntries);
    m_mapCandidates.insert(strKind, sltNew);
    for (const QString& strJob : sltNew) {
      if (!sltAsk.contains(strJob))
        sltAsk.append(strJob);
    }
  }
  if (sltAsk.isEmpty()) {
    Decide();
    return true;
  }
  // A name is no proof: the details say which scene file and what each renders.
  m_nDetailsLeft = sltAsk.size();
  for (const QString& strJob : qAsConst(sltAsk))
    emit detailRequest(QStringLiteral("%1:%2:%3").arg(QLatin1String(DETAIL_WORD)).arg(m_nRound).arg(strJob), strJob);
  return true;
}

bool VNSubmitLookup::HandleDetail(int nRet, const QVariantMap& mapData)
{
  const QString strIdentifier = mapData.value(QStringLiteral("identifier")).toString();
  if (strIdentifier.section(QLatin1Char(':'), 0, 0) != QLatin1String(DETAIL_WORD))
    return false;
  if (m_nDetailsLeft <= 0 || strIdentifier.section(QLatin1Char(':'), 1, 1).toInt() != m_nRound)
    return true;
  const QString strJob = strIdentifier.section(QLatin1Char(':'), 2);
  const QVariantMap detail = mapData.value(QStringLiteral("data")).toMap().value(QStringLiteral("jobDatas")).toMap();
  const QString strAnswered = detail.value(QStringLiteral("jobId")).toString();
  if (nRet == 200 && !detail.isEmpty() && (strAnswered.isEmpty() || strAnswered == strJob))
    m_mapDetails.insert(strJob, detail);
  else
    m_bDetailFailed = true;
  if (--m_nDetailsLeft > 0)
    return true;
  // A job whose details did not come could be the one: the search counts
  // as not made.
  if (m_bDetailFailed)
    RoundFailed();
  else
    Decide();
  return true;
}

void VNSubmitLookup::RoundFailed()
{
  if (m_purpose == Listing && NowMs() - m_nFirstTryMs >= m_timing.nBoundMs) {
    m_purpose = Idle;
    emit listUnavailable();
    return;
  }
  emit searchFailed();
  Schedule();
}

void VNSubmitLookup::Decide()
{
  QList<QPair<QString, QString>> lstFound;
  QStringList sltFailed;
  QSet<QString> setTaken;
  const QStringList sltKinds =
    m_exchange.KindsIn(VNSubmitExchange::Unconfirmed) + m_exchange.KindsIn(VNSubmitExchange::Failed);
  for (const QString& strKind : sltKinds) {
    VNSubmitExchange::Kind& kind = m_exchange[strKind];
    QStringList sltCandidates = m_mapCandidates.value(strKind);
    std::reverse(sltCandidates.begin(), sltCandidates.end());
    QString strTaken;
    for (const QString& strJob : qAsConst(sltCandidates)) {
      if (setTaken.contains(strJob) || !m_mapDetails.contains(strJob) || Claimed(strJob))
        continue;
      if (VNSubmitExchange::Matches(kind, m_exchange.strRemoteScene, m_mapDetails.value(strJob))) {
        strTaken = strJob;
        break;
      }
    }
    if (!strTaken.isEmpty()) {
      setTaken.insert(strTaken);
      kind.state = VNSubmitExchange::Accepted;
      kind.sltJobs = QStringList(strTaken);
      lstFound.append({strKind, strTaken});
    } else if (kind.state == VNSubmitExchange::Unconfirmed && m_nRoundStartMs - kind.nSentMs >= m_timing.nBoundMs) {
      kind.state = VNSubmitExchange::Failed;
      sltFailed.append(strKind);
    }
  }
  const Purpose purpose = m_purpose;
  const bool bOpen = !m_exchange.KindsIn(VNSubmitExchange::Unconfirmed).isEmpty();
  if (purpose == Listing || !bOpen)
    m_purpose = Idle;
  for (const auto& found : qAsConst(lstFound))
    emit this->found(found.first, found.second);
  if (!sltFailed.isEmpty())
    emit notFound(sltFailed);
  if (purpose == Listing) {
    emit listed(m_sltListed, m_bListedComplete);
  } else if (purpose == Confirming) {
    if (bOpen)
      Schedule();
    else
      emit confirmEnded();
  }
}
