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


// A piece of an expression file: ASCII bytes whose line ends ("\n")
// separate parts as commas do, or (for any other piece) its text with the
// line ends as commas.
struct Piece
{
  const char* pBytes = nullptr;
  int nBytes = 0;
  const QString* pText = nullptr;
};

// An expression file read a piece at a time. A piece ends after a line end
// or a comma, so no part is ever cut; it goes to the caller from one
// reused buffer. A part longer than a read grows the buffer until its end
// comes.
class PieceReader
{
public:
  explicit PieceReader(QIODevice* pDevice)
      : m_pDevice(pDevice)
      , m_raw(READ_BYTES, Qt::Uninitialized)
  {
  }

  // fnPiece(const Piece&) for each piece from the start of the file until
  // it returns false; false on a read error.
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
        Piece piece;
        if (IsPlainAscii(m_raw.constData(), nCut)) {
          piece.pBytes = m_raw.constData();
          piece.nBytes = nCut;
        } else {
          Convert(m_raw.constData(), nCut, bFirst);
          piece.pText = &m_text;
        }
        bFirst = false;
        if (!fnPiece(static_cast<const Piece&>(piece)))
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

  // ASCII without carriage returns, the usual piece: read as it is.
  static bool IsPlainAscii(const char* pBytes, int nBytes)
  {
    int i = 0;
#ifdef __SSE2__
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    for (; i + 16 <= nBytes; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBytes + i));
      if (_mm_movemask_epi8(bytes) | _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, carriageReturn)))
        return false;
    }
#endif
    for (; i < nBytes; ++i) {
      if ((pBytes[i] & 0x80) || pBytes[i] == '\r')
        return false;
    }
    return true;
  }

  // The piece's text, UTF-8 decoded, its line ends ("\n" or "\r\n") as
  // commas.
  void Convert(const char* pBytes, int nBytes, bool bFirst)
  {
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

void AddPiece(const VNKRegExp& regExp, const Piece& piece, VNKRegExp::Scan* pScan)
{
  if (piece.pText)
    regExp.AddText(piece.pText->constData(), piece.pText->size(), pScan);
  else
    regExp.AddAsciiLines(piece.pBytes, piece.nBytes, pScan);
}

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

  void Write(const Piece& piece)
  {
    if (piece.pText)
      Write(*piece.pText);
    else
      Write(piece.pBytes, piece.nBytes);
  }

  void Write(const QString& strPiece)
  {
    const QChar* pData = strPiece.constData();
    VNKRegExp::ForEachPart(strPiece, [&](int nStart, int nLength) {
      if (!Begin())
        return false;
      const int nEnd = nStart + nLength;
      for (int i = nStart; i < nEnd; ++i) {
        const ushort ch = pData[i].unicode();
        if (ch < 0x80) {
          const char byte = char(ch);
          Put(&byte, 1);
          continue;
        }
        // Not expected in an accepted part; a run of such characters goes
        // through the encoder as one, keeping surrogate pairs together.
        int nRun = i + 1;
        while (nRun < nEnd && pData[nRun].unicode() >= 0x80)
          ++nRun;
        const QByteArray encoded = strPiece.midRef(i, nRun - i).toUtf8();
        Put(encoded.constData(), encoded.size());
        i = nRun - 1;
      }
      return true;
    });
  }

  // ASCII lines: parts between commas and line ends.
  void Write(const char* pBytes, int nBytes)
  {
    if (WriteWhole(pBytes, nBytes))
      return;
    VNKRegExp::ForEachPart(pBytes, nBytes, true, [&](int nStart, int nLength) {
      if (!Begin())
        return false;
      Put(pBytes + nStart, nLength);
      return true;
    });
  }

  bool Done() const { return m_nLeft <= 0; }

private:
  static bool IsSeparator(char ch) { return ch == ',' || ch == '\n'; }

  // The usual piece of ASCII lines, all of whose parts go out and none of
  // which is empty: its bytes with the line ends as commas, in one pass.
  // False (nothing written) for any other piece.
  bool WriteWhole(const char* pBytes, int nBytes)
  {
    // A piece ends after a separator, but at the end of the file.
    int nText = nBytes;
    if (nText > 0 && IsSeparator(pBytes[nText - 1]))
      --nText;
    if (nText == 0 || IsSeparator(pBytes[nText - 1]) || nText + 1 > int(sizeof(m_buffer)))
      return false;
    if (m_nOut + nText + 1 > int(sizeof(m_buffer)))
      Flush();
    const int nComma = m_bFirst ? 0 : 1;
    char* pOut = m_buffer + m_nOut + nComma;
    int nSeparators = 0;
    // Whether the byte before was a separator: the piece's start counts as
    // one, so that an empty part anywhere shows as two in a row.
    unsigned nAfterSeparator = 1;
    int i = 0;
#ifdef __SSE2__
    const __m128i lineEnd = _mm_set1_epi8('\n');
    const __m128i comma = _mm_set1_epi8(',');
    for (; i + 16 <= nText; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBytes + i));
      const __m128i isLineEnd = _mm_cmpeq_epi8(bytes, lineEnd);
      const unsigned nMask = unsigned(_mm_movemask_epi8(_mm_or_si128(isLineEnd, _mm_cmpeq_epi8(bytes, comma))));
      if (nMask & ((nMask << 1) | nAfterSeparator))
        return false;
      nAfterSeparator = nMask >> 15;
      for (unsigned nLeft = nMask; nLeft; nLeft &= nLeft - 1)
        ++nSeparators;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + i),
                       _mm_or_si128(_mm_andnot_si128(isLineEnd, bytes), _mm_and_si128(isLineEnd, comma)));
    }
#endif
    for (; i < nText; ++i) {
      const unsigned bSeparator = IsSeparator(pBytes[i]) ? 1 : 0;
      if (bSeparator & nAfterSeparator)
        return false;
      nAfterSeparator = bSeparator;
      nSeparators += int(bSeparator);
      pOut[i] = pBytes[i] == '\n' ? ',' : pBytes[i];
    }
    if (nSeparators + 1 > m_nLeft)
      return false;
    if (nComma)
      m_buffer[m_nOut] = ',';
    m_nOut += nComma + nText;
    m_bFirst = false;
    m_nLeft -= nSeparators + 1;
    return true;
  }

  // Counts a part off; its comma.
  bool Begin()
  {
    if (m_nLeft <= 0)
      return false;
    --m_nLeft;
    if (!m_bFirst)
      Put(",", 1);
    m_bFirst = false;
    return true;
  }
  void Put(const char* pBytes, int nBytes)
  {
    if (m_nOut + nBytes > int(sizeof(m_buffer))) {
      Flush();
      if (nBytes > int(sizeof(m_buffer))) {
        std::fwrite(pBytes, 1, size_t(nBytes), stdout);
        return;
      }
    }
    std::memcpy(m_buffer + m_nOut, pBytes, size_t(nBytes));
    m_nOut += nBytes;
  }
  void Flush()
  {
    std::fwrite(m_buffer, 1, size_t(m_nOut), stdout);
    m_nOut = 0;
  }

  int m_nLeft;
  bool m_bFirst = true;
  int m_nOut = 0;
  char m_buffer[1 << 17];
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
  VNKRegExp::Scan scan;
  int nFirst = -1;
  int nMiddle = -1;
  int nLast = -1;
  for (int i = 0; i < nRepeat; ++i) {
    scan = VNKRegExp::Scan();
    if (strFile.isEmpty())
      regExp.AddText(strFrames.constData(), strFrames.size(), &scan);
    else if (!reader.ForEach([&](const Piece& piece) {
               AddPiece(regExp, piece, &scan);
               return true;
             }))
      return CannotRead(file, *pDevice);
    nFirst = nMiddle = nLast = -1;
    VNKRegExp::PickFrames(&nMiddle, &nFirst, &nLast, scan.set);
  }

  if (scan.Valid())
    std::printf("accepted\n");
  else
    std::printf("rejected at part %d\n", scan.bAnyPart ? scan.nParts + 1 : 0);
  std::printf("parts: ");
  {
    PartWriter writer(scan.nParts);
    if (strFile.isEmpty()) {
      writer.Write(strFrames);
    } else if (scan.nParts > 0) {
      if (!reader.ForEach([&](const Piece& piece) {
            writer.Write(piece);
            return !writer.Done();
          }))
        return CannotRead(file, *pDevice);
    }
  }
  std::printf("\ncount: %d\nlength: %d\n", scan.nCount, scan.nLength);
  if (nFirst < 0)
    std::printf("frames: none\n");
  else
    std::printf("frames: %d %d %d\n", nFirst, nMiddle, nLast);
  return scan.Valid() ? 0 : 1;
}
