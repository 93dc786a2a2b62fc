#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/types.h>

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
//
// The transport takes about 46 s to give a dead peer up, which a user resuming
// after a crash would wait out. So a holder in this process that names its
// session is also known to contenders here: one of the same user that finds
// the holder's peer silent for a while closes the holder's connection, whose
// blocked call then fails at once, and still waits for the lock as before, so
// the stale session has written its last byte before the new one starts.
class RuxoTmpLock
{
public:
  // The session on whose behalf a lock is taken.
  struct Session
  {
    // Who the session works for; empty: the lock is never taken over, nor
    // does it take one over.
    QString user;
    // A count that grows while the session's peer is heard from.
    std::function<qint64()> received;
    // Makes the session's calls on its connection fail at once.
    std::function<void()> close;
  };

  RuxoTmpLock() = default;
  ~RuxoTmpLock();

  RuxoTmpLock(const RuxoTmpLock&) = delete;
  RuxoTmpLock& operator=(const RuxoTmpLock&) = delete;

  // Creates the file when missing and waits up to timeoutMs for the lock.
  // While the file's folder does not exist there is nothing to guard: true,
  // without holding anything (see isHeld). A holder of session.user in this
  // process whose peer has sent nothing for silentMs while we wait is closed
  // (see tookOver).
  bool acquire(const QString& path, int timeoutMs, const Session& session = Session(), int silentMs = 0);
  // A file that acquire created and that is still empty goes again, so that a
  // task refused before any data leaves the folder as it found it.
  void release();
  bool isHeld() const { return m_fd >= 0; }
  // Whether the last acquire closed a silent holder's connection.
  bool tookOver() const { return m_tookOver; }

private:
  // Closes the holder of the file identified by device and inode when it
  // belongs to session.user and its peer has been silent for silentMs.
  static bool takeOverSilent(dev_t device, ino_t inode, const Session& session, int silentMs);

  int m_fd = -1;
  bool m_created = false;
  bool m_registered = false;
  bool m_tookOver = false;
  dev_t m_device = 0;
  ino_t m_inode = 0;
  QByteArray m_path;
};

} // namespace RUXO
