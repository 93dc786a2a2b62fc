// Both ends as real processes on loopback: the server host and the
// command-line client. Listing in batches, folder creation with modes, the
// commands one end sends the other (mode and rate, pause and cancel).

#include <ruxo_test_support.h>
#include <ruxo_udp_relay.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

int fileMode(const QString& path)
{
  struct stat info;
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A mount folder with the default application folder, a client working
// folder and a running host.
struct Stage
{
  explicit Stage(const QStringList& hostArgs = QStringList())
    : host(QDir(dir.path()).filePath(QStringLiteral("mount")), hostArgs, dir.path())
  {
    QDir(dir.path()).mkpath(QStringLiteral("mount/ruxo/u"));
    QDir(dir.path()).mkpath(QStringLiteral("client"));
  }

  QString user(const QString& path = QString()) const { return dir.filePath(QStringLiteral("mount/ruxo/u/") + path); }
  QString client(const QString& path = QString()) const { return dir.filePath(QStringLiteral("client/") + path); }
  // Through a relay on relayPort when it is given.
  QStringList args(const QStringList& rest, quint16 relayPort = 0) const
  {
    const QString server = relayPort ? QStringLiteral("127.0.0.1:%1").arg(relayPort) : host.address();
    return QStringList{QStringLiteral("--server"), server, QStringLiteral("--root"), QStringLiteral("/u")} + rest;
  }

  QTemporaryDir dir;
  RuxoTest::ServerHost host;
};

// What a stopped transfer moves, which end stops it, and how.
void stopColumns()
{
  QTest::addColumn<QString>("op");
  QTest::addColumn<bool>("fromClient");
  QTest::addColumn<bool>("cancel");
}

} // namespace

class TestRuxoTransfer : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void listBatches_data();
  void listBatches();
  void createFolders();
  void peerCommands();
  void pauseAndCancel_data();
  void pauseAndCancel();
  void stopLost_data();
  void stopLost();

private:
  // The body of both: stops a transfer from one end, through a relay that
  // loses the first copy of the stop when stopLost is set.
  void stopTransfer(bool stopLost);
};

void TestRuxoTransfer::listBatches_data()
{
  QTest::addColumn<int>("folders");
  QTest::addColumn<int>("filesEach");
  QTest::addColumn<QStringList>("batches");
  // 10 folders of 24 files: 250 entries.
  QTest::newRow("250 entries") << 10 << 24 << QStringList{"batch 100", "batch 101", "batch 49"};
  QTest::newRow("empty folder") << 0 << 0 << QStringList{"batch 0"};
}

void TestRuxoTransfer::listBatches()
{
  QFETCH(int, folders);
  QFETCH(int, filesEach);
  QFETCH(QStringList, batches);
  Stage stage;
  QDir().mkpath(stage.user(QStringLiteral("tree")));
  for (int d = 0; d < folders; ++d) {
    QDir().mkpath(stage.user(QStringLiteral("tree/d%1").arg(d)));
    for (int f = 0; f < filesEach; ++f)
      QFile(stage.user(QStringLiteral("tree/d%1/f%2").arg(d).arg(f))).open(QIODevice::WriteOnly);
  }
  QVERIFY(stage.host.start());
  QString out;
  QString err;
  const QStringList list = stage.args({QStringLiteral("list"), QStringLiteral("tree")});
  QCOMPARE(RuxoTest::runTransfer(stage.client(), list, &out, &err), 0);
  QStringList seen;
  int files = 0;
  int dirs = 0;
  const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const QString& line : lines) {
    if (line.startsWith(QLatin1String("batch ")))
      seen << line;
    files += line.startsWith(QLatin1String("file /d"));
    dirs += line.startsWith(QLatin1String("dir /d"));
  }
  QCOMPARE(seen, batches);
  QCOMPARE(files, folders * filesEach);
  QCOMPARE(dirs, folders);
}

void TestRuxoTransfer::createFolders()
{
  Stage stage({QStringLiteral("--dir-mode"), QStringLiteral("750"), QStringLiteral("--file-mode"), QStringLiteral("640")});
  ::chmod(QFile::encodeName(stage.user()).constData(), 0755);
  QVERIFY(stage.host.start());
  const QStringList mkdir = stage.args({QStringLiteral("mkdir"), QStringLiteral("a/b/c")});
  QCOMPARE(RuxoTest::runTransfer(stage.client(), mkdir), 0);
  for (const QString& folder : {QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("a/b/c")})
    QCOMPARE(fileMode(stage.user(folder)), 0750);
  QCOMPARE(fileMode(stage.user()), 0755);

  // An upload creates its folders the same way and gives the file its mode.
  QVERIFY(RuxoTest::writeRandomFile(stage.client(QStringLiteral("f.bin")), 1000, 1));
  const QStringList upload = stage.args({QStringLiteral("upload"), QStringLiteral("f.bin"), QStringLiteral("x/y")});
  QCOMPARE(RuxoTest::runTransfer(stage.client(), upload), 0);
  QCOMPARE(fileMode(stage.user(QStringLiteral("x/y"))), 0750);
  QCOMPARE(fileMode(stage.user(QStringLiteral("x/y/f.bin"))), 0640);
}

void TestRuxoTransfer::peerCommands()
{
  Stage stage;
  QVERIFY(RuxoTest::writeRandomFile(stage.user(QStringLiteral("f.bin")), 16 << 20, 2));
  QVERIFY(stage.host.start());
  // The client asks the sending server for a fixed mode and 8 MB/s.
  QElapsedTimer timer;
  timer.start();
  const QStringList limited = stage.args({QStringLiteral("--remote-mode"), QStringLiteral("fixed"),
                                          QStringLiteral("--remote-period"), QStringLiteral("20"),
                                          QStringLiteral("--remote-max-rate"), QStringLiteral("8000000"),
                                          QStringLiteral("--verify"), QStringLiteral("md5"), QStringLiteral("download"),
                                          QStringLiteral("f.bin"), QStringLiteral(".")});
  QCOMPARE(RuxoTest::runTransfer(stage.client(), limited), 0);
  const qint64 elapsed = timer.elapsed();
  QVERIFY(RuxoTest::sameContent(stage.user(QStringLiteral("f.bin")), stage.client(QStringLiteral("f.bin"))));
  QVERIFY2(stage.host.waitForText(QStringLiteral("change mode to fixed."), 5000), qPrintable(stage.host.output()));
  QVERIFY2(stage.host.waitForText(QStringLiteral("change max send rate to 8e+06."), 5000), qPrintable(stage.host.output()));
  // 16 MiB at no more than 8 MB/s.
  QVERIFY2(elapsed >= 1800, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));

  // A mode that names a path is no library: the server keeps its default.
  const QStringList pathMode = stage.args({QStringLiteral("--remote-mode"), QStringLiteral("../../../tmp/evil"),
                                           QStringLiteral("--replace"), QStringLiteral("download"), QStringLiteral("f.bin"),
                                           QStringLiteral(".")});
  QCOMPARE(RuxoTest::runTransfer(stage.client(), pathMode), 0);
  QVERIFY(stage.host.waitForText(QStringLiteral("try change mode to ../../../tmp/evil, change mode to default."), 5000));
}

void TestRuxoTransfer::pauseAndCancel_data()
{
  stopColumns();
  QTest::newRow("upload, client cancels") << "upload" << true << true;
  QTest::newRow("upload, server pauses") << "upload" << false << false;
  QTest::newRow("download, server cancels") << "download" << false << true;
  QTest::newRow("download, client pauses") << "download" << true << false;
}

void TestRuxoTransfer::pauseAndCancel()
{
  stopTransfer(false);
}

// The first copy of the command and the shutdown of the end that stops are
// lost on their way to the other end, as on a loaded machine when that end's
// receive buffer is full: the other end still stops as asked, at once.
void TestRuxoTransfer::stopLost_data()
{
  stopColumns();
  QTest::newRow("upload, client cancels") << "upload" << true << true;
  QTest::newRow("upload, server pauses") << "upload" << false << false;
  QTest::newRow("download, server cancels") << "download" << false << true;
}

void TestRuxoTransfer::stopLost()
{
  stopTransfer(true);
}

void TestRuxoTransfer::stopTransfer(bool stopLost)
{
  QFETCH(QString, op);
  QFETCH(bool, fromClient);
  QFETCH(bool, cancel);
  Stage stage;
  const bool upload = op == QLatin1String("upload");
  const QString source = upload ? stage.client(QStringLiteral("big.bin")) : stage.user(QStringLiteral("big.bin"));
  const QString target = upload ? stage.user(QStringLiteral("in/big.bin")) : stage.client(QStringLiteral("dl/big.bin"));
  const QString tmp = target + QStringLiteral(".RUXO.cache");
  QVERIFY(RuxoTest::writeRandomFile(source, 96 << 20, 3));
  QVERIFY(stage.host.start());
  RuxoTool::UdpRelay relay;
  if (stopLost) {
    RuxoTool::UdpRelay::Options options;
    options.keepDatagrams = false;
    (fromClient ? options.dropFirstStopToTarget : options.dropFirstStopToClient) = true;
    relay.setOptions(options);
    QVERIFY(relay.start(stage.host.port()));
  }

  // Slowed to 20 MB/s, so that the stop meets the data.
  const QStringList slow = upload ? QStringList{QStringLiteral("--max-rate"), QStringLiteral("20000000")}
                                  : QStringList{QStringLiteral("--remote-max-rate"), QStringLiteral("20000000")};
  const QStringList task = upload ? QStringList{QStringLiteral("upload"), QStringLiteral("big.bin"), QStringLiteral("in")}
                                  : QStringList{QStringLiteral("download"), QStringLiteral("big.bin"), QStringLiteral("dl")};
  RuxoTest::Transfer transfer(stage.client());
  transfer.start(stage.args(slow + task, relay.port()));
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(tmp).size() > (10 << 20), 20000);
  const int signal = cancel ? SIGUSR2 : SIGUSR1;
  fromClient ? transfer.sendSignal(signal) : stage.host.sendSignal(signal);

  const QString word = cancel ? QStringLiteral("cancel") : QStringLiteral("pause");
  if (!transfer.waitForFinished(20000)) {
    // Whether the client missed the stop or was only slow shows in what
    // both ends wrote so far.
    QFile log(stage.client(QStringLiteral("ruxo_client.log")));
    log.open(QIODevice::ReadOnly);
    QFAIL(qPrintable(QStringLiteral("the client did not end after the %1\nclient: %2\nclient log (end): %3\nhost: %4")
                       .arg(word, transfer.errorOutput(), QString::fromUtf8(log.readAll().right(8000)),
                            stage.host.output())));
  }
  QCOMPARE(transfer.exitStatus(), 1);
  QCOMPARE(transfer.errorOutput().trimmed().split(QLatin1Char('\n')).last(), QStringLiteral("error: ") + word);
  QVERIFY2(stage.host.waitForText(QStringLiteral("task operator=%1 ok=false error=%2").arg(op, word), 10000),
           qPrintable(stage.host.output()));
  // Both ends have let go of the temporary file: a cancel took it away, a
  // pause kept it for the next attempt.
  QCOMPARE(QFileInfo::exists(tmp), !cancel);
  QVERIFY(!QFileInfo::exists(target));
  if (stopLost)
    QVERIFY(relay.droppedStops() > 0);
  if (cancel)
    return;
  QCOMPARE(RuxoTest::runTransfer(stage.client(), stage.args(task)), 0);
  QVERIFY(RuxoTest::sameContent(source, target));
}

QTEST_GUILESS_MAIN(TestRuxoTransfer)
#include "tst_ruxo_transfer.moc"
