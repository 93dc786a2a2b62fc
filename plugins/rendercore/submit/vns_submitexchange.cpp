#include "vns_submitexchange.h"

#include "vns_recordsalvage.h"
#include "vns_submitidentifier.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

const char KEY_NAME[] = "jobName";
const char KEY_SCENE[] = "remoteScene";
const char KEY_ORIGIN[] = "origin";
const char KEY_KINDS[] = "kinds";
const char KEY_STATE[] = "state";
const char KEY_SEND[] = "send";
const char KEY_SENT[] = "sent";
const char KEY_KNOWN[] = "known";
const char KEY_COMPLETE[] = "complete";
const char KEY_JOBS[] = "jobs";
const char KEY_REFUSAL[] = "refusal";
const char KEY_LAYERS[] = "layers";
const char KEY_CAMERAS[] = "cameras";
const char KEY_FRAMES[] = "frames";
const char KEY_RENDERERS[] = "renderers";
const char KEY_POOL[] = "pool";
const char KEY_GPUS[] = "gpus";
const char KEY_FILES[] = "files";
const char KEY_EARLIER[] = "earlier";
const char KEY_EARLIER_FRAMES[] = "earlierframes";
const char KEY_TAKEN[] = "taken";
const char KEY_DAMAGED[] = "damaged";
const char KEY_DELETED[] = "deleted";
const char KEY_HELD[] = "held";
const char KEY_NOTICES[] = "notices";
const char KEY_UNREAD[] = "unread";
const char KEY_FROM[] = "from";
const char KEY_WITHDRAWN[] = "withdrawn";
const char NOTICE_HELD[] = "held";
const char NOTICE_SECOND[] = "second";
const char NOTICE_TAKEOVER[] = "takeover";
const char NOTICE_ADOPTED[] = "adopted";
const char NOTICE_EARLIER[] = "earlier";

const char STATE_SENT[] = "sent";
const char STATE_ACCEPTED[] = "accepted";
const char STATE_REFUSED[] = "refused";
const char STATE_FAILED[] = "failed";

QJsonArray Array(const QStringList& sltValues)
{
  return QJsonArray::fromStringList(sltValues);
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

QString Gpus(const QJsonValue& value)
{
  if (value.isDouble() && value.toDouble() > 0)
    return QString::number(qint64(value.toDouble()));
  return QString();
}

// A list of texts; false for anything else (a missing value is an empty list).
bool ReadStrings(const QJsonObject& object, const char* key, QStringList& sltValues)
{
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull())
    return true;
  if (!value.isArray())
    return false;
  for (const QJsonValue& entry : value.toArray()) {
    if (!entry.isString())
      return false;
    sltValues.append(entry.toString());
  }
  return true;
}

bool ReadText(const QJsonObject& object, const char* key, QString& strValue)
{
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull())
    return true;
  if (!value.isString())
    return false;
  strValue = value.toString();
  return true;
}

// One kind's entry; false when it does not read as this version or an
// earlier one wrote it.
bool ReadKind(const QJsonObject& entry, VNSubmitExchange::Kind& kind)
{
  const QString strState = entry.value(QLatin1String(KEY_STATE)).toString();
  if (strState == QLatin1String(STATE_ACCEPTED))
    kind.state = VNSubmitExchange::Accepted;
  else if (strState == QLatin1String(STATE_FAILED))
    kind.state = VNSubmitExchange::Failed;
  else if (strState == QLatin1String(STATE_REFUSED))
    kind.state = VNSubmitExchange::Refused;
  else if (strState == QLatin1String(STATE_SENT))
    kind.state = VNSubmitExchange::Unconfirmed; // whatever this run knew of it died with the run
  else
    return false;
  const QJsonValue sent = entry.value(QLatin1String(KEY_SENT));
  if (!sent.isUndefined()) {
    const double dSent = sent.toDouble(-1);
    if (!sent.isDouble() || !std::isfinite(dSent) || dSent < 0 || dSent > VNSubmitExchange::LATEST_MS)
      return false;
    // A time ahead of the clock (the clock was moved back) is taken as now:
    // no bound counts from it.
    kind.nSentMs = qMin(qint64(dSent), QDateTime::currentMSecsSinceEpoch());
  }
  const QJsonValue send = entry.value(QLatin1String(KEY_SEND));
  if (!send.isUndefined()) {
    const double dSend = send.toDouble(-1);
    if (!send.isDouble() || !std::isfinite(dSend) || dSend < 0 || dSend > 1e9 || dSend != std::floor(dSend))
      return false;
    kind.nSend = int(dSend);
  }
  // Only a send records the state it was queued from.
  const QJsonValue from = entry.value(QLatin1String(KEY_FROM));
  if (!from.isUndefined()) {
    if (kind.state != VNSubmitExchange::Unconfirmed)
      return false;
    if (from.toString() == QLatin1String(STATE_REFUSED))
      kind.sentFrom = VNSubmitExchange::Refused;
    else if (from.toString() == QLatin1String(STATE_FAILED))
      kind.sentFrom = VNSubmitExchange::Failed;
    else
      return false;
  }
  const QJsonValue complete = entry.value(QLatin1String(KEY_COMPLETE));
  if (!complete.isUndefined() && !complete.isBool())
    return false;
  kind.bKnownComplete = complete.toBool();
  const QJsonValue taken = entry.value(QLatin1String(KEY_TAKEN));
  if (!taken.isUndefined() && !taken.isBool())
    return false;
  kind.bTaken = taken.toBool();
  return ReadStrings(entry, KEY_KNOWN, kind.sltKnown) && ReadStrings(entry, KEY_JOBS, kind.sltJobs) &&
         ReadStrings(entry, KEY_LAYERS, kind.sltLayers) && ReadStrings(entry, KEY_CAMERAS, kind.sltCameras) &&
         ReadStrings(entry, KEY_FRAMES, kind.sltFrames) && ReadStrings(entry, KEY_RENDERERS, kind.sltRenderers) &&
         ReadText(entry, KEY_POOL, kind.strPool) && ReadText(entry, KEY_GPUS, kind.strGpus) &&
         ReadText(entry, KEY_REFUSAL, kind.strRefusal) && ReadStrings(entry, KEY_HELD, kind.sltHeld) &&
         ReadText(entry, KEY_FILES, kind.strFiles) && ReadStrings(entry, KEY_EARLIER, kind.sltEarlier) &&
         ReadText(entry, KEY_EARLIER_FRAMES, kind.strEarlierFrames) && ReadStrings(entry, KEY_UNREAD, kind.sltUnread);
}

// The JSON text with every character outside ASCII as a \u escape (two
// for one outside the Basic Multilingual Plane): the settings library
// drops some characters of a raw value, never an escape.
QString AsciiJson(const QByteArray& utf8)
{
  const QString strText = QString::fromUtf8(utf8);
  QString strOut;
  strOut.reserve(strText.size() + 16);
  for (const QChar c : strText) {
    if (c.unicode() < 0x80)
      strOut += c;
    else
      strOut += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
  }
  return strOut;
}

} // namespace

VNSubmitExchange VNSubmitExchange::FromRecord(const QVariant& varRecord, Reading* pReading)
{
  VNSubmitExchange exchange;
  if (pReading)
    *pReading = Whole;
  QString strText;
  bool bText = true;
  switch (int(varRecord.type())) {
  case QVariant::Invalid:
    return exchange;
  case QVariant::String:
    strText = varRecord.toString().trimmed();
    break;
  case QVariant::Int:
  case QVariant::LongLong:
  case QVariant::UInt:
  case QVariant::ULongLong:
    // Written as 0 in this run: nothing sent yet.
    if (varRecord.toLongLong() == 0)
      return exchange;
    bText = false;
    break;
  case QVariant::StringList:
  case QVariant::List:
    // A record that lost its quotes is split at its commas.
    strText = varRecord.toStringList().join(QLatin1Char(','));
    bText = false;
    break;
  case QVariant::ByteArray:
    strText = QString::fromUtf8(varRecord.toByteArray());
    bText = false;
    break;
  default:
    strText = varRecord.toString();
    bText = false;
  }
  auto damaged = [pReading](const QString& strStored, VNSubmitExchange exchangeSoFar = VNSubmitExchange()) {
    if (pReading)
      *pReading = Damaged;
    VNSubmitExchange result;
    result.salvage = VNRecordSalvage::Read(strStored);
    result.mapOrigin = VNRecordSalvage::Origin(strStored);
    if (exchangeSoFar.mapOrigin.value(QLatin1String(KEY_DELETED)).toBool())
      result.mapOrigin.insert(QLatin1String(KEY_DELETED), true);
    return result;
  };
  if (!bText)
    return damaged(strText);
  // Nothing this version or an earlier one wrote is empty text: nothing sent
  // is written as 0. An empty value under a record's key lost what it held.
  if (strText.isEmpty())
    return damaged(strText);
  if (strText == QLatin1String("0"))
    return exchange;
  if (!strText.startsWith(QLatin1Char('{'))) {
    for (const QString& strKind : strText.split(QLatin1Char(','))) {
      if (strKind != QLatin1String("CPU") && strKind != QLatin1String("GPU"))
        return damaged(strText);
      exchange.m_mapKinds[strKind].state = Accepted;
    }
    return exchange;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(strText.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    return damaged(strText);
  const QJsonObject record = document.object();
  // A damaged record its scene's delete kept: its own text, marked deleted.
  const QJsonValue kept = record.value(QLatin1String(KEY_DAMAGED));
  if (!kept.isUndefined()) {
    VNSubmitExchange deleted;
    deleted.mapOrigin.insert(QLatin1String(KEY_DELETED), record.value(QLatin1String(KEY_DELETED)).toBool());
    return damaged(kept.toString(), deleted);
  }
  if (!ReadText(record, KEY_NAME, exchange.strJobName) || !ReadText(record, KEY_SCENE, exchange.strRemoteScene))
    return damaged(strText);
  const QJsonValue origin = record.value(QLatin1String(KEY_ORIGIN));
  if (!origin.isUndefined() && !origin.isObject())
    return damaged(strText);
  exchange.mapOrigin = origin.toObject().toVariantMap();
  // Every record of a JSON text holds its kinds, an empty object for none;
  // one without them lost them, and would read as nothing sent.
  const QJsonValue kinds = record.value(QLatin1String(KEY_KINDS));
  if (!kinds.isObject())
    return damaged(strText);
  const QJsonObject kindMap = kinds.toObject();
  for (auto it = kindMap.constBegin(); it != kindMap.constEnd(); ++it) {
    // A kind this version does not know cannot be told from a known one
    // whose name was damaged ("CPV"): read past, that kind would be sent a
    // second time. Fields a later version adds to a kind or to the record
    // are read past; a kind of its own would belong under a key of its own.
    if (it.key() != QLatin1String("CPU") && it.key() != QLatin1String("GPU"))
      return damaged(strText);
    Kind kind;
    if (!it.value().isObject() || !ReadKind(it.value().toObject(), kind))
      return damaged(strText);
    exchange.m_mapKinds.insert(it.key(), kind);
  }
  QStringList sltNotices;
  if (!ReadStrings(record, KEY_NOTICES, sltNotices) || !ReadStrings(record, KEY_UNREAD, exchange.sltUnread) ||
      !ReadStrings(record, KEY_WITHDRAWN, exchange.sltWithdrawn))
    return damaged(strText);
  for (const QString& strKind : qAsConst(exchange.sltWithdrawn)) {
    if (strKind != QLatin1String("CPU") && strKind != QLatin1String("GPU"))
      return damaged(strText);
  }
  exchange.bHeldNotice = sltNotices.contains(QLatin1String(NOTICE_HELD));
  exchange.bSecondNotice = sltNotices.contains(QLatin1String(NOTICE_SECOND));
  exchange.bTakeOverNotice = sltNotices.contains(QLatin1String(NOTICE_TAKEOVER));
  exchange.bAdoptNotice = sltNotices.contains(QLatin1String(NOTICE_ADOPTED));
  exchange.bEarlierNotice = sltNotices.contains(QLatin1String(NOTICE_EARLIER));
  return exchange;
}

QString VNSubmitExchange::DamagedRecord(const QString& strText, bool bDeleted)
{
  QJsonObject record{{QLatin1String(KEY_DAMAGED), strText}};
  if (bDeleted)
    record.insert(QLatin1String(KEY_DELETED), true);
  return AsciiJson(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

QString VNSubmitExchange::ToRecord() const
{
  QJsonObject kinds;
  for (auto it = m_mapKinds.cbegin(); it != m_mapKinds.cend(); ++it) {
    const Kind& kind = it.value();
    // A queued kind has not left: the record keeps what it was before.
    const State recorded = kind.state == Queued ? kind.prior : kind.state;
    if (recorded == NotSent || recorded == Queued)
      continue;
    const char* state = recorded == Accepted  ? STATE_ACCEPTED
                        : recorded == Failed  ? STATE_FAILED
                        : recorded == Refused ? STATE_REFUSED
                                              : STATE_SENT;
    QJsonObject entry{{QLatin1String(KEY_STATE), QLatin1String(state)},
                      {QLatin1String(KEY_SEND), kind.nSend},
                      {QLatin1String(KEY_SENT), kind.nSentMs},
                      {QLatin1String(KEY_KNOWN), Array(kind.sltKnown)},
                      {QLatin1String(KEY_COMPLETE), kind.bKnownComplete},
                      {QLatin1String(KEY_JOBS), Array(kind.sltJobs)},
                      {QLatin1String(KEY_LAYERS), Array(kind.sltLayers)},
                      {QLatin1String(KEY_CAMERAS), Array(kind.sltCameras)},
                      {QLatin1String(KEY_FRAMES), Array(kind.sltFrames)},
                      {QLatin1String(KEY_RENDERERS), Array(kind.sltRenderers)},
                      {QLatin1String(KEY_POOL), kind.strPool},
                      {QLatin1String(KEY_GPUS), kind.strGpus}};
    if (!kind.strRefusal.isEmpty())
      entry.insert(QLatin1String(KEY_REFUSAL), kind.strRefusal);
    if (!kind.sltHeld.isEmpty())
      entry.insert(QLatin1String(KEY_HELD), Array(kind.sltHeld));
    if (!kind.strFiles.isEmpty())
      entry.insert(QLatin1String(KEY_FILES), kind.strFiles);
    if (!kind.sltEarlier.isEmpty()) {
      entry.insert(QLatin1String(KEY_EARLIER), Array(kind.sltEarlier));
      entry.insert(QLatin1String(KEY_EARLIER_FRAMES), kind.strEarlierFrames);
    }
    if (kind.bTaken && recorded == Accepted)
      entry.insert(QLatin1String(KEY_TAKEN), true);
    if (!kind.sltUnread.isEmpty() && recorded == Failed)
      entry.insert(QLatin1String(KEY_UNREAD), Array(kind.sltUnread));
    if ((recorded == Sending || recorded == Unconfirmed) && (kind.sentFrom == Refused || kind.sentFrom == Failed))
      entry.insert(QLatin1String(KEY_FROM), QLatin1String(kind.sentFrom == Refused ? STATE_REFUSED : STATE_FAILED));
    kinds.insert(it.key(), entry);
  }
  if (kinds.isEmpty() && mapOrigin.isEmpty())
    return QString();
  QJsonObject record{{QLatin1String(KEY_NAME), strJobName},
                     {QLatin1String(KEY_SCENE), strRemoteScene},
                     {QLatin1String(KEY_KINDS), kinds}};
  if (!mapOrigin.isEmpty())
    record.insert(QLatin1String(KEY_ORIGIN), QJsonObject::fromVariantMap(mapOrigin));
  // What the row tells until the user's word, so that a start tells it again.
  QStringList sltNotices;
  if (bHeldNotice)
    sltNotices.append(QLatin1String(NOTICE_HELD));
  if (bSecondNotice)
    sltNotices.append(QLatin1String(NOTICE_SECOND));
  if (bTakeOverNotice)
    sltNotices.append(QLatin1String(NOTICE_TAKEOVER));
  if (bAdoptNotice)
    sltNotices.append(QLatin1String(NOTICE_ADOPTED));
  if (bEarlierNotice)
    sltNotices.append(QLatin1String(NOTICE_EARLIER));
  if (!sltNotices.isEmpty())
    record.insert(QLatin1String(KEY_NOTICES), Array(sltNotices));
  if (!sltUnread.isEmpty())
    record.insert(QLatin1String(KEY_UNREAD), Array(sltUnread));
  // Kinds taken back are named beside a kind that reached the service: a
  // scene whose every send was taken back sent nothing, and starts as one
  // that never did.
  if (!sltWithdrawn.isEmpty() && !kinds.isEmpty())
    record.insert(QLatin1String(KEY_WITHDRAWN), Array(sltWithdrawn));
  return AsciiJson(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

VNSubmitExchange::Kind VNSubmitExchange::Describe(const QByteArray& job)
{
  Kind kind;
  const QJsonObject object = QJsonDocument::fromJson(job).object();
  AddCameras(kind.sltCameras, object.value(QStringLiteral("cameras")));
  // The details name the request's own renderer, and only where it names
  // none those of its layers: a Maya scene's GPU layers (redshift) go
  // beside the scene's renderer, which is all its job's details show.
  AddUnique(kind.sltRenderers, object.value(QStringLiteral("renderType")).toString());
  const bool bOwnRenderer = !kind.sltRenderers.isEmpty();
  kind.strPool = object.value(QStringLiteral("nodePool")).toString().trimmed();
  kind.strGpus = Gpus(object.value(QStringLiteral("gpuNum")));
  const QJsonArray layers = object.value(QStringLiteral("layers")).toArray();
  for (const QJsonValue& value : layers) {
    const QJsonObject layer = value.toObject();
    AddUnique(kind.sltLayers, layer.value(QStringLiteral("layerId")).toString());
    AddCameras(kind.sltCameras, layer.value(QStringLiteral("cameras")));
    AddFrames(kind.sltFrames, layer);
    if (!bOwnRenderer)
      AddUnique(kind.sltRenderers, layer.value(QStringLiteral("renderType")).toString());
    if (kind.strGpus.isEmpty())
      kind.strGpus = Gpus(layer.value(QStringLiteral("gpuNum")));
  }
  if (layers.isEmpty())
    AddFrames(kind.sltFrames, object);
  return kind;
}

bool VNSubmitExchange::AsksAsBefore(const Kind& kind)
{
  // Files not known at either end cannot be told unchanged.
  if (kind.strFiles.isEmpty() || kind.strFiles != kind.strFilesNow || kind.job.isEmpty())
    return false;
  const Kind now = Describe(kind.job);
  auto same = [](QStringList sltA, QStringList sltB) {
    sltA.sort();
    sltB.sort();
    return sltA == sltB;
  };
  return same(now.sltLayers, kind.sltLayers) && same(now.sltCameras, kind.sltCameras) &&
         same(now.sltFrames, kind.sltFrames) && same(now.sltRenderers, kind.sltRenderers) &&
         now.strPool == kind.strPool && now.strGpus == kind.strGpus;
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

void VNSubmitExchange::Unqueue()
{
  for (auto it = m_mapKinds.begin(); it != m_mapKinds.end();) {
    if (it.value().state != Queued) {
      ++it;
    } else if (it.value().prior == NotSent || it.value().prior == Queued) {
      it = m_mapKinds.erase(it);
    } else {
      it.value().state = it.value().prior;
      it.value().prior = NotSent;
      it.value().bDamagedBound = false;
      it.value().bTakeOverBound = false;
      it.value().job.clear();
      it.value().strFilesNow.clear();
      ++it;
    }
  }
}

QStringList VNSubmitExchange::TakeBack(const QStringList& sltIdentifiers)
{
  QStringList sltKinds;
  for (const QString& strIdentifier : sltIdentifiers) {
    const VNSubmitIdentifier identifier = VNSubmitIdentifier::Parse(strIdentifier);
    if (!identifier.strLast.isEmpty() || identifier.nNumber < 1 || !m_mapKinds.contains(identifier.strWord))
      continue;
    Kind& kind = m_mapKinds[identifier.strWord];
    if ((kind.state != Sending && kind.state != Unconfirmed) || kind.nSend != identifier.nNumber)
      continue;
    if (kind.sentFrom == Refused || kind.sentFrom == Failed) {
      // The earlier sends' jobs and what the earlier answer said stay; the
      // send number too, so that the next send is told from this one.
      kind.state = kind.sentFrom;
      kind.sentFrom = NotSent;
    } else {
      m_mapKinds.remove(identifier.strWord);
    }
    if (!sltWithdrawn.contains(identifier.strWord))
      sltWithdrawn.append(identifier.strWord);
    sltKinds.append(identifier.strWord);
  }
  return sltKinds;
}

QStringList VNSubmitExchange::Jobs() const
{
  QStringList sltJobs;
  for (auto it = m_mapKinds.cbegin(); it != m_mapKinds.cend(); ++it)
    sltJobs += it.value().sltJobs + it.value().sltEarlier;
  return sltJobs;
}
