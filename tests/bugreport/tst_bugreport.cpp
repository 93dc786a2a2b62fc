/*
 * Tests the crash reporter against FTP servers run by the test, mostly in process through
 * VNBugReport and at the end as the real program started by a crashing host. Each test gets a
 * fresh staged program folder with known logs and a fresh server that is not yet started, so a
 * test can change files, account or permissions first. The usual order is to start the server,
 * write its address with SetServer, and only then call MakeReport, which reads that configuration.
 * RunBox then confirms the crash box at a chosen moment and measures the time to the quit, after
 * which the test compares the server's files, its command log and the local folder.
 */
#include "vns_artefact.h"
#include "vns_bugreport.h"
#include "vns_ftp.h"
#include "vns_ftpserver.h"
#include "vns_hostprocess.h"
#include "vns_process.h"
#include "vns_scriptedftpserver.h"
#include "vns_stagedfolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const char USER[] = "52937061";
const char PASSWORD[] = "907318";
// The text form of the start time set in MakeReport; the two must change together, as ReportName
// builds the expected names from this one.
const char START[] = "20240131235959";
const int WAIT_MS = 20000;

bool WriteFile(const QString& strPath, const QByteArray& data)
{
  QDir().mkpath(QFileInfo(strPath).absolutePath());
  QFile file(strPath);
  // A short write counts as failure, so a test never goes on with a truncated file.
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray ReadFile(const QString& strPath)
{
  QFile file(strPath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Random bytes hardly compress, so the 43000 bytes of them that init writes keep the archive far
// above one 5120-byte upload step.
QByteArray Noise(int nBytes)
{
  QByteArray data(nBytes, Qt::Uninitialized);
  for (int i = 0; i < nBytes; ++i)
    data[i] = char(QRandomGenerator::global()->bounded(256));
  return data;
}

// Relative path -> digest of every file below strRoot, folders as "/".
QMap<QString, QByteArray> Tree(const QString& strRoot)
{
  QMap<QString, QByteArray> tree;
  QDirIterator it(strRoot, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = QDir(strRoot).relativeFilePath(path);
    // A folder's one-byte mark can't equal a 32-byte SHA-256 digest, so a file in place of a
    // folder shows up as a difference, and empty folders are compared too.
    tree.insert(relative, it.fileInfo().isDir() ? QByteArray("/")
                                                : QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha256));
  }
  return tree;
}

QStringList Entries(const QString& strFolder)
{
  // Not recursive, and sorted by name, so two listings of an unchanged folder compare equal
  // directly.
  return QDir(strFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Every debug line of the process while a test runs.
QMutex g_messagesLock;
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

void CollectMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
  {
    // Messages can come from any thread. The lock ends with this block, so the previous handler
    // runs without it.
    QMutexLocker locker(&g_messagesLock);
    g_messages.append(text);
  }
  if (g_previousHandler)
    g_previousHandler(type, context, text);
}

// Confirms the crash box from inside its loop once bReady says so (or at
// once), and notes when.
void ConfirmBox(std::function<bool()> fnReady, QElapsedTimer* pConfirmed, QString* pText, int nTries = 2000)
{
  // Each look is a new single shot that passes on one try less: 2000 tries at 20 ms give the box
  // and the condition at least 40 seconds. The lambda copies its captures because ConfirmBox has
  // returned by the time it runs; the two pointers must stay valid until then.
  QTimer::singleShot(20, [=]() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || (fnReady && !fnReady())) {
      if (nTries > 0)
        ConfirmBox(fnReady, pConfirmed, pText, nTries - 1);
      return;
    }
    *pText = box->windowTitle() + QLatin1Char('|') + box->text();
    // Text and picture are taken while the box is still open; the click below closes it.
    VNSaveArtefact(box, QStringLiteral("crash_box"));
    // Started before the click, so that whatever the click sets off is already inside the measured
    // time.
    pConfirmed->start();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
}

} // namespace

class tst_BugReport : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();

  void reportUploaded();
  void packing_data();
  void packing();
  void sessionFails_data();
  void sessionFails();
  void stallingServer();
  void hostileAccountName_data();
  void hostileAccountName();
  void serverFromTheServiceConfiguration();
  void wrongCommandLine_data();
  void wrongCommandLine();
  void crashingHost();

private:
  // Makes a reporter on the staged folder. Server and user id must be written before this call.
  std::unique_ptr<VNBugReport> MakeReport();
  // Shows the box, confirms it when fnReady holds, and waits for the quit;
  // returns the time from the confirmation to the quit.
  qint64 RunBox(VNBugReport* report, std::function<bool()> fnReady);
  // Sets the reporter's own server entry in the default configuration.
  void SetServer(const QString& strAddress);
  void SetUserId(const QString& strId);
  QString ReportName(const QString& strId = QStringLiteral("1024")) const
  {
    // For the default id this gives "20240131235959_1024", the name shared by the local folder,
    // the remote folder and the archive without its suffix.
    return QLatin1String(START) + QLatin1Char('_') + strId;
  }
  QString Program() const { return m_pFolder->ProgramFolder(); }
  QString Logs() const { return Program() + QStringLiteral("/Logs"); }
  // The files uploaded into the report folders below "/bugreport".
  QStringList Uploaded() const;

  std::unique_ptr<VNStagedFolder> m_pFolder;
  std::unique_ptr<VNFtpServer> m_pServer;
  // Counts calls of fnQuit, which stands in for ending the process; init sets it back to 0, and
  // RunBox relies on that.
  int m_nQuits = 0;
  QElapsedTimer m_quitAt;
  QString m_strBoxText;
};

void tst_BugReport::initTestCase()
{
  // Installed once for the whole run; init empties the collected lines so that each test sees its
  // own.
  g_previousHandler = qInstallMessageHandler(CollectMessage);
}

void tst_BugReport::init()
{
  m_pFolder = std::make_unique<VNStagedFolder>();
  QVERIFY2(m_pFolder->IsValid(), qPrintable(m_pFolder->ErrorString()));
  for (const char* name : {"vns_bugreport", "7z", "Lang"})
    QVERIFY2(m_pFolder->AddBuilt(QLatin1String(name)), qPrintable(m_pFolder->ErrorString()));
  // These four writes leave four entries directly in Logs: debug.dmp, vns_client.log, ftp.log and
  // the folder old. wrongCommandLine counts on that number.
  QVERIFY(WriteFile(Logs() + QStringLiteral("/debug.dmp"), "Signal: 11 (SIGSEGV)\n" + Noise(3000)));
  QVERIFY(WriteFile(Logs() + QStringLiteral("/vns_client.log"), Noise(40000)));
  QVERIFY(WriteFile(Logs() + QStringLiteral("/ftp.log"), QByteArray(20000, 'f')));
  QVERIFY(WriteFile(Logs() + QStringLiteral("/old/2024-01-30.log"), "yesterday\n"));
  SetUserId(QStringLiteral("1024"));

  m_pServer = std::make_unique<VNFtpServer>();
  m_pServer->SetAccount(QLatin1String(USER), QLatin1String(PASSWORD));
  // The reporter expects this folder on the server; sessionFails removes it to provoke a refused
  // CWD.
  QVERIFY(QDir().mkpath(m_pServer->LocalPath(QStringLiteral("/bugreport"))));
  m_nQuits = 0;
  QMutexLocker locker(&g_messagesLock);
  g_messages.clear();
}

void tst_BugReport::cleanup()
{
  m_pServer.reset();
  m_pFolder.reset();
}

void tst_BugReport::SetServer(const QString& strAddress)
{
  // The local QSettings writes its changes when it is destroyed, so the file is complete when this
  // method returns.
  QSettings defaults(m_pFolder->DefaultConfigPath(), QSettings::IniFormat);
  defaults.setValue(QStringLiteral("vns.bugreport/server"), strAddress);
}

void tst_BugReport::SetUserId(const QString& strId)
{
  QSettings users(Program() + QStringLiteral("/Data/com.vns.users.ini"), QSettings::IniFormat);
  // The id is found in two steps: lastlogin names "alice", and the entry of that name holds the
  // id.
  users.setValue(QStringLiteral("vns.account/lastlogin"), QStringLiteral("alice"));
  users.setValue(QStringLiteral("vns.loginname.id/alice"), strId);
}

std::unique_ptr<VNBugReport> tst_BugReport::MakeReport()
{
  VNBugReportOptions options;
  options.strProgramFolder = Program();
  options.startTime = QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59));
  // Short enough that a command without an answer fails well before ConfirmBox runs out of tries.
  options.nCommandTimeoutMs = 3000;
  // Records the quit instead of ending the test program. The lambda uses the fixture, which
  // outlives the reporters because each is a local of its test.
  options.fnQuit = [this]() {
    ++m_nQuits;
    m_quitAt.start();
  };
  return std::make_unique<VNBugReport>(options);
}

qint64 tst_BugReport::RunBox(VNBugReport* report, std::function<bool()> fnReady)
{
  QElapsedTimer confirmed;
  m_strBoxText.clear();
  // Has to be armed first, because ShowCrashMessage returns only after the box is closed.
  ConfirmBox(fnReady, &confirmed, &m_strBoxText);
  report->ShowCrashMessage();
  // An invalid timer means that the box was never confirmed. The result -1 then fails the callers'
  // lower bound of 900.
  if (!confirmed.isValid())
    return -1;
  if (!QTest::qWaitFor([this]() { return m_nQuits > 0; }, WAIT_MS))
    return -1;
  // Both timers are read now, so their difference is the gap between their starts: 1500 ms since
  // the confirmation less 480 ms since the quit gives 1020 ms.
  return confirmed.elapsed() - m_quitAt.elapsed();
}

QStringList tst_BugReport::Uploaded() const
{
  QStringList files;
  const QString base = m_pServer->LocalPath(QStringLiteral("/bugreport"));
  // Only files are listed, so a report folder that was made but stayed empty does not appear here.
  QDirIterator it(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    files << QDir(base).relativeFilePath(it.next());
  files.sort();
  return files;
}

// The logs, packed with 7-Zip, reach a new folder below "/bugreport" while
// the box is open; the program ends a second after the box is confirmed.
void tst_BugReport::reportUploaded()
{
  QVERIFY2(m_pServer->Start(), qPrintable(m_pServer->ErrorString()));
  SetServer(m_pServer->Address());
  // Taken before the reporter exists, so the comparison at the end shows that its copy and archive
  // are gone again.
  const QStringList programBefore = Entries(Program());

  auto report = MakeReport();
  qint64 nLargestStep = 0;
  qint64 nLast = 0;
  connect(report->Ftp(), &QFtp::dataTransferProgress, this, [&](qint64 done, qint64) {
    // The signal reports a running total, so the size of one step is the difference from the last
    // value: 5120 followed by 10240 is a step of 5120.
    nLargestStep = qMax(nLargestStep, done - nLast);
    nLast = done;
  });
  QSignalSpy finished(report.get(), &VNBugReport::finish);
  const qint64 nQuitAfter = RunBox(report.get(), [&]() { return report->UploadDone(); });
  // The quit is due one second after the confirmation; 900 leaves room for timer tolerance and
  // 5000 for a slow machine.
  QVERIFY2(nQuitAfter >= 900 && nQuitAfter < 5000, qPrintable(QString::number(nQuitAfter)));
  QCOMPARE(m_nQuits, 1);
  QCOMPARE(finished.count(), 1);
  QCOMPARE(m_strBoxText,
           QStringLiteral("App Crash|<FONT size=4><div><b>For the error occurred, to express my sincere apologies!</b><br/>"
                          "</div>If you encounter problems in use, please contact our customer service staff, thanks."));

  const QString remote = ReportName() + QLatin1Char('/') + ReportName() + QStringLiteral(".7z");
  QCOMPARE(Uploaded(), QStringList(remote));
  QCOMPARE(report->UploadedFile(), QStringLiteral("/bugreport/") + remote);
  QVERIFY(nLast > 0);
  // Sending the file in one go would give a single step as large as the archive and break the
  // upper limit.
  QVERIFY2(nLargestStep > 0 && nLargestStep <= 5120, qPrintable(QString::number(nLargestStep)));

  QTemporaryDir unpacked;
  QProcess unpack;
  unpack.start(QStringLiteral("7z"), {QStringLiteral("x"), QStringLiteral("-o") + unpacked.path(),
                                       m_pServer->LocalPath(QStringLiteral("/bugreport/") + remote)});
  QVERIFY(unpack.waitForFinished(WAIT_MS));
  QCOMPARE(unpack.exitCode(), 0);
  // The archive holds one folder named after the report, and its content must match Logs file by
  // file, subfolders included.
  QCOMPARE(Tree(unpacked.path() + QLatin1Char('/') + ReportName()), Tree(Logs()));
  QCOMPARE(Entries(Program()), programBefore);
}

void tst_BugReport::packing_data()
{
  // An empty packer keeps the staged 7z. In the last column "archive" stands for the .7z name,
  // which depends on the report, and an empty text means that no upload is expected.
  QTest::addColumn<QByteArray>("packer");
  QTest::addColumn<bool>("withLogs");
  QTest::addColumn<QString>("uploaded");

  // Runs the 7z found on the path with the same arguments and then reports exit code 1, which
  // 7-Zip uses for warnings: the archive exists and must still be sent.
  const QByteArray packAndWarn = "#!/bin/sh\n7z \"$@\" >/dev/null\nexit 1\n";
  QTest::newRow("7z cannot start") << QByteArray("not a program\n") << true << "debug.dmp";
  QTest::newRow("7z exits 1") << packAndWarn << true << "archive";
  QTest::newRow("7z exits 2") << QByteArray("#!/bin/sh\nexit 2\n") << true << "debug.dmp";
  QTest::newRow("7z kills itself") << QByteArray("#!/bin/sh\nkill -9 $$\n") << true << "debug.dmp";
  QTest::newRow("no Logs") << QByteArray() << false << "archive";
  QTest::newRow("no dump and no 7z") << QByteArray("not a program\n") << false << "";
}

// One upload at most, whatever 7-Zip does: the archive when it made one,
// else the crash report, else nothing.
void tst_BugReport::packing()
{
  QFETCH(QByteArray, packer);
  QFETCH(bool, withLogs);
  QFETCH(QString, uploaded);
  if (!packer.isEmpty()) {
    const QString path = Program() + QStringLiteral("/7z");
    // Removed first so that the script becomes a new file instead of being written into whatever
    // was staged under this name.
    QFile::remove(path);
    QVERIFY(WriteFile(path, packer));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
  if (!withLogs)
    QVERIFY(QDir(Logs()).removeRecursively());
  QVERIFY2(m_pServer->Start(), qPrintable(m_pServer->ErrorString()));
  SetServer(m_pServer->Address());

  auto report = MakeReport();
  const qint64 nQuitAfter =
      RunBox(report.get(), [&]() { return report->UploadDone() || report->SessionFailed(); });
  QVERIFY2(nQuitAfter >= 900 && nQuitAfter < 5000, qPrintable(QString::number(nQuitAfter)));
  QCOMPARE(m_nQuits, 1);

  const QString folder = ReportName() + QLatin1Char('/');
  if (uploaded.isEmpty()) {
    QCOMPARE(Uploaded(), QStringList());
    QVERIFY(report->SessionFailed());
    // No APPE in the command log means that no upload was even tried, not just that no file
    // arrived.
    QCOMPARE(m_pServer->Log().count(QLatin1String("APPE")), 0);
    return;
  }
  const QString name = uploaded == QLatin1String("archive") ? ReportName() + QStringLiteral(".7z") : uploaded;
  QCOMPARE(Uploaded(), QStringList(folder + name));
  QCOMPARE(m_pServer->Log().count(QLatin1String("APPE")), 1);
  QVERIFY(report->UploadDone());
  // After a successful upload both local products must be gone, also when the dump was sent in
  // place of the archive.
  QVERIFY(!QFileInfo::exists(report->LocalReportFolder()));
  QVERIFY(!QFileInfo::exists(report->ArchivePath()));
  if (uploaded == QLatin1String("debug.dmp"))
    QCOMPARE(ReadFile(m_pServer->LocalPath(QStringLiteral("/bugreport/") + folder + name)),
             ReadFile(Logs() + QStringLiteral("/debug.dmp")));
  // Without Logs the archive still arrives, holding just an empty report folder.
  if (!withLogs) {
    QTemporaryDir unpacked;
    QProcess unpack;
    unpack.start(QStringLiteral("7z"), {QStringLiteral("x"), QStringLiteral("-o") + unpacked.path(),
                                         m_pServer->LocalPath(QStringLiteral("/bugreport/") + folder + name)});
    QVERIFY(unpack.waitForFinished(WAIT_MS));
    QCOMPARE(Entries(unpacked.path()), QStringList(ReportName()));
    QCOMPARE(Entries(unpacked.path() + QLatin1Char('/') + ReportName()), QStringList());
    // The reporter must not put a dump of its own into Logs either.
    QVERIFY(!QFileInfo::exists(Logs() + QStringLiteral("/debug.dmp")));
  }
}

void tst_BugReport::sessionFails_data()
{
  QTest::addColumn<QString>("fault");
  // "APPE" marks the row that gets as far as the upload and so leaves local files; the other rows
  // must stop before packing.
  QTest::addColumn<QString>("lastCommand");

  QTest::newRow("no bugreport folder") << "nofolder" << "CWD";
  QTest::newRow("refused login") << "password" << "";
  QTest::newRow("read-only account") << "readonly" << "APPE";
}

// A refusal ends the session: no further command, nothing counted done, and
// what was made locally stays for a later look.
void tst_BugReport::sessionFails()
{
  QFETCH(QString, fault);
  QFETCH(QString, lastCommand);
  // Each fault is set at the point where it can work: folder and permissions before the server
  // starts, the password after the address is written.
  if (fault == QLatin1String("nofolder"))
    QVERIFY(QDir(m_pServer->LocalPath(QStringLiteral("/bugreport"))).removeRecursively());
  if (fault == QLatin1String("readonly"))
    m_pServer->SetPermissions(QStringLiteral("elr"));
  QVERIFY2(m_pServer->Start(), qPrintable(m_pServer->ErrorString()));
  SetServer(m_pServer->Address());
  if (fault == QLatin1String("password")) {
    QSettings defaults(m_pFolder->DefaultConfigPath(), QSettings::IniFormat);
    // Overrides the password in the same file as the server address; the other tests write no
    // password at all.
    defaults.setValue(QStringLiteral("vns.bugreport/password"), QStringLiteral("wrong"));
  }

  auto report = MakeReport();
  QSignalSpy finished(report.get(), &VNBugReport::finish);
  const qint64 nQuitAfter = RunBox(report.get(), [&]() { return report->SessionFailed(); });
  QVERIFY2(nQuitAfter >= 900 && nQuitAfter < 5000, qPrintable(QString::number(nQuitAfter)));
  QVERIFY(!report->UploadDone());
  // The finish signal belongs to a completed upload, so a failed session ends the program without
  // it.
  QCOMPARE(finished.count(), 0);
  QCOMPARE(Uploaded(), QStringList());
  const QString log = m_pServer->Log();
  // The bracket before and the space after the verb tie the match to a command in the log, so a
  // file name containing the same letters does not count. None of these verbs may appear: they
  // delete, rename or overwrite on the server.
  for (const char* verb : {"DELE", "RMD", "RNFR", "STOR"})
    QVERIFY2(!log.contains(QStringLiteral("] %1 ").arg(QLatin1String(verb))), qPrintable(log));
  if (lastCommand == QLatin1String("APPE")) {
    // Packed before the refusal: the archive and the copy stay.
    QVERIFY(QFileInfo::exists(report->ArchivePath()));
    QVERIFY(QFileInfo(report->LocalReportFolder()).isDir());
  } else {
    // With the session refused this early, nothing may be created on the server or packed locally.
    QVERIFY(!log.contains(QLatin1String("MKD")));
    QVERIFY(!QFileInfo::exists(report->ArchivePath()));
  }
  QMutexLocker locker(&g_messagesLock);
  // The password must not reach the debug output, even while a login is being refused.
  for (const QString& line : qAsConst(g_messages))
    QVERIFY2(!line.contains(QLatin1String(PASSWORD)), qPrintable(line));
}

// A server that stops answering fails the command after its time limit; the
// program still ends after the box.
void tst_BugReport::stallingServer()
{
  VNScriptedFtpServer server;
  server.SetAccount(QLatin1String(USER), QLatin1String(PASSWORD));
  // Login still works; the silence begins at the change of folder, so it is the command limit of
  // 3000 ms that ends the session.
  server.Script(QStringLiteral("CWD"), VNScriptedFtpServer::Silent);
  QVERIFY(server.Listen());
  SetServer(server.Address());

  auto report = MakeReport();
  const qint64 nQuitAfter = RunBox(report.get(), [&]() { return report->SessionFailed(); });
  // The limit has already passed when the box is confirmed, so the same bounds hold here as with
  // an answering server.
  QVERIFY2(nQuitAfter >= 900 && nQuitAfter < 5000, qPrintable(QString::number(nQuitAfter)));
  QVERIFY(!report->UploadDone());
  QVERIFY(!QFileInfo::exists(report->ArchivePath()));
  QVERIFY(!QFileInfo::exists(report->LocalReportFolder()));
}

void tst_BugReport::hostileAccountName_data()
{
  QTest::addColumn<QString>("id");
  // The expected folder part: dots, slashes, line breaks and spaces each turn into one underscore,
  // so the six characters "../../" become six underscores. Letters of other scripts stay.
  QTest::addColumn<QString>("folder");

  QTest::newRow("parent path") << "../../x" << "______x";
  QTest::newRow("slash") << "a/b" << "a_b";
  QTest::newRow("dots") << ".." << "__";
  QTest::newRow("command in the name") << "x\r\nDELE y" << "x__DELE_y";
  QTest::newRow("other script") << QString::fromUtf8("名前") << QString::fromUtf8("名前");
  QTest::newRow("empty") << "" << "";
  QTest::newRow("dot") << "a.b" << "a_b";
}

// The account id only ever names one new folder directly below "/bugreport"
// and a folder directly in the program folder.
void tst_BugReport::hostileAccountName()
{
  QFETCH(QString, id);
  QFETCH(QString, folder);
  SetUserId(id);
  QVERIFY2(m_pServer->Start(), qPrintable(m_pServer->ErrorString()));
  SetServer(m_pServer->Address());
  // These three listings are compared again at the end, so an entry that escapes to the server's
  // root, the staged root or the program folder is noticed.
  const QStringList serverRoot = Entries(m_pServer->Root());
  const QStringList programBefore = Entries(Program());
  const QStringList rootBefore = Entries(m_pFolder->Root());

  auto report = MakeReport();
  // UserId keeps the raw text; only the names built from it are changed.
  QCOMPARE(report->UserId(), id);
  QCOMPARE(report->LocalReportFolder(), Program() + QLatin1Char('/') + ReportName(folder));
  QStringList seenLocally;
  QTimer watch;
  // The reporter removes its folder and archive after the upload, so a comparison at the end would
  // miss a wrongly named one. Looking every 5 ms while RunBox waits records the short-lived
  // entries.
  connect(&watch, &QTimer::timeout, this, [&]() {
    for (const QString& entry : Entries(Program()))
      if (!programBefore.contains(entry) && !seenLocally.contains(entry))
        seenLocally << entry;
  });
  watch.start(5);
  const qint64 nQuitAfter = RunBox(report.get(), [&]() { return report->UploadDone() || report->SessionFailed(); });
  watch.stop();
  QVERIFY2(nQuitAfter >= 900, qPrintable(QString::number(nQuitAfter)));
  QVERIFY(report->UploadDone());

  const QString name = ReportName(folder);
  // The FTP engine sends command lines in Latin-1, as FTP clients of its kind do.
  const QString remoteName = QString::fromLatin1(name.toLatin1());
  QCOMPARE(Uploaded(), QStringList(remoteName + QLatin1Char('/') + remoteName + QStringLiteral(".7z")));
  QCOMPARE(Entries(m_pServer->LocalPath(QStringLiteral("/bugreport"))), QStringList(remoteName));
  QCOMPARE(Entries(m_pServer->Root()), serverRoot);
  QCOMPARE(Entries(m_pFolder->Root()), rootBefore);
  QCOMPARE(Entries(Program()), programBefore);
  // The report folder and its archive are the only names that may have appeared, even for a
  // moment.
  for (const QString& entry : qAsConst(seenLocally))
    QVERIFY2(entry == name || entry == name + QStringLiteral(".7z"), qPrintable(entry));
  const QString log = m_pServer->Log();
  for (const char* verb : {"DELE", "RMD", "RNFR", "STOR"})
    QVERIFY2(!log.contains(QStringLiteral("] %1 ").arg(QLatin1String(verb))), qPrintable(log));
  QMutexLocker locker(&g_messagesLock);
  for (const QString& line : qAsConst(g_messages))
    QVERIFY2(!line.contains(QLatin1String(PASSWORD)), qPrintable(line));
}

// Without a server of its own the reporter uses the service's FTP server of
// the last server the client used; with neither it uploads nothing.
void tst_BugReport::serverFromTheServiceConfiguration()
{
  QVERIFY2(m_pServer->Start(), qPrintable(m_pServer->ErrorString()));
  SetServer(QString());
  {
    // The block ends the life of both QSettings objects, so their files are written before the
    // reporter reads them.
    QSettings users(Program() + QStringLiteral("/Data/com.vns.users.ini"), QSettings::IniFormat);
    // The value "s7" selects the group vns.web.s7 in the main configuration, where the address is
    // looked up.
    users.setValue(QStringLiteral("vns.general/currentserver"), QStringLiteral("s7"));
    QSettings main(Program() + QStringLiteral("/Conf/com.vns.zqclient.ini"), QSettings::IniFormat);
    main.setValue(QStringLiteral("vns.web.s7/ftpserver"), m_pServer->Address());
  }
  auto report = MakeReport();
  // No box is shown here, so this also proves that the upload does not wait for ShowCrashMessage.
  QTRY_VERIFY_WITH_TIMEOUT(report->UploadDone(), WAIT_MS);
  QCOMPARE(Uploaded().size(), 1);

  {
    QSettings users(Program() + QStringLiteral("/Data/com.vns.users.ini"), QSettings::IniFormat);
    users.remove(QStringLiteral("vns.general/currentserver"));
  }
  auto second = MakeReport();
  // Checked without running the event loop: with no address to be found, the session has failed by
  // the time the constructor returns.
  QVERIFY(second->SessionFailed());
}

void tst_BugReport::wrongCommandLine_data()
{
  // Each row misses the one accepted form, a single argument "ZQ" in upper case.
  QTest::addColumn<QStringList>("arguments");
  QTest::newRow("none") << QStringList();
  QTest::newRow("lower case") << QStringList{"zq"};
  QTest::newRow("a second argument") << QStringList{"ZQ", "x"};
}

void tst_BugReport::wrongCommandLine()
{
  QFETCH(QStringList, arguments);
  QVERIFY2(m_pServer->Start(), qPrintable(m_pServer->ErrorString()));
  SetServer(m_pServer->Address());
  QProcess process;
  process.setProcessEnvironment(m_pFolder->Environment());
  process.start(Program() + QStringLiteral("/vns_bugreport"), arguments);
  QVERIFY(process.waitForStarted(WAIT_MS));
  const bool bEnded = process.waitForFinished(WAIT_MS);
  // The process is ended before the check, because a failing QVERIFY leaves the function at once.
  if (!bEnded)
    VNEndProcess(process);
  QVERIFY(bEnded);
  QCOMPARE(process.exitStatus(), QProcess::NormalExit);
  QCOMPARE(process.exitCode(), 0);
  // Exit code 0 alone would not show that nothing was done; without a USER command there was no
  // login either.
  QVERIFY2(!m_pServer->Log().contains(QLatin1String("USER")), qPrintable(m_pServer->Log()));
  // The four entries written by init, with nothing added or removed.
  QCOMPARE(Entries(Logs()).size(), 4);
}

// The host's crash starts the real reporter, which gets the logs to the server.
void tst_BugReport::crashingHost()
{
  QVERIFY(m_pFolder->AddPlugin(QStringLiteral("com.vns.controller_2.0.0.so")));
  QVERIFY(m_pFolder->AddPlugin(QStringLiteral("com.vns.testportal_1.0.0.so")));
  QVERIFY(m_pFolder->AddPlugin(QStringLiteral("com.vns.testcrasher_1.0.0.so")));
  QVERIFY(m_pFolder->SetDefault(QStringLiteral("vns.general/portal"), QStringLiteral("com.vns.testportal_1.0.0")));
  QVERIFY(QFile::remove(Logs() + QStringLiteral("/debug.dmp")));
  QVERIFY2(m_pServer->Start(), qPrintable(m_pServer->ErrorString()));
  SetServer(m_pServer->Address());

  VNHostProcess host(*m_pFolder);
  QVERIFY(host.Start());
  QVERIFY2(host.WaitForFinished(60000), qPrintable(host.Output()));
  // The host must really die from the crash; an orderly exit would not exercise the path that
  // starts the reporter.
  QVERIFY2(host.Process().exitStatus() == QProcess::CrashExit, qPrintable(host.Output()));

  const QString reporterPath = Program() + QStringLiteral("/vns_bugreport");
  QList<VNProcessInfo> reporters;
  const auto findReporters = [&]() {
    reporters.clear();
    const QList<VNProcessInfo> all = VNProcess::List();
    for (const VNProcessInfo& info : all) {
      // The reporter is started by the host, so the test has no QProcess for it. The link under
      // /proc gives the path of the running program, and the staged path tells this reporter from
      // others on the machine.
      if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(info.nPid)).symLinkTarget() == reporterPath)
        reporters << info;
    }
    return !reporters.isEmpty();
  };
  const bool bUploaded = QTest::qWaitFor([&]() {
    const QStringList files = Uploaded();
    // The reporter must still be running when the archive is there, since nobody confirms its box.
    return files.size() == 1 && files.first().endsWith(QLatin1String(".7z")) && findReporters();
  }, 60000);
  // Looked up again because the wait can time out before findReporters was reached. Killing comes
  // before the checks, so a failed test leaves no reporter with an open box behind.
  findReporters();
  for (const VNProcessInfo& info : qAsConst(reporters))
    VNProcess::Kill(info);
  QVERIFY2(bUploaded, qPrintable(Uploaded().join(' ') + m_pServer->Log()));
  QCOMPARE(reporters.size(), 1);
  // Waits until the killed process has really gone, so it no longer uses the staged folder that
  // cleanup removes.
  QVERIFY(QTest::qWaitFor([&]() { return !VNProcess::IsSame(reporters.first()); }, 10000));
}

QTEST_MAIN(tst_BugReport)
#include "tst_bugreport.moc"
