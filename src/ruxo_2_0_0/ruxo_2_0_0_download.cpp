// Download: the client end fetches one file into a temporary file beside the
// local target, resumes from that file's size, checks it and moves it into
// place; the server end finds the source and sends it from the client's offset.

#include "ruxo_2_0_0_handler.h"

#include <QFileInfo>

namespace RUXO {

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
  QMap<QString, QString> task;
  qint64* total = nullptr;
  qint64* done = nullptr;
  if (!clientTransferStart(name,
                           {QStringLiteral("operator"), QStringLiteral("fileName"), QStringLiteral("srcPath"),
                            QStringLiteral("rootPath"), QStringLiteral("userName"), QStringLiteral("appKey"),
                            QStringLiteral("appVersion"), QStringLiteral("bVerify")},
                           task, total, done))
    return false;

  QString target = pathJoin(destPath, fileName);
  const bool existed = exist(target);
  if (existed && !replace && verify == QLatin1String("false")) {
    storeProgress(total, QFileInfo(target).size());
    return true;
  }
  QString tmpFile = generateTmpFilePath(target);
  if (!setParam(QStringLiteral("tmpFilePath"), tmpFile))
    return fail(QStringLiteral("%1: setParam tmpFilePath %2 failed.").arg(name, tmpFile));
  if (!lockTmpFile(name, tmpFile))
    return fail(QStringLiteral("%1: temporary file %2 busy.").arg(name, tmpFile));
  const qint64 offset = QFileInfo(tmpFile).size();
  // The server tells only its file's size, and the size alone does not tell
  // a re-rendered frame from the one the temporary file was begun from: a
  // download that goes on from a temporary file (or finds the file already
  // there) has the whole file's digest compared at both ends, also when the
  // task asked for no check. A file that is not the same loses its
  // temporary file and is fetched again from its start by the next try.
  const QString mode = verify == QLatin1String("false") && (offset > 0 || existed) ? QStringLiteral("md5") : verify;
  task.insert(QStringLiteral("bVerify"), mode);
  if (existed && mode != QLatin1String("false")) {
    QString value;
    if (!fileVerifyValue(target, mode, value))
      return fail(QStringLiteral("%1: calc FileVerifyValue failed.").arg(name));
    task.insert(QStringLiteral("verifyValue"), value);
  }
  storeProgress(done, offset);
  setParam(QStringLiteral("transferBeginSize"), QString::number(offset));
  task.insert(QStringLiteral("offset"), QString::number(offset));

  QMap<QString, QString> ack;
  if (!exchangeTaskParam(name, task, ack))
    return false;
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
  storeProgress(total, fileSize);
  if (!transfer)
    return true;
  checkStatus();

  QString targetFolder = QFileInfo(target).path();
  if (!mkdir(targetFolder))
    return fail(QStringLiteral("%1: mkdir %2 failed.").arg(name, targetFolder));
  // A downloaded file keeps the mode the local file system gives it.
  return receiveFile(name, QStringLiteral("clientSocket"), target, tmpFile, *reinterpret_cast<int64_t*>(done),
                     fileSize, mode, serverValue, -1, fileName);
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
  const QString verify = getParam(QStringLiteral("bVerify"), QString());
  bool offsetOk = false;
  qint64 offset = getParam(QStringLiteral("offset"), QString()).toLongLong(&offsetOk);
  setParam(QStringLiteral("transferBeginSize"), QString::number(offset));

  if (!isVerifyMode(verify)) {
    fail(QStringLiteral("%1: verify mode [%2] unknown.").arg(name, verify));
    return refuse(name, QStringLiteral("InvalidParam"));
  }
  QString folder;
  QString source;
  if (!userFilePath(name, srcPath, fileName, folder, source))
    return false;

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
  int64_t position = offset;
  return sendFile(name, QStringLiteral("serverSocket"), source, position, size, verify);
}

} // namespace RUXO
