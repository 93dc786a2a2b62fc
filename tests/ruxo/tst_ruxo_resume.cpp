// A 1 GiB transfer with MD5 verification between real processes, killed in
// the middle (the client in one case, the server host in another) and run
// again: it resumes from the temporary file and ends with equal bytes.

#include <ruxo_test_support.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr qint64 FileSize = qint64(1) << 30;

// The "begin=" of the host's last successful task.
qint64 serverBeginSize(RuxoTest::ServerHost& host)
{
  const QStringList lines = host.taskLines();
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("ok=true error= begin=(\\d+)")).match(*it);
    if (match.hasMatch())
      return match.captured(1).toLongLong();
  }
  return -1;
}

} // namespace

class TestRuxoResume : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void uploadClientKilled() { killAndResume(true, false); }
  void uploadServerKilled() { killAndResume(true, true); }
  void downloadClientKilled() { killAndResume(false, false); }
  void downloadServerKilled() { killAndResume(false, true); }

private:
  void killAndResume(bool upload, bool killServer);
};

void TestRuxoResume::killAndResume(bool upload, bool killServer)
{
  QTemporaryDir dir;
  const QString mount = dir.filePath(QStringLiteral("mount"));
  const QString user = mount + QStringLiteral("/ruxo/u");
  const QString client = dir.filePath(QStringLiteral("client"));
  QVERIFY(QDir().mkpath(user) && QDir().mkpath(client));
  const QString source = upload ? client + QStringLiteral("/big.bin") : user + QStringLiteral("/big.bin");
  const QString target = upload ? user + QStringLiteral("/in/big.bin") : client + QStringLiteral("/dl/big.bin");
  const QString tmp = target + QStringLiteral(".RUXO.cache");
  QVERIFY(RuxoTest::writeRandomFile(source, FileSize, 7));

  RuxoTest::ServerHost host(mount, QStringList(), dir.path());
  QVERIFY(host.start());
  const auto args = [&](const QStringList& extra) {
    return QStringList{QStringLiteral("--server"), host.address(), QStringLiteral("--root"), QStringLiteral("/u"),
                       QStringLiteral("--verify"), QStringLiteral("md5")} +
           extra +
           (upload ? QStringList{QStringLiteral("upload"), QStringLiteral("big.bin"), QStringLiteral("in")}
                   : QStringList{QStringLiteral("download"), QStringLiteral("big.bin"), QStringLiteral("dl")});
  };

  {
    // Held to about 100 MB/s, so that the kill lands in the middle.
    RuxoTest::Transfer first(client);
    first.start(args(upload ? QStringList{QStringLiteral("--max-rate"), QStringLiteral("100000000")}
                            : QStringList{QStringLiteral("--remote-max-rate"), QStringLiteral("100000000")}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(tmp).size() > (256 << 20), 120000);
    if (killServer) {
      host.kill();
      // The client notices the dead peer by itself and gives up.
      QVERIFY(first.waitForFinished(120000));
      QCOMPARE(first.exitStatus(), 1);
      QVERIFY(host.start());
    } else {
      first.kill();
    }
  }
  const qint64 kept = QFileInfo(tmp).size();
  QVERIFY(kept > 0 && kept < FileSize);

  RuxoTest::Transfer again(client);
  again.start(args(QStringList()));
  QVERIFY(again.waitForFinished(300000));
  QVERIFY2(again.exitStatus() == 0, qPrintable(again.errorOutput()));
  QVERIFY2(again.beginSize() > 0, qPrintable(again.output()));
  QVERIFY(host.waitForText(QStringLiteral("ok=true"), 10000));
  QVERIFY2(serverBeginSize(host) > 0, qPrintable(host.output()));
  QVERIFY(!QFileInfo::exists(tmp));
  QVERIFY(RuxoTest::sameContent(source, target));
}

QTEST_GUILESS_MAIN(TestRuxoResume)
#include "tst_ruxo_resume.moc"
