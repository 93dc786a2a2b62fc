#include "vns_framesettings.h"

#include <QStringRef>

#include <algorithm>
#include <limits>

namespace {

// One typed part taken apart at "-", "x" and "a", empty fields skipped. Only
// the count matters beyond four fields.
struct TypedPart
{
  int nBegin = 0; // the part's place in the text
  int nLength = 0;
  int nFields = 0;
  qint64 fields[4] = {0, 0, 0, 0};
};

bool IsFieldSeparator(QChar c)
{
  return c == QLatin1Char('-') || c == QLatin1Char('x') || c == QLatin1Char('a');
}

// A field's number as QString::toInt reads it (0 when it is none); plain
// digits, by far the most common, are read here directly.
qint64 FieldValue(const QString& strText, int nBegin, int nLength)
{
  if (nLength <= 9) {
    const QChar* p = strText.constData() + nBegin;
    qint64 nValue = 0;
    int i = 0;
    for (; i < nLength; ++i) {
      const ushort c = p[i].unicode();
      if (c < '0' || c > '9')
        break;
      nValue = nValue * 10 + (c - '0');
    }
    if (i == nLength)
      return nValue;
  }
  return QStringRef(&strText, nBegin, nLength).toInt();
}

TypedPart Fields(const QString& strText, int nBegin, int nEnd)
{
  TypedPart parsed;
  parsed.nBegin = nBegin;
  parsed.nLength = nEnd - nBegin;
  const QChar* pData = strText.constData();
  int nField = nBegin;
  for (int i = nBegin; i <= nEnd; ++i) {
    if (i < nEnd && !IsFieldSeparator(pData[i]))
      continue;
    if (i > nField) {
      if (parsed.nFields < 4)
        parsed.fields[parsed.nFields] = FieldValue(strText, nField, i - nField);
      ++parsed.nFields;
    }
    nField = i + 1;
  }
  return parsed;
}

// Writes nValue's decimal digits backwards, ending before pEnd; returns
// where they begin.
char* WriteNumber(char* pEnd, qint64 nValue)
{
  const bool bNegative = nValue < 0;
  quint64 nAbs = bNegative ? quint64(0) - quint64(nValue) : quint64(nValue);
  do {
    *--pEnd = char('0' + nAbs % 10);
    nAbs /= 10;
  } while (nAbs != 0);
  if (bNegative)
    *--pEnd = '-';
  return pEnd;
}

// "%1-%2x%3a%4", appended in one go (the normaliser writes one per typed
// part, often tens of thousands).
void AppendFrameText(QString& strText, qint64 nStart, qint64 nEnd, qint64 nStep, qint64 nFramesPerTask)
{
  char buffer[96];
  char* const pEnd = buffer + sizeof(buffer);
  char* p = WriteNumber(pEnd, nFramesPerTask);
  *--p = 'a';
  p = WriteNumber(p, nStep);
  *--p = 'x';
  p = WriteNumber(p, nEnd);
  *--p = '-';
  p = WriteNumber(p, nStart);
  strText.append(QLatin1String(p, int(pEnd - p)));
}

} // namespace

// ---------------------------------------------------------------- Marks

bool VNFrameSettings::Marks::isMarked(qint64 nFrame) const
{
  for (const Range& range : m_ranges) {
    if (nFrame >= range.nStart && nFrame <= range.nLast && (nFrame - range.nStart) % range.nStep == 0)
      return true;
  }
  return false;
}

bool VNFrameSettings::Marks::isEmpty() const
{
  return m_ranges.isEmpty();
}

void VNFrameSettings::Marks::addRange(qint64 nStart, qint64 nEnd, qint64 nStep)
{
  if (nStep <= 0 || nStart > nEnd)
    return;
  const qint64 nLast = nStart + ((nEnd - nStart) / nStep) * nStep;
  // Typed single frames often follow one another: they extend one range.
  if (!m_ranges.isEmpty()) {
    Range& previous = m_ranges.last();
    if (previous.nStep == 1 && nStart == previous.nLast + 1 && (nStep == 1 || nStart == nLast)) {
      previous.nLast = nLast;
      return;
    }
  }
  m_ranges.append({nStart, nLast, nStart == nLast ? 1 : nStep});
}

void VNFrameSettings::Marks::clear()
{
  m_ranges.clear();
  m_nSize = 0;
}

bool VNFrameSettings::Marks::nextMarked(qint64 nFrame, qint64& nFound) const
{
  bool bFound = false;
  for (const Range& range : m_ranges) {
    if (nFrame > range.nLast)
      continue;
    qint64 nCandidate = range.nStart;
    if (nFrame > range.nStart)
      nCandidate = range.nStart + ((nFrame - range.nStart + range.nStep - 1) / range.nStep) * range.nStep;
    if (!bFound || nCandidate < nFound) {
      nFound = nCandidate;
      bFound = true;
    }
  }
  return bFound;
}

bool VNFrameSettings::Marks::previousMarked(qint64 nFrame, qint64& nFound) const
{
  bool bFound = false;
  for (const Range& range : m_ranges) {
    if (nFrame < range.nStart)
      continue;
    qint64 nCandidate = range.nLast;
    if (nFrame < range.nLast)
      nCandidate = range.nStart + ((nFrame - range.nStart) / range.nStep) * range.nStep;
    if (!bFound || nCandidate > nFound) {
      nFound = nCandidate;
      bFound = true;
    }
  }
  return bFound;
}

// ---------------------------------------------------------------- texts

QString VNFrameSettings::FrameText(qint64 nStart, qint64 nEnd, qint64 nStep, qint64 nFramesPerTask)
{
  QString strText;
  strText.reserve(48);
  AppendFrameText(strText, nStart, nEnd, nStep, nFramesPerTask);
  return strText;
}

void VNFrameSettings::ParseFrameSettings(Marks& marks, int nStep, int nFramesPerTask, QString& strText,
                                         const LogSink& log)
{
  // One pass over the text: the marks keep ranges, so the largest frame
  // number is only needed for their size, not to lay them out first.
  const QString strTyped = strText;
  const QChar* pData = strTyped.constData();
  const int nSize = strTyped.size();
  QString strNormalised;
  // A single frame "n," becomes "n-nxSaF": about three times its length.
  strNormalised.reserve(nSize * 3 + 16);
  bool bAnyPart = false;
  bool bFirstKept = true;
  qint64 nLargest = 0;
  auto separate = [&]() {
    if (!bFirstKept)
      strNormalised += QLatin1Char(',');
    bFirstKept = false;
  };
  int nBegin = 0;
  for (int i = 0; i <= nSize; ++i) {
    if (i < nSize && pData[i] != QLatin1Char(','))
      continue;
    const int nEnd = i;
    const int nPartBegin = nBegin;
    nBegin = i + 1;
    if (nEnd == nPartBegin)
      continue;
    if (!bAnyPart) {
      marks.clear();
      bAnyPart = true;
    }
    const TypedPart part = Fields(strTyped, nPartBegin, nEnd);
    if (part.nFields == 1)
      nLargest = std::max(nLargest, part.fields[0]);
    else if (part.nFields >= 3)
      nLargest = std::max(nLargest, part.fields[1]);
    switch (part.nFields) {
    case 1:
      marks.addRange(part.fields[0], part.fields[0], 1);
      separate();
      AppendFrameText(strNormalised, part.fields[0], part.fields[0], nStep, nFramesPerTask);
      break;
    case 3:
    case 4:
      if (part.fields[2] == 0) {
        // The dialog refuses such text; a step of 0 would mark its first
        // frame for ever.
        if (log)
          log(QStringLiteral("frame settings: part \"%1\" has a step of 0 and is left out")
                .arg(strTyped.mid(part.nBegin, part.nLength)));
        break;
      }
      marks.addRange(part.fields[0], part.fields[1], part.fields[2]);
      separate();
      if (part.nFields == 3)
        AppendFrameText(strNormalised, part.fields[0], part.fields[1], part.fields[2], nFramesPerTask);
      else
        strNormalised.append(pData + part.nBegin, part.nLength);
      break;
    default:
      break;
    }
  }
  // Commas alone name no frame: the job then carries the single keys.
  if (!bAnyPart) {
    strText.clear();
    return;
  }
  marks.resize(nLargest + 1);
  if (strNormalised.capacity() > strNormalised.size() + strNormalised.size() / 4)
    strNormalised.squeeze();
  strText = strNormalised;
}

void VNFrameSettings::FindPreRenderFrames(const Marks& marks, int& nFirst, int& nLast, int& nMiddle)
{
  if (marks.isEmpty())
    return;
  qint64 nLow = 0;
  qint64 nHigh = 0;
  marks.nextMarked(0, nLow);
  marks.previousMarked(std::numeric_limits<qint64>::max(), nHigh);
  nFirst = static_cast<int>(nLow);
  nLast = static_cast<int>(nHigh);

  // Outwards from the middle; at the same distance the frame above wins.
  const qint64 nCentre = (nLow + nHigh) / 2;
  qint64 nAbove = 0;
  qint64 nBelow = 0;
  const bool bAbove = marks.nextMarked(nCentre, nAbove);
  const bool bBelow = marks.previousMarked(nCentre, nBelow) && nBelow >= nLow;
  if (bAbove && (!bBelow || nAbove - nCentre <= nCentre - nBelow))
    nMiddle = static_cast<int>(nAbove);
  else if (bBelow)
    nMiddle = static_cast<int>(nBelow);
}

void VNFrameSettings::ParsePreRenderFrames(int& nFirst, int& nMiddle, int& nLast, int nStep, int nFramesPerTask,
                                           QString& strText, const LogSink& log)
{
  Marks marks;
  ParseFrameSettings(marks, nStep, nFramesPerTask, strText, log);
  FindPreRenderFrames(marks, nFirst, nLast, nMiddle);
}
