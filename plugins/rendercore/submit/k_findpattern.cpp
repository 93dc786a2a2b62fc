#include "k_findpattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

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
          pcre2_match_data* pMatch)
{
  const PCRE2_SPTR pSubject = reinterpret_cast<PCRE2_SPTR>(pData);
  const int nResult = pcre2_match(pCode, pSubject, nLength, nStart, nOptions, pMatch, nullptr);
  // A pattern that needs more than the JIT's own stack runs in the
  // interpreter, which keeps its state on the heap.
  if (nResult == PCRE2_ERROR_JIT_STACKLIMIT)
    return pcre2_match(pCode, pSubject, nLength, nStart, nOptions | PCRE2_NO_JIT, pMatch, nullptr);
  return nResult;
}

} // namespace

KFindPattern::KFindPattern(const QString& strPattern)
{
  const QByteArray pattern = strPattern.toUtf8();
  int nError = 0;
  PCRE2_SIZE nErrorOffset = 0;
  m_pCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.constData()), PCRE2_SIZE(pattern.size()),
                          PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &nError, &nErrorOffset, nullptr);
  if (!m_pCode) {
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
  PCRE2_SIZE nStart = 0;
  uint32_t nOptions = 0;
  while (nStart <= nSize) {
    const int nResult = Match(m_pCode, pData, nSize, nStart, nOptions, pMatch);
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
  pcre2_match_data_free(pMatch);
}
