/*
 * Builds the marker from its template and reads the secret's bytes as UTF-8 text.
 */
#include "vns_asperasecret.h"

const char* const ASPERA_MARKER_KEY = "vns.aspera/secretmarker";
const char* const ASPERA_MARKER_DEFAULT = "%1";

QString VNAsperaMarker(const QString& strTemplate, const QString& strUserName)
{
  // An empty template falls back to "%1", so user "u7" gives the marker "u7".
  QString strMarker = strTemplate.isEmpty() ? QLatin1String(ASPERA_MARKER_DEFAULT) : strTemplate;
  return strMarker.replace(QLatin1String("%1"), strUserName);
}

QString VNUnscrambleAsperaSecret(const QByteArray& secret, const QString& strMarker)
{
  Q_UNUSED(strMarker);
  return QString::fromUtf8(secret);
}
