#include "vns_kregexp.h"

#include <QStringRef>

#include <cstring>
#include <type_traits>

namespace {

// The numbers of a matched part: the digit runs between "-", "x" and "a".
int ReadFields(const QStringRef& part, int* pFields)
{
  int nFields = 0;
  int nValue = 0;
  bool bInNumber = false;
  for (const QChar ch : part) {
    if (ch == QLatin1Char('-') || ch == QLatin1Char('x') || ch == QLatin1Char('a')) {
      if (bInNumber && nFields < 4)
        pFields[nFields++] = nValue;
      nValue = 0;
      bInNumber = false;
    } else if (ch.isDigit()) {
      nValue = nValue * 10 + ch.digitValue();
      bInNumber = true;
    }
  }
  if (bInNumber && nFields < 4)
    pFields[nFields++] = nValue;
  return nFields;
}

// Reads the part that starts at pData[i], up to its separator ("," and,
// with bLineEnds, "\n") or the end, whose index goes to *pEnd. For a part
// of ASCII digits and separators only: its fields (1, 3 or 4), 0 for no
// form; -1 for a part with any other character, which the patterns decide.
template <bool bLineEnds, class Char>
inline int ReadPart(const Char* pData, int nSize, int i, int* pFields, int* pEnd)
{
  using UChar = typename std::make_unsigned<Char>::type;
  static const unsigned SEPARATORS[3] = {'-', 'x', 'a'};
  const auto at = [pData](int k) { return unsigned(UChar(pData[k])); };
  const auto isEnd = [](unsigned ch) { return ch == ',' || (bLineEnds && ch == '\n'); };
  // The fields in their order, each one to four digits, until the part
  // ends or leaves the forms.
  int nFields = 0;
  for (;;) {
    int nValue = 0;
    int nDigits = 0;
    for (; i < nSize && nDigits < 5 && at(i) - '0' < 10u; ++i, ++nDigits)
      nValue = nValue * 10 + int(at(i) - '0');
    if (nDigits == 0 || nDigits > 4)
      break;
    pFields[nFields++] = nValue;
    if (i == nSize || isEnd(at(i))) {
      *pEnd = i;
      return nFields == 2 ? 0 : nFields;
    }
    if (nFields > 3 || at(i) != SEPARATORS[nFields - 1])
      break;
    ++i;
  }
  // No form: the rest of the part only tells whether the patterns decide.
  bool bOther = false;
  for (; i < nSize; ++i) {
    const unsigned ch = at(i);
    if (isEnd(ch))
      break;
    if (ch - '0' >= 10u && ch != '-' && ch != 'x' && ch != 'a')
      bOther = true;
  }
  *pEnd = i;
  return bOther ? -1 : 0;
}

// A part with characters other than digits and separators, as text for
// the patterns.
QString OtherPart(const ushort* pData, int nSize)
{
  return QString::fromRawData(reinterpret_cast<const QChar*>(pData), nSize);
}
QString OtherPart(const char* pData, int nSize)
{
  return QString::fromLatin1(pData, nSize);
}

// Grows the set to hold frame nEnd: numbers have at most four digits, so
// one growth reaches the most a set holds.
void Grow(VNKRegExp::Scan* pScan, int nEnd)
{
  const int nOld = pScan->set.size();
  pScan->set.resize(qMax(nEnd + 1, 10000));
  std::memset(pScan->set.data() + nOld, 0, size_t(pScan->set.size() - nOld));
}

inline void Mark(VNKRegExp::Scan* pScan, int nStart, int nEnd, int nStep)
{
  if (nEnd + 1 > pScan->nLength)
    pScan->nLength = nEnd + 1;
  if (nEnd >= pScan->set.size())
    Grow(pScan, nEnd);
  if (nStart > nEnd)
    return;
  char* pSet = pScan->set.data();
  if (nStart == nEnd) {
    pSet[nStart] = 1;
    return;
  }
  if (nStep == 1) {
    std::memset(pSet + nStart, 1, size_t(nEnd - nStart + 1));
    return;
  }
  for (int nFrame = nStart; nFrame <= nEnd; nFrame += nStep)
    pSet[nFrame] = 1;
}

// Marks the frames of a part that passed the count and returns how many
// of them were not marked yet.
int MarkNew(VNKRegExp::Scan* pScan, int nStart, int nEnd, int nStep)
{
  if (nEnd >= pScan->set.size())
    Grow(pScan, nEnd);
  char* pSet = pScan->set.data();
  int nNew = 0;
  for (int nFrame = nStart; nFrame <= nEnd; nFrame += nStep) {
    nNew += pSet[nFrame] ? 0 : 1;
    pSet[nFrame] = 1;
  }
  return nNew;
}

} // namespace

VNKRegExp::VNKRegExp()
    : QObject(nullptr)
    , m_rxSingle(QStringLiteral("^\\d{1,4}$"))
    , m_rxRange(QStringLiteral("^\\d{1,4}-\\d{1,4}x\\d{1,4}$"))
    , m_rxRangeTask(QStringLiteral("^\\d{1,4}-\\d{1,4}x\\d{1,4}a\\d{1,4}$"))
{
  // Compiled at their first match: most expressions never need them.
}

int VNKRegExp::SplitPart(const QStringRef& part, int* pFields) const
{
  int nEnd = 0;
  const int nFields = ReadPart<false>(reinterpret_cast<const ushort*>(part.constData()), part.size(), 0, pFields, &nEnd);
  // A comma is in no pattern.
  if (nEnd < part.size())
    return 0;
  return nFields >= 0 ? nFields : MatchPart(part, pFields);
}

int VNKRegExp::MatchPart(const QStringRef& part, int* pFields) const
{
  // The separators a part holds decide the one pattern it can match.
  const QRegularExpression* rx = &m_rxSingle;
  if (part.contains(QLatin1Char('a')))
    rx = &m_rxRangeTask;
  else if (part.contains(QLatin1Char('-')))
    rx = &m_rxRange;
  if (!rx->match(part).hasMatch())
    return 0;
  return ReadFields(part, pFields);
}

template <bool bSet, class Char, class F>
void VNKRegExp::Add(const Char* pData, int nSize, bool bLineEnds, Scan* pScan, F fnAccepted) const
{
  // The counters live in registers for the pass, and go back at its end.
  bool bAnyPart = pScan->bAnyPart;
  bool bRejected = pScan->bRejected;
  int nParts = pScan->nParts;
  int nCount = pScan->nCount;
  int nFrames = pScan->nFrames;
  for (int i = 0; i < nSize; ++i) {
    if (!bSet && bRejected)
      break;
    const int nStart = i;
    int fields[4] = {0, 0, 0, 0};
    int nFields = bLineEnds ? ReadPart<true>(pData, nSize, nStart, fields, &i)
                            : ReadPart<false>(pData, nSize, nStart, fields, &i);
    const int nLength = i - nStart;
    if (nLength == 0)
      continue;
    if (nFields < 0) {
      const QString strPart = OtherPart(pData + nStart, nLength);
      nFields = MatchPart(QStringRef(&strPart), fields);
    }
    bAnyPart = true;
    if (!bRejected) {
      bool bValid = false;
      if (nFields == 1) {
        bValid = true;
        nCount += 1;
      } else if (nFields >= 3) {
        const int nSpan = fields[1] - fields[0];
        const int nStep = fields[2];
        // A step of 0 would divide by zero here and never advance in the
        // expansion.
        bValid = nSpan >= 0 && nStep >= 1 && nStep <= nSpan + 1 && (nFields == 3 || fields[3] >= 1);
        // Most ranges step by one frame: no division for them.
        if (bValid)
          nCount += nStep == 1 ? nSpan : nSpan / nStep;
      }
      if (nCount > MAX_FRAME_COUNT)
        bValid = false;
      // Parts that name one frame each count nothing above: the frames
      // themselves are capped as well. The set so far holds the frames of
      // the accepted parts only.
      if (bValid) {
        nFrames += nFields == 1 ? MarkNew(pScan, fields[0], fields[0], 1)
                                : MarkNew(pScan, fields[0], fields[1], fields[2]);
        if (nFrames > MAX_FRAMES)
          bValid = false;
      }
      if (bValid) {
        ++nParts;
        fnAccepted(nStart, nLength);
      } else {
        bRejected = true;
      }
    }
    // The set takes every part of the three forms whose step advances,
    // accepted or not: pre-render frames are picked from unchecked text.
    if (bSet) {
      if (nFields == 1)
        Mark(pScan, fields[0], fields[0], 1);
      else if (nFields >= 3 && fields[2] >= 1)
        Mark(pScan, fields[0], fields[1], fields[2]);
    }
  }
  pScan->bAnyPart = bAnyPart;
  pScan->bRejected = bRejected;
  pScan->nParts = nParts;
  pScan->nCount = nCount;
  pScan->nFrames = nFrames;
}

void VNKRegExp::CheckCustomizeFrames(QString strFrames, QStringList* pLstParts, bool* pbValid)
{
  // One allocation for the parts, not one per growth step.
  pLstParts->reserve(pLstParts->size() + strFrames.count(QLatin1Char(',')) + 1);
  Scan scan;
  Add<false>(reinterpret_cast<const ushort*>(strFrames.constData()), strFrames.size(), false, &scan,
             [&](int nStart, int nLength) { pLstParts->append(strFrames.mid(nStart, nLength)); });
  m_nFrameCount = scan.nCount;
  *pbValid = scan.Valid();
}

void VNKRegExp::AddText(const QChar* pText, int nSize, Scan* pScan) const
{
  Add<true>(reinterpret_cast<const ushort*>(pText), nSize, false, pScan, [](int, int) {});
}

void VNKRegExp::AddAsciiLines(const char* pBytes, int nSize, Scan* pScan) const
{
  Add<true>(pBytes, nSize, true, pScan, [](int, int) {});
}

QByteArray VNKRegExp::FrameSet(const QString& strFrames) const
{
  Scan scan;
  AddText(strFrames.constData(), strFrames.size(), &scan);
  return scan.FrameSet();
}

void VNKRegExp::PickFrames(int* pMiddle, int* pFirst, int* pLast, const QString& strFrames) const
{
  PickFrames(pMiddle, pFirst, pLast, FrameSet(strFrames));
}

void VNKRegExp::PickFrames(int* pMiddle, int* pFirst, int* pLast, const QByteArray& set)
{
  const int n = set.size();
  int nFirst = -1;
  int nLast = -1;
  for (int i = 0; i < n && (nFirst < 0 || nLast < 0); ++i) {
    if (nFirst < 0 && set.at(i))
      nFirst = i;
    if (nLast < 0 && set.at(n - 1 - i))
      nLast = n - 1 - i;
  }
  if (nFirst < 0 || nLast < 0)
    return;
  *pFirst = nFirst;
  *pLast = nLast;
  const int m = (nFirst + nLast) / 2;
  for (int j = 0; j <= nLast - m; ++j) {
    if (set.at(m + j)) {
      *pMiddle = m + j;
      return;
    }
    if (m - j >= nFirst && set.at(m - j)) {
      *pMiddle = m - j;
      return;
    }
  }
}
