/*
 * Checks how typed frame text such as "1,5-10x2" becomes the job's normalised text and a set of
 * marked frames, and how the first, middle and last frame to pre-render are picked from such text.
 * ParseFrameSettings rewrites the text in place, fills the marks and reports dropped steps of 0
 * through a log callback. ParsePreRenderFrames changes its three frame arguments in place and
 * leaves them alone when nothing is marked. Large frame numbers are covered for both overflow and
 * memory use.
 */
#include "vns_framesettings.h"

#include <QtTest>

#include <sys/resource.h>

namespace {

qint64 PeakResidentKb()
{
  // Linux gives ru_maxrss in kilobytes. It is a high-water mark that does not fall when memory is
  // freed, so the difference of two readings shows how far the peak grew.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

} // namespace

// Typed frames are normalised into the job's frame text, and the frames to
// pre-render are found among the ones they mark.
class tst_FrameSettings : public QObject
{
  Q_OBJECT

private slots:
  void normalise_data();
  void normalise();
  void preRenderFrames_data();
  void preRenderFrames();
  void frameText();
};

void tst_FrameSettings::normalise_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("step");
  QTest::addColumn<int>("framesPerTask");
  QTest::addColumn<QString>("normalised");
  QTest::addColumn<qint64>("size");
  // Frames that must be marked and must not be; with a size up to 100 the
  // marked list is complete and every other frame is checked unmarked.
  QTest::addColumn<QList<qint64>>("marked");
  QTest::addColumn<QList<qint64>>("unmarked");
  QTest::addColumn<bool>("logged");

  QList<qint64> threeParts{1, 5, 7, 9};
  for (qint64 f = 20; f <= 30; ++f)
    threeParts.append(f);
  // The passed step 3 and 8 frames per task fill in what a part leaves out: "1" becomes 1-1x3a8,
  // "5-10x2" gets a8, and the last part has its own four fields. The size is the largest frame
  // plus one, 30 + 1 = 31.
  QTest::newRow("three parts") << "1,5-10x2,20-30x1a4" << 3 << 8 << "1-1x3a8,5-10x2a8,20-30x1a4" << qint64(31)
                               << threeParts << QList<qint64>() << false;
  QTest::newRow("two fields dropped") << "1-5,7" << 1 << 1 << "7-7x1a1" << qint64(8) << QList<qint64>{7}
                                      << QList<qint64>() << false;
  // A dropped part still counts for the size: its second field is 2, so the size is 3 with nothing
  // marked.
  QTest::newRow("five fields dropped") << "1-2x3a4-5" << 1 << 1 << "" << qint64(3) << QList<qint64>()
                                       << QList<qint64>() << false;
  QTest::newRow("empty text") << "" << 1 << 1 << "" << qint64(0) << QList<qint64>() << QList<qint64>() << false;
  QTest::newRow("commas only") << ",,," << 1 << 1 << "" << qint64(0) << QList<qint64>() << QList<qint64>()
                               << false;
  // "abc" reads as 0 and gives 0-0x2a3. "4-bx1" becomes 4-0x1a3, which stays in the text but marks
  // nothing because its start lies after its end.
  QTest::newRow("not a number reads 0") << "abc,4-bx1" << 2 << 3 << "0-0x2a3,4-0x1a3" << qint64(1)
                                        << QList<qint64>{0} << QList<qint64>() << false;
  QTest::newRow("empty fields skipped") << "1--5xx2" << 1 << 1 << "1-5x2a1" << qint64(6) << QList<qint64>{1, 3, 5}
                                        << QList<qint64>() << false;
  QTest::newRow("four fields as typed") << "1-9x4a2" << 7 << 8 << "1-9x4a2" << qint64(10) << QList<qint64>{1, 5, 9}
                                        << QList<qint64>() << false;
  QTest::newRow("singles in a row") << "4,5,6,10" << 1 << 1 << "4-4x1a1,5-5x1a1,6-6x1a1,10-10x1a1" << qint64(11)
                                    << QList<qint64>{4, 5, 6, 10} << QList<qint64>() << false;
  QTest::newRow("a stepped range and the frame after it") << "1-5x2,6" << 1 << 1 << "1-5x2a1,6-6x1a1" << qint64(7)
                                                          << QList<qint64>{1, 3, 5, 6} << QList<qint64>() << false;
  // A step of 0 would never reach the end of the range. The part leaves the text and a line is
  // logged, yet its end frame 10 still makes the size 11.
  QTest::newRow("step 0 dropped") << "1-10x0,5" << 1 << 1 << "5-5x1a1" << qint64(11) << QList<qint64>{5}
                                  << QList<qint64>() << true;
  QTest::newRow("step 0 with four fields") << "1-10x0a3" << 1 << 1 << "" << qint64(11) << QList<qint64>()
                                           << QList<qint64>() << true;
  // The size is 2147483647 + 1, one more than an int holds, hence the qint64. The stepped part has
  // to stop at 2000000000, as one more step would pass the int range.
  QTest::newRow("largest int") << "2147483647,0-2147483647x1000000000" << 1 << 1
                               << "2147483647-2147483647x1a1,0-2147483647x1000000000a1" << qint64(2147483648LL)
                               << QList<qint64>{0, 1000000000, 2000000000, 2147483647}
                               << QList<qint64>{1, 999999999, 2147483646} << false;
  // start + step passes the int range: only the start is marked.
  QTest::newRow("step beyond the int range") << "2147483600-2147483647x100" << 1 << 1
                                             << "2147483600-2147483647x100a1" << qint64(2147483648LL)
                                             << QList<qint64>{2147483600} << QList<qint64>{2147483647, 2147483601}
                                             << false;
}

void tst_FrameSettings::normalise()
{
  QFETCH(QString, text);
  QFETCH(int, step);
  QFETCH(int, framesPerTask);
  QFETCH(QString, normalised);
  QFETCH(qint64, size);
  QFETCH(QList<qint64>, marked);
  QFETCH(QList<qint64>, unmarked);
  QFETCH(bool, logged);

  QStringList lines;
  VNFrameSettings::Marks marks;
  // Even one bit per frame would take 256 MiB for 2^31 frames, four times the 64 MiB allowed
  // below.
  const qint64 nPeakBefore = PeakResidentKb();
  VNFrameSettings::ParseFrameSettings(marks, step, framesPerTask, text,
                                      [&lines](const QString& strLine) { lines.append(strLine); });
  // A frame number near 2^31 must not cost a flag per frame.
  QVERIFY2(PeakResidentKb() - nPeakBefore < 64 * 1024, "the marks grew with the largest frame number");

  QCOMPARE(text, normalised);
  QCOMPARE(marks.size(), size);
  for (qint64 nFrame : marked)
    QVERIFY2(marks.isMarked(nFrame), qPrintable(QString::number(nFrame)));
  for (qint64 nFrame : unmarked)
    QVERIFY2(!marks.isMarked(nFrame), qPrintable(QString::number(nFrame)));
  if (size <= 100) {
    // Goes two frames past the end, so that asking for a frame outside the marks is shown to
    // answer unmarked.
    for (qint64 nFrame = 0; nFrame < size + 2; ++nFrame)
      QCOMPARE(marks.isMarked(nFrame), marked.contains(nFrame));
  }
  QCOMPARE(!lines.isEmpty(), logged);
}

void tst_FrameSettings::preRenderFrames_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<QList<int>>("given"); // first, middle, last as passed in
  QTest::addColumn<QList<int>>("found");

  // Negative values that no row expects back, so an argument left unwritten shows up as a
  // difference.
  const QList<int> given{-7, -8, -9};
  // The middle is the marked frame nearest to halfway between first and last: (3 + 9) / 2 = 6, and
  // 4 is nearer than 9.
  QTest::newRow("marks 3, 4, 9") << "3,4,9" << given << QList<int>{3, 4, 9};
  QTest::newRow("three parts") << "1,5-10x2,20-30x1a4" << given << QList<int>{1, 20, 30};
  // Halfway is 5, and both 2 and 8 lie 3 away from it; the tie goes to 8.
  QTest::newRow("same distance: the upper") << "2,8" << given << QList<int>{2, 8, 8};
  QTest::newRow("singles in a row") << "4,5,6,10" << given << QList<int>{4, 6, 10};
  QTest::newRow("range") << "1-100x1" << given << QList<int>{1, 50, 100};
  QTest::newRow("single frame") << "7" << given << QList<int>{7, 7, 7};
  QTest::newRow("stepped range") << "0-2000000000x1000000000" << given << QList<int>{0, 1000000000, 2000000000};
  // Halfway rounds down to 1073741823, which is one nearer to 0 than to 2147483647, so this is no
  // tie. The sum or difference of the two ends must not overflow on the way.
  QTest::newRow("ends of the int range") << "0,2147483647" << given << QList<int>{0, 0, 2147483647};
  QTest::newRow("nothing marked") << "5-1x1" << QList<int>{10, 15, 20} << QList<int>{10, 15, 20};
  QTest::newRow("empty text") << "" << QList<int>{10, 15, 20} << QList<int>{10, 15, 20};
  QTest::newRow("only a step of 0") << "1-9x0" << QList<int>{1, 5, 9} << QList<int>{1, 5, 9};
}

void tst_FrameSettings::preRenderFrames()
{
  QFETCH(QString, text);
  QFETCH(QList<int>, given);
  QFETCH(QList<int>, found);

  int nFirst = given.at(0);
  int nMiddle = given.at(1);
  int nLast = given.at(2);
  VNFrameSettings::ParsePreRenderFrames(nFirst, nMiddle, nLast, 1, 1, text);
  QCOMPARE((QList<int>{nFirst, nMiddle, nLast}), found);
}

void tst_FrameSettings::frameText()
{
  QCOMPARE(VNFrameSettings::FrameText(1, 100, 2, 10), QStringLiteral("1-100x2a10"));
  // A negative start keeps its minus sign in front of the dash that separates the fields.
  QCOMPARE(VNFrameSettings::FrameText(-5, 0, 1, 1), QStringLiteral("-5-0x1a1"));
}

QTEST_APPLESS_MAIN(tst_FrameSettings)
#include "tst_framesettings.moc"
