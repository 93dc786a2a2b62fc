/*
 * Sends raw bytes to the listener's TCP port and checks two things: the reply bytes that come back
 * on the socket and the AnalysisResult signals the listener emits. The render core and its fixture
 * are built once for the run, while init() builds a new listener before each test function and
 * data row. So the submit list and the sign-in state carry over from row to row, and init() signs
 * in again to undo a row that signed out. Exchange() does the socket work and keeps the event loop
 * turning, so test and listener can share a thread.
 */
#include "vns_analysislistenner.h"
#include "vns_rendercore.h"
#include "vns_rendercorefixture.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

// The analysis listener beside the render-core plugin, signed in to the
// local farm service; a peer is a plain socket on loopback.
class tst_Listener : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void location();
  void replies_data();
  void replies();
  void splitMessages_data();
  void splitMessages();
  void framing_data();
  void framing();
  void oversizeClosesOnlyItsConnection();
  void loopbackOnly();

private:
  // Sends the chunks (each flushed and read by the listener before the
  // next) and returns what came back, at most nBytes.
  QByteArray Exchange(const QList<QByteArray>& chunks, int nBytes = 1, QTcpSocket* pSocket = nullptr);
  void SignIn(bool bSignedIn);

  VNRenderCoreFixture* m_pFixture = nullptr;
  // Borrowed from the fixture: not deleted here, and good only while m_pFixture lives.
  VNRenderCore* m_pCore = nullptr;
  // Owned; init() replaces it before each row and cleanupTestCase() deletes the last one.
  VNAnalysisListenner* m_pListener = nullptr;
};

void tst_Listener::initTestCase()
{
  m_pFixture = new VNRenderCoreFixture();
  QVERIFY2(m_pFixture->Start() && m_pFixture->SignIn(), qPrintable(m_pFixture->ErrorString()));
  // A scene handed over rests at its own check.
  QVERIFY(m_pFixture->Farm().AddFault({{"path", "/api/file/check"}, {"mode", "delay"}, {"delay_ms", 60000}}));
  m_pCore = m_pFixture->Core();
}

void tst_Listener::cleanupTestCase()
{
  // The listener was given the fixture's core, so it goes first and does not outlive that core.
  delete m_pListener;
  delete m_pFixture;
}

void tst_Listener::init()
{
  // Null before the first row, which delete accepts; afterwards the listener of the row before.
  delete m_pListener;
  m_pListener = new VNAnalysisListenner(nullptr, -1);
  m_pListener->SetRenderCore(m_pCore);
  QVERIFY(m_pListener->StartListen(0));
  // StartListen(0) leaves the choice of port open, so tests must ask Port() where to connect.
  QVERIFY(m_pListener->Port() != 0);
  SignIn(true);
}

// Does nothing when the core is already in the wanted state, so a row that changes nothing costs
// no farm request. After a change it polls the core until the new state shows there.
void tst_Listener::SignIn(bool bSignedIn)
{
  if (m_pCore->IsSignedIn() == bSignedIn)
    return;
  QVERIFY(bSignedIn ? m_pFixture->SignIn() : m_pFixture->SignOut());
  QTRY_COMPARE(m_pCore->IsSignedIn(), bSignedIn);
}

// Failures come back as a text in place of the answer, so the caller's QCOMPARE fails and prints
// the reason. The waits use qWaitFor, which runs the event loop; a blocking wait would also stop a
// listener living in this thread.
QByteArray tst_Listener::Exchange(const QList<QByteArray>& chunks, int nBytes, QTcpSocket* pSocket)
{
  QTcpSocket own;
  QTcpSocket& socket = pSocket ? *pSocket : own;
  if (socket.state() != QAbstractSocket::ConnectedState) {
    socket.connectToHost(QHostAddress::LocalHost, m_pListener->Port());
    if (!QTest::qWaitFor([&socket]() { return socket.state() == QAbstractSocket::ConnectedState; }, 10000))
      return "not connected";
  }
  for (const QByteArray& chunk : chunks) {
    socket.write(chunk);
    // Each chunk is one read on the listener's side.
    if (!QTest::qWaitFor([&socket]() { return socket.bytesToWrite() == 0; }, 10000))
      return "not written";
    // The pause lets the listener read this chunk before the next is written. Without it TCP may
    // join two chunks into one read, and the split cases would no longer test a split.
    QTest::qWait(50);
  }
  QByteArray answer;
  // An answer that never comes shows as a short one.
  (void)QTest::qWaitFor(
    [&]() {
      // An answer can arrive in pieces, so they are gathered over several polls until nBytes are
      // there.
      answer += socket.readAll();
      return answer.size() >= nBytes;
    },
    10000);
  return answer;
}

// The lengths passed to Exchange() count UTF-8 bytes, not characters: "Zürich 渲染" has 9 characters
// but 14 bytes, so waiting for the QString's size would end too early.
void tst_Listener::location()
{
  QTemporaryDir dir;
  const QString strFolder = dir.path() + QString::fromUtf8("/Programme/Zürich 渲染");
  m_pListener->SetProgramFolder(strFolder);
  const QByteArray expected = strFolder.toUtf8();
  QCOMPARE(Exchange({"GIVE ME YOUR LOCALTION"}, expected.size()), expected);
  // Answered signed out too; in lower case it is no request but bad JSON.
  SignIn(false);
  QCOMPARE(Exchange({"GIVE ME YOUR LOCALTION"}, expected.size()), expected);
  SignIn(true);
  QCOMPARE(Exchange({"give me your localtion"}), QByteArray("3"));
}

// As the rows show, "0" means accepted, "1" signed out, "2" scene already in the submit list, "3"
// text that cannot be parsed, "4" another application and "5" an empty scene name. An empty reply
// column stands for silence. The scene is read from unresolvedName for maya and from
// maxFilePathName for 3dsmax.
void tst_Listener::replies_data()
{
  QTest::addColumn<QByteArray>("message");
  QTest::addColumn<bool>("signedIn");
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<QString>("scene"); // of the AnalysisResult, when one follows

  QTest::newRow("maya, Windows path") << QByteArray(R"({"application": "maya", "unresolvedName": "C:\proj\a.mb", "x": 1})")
                                      << true << QByteArray("0") << "C:\\proj\\a.mb";
  // The \" is a proper JSON escape, so the text parses at once and the scene keeps a plain quote.
  QTest::newRow("3dsmax, escaped quote")
    << QByteArray(R"({"application": "3dsmax", "maxFilePathName": "D:/q\"x.max"})") << true << QByteArray("0")
    << "D:/q\"x.max";
  QTest::newRow("signed out") << QByteArray(R"({"application": "maya", "unresolvedName": "C:\a.mb"})") << false
                              << QByteArray("1") << QString();
  QTest::newRow("listed scene") << QByteArray(R"({"application": "maya", "unresolvedName": "/listed.mb"})") << true
                                << QByteArray("2") << QString();
  QTest::newRow("not JSON") << QByteArray("{nope}") << true << QByteArray("3") << QString();
  QTest::newRow("other application") << QByteArray(R"({"application": "blender", "unresolvedName": "a"})") << true
                                     << QByteArray("4") << QString();
  QTest::newRow("empty scene") << QByteArray(R"({"application": "maya", "unresolvedName": ""})") << true
                               << QByteArray("5") << QString();
  // Valid JSON, but not an object: it draws neither a reply nor a signal.
  QTest::newRow("array") << QByteArray("[1, 2]") << true << QByteArray() << QString();
  // Proper JSON is read as it is; only text that does not parse has its
  // single backslashes doubled.
  QTest::newRow("doubled backslashes") << QByteArray(R"({"application": "maya", "unresolvedName": "C:\\proj\\a.mb"})")
                                       << true << QByteArray("0") << "C:\\proj\\a.mb";
  QTest::newRow("unicode escape") << QByteArray(R"({"application": "maya", "unresolvedName": "C:\\Z\u00fcrich\\a.mb"})")
                                  << true << QByteArray("0") << QString::fromUtf8("C:\\Zürich\\a.mb");
  QTest::newRow("newline escape") << QByteArray(R"({"application": "3dsmax", "maxFilePathName": "/proj/two\nlines.max"})")
                                  << true << QByteArray("0") << "/proj/two\nlines.max";
  // The \Z is no JSON escape, so the whole text fails to parse and each single backslash is
  // doubled. That also covers the one in \new, which would otherwise have been read as a line
  // break.
  QTest::newRow("single backslashes, non-ASCII")
    << QByteArray(u8R"({"application": "maya", "unresolvedName": "C:\Zürich\new.mb"})") << true << QByteArray("0")
    << QString::fromUtf8("C:\\Zürich\\new.mb");
}

void tst_Listener::replies()
{
  QFETCH(QByteArray, message);
  QFETCH(bool, signedIn);
  QFETCH(QByteArray, reply);
  QFETCH(QString, scene);

  // The submit list belongs to the shared core, so the scene is added by the first row that runs
  // and found there by the later ones.
  if (!m_pCore->IsInSubmitList("/listed.mb")) {
    QMetaObject::invokeMethod(m_pCore, "PluginAnalysisResult", Qt::DirectConnection, Q_ARG(QString, "/listed.mb"),
                              Q_ARG(QVariantMap, QVariantMap()));
    QVERIFY(m_pCore->IsInSubmitList("/listed.mb"));
  }
  SignIn(signedIn);
  // The spy must exist before the message is sent, or the signal would go uncounted.
  QSignalSpy results(m_pListener, &VNAnalysisListenner::AnalysisResult);
  if (reply.isEmpty()) {
    // Nothing comes back: the answer to text that is no JSON, sent behind
    // it on the same connection, is all there is.
    QCOMPARE(Exchange({message, "{nope}"}), QByteArray("3"));
  } else {
    QCOMPARE(Exchange({message}, reply.size()), reply);
  }
  QCOMPARE(results.size(), scene.isEmpty() ? 0 : 1);
  if (!scene.isEmpty()) {
    QCOMPARE(results.at(0).at(0).toString(), scene);
    // The second signal argument carries what is left of the object once the application and scene
    // keys are taken out.
    const QVariantMap rest = results.at(0).at(1).toMap();
    QVERIFY(!rest.contains("application") && !rest.contains("unresolvedName") && !rest.contains("maxFilePathName"));
  }
}

void tst_Listener::splitMessages_data()
{
  QTest::addColumn<int>("size");
  QTest::addColumn<QList<int>>("reads");

  QTest::newRow("10,000 bytes in three reads") << 10000 << QList<int>{4096, 4096, 1808};
  // Both reads are full, so a short last read cannot serve as the sign that the message is
  // complete.
  QTest::newRow("exactly 8,192 bytes") << 8192 << QList<int>{4096, 4096};
  QTest::newRow("small uneven reads") << 5000 << QList<int>{100, 3000, 1900};
}

void tst_Listener::splitMessages()
{
  QFETCH(int, size);
  QFETCH(QList<int>, reads);

  // Single backslashes that are no JSON escape ("\b" would be one).
  QByteArray message = R"({"application": "maya", "unresolvedName": "C:\scenes\big.mb", "pad": ")";
  const QByteArray tail = "\"}";
  // The pad fills the message up to the wanted size: the text before it has 70 bytes and the tail
  // 2, so 10,000 bytes need a pad of 9,928.
  const int nPad = size - message.size() - tail.size();
  message += QByteArray(nPad, 'p') + tail;
  QCOMPARE(message.size(), size);
  QList<QByteArray> chunks;
  int nAt = 0;
  for (const int nRead : reads) {
    chunks.append(message.mid(nAt, nRead));
    nAt += nRead;
  }
  QSignalSpy results(m_pListener, &VNAnalysisListenner::AnalysisResult);
  QCOMPARE(Exchange(chunks), QByteArray("0"));
  QCOMPARE(results.size(), 1);
  // The \s makes the text unparsable, so the backslash before "big" is doubled too and does not
  // become a backspace.
  QCOMPARE(results.at(0).at(0).toString(), QString("C:\\scenes\\big.mb"));
  // An unchanged pad length shows that no byte was lost or doubled where the reads meet.
  QCOMPARE(results.at(0).at(1).toMap().value("pad").toString().size(), nPad);
}

void tst_Listener::framing_data()
{
  QTest::addColumn<QList<QByteArray>>("reads");
  QTest::addColumn<QByteArray>("replies");
  QTest::addColumn<QStringList>("scenes");

  // a: single backslashes, b: proper JSON.
  const QByteArray a = R"({"application": "maya", "unresolvedName": "C:\proj[1]\a.mb"})";
  const QByteArray b = R"({"application": "3dsmax", "maxFilePathName": "D:\\shots\\b.max"})";
  const QString strA = "C:\\proj[1]\\a.mb";
  const QString strB = "D:\\shots\\b.max";
  // The first 53 bytes end just behind the "]" of "proj[1]", inside the string, so a closing
  // bracket at the end of a read does not prove the message complete.
  QTest::newRow("split where the first part looks whole") << QList<QByteArray>{a.left(53), a.mid(53)} << QByteArray("0")
                                                          << QStringList{strA};
  // Byte 49 is the first of the two backslashes after "D:", so neither part holds the whole
  // escape.
  QTest::newRow("split inside an escape") << QList<QByteArray>{b.left(49), b.mid(49)} << QByteArray("0")
                                          << QStringList{strB};
  QTest::newRow("two in one read") << QList<QByteArray>{a + b} << QByteArray("00") << QStringList{strA, strB};
  QTest::newRow("two with line breaks") << QList<QByteArray>{a + "\n" + b + "\n"} << QByteArray("00")
                                        << QStringList{strA, strB};
  // The first 20 bytes of b stop inside "3dsmax"; they have to be kept until the second read
  // brings the rest.
  QTest::newRow("one and the start of the next") << QList<QByteArray>{a + b.left(20), b.mid(20)} << QByteArray("00")
                                                 << QStringList{strA, strB};
  // A bad message costs one "3" and nothing more: the same connection still serves the next
  // message.
  QTest::newRow("bad, then good") << QList<QByteArray>{"{nope}", b} << QByteArray("30") << QStringList{strB};
  QTest::newRow("bad and good in one read") << QList<QByteArray>{"{nope}" + b} << QByteArray("30")
                                            << QStringList{strB};
}

void tst_Listener::framing()
{
  QFETCH(QList<QByteArray>, reads);
  QFETCH(QByteArray, replies);
  QFETCH(QStringList, scenes);

  QSignalSpy results(m_pListener, &VNAnalysisListenner::AnalysisResult);
  QCOMPARE(Exchange(reads, replies.size()), replies);
  QStringList got;
  for (const QList<QVariant>& result : qAsConst(results))
    got.append(result.at(0).toString());
  // Comparing whole lists checks the order of the signals as well as their number.
  QCOMPARE(got, scenes);
}

void tst_Listener::oversizeClosesOnlyItsConnection()
{
  QTcpSocket big;
  big.connectToHost(QHostAddress::LocalHost, m_pListener->Port());
  // A blocking wait is enough here, since the system completes a connection to a listening port
  // before the program accepts it.
  QVERIFY(big.waitForConnected(10000));
  // More than the cap, buffered at once; the event loop sends it while the
  // listener reads.
  big.write("{\"pad\": \"" + QByteArray(20 * 1024 * 1024, 'x'));
  QTRY_COMPARE_WITH_TIMEOUT(big.state(), QAbstractSocket::UnconnectedState, 30000);
  // Exchange() opens a connection of its own, so a "0" shows that the listener still serves others
  // after closing the big one.
  QCOMPARE(Exchange({R"({"application": "maya", "unresolvedName": "C:\next.mb"})"}), QByteArray("0"));
}

void tst_Listener::loopbackOnly()
{
  const QStringList addresses = m_pListener->Addresses();
  // Without this check an empty list would pass the loop with nothing tested.
  QVERIFY(!addresses.isEmpty());
  for (const QString& strAddress : addresses)
    QVERIFY2(QHostAddress(strAddress).isLoopback(), qPrintable(strAddress));
  // The default port, where it is free, and a port taken by another
  // listener: the second stays inert.
  VNAnalysisListenner first(nullptr, -1);
  QVERIFY(first.StartListen(0));
  VNAnalysisListenner second(nullptr, -1);
  QVERIFY(!second.StartListen(first.Port()));
  QCOMPARE(second.Port(), quint16(0));
}

// The test class is declared in a .cpp file, so moc's code for it has to be included behind it, or
// linking fails.
QTEST_MAIN(tst_Listener)
#include "tst_listener.moc"
