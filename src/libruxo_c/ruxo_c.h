#pragma once

#include "ruxo_c_global.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <limits>

// Task and queue types. The bits: 1 download side, 2 upload side, 16 a folder
// as the caller hands it in, 32 a directory operation.
enum RUXOCMDTYPE : qint32 {
  RUXOCMD_DOWNLOAD = 1,
  RUXOCMD_UPLOAD = 2,
  RUXOCMD_LIST = 17,
  RUXOCMD_UPLOADDIR = 18,
  RUXOCMD_LISTDIR = 33,
  RUXOCMD_CREATEDIR = 34,
  RUXOCMD_UNKNOWN = 255
};

// Status bits of a request (a task's nStatus holds a set of them).
enum RuxoRequestState : int {
  RUXO_STATE_PROTOCOL_SENT = 1,
  RUXO_STATE_PROTOCOL_ACKED = 2,
  RUXO_STATE_TRANSFERRING = 4,
  RUXO_STATE_PAUSING = 16,
  RUXO_STATE_PAUSED = 32,
  RUXO_STATE_CANCELLING = 64,
  RUXO_STATE_FAILED = 256,
  RUXO_STATE_ENDED = 4096,
  RUXO_STATE_DROP_CONNECTION = 8192
};

// The single progress code a set of status bits shows.
inline int RuxoStateCode(int bits)
{
  for (int code : {RUXO_STATE_ENDED, RUXO_STATE_PAUSED, RUXO_STATE_PAUSING, RUXO_STATE_CANCELLING,
                   RUXO_STATE_TRANSFERRING, RUXO_STATE_PROTOCOL_SENT}) {
    if (bits & code)
      return code;
  }
  return bits & RUXO_STATE_PROTOCOL_ACKED;
}

struct RuxoConfig
{
  QString strMode = QStringLiteral("fair");
  double dPktSendPeriod = 100.0;
  double dCWndSize = 5000.0;
  double dMaxSendRate = -1.0; // bytes per second, negative: unlimited
  QString strRemoteMode;
  double dRemotePktSendPeriod = 100.0;
  double dRemoteCWndSize = 5000.0;
  double dRemoteMaxSendRate = -1.0;
  QString strServer;
  QString strPort;
  QString strUserName;
  int nMss = 1024;
  // How long a request waits for each answer the server owes it, in ms; 0
  // (or less) for the protocol library's default, ten minutes. A server
  // that stays connected and silent then fails the task instead of holding
  // its place in the queue for good.
  int nReplyTimeoutMs = 0;

  RuxoConfig() = default;
  RuxoConfig(const RuxoConfig&) = default;
  RuxoConfig(RuxoConfig&&) = default;
  RuxoConfig& operator=(const RuxoConfig&) = default;
  RuxoConfig& operator=(RuxoConfig&&) = default;
};

struct RuxoAsperaConfig
{
  qint64 nUploadRate = 45000; // KB/s
  int nUploadPolicy = 1;
  qint64 nDownloadRate = 45000;
  int nDownloadPolicy = 1;
  bool bMeasureBandwidth = false;
  bool bKeepAlive = true;
  QString strHost;
  QString strAsperaPort;
  QString strAsperaUser;
  QString strAsperaPassword;

  RuxoAsperaConfig() = default;
  RuxoAsperaConfig(const RuxoAsperaConfig&) = default;
  RuxoAsperaConfig(RuxoAsperaConfig&&) = default;
  RuxoAsperaConfig& operator=(const RuxoAsperaConfig&) = default;
  RuxoAsperaConfig& operator=(RuxoAsperaConfig&&) = default;
};

struct RuxoTransConfig
{
  int nUploadMethod = 0;   // 0 RUXO, 1 Aspera
  int nDownloadMethod = 0; // 0 RUXO, 1 Aspera
  RuxoConfig ruxoConfig;
  RuxoAsperaConfig asperaConfig;
  QString strSubCenterId;
  QString strRootPath;
  QString strAppKey;
  QString strAppVersion;
  int nVerifyMode = 0; // 0 "false", 1 "fileattr", 2 "true", 3 "md5"
  bool bReplace = false;
  bool bRetry = true;
  qint64 nRetryLeft = std::numeric_limits<qint64>::max();

  RuxoTransConfig() = default;
  RuxoTransConfig(const RuxoTransConfig&) = default;
  RuxoTransConfig(RuxoTransConfig&&) = default;
  RuxoTransConfig& operator=(const RuxoTransConfig&) = default;
  RuxoTransConfig& operator=(RuxoTransConfig&&) = default;
};

class RuxoTransTask
{
public:
  qint64 nId = -1;
  RUXOCMDTYPE eType = RUXOCMD_UNKNOWN;
  int nStatus = 0;
  qint64 nUserData = 0;
  qint64 nTotalSize = 0;
  int nServerSocket = -1;
  QString strFileName;
  QString strSrcPath;
  QString strDestPath;
  RuxoTransConfig transConfig;
  // Why the task's last failed attempt failed, as its request named it
  // ("ReplyTimeout", "FileNotExist", the handler's text); empty when none
  // failed or the request could not tell.
  QString strError;

  RuxoTransTask() = default;
  RuxoTransTask(qint64 id, RUXOCMDTYPE type)
    : nId(id)
    , eType(type)
  {
  }
  RuxoTransTask(const RuxoTransTask&) = default;
  RuxoTransTask(RuxoTransTask&&) = default;
  RuxoTransTask& operator=(const RuxoTransTask&) = default;
  RuxoTransTask& operator=(RuxoTransTask&&) = default;
};

struct RuxoProgress
{
  qint64 nId;
  RUXOCMDTYPE eType;
  double dRate; // Mbit/s
  qint64 nTransferred;
  qint64 nTotal;
  int nState;
};

struct RuxoQueueStatus
{
  int nPending = 0;
  int nRunning = 0;
};

struct RuxoClientSysStatus
{
  int nConnectors = 0;
  RuxoQueueStatus downloadQueue;
  RuxoQueueStatus uploadQueue;
};

Q_DECLARE_METATYPE(RuxoProgress)
Q_DECLARE_METATYPE(RuxoConfig)
Q_DECLARE_METATYPE(RuxoTransConfig)
Q_DECLARE_METATYPE(RuxoClientSysStatus)
Q_DECLARE_METATYPE(RUXOCMDTYPE)
Q_DECLARE_METATYPE(RuxoTransTask)

namespace RUXO {
class RuxoClientPrivate;
}

// Moves files and folders over RUXO: tasks handed in are built (folders
// expanded, ids given) and announced with SigCreate; they run once the caller
// hands them back with DispatchTransTask.
class RUXO_C_EXPORT RuxoClient : public QObject
{
  Q_OBJECT

public:
  explicit RuxoClient(const QString& log4cppProperties = QString());
  ~RuxoClient() override;

  void BuildTransferTask(RuxoTransTask task);
  void BuildTransferTasks(QList<RuxoTransTask> tasks);
  void DispatchTransTask(const RuxoTransTask& task);
  void DispatchTransTask(const QList<RuxoTransTask>& tasks, RUXOCMDTYPE type);
  void StartPausedTask(const QList<RuxoTransTask>& tasks, RUXOCMDTYPE type);
  void Cancel(qint64 nId, RUXOCMDTYPE eType);
  void Pause(qint64 nId, RUXOCMDTYPE eType);
  void CancelAll(RUXOCMDTYPE eType);
  void PauseAll(RUXOCMDTYPE eType);
  void SetMaxConcurrence(RUXOCMDTYPE type, int n);
  void SetRuxoParams(RuxoTransConfig config);
  void ActivateUnreadyTasks(const QMap<QString, QString>& rootPaths);

  // A fresh task id: below 2^32 and unique for the life of the process.
  static qint64 NewTaskId();

Q_SIGNALS:
  void SigCreate(QList<RuxoTransTask> tasks, RUXOCMDTYPE type);
  void SigStart(QList<RuxoTransTask> tasks, RUXOCMDTYPE type);
  void SigFinish(RuxoTransTask task);
  void SigFailure(RuxoTransTask task);
  void SigRetrans(RuxoTransTask task);
  void SigCancelEnd(QList<RuxoTransTask> tasks, RUXOCMDTYPE type, bool found);
  void SigPauseEnd(QList<RuxoTransTask> tasks, RUXOCMDTYPE type, bool found);
  void SigTotalRate(double rate, RUXOCMDTYPE type);
  void SigTaskProgress(RuxoTransTask task, RuxoProgress progress);
  void SigSysStatus(RuxoClientSysStatus status);
  void SigExistTasks(QList<RuxoTransTask> tasks);

public Q_SLOTS:
  void SlotBuildTransferTasks(QList<RuxoTransTask> tasks, int& status);

private:
  RUXO::RuxoClientPrivate* d;
};
