#include "vns_localpeer.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>

namespace {

const char ACK = '\x06';
// A message is a short command; anything longer is not from an instance of ours.
const quint32 MAX_MESSAGE = 64 * 1024;
const int CONNECT_RETRY_MS = 50;

} // namespace

VNLocalPeer::VNLocalPeer(const QString& strId, QObject* parent)
  : QObject(parent), m_strServerName(strId)
{
  m_lock.reset(new QLockFile(QDir::temp().absoluteFilePath(m_strServerName + QStringLiteral(".lock"))));
  // Only a dead holder makes the lock stale; a long-running instance keeps it.
  m_lock->setStaleLockTime(0);
}

VNLocalPeer::~VNLocalPeer()
{
  if (m_server)
    m_server->close();
}

bool VNLocalPeer::IsClient()
{
  if (m_bOwner)
    return false;
  if (!m_lock->tryLock(0))
    return true;

  m_bOwner = true;
  // The lock is ours, so a socket file left by a crashed owner is stale.
  QLocalServer::removeServer(m_strServerName);
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (m_server->listen(m_strServerName))
    connect(m_server, &QLocalServer::newConnection, this, &VNLocalPeer::HandleNewConnection);
  return false;
}

bool VNLocalPeer::SendMessage(const QString& strMessage, int nTimeout)
{
  if (!IsClient())
    return false;

  const QByteArray payload = strMessage.toUtf8();
  if (quint32(payload.size()) > MAX_MESSAGE)
    return false;

  const QDeadlineTimer deadline(qMax(nTimeout, 0));
  QLocalSocket socket;
  // The owner takes the lock a moment before it listens: retry until the deadline.
  for (;;) {
    socket.connectToServer(m_strServerName);
    if (socket.waitForConnected(int(deadline.remainingTime())))
      break;
    if (deadline.hasExpired())
      return false;
    QThread::msleep(qMin<qint64>(CONNECT_RETRY_MS, deadline.remainingTime()));
    if (deadline.hasExpired())
      return false;
  }

  QByteArray frame(4, '\0');
  qToBigEndian<quint32>(quint32(payload.size()), frame.data());
  frame += payload;
  socket.write(frame);
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
      return false;
  }
  while (socket.bytesAvailable() < 1) {
    if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
      return false;
  }
  char ack = 0;
  const bool bAccepted = socket.getChar(&ack) && ack == ACK;
  socket.disconnectFromServer();
  return bAccepted;
}

void VNLocalPeer::HandleNewConnection()
{
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { HandleReadyRead(socket); });
    if (socket->bytesAvailable() > 0)
      HandleReadyRead(socket);
  }
}

void VNLocalPeer::HandleReadyRead(QLocalSocket* socket)
{
  // A frame may be split over several reads; nothing is taken until all of it is there.
  if (socket->bytesAvailable() < 4)
    return;
  char header[4];
  socket->peek(header, sizeof(header));
  const quint32 nLength = qFromBigEndian<quint32>(header);
  if (nLength > MAX_MESSAGE) {
    socket->abort();
    return;
  }
  if (socket->bytesAvailable() < qint64(4 + nLength))
    return;
  socket->skip(4);
  const QString strMessage = QString::fromUtf8(socket->read(nLength));
  socket->putChar(ACK);
  socket->flush();
  emit messageReceived(strMessage);
}
