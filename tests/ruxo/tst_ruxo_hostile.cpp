// Hostile and broken peers at either end: a client of our own making against
// the real server host, and a server of our own making against the real
// command-line client. Each is refused without harm and without hanging.

#include <ruxo_base.h>
#include <ruxo_hostile_peer.h>
#include <ruxo_test_support.h>
#include <ruxo_udp_relay.h>
#include <vns_peakmemory.h>
#include <vns_testtime.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <udt/udt.h>

#include <chrono>
#include <future>

namespace {

using Params = QMap<QString, QString>;

// Every path below a folder.
QStringList tree(const QString& root)
{
  QStringList paths;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    paths << it.next().mid(root.size());
  paths.sort();
  return paths;
}

// The tree below root without the logs the host and the client write into
// their working folders.
QStringList treeWithoutLogs(const QString& root)
{
  QStringList paths = tree(root);
  paths.removeAll(QStringLiteral("/ruxo_server.log"));
  paths.removeAll(QStringLiteral("/client/ruxo_client.log"));
  return paths;
}

// Both trees whole when they differ: what appeared or went tells where from.
QByteArray treesDiffer(const QStringList& before, const QStringList& after)
{
  return QStringLiteral("before: %1\nafter: %2").arg(before.join(QLatin1Char(' ')), after.join(QLatin1Char(' '))).toUtf8();
}

const QString Introduction = QStringLiteral("{\"clientSocket\":\"1\",\"protocol\":\"RUXO\",\"protocolVersion\":\"2.0.0\"}");

// A mount with a user folder, a file to fetch, a folder beside the mount that
// nothing may reach, and a running host.
struct Stage
{
  explicit Stage(const QStringList& hostArgs = QStringList())
    : host(dir.filePath(QStringLiteral("mount")), hostArgs, dir.path())
  {
    QDir(dir.path()).mkpath(QStringLiteral("mount/ruxo/u/in"));
    QDir(dir.path()).mkpath(QStringLiteral("client"));
    QDir(dir.path()).mkpath(QStringLiteral("outside"));
    QFile file(dir.filePath(QStringLiteral("mount/ruxo/u/in/f.bin")));
    file.open(QIODevice::WriteOnly);
    file.write("content");
    file.close();
    QFile secret(dir.filePath(QStringLiteral("outside/secret")));
    secret.open(QIODevice::WriteOnly);
    secret.write("secret");
  }

  QString path(const QString& relative) const { return dir.filePath(relative); }
  QStringList args(const QStringList& rest, const QString& root = QStringLiteral("/u")) const
  {
    return QStringList{QStringLiteral("--server"), host.address(), QStringLiteral("--root"), root} + rest;
  }
  // The host still serves a well-behaved client.
  // A listing through a fresh client; when it fails, hostFailure says how
  // and what the client and the host said is logged.
  bool hostServes()
  {
    QString out;
    QString err;
    const int status =
      RuxoTest::runTransfer(path(QStringLiteral("client")), args({QStringLiteral("list"), QStringLiteral("in")}), &out, &err);
    if (status == 0)
      return true;
    hostFailure = QStringLiteral("a listing through a fresh client ended with %1 (-1: still running after the wait): %2")
                    .arg(status)
                    .arg(err.trimmed().split(QLatin1Char('\n')).last());
    // The host gives a connection a limit for its introduction; a client
    // that missed it saw its connection closed while it waited for the answer.
    if (err.contains(QLatin1String("Connection was broken")) && err.contains(QLatin1String("introduction failed")))
      hostFailure += QStringLiteral("; the host closed the connection before the client's introduction reached it");
    qInfo("%s\nclient: %s%s\nhost: %s", qPrintable(hostFailure), qPrintable(out), qPrintable(err),
          qPrintable(host.output()));
    return false;
  }

  QTemporaryDir dir;
  RuxoTest::ServerHost host;
  QString hostFailure;
};

// A UDT handshake: a control packet of type 0, its fields in network order
// after the 16-byte header; the sixth is the request type (1 and -1 ask, -1
// with the listener's cookie; a listener answers -1, or 1002 to reject).
bool isHandshake(const QByteArray& datagram)
{
  return datagram.size() >= 16 + 48 && qFromBigEndian<quint32>(datagram.constData()) == 0x80000000u;
}

qint32 requestType(const QByteArray& handshake)
{
  return qFromBigEndian<qint32>(handshake.constData() + 16 + 20);
}

// A connect that fails on a host that closes the connection at once: the
// close came before the connect had returned (a failed setup), or a repeat
// of the handshake reached the host after the close and was rejected. Any
// other failure (no answer at all) is a fault.
bool closedDuringConnect(int error)
{
  return error == UDT::ERRORINFO::ECONNSETUP || error == UDT::ERRORINFO::ECONNREJ;
}

} // namespace

class TestRuxoHostile : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void brokenMessagesToTheHost_data();
  void brokenMessagesToTheHost();
  void connectionsThatNeverIntroduce_data();
  void connectionsThatNeverIntroduce();
  void sessionLimit();
  void serverAnnouncesTooMuch_data();
  void serverAnnouncesTooMuch();
  void controlCharactersInPaths_data();
  void controlCharactersInPaths();
  void pathsLeavingTheRoot_data();
  void pathsLeavingTheRoot();
  void clientDisconnectsAtEveryStep_data();
  void clientDisconnectsAtEveryStep();
  void serverListsOutsideTheFolder();
  void serverDisconnectsAtEveryStep_data();
  void serverDisconnectsAtEveryStep();
  void silentServer_data();
  void silentServer();
};

void TestRuxoHostile::brokenMessagesToTheHost_data()
{
  QTest::addColumn<bool>("introduced");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<int>("answerType");
  QTest::addColumn<QString>("errorType");

  QTest::newRow("length not a number") << false << QByteArray("000000000003abcdefghijkl") << 0 << QString();
  QTest::newRow("length zero") << false << QByteArray("000000000003000000000000") << 0 << QString();
  QTest::newRow("length negative") << false << QByteArray("000000000003-00000000001") << 0 << QString();
  QTest::newRow("length absurd") << false << QByteArray("000000000003999999999999") << 0 << QString();
  // An introduction or a task is a few short members: more is refused from
  // the header, before anything is held for it.
  QTest::newRow("introduction above 64 KiB") << false << QByteArray("000000000003000000065537") << 0 << QString();
  QTest::newRow("wrong type") << false << QByteArray("000000000005000000000002{}") << 0 << QString();
  QTest::newRow("introduction not an object") << false << QByteArray("000000000003000000000003[1]") << 4 << QString();
  QTest::newRow("task length absurd") << true << QByteArray("000000000005999999999999") << 0 << QString();
  QTest::newRow("task above 64 KiB") << true << QByteArray("000000000005000000065537") << 0 << QString();
  QTest::newRow("task not an object") << true << QByteArray("000000000005000000000006\"list\"") << 6 << QStringLiteral("InvalidParam");
  QTest::newRow("task with host members")
    << true << QByteArray("000000000005000000000038{\"operator\":\"list\",\"mountPath\":\"/etc\"}") << 6 << QStringLiteral("InvalidParam");
}

void TestRuxoHostile::brokenMessagesToTheHost()
{
  QFETCH(bool, introduced);
  QFETCH(QByteArray, bytes);
  QFETCH(int, answerType);
  QFETCH(QString, errorType);
  // What closes the connection here must be the message, not the deadline of
  // the introduction.
  Stage stage({QStringLiteral("--introduction-timeout-ms"), QStringLiteral("600000")});
  QVERIFY(stage.host.start());
  const int socket = RuxoTest::connectRaw(stage.host.port());
  QVERIFY(socket >= 0);
  QString payload;
  if (introduced) {
    QVERIFY(RUXO::RuxoBase::send(socket, 3, Introduction));
    QVERIFY(RUXO::RuxoBase::recv(socket, 4, payload));
  }
  QElapsedTimer timer;
  timer.start();
  QVERIFY(RuxoTest::sendRaw(socket, bytes));
  // A refusal where there is an answer to give, then the connection closes.
  if (answerType) {
    QVERIFY(RUXO::RuxoBase::recv(socket, answerType, payload));
    const Params answer = RUXO::RuxoBase::unSerializeParam(payload);
    QCOMPARE(answer.value(QStringLiteral("ackRespond")), QStringLiteral("false"));
    QCOMPARE(answer.value(QStringLiteral("errorType")), errorType);
  }
  // The host ends the connection by itself; its single shutdown packet may
  // be lost, so its own word is what tells.
  QVERIFY(stage.host.waitForText(QStringLiteral("closed socket="), 15000));
  char byte;
  QCOMPARE(UDT::recv(socket, &byte, 1, 0), UDT::ERROR);
  // Well under UDT's 46 s expiration: the host closes by itself, not because
  // the peer timed out; the margin is for a machine busy with other transfers.
  QVERIFY2(timer.elapsed() < 30000, "the host kept the connection open");
  UDT::close(socket);
  QVERIFY2(stage.hostServes(), qPrintable(stage.hostFailure));
}

void TestRuxoHostile::connectionsThatNeverIntroduce_data()
{
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("nothing") << QByteArray();
  QTest::newRow("header of a 16 MiB introduction") << QByteArray("000000000003000016777216");
  QTest::newRow("header of a 64 KiB introduction") << QByteArray("000000000003000000065536");
  QTest::newRow("half an introduction") << QByteArray("000000000003000000000070{\"clientSocket\":\"1\"");
}

void TestRuxoHostile::connectionsThatNeverIntroduce()
{
  QFETCH(QByteArray, bytes);
  // The limit holds for the well-behaved client at the end as well, whose
  // introduction a loaded machine can hold back past a second (the host then
  // closed it, as it closes these peers): a wait limit, scaled.
  Stage stage({QStringLiteral("--introduction-timeout-ms"), QString::number(VNTestTime(3000))});
  QVERIFY(stage.host.start());
  const qint64 before = VNPeakResidentKiB(stage.host.processId());
  QVERIFY(before > 0);
  // Peers that each hold a connection and its thread with a few bytes, or
  // none; together they once took the host's memory with what the headers
  // announced.
  const int peers = 20;
  QList<int> sockets;
  for (int i = 0; i < peers; ++i) {
    int error = 0;
    const int socket = RuxoTest::connectRaw(stage.host.port(), 20000, &error);
    // A peer this slow may have been closed for its silence before its
    // connect has returned (see sessionLimit); the host counts that close.
    if (socket < 0) {
      QVERIFY2(closedDuringConnect(error), qPrintable(QString::number(error)));
      continue;
    }
    sockets << socket;
    // On a loaded machine more than the limit may pass between the
    // connect and the send, and the host has already closed this peer for
    // its silence: that close is what is counted below. Then the send finds
    // the connection lost (or already dropped by UDT); any other failure is
    // a fault.
    if (!RuxoTest::sendRaw(socket, bytes)) {
      const int sendError = UDT::getlasterror().getErrorCode();
      QVERIFY2(sendError == UDT::ERRORINFO::ECONNLOST || sendError == UDT::ERRORINFO::EINVSOCK,
               UDT::getlasterror().getErrorMessage());
    }
  }
  QVERIFY2(stage.host.waitForText(QStringLiteral("closed socket="), VNTestTime(30000), peers),
           qPrintable(stage.host.output()));
  for (const int socket : qAsConst(sockets))
    UDT::close(socket);
  const qint64 grown = VNPeakResidentKiB(stage.host.processId()) - before;
  qint64 limitKiB = 32 * 1024;
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer every connection's thread costs the host a few MiB
  // of the sanitizer's own (shadow of its stack, its access history): 58-71
  // MiB in all here. Allowing 5 MiB each still fails a host that takes what
  // the headers announce (16 MiB a peer).
  limitKiB += peers * 5 * 1024;
#endif
  QVERIFY2(grown < limitKiB, qPrintable(QStringLiteral("the host grew by %1 KiB").arg(grown)));
  QVERIFY2(stage.hostServes(), qPrintable(stage.hostFailure));
}

void TestRuxoHostile::sessionLimit()
{
  Stage stage({QStringLiteral("--max-sessions"), QStringLiteral("2")});
  QVERIFY(stage.host.start());
  // Two sessions hold the host's places...
  QList<int> held;
  for (int i = 0; i < 2; ++i) {
    const int socket = RuxoTest::connectRaw(stage.host.port());
    QVERIFY(socket >= 0);
    held << socket;
    QString payload;
    QVERIFY(RUXO::RuxoBase::send(socket, 3, Introduction));
    QVERIFY(RUXO::RuxoBase::recv(socket, 4, payload));
  }
  // ...so the next connection is closed at once, not served or kept waiting
  // (see closedDuringConnect). It goes through a relay that keeps its
  // handshake.
  RuxoTool::UdpRelay relay;
  QVERIFY(relay.start(stage.host.port()));
  int error = 0;
  const int refused = RuxoTest::connectRaw(relay.port(), 20000, &error);
  if (refused < 0)
    QVERIFY2(closedDuringConnect(error), qPrintable(QString::number(error)));
  QVERIFY(stage.host.waitForText(QStringLiteral("refused socket="), 10000));
  // A repeat of that handshake arriving late, after the close, is rejected:
  // taken for a new connection, it would hold a place that no peer uses and
  // turn the next client away.
  QByteArray request;
  for (const RuxoTool::UdpRelay::Datagram& datagram : relay.datagrams()) {
    if (datagram.toTarget && isHandshake(datagram.bytes) && requestType(datagram.bytes) == -1)
      request = datagram.bytes;
  }
  QVERIFY(!request.isEmpty());
  const int before = relay.datagrams().size();
  QVERIFY(relay.sendToTarget(request));
  QByteArray answer;
  QVERIFY(QTest::qWaitFor(
    [&] {
      const QList<RuxoTool::UdpRelay::Datagram> all = relay.datagrams();
      for (int i = before; i < all.size(); ++i) {
        if (!all.at(i).toTarget && isHandshake(all.at(i).bytes)) {
          answer = all.at(i).bytes;
          return true;
        }
      }
      return false;
    },
    VNTestTime(20000)));
  QCOMPARE(requestType(answer), 1002);
  if (refused >= 0)
    UDT::close(refused);
  // A place that comes free serves again.
  UDT::close(held.takeFirst());
  QVERIFY(stage.host.waitForText(QStringLiteral("closed socket="), 20000));
  QVERIFY2(stage.hostServes(), qPrintable(stage.hostFailure));
  UDT::close(held.takeFirst());
}

void TestRuxoHostile::serverAnnouncesTooMuch_data()
{
  QTest::addColumn<int>("type");
  QTest::addColumn<QStringList>("command");
  // The answers a client waits for are small messages too; only a listing
  // batch may be large, and it is held as it arrives.
  QTest::newRow("introduction answer") << 4 << QStringList{QStringLiteral("list"), QStringLiteral("in")};
  QTest::newRow("task answer") << 6 << QStringList{QStringLiteral("download"), QStringLiteral("in/f.bin"), QStringLiteral("got")};
}

void TestRuxoHostile::serverAnnouncesTooMuch()
{
  QFETCH(int, type);
  QFETCH(QStringList, command);
  std::promise<void> clientDone;
  std::shared_future<void> clientGone = clientDone.get_future().share();
  RuxoTest::HostileServer server;
  QVERIFY(server.start([type, clientGone](int socket) {
    QString payload;
    RUXO::RuxoBase::recv(socket, 3, payload);
    if (type == 6) {
      RUXO::RuxoBase::send(socket, 4, QStringLiteral("{\"ackRespond\":\"true\",\"serverSocket\":\"1\"}"));
      RUXO::RuxoBase::recv(socket, 5, payload);
    }
    // A header announcing 16 MiB, and not one byte of it; the connection
    // stays open until the client has ended.
    RuxoTest::sendRaw(socket, QByteArray::number(type).rightJustified(12, '0') + "000016777216");
    clientGone.wait_for(std::chrono::seconds(90));
  }));
  QTemporaryDir dir;
  const QStringList args = QStringList{QStringLiteral("--server"), server.address(), QStringLiteral("--root"),
                                       QStringLiteral("/u")} +
                           command;
  QString out;
  const int status = RuxoTest::runTransfer(dir.path(), args, &out);
  clientDone.set_value();
  QCOMPARE(status, 1);
  // Refused from the header, not failed for want of the bytes it announced.
  QFile log(dir.filePath(QStringLiteral("ruxo_client.log")));
  log.open(QIODevice::ReadOnly);
  const QString said = out + QString::fromUtf8(log.readAll());
  QVERIFY2(said.contains(QStringLiteral("recv %1 head len[16777216] error.").arg(type)), qPrintable(said));
}

void TestRuxoHostile::controlCharactersInPaths_data()
{
  QTest::addColumn<Params>("task");

  const QChar zero(0);
  const QString dotDotZero = QStringLiteral("..") + zero + QStringLiteral("x");
  const Params upload = {{QStringLiteral("operator"), QStringLiteral("upload")}, {QStringLiteral("appKey"), QStringLiteral("RUXO")},
                         {QStringLiteral("rootPath"), QStringLiteral("u")}, {QStringLiteral("destPath"), QStringLiteral("in")},
                         {QStringLiteral("fileName"), QStringLiteral("up.bin")}, {QStringLiteral("bVerify"), QStringLiteral("false")},
                         {QStringLiteral("fileSize"), QStringLiteral("7")}};
  const Params download = {{QStringLiteral("operator"), QStringLiteral("download")}, {QStringLiteral("appKey"), QStringLiteral("RUXO")},
                           {QStringLiteral("rootPath"), QStringLiteral("u")}, {QStringLiteral("srcPath"), QStringLiteral("in")},
                           {QStringLiteral("fileName"), QStringLiteral("f.bin")}, {QStringLiteral("bVerify"), QStringLiteral("false")},
                           {QStringLiteral("offset"), QStringLiteral("0")}};
  const Params list = {{QStringLiteral("operator"), QStringLiteral("list")}, {QStringLiteral("appKey"), QStringLiteral("RUXO")},
                       {QStringLiteral("rootPath"), QStringLiteral("u")}, {QStringLiteral("srcPath"), QStringLiteral("in")}};
  const Params createDir = {{QStringLiteral("operator"), QStringLiteral("createDir")}, {QStringLiteral("appKey"), QStringLiteral("RUXO")},
                            {QStringLiteral("rootPath"), QStringLiteral("u")}, {QStringLiteral("destPath"), QStringLiteral("new")}};
  const auto with = [](Params task, const QString& key, const QString& value) {
    task.insert(key, value);
    return task;
  };
  QTest::newRow("upload, name ending in a zero byte") << with(upload, QStringLiteral("fileName"), QStringLiteral("up.bin") + zero);
  QTest::newRow("upload, folder dot dot and a zero byte") << with(upload, QStringLiteral("destPath"), QStringLiteral("in/") + dotDotZero);
  QTest::newRow("upload, name with a newline") << with(upload, QStringLiteral("fileName"), QStringLiteral("up\n.bin"));
  QTest::newRow("download, name ending in a zero byte") << with(download, QStringLiteral("fileName"), QStringLiteral("f.bin") + zero + QStringLiteral("x"));
  QTest::newRow("download, folder with a tab") << with(download, QStringLiteral("srcPath"), QStringLiteral("in\t"));
  QTest::newRow("list, dot dot and a zero byte") << with(list, QStringLiteral("srcPath"), dotDotZero);
  QTest::newRow("list, escape character") << with(list, QStringLiteral("srcPath"), QStringLiteral("in") + QChar(0x1b));
  QTest::newRow("createDir, zero byte") << with(createDir, QStringLiteral("destPath"), QStringLiteral("new") + zero + QStringLiteral("er"));
  QTest::newRow("createDir, unit separator") << with(createDir, QStringLiteral("destPath"), QStringLiteral("a") + QChar(0x1f) + QStringLiteral("b"));
  QTest::newRow("root with a zero byte") << with(createDir, QStringLiteral("rootPath"), QStringLiteral("u") + zero + QStringLiteral("/x"));
  QTest::newRow("root dot dot and a zero byte") << with(list, QStringLiteral("rootPath"), dotDotZero);
}

void TestRuxoHostile::controlCharactersInPaths()
{
  QFETCH(Params, task);
  Stage stage;
  QVERIFY(stage.host.start());
  const QStringList before = tree(stage.dir.path());
  const int socket = RuxoTest::connectRaw(stage.host.port());
  QVERIFY(socket >= 0);
  QString payload;
  QVERIFY(RUXO::RuxoBase::send(socket, 3, Introduction));
  QVERIFY(RUXO::RuxoBase::recv(socket, 4, payload));
  QVERIFY(RUXO::RuxoBase::send(socket, 5, RUXO::RuxoBase::serializeParam(task)));
  QVERIFY(RUXO::RuxoBase::recv(socket, 6, payload));
  const Params answer = RUXO::RuxoBase::unSerializeParam(payload);
  QCOMPARE(answer.value(QStringLiteral("ackRespond")), QStringLiteral("false"));
  QCOMPARE(answer.value(QStringLiteral("errorType")), QStringLiteral("InvalidPath"));
  UDT::close(socket);
  QVERIFY(stage.host.waitForText(QStringLiteral("closed socket="), 20000));
  // Nothing was made, under any name, before the refusal.
  const QStringList after = treeWithoutLogs(stage.dir.path());
  QVERIFY2(after == before, treesDiffer(before, after).constData());
}

void TestRuxoHostile::pathsLeavingTheRoot_data()
{
  QTest::addColumn<QString>("root");
  QTest::addColumn<QStringList>("command");
  QTest::addColumn<QString>("error");

  const QString refused = QStringLiteral("error: InvalidPath");
  QTest::newRow("upload above the root") << "/u" << QStringList{"upload", "file.bin", "../../../outside"} << refused;
  QTest::newRow("upload with backslashes") << "/u" << QStringList{"upload", "file.bin", "a\\..\\..\\..\\..\\outside"} << refused;
  QTest::newRow("upload, root above the app folder") << "/../../.." << QStringList{"upload", "file.bin", "outside"} << refused;
  QTest::newRow("download from above the root") << "/u" << QStringList{"download", "../../../outside/secret", "got"} << refused;
  QTest::newRow("list above the root") << "/u" << QStringList{"list", "in/../../.."} << refused;
  QTest::newRow("mkdir above the root") << "/u" << QStringList{"mkdir", "x/../../../../outside/new"} << refused;
  // The client itself keeps a name from leading out of its folder, and says why.
  QTest::newRow("download to a name with dot dot") << "/u" << QStringList{"download", "in/..", "got"} << refused;
}

void TestRuxoHostile::pathsLeavingTheRoot()
{
  QFETCH(QString, root);
  QFETCH(QStringList, command);
  QFETCH(QString, error);
  Stage stage;
  QFile file(stage.path(QStringLiteral("client/file.bin")));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("payload");
  file.close();
  QVERIFY(stage.host.start());
  const QStringList before = tree(stage.dir.path());
  QString err;
  QCOMPARE(RuxoTest::runTransfer(stage.path(QStringLiteral("client")), stage.args(command, root), nullptr, &err), 1);
  QCOMPARE(err.trimmed().split(QLatin1Char('\n')).last(), error);
  // Nothing new anywhere but the logs.
  const QStringList after = treeWithoutLogs(stage.dir.path());
  QVERIFY2(after == before, treesDiffer(before, after).constData());
  QVERIFY2(stage.hostServes(), qPrintable(stage.hostFailure));
}

void TestRuxoHostile::clientDisconnectsAtEveryStep_data()
{
  QTest::addColumn<QString>("op");
  QTest::addColumn<int>("steps");
  // Up to the task the two operations are alike.
  for (const char* op : {"upload", "download"}) {
    for (int steps = op[0] == 'u' ? 0 : 3; steps <= 5; ++steps)
      QTest::newRow(qPrintable(QStringLiteral("%1 after %2 steps").arg(QLatin1String(op)).arg(steps))) << QString::fromLatin1(op) << steps;
  }
}

void TestRuxoHostile::clientDisconnectsAtEveryStep()
{
  QFETCH(QString, op);
  QFETCH(int, steps);
  Stage stage;
  QVERIFY(stage.host.start());
  const int socket = RuxoTest::connectRaw(stage.host.port());
  QVERIFY(socket >= 0);
  // The steps of a task, each stopping short of what follows.
  const bool upload = op == QLatin1String("upload");
  const Params task = upload ? Params{{QStringLiteral("operator"), op}, {QStringLiteral("appKey"), QStringLiteral("RUXO")},
                                      {QStringLiteral("rootPath"), QStringLiteral("u")}, {QStringLiteral("fileName"), QStringLiteral("up.bin")},
                                      {QStringLiteral("bVerify"), QStringLiteral("false")}, {QStringLiteral("fileSize"), QStringLiteral("100000")}}
                             : Params{{QStringLiteral("operator"), op}, {QStringLiteral("appKey"), QStringLiteral("RUXO")},
                                      {QStringLiteral("rootPath"), QStringLiteral("u")}, {QStringLiteral("srcPath"), QStringLiteral("in")},
                                      {QStringLiteral("fileName"), QStringLiteral("f.bin")}, {QStringLiteral("bVerify"), QStringLiteral("md5")},
                                      {QStringLiteral("offset"), QStringLiteral("0")}};
  QString payload;
  int done = 0;
  if (done++ < steps)
    QVERIFY(RUXO::RuxoBase::send(socket, 3, Introduction));
  if (done++ < steps)
    QVERIFY(RUXO::RuxoBase::recv(socket, 4, payload));
  if (done++ < steps)
    QVERIFY(RUXO::RuxoBase::send(socket, 5, RUXO::RuxoBase::serializeParam(task)));
  if (done++ < steps)
    QVERIFY(RUXO::RuxoBase::recv(socket, 6, payload));
  if (done++ < steps) {
    // Half the data, or (downloading) what arrives of it.
    QByteArray data(50000, 'x');
    if (upload)
      QVERIFY(RuxoTest::sendRaw(socket, data));
    else
      QVERIFY(UDT::recv(socket, data.data(), 5, 0) > 0);
  }
  UDT::close(socket);
  // The host ends that session and serves the next client.
  QVERIFY2(stage.hostServes(), qPrintable(stage.hostFailure));
  if (steps >= 4)
    QVERIFY(stage.host.waitForText(QStringLiteral("task operator=%1 ok=false").arg(op), 15000));
  QVERIFY(!QFileInfo::exists(stage.path(QStringLiteral("mount/ruxo/u/up.bin"))));
}

void TestRuxoHostile::serverListsOutsideTheFolder()
{
  RuxoTest::HostileServer server;
  QVERIFY(server.start([](int socket) {
    QString payload;
    RUXO::RuxoBase::recv(socket, 3, payload);
    RUXO::RuxoBase::send(socket, 4, QStringLiteral("{\"ackRespond\":\"true\",\"serverSocket\":\"1\"}"));
    RUXO::RuxoBase::recv(socket, 5, payload);
    RUXO::RuxoBase::send(socket, 6, QStringLiteral("{\"ackRespond\":\"true\"}"));
    RUXO::RuxoBase::send(socket, 9, QStringLiteral("{\"/../../escape\":\"dir\",\"/ok\":\"file\",\"bLast\":\"true\"}"));
    // Waits for the client to go.
    char byte;
    UDT::recv(socket, &byte, 1, 0);
  }));
  QTemporaryDir dir;
  QString out;
  const QStringList args = {QStringLiteral("--server"), server.address(), QStringLiteral("--root"), QStringLiteral("/u"),
                            QStringLiteral("list"), QStringLiteral("x")};
  QCOMPARE(RuxoTest::runTransfer(dir.path(), args, &out), 1);
  QVERIFY2(!out.contains(QLatin1String("batch")), qPrintable(out));
}

void TestRuxoHostile::serverDisconnectsAtEveryStep_data()
{
  QTest::addColumn<QString>("op");
  QTest::addColumn<int>("steps");
  // Up to the task the two operations are alike.
  for (const char* op : {"upload", "download"}) {
    for (int steps = op[0] == 'u' ? 0 : 3; steps <= 6; ++steps)
      QTest::newRow(qPrintable(QStringLiteral("%1 after %2 steps").arg(QLatin1String(op)).arg(steps))) << QString::fromLatin1(op) << steps;
  }
}

void TestRuxoHostile::serverDisconnectsAtEveryStep()
{
  QFETCH(QString, op);
  QFETCH(int, steps);
  const bool upload = op == QLatin1String("upload");
  RuxoTest::HostileServer server;
  QVERIFY(server.start([steps, upload](int socket) {
    QString payload;
    int done = 0;
    if (done++ >= steps || !RUXO::RuxoBase::recv(socket, 3, payload))
      return;
    if (done++ >= steps || !RUXO::RuxoBase::send(socket, 4, QStringLiteral("{\"ackRespond\":\"true\",\"serverSocket\":\"1\"}")))
      return;
    if (done++ >= steps || !RUXO::RuxoBase::recv(socket, 5, payload))
      return;
    const QString ack = upload ? QStringLiteral("{\"ackRespond\":\"true\",\"bTransfer\":\"true\",\"offset\":\"0\"}")
                               : QStringLiteral("{\"ackRespond\":\"true\",\"bTransfer\":\"true\",\"fileSize\":\"100000\",\"verifyValue\":\"\"}");
    if (done++ >= steps || !RUXO::RuxoBase::send(socket, 6, ack))
      return;
    QByteArray data(50000, 'x');
    if (done++ >= steps)
      return;
    if (upload)
      UDT::recv(socket, data.data(), data.size(), 0);
    else
      RuxoTest::sendRaw(socket, data);
    if (done++ >= steps)
      return;
    // All of it, then nothing more.
    if (upload) {
      int left = 100000 - 50000;
      while (left > 0) {
        const int got = UDT::recv(socket, data.data(), qMin(left, data.size()), 0);
        if (got == UDT::ERROR)
          return;
        left -= got;
      }
    } else {
      RuxoTest::sendRaw(socket, data);
    }
  }));
  QTemporaryDir dir;
  QVERIFY(RuxoTest::writeRandomFile(dir.filePath(QStringLiteral("up.bin")), 100000, 5));
  // A server that closes at once, before the client has taken the connection
  // in, loses its shutdown notice: UDT then gives the silent peer up after its
  // expiration timer, about 46 s (some 16 s in this entry, whose transport
  // counts fewer expirations: tests/ruxo/CMakeLists.txt). Later closes are
  // normally noticed at once, but the single shutdown packet can be lost on a
  // loaded machine, and then the same expiration ends the wait: that is the
  // bound on hanging.
  const int bound = 70000;
  const QStringList task = upload ? QStringList{QStringLiteral("upload"), QStringLiteral("up.bin"), QStringLiteral("in")}
                                  : QStringList{QStringLiteral("download"), QStringLiteral("in/f.bin"), QStringLiteral("got")};
  QElapsedTimer timer;
  timer.start();
  const QStringList args = QStringList{QStringLiteral("--server"), server.address(), QStringLiteral("--root"),
                                       QStringLiteral("/u"), QStringLiteral("--verify"), QStringLiteral("md5")} +
                           task;
  QCOMPARE(RuxoTest::runTransfer(dir.path(), args, nullptr, nullptr, bound + 10000), 1);
  QVERIFY2(timer.elapsed() < bound, "the client hung on a peer that went away");
  QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("got/f.bin"))));
}

void TestRuxoHostile::silentServer_data()
{
  QTest::addColumn<QStringList>("engine");
  QTest::addColumn<bool>("introduce");
  QTest::addColumn<QStringList>("command");
  const QStringList client = {QStringLiteral("--engine"), QStringLiteral("client")};
  const QStringList upload = {QStringLiteral("upload"), QStringLiteral("up.bin"), QStringLiteral("in")};
  const QStringList download = {QStringLiteral("download"), QStringLiteral("in/f.bin"), QStringLiteral("got")};
  const QStringList mkdir = {QStringLiteral("mkdir"), QStringLiteral("made")};
  const QStringList list = {QStringLiteral("list"), QStringLiteral("in")};
  const QStringList folder = {QStringLiteral("download-folder"), QStringLiteral("in"), QStringLiteral("got")};
  QTest::newRow("direct upload") << QStringList() << true << upload;
  QTest::newRow("direct download") << QStringList() << true << download;
  QTest::newRow("direct list") << QStringList() << true << list;
  QTest::newRow("direct mkdir") << QStringList() << true << mkdir;
  QTest::newRow("direct list, no introduction") << QStringList() << false << list;
  QTest::newRow("client upload") << client << true << upload;
  QTest::newRow("client download") << client << true << download;
  QTest::newRow("client folder download") << client << true << folder;
  QTest::newRow("client mkdir") << client << true << mkdir;
  QTest::newRow("client mkdir, no introduction") << client << false << mkdir;
}

// A server whose transport lives on and whose handler never answers: the
// client gives the answer up after its reply time, with the reason, and the
// client engine tries again only a bounded number of times. Meanwhile a
// well-behaved server serves another request.
void TestRuxoHostile::silentServer()
{
  QFETCH(QStringList, engine);
  QFETCH(bool, introduce);
  QFETCH(QStringList, command);
  Stage stage;
  QVERIFY(stage.host.start());
  QVERIFY(RuxoTest::writeRandomFile(stage.path(QStringLiteral("client/up.bin")), 1000, 9));
  RuxoTest::SilentServer silent(introduce);
  QVERIFY(silent.start());
  RuxoTest::Transfer transfer(stage.path(QStringLiteral("client")));
  // Short pauses between the client engine's attempts.
  qputenv("RUXO_C_RETRY_MS", "100");
  transfer.start(engine + QStringList{QStringLiteral("--server"), silent.address(), QStringLiteral("--root"),
                                      QStringLiteral("/u"), QStringLiteral("--reply-timeout"),
                                      QString::number(VNTestTime(1000))} +
                 command);
  qunsetenv("RUXO_C_RETRY_MS");
  QVERIFY(silent.waitForTasks(1, 20000));
  QVERIFY2(stage.hostServes(), qPrintable(stage.hostFailure));
  QVERIFY2(transfer.waitForFinished(60000), "the client still waits for the silent server");
  const QString out = transfer.output();
  const QString err = transfer.errorOutput();
  QFile log(stage.path(QStringLiteral("client/ruxo_client.log")));
  log.open(QIODevice::ReadOnly);
  const QString said = out + err + QString::fromUtf8(log.readAll());
  QCOMPARE(transfer.exitStatus(), 1);
  QVERIFY2(said.contains(QStringLiteral("timed out: no answer from the peer.")), qPrintable(said));
  if (engine.isEmpty()) {
    QVERIFY2(err.contains(QStringLiteral("ReplyTimeout")), qPrintable(err));
  } else {
    // Tried again like any failed task, then given up.
    QVERIFY2(out.contains(QStringLiteral("retrans ")) && out.contains(QStringLiteral("failure ")), qPrintable(out));
    QVERIFY(silent.tasks() > 1);
  }
}

QTEST_GUILESS_MAIN(TestRuxoHostile)
#include "tst_ruxo_hostile.moc"
