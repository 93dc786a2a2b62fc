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

const QByteArray WHOLE("[vns.general]\napplication=Zoduda\n\n[vns.web]\nappkey=20160\nservers=s1\n");
const QString ENDS_INSIDE = QStringLiteral("ends in the middle of a line: it was not written to the end");

// Makes what a row names at strPath: "<folder>", "<pipe>", "<link to nothing>",
// "<link loop>", "<no file>", or a file of these bytes ("<unreadable>" first:
// a file its owner may not read).
bool Make(const QString& strPath, const QByteArray& what)
{
  if (what == "<folder>")
    return QDir().mkpath(strPath);
  if (what == "<pipe>")
    return mkfifo(QFile::encodeName(strPath).constData(), 0600) == 0;
  if (what == "<link to nothing>")
    return QFile::link(strPath + QStringLiteral(".gone"), strPath);
  if (what == "<link loop>")
    return QFile::link(strPath, strPath);
  if (what == "<no file>")
    return true;
  if (what.startsWith("<unreadable>"))
    return VNWriteFile(strPath, what.mid(12)) && QFile::setPermissions(strPath, QFileDevice::WriteOwner);
  return VNWriteFile(strPath, what);
}

} // namespace

class tst_ConfigCheck : public QObject
{
  Q_OBJECT

private slots:
  void problem_data();
  void problem();
  void window_data();
  void window();
};

void tst_ConfigCheck::problem_data()
{
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<bool>("required");
  QTest::addColumn<QString>("reason");

  QTest::newRow("whole") << WHOLE << true << QString();
  QTest::newRow("whole, CR line ends") << QByteArray(WHOLE).replace('\n', '\r') << true << QString();
  QTest::newRow("blanks after the last line end") << WHOLE + "  \t" << true << QString();
  QTest::newRow("shipped main configuration")
      << VNReadFile(qEnvironmentVariable("VNS_SOURCE_DIR") + QStringLiteral("/conf/com.vns.zqclient.ini"), "")
      << true << QString();
  QTest::newRow("empty") << QByteArray() << true << QStringLiteral("is empty");
  QTest::newRow("blank lines only") << QByteArray("\n  \r\n\n") << true << QStringLiteral("is empty");
  QTest::newRow("cut inside a key") << QByteArray("[vns.general]\napplication=Zoduda\n\n[vns.web]\nappk") << true
                                    << ENDS_INSIDE;
  QTest::newRow("cut after a key's separator") << WHOLE + "authserver" << true << ENDS_INSIDE;
  // Saved by hand without a final line end: every line still reads whole.
  QTest::newRow("last entry without a line end") << WHOLE + "authserver=https://acc" << true << QString();
  QTest::newRow("last group without a line end") << WHOLE + "[vns.web]" << true << QString();
  QTest::newRow("last comment without a line end") << WHOLE + "; end" << true << QString();
  QTest::newRow("cut inside a group name") << QByteArray("[vns.general]\napplication=Zoduda\n\n[vns.w") << true
                                           << ENDS_INSIDE;
  QTest::newRow("zeros where the end was") << WHOLE + QByteArray(512, '\0') << true
                                           << QStringLiteral("holds bytes that are not text: it was not written to the end");
  QTest::newRow("a folder") << QByteArray("<folder>") << true << QStringLiteral("is a folder, not a file");
  QTest::newRow("a pipe") << QByteArray("<pipe>") << true << QStringLiteral("is not a regular file");
  QTest::newRow("a link to nothing") << QByteArray("<link to nothing>") << true
                                     << QStringLiteral("cannot be read (No such file or directory)");
  QTest::newRow("a link to itself") << QByteArray("<link loop>") << true
                                    << QStringLiteral("cannot be read (Too many levels of symbolic links)");
  QTest::newRow("unreadable") << QByteArray("<unreadable>") + WHOLE << true
                              << QStringLiteral("cannot be read (Permission denied)");
  QTest::newRow("missing") << QByteArray("<no file>") << true << QStringLiteral("is missing");
  // A portal that has no main configuration of its own.
  QTest::newRow("missing, not required") << QByteArray("<no file>") << false << QString();
  QTest::newRow("a folder, not required") << QByteArray("<folder>") << false << QStringLiteral("is a folder, not a file");
}

void tst_ConfigCheck::problem()
{
  QFETCH(QByteArray, file);
  QFETCH(bool, required);
  QFETCH(QString, reason);

  if (file.startsWith("<unreadable>") && geteuid() == 0)
    QSKIP("file permissions do not keep root from reading");
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString strPath = dir.filePath(QStringLiteral("com.vns.zqclient.ini"));
  QVERIFY(Make(strPath, file));
  QCOMPARE(VNConfigCheck::Problem(strPath, required), reason);
}

void tst_ConfigCheck::window_data()
{
  QTest::addColumn<QByteArray>("file");

  QTest::newRow("empty") << QByteArray();
  QTest::newRow("cut inside a key") << WHOLE + "authser";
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
  QVERIFY(QDir().mkpath(QFileInfo(strPath).absolutePath()));
  QVERIFY(Make(strPath, file));
  const QString strReason = VNConfigCheck::Problem(strPath, true);
  QVERIFY(!strReason.isEmpty());

  bool bShown = false;
  QString strName;
  QMessageBox::Icon eIcon = QMessageBox::NoIcon;
  QString strText;
  bool bOnScreen = false;
  // Looked for once the window's own event loop runs; a bounded number of turns.
  int nTurns = 0;
  std::function<void()> look = [&]() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      if (++nTurns < 500)
        QTimer::singleShot(10, look);
      return;
    }
    bShown = true;
    strName = box->objectName();
    eIcon = box->icon();
    strText = box->text();
    bOnScreen = box->isVisible() && box->screen()->availableGeometry().contains(box->frameGeometry());
    VNSaveArtefact(box, QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  };
  QTimer::singleShot(0, look);
  QCOMPARE(VNConfigCheck::Report(strPath, strReason), VNConfigCheck::EXIT_CODE);

  QVERIFY2(bShown, "no window was shown");
  QCOMPARE(strName, QStringLiteral("configurationError"));
  QCOMPARE(eIcon, QMessageBox::Critical);
  QVERIFY2(strText.contains(strPath + QLatin1Char(' ') + strReason + QLatin1Char('.')), qPrintable(strText));
  QVERIFY(bOnScreen);
}

QTEST_MAIN(tst_ConfigCheck)
#include "tst_configcheck.moc"
