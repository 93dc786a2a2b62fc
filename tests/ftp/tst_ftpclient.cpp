/*
 * Runs a QFtp client against a scripted FTP server on the loopback address and checks both what
 * the client reports and which command lines the server received. init() gives each test a fresh
 * server, client and commandFinished spy. A test usually logs in through Open(), queues a command
 * and passes the returned id to WaitFinished(), which looks it up in that spy. Replies meant for a
 * transfer are scripted after Open(), so that the login does not meet them; settings that affect
 * the login are made before it.
 */
#include "vns_ftp.h"
#include "vns_scriptedftpserver.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

#include <list>

// The FTP client against our scripted server: the command queue, the reply
// rules, resume and restart, and what happens when the peer breaks the protocol.
class TestFtpClient : public QObject
{
  Q_OBJECT

private slots:
  // QSignalSpy stores signal arguments as QVariant, so the type listInfo carries must be
  // registered before a spy is attached to it.
  void initTestCase() { qRegisterMetaType<QUrlInfo>(); }
  void init();
  void cleanup();

  void commandIdsAndStartOrder();
  void failedCommandDropsQueuedOnes();
  void closeFinishesWhenConnectionIsDown();
  void getSendsRestWithDeviceSize_data();
  void getSendsRestWithDeviceSize();
  void sequentialUploadSendsNoAllo();
  void leanTransfersSendTypeOnlyWhenItChanges();
  void leanDownloadsLeaveOutRestartAtZero();
  void replies550_data();
  void replies550();
  void resumedUploadStartsAtServerSize();
  void largerRemotePartRestartsUpload();
  void largerLocalPartRestartsDownload();
  void downloadShorterThanAnnouncedFails();
  void refusedUtf8OptionKeepsLogin();
  void renameSendsRntoBehindRnfr();
  void brokenReplyFailsAndDrops_data();
  void brokenReplyFailsAndDrops();
  void dataConnectionGoesToControlPeer();
  void lineBreaksInArgumentsAreRefused_data();
  void lineBreaksInArgumentsAreRefused();
  void listingFromServer();
  void listingSkipsUnusableNames_data();
  void listingSkipsUnusableNames();

private:
  // Connects and logs in; false when either fails.
  bool Open(int nTimeoutMs = 60000);
  // Waits for the command's commandFinished; its error flag in *pError.
  bool WaitFinished(int nId, bool* pError, int nMs = 10000);

  // Declared in the order of dependence: the client talks to the server and the spy watches the
  // client.
  std::unique_ptr<VNScriptedFtpServer> m_server;
  std::unique_ptr<QFtp> m_ftp;
  // Keeps every commandFinished of the current test. WaitFinished() reads it without removing
  // anything.
  std::unique_ptr<QSignalSpy> m_finished;
};

void TestFtpClient::init()
{
  m_server = std::make_unique<VNScriptedFtpServer>();
  QVERIFY(m_server->Listen());
  m_ftp = std::make_unique<QFtp>();
  m_finished = std::make_unique<QSignalSpy>(m_ftp.get(), &QFtp::commandFinished);
}

void TestFtpClient::cleanup()
{
  // Taken down from the watcher to the watched, so the client closes its connection while the
  // server still exists. Resetting an empty pointer is harmless, which covers an init() that
  // stopped early.
  m_finished.reset();
  m_ftp.reset();
  m_server.reset();
}

bool TestFtpClient::WaitFinished(int nId, bool* pError, int nMs)
{
  QDeadlineTimer deadline(nMs);
  for (;;) {
    // The whole record is searched on each round, so a command that finished before the call is
    // found at once. With nMs 0 the function just asks whether the command has finished already.
    for (const QList<QVariant>& args : qAsConst(*m_finished)) {
      if (args.at(0).toInt() == nId) {
        if (pError)
          *pError = args.at(1).toBool();
        return true;
      }
    }
    // Checked after the search, so a finish recorded during the last wait still counts.
    if (deadline.hasExpired())
      return false;
    // Returns on any commandFinished, not just the one wanted, hence the loop. The time left may
    // have fallen to 0 since the check above, so at least 1 ms is passed.
    m_finished->wait(int(qMax<qint64>(1, deadline.remainingTime())));
  }
}

bool TestFtpClient::Open(int nTimeoutMs)
{
  // This is the client's own limit for an answer and has to be set before connecting. The two
  // waits below keep WaitFinished()'s own 10 seconds.
  m_ftp->setCommandTimeout(nTimeoutMs);
  // Starts as an error, so success has to be reported explicitly.
  bool bError = true;
  if (!WaitFinished(m_ftp->connectToHost(QStringLiteral("127.0.0.1"), m_server->Port()), &bError) || bError)
    return false;
  return WaitFinished(m_ftp->login(QStringLiteral("user"), QStringLiteral("pw")), &bError) && !bError;
}

void TestFtpClient::commandIdsAndStartOrder()
{
  QSignalSpy started(m_ftp.get(), &QFtp::commandStarted);
  const int n = m_ftp->connectToHost(QStringLiteral("127.0.0.1"), m_server->Port());
  QCOMPARE(m_ftp->login(QStringLiteral("u"), QStringLiteral("p")), n + 1);
  QCOMPARE(m_ftp->cd(QStringLiteral("/")), n + 2);
  // Queuing starts nothing by itself: commandStarted comes only once the event loop runs. The
  // first command is nevertheless the current one already, and the others count as queued.
  QCOMPARE(started.count(), 0);
  QCOMPARE(m_ftp->currentCommandId(), n);
  QVERIFY(m_ftp->hasQueuedCommands());

  bool bError = true;
  QVERIFY(WaitFinished(n + 2, &bError));
  QVERIFY(!bError);
  // One start each for connect, login and cd. The ids are consecutive, so waiting for n + 2 covers
  // the whole sequence.
  QCOMPARE(started.count(), 3);
  QCOMPARE(started.at(0).at(0).toInt(), n);
  QCOMPARE(m_ftp->state(), QFtp::LoggedIn);

  // Ids are unique across clients.
  QFtp other;
  // The new client continues at n + 3 rather than at a count of its own. Its command is only
  // queued, and the client goes out of scope before the event loop runs again.
  QCOMPARE(other.cd(QStringLiteral("/")), n + 3);
}

void TestFtpClient::leanTransfersSendTypeOnlyWhenItChanges()
{
  m_ftp->setLeanTransfers(true);
  QVERIFY(Open());
  // Each step with the TYPE and ALLO lines the server sees for it: the
  // type goes again after a listing, a raw TYPE, a failure or a new login.
  QBuffer source;
  source.setData(QByteArray(5000, 's'));
  QByteArray target;
  QBuffer sink(&target);
  sink.open(QIODevice::WriteOnly);
  // The steps are functions, not commands already queued, because each may start only after the
  // one before has finished and the server's line count has been noted.
  const QList<QPair<std::function<int()>, QStringList>> steps{
      {[&] { return m_ftp->put(&source, QStringLiteral("/a.bin")); }, {"TYPE I"}},
      {[&] { return m_ftp->put(&source, QStringLiteral("/b.bin")); }, {}},
      {[&] { return m_ftp->get(QStringLiteral("/a.bin"), &sink); }, {}},
      {[&] { return m_ftp->list(); }, {"TYPE A"}},
      {[&] { return m_ftp->put(QByteArray("abc"), QStringLiteral("/c.bin")); }, {"TYPE I"}},
      {[&] { return m_ftp->rawCommand(QStringLiteral("type a")); }, {}},
      {[&] { return m_ftp->put(&source, QStringLiteral("/d.bin")); }, {"TYPE I"}},
      {[&] { return m_ftp->cd(QStringLiteral("/missing")); }, {}},
      {[&] { return m_ftp->put(&source, QStringLiteral("/e.bin")); }, {"TYPE I"}},
      {[&] { return m_ftp->login(QStringLiteral("user"), QStringLiteral("pw")); }, {}},
      {[&] { return m_ftp->put(&source, QStringLiteral("/f.bin")); }, {"TYPE I"}},
  };
  // The error flag is ignored, since the cd to a missing folder fails on purpose; what counts is
  // that the next upload sends its type again.
  for (const auto& step : steps) {
    const int nFrom = m_server->Commands().size();
    QVERIFY(WaitFinished(step.first(), nullptr));
    // Only lines recorded since nFrom are compared. The pattern is case-sensitive, so the raw
    // "type a" does not appear itself; its effect shows in the "TYPE I" of the next upload. No
    // step expects an ALLO line, so lean transfers must leave that out too.
    QCOMPARE(m_server->Commands().mid(nFrom).filter(QRegularExpression(QStringLiteral("^(TYPE|ALLO) "))),
             step.second);
  }
  QCOMPARE(m_server->File(QStringLiteral("/f.bin")), QByteArray(5000, 's'));
  QCOMPARE(target, QByteArray(5000, 's'));
}

void TestFtpClient::leanDownloadsLeaveOutRestartAtZero()
{
  m_ftp->setLeanTransfers(true);
  const QByteArray content = QByteArray(3000, 'x') + QByteArray(2000, 'y');
  m_server->SetFile(QStringLiteral("/f.bin"), content);
  QVERIFY(Open());
  // Each step with the REST lines the server sees for it: a fresh file needs
  // none unless a restart point may still be pending on the server, which
  // would make RETR skip the file's start.
  std::list<QBuffer> sinks;
  const auto get = [&](const QString& strFile, int nLocal) {
    sinks.emplace_back();
    sinks.back().setData(content.left(nLocal));
    // Append puts the position behind the part already there, so new bytes go after it: with
    // nLocal 1000, the remaining 4000 follow.
    sinks.back().open(QIODevice::ReadWrite | QIODevice::Append);
    return m_ftp->get(strFile, &sinks.back());
  };
  const QString strFile = QStringLiteral("/f.bin");
  // The raw REST 100 may still be pending, so the next fresh download resets it with REST 0. The
  // successful download after that leaves nothing pending and needs none. The failed download of
  // the missing file makes the server's state doubtful again, so the last step sends REST 0 once
  // more.
  const QList<QPair<std::function<int()>, QStringList>> steps{
      {[&] { return get(strFile, 0); }, {}},
      {[&] { return m_ftp->rawCommand(QStringLiteral("REST 100")); }, {"REST 100"}},
      {[&] { return get(strFile, 0); }, {"REST 0"}},
      {[&] { return get(strFile, 0); }, {}},
      {[&] { return get(strFile, 1000); }, {"REST 1000"}},
      {[&] { return get(strFile, 0); }, {}},
      {[&] { return get(QStringLiteral("/missing.bin"), 0); }, {}},
      {[&] { return get(strFile, 0); }, {"REST 0"}},
  };
  for (const auto& step : steps) {
    const int nFrom = m_server->Commands().size();
    QVERIFY(WaitFinished(step.first(), nullptr));
    QCOMPARE(m_server->Commands().mid(nFrom).filter(QRegularExpression(QStringLiteral("^REST "))), step.second);
  }
  int nStep = 0;
  for (const QBuffer& sink : sinks) {
    // The index counts sinks, not steps. The raw REST step adds no sink, so the missing file, the
    // seventh step, is sink 5.
    const QByteArray expected = nStep == 5 ? QByteArray() : content; // the missing file
    QVERIFY2(sink.data() == expected, qPrintable(QString::number(nStep)));
    ++nStep;
  }
}

void TestFtpClient::failedCommandDropsQueuedOnes()
{
  QVERIFY(Open());
  QSignalSpy done(m_ftp.get(), &QFtp::done);
  const int nCd = m_ftp->cd(QStringLiteral("/missing"));
  const int nMkdir = m_ftp->mkdir(QStringLiteral("x"));
  // Waits for the end of the whole queue instead of one command, because the mkdir never reports a
  // finish of its own.
  QVERIFY(done.wait());
  QCOMPARE(done.at(0).at(0).toBool(), true);
  bool bError = false;
  // A wait of 0 ms only looks at what has been recorded: the cd has finished with an error, while
  // the dropped mkdir has no record at all.
  QVERIFY(WaitFinished(nCd, &bError, 0));
  QVERIFY(bError);
  QVERIFY(!WaitFinished(nMkdir, nullptr, 0));
  // The dropped command must not have reached the server either.
  QCOMPARE(m_server->CommandCount(QStringLiteral("MKD")), 0);
  QCOMPARE(m_ftp->error(), QFtp::UnknownError);
  // The text starts with what the client was doing; the reason follows on the next line.
  QVERIFY2(m_ftp->errorString().startsWith(QLatin1String("Changing directory failed:\n")),
           qPrintable(m_ftp->errorString()));

  // The session stays usable.
  QVERIFY(WaitFinished(m_ftp->cd(QStringLiteral("/")), &bError));
  QVERIFY(!bError);
  m_ftp->abort(); // nothing pending: nothing happens
  QCOMPARE(m_ftp->state(), QFtp::LoggedIn);
}

void TestFtpClient::closeFinishesWhenConnectionIsDown()
{
  QVERIFY(Open());
  QSignalSpy states(m_ftp.get(), &QFtp::stateChanged);
  bool bError = true;
  QVERIFY(WaitFinished(m_ftp->close(), &bError));
  QVERIFY(!bError);
  // Read without another wait: when close() reports its finish, the connection must already be
  // down.
  QCOMPARE(m_ftp->state(), QFtp::Unconnected);
  // Closing comes first and Unconnected last; states in between are left open.
  QCOMPARE(states.first().at(0).toInt(), int(QFtp::Closing));
  QCOMPARE(states.last().at(0).toInt(), int(QFtp::Unconnected));
}

void TestFtpClient::getSendsRestWithDeviceSize_data()
{
  QTest::addColumn<int>("localSize");
  QTest::newRow("empty device") << 0;
  QTest::newRow("1000 bytes") << 1000;
}

void TestFtpClient::getSendsRestWithDeviceSize()
{
  QFETCH(int, localSize);
  const QByteArray content = QByteArray(5000, 'r') + QByteArray(3000, 's');
  m_server->SetFile(QStringLiteral("/f.bin"), content);
  QVERIFY(Open());
  QBuffer buffer;
  buffer.setData(content.left(localSize));
  // Append makes the device's size the resume point and keeps the first localSize bytes. Opened
  // plainly for writing, the transfer would start over the old content.
  QVERIFY(buffer.open(QIODevice::ReadWrite | QIODevice::Append));
  QSignalSpy progress(m_ftp.get(), &QFtp::dataTransferProgress);
  bool bError = true;
  QVERIFY(WaitFinished(m_ftp->get(QStringLiteral("/f.bin"), &buffer), &bError));
  QVERIFY2(!bError, qPrintable(m_ftp->errorString()));
  // With 1000 local bytes the server supplies the other 7000. A wrong offset would show either in
  // the length or in where the 'r' part ends.
  QCOMPARE(buffer.data(), content);

  const QStringList commands = m_server->Commands();
  // Without lean transfers the restart line is sent even for an empty device, as REST 0, and it
  // goes out before the size is asked for.
  const int nRest = commands.indexOf(QStringLiteral("REST %1").arg(localSize));
  QVERIFY2(nRest >= 0, qPrintable(commands.join(QLatin1Char('|'))));
  QVERIFY(nRest < commands.indexOf(QStringLiteral("SIZE /f.bin")));
  // Progress counts the part we had as done.
  QVERIFY(!progress.isEmpty());
  QCOMPARE(progress.last().at(0).toLongLong(), qint64(content.size()));
  QCOMPARE(progress.last().at(1).toLongLong(), qint64(content.size()));
  for (const QList<QVariant>& args : qAsConst(progress)) {
    const qint64 nDone = args.at(0).toLongLong();
    // With 1000 bytes present, the count may be 0 at first but must then jump to 1000 or more: a
    // value such as 400 would mean that the local part was not counted.
    QVERIFY(nDone == 0 || nDone >= localSize);
  }
}

void TestFtpClient::sequentialUploadSendsNoAllo()
{
  QVERIFY(Open());
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("a")));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("0123456789");
  // The file is handed over closed, so opening it is up to the client. Its size of 10 bytes is
  // known, which is why an ALLO line can be sent.
  file.close();
  bool bError = true;
  QVERIFY(WaitFinished(m_ftp->put(&file, QStringLiteral("/random.bin")), &bError));
  QVERIFY(!bError);
  QCOMPARE(m_server->CommandCount(QStringLiteral("ALLO")), 1);

  // A process's output is sequential: no size to announce.
  QProcess process;
  process.start(QStringLiteral("/bin/echo"), {QStringLiteral("piped")});
  // By the time the process has ended, all its output is waiting to be read, so the upload sees a
  // complete stream.
  QVERIFY(process.waitForFinished());
  QVERIFY(WaitFinished(m_ftp->put(&process, QStringLiteral("/piped.txt")), &bError));
  QVERIFY2(!bError, qPrintable(m_ftp->errorString()));
  // Still 1 from the upload before: the piped upload added none.
  QCOMPARE(m_server->CommandCount(QStringLiteral("ALLO")), 1);
  QCOMPARE(m_server->File(QStringLiteral("/piped.txt")), QByteArray("piped\n"));
}

void TestFtpClient::replies550_data()
{
  // verb names the command that gets the scripted reply, which need not be the operation's main
  // one: "put" is tried with a refusal of SIZE as well as of APPE.
  QTest::addColumn<QString>("operation");
  QTest::addColumn<QString>("verb");
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<bool>("fails");

  // Only SIZE before an upload (nothing there yet) and MKD (folder exists)
  // take a 550 as an answer; everything else it refuses.
  QTest::newRow("SIZE before APPE") << "put" << "SIZE" << QByteArray("550 No such file\r\n") << false;
  QTest::newRow("MKD of an existing folder") << "mkdir" << "MKD" << QByteArray("550 Exists\r\n") << false;
  QTest::newRow("CWD") << "cd" << "CWD" << QByteArray("550 No such folder\r\n") << true;
  QTest::newRow("RETR") << "get" << "RETR" << QByteArray("550 No such file\r\n") << true;
  QTest::newRow("APPE") << "put" << "APPE" << QByteArray("550 Permission denied\r\n") << true;
  QTest::newRow("DELE") << "remove" << "DELE" << QByteArray("550 No such file\r\n") << true;
  QTest::newRow("RNTO") << "rename" << "RNTO" << QByteArray("550 Refused\r\n") << true;
  QTest::newRow("multi-line 550 to SIZE") << "put" << "SIZE" << QByteArray("550-No\r\n550 such file\r\n") << true;
  QTest::newRow("SIZE refused otherwise before APPE") << "put" << "SIZE" << QByteArray("500 No SIZE\r\n") << true;
  QTest::newRow("SIZE refused before RETR") << "get" << "SIZE" << QByteArray("502 No SIZE\r\n") << false;
  QTest::newRow("202 counts as failure") << "cd" << "CWD" << QByteArray("202 Superfluous\r\n") << true;
}

void TestFtpClient::replies550()
{
  QFETCH(QString, operation);
  QFETCH(QString, verb);
  QFETCH(QByteArray, reply);
  QFETCH(bool, fails);

  m_server->SetFile(QStringLiteral("/f.bin"), "remote");
  QVERIFY(Open());
  // Scripted after the login, so that only the commands of the operation under test can meet the
  // reply.
  m_server->Script(verb, VNScriptedFtpServer::RawReply, reply, 1);

  QTemporaryDir dir;
  QFile local(dir.filePath(QStringLiteral("local")));
  QVERIFY(local.open(QIODevice::ReadWrite));
  local.write("uploaded");
  // Writing left the position at byte 8, behind the text; going back to the start lets the upload
  // read all of it.
  local.seek(0);
  QBuffer target;
  target.open(QIODevice::ReadWrite);

  int nId = 0;
  if (operation == QLatin1String("put"))
    nId = m_ftp->put(&local, QStringLiteral("/up.bin"));
  else if (operation == QLatin1String("get"))
    nId = m_ftp->get(QStringLiteral("/f.bin"), &target);
  else if (operation == QLatin1String("mkdir"))
    nId = m_ftp->mkdir(QStringLiteral("/d"));
  else if (operation == QLatin1String("cd"))
    nId = m_ftp->cd(QStringLiteral("/"));
  else if (operation == QLatin1String("remove"))
    nId = m_ftp->remove(QStringLiteral("/f.bin"));
  else if (operation == QLatin1String("rename"))
    nId = m_ftp->rename(QStringLiteral("/f.bin"), QStringLiteral("/g.bin"));

  // Starts as the opposite of what is expected, so a flag that is never set fails the comparison
  // in either case.
  bool bError = !fails;
  QVERIFY(WaitFinished(nId, &bError));
  QCOMPARE(bError, fails);
  if (!fails && operation == QLatin1String("put"))
    QCOMPARE(m_server->File(QStringLiteral("/up.bin")), QByteArray("uploaded"));
  if (!fails && operation == QLatin1String("get"))
    QCOMPARE(target.data(), QByteArray("remote"));
  // The server's words must reach the user. For "550 No such folder" the part after the first
  // space is "No such folder"; for the two-line reply it is "such file", the end of its last line.
  if (fails)
    QVERIFY(m_ftp->errorString().contains(QString::fromLatin1(reply).section(QLatin1Char(' '), 1).trimmed()));
  // A plain refusal costs only the command, not the session, unlike the broken replies further
  // down.
  QCOMPARE(m_ftp->state(), QFtp::LoggedIn);
}

void TestFtpClient::renameSendsRntoBehindRnfr()
{
  // The server holds back its answer to RNFR; RNTO reaches it all the same.
  m_server->SetFile(QStringLiteral("/f.bin"), "remote");
  m_ftp->setPipelining(true);
  QVERIFY(Open());
  m_server->Script(QStringLiteral("RNFR"), VNScriptedFtpServer::Silent, QByteArray(), 1);
  m_ftp->rename(QStringLiteral("/f.bin"), QStringLiteral("/g.bin"));
  // Polls the server's record instead of waiting for the command to finish, since RNFR gets no
  // answer here. Seeing RNTO at all proves that it was sent without waiting.
  QTRY_VERIFY_WITH_TIMEOUT(m_server->Commands().contains(QStringLiteral("RNTO /g.bin")), 10000);
  // From RNFR on, exactly these two lines are expected: nothing may come between them or follow.
  QCOMPARE(m_server->Commands().mid(m_server->Commands().indexOf(QStringLiteral("RNFR /f.bin"))),
           QStringList({QStringLiteral("RNFR /f.bin"), QStringLiteral("RNTO /g.bin")}));
}

void TestFtpClient::resumedUploadStartsAtServerSize()
{
  QByteArray content(10000, Qt::Uninitialized);
  // The values repeat only every 256 bytes. A resume point that is off by a few bytes shows as
  // shifted content, and one that is off by a multiple of 256 as a wrong length.
  for (int i = 0; i < content.size(); ++i)
    content[i] = char(i * 7);
  m_server->SetFile(QStringLiteral("/part.bin"), content.left(4096));
  QVERIFY(Open());
  QBuffer source;
  source.setData(content);
  QSignalSpy progress(m_ftp.get(), &QFtp::dataTransferProgress);
  bool bError = true;
  QVERIFY(WaitFinished(m_ftp->put(&source, QStringLiteral("/part.bin")), &bError));
  QVERIFY2(!bError, qPrintable(m_ftp->errorString()));
  // The server already holds 4096 bytes, so only the other 5904 may be appended. Sending the file
  // whole would leave 14096.
  QCOMPARE(m_server->File(QStringLiteral("/part.bin")), content);
  QVERIFY(m_server->Commands().contains(QStringLiteral("APPE /part.bin")));

  // Progress: the total first, then from the server's part to the end.
  QList<qint64> done;
  for (const QList<QVariant>& args : qAsConst(progress)) {
    QCOMPARE(args.at(1).toLongLong(), qint64(10000));
    done << args.at(0).toLongLong();
  }
  // The first report carries 0 with the total, the next jumps to the 4096 bytes the server had,
  // and the last reaches 10000.
  QCOMPARE(done.first(), qint64(0));
  QCOMPARE(done.at(1), qint64(4096));
  QCOMPARE(done.last(), qint64(10000));
}

void TestFtpClient::largerRemotePartRestartsUpload()
{
  m_server->SetFile(QStringLiteral("/t.bin"), QByteArray(500, 'x'));
  QVERIFY(Open());
  QBuffer source;
  source.setData(QByteArray(100, 'y'));
  bool bError = true;
  QVERIFY(WaitFinished(m_ftp->put(&source, QStringLiteral("/t.bin")), &bError));
  QVERIFY2(!bError, qPrintable(m_ftp->errorString()));
  // Appending would have left the 500 old bytes in front. STOR replaces the file, so exactly the
  // 100 new ones remain.
  QCOMPARE(m_server->File(QStringLiteral("/t.bin")), QByteArray(100, 'y'));
  QVERIFY(m_server->Commands().contains(QStringLiteral("STOR /t.bin")));
}

void TestFtpClient::largerLocalPartRestartsDownload()
{
  m_server->SetFile(QStringLiteral("/f.bin"), QByteArray(300, 'r'));
  QVERIFY(Open());
  QTemporaryDir dir;
  QFile local(dir.filePath(QStringLiteral("f.bin")));
  QVERIFY(local.open(QIODevice::WriteOnly));
  local.write(QByteArray(1000, 'L'));
  local.close();
  // Opened as for a resume, with 1000 bytes in place although the server's file has only 300.
  QVERIFY(local.open(QIODevice::Append));
  bool bError = true;
  QVERIFY(WaitFinished(m_ftp->get(QStringLiteral("/f.bin"), &local), &bError));
  QVERIFY2(!bError, qPrintable(m_ftp->errorString()));
  // Append mode is for writing only, so the file is reopened to be read. Closing also flushes what
  // the client wrote.
  local.close();
  QVERIFY(local.open(QIODevice::ReadOnly));
  // The local content must be cut away first: otherwise the new bytes would follow the 1000 old
  // ones.
  QCOMPARE(local.readAll(), QByteArray(300, 'r'));
  const QStringList commands = m_server->Commands();
  // That the local part is too large shows only in the answer to SIZE, so the restart point must
  // be set back to 0 after it. If REST 0 were never sent, its index of -1 would fail the
  // comparison.
  QVERIFY(commands.lastIndexOf(QStringLiteral("REST 0")) > commands.indexOf(QStringLiteral("SIZE /f.bin")));
}

void TestFtpClient::downloadShorterThanAnnouncedFails()
{
  m_server->SetFile(QStringLiteral("/f.bin"), QByteArray(300, 'r'));
  QVERIFY(Open());
  // The server announces 5000 bytes but delivers 300. The transfer itself ends normally, so only
  // comparing the two sizes can reveal the loss.
  m_server->Script(QStringLiteral("SIZE"), VNScriptedFtpServer::RawReply, "213 5000\r\n", 1);
  QBuffer target;
  target.open(QIODevice::ReadWrite);
  bool bError = false;
  QVERIFY(WaitFinished(m_ftp->get(QStringLiteral("/f.bin"), &target), &bError));
  QVERIFY(bError);
  // The announced size has to appear in the message, which also tells this failure from any other.
  QVERIFY2(m_ftp->errorString().contains(QLatin1String("5000")), qPrintable(m_ftp->errorString()));
}

void TestFtpClient::refusedUtf8OptionKeepsLogin()
{
  QStringList logged;
  // Set before Open(), because the option is sent and refused while the connection is being set
  // up.
  m_ftp->setLogSink([&logged](const QString& strLine) { logged << strLine; });
  m_server->Script(QStringLiteral("OPTS"), VNScriptedFtpServer::RawReply, "501 Unknown option\r\n");
  QVERIFY(Open());
  QCOMPARE(m_ftp->state(), QFtp::LoggedIn);
  // The refusal is not an error, but it must not vanish either: exactly one log line carries the
  // server's words.
  QCOMPARE(logged.size(), 1);
  QVERIFY(logged.first().contains(QLatin1String("Unknown option")));
}

void TestFtpClient::brokenReplyFailsAndDrops_data()
{
  // Each row breaks one step of the same download. The error column holds just a characteristic
  // part of the message, so rows that fail for the wrong reason are noticed.
  QTest::addColumn<QString>("verb");
  QTest::addColumn<int>("action");
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<int>("repeatMs");
  QTest::addColumn<QString>("error");
  // How long the client waits for an answer: short, so that the rows that
  // test the wait fail fast; long where a size limit must trip first, however
  // slowly a loaded machine moves the flood.
  QTest::addColumn<int>("waitMs");

  const int raw = VNScriptedFtpServer::RawReply;
  const int repeat = VNScriptedFtpServer::Repeat;
  QTest::newRow("malformed reply line") << "TYPE" << raw << QByteArray("hello\r\n") << 0 << "Malformed reply" << 500;
  QTest::newRow("reply code out of range") << "TYPE" << raw << QByteArray("299 x\r\n") << 0 << "Malformed reply" << 500;
  QTest::newRow("227 without six numbers") << "PASV" << raw << QByteArray("227 Entering Passive Mode\r\n") << 0
                                           << "Unusable passive-mode reply" << 500;
  // The last two numbers form the port as high * 256 + low, so "0,0" means port 0, to which no
  // connection can be made.
  QTest::newRow("227 with port 0") << "PASV" << raw << QByteArray("227 Entering Passive Mode (127,0,0,1,0,0)\r\n")
                                   << 0 << "Unusable passive-mode reply" << 500;
  // These two replies are well formed, and the first names port 1, but they answer commands that
  // did not ask for a data connection.
  QTest::newRow("227 to TYPE") << "TYPE" << raw << QByteArray("227 Entering Passive Mode (127,0,0,1,0,1)\r\n") << 0
                               << "Passive-mode reply to TYPE" << 500;
  QTest::newRow("229 to SIZE") << "SIZE" << raw << QByteArray("229 Entering Extended Passive Mode (|||1|)\r\n") << 0
                               << "Passive-mode reply to SIZE" << 500;
  QTest::newRow("negative SIZE") << "SIZE" << raw << QByteArray("213 -5\r\n") << 0 << "Negative file size" << 500;
  QTest::newRow("SIZE not a number") << "SIZE" << raw << QByteArray("213 many\r\n") << 0 << "Unusable file size" << 500;
  QTest::newRow("no answer") << "SIZE" << int(VNScriptedFtpServer::Silent) << QByteArray() << 0
                             << "No answer from the server" << 500;
  // Here the commands are answered but the data connection gives nothing, so the client's wait has
  // to cover the data side as well.
  QTest::newRow("stalled data connection") << "RETR" << int(VNScriptedFtpServer::Stall) << QByteArray() << 0
                                           << "No answer from the server" << 500;
  // Peers that never finish what they started: the client neither keeps it
  // all nor waits for it longer than for any other answer.
  QTest::newRow("endless reply line") << "SIZE" << repeat << QByteArray(1024, 'x') << 0 << "longer than 8192 bytes"
                                      << 30000;
  // Each line is only 10 bytes long, so the line limit never applies. It takes 104858 of them to
  // pass 1048576 bytes, the limit for the reply as a whole.
  QTest::newRow("endless continuation lines") << "SIZE" << repeat << QByteArray("213-more\r\n") << 0
                                              << "longer than 1048576 bytes" << 30000;
  // A line every 50 ms would keep restarting a wait that counts from the last data received. The
  // 500 ms must therefore cover the whole reply, which leaves room for about ten lines.
  QTest::newRow("continuation trickling out") << "SIZE" << repeat << QByteArray("213-still going\r\n") << 50
                                              << "did not end within" << 500;
}

void TestFtpClient::brokenReplyFailsAndDrops()
{
  QFETCH(QString, verb);
  QFETCH(int, action);
  QFETCH(QByteArray, reply);
  QFETCH(int, repeatMs);
  QFETCH(int, waitMs);
  m_server->SetFile(QStringLiteral("/f.bin"), "remote");
  // The limit also applies to the login, which runs before the broken reply is scripted.
  QVERIFY(Open(waitMs));
  m_server->Script(verb, VNScriptedFtpServer::Action(action), reply);
  m_server->SetRepeatInterval(repeatMs);
  QSignalSpy states(m_ftp.get(), &QFtp::stateChanged);
  QBuffer target;
  target.open(QIODevice::ReadWrite);
  QElapsedTimer timer;
  timer.start();
  bool bError = false;
  // Waits 10 seconds longer than the client's own limit, so that the client's error ends the
  // command and not this test's patience.
  QVERIFY(WaitFinished(m_ftp->get(QStringLiteral("/f.bin"), &target), &bError, waitMs + 10000));
  QVERIFY(bError);
  QFETCH(QString, error);
  QVERIFY2(m_ftp->errorString().contains(error), qPrintable(m_ftp->errorString()));
  // For the 500 ms rows this allows 5 seconds of slack. For the 30000 ms rows it demands that the
  // size limit ended the command before the wait ran out.
  QVERIFY(timer.elapsed() < qMax(5000, waitMs));
  // The command may report its failure before the connection is fully down, so the state gets some
  // time. After a broken reply the client cannot tell which answer belongs to which command, and
  // the session must end.
  QTRY_COMPARE(m_ftp->state(), QFtp::Unconnected);
  QCOMPARE(states.last().at(0).toInt(), int(QFtp::Unconnected));
}

void TestFtpClient::dataConnectionGoesToControlPeer()
{
  // A reply may name any host; the bytes still go only to our server.
  m_server->SetPasvAddress(QStringLiteral("10.255.255.1"));
  m_server->SetFile(QStringLiteral("/f.bin"), "remote bytes");
  // A client that followed the address in the reply would not reach our server. The 3 seconds make
  // that fail well within WaitFinished()'s 10.
  QVERIFY(Open(3000));
  QBuffer target;
  target.open(QIODevice::ReadWrite);
  bool bError = true;
  QVERIFY(WaitFinished(m_ftp->get(QStringLiteral("/f.bin"), &target), &bError));
  QVERIFY2(!bError, qPrintable(m_ftp->errorString()));
  QCOMPARE(target.data(), QByteArray("remote bytes"));
}

void TestFtpClient::lineBreaksInArgumentsAreRefused_data()
{
  // Every argument hides a second command behind its break. If it were sent as it stands, the
  // server could read DELE as a line of its own and remove the file.
  QTest::addColumn<QString>("operation");
  QTest::addColumn<QString>("argument");
  QTest::newRow("cd with CRLF") << "cd" << "a\r\nDELE /f.bin";
  QTest::newRow("mkdir with LF") << "mkdir" << "a\nDELE /f.bin";
  QTest::newRow("put name with CR") << "put" << "x\rDELE /f.bin";
  // Put together from parts, because a plain C string would end at the NUL and lose the text
  // behind it.
  QTest::newRow("get name with NUL") << "get" << QStringLiteral("f.bin") + QChar(0) + "DELE /f.bin";
  QTest::newRow("rename target") << "rename" << "g\r\nDELE /f.bin";
  QTest::newRow("raw command") << "raw" << "NOOP\r\nDELE /f.bin";
  QTest::newRow("login password") << "login" << "pw\r\nDELE /f.bin";
}

void TestFtpClient::lineBreaksInArgumentsAreRefused()
{
  QFETCH(QString, operation);
  QFETCH(QString, argument);
  m_server->SetFile(QStringLiteral("/f.bin"), "keep me");
  QVERIFY(Open());
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  int nId = 0;
  if (operation == QLatin1String("cd"))
    nId = m_ftp->cd(argument);
  else if (operation == QLatin1String("mkdir"))
    nId = m_ftp->mkdir(argument);
  else if (operation == QLatin1String("put"))
    nId = m_ftp->put(&buffer, argument);
  else if (operation == QLatin1String("get"))
    nId = m_ftp->get(argument, &buffer);
  else if (operation == QLatin1String("rename"))
    nId = m_ftp->rename(QStringLiteral("/f.bin"), argument);
  else if (operation == QLatin1String("raw"))
    nId = m_ftp->rawCommand(argument);
  else
    nId = m_ftp->login(QStringLiteral("user"), argument);
  bool bError = false;
  QVERIFY(WaitFinished(nId, &bError));
  QVERIFY(bError);
  QVERIFY2(m_ftp->errorString().contains(QLatin1String("line break")), qPrintable(m_ftp->errorString()));
  // The error flag alone would not show that nothing got out, so the server's record and its file
  // are checked too.
  QCOMPARE(m_server->CommandCount(QStringLiteral("DELE")), 0);
  QVERIFY(m_server->HasFile(QStringLiteral("/f.bin")));
}

void TestFtpClient::listingFromServer()
{
  // The "total" line between the two entries is no file and must not be reported, which leaves two
  // entries out of three lines.
  m_server->SetListing("drwxr-xr-x   3 ftp ftp 4096 Apr 14  2000 scenes\r\n"
                       "total 1\r\n"
                       "-rw-r--r--   1 ftp ftp 12 Apr 14  2000 a.txt\r\n");
  QVERIFY(Open());
  QSignalSpy entries(m_ftp.get(), &QFtp::listInfo);
  bool bError = true;
  QVERIFY(WaitFinished(m_ftp->list(), &bError));
  QVERIFY(!bError);
  QCOMPARE(entries.count(), 2);
  QCOMPARE(entries.at(0).at(0).value<QUrlInfo>().name(), QStringLiteral("scenes"));
  // The size is read from its own column, not from the neighbouring link count of 1.
  QCOMPARE(entries.at(1).at(0).value<QUrlInfo>().size(), qint64(12));
}

void TestFtpClient::listingSkipsUnusableNames_data()
{
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<QByteArray>("name");
  QTest::addColumn<bool>("kept");

  // The start of a Unix listing line; the rows add just the name. The UTF-8 literal below is split
  // after \x9f because the following "e" would otherwise be read as another hex digit.
  const QByteArray unix = "-rw-r--r--   1 ftp ftp 12 Apr 14  2000 ";
  QTest::newRow("dot") << unix + ".\r\n" << QByteArray(".") << false;
  QTest::newRow("dot dot") << unix + "..\r\n" << QByteArray("..") << false;
  QTest::newRow("dos dot dot") << QByteArray("11-22-99  09:05AM       <DIR>          ..\r\n") << QByteArray("..") << false;
  QTest::newRow("slash") << unix + "../../etc/passwd\r\n" << QByteArray("../../etc/passwd") << false;
  QTest::newRow("backslash") << unix + "..\\x.bin\r\n" << QByteArray("..\\x.bin") << false;
  QTest::newRow("tab") << unix + "a\tb\r\n" << QByteArray("a\tb") << false;
  QTest::newRow("carriage return") << unix + "a\rb\r\n" << QByteArray("a\rb") << false;
  QTest::newRow("escape sequence") << unix + "a\x1b[2Jb\r\n" << QByteArray("a\x1b[2Jb") << false;
  QTest::newRow("delete") << unix + "a\x7f\r\n" << QByteArray("a\x7f") << false;
  // UTF-8 names arrive one byte per character: 0x9f is part of a letter here.
  QTest::newRow("UTF-8 letters") << unix + "stra\xc3\x9f""e.mb\r\n" << QByteArray("stra\xc3\x9f""e.mb") << true;
  QTest::newRow("dots in a name") << unix + "...\r\n" << QByteArray("...") << true;
}

void TestFtpClient::listingSkipsUnusableNames()
{
  QFETCH(QByteArray, line);
  QFETCH(QByteArray, name);
  QFETCH(bool, kept);
  // The line under test stands between two ordinary entries, so a client that gave up at a bad
  // name would lose "a.txt".
  m_server->SetListing("drwxr-xr-x   3 ftp ftp 4096 Apr 14  2000 scenes\r\n" + line +
                       "-rw-r--r--   1 ftp ftp 12 Apr 14  2000 a.txt\r\n");
  QStringList logged;
  m_ftp->setLogSink([&logged](const QString& strLine) { logged << strLine; });
  QVERIFY(Open());
  QSignalSpy entries(m_ftp.get(), &QFtp::listInfo);
  bool bError = true;
  QVERIFY(WaitFinished(m_ftp->list(), &bError));
  // An unusable name spoils only its own entry; the listing itself succeeds.
  QVERIFY(!bError);

  QStringList names;
  for (const QList<QVariant>& args : qAsConst(entries))
    names << args.at(0).value<QUrlInfo>().name();
  QStringList expected{QStringLiteral("scenes"), QStringLiteral("a.txt")};
  // The kept name belongs between the other two, so the order of the server's lines is checked as
  // well. It is converted as Latin-1, one character per byte, the way the client delivers it.
  if (kept)
    expected.insert(1, QString::fromLatin1(name));
  QCOMPARE(names, expected);
  // The log may hold other lines as well, so only those about skipped entries are counted: one for
  // a refused name, none for a kept one.
  const QStringList skipped = logged.filter(QStringLiteral("listing entry skipped"));
  QCOMPARE(skipped.size(), kept ? 0 : 1);
  // The log line shows the name without passing its control characters on.
  for (const QString& strLine : skipped) {
    for (const QChar c : strLine)
      QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f, qPrintable(strLine));
  }
}

// The client needs an event loop but no windows, so a core application is enough and the test runs
// without a display.
QTEST_GUILESS_MAIN(TestFtpClient)
#include "tst_ftpclient.moc"
