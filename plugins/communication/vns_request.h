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

public slots:
  int Request(VNParameters parameters);
  void Finish(QNetworkReply* reply);
  void Initial();
  void PostReqesut();
  void PostJobListAndUserInfo();
  // Sends a request placed in an empty queue at once.
  void StartSending();

private:
  void DropReply(QNetworkReply* reply, const QString& strCmd);
  // Aborts the reply once it has gone the configured limit without a byte
  // either way.
  void LimitReply(QNetworkReply* reply);
  void EndLoading(const QString& strCmd);
  // Requests of loading commands under way that the user gave.
  int UserLoadingCount() const;

  VNCommunication* m_pService = nullptr;
  QNetworkAccessManager* m_pManager = nullptr;
  QTimer* m_pSendTimer = nullptr;
  QTimer* m_pPendingTimer = nullptr;
  bool m_bSignedIn = false;
  // Counts the sign-outs sent; each request carries the count it left under.
  int m_nSession = 0;
  // Requests of each loading command under way.
  QHash<QString, int> m_loading;
  const QStringList m_reservedKeys;
  const QStringList m_quietCommands;
  const QStringList m_loadingCommands;
  // Loading commands the client sends by itself: the submit workers send a
  // scene's submits one after another, for as long as a drop of many
  // scenes lasts, and the window must stay usable meanwhile.
  const QStringList m_backgroundCommands;
};
