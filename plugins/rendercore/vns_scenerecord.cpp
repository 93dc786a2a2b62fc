#include "vns_scenerecord.h"

#include "vns_winpath.h"

QString VNSceneRecord::Key(const QString& strPath)
{
  QString strKey;
  strKey.reserve(strPath.size() + 8);
  for (const QChar c : strPath) {
    switch (c.unicode()) {
    case '%': strKey += QLatin1String("%25"); break;
    case '|': strKey += QLatin1String("%7C"); break;
    case '@': strKey += QLatin1String("%40"); break;
    case '\\': strKey += QLatin1String("%5C"); break;
    case '/': strKey += QLatin1Char('|'); break;
    case ':': strKey += QLatin1Char('@'); break;
    default: strKey += c;
    }
  }
  return strKey;
}

QString VNSceneRecord::Path(const QString& strKey)
{
  QString strPath;
  strPath.reserve(strKey.size());
  for (int i = 0; i < strKey.size(); ++i) {
    const QChar c = strKey.at(i);
    if (c == QLatin1Char('|')) {
      strPath += QLatin1Char('/');
    } else if (c == QLatin1Char('@')) {
      strPath += QLatin1Char(':');
    } else if (c == QLatin1Char('%') && i + 2 < strKey.size()) {
      const QStringRef code = strKey.midRef(i + 1, 2);
      if (code == QLatin1String("25"))
        strPath += QLatin1Char('%');
      else if (code.compare(QLatin1String("7C"), Qt::CaseInsensitive) == 0)
        strPath += QLatin1Char('|');
      else if (code == QLatin1String("40"))
        strPath += QLatin1Char('@');
      else if (code.compare(QLatin1String("5C"), Qt::CaseInsensitive) == 0)
        strPath += QLatin1Char('\\');
      else {
        strPath += c;
        continue;
      }
      i += 2;
    } else {
      strPath += c;
    }
  }
  return strPath;
}

bool VNSceneRecord::Exists(const QString& strPath)
{
  return VNWinPath::IsFile(strPath);
}
