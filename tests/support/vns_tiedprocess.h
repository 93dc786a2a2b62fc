#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// A child process that does not outlive the test that started it: should
// the test end without stopping it (a crash, a kill, its watchdog), the
// kernel kills the child as well. The tie is to the thread that starts the
// process, so start it from one that lives as long as the child is needed.
class VNTiedProcess : public QProcess
{
public:
  using QProcess::QProcess;

protected:
  void setupChildProcess() override
  {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The starter may have gone between the fork and the call above.
    if (::getppid() != m_starter)
      ::_exit(127);
  }

private:
  const pid_t m_starter = ::getpid();
};
