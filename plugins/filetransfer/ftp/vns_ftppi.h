#pragma once

#include "vns_ftpdtp.h"

#include <QObject>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

// The control connection of one FTP client: sends the raw lines of the
// current client command one at a time, assembles and judges the replies,
// and sets up the data connection for transfers and listings.
class QFtpPI : public QObject
{
  Q_OBJECT

public:
  enum State { Begin = 0, Idle = 1, Waiting = 2, Success = 3, Failure = 4 };
  enum AbortState { None = 0, AbortStarted = 1, WaitForAbortToFinish = 2 };

  explicit QFtpPI(QObject* parent = nullptr);

  void openControlConnection(const QString& host, quint16 port);
  bool sendCommandLines(const QStringList& lines);
  void clearPendingLines();
  void abortTransfer();
  // Ends the control connection from our side (after QUIT was answered).
  void closeControlConnection();

  QString currentLine() const { return m_strCurrentLine; }
  int abortState() const { return m_nAbortState; }
  void setRawCommand(bool b) { m_bRawCommand = b; }
  void setExtendedConnection(bool b) { m_bExtendedConnection = b; }
  void setTransferCommand(int nCommand)
  {
    m_nTransferCommand = qint16(nCommand);
    m_nRemoteSize = -1;
  }
  // The size the server announced for the running download, -1 when unknown.
  qint64 knownRemoteSize() const { return m_nRemoteSize; }
  void setCommandTimeout(int ms) { m_watchdog.setInterval(ms); }
  // RNTO goes out right behind its RNFR instead of after the 350.
  void setPipelining(bool b) { m_bPipelining = b; }
  bool isControlConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
  // True while error() is being emitted for want of a working connection
  // (none, refused, lost, or no answer in time), not for an answer about
  // the file or a local problem.
  bool isConnectionFault() const { return m_bConnectionFault; }

  QFtpDTP dtp;

signals:
  void connectState(int state);
  void finished(const QString& text);
  void error(int code, const QString& text);
  void rawFtpReply(int code, const QString& text);

private slots:
  void hostFound();
  void connected();
  void connectionClosed();
  void delayedCloseFinished();
  void readyRead();
  void error(QAbstractSocket::SocketError e);
  void dtpConnectState(int state);
  void dtpProgress();
  void commandTimeout();

private:
  bool handleReply();
  void HandleSpecialReply(int nCode);
  void sendNextLine();
  void ArmWatchdog();
  // A sign of progress: a running time limit starts again.
  void RestartWatchdog();
  // Fails the running command and drops the session: what a peer that breaks
  // the protocol gets, since nothing it sends next can be trusted.
  void FailAndDrop(const QString& strText, bool bConnectionFault = false);
  void EmitConnectionError(int nCode, const QString& strText);
  bool RestartUpload();
  bool RestartDownload();
  // The reply of a line that was sent ahead for a command since dropped.
  bool SkipDroppedReply();
  // A new session, or none: no reply is owed for lines sent ahead.
  void ForgetSentAhead();

  QTcpSocket m_socket;
  QTimer m_watchdog;
  bool m_bRawCommand = false;
  bool m_bExtendedConnection = true;
  qint16 m_nTransferCommand = 0;
  QString m_strReplyText;
  signed char m_replyCode[3] = {0, 0, 0};
  bool m_bAssembling = false;
  State m_state = Begin;
  int m_nAbortState = None;
  QStringList m_pendingLines;
  QString m_strCurrentLine;
  bool m_bWaitForDtpToConnect = false;
  bool m_bWaitForDtpToClose = false;
  // Moves on whenever the client hands over or drops lines: a slot of ours
  // that emitted error() must not go on with lines that are no longer its own.
  int m_nEpoch = 0;
  bool m_bClosedReported = true;
  qint64 m_nRemoteSize = -1;
  bool m_bPipelining = false;
  // Lines written behind the current line, before its answer; each becomes
  // the current line in turn without being written again.
  QStringList m_writtenAhead;
  // The current line's final reply has come.
  bool m_bCurrentAnswered = true;
  // Replies still to come for lines sent ahead of a command that has been
  // dropped (its first line failed, or an abort); they are read and
  // discarded before any new line goes out.
  int m_nRepliesToSkip = 0;
  // A line or the end of a command waits for those replies.
  bool m_bSendAfterSkip = false;
  bool m_bConnectionFault = false;
};
