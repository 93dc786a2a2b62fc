/*
 * Maps requested INI keys to the spelling already stored, testing for an exact match first and
 * comparing without regard to case only when that fails.
 */
#include "vns_inikey.h"

#include <QHash>
#include <QSettings>
#include <QStringList>

QString VNIniKey(const QSettings& settings, const QString& strKey)
{
  if (strKey.isEmpty() || settings.contains(strKey))
    return strKey;
  const QStringList keys = settings.allKeys();
  for (const QString& key : keys) {
    if (key.compare(strKey, Qt::CaseInsensitive) == 0)
      return key;
  }
  return strKey;
}

QStringList VNIniKeys(const QSettings& settings, const QStringList& sltKeys)
{
  QStringList sltStored;
  sltStored.reserve(sltKeys.size());
  QHash<QString, QString> hshFolded;
  bool bRead = false;
  for (const QString& strKey : sltKeys) {
    if (strKey.isEmpty() || settings.contains(strKey)) {
      sltStored.append(strKey);
      continue;
    }
    // The file's keys are read at the first name without an exact match, so a list stored exactly
    // as asked costs no pass.
    if (!bRead) {
      // The first spelling in the file's order wins, as a single look-up finds it.
      const QStringList keys = settings.allKeys();
      for (const QString& key : keys) {
        const QString strFolded = key.toCaseFolded();
        if (!hshFolded.contains(strFolded))
          hshFolded.insert(strFolded, key);
      }
      bRead = true;
    }
    const QString strFolded = strKey.toCaseFolded();
    const auto it = hshFolded.constFind(strFolded);
    if (it != hshFolded.constEnd()) {
      sltStored.append(it.value());
    } else {
      // A later variant follows this one: with neither stored, "Width" then "width" gives "Width"
      // twice.
      hshFolded.insert(strFolded, strKey);
      sltStored.append(strKey);
    }
  }
  return sltStored;
}
