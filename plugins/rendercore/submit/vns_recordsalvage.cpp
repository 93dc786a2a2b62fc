/*
 * Pulls send times, ids and a watch origin out of a damaged record's text with regular
 * expressions, since the JSON may no longer parse. Read and Origin scan the same text
 * independently and share no state, so either may be called alone. What can't be found is left out
 * of the result.
 */
#include "vns_recordsalvage.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

namespace {

// The record's own keys for the ids it lists (VNSubmitExchange writes them).
const char KEY_KNOWN[] = "known";
const char KEY_JOBS[] = "jobs";

// The ids a damaged record's text names after "known" or "jobs": an array,
// a text or a bare run up to the next key, whatever is left of it.
QStringList IdsAfter(const QString& strText, const char* key)
{
  QStringList sltIds;
  // The closing bracket or quote is optional, so a value cut off by the end of the text still
  // gives its ids.
  const QRegularExpression field(QStringLiteral("\"?%1\"?\\s*:\\s*(\\[[^\\]]*\\]?|\"[^\"]*\"?|[^:}]*)")
                                   .arg(QLatin1String(key)));
  static const QRegularExpression id(QStringLiteral("[A-Za-z0-9_.\\-]+"));
  QRegularExpressionMatchIterator fields = field.globalMatch(strText);
  while (fields.hasNext()) {
    // For known: 12, 15, jobs: 7 the run captured is "12, 15, jobs"; uncut, "jobs" would be listed
    // as an id.
    QString strValue = fields.next().captured(1);
    // A bare run ends where the next key starts.
    const int nKey = strValue.indexOf(QRegularExpression(QStringLiteral("[,\\s]\"?[A-Za-z]+\"?\\s*$")));
    if (!strValue.startsWith(QLatin1Char('[')) && !strValue.startsWith(QLatin1Char('"')) && nKey >= 0)
      strValue.truncate(nKey);
    QRegularExpressionMatchIterator ids = id.globalMatch(strValue);
    while (ids.hasNext()) {
      const QString strId = ids.next().captured(0);
      if (!sltIds.contains(strId))
        sltIds.append(strId);
    }
  }
  return sltIds;
}

} // namespace

VNSubmitExchange::Salvage VNRecordSalvage::Read(const QString& strText)
{
  VNSubmitExchange::Salvage salvage;
  salvage.strText = strText;
  static const QRegularExpression sent(QStringLiteral("\"?sent\"?\\s*:\\s*\"?([0-9][0-9.eE+]*)"));
  QRegularExpressionMatchIterator it = sent.globalMatch(strText);
  while (it.hasNext()) {
    bool bOk = false;
    const double dSent = it.next().captured(1).toDouble(&bOk);
    // These checks come before the cast, because converting NaN or infinity to an integer is
    // undefined.
    if (!bOk || !std::isfinite(dSent) || dSent <= 0 || dSent > VNSubmitExchange::LATEST_MS)
      continue;
    // A time ahead of this machine's clock counts as now. Zero means none found yet, so of 500 and
    // 300 the 300 stays.
    const qint64 nSent = qMin(qint64(dSent), QDateTime::currentMSecsSinceEpoch());
    if (salvage.nSentMs == 0 || nSent < salvage.nSentMs)
      salvage.nSentMs = nSent;
  }
  salvage.sltKnown = IdsAfter(strText, KEY_KNOWN);
  salvage.sltJobs = IdsAfter(strText, KEY_JOBS);
  return salvage;
}

QVariantMap VNRecordSalvage::Origin(const QString& strText)
{
  QVariantMap mapOrigin;
  static const QRegularExpression watch(QStringLiteral("\"?kind\"?\\s*:\\s*\"?watch"));
  if (watch.match(strText).hasMatch()) {
    mapOrigin.insert(QStringLiteral("kind"), QStringLiteral("watch"));
    // The list must still have its closing bracket and parse as JSON; otherwise "files" is left
    // out, not filled in part.
    static const QRegularExpression files(QStringLiteral("\"files\"\\s*:\\s*(\\[[^\\]]*\\])"));
    const QRegularExpressionMatch list = files.match(strText);
    if (list.hasMatch()) {
      const QJsonDocument document = QJsonDocument::fromJson(list.captured(1).toUtf8());
      if (document.isArray())
        mapOrigin.insert(QStringLiteral("files"), document.array().toVariantList());
    }
    // Either end may be negative: -10--5 runs from -10 to -5.
    static const QRegularExpression range(QStringLiteral("\"?range\"?\\s*:\\s*\"?(-?[0-9]+--?[0-9]+)"));
    const QRegularExpressionMatch frames = range.match(strText);
    if (frames.hasMatch())
      mapOrigin.insert(QStringLiteral("range"), frames.captured(1));
  }
  return mapOrigin;
}
