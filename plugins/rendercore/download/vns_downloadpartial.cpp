#include "vns_downloadpartial.h"

#include "vns_partialfiles.h"
#include "vns_rendercore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QSysInfo>

namespace VNDownloadPaths {

namespace {

const QString PARTIAL = QStringLiteral(".partial");

QString& SetFolder()
{
  static QString strFolder;
  return strFolder;
}

QMutex& FolderLock()
{
  static QMutex mutex;
  return mutex;
}

// The program folder as one path whatever link it was reached through: a
// second path of the same folder is no move.
QString FolderKey(const QString& strProgramFolder)
{
  const QString strClean = QDir::cleanPath(QDir::fromNativeSeparators(strProgramFolder));
  const QString strCanonical = QFileInfo(strClean).canonicalFilePath();
  return strCanonical.isEmpty() ? strClean : strCanonical;
}

QString SideFile(const QString& strFolder)
{
  return strFolder + QStringLiteral("/Data/partialside.ini");
}

// One entry per machine: a program folder on a shared drive is a side of
// its own on each machine that runs it.
QString MachineGroup()
{
  static const QString strGroup = [] {
    const QByteArray machine = QSysInfo::machineUniqueId();
    return machine.isEmpty() ? QStringLiteral("machine")
                             : QString::fromLatin1(QCryptographicHash::hash(machine, QCryptographicHash::Sha1).toHex().left(16));
  }();
  return strGroup;
}

bool PlainSide(const QString& strSide)
{
  static const QRegularExpression reSide(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]{0,47}$"));
  return reSide.match(strSide).hasMatch();
}

struct Side
{
  QString strName;
  QString strFolder;
};

Side ReadSide(const QString& strFolder)
{
  QSettings ini(SideFile(strFolder), QSettings::IniFormat);
  ini.beginGroup(MachineGroup());
  return {ini.value(QStringLiteral("side")).toString(), ini.value(QStringLiteral("folder")).toString()};
}

// The side strFolder's record gives it, made and recorded when it has
// none, when the record is not its own (the folder was copied here while
// the original is still in its place) or when it is damaged.
QString TakeSide(const QString& strFolder, const QString& strHost)
{
  const Side recorded = ReadSide(strFolder);
  const bool bPlain = PlainSide(recorded.strName);
  if (bPlain && recorded.strFolder == strFolder)
    return recorded.strName;
  QString strSide = recorded.strName;
  if (!bPlain) {
    strSide = SideName(strFolder, strHost);
  } else if (!recorded.strFolder.isEmpty()) {
    const Side original = ReadSide(recorded.strFolder);
    // Moved: the side goes along. Copied: the original keeps it.
    if (original.strName == recorded.strName && original.strFolder == recorded.strFolder)
      strSide = SideName(strFolder, strHost);
  }
  QSettings ini(SideFile(strFolder), QSettings::IniFormat);
  ini.beginGroup(MachineGroup());
  ini.setValue(QStringLiteral("side"), strSide);
  ini.setValue(QStringLiteral("folder"), strFolder);
  ini.endGroup();
  ini.sync();
  return strSide;
}

bool IsFile(const QString& strPath)
{
  return QFileInfo(strPath).isFile();
}

// A part: the part itself or the RUXO transfer's temporary file of it.
qint64 PartSize(const QString& strPartial)
{
  qint64 nSize = -1;
  for (const QString& strPath : {strPartial, VNPartialFiles::RuxoCache(strPartial)}) {
    const QFileInfo info(strPath);
    if (info.isFile())
      nSize = qMax(nSize, info.size());
  }
  return nSize;
}

bool IsAttempt(const QString& strName)
{
  bool bNumber = false;
  strName.toInt(&bNumber);
  return bNumber;
}

// The places a part of the file strName below strFolder may lie in for
// this install: every attempt of every side of its own, then the previous
// version's ".partial/NAME".
QStringList PartPlaces(const QString& strFolder, const QString& strName)
{
  const QString strProgramFolder = ProgramFolder();
  const QDir partial(strFolder + QLatin1Char('/') + PARTIAL);
  QStringList sltPlaces;
  const QStringList sltSides = partial.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
  for (const QString& strSide : sltSides) {
    if (!OwnSide(strProgramFolder, strSide))
      continue;
    const QDir side(partial.filePath(strSide));
    sltPlaces << side.filePath(strName);
    const QStringList sltAttempts = side.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
    for (const QString& strAttempt : sltAttempts) {
      if (IsAttempt(strAttempt))
        sltPlaces << side.filePath(strAttempt + QLatin1Char('/') + strName);
    }
  }
  sltPlaces << partial.filePath(strName);
  return sltPlaces;
}

void RemovePart(const QString& strPartial)
{
  QFile::remove(strPartial);
  for (const QString& strCompanion : VNPartialFiles::Companions(strPartial))
    QFile::remove(strCompanion);
}

// Companions whose part is gone, in strFolder.
void RemoveOrphans(const QDir& folder)
{
  const QString strSuffix = VNPartialFiles::SourceFile(QString());
  const QStringList sltFiles =
      folder.entryList({QLatin1Char('*') + strSuffix}, QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
  for (const QString& strFile : sltFiles) {
    const QString strPartial = folder.filePath(strFile.left(strFile.size() - strSuffix.size()));
    if (PartSize(strPartial) < 0)
      QFile::remove(folder.filePath(strFile));
  }
}

} // namespace

QString SideName(const QString& strProgramFolder, const QString& strHost)
{
  static const QByteArray machine = QSysInfo::machineUniqueId();
  QString strName = strHost.left(32);
  static const QRegularExpression reOther(QStringLiteral("[^A-Za-z0-9._-]"));
  strName.replace(reOther, QStringLiteral("_"));
  if (strName.isEmpty() || strName.startsWith(QLatin1Char('.')))
    strName.prepend(QLatin1String("host"));
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(machine);
  hash.addData(QByteArray(1, '\0'));
  hash.addData(strHost.toUtf8());
  hash.addData(QByteArray(1, '\0'));
  hash.addData(QDir::cleanPath(QDir::fromNativeSeparators(strProgramFolder)).toUtf8());
  return strName + QLatin1Char('-') + QString::fromLatin1(hash.result().toHex().left(12));
}

QString PartialSide(const QString& strProgramFolder)
{
  return PartialSide(strProgramFolder, QSysInfo::machineHostName());
}

QString PartialSide(const QString& strProgramFolder, const QString& strHost)
{
  const QString strFolder = FolderKey(strProgramFolder);
  // Read once per record: the record changes only with a move or a copy of
  // the program folder, which a running client does not see anyway.
  static QMutex mutex;
  static QHash<QString, QPair<QDateTime, QString>> cache;
  const QDateTime modified = QFileInfo(SideFile(strFolder)).lastModified();
  QMutexLocker locker(&mutex);
  const auto it = cache.constFind(strFolder);
  if (it != cache.cend() && modified.isValid() && it.value().first == modified)
    return it.value().second;
  const QString strSide = TakeSide(strFolder, strHost);
  cache.insert(strFolder, qMakePair(QFileInfo(SideFile(strFolder)).lastModified(), strSide));
  return strSide;
}

bool OwnSide(const QString& strProgramFolder, const QString& strSide)
{
  if (strSide == PartialSide(strProgramFolder))
    return true;
  // Named by an earlier version under a host name of then.
  const int nDash = strSide.lastIndexOf(QLatin1Char('-'));
  if (nDash <= 0 || strSide.size() - nDash - 1 != 12)
    return false;
  const QString strFolder = FolderKey(strProgramFolder);
  return SideName(strFolder, strSide.left(nDash)) == strSide;
}

QString ProgramFolder()
{
  {
    QMutexLocker locker(&FolderLock());
    if (!SetFolder().isEmpty())
      return SetFolder();
  }
  const VNRenderCore* pCore = VNRenderCore::GetInstance();
  return pCore ? pCore->ProgramFolder() : QCoreApplication::applicationDirPath();
}

void SetProgramFolder(const QString& strProgramFolder)
{
  QMutexLocker locker(&FolderLock());
  SetFolder() = strProgramFolder;
}

QString PartialPath(const QString& strTarget, int nAttempt)
{
  const QFileInfo target(QDir::fromNativeSeparators(strTarget));
  QString strFolder = target.path() + QLatin1Char('/') + PARTIAL + QLatin1Char('/') + PartialSide(ProgramFolder());
  if (nAttempt > 0)
    strFolder += QLatin1Char('/') + QString::number(nAttempt);
  return QDir::toNativeSeparators(strFolder + QLatin1Char('/') + target.fileName());
}

QStringList OtherParts(const QString& strTarget)
{
  const QFileInfo target(QDir::fromNativeSeparators(strTarget));
  const QString strOwn = QDir::fromNativeSeparators(PartialPath(strTarget));
  QStringList sltParts;
  const QStringList sltPlaces = PartPlaces(target.path(), target.fileName());
  for (const QString& strPlace : sltPlaces) {
    if (strPlace != strOwn && PartSize(strPlace) >= 0)
      sltParts << strPlace;
  }
  return sltParts;
}

void AdoptOtherParts(const QString& strTarget)
{
  const QStringList sltParts = OtherParts(strTarget);
  if (sltParts.isEmpty())
    return;
  const QString strOwn = QDir::fromNativeSeparators(PartialPath(strTarget));
  QString strTaken;
  if (PartSize(strOwn) < 0) {
    for (const QString& strPart : sltParts) {
      if (strTaken.isEmpty() || PartSize(strPart) > PartSize(strTaken))
        strTaken = strPart;
    }
  }
  if (!strTaken.isEmpty()) {
    QDir().mkpath(QFileInfo(strOwn).path());
    RemovePart(strOwn);
    bool bMoved = true;
    for (const QString& strFrom : QStringList{strTaken} + VNPartialFiles::Companions(strTaken)) {
      const QString strTo = strOwn + strFrom.mid(strTaken.size());
      if (IsFile(strFrom))
        bMoved = std::rename(QFile::encodeName(strFrom).constData(), QFile::encodeName(strTo).constData()) == 0 && bMoved;
    }
    if (!bMoved)
      RemovePart(strOwn);
  }
  for (const QString& strPart : sltParts) {
    if (strPart != strTaken || PartSize(strOwn) < 0)
      RemovePart(strPart);
  }
}

void RemoveEmptyPartialFolders(const QString& strTargetFolder)
{
  const QString strProgramFolder = ProgramFolder();
  QDir partial(QDir::fromNativeSeparators(strTargetFolder) + QLatin1Char('/') + PARTIAL);
  const QStringList sltSides = partial.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
  if (sltSides.isEmpty() && !partial.exists())
    return;
  for (const QString& strSide : sltSides) {
    if (!OwnSide(strProgramFolder, strSide))
      continue;
    QDir side(partial.filePath(strSide));
    const QStringList sltAttempts = side.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
    for (const QString& strAttempt : sltAttempts) {
      if (!IsAttempt(strAttempt))
        continue;
      RemoveOrphans(QDir(side.filePath(strAttempt)));
      side.rmdir(strAttempt);
    }
    RemoveOrphans(side);
    partial.rmdir(strSide);
  }
  // Fails while anything, another side's folder included, is left in it.
  QDir(QDir::fromNativeSeparators(strTargetFolder)).rmdir(PARTIAL);
}

} // namespace VNDownloadPaths
