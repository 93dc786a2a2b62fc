#include "vns_submitexchange.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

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
const char KEY_DAMAGED[] = "damaged";
const char KEY_DELETED[] = "deleted";
const char KEY_HELD[] = "held";
const char KEY_NOTICES[] = "notices";
const char NOTICE_HELD[] = "held";
const char NOTICE_SECOND[] = "second";
const char NOTICE_TAKEOVER[] = "takeover";

const char STATE_SENT[] = "sent";
const char STATE_ACCEPTED[] = "accepted";
const char STATE_REFUSED[] = "refused";
const char STATE_FAILED[] = "failed";

// A time no record can hold: past the year 9999 in ms.
const double LATEST_MS = 253402300800000.0;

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
    if (!sent.isDouble() || !std::isfinite(dSent) || dSent < 0 || dSent > LATEST_MS)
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
  const QJsonValue complete = entry.value(QLatin1String(KEY_COMPLETE));
  if (!complete.isUndefined() && !complete.isBool())
    return false;
  kind.bKnownComplete = complete.toBool();
  return ReadStrings(entry, KEY_KNOWN, kind.sltKnown) && ReadStrings(entry, KEY_JOBS, kind.sltJobs) &&
         ReadStrings(entry, KEY_LAYERS, kind.sltLayers) && ReadStrings(entry, KEY_CAMERAS, kind.sltCameras) &&
         ReadStrings(entry, KEY_FRAMES, kind.sltFrames) && ReadStrings(entry, KEY_RENDERERS, kind.sltRenderers) &&
         ReadText(entry, KEY_POOL, kind.strPool) && ReadText(entry, KEY_GPUS, kind.strGpus) &&
         ReadText(entry, KEY_REFUSAL, kind.strRefusal) && ReadStrings(entry, KEY_HELD, kind.sltHeld);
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

// The parts of a detail text: split where a "," or ";" stands, spaces
// after it left out.
bool StartsPart(const QString& strText, int nAt, const QString& strPart)
{
  return strText.midRef(nAt, strPart.size()) == strPart &&
         (nAt + strPart.size() == strText.size() || strText.at(nAt + strPart.size()) == QLatin1Char(',') ||
          strText.at(nAt + strPart.size()) == QLatin1Char(';'));
}

int SkipSeparator(const QString& strText, int nAt)
{
  if (nAt < strText.size())
    ++nAt; // the "," or ";"
  while (nAt < strText.size() && strText.at(nAt).isSpace())
    ++nAt;
  return nAt;
}

// A text cut at every "," and ";", each piece without the spaces that lead
// it: the same pieces, as a multiset, whichever way the text is split into
// names.
QStringList Pieces(const QString& strText)
{
  QStringList sltPieces;
  int nAt = 0;
  for (int i = 0; i <= strText.size(); ++i) {
    if (i < strText.size() && strText.at(i) != QLatin1Char(',') && strText.at(i) != QLatin1Char(';'))
      continue;
    int nBegin = nAt;
    while (nBegin < i && strText.at(nBegin).isSpace())
      ++nBegin;
    sltPieces.append(strText.mid(nBegin, i - nBegin));
    nAt = i + 1;
  }
  return sltPieces;
}

// How many states a match of names holding "," or ";" may visit before it
// gives up and says no. Placing such names is a packing problem: names
// built to defeat it (many names that are runs of one word) would keep a
// worker busy for ever, and a job that cannot be shown to be the kind's is
// not taken (the kind is searched for its bound, then the user's word
// decides). Names without a separator never count against it.
const int MAX_MATCH_STATES = 50000;

// Whether strDetail is made of exactly the groups given, each once, in any
// order, separated by "," or ";": a group is one whole name (which may hold
// "," or ";" itself) or, where a request joined several names in one text,
// the names it joins. Every name of names must be covered once.
//
// The text and the names must cut into the same pieces. Then only the names
// that hold a separator need a place: each on pieces of its own, in a row,
// where the text spells it; the pieces left over are exactly those of the
// names without a separator, one each. A group's joined text needs no place
// of its own: where it fits, its names fit one by one.
bool CoversExactly(const QString& strDetail, const QList<QStringList>& groups, Qt::CaseSensitivity cs)
{
  const QString strText = cs == Qt::CaseSensitive ? strDetail.trimmed() : strDetail.trimmed().toLower();
  QStringList sltAllPieces;
  QMap<QString, int> mapJoined; // the names that hold a separator, and how often each is asked for
  int nNames = 0;
  for (const QStringList& group : groups) {
    for (const QString& strGroupName : group) {
      const QString strName = cs == Qt::CaseSensitive ? strGroupName : strGroupName.toLower();
      const QStringList sltPieces = Pieces(strName);
      sltAllPieces += sltPieces;
      if (sltPieces.size() > 1)
        ++mapJoined[strName];
      ++nNames;
    }
  }
  if (nNames == 0)
    return strText.isEmpty();
  // However the names split the text, they cut it into the same pieces; a
  // text of other pieces needs no search. This alone settles names that
  // are runs of one word ("cam", "cam,cam", ...), where every order fits.
  QStringList sltTextPieces = Pieces(strText);
  sltTextPieces.sort();
  sltAllPieces.sort();
  if (sltTextPieces != sltAllPieces)
    return false;
  if (mapJoined.isEmpty())
    return true;
  // Where each piece of the text starts.
  QVector<int> starts{0};
  for (int nAt = 0; nAt < strText.size(); ++nAt)
    if (strText.at(nAt) == QLatin1Char(',') || strText.at(nAt) == QLatin1Char(';'))
      starts.append(SkipSeparator(strText, nAt));
  const int nPieces = starts.size();
  // Each joined name: how many pieces it spans, how many are still to place
  // and the pieces it may start at, in order.
  struct Joined
  {
    int nSpan;
    int nLeft;
    QVector<int> at;
  };
  std::vector<Joined> joined;
  std::vector<QVector<int>> starting(static_cast<size_t>(nPieces)); // the joined names that fit at each piece
  for (auto it = mapJoined.cbegin(); it != mapJoined.cend(); ++it) {
    Joined name{int(Pieces(it.key()).size()), it.value(), {}};
    for (int k = 0; k < nPieces; ++k)
      if (StartsPart(strText, starts.at(k), it.key())) {
        name.at.append(k);
        starting[size_t(k)].append(int(joined.size()));
      }
    if (name.at.size() < name.nLeft)
      return false;
    joined.push_back(name);
  }
  // The first piece at or after each where a joined name fits: the pieces
  // between are those of names without a separator.
  QVector<int> next(nPieces + 1, nPieces);
  for (int k = nPieces - 1; k >= 0; --k)
    next[k] = starting[size_t(k)].isEmpty() ? next[k + 1] : k;
  // Memoised on the piece and the count each joined name still needs: a
  // state that failed once fails again, whichever choices led to it.
  QSet<QByteArray> failed;
  bool bGaveUp = false;
  std::function<bool(int, int)> walk = [&](int k, int nLeft) -> bool {
    if (nLeft == 0)
      return true;
    k = next[qMin(k, nPieces)];
    if (k >= nPieces || bGaveUp)
      return false;
    // A name with fewer places from here on than it needs ends this way.
    QByteArray state(int((joined.size() + 1) * sizeof(int)), Qt::Uninitialized);
    int* pState = reinterpret_cast<int*>(state.data());
    *pState++ = k;
    for (const Joined& name : joined) {
      if (name.nLeft > 0 && name.at.at(name.at.size() - name.nLeft) < k)
        return false;
      *pState++ = name.nLeft;
    }
    if (failed.contains(state))
      return false;
    for (int j : qAsConst(starting[size_t(k)])) {
      Joined& name = joined[size_t(j)];
      if (name.nLeft == 0)
        continue;
      --name.nLeft;
      const bool bDone = walk(k + name.nSpan, nLeft - 1);
      ++name.nLeft;
      if (bDone)
        return true;
    }
    // The piece is one of a name without a separator.
    if (walk(k + 1, nLeft))
      return true;
    if (failed.size() >= MAX_MATCH_STATES)
      bGaveUp = true;
    else
      failed.insert(state);
    return false;
  };
  int nJoined = 0;
  for (const Joined& name : joined)
    nJoined += name.nLeft;
  return walk(0, nJoined);
}

QList<QStringList> EachWhole(const QStringList& sltNames)
{
  QList<QStringList> groups;
  for (const QString& strName : sltNames)
    groups.append(QStringList(strName));
  return groups;
}

// Layer texts as requests send them: "a,b" renders the layers a and b.
QList<QStringList> LayerGroups(const QStringList& sltLayers)
{
  QList<QStringList> groups;
  for (const QString& strLayers : sltLayers) {
    QStringList group;
    for (const QString& strName : strLayers.split(QLatin1Char(','), Qt::SkipEmptyParts))
      if (!strName.trimmed().isEmpty())
        group.append(strName.trimmed());
    if (!group.isEmpty())
      groups.append(group);
  }
  return groups;
}

// A frame list without its spaces, so "1-10, 20-30" is "1-10,20-30".
QString WithoutSpaces(QString strText)
{
  strText.remove(QLatin1Char(' '));
  strText.remove(QLatin1Char('\t'));
  return strText;
}

// Frames start, start + step, ... up to last.
struct Progression
{
  qint64 nStart;
  qint64 nLast;
  qint64 nStep;
};

// The frames a frame text names, as the builders write it ("1-10x2a5":
// from, to, step, frames per task) or shorter ("7", "1-10", "1-10x2"), parts
// joined by "," or ";", spaces anywhere; false when a part reads otherwise.
// Frames below 0 carry their sign ("-5--1" is -5 to -1). Ranges stay
// ranges: "1-1000000000" is one entry, not a billion.
bool ReadFrames(const QString& strText, QVector<Progression>& progressions)
{
  static const QRegularExpression part(
    QStringLiteral("^(-?[0-9]{1,15})(?:-(-?[0-9]{1,15})(?:x([0-9]{1,15})(?:a[0-9]{1,15})?)?)?$"));
  bool bAny = false;
  for (const QString& strPart : WithoutSpaces(strText).split(QRegularExpression(QStringLiteral("[,;]")))) {
    if (strPart.isEmpty())
      continue;
    const QRegularExpressionMatch match = part.match(strPart);
    if (!match.hasMatch())
      return false;
    const qint64 nStart = match.captured(1).toLongLong();
    const qint64 nEnd = match.captured(2).isEmpty() ? nStart : match.captured(2).toLongLong();
    const qint64 nStep = match.captured(3).isEmpty() ? 1 : match.captured(3).toLongLong();
    if (nEnd < nStart || nStep <= 0)
      return false;
    const qint64 nLast = nStart + (nEnd - nStart) / nStep * nStep;
    progressions.append({nStart, nLast, nLast == nStart ? 1 : nStep});
    bAny = true;
  }
  return bAny;
}

// Whether two frame lists name the same frames, worked out on their ranges:
// the number line is cut where any range starts or ends, and within each
// cut both sides repeat with the least common multiple of the steps there,
// so one such period (or the cut, when shorter) tells. -1 when that would
// take too long to tell (steps whose multiple is huge over huge ranges).
int SameFrames(const QVector<Progression>& left, const QVector<Progression>& right)
{
  struct Event
  {
    qint64 nAt;
    bool bEnds;
    int nSide;
    int nIndex;
  };
  std::vector<Event> events;
  const QVector<Progression>* sides[2] = {&left, &right};
  for (int nSide = 0; nSide < 2; ++nSide) {
    for (int i = 0; i < sides[nSide]->size(); ++i) {
      events.push_back({sides[nSide]->at(i).nStart, false, nSide, i});
      events.push_back({sides[nSide]->at(i).nLast + 1, true, nSide, i});
    }
  }
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.nAt < b.nAt; });
  std::vector<int> active[2];
  qint64 nWork = 0;
  const qint64 MAX_WORK = 4000000;
  for (size_t e = 0; e < events.size();) {
    const qint64 nFrom = events[e].nAt;
    for (; e < events.size() && events[e].nAt == nFrom; ++e) {
      std::vector<int>& list = active[events[e].nSide];
      if (events[e].bEnds)
        list.erase(std::find(list.begin(), list.end(), events[e].nIndex));
      else
        list.push_back(events[e].nIndex);
    }
    if (e >= events.size())
      break;
    const qint64 nTo = events[e].nAt; // the cut is nFrom .. nTo - 1
    if (active[0].empty() && active[1].empty())
      continue;
    qint64 nPeriod = 1;
    for (int nSide = 0; nSide < 2 && nPeriod <= nTo - nFrom; ++nSide)
      for (size_t i = 0; i < active[nSide].size() && nPeriod <= nTo - nFrom; ++i) {
        const qint64 nStep = sides[nSide]->at(active[nSide][i]).nStep;
        const qint64 nFactor = nStep / std::gcd(nPeriod, nStep);
        nPeriod = nFactor > (nTo - nFrom) / nPeriod ? nTo - nFrom + 1 : nPeriod * nFactor;
      }
    const qint64 nCheck = qMin(nPeriod, nTo - nFrom);
    nWork += nCheck * qint64(active[0].size() + active[1].size());
    if (nWork > MAX_WORK)
      return -1;
    for (qint64 nFrame = nFrom; nFrame < nFrom + nCheck; ++nFrame) {
      bool bIn[2] = {false, false};
      for (int nSide = 0; nSide < 2; ++nSide)
        for (int i : active[nSide]) {
          const Progression& progression = sides[nSide]->at(i);
          if ((nFrame - progression.nStart) % progression.nStep == 0) {
            bIn[nSide] = true;
            break;
          }
        }
      if (bIn[0] != bIn[1])
        return 0;
    }
  }
  return 1;
}

// The ids a damaged record's text names after "known" or "jobs": an array,
// a text or a bare run up to the next key, whatever is left of it.
QStringList IdsAfter(const QString& strText, const char* key)
{
  QStringList sltIds;
  const QRegularExpression field(QStringLiteral("\"?%1\"?\\s*:\\s*(\\[[^\\]]*\\]?|\"[^\"]*\"?|[^:}]*)")
                                   .arg(QLatin1String(key)));
  static const QRegularExpression id(QStringLiteral("[A-Za-z0-9_.\\-]+"));
  QRegularExpressionMatchIterator fields = field.globalMatch(strText);
  while (fields.hasNext()) {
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

// What can still be read of a record that does not read whole: it never
// stands for a baseline, it only narrows the jobs that may be its own.
VNSubmitExchange::Salvage SalvageOf(const QString& strText)
{
  VNSubmitExchange::Salvage salvage;
  salvage.strText = strText;
  static const QRegularExpression sent(QStringLiteral("\"?sent\"?\\s*:\\s*\"?([0-9][0-9.eE+]*)"));
  QRegularExpressionMatchIterator it = sent.globalMatch(strText);
  while (it.hasNext()) {
    bool bOk = false;
    const double dSent = it.next().captured(1).toDouble(&bOk);
    if (!bOk || !std::isfinite(dSent) || dSent <= 0 || dSent > LATEST_MS)
      continue;
    const qint64 nSent = qMin(qint64(dSent), QDateTime::currentMSecsSinceEpoch());
    if (salvage.nSentMs == 0 || nSent < salvage.nSentMs)
      salvage.nSentMs = nSent;
  }
  salvage.sltKnown = IdsAfter(strText, KEY_KNOWN);
  salvage.sltJobs = IdsAfter(strText, KEY_JOBS);
  return salvage;
}

// A damaged record's origin, where its words still say it: a watch-folder
// scene's list and range, and the mark of a scene the user deleted.
QVariantMap OriginOf(const QString& strText)
{
  QVariantMap mapOrigin;
  static const QRegularExpression watch(QStringLiteral("\"?kind\"?\\s*:\\s*\"?watch"));
  if (watch.match(strText).hasMatch()) {
    mapOrigin.insert(QStringLiteral("kind"), QStringLiteral("watch"));
    static const QRegularExpression files(QStringLiteral("\"files\"\\s*:\\s*(\\[[^\\]]*\\])"));
    const QRegularExpressionMatch list = files.match(strText);
    if (list.hasMatch()) {
      const QJsonDocument document = QJsonDocument::fromJson(list.captured(1).toUtf8());
      if (document.isArray())
        mapOrigin.insert(QStringLiteral("files"), document.array().toVariantList());
    }
    static const QRegularExpression range(QStringLiteral("\"?range\"?\\s*:\\s*\"?(-?[0-9]+--?[0-9]+)"));
    const QRegularExpressionMatch frames = range.match(strText);
    if (frames.hasMatch())
      mapOrigin.insert(QStringLiteral("range"), frames.captured(1));
  }
  return mapOrigin;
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
    result.salvage = SalvageOf(strStored);
    result.mapOrigin = OriginOf(strStored);
    if (exchangeSoFar.mapOrigin.value(QLatin1String(KEY_DELETED)).toBool())
      result.mapOrigin.insert(QLatin1String(KEY_DELETED), true);
    return result;
  };
  if (!bText)
    return damaged(strText);
  if (strText.isEmpty() || strText == QLatin1String("0"))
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
  const QJsonValue kinds = record.value(QLatin1String(KEY_KINDS));
  if (!kinds.isUndefined() && !kinds.isObject())
    return damaged(strText);
  const QJsonObject kindMap = kinds.toObject();
  for (auto it = kindMap.constBegin(); it != kindMap.constEnd(); ++it) {
    // Kinds of another version's making are not this one's to send.
    if (it.key() != QLatin1String("CPU") && it.key() != QLatin1String("GPU"))
      continue;
    Kind kind;
    if (!it.value().isObject() || !ReadKind(it.value().toObject(), kind))
      return damaged(strText);
    exchange.m_mapKinds.insert(it.key(), kind);
  }
  QStringList sltNotices;
  if (!ReadStrings(record, KEY_NOTICES, sltNotices))
    return damaged(strText);
  exchange.bHeldNotice = sltNotices.contains(QLatin1String(NOTICE_HELD));
  exchange.bSecondNotice = sltNotices.contains(QLatin1String(NOTICE_SECOND));
  exchange.bTakeOverNotice = sltNotices.contains(QLatin1String(NOTICE_TAKEOVER));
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
  if (!sltNotices.isEmpty())
    record.insert(QLatin1String(KEY_NOTICES), Array(sltNotices));
  return AsciiJson(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

VNSubmitExchange::Kind VNSubmitExchange::Describe(const QByteArray& job)
{
  Kind kind;
  const QJsonObject object = QJsonDocument::fromJson(job).object();
  AddCameras(kind.sltCameras, object.value(QStringLiteral("cameras")));
  AddUnique(kind.sltRenderers, object.value(QStringLiteral("renderType")).toString());
  kind.strPool = object.value(QStringLiteral("nodePool")).toString().trimmed();
  kind.strGpus = Gpus(object.value(QStringLiteral("gpuNum")));
  const QJsonArray layers = object.value(QStringLiteral("layers")).toArray();
  for (const QJsonValue& value : layers) {
    const QJsonObject layer = value.toObject();
    AddUnique(kind.sltLayers, layer.value(QStringLiteral("layerId")).toString());
    AddCameras(kind.sltCameras, layer.value(QStringLiteral("cameras")));
    AddFrames(kind.sltFrames, layer);
    AddUnique(kind.sltRenderers, layer.value(QStringLiteral("renderType")).toString());
    if (kind.strGpus.isEmpty())
      kind.strGpus = Gpus(layer.value(QStringLiteral("gpuNum")));
  }
  if (layers.isEmpty())
    AddFrames(kind.sltFrames, object);
  return kind;
}

bool VNSubmitExchange::Matches(const Kind& kind, const QString& strRemoteScene, const QVariantMap& mapDetail,
                               const QStringList& sltOtherPools)
{
  if (strRemoteScene.isEmpty() || mapDetail.value(QStringLiteral("sceneFile")).toString() != strRemoteScene)
    return false;
  auto shown = [&mapDetail](const char* key) { return mapDetail.value(QLatin1String(key)).toString().trimmed(); };
  const QString strLayers = shown("layer");
  if (!strLayers.isEmpty() && !kind.sltLayers.isEmpty() &&
      !CoversExactly(strLayers, LayerGroups(kind.sltLayers), Qt::CaseSensitive))
    return false;
  const QString strCameras = shown("camera");
  if (!strCameras.isEmpty() && !kind.sltCameras.isEmpty() &&
      !CoversExactly(strCameras, EachWhole(kind.sltCameras), Qt::CaseSensitive))
    return false;
  const QString strFrames = shown("frames");
  if (!kind.sltFrames.isEmpty() && !strFrames.isEmpty()) {
    // The same frames, however the details spell them; a text that does
    // not read as frames is compared as text.
    QVector<Progression> sent;
    QVector<Progression> listed;
    bool bRead = ReadFrames(strFrames, listed);
    for (const QString& strSent : kind.sltFrames)
      bRead = bRead && ReadFrames(strSent, sent);
    const int nSame = bRead ? SameFrames(sent, listed) : -1;
    if (nSame == 0)
      return false;
    if (nSame < 0) {
      QStringList sltSent;
      for (const QString& strSent : kind.sltFrames)
        sltSent.append(WithoutSpaces(strSent));
      if (!CoversExactly(WithoutSpaces(strFrames), EachWhole(sltSent), Qt::CaseSensitive))
        return false;
    }
  }
  const QString strRenderers = shown("renderType");
  if (!strRenderers.isEmpty() && !kind.sltRenderers.isEmpty() &&
      !CoversExactly(strRenderers, EachWhole(kind.sltRenderers), Qt::CaseInsensitive))
    return false;
  const QString strPool = shown("poolName");
  if (!strPool.isEmpty() && !kind.strPool.isEmpty() && strPool != kind.strPool && sltOtherPools.contains(strPool))
    return false;
  const QString strGpus = shown("gpus");
  bool bShown = false;
  bool bSent = false;
  const qint64 nShown = strGpus.toLongLong(&bShown);
  const qint64 nSent = kind.strGpus.toLongLong(&bSent);
  if (bShown && bSent && nShown != nSent)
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
      ++it;
    }
  }
}

QStringList VNSubmitExchange::Jobs() const
{
  QStringList sltJobs;
  for (auto it = m_mapKinds.cbegin(); it != m_mapKinds.cend(); ++it)
    sltJobs.append(it.value().sltJobs);
  return sltJobs;
}
