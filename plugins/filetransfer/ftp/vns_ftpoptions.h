#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <functional>

// Receives the FTP workers' log lines. The file-transfer plugin forwards them
// to the logger service (level 128, category "ftp"); it is called on the
// worker threads, so whatever it captures must be safe to call from there.
typedef std::function<void(const QString& strText)> VNFtpLogSink;

// Reads a users-file value ("vns.ftp/buffersize") and writes a corrected one
// back through whoever keeps that file. The file-transfer plugin routes both
// through its settings service, the file's one writer in the client; called
// on the worker threads.
struct VNFtpSettingsAccess
{
  std::function<QVariant(const QString& strKey)> fnRead;
  std::function<void(const QString& strKey, const QVariant& value)> fnWrite;
  bool IsSet() const { return fnRead && fnWrite; }
};

// What the FTP engine takes from its surroundings. The defaults are the
// values the client runs with; tests shorten the timers, the crash reporter
// fixes the block size, and the plugin plugs in its logger.
struct VNFtpOptions
{
  // Delay before a broken session is rebuilt, a refused login repeated, and
  // the limit for a connection attempt that stays in Connecting.
  int nReconnectMs = 10000;
  // Period of the no-progress check of a running transfer.
  int nTimeoutTickMs = 30000;
  // A transfer without progress for this long is abandoned.
  int nNoProgressMs = 60000;
  // Items that wait this long while no session of their queue is logged in
  // fail: a server that keeps refusing the connection must not hold them for ever.
  int nLoginWaitMs = 60000;
  // A command line that gets no answer (and moves no data) for this long
  // fails its command and drops the session.
  int nCommandTimeoutMs = 60000;
  // A download that fails for want of a working connection (none, lost,
  // no answer in time, or no session to take it) goes back to waiting, at
  // most this many times, each time after a pause that starts at
  // nRetryBackoffMs and doubles. An answer about the file (550, a wrong
  // size) or a local failure ends it at once. Uploads are retried by their
  // submission instead.
  int nConnectionRetries = 4;
  int nRetryBackoffMs = 2000;
  // Upload blocks: with nFixedBlockBytes > 0 that many bytes per block;
  // otherwise "vns.ftp/buffersize" (KB) of the users file, read at the first
  // block of each upload, through usersSettings when it is set, else from
  // strUsersFile by the engine itself (programs without a settings service).
  // An empty strUsersFile means "<program folder>/data/com.vns.users.ini".
  qint64 nFixedBlockBytes = 0;
  QString strUsersFile;
  VNFtpSettingsAccess usersSettings;
  VNFtpLogSink fnLog;
};
