#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace RuxoTool {

// What ruxo_transfer hands the client engine.
struct ClientOptions
{
  QString host;
  QString port;
  QString root;
  QString appKey;
  QString appVersion;
  QString userName;
  int verifyMode = 0;
  bool replace = false;
  QString mode;
  double period = 100.0;
  double window = 5000.0;
  double maxRate = -1.0;
  QString remoteMode;
  double remotePeriod = 100.0;
  double remoteWindow = 5000.0;
  double remoteMaxRate = -1.0;
  int mss = 1500;
  int limit = 1;
  int replyTimeoutMs = 0; // the library's default for 0
  int retries = 2;        // further attempts of a failed task
  QStringList command;
};

// Runs one command through RuxoClient: upload FILE DESTDIR, download
// SRCDIR/NAME LOCALDIR, mkdir DIR, upload-folder LOCALDIR DESTDIR or
// download-folder SRCDIR LOCALDIR. Prints "created TYPE COUNT" for every
// batch of built tasks, "retrans ID NAME" and "failure ID NAME" as they come,
// and "ok tasks=N bytes=B" at the end (status 0), or "error: TEXT" on
// standard error (status 1). stopHook receives the function that pauses
// (false) or cancels (true) everything.
int runWithClient(const ClientOptions& options, std::function<void(std::function<void(bool)>)> stopHook);

} // namespace RuxoTool
