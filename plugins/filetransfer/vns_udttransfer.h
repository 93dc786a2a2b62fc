#pragma once

#include "vns_transsettings.h"

#include <ruxo_c.h>

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantMap>

// One file request of the RUXO path, from the hand-over to the end of its
// task.
struct UdtTaskInfo
{
  QString strJobId;
  QString strIdentifier;
  int nRetryCount = 0;
  RUXOCMDTYPE eType = RUXOCMD_UPLOAD;
  // The job was stopped while the request still waited for its task id.
  bool bStopped = false;
  // The bytes of the task's last progress report; -1 before the first.
  qint64 nShown = -1;
};

// The RUXO path: one RUXO task per file request, results and progress back
// to the service object. Lives on the GUI thread.
class VNUdtTransfer : public QObject
{
  Q_OBJECT

public:
  explicit VNUdtTransfer(QObject* parent = nullptr);
  ~VNUdtTransfer() override;

  // Whether server, port, root path, user name, sub-center id and
  // application name are all known, so requests can be handed on.
  bool IsReady() const;
  // The task configuration every new task gets.
  RuxoTransConfig MakeTransConfig() const;

signals:
  void DownloadProgress(QString strTaskId, qint64 bytesReceived, qint64 bytesTotal);
  void UploadProgress(QString strTaskId, qint64 bytesSent, qint64 bytesTotal);
  void DownloadFinish(QString strTaskId, QVariantMap mapInfo);
  void UploadFinish(QString strTaskId, QVariantMap mapInfo);

public slots:
  // How long a request waits for each protocol message its server owes it;
  // 0 or less: the library's default.
  void SetReplyTimeout(int nTimeoutMs) { m_config.nReplyTimeoutMs = nTimeoutMs; }
  int InitialUdt(QString strServer, QString strPort, QString strMss, QString strRootPath, QString strUserName,
                 QString strSubCenterId, QString strVersion, QString strApp);
  void UpdateConfig(TRANS_SETTINGS transSettings);
  void Upload(QVariantMap mapUploadInfo);
  void Download(QVariantMap mapDownloadInfo);
  void StopUdtTask(QString strId);
  void Quit();

  void StartTasks(QList<RuxoTransTask> tasks, RUXOCMDTYPE eType);
  void TaskProgress(RuxoTransTask task, RuxoProgress ruxoProgress);
  void TaskFinish(RuxoTransTask task);
  void TaskRetrans(RuxoTransTask task);
  void TaskFailed(RuxoTransTask task);
  void TaskPauseEnd(QList<RuxoTransTask> tasks, RUXOCMDTYPE type, bool bFound);
  void TotalTransferSpeed(double fSpeed, RUXOCMDTYPE type);
  // Requests the client did not build because an equal task is still
  // waiting or running.
  void TaskExists(QList<RuxoTransTask> tasks);

private:
  // False when a request with this key already waits for its task id.
  bool AddTaskInfo(const QString& strIdentifier, const QString& strJobId, const QString& strKey, RUXOCMDTYPE eType);
  QString RemoveTaskInfo(qint64 nId);
  // Takes the request waiting under strKey out of the pending map.
  UdtTaskInfo* TakePending(const QString& strKey);
  void ReportFailed(const QString& strIdentifier, RUXOCMDTYPE eType, const QString& strMessage);
  void ReportUploadFailed(const QString& strIdentifier, const QString& strMessage);
  void ReportDownloadFailed(const QString& strIdentifier, const QString& strMessage);
  void ReportUploadSuccess(const QString& strIdentifier);
  void ReportDownloadSuccess(const QString& strIdentifier);
  void EndFailed(qint64 nId, RUXOCMDTYPE eType, const QString& strMessage);
  static QString TaskKey(const RuxoTransTask& task);

  RuxoClient* m_pClient = nullptr;
  RuxoConfig m_config;
  QString m_strRootPath;
  QString m_strSubCenterId;
  QString m_strVersion;
  QString m_strApp;
  bool m_bReady = false;
  QMutex m_pendingLock; // guards m_pending
  QMap<QString, UdtTaskInfo*> m_pending;
  QMap<qint64, UdtTaskInfo*> m_running;
  // The rates of the uploads whose bytes moved, summed over the progress
  // reports since the client's last total.
  double m_dUploadRate = 0.0;
};
