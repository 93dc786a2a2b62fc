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
// joined with ",". --repeat runs the three N times (for timing) and prints
// once. Exit code 0 for an accepted expression, 1 otherwise (2: bad usage).

#include "vns_kregexp.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

#include <sys/mman.h>

namespace {

int Usage()
{
  std::fputs("usage: frame_ranges [--repeat N] (EXPRESSION | --file FILE)\n", stderr);
  return 2;
}

// Memory for nChars characters that lives until the process ends. Large
// texts ask for huge pages: touching ten megabytes of fresh small pages
// costs more here than the whole check.
QChar* TextMemory(qint64 nChars)
{
  const size_t nBytes = size_t(qMax<qint64>(nChars, 1)) * sizeof(QChar);
  void* pMemory = mmap(nullptr, nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pMemory == MAP_FAILED)
    return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(pMemory, nBytes, MADV_HUGEPAGE);
#endif
  return static_cast<QChar*>(pMemory);
}

// The file's text with its line ends ("\n" or "\r\n") as commas. An ASCII
// file is read in pieces straight into the text; any other goes through
// the UTF-8 decoder whole.
bool ReadFrames(QFile& file, QString* pStrFrames)
{
  const qint64 nSize = file.size();
  QChar* pText = nSize > 0 && nSize < INT_MAX ? TextMemory(nSize) : nullptr;
  if (pText) {
    QByteArray piece(1 << 20, Qt::Uninitialized);
    int nText = 0;
    bool bCarriageReturn = false;
    bool bAscii = true;
    qint64 nRead = 0;
    while (bAscii && (nRead = file.read(piece.data(), piece.size())) > 0) {
      const char* pBytes = piece.constData();
      for (qint64 i = 0; i < nRead && nText <= nSize; ++i) {
        const char ch = pBytes[i];
        if (ch & 0x80) {
          bAscii = false;
          break;
        }
        if (bCarriageReturn && ch != '\n')
          pText[nText++] = QLatin1Char('\r');
        bCarriageReturn = ch == '\r';
        if (!bCarriageReturn)
          pText[nText++] = QLatin1Char(ch == '\n' ? ',' : ch);
      }
    }
    if (bCarriageReturn && nText < nSize)
      pText[nText++] = QLatin1Char('\r');
    if (bAscii && nRead == 0 && nText <= nSize) {
      *pStrFrames = QString::fromRawData(pText, nText);
      return true;
    }
    munmap(pText, size_t(nSize) * sizeof(QChar));
    if (!file.seek(0))
      return false;
  }
  *pStrFrames = QString::fromUtf8(file.readAll());
  if (pStrFrames->contains(QLatin1Char('\r')))
    pStrFrames->replace(QLatin1String("\r\n"), QLatin1String(","));
  pStrFrames->replace(QLatin1Char('\n'), QLatin1Char(','));
  return file.error() == QFileDevice::NoError;
}

// Writes the accepted parts, the non-empty parts of the text they span,
// joined by single commas, as UTF-8 through a small buffer.
void WriteParts(const QString& strFrames, int nSpan)
{
  char buffer[1 << 16];
  int nOut = 0;
  bool bAfterPart = false;
  const QChar* pData = strFrames.constData();
  for (int i = 0; i < nSpan; ++i) {
    const ushort ch = pData[i].unicode();
    if (ch == ',') {
      if (!bAfterPart)
        continue;
      bAfterPart = false;
    } else {
      bAfterPart = true;
    }
    if (nOut == int(sizeof(buffer)) || (ch >= 0x80 && nOut > 0)) {
      std::fwrite(buffer, 1, size_t(nOut), stdout);
      nOut = 0;
    }
    if (ch < 0x80) {
      buffer[nOut++] = char(ch);
    } else {
      // Not expected in an accepted part; a run of such characters goes
      // through the encoder as one, keeping surrogate pairs together.
      int nEnd = i + 1;
      while (nEnd < nSpan && pData[nEnd].unicode() >= 0x80)
        ++nEnd;
      const QByteArray encoded = strFrames.midRef(i, nEnd - i).toUtf8();
      std::fwrite(encoded.constData(), 1, size_t(encoded.size()), stdout);
      i = nEnd - 1;
    }
  }
  std::fwrite(buffer, 1, size_t(nOut), stdout);
}

} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  int nRepeat = 1;
  QString strFrames;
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
      QFile file(args.takeFirst());
      if (!file.open(QIODevice::ReadOnly) || !ReadFrames(file, &strFrames)) {
        std::fprintf(stderr, "frame_ranges: cannot read %s: %s\n", qPrintable(file.fileName()),
                     qPrintable(file.errorString()));
        return 2;
      }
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

  VNKRegExp regExp;
  int nParts = 0;
  int nSpan = 0;
  bool bValid = false;
  QByteArray set;
  int nFirst = -1;
  int nMiddle = -1;
  int nLast = -1;
  for (int i = 0; i < nRepeat; ++i) {
    nSpan = regExp.CheckFrames(strFrames, &nParts, &bValid);
    set = regExp.FrameSet(strFrames);
    nFirst = nMiddle = nLast = -1;
    VNKRegExp::PickFrames(&nMiddle, &nFirst, &nLast, set);
  }

  if (bValid) {
    std::printf("accepted\n");
  } else {
    bool bNoPart = true;
    for (int i = 0; i < strFrames.size() && bNoPart; ++i)
      bNoPart = strFrames.at(i) == QLatin1Char(',');
    std::printf("rejected at part %d\n", bNoPart ? 0 : nParts + 1);
  }
  std::printf("parts: ");
  WriteParts(strFrames, nSpan);
  std::printf("\ncount: %d\nlength: %d\n", regExp.LastFrameCount(), int(set.size()));
  if (nFirst < 0)
    std::printf("frames: none\n");
  else
    std::printf("frames: %d %d %d\n", nFirst, nMiddle, nLast);
  return bValid ? 0 : 1;
}
