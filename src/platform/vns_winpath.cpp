/*
 * Translates paths between Windows spelling and local folders through a table file with "drives"
 * and "hosts" sections, and answers file queries on the translated path. A path is first parsed
 * into a root and elements; Local then looks up the drive or host, while Windows searches the
 * mappings from the deepest folder up. The table is cached under a mutex and handed out by value,
 * so look-ups run without holding the lock. The file queries go through Local, where an empty
 * result means that the path has no local counterpart.
 */
#include "vns_winpath.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTextStream>
#include <QVector>

#include <algorithm>

namespace {

enum class Kind { Relative, Local, Drive, Network };

// A path taken apart: its root (drive letter with colon, host name, or "/")
// and its elements with "." and ".." resolved.
struct Parsed
{
  Kind kind = Kind::Relative;
  QString strRoot;
  QStringList parts;
  // Set when a ".." had nothing it was allowed to remove. That ".." is dropped, so the parts alone
  // no longer show it.
  bool bEscapes = false;
};

QStringList SplitElements(const QString& strText)
{
  // Both slashes separate in every kind of path, so a backslash inside a local file name splits it
  // too.
  static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
  return strText.split(separators, Qt::SkipEmptyParts);
}

// Resolves "." and ".."; nKeep elements (a share) may not be climbed over.
QStringList Resolve(const QStringList& elements, int nKeep, bool* pEscapes)
{
  QStringList parts;
  for (const QString& element : elements) {
    if (element == QLatin1String("."))
      continue;
    if (element == QLatin1String("..")) {
      // With one element to keep, "textures", "..", "maps" sets the flag and yields "textures",
      // "maps".
      if (parts.size() <= nKeep) {
        *pEscapes = true;
        continue;
      }
      parts.removeLast();
      continue;
    }
    parts.append(element);
  }
  return parts;
}

Parsed Parse(const QString& strPath)
{
  Parsed parsed;
  // This test must precede the one for a single leading slash, which "//farm/textures" would also
  // pass.
  if (VNWinPath::IsNetworkPath(strPath)) {
    parsed.kind = Kind::Network;
    QStringList elements = SplitElements(strPath.mid(2));
    if (!elements.isEmpty())
      parsed.strRoot = elements.takeFirst();
    // The share is the floor: a ".." right after it climbs out of the share.
    parsed.parts = Resolve(elements, elements.isEmpty() ? 0 : 1, &parsed.bEscapes);
  } else if (VNWinPath::HasDrive(strPath)) {
    parsed.kind = Kind::Drive;
    parsed.strRoot = strPath.left(1).toUpper() + QLatin1Char(':');
    // A path without a slash after the colon counts from the drive's root: "c:maps" parses like
    // "C:\maps".
    parsed.parts = Resolve(SplitElements(strPath.mid(2)), 0, &parsed.bEscapes);
  } else if (strPath.startsWith(QLatin1Char('/'))) {
    parsed.kind = Kind::Local;
    parsed.strRoot = QStringLiteral("/");
    parsed.parts = Resolve(SplitElements(strPath), 0, &parsed.bEscapes);
  } else {
    // Relative paths are not split, because Windows and Local work on their original text.
    parsed.kind = Kind::Relative;
  }
  return parsed;
}

struct Mapping
{
  QString strWindowsRoot; // "C:" or "\\farm" or "\\farm\textures"
  QStringList folderParts; // the local folder, taken apart
  QString strFolder;       // the local folder as written, cleaned
};

struct Table
{
  QHash<QChar, QString> drives;  // upper-case letter -> local folder
  QHash<QString, QString> hosts; // lower-case "host" or "host/share" -> local folder
  QVector<Mapping> mappings;     // for the way back, longest folder first
};

// Brings a folder to one spelling so that elements can be compared directly: "/srv//old/../tex/"
// becomes "/srv/tex". A ".." at the top is dropped.
QString CleanFolder(const QString& strFolder)
{
  bool bEscapes = false;
  const QStringList parts = Resolve(SplitElements(strFolder), 0, &bEscapes);
  return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

Table ReadTable(const QString& strFile)
{
  Table table;
  QFile file(strFile);
  // An unreadable file gives an empty table, which leaves the fixed drive as the only root with a
  // local folder.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    return table;
  QTextStream stream(&file);
  stream.setCodec("UTF-8");
  QString strSection;
  while (!stream.atEnd()) {
    const QString line = stream.readLine().trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
      continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      strSection = line.mid(1, line.size() - 2).trimmed().toLower();
      continue;
    }
    const int nEquals = line.indexOf(QLatin1Char('='));
    if (nEquals <= 0)
      continue;
    const QString strKey = line.left(nEquals).trimmed();
    const QString strValue = line.mid(nEquals + 1).trimmed();
    // CleanFolder puts a slash before whatever it gets, so a relative value has to be dropped here
    // or it would turn into an absolute folder.
    if (strValue.isEmpty() || !strValue.startsWith(QLatin1Char('/')))
      continue;
    const QString strFolder = CleanFolder(strValue);
    if (strSection == QLatin1String("drives")) {
      QString strLetter = strKey;
      // "P" and "P:" name the same drive.
      if (strLetter.endsWith(QLatin1Char(':')))
        strLetter.chop(1);
      if (strLetter.size() != 1 || !strLetter.at(0).isLetter())
        continue;
      const QChar letter = strLetter.at(0).toUpper();
      // The fixed drive always stands for "/".
      if (QString(letter) + QLatin1Char(':') == VNWinPath::FixedDrive())
        continue;
      table.drives.insert(letter, strFolder);
      table.mappings.append({QString(letter) + QLatin1Char(':'), SplitElements(strFolder), strFolder});
    } else if (strSection == QLatin1String("hosts")) {
      // Keys may be written "farm", "farm/textures" or "\\farm\textures"; anything deeper than a
      // share is ignored. The look-up key is lower-cased, while the mapping keeps the spelling for
      // output.
      const QStringList hostParts = SplitElements(strKey);
      if (hostParts.isEmpty() || hostParts.size() > 2)
        continue;
      table.hosts.insert(hostParts.join(QLatin1Char('/')).toLower(), strFolder);
      table.mappings.append({QStringLiteral("\\\\") + hostParts.join(QLatin1Char('\\')), SplitElements(strFolder),
                             strFolder});
    }
  }
  // The most specific folder must be met first: with /srv and /srv/tex both mapped, /srv/tex/a
  // belongs to the second. The stable sort lets the earlier entry in the file win among folders of
  // equal depth.
  std::stable_sort(table.mappings.begin(), table.mappings.end(), [](const Mapping& a, const Mapping& b) {
    return a.folderParts.size() > b.folderParts.size();
  });
  return table;
}

// The table is read again when its file, its time or its size changed.
struct TableCache
{
  QMutex mutex; // guards every member
  QString strSetFile;
  QString strLoadedFile;
  QDateTime loadedTime;
  // Neither a real size nor the -1 used for a missing file, so the first call loads.
  qint64 nLoadedSize = -2;
  Table table;
};

TableCache& Cache()
{
  static TableCache cache;
  return cache;
}

Table CurrentTable()
{
  TableCache& cache = Cache();
  // TableFile locks the same mutex, which is not recursive, so calling it after the locker below
  // would deadlock.
  const QString strFile = VNWinPath::TableFile();
  const QFileInfo info(strFile);
  const QDateTime time = info.exists() ? info.lastModified() : QDateTime();
  const qint64 nSize = info.exists() ? info.size() : -1;
  QMutexLocker locker(&cache.mutex);
  // A missing file is remembered as well, with a null time and size -1, so its empty table is kept
  // until the file appears.
  if (strFile != cache.strLoadedFile || time != cache.loadedTime || nSize != cache.nLoadedSize) {
    cache.table = ReadTable(strFile);
    cache.strLoadedFile = strFile;
    cache.loadedTime = time;
    cache.nLoadedSize = nSize;
  }
  // The copy shares its data until one side changes, so it is cheap, and a reload in another
  // thread does not alter it.
  return cache.table;
}

QString JoinLocal(const QString& strFolder, const QStringList& parts)
{
  if (parts.isEmpty())
    return strFolder;
  // The root folder is left out before joining; otherwise "/" and "a" would give "//a", which
  // IsNetworkPath takes for a network path.
  return (strFolder == QLatin1String("/") ? QString() : strFolder) + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

} // namespace

QString VNWinPath::TableFile()
{
  {
    // A file set by SetTableFile comes first, then the environment variable, then the default
    // beside the program.
    TableCache& cache = Cache();
    QMutexLocker locker(&cache.mutex);
    if (!cache.strSetFile.isEmpty())
      return cache.strSetFile;
  }
  const QString strOverride = qEnvironmentVariable("VNS_DRIVES_FILE");
  if (!strOverride.isEmpty())
    return strOverride;
  return QCoreApplication::applicationDirPath() + QStringLiteral("/Data/drives.ini");
}

void VNWinPath::SetTableFile(const QString& strFile)
{
  TableCache& cache = Cache();
  QMutexLocker locker(&cache.mutex);
  // No reload is needed here, since CurrentTable notices the changed name. An empty name brings
  // the environment variable and the default back into play.
  cache.strSetFile = strFile;
}

bool VNWinPath::HasDrive(const QString& strPath)
{
  // isLetter also accepts letters of other scripts, hence the ASCII limit.
  return strPath.size() >= 2 && strPath.at(1) == QLatin1Char(':') && strPath.at(0).isLetter() &&
         strPath.at(0).unicode() < 128;
}

bool VNWinPath::IsNetworkPath(const QString& strPath)
{
  return strPath.startsWith(QLatin1String("\\\\")) || strPath.startsWith(QLatin1String("//"));
}

QString VNWinPath::Windows(const QString& strPath)
{
  const Parsed parsed = Parse(strPath);
  switch (parsed.kind) {
  case Kind::Relative: {
    // Only the slashes change; "." and ".." stay in the text.
    QString strText = strPath;
    return strText.replace(QLatin1Char('/'), QLatin1Char('\\'));
  }
  case Kind::Drive:
    return parsed.strRoot + QLatin1Char('\\') + parsed.parts.join(QLatin1Char('\\'));
  case Kind::Network: {
    QString strText = QStringLiteral("\\\\") + parsed.strRoot;
    if (!parsed.parts.isEmpty())
      strText += QLatin1Char('\\') + parsed.parts.join(QLatin1Char('\\'));
    return strText;
  }
  case Kind::Local:
    break;
  }
  const Table table = CurrentTable();
  for (const Mapping& mapping : table.mappings) {
    const int nDepth = mapping.folderParts.size();
    // Whole elements are compared, with regard to case, so /srv/tex covers /srv/tex/a but not
    // /srv/texture.
    if (nDepth > parsed.parts.size() || parsed.parts.mid(0, nDepth) != mapping.folderParts)
      continue;
    const QStringList rest = parsed.parts.mid(nDepth);
    const bool bDrive = !mapping.strWindowsRoot.startsWith(QLatin1Char('\\'));
    // A drive root needs its backslash, as "P:" alone means the current folder on that drive in
    // Windows. A host or share stands without one.
    if (rest.isEmpty())
      return bDrive ? mapping.strWindowsRoot + QLatin1Char('\\') : mapping.strWindowsRoot;
    return mapping.strWindowsRoot + QLatin1Char('\\') + rest.join(QLatin1Char('\\'));
  }
  // Every local path thus has a Windows spelling: an unmapped /home/a becomes \home\a on the fixed
  // drive, which Local turns back.
  return FixedDrive() + QLatin1Char('\\') + parsed.parts.join(QLatin1Char('\\'));
}

QString VNWinPath::Local(const QString& strPath)
{
  const Parsed parsed = Parse(strPath);
  // Tested before any look-up, because the parts have lost the "..": \\farm\textures\..\maps would
  // otherwise come out as a folder inside textures.
  if (parsed.bEscapes)
    return QString();
  switch (parsed.kind) {
  case Kind::Relative:
    return strPath;
  case Kind::Local:
    return JoinLocal(QStringLiteral("/"), parsed.parts);
  case Kind::Drive: {
    if (parsed.strRoot == FixedDrive())
      return JoinLocal(QStringLiteral("/"), parsed.parts);
    const Table table = CurrentTable();
    // The root's letter was upper-cased by Parse, as the table's keys are. An unmapped drive gives
    // an empty folder and so an empty result.
    const QString strFolder = table.drives.value(parsed.strRoot.at(0));
    return strFolder.isEmpty() ? QString() : JoinLocal(strFolder, parsed.parts);
  }
  case Kind::Network: {
    if (parsed.strRoot.isEmpty())
      return QString();
    const Table table = CurrentTable();
    const QString strHost = parsed.strRoot.toLower();
    if (!parsed.parts.isEmpty()) {
      // A share entry goes before its host's. With farm=/srv and farm/tex=/data/tex, \\FARM\tex\a
      // gives /data/tex/a, while \\farm\maps\a falls through to /srv/maps/a, where the share name
      // stays as a folder.
      const QString strShare = table.hosts.value(strHost + QLatin1Char('/') + parsed.parts.first().toLower());
      if (!strShare.isEmpty())
        return JoinLocal(strShare, parsed.parts.mid(1));
    }
    const QString strFolder = table.hosts.value(strHost);
    return strFolder.isEmpty() ? QString() : JoinLocal(strFolder, parsed.parts);
  }
  }
  return QString();
}

bool VNWinPath::Escapes(const QString& strPath)
{
  // Tells a path that climbs out from one that is merely unmapped; Local returns an empty string
  // for both.
  return Parse(strPath).bEscapes;
}

QStringList VNWinPath::TableFolders()
{
  QStringList sltFolders;
  // Folders come out deepest first, and one that serves several roots is listed once.
  for (const Mapping& mapping : CurrentTable().mappings) {
    if (!sltFolders.contains(mapping.strFolder))
      sltFolders.append(mapping.strFolder);
  }
  return sltFolders;
}

QFileInfo VNWinPath::Info(const QString& strPath)
{
  const QString strLocal = Local(strPath);
  // Without a local counterpart the result refers to no file, so IsFile and IsDir answer false.
  return strLocal.isEmpty() ? QFileInfo() : QFileInfo(strLocal);
}

bool VNWinPath::Exists(const QString& strPath)
{
  const QString strLocal = Local(strPath);
  return !strLocal.isEmpty() && QFileInfo::exists(strLocal);
}

bool VNWinPath::IsFile(const QString& strPath)
{
  return Info(strPath).isFile();
}

bool VNWinPath::IsDir(const QString& strPath)
{
  return Info(strPath).isDir();
}

qint64 VNWinPath::Size(const QString& strPath)
{
  const QFileInfo info = Info(strPath);
  // A missing file and an empty one both give 0; Exists tells them apart.
  return info.exists() ? info.size() : 0;
}

QDateTime VNWinPath::LastModified(const QString& strPath)
{
  return Info(strPath).lastModified();
}

QString VNWinPath::FileName(const QString& strPath)
{
  // Works on the text alone, without the table or the disk: a trailing separator is ignored, so
  // "C:\maps\" gives "maps", and "C:\" gives "C:".
  const QStringList parts = SplitElements(strPath);
  return parts.isEmpty() ? QString() : parts.last();
}
