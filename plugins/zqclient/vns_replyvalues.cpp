/*
 * Turns loosely typed reply values into bounded counts, lists and texts. VNReadCount does the
 * parsing, passing floating values and texts that are no plain integer to FromDouble; VNCount
 * wraps it and goes on with 0 where it refuses. Cut shortens texts for cells, tool tips and the
 * log line. No state is kept between calls.
 */
#include "vns_replyvalues.h"

#include <QDebug>

#include <climits>
#include <cmath>

namespace {

// A count above this is no count of jobs, frames or files: it is clamped
// before it is added, so that four of them still fit in 64 bits.
const qint64 COUNT_MAX = qint64(1) << 53;
// What a cell shows of a text, and what its tool tip holds.
const int CELL_TEXT_MAX = 256;
const int TIP_TEXT_MAX = 1024;

QString Cut(const QString& strText, int nMax)
{
  if (strText.size() <= nMax)
    return strText;
  // One place goes to the ellipsis: 300 characters cut to 256 keep 255 and "…".
  int nKept = nMax - 1;
  // A surrogate pair is not split.
  if (nKept > 0 && strText.at(nKept - 1).isHighSurrogate())
    --nKept;
  return strText.left(nKept) + QChar(0x2026);
}

bool FromDouble(double dValue, qint64& nCount)
{
  if (!std::isfinite(dValue) || dValue < 0 || dValue != std::floor(dValue))
    return false;
  // Compared before the cast, since converting a double beyond qint64's range is undefined.
  nCount = dValue >= double(COUNT_MAX) ? COUNT_MAX : qint64(dValue);
  return true;
}

} // namespace

bool VNReadCount(const QVariant& value, qint64& nCount)
{
  // Set first, because FromDouble leaves nCount untouched when it refuses.
  nCount = 0;
  bool bOk = false;
  qint64 nValue = 0;
  switch (value.userType()) {
  case QMetaType::Int:
  case QMetaType::Long:
  case QMetaType::LongLong:
  case QMetaType::Short:
    nValue = value.toLongLong(&bOk);
    break;
  case QMetaType::UInt:
  case QMetaType::ULong:
  case QMetaType::ULongLong:
  case QMetaType::UShort: {
    const qulonglong nUnsigned = value.toULongLong(&bOk);
    // Clamped while still unsigned: a value above qint64's maximum would turn negative in the cast
    // and be refused below.
    nValue = qint64(qMin(nUnsigned, qulonglong(COUNT_MAX)));
    break;
  }
  case QMetaType::Double:
  case QMetaType::Float:
    return FromDouble(value.toDouble(), nCount);
  case QMetaType::QString:
  case QMetaType::QByteArray: {
    const QString strText = value.toString().trimmed();
    nValue = strText.toLongLong(&bOk);
    if (!bOk) {
      // "30.0" and "3e9" are numbers too; "30x", "" and "nan" are not.
      const double dValue = strText.toDouble(&bOk);
      // Digits too long for 64 bits land here too: "99999999999999999999" reads as COUNT_MAX.
      return bOk && FromDouble(dValue, nCount);
    }
    break;
  }
  default:
    return false;
  }
  if (!bOk || nValue < 0)
    return false;
  nCount = qMin(nValue, COUNT_MAX);
  return true;
}

qint64 VNCount(const QVariant& value, const char* strWhat)
{
  qint64 nCount = 0;
  if (!VNReadCount(value, nCount) && value.isValid() && !value.isNull())
    qDebug().noquote() << QStringLiteral("[com.vns.zqclient] %1 is no count: %2 read as 0")
                              .arg(QLatin1String(strWhat), Cut(value.toString(), 64));
  return nCount;
}

int VNClampedCount(qint64 nCount)
{
  return int(qBound(qint64(0), nCount, qint64(INT_MAX)));
}

qint64 VNSumCounts(std::initializer_list<qint64> counts)
{
  qint64 nSum = 0;
  // A negative count adds nothing: -5 and 7 give 7.
  for (qint64 nCount : counts)
    nSum += qBound(qint64(0), nCount, COUNT_MAX);
  return nSum;
}

QVariantList VNPageOf(const QVariantList& lstEntries, int nRows, const char* strWhat)
{
  if (lstEntries.size() <= nRows)
    return lstEntries;
  qDebug().noquote() << QStringLiteral("[com.vns.zqclient] broken reply: %1 entries of %2 for a page of %3, "
                                       "the last %4 left out")
                            .arg(lstEntries.size())
                            .arg(QLatin1String(strWhat))
                            .arg(nRows)
                            .arg(lstEntries.size() - nRows);
  // The first nRows entries stay, in their order: 12 entries for a page of 10 lose the last 2.
  return lstEntries.mid(0, nRows);
}

QString VNCellText(const QString& strText)
{
  return Cut(strText, CELL_TEXT_MAX);
}

QString VNTipText(const QString& strText)
{
  return Cut(strText, TIP_TEXT_MAX);
}
