#include "vns_jobmatcher.h"

#include <QMap>
#include <QSet>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <tuple>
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

// Reads a number of at most 15 digits at p, with a "-" first when bSigned
// allows one; false when there is none or it is longer.
bool ReadNumber(const QChar*& p, const QChar* pEnd, bool bSigned, qint64& nValue)
{
  const auto digit = [](const QChar* pAt) { return pAt->unicode() >= '0' && pAt->unicode() <= '9'; };
  const bool bNegative = bSigned && p < pEnd && *p == QLatin1Char('-');
  if (bNegative)
    ++p;
  const QChar* pDigits = p;
  qint64 n = 0;
  for (; p < pEnd && digit(p); ++p) {
    if (p - pDigits == 15)
      return false;
    n = n * 10 + (p->unicode() - '0');
  }
  if (p == pDigits)
    return false;
  nValue = bNegative ? -n : n;
  return true;
}

// The frames a frame text names, as the builders write it ("1-10x2a5":
// from, to, step, frames per task) or shorter ("7", "1-10", "1-10x2"), parts
// joined by "," or ";", spaces anywhere; false when a part reads otherwise.
// Frames below 0 carry their sign ("-5--1" is -5 to -1). Ranges stay
// ranges: "1-1000000000" is one entry, not a billion.
bool ReadFrames(const QString& strText, QVector<Progression>& progressions)
{
  const QString strFrames = WithoutSpaces(strText);
  const QChar* p = strFrames.constData();
  const QChar* pEnd = p + strFrames.size();
  const auto at = [&](char c) { return p < pEnd && *p == QLatin1Char(c); };
  bool bAny = false;
  while (p < pEnd) {
    if (at(',') || at(';')) {
      ++p;
      continue;
    }
    qint64 nStart = 0;
    if (!ReadNumber(p, pEnd, true, nStart))
      return false;
    qint64 nEnd = nStart;
    qint64 nStep = 1;
    qint64 nPerTask = 0;
    if (at('-')) {
      ++p;
      if (!ReadNumber(p, pEnd, true, nEnd))
        return false;
      if (at('x')) {
        ++p;
        if (!ReadNumber(p, pEnd, false, nStep))
          return false;
        if (at('a')) {
          ++p;
          if (!ReadNumber(p, pEnd, false, nPerTask))
            return false;
        }
      }
    }
    if (p < pEnd && !at(',') && !at(';'))
      return false;
    if (nEnd < nStart || nStep <= 0)
      return false;
    const qint64 nLast = nStart + (nEnd - nStart) / nStep * nStep;
    progressions.append({nStart, nLast, nLast == nStart ? 1 : nStep});
    bAny = true;
  }
  return bAny;
}

// A progression's frames within a stretch where it runs throughout are
// those of its class: its step and where it stands within the step.
using FrameClass = std::pair<qint64, qint64>; // step, start modulo step

qint64 Modulo(qint64 nValue, qint64 nBy)
{
  const qint64 nRest = nValue % nBy;
  return nRest < 0 ? nRest + nBy : nRest;
}

// The classes of one side's progressions that run at a stretch of frames:
// per step, the residues with how many progressions of each run there.
struct Running
{
  std::map<qint64, std::map<qint64, int>> mapSteps;

  // Adds nCount (1 or -1) progressions of the class; true when the class
  // came or went with it.
  bool Add(const FrameClass& frameClass, int nCount)
  {
    std::map<qint64, int>& residues = mapSteps[frameClass.first];
    int& nRunning = residues[frameClass.second];
    nRunning += nCount;
    const bool bChanged = nRunning == 0 || nRunning == nCount;
    if (nRunning == 0) {
      residues.erase(frameClass.second);
      if (residues.empty())
        mapSteps.erase(frameClass.first);
    }
    return bChanged;
  }

  bool Has(const FrameClass& frameClass) const
  {
    const auto it = mapSteps.find(frameClass.first);
    return it != mapSteps.end() && it->second.count(frameClass.second) > 0;
  }

  bool Holds(qint64 nFrame) const
  {
    for (const auto& step : mapSteps) {
      if (step.second.count(Modulo(nFrame, step.first)) > 0)
        return true;
    }
    return false;
  }
};

// Work a comparison may take: steps looked at, frames looked up per step.
const qint64 MAX_FRAME_WORK = 4000000;

// Whether each frame of the class from nFrom to nTo - 1 is one of other's;
// -1 when telling would take the work past MAX_FRAME_WORK. A class of a step
// that divides the class's own, at its residue, holds it whole. Otherwise
// the class's frames (nFirst, nFirst + step, ...) meet a class of step s
// every s / gcd(s, step) of them: the lowest common multiple of those over
// other's steps is a period after which the answer repeats, and only the
// frames of one period (or all, when fewer) are looked up.
int Covered(const FrameClass& frameClass, qint64 nFrom, qint64 nTo, const Running& other, qint64& nWork)
{
  const qint64 nStep = frameClass.first;
  const qint64 nFirst = nFrom + Modulo(frameClass.second - nFrom, nStep);
  if (nFirst >= nTo)
    return 1;
  const qint64 nCount = (nTo - 1 - nFirst) / nStep + 1;
  qint64 nPeriod = 1;
  for (const auto& step : other.mapSteps) {
    ++nWork;
    if (nStep % step.first == 0 && step.second.count(Modulo(frameClass.second, step.first)) > 0)
      return 1;
    const qint64 nMeets = step.first / std::gcd(step.first, nStep);
    if (nPeriod < nCount) {
      const qint64 nFactor = nMeets / std::gcd(nPeriod, nMeets);
      nPeriod = nFactor > nCount / nPeriod ? nCount : nPeriod * nFactor;
    }
  }
  const qint64 nLook = qMin(nPeriod, nCount);
  const qint64 nSteps = qint64(other.mapSteps.size());
  if (nLook > (MAX_FRAME_WORK - nWork) / qMax<qint64>(1, nSteps))
    return -1;
  nWork += nLook * nSteps;
  for (qint64 i = 0; i < nLook; ++i) {
    if (!other.Holds(nFirst + i * nStep))
      return 0;
  }
  return 1;
}

// Whether two frame lists name the same frames, worked out on their ranges,
// never frame by frame: the number line is cut where any range starts or
// ends; within each cut, the classes both sides have there are the same
// frames, and a class only one side has must lie within the other side's
// (Covered). -1 when that would take more than MAX_FRAME_WORK.
int SameFrames(QVector<Progression> left, QVector<Progression> right)
{
  const auto order = [](const Progression& a, const Progression& b) {
    return std::tie(a.nStart, a.nLast, a.nStep) < std::tie(b.nStart, b.nLast, b.nStep);
  };
  const auto same = [](const Progression& a, const Progression& b) {
    return a.nStart == b.nStart && a.nLast == b.nLast && a.nStep == b.nStep;
  };
  // The same parts in another order, or repeated: the usual case.
  for (QVector<Progression>* pSide : {&left, &right}) {
    std::sort(pSide->begin(), pSide->end(), order);
    pSide->erase(std::unique(pSide->begin(), pSide->end(), same), pSide->end());
  }
  if (std::equal(left.cbegin(), left.cend(), right.cbegin(), right.cend(), same))
    return 1;

  struct Event
  {
    qint64 nAt;
    int nSide;
    int nCount; // 1 where the progression starts, -1 after its last frame
    FrameClass frameClass;
  };
  std::vector<Event> events;
  events.reserve(size_t(2 * (left.size() + right.size())));
  const QVector<Progression>* sides[2] = {&left, &right};
  for (int nSide = 0; nSide < 2; ++nSide) {
    for (const Progression& progression : *sides[nSide]) {
      const FrameClass frameClass{progression.nStep, Modulo(progression.nStart, progression.nStep)};
      events.push_back({progression.nStart, nSide, 1, frameClass});
      events.push_back({progression.nLast + 1, nSide, -1, frameClass});
    }
  }
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.nAt < b.nAt; });
  Running running[2];
  // The classes running on one side only.
  std::set<FrameClass> only[2];
  qint64 nWork = 0;
  for (size_t e = 0; e < events.size();) {
    const qint64 nFrom = events[e].nAt;
    for (; e < events.size() && events[e].nAt == nFrom; ++e) {
      const Event& event = events[e];
      if (!running[event.nSide].Add(event.frameClass, event.nCount))
        continue;
      const int nOther = 1 - event.nSide;
      const bool bOther = running[nOther].Has(event.frameClass);
      if (event.nCount > 0) {
        if (bOther)
          only[nOther].erase(event.frameClass);
        else
          only[event.nSide].insert(event.frameClass);
      } else {
        only[event.nSide].erase(event.frameClass);
        if (bOther)
          only[nOther].insert(event.frameClass);
      }
    }
    if (e >= events.size())
      break;
    const qint64 nTo = events[e].nAt;
    for (int nSide = 0; nSide < 2; ++nSide) {
      for (const FrameClass& frameClass : only[nSide]) {
        const int nCovered = Covered(frameClass, nFrom, nTo, running[1 - nSide], nWork);
        if (nCovered != 1)
          return nCovered;
      }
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
// read as frames is compared as text. Frame lists too entangled to tell
// within the bound (many steps, each on one side only) are not taken for
// the same.
bool VNJobMatcher::FramesMatch(const QString& strFrames) const
{
  QVector<Progression> listed;
  if (ReadFrames(strFrames, listed) && m_bFramesRead)
    return SameFrames(m_vecFrames, listed) == 1;
  return CoversExactly(WithoutSpaces(strFrames), m_frameGroups, Qt::CaseSensitive);
}
