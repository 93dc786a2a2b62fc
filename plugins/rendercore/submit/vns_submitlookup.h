#pragma once

#include "vns_submitexchange.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QTimer;

// Searches the service's jobs for what a scene's submission made. A submit
// request whose answer never came may have made its job all the same, even
// after the client gave up on it: the kind stays unconfirmed, and the jobs
// of the scene's name are searched again and again, at growing intervals,
// until a job of the kind turns up or searches that succeeded past the
// bound found none. Before a submit leaves, one successful search says
// which jobs of the name the service held already.
//
// A job is taken for a kind only when it was not among the jobs listed
// before that kind was sent, no other kind or scene of this client holds
// it, and its details name this scene's file and nothing that differs from
// what the kind asked for. Of several such jobs the oldest is taken.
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

  VNSubmitLookup(VNSubmitExchange& exchange, QObject* pParent);

  void SetTiming(const Timing& timing);
  // Whether a job is already this client's, for any kind of any scene.
  void SetClaimCheck(std::function<bool(const QString&)> fnClaimed);

  // Searches until no kind is unconfirmed; the first search goes at once.
  void Confirm();
  // One successful search before the kinds still without a job are sent.
  void BeforeSend();

  // The answers of the requests it asked for; false for any other.
  bool HandleList(int nRet, const QVariantMap& mapData);
  bool HandleDetail(int nRet, const QVariantMap& mapData);

signals:
  // A job list of the scene's name (identifier to echo) and one job's details.
  void listRequest(QString strIdentifier);
  void detailRequest(QString strIdentifier, QString strJob);
  // A kind's job, found and entered in the exchange.
  void found(QString strKind, QString strJob);
  // Searches past the bound found no job of these kinds: entered as failed.
  void notFound(QStringList sltKinds);
  // A search could not be made; another follows.
  void searchFailed();
  // Confirm: no kind is unconfirmed any more.
  void confirmEnded();
  // BeforeSend: the jobs of the name the service holds now, newest first;
  // bComplete when that is all of them.
  void listed(QStringList sltJobs, bool bComplete);
  // BeforeSend: no search succeeded within the bound.
  void listUnavailable();

private:
  enum Purpose { Idle, Confirming, Listing };
  void StartRound();
  void RoundFailed();
  void Decide();
  void Schedule();
  // The jobs of the list that are new to a kind, newest first.
  QStringList NewJobs(const VNSubmitExchange::Kind& kind, const QVariantList& lstEntries) const;
  bool Claimed(const QString& strJob) const;

  VNSubmitExchange& m_exchange;
  Timing m_timing;
  std::function<bool(const QString&)> m_fnClaimed;
  QTimer* m_pTimer = nullptr;
  Purpose m_purpose = Idle;
  int m_nRound = 0;
  bool m_bAwaitList = false;
  int m_nNextWaitMs = 0;
  qint64 m_nFirstTryMs = 0;  // the first search of this purpose
  qint64 m_nRoundStartMs = 0; // when the current search's list was asked for
  // The current round: every id listed, whether that was all of the name,
  // each searched kind's candidates (newest first), the details answered.
  QStringList m_sltListed;
  bool m_bListedComplete = false;
  QMap<QString, QStringList> m_mapCandidates;
  QMap<QString, QVariantMap> m_mapDetails;
  int m_nDetailsLeft = 0;
  bool m_bDetailFailed = false;
};
