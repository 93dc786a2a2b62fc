// The protocol handler, both ends in this process over a real UDT connection:
// upload and download with their outcome tables, resuming, verification, the
// server's refusals (each answered), listing and folder creation, pause and
// cancel.

#include <ruxo_base.h>
#include <ruxo_test_support.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <udt/udt.h>

#include <future>
#include <sys/stat.h>

namespace {

using Params = QMap<QString, QString>;

// The handler library, loaded as the client does, from the program folder.
struct HandlerLibrary
{
  // If loading fails, both pointers stay null and initTestCase() ends the run before a Session
  // could call them. Handlers go back through destroy(), so the library that allocated them also
  // frees them.
  HandlerLibrary()
    : library(RuxoTest::programFolder() + QStringLiteral("/ruxo_2_0_0.so"))
  {
    if (library.load()) {
      create = reinterpret_cast<RUXO::RuxoBase* (*)()>(library.resolve("create"));
      destroy = reinterpret_cast<void (*)(RUXO::RuxoBase*)>(library.resolve("destroy"));
    }
  }
  QLibrary library;
  RUXO::RuxoBase* (*create)() = nullptr;
  void (*destroy)(RUXO::RuxoBase*) = nullptr;
};

// Built on first use and kept until the process ends, so the resolved function pointers stay valid
// for every Session.
HandlerLibrary& handlers()
{
  static HandlerLibrary library;
  return library;
}

// A file that cannot be opened yields "<missing>" rather than an empty array, so it cannot pass
// for an existing empty file in a comparison.
QByteArray readFile(const QString& path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the parent folders as well. The file is closed on return, so its content is there for
// the handlers. A failing QVERIFY marks the test as failed but leaves only this helper; the
// calling test goes on.
void writeFile(const QString& path, const QByteArray& content)
{
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

// Permission bits including setuid, setgid and sticky, or -1 when stat fails, which equals no real
// mode. Links are followed.
int fileMode(const QString& path)
{
  struct stat info;
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Client and server handler on the two ends of one connection, a mount folder
// for the server and a local folder for the client.
class Session
{
public:
  // Builds both ends but runs neither. A connection that did not open is only remembered in m_ok,
  // so a test has to check isOpen() before it goes on.
  Session()
  {
    m_ok = m_pair.open();
    client = handlers().create();
    server = handlers().create();
    mount = m_dir.filePath(QStringLiteral("mount"));
    local = m_dir.filePath(QStringLiteral("local"));
    QDir().mkpath(mount);
    QDir().mkpath(local);
    // Where the server ends up for this client: the mount folder, then "ruxo" from the appPath
    // entry of the key RUXO, then the client's rootPath "/user".
    user = mount + QStringLiteral("/ruxo/user");
    // appPath holds two applications separated by "%". The second, "up", points to "../escape"
    // above the mount folder and exists only for the refusal test that uses it.
    server->setParams({{QStringLiteral("endPoint"), QStringLiteral("server")},
                       {QStringLiteral("serverSocket"), QString::number(m_pair.server)},
                       {QStringLiteral("mountPath"), mount},
                       {QStringLiteral("appPath"), QStringLiteral("RUXO:ruxo%up:../escape")},
                       {QStringLiteral("logFile"), m_dir.filePath(QStringLiteral("server.log"))}});
    // These are defaults that a task overrides key by key. The last two entries hand over the
    // addresses of done and total as decimal text, and the client reports its progress through
    // them. The Session must therefore stay at its place in memory for as long as the client
    // lives.
    client->setParams({{QStringLiteral("endPoint"), QStringLiteral("client")},
                       {QStringLiteral("clientSocket"), QString::number(m_pair.client)},
                       {QStringLiteral("logFile"), m_dir.filePath(QStringLiteral("client.log"))},
                       {QStringLiteral("rootPath"), QStringLiteral("/user")},
                       {QStringLiteral("userName"), QStringLiteral("u")},
                       {QStringLiteral("appKey"), QStringLiteral("RUXO")},
                       {QStringLiteral("appVersion"), QStringLiteral("1")},
                       {QStringLiteral("bVerify"), QStringLiteral("false")},
                       {QStringLiteral("bReplace"), QStringLiteral("false")},
                       {QStringLiteral("offset"), QString::number(reinterpret_cast<quintptr>(&done))},
                       {QStringLiteral("total"), QString::number(reinterpret_cast<quintptr>(&total))}});
  }

  // The order matters. Closing the connection releases a server that is blocked on it, waiting
  // ends its thread, and only then may the handlers be destroyed, since that thread still uses one
  // of them. The future is not valid if no server was started or its result was already taken.
  ~Session()
  {
    m_pair.close();
    if (m_server.valid())
      m_server.wait();
    handlers().destroy(client);
    handlers().destroy(server);
  }

  bool isOpen() const { return m_ok; }
  int clientSocket() const { return m_pair.client; }
  int serverSocket() const { return m_pair.server; }

  // The explicit async policy guarantees a thread of its own; a deferred call would run only when
  // the result is asked for, long after the client needs its answers. Take the result of one run
  // before starting the next.
  void startServer() { m_server = std::async(std::launch::async, [this] { return server->process(); }); }
  // The server's result; a server still waiting after the client is done
  // is ended by closing the connection.
  bool serverResult(int timeoutMs = 20000)
  {
    // With a timeout of 0 the connection is closed at once unless the server has already finished.
    // get() empties the future, so this can be called once for each startServer().
    if (m_server.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
      m_pair.close();
    return m_server.get();
  }

  // Runs one task: the server answers, the client asks. A server that gets
  // no task keeps waiting for one, up to serverWaitMs.
  std::pair<bool, bool> run(const Params& task, int serverWaitMs = 20000)
  {
    // Only the keys in the task change; the others keep what the constructor or an earlier task
    // gave them.
    client->setParams(task);
    // The client's process() blocks this thread until its task is over, so the server must already
    // be running in the other one.
    startServer();
    const bool clientOk = client->process();
    return {clientOk, serverResult(serverWaitMs)};
  }

  QString serverLog() const { return QString::fromUtf8(readFile(m_dir.filePath(QStringLiteral("server.log")))); }
  QString clientLog() const { return QString::fromUtf8(readFile(m_dir.filePath(QStringLiteral("client.log")))); }

  RUXO::RuxoBase* client = nullptr;
  RUXO::RuxoBase* server = nullptr;
  qint64 total = 0;
  qint64 done = 0;
  QString mount;
  QString local;
  QString user;

private:
  QTemporaryDir m_dir;
  RuxoTest::UdtPair m_pair;
  bool m_ok = false;
  std::future<bool> m_server;
};

// srcPath is a local folder and destPath a folder below the user's root on the server, where an
// empty one means the root itself. The tests use "md5", "fileattr" and "false" as valid verify
// modes.
Params uploadTask(const QString& srcPath, const QString& fileName, const QString& destPath, const QString& verify,
                  bool replace = false)
{
  return {{QStringLiteral("operator"), QStringLiteral("upload")},
          {QStringLiteral("srcPath"), srcPath},
          {QStringLiteral("fileName"), fileName},
          {QStringLiteral("destPath"), destPath},
          {QStringLiteral("bVerify"), verify},
          {QStringLiteral("bReplace"), replace ? QStringLiteral("true") : QStringLiteral("false")}};
}

// The same keys as for an upload with the sides exchanged: srcPath is now relative to the user's
// root on the server, and destPath is the local folder.
Params downloadTask(const QString& srcPath, const QString& fileName, const QString& destPath, const QString& verify,
                    bool replace = false)
{
  return {{QStringLiteral("operator"), QStringLiteral("download")},
          {QStringLiteral("srcPath"), srcPath},
          {QStringLiteral("fileName"), fileName},
          {QStringLiteral("destPath"), destPath},
          {QStringLiteral("bVerify"), verify},
          {QStringLiteral("bReplace"), replace ? QStringLiteral("true") : QStringLiteral("false")}};
}

} // namespace

class TestRuxoHandler : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void frame();
  void endOfSession();
  void uploadOutcomes_data();
  void uploadOutcomes();
  void uploadResumes_data();
  void uploadResumes();
  void uploadMismatchStartsAgain();
  void uploadDigestWithLeadingZero();
  void downloadOutcomes_data();
  void downloadOutcomes();
  void downloadResumes();
  void downloadStaleTmpStartsAgain();
  void downloadSourceMissing();
  void unknownVerifyModeRefused_data();
  void unknownVerifyModeRefused();
  void serverRefusalsAreAnswered_data();
  void serverRefusalsAreAnswered();
  void listingBatchesAndOrder_data();
  void listingBatchesAndOrder();
  void listingSkipsLinkedFolders();
  void hostileListingEntries_data();
  void hostileListingEntries();
  void clientRefusesControlCharacters_data();
  void clientRefusesControlCharacters();
  void createDirWithModes();
  void stopAtServer_data();
  void stopAtServer();
};

void TestRuxoHandler::initTestCase()
{
  // QSignalSpy can only record the argument of sigList if its type is registered under the name
  // the signal uses.
  qRegisterMetaType<Params>("QMap<QString,QString>");
  // A failure here makes Qt Test skip the test functions, so none of them calls a null create().
  QVERIFY2(handlers().create, qPrintable(handlers().library.errorString()));
}

void TestRuxoHandler::frame()
{
  Session session;
  QVERIFY(session.isOpen());
  QCOMPARE(session.client->getKey(), QStringLiteral("RUXO-2.0.0"));
  QCOMPARE(session.client->getLastError(), QString());
  // With an empty endPoint the handler does not know which side it is; process() has to come back
  // with an error instead of waiting on the connection.
  session.client->setParam(QStringLiteral("endPoint"), QString());
  QVERIFY(!session.client->process());
  QVERIFY(session.clientLog().contains(QStringLiteral("process: not found endPoint [].")));
  // Only registered keys can be set.
  QVERIFY(!session.client->setParam(QStringLiteral("unknown"), QStringLiteral("x")));
}

void TestRuxoHandler::endOfSession()
{
  Session session;
  QVERIFY(session.isOpen());
  session.startServer();
  // Written straight to the socket, without the client handler, so the test controls the exact
  // members of the message.
  QVERIFY(RUXO::RuxoBase::send(session.clientSocket(), 5,
                               QStringLiteral("{\"endPoint\":\"client\",\"operator\":\"return\"}")));
  // process() returns false for an orderly end as well. Only the last error, "return", tells it
  // from a failure.
  QVERIFY(!session.serverResult());
  QCOMPARE(session.server->getLastError(), QStringLiteral("return"));
  QCOMPARE(session.server->getParam(QStringLiteral("return"), QString()), QStringLiteral("false"));
  // The client's "endPoint" is not the server's to take.
  QCOMPARE(session.server->getParam(QStringLiteral("endPoint"), QString()), QStringLiteral("server"));
  // "-" is passed as the second argument so that an empty result can only be the stored value.
  QCOMPARE(session.server->getParam(QStringLiteral("respondStatus"), QStringLiteral("-")), QString());
  QCOMPARE(session.server->getParam(QStringLiteral("endTime"), QStringLiteral("-")), QString());
}

// A null "existing" means that there is no target file. With a check mode the comparison alone
// decides, so a differing file is replaced although "replace" is false; without one, "replace"
// decides.
void TestRuxoHandler::uploadOutcomes_data()
{
  QTest::addColumn<QByteArray>("existing");
  QTest::addColumn<bool>("replace");
  QTest::addColumn<QString>("verify");
  QTest::addColumn<bool>("replaced");

  const QByteArray none = QByteArray();
  QTest::newRow("new file, md5") << none << false << "md5" << true;
  QTest::newRow("new file, fileattr") << none << false << "fileattr" << true;
  QTest::newRow("exists, no check, no replace") << QByteArray("old") << false << "false" << false;
  QTest::newRow("exists, no check, replace") << QByteArray("old") << true << "false" << true;
  QTest::newRow("exists, same md5") << QByteArray("new content") << false << "md5" << false;
  QTest::newRow("exists, other md5") << QByteArray("old") << false << "md5" << true;
  QTest::newRow("exists, other size") << QByteArray("old") << false << "fileattr" << true;
  // "old content" and "new content" are both 11 bytes long. The contents differ, but fileattr does
  // not notice and the old file stays.
  QTest::newRow("exists, same size, fileattr") << QByteArray("old content") << false << "fileattr" << false;
}

void TestRuxoHandler::uploadOutcomes()
{
  QFETCH(QByteArray, existing);
  QFETCH(bool, replace);
  QFETCH(QString, verify);
  QFETCH(bool, replaced);

  Session session;
  QVERIFY(session.isOpen());
  const QByteArray content("new content");
  writeFile(session.local + QStringLiteral("/f.bin"), content);
  const QString target = session.user + QStringLiteral("/in/f.bin");
  // isNull() and not isEmpty(), because null is the table's mark for a file that does not exist.
  if (!existing.isNull())
    writeFile(target, existing);
  // A temporary file of a transfer that does not happen stays as it is.
  const QString tmp = target + QStringLiteral(".RUXO.cache");
  // Planted only in the rows where the target is kept, to be compared byte for byte afterwards.
  if (!replaced && !existing.isNull())
    writeFile(tmp, "partial");

  const auto [clientOk, serverOk] = session.run(uploadTask(session.local, QStringLiteral("f.bin"), QStringLiteral("in"), verify, replace));
  QVERIFY2(clientOk, qPrintable(session.clientLog()));
  QVERIFY2(serverOk, qPrintable(session.serverLog()));
  QCOMPARE(readFile(target), replaced ? content : existing);
  // The size is reported even when nothing is transferred, so total is 11 in every row.
  QCOMPARE(session.total, qint64(content.size()));
  if (replaced) {
    QVERIFY(!QFile::exists(tmp));
    // Checked only after a real transfer, where the progress has to end at the full size.
    QCOMPARE(session.done, qint64(content.size()));
  } else if (!existing.isNull()) {
    QCOMPARE(readFile(tmp), QByteArray("partial"));
  }
}

void TestRuxoHandler::uploadResumes_data()
{
  QTest::addColumn<int>("tmpSize");
  QTest::addColumn<int>("beginSize");
  QTest::newRow("half there") << 500000 << 500000;
  // Nothing is left to send here, yet the transfer still has to verify the file and give it its
  // final name.
  QTest::newRow("all there") << 1000000 << 1000000;
  // Left by an earlier, longer version of the file: of no use, and it would
  // otherwise fail every attempt.
  QTest::newRow("longer than the file") << 1500000 << 0;
}

void TestRuxoHandler::uploadResumes()
{
  QFETCH(int, tmpSize);
  QFETCH(int, beginSize);
  Session session;
  QVERIFY(session.isOpen());
  const QString source = session.local + QStringLiteral("/big.bin");
  QVERIFY(RuxoTest::writeRandomFile(source, 1000000, 1));
  // Made with the same last argument as big.bin, because the test needs its first 1000000 bytes to
  // equal the source. With other bytes the resumed file would fail the md5 check, as in
  // uploadMismatchStartsAgain().
  QVERIFY(RuxoTest::writeRandomFile(session.local + QStringLiteral("/longer.bin"), 1500000, 1));
  const QString target = session.user + QStringLiteral("/big.bin");
  // left() cuts the planted file to the row's size: 500000 bytes are half of the source, while
  // 1500000 keep the whole longer file.
  writeFile(target + QStringLiteral(".RUXO.cache"), readFile(session.local + QStringLiteral("/longer.bin")).left(tmpSize));

  const auto [clientOk, serverOk] = session.run(uploadTask(session.local, QStringLiteral("big.bin"), QString(), QStringLiteral("md5")));
  QVERIFY2(clientOk && serverOk, qPrintable(session.serverLog()));
  QVERIFY(RuxoTest::sameContent(source, target));
  // Both ends have to name the same starting point; if they differed, bytes would be missing or
  // written twice.
  QCOMPARE(session.client->getParam(QStringLiteral("transferBeginSize"), QString()).toInt(), beginSize);
  QCOMPARE(session.server->getParam(QStringLiteral("transferBeginSize"), QString()).toInt(), beginSize);
}

void TestRuxoHandler::uploadMismatchStartsAgain()
{
  Session session;
  QVERIFY(session.isOpen());
  const QString source = session.local + QStringLiteral("/f.bin");
  QVERIFY(RuxoTest::writeRandomFile(source, 300000, 2));
  const QString target = session.user + QStringLiteral("/f.bin");
  const QString tmp = target + QStringLiteral(".RUXO.cache");
  // A temporary file whose bytes are not the source's.
  writeFile(tmp, QByteArray(100000, 'x'));
  // The server resumes at 100000, so the finished file has the right size of 300000 but starts
  // with the wrong bytes. Only the digest can tell, and it does so after all the data has arrived.
  auto [clientOk, serverOk] = session.run(uploadTask(session.local, QStringLiteral("f.bin"), QString(), QStringLiteral("md5")));
  QVERIFY(!clientOk);
  QVERIFY(!serverOk);
  QVERIFY(session.clientLog().contains(QStringLiteral("uploadRequest: FileVerifyResult error.")));
  QVERIFY(session.serverLog().contains(QStringLiteral("uploadRespond: FileVerify failed.")));
  // The temporary file has to go, or each later attempt would resume from the same wrong bytes and
  // fail again.
  QVERIFY(!QFile::exists(tmp));
  QVERIFY(!QFile::exists(target));

  Session again;
  QVERIFY(again.isOpen());
  // The second session has folders of its own, so its server is pointed at the first one's mount
  // folder, where a leftover would be found. The first session must stay alive, as its temporary
  // folder holds the source and the target.
  again.server->setParam(QStringLiteral("mountPath"), session.mount);
  std::tie(clientOk, serverOk) = again.run(uploadTask(session.local, QStringLiteral("f.bin"), QString(), QStringLiteral("md5")));
  QVERIFY(clientOk && serverOk);
  // Starting from 0 shows that nothing of the failed attempt was taken over.
  QCOMPARE(again.server->getParam(QStringLiteral("transferBeginSize"), QString()), QStringLiteral("0"));
  QVERIFY(RuxoTest::sameContent(source, target));
}

void TestRuxoHandler::uploadDigestWithLeadingZero()
{
  // Its verification value is an empty text, which is no failure to read it.
  QByteArray content;
  // Tries "ruxo0", "ruxo1" and so on until the first byte of the MD5 digest is zero. About one
  // text in 256 qualifies, so the bound of 100000 serves only to guarantee an end. The empty start
  // value has a digest that does not begin with zero, so the loop is always entered.
  for (int i = 0; i < 100000 && QCryptographicHash::hash(content, QCryptographicHash::Md5).at(0) != '\0'; ++i)
    content = "ruxo" + QByteArray::number(i);
  Session session;
  QVERIFY(session.isOpen());
  writeFile(session.local + QStringLiteral("/zero.bin"), content);
  const auto [clientOk, serverOk] = session.run(uploadTask(session.local, QStringLiteral("zero.bin"), QString(), QStringLiteral("md5")));
  QVERIFY2(clientOk && serverOk, qPrintable(session.clientLog()));
  QCOMPARE(readFile(session.user + QStringLiteral("/zero.bin")), content);
}

// serverAsked is false in one case only: a local file exists, no check is wanted and replacing is
// off, so the client can decide by itself. With md5 it has to ask even if the file turns out to be
// the same and is kept.
void TestRuxoHandler::downloadOutcomes_data()
{
  QTest::addColumn<QByteArray>("local");
  QTest::addColumn<bool>("replace");
  QTest::addColumn<QString>("verify");
  QTest::addColumn<bool>("replaced");
  QTest::addColumn<bool>("serverAsked");

  const QByteArray none = QByteArray();
  QTest::newRow("no local file") << none << false << "md5" << true << true;
  QTest::newRow("local, no check, no replace") << QByteArray("old") << false << "false" << false << false;
  QTest::newRow("local, no check, replace") << QByteArray("old") << true << "false" << true << true;
  QTest::newRow("local, same md5") << QByteArray("server content") << false << "md5" << false << true;
  QTest::newRow("local, other md5") << QByteArray("old") << false << "md5" << true << true;
}

void TestRuxoHandler::downloadOutcomes()
{
  QFETCH(QByteArray, local);
  QFETCH(bool, replace);
  QFETCH(QString, verify);
  QFETCH(bool, replaced);
  QFETCH(bool, serverAsked);

  Session session;
  QVERIFY(session.isOpen());
  const QByteArray content("server content");
  writeFile(session.user + QStringLiteral("/out/f.bin"), content);
  const QString target = session.local + QStringLiteral("/dl/f.bin");
  if (!local.isNull())
    writeFile(target, local);

  const auto [clientOk, serverOk] =
    session.run(downloadTask(QStringLiteral("out"), QStringLiteral("f.bin"), session.local + QStringLiteral("/dl"), verify, replace),
                serverAsked ? 20000 : 0);
  QVERIFY2(clientOk, qPrintable(session.clientLog()));
  // A client that keeps its file asks nothing; the server then waits for a
  // task until the connection ends.
  QCOMPARE(serverOk, serverAsked);
  QCOMPARE(readFile(target), replaced ? content : local);
  // When the server is asked, total is the size of its file, 14 bytes. Otherwise it is the size of
  // the local file that was kept, 3 bytes for "old".
  QCOMPARE(session.total, qint64(serverAsked ? content.size() : local.size()));
  QVERIFY(!QFile::exists(target + QStringLiteral(".RUXO.cache")));
}

void TestRuxoHandler::downloadResumes()
{
  Session session;
  QVERIFY(session.isOpen());
  const QString source = session.user + QStringLiteral("/big.bin");
  // The user's folder is not made by the Session; elsewhere writeFile() creates it along the way.
  QDir().mkpath(session.user);
  QVERIFY(RuxoTest::writeRandomFile(source, 1000000, 3));
  const QString target = session.local + QStringLiteral("/big.bin");
  // The first 400000 bytes of the source itself, so that the resumed file passes the md5 check.
  writeFile(target + QStringLiteral(".RUXO.cache"), readFile(source).left(400000));
  const auto [clientOk, serverOk] = session.run(downloadTask(QString(), QStringLiteral("big.bin"), session.local, QStringLiteral("md5")));
  QVERIFY2(clientOk && serverOk, qPrintable(session.clientLog()));
  QVERIFY(RuxoTest::sameContent(source, target));
  QCOMPARE(session.client->getParam(QStringLiteral("transferBeginSize"), QString()), QStringLiteral("400000"));
  QCOMPARE(session.server->getParam(QStringLiteral("transferBeginSize"), QString()), QStringLiteral("400000"));
  // Progress counts the part that was already there: 1000000, not the 600000 bytes sent in this
  // run.
  QCOMPARE(session.done, qint64(1000000));
}

void TestRuxoHandler::downloadStaleTmpStartsAgain()
{
  Session session;
  QVERIFY(session.isOpen());
  writeFile(session.user + QStringLiteral("/f.bin"), "short");
  const QString tmp = session.local + QStringLiteral("/f.bin.RUXO.cache");
  // 37 bytes against the 5 of the server's file, so the client asks for an offset beyond its end.
  // An upload starts from 0 within the same attempt; a download fails once and succeeds on the
  // next try.
  writeFile(tmp, "a much longer file of another version");
  // Refused with an answer, and the stale temporary file goes...
  auto [clientOk, serverOk] = session.run(downloadTask(QString(), QStringLiteral("f.bin"), session.local, QStringLiteral("md5")));
  QVERIFY(!clientOk);
  QVERIFY(!serverOk);
  QCOMPARE(session.client->getLastError(), QStringLiteral("OffsetError"));
  QVERIFY(!QFile::exists(tmp));
  // ...so that the next attempt starts from 0.
  Session again;
  QVERIFY(again.isOpen());
  // The new server looks into the first session's mount folder, and the task below names the first
  // session's local folder, so the second attempt meets exactly what the first one left.
  again.server->setParam(QStringLiteral("mountPath"), session.mount);
  std::tie(clientOk, serverOk) = again.run(downloadTask(QString(), QStringLiteral("f.bin"), session.local, QStringLiteral("md5")));
  QVERIFY(clientOk && serverOk);
  QCOMPARE(readFile(session.local + QStringLiteral("/f.bin")), QByteArray("short"));
}

void TestRuxoHandler::downloadSourceMissing()
{
  Session session;
  QVERIFY(session.isOpen());
  const auto [clientOk, serverOk] = session.run(downloadTask(QString(), QStringLiteral("none.bin"), session.local, QStringLiteral("md5")));
  QVERIFY(!clientOk);
  QVERIFY(!serverOk);
  QCOMPARE(session.client->getLastError(), QStringLiteral("FileNotExist"));
  // Nothing was left behind locally.
  QCOMPARE(QDir(session.local).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// An empty mode is refused like an unknown one; switching the check off takes the explicit word
// "false".
void TestRuxoHandler::unknownVerifyModeRefused_data()
{
  QTest::addColumn<QString>("op");
  QTest::addColumn<QString>("verify");
  QTest::newRow("upload, empty") << "upload" << "";
  QTest::newRow("upload, unknown") << "upload" << "sha1";
  QTest::newRow("download, empty") << "download" << "";
  QTest::newRow("download, unknown") << "download" << "crc";
}

void TestRuxoHandler::unknownVerifyModeRefused()
{
  QFETCH(QString, op);
  QFETCH(QString, verify);
  Session session;
  QVERIFY(session.isOpen());
  writeFile(session.local + QStringLiteral("/f.bin"), "data");
  writeFile(session.user + QStringLiteral("/f.bin"), "data");
  // The client end refuses the task itself...
  const Params task = op == QLatin1String("upload")
                        ? uploadTask(session.local, QStringLiteral("f.bin"), QString(), verify)
                        : downloadTask(QString(), QStringLiteral("f.bin"), session.local + QStringLiteral("/dl"), verify);
  session.client->setParams(task);
  // No server is running yet, so the client has to refuse without waiting for an answer.
  QVERIFY(!session.client->process());
  QVERIFY(session.clientLog().contains(QStringLiteral("verify mode [%1] unknown.").arg(verify)));
  QVERIFY(!QFile::exists(session.local + QStringLiteral("/dl/f.bin")));

  // ...and the server end refuses it from a client that sends it anyway.
  session.startServer();
  // Built by hand, since the client handler would not send it. Apart from the verify mode the
  // members are valid ones.
  Params raw = {{QStringLiteral("operator"), op}, {QStringLiteral("fileName"), QStringLiteral("f.bin")},
                {QStringLiteral("bVerify"), verify}, {QStringLiteral("appKey"), QStringLiteral("RUXO")},
                {QStringLiteral("rootPath"), QStringLiteral("user")}};
  // Each operator gets the number it needs, so that a missing one cannot be the reason for the
  // refusal.
  raw.insert(op == QLatin1String("upload") ? QStringLiteral("fileSize") : QStringLiteral("offset"), QStringLiteral("0"));
  QVERIFY(RUXO::RuxoBase::send(session.clientSocket(), 5, RUXO::RuxoBase::serializeParam(raw)));
  QString payload;
  QVERIFY(RUXO::RuxoBase::recv(session.clientSocket(), 6, payload));
  QCOMPARE(RUXO::RuxoBase::unSerializeParam(payload).value(QStringLiteral("errorType")), QStringLiteral("InvalidParam"));
  QVERIFY(!session.serverResult());
}

// Each row is a raw request with the errorType its answer has to carry. Members that belong to the
// server's own setup are refused, not ignored.
void TestRuxoHandler::serverRefusalsAreAnswered_data()
{
  QTest::addColumn<QString>("payload");
  QTest::addColumn<QString>("errorType");

  QTest::newRow("not a JSON object") << "[\"upload\"]" << "InvalidParam";
  QTest::newRow("unknown operator") << "{\"operator\":\"delete\"}" << "InvalidParam";
  QTest::newRow("host member mountPath") << "{\"operator\":\"list\",\"appKey\":\"RUXO\",\"mountPath\":\"/\"}" << "InvalidParam";
  QTest::newRow("host member tmpFilePath") << "{\"operator\":\"upload\",\"appKey\":\"RUXO\",\"tmpFilePath\":\"/etc/passwd\"}" << "InvalidParam";
  QTest::newRow("host member appPath") << "{\"operator\":\"createDir\",\"appPath\":\"RUXO:/\"}" << "InvalidParam";
  // fileSize is a known key, but a listing has no use for it; what is allowed depends on the
  // operator.
  QTest::newRow("registered but not the operator's") << "{\"operator\":\"list\",\"appKey\":\"RUXO\",\"fileSize\":\"1\"}" << "InvalidParam";
  QTest::newRow("unknown application") << "{\"operator\":\"list\",\"appKey\":\"nope\",\"srcPath\":\"/\"}" << "AppNotFound";
  // "up" is the second application of the Session, whose folder "../escape" lies next to the mount
  // folder.
  QTest::newRow("application folder above the mount") << "{\"operator\":\"createDir\",\"appKey\":\"up\",\"destPath\":\"x\"}" << "InvalidPath";
  QTest::newRow("root path above the app folder") << "{\"operator\":\"createDir\",\"appKey\":\"RUXO\",\"rootPath\":\"/../..\",\"destPath\":\"x\"}" << "InvalidPath";
  QTest::newRow("upload destination above the root") << "{\"operator\":\"upload\",\"appKey\":\"RUXO\",\"rootPath\":\"user\",\"destPath\":\"../x\",\"fileName\":\"f\",\"bVerify\":\"false\",\"fileSize\":\"1\"}" << "InvalidPath";
  // After the C++ and JSON escapes the name is "..\..\f": a backslash has to count as a separator
  // just like a slash.
  QTest::newRow("upload file name with dot dot") << "{\"operator\":\"upload\",\"appKey\":\"RUXO\",\"rootPath\":\"user\",\"fileName\":\"..\\\\..\\\\f\",\"bVerify\":\"false\",\"fileSize\":\"1\"}" << "InvalidPath";
  QTest::newRow("upload without a file name") << "{\"operator\":\"upload\",\"appKey\":\"RUXO\",\"rootPath\":\"user\",\"destPath\":\"d\",\"bVerify\":\"false\",\"fileSize\":\"1\"}" << "InvalidPath";
  QTest::newRow("upload negative size") << "{\"operator\":\"upload\",\"appKey\":\"RUXO\",\"rootPath\":\"user\",\"fileName\":\"f\",\"bVerify\":\"false\",\"fileSize\":\"-5\"}" << "OffsetError";
  // "a/.." leads back to the root and the two further ".." climb above it, so looking only at the
  // start of the path would not be enough.
  QTest::newRow("download source above the root") << "{\"operator\":\"download\",\"appKey\":\"RUXO\",\"rootPath\":\"user\",\"srcPath\":\"a/../../..\",\"fileName\":\"passwd\",\"bVerify\":\"false\",\"offset\":\"0\"}" << "InvalidPath";
  // f.bin holds the 4 bytes of "data", so offset 99 lies behind its end.
  QTest::newRow("download offset beyond the file") << "{\"operator\":\"download\",\"appKey\":\"RUXO\",\"rootPath\":\"user\",\"fileName\":\"f.bin\",\"bVerify\":\"false\",\"offset\":\"99\"}" << "OffsetError";
  QTest::newRow("list above the root") << "{\"operator\":\"list\",\"appKey\":\"RUXO\",\"rootPath\":\"user\",\"srcPath\":\"..\"}" << "InvalidPath";
  QTest::newRow("list of a missing folder") << "{\"operator\":\"list\",\"appKey\":\"RUXO\",\"rootPath\":\"user\",\"srcPath\":\"none\"}" << "DirNotExist";
  // From the user's root this path would lead two levels up to "escape" directly in the mount
  // folder, where the test's last checks would see it.
  QTest::newRow("create above the root") << "{\"operator\":\"createDir\",\"appKey\":\"RUXO\",\"rootPath\":\"user\",\"destPath\":\"x/../../../escape\"}" << "InvalidPath";
}

void TestRuxoHandler::serverRefusalsAreAnswered()
{
  QFETCH(QString, payload);
  QFETCH(QString, errorType);
  Session session;
  QVERIFY(session.isOpen());
  // Gives the offset row its file and makes "ruxo" the one entry the mount folder should have at
  // the end.
  writeFile(session.user + QStringLiteral("/f.bin"), "data");
  session.startServer();
  QVERIFY(RUXO::RuxoBase::send(session.clientSocket(), 5, payload));
  QString answer;
  // The connection is still usable after the refusal: the answer arrives before the server gives
  // up with false.
  QVERIFY(RUXO::RuxoBase::recv(session.clientSocket(), 6, answer));
  const Params ack = RUXO::RuxoBase::unSerializeParam(answer);
  QCOMPARE(ack.value(QStringLiteral("ackRespond")), QStringLiteral("false"));
  QCOMPARE(ack.value(QStringLiteral("errorType")), errorType);
  QVERIFY(!session.serverResult());
  // Nothing the client sent became the server's setting.
  QCOMPARE(session.server->getParam(QStringLiteral("mountPath"), QString()), session.mount);
  // The server may have a value of its own here, so the test only rules out the one that was sent.
  QVERIFY(session.server->getParam(QStringLiteral("tmpFilePath"), QString()) != QLatin1String("/etc/passwd"));
  // And nothing appeared outside the application folder.
  QCOMPARE(QDir(session.mount).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("ruxo")});
  // "../escape" taken from the mount folder would be its sibling, which the listing above does not
  // cover.
  QVERIFY(!QFileInfo::exists(QFileInfo(session.mount).path() + QStringLiteral("/escape")));
}

void TestRuxoHandler::listingBatchesAndOrder_data()
{
  QTest::addColumn<int>("files");
  QTest::addColumn<QList<int>>("batches");
  // An empty folder still gives one signal with an empty batch, so a receiver learns that the
  // listing is done.
  QTest::newRow("empty folder") << 0 << QList<int>{0};
  QTest::newRow("150 files") << 150 << QList<int>{100, 50};
  // The batches are not all cut at the same size: 100 come first, then 101, and 250 - 201 = 49
  // remain.
  QTest::newRow("250 files") << 250 << QList<int>{100, 101, 49};
}

void TestRuxoHandler::listingBatchesAndOrder()
{
  QFETCH(int, files);
  QFETCH(QList<int>, batches);
  Session session;
  QVERIFY(session.isOpen());
  QDir().mkpath(session.user + QStringLiteral("/list"));
  for (int i = 0; i < files; ++i)
    writeFile(session.user + QStringLiteral("/list/f%1").arg(i), "x");
  // The signal is emitted while process() runs in this thread, so the spy has all batches when
  // run() returns.
  QSignalSpy spy(session.client, &RUXO::RuxoBase::sigList);
  const auto [clientOk, serverOk] = session.run({{QStringLiteral("operator"), QStringLiteral("list")},
                                                 {QStringLiteral("srcPath"), QStringLiteral("list")}});
  QVERIFY(clientOk && serverOk);
  QList<int> sizes;
  QSet<QString> entries;
  for (const QList<QVariant>& call : qAsConst(spy)) {
    const auto batch = call.at(0).value<Params>();
    sizes << batch.size();
    for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
      // This also proves that the "bLast" marker, whose value is "true", is taken out before a
      // batch is passed on.
      QCOMPARE(it.value(), QStringLiteral("file"));
      entries.insert(it.key());
    }
  }
  QCOMPARE(sizes, batches);
  // The batch sizes add up to the number of files; with as many distinct names, no file can be
  // missing or listed twice.
  QCOMPARE(entries.size(), files);
}

void TestRuxoHandler::listingSkipsLinkedFolders()
{
  Session session;
  QVERIFY(session.isOpen());
  const QString listed = session.user + QStringLiteral("/tree");
  writeFile(listed + QStringLiteral("/a.txt"), "a");
  writeFile(listed + QStringLiteral("/sub/b.txt"), "b");
  // Inside the mount folder but outside the listed one, so only the link "out" leads here.
  writeFile(session.mount + QStringLiteral("/outside/secret"), "s");
  // A link back into the tree would make the walk endless; one out of it
  // leads outside the listed folder.
  QVERIFY(QFile::link(listed, listed + QStringLiteral("/sub/loop")));
  QVERIFY(QFile::link(session.mount + QStringLiteral("/outside"), listed + QStringLiteral("/out")));
  QSignalSpy spy(session.client, &RUXO::RuxoBase::sigList);
  const auto [clientOk, serverOk] = session.run({{QStringLiteral("operator"), QStringLiteral("list")},
                                                 {QStringLiteral("srcPath"), QStringLiteral("tree")}});
  QVERIFY(clientOk && serverOk);
  QCOMPARE(spy.count(), 1);
  const Params entries = spy.at(0).at(0).value<Params>();
  // Neither link appears, not even as an entry of its own. Names are relative to the listed folder
  // and begin with a slash. The parentheses are needed because the macro would otherwise split its
  // arguments at the commas in the braces.
  QCOMPARE(entries, (Params{{QStringLiteral("/a.txt"), QStringLiteral("file")},
                            {QStringLiteral("/sub"), QStringLiteral("dir")},
                            {QStringLiteral("/sub/b.txt"), QStringLiteral("file")}}));
}

// Entry names arrive from the other side and may end up as local paths, so the client has to check
// their form: a leading slash, no empty, "." or ".." parts, no control characters, and a known
// kind.
void TestRuxoHandler::hostileListingEntries_data()
{
  QTest::addColumn<QString>("entry");
  QTest::addColumn<QString>("kind");
  QTest::newRow("dot dot") << "/../../etc" << "dir";
  QTest::newRow("dot dot inside") << "/a/../../x" << "file";
  QTest::newRow("backslashes") << "/a\\..\\..\\x" << "file";
  QTest::newRow("no leading slash") << "x" << "file";
  QTest::newRow("empty name") << "/a//b" << "file";
  QTest::newRow("dot") << "/./x" << "file";
  QTest::newRow("unknown kind") << "/x" << "link";
  // The zero byte is appended as a QChar, because a plain C string would end there and the row
  // would test something else.
  QTest::newRow("dot dot and a zero byte") << QStringLiteral("/..") + QChar(0) + QStringLiteral("x") << "dir";
  QTest::newRow("name ending in a zero byte") << QStringLiteral("/f.bin") + QChar(0) << "file";
  QTest::newRow("newline") << "/a\nb" << "file";
}

void TestRuxoHandler::hostileListingEntries()
{
  QFETCH(QString, entry);
  QFETCH(QString, kind);
  Session session;
  QVERIFY(session.isOpen());
  // A server that lists an entry leading out of the listed folder.
  auto server = std::async(std::launch::async, [&] {
    // This thread plays the server directly on the socket, so startServer() must not be called
    // here. It takes the request with 5, accepts it with 6 and sends one batch with 9.
    QString payload;
    RUXO::RuxoBase::recv(session.serverSocket(), 5, payload);
    RUXO::RuxoBase::send(session.serverSocket(), 6, QStringLiteral("{\"ackRespond\":\"true\"}"));
    RUXO::RuxoBase::send(session.serverSocket(), 9,
                         RUXO::RuxoBase::serializeParam({{QStringLiteral("/fine"), QStringLiteral("file")}, {entry, kind},
                                                         {QStringLiteral("bLast"), QStringLiteral("true")}}));
  });
  QSignalSpy spy(session.client, &RUXO::RuxoBase::sigList);
  session.client->setParams({{QStringLiteral("operator"), QStringLiteral("list")}, {QStringLiteral("srcPath"), QStringLiteral("x")}});
  QVERIFY(!session.client->process());
  // The thread uses the session and the row's values by reference, so it has to be finished before
  // they go.
  server.wait();
  // "/fine" is a proper entry in the same batch, so 0 signals mean that the whole batch is dropped
  // and not only the bad entry.
  QCOMPARE(spy.count(), 0);
  QVERIFY(session.clientLog().contains(QStringLiteral("listRequest: ListContent entry")));
}

// "member" is the key whose value carries the control character; the client's log has to name that
// key. Local and server paths are covered alike.
void TestRuxoHandler::clientRefusesControlCharacters_data()
{
  QTest::addColumn<Params>("task");
  QTest::addColumn<QString>("member");

  const QChar zero(0);
  // The local folders are filled in by the test; "@" stands for it.
  const Params upload = uploadTask(QStringLiteral("@"), QStringLiteral("f.bin"), QStringLiteral("in"), QStringLiteral("false"));
  const Params download = downloadTask(QStringLiteral("in"), QStringLiteral("f.bin"), QStringLiteral("@/dl"), QStringLiteral("false"));
  const Params list = {{QStringLiteral("operator"), QStringLiteral("list")}, {QStringLiteral("srcPath"), QStringLiteral("in")}};
  const Params createDir = {{QStringLiteral("operator"), QStringLiteral("createDir")}, {QStringLiteral("destPath"), QStringLiteral("new")}};
  // Works on a copy of the task, so each row differs from the valid task in one member only.
  // insert() replaces the value that is already there.
  const auto with = [](Params task, const QString& key, const QString& value) {
    task.insert(key, value);
    return task;
  };
  const QString name = QStringLiteral("fileName");
  const QString src = QStringLiteral("srcPath");
  const QString dest = QStringLiteral("destPath");
  const QString root = QStringLiteral("rootPath");
  QTest::newRow("upload, name ending in a zero byte") << with(upload, name, QStringLiteral("f.bin") + zero) << name;
  QTest::newRow("upload, local folder with a zero byte") << with(upload, src, QStringLiteral("@") + zero + QStringLiteral("x")) << src;
  QTest::newRow("upload, server folder dot dot and a zero byte") << with(upload, dest, QStringLiteral("..") + zero + QStringLiteral("x")) << dest;
  QTest::newRow("download, name with a newline") << with(download, name, QStringLiteral("f\n.bin")) << name;
  QTest::newRow("download, server folder with a zero byte") << with(download, src, QStringLiteral("in") + zero) << src;
  QTest::newRow("download, local folder with a zero byte") << with(download, dest, QStringLiteral("@/dl") + zero + QStringLiteral("x")) << dest;
  QTest::newRow("list, dot dot and a zero byte") << with(list, src, QStringLiteral("..") + zero + QStringLiteral("x")) << src;
  QTest::newRow("createDir, tab") << with(createDir, dest, QStringLiteral("new\t")) << dest;
  // createDir itself stays valid here; rootPath is not part of the task and overrides the "/user"
  // from the Session.
  QTest::newRow("root with a zero byte") << with(createDir, root, QStringLiteral("/user") + zero + QStringLiteral("x")) << root;
}

void TestRuxoHandler::clientRefusesControlCharacters()
{
  QFETCH(Params, task);
  QFETCH(QString, member);
  Session session;
  QVERIFY(session.isOpen());
  writeFile(session.local + QStringLiteral("/f.bin"), "data");
  // The local folder is known only once the Session exists, so the placeholder is filled in now,
  // in the test's own copy of the row.
  for (auto it = task.begin(); it != task.end(); ++it)
    it.value().replace(QLatin1Char('@'), session.local);
  // Taken before the client runs, so that a folder such as "dl" created too early shows up as a
  // difference.
  const QStringList localBefore = QDir(session.local).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

  // Started before the client, so anything the client let through would be the server's first
  // message and change the last error checked below.
  session.startServer();
  session.client->setParams(task);
  QVERIFY(!session.client->process());
  QVERIFY2(session.clientLog().contains(QStringLiteral("%1 with a control character refused.").arg(member)),
           qPrintable(session.clientLog()));
  // Nothing went to the server: the first message it gets is the end of the
  // session that follows.
  QVERIFY(RUXO::RuxoBase::send(session.clientSocket(), 5,
                               QStringLiteral("{\"endPoint\":\"client\",\"operator\":\"return\"}")));
  QVERIFY(!session.serverResult());
  QCOMPARE(session.server->getLastError(), QStringLiteral("return"));
  // And nothing was made here either.
  QCOMPARE(QDir(session.local).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), localBefore);
  // done starts at 0 and is written only through the address given to the client, so no progress
  // was reported either.
  QCOMPARE(session.done, qint64(0));
}

void TestRuxoHandler::createDirWithModes()
{
  Session session;
  QVERIFY(session.isOpen());
  // Created beforehand with a mode other than the one asked for, so that a change to it would be
  // noticed.
  QDir().mkpath(session.user);
  ::chmod(QFile::encodeName(session.user).constData(), 0755);
  // The text is read as octal: "750" has to come out as 0750 on each of the three new levels, not
  // only on the last.
  session.server->setParam(QStringLiteral("dirMod"), QStringLiteral("750"));
  auto [clientOk, serverOk] = session.run({{QStringLiteral("operator"), QStringLiteral("createDir")},
                                           {QStringLiteral("destPath"), QStringLiteral("a/b/c")}});
  QVERIFY(clientOk && serverOk);
  for (const QString& folder : {QStringLiteral("/a"), QStringLiteral("/a/b"), QStringLiteral("/a/b/c")})
    QCOMPARE(fileMode(session.user + folder), 0750);
  // The user's root keeps its own mode.
  QCOMPARE(fileMode(session.user), 0755);

  // An existing folder counts as created; the handler serves the next task.
  session.server->setParam(QStringLiteral("dirMod"), QStringLiteral("750"));
  // Run on the same session, so both handlers and the connection have to be usable again after a
  // finished task.
  std::tie(clientOk, serverOk) = session.run({{QStringLiteral("operator"), QStringLiteral("createDir")},
                                              {QStringLiteral("destPath"), QStringLiteral("a/b")}});
  QVERIFY(clientOk && serverOk);
}

void TestRuxoHandler::stopAtServer_data()
{
  QTest::addColumn<bool>("cancel");
  QTest::newRow("pause keeps the temporary file") << false;
  QTest::newRow("cancel removes the temporary file") << true;
}

void TestRuxoHandler::stopAtServer()
{
  QFETCH(bool, cancel);
  Session session;
  QVERIFY(session.isOpen());
  // 40 MiB, of which the test waits for just over 1 MiB, so plenty is left to interrupt.
  QVERIFY(RuxoTest::writeRandomFile(session.local + QStringLiteral("/big.bin"), 40 << 20, 4));
  // Slow enough that the stop meets the data phase.
  const int64_t maxBandwidth = 8 << 20;
  // UDT takes this limit in bytes per second: 40 MiB at 8 MiB per second need at least five
  // seconds. It is set at the client because that side sends the data.
  UDT::setsockopt(session.clientSocket(), 0, UDT_MAXBW, &maxBandwidth, sizeof(maxBandwidth));
  const QString tmp = session.user + QStringLiteral("/big.bin.RUXO.cache");
  session.client->setParams(uploadTask(session.local, QStringLiteral("big.bin"), QString(), QStringLiteral("false")));
  session.startServer();
  // Both ends run in threads of their own, since this one has to watch the file and stop the
  // server. The future is declared after the session, so on an early return its destructor waits
  // for the thread before the session is taken down.
  auto client = std::async(std::launch::async, [&] { return session.client->process(); });
  // A new QFileInfo for each try, because one object may keep the size it read first.
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(tmp).size() > (1 << 20), 20000);
  // Called from this thread while process() is busy in the server's thread.
  QVERIFY(cancel ? session.server->cancel() : session.server->pause());
  // Both stops make process() return false; the last error tells which one it was.
  QVERIFY(!session.serverResult());
  QCOMPARE(session.server->getLastError(), cancel ? QStringLiteral("cancel") : QStringLiteral("pause"));
  // A paused upload needs its temporary file to resume from, while a cancelled one must leave
  // nothing behind.
  QCOMPARE(QFileInfo::exists(tmp), !cancel);
  // The client's transfer breaks with the closed connection.
  QCOMPARE(client.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  QVERIFY(!client.get());
}

QTEST_GUILESS_MAIN(TestRuxoHandler)
#include "tst_ruxo_handler.moc"
