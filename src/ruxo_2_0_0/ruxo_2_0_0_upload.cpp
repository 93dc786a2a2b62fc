// Upload: the client end sends one local file; the server end receives it into
// a temporary file beside the target, resumes from that file's size, checks it
// and moves it into place.

#include "ruxo_2_0_0_handler.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace RUXO {

namespace {

// The size the status call reports: a symbolic link counts as what it names.
qint64 statSize(const QString& path)
{
  struct stat info;
  // A path that cannot be read counts as 0 bytes, the same as an empty file, so the caller tests
  // for existence on its own.
  if (::stat(QFile::encodeName(path).constData(), &info) != 0)
    return 0;
  return static_cast<qint64>(info.st_size);
}

} // namespace

// Describes the source to the server in a task, reads from the answer whether and from where to
// send, and only then sends the bytes. It returns true without sending when the server says that
// no transfer is needed.
bool RuxoHandler2_0_0::uploadRequest()
{
  const QString name = QStringLiteral("uploadRequest");
  const auto fail = [&](const QString& text) {
    log(QStringLiteral("error"), text);
    return false;
  };

  const QString fileName = getParam(QStringLiteral("fileName"), QString());
  const QString srcPath = getParam(QStringLiteral("srcPath"), QString());
  const QString verify = getParam(QStringLiteral("bVerify"), QString());
  QMap<QString, QString> task;
  qint64* total = nullptr;
  qint64* done = nullptr;
  if (!clientTransferStart(name,
                           {QStringLiteral("operator"), QStringLiteral("fileName"), QStringLiteral("destPath"),
                            QStringLiteral("rootPath"), QStringLiteral("userName"), QStringLiteral("appKey"),
                            QStringLiteral("appVersion"), QStringLiteral("bVerify"), QStringLiteral("bReplace")},
                           task, total, done))
    return false;

  QString source = pathJoin(srcPath, fileName);
  const qint64 size = statSize(source);
  task.insert(QStringLiteral("fileSize"), QString::number(size));
  // The value is computed before the exchange because the server compares it with its own copy to
  // decide whether a transfer is needed. Only the exact text "false" skips this.
  if (verify != QLatin1String("false")) {
    QString value;
    if (!fileVerifyValue(source, verify, value))
      return fail(QStringLiteral("%1: calc FileVerifyValue failed.").arg(name));
    task.insert(QStringLiteral("verifyValue"), value);
  }
  storeProgress(total, size);
  if (!exist(source))
    return fail(QStringLiteral("%1: file %2 not exist.").arg(name, source));

  QMap<QString, QString> ack;
  if (!exchangeTaskParam(name, task, ack))
    return false;
  // The two flags default in opposite ways: an answer without ackRespond is a refusal, while one
  // without bTransfer still means that the file must be sent.
  const bool accepted = ack.value(QStringLiteral("ackRespond")) == QLatin1String("true");
  const bool transfer = ack.value(QStringLiteral("bTransfer")) != QLatin1String("false");
  // A missing offset becomes -1, which the range check below rejects when there is something to
  // send.
  const qint64 offset = ack.value(QStringLiteral("offset"), QStringLiteral("-1")).toLongLong();
  storeProgress(done, offset);
  setParam(QStringLiteral("transferBeginSize"), QString::number(offset));
  if (!accepted) {
    // Keeps the server's reason for the refusal, which the log line below does not carry.
    setParamInner(QStringLiteral("_errorStr"), ack.value(QStringLiteral("errorType")));
    return fail(QStringLiteral("%1: TaskParam Nak.").arg(name));
  }
  if (!transfer)
    return true;
  // An offset equal to the size is valid: with 1000 bytes, offset 400 leaves 600 to send and
  // offset 1000 leaves none.
  if (offset < 0 || offset > size)
    return fail(QStringLiteral("%1: get offset[%2] fileSize[%3] failed.").arg(name).arg(offset).arg(size));
  checkStatus();
  return sendFile(name, QStringLiteral("clientSocket"), source, *reinterpret_cast<int64_t*>(done), size, verify);
}

// Decides whether the target needs new content, claims the temporary file, measures how much of it
// is already there and answers with that offset before it receives the rest. Failures before the
// answer go through refuse with an error type; those after it only return false.
bool RuxoHandler2_0_0::uploadRespond()
{
  const QString name = QStringLiteral("uploadRespond");
  const auto fail = [&](const QString& text) {
    log(QStringLiteral("error"), text);
    return false;
  };

  const QString fileName = getParam(QStringLiteral("fileName"), QString());
  const QString destPath = getParam(QStringLiteral("destPath"), QString());
  const int fileMode = modeOf(getParam(QStringLiteral("fileMod"), QString()));
  const int dirMode = modeOf(getParam(QStringLiteral("dirMod"), QString()));
  const QString verify = getParam(QStringLiteral("bVerify"), QString());
  const bool replace = getParam(QStringLiteral("bReplace"), QString()) == QLatin1String("true");
  bool sizeOk = false;
  const qint64 fileSize = getParam(QStringLiteral("fileSize"), QString()).toLongLong(&sizeOk);
  const QString clientValue =
    verify != QLatin1String("false") ? getParam(QStringLiteral("verifyValue"), QString()) : QString();

  if (!isVerifyMode(verify)) {
    fail(QStringLiteral("%1: verify mode [%2] unknown.").arg(name, verify));
    return refuse(name, QStringLiteral("InvalidParam"));
  }
  QString folder;
  QString target;
  if (!userFilePath(name, destPath, fileName, folder, target))
    return false;

  // Without verification an existing target is kept unless bReplace is "true". With verification
  // bReplace plays no part: equal values skip the transfer, and a target whose value cannot be
  // computed is sent again.
  const bool existed = exist(target);
  bool transfer = true;
  if (existed && !replace && verify == QLatin1String("false")) {
    transfer = false;
  } else if (existed && verify != QLatin1String("false")) {
    QString targetValue;
    transfer = !fileVerifyValue(target, verify, targetValue) || targetValue != clientValue;
  }

  setParam(QStringLiteral("path"), target);
  QString tmpFile = generateTmpFilePath(target);
  if (!setParam(QStringLiteral("tmpFilePath"), tmpFile)) {
    fail(QStringLiteral("%1: setParam tmpFilePath %2 failed.").arg(name, tmpFile));
    return refuse(name, QStringLiteral("InvalidParam"));
  }
  // Missing or non-numeric size text clears sizeOk; a size of 0 is accepted, so empty files can be
  // uploaded.
  if (!sizeOk || fileSize < 0) {
    fail(QStringLiteral("%1: get offset[%2] fileSize[%3] failed.").arg(name).arg(0).arg(fileSize));
    return refuse(name, QStringLiteral("OffsetError"));
  }
  // The lock comes before the size is read, so that the offset sent to the client still holds when
  // receiving starts. An upload that needs no transfer takes no lock.
  if (transfer && !lockTmpFile(name, tmpFile)) {
    fail(QStringLiteral("%1: temporary file %2 busy.").arg(name, tmpFile));
    return refuse(name, QStringLiteral("FileBusy"));
  }
  // A temporary file that does not exist has size 0, so a first attempt starts at the beginning.
  qint64 offset = QFileInfo(tmpFile).size();
  // With 700 bytes held and a file of 500, the offset goes back to 0. The temporary file is
  // emptied only when a transfer is due, since only then is the lock held.
  if (offset > fileSize) {
    // The source shrank since the last attempt: what the temporary file holds
    // is of another file, and keeping it would fail every attempt.
    if (transfer) {
      log(QStringLiteral("warning"),
          QStringLiteral("%1: temporary file %2 longer than the file, starting again.").arg(name, tmpFile));
      QFile::resize(tmpFile, 0);
    }
    offset = 0;
  }
  setParam(QStringLiteral("transferBeginSize"), QString::number(offset));

  if (!sendTaskParamAck(name, {{QStringLiteral("ackRespond"), QStringLiteral("true")},
                               {QStringLiteral("bTransfer"), transfer ? QStringLiteral("true") : QStringLiteral("false")},
                               {QStringLiteral("offset"), QString::number(offset)}}))
    return false;
  if (!transfer)
    return true;
  checkStatus();

  // Folders are made only after the early return above, so an upload that needs no transfer
  // creates none and changes no modes.
  QString targetFolder = QFileInfo(target).path();
  if (!mkdir(targetFolder))
    return fail(QStringLiteral("%1: mkdir %2 failed.").arg(name, targetFolder));
  if (!chmodRecursively(folder, targetFolder, dirMode))
    return fail(QStringLiteral("%1: chmodRecursively %2 failed.").arg(name, targetFolder));
  int64_t position = offset;
  return receiveFile(name, QStringLiteral("serverSocket"), target, tmpFile, position, fileSize, verify, clientValue,
                     fileMode, fileName);
}

} // namespace RUXO
