/*
 * Joins and splits the colon-separated texts that match answers to their requests; the word itself
 * must hold no colon, or Parse cuts it short.
 */
#include "vns_submitidentifier.h"

namespace {

const QChar SEPARATOR = QLatin1Char(':');

} // namespace

QString VNSubmitIdentifier::Compose(const QString& strWord, int nNumber)
{
  return strWord + SEPARATOR + QString::number(nNumber);
}

QString VNSubmitIdentifier::Compose(const QString& strWord, int nNumber, const QString& strLast)
{
  return Compose(strWord, nNumber) + SEPARATOR + strLast;
}

VNSubmitIdentifier VNSubmitIdentifier::Parse(const QString& strIdentifier)
{
  VNSubmitIdentifier identifier;
  identifier.strWord = strIdentifier.section(SEPARATOR, 0, 0);
  // A missing or non-numeric part reads as 0 with no error, so "CPU" alone parses like "CPU:0".
  identifier.nNumber = strIdentifier.section(SEPARATOR, 1, 1).toInt();
  identifier.strLast = strIdentifier.section(SEPARATOR, 2);
  return identifier;
}
