/*
 * Runs the file-transfer service against local peers and compares what arrives byte for byte. The
 * usual course is to write settings into a VNFileTransferFixture, start it, sign in, request the
 * allowed types where a path other than FTP is wanted, hand files over and wait for their
 * outcomes. VNTransferResults keeps those outcomes by identifier, so it has to exist before the
 * first file is handed in. Two tests use a bare VNFileTransfer to see what happens when set-up is
 * lacking, and one runs the command-line tool as a process of its own. The last test mixes these
 * actions at random and checks only what must hold in any order.
 */
#include "ruxo_test_support.h"
#include "vns_communicationinterface.h"
#include "vns_filetransfer.h"
#include "vns_filetransferfixture.h"
#include "vns_filetransferinterface.h"
#include "vns_stagedfolder.h"
#include "vns_transferresults.h"
#include "vns_transsettings.h"
#include "vns_signalwait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Two minutes in milliseconds for waits on real transfers. Requests that are refused without a
// transfer get 10000 instead.
const int TRANSFER_WAIT_MS = 120000;

// The identifier is the key under which the outcome is looked up later, and jobId is what Stop
// addresses. The two counters are the same for every item, also when a test hands over many files.
QVariantMap UploadItem(const QString& strId, const QString& strJob, const QString& strSrc, const QString& strDest)
{
  return {{"identifier", strId}, {"jobId", strJob}, {"srcFile", strSrc}, {"destFile", strDest},
          {"userName", VNFileTransferFixture::USER_NAME}, {"totalFiles", 1}, {"finishedFiles", 0}};
}

// A download has the same keys; srcFile is the remote path.
QVariantMap DownloadItem(const QString& strId, const QString& strJob, const QString& strRemote,
                         const QString& strLocal)
{
  return UploadItem(strId, strJob, strRemote, strLocal);
}

// The content depends only on size and seed, so a run can be repeated, and different seeds give
// files that cannot be mistaken for one another. Missing folders are created first; size 0 skips
// the loop and leaves an empty file.
bool WriteFile(const QString& strPath, qint64 nSize, quint32 nSeed)
{
  QDir().mkpath(QFileInfo(strPath).absolutePath());
  QFile file(strPath);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  QRandomGenerator generator(nSeed);
  QByteArray block(64 * 1024, Qt::Uninitialized);
  for (qint64 nLeft = nSize; nLeft > 0;) {
    // The last chunk is cut to what is left: 65537 bytes are written as 65536 and then 1.
    const int nChunk = int(qMin<qint64>(nLeft, block.size()));
    // fillRange works in 32-bit words. The block's 65536 bytes are exactly 16384 of them, so none
    // of the uninitialised memory reaches the file.
    generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    if (file.write(block.constData(), nChunk) != nChunk)
      return false;
    nLeft -= nChunk;
  }
  return true;
}

// A file that cannot be opened yields a marker, so it does not compare equal to an empty one. Two
// missing files would compare equal, which is why the tests verify that the source was written.
QByteArray Content(const QString& strPath)
{
  QFile file(strPath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The file called strName somewhere below strFolder, or empty.
QString FindBelow(const QString& strFolder, const QString& strName)
{
  // The name is used as a wildcard pattern and the first hit is returned, so callers pass plain
  // names that occur once below the folder.
  QDirIterator it(strFolder, {strName}, QDir::Files, QDirIterator::Subdirectories);
  return it.hasNext() ? it.next() : QString();
}

// The files of ids that have no outcome yet, each with the last lines the
// service's log holds about it: which path took it and how far it got.
QString NotEnded(const VNTransferResults& results, const QStringList& ids, const QString& strLog)
{
  const QStringList lines = strLog.split(QLatin1Char('\n'));
  QStringList parts;
  for (const QString& strId : ids) {
    if (results.Count(strId) > 0)
      continue;
    // The word boundaries keep "u1" from matching the lines about "u12". The identifier is escaped
    // so that it is searched for literally.
    const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(strId)));
    QStringList said;
    for (const QString& strLine : lines) {
      if (strLine.contains(word))
        said << strLine.trimmed();
    }
    // Only the last four lines are kept: of ten lines mid() starts at 6, and with two lines qMax
    // holds the start at 0 and both are shown.
    parts << QStringLiteral("%1: %2").arg(strId, said.isEmpty() ? QStringLiteral("<nothing logged>")
                                                                : said.mid(qMax(0, said.size() - 4)).join(" | "));
  }
  return parts.join(QStringLiteral("; "));
}

} // namespace

// The file-transfer plugin in the framework with the real settings, logger
// and communication services, against the local render-farm service and
// real peers on loopback.
class tst_FileTransfer : public QObject
{
  Q_OBJECT

private slots:
  // Qt Test calls this slot once before the others, which then run in the order they are declared.
  // A slot whose name ends in _data fills the table for the slot of the same name without that
  // ending.
  void initTestCase();

  void ftpWaitsForSignInThenRoundTrips();
  void workerMaxima_data();
  void workerMaxima();
  void usersFileKeepsEveryWrite();
  void callBeforeInit();
  void missingService_data();
  void missingService();
  void badInput_data();
  void badInput();
  void typeSwitch();
  void allowedTypeKeys_data();
  void allowedTypeKeys();
  void rateSettings_data();
  void rateSettings();
  void stopMidTransfer_data();
  void stopMidTransfer();
  void toolRoundTrip();
  void randomSequence();
};

void tst_FileTransfer::initTestCase()
{
  VNRegisterParametersType();
  // QSignalSpy can record an argument only if its type is known to the meta-object system. The
  // spies in rateSettings depend on this registration.
  qRegisterMetaType<TRANS_SETTINGS>("TRANS_SETTINGS");
}

// Files handed in before the sign-in wait for it; the sign-in reply gives
// both queues the host and the account; 50 files of every size, nested and
// with names outside ASCII, go up and come back byte for byte.
void tst_FileTransfer::ftpWaitsForSignInThenRoundTrips()
{
  VNFileTransferFixture fixture;
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  VNTransferResults results(fixture.ServiceObject());
  QTemporaryDir local;

  // Thirteen fixed sizes, from the empty file over both sides of 512, 1024 and 65536 up to 20 MiB.
  // The other 37 files get sizes below 300 KiB from a generator with a fixed seed, so they are the
  // same in each run.
  const QList<qint64> sizes{0, 1, 511, 512, 1023, 1024, 4095, 65535, 65536, 65537, 1 << 20, 3 * (1 << 20) + 7,
                            20 * (1 << 20)};
  QStringList ids;
  QMap<QString, QString> sources;
  QMap<QString, QString> remotes;
  QRandomGenerator sizeGenerator(1234);
  for (int i = 0; i < 50; ++i) {
    const qint64 nSize = i < sizes.size() ? sizes.at(i) : qint64(sizeGenerator.bounded(300 * 1024));
    // The two remainders spread the files over twelve nested folders whose names hold a space and
    // letters outside ASCII: i = 5 gives "Grüße 1/目录 2/файл_5.bin".
    const QString strRelative =
        QStringLiteral("Grüße %1/目录 %2/файл_%3.bin").arg(i % 4).arg(i % 3).arg(i);
    const QString strId = QStringLiteral("u%1").arg(i);
    sources[strId] = local.filePath(QStringLiteral("src/") + strRelative);
    remotes[strId] = QStringLiteral("/up/") + strRelative;
    QVERIFY(WriteFile(sources[strId], nSize, quint32(i + 1)));
    ids << strId;
  }

  // This one file is handed over before there is an account or host to use; the other 49 follow
  // after the sign-in.
  fixture.Service()->Upload(UploadItem(ids.first(), "J1", sources[ids.first()], remotes[ids.first()]));
  QVERIFY(fixture.SignIn());
  // The waiting file must not have ended by the time the sign-in is through, not even with an
  // error.
  QCOMPARE(results.Count(ids.first()), 0);
  for (const QString& strId : ids.mid(1))
    fixture.Service()->Upload(UploadItem(strId, "J1", sources[strId], remotes[strId]));
  QVERIFY2(results.WaitFor(ids, TRANSFER_WAIT_MS), qPrintable(QString::number(results.All().size())));
  for (const QString& strId : qAsConst(ids)) {
    QVERIFY2(results.Succeeded(strId), qPrintable(strId + ": " + results.Outcome(strId)));
    // The peer's storage is read directly, so the upload is proved without relying on the download
    // that follows.
    QCOMPARE(Content(fixture.Ftp().LocalPath(remotes[strId])), Content(sources[strId]));
  }

  QStringList downloads;
  for (const QString& strId : qAsConst(ids)) {
    // The remote path is repeated below "back", which keeps the returned files apart from the
    // sources. The "d" before each identifier keeps the outcomes apart too: "u5" comes back as
    // "du5".
    const QString strBack = local.filePath(QStringLiteral("back") + remotes[strId]);
    fixture.Service()->Download(DownloadItem("d" + strId, "J2", remotes[strId], strBack));
    downloads << "d" + strId;
  }
  QVERIFY(results.WaitFor(downloads, TRANSFER_WAIT_MS));
  for (const QString& strId : qAsConst(ids)) {
    QVERIFY2(results.Succeeded("d" + strId), qPrintable(strId + ": " + results.Outcome("d" + strId)));
    QCOMPARE(Content(local.filePath(QStringLiteral("back") + remotes[strId])), Content(sources[strId]));
  }
  QVERIFY(results.Repeated().isEmpty());
  const QString strLog = fixture.LogText();
  // The password has been used for the sign-in and both directions by now, and none of that may
  // have put it into the log.
  QVERIFY(!strLog.contains(QLatin1String(VNFileTransferFixture::PASSWORD)));
}

void tst_FileTransfer::workerMaxima_data()
{
  QTest::addColumn<QVariant>("stored");
  QTest::addColumn<int>("expected");
  // The invalid QVariant means that the key is not written at all. A value below 1 ends up as 3
  // and not as the nearer bound 1: both 0 and -2 become 3, just as 7 does, while 1 and 2 stay.
  QTest::newRow("absent") << QVariant() << 3;
  QTest::newRow("0") << QVariant(0) << 3;
  QTest::newRow("negative") << QVariant(-2) << 3;
  QTest::newRow("7") << QVariant(7) << 3;
  QTest::newRow("2") << QVariant(2) << 2;
  QTest::newRow("1") << QVariant(1) << 1;
}

// The worker counts are clamped to 1..3 when the service starts and the
// clamped value is written back to the users file.
void tst_FileTransfer::workerMaxima()
{
  QFETCH(QVariant, stored);
  QFETCH(int, expected);
  VNFileTransferFixture fixture;
  fixture.SetWithoutFtp();
  // For the "absent" row both keys are left out, so the value found afterwards comes from the
  // service's default.
  if (stored.isValid()) {
    fixture.SetUsersValue("vns.ftp/maxupload", stored);
    fixture.SetUsersValue("vns.ftp/maxdownload", stored);
  }
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  // Start alone must bring about the correction; no sign-in and no transfer takes place in this
  // test. Both directions are checked, as each has its own key.
  QCOMPARE(fixture.UsersValue("vns.ftp/maxupload").toInt(), expected);
  QCOMPARE(fixture.UsersValue("vns.ftp/maxdownload").toInt(), expected);
}

// The FTP workers correct the upload block size through the settings
// service, the users file's one writer: uploads running while the client
// writes its settings lose none of them, and text outside ASCII stays as it
// was written (a second INI object of the file, reached by another name,
// once read it as Latin-1 and saved it back garbled).
void tst_FileTransfer::usersFileKeepsEveryWrite()
{
  VNFileTransferFixture fixture;
  fixture.SetProgramFolderThroughLink();
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  VNTransferResults results(fixture.ServiceObject());
  QTemporaryDir local;
  const QString strFolder = QStringLiteral("/srv/Grüße/目录");
  // Text outside ASCII is stored before the uploads begin, so that any later rewrite of the file
  // has a chance to damage it.
  fixture.WriteUsersValue("vns.account.ann/renderoutput", strFolder);
  // On disk as the settings service saves it (UTF-8) before any upload reads the file.
  QTRY_VERIFY_WITH_TIMEOUT(Content(fixture.UsersFile()).contains(strFolder.toUtf8()), 10000);

  QVERIFY(fixture.SignIn());
  QStringList ids;
  for (int i = 0; i < 6; ++i) {
    const QString strId = QStringLiteral("u%1").arg(i);
    QVERIFY(WriteFile(local.filePath(strId), 300 * 1024 + i, quint32(i + 1)));
    fixture.Service()->Upload(UploadItem(strId, "J", local.filePath(strId), "/keep/" + strId));
    ids << strId;
  }
  // The forty keys are written while the six uploads are under way. Each value equals its index,
  // so a lost write and a mixed-up one both show; processEvents lets the service's signals through
  // between two writes.
  const int nKeys = 40;
  for (int i = 0; i < nKeys; ++i) {
    fixture.WriteUsersValue(QStringLiteral("vns.keep/k%1").arg(i), i);
    QCoreApplication::processEvents();
  }
  QVERIFY(results.WaitFor(ids, TRANSFER_WAIT_MS));
  for (const QString& strId : qAsConst(ids))
    QVERIFY2(results.Succeeded(strId), qPrintable(strId + ": " + results.Outcome(strId)));

  QCOMPARE(fixture.UsersValue("vns.account.ann/renderoutput").toString(), strFolder);
  // The test itself does not set this key. It is the block size the FTP workers correct, so
  // finding it shows that they wrote to the file in the same period.
  QCOMPARE(fixture.UsersValue("vns.ftp/buffersize").toInt(), 100);
  // Reads the INI file without going through the settings service. The codec is set before the
  // value is read, because Qt 5 otherwise takes the bytes of an INI file as Latin-1.
  auto onDisk = [&fixture](const QString& strKey) {
    QSettings users(fixture.UsersFile(), QSettings::IniFormat);
    users.setIniCodec("UTF-8");
    return users.value(strKey);
  };
  // The file on disk can lag behind the service, hence the retry for up to 10 seconds. The
  // comparisons after it do not wait any more.
  QTRY_COMPARE_WITH_TIMEOUT(onDisk("vns.ftp/buffersize").toInt(), 100, 10000);
  QCOMPARE(onDisk("vns.account.ann/renderoutput").toString(), strFolder);
  for (int i = 0; i < nKeys; ++i)
    QCOMPARE(onDisk(QStringLiteral("vns.keep/k%1").arg(i)).toInt(), i);
}

// A service that was never initialised has no queue to hand a file to: each
// request ends at once with an error, and Stop finds nothing.
void tst_FileTransfer::callBeforeInit()
{
  // Made directly, without a framework and without Init, which is the state under test.
  VNFileTransfer service;
  VNTransferResults results(&service);
  QTemporaryDir local;
  QVERIFY(WriteFile(local.filePath("a.bin"), 10, 1));
  service.Upload(UploadItem("u1", "J", local.filePath("a.bin"), "/a.bin"));
  service.Download(DownloadItem("d1", "J", "/a.bin", local.filePath("b.bin")));
  // Stop returns how many files it found. The two requests above were refused and never queued, so
  // there is nothing to count.
  QCOMPARE(service.Stop("J", "upload"), 0);
  QVERIFY(results.WaitFor({"u1", "d1"}, 10000));
  QCOMPARE(results.Outcome("u1"), QString("file transfer service is not initialised"));
  QCOMPARE(results.Outcome("d1"), QString("file transfer service is not initialised"));
}

void tst_FileTransfer::missingService_data()
{
  QTest::addColumn<QStringList>("plugins");
  QTest::addColumn<QString>("module");
  // In this row and the next the communication service is absent as well, yet the expected line
  // names the other module. The rows therefore also fix that communication is not the first one
  // reported.
  QTest::newRow("settings") << QStringList{"com.vns.logger_1.0.0"} << "com.vns.settings";
  QTest::newRow("logger") << QStringList{"com.vns.settings_2.0.0"} << "com.vns.logger";
  QTest::newRow("communication") << QStringList{"com.vns.logger_1.0.0", "com.vns.settings_2.0.0"}
                                 << "com.vns.communication";
}

// A service the file-transfer service cannot start without makes Init fail
// with a critical line naming it; the service stays uninitialised.
void tst_FileTransfer::missingService()
{
  QFETCH(QStringList, plugins);
  QFETCH(QString, module);
  VNTestFramework framework;
  QVERIFY2(framework.Start(plugins), qPrintable(framework.ErrorString()));
  VNFileTransfer service;
  // Has to stand before the call that prints the line. Qt Test fails the test if the announced
  // message does not come, so this is a check and not only a filter.
  QTest::ignoreMessage(QtCriticalMsg,
                       qPrintable(QStringLiteral("[com.vns.filetransfer] Module %1 is invalid").arg(module)));
  QCOMPARE(service.Init(framework.Properties()), VN_RET_FAILED);
  VNTransferResults results(&service);
  // The source is a folder, which would be an error of its own. The expected text shows that the
  // lack of set-up is reported before the source is examined.
  service.Upload(UploadItem("u1", "J", framework.ProgramFolder() + "/Conf", "/a.bin"));
  QVERIFY(results.WaitFor({"u1"}, 10000));
  QCOMPARE(results.Outcome("u1"), QString("file transfer service is not initialised"));
}

void tst_FileTransfer::badInput_data()
{
  // Each row breaks one rule of a request and gives the text the outcome must begin with. Sources
  // and targets swap sides for a download: there the source is the remote path.
  QTest::addColumn<bool>("upload");
  QTest::addColumn<QString>("identifier");
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("error");
  // "@" is the local test folder; the peer holds "/keep.bin".
  QTest::newRow("missing source") << true << "b1" << "@/none.bin" << "/keep.bin" << "source file does not exist";
  QTest::newRow("source is a folder") << true << "b1" << "@" << "/keep.bin" << "source is not a file";
  QTest::newRow("empty identifier") << true << "" << "@/a.bin" << "/keep.bin" << "empty identifier";
  // FTP commands end at a line break. Sent as it is, this target would end the first command at
  // "/x.bin" and start a second one that deletes the file the test watches.
  QTest::newRow("CR LF in target") << true << "b1" << "@/a.bin" << "/x.bin\r\nDELE /keep.bin" << "line break in path";
  QTest::newRow("LF in source") << true << "b1" << "@/a.bin\n" << "/keep.bin" << "line break in path";
  // Resolved, this path would be the harmless-looking "/keep.bin"; it is refused because of the
  // ".." itself and not because of where it leads.
  QTest::newRow(".. in target") << true << "b1" << "@/a.bin" << "/sub/../keep.bin" << "\"..\" in path";
  // Here the path would climb out of the test folder on the local side: "sub/.." returns to the
  // folder and the next ".." leaves it.
  QTest::newRow("download .. in local target") << false << "b1" << "/keep.bin" << "@/sub/../../a.bin"
                                                << "\"..\" in path";
  QTest::newRow("download LF in remote") << false << "b1" << "/keep.bin\nDELE /keep.bin" << "@/k.bin"
                                         << "line break in path";
  QTest::newRow("download empty identifier") << false << "" << "/keep.bin" << "@/k.bin" << "empty identifier";
  QTest::newRow("download empty target") << false << "b1" << "/keep.bin" << "" << "empty destination path";
}

// A request that no path can carry safely ends with one clear error and
// leaves the files at the peer as they were.
void tst_FileTransfer::badInput()
{
  QFETCH(bool, upload);
  QFETCH(QString, identifier);
  QFETCH(QString, source);
  QFETCH(QString, target);
  QFETCH(QString, error);

  VNFileTransferFixture fixture;
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  QTemporaryDir local;
  QVERIFY(WriteFile(local.filePath("a.bin"), 1000, 7));
  QVERIFY(WriteFile(fixture.Ftp().LocalPath("/keep.bin"), 5000, 9));
  const QByteArray kept = Content(fixture.Ftp().LocalPath("/keep.bin"));
  // The folder's name is known only at run time, so the rows carry "@" for it. Paths without that
  // sign stay as they are, and the empty target stays empty.
  source.replace("@", local.path());
  target.replace("@", local.path());
  QVERIFY(fixture.SignIn());

  VNTransferResults results(fixture.ServiceObject());
  // Upload and download items have the same keys, so one map serves both directions.
  const QVariantMap item = UploadItem(identifier, "J", source, target);
  if (upload)
    fixture.Service()->Upload(item);
  else
    fixture.Service()->Download(item);
  QVERIFY(results.WaitFor({identifier}, 10000));
  // Only the beginning is compared, so the service may add details such as the path. For the
  // empty-identifier rows the outcome is looked up under the empty string.
  QVERIFY2(results.Outcome(identifier).startsWith(error), qPrintable(results.Outcome(identifier)));
  QCOMPARE(results.All().size(), 1);
  QCOMPARE(results.Count(identifier), 1);

  // A good file after it goes through, so the queue saw nothing of the bad one.
  fixture.Service()->Upload(UploadItem("good", "J", local.filePath("a.bin"), "/good.bin"));
  QVERIFY(results.WaitFor({"good"}, TRANSFER_WAIT_MS));
  QVERIFY2(results.Succeeded("good"), qPrintable(results.Outcome("good")));
  QCOMPARE(Content(fixture.Ftp().LocalPath("/keep.bin")), kept);
  // Asked again after the good file has gone through: a second, late result for the bad request
  // would have been counted by now.
  QCOMPARE(results.Count(identifier), 1);
  // Checks the row with CR LF: the part before the line break must not have been used as a file
  // name.
  QVERIFY(!QFile::exists(fixture.Ftp().LocalPath("/x.bin")));
}

// The user's type takes effect only once the allowed types are known; a
// reply that allows RUXO switches to it, and the sub-center and root-path
// replies make the RUXO path carry files; a reply that no longer allows it
// goes back to FTP and writes that to the users file.
void tst_FileTransfer::typeSwitch()
{
  QTemporaryDir mount;
  QDir(mount.path()).mkpath("ruxo");
  // The RUXO server starts first, because the port it gets is put into the farm's state further
  // down.
  RuxoTest::ServerHost host(mount.path(), {"--app", "zq-test:ruxo"});
  QVERIFY(host.start());

  VNFileTransferFixture fixture;
  fixture.SetMainValue("vns.ruxo/mss", "1024");
  fixture.SetUsersValue("vns.transfer/type", 1);
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  // Tells the farm which address and port to give out for the RUXO path. This precedes the
  // sign-in, so the replies that follow it already carry the local server.
  QVERIFY(fixture.Farm().SetState(
      {{"subcenters", QJsonArray{QJsonObject{{"id", 1}, {"qns", "{base}/quillnest/"},
                                             {"udtServer", QJsonArray{QJsonObject{{"ip", "127.0.0.1"},
                                                                                  {"port", host.port()}}}}}}}}));
  VNTransferResults results(fixture.ServiceObject());
  QSignalSpy modes(fixture.ServiceObject(), SIGNAL(transferModeChanged(int)));
  // The spy is taken before the sign-in, since the root-path reply comes after it without being
  // asked for.
  VNThreadSignalSpy& rootPath = fixture.CommunicationSpy(SIGNAL(RootPathResponse(int, QVariantMap)));
  QTemporaryDir local;
  QVERIFY(WriteFile(local.filePath("one.bin"), 70000, 1));
  QVERIFY(WriteFile(local.filePath("two.bin"), 90000, 2));
  QVERIFY(WriteFile(local.filePath("three.bin"), 1000, 3));

  QVERIFY(fixture.SignIn());
  // The stored type is already 1, but the allowed types have not been requested yet, so this file
  // still goes by FTP and no mode change is signalled.
  fixture.Service()->Upload(UploadItem("f1", "J", local.filePath("one.bin"), "/one.bin"));
  QVERIFY(results.WaitFor({"f1"}, TRANSFER_WAIT_MS));
  QVERIFY2(results.Succeeded("f1"), qPrintable(results.Outcome("f1")));
  QCOMPARE(Content(fixture.Ftp().LocalPath("/one.bin")), Content(local.filePath("one.bin")));
  QVERIFY(modes.isEmpty());

  // The root path must be there before the types are requested. Otherwise the switch could come
  // while the RUXO path is not yet able to carry a file.
  QVERIFY(VNWaitForSignal(rootPath, 20000));
  QCoreApplication::processEvents();
  QVERIFY(fixture.RequestAllowedTypes());
  // Exactly one signal, with 1 as the new type: the reply that allows RUXO makes the stored choice
  // effective.
  QCOMPARE(modes.size(), 1);
  QCOMPARE(modes.first().at(0).toInt(), 1);

  fixture.Service()->Upload(UploadItem("f2", "J", local.filePath("two.bin"), "two.bin"));
  QVERIFY(results.WaitFor({"f2"}, TRANSFER_WAIT_MS));
  QVERIFY2(results.Succeeded("f2"), qPrintable(results.Outcome("f2")));
  // The folder the server puts the file into is not assumed; the file is searched for by name
  // below the mount. That it is absent from the FTP peer then shows which path was used.
  const QString strArrived = FindBelow(mount.path(), "two.bin");
  QVERIFY2(!strArrived.isEmpty(), qPrintable(host.output()));
  QCOMPARE(Content(strArrived), Content(local.filePath("two.bin")));
  QVERIFY(!QFile::exists(fixture.Ftp().LocalPath("/two.bin")));

  QJsonObject account = fixture.Account();
  // Now only Aspera is allowed. The user's choice is RUXO, so the service must fall back to FTP
  // and not move on to the type that happens to be allowed.
  account["transfer_types"] = QJsonObject{{"TRANSMISSION_TYPE_ASPERA", QJsonObject{{"max_upload_speed", 1}}}};
  QVERIFY(fixture.Farm().SetState({{"accounts", QJsonArray{account}}}));
  QVERIFY(fixture.RequestAllowedTypes());
  QCOMPARE(modes.size(), 2);
  QCOMPARE(modes.last().at(0).toInt(), 0);
  // The fallback is stored as well, so the users file agrees with the type in effect.
  QCOMPARE(fixture.UsersValue("vns.transfer/type").toInt(), 0);
  fixture.Service()->Upload(UploadItem("f3", "J", local.filePath("three.bin"), "/three.bin"));
  QVERIFY(results.WaitFor({"f3"}, TRANSFER_WAIT_MS));
  QVERIFY2(results.Succeeded("f3"), qPrintable(results.Outcome("f3")));
  QCOMPARE(Content(fixture.Ftp().LocalPath("/three.bin")), Content(local.filePath("three.bin")));
  QVERIFY(results.Repeated().isEmpty());
}

void tst_FileTransfer::allowedTypeKeys_data()
{
  // "chosen" is what the users file holds at the start, "effective" the type announced by the
  // signal, and "written" what the users file holds in the end.
  QTest::addColumn<int>("chosen");
  QTest::addColumn<QStringList>("keys");
  QTest::addColumn<bool>("failedReply");
  QTest::addColumn<int>("effective"); // -1: no change signalled
  QTest::addColumn<int>("written");
  QTest::addColumn<QJsonValue>("data"); // undefined: the farm's own answer
  const QJsonValue farms(QJsonValue::Undefined);
  QTest::newRow("RUXO allowed") << 1 << QStringList{"TRANSMISSION_TYPE_RUXO"} << false << 1 << 1 << farms;
  QTest::newRow("Aspera allowed") << 2 << QStringList{"TRANSMISSION_TYPE_RUXO", "TRANSMISSION_TYPE_ASPERA"}
                                  << false << 2 << 2 << farms;
  // The keys are compared with regard to case: this one allows nothing, so the choice 1 is
  // replaced by 0, the type in effect before the reply.
  QTest::newRow("lower-case key") << 1 << QStringList{"transmission_type_ruxo"} << false << -1 << 0 << farms;
  QTest::newRow("only Aspera, RUXO chosen") << 1 << QStringList{"TRANSMISSION_TYPE_ASPERA"} << false << -1 << 0
                                            << farms;
  // A failed reply resets the choice to 0 although the account would allow it. This differs from
  // the broken 200 reply below, which leaves the stored 2 alone.
  QTest::newRow("failed reply") << 2 << QStringList{"TRANSMISSION_TYPE_ASPERA"} << true << -1 << 0 << farms;
  QTest::newRow("FTP chosen") << 0 << QStringList{"TRANSMISSION_TYPE_RUXO"} << false << -1 << 0 << farms;
  // A 200 reply whose data is a list: broken, so the stored choice stays.
  QTest::newRow("data not a map") << 2 << QStringList{"TRANSMISSION_TYPE_ASPERA"} << false << -1 << 2
                                  << QJsonValue(QJsonArray{"TRANSMISSION_TYPE_ASPERA"});
}

// Only the exact keys of a successful reply allow a type; a choice that is
// not allowed is replaced by the previous type in the users file.
void tst_FileTransfer::allowedTypeKeys()
{
  QFETCH(int, chosen);
  QFETCH(QStringList, keys);
  QFETCH(bool, failedReply);
  QFETCH(int, effective);
  QFETCH(int, written);
  QFETCH(QJsonValue, data);

  VNFileTransferFixture fixture;
  fixture.SetWithoutFtp();
  QJsonObject types;
  for (const QString& strKey : qAsConst(keys))
    types[strKey] = QJsonObject{{"max_upload_speed", 100}, {"max_download_speed", 100}};
  // Account() gives access to the fixture's own object, so the permissions are changed in place
  // before Start. A test that changes them later has to send them with SetState.
  fixture.Account()["transfer_types"] = types;
  fixture.SetUsersValue("vns.transfer/type", chosen);
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  QSignalSpy modes(fixture.ServiceObject(), SIGNAL(transferModeChanged(int)));
  QVERIFY(fixture.SignIn());
  // The fault is tied to the path of the allowed-types request and puts 1024 where the 200 of a
  // good reply would be.
  if (failedReply)
    QVERIFY(fixture.Farm().AddFault({{"path", "/api/file/TransmissionTypes"}, {"mode", "ret"}, {"ret", 1024}}));
  if (!data.isUndefined())
    QVERIFY(fixture.Farm().AddFault({{"path", "/api/file/TransmissionTypes"},
                                     {"mode", "json"},
                                     {"body", QJsonObject{{"ret", 200}, {"data", data}}}}));
  int nRet = 0;
  QVERIFY(fixture.RequestAllowedTypes(&nRet));
  // The code must be 200 in every row but the failed one. The reply with a list as its data also
  // counts as 200, so it is told apart by its content alone.
  QCOMPARE(nRet == 200, !failedReply);
  if (effective < 0) {
    QVERIFY(modes.isEmpty());
  } else {
    QCOMPARE(modes.size(), 1);
    QCOMPARE(modes.first().at(0).toInt(), effective);
  }
  QCOMPARE(fixture.UsersValue("vns.transfer/type").toInt(), written);
}

// The rate settings reach the RUXO path as stored and the Aspera path in
// kilobits per second, once the allowed types are known.
void tst_FileTransfer::rateSettings_data()
{
  QTest::addColumn<QVariant>("ruxoUpload");
  QTest::addColumn<QVariant>("asperaUpload");
  QTest::addColumn<qint64>("ruxoRate");
  QTest::addColumn<qint64>("asperaRate");
  // The Aspera rate is the stored one times eight: 500 becomes 4000. The RUXO rate is passed on
  // unchanged.
  QTest::newRow("KB/s") << QVariant(500) << QVariant(500) << qint64(500) << qint64(4000);
  // Past an int: read and multiplied in 64 bits.
  QTest::newRow("beyond an int") << QVariant("3000000000") << QVariant(300000000) << qint64(3000000000)
                                 << qint64(2400000000);
  // This is 2 to the power of 32, which would turn into 0 if it were cut to 32 bits anywhere on
  // the way. Times eight it is 34359738368.
  QTest::newRow("4294967296") << QVariant("4294967296") << QVariant("4294967296") << qint64(4294967296)
                              << qint64(34359738368);
  // Text that is no number and a negative rate both end as 0.
  QTest::newRow("no number") << QVariant("fast") << QVariant("-5") << qint64(0) << qint64(0);
}

void tst_FileTransfer::rateSettings()
{
  QFETCH(QVariant, ruxoUpload);
  QFETCH(QVariant, asperaUpload);
  QFETCH(qint64, ruxoRate);
  QFETCH(qint64, asperaRate);
  VNFileTransferFixture fixture;
  fixture.SetWithoutFtp();
  // Upload and download get different modes, and the two paths get them the other way round, so a
  // swapped field would show. The download and minimum rates are different numbers for the same
  // reason.
  fixture.SetUsersValue("vns.ruxo/uploadmode", 1);
  fixture.SetUsersValue("vns.ruxo/downloadmode", 0);
  fixture.SetUsersValue("vns.ruxo/uploadtargetrate", ruxoUpload);
  fixture.SetUsersValue("vns.ruxo/downloadtargetrate", 700);
  fixture.SetUsersValue("vns.aspera/uploadmode", 0);
  fixture.SetUsersValue("vns.aspera/downloadmode", 1);
  fixture.SetUsersValue("vns.aspera/uploadtargetrate", asperaUpload);
  fixture.SetUsersValue("vns.aspera/downloadtargetrate", 300);
  fixture.SetUsersValue("vns.aspera/minrate", 10);
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  QSignalSpy ruxo(fixture.ServiceObject(), SIGNAL(setRUXOArguments(TRANS_SETTINGS)));
  QSignalSpy aspera(fixture.ServiceObject(), SIGNAL(setAsperaArguments(TRANS_SETTINGS)));
  QVERIFY(fixture.SignIn());
  QVERIFY(fixture.RequestAllowedTypes());
  QVERIFY(!ruxo.isEmpty());
  QVERIFY(!aspera.isEmpty());
  // The signal may come more than once, at the start and again after the replies, so the last one
  // is what counts.
  const TRANS_SETTINGS r = ruxo.last().at(0).value<TRANS_SETTINGS>();
  QCOMPARE(r.nUploadMode, 1);
  QCOMPARE(r.nDownloadMode, 0);
  QCOMPARE(qint64(r.nUploadTargetRate), ruxoRate);
  QCOMPARE(qint64(r.nDownloadTargetRate), qint64(700));
  // Only the Aspera group has a minimum rate in this test, so 0 here shows that it does not leak
  // into the RUXO settings. Below it appears as 10 times 8, that is 80.
  QCOMPARE(qint64(r.nMinRate), qint64(0));
  const TRANS_SETTINGS a = aspera.last().at(0).value<TRANS_SETTINGS>();
  QCOMPARE(a.nUploadMode, 0);
  QCOMPARE(a.nDownloadMode, 1);
  QCOMPARE(qint64(a.nUploadTargetRate), asperaRate);
  QCOMPARE(qint64(a.nDownloadTargetRate), qint64(2400));
  // Completes the check of the factor eight on the remaining Aspera rates: 300 has become 2400 and
  // 10 has become 80.
  QCOMPARE(qint64(a.nMinRate), qint64(80));
}

// The ascp programs this process started that are still there.
int AscpChildren()
{
  // Goes through the numeric entries of /proc, one for each process. An ended child that has not
  // been waited for still has its entry and is counted, so 0 means that it was also collected.
  int nCount = 0;
  const QString strParent = QString::number(QCoreApplication::applicationPid());
  const QStringList pids = QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs);
  for (const QString& strPid : pids) {
    QFile stat("/proc/" + strPid + "/stat");
    // A process can vanish between the listing and this open; it is then simply passed over.
    if (!stat.open(QIODevice::ReadOnly))
      continue;
    const QString strStat = QString::fromLatin1(stat.readAll());
    // The line reads like "812 (ascp) S 700 ...", and the name in parentheses may itself hold
    // spaces or parentheses. The fields are therefore split only after the last ")": index 0 is
    // the state "S" and index 1 the parent's number, 700.
    const int nClose = strStat.lastIndexOf(')');
    const QStringList fields = strStat.mid(nClose + 2).split(' ');
    if (strStat.contains("(ascp)") && fields.size() > 1 && fields.at(1) == strParent)
      ++nCount;
  }
  return nCount;
}

void tst_FileTransfer::stopMidTransfer_data()
{
  // The numbers are the values of vns.transfer/type, and each row stops the plugin while that path
  // is busy.
  QTest::addColumn<int>("type");
  QTest::newRow("FTP") << 0;
  QTest::newRow("RUXO") << 1;
  QTest::newRow("Aspera") << 2;
}

// Stopping the plugin while files are on the way ends the transfers, the
// Aspera thread and its ascp, and the service without an abort; what the
// peer already holds stays intact.
void tst_FileTransfer::stopMidTransfer()
{
  QFETCH(int, type);
  QTemporaryDir mount;
  QTemporaryDir asperaRoot;
  QDir(mount.path()).mkpath("ruxo");
  // Child processes take over the environment as it is when they are launched, so these variables
  // are set before the framework starts.
  qputenv("ASCP_REMOTE_ROOT", QFile::encodeName(asperaRoot.path()));
  // The Aspera session comes up and then takes no file: a job that is open
  // for as long as the test likes.
  qputenv("ASCP_STALL", "files");
  RuxoTest::ServerHost host(mount.path(), {"--app", "zq-test:ruxo"});
  QVERIFY(host.start());

  VNFileTransferFixture fixture;
  // Slows the FTP peer down so that the upload is still under way when the framework is stopped.
  fixture.Ftp().SetThrottle(256 * 1024);
  fixture.Account()["transfer_types"] =
      QJsonObject{{"TRANSMISSION_TYPE_RUXO", QJsonObject{{"max_upload_speed", 100}}},
                  {"TRANSMISSION_TYPE_ASPERA", QJsonObject{{"max_upload_speed", 100}}}};
  fixture.SetMainValue("vns.web.s1/asperaserver", "127.0.0.1");
  fixture.SetMainValue("vns.ruxo/mss", "1024");
  fixture.SetUsersValue("vns.transfer/type", type);
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  QVERIFY(fixture.Farm().SetState(
      {{"subcenters", QJsonArray{QJsonObject{{"id", 1}, {"qns", "{base}/quillnest/"},
                                             {"udtServer", QJsonArray{QJsonObject{{"ip", "127.0.0.1"},
                                                                                  {"port", host.port()}}}}}}}}));
  QTemporaryDir local;
  // RUXO has no throttle here, so it gets 128 MiB to stay busy for long enough; the other two
  // paths get 8 MiB.
  QVERIFY(WriteFile(local.filePath("big.bin"), type == 1 ? 128 << 20 : 8 << 20, 5));
  QVERIFY(WriteFile(fixture.Ftp().LocalPath("/keep.bin"), 5000, 9));
  const QByteArray kept = Content(fixture.Ftp().LocalPath("/keep.bin"));
  QSignalSpy progress(fixture.ServiceObject(), SIGNAL(UploadProgress(QString, qlonglong, qlonglong)));
  VNThreadSignalSpy& asperaInfo = fixture.CommunicationSpy(SIGNAL(AsperaInfoResponse(int, QVariantMap)));
  QVERIFY2(fixture.SignInForStorage(), qPrintable(fixture.ErrorString()));
  // Waiting for the credentials makes the Aspera path ready before the types are requested. The
  // other two rows wait for them as well, which keeps the set-up alike.
  QVERIFY(VNWaitForSignal(asperaInfo, 20000));
  QCoreApplication::processEvents();
  QVERIFY(fixture.RequestAllowedTypes());

  VNTransferResults results(fixture.ServiceObject());
  fixture.Service()->Upload(UploadItem("big", "J", local.filePath("big.bin"), "/big.bin"));
  // A download runs beside the upload, so the stop meets work in both directions.
  fixture.Service()->Download(DownloadItem("back", "J", "/keep.bin", local.filePath("keep.bin")));
  // The stalled Aspera session carries no file and so reports no progress; its running ascp is the
  // sign that the job has begun. The other paths count as begun with the first progress signal,
  // and an early outcome also ends the wait.
  if (type == 2)
    QTRY_VERIFY2_WITH_TIMEOUT(AscpChildren() > 0, qPrintable(results.Outcome("big")), 30000);
  else
    QTRY_VERIFY2_WITH_TIMEOUT(!progress.isEmpty() || results.Count("big") > 0, qPrintable(results.Outcome("big")),
                              TRANSFER_WAIT_MS);
  // The stop comes while the transfers are open. That the test gets past this line is part of what
  // it checks.
  fixture.StopFramework();
  // An ascp may need a moment to go away, so the count is repeated for up to 10 seconds.
  QTRY_COMPARE_WITH_TIMEOUT(AscpChildren(), 0, 10000);
  QCOMPARE(Content(fixture.Ftp().LocalPath("/keep.bin")), kept);
}

// The command-line tool the benchmarks use: a folder goes up, a file comes
// back, and a file the server does not have makes it fail with the path's text.
void tst_FileTransfer::toolRoundTrip()
{
  VNFarmService farm;
  QVERIFY2(farm.Start(), qPrintable(farm.ErrorString()));
  // The same name and password are set up at the farm and at the FTP server, since the tool signs
  // in at the one and transfers with the other.
  QVERIFY(farm.Reset({{"accounts", QJsonArray{QJsonObject{{"username", "bo"}, {"password", "pw-tool"}}}}}));
  VNFtpServer ftp;
  ftp.SetAccount("bo", "pw-tool");
  QVERIFY2(ftp.Start(), qPrintable(ftp.ErrorString()));
  VNStagedFolder staged;
  QVERIFY2(staged.IsValid() && staged.AddBuiltPlugins(), qPrintable(staged.ErrorString()));
  {
    // Both settings objects live only in this block. Their destructors write the INI files, which
    // have to be on disk before the tool runs as a separate process.
    QSettings main(staged.ProgramFolder() + "/Conf/com.vns.zqclient.ini", QSettings::IniFormat);
    main.setValue("vns.web.s1/server", farm.WebUrl());
    main.setValue("vns.web/qnsserver", farm.StorageUrl());
    main.setValue("vns.web.s1/ftpserver", ftp.Address());
    QSettings users(staged.ProgramFolder() + "/Data/com.vns.users.ini", QSettings::IniFormat);
    users.setValue("vns.general/currentserver", "s1");
  }
  QTemporaryDir local;
  // Five files of 0 to 4000 bytes over two folders; i = 3 gives tree/d1/n3/f3.bin. The second
  // arg() fills both places marked %2.
  for (int i = 0; i < 5; ++i)
    QVERIFY(WriteFile(local.filePath(QStringLiteral("tree/d%1/n%2/f%2.bin").arg(i % 2).arg(i)), 1000 * i, i));
  QFile password(local.filePath("password"));
  QVERIFY(password.open(QIODevice::WriteOnly));
  // Ends with a line break, as an edited file would; the tool must not take it as part of the
  // password.
  password.write("pw-tool\n");
  password.close();

  const QStringList common{"--program-folder", staged.ProgramFolder(), "--user", "bo", "--password-file",
                           password.fileName(), "--type", "0", "--timeout", "120"};
  const QString strTool = QCoreApplication::applicationDirPath() + "/filetransfer_tool";
  // Returns the tool's exit code, or -1 for a crash or a run that does not end, which cannot be
  // confused with the tool's own 0, 1 and 2.
  auto run = [&](const QStringList& args, QString* pOutput) {
    QProcess tool;
    tool.setProcessEnvironment(staged.Environment());
    tool.start(strTool, common + args);
    // The limit of 180 seconds lies above the 120 given with --timeout, so a slow transfer is
    // reported by the tool itself before the process is killed.
    if (!tool.waitForFinished(180000)) {
      tool.kill();
      tool.waitForFinished(10000);
      return -1;
    }
    *pOutput = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
  };
  QString strOutput;
  QCOMPARE(run({"upload", local.filePath("tree"), "/t"}, &strOutput), 0);
  QVERIFY2(strOutput.contains("files=5 failed=0"), qPrintable(strOutput));
  for (int i = 0; i < 5; ++i) {
    const QString strRelative = QStringLiteral("/d%1/n%2/f%2.bin").arg(i % 2).arg(i);
    QCOMPARE(Content(ftp.LocalPath("/t" + strRelative)), Content(local.filePath("tree" + strRelative)));
  }
  QCOMPARE(run({"download", "/t/d1/n3/f3.bin", local.filePath("back.bin")}, &strOutput), 0);
  QCOMPARE(Content(local.filePath("back.bin")), Content(local.filePath("tree/d1/n3/f3.bin")));
  // The exit code has to be 1, for a failed transfer, and not 2, which would mean that the tool
  // did not get past its set-up.
  QCOMPARE(run({"download", "/t/none.bin", local.filePath("none.bin")}, &strOutput), 1);
  QVERIFY2(strOutput.contains("failed: /t/none.bin: "), qPrintable(strOutput));
}

// A seeded random mix of uploads, downloads, stops, type changes (users
// file and allowed-types replies), sign-outs and sign-ins over the three
// paths: every file handed in ends exactly once, nothing else ends, and
// every file reported done is intact at the other end. VNS_SEED repeats a run.
void tst_FileTransfer::randomSequence()
{
  bool bSeedSet = false;
  const quint32 nSeed = quint32(qEnvironmentVariableIntValue("VNS_SEED", &bSeedSet));
  // The flag is needed because the variable reads as 0 both when it is unset and when it is set to
  // 0. Seed 0 is thus usable, and an unset variable gives a new random seed.
  const quint32 nUsedSeed = bSeedSet ? nSeed : QRandomGenerator::global()->generate();
  // Printed before anything else happens, so that the seed is known even if the run fails or hangs
  // later.
  qInfo("seed=%u (VNS_SEED=%u repeats this run)", nUsedSeed, nUsedSeed);
  QRandomGenerator random(nUsedSeed);

  QTemporaryDir mount;
  QTemporaryDir asperaRoot;
  qputenv("ASCP_REMOTE_ROOT", QFile::encodeName(asperaRoot.path()));
  // No settle wait after each new FASP session (3 s each otherwise, which a
  // run with many sessions would spend mostly waiting); the bounds stay.
  qputenv("VNS_ASPERA_WAITS", "0,60000,30000");
  QDir(mount.path()).mkpath("ruxo");
  RuxoTest::ServerHost host(mount.path(), {"--app", "zq-test:ruxo"});
  QVERIFY(host.start());

  const QJsonObject both{{"TRANSMISSION_TYPE_RUXO", QJsonObject{{"max_upload_speed", 100}}},
                         {"TRANSMISSION_TYPE_ASPERA", QJsonObject{{"max_upload_speed", 100}}}};
  VNFileTransferFixture fixture;
  fixture.Account()["transfer_types"] = both;
  fixture.SetMainValue("vns.web.s1/asperaserver", "127.0.0.1");
  fixture.SetMainValue("vns.ruxo/mss", "1024");
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  QVERIFY(fixture.Farm().SetState(
      {{"subcenters", QJsonArray{QJsonObject{{"id", 1}, {"qns", "{base}/quillnest/"},
                                             {"udtServer", QJsonArray{QJsonObject{{"ip", "127.0.0.1"},
                                                                                  {"port", host.port()}}}}}}}}));
  VNTransferResults results(fixture.ServiceObject());
  QTemporaryDir local;
  QVERIFY(fixture.SignIn());
  QVERIFY(fixture.RequestAllowedTypes());

  // Holds the identifier of each file handed over, upload or download. The checks at the end
  // compare this list with the outcomes.
  QStringList handed;
  QMap<QString, QString> uploadSource;  // upload id -> local source
  QMap<QString, QString> uploadTarget;  // upload id -> remote path
  QMap<QString, QString> downloadOf;    // download id -> upload id
  QMap<QString, QString> downloadLocal; // download id -> local target
  const QStringList jobs{"J1", "J2", "J3"};
  for (int nStep = 0; nStep < 80; ++nStep) {
    // The roll divides 100 as follows: 40 upload, 15 download, 10 stop, 10 change of type, 7 new
    // allowed types, 6 sign-out and sign-in, and 12 wait for a result.
    const int nRoll = random.bounded(100);
    const QString strJob = jobs.at(random.bounded(jobs.size()));
    if (nRoll < 40) {
      // A step hands over at most one file, so the step number makes the identifier unique: step
      // 17 can only give "u17" or "d17".
      const QString strId = QStringLiteral("u%1").arg(nStep);
      const QString strSource = local.filePath(QStringLiteral("src/%1.bin").arg(strId));
      QVERIFY(WriteFile(strSource, random.bounded(200 * 1024), nStep));
      uploadSource[strId] = strSource;
      uploadTarget[strId] = QStringLiteral("/r/%1.bin").arg(strId);
      handed << strId;
      fixture.Service()->Upload(UploadItem(strId, strJob, strSource, uploadTarget[strId]));
    } else if (nRoll < 55) {
      QStringList done;
      // Only uploads already reported as done may be fetched back, since others may not exist at
      // the peer. The type may have changed since then, so the download can take another path and
      // fail; it must still end.
      for (const QString& strId : uploadSource.keys()) {
        if (results.Succeeded(strId))
          done << strId;
      }
      if (done.isEmpty())
        continue;
      const QString strId = QStringLiteral("d%1").arg(nStep);
      downloadOf[strId] = done.at(random.bounded(done.size()));
      downloadLocal[strId] = local.filePath(QStringLiteral("back/%1.bin").arg(strId));
      handed << strId;
      fixture.Service()->Download(DownloadItem(strId, strJob, uploadTarget[downloadOf[strId]], downloadLocal[strId]));
    } else if (nRoll < 65) {
      // The job may have nothing running in that direction. Files that are stopped stay in handed,
      // because a stop must also give each of them an outcome.
      fixture.Service()->Stop(strJob, random.bounded(2) ? "upload" : "download");
    } else if (nRoll < 75) {
      fixture.WriteUsersValue("vns.transfer/type", random.bounded(3));
    } else if (nRoll < 82) {
      QJsonObject account = fixture.Account();
      QJsonObject types;
      // Each type is allowed with an even chance, so the reply may allow both, one or neither.
      if (random.bounded(2))
        types["TRANSMISSION_TYPE_RUXO"] = both["TRANSMISSION_TYPE_RUXO"];
      if (random.bounded(2))
        types["TRANSMISSION_TYPE_ASPERA"] = both["TRANSMISSION_TYPE_ASPERA"];
      account["transfer_types"] = types;
      QVERIFY(fixture.Farm().SetState({{"accounts", QJsonArray{account}}}));
      QVERIFY(fixture.RequestAllowedTypes());
    } else if (nRoll < 88) {
      // Files may still be queued or moving at the sign-out, and they too must end later.
      QVERIFY(fixture.SignOut());
      QVERIFY(fixture.SignIn());
    } else {
      // Let the transfers move: wait for the next result, if any is due.
      const int nBefore = results.All().size();
      // Without this test the step would wait the full 30 seconds when all files have ended. The
      // result of the wait is dropped on purpose: whether every file ends is judged after the
      // loop.
      if (nBefore < handed.size())
        (void)QTest::qWaitFor([&] { return results.All().size() > nBefore; }, 30000);
    }
    QCoreApplication::processEvents();
  }

  // A failure text gives the seed and the last log lines of each file without an outcome, which is
  // what is needed to repeat and place a hang.
  QVERIFY2(results.WaitFor(handed, 240000), qPrintable(QString("%1 of %2 ended, seed %3; not ended: %4")
                                                           .arg(results.All().size())
                                                           .arg(handed.size())
                                                           .arg(nUsedSeed)
                                                           .arg(NotEnded(results, handed, fixture.LogText()))));
  QVERIFY2(results.Repeated().isEmpty(), qPrintable(results.Repeated().join(",")));
  // All handed-over files have ended by now, so equal numbers mean that no outcome came for an
  // identifier that was not handed in.
  QCOMPARE(results.All().size(), handed.size());
  QMap<QString, int> outcomes;
  // Groups the outcomes by direction and text, using the "u" or "d" the identifier begins with, so
  // the log shows how many files really got through.
  for (const QString& strId : qAsConst(handed))
    ++outcomes[strId.left(1) + ": " + results.Outcome(strId)];
  for (auto it = outcomes.constBegin(); it != outcomes.constEnd(); ++it)
    qInfo("%d x %s", it.value(), qPrintable(it.key()));
  for (auto it = uploadSource.constBegin(); it != uploadSource.constEnd(); ++it) {
    // An upload that was stopped or refused is no error here; only a reported success promises an
    // intact file.
    if (!results.Succeeded(it.key()))
      continue;
    const QByteArray expected = Content(it.value());
    const QString strName = QFileInfo(uploadTarget[it.key()]).fileName();
    bool bFound = false;
    // The test does not record which path carried a file, so the storage of all three peers is
    // searched. One copy with the right content is enough.
    for (const QString& strRoot : {fixture.Ftp().Root(), mount.path(), asperaRoot.path()}) {
      const QString strPeer = FindBelow(strRoot, strName);
      bFound = bFound || (!strPeer.isEmpty() && Content(strPeer) == expected);
    }
    QVERIFY2(bFound, qPrintable(it.key() + " is not intact at the peer, seed " + QString::number(nUsedSeed)));
  }
  // The returned file is compared with the original local source and not with the peer's copy, so
  // both directions are covered at once.
  for (auto it = downloadOf.constBegin(); it != downloadOf.constEnd(); ++it) {
    if (results.Succeeded(it.key()))
      QVERIFY2(Content(downloadLocal[it.key()]) == Content(uploadSource[it.value()]), qPrintable(it.key()));
  }
  // The log now spans several sign-ins and whatever paths the run used, so it is searched for the
  // Aspera secret as well as the password.
  const QString strLog = fixture.LogText();
  QVERIFY(!strLog.contains(QLatin1String(VNFileTransferFixture::PASSWORD)));
  QVERIFY(!strLog.contains(QLatin1String(VNFileTransferFixture::ASPERA_SECRET)));
}

// Provides main() with an application object and runs the slots. The class with Q_OBJECT is
// declared in this .cpp file, so its moc output has to be included after it.
QTEST_MAIN(tst_FileTransfer)
#include "tst_filetransfer.moc"
