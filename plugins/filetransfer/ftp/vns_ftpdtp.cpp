/*
 * Carries the bytes of one FTP transfer over a socket that is either connected out or accepted
 * from the listener. Both ways end in WireSocket, and from then on the socket's signals drive the
 * work: arriving data goes to the target device or is announced to the caller, and a drained write
 * buffer asks for the next upload block. QFtpPI starts each step from the server's replies and
 * waits for the connectState signals before it goes on. The rest turns single listing lines into
 * QUrlInfo entries and needs no connection.
 */
#include "vns_ftpdtp.h"

#include "vns_ftppi.h"

#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QIODevice>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>

QFtpDTP::QFtpDTP(QFtpPI* pi, QObject* parent)
    : QObject(parent)
    , m_listener(this)
    , m_pPI(pi)
{
  m_listener.setObjectName(QStringLiteral("QFtpDTP active state server"));
  connect(&m_listener, &QTcpServer::newConnection, this, &QFtpDTP::setupSocket);
}

QFtpDTP::~QFtpDTP() = default;

void QFtpDTP::setSourceData(QByteArray* ba)
{
  m_bIsByteArray = true;
  m_pByteArray = ba;
  m_pDevice = nullptr;
}

void QFtpDTP::setSourceDevice(QIODevice* dev)
{
  m_bIsByteArray = false;
  m_pByteArray = nullptr;
  m_pDevice = dev;
  // Zero makes sendNextBlock look the size up again, so a changed setting reaches the next upload
  // but never one that is running.
  m_nBlockBytes = 0;
}

void QFtpDTP::clearSource()
{
  m_bIsByteArray = false;
  m_pByteArray = nullptr;
  m_pDevice = nullptr;
  m_nBlockBytes = 0;
}

void QFtpDTP::setTotalBytes(qint64 n)
{
  m_nTotal = n;
  // Setting the total resets the done count, so a resume offset must be set after it, as QFtpPI
  // does with the SIZE reply of a download.
  m_nDone = 0;
  emit dataTransferProgress(0, n);
}

void QFtpDTP::setDoneBytes(qint64 n)
{
  m_nDone = n;
  emit dataTransferProgress(n, m_nTotal);
}

void QFtpDTP::WireSocket()
{
  // With the buffer full the socket stops reading from the network, so a slow reader holds the
  // server back instead of filling memory.
  m_pSocket->setReadBufferSize(256 * 1024);
  connect(m_pSocket, &QTcpSocket::connected, this, &QFtpDTP::socketConnected);
  connect(m_pSocket, &QTcpSocket::readyRead, this, &QFtpDTP::socketReadyRead);
  connect(m_pSocket, &QTcpSocket::errorOccurred, this, &QFtpDTP::socketError);
  connect(m_pSocket, &QTcpSocket::disconnected, this, &QFtpDTP::socketConnectionClosed);
  connect(m_pSocket, &QTcpSocket::bytesWritten, this, &QFtpDTP::socketBytesWritten);
}

void QFtpDTP::DiscardSocket()
{
  if (!m_pSocket)
    return;
  // The signals are cut first, because abort() can emit disconnected and would report CsClosed for
  // a connection being replaced. Deletion is deferred since this may run inside one of the
  // socket's own signals, as when FailLocalWrite is called from socketReadyRead.
  m_pSocket->disconnect(this);
  m_pSocket->abort();
  m_pSocket->deleteLater();
  m_pSocket = nullptr;
}

void QFtpDTP::connectDataSocket(const QString& host, quint16 port)
{
  m_bytesFromSocket.clear();
  DiscardSocket();
  m_pSocket = new QTcpSocket(this);
  m_pSocket->setObjectName(QStringLiteral("QFtpDTP Passive state socket"));
  WireSocket();
  m_pSocket->connectToHost(host, port);
}

int QFtpDTP::listenForData(const QHostAddress& address)
{
  // Port 0 lets the system choose a free port. A listener that is still open is kept, and its port
  // is returned again; -1 means that listening failed.
  if (!m_listener.isListening() && !m_listener.listen(address, 0))
    return -1;
  return m_listener.serverPort();
}

void QFtpDTP::acceptDataConnection()
{
  // Asks without blocking. QFtpPI calls sendNextBlock right after this, which does nothing without
  // a socket, so a connection whose newConnection signal is still to come must be picked up now.
  // If setupSocket has already run, its null check ends the second call.
  if (m_listener.isListening() && m_listener.waitForNewConnection(0))
    setupSocket();
}

void QFtpDTP::setupSocket()
{
  QTcpSocket* pSocket = m_listener.nextPendingConnection();
  if (!pSocket)
    return;
  m_bytesFromSocket.clear();
  DiscardSocket();
  m_pSocket = pSocket;
  // The server object is the parent of the sockets it hands out; taking this one over gives it the
  // same owner as a passive socket.
  m_pSocket->setParent(this);
  m_pSocket->setObjectName(QStringLiteral("QFtpDTP Active state socket"));
  WireSocket();
  // One connection serves one transfer, so further ones are refused and the next listenForData
  // opens a new port.
  m_listener.close();
}

void QFtpDTP::abortDataConnection()
{
  // The flag and the source go before the abort, whose signals run at once and must not find a
  // block to send. The socket stays wired, so aborting an open connection still reports CsClosed.
  m_bKeepWriting = false;
  clearSource();
  if (m_pSocket)
    m_pSocket->abort();
}

QAbstractSocket::SocketState QFtpDTP::state() const
{
  return m_pSocket ? m_pSocket->state() : QAbstractSocket::UnconnectedState;
}

// A socket that is still flushing or closing does not count as closed, and QFtpPI then holds a 226
// back until CsClosed. With no socket at all the answer is true, so such a reply is handled at
// once.
bool QFtpDTP::isClosed() const
{
  return state() == QAbstractSocket::UnconnectedState;
}

qint64 QFtpDTP::bytesAvailable() const
{
  if (m_pSocket && m_pSocket->state() == QAbstractSocket::ConnectedState)
    return m_pSocket->bytesAvailable();
  // After the close, the remaining bytes are those that socketConnectionClosed saved; read() and
  // readAll() make the same choice.
  return m_bytesFromSocket.size();
}

qint64 QFtpDTP::read(char* data, qint64 maxlen)
{
  qint64 nRead = 0;
  if (m_pSocket && m_pSocket->state() == QAbstractSocket::ConnectedState) {
    nRead = m_pSocket->read(data, maxlen);
    if (nRead > 0)
      m_nDone += nRead;
  } else {
    // With 10 bytes saved and a maxlen of 4, 4 are copied and 6 stay for the next call; with none
    // saved the result is 0.
    nRead = qMin<qint64>(maxlen, m_bytesFromSocket.size());
    memcpy(data, m_bytesFromSocket.constData(), size_t(nRead));
    m_bytesFromSocket.remove(0, int(nRead));
  }
  return nRead;
}

QByteArray QFtpDTP::readAll()
{
  QByteArray ba;
  if (m_pSocket && m_pSocket->state() == QAbstractSocket::ConnectedState) {
    ba = m_pSocket->readAll();
    m_nDone += ba.size();
  } else {
    ba = m_bytesFromSocket;
    m_bytesFromSocket.clear();
  }
  return ba;
}

void QFtpDTP::socketConnected()
{
  // The done count may already hold the resume offset from the SIZE reply.
  emit connectState(CsConnected);
}

void QFtpDTP::socketError(QAbstractSocket::SocketError error)
{
  if (error == QAbstractSocket::HostNotFoundError)
    emit connectState(CsHostNotFound);
  else if (error == QAbstractSocket::ConnectionRefusedError)
    emit connectState(CsConnectionRefused);
}

void QFtpDTP::FailLocalWrite()
{
  // The text is built before clearSource, which forgets the device that knows the reason.
  m_strError = tr("Writing the local file failed: %1").arg(m_pDevice ? m_pDevice->errorString() : QString());
  clearSource();
  // Dropping the connection makes the server end the transfer; the reply
  // that follows reports the error above.
  DiscardSocket();
  // DiscardSocket has cut the socket's signals, so the close must be reported by hand or QFtpPI
  // could wait for it without end.
  emit connectState(CsClosed);
}

void QFtpDTP::socketReadyRead()
{
  if (!m_pSocket)
    return;
  // Without a current line no command owns this data, so the connection is closed.
  if (m_pPI->currentLine().isEmpty()) {
    m_pSocket->close();
    emit connectState(CsClosed);
    return;
  }
  if (m_pPI->abortState() == QFtpPI::AbortStarted) {
    m_pSocket->readAll();
    return;
  }

  if (m_pPI->currentLine().startsWith(QLatin1String("LIST"), Qt::CaseInsensitive)) {
    // Only whole lines are taken; the start of a split line stays in the socket until its rest
    // arrives.
    while (m_pSocket->canReadLine()) {
      QUrlInfo info;
      const QByteArray line = m_pSocket->readLine();
      // The user name is empty here, so for a line that names an owner only the permissions for
      // others decide whether the entry is readable or writable.
      if (parseListingLine(line, QString(), &info)) {
        if (isUsableName(info.name())) {
          emit listInfo(info);
        } else {
          // No server names a file so; such an entry would lead a caller
          // outside the folder or into the wrong one.
          QString strShown;
          for (const QChar c : info.name()) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
              strShown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
              strShown += c;
          }
          const QString strLog = QStringLiteral("listing entry skipped, unusable name: \"%1\"").arg(strShown);
          qDebug().noquote() << strLog;
          if (m_fnLog)
            m_fnLog(strLog);
        }
      } else if (line.endsWith("No such file or directory\r\n")) {
        // Some servers report a missing folder in the listing, not as a reply.
        m_strError = QString::fromLatin1(line);
      }
    }
    return;
  }

  if (m_pDevice) {
    // A receiver of the progress signal may abort the transfer, so socket and device are tested
    // again in each round.
    while (m_pSocket && m_pSocket->bytesAvailable() > 0) {
      const qint64 nAvailable = m_pSocket->bytesAvailable();
      if (m_block.size() < nAvailable)
        m_block.resize(int(qMin<qint64>(nAvailable, 64 * 1024 * 1024)));
      const qint64 nRead = m_pSocket->read(m_block.data(), m_block.size());
      if (nRead <= 0)
        return;
      m_nDone += nRead;
      if (m_pDevice && m_pDevice->write(m_block.constData(), nRead) != nRead) {
        FailLocalWrite();
        return;
      }
      emit dataTransferProgress(m_nDone, m_nTotal);
    }
  } else {
    // Nothing is read here, so the waiting bytes are only added for display: 1000 done and 500
    // waiting shows 1500, and m_nDone itself rises when the caller reads.
    emit dataTransferProgress(m_nDone + m_pSocket->bytesAvailable(), m_nTotal);
    emit readyRead();
  }
}

void QFtpDTP::socketConnectionClosed()
{
  if (!m_bIsByteArray)
    clearSource();
  // Saved before CsClosed goes out, because its receiver may finish the command and the caller may
  // then ask for the last bytes.
  if (m_pSocket && m_pSocket->isReadable())
    m_bytesFromSocket = m_pSocket->readAll();
  emit connectState(CsClosed);
}

void QFtpDTP::socketBytesWritten(qint64 bytes)
{
  // For a resumed upload the count starts at the size the server reported: 5000 there and 1000
  // written now gives 6000.
  m_nDone += bytes;
  emit dataTransferProgress(m_nDone, m_nTotal);
  // One block in flight: a slow peer must not make the write buffer grow
  // towards the size of the file.
  if (m_bKeepWriting && m_pSocket && m_pSocket->bytesToWrite() == 0)
    sendNextBlock();
}

void QFtpDTP::dataReadyRead()
{
  sendNextBlock();
}

// QFtpPI sends the first block on the preliminary reply to STOR or APPE; socketBytesWritten calls
// for each later one when the buffer has drained.
void QFtpDTP::sendNextBlock()
{
  if (!m_pSocket)
    return;

  if (m_bIsByteArray) {
    if (!m_pByteArray || m_pByteArray->isEmpty())
      emit dataTransferProgress(0, m_nTotal);
    else
      m_pSocket->write(*m_pByteArray);
    // Unlike abort(), close() still sends what is in the write buffer, so the whole array goes
    // out.
    m_pSocket->close();
    clearSource();
    return;
  }

  if (!m_pDevice)
    return;
  m_bKeepWriting = false;
  // Read once per transfer: the users file is not parsed again for every block.
  if (m_nBlockBytes <= 0)
    m_nBlockBytes = m_nFixedBlockBytes > 0 ? m_nFixedBlockBytes : uploadBlockSize() * 1024;
  const qint64 nBlock = m_nBlockBytes;
  if (m_block.size() != nBlock)
    m_block.resize(int(nBlock));
  const qint64 nRead = m_pDevice->read(m_block.data(), nBlock);
  if (nRead > 0) {
    m_pSocket->write(m_block.constData(), nRead);
  } else if (nRead < 0 || (!m_pDevice->isSequential() && m_pDevice->atEnd())) {
    // An empty file never causes bytesWritten, so its only progress report is made here.
    if (m_nDone == 0 && m_pSocket->bytesToWrite() == 0)
      emit dataTransferProgress(0, m_nTotal);
    // Closing the data connection is what tells the server the file ended.
    m_pSocket->close();
    clearSource();
  }
  // At the end of the data clearSource has nulled the device, which leaves the flag down and stops
  // the chain of blocks.
  m_bKeepWriting = !m_pDevice.isNull();
}

void QFtpDTP::setBlockSizeSource(qint64 nFixedBytes, const QString& strUsersFile, const VNFtpSettingsAccess& users)
{
  m_nFixedBlockBytes = nFixedBytes;
  // The settings object is bound to the file it was opened on; without the reset uploadBlockSize
  // would go on reading the former one.
  if (strUsersFile != m_strUsersFile || users.IsSet())
    m_pSettings.reset();
  m_strUsersFile = strUsersFile;
  m_users = users;
}

qint64 QFtpDTP::uploadBlockSize()
{
  const QString strKey = QStringLiteral("vns.ftp/buffersize");
  // A program with a settings service hands the file to it: a second INI
  // object of the same file in this process would save its own copy over
  // the service's writes.
  auto write = [this, &strKey](qint64 nKb) {
    if (m_users.IsSet()) {
      m_users.fnWrite(strKey, nKb);
      return;
    }
    m_pSettings->setValue(strKey, nKb);
    m_pSettings->sync();
  };
  QVariant value;
  if (m_users.IsSet()) {
    value = m_users.fnRead(strKey);
  } else {
    if (!m_pSettings) {
      QString strFile = m_strUsersFile;
      if (strFile.isEmpty())
        strFile = QCoreApplication::applicationDirPath() + QStringLiteral("/data/com.vns.users.ini");
      m_pSettings = std::make_unique<QSettings>(strFile, QSettings::IniFormat);
    }
    // Re-read so that a change in the users file reaches the next upload.
    m_pSettings->sync();
    value = m_pSettings->value(strKey);
  }
  bool bOk = false;
  qint64 nKb = value.toLongLong(&bOk);
  // A missing value or one that is no number counts as 0 and so becomes the default below: 2000 is
  // corrected to 1024, -5 to 100, and 64 stays.
  if (!bOk)
    nKb = 0;
  if (nKb > 1024) {
    nKb = 1024;
    write(nKb);
  } else if (nKb <= 0) {
    nKb = 100;
    write(nKb);
  }
  return nKb;
}

namespace
{
// Each letter counts only in its own place: "rwxr-xr--" gives 0754, while an "s" in place of an
// "x" adds nothing.
int PermissionBits(const QString& p)
{
  static const int bits[9] = {0400, 0200, 0100, 040, 020, 010, 04, 02, 01};
  static const char flags[9] = {'r', 'w', 'x', 'r', 'w', 'x', 'r', 'w', 'x'};
  int n = 0;
  for (int i = 0; i < 9 && i < p.size(); ++i) {
    if (p.at(i) == QLatin1Char(flags[i]))
      n |= bits[i];
  }
  return n;
}

QDateTime ParseUnixDate(QString str)
{
  if (!str.isEmpty())
    str[0] = str.at(0).toUpper();
  const QLocale c = QLocale::c();
  static const char* const formats[] = {"MMM dd  yyyy", "MMM dd hh:mm", "MMM  d  yyyy",
                                        "MMM  d hh:mm", "MMM  d yyyy",  "MMM dd yyyy"};
  for (int i = 0; i < 6; ++i) {
    const QString fmt = QLatin1String(formats[i]);
    if (i == 1 || i == 3) {
      // No year in the line: this year, or last year when that would put the
      // date more than a day ahead.
      const QDateTime now = QDateTime::currentDateTime();
      for (int nYear = now.date().year(); nYear >= now.date().year() - 1; --nYear) {
        QDateTime dt = c.toDateTime(QString::number(nYear) + QLatin1Char(' ') + str,
                                    QStringLiteral("yyyy ") + fmt);
        // On 3 January 2025 "Dec 30 10:00" read as 2025 lies almost a year ahead, so the loop goes
        // on to 2024. The one day allowed covers a server whose clock runs ahead of ours.
        if (dt.isValid() && dt.secsTo(now) >= -86400)
          return dt;
      }
      continue;
    }
    const QDateTime dt = c.toDateTime(str, fmt);
    if (dt.isValid())
      return dt;
  }
  return QDateTime();
}
} // namespace

bool QFtpDTP::isUsableName(const QString& name)
{
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return false;
  // Only C0 controls and DEL: names arrive as UTF-8 bytes read one per
  // character, so 0x80-0x9f are parts of ordinary letters here.
  for (const QChar c : name) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
      return false;
  }
  return true;
}

// Tries the Unix form, then the DOS form. A line that fits neither, such as "total 12", returns
// false and leaves info untouched.
bool QFtpDTP::parseListingLine(const QByteArray& buffer, const QString& userName, QUrlInfo* info)
{
  if (buffer.isEmpty())
    return false;
  const QString line = QString::fromLatin1(buffer).trimmed();

  // For "-rw-r--r-- 1 ftp users 1024 Mar 05 10:20 a.txt" the groups are the type, "rw-r--r--",
  // "ftp", "users", "1024", "Mar 05 10:20" and "a.txt". Code below uses them by number, so a new
  // group shifts every later one.
  static const QRegularExpression unixPattern(QStringLiteral(
      "^([\\-dl])([a-zA-Z\\-]{9,9})\\s+\\d+\\s+(\\S*)\\s+(\\S*)\\s+(\\d+)\\s+(\\S+\\s+\\S+\\s+\\S+)\\s+(\\S.*)"));
  static const QRegularExpression dosPattern(QStringLiteral(
      "^(\\d\\d-\\d\\d-\\d\\d\\d?\\d?\\ \\ \\d\\d:\\d\\d[AP]M)\\s+(<DIR>|\\d+)\\s+(\\S.*)$"));

  QRegularExpressionMatch m = unixPattern.match(line);
  if (m.hasMatch()) {
    const QChar type = m.captured(1).at(0);
    // The line does not tell what a link points to; it is marked as a folder and not as a file.
    info->setDir(type == QLatin1Char('d') || type == QLatin1Char('l'));
    info->setFile(type == QLatin1Char('-'));
    info->setSymLink(type == QLatin1Char('l'));
    QString name = m.captured(7);
    if (type == QLatin1Char('l')) {
      // A link is listed with its target: "latest -> build7" is cut to "latest".
      const int nArrow = name.indexOf(QLatin1String(" ->"));
      if (nArrow >= 0)
        name.truncate(nArrow);
    }
    info->setName(name);
    info->setOwner(m.captured(3));
    info->setGroup(m.captured(4));
    info->setSize(m.captured(5).toLongLong());
    const QDateTime dt = ParseUnixDate(m.captured(6));
    // An unreadable date does not cost the entry; it only stays without a modification time.
    if (dt.isValid())
      info->setLastModified(dt);
    const int nPermissions = PermissionBits(m.captured(2));
    info->setPermissions(nPermissions);
    const bool bOwner = info->owner() == userName;
    // The group's permissions play no part: 0640 is readable when userName is the owner and not
    // otherwise.
    info->setReadable((nPermissions & QUrlInfo::ReadOther) || ((nPermissions & QUrlInfo::ReadOwner) && bOwner));
    info->setWritable((nPermissions & QUrlInfo::WriteOther) || ((nPermissions & QUrlInfo::WriteOwner) && bOwner));
    return true;
  }

  m = dosPattern.match(line);
  if (m.hasMatch()) {
    const QString name = m.captured(3);
    info->setName(name);
    info->setSymLink(name.toLower().endsWith(QLatin1String(".lnk")));
    const bool bDir = m.captured(2) == QLatin1String("<DIR>");
    info->setDir(bDir);
    info->setFile(!bDir);
    if (!bDir)
      info->setSize(m.captured(2).toLongLong());
    int nPermissions = 0666;
    const QString ext = name.section(QLatin1Char('.'), -1).toLower();
    // Without a dot, section() returns the whole name, and a file called just "exe" would pass for
    // a program. "setup.exe" gets 0777.
    if (name.contains(QLatin1Char('.')) &&
        (ext == QLatin1String("exe") || ext == QLatin1String("bat") || ext == QLatin1String("com")))
      nPermissions |= 0111;
    info->setPermissions(nPermissions);
    info->setReadable(true);
    info->setWritable(!bDir);
    const QString stamp = m.captured(1);
    // Some servers print four-digit years; the pattern lets them through.
    const bool bLongYear = stamp.indexOf(QLatin1Char(' ')) > 8;
    QDateTime dt = QLocale::c().toDateTime(
        stamp, bLongYear ? QStringLiteral("MM-dd-yyyy  hh:mmAP") : QStringLiteral("MM-dd-yy  hh:mmAP"));
    if (dt.isValid()) {
      // Two-digit years are read as 19xx: 24 becomes 1924 and is moved to 2024, while 71 to 99
      // stay.
      if (dt.date().year() < 1971)
        dt = dt.addYears(100);
      info->setLastModified(dt);
    }
    return true;
  }
  return false;
}
