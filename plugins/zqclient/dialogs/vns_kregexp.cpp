#include "vns_kregexp.h"

#include <QStringRef>
#include <QVector>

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
    } else {
      // The patterns accept any decimal digit, not only ASCII ones.
      nValue = nValue * 10 + ch.digitValue();
      bInNumber = true;
    }
  }
  if (bInNumber && nFields < 4)
    pFields[nFields++] = nValue;
  return nFields;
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
  // The separators a part holds decide the one pattern it can match, so
  // each part is matched once: the field checks run at every field exit.
  const QRegularExpression* rx = &m_rxSingle;
  if (part.contains(QLatin1Char('a')))
    rx = &m_rxRangeTask;
  else if (part.contains(QLatin1Char('-')))
    rx = &m_rxRange;
  if (!rx->match(part).hasMatch())
    return 0;
  return ReadFields(part, pFields);
}

void VNKRegExp::CheckCustomizeFrames(QString strFrames, QStringList* pLstParts, bool* pbValid)
{
  m_nFrameCount = 0;
  *pbValid = false;
  if (strFrames.isEmpty())
    return;
  const QVector<QStringRef> parts = strFrames.splitRef(QLatin1Char(','), Qt::SkipEmptyParts);
  int nCount = 0;
  for (const QStringRef& part : parts) {
    int fields[4] = {0, 0, 0, 0};
    bool bValid = false;
    const int nFields = SplitPart(part, fields);
    switch (nFields) {
    case 1:
      bValid = true;
      nCount += 1;
      break;
    case 3:
    case 4: {
      const int nStart = fields[0];
      const int nEnd = fields[1];
      const int nStep = fields[2];
      // A step of 0 would divide by zero here and never advance in the
      // expansion.
      bValid = nStart <= nEnd && nStep >= 1 && nStep <= nEnd - nStart + 1 && (nFields == 3 || fields[3] >= 1);
      if (bValid)
        nCount += (nEnd - nStart) / nStep;
      break;
    }
    default:
      break;
    }
    m_nFrameCount = nCount;
    if (nCount > MAX_FRAME_COUNT)
      bValid = false;
    if (!bValid) {
      *pbValid = false;
      return;
    }
    pLstParts->append(part.toString());
  }
  // Commas alone name no frame: nothing would be rendered.
  *pbValid = !parts.isEmpty();
}

QByteArray VNKRegExp::FrameSet(const QString& strFrames) const
{
  const QVector<QStringRef> parts = strFrames.splitRef(QLatin1Char(','), Qt::SkipEmptyParts);
  struct Range
  {
    int nStart, nEnd, nStep;
  };
  QVector<Range> ranges;
  ranges.reserve(parts.size());
  int nLargest = -1;
  for (const QStringRef& part : parts) {
    int fields[4] = {0, 0, 0, 0};
    const int nFields = SplitPart(part, fields);
    if (nFields == 1) {
      ranges.append({fields[0], fields[0], 1});
      nLargest = qMax(nLargest, fields[0]);
    } else if (nFields >= 3 && fields[2] >= 1) {
      ranges.append({fields[0], fields[1], fields[2]});
      nLargest = qMax(nLargest, fields[1]);
    }
  }
  if (ranges.isEmpty())
    return QByteArray();
  QByteArray set(nLargest + 1, '\0');
  char* pData = set.data();
  for (const Range& range : qAsConst(ranges)) {
    for (int nFrame = range.nStart; nFrame <= range.nEnd; nFrame += range.nStep)
      pData[nFrame] = 1;
  }
  return set;
}

void VNKRegExp::PickFrames(int* pMiddle, int* pFirst, int* pLast, const QString& strFrames) const
{
  const QByteArray set = FrameSet(strFrames);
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
