// Moving one file's data: the sending end (upload's client, download's server)
// and the receiving end (upload's server, download's client) run the same
// steps whichever operation they serve.

#include "ruxo_2_0_0_handler.h"

#include <udt/udt.h>

#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace RUXO {

namespace {

const int SendBlock = 364000;
const int RecvBlock = 7280000;

QString transportError()
{
  return QString::fromLocal8Bit(UDT::getlasterror().getErrorMessage());
}

// A rename over an existing file frees the old file's blocks before it
// returns, 50-100 ms for 64 MiB on ext4, and the peer waits that long for
// FileRenameResult. Holding the old file across the rename keeps it alive
// until the answer has gone; its blocks are freed when the hold ends. The
// hold is on the name itself (a link is not followed) and needs no access to
// the content; without a file to hold it holds nothing.
class ReplacedFileHold
{
public:
  explicit ReplacedFileHold(const QByteArray& path)
    : m_fd(::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC))
  {
  }
  ~ReplacedFileHold()
  {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  ReplacedFileHold(const ReplacedFileHold&) = delete;
  ReplacedFileHold& operator=(const ReplacedFileHold&) = delete;

private:
  const int m_fd;
};

} // namespace

bool RuxoHandler2_0_0::sendFile(const QString& operation, const QString& socketKey, QString path, int64_t& position,
                                qint64 size, const QString& verify)
{
  const auto fail = [&](const QString& text) {
    log(QStringLiteral("error"), text);
    return false;
  };

  const int64_t offset = position;
  if (!createStream(path, static_cast<int>(std::ios::in | std::ios::binary)))
    return fail(QStringLiteral("%1: createStream %2 failed.").arg(operation, path));
  std::fstream* stream = getStream();
  if (!stream)
    return fail(QStringLiteral("%1: getStream %2 failed.").arg(operation, path));
  const int socket = getParam(socketKey, QString()).toInt();
  const int64_t sent = UDT::sendfile(socket, *stream, position, size - offset, SendBlock);
  setParam(QStringLiteral("transferEndSize"), QString::number(position));
  destroyStream();
  if (sent == UDT::ERROR) {
    const QString error = transportError();
    checkStatus();
    return fail(QStringLiteral("%1: sendfile %2 failed.\n%3").arg(operation, path, error));
  }

  QString payload;
  if (verify != QLatin1String("false")) {
    if (!recv(7, payload))
      return fail(QStringLiteral("%1: recv FileVerifyResult failed.").arg(operation));
    if (unSerializeParam(payload).value(QStringLiteral("verifyResult")) != QLatin1String("true"))
      return fail(QStringLiteral("%1: FileVerifyResult error.").arg(operation));
  }
  if (!recv(8, payload))
    return fail(QStringLiteral("%1: recv %2 failed.").arg(operation).arg(8));
  return true;
}

bool RuxoHandler2_0_0::receiveFile(const QString& operation, const QString& socketKey, const QString& target,
                                   QString tmpFile, int64_t& position, qint64 fileSize, const QString& verify,
                                   const QString& senderValue, int fileMode, const QString& fileName)
{
  const auto fail = [&](const QString& text) {
    log(QStringLiteral("error"), text);
    return false;
  };

  const int64_t offset = position;
  // When the folder was new the file could not be locked before the caller
  // made it: it is locked only now, and must still be what the offset was
  // taken from.
  if (!m_tmpLock.isHeld() && (!lockTmpFile(operation, tmpFile) || QFileInfo(tmpFile).size() != offset))
    return fail(QStringLiteral("%1: temporary file %2 busy.").arg(operation, tmpFile));
  if (!createStream(tmpFile, static_cast<int>(std::ios::out | std::ios::app | std::ios::binary)))
    return fail(QStringLiteral("%1: createStream %2 failed.").arg(operation, target));
  std::fstream* stream = getStream();
  if (!stream)
    return fail(QStringLiteral("%1: getStream %2 failed.").arg(operation, target));
  const int socket = getParam(socketKey, QString()).toInt();
  const int64_t received = UDT::recvfile(socket, *stream, position, fileSize - offset, RecvBlock);
  setParam(QStringLiteral("transferEndSize"), QString::number(position));
  destroyStream();
  if (received == UDT::ERROR) {
    const QString error = transportError();
    checkStatus();
    return fail(QStringLiteral("%1: recvfile %2 failed.\n%3").arg(operation, target, error));
  }

  if (verify != QLatin1String("false")) {
    QString value;
    const bool match = fileVerifyValue(tmpFile, verify, value) && value == senderValue;
    if (!match)
      removeFile(tmpFile);
    if (!send(7, serializeParam({{QStringLiteral("verifyResult"), match ? QStringLiteral("true") : QStringLiteral("false")}})))
      return fail(QStringLiteral("%1: send FileVerifyResult failed.").arg(operation));
    if (!match)
      return fail(QStringLiteral("%1: FileVerify failed.").arg(operation));
  }
  if (!chmod(tmpFile, fileMode))
    return fail(QStringLiteral("%1: chmod %2 failed.").arg(operation, tmpFile));
  // One rename replaces an existing target, so a failed rename keeps it.
  const QByteArray targetName = QFile::encodeName(target);
  const ReplacedFileHold replaced(targetName);
  if (std::rename(QFile::encodeName(tmpFile).constData(), targetName.constData()) != 0)
    return fail(QStringLiteral("%1: rename %2 to %3 failed.").arg(operation, tmpFile, target));
  if (!send(8, serializeParam({{QStringLiteral("fileName"), fileName}})))
    return fail(QStringLiteral("%1: send %2 failed.").arg(operation).arg(8));
  return true;
}

} // namespace RUXO
