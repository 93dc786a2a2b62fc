#include "ruxo_2_0_0_tmplock.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RUXO {

namespace {

// A lock held in this process on behalf of a session.
struct Holder
{
  RuxoTmpLock::Session session;
  qint64 received = 0;
  QElapsedTimer heard; // since received last changed, as far as contenders looked
  bool closing = false;
};

using FileId = std::pair<dev_t, ino_t>;

QMutex& holdersLock()
{
  static QMutex lock;
  return lock;
}

std::map<FileId, Holder>& holders() // guarded by holdersLock
{
  static std::map<FileId, Holder> map;
  return map;
}

} // namespace

RuxoTmpLock::~RuxoTmpLock()
{
  release();
}

bool RuxoTmpLock::acquire(const QString& path, int timeoutMs, const Session& session, int silentMs)
{
  release();
  m_tookOver = false;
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
    struct stat opened;
    const bool mayTakeOver = !session.user.isEmpty() && ::fstat(fd, &opened) == 0;
    // flock has no timed form; the holder lets go when its transfer call
    // fails, which the transport bounds, so polling in short steps costs little.
    bool locked = false;
    while (!(locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0) && !deadline.hasExpired()) {
      if (mayTakeOver && takeOverSilent(opened.st_dev, opened.st_ino, session, silentMs))
        m_tookOver = true;
      QThread::msleep(20);
    }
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
      if (!session.user.isEmpty()) {
        Holder holder;
        holder.session = session;
        holder.received = session.received ? session.received() : 0;
        holder.heard.start();
        m_device = held.st_dev;
        m_inode = held.st_ino;
        QMutexLocker locker(&holdersLock());
        holders()[FileId(m_device, m_inode)] = holder;
        m_registered = true;
      }
      return true;
    }
    ::close(fd);
    if (deadline.hasExpired())
      return false;
  }
}

void RuxoTmpLock::release()
{
  if (m_registered) {
    QMutexLocker locker(&holdersLock());
    holders().erase(FileId(m_device, m_inode));
    m_registered = false;
  }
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

bool RuxoTmpLock::takeOverSilent(dev_t device, ino_t inode, const Session& session, int silentMs)
{
  std::function<void()> close;
  {
    QMutexLocker locker(&holdersLock());
    const auto it = holders().find(FileId(device, inode));
    if (it == holders().end())
      return false;
    Holder& holder = it->second;
    // Another user's session may be slow, not gone, and is none of ours.
    if (holder.closing || holder.session.user != session.user)
      return false;
    const qint64 received = holder.session.received ? holder.session.received() : 0;
    if (received != holder.received) {
      holder.received = received;
      holder.heard.restart();
      return false;
    }
    if (!holder.heard.hasExpired(silentMs))
      return false;
    holder.closing = true;
    close = holder.session.close;
  }
  // Outside the lock: closing waits for the holder's blocked call to return,
  // and the holder then releases, which takes the lock.
  if (close)
    close();
  return true;
}

} // namespace RUXO
