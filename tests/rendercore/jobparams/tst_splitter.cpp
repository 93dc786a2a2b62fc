/*
 * Checks the arithmetic that cuts an image into rectangles, either as a grid or as strips along
 * one side. A table-driven test takes its input and expected edges from the _data slot of the same
 * name, and QFETCH pulls a row's columns by name. Helpers flatten the returned lists of maps into
 * plain integers, so one comparison covers a whole result, order included. Edges are inclusive
 * pixel indices: 1920 pixels run from 0 to 1919.
 */
#include "vns_splitter.h"

#include <QtTest>

namespace {

using Box = QList<int>; // left, right, bottom, top

QList<Box> Boxes(const QVariantList& regions)
{
  QList<Box> boxes;
  for (const QVariant& entry : regions) {
    const QVariantMap region = entry.toMap();
    boxes.append({region.value("left").toInt(), region.value("right").toInt(), region.value("bottom").toInt(),
                  region.value("top").toInt()});
  }
  return boxes;
}

// changedsmall, changedlarge, fixedsmall, fixedlarge of each strip.
QList<QList<int>> Strips(const QVariantList& strips)
{
  QList<QList<int>> found;
  for (const QVariant& entry : strips) {
    const QVariantMap strip = entry.toMap();
    found.append({strip.value("changedsmall").toInt(), strip.value("changedlarge").toInt(),
                  strip.value("fixedsmall").toInt(), strip.value("fixedlarge").toInt()});
  }
  return found;
}

// Every column range crossed with every row range, column by column.
QList<Box> Grid(const QList<QPair<int, int>>& columns, const QList<QPair<int, int>>& rows)
{
  QList<Box> boxes;
  // Columns are the outer loop because lists are compared position by position: a 2 x 2 grid is
  // expected as both cells of the first column, then both of the second.
  for (const auto& column : columns) {
    for (const auto& row : rows)
      boxes.append({column.first, column.second, row.first, row.second});
  }
  return boxes;
}

} // namespace

// The regions of regional rendering: the grid, the strips and their border
// rules, and the counts that cannot form a grid.
class tst_Splitter : public QObject
{
  Q_OBJECT

private slots:
  void factors_data();
  void factors();
  void crossSplit_data();
  void crossSplit();
  void noGrid_data();
  void noGrid();
  void stripsAndRegions();
  void callByName();
};

void tst_Splitter::factors_data()
{
  QTest::addColumn<int>("number");
  QTest::addColumn<int>("small");
  QTest::addColumn<int>("large");
  // -1: left as it came.
  const int untouched = -1;
  // The two results multiply back to the number, but the first is not always the smaller: 12 gives
  // 4 and 3, 10 gives 2 and 5. The primes 2 and 3 come back with a 1, while 5, 7, 11 and 13 are
  // left alone. Near the top of int, 42966 * 49981 = 2147483646.
  const QList<QList<int>> table{{2, 2, 1},   {3, 3, 1},   {4, 2, 2},   {5, untouched, untouched},
                                {6, 3, 2},   {7, untouched, untouched}, {8, 4, 2}, {9, 3, 3},
                                {10, 2, 5},  {11, untouched, untouched}, {12, 4, 3}, {13, untouched, untouched},
                                {14, 2, 7},  {15, 5, 3},  {16, 4, 4},  {1, untouched, untouched},
                                {0, untouched, untouched}, {-12, untouched, untouched},
                                {2147483647, untouched, untouched}, {2147483646, 42966, 49981},
                                {1073741824, 32768, 32768}};
  for (const QList<int>& row : table)
    QTest::addRow("%d", row.at(0)) << row.at(0) << row.at(1) << row.at(2);
}

void tst_Splitter::factors()
{
  QFETCH(int, number);
  QFETCH(int, small);
  QFETCH(int, large);
  VNSplitter splitter;
  // No factor can be -1, so a -1 after the call shows that the output was not written.
  int nSmall = -1;
  int nLarge = -1;
  splitter.Factorization(number, nSmall, nLarge);
  QCOMPARE(nSmall, small);
  QCOMPARE(nLarge, large);
}

void tst_Splitter::crossSplit_data()
{
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<int>("count");
  QTest::addColumn<int>("overlap");
  QTest::addColumn<QList<Box>>("regions");

  // Cells of 960 columns grow by the overlap at their shared border: the first ends at 959 + 2 =
  // 961, the second starts at 960 - 2 = 958. Outer edges stay on the image.
  QTest::newRow("4 on 1920 x 1080") << 1920 << 1080 << 4 << 2
                                    << Grid({{0, 961}, {958, 1919}}, {{0, 541}, {538, 1079}});
  // 6 factors into 3 and 2. A wide image takes the second factor for its columns and the first for
  // its rows; the tall image in the next row swaps them.
  QTest::newRow("6 wide") << 1920 << 1080 << 6 << 2
                          << Grid({{0, 961}, {958, 1919}}, {{0, 361}, {358, 721}, {718, 1079}});
  QTest::newRow("6 tall") << 1080 << 1920 << 6 << 2
                          << Grid({{0, 361}, {358, 721}, {718, 1079}}, {{0, 961}, {958, 1919}});
  QTest::newRow("10") << 1920 << 1080 << 10 << 2
                      << Grid({{0, 385}, {382, 769}, {766, 1153}, {1150, 1537}, {1534, 1919}},
                              {{0, 541}, {538, 1079}});
  QTest::newRow("9 without overlap") << 1920 << 1080 << 9 << 0
                                     << Grid({{0, 639}, {640, 1279}, {1280, 1919}}, {{0, 359}, {360, 719}, {720, 1079}});
  QTest::newRow("2 on a wide image: one column") << 1920 << 1080 << 2 << 2
                                                 << Grid({{0, 1919}}, {{0, 541}, {538, 1079}});
  // A square follows the tall rule: 8 gives 4 and 2, so four columns of 250 and two rows of 500.
  // The second column runs from 250 - 3 = 247 to 499 + 3 = 502.
  QTest::newRow("square takes the quotient for columns") << 1000 << 1000 << 8 << 3
                                                         << Grid({{0, 252}, {247, 502}, {497, 752}, {747, 999}},
                                                                 {{0, 502}, {497, 999}});
  QTest::newRow("overlap 5 passes") << 100 << 50 << 4 << 5 << Grid({{0, 54}, {45, 99}}, {{0, 29}, {20, 49}});
  // Cells narrower than the overlap: the regions end on the image.
  QTest::newRow("overlap wider than a cell") << 4 << 4 << 4 << 5 << Grid({{0, 3}, {0, 3}}, {{0, 3}, {0, 3}});
  QTest::newRow("one pixel per cell") << 2 << 2 << 4 << 0 << Grid({{0, 0}, {1, 1}}, {{0, 0}, {1, 1}});
}

void tst_Splitter::crossSplit()
{
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(int, count);
  QFETCH(int, overlap);
  QFETCH(QList<Box>, regions);
  VNSplitter splitter;
  QCOMPARE(Boxes(splitter.CrossSplit(width, height, count, overlap)), regions);
}

void tst_Splitter::noGrid_data()
{
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<int>("count");
  QTest::addColumn<int>("overlap");
  QTest::addColumn<QString>("line");

  QTest::newRow("overlap 6") << 1920 << 1080 << 4 << 6 << "overlap too large";
  QTest::newRow("negative overlap") << 1920 << 1080 << 4 << -1 << "negative overlap -1 refused";
  QTest::newRow("most negative overlap") << 1920 << 1080 << 4 << INT_MIN << "negative overlap -2147483648 refused";
  QTest::newRow("count 1") << 1920 << 1080 << 1 << 2 << "count 1 gives no grid";
  QTest::newRow("prime 5") << 1920 << 1080 << 5 << 2 << "count 5 gives no grid";
  QTest::newRow("prime 7") << 1920 << 1080 << 7 << 2 << "count 7 gives no grid";
  QTest::newRow("count 0") << 1920 << 1080 << 0 << 2 << "count 0 gives no grid";
  QTest::newRow("largest prime") << 1920 << 1080 << 2147483647 << 2 << "count 2147483647 gives no grid";
  // This count does factor, into 32768 x 32768, and that grid would fit at two pixels a cell each
  // way. It is refused all the same, so fitting the image is not enough.
  QTest::newRow("absurd count") << 65536 << 65536 << 1073741824 << 2 << "count 1073741824 gives no grid";
  QTest::newRow("no width") << 0 << 1080 << 4 << 2 << "grid 2 x 2 does not fit 0 x 1080";
  QTest::newRow("negative height") << 1920 << -5 << 4 << 2 << "grid 2 x 2 does not fit 1920 x -5";
  QTest::newRow("finer than the image") << 3 << 1080 << 16 << 0 << "grid 4 x 4 does not fit 3 x 1080";
}

void tst_Splitter::noGrid()
{
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(int, count);
  QFETCH(int, overlap);
  QFETCH(QString, line);
  VNSplitter splitter;
  // More than silencing: the test fails if this line never arrives, so the reason for the refusal
  // is checked along with the empty result.
  QTest::ignoreMessage(QtDebugMsg, qPrintable(line));
  // An overlap in the accepted range 0 to 5 must bring these two lines as well. Their values
  // differ with the count, so the patterns match just the start.
  if (overlap >= 0 && overlap <= 5) {
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^large: "));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^small: "));
  }
  QVERIFY(splitter.CrossSplit(width, height, count, overlap).isEmpty());
}

void tst_Splitter::stripsAndRegions()
{
  VNSplitter splitter;
  const QVariantList strips = splitter.Split(1920, 1080, 4, 2);
  // Strips() reads a missing key as 0, which is also a real edge, so the number of keys is checked
  // separately.
  for (const QVariant& entry : strips)
    QCOMPARE(entry.toMap().size(), 4);
  // Strips are 1920 / 4 = 480 wide before the overlap. The outer parentheses keep the macro from
  // splitting the list at its commas.
  QCOMPARE(Strips(strips), (QList<QList<int>>{{0, 481, 0, 1079}, {478, 961, 0, 1079}, {958, 1441, 0, 1079}, {1438, 1919, 0, 1079}}));

  // Wide: strips side by side; tall or square: stacked along the height.
  QTest::ignoreMessage(QtDebugMsg, "width: 1920");
  QTest::ignoreMessage(QtDebugMsg, "height: 1080");
  QTest::ignoreMessage(QtDebugMsg, "count: 4");
  QTest::ignoreMessage(QtDebugMsg, "overlap: 2");
  QTest::ignoreMessage(QtDebugMsg, "index: 3");
  QTest::ignoreMessage(QtDebugMsg, "left: 1438");
  QCOMPARE(Boxes(splitter.GetRegion(1920, 1080, 4, 2)),
           (QList<Box>{{0, 481, 0, 1079}, {478, 961, 0, 1079}, {958, 1441, 0, 1079}, {1438, 1919, 0, 1079}}));
  QCOMPARE(Boxes(splitter.GetRegion(1080, 1920, 4, 2)),
           (QList<Box>{{0, 1079, 0, 481}, {0, 1079, 478, 961}, {0, 1079, 958, 1441}, {0, 1079, 1438, 1919}}));
  QCOMPARE(Boxes(splitter.GetRegion(100, 100, 2, 0)), (QList<Box>{{0, 99, 0, 49}, {0, 99, 50, 99}}));

  // No strip from a count of 0, a negative count or more strips than pixels.
  QVERIFY(splitter.Split(1920, 1080, 0, 2).isEmpty());
  QVERIFY(splitter.Split(1920, 1080, -3, 2).isEmpty());
  QVERIFY(splitter.Split(10, 1080, 11, 0).isEmpty());
  // Nor from a negative overlap, or from more strips than one frame needs.
  QVERIFY(splitter.Split(1920, 1080, 4, -1).isEmpty());
  QVERIFY(splitter.Split(1000000, 10, 65537, 0).isEmpty());
  // The highest count accepted; 65537 above is refused although the width has pixels enough for
  // it.
  QCOMPARE(splitter.Split(1000000, 10, 65536, 0).size(), 65536);
  QVERIFY(splitter.GetRegion(1920, 1080, 4, INT_MIN).isEmpty());
  // An overlap wider than a strip, up to the largest int, ends on the image.
  QCOMPARE(Strips(splitter.Split(10, 5, 5, 3)), (QList<QList<int>>{{0, 4, 0, 4}, {0, 6, 0, 4}, {1, 8, 0, 4},
                                                                   {3, 9, 0, 4}, {5, 9, 0, 4}}));
  // INT_MAX added to an edge does not fit an int, so the limit to 0 and 9 has to hold without that
  // sum overflowing. Unlike the grid, strips accept an overlap above 5.
  QCOMPARE(Strips(splitter.Split(10, 5, 2, INT_MAX)), (QList<QList<int>>{{0, 9, 0, 4}, {0, 9, 0, 4}}));

  QCOMPARE(splitter.GetSmall(0, 2), 0);
  QCOMPARE(splitter.GetSmall(960, 2), 958);
  QCOMPARE(splitter.GetLarge(0, 2, 960, 2, 0, 1920), 961);
  // 1921 is one pixel more than two strips of 960. The last strip ends at 1920, not 1919, so the
  // odd column is not lost.
  QCOMPARE(splitter.GetLarge(960, 2, 960, 2, 1, 1921), 1920);
}

void tst_Splitter::callByName()
{
  VNSplitter splitter;
  QVariantList regions;
  // The connection must be direct, since a queued call cannot hand back a return value.
  // invokeMethod gives false when the name or the argument types fit no method.
  QVERIFY(QMetaObject::invokeMethod(&splitter, "CrossSplit", Qt::DirectConnection,
                                    Q_RETURN_ARG(QVariantList, regions), Q_ARG(int, 1920), Q_ARG(int, 1080),
                                    Q_ARG(int, 4), Q_ARG(int, 2)));
  QCOMPARE(Boxes(regions), Grid({{0, 961}, {958, 1919}}, {{0, 541}, {538, 1079}}));
  // indexOfSlot wants normalized signatures, without blanks or argument names, and gives -1 for a
  // method that is not a slot, even if C++ callers still compile.
  for (const char* pSlot : {"Factorization(int,int&,int&)", "GetSmall(int,int)", "GetLarge(int,int,int,int,int,int)",
                            "Split(int,int,int,int)", "GetRegion(int,int,int,int)"})
    QVERIFY2(splitter.metaObject()->indexOfSlot(pSlot) >= 0, pSlot);
}

QTEST_APPLESS_MAIN(tst_Splitter)
#include "tst_splitter.moc"
