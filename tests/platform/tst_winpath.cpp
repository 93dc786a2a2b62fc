/*
 * Checks the conversion between Windows paths and local files, the file tests built on it, and the
 * lookup of INI keys without regard to case. QtTest calls init() and cleanup() around each data
 * row, so a row gets its own temporary folders and its own drives.ini, which VNWinPath is pointed
 * at through SetTableFile. The data rows name those folders by placeholders such as @C, and the
 * test functions put the real paths in before they compare.
 */
#include "vns_inikey.h"
#include "vns_winpath.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The Windows path layer against a drive table seeded per test: drive C: is a
// temporary folder, host "farm" and its share "tex" are folders of their own.
class tst_WinPath : public QObject
{
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void windowsForm_data();
  void windowsForm();
  void localFile_data();
  void localFile();
  void fileTestsFollowTheTable();
  void iniKeysOfOneValueInAnyCase();

private:
  void writeTable(const QByteArray& content);

  QTemporaryDir* m_dir = nullptr;
  QString m_strDriveC;
  QString m_strFarm;
  QString m_strTex;
};

void tst_WinPath::init()
{
  m_dir = new QTemporaryDir();
  QVERIFY(m_dir->isValid());
  m_strDriveC = m_dir->path() + "/drive_c";
  m_strFarm = m_dir->path() + "/farm";
  m_strTex = m_dir->path() + "/farm_tex";
  QVERIFY(QDir().mkpath(m_strDriveC + "/scenes"));
  QVERIFY(QDir().mkpath(m_strFarm + "/proj"));
  QVERIFY(QDir().mkpath(m_strTex));
  VNWinPath::SetTableFile(m_dir->path() + "/drives.ini");
  // The spellings are mixed on purpose: a comment line, a section in capitals, a trailing slash on
  // C and a lower-case z. The z entry must have no effect, as Z: stays "/". "Farm" and "farm/tex"
  // differ in case, and the Windows forms expected below show the spelling of the entry that
  // matched.
  writeTable("# seeded by the test\n[drives]\nC=" + m_strDriveC.toUtf8() + "/\nz=/srv/never\n[Hosts]\nFarm=" +
             m_strFarm.toUtf8() + "\nfarm/tex=" + m_strTex.toUtf8() + "\n");
}

void tst_WinPath::cleanup()
{
  // The table path is withdrawn before the folder that holds the table is deleted; deleting the
  // QTemporaryDir removes the folder from disk.
  VNWinPath::SetTableFile(QString());
  delete m_dir;
  m_dir = nullptr;
}

void tst_WinPath::writeTable(const QByteArray& content)
{
  QFile file(m_dir->path() + "/drives.ini");
  // The file is closed, and so flushed, when it goes out of scope; the caller can count on the new
  // table being on disk.
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

void tst_WinPath::windowsForm_data()
{
  // QtTest calls a data function before init() has made the folders for its rows, so the real
  // paths are not known here and placeholders stand for them.
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("windows");
  QTest::addColumn<bool>("escapes");

  QTest::newRow("drive path stays") << "C:\\proj\\a.mb" << "C:\\proj\\a.mb" << false;
  QTest::newRow("slashes and lower-case letter") << "c:/proj//a.mb" << "C:\\proj\\a.mb" << false;
  QTest::newRow("two slashes are a server") << "//farm/proj/a.mb" << "\\\\farm\\proj\\a.mb" << false;
  QTest::newRow("below drive C") << "@C/scenes/a.mb" << "C:\\scenes\\a.mb" << false;
  QTest::newRow("drive C itself") << "@C" << "C:\\" << false;
  QTest::newRow("below the host") << "@F/proj/a.mb" << "\\\\Farm\\proj\\a.mb" << false;
  QTest::newRow("below the share, longest match") << "@T/x.png" << "\\\\farm\\tex\\x.png" << false;
  QTest::newRow("uncovered: fixed drive") << "/home/ann/a b.mb" << "Z:\\home\\ann\\a b.mb" << false;
  // "drive_c2" starts with the text of "drive_c" but is another folder, so a match has to end at a
  // folder border. With a temporary folder /tmp/t the result is Z:\tmp\t\drive_c2\a.mb.
  QTest::newRow("same prefix, other folder") << "@C2/a.mb" << "Z:@Z\\drive_c2\\a.mb" << false;
  QTest::newRow("dot-dot resolved") << "C:\\proj\\..\\b\\.\\a.mb" << "C:\\b\\a.mb" << false;
  // The second ".." has nothing left to remove: \proj\..\..\a.mb stops at the drive root and gives
  // C:\a.mb, and Escapes() reports the climb. For a server path the floor is the share, so
  // \\farm\proj stays in the next row.
  QTest::newRow("dot-dot above the drive") << "C:\\proj\\..\\..\\a.mb" << "C:\\a.mb" << true;
  QTest::newRow("dot-dot above the share") << "\\\\farm\\proj\\..\\..\\a.mb" << "\\\\farm\\proj\\a.mb" << true;
  QTest::newRow("relative") << "scenes/a.mb" << "scenes\\a.mb" << false;
}

void tst_WinPath::windowsForm()
{
  QFETCH(QString, path);
  QFETCH(QString, windows);
  QFETCH(bool, escapes);
  const QString dir = QString(m_dir->path()).replace('/', '\\');
  path.replace("@C2", m_strDriveC + "2").replace("@C", m_strDriveC).replace("@F", m_strFarm).replace("@T", m_strTex);
  windows.replace("@Z", dir);
  QCOMPARE(VNWinPath::Windows(path), windows);
  QCOMPARE(VNWinPath::Escapes(path), escapes);
}

void tst_WinPath::localFile_data()
{
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("local");

  QTest::newRow("drive C") << "C:\\scenes\\a.mb" << "@C/scenes/a.mb";
  QTest::newRow("drive C, slashes, lower case") << "c:/scenes/a.mb" << "@C/scenes/a.mb";
  QTest::newRow("fixed drive is /") << "Z:\\home\\ann\\a.mb" << "/home/ann/a.mb";
  QTest::newRow("host in any case") << "\\\\FARM\\proj\\a.mb" << "@F/proj/a.mb";
  QTest::newRow("two slashes, share of its own") << "//farm/TEX/x.png" << "@T/x.png";
  QTest::newRow("local path stays") << "/home/ann/../b/a.mb" << "/home/b/a.mb";
  // An empty result means that no local file is meant. Local() refuses a climb above the root,
  // where Windows() stops at the root and still gives a path.
  QTest::newRow("unknown drive") << "D:\\a.mb" << "";
  QTest::newRow("unknown host") << "\\\\other\\s\\a.mb" << "";
  QTest::newRow("above the drive") << "C:\\..\\etc\\passwd" << "";
  QTest::newRow("above the share") << "\\\\farm\\proj\\..\\..\\x" << "";
  QTest::newRow("above /") << "/../etc/passwd" << "";
}

void tst_WinPath::localFile()
{
  QFETCH(QString, path);
  QFETCH(QString, local);
  local.replace("@C", m_strDriveC).replace("@F", m_strFarm).replace("@T", m_strTex);
  QCOMPARE(VNWinPath::Local(path), local);
  // Every Windows form leads back to the same file.
  if (!local.isEmpty())
    QCOMPARE(VNWinPath::Local(VNWinPath::Windows(path)), local);
}

void tst_WinPath::fileTestsFollowTheTable()
{
  QFile scene(m_strDriveC + "/scenes/a.mb");
  QVERIFY(scene.open(QIODevice::WriteOnly));
  scene.write("12345");
  scene.close();

  QVERIFY(VNWinPath::Exists("C:\\scenes\\a.mb"));
  QVERIFY(VNWinPath::IsFile("c:/scenes/a.mb"));
  QVERIFY(VNWinPath::IsDir("C:\\scenes"));
  QCOMPARE(VNWinPath::Size("C:\\scenes\\a.mb"), qint64(5));
  QCOMPARE(VNWinPath::LastModified("C:\\scenes\\a.mb"), QFileInfo(scene).lastModified());
  QCOMPARE(VNWinPath::FileName("C:\\scenes\\a.mb"), QString("a.mb"));
  QCOMPARE(VNWinPath::FileName("\\\\farm\\proj/b.max"), QString("b.max"));
  // A path that climbs out of its drive never reaches a file, even one that exists.
  QVERIFY(!VNWinPath::Exists("C:\\scenes\\..\\..\\drive_c\\scenes\\a.mb"));
  QVERIFY(!VNWinPath::Exists("D:\\scenes\\a.mb"));
  // The table's folders, cleaned; the fixed drive is "/" whatever the table
  // says, and no folder of it.
  QStringList folders = VNWinPath::TableFolders();
  folders.sort();
  QCOMPARE(folders, (QStringList{m_strDriveC, m_strFarm, m_strTex}));

  // A changed table is read again.
  writeTable("[drives]\nD=" + m_strDriveC.toUtf8() + "\n");
  // Polled, because the new table need not be noticed at the first call. Once C: is gone, the same
  // folder must be found under D:.
  QTRY_VERIFY(!VNWinPath::Exists("C:\\scenes\\a.mb"));
  QVERIFY(VNWinPath::Exists("D:\\scenes\\a.mb"));
  QCOMPARE(VNWinPath::Windows(m_strDriveC + "/scenes/a.mb"), QString("D:\\scenes\\a.mb"));
}

void tst_WinPath::iniKeysOfOneValueInAnyCase()
{
  const QString strFile = m_dir->path() + "/users.ini";
  {
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[vns.account.ann]\nenablerendertimeout=true\nrendertimeout=30\n");
  }
  QSettings settings(strFile, QSettings::IniFormat);
  const QString strKey = VNIniKey(settings, "vns.account.ann/enableRendertimeout");
  QCOMPARE(strKey, QString("vns.account.ann/enablerendertimeout"));
  QCOMPARE(settings.value(strKey).toBool(), true);
  QCOMPARE(VNIniKey(settings, "VNS.Account.Ann/RenderTimeout"), QString("vns.account.ann/rendertimeout"));
  // A key the file lacks keeps its spelling, so a write adds it as asked.
  QCOMPARE(VNIniKey(settings, "vns.account.ann/newKey"), QString("vns.account.ann/newKey"));

  // Writing through the helper changes the one stored value.
  settings.setValue(VNIniKey(settings, "vns.account.ann/enableRendertimeout"), false);
  settings.sync();
  QSettings reread(strFile, QSettings::IniFormat);
  // QSettings tells INI keys apart by case on Linux, so a write under the asked spelling would
  // have left a third key beside the two.
  QCOMPARE(reread.allKeys().size(), 2);
  QCOMPARE(reread.value("vns.account.ann/enablerendertimeout").toBool(), false);
}

QTEST_GUILESS_MAIN(tst_WinPath)
#include "tst_winpath.moc"
