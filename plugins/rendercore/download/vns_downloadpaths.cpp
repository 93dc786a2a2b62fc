/*
 * Turns service paths, user names and job names into local target paths, and answers questions
 * about files already on disk without changing anything there. FileTarget and ZipTarget put
 * outside input through CheckParts first and only then through Join, which normalises the path; a
 * refusal comes back as an empty string with its reason. Rebased works on the text of paths alone,
 * while IsInside looks at the disk and resolves links first. FileIdentity stands apart: it
 * describes one file on disk as text that can be stored and compared later.
 */
#include "vns_downloadpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <sys/stat.h>

namespace VNDownloadPaths {

QString CleanJobName(const QString& strName)
{
  static const QRegularExpression reForbidden(QStringLiteral("[/:*?<>|\"\\\\]"));
  QString strClean = strName;
  strClean.remove(reForbidden);
  // The cut comes after the removal, so forbidden characters do not use up the 50. Dots are kept:
  // a job named ".." comes through unchanged, and it is CheckParts on the job folder that refuses
  // it.
  return strClean.left(50);
}

QString TrimOutput(const QString& strOutput)
{
  const int nStudio = strOutput.indexOf(QLatin1String("studio_"));
  // The search starts at "studio_", so slashes before it do not count: "a/studio_7/out/9" gives
  // "/out/9". Without "studio_" (or with it at the very start) it begins at index 0.
  const int nSlash = strOutput.indexOf(QLatin1Char('/'), nStudio > 0 ? nStudio : 0);
  return nSlash < 0 ? strOutput : strOutput.mid(nSlash);
}

QString JobSubFolder(int nSubDir, const QString& strDate, const QString& strNumber, const QString& strName)
{
  // Both values go into one arg call, so a "%1" or "%2" inside a job name stays text and is not
  // filled in.
  if (nSubDir == 0)
    return QStringLiteral("%1_%2").arg(strNumber, strName);
  if (nSubDir == 1)
    return QStringLiteral("%1/%2").arg(strDate, strName);
  // An empty job folder is valid: Join drops it, and the files land directly in the user folder.
  return QString();
}

QString UserFolder(const QString& strServer, const QString& strUser)
{
  QString strFolder = QStringLiteral("%1_%2").arg(strServer, strUser);
  // With the separators gone the result is a single path part, and its "_" keeps it from ever
  // being "." or "..".
  strFolder.replace(QLatin1Char('/'), QLatin1Char('_'));
  strFolder.replace(QLatin1Char('\\'), QLatin1Char('_'));
  return strFolder;
}

QString CheckParts(const QString& strPath)
{
  // Skipping empty parts lets a leading "/" and doubled slashes pass; an empty path passes too,
  // which a job folder of no name relies on.
  const QStringList sltParts = strPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (const QString& strPart : sltParts) {
    if (strPart == QLatin1String(".") || strPart == QLatin1String(".."))
      return QStringLiteral("the path climbs with \"%1\"").arg(strPart);
    if (strPart.contains(QChar(0)) || strPart.contains(QLatin1Char('\r')) || strPart.contains(QLatin1Char('\n')))
      return QStringLiteral("the path holds a control character");
    // A backslash would be a separator on the service's platform.
    if (strPart.contains(QLatin1Char('\\')))
      return QStringLiteral("the path holds a backslash");
  }
  return QString();
}

namespace {

QString Join(const QStringList& sltParts)
{
  QStringList sltKept;
  for (const QString& strPart : sltParts) {
    if (!strPart.isEmpty())
      sltKept << strPart;
  }
  // cleanPath folds the "//" that arises when a part starts with "/", but it would also fold "..":
  // outside input must have passed CheckParts before it gets here, or a climb would vanish unseen
  // into the result.
  return QDir::toNativeSeparators(QDir::cleanPath(sltKept.join(QLatin1Char('/'))));
}

QString Refuse(QString* pError, const QString& strWhy)
{
  // The reason is optional; the empty return value alone tells the caller of the refusal.
  if (pError)
    *pError = strWhy;
  return QString();
}

} // namespace

QString FileTarget(const QString& strOutputFolder, const QString& strUserFolder, const QString& strJobSubFolder,
                   const QString& strOutput, const QString& strSrcFile, bool bStudio, QString* pError)
{
  if (pError)
    pError->clear();
  const QString strTrimmed = TrimOutput(strOutput);
  QString strWhy = CheckParts(strSrcFile);
  if (!strWhy.isEmpty())
    return Refuse(pError, QStringLiteral("refused output file %1: %2").arg(strSrcFile, strWhy));
  if (bStudio) {
    // The service's whole layout below the output folder, never from the root.
    return Join({strOutputFolder, strSrcFile});
  }
  // The closing "/" makes the comparison stop at a folder border: with output "/out/9" the file
  // "/out/90/a.png" is not below it. The size check refuses the bare folder path, which would
  // leave no file name.
  const QString strPrefix = strTrimmed.endsWith(QLatin1Char('/')) ? strTrimmed : strTrimmed + QLatin1Char('/');
  if (!strSrcFile.startsWith(strPrefix) || strSrcFile.size() <= strPrefix.size())
    return Refuse(pError, QStringLiteral("refused output file %1: not below the job's output folder").arg(strSrcFile));
  strWhy = CheckParts(strJobSubFolder);
  if (!strWhy.isEmpty())
    return Refuse(pError, QStringLiteral("refused output file %1: the job folder is no plain name").arg(strSrcFile));
  const QString strRelative = strSrcFile.mid(strPrefix.size());
  return Join({strOutputFolder, strUserFolder, strJobSubFolder, strRelative});
}

QString ZipTarget(const QString& strOutputFolder, const QString& strUserFolder, const QString& strJobSubFolder,
                  const QString& strZipPath, QString* pError)
{
  if (pError)
    pError->clear();
  QString strWhy = CheckParts(strZipPath);
  if (strWhy.isEmpty())
    strWhy = CheckParts(strJobSubFolder);
  if (!strWhy.isEmpty())
    return Refuse(pError, QStringLiteral("refused zip %1: %2").arg(strZipPath, strWhy));
  QStringList sltParts = strZipPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // These parts go before the test for emptiness, so a path made of nothing else is refused
  // instead of yielding the job folder itself as the target.
  sltParts.removeAll(QStringLiteral("render_output_zip"));
  if (sltParts.isEmpty())
    return Refuse(pError, QStringLiteral("refused zip %1: no file name").arg(strZipPath));
  return Join({strOutputFolder, strUserFolder, strJobSubFolder, sltParts.join(QLatin1Char('/'))});
}

QString Rebased(const QString& strOldFolder, const QString& strNewFolder, const QString& strTarget)
{
  const QString strTargetPath = QDir::fromNativeSeparators(strTarget);
  if (strNewFolder.isEmpty() || strTargetPath.isEmpty())
    return strTarget;
  const QString strOld = QDir::cleanPath(QDir::fromNativeSeparators(strOldFolder));
  // The folder as given is tested: with no old folder, only a relative target can have been made
  // under it, so an absolute one stays where it is.
  if (strOldFolder.isEmpty()) {
    if (QDir::isAbsolutePath(strTargetPath))
      return strTarget;
    return Join({strNewFolder, strTargetPath});
  }
  // From "/a/out" to "/b", "/a/out/u/f.png" becomes "/b/u/f.png", while "/a/out2/f.png" does not
  // match the prefix and is returned as it came.
  const QString strPrefix = strOld.endsWith(QLatin1Char('/')) ? strOld : strOld + QLatin1Char('/');
  if (!strTargetPath.startsWith(strPrefix))
    return strTarget;
  return Join({strNewFolder, strTargetPath.mid(strPrefix.size())});
}

namespace {

// The path with its existing leading part resolved through links.
QString Resolved(const QString& strPath)
{
  QString strExisting = QDir::cleanPath(QFileInfo(strPath).absoluteFilePath());
  QString strRest;
  // Climbs one part per round until something exists, collecting the missing names in strRest,
  // because canonicalFilePath gives an empty string for a path that does not exist. If "/link"
  // points to "/data" and holds no "new", "/link/new/f.png" becomes "/data/new/f.png".
  for (int nGuard = 0; nGuard < 4096 && !strExisting.isEmpty(); ++nGuard) {
    const QFileInfo info(strExisting);
    if (info.exists()) {
      const QString strCanonical = info.canonicalFilePath();
      return strRest.isEmpty() ? strCanonical : strCanonical + QLatin1Char('/') + strRest;
    }
    const int nSlash = strExisting.lastIndexOf(QLatin1Char('/'));
    // No existing part was found below the root, so there is no link to resolve and the cleaned
    // absolute path serves.
    if (nSlash <= 0)
      break;
    const QString strName = strExisting.mid(nSlash + 1);
    strRest = strRest.isEmpty() ? strName : strName + QLatin1Char('/') + strRest;
    strExisting = strExisting.left(nSlash);
  }
  return QDir::cleanPath(QFileInfo(strPath).absoluteFilePath());
}

} // namespace

bool IsInside(const QString& strFolder, const QString& strTarget)
{
  if (strFolder.isEmpty() || strTarget.isEmpty())
    return false;
  const QString strBase = Resolved(QDir::fromNativeSeparators(strFolder));
  const QString strPath = Resolved(QDir::fromNativeSeparators(strTarget));
  // The root already ends with "/" and must not get a second one. The folder itself does not count
  // as inside, since its path is shorter than the prefix.
  const QString strPrefix = strBase.endsWith(QLatin1Char('/')) ? strBase : strBase + QLatin1Char('/');
  return strPath.startsWith(strPrefix) && strPath.size() > strPrefix.size();
}

QString FileIdentity(const QString& strPath)
{
  struct stat info;
  // lstat does not follow a link at the path, so a symbolic link is no regular file here and has
  // no identity, whatever it points to.
  if (strPath.isEmpty() || ::lstat(QFile::encodeName(strPath).constData(), &info) != 0 || !S_ISREG(info.st_mode))
    return {};
  // A time of whole seconds is what file systems without finer times (FAT,
  // some shares) give every file: two files written within a second would
  // look alike.
  if (info.st_ino == 0 || info.st_mtim.tv_nsec == 0)
    return {};
  // The nanoseconds are padded to nine digits: 12 s and 5000000 ns read "12.005000000". The text
  // holds no "|", which VNDownloadState relies on when it splits a noted identity from its start.
  return QStringLiteral("%1:%2:%3:%4.%5")
      .arg(quint64(info.st_dev))
      .arg(quint64(info.st_ino))
      .arg(qint64(info.st_size))
      .arg(qint64(info.st_mtim.tv_sec))
      .arg(qint64(info.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
}

} // namespace VNDownloadPaths
