/*
 * Accepts loopback TCP connections and turns the bytes of each into JSON messages, answering with
 * one digit apiece or with the program folder when that is asked for. A read is joined to the
 * connection's unfinished bytes in m_mapBuffers, and VNAnalysisJson cuts finished documents off
 * the front. HandleMessage then checks the sign-in, the application and the scene path in that
 * order before it emits the result. All of it runs in slots driven by socket signals, so an event
 * loop is needed.
 */
#include "vns_analysislistenner.h"

#include "vns_analysisjson.h"
#include "vns_rendercore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextCodec>

#include <cctype>

namespace {

// Compared letter for letter with what the peer sends, so the spelling is part of the protocol.
const char LOCATION_REQUEST[] = "GIVE ME YOUR LOCALTION";

QString DecodeLocal(const QByteArray& bytes)
{
  if (QTextCodec* pCodec = QTextCodec::codecForName("System"))
    return pCodec->toUnicode(bytes);
  return QString::fromUtf8(bytes);
}

// Cheap test before a parse: a message arriving in many reads is parsed
// when it may have ended (an object or array closes), not once a read.
bool MayBeComplete(const QByteArray& bytes)
{
  int nFirst = 0;
  int nLast = bytes.size() - 1;
  while (nFirst <= nLast && std::isspace(static_cast<unsigned char>(bytes.at(nFirst))))
    ++nFirst;
  while (nLast >= nFirst && std::isspace(static_cast<unsigned char>(bytes.at(nLast))))
    --nLast;
  // White space alone is no message; it stays in the buffer in front of what comes next.
  if (nFirst > nLast)
    return false;
  const char first = bytes.at(nFirst);
  const char last = bytes.at(nLast);
  // Text that starts with neither bracket goes to the parser at once, so that garbage is answered
  // instead of collected.
  return (first != '{' && first != '[') || last == '}' || last == ']';
}

// The bytes of the buffer that hold the first nUsed characters of its
// decoded text; the whole buffer when they cannot be told apart (bytes that
// did not decode).
int LeadingBytes(const QByteArray& buffer, const QString& strText, int nUsed)
{
  if (nUsed >= strText.size())
    return buffer.size();
  QTextCodec* pCodec = QTextCodec::codecForName("System");
  // Characters and bytes differ in number: in a UTF-8 locale {"a":"é"} is 9 characters but 10
  // bytes, so the text is encoded again to measure it.
  const QByteArray encoded = pCodec ? pCodec->fromUnicode(strText.left(nUsed)) : strText.left(nUsed).toUtf8();
  return buffer.startsWith(encoded) ? encoded.size() : buffer.size();
}

} // namespace

VNAnalysisListenner::VNAnalysisListenner(QObject* parent, int nPort) : QObject(parent)
{
  if (nPort >= 0)
    StartListen(nPort);
}

VNAnalysisListenner::~VNAnalysisListenner() = default;

bool VNAnalysisListenner::StartListen(int nPort)
{
  // The old servers go first, also when the new listen fails; Port() is then 0. Accepted sockets
  // are children of their server and go with it.
  qDeleteAll(m_servers);
  m_servers.clear();
  auto* pServer = new QTcpServer(this);
  if (!pServer->listen(QHostAddress::LocalHost, quint16(nPort))) {
    Log(QStringLiteral("listen failed: %1").arg(nPort));
    delete pServer;
    return false;
  }
  m_servers.append(pServer);
  // The IPv6 loopback on the same port, where this machine has one.
  auto* pServer6 = new QTcpServer(this);
  // The port is taken from the first server, not from nPort: with nPort 0 the system chose it, and
  // a second 0 could give another.
  if (pServer6->listen(QHostAddress::LocalHostIPv6, pServer->serverPort()))
    m_servers.append(pServer6);
  else
    delete pServer6;
  for (QTcpServer* pListening : qAsConst(m_servers))
    connect(pListening, &QTcpServer::newConnection, this, &VNAnalysisListenner::TriggerNewConnection);
  return true;
}

quint16 VNAnalysisListenner::Port() const
{
  return m_servers.isEmpty() ? 0 : m_servers.first()->serverPort();
}

QStringList VNAnalysisListenner::Addresses() const
{
  QStringList sltAddresses;
  for (const QTcpServer* pServer : m_servers)
    sltAddresses.append(pServer->serverAddress().toString());
  return sltAddresses;
}

VNRenderCore* VNAnalysisListenner::Core() const
{
  // Looked up on each call, so a core that is created after the listener is still found.
  return m_pCore ? m_pCore : VNRenderCore::GetInstance();
}

QString VNAnalysisListenner::ProgramFolder() const
{
  if (!m_strProgramFolder.isEmpty())
    return m_strProgramFolder;
  VNRenderCore* pCore = Core();
  return pCore ? pCore->ProgramFolder() : QCoreApplication::applicationDirPath();
}

void VNAnalysisListenner::Log(const QString& strText) const
{
  if (VNRenderCore* pCore = Core())
    pCore->Log(strText);
  else
    qDebug().noquote() << strText;
}

void VNAnalysisListenner::TriggerNewConnection()
{
  auto* pServer = qobject_cast<QTcpServer*>(sender());
  if (!pServer)
    return;
  while (QTcpSocket* pSocket = pServer->nextPendingConnection()) {
    pSocket->setReadBufferSize(READ_BUFFER);
    pSocket->setObjectName(QString::number(m_nConnections++));
    connect(pSocket, &QTcpSocket::readyRead, this, &VNAnalysisListenner::TriggerReadyRead);
    // A half-received message is dropped with its connection. The socket is emitting this signal,
    // so it may only be deleted later.
    connect(pSocket, &QTcpSocket::disconnected, this, [this, pSocket]() {
      m_mapBuffers.remove(pSocket);
      pSocket->deleteLater();
    });
  }
}

void VNAnalysisListenner::Reply(QTcpSocket* pSocket, ANALYSIS_REPLY nReply)
{
  pSocket->write(QByteArray::number(int(nReply)));
  pSocket->flush();
}

void VNAnalysisListenner::TriggerReadyRead()
{
  // Receivers of AnalysisResult run inside this slot and may cause the socket to be deleted; the
  // loops therefore test the pointer again.
  QPointer<QTcpSocket> pSocket = qobject_cast<QTcpSocket*>(sender());
  if (!pSocket)
    return;
  while (pSocket && pSocket->bytesAvailable() > 0) {
    const QByteArray data = pSocket->read(READ_BUFFER);
    // The request counts only when one read holds exactly this text; a message in progress stays
    // untouched.
    if (DecodeLocal(data) == QLatin1String(LOCATION_REQUEST)) {
      const QByteArray folder = ProgramFolder().toUtf8();
      const qint64 nWritten = pSocket->write(folder);
      pSocket->flush();
      qDebug() << "send: " << ProgramFolder() << " count: " << nWritten;
      continue;
    }
    // take() removes the entry, and only a remainder is put back below, so a closed connection
    // leaves no bytes behind.
    QByteArray buffer = m_mapBuffers.take(pSocket) + data;
    if (buffer.size() > MAX_MESSAGE) {
      Log(QStringLiteral("message over %1 bytes, connection %2 closed").arg(MAX_MESSAGE).arg(pSocket->objectName()));
      pSocket->abort();
      return;
    }
    // The stream has no framing: a message is complete once it parses, and
    // what follows it is the start of the next.
    while (pSocket && MayBeComplete(buffer)) {
      const QString strText = DecodeLocal(buffer);
      QJsonDocument document;
      int nUsed = 0;
      QString strError;
      const VNAnalysisJson::Status status = VNAnalysisJson::ReadFirst(strText, document, nUsed, strError);
      if (status == VNAnalysisJson::Incomplete)
        break;
      // Removed before the message is handled, also for a broken one, so each round works on new
      // bytes.
      buffer.remove(0, LeadingBytes(buffer, strText, nUsed));
      HandleMessage(pSocket, status == VNAnalysisJson::Complete ? &document : nullptr, strError);
    }
    if (pSocket && !buffer.isEmpty())
      m_mapBuffers.insert(pSocket, buffer);
  }
}

void VNAnalysisListenner::HandleMessage(QTcpSocket* pSocket, const QJsonDocument* pDocument, const QString& strError)
{
  VNRenderCore* pCore = Core();
  // Asked before the JSON is judged: without a sign-in even a broken message gets
  // AR_NOT_SIGNED_IN.
  if (!pCore || !pCore->IsSignedIn()) {
    Reply(pSocket, AR_NOT_SIGNED_IN);
    return;
  }
  if (!pDocument) {
    Log(QStringLiteral("parse error: %1").arg(strError));
    Reply(pSocket, AR_BAD_JSON);
    return;
  }
  if (!pDocument->isObject())
    return;
  QJsonObject object = pDocument->object();
  // take() rather than value(): the application and the scene path are thus absent from the map
  // that AnalysisResult carries.
  const QString strApplication = object.take(QStringLiteral("application")).toString();
  QString strScene;
  if (strApplication == QLatin1String("3dsmax")) {
    strScene = object.take(QStringLiteral("maxFilePathName")).toString();
  } else if (strApplication == QLatin1String("maya")) {
    strScene = object.take(QStringLiteral("unresolvedName")).toString();
  } else {
    Log(tr("unknow scene type: %1").arg(strApplication));
    Reply(pSocket, AR_UNKNOWN_APPLICATION);
    return;
  }
  if (pCore->IsInSubmitList(strScene)) {
    Reply(pSocket, AR_IN_LIST);
  } else if (strScene.isEmpty()) {
    Log(QStringLiteral("empty scene path"));
    Reply(pSocket, AR_EMPTY_SCENE);
  } else {
    // The peer has its answer before the receivers start, however long they work.
    Reply(pSocket, AR_ACCEPTED);
    emit AnalysisResult(strScene, object.toVariantMap());
  }
}
