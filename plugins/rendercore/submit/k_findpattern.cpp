#include "k_findpattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <cstring>

namespace {

// One character on from nPos: a lead byte and its continuation bytes, or a
// single stray byte.
PCRE2_SIZE NextCharacter(const char* pData, PCRE2_SIZE nLength, PCRE2_SIZE nPos)
{
  ++nPos;
  for (int i = 0; i < 3 && nPos < nLength && (uchar(pData[nPos]) & 0xC0) == 0x80; ++i)
    ++nPos;
  return nPos;
}

int Match(const pcre2_code* pCode, const char* pData, PCRE2_SIZE nLength, PCRE2_SIZE nStart, uint32_t nOptions,
          pcre2_match_data* pMatch, pcre2_match_context* pContext)
{
  const PCRE2_SPTR pSubject = reinterpret_cast<PCRE2_SPTR>(pData);
  const int nResult = pcre2_match(pCode, pSubject, nLength, nStart, nOptions, pMatch, pContext);
  // A pattern that needs more than the JIT's own stack runs in the
  // interpreter, which keeps its state on the heap.
  if (nResult == PCRE2_ERROR_JIT_STACKLIMIT)
    return pcre2_match(pCode, pSubject, nLength, nStart, nOptions | PCRE2_NO_JIT, pMatch, pContext);
  return nResult;
}

// How common a byte is in the text of a scene file or a log, roughly: the
// rarer, the fewer false hits there are to check when it is sought first.
int Commonness(uchar c)
{
  if (c == ' ' || c == '\n' || c == '\t')
    return 9;
  if (std::strchr("etaoinsrlhd", c))
    return 8;
  if (std::islower(c))
    return 7;
  if (std::isdigit(c))
    return 6;
  if (std::isupper(c))
    return 5;
  // Continuation bytes come with every character beyond ASCII.
  if (c >= 0x80 && c < 0xC0)
    return 4;
  if (c == '_' || c == '/' || c == ',' || c == '"' || c == '-')
    return 3;
  return c >= 0xC0 ? 2 : 1;
}

// The first place at or after nFrom where literal lies, or PCRE2_UNSET. The
// rarest byte of the literal is sought with memchr, which scans many bytes
// a step, and the rest compared at each hit: memmem compares every place.
PCRE2_SIZE FindLiteral(const char* pData, PCRE2_SIZE nLength, PCRE2_SIZE nFrom, const QByteArray& literal, int nRare)
{
  const PCRE2_SIZE nLiteral = PCRE2_SIZE(literal.size());
  const char cRare = literal.at(nRare);
  PCRE2_SIZE nPos = nFrom + PCRE2_SIZE(nRare);
  while (nPos + nLiteral - PCRE2_SIZE(nRare) <= nLength) {
    const void* pHit = std::memchr(pData + nPos, cRare, nLength - nPos);
    if (!pHit)
      break;
    const PCRE2_SIZE nStart = PCRE2_SIZE(static_cast<const char*>(pHit) - pData) - PCRE2_SIZE(nRare);
    if (nStart + nLiteral > nLength)
      break;
    if (std::memcmp(pData + nStart, literal.constData(), nLiteral) == 0)
      return nStart;
    nPos = nStart + PCRE2_SIZE(nRare) + 1;
  }
  return PCRE2_UNSET;
}

// A reading of the pattern's text, strict enough to prove two facts about
// every match: a run of literal bytes it must hold, and the most bytes it
// can span. Only plain syntax is read (literals, classes, ".", the common
// backslash classes, groups, alternation, counted repeats); anything else
// (options, lookaround, back references, \G, \Q, verbs) proves nothing, and
// the search then runs the pattern over the whole text as before.
class PatternReader
{
public:
  explicit PatternReader(const QByteArray& pattern) : m_pattern(pattern) {}

  // The longest literal every match holds and the most bytes of a match,
  // when both are proven.
  bool read(QByteArray& literal, qint64& nMaxBytes)
  {
    Shape shape;
    if (!readAlternation(shape, 0) || m_nPos != m_pattern.size() || shape.nMax < 0)
      return false;
    for (const QByteArray& run : qAsConst(shape.runs)) {
      if (run.size() > literal.size())
        literal = run;
    }
    nMaxBytes = shape.nMax;
    return !literal.isEmpty();
  }

private:
  // A piece of a pattern: the literal runs it must hold in order (the first
  // one touches its start and the last its end, so that they can join the
  // runs beside it; each may be empty), and the most bytes it can span (-1:
  // no bound).
  struct Shape
  {
    QList<QByteArray> runs{QByteArray()};
    qint64 nMax = 0;
  };

  // One character of UTF-8 takes up to four bytes.
  static constexpr qint64 CHARACTER_BYTES = 4;
  // A longer bound would make windows as long as the text between hits.
  static constexpr qint64 BOUND_LIMIT = 1 << 16;
  static constexpr int DEPTH_LIMIT = 32;

  static Shape Single()
  {
    Shape shape;
    shape.runs = {QByteArray(), QByteArray()};
    shape.nMax = CHARACTER_BYTES;
    return shape;
  }

  static Shape Literal(const QByteArray& bytes)
  {
    Shape shape;
    shape.runs = {bytes};
    shape.nMax = bytes.size();
    return shape;
  }

  static qint64 Bounded(qint64 nBytes) { return nBytes < 0 || nBytes > BOUND_LIMIT ? -1 : nBytes; }

  static void Append(Shape& shape, const Shape& next)
  {
    shape.runs.last() += next.runs.first();
    shape.runs.append(next.runs.mid(1));
    shape.nMax = shape.nMax < 0 || next.nMax < 0 ? -1 : Bounded(shape.nMax + next.nMax);
  }

  bool atEnd() const { return m_nPos >= m_pattern.size(); }
  char peek() const { return m_pattern.at(m_nPos); }

  // The bytes of one UTF-8 character of the pattern (which the library
  // has checked).
  QByteArray takeCharacter()
  {
    const uchar c = uchar(peek());
    const int nBytes = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const QByteArray bytes = m_pattern.mid(m_nPos, nBytes);
    m_nPos += nBytes;
    return bytes;
  }

  bool readAlternation(Shape& shape, int nDepth)
  {
    if (nDepth > DEPTH_LIMIT)
      return false;
    if (!readSequence(shape, nDepth))
      return false;
    bool bBranches = false;
    while (!atEnd() && peek() == '|') {
      ++m_nPos;
      Shape branch;
      if (!readSequence(branch, nDepth))
        return false;
      shape.nMax = shape.nMax < 0 || branch.nMax < 0 ? -1 : qMax(shape.nMax, branch.nMax);
      bBranches = true;
    }
    // No run is common to all branches as far as this reading goes.
    if (bBranches)
      shape.runs = {QByteArray(), QByteArray()};
    return true;
  }

  bool readSequence(Shape& shape, int nDepth)
  {
    while (!atEnd() && peek() != '|' && peek() != ')') {
      Shape atom;
      if (!readAtom(atom, nDepth) || !readRepeat(atom))
        return false;
      Append(shape, atom);
    }
    return true;
  }

  bool readAtom(Shape& shape, int nDepth)
  {
    const char c = peek();
    switch (c) {
    case '(':
      ++m_nPos;
      if (!atEnd() && (peek() == '?' || peek() == '*')) {
        if (m_pattern.mid(m_nPos, 2) != "?:")
          return false;
        m_nPos += 2;
      }
      if (!readAlternation(shape, nDepth + 1) || atEnd() || peek() != ')')
        return false;
      ++m_nPos;
      return true;
    case '[':
      shape = Single();
      return readClass();
    case '.':
      ++m_nPos;
      shape = Single();
      return true;
    case '^':
    case '$':
      ++m_nPos;
      shape = Shape();
      return true;
    case '\\':
      return readEscape(shape);
    case '?':
    case '*':
    case '+':
    case '{':
      return false;
    default:
      shape = Literal(takeCharacter());
      return true;
    }
  }

  bool readEscape(Shape& shape)
  {
    if (m_nPos + 1 >= m_pattern.size())
      return false;
    const char c = m_pattern.at(m_nPos + 1);
    m_nPos += 2;
    if (uchar(c) < 0x80 && !std::isalnum(uchar(c))) {
      shape = Literal(QByteArray(1, c));
      return true;
    }
    static const char CONTROLS[] = "t\tn\nr\rf\fe\033a\a";
    for (int i = 0; CONTROLS[i]; i += 2) {
      if (c == CONTROLS[i]) {
        shape = Literal(QByteArray(1, CONTROLS[i + 1]));
        return true;
      }
    }
    if (std::strchr("dDwWsShH", c)) {
      shape = Single();
      return true;
    }
    if (std::strchr("bBAzZ", c)) {
      shape = Shape();
      return true;
    }
    return false;
  }

  // A class always matches one character; only where it ends matters.
  bool readClass()
  {
    ++m_nPos;
    if (!atEnd() && peek() == '^')
      ++m_nPos;
    if (!atEnd() && peek() == ']')
      ++m_nPos;
    while (!atEnd()) {
      const char c = peek();
      if (c == ']') {
        ++m_nPos;
        return true;
      }
      // POSIX classes and their kin.
      if (c == '[')
        return false;
      if (c == '\\') {
        if (m_nPos + 1 >= m_pattern.size())
          return false;
        const uchar e = uchar(m_pattern.at(m_nPos + 1));
        if (e >= 0x80 || (std::isalnum(e) && !std::strchr("dDwWsShHtnrfeab", e)))
          return false;
        m_nPos += 2;
        continue;
      }
      takeCharacter();
    }
    return false;
  }

  static bool ReadNumber(const QByteArray& text, int& nPos, qint64& nNumber)
  {
    const int nStart = nPos;
    nNumber = 0;
    while (nPos < text.size() && std::isdigit(uchar(text.at(nPos))) && nPos - nStart < 6)
      nNumber = nNumber * 10 + (text.at(nPos++) - '0');
    return nPos > nStart;
  }

  bool readRepeat(Shape& shape)
  {
    if (atEnd())
      return true;
    qint64 nMin = 1;
    qint64 nMax = 1;
    const char c = peek();
    if (c == '?' || c == '*' || c == '+') {
      ++m_nPos;
      nMin = c == '+' ? 1 : 0;
      nMax = c == '?' ? 1 : -1;
    } else if (c == '{') {
      int nPos = m_nPos + 1;
      if (!ReadNumber(m_pattern, nPos, nMin))
        return false;
      nMax = nMin;
      if (nPos < m_pattern.size() && m_pattern.at(nPos) == ',') {
        ++nPos;
        if (!ReadNumber(m_pattern, nPos, nMax))
          nMax = -1;
      }
      if (nPos >= m_pattern.size() || m_pattern.at(nPos) != '}')
        return false;
      m_nPos = nPos + 1;
    } else {
      return true;
    }
    // Lazy and possessive repeats span the same bytes.
    if (!atEnd() && (peek() == '?' || peek() == '+'))
      ++m_nPos;
    if (nMin == 1 && nMax == 1)
      return true;
    // The runs inside a repeat that must happen are still held, but no
    // longer next to the text beside the repeat.
    QList<QByteArray> runs{QByteArray()};
    if (nMin > 0)
      runs.append(shape.runs);
    runs.append(QByteArray());
    shape.runs = runs;
    shape.nMax = nMax < 0 || shape.nMax < 0 ? -1 : Bounded(shape.nMax * nMax);
    return true;
  }

  const QByteArray m_pattern;
  int m_nPos = 0;
};

} // namespace

KFindPattern::KFindPattern(const QString& strPattern)
{
  const QByteArray pattern = strPattern.toUtf8();
  int nError = 0;
  PCRE2_SIZE nErrorOffset = 0;
  qint64 nMaxBytes = 0;
  if (PatternReader(pattern).read(m_literal, nMaxBytes) && m_literal.size() >= 2) {
    m_nReach = nMaxBytes - m_literal.size();
    for (int i = 1; i < m_literal.size(); ++i) {
      if (Commonness(uchar(m_literal.at(i))) < Commonness(uchar(m_literal.at(m_nRare))))
        m_nRare = i;
    }
  } else {
    m_literal.clear();
  }
  // The offset limit keeps each run of the pattern to the starts before a
  // hit of the literal; it takes its own JIT code, so only patterns with a
  // literal ask for it.
  const uint32_t nCompile = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (m_literal.isEmpty() ? 0 : PCRE2_USE_OFFSET_LIMIT);
  m_pCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.constData()), PCRE2_SIZE(pattern.size()), nCompile,
                          &nError, &nErrorOffset, nullptr);
  if (!m_pCode) {
    m_literal.clear();
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(nError, buffer, sizeof(buffer));
    m_strError = QString::fromUtf8(reinterpret_cast<const char*>(buffer));
    return;
  }
  // Without a JIT (an unsupported CPU) the interpreter gives the same matches.
  pcre2_jit_compile(m_pCode, PCRE2_JIT_COMPLETE);
  pcre2_pattern_info(m_pCode, PCRE2_INFO_CAPTURECOUNT, &m_nCaptures);
}

KFindPattern::~KFindPattern()
{
  pcre2_code_free(m_pCode);
}

void KFindPattern::search(const char* pData, qint64 nLength, qint64 nOwnFrom, qint64 nOwnTo, QStringList& results) const
{
  if (!m_pCode || nLength <= 0 || nOwnFrom >= nOwnTo)
    return;
  pcre2_match_data* pMatch = pcre2_match_data_create_from_pattern(m_pCode, nullptr);
  if (!pMatch)
    return;
  const PCRE2_SIZE nSize = PCRE2_SIZE(nLength);
  const PCRE2_SIZE nFirst = PCRE2_SIZE(nOwnFrom);
  const PCRE2_SIZE nLast = PCRE2_SIZE(nOwnTo);
  const PCRE2_SIZE* pOffsets = pcre2_get_ovector_pointer(pMatch);
  // Without a context the pattern runs over the whole text, as it does
  // without a literal.
  pcre2_match_context* pContext = m_literal.isEmpty() ? nullptr : pcre2_match_context_create(nullptr);
  PCRE2_SIZE nHit = PCRE2_UNSET;
  PCRE2_SIZE nStart = 0;
  uint32_t nOptions = 0;
  while (nStart <= nSize) {
    // Every match holds the literal and spans at most its length and
    // m_nReach bytes more, so the first match from nStart starts no earlier
    // than m_nReach before the first hit of the literal from nStart, and no
    // later than that hit, or else it holds a later one. The pattern runs
    // on the whole text all the same, so that what it looks at around a
    // match is as before.
    PCRE2_SIZE nFrom = nStart;
    const bool bWindow = pContext && nOptions == 0;
    if (bWindow) {
      if (nHit == PCRE2_UNSET || nHit < nStart) {
        nHit = FindLiteral(pData, nSize, nStart, m_literal, m_nRare);
        if (nHit == PCRE2_UNSET)
          break;
      }
      if (nHit > nStart + PCRE2_SIZE(m_nReach))
        nFrom = nHit - PCRE2_SIZE(m_nReach);
      // No match starts inside a character.
      while (nFrom < nHit && (uchar(pData[nFrom]) & 0xC0) == 0x80)
        ++nFrom;
      if (nFrom >= nLast)
        break;
      pcre2_set_offset_limit(pContext, nHit);
    } else if (pContext) {
      pcre2_set_offset_limit(pContext, PCRE2_UNSET);
    }
    const int nResult = Match(m_pCode, pData, nSize, nFrom, nOptions, pMatch, pContext);
    if (bWindow && nResult == PCRE2_ERROR_NOMATCH) {
      // Nothing starts up to this hit: the next match holds a later one.
      nStart = NextCharacter(pData, nSize, nHit);
      continue;
    }
    if (nResult == PCRE2_ERROR_NOMATCH && nOptions != 0) {
      // Nothing but the empty match at nStart: try from the next character.
      if (nStart >= nSize)
        break;
      nStart = NextCharacter(pData, nSize, nStart);
      nOptions = 0;
      continue;
    }
    // No further match, or one that hit a limit of the library: the text
    // ends here for this pattern, as it always did.
    if (nResult < 0)
      break;
    const PCRE2_SIZE nMatchStart = pOffsets[0];
    const PCRE2_SIZE nMatchEnd = pOffsets[1];
    if (nMatchStart >= nLast)
      break;
    if (nMatchStart >= nFirst) {
      if (m_nCaptures == 0)
        results.append(QString(QLatin1String("")));
      else if (nResult > 1 && pOffsets[2] != PCRE2_UNSET)
        results.append(QString::fromUtf8(pData + pOffsets[2], int(pOffsets[3] - pOffsets[2])));
      else
        results.append(QString());
    }
    // \K in a lookahead can end a match before its start: the scan cannot
    // go on from there.
    if (nMatchEnd < nMatchStart)
      break;
    nOptions = nMatchEnd == nMatchStart ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    nStart = nMatchEnd;
  }
  pcre2_match_context_free(pContext);
  pcre2_match_data_free(pMatch);
}
