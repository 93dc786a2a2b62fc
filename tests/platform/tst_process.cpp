/*
 * Runs VNProcess against real child processes, a shell with two background sleeps and a lone
 * sleep, and checks the tree kill and the test of a recorded identity. The process makes itself a
 * subreaper before the tests run, so sleeps orphaned by the shell's death come here and can be
 * reaped. Records taken while a child lives are passed back to VNProcess later, whole or with one
 * field changed.
 */
#include "vns_process.h"

#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <cerrno>

#include <sys/prctl.h>
#include <sys/wait.h>

namespace {

QList<VNProcessInfo> ChildrenOf(qint64 nPid)
{
  QList<VNProcessInfo> children;
  const QList<VNProcessInfo> processes = VNProcess::List();
  for (const VNProcessInfo& info : processes) {
    if (info.nParentPid == nPid)
      children.append(info);
  }
  return children;
}

// Orphaned grandchildren come to this process (a subreaper); reap them here.
bool Reaped(qint64 nPid)
{
  // WNOHANG gives 0 while the child still runs, so the caller polls this. ECHILD counts as done as
  // well: there is no such child to wait for.
  const pid_t result = waitpid(pid_t(nPid), nullptr, WNOHANG);
  return result == pid_t(nPid) || (result < 0 && errno == ECHILD);
}

} // namespace

class tst_Process : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void killTreeKillsEveryDescendant();
  void recordedIdentityIsChecked_data();
  void recordedIdentityIsChecked();
};

void tst_Process::initTestCase()
{
  QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

void tst_Process::killTreeKillsEveryDescendant()
{
  QProcess shell;
  shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 60 & sleep 60 & wait")});
  QVERIFY(shell.waitForStarted());
  const qint64 nShell = shell.processId();
  QTRY_COMPARE_WITH_TIMEOUT(ChildrenOf(nShell).size(), 2, 10000);
  const QList<VNProcessInfo> children = ChildrenOf(nShell);
  // Runs after a failed check too, since QVERIFY and QCOMPARE return from the function; without it
  // the sleeps could outlive the test.
  auto reap = qScopeGuard([&] {
    for (const VNProcessInfo& child : children) {
      VNProcess::Kill(child);
      QTRY_VERIFY_WITH_TIMEOUT(Reaped(child.nPid), 10000);
    }
  });

  VNProcessInfo root;
  QVERIFY(VNProcess::Find(nShell, root));
  QCOMPARE(root.nParentPid, QCoreApplication::applicationPid());
  QCOMPARE(root.strName, QStringLiteral("sh"));
  QVERIFY(VNProcess::ResidentMemory(nShell) > 0);
  for (const VNProcessInfo& child : children) {
    QCOMPARE(child.strName, QStringLiteral("sleep"));
    QCOMPARE(VNProcess::ParentOf(child.nPid), nShell);
  }

  // The count takes in the root: one shell and two sleeps make 3.
  QCOMPARE(VNProcess::KillTree(root), 3);
  QVERIFY(shell.waitForFinished(10000));
  QCOMPARE(shell.exitStatus(), QProcess::CrashExit);
  // The sleeps may still be zombies here, as the guard reaps them at scope exit; their records
  // must stop matching all the same.
  for (const VNProcessInfo& child : children)
    QTRY_VERIFY_WITH_TIMEOUT(!VNProcess::IsSame(child), 10000);
  QCOMPARE(VNProcess::ParentOf(nShell), qint64(-1));
  QCOMPARE(VNProcess::ResidentMemory(nShell), qint64(-1));
}

void tst_Process::recordedIdentityIsChecked_data()
{
  QTest::addColumn<quint64>("startTimeShift");
  QTest::addColumn<QString>("name");

  QTest::newRow("later start time") << quint64(1) << QString();
  QTest::newRow("other name") << quint64(0) << QStringLiteral("notsleep");
}

void tst_Process::recordedIdentityIsChecked()
{
  QFETCH(quint64, startTimeShift);
  QFETCH(QString, name);

  QProcess sleeper;
  sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
  QVERIFY(sleeper.waitForStarted());
  auto stop = qScopeGuard([&] {
    sleeper.kill();
    sleeper.waitForFinished(10000);
  });
  VNProcessInfo recorded;
  QVERIFY(VNProcess::Find(sleeper.processId(), recorded));
  QVERIFY(VNProcess::IsSame(recorded));

  VNProcessInfo other = recorded;
  other.nStartTime += startTimeShift;
  if (!name.isEmpty())
    other.strName = name;
  // Process ids are reused, so a record with one wrong field must reach nothing: the calls refuse
  // and the sleep runs on.
  QVERIFY(!VNProcess::IsSame(other));
  QVERIFY(!VNProcess::Terminate(other));
  QVERIFY(!VNProcess::Kill(other));
  QCOMPARE(VNProcess::KillTree(other), 0);
  QCOMPARE(sleeper.state(), QProcess::Running);

  QVERIFY(VNProcess::Terminate(recorded));
  QVERIFY(sleeper.waitForFinished(10000));
  QCOMPARE(sleeper.exitStatus(), QProcess::CrashExit);
}

QTEST_GUILESS_MAIN(tst_Process)
#include "tst_process.moc"
