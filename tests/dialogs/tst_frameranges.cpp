// The customised frame expression: the check with its accepted parts and
// frame count, the frame set, and the first, middle and last frame picked
// from it; and the frame_ranges tool that prints the three.

#include "vns_kregexp.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString Frames(int nCount, const QString& strPart)
{
  QStringList parts;
  for (int i = 0; i < nCount; ++i)
    parts << strPart.arg(i);
  return parts.join(QLatin1Char(','));
}

QList<int> SetFrames(const QByteArray& set)
{
  QList<int> frames;
  for (int i = 0; i < set.size(); ++i) {
    if (set.at(i))
      frames << i;
  }
  return frames;
}

} // namespace

class tst_FrameRanges : public QObject
{
  Q_OBJECT

private slots:
  void expressions_data();
  void expressions();
  void tool();
};

void tst_FrameRanges::expressions_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<QStringList>("parts");
  QTest::addColumn<int>("count");
  QTest::addColumn<int>("length");
  // The frames of the set; empty for a run from the first to the last
  // picked frame.
  QTest::addColumn<QList<int>>("set");
  // First, middle, last; -1 where the set holds no frame.
  QTest::addColumn<QList<int>>("picked");

  const QList<int> none{-1, -1, -1};
  QTest::newRow("empty") << "" << false << QStringList() << 0 << 0 << QList<int>() << none;
  QTest::newRow("empty parts skipped") << ",5," << true << QStringList{"5"} << 1 << 6 << QList<int>{5}
                                       << QList<int>{5, 5, 5};
  QTest::newRow("blank rejects its part") << "1, 2" << false << QStringList{"1"} << 1 << 2 << QList<int>{1}
                                          << QList<int>{1, 1, 1};
  QTest::newRow("two frames") << "1,2" << true << QStringList{"1", "2"} << 2 << 3 << QList<int>{1, 2}
                              << QList<int>{1, 1, 2};
  QTest::newRow("five digits") << "12345" << false << QStringList() << 0 << 0 << QList<int>() << none;
  QTest::newRow("four digits") << "9999" << true << QStringList{"9999"} << 1 << 10000 << QList<int>{9999}
                               << QList<int>{9999, 9999, 9999};
  QTest::newRow("sign") << "-5" << false << QStringList() << 0 << 0 << QList<int>() << none;
  QTest::newRow("letter") << "5,b" << false << QStringList{"5"} << 1 << 6 << QList<int>{5}
                          << QList<int>{5, 5, 5};
  // A range whose end is below its start: rejected by the check; it sizes
  // the set but names no frame in it.
  QTest::newRow("end below start") << "10-1x1" << false << QStringList() << 0 << 2 << QList<int>() << none;
  QTest::newRow("end below start beside a frame")
      << "9-3x1,2" << false << QStringList() << 0 << 4 << QList<int>{2} << QList<int>{2, 2, 2};
  QTest::newRow("step as long as the range") << "1-10x10" << true << QStringList{"1-10x10"} << 0 << 11
                                             << QList<int>{1} << QList<int>{1, 1, 1};
  QTest::newRow("step longer than the range") << "1-10x11" << false << QStringList() << 0 << 11 << QList<int>{1}
                                              << QList<int>{1, 1, 1};
  QTest::newRow("no frames per task") << "1-10x2a0" << false << QStringList() << 0 << 11
                                      << QList<int>{1, 3, 5, 7, 9} << QList<int>{1, 5, 9};
  QTest::newRow("one frame per task") << "1-10x2a1" << true << QStringList{"1-10x2a1"} << 4 << 11
                                      << QList<int>{1, 3, 5, 7, 9} << QList<int>{1, 5, 9};
  QTest::newRow("1000 counted") << "0-1000x1" << true << QStringList{"0-1000x1"} << 1000 << 1001
                                << QList<int>() << QList<int>{0, 500, 1000};
  QTest::newRow("1001 counted") << "0-1001x1" << false << QStringList() << 1001 << 1002 << QList<int>()
                                << QList<int>{0, 500, 1001};
  QStringList thousand;
  for (int i = 0; i < 1000; ++i)
    thousand << QString::number(i);
  QTest::newRow("1001 single frames") << Frames(1001, QStringLiteral("%1")) << false << thousand << 1001 << 1001
                                      << QList<int>() << QList<int>{0, 500, 1000};
  // The count gives a range of one frame nothing: the frames named are
  // capped as well, at what one range within the count names.
  QStringList oneFrameRanges = Frames(2500, QStringLiteral("%1-%1x1")).split(QLatin1Char(','));
  QTest::newRow("one-frame ranges past the frames")
      << oneFrameRanges.join(QLatin1Char(',')) << false << QStringList(oneFrameRanges.mid(0, 1001)) << 0 << 2500 << QList<int>()
      << QList<int>{0, 1249, 2499};
  QTest::newRow("a frame named twice") << "1-1000x1,5" << true << QStringList{"1-1000x1", "5"} << 1000 << 1001
                                       << QList<int>() << QList<int>{1, 500, 1000};
  QTest::newRow("one frame past the count") << "1-1000x1,5,6" << false << QStringList{"1-1000x1", "5"} << 1001
                                            << 1001 << QList<int>() << QList<int>{1, 500, 1000};
  QTest::newRow("1001 frames within the count")
      << "0-999x1,1000-1000x1" << true << QStringList{"0-999x1", "1000-1000x1"} << 999 << 1001 << QList<int>()
      << QList<int>{0, 500, 1000};
  QTest::newRow("1002 frames within the count")
      << "0-1000x1,1001-1001x1" << false << QStringList{"0-1000x1"} << 1000 << 1002 << QList<int>()
      << QList<int>{0, 500, 1001};
  QTest::newRow("counts add up") << "3,1-4x1,7-9x1" << true << QStringList{"3", "1-4x1", "7-9x1"} << 6 << 10
                                 << QList<int>{1, 2, 3, 4, 7, 8, 9} << QList<int>{1, 4, 9};
  QTest::newRow("frame 0") << "0" << true << QStringList{"0"} << 1 << 1 << QList<int>{0} << QList<int>{0, 0, 0};
  QTest::newRow("middle below the midpoint") << "1-10x4,20" << true << QStringList{"1-10x4", "20"} << 3 << 21
                                             << QList<int>{1, 5, 9, 20} << QList<int>{1, 9, 20};
  QTest::newRow("middle above wins") << "0,4,6,10" << true << QStringList{"0", "4", "6", "10"} << 4 << 11
                                     << QList<int>{0, 4, 6, 10} << QList<int>{0, 6, 10};
  QTest::newRow("middle on the midpoint") << "1-10x4" << true << QStringList{"1-10x4"} << 2 << 11
                                          << QList<int>{1, 5, 9} << QList<int>{1, 5, 9};
  QTest::newRow("steps and a frame") << "1-9x2,20" << true << QStringList{"1-9x2", "20"} << 5 << 21
                                     << QList<int>{1, 3, 5, 7, 9, 20} << QList<int>{1, 9, 20};

  // Digits are ASCII digits.
  QTest::newRow("other decimal digits") << QString::fromUtf8("\u0661-\u0663x1") << false << QStringList() << 0 << 0
                                        << QList<int>() << none;
  // The patterns' end also matches before a closing line break.
  QTest::newRow("closing line break") << "5\n" << true << QStringList{"5\n"} << 1 << 6 << QList<int>{5}
                                      << QList<int>{5, 5, 5};
  QTest::newRow("other characters") << QString::fromUtf8("1\u00b2") << false << QStringList() << 0 << 0
                                    << QList<int>() << none;

  // A step of 0 neither divides by zero nor expands forever: rejected, and
  // the part adds no frame.
  QTest::newRow("step 0") << "1-10x0" << false << QStringList() << 0 << 0 << QList<int>() << none;
  QTest::newRow("step 0 with frames per task") << "1-10x0a2" << false << QStringList() << 0 << 0 << QList<int>()
                                               << none;
  QTest::newRow("step 0 after a frame") << "5,1-10x0" << false << QStringList{"5"} << 1 << 6 << QList<int>{5}
                                        << QList<int>{5, 5, 5};
  // Commas alone name no frame.
  QTest::newRow("commas only") << ",,," << false << QStringList() << 0 << 0 << QList<int>() << none;
  // Unchecked field text: a huge range is no part of the three forms and
  // allocates nothing.
  QTest::newRow("huge range") << "1-2000000000x1" << false << QStringList() << 0 << 0 << QList<int>() << none;
  QTest::newRow("largest range") << "0-9999x1" << false << QStringList() << 9999 << 10000 << QList<int>()
                                 << QList<int>{0, 4999, 9999};
  // Zero-count parts fill the longest field and are all accepted.
  const QString strLong = QVector<QString>(5461, QStringLiteral("5-5x1")).toList().join(QLatin1Char(','));
  QTest::newRow("longest field") << strLong << true << strLong.split(QLatin1Char(',')) << 0 << 6 << QList<int>{5}
                                 << QList<int>{5, 5, 5};
}

void tst_FrameRanges::expressions()
{
  QFETCH(QString, text);
  QFETCH(bool, valid);
  QFETCH(QStringList, parts);
  QFETCH(int, count);
  QFETCH(int, length);
  QFETCH(QList<int>, set);
  QFETCH(QList<int>, picked);

  VNKRegExp regExp;
  // The check appends to what the list holds and never clears it.
  QStringList lstParts{QStringLiteral("earlier")};
  bool bValid = !valid;
  regExp.CheckCustomizeFrames(text, &lstParts, &bValid);
  QCOMPARE(bValid, valid);
  QCOMPARE(lstParts.takeFirst(), QStringLiteral("earlier"));
  QCOMPARE(lstParts, parts);
  QCOMPARE(regExp.LastFrameCount(), count);

  const QByteArray frameSet = regExp.FrameSet(text);
  QCOMPARE(frameSet.size(), length);
  // A long run of frames is given by its first and last frame.
  if (set.isEmpty() && picked.first() >= 0) {
    for (int i = picked.first(); i <= picked.last(); ++i)
      set << i;
  }
  QCOMPARE(SetFrames(frameSet), set);

  int nFirst = -1;
  int nMiddle = -1;
  int nLast = -1;
  regExp.PickFrames(&nMiddle, &nFirst, &nLast, text);
  QCOMPARE((QList<int>{nFirst, nMiddle, nLast}), picked);

  // ASCII read as bytes gives the same, whole or one line a part (as a
  // file is read, a piece at a time).
  bool bAscii = !text.contains(QLatin1Char('\n'));
  for (const QChar ch : text)
    bAscii = bAscii && ch.unicode() < 0x80;
  if (!bAscii)
    return;
  const QByteArray bytes = text.toLatin1();
  for (const bool bLines : {false, true}) {
    VNKRegExp::Scan scan;
    if (bLines) {
      VNKRegExp::ForEachPart(bytes.constData(), bytes.size(), false, [&](int nStart, int nLength) {
        const QByteArray line = bytes.mid(nStart, nLength) + '\n';
        regExp.AddAsciiLines(line.constData(), line.size(), &scan);
        return true;
      });
    } else {
      regExp.AddAsciiLines(bytes.constData(), bytes.size(), &scan);
    }
    QCOMPARE(scan.Valid(), valid);
    QCOMPARE(scan.nParts, parts.size());
    QCOMPARE(scan.nCount, count);
    QCOMPARE(scan.FrameSet(), frameSet);
  }
}

void tst_FrameRanges::tool()
{
  const QString strTool = qEnvironmentVariable("VNS_TEST_BIN") + QStringLiteral("/frame_ranges");
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const auto write = [&folder](const char* name, const QByteArray& content) {
    QFile file(folder.filePath(QLatin1String(name)));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() ? file.fileName() : QString();
  };
  const QString strFile = write("parts.txt", "1-10x4\n20\n");
  // Empty parts, commas within a line, a line end of two characters.
  const QString strGaps = write("gaps.txt", "1-10x4,,20\n\n3\r\n");
  const QString strRefused = write("refused.txt", "5\n1-10x0\n7\n");
  QVERIFY(!strFile.isEmpty() && !strGaps.isEmpty() && !strRefused.isEmpty());

  struct Case
  {
    QStringList args;
    int nExit;
    QString strOutput;
  };
  const QList<Case> cases{
      {{"1-10x4,20"}, 0, "accepted\nparts: 1-10x4,20\ncount: 3\nlength: 21\nframes: 1 9 20\n"},
      {{"--repeat", "3", "--file", strFile}, 0, "accepted\nparts: 1-10x4,20\ncount: 3\nlength: 21\nframes: 1 9 20\n"},
      {{"--file", strGaps}, 0, "accepted\nparts: 1-10x4,20,3\ncount: 4\nlength: 21\nframes: 1 9 20\n"},
      {{"5,1-10x0"}, 1, "rejected at part 2\nparts: 5\ncount: 1\nlength: 6\nframes: 5 5 5\n"},
      {{"--file", strRefused}, 1, "rejected at part 2\nparts: 5\ncount: 1\nlength: 8\nframes: 5 7 7\n"},
      {{",,,"}, 1, "rejected at part 0\nparts: \ncount: 0\nlength: 0\nframes: none\n"},
      {{"--repeat", "0", "1"}, 2, ""},
      {{"--file", folder.filePath(QStringLiteral("missing.txt"))}, 2, ""},
  };
  for (const Case& c : cases) {
    QProcess tool;
    tool.start(strTool, c.args);
    QVERIFY2(tool.waitForFinished(30000), qPrintable(c.args.join(' ')));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), c.nExit);
    QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()), c.strOutput);
  }
}

QTEST_GUILESS_MAIN(tst_FrameRanges)
#include "tst_frameranges.moc"
