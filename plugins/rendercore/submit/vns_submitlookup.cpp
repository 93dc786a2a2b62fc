#include "vns_submitlookup.h"

#include "vns_jobmatcher.h"
#include "vns_submitidentifier.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// The words of the requests' identifiers (VNSubmitIdentifier); an answer
// of an earlier search, or of an earlier page of this one, is told from the
// one awaited by the search and request numbers after them.
const char LIST_WORD[] = "submitlookup";
const char DETAIL_WORD[] = "submitjob";

// How much older than the moment a silent owner took its index file a job
// of that owner's may look: the service writes its local time in a zone
// of its own, up to 26 hours off this machine's, and neither clock is
// known to be right.
const qint64 OWNER_MARGIN_MS = qint64(26 + 1) * 3600 * 1000;

const qint64 OLDEST = std::numeric_limits<qint64>::min();
const qint64 NEWEST = std::numeric_limits<qint64>::max();

QString IdOf(const QVariant& varEntry)
{
  return varEntry.toMap().value(QStringLiteral("job_id")).toString().trimmed();
}

// Looked up once per listed job: a service may list tens of thousands.
QSet<QString> SetOf(const QStringList& sltIds)
{
  return QSet<QString>(sltIds.cbegin(), sltIds.cend());
}

} // namespace

qint64 VNSubmitLookup::MonotonicMs()
{
  static const QElapsedTimer clock = [] {
    QElapsedTimer timer;
    timer.start();
    return timer;
  }();
  return clock.elapsed();
}

qint64 VNSubmitLookup::EntrySeconds(const QVariantMap& mapEntry)
{
  const QVariant value = mapEntry.value(QStringLiteral("job_submit_time"));
  bool bNumber = false;
  const qint64 nSeconds = value.toString().trimmed().toLongLong(&bNumber);
  if (bNumber)
    return nSeconds;
  QDateTime time = QDateTime::fromString(value.toString().trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!time.isValid())
    return NEWEST;
  // Only the order counts: the text is read as UTC, whatever zone it means.
  time.setTimeSpec(Qt::UTC);
  return time.toSecsSinceEpoch();
}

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

void VNSubmitLookup::SetKnownPools(const QStringList& sltPools)
{
  m_sltKnownPools = sltPools;
  m_sltKnownPools.removeAll(QString());
}

void VNSubmitLookup::StartBound(const QString& strKind)
{
  m_mapBoundStart.insert(strKind, MonotonicMs());
}

void VNSubmitLookup::Confirm()
{
  // Every kind searched for has a bound: one whose search began before its
  // bound was started (an answer before the worker's start) counts from now.
  for (const QString& strKind : m_exchange.KindsIn(VNSubmitExchange::Unconfirmed)) {
    if (!m_mapBoundStart.contains(strKind))
      StartBound(strKind);
  }
  const bool bWasConfirming = m_bConfirming;
  m_bConfirming = true;
  if (m_bInRound || (bWasConfirming && m_pTimer->isActive()))
    return;
  m_pTimer->stop();
  m_nNextWaitMs = m_timing.nFirstMs;
  StartRound();
}

void VNSubmitLookup::BeforeSend()
{
  if (!m_bWantList)
    m_nListSinceMs = MonotonicMs();
  m_bWantList = true;
  // A search under way began before this listing was wanted: the next one serves it.
  if (m_bInRound)
    return;
  m_pTimer->stop();
  m_nNextWaitMs = m_timing.nFirstMs;
  StartRound();
}

void VNSubmitLookup::Stop()
{
  m_pTimer->stop();
  m_bConfirming = false;
  m_bWantList = false;
  m_bInRound = false;
  ++m_nRound; // answers still on their way belong to no search
}

bool VNSubmitLookup::Searching() const
{
  return m_bWantList || (m_bConfirming && !m_exchange.KindsIn(VNSubmitExchange::Unconfirmed).isEmpty());
}

QStringList VNSubmitLookup::SearchedKinds() const
{
  QStringList sltKinds = m_exchange.KindsIn(VNSubmitExchange::Unconfirmed) + m_exchange.KindsIn(VNSubmitExchange::Failed);
  // Queued to be sent again: a failed kind's job, or the job a damaged
  // record may stand for, is looked for in the listing before the send.
  for (const QString& strKind : m_exchange.KindsIn(VNSubmitExchange::Queued)) {
    const VNSubmitExchange::Kind kind = m_exchange.Value(strKind);
    if (kind.prior == VNSubmitExchange::Failed || kind.bDamagedBound || kind.bTakeOverBound)
      sltKinds.append(strKind);
  }
  return sltKinds;
}

qint64 VNSubmitLookup::EntryLocalMs(const QVariantMap& mapEntry)
{
  const QVariant value = mapEntry.value(QStringLiteral("job_submit_time"));
  bool bNumber = false;
  const qint64 nSeconds = value.toString().trimmed().toLongLong(&bNumber);
  if (bNumber)
    return nSeconds * 1000;
  const QDateTime time = QDateTime::fromString(value.toString().trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  return time.isValid() ? time.toMSecsSinceEpoch() : -1;
}

void VNSubmitLookup::StartRound()
{
  if (!Searching())
    return;
  ++m_nRound;
  m_bInRound = true;
  m_bRoundLists = m_bWantList;
  m_nRequest = 0;
  m_nPage = 1;
  m_nPageSize = PAGE_SIZE;
  m_nCovered = 0;
  m_bReadAll = false;
  m_bUnreadableTime = false;
  m_lstEntries.clear();
  m_vecSeconds.clear();
  m_vecTimeReads.clear();
  m_setListed.clear();
  m_mapCandidates.clear();
  m_setUnreadable.clear();
  m_bAskingDetails = false;
  m_sltToAsk.clear();
  m_nAsked = 0;
  m_setAwaited.clear();
  RequestPage();
}

void VNSubmitLookup::RequestPage()
{
  ++m_nRequest;
  emit listRequest(VNSubmitIdentifier::Compose(QLatin1String(LIST_WORD), m_nRound, QString::number(m_nRequest)),
                   m_nPage, m_nPageSize);
}

void VNSubmitLookup::Schedule()
{
  if (!Searching() || m_pTimer->isActive())
    return;
  m_pTimer->start(m_nNextWaitMs);
  m_nNextWaitMs = qMin(m_timing.nMaxMs, m_nNextWaitMs * 2);
}

bool VNSubmitLookup::Claimed(const QString& strJob) const
{
  return m_exchange.Jobs().contains(strJob) || (m_fnClaimed && m_fnClaimed(strJob));
}

qint64 VNSubmitLookup::KnownNewest(const VNSubmitExchange::Kind& kind) const
{
  qint64 nNewest = OLDEST;
  const QSet<QString> setKnown = SetOf(kind.sltKnown);
  for (int i = 0; i < m_lstEntries.size(); ++i) {
    if (setKnown.contains(IdOf(m_lstEntries.at(i))) && m_vecTimeReads.at(i))
      nNewest = qMax(nNewest, m_vecSeconds.at(i));
  }
  return nNewest;
}

bool VNSubmitLookup::NeedNextPage(const QVariantList& lstPage, bool bGap) const
{
  if (m_bReadAll || m_nRequest >= MAX_PAGES)
    return false;
  // Rows between the pages read so far and this one may be unseen; and a
  // list holding a time that does not read cannot tell where its newest
  // second ends.
  if (bGap || m_bUnreadableTime)
    return true;
  const qint64 nLast = EntrySeconds(lstPage.last().toMap());
  // A listing before a send knows every job of the newest second.
  if (m_bRoundLists && nLast >= EntrySeconds(m_lstEntries.first().toMap()))
    return true;
  // A search reads every job as new as the newest one known before the send.
  for (const QString& strKind : SearchedKinds()) {
    const VNSubmitExchange::Kind kind = m_exchange.Value(strKind);
    // The silent owner's send may be any of them; every job of the scene's
    // name may be the one a damaged record stood for: the user hears of
    // them all.
    if (kind.bTakeOverBound || kind.bDamagedBound)
      return true;
    if (nLast >= KnownNewest(kind))
      return true;
  }
  return false;
}

QStringList VNSubmitLookup::MadeSinceOwner(const VNSubmitExchange::Kind& kind, const QStringList& sltJobs) const
{
  if (kind.nOwnerSinceMs <= 0)
    return QStringList();
  QHash<QString, qint64> hshMs;
  for (const QVariant& varEntry : m_lstEntries)
    hshMs.insert(IdOf(varEntry), EntryLocalMs(varEntry.toMap()));
  QStringList sltMade;
  for (const QString& strJob : sltJobs) {
    const qint64 nMs = hshMs.value(strJob, -1);
    if (nMs >= 0 && nMs >= kind.nOwnerSinceMs - OWNER_MARGIN_MS)
      sltMade.append(strJob);
  }
  return sltMade;
}

QStringList VNSubmitLookup::NewJobs(const VNSubmitExchange::Kind& kind) const
{
  if (kind.bTakeOverBound) {
    // Nothing tells whether the owner sent, and the service's times are
    // read in a zone of its own: every job of the name that no kind of
    // this client holds is weighed, and the time decides only after.
    QStringList sltAny;
    QSet<QString> setAny;
    for (const QVariant& varEntry : m_lstEntries) {
      const QString strId = IdOf(varEntry);
      if (!strId.isEmpty() && !setAny.contains(strId) && !Claimed(strId) &&
          varEntry.toMap().value(QStringLiteral("job_name")).toString() == m_exchange.strJobName) {
        sltAny.append(strId);
        setAny.insert(strId);
      }
    }
    return sltAny;
  }
  // Nothing of a damaged record is a baseline, and no time on the service
  // tells what came before its send (the service's clock and zone are not
  // this machine's): no job is taken for it.
  if (kind.bDamagedBound)
    return QStringList();
  // Without every job of the name known, a job listed older than the
  // newest known one was there before the send.
  const qint64 nNewest = kind.bKnownComplete ? OLDEST : KnownNewest(kind);
  const QSet<QString> setKnown = SetOf(kind.sltKnown);
  QStringList sltNew;
  QSet<QString> setNew;
  for (int i = 0; i < m_lstEntries.size(); ++i) {
    const QVariant& varEntry = m_lstEntries.at(i);
    const QVariantMap entry = varEntry.toMap();
    const QString strId = IdOf(varEntry);
    if (strId.isEmpty() || setKnown.contains(strId) || setNew.contains(strId))
      continue;
    // The service's name condition matches parts of names too.
    if (entry.value(QStringLiteral("job_name")).toString() != m_exchange.strJobName || Claimed(strId))
      continue;
    if (m_vecSeconds.at(i) < nNewest)
      continue;
    sltNew.append(strId);
    setNew.insert(strId);
  }
  return sltNew;
}

bool VNSubmitLookup::HandleList(int nRet, const QVariantMap& mapData)
{
  const VNSubmitIdentifier identifier =
    VNSubmitIdentifier::Parse(mapData.value(QStringLiteral("identifier")).toString());
  if (identifier.strWord != QLatin1String(LIST_WORD))
    return false;
  if (!m_bInRound || identifier.nNumber != m_nRound || identifier.strLast.toInt() != m_nRequest || m_bAskingDetails)
    return true;
  const QVariantMap data = mapData.value(QStringLiteral("data")).toMap();
  const QVariant varList = data.value(QStringLiteral("list"));
  if (nRet != 200 || varList.type() != QVariant::List) {
    RoundFailed();
    return true;
  }
  const QVariantList lstPage = varList.toList();
  const qint64 nLength = lstPage.size();
  bool bTotal = false;
  const qint64 nTotal = data.value(QStringLiteral("total")).toString().toLongLong(&bTotal);
  // Where the page starts in the service's list: at the page asked of the
  // size asked, or, when the service used a size of its own, of that size.
  // A page longer than asked is of its own size; so is a shorter one that
  // does not end the list its total announces. The rows read from the top
  // go on only when the page starts within them.
  const qint64 nAsked = qint64(m_nPage - 1) * m_nPageSize;
  const qint64 nOwn = qint64(m_nPage - 1) * nLength;
  const bool bOwnSize =
    nLength > m_nPageSize || (nLength > 0 && nLength < m_nPageSize && bTotal && nAsked + nLength < nTotal);
  const bool bGap = qMax(nAsked, bOwnSize ? nOwn : nAsked) > m_nCovered;
  if (!bGap)
    m_nCovered = qMax(m_nCovered, qMin(nAsked, bOwnSize ? nOwn : nAsked) + nLength);
  for (const QVariant& varEntry : lstPage) {
    const QString strId = IdOf(varEntry);
    if (!strId.isEmpty() && m_setListed.contains(strId))
      continue;
    m_setListed.insert(strId);
    m_lstEntries.append(varEntry);
    m_vecSeconds.append(EntrySeconds(varEntry.toMap()));
    m_vecTimeReads.append(EntryLocalMs(varEntry.toMap()) >= 0);
    m_bUnreadableTime = m_bUnreadableTime || !m_vecTimeReads.last();
  }
  // An empty page ends the list; so does a page shorter than asked when no
  // total says there is more, and the total once reached.
  m_bReadAll = !bGap && (nLength == 0 || (bTotal ? m_nCovered >= nTotal : nLength < m_nPageSize));
  if (NeedNextPage(lstPage, bGap)) {
    if (bOwnSize)
      m_nPageSize = int(nLength);
    // Asked so that the page starts at or before the end of what is read:
    // rows read twice are dropped by their ids, none is skipped.
    m_nPage = int(m_nCovered / m_nPageSize) + 1;
    RequestPage();
    return true;
  }
  ListRead();
  return true;
}

void VNSubmitLookup::ListRead()
{
  m_sltToAsk.clear();
  m_nAsked = 0;
  QSet<QString> setAsk;
  for (const QString& strKind : SearchedKinds()) {
    const QStringList sltNew = NewJobs(m_exchange.Value(strKind));
    m_mapCandidates.insert(strKind, sltNew);
    for (const QString& strJob : sltNew) {
      if (!m_mapDetails.contains(strJob) && !setAsk.contains(strJob)) {
        m_sltToAsk.append(strJob);
        setAsk.insert(strJob);
      }
    }
  }
  // A name is no proof: the details say which scene file and what each renders.
  m_bAskingDetails = true;
  AskDetails();
}

void VNSubmitLookup::AskDetails()
{
  if (m_nAsked >= m_sltToAsk.size()) {
    m_bAskingDetails = false;
    Decide();
    return;
  }
  // A page's worth at a time, the next once these are answered: a service
  // that lists thousands of new jobs of the name is not sent thousands of
  // requests at once.
  const QStringList sltBatch = m_sltToAsk.mid(m_nAsked, PAGE_SIZE);
  m_nAsked += sltBatch.size();
  m_setAwaited = SetOf(sltBatch);
  for (const QString& strJob : sltBatch)
    emit detailRequest(VNSubmitIdentifier::Compose(QLatin1String(DETAIL_WORD), m_nRound, strJob), strJob);
}

bool VNSubmitLookup::HandleDetail(int nRet, const QVariantMap& mapData)
{
  const VNSubmitIdentifier identifier =
    VNSubmitIdentifier::Parse(mapData.value(QStringLiteral("identifier")).toString());
  if (identifier.strWord != QLatin1String(DETAIL_WORD))
    return false;
  if (!m_bInRound || !m_bAskingDetails || identifier.nNumber != m_nRound)
    return true;
  const QString& strJob = identifier.strLast;
  if (!m_setAwaited.remove(strJob))
    return true;
  const QVariantMap detail = mapData.value(QStringLiteral("data")).toMap().value(QStringLiteral("jobDatas")).toMap();
  const QString strAnswered = detail.value(QStringLiteral("jobId")).toString();
  if (nRet == 200 && !detail.isEmpty() && (strAnswered.isEmpty() || strAnswered == strJob))
    m_mapDetails.insert(strJob, detail);
  else
    m_setUnreadable.insert(strJob);
  if (m_setAwaited.isEmpty())
    AskDetails();
  return true;
}

void VNSubmitLookup::RoundFailed()
{
  m_bInRound = false;
  if (m_bWantList && MonotonicMs() - m_nListSinceMs >= m_timing.nBoundMs) {
    m_bWantList = false;
    emit listUnavailable(QStringList());
  }
  emit searchFailed();
  Schedule();
}

bool VNSubmitLookup::BoundPassed(const VNSubmitExchange::Kind& kind, const QString& strKind, qint64 nNowMs) const
{
  return kind.state == VNSubmitExchange::Unconfirmed && m_mapBoundStart.contains(strKind) &&
         nNowMs - m_mapBoundStart.value(strKind) >= m_timing.nBoundMs;
}

QStringList VNSubmitLookup::OtherPools(const VNSubmitExchange::Kind& kind) const
{
  QStringList sltOther = m_sltKnownPools;
  for (const QString& strKind : m_exchange.Kinds())
    sltOther.append(m_exchange.Value(strKind).strPool);
  sltOther.removeAll(kind.strPool);
  sltOther.removeAll(QString());
  return sltOther;
}

void VNSubmitLookup::Decide()
{
  m_bInRound = false;
  QList<QPair<QString, QString>> lstFound;
  QList<QPair<QString, QString>> lstEarlier;
  QStringList sltFailed;
  QSet<QString> setTaken;
  const qint64 nNow = MonotonicMs();
  m_mapUnreadable.clear();
  for (const QString& strKind : SearchedKinds()) {
    VNSubmitExchange::Kind& kind = m_exchange[strKind];
    QStringList sltMatching;
    QStringList sltCandidates = m_mapCandidates.value(strKind);
    std::reverse(sltCandidates.begin(), sltCandidates.end());
    QString strTaken;
    QStringList sltUnread;
    const VNJobMatcher matcher(kind, m_exchange.strRemoteScene, OtherPools(kind));
    for (const QString& strJob : qAsConst(sltCandidates)) {
      if (setTaken.contains(strJob) || Claimed(strJob))
        continue;
      if (!m_mapDetails.contains(strJob)) {
        sltUnread.append(strJob);
        continue;
      }
      if (matcher.Matches(m_mapDetails.value(strJob))) {
        sltMatching.append(strJob);
        if (!kind.bTakeOverBound)
          break;
      }
    }
    if (kind.bDamagedBound) {
      // Sent all the same; every job of the scene the record did not know
      // is named to the user as a possible twin once the new job is in.
      kind.sltHeld.clear();
      const QSet<QString> setKnown = SetOf(kind.sltKnown);
      QSet<QString> setHeld;
      for (const QVariant& varEntry : qAsConst(m_lstEntries)) {
        const QString strId = IdOf(varEntry);
        if (!strId.isEmpty() && !Claimed(strId) && !setKnown.contains(strId) && !setHeld.contains(strId) &&
            varEntry.toMap().value(QStringLiteral("job_name")).toString() == m_exchange.strJobName) {
          kind.sltHeld.append(strId);
          setHeld.insert(strId);
        }
      }
    } else if (!kind.bTakeOverBound) {
      strTaken = sltMatching.value(0);
      // Found for an earlier send of a kind about to be sent again: it
      // stands for the new send only when the scene and what it asks are
      // as they were; otherwise it is the earlier send's, and the new one
      // goes.
      if (!strTaken.isEmpty() && kind.state == VNSubmitExchange::Queued && !VNSubmitExchange::AsksAsBefore(kind)) {
        setTaken.insert(strTaken);
        lstEarlier.append({strKind, strTaken});
        strTaken.clear();
        continue;
      }
    } else if (sltUnread.isEmpty()) {
      // Only a job made since the silent owner took the index file can be
      // its send (an earlier render of the same scene fits as well), and
      // only the one such job is proof enough; else nothing is taken, the
      // kind is sent, and the user hears which jobs fit.
      const QStringList sltOwners = MadeSinceOwner(kind, sltMatching);
      if (sltOwners.size() == 1)
        strTaken = sltOwners.first();
      else
        kind.sltHeld = sltMatching;
    }
    if (!strTaken.isEmpty()) {
      // Entered with its job by the worker's handler of found().
      setTaken.insert(strTaken);
      kind.state = VNSubmitExchange::Accepted;
      lstFound.append({strKind, strTaken});
    } else if (!sltUnread.isEmpty() && !BoundPassed(kind, strKind, nNow)) {
      // One of them may be its job: the kind waits, and says why.
      m_mapUnreadable.insert(strKind, sltUnread);
    } else if (BoundPassed(kind, strKind, nNow)) {
      // A kind that holds a job already (a late answer of an earlier send
      // brought it) keeps it; one without fails, naming the candidates
      // whose details could not be read in all that time.
      if (kind.sltJobs.isEmpty()) {
        kind.state = VNSubmitExchange::Failed;
        kind.sltUnread = sltUnread;
        sltFailed.append(strKind);
      } else {
        kind.state = VNSubmitExchange::Accepted;
      }
    }
  }
  // A kind about to be sent again whose candidate could not be read is not
  // sent on this listing: that candidate may be its job.
  bool bQueuedUnread = false;
  for (const QString& strKind : m_exchange.KindsIn(VNSubmitExchange::Queued))
    bQueuedUnread = bQueuedUnread || m_mapUnreadable.contains(strKind);
  const bool bServesList = m_bRoundLists && m_bWantList && !bQueuedUnread;
  if (bServesList)
    m_bWantList = false;
  const bool bOpen = !m_exchange.KindsIn(VNSubmitExchange::Unconfirmed).isEmpty();
  const bool bEndConfirm = m_bConfirming && !bOpen;
  if (bEndConfirm)
    m_bConfirming = false;
  for (const auto& found : qAsConst(lstFound))
    emit this->found(found.first, found.second);
  for (const auto& earlier : qAsConst(lstEarlier))
    emit earlierFound(earlier.first, earlier.second);
  if (!sltFailed.isEmpty())
    emit notFound(sltFailed);
  if (!m_mapUnreadable.isEmpty())
    emit searchFailed();
  if (bServesList)
    emit listed(m_lstEntries.isEmpty() ? QStringList() : [this]() {
      QStringList sltIds;
      for (const QVariant& varEntry : qAsConst(m_lstEntries))
        if (!IdOf(varEntry).isEmpty())
          sltIds.append(IdOf(varEntry));
      return sltIds;
    }(), m_bReadAll);
  if (bEndConfirm)
    emit confirmEnded();
  if (bQueuedUnread) {
    // Searched again later, as for a list that could not be read.
    if (MonotonicMs() - m_nListSinceMs >= m_timing.nBoundMs) {
      m_bWantList = false;
      QStringList sltUnread;
      for (const QString& strKind : m_exchange.KindsIn(VNSubmitExchange::Queued))
        sltUnread += m_mapUnreadable.value(strKind);
      sltUnread.removeDuplicates();
      emit listUnavailable(sltUnread);
    }
    Schedule();
    return;
  }
  // A listing wanted while this search ran gets a search of its own at once.
  if (m_bWantList && !m_bInRound && !m_pTimer->isActive()) {
    m_nNextWaitMs = m_timing.nFirstMs;
    StartRound();
    return;
  }
  if (m_bConfirming && bOpen)
    Schedule();
}
