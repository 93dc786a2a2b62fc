#include "vns_busymarker.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char* const STAMP_FORMAT = "yyyyMMddhhmmss";
const int STAMP_LENGTH = 14;

// An open descriptor that closes itself.
class VNFileDescriptor
{
public:
  explicit VNFileDescriptor(int fd) : m_fd(fd) {}
  ~VNFileDescriptor()
  {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  VNFileDescriptor(const VNFileDescriptor&) = delete;
  VNFileDescriptor& operator=(const VNFileDescriptor&) = delete;
  int Get() const { return m_fd; }

private:
  int m_fd;
};

// Writes data at the start of the file; with bExact the file ends there, so
// a marker once written by someone else with more in it is a stamp again.
bool WriteAll(int fd, const QByteArray& data, bool bExact = false)
{
  qint64 nDone = 0;
  while (nDone < data.size()) {
    const ssize_t n = ::pwrite(fd, data.constData() + nDone, size_t(data.size() - nDone), off_t(nDone));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    nDone += n;
  }
  return !bExact || ::ftruncate(fd, off_t(data.size())) == 0;
}

QByteArray ReadFirstLine(int fd)
{
  char buffer[256];
  ssize_t n;
  do {
    n = ::pread(fd, buffer, sizeof(buffer), 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0)
    return QByteArray();
  const QByteArray text(buffer, int(n));
  const int nEnd = text.indexOf('\n');
  return (nEnd < 0 ? text : text.left(nEnd)).trimmed();
}

int Lock(int fd, int nOperation)
{
  int nRet;
  do {
    nRet = ::flock(fd, nOperation);
  } while (nRet < 0 && errno == EINTR);
  return nRet;
}

} // namespace

QByteArray VNBusyMarker::FormatStamp(const QDateTime& now)
{
  return now.toString(QLatin1String(STAMP_FORMAT)).toLatin1();
}

QDateTime VNBusyMarker::ParseStamp(const QByteArray& stamp)
{
  if (stamp.size() != STAMP_LENGTH)
    return QDateTime();
  for (char c : stamp) {
    if (c < '0' || c > '9')
      return QDateTime();
  }
  return QDateTime::fromString(QString::fromLatin1(stamp), QLatin1String(STAMP_FORMAT));
}

bool VNBusyMarker::IsStale(const QByteArray& stamp, const QDateTime& now, int nStaleSeconds)
{
  const QDateTime stamped = ParseStamp(stamp);
  return !stamped.isValid() || stamped.secsTo(now) > nStaleSeconds;
}

QByteArray VNBusyMarker::ReadStamp(const QString& strMarker)
{
  QFile file(strMarker);
  if (!file.open(QIODevice::ReadOnly))
    return QByteArray();
  return file.readLine(1024).trimmed();
}

VNBusyMarker::CreateResult VNBusyMarker::Create(const QString& strMarker, const QDateTime& now)
{
  const QByteArray path = QFile::encodeName(strMarker);
  const QByteArray stamp = FormatStamp(now);
  // Written beside the marker first and linked to its name: the link either
  // makes the whole marker appear at once or fails because one exists.
  const QByteArray temporary =
      path + ".tmp" + QUuid::createUuid().toByteArray(QUuid::Id128).left(12);
  {
    VNFileDescriptor fd(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.Get() >= 0) {
      const bool bWritten = WriteAll(fd.Get(), stamp);
      const int nLinked = bWritten ? ::link(temporary.constData(), path.constData()) : -1;
      const int nError = errno;
      ::unlink(temporary.constData());
      if (nLinked == 0)
        return CREATED;
      if (bWritten && nError == EEXIST)
        return EXISTS;
    }
  }
  // No hard links here (some network shares): exclusive creation, then the
  // stamp under the lock that a takeover would have to wait for.
  VNFileDescriptor fd(::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.Get() < 0)
    return errno == EEXIST ? EXISTS : FAILED;
  Lock(fd.Get(), LOCK_EX);
  const bool bWritten = WriteAll(fd.Get(), stamp);
  Lock(fd.Get(), LOCK_UN);
  return bWritten ? CREATED : FAILED;
}

bool VNBusyMarker::TakeOver(const QString& strMarker, const QDateTime& now, int nStaleSeconds)
{
  VNFileDescriptor fd(::open(QFile::encodeName(strMarker).constData(), O_RDWR | O_CLOEXEC));
  if (fd.Get() < 0 || Lock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
    return false;
  const bool bTaken = IsStale(ReadFirstLine(fd.Get()), now, nStaleSeconds) && WriteAll(fd.Get(), FormatStamp(now), true);
  Lock(fd.Get(), LOCK_UN);
  return bTaken;
}

bool VNBusyMarker::Refresh(const QString& strMarker, const QDateTime& now)
{
  VNFileDescriptor fd(::open(QFile::encodeName(strMarker).constData(), O_RDWR | O_CLOEXEC));
  if (fd.Get() < 0)
    return false;
  Lock(fd.Get(), LOCK_EX);
  const bool bWritten = WriteAll(fd.Get(), FormatStamp(now), true);
  Lock(fd.Get(), LOCK_UN);
  return bWritten;
}
