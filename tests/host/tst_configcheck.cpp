// The host's look at its configuration files before anything reads them:
// what a full disk, a crash or a slip of the hand leaves at their place, and
// the window that tells the user which file it is and what is wrong.

#include "vns_artefact.h"
#include "vns_configcheck.h"
#include "vns_testfiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A configuration with nothing wrong, from which most rows are derived. It ends with a line end
// inside [vns.web], so an entry appended to it falls into that group and starts on a line of its
// own.
const QByteArray WHOLE("[vns.general]\napplication=Zoduda\n\n[vns.web]\nappkey=20160\nservers=s1\n");

// Makes what a row names at strPath: "<folder>", "<pipe>", "<link to nothing>",
// "<link loop>", "<no file>", or a file of these bytes ("<unreadable>" first:
// a file its owner may not read).
bool Make(const QString& strPath, const QByteArray& what)
{
  // The markers are compared as a whole. Bytes that match none, the empty array among them, fall
  // through to the last line and become the file's content.
  if (what == "<folder>")
    return QDir().mkpath(strPath);
  if (what == "<pipe>")
    return mkfifo(QFile::encodeName(strPath).constData(), 0600) == 0;
  // The target is a name beside the link that is never created.
  if (what == "<link to nothing>")
    return QFile::link(strPath + QStringLiteral(".gone"), strPath);
  if (what == "<link loop>")
    return QFile::link(strPath, strPath);
  // Nothing to make, but still a success, so that the row goes on to the check.
  if (what == "<no file>")
    return true;
  // The marker is 12 characters long, and what follows it becomes the content. The file is written
  // first and loses its read permission afterwards; with good content behind the marker, the
  // permission is the only thing wrong.
  if (what.startsWith("<unreadable>"))
    return VNWriteFile(strPath, what.mid(12)) && QFile::setPermissions(strPath, QFileDevice::WriteOwner);
  return VNWriteFile(strPath, what);
}

} // namespace

// Each check is a pair of slots: Qt Test calls the one ending in _data once to build the rows,
// then the other for every row.
class tst_ConfigCheck : public QObject
{
  Q_OBJECT

private slots:
  void problem_data();
  void problem();
  void window_data();
  void window();
};

// A row gives what Make puts in place, whether the file is required, and the exact text expected
// from the check. An empty text means that nothing is wrong.
void tst_ConfigCheck::problem_data()
{
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<bool>("required");
  QTest::addColumn<QString>("reason");

  QTest::newRow("whole") << WHOLE << true << QString();
  // Copied first, because replace changes the array it is called on and WHOLE is shared by all
  // rows.
  QTest::newRow("whole, CR line ends") << QByteArray(WHOLE).replace('\n', '\r') << true << QString();
  QTest::newRow("blanks after the last line end") << WHOLE + "  \t" << true << QString();
  // Reads the real file from the source tree and writes it out again for the check, so an edit to
  // it that the check would refuse fails here.
  QTest::newRow("shipped main configuration")
      << VNReadFile(qEnvironmentVariable("VNS_SOURCE_DIR") + QStringLiteral("/conf/com.vns.zqclient.ini"), "")
      << true << QString();
  QTest::newRow("empty") << QByteArray() << true << QStringLiteral("is empty");
  QTest::newRow("blank lines only") << QByteArray("\n  \r\n\n") << true << QStringLiteral("is empty");
  // The mark is three bytes long, so a size of 0 is not enough to tell an empty file.
  QTest::newRow("a byte-order mark only") << QByteArray("\xEF\xBB\xBF") << true << QStringLiteral("is empty");
  QTest::newRow("a byte-order mark and blank lines") << QByteArray("\xEF\xBB\xBF\r\n \n") << true
                                                    << QStringLiteral("is empty");
  // Edited by hand: the settings library reads every entry of these, so the
  // client starts (a line it cannot use is passed over, as it always was).
  const QList<QPair<const char*, QByteArray>> edits{
      {"CRLF line ends", QByteArray(WHOLE).replace("\n", "\r\n")},
      {"a byte-order mark first", "\xEF\xBB\xBF" + WHOLE},
      {"a byte-order mark and CRLF", "\xEF\xBB\xBF" + QByteArray(WHOLE).replace("\n", "\r\n")},
      {"last entry without a line end", WHOLE + "authserver=https://acc"},
      {"last group without a line end", WHOLE + "[vns.web]"},
      {"last ; comment without a line end", WHOLE + "; end"},
      {"last # comment without a line end", WHOLE + "# end"},
      {"# comments between entries", "# made by hand\n" + WHOLE + "# more\nhelpsite=h\n"},
      {"a key without = last", WHOLE + "authserver"},
      {"a key without = between entries", QByteArray("[vns.web]\nstray\nservers=s1\n")},
      {"key= last", WHOLE + "authserver="},
      {"key= last with its line end", WHOLE + "authserver=\n"},
      {"a continued value at the end", WHOLE + "helpsite=https://h\\"},
      {"a continued value over two lines", WHOLE + "helpsite=https://h\\\n/more\n"},
      {"a quoted value over two lines", WHOLE + "helpsite=\"https://h\n/more\""},
      {"a quoted value left open", WHOLE + "helpsite=\"https://h"},
      {"a group name left open", QByteArray("[vns.general]\napplication=Zoduda\n\n[vns.w")},
      {"a key cut short", QByteArray("[vns.general]\napplication=Zoduda\n\n[vns.web]\nappk")},
      {"blanks around keys and values", QByteArray("[vns.web] \n  servers = s1 \n")},
      {"tabs and spaces only on a line", WHOLE + "\t \n"},
      {"a very long value", WHOLE + "helpsite=" + QByteArray(70000, 'h') + "\n"},
      {"non-ASCII text", WHOLE + "title=\xE6\xB8\xB2\xE6\x9F\x93\n"},
      {"a value with =", WHOLE + "helpsite=https://h/?a=b\n"},
      {"a key with a quote", WHOLE + "\"odd\"=1\n"},
      {"an empty group", WHOLE + "[empty]\n"},
      {"the same key twice", WHOLE + "servers=s2\n"},
      {"CR line ends and no final line end", QByteArray(WHOLE).replace('\n', '\r') + "helpsite=h"},
      {"mixed line ends", QByteArray("[vns.general]\r\napplication=Zoduda\r[vns.web]\nservers=s1")},
  };
  // Every entry of the list is expected to pass, so a kind of edit that must be refused needs a
  // row of its own outside it.
  for (const auto& edit : edits)
    QTest::newRow(edit.first) << edit.second << true << QString();
  // A crash can leave a file at its full length with zeros in place of the data. The row with
  // non-ASCII text above shows the other side: bytes from 0x80 up are accepted.
  QTest::newRow("zeros where the end was") << WHOLE + QByteArray(512, '\0') << true
                                           << QStringLiteral("holds bytes that are not text: it was not written to the end");
  QTest::newRow("a folder") << QByteArray("<folder>") << true << QStringLiteral("is a folder, not a file");
  // Opening a pipe for reading normally blocks until someone writes to it, so the check has to
  // recognize one without waiting on it.
  QTest::newRow("a pipe") << QByteArray("<pipe>") << true << QStringLiteral("is not a regular file");
  // The link itself is there, so this is a file that cannot be read and not one that is missing.
  // The text in brackets is the system's own for the error, as in the next two rows.
  QTest::newRow("a link to nothing") << QByteArray("<link to nothing>") << true
                                     << QStringLiteral("cannot be read (No such file or directory)");
  QTest::newRow("a link to itself") << QByteArray("<link loop>") << true
                                    << QStringLiteral("cannot be read (Too many levels of symbolic links)");
  QTest::newRow("unreadable") << QByteArray("<unreadable>") + WHOLE << true
                              << QStringLiteral("cannot be read (Permission denied)");
  QTest::newRow("missing") << QByteArray("<no file>") << true << QStringLiteral("is missing");
  // A portal that has no main configuration of its own.
  QTest::newRow("missing, not required") << QByteArray("<no file>") << false << QString();
  // Not being required excuses only a file that is absent; something wrong in its place is still
  // reported.
  QTest::newRow("a folder, not required") << QByteArray("<folder>") << false << QStringLiteral("is a folder, not a file");
}

void tst_ConfigCheck::problem()
{
  QFETCH(QByteArray, file);
  QFETCH(bool, required);
  QFETCH(QString, reason);

  // Root reads a file whatever its permissions say, so this row would find no problem there and
  // fail for no reason.
  if (file.startsWith("<unreadable>") && geteuid() == 0)
    QSKIP("file permissions do not keep root from reading");
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  // A fresh folder for every row, so that a link, pipe or folder left by one row cannot stand in
  // the way of the next.
  const QString strPath = dir.filePath(QStringLiteral("com.vns.zqclient.ini"));
  QVERIFY(Make(strPath, file));
  QCOMPARE(VNConfigCheck::Problem(strPath, required), reason);
}

// One row for each sort of trouble: no content, content that is not text, and something that is
// not a file.
void tst_ConfigCheck::window_data()
{
  QTest::addColumn<QByteArray>("file");

  QTest::newRow("empty") << QByteArray();
  QTest::newRow("zeros where the end was") << WHOLE + QByteArray(64, '\0');
  QTest::newRow("a folder") << QByteArray("<folder>");
}

// The window waits for the user, names the file and the reason, and its
// button ends it with the host's exit code for a configuration.
void tst_ConfigCheck::window()
{
  QFETCH(QByteArray, file);

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString strPath = dir.filePath(QStringLiteral("vendor/client/Conf/com.vns.zqclient.ini"));
  // Makes only the folders above the path; what stands at the path itself is left to Make, which
  // for one row is a folder too.
  QVERIFY(QDir().mkpath(QFileInfo(strPath).absolutePath()));
  QVERIFY(Make(strPath, file));
  // The reason comes from the check itself, as the window would get it, and has to be there or the
  // row tests nothing.
  const QString strReason = VNConfigCheck::Problem(strPath, true);
  QVERIFY(!strReason.isEmpty());

  // What is seen of the window is copied into these, because the checks run after Report has
  // returned, when the window may be gone.
  bool bShown = false;
  QString strName;
  QMessageBox::Icon eIcon = QMessageBox::NoIcon;
  QString strText;
  bool bOnScreen = false;
  // Looked for once the window's own event loop runs; a bounded number of turns.
  int nTurns = 0;
  // Report does not return while its window is open, so the window can only be examined from a
  // timer that fires inside its event loop. Until a message box is the active modal widget, the
  // function sets itself up again.
  std::function<void()> look = [&]() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      // 500 turns of 10 ms make about five seconds of looking.
      if (++nTurns < 500)
        QTimer::singleShot(10, look);
      return;
    }
    bShown = true;
    strName = box->objectName();
    eIcon = box->icon();
    strText = box->text();
    // The whole window with its frame has to lie within the usable part of the screen, which the
    // long path in the text could otherwise push it out of.
    bOnScreen = box->isVisible() && box->screen()->availableGeometry().contains(box->frameGeometry());
    // Saved before the click, while the window is still open. The row's name serves as file name
    // with its blanks replaced, as in "zeros_where_the_end_was".
    VNSaveArtefact(box, QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    // The click closes the window, and that lets Report return its exit code.
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  };
  // Has to be set up before Report is called, since nothing after that call runs until the window
  // is closed.
  QTimer::singleShot(0, look);
  QCOMPARE(VNConfigCheck::Report(strPath, strReason), VNConfigCheck::EXIT_CODE);

  QVERIFY2(bShown, "no window was shown");
  QCOMPARE(strName, QStringLiteral("configurationError"));
  QCOMPARE(eIcon, QMessageBox::Critical);
  // Path, reason and full stop must stand together as one sentence, for the empty file a path
  // followed by " is empty."
  QVERIFY2(strText.contains(strPath + QLatin1Char(' ') + strReason + QLatin1Char('.')), qPrintable(strText));
  QVERIFY(bOnScreen);
}

// A message box needs a full QApplication, so this program needs a display or a platform plugin
// that stands in for one.
QTEST_MAIN(tst_ConfigCheck)
#include "tst_configcheck.moc"
