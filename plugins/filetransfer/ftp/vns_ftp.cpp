/*
 * Turns each FTP operation into a queued command made of ready protocol lines and runs the queue
 * from its head, one command at a time. The public calls build the lines, check the arguments and
 * append; _q_startNextCommand prepares the head and hands its lines to the control connection
 * d->pi, whose signals come back to _q_piFinished or _q_piError. Those two report the result,
 * delete the head and schedule the next start, so the head stays in pending while it runs. The
 * session type, restart state and proxy are kept in d and carry over between commands.
 */
#include "vns_ftp.h"

#include "vns_ftp_p.h"

#include <QAtomicInt>
#include <QDebug>
#include <QIODevice>
#include <QTimer>

#include <algorithm>
#include <initializer_list>

namespace
{
// Ids are unique across every client of the process.
QAtomicInt g_nextCommandId(1);

// A CR, LF or NUL in an argument would end the command line early and let
// the rest go to the server as a command of its own.
QString CheckArguments(std::initializer_list<QString> args)
{
  for (const QString& arg : args) {
    if (arg.contains(QLatin1Char('\r')) || arg.contains(QLatin1Char('\n')) || arg.contains(QChar(0)))
      return QFtp::tr("Invalid argument: a line break or NUL character cannot be sent in an FTP command");
  }
  // An empty result means the arguments may be sent. Callers store the text in strInvalid, so a
  // bad argument is reported when the command's turn comes, not by the queuing call.
  return QString();
}

QString Line(const QString& strCommand, const QString& strArgument)
{
  return strCommand + QLatin1Char(' ') + strArgument + QLatin1String("\r\n");
}

// An upload appending the device to the remote file, after the given lines:
// the size is announced where the device knows it.
QFtpQueuedCommand* AppendCommand(QStringList lines, QIODevice* dev, const QString& file)
{
  // A sequential device cannot tell its full size, so no ALLO line is built for it.
  if (dev && !dev->isSequential())
    lines << Line(QStringLiteral("ALLO"), QString::number(dev->size()));
  lines << Line(QStringLiteral("APPE"), file);
  auto* cmd = new QFtpQueuedCommand(QFtp::Put, lines);
  cmd->dev = dev;
  cmd->strInvalid = CheckArguments({file});
  // Without a device the command must never get past the strInvalid check in _q_startNextCommand,
  // because the Put branch there dereferences dev.
  if (!dev)
    cmd->strInvalid = QFtp::tr("No device to upload from");
  return cmd;
}
} // namespace

// fetchAndAdd returns the value before the addition, so the first id is 1 and 0 stays free for
// currentCommandId to mean that nothing is pending.
QFtpQueuedCommand::QFtpQueuedCommand(QFtp::Command cmd, const QStringList& raw)
    : id(g_nextCommandId.fetchAndAddRelaxed(1))
    , command(cmd)
    , rawCmds(raw)
{
}

int QFtpPrivate::queueCommand(QFtp* q, QFtpQueuedCommand* cmd)
{
  // The queue owns cmd from here on. When another command is ahead, that one's end schedules the
  // next start; a second timer here would start the running head again.
  pending.append(cmd);
  // Started on the next turn of the event loop, so that commandStarted never
  // reaches the caller before it holds the id.
  if (pending.size() == 1)
    QTimer::singleShot(0, q, SLOT(_q_startNextCommand()));
  return cmd->id;
}

QFtp::QFtp(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<QFtpPrivate>(this))
{
  d->errorString = tr("Unknown error");
  // Results and replies of the control connection go through the slots below, which keep the
  // queue. The data connection's signals further down are forwarded straight to the signals of
  // this class.
  connect(&d->pi, &QFtpPI::connectState, this, &QFtp::_q_piConnectState);
  connect(&d->pi, &QFtpPI::finished, this, &QFtp::_q_piFinished);
  connect(&d->pi, QOverload<int, const QString&>::of(&QFtpPI::error), this, &QFtp::_q_piError);
  connect(&d->pi, &QFtpPI::rawFtpReply, this, &QFtp::_q_piFtpReply);
  connect(&d->pi.dtp, &QFtpDTP::readyRead, this, &QFtp::readyRead);
  connect(&d->pi.dtp, &QFtpDTP::dataTransferProgress, this, &QFtp::dataTransferProgress);
  connect(&d->pi.dtp, &QFtpDTP::listInfo, this, &QFtp::listInfo);
}

QFtp::~QFtp()
{
  // The connections are cut before d is destroyed, since a signal sent while its members go down
  // would otherwise run a slot that uses d.
  abort();
  disconnect(&d->pi, nullptr, this, nullptr);
  disconnect(&d->pi.dtp, nullptr, this, nullptr);
}

void QFtp::setUploadBlockSize(qint64 nFixedBytes, const QString& strUsersFile, const VNFtpSettingsAccess& users)
{
  d->pi.dtp.setBlockSizeSource(nFixedBytes, strUsersFile, users);
}

void QFtp::setCommandTimeout(int ms)
{
  d->pi.setCommandTimeout(ms);
}

void QFtp::setLogSink(const VNFtpLogSink& fnLog)
{
  // Kept here for the message about a refused UTF-8 option, and passed on to the data connection
  // as well.
  d->fnLog = fnLog;
  d->pi.dtp.setLogSink(fnLog);
}

int QFtp::lastReplyCode() const
{
  return d->lastReplyCode;
}

bool QFtp::connectionFailed() const
{
  return d->connectionFailed;
}

void QFtp::setLeanTransfers(bool bLean)
{
  // Read when a command starts, so it also affects commands that are already queued.
  d->leanTransfers = bLean;
}

void QFtp::setPipelining(bool bPipelining)
{
  d->pi.setPipelining(bPipelining);
}

int QFtp::connectToHost(const QString& host, quint16 port)
{
  d->pi.setExtendedConnection(true);
  // For this command rawCmds holds the host and the port as plain text, not protocol lines;
  // _q_startNextCommand reads them and never sends them.
  return d->queueCommand(this, new QFtpQueuedCommand(ConnectToHost, {host, QString::number(port)}));
}

int QFtp::login(const QString& user, const QString& password)
{
  // Only a null string selects the anonymous login. An empty but non-null user or password is sent
  // as it is.
  const QString strUser = user.isNull() ? QStringLiteral("anonymous") : user;
  const QString strPassword = password.isNull() ? QStringLiteral("anonymous@") : password;
  // OPTS comes last, after the password was accepted, because _q_piError lets its refusal pass
  // without failing the login.
  auto* cmd = new QFtpQueuedCommand(
      Login, {Line(QStringLiteral("USER"), strUser), Line(QStringLiteral("PASS"), strPassword),
              QStringLiteral("OPTS UTF8 ON\r\n")});
  cmd->strInvalid = CheckArguments({strUser, strPassword});
  return d->queueCommand(this, cmd);
}

int QFtp::close()
{
  return d->queueCommand(this, new QFtpQueuedCommand(Close, {QStringLiteral("QUIT\r\n")}));
}

int QFtp::setTransferMode(TransferMode mode)
{
  auto* cmd = new QFtpQueuedCommand(SetTransferMode, {});
  d->pi.setExtendedConnection(true);
  // The mode changes at once, not when the queued command runs. Since list, get and put build
  // their lines when called, a put queued right after this uses the new mode, while transfers
  // queued earlier keep the old one.
  d->transferMode = mode;
  return d->queueCommand(this, cmd);
}

int QFtp::setProxy(const QString& host, quint16 port)
{
  // The proxy is only stored once this command reaches the head, so a connectToHost queued before
  // it still goes direct.
  return d->queueCommand(this, new QFtpQueuedCommand(SetProxy, {host, QString::number(port)}));
}

static QString DataConnectionLine(int nMode)
{
  return nMode == QFtp::Passive ? QStringLiteral("PASV\r\n") : QStringLiteral("PORT\r\n");
}

int QFtp::list(const QString& dir)
{
  QStringList lines{QStringLiteral("TYPE A\r\n"), DataConnectionLine(d->transferMode)};
  lines << (dir.isEmpty() ? QStringLiteral("LIST\r\n") : Line(QStringLiteral("LIST"), dir));
  auto* cmd = new QFtpQueuedCommand(List, lines);
  cmd->strInvalid = CheckArguments({dir});
  return d->queueCommand(this, cmd);
}

int QFtp::cd(const QString& dir)
{
  auto* cmd = new QFtpQueuedCommand(Cd, {Line(QStringLiteral("CWD"), dir)});
  cmd->strInvalid = CheckArguments({dir});
  return d->queueCommand(this, cmd);
}

int QFtp::get(const QString& file, QIODevice* dev, TransferType type)
{
  // REST continues a partly downloaded file: with 1000 bytes in dev the line is REST 1000 and RETR
  // delivers what follows them. The size is taken when the command is queued, so dev must not
  // change before its turn. SIZE supplies the total that _q_piFinished compares with the local
  // file.
  const QStringList lines{type == Binary ? QStringLiteral("TYPE I\r\n") : QStringLiteral("TYPE A\r\n"),
                          Line(QStringLiteral("REST"), QString::number(dev ? dev->size() : 0)),
                          Line(QStringLiteral("SIZE"), file), DataConnectionLine(d->transferMode),
                          Line(QStringLiteral("RETR"), file)};
  auto* cmd = new QFtpQueuedCommand(Get, lines);
  cmd->dev = dev;
  cmd->strInvalid = CheckArguments({file});
  if (!dev)
    cmd->strInvalid = tr("No device to download into");
  qDebug() << lines;
  return d->queueCommand(this, cmd);
}

int QFtp::put(const QByteArray& data, const QString& file, TransferType type)
{
  // STOR replaces the remote file, unlike the device uploads, which append with APPE.
  const QStringList lines{type == Binary ? QStringLiteral("TYPE I\r\n") : QStringLiteral("TYPE A\r\n"),
                          DataConnectionLine(d->transferMode),
                          Line(QStringLiteral("ALLO"), QString::number(data.size())),
                          Line(QStringLiteral("STOR"), file)};
  auto* cmd = new QFtpQueuedCommand(Put, lines);
  cmd->is_ba = true;
  // The command keeps its own byte array because the transfer reads from it long after this call
  // has returned.
  cmd->ba = data;
  cmd->strInvalid = CheckArguments({file});
  return d->queueCommand(this, cmd);
}

int QFtp::put(QIODevice* dev, const QString& file, TransferType type)
{
  // SIZE is asked before the transfer because APPE adds to whatever the server already holds, so
  // an interrupted upload can be continued.
  auto* cmd = AppendCommand({type == Binary ? QStringLiteral("TYPE I\r\n") : QStringLiteral("TYPE A\r\n"),
                             Line(QStringLiteral("SIZE"), file), DataConnectionLine(d->transferMode)},
                            dev, file);
  qDebug() << cmd->rawCmds;
  return d->queueCommand(this, cmd);
}

int QFtp::putNew(QIODevice* dev, const QString& file, TransferType type)
{
  auto* cmd = AppendCommand({type == Binary ? QStringLiteral("TYPE I\r\n") : QStringLiteral("TYPE A\r\n"),
                             DataConnectionLine(d->transferMode)},
                            dev, file);
  // No SIZE answer positions the device here, so an open one is rewound now. A closed one is
  // opened by _q_startNextCommand and begins at 0 anyway.
  if (dev && !dev->isSequential() && dev->isOpen() && !dev->seek(0))
    cmd->strInvalid = tr("Cannot read the local file from its start");
  return d->queueCommand(this, cmd);
}

int QFtp::remove(const QString& file)
{
  auto* cmd = new QFtpQueuedCommand(Remove, {Line(QStringLiteral("DELE"), file)});
  cmd->strInvalid = CheckArguments({file});
  return d->queueCommand(this, cmd);
}

int QFtp::mkdir(const QString& dir)
{
  auto* cmd = new QFtpQueuedCommand(Mkdir, {Line(QStringLiteral("MKD"), dir)});
  cmd->strInvalid = CheckArguments({dir});
  return d->queueCommand(this, cmd);
}

int QFtp::rmdir(const QString& dir)
{
  auto* cmd = new QFtpQueuedCommand(Rmdir, {Line(QStringLiteral("RMD"), dir)});
  cmd->strInvalid = CheckArguments({dir});
  return d->queueCommand(this, cmd);
}

int QFtp::rename(const QString& oldname, const QString& newname)
{
  // Both lines belong to one command, so no other command can come between them, and a failed RNFR
  // takes its RNTO down with it.
  auto* cmd = new QFtpQueuedCommand(
      Rename, {Line(QStringLiteral("RNFR"), oldname), Line(QStringLiteral("RNTO"), newname)});
  cmd->strInvalid = CheckArguments({oldname, newname});
  return d->queueCommand(this, cmd);
}

int QFtp::rawCommand(const QString& command)
{
  // Trimming removes a line break the caller may have added, so NOOP with or without one is sent
  // with exactly one CR LF. A break inside the text is still rejected.
  const QString strTrimmed = command.trimmed();
  auto* cmd = new QFtpQueuedCommand(RawCommand, {strTrimmed + QLatin1String("\r\n")});
  cmd->strInvalid = CheckArguments({strTrimmed});
  return d->queueCommand(this, cmd);
}

qint64 QFtp::bytesAvailable() const
{
  return d->pi.dtp.bytesAvailable();
}

qint64 QFtp::read(char* data, qint64 maxlen)
{
  return d->pi.dtp.read(data, maxlen);
}

QByteArray QFtp::readAll()
{
  return d->pi.dtp.readAll();
}

int QFtp::currentCommandId() const
{
  return d->pending.isEmpty() ? 0 : d->pending.first()->id;
}

QIODevice* QFtp::currentCommandDevice() const
{
  // Null also for an upload from a byte array, which has no device.
  if (d->pending.isEmpty() || d->pending.first()->is_ba)
    return nullptr;
  return d->pending.first()->dev;
}

QFtp::Command QFtp::currentCommand() const
{
  return d->pending.isEmpty() ? None : d->pending.first()->command;
}

bool QFtp::hasQueuedCommands() const
{
  // The first entry is the command that is running or about to start, so only those behind it
  // count as queued.
  return d->pending.size() > 1;
}

void QFtp::dropQueuedCommands()
{
  // The dropped commands are deleted without a commandFinished, so a caller waiting for one of
  // their ids gets no signal. The head is spared because it may be running.
  while (d->pending.size() > 1)
    delete d->pending.takeLast();
}

QFtp::State QFtp::state() const
{
  return State(d->state);
}

QFtp::Error QFtp::error() const
{
  return Error(d->error);
}

QString QFtp::errorString() const
{
  return d->errorString;
}

void QFtp::abort()
{
  if (d->pending.isEmpty())
    return;
  dropQueuedCommands();
  // The head is not removed here; it leaves the queue through _q_piFinished or _q_piError like any
  // other command.
  d->pi.abortTransfer();
}

void QFtp::_q_startNextCommand()
{
  if (d->pending.isEmpty())
    return;
  QFtpQueuedCommand* c = d->pending.first();

  d->error = NoError;
  d->errorString = tr("Unknown error");
  d->connectionFailed = false;
  // Bytes left unread from an earlier transfer would otherwise mix with the data of this command.
  if (bytesAvailable())
    readAll();
  emit commandStarted(c->id);

  // Checked after commandStarted, so a rejected command still gives its caller the usual pair of
  // started and finished signals.
  if (!c->strInvalid.isEmpty()) {
    _q_piError(UnknownError, c->strInvalid);
    return;
  }

  // The control connection leads to the proxy, so the user name must carry the real target. User
  // bob for host h on port 2121 becomes USER bob@h:2121; port 21 or 0 is left out.
  if (c->command == Login && !d->proxyHost.isEmpty() && !c->rawCmds.isEmpty()) {
    QString strUser = c->rawCmds.first().trimmed() + QLatin1Char('@') + d->host;
    if (d->port && d->port != 21)
      strUser += QLatin1Char(':') + QString::number(d->port);
    c->rawCmds[0] = strUser + QLatin1String("\r\n");
  }

  // commandType is the type this command asks for; it becomes sessionType only when the command
  // succeeds.
  d->commandType.clear();
  if (c->command == ConnectToHost) {
    d->sessionType.clear();
    d->noRestartPending = true;
  } else if (c->command == Login) {
    d->sessionType.clear();
  } else if (c->command == RawCommand) {
    // A raw line may change the type, set a restart point or start a new session.
    const QString strVerb = c->rawCmds.value(0).left(4).toUpper();
    if (strVerb == QLatin1String("TYPE") || strVerb == QLatin1String("REIN") || strVerb == QLatin1String("USER"))
      d->sessionType.clear();
    if (strVerb == QLatin1String("REST"))
      d->noRestartPending = false;
  } else if (!c->rawCmds.isEmpty() && c->rawCmds.first().startsWith(QLatin1String("TYPE "))) {
    d->commandType = c->rawCmds.first();
    if (d->leanTransfers && d->commandType == d->sessionType)
      c->rawCmds.removeFirst();
    if (d->leanTransfers && (c->command == Put || c->command == Get))
      c->rawCmds.erase(std::remove_if(c->rawCmds.begin(), c->rawCmds.end(),
                                      [](const QString& line) { return line.startsWith(QLatin1String("ALLO ")); }),
                       c->rawCmds.end());
    // Starting at 0 is what RETR does anyway unless an earlier REST is still
    // pending; a download continuing a local part keeps its REST.
    if (d->leanTransfers && c->command == Get && d->noRestartPending)
      c->rawCmds.removeOne(QStringLiteral("REST 0\r\n"));
  }
  // Has to follow the test above. It stays false if the transfer fails, since its restart point
  // may then still be pending; the next lean get keeps REST 0 to clear it.
  if (c->command == Get || c->command == Put)
    d->noRestartPending = false;

  switch (c->command) {
  case SetTransferMode:
    // Nothing is sent to the server for this command, so it finishes at once.
    _q_piFinished(tr("Transfer mode set"));
    return;
  case SetProxy:
    d->proxyHost = c->rawCmds.value(0);
    d->proxyPort = quint16(c->rawCmds.value(1).toUInt());
    c->rawCmds.clear();
    _q_piFinished(tr("Proxy set to %1:%2").arg(d->proxyHost).arg(d->proxyPort));
    return;
  case ConnectToHost:
    // With a proxy the real host and port are only remembered, for the USER line that login sends
    // later.
    if (!d->proxyHost.isEmpty()) {
      d->host = c->rawCmds.value(0);
      d->port = quint16(c->rawCmds.value(1).toUInt());
      d->pi.openControlConnection(d->proxyHost, d->proxyPort);
    } else {
      d->pi.openControlConnection(c->rawCmds.value(0), quint16(c->rawCmds.value(1).toUInt()));
    }
    return;
  case Put:
    d->pi.setTransferCommand(Put);
    if (c->is_ba) {
      // The pointer leads into the command itself, so it is valid only until the command is
      // deleted.
      d->pi.dtp.setSourceData(&c->ba);
      d->pi.dtp.setTotalBytes(c->ba.size());
    } else {
      // The strInvalid check has already excluded a null dev. An open device is used as it is.
      if (!c->dev->isOpen() && !c->dev->open(QIODevice::ReadOnly)) {
        _q_piError(UnknownError, tr("Cannot open the local file: %1").arg(c->dev->errorString()));
        return;
      }
      d->pi.dtp.setSourceDevice(c->dev);
      if (c->dev->isSequential()) {
        qDebug() << "put: isSequential";
        // The total is unknown and the data comes in pieces, so the device's signals drive the
        // sending, the second one for the end of the input. The data connection is their context
        // object, which lets _q_piFinished and _q_piError disconnect them by receiver.
        d->pi.dtp.setTotalBytes(0);
        QFtpDTP* pDtp = &d->pi.dtp;
        connect(c->dev, &QIODevice::readyRead, pDtp, [pDtp] { pDtp->sendNextBlock(); });
        connect(c->dev, &QIODevice::readChannelFinished, pDtp, [pDtp] { pDtp->sendNextBlock(); });
      } else {
        qDebug() << "put:" << c->dev->size();
        d->pi.dtp.setTotalBytes(c->dev->size());
      }
    }
    break;
  case Get:
    d->pi.setTransferCommand(Get);
    d->pi.dtp.setSourceDevice(c->dev);
    break;
  case Close:
    d->state = Closing;
    emit stateChanged(d->state);
    break;
  default:
    break;
  }

  if (!d->pi.sendCommandLines(c->rawCmds))
    _q_piError(NotConnected, tr("Not connected"));
}

void QFtp::_q_piFinished(const QString& text)
{
  if (d->pending.isEmpty())
    return;
  QFtpQueuedCommand* c = d->pending.first();

  // A Close passes here twice. The first time the state is Closing, so the command stays at the
  // head and the connection is taken down; _q_piConnectState calls again once the state is
  // Unconnected. closeWaiting is set first because that call may come from within
  // closeControlConnection.
  if (c->command == Close && d->state != Unconnected) {
    // Finished when the connection is down; the server's 221 is not enough.
    d->closeWaiting = true;
    d->pi.closeControlConnection();
    return;
  }

  // A transfer is done only when every byte is where it belongs.
  if (c->command == Get && c->dev && d->pi.knownRemoteSize() >= 0 && c->dev->size() != d->pi.knownRemoteSize()) {
    _q_piError(UnknownError, tr("The local file has %1 bytes, the server announced %2")
                                 .arg(c->dev->size())
                                 .arg(d->pi.knownRemoteSize()));
    return;
  }
  // Sequential devices are left out because their total was set to 0. Otherwise 4096 bytes sent of
  // 10000 fail the command even if the server reported success.
  if (c->command == Put && !c->is_ba && c->dev && !c->dev->isSequential() &&
      d->pi.dtp.doneBytes() != d->pi.dtp.totalBytes()) {
    _q_piError(UnknownError,
               tr("%1 of %2 bytes were sent").arg(d->pi.dtp.doneBytes()).arg(d->pi.dtp.totalBytes()));
    return;
  }

  // The caller's device outlives the command, and its signals must no longer trigger
  // sendNextBlock.
  if (c->command == Put && c->dev)
    disconnect(c->dev, nullptr, &d->pi.dtp, nullptr);
  if (!d->commandType.isEmpty())
    d->sessionType = d->commandType;
  // Its transfer line was answered, so any restart point was used up.
  if (c->command == Get || c->command == Put)
    d->noRestartPending = true;
  // Emitted while the command is still the head, so slots can ask for currentCommand and its
  // device. A command queued from a slot finds the queue occupied and is started by the timer
  // below.
  emit commandFinished(c->id, false);
  d->pending.removeOne(c);
  delete c;
  if (d->pending.isEmpty())
    emit done(false);
  else
    QTimer::singleShot(0, this, SLOT(_q_startNextCommand()));
}

void QFtp::_q_piError(int code, const QString& text)
{
  if (d->pending.isEmpty()) {
    qWarning("QFtpPrivate::_q_piError was called without pending command!");
    return;
  }
  QFtpQueuedCommand* c = d->pending.first();
  // Read before clearPendingLines, since the line being answered decides whether the command fails
  // at all.
  const QString strLine = d->pi.currentLine();

  // Errors that do not fail their command.
  if (c->command == Get && strLine.startsWith(QLatin1String("SIZE "))) {
    d->pi.dtp.setTotalBytes(0);
    return;
  }
  if (c->command == Put && strLine.startsWith(QLatin1String("ALLO ")))
    return;
  if (c->command == Login && strLine.startsWith(QLatin1String("OPTS UTF8"))) {
    // The login succeeded with 230; servers that always speak UTF-8, or
    // never do, may refuse the option.
    const QString strLog = QStringLiteral("server refused OPTS UTF8 ON: %1").arg(text);
    qDebug().noquote() << strLog;
    if (d->fnLog)
      d->fnLog(strLog);
    return;
  }

  d->error = code;
  // Later callers use this to tell a lost session from a refusal, so a rejected argument or a size
  // mismatch does not count by its code.
  d->connectionFailed = d->pi.isConnectionFault() || code == HostNotFound || code == ConnectionRefused ||
                        code == NotConnected;
  // Whether the type line got through is not known here.
  d->sessionType.clear();
  switch (c->command) {
  case ConnectToHost:
    d->errorString = tr("Connecting to host failed:\n%1").arg(text);
    break;
  case Login:
    d->errorString = tr("Login failed:\n%1").arg(text);
    break;
  case List:
    d->errorString = tr("Listing directory failed:\n%1").arg(text);
    break;
  case Cd:
    d->errorString = tr("Changing directory failed:\n%1").arg(text);
    break;
  case Get:
    d->errorString = tr("Downloading file failed:\n%1").arg(text);
    break;
  case Put:
    d->errorString = tr("Uploading file failed:\n%1").arg(text);
    break;
  case Remove:
    d->errorString = tr("Removing file failed:\n%1").arg(text);
    break;
  case Mkdir:
    d->errorString = tr("Creating directory failed:\n%1").arg(text);
    break;
  case Rmdir:
    d->errorString = tr("Removing directory failed:\n%1").arg(text);
    break;
  // Rename, RawCommand and Close, among others, report the text without a prefix.
  default:
    d->errorString = text;
    break;
  }

  // The rest of this command's lines must not go out after the failure. The queue is emptied
  // before commandFinished, so commands a slot queues in response survive and are started by the
  // timer at the end.
  d->pi.clearPendingLines();
  dropQueuedCommands();
  if (c->command == Put && c->dev)
    disconnect(c->dev, nullptr, &d->pi.dtp, nullptr);
  emit commandFinished(c->id, true);
  d->pending.removeOne(c);
  delete c;
  if (d->pending.isEmpty())
    emit done(true);
  else
    QTimer::singleShot(0, this, SLOT(_q_startNextCommand()));
}

void QFtp::_q_piConnectState(int state)
{
  d->state = state;
  emit stateChanged(state);
  if (state != Unconnected)
    return;
  // A Close ends with the connection, whether or not QUIT was answered.
  if (d->closeWaiting || (!d->pending.isEmpty() && d->pending.first()->command == Close)) {
    d->closeWaiting = false;
    d->pi.clearPendingLines();
    _q_piFinished(tr("Connection closed"));
  }
}

void QFtp::_q_piFtpReply(int code, const QString& text)
{
  // Stored for every reply, whichever command is running, so after a command has finished it holds
  // the last answer received.
  d->lastReplyCode = code;
  // Only a raw command passes its replies on to the caller, who alone knows how to read them.
  if (currentCommand() == RawCommand) {
    d->pi.setRawCommand(true);
    emit rawCommandReply(code, text);
  }
}
