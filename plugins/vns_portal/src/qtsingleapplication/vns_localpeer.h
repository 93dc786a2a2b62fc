#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

// One side of the single-instance rendezvous: the first instance to take the
// lock file owns the local server and receives messages; every later one is a
// client of it. Both names come from the instance identity, so instances of
// other programs or other users never meet.
class VNLocalPeer : public QObject
{
  Q_OBJECT

public:
  VNLocalPeer(const QString& strId, QObject* parent = nullptr);
  ~VNLocalPeer() override;

  // True when another instance holds the lock. The first call of the
  // instance that gets the lock starts its server.
  bool IsClient();
  // True only when the running instance acknowledged the message.
  bool SendMessage(const QString& strMessage, int nTimeout);

  QString ServerName() const { return m_strServerName; }

signals:
  void messageReceived(const QString& strMessage);

private slots:
  void HandleNewConnection();

private:
  void HandleReadyRead(QLocalSocket* socket);

  QString m_strServerName;
  std::unique_ptr<QLockFile> m_lock;
  QLocalServer* m_server = nullptr;
  bool m_bOwner = false;
};
