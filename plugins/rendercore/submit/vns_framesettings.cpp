#include "vns_framesettings.h"

#include <QStringRef>

#include <algorithm>
#include <limits>

namespace {

// One typed part taken apart at "-", "x" and "a", empty fields skipped. Only
// the count matters beyond four fields.
struct TypedPart
{
  QStringRef text;
  int nFields = 0;
  qint64 fields[4] = {0, 0, 0, 0};
};

TypedPart Fields(const QStringRef& part)
{
  TypedPart parsed;
  parsed.text = part;
  const int nSize = part.size();
  int nBegin = 0;
  for (int i = 0; i <= nSize; ++i) {
    const bool bEnd = i == nSize;
    if (!bEnd) {
      const QChar c = part.at(i);
      if (c != QLatin1Char('-') && c != QLatin1Char('x') && c != QLatin1Char('a'))
        continue;
    }
    if (i > nBegin) {
      if (parsed.nFields < 4)
        parsed.fields[parsed.nFields] = part.mid(nBegin, i - nBegin).toInt(); // not a number: 0
      ++parsed.nFields;
    }
    nBegin = i + 1;
  }
  return parsed;
}

void AppendNumber(QString& strText, qint64 nValue)
{
  strText += QString::number(nValue);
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
  m_ranges.append({nStart, nStart + ((nEnd - nStart) / nStep) * nStep, nStep});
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
  AppendNumber(strText, nStart);
  strText += QLatin1Char('-');
  AppendNumber(strText, nEnd);
  strText += QLatin1Char('x');
  AppendNumber(strText, nStep);
  strText += QLatin1Char('a');
  AppendNumber(strText, nFramesPerTask);
  return strText;
}

void VNFrameSettings::ParseFrameSettings(Marks& marks, int nStep, int nFramesPerTask, QString& strText,
                                         const LogSink& log)
{
  const QVector<QStringRef> parts = strText.splitRef(QLatin1Char(','), Qt::SkipEmptyParts);
  if (parts.isEmpty()) {
    // Commas alone name no frame: the job then carries the single keys.
    strText.clear();
    return;
  }

  QVector<TypedPart> typed;
  typed.reserve(parts.size());
  qint64 nLargest = 0;
  for (const QStringRef& part : parts) {
    typed.append(Fields(part));
    const TypedPart& parsed = typed.constLast();
    if (parsed.nFields == 1)
      nLargest = std::max(nLargest, parsed.fields[0]);
    else if (parsed.nFields >= 3)
      nLargest = std::max(nLargest, parsed.fields[1]);
  }
  marks.clear();
  marks.resize(nLargest + 1);

  QString strNormalised;
  strNormalised.reserve(strText.size() + parts.size() * 8);
  bool bFirst = true;
  auto append = [&](const QString& strPart) {
    if (!bFirst)
      strNormalised += QLatin1Char(',');
    strNormalised += strPart;
    bFirst = false;
  };
  for (const TypedPart& parsed : typed) {
    switch (parsed.nFields) {
    case 1:
      marks.addRange(parsed.fields[0], parsed.fields[0], 1);
      append(FrameText(parsed.fields[0], parsed.fields[0], nStep, nFramesPerTask));
      break;
    case 3:
    case 4:
      if (parsed.fields[2] == 0) {
        // The dialog refuses such text; a step of 0 would mark its first
        // frame for ever.
        if (log)
          log(QStringLiteral("frame settings: part \"%1\" has a step of 0 and is left out").arg(parsed.text));
        break;
      }
      marks.addRange(parsed.fields[0], parsed.fields[1], parsed.fields[2]);
      if (parsed.nFields == 3)
        append(FrameText(parsed.fields[0], parsed.fields[1], parsed.fields[2], nFramesPerTask));
      else
        append(parsed.text.toString());
      break;
    default:
      break;
    }
  }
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
