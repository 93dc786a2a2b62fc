#include "vns_childprocess.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QVector>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace {

// Through syscall(): this C library's header declares them without C linkage.
int PidfdOpen(pid_t pid)
{
  return int(::syscall(SYS_pidfd_open, pid, 0));
}

int PidfdSendSignal(int nPidFd, int nSignal)
{
  return int(::syscall(SYS_pidfd_send_signal, nPidFd, nSignal, nullptr, 0));
}

// Between fork and exec the child may only make async-signal-safe calls: on
// a failure it sends errno up the pipe and leaves.
[[noreturn]] void FailInChild(int nPipe)
{
  const int nError = errno;
  ssize_t nWritten;
  do {
    nWritten = ::write(nPipe, &nError, sizeof nError);
  } while (nWritten < 0 && errno == EINTR);
  ::_exit(127);
}

} // namespace

VNChildProcess::~VNChildProcess()
{
  // A leader that has already ended is reaped so it does not linger as a
  // zombie; a running one is left alone.
  if (IsStarted() && !m_bReaped && !IsRunning())
    Reap();
  CloseFd();
}

bool VNChildProcess::Start(const QString& strProgram, const QStringList& arguments, const QString& strWorkingFolder)
{
  m_strError.clear();
  if (IsStarted()) {
    m_strError = QStringLiteral("already started");
    return false;
  }
  if (strProgram.isEmpty()) {
    m_strError = QStringLiteral("no program");
    return false;
  }

  // Everything the child needs is built before the fork.
  const QByteArray program = QFile::encodeName(strProgram);
  const QByteArray folder = QFile::encodeName(strWorkingFolder);
  QVector<QByteArray> encoded;
  encoded.reserve(arguments.size() + 1);
  encoded.append(program);
  for (const QString& strArgument : arguments)
    encoded.append(strArgument.toUtf8());
  QVector<char*> argv;
  argv.reserve(encoded.size() + 1);
  for (QByteArray& argument : encoded)
    argv.append(argument.data());
  argv.append(nullptr);
  const long nOpenMax = ::sysconf(_SC_OPEN_MAX);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    m_strError = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }

  const pid_t pid = ::fork();
  if (pid < 0) {
    m_strError = QString::fromLocal8Bit(std::strerror(errno));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return false;
  }

  if (pid == 0) {
    ::close(pipeFds[0]);
    ::setpgid(0, 0);
    // The starter's blocked and ignored signals are not the program's.
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
    struct sigaction byDefault;
    std::memset(&byDefault, 0, sizeof byDefault);
    byDefault.sa_handler = SIG_DFL;
    for (int nSignal = 1; nSignal < NSIG; ++nSignal)
      ::sigaction(nSignal, &byDefault, nullptr);

    const int nNull = ::open("/dev/null", O_RDONLY);
    if (nNull < 0 || ::dup2(nNull, STDIN_FILENO) < 0)
      FailInChild(pipeFds[1]);
    // Every other descriptor of the starter closes on exec (the error pipe
    // already does).
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (long nFd = 3; nFd < nOpenMax; ++nFd)
        ::fcntl(int(nFd), F_SETFD, FD_CLOEXEC);
    }
    if (!folder.isEmpty() && ::chdir(folder.constData()) != 0)
      FailInChild(pipeFds[1]);
    ::execv(program.constData(), argv.data());
    FailInChild(pipeFds[1]);
  }

  // Also here, so the group exists before anyone signals it.
  ::setpgid(pid, pid);
  ::close(pipeFds[1]);
  int nChildError = 0;
  ssize_t nRead;
  do {
    nRead = ::read(pipeFds[0], &nChildError, sizeof nChildError);
  } while (nRead < 0 && errno == EINTR);
  ::close(pipeFds[0]);

  m_nPid = pid;
  if (nRead > 0) {
    m_strError = QString::fromLocal8Bit(std::strerror(nChildError));
    Reap();
    m_nPid = -1;
    return false;
  }

  // The child is ours and unreaped, so its id cannot name anyone else yet.
  m_nPidFd = PidfdOpen(pid);
  if (m_nPidFd < 0) {
    m_strError = QString::fromLocal8Bit(std::strerror(errno));
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    Reap();
    m_nPid = -1;
    return false;
  }
  return true;
}

bool VNChildProcess::IsRunning() const
{
  if (!IsStarted() || m_bReaped)
    return false;
  return !WaitForEnd(0);
}

bool VNChildProcess::WaitForEnd(int nTimeoutMs) const
{
  if (m_nPidFd < 0)
    return true;
  QDeadlineTimer deadline(nTimeoutMs);
  for (;;) {
    struct pollfd entry = {m_nPidFd, POLLIN, 0};
    const int nReady = ::poll(&entry, 1, int(deadline.remainingTime()));
    if (nReady > 0)
      return true;
    if (nReady == 0)
      return false;
    if (errno != EINTR)
      return true;
    if (deadline.hasExpired())
      return false;
  }
}

bool VNChildProcess::EndGroup(int nGraceMs)
{
  if (!IsStarted() || m_bReaped)
    return false;
  const pid_t group = pid_t(m_nPid);
  ::kill(-group, SIGTERM);
  WaitForEnd(nGraceMs);
  ::kill(-group, SIGKILL);
  // A leader that moved itself out of the group is still reached through
  // its pidfd.
  PidfdSendSignal(m_nPidFd, SIGKILL);
  Reap();
  return true;
}

void VNChildProcess::Reap()
{
  if (!IsStarted() || m_bReaped)
    return;
  int nStatus = 0;
  pid_t result;
  do {
    result = ::waitpid(pid_t(m_nPid), &nStatus, 0);
  } while (result < 0 && errno == EINTR);
  if (result == pid_t(m_nPid)) {
    if (WIFEXITED(nStatus)) {
      m_nExitCode = WEXITSTATUS(nStatus);
    } else if (WIFSIGNALED(nStatus)) {
      m_nExitSignal = WTERMSIG(nStatus);
    }
  }
  m_bReaped = true;
  CloseFd();
}

void VNChildProcess::CloseFd()
{
  if (m_nPidFd >= 0) {
    ::close(m_nPidFd);
    m_nPidFd = -1;
  }
}
