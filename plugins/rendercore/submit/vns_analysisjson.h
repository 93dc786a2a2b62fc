#pragma once

#include <QJsonDocument>
#include <QString>

// An analysis result is JSON text from two kinds of writers: the analyzers
// of the 3D applications put Windows paths in with single backslashes
// ("C:\proj\a.mb"), which JSON reads as escapes, and other programs write
// proper JSON ("C:\\proj\\a.mb", "Z\u00fcrich", "two\nlines"). A text is read
// as it stands first, so that proper escapes decode once; only a text that
// does not parse that way has every backslash doubled and is read again.
class VNAnalysisJson
{
public:
  enum Status { Complete, Incomplete, Invalid };

  // The whole text as one document.
  static bool Read(const QString& strText, QJsonDocument& document, QString& strError);

  // The document at the start of strText, for a stream of documents without
  // framing of their own. Complete: nUsed is the characters it took, with the
  // white space after it; the rest is the start of the next. Incomplete: the
  // text ends inside the document. Invalid: nUsed is what to drop, up to
  // where the broken object or array closes (the whole text when that
  // cannot be told).
  static Status ReadFirst(const QString& strText, QJsonDocument& document, int& nUsed, QString& strError);
};
