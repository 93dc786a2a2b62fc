#pragma once

#include <QAtomicInt>
#include <QFutureWatcher>
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class QFile;
class KFindPattern;
class KFindString;

// One mapped block of the file. The block owns the bytes [nOffset, nOffset +
// nLength) of the file; the mapping reaches up to the seam window beyond both
// ends (from nMapOffset, nMapLength bytes), so that a match across a seam is
// seen whole. Its pieces are searched by the pool threads; the last one to
// end unmaps the block.
struct file_block_info
{
  uchar* pAddress = nullptr;
  qint64 nOffset = 0;
  qint64 nLength = 0;
  QFile* pFile = nullptr;
  QString strPattern;
  bool bText = true;
  KFindString* pOwner = nullptr;
  qint64 nMapOffset = 0;
  qint64 nMapLength = 0;
  qint64 nFileSize = 0;
  QSharedPointer<const KFindPattern> pattern;
  QSharedPointer<QAtomicInt> pPiecesLeft;
};

// One piece of a block, the unit of work of the pool threads.
struct file_piece_info
{
  file_block_info block;
  qint64 nPiece = 0;
};

// Searches one file of any size for a regular expression and returns the
// first capture group of every match (an empty text for a pattern without
// a group). The file is mapped a block at a time, at most a few blocks per
// pass, and the blocks are searched in pieces in the global thread pool.
//
// Every match is reported once, also one across a seam between pieces,
// blocks or passes (it belongs to the piece it starts in), as long as it is
// shorter than the seam window. The pattern is Perl-compatible and is
// matched against the file's UTF-8 bytes in place (KFindPattern).
class KFindString : public QObject
{
  Q_OBJECT

public:
  enum FINDMODE { FM_ASYNC = 0, FM_SYNC = 1 };

  static constexpr qint64 BLOCK_SIZE = 50000000;
  static constexpr qint64 PIECE_SIZE = 1000000;
  static constexpr int BLOCKS_PER_PASS = 4;
  static constexpr qint64 SEAM = 500;
  static constexpr qint64 SAMPLE_SIZE = 5000000;

  explicit KFindString(QObject* parent = nullptr);
  // Cancels a running search and waits for its workers.
  ~KFindString() override;

  bool findString(const QString& strFile, const QString& strPattern, FINDMODE mode);
  bool cancel();
  bool isCanceled() const;
  bool isRunning() const;
  QString errorString() const;
  QStringList results() const;
  void setErrorString(const QString& strError);

  // The block, piece and seam sizes and the blocks of one pass (tests use
  // small ones); takes effect with the next search.
  void setSizes(qint64 nBlockSize, qint64 nPieceSize, int nBlocksPerPass, qint64 nSeam = SEAM);

  // The search of a whole block, piece after piece; unmaps the block.
  static QStringList searchBlock(const file_block_info& info);
  // One worker's search of one piece; the block's last piece unmaps it.
  static QStringList searchPiece(const file_piece_info& piece);

signals:
  void sigResult(QStringList r);
  void sigLog(QString log);

private slots:
  void onFinished();

private:
  bool findStringInFile(const QString& strFile, const QString& strPattern, FINDMODE mode, qint64 nPos);
  void onMapError(qint64 nPos, const QString& strError);
  bool isUtf8File(const QByteArray& path, bool& bAllocated);
  void unmapBlock(const file_block_info& info);
  void finishSearch(bool bEmit);
  void setIdle(bool bIdle);

  static void searchPieceInto(const file_block_info& info, qint64 nPiece, QStringList& results);

  QFutureWatcher<QStringList> m_watcher;
  qint64 m_nStartTime = 0;
  QScopedPointer<QFile> m_pFile;
  QStringList m_lstResult;
  mutable QReadWriteLock m_lockResult; // guards m_lstResult
  bool m_bStop = false;
  mutable QReadWriteLock m_lockStop; // guards m_bStop
  bool m_bIdle = true;
  mutable QReadWriteLock m_lockIdle; // guards m_bIdle
  QString m_strError;
  QAtomicInt m_nBudget;
  bool m_bResume = false;
  qint64 m_nResumePos = 0;
  FINDMODE m_mode = FM_ASYNC;
  QString m_strFile;
  QString m_strPattern;
  bool m_bText = true;

  qint64 m_nBlockSize = BLOCK_SIZE;
  qint64 m_nPieceSize = PIECE_SIZE;
  int m_nBlocksPerPass = BLOCKS_PER_PASS;
  qint64 m_nSeam = SEAM;
  bool m_bPassStarted = false;   // a mapped-reduce ran in the pass that ends
  qint64 m_nFailedPos = -1;      // where mapping failed last
  int m_nMapFailures = 0;        // failures in a row at m_nFailedPos
  QMutex m_mutexUnmap;           // the QFile's table of mappings is not thread-safe
};
