/*
 * Turns a scene path into a settings key and back, one character at a time and without shared
 * state. Path undoes what Key escapes and also accepts keys with plain capitals; Current finds
 * those by encoding the decoded path again.
 */
#include "vns_scenerecord.h"

#include "vns_winpath.h"

QString VNSceneRecord::Key(const QString& strPath)
{
  QString strKey;
  strKey.reserve(strPath.size() + 8);
  // For example, "C:/A%.ma" becomes "%u0043@|%u0041%25.ma".
  for (int i = 0; i < strPath.size(); ++i) {
    const QChar c = strPath.at(i);
    switch (c.unicode()) {
    case '%': strKey += QLatin1String("%25"); continue;
    case '|': strKey += QLatin1String("%7c"); continue;
    case '@': strKey += QLatin1String("%40"); continue;
    case '\\': strKey += QLatin1String("%5c"); continue;
    case '/': strKey += QLatin1Char('|'); continue;
    case ':': strKey += QLatin1Char('@'); continue;
    default: break;
    }
    // A character outside the Basic Multilingual Plane folds as a whole.
    uint nCode = c.unicode();
    int nUnits = 1;
    if (c.isHighSurrogate() && i + 1 < strPath.size() && strPath.at(i + 1).isLowSurrogate()) {
      nCode = QChar::surrogateToUcs4(c, strPath.at(i + 1));
      nUnits = 2;
    }
    if (QChar::toCaseFolded(nCode) != nCode) {
      // Both halves of a surrogate pair are escaped, each as its own %u group, so Path rebuilds
      // the pair one unit at a time.
      for (int n = 0; n < nUnits; ++n)
        strKey += QStringLiteral("%u%1").arg(strPath.at(i + n).unicode(), 4, 16, QLatin1Char('0'));
    } else {
      strKey += strPath.midRef(i, nUnits);
    }
    i += nUnits - 1;
  }
  return strKey;
}

bool VNSceneRecord::Current(const QString& strKey)
{
  // An earlier "C@|a" decodes to "C:/a", which encodes to "%u0043@|a": not equal, so not current.
  return Key(Path(strKey)) == strKey;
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
    } else if (c == QLatin1Char('%') && i + 5 < strKey.size() && strKey.at(i + 1) == QLatin1Char('u')) {
      bool bOk = false;
      const ushort nCode = strKey.midRef(i + 2, 4).toUShort(&bOk, 16);
      // Without four hex digits the "%" stands for itself and the rest is read as usual: "%user1"
      // stays "%user1".
      if (!bOk) {
        strPath += c;
        continue;
      }
      strPath += QChar(nCode);
      // With the loop's own step this passes all six characters of the group.
      i += 5;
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
        // An unknown escape keeps its "%", and the next two characters are still decoded on their
        // own.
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
