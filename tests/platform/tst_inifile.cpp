// The mend of INI files before they are opened: one pass that leaves
// nothing to mend, and a rewrite under the settings library's lock.

#include "vns_inifile.h"
#include "vns_iniline.h"
#include "vns_saveinbetween.h"
#include "vns_testfiles.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class tst_IniFile : public QObject
{
  Q_OBJECT

private slots:
  void mendLeavesNothingToMend_data();
  void mendLeavesNothingToMend();
  void aSaveDuringTheMendIsKept();
};

void tst_IniFile::mendLeavesNothingToMend_data()
{
  QTest::addColumn<QByteArray>("damaged");
  QTest::addColumn<QByteArray>("mended");

  // A value left open over its line end, and a last line ending in a lone
  // backslash that the open quote takes in: both are met in the one pass.
  QTest::newRow("value left open, last line ending in a backslash")
      << QByteArray("[a]\nx=\"abc\nq\\") << QByteArray("[a]\nx=\"abc\"\nq\\");
  QTest::newRow("the same with CR LF")
      << QByteArray("[a]\r\nx=\"abc\r\nq\\") << QByteArray("[a]\r\nx=\"abc\"\r\nq\\");
  QTest::newRow("escaped line end left open, last line ending in a backslash")
      << QByteArray("[a]\nx=\"C:\\out\\\nq\\") << QByteArray("[a]\nx=\"C:\\out\\\\\"\nq\\");
  QTest::newRow("values left open one after another")
      << QByteArray("[a]\nx=\"1\ny=\"2\nz=\"3\nq\\")
      << QByteArray("[a]\nx=\"1\"\ny=\"2\"\nz=\"3\"\nq\\");
  QTest::newRow("group name left open")
      << QByteArray("\xef\xbb\xbf[a\"b\n[c]\nk=\\") << QByteArray("\xef\xbb\xbf[a\"b\"\n[c]\nk=\\");
}

// One mend leaves what a second finds whole: a file is rewritten once, not
// again at every open.
void tst_IniFile::mendLeavesNothingToMend()
{
  QFETCH(QByteArray, damaged);
  QFETCH(QByteArray, mended);

  QByteArray text = damaged;
  QVERIFY(VNMendIniText(text));
  QCOMPARE(text, mended);
  QVERIFY(!VNMendIniText(text));
  QCOMPARE(text, mended);

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath("users.ini");
  QVERIFY(VNWriteFile(path, damaged));
  QVERIFY(VNMendIniFile(path));
  QCOMPARE(VNReadFile(path), mended);
  QVERIFY(!VNMendIniFile(path));
  QCOMPARE(VNReadFile(path), mended);
}

// Another program saves the file while the mend has read it and not yet
// written it: the mend holds the settings library's lock, the save waits
// for it and lands on the mended file.
void tst_IniFile::aSaveDuringTheMendIsKept()
{
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath("users.ini");
  QVERIFY(VNWriteFile(path, "[vns.general]\nname=\"Zoduda\n[vns.account.ann]\nretry=3\n"));

  VNSaveInBetween save("vns.account.ann/prerender", "1");
  QVERIFY(VNMendIniFile(path));
  QVERIFY(save.Saved(30000));

  QSettings file(path, QSettings::IniFormat);
  QCOMPARE(file.allKeys().size(), 3);
  QCOMPARE(file.value("vns.general/name").toString(), QStringLiteral("Zoduda"));
  QCOMPARE(file.value("vns.account.ann/retry").toInt(), 3);
  QCOMPARE(file.value("vns.account.ann/prerender").toInt(), 1);
}

QTEST_GUILESS_MAIN(tst_IniFile)
#include "tst_inifile.moc"
