#pragma once

#include <QLatin1String>
#include <QMap>
#include <QString>

// The progress styles as one sheet for a table: each style's rules apply to
// the bars whose "progressStyle" property holds its key. A sheet of its own
// on each bar is parsed and polished once per bar.
inline QString VNProgressSheet(const QMap<int, QString>& mapStyles)
{
  QString strSheet;
  for (auto it = mapStyles.cbegin(); it != mapStyles.cend(); ++it) {
    QString strStyle = it.value();
    strSheet += strStyle.replace(QLatin1String("QProgressBar"),
                                 QStringLiteral("QProgressBar[progressStyle=\"%1\"]").arg(it.key())) +
                QLatin1Char('\n');
  }
  return strSheet;
}
