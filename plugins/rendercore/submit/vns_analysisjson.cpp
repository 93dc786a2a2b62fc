#include "vns_analysisjson.h"

#include <QJsonParseError>

#include <cctype>

namespace {

// Whether every backslash in the strings of the text begins a JSON escape.
// The parser itself lets an unknown escape through as the bare character
// ("C:\proj" read as "C:proj"), so a text with one is no proper JSON.
bool ProperEscapes(const QStringRef& text)
{
  bool bInString = false;
  const int nSize = text.size();
  for (int i = 0; i < nSize; ++i) {
    const QChar c = text.at(i);
    if (!bInString) {
      bInString = c == QLatin1Char('"');
      continue;
    }
    if (c == QLatin1Char('"')) {
      bInString = false;
    } else if (c == QLatin1Char('\\')) {
      if (i + 1 >= nSize)
        return false;
      const QChar next = text.at(++i);
      if (next == QLatin1Char('u')) {
        for (int j = 0; j < 4; ++j) {
          if (++i >= nSize || !isxdigit(text.at(i).toLatin1()))
            return false;
        }
      } else if (!QStringLiteral("\"\\/bfnrt").contains(next)) {
        return false;
      }
    }
  }
  return true;
}

// The characters up to where the object or array that starts the text
// closes, strings skipped (a backslash escapes the next character); the
// whole text when it starts with neither or does not close.
int FirstValueLength(const QString& strText)
{
  int i = 0;
  const int nSize = strText.size();
  while (i < nSize && strText.at(i).isSpace())
    ++i;
  if (i == nSize || (strText.at(i) != QLatin1Char('{') && strText.at(i) != QLatin1Char('[')))
    return nSize;
  int nDepth = 0;
  bool bInString = false;
  for (; i < nSize; ++i) {
    const QChar c = strText.at(i);
    if (bInString) {
      if (c == QLatin1Char('\\'))
        ++i;
      else if (c == QLatin1Char('"'))
        bInString = false;
    } else if (c == QLatin1Char('"')) {
      bInString = true;
    } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
      ++nDepth;
    } else if ((c == QLatin1Char('}') || c == QLatin1Char(']')) && --nDepth == 0) {
      return i + 1;
    }
  }
  return nSize;
}

QString DoubledBackslashes(const QString& strText)
{
  QString strDoubled = strText;
  return strDoubled.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
}

// One reading of the text. nUsed: the characters of the first document and
// the white space after it, when it parsed.
struct Reading
{
  QJsonDocument document;
  QJsonParseError error{};
  int nUsed = 0;
  bool bEndsEarly = false; // the text ends inside the document

  explicit Reading(const QString& strText)
  {
    const QByteArray utf8 = strText.toUtf8();
    document = QJsonDocument::fromJson(utf8, &error);
    if (error.error == QJsonParseError::NoError) {
      nUsed = strText.size();
    } else if (error.error == QJsonParseError::GarbageAtEnd) {
      // The parser stops after the first document and the white space
      // behind it; that position lies between two ASCII characters.
      const QByteArray first = utf8.left(error.offset);
      document = QJsonDocument::fromJson(first, &error);
      if (error.error == QJsonParseError::NoError)
        nUsed = QString::fromUtf8(first).size();
    } else {
      bEndsEarly = error.offset >= utf8.size();
    }
  }
  bool Parsed() const { return error.error == QJsonParseError::NoError; }
};

} // namespace

bool VNAnalysisJson::Read(const QString& strText, QJsonDocument& document, QString& strError)
{
  QJsonParseError error{};
  document = QJsonDocument::fromJson(strText.toUtf8(), &error);
  if (error.error == QJsonParseError::NoError && ProperEscapes(QStringRef(&strText)))
    return true;
  document = QJsonDocument::fromJson(DoubledBackslashes(strText).toUtf8(), &error);
  strError = error.errorString();
  return error.error == QJsonParseError::NoError;
}

VNAnalysisJson::Status VNAnalysisJson::ReadFirst(const QString& strText, QJsonDocument& document, int& nUsed,
                                                 QString& strError)
{
  const Reading asItStands(strText);
  if (asItStands.Parsed() && ProperEscapes(strText.leftRef(asItStands.nUsed))) {
    document = asItStands.document;
    nUsed = asItStands.nUsed;
    return Complete;
  }
  const QString strDoubled = DoubledBackslashes(strText);
  const Reading doubled(strDoubled);
  if (doubled.Parsed()) {
    document = doubled.document;
    // Back to the characters of the text: every backslash was two.
    nUsed = doubled.nUsed - strDoubled.leftRef(doubled.nUsed).count(QLatin1Char('\\')) / 2;
    return Complete;
  }
  strError = asItStands.error.errorString();
  if (asItStands.bEndsEarly || doubled.bEndsEarly)
    return Incomplete;
  // A message that follows a broken one is still read.
  nUsed = FirstValueLength(strText);
  return Invalid;
}
