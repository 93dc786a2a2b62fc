#include "vns_submitexchange.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace {

const char KEY_NAME[] = "jobName";
const char KEY_SCENE[] = "remoteScene";
const char KEY_KINDS[] = "kinds";
const char KEY_STATE[] = "state";
const char KEY_SENT[] = "sent";
const char KEY_KNOWN[] = "known";
const char KEY_COMPLETE[] = "complete";
const char KEY_JOBS[] = "jobs";
const char KEY_LAYERS[] = "layers";
const char KEY_CAMERAS[] = "cameras";
const char KEY_FRAMES[] = "frames";

const char STATE_SENT[] = "sent";
const char STATE_ACCEPTED[] = "accepted";
const char STATE_FAILED[] = "failed";

QJsonArray Array(const QStringList& sltValues)
{
  return QJsonArray::fromStringList(sltValues);
}

QStringList Strings(const QJsonValue& value)
{
  QStringList sltValues;
  for (const QJsonValue& entry : value.toArray()) {
    if (entry.isString())
      sltValues.append(entry.toString());
  }
  return sltValues;
}

void AddUnique(QStringList& sltValues, const QString& strValue)
{
  const QString strTrimmed = strValue.trimmed();
  if (!strTrimmed.isEmpty() && !sltValues.contains(strTrimmed))
    sltValues.append(strTrimmed);
}

// Camera names of a list of names or of maps with "cameraName".
void AddCameras(QStringList& sltCameras, const QJsonValue& value)
{
  for (const QJsonValue& entry : value.toArray())
    AddUnique(sltCameras, entry.isObject() ? entry.toObject().value(QStringLiteral("cameraName")).toString()
                                           : entry.toString());
}

void AddFrames(QStringList& sltFrames, const QJsonObject& object)
{
  const QString strText = object.value(QStringLiteral("frameSettings")).toString();
  if (!strText.trimmed().isEmpty()) {
    AddUnique(sltFrames, strText);
    return;
  }
  if (object.contains(QStringLiteral("startFrame")) && object.contains(QStringLiteral("stopFrame")))
    AddUnique(sltFrames, QStringLiteral("%1-%2")
                           .arg(object.value(QStringLiteral("startFrame")).toVariant().toLongLong())
                           .arg(object.value(QStringLiteral("stopFrame")).toVariant().toLongLong()));
}

// The names of a detail text such as "beauty, shadow".
QSet<QString> Names(const QString& strText)
{
  QSet<QString> setNames;
  for (const QString& strName : strText.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
    if (!strName.trimmed().isEmpty())
      setNames.insert(strName.trimmed());
  }
  return setNames;
}

QSet<QString> Names(const QStringList& sltNames)
{
  return QSet<QString>(sltNames.cbegin(), sltNames.cend());
}

QList<qint64> Numbers(const QString& strText)
{
  QList<qint64> lstNumbers;
  static const QRegularExpression number(QStringLiteral("-?\\d+"));
  // A "-" between two numbers is a range, not a sign.
  QString strSpaced = strText;
  strSpaced.replace(QRegularExpression(QStringLiteral("(\\d)-")), QStringLiteral("\\1 "));
  auto it = number.globalMatch(strSpaced);
  while (it.hasNext())
    lstNumbers.append(it.next().captured().toLongLong());
  return lstNumbers;
}

// Whether every range the details name begins as one of the sent ones: the
// service may show "1-10" of "1-10x1a5", never "1-20" of it.
bool FramesAgree(const QString& strDetail, const QStringList& sltSent)
{
  for (const QString& strRange : strDetail.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QList<qint64> lstShown = Numbers(strRange);
    if (lstShown.isEmpty())
      continue;
    bool bFound = false;
    for (const QString& strSent : sltSent) {
      const QList<qint64> lstSent = Numbers(strSent);
      if (lstSent.size() >= lstShown.size() && lstSent.mid(0, lstShown.size()) == lstShown) {
        bFound = true;
        break;
      }
    }
    if (!bFound)
      return false;
  }
  return true;
}

} // namespace

VNSubmitExchange VNSubmitExchange::FromRecord(const QVariant& varRecord)
{
  VNSubmitExchange exchange;
  const QString strText = varRecord.toString().trimmed();
  if (strText.startsWith(QLatin1Char('{'))) {
    const QJsonObject record = QJsonDocument::fromJson(strText.toUtf8()).object();
    exchange.strJobName = record.value(QLatin1String(KEY_NAME)).toString();
    exchange.strRemoteScene = record.value(QLatin1String(KEY_SCENE)).toString();
    const QJsonObject kinds = record.value(QLatin1String(KEY_KINDS)).toObject();
    for (auto it = kinds.constBegin(); it != kinds.constEnd(); ++it) {
      if (it.key() != QLatin1String("CPU") && it.key() != QLatin1String("GPU"))
        continue;
      const QJsonObject entry = it.value().toObject();
      Kind kind;
      const QString strState = entry.value(QLatin1String(KEY_STATE)).toString();
      if (strState == QLatin1String(STATE_ACCEPTED))
        kind.state = Accepted;
      else if (strState == QLatin1String(STATE_FAILED))
        kind.state = Failed;
      else if (strState == QLatin1String(STATE_SENT))
        kind.state = Unconfirmed; // whatever this run knew of it died with the run
      else
        continue;
      kind.nSentMs = entry.value(QLatin1String(KEY_SENT)).toVariant().toLongLong();
      kind.sltKnown = Strings(entry.value(QLatin1String(KEY_KNOWN)));
      kind.bKnownComplete = entry.value(QLatin1String(KEY_COMPLETE)).toBool();
      kind.sltJobs = Strings(entry.value(QLatin1String(KEY_JOBS)));
      kind.sltLayers = Strings(entry.value(QLatin1String(KEY_LAYERS)));
      kind.sltCameras = Strings(entry.value(QLatin1String(KEY_CAMERAS)));
      kind.sltFrames = Strings(entry.value(QLatin1String(KEY_FRAMES)));
      exchange.m_mapKinds.insert(it.key(), kind);
    }
    return exchange;
  }
  for (const QString& strKind : strText.split(QLatin1Char(','))) {
    if (strKind == QLatin1String("CPU") || strKind == QLatin1String("GPU"))
      exchange.m_mapKinds[strKind].state = Accepted;
  }
  return exchange;
}

QString VNSubmitExchange::ToRecord() const
{
  QJsonObject kinds;
  for (auto it = m_mapKinds.cbegin(); it != m_mapKinds.cend(); ++it) {
    const Kind& kind = it.value();
    if (kind.state == Refused)
      continue;
    const char* state = kind.state == Accepted ? STATE_ACCEPTED : kind.state == Failed ? STATE_FAILED : STATE_SENT;
    kinds.insert(it.key(), QJsonObject{{QLatin1String(KEY_STATE), QLatin1String(state)},
                                       {QLatin1String(KEY_SENT), kind.nSentMs},
                                       {QLatin1String(KEY_KNOWN), Array(kind.sltKnown)},
                                       {QLatin1String(KEY_COMPLETE), kind.bKnownComplete},
                                       {QLatin1String(KEY_JOBS), Array(kind.sltJobs)},
                                       {QLatin1String(KEY_LAYERS), Array(kind.sltLayers)},
                                       {QLatin1String(KEY_CAMERAS), Array(kind.sltCameras)},
                                       {QLatin1String(KEY_FRAMES), Array(kind.sltFrames)}});
  }
  if (kinds.isEmpty())
    return QString();
  const QJsonObject record{{QLatin1String(KEY_NAME), strJobName},
                           {QLatin1String(KEY_SCENE), strRemoteScene},
                           {QLatin1String(KEY_KINDS), kinds}};
  return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

VNSubmitExchange::Kind VNSubmitExchange::Describe(const QByteArray& job)
{
  Kind kind;
  const QJsonObject object = QJsonDocument::fromJson(job).object();
  AddCameras(kind.sltCameras, object.value(QStringLiteral("cameras")));
  const QJsonArray layers = object.value(QStringLiteral("layers")).toArray();
  for (const QJsonValue& value : layers) {
    const QJsonObject layer = value.toObject();
    for (const QString& strName : layer.value(QStringLiteral("layerId")).toString().split(QLatin1Char(',')))
      AddUnique(kind.sltLayers, strName);
    AddCameras(kind.sltCameras, layer.value(QStringLiteral("cameras")));
    AddFrames(kind.sltFrames, layer);
  }
  if (layers.isEmpty())
    AddFrames(kind.sltFrames, object);
  return kind;
}

bool VNSubmitExchange::Matches(const Kind& kind, const QString& strRemoteScene, const QVariantMap& mapDetail)
{
  if (strRemoteScene.isEmpty() || mapDetail.value(QStringLiteral("sceneFile")).toString() != strRemoteScene)
    return false;
  const QSet<QString> setLayers = Names(mapDetail.value(QStringLiteral("layer")).toString());
  if (!setLayers.isEmpty() && !kind.sltLayers.isEmpty() && setLayers != Names(kind.sltLayers))
    return false;
  const QSet<QString> setCameras = Names(mapDetail.value(QStringLiteral("camera")).toString());
  if (!setCameras.isEmpty() && !kind.sltCameras.isEmpty() && setCameras != Names(kind.sltCameras))
    return false;
  const QString strFrames = mapDetail.value(QStringLiteral("frames")).toString();
  if (!kind.sltFrames.isEmpty() && !FramesAgree(strFrames, kind.sltFrames))
    return false;
  return true;
}

VNSubmitExchange::State VNSubmitExchange::StateOf(const QString& strKind) const
{
  return m_mapKinds.contains(strKind) ? m_mapKinds.value(strKind).state : Refused;
}

QStringList VNSubmitExchange::KindsIn(State state) const
{
  QStringList sltKinds;
  for (auto it = m_mapKinds.cbegin(); it != m_mapKinds.cend(); ++it) {
    if (it.value().state == state)
      sltKinds.append(it.key());
  }
  return sltKinds;
}

QStringList VNSubmitExchange::Jobs() const
{
  QStringList sltJobs;
  for (auto it = m_mapKinds.cbegin(); it != m_mapKinds.cend(); ++it)
    sltJobs.append(it.value().sltJobs);
  return sltJobs;
}
