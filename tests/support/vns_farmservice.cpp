/*
 * Runs a Python script as a child process and steers it over plain HTTP on loopback. Start() reads
 * the child's output until a line names its port, and that port is the state the rest relies on:
 * the URLs are built from it, and Call() refuses to work while it is 0. The control methods go
 * through Call(), which opens a new connection for each request and reads until the other side
 * closes. Failures in Start() and Call() leave their text in m_strError.
 */
#include "vns_farmservice.h"

#include "vns_hostprocess.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace {

// Debian's interpreter: the one on PATH may lack Debian's modules.
const char* const PYTHON = "/usr/bin/python3";
// What follows the prefix must be the port alone: "...127.0.0.1:8123" gives 8123, while a trailing
// slash makes toUShort() return 0 and the line is passed over.
const char* const READY_PREFIX = "VNS_FARM_SERVICE http://127.0.0.1:";
const int START_TIMEOUT_MS = 20000;
const int CALL_TIMEOUT_MS = 10000;

} // namespace

VNFarmService::VNFarmService() = default;

VNFarmService::~VNFarmService()
{
  Stop();
}

QString VNFarmService::ScriptPath()
{
  // The environment variable wins over the path compiled in, which in turn wins over the path
  // below the source folder.
  const QString strOverride = qEnvironmentVariable("VNS_FARM_SERVICE_SCRIPT");
  if (!strOverride.isEmpty())
    return strOverride;
#ifdef VNS_FARM_SERVICE_SCRIPT
  return QStringLiteral(VNS_FARM_SERVICE_SCRIPT);
#else
  return qEnvironmentVariable("VNS_SOURCE_DIR") + QStringLiteral("/tests/support/farm/vns_farm_service.py");
#endif
}

bool VNFarmService::Start(const QStringList& arguments)
{
  Stop();
  m_strError.clear();
  const QString strScript = ScriptPath();
  if (!QFileInfo::exists(strScript)) {
    m_strError = QStringLiteral("no farm service at %1").arg(strScript);
    return false;
  }
  m_pProcess = new QProcess();
  // Its tracebacks belong in the test's output, and must never fill a pipe.
  m_pProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_pProcess->start(QString::fromLatin1(PYTHON), QStringList{strScript} + arguments);
  if (!m_pProcess->waitForStarted(START_TIMEOUT_MS)) {
    m_strError = QStringLiteral("cannot start %1: %2").arg(QString::fromLatin1(PYTHON), m_pProcess->errorString());
    Stop();
    return false;
  }
  QDeadlineTimer deadline(START_TIMEOUT_MS);
  while (!deadline.hasExpired()) {
    // canReadLine() holds only for a whole line, so a port that has arrived by half is not parsed.
    // Lines without the prefix are read and dropped.
    while (m_pProcess->canReadLine()) {
      const QByteArray line = m_pProcess->readLine().trimmed();
      if (line.startsWith(READY_PREFIX)) {
        m_nPort = line.mid(int(qstrlen(READY_PREFIX))).toUShort();
        if (m_nPort != 0)
          return true;
      }
    }
    // Looked at after the lines are drained, so that what a child wrote just before it ended still
    // counts.
    if (m_pProcess->state() != QProcess::Running)
      break;
    // Waits only for what is left of the deadline, so that a child which keeps printing other
    // lines cannot stretch it.
    m_pProcess->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
  }
  m_strError = QStringLiteral("the farm service did not report its address");
  Stop();
  return false;
}

void VNFarmService::Stop()
{
  // Without a child of its own there is nothing to end, and a port set by Attach() stays in use.
  if (!m_pProcess)
    return;
  VNEndProcess(*m_pProcess);
  delete m_pProcess;
  m_pProcess = nullptr;
  m_nPort = 0;
}

QString VNFarmService::WebUrl() const
{
  return QStringLiteral("http://127.0.0.1:%1").arg(m_nPort);
}

QString VNFarmService::StorageUrl() const
{
  return WebUrl() + QStringLiteral("/quillnest");
}

QString VNFarmService::AuthUrl() const
{
  return WebUrl() + QStringLiteral("/auth");
}

QString VNFarmService::UpdateUrl() const
{
  return WebUrl() + QStringLiteral("/update/version");
}

QJsonValue VNFarmService::Call(const QByteArray& method, const QString& strPath, const QJsonValue& body, bool* pOk)
{
  bool bDummy = false;
  // Stays false until the last step, so that each early return below reports a failure without
  // setting it.
  bool& bOk = pOk ? *pOk : bDummy;
  bOk = false;
  if (m_nPort == 0) {
    m_strError = QStringLiteral("the farm service is not running");
    return QJsonValue();
  }

  // A body that is neither an object nor an array, such as the default null, sends no bytes and a
  // length of 0; an empty object is still sent as "{}".
  QByteArray payload;
  if (body.isObject())
    payload = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
  else if (body.isArray())
    payload = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);

  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, m_nPort);
  if (!socket.waitForConnected(CALL_TIMEOUT_MS)) {
    m_strError = socket.errorString();
    return QJsonValue();
  }
  // The path goes into the request line as it is, so the caller must have encoded whatever needs
  // it, as Requests() does.
  QByteArray request = method + ' ' + QStringLiteral("/control/%1").arg(strPath).toUtf8() + " HTTP/1.0\r\n";
  request += "Host: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n";
  request += "Content-Length: " + QByteArray::number(payload.size()) + "\r\n\r\n" + payload;
  socket.write(request);

  // HTTP/1.0 without keep-alive: the answer ends when the service closes.
  QByteArray answer;
  QDeadlineTimer deadline(CALL_TIMEOUT_MS);
  while (!deadline.hasExpired()) {
    answer += socket.readAll();
    if (socket.state() != QAbstractSocket::ConnectedState)
      break;
    socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
  }
  // Picks up bytes that came in together with the close, after the loop's last read.
  answer += socket.readAll();

  const int nHeaderEnd = answer.indexOf("\r\n\r\n");
  // "HTTP/1.0 200 OK" splits into three parts, the code being the second.
  const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
  if (nHeaderEnd < 0 || statusLine.size() < 2) {
    m_strError = QStringLiteral("no answer to %1 %2").arg(QString::fromLatin1(method), strPath);
    return QJsonValue();
  }
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(answer.mid(nHeaderEnd + 4), &error);
  // Parsed before the status is looked at: an empty or non-JSON body fails the call even with
  // status 200.
  if (error.error != QJsonParseError::NoError) {
    m_strError = error.errorString();
    return QJsonValue();
  }
  const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
  // An error reply is handed back as well as stored as text; only *pOk tells it from a good one.
  if (statusLine.at(1) != "200") {
    m_strError = QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact));
    return value;
  }
  bOk = true;
  return value;
}

bool VNFarmService::Reset(const QJsonObject& seed)
{
  bool bOk = false;
  Call("POST", QStringLiteral("reset"), seed, &bOk);
  return bOk;
}

QJsonObject VNFarmService::State()
{
  return Call("GET", QStringLiteral("state")).toObject();
}

bool VNFarmService::SetState(const QJsonObject& part)
{
  bool bOk = false;
  Call("POST", QStringLiteral("state"), part, &bOk);
  return bOk;
}

bool VNFarmService::SetJob(const QJsonObject& patch)
{
  bool bOk = false;
  Call("POST", QStringLiteral("job"), patch, &bOk);
  return bOk;
}

bool VNFarmService::SetStorageFolder(const QString& strUser, const QString& strFolder)
{
  // SetState() replaces the whole "storage_folders" part, so the other users' entries are read
  // first and sent back with the change.
  QJsonObject folders = State().value(QStringLiteral("storage_folders")).toObject();
  if (strFolder.isEmpty())
    folders.remove(strUser);
  else
    folders.insert(strUser, strFolder);
  return SetState(QJsonObject{{QStringLiteral("storage_folders"), folders}});
}

QJsonArray VNFarmService::Requests(const QString& strPath)
{
  QString strCall = QStringLiteral("requests");
  // The slashes are encoded too: "/api/user" becomes "%2Fapi%2Fuser".
  if (!strPath.isEmpty())
    strCall += QStringLiteral("?path=") + QString::fromLatin1(QUrl::toPercentEncoding(strPath));
  return Call("GET", strCall).toArray();
}

bool VNFarmService::ClearRequests()
{
  bool bOk = false;
  Call("DELETE", QStringLiteral("requests"), QJsonValue(), &bOk);
  return bOk;
}

bool VNFarmService::AddFault(const QJsonObject& fault)
{
  bool bOk = false;
  Call("POST", QStringLiteral("faults"), fault, &bOk);
  return bOk;
}

bool VNFarmService::ClearFaults()
{
  bool bOk = false;
  Call("DELETE", QStringLiteral("faults"), QJsonValue(), &bOk);
  return bOk;
}

QString VNFarmService::UnusedUrl()
{
  // Bind a free port and let it go again: nothing listens there afterwards.
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  // Read before close(), after which serverPort() returns 0.
  const quint16 nPort = server.serverPort();
  server.close();
  return QStringLiteral("http://127.0.0.1:%1").arg(nPort);
}

bool VNFarmService::SetUpdateFile(const QString& strName, const QByteArray& data, int nRate)
{
  bool bOk = false;
  // JSON holds no raw bytes, hence the base64 text.
  Call("POST", QStringLiteral("updatefile"),
       QJsonObject{{"name", strName}, {"base64", QString::fromLatin1(data.toBase64())}, {"rate", nRate}}, &bOk);
  return bOk;
}

bool VNFarmService::SetUpdateFileFrom(const QString& strName, const QString& strPath, int nRate)
{
  bool bOk = false;
  // Only the path travels in the request, not the file's content.
  Call("POST", QStringLiteral("updatefile"), QJsonObject{{"name", strName}, {"file", strPath}, {"rate", nRate}}, &bOk);
  return bOk;
}

QString VNFarmService::UpdateFileUrl(const QString& strName) const
{
  // Encoding keeps the name one path segment: "a b.exe" becomes "a%20b.exe", and a slash becomes
  // "%2F".
  return WebUrl() + QStringLiteral("/update/") + QString::fromLatin1(QUrl::toPercentEncoding(strName));
}
