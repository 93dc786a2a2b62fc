// The file helpers of RuxoBase.

#include "ruxo_base.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace RUXO {

namespace {

// Drops one slash, so "/" becomes an empty string; the walks below also compare with a slash
// added, which lets them stop at a root of "/".
QString withoutTrailingSlash(QString path)
{
  if (path.endsWith(QLatin1Char('/')))
    path.chop(1);
  return path;
}

} // namespace

// Joins by splitting at both kinds of slash and dropping empty names, so the ends need restoring:
// the leading slashes come from a, the trailing one from b. "/a/" and "b\c/" give "/a/b/c/"; an
// empty b leaves no trailing slash, which isBelow relies on.
QString RuxoBase::pathJoin(const QString& a, const QString& b)
{
  QString joined = a + QLatin1Char('/') + b;
  joined.replace(QLatin1Char('\\'), QLatin1Char('/'));
  QString result = joined.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
  if (a.startsWith(QLatin1String("//")) || a.startsWith(QLatin1String("\\\\")))
    result.prepend(QLatin1String("//"));
  else if (a.startsWith(QLatin1Char('/')))
    result.prepend(QLatin1Char('/'));
  if (b.endsWith(QLatin1Char('/')) || b.endsWith(QLatin1Char('\\')))
    result.append(QLatin1Char('/'));
  return result;
}

bool RuxoBase::removeFile(QString& path)
{
  QFileInfo info(path);
  // exists() follows links, so a dangling link needs the isSymLink test to be removed too. A link
  // to a folder is removed as a link; a real folder is refused.
  if (!info.exists() && !info.isSymLink())
    return true;
  if (info.isDir() && !info.isSymLink())
    return false;
  QFile::remove(path);
  QFileInfo after(path);
  return !after.exists() && !after.isSymLink();
}

bool RuxoBase::mkdir(QString& path)
{
  // The state afterwards decides, not mkpath's result, so a folder that already exists counts as
  // success.
  QDir().mkpath(path);
  return QFileInfo(path).isDir();
}

bool RuxoBase::exist(QString& path)
{
  return QFileInfo::exists(path);
}

// A mode below 0 leaves the permission as the file system gave it: that is
// what an operator who configured no mode gets, rather than a world-writable
// file.
bool RuxoBase::chmod(const QString& path, int mode)
{
  if (mode < 0)
    return true;
  return ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode & 07777)) == 0;
}

bool RuxoBase::chown(const QString& path, int owner, int group)
{
  return ::chown(QFile::encodeName(path).constData(), static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0;
}

// Walks upwards from path and stops at root, which keeps its own mode; nothing below path is
// touched. A failure part way leaves the deeper folders already changed.
bool RuxoBase::chmodRecursively(const QString& root, const QString& path, int mode)
{
  QString current = path;
  while (true) {
    if (current == root || current + QLatin1Char('/') == root)
      return true;
    if (!current.contains(root))
      return false;
    if (!chmod(current, mode))
      return false;
    const QString parent = withoutTrailingSlash(QFileInfo(current).path());
    // Walking up from a relative name ends at "." for ever.
    if (parent == current)
      return false;
    current = parent;
  }
}

// Recurses up to the folder just below root, then changes owners from there down to path: for root
// "/srv" and path "/srv/a/b", first "/srv/a", then "/srv/a/b". Unlike chmodRecursively, it fails
// when path is root itself.
bool RuxoBase::chownRecusively(const QString& root, const QString& path, int owner, int group)
{
  if (!path.contains(root))
    return false;
  const QString parent = withoutTrailingSlash(QFileInfo(path).path());
  if (parent == root || parent + QLatin1Char('/') == root)
    return chown(path, owner, group);
  if (parent == path)
    return false;
  if (chownRecusively(root, parent, owner, group))
    return chown(path, owner, group);
  return false;
}

bool RuxoBase::isVerifyMode(const QString& mode)
{
  return mode == QLatin1String("false") || mode == QLatin1String("fileattr") || mode == QLatin1String("true") ||
         mode == QLatin1String("md5");
}

bool RuxoBase::fileVerifyValue(const QString& path, const QString& mode, QString& value)
{
  if (mode == QLatin1String("false")) {
    value = QLatin1String("");
    return true;
  }
  if (!isVerifyMode(mode))
    return false;
  // The file is opened even for "fileattr", which needs only the size, so an unreadable file fails
  // in that mode too.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  if (mode == QLatin1String("fileattr")) {
    value = QString::number(file.size());
    return true;
  }
  QCryptographicHash hash(QCryptographicHash::Md5);
  if (!hash.addData(&file))
    return false;
  // The peers compare the digest as Qt turns a byte array into text: up to the
  // first zero byte, as UTF-8. Both ends must keep this form.
  const QByteArray digest = hash.result();
  const int end = digest.indexOf('\0');
  value = QString::fromUtf8(digest.constData(), end < 0 ? digest.size() : end);
  if (value.isNull())
    value = QLatin1String("");
  return true;
}

bool RuxoBase::hasControlCharacter(const QString& text)
{
  for (const QChar c : text) {
    if (c.unicode() < 0x20)
      return true;
  }
  return false;
}

bool RuxoBase::isSafeRelative(const QString& part)
{
  if (hasControlCharacter(part))
    return false;
  QString normalized = part;
  normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Only whole names are compared, so "a..b" passes. Empty names pass as well; pathJoin drops
  // them.
  const QStringList names = normalized.split(QLatin1Char('/'));
  for (const QString& name : names) {
    if (name == QLatin1String(".") || name == QLatin1String(".."))
      return false;
  }
  return true;
}

bool RuxoBase::isBelow(const QString& base, const QString& path, bool allowEqual)
{
  const QString cleanBase = pathJoin(base, QString());
  const QString cleanPath = pathJoin(path, QString());
  if (cleanPath == cleanBase)
    return allowEqual;
  // The closing slash keeps "/srv/data2" from counting as below "/srv/data". A base of "/" already
  // ends with one.
  const QString prefix = cleanBase.endsWith(QLatin1Char('/')) ? cleanBase : cleanBase + QLatin1Char('/');
  return cleanPath.startsWith(prefix) && cleanPath.size() > prefix.size() &&
         isSafeRelative(cleanPath.mid(prefix.size()));
}

// A failure gives a null string, which compares equal to an empty value; fileVerifyValue tells the
// two apart.
QString RuxoBase::getFileVerifyValue(QString& path, QString mode)
{
  QString value;
  if (!fileVerifyValue(path, mode, value))
    return QString();
  return value;
}

// The name stays in the file's own folder: "/srv/a.bin" gives "/srv/a.bin.RUXO.cache".
QString RuxoBase::generateTmpFilePath(QString& path)
{
  const QFileInfo info(path);
  return pathJoin(info.path(), info.fileName() + QStringLiteral(".RUXO.cache"));
}

} // namespace RUXO
