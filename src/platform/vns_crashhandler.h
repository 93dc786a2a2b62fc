#pragma once

#include <QString>

// The last line of defence of a client process: a fatal signal (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT) writes a text crash report to
// "Logs/debug.dmp" below the working directory, starts the crash reporter
// "vns_bugreport" of the program folder with the single argument "ZQ", and lets
// the process die of the signal.
//
// Everything the handler needs (paths, argument vector, alternate stack) is
// prepared by Install, because a signal handler may not allocate.
class VNCrashHandler
{
public:
  // Installs the handler for the whole process (the alternate stack is the
  // calling thread's). strProgramFolder is where the crash reporter lives and
  // runs. Installing again replaces the program folder.
  static bool Install(const QString& strProgramFolder);

  // The report's file name, relative to the working directory at crash time.
  static const char* DumpFileName();
  // The reporter's program path for strProgramFolder.
  static QString ReporterPath(const QString& strProgramFolder);
};
