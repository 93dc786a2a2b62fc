#include "vns_monitorlayout.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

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

} // namespace

bool VNMonitorLayout::IsDateFolder(const QString& strName)
{
  static const QRegularExpression date(QRegularExpression::anchoredPattern(
      QStringLiteral("(2[0-9][0-9][0-9])_(0[1-9]|1[0-2])_(0[1-9]|1[0-9]|2[0-9]|3[0-1])")));
  const int nLastDot = strName.lastIndexOf(QLatin1Char('.'));
  const QString strBase = nLastDot < 0 ? strName : strName.left(nLastDot);
  return date.match(strBase).hasMatch();
}

bool VNMonitorLayout::ListIndexFiles(const QString& strFolder, QStringList& found, QSet<QString>* pMarkers)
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
      const QStringList files = SortedEntries(strIndexFolder, QDir::Files);
      for (const QString& strFile : files) {
        const int nDot = strFile.lastIndexOf(QLatin1Char('.'));
        if (nDot >= 0 && strFile.midRef(nDot + 1).compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0)
          found.append(strIndexFolder + strFile);
        else if (pMarkers && (strFile.endsWith(QLatin1String(".B")) || strFile.endsWith(QLatin1String(".E"))))
          pMarkers->insert(strIndexFolder + strFile);
      }
    }
  }
  return true;
}

int VNMonitorLayout::FrameStart(const QString& strSceneLine)
{
  static const QRegularExpression digits(QStringLiteral("\\d+$"));
  const QRegularExpressionMatch match = digits.match(QFileInfo(strSceneLine).completeBaseName());
  if (!match.hasMatch())
    return 0;
  bool bOk = false;
  const int nStart = match.captured().toInt(&bOk);
  return bOk ? nStart : 0;
}
