#include "vns_iniline.h"

namespace {

bool IsLineEnd(char ch)
{
  return ch == '\n' || ch == '\r';
}

} // namespace

bool VNNextIniLine(const QByteArray& text, int& nPos, VNIniLine* pLine)
{
  auto isBlank = [](char ch) { return ch == ' ' || ch == '\t' || IsLineEnd(ch); };
  const int nSize = text.size();
  int nStart = nPos;
  while (nStart < nSize && isBlank(text.at(nStart)))
    ++nStart;
  VNIniLine line;
  int i = nStart;
  bool bEnded = false;
  while (i < nSize && !bEnded) {
    const char ch = text.at(i++);
    if (ch == '=') {
      if (!line.bQuoted && line.nEquals < 0)
        line.nEquals = i - 1;
    } else if (IsLineEnd(ch)) {
      if (i == nStart + 1)
        ++nStart;
      else if (!line.bQuoted)
        bEnded = true;
      else if (line.nRunOn < 0)
        line.nRunOn = i - 1;
    } else if (ch == '\\') {
      if (i < nSize) {
        const char escaped = text.at(i++);
        if (line.bQuoted && IsLineEnd(escaped) && line.nRunOn < 0) {
          line.nRunOn = i - 1;
          line.bRunOnEscaped = true;
        }
        if (i < nSize && IsLineEnd(escaped) && IsLineEnd(text.at(i)) && escaped != text.at(i))
          ++i;
        line.bContinued = i == nSize && IsLineEnd(escaped);
      } else {
        line.bEscape = true;
      }
    } else if (ch == '"') {
      line.bQuoted = !line.bQuoted;
    } else if (ch == ';') {
      if (i == nStart + 1) {
        while (i < nSize && !IsLineEnd(text.at(i)))
          ++i;
        while (i < nSize && isBlank(text.at(i)))
          ++i;
        nStart = i;
      } else if (!line.bQuoted) {
        bEnded = true;
      }
    }
  }
  if (bEnded)
    --i;
  nPos = i;
  line.nStart = nStart;
  line.nEnd = i;
  line.bAtEnd = !bEnded;
  if (!line.bAtEnd)
    line.bQuoted = line.bEscape = line.bContinued = false;
  *pLine = line;
  return i > nStart;
}

bool VNMendIniText(QByteArray& text, QVector<int>* pClosings)
{
  // Built in one pass, copying the text between the closings: inserting
  // each closing into the text would move all that follows it, once for
  // every value closed.
  QByteArray mended;
  int nCopied = 0;
  bool bMended = false;
  auto close = [&](int nAt, const QByteArray& closing) {
    if (!bMended)
      mended.reserve(text.size() + 64);
    bMended = true;
    mended.append(text.constData() + nCopied, nAt - nCopied);
    if (pClosings)
      pClosings->append(mended.size());
    mended.append(closing);
    nCopied = nAt;
  };
  // The library reads past a UTF-8 byte-order mark.
  int nPos = text.startsWith("\xef\xbb\xbf") ? 3 : 0;
  VNIniLine line;
  while (VNNextIniLine(text, nPos, &line)) {
    if (line.nRunOn >= 0) {
      // A backslash right before the line end would escape the closing
      // quote: it becomes an escaped backslash, the text it stood for.
      close(line.nRunOn, line.bRunOnEscaped ? QByteArrayLiteral("\\\"") : QByteArrayLiteral("\""));
      // The closed line ends at that line end; what follows is read afresh
      // from there, as the mended text reads. A last line of its own that
      // ends in a lone backslash is met on the way and closed in this pass.
      nPos = line.nRunOn;
      continue;
    }
    // A text cut right after a backslash inside quotes: whatever is added
    // after it (the configuration merger's next key) would follow an
    // escaped line end inside quotes, which is what is mended here.
    if (line.bAtEnd && line.bQuoted && line.bEscape)
      close(text.size(), QByteArrayLiteral("\\\""));
  }
  if (!bMended)
    return false;
  mended.append(text.constData() + nCopied, text.size() - nCopied);
  text = mended;
  return true;
}
