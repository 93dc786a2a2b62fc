#include "vns_splitter.h"

#include <QDebug>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace {

// More regions or strips than this make no sense for one frame and would
// only fill memory: an absurd block count gets none.
const int MAX_REGIONS = 65536;

// A 64-bit result back in int range: a separator and an overlap at the far
// ends of int add up beyond it.
int Saturated(qint64 nValue)
{
  return int(qBound<qint64>(std::numeric_limits<int>::min(), nValue, std::numeric_limits<int>::max()));
}

// A first or last pixel kept on an image of nTotal pixels: an overlap wider
// than a cell would reach past the border.
int OnImage(int nPixel, int nTotal)
{
  return qBound(0, nPixel, nTotal - 1);
}

QVariantMap Region(int nLeft, int nRight, int nBottom, int nTop)
{
  QVariantMap region;
  region.insert(QStringLiteral("left"), nLeft);
  region.insert(QStringLiteral("right"), nRight);
  region.insert(QStringLiteral("bottom"), nBottom);
  region.insert(QStringLiteral("top"), nTop);
  return region;
}

} // namespace

VNSplitter::VNSplitter(QObject* pParent) : QObject(pParent) {}

void VNSplitter::Factorization(int nNumber, int& nSmall, int& nLarge)
{
  if (nNumber < 2)
    return;
  qint64 nRoot = static_cast<qint64>(std::sqrt(static_cast<double>(nNumber)));
  while (nRoot * nRoot > nNumber)
    --nRoot;
  while ((nRoot + 1) * (nRoot + 1) <= nNumber)
    ++nRoot;
  // The smallest divisor from the truncated root up (below nNumber itself):
  // the root, or else the partner of the largest divisor under the root.
  // Walking down from the root takes about sqrt(n) steps where walking up
  // would take n for a prime.
  if (nRoot < nNumber && nNumber % nRoot == 0) {
    nLarge = static_cast<int>(nRoot);
    nSmall = static_cast<int>(nNumber / nRoot);
    return;
  }
  for (qint64 nDivisor = nRoot; nDivisor >= 2; --nDivisor) {
    if (nNumber % nDivisor == 0) {
      nLarge = static_cast<int>(nNumber / nDivisor);
      nSmall = static_cast<int>(nDivisor);
      return;
    }
  }
}

int VNSplitter::GetSmall(int nSeparator, int nOverlap)
{
  return nSeparator > 0 ? Saturated(qint64(nSeparator) - nOverlap) : nSeparator;
}

int VNSplitter::GetLarge(int nSeparator, int nCount, int nRegion, int nOverlap, int nIndex, int nTotal)
{
  return qint64(nIndex) < qint64(nCount) - 1 ? Saturated(qint64(nSeparator) + nRegion + nOverlap - 1)
                                             : Saturated(qint64(nTotal) - 1);
}

QVariantList VNSplitter::CrossSplit(int nWidth, int nHeight, int nCount, int nOverlap)
{
  if (nOverlap > 5) {
    qDebug().noquote() << "overlap too large";
    return QVariantList();
  }
  // A negative overlap would cut gaps between the regions.
  if (nOverlap < 0) {
    qDebug().noquote().nospace() << "negative overlap " << nOverlap << " refused";
    return QVariantList();
  }
  int nQuotient = 0;
  int nDivisor = 0;
  Factorization(nCount, nQuotient, nDivisor);
  qDebug().noquote().nospace() << "large: " << nQuotient;
  qDebug().noquote().nospace() << "small: " << nDivisor;
  if (nQuotient <= 0 || nDivisor <= 0 || nCount > MAX_REGIONS) {
    qDebug().noquote().nospace() << "count " << nCount << " gives no grid";
    return QVariantList();
  }

  const int nColumns = nWidth > nHeight ? nDivisor : nQuotient;
  const int nRows = nWidth > nHeight ? nQuotient : nDivisor;
  // A cell narrower than a pixel would give empty or inverted regions, and
  // a huge count millions of them.
  if (nWidth < 1 || nHeight < 1 || nColumns > nWidth || nRows > nHeight) {
    qDebug().noquote().nospace() << "grid " << nColumns << " x " << nRows << " does not fit " << nWidth << " x "
                                 << nHeight;
    return QVariantList();
  }

  const int nColumnWidth = nWidth / nColumns;
  const int nRowHeight = nHeight / nRows;
  QVariantList regions;
  regions.reserve(nColumns * nRows);
  for (int c = 0; c < nColumns; ++c) {
    const int x = c * nColumnWidth;
    const int nLeft = OnImage(GetSmall(x, nOverlap), nWidth);
    const int nRight = OnImage(GetLarge(x, nColumns, nColumnWidth, nOverlap, c, nWidth), nWidth);
    for (int r = 0; r < nRows; ++r) {
      const int y = r * nRowHeight;
      regions.append(Region(nLeft, nRight, OnImage(GetSmall(y, nOverlap), nHeight),
                            OnImage(GetLarge(y, nRows, nRowHeight, nOverlap, r, nHeight), nHeight)));
    }
  }
  return regions;
}

QVariantList VNSplitter::Split(int nLarge, int nSmall, int nCount, int nOverlap)
{
  // No strip can be formed from a count of 0 or from more strips than
  // pixels; a negative count forms none either, nor a negative overlap
  // (gaps between the strips), nor more strips than one frame needs.
  if (nCount < 1 || nLarge < 1 || nSmall < 1 || nCount > nLarge || nCount > MAX_REGIONS || nOverlap < 0)
    return QVariantList();
  const int nStrip = nLarge / nCount;
  QVariantList strips;
  strips.reserve(nCount);
  for (int i = 0; i < nCount; ++i) {
    const int s = i * nStrip;
    QVariantMap strip;
    strip.insert(QStringLiteral("changedsmall"), OnImage(GetSmall(s, nOverlap), nLarge));
    strip.insert(QStringLiteral("changedlarge"), OnImage(GetLarge(s, nCount, nStrip, nOverlap, i, nLarge), nLarge));
    strip.insert(QStringLiteral("fixedsmall"), 0);
    strip.insert(QStringLiteral("fixedlarge"), nSmall - 1);
    strips.append(strip);
  }
  return strips;
}

QVariantList VNSplitter::GetRegion(int nWidth, int nHeight, int nCount, int nOverlap)
{
  qDebug().noquote().nospace() << "width: " << nWidth;
  qDebug().noquote().nospace() << "height: " << nHeight;
  qDebug().noquote().nospace() << "count: " << nCount;
  qDebug().noquote().nospace() << "overlap: " << nOverlap;
  const QVariantList strips = Split(qMax(nWidth, nHeight), qMin(nWidth, nHeight), nCount, nOverlap);
  const bool bWide = nWidth > nHeight;
  QVariantList regions;
  regions.reserve(strips.size());
  int nIndex = 0;
  for (const QVariant& entry : strips) {
    const QVariantMap strip = entry.toMap();
    const int nChangedSmall = strip.value(QStringLiteral("changedsmall")).toInt();
    const int nChangedLarge = strip.value(QStringLiteral("changedlarge")).toInt();
    const int nFixedSmall = strip.value(QStringLiteral("fixedsmall")).toInt();
    const int nFixedLarge = strip.value(QStringLiteral("fixedlarge")).toInt();
    const QVariantMap region = bWide ? Region(nChangedSmall, nChangedLarge, nFixedSmall, nFixedLarge)
                                     : Region(nFixedSmall, nFixedLarge, nChangedSmall, nChangedLarge);
    qDebug().noquote() << "=========================";
    qDebug().noquote().nospace() << "index: " << nIndex;
    qDebug().noquote().nospace() << "bottom: " << region.value(QStringLiteral("bottom")).toInt();
    qDebug().noquote().nospace() << "top: " << region.value(QStringLiteral("top")).toInt();
    qDebug().noquote().nospace() << "left: " << region.value(QStringLiteral("left")).toInt();
    qDebug().noquote().nospace() << "right: " << region.value(QStringLiteral("right")).toInt();
    regions.append(region);
    ++nIndex;
  }
  qDebug().noquote() << "=========================";
  return regions;
}
