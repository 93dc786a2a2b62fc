/*
 * Checks how QFtpDTP reads directory listings and its upload block size, and how QUrlInfo compares
 * and copies entries, all without a server. Tables feed parseListingLine() with Unix and DOS lines
 * it must accept and with lines it must refuse, and a separate test covers dates that come without
 * a year. The block size test writes an INI file, reads the size through the dtp of a QFtpPI, then
 * checks both the value used and what the file holds afterwards.
 */
#include "vns_ftpdtp.h"
#include "vns_ftppi.h"
#include "vns_urlinfo.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Listing lines as servers send them, and the upload block size read from
// the users file.
class TestFtpDtp : public QObject
{
  Q_OBJECT

private slots:
  void parseListingLine_data();
  void parseListingLine();
  void rejectsOtherLines_data();
  void rejectsOtherLines();
  void yearlessDateIsNeverAheadOfToday();
  void urlInfoComparisons();
  void uploadBlockSize_data();
  void uploadBlockSize();
};

void TestFtpDtp::parseListingLine_data()
{
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<QString>("name");
  QTest::addColumn<qint64>("size");
  QTest::addColumn<int>("permissions");
  QTest::addColumn<bool>("dir");
  QTest::addColumn<bool>("symLink");
  QTest::addColumn<QString>("owner");
  QTest::addColumn<QDateTime>("modified");

  // Permissions are octal: rwxr-xr-x gives 0755. A line with a year carries no time, so midnight
  // is expected. The trailing CRLF must not end up in the name.
  QTest::newRow("unix dir, two spaces before year") << QByteArray("drwxr-xr-x   3 ftp      ftp          4096 Apr 14  2000 scenes\r\n")
                                << "scenes" << qint64(4096) << 0755 << true << false << "ftp"
                                << QDateTime(QDate(2000, 4, 14), QTime(0, 0));
  QTest::newRow("pyftpdlib file") << QByteArray("-rw-r--r--   1 root     root      3000000 Dec 13  2021 big.bin\r\n")
                                  << "big.bin" << qint64(3000000) << 0644 << false << false << "root"
                                  << QDateTime(QDate(2021, 12, 13), QTime(0, 0));
  QTest::newRow("vsftpd numeric owner") << QByteArray("-rw-r--r--    1 102      105             6 Jan 03  2019 z.txt\r\n")
                                        << "z.txt" << qint64(6) << 0644 << false << false << "102"
                                        << QDateTime(QDate(2019, 1, 3), QTime(0, 0));
  QTest::newRow("single-digit day") << QByteArray("-rwx------   1 u g 10 Mar  5  2015 run.sh\r\n") << "run.sh"
                                    << qint64(10) << 0700 << false << false << "u"
                                    << QDateTime(QDate(2015, 3, 5), QTime(0, 0));
  QTest::newRow("name with spaces") << QByteArray("-rw-rw-rw-   1 owner group 1 Jun 30  2010 my scene v2.mb\r\n")
                                    << "my scene v2.mb" << qint64(1) << 0666 << false << false << "owner"
                                    << QDateTime(QDate(2010, 6, 30), QTime(0, 0));
  // A Unix link counts as both directory and link, and its name ends before " -> ", so "latest ->
  // v7" gives "latest".
  QTest::newRow("symlink cut before arrow") << QByteArray("lrwxrwxrwx   1 root root 7 Feb  1  2020 latest -> v7\r\n")
                                            << "latest" << qint64(7) << 0777 << true << true << "root"
                                            << QDateTime(QDate(2020, 2, 1), QTime(0, 0));
  // DOS dates are month-day-year: 06-05-03 03:19PM is 5 June 2003, 15:19. These lines name no
  // owner, so the owner stays empty although the test passes "nobody" to parseListingLine().
  QTest::newRow("dos file") << QByteArray("06-05-03  03:19PM                 1973 notes.txt\r\n") << "notes.txt"
                            << qint64(1973) << 0666 << false << false << ""
                            << QDateTime(QDate(2003, 6, 5), QTime(15, 19));
  // A <DIR> entry has no size and reports 0. The two-digit year 99 means 1999, while 03 and 10 in
  // the neighbouring rows mean 2003 and 2010.
  QTest::newRow("dos dir") << QByteArray("11-22-99  09:05AM       <DIR>          renders\r\n") << "renders"
                           << qint64(0) << 0666 << true << false << ""
                           << QDateTime(QDate(1999, 11, 22), QTime(9, 5));
  // 12:00AM is midnight, not noon. The .EXE ending adds the execute bits, turning 0666 into 0777,
  // and is matched in upper case too.
  QTest::newRow("dos executable") << QByteArray("01-02-10  12:00AM                  512 Setup.EXE\r\n")
                                  << "Setup.EXE" << qint64(512) << 0777 << false << false << ""
                                  << QDateTime(QDate(2010, 1, 2), QTime(0, 0));
  QTest::newRow("dos shortcut") << QByteArray("01-02-10  12:00AM                  512 Scene.lnk\r\n")
                                << "Scene.lnk" << qint64(512) << 0666 << false << true << ""
                                << QDateTime(QDate(2010, 1, 2), QTime(0, 0));
  QTest::newRow("dos four-digit year") << QByteArray("04-27-2021  09:09PM                   42 a.zip\r\n")
                                       << "a.zip" << qint64(42) << 0666 << false << false << ""
                                       << QDateTime(QDate(2021, 4, 27), QTime(21, 9));
}

void TestFtpDtp::parseListingLine()
{
  QFETCH(QByteArray, line);
  QUrlInfo info;
  QVERIFY(QFtpDTP::parseListingLine(line, QStringLiteral("nobody"), &info));
  QTEST(info.name(), "name");
  QTEST(info.size(), "size");
  QTEST(info.permissions(), "permissions");
  QTEST(info.isDir(), "dir");
  QTEST(info.isSymLink(), "symLink");
  QTEST(info.owner(), "owner");
  QTEST(info.lastModified(), "modified");
  QFETCH(bool, dir);
  QFETCH(bool, symLink);
  // A DOS shortcut is a link and still a file, because its line starts with a digit; a Unix link
  // line starts with 'l' and is not a file.
  QCOMPARE(info.isFile(), !dir && !(symLink && line.startsWith('l')));
}

void TestFtpDtp::rejectsOtherLines_data()
{
  QTest::addColumn<QByteArray>("line");
  QTest::newRow("empty") << QByteArray();
  QTest::newRow("total line") << QByteArray("total 12\r\n");
  QTest::newRow("missing folder") << QByteArray("ls: /x: No such file or directory\r\n");
  // The permission field has only 7 characters instead of 10, so the line must fail although the
  // rest of it is well formed.
  QTest::newRow("short permissions") << QByteArray("drwxr-x   3 ftp ftp 4096 Apr 14  2000 scenes\r\n");
}

void TestFtpDtp::rejectsOtherLines()
{
  QFETCH(QByteArray, line);
  QUrlInfo info;
  QVERIFY(!QFtpDTP::parseListingLine(line, QString(), &info));
  // A refused line must also leave the caller's QUrlInfo invalid, not half filled.
  QVERIFY(!info.isValid());
}

void TestFtpDtp::yearlessDateIsNeverAheadOfToday()
{
  // Recent files carry a time instead of a year: this year, unless that is
  // more than a day ahead, then last year.
  const QDateTime now = QDateTime::currentDateTime();
  // Three days ahead is past the one-day allowance, so this date must come back as last year's.
  // Yesterday normally stays in this year; on 1 January it is 31 December, which also has to fall
  // back a year.
  const QDateTime tomorrowPlus = now.addDays(3);
  const QDateTime yesterday = now.addDays(-1);
  // Month names in listings are English, so the C locale formats them whatever the machine's own
  // locale is.
  const QLocale c = QLocale::c();
  for (const QDateTime& when : {tomorrowPlus, yesterday}) {
    const QByteArray line = "-rw-r--r-- 1 a b 1 " + c.toString(when, QStringLiteral("MMM dd hh:mm")).toLatin1() + " f\r\n";
    QUrlInfo info;
    QVERIFY2(QFtpDTP::parseListingLine(line, QString(), &info), line.constData());
    QVERIFY(info.lastModified().isValid());
    QVERIFY2(info.lastModified() <= now.addDays(1), line.constData());
    QCOMPARE(info.lastModified().date().month(), when.date().month());
    QCOMPARE(info.lastModified().date().day(), when.date().day());
  }
}

void TestFtpDtp::urlInfoComparisons()
{
  QUrlInfo a;
  QUrlInfo b;
  QVERIFY(a == b);
  a.setName(QStringLiteral("a"));
  QVERIFY(a != b);
  b = a;
  QVERIFY(a == b);
  b.setSize(10);
  QVERIFY(a != b);
  // The last argument picks the sort key as in QDir: 2 compares sizes, where b's 10 beats a's
  // unset size, and 0 compares names, which are equal here. The value 7 selects neither, and
  // equal() then returns false.
  QVERIFY(QUrlInfo::greaterThan(b, a, 2));
  QVERIFY(QUrlInfo::lessThan(a, b, 2));
  QVERIFY(!QUrlInfo::lessThan(a, a, 0));
  QVERIFY(QUrlInfo::equal(a, b, 0));
  QVERIFY(!QUrlInfo::equal(a, b, 7));
  // The copy must keep the name "a" when b is renamed afterwards.
  QUrlInfo copy(b);
  b.setName(QStringLiteral("changed"));
  QCOMPARE(copy.name(), QStringLiteral("a"));
  const QUrlInfo fromUrl(QUrl(QStringLiteral("ftp://h/x/y/scene.mb")), 0644, QString(), QString(), 1, QDateTime(),
                         QDateTime(), false, true, false, true, true, false);
  QCOMPARE(fromUrl.name(), QStringLiteral("scene.mb"));
}

void TestFtpDtp::uploadBlockSize_data()
{
  QTest::addColumn<QVariant>("stored");
  QTest::addColumn<qint64>("used");
  QTest::addColumn<QVariant>("afterwards");
  // An invalid QVariant means the key is not written at all. Missing, zero, negative and
  // non-numeric values all become 100, and 4096 is cut to 1024; the corrected value is also
  // written back to the file.
  QTest::newRow("missing") << QVariant() << qint64(100) << QVariant(100);
  QTest::newRow("too large") << QVariant(4096) << qint64(1024) << QVariant(1024);
  QTest::newRow("in range") << QVariant(64) << qint64(64) << QVariant(64);
  QTest::newRow("upper bound") << QVariant(1024) << qint64(1024) << QVariant(1024);
  QTest::newRow("zero") << QVariant(0) << qint64(100) << QVariant(100);
  QTest::newRow("negative") << QVariant(-5) << qint64(100) << QVariant(100);
  QTest::newRow("not a number") << QVariant(QStringLiteral("big")) << qint64(100) << QVariant(100);
}

void TestFtpDtp::uploadBlockSize()
{
  QFETCH(QVariant, stored);
  QFETCH(qint64, used);
  QFETCH(QVariant, afterwards);
  QTemporaryDir dir;
  const QString strFile = dir.filePath(QStringLiteral("com.vns.users.ini"));
  {
    // The inner block ends before the size is read because the QSettings destructor writes pending
    // changes to disk.
    QSettings settings(strFile, QSettings::IniFormat);
    settings.setValue(QStringLiteral("vns.general/other"), 1);
    if (stored.isValid())
      settings.setValue(QStringLiteral("vns.ftp/buffersize"), stored);
  }
  QFtpPI pi;
  pi.dtp.setBlockSizeSource(0, strFile);
  QCOMPARE(pi.dtp.uploadBlockSize(), used);
  QSettings settings(strFile, QSettings::IniFormat);
  // Values read back from an INI file are strings, so both sides are compared as text.
  QCOMPARE(settings.value(QStringLiteral("vns.ftp/buffersize")).toString(), afterwards.toString());
  QCOMPARE(settings.value(QStringLiteral("vns.general/other")).toInt(), 1);

  // A change in the file reaches the next upload.
  settings.setValue(QStringLiteral("vns.ftp/buffersize"), 7);
  // sync() puts the 7 into the file at once; without it the next uploadBlockSize() could still
  // find the old value.
  settings.sync();
  QCOMPARE(pi.dtp.uploadBlockSize(), qint64(7));
}

QTEST_GUILESS_MAIN(TestFtpDtp)
#include "tst_ftpdtp.moc"
