// Listing a folder on the server, all subfolders included, in batches; and
// creating a folder on the server with its missing parents.

#include "ruxo_2_0_0_handler.h"

#include <QDir>
#include <QFileInfo>
#include <QQueue>

namespace RUXO {

namespace {

// A batch goes out as soon as the reply holds more than this many members.
const int BatchLimit = 100;

// Each entry of a listing names a file or folder below the listed folder.
bool isListEntry(const QString& key, const QString& value)
{
  if (value != QLatin1String("file") && value != QLatin1String("dir"))
    return false;
  if (!key.startsWith(QLatin1Char('/')) || key.contains(QLatin1Char('\\')) || RuxoBase::hasControlCharacter(key))
    return false;
  const QStringList names = key.mid(1).split(QLatin1Char('/'));
  for (const QString& name : names) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
      return false;
  }
  return true;
}

} // namespace

bool RuxoHandler2_0_0::listRequest()
{
  const QString name = QStringLiteral("listRequest");
  if (!sendTask(name, {QStringLiteral("operator"), QStringLiteral("srcPath"), QStringLiteral("rootPath"),
                       QStringLiteral("userName"), QStringLiteral("appKey"), QStringLiteral("appVersion")}))
    return false;
  checkStatus();
  QString payload;
  while (true) {
    if (!recv(9, payload)) {
      log(QStringLiteral("error"), QStringLiteral("%1: recv ListContent failed.").arg(name));
      return false;
    }
    QMap<QString, QString> batch = unSerializeParam(payload);
    const bool last = batch.value(QStringLiteral("bLast")) == QLatin1String("true");
    batch.remove(QStringLiteral("bLast"));
    // Whoever receives the batch makes local files and folders from it: an
    // entry that leads out of the listed folder ends the task unseen.
    for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
      if (!isListEntry(it.key(), it.value())) {
        // Named, so that the caller does not ask again: the server would
        // list the same entry again.
        setParamInner(QStringLiteral("_errorStr"), QStringLiteral("ListEntryRefused"));
        log(QStringLiteral("error"), QStringLiteral("%1: ListContent entry [%2] refused.").arg(name, it.key()));
        return false;
      }
    }
    Q_EMIT sigList(batch);
    if (last)
      return true;
    checkStatus();
  }
}

bool RuxoHandler2_0_0::createDirRequest()
{
  return sendTask(QStringLiteral("createDirRequest"),
                  {QStringLiteral("operator"), QStringLiteral("destPath"), QStringLiteral("rootPath"),
                   QStringLiteral("userName"), QStringLiteral("appKey"), QStringLiteral("appVersion")});
}

bool RuxoHandler2_0_0::sendTask(const QString& operation, const QStringList& keys)
{
  QMap<QString, QString> task;
  QMap<QString, QString> ack;
  if (!clientTaskParams(operation, keys, task) || !exchangeTaskParam(operation, task, ack))
    return false;
  if (ack.value(QStringLiteral("ackRespond")) != QLatin1String("true")) {
    setParamInner(QStringLiteral("_errorStr"), ack.value(QStringLiteral("errorType")));
    log(QStringLiteral("error"), QStringLiteral("%1: TaskParam Nak.").arg(operation));
    return false;
  }
  return true;
}

bool RuxoHandler2_0_0::listRespond()
{
  const QString name = QStringLiteral("listRespond");
  QString folder;
  QString listed;
  if (!userFolderPath(name, getParam(QStringLiteral("srcPath"), QString()), folder, listed))
    return false;
  if (!QFileInfo(listed).isDir()) {
    log(QStringLiteral("error"), QStringLiteral("%1: dir %2 is not exist.").arg(name, listed));
    return refuse(name, QStringLiteral("DirNotExist"));
  }
  if (!sendTaskParamAck(name, {{QStringLiteral("ackRespond"), QStringLiteral("true")}}))
    return false;
  checkStatus();

  // The listed folder's path as the walk spells its entries.
  const QString base = QDir(listed).path();
  QQueue<QString> folders;
  folders.enqueue(base);
  QMap<QString, QString> reply = {{QStringLiteral("bLast"), QStringLiteral("false")}};
  while (!folders.isEmpty()) {
    const QString current = folders.dequeue();
    const QFileInfoList entries =
      QDir(current).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
      const QString full = current + QLatin1Char('/') + entry.fileName();
      if (!full.startsWith(base)) {
        log(QStringLiteral("error"), QStringLiteral("%1: get ListContent failed.").arg(name));
        return false;
      }
      QString relative = full.mid(base.size());
      if (!relative.startsWith(QLatin1Char('/')))
        relative.prepend(QLatin1Char('/'));
      // A linked folder is not walked: a link back into the tree would make
      // the walk endless, and one out of it leads outside the listed folder.
      if (entry.isSymLink() && entry.isDir())
        continue;
      if (entry.isDir()) {
        reply.insert(relative, QStringLiteral("dir"));
        folders.enqueue(full);
      } else if (entry.isFile()) {
        reply.insert(relative, QStringLiteral("file"));
      } else {
        continue;
      }
      if (reply.size() > BatchLimit) {
        if (!send(9, serializeParam(reply))) {
          log(QStringLiteral("error"), QStringLiteral("%1: send ListContent failed.").arg(name));
          return false;
        }
        reply.clear();
      }
    }
    checkStatus();
  }
  reply.insert(QStringLiteral("bLast"), QStringLiteral("true"));
  if (!send(9, serializeParam(reply))) {
    log(QStringLiteral("error"), QStringLiteral("%1: send ListContent failed.").arg(name));
    return false;
  }
  return true;
}

bool RuxoHandler2_0_0::createDirRespond()
{
  const QString name = QStringLiteral("createDirRespond");
  const int mode = modeOf(getParam(QStringLiteral("dirMod"), QString()));
  QString folder;
  QString created;
  if (!userFolderPath(name, getParam(QStringLiteral("destPath"), QString()), folder, created))
    return false;
  if (!mkdir(created)) {
    log(QStringLiteral("error"), QStringLiteral("%1: mkdir %2 failed.").arg(name, created));
    return refuse(name, QStringLiteral("CreateDirFailed"));
  }
  if (!chmodRecursively(folder, created, mode)) {
    log(QStringLiteral("error"), QStringLiteral("%1: chmodRecursively %2 failed.").arg(name, created));
    return refuse(name, QStringLiteral("CreateDirFailed"));
  }
  return sendTaskParamAck(name, {{QStringLiteral("ackRespond"), QStringLiteral("true")}});
}

} // namespace RUXO
