/*
 * Answers registry-style reads, writes and key listings from one INI file, and keeps
 * start-with-session entries as separate desktop files. A registry path is split into components,
 * its root is brought to the full name, the 32-bit view is redirected, and the result is matched
 * level by level against the groups already stored. Value names are then matched inside that
 * group. Each store operation opens its own QSettings object under one process-wide lock; the
 * autostart functions touch neither the store nor that lock.
 */
#include "vns_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSysInfo>

namespace {

const char LOCAL_MACHINE[] = "HKEY_LOCAL_MACHINE";
const char DEFAULT_VALUE_NAME[] = "@";

// One writer at a time inside this process; QSettings itself merges with
// changes other processes made to the file.
QMutex& storeLock()
{
  static QMutex lock;
  return lock;
}

// Accepts either slash and drops empty elements, so "HKLM\Software\" gives HKEY_LOCAL_MACHINE and
// Software. Only the root is rewritten; the other components keep the caller's spelling for
// resolveGroup to match.
QStringList components(const QString& strPath)
{
  QString text = strPath;
  text.replace(QLatin1Char('\\'), QLatin1Char('/'));
  QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (!parts.isEmpty()) {
    const QString root = parts.first().toUpper();
    if (root == QLatin1String("HKLM"))
      parts[0] = QLatin1String(LOCAL_MACHINE);
    else if (root == QLatin1String("HKCU"))
      parts[0] = QStringLiteral("HKEY_CURRENT_USER");
    else if (root.startsWith(QLatin1String("HKEY_")))
      parts[0] = root;
  }
  return parts;
}

// The 32-bit view of HKEY_LOCAL_MACHINE\SOFTWARE is its WOW6432Node branch.
QStringList inView(VNRegistry::View view, QStringList parts)
{
  // The test of the third component keeps the branch from being inserted twice:
  // HKEY_LOCAL_MACHINE/SOFTWARE/App becomes HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/App, and a
  // second call leaves that alone.
  if (view == VNRegistry::View32 && parts.size() >= 2 && parts.at(0) == QLatin1String(LOCAL_MACHINE) &&
      parts.at(1).compare(QLatin1String("SOFTWARE"), Qt::CaseInsensitive) == 0 &&
      (parts.size() < 3 || parts.at(2).compare(QLatin1String("WOW6432Node"), Qt::CaseInsensitive) != 0))
    parts.insert(2, QStringLiteral("WOW6432Node"));
  return parts;
}

// Expects the store at its top level, since beginGroup nests. Each round lists the groups below
// the path resolved so far and takes the first that matches without regard to case. After a level
// without a match the remaining components stay as given, because nothing can be stored below a
// missing group.
QString resolveGroup(QSettings& store, const QStringList& parts)
{
  QStringList resolved;
  bool bExists = true;
  for (const QString& part : parts) {
    QString spelling = part;
    if (bExists) {
      store.beginGroup(resolved.join(QLatin1Char('/')));
      const QStringList children = store.childGroups();
      store.endGroup();
      bExists = false;
      for (const QString& child : children) {
        if (child.compare(part, Qt::CaseInsensitive) == 0) {
          spelling = child;
          bExists = true;
          break;
        }
      }
    }
    resolved.append(spelling);
  }
  return resolved.join(QLatin1Char('/'));
}

// Searches the current group's own keys, so the caller must have entered the key's group first.
QString resolveValueName(QSettings& store, const QString& strValueName)
{
  const QString name = strValueName.isEmpty() ? QString::fromLatin1(DEFAULT_VALUE_NAME) : strValueName;
  const QStringList keys = store.childKeys();
  for (const QString& key : keys) {
    if (key.compare(name, Qt::CaseInsensitive) == 0)
      return key;
  }
  return name;
}

QStringList localMachinePath(VNRegistry::View view, const QString& strKeyPath)
{
  QStringList parts = components(strKeyPath);
  // The root has to be in place before inView, which looks for it in the first position.
  if (parts.isEmpty() || parts.first() != QLatin1String(LOCAL_MACHINE))
    parts.prepend(QLatin1String(LOCAL_MACHINE));
  return inView(view, parts);
}

} // namespace

QString VNRegistry::StorePath()
{
  const QString overridden = qEnvironmentVariable("VNS_REGISTRY_FILE");
  if (!overridden.isEmpty())
    return overridden;
  return QCoreApplication::applicationDirPath() + QStringLiteral("/Data/registry.ini");
}

QString VNRegistry::NormalizeKey(const QString& strKey)
{
  QString key = strKey;
  key.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return key;
}

QString VNRegistry::StoreGroup(View view, const QString& strRegistryPath)
{
  QMutexLocker locker(&storeLock());
  QSettings store(StorePath(), QSettings::IniFormat);
  return resolveGroup(store, inView(view, components(strRegistryPath)));
}

bool VNRegistry::ReadValue(View view, const QString& strKeyPath, const QString& strValueName, QString* pValue)
{
  QMutexLocker locker(&storeLock());
  QSettings store(StorePath(), QSettings::IniFormat);
  // The codec is set before any value is read, because the library decodes values with the codec
  // in force at that moment.
  store.setIniCodec("UTF-8");
  const QString group = resolveGroup(store, localMachinePath(view, strKeyPath));
  store.beginGroup(group);
  const QString name = resolveValueName(store, strValueName);
  // An absent value leaves *pValue untouched; a null pValue merely asks whether the value exists.
  if (!store.contains(name))
    return false;
  if (pValue)
    *pValue = store.value(name).toString();
  return true;
}

bool VNRegistry::WriteValue(View view, const QString& strKeyPath, const QString& strValueName,
                            const QString& strValue)
{
  QMutexLocker locker(&storeLock());
  const QString path = StorePath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSettings store(path, QSettings::IniFormat);
  store.setIniCodec("UTF-8");
  const QString group = resolveGroup(store, localMachinePath(view, strKeyPath));
  store.beginGroup(group);
  // Using the stored spelling overwrites the existing value instead of adding a second key that
  // differs only in case.
  store.setValue(resolveValueName(store, strValueName), strValue);
  store.endGroup();
  // Without this the write could wait until the object is destroyed, and the status below would
  // not tell whether it succeeded.
  store.sync();
  return store.status() == QSettings::NoError;
}

QStringList VNRegistry::SubKeys(View view, const QString& strKeyPath)
{
  QMutexLocker locker(&storeLock());
  QSettings store(StorePath(), QSettings::IniFormat);
  // In the 32-bit view, asking for SOFTWARE lists what lies below WOW6432Node.
  store.beginGroup(resolveGroup(store, localMachinePath(view, strKeyPath)));
  return store.childGroups();
}

QSettings* VNRegistry::OpenKey(View view, const QString& strRegistryPath)
{
  QMutexLocker locker(&storeLock());
  auto* settings = new QSettings(StorePath(), QSettings::IniFormat);
  settings->setIniCodec("UTF-8");
  // The path must carry its root: none is added here, unlike in ReadValue and WriteValue. The lock
  // covers opening and positioning, not the caller's later use of the object.
  settings->beginGroup(resolveGroup(*settings, inView(view, components(strRegistryPath))));
  return settings;
}

bool VNRegistry::IsAmd64Processor()
{
  return QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64");
}

QString VNRegistry::AutostartFile(const QString& strName)
{
  QString strConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (strConfigHome.isEmpty())
    strConfigHome = QDir::homePath() + QStringLiteral("/.config");
  return QStringLiteral("%1/autostart/%2.desktop").arg(strConfigHome, strName);
}

bool VNRegistry::RunValueExists(const QString& strName)
{
  return QFileInfo(AutostartFile(strName)).isFile();
}

namespace {

// One argument of a desktop entry's Exec key: quoted, with the characters
// the quoting reserves escaped, then the string escapes of every value and
// the doubled "%" of field codes. Empty when the text cannot be an argument.
QString execArgument(const QString& strText)
{
  QString quoted;
  for (const QChar ch : strText) {
    // A control character, such as a line end, would break the one-line entry, so the whole text
    // is refused.
    if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
      return QString();
    if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$') || ch == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    quoted += ch;
  }
  // Runs after the loop so that the escapes added there are doubled too: a dollar sign ends up
  // behind two backslashes, and one backslash becomes four.
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

bool VNRegistry::SetRunValue(const QString& strName, const QString& strCommandLine)
{
  QString strProgram = strCommandLine.trimmed();
  // execArgument adds its own quotes, so an outer pair is taken off first. The size test keeps a
  // lone quote from counting as both ends. What remains is one argument, blanks included.
  if (strProgram.size() >= 2 && strProgram.startsWith(QLatin1Char('"')) && strProgram.endsWith(QLatin1Char('"')))
    strProgram = strProgram.mid(1, strProgram.size() - 2);
  const QString strExec = execArgument(QDir::fromNativeSeparators(strProgram));
  // An empty program needs its own test, since execArgument turns it into a pair of quotes, which
  // is not empty. A slash in the name would place the entry in another folder.
  if (strProgram.isEmpty() || strExec.isEmpty() || strName.contains(QLatin1Char('/')))
    return false;
  const QString strFile = AutostartFile(strName);
  if (!QDir().mkpath(QFileInfo(strFile).absolutePath()))
    return false;
  // The text goes to a temporary file that replaces the old entry at commit, so a failed write
  // leaves the old one intact and makes commit return false.
  QSaveFile file(strFile);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  // Both texts go in through a single arg call; with chained calls, a "%2" inside the name would
  // be taken for a place marker.
  const QString strEntry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                                          "X-GNOME-Autostart-enabled=true\n")
                               .arg(strName, strExec);
  file.write(strEntry.toUtf8());
  return file.commit();
}

bool VNRegistry::RemoveRunValue(const QString& strName)
{
  const QString strFile = AutostartFile(strName);
  // An entry that is already absent counts as removed.
  return !QFileInfo::exists(strFile) || QFile::remove(strFile);
}
