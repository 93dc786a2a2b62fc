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

bool VNMendIniText(QByteArray& text)
{
  bool bMended = false;
  // The library reads past a UTF-8 byte-order mark.
  int nPos = text.startsWith("\xef\xbb\xbf") ? 3 : 0;
  VNIniLine line;
  while (VNNextIniLine(text, nPos, &line)) {
    // A text cut right after a backslash inside quotes: whatever is added
    // after it (the configuration merger's next key) would follow an
    // escaped line end inside quotes, which is what is mended here.
    if (line.bAtEnd && line.bQuoted && line.bEscape) {
      text.append("\\\"");
      return true;
    }
    if (line.nRunOn < 0)
      continue;
    // A backslash right before the line end would escape the closing
    // quote: it becomes an escaped backslash, the text it stood for.
    const QByteArray closing = line.bRunOnEscaped ? QByteArrayLiteral("\\\"") : QByteArrayLiteral("\"");
    text.insert(line.nRunOn, closing);
    // What follows is read afresh, from that line end on.
    nPos = line.nRunOn + closing.size();
    bMended = true;
  }
  return bMended;
}
