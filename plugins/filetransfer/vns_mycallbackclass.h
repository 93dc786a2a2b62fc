#pragma once

#include <faspmanager.h>

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QWaitCondition>

// The event receiver of one persistent FASP job: the job manager calls
// ReceiveCallback on the job's event thread; the receiver keeps the session
// state the Aspera path waits on, matches each file event to the identifier
// the file was added with, and reports progress, one result per added file,
// the stop of a finished job and the end of its session.
//
// Lives on the Aspera thread; its signals are emitted on the event thread.
class MyCallbackClass : public QObject
{
  Q_OBJECT

public:
  enum SessionState { SessionWaiting = 0, SessionStarted = 1, SessionEnded = 2 };

  explicit MyCallbackClass(QObject* parent = nullptr);
  ~MyCallbackClass() override;

  int GetState() const;
  // Blocks while the session state equals nState, at most nTimeoutMs;
  // returns the state then.
  int WaitWhileState(int nState, int nTimeoutMs) const;
  // Blocks until the session has ended, at most nTimeoutMs; true when it has.
  bool WaitForEnd(int nTimeoutMs) const;

  void SetTotal(int nTotal);
  void SetFinished(int nFinished);
  // Registers a file added to the job. One local file added twice to the
  // same job is reported twice, in the order it was added.
  void AddTask(QString strKey, QString strIdentifier, int nType);
  // Takes back a registration whose file the manager refused; false when
  // it is gone already (the session's end has failed it).
  bool DropTask(const QString& strKey, const QString& strIdentifier);

  // The job manager's entry point, on the job's event thread.
  void ReceiveCallback(Aspera::FaspManager::callback_event_e eEvent, const Aspera::FaspManager::JobStats* pJobStats,
                       const Aspera::FaspManager::FileStats* pFileStats);

  // The form a local path takes in task keys; the manager reports the path
  // the file was added with, which went through the same form.
  static QString NormalisedPath(const QString& strPath);

signals:
  void DownloadProgress(QString strTaskId, qint64 bytesReceived, qint64 bytesTotal);
  void UploadProgress(QString strTaskId, qint64 bytesSent, qint64 bytesTotal);
  void DownloadFinish(QString strTaskId, QVariantMap mapInfo);
  void UploadFinish(QString strTaskId, QVariantMap mapInfo);
  void ClearAsperaJob(QString strJobId);
  void StopAsperaJob(QString strJobId);
  void Rate(int nType, qint64 nRate);

public slots:
  void TriggerTransferModeChanged(int nMode);

private:
  struct TaskEntry
  {
    QString strIdentifier;
    int nType = 0;
  };

  void HandleFileStopped(const Aspera::FaspManager::JobStats* pJobStats, const char* szFileName, int nErrorCode,
                         const char* szMessage);
  void HandleSesstionStopped(const char* szJobId, const char* szReason);
  // The identifier (and in pType the direction) of the file's oldest
  // registration, or an empty text for a file this job never took; bRemove
  // drops that registration.
  QString TakeIdentifier(const char* szFileName, const char* szJobId, bool bRemove, int* pType = nullptr);

  // Guards every field below; m_stateChanged is signalled with it held.
  mutable QMutex m_lock;
  mutable QWaitCondition m_stateChanged;
  int m_nState = SessionWaiting;
  int m_nFinished = 0;
  int m_nTotal = 0;
  QMap<QString, QList<TaskEntry>> m_tasks;
  bool m_bSessionEndHandled = false;
  int m_nTransferMode = 2;
  bool m_bStopRequested = false;
};
