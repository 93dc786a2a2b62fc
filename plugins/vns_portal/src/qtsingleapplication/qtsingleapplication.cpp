#include "qtsingleapplication.h"

#include "vns_localpeer.h"

#include <QCryptographicHash>

#include <unistd.h>

QtSingleApplication::QtSingleApplication(int& argc, char** argv)
  : QApplication(argc, argv)
{
  // The program's path names the installation; the user id keeps two users
  // of one machine apart. The hash keeps the socket path short.
  const QByteArray path = QCoreApplication::applicationFilePath().toUtf8();
  m_strId = QStringLiteral("vns-single-%1-%2")
                .arg(QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(20)))
                .arg(getuid());
  m_peer = new VNLocalPeer(m_strId, this);
  connect(m_peer, &VNLocalPeer::messageReceived, this, &QtSingleApplication::messageReceived);
}

QtSingleApplication::~QtSingleApplication() = default;

QString QtSingleApplication::id() const
{
  return m_strId;
}

bool QtSingleApplication::isRunning()
{
  return m_peer->IsClient();
}

bool QtSingleApplication::sendMessage(const QString& message, int timeout)
{
  return m_peer->SendMessage(message, timeout);
}
