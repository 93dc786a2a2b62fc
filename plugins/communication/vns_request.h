#pragma once

#include "vns_global.h"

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
// Until a sign-in succeeds, every reply but the sign-in reply is dropped.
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
  // Aborts the reply when it has not finished within the configured limit.
  void LimitReply(QNetworkReply* reply);

  VNCommunication* m_pService = nullptr;
  QNetworkAccessManager* m_pManager = nullptr;
  QTimer* m_pSendTimer = nullptr;
  QTimer* m_pPendingTimer = nullptr;
  bool m_bSignedIn = false;
  const QStringList m_reservedKeys;
  const QStringList m_quietCommands;
  const QStringList m_loadingCommands;
};
