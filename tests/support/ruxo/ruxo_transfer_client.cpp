/*
 * Runs a single command of the client engine inside a Qt event loop and turns the outcome into an
 * exit status. The options become the configuration of one task, and the command word sets its
 * type and paths. RuxoClient then reports through signals, whose handlers share a set of
 * unfinished task ids and a few counters. The loop ends once building is over and that set is
 * empty, so a QCoreApplication must already exist.
 */
#include "ruxo_transfer_client.h"

#include "ruxo_tool_support.h"

#include <ruxo_c.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cstdio>

namespace RuxoTool {

// Returns 2 for an unknown command before a client exists, so stopHook is not called then.
// Otherwise stopHook runs twice and must not be empty, as calling an empty std::function throws.
int runWithClient(const ClientOptions& options, std::function<void(std::function<void(bool)>)> stopHook)
{
  const QString op = options.command.value(0);
  RuxoTransTask task;
  RuxoTransConfig& config = task.transConfig;
  config.strRootPath = options.root;
  config.strAppKey = options.appKey;
  config.strAppVersion = options.appVersion;
  config.strSubCenterId = QStringLiteral("tool");
  config.nVerifyMode = options.verifyMode;
  config.bReplace = options.replace;
  // A server that keeps failing the task ends the run: the command line
  // waits for nobody.
  config.nRetryLeft = options.retries;
  RuxoConfig& ruxo = config.ruxoConfig;
  ruxo.nReplyTimeoutMs = options.replyTimeoutMs;
  ruxo.strServer = options.host;
  ruxo.strPort = options.port;
  ruxo.strUserName = options.userName;
  ruxo.nMss = options.mss;
  if (!options.mode.isEmpty())
    ruxo.strMode = options.mode;
  ruxo.dPktSendPeriod = options.period;
  ruxo.dCWndSize = options.window;
  ruxo.dMaxSendRate = options.maxRate;
  ruxo.strRemoteMode = options.remoteMode;
  ruxo.dRemotePktSendPeriod = options.remotePeriod;
  ruxo.dRemoteCWndSize = options.remoteWindow;
  ruxo.dRemoteMaxSendRate = options.remoteMaxRate;

  // value() gives an empty string for a missing argument instead of failing.
  const QString first = options.command.value(1);
  const QString second = options.command.value(2);
  if (op == QLatin1String("upload")) {
    const QFileInfo source(first);
    task.eType = RUXOCMD_UPLOAD;
    task.strFileName = source.fileName();
    task.strSrcPath = source.absolutePath();
    task.strDestPath = second;
  } else if (op == QLatin1String("download")) {
    // "a/b/c.bin" has its last slash at 3, giving the name "c.bin" and the source "a/b". Without a
    // slash the index is -1, so mid(0) keeps the whole text and the source stays empty.
    const int slash = first.lastIndexOf(QLatin1Char('/'));
    task.eType = RUXOCMD_DOWNLOAD;
    task.strFileName = first.mid(slash + 1);
    task.strSrcPath = slash < 0 ? QString() : first.left(slash);
    task.strDestPath = QFileInfo(second).absoluteFilePath();
  } else if (op == QLatin1String("mkdir")) {
    task.eType = RUXOCMD_CREATEDIR;
    task.strDestPath = first;
  } else if (op == QLatin1String("upload-folder")) {
    task.eType = RUXOCMD_UPLOADDIR;
    task.strSrcPath = QFileInfo(first).absoluteFilePath();
    task.strDestPath = second;
  } else if (op == QLatin1String("download-folder")) {
    task.eType = RUXOCMD_LIST;
    task.strSrcPath = first;
    task.strDestPath = QFileInfo(second).absoluteFilePath();
  } else {
    std::fprintf(stderr, "error: %s is not a command of the client engine\n", qPrintable(op));
    return 2;
  }

  int status = 0;
  QString error;
  {
    RuxoClient client;
    client.SetMaxConcurrence(RUXOCMD_DOWNLOAD, options.limit);
    client.SetMaxConcurrence(RUXOCMD_UPLOAD, options.limit);
    QSet<qint64> outstanding;
    // The set also starts out empty, so emptiness alone would not tell a finished run from one
    // still being built.
    bool built = false;
    int tasks = 0;
    qint64 bytes = 0;
    int failures = 0;
    int stopped = 0;
    const auto checkDone = [&] {
      if (built && outstanding.isEmpty())
        QCoreApplication::exit(0);
    };
    QObject::connect(&client, &RuxoClient::SigCreate, &client, [&](QList<RuxoTransTask> created, RUXOCMDTYPE type) {
      printLine(QStringLiteral("created %1 %2").arg(static_cast<int>(type)).arg(created.size()));
      // Ids go in before dispatch, so whatever outcome follows finds its id in the set.
      for (const RuxoTransTask& t : qAsConst(created))
        outstanding.insert(t.nId);
      client.DispatchTransTask(created, type);
    });
    QObject::connect(&client, &RuxoClient::SigExistTasks, &client, [&](QList<RuxoTransTask>) {
      built = true;
      checkDone();
    });
    QObject::connect(&client, &RuxoClient::SigFinish, &client,
                     [&](RuxoTransTask t) {
                       // Other types leave the set uncounted: a run that finishes just a
                       // RUXOCMD_CREATEDIR task prints "ok tasks=0 bytes=0".
                       if (t.eType == RUXOCMD_DOWNLOAD || t.eType == RUXOCMD_UPLOAD) {
                         ++tasks;
                         bytes += t.nTotalSize;
                       }
                       outstanding.remove(t.nId);
                       checkDone();
                     },
                     Qt::QueuedConnection);
    // The id stays in the set, so the run keeps waiting for this task.
    QObject::connect(&client, &RuxoClient::SigRetrans, &client,
                     [&](RuxoTransTask t) { printLine(QStringLiteral("retrans %1 %2").arg(t.nId).arg(t.strFileName)); },
                     Qt::QueuedConnection);
    QObject::connect(&client, &RuxoClient::SigFailure, &client,
                     [&](RuxoTransTask t) {
                       printLine(QStringLiteral("failure %1 %2").arg(t.nId).arg(t.strFileName));
                       ++failures;
                       outstanding.remove(t.nId);
                       checkDone();
                     },
                     Qt::QueuedConnection);
    const auto stoppedTasks = [&](QList<RuxoTransTask> list, RUXOCMDTYPE, bool found) {
      if (!found)
        return;
      for (const RuxoTransTask& t : qAsConst(list)) {
        // remove() tells whether the id was still there, so a task that already finished, failed
        // or was reported stopped is not counted again.
        if (outstanding.remove(t.nId))
          ++stopped;
      }
      checkDone();
    };
    QObject::connect(&client, &RuxoClient::SigPauseEnd, &client, stoppedTasks);
    QObject::connect(&client, &RuxoClient::SigCancelEnd, &client, stoppedTasks);
    stopHook([&client](bool cancel) {
      // Runs the stop on the client's own thread, whichever thread calls the hook.
      QMetaObject::invokeMethod(&client, [&client, cancel] {
        for (RUXOCMDTYPE type : {RUXOCMD_DOWNLOAD, RUXOCMD_LISTDIR, RUXOCMD_UPLOAD, RUXOCMD_CREATEDIR})
          cancel ? client.CancelAll(type) : client.PauseAll(type);
      });
    });
    client.BuildTransferTask(task);
    QCoreApplication::exec();
    // The function handed out earlier refers to the client, so its holder has to let go of it
    // before this block destroys the client.
    stopHook(nullptr);
    // Failures outrank stops: one failed and three stopped tasks give "1 tasks failed".
    if (failures > 0) {
      error = QStringLiteral("%1 tasks failed").arg(failures);
      status = 1;
    } else if (stopped > 0) {
      error = QStringLiteral("%1 tasks stopped").arg(stopped);
      status = 1;
    } else {
      printLine(QStringLiteral("ok tasks=%1 bytes=%2").arg(tasks).arg(bytes));
    }
  }
  if (status != 0)
    std::fprintf(stderr, "error: %s\n", qPrintable(error));
  return status;
}

} // namespace RuxoTool
