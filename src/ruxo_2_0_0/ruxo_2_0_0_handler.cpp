/*
 * Runs one file task at either end of a UDT connection: the client end sends the task's parameters
 * and drives the operation, the server end receives, filters and stores them before it picks the
 * matching operation. process() is the way in and turns return values, thrown strings and a pause
 * or cancel into one bool. The parameter map belongs to the thread in process(); status, stream
 * pointer and a copy of the end and its socket sit under m_lock, so that pause() and cancel() can
 * come from another thread. A temporary file's lock, once taken by an operation, is held until
 * process() releases it.
 */
#include "ruxo_2_0_0_handler.h"

#include <udt/udt.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutexLocker>

namespace RUXO {

namespace {

// Names that start with an underscore, such as _errorStr, are not listed: they go through
// setParamInner instead.
const QStringList& registeredKeys()
{
  static const QStringList keys = {
    QStringLiteral("endPoint"),  QStringLiteral("operator"),    QStringLiteral("clientSocket"),
    QStringLiteral("serverSocket"), QStringLiteral("logFile"),  QStringLiteral("fileName"),
    QStringLiteral("srcPath"),   QStringLiteral("destPath"),    QStringLiteral("rootPath"),
    QStringLiteral("userName"),  QStringLiteral("appKey"),      QStringLiteral("appVersion"),
    QStringLiteral("bVerify"),   QStringLiteral("bReplace"),    QStringLiteral("offset"),
    QStringLiteral("total"),     QStringLiteral("fileSize"),    QStringLiteral("verifyValue"),
    QStringLiteral("mountPath"), QStringLiteral("appPath"),     QStringLiteral("fileMod"),
    QStringLiteral("dirMod"),    QStringLiteral("tmpFilePath"), QStringLiteral("path"),
    QStringLiteral("return"),    QStringLiteral("respondStatus"), QStringLiteral("beginTime"),
    QStringLiteral("endTime"),   QStringLiteral("transferBeginSize"), QStringLiteral("transferEndSize"),
    QStringLiteral("transtat-rec"), QStringLiteral("clientIp"), QStringLiteral("clientPort")};
  return keys;
}

// What a client may send for each operator: the members the operator's server
// end reads. Everything else a handler holds belongs to the host.
QSet<QString> clientMembers(const QString& op)
{
  const QSet<QString> common = {QStringLiteral("operator"), QStringLiteral("rootPath"), QStringLiteral("userName"),
                                QStringLiteral("appKey"), QStringLiteral("appVersion")};
  // Stays empty for an unknown operator, which is how respond() recognises one.
  QSet<QString> members;
  if (op == QLatin1String("upload")) {
    members = common;
    members += {QStringLiteral("fileName"), QStringLiteral("destPath"), QStringLiteral("bVerify"),
                QStringLiteral("bReplace"), QStringLiteral("fileSize"), QStringLiteral("verifyValue")};
  } else if (op == QLatin1String("download")) {
    members = common;
    // offset is the size of the client's temporary file, verifyValue the digest of a file already
    // at its target; downloadRespond() skips the transfer when that digest equals the source's.
    members += {QStringLiteral("fileName"), QStringLiteral("srcPath"), QStringLiteral("bVerify"),
                QStringLiteral("offset"), QStringLiteral("verifyValue")};
  } else if (op == QLatin1String("list")) {
    members = common;
    members += QStringLiteral("srcPath");
  } else if (op == QLatin1String("createDir")) {
    members = common;
    members += QStringLiteral("destPath");
  } else if (op == QLatin1String("return")) {
    // The common members are left out, so a return that also carries a rootPath is refused.
    // endPoint may be sent but is not stored, because respond() throws before it reaches
    // setParams().
    members = {QStringLiteral("operator"), QStringLiteral("endPoint")};
  }
  return members;
}

} // namespace

RuxoHandler2_0_0::RuxoHandler2_0_0()
{
  setParamInner(QStringLiteral("_protocol"), QStringLiteral("RUXO"));
  setParamInner(QStringLiteral("_version"), QStringLiteral("2.0.0"));
  registerParams(registeredKeys());
}

RuxoHandler2_0_0::~RuxoHandler2_0_0()
{
  destroyStream();
}

// With the constructor's values this gives RUXO-2.0.0.
QString RuxoHandler2_0_0::getKey()
{
  return getParamInner(QStringLiteral("_protocol"), QString()) + QLatin1Char('-') +
         getParamInner(QStringLiteral("_version"), QString());
}

QString RuxoHandler2_0_0::getLastError()
{
  return getParamInner(QStringLiteral("_errorStr"), QString());
}

// This and the two setters below refresh the mirrored end and socket even when the base call
// reports failure, because stop() sees only that copy. A new way of changing the map has to do the
// same.
bool RuxoHandler2_0_0::clearParam()
{
  const bool result = RuxoBase::clearParam();
  mirrorEndPoint();
  return result;
}

bool RuxoHandler2_0_0::setParam(QString key, QString value)
{
  const bool result = RuxoBase::setParam(key, value);
  mirrorEndPoint();
  return result;
}

bool RuxoHandler2_0_0::setParams(QMap<QString, QString> params)
{
  const bool result = RuxoBase::setParams(params);
  mirrorEndPoint();
  return result;
}

// Copies the end and its socket out of the parameter map for stop(). With endPoint "server" the
// socket comes from serverSocket, with "client" from clientSocket; with other text it is -1, which
// stop() takes as having no connection.
void RuxoHandler2_0_0::mirrorEndPoint()
{
  const QString endPoint = getParam(QStringLiteral("endPoint"), QString());
  int socket = -1;
  if (endPoint == QLatin1String("client") || endPoint == QLatin1String("server"))
    socket = getParam(endPoint + QStringLiteral("Socket"), QStringLiteral("-1")).toInt();
  QMutexLocker locker(&m_lock);
  m_endPoint = endPoint;
  m_socket = socket;
}

// Runs the operation to its end and returns true only if it succeeded and no status was set
// meanwhile; a return message is the exception, its result comes from the "return" parameter. The
// temporary file's lock is released on each path that has run an operation.
bool RuxoHandler2_0_0::process()
{
  const QString endPoint = getParam(QStringLiteral("endPoint"), QString());
  bool result = false;
  try {
    if (endPoint == QLatin1String("server")) {
      // respondStatus is written only when respond() returns; an exception goes straight to the
      // handlers below.
      result = respond();
      setParam(QStringLiteral("respondStatus"), result ? QStringLiteral("success") : QStringLiteral("failed"));
    } else if (endPoint == QLatin1String("client")) {
      result = request();
    } else {
      log(QStringLiteral("error"), QStringLiteral("%1: not found endPoint [%2].").arg(QStringLiteral("process"), endPoint));
      return false;
    }
  } catch (const QString& thrown) {
    // A return message is no transfer, so it gets no end time and no status handling. respond()
    // sets "return" to "false" before it throws, so the result is then false.
    if (thrown == QLatin1String("return")) {
      releaseTmpFile();
      return getParam(QStringLiteral("return"), QString()) == QLatin1String("true");
    }
    // Reached for the "status" that checkStatus() throws. Control goes on to the common end below,
    // where the status supplies the error text.
    result = false;
  } catch (...) {
    // Another exception may have come in the middle of a file, so the stream is closed before the
    // temporary file's lock goes.
    destroyStream();
    releaseTmpFile();
    return false;
  }
  transfer();
  const QString status = getStatus();
  // Looked at even after a success: a pause or cancel that arrives during the last step still
  // makes the result false.
  if (!status.isEmpty()) {
    setParamInner(QStringLiteral("_errorStr"), status);
    QString tmpFile = getParam(QStringLiteral("tmpFilePath"), QString());
    // Still under the temporary file's lock, so that no resumed transfer has
    // started writing into the file this removes.
    if (status == QLatin1String("cancel") && !tmpFile.isEmpty() && !removeFile(tmpFile))
      log(QStringLiteral("error"), QStringLiteral("%1: removeFile %2 failed.").arg(QStringLiteral("process"), tmpFile));
    result = false;
  }
  releaseTmpFile();
  return result;
}

bool RuxoHandler2_0_0::pause()
{
  return stop(QStringLiteral("pause"));
}

// Differs from pause() only in the word stored: on "cancel" process() removes the temporary file,
// while after a pause it stays and a later download goes on from its size.
bool RuxoHandler2_0_0::cancel()
{
  return stop(QStringLiteral("cancel"));
}

// Meant to be called while another thread is in process(). False means that no socket was known,
// yet the status stays set and process() still acts on it when the operation ends.
bool RuxoHandler2_0_0::stop(const QString& status)
{
  QString endPoint;
  int socket = -1;
  {
    QMutexLocker locker(&m_lock);
    // Stored before the socket is closed: the blocked call then fails, and checkStatus() must
    // already find the reason, or the stop would be reported as a plain transport error.
    m_status = status;
    endPoint = m_endPoint;
    socket = m_socket;
  }
  if (socket == -1) {
    // The parameter map belongs to the thread running process; this line goes
    // where a handler without an end logs anyway.
    RuxoBase::log(QString(), QStringLiteral("error"), QStringLiteral("%1: localSocket get failed.").arg(status));
    return false;
  }
  // A data call or receive blocked on the socket returns once it is closed;
  // the client's own socket belongs to the client library, which closes it.
  if (endPoint == QLatin1String("server"))
    UDT::close(socket);
  // At the client end this says only that the status was recorded; nothing has been closed here.
  return true;
}

bool RuxoHandler2_0_0::request()
{
  const QString op = getParam(QStringLiteral("operator"), QString());
  if (op == QLatin1String("upload"))
    return uploadRequest();
  if (op == QLatin1String("download"))
    return downloadRequest();
  if (op == QLatin1String("list"))
    return listRequest();
  if (op == QLatin1String("createDir"))
    return createDirRequest();
  // An unknown operator fails here before anything is sent to the server.
  log(QStringLiteral("error"), QStringLiteral("%1: not found operator [%2].").arg(QStringLiteral("request"), op));
  return false;
}

// Receives message 5, the client's task, and checks it against clientMembers() before storing any
// of it. A download task that carries mountPath, for example, is answered with InvalidParam, so
// the host's own value stays as it was.
bool RuxoHandler2_0_0::respond()
{
  const QString name = QStringLiteral("respond");
  QString payload;
  if (!recv(5, payload)) {
    log(QStringLiteral("error"), QStringLiteral("%1: recv TaskParam failed.").arg(name));
    return false;
  }
  QMap<QString, QString> task = unSerializeParam(payload);
  const QString op = task.value(QStringLiteral("operator"));
  const QSet<QString> allowed = clientMembers(op);
  if (allowed.isEmpty()) {
    log(QStringLiteral("error"), QStringLiteral("%1: not found operator [%2].").arg(name, op));
    return refuse(name, QStringLiteral("InvalidParam"));
  }
  // The whole task is checked before setParams(), so a refused one leaves no part of itself in the
  // map.
  for (auto it = task.cbegin(); it != task.cend(); ++it) {
    if (!allowed.contains(it.key())) {
      log(QStringLiteral("error"), QStringLiteral("%1: TaskParam setParams failed.").arg(name));
      return refuse(name, QStringLiteral("InvalidParam"));
    }
  }
  if (op == QLatin1String("return")) {
    // Lets getLastError() tell a return from a failed operation.
    setParamInner(QStringLiteral("_errorStr"), QStringLiteral("return"));
    setParam(QStringLiteral("return"), QStringLiteral("false"));
    // Thrown rather than returned, so that process() leaves out respondStatus and the end time.
    throw QStringLiteral("return");
  }
  if (!setParams(task)) {
    log(QStringLiteral("error"), QStringLiteral("%1: TaskParam setParams failed.").arg(name));
    return refuse(name, QStringLiteral("InvalidParam"));
  }
  if (op == QLatin1String("upload"))
    return uploadRespond();
  if (op == QLatin1String("download"))
    return downloadRespond();
  if (op == QLatin1String("list"))
    return listRespond();
  // Only createDir is left here, since clientMembers() knows no further operator. One added there
  // needs its own branch above, or it would run as createDir.
  return createDirRespond();
}

// Opens path and keeps the stream in m_stream, owned by the handler until destroyStream(). Any
// earlier stream must be destroyed first, as its pointer is simply overwritten. After a failed
// open getStream() gives null, and beginTime is not touched.
bool RuxoHandler2_0_0::createStream(QString& path, int openMode)
{
  auto* stream = new std::fstream(QFile::encodeName(path).constData(), static_cast<std::ios_base::openmode>(openMode));
  if (!stream->is_open()) {
    delete stream;
    {
      QMutexLocker locker(&m_lock);
      m_stream = nullptr;
    }
    log(QStringLiteral("error"), QStringLiteral("%1: open file %2 failed.").arg(QStringLiteral("createStream"), path));
    return false;
  }
  {
    QMutexLocker locker(&m_lock);
    m_stream = stream;
  }
  setParam(QStringLiteral("beginTime"), QString::number(QDateTime::currentMSecsSinceEpoch()));
  return true;
}

// Deletes the stream and clears the pointer under the lock, so a second call, such as the
// destructor's after a finished transfer, does nothing. A pointer obtained from getStream()
// earlier is invalid afterwards.
bool RuxoHandler2_0_0::destroyStream()
{
  QMutexLocker locker(&m_lock);
  if (m_stream) {
    m_stream->close();
    m_stream->clear();
    delete m_stream;
    m_stream = nullptr;
  }
  return true;
}

// The lock covers reading the pointer, not the use of the stream, so the caller has to be done
// with it before destroyStream() runs.
std::fstream* RuxoHandler2_0_0::getStream()
{
  QMutexLocker locker(&m_lock);
  return m_stream;
}

// Hands the stream over to the handler: destroyStream() will delete it, so it must come from new.
// One already held is not closed here.
void RuxoHandler2_0_0::setStream(std::fstream* stream)
{
  QMutexLocker locker(&m_lock);
  m_stream = stream;
}

QString RuxoHandler2_0_0::getStatus()
{
  QMutexLocker locker(&m_lock);
  return m_status;
}

// Unlike stop() this leaves the socket alone, so a blocked call goes on until it ends by itself.
// An empty text clears the status.
void RuxoHandler2_0_0::setStatus(const QString& status)
{
  QMutexLocker locker(&m_lock);
  m_status = status;
}

// Reads appPath as key:path pairs separated by percent signs. From "a:/x%b:/y" the key b gives /y.
// A pair that does not split into exactly two parts, such as one with a colon in its path, is
// passed over, and the first match wins. An empty result means not found.
QString RuxoHandler2_0_0::getAppPath(const QString& appKey)
{
  const QStringList pairs = getParam(QStringLiteral("appPath"), QString()).split(QLatin1Char('%'), Qt::SkipEmptyParts);
  for (const QString& pair : pairs) {
    const QStringList fields = pair.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (fields.size() == 2 && fields.at(0) == appKey)
      return fields.at(1);
  }
  return QString();
}

// Moves no data: it stamps endTime in milliseconds since the epoch, the counterpart of the
// beginTime set by createStream().
void RuxoHandler2_0_0::transfer()
{
  setParam(QStringLiteral("endTime"), QString::number(QDateTime::currentMSecsSinceEpoch()));
}

// Leaves the running operation by an exception when a pause or cancel has been set, and otherwise
// does nothing. process() catches the QString, so this may be called only from code that runs
// beneath it.
void RuxoHandler2_0_0::checkStatus()
{
  const QString status = getStatus();
  if (status.isEmpty())
    return;
  setParamInner(QStringLiteral("_errorStr"), status);
  throw QStringLiteral("status");
}

// Sends a negative answer and returns false, so that a caller can end with it in one statement.
// extra adds details, such as the fileSize that lets a download client see that its temporary file
// is too long. ackRespond and errorType are inserted last and replace members of the same name in
// extra. A failed send is only logged.
bool RuxoHandler2_0_0::refuse(const QString& operation, const QString& errorType, const QMap<QString, QString>& extra)
{
  QMap<QString, QString> ack = extra;
  ack.insert(QStringLiteral("ackRespond"), QStringLiteral("false"));
  ack.insert(QStringLiteral("errorType"), errorType);
  sendTaskParamAck(operation, ack);
  return false;
}

bool RuxoHandler2_0_0::sendTaskParamAck(const QString& operation, const QMap<QString, QString>& ack)
{
  if (send(6, serializeParam(ack)))
    return true;
  log(QStringLiteral("error"), QStringLiteral("%1: send TaskParamAck failed.").arg(operation));
  return false;
}

// One round trip: message 5 out, message 6 back. True means only that an answer arrived; whether
// the server agreed is in its ackRespond, which the caller has to check.
bool RuxoHandler2_0_0::exchangeTaskParam(const QString& operation, const QMap<QString, QString>& task,
                                         QMap<QString, QString>& ack)
{
  if (!send(5, serializeParam(task))) {
    log(QStringLiteral("error"), QStringLiteral("%1: send TaskParam failed.").arg(operation));
    return false;
  }
  QString payload;
  if (!recv(6, payload)) {
    log(QStringLiteral("error"), QStringLiteral("%1: recv TaskParamAck failed.").arg(operation));
    return false;
  }
  ack = unSerializeParam(payload);
  return true;
}

// Joins the host's mount path, the app's path and the client's rootPath, in that order. An empty
// result means the refusal has already been sent, so the caller must just return false and not
// answer a second time.
QString RuxoHandler2_0_0::userFolder(const QString& operation, const QString& appKey)
{
  const QString mount = getParam(QStringLiteral("mountPath"), QString());
  const QString app = getAppPath(appKey);
  if (app.isEmpty()) {
    log(QStringLiteral("error"), QStringLiteral("%1: get path of app [%2] failed.").arg(operation, appKey));
    refuse(operation, QStringLiteral("AppNotFound"));
    return QString();
  }
  const QString appFolder = pathJoin(mount, app);
  const QString root = getParam(QStringLiteral("rootPath"), QString());
  const QString folder = pathJoin(appFolder, root);
  // The client's rootPath is tested both by itself and as part of the joined path, and one failed
  // test is enough to refuse it.
  if (!isBelow(mount, appFolder, false) || !isSafeRelative(root) || !isBelow(appFolder, folder, true)) {
    log(QStringLiteral("error"), QStringLiteral("%1: root path [%2] refused.").arg(operation, root));
    refuse(operation, QStringLiteral("InvalidPath"));
    return QString();
  }
  return folder;
}

// Resolves a path relative to the user's folder. On false the client has its answer already, and
// path must not be used even though it may be filled in: it is set before the tests so that the
// log can name it.
bool RuxoHandler2_0_0::userFolderPath(const QString& operation, const QString& relative, QString& folder, QString& path)
{
  folder = userFolder(operation, getParam(QStringLiteral("appKey"), QString()));
  if (folder.isEmpty())
    return false;
  path = pathJoin(folder, relative);
  if (!isSafeRelative(relative) || !isBelow(folder, path, true)) {
    log(QStringLiteral("error"), QStringLiteral("%1: path %2 refused.").arg(operation, path));
    return refuse(operation, QStringLiteral("InvalidPath"));
  }
  log(QStringLiteral("info"), QStringLiteral("%1: %2 ...").arg(operation, path));
  return true;
}

// As userFolderPath(), with a file name added. An empty name is refused, because the path would
// then be that of the folder.
bool RuxoHandler2_0_0::userFilePath(const QString& operation, const QString& relative, const QString& fileName,
                                    QString& folder, QString& path)
{
  folder = userFolder(operation, getParam(QStringLiteral("appKey"), QString()));
  if (folder.isEmpty())
    return false;
  path = pathJoin(pathJoin(folder, relative), fileName);
  if (fileName.isEmpty() || !isSafeRelative(relative) || !isSafeRelative(fileName) || !isBelow(folder, path, false)) {
    log(QStringLiteral("error"), QStringLiteral("%1: path %2 refused.").arg(operation, path));
    return refuse(operation, QStringLiteral("InvalidPath"));
  }
  log(QStringLiteral("info"), QStringLiteral("%1: %2 ...").arg(operation, path));
  return true;
}

bool RuxoHandler2_0_0::clientTaskParams(const QString& operation, const QStringList& keys, QMap<QString, QString>& task)
{
  // The local paths as much as the server's: a name may come from a server's
  // listing, and the file calls here would cut it at a zero byte too.
  for (const QString& key : {QStringLiteral("fileName"), QStringLiteral("srcPath"), QStringLiteral("destPath"),
                             QStringLiteral("rootPath")}) {
    if (hasControlCharacter(getParam(key, QString()))) {
      log(QStringLiteral("error"), QStringLiteral("%1: %2 with a control character refused.").arg(operation, key));
      // Named, so the client library fails the task instead of retrying it.
      setParamInner(QStringLiteral("_errorStr"), QStringLiteral("InvalidPath"));
      return false;
    }
  }
  if (getParams(keys, task))
    return true;
  log(QStringLiteral("error"), QStringLiteral("%1: getParams failed.").arg(operation));
  QString values;
  // A key without a value shows up as empty brackets, which tells which parameter to look for.
  for (const QString& key : keys)
    values += QStringLiteral("%1:[%2] ").arg(key, getParam(key, QString()));
  log(QStringLiteral("error"), QStringLiteral("%1: params ====\n%2").arg(operation, values));
  return false;
}

// Does the checks and lookups a client transfer needs before anything is sent. total and done
// point straight at the host's counters, so the host sees progress as it is written, and both must
// stay valid until the transfer ends.
bool RuxoHandler2_0_0::clientTransferStart(const QString& operation, const QStringList& keys,
                                           QMap<QString, QString>& task, qint64*& total, qint64*& done)
{
  const auto fail = [&](const QString& text) {
    log(QStringLiteral("error"), text);
    return false;
  };
  total = counter(getParam(QStringLiteral("total"), QString()));
  if (!total)
    return fail(QStringLiteral("%1: get total failed.").arg(operation));
  // At the client end "offset" holds the address of a counter. The task sent to the server carries
  // a byte count under the same name, which is why downloadRequest() leaves it out of its keys and
  // inserts the number itself.
  done = counter(getParam(QStringLiteral("offset"), QString()));
  if (!done)
    return fail(QStringLiteral("%1: get offset failed.").arg(operation));
  if (!clientTaskParams(operation, keys, task))
    return false;
  // An unknown mode would compare two empty values and pass any file.
  const QString verify = getParam(QStringLiteral("bVerify"), QString());
  if (!isVerifyMode(verify)) {
    setParamInner(QStringLiteral("_errorStr"), QStringLiteral("InvalidParam"));
    return fail(QStringLiteral("%1: verify mode [%2] unknown.").arg(operation, verify));
  }
  const QString fileName = getParam(QStringLiteral("fileName"), QString());
  // userFilePath() tests the name in the same way at the server; here a bad one fails without a
  // round trip.
  if (fileName.isEmpty() || !isSafeRelative(fileName)) {
    setParamInner(QStringLiteral("_errorStr"), QStringLiteral("InvalidPath"));
    return fail(QStringLiteral("%1: file name [%2] refused.").arg(operation, fileName));
  }
  return true;
}

// Takes the lock on the temporary file and, at the server end, describes this session to others
// that want the same file: who it is, how much it has received and how to close it. At the client
// end the session stays blank and socket stays -1.
bool RuxoHandler2_0_0::lockTmpFile(const QString& operation, const QString& tmpFile)
{
  RuxoTmpLock::Session session;
  int socket = -1;
  // The client end's lock is its own process's business: a crashed client
  // takes its lock with it.
  if (getParam(QStringLiteral("endPoint"), QString()) == QLatin1String("server")) {
    socket = getParam(QStringLiteral("serverSocket"), QString()).toInt();
    const QString folder = pathJoin(pathJoin(getParam(QStringLiteral("mountPath"), QString()),
                                             getAppPath(getParam(QStringLiteral("appKey"), QString()))),
                                    getParam(QStringLiteral("rootPath"), QString()));
    // User name and folder together identify the session, so one name under two root paths counts
    // as two users. cleanPath makes /m/p/./u and /m/p/u the same folder.
    session.user = getParam(QStringLiteral("userName"), QString()) + QLatin1Char('\n') + QDir::cleanPath(folder);
    // Counts acknowledgements and loss reports as well as data, so a peer that sends only those
    // does not look silent. Passing false leaves UDT's interval counters running, and -1 marks a
    // socket that can no longer be queried. The socket is captured by value, as the function
    // outlives this call.
    session.received = [socket] {
      UDT::TRACEINFO perf{};
      if (UDT::perfmon(socket, &perf, false) == UDT::ERROR)
        return qint64(-1);
      return qint64(perf.pktRecvTotal) + perf.pktRecvACKTotal + perf.pktRecvNAKTotal;
    };
    session.close = [socket] { UDT::close(socket); };
  }
  const bool locked = m_tmpLock.acquire(tmpFile, TmpLockTimeoutMs, session, TmpLockSilentMs);
  if (m_tmpLock.tookOver())
    log(QStringLiteral("warning"),
        QStringLiteral("%1: temporary file %2 was held by a session of user %3 whose peer sent nothing for %4 ms; "
                       "closed it.")
          .arg(operation, tmpFile, getParam(QStringLiteral("userName"), QString()))
          .arg(TmpLockSilentMs));
  // The call can succeed without a lock being held when the target's folder does not exist yet;
  // receiveFile() then calls again once it does.
  if (locked && m_tmpLock.isHeld() && socket != -1) {
    // A contender closes this socket only when the peer has gone silent, and
    // close would then linger until the transport gives up for what the send
    // buffer holds (a TaskParamAck not yet acknowledged). The option cannot
    // change while a call blocks on the socket, so it changes now, until the
    // lock goes.
    linger saved{};
    int length = sizeof(saved);
    const linger off{0, 0};
    if (UDT::getsockopt(socket, 0, UDT_LINGER, &saved, &length) != UDT::ERROR &&
        UDT::setsockopt(socket, 0, UDT_LINGER, &off, sizeof(off)) != UDT::ERROR) {
      // Remembered only when both calls worked, so that releaseTmpFile() restores nothing that was
      // not changed.
      m_lingerSocket = socket;
      m_savedLinger = saved;
    }
  }
  return locked;
}

// Gives up the lock first and restores the linger setting after it, so the short close applies for
// as long as a contender may close the socket. The result of setsockopt is ignored, since the
// socket may be closed by now. With nothing saved the socket is left alone.
void RuxoHandler2_0_0::releaseTmpFile()
{
  m_tmpLock.release();
  if (m_lingerSocket != -1) {
    UDT::setsockopt(m_lingerSocket, 0, UDT_LINGER, &m_savedLinger, sizeof(m_savedLinger));
    m_lingerSocket = -1;
  }
}

// Turns an address written in decimal into a pointer: "4096" gives 0x1000, while "0x1000", an
// empty text and "0" give null. The text must come from the same process and name a live qint64.
qint64* RuxoHandler2_0_0::counter(const QString& address)
{
  bool ok = false;
  const quint64 value = address.toULongLong(&ok, 10);
  return ok ? reinterpret_cast<qint64*>(static_cast<quintptr>(value)) : nullptr;
}

// An empty mode text leaves permissions as the file system gives them.
int RuxoHandler2_0_0::modeOf(const QString& text)
{
  if (text.isEmpty())
    return -1;
  bool ok = false;
  // Read as octal: "755" gives 493, which is rwxr-xr-x. "789" is not octal and gives 0, distinct
  // from the -1 of an empty text.
  const int mode = text.toInt(&ok, 8);
  return ok ? mode : 0;
}

} // namespace RUXO

// The host owns the handler and gives it back through destroy(), so that new and delete run in the
// same library.
RUXO::RuxoBase* create()
{
  return new RUXO::RuxoHandler2_0_0();
}

// Null is accepted. No thread may still be inside process(), pause() or cancel() of the object.
void destroy(RUXO::RuxoBase* object)
{
  delete object;
}
