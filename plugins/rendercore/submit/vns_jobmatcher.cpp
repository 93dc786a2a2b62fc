#include "vns_jobmatcher.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

namespace {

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

// Names the details show against those the kind asked for; either side
// empty decides nothing.
bool NamesFit(const QString& strShown, const QList<QStringList>& groups, Qt::CaseSensitivity cs)
{
  return strShown.isEmpty() || groups.isEmpty() || CoversExactly(strShown, groups, cs);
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

using Progression = VNJobMatcher::Progression;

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

} // namespace

VNJobMatcher::VNJobMatcher(const VNSubmitExchange::Kind& kind, const QString& strRemoteScene,
                           const QStringList& sltOtherPools)
  : m_strRemoteScene(strRemoteScene),
    m_sltOtherPools(sltOtherPools),
    m_strPool(kind.strPool),
    m_strGpus(kind.strGpus),
    m_layerGroups(LayerGroups(kind.sltLayers)),
    m_cameraGroups(EachWhole(kind.sltCameras)),
    m_rendererGroups(EachWhole(kind.sltRenderers)),
    m_bAnyFrames(!kind.sltFrames.isEmpty())
{
  // Layer texts of separators alone name no layer, yet the kind asked for
  // layers: no list the details show fits them.
  if (m_layerGroups.isEmpty() && !kind.sltLayers.isEmpty())
    m_layerGroups.append(QStringList());
  m_bFramesRead = true;
  QStringList sltSent;
  for (const QString& strSent : kind.sltFrames) {
    m_bFramesRead = m_bFramesRead && ReadFrames(strSent, m_vecFrames);
    sltSent.append(WithoutSpaces(strSent));
  }
  m_frameGroups = EachWhole(sltSent);
}

bool VNJobMatcher::Matches(const QVariantMap& mapDetail) const
{
  if (m_strRemoteScene.isEmpty() || mapDetail.value(QStringLiteral("sceneFile")).toString() != m_strRemoteScene)
    return false;
  auto shown = [&mapDetail](const char* key) { return mapDetail.value(QLatin1String(key)).toString().trimmed(); };
  if (!NamesFit(shown("layer"), m_layerGroups, Qt::CaseSensitive) ||
      !NamesFit(shown("camera"), m_cameraGroups, Qt::CaseSensitive) ||
      !NamesFit(shown("renderType"), m_rendererGroups, Qt::CaseInsensitive))
    return false;
  const QString strFrames = shown("frames");
  if (m_bAnyFrames && !strFrames.isEmpty() && !FramesMatch(strFrames))
    return false;
  const QString strPool = shown("poolName");
  if (!strPool.isEmpty() && !m_strPool.isEmpty() && strPool != m_strPool && m_sltOtherPools.contains(strPool))
    return false;
  const QString strGpus = shown("gpus");
  bool bShown = false;
  bool bSent = false;
  const qint64 nShown = strGpus.toLongLong(&bShown);
  const qint64 nSent = m_strGpus.toLongLong(&bSent);
  if (bShown && bSent && nShown != nSent)
    return false;
  return true;
}

// The same frames, however the details spell them; a text that does not
// read as frames is compared as text.
bool VNJobMatcher::FramesMatch(const QString& strFrames) const
{
  QVector<Progression> listed;
  const bool bRead = ReadFrames(strFrames, listed) && m_bFramesRead;
  const int nSame = bRead ? SameFrames(m_vecFrames, listed) : -1;
  if (nSame >= 0)
    return nSame == 1;
  return CoversExactly(WithoutSpaces(strFrames), m_frameGroups, Qt::CaseSensitive);
}
