/*
 * Exchanges typed text messages over UDT sockets and keeps the string parameters that go with
 * them. A message is a 24-byte header, its type and body length as twelve digits each, followed by
 * the UTF-8 body. The file-local helpers do the transfer and report an error text, which the send
 * and recv methods log. The overloads without a socket argument find the socket and the log file
 * in the parameters, whose keys must be registered before setParam accepts them. The time-out flag
 * is per thread, so replyTimedOut must be asked on the receiving thread before its next receive.
 */
#include "ruxo_base.h"

#include "vns_timestamp.h"

#include <udt/udt.h>

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace RUXO {

namespace {

constexpr int HeaderFieldLength = 12;
constexpr int HeaderLength = 2 * HeaderFieldLength;
constexpr int ListContentType = 9;
// The payload is read in pieces of at most this size, so that what is held
// grows with what arrives, not with what the header announces.
constexpr int ReceiveChunk = 64 * 1024;
// UDT's blocking calls never return 0 bytes; should a transport ever do so
// without end, the message is given up rather than spun on.
constexpr int MaxIdleCalls = 1000;

// Whether the last message receive of this thread ran out of time. UDT keeps
// its last error per thread and no success clears it: a pool thread whose
// earlier request timed out would otherwise take any later failure (a wrong
// header, a broken connection) for one more time-out.
thread_local bool t_receiveTimedOut = false;

QString udtErrorText()
{
  return QString::fromLocal8Bit(UDT::getlasterror().getErrorMessage());
}

// Flushed at once so that lines show up promptly even when the output is a pipe or a file.
void writeStdout(const QString& line)
{
  const QByteArray bytes = line.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

QString formatLine(const QString& level, const QString& text)
{
  return VNLocalTimeStamp('T') + QLatin1Char('[') + level.toLower() + QStringLiteral("]:") + text + QLatin1Char('\n');
}

// A header field is exactly twelve decimal digits; anything else is no number.
qint64 headerNumber(const QByteArray& field)
{
  // Returns 0 for a malformed field, which recvMessage then refuses as a length. Twelve digits
  // give at most 999999999999, which fits in 64 bits.
  qint64 value = 0;
  for (char c : field) {
    if (c < '0' || c > '9')
      return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

// UDT may take only part of the data per call, so this loops until all is sent. Pieces are capped
// at 2^30 bytes to fit an int, and idle counts only consecutive calls that moved nothing.
bool sendAll(int socket, const char* data, qint64 length)
{
  qint64 done = 0;
  int idle = 0;
  while (done < length) {
    const int chunk = static_cast<int>(qMin<qint64>(length - done, 1 << 30));
    const int sent = UDT::send(socket, data + done, chunk, 0);
    if (sent == UDT::ERROR)
      return false;
    if (sent == 0) {
      if (++idle > MaxIdleCalls)
        return false;
      continue;
    }
    idle = 0;
    done += sent;
  }
  return true;
}

// Succeeds only with the full length. After a failure the bytes already read are gone, so the
// stream may stand in the middle of a message.
bool recvAll(int socket, char* data, qint64 length)
{
  qint64 done = 0;
  int idle = 0;
  while (done < length) {
    const int chunk = static_cast<int>(qMin<qint64>(length - done, 1 << 30));
    const int got = UDT::recv(socket, data + done, chunk, 0);
    if (got == UDT::ERROR) {
      // Recorded right at the failing call, while UDT's last error still belongs to it.
      t_receiveTimedOut = UDT::getlasterror_code() == UDT::ERRORINFO::ETIMEOUT;
      return false;
    }
    if (got == 0) {
      if (++idle > MaxIdleCalls)
        return false;
      continue;
    }
    idle = 0;
    done += got;
  }
  return true;
}

bool sendMessage(int socket, int type, const QString& payload, QString& error)
{
  const QByteArray body = payload.toUtf8();
  char header[32];
  // The precision of 12 pads with zeros: type 9 with a 5-byte body gives
  // "000000000009000000000005". The length counts UTF-8 bytes, not characters.
  std::snprintf(header, sizeof header, "%12.12d%12.12lld", type, static_cast<long long>(body.size()));
  QByteArray message(header, HeaderLength);
  message += body;
  if (!sendAll(socket, message.constData(), message.size())) {
    error = QStringLiteral("send %1 failed.\n%2").arg(type).arg(udtErrorText());
    return false;
  }
  return true;
}

// What a failed receive of a message type says.
QString receiveError(int type, const char* part)
{
  if (RuxoBase::replyTimedOut())
    return QStringLiteral("recv %1 %2timed out: no answer from the peer.").arg(type).arg(QLatin1String(part));
  return QStringLiteral("recv %1 %2failed.\n%3").arg(type).arg(QLatin1String(part)).arg(udtErrorText());
}

bool recvMessage(int socket, int type, QString& payload, QString& error)
{
  // Cleared first, so that a later refusal of the header is not reported as a time-out.
  t_receiveTimedOut = false;
  QByteArray header(HeaderLength, '\0');
  if (!recvAll(socket, header.data(), HeaderLength)) {
    error = receiveError(type, "");
    return false;
  }
  const QByteArray typeField = header.left(HeaderFieldLength);
  if (headerNumber(typeField) != type) {
    error = QStringLiteral("recv %1 head[%2] error.").arg(type).arg(QString::fromLatin1(typeField));
    return false;
  }
  const qint64 length = headerNumber(header.mid(HeaderFieldLength, HeaderFieldLength));
  // The announced length is checked before any of the body is read. A length of 0 is refused too,
  // so a message needs at least one byte of body.
  if (length <= 0 || length > RuxoBase::maxPayloadLength(type)) {
    error = QStringLiteral("recv %1 head len[%2] error.").arg(type).arg(length);
    return false;
  }
  QByteArray body;
  while (body.size() < length) {
    const int piece = static_cast<int>(qMin<qint64>(length - body.size(), ReceiveChunk));
    const int start = body.size();
    // Grows by one piece at a time: a length of 150000 is read as 65536, 65536 and 18928 bytes.
    body.resize(start + piece);
    if (!recvAll(socket, body.data() + start, piece)) {
      error = receiveError(type, "data ");
      return false;
    }
  }
  // The text ends at the first zero byte, if there is one; the bytes after it have been read from
  // the socket but are dropped.
  const int end = body.indexOf('\0');
  payload = QString::fromUtf8(body.constData(), end < 0 ? body.size() : end);
  return true;
}

} // namespace

RuxoBase::RuxoBase(QObject* parent)
  : QObject(parent)
{
}

RuxoBase::~RuxoBase() = default;

qint64 RuxoBase::maxPayloadLength(int type)
{
  return type == ListContentType ? MaxPayloadLength : MaxSmallPayloadLength;
}

int RuxoBase::replyTimeoutMs(int timeoutMs)
{
  return timeoutMs > 0 ? timeoutMs : DefaultReplyTimeoutMs;
}

// A timeout of zero or less becomes the default, so a negative value, which UDT takes as waiting
// without limit, does not reach the socket. Returns false if UDT refuses the option.
bool RuxoBase::setReplyTimeout(int socket, int timeoutMs)
{
  const int timeout = replyTimeoutMs(timeoutMs);
  return UDT::setsockopt(socket, 0, UDT_RCVTIMEO, &timeout, sizeof(timeout)) != UDT::ERROR;
}

bool RuxoBase::replyTimedOut()
{
  return t_receiveTimedOut;
}

QString RuxoBase::getKey()
{
  return QString();
}

QString RuxoBase::getLastError()
{
  return QString();
}

// Empties the values but keeps the keys, because setParam accepts only keys that exist.
bool RuxoBase::clearParam()
{
  for (auto it = m_params.begin(); it != m_params.end(); ++it)
    it.value().clear();
  return true;
}

bool RuxoBase::setParam(QString key, QString value)
{
  auto it = m_params.find(key);
  if (it == m_params.end())
    return false;
  it.value() = value;
  return true;
}

// Checks all keys before writing any value, so one unknown key leaves the parameters unchanged.
bool RuxoBase::setParams(QMap<QString, QString> params)
{
  for (auto it = params.cbegin(); it != params.cend(); ++it) {
    if (!m_params.contains(it.key()))
      return false;
  }
  for (auto it = params.cbegin(); it != params.cend(); ++it)
    m_params[it.key()] = it.value();
  return true;
}

// The default applies only to an unregistered key; a registered key without a value gives an empty
// string.
QString RuxoBase::getParam(const QString& key, const QString& defaultValue)
{
  return m_params.value(key, defaultValue);
}

bool RuxoBase::getParams(QMap<QString, QString>& out)
{
  return getParams(m_params.keys(), out);
}

// out is untouched when a key is missing. On success its other entries remain and those with the
// same key are replaced.
bool RuxoBase::getParams(QStringList keys, QMap<QString, QString>& out)
{
  for (const QString& key : keys) {
    if (!m_params.contains(key))
      return false;
  }
  for (const QString& key : keys)
    out.insert(key, m_params.value(key));
  return true;
}

// With an explicit socket, errors go to standard output, since an empty file name is passed to
// log.
bool RuxoBase::send(int socket, int type, const QString& payload)
{
  QString error;
  if (sendMessage(socket, type, payload, error))
    return true;
  log(QString(), QStringLiteral("error"), error);
  return false;
}

bool RuxoBase::recv(int socket, int type, QString& payload)
{
  QString error;
  if (recvMessage(socket, type, payload, error))
    return true;
  log(QString(), QStringLiteral("error"), error);
  return false;
}

QString RuxoBase::serializeParam(QMap<QString, QString> params)
{
  QJsonObject object;
  for (auto it = params.cbegin(); it != params.cend(); ++it)
    object.insert(it.key(), it.value());
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Text that is no JSON object gives an empty map. Values that are not strings become empty:
// {"a":1,"b":"x"} gives an empty "a" and "x" for "b".
QMap<QString, QString> RuxoBase::unSerializeParam(QString text)
{
  QMap<QString, QString> params;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  if (!document.isObject())
    return params;
  const QJsonObject object = document.object();
  for (auto it = object.constBegin(); it != object.constEnd(); ++it)
    params.insert(it.key(), it.value().isString() ? it.value().toString() : QString());
  return params;
}

// Without a file, lines of any level go to standard output. With one, a level outside the list is
// dropped, and a file that cannot be opened sends the line to standard output instead.
void RuxoBase::log(QString file, QString level, QString text)
{
  const QString line = formatLine(level, text);
  if (file.isEmpty()) {
    writeStdout(line);
    return;
  }
  static const QStringList written = {QStringLiteral("info"), QStringLiteral("debug"), QStringLiteral("warning"),
                                      QStringLiteral("error"), QStringLiteral("fatal")};
  if (!written.contains(level.toLower()))
    return;
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
    writeStdout(line);
    return;
  }
  out.write(line.toUtf8());
}

bool RuxoBase::send(int type, const QString& payload)
{
  const int socket = localSocket();
  if (socket == -1) {
    log(QStringLiteral("error"), QStringLiteral("send: localSocket get failed."));
    return false;
  }
  QString error;
  if (sendMessage(socket, type, payload, error))
    return true;
  log(QStringLiteral("error"), error);
  return false;
}

bool RuxoBase::recv(int type, QString& payload)
{
  const int socket = localSocket();
  if (socket == -1) {
    log(QStringLiteral("error"), QStringLiteral("recv: localSocket get failed."));
    return false;
  }
  QString error;
  if (recvMessage(socket, type, payload, error))
    return true;
  log(QStringLiteral("error"), error);
  // Only a time-out sets this entry, so a caller can tell it from other failures, which are just
  // logged.
  if (replyTimedOut())
    setParamInner(QStringLiteral("_errorStr"), QString::fromLatin1(ReplyTimeoutError));
  return false;
}

void RuxoBase::log(QString level, QString text)
{
  const QString file = getParam(QStringLiteral("logFile"), QString());
  if (file.isEmpty()) {
    writeStdout(QStringLiteral("LockFile:logFile is Empty.\n"));
    writeStdout(formatLine(level, text));
    return;
  }
  log(file, level, text);
}

// Takes any key without registration. These values are separate from the registered ones, so
// clearParam leaves them alone.
bool RuxoBase::setParamInner(QString key, QString value)
{
  m_innerParams.insert(key, value);
  return true;
}

QString RuxoBase::getParamInner(QString key, QString defaultValue)
{
  return m_innerParams.value(key, defaultValue);
}

// Registering a key again resets its value to empty.
void RuxoBase::registerParams(const QStringList& keys)
{
  for (const QString& key : keys)
    m_params.insert(key, QString());
}

// Looks up in two steps: an endPoint of "A" leads to the parameter "ASocket". If that key is not
// registered the result is -1, which send and recv treat as having no socket.
int RuxoBase::localSocket()
{
  const QString key = getParam(QStringLiteral("endPoint"), QString()) + QStringLiteral("Socket");
  return getParam(key, QStringLiteral("-1")).toInt();
}

} // namespace RUXO

RUXO::RuxoBase* create()
{
  return nullptr;
}

void destroy(RUXO::RuxoBase* object)
{
  delete object;
}
