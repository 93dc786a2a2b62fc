#pragma once

#include <QObject>
#include <QVariantList>

// Divides one frame's image into rectangles for regional rendering. A region
// is a map of "left", "right", "bottom" and "top" (first and last pixel
// column and row, both inclusive, counted from 0); a strip is a map of
// "changedsmall" and "changedlarge" along the divided side and "fixedsmall"
// and "fixedlarge" across it. Regions and strips are widened by the overlap
// on every side that is not on the image border. Every operation is a slot
// so that it can also be called by name.
class VNSplitter : public QObject
{
  Q_OBJECT

public:
  explicit VNSplitter(QObject* pParent = nullptr);

public slots:
  // The divisor of nNumber nearest above its square root (nLarge) and the
  // quotient (nSmall); both stay as they came when there is none below
  // nNumber (1, and every prime from 5 upward).
  void Factorization(int nNumber, int& nSmall, int& nLarge);
  // First pixel of a span that starts at nSeparator.
  int GetSmall(int nSeparator, int nOverlap);
  // Last pixel of span nIndex of nCount; the last span ends on nTotal - 1.
  int GetLarge(int nSeparator, int nCount, int nRegion, int nOverlap, int nIndex, int nTotal);
  // A grid of nCount regions, column by column from the left, each column
  // from the bottom row upward, none past the image. Empty when the overlap
  // is negative or above 5 or the grid cannot be formed on the image.
  QVariantList CrossSplit(int nWidth, int nHeight, int nCount, int nOverlap);
  // nCount strips of the side nLarge, none past the image. Empty for a
  // negative overlap or a count that forms no strips or too many.
  QVariantList Split(int nLarge, int nSmall, int nCount, int nOverlap);
  // nCount strips across the longer side, as regions.
  QVariantList GetRegion(int nWidth, int nHeight, int nCount, int nOverlap);
};
