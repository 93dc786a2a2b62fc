#include "vns_crashhandler.h"

#include "vns_filenames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const DUMP_FILE = "Logs/debug.dmp";
const char* const REPORTER_ARGUMENT = "ZQ";
const int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
const size_t ALT_STACK_SIZE = 256 * 1024;
const int MAX_FRAMES = 128;

// Prepared by Install: the handler only reads them.
char* g_reporterPath = nullptr;
char* g_programFolder = nullptr;
char* g_reporterArgv[3] = {nullptr, nullptr, nullptr};
char* g_altStack = nullptr;
std::atomic<int> g_entered{0};

const char* SignalName(int nSignal)
{
  switch (nSignal) {
  case SIGSEGV: return "SIGSEGV";
  case SIGBUS: return "SIGBUS";
  case SIGFPE: return "SIGFPE";
  case SIGILL: return "SIGILL";
  case SIGABRT: return "SIGABRT";
  default: return "unknown signal";
  }
}

// Output without stdio or allocation: the heap may be what crashed.
void WriteText(int fd, const char* text)
{
  size_t left = strlen(text);
  while (left > 0) {
    const ssize_t n = write(fd, text, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    text += n;
    left -= size_t(n);
  }
}

void WriteDecimal(int fd, long long value)
{
  char buffer[32];
  char* p = buffer + sizeof(buffer);
  *--p = '\0';
  const bool negative = value < 0;
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                          : static_cast<unsigned long long>(value);
  do {
    *--p = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative)
    *--p = '-';
  WriteText(fd, p);
}

void WriteHex(int fd, uintptr_t value)
{
  char buffer[2 + 2 * sizeof(uintptr_t) + 1];
  buffer[0] = '0';
  buffer[1] = 'x';
  for (size_t i = 0; i < 2 * sizeof(uintptr_t); ++i) {
    const unsigned digit = unsigned(value >> (4 * (2 * sizeof(uintptr_t) - 1 - i))) & 0xF;
    buffer[2 + i] = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
  }
  buffer[sizeof(buffer) - 1] = '\0';
  WriteText(fd, buffer);
}

void CopyFile(int fdOut, const char* path)
{
  const int fdIn = open(path, O_RDONLY | O_CLOEXEC);
  if (fdIn < 0) {
    WriteText(fdOut, "(not readable)\n");
    return;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fdIn, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    ssize_t written = 0;
    while (written < n) {
      const ssize_t w = write(fdOut, buffer + written, size_t(n - written));
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0) {
        close(fdIn);
        return;
      }
      written += w;
    }
  }
  close(fdIn);
}

void WriteReport(int nSignal, const siginfo_t* info)
{
  const int fd = open(DUMP_FILE, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return;

  WriteText(fd, "Crash report\n");
  WriteText(fd, "Signal: ");
  WriteDecimal(fd, nSignal);
  WriteText(fd, " (");
  WriteText(fd, SignalName(nSignal));
  WriteText(fd, ")\nSignal code: ");
  WriteDecimal(fd, info ? info->si_code : 0);
  WriteText(fd, "\nFault address: ");
  WriteHex(fd, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
  WriteText(fd, "\nProcess: ");
  WriteDecimal(fd, getpid());
  WriteText(fd, "\nThread: ");
  WriteDecimal(fd, gettid());
  WriteText(fd, "\nTime: ");
  WriteDecimal(fd, static_cast<long long>(time(nullptr)));
  WriteText(fd, " (seconds since the epoch)\nProgram: ");
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  exe[n > 0 ? n : 0] = '\0';
  WriteText(fd, exe);
  WriteText(fd, "\n\nBacktrace:\n");
  void* frames[MAX_FRAMES];
  const int count = backtrace(frames, MAX_FRAMES);
  backtrace_symbols_fd(frames, count, fd);
  WriteText(fd, "\nMemory map:\n");
  CopyFile(fd, "/proc/self/maps");
  close(fd);
}

// Double fork so that the reporter belongs to nobody: this process is about
// to die and must not leave a zombie or take the reporter down with it.
// _Fork takes no locks and runs no fork handlers, which a crashed process
// may hold or break.
void StartReporter()
{
  if (!g_reporterPath)
    return;
  const pid_t child = _Fork();
  if (child == 0) {
    setsid();
    const pid_t grandchild = _Fork();
    if (grandchild == 0) {
      // The handler runs with the fatal signals blocked; the reporter must not inherit that.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (chdir(g_programFolder) != 0)
        _exit(126);
      execv(g_reporterPath, g_reporterArgv);
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  if (child > 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void HandleFatalSignal(int nSignal, siginfo_t* info, void*)
{
  if (g_entered.exchange(1) != 0) {
    // Another thread is writing the report; it ends the process when done.
    for (;;)
      pause();
  }

  WriteReport(nSignal, info);
  StartReporter();

  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(nSignal, &action, nullptr);
  // Delivered with the default action once the handler returns (it is
  // blocked until then), also for signals that were sent rather than raised
  // by a fault.
  raise(nSignal);
}

char* Duplicate(const QByteArray& text)
{
  char* copy = new char[size_t(text.size()) + 1];
  memcpy(copy, text.constData(), size_t(text.size()) + 1);
  return copy;
}

} // namespace

const char* VNCrashHandler::DumpFileName()
{
  return DUMP_FILE;
}

QString VNCrashHandler::ReporterPath(const QString& strProgramFolder)
{
  return strProgramFolder + QLatin1Char('/') + VNProgramFileName(QStringLiteral("vns_bugreport"));
}

bool VNCrashHandler::Install(const QString& strProgramFolder)
{
  // Replaced strings are leaked on purpose: a handler on another thread may
  // be reading the old ones.
  g_programFolder = Duplicate(QFile::encodeName(QDir::cleanPath(strProgramFolder)));
  g_reporterPath = Duplicate(QFile::encodeName(ReporterPath(QDir::cleanPath(strProgramFolder))));
  g_reporterArgv[0] = g_reporterPath;
  g_reporterArgv[1] = const_cast<char*>(REPORTER_ARGUMENT);
  g_reporterArgv[2] = nullptr;

  // The first backtrace loads the unwinder, which allocates: do it now.
  void* frames[4];
  backtrace(frames, 4);

  // A stack overflow leaves no stack to run the handler on.
  if (!g_altStack)
    g_altStack = new char[ALT_STACK_SIZE];
  stack_t stack;
  memset(&stack, 0, sizeof(stack));
  stack.ss_sp = g_altStack;
  stack.ss_size = ALT_STACK_SIZE;
  if (sigaltstack(&stack, nullptr) != 0)
    return false;

  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_sigaction = HandleFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // A fault inside the handler then ends the process at once instead of
  // re-entering it.
  sigemptyset(&action.sa_mask);
  for (int nSignal : FATAL_SIGNALS)
    sigaddset(&action.sa_mask, nSignal);
  bool bOk = true;
  for (int nSignal : FATAL_SIGNALS)
    bOk = sigaction(nSignal, &action, nullptr) == 0 && bOk;
  return bOk;
}
