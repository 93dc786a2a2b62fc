#pragma once

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

// The page faults that this process (all its threads started from now on)
// and the processes it starts from now on take as traps, as the kernel
// counts them; a page the kernel fills before its first use takes none.
// Invalid where the kernel does not let a process count its faults (or
// off Linux): tests then skip.
class VNFaultTraps
{
public:
  VNFaultTraps()
  {
#ifdef Q_OS_LINUX
    perf_event_attr attr{};
    attr.size = sizeof(attr);
    attr.type = PERF_TYPE_SOFTWARE;
    attr.config = PERF_COUNT_SW_PAGE_FAULTS;
    attr.inherit = 1;
    attr.exclude_hv = 1;
    m_fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
    if (m_fd < 0) {
      // Where only faults in user space may be counted.
      attr.exclude_kernel = 1;
      m_fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
    }
#endif
  }
  ~VNFaultTraps()
  {
#ifdef Q_OS_LINUX
    if (m_fd >= 0)
      close(m_fd);
#endif
  }
  VNFaultTraps(const VNFaultTraps&) = delete;
  VNFaultTraps& operator=(const VNFaultTraps&) = delete;

  bool isValid() const { return m_fd >= 0; }
  // The traps so far; -1 when they cannot be read.
  qint64 count() const
  {
#ifdef Q_OS_LINUX
    quint64 nCount = 0;
    if (m_fd >= 0 && read(m_fd, &nCount, sizeof(nCount)) == sizeof(nCount))
      return qint64(nCount);
#endif
    return -1;
  }

private:
  int m_fd = -1;
};
