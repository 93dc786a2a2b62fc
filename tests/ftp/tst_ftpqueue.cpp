/*
 * Runs VNTemplateQueue, and in one test a VNTransferWorker on its own, against a scripted FTP
 * server that can stall, refuse or drop a session on a chosen command. A test usually builds items
 * with Item(), gives the queue a host with SetHost(), starts its timer and lets the event loop run
 * until Results has collected the expected number of finished signals. Error codes and messages
 * show what the queue reported; the server's command log and stored files show what really went
 * over the connection. init() and cleanup() give each test and each data row its own server and
 * local folder.
 */
#include "vns_scriptedftpserver.h"
#include "vns_templatequeue.h"
#include "vns_transferworker.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

namespace
{
// Short timers so that failures and recoveries happen within a test's time.
VNFtpOptions FastOptions()
{
  // The limits that end a stalled transfer or an unanswered command, 600 and 1500 ms, must stay
  // well below the 8000 ms that brokenPeer() allows. Tests in which a stall has to last raise both
  // to 60000. nLoginWaitMs keeps its default here, and noLoginFailsWaitingItems() shortens it
  // itself.
  VNFtpOptions options;
  options.nReconnectMs = 200;
  options.nTimeoutTickMs = 100;
  options.nNoProgressMs = 600;
  options.nCommandTimeoutMs = 1500;
  options.nFixedBlockBytes = 16 * 1024;
  options.nRetryBackoffMs = 50;
  return options;
}

QVariantMap Item(const QString& strId, const QString& strJob, int nType, const QString& strSrc,
                 const QString& strDest)
{
  // Type 1 is a download and type 2 an upload, so which of srcFile and destFile is the local path
  // depends on the type. The jobId is what Stop() matches; the identifier is what results are
  // reported under.
  return QVariantMap{{QStringLiteral("identifier"), strId},
                     {QStringLiteral("jobId"), strJob},
                     {QStringLiteral("transferType"), nType},
                     {QStringLiteral("srcFile"), strSrc},
                     {QStringLiteral("destFile"), strDest}};
}

// Every result the queue reports, by identifier, in order.
struct Results
{
  explicit Results(VNTemplateQueue* pQueue)
  {
    // One identifier can be reported more than once, for example when a duplicate is refused while
    // the first still runs, so results are appended and never replaced. The queue is the context
    // object, which ends the connection with it.
    QObject::connect(pQueue, &VNTemplateQueue::finished, pQueue, [this](QString strId, QVariantMap mapData) {
      byId[strId].append(mapData);
      order.append(strId);
    });
  }
  int Count() const { return order.size(); }
  int Code(const QString& strId, int n = 0) const
  {
    // A result that has not arrived gives -1, because value(n) past the end of the list returns an
    // empty map. So a missing result can't be taken for success, which is 0.
    return byId.value(strId).value(n).value(QStringLiteral("errorCode"), -1).toInt();
  }
  QString Message(const QString& strId, int n = 0) const
  {
    return byId.value(strId).value(n).value(QStringLiteral("errorMessage")).toString();
  }
  QMap<QString, QList<QVariantMap>> byId;
  // Holds one entry per result, repeats included, so Count() is the number of results and not of
  // distinct identifiers.
  QStringList order;
};

// Debug output of every thread, kept for the password check.
QMutex g_messagesMutex;
QStringList g_messages;
// Qt calls the handler on the thread that logs, so the list is changed only under the mutex. While
// it is installed, messages are kept here and not printed.
void KeepMessage(QtMsgType, const QMessageLogContext&, const QString& strText)
{
  QMutexLocker lock(&g_messagesMutex);
  g_messages.append(strText);
}
} // namespace

// The queue and its workers against our scripted server: the item life
// cycle, stops and aborts, host changes, broken peers and a randomized mix.
class TestFtpQueue : public QObject
{
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void uploadGoesUpUnderTemporaryName();
  void itemsWaitUntilWorkersHaveLoggedIn();
  void itemsGoWithoutWaitingForTheTimer();
  void refusedLoginFailsWaitingItems();
  void noLoginFailsWaitingItems_data();
  void noLoginFailsWaitingItems();
  void stopMarksWaitingItemsDeleted();
  void stopAbortsRunningItem();
  void stopDuringHandOutKeepsItsFile();
  void duplicateIdentifierIsRefusedWhileInProgress();
  void transferModeChangeReportsEveryItem();
  void receiverMayCallBackIntoQueue();
  void localFailures_data();
  void localFailures();
  void brokenPeer_data();
  void brokenPeer();
  void droppedSessionHandsNextItemBack_data();
  void droppedSessionHandsNextItemBack();
  void busyWorkerHandsSecondItemBack_data();
  void busyWorkerHandsSecondItemBack();
  void reconnectsDoNotPileUp();
  void sessionSkipsFolderAndTypeCommandsItKnows();
  void forgottenFolderIsMadeAgain_data();
  void forgottenFolderIsMadeAgain();
  void sizeIsAskedOnlyWhereAPartCanBe();
  void hostOrAccountChangeReconnects();
  void passwordIsNeverLogged();
  void randomizedSequence_data();
  void randomizedSequence();

private:
  QString LocalFile(const QString& strName, const QByteArray& content);
  // An upload of strLocal into "/d/", or a download of "/remote.bin" into
  // the test's folder, of job "J".
  QVariantMap PeerItem(int nType, const QString& strId, const QString& strLocal) const;

  std::unique_ptr<QTemporaryDir> m_dir;
  // Some tests drop this server or replace it with a new one on the same port, so an address or
  // port needed later has to be read before the reset.
  std::unique_ptr<VNScriptedFtpServer> m_server;
};

// Qt Test calls this before each test function and before each data row, so scripts, accounts,
// files and the command log never carry over from one row to the next.
void TestFtpQueue::init()
{
  m_dir = std::make_unique<QTemporaryDir>();
  m_server = std::make_unique<VNScriptedFtpServer>();
  QVERIFY(m_server->Listen());
}

void TestFtpQueue::cleanup()
{
  m_server.reset();
  m_dir.reset();
}

QString TestFtpQueue::LocalFile(const QString& strName, const QByteArray& content)
{
  const QString strPath = m_dir->filePath(strName);
  // Names may contain folders, such as "a/b/one", and QFile does not create them.
  QDir().mkpath(QFileInfo(strPath).path());
  QFile file(strPath);
  if (file.open(QIODevice::WriteOnly))
    file.write(content);
  return strPath;
}

QVariantMap TestFtpQueue::PeerItem(int nType, const QString& strId, const QString& strLocal) const
{
  // The identifier becomes the name of the file at the receiving end, so two items of a test never
  // write to the same target and a leftover shows which item made it.
  return nType == 2 ? Item(strId, QStringLiteral("J"), 2, strLocal, QStringLiteral("/d/") + strId)
                    : Item(strId, QStringLiteral("J"), 1, QStringLiteral("/remote.bin"), m_dir->filePath(strId));
}

// Follows one upload through its whole life: folders are made one level at a time, the data goes
// to a temporary name, the size is checked, and only then does a rename give the file its final
// name. The folder name has umlauts and a space, so encoding is covered as well.
void TestFtpQueue::uploadGoesUpUnderTemporaryName()
{
  const QByteArray content(100000, 'c');
  const QString strLocal = LocalFile(QStringLiteral("scene.zip"), content);
  const QString strRemote = QStringLiteral("/jobs/ü ß/scene.zip");
  VNTemplateQueue queue(1, 20, m_server->Address(), QStringLiteral("upload"), FastOptions());
  Results results(&queue);
  QSignalSpy progress(&queue, &VNTemplateQueue::UploadProgress);
  queue.SetHost(m_server->Address(), QStringLiteral("u"), QStringLiteral("p"));
  queue.Add(Item(QStringLiteral("f1"), QStringLiteral("J"), 2, strLocal, strRemote));
  queue.StartTimer();
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 1, 10000);
  QCOMPARE(results.Code(QStringLiteral("f1")), 0);
  QCOMPARE(results.Message(QStringLiteral("f1")), QStringLiteral("Transfer finished"));
  QCOMPARE(results.byId.value(QStringLiteral("f1")).first().value(QStringLiteral("id")).toInt(), 1);
  QCOMPARE(m_server->File(strRemote), content);
  // An exact list, not just a lookup: the temporary name must be gone after the rename.
  QCOMPARE(m_server->Files(), QStringList{strRemote});
  QVERIFY(!progress.isEmpty());
  QCOMPARE(progress.last().at(0).toString(), QStringLiteral("f1"));
  QCOMPARE(progress.last().at(1).toLongLong(), qint64(content.size()));

  // The temporary name is the remote path, "FTP." and the local file's modification time in
  // seconds. With a time of 1700000000 it would be "/jobs/ü ß/scene.zipFTP.1700000000". A later
  // attempt with the unchanged file arrives at the same name and can find its part again.
  const QString strTemp =
      strRemote + QStringLiteral("FTP.") + QString::number(QFileInfo(strLocal).lastModified().toSecsSinceEpoch());
  QStringList expected{QStringLiteral("CWD /"),        QStringLiteral("MKD jobs"),       QStringLiteral("CWD jobs"),
                       QStringLiteral("MKD ü ß"),       QStringLiteral("CWD ü ß"),         QStringLiteral("APPE ") + strTemp,
                       QStringLiteral("SIZE ") + strTemp, QStringLiteral("RNFR ") + strTemp, QStringLiteral("RNTO ") + strRemote};
  const QStringList commands = m_server->Commands();
  int nAt = 0;
  // Each search starts behind the previous hit, so the order is checked while other commands, such
  // as TYPE or PASV, may stand in between.
  for (const QString& strLine : qAsConst(expected)) {
    const int nFound = commands.indexOf(strLine, nAt);
    QVERIFY2(nFound >= 0, qPrintable(strLine + QLatin1String(" in ") + commands.join(QLatin1Char('|'))));
    nAt = nFound + 1;
  }
}

void TestFtpQueue::itemsWaitUntilWorkersHaveLoggedIn()
{
  const QString strLocal = LocalFile(QStringLiteral("a.bin"), "abc");
  VNTemplateQueue queue(2, 20, m_server->Address(), QStringLiteral("upload"), FastOptions());
  Results results(&queue);
  for (int i = 0; i < 3; ++i)
    queue.Add(Item(QStringLiteral("f%1").arg(i), QStringLiteral("J"), 2, strLocal, QStringLiteral("/f%1").arg(i)));
  queue.StartTimer();
  // No worker is free before it has logged in: nothing may fail meanwhile.
  QSignalSpy finished(&queue, &VNTemplateQueue::finished);
  // wait() runs the event loop for 400 ms, in which the 20 ms timer can fire about 20 times. No
  // host is set yet, so no worker can log in, and a queue that failed items for want of a worker
  // would show it here.
  QVERIFY(!finished.wait(400));
  queue.SetHost(m_server->Address(), QString(), QString());
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 3, 10000);
  for (int i = 0; i < 3; ++i)
    QCOMPARE(results.Code(QStringLiteral("f%1").arg(i)), 0);
}

void TestFtpQueue::itemsGoWithoutWaitingForTheTimer()
{
  const QString strLocal = LocalFile(QStringLiteral("a.bin"), "abc");
  // The timer never fires within the test: every hand-out below comes from a
  // worker reporting ready or from an item being added.
  VNTemplateQueue queue(1, 3600 * 1000, m_server->Address(), QStringLiteral("upload"), FastOptions());
  Results results(&queue);
  // The identifier also serves as the remote name, so each item leaves a file of its own; five
  // different items must leave five files.
  const auto add = [&](const QString& strId) {
    queue.Add(Item(strId, QStringLiteral("J"), 2, strLocal, QLatin1Char('/') + strId));
  };

  // Waiting when the worker logs in.
  queue.StartTimer();
  add(QStringLiteral("w1"));
  queue.SetHost(m_server->Address(), QString(), QString());
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 1, 10000);

  // Added to an idle queue.
  add(QStringLiteral("w2"));
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 2, 10000);

  // A burst: one worker takes them one after the other, in order.
  for (const QString& strId : {QStringLiteral("w3"), QStringLiteral("w4"), QStringLiteral("w5")})
    add(strId);
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 5, 10000);
  // With a single worker the order of the results is the order of the uploads, so this proves
  // first in, first out.
  QCOMPARE(results.order, (QStringList{QStringLiteral("w1"), QStringLiteral("w2"), QStringLiteral("w3"),
                                       QStringLiteral("w4"), QStringLiteral("w5")}));
  for (const QString& strId : qAsConst(results.order))
    QVERIFY2(results.Code(strId) == 0, qPrintable(strId + QLatin1Char(' ') + results.Message(strId)));
  QCOMPARE(m_server->Files().size(), 5);
}

void TestFtpQueue::refusedLoginFailsWaitingItems()
{
  // From here on the server takes only this account, so both workers are refused until the account
  // is changed further down.
  m_server->SetAccount(QStringLiteral("user"), QStringLiteral("right"));
  const QString strLocal = LocalFile(QStringLiteral("a.bin"), "abc");
  // The default wait for a session is far away: only the refusal may end them.
  VNTemplateQueue queue(2, 20, m_server->Address(), QStringLiteral("upload"), FastOptions());
  Results results(&queue);
  queue.Add(Item(QStringLiteral("f1"), QStringLiteral("J"), 2, strLocal, QStringLiteral("/f1")));
  queue.Add(Item(QStringLiteral("f2"), QStringLiteral("J"), 2, strLocal, QStringLiteral("/f2")));
  queue.SetHost(m_server->Address(), QStringLiteral("user"), QStringLiteral("wrong"));
  queue.StartTimer();
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 2, 10000);
  for (const QString& strId : {QStringLiteral("f1"), QStringLiteral("f2")}) {
    // The refusal is passed on as the client's own error code, and the server's text must be in
    // the message so that a user can see why the login failed.
    QCOMPARE(results.Code(strId), int(QFtp::UnknownError));
    QVERIFY2(results.Message(strId).contains(QLatin1String("Login incorrect")), qPrintable(results.Message(strId)));
  }

  // The sessions keep trying: once the server takes the account, later items go through.
  m_server->SetAccount(QStringLiteral("user"), QStringLiteral("wrong"));
  // OPTS is sent once a login has been accepted, so its count shows that a session is up. Several
  // tests wait on it for that reason.
  QTRY_VERIFY_WITH_TIMEOUT(m_server->CommandCount(QStringLiteral("OPTS")) >= 1, 10000);
  queue.Add(Item(QStringLiteral("f3"), QStringLiteral("J"), 2, strLocal, QStringLiteral("/f3")));
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 3, 10000);
  QVERIFY2(results.Code(QStringLiteral("f3")) == 0, qPrintable(results.Message(QStringLiteral("f3"))));
  QCOMPARE(m_server->Files(), QStringList{QStringLiteral("/f3")});
}

void TestFtpQueue::noLoginFailsWaitingItems_data()
{
  QTest::addColumn<bool>("refuseConnection");
  QTest::newRow("connection refused") << true;
  QTest::newRow("turned away at the greeting") << false;
}

// Covers two ways of never getting a session: a port that refuses connections and a server that
// answers with 421. Neither is a refused account, so the items end only when their wait for a
// login runs out, unlike in refusedLoginFailsWaitingItems().
void TestFtpQueue::noLoginFailsWaitingItems()
{
  QFETCH(bool, refuseConnection);
  // Bound but not listening: connections to its port are refused, and no
  // other program can take the port before the server comes back on it.
  QTcpSocket portHolder;
  if (refuseConnection) {
    m_server.reset();
    // Port 0 lets the system choose a free port, which localPort() returns afterwards. The socket
    // keeps the port taken until abort().
    QVERIFY(portHolder.bind(QHostAddress(QHostAddress::LocalHost), 0));
  } else {
    m_server->SetGreeting("421 Service not available\r\n");
  }
  const quint16 nPort = refuseConnection ? portHolder.localPort() : m_server->Port();
  const QString strAddress = QStringLiteral("127.0.0.1:%1").arg(nPort);
  VNFtpOptions options = FastOptions();
  options.nLoginWaitMs = 250;
  VNTemplateQueue queue(2, 20, strAddress, QStringLiteral("download"), options);
  Results results(&queue);
  queue.Add(Item(QStringLiteral("d1"), QStringLiteral("J"), 1, QStringLiteral("/remote.bin"), m_dir->filePath("d1")));
  queue.Add(Item(QStringLiteral("d2"), QStringLiteral("J"), 1, QStringLiteral("/remote.bin"), m_dir->filePath("d2")));
  QElapsedTimer timer;
  timer.start();
  queue.SetHost(strAddress, QString(), QString());
  queue.StartTimer();
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 2, 10000);
  // A download waits again a bounded number of times, then fails.
  QVERIFY2(timer.elapsed() >= (options.nConnectionRetries + 1) * options.nLoginWaitMs,
           qPrintable(QString::number(timer.elapsed())));
  for (const QString& strId : {QStringLiteral("d1"), QStringLiteral("d2")}) {
    QCOMPARE(results.Code(strId), 100002);
    QVERIFY2(results.Message(strId).contains(QLatin1String("ftp not ready")), qPrintable(results.Message(strId)));
  }

  // The workers keep trying: the server comes (back) and the next item goes through.
  if (refuseConnection) {
    // The holder has to give up the port before the new server can listen on it. The items'
    // address stays the same, so the workers reach the new server without another SetHost().
    portHolder.abort();
    m_server = std::make_unique<VNScriptedFtpServer>();
    QVERIFY(m_server->Listen(nPort));
  } else {
    m_server->SetGreeting("220 ready\r\n");
  }
  // Set only now because in the refused case this is a new server with no files.
  m_server->SetFile(QStringLiteral("/remote.bin"), "remote");
  QTRY_VERIFY_WITH_TIMEOUT(m_server->CommandCount(QStringLiteral("OPTS")) >= 1, 10000);
  queue.Add(Item(QStringLiteral("d3"), QStringLiteral("J"), 1, QStringLiteral("/remote.bin"), m_dir->filePath("d3")));
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 3, 10000);
  QVERIFY2(results.Code(QStringLiteral("d3")) == 0, qPrintable(results.Message(QStringLiteral("d3"))));
}

// Stop() only marks the waiting items of a job and returns how many it marked. The items are
// reported later through finished, with code 1234 and the message "deleted", while items of other
// jobs go on as usual.
void TestFtpQueue::stopMarksWaitingItemsDeleted()
{
  const QString strLocal = LocalFile(QStringLiteral("a.bin"), "abc");
  VNTemplateQueue queue(1, 20, m_server->Address(), QStringLiteral("upload"), FastOptions());
  Results results(&queue);
  QSignalSpy aborts(&queue, &VNTemplateQueue::abort);
  queue.Add(Item(QStringLiteral("a1"), QStringLiteral("A"), 2, strLocal, QStringLiteral("/a1")));
  queue.Add(Item(QStringLiteral("b1"), QStringLiteral("B"), 2, strLocal, QStringLiteral("/b1")));
  queue.Add(Item(QStringLiteral("a2"), QStringLiteral("A"), 2, strLocal, QStringLiteral("/a2")));
  queue.StartTimer();
  // No events run between the calls to Add() and this one, so all three items are still waiting
  // and exactly a1 and a2 are counted.
  QCOMPARE(queue.Stop(QStringLiteral("A")), 2);
  QCOMPARE(queue.Stop(QStringLiteral("none")), 0);
  // The abort signal goes out on each Stop(), even when nothing of that job is waiting, because a
  // worker may be busy with one of its files.
  QCOMPARE(aborts.count(), 2);
  QCOMPARE(aborts.at(1).at(0).toString(), QStringLiteral("none"));

  queue.SetHost(m_server->Address(), QString(), QString());
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 3, 10000);
  QCOMPARE(results.Code(QStringLiteral("a1")), 1234);
  QCOMPARE(results.Message(QStringLiteral("a1")), QStringLiteral("deleted"));
  QCOMPARE(results.Message(QStringLiteral("a2")), QStringLiteral("deleted"));
  QCOMPARE(results.Code(QStringLiteral("b1")), 0);
  QVERIFY(!m_server->HasFile(QStringLiteral("/a1")));
}

void TestFtpQueue::stopAbortsRunningItem()
{
  const QString strLocal = LocalFile(QStringLiteral("a.bin"), QByteArray(50000, 'a'));
  // The last argument is how often the script applies. After this one stall the server behaves
  // normally again, which lets a2 through at the end.
  m_server->Script(QStringLiteral("APPE"), VNScriptedFtpServer::Stall, QByteArray(), 1);
  VNFtpOptions options = FastOptions();
  options.nNoProgressMs = 60000; // only the stop may end it
  options.nCommandTimeoutMs = 60000;
  VNTemplateQueue queue(1, 20, m_server->Address(), QStringLiteral("upload"), options);
  Results results(&queue);
  QSignalSpy commands(m_server.get(), &VNScriptedFtpServer::commandReceived);
  queue.SetHost(m_server->Address(), QString(), QString());
  queue.Add(Item(QStringLiteral("a1"), QStringLiteral("A"), 2, strLocal, QStringLiteral("/a1")));
  queue.StartTimer();
  // The stop has to meet a transfer under way. Stopping before APPE has arrived could catch the
  // item while it is still waiting, and the result would be "deleted" instead of an abort.
  QTRY_VERIFY_WITH_TIMEOUT(m_server->CommandCount(QStringLiteral("APPE")) == 1, 10000);

  // A running item is not counted, so Stop() returns 0. The item ends through the abort signal and
  // reports 100003.
  QCOMPARE(queue.Stop(QStringLiteral("A")), 0);
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 1, 5000);
  QCOMPARE(results.Code(QStringLiteral("a1")), 100003);
  QCOMPARE(results.Message(QStringLiteral("a1")), QStringLiteral("unconnected"));

  // The worker comes back and takes the next item.
  queue.Add(Item(QStringLiteral("a2"), QStringLiteral("A2"), 2, strLocal, QStringLiteral("/a2")));
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 2, 10000);
  QCOMPARE(results.Code(QStringLiteral("a2")), 0);
}

// A job stopped while its next file is on its way to a worker (here: by a
// receiver of another item's failure in the same pass, as a render core
// that pauses a job on a failed file does) leaves that file where it is.
void TestFtpQueue::stopDuringHandOutKeepsItsFile()
{
  const QString strLocal = LocalFile(QStringLiteral("a.bin"), "abc");
  VNTemplateQueue queue(1, 20, m_server->Address(), QStringLiteral("upload"), FastOptions());
  Results results(&queue);
  // This connection is made after the one in Results, and Qt calls slots in the order of
  // connection, so k1 is recorded before the stop of J takes effect.
  connect(&queue, &VNTemplateQueue::finished, this, [&](QString strId, QVariantMap) {
    if (strId == QLatin1String("k1"))
      queue.Stop(QStringLiteral("J"));
  });
  queue.Add(Item(QStringLiteral("k1"), QStringLiteral("K"), 2, strLocal, QStringLiteral("/k1")));
  // K is stopped before j1 is added, so k1 is already marked and stands ahead of j1. Its failure
  // is reported in the pass that hands out j1, and the receiver then stops J at just that moment.
  queue.Stop(QStringLiteral("K"));
  queue.Add(Item(QStringLiteral("j1"), QStringLiteral("J"), 2, strLocal, QStringLiteral("/j1")));
  queue.SetHost(m_server->Address(), QString(), QString());
  queue.StartTimer();
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 2, 10000);
  QCOMPARE(results.Message(QStringLiteral("k1")), QStringLiteral("deleted"));
  QCOMPARE(results.Code(QStringLiteral("j1")), 1234);
  QCOMPARE(results.Message(QStringLiteral("j1")), QStringLiteral("deleted"));
  // The message "deleted" alone would not prove that j1 was held back; no APPE at all does.
  QCOMPARE(m_server->CommandCount(QStringLiteral("APPE")), 0);
  QVERIFY(!m_server->HasFile(QStringLiteral("/j1")));

  // The job goes on when its files are handed in again, and the worker is
  // free for them.
  queue.Add(Item(QStringLiteral("j2"), QStringLiteral("J"), 2, strLocal, QStringLiteral("/j2")));
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 3, 10000);
  QCOMPARE(results.Code(QStringLiteral("j2")), 0);
  QVERIFY(m_server->HasFile(QStringLiteral("/j2")));
}

void TestFtpQueue::duplicateIdentifierIsRefusedWhileInProgress()
{
  const QString strLocal = LocalFile(QStringLiteral("a.bin"), QByteArray(50000, 'a'));
  m_server->Script(QStringLiteral("APPE"), VNScriptedFtpServer::Stall, QByteArray(), 1);
  VNFtpOptions options = FastOptions();
  options.nNoProgressMs = 60000;
  options.nCommandTimeoutMs = 60000;
  // Two workers, so that one is free to take the second "x" while the first one stalls. With a
  // single worker the duplicate would find nobody free.
  VNTemplateQueue queue(2, 20, m_server->Address(), QStringLiteral("upload"), options);
  Results results(&queue);
  queue.SetHost(m_server->Address(), QString(), QString());
  queue.Add(Item(QStringLiteral("x"), QStringLiteral("J"), 2, strLocal, QStringLiteral("/x")));
  queue.StartTimer();
  QTRY_VERIFY_WITH_TIMEOUT(m_server->CommandCount(QStringLiteral("APPE")) == 1, 10000);
  queue.Add(Item(QStringLiteral("x"), QStringLiteral("J"), 2, strLocal, QStringLiteral("/x")));
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 1, 5000);
  // The duplicate is refused on its own and does not disturb the running upload, whose result is
  // still outstanding here.
  QCOMPARE(results.Message(QStringLiteral("x")), QStringLiteral("ISUPLOADING"));
  QCOMPARE(results.Code(QStringLiteral("x")), 1234);

  queue.AbortAll();
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 2, 5000);
  // The second result for "x" belongs to the first item: AbortAll() ends the stalled upload. Both
  // items share the identifier, so only the index tells the results apart.
  QCOMPARE(results.Code(QStringLiteral("x"), 1), 100003);
}

// TransferModeChanged() empties the queue during the call itself. The results are checked right
// after it, without running the event loop, and no host or timer has been set before.
void TestFtpQueue::transferModeChangeReportsEveryItem()
{
  const QString strLocal = LocalFile(QStringLiteral("a.bin"), "abc");
  VNTemplateQueue queue(1, 20, m_server->Address(), QStringLiteral("upload"), FastOptions());
  Results results(&queue);
  queue.Add(Item(QStringLiteral("a1"), QStringLiteral("A"), 2, strLocal, QStringLiteral("/a1")));
  queue.Add(Item(QStringLiteral("b1"), QStringLiteral("B"), 2, strLocal, QStringLiteral("/b1")));
  queue.Add(Item(QStringLiteral("c1"), QStringLiteral("C"), 2, strLocal, QStringLiteral("/c1")));
  queue.Stop(QStringLiteral("B"));
  queue.TransferModeChanged();
  QCOMPARE(results.order, (QStringList{QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("c1")}));
  QCOMPARE(results.Message(QStringLiteral("a1")), QStringLiteral("TRANSFERMODECHANGED"));
  // An item that was already stopped keeps its own reason and is not reported as
  // TRANSFERMODECHANGED.
  QCOMPARE(results.Message(QStringLiteral("b1")), QStringLiteral("deleted"));
  QCOMPARE(results.Code(QStringLiteral("c1")), 1234);

  queue.SetHost(m_server->Address(), QString(), QString());
  queue.StartTimer();
  QSignalSpy finished(&queue, &VNTemplateQueue::finished);
  // With a host and a running timer the queue would now start anything it still held. 300 ms
  // without a result or an APPE show that nothing was left behind.
  QVERIFY(!finished.wait(300));
  QCOMPARE(m_server->CommandCount(QStringLiteral("APPE")), 0);
}

// The receiver runs inside the queue's own report of a1 and calls Stop() and Add() from there. The
// queue must therefore not hold on to state across the signal that such calls can change, such as
// a position in its list of items.
void TestFtpQueue::receiverMayCallBackIntoQueue()
{
  const QString strLocal = LocalFile(QStringLiteral("a.bin"), "abc");
  VNTemplateQueue queue(1, 20, m_server->Address(), QStringLiteral("upload"), FastOptions());
  Results results(&queue);
  bool bCalledBack = false;
  connect(&queue, &VNTemplateQueue::finished, this, [&](QString strId, QVariantMap) {
    if (strId != QLatin1String("a1") || bCalledBack)
      return;
    bCalledBack = true;
    // A receiver on the queue's thread may add and stop at once.
    queue.Stop(QStringLiteral("other"));
    queue.Add(Item(QStringLiteral("retry"), QStringLiteral("A"), 2, strLocal, QStringLiteral("/retry")));
  });
  queue.Add(Item(QStringLiteral("a1"), QStringLiteral("A"), 2, strLocal, QStringLiteral("/a1")));
  queue.Stop(QStringLiteral("A"));
  queue.SetHost(m_server->Address(), QString(), QString());
  queue.StartTimer();
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 2, 10000);
  QVERIFY(bCalledBack);
  QCOMPARE(results.Message(QStringLiteral("a1")), QStringLiteral("deleted"));
  // The new item belongs to job A, which was stopped before, and still goes through: Stop()
  // affects the items present at the time, not the job's later ones.
  QCOMPARE(results.Code(QStringLiteral("retry")), 0);
}

void TestFtpQueue::localFailures_data()
{
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("src");
  QTest::addColumn<QString>("dest");
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("message");
  // Messages are compared only by their beginning, so text after the fixed part is allowed.
  QTest::newRow("missing upload source") << 2 << "missing.bin" << "/x.bin" << 100004 << "open local file error";
  QTest::newRow("download folder under a file") << 1 << "/remote.bin" << "plain/sub/x.bin" << 100005
                                                << "create local folder error";
  QTest::newRow("unknown type") << 5 << "a" << "b" << 100002 << "unknow transfer type";
}

void TestFtpQueue::localFailures()
{
  QFETCH(int, type);
  QFETCH(QString, src);
  QFETCH(QString, dest);
  // "plain" is a file, so the folder "plain/sub" cannot be created, which gives the download row
  // its error.
  LocalFile(QStringLiteral("plain"), "a file, not a folder");
  m_server->SetFile(QStringLiteral("/remote.bin"), "remote");
  // Only the local side is moved into the test's folder: the source of an upload, otherwise the
  // destination. The remote path stays as the table gives it.
  if (type == 2)
    src = m_dir->filePath(src);
  else
    dest = m_dir->filePath(dest);
  VNTemplateQueue queue(1, 20, m_server->Address(), QStringLiteral("x"), FastOptions());
  Results results(&queue);
  queue.SetHost(m_server->Address(), QString(), QString());
  queue.Add(Item(QStringLiteral("i"), QStringLiteral("J"), type, src, dest));
  queue.StartTimer();
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 1, 10000);
  QTEST(results.Code(QStringLiteral("i")), "code");
  QFETCH(QString, message);
  QVERIFY2(results.Message(QStringLiteral("i")).startsWith(message), qPrintable(results.Message(QStringLiteral("i"))));
}

void TestFtpQueue::brokenPeer_data()
{
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("verb");
  QTest::addColumn<int>("action");
  QTest::addColumn<QByteArray>("reply");
  // -1: the client's error (1 to 4); 0: a download that lost its
  // connection, which goes back to waiting and then through.
  QTest::addColumn<int>("code");

  // The column holds an int, and a data column takes only its exact type, so the enum value is
  // converted first.
  const int raw = VNScriptedFtpServer::RawReply;
  QTest::newRow("malformed reply line") << 2 << "SIZE" << raw << QByteArray("twelve bytes\r\n") << -1;
  QTest::newRow("227 without six numbers") << 2 << "PASV" << raw << QByteArray("227 Passive (1,2,3)\r\n") << -1;
  // A 550 is an answer about the file itself and ends the item at once. Compare the 426 row, which
  // counts as a lost connection and is tried again.
  QTest::newRow("550 to RETR") << 1 << "RETR" << raw << QByteArray("550 No such file\r\n") << -1;
  QTest::newRow("550 to APPE") << 2 << "APPE" << raw << QByteArray("550 Permission denied\r\n") << -1;
  // A server without UTF-8 support is no reason to fail, so the upload must still succeed.
  QTest::newRow("OPTS UTF8 ON refused") << 2 << "OPTS" << raw << QByteArray("501 No UTF8 here\r\n") << 0;
  QTest::newRow("stalled download") << 1 << "RETR" << int(VNScriptedFtpServer::Stall) << QByteArray() << 0;
  // The same stall ends differently by direction: a download goes back to waiting and succeeds, an
  // upload is reported as failed with 100003.
  QTest::newRow("stalled upload") << 2 << "APPE" << int(VNScriptedFtpServer::Stall) << QByteArray() << 100003;
  QTest::newRow("closed in mid-reply") << 1 << "RETR" << int(VNScriptedFtpServer::CloseMidReply) << QByteArray()
                                       << 0;
  QTest::newRow("426 to RETR") << 1 << "RETR" << raw << QByteArray("426 Connection closed; transfer aborted\r\n")
                               << 0;
  QTest::newRow("no answer to SIZE") << 1 << "SIZE" << int(VNScriptedFtpServer::Silent) << QByteArray() << 0;
  QTest::newRow("rename refused") << 2 << "RNTO" << raw << QByteArray("553 Not allowed\r\n") << -1;
  QTest::newRow("rename source refused") << 2 << "RNFR" << raw << QByteArray("550 No such file\r\n") << -1;
  // The server claims 1 byte after 200000 were sent. The upload must fail before the rename, so
  // that a short file never appears under the final name.
  QTest::newRow("size check fails") << 2 << "SIZE" << raw << QByteArray("213 1\r\n") << 100008;
}

void TestFtpQueue::brokenPeer()
{
  QFETCH(int, type);
  QFETCH(QString, verb);
  QFETCH(int, action);
  QFETCH(QByteArray, reply);
  QFETCH(int, code);

  const QByteArray content(200000, 'q');
  const QString strLocal = LocalFile(QStringLiteral("up.bin"), content);
  m_server->SetFile(QStringLiteral("/remote.bin"), content);
  // The size check is the only SIZE of an upload into a folder its session
  // made (nothing there to continue); OPTS goes wrong at every login.
  m_server->Script(verb, VNScriptedFtpServer::Action(action), reply, verb == QLatin1String("OPTS") ? -1 : 1);
  VNTemplateQueue queue(1, 20, m_server->Address(), QStringLiteral("x"), FastOptions());
  Results results(&queue);
  queue.SetHost(m_server->Address(), QString(), QString());

  auto item = [&](const QString& strId) { return PeerItem(type, strId, strLocal); };
  QElapsedTimer timer;
  timer.start();
  queue.Add(item(QStringLiteral("first")));
  queue.StartTimer();
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 1, 10000);
  // The wait above would accept up to 10 seconds. This tighter limit makes sure that the client's
  // own short timeouts ended the item.
  QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
  const int nCode = results.Code(QStringLiteral("first"));
  if (code == -1)
    QVERIFY2(nCode >= 1 && nCode <= 4, qPrintable(QString::number(nCode) + results.Message(QStringLiteral("first"))));
  else
    QVERIFY2(nCode == code, qPrintable(QString::number(nCode) + " " + results.Message(QStringLiteral("first"))));
  // Whatever went wrong, a failed upload must not show up under its final name.
  if (type == 2 && code != 0)
    QVERIFY(!m_server->HasFile(QStringLiteral("/d/first")));
  if (type == 1) {
    // An answer about the file is final; a lost connection is tried again.
    // A download asks SIZE twice: for the file's identity, then for its
    // transfer; the first attempt ended at the first.
    const int nPerAttempt = verb == QLatin1String("SIZE") ? 2 : 1;
    // A row that succeeds has one broken command and then a complete attempt: RETR is seen 1 + 1 =
    // 2 times, SIZE 1 + 2 = 3 times. After a final answer such as 550 the command must have been
    // sent exactly once.
    QCOMPARE(m_server->CommandCount(verb), code == 0 ? 1 + nPerAttempt : 1);
    if (code == 0) {
      QFile file(m_dir->filePath(QStringLiteral("first")));
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), content);
    }
  }

  // The worker recovers and the next item goes through.
  queue.Add(item(QStringLiteral("second")));
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 2, 10000);
  QVERIFY2(results.Code(QStringLiteral("second")) == 0, qPrintable(results.Message(QStringLiteral("second"))));
  if (type == 2) {
    QCOMPARE(m_server->File(QStringLiteral("/d/second")), content);
  } else {
    QFile file(m_dir->filePath(QStringLiteral("second")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
  }
}

// A failed file that drops its worker's session: the queue hears that the
// worker is free before it hears that it is logged out, and may hand it the
// next file meanwhile. That file goes back to waiting, not to a failure.
void TestFtpQueue::droppedSessionHandsNextItemBack_data()
{
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("verb");
  QTest::addColumn<QByteArray>("reply");
  QTest::newRow("download, SIZE not a number") << 1 << "SIZE" << QByteArray("213 many\r\n");
  QTest::newRow("upload, unusable passive reply") << 2 << "PASV" << QByteArray("227 Passive (1,2,3)\r\n");
}

void TestFtpQueue::droppedSessionHandsNextItemBack()
{
  QFETCH(int, type);
  QFETCH(QString, verb);
  QFETCH(QByteArray, reply);
  const QByteArray content(30000, 'h');
  const QString strLocal = LocalFile(QStringLiteral("up.bin"), content);
  m_server->SetFile(QStringLiteral("/remote.bin"), content);
  // A download's first SIZE asks for the file's identity, which any answer
  // leaves unknown at worst; the second is its transfer's.
  m_server->Script(verb, VNScriptedFtpServer::RawReply, reply, 1, type == 1 ? 1 : 0);
  // One worker only: each item has to go through the session that the bad one drops, and nothing
  // can slip past it on a second worker.
  VNTemplateQueue queue(1, 20, m_server->Address(), QStringLiteral("x"), FastOptions());
  Results results(&queue);
  queue.SetHost(m_server->Address(), QString(), QString());
  auto item = [&](const QString& strId) { return PeerItem(type, strId, strLocal); };
  // All waiting at once, so that one is there when the worker seems free.
  QStringList sltGood;
  queue.Add(item(QStringLiteral("bad")));
  // Six followers keep the queue filled while the worker reconnects. Together with "bad" that
  // makes the 7 results waited for below.
  for (int i = 0; i < 6; ++i) {
    sltGood << QStringLiteral("good%1").arg(i);
    queue.Add(item(sltGood.last()));
  }
  queue.StartTimer();
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 7, 20000);
  const int nBad = results.Code(QStringLiteral("bad"));
  QVERIFY2(nBad >= 1 && nBad <= 4, qPrintable(QString::number(nBad) + results.Message(QStringLiteral("bad"))));
  for (const QString& strId : qAsConst(sltGood))
    QVERIFY2(results.Code(strId) == 0, qPrintable(strId + QLatin1Char(' ') + results.Message(strId)));
  // good0 is the item most likely to be handed to the worker during the drop. Being given back is
  // internal to the queue and must not appear as an additional result.
  QCOMPARE(results.byId.value(QStringLiteral("good0")).size(), 1);
}

void TestFtpQueue::busyWorkerHandsSecondItemBack_data()
{
  QTest::addColumn<int>("type");
  QTest::newRow("download") << 1;
  QTest::newRow("upload") << 2;
}

// The queue can count a worker free twice (a session that dropped and came
// back before the first hand-out arrived) and hand it a second item while the
// first runs. The first must go on to its own end, the second come back unread.
void TestFtpQueue::busyWorkerHandsSecondItemBack()
{
  QFETCH(int, type);
  const QByteArray content(30000, 'b');
  const QString strLocal = LocalFile(QStringLiteral("up.bin"), content);
  m_server->SetFile(QStringLiteral("/remote.bin"), content);
  // The test takes the queue's place here and calls the worker directly, since the double hand-out
  // depends on timing that a real queue would produce only now and then.
  VNTransferWorker worker(1, m_server->Address(), FastOptions());
  worker.setObjectName(QStringLiteral("x"));
  QMap<QString, QVariantMap> results;
  connect(&worker, &VNTransferWorker::finished, this,
          [&results](const QString& strId, const QVariantMap& mapData) { results.insert(strId, mapData); });
  QSignalSpy ready(&worker, &VNTransferWorker::Ready);
  worker.SetHost(m_server->Address(), QString(), QString());
  // The second argument of Ready tells whether the worker can take work. The last signal is
  // checked, as an earlier one may have reported the opposite.
  QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty() && ready.last().at(1).toBool(), 10000);

  QVariantMap first = PeerItem(type, QStringLiteral("first"), strLocal);
  QVariantMap second = PeerItem(type, QStringLiteral("second"), strLocal);
  first.insert(QStringLiteral("id"), 1);
  second.insert(QStringLiteral("id"), 1);
  worker.work(first);
  worker.work(second);
  // The count is taken after both calls, so that the check at the end sees only a Ready that comes
  // after the hand-outs.
  const int nAnnounced = ready.count();
  // The event loop has not run since work(), so the second item must have been handed back inside
  // the call. The requeue key marks it as not attempted, which tells the queue to put it back
  // instead of reporting a failure.
  QCOMPARE(results.value(QStringLiteral("second")).value(VNTransferWorker::REQUEUE_KEY).toInt(),
           int(VNTransferWorker::HandedBack));
  QTRY_VERIFY_WITH_TIMEOUT(results.contains(QStringLiteral("first")), 10000);
  QCOMPARE(results.value(QStringLiteral("first")).value(QStringLiteral("errorCode")).toInt(), 0);
  if (type == 2)
    QCOMPARE(m_server->File(QStringLiteral("/d/first")), content);
  else {
    QFile file(m_dir->filePath(QStringLiteral("first")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
  }
  // Neither side may have a trace of the second item: no remote file after an upload, no local one
  // after a download.
  QVERIFY(!m_server->HasFile(QStringLiteral("/d/second")));
  QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("second"))));
  // Free again once its item has ended, for the queue to count.
  QTRY_VERIFY_WITH_TIMEOUT(ready.count() > nAnnounced && ready.last().at(1).toBool(), 10000);
}

void TestFtpQueue::reconnectsDoNotPileUp()
{
  // Nothing listens on this port once the server is gone.
  const QString strAddress = m_server->Address();
  m_server.reset();
  // Atomic because the log function can be called on a worker's thread while the test reads the
  // count.
  std::atomic<int> nAttempts{0};
  VNFtpOptions options = FastOptions();
  options.nReconnectMs = 50;
  options.fnLog = [&nAttempts](const QString& strLine) {
    if (strLine.endsWith(QLatin1String("try connection")))
      ++nAttempts;
  };
  VNTemplateQueue queue(1, 20, strAddress, QStringLiteral("upload"), options);
  queue.SetHost(strAddress, QString(), QString());
  // The first five attempts let the start settle before the rate is measured.
  QTRY_VERIFY_WITH_TIMEOUT(nAttempts >= 5, 10000);
  QElapsedTimer timer;
  timer.start();
  const int nStart = nAttempts;
  QTRY_VERIFY_WITH_TIMEOUT(nAttempts >= nStart + 10, 10000);
  // One attempt per period: ten take at least nine periods. Timers that
  // multiplied with every failure would get there within one or two.
  QVERIFY2(timer.elapsed() >= 9 * 50 - 20, qPrintable(QString::number(timer.elapsed())));
}

void TestFtpQueue::hostOrAccountChangeReconnects()
{
  VNScriptedFtpServer other;
  QVERIFY(other.Listen());
  const QString strLocal = LocalFile(QStringLiteral("a.bin"), "abc");
  VNTemplateQueue queue(1, 20, m_server->Address(), QStringLiteral("upload"), FastOptions());
  Results results(&queue);
  queue.SetHost(m_server->Address(), QStringLiteral("first"), QStringLiteral("pw1"));
  queue.StartTimer();
  // The first session must be fully logged in, so that the next SetHost() has to replace a working
  // connection and not merely one being set up.
  QTRY_VERIFY_WITH_TIMEOUT(m_server->Commands().contains(QStringLiteral("OPTS UTF8 ON")), 10000);

  queue.SetHost(other.Address(), QStringLiteral("second"), QStringLiteral("pw2"));
  QTRY_VERIFY_WITH_TIMEOUT(other.Commands().contains(QStringLiteral("USER second")), 10000);
  queue.Add(Item(QStringLiteral("f"), QStringLiteral("J"), 2, strLocal, QStringLiteral("/f")));
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 1, 10000);
  QCOMPARE(results.Code(QStringLiteral("f")), 0);
  QVERIFY(other.HasFile(QStringLiteral("/f")));
  QVERIFY(!m_server->HasFile(QStringLiteral("/f")));

  // Same server, another account: a fresh login too.
  queue.SetHost(other.Address(), QStringLiteral("third"), QStringLiteral("pw3"));
  QTRY_VERIFY_WITH_TIMEOUT(other.Commands().contains(QStringLiteral("USER third")), 10000);
  // One session for "second" and one for "third": the change of account on the same server must
  // not reuse the old login.
  QCOMPARE(other.Sessions(), 2);
  // The same values again change nothing.
  queue.SetHost(other.Address(), QStringLiteral("third"), QStringLiteral("pw3"));
  queue.Add(Item(QStringLiteral("g"), QStringLiteral("J"), 2, strLocal, QStringLiteral("/g")));
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 2, 10000);
  // The upload of "g" ran over the existing session. A third one would mean that SetHost()
  // reconnects even when nothing has changed.
  QCOMPARE(other.Sessions(), 2);
}

namespace
{
// The folder and type lines (and any ALLO) among the server's commands from nFrom on.
QStringList SessionLines(const QStringList& commands, int nFrom)
{
  // The verbs end in a space so that only whole verbs match. No test expects an ALLO, so a single
  // one among the lines makes the comparison fail.
  QStringList lines;
  for (const QString& strLine : commands.mid(nFrom))
    for (const char* verb : {"CWD ", "MKD ", "TYPE ", "ALLO "})
      if (strLine.startsWith(QLatin1String(verb)))
        lines << strLine;
  return lines;
}
} // namespace

void TestFtpQueue::sessionSkipsFolderAndTypeCommandsItKnows()
{
  // One worker, one upload after another: what its session has made,
  // entered or set is not asked again; another account's new session
  // starts from nothing.
  struct Step
  {
    const char* account;
    const char* remote;
    QStringList lines;
  };
  const QStringList firstFolder{"CWD /", "MKD a", "CWD a", "MKD b", "CWD b", "TYPE I"};
  const QList<Step> steps{{"u", "/a/b/one", firstFolder},
                          {"u", "/a/b/two", {}},
                          {"u", "/a/b/c/three", {"MKD c", "CWD c"}},
                          {"u", "/a/d/four", {"CWD /a", "MKD d", "CWD d"}},
                          {"u", "/a/b/five", {"CWD /a/b"}},
                          {"u", "/six", {}},
                          {"u", "/a/b/c/seven", {"CWD /a/b/c"}},
                          {"v", "/a/b/eight", firstFolder}};
  VNTemplateQueue queue(1, 20, m_server->Address(), QStringLiteral("upload"), FastOptions());
  Results results(&queue);
  queue.StartTimer();
  QString strAccount;
  for (const Step& step : steps) {
    const QString strRemote = QLatin1String(step.remote);
    // strAccount starts empty, so the first step logs in too. Later steps keep the session until
    // the account changes, which is what lets its knowledge of folders build up.
    if (strAccount != QLatin1String(step.account)) {
      strAccount = QLatin1String(step.account);
      const int nLogins = m_server->CommandCount(QStringLiteral("OPTS"));
      queue.SetHost(m_server->Address(), strAccount, QStringLiteral("p"));
      QTRY_COMPARE_WITH_TIMEOUT(m_server->CommandCount(QStringLiteral("OPTS")), nLogins + 1, 10000);
    }
    // The content is the remote path repeated 1000 times, so each file differs and one stored
    // under the wrong name would be noticed.
    const QByteArray content = strRemote.toUtf8().repeated(1000);
    // Remembers how many commands the server has seen, so that only the lines caused by this
    // upload are compared.
    const int nFrom = m_server->Commands().size();
    const int nResults = results.Count() + 1;
    queue.Add(Item(strRemote, QStringLiteral("J"), 2, LocalFile(strRemote.mid(1), content), strRemote));
    QTRY_COMPARE_WITH_TIMEOUT(results.Count(), nResults, 10000);
    QCOMPARE(results.Code(strRemote), 0);
    QCOMPARE(m_server->File(strRemote), content);
    QCOMPARE(SessionLines(m_server->Commands(), nFrom), step.lines);
  }
}

void TestFtpQueue::forgottenFolderIsMadeAgain_data()
{
  // The session entered /a, then /c; the next upload to /a finds the server
  // refusing what it took as known (the folder was removed meanwhile).
  QTest::addColumn<QString>("verb");
  QTest::addColumn<int>("times");
  QTest::addColumn<int>("code");
  QTest::addColumn<QStringList>("lines");
  // After a refusal the session's type is not taken as known either.
  const QStringList again{"CWD /", "MKD a", "CWD a", "TYPE I"};
  // The trace for this row: CWD /a succeeds because the folder is known, APPE is refused, then the
  // path is built again from the root, the type is set again and the second APPE succeeds. In the
  // next row the CWD itself is refused, and the same lines follow.
  QTest::newRow("upload refused once") << "APPE" << 1 << 0 << QStringList{"CWD /a"} + again;
  QTest::newRow("folder refused once") << "CWD" << 1 << 0 << QStringList{"CWD /a"} + again;
  // A refusal that stays fails the item after one more try, no more.
  QTest::newRow("upload always refused") << "APPE" << -1 << 1 << QStringList{"CWD /a"} + again;
}

void TestFtpQueue::forgottenFolderIsMadeAgain()
{
  QFETCH(QString, verb);
  QFETCH(int, times);
  QFETCH(int, code);
  QFETCH(QStringList, lines);
  const QString strLocal = LocalFile(QStringLiteral("a.bin"), QByteArray(30000, 'a'));
  VNTemplateQueue queue(1, 20, m_server->Address(), QStringLiteral("upload"), FastOptions());
  Results results(&queue);
  queue.SetHost(m_server->Address(), QStringLiteral("u"), QStringLiteral("p"));
  queue.StartTimer();
  // These two uploads prepare the session: it knows /a but stands in /c, so the third has to go
  // back with CWD /a. Only after both have ended is the refusal set up, or it would hit them.
  queue.Add(Item(QStringLiteral("one"), QStringLiteral("J"), 2, strLocal, QStringLiteral("/a/one")));
  queue.Add(Item(QStringLiteral("two"), QStringLiteral("J"), 2, strLocal, QStringLiteral("/c/two")));
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 2, 10000);

  m_server->Script(verb, VNScriptedFtpServer::RawReply, "550 No such directory\r\n", times);
  const int nFrom = m_server->Commands().size();
  queue.Add(Item(QStringLiteral("three"), QStringLiteral("J"), 2, strLocal, QStringLiteral("/a/three")));
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 3, 10000);
  // The second try happens within the same item, so the receiver sees a single result whether it
  // helped or not.
  QCOMPARE(results.byId.value(QStringLiteral("three")).size(), 1);
  QCOMPARE(results.Code(QStringLiteral("three")), code);
  QCOMPARE(SessionLines(m_server->Commands(), nFrom), lines);
  QCOMPARE(m_server->HasFile(QStringLiteral("/a/three")), code == 0);
  // Two APPE in both rows: one try and one repeat. More than that would mean that a lasting
  // refusal keeps the worker busy with the same item.
  if (verb == QLatin1String("APPE"))
    QCOMPARE(m_server->Commands().mid(nFrom).filter(QRegularExpression(QStringLiteral("^APPE "))).size(), 2);
}

void TestFtpQueue::sizeIsAskedOnlyWhereAPartCanBe()
{
  // A folder a session of the queue made this run holds only what this run
  // put there; the size question goes only where a part can be waiting: a
  // folder that was there before, or a name an earlier attempt left.
  const QByteArray content(70000, 'n');
  // Rebuilds the temporary name from the local file's modification time, so the local file must
  // not be changed after the upload has been queued.
  const auto temp = [this](const QString& strName, const QString& strRemote) {
    return strRemote + QStringLiteral("FTP.") +
           QString::number(QFileInfo(m_dir->filePath(strName)).lastModified().toSecsSinceEpoch());
  };
  // The size check behind the transfer asks SIZE for the same name, so only one that precedes the
  // first APPE counts as a question about a waiting part. With no SIZE at all indexOf() gives -1
  // and the answer is false.
  const auto asked = [this](const QString& strTemp) {
    // Whether SIZE came before the first APPE of that name.
    const QStringList commands = m_server->Commands();
    const int nSize = commands.indexOf(QStringLiteral("SIZE ") + strTemp);
    return nSize >= 0 && nSize < commands.indexOf(QStringLiteral("APPE ") + strTemp);
  };
  const QString strOld = LocalFile(QStringLiteral("old.bin"), content);
  // The first 30000 of 70000 bytes already lie under the temporary name. The upload has to add the
  // other 40000 and must not send the file from the start, which would leave 100000 bytes after an
  // APPE.
  m_server->SetFile(temp(QStringLiteral("old.bin"), QStringLiteral("/old/old.bin")), content.left(30000));
  QStringList fresh;
  for (int i = 0; i < 5; ++i)
    fresh << LocalFile(QStringLiteral("n%1.bin").arg(i), content);
  VNTemplateQueue queue(2, 20, m_server->Address(), QStringLiteral("upload"), FastOptions());
  Results results(&queue);
  queue.SetHost(m_server->Address(), QStringLiteral("u"), QStringLiteral("p"));
  queue.StartTimer();
  const auto add = [&](int i) {
    queue.Add(Item(QStringLiteral("n%1").arg(i), QStringLiteral("J"), 2, fresh.at(i),
                   QStringLiteral("/new/a/n%1.bin").arg(i)));
  };
  // n0 goes alone, so that /new/a has been made by a session of this queue before the others run
  // on two sessions at once.
  add(0);
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 1, 10000);
  // The last fresh file's rename is refused once: its first attempt fails
  // as before, and the next continues what that one left.
  m_server->Script(QStringLiteral("RNTO"), VNScriptedFtpServer::RawReply, "553 Not allowed\r\n", 1);
  // With two workers it is not fixed which of n1 to n3 reaches RNTO first and is refused. The loop
  // below therefore finds it by its code. n4 and the old file are added only after the refusal is
  // used up.
  for (int i = 1; i < 4; ++i)
    add(i);
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 4, 10000);
  add(4);
  queue.Add(Item(QStringLiteral("old"), QStringLiteral("J"), 2, strOld, QStringLiteral("/old/old.bin")));
  QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 6, 10000);
  int nRefused = 0;
  for (int i = 1; i < 5; ++i) {
    const QString strId = QStringLiteral("n%1").arg(i);
    const int nCode = results.Code(strId);
    if (nCode != 0) {
      QVERIFY2(nCode >= 1 && nCode <= 4, qPrintable(results.Message(strId)));
      ++nRefused;
      const QString strRemote = QStringLiteral("/new/a/n%1.bin").arg(i);
      QVERIFY(!m_server->HasFile(strRemote));
      queue.Add(Item(strId, QStringLiteral("J"), 2, fresh.at(i), strRemote));
      QTRY_COMPARE_WITH_TIMEOUT(results.byId.value(strId).size(), 2, 10000);
      QCOMPARE(results.Code(strId, 1), 0);
      const QString strTemp = temp(QStringLiteral("n%1.bin").arg(i), strRemote);
      const QStringList commands = m_server->Commands();
      // Searching from behind the refused RNTO finds the APPE of the second attempt, not the first
      // one's.
      const int nSecond = commands.indexOf(QStringLiteral("APPE ") + strTemp, commands.indexOf(QStringLiteral("RNTO ") + strRemote) + 1);
      QVERIFY(nSecond > 0);
      // The last SIZE before the second APPE must also come after the refused RNTO. The first
      // attempt's own size check lies before that rename, so it cannot be mistaken for the
      // question of the second attempt.
      QCOMPARE(commands.lastIndexOf(QStringLiteral("SIZE ") + strTemp, nSecond) >
                   commands.indexOf(QStringLiteral("RNTO ") + strRemote),
               true);
    } else {
      QVERIFY2(!asked(temp(QStringLiteral("n%1.bin").arg(i), QStringLiteral("/new/a/n%1.bin").arg(i))),
               qPrintable(QStringLiteral("n%1").arg(i)));
    }
  }
  // Exactly one rename was refused. Zero would mean that the part about continuing was never
  // tested.
  QCOMPARE(nRefused, 1);
  for (int i = 0; i < 5; ++i)
    QCOMPARE(m_server->File(QStringLiteral("/new/a/n%1.bin").arg(i)), content);
  QVERIFY2(results.Code(QStringLiteral("old")) == 0, qPrintable(m_server->Commands().filter(QStringLiteral("old")).join(QLatin1Char('|'))));
  QVERIFY(asked(temp(QStringLiteral("old.bin"), QStringLiteral("/old/old.bin"))));
  QCOMPARE(m_server->File(QStringLiteral("/old/old.bin")), content);
  // The data must have gone to the very name the part was stored under; otherwise the matching
  // content could come from a complete new upload.
  QVERIFY(m_server->Commands().contains(QStringLiteral("APPE ") + temp(QStringLiteral("old.bin"), QStringLiteral("/old/old.bin"))));
}

void TestFtpQueue::passwordIsNeverLogged()
{
  const QString strSecret = QStringLiteral("s3cret-Pa55");
  QStringList logged;
  QMutex loggedMutex;
  VNFtpOptions options = FastOptions();
  // Workers may log at any time while the test looks for a line, so each access to the list takes
  // the mutex.
  options.fnLog = [&](const QString& strLine) {
    QMutexLocker lock(&loggedMutex);
    logged << strLine;
  };
  m_server->SetAccount(QStringLiteral("user"), strSecret);
  const QString strLocal = LocalFile(QStringLiteral("a.bin"), "abc");
  {
    // Messages kept by an earlier test must not count as proof that anything was captured here.
    QMutexLocker lock(&g_messagesMutex);
    g_messages.clear();
  }
  // Debug output is switched on explicitly, since a filter that hides it would let the check pass
  // without looking at anything.
  QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true"));
  const QtMessageHandler previous = qInstallMessageHandler(KeepMessage);
  {
    // The queue lives in a block of its own, so that whatever is logged while it shuts down still
    // reaches the handler.
    VNTemplateQueue queue(1, 20, m_server->Address(), QStringLiteral("upload"), options);
    Results results(&queue);
    queue.SetHost(m_server->Address(), QStringLiteral("user"), strSecret);
    queue.Add(Item(QStringLiteral("f"), QStringLiteral("J"), 2, strLocal, QStringLiteral("/f")));
    queue.StartTimer();
    QTRY_COMPARE_WITH_TIMEOUT(results.Count(), 1, 10000);
    // A refused login with a wrong password is logged without it as well.
    queue.SetHost(m_server->Address(), QStringLiteral("user"), strSecret + QStringLiteral("-wrong"));
    QTRY_VERIFY_WITH_TIMEOUT(m_server->CommandCount(QStringLiteral("PASS")) >= 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          QMutexLocker lock(&loggedMutex);
          return logged.filter(QStringLiteral("Login failed")).size() >= 1;
        }(),
        10000);
  }
  qInstallMessageHandler(previous);
  QMutexLocker lock(&g_messagesMutex);
  QMutexLocker lock2(&loggedMutex);
  // Two empty lists would pass the search below, so both have to contain something first.
  QVERIFY(!logged.isEmpty());
  QVERIFY(!g_messages.isEmpty());
  for (const QString& strLine : logged + g_messages)
    QVERIFY2(!strLine.contains(strSecret), qPrintable(strLine));
}

void TestFtpQueue::randomizedSequence_data()
{
  QTest::addColumn<quint32>("seed");
  // Fixed seeds repeat the same series of operations, so a failing row can be run again by its
  // name. The timing between the threads still varies from run to run.
  for (quint32 seed : {1u, 7u, 42u, 2024u})
    QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void TestFtpQueue::randomizedSequence()
{
  QFETCH(quint32, seed);
  QRandomGenerator random(seed);
  VNScriptedFtpServer second;
  QVERIFY(second.Listen());
  const QStringList servers{m_server->Address(), second.Address()};
  const QStringList files{LocalFile(QStringLiteral("s.bin"), "small"),
                          LocalFile(QStringLiteral("m.bin"), QByteArray(300000, 'm'))};
  // Both servers offer the same file, since a download can run against either of them after a
  // change of host.
  m_server->SetFile(QStringLiteral("/remote.bin"), QByteArray(100000, 'r'));
  second.SetFile(QStringLiteral("/remote.bin"), QByteArray(100000, 'r'));

  VNFtpOptions options = FastOptions();
  options.nReconnectMs = 50;
  VNTemplateQueue upload(3, 10, servers.at(0), QStringLiteral("upload"), options);
  VNTemplateQueue download(2, 10, servers.at(0), QStringLiteral("download"), options);
  Results upResults(&upload);
  Results downResults(&download);
  // Counts the items handed in under keys such as "up:i5" or "down:i5". The direction is part of
  // the key because the two queues report separately and may share an identifier.
  QMap<QString, int> added;
  for (VNTemplateQueue* pQueue : {&upload, &download}) {
    pQueue->SetHost(servers.at(0), QStringLiteral("u"), QStringLiteral("p"));
    pQueue->StartTimer();
  }

  for (int nStep = 0; nStep < 120; ++nStep) {
    // The limits divide 100 values: 55 add an item, 15 stop a job, 5 abort everything, 7 change
    // host or account, 6 change the transfer mode and 12 wait.
    const int nOp = int(random.bounded(100));
    const QString strJob = QStringLiteral("job%1").arg(random.bounded(4));
    if (nOp < 55) {
      // Some identifiers repeat on purpose.
      const QString strId = QStringLiteral("i%1").arg(random.bounded(60));
      // Two of three items are uploads, matching the three upload workers and two download workers
      // roughly.
      const bool bUp = random.bounded(3) != 0;
      if (bUp)
        upload.Add(Item(strId, strJob, 2, files.at(int(random.bounded(2))), QStringLiteral("/r/") + strId));
      else
        download.Add(Item(strId, strJob, 1, QStringLiteral("/remote.bin"), m_dir->filePath(QStringLiteral("d/") + strId)));
      ++added[(bUp ? QStringLiteral("up:") : QStringLiteral("down:")) + strId];
    } else if (nOp < 70) {
      (random.bounded(2) ? upload : download).Stop(strJob);
    } else if (nOp < 75) {
      (random.bounded(2) ? upload : download).AbortAll();
    } else if (nOp < 82) {
      const QString strServer = servers.at(int(random.bounded(2)));
      const QString strUser = QStringLiteral("u%1").arg(random.bounded(2));
      upload.SetHost(strServer, strUser, QStringLiteral("p"));
      download.SetHost(strServer, strUser, QStringLiteral("p"));
    } else if (nOp < 88) {
      upload.TransferModeChanged();
      download.TransferModeChanged();
    } else {
      // The pause of 0 to 39 ms runs the event loop, so signals and timers get through between
      // bursts of calls that otherwise follow each other directly.
      QTest::qWait(int(random.bounded(40)));
    }
  }

  int nExpected = 0;
  for (int n : qAsConst(added))
    nExpected += n;
  // Each added item owes exactly one result, whether it was transferred, deleted, refused as a
  // duplicate or failed. The minute leaves room for downloads that go back to waiting.
  QTRY_VERIFY_WITH_TIMEOUT(upResults.Count() + downResults.Count() >= nExpected, 60000);
  // Nothing arrives twice: give stragglers a moment to show up.
  QSignalSpy upSpy(&upload, &VNTemplateQueue::finished);
  QSignalSpy downSpy(&download, &VNTemplateQueue::finished);
  QVERIFY(!upSpy.wait(300) && downSpy.isEmpty());
  // The total alone could hide a lost result behind a doubled one. Comparing per key excludes
  // that: two items added as "up:i5" must have given exactly two results.
  for (auto it = added.cbegin(); it != added.cend(); ++it) {
    const bool bUp = it.key().startsWith(QLatin1String("up:"));
    const QString strId = it.key().section(QLatin1Char(':'), 1);
    const Results& results = bUp ? upResults : downResults;
    QVERIFY2(results.byId.value(strId).size() == it.value(),
             qPrintable(QStringLiteral("%1: %2 results for %3 items")
                            .arg(it.key())
                            .arg(results.byId.value(strId).size())
                            .arg(it.value())));
  }
}

// Creates a QCoreApplication without a GUI, which provides the event loop the queue, the sockets
// and the waiting macros need.
QTEST_GUILESS_MAIN(TestFtpQueue)
#include "tst_ftpqueue.moc"
