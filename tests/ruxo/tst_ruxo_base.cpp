// The base library: control-message framing against hand-written bytes on a
// real UDT connection, parameter maps, the JSON payload, the log line and the
// file helpers.

#include <ruxo_base.h>
#include <ruxo_base_dirscaner.h>
#include <ruxo_test_support.h>
#include <vns_testtime.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <udt/udt.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A handler with nothing but the base's behaviour, to reach the member forms.
class PlainHandler : public RUXO::RuxoBase
{
public:
  // Keys have to be registered before values are set, since the base refuses a key it does not
  // know.
  explicit PlainHandler(const QStringList& keys) { registerParams(keys); }

  // The tests reach the base's framing, parameter and path functions, so the stages of a transfer
  // do nothing here and answer false.
  bool process() override { return false; }
  bool pause() override { return false; }
  bool cancel() override { return false; }
  using RUXO::RuxoBase::log;
  using RUXO::RuxoBase::recv;
  using RUXO::RuxoBase::send;

protected:
  bool request() override { return false; }
  bool uploadRequest() override { return false; }
  bool downloadRequest() override { return false; }
  bool listRequest() override { return false; }
  bool createDirRequest() override { return false; }
  bool respond() override { return false; }
  bool uploadRespond() override { return false; }
  bool downloadRespond() override { return false; }
  bool listRespond() override { return false; }
  bool createDirRespond() override { return false; }
};

// Reads past the library's framing to see the raw bytes. UDT::recv may return fewer bytes than
// asked for, hence the loop. On an error or a time-out the bytes so far are returned, so a
// comparison by the caller fails and shows how far it came.
QByteArray readExactly(int socket, int size)
{
  QByteArray bytes(size, '\0');
  int done = 0;
  while (done < size) {
    const int got = UDT::recv(socket, bytes.data() + done, size - done, 0);
    if (got == UDT::ERROR)
      return bytes.left(done);
    done += got;
  }
  return bytes;
}

// Sends bytes without the library's framing, so broken headers can be produced too. One call may
// take just a part of the data.
void sendRaw(int socket, const QByteArray& bytes)
{
  int done = 0;
  while (done < bytes.size()) {
    const int sent = UDT::send(socket, bytes.constData() + done, bytes.size() - done, 0);
    // In a helper QVERIFY returns from the helper alone: the test is marked as failed, but the
    // caller's next line still runs.
    QVERIFY(sent != UDT::ERROR);
    done += sent;
  }
}

// The mask keeps the permission bits together with setuid, setgid and sticky, and drops the file
// type. A failed stat gives -1, which equals no mode.
int fileMode(const QString& path)
{
  struct stat info;
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

class TestRuxoBase : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void sendWritesHeaderAndPayload_data();
  void sendWritesHeaderAndPayload();
  void recvReadsMessages_data();
  void recvReadsMessages();
  void recvHoldsWhatArrivedNotWhatWasAnnounced();
  void recvWrongTypeConsumesHeaderOnly();
  void replyTimedOutOnlyForATimeOut_data();
  void replyTimedOutOnlyForATimeOut();
  void memberFormsUseTheEndsSocket();
  void jsonPayload_data();
  void jsonPayload();
  void parameterMaps();
  void logLines();
  void pathJoin_data();
  void pathJoin();
  void belowAndSafe_data();
  void belowAndSafe();
  void verifyValues();
  void digestWithLeadingZeroIsNotAFailure();
  void tmpFilePath();
  void chmodWalksUpToTheRoot_data();
  void chmodWalksUpToTheRoot();
  void chownWalksDownFromTheRoot();
  void fileHelpers();
  void dirScaner();

private:
  // One connection serves several tests. Each of them has to read everything it sent, or the next
  // one would start in the middle of a message.
  RuxoTest::UdtPair m_pair;
};

void TestRuxoBase::initTestCase()
{
  QVERIFY(m_pair.open());
  // A receive that waits for bytes that never come fails the test instead of
  // hanging it.
  const int timeout = 5000;
  // The option is per socket and in milliseconds, so both ends need it, and it can be set once the
  // pair is open.
  UDT::setsockopt(m_pair.server, 0, UDT_RCVTIMEO, &timeout, sizeof(timeout));
  UDT::setsockopt(m_pair.client, 0, UDT_RCVTIMEO, &timeout, sizeof(timeout));
}

// A message is a type of 12 digits, a length of 12 digits and then the payload, without
// separators. The bytes are written out by hand so that the sender is not checked against its own
// reader.
void TestRuxoBase::sendWritesHeaderAndPayload_data()
{
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("payload");
  QTest::addColumn<QByteArray>("wire");
  QTest::newRow("list task") << 5 << QStringLiteral("{\"operator\":\"list\"}")
                             << QByteArray("000000000005000000000019{\"operator\":\"list\"}");
  // The length counts UTF-8 bytes, not characters.
  QTest::newRow("non-ASCII") << 8 << QStringLiteral("{\"fileName\":\"\u00e4\u00df\"}")
                             << QByteArray("000000000008000000000019{\"fileName\":\"\xc3\xa4\xc3\x9f\"}");
}

void TestRuxoBase::sendWritesHeaderAndPayload()
{
  QFETCH(int, type);
  QFETCH(QString, payload);
  QFETCH(QByteArray, wire);
  QVERIFY(RUXO::RuxoBase::send(m_pair.client, type, payload));
  // Reading exactly as many bytes as expected leaves the shared connection empty for the next
  // test, provided that the sender wrote no more.
  QCOMPARE(readExactly(m_pair.server, wire.size()), wire);
}

// The chunks are sent one after another on the same stream; "ok" is the result of the receive and
// "payload" the text it delivers. Every receive asks for the type in the first column.
void TestRuxoBase::recvReadsMessages_data()
{
  QTest::addColumn<int>("type");
  QTest::addColumn<QList<QByteArray>>("chunks");
  QTest::addColumn<bool>("ok");
  QTest::addColumn<QString>("payload");

  const QByteArray list("{\"operator\":\"list\"}");
  QTest::newRow("whole") << 6 << QList<QByteArray>{"000000000006000000000019" + list} << true << QString::fromUtf8(list);
  // The header is split inside the type field, so a reader that takes one recv call for a whole
  // header would fail.
  QTest::newRow("header in two sends") << 6 << QList<QByteArray>{"0000000000", "06000000000019" + list} << true
                                        << QString::fromUtf8(list);
  // The size of 29 is given because the literal holds a zero byte and would otherwise end there:
  // 24 header bytes and 5 of payload. The text stops at the zero byte and "xy" is dropped.
  QTest::newRow("payload up to a zero byte") << 6 << QList<QByteArray>{QByteArray("000000000006000000000005{}\0xy", 29)}
                                             << true << QStringLiteral("{}");
  QTest::newRow("length zero") << 6 << QList<QByteArray>{"000000000006000000000000"} << false << QString();
  // The minus sign and eleven digits fill the field of twelve, so the header is complete and the
  // value itself is what gets refused.
  QTest::newRow("length negative") << 6 << QList<QByteArray>{"000000000006-00000000005"} << false << QString();
  QTest::newRow("length not a number") << 6 << QList<QByteArray>{"00000000000600000000001x"} << false << QString();
  // Common number parsers skip leading blanks and would read 19 here; the field has to consist of
  // digits.
  QTest::newRow("length with spaces") << 6 << QList<QByteArray>{"000000000006          19"} << false << QString();
  // Refused from the header alone: no allocation, no wait for the bytes.
  QTest::newRow("length absurd") << 6 << QList<QByteArray>{"000000000006999999999999"} << false << QString();
  // The cap is 16 MiB, or 16777216 bytes, and this is one more. Type 9 is used because the other
  // types are held to a smaller limit.
  QTest::newRow("length just above the cap") << 9 << QList<QByteArray>{"000000000009000016777217"} << false << QString();
  QTest::newRow("type not a number") << 6 << QList<QByteArray>{"00000000000x000000000002{}"} << false << QString();
  // Only a listing batch may be large; every other message is refused from
  // the header once it announces more than 64 KiB.
  QTest::newRow("introduction above 64 KiB") << 3 << QList<QByteArray>{"000000000003000000065537"} << false << QString();
  QTest::newRow("task above 64 KiB") << 5 << QList<QByteArray>{"000000000005000000065537"} << false << QString();
  QTest::newRow("answer above 64 KiB") << 6 << QList<QByteArray>{"000000000006000000065537"} << false << QString();
  // The batch is 70012 bytes long: 3 before the filler, 70000 of filler and 9 after it. That is
  // above 64 KiB and far below the cap for type 9.
  const QByteArray batch = "{\"/" + QByteArray(70000, 'x') + "\":\"file\"}";
  QTest::newRow("listing batch above 64 KiB") << 9 << QList<QByteArray>{"000000000009" + QByteArray::number(batch.size()).rightJustified(12, '0') + batch} << true
                                              << QString::fromUtf8(batch);
}

void TestRuxoBase::recvReadsMessages()
{
  QFETCH(int, type);
  QFETCH(QList<QByteArray>, chunks);
  QFETCH(bool, ok);
  QFETCH(QString, payload);

  // A fresh connection each time: a refused message leaves the stream behind.
  RuxoTest::UdtPair pair;
  QVERIFY(pair.open());
  // The bound stays below the receive's own time-out, both scaled for the
  // build.
  const int timeout = VNTestTime(5000);
  UDT::setsockopt(pair.server, 0, UDT_RCVTIMEO, &timeout, sizeof(timeout));
  for (const QByteArray& chunk : chunks)
    sendRaw(pair.client, chunk);

  QElapsedTimer timer;
  timer.start();
  // A marker instead of an empty string, so that a refused message that clears or half fills the
  // output is noticed.
  QString received = QStringLiteral("untouched");
  QCOMPARE(RUXO::RuxoBase::recv(pair.server, type, received), ok);
  QCOMPARE(received, ok ? payload : QStringLiteral("untouched"));
  // A receive that waited for the announced bytes would run into the time-out of 5000 and miss
  // this bound of 4000, although its result would be false as well.
  QVERIFY2(timer.elapsed() < VNTestTime64(4000), "the receive waited for bytes instead of refusing the header");
}

void TestRuxoBase::recvHoldsWhatArrivedNotWhatWasAnnounced()
{
  // The peak of this process's resident memory starts again from here.
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  // On Linux, writing 5 to clear_refs sets the peak resident size back to the current one. Without
  // that, an earlier and higher peak would hide the growth measured here.
  if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
    QSKIP("the peak resident memory cannot be reset here");
  clear.close();
  // Finds the VmHWM line, skips the label of six characters and takes the number in front of the
  // unit, so the result is in KiB.
  const auto peakKiB = [] {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    const QByteArray text = status.readAll();
    const int at = text.indexOf("VmHWM:");
    return text.mid(at + 6, text.indexOf('\n', at) - at - 6).trimmed().split(' ').value(0).toLongLong();
  };
  // Taken before the pair is opened, so the memory of the connection itself counts as growth and
  // has to fit into the limit too.
  const qint64 before = peakKiB();
  // A failed parse would give 0, and the difference further down would then mean nothing.
  QVERIFY(before > 0);

  // A listing batch announced at the largest size, of which a little comes
  // before the peer goes.
  RuxoTest::UdtPair pair;
  QVERIFY(pair.open());
  // The header announces 16777216 bytes, the largest length still accepted, and 1002 follow.
  sendRaw(pair.client, "000000000009000016777216{\"" + QByteArray(1000, 'x'));
  UDT::close(pair.client);
  // The pair must not go on holding the number of a socket that is already closed.
  pair.client = -1;
  QString received;
  QVERIFY(!RUXO::RuxoBase::recv(pair.server, 9, received));
  const qint64 grown = peakKiB() - before;
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer the pair's UDT threads alone cost about 7 MiB of
  // the sanitizer's own, too close to the 16 MiB announced to tell apart:
  // the plain and AddressSanitizer builds check the growth.
  Q_UNUSED(grown);
#else
  // 4 MiB leave room for the connection but are a quarter of the announced size, so a buffer
  // filled to that size in advance would show.
  QVERIFY2(grown < 4 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(grown)));
#endif
}

// The type is checked before the payload is read: of a message of type 9 where 6 is expected, 24
// bytes are gone and "{}" is still in the stream. Reading these two bytes also empties the shared
// connection.
void TestRuxoBase::recvWrongTypeConsumesHeaderOnly()
{
  sendRaw(m_pair.client, "000000000009000000000002{}");
  QString payload;
  QVERIFY(!RUXO::RuxoBase::recv(m_pair.server, 6, payload));
  QCOMPARE(readExactly(m_pair.server, 2), QByteArray("{}"));
}

void TestRuxoBase::replyTimedOutOnlyForATimeOut_data()
{
  // What the peer does before the last receive (nothing, "close" to go, or
  // these bytes) and whether that receive ran out of time.
  QTest::addColumn<QByteArray>("last");
  QTest::addColumn<bool>("timedOut");
  // These three rows fail for a reason other than time, and the flag must tell them apart from the
  // silent peer.
  QTest::newRow("wrong type") << QByteArray("000000000009000000000002{}") << false;
  QTest::newRow("length refused") << QByteArray("000000000006000000000000") << false;
  QTest::newRow("peer gone") << QByteArray("close") << false;
  QTest::newRow("silent again") << QByteArray() << true;
}

// On one thread, as on a pool thread that carries one request after another:
// a receive that ran out of time, one that succeeded, then the last one.
void TestRuxoBase::replyTimedOutOnlyForATimeOut()
{
  QFETCH(QByteArray, last);
  QFETCH(bool, timedOut);
  RuxoTest::UdtPair pair;
  QVERIFY(pair.open());
  QString payload;
  // Nothing has been sent yet, so this receive must run out its 100 ms, and the flag is set.
  QVERIFY(RUXO::RuxoBase::setReplyTimeout(pair.server, 100));
  QVERIFY(!RUXO::RuxoBase::recv(pair.server, 6, payload));
  QVERIFY(RUXO::RuxoBase::replyTimedOut());
  // Time enough for bytes already sent to arrive on a loaded machine.
  QVERIFY(RUXO::RuxoBase::setReplyTimeout(pair.server, VNTestTime(10000)));
  sendRaw(pair.client, "000000000006000000000002{}");
  QVERIFY(RUXO::RuxoBase::recv(pair.server, 6, payload));
  // A success has to clear the flag; otherwise the next failure on this thread would pass for a
  // time-out.
  QVERIFY(!RUXO::RuxoBase::replyTimedOut());
  // The silent row would otherwise sit through the long wait set above, since nothing comes to end
  // it.
  if (last.isEmpty())
    QVERIFY(RUXO::RuxoBase::setReplyTimeout(pair.server, 100));
  if (last == "close") {
    UDT::close(pair.client);
    pair.client = -1;
  } else if (!last.isEmpty()) {
    sendRaw(pair.client, last);
  }
  QVERIFY(!RUXO::RuxoBase::recv(pair.server, 6, payload));
  // Both kinds of failure return false from recv, so the flag is the one thing that separates
  // them.
  QCOMPARE(RUXO::RuxoBase::replyTimedOut(), timedOut);
}

// The member forms take no socket: they look up "endPoint" and then the socket parameter of that
// end. The message is read back at the other end of the shared pair with the static form.
void TestRuxoBase::memberFormsUseTheEndsSocket()
{
  QTemporaryDir dir;
  const QString logFile = dir.filePath(QStringLiteral("task.log"));
  PlainHandler client({QStringLiteral("endPoint"), QStringLiteral("clientSocket"), QStringLiteral("logFile")});
  // Parameters are text, so the socket travels as a decimal number.
  QVERIFY(client.setParams({{QStringLiteral("endPoint"), QStringLiteral("client")},
                            {QStringLiteral("clientSocket"), QString::number(m_pair.client)},
                            {QStringLiteral("logFile"), logFile}}));
  QVERIFY(client.send(7, QStringLiteral("{\"verifyResult\":\"true\"}")));
  QString payload;
  QVERIFY(RUXO::RuxoBase::recv(m_pair.server, 7, payload));
  QCOMPARE(payload, QStringLiteral("{\"verifyResult\":\"true\"}"));

  // An end that is neither client nor server has no socket.
  QVERIFY(client.setParam(QStringLiteral("endPoint"), QStringLiteral("nowhere")));
  QVERIFY(!client.send(7, QStringLiteral("{}")));
  QVERIFY(!client.recv(7, payload));
  QFile log(logFile);
  QVERIFY(log.open(QIODevice::ReadOnly));
  const QString lines = QString::fromUtf8(log.readAll());
  QVERIFY2(lines.contains(QStringLiteral("[error]:send: localSocket get failed.")), qPrintable(lines));
  QVERIFY2(lines.contains(QStringLiteral("[error]:recv: localSocket get failed.")), qPrintable(lines));
}

// A payload is a flat object of strings. Text that is no JSON object gives an empty map, the same
// as "{}", so a caller cannot tell the two apart by the map.
void TestRuxoBase::jsonPayload_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<QVariantMap>("map");
  QTest::newRow("empty object") << QStringLiteral("{}") << QVariantMap();
  QTest::newRow("array") << QStringLiteral("[\"a\"]") << QVariantMap();
  QTest::newRow("not JSON") << QStringLiteral("operator=list") << QVariantMap();
  // The key survives but the number does not: a value that is not a string is read as empty text,
  // not as "1".
  QTest::newRow("number member") << QStringLiteral("{\"a\":1}") << QVariantMap{{QStringLiteral("a"), QString()}};
  QTest::newRow("strings") << QStringLiteral("{\"b\":\"2\",\"a\":\"1\"}")
                           << QVariantMap{{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}};
}

void TestRuxoBase::jsonPayload()
{
  QFETCH(QString, text);
  QFETCH(QVariantMap, map);
  // The column holds a QVariantMap, whereas the parser returns a map of strings, so the row is
  // converted before the comparison.
  QMap<QString, QString> expected;
  for (auto it = map.cbegin(); it != map.cend(); ++it)
    expected.insert(it.key(), it.value().toString());
  QCOMPARE(RUXO::RuxoBase::unSerializeParam(text), expected);
  // The rows for an array and for text that is not JSON are left out: they parse to an empty map,
  // which would be written as "{}" and not as the original.
  if (!expected.isEmpty() || text == QLatin1String("{}")) {
    // Compact, sorted by key: what the peer's parser expects byte for byte.
    const QString compact = RUXO::RuxoBase::serializeParam(expected);
    QVERIFY(!compact.contains(QLatin1Char(' ')));
    QCOMPARE(RUXO::RuxoBase::unSerializeParam(compact), expected);
  }
  // Inserted with b first and written with a first: the order comes from the keys, not from the
  // insertion.
  QCOMPARE(RUXO::RuxoBase::serializeParam({{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("1")}}),
           QStringLiteral("{\"a\":\"1\",\"b\":\"2\"}"));
}

void TestRuxoBase::parameterMaps()
{
  PlainHandler handler({QStringLiteral("a"), QStringLiteral("b")});
  // One unknown key refuses the whole map.
  QVERIFY(!handler.setParams({{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("x"), QStringLiteral("2")}}));
  // "a" was valid but came with an unknown key, so it was not stored. A registered key without a
  // value reads as empty text; the fallback "-1" is for keys that are not registered, as "x" shows
  // below.
  QCOMPARE(handler.getParam(QStringLiteral("a"), QStringLiteral("-1")), QString());
  QVERIFY(handler.setParams({{QStringLiteral("a"), QStringLiteral("1")}}));
  QVERIFY(!handler.setParam(QStringLiteral("x"), QStringLiteral("1")));
  QCOMPARE(handler.getParam(QStringLiteral("x"), QStringLiteral("-1")), QStringLiteral("-1"));

  QMap<QString, QString> out{{QStringLiteral("kept"), QStringLiteral("k")}};
  // "a" could be read, but "x" is unknown, so the call fails without adding anything: the map
  // still has its one entry.
  QVERIFY(!handler.getParams({QStringLiteral("a"), QStringLiteral("x")}, out));
  QCOMPARE(out.size(), 1);
  // Without a list of keys all registered ones are added, and entries already in the map stay.
  QVERIFY(handler.getParams(out));
  QCOMPARE(out.value(QStringLiteral("a")), QStringLiteral("1"));
  QCOMPARE(out.value(QStringLiteral("kept")), QStringLiteral("k"));

  QVERIFY(handler.clearParam());
  QCOMPARE(handler.getParam(QStringLiteral("a"), QStringLiteral("-1")), QString());
  // Clearing removes the values, not the registration, so setting "b" still works without
  // registering it again.
  QVERIFY(handler.setParam(QStringLiteral("b"), QStringLiteral("still registered")));
}

// The level is written in lower case whatever the caller passes, and a line of level "trace" is
// dropped.
void TestRuxoBase::logLines()
{
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("ruxo.log"));
  RUXO::RuxoBase::log(file, QStringLiteral("ERROR"), QStringLiteral("two\nlines"));
  RUXO::RuxoBase::log(file, QStringLiteral("trace"), QStringLiteral("not written"));
  QFile log(file);
  QVERIFY(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  // The pattern is anchored at both ends, so a second entry in the file would break the match. The
  // line break inside the message is written as it is, and one more ends the entry.
  QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\[error\\]:two\nlines\n$"))
             .match(text)
             .hasMatch(),
           qPrintable(text));
}

// Joining works on the text alone: backslashes become slashes, one slash stands between the parts,
// and a slash at the end of the second part is kept.
void TestRuxoBase::pathJoin_data()
{
  QTest::addColumn<QString>("a");
  QTest::addColumn<QString>("b");
  QTest::addColumn<QString>("joined");
  QTest::newRow("drive and backslashes") << QStringLiteral("C:\\data\\") << QStringLiteral("x/y.txt") << QStringLiteral("C:/data/x/y.txt");
  QTest::newRow("trailing slash kept") << QStringLiteral("/srv") << QStringLiteral("u/") << QStringLiteral("/srv/u/");
  // The two leading slashes of a network path must survive, since with one slash the name would
  // point into the local root.
  QTest::newRow("UNC") << QStringLiteral("\\\\server\\share") << QStringLiteral("f") << QStringLiteral("//server/share/f");
  QTest::newRow("empty") << QString() << QString() << QString();
  QTest::newRow("empty b") << QStringLiteral("/a/b") << QString() << QStringLiteral("/a/b");
  // Two lone slashes keep the doubled start, while the next row shows that runs inside a path
  // shrink to one.
  QTest::newRow("two slashes") << QStringLiteral("/") << QStringLiteral("/") << QStringLiteral("//");
  QTest::newRow("runs collapse") << QStringLiteral("/m//app") << QStringLiteral("//r///d") << QStringLiteral("/m/app/r/d");
}

void TestRuxoBase::pathJoin()
{
  QFETCH(QString, a);
  QFETCH(QString, b);
  QFETCH(QString, joined);
  QCOMPARE(RUXO::RuxoBase::pathJoin(a, b), joined);
}

// The check compares text, so the paths need not exist. "below" excludes the base itself and
// "belowOrEqual" lets it pass.
void TestRuxoBase::belowAndSafe_data()
{
  QTest::addColumn<QString>("base");
  QTest::addColumn<QString>("path");
  QTest::addColumn<bool>("below");
  QTest::addColumn<bool>("belowOrEqual");
  QTest::newRow("child") << QStringLiteral("/m/app") << QStringLiteral("/m/app/u/f") << true << true;
  QTest::newRow("itself") << QStringLiteral("/m/app") << QStringLiteral("/m/app/") << false << true;
  // "/m/apple" starts with the text "/m/app"; the comparison has to end at a slash, or
  // neighbouring folders would count as inside.
  QTest::newRow("sibling with the same prefix") << QStringLiteral("/m/app") << QStringLiteral("/m/apple/f") << false << false;
  // The path would resolve to /m/x, outside the base. The next row does the same with backslashes,
  // which count as separators too.
  QTest::newRow("dot dot") << QStringLiteral("/m/app") << QStringLiteral("/m/app/u/../../x") << false << false;
  QTest::newRow("dot dot with backslash") << QStringLiteral("/m/app") << QStringLiteral("/m/app/u\\..\\..\\x") << false << false;
  // A "." would stay inside the base and is refused all the same: such parts are rejected, not
  // resolved.
  QTest::newRow("dot") << QStringLiteral("/m/app") << QStringLiteral("/m/app/./f") << false << false;
  // Dots are refused just when they make up a whole part; "..f" and "a..b" are ordinary names.
  QTest::newRow("a name with dots") << QStringLiteral("/m/app") << QStringLiteral("/m/app/..f/a..b") << true << true;
  // The system calls end a name at a zero byte: "..\0x" is ".." to them.
  QTest::newRow("dot dot and a zero byte") << QStringLiteral("/m/app") << QStringLiteral("/m/app/u/..") + QChar(0) + QStringLiteral("x")
                                           << false << false;
  // Control characters are refused wherever they stand in a name, even where the path is otherwise
  // below the base; the two rows after this one show it inside the name.
  QTest::newRow("name ending in a zero byte") << QStringLiteral("/m/app") << QStringLiteral("/m/app/f.bin") + QChar(0) << false << false;
  QTest::newRow("newline in a name") << QStringLiteral("/m/app") << QStringLiteral("/m/app/a\nb") << false << false;
  QTest::newRow("unit separator in a name") << QStringLiteral("/m/app") << QStringLiteral("/m/app/a") + QChar(0x1f) << false << false;
}

void TestRuxoBase::belowAndSafe()
{
  QFETCH(QString, base);
  QFETCH(QString, path);
  QFETCH(bool, below);
  QFETCH(bool, belowOrEqual);
  // The last argument says whether the base itself is accepted; the row "itself" is the one where
  // the two results differ.
  QCOMPARE(RUXO::RuxoBase::isBelow(base, path, false), below);
  QCOMPARE(RUXO::RuxoBase::isBelow(base, path, true), belowOrEqual);
}

void TestRuxoBase::verifyValues()
{
  QTemporaryDir dir;
  const QString missing = dir.filePath(QStringLiteral("missing"));
  const QString empty = dir.filePath(QStringLiteral("empty"));
  // Opening for writing creates the file, and the temporary QFile closes it at the end of the
  // statement with nothing written.
  QFile(empty).open(QIODevice::WriteOnly);
  QString value;
  // These modes need the file, so a missing one is a failure and not an empty value.
  for (const QString& mode : {QStringLiteral("fileattr"), QStringLiteral("md5"), QStringLiteral("true")}) {
    QVERIFY(!RUXO::RuxoBase::fileVerifyValue(missing, mode, value));
  }
  QVERIFY(RUXO::RuxoBase::fileVerifyValue(empty, QStringLiteral("fileattr"), value));
  QCOMPARE(value, QStringLiteral("0"));
  // With the mode "false" there is nothing to verify: the call succeeds with an empty value, even
  // for a file that does not exist.
  QVERIFY(RUXO::RuxoBase::fileVerifyValue(missing, QStringLiteral("false"), value));
  QCOMPARE(value, QString());
  // Neither an empty nor an unknown mode has a value.
  QVERIFY(!RUXO::RuxoBase::fileVerifyValue(empty, QString(), value));
  QVERIFY(!RUXO::RuxoBase::fileVerifyValue(empty, QStringLiteral("sha1"), value));
  // md5 and true are the same value: the digest's bytes as text, so both
  // peers must produce exactly this form.
  const QString a = dir.filePath(QStringLiteral("a"));
  QFile file(a);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("ruxo");
  file.close();
  QString md5;
  QString same;
  QVERIFY(RUXO::RuxoBase::fileVerifyValue(a, QStringLiteral("md5"), md5));
  QVERIFY(RUXO::RuxoBase::fileVerifyValue(a, QStringLiteral("true"), same));
  QCOMPARE(md5, same);
  const QByteArray digest = QCryptographicHash::hash("ruxo", QCryptographicHash::Md5);
  // The text ends at the digest's first zero byte, if it has one, so the expected value is cut at
  // the same place before it is decoded as UTF-8.
  QCOMPARE(md5, QString::fromUtf8(digest.constData(), digest.indexOf('\0') < 0 ? digest.size() : digest.indexOf('\0')));
  QVERIFY(md5 != QString::fromLatin1(digest.toHex()));
}

void TestRuxoBase::digestWithLeadingZeroIsNotAFailure()
{
  // One content in 256 has an MD5 digest whose first byte is zero; its value
  // text is empty, and that is still a value.
  QByteArray content;
  // Tries "0", "1", "2" and so on until a digest starts with a zero byte. At one in 256 this takes
  // a few hundred tries, and the limit merely keeps the loop finite.
  for (int i = 0; i < 100000; ++i) {
    content = QByteArray::number(i);
    if (QCryptographicHash::hash(content, QCryptographicHash::Md5).at(0) == '\0')
      break;
  }
  // Makes sure that the loop ended with a find and not at its limit; otherwise the test would
  // prove nothing.
  QCOMPARE(QCryptographicHash::hash(content, QCryptographicHash::Md5).at(0), '\0');
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("zero"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
  file.close();
  // The marker shows that the empty text was really written: success with the old value left in
  // place would fail below.
  QString value = QStringLiteral("untouched");
  QVERIFY(RUXO::RuxoBase::fileVerifyValue(path, QStringLiteral("md5"), value));
  QCOMPARE(value, QString());
}

void TestRuxoBase::tmpFilePath()
{
  // The local struct derives from the handler to make the name generator callable from the test.
  struct Access : PlainHandler
  {
    using PlainHandler::generateTmpFilePath;
    using PlainHandler::PlainHandler;
  } access(QStringList{});
  QString path = QStringLiteral("/data/in/a.bin");
  QCOMPARE(access.generateTmpFilePath(path), QStringLiteral("/data/in/a.bin.RUXO.cache"));
  // A name without a folder is placed in the current one, so "./" appears in front of it.
  path = QStringLiteral("a.bin");
  QCOMPARE(access.generateTmpFilePath(path), QStringLiteral("./a.bin.RUXO.cache"));
}

void TestRuxoBase::chmodWalksUpToTheRoot_data()
{
  QTest::addColumn<QString>("root");
  QTest::addColumn<bool>("result");
  QTest::addColumn<bool>("changed");
  QTest::newRow("root") << QStringLiteral("m/app") << true << true;
  QTest::newRow("root with a trailing slash") << QStringLiteral("m/app/") << true << true;
  // The walk up from d2 does not meet this root, and the call must then fail without having
  // changed a single mode.
  QTest::newRow("another root") << QStringLiteral("m/other") << false << false;
}

void TestRuxoBase::chmodWalksUpToTheRoot()
{
  QFETCH(QString, root);
  QFETCH(bool, result);
  QFETCH(bool, changed);
  QTemporaryDir dir;
  QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("m/app/d1/d2")));
  const QString base = dir.path() + QLatin1Char('/');
  ::chmod(QFile::encodeName(base + QStringLiteral("m/app")).constData(), 0755);
  // The walk starts at the deepest folder and goes up: d2 and d1 are changed, and it stops before
  // the root.
  QCOMPARE(RUXO::RuxoBase::chmodRecursively(base + root, base + QStringLiteral("m/app/d1/d2"), 0750), result);
  QCOMPARE(fileMode(base + QStringLiteral("m/app/d1/d2")) == 0750, changed);
  QCOMPARE(fileMode(base + QStringLiteral("m/app/d1")) == 0750, changed);
  // The root itself keeps its mode.
  QCOMPARE(fileMode(base + QStringLiteral("m/app")), 0755);
  // Start and root are the same, so there is nothing below the root to change; that counts as
  // success and the mode stays 0755.
  QVERIFY(RUXO::RuxoBase::chmodRecursively(base + QStringLiteral("m/app"), base + QStringLiteral("m/app"), 0700));
  QCOMPARE(fileMode(base + QStringLiteral("m/app")), 0755);
  // No mode: permissions stay as the file system gave them.
  QVERIFY(RUXO::RuxoBase::chmod(base + QStringLiteral("m/app"), -1));
  QCOMPARE(fileMode(base + QStringLiteral("m/app")), 0755);
}

void TestRuxoBase::chownWalksDownFromTheRoot()
{
  QTemporaryDir dir;
  QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("m/app/d1")));
  const QString app = dir.filePath(QStringLiteral("m/app"));
  // Handing a folder to its present owner and group needs no privilege, so the test also runs as
  // an ordinary user.
  const int owner = static_cast<int>(::getuid());
  const int group = static_cast<int>(::getgid());
  QVERIFY(RUXO::RuxoBase::chownRecusively(app, app + QStringLiteral("/d1"), owner, group));
  // Unlike the chmod walk, this one answers false when path and root are the same. The next call
  // fails because its root is not above the path.
  QVERIFY(!RUXO::RuxoBase::chownRecusively(app, app, owner, group));
  QVERIFY(!RUXO::RuxoBase::chownRecusively(dir.filePath(QStringLiteral("x")), app + QStringLiteral("/d1"), owner, group));
}

void TestRuxoBase::fileHelpers()
{
  QTemporaryDir dir;
  QString folder = dir.filePath(QStringLiteral("a/b"));
  QVERIFY(RUXO::RuxoBase::mkdir(folder));
  // The second call finds the folder there and still succeeds, so callers need not check first.
  // Missing parents, here "a", are created along with it.
  QVERIFY(RUXO::RuxoBase::mkdir(folder));
  QVERIFY(RUXO::RuxoBase::exist(folder));
  // A folder is refused and stays, so a wrong path cannot take a directory away.
  QVERIFY(!RUXO::RuxoBase::removeFile(folder));
  QVERIFY(RUXO::RuxoBase::exist(folder));
  QString file = dir.filePath(QStringLiteral("a/f"));
  QFile(file).open(QIODevice::WriteOnly);
  QVERIFY(RUXO::RuxoBase::removeFile(file));
  QVERIFY(!RUXO::RuxoBase::exist(file));
  // The file is already gone, and removing it again still counts as success: what matters is that
  // it no longer exists.
  QVERIFY(RUXO::RuxoBase::removeFile(file));
}

// Lists the folders between the root and the target, parent before child, so they can be created
// in that order. The root itself is left out, and a target outside the root gives an empty list.
void TestRuxoBase::dirScaner()
{
  // Backslashes and the doubled separator are evened out, so no empty part turns up between x and
  // y.
  const DirScaner scaner("C:\\data", "C:\\data\\x\\\\y");
  QCOMPARE(scaner.getDirs(), (std::vector<std::string>{"C:/data/x", "C:/data/x/y"}));
  QCOMPARE(DirScaner("/data", "/data/a/b/c").getDirs(), (std::vector<std::string>{"/data/a", "/data/a/b", "/data/a/b/c"}));
  QVERIFY(DirScaner("/data", "/other/a").getDirs().empty());
}

QTEST_GUILESS_MAIN(TestRuxoBase)
#include "tst_ruxo_base.moc"
