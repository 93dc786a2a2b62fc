#include "k_findpattern.h"
#include "k_findstring.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCodec>
#include "vns_faulttraps.h"

#include <QtTest>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

const char PATTERN[] = "(tex_[0-9]+\\.png)";
const char GREP_PATTERN[] = "tex_[0-9]+\\.png";

// What grep finds: one line per match, in a UTF-8 locale.
QStringList GrepMatches(const QString& strFile, const QString& strPattern = QString::fromLatin1(GREP_PATTERN))
{
  QProcess grep;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  grep.setProcessEnvironment(env);
  grep.start(QStringLiteral("grep"), {QStringLiteral("-a"), QStringLiteral("-o"), QStringLiteral("-E"), strPattern, strFile});
  if (!grep.waitForFinished(120000))
    return {QStringLiteral("grep did not end")};
  QStringList lines = QString::fromUtf8(grep.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  lines.sort();
  return lines;
}

// Text with matches at the given offsets (each starts a few bytes before the
// offset, so it straddles it) and two- and three-byte characters right at
// the offsets between them.
QByteArray MakeText(qint64 nSize, const QList<qint64>& seams)
{
  QByteArray text(int(nSize), 'a');
  QRandomGenerator random(17);
  for (qint64 i = 0; i < nSize; ++i) {
    const quint32 n = random.bounded(40);
    text[int(i)] = n == 0 ? '\n' : n == 1 ? ' ' : char('a' + n % 26);
  }
  int nToken = 0;
  for (const qint64 nSeam : seams) {
    for (const int nBack : {3, 20}) {
      const QByteArray token = "tex_" + QByteArray::number(1000 + nToken++) + ".png";
      const qint64 nAt = nSeam - nBack;
      if (nAt >= 0 && nAt + token.size() < nSize)
        text.replace(int(nAt), token.size(), token);
    }
    // "é" and "€" split by the seam itself.
    if (nSeam + 40 < nSize) {
      text.replace(int(nSeam + 20 - 1), 2, "\xc3\xa9");
      text.replace(int(nSeam + 30 - 2), 3, "\xe2\x82\xac");
    }
  }
  return text;
}

// MakeText with a seam every nStep bytes.
QByteArray MakeTextEvery(qint64 nSize, qint64 nStep)
{
  QList<qint64> seams;
  for (qint64 n = nStep; n < nSize; n += nStep)
    seams.append(n);
  return MakeText(nSize, seams);
}

// What grep -P finds, in file order: each match's byte offset and text.
QList<QPair<qint64, QString>> GrepPerl(const QString& strFile, const QString& strPattern)
{
  QProcess grep;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  grep.setProcessEnvironment(env);
  grep.start(QStringLiteral("grep"), {QStringLiteral("-a"), QStringLiteral("-o"), QStringLiteral("-b"),
                                      QStringLiteral("-P"), strPattern, strFile});
  QList<QPair<qint64, QString>> matches;
  if (!grep.waitForFinished(60000)) {
    grep.kill();
    grep.waitForFinished(10000);
    return {{-1, QStringLiteral("grep did not end")}};
  }
  const QStringList lines = QString::fromUtf8(grep.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const QString& strLine : lines) {
    const int nColon = strLine.indexOf(QLatin1Char(':'));
    matches.append({strLine.left(nColon).toLongLong(), strLine.mid(nColon + 1)});
  }
  return matches;
}

bool WriteFile(const QString& strPath, const QByteArray& data)
{
  QFile file(strPath);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

#ifdef Q_OS_LINUX
// Whether this kernel fills the pages of a mapped range on request.
bool KernelFillsPages(const QString& strFile)
{
  QFile file(strFile);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  uchar* pMap = file.map(0, file.size());
  if (!pMap)
    return false;
  // The mapping starts on a page.
  const bool bFills = madvise(pMap, size_t(file.size()), MADV_POPULATE_READ) == 0;
  file.unmap(pMap);
  return bFills;
}

// Writes nMiB MiB of text with the token at the start of each MiB, 64 KiB a
// write as a program's buffered output does, and drops the file from the
// page cache, so that the next reader reads it from the disk.
bool WriteColdFile(const QString& strPath, qint64 nMiB, const QByteArray& token)
{
  QByteArray chunk = MakeText(1024 * 1024, {});
  chunk.replace(100, token.size(), token);
  {
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
      return false;
    for (qint64 n = 0; n < nMiB; ++n) {
      for (int nAt = 0; nAt < chunk.size(); nAt += 65536) {
        if (file.write(chunk.constData() + nAt, 65536) != 65536)
          return false;
      }
    }
  }
  const int fd = ::open(QFile::encodeName(strPath).constData(), O_RDONLY);
  if (fd < 0)
    return false;
  const bool bDropped = fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return bDropped;
}

// How much of a file (KiB) the page cache holds in pieces that a mapping
// reaches with 2 MiB table entries: the file is mapped whole, optionally
// with the advice for huge pages, its pages filled, and the kernel's count
// for that mapping read. -1 where it cannot tell.
qint64 FilePmdMappedKiB(const QString& strFile, bool bAdvise)
{
  QFile file(strFile);
  if (!file.open(QIODevice::ReadOnly))
    return -1;
  uchar* pMap = file.map(0, file.size());
  if (!pMap)
    return -1;
  if ((bAdvise && madvise(pMap, size_t(file.size()), MADV_HUGEPAGE) != 0) ||
      madvise(pMap, size_t(file.size()), MADV_POPULATE_READ) != 0) {
    file.unmap(pMap);
    return -1;
  }
  qint64 nKiB = -1;
  QFile smaps(QStringLiteral("/proc/self/smaps"));
  if (smaps.open(QIODevice::ReadOnly)) {
    const QByteArray start = QByteArray::number(quintptr(pMap), 16) + '-';
    bool bOurs = false;
    // The file's own mapping, then its FilePmdMapped line. The kernel's
    // table has no size, so it is read to its first empty line.
    for (int nLine = 0; nLine < 1000000; ++nLine) {
      const QByteArray line = smaps.readLine();
      if (line.isEmpty())
        break;
      if (!bOurs) {
        bOurs = line.startsWith(start);
      } else if (line.startsWith("FilePmdMapped:")) {
        nKiB = line.mid(14).trimmed().split(' ').value(0).toLongLong();
        break;
      }
    }
  }
  file.unmap(pMap);
  return nKiB;
}
#endif

// Makes another code page the local one for as long as it lives.
class LocalCodePage
{
public:
  explicit LocalCodePage(const QByteArray& name) : m_pBefore(QTextCodec::codecForLocale())
  {
    QTextCodec::setCodecForLocale(QTextCodec::codecForName(name));
  }
  ~LocalCodePage() { QTextCodec::setCodecForLocale(m_pBefore); }
  LocalCodePage(const LocalCodePage&) = delete;
  LocalCodePage& operator=(const LocalCodePage&) = delete;

private:
  QTextCodec* const m_pBefore;
};

} // namespace

// The file string search against grep -o on files the tests write.
class tst_FindString : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void seamsAndPasses_data();
  void seamsAndPasses();
  void utf8AndBrokenBytes_data();
  void utf8AndBrokenBytes();
  void realSizesThreePasses();
  void cancelGivesPartialResult();
  void syncAndEmptyMatches();
  void errors();
  void deletionMidSearch();
  void tool();
  void pagesFilledAhead();
  void literalAhead_data();
  void literalAhead();
  void utf8UnderOtherCodePage_data();
  void utf8UnderOtherCodePage();
  void coldFileReadInHugePages();

private:
  QTemporaryDir m_dir;
};

void tst_FindString::initTestCase()
{
  QVERIFY(m_dir.isValid());
}

void tst_FindString::seamsAndPasses_data()
{
  QTest::addColumn<qint64>("block");
  QTest::addColumn<qint64>("piece");
  QTest::addColumn<int>("perPass");
  QTest::addColumn<qint64>("seam");

  QTest::newRow("pieces in one block") << qint64(1000000) << qint64(997) << 8 << qint64(50);
  QTest::newRow("blocks in one pass") << qint64(10007) << qint64(10007) << 64 << qint64(50);
  QTest::newRow("one block a pass") << qint64(8191) << qint64(1000) << 1 << qint64(50);
  QTest::newRow("blocks, pieces and passes") << qint64(20000) << qint64(3001) << 3 << qint64(100);
}

void tst_FindString::seamsAndPasses()
{
  QFETCH(qint64, block);
  QFETCH(qint64, piece);
  QFETCH(int, perPass);
  QFETCH(qint64, seam);

  const qint64 nSize = 200000;
  QList<qint64> seams;
  for (qint64 n = piece; n < nSize; n += piece)
    seams.append(n);
  for (qint64 n = block; n < nSize; n += block)
    seams.append(n);
  const QString strFile = m_dir.filePath(QStringLiteral("seams_%1.txt").arg(QTest::currentDataTag()).replace(' ', '_'));
  QVERIFY(WriteFile(strFile, MakeText(nSize, seams)));

  KFindString finder;
  finder.setSizes(block, piece, perPass, seam);
  QVERIFY(finder.findString(strFile, PATTERN, KFindString::FM_SYNC));
  QVERIFY2(finder.errorString().isEmpty(), qPrintable(finder.errorString()));
  QStringList found = finder.results();
  found.sort();
  const QStringList expected = GrepMatches(strFile);
  QVERIFY(expected.size() >= seams.size());
  QCOMPARE(found, expected);
}

void tst_FindString::utf8AndBrokenBytes_data()
{
  QTest::addColumn<bool>("broken");
  QTest::addColumn<qint64>("block");
  QTest::addColumn<int>("perPass");
  QTest::newRow("UTF-8 cut by the seams") << false << qint64(10007) << 3;
  QTest::newRow("bytes that are not UTF-8") << true << qint64(10007) << 3;
  // Every fourth seam ends a block, and with it a pass.
  QTest::newRow("UTF-8 cut by block and pass seams") << false << qint64(4 * 997) << 1;
  QTest::newRow("broken bytes at block and pass seams") << true << qint64(4 * 997) << 1;
}

// Multi-byte characters inside matches and right at the seams, "." over
// one character of two, three and four bytes; with stray and cut-short
// sequences the file is read in the local code page and those bytes match
// nothing, as they do for grep.
void tst_FindString::utf8AndBrokenBytes()
{
  QFETCH(bool, broken);
  QFETCH(qint64, block);
  QFETCH(int, perPass);
  const qint64 nPiece = 997;
  const qint64 nBlock = block;
  const qint64 nSize = 120000;
  QByteArray text = MakeText(nSize, {});
  const QList<QByteArray> middles{"\xc3\xab", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "x"};
  const QList<QByteArray> junk{"\xff", "\x80", "\xc3", "\xf0\x9f", "\xe2\x82"};
  int nToken = 0;
  int nSeams = 0;
  for (qint64 nSeam = nPiece; nSeam + 64 < nSize; nSeam += nPiece, ++nSeams) {
    // One before the seam, one that the seam cuts 1 to 14 bytes into it
    // (inside its first characters too), then a character across it.
    for (const int nBack : {70, 1 + nSeams % 14}) {
      const QByteArray token = "\xe7\xba\xb9\xe7\x90\x86_" + QByteArray::number(nToken % 97) + "/t" +
                               middles.at(nToken % middles.size()) + "x" + QByteArray::number(nToken) + ".tx";
      text.replace(int(nSeam - nBack), token.size(), token);
      ++nToken;
    }
    text.replace(int(nSeam + 24), 3, "\xe2\x82\xac");
    if (broken) {
      const QByteArray bad = junk.at(nSeams % junk.size());
      text.replace(int(nSeam - 34), bad.size(), bad);
      text.replace(int(nSeam + 30), bad.size(), bad);
    }
  }
  for (qint64 n = nBlock; n < nSize; n += nBlock)
    text.replace(int(n + 40), 3, "\xe2\x82\xac");
  const QString strFile = m_dir.filePath(QStringLiteral("utf8_%1.txt").arg(QTest::currentDataTag()).replace(' ', '_'));
  QVERIFY(WriteFile(strFile, text));

  const QString strPattern = QStringLiteral("纹理_[0-9]+/t.x[0-9]+\\.tx");
  KFindString finder;
  finder.setSizes(nBlock, nPiece, perPass, 50);
  QVERIFY(finder.findString(strFile, "(" + strPattern + ")", KFindString::FM_SYNC));
  QVERIFY2(finder.errorString().isEmpty(), qPrintable(finder.errorString()));
  QStringList found = finder.results();
  found.sort();
  const QStringList expected = GrepMatches(strFile, strPattern);
  QCOMPARE(expected.size(), nToken);
  QCOMPARE(found, expected);
  QVERIFY(found.contains(QStringLiteral("纹理_2/t😀x2.tx")));
}

// The shipped sizes: 450,000,000 bytes take three passes of four blocks.
void tst_FindString::realSizesThreePasses()
{
  const qint64 nSize = 450000000;
  const QString strFile = m_dir.filePath(QStringLiteral("large.txt"));
  {
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray lines(4 * 1024 * 1024, '\n');
    for (qint64 n = 0; n < nSize; n += lines.size())
      QVERIFY(file.write(lines.constData(), qMin<qint64>(lines.size(), nSize - n)) > 0);
    // Across a piece, a block, the passes' ends, and at the very end.
    int nToken = 0;
    for (const qint64 nAt : {qint64(1000000), qint64(50000000), qint64(150000000), qint64(200000000),
                             qint64(399999500), qint64(400000000), nSize - 13}) {
      const QByteArray token = "tex_" + QByteArray::number(nToken++) + "77.png";
      QVERIFY(file.seek(nAt - 5));
      QVERIFY(file.write(token) == token.size());
    }
  }
  KFindString finder;
  QSignalSpy results(&finder, &KFindString::sigResult);
  QVERIFY(finder.findString(strFile, PATTERN, KFindString::FM_ASYNC));
  QVERIFY(results.wait(120000));
  QStringList found = results.at(0).at(0).toStringList();
  found.sort();
  QCOMPARE(found.size(), 7);
  QCOMPARE(found, GrepMatches(strFile));
  QVERIFY(!finder.isRunning());
  QFile::remove(strFile);
}

void tst_FindString::cancelGivesPartialResult()
{
  const QString strFile = m_dir.filePath(QStringLiteral("cancel.txt"));
  QVERIFY(WriteFile(strFile, MakeTextEvery(400000, 1000)));
  const int nAll = GrepMatches(strFile).size();

  KFindString finder;
  // Forty passes of one block; the first is all that runs before the
  // cancel is seen between passes.
  finder.setSizes(10000, 1000, 1, 50);
  QSignalSpy results(&finder, &KFindString::sigResult);
  QVERIFY(finder.findString(strFile, PATTERN, KFindString::FM_ASYNC));
  QVERIFY(!finder.cancel());
  QVERIFY(finder.isCanceled());
  QVERIFY(results.wait(30000));
  const QStringList partial = results.at(0).at(0).toStringList();
  QVERIFY(partial.size() < nAll);
  QVERIFY(!finder.isRunning());
  QVERIFY(!finder.isCanceled());
  QVERIFY(finder.cancel());
  // No further pass arrives.
  QVERIFY(!results.wait(300));
  QCOMPARE(results.size(), 1);
}

void tst_FindString::syncAndEmptyMatches()
{
  const QString strFile = m_dir.filePath(QStringLiteral("small.txt"));
  QVERIFY(WriteFile(strFile, "ab tex_1.png\nxx tex_22.png\n"));
  KFindString finder;
  bool bResult = false;
  connect(&finder, &KFindString::sigResult, this, [&bResult](QStringList) { bResult = true; });
  QVERIFY(finder.findString(strFile, PATTERN, KFindString::FM_SYNC));
  QVERIFY(bResult);
  QCOMPARE(finder.results(), (QStringList{"tex_1.png", "tex_22.png"}));

  // A pattern without a group yields empty texts; one that matches the
  // empty text ends all the same.
  QVERIFY(finder.findString(strFile, "tex_\\d+", KFindString::FM_SYNC));
  QCOMPARE(finder.results(), (QStringList{QString(""), QString("")}));
  QVERIFY(finder.findString(strFile, "(q*)", KFindString::FM_SYNC));
  QCOMPARE(finder.results().size(), 27);
}

void tst_FindString::errors()
{
  const QString strEmpty = m_dir.filePath(QStringLiteral("empty.txt"));
  QVERIFY(WriteFile(strEmpty, QByteArray()));
  KFindString finder;
  QSignalSpy results(&finder, &KFindString::sigResult);

  QVERIFY(!finder.findString(m_dir.filePath("none.txt"), PATTERN, KFindString::FM_SYNC));
  QCOMPARE(finder.errorString(), QStringLiteral("fail to open file %1").arg(m_dir.filePath("none.txt")));
  QCOMPARE(results.size(), 1);
  QCOMPARE(results.at(0).at(0).toStringList(), QStringList());
  QVERIFY(!finder.isRunning());

  QVERIFY(!finder.findString(strEmpty, PATTERN, KFindString::FM_SYNC));
  QCOMPARE(finder.errorString(), QStringLiteral("pos is more large than file size"));
  QVERIFY(!finder.isRunning());

  // A second search while one runs is refused and leaves the first alone.
  const QString strFile = m_dir.filePath(QStringLiteral("busy.txt"));
  QList<qint64> seams;
  for (qint64 n = 1000; n < 100000; n += 1000)
    seams.append(n);
  QVERIFY(WriteFile(strFile, MakeText(100000, seams)));
  finder.setSizes(5000, 1000, 1, 50);
  results.clear();
  QVERIFY(finder.findString(strFile, PATTERN, KFindString::FM_ASYNC));
  QVERIFY(!finder.findString(strEmpty, PATTERN, KFindString::FM_ASYNC));
  QCOMPARE(finder.errorString(), QStringLiteral("is running"));
  QVERIFY(results.wait(30000));
  QStringList found = results.at(0).at(0).toStringList();
  found.sort();
  QCOMPARE(found, GrepMatches(strFile));
}

void tst_FindString::deletionMidSearch()
{
  const QString strFile = m_dir.filePath(QStringLiteral("delete.txt"));
  QList<qint64> seams;
  for (qint64 n = 1000; n < 2000000; n += 50000)
    seams.append(n);
  QVERIFY(WriteFile(strFile, MakeText(2000000, seams)));
  for (int i = 0; i < 5; ++i) {
    auto* pFinder = new KFindString();
    pFinder->setSizes(100000, 10000, 4, 50);
    QVERIFY(pFinder->findString(strFile, PATTERN, KFindString::FM_ASYNC));
    delete pFinder;
  }
  // The pool has nothing of theirs left.
  QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
}

void tst_FindString::tool()
{
  const QString strFile = m_dir.filePath(QStringLiteral("tool.txt"));
  QVERIFY(WriteFile(strFile, "tex_5.png tex_6.png\ntex_7.png\n"));
  QProcess tool;
  const QString strTool = qEnvironmentVariable("VNS_TEST_BIN") + "/find_string";
  tool.start(strTool, {"--threads", "2", "--count", strFile, PATTERN});
  QVERIFY(tool.waitForFinished(30000));
  QCOMPARE(tool.exitCode(), 0);
  QCOMPARE(tool.readAllStandardOutput(), QByteArray("3\n"));
  tool.start(strTool, {m_dir.filePath("none.txt"), PATTERN});
  QVERIFY(tool.waitForFinished(30000));
  QCOMPARE(tool.exitCode(), 2);
  QVERIFY(tool.readAllStandardError().contains("fail to open file"));
}

// The tool's search of a large file takes hardly more page-fault traps than
// that of a tiny one: the workers have the pages of their pieces filled
// before the pattern reads them, and the check that the file is UTF-8 reads
// its sample through a small buffer, not into fresh memory as large as the
// sample. (Read as it was first touched, a mapped file takes a trap every
// few pages, some sixteen per MiB here.)
void tst_FindString::pagesFilledAhead()
{
#ifndef Q_OS_LINUX
  QSKIP("page faults are counted on Linux only");
#else
  const QString strSmall = m_dir.filePath(QStringLiteral("traps_small.txt"));
  QVERIFY(WriteFile(strSmall, "tex_1.png\n"));
  if (!KernelFillsPages(strSmall))
    QSKIP("this kernel does not fill mapped pages on request");
  VNFaultTraps traps;
  if (!traps.isValid())
    QSKIP("this process may not count its page faults");

  const qint64 nMiB = 128;
  const QString strLarge = m_dir.filePath(QStringLiteral("traps_large.txt"));
  {
    QByteArray chunk = MakeText(1024 * 1024, {});
    chunk.replace(100, 12, "tex_4242.png");
    QFile file(strLarge);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (qint64 n = 0; n < nMiB; ++n)
      QVERIFY(file.write(chunk) == chunk.size());
  }
  // Two pool threads for both, so that both start as many threads.
  const auto run = [&traps](const QString& strFile, QByteArray& count) {
    QProcess tool;
    const qint64 nBefore = traps.count();
    tool.start(qEnvironmentVariable("VNS_TEST_BIN") + "/find_string",
               {"--threads", "2", "--count", strFile, PATTERN});
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0)
      return qint64(-1);
    count = tool.readAllStandardOutput();
    return traps.count() - nBefore;
  };
  QByteArray small, large;
  const qint64 nSmall = run(strSmall, small);
  const qint64 nLarge = run(strLarge, large);
  QFile::remove(strLarge);
  QCOMPARE(small, QByteArray("1\n"));
  QCOMPARE(large, QByteArray::number(nMiB) + "\n");
  QVERIFY(nSmall > 0);
  // Fewer than one more trap per MiB of the file.
  QVERIFY2(nLarge - nSmall < nMiB, qPrintable(QStringLiteral("%1 traps for %2 MiB, %3 for a tiny file")
                                                    .arg(nLarge).arg(nMiB).arg(nSmall)));
#endif
}

void tst_FindString::literalAhead_data()
{
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<QByteArray>("literal");
  QTest::addColumn<QByteArray>("line");

  // Hits of the literal with and without a match, several in a line, one
  // inside the match before it.
  QTest::newRow("hits with and without a match")
    << QStringLiteral("(t[0-9]{4}\\.tx)") << QByteArray(".tx")
    << QByteArray("name t0042.tx, t12.tx .tx t0x01.tx tt5555.tx.tx t7777.tx x.txt\n");
  // A hit whose match starts the most bytes before it, each character of
  // a class up to four bytes.
  QTest::newRow("characters of every width") << QStringLiteral("(纹理_[0-9]{3}/t.x[0-9]{4}\\.tx)")
                                             << QByteArray("纹理_")
                                             << QByteArray("a 纹理_012/tëx0042.tx 纹理_9/t€x1234.tx "
                                                           "纹理_纹理_123/t😀x0001.tx 纹理_456/tax7.tx\n");
  // The matches before a hit decide where the next one may start.
  QTest::newRow("hits inside the match before")
    << QStringLiteral("(ab[0-9]{2}ab)") << QByteArray("ab") << QByteArray("ab12ab34ab56ab x ab1ab22ab ab99ab99ab\n");
  // The match that starts the most bytes before its hit: four-byte
  // characters in the classes, and every optional byte there.
  QTest::newRow("wide characters before the hit")
    << QStringLiteral("(t.{2}[^ ]\\.tx)") << QByteArray(".tx") << QByteArray("t€😀😀.tx tab1.tx té2.tx t😀😀.tx\n");
  QTest::newRow("longest match before the hit")
    << QStringLiteral("(ab?c?\\.tx)") << QByteArray(".tx") << QByteArray("abc.tx ab.tx a.tx ac.tx x.tx\n");
  // The byte sought first also stands where the literal does not.
  QTest::newRow("false hits next to a hit")
    << QStringLiteral("([0-9.]{2}\\.tx)") << QByteArray(".tx") << QByteArray("1..tx 12.tx ...tx .1.tx .t.tx\n");
  // A hit without a match, with a match that starts inside that hit.
  QTest::newRow("overlapping hits") << QStringLiteral("(aa[0-9])") << QByteArray("aa")
                                    << QByteArray("aaa1 aa2 aaaa3 aa\n");
  // Word bounds look at the bytes before the window.
  QTest::newRow("word bounds") << QStringLiteral("(\\bt[0-9]{4}\\.tx\\b)") << QByteArray(".tx")
                               << QByteArray("xt1234.tx t1234.tx t1234.txt t4321.tx_ t5678.tx\n");
  QTest::newRow("literal of a repeat") << QStringLiteral("((?:ab[0-9]){2}cd)") << QByteArray("ab")
                                       << QByteArray("ab1ab2cd ab1cd ab1ab2ab3cd ab1ab2 cd\n");
  // Patterns whose text proves no literal with a bound.
  QTest::newRow("alternation") << QStringLiteral("(t[0-9]{4}\\.tx|q[0-9]\\.png)") << QByteArray()
                               << QByteArray("t1234.tx q1.png q12.png\n");
  QTest::newRow("unbounded repeat") << QStringLiteral("(t[0-9]+\\.tx)") << QByteArray()
                                    << QByteArray("t1234.tx t1.tx t12345678.tx\n");
  QTest::newRow("caseless") << QStringLiteral("((?i)T[0-9]{4}\\.TX)") << QByteArray()
                            << QByteArray("t1234.tx T1234.TX\n");
  QTest::newRow("lookahead") << QStringLiteral("(t[0-9]{4}(?=\\.tx))") << QByteArray()
                             << QByteArray("t1234.tx t1234.png\n");
  QTest::newRow("quoted") << QStringLiteral("(\\Qt.\\E[0-9]{2}ab)") << QByteArray() << QByteArray("t.12ab tx12ab\n");
}

// A literal that every match holds is found first and the pattern run only
// around its hits; what is found, in what order, is what the pattern finds
// over the whole text, in one piece and cut into small pieces, blocks and
// passes whose seams cut through matches.
void tst_FindString::literalAhead()
{
  QFETCH(QString, pattern);
  QFETCH(QByteArray, literal);
  QFETCH(QByteArray, line);

  const KFindPattern compiled(pattern);
  QVERIFY2(compiled.isValid(), qPrintable(compiled.errorString()));
  QCOMPARE(compiled.requiredLiteral(), literal);

  const qint64 nPiece = 1021;
  QByteArray text;
  while (text.size() < 24000)
    text += line;
  const QString strFile = m_dir.filePath(QStringLiteral("literal_%1.txt").arg(QTest::currentDataTag()).replace(' ', '_'));
  QVERIFY(WriteFile(strFile, text));
  const QList<QPair<qint64, QString>> expected = GrepPerl(strFile, pattern);
  QVERIFY(expected.size() * line.size() >= text.size());
  QStringList inOrder;
  bool bStraddles = false;
  for (const auto& match : expected) {
    inOrder.append(match.second);
    const qint64 nEnd = match.first + match.second.toUtf8().size();
    bStraddles = bStraddles || nEnd / nPiece > match.first / nPiece;
  }
  QVERIFY(bStraddles);

  QStringList found;
  compiled.search(text.constData(), text.size(), 0, text.size(), found);
  QCOMPARE(found, inOrder);

  KFindString finder;
  finder.setSizes(4099, nPiece, 2, 64);
  QVERIFY(finder.findString(strFile, pattern, KFindString::FM_SYNC));
  QVERIFY2(finder.errorString().isEmpty(), qPrintable(finder.errorString()));
  found = finder.results();
  found.sort();
  inOrder.sort();
  QCOMPARE(found, inOrder);
}

void tst_FindString::utf8UnderOtherCodePage_data()
{
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<QStringList>("expected");

  const QString strTexture = QStringLiteral("(纹理_[0-9]+/t.x[0-9]+\\.tx)");
  QTest::newRow("two- and three-byte characters")
    << QByteArray("a 纹理_1/tëx1.tx b 纹理_2/t€x2.tx\n") << strTexture
    << QStringList{QStringLiteral("纹理_1/tëx1.tx"), QStringLiteral("纹理_2/t€x2.tx")};
  // A four-byte character is UTF-8 as much as the others are.
  QTest::newRow("four-byte characters")
    << QByteArray("a 纹理_1/tëx1.tx b 纹理_2/t😀x2.tx\n") << strTexture
    << QStringList{QStringLiteral("纹理_1/tëx1.tx"), QStringLiteral("纹理_2/t😀x2.tx")};
  // Bytes that are not UTF-8 are read in the local code page.
  QTest::newRow("bytes of the local code page")
    << QByteArray("caf\xe9 tex_1.png \xe0 tex_22.png\n") << QStringLiteral("(caf. tex_[0-9]+\\.png)")
    << QStringList{QStringLiteral("café tex_1.png")};
}

// A UTF-8 file is matched as UTF-8 whatever the local code page is.
void tst_FindString::utf8UnderOtherCodePage()
{
  QFETCH(QByteArray, text);
  QFETCH(QString, pattern);
  QFETCH(QStringList, expected);

  if (QTextCodec::codecForName("System"))
    QSKIP("the local code page here is the codec named System");
  const LocalCodePage latin1("ISO-8859-1");
  QCOMPARE(QTextCodec::codecForLocale()->mibEnum(), 4);
  const QString strFile = m_dir.filePath(QStringLiteral("codepage_%1.txt").arg(QTest::currentDataTag()).replace(' ', '_'));
  QVERIFY(WriteFile(strFile, text));
  KFindString finder;
  finder.setSizes(16, 7, 2, 24);
  QVERIFY(finder.findString(strFile, pattern, KFindString::FM_SYNC));
  QVERIFY2(finder.errorString().isEmpty(), qPrintable(finder.errorString()));
  QStringList found = finder.results();
  found.sort();
  QCOMPARE(found, expected);
}

// A file that is not in memory is read in by the search in 2 MiB pieces of
// the page cache, so that its mappings (the search's and every later one)
// take an entry per 2 MiB and not per page.
void tst_FindString::coldFileReadInHugePages()
{
#ifndef Q_OS_LINUX
  QSKIP("huge pages of files are a Linux matter");
#else
  const QString strProbe = m_dir.filePath(QStringLiteral("huge_probe.txt"));
  QVERIFY(WriteColdFile(strProbe, 8, "tex_1.png"));
  const qint64 nProbe = FilePmdMappedKiB(strProbe, true);
  QFile::remove(strProbe);
  if (nProbe <= 0)
    QSKIP("this kernel or file system keeps no file in 2 MiB pieces");

  const qint64 nMiB = 48;
  const QString strFile = m_dir.filePath(QStringLiteral("huge_cold.txt"));
  QVERIFY(WriteColdFile(strFile, nMiB, "tex_4242.png"));
  KFindString finder;
  QVERIFY(finder.findString(strFile, PATTERN, KFindString::FM_SYNC));
  QVERIFY2(finder.errorString().isEmpty(), qPrintable(finder.errorString()));
  QCOMPARE(finder.results().size(), int(nMiB));
  // Without advice of its own, a mapping takes the pieces the search left.
  // The first MiBs, read by the check that the file is UTF-8, may stay in
  // small pieces.
  const qint64 nHuge = FilePmdMappedKiB(strFile, false);
  QFile::remove(strFile);
  QVERIFY2(nHuge >= nMiB * 1024 / 2,
           qPrintable(QStringLiteral("%1 KiB of %2 MiB in 2 MiB pieces").arg(nHuge).arg(nMiB)));
#endif
}

QTEST_GUILESS_MAIN(tst_FindString)
#include "tst_findstring.moc"
