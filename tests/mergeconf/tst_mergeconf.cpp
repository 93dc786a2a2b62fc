// The configuration merger. Each case of the merge runs in this process, on a
// folder of its own with its Conf and Data; the program itself is run as the
// client runs it (a copy in a program folder of its own, no arguments) for a
// few of them: on a loaded machine each start waits half a second and more
// for the processor, and a case takes two.

#include "vns_mergeconf.h"
#include "vns_saveinbetween.h"
#include "vns_testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

const char* const kNoFile = "<no file>";

// Every key of an INI file as "group/key=value", sorted, read as the client
// reads the users file.
QStringList Dump(const QString& strPath)
{
  if (!QFileInfo::exists(strPath))
    return {QString::fromLatin1(kNoFile)};
  QSettings settings(strPath, QSettings::IniFormat);
  settings.setIniCodec("UTF-8");
  QStringList sltKeys;
  for (const QString& strKey : settings.allKeys())
    sltKeys.append(strKey + QLatin1Char('=') + settings.value(strKey).toString());
  sltKeys.sort();
  return sltKeys;
}

// What the merge writes to the debug output, where the program's goes to its
// standard error.
QByteArray g_mergeLog;

void CatchMergeLog(QtMsgType, const QMessageLogContext&, const QString& strMessage)
{
  g_mergeLog += strMessage.toUtf8() + '\n';
}

// One merge of the folder in this process; its debug output.
QByteArray MergeHere(const QString& strFolder)
{
  g_mergeLog.clear();
  const QtMessageHandler previous = qInstallMessageHandler(CatchMergeLog);
  VNMergeConf(strFolder).Run();
  qInstallMessageHandler(previous);
  return g_mergeLog;
}

// users and conf: the text of the users file and of the template; "<no file>"
// when there is none, "<folder>" for a template that cannot be opened.
// expected: the users file afterwards as the client reads it; bytes: its
// bytes afterwards; both empty when it keeps its bytes.
void AddColumns()
{
  QTest::addColumn<QByteArray>("users");
  QTest::addColumn<QByteArray>("conf");
  QTest::addColumn<QStringList>("expected");
  QTest::addColumn<QByteArray>("bytes");
}

// The cases the program is also run for: a rewrite, and a users file made
// from the template in a Data folder the program makes.
void AddProgramRows()
{
  QTest::newRow("template keys win by name")
      << QByteArray("[vns.ftp]\nmaxupload=2\noldkey=1\n") << QByteArray("[vns.ftp]\nmaxupload=3\nbuffersize=100\n")
      << QStringList{"vns.ftp/buffersize=100", "vns.ftp/maxupload=2"} << QByteArray();
  QTest::newRow("no users file: the template is copied")
      << QByteArray(kNoFile) << QByteArray("[vns.ftp]\na=5\n") << QStringList{"vns.ftp/a=5"} << QByteArray();
}

} // namespace

class tst_MergeConf : public QObject
{
  Q_OBJECT

private slots:
  void merge_data();
  void merge();
  void program_data();
  void program();
  void aSaveDuringTheMergeIsKept();

private:
  bool Run(const QString& strFolder, QByteArray* err = nullptr);
  void Check(const QString& strFolder, const std::function<bool(QByteArray*)>& merge);
};

bool tst_MergeConf::Run(const QString& strFolder, QByteArray* err)
{
  QProcess merger;
  merger.setWorkingDirectory(strFolder);
  // Arguments mean nothing to the merger.
  merger.start(strFolder + QStringLiteral("/vns_mergeconf"), {QStringLiteral("--ignored")});
  if (!merger.waitForFinished(20000))
    return false;
  if (err)
    *err = merger.readAllStandardError();
  return merger.exitStatus() == QProcess::NormalExit && merger.exitCode() == 0;
}

void tst_MergeConf::merge_data()
{
  AddColumns();
  AddProgramRows();
  QTest::newRow("group only in the template")
      << QByteArray("[vns.general]\nlang=en\n") << QByteArray("[vns.ruxo]\nrate=10\nmode=2\n")
      << QStringList{"vns.general/lang=en", "vns.ruxo/mode=2", "vns.ruxo/rate=10"} << QByteArray();
  // A template that lacks a group says nothing about it: a full disk leaves
  // a template cut after its first group.
  QTest::newRow("group only in the users file")
      << QByteArray("[vns.aspera]\nrate=5\n[vns.ruxo]\nrate=7\n[vns.ftp]\nmaxupload=2\n")
      << QByteArray("[vns.ftp]\nmaxupload=3\n") << QStringList() << QByteArray();
  QTest::newRow("other groups never change")
      << QByteArray("[vns.general]\nlang=en\n[vns.account.ann]\nprompt=true\n[vns.ftp]\na=1\n")
      << QByteArray("[vns.general]\nlang=zh\nnew=1\n[vns.account.ann]\nprompt=false\n[vns.ftp]\nb=2\n")
      << QStringList{"vns.account.ann/prompt=true", "vns.ftp/b=2", "vns.general/lang=en"} << QByteArray();
  QTest::newRow("sub-group keys stay") << QByteArray("[vns.ftp]\nsub\\depth=1\nold=1\n")
                                       << QByteArray("[vns.ftp]\nnew=2\n")
                                       << QStringList{"vns.ftp/new=2", "vns.ftp/sub/depth=1"} << QByteArray();
  // The client matches key names without regard to case; so does the merge,
  // or the user's value would go with the old spelling.
  QTest::newRow("key spelled in another case")
      << QByteArray("[vns.ftp]\nmaxUpload=2\n") << QByteArray("[vns.ftp]\nmaxupload=3\n")
      << QStringList{"vns.ftp/maxUpload=2"} << QByteArray();
  // The users file is UTF-8, as the client writes it; a rewrite keeps it so.
  QTest::newRow("non-ASCII values survive a rewrite")
      << QByteArray("[vns.general]\npath=/d\xc3\xa9p\xc3\xb4t/\xe6\xb8\xb2\xe6\x9f\x93\n[vns.ftp]\nold=1\n")
      << QByteArray("[vns.ftp]\nnew=2\n")
      << QStringList{QString::fromUtf8("vns.general/path=/d\xc3\xa9p\xc3\xb4t/\xe6\xb8\xb2\xe6\x9f\x93"),
                     "vns.ftp/new=2"}
      << QByteArray();
  QTest::newRow("up to date") << QByteArray("[vns.ftp]\na=1\n[vns.general]\nx=1\n") << QByteArray("[vns.ftp]\na=5\n")
                              << QStringList() << QByteArray();
  QTest::newRow("neither file") << QByteArray(kNoFile) << QByteArray(kNoFile) << QStringList{kNoFile} << QByteArray();
  QTest::newRow("template missing") << QByteArray("[vns.ftp]\na=1\n[vns.ruxo]\nb=2\n") << QByteArray(kNoFile)
                                    << QStringList() << QByteArray();
  QTest::newRow("template unreadable") << QByteArray("[vns.ftp]\na=1\n") << QByteArray("<folder>") << QStringList() << QByteArray();
  // What a failed copy or a full disk leaves, or a template saved in another
  // encoding: none of the transfer groups to follow, so nothing changes.
  const QByteArray transfer("[vns.aspera]\nrate=5\n[vns.ruxo]\nrate=7\n[vns.ftp]\nmaxupload=2\n");
  QTest::newRow("empty template") << transfer << QByteArray("") << QStringList() << QByteArray();
  QTest::newRow("binary template") << transfer << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe=\x01\n", 21)
                                   << QStringList() << QByteArray();
  const QString strUtf16("[vns.ftp]\r\nmaxupload=3\r\n");
  QTest::newRow("UTF-16 template") << transfer
                                   << QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(strUtf16.utf16()),
                                                                          strUtf16.size() * 2)
                                   << QStringList() << QByteArray();
  // A line without a name is no key: it stays, and the group keeps its keys.
  QTest::newRow("nameless key in the users file")
      << QByteArray("[vns.ftp]\n=1\nmaxupload=2\nold=1\n") << QByteArray("[vns.ftp]\nmaxupload=3\nbuffersize=100\n")
      << QStringList() << QByteArray("[vns.ftp]\n=1\nmaxupload=2\nbuffersize=100\n");
  QTest::newRow("nameless key in the template")
      << QByteArray("[vns.ftp]\nmaxupload=2\n") << QByteArray("[vns.ftp]\n=1\nmaxupload=3\nnew=4\n")
      << QStringList() << QByteArray("[vns.ftp]\nmaxupload=2\nnew=4\n");
  QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf[vns.ftp]\nold=1\n") << QByteArray("\xef\xbb\xbf[vns.ftp]\nnew=2\n")
                                 << QStringList() << QByteArray("\xef\xbb\xbf[vns.ftp]\nnew=2\n");
  // Other groups keep their bytes, whatever their encoding, comments and
  // layout; a new group comes at the end, its lines as the template has them.
  QTest::newRow("other groups keep their bytes")
      << QByteArray("; kept\r\n[vns.general]\r\npath = /d\xe9p\xf4t\r\n\r\n[vns.ftp]\r\nold=1\r\nkeep=2")
      << QByteArray("[vns.ftp]\nkeep=9\nnew=\"a b\"\n[vns.ruxo]\nrate=10\n")
      << QStringList()
      << QByteArray("; kept\r\n[vns.general]\r\npath = /d\xe9p\xf4t\r\n\r\n[vns.ftp]\r\nkeep=2\r\nnew=\"a b\"\r\n"
                    "\r\n[vns.ruxo]\r\nrate=10\r\n");

  // Lines as the settings library reads them: a line end inside quotes or
  // after a single backslash goes on, "\\" escapes the backslash, ";" outside
  // quotes starts a comment, a lone CR ends a line, "#" is no comment.
  QTest::newRow("value ending in an escaped backslash")
      << QByteArray("[vns.ftp]\nfolder=C:\\\\renders\\\\\nmaxupload=2\n")
      << QByteArray("[vns.ftp]\nfolder=D:\nmaxupload=3\nnew=4\n")
      << QStringList{"vns.ftp/folder=C:\\renders\\", "vns.ftp/maxupload=2", "vns.ftp/new=4"}
      << QByteArray("[vns.ftp]\nfolder=C:\\\\renders\\\\\nmaxupload=2\nnew=4\n");
  QTest::newRow("continued line goes with its key")
      << QByteArray("[vns.ftp]\nold=a\\\nb=2\nmaxupload=2\n") << QByteArray("[vns.ftp]\nmaxupload=3\nb=9\n")
      << QStringList{"vns.ftp/b=9", "vns.ftp/maxupload=2"} << QByteArray("[vns.ftp]\nmaxupload=2\nb=9\n");
  QTest::newRow("backslash in a comment continues nothing")
      << QByteArray("[vns.ftp]\nmaxupload=2 ; was 4 \\\nold=1\n") << QByteArray("[vns.ftp]\nmaxupload=3\n")
      << QStringList{"vns.ftp/maxupload=2"} << QByteArray("[vns.ftp]\nmaxupload=2 ; was 4 \\\n");
  QTest::newRow("hash starts a key") << QByteArray("[vns.ftp]\n#maxupload=9\nmaxupload=2\n")
                                     << QByteArray("[vns.ftp]\n# in KiB\nmaxupload=3\n")
                                     << QStringList{"vns.ftp/maxupload=2"} << QByteArray("[vns.ftp]\nmaxupload=2\n");
  QTest::newRow("CR line ends in the template")
      << transfer << QByteArray("[vns.aspera]\rrate=6\rmode=1\r[vns.ruxo]\rrate=8\r[vns.ftp]\rmaxupload=3\r")
      << QStringList{"vns.aspera/mode=1", "vns.aspera/rate=5", "vns.ftp/maxupload=2", "vns.ruxo/rate=7"}
      << QByteArray();
  QTest::newRow("CR line ends in the users file")
      << QByteArray("[vns.ftp]\rold=1\rmaxupload=2\r") << QByteArray("[vns.ftp]\nmaxupload=3\nnew=4\n")
      << QStringList{"vns.ftp/maxupload=2", "vns.ftp/new=4"} << QByteArray("[vns.ftp]\rmaxupload=2\rnew=4\r");
  // A template cut short: the group it ends in loses no key, and its
  // unfinished last line (a value cut short) is not copied.
  QTest::newRow("template cut inside a group")
      << QByteArray("[vns.aspera]\nrate=5\n[vns.ruxo]\nrate=7\nmode=3\n[vns.ftp]\nmaxupload=2\n")
      << QByteArray("[vns.aspera]\nrate=6\nmode=1\n[vns.ruxo]\nrate=8\nburst=1")
      << QStringList{"vns.aspera/mode=1", "vns.aspera/rate=5", "vns.ftp/maxupload=2", "vns.ruxo/mode=3",
                     "vns.ruxo/rate=7"}
      << QByteArray();
  QTest::newRow("template cut in a group header")
      << QByteArray("[vns.aspera]\nrate=5\nold=1\n[vns.ruxo]\nrate=7\n")
      << QByteArray("[vns.aspera]\nrate=6\n[vns.ruxo") << QStringList{"vns.aspera/rate=5", "vns.ruxo/rate=7"}
      << QByteArray("[vns.aspera]\nrate=5\n[vns.ruxo]\nrate=7\n");
  QTest::newRow("template cut inside a key name")
      << QByteArray("[vns.aspera]\nrate=5\n[vns.ruxo]\nrate=7\nmode=3\n[vns.ftp]\nmaxupload=2\n")
      << QByteArray("[vns.aspera]\nrate=6\nmode=1\n[vns.ruxo]\nrate=8\nbur")
      << QStringList{"vns.aspera/mode=1", "vns.aspera/rate=5", "vns.ftp/maxupload=2", "vns.ruxo/mode=3",
                     "vns.ruxo/rate=7"}
      << QByteArray("[vns.aspera]\nrate=5\nmode=1\n[vns.ruxo]\nrate=7\nmode=3\n[vns.ftp]\nmaxupload=2\n");
  QTest::newRow("template cut right after a group header")
      << transfer << QByteArray("[vns.aspera]\nrate=6\nmode=1\n[vns.ruxo]\n")
      << QStringList{"vns.aspera/mode=1", "vns.aspera/rate=5", "vns.ftp/maxupload=2", "vns.ruxo/rate=7"}
      << QByteArray("[vns.aspera]\nrate=5\nmode=1\n[vns.ruxo]\nrate=7\n[vns.ftp]\nmaxupload=2\n");
  // A template group without keys removes nothing, before another group too.
  QTest::newRow("template group without keys, another group after it")
      << QByteArray("[vns.ftp]\nmaxupload=2\nold=1\n[vns.ruxo]\nrate=7\n")
      << QByteArray("[vns.ftp]\n[vns.ruxo]\nhost=t\n")
      << QStringList{"vns.ftp/maxupload=2", "vns.ftp/old=1", "vns.ruxo/host=t"}
      << QByteArray("[vns.ftp]\nmaxupload=2\nold=1\n[vns.ruxo]\nhost=t\n");
  // A quote in a key name runs on to the end of the template: the settings
  // library reads the group as keyless, and the text as ending inside a line.
  QTest::newRow("quote in a template key name")
      << QByteArray("[vns.ftp]\nmaxupload=2\nold=1\n") << QByteArray("[vns.ftp]\nmax\"upload=3\nbuffersize=100\n")
      << QStringList{"vns.ftp/maxupload=2", "vns.ftp/old=1"} << QByteArray("[vns.ftp]\nmaxupload=2\nold=1\n");
  // Whatever is added after a last line that leaves a quote open or ends in
  // a backslash would be read as part of it: it is closed first, its value
  // unchanged.
  QTest::newRow("users file ends in an open quote")
      << QByteArray("[vns.ftp]\nmaxupload=2\n[vns.general]\nname=\"render farm")
      << QByteArray("[vns.ftp]\nmaxupload=3\n[vns.ruxo]\nrate=10\n")
      << QStringList{"vns.ftp/maxupload=2", "vns.general/name=render farm", "vns.ruxo/rate=10"}
      << QByteArray("[vns.ftp]\nmaxupload=2\n[vns.general]\nname=\"render farm\"\n\n[vns.ruxo]\nrate=10\n");
  // A quote left open over a line end (the settings library never writes
  // one) ends at its own line before the merge reads the file: the lines
  // after it are keys and groups again, and nothing is added twice.
  QTest::newRow("quoted line end")
      << QByteArray("[vns.ftp]\nnote=\"a\nold=1\"\nmaxupload=2\n") << QByteArray("[vns.ftp]\nmaxupload=3\nold=5\n")
      << QStringList{"vns.ftp/maxupload=2", "vns.ftp/old=1"} << QByteArray("[vns.ftp]\nold=1\"\"\nmaxupload=2\n");
  QTest::newRow("open quote ending in a line end")
      << QByteArray("[vns.ftp]\nfolder=\"/mnt/a b\n") << QByteArray("[vns.ftp]\nfolder=x\nnew=4\n")
      << QStringList{"vns.ftp/folder=/mnt/a b", "vns.ftp/new=4"}
      << QByteArray("[vns.ftp]\nfolder=\"/mnt/a b\"\nnew=4\n");
  // The same for a text cut right after a backslash inside quotes: a line
  // end added after it would run on.
  QTest::newRow("open quote ending in a backslash")
      << QByteArray("[vns.ftp]\nfolder=\"/mnt/a b\\") << QByteArray("[vns.ftp]\nfolder=x\nnew=4\n")
      << QStringList{"vns.ftp/folder=/mnt/a b\\", "vns.ftp/new=4"}
      << QByteArray("[vns.ftp]\nfolder=\"/mnt/a b\\\\\"\nnew=4\n");
  QTest::newRow("value left open before the transfer groups")
      << QByteArray("[vns.general]\nlastscene=\"{\\\"a\\\":1\\\"\n[vns.ftp]\nmaxupload=2\n[vns.ruxo]\nrate=7\n")
      << QByteArray("[vns.ftp]\nmaxupload=3\n[vns.ruxo]\nrate=8\n")
      << QStringList{"vns.ftp/maxupload=2", "vns.general/lastscene={\"a\":1\"", "vns.ruxo/rate=7"}
      << QByteArray("[vns.general]\nlastscene=\"{\\\"a\\\":1\\\"\"\n[vns.ftp]\nmaxupload=2\n[vns.ruxo]\nrate=7\n");
  // A value left open in the template (the settings library never writes
  // one) is not copied: where it ends is lost, and in the users file it
  // would take in the lines after it. The keys after it may be more than
  // are read: the group loses no key.
  QTest::newRow("template value left open")
      << QByteArray("[vns.ftp]\nmaxupload=2\nold=1\n")
      << QByteArray("[vns.ftp]\nmaxupload=3\nnote=\"abc\nnew=4\"\nlast=5\n[vns.ruxo]\nrate=10\n")
      << QStringList{"vns.ftp/last=5", "vns.ftp/maxupload=2", "vns.ftp/old=1", "vns.ruxo/rate=10"}
      << QByteArray("[vns.ftp]\nmaxupload=2\nold=1\nlast=5\n\n[vns.ruxo]\nrate=10\n");
  // A backslash at the end of a value takes the line end after it: the
  // blank line that follows ends the value, and whatever comes after the
  // key goes after that blank line.
  QTest::newRow("value ending in a backslash before a blank line")
      << QByteArray("[vns.ftp]\ndir=D:\\out\\\n\n[vns.general]\nlang=en\n")
      << QByteArray("[vns.ftp]\ndir=x\nnewkey=7\n")
      << QStringList{"vns.ftp/dir=D:ut", "vns.ftp/newkey=7", "vns.general/lang=en"}
      << QByteArray("[vns.ftp]\ndir=D:\\out\\\n\nnewkey=7\n[vns.general]\nlang=en\n");
  QTest::newRow("users file ends in a continued line")
      << QByteArray("[vns.ftp]\ndir=D:\\out\\\n") << QByteArray("[vns.ftp]\ndir=x\nnewkey=7\n")
      << QStringList{"vns.ftp/dir=D:ut", "vns.ftp/newkey=7"}
      << QByteArray("[vns.ftp]\ndir=D:\\out\\\n\nnewkey=7\n");
  QTest::newRow("template key continued over a blank line")
      << QByteArray("[vns.ftp]\nmaxupload=2\n") << QByteArray("[vns.ftp]\nmaxupload=3\ndir=D:\\out\\\n\nnew=4\n")
      << QStringList{"vns.ftp/dir=D:ut", "vns.ftp/maxupload=2", "vns.ftp/new=4"}
      << QByteArray("[vns.ftp]\nmaxupload=2\ndir=D:\\out\\\n\nnew=4\n");
  QTest::newRow("users file ends in a backslash")
      << QByteArray("[vns.ftp]\nmaxupload=2\\") << QByteArray("[vns.ftp]\nmaxupload=3\nnew=4\n")
      << QStringList{"vns.ftp/maxupload=2", "vns.ftp/new=4"}
      << QByteArray("[vns.ftp]\nmaxupload=2\\\n\nnew=4\n");
}

void tst_MergeConf::merge()
{
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  Check(dir.path(), [&dir](QByteArray* err) {
    const QByteArray log = MergeHere(dir.path());
    if (err)
      *err = log;
    return true;
  });
}

void tst_MergeConf::program_data()
{
  AddColumns();
  AddProgramRows();
}

void tst_MergeConf::program()
{
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString strFolder = dir.path();
  const QString strProgram = strFolder + QStringLiteral("/vns_mergeconf");
  QVERIFY(QFile::copy(qEnvironmentVariable("VNS_BUILD_BIN") + QStringLiteral("/vns_mergeconf"), strProgram));
  QVERIFY(QFile::setPermissions(strProgram, QFile::permissions(strProgram) | QFile::ExeOwner));
  Check(strFolder, [this, &strFolder](QByteArray* err) { return Run(strFolder, err); });
}

// Another program saves the users file while the merge has read it and not
// yet written it: the merge holds the settings library's lock, the save
// waits for it and lands on the merged file.
void tst_MergeConf::aSaveDuringTheMergeIsKept()
{
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString strUsers = dir.path() + QStringLiteral("/Data/com.vns.users.ini");
  QVERIFY(VNWriteFile(strUsers, "[vns.ftp]\nmaxupload=2\nold=1\n"));
  QVERIFY(VNWriteFile(dir.path() + QStringLiteral("/Conf/com.vns.users.ini"), "[vns.ftp]\nmaxupload=3\nnew=4\n"));

  VNSaveInBetween save(QStringLiteral("vns.account.ann/prerender"), QStringLiteral("1"));
  MergeHere(dir.path());
  QVERIFY(save.Saved(30000));
  QCOMPARE(Dump(strUsers), (QStringList{"vns.account.ann/prerender=1", "vns.ftp/maxupload=2", "vns.ftp/new=4"}));
}

// The row's folder merged by merge, then merged once more.
void tst_MergeConf::Check(const QString& strFolder, const std::function<bool(QByteArray*)>& merge)
{
  QFETCH(QByteArray, users);
  QFETCH(QByteArray, conf);
  QFETCH(QStringList, expected);
  QFETCH(QByteArray, bytes);

  const QString strUsers = strFolder + QStringLiteral("/Data/com.vns.users.ini");
  const QString strConf = strFolder + QStringLiteral("/Conf/com.vns.users.ini");
  QVERIFY(QDir().mkpath(strFolder + QStringLiteral("/Conf")));
  if (users != kNoFile) {
    QVERIFY(VNWriteFile(strUsers, users));
    // It holds remembered passwords: a rewrite keeps it private.
    QVERIFY(QFile::setPermissions(strUsers, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  }
  if (conf == "<folder>")
    QVERIFY(QDir().mkpath(strConf));
  else if (conf != kNoFile)
    QVERIFY(VNWriteFile(strConf, conf));

  QByteArray err;
  QVERIFY2(merge(&err), err.constData());
  QVERIFY2(err.contains("app path: "), err.constData());
  const QByteArray after = VNReadFile(strUsers, kNoFile);
  expected.sort();
  if (!bytes.isEmpty())
    QCOMPARE(after, bytes);
  if (!expected.isEmpty())
    QCOMPARE(Dump(strUsers), expected);
  if (bytes.isEmpty() && expected.isEmpty())
    QCOMPARE(after, users);
  if (users != kNoFile)
    QCOMPARE(QFile::permissions(strUsers) & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                             QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (users == kNoFile && conf != kNoFile)
    QCOMPARE(after, conf);
  if (conf != kNoFile && conf != "<folder>")
    QCOMPARE(VNReadFile(strConf, kNoFile), conf);

  // A second run finds nothing to do and leaves every byte.
  QVERIFY(merge(nullptr));
  QCOMPARE(VNReadFile(strUsers, kNoFile), after);
}

QTEST_GUILESS_MAIN(tst_MergeConf)
#include "tst_mergeconf.moc"
