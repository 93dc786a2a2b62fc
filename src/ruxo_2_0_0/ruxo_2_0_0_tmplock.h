#pragma once

#include <QByteArray>
#include <QString>

namespace RUXO {

// Exclusive use of a temporary transfer file while data is written into it.
//
// A receiving end whose peer died keeps waiting in its transfer call until the
// transport gives the connection up, seconds later, and only then closes its
// stream, which writes out what the stream still buffers. A resumed transfer
// into the same temporary file in the meantime would take its size as the
// offset and have those late bytes land after its own. The lock (an flock on
// the file, so other processes see it too) makes the resumed transfer wait
// until the stale one has let go of the file.
class RuxoTmpLock
{
public:
  RuxoTmpLock() = default;
  ~RuxoTmpLock();

  RuxoTmpLock(const RuxoTmpLock&) = delete;
  RuxoTmpLock& operator=(const RuxoTmpLock&) = delete;

  // Creates the file when missing and waits up to timeoutMs for the lock.
  // While the file's folder does not exist there is nothing to guard: true,
  // without holding anything (see isHeld).
  bool acquire(const QString& path, int timeoutMs);
  // A file that acquire created and that is still empty goes again, so that a
  // task refused before any data leaves the folder as it found it.
  void release();
  bool isHeld() const { return m_fd >= 0; }

private:
  int m_fd = -1;
  bool m_created = false;
  QByteArray m_path;
};

} // namespace RUXO
