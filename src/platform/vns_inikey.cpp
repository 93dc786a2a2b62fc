#include "vns_inikey.h"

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
