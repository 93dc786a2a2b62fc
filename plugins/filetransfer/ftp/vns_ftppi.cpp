#include "vns_ftppi.h"

#include "vns_ftp.h"

#include <QBuffer>
#include <QFileDevice>
#include <QHostAddress>
#include <QRegularExpression>

namespace
{
bool IsIPv6(const QHostAddress& address)
{
  return address.protocol() == QAbstractSocket::IPv6Protocol;
}

// What a reply may take: far beyond any real server's, small enough that a
// peer that never ends a line or a reply cannot fill our memory.
const int kMaxReplyLine = 8 * 1024;
const int kMaxReply = 1024 * 1024;
} // namespace

QFtpPI::QFtpPI(QObject* parent)
    : QObject(parent)
    , dtp(this, this)
    , m_socket(this)
    , m_watchdog(this)
{
  m_socket.setObjectName(QStringLiteral("QFtpPI_socket"));
  m_watchdog.setSingleShot(true);
  m_watchdog.setInterval(60000);

  connect(&m_socket, &QTcpSocket::hostFound, this, &QFtpPI::hostFound);
  connect(&m_socket, &QTcpSocket::connected, this, &QFtpPI::connected);
  connect(&m_socket, &QTcpSocket::disconnected, this, &QFtpPI::connectionClosed);
  connect(&m_socket, &QTcpSocket::readyRead, this, &QFtpPI::readyRead);
  connect(&m_socket, &QTcpSocket::errorOccurred, this,
          QOverload<QAbstractSocket::SocketError>::of(&QFtpPI::error));
  connect(&dtp, &QFtpDTP::connectState, this, &QFtpPI::dtpConnectState);
  connect(&dtp, &QFtpDTP::dataTransferProgress, this, &QFtpPI::dtpProgress);
  connect(&m_watchdog, &QTimer::timeout, this, &QFtpPI::commandTimeout);
}

void QFtpPI::openControlConnection(const QString& host, quint16 port)
{
  m_bClosedReported = false;
  emit connectState(QFtp::HostLookup);
  m_socket.connectToHost(host, port);
  ArmWatchdog();
}

void QFtpPI::closeControlConnection()
{
  m_socket.disconnectFromHost();
}

void QFtpPI::ArmWatchdog()
{
  if (m_watchdog.interval() > 0)
    m_watchdog.start();
}

void QFtpPI::RestartWatchdog()
{
  if (m_watchdog.isActive())
    m_watchdog.start();
}

void QFtpPI::dtpProgress()
{
  // Data moving does not excuse a reply that has begun and does not end.
  if (!m_bAssembling)
    RestartWatchdog();
}

void QFtpPI::hostFound()
{
  emit connectState(QFtp::Connecting);
}

void QFtpPI::connected()
{
  m_state = Begin;
  ForgetSentAhead();
  m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  emit connectState(QFtp::Connected);
  // The greeting is the first answer we wait for.
  ArmWatchdog();
}

void QFtpPI::connectionClosed()
{
  m_watchdog.stop();
  m_socket.close();
  // Without the control connection the transfer cannot complete.
  dtp.abortDataConnection();
  if (!m_bClosedReported) {
    m_bClosedReported = true;
    emit connectState(QFtp::Unconnected);
  }
}

void QFtpPI::delayedCloseFinished()
{
  emit connectState(QFtp::Unconnected);
}

void QFtpPI::error(QAbstractSocket::SocketError e)
{
  QString strText;
  int nCode = QFtp::ConnectionRefused;
  if (e == QAbstractSocket::HostNotFoundError) {
    strText = QFtp::tr("Host %1 not found").arg(m_socket.peerName());
    nCode = QFtp::HostNotFound;
  } else if (e == QAbstractSocket::ConnectionRefusedError) {
    strText = QFtp::tr("Connection refused to host %1").arg(m_socket.peerName());
  } else if (e == QAbstractSocket::SocketTimeoutError) {
    strText = QFtp::tr("Connection timed out to host %1").arg(m_socket.peerName());
  } else {
    return;
  }
  m_watchdog.stop();
  if (!m_bClosedReported) {
    m_bClosedReported = true;
    emit connectState(QFtp::Unconnected);
  }
  EmitConnectionError(nCode, strText);
}

void QFtpPI::EmitConnectionError(int nCode, const QString& strText)
{
  m_bConnectionFault = true;
  emit error(nCode, strText);
  m_bConnectionFault = false;
}

bool QFtpPI::sendCommandLines(const QStringList& lines)
{
  if (!m_pendingLines.isEmpty())
    return false;
  if (m_socket.state() != QAbstractSocket::ConnectedState || m_state != Idle) {
    EmitConnectionError(QFtp::NotConnected, QFtp::tr("Not connected"));
    return true;
  }
  ++m_nEpoch;
  // A data-connection error belongs to the transfer that had it: the next
  // command starts without it.
  dtp.clearError();
  m_pendingLines = lines;
  sendNextLine();
  return true;
}

void QFtpPI::clearPendingLines()
{
  ++m_nEpoch;
  m_pendingLines.clear();
  dtp.abortDataConnection();
  dtp.clearError();
  m_strCurrentLine.clear();
  m_state = Idle;
  m_bWaitForDtpToConnect = false;
  if (m_bWaitForDtpToClose) {
    m_bWaitForDtpToClose = false;
    m_strReplyText.clear();
  }
  m_bCurrentAnswered = true;
  m_bSendAfterSkip = false;
  m_nRepliesToSkip += m_writtenAhead.size();
  m_writtenAhead.clear();
  // The server still owes the answers to what went ahead.
  if (m_nRepliesToSkip > 0)
    ArmWatchdog();
  else
    m_watchdog.stop();
}

void QFtpPI::ForgetSentAhead()
{
  m_writtenAhead.clear();
  m_nRepliesToSkip = 0;
  m_bSendAfterSkip = false;
  m_bCurrentAnswered = true;
}

bool QFtpPI::SkipDroppedReply()
{
  // Replies come in the order of the lines: the current line's first, then
  // one for each line that went ahead of it.
  if (m_nRepliesToSkip == 0 || !m_bCurrentAnswered || m_replyCode[0] == 1)
    return false;
  if (--m_nRepliesToSkip == 0 && m_bSendAfterSkip) {
    m_bSendAfterSkip = false;
    m_strReplyText.clear();
    sendNextLine();
  } else if (m_nRepliesToSkip == 0) {
    m_watchdog.stop();
  }
  return true;
}

void QFtpPI::abortTransfer()
{
  m_pendingLines.clear();
  m_nRepliesToSkip += m_writtenAhead.size();
  m_writtenAhead.clear();
  if (m_nAbortState != None || m_socket.state() != QAbstractSocket::ConnectedState)
    return;
  m_nAbortState = AbortStarted;
  m_socket.write("ABOR\r\n", 6);
  if (m_strCurrentLine.startsWith(QLatin1String("STOR ")) || m_strCurrentLine.startsWith(QLatin1String("APPE ")) ||
      m_strCurrentLine.startsWith(QLatin1String("RETR ")))
    dtp.abortDataConnection();
}

void QFtpPI::sendNextLine()
{
  if (m_bWaitForDtpToConnect)
    return;
  if (m_nRepliesToSkip > 0) {
    m_bSendAfterSkip = true;
    return;
  }
  if (!m_writtenAhead.isEmpty()) {
    m_strCurrentLine = m_writtenAhead.takeFirst();
    m_bCurrentAnswered = false;
    m_state = Waiting;
    ArmWatchdog();
    return;
  }
  if (m_pendingLines.isEmpty()) {
    m_strCurrentLine.clear();
    m_watchdog.stop();
    emit finished(m_strReplyText);
    return;
  }

  QString line = m_pendingLines.first();
  if (line.startsWith(QLatin1String("PORT"))) {
    const QHostAddress address = m_socket.localAddress();
    if (IsIPv6(address) && !m_bExtendedConnection)
      return;
    const int nPort = dtp.listenForData(address);
    if (nPort < 0) {
      emit error(QFtp::UnknownError, QFtp::tr("Cannot listen for the data connection"));
      return;
    }
    if (IsIPv6(address)) {
      line = QStringLiteral("EPRT |2|%1|%2|").arg(address.toString()).arg(nPort);
    } else {
      const quint32 ip = address.toIPv4Address();
      line = QStringLiteral("PORT %1,%2,%3,%4,%5,%6")
                 .arg((ip >> 24) & 0xff)
                 .arg((ip >> 16) & 0xff)
                 .arg((ip >> 8) & 0xff)
                 .arg(ip & 0xff)
                 .arg((nPort >> 8) & 0xff)
                 .arg(nPort & 0xff);
    }
    line += QLatin1String("\r\n");
  } else if (line.startsWith(QLatin1String("PASV")) && IsIPv6(m_socket.peerAddress()) && m_bExtendedConnection) {
    line = QStringLiteral("EPSV\r\n");
  }

  m_pendingLines.removeFirst();
  m_strCurrentLine = line;
  m_bCurrentAnswered = false;
  m_state = Waiting;
  QByteArray out = line.toLatin1();
  // RNFR changes nothing on the server, and a server takes RNTO only right
  // after it: the pair costs one round trip. Should RNFR fail, the answer to
  // RNTO (a refusal, for want of a name to rename) is read and dropped.
  if (m_bPipelining && line.startsWith(QLatin1String("RNFR ")) && !m_pendingLines.isEmpty() &&
      m_pendingLines.first().startsWith(QLatin1String("RNTO "))) {
    m_writtenAhead << m_pendingLines.takeFirst();
    out += m_writtenAhead.last().toLatin1();
  }
  m_socket.write(out);
  ArmWatchdog();
}

void QFtpPI::FailAndDrop(const QString& strText, bool bConnectionFault)
{
  m_watchdog.stop();
  // Cleared first: no line may match the client's list of errors it lets pass.
  m_pendingLines.clear();
  m_strCurrentLine.clear();
  ForgetSentAhead();
  if (bConnectionFault)
    EmitConnectionError(QFtp::UnknownError, strText);
  else
    emit error(QFtp::UnknownError, strText);
  m_bWaitForDtpToConnect = false;
  m_bWaitForDtpToClose = false;
  m_bAssembling = false;
  m_strReplyText.clear();
  dtp.abortDataConnection();
  m_socket.abort();
  if (!m_bClosedReported) {
    m_bClosedReported = true;
    emit connectState(QFtp::Unconnected);
  }
}

void QFtpPI::commandTimeout()
{
  const bool bOutstanding = m_socket.state() != QAbstractSocket::ConnectedState || m_state == Begin ||
                            m_state == Waiting || m_bWaitForDtpToConnect || m_bWaitForDtpToClose || m_bAssembling ||
                            m_nRepliesToSkip > 0;
  if (!bOutstanding || m_socket.state() == QAbstractSocket::UnconnectedState)
    return;
  if (m_bAssembling)
    FailAndDrop(QFtp::tr("The server's reply did not end within %1 ms").arg(m_watchdog.interval()), true);
  else
    FailAndDrop(QFtp::tr("No answer from the server within %1 ms").arg(m_watchdog.interval()), true);
}

void QFtpPI::readyRead()
{
  if (m_bWaitForDtpToClose)
    return;
  // The time limit is not restarted by what arrives here: only a whole
  // reply (or data moving while none is being read) counts as progress, so
  // a reply trickled out line by line ends with the command's time limit.

  while (!m_bWaitForDtpToClose) {
    if (!m_socket.canReadLine()) {
      if (m_socket.bytesAvailable() > kMaxReplyLine)
        FailAndDrop(QFtp::tr("A reply line from the server is longer than %1 bytes").arg(kMaxReplyLine));
      return;
    }
    const QByteArray raw = m_socket.readLine(kMaxReplyLine + 1);
    if (!raw.endsWith('\n')) {
      FailAndDrop(QFtp::tr("A reply line from the server is longer than %1 bytes").arg(kMaxReplyLine));
      return;
    }
    QString line = QString::fromLatin1(raw);

    if (!m_bAssembling) {
      // A missing file answers SIZE with 550; for an upload that only means
      // nothing of it is on the server yet. Every other 550 is a refusal.
      if (m_nTransferCommand == QFtp::Put && m_strCurrentLine.startsWith(QLatin1String("SIZE ")) &&
          line.section(QLatin1Char(' '), 0, 0).trimmed() == QLatin1String("550"))
        line = QStringLiteral("213 0\r\n");

      const bool bCode = line.size() >= 3 && line.at(0) >= QLatin1Char('1') && line.at(0) <= QLatin1Char('5') &&
                         line.at(1) >= QLatin1Char('0') && line.at(1) <= QLatin1Char('5') &&
                         line.at(2) >= QLatin1Char('0') && line.at(2) <= QLatin1Char('9');
      const QChar sep = line.size() > 3 ? line.at(3) : QLatin1Char('\n');
      if (!bCode || (sep != QLatin1Char(' ') && sep != QLatin1Char('-') && sep != QLatin1Char('\r') &&
                     sep != QLatin1Char('\n'))) {
        FailAndDrop(QFtp::tr("Malformed reply from the server: %1").arg(line.trimmed()));
        return;
      }
      for (int i = 0; i < 3; ++i)
        m_replyCode[i] = static_cast<signed char>(line.at(i).toLatin1() - '0');
      m_bAssembling = true;
    }

    const bool bSameCode = line.size() >= 3 && line.at(0).toLatin1() - '0' == m_replyCode[0] &&
                           line.at(1).toLatin1() - '0' == m_replyCode[1] &&
                           line.at(2).toLatin1() - '0' == m_replyCode[2];
    const QChar sep = line.size() > 3 ? line.at(3) : QLatin1Char('\n');
    const bool bEnd = bSameCode && (sep == QLatin1Char(' ') || sep == QLatin1Char('\r') || sep == QLatin1Char('\n'));
    if (!bEnd) {
      m_strReplyText += (bSameCode && sep == QLatin1Char('-')) ? line.mid(4) : line;
      if (m_strReplyText.size() > kMaxReply) {
        FailAndDrop(QFtp::tr("A reply from the server is longer than %1 bytes").arg(kMaxReply));
        return;
      }
      continue;
    }
    m_strReplyText += line.mid(4);
    if (m_strReplyText.endsWith(QLatin1String("\r\n")))
      m_strReplyText.chop(2);
    else if (m_strReplyText.endsWith(QLatin1Char('\n')))
      m_strReplyText.chop(1);
    m_bAssembling = false;

    if (handleReply())
      m_strReplyText.clear();
  }
}

bool QFtpPI::handleReply()
{
  const int nCode = 100 * m_replyCode[0] + 10 * m_replyCode[1] + m_replyCode[2];

  if (SkipDroppedReply())
    return true;
  // The data may still be on its way: the transfer is complete only when the
  // data connection has closed too.
  if ((nCode == 226 || (nCode == 250 && m_strCurrentLine.startsWith(QLatin1String("RETR")))) && !dtp.isClosed()) {
    m_bWaitForDtpToClose = true;
    RestartWatchdog();
    return false;
  }

  if (m_nAbortState == AbortStarted) {
    m_nAbortState = WaitForAbortToFinish;
  } else if (m_nAbortState == WaitForAbortToFinish) {
    m_nAbortState = None;
    return true;
  }

  if (m_state == Begin) {
    if (m_replyCode[0] == 1) {
      // "120 ready in a moment": the greeting is still to come.
      RestartWatchdog();
    } else if (m_replyCode[0] == 2) {
      m_state = Idle;
      m_watchdog.stop();
      emit finished(QFtp::tr("Connected to host %1").arg(m_socket.peerName()));
    } else if (m_replyCode[0] >= 4) {
      // A server that turns us away at the greeting will not take commands.
      FailAndDrop(m_strReplyText);
    }
    return true;
  }
  if (m_state != Waiting)
    return true;
  if (m_replyCode[0] != 1)
    m_bCurrentAnswered = true;

  if (nCode == 202) {
    m_state = Failure;
  } else if (nCode == 550 && m_strCurrentLine.startsWith(QLatin1String("MKD "))) {
    // The folder may exist already; the CWD that follows proves it.
    m_state = Success;
  } else {
    static const State states[6] = {Failure, Waiting, Success, Idle, Failure, Failure};
    m_state = states[m_replyCode[0]];
  }

  emit rawFtpReply(nCode, m_strReplyText);

  const int nEpoch = m_nEpoch;
  if (m_bRawCommand) {
    m_bRawCommand = false;
  } else {
    HandleSpecialReply(nCode);
    if (nEpoch != m_nEpoch || !m_socket.isOpen())
      return true;
  }

  if (m_state == Success)
    m_state = Idle;

  switch (m_state) {
  case Idle:
    if (dtp.hasError()) {
      const QString strError = dtp.errorMessage();
      dtp.clearError();
      emit error(QFtp::UnknownError, strError);
      if (nEpoch != m_nEpoch)
        return true;
    }
    sendNextLine();
    break;
  case Waiting:
    // A preliminary reply: the time limit starts again for the next one.
    RestartWatchdog();
    break;
  case Failure:
    if (m_strCurrentLine.startsWith(QLatin1String("EPSV"))) {
      m_bExtendedConnection = false;
      m_pendingLines.prepend(QStringLiteral("PASV\r\n"));
    } else if (m_strCurrentLine.startsWith(QLatin1String("EPRT"))) {
      m_bExtendedConnection = false;
      m_pendingLines.prepend(QStringLiteral("PORT\r\n"));
    } else if (dtp.hasError()) {
      // The server ends a transfer whose data connection we dropped with
      // 426; what went wrong is ours (a local write that failed), and that
      // is what the caller must hear.
      const QString strError = dtp.errorMessage();
      dtp.clearError();
      emit error(QFtp::UnknownError, strError);
      if (nEpoch != m_nEpoch)
        return true;
    } else if (nCode == 421 || nCode == 425 || nCode == 426) {
      // Answers about the connections, not about the file.
      EmitConnectionError(QFtp::UnknownError, m_strReplyText);
      if (nEpoch != m_nEpoch)
        return true;
    } else {
      emit error(QFtp::UnknownError, m_strReplyText);
      if (nEpoch != m_nEpoch)
        return true;
    }
    if (m_state != Waiting) {
      m_state = Idle;
      sendNextLine();
    }
    break;
  default:
    break;
  }
  return true;
}

void QFtpPI::HandleSpecialReply(int nCode)
{
  // A passive-mode reply to any other line would send our data connection
  // where the command does not expect one.
  if ((nCode == 227 && !m_strCurrentLine.startsWith(QLatin1String("PASV"))) ||
      (nCode == 229 && !m_strCurrentLine.startsWith(QLatin1String("EPSV")))) {
    // The verb only: the line may be PASS with the password.
    const QString strVerb = m_strCurrentLine.section(QLatin1Char(' '), 0, 0).trimmed();
    FailAndDrop(QFtp::tr("Passive-mode reply to %1: %2").arg(strVerb, m_strReplyText));
    return;
  }
  if (nCode == 227) {
    static const QRegularExpression numbers(QStringLiteral("(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"));
    const QRegularExpressionMatch m = numbers.match(m_strReplyText);
    const int nPort = m.hasMatch() ? m.captured(5).toInt() * 256 + m.captured(6).toInt() : 0;
    if (nPort <= 0 || nPort > 65535) {
      FailAndDrop(QFtp::tr("Unusable passive-mode reply: %1").arg(m_strReplyText));
      return;
    }
    // The announced address is ignored: the data connection goes to the peer
    // we are already talking to, never to a third host the reply names.
    m_bWaitForDtpToConnect = true;
    dtp.connectDataSocket(m_socket.peerAddress().toString(), quint16(nPort));
  } else if (nCode == 229) {
    const int nOpen = m_strReplyText.indexOf(QLatin1Char('('));
    int nPort = 0;
    if (nOpen >= 0 && nOpen + 1 < m_strReplyText.size()) {
      const QChar delimiter = m_strReplyText.at(nOpen + 1);
      nPort = m_strReplyText.mid(nOpen + 1).split(delimiter).value(3).toInt();
    }
    if (nPort <= 0 || nPort > 65535) {
      FailAndDrop(QFtp::tr("Unusable passive-mode reply: %1").arg(m_strReplyText));
      return;
    }
    m_bWaitForDtpToConnect = true;
    dtp.connectDataSocket(m_socket.peerAddress().toString(), quint16(nPort));
  } else if (nCode == 230) {
    if (m_strCurrentLine.startsWith(QLatin1String("USER ")) && !m_pendingLines.isEmpty() &&
        m_pendingLines.first().startsWith(QLatin1String("PASS ")))
      m_pendingLines.removeFirst();
    emit connectState(QFtp::LoggedIn);
  } else if (nCode == 213 && m_strCurrentLine.startsWith(QLatin1String("SIZE "))) {
    // No file has a negative size, and a size that is no number is no size
    // either; taken as one they would turn off the checks that a transfer
    // is complete.
    bool bNumber = false;
    const qint64 nSize = m_strReplyText.simplified().toLongLong(&bNumber);
    if (!bNumber) {
      FailAndDrop(QFtp::tr("Unusable file size from the server: %1").arg(m_strReplyText));
      return;
    }
    if (nSize < 0) {
      FailAndDrop(QFtp::tr("Negative file size from the server: %1").arg(m_strReplyText));
      return;
    }
    if (m_nTransferCommand == QFtp::Put) {
      qint64 nOnServer = m_strReplyText.trimmed().toLongLong();
      QIODevice* pDevice = dtp.sourceDevice();
      if (pDevice && nOnServer > pDevice->size()) {
        // More on the server than we have: not a part of this file. Start
        // over instead of seeking past the end of the local file.
        nOnServer = 0;
        for (QString& line : m_pendingLines) {
          if (line.startsWith(QLatin1String("APPE ")))
            line.replace(0, 4, QStringLiteral("STOR"));
        }
      }
      dtp.setDoneBytes(nOnServer);
      if (pDevice && !pDevice->isSequential())
        pDevice->seek(nOnServer);
    } else if (m_nTransferCommand == QFtp::Get) {
      bool bOk = false;
      const qint64 nRemote = m_strReplyText.simplified().toLongLong(&bOk);
      m_nRemoteSize = bOk ? nRemote : -1;
      dtp.setTotalBytes(bOk ? nRemote : 0);
      QIODevice* pDevice = dtp.sourceDevice();
      qint64 nLocal = pDevice ? pDevice->size() : 0;
      if (bOk && pDevice && nLocal > nRemote) {
        // The local part cannot be a prefix of the remote file: start over.
        bool bTruncated = false;
        if (QFileDevice* pFile = qobject_cast<QFileDevice*>(pDevice)) {
          bTruncated = pFile->resize(0);
        } else if (QBuffer* pBuffer = qobject_cast<QBuffer*>(pDevice)) {
          pBuffer->buffer().clear();
          bTruncated = pBuffer->seek(0);
        }
        if (!bTruncated) {
          emit error(QFtp::UnknownError, QFtp::tr("The local file is larger than the remote file and cannot be "
                                                  "truncated"));
          return;
        }
        nLocal = 0;
        m_pendingLines.prepend(QStringLiteral("REST 0\r\n"));
      }
      dtp.setDoneBytes(nLocal);
    }
  } else if (m_replyCode[0] == 1 && (m_strCurrentLine.startsWith(QLatin1String("STOR ")) ||
                                     m_strCurrentLine.startsWith(QLatin1String("APPE ")))) {
    dtp.acceptDataConnection();
    dtp.sendNextBlock();
  }
}

void QFtpPI::dtpConnectState(int state)
{
  switch (state) {
  case QFtpDTP::CsConnected:
    m_bWaitForDtpToConnect = false;
    sendNextLine();
    break;
  case QFtpDTP::CsClosed:
    if (m_bWaitForDtpToClose) {
      m_bWaitForDtpToClose = false;
      if (!handleReply())
        return;
      m_strReplyText.clear();
      readyRead();
    }
    break;
  case QFtpDTP::CsHostNotFound:
  case QFtpDTP::CsConnectionRefused: {
    m_bWaitForDtpToConnect = false;
    const int nEpoch = m_nEpoch;
    EmitConnectionError(QFtp::ConnectionRefused, QFtp::tr("Connection refused for data connection"));
    if (nEpoch == m_nEpoch)
      sendNextLine();
    break;
  }
  default:
    break;
  }
}
