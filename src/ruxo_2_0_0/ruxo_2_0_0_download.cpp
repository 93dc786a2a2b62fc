// Download: the client end fetches one file into a temporary file beside the
// local target, resumes from that file's size, checks it and moves it into
// place; the server end finds the source and sends it from the client's offset.

#include "ruxo_2_0_0_handler.h"

#include <udt/udt.h>

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace RUXO {

namespace {

const int SendBlock = 364000;
const int RecvBlock = 7280000;

QString transportError()
{
  return QString::fromLocal8Bit(UDT::getlasterror().getErrorMessage());
}

} // namespace

bool RuxoHandler2_0_0::downloadRequest()
{
  const QString name = QStringLiteral("downloadRequest");
  const auto fail = [&](const QString& text) {
    log(QStringLiteral("error"), text);
    return false;
  };

  const QString fileName = getParam(QStringLiteral("fileName"), QString());
  const QString destPath = getParam(QStringLiteral("destPath"), QString());
  const QString verify = getParam(QStringLiteral("bVerify"), QString());
  const bool replace = getParam(QStringLiteral("bReplace"), QString()) == QLatin1String("true");
  qint64* total = counter(getParam(QStringLiteral("total"), QString()));
  if (!total)
    return fail(QStringLiteral("%1: get total failed.").arg(name));
  qint64* done = counter(getParam(QStringLiteral("offset"), QString()));
  if (!done)
    return fail(QStringLiteral("%1: get offset failed.").arg(name));

  QMap<QString, QString> task;
  if (!clientTaskParams(name,
                        {QStringLiteral("operator"), QStringLiteral("fileName"), QStringLiteral("srcPath"),
                         QStringLiteral("rootPath"), QStringLiteral("userName"), QStringLiteral("appKey"),
                         QStringLiteral("appVersion"), QStringLiteral("bVerify")},
                        task))
    return false;
  // An unknown mode would compare two empty values and pass any file.
  if (!isVerifyMode(verify))
    return fail(QStringLiteral("%1: verify mode [%2] unknown.").arg(name, verify));
  // The name may come from a server's listing: it must not lead out of the
  // destination folder.
  if (fileName.isEmpty() || !isSafeRelative(fileName))
    return fail(QStringLiteral("%1: file name [%2] refused.").arg(name, fileName));

  QString target = pathJoin(destPath, fileName);
  const bool existed = exist(target);
  if (existed && !replace && verify == QLatin1String("false")) {
    *total = QFileInfo(target).size();
    return true;
  }
  if (existed && verify != QLatin1String("false")) {
    QString value;
    if (!fileVerifyValue(target, verify, value))
      return fail(QStringLiteral("%1: calc FileVerifyValue failed.").arg(name));
    task.insert(QStringLiteral("verifyValue"), value);
  }
  QString tmpFile = generateTmpFilePath(target);
  if (!setParam(QStringLiteral("tmpFilePath"), tmpFile))
    return fail(QStringLiteral("%1: setParam tmpFilePath %2 failed.").arg(name, tmpFile));
  if (!m_tmpLock.acquire(tmpFile, TmpLockTimeoutMs))
    return fail(QStringLiteral("%1: temporary file %2 busy.").arg(name, tmpFile));
  const qint64 offset = QFileInfo(tmpFile).size();
  *done = offset;
  setParam(QStringLiteral("transferBeginSize"), QString::number(offset));
  task.insert(QStringLiteral("offset"), QString::number(offset));

  if (!send(5, serializeParam(task)))
    return fail(QStringLiteral("%1: send TaskParam failed.").arg(name));
  QString payload;
  if (!recv(6, payload))
    return fail(QStringLiteral("%1: recv TaskParamAck failed.").arg(name));
  const QMap<QString, QString> ack = unSerializeParam(payload);
  const bool accepted = ack.value(QStringLiteral("ackRespond")) == QLatin1String("true");
  bool sizeOk = false;
  const qint64 fileSize = ack.value(QStringLiteral("fileSize"), QStringLiteral("-1")).toLongLong(&sizeOk);
  const QString serverValue = ack.value(QStringLiteral("verifyValue"));
  const bool transfer = ack.value(QStringLiteral("bTransfer")) != QLatin1String("false");
  if (!accepted) {
    const QString errorType = ack.value(QStringLiteral("errorType"));
    setParamInner(QStringLiteral("_errorStr"), errorType);
    // A temporary file longer than the source is of another file; without it
    // the next attempt starts again from 0.
    if (errorType == QLatin1String("OffsetError") && sizeOk && fileSize >= 0 && offset > fileSize)
      removeFile(tmpFile);
    return fail(QStringLiteral("%1: TaskParam Nak.").arg(name));
  }
  if (!sizeOk || fileSize < 0 || *done > fileSize)
    return fail(QStringLiteral("%1: get offset[%2] fileSize[%3] failed.").arg(name).arg(*done).arg(fileSize));
  *total = fileSize;
  if (!transfer)
    return true;
  checkStatus();

  QString targetFolder = QFileInfo(target).path();
  if (!mkdir(targetFolder))
    return fail(QStringLiteral("%1: mkdir %2 failed.").arg(name, targetFolder));
  // The folder is new: the file can be locked only now, and must still be
  // what the offset was taken from.
  if (!m_tmpLock.isHeld() && (!m_tmpLock.acquire(tmpFile, TmpLockTimeoutMs) || QFileInfo(tmpFile).size() != offset))
    return fail(QStringLiteral("%1: temporary file %2 busy.").arg(name, tmpFile));
  if (!createStream(tmpFile, static_cast<int>(std::ios::out | std::ios::app | std::ios::binary)))
    return fail(QStringLiteral("%1: createStream %2 failed.").arg(name, target));
  std::fstream* stream = getStream();
  if (!stream)
    return fail(QStringLiteral("%1: getStream %2 failed.").arg(name, target));
  const int socket = getParam(QStringLiteral("clientSocket"), QString()).toInt();
  const int64_t received =
    UDT::recvfile(socket, *stream, *reinterpret_cast<int64_t*>(done), fileSize - offset, RecvBlock);
  setParam(QStringLiteral("transferEndSize"), QString::number(*done));
  destroyStream();
  if (received == UDT::ERROR) {
    const QString error = transportError();
    checkStatus();
    return fail(QStringLiteral("%1: recvfile %2 failed.\n%3").arg(name, target, error));
  }

  if (verify != QLatin1String("false")) {
    QString value;
    const bool match = fileVerifyValue(tmpFile, verify, value) && value == serverValue;
    if (!match)
      removeFile(tmpFile);
    if (!send(7, serializeParam({{QStringLiteral("verifyResult"), match ? QStringLiteral("true") : QStringLiteral("false")}})))
      return fail(QStringLiteral("%1: send FileVerifyResult failed.").arg(name));
    if (!match)
      return fail(QStringLiteral("%1: FileVerify failed.").arg(name));
  }
  // One rename replaces an existing local file, so a failed rename keeps it.
  if (std::rename(QFile::encodeName(tmpFile).constData(), QFile::encodeName(target).constData()) != 0)
    return fail(QStringLiteral("%1: rename %2 to %3 failed.").arg(name, tmpFile, target));
  if (!send(8, serializeParam({{QStringLiteral("fileName"), fileName}})))
    return fail(QStringLiteral("%1: send %2 failed.").arg(name).arg(8));
  return true;
}

bool RuxoHandler2_0_0::downloadRespond()
{
  const QString name = QStringLiteral("downloadRespond");
  const auto fail = [&](const QString& text) {
    log(QStringLiteral("error"), text);
    return false;
  };

  const QString fileName = getParam(QStringLiteral("fileName"), QString());
  const QString srcPath = getParam(QStringLiteral("srcPath"), QString());
  const QString appKey = getParam(QStringLiteral("appKey"), QString());
  const QString verify = getParam(QStringLiteral("bVerify"), QString());
  bool offsetOk = false;
  qint64 offset = getParam(QStringLiteral("offset"), QString()).toLongLong(&offsetOk);
  setParam(QStringLiteral("transferBeginSize"), QString::number(offset));

  if (!isVerifyMode(verify)) {
    fail(QStringLiteral("%1: verify mode [%2] unknown.").arg(name, verify));
    return refuse(name, QStringLiteral("InvalidParam"));
  }
  const QString folder = userFolder(name, appKey);
  if (folder.isEmpty())
    return false;
  QString source = pathJoin(pathJoin(folder, srcPath), fileName);
  if (fileName.isEmpty() || !isSafeRelative(srcPath) || !isSafeRelative(fileName) || !isBelow(folder, source, false)) {
    fail(QStringLiteral("%1: path %2 refused.").arg(name, source));
    return refuse(name, QStringLiteral("InvalidPath"));
  }
  log(QStringLiteral("info"), QStringLiteral("%1: %2 ...").arg(name, source));

  const QFileInfo info(source);
  const bool exists = info.exists() && !info.isDir();
  const qint64 size = exists ? info.size() : 0;
  if (!exists) {
    setParam(QStringLiteral("path"), source);
    setParam(QStringLiteral("fileSize"), QString::number(size));
    sendTaskParamAck(name, {{QStringLiteral("ackRespond"), QStringLiteral("false")},
                            {QStringLiteral("fileSize"), QString::number(size)},
                            {QStringLiteral("verifyValue"), QString()},
                            {QStringLiteral("bTransfer"), QStringLiteral("true")},
                            {QStringLiteral("errorType"), QStringLiteral("FileNotExist")}});
    return fail(QStringLiteral("%1: file %2 not exist.").arg(name, source));
  }
  if (!offsetOk || offset < 0 || offset > size) {
    fail(QStringLiteral("%1: get offset[%2] fileSize[%3] failed.").arg(name).arg(offset).arg(size));
    return refuse(name, QStringLiteral("OffsetError"), {{QStringLiteral("fileSize"), QString::number(size)}});
  }

  bool transfer = true;
  QString serverValue;
  if (verify != QLatin1String("false")) {
    if (!fileVerifyValue(source, verify, serverValue)) {
      fail(QStringLiteral("%1: calc FileVerifyValue failed.").arg(name));
      return refuse(name, QStringLiteral("VerifyError"));
    }
    const QString clientValue = getParam(QStringLiteral("verifyValue"), QString());
    transfer = clientValue.isEmpty() || clientValue != serverValue;
  }
  setParam(QStringLiteral("path"), source);
  setParam(QStringLiteral("fileSize"), QString::number(size));
  if (!sendTaskParamAck(name, {{QStringLiteral("ackRespond"), QStringLiteral("true")},
                               {QStringLiteral("fileSize"), QString::number(size)},
                               {QStringLiteral("verifyValue"), serverValue},
                               {QStringLiteral("bTransfer"), transfer ? QStringLiteral("true") : QStringLiteral("false")}}))
    return false;
  if (!transfer)
    return true;
  checkStatus();

  if (!createStream(source, static_cast<int>(std::ios::in | std::ios::binary)))
    return fail(QStringLiteral("%1: createStream %2 failed.").arg(name, source));
  std::fstream* stream = getStream();
  if (!stream)
    return fail(QStringLiteral("%1: getStream %2 failed.").arg(name, source));
  const int socket = getParam(QStringLiteral("serverSocket"), QString()).toInt();
  int64_t position = offset;
  const int64_t sent = UDT::sendfile(socket, *stream, position, size - offset, SendBlock);
  setParam(QStringLiteral("transferEndSize"), QString::number(position));
  destroyStream();
  if (sent == UDT::ERROR) {
    const QString error = transportError();
    checkStatus();
    return fail(QStringLiteral("%1: sendfile %2 failed.\n%3").arg(name, source, error));
  }

  QString payload;
  if (verify != QLatin1String("false")) {
    if (!recv(7, payload))
      return fail(QStringLiteral("%1: recv FileVerifyResult failed.").arg(name));
    if (unSerializeParam(payload).value(QStringLiteral("verifyResult")) != QLatin1String("true"))
      return fail(QStringLiteral("%1: FileVerifyResult error.").arg(name));
  }
  if (!recv(8, payload))
    return fail(QStringLiteral("%1: recv %2 failed.").arg(name).arg(8));
  return true;
}

} // namespace RUXO
