#include "vns_kregexp.h"

#include <QStringRef>

#include <cstring>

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

// The three forms read directly, for parts of ASCII digits and separators
// only: the fields (1, 3 or 4), 0 for a part of no form, -1 for a part
// with any other character, which the patterns decide.
int ScanPart(const QChar* pData, int nSize, int* pFields)
{
  static const ushort SEPARATORS[3] = {'-', 'x', 'a'};
  int nFields = 0;
  int nDigits = 0;
  int nValue = 0;
  for (int i = 0; i < nSize; ++i) {
    const ushort ch = pData[i].unicode();
    if (ch >= '0' && ch <= '9') {
      if (++nDigits > 4)
        return 0;
      nValue = nValue * 10 + (ch - '0');
    } else if (ch == '-' || ch == 'x' || ch == 'a') {
      if (nFields >= 3 || ch != SEPARATORS[nFields] || nDigits == 0)
        return 0;
      pFields[nFields++] = nValue;
      nValue = 0;
      nDigits = 0;
    } else {
      return -1;
    }
  }
  if (nDigits == 0)
    return 0;
  pFields[nFields++] = nValue;
  return nFields == 2 ? 0 : nFields;
}

} // namespace

VNKRegExp::VNKRegExp()
    : QObject(nullptr)
    , m_rxSingle(QStringLiteral("^\\d{1,4}$"))
    , m_rxRange(QStringLiteral("^\\d{1,4}-\\d{1,4}x\\d{1,4}$"))
    , m_rxRangeTask(QStringLiteral("^\\d{1,4}-\\d{1,4}x\\d{1,4}a\\d{1,4}$"))
{
  for (QRegularExpression* rx : {&m_rxSingle, &m_rxRange, &m_rxRangeTask})
    rx->optimize();
}

int VNKRegExp::SplitPart(const QStringRef& part, int* pFields) const
{
  const int nFields = ScanPart(part.constData(), part.size(), pFields);
  if (nFields >= 0)
    return nFields;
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

template <class F>
bool VNKRegExp::Check(const QString& strFrames, F fnAccepted)
{
  m_nFrameCount = 0;
  if (strFrames.isEmpty())
    return false;
  int nCount = 0;
  bool bAnyPart = false;
  bool bRejected = false;
  ForEachPart(strFrames, [&](int nStart, int nLength) {
    bAnyPart = true;
    int fields[4] = {0, 0, 0, 0};
    bool bValid = false;
    const int nFields = SplitPart(QStringRef(&strFrames, nStart, nLength), fields);
    if (nFields == 1) {
      bValid = true;
      nCount += 1;
    } else if (nFields >= 3) {
      const int nStartFrame = fields[0];
      const int nEndFrame = fields[1];
      const int nStep = fields[2];
      // A step of 0 would divide by zero here and never advance in the
      // expansion.
      bValid = nStartFrame <= nEndFrame && nStep >= 1 && nStep <= nEndFrame - nStartFrame + 1 &&
               (nFields == 3 || fields[3] >= 1);
      if (bValid)
        nCount += (nEndFrame - nStartFrame) / nStep;
    }
    m_nFrameCount = nCount;
    if (nCount > MAX_FRAME_COUNT)
      bValid = false;
    if (!bValid) {
      bRejected = true;
      return false;
    }
    fnAccepted(nStart, nLength);
    return true;
  });
  // Commas alone name no frame: nothing would be rendered.
  return bAnyPart && !bRejected;
}

void VNKRegExp::CheckCustomizeFrames(QString strFrames, QStringList* pLstParts, bool* pbValid)
{
  // One allocation for the parts, not one per growth step.
  pLstParts->reserve(pLstParts->size() + strFrames.count(QLatin1Char(',')) + 1);
  *pbValid = Check(strFrames, [&](int nStart, int nLength) { pLstParts->append(strFrames.mid(nStart, nLength)); });
}

int VNKRegExp::CheckFrames(const QString& strFrames, int* pnParts, bool* pbValid)
{
  int nParts = 0;
  int nEnd = 0;
  *pbValid = Check(strFrames, [&](int nStart, int nLength) {
    ++nParts;
    nEnd = nStart + nLength;
  });
  *pnParts = nParts;
  return nEnd;
}

QByteArray VNKRegExp::FrameSet(const QString& strFrames) const
{
  // Grown to the largest frame named so far: every part of the three forms
  // has numbers of at most four digits.
  QByteArray set;
  const auto mark = [&set](int nStart, int nEnd, int nStep) {
    if (nEnd >= set.size()) {
      const int nOld = set.size();
      set.resize(nEnd + 1);
      std::memset(set.data() + nOld, 0, size_t(set.size() - nOld));
    }
    char* pData = set.data();
    for (int nFrame = nStart; nFrame <= nEnd; nFrame += nStep)
      pData[nFrame] = 1;
  };
  ForEachPart(strFrames, [&](int nStart, int nLength) {
    int fields[4] = {0, 0, 0, 0};
    const int nFields = SplitPart(QStringRef(&strFrames, nStart, nLength), fields);
    if (nFields == 1)
      mark(fields[0], fields[0], 1);
    else if (nFields >= 3 && fields[2] >= 1)
      mark(fields[0], fields[1], fields[2]);
    return true;
  });
  return set;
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
