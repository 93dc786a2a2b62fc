#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <initializer_list>

// What the window takes from the service's replies. The service sends many
// numbers as text, and a broken or hostile reply can carry anything: counts
// are read in 64 bits from a number or a numeric text, a negative or what is
// no whole number is refused; a list is taken up to the page that was asked
// for; a text is cut before it reaches a cell.

// A count (a whole number, 0 or more) from a JSON number or a numeric text.
// False, and nCount 0, for anything else.
bool VNReadCount(const QVariant& value, qint64& nCount);
// The count of value, or 0 with a log line naming strWhat when it cannot be
// read. A missing value reads as 0 without a line.
qint64 VNCount(const QVariant& value, const char* strWhat);
// A count as the int that widgets and page records take: at most INT_MAX.
int VNClampedCount(qint64 nCount);
// Counts added without overflow: each is clamped first.
qint64 VNSumCounts(std::initializer_list<qint64> counts);

// At most nRows entries of a reply's list; more is a broken reply, logged
// under strWhat, and the rest is left out.
QVariantList VNPageOf(const QVariantList& lstEntries, int nRows, const char* strWhat);

// A reply's text as a cell shows it, and as its tool tip holds it: both cut
// to a length a table can lay out, the cell's shorter than the tip's.
QString VNCellText(const QString& strText);
QString VNTipText(const QString& strText);
