#include "ruxo_2_0_0_tmplock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RUXO {

RuxoTmpLock::~RuxoTmpLock()
{
  release();
}

bool RuxoTmpLock::acquire(const QString& path, int timeoutMs)
{
  release();
  const QByteArray name = QFile::encodeName(path);
  QDeadlineTimer deadline(timeoutMs);
  while (true) {
    bool created = true;
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
      created = false;
      fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0)
      return errno == ENOENT;
    // flock has no timed form; the holder lets go when its transfer call
    // fails, which the transport bounds, so polling in short steps costs little.
    bool locked = false;
    while (!(locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0) && !deadline.hasExpired())
      QThread::msleep(20);
    if (!locked) {
      ::close(fd);
      return false;
    }
    // The holder may have removed or replaced the file while we waited: the
    // lock only counts on the file that the name still names.
    struct stat held;
    struct stat named;
    if (::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      m_fd = fd;
      m_created = created;
      m_path = name;
      return true;
    }
    ::close(fd);
    if (deadline.hasExpired())
      return false;
  }
}

void RuxoTmpLock::release()
{
  if (m_fd >= 0) {
    struct stat held;
    struct stat named;
    if (m_created && ::fstat(m_fd, &held) == 0 && held.st_size == 0 && ::stat(m_path.constData(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      ::unlink(m_path.constData());
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
  }
}

} // namespace RUXO
