/*
 * Walks a monitor folder two levels down, date folder then index folder, and collects index file
 * paths with the markers beside them. ListIndexFiles drives the walk: it filters the top level
 * through IsDateFolder, then has each index folder read once, so that markers are matched from
 * memory instead of by a disk lookup per file. FrameStart works apart from the walk, on one line
 * of an index file's text. Nothing is kept between calls except two compiled patterns.
 */
#include "vns_monitorlayout.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstring>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#endif

namespace {

// Names of the entries of one level, sorted by name ignoring case. Hidden
// and system entries, symbolic links, "." and ".." never show up.
QStringList SortedEntries(const QString& strFolder, QDir::Filters filters)
{
  QStringList names;
  QDirIterator it(strFolder, filters | QDir::NoSymLinks | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    names.append(it.fileName());
  }
  std::stable_sort(names.begin(), names.end(), [](const QString& strA, const QString& strB) {
    return strA.compare(strB, Qt::CaseInsensitive) < 0;
  });
  return names;
}

// The files of one index folder: the index files (suffix "txt" in any case)
// and the marker names beside them. A year of index folders holds about
// 100,000 files, so this level reads the folder directly where it can.
void ListIndexFolder(const QString& strFolder, QStringList& indexFiles, QSet<QString>& markerNames)
{
#ifdef Q_OS_UNIX
  DIR* dir = ::opendir(QFile::encodeName(strFolder).constData());
  if (!dir)
    return;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    // Hidden entries, "." and "..".
    if (name[0] == '.')
      continue;
    // The entry type comes with the directory read and saves a stat per file; file systems that
    // don't supply it give DT_UNKNOWN, and only then is the entry looked up. Not following links
    // there keeps symbolic links out, as DT_REG does.
    bool bFile = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info;
      bFile = ::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    }
    if (!bFile)
      continue;
    const size_t nLength = std::strlen(name);
    // The length checks keep the indexing inside the name and demand something before the suffix:
    // "a.B" passes, ".txt" does not.
    if (nLength > 2 && name[nLength - 2] == '.' && (name[nLength - 1] == 'B' || name[nLength - 1] == 'E'))
      markerNames.insert(QFile::decodeName(name));
    else if (nLength > 4 && ::strcasecmp(name + nLength - 4, ".txt") == 0)
      indexFiles.append(QFile::decodeName(name));
  }
  ::closedir(dir);
#else
  QDirIterator it(strFolder, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    const QString strName = it.fileName();
    if (strName.endsWith(QLatin1String(".B")) || strName.endsWith(QLatin1String(".E")))
      markerNames.insert(strName);
    else if (strName.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
      indexFiles.append(strName);
  }
#endif
  // Names equal but for case, such as "a.txt" and "A.txt", fall back to an exact compare, so the
  // order doesn't depend on how the directory was read.
  std::sort(indexFiles.begin(), indexFiles.end(), [](const QString& strA, const QString& strB) {
    const int nOrder = strA.compare(strB, Qt::CaseInsensitive);
    return nOrder != 0 ? nOrder < 0 : strA < strB;
  });
}

} // namespace

bool VNMonitorLayout::IsDateFolder(const QString& strName)
{
  static const QRegularExpression date(QRegularExpression::anchoredPattern(
      QStringLiteral("(2[0-9][0-9][0-9])_(0[1-9]|1[0-2])_(0[1-9]|1[0-9]|2[0-9]|3[0-1])")));
  // Only the last suffix is cut: "2024_05_01.a" passes, "2024_05_01.a.b" leaves "2024_05_01.a" and
  // fails. Days are not checked against the month, so "2024_02_31" passes.
  const int nLastDot = strName.lastIndexOf(QLatin1Char('.'));
  const QString strBase = nLastDot < 0 ? strName : strName.left(nLastDot);
  return date.match(strBase).hasMatch();
}

bool VNMonitorLayout::ListIndexFiles(const QString& strFolder, QStringList& found, QVector<quint8>* pMarkers)
{
  found.clear();
  if (pMarkers)
    pMarkers->clear();
  const QDir monitor(strFolder);
  if (!monitor.exists())
    return false;
  const QString strRoot = QDir::fromNativeSeparators(monitor.absolutePath());
  const QStringList dates = SortedEntries(strRoot, QDir::Dirs);
  for (const QString& strDate : dates) {
    if (!IsDateFolder(strDate))
      continue;
    const QString strDateFolder = strRoot + QLatin1Char('/') + strDate;
    const QStringList indexFolders = SortedEntries(strDateFolder, QDir::Dirs);
    for (const QString& strIndex : indexFolders) {
      if (strIndex.compare(QLatin1String("_txtIndex"), Qt::CaseInsensitive) != 0)
        continue;
      const QString strIndexFolder = strDateFolder + QLatin1Char('/') + strIndex + QLatin1Char('/');
      QStringList files;
      QSet<QString> markerNames;
      ListIndexFolder(strIndexFolder, files, markerNames);
      for (const QString& strFile : qAsConst(files)) {
        found.append(strIndexFolder + strFile);
        if (pMarkers) {
          quint8 nMarkers = 0;
          // The lookup is case-sensitive: "shot.TXT" is matched by "shot.TXT.B", not by
          // "shot.txt.B".
          if (markerNames.contains(strFile + QLatin1String(".B")))
            nMarkers |= BUSY_MARKER;
          if (markerNames.contains(strFile + QLatin1String(".E")))
            nMarkers |= END_MARKER;
          // Appended even when 0, so that index i means the same file in both lists.
          pMarkers->append(nMarkers);
        }
      }
    }
  }
  return true;
}

int VNMonitorLayout::FrameStart(const QString& strSceneLine)
{
  static const QRegularExpression digits(QStringLiteral("\\d+$"));
  // "shot.0101.ass" has the base name "shot.0101", whose trailing digits give 101.
  const QRegularExpressionMatch match = digits.match(QFileInfo(strSceneLine).completeBaseName());
  if (!match.hasMatch())
    return 0;
  bool bOk = false;
  const int nStart = match.captured().toInt(&bOk);
  return bOk ? nStart : 0;
}
