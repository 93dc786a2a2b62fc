/*
 * Forwards the public client calls to a private object d and relays d's signals outwards. The work
 * done here is building: SlotBuildTransferTasks, reached through d's SigInitTasks, sorts a batch
 * by type, expands upload folders into single files, gives each new task an id and announces it
 * with SigCreate. Tasks that d already knows are reported with SigExistTasks instead. Announcing
 * starts nothing; the caller has to pass the tasks to DispatchTransTask. The batch status is read
 * again during building, so a cancel or pause can take effect midway.
 */
#include "ruxo_c.h"

#include "ruxo_c_private.h"

#include <log4cpp/BasicLayout.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/FileAppender.hh>
#include <log4cpp/PropertyConfigurator.hh>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace {

// An empty argument selects the property file beside the executable, which needs a
// QCoreApplication to exist already.
void configureLogging(const QString& properties)
{
  const QString path = properties.isEmpty()
                         ? QStringLiteral("%1/ruxo_c.log4cpp.properties").arg(QCoreApplication::applicationDirPath())
                         : properties;
  try {
    log4cpp::PropertyConfigurator::configure(QFile::encodeName(path).toStdString());
    return;
  } catch (const std::exception&) {
  } catch (...) {
  }
  // A missing or broken property file must not take the application down:
  // the lines go to a plain log file in the working directory instead.
  log4cpp::Category& root = log4cpp::Category::getRoot();
  // Appenders set up earlier are kept, so the fallback neither replaces them nor writes each line
  // twice. The root category owns the appender it is given by pointer.
  if (root.getAllAppenders().empty()) {
    auto* appender = new log4cpp::FileAppender("ruxo_c", "ruxo_c.log");
    appender->setLayout(new log4cpp::BasicLayout());
    root.addAppender(appender);
    root.setPriority(log4cpp::Priority::INFO);
  }
  root.warn("ruxo client: log property file %s unusable, basic logging", QFile::encodeName(path).constData());
}

// A run of three slashes therefore keeps two: "a///b" becomes "a//b".
QString collapseSlashes(QString path)
{
  // One left-to-right pass, as the folder walk always did.
  return path.replace(QStringLiteral("//"), QStringLiteral("/"));
}

} // namespace

qint64 RuxoClient::NewTaskId()
{
  // A 32-bit hash of a fresh UUID, drawn again on the rare collision, so that
  // pause, cancel and every signal name exactly one task.
  static QMutex lock;
  // Ids are never taken out again, which keeps them unique even after their tasks have ended.
  static QSet<uint> issued;
  QMutexLocker locker(&lock);
  uint id = 0;
  do {
    id = qHash(QUuid::createUuid(), 0);
  } while (issued.contains(id));
  issued.insert(id);
  // Widening the unsigned value gives 0 to 2^32-1, so an id can never be -1, the mark for "no
  // task".
  return static_cast<qint64>(id);
}

RuxoClient::RuxoClient(const QString& log4cppProperties)
{
  // Queued connections copy their arguments by registered type name, so a type carried by a queued
  // signal below must be registered before it is emitted.
  qRegisterMetaType<RuxoProgress>("RuxoProgress");
  qRegisterMetaType<RuxoConfig>("RuxoConfig");
  qRegisterMetaType<RuxoTransConfig>("RuxoTransConfig");
  qRegisterMetaType<RuxoClientSysStatus>("RuxoClientSysStatus");
  qRegisterMetaType<RUXOCMDTYPE>("RUXOCMDTYPE");
  qRegisterMetaType<RuxoTransTask>("RuxoTransTask");
  qRegisterMetaType<QList<RuxoTransTask>>("QList<RuxoTransTask>");
  qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
  configureLogging(log4cppProperties);
  log4cpp::Category::getRoot().info("RuxoClient startup");
  d = new RUXO::RuxoClientPrivate;
  using P = RUXO::RuxoClientPrivate;
  // Queued signals pass through the event loop of this object's thread. Direct ones are forwarded
  // on the thread that emits them, so a SigFinish can overtake an earlier SigTaskProgress, and
  // directly connected receivers must cope with that thread.
  connect(d, &P::SigCreate, this, &RuxoClient::SigCreate, Qt::QueuedConnection);
  connect(d, &P::SigFinish, this, &RuxoClient::SigFinish, Qt::DirectConnection);
  connect(d, &P::SigFailure, this, &RuxoClient::SigFailure, Qt::DirectConnection);
  connect(d, &P::SigRetrans, this, &RuxoClient::SigRetrans, Qt::DirectConnection);
  connect(d, &P::SigCancelEnd, this, &RuxoClient::SigCancelEnd, Qt::QueuedConnection);
  connect(d, &P::SigPauseEnd, this, &RuxoClient::SigPauseEnd, Qt::QueuedConnection);
  connect(d, &P::SigTotalRate, this, &RuxoClient::SigTotalRate, Qt::QueuedConnection);
  connect(d, &P::SigTaskProgress, this, &RuxoClient::SigTaskProgress, Qt::QueuedConnection);
  connect(d, &P::SigSysStatus, this, &RuxoClient::SigSysStatus, Qt::QueuedConnection);
  // This one has to be direct: the slot takes the status by reference and watches it while it
  // runs, which a queued copy could not offer.
  connect(d, &P::SigInitTasks, this, &RuxoClient::SlotBuildTransferTasks, Qt::DirectConnection);
  connect(d, &P::SigExistTasks, this, &RuxoClient::SigExistTasks, Qt::QueuedConnection);
}

RuxoClient::~RuxoClient()
{
  // Cutting the connections first keeps signals emitted while d is being destroyed from reaching a
  // half-destroyed client.
  disconnect(d, nullptr, this, nullptr);
  delete d;
  d = nullptr;
  log4cpp::Category::getRoot().info("RuxoClient cleanup");
  // This removes the appenders of all log4cpp categories in the process, not just this client's,
  // so it comes after the last log line.
  log4cpp::Category::shutdown();
}

void RuxoClient::BuildTransferTask(RuxoTransTask task)
{
  BuildTransferTasks({task});
}

void RuxoClient::BuildTransferTasks(QList<RuxoTransTask> tasks)
{
  d->AppendBuildBatch(tasks);
}

void RuxoClient::DispatchTransTask(const RuxoTransTask& task)
{
  // A task that was never given an id is dropped silently here; the list overload passes its tasks
  // on unchecked.
  if (task.nId != -1)
    d->DispatchTask(task);
}

void RuxoClient::DispatchTransTask(const QList<RuxoTransTask>& tasks, RUXOCMDTYPE type)
{
  d->DispatchTasks(tasks, type);
}

// Gives paused tasks new ids and announces them with SigStart, without dispatching them. A task d
// still knows goes back as it was handed in, through SigExistTasks. Both signals are emitted even
// when their list is empty.
void RuxoClient::StartPausedTask(const QList<RuxoTransTask>& tasks, RUXOCMDTYPE type)
{
  QList<RuxoTransTask> resumed;
  QList<RuxoTransTask> existing;
  for (const RuxoTransTask& task : tasks) {
    if (d->FindEqualTask(task).nId != -1) {
      existing.append(task);
      continue;
    }
    RuxoTransTask copy = task;
    copy.nId = NewTaskId();
    // The pause turned retrying off so that the stopped run would not come
    // back; the resumed task is a new run, and a failed first connection
    // must not drop it without a word.
    copy.transConfig.bRetry = true;
    resumed.append(copy);
  }
  emit SigStart(resumed, type);
  emit SigExistTasks(existing);
}

void RuxoClient::Cancel(qint64 nId, RUXOCMDTYPE eType)
{
  // Without a running d the request is dropped, and no end signal is emitted from here.
  if (d->IsRunning())
    emit d->SigCancelBegin(nId, eType);
}

void RuxoClient::Pause(qint64 nId, RUXOCMDTYPE eType)
{
  if (d->IsRunning())
    emit d->SigPauseBegin(nId, eType);
}

void RuxoClient::CancelAll(RUXOCMDTYPE eType)
{
  // Batches are marked first and whether or not d runs. SlotBuildTransferTasks tests for this same
  // bit and gives up when it finds it.
  d->MarkBuildBatches(eType, RUXO_STATE_CANCELLING);
  if (d->IsRunning())
    emit d->SigCancelAllBegin(eType);
}

void RuxoClient::PauseAll(RUXOCMDTYPE eType)
{
  // Unlike cancelling, the paused bit does not end a build in SlotBuildTransferTasks: tasks are
  // still created and take the bit over in nStatus.
  d->MarkBuildBatches(eType, RUXO_STATE_PAUSED);
  if (d->IsRunning())
    emit d->SigPauseAllBegin(eType);
}

void RuxoClient::SetMaxConcurrence(RUXOCMDTYPE type, int n)
{
  d->SetMaxConcurrence(type, n);
}

void RuxoClient::SetRuxoParams(RuxoTransConfig config)
{
  d->SetRuxoParams(config);
}

void RuxoClient::ActivateUnreadyTasks(const QMap<QString, QString>& rootPaths)
{
  d->ActivateUnreadyTasks(rootPaths);
}

// Works through the batch one type at a time, in ascending order of the type's value. When a
// cancel is seen it returns at once: tasks already announced stay announced, those collected but
// not yet emitted are lost, and SigExistTasks is not sent.
void RuxoClient::SlotBuildTransferTasks(QList<RuxoTransTask> tasks, int& status)
{
  if (tasks.isEmpty())
    return;
  // Another thread may change the status during the build, so every look at it is a fresh atomic
  // load.
  const auto batchStatus = [&status] { return __atomic_load_n(&status, __ATOMIC_ACQUIRE); };
  QMap<int, QList<RuxoTransTask>> groups;
  for (RuxoTransTask task : tasks) {
    // Both listing types become one here, so that they share a group and are compared with known
    // tasks as the same type.
    if (task.eType == RUXOCMD_LIST)
      task.eType = RUXOCMD_LISTDIR;
    if (batchStatus() & RUXO_STATE_CANCELLING)
      return;
    groups[task.eType].append(task);
  }
  QList<RuxoTransTask> existing;
  // A create-directory task of the folder walk: reported alone, or as existing.
  const auto createDir = [&](const RuxoTransTask& folderTask, const QString& destination) {
    RuxoTransTask mkdir;
    mkdir.eType = RUXOCMD_CREATEDIR;
    mkdir.nUserData = folderTask.nUserData;
    mkdir.transConfig = folderTask.transConfig;
    mkdir.strDestPath = destination;
    mkdir.nStatus = 0;
    if (d->FindEqualTask(mkdir).nId != -1) {
      existing.append(mkdir);
    } else {
      mkdir.nId = NewTaskId();
      emit SigCreate({mkdir}, RUXOCMD_CREATEDIR);
    }
  };
  for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
    const int type = group.key();
    // Types named in neither branch, such as RUXOCMD_UNKNOWN, are passed over without a signal.
    if (type == RUXOCMD_DOWNLOAD || type == RUXOCMD_UPLOAD || type == RUXOCMD_LISTDIR || type == RUXOCMD_CREATEDIR) {
      QList<RuxoTransTask> created;
      for (RuxoTransTask task : group.value()) {
        if (d->FindEqualTask(task).nId != -1) {
          existing.append(task);
          continue;
        }
        const int current = batchStatus();
        if (current & RUXO_STATE_CANCELLING)
          return;
        task.nId = NewTaskId();
        task.nStatus = current;
        created.append(task);
      }
      if (!created.isEmpty())
        emit SigCreate(created, static_cast<RUXOCMDTYPE>(type));
    } else if (type == RUXOCMD_UPLOADDIR) {
      for (RuxoTransTask folderTask : group.value()) {
        // The source folder's own name is added to the target: "/home/pics" sent to "/up" lands in
        // "/up/pics".
        folderTask.strDestPath =
          collapseSlashes(folderTask.strDestPath + QLatin1Char('/') + QDir(folderTask.strSrcPath).dirName());
        // A queue instead of recursion: subfolders are appended and taken from the front, so the
        // tree is walked level by level and its depth costs no stack.
        QList<QString> work{folderTask.strSrcPath};
        createDir(folderTask, folderTask.strDestPath);
        while (!work.isEmpty()) {
          const QString path = work.takeFirst();
          const QDir folder(path);
          QFileInfoList entries =
            folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
          // A linked folder is neither uploaded nor walked, as the server
          // leaves it out of its listings: a link back up the tree would make
          // the walk endless, and one out of it uploads what was not chosen.
          entries.erase(std::remove_if(entries.begin(), entries.end(),
                                       [](const QFileInfo& entry) { return entry.isSymLink() && entry.isDir(); }),
                        entries.end());
          // The path below the source is carried over to the target: with "/up/pics" as target,
          // "/home/pics/2020/may" gives "2020/may" and so "/up/pics/2020/may".
          QString relative = QDir(folderTask.strSrcPath).relativeFilePath(folder.absolutePath());
          if (relative == QLatin1String(".") || relative == QLatin1String("./"))
            relative.clear();
          const QString destination = collapseSlashes(folderTask.strDestPath + QLatin1Char('/') + relative);
          // Only a folder with nothing left to send needs its own create task; one holding just
          // linked folders counts as empty, since those were removed above.
          if (entries.isEmpty()) {
            if (destination != folderTask.strDestPath)
              createDir(folderTask, destination);
            continue;
          }
          QList<RuxoTransTask> created;
          for (const QFileInfo& entry : entries) {
            if (entry.isDir()) {
              work.append(entry.absoluteFilePath());
              continue;
            }
            RuxoTransTask upload;
            upload.eType = RUXOCMD_UPLOAD;
            upload.nStatus = folderTask.nStatus;
            upload.nUserData = folderTask.nUserData;
            upload.transConfig = folderTask.transConfig;
            // The name travels apart from both folders: "/home/pics/2020/a.jpg" gives "a.jpg",
            // source "/home/pics/2020" and target "/up/pics/2020".
            upload.strFileName = entry.fileName();
            upload.strSrcPath = entry.path();
            upload.strDestPath = folderTask.strDestPath + QLatin1Char('/') + relative;
            if (d->FindEqualTask(upload).nId != -1) {
              existing.append(upload);
              continue;
            }
            const int current = batchStatus();
            if (current & RUXO_STATE_CANCELLING)
              return;
            upload.nId = NewTaskId();
            upload.nStatus = current;
            created.append(upload);
          }
          // Files are announced folder by folder, so the caller receives the first tasks of a
          // large tree while the walk goes on.
          if (!created.isEmpty())
            emit SigCreate(created, RUXOCMD_UPLOAD);
        }
      }
    }
  }
  emit SigExistTasks(existing);
}
