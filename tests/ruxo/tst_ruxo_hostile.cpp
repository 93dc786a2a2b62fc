// Hostile and broken peers at either end: a client of our own making against
// the real server host, and a server of our own making against the real
// command-line client. Each is refused without harm and without hanging.

#include <ruxo_base.h>
#include <ruxo_test_support.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <udt/udt.h>

#include <arpa/inet.h>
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

bool sendRaw(int socket, const QByteArray& bytes)
{
  int done = 0;
  while (done < bytes.size()) {
    const int sent = UDT::send(socket, bytes.constData() + done, bytes.size() - done, 0);
    if (sent == UDT::ERROR)
      return false;
    done += sent;
  }
  return true;
}

// A UDT connection to a port, with a receive timeout so that a peer that
// never answers fails the test rather than hanging it.
int connectTo(quint16 port)
{
  RuxoTest::udtStartup();
  const int socket = UDT::socket(AF_INET, SOCK_STREAM, 0);
  const int timeout = 20000;
  UDT::setsockopt(socket, 0, UDT_RCVTIMEO, &timeout, sizeof(timeout));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (UDT::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == UDT::ERROR) {
    UDT::close(socket);
    return -1;
  }
  return socket;
}

const QString Introduction = QStringLiteral("{\"clientSocket\":\"1\",\"protocol\":\"RUXO\",\"protocolVersion\":\"2.0.0\"}");

// A mount with a user folder, a file to fetch, a folder beside the mount that
// nothing may reach, and a running host.
struct Stage
{
  Stage()
    : host(dir.filePath(QStringLiteral("mount")), QStringList(), dir.path())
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
  bool hostServes()
  {
    return RuxoTest::runTransfer(path(QStringLiteral("client")), args({QStringLiteral("list"), QStringLiteral("in")})) == 0;
  }

  QTemporaryDir dir;
  RuxoTest::ServerHost host;
};

// A server of our own making on a free port, for one connection.
class FakeServer
{
public:
  ~FakeServer()
  {
    if (m_peer >= 0)
      UDT::close(m_peer);
    if (m_listener >= 0)
      UDT::close(m_listener);
    if (m_done.valid())
      m_done.wait();
  }

  bool start(const std::function<void(int)>& behaviour)
  {
    RuxoTest::udtStartup();
    m_listener = UDT::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (UDT::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == UDT::ERROR ||
        UDT::listen(m_listener, 1) == UDT::ERROR)
      return false;
    int length = sizeof(address);
    UDT::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_done = std::async(std::launch::async, [this, behaviour] {
      sockaddr_in peer{};
      int peerLength = sizeof(peer);
      const int socket = UDT::accept(m_listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
      if (socket == UDT::INVALID_SOCK)
        return;
      const int timeout = 20000;
      UDT::setsockopt(socket, 0, UDT_RCVTIMEO, &timeout, sizeof(timeout));
      behaviour(socket);
      UDT::close(socket);
    });
    return true;
  }

  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
  int m_listener = -1;
  int m_peer = -1;
  quint16 m_port = 0;
  std::future<void> m_done;
};

} // namespace

class TestRuxoHostile : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void brokenMessagesToTheHost_data();
  void brokenMessagesToTheHost();
  void pathsLeavingTheRoot_data();
  void pathsLeavingTheRoot();
  void clientDisconnectsAtEveryStep_data();
  void clientDisconnectsAtEveryStep();
  void serverListsOutsideTheFolder();
  void serverDisconnectsAtEveryStep_data();
  void serverDisconnectsAtEveryStep();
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
  QTest::newRow("wrong type") << false << QByteArray("000000000005000000000002{}") << 0 << QString();
  QTest::newRow("introduction not an object") << false << QByteArray("000000000003000000000003[1]") << 4 << QString();
  QTest::newRow("task length absurd") << true << QByteArray("000000000005999999999999") << 0 << QString();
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
  Stage stage;
  QVERIFY(stage.host.start());
  const int socket = connectTo(stage.host.port());
  QVERIFY(socket >= 0);
  QString payload;
  if (introduced) {
    QVERIFY(RUXO::RuxoBase::send(socket, 3, Introduction));
    QVERIFY(RUXO::RuxoBase::recv(socket, 4, payload));
  }
  QElapsedTimer timer;
  timer.start();
  QVERIFY(sendRaw(socket, bytes));
  // A refusal where there is an answer to give, then the connection closes.
  if (answerType) {
    QVERIFY(RUXO::RuxoBase::recv(socket, answerType, payload));
    const Params answer = RUXO::RuxoBase::unSerializeParam(payload);
    QCOMPARE(answer.value(QStringLiteral("ackRespond")), QStringLiteral("false"));
    QCOMPARE(answer.value(QStringLiteral("errorType")), errorType);
  }
  char byte;
  QCOMPARE(UDT::recv(socket, &byte, 1, 0), UDT::ERROR);
  // Well under UDT's 46 s expiration: the host closes by itself, not because
  // the peer timed out; the margin is for a machine busy with other transfers.
  QVERIFY2(timer.elapsed() < 30000, "the host kept the connection open");
  UDT::close(socket);
  QVERIFY(stage.hostServes());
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
  // The client itself keeps a name from leading out of its folder.
  QTest::newRow("download to a name with dot dot") << "/u" << QStringList{"download", "in/..", "got"}
                                                   << "error: downloadRequest failed, see ruxo_client.log";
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
  QCOMPARE(err.trimmed().split(QLatin1Char('\n')).last(), error.replace(QLatin1String("downloadRequest"), QLatin1String("download")));
  // Nothing new anywhere but the logs.
  QStringList after = tree(stage.dir.path());
  after.removeAll(QStringLiteral("/client/ruxo_client.log"));
  after.removeAll(QStringLiteral("/ruxo_server.log"));
  QCOMPARE(after, before);
  QVERIFY(stage.hostServes());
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
  const int socket = connectTo(stage.host.port());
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
      QVERIFY(sendRaw(socket, data));
    else
      QVERIFY(UDT::recv(socket, data.data(), 5, 0) > 0);
  }
  UDT::close(socket);
  // The host ends that session and serves the next client.
  QVERIFY(stage.hostServes());
  if (steps >= 4)
    QVERIFY(stage.host.waitForText(QStringLiteral("task operator=%1 ok=false").arg(op), 15000));
  QVERIFY(!QFileInfo::exists(stage.path(QStringLiteral("mount/ruxo/u/up.bin"))));
}

void TestRuxoHostile::serverListsOutsideTheFolder()
{
  FakeServer server;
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
  FakeServer server;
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
      sendRaw(socket, data);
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
      sendRaw(socket, data);
    }
  }));
  QTemporaryDir dir;
  QVERIFY(RuxoTest::writeRandomFile(dir.filePath(QStringLiteral("up.bin")), 100000, 5));
  // A server that closes at once, before the client has taken the connection
  // in, loses its shutdown notice: UDT then gives the silent peer up after its
  // expiration timer, about 46 s. Later closes are normally noticed at once,
  // but the single shutdown packet can be lost on a loaded machine, and then
  // the same expiration ends the wait: that is the bound on hanging.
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

QTEST_GUILESS_MAIN(TestRuxoHostile)
#include "tst_ruxo_hostile.moc"
