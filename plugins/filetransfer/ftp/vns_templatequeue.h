#pragma once

#include "vns_ftpjobstops.h"
#include "vns_ftpuploadnotes.h"
#include "vns_ftpoptions.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>

class QThread;
class QTimer;
class VNTransferWorker;

// The FTP items of one direction: waits them in a FIFO list and hands each to
// a free worker of its fixed pool, one worker thread per FTP session.
// Lives on the GUI thread; Add and Stop may be called from any thread.
class VNTemplateQueue : public QObject
{
  Q_OBJECT

public:
  VNTemplateQueue(int nWorkers, int nInterval, QString strServer, QString strType,
                  const VNFtpOptions& options = VNFtpOptions(), QObject* parent = nullptr);
  ~VNTemplateQueue() override;

  void Add(QVariantMap mapData);
  int Stop(QString strJobId);
  void AbortAll();
  void SetHost(const QString& strServer, QString strUsername, QString strPassword);
  void StartTimer();
  void TransferModeChanged();

signals:
  void work(QVariantMap mapData);
  void finished(QString strId, QVariantMap mapData);
  void DownloadProgress(QString strTaskId, qint64 bytesReceived, qint64 bytesTotal);
  void UploadProgress(QString strTaskId, qint64 bytesSent, qint64 bytesTotal);
  void abort(QString strJobId);
  void setHost(QString strServer, QString strUsername, QString strPassword);

public slots:
  void AllocWork();
  void CreateWorker();
  void Finished(QString strId, QVariantMap mapData);
  void WorkerReady(int nId, bool bReady);

private slots:
  void WorkerLoginState(int nId, bool bLoggedIn);
  void WorkerLoginRefused(int nId, int nErrorCode, const QString& strMessage);

private:
  struct Failure {
    QString strId;
    int nCode;
    QString strMessage;
  };
  typedef QList<Failure> Failures;
  struct Waiting {
    QVariantMap item;
    qint64 nAddedMs; // on m_clock; not handed out before
    // Times it went back to waiting after a lost connection.
    int nTries = 0;
  };
  void Fail(const Failures& failures);
  // Runs a hand-out pass on the queue's thread soon; a burst costs one.
  void PostPass();
  // Whether an item that failed for want of a connection may wait again;
  // if so, it does, after its back-off. The lock is held by the caller.
  bool Requeue(Waiting waiting, const QString& strReason);
  // The waiting item's result when it cannot be handed out: "deleted" for a
  // cancelled one, otherwise the given error.
  static Failure FailureFor(const QVariantMap& item, int nCode, const QString& strMessage);

  int m_nWorkers;
  VNFtpOptions m_options;
  QTimer* m_pTimer;
  QMap<VNTransferWorker*, QThread*> m_workers;
  QString m_strServer;
  QString m_strType;
  QElapsedTimer m_clock;
  // Shared with the workers, which check it when they take an item.
  std::shared_ptr<VNFtpJobStops> m_pJobStops;
  std::shared_ptr<VNFtpUploadNotes> m_pUploadNotes;
  // Guards m_pending, m_free, m_inProgress, m_loggedIn, m_nNoSessionSinceMs,
  // m_bStarted and m_bPassPosted.
  // Signals go out only after it is released, so their receivers may call
  // back into the queue.
  QMutex m_mutex;
  QList<Waiting> m_pending;
  QList<int> m_free;
  // The items handed out, by identifier, as they were handed out.
  QHash<QString, Waiting> m_inProgress;
  QSet<int> m_loggedIn;
  // Since when (on m_clock) no worker has been logged in; -1 while one is, or
  // before the host is known.
  qint64 m_nNoSessionSinceMs = -1;
  // StartTimer was called: from then on an added item or a free worker runs
  // a pass at once.
  bool m_bStarted = false;
  // A pass is posted to the queue's thread and has not run yet.
  bool m_bPassPosted = false;
};
