#pragma once

#include "vns_submitexchange.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <functional>

class QTimer;

// Searches the service's jobs for what a scene's submission made. A submit
// request whose answer said nothing may have made its job all the same,
// even after the client gave up on it: the kind stays unconfirmed, and the
// jobs of the scene's name are searched again and again, at growing
// intervals, until a job of the kind turns up or searches for a whole
// bound (counted on a monotonic clock from the send, or from the start of
// this run) found none; a candidate whose details could not be read in
// all that time does not hold the kind any longer: it fails, naming the
// candidate. Before a submit leaves, one successful search says
// which jobs of the name the service held already.
//
// A search reads the jobs of the name newest first, page by page, every job
// as new as the newest one known before the send (jobs of one second come
// in any order), and a listing before a send reads on while a page ends in
// the same second as the newest job. Pages follow the service's own paging:
// a page longer (or shorter) than asked is read whole and the next one asked
// with the size the service used, from where the pages read so far end, so
// that no job between two pages goes unseen; jobs listed twice count once.
// A list is complete only when read to its end: a short page, an empty one,
// or as many jobs as its "total". Without a total, pages are read on while
// they come full. A time that does not read is no newest time: a list that
// holds one is read to its end. A job is taken for a kind only when it
// was not known before that kind was sent, no other kind or scene of this
// client holds it, and its details name this scene's file and nothing that
// differs from what the kind asked for. Of several such jobs the oldest is
// taken. A search whose list was read settles every kind whose job it
// found, even when other candidates' details could not be read. The
// candidates' details are asked a page's worth at a time, however many
// the list holds.
//
// Lives in its worker's thread; the worker sends the requests it asks for
// and hands it their answers.
class VNSubmitLookup : public QObject
{
  Q_OBJECT

public:
  struct Timing
  {
    qint64 nBoundMs = 120000; // how long after the send a missing job counts as never made
    int nFirstMs = 5000;      // the first wait between two searches; it doubles
    int nMaxMs = 60000;       // up to this
  };
  static const int PAGE_SIZE = 100;
  static const int MAX_PAGES = 50;

  VNSubmitLookup(VNSubmitExchange& exchange, QObject* pParent);

  void SetTiming(const Timing& timing);
  // Whether a job is already this client's, for any kind of any scene.
  void SetClaimCheck(std::function<bool(const QString&)> fnClaimed);
  // Pool ids the client knows; a job shown in one that is not a kind's own
  // is not that kind's.
  void SetKnownPools(const QStringList& sltPools);

  // A kind's bound starts now: at its send, or when a start finds it
  // unconfirmed.
  void StartBound(const QString& strKind);
  // Searches until no kind is unconfirmed; the first search goes at once
  // unless one is under way.
  void Confirm();
  // One successful search before the kinds still without a job are sent.
  void BeforeSend();
  // Nothing more is searched (the worker stops or is taken off the list).
  void Stop();
  // The candidates of a kind whose details could not be read in the last
  // search that found no job for it.
  QStringList Unreadable(const QString& strKind) const { return m_mapUnreadable.value(strKind); }

  // The answers of the requests it asked for; false for any other.
  bool HandleList(int nRet, const QVariantMap& mapData);
  bool HandleDetail(int nRet, const QVariantMap& mapData);

  // Milliseconds of a monotonic clock: wall-clock changes do not move it.
  static qint64 MonotonicMs();
  // A job-list entry's submission time in seconds, for ordering only;
  // the largest number when it does not read.
  static qint64 EntrySeconds(const QVariantMap& mapEntry);
  // The same as ms since 1970 read in this machine's zone; -1 when it does
  // not read.
  static qint64 EntryLocalMs(const QVariantMap& mapEntry);

signals:
  // A page of the job list of the scene's name (identifier to echo) and one job's details.
  void listRequest(QString strIdentifier, int nPage, int nPageSize);
  void detailRequest(QString strIdentifier, QString strJob);
  // A kind's job, found and entered in the exchange.
  void found(QString strKind, QString strJob);
  // The job of an earlier send of a kind queued to ask something else:
  // not entered; the worker keeps it as that send's.
  void earlierFound(QString strKind, QString strJob);
  // Searches for a whole bound found no job of these kinds: entered as failed.
  void notFound(QStringList sltKinds);
  // A search could not be made, or left candidates unread; another follows.
  void searchFailed();
  // Confirm: no kind is unconfirmed any more.
  void confirmEnded();
  // BeforeSend: the jobs of the name the service holds now, newest first;
  // bComplete when that is all of them.
  void listed(QStringList sltJobs, bool bComplete);
  // BeforeSend: no search succeeded within the bound.
  // sltUnread: the candidates whose details could not be read, when the
  // list itself was read.
  void listUnavailable(QStringList sltUnread);

private:
  void StartRound();
  void RoundFailed();
  void ListRead();
  // The next batch of details to ask, or the decision once none is left.
  void AskDetails();
  void Decide();
  void Schedule();
  void RequestPage();
  bool NeedNextPage(const QVariantList& lstPage, bool bGap) const;
  // The kinds a search looks for: unconfirmed ones, and failed ones whose
  // job may still turn up.
  QStringList SearchedKinds() const;
  // The time of the newest job known to a kind before its send, as this
  // search lists it; the smallest number when none with a time that reads
  // is listed (yet).
  qint64 KnownNewest(const VNSubmitExchange::Kind& kind) const;
  // The jobs of the list that are new to a kind, newest first.
  QStringList NewJobs(const VNSubmitExchange::Kind& kind) const;
  bool Claimed(const QString& strJob) const;
  // Of sltJobs, those the service lists as made since the silent owner of
  // a taken-over index file took it; none when that moment is unknown.
  QStringList MadeSinceOwner(const VNSubmitExchange::Kind& kind, const QStringList& sltJobs) const;
  QStringList OtherPools(const VNSubmitExchange::Kind& kind) const;
  bool Searching() const;
  // An unconfirmed kind searched for a whole bound.
  bool BoundPassed(const VNSubmitExchange::Kind& kind, const QString& strKind, qint64 nNowMs) const;

  VNSubmitExchange& m_exchange;
  Timing m_timing;
  std::function<bool(const QString&)> m_fnClaimed;
  QStringList m_sltKnownPools;
  QTimer* m_pTimer = nullptr;
  bool m_bConfirming = false;
  bool m_bWantList = false;
  qint64 m_nListSinceMs = 0; // monotonic: when the listing was first wanted
  QMap<QString, qint64> m_mapBoundStart; // monotonic, by kind
  int m_nNextWaitMs = 0;
  // The current round: its number, whether it serves a listing, the
  // request under way (its number within the round, page and size), how
  // many of the service's rows from the top are surely read, the entries
  // read (each job once), and the details: still to ask, asked and not yet
  // answered (one batch at a time), answered.
  int m_nRound = 0;
  bool m_bInRound = false;
  bool m_bRoundLists = false;
  int m_nRequest = 0;
  int m_nPage = 0;
  int m_nPageSize = PAGE_SIZE;
  qint64 m_nCovered = 0;
  bool m_bReadAll = false;
  bool m_bUnreadableTime = false;
  QVariantList m_lstEntries;
  // Each entry's time, read once as it is listed (a time is read in this
  // machine's zone, which costs a look at the zone's file every time).
  QVector<qint64> m_vecSeconds;
  QVector<bool> m_vecTimeReads;
  QSet<QString> m_setListed;
  QMap<QString, QStringList> m_mapCandidates;
  QSet<QString> m_setUnreadable;
  bool m_bAskingDetails = false;
  QStringList m_sltToAsk;
  int m_nAsked = 0; // of m_sltToAsk
  QSet<QString> m_setAwaited;
  QMap<QString, QVariantMap> m_mapDetails; // across rounds: a job's details do not change what it renders
  QMap<QString, QStringList> m_mapUnreadable;
};
