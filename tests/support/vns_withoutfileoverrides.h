#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// Lets this thread meet file permissions as an ordinary user does, also when
// the tests run as root: the effective capabilities are the thread's own,
// and the permitted set keeps them for the way back. A thread this one
// starts meanwhile keeps them lowered for its whole life.
class VNWithoutFileOverrides
{
public:
  VNWithoutFileOverrides()
  {
    if (syscall(SYS_capget, &m_header, m_saved) != 0)
      return;
    __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    m_bLowered = syscall(SYS_capset, &m_header, lowered) == 0;
  }
  ~VNWithoutFileOverrides()
  {
    if (m_bLowered)
      syscall(SYS_capset, &m_header, m_saved);
  }
  VNWithoutFileOverrides(const VNWithoutFileOverrides&) = delete;
  VNWithoutFileOverrides& operator=(const VNWithoutFileOverrides&) = delete;

  bool Lowered() const { return m_bLowered; }

private:
  __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct m_saved[2] = {};
  bool m_bLowered = false;
};
