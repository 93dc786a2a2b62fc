#pragma once

#include "vns_global.h"

#include <QHash>
#include <QObject>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class VNCommunication;

// The communication service's worker, on the request thread: drains the
// service's queue (at most 3 new requests at once, the rest on a 1 ms tick;
// a request placed in an empty queue leaves at once) and its two pending
// requests (once a second), sends each as a form-encoded POST or GET, parses
// the JSON reply and emits the command's response signal on the service.
// The client's own requests (see IsBackground) go out in a lane of their
// own with fewer requests under way than the network layer's connections to
// the service, so that a command the user gives always finds one free; the
// rest of the lane waits in the service, where a sign-out, or their owner
// (VNCommunication::Withdraw), can still withdraw it.
// Until a sign-in succeeds, every reply but the sign-in reply is dropped, and
// so is every reply to a request sent before the last sign-out. The loading
// indicator shows while a request of any loading command is under way; it
// takes the user's clicks only while one of them is a request the user gave,
// not while only the client's own background submits wait.
class VNRequest : public QObject
{
  Q_OBJECT

public:
  explicit VNRequest(VNCommunication* pService);
  ~VNRequest() override;

public:
  // A request the client sends by itself: one that says so ("background"),
  // a submit, or one of the submit workers' search.
  static bool IsBackground(const VNParameters& parameters);

public slots:
  int Request(VNParameters parameters);
  void Finish(QNetworkReply* reply);
  void Initial();
  void PostReqesut();
  void PostJobListAndUserInfo();
  // Sends a request placed in an empty queue at once.
  void StartSending();

private:
  void DropReply(QNetworkReply* reply);
  // Sends the request at once, or holds it back while the client's own
  // requests already take their share of the connections.
  void Dispatch(const VNParameters& parameters);
  // A reply of the client's own has ended: the next one held back may leave.
  void FreeLane(QNetworkReply* reply);
  // Aborts the reply once it has gone the configured limit without a byte
  // either way.
  void LimitReply(QNetworkReply* reply);
  void EndLoading(QNetworkReply* reply);
  // Requests of loading commands under way that the user gave.
  int UserLoadingCount() const;
  // With the service's mutex held: a request its owner may withdraw is
  // noted as taken by this thread, or taken back out of that note, false
  // when its owner withdrew it meanwhile.
  void EnterTransit(const VNParameters& parameters);
  bool LeaveTransit(const VNParameters& parameters);

  VNCommunication* m_pService = nullptr;
  QNetworkAccessManager* m_pManager = nullptr;
  QTimer* m_pSendTimer = nullptr;
  QTimer* m_pPendingTimer = nullptr;
  bool m_bSignedIn = false;
  // Counts the sign-outs sent; each request carries the count it left under.
  int m_nSession = 0;
  // Requests of each loading command under way, and how many of them the
  // user gave.
  QHash<QString, int> m_loading;
  int m_nUserLoading = 0;
  // The client's own requests under way (those held back behind them wait
  // in the service's m_backgroundWaiting).
  int m_nBackgroundSent = 0;
  const QStringList m_reservedKeys;
  const QStringList m_quietCommands;
  const QStringList m_loadingCommands;
};
