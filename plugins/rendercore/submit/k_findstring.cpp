#include "k_findstring.h"

#include "k_findpattern.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QTextCodec>
#include <QtConcurrent>

#include <cstring>
#include <new>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// A seam moves past UTF-8 continuation bytes, so that both pieces beside
// it cut the text at the same character.
qint64 AlignSeam(const uchar* pBase, qint64 nBase, qint64 nPos, qint64 nLimit)
{
  for (int i = 0; i < 3 && nPos < nLimit && (pBase[nPos - nBase] & 0xC0) == 0x80; ++i)
    ++nPos;
  return nPos;
}

// The local code page: the codec named "System" where Qt has one, else the
// locale's.
QTextCodec* LocalCodec()
{
  static QTextCodec* const pSystem = QTextCodec::codecForName("System");
  return pSystem ? pSystem : QTextCodec::codecForLocale();
}

// A file that is not UTF-8 is read in the local code page; where that is
// UTF-8 as well (as on any current Linux), its bytes are matched in place
// all the same.
bool LocalIsUtf8()
{
  return LocalCodec()->mibEnum() == 106;
}

// Bytes in the local code page as UTF-8, where that code page is another.
QByteArray LocalToUtf8(const uchar* pData, qint64 nLength)
{
  if (nLength <= 0)
    return QByteArray();
  return LocalCodec()->toUnicode(reinterpret_cast<const char*>(pData), int(nLength)).toUtf8();
}

// The pages of a freshly mapped range are filled in one call before the
// pattern reads them, instead of one fault every few pages as it reaches
// them: where a fault is dear (a virtual machine), the faults cost more than
// the search of their pages. Each worker fills its own piece, so the pages
// are filled on every pool thread side by side. A kernel without the call
// leaves the pages to fault in as they are read.
#ifdef Q_OS_LINUX
// Advice on the whole pages around a range of a mapping. The mapping starts
// and ends on page bounds, so those pages are still in it.
void AdvisePages(const uchar* pFrom, qint64 nLength, int nAdvice)
{
  static const quintptr nPage = quintptr(sysconf(_SC_PAGESIZE));
  if (nLength <= 0)
    return;
  const quintptr nStart = quintptr(pFrom) & ~(nPage - 1);
  const quintptr nEnd = (quintptr(pFrom) + quintptr(nLength) + nPage - 1) & ~(nPage - 1);
  madvise(reinterpret_cast<void*>(nStart), nEnd - nStart, nAdvice);
}
#endif

void FillPages(const uchar* pFrom, qint64 nLength)
{
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_READ)
  AdvisePages(pFrom, nLength, MADV_POPULATE_READ);
#else
  Q_UNUSED(pFrom);
  Q_UNUSED(nLength);
#endif
}

// Where the file is not in memory yet, the pages filled for a block are read
// in 2 MiB pieces of the page cache, which the block's mapping then reaches
// with one table entry each instead of 512: on a virtual machine every entry
// costs a trap at its first read, for this search and for every later reader
// of the file. A file already in memory keeps the pieces it has. The kernel
// places a mapping this long so that its addresses and file offsets agree on
// 2 MiB bounds. A kernel without huge pages refuses the advice, and nothing
// changes.
void AdviseHugePages(const uchar* pFrom, qint64 nLength)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
  AdvisePages(pFrom, nLength, MADV_HUGEPAGE);
#else
  Q_UNUSED(pFrom);
  Q_UNUSED(nLength);
#endif
}

void MergeResults(QStringList& total, const QStringList& block)
{
  total.append(block);
}

// Whether pData is UTF-8 up to a sequence that its end cuts short, whose
// bytes so far nCut gets (0 when none is cut).
bool IsValidUtf8(const uchar* pData, qint64 nLength, qint64& nCut)
{
  nCut = 0;
  qint64 i = 0;
  while (i < nLength) {
    const qint64 nStart = i;
    const uchar c = pData[i];
    int nFollow = 0;
    if (c < 0x80)
      nFollow = 0;
    else if (c < 0xC0)
      return false;
    else if (c < 0xE0)
      nFollow = 1;
    else if (c < 0xF0)
      nFollow = 2;
    else if (c < 0xF5)
      nFollow = 3;
    else
      return false;
    ++i;
    for (int n = 0; n < nFollow; ++n, ++i) {
      if (i >= nLength) {
        nCut = nLength - nStart;
        return true;
      }
      if ((pData[i] & 0xC0) != 0x80)
        return false;
    }
  }
  return true;
}

} // namespace

KFindString::KFindString(QObject* parent) : QObject(parent), m_nBudget(BLOCKS_PER_PASS) {}

KFindString::~KFindString()
{
  disconnect(&m_watcher, nullptr, this, nullptr);
  {
    QWriteLocker locker(&m_lockStop);
    m_bStop = true;
  }
  // The workers read mappings of the file: they end (and unmap) first.
  m_watcher.waitForFinished();
}

void KFindString::setSizes(qint64 nBlockSize, qint64 nPieceSize, int nBlocksPerPass, qint64 nSeam)
{
  m_nBlockSize = qMax<qint64>(1, nBlockSize);
  m_nPieceSize = qMax<qint64>(1, nPieceSize);
  m_nBlocksPerPass = qMax(1, nBlocksPerPass);
  m_nSeam = qMax<qint64>(0, nSeam);
  m_nBudget.storeRelaxed(m_nBlocksPerPass);
}

bool KFindString::cancel()
{
  if (!isRunning())
    return true;
  QWriteLocker locker(&m_lockStop);
  m_bStop = true;
  return false;
}

bool KFindString::isCanceled() const
{
  QReadLocker locker(&m_lockStop);
  return m_bStop;
}

bool KFindString::isRunning() const
{
  QReadLocker locker(&m_lockIdle);
  return !m_bIdle;
}

void KFindString::setIdle(bool bIdle)
{
  QWriteLocker locker(&m_lockIdle);
  m_bIdle = bIdle;
}

QString KFindString::errorString() const
{
  return m_strError;
}

QStringList KFindString::results() const
{
  QReadLocker locker(&m_lockResult);
  return m_lstResult;
}

void KFindString::setErrorString(const QString& strError)
{
  m_strError = strError;
  if (!strError.isEmpty())
    qDebug().noquote() << strError;
}

bool KFindString::isUtf8File(const QByteArray& path, bool& bAllocated)
{
  bAllocated = true;
  QFile file(QString::fromUtf8(path));
  if (!file.open(QIODevice::ReadOnly))
    return false;
  // The sample is read a slice at a time into one small buffer: one buffer
  // of the whole sample would be fresh memory, faulted in page by page for a
  // single look at it. A sequence cut by a slice's end is carried over to
  // the next; one cut by the sample's end counts as whole.
  const qint64 nSlice = 64 * 1024;
  QByteArray buffer;
  try {
    buffer = QByteArray(int(nSlice + 4), '\0');
  } catch (const std::bad_alloc&) {
    bAllocated = false;
    return false;
  }
  uchar* pBuffer = reinterpret_cast<uchar*>(buffer.data());
  qint64 nLeft = qMin(SAMPLE_SIZE, file.size());
#ifdef Q_OS_LINUX
  // The sample is asked for as a whole, so that reading it starts no
  // readahead past it: the rest of a file that is not in memory yet is read
  // in by the blocks' mappings, in huge pages.
  posix_fadvise(file.handle(), 0, off_t(nLeft), POSIX_FADV_WILLNEED);
#endif
  qint64 nCarried = 0;
  while (nLeft > 0) {
    const qint64 nRead = file.read(reinterpret_cast<char*>(pBuffer + nCarried), qMin(nSlice, nLeft));
    if (nRead <= 0)
      break;
    nLeft -= nRead;
    const qint64 nHeld = nCarried + nRead;
    if (!IsValidUtf8(pBuffer, nHeld, nCarried))
      return false;
    std::memmove(pBuffer, pBuffer + nHeld - nCarried, size_t(nCarried));
  }
  return true;
}

bool KFindString::findString(const QString& strFile, const QString& strPattern, FINDMODE mode)
{
  setErrorString(QString());
  if (isRunning()) {
    setErrorString(QStringLiteral("is running"));
    return false;
  }
  m_strFile = strFile;
  m_strPattern = strPattern;
  m_mode = mode;
  {
    QWriteLocker locker(&m_lockResult);
    m_lstResult.clear();
  }
  setIdle(false);
  bool bAllocated = true;
  m_bText = isUtf8File(strFile.toUtf8(), bAllocated);
  if (!bAllocated) {
    setErrorString(QStringLiteral("fail to alloc memory"));
    setIdle(true);
    return false;
  }
  m_nStartTime = QDateTime::currentSecsSinceEpoch();
  m_pFile.reset(new QFile(strFile));
  m_nFailedPos = -1;
  m_nMapFailures = 0;
  m_nBudget.storeRelaxed(m_nBlocksPerPass);
  if (mode != FM_SYNC)
    connect(&m_watcher, &QFutureWatcher<QStringList>::finished, this, &KFindString::onFinished, Qt::UniqueConnection);
  return findStringInFile(strFile, strPattern, mode, 0);
}

bool KFindString::findStringInFile(const QString& strFile, const QString& strPattern, FINDMODE mode, qint64 nPos)
{
  if (nPos < 0)
    nPos = 0;
  m_bPassStarted = false;
  if (!m_pFile->open(QIODevice::ReadOnly)) {
    setErrorString(QStringLiteral("fail to open file %1").arg(strFile));
    onFinished();
    return false;
  }
  const qint64 nSize = m_pFile->size();
  const qint64 nRemaining = nSize - nPos;
  if (nRemaining <= 0) {
    setErrorString(QStringLiteral("pos is more large than file size"));
    m_pFile->close();
    finishSearch(false);
    return false;
  }
  const qint64 nBlocks = nRemaining / m_nBlockSize + (nRemaining % m_nBlockSize ? 1 : 0);
  const QSharedPointer<const KFindPattern> pattern(new KFindPattern(strPattern));
  if (!pattern->isValid())
    setErrorString(QStringLiteral("invalid pattern: %1").arg(pattern->errorString()));

  QList<file_piece_info> pieces;
  int nBlocksMapped = 0;
  for (qint64 n = 1; n <= nBlocks && !isCanceled(); ++n) {
    const qint64 nLength = qMin(m_nBlockSize, nSize - nPos);
    const qint64 nMapOffset = qMax<qint64>(0, nPos - m_nSeam);
    const qint64 nMapEnd = qMin(nSize, nPos + nLength + m_nSeam);
    uchar* pAddress = m_pFile->map(nMapOffset, nMapEnd - nMapOffset);
    if (!pAddress) {
      onMapError(nPos, m_pFile->errorString());
      break;
    }
    AdviseHugePages(pAddress, nMapEnd - nMapOffset);
    file_block_info info;
    info.pAddress = pAddress;
    info.nOffset = nPos;
    info.nLength = nLength;
    info.pFile = m_pFile.data();
    info.strPattern = strPattern;
    info.bText = m_bText;
    info.pOwner = this;
    info.nMapOffset = nMapOffset;
    info.nMapLength = nMapEnd - nMapOffset;
    info.nFileSize = nSize;
    info.pattern = pattern;
    const int nPieces = int((nLength + m_nPieceSize - 1) / m_nPieceSize);
    info.pPiecesLeft.reset(new QAtomicInt(nPieces));
    for (qint64 nPiece = nPos; nPiece < nPos + nLength; nPiece += m_nPieceSize)
      pieces.append({info, nPiece});
    ++nBlocksMapped;
    nPos += nLength;
    if (m_nBudget.fetchAndSubRelaxed(1) <= 1 && nPos < nSize) {
      m_bResume = true;
      m_nResumePos = nPos;
      break;
    }
  }
  m_pFile->close();
  qDebug() << "total blocks " << nBlocksMapped;

  // The compiled pattern is read-only: the pieces of all blocks of the pass
  // run side by side, on every thread of the pool.
  m_bPassStarted = true;
  m_watcher.setFuture(QtConcurrent::mappedReduced<QStringList>(
    pieces, &KFindString::searchPiece, MergeResults, QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce));
  if (mode == FM_SYNC) {
    m_watcher.waitForFinished();
    onFinished();
  }
  return true;
}

void KFindString::onMapError(qint64 nPos, const QString& strError)
{
  setErrorString(QStringLiteral("map error: %1").arg(strError));
  if (nPos == m_nFailedPos) {
    ++m_nMapFailures;
  } else {
    m_nFailedPos = nPos;
    m_nMapFailures = 1;
  }
  // A block that fails to map three times in a row ends the search there.
  if (m_nMapFailures >= 3)
    return;
  m_bResume = true;
  m_nResumePos = nPos;
}

void KFindString::unmapBlock(const file_block_info& info)
{
  QMutexLocker locker(&m_mutexUnmap);
  info.pFile->unmap(info.pAddress);
}

void KFindString::searchPieceInto(const file_block_info& info, qint64 nPiece, QStringList& results)
{
  const uchar* pBase = info.pAddress;
  const qint64 nMapStart = info.nMapOffset;
  const qint64 nMapEnd = info.nMapOffset + info.nMapLength;
  const qint64 nSeam = info.pOwner->m_nSeam;
  const qint64 nPieceEnd = qMin(nPiece + info.pOwner->m_nPieceSize, info.nOffset + info.nLength);
  const qint64 nFrom = qMax(nMapStart, nPiece - nSeam);
  const qint64 nTo = qMin(nMapEnd, nPieceEnd + nSeam);
  if (!info.pattern)
    return;
  FillPages(pBase + (nFrom - nMapStart), nTo - nFrom);
  // The piece owns the matches that start in it; the text around it lets
  // a match that starts before it be skipped whole, and one that starts
  // in it be read to its end.
  const qint64 nOwnFrom = nPiece == 0 ? 0 : AlignSeam(pBase, nMapStart, nPiece, nTo);
  const qint64 nOwnTo = nPieceEnd == info.nFileSize ? nPieceEnd : AlignSeam(pBase, nMapStart, nPieceEnd, nTo);
  if (info.bText || LocalIsUtf8()) {
    info.pattern->search(reinterpret_cast<const char*>(pBase + (nFrom - nMapStart)), nTo - nFrom, nOwnFrom - nFrom,
                         nOwnTo - nFrom, results);
    return;
  }
  const QByteArray before = LocalToUtf8(pBase + (nFrom - nMapStart), nOwnFrom - nFrom);
  const QByteArray own = LocalToUtf8(pBase + (nOwnFrom - nMapStart), nOwnTo - nOwnFrom);
  const QByteArray text = before + own + LocalToUtf8(pBase + (nOwnTo - nMapStart), nTo - nOwnTo);
  info.pattern->search(text.constData(), text.size(), before.size(), before.size() + own.size(), results);
}

QStringList KFindString::searchBlock(const file_block_info& info)
{
  QStringList results;
  for (qint64 nPiece = info.nOffset; nPiece < info.nOffset + info.nLength; nPiece += info.pOwner->m_nPieceSize) {
    if (info.pOwner->isCanceled())
      break;
    searchPieceInto(info, nPiece, results);
  }
  info.pOwner->unmapBlock(info);
  return results;
}

QStringList KFindString::searchPiece(const file_piece_info& piece)
{
  QStringList results;
  const file_block_info& info = piece.block;
  if (!info.pOwner->isCanceled())
    searchPieceInto(info, piece.nPiece, results);
  if (!info.pPiecesLeft->deref())
    info.pOwner->unmapBlock(info);
  return results;
}

void KFindString::onFinished()
{
  if (m_bPassStarted) {
    m_bPassStarted = false;
    const QFuture<QStringList> future = m_watcher.future();
    const QStringList pass = future.resultCount() > 0 ? future.result() : QStringList();
    QWriteLocker locker(&m_lockResult);
    m_lstResult.append(pass);
    m_lstResult.removeAll(QStringLiteral("\"\\n\""));
  }
  m_nBudget.storeRelaxed(m_nBlocksPerPass);
  if (m_bResume) {
    m_bResume = false;
    if (!isCanceled()) {
      findStringInFile(m_strFile, m_strPattern, m_mode, m_nResumePos);
      return;
    }
  }
  finishSearch(true);
}

void KFindString::finishSearch(bool bEmit)
{
  const QStringList result = results();
  qDebug() << "parse finished: " << m_strFile << result.size();
  m_nResumePos = 0;
  m_bResume = false;
  qDebug() << "elapsed: " << QDateTime::currentSecsSinceEpoch() - m_nStartTime;
  disconnect(&m_watcher, &QFutureWatcher<QStringList>::finished, this, &KFindString::onFinished);
  m_pFile.reset();
  {
    QWriteLocker locker(&m_lockStop);
    m_bStop = false;
  }
  setIdle(true);
  if (bEmit)
    emit sigResult(result);
}
