#pragma once

#include "vns_ftp.h"
#include "vns_ftppi.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

class QIODevice;

// One queued client command: its raw FTP lines, or the host and port of a
// local command, and the source or target of a transfer.
struct QFtpQueuedCommand
{
  QFtpQueuedCommand(QFtp::Command cmd, const QStringList& raw);

  int id;
  QFtp::Command command;
  QStringList rawCmds;
  bool is_ba = false;
  QByteArray ba;
  QIODevice* dev = nullptr;
  // Set when an argument could have smuggled a second command onto the line.
  QString strInvalid;
};

class QFtpPrivate
{
public:
  explicit QFtpPrivate(QFtp* q)
      : pi(q)
  {
  }
  ~QFtpPrivate() { qDeleteAll(pending); }

  int queueCommand(QFtp* q, QFtpQueuedCommand* cmd);

  QFtpPI pi;
  QList<QFtpQueuedCommand*> pending;
  bool closeWaiting = false;
  int state = QFtp::Unconnected;
  int transferMode = QFtp::Passive;
  int error = QFtp::NoError;
  QString errorString;
  QString host;
  quint16 port = 0;
  QString proxyHost;
  quint16 proxyPort = 0;
  VNFtpLogSink fnLog;
  bool leanTransfers = false;
  // The code of the server's last reply, for callers that tell answers apart.
  int lastReplyCode = 0;
  // The last failed command failed for want of a working connection.
  bool connectionFailed = false;
  // The TYPE line the server accepted last on this session; empty when not known.
  QString sessionType;
  // The TYPE line of the command in progress, if it sends one.
  QString commandType;
  // No restart point is pending on the server: the connection is new or the
  // last transfer line (RETR, STOR, APPE) took it, and nothing set one since.
  bool noRestartPending = false;
};
