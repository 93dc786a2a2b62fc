/*
 * Plays the server side of FTP over loopback sockets, with files and folders held in memory. Each
 * control connection gets a Session, and its complete lines go to HandleLine, which first applies
 * a script set for the verb and otherwise gives the built-in answer. A transfer needs both a data
 * connection and a transfer command, which may come in either order, so both paths call
 * StartTransfer and the later one sets it going. The final reply is sent when the data connection
 * closes. Files, scripts and the command log are shared by all sessions, while login, folder and
 * transfer state belong to one.
 */
#include "vns_scriptedftpserver.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

// State of one control connection, owned through m_sessions and deleted only in EndSession. The
// socket handlers capture the raw pointer, so they must be disconnected before it is deleted. The
// QPointers turn null by themselves once their socket is gone; pasv and repeat do not.
struct VNScriptedFtpServer::Session
{
  QPointer<QTcpSocket> control;
  QTcpServer* pasv = nullptr;
  QPointer<QTcpSocket> data;
  QString cwd = QStringLiteral("/");
  qint64 rest = 0;
  bool loggedIn = false;
  QString user;
  QString renameFrom;
  // The transfer the next (or current) data connection serves.
  QString verb;
  QString path;
  bool started = false;
  bool stall = false;
  QByteArray received;
  QTimer* repeat = nullptr;
  qint64 repeated = 0;
};

VNScriptedFtpServer::VNScriptedFtpServer(QObject* parent)
    : QObject(parent)
{
  connect(&m_server, &QTcpServer::newConnection, this, &VNScriptedFtpServer::NewControlConnection);
}

VNScriptedFtpServer::~VNScriptedFtpServer()
{
  // Ends the sessions while the members their handlers use still exist. Otherwise the sockets
  // would close during the destruction of m_server, after m_sessions is gone.
  CloseAll();
}

bool VNScriptedFtpServer::Listen(quint16 nPort)
{
  // Bound to loopback only. Port 0 lets the system pick a free one, which Port() then reports; the
  // result is false when nPort is already taken.
  return m_server.listen(QHostAddress::LocalHost, nPort);
}

void VNScriptedFtpServer::Script(const QString& strVerb, Action eAction, const QByteArray& raw, int nTimes,
                                 int nSkip)
{
  ScriptEntry entry;
  entry.eAction = eAction;
  entry.raw = raw;
  entry.nTimes = nTimes;
  entry.nSkip = nSkip;
  // Keyed by the upper-case verb, as HandleLine looks it up. A second script for the same verb
  // replaces the first, counters included.
  m_scripts.insert(strVerb.toUpper(), entry);
}

void VNScriptedFtpServer::ClearScripts()
{
  m_scripts.clear();
}

void VNScriptedFtpServer::SetAccount(const QString& strUser, const QString& strPassword)
{
  m_strUser = strUser;
  m_strPassword = strPassword;
}

// Also registers every parent folder, so that CWD into them works: "/a/b/c.txt" adds "/a/b" and
// "/a". Pass an absolute path in clean form: the walk ends at "/", and the key is stored as given
// while commands look up cleaned paths.
void VNScriptedFtpServer::SetFile(const QString& strPath, const QByteArray& data)
{
  m_files.insert(strPath, data);
  for (QString dir = QFileInfo(strPath).path(); dir != QLatin1String("/") && !dir.isEmpty();
       dir = QFileInfo(dir).path())
    m_dirs.insert(dir);
}

// Compares the first word of each logged line. Commands answered by a script count too, because
// HandleLine logs before it looks for one.
int VNScriptedFtpServer::CommandCount(const QString& strVerb) const
{
  int n = 0;
  for (const QString& line : m_commands) {
    if (line.section(QLatin1Char(' '), 0, 0).compare(strVerb, Qt::CaseInsensitive) == 0)
      ++n;
  }
  return n;
}

void VNScriptedFtpServer::CloseAll()
{
  // EndSession takes the session out of the list, which is what ends this loop.
  while (!m_sessions.isEmpty())
    EndSession(m_sessions.first());
}

void VNScriptedFtpServer::NewControlConnection()
{
  // One newConnection signal can stand for several waiting clients, so the queue is emptied.
  while (QTcpSocket* pSocket = m_server.nextPendingConnection()) {
    auto* s = new Session;
    s->control = pSocket;
    m_sessions.append(s);
    ++m_nSessions;
    connect(pSocket, &QTcpSocket::readyRead, this, [this, s] {
      // A command can arrive in pieces or several at once: only complete lines are taken, and the
      // rest stays in the socket's buffer until more arrives.
      while (s->control && s->control->canReadLine()) {
        QString line = QString::fromUtf8(s->control->readLine());
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
          line.chop(1);
        HandleLine(s, line);
      }
    });
    connect(pSocket, &QTcpSocket::disconnected, this, [this, s] { EndSession(s); });
    pSocket->write(m_greeting);
    emit sessionStarted();
  }
}

void VNScriptedFtpServer::EndSession(Session* s)
{
  // Being in the list marks a session as alive, so a second call for the same one returns here
  // before touching the deleted object.
  if (!m_sessions.removeOne(s))
    return;
  // The timer has no parent and its handler holds s, so it has to go before s does.
  delete s->repeat;
  // For each socket the order matters: disconnect first, or abort() would emit disconnected and
  // run the handlers again. deleteLater() is used because this may be running inside a signal of
  // that very socket.
  if (s->data) {
    s->data->disconnect(this);
    s->data->abort();
    s->data->deleteLater();
  }
  if (s->pasv) {
    s->pasv->disconnect(this);
    s->pasv->deleteLater();
  }
  if (s->control) {
    s->control->disconnect(this);
    s->control->abort();
    s->control->deleteLater();
  }
  delete s;
}

void VNScriptedFtpServer::Reply(Session* s, const QByteArray& line)
{
  if (s->control)
    s->control->write(line);
}

// Gives the absolute, cleaned path under which files and folders are stored: in "/a/b", "../c.txt"
// becomes "/a/c.txt". In "/", the doubled slash of "//c.txt" is cleaned away.
QString VNScriptedFtpServer::Resolve(const Session* s, const QString& strPath) const
{
  const QString strFull = strPath.startsWith(QLatin1Char('/')) ? strPath : s->cwd + QLatin1Char('/') + strPath;
  return QDir::cleanPath(strFull);
}

void VNScriptedFtpServer::HandleLine(Session* s, const QString& strLine)
{
  m_commands.append(strLine);
  emit commandReceived(strLine);

  const QString verb = strLine.section(QLatin1Char(' '), 0, 0).toUpper();
  const QString arg = strLine.section(QLatin1Char(' '), 1);

  auto it = m_scripts.find(verb);
  // Skipped commands use up nSkip and get the built-in answer. With nSkip 1 and nTimes 2, the
  // first command passes, the next two get the action, and the entry is then removed.
  if (it != m_scripts.end() && it->nSkip > 0) {
    --it->nSkip;
    it = m_scripts.end();
  }
  if (it != m_scripts.end()) {
    // Copied because the entry may be erased on the next line but is still needed in the switch.
    // An nTimes of -1 is never counted down.
    const ScriptEntry entry = it.value();
    if (it->nTimes > 0 && --it->nTimes == 0)
      m_scripts.erase(it);
    switch (entry.eAction) {
    case RawReply:
      Reply(s, entry.raw);
      return;
    case Silent:
      return;
    case Repeat:
      StartRepeat(s, entry.raw);
      return;
    case CloseMidReply:
      // The hyphen after 150 announces a multi-line reply whose closing line never follows.
      // disconnectFromHost() still sends what has been written before it closes.
      Reply(s, entry.raw.isEmpty() ? QByteArray("150-Opening data connection\r\n") : entry.raw);
      s->control->disconnectFromHost();
      return;
    case Stall:
      // Falls through to the normal handling, so the 150 still goes out. The flag is not cleared
      // again: later transfers in this session stall too.
      s->stall = true;
      break;
    case Normal:
      break;
    }
  }

  if (verb == QLatin1String("USER")) {
    s->user = arg;
    s->loggedIn = false;
    Reply(s, "331 Password required\r\n");
  } else if (verb == QLatin1String("PASS")) {
    if (!m_strUser.isEmpty() && (s->user != m_strUser || arg != m_strPassword)) {
      Reply(s, "530 Login incorrect\r\n");
    } else {
      s->loggedIn = true;
      Reply(s, "230 Logged in\r\n");
    }
  } else if (verb == QLatin1String("QUIT")) {
    Reply(s, "221 Goodbye\r\n");
    s->control->disconnectFromHost();
  } else if (verb == QLatin1String("OPTS")) {
    Reply(s, "200 UTF8 mode on\r\n");
  } else if (!s->loggedIn) {
    Reply(s, "530 Please log in\r\n");
  } else if (verb == QLatin1String("TYPE") || verb == QLatin1String("NOOP")) {
    Reply(s, "200 OK\r\n");
  } else if (verb == QLatin1String("PWD")) {
    Reply(s, "257 \"" + s->cwd.toUtf8() + "\"\r\n");
  } else if (verb == QLatin1String("CWD")) {
    const QString path = Resolve(s, arg);
    if (path == QLatin1String("/") || m_dirs.contains(path)) {
      s->cwd = path;
      Reply(s, "250 Directory changed\r\n");
    } else {
      Reply(s, "550 No such directory\r\n");
    }
  } else if (verb == QLatin1String("MKD")) {
    const QString path = Resolve(s, arg);
    if (path == QLatin1String("/") || m_dirs.contains(path) || m_files.contains(path)) {
      Reply(s, "550 Directory exists\r\n");
    } else {
      m_dirs.insert(path);
      Reply(s, "257 \"" + path.toUtf8() + "\" created\r\n");
    }
  } else if (verb == QLatin1String("SIZE")) {
    const QString path = Resolve(s, arg);
    if (m_files.contains(path))
      Reply(s, "213 " + QByteArray::number(m_files.value(path).size()) + "\r\n");
    else
      Reply(s, "550 No such file\r\n");
  } else if (verb == QLatin1String("REST")) {
    s->rest = arg.toLongLong();
    Reply(s, "350 Restarting at " + QByteArray::number(s->rest) + "\r\n");
  } else if (verb == QLatin1String("ALLO")) {
    Reply(s, "202 No storage allocation necessary\r\n");
  } else if (verb == QLatin1String("PASV") || verb == QLatin1String("EPSV")) {
    // Each PASV or EPSV opens a new listener on a free port and drops the previous one.
    if (s->pasv) {
      s->pasv->disconnect(this);
      s->pasv->deleteLater();
    }
    s->pasv = new QTcpServer(this);
    s->pasv->listen(QHostAddress::LocalHost, 0);
    connect(s->pasv, &QTcpServer::newConnection, this, [this, s] {
      QTcpSocket* pData = s->pasv ? s->pasv->nextPendingConnection() : nullptr;
      if (!pData)
        return;
      if (s->data) {
        s->data->disconnect(this);
        s->data->abort();
        s->data->deleteLater();
      }
      s->data = pData;
      connect(pData, &QTcpSocket::readyRead, this, [s, pData] {
        // Bytes that arrive before the STOR or APPE command are left in the socket, where
        // StartTransfer picks them up.
        if (s->data == pData && s->started && !s->stall &&
            (s->verb == QLatin1String("STOR") || s->verb == QLatin1String("APPE")))
          s->received += pData->readAll();
      });
      connect(pData, &QTcpSocket::disconnected, this, [this, s, pData] {
        // A data socket that has since been replaced must not end the current transfer.
        if (s->data != pData)
          return;
        if (s->started && !s->stall) {
          if (s->verb == QLatin1String("STOR") || s->verb == QLatin1String("APPE")) {
            // The client marks the end of an upload by closing the connection, so the remaining
            // bytes are read first and the file is stored then. FinishUpload needs the verb, which
            // is why it is cleared only afterwards.
            s->received += pData->readAll();
            FinishUpload(s);
          } else {
            Reply(s, "226 Transfer complete\r\n");
          }
        }
        s->verb.clear();
        s->started = false;
        s->data = nullptr;
        pData->deleteLater();
      });
      StartTransfer(s);
    });
    const quint16 nPort = s->pasv->serverPort();
    if (verb == QLatin1String("EPSV")) {
      Reply(s, "229 Entering Extended Passive Mode (|||" + QByteArray::number(nPort) + "|)\r\n");
    } else {
      QString strAddress = m_strPasvAddress;
      strAddress.replace(QLatin1Char('.'), QLatin1Char(','));
      // The port travels as two bytes: 50000 is sent as 195,80, since 195 * 256 + 80 = 50000.
      Reply(s, "227 Entering Passive Mode (" + strAddress.toLatin1() + "," + QByteArray::number(nPort >> 8) + "," +
                   QByteArray::number(nPort & 0xff) + ").\r\n");
    }
  } else if (verb == QLatin1String("RETR") || verb == QLatin1String("STOR") || verb == QLatin1String("APPE") ||
             verb == QLatin1String("LIST")) {
    const QString path = Resolve(s, arg);
    if (verb == QLatin1String("RETR") && !m_files.contains(path)) {
      Reply(s, "550 No such file\r\n");
      return;
    }
    s->verb = verb;
    s->path = path;
    s->received.clear();
    s->started = false;
    Reply(s, "150 Opening data connection\r\n");
    StartTransfer(s);
  } else if (verb == QLatin1String("RNFR")) {
    const QString path = Resolve(s, arg);
    if (m_files.contains(path)) {
      s->renameFrom = path;
      Reply(s, "350 Ready for RNTO\r\n");
    } else {
      Reply(s, "550 No such file\r\n");
    }
  } else if (verb == QLatin1String("RNTO")) {
    if (s->renameFrom.isEmpty()) {
      Reply(s, "503 RNFR first\r\n");
    } else {
      m_files.insert(Resolve(s, arg), m_files.take(s->renameFrom));
      s->renameFrom.clear();
      Reply(s, "250 Renamed\r\n");
    }
  } else if (verb == QLatin1String("DELE")) {
    Reply(s, m_files.remove(Resolve(s, arg)) ? QByteArray("250 Deleted\r\n") : QByteArray("550 No such file\r\n"));
  } else {
    Reply(s, "502 Command not implemented\r\n");
  }
}

void VNScriptedFtpServer::StartTransfer(Session* s)
{
  // Returns until both the connection and the command are there, and ignores a second call for a
  // transfer already under way.
  if (!s->data || s->verb.isEmpty() || s->started)
    return;
  s->started = true;
  if (s->stall)
    return;
  if (s->verb == QLatin1String("RETR")) {
    const QByteArray content = m_files.value(s->path);
    // The offset is capped at the file size: REST 100 on a 250-byte file sends the last 150 bytes,
    // and REST 300 sends none. It applies to one RETR only.
    s->data->write(content.mid(int(qMin<qint64>(s->rest, content.size()))));
    s->rest = 0;
    // Closes after the data has been sent; the disconnected handler then replies 226.
    s->data->disconnectFromHost();
  } else if (s->verb == QLatin1String("LIST")) {
    s->data->write(m_listing);
    s->data->disconnectFromHost();
  } else {
    s->received += s->data->readAll();
  }
}

void VNScriptedFtpServer::FinishUpload(Session* s)
{
  // APPE adds to the file, or creates it when there is none; STOR replaces the whole content.
  if (s->verb == QLatin1String("APPE"))
    m_files[s->path].append(s->received);
  else
    m_files.insert(s->path, s->received);
  s->received.clear();
  s->rest = 0;
  Reply(s, "226 Transfer complete\r\n");
}

void VNScriptedFtpServer::StartRepeat(Session* s, const QByteArray& raw)
{
  const qint64 kMaxBytes = 16 * 1024 * 1024;
  if (raw.isEmpty() || !s->control)
    return;
  QTcpSocket* pControl = s->control;
  // Flooding goes in rounds of at least 16 KiB, one round whenever the
  // previous one has left.
  const QByteArray round = m_nRepeatMs > 0 ? raw : raw.repeated(qMax(1, 16 * 1024 / raw.size()));
  auto send = [s, pControl, round, kMaxBytes] {
    // While earlier bytes still wait to leave, the round is skipped, so a client that does not
    // read cannot make the buffer grow without end.
    if (s->repeated >= kMaxBytes || pControl->bytesToWrite() > 0)
      return;
    pControl->write(round);
    s->repeated += round.size();
  };
  if (m_nRepeatMs > 0) {
    s->repeat = new QTimer;
    connect(s->repeat, &QTimer::timeout, this, send);
    s->repeat->start(m_nRepeatMs);
  } else {
    connect(pControl, &QTcpSocket::bytesWritten, this, send);
  }
  // Sends the first round at once. In the flooding case this is also what sets the chain going,
  // since bytesWritten only follows a write.
  send();
}
