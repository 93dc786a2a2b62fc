// frame_ranges [--repeat N] (EXPRESSION | --file FILE)
//
// Runs the customised frame expression of the render arguments dialog
// through its check, its frame set and its pick of the three pre-render
// frames, and prints what each gave:
//
//   accepted                 or   rejected at part K (K counted from 1 over
//                                 the non-empty parts; 0: the text has none)
//   parts: 1-10x4,20         the accepted parts
//   count: 3                 the frame count the check reached
//   length: 21               the length of the frame set
//   frames: 1 9 20           first, middle and last frame ("none" without)
//
// --file reads the expression from a file; its lines are parts too, as if
// joined with ",". The file is read a piece at a time, never whole.
// --repeat runs the three N times (for timing) and prints once. Exit code 0 for an accepted expression, 1 otherwise (2: bad usage).

#include "vns_kregexp.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

int Usage()
{
  std::fputs("usage: frame_ranges [--repeat N] (EXPRESSION | --file FILE)\n", stderr);
  return 2;
}


// An expression file read a piece at a time. A piece ends after a line end
// or a comma, so no part is ever cut; its text, with the line ends ("\n" or
// "\r\n") as commas, goes to the caller in one reused buffer. A part longer
// than a read grows the buffer until its end comes.
class PieceReader
{
public:
  explicit PieceReader(QIODevice* pDevice)
      : m_pDevice(pDevice)
      , m_raw(READ_BYTES, Qt::Uninitialized)
  {
    m_text.reserve(READ_BYTES);
  }

  // fnPiece(const QString&) for each piece from the start of the file
  // until it returns false; false on a read error.
  template <class F>
  bool ForEach(F fnPiece)
  {
    if (!m_pDevice->seek(0))
      return false;
    int nHave = 0;
    bool bFirst = true;
    for (;;) {
      if (nHave == m_raw.size())
        m_raw.resize(m_raw.size() * 2);
      const qint64 nRead = m_pDevice->read(m_raw.data() + nHave, m_raw.size() - nHave);
      if (nRead < 0)
        return false;
      nHave += int(nRead);
      // What was left before this read holds no separator.
      int nCut = nHave;
      if (nRead > 0) {
        const int nOld = nHave - int(nRead);
        while (nCut > nOld && m_raw.at(nCut - 1) != '\n' && m_raw.at(nCut - 1) != ',')
          --nCut;
        if (nCut == nOld)
          nCut = 0;
      }
      if (nCut > 0) {
        Convert(m_raw.constData(), nCut, bFirst);
        bFirst = false;
        if (!fnPiece(static_cast<const QString&>(m_text)))
          return true;
        nHave -= nCut;
        std::memmove(m_raw.data(), m_raw.constData() + nCut, size_t(nHave));
      }
      if (nRead == 0)
        return true;
    }
  }

private:
  static constexpr int READ_BYTES = 1 << 16;

  // An ASCII piece without carriage returns, the usual one, widened with
  // its "\n" as ","; false (and the text undefined) when a byte is not ASCII.
  bool WidenAscii(const char* pBytes, int nBytes)
  {
    m_text.resize(nBytes);
    ushort* pText = reinterpret_cast<ushort*>(m_text.data());
    int i = 0;
#ifdef __SSE2__
    const __m128i lineEnd = _mm_set1_epi8('\n');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= nBytes; i += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBytes + i));
      if (_mm_movemask_epi8(bytes))
        return false;
      const __m128i isLineEnd = _mm_cmpeq_epi8(bytes, lineEnd);
      bytes = _mm_or_si128(_mm_andnot_si128(isLineEnd, bytes), _mm_and_si128(isLineEnd, comma));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pText + i), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pText + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < nBytes; ++i) {
      if (pBytes[i] & 0x80)
        return false;
      pText[i] = pBytes[i] == '\n' ? ushort(',') : ushort(pBytes[i]);
    }
    return true;
  }

  // The piece's text, UTF-8 decoded, its line ends as commas.
  void Convert(const char* pBytes, int nBytes, bool bFirst)
  {
    if (!std::memchr(pBytes, '\r', size_t(nBytes)) && WidenAscii(pBytes, nBytes))
      return;
    bool bAscii = true;
    for (int i = 0; i < nBytes && bAscii; ++i)
      bAscii = !(pBytes[i] & 0x80);
    if (bAscii) {
      m_text.resize(nBytes);
      QChar* pText = m_text.data();
      int nText = 0;
      for (int i = 0; i < nBytes; ++i) {
        const char ch = pBytes[i];
        if (ch == '\r' && i + 1 < nBytes && pBytes[i + 1] == '\n')
          continue;
        pText[nText++] = QLatin1Char(ch == '\n' ? ',' : ch);
      }
      m_text.resize(nText);
      return;
    }
    QString strDecoded = QString::fromUtf8(pBytes, nBytes);
    // The decoder drops a byte order mark at the start of what it is given;
    // only the start of the file is where one is dropped.
    if (!bFirst && nBytes >= 3 && std::memcmp(pBytes, "\xEF\xBB\xBF", 3) == 0)
      strDecoded.prepend(QChar(0xFEFF));
    if (strDecoded.contains(QLatin1Char('\r')))
      strDecoded.replace(QLatin1String("\r\n"), QLatin1String(","));
    strDecoded.replace(QLatin1Char('\n'), QLatin1Char(','));
    m_text.resize(0);
    m_text += strDecoded;
  }

  QIODevice* m_pDevice;
  QByteArray m_raw;
  QString m_text;
};

// The check, the frame set and the pick of an expression given in pieces
// that cut no part: the same as of the whole text at once. The check goes
// on across pieces with the frame count so far.
class Verdict
{
public:
  void Add(VNKRegExp& regExp, const QString& strPiece)
  {
    const QChar* pData = strPiece.constData();
    bool bPart = false;
    for (int i = 0; i < strPiece.size() && !bPart; ++i)
      bPart = pData[i] != QLatin1Char(',');
    if (!bPart)
      return;
    m_bAnyPart = true;
    if (!m_bRejected)
      Check(regExp, strPiece);
    const QByteArray set = regExp.FrameSet(strPiece);
    if (set.size() > m_set.size()) {
      const int nOld = m_set.size();
      m_set.resize(set.size());
      std::memset(m_set.data() + nOld, 0, size_t(m_set.size() - nOld));
    }
    char* pSet = m_set.data();
    for (int i = 0; i < set.size(); ++i)
      pSet[i] |= set.at(i);
  }

  bool Valid() const { return m_bAnyPart && !m_bRejected; }
  bool AnyPart() const { return m_bAnyPart; }
  int Parts() const { return m_nParts; }
  int Count() const { return m_nCount; }
  const QByteArray& Set() const { return m_set; }

private:
  void Check(VNKRegExp& regExp, const QString& strPiece)
  {
    int nParts = 0;
    bool bValid = false;
    regExp.CheckFrames(strPiece, &nParts, &bValid);
    if (bValid && m_nCount + regExp.LastFrameCount() <= VNKRegExp::MAX_FRAME_COUNT) {
      m_nParts += nParts;
      m_nCount += regExp.LastFrameCount();
      return;
    }
    // The piece holds the rejected part, or its frames take the count past
    // the most: its parts once more, one at a time, on top of the count so
    // far. A part of no form counts no frames.
    VNKRegExp::ForEachPart(strPiece, [&](int nStart, int nLength) {
      const QString strPart = QString::fromRawData(strPiece.constData() + nStart, nLength);
      regExp.CheckFrames(strPart, &nParts, &bValid);
      m_nCount += regExp.LastFrameCount();
      if (!bValid || m_nCount > VNKRegExp::MAX_FRAME_COUNT) {
        m_bRejected = true;
        return false;
      }
      ++m_nParts;
      return true;
    });
  }

  bool m_bAnyPart = false;
  bool m_bRejected = false;
  int m_nParts = 0;
  int m_nCount = 0;
  QByteArray m_set;
};

// Writes the first nParts parts, joined by single commas, as UTF-8 through
// a small buffer.
class PartWriter
{
public:
  explicit PartWriter(int nParts)
      : m_nLeft(nParts)
  {
  }
  ~PartWriter() { Flush(); }

  void Write(const QString& strPiece)
  {
    const QChar* pData = strPiece.constData();
    VNKRegExp::ForEachPart(strPiece, [&](int nStart, int nLength) {
      if (m_nLeft <= 0)
        return false;
      --m_nLeft;
      if (!m_bFirst)
        Put(',');
      m_bFirst = false;
      const int nEnd = nStart + nLength;
      for (int i = nStart; i < nEnd; ++i) {
        const ushort ch = pData[i].unicode();
        if (ch < 0x80) {
          Put(char(ch));
          continue;
        }
        // Not expected in an accepted part; a run of such characters goes
        // through the encoder as one, keeping surrogate pairs together.
        int nRun = i + 1;
        while (nRun < nEnd && pData[nRun].unicode() >= 0x80)
          ++nRun;
        Flush();
        const QByteArray encoded = strPiece.midRef(i, nRun - i).toUtf8();
        std::fwrite(encoded.constData(), 1, size_t(encoded.size()), stdout);
        i = nRun - 1;
      }
      return true;
    });
  }

  bool Done() const { return m_nLeft <= 0; }

private:
  void Put(char ch)
  {
    if (m_nOut == int(sizeof(m_buffer)))
      Flush();
    m_buffer[m_nOut++] = ch;
  }
  void Flush()
  {
    std::fwrite(m_buffer, 1, size_t(m_nOut), stdout);
    m_nOut = 0;
  }

  int m_nLeft;
  bool m_bFirst = true;
  int m_nOut = 0;
  char m_buffer[1 << 16];
};

int CannotRead(const QFile& file, const QIODevice& device)
{
  std::fprintf(stderr, "frame_ranges: cannot read %s: %s\n", qPrintable(file.fileName()),
               qPrintable(device.errorString()));
  return 2;
}

} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  int nRepeat = 1;
  QString strFrames;
  QString strFile;
  bool bHaveFrames = false;
  while (!args.isEmpty()) {
    const QString strArg = args.takeFirst();
    if (strArg == QLatin1String("--repeat")) {
      bool bOk = false;
      nRepeat = args.isEmpty() ? 0 : args.takeFirst().toInt(&bOk);
      if (!bOk || nRepeat < 1)
        return Usage();
    } else if (strArg == QLatin1String("--file")) {
      if (args.isEmpty() || bHaveFrames)
        return Usage();
      strFile = args.takeFirst();
      bHaveFrames = true;
    } else if (!bHaveFrames) {
      strFrames = strArg;
      bHaveFrames = true;
    } else {
      return Usage();
    }
  }
  if (!bHaveFrames)
    return Usage();

  // A file is read piece by piece, twice: once for the check and the set,
  // once for the accepted parts printed after the verdict. What cannot be
  // read twice (a pipe) is held in memory.
  QFile file(strFile);
  QByteArray held;
  QBuffer heldDevice(&held);
  QIODevice* pDevice = &file;
  if (!strFile.isEmpty()) {
    if (!file.open(QIODevice::ReadOnly))
      return CannotRead(file, file);
    if (file.isSequential()) {
      held = file.readAll();
      if (file.error() != QFileDevice::NoError)
        return CannotRead(file, file);
      heldDevice.open(QIODevice::ReadOnly);
      pDevice = &heldDevice;
    }
  }
  PieceReader reader(pDevice);

  VNKRegExp regExp;
  Verdict verdict;
  int nFirst = -1;
  int nMiddle = -1;
  int nLast = -1;
  for (int i = 0; i < nRepeat; ++i) {
    verdict = Verdict();
    if (strFile.isEmpty())
      verdict.Add(regExp, strFrames);
    else if (!reader.ForEach([&](const QString& strPiece) {
               verdict.Add(regExp, strPiece);
               return true;
             }))
      return CannotRead(file, *pDevice);
    nFirst = nMiddle = nLast = -1;
    VNKRegExp::PickFrames(&nMiddle, &nFirst, &nLast, verdict.Set());
  }

  if (verdict.Valid())
    std::printf("accepted\n");
  else
    std::printf("rejected at part %d\n", verdict.AnyPart() ? verdict.Parts() + 1 : 0);
  std::printf("parts: ");
  {
    PartWriter writer(verdict.Parts());
    if (strFile.isEmpty()) {
      writer.Write(strFrames);
    } else if (verdict.Parts() > 0) {
      if (!reader.ForEach([&](const QString& strPiece) {
            writer.Write(strPiece);
            return !writer.Done();
          }))
        return CannotRead(file, *pDevice);
    }
  }
  std::printf("\ncount: %d\nlength: %d\n", verdict.Count(), int(verdict.Set().size()));
  if (nFirst < 0)
    std::printf("frames: none\n");
  else
    std::printf("frames: %d %d %d\n", nFirst, nMiddle, nLast);
  return verdict.Valid() ? 0 : 1;
}
