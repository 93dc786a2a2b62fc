#include "vns_bugreport.h"

#include <QApplication>

#include <csignal>
#include <cstring>

int main(int argc, char* argv[])
{
  // Only the crash handler starts the reporter, and only with "ZQ".
  if (argc != 2 || std::strcmp(argv[1], "ZQ") != 0)
    return 0;
  // The reporter inherits the crashed client's standard error, whose reader
  // may be gone: a diagnostic line must not end the report.
  std::signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  VNBugReportOptions options;
  options.strProgramFolder = QCoreApplication::applicationDirPath();
  VNBugReport report(options);
  report.ShowCrashMessage();
  app.exec();
  return 0;
}
