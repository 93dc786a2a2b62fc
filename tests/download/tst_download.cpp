#include "vns_databaseinterface.h"
#include "vns_download.h"
#include "vns_downloadpartial.h"
#include "vns_downloadpaths.h"
#include "vns_downloadstate.h"
#include "vns_downloadtally.h"
#include "vns_downloadtasks.h"
#include "vns_farmservice.h"
#include "vns_ftpserver.h"
#include "vns_filetransferinterface.h"
#include "vns_process.h"
#include "vns_readwritedata.h"
#include "vns_stagedfolder.h"
#include "vns_testframework.h"
#include "vns_testtime.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <QScopeGuard>

#include <ctime>

#include <algorithm>
#include <csignal>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

QString ExitHelper()
{
  return qEnvironmentVariable("VNS_BUILD_BIN") + QStringLiteral("/vns_exit");
}

bool WriteFile(const QString& strPath, const QByteArray& content)
{
  QDir().mkpath(QFileInfo(strPath).path());
  QFile file(strPath);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray Content(const QString& strPath)
{
  QFile file(strPath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Automatic downloads of the account "ann" into strOut, one zip per job.
QStringList ZipSettings(const QString& strOut)
{
  return {"vns.account.ann/renderoutput=" + strOut, "vns.account.ann/autodownload=true",
          "vns.user/compressdownload=true"};
}

// The download client in a staged program folder of its own, in the host's
// place (the exit helper ends only the client of its folder), driven line by
// line. Stopped (killed when it does not end) with the object.
class Client
{
public:
  // strProgram, when given, is the client's path in a program folder moved
  // from the staged one; strHost, when given, the host name it runs under.
  Client(VNStagedFolder& staged, const QString& strFarm, const QString& strFtp, const QString& strUser,
         const QString& strPasswordFile, const QStringList& sltSet, const QStringList& sltEnv,
         const QStringList& sltExtra = QStringList(), const QString& strProgram = QString(),
         const QString& strHost = QString())
  {
    QStringList args = QStringList{"--farm", strFarm, "--ftp", strFtp, "--server", "s1", "--user", strUser,
                                   "--password-file", strPasswordFile} + sltExtra;
    for (const QString& strSet : sltSet)
      args << "--set" << strSet;
    const QString strClient = strProgram.isEmpty() ? staged.HostPath() : strProgram;
    m_process.setProcessEnvironment(staged.Environment(sltEnv));
    if (strHost.isEmpty()) {
      m_process.setProgram(strClient);
    } else {
      // A host name of its own in a namespace of its own.
      args = QStringList{"-u", "sh", "-c", "hostname \"$0\" && exec \"$@\"", strHost, strClient} + args;
      m_process.setProgram("unshare");
    }
    m_process.setArguments(args);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this]() {
      m_strOut += QString::fromUtf8(m_process.readAllStandardOutput());
    });
    QObject::connect(&m_process, &QProcess::readyReadStandardError, [this]() {
      m_strErr += QString::fromUtf8(m_process.readAllStandardError());
    });
    m_process.start();
  }
  ~Client()
  {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(10000);
    }
  }
  void Send(const QString& strLine) { m_process.write((strLine + "\n").toUtf8()); }
  // Waits (bounded) until the output holds nCount lines starting with strStart.
  bool WaitLines(const QString& strStart, int nCount, int nMs = 60000)
  {
    QElapsedTimer clock;
    clock.start();
    while (Lines(strStart).size() < nCount && clock.elapsed() < nMs &&
           m_process.state() != QProcess::NotRunning)
      QTest::qWait(50);
    return Lines(strStart).size() >= nCount;
  }
  // Queues the jobs for download one at a time, each after the list change
  // of the one before: the listings' replies may come back in any order.
  bool Queue(const QStringList& sltJobs)
  {
    QStringList sltQueued;
    for (const QString& strJob : sltJobs) {
      sltQueued << strJob;
      Send("manual " + strJob);
      if (!WaitLines("changed " + sltQueued.join(','), 1))
        return false;
    }
    return true;
  }
  QStringList Lines(const QString& strStart) const
  {
    QStringList sltLines;
    for (const QString& strLine : m_strOut.split('\n')) {
      if (strLine.startsWith(strStart))
        sltLines << strLine;
    }
    return sltLines;
  }
  bool WaitEnd(int nMs) { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(nMs); }
  // Quits and waits for the process to end by itself with 0.
  bool Quit()
  {
    Send("quit");
    return WaitEnd(15000) && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
  }
  QProcess& Process() { return m_process; }
  QString Out() const { return m_strOut; }
  QString Err() const { return m_strErr; }

private:
  QProcess m_process;
  QString m_strOut;
  QString m_strErr;
};

} // namespace

class tst_Download : public QObject
{
  Q_OBJECT

private slots:
  void pathRules_data();
  void pathRules();
  void convertBytes_data();
  void convertBytes();
  void exitHelper_data();
  void exitHelper();
  void exitHelperEndsTree();
  void submittedJobLandsAndSurvivesQuit();
  void pauseResumeDelete();
  void listOperations();
  void hostileListing();
  void pollsInBatches();
  void signOutAndOtherAccount();
  void quotedAccountKeepsTables_data();
  void quotedAccountKeepsTables();
  void accountsDifferingInCase_data();
  void accountsDifferingInCase();
  void jobEventsOnTheService();
  void autoDownloadOff();
  void zipMode();
  void zipFetchedOnce();
  void zipStateAskEndsWithItsReply_data();
  void zipStateAskEndsWithItsReply();
  void killedMidDownload_data();
  void killedMidDownload();
  void killedAfterWholePartResumed();
  void killedThenServerFileChanged_data();
  void killedThenServerFileChanged();
  void restartTakesOnlyDelivered_data();
  void restartTakesOnlyDelivered();
  void reDownloadThenQuit_data();
  void reDownloadThenQuit();
  void ownPartsGoOnOrGo();
  void killedMidSave();
  void badRepliesAreRetried();
  void quitHung();
  void quitBeforeUserInfo();
  void resultWithoutCodeFails();
  void listedTaskStartsWithoutTheTick();
  void stateSavedOnChange();
  void savesOnlyChangedRows();
  void restoreRoundTrip();
  void restoreManyRows();
  void restoreKeepsTallies_data();
  void restoreKeepsTallies();
  void restoreLeavesHeapPolicy();
  void damagedStateFile_data();
  void damagedStateFile();
  void quitLeavesABackupOfItsState_data();
  void quitLeavesABackupOfItsState();
  void unreadStateFileKeepsBackup_data();
  void unreadStateFileKeepsBackup();
  void saveOntoFullDisk_data();
  void saveOntoFullDisk();
  void restoreFindsWholeTargets_data();
  void restoreFindsWholeTargets();
  void partialSideKeepsItsName();
  void failedDownloadLeavesNoFile();
  void twoSidesShareAnOutputFolder();
  void lateResultIsBounded();
  void shortListingStopsAfterTries_data();
  void shortListingStopsAfterTries();
  void listingCappedPerJob_data();
  void listingCappedPerJob();
  void outputFolderAtStart();

private:
  bool Stage(VNStagedFolder& staged);
  // The farm with one account and these jobs, an FTP server for the account.
  bool StartPeers(VNFarmService& farm, VNFtpServer& ftp, const QString& strUser, const QJsonArray& jobs);
  // StartPeers for "ann", the first nFrames frames of every job on the FTP
  // server and a staged program folder.
  bool Prepare(VNFarmService& farm, VNFtpServer& ftp, VNStagedFolder& staged, const QJsonArray& jobs, int nFrames,
               int nSize = 20000);
  QTemporaryDir m_dir;
};

bool tst_Download::Stage(VNStagedFolder& staged)
{
  if (!staged.IsValid() || !staged.AddBuiltPlugins() || !staged.AddBuilt("vns_exit"))
    return false;
  const QString strClient = staged.HostPath();
  QFile::remove(strClient);
  return QFile::copy(QCoreApplication::applicationDirPath() + "/download_client", strClient) &&
         QFile::setPermissions(strClient, QFile::permissions(strClient) | QFile::ExeOwner);
}

bool tst_Download::StartPeers(VNFarmService& farm, VNFtpServer& ftp, const QString& strUser, const QJsonArray& jobs)
{
  if (!farm.Start())
    return false;
  if (!farm.Reset(QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", strUser}, {"password", "pw-dl"}}}},
                              {"jobs", jobs}}))
    return false;
  ftp.SetAccount(strUser, "pw-dl");
  return ftp.Start() && WriteFile(m_dir.path() + "/pw", "pw-dl\n");
}

// Listings and zip paths from the service decide where files land: whatever
// they hold, a target stays below the output folder or the file is refused.
void tst_Download::pathRules_data()
{
  QTest::addColumn<QString>("output");
  QTest::addColumn<QString>("src");
  QTest::addColumn<QString>("sub");
  QTest::addColumn<bool>("studio");
  QTest::addColumn<QString>("expected"); // below <out>/s1_ann, empty when refused

  QTest::newRow("plain") << "/out/job12" << "/out/job12/images/f001.exr" << "12_shot" << false
                         << "12_shot/images/f001.exr";
  QTest::newRow("mode 1") << "/out/job12" << "/out/job12/f.exr" << "2020-05-01/shot" << false
                          << "2020-05-01/shot/f.exr";
  QTest::newRow("studio_ trimmed") << "x/studio_a/out" << "/out/f.exr" << "1_a" << false << "1_a/f.exr";
  QTest::newRow("climbs") << "/out/job12" << "/out/job12/../../../etc/passwd" << "12_shot" << false << "";
  QTest::newRow("dot part") << "/out/job12" << "/out/job12/./f.exr" << "12_shot" << false << "";
  QTest::newRow("outside output") << "/out/job12" << "/other/f.exr" << "12_shot" << false << "";
  QTest::newRow("prefix only") << "/out/job12" << "/out/job123/f.exr" << "12_shot" << false << "";
  QTest::newRow("no relative part") << "/out/job12" << "/out/job12/" << "12_shot" << false << "";
  QTest::newRow("newline") << "/out/job12" << "/out/job12/a\nb.exr" << "12_shot" << false << "";
  QTest::newRow("carriage return") << "/out/job12" << "/out/job12/a\rb.exr" << "12_shot" << false << "";
  QTest::newRow("nul") << "/out/job12" << QStringLiteral("/out/job12/a") + QChar(0) + "b" << "12_shot" << false << "";
  QTest::newRow("backslash climb") << "/out/job12" << "/out/job12/..\\..\\x" << "12_shot" << false << "";
  QTest::newRow("job name ..") << "/out/job12" << "/out/job12/f.exr" << "2020-05-01/.." << false << "";
  QTest::newRow("studio below output") << "/studio_x/out" << "/studio_x/out/f.exr" << "" << true
                                       << "../studio_x/out/f.exr";
  QTest::newRow("studio climbs") << "/studio_x/out" << "/studio_x/out/../../f" << "" << true << "";
}

void tst_Download::pathRules()
{
  QFETCH(QString, output);
  QFETCH(QString, src);
  QFETCH(QString, sub);
  QFETCH(bool, studio);
  QFETCH(QString, expected);
  const QString strOut = m_dir.path() + "/out";
  QString strError;
  const QString strTarget =
      VNDownloadPaths::FileTarget(strOut, VNDownloadPaths::UserFolder("s1", "ann"), sub, output, src, studio, &strError);
  if (expected.isEmpty()) {
    QVERIFY2(strTarget.isEmpty(), qPrintable(strTarget));
    QVERIFY(strError.startsWith("refused output file"));
    return;
  }
  QVERIFY2(strError.isEmpty(), qPrintable(strError));
  QCOMPARE(strTarget, QDir::cleanPath(strOut + "/s1_ann/" + expected));
  QVERIFY(VNDownloadPaths::IsInside(strOut, strTarget));
}

void tst_Download::convertBytes_data()
{
  QTest::addColumn<qint64>("bytes");
  QTest::addColumn<QString>("text");
  QTest::newRow("none") << qint64(0) << "Connecting";
  QTest::newRow("half a KB") << qint64(512) << "0.50KB/s";
  QTest::newRow("1.5 KB") << qint64(1536) << "1.50KB/s";
  QTest::newRow("3 MB") << qint64(3 * 1048576) << "3.00MB/s";
  // Above 100 MiB/s a fixed "64KB/s" once stood here.
  QTest::newRow("200 MB") << qint64(200) * 1048576 << "200.00MB/s";
  QTest::newRow("2 GB") << qint64(2) * 1073741824 << "2.00GB/s";
}

void tst_Download::convertBytes()
{
  QFETCH(qint64, bytes);
  QFETCH(QString, text);
  VNDownloadMgr manager;
  QCOMPARE(manager.ConvertBytes(bytes), text);
}

void tst_Download::exitHelper_data()
{
  QTest::addColumn<QStringList>("args");
  QTest::newRow("none") << QStringList();
  QTest::newRow("zero") << QStringList{"0"};
  QTest::newRow("negative") << QStringList{"-5"};
  QTest::newRow("text") << QStringList{"abc"};
  QTest::newRow("two") << QStringList{"{pid}", "{pid}"};
  QTest::newRow("trailing text") << QStringList{"{pid}x"};
  QTest::newRow("dead id") << QStringList{"{dead}"};
  // A live process that is not this folder's client, as when the client
  // ended and its id went to another program.
  QTest::newRow("another program") << QStringList{"{pid}"};
}

// Bad arguments or an id that runs nothing: exit 0 and nobody is touched.
void tst_Download::exitHelper()
{
  QFETCH(QStringList, args);
  QProcess victim;
  victim.start("/bin/sleep", {"60"});
  QVERIFY(victim.waitForStarted());
  for (QString& strArg : args)
    strArg.replace("{pid}", QString::number(victim.processId())).replace("{dead}", "999999999");
  QProcess helper;
  helper.start(ExitHelper(), args);
  QVERIFY(helper.waitForFinished(10000));
  QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
  QCOMPARE(helper.exitCode(), 0);
  QCOMPARE(victim.state(), QProcess::Running);
  victim.kill();
  victim.waitForFinished();
}

void tst_Download::exitHelperEndsTree()
{
  // The folder's client (a shell in its place) with a child and a
  // grandchild; the helper beside it ends all three.
  VNStagedFolder staged;
  QVERIFY2(staged.IsValid() && staged.AddBuilt("vns_exit"), qPrintable(staged.ErrorString()));
  QVERIFY(QFile::remove(staged.HostPath()));
  QVERIFY(QFile::copy("/bin/sh", staged.HostPath()));
  QProcess parent;
  parent.setProcessChannelMode(QProcess::SeparateChannels);
  parent.start(staged.HostPath(), {"-c", "sh -c 'sleep 60 & echo $!; wait' & wait"});
  QVERIFY(parent.waitForStarted());
  QTRY_VERIFY_WITH_TIMEOUT(parent.canReadLine(), 10000);
  const qint64 nGrandChild = parent.readLine().trimmed().toLongLong();
  QVERIFY(nGrandChild > 0);
  VNProcessInfo info;
  QVERIFY(VNProcess::Find(nGrandChild, info));
  // The same client seen from another folder's helper is not its client.
  QProcess stranger;
  stranger.start(ExitHelper(), {QString::number(parent.processId())});
  QVERIFY(stranger.waitForFinished(10000));
  QCOMPARE(stranger.exitCode(), 0);
  QCOMPARE(parent.state(), QProcess::Running);
  QProcess helper;
  helper.start(staged.ProgramFolder() + "/vns_exit", {QString::number(parent.processId())});
  QVERIFY(helper.waitForFinished(10000));
  QCOMPARE(helper.exitCode(), 0);
  QVERIFY(parent.waitForFinished(10000));
  QCOMPARE(parent.exitStatus(), QProcess::CrashExit);
  QTRY_VERIFY_WITH_TIMEOUT(!VNProcess::IsSame(info), 10000);
}

namespace {

QJsonObject Job(const QString& strId, const QString& strOwner, int nListed, int nFinished, int nStatus)
{
  QJsonArray files;
  for (int i = 1; i <= nListed; ++i)
    files.append(QJsonObject{{"file", QStringLiteral("/output/%1/frames/f%2.exr").arg(strId).arg(i)}, {"status", 2}});
  return QJsonObject{{"job_id", strId},          {"owner", strOwner},      {"job_name", "shot" + strId},
                     {"frame_count", 24},        {"frames_finished", nFinished}, {"job_increasement", strId},
                     {"output", "/output/" + strId}, {"output_files", files}, {"job_status", nStatus},
                     {"output_total", 24}};
}

QByteArray FrameContent(const QString& strJob, int i, int nSize)
{
  QByteArray content(nSize, char('a' + i % 26));
  content.replace(0, strJob.size(), strJob.toLatin1());
  return content;
}

bool PutFrames(VNFtpServer& ftp, const QString& strJob, int nCount, int nSize = 20000)
{
  for (int i = 1; i <= nCount; ++i) {
    if (!WriteFile(ftp.LocalPath(QStringLiteral("/output/%1/frames/f%2.exr").arg(strJob).arg(i)),
                   FrameContent(strJob, i, nSize + i)))
      return false;
  }
  return true;
}

int Completed(const VNFtpServer& ftp, const QString& strRemote)
{
  // pyftpdlib logs every transfer with its local path.
  return ftp.Log().count(QRegularExpression("RETR \\S*" + QRegularExpression::escape(strRemote) + " completed=1"));
}

// The bytes each completed transfer of strRemote sent, in the server's order.
QStringList SentBytes(const VNFtpServer& ftp, const QString& strRemote)
{
  QStringList sltBytes;
  const QRegularExpression re("RETR \\S*" + QRegularExpression::escape(strRemote) + " completed=1 bytes=(\\d+)");
  for (QRegularExpressionMatchIterator it = re.globalMatch(ftp.Log()); it.hasNext();)
    sltBytes << it.next().captured(1);
  return sltBytes;
}

// Where the staged client keeps its part of strTarget: its side is named
// after its program folder as it sees it, links resolved, not after this
// process's.
QString ClientPartialPath(const VNStagedFolder& staged, const QString& strTarget)
{
  const QFileInfo target(strTarget);
  return target.path() + "/.partial/" +
         VNDownloadPaths::PartialSide(QFileInfo(staged.ProgramFolder()).canonicalFilePath()) + "/" + target.fileName();
}

// What the FTP transfer keeps beside a part: the size and modification time
// the server gives for the file the part is of.
QByteArray ServerIdentity(const QString& strServerFile)
{
  const QFileInfo file(strServerFile);
  return QString("%1\n%2\n").arg(file.size()).arg(file.lastModified().toUTC().toString("yyyyMMddhhmmss")).toUtf8();
}

// The sizes of the parts below the staged client's side folders of strFolder.
QMap<QString, qint64> PartSizes(const QString& strFolder)
{
  QMap<QString, qint64> sizes;
  QDirIterator it(strFolder + "/.partial", {"*.exr"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    sizes.insert(it.fileName(), it.fileInfo().size());
  }
  return sizes;
}

// The database service on the file of server "s1", with the services it
// attaches; null when it does not start.
VNDataBaseInterface* StartDatabase(VNTestFramework& framework)
{
  if (!framework.Start({"com.vns.logger_1.0.0", "com.vns.settings_2.0.0", "com.vns.uiloader_1.0.0",
                        "com.vns.communication_1.0.0", "com.vns.database_0.9.0"}))
    return nullptr;
  auto* db = framework.Service<VNDataBaseInterface>("VNDataBaseInterface");
  if (!db || db->Init(framework.Properties()) != VN_RET_OK || !db->InitDataBase("s1"))
    return nullptr;
  return db;
}

// The download side's tables of "ann" on server "s1" with the object that
// saves them to the database service's file and reads them back.
struct SavedTables
{
  VNTestFramework framework;
  VNDataBaseInterface* db = StartDatabase(framework);
  VNVariantMap files, tasks, watched, jobs;
  VNStringList index, outputJobs, autoZip;
  VNCounter maxIndex, minIndex;
  VNReadWriteData data{db,     "ann",       "s1",     &files,    &tasks,   &watched, &jobs,
                       &index, &outputJobs, &autoZip, &maxIndex, &minIndex};
  QString DbPath() const { return framework.ProgramFolder() + "/Data/zi3zoravi_s1.db"; }
  // Reads the tables back into emptied containers, as a start does.
  void Restore()
  {
    for (VNVariantMap* pMap : {&files, &tasks, &watched, &jobs})
      pMap->clear();
    for (VNStringList* pList : {&index, &outputJobs, &autoZip})
      pList->clear();
    data.ReadData();
  }
};

// Each row as its values joined with "|".
QStringList Rows(const QString& strDb, const QString& strSql)
{
  QStringList rows;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rows");
    db.setDatabaseName(strDb);
    if (db.open()) {
      QSqlQuery query(db);
      if (query.exec(strSql)) {
        while (query.next()) {
          QStringList row;
          for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i).toString();
          rows << row.join('|');
        }
      }
    }
  }
  QSqlDatabase::removeDatabase("rows");
  return rows;
}

// Counts the debug lines holding a text while it lives; every line still
// goes on to the handler before it.
class LineCount
{
public:
  explicit LineCount(const QString& strPart)
  {
    s_strPart = strPart;
    s_nCount = 0;
    s_previous = qInstallMessageHandler(Handle);
  }
  ~LineCount() { qInstallMessageHandler(s_previous); }
  int Count() const { return s_nCount.loadAcquire(); }

private:
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& strText)
  {
    if (strText.contains(s_strPart))
      s_nCount.ref();
    s_previous(type, context, strText);
  }
  static QString s_strPart;
  static QAtomicInt s_nCount;
  static QtMessageHandler s_previous;
};
QString LineCount::s_strPart;
QAtomicInt LineCount::s_nCount;
QtMessageHandler LineCount::s_previous = nullptr;

} // namespace

namespace {

// The job ids of each job-status poll, joined with ",".
QStringList PolledIds(VNFarmService& farm)
{
  QStringList sltPolls;
  for (const QJsonValue& request : farm.Requests("/api/job/multijobinfo")) {
    const QJsonObject fields = request.toObject().value("fields").toObject();
    QStringList sltIds;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
      if (it.key().startsWith("id["))
        sltIds << it.value().toString();
    }
    sltIds.sort();
    sltPolls << sltIds.join(',');
  }
  return sltPolls;
}

} // namespace

// A submitted job is polled, listed and its finished frames land below the
// output folder, equal to the server's; later polls bring the rest, and
// once all its announced files are listed the polls leave it out while
// another job is watched. Quit saves and ends the process by itself, and
// the next start restores the state without fetching again.
void tst_Download::submittedJobLandsAndSurvivesQuit()
{
  VNFarmService farm;
  VNFtpServer ftp;
  QVERIFY2(StartPeers(farm, ftp, "ann", QJsonArray{Job("1001", "ann", 6, 6, 2), Job("1002", "ann", 0, 0, 2)}),
           qPrintable(farm.ErrorString()));
  QVERIFY(PutFrames(ftp, "1001", 24));

  VNStagedFolder staged;
  QVERIFY2(Stage(staged), qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  const QStringList sltSet{"vns.account.ann/autodownload=true", "vns.account.ann/renderoutput=" + strOut,
                           "vns.general/subdir=0"};
  const QStringList sltEnv{"TZ=UTC", "VNS_DOWNLOAD_JOBSTATUS_MS=300", "VNS_DOWNLOAD_SCHEDULER_MS=200",
                           "VNS_DOWNLOAD_QUITSAFEGUARD_MS=20000"};
  const QString strDb = staged.ProgramFolder() + "/Data/zi3zoravi_s1.db";
  auto local = [&](int i) { return strOut + QStringLiteral("/s1_ann/1001_shot1001/frames/f%1.exr").arg(i); };
  auto remote = [&](int i) { return QStringLiteral("/output/1001/frames/f%1.exr").arg(i); };
  {
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet, sltEnv);
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    client.Send("submitted 1001");
    QVERIFY2(client.WaitLines("finished ", 6), qPrintable(client.Out() + client.Err()));
    for (int i = 1; i <= 6; ++i)
      QCOMPARE(Content(local(i)), Content(ftp.LocalPath(remote(i))));
    QVERIFY(!QFile::exists(local(7)));

    // The job finishes with all 24 frames: the next polls list and fetch the rest.
    QVERIFY(farm.SetState(QJsonObject{{"jobs", QJsonArray{Job("1001", "ann", 24, 24, 4), Job("1002", "ann", 0, 0, 2)}}}));
    QVERIFY2(client.WaitLines("finished ", 24), qPrintable(client.Out() + client.Err()));
    for (int i = 1; i <= 24; ++i)
      QCOMPARE(Content(local(i)), Content(ftp.LocalPath(remote(i))));

    // Every announced file listed: another watched job is polled alone.
    client.Send("submitted 1002");
    QTRY_VERIFY_WITH_TIMEOUT(PolledIds(farm).contains("1002"), 20000);
    QVERIFY(farm.ClearRequests());
    QTRY_VERIFY_WITH_TIMEOUT(PolledIds(farm).size() >= 3, 20000);
    const QStringList sltPolls = PolledIds(farm);
    QVERIFY2(sltPolls.count("1002") == sltPolls.size(), qPrintable(sltPolls.join(" | ")));
    client.Send("quit");
    QVERIFY(client.WaitEnd(15000));
    QCOMPARE(client.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.Process().exitCode(), 0);
    QVERIFY(!client.Err().contains("start exit app"));
  }
  // The saved tables of the account: the task finished, the job done.
  QCOMPARE(Rows(strDb, "SELECT status, finish, total, expectedTotal FROM \"tb_tasks_ann\" WHERE id = '1001'"),
           QStringList{"2|24|24|24"});
  QCOMPARE(Rows(strDb, "SELECT status FROM \"tb_autojobs_ann\" WHERE id = '1001'"), QStringList{"2"});
  QCOMPARE(Rows(strDb, "SELECT count(*) FROM \"tb_files_ann\" WHERE status = 2"), QStringList{"24"});
  QVERIFY(QFile::exists(staged.ProgramFolder() + "/Data/zi3zoravi_s1.bak"));
  {
    // A second run restores the task and fetches nothing again.
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet, sltEnv);
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    QVERIFY(client.WaitLines("changed", 1, 15000));
    client.Send("quit");
    QVERIFY(client.WaitEnd(15000));
    QCOMPARE(client.Process().exitCode(), 0);
    QCOMPARE(client.Lines("finished ").size(), 0);
  }
  for (int i = 1; i <= 24; ++i)
    QCOMPARE(Completed(ftp, remote(i)), 1);
}

// Two queued jobs on a slow server: a paused task lets the next one run, and
// resumed it ends with every file once and intact; a deleted task leaves
// neither records, rows nor files behind.
void tst_Download::pauseResumeDelete()
{
  VNFarmService farm;
  VNFtpServer ftp;
  // About two seconds a file: pyftpdlib sends its first 64 KiB at once and
  // throttles the rest.
  ftp.SetThrottle(48 * 1024);
  QVERIFY2(StartPeers(farm, ftp, "ann", QJsonArray{Job("11", "ann", 3, 3, 2), Job("12", "ann", 2, 2, 2),
                                                    Job("13", "ann", 2, 2, 2)}),
           qPrintable(farm.ErrorString()));
  for (const char* job : {"11", "12", "13"})
    QVERIFY(PutFrames(ftp, job, 3, 160 * 1024));
  VNStagedFolder staged;
  QVERIFY2(Stage(staged), qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw",
                {"vns.account.ann/renderoutput=" + strOut, "vns.general/subdir=0"},
                {"VNS_DOWNLOAD_SCHEDULER_MS=200", "VNS_DOWNLOAD_QUITSAFEGUARD_MS=20000"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  QVERIFY2(client.Queue({"11", "12", "13"}), qPrintable(client.Out()));
  // The first file of 11 is done: pause it mid-task; 12 runs meanwhile and
  // 13, still waiting, is deleted.
  QVERIFY2(client.WaitLines("finished ", 1), qPrintable(client.Out() + client.Err()));
  client.Send("pause 11");
  client.Send("delete 13");
  // 12 ends (a stopped file of 11 may still end once as well).
  QTRY_VERIFY2_WITH_TIMEOUT(client.Out().count("/12_manual_12/frames/") == 2, qPrintable(client.Out() + client.Err().right(6000)), 30000);
  client.Send("recover 11");
  QVERIFY2(client.WaitLines("finished ", 5), qPrintable(client.Out() + client.Err()));
  for (const QString strJob : {"11", "12"}) {
    const int nFiles = strJob == "11" ? 3 : 2;
    for (int i = 1; i <= nFiles; ++i) {
      const QString strLocal = strOut + QStringLiteral("/s1_ann/%1_manual_%1/frames/f%2.exr").arg(strJob).arg(i);
      QCOMPARE(Content(strLocal), Content(ftp.LocalPath(QStringLiteral("/output/%1/frames/f%2.exr").arg(strJob).arg(i))));
    }
  }
  QVERIFY2(!QFileInfo::exists(strOut + "/s1_ann/13_manual_13"), qPrintable(client.Out()));
  client.Send("quit");
  QVERIFY(client.WaitEnd(15000));
  QCOMPARE(client.Process().exitCode(), 0);
  const QString strDb = staged.ProgramFolder() + "/Data/zi3zoravi_s1.db";
  QCOMPARE(Rows(strDb, "SELECT id, status, finish FROM \"tb_tasks_ann\" ORDER BY id"),
           (QStringList{"11|9|3", "12|9|2"})); // fewer listed than announced
  QCOMPARE(Rows(strDb, "SELECT count(*) FROM \"tb_files_ann\" WHERE jobId = '13'"), QStringList{"0"});
}
namespace {

// Every file below strRoot, relative to it, except those below the folders given.
QStringList FilesBelow(const QString& strRoot, const QStringList& sltSkip)
{
  QStringList sltFiles;
  QDirIterator it(strRoot, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString strPath = it.next();
    bool bSkip = false;
    for (const QString& strFolder : sltSkip)
      bSkip = bSkip || strPath.startsWith(strFolder + "/");
    if (!bSkip)
      sltFiles << QDir(strRoot).relativeFilePath(strPath);
  }
  sltFiles.sort();
  return sltFiles;
}

} // namespace

// The list's operations: a task moved to the front runs next, download
// again fetches a task's files again (missing ones stay missing), single
// files only themselves, and clear removes every task, file and watch row.
// Throughout, at most two files and one task are in flight.
void tst_Download::listOperations()
{
  VNFarmService farm;
  VNFtpServer ftp;
  ftp.SetThrottle(48 * 1024);
  QJsonObject job91 = Job("91", "ann", 2, 2, 2);
  QJsonArray files91 = job91.value("output_files").toArray();
  files91.append(QJsonObject{{"file", "/output/91/frames/gone.exr"}, {"status", 1}});
  job91.insert("output_files", files91);
  job91.insert("output_total", 3);
  QJsonObject job92 = Job("92", "ann", 2, 2, 2);
  job92.insert("output_total", 2);
  QJsonObject job93 = Job("93", "ann", 2, 2, 2);
  job93.insert("output_total", 2);
  QVERIFY2(StartPeers(farm, ftp, "ann", QJsonArray{job91, job92, job93}), qPrintable(farm.ErrorString()));
  QVERIFY(PutFrames(ftp, "91", 2, 160 * 1024));
  QVERIFY(PutFrames(ftp, "92", 2));
  QVERIFY(PutFrames(ftp, "93", 2));
  VNStagedFolder staged;
  QVERIFY2(Stage(staged), qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  const QString strDb = staged.ProgramFolder() + "/Data/zi3zoravi_s1.db";
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw",
                {"vns.account.ann/renderoutput=" + strOut},
                {"VNS_DOWNLOAD_SCHEDULER_MS=200", "VNS_DOWNLOAD_SAVE_MS=300"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  QVERIFY2(client.Queue({"91", "92", "93"}), qPrintable(client.Out()));
  client.Send("priority 93");
  QVERIFY2(client.WaitLines("changed 93,91,92", 1), qPrintable(client.Out()));
  QVERIFY2(client.WaitLines("finished ", 6), qPrintable(client.Out() + client.Err()));
  // 93 runs before 92; 91 goes on first when it had started before the
  // move, else after 93. One task at a time: no job's files interleave.
  const QStringList finished = client.Lines("finished ");
  QString strOrder;
  for (int i = 0; i < 6; ++i)
    strOrder += finished.at(i).section('/', -3, -3).section('_', 0, 0);
  QVERIFY2(strOrder == "919193939292" || strOrder == "939391919292", qPrintable(strOrder));
  QTRY_COMPARE_WITH_TIMEOUT(Rows(strDb, "SELECT id, status, notExist FROM \"tb_tasks_ann\" ORDER BY ndx"),
                            (QStringList{"93|2|0", "91|3|1", "92|2|0"}), 20000);

  client.Send("redownload 91");
  QVERIFY2(client.WaitLines("finished ", 8), qPrintable(client.Out() + client.Err()));
  QTRY_COMPARE_WITH_TIMEOUT(Rows(strDb, "SELECT status FROM \"tb_files_ann\" WHERE srcFile LIKE '%gone.exr'"),
                            QStringList{"5"}, 20000);
  const QString strOne = client.Lines("finished ").at(4).section(' ', 1, 1);
  client.Send("files " + strOne);
  QVERIFY2(client.WaitLines("finished ", 9), qPrintable(client.Out() + client.Err()));
  QCOMPARE(client.Lines("finished ").at(8).section(' ', 1, 1), strOne);

  client.Send("clear");
  QVERIFY2(client.WaitLines("changed ", 1), qPrintable(client.Out()));
  QTRY_COMPARE_WITH_TIMEOUT(Rows(strDb, "SELECT count(*) FROM \"tb_tasks_ann\""), QStringList{"0"}, 20000);
  QCOMPARE(Rows(strDb, "SELECT count(*) FROM \"tb_files_ann\""), QStringList{"0"});
  client.Send("quit");
  QVERIFY(client.WaitEnd(15000));
  QCOMPARE(client.Process().exitCode(), 0);
  QCOMPARE(client.Lines("finished ").size(), 9);
  // On the throttled server: never more than two files at once, all of one task.
  QVERIFY2(!client.Lines("inflight ").isEmpty(), qPrintable(client.Out()));
  QCOMPARE(client.Lines("inflight ").last(), QString("inflight 2 jobs 1"));
}

// Listings that would write outside the output folder: nothing appears or
// changes outside it, the bad files fail with a clear message, the good one
// arrives. The account's name holds a quote, which its tables keep.
void tst_Download::hostileListing()
{
  const QJsonArray files{QJsonObject{{"file", "/output/21/frames/f1.exr"}, {"status", 2}},
                         QJsonObject{{"file", "/output/21/../../../../../escaped.exr"}, {"status", 2}},
                         QJsonObject{{"file", "/elsewhere/escaped.exr"}, {"status", 2}},
                         QJsonObject{{"file", "/output/21/a\nb.exr"}, {"status", 2}},
                         QJsonObject{{"file", "/output/21/./f1.exr"}, {"status", 2}},
                         QJsonObject{{"file", "/output/21/..\\..\\escaped.exr"}, {"status", 2}}};
  const qint64 nMay2020 = 1588334400;
  const QJsonArray jobs{QJsonObject{{"job_id", "21"}, {"owner", "o'brien"}, {"job_name", "shot"},
                                    {"job_status", 4}, {"frame_count", 6}, {"frames_finished", 6},
                                    {"job_submit_time", nMay2020}, {"output", "/output/21"},
                                    {"output_files", files}},
                        QJsonObject{{"job_id", "22"}, {"owner", "o'brien"}, {"job_name", ".."},
                                    {"job_status", 4}, {"frame_count", 1}, {"frames_finished", 1},
                                    {"job_submit_time", nMay2020}, {"output", "/output/22"},
                                    {"output_files", QJsonArray{QJsonObject{{"file", "/output/22/f.exr"},
                                                                            {"status", 2}}}}}};
  VNFarmService farm;
  VNFtpServer ftp;
  QVERIFY2(StartPeers(farm, ftp, "o'brien", jobs), qPrintable(farm.ErrorString()));
  QVERIFY(WriteFile(ftp.LocalPath("/output/21/frames/f1.exr"), "good frame"));
  QVERIFY(WriteFile(ftp.LocalPath("/output/22/f.exr"), "frame of a climbing job"));
  QVERIFY(WriteFile(ftp.LocalPath("/escaped.exr"), "must not land"));
  QVERIFY(WriteFile(ftp.LocalPath("/elsewhere/escaped.exr"), "must not land"));

  VNStagedFolder staged;
  QVERIFY2(Stage(staged), qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/area/renders";
  QVERIFY(QDir().mkpath(strOut));
  const QStringList sltSkip{staged.ProgramFolder(), strOut, staged.Root() + "/home", staged.Root() + "/tmp",
                            staged.Root() + "/runtime"};
  const QStringList sltBefore = FilesBelow(staged.Root(), sltSkip);
  {
    Client client(staged, farm.WebUrl(), ftp.Address(), "o'brien", m_dir.path() + "/pw",
                  {"vns.account.o'brien/autodownload=true", "vns.account.o'brien/renderoutput=" + strOut,
                   "vns.general/subdir=1"},
                  {"TZ=UTC", "VNS_DOWNLOAD_JOBSTATUS_MS=300", "VNS_DOWNLOAD_SCHEDULER_MS=200"});
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    client.Send("submitted 21 22");
    QVERIFY2(client.WaitLines("finished ", 1), qPrintable(client.Out() + client.Err()));
    // Both listings are in (their replies come in either order).
    QTRY_VERIFY2_WITH_TIMEOUT(client.Lines("changed 21,22").size() + client.Lines("changed 22,21").size() > 0,
                              qPrintable(client.Out()), 30000);
    client.Send("quit");
    QVERIFY(client.WaitEnd(15000));
    QCOMPARE(client.Process().exitCode(), 0);
    QVERIFY2(client.Lines("finished ").size() == 1, qPrintable(client.Out()));
  }
  QCOMPARE(Content(strOut + "/s1_o'brien/2020-05-01/shot/frames/f1.exr"), QByteArray("good frame"));
  QCOMPARE(FilesBelow(strOut, QStringList()), QStringList{"s1_o'brien/2020-05-01/shot/frames/f1.exr"});
  QCOMPARE(FilesBelow(staged.Root(), sltSkip), sltBefore);
  const QStringList rows = Rows(staged.ProgramFolder() + "/Data/zi3zoravi_s1.db",
                                "SELECT status, srcFile, msg FROM \"tb_files_o'brien\" WHERE status <> 2");
  QCOMPARE(rows.size(), 6);
  for (const QString& row : rows) {
    QVERIFY2(row.startsWith("3|" + row.section('|', 1, 1) + "|refused output file " + row.section('|', 1, 1)),
             qPrintable(row));
  }
}

// 120 watched jobs are asked for in requests of 50, 50 and 20 distinct ids.
void tst_Download::pollsInBatches()
{
  VNFarmService farm;
  VNFtpServer ftp;
  QVERIFY2(StartPeers(farm, ftp, "ann", QJsonArray()), qPrintable(farm.ErrorString()));
  VNStagedFolder staged;
  QVERIFY2(Stage(staged), qPrintable(staged.ErrorString()));
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", QStringList(),
                {"VNS_DOWNLOAD_JOBSTATUS_MS=1000"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  QStringList sltJobs;
  for (int i = 0; i < 120; ++i)
    sltJobs << QStringLiteral("j%1").arg(i, 3, 10, QLatin1Char('0'));
  client.Send("submitted " + sltJobs.join(' '));
  QTRY_VERIFY_WITH_TIMEOUT(farm.Requests("/api/job/multijobinfo").size() >= 3, 20000);
  const QJsonArray requests = farm.Requests("/api/job/multijobinfo");
  QStringList sltAsked;
  QList<int> sizes;
  for (int n = 0; n < 3; ++n) {
    const QJsonObject fields = requests.at(n).toObject().value("fields").toObject();
    int nIds = 0;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
      if (it.key().startsWith("id[")) {
        ++nIds;
        sltAsked << it.value().toString();
      }
    }
    sizes << nIds;
    QCOMPARE(fields.value("username").toString(), QString("ann"));
  }
  // The three of one tick, in whatever order the service took them.
  std::sort(sizes.begin(), sizes.end());
  QCOMPARE(sizes, (QList<int>{20, 50, 50}));
  sltAsked.sort();
  QCOMPARE(sltAsked, sltJobs);
}

// Sign-out stops the account's transfers and saves; another account on
// another server signs in with its own token and its tables in that
// server's file; the first one again resumes its task.
void tst_Download::signOutAndOtherAccount()
{
  VNFarmService farm;
  VNFtpServer ftp;
  ftp.SetThrottle(48 * 1024);
  QVERIFY2(StartPeers(farm, ftp, "ann", QJsonArray{Job("31", "ann", 3, 3, 2)}), qPrintable(farm.ErrorString()));
  QJsonObject state = farm.State();
  QJsonArray accounts = state.value("accounts").toArray();
  accounts.append(QJsonObject{{"username", "bob"}, {"password", "pw-dl"}});
  QJsonArray jobs = state.value("jobs").toArray();
  jobs.append(Job("41", "bob", 1, 1, 2));
  QVERIFY(farm.SetState(QJsonObject{{"accounts", accounts}, {"jobs", jobs}}));
  QVERIFY(PutFrames(ftp, "31", 3, 160 * 1024));
  VNStagedFolder staged;
  QVERIFY2(Stage(staged), qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  const QString strDb = staged.ProgramFolder() + "/Data/zi3zoravi_s1.db";
  const QString strBobDb = staged.ProgramFolder() + "/Data/zi3zoravi_s2.db";
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw",
                {"vns.account.ann/renderoutput=" + strOut, "vns.account.bob/renderoutput=" + strOut,
                 "vns.web.s2/server=" + farm.WebUrl(), "vns.web.s2/qns=" + farm.WebUrl() + "/quillnest",
                 "vns.web.s2/ftpserver=" + ftp.Address()},
                {"VNS_DOWNLOAD_SCHEDULER_MS=200"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  client.Send("manual 31");
  QVERIFY2(client.WaitLines("finished ", 1), qPrintable(client.Out() + client.Err()));
  client.Send("signout");
  QVERIFY2(client.WaitLines("signedout", 1), qPrintable(client.Out()));
  // Saved at sign-out: no file is left downloading, at least one is finished.
  QTRY_VERIFY2_WITH_TIMEOUT(Rows(strDb, "SELECT count(*) FROM \"tb_files_ann\" WHERE status = 2").value(0).toInt() >= 1,
                            qPrintable(client.Out()), 20000);
  QCOMPARE(Rows(strDb, "SELECT count(*) FROM \"tb_files_ann\" WHERE status = 1"), QStringList{"0"});
  const QString strAnnToken = farm.Requests("/api/job/outputv2").first().toObject().value("fields").toObject()
                                  .value("token").toString();

  client.Send("signin bob " + m_dir.path() + "/pw s2");
  QVERIFY2(client.WaitLines("ready", 2), qPrintable(client.Out()));
  QVERIFY(farm.ClearRequests());
  client.Send("manual 41");
  QTRY_VERIFY_WITH_TIMEOUT(farm.Requests("/api/job/outputv2").size() == 1, 20000);
  const QJsonObject fields = farm.Requests("/api/job/outputv2").first().toObject().value("fields").toObject();
  QCOMPARE(fields.value("username").toString(), QString("bob"));
  QVERIFY(!fields.value("token").toString().isEmpty());
  QVERIFY(fields.value("token").toString() != strAnnToken);
  QVERIFY2(client.WaitLines("changed 41", 1), qPrintable(client.Out()));
  client.Send("signout");
  QVERIFY2(client.WaitLines("signedout", 2), qPrintable(client.Out()));
  QTRY_COMPARE_WITH_TIMEOUT(Rows(strBobDb, "SELECT id FROM \"tb_tasks_bob\""), QStringList{"41"}, 20000);
  QCOMPARE(Rows(strBobDb, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'tb_%ann'"), QStringList{"0"});
  QCOMPARE(Rows(strDb, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'tb_%bob'"), QStringList{"0"});
  QCOMPARE(Rows(strDb, "SELECT id FROM \"tb_tasks_ann\""), QStringList{"31"});

  client.Send("signin ann " + m_dir.path() + "/pw s1");
  QVERIFY2(client.WaitLines("ready", 3), qPrintable(client.Out()));
  QVERIFY2(client.WaitLines("changed 31", 1), qPrintable(client.Out()));
  for (int i = 1; i <= 3; ++i) {
    const QString strLocal = strOut + QStringLiteral("/s1_ann/31_manual_31/frames/f%1.exr").arg(i);
    QTRY_VERIFY2_WITH_TIMEOUT(Content(strLocal) == Content(ftp.LocalPath(QStringLiteral("/output/31/frames/f%1.exr").arg(i))),
                              qPrintable(client.Out()), 30000);
  }
  client.Send("quit");
  QVERIFY(client.WaitEnd(15000));
  QCOMPARE(client.Process().exitCode(), 0);
  QCOMPARE(Rows(strDb, "SELECT status, finish FROM \"tb_tasks_ann\""), QStringList{"9|3"});
}

void tst_Download::quotedAccountKeepsTables_data()
{
  QTest::addColumn<QString>("user");
  QTest::newRow("quote and blank") << "a\"b c";
  QTest::newRow("apostrophe") << "o'brien";
}

// An account whose name would break a statement keeps its own tables through
// save, restore, delete and clear.
void tst_Download::quotedAccountKeepsTables()
{
  QFETCH(QString, user);
  VNFarmService farm;
  VNFtpServer ftp;
  QJsonObject job95 = Job("95", user, 2, 2, 4);
  job95.insert("output_total", 2);
  QVERIFY2(StartPeers(farm, ftp, user, QJsonArray{job95, Job("96", user, 2, 2, 2)}),
           qPrintable(farm.ErrorString()));
  QVERIFY(PutFrames(ftp, "95", 2));
  QVERIFY(PutFrames(ftp, "96", 2));
  VNStagedFolder staged;
  QVERIFY2(Stage(staged), qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  const QString strDb = staged.ProgramFolder() + "/Data/zi3zoravi_s1.db";
  auto table = [&](const char* kind) {
    return "\"" + QStringLiteral("tb_%1_%2").arg(QLatin1String(kind), user).replace("\"", "\"\"") + "\"";
  };
  const QStringList sltSet{"vns.account." + user + "/renderoutput=" + strOut, "vns.account." + user + "/autodownload=true",
                           "vns.general/subdir=0"};
  const QStringList sltEnv{"VNS_DOWNLOAD_SCHEDULER_MS=200", "VNS_DOWNLOAD_JOBSTATUS_MS=300",
                           "VNS_DOWNLOAD_QUITSAFEGUARD_MS=20000"};
  {
    Client client(staged, farm.WebUrl(), ftp.Address(), user, m_dir.path() + "/pw", sltSet, sltEnv);
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    client.Send("submitted 95");
    client.Send("manual 96");
    QVERIFY2(client.WaitLines("finished ", 4), qPrintable(client.Out() + client.Err()));
    QCOMPARE(Content(strOut + "/s1_" + user + "/95_shot95/frames/f2.exr"),
             Content(ftp.LocalPath("/output/95/frames/f2.exr")));
    client.Send("delete 96");
    QTRY_COMPARE_WITH_TIMEOUT(client.Lines("changed ").last(), QString("changed 95"), 20000);
    client.Send("quit");
    QVERIFY(client.WaitEnd(15000));
    QCOMPARE(client.Process().exitCode(), 0);
  }
  QCOMPARE(Rows(strDb, "SELECT id, status FROM " + table("tasks")), QStringList{"95|2"});
  QCOMPARE(Rows(strDb, "SELECT jobId, count(*) FROM " + table("files") + " GROUP BY jobId"), QStringList{"95|2"});
  QCOMPARE(Rows(strDb, "SELECT id, status FROM " + table("autojobs")), QStringList{"95|2"});
  {
    // Restored from those tables, then cleared.
    Client client(staged, farm.WebUrl(), ftp.Address(), user, m_dir.path() + "/pw", sltSet, sltEnv);
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    QVERIFY2(client.WaitLines("changed 95", 1), qPrintable(client.Out()));
    client.Send("clear");
    QTRY_COMPARE_WITH_TIMEOUT(client.Lines("changed ").last(), QString("changed "), 20000);
    client.Send("quit");
    QVERIFY(client.WaitEnd(15000));
    QCOMPARE(client.Process().exitCode(), 0);
    QCOMPARE(client.Lines("finished ").size(), 0);
  }
  for (const char* kind : {"tasks", "files", "autojobs"})
    QCOMPARE(Rows(strDb, "SELECT count(*) FROM " + table(kind)), QStringList{"0"});
}

void tst_Download::accountsDifferingInCase_data()
{
  QTest::addColumn<QString>("earlier"); // the account whose tables an earlier version left, if any
  QTest::newRow("no earlier tables") << QString();
  QTest::newRow("earlier tables of Ann") << "Ann";
  QTest::newRow("earlier tables of ann") << "ann";
}

// "Ann" and "ann" on one program folder and server each watch their own
// jobs: neither restores nor polls the other's. Tables an earlier version
// named case-blind ("tb_autojobs_Ann" was also ann's) stay with the account
// that made them, their rows kept.
void tst_Download::accountsDifferingInCase()
{
  QFETCH(QString, earlier);
  VNFarmService farm;
  VNFtpServer ftp;
  QVERIFY2(farm.Start(), qPrintable(farm.ErrorString()));
  QVERIFY(farm.Reset(QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", "Ann"}, {"password", "pw-dl"}},
                                                          QJsonObject{{"username", "ann"}, {"password", "pw-dl"}}}},
                                 {"jobs", QJsonArray()}}));
  ftp.SetAccount("Ann", "pw-dl");
  QVERIFY(ftp.Start());
  QVERIFY(WriteFile(m_dir.path() + "/pw", "pw-dl\n"));
  VNStagedFolder staged;
  QVERIFY2(Stage(staged), qPrintable(staged.ErrorString()));
  const QString strDb = staged.ProgramFolder() + "/Data/zi3zoravi_s1.db";
  if (!earlier.isEmpty()) {
    const QString strTable = "\"tb_autojobs_" + earlier + "\"";
    Rows(strDb, "CREATE TABLE " + strTable +
                    "(id VARCHAR(32) PRIMARY KEY, progress INT(3), status TINYINT(1), updatetime VARCHAR(32))");
    Rows(strDb, "INSERT INTO " + strTable + " VALUES ('80', '0', '1', '1700000000')");
    QCOMPARE(Rows(strDb, "SELECT id FROM " + strTable), QStringList{"80"});
  }
  // Each run submits its job, if any, and polls what the account watches:
  // restored jobs are in every poll, a submitted one joins them.
  const auto run = [&](const QString& strUser, const QString& strJob, QStringList sltWatched) {
    QVERIFY(farm.ClearRequests());
    Client client(staged, farm.WebUrl(), ftp.Address(), strUser, m_dir.path() + "/pw", QStringList(),
                  {"VNS_DOWNLOAD_JOBSTATUS_MS=200"});
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    if (!strJob.isEmpty())
      client.Send("submitted " + strJob);
    if (strUser == earlier)
      sltWatched << "80";
    QStringList sltRestored = sltWatched;
    sltRestored.removeOne(strJob);
    sltWatched.sort();
    sltRestored.sort();
    const auto polled = [&] {
      QStringList sltPolls = PolledIds(farm);
      sltPolls.removeDuplicates();
      return sltPolls;
    };
    // A poll with the submitted job in it, or any poll of the restored ones.
    const auto asked = [&] {
      for (const QString& strPoll : polled()) {
        if (strJob.isEmpty() ? !strPoll.isEmpty() : strPoll.split(',').contains(strJob))
          return true;
      }
      return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(asked(), 20000);
    client.Send("quit");
    QVERIFY(client.WaitEnd(15000));
    QCOMPARE(client.Process().exitCode(), 0);
    for (const QString& strPoll : polled())
      QVERIFY2(strPoll == sltWatched.join(',') || strPoll == sltRestored.join(','), qPrintable(strUser + " polled " + strPoll));
    for (const QJsonValue& request : farm.Requests("/api/job/multijobinfo"))
      QCOMPARE(request.toObject().value("fields").toObject().value("username").toString(), strUser);
  };
  const struct
  {
    const char* pszUser;
    const char* pszSubmitted;
    const char* pszWatched;
  } runs[] = {{"Ann", "70", "70"}, {"ann", "71", "71"}, {"Ann", "", "70"}, {"ann", "", "71"}};
  for (const auto& each : runs) {
    run(each.pszUser, each.pszSubmitted, {each.pszWatched});
    if (QTest::currentTestFailed())
      return;
  }
  // Ann's tables under a name of their own; ann's as they always were.
  QCOMPARE(Rows(strDb, "SELECT name FROM sqlite_master WHERE name LIKE 'tb_autojobs%' ORDER BY name"),
           (QStringList{"tb_autojobs_ann", "tb_autojobs~^ann"}));
  QCOMPARE(Rows(strDb, "SELECT id FROM \"tb_autojobs~^ann\" ORDER BY id"),
           (earlier == "Ann" ? QStringList{"70", "80"} : QStringList{"70"}));
  QCOMPARE(Rows(strDb, "SELECT id FROM \"tb_autojobs_ann\" ORDER BY id"),
           (earlier == "ann" ? QStringList{"71", "80"} : QStringList{"71"}));
}

// Listing faults (a refusal code, a body that is no JSON, an HTTP error)
// are asked again after growing pauses and then succeed; a poll
// with fields of the wrong type changes no record.
void tst_Download::badRepliesAreRetried()
{
  VNFarmService farm;
  VNFtpServer ftp;
  QVERIFY2(StartPeers(farm, ftp, "ann", QJsonArray{Job("51", "ann", 2, 2, 2)}), qPrintable(farm.ErrorString()));
  QVERIFY(PutFrames(ftp, "51", 2));
  QVERIFY(farm.AddFault(QJsonObject{{"path", "/api/job/outputv2"}, {"mode", "ret"}, {"ret", 500}, {"times", 1}}));
  QVERIFY(farm.AddFault(QJsonObject{{"path", "/api/job/outputv2"}, {"mode", "nonjson"}, {"times", 1}}));
  QVERIFY(farm.AddFault(QJsonObject{{"path", "/api/job/outputv2"}, {"mode", "http"}, {"status", 502}, {"times", 1}}));
  QVERIFY(farm.AddFault(QJsonObject{{"path", "/api/job/multijobinfo"}, {"mode", "json"},
                                    {"body", QJsonObject{{"ret", 200}, {"data", QJsonObject{{"jobs", "no list"},
                                                                                           {"restartJobs", 7}}}}}}));
  VNStagedFolder staged;
  QVERIFY2(Stage(staged), qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw",
                {"vns.account.ann/renderoutput=" + strOut, "vns.account.ann/autodownload=true"},
                {"VNS_DOWNLOAD_SCHEDULER_MS=200", "VNS_DOWNLOAD_LISTINGRETRY_MS=200", "VNS_DOWNLOAD_JOBSTATUS_MS=200"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  client.Send("submitted 99");
  client.Send("manual 51");
  QVERIFY2(client.WaitLines("finished ", 2), qPrintable(client.Out() + client.Err()));
  const QJsonArray listings = farm.Requests("/api/job/outputv2");
  QCOMPARE(listings.size(), 4);
  QList<double> gaps;
  for (int i = 1; i < listings.size(); ++i)
    gaps << listings.at(i).toObject().value("time").toDouble() - listings.at(i - 1).toObject().value("time").toDouble();
  // 200, 400 and 800 ms (a coarse timer may fire up to 5 % early).
  QVERIFY2(gaps.at(0) >= 0.18 && gaps.at(1) >= 0.36 && gaps.at(2) >= 0.72,
           qPrintable(QStringLiteral("%1 %2 %3").arg(gaps.at(0)).arg(gaps.at(1)).arg(gaps.at(2))));
  // The mistyped poll left the watched job as it was.
  QVERIFY(farm.Requests("/api/job/multijobinfo").size() >= 1);
  client.Send("quit");
  QVERIFY(client.WaitEnd(15000));
  QCOMPARE(Rows(staged.ProgramFolder() + "/Data/zi3zoravi_s1.db",
                "SELECT status, progress FROM \"tb_autojobs_ann\" WHERE id = '99'"),
           QStringList{"1|0"});
}

// What the service says of a job moves its download on: a deleted job is no
// longer watched, a job short of its announced files ends in 9 and "lacked"
// completes it, and a job restarted and finished again is fetched again.
void tst_Download::jobEventsOnTheService()
{
  VNFarmService farm;
  VNFtpServer ftp;
  QJsonObject deleted = Job("62", "ann", 1, 1, 5);
  QVERIFY2(StartPeers(farm, ftp, "ann", QJsonArray{Job("61", "ann", 2, 24, 4), deleted}),
           qPrintable(farm.ErrorString()));
  QVERIFY(PutFrames(ftp, "61", 3));
  VNStagedFolder staged;
  QVERIFY2(Stage(staged), qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  const QString strDb = staged.ProgramFolder() + "/Data/zi3zoravi_s1.db";
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw",
                {"vns.account.ann/renderoutput=" + strOut, "vns.account.ann/autodownload=true"},
                {"VNS_DOWNLOAD_SCHEDULER_MS=200", "VNS_DOWNLOAD_JOBSTATUS_MS=300", "VNS_DOWNLOAD_SAVE_MS=200"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  client.Send("submitted 61 62");
  QVERIFY2(client.WaitLines("finished ", 2), qPrintable(client.Out() + client.Err()));
  // Two of 24 announced: the task ends in 9; the deleted job left the watch.
  QTRY_COMPARE_WITH_TIMEOUT(Rows(strDb, "SELECT status, finish FROM \"tb_tasks_ann\" WHERE id = '61'"),
                            QStringList{"9|2"}, 20000);
  QTRY_COMPARE_WITH_TIMEOUT(Rows(strDb, "SELECT id FROM \"tb_autojobs_ann\""), QStringList{"61"}, 20000);

  // All 3 listed now, and the total says 3: "lacked" completes the task.
  QJsonObject complete = Job("61", "ann", 3, 24, 4);
  complete.insert("output_total", 3);
  QVERIFY(farm.SetState(QJsonObject{{"jobs", QJsonArray{complete, deleted}}}));
  client.Send("lacked 61");
  QVERIFY2(client.WaitLines("finished ", 3), qPrintable(client.Out() + client.Err()));
  QTRY_COMPARE_WITH_TIMEOUT(Rows(strDb, "SELECT status, finish, total FROM \"tb_tasks_ann\" WHERE id = '61'"),
                            QStringList{"2|3|3"}, 20000);
  QTRY_COMPARE_WITH_TIMEOUT(Rows(strDb, "SELECT status FROM \"tb_autojobs_ann\" WHERE id = '61'"), QStringList{"2"},
                            20000);

  // Restarted on the service and finished again with new frames: every
  // file comes again.
  QVERIFY(PutFrames(ftp, "61", 3, 30000));
  complete.insert("restart_time", qint64(QDateTime::currentSecsSinceEpoch()) + 5);
  QVERIFY(farm.SetState(QJsonObject{{"jobs", QJsonArray{complete, deleted}}}));
  QVERIFY2(client.WaitLines("finished ", 6), qPrintable(client.Out() + client.Err()));
  for (int i = 1; i <= 3; ++i) {
    const QString strRemote = QStringLiteral("/output/61/frames/f%1.exr").arg(i);
    QCOMPARE(Content(strOut + QStringLiteral("/s1_ann/61_shot61/frames/f%1.exr").arg(i)),
             Content(ftp.LocalPath(strRemote)));
  }
  client.Send("quit");
  QVERIFY(client.WaitEnd(15000));
  QCOMPARE(client.Process().exitCode(), 0);
}

// With automatic download off a finished job is only marked done: nothing
// is listed or fetched.
void tst_Download::autoDownloadOff()
{
  VNFarmService farm;
  VNFtpServer ftp;
  QVERIFY2(StartPeers(farm, ftp, "ann", QJsonArray{Job("65", "ann", 2, 24, 4)}), qPrintable(farm.ErrorString()));
  QVERIFY(PutFrames(ftp, "65", 2));
  VNStagedFolder staged;
  QVERIFY2(Stage(staged), qPrintable(staged.ErrorString()));
  const QString strDb = staged.ProgramFolder() + "/Data/zi3zoravi_s1.db";
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw",
                {"vns.account.ann/renderoutput=" + staged.Root() + "/renders", "vns.account.ann/autodownload=false"},
                {"VNS_DOWNLOAD_JOBSTATUS_MS=200", "VNS_DOWNLOAD_SAVE_MS=200"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  client.Send("submitted 65");
  QTRY_COMPARE_WITH_TIMEOUT(Rows(strDb, "SELECT status FROM \"tb_autojobs_ann\" WHERE id = '65'"), QStringList{"2"},
                            20000);
  // Polled on (the only watched job), still nothing asked for its output.
  const int nPolls = farm.Requests("/api/job/multijobinfo").size();
  QTRY_VERIFY_WITH_TIMEOUT(farm.Requests("/api/job/multijobinfo").size() >= nPolls + 2, 20000);
  QCOMPARE(farm.Requests("/api/job/outputv2").size(), 0);
  QCOMPARE(farm.Requests("/api/file/zip").size(), 0);
  QVERIFY(!QFileInfo::exists(staged.Root() + "/renders"));
  client.Send("quit");
  QVERIFY(client.WaitEnd(15000));
  QCOMPARE(client.Process().exitCode(), 0);
}

// Zip download: a finished job gives one zip request, polled until the
// archive is ready, which then lands under the zip-path rule. An archive
// whose packing failed shows 8 and is polled on until it is ready.
void tst_Download::zipMode()
{
  VNFarmService farm;
  VNFtpServer ftp;
  QVERIFY2(StartPeers(farm, ftp, "ann", QJsonArray{Job("71", "ann", 3, 24, 4), Job("72", "ann", 2, 24, 4)}),
           qPrintable(farm.ErrorString()));
  QVERIFY(PutFrames(ftp, "71", 3));
  QVERIFY(PutFrames(ftp, "72", 2));
  QVERIFY(farm.SetState(QJsonObject{{"options", QJsonObject{{"zip_polls", 2}, {"zip_root", ftp.Root()}}}}));
  VNStagedFolder staged;
  QVERIFY2(Stage(staged), qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw",
                ZipSettings(strOut),
                {"VNS_DOWNLOAD_SCHEDULER_MS=200", "VNS_DOWNLOAD_JOBSTATUS_MS=300", "VNS_DOWNLOAD_ZIPPOLL_MS=200",
                 "VNS_DOWNLOAD_SAVE_MS=200"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  client.Send("submitted 71");
  QVERIFY2(client.WaitLines("finished ", 1), qPrintable(client.Out() + client.Err()));
  const QString strLocal = strOut + "/s1_ann/71_shot71/71.zip";
  QVERIFY2(client.Lines("finished ").first().endsWith(" " + strLocal), qPrintable(client.Out()));
  QCOMPARE(Content(strLocal), Content(ftp.LocalPath("/render_output_zip/71.zip")));
  QCOMPARE(farm.Requests("/api/file/zip").size(), 1);
  QVERIFY(farm.Requests("/api/file/zipList").size() >= 2);

  // Packing fails after one poll: the task shows 8 and the archive is asked for on.
  QVERIFY(farm.SetState(QJsonObject{{"options", QJsonObject{{"zip_polls", 1}, {"zip_status", 3}}}}));
  client.Send("submitted 72");
  const QString strDb = staged.ProgramFolder() + "/Data/zi3zoravi_s1.db";
  QTRY_COMPARE_WITH_TIMEOUT(Rows(strDb, "SELECT status FROM \"tb_tasks_ann\" WHERE jobId = '72'"), QStringList{"8"},
                            20000);
  QString strZipId;
  const QJsonObject zips = farm.State().value("zips").toObject();
  for (auto it = zips.constBegin(); it != zips.constEnd(); ++it) {
    if (it.value().toObject().value("job_id").toString() == "72")
      strZipId = it.key();
  }
  QVERIFY(!strZipId.isEmpty());
  auto polledFor = [&]() {
    int nPolls = 0;
    for (const QJsonValue& request : farm.Requests("/api/file/zipList")) {
      const QJsonObject fields = request.toObject().value("fields").toObject();
      for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        nPolls += it.key().startsWith("id[") && it.value().toString() == strZipId ? 1 : 0;
    }
    return nPolls;
  };
  const int nPolls = polledFor();
  QTRY_VERIFY_WITH_TIMEOUT(polledFor() >= nPolls + 2, 20000);
  QCOMPARE(client.Lines("finished ").size(), 1);
  // Packed again on the service: the next poll finds it ready and it lands.
  QJsonObject zip = zips.value(strZipId).toObject();
  zip.insert("polls_left", 1);
  zip.insert("final", 2);
  QJsonObject newZips = farm.State().value("zips").toObject();
  newZips.insert(strZipId, zip);
  QVERIFY(farm.SetState(QJsonObject{{"zips", newZips}}));
  QVERIFY2(client.WaitLines("finished ", 2), qPrintable(client.Out() + client.Err()));
  QCOMPARE(Content(strOut + "/s1_ann/72_shot72/72.zip"), Content(ftp.LocalPath("/render_output_zip/72.zip")));
  client.Send("quit");
  QVERIFY(client.WaitEnd(15000));
  QCOMPARE(client.Process().exitCode(), 0);
}

// The service answers the archive's state slower than it is polled: the
// answers still on their way when one found it ready are no news, and the
// archive lands once.
void tst_Download::zipFetchedOnce()
{
  VNFarmService farm;
  VNFtpServer ftp;
  QVERIFY2(StartPeers(farm, ftp, "ann", QJsonArray{Job("73", "ann", 2, 24, 4)}), qPrintable(farm.ErrorString()));
  QVERIFY(PutFrames(ftp, "73", 2));
  QVERIFY(farm.SetState(QJsonObject{{"options", QJsonObject{{"zip_polls", 1}, {"zip_root", ftp.Root()}}}}));
  // The first poll is answered after the next ones have found the archive
  // ready and it has landed.
  QVERIFY(farm.AddFault(
      QJsonObject{{"path", "/api/file/zipList"}, {"mode", "delay"}, {"delay_ms", 3000}, {"times", 1}}));
  VNStagedFolder staged;
  QVERIFY2(Stage(staged), qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw",
                ZipSettings(strOut),
                {"VNS_DOWNLOAD_SCHEDULER_MS=100", "VNS_DOWNLOAD_JOBSTATUS_MS=300", "VNS_DOWNLOAD_ZIPPOLL_MS=100"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  client.Send("submitted 73");
  QVERIFY2(client.WaitLines("finished ", 1), qPrintable(client.Out() + client.Err().right(3000)));
  QCOMPARE(Content(strOut + "/s1_ann/73_shot73/73.zip"), Content(ftp.LocalPath("/render_output_zip/73.zip")));
  // Every poll answered: each but the one that found it ready was ignored
  // (or, taken, fetched the archive again).
  auto ignored = [&]() { return client.Err().count("state reply after it left the polling; ignored"); };
  QTRY_VERIFY2_WITH_TIMEOUT(client.Lines("finished ").size() > 1 ||
                                (ignored() >= 1 && ignored() == farm.Requests("/api/file/zipList").size() - 1),
                            qPrintable(client.Out() + client.Err().right(3000)), 20000);
  QCOMPARE(client.Lines("finished ").size(), 1);
  QVERIFY2(client.Quit(), qPrintable(client.Err().right(3000)));
}

// Killed mid-download after a save: the next start fetches what was in
// flight and what was left, not what the save already had finished. A
// finished file is saved within moments, not only by the periodic save,
// which keeps its minute in the second row.
// An asked-for zip state counts once, as the answer to that ask: an ask
// whose reply failed or did not name the zip leaves nothing behind that
// would let a later poll's answer, still on its way when the zip had left
// the polling, set a fetched zip back to waiting.
void tst_Download::zipStateAskEndsWithItsReply_data()
{
  QTest::addColumn<int>("nRet");
  QTest::addColumn<QVariantMap>("askData");

  QTest::newRow("ask failed") << 1024 << QVariantMap();
  QTest::newRow("ask answered for other zips")
      << 200 << QVariantMap{{"Z9", QVariantMap{{"status", 2}}}};
}

void tst_Download::zipStateAskEndsWithItsReply()
{
  QFETCH(int, nRet);
  QFETCH(QVariantMap, askData);
  VNRegisterParametersType();

  VNVariantMap files, tasks, jobs;
  VNStringList autoZip, manualZip, index;
  VNCounter maxIndex;
  VNDownloadTasks listing(&files, &tasks, &autoZip, &manualZip, &index, &jobs, &maxIndex);
  tasks.insert("Z1", QVariantMap{{"status", int(DS_FINISHED)}, {"compress", 1}, {"record", "/out/73.zip"},
                                 {"finish", 1}});
  files.insert("/out/73.zip", QVariantMap{{"status", int(DS_FINISHED)}});
  QSignalSpy asks(&listing, &VNDownloadTasks::getCompressRenderOutputList);
  listing.RequestZipStates({"Z1"});
  QCOMPARE(asks.size(), 1);
  QVariantMap reply{{"identifier", true}, {"data", askData}};
  reply.insert("downloadflag", asks.first().at(0).value<VNParameters>().value("downloadflag"));
  listing.TriggerGetCompressRenderOutputListResponse(nRet, reply);
  QCOMPARE(tasks.value("Z1").toMap().value("status").toInt(), int(DS_FINISHED));

  // A poll's answer from before the zip landed.
  listing.TriggerGetCompressRenderOutputListResponse(
      200, QVariantMap{{"identifier", true}, {"data", QVariantMap{{"Z1", QVariantMap{{"status", 2}}}}}});
  QCOMPARE(tasks.value("Z1").toMap().value("status").toInt(), int(DS_FINISHED));
  QCOMPARE(files.value("/out/73.zip").toMap().value("status").toInt(), int(DS_FINISHED));

  // Asked again and answered: that answer is taken.
  listing.RequestZipStates({"Z1"});
  QCOMPARE(asks.size(), 2);
  reply = QVariantMap{{"identifier", true}, {"data", QVariantMap{{"Z1", QVariantMap{{"status", 2}}}}}};
  reply.insert("downloadflag", asks.at(1).at(0).value<VNParameters>().value("downloadflag"));
  listing.TriggerGetCompressRenderOutputListResponse(200, reply);
  QCOMPARE(tasks.value("Z1").toMap().value("status").toInt(), int(DS_WAITING));
}

void tst_Download::killedMidDownload_data()
{
  QTest::addColumn<QStringList>("saveEnv");
  QTest::addColumn<int>("savedWithinMs");
  QTest::newRow("periodic save") << QStringList{"VNS_DOWNLOAD_SAVE_MS=100"} << 20000;
  QTest::newRow("finished file saved promptly") << QStringList() << 8000;
  // Killed as soon as a file is taken in, before any save holds its end.
  QTest::newRow("end not saved yet") << QStringList() << 0;
}

void tst_Download::killedMidDownload()
{
  QFETCH(QStringList, saveEnv);
  QFETCH(int, savedWithinMs);
  VNFarmService farm;
  VNFtpServer ftp;
  ftp.SetThrottle(48 * 1024);
  VNStagedFolder staged;
  QVERIFY2(Prepare(farm, ftp, staged, QJsonArray{Job("81", "ann", 4, 4, 2)}, 4, 160 * 1024),
           qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  const QString strDb = staged.ProgramFolder() + "/Data/zi3zoravi_s1.db";
  const QStringList sltSet{"vns.account.ann/renderoutput=" + strOut};
  const QStringList sltEnv = QStringList{"VNS_DOWNLOAD_SCHEDULER_MS=200"} + saveEnv;
  QStringList sltSaved;
  {
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet, sltEnv);
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    client.Send("manual 81");
    QVERIFY2(client.WaitLines("finished ", 1), qPrintable(client.Out() + client.Err()));
    if (savedWithinMs > 0) {
      // A save that holds a finished file, then the kill.
      QTRY_VERIFY_WITH_TIMEOUT(!Rows(strDb, "SELECT srcFile FROM \"tb_files_ann\" WHERE status = 2").isEmpty(),
                               savedWithinMs);
      sltSaved = Rows(strDb, "SELECT srcFile FROM \"tb_files_ann\" WHERE status = 2");
    }
    ::kill(pid_t(client.Process().processId()), SIGKILL);
    QVERIFY(client.WaitEnd(10000));
    // The frames whole at their targets at the kill, saved or not.
    for (int i = 1; i <= 4 && savedWithinMs == 0; ++i) {
      const QString strRemote = QStringLiteral("/output/81/frames/f%1.exr").arg(i);
      if (Content(strOut + QStringLiteral("/s1_ann/81_manual_81/frames/f%1.exr").arg(i)) == Content(ftp.LocalPath(strRemote)))
        sltSaved << strRemote;
    }
  }
  QVERIFY(!sltSaved.isEmpty());
  // The next run fetches the rest at full speed, from the same server.
  ftp.SetThrottle(0);
  QVERIFY2(ftp.Start(ftp.Port()), qPrintable(ftp.ErrorString()));
  {
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet, sltEnv);
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    for (int i = 1; i <= 4; ++i) {
      const QString strLocal = strOut + QStringLiteral("/s1_ann/81_manual_81/frames/f%1.exr").arg(i);
      QTRY_VERIFY2_WITH_TIMEOUT(Content(strLocal) == Content(ftp.LocalPath(QStringLiteral("/output/81/frames/f%1.exr").arg(i))),
                                qPrintable(client.Out()), 30000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(Rows(strDb, "SELECT count(*) FROM \"tb_files_ann\" WHERE status = 2"), QStringList{"4"},
                              20000);
    client.Send("quit");
    QVERIFY(client.WaitEnd(15000));
  }
  // The files the save held finished (or that were whole at the kill) were
  // fetched once.
  for (const QString& strSrc : qAsConst(sltSaved))
    QCOMPARE(Completed(ftp, strSrc), 1);
}

// A kill left a part holding every byte of a file before any save held the
// file's size. The next run resumes it: the transfer moves nothing and the
// part becomes the target at once, long before the prompt save. Killed
// then, the run after that still counts the file finished instead of
// fetching it whole again.
void tst_Download::killedAfterWholePartResumed()
{
  VNFarmService farm;
  VNFtpServer ftp;
  ftp.SetThrottle(48 * 1024);
  VNStagedFolder staged;
  QVERIFY2(Prepare(farm, ftp, staged, QJsonArray{Job("83", "ann", 2, 2, 2)}, 2, 160 * 1024),
           qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  const QString strDb = staged.ProgramFolder() + "/Data/zi3zoravi_s1.db";
  const QString strTarget = strOut + "/s1_ann/83_manual_83/frames/f1.exr";
  const QString strRemote = "/output/83/frames/f1.exr";
  const QStringList sltSet{"vns.account.ann/renderoutput=" + strOut};
  // No prompt save comes between the resumed file's end and the kill.
  const QStringList sltEnv{"VNS_DOWNLOAD_SCHEDULER_MS=200", "VNS_DOWNLOAD_PROMPTSAVE_MS=600000"};
  {
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet,
                  {"VNS_DOWNLOAD_SCHEDULER_MS=200"});
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    // Nothing is fetched in this run: the part below is all the file has.
    ftp.Pause();
    client.Send("manual 83");
    QTRY_COMPARE_WITH_TIMEOUT(Rows(strDb, "SELECT count(*) FROM \"tb_files_ann\""), QStringList{"2"}, 20000);
    ::kill(pid_t(client.Process().processId()), SIGKILL);
    QVERIFY(client.WaitEnd(10000));
    ftp.Resume();
  }
  QVERIFY(!QFileInfo::exists(strTarget));
  QVERIFY(WriteFile(ClientPartialPath(staged, strTarget), Content(ftp.LocalPath(strRemote))));
  QVERIFY(WriteFile(ClientPartialPath(staged, strTarget) + ".source", ServerIdentity(ftp.LocalPath(strRemote))));
  Rows(strDb, "UPDATE \"tb_files_ann\" SET size = NULL, status = 0");
  QCOMPARE(Rows(strDb, "SELECT count(*) FROM \"tb_files_ann\" WHERE size > 0"), QStringList{"0"});
  {
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet, sltEnv);
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(strTarget), qPrintable(client.Out() + client.Err()), 20000);
    ::kill(pid_t(client.Process().processId()), SIGKILL);
    QVERIFY(client.WaitEnd(10000));
  }
  QCOMPARE(Content(strTarget), Content(ftp.LocalPath(strRemote)));
  // The part was taken up: its transfer sent nothing.
  QCOMPARE(SentBytes(ftp, strRemote), QStringList{"0"});
  // The last run fetches the other frame at full speed, from the same server.
  ftp.SetThrottle(0);
  QVERIFY2(ftp.Start(ftp.Port()), qPrintable(ftp.ErrorString()));
  {
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet,
                  {"VNS_DOWNLOAD_SCHEDULER_MS=200"});
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    QTRY_COMPARE_WITH_TIMEOUT(Rows(strDb, "SELECT count(*) FROM \"tb_files_ann\" WHERE status = 2"), QStringList{"2"},
                              30000);
    client.Send("quit");
    QVERIFY(client.WaitEnd(15000));
  }
  QCOMPARE(SentBytes(ftp, strRemote), QStringList{"0"});
  QCOMPARE(Content(strTarget), Content(ftp.LocalPath(strRemote)));
}

void tst_Download::killedThenServerFileChanged_data()
{
  QTest::addColumn<bool>("bChanged");
  QTest::newRow("same server files: the parts go on") << false;
  // Re-rendered at the same sizes: what was fetched of the old frames goes.
  QTest::newRow("server files rewritten with new bytes") << true;
}

// A kill leaves parts; before the next start every frame at the server is
// left as it was, or rewritten with new bytes of the same size. The next
// run continues a part only from the file it is of: each target ends equal
// to the server's frame as it is now.
void tst_Download::killedThenServerFileChanged()
{
  QFETCH(bool, bChanged);
  const int nFrames = 4;
  VNFarmService farm;
  VNFtpServer ftp;
  ftp.SetThrottle(48 * 1024);
  VNStagedFolder staged;
  QVERIFY2(Prepare(farm, ftp, staged, QJsonArray{Job("85", "ann", nFrames, nFrames, 2)}, nFrames, 160 * 1024),
           qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  const QString strFolder = strOut + "/s1_ann/85_manual_85/frames";
  const QStringList sltSet{"vns.account.ann/renderoutput=" + strOut};
  const QStringList sltEnv{"VNS_DOWNLOAD_SCHEDULER_MS=200"};
  QMap<QString, qint64> parts;
  {
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet, sltEnv);
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    client.Send("manual 85");
    // Killed once the job is saved, with 64 KiB of some frame in its part.
    QTRY_COMPARE_WITH_TIMEOUT(Rows(staged.ProgramFolder() + "/Data/zi3zoravi_s1.db",
                                   "SELECT count(*) FROM \"tb_files_ann\""),
                              QStringList{QString::number(nFrames)}, 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(!PartSizes(strFolder).isEmpty() && PartSizes(strFolder).last() >= 64 * 1024,
                              qPrintable(client.Out()), 30000);
    ::kill(pid_t(client.Process().processId()), SIGKILL);
    QVERIFY(client.WaitEnd(10000));
  }
  parts = PartSizes(strFolder);
  QVERIFY(!parts.isEmpty());
  QStringList sltContents;
  for (int i = 1; i <= nFrames; ++i) {
    const QString strServer = ftp.LocalPath(QStringLiteral("/output/85/frames/f%1.exr").arg(i));
    QByteArray content = Content(strServer);
    if (bChanged) {
      content.fill('N');
      content.replace(0, 4, "new!");
      QVERIFY(WriteFile(strServer, content));
      QFile file(strServer);
      QVERIFY(file.open(QIODevice::ReadWrite));
      QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(120), QFileDevice::FileModificationTime));
    }
    sltContents << QString::fromLatin1(content.toHex());
  }
  // The next run fetches at full speed, from the same server.
  ftp.SetThrottle(0);
  QVERIFY2(ftp.Start(ftp.Port()), qPrintable(ftp.ErrorString()));
  {
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet, sltEnv);
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    for (int i = 1; i <= nFrames; ++i) {
      const QString strLocal = strFolder + QStringLiteral("/f%1.exr").arg(i);
      QTRY_VERIFY2_WITH_TIMEOUT(QString::fromLatin1(Content(strLocal).toHex()) == sltContents.at(i - 1),
                                qPrintable(QStringLiteral("f%1 ").arg(i) + client.Out()), 30000);
    }
    client.Send("quit");
    QVERIFY(client.WaitEnd(15000));
  }
  // An unchanged file went on from its part; a changed one came whole.
  for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
    const QString strRemote = "/output/85/frames/" + it.key();
    const qint64 nSize = QFileInfo(ftp.LocalPath(strRemote)).size();
    QCOMPARE(SentBytes(ftp, strRemote).last().toLongLong(), bChanged ? nSize : nSize - it.value());
  }
}

// Parts this install left outside its side folder (under the host name of
// an earlier version, in the previous version's ".partial/NAME") are its
// own: the one whose server file is the same goes on, the one without a
// kept identity starts afresh. Nothing is left in the job's folder but the
// frames, no empty side folder and no ".partial".
void tst_Download::ownPartsGoOnOrGo()
{
  const int nFrames = 3;
  const int nSize = 100 * 1024;
  VNFarmService farm;
  VNFtpServer ftp;
  VNStagedFolder staged;
  QVERIFY2(Prepare(farm, ftp, staged, QJsonArray{Job("86", "ann", nFrames, nFrames, 2)}, nFrames, nSize),
           qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  const QString strFolder = strOut + "/s1_ann/86_manual_86/frames";
  const QString strProgram = QFileInfo(staged.ProgramFolder()).canonicalFilePath();
  const QString strEarlier = strFolder + "/.partial/" + VNDownloadPaths::SideName(strProgram, "earlier-host");
  const QString strF1 = ftp.LocalPath("/output/86/frames/f1.exr");
  const QString strF2 = ftp.LocalPath("/output/86/frames/f2.exr");
  QVERIFY(WriteFile(strEarlier + "/f1.exr", Content(strF1).left(40000)));
  QVERIFY(WriteFile(strEarlier + "/f1.exr.source", ServerIdentity(strF1)));
  QVERIFY(WriteFile(strFolder + "/.partial/f2.exr", Content(strF2).left(30000)));
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw",
                {"vns.account.ann/renderoutput=" + strOut}, {"VNS_DOWNLOAD_SCHEDULER_MS=200"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  client.Send("manual 86");
  QVERIFY2(client.WaitLines("finished ", nFrames), qPrintable(client.Out() + client.Err().right(3000)));
  for (int i = 1; i <= nFrames; ++i) {
    const QString strRemote = QStringLiteral("/output/86/frames/f%1.exr").arg(i);
    QCOMPARE(Content(strFolder + QStringLiteral("/f%1.exr").arg(i)), Content(ftp.LocalPath(strRemote)));
  }
  QCOMPARE(SentBytes(ftp, "/output/86/frames/f1.exr"), QStringList{QString::number(QFileInfo(strF1).size() - 40000)});
  QCOMPARE(SentBytes(ftp, "/output/86/frames/f2.exr"), QStringList{QString::number(QFileInfo(strF2).size())});
  QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(strFolder + "/.partial"),
                            qPrintable(FilesBelow(strFolder, QStringList()).join(' ')), 10000);
  QCOMPARE(QDir(strFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           (QStringList{"f1.exr", "f2.exr", "f3.exr"}));
  client.Send("quit");
  QVERIFY(client.WaitEnd(15000));
}

// Saves of 20k file records killed at moments spread over a save and at both
// sides of the backup's rename. The database always opens with the four
// tables of one whole save. The backup is always a whole database file, and
// it is the file as it was at the start of some run: the one before this run
// while this run's first save has not yet renamed its copy over it, the one
// this run started from once it has. A run's first save takes the backup;
// the very first save finds only an empty file and makes none, so there may
// still be none (an empty database) after later runs were killed early enough. Each slice kill falls in its own slice
// of a save's length as this machine takes it, at a seeded place within it.
void tst_Download::killedMidSave()
{
  VNStagedFolder staged;
  QVERIFY2(staged.IsValid() && staged.AddBuiltPlugins(), qPrintable(staged.ErrorString()));
  const QString strSaver = staged.ProgramFolder() + "/state_saver";
  QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/state_saver", strSaver));
  QVERIFY(QFile::setPermissions(strSaver, QFile::permissions(strSaver) | QFile::ExeOwner));
  const QString strDb = staged.ProgramFolder() + "/Data/zi3zoravi_s1.db";
  const QString strBak = staged.ProgramFolder() + "/Data/zi3zoravi_s1.bak";
  const int nFiles = 20000;
  const int nSlices = 5;
  bool bSeedSet = false;
  const quint32 nSeed = quint32(qEnvironmentVariableIntValue("VNS_SEED", &bSeedSet));
  const quint32 nUsedSeed = bSeedSet ? nSeed : 19u;
  qInfo("seed=%u (VNS_SEED=<n> chooses other moments)", nUsedSeed);
  QRandomGenerator random(nUsedSeed);

  // Each run is killed either in a slice of a save or where the saver holds
  // at its backup's rename. The first run is killed in its second save, the
  // others in their first, which takes the backup.
  struct Kill
  {
    int nSlice;
    QByteArray baHold;
  };
  const QVector<Kill> kills{{0, QByteArray()},
                            {-1, "before-backup-rename"},
                            {-1, "after-backup-rename"},
                            {1, QByteArray()},
                            {2, QByteArray()},
                            {3, QByteArray()},
                            {4, QByteArray()}};
  // The mark of the save each file held after the last run; empty for a
  // file without the tables.
  QString strDbBefore;
  QString strBakBefore;
  qint64 nSaveMs = 0;
  for (int nRound = 0; nRound < kills.size(); ++nRound) {
    const Kill& kill = kills.at(nRound);
    QProcess saver;
    saver.setProcessEnvironment(staged.Environment());
    QStringList sltArguments{QString::number(nFiles), QString::number(nRound)};
    if (!kill.baHold.isEmpty())
      sltArguments << QString::fromLatin1(kill.baHold);
    saver.start(strSaver, sltArguments);
    QVERIFY(saver.waitForStarted(10000));
    // The next line of the saver that starts with the text, read as it comes.
    const auto waitLine = [&saver](const QByteArray& baStart) {
      QElapsedTimer timer;
      timer.start();
      while (timer.elapsed() < 120000) {
        while (saver.canReadLine()) {
          if (saver.readLine().startsWith(baStart))
            return true;
        }
        if (saver.state() != QProcess::Running)
          return false;
        saver.waitForReadyRead(500);
      }
      return false;
    };
    if (kill.nSlice < 0) {
      QVERIFY2(waitLine("holding " + kill.baHold), qPrintable(saver.readAllStandardError()));
      qInfo("run %d: killed holding %s", nRound, kill.baHold.constData());
    } else {
      QByteArray baKilledIn = "saving 1";
      if (nRound == 0) {
        // The first run saves once whole, timing the save, and is killed in
        // its second one.
        QVERIFY2(waitLine("saving 1"), qPrintable(saver.readAllStandardError()));
        QElapsedTimer save;
        save.start();
        QVERIFY2(waitLine("saved 1"), qPrintable(saver.readAllStandardError()));
        nSaveMs = save.elapsed();
        baKilledIn = "saving 2";
      }
      QVERIFY2(waitLine(baKilledIn), qPrintable(saver.readAllStandardError()));
      const int nDelay = int(nSaveMs * (kill.nSlice + random.generateDouble()) / nSlices);
      qInfo("run %d: killed %d ms into a save of about %lld ms", nRound, nDelay, nSaveMs);
      QTest::qWait(nDelay);
    }
    ::kill(pid_t(saver.processId()), SIGKILL);
    QVERIFY(saver.waitForFinished(10000));

    QHash<QString, QString> mapMarks;
    for (const QString& strFile : {strDb, strBak}) {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "saved");
      db.setDatabaseName(strFile);
      QVERIFY2(db.open(), qPrintable(strFile));
      {
        QSqlQuery query(db);
        // Opening rolls back what a killed save left in its journal.
        QVERIFY2(query.exec("PRAGMA integrity_check"), qPrintable(query.lastError().text()));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QString("ok"));
        int nTables = 0;
        QSet<QString> marks;
        const QList<QPair<QString, QString>> tables{{"tb_files_ann", "msg"}, {"tb_tasks_ann", "record"},
                                                   {"tb_autojobs_ann", "updatetime"}, {"tb_jobsinfo_ann", "seconds"}};
        for (const auto& table : tables) {
          if (!query.exec(QStringLiteral("SELECT count(*), min(%2), max(%2) FROM \"%1\"").arg(table.first, table.second)))
            continue;
          QVERIFY(query.next());
          ++nTables;
          const int nExpected = table.first == "tb_files_ann" ? nFiles : nFiles / 100;
          QCOMPARE(query.value(0).toInt(), nExpected);
          marks << query.value(1).toString() << query.value(2).toString();
        }
        // Every row of every table from one save.
        QVERIFY2(marks.size() <= 1, qPrintable(QStringList(marks.values()).join(',')));
        // All four tables or none; the database has them after the first save.
        QVERIFY2(nTables == 4 || (strFile == strBak && nTables == 0), qPrintable(strFile));
        mapMarks.insert(strFile, marks.isEmpty() ? QString() : *marks.cbegin());
      }
      db.close();
      db = QSqlDatabase();
      QSqlDatabase::removeDatabase("saved");
    }

    // The database holds the save it started from or one of this run's.
    const QString strDbMark = mapMarks.value(strDb);
    QVERIFY2(strDbMark == strDbBefore || strDbMark.startsWith(QString::number(nRound) + '-'),
             qPrintable(strDbMark + " after " + strDbBefore));
    // The backup is the one before this run or the database this run started from.
    const QString strBakMark = mapMarks.value(strBak);
    const QString strWhere = QStringLiteral("backup %1, before %2, database before %3")
                                 .arg(strBakMark, strBakBefore, strDbBefore);
    if (kill.baHold == "before-backup-rename")
      QVERIFY2(strBakMark == strBakBefore, qPrintable(strWhere));
    else if (kill.baHold == "after-backup-rename")
      QVERIFY2(strBakMark == strDbBefore, qPrintable(strWhere));
    else
      QVERIFY2(strBakMark == strBakBefore || strBakMark == strDbBefore, qPrintable(strWhere));
    strDbBefore = strDbMark;
    strBakBefore = strBakMark;
  }
}

// A quit that cannot end the process: the state is saved, and after the
// safeguard the exit helper ends the client and its child.
void tst_Download::quitHung()
{
  VNFarmService farm;
  QVERIFY2(farm.Start(), qPrintable(farm.ErrorString()));
  QVERIFY(farm.Reset({{"accounts", QJsonArray{QJsonObject{{"username", "ann"}, {"password", "pw-ann"}}}}}));
  VNFtpServer ftp;
  ftp.SetAccount("ann", "pw-ann");
  QVERIFY2(ftp.Start(), qPrintable(ftp.ErrorString()));
  VNStagedFolder staged;
  QVERIFY2(Stage(staged), qPrintable(staged.ErrorString()));
  QVERIFY(WriteFile(m_dir.path() + "/pw", "pw-ann\n"));
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", QStringList(),
                {"VNS_DOWNLOAD_QUITSAFEGUARD_MS=1500"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  client.Send("submitted 2001");
  client.Send("quit-hung");
  QVERIFY(client.WaitLines("child ", 1, 15000));
  const qint64 nChild = client.Lines("child ").first().section(' ', 1).toLongLong();
  VNProcessInfo child;
  QVERIFY(VNProcess::Find(nChild, child));
  QVERIFY(client.WaitEnd(30000));
  QCOMPARE(client.Process().exitStatus(), QProcess::CrashExit);
  // The helper logs its start after starting, so the kill may come first;
  // a line that did make it names the helper.
  if (client.Err().contains("start exit app"))
    QVERIFY2(client.Err().contains("start exit app success--->app: " + staged.ProgramFolder() + "/vns_exit, pid: "),
             qPrintable(client.Err().right(2000)));
  QTRY_VERIFY_WITH_TIMEOUT(!VNProcess::IsSame(child), 10000);
  // The save before the quit holds the watched job.
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "hung");
  db.setDatabaseName(staged.ProgramFolder() + "/Data/zi3zoravi_s1.db");
  QVERIFY(db.open());
  QSqlQuery query(db);
  QVERIFY(query.exec("SELECT status FROM \"tb_autojobs_ann\" WHERE id = '2001'"));
  QVERIFY(query.next());
  QCOMPARE(query.value(0).toInt(), 1);
  query.finish();
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("hung");
}

// Signed in but the download side never started: quit has nothing to save
// and ends the client at once, not at the safeguard's kill. The safeguard is
// set far beyond the wait for the end: a client that waits for it does not
// end in time, and a loaded machine's slow but normal end is not cut by it.
void tst_Download::quitBeforeUserInfo()
{
  VNFarmService farm;
  VNFtpServer ftp;
  QVERIFY2(StartPeers(farm, ftp, "ann", QJsonArray()), qPrintable(farm.ErrorString()));
  VNStagedFolder staged;
  QVERIFY2(Stage(staged), qPrintable(staged.ErrorString()));
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", QStringList(),
                {"VNS_DOWNLOAD_QUITSAFEGUARD_MS=600000"}, {"--no-userinfo", "yes"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  client.Send("submitted 3001");
  client.Send("quit");
  QVERIFY2(client.WaitEnd(VNTestTime(30000)), qPrintable(client.Out() + client.Err().right(3000)));
  QVERIFY2(client.Process().exitStatus() == QProcess::NormalExit && client.Process().exitCode() == 0,
           qPrintable(QStringLiteral("ended with %1 (%2)\n")
                          .arg(client.Process().exitCode())
                          .arg(client.Process().exitStatus() == QProcess::CrashExit ? "signal" : "exit code") +
                      client.Out() + client.Err().right(3000)));
  QCOMPARE(Rows(staged.ProgramFolder() + "/Data/zi3zoravi_s1.db",
                "SELECT count(*) FROM sqlite_master WHERE name LIKE 'tb_%'"),
           QStringList{"0"});
}

// A transfer result without a result code is no success.
void tst_Download::resultWithoutCodeFails()
{
  VNTestFramework framework;
  QVERIFY2(framework.Start({"com.vns.logger_1.0.0", "com.vns.settings_2.0.0", "com.vns.communication_1.0.0",
                            "com.vns.filetransfer_0.9.0"}),
           qPrintable(framework.ErrorString()));
  auto* pService = framework.Service<VNFileTransferInterface>("VNFileTransferInterface");
  QVERIFY(pService);
  QSignalSpy finished(pService, SIGNAL(Finish(QString)));
  QSignalSpy failed(pService, SIGNAL(Error(QString, QString)));
  QSignalSpy upFinished(pService, SIGNAL(UploadFinish(QString)));
  QSignalSpy upFailed(pService, SIGNAL(UploadError(QString, QString)));
  const QVariantMap mapNoCode;
  const QVariantMap mapSuccess{{"errorCode", 0}};
  for (const char* slot : {"DownloadFinished", "UploadFinished"}) {
    QVERIFY(QMetaObject::invokeMethod(pService, slot, Q_ARG(QString, "none"), Q_ARG(QVariantMap, mapNoCode)));
    QVERIFY(QMetaObject::invokeMethod(pService, slot, Q_ARG(QString, "ok"), Q_ARG(QVariantMap, mapSuccess)));
  }
  QCOMPARE(failed.size(), 1);
  QCOMPARE(failed.first(), (QVariantList{"none", "no result code"}));
  QCOMPARE(finished.size(), 1);
  QCOMPARE(upFailed.size(), 1);
  QCOMPARE(upFailed.first(), (QVariantList{"none", "no result code"}));
  QCOMPARE(upFinished.size(), 1);
}

void tst_Download::listedTaskStartsWithoutTheTick()
{
  // The tick is far beyond the test: the listing's reply itself starts the
  // idle manager, and every file's end starts the next one.
  VNFarmService farm;
  VNFtpServer ftp;
  QVERIFY2(StartPeers(farm, ftp, "ann", QJsonArray{Job("21", "ann", 3, 3, 2)}), qPrintable(farm.ErrorString()));
  QVERIFY(PutFrames(ftp, "21", 3));
  VNStagedFolder staged;
  QVERIFY2(Stage(staged), qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw",
                {"vns.account.ann/renderoutput=" + strOut, "vns.general/subdir=0"},
                {"VNS_DOWNLOAD_SCHEDULER_MS=600000", "VNS_DOWNLOAD_QUITSAFEGUARD_MS=20000"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  client.Send("manual 21");
  QVERIFY2(client.WaitLines("finished ", 3, 30000), qPrintable(client.Out() + client.Err()));
  for (int i = 1; i <= 3; ++i) {
    const QString strLocal = strOut + QStringLiteral("/s1_ann/21_manual_21/frames/f%1.exr").arg(i);
    QCOMPARE(Content(strLocal), FrameContent("21", i, 20000 + i));
  }
  client.Send("quit");
  QVERIFY(client.WaitEnd(15000));
  QCOMPARE(client.Process().exitCode(), 0);
}

bool tst_Download::Prepare(VNFarmService& farm, VNFtpServer& ftp, VNStagedFolder& staged, const QJsonArray& jobs,
                           int nFrames, int nSize)
{
  if (!StartPeers(farm, ftp, "ann", jobs))
    return false;
  for (const QJsonValue& job : jobs) {
    if (!PutFrames(ftp, job.toObject().value("job_id").toString(), nFrames, nSize))
      return false;
  }
  return Stage(staged);
}

namespace {

// The task line and the file states of "show KEY", once the client printed them.
QString Shown(Client& client, const QString& strKey, const QString& strKind)
{
  const int nBefore = client.Lines(strKind + " " + strKey + " ").size();
  client.Send("show " + strKey);
  if (!client.WaitLines(strKind + " " + strKey + " ", nBefore + 1, 10000))
    return QString();
  return client.Lines(strKind + " " + strKey + " ").at(nBefore);
}

} // namespace

void tst_Download::restartTakesOnlyDelivered_data()
{
  QTest::addColumn<QString>("strCase");
  // Written at the targets of frames not started yet (the user's copy, a
  // sync tool, another program), then a kill.
  QTest::newRow("unstarted targets written, same size") << "same";
  QTest::newRow("unstarted targets written, shorter") << "shorter";
  QTest::newRow("unstarted targets written, empty") << "empty";
  QTest::newRow("unstarted targets written, larger") << "larger";
  // A share whose clock runs ahead or behind, or a disk off by a time zone:
  // the job's targets dated hours off, re-rendered, fetched again, killed.
  QTest::newRow("re-download, targets dated hours ahead") << "ahead";
  QTest::newRow("re-download, targets dated hours behind") << "behind";
  QTest::newRow("re-download, program folder moved and host renamed") << "moved";
  // The user puts a file of their own in a delivered frame's place before
  // the frame's end is saved.
  QTest::newRow("target replaced between its rename and the save of its end") << "replaced";
}

// Killed and started again: every frame reported finished afterwards is the
// server's frame byte for byte, whatever lay at its target at the kill, and
// nothing of the user's beside the targets is touched.
void tst_Download::restartTakesOnlyDelivered()
{
  QFETCH(QString, strCase);
  const bool bRedownload = strCase == "ahead" || strCase == "behind" || strCase == "moved";
  const int nFrames = 8;
  VNFarmService farm;
  VNFtpServer ftp;
  VNStagedFolder staged;
  QVERIFY2(StartPeers(farm, ftp, "ann", QJsonArray{Job("91", "ann", nFrames, nFrames, 2)}) && Stage(staged),
           qPrintable(farm.ErrorString() + staged.ErrorString()));
  if (strCase == "moved" && QProcess::execute("unshare", {"-u", "true"}) != 0)
    QSKIP("this machine cannot run a process under a host name of its own (unshare -u)");
  // The run that is killed takes the first frame, which is small, from a
  // throttled server where the others take seconds each: what a step waits
  // for comes well before the frames after it. The runs before and after
  // it fetch at full speed, from the same server on the same port.
  const auto throttle = [&](qint64 nBytesPerSecond) {
    ftp.SetThrottle(nBytesPerSecond);
    return ftp.Start(ftp.Port());
  };
  const auto serverFrame = [&](int i) { return ftp.LocalPath(QStringLiteral("/output/91/frames/f%1.exr").arg(i)); };
  const auto putFrames = [&](char cFill) {
    for (int i = 1; i <= nFrames; ++i) {
      QByteArray content(i == 1 ? 24 * 1024 : 160 * 1024 + i, char(cFill + i));
      content.replace(0, 6, QByteArray("91-f") + QByteArray::number(i) + "-");
      if (!WriteFile(serverFrame(i), content))
        return false;
    }
    return true;
  };
  QVERIFY(putFrames('a'));
  const QString strOut = staged.Root() + "/renders";
  const QString strFolder = strOut + "/s1_ann/91_manual_91/frames";
  const auto target = [&](int i) { return strFolder + QStringLiteral("/f%1.exr").arg(i); };
  QString strDb = staged.ProgramFolder() + "/Data/zi3zoravi_s1.db";
  const QStringList sltSet{"vns.account.ann/renderoutput=" + strOut};
  // Only the saves a file's delivery makes write the tables.
  const QStringList sltEnv{"VNS_DOWNLOAD_SCHEDULER_MS=200"};
  const QStringList sltNoSaves{"VNS_DOWNLOAD_SCHEDULER_MS=200", "VNS_DOWNLOAD_PROMPTSAVE_MS=600000",
                               "VNS_DOWNLOAD_SAVE_MS=600000"};
  // The user's own files beside the targets.
  const QStringList sltMine{strOut + "/notes.txt", strFolder + "/mine.txt", strFolder + "/f1.exr.mine"};
  for (const QString& strMine : sltMine)
    QVERIFY(WriteFile(strMine, "the user's " + strMine.toUtf8()));
  QMap<QString, QPair<QByteArray, qint64>> mine;
  for (const QString& strMine : sltMine)
    mine.insert(strMine, qMakePair(Content(strMine), QFileInfo(strMine).lastModified().toMSecsSinceEpoch()));
  const auto kill = [](Client& client) {
    ::kill(pid_t(client.Process().processId()), SIGKILL);
    return client.WaitEnd(10000);
  };
  const auto finishedLine = [](Client& client, int i) {
    return client.WaitLines("finished ", 1) &&
           QTest::qWaitFor([&] { return client.Out().contains(QStringLiteral("/f%1.exr\n").arg(i)); }, 30000);
  };

  if (bRedownload) {
    // The job downloaded whole, then re-rendered at the service with the
    // same sizes.
    {
      Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet, sltEnv);
      QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
      client.Send("manual 91");
      QVERIFY2(client.WaitLines("finished ", nFrames), qPrintable(client.Out() + client.Err()));
      QVERIFY(client.Quit());
    }
    QVERIFY(putFrames('A'));
    if (strCase != "moved") {
      const QDateTime when = QDateTime::currentDateTime().addSecs(strCase == "ahead" ? 5 * 3600 : -5 * 3600);
      for (int i = 1; i <= nFrames; ++i) {
        QFile file(target(i));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
      }
    }
    QVERIFY2(throttle(64 * 1024), qPrintable(ftp.ErrorString()));
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet, sltEnv);
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    QTRY_VERIFY_WITH_TIMEOUT(Shown(client, "91", "files").count(":2") == nFrames, 20000);
    client.Send("redownload 91");
    // Killed once the first frame came afresh and the files put back are
    // saved, the others in flight or waiting at their old targets.
    QVERIFY2(finishedLine(client, 1), qPrintable(client.Out() + client.Err()));
    QTRY_VERIFY_WITH_TIMEOUT(Rows(strDb, "SELECT count(*) FROM \"tb_files_ann\" WHERE status = 0").value(0).toInt() >=
                                 nFrames - 1,
                             20000);
    QVERIFY(kill(client));
  } else {
    QVERIFY2(throttle(64 * 1024), qPrintable(ftp.ErrorString()));
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet,
                  strCase == "replaced" ? sltNoSaves : sltEnv);
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    client.Send("manual 91");
    QVERIFY2(finishedLine(client, 1), qPrintable(client.Out() + client.Err()));
    if (strCase == "replaced") {
      // In the delivered frame's place, before anything saves its end.
      QVERIFY(WriteFile(target(1) + ".new", QByteArray(24 * 1024, 'u')));
      QVERIFY(::rename(QFile::encodeName(target(1) + ".new").constData(), QFile::encodeName(target(1)).constData()) == 0);
    } else {
      // Once the job's start is saved, at the targets of the last frames,
      // which start seconds later.
      QTRY_COMPARE_WITH_TIMEOUT(
          Rows(strDb, "SELECT count(*) FROM \"tb_tasks_ann\" WHERE startTime <> '' AND startTime IS NOT NULL"),
          QStringList{"1"}, 20000);
      for (int i = nFrames - 1; i <= nFrames; ++i) {
        QVERIFY(!QFileInfo::exists(ClientPartialPath(staged, target(i))));
        const qint64 nSize = QFileInfo(serverFrame(i)).size();
        const qint64 nWritten = strCase == "same" ? nSize : strCase == "shorter" ? nSize / 2
                              : strCase == "empty" ? 0 : nSize + 4096;
        QVERIFY(WriteFile(target(i), QByteArray(int(nWritten), 'u')));
      }
    }
    QVERIFY(kill(client));
  }
  QVERIFY2(throttle(0), qPrintable(ftp.ErrorString()));
  if (strCase == "replaced") {
    QCOMPARE(Content(target(1)), QByteArray(24 * 1024, 'u'));
    // No end of a frame was saved before the kill.
    QVERIFY(Rows(strDb, "SELECT id FROM \"tb_files_ann\" WHERE status = 2").isEmpty());
  }
  QString strProgram;
  QString strHost;
  if (strCase == "moved") {
    const QString strMoved = staged.Root() + "/moved-program";
    QVERIFY(QDir().rename(staged.ProgramFolder(), strMoved));
    strProgram = strMoved + "/" + QFileInfo(staged.HostPath()).fileName();
    strDb = strMoved + "/Data/zi3zoravi_s1.db";
    strHost = "renamed-" + QSysInfo::machineHostName().left(20);
  }
  {
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet, sltEnv, {}, strProgram,
                  strHost);
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    QTRY_VERIFY2_WITH_TIMEOUT(Rows(strDb, "SELECT count(*) FROM \"tb_files_ann\" WHERE status = 2") ==
                                  QStringList{QString::number(nFrames)},
                              qPrintable(client.Out() + client.Err().right(2000)), 60000);
    QVERIFY(client.Quit());
  }
  // Every frame finished is the server's frame as it is now.
  for (int i = 1; i <= nFrames; ++i)
    QVERIFY2(Content(target(i)) == Content(serverFrame(i)), qPrintable(QStringLiteral("f%1 is not the server's").arg(i)));
  for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
    QCOMPARE(Content(it.key()), it.value().first);
    QCOMPARE(QFileInfo(it.key()).lastModified().toMSecsSinceEpoch(), it.value().second);
  }
}

void tst_Download::reDownloadThenQuit_data()
{
  QTest::addColumn<QString>("strCommand");
  QTest::addColumn<bool>("bKill");
  QTest::newRow("chosen files") << "files" << false;
  QTest::newRow("the job") << "redownload" << false;
  QTest::newRow("chosen files, killed") << "files" << true;
  QTest::newRow("the job, killed") << "redownload" << true;
}

// A job downloaded whole, re-rendered at the service with the same sizes,
// fetched again by hand: the client quits before the files are picked (as
// when another task downloads), or is killed once they are saved, and starts
// again. The targets are the earlier download's and the files come afresh.
void tst_Download::reDownloadThenQuit()
{
  QFETCH(QString, strCommand);
  QFETCH(bool, bKill);
  VNFarmService farm;
  VNFtpServer ftp;
  VNStagedFolder staged;
  QVERIFY2(Prepare(farm, ftp, staged, QJsonArray{Job("86", "ann", 2, 2, 2)}, 2),
           qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strFolder = staged.Root() + "/renders/s1_ann/86_manual_86/frames";
  const QStringList sltSet{"vns.account.ann/renderoutput=" + staged.Root() + "/renders"};
  {
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet,
                  {"VNS_DOWNLOAD_SCHEDULER_MS=200"});
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    client.Send("manual 86");
    QVERIFY2(client.WaitLines("finished ", 2), qPrintable(client.Out() + client.Err()));
    client.Send("quit");
    QVERIFY(client.WaitEnd(15000));
  }
  QStringList sltNew;
  for (int i = 1; i <= 2; ++i) {
    // The fetch by hand comes in a later second than the earlier targets.
    const qint64 nWritten = QFileInfo(strFolder + QStringLiteral("/f%1.exr").arg(i)).lastModified().toSecsSinceEpoch();
    QTRY_VERIFY(QDateTime::currentSecsSinceEpoch() > nWritten);
    const QString strServer = ftp.LocalPath(QStringLiteral("/output/86/frames/f%1.exr").arg(i));
    QByteArray content = Content(strServer);
    content.fill('N');
    QVERIFY(WriteFile(strServer, content));
    sltNew << QString::fromLatin1(content.toHex());
  }
  {
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet,
                  {"VNS_DOWNLOAD_SCHEDULER_MS=600000"});
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    // The task's files once the restore has shown them.
    QString strShown;
    QTRY_VERIFY2_WITH_TIMEOUT((strShown = Shown(client, "86", "files")).count(":2") == 2, qPrintable(strShown), 10000);
    const QStringList sltFiles = strShown.split(' ').mid(2);
    QStringList sltArgs{"86"};
    if (strCommand == "files") {
      sltArgs.clear();
      for (const QString& strItem : sltFiles)
        sltArgs << strItem.section(':', 0, 0);
    }
    client.Send(strCommand + " " + sltArgs.join(' '));
    QTRY_COMPARE_WITH_TIMEOUT(Shown(client, "86", "files").count(":0"), 2, 10000);
    if (bKill) {
      // Killed once the files put back are saved, long before the periodic
      // save would come.
      const QString strDb = staged.ProgramFolder() + "/Data/zi3zoravi_s1.db";
      const auto saved = [&]() {
        return Rows(strDb, "SELECT count(*) FROM \"tb_files_ann\" WHERE jobId = '86' AND status = 0") ==
               QStringList{"2"};
      };
      QVERIFY2(QTest::qWaitFor(saved, 20000), qPrintable(client.Out() + client.Err().right(3000)));
      ::kill(pid_t(client.Process().processId()), SIGKILL);
    } else {
      client.Send("quit");
    }
    QVERIFY(client.WaitEnd(15000));
  }
  {
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet,
                  {"VNS_DOWNLOAD_SCHEDULER_MS=200"});
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    for (int i = 1; i <= 2; ++i) {
      QTRY_VERIFY2_WITH_TIMEOUT(
          QString::fromLatin1(Content(strFolder + QStringLiteral("/f%1.exr").arg(i)).toHex()) == sltNew.at(i - 1),
          qPrintable(QStringLiteral("f%1 holds the earlier bytes; ").arg(i) + Shown(client, "86", "files")), 30000);
    }
    client.Send("quit");
    QVERIFY(client.WaitEnd(15000));
  }
}

// A job submitted and a job picked by hand are in the tables within moments,
// not at the next periodic save: killed right after, the client fetches
// both jobs' frames when it starts again. The kill comes once the submitted
// job's progress is saved; its task and files are then taken out again, as a
// save between the poll that raised the progress and the listing that poll
// asked for leaves them, and the job is still listed after the restart.
// Every wait here has a wall-clock bound well inside the test's limit, so
// whatever goes wrong is reported with the client's output.
void tst_Download::stateSavedOnChange()
{
  VNFarmService farm;
  VNFtpServer ftp;
  ftp.SetThrottle(48 * 1024);
  VNStagedFolder staged;
  QVERIFY2(Prepare(farm, ftp, staged, QJsonArray{Job("1101", "ann", 2, 2, 2), Job("1102", "ann", 2, 2, 2)}, 2,
                   100 * 1024),
           qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  const QString strDb = staged.ProgramFolder() + "/Data/zi3zoravi_s1.db";
  // The periodic save keeps its minute.
  const QStringList sltSet{"vns.account.ann/autodownload=true", "vns.account.ann/renderoutput=" + strOut,
                           "vns.general/subdir=0"};
  const QStringList sltEnv{"VNS_DOWNLOAD_JOBSTATUS_MS=300", "VNS_DOWNLOAD_SCHEDULER_MS=200"};
  {
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet, sltEnv);
    QVERIFY2(client.WaitLines("ready", 1, 30000), qPrintable(client.Err()));
    client.Send("submitted 1101");
    client.Send("manual 1102");
    const auto saved = [&]() {
      const QStringList sltWatched = Rows(strDb, "SELECT status, progress FROM \"tb_autojobs_ann\" WHERE id = '1101'");
      return sltWatched.size() == 1 && sltWatched.first().section('|', 0, 0) == "1" &&
             sltWatched.first().section('|', 1, 1).toInt() > 0 &&
             Rows(strDb, "SELECT id FROM \"tb_tasks_ann\" WHERE id = '1102'") == QStringList{"1102"};
    };
    QVERIFY2(QTest::qWaitFor(saved, 20000), qPrintable(client.Out() + client.Err().right(3000)));
    ::kill(pid_t(client.Process().processId()), SIGKILL);
    QVERIFY(client.WaitEnd(10000));
  }
  Rows(strDb, "DELETE FROM \"tb_tasks_ann\" WHERE id = '1101'");
  Rows(strDb, "DELETE FROM \"tb_files_ann\" WHERE jobId = '1101'");
  QVERIFY(Rows(strDb, "SELECT count(*) FROM \"tb_tasks_ann\" WHERE id = '1101'") == QStringList{"0"});
  QVERIFY(QDir(strOut + "/s1_ann/1101_shot1101").removeRecursively());

  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet, sltEnv);
  QVERIFY2(client.WaitLines("ready", 1, 30000), qPrintable(client.Err()));
  const auto arrived = [&]() {
    int nArrived = 0;
    for (const QString strJob : {"1101", "1102"}) {
      const QString strName = strJob == "1101" ? "shot1101" : "manual_1102";
      for (int i = 1; i <= 2; ++i) {
        const QString strLocal = strOut + QStringLiteral("/s1_ann/%1_%2/frames/f%3.exr").arg(strJob, strName).arg(i);
        nArrived += Content(strLocal) == FrameContent(strJob, i, 100 * 1024 + i) ? 1 : 0;
      }
    }
    return nArrived;
  };
  QVERIFY2(QTest::qWaitFor([&]() { return arrived() == 4; }, 45000),
           qPrintable(QStringLiteral("%1 of 4 frames\n").arg(arrived()) + client.Out() + client.Err().right(6000)));
  QVERIFY2(client.Quit(), qPrintable(client.Err().right(3000)));
}

// A save writes the records that changed since the last one, not every row.
void tst_Download::savesOnlyChangedRows()
{
  SavedTables state;
  QVERIFY2(state.db, qPrintable(state.framework.ErrorString()));
  for (int i = 0; i < 120; ++i)
    state.files.insert(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')),
                       QVariantMap{{"jobId", "7"}, {"status", 2}, {"msg", "success"}});
  state.tasks.insert("7", QVariantMap{{"jobId", "7"}, {"status", 1}, {"total", 120}});
  state.watched.insert("7", QVariantMap{{"status", 1}, {"updatetime", "1"}, {"progress", 0}});
  QVERIFY(state.data.WriteData(false));
  const QString strDb = state.DbPath();
  QCOMPARE(Rows(strDb, "SELECT count(*) FROM \"tb_files_ann\""), QStringList{"120"});
  {
    // Marks every row on disk: a row written again loses the mark.
    QSqlDatabase mark = QSqlDatabase::addDatabase("QSQLITE", "mark");
    mark.setDatabaseName(strDb);
    QVERIFY(mark.open());
    QSqlQuery query(mark);
    QVERIFY(query.exec("UPDATE \"tb_files_ann\" SET msg = 'on disk'"));
    QVERIFY(query.exec("UPDATE \"tb_tasks_ann\" SET jobName = 'on disk'"));
    query.finish();
    mark.close();
  }
  QSqlDatabase::removeDatabase("mark");
  state.files.insert("f007", QVariantMap{{"jobId", "7"}, {"status", 3}, {"msg", "failed"}});
  state.files.insert("f200", QVariantMap{{"jobId", "7"}, {"status", 0}, {"msg", "new"}});
  state.files.remove("f008");
  QVERIFY(state.data.WriteData(false));
  QCOMPARE(Rows(strDb, "SELECT msg, count(*) FROM \"tb_files_ann\" GROUP BY msg ORDER BY msg"),
           (QStringList{"failed|1", "new|1", "on disk|119"}));
  QCOMPARE(Rows(strDb, "SELECT jobName FROM \"tb_tasks_ann\""), QStringList{"on disk"});
  // Restored rows count as saved; only what changes after counts again.
  state.data.ReadData();
  QCOMPARE(state.files.size(), 121);
  QVERIFY(!state.files.hasChanges() && !state.tasks.hasChanges() && !state.watched.hasChanges());
}

// Every field of every record comes back as the text its row holds, odd
// values included, exactly as the generic select reads the same rows; the
// queue, the zip polls and the short jobs are rebuilt from the tasks.
void tst_Download::restoreRoundTrip()
{
  SavedTables state;
  QVERIFY2(state.db, qPrintable(state.framework.ErrorString()));
  const QString strOdd = QStringLiteral("'quote' \"dq\" a,b\nline 渲染 ü € 😀 \\");
  state.files.insert("f1", QVariantMap{{"destFile", "/home/ann/渲染/f1.exr"}, {"jobId", "7"},
                                       {"srcFile", "/out/7/f1.exr"}, {"msg", "success"}, {"startTime", ""},
                                       {"compressId", ""}, {"compress", 0}, {"progress", 37}, {"isNormal", 1},
                                       {"isBadImg", 0}, {"status", 1}, {"remoteStatus", 2}});
  state.files.insert("f'2 \"x\" ü", QVariantMap{{"destFile", strOdd}, {"jobId", "7"}, {"msg", strOdd}, {"status", 3}});
  state.files.insert("/zip/9.zip", QVariantMap{{"jobId", "9"}, {"compress", 1}, {"compressId", "zip9"}, {"status", 0}});
  state.tasks.insert("7", QVariantMap{{"targetPath", strOdd}, {"jobId", "7"}, {"jobName", strOdd},
                                      {"jobNumber", "123456789012"}, {"files", QStringList{"f1", "f'2 \"x\" ü"}},
                                      {"total", 2}, {"expectedTotal", 5}, {"status", 1}, {"ndx", 5}, {"compress", 0},
                                      {"startTime", "2026-12-13 10:00:00"}, {"endTime", ""}, {"record", ""}});
  state.tasks.insert("zip9", QVariantMap{{"jobId", "9"}, {"compress", 1}, {"compressId", "zip9"}, {"status", 6},
                                         {"files", QStringList{"/zip/9.zip"}}, {"record", "/zip/9.zip"}, {"ndx", 2}});
  state.tasks.insert("8", QVariantMap{{"jobId", "8"}, {"status", 9}, {"compress", 0}, {"ndx", 9}});
  state.tasks.insert("8b", QVariantMap{{"jobId", "8"}, {"status", 9}, {"compress", 0}, {"ndx", 9}});
  state.watched.insert("7", QVariantMap{{"status", 1}, {"updatetime", qint64(1765620000123)}, {"progress", 100}});
  state.jobs.insert("7", QVariantMap{{"jobName", strOdd}, {"jobNumber", "7"}, {"startTime", "2026-12-13"},
                                     {"seconds", qint64(-1)}});
  QVERIFY(state.data.WriteData(false));
  // Rows another writer left: an empty id (kept for a task only) and a file
  // list with empty parts.
  const QString strDb = state.DbPath();
  Rows(strDb, "INSERT INTO \"tb_files_ann\"(id, msg) VALUES('', 'no id')");
  Rows(strDb, "INSERT INTO \"tb_tasks_ann\"(id, files, ndx, status) VALUES('', ',,a,,b,', '1', '2')");

  // What the generic select reads, as records.
  const auto selected = [&state](const QString& strTable) {
    QVariantMap map;
    for (const QVariant& varRow : state.db->Select(strTable, QVariantMap())) {
      QVariantMap row = varRow.toMap();
      const QString strId = row.take("id").toString();
      map.insert(strId, row);
    }
    return map;
  };
  QVariantMap expectedFiles = selected("tb_files_ann");
  expectedFiles.remove("");
  QVariantMap expectedTasks = selected("tb_tasks_ann");
  for (auto it = expectedTasks.begin(); it != expectedTasks.end(); ++it) {
    QVariantMap row = it.value().toMap();
    row.insert("files", row.value("files").toString().split(',', Qt::SkipEmptyParts));
    // The counts come from the files' rows: of task 7's, f'2 failed.
    row.insert("finish", "0");
    row.insert("failed", it.key() == "7" ? "1" : "0");
    row.insert("notExist", "0");
    it.value() = row;
  }
  const QVariantMap expectedWatched = selected("tb_autojobs_ann");
  const QVariantMap expectedJobs = selected("tb_jobsinfo_ann");
  state.db->CloseDataBase();

  state.files.clear();
  state.tasks.clear();
  state.watched.clear();
  state.jobs.clear();
  state.index.clear();
  state.data.ReadData();
  QVariantMap restored;
  state.files.copyTo(restored);
  QCOMPARE(restored, expectedFiles);
  QCOMPARE(restored.size(), 3);
  const QVariantMap f1 = restored.value("f1").toMap();
  QCOMPARE(f1.size(), 15);
  QCOMPARE(f1.value("status").toString(), QString("0")); // in flight: fetched again
  QCOMPARE(f1.value("progress").toString(), QString("37"));
  QCOMPARE(f1.value("destFile").toString(), QString("/home/ann/渲染/f1.exr"));
  const QVariantMap f2 = restored.value("f'2 \"x\" ü").toMap();
  QCOMPARE(f2.value("msg").toString(), strOdd);
  QVERIFY(f2.value("srcFile").toString().isEmpty());
  state.tasks.copyTo(restored);
  QCOMPARE(restored, expectedTasks);
  const QVariantMap t7 = restored.value("7").toMap();
  QCOMPARE(t7.size(), 19);
  QCOMPARE(t7.value("files").toStringList(), (QStringList{"f1", "f'2 \"x\" ü"}));
  QCOMPARE(t7.value("jobName").toString(), strOdd);
  QCOMPARE(t7.value("jobNumber").toString(), QString("123456789012"));
  QCOMPARE(t7.value("status").toInt(), 1);
  QCOMPARE(restored.value("").toMap().value("files").toStringList(), (QStringList{"a", "b"}));
  state.watched.copyTo(restored);
  QCOMPARE(restored, expectedWatched);
  QCOMPARE(restored.value("7").toMap().value("updatetime").toLongLong(), qint64(1765620000123));
  state.jobs.copyTo(restored);
  QCOMPARE(restored, expectedJobs);
  QCOMPARE(restored.value("7").toMap().value("seconds").toString(), QString("-1"));

  QCOMPARE(state.index.copy(), (QStringList{"", "zip9", "7", "8b"}));
  QCOMPARE(state.minIndex.value(), 1);
  QCOMPARE(state.maxIndex.value(), 9);
  QCOMPARE(state.autoZip.copy(), QStringList{"zip9"});
  QCOMPARE(state.outputJobs.copy(), QStringList{"8"});
  QVERIFY(!state.files.hasChanges() && !state.tasks.hasChanges() && !state.watched.hasChanges() &&
          !state.jobs.hasChanges());
}

// A restore of many more rows than are handed over at a time gives back
// every record as it was saved, each value under its own key, whether it
// repeats the row above or not.
void tst_Download::restoreManyRows()
{
  SavedTables state;
  QVERIFY2(state.db, qPrintable(state.framework.ErrorString()));
  const int nTasks = 30;
  const int nFilesPerTask = 100;
  QVariantMap files, tasks;
  for (int t = 0; t < nTasks; ++t) {
    const QString strJob = QString::number(500 + t);
    QStringList sltIds;
    for (int f = 0; f < nFilesPerTask; ++f) {
      const int i = t * nFilesPerTask + f;
      const QString strId = QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0'));
      sltIds << strId;
      files.insert(strId, QVariantMap{{"destFile", QStringLiteral("/home/ann/%1/%2.exr").arg(strJob).arg(f)},
                                      {"jobId", strJob},
                                      {"srcFile", QStringLiteral("/out/%1/%2.exr").arg(strJob).arg(f)},
                                      {"msg", i % 7 ? QStringLiteral("success") : QStringLiteral("failed %1").arg(i)},
                                      {"startTime", QStringLiteral("2026-12-13 10:%1:00").arg(i / 50 % 60, 2, 10, QLatin1Char('0'))},
                                      {"compressId", ""},
                                      {"compress", "0"},
                                      {"progress", QString::number(i % 101)},
                                      {"isNormal", "1"},
                                      {"isBadImg", QString::number(i / 3 % 2)},
                                      {"status", QString::number(i % 5 == 1 ? 3 : i % 5)},
                                      {"remoteStatus", "2"},
                                      {"size", ""},
                                      {"startSecs", ""},
                                      {"delivered", ""}});
    }
    tasks.insert(strJob, QVariantMap{{"targetPath", "/home/ann"}, {"startTime", "2026-12-13 10:00:00"},
                                     {"endTime", ""}, {"compressId", ""}, {"jobId", strJob}, {"record", ""},
                                     {"jobName", QStringLiteral("shot %1").arg(t)}, {"jobNumber", strJob},
                                     {"finish", "20"}, {"failed", "40"}, {"notExist", "0"},
                                     {"total", QString::number(nFilesPerTask)},
                                     {"expectedTotal", QString::number(nFilesPerTask)}, {"compress", "0"},
                                     {"progress", "0"}, {"status", t % 4 ? "2" : "9"},
                                     {"ndx", QString::number(nTasks - t)}, {"files", sltIds}, {"startSecs", ""}});
  }
  state.files.assign(files);
  state.tasks.assign(tasks);
  QVERIFY(state.data.WriteData(false));

  state.Restore();
  QVariantMap restored;
  state.files.copyTo(restored);
  QCOMPARE(restored.size(), files.size());
  QCOMPARE(restored, files);
  state.tasks.copyTo(restored);
  QCOMPARE(restored, tasks);
  // The queue in the order of the tasks' places, the short jobs in the
  // order of their rows.
  QStringList sltQueue = tasks.keys();
  std::reverse(sltQueue.begin(), sltQueue.end());
  QCOMPARE(state.index.copy(), sltQueue);
  QCOMPARE(state.minIndex.value(), 1);
  QCOMPARE(state.maxIndex.value(), nTasks);
  QCOMPARE(state.outputJobs.copy(), (QStringList{"500", "504", "508", "512", "516", "520", "524", "528"}));
  QVERIFY(!state.files.hasChanges() && !state.tasks.hasChanges());
}

// What a tallied map shows: per group its counts, per bucket the keys in it.
QStringList TallyShown(const VNVariantMap& map, const QStringList& sltGroups)
{
  QStringList shown;
  for (const QString& strGroup : sltGroups) {
    for (const int nCount : map.tally(strGroup))
      shown << strGroup + ':' + QString::number(nCount);
  }
  const QStringList sltKeys = map.keys();
  for (int nBucket = 0; nBucket < VNVariantMap::TALLY_BUCKETS; ++nBucket) {
    QStringList sltFound;
    QVariantList lstFound;
    map.valuesInBuckets(sltKeys, 1u << nBucket, 0, sltKeys.size(), sltFound, lstFound);
    shown << QString::number(nBucket) + ':' + sltFound.join(',');
  }
  return shown;
}

void tst_Download::restoreKeepsTallies_data()
{
  QTest::addColumn<bool>("bMadeBefore");
  QTest::newRow("from nothing") << false;
  QTest::newRow("over records made before") << true;
}

// With the download manager's tallies set, a restore leaves them as a count
// made afresh from the restored records would: per task key and state, and
// per file its buckets. Records made before the restore that the rows
// replace or leave stand are counted as they end up.
void tst_Download::restoreKeepsTallies()
{
  QFETCH(bool, bMadeBefore);
  SavedTables state;
  QVERIFY2(state.db, qPrintable(state.framework.ErrorString()));
  state.files.setTally(&VNDownloadTally::FileBuckets);
  state.tasks.setTally(&VNDownloadTally::TaskBuckets);
  QStringList sltGroups{""};
  for (int i = 0; i < 3000; ++i) {
    // Zipped files count under their zip, others under their job.
    const bool bZipped = i % 11 == 0;
    const QString strJob = QString::number(700 + i / 100);
    state.files.insert(QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0')),
                       QVariantMap{{"jobId", strJob}, {"compress", bZipped ? 1 : 0},
                                   {"compressId", bZipped ? "zip" + strJob : QString()},
                                   {"status", i % 13 - 1}, {"isBadImg", i % 3 == 0 ? 1 : 0}});
    if (i % 100 == 0) {
      sltGroups << strJob << "zip" + strJob;
      state.tasks.insert(strJob, QVariantMap{{"jobId", strJob}, {"status", i / 100 % 12}, {"ndx", i / 100}});
    }
  }
  QVERIFY(state.data.WriteData(false));

  state.Restore();
  if (bMadeBefore) {
    state.files.clear();
    state.tasks.clear();
    state.files.insert("f00007", QVariantMap{{"jobId", "900"}, {"status", 4}});
    state.files.insert("f99999", QVariantMap{{"jobId", "900"}, {"status", 2}, {"isBadImg", 1}});
    state.tasks.insert("700", QVariantMap{{"jobId", "700"}, {"status", 10}});
    state.tasks.insert("900", QVariantMap{{"jobId", "900"}, {"status", 2}});
    sltGroups << "900";
    state.data.ReadData();
  }
  QCOMPARE(state.files.size(), bMadeBefore ? 3001 : 3000);
  QCOMPARE(state.tasks.size(), bMadeBefore ? 31 : 30);
  for (VNVariantMap* pMap : {&state.files, &state.tasks}) {
    QVariantMap restored;
    pMap->copyTo(restored);
    VNVariantMap recount;
    recount.setTally(pMap == &state.files ? &VNDownloadTally::FileBuckets : &VNDownloadTally::TaskBuckets);
    recount.assign(restored);
    QCOMPARE(TallyShown(*pMap, sltGroups), TallyShown(recount, sltGroups));
  }
  // The zip's files of states -1, 10 and 11.
  QCOMPARE(state.files.tally("zip700")[size_t(VNDownloadTally::OTHER_STATE)], 3);
}

// A restore leaves the process's heap policy as it found it: memory that
// worker threads take and give back afterwards goes back to the system, not
// into the threads' heaps for good.
void tst_Download::restoreLeavesHeapPolicy()
{
#ifndef Q_OS_LINUX
  QSKIP("resident memory is read on Linux only");
#else
  SavedTables state;
  QVERIFY2(state.db, qPrintable(state.framework.ErrorString()));
  QVariantMap files;
  for (int i = 0; i < 30000; ++i) {
    const QString strJob = QString::number(100000 + i / 100);
    files.insert(QStringLiteral("%1_%2").arg(strJob).arg(i % 100),
                 QVariantMap{{"destFile", "/home/ann/renders/" + strJob + QStringLiteral("/f%1.exr").arg(i % 100)},
                             {"jobId", strJob}, {"msg", "success"}, {"status", 2}, {"progress", 100}});
  }
  state.files.assign(files);
  QVERIFY(state.data.WriteData(false));
  files.clear();
  state.Restore();
  QCOMPARE(state.files.size(), 30000);
  const qint64 nPid = QCoreApplication::applicationPid();
  const qint64 nBefore = VNProcess::ResidentMemory(nPid) / 1024;
  QVERIFY(nBefore > 0);
  // Six threads that each take 60 MiB in small blocks and give them back.
  QVector<QThread*> threads;
  for (int t = 0; t < 6; ++t) {
    threads << QThread::create([] {
      std::vector<void*> blocks;
      const size_t nBlock = 4096;
      for (size_t nTaken = 0; nTaken < 60u * 1024 * 1024; nTaken += nBlock) {
        void* pBlock = malloc(nBlock);
        memset(pBlock, 1, nBlock);
        blocks.push_back(pBlock);
      }
      for (void* pBlock : blocks)
        free(pBlock);
    });
    threads.last()->start();
  }
  for (QThread* pThread : qAsConst(threads)) {
    QVERIFY(pThread->wait(60000));
    delete pThread;
  }
  const qint64 nAfter = VNProcess::ResidentMemory(nPid) / 1024;
  // A heap policy kept for the whole process holds every thread's burst
  // (six times 60 MiB); with the allocator's own policy a heap that another
  // thread of the process took a block from in the meantime may still hold
  // part of one.
  QVERIFY2(nAfter - nBefore < 2 * 60 * 1024,
           qPrintable(QStringLiteral("%1 KiB resident before the threads, %2 KiB after").arg(nBefore).arg(nAfter)));
#endif
}

void tst_Download::damagedStateFile_data()
{
  QTest::addColumn<QString>("damage");
  QTest::addColumn<bool>("bBackup");
  for (const char* damage : {"truncated", "zero-length", "garbage"}) {
    QTest::newRow(QByteArray(damage) + ", good backup") << QString(damage) << true;
    QTest::newRow(QByteArray(damage) + ", no backup") << QString(damage) << false;
  }
}

// A state file that cannot be read is put aside and the backup restored;
// without a backup the state starts afresh. Either way the next saves work,
// and no damaged file ever replaces the backup.
void tst_Download::damagedStateFile()
{
  QFETCH(QString, damage);
  QFETCH(bool, bBackup);
  SavedTables state;
  QVERIFY2(state.db, qPrintable(state.framework.ErrorString()));
  QStringList sltIds;
  for (int i = 0; i < 300; ++i) {
    sltIds << QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0'));
    state.files.insert(sltIds.last(), QVariantMap{{"jobId", "7"}, {"status", 2}, {"msg", "success"},
                                                  {"srcFile", QStringLiteral("/output/7/f%1.exr").arg(i)}});
  }
  state.tasks.insert("7", QVariantMap{{"jobId", "7"}, {"status", 2}, {"files", sltIds}, {"total", 300}, {"ndx", 1}});
  QVERIFY(state.data.WriteData(false));
  const QString strDb = state.DbPath();
  const QString strBak = state.framework.ProgramFolder() + "/Data/zi3zoravi_s1.bak";
  // The backup as a later save would have made it; the first save found
  // only an empty file to back up.
  if (bBackup)
    QVERIFY(!QFile::exists(strBak) && QFile::copy(strDb, strBak));
  QFile file(strDb);
  QVERIFY(file.open(QIODevice::ReadWrite));
  QByteArray baDamaged;
  if (damage == "truncated") {
    QVERIFY(file.resize(file.size() / 2));
  } else if (damage == "zero-length") {
    QVERIFY(file.resize(0));
  } else {
    baDamaged = QByteArray(int(file.size()), '\0');
    QRandomGenerator random(7);
    for (char& c : baDamaged)
      c = char(random.bounded(256));
    QVERIFY(file.write(baDamaged) == baDamaged.size());
  }
  file.close();
  baDamaged = Content(strDb);

  // An empty file without a backup is what a first start finds: nothing to say.
  if (damage != "zero-length" || bBackup)
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(bBackup ? "cannot be read .*: restored from its backup"
                                                                : "cannot be read .* the download state starts empty"));
  // The next start: its first save takes the backup.
  for (VNVariantMap* pMap : {&state.files, &state.tasks, &state.watched, &state.jobs})
    pMap->clear();
  VNReadWriteData next{state.db,     "ann",       "s1",     &state.files,    &state.tasks,   &state.watched, &state.jobs,
                       &state.index, &state.outputJobs, &state.autoZip, &state.maxIndex, &state.minIndex};
  next.ReadData();
  QCOMPARE(state.files.size(), bBackup ? 300 : 0);
  QCOMPARE(state.tasks.value("7").toMap().value("files").toStringList(), bBackup ? sltIds : QStringList());
  const QStringList sltAside = QDir(state.framework.ProgramFolder() + "/Data")
                                   .entryList({"zi3zoravi_s1.damaged-*.db"}, QDir::Files);
  if (damage == "zero-length") {
    QCOMPARE(sltAside, QStringList());
  } else {
    QCOMPARE(sltAside.size(), 1);
    QVERIFY(Content(state.framework.ProgramFolder() + "/Data/" + sltAside.first()) == baDamaged);
  }

  // Saves go on; the first one backs up the file it starts from when that
  // is the restored backup, never the damaged one nor a fresh empty file.
  state.files.insert("new", QVariantMap{{"jobId", "8"}, {"status", 0}});
  state.tasks.insert("8", QVariantMap{{"jobId", "8"}, {"status", 0}, {"files", QStringList{"new"}}, {"ndx", 2}});
  QVERIFY(next.WriteData(false));
  QCOMPARE(Rows(strDb, "SELECT count(*) FROM \"tb_files_ann\""), QStringList{QString::number(bBackup ? 301 : 1)});
  if (bBackup) {
    QCOMPARE(Rows(strBak, "PRAGMA quick_check"), QStringList{"ok"});
    QCOMPARE(Rows(strBak, "SELECT count(*) FROM \"tb_files_ann\""), QStringList{"300"});
  } else {
    // There was nothing to back up: an empty file.
    QVERIFY(!QFile::exists(strBak) || QFileInfo(strBak).size() == 0);
  }
}

void tst_Download::quitLeavesABackupOfItsState_data()
{
  QTest::addColumn<bool>("bLaterRun");
  // The very first run: its first save started from an empty file.
  QTest::newRow("first run") << false;
  // A run from the state an earlier run left, its changes saved before its quit.
  QTest::newRow("later run") << true;
}

// A quit with nothing left to save leaves a backup that is a copy of the
// state the run leaves, and a state file that no longer reads is restored
// whole from it.
void tst_Download::quitLeavesABackupOfItsState()
{
  QFETCH(bool, bLaterRun);
  SavedTables state;
  QVERIFY2(state.db, qPrintable(state.framework.ErrorString()));
  const QString strDb = state.DbPath();
  const QString strBak = state.framework.ProgramFolder() + "/Data/zi3zoravi_s1.bak";
  QStringList sltIds;
  const auto addFiles = [&](int nCount) {
    for (int i = 0; i < nCount; ++i) {
      sltIds << QStringLiteral("f%1").arg(sltIds.size(), 3, 10, QLatin1Char('0'));
      state.files.insert(sltIds.last(), QVariantMap{{"jobId", "7"}, {"status", 2}, {"msg", "success"},
                                                    {"srcFile", QStringLiteral("/output/7/%1.exr").arg(sltIds.last())}});
    }
    state.tasks.insert("7", QVariantMap{{"jobId", "7"}, {"status", 2}, {"files", sltIds}, {"total", sltIds.size()},
                                        {"ndx", 1}});
  };
  // The quit's save asks the application to quit: the loop runs until it does.
  const auto quit = [](VNReadWriteData& data) {
    bool bSaved = false;
    QTimer::singleShot(0, &data, [&] { bSaved = data.WriteData(true); });
    QCoreApplication::exec();
    return bSaved;
  };
  const auto clear = [&] {
    for (VNVariantMap* pMap : {&state.files, &state.tasks, &state.watched, &state.jobs})
      pMap->clear();
  };

  addFiles(300);
  QVERIFY(state.data.WriteData(false));
  QVERIFY(!state.files.hasChanges());
  QVERIFY(quit(state.data));
  std::unique_ptr<VNReadWriteData> later;
  if (bLaterRun) {
    clear();
    later.reset(new VNReadWriteData{state.db,    "ann",          "s1",          &state.files,
                                    &state.tasks, &state.watched, &state.jobs, &state.index,
                                    &state.outputJobs, &state.autoZip, &state.maxIndex, &state.minIndex});
    later->ReadData();
    QCOMPARE(state.files.size(), 300);
    addFiles(5);
    QVERIFY(later->WriteData(false));
    QVERIFY(!state.files.hasChanges());
    QVERIFY(quit(*later));
  }
  const int nFiles = bLaterRun ? 305 : 300;
  QCOMPARE(Rows(strDb, "SELECT count(*) FROM \"tb_files_ann\""), QStringList{QString::number(nFiles)});
  QCOMPARE(Rows(strBak, "PRAGMA quick_check"), QStringList{"ok"});
  QVERIFY(Content(strBak) == Content(strDb));

  // The state file goes bad before the next start.
  QFile file(strDb);
  QVERIFY(file.open(QIODevice::ReadWrite));
  QByteArray baGarbage(int(file.size()), '\0');
  QRandomGenerator random(11);
  for (char& c : baGarbage)
    c = char(random.bounded(256));
  QVERIFY(file.write(baGarbage) == baGarbage.size());
  file.close();
  QTest::ignoreMessage(QtDebugMsg, QRegularExpression("cannot be read .*: restored from its backup"));
  clear();
  VNReadWriteData next{state.db,     "ann",       "s1",     &state.files,    &state.tasks,   &state.watched, &state.jobs,
                       &state.index, &state.outputJobs, &state.autoZip, &state.maxIndex, &state.minIndex};
  next.ReadData();
  QCOMPARE(state.files.size(), nFiles);
  QCOMPARE(state.tasks.value("7").toMap().value("files").toStringList(), sltIds);
}

void tst_Download::unreadStateFileKeepsBackup_data()
{
  QTest::addColumn<QString>("kind");
  QTest::addColumn<bool>("bRead");
  QTest::addColumn<bool>("bSaves");
  // Out of reach, not damaged: neither put aside nor replaced.
  QTest::newRow("folder in place of the file") << "folder" << true << false;
  QTest::newRow("file without permissions") << "mode000" << true << false;
  // Damaged, put aside, and the backup cannot take its place.
  QTest::newRow("backup cannot be copied in") << "nocopy" << true << true;
  // A file that went bad under a run whose saves then fail.
  QTest::newRow("went bad during the run") << "later" << false << false;
}

// A run that did not start from the state in the file or its backup never
// replaces the backup, and a file out of reach is left where it is. A file
// that does not read whole is checked once per backup, not at every save.
void tst_Download::unreadStateFileKeepsBackup()
{
  QFETCH(QString, kind);
  QFETCH(bool, bRead);
  QFETCH(bool, bSaves);
#ifdef Q_OS_LINUX
  if (kind == "mode000" && geteuid() == 0)
    QSKIP("permissions do not keep root from reading the file");
#else
  if (kind == "nocopy")
    QSKIP("the file size limit is set on Linux only");
#endif
  SavedTables state;
  QVERIFY2(state.db, qPrintable(state.framework.ErrorString()));
  for (int i = 0; i < 300; ++i)
    state.files.insert(QStringLiteral("f%1").arg(i), QVariantMap{{"jobId", "7"}, {"status", 2}});
  QVERIFY(state.data.WriteData(false));
  const QString strDb = state.DbPath();
  const QString strBak = state.framework.ProgramFolder() + "/Data/zi3zoravi_s1.bak";
  QVERIFY(!QFile::exists(strBak) && QFile::copy(strDb, strBak));
  const QByteArray baBackup = Content(strBak);
  if (kind == "folder") {
    QVERIFY(QFile::remove(strDb) && QDir().mkdir(strDb));
  } else if (kind == "mode000") {
    QVERIFY(QFile::setPermissions(strDb, QFileDevice::Permissions()));
  } else {
    QFile file(strDb);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QByteArray(int(QFileInfo(strBak).size()), 'x')) > 0);
  }

  LineCount checks("download state backup left as it was");
  for (VNVariantMap* pMap : {&state.files, &state.tasks, &state.watched, &state.jobs})
    pMap->clear();
  VNReadWriteData next{state.db,     "ann",       "s1",     &state.files,    &state.tasks,   &state.watched, &state.jobs,
                       &state.index, &state.outputJobs, &state.autoZip, &state.maxIndex, &state.minIndex};
  if (bRead) {
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(kind == "nocopy" ? "cannot be read .* nor its backup .*the backup is kept"
                                                                         : "cannot be read now .* left as it is"));
#ifdef Q_OS_LINUX
    rlimit limit{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &limit) == 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // No file of this process may grow to the backup's size now.
    const rlimit small{rlim_t(baBackup.size() / 2), limit.rlim_max};
    if (kind == "nocopy")
      QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    next.ReadData();
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);
#else
    next.ReadData();
#endif
    QCOMPARE(state.files.size(), 0);
  }
  const QStringList sltAside =
      QDir(state.framework.ProgramFolder() + "/Data").entryList({"zi3zoravi_s1.damaged-*.db"}, QDir::Files);
  QCOMPARE(sltAside.size(), kind == "nocopy" ? 1 : 0);

  // Two saves: the first makes this run's first backup, the second comes
  // long before the next one is due.
  QSignalSpy failed(&next, &VNReadWriteData::saveFailed);
  for (int i = 0; i < 2; ++i) {
    state.files.insert(QStringLiteral("new%1").arg(i), QVariantMap{{"jobId", "8"}, {"status", 0}});
    QCOMPARE(next.WriteData(false), bSaves);
  }
  if (kind == "mode000")
    QVERIFY(QFile::setPermissions(strDb, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  QCOMPARE(QFileInfo(strDb).isDir(), kind == "folder");
  QVERIFY(Content(strBak) == baBackup);
  QVERIFY2(checks.Count() <= 1, qPrintable(QString::number(checks.Count())));
  // A failed save says why.
  QCOMPARE(failed.size(), bSaves ? 0 : 1);
  QVERIFY(bSaves || !failed.first().at(1).toString().isEmpty());
  if (bSaves)
    QCOMPARE(Rows(strDb, "SELECT count(*) FROM \"tb_files_ann\""), QStringList{"2"});
}

void tst_Download::saveOntoFullDisk_data()
{
  // SQL run on the saved file before the next run's saves, as an earlier
  // version or a hand edit leaves it.
  QTest::addColumn<QStringList>("edit");
  QTest::newRow("tables of this version") << QStringList();
  // The failed save's rollback takes back the columns it added.
  QTest::newRow("column of this version missing") << QStringList{"ALTER TABLE tb_files_ann DROP COLUMN startSecs"};
  QTest::newRow("column named in other case")
      << QStringList{"ALTER TABLE tb_files_ann RENAME COLUMN startSecs TO STARTSECS"};
  QTest::newRow("table named in other case")
      << QStringList{"ALTER TABLE tb_files_ann RENAME TO renamed", "ALTER TABLE renamed RENAME TO TB_FILES_ANN"};
}

// A save onto a full disk fails whole and says so, once, with the file and
// the database's reason; once there is room again the changes are saved.
void tst_Download::saveOntoFullDisk()
{
#ifndef Q_OS_LINUX
  QSKIP("the file size limit is set on Linux only");
#else
  QFETCH(QStringList, edit);
  SavedTables state;
  QVERIFY2(state.db, qPrintable(state.framework.ErrorString()));
  state.files.insert("f0", QVariantMap{{"jobId", "7"}, {"status", 2}});
  QVERIFY(state.data.WriteData(false));
  if (!edit.isEmpty()) {
    const char* const table = "SELECT sql FROM sqlite_master WHERE name LIKE 'tb_files_ann'";
    const QStringList sltBefore = Rows(state.DbPath(), table);
    for (const QString& strSql : edit)
      Rows(state.DbPath(), strSql);
    QVERIFY(Rows(state.DbPath(), table) != sltBefore);
    // The next run's first save.
    state.data.SetAccount("ann", "s1");
  }
  QSignalSpy failed(&state.data, &VNReadWriteData::saveFailed);
  for (int i = 1; i <= 2000; ++i)
    state.files.insert(QStringLiteral("f%1").arg(i), QVariantMap{{"jobId", "7"}, {"status", 2},
                                                                 {"destFile", QString(200, QLatin1Char('x'))}});
  // No file of this process may grow past the database's size now.
  rlimit limit{};
  QVERIFY(getrlimit(RLIMIT_FSIZE, &limit) == 0);
  const rlimit full{rlim_t(QFileInfo(state.DbPath()).size()), limit.rlim_max};
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  QVERIFY(setrlimit(RLIMIT_FSIZE, &full) == 0);
  const bool bFirst = state.data.WriteData(false);
  const bool bSecond = state.data.WriteData(false);
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, oldHandler);
  QVERIFY(!bFirst && !bSecond);
  QCOMPARE(failed.size(), 1);
  QCOMPARE(failed.first().at(0).toString(), QFileInfo(state.DbPath()).canonicalFilePath());
  QVERIFY2(failed.first().at(1).toString().contains("full") || failed.first().at(1).toString().contains("I/O"),
           qPrintable(failed.first().at(1).toString()));
  QCOMPARE(Rows(state.DbPath(), "SELECT count(*) FROM \"tb_files_ann\""), QStringList{"1"});
  QVERIFY(state.data.WriteData(false));
  QCOMPARE(Rows(state.DbPath(), "SELECT count(*) FROM \"tb_files_ann\""), QStringList{"2001"});
#endif
}

void tst_Download::restoreFindsWholeTargets_data()
{
  QTest::addColumn<QString>("target");
  QTest::addColumn<bool>("bFinished");
  QTest::newRow("the file delivered") << "delivered" << true;
  // Parts elsewhere do not change what lies at the target.
  QTest::newRow("the file delivered, a part of another client beside it") << "other" << true;
  // The zone moved east since (or the clocks went back): no time is compared.
  QTest::newRow("the file delivered, zone moved since") << "zone" << true;
  // A row of an earlier version, or a file system without stable identities.
  QTest::newRow("no identity saved") << "none" << false;
  // A FAT disk or a share with times of whole seconds: no identity to save.
  QTest::newRow("file system of whole-second times") << "coarse" << false;
  // The user's copy, a sync tool's or another program's file of that name,
  // however alike: written anew, it is another file.
  QTest::newRow("another file of the same bytes and time") << "copy" << false;
  QTest::newRow("the file delivered, touched since") << "touched" << false;
  QTest::newRow("the file delivered, dated hours ahead since") << "ahead" << false;
  QTest::newRow("the file delivered, cut short since") << "short" << false;
  QTest::newRow("the file delivered, grown since") << "grown" << false;
  QTest::newRow("missing") << "missing" << false;
  // Killed after the identity was saved, before the part took the target's
  // name: an earlier download's file is still there, and the part goes on.
  QTest::newRow("saved, not yet renamed") << "unrenamed" << false;
  // Fetched again with a build of the version before, which saves its rows
  // without the delivered column: the row's start and state change, the
  // identity stays as it was.
  QTest::newRow("re-download by an older build") << "older" << false;
  QTest::newRow("re-download by an older build without the start's instant") << "olderlocal" << false;
}

// A file whose transfer ended after the last save, a kill before the next:
// its row says waiting. The restore counts it finished only when its
// target is still the very file whose identity was saved before the part
// took the target's name, and the task's counts follow the files' rows,
// whatever the task's row says.
void tst_Download::restoreFindsWholeTargets()
{
  QFETCH(QString, target);
  QFETCH(bool, bFinished);
  SavedTables state;
  QVERIFY2(state.db, qPrintable(state.framework.ErrorString()));
  QTemporaryDir installs;
  const QString strInstall = QFileInfo(installs.path()).canonicalFilePath() + "/client";
  QVERIFY(QDir().mkpath(strInstall + "/Data"));
  VNDownloadPaths::SetProgramFolder(strInstall);
  const QString strOut = state.framework.ProgramFolder() + "/renders";
  const QString strDest = strOut + "/7/f1.exr";
  // The zone row saves in one zone and restores in another, eight hours east.
  const QByteArray oldZone = qgetenv("TZ");
  const bool bHadZone = qEnvironmentVariableIsSet("TZ");
  const auto setZone = [](const QByteArray& zone, bool bSet) {
    if (bSet)
      qputenv("TZ", zone);
    else
      qunsetenv("TZ");
    tzset();
  };
  const bool bZone = target == "zone";
  if (bZone)
    setZone("UTC", true);
  const auto zoneBack = qScopeGuard([&] {
    if (bZone)
      setZone(oldZone, bHadZone);
  });
  // What the download wrote: its part, whose identity is saved, then renamed
  // onto the target (unless killed before).
  const QString strPart = VNDownloadPaths::PartialPath(strDest);
  QVERIFY(WriteFile(strPart, QByteArray(1000, 'x')));
  if (target == "coarse") {
    QFile part(strPart);
    QVERIFY(part.open(QIODevice::ReadWrite));
    QVERIFY(part.setFileTime(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch()),
                             QFileDevice::FileModificationTime));
  }
  const QString strIdentity = VNDownloadPaths::FileIdentity(strPart);
  QCOMPARE(strIdentity.isEmpty(), target == "coarse");
  if (target == "unrenamed")
    QVERIFY(WriteFile(strDest, QByteArray(1000, 'o')));
  else if (target != "missing")
    QVERIFY(QFile::rename(strPart, strDest));
  QVariantMap mapFile{{"jobId", "7"}, {"status", 1}, {"destFile", strDest}, {"progress", 40}, {"size", 1000}};
  VNDownloadState::MarkStart(mapFile);
  if (target != "none")
    VNDownloadState::MarkDelivered(mapFile, strIdentity);
  state.files.insert("f1", mapFile);
  state.files.insert("f2", QVariantMap{{"jobId", "7"}, {"status", 2}, {"destFile", strOut + "/7/f2.exr"}});
  state.files.insert("f3", QVariantMap{{"jobId", "7"}, {"status", 3}, {"destFile", strOut + "/7/f3.exr"}});
  state.files.insert("f4", QVariantMap{{"jobId", "7"}, {"status", 5}});
  // The task's row as an earlier save left it: nothing counted yet.
  state.tasks.insert("7", QVariantMap{{"jobId", "7"}, {"status", 1}, {"files", QStringList{"f1", "f2", "f3", "f4"}},
                                      {"total", 4}, {"finish", 0}, {"failed", 0}, {"notExist", 0}, {"ndx", 1}});
  QVERIFY(state.data.WriteData(false));
  const QDateTime written = QFileInfo(strDest).lastModified();
  if (target == "older" || target == "olderlocal") {
    const QDateTime restart = QDateTime::currentDateTime().addSecs(3600);
    const QString strSecs =
        target == "older" ? QStringLiteral(", startSecs = '%1'").arg(restart.toSecsSinceEpoch()) : QString();
    Rows(state.DbPath(), QStringLiteral("UPDATE \"tb_files_ann\" SET startTime = '%1'%2, status = 0, progress = 0 "
                                        "WHERE id = 'f1'")
                             .arg(restart.toString("yyyy-MM-dd hh:mm:ss"), strSecs));
    QCOMPARE(Rows(state.DbPath(), "SELECT count(*) FROM \"tb_files_ann\" WHERE id = 'f1' AND status = 0 AND "
                                  "delivered <> '' AND startTime = '" + restart.toString("yyyy-MM-dd hh:mm:ss") + "'"),
             QStringList{"1"});
  }
  if (target == "copy") {
    // Same bytes and the same time to the nanosecond, put in its place.
    struct stat delivered;
    QCOMPARE(::stat(QFile::encodeName(strDest).constData(), &delivered), 0);
    QVERIFY(WriteFile(strDest + ".copy", QByteArray(1000, 'x')));
    const struct timespec times[2] = {delivered.st_atim, delivered.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(strDest + ".copy").constData(), times, 0), 0);
    QVERIFY(::rename(QFile::encodeName(strDest + ".copy").constData(), QFile::encodeName(strDest).constData()) == 0);
  }
  const auto setTime = [&](const QDateTime& time) {
    QFile file(strDest);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
  };
  if (target == "touched")
    setTime(written.addMSecs(1));
  if (target == "ahead")
    setTime(QDateTime::currentDateTime().addSecs(3 * 3600));
  if (target == "short" || target == "grown") {
    QFile file(strDest);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(target == "short" ? file.resize(999) : file.write("x", 1) == 1);
    file.close();
    setTime(written);
  }
  if (bZone)
    setZone("Asia/Shanghai", true);
  QString strOther;
  if (target == "other") {
    strOther = strOut + "/7/.partial/" + VNDownloadPaths::SideName(strInstall + "-elsewhere", "other-host") + "/f1.exr";
    QVERIFY(WriteFile(strOther, QByteArray(10, 'x')));
  }

  state.Restore();
  VNDownloadPaths::SetProgramFolder(QString());
  const QVariantMap restored = state.files.value("f1").toMap();
  QCOMPARE(restored.value("status").toInt(), bFinished ? 2 : 0);
  const QVariantMap task = state.tasks.value("7").toMap();
  QCOMPARE(task.value("finish").toInt(), bFinished ? 2 : 1);
  QCOMPARE(task.value("failed").toInt(), 1);
  QCOMPARE(task.value("notExist").toInt(), 1);
  // A file found delivered is saved as finished with the next save.
  QCOMPARE(state.files.hasChanges(), bFinished);
  QVERIFY(state.data.WriteData(false));
  QCOMPARE(Rows(state.DbPath(), "SELECT status FROM \"tb_files_ann\" WHERE id = 'f1'"),
           QStringList{bFinished ? "2" : "0"});
  // Parts are left to the download that goes on from them.
  if (target == "unrenamed")
    QVERIFY(QFileInfo::exists(strPart));
  if (!strOther.isEmpty())
    QVERIFY(QFileInfo::exists(strOther));
}

// The side of a program folder keeps its name (the one its first run gave
// it, so the folders of earlier versions stay its own) when the host name
// changes and when the folder moves; a copy beside the original, and a
// record that does not read, make a side of their own.
void tst_Download::partialSideKeepsItsName()
{
  QTemporaryDir installs;
  const QString strRoot = QFileInfo(installs.path()).canonicalFilePath();
  const QString strFolder = strRoot + "/client";
  QVERIFY(QDir().mkpath(strFolder + "/Data"));
  const QString strSide = VNDownloadPaths::PartialSide(strFolder, "host-at-home");
  QCOMPARE(strSide, VNDownloadPaths::SideName(strFolder, "host-at-home"));
  // A name the network gave the host for a while.
  QCOMPARE(VNDownloadPaths::PartialSide(strFolder, "dhcp-10-1-2-3"), strSide);
  QVERIFY(VNDownloadPaths::OwnSide(strFolder, strSide));
  // Earlier versions named the side after the host name of the moment.
  QVERIFY(VNDownloadPaths::OwnSide(strFolder, VNDownloadPaths::SideName(strFolder, "dhcp-10-1-2-3")));
  QVERIFY(!VNDownloadPaths::OwnSide(strFolder, VNDownloadPaths::SideName(strRoot + "/elsewhere", "host-at-home")));

  QVERIFY(QDir().rename(strFolder, strRoot + "/moved"));
  QCOMPARE(VNDownloadPaths::PartialSide(strRoot + "/moved", "dhcp-10-1-2-3"), strSide);

  // A copy while the original is still in its place.
  QVERIFY(QDir().mkpath(strRoot + "/copy/Data"));
  QVERIFY(QFile::copy(strRoot + "/moved/Data/partialside.ini", strRoot + "/copy/Data/partialside.ini"));
  const QString strCopy = VNDownloadPaths::PartialSide(strRoot + "/copy", "host-at-home");
  QVERIFY(strCopy != strSide);
  QCOMPARE(VNDownloadPaths::PartialSide(strRoot + "/moved", "host-at-home"), strSide);
  QVERIFY(!VNDownloadPaths::OwnSide(strRoot + "/copy", strSide));

  QVERIFY(WriteFile(strRoot + "/moved/Data/partialside.ini", "[\n\x01side=../../x\n"));
  const QString strNew = VNDownloadPaths::PartialSide(strRoot + "/moved", "host-at-home");
  QCOMPARE(strNew, VNDownloadPaths::SideName(strRoot + "/moved", "host-at-home"));
}

// A file that fails leaves nothing at its target and no partial file; the
// good one lands whole.
void tst_Download::failedDownloadLeavesNoFile()
{
  VNFarmService farm;
  VNFtpServer ftp;
  QJsonObject job = Job("1301", "ann", 3, 3, 2);
  job.insert("output_total", 3);
  VNStagedFolder staged;
  QVERIFY2(Prepare(farm, ftp, staged, QJsonArray{job}, 1), qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw",
                {"vns.account.ann/renderoutput=" + strOut}, {"VNS_DOWNLOAD_SCHEDULER_MS=200"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  client.Send("manual 1301");
  QVERIFY2(client.WaitLines("failed ", 2), qPrintable(client.Out() + client.Err().right(3000)));
  QVERIFY2(client.WaitLines("finished ", 1), qPrintable(client.Out()));
  QTRY_COMPARE_WITH_TIMEOUT(Shown(client, "1301", "task").section(' ', 2, 2), QString("3"), 20000);
  QCOMPARE(FilesBelow(strOut, QStringList()), QStringList{"s1_ann/1301_manual_1301/frames/f1.exr"});
  QCOMPARE(Content(strOut + "/s1_ann/1301_manual_1301/frames/f1.exr"), FrameContent("1301", 1, 20001));
  QVERIFY2(client.Quit(), qPrintable(client.Err().right(3000)));
  // The log names each failure with the server's reason on its own line.
  QString strLog;
  const QDir logs(staged.ProgramFolder() + "/Logs");
  for (const QString& strName : logs.entryList(QDir::Files))
    strLog += Content(logs.filePath(strName));
  const QStringList sltFailed = strLog.split('\n').filter(" failed: ");
  QCOMPARE(sltFailed.filter("download of ").size(), 2);
  for (const QString& strLine : sltFailed.filter("download of "))
    QVERIFY2(strLine.contains(QRegularExpression("Downloading file failed: \\S")), qPrintable(strLine));
}

// Two clients of one account (two machines on a shared studio folder, or
// two program folders) download one job into one output folder at once:
// each delivers through a partial file of its own, so every frame lands
// whole, whichever side renames it into place last.
void tst_Download::twoSidesShareAnOutputFolder()
{
  const int nFrames = 40;
  const int nSize = 400000;
  VNFarmService farm;
  VNFtpServer ftp;
  VNStagedFolder first;
  QVERIFY2(Prepare(farm, ftp, first, QJsonArray{Job("1501", "ann", nFrames, nFrames, 2)}, nFrames, nSize),
           qPrintable(farm.ErrorString() + first.ErrorString()));
  VNStagedFolder second;
  QVERIFY2(Stage(second), qPrintable(second.ErrorString()));
  QTemporaryDir shared;
  QVERIFY(shared.isValid());
  const QString strOut = shared.path() + "/renders";
  const QStringList sltSet{"vns.account.ann/renderoutput=" + strOut};
  Client one(first, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet,
             {"VNS_DOWNLOAD_SCHEDULER_MS=100"});
  Client two(second, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", sltSet,
             {"VNS_DOWNLOAD_SCHEDULER_MS=100"});
  QVERIFY2(one.WaitLines("ready", 1), qPrintable(one.Err()));
  QVERIFY2(two.WaitLines("ready", 1), qPrintable(two.Err()));
  one.Send("manual 1501");
  two.Send("manual 1501");
  // Each side ends every frame, one way or the other.
  for (Client* pClient : {&one, &two}) {
    QTRY_VERIFY2_WITH_TIMEOUT(pClient->Lines("finished ").size() + pClient->Lines("failed ").size() >= nFrames,
                              qPrintable(pClient->Out() + pClient->Err().right(3000)), 120000);
  }
  QStringList sltExpected;
  int nBroken = 0;
  for (int i = 1; i <= nFrames; ++i) {
    const QString strFrame = QStringLiteral("s1_ann/1501_manual_1501/frames/f%1.exr").arg(i);
    sltExpected << strFrame;
    if (Content(strOut + "/" + strFrame) != FrameContent("1501", i, nSize + i))
      ++nBroken;
  }
  const QStringList sltFailed = one.Lines("failed ") + two.Lines("failed ");
  QVERIFY2(nBroken == 0 && sltFailed.isEmpty(),
           qPrintable(QStringLiteral("%1 frames broken; %2").arg(nBroken).arg(sltFailed.join('\n'))));
  sltExpected.sort();
  // No partial file is left behind by either side.
  QCOMPARE(FilesBelow(strOut, QStringList()), sltExpected);
  QVERIFY2(one.Quit(), qPrintable(one.Err().right(3000)));
  QVERIFY2(two.Quit(), qPrintable(two.Err().right(3000)));
}

// A stopped file whose transfer never reports holds its task, and with it
// every other download, only until the limit: then it is fetched again, and
// the old transfer's late result changes nothing.
void tst_Download::lateResultIsBounded()
{
  VNFarmService farm;
  VNFtpServer ftp;
  VNStagedFolder staged;
  QVERIFY2(Prepare(farm, ftp, staged, QJsonArray{Job("1401", "ann", 2, 2, 2)}, 2),
           qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  // A server that answers nothing: the transfers handed to it neither run
  // nor end, and their stop brings no result either.
  ftp.Pause();
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw",
                {"vns.account.ann/renderoutput=" + strOut, "vns.download/lateresultms=1500"},
                {"VNS_DOWNLOAD_SCHEDULER_MS=200"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  client.Send("manual 1401");
  QVERIFY2(client.WaitLines("changed 1401", 1), qPrintable(client.Out()));
  QTRY_VERIFY_WITH_TIMEOUT(Shown(client, "1401", "files").count(":1") == 2, 10000);
  client.Send("pause 1401");
  client.Send("recover 1401");
  QTRY_VERIFY_WITH_TIMEOUT(Shown(client, "1401", "files").count(":0") == 2, 10000);
  // Handed out again after the limit, while the server still says nothing.
  QTRY_VERIFY2_WITH_TIMEOUT(Shown(client, "1401", "files").count(":1") == 2, qPrintable(client.Err().right(3000)),
                            20000);
  ftp.Resume();
  QVERIFY2(client.WaitLines("finished ", 2, 60000), qPrintable(client.Out() + client.Err().right(3000)));
  QTRY_COMPARE_WITH_TIMEOUT(Shown(client, "1401", "task").section(' ', 2, 2), QString("9"), 20000);
  for (int i = 1; i <= 2; ++i)
    QCOMPARE(Content(strOut + QStringLiteral("/s1_ann/1401_manual_1401/frames/f%1.exr").arg(i)),
             FrameContent("1401", i, 20000 + i));
  QCOMPARE(FilesBelow(strOut, QStringList()).size(), 2);
  QVERIFY2(client.Quit(), qPrintable(client.Err().right(3000)));
}

// A finished job whose listing stays short of the files the service
// announced is listed a bounded number of times, then left with a note. The
// service may answer the listings slower than the job is polled: the last
// poll can give up before the first listing has made the task.
void tst_Download::shortListingStopsAfterTries_data()
{
  QTest::addColumn<int>("listingDelayMs");
  QTest::newRow("prompt listings") << 0;
  QTest::newRow("listings slower than the polls") << 1500;
}

void tst_Download::shortListingStopsAfterTries()
{
  QFETCH(int, listingDelayMs);
  VNFarmService farm;
  VNFtpServer ftp;
  VNStagedFolder staged;
  QVERIFY2(Prepare(farm, ftp, staged, QJsonArray{Job("1501", "ann", 2, 24, 4)}, 2),
           qPrintable(farm.ErrorString() + staged.ErrorString()));
  if (listingDelayMs > 0)
    QVERIFY(farm.AddFault(QJsonObject{{"path", "/api/job/outputv2"}, {"mode", "delay"}, {"delay_ms", listingDelayMs}}));
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw",
                {"vns.account.ann/renderoutput=" + staged.Root() + "/renders", "vns.account.ann/autodownload=true",
                 "vns.download/listingtries=3"},
                {"VNS_DOWNLOAD_JOBSTATUS_MS=200", "VNS_DOWNLOAD_SCHEDULER_MS=200"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  client.Send("submitted 1501");
  QTRY_VERIFY_WITH_TIMEOUT(farm.Requests("/api/job/outputv2").size() >= 3, 20000);
  QTRY_VERIFY_WITH_TIMEOUT(Shown(client, "1501", "task").contains("after 3 listings"), 20000);
  // Polled on (the only watched job), never listed again.
  const int nPolls = farm.Requests("/api/job/multijobinfo").size();
  QTRY_VERIFY_WITH_TIMEOUT(farm.Requests("/api/job/multijobinfo").size() >= nPolls + 5, 20000);
  QCOMPARE(farm.Requests("/api/job/outputv2").size(), 3);
  QVERIFY2(Shown(client, "1501", "task").endsWith("2 of 24 announced files listed after 3 listings; "
                                                  "the job is no longer listed by itself"),
           qPrintable(client.Out()));
  QCOMPARE(client.Lines("finished ").size(), 2);
  QVERIFY2(client.Quit(), qPrintable(client.Err().right(3000)));
}

// One job lists no more files than the cap; the task says what was left out.
// A listing far longer than that is not read and parsed whole only to be
// cut: the reply is refused beyond the bytes the cap's worth of files can
// take, the task says so and nothing is fetched. Either way the job is not
// listed again by itself.
void tst_Download::listingCappedPerJob_data()
{
  QTest::addColumn<int>("listed");
  QTest::addColumn<int>("fetched");
  QTest::addColumn<QString>("status");
  QTest::addColumn<QString>("note");
  QTest::newRow("cut at the cap") << 5 << 3 << "9"
                                  << "the listing holds more files than the 3 one job may list; 2 of them are left out";
  QTest::newRow("too large to read") << 3000 << 0 << "3"
                                     << "the listing is larger than the 67072 bytes that the 3 files one job may "
                                        "list can take; it was not read";
}

void tst_Download::listingCappedPerJob()
{
  QFETCH(int, listed);
  QFETCH(int, fetched);
  VNFarmService farm;
  VNFtpServer ftp;
  QJsonObject job = Job("1601", "ann", listed, 5, 4);
  job.insert("output_total", listed);
  VNStagedFolder staged;
  QVERIFY2(Prepare(farm, ftp, staged, QJsonArray{job}, 5), qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strOut = staged.Root() + "/renders";
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw",
                {"vns.account.ann/renderoutput=" + strOut, "vns.download/maxjobfiles=3"},
                {"VNS_DOWNLOAD_SCHEDULER_MS=200"});
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  client.Send("manual 1601");
  QVERIFY2(client.WaitLines("finished ", fetched), qPrintable(client.Out() + client.Err().right(3000)));
  QFETCH(QString, status);
  QTRY_COMPARE_WITH_TIMEOUT(Shown(client, "1601", "task").section(' ', 2, 2), status, 20000);
  QFETCH(QString, note);
  QVERIFY2(Shown(client, "1601", "task").contains(note), qPrintable(client.Out()));
  QCOMPARE(FilesBelow(strOut, QStringList()).size(), fetched);
  QVERIFY2(client.Quit(), qPrintable(client.Err().right(3000)));
  QCOMPARE(client.Lines("finished ").size(), fetched);
  QCOMPARE(farm.Requests("/api/job/outputv2").size(), 1);
}

// An account that never chose an output folder downloads below the program
// folder's "result"; a task takes the folder of the moment it starts, so
// downloading it again after a change of folder lands in the new one.
void tst_Download::outputFolderAtStart()
{
  VNFarmService farm;
  VNFtpServer ftp;
  VNStagedFolder staged;
  QVERIFY2(Prepare(farm, ftp, staged, QJsonArray{Job("1701", "ann", 2, 2, 2)}, 2),
           qPrintable(farm.ErrorString() + staged.ErrorString()));
  const QString strDefault = staged.ProgramFolder() + "/result";
  const QString strLater = staged.Root() + "/later";
  const QString strFrames = "/s1_ann/1701_manual_1701/frames/f%1.exr";
  const QStringList sltEnv{"VNS_DOWNLOAD_SCHEDULER_MS=200", "VNS_DOWNLOAD_QUITSAFEGUARD_MS=20000"};
  {
    Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw", QStringList(), sltEnv);
    QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
    client.Send("manual 1701");
    QVERIFY2(client.WaitLines("finished ", 2), qPrintable(client.Out() + client.Err().right(3000)));
    for (int i = 1; i <= 2; ++i)
      QCOMPARE(Content(strDefault + strFrames.arg(i)), FrameContent("1701", i, 20000 + i));
    QVERIFY2(client.Quit(), qPrintable(client.Err().right(3000)));
  }
  QSettings users(staged.ProgramFolder() + "/Data/com.vns.users.ini", QSettings::IniFormat);
  QCOMPARE(users.value("vns.account.ann/renderoutput").toString(), strDefault);
  Client client(staged, farm.WebUrl(), ftp.Address(), "ann", m_dir.path() + "/pw",
                {"vns.account.ann/renderoutput=" + strLater}, sltEnv);
  QVERIFY2(client.WaitLines("ready", 1), qPrintable(client.Err()));
  QVERIFY2(client.WaitLines("changed 1701", 1), qPrintable(client.Out()));
  client.Send("redownload 1701");
  QVERIFY2(client.WaitLines("finished ", 2), qPrintable(client.Out() + client.Err().right(3000)));
  for (int i = 1; i <= 2; ++i)
    QCOMPARE(Content(strLater + strFrames.arg(i)), FrameContent("1701", i, 20000 + i));
  QVERIFY2(Shown(client, "1701", "task").contains(" " + strLater), qPrintable(client.Out()));
  QVERIFY2(client.Quit(), qPrintable(client.Err().right(3000)));
}

QTEST_MAIN(tst_Download)
#include "tst_download.moc"
