/*
 * Starts real processes through VNChildProcess and checks what they receive, how they end and what
 * is left of them. Most tests run a short shell script that reports back through a file in a
 * temporary folder, which the test then reads or polls. The test process makes itself a subreaper
 * first, so orphaned grandchildren become its own children and can be waited for. That child list
 * is shared by the tests, so each one has to reap what it started.
 */
#include "vns_childprocess.h"
#include "vns_process.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString SHELL = QStringLiteral("/bin/sh");

// The first line of a file another process writes, once it is complete.
qint64 WaitForPid(const QString& strFile)
{
  qint64 nPid = -1;
  QDeadlineTimer deadline(20000);
  while (nPid <= 0 && !deadline.hasExpired()) {
    QFile file(strFile);
    // The shell creates the file before echo fills it, so existing is not enough. Without the
    // newline test, a partly written 1234 could be read as 12.
    if (file.open(QIODevice::ReadOnly) && file.readAll().endsWith('\n')) {
      file.seek(0);
      nPid = file.readLine().trimmed().toLongLong();
    }
    if (nPid <= 0)
      QTest::qWait(20);
  }
  // Still zero or negative if the deadline passed, so callers must check it before using it in
  // kill or waitpid.
  return nPid;
}

// Orphaned grandchildren come to this process (a subreaper): gone means
// reaped here, or not ours and no longer alive.
bool Gone(qint64 nPid)
{
  // WNOHANG gives 0 for a child still running and -1 for a process that is not our child; both go
  // on to the lookup below.
  const pid_t result = waitpid(pid_t(nPid), nullptr, WNOHANG);
  if (result == pid_t(nPid))
    return true;
  VNProcessInfo info;
  return !VNProcess::Find(nPid, info);
}

} // namespace

class tst_ChildProcess : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void startsWithArgumentsInItsOwnGroup();
  void startFailures();
  void groupEndReachesGrandchild_data();
  void groupEndReachesGrandchild();
  void reapedHandleSignalsNothing();
  void outlivesItsHandle();
};

void tst_ChildProcess::initTestCase()
{
  QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

void tst_ChildProcess::startsWithArgumentsInItsOwnGroup()
{
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  // A descriptor of ours that a careless start would hand down.
  int pipeFds[2];
  QCOMPARE(pipe(pipeFds), 0);
  auto closePipe = qScopeGuard([&] {
    close(pipeFds[0]);
    close(pipeFds[1]);
  });

  const QString strOut = dir.filePath(QStringLiteral("out"));
  // With sh -c, the argument after the script becomes $0, here the output file, and the rest
  // become "$@". At end of input, read leaves line empty, so the last output is "read: ".
  const QString strScript = QStringLiteral(
                                "exec > \"$0\"; printf '%s\\n' \"$@\"; pwd; readlink /proc/$$/fd/0; "
                                "if [ -e /proc/$$/fd/%1 ]; then echo open; else echo closed; fi; "
                                "read line; echo \"read: $line\"")
                                .arg(pipeFds[0]);
  // Spaces, quotes, $, * and the empty string would be split, expanded or lost if the arguments
  // passed through a shell command line.
  const QStringList arguments{QStringLiteral("-c"), strScript, strOut, QStringLiteral("a b"),
                              QStringLiteral("\"q\" 'q'"), QStringLiteral("ü $HOME *"), QString()};
  VNChildProcess process;
  QVERIFY2(process.Start(SHELL, arguments, dir.path()), qPrintable(process.ErrorString()));
  QVERIFY(process.Pid() > 0);
  QVERIFY(process.PidFd() >= 0);
  const pid_t group = getpgid(pid_t(process.Pid()));
  // The script may end before getpgid looks, so a child that is already finished is accepted too.
  QVERIFY(group == pid_t(process.Pid()) || (group < 0 && errno == ESRCH) || !process.IsRunning());

  QTRY_VERIFY_WITH_TIMEOUT(!process.IsRunning(), 20000);
  process.Reap();
  QVERIFY(process.IsReaped());
  QCOMPARE(process.ExitCode(), 0);
  QCOMPARE(process.PidFd(), -1);

  QFile out(strOut);
  QVERIFY(out.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(out.readAll()).split(QLatin1Char('\n'));
  // Skipping -c, the script and the output file leaves the four arguments printed one per line;
  // pwd follows at index 4.
  QCOMPARE(lines.mid(0, 4), arguments.mid(3));
  QCOMPARE(lines.value(4), QDir(dir.path()).canonicalPath());
  QCOMPARE(lines.value(5), QStringLiteral("/dev/null"));
  QCOMPARE(lines.value(6), QStringLiteral("closed"));
  QCOMPARE(lines.value(7), QStringLiteral("read: "));
}

void tst_ChildProcess::startFailures()
{
  VNChildProcess missing;
  QVERIFY(!missing.Start(QStringLiteral("/nonexistent/program"), {}));
  QVERIFY(!missing.ErrorString().isEmpty());
  QVERIFY(!missing.IsStarted());
  QVERIFY(!missing.IsRunning());
  QVERIFY(!missing.EndGroup(0));

  VNChildProcess empty;
  QVERIFY(!empty.Start(QString(), {}));
  QVERIFY(!empty.IsStarted());

  QTemporaryDir dir;
  VNChildProcess badFolder;
  QVERIFY(!badFolder.Start(SHELL, {QStringLiteral("-c"), QStringLiteral("true")}, dir.filePath("none")));
  QVERIFY(!badFolder.IsStarted());
  // The failed children were reaped: none is left for this process.
  QCOMPARE(waitpid(-1, nullptr, WNOHANG), pid_t(-1));
  // ECHILD means no children at all, running or zombie, so this also fails if an earlier test left
  // one behind.
  QCOMPARE(errno, ECHILD);
}

void tst_ChildProcess::groupEndReachesGrandchild_data()
{
  QTest::addColumn<QString>("strPrefix");
  QTest::addColumn<int>("nSignal");
  QTest::newRow("ends on SIGTERM") << QString() << int(SIGTERM);
  // Ignored dispositions are inherited: the whole group needs the SIGKILL.
  QTest::newRow("ignores SIGTERM") << QStringLiteral("trap '' TERM; ") << int(SIGKILL);
}

void tst_ChildProcess::groupEndReachesGrandchild()
{
  QFETCH(QString, strPrefix);
  QFETCH(int, nSignal);
  QTemporaryDir dir;
  const QString strPidFile = dir.filePath(QStringLiteral("pid"));
  VNChildProcess process;
  // $! is the pid of sleep, and wait keeps the leader alive so that the group still has both
  // members when it is ended.
  QVERIFY(process.Start(SHELL, {QStringLiteral("-c"), strPrefix + QStringLiteral("sleep 300 & echo $! > \"$0\"; wait"),
                                strPidFile}));
  const qint64 nGrandchild = WaitForPid(strPidFile);
  QVERIFY(nGrandchild > 0);
  // A failing QVERIFY returns at once, so the guard is what stops the sleep then.
  auto cleanup = qScopeGuard([&] {
    ::kill(pid_t(nGrandchild), SIGKILL);
    waitpid(pid_t(nGrandchild), nullptr, 0);
  });
  QVERIFY(process.IsRunning());

  QVERIFY(process.EndGroup(300));
  QVERIFY(process.IsReaped());
  QCOMPARE(process.ExitSignal(), nSignal);
  QTRY_VERIFY_WITH_TIMEOUT(Gone(nGrandchild), 20000);
  // The grandchild's pid may be reused from here on, so the guard must not signal it.
  cleanup.dismiss();
  QVERIFY(!process.EndGroup(0));
}

void tst_ChildProcess::reapedHandleSignalsNothing()
{
  // The leader leaves a member in its group and ends; once the leader is
  // reaped its id (the group's) is free for anyone, so the handle must not
  // signal that group any more.
  QTemporaryDir dir;
  const QString strPidFile = dir.filePath(QStringLiteral("pid"));
  VNChildProcess process;
  // Without a wait the shell exits at once, while sleep stays in its group.
  QVERIFY(process.Start(SHELL, {QStringLiteral("-c"), QStringLiteral("sleep 300 & echo $! > \"$0\""), strPidFile}));
  const qint64 nMember = WaitForPid(strPidFile);
  QVERIFY(nMember > 0);
  // Recorded once it runs sleep: until then it is the shell's fork.
  QTRY_COMPARE_WITH_TIMEOUT(VNProcess::NameOf(nMember), QStringLiteral("sleep"), 20000);
  VNProcessInfo member;
  QVERIFY(VNProcess::Find(nMember, member));
  auto cleanup = qScopeGuard([&] {
    VNProcess::Kill(member);
    waitpid(pid_t(nMember), nullptr, 0);
  });

  QTRY_VERIFY_WITH_TIMEOUT(!process.IsRunning(), 20000);
  process.Reap();
  QCOMPARE(process.ExitCode(), 0);
  QVERIFY(!process.EndGroup(0));
  QVERIFY(VNProcess::IsSame(member));
  // The group still exists under the old leader's pid, so a signal sent to it would have reached
  // this member.
  QCOMPARE(getpgid(pid_t(nMember)), pid_t(process.Pid()));
}

void tst_ChildProcess::outlivesItsHandle()
{
  qint64 nPid = -1;
  {
    VNChildProcess process;
    QVERIFY(process.Start(QStringLiteral("/bin/sleep"), {QStringLiteral("300")}));
    // Copied out because the handle is destroyed at the end of this block while the process must
    // go on running.
    nPid = process.Pid();
  }
  VNProcessInfo info;
  QVERIFY(VNProcess::Find(nPid, info));
  QVERIFY(VNProcess::Kill(info));
  // Getting the pid back shows the child was still ours to reap after the handle was gone.
  QCOMPARE(waitpid(pid_t(nPid), nullptr, 0), pid_t(nPid));
}

QTEST_GUILESS_MAIN(tst_ChildProcess)
#include "tst_childprocess.moc"
