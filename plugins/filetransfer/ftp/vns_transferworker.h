#pragma once

#include "vns_ftp.h"
#include "vns_ftpjobstops.h"
#include "vns_ftpoptions.h"
#include "vns_ftpuploadnotes.h"
#include "vns_workerbase.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <memory>

class QFile;

// Carries out the transfers of one queue, one item at a time, over its own
// FTP session, which it keeps logged in and rebuilds whenever it breaks.
// Lives on its own thread.
class VNTransferWorker : public KWorkerBase
{
  Q_OBJECT

public:
  // strServer is "host" (port 21) or "host:port".
  VNTransferWorker(int nId, const QString& strServer, const VNFtpOptions& options = VNFtpOptions(),
                   QObject* parent = nullptr);
  ~VNTransferWorker() override;

  QString GetJobId() override;

  // The item key that carries the queue's hand-out stamp.
  static const QString HANDOUT_KEY;
  // The result key that asks the queue to put the item back to waiting,
  // with one of the values below; the queue takes it out of the result.
  static const QString REQUEUE_KEY;
  enum Requeue {
    NoRequeue = 0,
    // Not taken: the session was gone by the time the item arrived.
    HandedBack = 1,
    // Failed for want of a working connection, not for anything about the file.
    ConnectionLost = 2
  };
  // The queue's record of stopped jobs: an item whose job was stopped after
  // it was handed out ends as "deleted" instead of being moved. Set before
  // the worker moves to its thread.
  void SetJobStops(const std::shared_ptr<const VNFtpJobStops>& pJobStops) { m_pJobStops = pJobStops; }
  // What the queue's sessions learnt of the server's folders and partial
  // uploads, shared by its workers. Set before the worker moves to its thread.
  void SetUploadNotes(const std::shared_ptr<VNFtpUploadNotes>& pNotes) { m_pUploadNotes = pNotes; }

  // The path's UTF-8 bytes, one per character: the client sends Latin-1, so
  // this puts UTF-8 on the wire.
  static QString ToWireForm(const QString& strPath);
  static void SplitServer(const QString& strServer, QString& strHost, quint16& nPort);

signals:
  void DownloadProgress(const QString& strTaskId, qint64 bytesReceived, qint64 bytesTotal);
  void UploadProgress(const QString& strTaskId, qint64 bytesSent, qint64 bytesTotal);
  void Ready(int nId, bool bReady);
  // Whether the session is logged in; the queue fails its waiting items when
  // no session of it is.
  void LoginState(int nId, bool bLoggedIn);
  // The server turned the login down; the worker tries again later.
  void LoginRefused(int nId, int nErrorCode, const QString& strMessage);

public slots:
  void TransferProgress(qint64 readBytes, qint64 totalBytes);
  void CommandFinished(int nCommandId, bool bHasError);
  void work(QVariantMap mapData) override;
  void FtpStateChanged(int nState);
  void SetHost(QString strServer, QString strUsername, QString strPassword);
  void Abort(QString strJobId);
  void TryConnect();
  bool IsFree();
  void AbortConnect();
  QString GetCommandString(QFtp::Command cmd);
  void TransferTimeout();
  void LogIn();

private slots:
  void RawCommandReply(int nCode, const QString& strText);

private:
  void StartTransfer();
  void EnterFolder(const QString& strFolder);
  QString FolderPrefix(int nParts) const;
  bool IsFolderKnown(const QString& strFolder) const;
  QString Account() const;
  bool RetryWithoutKnownFolders();
  void TransferFile();
  void TransferFinish(int nErrorCode, const QString& strMessage, Requeue eRequeue = NoRequeue);
  // The running item ends with the failed command's error.
  void FailWithCommandError();
  // A download first asks for the size and the modification time of the
  // server's file; the answers come here.
  void DownloadIdentityReply(bool bHasError);
  // Continues the local part when the server's file still has the identity
  // kept with it, else starts it afresh and keeps the new identity.
  void StartDownload();
  void LogTransferLine(qint64 nLocalSize);
  void LogLine(const QString& strText);
  void UpdateReadiness();
  QString Tag() const;

  VNFtpOptions m_options;
  std::shared_ptr<const VNFtpJobStops> m_pJobStops;
  std::shared_ptr<VNFtpUploadNotes> m_pUploadNotes;
  QString m_strServer;
  QString m_strUsername;
  QString m_strPassword;
  QPointer<QFile> m_pLocalFile;
  QString m_strRemotePath;
  QString m_strRemoteFolder;
  QStringList m_remoteFolderParts;
  int m_nFolderIndex = -1;
  QString m_strLocalPath;
  QFtp* m_pFtp = nullptr;
  int m_nTransferType = 0;
  int m_nTransferMode = QFtp::Passive;
  QString m_strErrorMessage;
  QString m_strIdentifier;
  QString m_strJobId;
  int m_nId;
  bool m_bLoggedIn = false;
  bool m_bIdle = true;
  QTimer* m_pTimeoutTimer;
  QElapsedTimer m_lastProgress;
  bool m_bFinished = false;
  QString m_strTempName;

  bool m_bHostSet = false;
  // A new server or account waits for the running item, then reconnects.
  bool m_bReconnectPending = false;
  // The queue asked to end the running item (a stop, a sign-out): the
  // connection is rebuilt for that, not because it was lost.
  bool m_bStopRequested = false;
  // What the queue was last told: free means logged in and idle.
  bool m_bAnnouncedFree = false;
  bool m_bAnnouncedLoggedIn = false;
  qint64 m_nLocalSize = 0;
  int m_nRawCode = 0;
  QString m_strRawText;
  // The identity questions of the download in progress, and the answers.
  enum IdentityStep { IdentityNone, IdentitySetsBinary, IdentityAsksSize, IdentityAsksTime };
  IdentityStep m_eIdentityStep = IdentityNone;
  QString m_strServerSize;
  QString m_strServerTime;
  // The session is in binary mode (a transfer or a TYPE I of it since the
  // login).
  bool m_bBinarySession = false;
  // One timer each, so that repeated failures cannot pile up reconnects.
  QTimer* m_pReconnectTimer;
  QTimer* m_pConnectTimer;
  QTimer* m_pLoginTimer;
  // What this session already did for earlier uploads: the folders it made
  // or entered, and the folder it is in ("" when not known). Both go with
  // the session.
  QSet<QString> m_knownFolders;
  QString m_strSessionFolder;
  QString m_strEnteringFolder;
  // The current upload left out folder steps on the strength of the above,
  // and whether it has gone the whole way again after a failure.
  bool m_bFolderStepsSkipped = false;
  bool m_bFolderRetryDone = false;
};
