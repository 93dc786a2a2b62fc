#include "vns_download.h"
#include "vns_ftpserver.h"
#include "vns_rendercore.h"
#include "vns_scenerecord.h"
#include "vns_rendercorefixture.h"
#include "vns_rendercoreinterface.h"
#include "vns_submit.h"
#include "ruxo_test_support.h"
#include "vns_signalwait.h"
#include "vns_drivetable.h"
#include "vns_testfiles.h"
#include "vns_testtime.h"
#include "vns_uploadenv.h"

#include "vns_communicationinterface.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const int RUN_WAIT_MS = 90000;
const char STUDIO[] = "studioA";
const char RUXO_APP[] = "zq-test";

// The job id as the shell computes it: md5sum of the scene path followed by
// the file's modification time in seconds.
QString ShellJobId(const QString& strScene, const QString& strLocal)
{
  QProcess shell;
  shell.start("sh", {"-c", "printf %s \"$1$(stat -c %Y \"$2\")\" | md5sum", "sh", strScene, strLocal});
  if (!shell.waitForFinished(10000))
    return QString();
  return QString::fromLatin1(shell.readAllStandardOutput()).section(' ', 0, 0);
}

// Every file below a folder, as paths relative to it.
QStringList FilesBelow(const QString& strFolder)
{
  QStringList files;
  QDirIterator it(strFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    files.append(QDir(strFolder).relativeFilePath(it.next()));
  files.sort();
  return files;
}

// One scene of drive C: with its textures, as a test lays it out.
struct Scene
{
  QString strWindows;              // C:\... as the user drops it
  QString strLocal;                // the file behind it
  QStringList sltTextureRemote;    // remote paths of the textures (/proj/...)
  QStringList sltTextureLocal;     // the files behind them
};

} // namespace

// A scene's way from the drop to a job: the render core with every service,
// the local farm with a storage folder for the account, a real FTP server
// sharing that folder, the real 7z, and the stand-in Maya answering from
// result files.
class tst_RoundTrip : public QObject
{
  Q_OBJECT

private slots:
  void ftpRoundTrip();
  void serviceRefusals_data();
  void serviceRefusals();
  void unansweredSubmit_data();
  void unansweredSubmit();
  void submissionStates_data();
  void submissionStates();
  void ftpServerKilledMidUpload();
  void cpuAndGpuLayers();
  void textureGoneAfterCheck();
  void watchFolderScene();
  void ruxoRoundTrip();
  void ruxoServerSilentOnOneFile();

private:
  struct Env
  {
    VNRenderCoreFixture fixture;
    QTemporaryDir storage;
    // The account's storage folder: storage's own unless a test names one.
    QString strStorage;
    VNFtpServer ftp;
    // Drive C: lies outside the program folder, as a user's scenes do:
    // nothing of the program folder goes up with a scene.
    QTemporaryDir drives;
    QString strDriveC;
  };
  bool Prepare(Env& env, const QVariantMap& users = QVariantMap());
  // The plugins' test settings and the sign-in, at a start and a restart.
  bool SignInClient(Env& env);
  // The client quits and starts again on the same program folder, signed in.
  bool Restart(Env& env);
  // Prepare over RUXO, to the server host at nPort whose mount is strMount.
  bool PrepareRuxo(Env& env, const QString& strMount, quint16 nPort, const QVariantMap& users = QVariantMap());
  // Writes a Maya scene below drive C: with textures of the given sizes and
  // the analysis result the stand-in hands over.
  Scene MakeMayaScene(Env& env, const QString& strRelative, const QList<QPair<QString, qint64>>& textures,
                      const QByteArray& layers = QByteArray());
  // Waits until the scene's worker is gone or rests with an error.
  QVariantMap WaitForEnd(Env& env, const QString& strScene);
  QString LogText(Env& env) const;
  int StoreCount(Env& env) const;
};

bool tst_RoundTrip::Prepare(Env& env, const QVariantMap& users)
{
  VNRenderCoreFixture& fixture = env.fixture;
  fixture.Account()["studio"] = QLatin1String(STUDIO);
  fixture.SetUsersValue("vns.account.ann/defaultmaya", "Maya2020");
  fixture.SetUsersValue("vns.account.ann/s1_mayacpupoolid", "cpu-pool");
  fixture.SetUsersValue("vns.account.ann/compressscene", true);
  for (auto it = users.cbegin(); it != users.cend(); ++it)
    fixture.SetUsersValue(it.key(), it.value());
  if (!env.storage.isValid())
    return false;
  if (env.strStorage.isEmpty())
    env.strStorage = env.storage.path();
  env.ftp.SetRoot(env.strStorage);
  env.ftp.SetAccount(VNRenderCoreFixture::USER_NAME, VNRenderCoreFixture::PASSWORD);
  if (!env.ftp.Start())
    return false;
  fixture.SetMainValue("vns.web.s1/ftpserver", env.ftp.Address());
  if (!fixture.Start())
    return false;
  if (!fixture.Farm().SetStorageFolder(VNRenderCoreFixture::USER_NAME, env.strStorage))
    return false;
  const QString strRoot = fixture.ProgramFolder();
  if (!env.drives.isValid())
    return false;
  env.strDriveC = env.drives.path() + "/drive_c";
  if (!VNWriteDriveTable(strRoot + "/Data/drives.ini", env.strDriveC) ||
      !VNWriteFile(strRoot + "/scripts/analyze.mel", "// analyzer\n"))
    return false;
  if (!QFile::exists(strRoot + "/7z") && !QFile::link("/usr/bin/7z", strRoot + "/7z"))
    return false;
  return SignInClient(env);
}

bool tst_RoundTrip::SignInClient(Env& env)
{
  VNRenderCoreFixture& fixture = env.fixture;
  const QString strStandIn = QDir::cleanPath(qEnvironmentVariable("VNS_TEST_BIN") + "/../standins/maya_standin");
  QMetaObject::invokeMethod(fixture.ServiceObject("VNMayaInterface"), "AddAnalyzer", Qt::DirectConnection,
                            Q_ARG(QString, "Maya2020"), Q_ARG(QString, strStandIn));
  // The stages' waits, shortened.
  QMetaObject::invokeMethod(fixture.Service(), "SetStageTimings", Qt::DirectConnection,
                            Q_ARG(QVariantMap, VNUploadEnv::ShortStageTimings()));
  if (!fixture.SignIn())
    return false;
  return QTest::qWaitFor([&fixture]() { return fixture.Core()->IsRendererSupported("Maya2020"); }, 10000);
}

bool tst_RoundTrip::Restart(Env& env)
{
  env.fixture.StopFramework();
  return env.fixture.Start() && SignInClient(env);
}

Scene tst_RoundTrip::MakeMayaScene(Env& env, const QString& strRelative, const QList<QPair<QString, qint64>>& textures,
                                   const QByteArray& layers)
{
  Scene scene;
  scene.strWindows = "C:\\" + QString(strRelative).replace('/', '\\');
  scene.strLocal = env.strDriveC + "/" + strRelative;
  VNWriteFile(scene.strLocal, "//Maya ASCII scene " + strRelative.toUtf8() + "\n");
  QJsonArray textureList;
  for (const auto& texture : textures) {
    const QString strLocal = env.strDriveC + "/" + texture.first;
    QDir().mkpath(QFileInfo(strLocal).path());
    QFile file(strLocal);
    if (file.open(QIODevice::WriteOnly)) {
      // Content that differs per file; the large one is mostly a hole.
      file.write(texture.first.toUtf8());
      file.resize(texture.second);
    }
    scene.sltTextureRemote.append("/" + texture.first);
    scene.sltTextureLocal.append(strLocal);
    textureList.append(QJsonObject{{"filePath", "C:/" + texture.first}});
  }
  const QByteArray renderLayers =
    layers.isEmpty() ? QByteArray(R"([{"renderable": true, "layerName": "beauty", "renderer": "arnold",
                                     "imageFormat": "exr", "startFrame": 1, "endFrame": 2, "width": 64, "height": 32}])")
                     : layers;
  const QByteArray result = R"({"application": "maya2020", "startFrame": 1, "endFrame": 2, "width": 64,
      "height": 32, "imageFormat": "exr", "renderLayers": )" +
                            renderLayers + R"(, "fileTextures": )" + QJsonDocument(textureList).toJson() + "}";
  const QString strJobId = ShellJobId(scene.strWindows, scene.strLocal);
  VNWriteFile(env.fixture.ProgramFolder() + "/mayaanlysis/" + strJobId + ".ana", result);
  return scene;
}

QVariantMap tst_RoundTrip::WaitForEnd(Env& env, const QString& strScene)
{
  QVariantMap row;
  const bool bEnded = QTest::qWaitFor(
    [&]() {
      if (!env.fixture.Service()->GetSubmitList().contains(strScene))
        return true;
      row = env.fixture.Service()->GetSubmitInfo(strScene);
      return row.value("errorCode").toInt() != 0;
    },
    RUN_WAIT_MS);
  if (!bEnded)
    row.insert("waiting", "no end within the time limit");
  return env.fixture.Service()->GetSubmitList().contains(strScene) ? row : QVariantMap();
}

QString tst_RoundTrip::LogText(Env& env) const
{
  QString strText;
  const QDir logs(env.fixture.Framework().Properties().value("log_path").toString());
  for (const QString& strName : logs.entryList(QDir::Files)) {
    QFile file(logs.filePath(strName));
    if (file.open(QIODevice::ReadOnly))
      strText += QString::fromUtf8(file.readAll());
  }
  return strText;
}

int tst_RoundTrip::StoreCount(Env& env) const
{
  // The client writes to a temporary name, appending when it resumes.
  return env.ftp.Log().count(QRegularExpression("(STOR|APPE) .* completed=1"));
}

void tst_RoundTrip::ftpRoundTrip()
{
  Env env;
  QVERIFY2(Prepare(env), qPrintable(env.fixture.ErrorString()));
  VNRenderCoreFixture& fixture = env.fixture;
  VNFarmService& farm = fixture.Farm();

  // 119 textures in nested folders, some with UTF-8 names, one of 200 MB.
  QList<QPair<QString, qint64>> textures;
  for (int i = 0; i < 119; ++i) {
    const QString strFolder = QString("proj/tex/set%1/%2").arg(i % 4).arg(i % 3 ? "sub" : "größe");
    textures.append({QString("%1/t%2%3.png").arg(strFolder).arg(i, 3, 10, QChar('0')).arg(i % 5 ? "" : "_ü€"),
                     i == 7 ? qint64(200) * 1024 * 1024 : 100 + i});
  }
  const Scene first = MakeMayaScene(env, "proj/scenes/shot.mb", textures);
  const Scene second = MakeMayaScene(env, "zproj/other.mb", {{"zproj/tex/o.png", 321}});

  // Transfers hang until one scene holds the upload gate and the other
  // waits for it; which one comes first is not promised.
  env.ftp.Pause();
  fixture.Service()->AddSubmitFiles({first.strWindows, second.strWindows});
  auto stage = [&fixture](const Scene& scene) {
    return fixture.Service()->GetSubmitInfo(scene.strWindows).value("status").toInt();
  };
  QTRY_VERIFY_WITH_TIMEOUT(
    [&]() {
      const QString strHolder = fixture.Core()->UploadGate().Holder();
      const Scene* pHolder = strHolder == first.strWindows ? &first : strHolder == second.strWindows ? &second : nullptr;
      const Scene* pOther = pHolder == &first ? &second : &first;
      return pHolder && stage(*pHolder) == 5 && stage(*pOther) == 8;
    }(),
    RUN_WAIT_MS);
  env.ftp.Resume();
  for (const Scene* pScene : {&first, &second}) {
    const QVariantMap row = WaitForEnd(env, pScene->strWindows);
    QVERIFY2(row.isEmpty(), qPrintable(QJsonDocument::fromVariant(row).toJson()));
  }

  // The checks: the scene alone, then 50, 50 and 20 files counted from 0.
  QList<int> counts;
  for (const QJsonValue& request : farm.Requests("/api/file/check")) {
    const QJsonObject fields = request.toObject().value("fields").toObject();
    int nFiles = 0;
    while (fields.contains(QString("files[%1][path]").arg(nFiles)))
      ++nFiles;
    // "jobId" stays with the client: token, user name and the files.
    QCOMPARE(fields.size(), 2 + 3 * nFiles);
    if (fields.value("files[0][path]").toString().startsWith(QString("/%1/proj/").arg(STUDIO)))
      counts.append(nFiles);
    for (int i = 0; i < nFiles; ++i)
      QVERIFY(fields.value(QString("files[%1][path]").arg(i)).toString().startsWith(QString("/") + STUDIO + "/"));
  }
  // Sent in order; the service may take them in another.
  std::sort(counts.begin(), counts.end());
  QCOMPARE(counts, (QList<int>{1, 20, 50, 50}));

  // The unpack request names the archive below the studio; the two scenes'
  // requests come in the order their uploads ended.
  const QJsonArray unzips = farm.Requests("/api/file/unzip2");
  QCOMPARE(unzips.size(), 2);
  QJsonObject unzip;
  for (const QJsonValue& request : unzips) {
    const QJsonObject fields = request.toObject().value("fields").toObject();
    if (fields.value("file").toString() == QString("/%1/proj/scenes/shot.mb").arg(STUDIO))
      unzip = fields;
  }
  QVERIFY(unzip.value("path").toString().startsWith(QString("/%1/proj/scenes/shot").arg(STUDIO)));
  QVERIFY(unzip.value("path").toString().endsWith(".7z"));
  QCOMPARE(unzip.value("dest").toString(), QString("/%1/proj/scenes").arg(STUDIO));
  QCOMPARE(unzip.value("file").toString(), QString("/%1/proj/scenes/shot.mb").arg(STUDIO));

  // Byte for byte at their remote paths, and nothing else left there.
  QStringList expected;
  for (const Scene* pScene : {&first, &second}) {
    const QString strRemoteScene = QString(pScene->strWindows).mid(2).replace('\\', '/');
    QCOMPARE(VNFileDigest(env.strStorage + strRemoteScene), VNFileDigest(pScene->strLocal));
    expected.append(strRemoteScene.mid(1));
    for (int i = 0; i < pScene->sltTextureRemote.size(); ++i) {
      QCOMPARE(VNFileDigest(env.strStorage + pScene->sltTextureRemote.at(i)), VNFileDigest(pScene->sltTextureLocal.at(i)));
      expected.append(pScene->sltTextureRemote.at(i).mid(1));
    }
  }
  QStringList stored = FilesBelow(env.strStorage);
  for (const QString& strArchive : stored.filter(QRegularExpression("\\.7z$")))
    expected.append(strArchive);
  expected.sort();
  QCOMPARE(stored, expected);
  QCOMPARE(stored.filter(".7z").size(), 2);

  // The jobs: the description as built, with the CPU pool, handed to the
  // download side as watched.
  const QJsonArray jobs = farm.State().value("jobs").toArray();
  QCOMPARE(jobs.size(), 2);
  const QString strLog = LogText(env);
  for (const QJsonValue& value : jobs) {
    const QJsonObject job = value.toObject();
    QCOMPARE(job.value("job_json").toObject().value("nodePool").toString(), QString("cpu-pool"));
    QVERIFY(strLog.contains("[CPU] submit parameters: " + job.value("job_text").toString()));
    // Watched from now on; the download side's polls move its state later.
    QTRY_VERIFY(fixture.Core()->DownloadMgr()->mapWatchedJobs.contains(job.value("job_id").toString()));
  }
  // Never more than ten files in flight, the token and password never logged.
  QVERIFY(strLog.contains("free: 0"));
  QVERIFY(!strLog.contains(QRegularExpression("free: -")));
  QVERIFY(!strLog.contains(VNRenderCoreFixture::PASSWORD));
  QVERIFY(!strLog.contains(fixture.Core()->Token()));
  QCOMPARE(fixture.Core()->FreeUploadCount(), 10);
  for (VNGate* pGate : {&fixture.Core()->AnalysisGate(), &fixture.Core()->CompressGate(),
                        &fixture.Core()->UploadGate()})
    QVERIFY(pGate->IsOpen());
  QCOMPARE(FilesBelow(fixture.ProgramFolder() + "/tmp").filter(".7z"), QStringList());
  QVERIFY(fixture.Service()->GetSubmitList().isEmpty());

  // The same scene again: held, nothing packed, sent or unpacked, submitted.
  farm.ClearRequests();
  const int nStores = StoreCount(env);
  fixture.Service()->AddSubmitFiles({first.strWindows});
  QVERIFY(WaitForEnd(env, first.strWindows).isEmpty());
  QCOMPARE(StoreCount(env), nStores);
  QCOMPARE(farm.Requests("/api/file/unzip2").size(), 0);
  QCOMPARE(farm.Requests("/api/job/submit").size(), 1);
  // The scene check and the file checks went out; every answer said held,
  // and the scene was packed only the first time.
  QVERIFY(farm.Requests("/api/file/check").size() >= 4);
  QCOMPARE(LogText(env).count("START COMPRESS: " + first.strWindows), 1);
  QCOMPARE(farm.State().value("jobs").toArray().size(), 3);
  const QString strThird = farm.State().value("jobs").toArray().last().toObject().value("job_id").toString();
  QTRY_VERIFY(fixture.Core()->DownloadMgr()->mapWatchedJobs.contains(strThird));

  // One texture's size changed: that file alone goes up.
  QFile changed(first.sltTextureLocal.at(3));
  QVERIFY(changed.open(QIODevice::Append));
  changed.write("more");
  changed.close();
  fixture.Service()->AddSubmitFiles({first.strWindows});
  QVERIFY(WaitForEnd(env, first.strWindows).isEmpty());
  QCOMPARE(StoreCount(env), nStores + 1);
  QCOMPARE(VNFileDigest(env.strStorage + first.sltTextureRemote.at(3)), VNFileDigest(first.sltTextureLocal.at(3)));
}

void tst_RoundTrip::serviceRefusals_data()
{
  QTest::addColumn<QByteArray>("state");  // farm state merged before the drop
  QTest::addColumn<QByteArray>("fault");  // a fault rule, or empty
  QTest::addColumn<QString>("message");   // the error the scene rests with; empty: submitted
  QTest::addColumn<int>("code");
  QTest::addColumn<int>("unzips");        // unpack requests sent
  QTest::addColumn<QByteArray>("repair"); // farm state that clears the refusal before a retry

  QTest::newRow("arrears") << QByteArray(R"({"accounts": [{"username": "ann", "password": "pw-Core5!",
      "studio": "studioA", "balance_enough": false}]})")
                           << QByteArray() << "Arrearage" << 7 << 1
                           << QByteArray(R"({"accounts": [{"username": "ann", "password": "pw-Core5!",
      "studio": "studioA", "balance_enough": true}]})");
  QTest::newRow("too many jobs") << QByteArray(R"({"accounts": [{"username": "ann", "password": "pw-Core5!",
      "studio": "studioA", "max_jobs": 0}]})")
                                 << QByteArray() << "Exceeds the maximum number of jobs" << 7 << 1 << QByteArray();
  QTest::newRow("submit fails") << QByteArray() << QByteArray(R"({"path": "/api/job/submit", "mode": "ret", "ret": 500})")
                                << "Submit failed!" << 7 << 1 << QByteArray();
  QTest::newRow("unpack polled") << QByteArray(R"({"options": {"unzip_polls": 2}})") << QByteArray() << "" << 0 << 1
                                 << QByteArray();
  QTest::newRow("unpack fails") << QByteArray(R"({"options": {"unzip_status": 3}})") << QByteArray()
                                << "Decompress failed" << 6 << 4 << QByteArray();
  QTest::newRow("checks refused") << QByteArray()
                                  << QByteArray(R"({"path": "/api/file/check", "mode": "refuse"})") << "" << 0 << 1
                                  << QByteArray();
}

void tst_RoundTrip::serviceRefusals()
{
  QFETCH(QByteArray, state);
  QFETCH(QByteArray, fault);
  QFETCH(QString, message);
  QFETCH(int, code);
  QFETCH(int, unzips);
  QFETCH(QByteArray, repair);

  Env env;
  QVERIFY2(Prepare(env), qPrintable(env.fixture.ErrorString()));
  VNRenderCoreFixture& fixture = env.fixture;
  VNFarmService& farm = fixture.Farm();
  const Scene scene = MakeMayaScene(env, "proj/refuse/shot.mb", {{"proj/refuse/a.png", 10}, {"proj/refuse/b.png", 20}});
  if (!state.isEmpty())
    QVERIFY(farm.SetState(QJsonDocument::fromJson(state).object()));
  if (!fault.isEmpty())
    QVERIFY(farm.AddFault(QJsonDocument::fromJson(fault).object()));

  fixture.Service()->AddSubmitFiles({scene.strWindows});
  const QVariantMap row = WaitForEnd(env, scene.strWindows);
  QCOMPARE(row.value("errorMsg").toString(), message);
  QCOMPARE(row.value("errorCode").toInt(), code);
  QCOMPARE(farm.Requests("/api/file/unzip2").size(), unzips);
  const QJsonArray polls = farm.Requests("/api/file/unzipList");
  for (const QJsonValue& poll : polls) {
    const QJsonObject fields = poll.toObject().value("fields").toObject();
    QCOMPARE(fields.value("id[0]").toString(), farm.State().value("unzips").toObject().keys().first());
  }
  if (QByteArray(QTest::currentDataTag()) == "unpack polled")
    QCOMPARE(polls.size(), 2 + 1);
  // The textures are there whatever the answers said.
  for (int i = 0; i < scene.sltTextureRemote.size(); ++i)
    QCOMPARE(VNFileDigest(env.strStorage + scene.sltTextureRemote.at(i)), VNFileDigest(scene.sltTextureLocal.at(i)));
  if (message.isEmpty()) {
    QCOMPARE(farm.State().value("jobs").toArray().size(), 1);
    return;
  }
  QCOMPARE(farm.State().value("jobs").toArray().size(), 0);
  QVERIFY(FilesBelow(fixture.ProgramFolder() + "/tmp").filter(".7z").isEmpty() || code != 7);
  if (repair.isEmpty())
    return;
  // Cleared: the user's retry submits.
  QVERIFY(farm.SetState(QJsonDocument::fromJson(repair).object()));
  fixture.Service()->Submit(scene.strWindows);
  QTRY_VERIFY_WITH_TIMEOUT(!fixture.Service()->GetSubmitList().contains(scene.strWindows), RUN_WAIT_MS);
  QCOMPARE(farm.State().value("jobs").toArray().size(), 1);
}

void tst_RoundTrip::unansweredSubmit_data()
{
  QTest::addColumn<bool>("bGpu");           // a CPU and a GPU layer: two submits
  QTest::addColumn<QByteArray>("faults");   // the service's faults from the start (and a job it holds: "seed")
  QTest::addColumn<QByteArray>("later");    // faults from the first submit request on
  QTest::addColumn<QStringList>("failed");  // the pools that end without a job; none: submitted
  QTest::addColumn<bool>("bLate");          // their jobs turn up after that: the retry takes them

  // The request limit is 5 s; the bound of the searches 15 s.
  const QByteArray lateAnswer = R"([{"path": "/api/job/submit", "mode": "delay", "hold_reply_ms": 9000, "times": 1}])";
  QTest::newRow("job made, answer late") << false << lateAnswer << QByteArray() << QStringList() << false;
  // The service goes on after the client gave up on the request.
  QTest::newRow("job made 1 s after the limit")
    << false << QByteArray(R"([{"path": "/api/job/submit", "mode": "delay", "delay_ms": 6000, "times": 1}])")
    << QByteArray() << QStringList() << false;
  QTest::newRow("job made 4 s after the limit")
    << false << QByteArray(R"([{"path": "/api/job/submit", "mode": "delay", "delay_ms": 9000, "times": 1}])")
    << QByteArray() << QStringList() << false;
  QTest::newRow("request lost, no job")
    << false << QByteArray(R"([{"path": "/api/job/submit", "mode": "silent", "hold_ms": 8000, "times": 1}])")
    << QByteArray() << QStringList{"cpu-pool"} << false;
  // The service held a job of the scene before: it is not this submit's.
  QTest::newRow("request lost, an older job of the scene")
    << false
    << QByteArray(R"([{"path": "/api/job/submit", "mode": "silent", "hold_ms": 8000, "times": 1},
                      {"seed": {"job_id": "500", "owner": "ann", "job_name": "shot",
                                "detail": {"sceneFile": "/proj/unanswered/shot.mb"},
                                "job_json": {"nodePool": "cpu-pool", "foreign": true}}}])")
    << QByteArray() << QStringList{"cpu-pool"} << false;
  QTest::newRow("search before the submit failing, answer late")
    << false
    << QByteArray(R"([{"path": "/api/job/list", "mode": "http", "status": 500, "times": 3},
                      {"path": "/api/job/submit", "mode": "delay", "hold_reply_ms": 9000, "times": 1}])")
    << QByteArray() << QStringList() << false;
  QTest::newRow("search before the submit slower than the limit, answer late")
    << false
    << QByteArray(R"([{"path": "/api/job/list", "mode": "delay", "delay_ms": 6000, "times": 1},
                      {"path": "/api/job/submit", "mode": "delay", "hold_reply_ms": 9000, "times": 1}])")
    << QByteArray() << QStringList() << false;
  QTest::newRow("search after the submit failing for a while, then sound")
    << false << lateAnswer << QByteArray(R"([{"path": "/api/job/list", "mode": "http", "status": 500, "times": 6}])")
    << QStringList() << false;
  QTest::newRow("cpu and gpu, the cpu request lost")
    << true
    << QByteArray(R"([{"path": "/api/job/submit", "mode": "silent", "hold_ms": 8000, "times": 1,
                       "body_contains": "cpu-pool"}])")
    << QByteArray() << QStringList{"cpu-pool"} << false;
  QTest::newRow("cpu and gpu, the cpu job made, its answer late")
    << true
    << QByteArray(R"([{"path": "/api/job/submit", "mode": "delay", "hold_reply_ms": 9000, "times": 1,
                       "body_contains": "cpu-pool"}])")
    << QByteArray() << QStringList() << false;
  QTest::newRow("cpu and gpu, the gpu job made 1 s after the limit")
    << true
    << QByteArray(R"([{"path": "/api/job/submit", "mode": "delay", "delay_ms": 6000, "times": 1,
                       "body_contains": "gpu-pool"}])")
    << QByteArray() << QStringList() << false;
  // Another client of the account submits the same scene path with other
  // frames at the moment this one's request is lost.
  QTest::newRow("another client's job of the scene, other frames")
    << false
    << QByteArray(R"([{"path": "/api/job/submit", "mode": "fields", "hold_reply_ms": 9000, "times": 1,
                       "fields": {"job": "{\"jobName\": \"shot\", \"sceneFile\": \"/proj/unanswered/shot.mb\", \"foreign\": true, \"nodePool\": \"cpu-pool\", \"layers\": [{\"layerId\": \"beauty\", \"frameSettings\": \"1-20x1a1\"}]}"}}])")
    << QByteArray() << QStringList{"cpu-pool"} << false;
  // Made long after the client gave up and after the bound: the scene
  // fails, and the user's retry finds the job instead of sending again.
  QTest::newRow("job made after the bound, found by the retry")
    << false << QByteArray(R"([{"path": "/api/job/submit", "mode": "delay", "delay_ms": 40000, "times": 1}])")
    << QByteArray() << QStringList{"cpu-pool"} << true;
  // No search succeeds within the bound: nothing is sent, and it fails.
  QTest::newRow("search before the submit failing past the bound")
    << false << QByteArray(R"([{"path": "/api/job/list", "mode": "http", "status": 500}])") << QByteArray()
    << QStringList{"cpu-pool"} << false;
  // The service refuses: nothing made, the scene fails at once.
  QTest::newRow("refused, then the user's retry")
    << false << QByteArray(R"([{"path": "/api/job/submit", "mode": "ret", "ret": 500, "times": 1}])") << QByteArray()
    << QStringList{"cpu-pool"} << false;
}

// A submit whose answer says nothing of what the service did is neither
// failed nor sent again: the service's jobs are searched for it until its
// job turns up, or until searches past the bound found none. Every kind
// ends with exactly one job of its own; a scene fails only when a kind has
// none, and the user's retry then makes exactly one.
void tst_RoundTrip::unansweredSubmit()
{
  QFETCH(bool, bGpu);
  QFETCH(QByteArray, faults);
  QFETCH(QByteArray, later);
  QFETCH(QStringList, failed);
  QFETCH(bool, bLate);

  Env env;
  env.fixture.SetMainValue("vns.web/requesttimeout", "5");
  env.fixture.SetMainValue("vns.submit/confirmseconds", "15");
  env.fixture.SetMainValue("vns.submit/searchseconds", "0.5");
  QVERIFY2(Prepare(env, {{"vns.account.ann/s1_mayagpupoolid", "gpu-pool"}}), qPrintable(env.fixture.ErrorString()));
  VNRenderCoreFixture& fixture = env.fixture;
  VNFarmService& farm = fixture.Farm();
  const QByteArray layers = bGpu ? QByteArray(R"([
      {"renderable": true, "layerName": "beauty", "renderer": "arnold", "imageFormat": "exr",
       "startFrame": 1, "endFrame": 2, "width": 64, "height": 32},
      {"renderable": true, "layerName": "fx", "renderer": "redshift", "imageFormat": "exr",
       "startFrame": 1, "endFrame": 2, "width": 64, "height": 32}])")
                                 : QByteArray();
  const QStringList pools = bGpu ? QStringList{"cpu-pool", "gpu-pool"} : QStringList{"cpu-pool"};
  const Scene scene = MakeMayaScene(env, "proj/unanswered/shot.mb", {{"proj/unanswered/a.png", 10}}, layers);
  for (const QJsonValue& fault : QJsonDocument::fromJson(faults).array()) {
    if (fault.toObject().contains("seed"))
      QVERIFY(farm.SetState({{"jobs", QJsonArray{fault.toObject().value("seed")}}}));
    else
      QVERIFY(farm.AddFault(fault.toObject()));
  }
  // This client's jobs of a pool (another client's are marked "foreign").
  const auto jobsOf = [&farm](const QString& strPool) {
    int nJobs = 0;
    for (const QJsonValue& value : farm.State().value("jobs").toArray()) {
      const QJsonObject job = value.toObject().value("job_json").toObject();
      nJobs += job.value("nodePool").toString() == strPool && !job.value("foreign").toBool() ? 1 : 0;
    }
    return nJobs;
  };

  fixture.Service()->AddSubmitFiles({scene.strWindows});
  if (!later.isEmpty()) {
    QTRY_VERIFY_WITH_TIMEOUT(farm.Requests("/api/job/submit").size() >= 1, RUN_WAIT_MS);
    for (const QJsonValue& fault : QJsonDocument::fromJson(later).array())
      QVERIFY(farm.AddFault(fault.toObject()));
  }
  // Until the scene ends, it never shows a failure while a job of every
  // kind it sent is on the service.
  QVariantMap row;
  const bool bEnded = QTest::qWaitFor(
    [&]() {
      if (!fixture.Service()->GetSubmitList().contains(scene.strWindows)) {
        row.clear();
        return true;
      }
      row = fixture.Service()->GetSubmitInfo(scene.strWindows);
      return row.value("errorCode").toInt() != 0;
    },
    RUN_WAIT_MS);
  QVERIFY(bEnded);
  QStringList sltWithout;
  for (const QString& strPool : pools) {
    QVERIFY2(jobsOf(strPool) <= 1, qPrintable(strPool));
    if (jobsOf(strPool) == 0)
      sltWithout.append(strPool);
  }
  QCOMPARE(sltWithout, failed);
  if (failed.isEmpty()) {
    QVERIFY2(row.isEmpty(), qPrintable(row.value("errorMsg").toString()));
    QCOMPARE(farm.Requests("/api/job/submit").size(), pools.size());
    // The jobs are this client's: watched for download, and not searched for again.
    for (const QJsonValue& value : farm.State().value("jobs").toArray())
      QTRY_VERIFY(fixture.Core()->DownloadMgr()->mapWatchedJobs.contains(value.toObject().value("job_id").toString()));
    return;
  }
  // The reason is on the row: no job found within the bound, no list to send
  // after, or the service's refusal.
  QVERIFY2(row.value("errorMsg").toString().startsWith("Submit failed!"), qPrintable(row.value("errorMsg").toString()));
  QCOMPARE(row.value("errorCode").toInt(), 7);
  if (bLate) {
    for (const QString& strPool : failed)
      QTRY_COMPARE_WITH_TIMEOUT(jobsOf(strPool), 1, RUN_WAIT_MS);
  }
  // The retry begins with a search and sends only the kinds without a job;
  // each gets one.
  QVERIFY(farm.ClearFaults());
  const int nSent = farm.Requests("/api/job/submit").size();
  fixture.Service()->Submit(scene.strWindows);
  QTRY_VERIFY_WITH_TIMEOUT(!fixture.Service()->GetSubmitList().contains(scene.strWindows), RUN_WAIT_MS);
  QCOMPARE(farm.Requests("/api/job/submit").size(), nSent + (bLate ? 0 : failed.size()));
  for (const QString& strPool : pools)
    QCOMPARE(jobsOf(strPool), 1);
}

void tst_RoundTrip::submissionStates_data()
{
  // Each row is a user's action or the service's answer in one state of a
  // submission (docs/submission.md), played through the render core with
  // every service. Each ends with exactly one job of each kind on the
  // service, or none with the row saying why.
  QTest::addColumn<QString>("scenario");
  QTest::addColumn<bool>("bGpu");          // a CPU and a GPU layer: two kinds
  QTest::addColumn<int>("nSubmits");       // submit requests in the end
  QTest::addColumn<QString>("failedWith"); // the row's message when a kind ends without a job

  QTest::newRow("retry while a kind is sending") << "retry-sending" << true << 3 << "";
  QTest::newRow("retry while a kind is searched, beside a refusal") << "retry-searched" << true << 3 << "";
  QTest::newRow("answer 200 without a job") << "no-job" << false << 1 << "";
  QTest::newRow("a candidate whose details fail beside the right one") << "details-fail" << false << 1 << "";
  QTest::newRow("two pages of jobs of the name, a tie at the send's second") << "tie" << false << 1 << "";
  QTest::newRow("names holding separators and characters outside the BMP, answer lost, then a start") << "names" << false << 1 << "";
  QTest::newRow("users file cannot be written at the send") << "disk-full" << false << 1 << "";
  QTest::newRow("sign-out and sign-in while searched") << "sign-in-again" << false << 1 << "";
  QTest::newRow("sign-out, another account, sign-in while searched") << "other-account" << false << 1 << "";
  QTest::newRow("deleted while its answer is due, dropped again") << "delete-drop" << false << 1 << "";
  QTest::newRow("watch-folder scene, quit while its answer is due, then a start") << "watch-quit" << false << 1 << "";
  QTest::newRow("plugin scene, quit while its answer is due, then a start") << "plugin-quit" << false << 1 << "";
  QTest::newRow("the same scene dropped again while its answer is due") << "drop-twice" << false << 1 << "";
  QTest::newRow("paused while searched, dropped again") << "pause-drop" << false << 1 << "";
  QTest::newRow("quit while searched, nothing made, then a start") << "quit-searched" << false << 2
                                                                    << "Submit failed! The service did not confirm";
  QTest::newRow("scene moved while unconfirmed, then a start") << "moved" << false << 1 << "";
  QTest::newRow("record damaged") << "damaged" << false << 0 << "";
  QTest::newRow("clock moved forward after the send") << "clock-forward" << false << 1 << "";
  QTest::newRow("clock moved back after the send") << "clock-back" << false << 1 << "";
}

void tst_RoundTrip::submissionStates()
{
  QFETCH(QString, scenario);
  QFETCH(bool, bGpu);
  QFETCH(int, nSubmits);
  QFETCH(QString, failedWith);

  Env env;
  VNRenderCoreFixture& fixture = env.fixture;
  fixture.SetMainValue("vns.web/requesttimeout", "5");
  fixture.SetMainValue("vns.submit/confirmseconds", "15");
  fixture.SetMainValue("vns.submit/searchseconds", "0.5");
  fixture.AddAccount("bob", "pw-Bob5!");
  QVariantMap users{{"vns.account.ann/s1_mayagpupoolid", "gpu-pool"}};
  const QString strName = scenario == "names" ? QString::fromUtf8("shot_🎬﻿x") : QString("shot");
  const QString strRelative = "proj/states/" + strName + ".mb";
  const QString strRecordKey = "ann.s1.scenefile/" + VNSceneRecord::Key("C:\\" + QString(strRelative).replace('/', '\\'));
  if (scenario == "damaged") {
    // Its list of known jobs is no list: nothing may be taken from it.
    users.insert(strRecordKey, R"({"jobName": "shot", "remoteScene": "/proj/states/shot.mb", "kinds": {
        "CPU": {"state": "sent", "sent": 1700000000000, "known": "7,3"}}})");
  }
  QVERIFY2(Prepare(env, users), qPrintable(fixture.ErrorString()));
  VNFarmService& farm = fixture.Farm();
  VNRenderCoreInterface* pService = fixture.Service();
  const QByteArray twoKinds = R"([
      {"renderable": true, "layerName": "beauty", "renderer": "arnold", "imageFormat": "exr",
       "startFrame": 1, "endFrame": 2, "width": 64, "height": 32},
      {"renderable": true, "layerName": "fx", "renderer": "redshift", "imageFormat": "exr",
       "startFrame": 1, "endFrame": 2, "width": 64, "height": 32}])";
  const QByteArray namedCameras = R"([
      {"renderable": true, "layerName": "beauty", "renderer": "arnold", "imageFormat": "exr",
       "startFrame": 1, "endFrame": 2, "width": 64, "height": 32,
       "cameras": [{"cameraName": "cam,1;", "renderable": true}, {"cameraName": "top", "renderable": true}]}])";
  const Scene scene = MakeMayaScene(env, strRelative, {{"proj/states/a.png", 10}},
                                    bGpu ? twoKinds : scenario == "names" ? namedCameras : QByteArray());
  // A watch-folder scene is an .ass file with its index file beside it.
  const QString strScene = scenario == "watch-quit" ? QString("C:\\proj\\states\\shot.ass") : scene.strWindows;
  if (scenario == "watch-quit") {
    QVERIFY(VNWriteFile(env.strDriveC + "/proj/states/shot.ass", "options\n{\n}\n"));
    QVERIFY(VNWriteFile(env.strDriveC + "/proj/states/shot.txt", "index"));
  }
  const QString strWatchRecord = "ann.s1.scenefile/" + VNSceneRecord::Key(strScene);
  const QStringList pools = bGpu ? QStringList{"cpu-pool", "gpu-pool"} : QStringList{"cpu-pool"};
  auto jobsOf = [&farm](const QString& strPool) {
    QStringList sltJobs;
    for (const QJsonValue& value : farm.State().value("jobs").toArray()) {
      const QJsonObject job = value.toObject().value("job_json").toObject();
      if (job.value("nodePool").toString() == strPool && !job.value("foreign").toBool())
        sltJobs.append(value.toObject().value("job_id").toString());
    }
    return sltJobs;
  };
  auto submits = [&farm](const QString& strPool = QString()) {
    int nCount = 0;
    for (const QJsonValue& request : farm.Requests("/api/job/submit"))
      nCount += strPool.isEmpty() || request.toObject().value("body").toString().contains(strPool) ? 1 : 0;
    return nCount;
  };
  auto row = [&]() { return pService->GetSubmitInfo(strScene); };
  auto listed = [&]() { return pService->GetSubmitList().contains(strScene); };
  auto fault = [&farm](const QByteArray& json) { return farm.AddFault(QJsonDocument::fromJson(json).object()); };
  // A job the service holds that is not this client's: of the scene's name.
  auto foreignJob = [](const QString& strId, const QString& strTime) {
    return QJsonObject{{"job_id", strId}, {"owner", "ann"}, {"job_name", "shot"}, {"job_submit_time", strTime},
                       {"detail", QJsonObject{{"sceneFile", "/proj/other/shot.mb"}}},
                       {"job_json", QJsonObject{{"nodePool", "cpu-pool"}, {"foreign", true}}}};
  };
  auto addJob = [&farm](const QJsonObject& job) {
    QJsonArray jobs = farm.State().value("jobs").toArray();
    jobs.append(job);
    return farm.SetState({{"jobs", jobs}});
  };
  const QByteArray madeAnswerLost = R"({"path": "/api/job/submit", "mode": "delay", "hold_reply_ms": 60000, "times": 1})";
  const QByteArray madeAnswerLate = R"({"path": "/api/job/submit", "mode": "delay", "hold_reply_ms": 9000, "times": 1})";
  auto drop = [&]() { pService->AddSubmitFiles({strScene}); };
  // The analysis plugin hands the scene over with its analysis.
  auto handOver = [&]() {
    QFile analysis(fixture.ProgramFolder() + "/mayaanlysis/" + ShellJobId(scene.strWindows, scene.strLocal) + ".ana");
    const QVariantMap mapResult =
      analysis.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(analysis.readAll()).object().toVariantMap() : QVariantMap();
    QMetaObject::invokeMethod(pService, "PluginAnalysisResult", Qt::DirectConnection, Q_ARG(QString, strScene),
                              Q_ARG(QVariantMap, mapResult));
  };

  if (scenario == "retry-sending") {
    // The GPU answer is on its way while the CPU refusal shows.
    QVERIFY(fault(R"({"path": "/api/job/submit", "mode": "delay", "hold_reply_ms": 3000, "times": 1,
                      "body_contains": "gpu-pool"})"));
    QVERIFY(fault(R"({"path": "/api/job/submit", "mode": "ret", "ret": 500, "times": 1, "body_contains": "cpu-pool"})"));
    drop();
    QTRY_COMPARE_WITH_TIMEOUT(row().value("errorMsg").toString(), QString("Submit failed!"), RUN_WAIT_MS);
    QCOMPARE(jobsOf("gpu-pool").size(), 1);
    pService->Submit(strScene);
  } else if (scenario == "retry-searched") {
    QVERIFY(fault(R"({"path": "/api/job/submit", "mode": "delay", "delay_ms": 9000, "times": 1,
                      "body_contains": "gpu-pool"})"));
    QVERIFY(fault(R"({"path": "/api/job/submit", "mode": "ret", "ret": 500, "times": 1, "body_contains": "cpu-pool"})"));
    drop();
    // Past the request limit the GPU kind is searched for; the CPU refusal stays on the row.
    QTRY_VERIFY_WITH_TIMEOUT(farm.Requests("/api/job/list").size() >= 2, RUN_WAIT_MS);
    QCOMPARE(row().value("errorMsg").toString(), QString("Submit failed!"));
    pService->Submit(strScene);
  } else if (scenario == "no-job") {
    QVERIFY(fault(R"({"path": "/api/job/submit", "mode": "after", "times": 1,
                      "body": {"ret": 200, "msg": "success", "data": {"isEnough": true, "isBeyond": false, "job": []}}})"));
    drop();
  } else if (scenario == "details-fail") {
    QVERIFY(fault(madeAnswerLate));
    drop();
    QTRY_COMPARE_WITH_TIMEOUT(jobsOf("cpu-pool").size(), 1, RUN_WAIT_MS);
    // Another job of the name turns up, whose details the service does not give.
    QVERIFY(addJob(foreignJob("77777777", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"))));
    QVERIFY(fault(R"({"path": "/api/job/info", "mode": "http", "status": 500, "body_contains": "id=77777777"})"));
  } else if (scenario == "tie") {
    // 150 jobs of the name in the second the submit's job is made in.
    const QString strSecond = "2026-12-16 10:00:00";
    QVERIFY(farm.SetState({{"options", QJsonObject{{"submit_time", strSecond}}}}));
    QJsonArray jobs;
    for (int i = 0; i < 150; ++i)
      jobs.append(foreignJob(QString::number(800000 + i), strSecond));
    QVERIFY(farm.SetState({{"jobs", jobs}}));
    QVERIFY(fault(madeAnswerLate));
    drop();
  } else if (scenario == "drop-twice") {
    QVERIFY(fault(madeAnswerLate));
    drop();
    QTRY_COMPARE_WITH_TIMEOUT(submits(), 1, RUN_WAIT_MS);
    drop();
    handOver();
  } else if (scenario == "pause-drop") {
    QVERIFY(fault(madeAnswerLost));
    drop();
    QTRY_COMPARE_WITH_TIMEOUT(jobsOf("cpu-pool").size(), 1, RUN_WAIT_MS);
    // Its job cannot be found yet: the scene is searched for when paused.
    QVERIFY(fault(R"({"path": "/api/job/list", "mode": "http", "status": 500})"));
    QTRY_VERIFY_WITH_TIMEOUT(row().value("notice").toString().endsWith("its job list cannot be read now"), RUN_WAIT_MS);
    pService->StopSubmit({strScene}, false);
    QTRY_VERIFY_WITH_TIMEOUT(!listed(), RUN_WAIT_MS);
    QVERIFY(farm.ClearFaults());
    drop();
  } else if (scenario == "names" || scenario == "watch-quit" || scenario == "moved" || scenario == "plugin-quit") {
    QVERIFY(fault(madeAnswerLost));
    if (scenario == "watch-quit") {
      QMetaObject::invokeMethod(pService, "TriggerFileChangeList", Qt::DirectConnection,
                                Q_ARG(QStringList, (QStringList{strScene, "C:\\proj\\states\\a.png", "C:\\proj\\states\\shot.txt"})),
                                Q_ARG(QString, "1-2"));
    } else if (scenario == "plugin-quit") {
      handOver();
    } else {
      drop();
    }
    QTRY_COMPARE_WITH_TIMEOUT(jobsOf("cpu-pool").size(), 1, RUN_WAIT_MS);
    if (scenario == "moved") {
      QVERIFY(QFile::rename(scene.strLocal, scene.strLocal + ".moved"));
      // Its job cannot be listed until the row has been seen.
      QVERIFY(fault(R"({"path": "/api/job/list", "mode": "http", "status": 500})"));
    }
    QVERIFY2(Restart(env), qPrintable(fixture.ErrorString()));
    pService = fixture.Service();
    if (scenario == "plugin-quit") {
      // Back from its record; the plugin hands it over again meanwhile.
      QTRY_VERIFY_WITH_TIMEOUT(listed(), RUN_WAIT_MS);
      handOver();
    }
    if (scenario == "watch-quit") {
      // The watch folder hands the index file over again.
      QTRY_VERIFY_WITH_TIMEOUT(listed(), RUN_WAIT_MS);
      QMetaObject::invokeMethod(pService, "TriggerFileChangeList", Qt::DirectConnection,
                                Q_ARG(QStringList, (QStringList{strScene, "C:\\proj\\states\\a.png", "C:\\proj\\states\\shot.txt"})),
                                Q_ARG(QString, "1-2"));
    }
    if (scenario == "moved") {
      QTRY_VERIFY_WITH_TIMEOUT(listed() && row().value("errorMsg").toString().startsWith("File not found"), RUN_WAIT_MS);
      QCOMPARE(row().value("errorArgs").toStringList(), QStringList{strScene});
      QVERIFY(farm.ClearFaults());
    }
  } else if (scenario == "disk-full") {
    // The unpacking on the service is slow: the disk fills meanwhile, before
    // the search and the send that follow it.
    QVERIFY(fault(R"({"path": "/api/file/unzip2", "mode": "delay", "delay_ms": 1500, "times": 1})"));
    drop();
    QTRY_VERIFY_WITH_TIMEOUT(farm.Requests("/api/file/unzip2").size() >= 1, RUN_WAIT_MS);
    rlimit limit{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &limit) == 0);
    // Smaller than any users file: every save of it fails.
    const rlimit full{rlim_t(64), limit.rlim_max};
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &full) == 0);
    const bool bNotice = QTest::qWaitFor(
      [&]() { return row().value("notice").toString().startsWith("The users file cannot be written"); }, RUN_WAIT_MS);
    const int nWhileFull = submits();
    QTest::qWait(2500);
    const int nAfterRetry = submits();
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY2(bNotice, qPrintable(row().value("notice").toString() + " / " + row().value("errorMsg").toString() + " / " +
                                 QString::number(nWhileFull) + "\n" + LogText(env).right(3000)));
    QCOMPARE(nWhileFull, 0);
    QCOMPARE(nAfterRetry, 0);
  } else if (scenario == "sign-in-again" || scenario == "other-account") {
    QVERIFY(fault(madeAnswerLate));
    drop();
    QTRY_VERIFY_WITH_TIMEOUT(farm.Requests("/api/job/list").size() >= 2, RUN_WAIT_MS);
    QVERIFY(fixture.SignOut());
    QTRY_VERIFY_WITH_TIMEOUT(!listed(), RUN_WAIT_MS);
    if (scenario == "other-account") {
      QVERIFY(fixture.SignIn("bob", "pw-Bob5!"));
      QTest::qWait(1000);
      QVERIFY(!listed());
      QVERIFY(fixture.SignOut());
    }
    QVERIFY(fixture.SignIn());
    QTRY_VERIFY_WITH_TIMEOUT(listed() || jobsOf("cpu-pool").size() == 1, RUN_WAIT_MS);
  } else if (scenario == "delete-drop") {
    QVERIFY(fault(R"({"path": "/api/job/submit", "mode": "delay", "hold_reply_ms": 4000, "times": 1})"));
    drop();
    QTRY_VERIFY_WITH_TIMEOUT(submits() == 1, RUN_WAIT_MS);
    pService->StopSubmit({strScene}, true);
    QTRY_VERIFY_WITH_TIMEOUT(!listed(), RUN_WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(jobsOf("cpu-pool").size(), 1, RUN_WAIT_MS);
    QTest::qWait(4000);
    drop();
  } else if (scenario == "quit-searched") {
    QVERIFY(fault(R"({"path": "/api/job/submit", "mode": "silent", "hold_ms": 8000, "times": 1})"));
    drop();
    QTRY_VERIFY_WITH_TIMEOUT(farm.Requests("/api/job/list").size() >= 2, RUN_WAIT_MS);
    QVERIFY2(Restart(env), qPrintable(fixture.ErrorString()));
    pService = fixture.Service();
    // Searched for a whole bound after the start, then failed with its
    // reason; nothing is sent without the user's word.
    QTRY_VERIFY_WITH_TIMEOUT(listed() && row().value("errorMsg").toString().startsWith(failedWith), RUN_WAIT_MS);
    QCOMPARE(row().value("errorArgs").toStringList().value(0), QString("CPU"));
    QCOMPARE(submits(), 1);
    QTest::qWait(1000);
    QCOMPARE(submits(), 1);
    pService->Submit(strScene);
  } else if (scenario == "damaged") {
    // An older job of the scene that the damaged record may stand for.
    QVERIFY(addJob(QJsonObject{{"job_id", "600"}, {"owner", "ann"}, {"job_name", "shot"},
                               {"detail", QJsonObject{{"sceneFile", "/proj/states/shot.mb"}, {"layer", "beauty"}}},
                               {"job_json", QJsonObject{{"nodePool", "cpu-pool"}}}}));
    QVERIFY2(Restart(env), qPrintable(fixture.ErrorString()));
    pService = fixture.Service();
    QTRY_VERIFY_WITH_TIMEOUT(listed() && row().value("errorMsg").toString().startsWith("Its submission record is damaged"),
                             RUN_WAIT_MS);
    QTest::qWait(1000);
    QVERIFY(!fixture.Core()->IsClaimedJob("600"));
    QCOMPARE(submits(), 0);
    QVERIFY(fixture.UsersValue(strRecordKey).toString().contains("7,3"));
    // The user's word: searched first, the job found, nothing sent.
    pService->Submit(strScene);
  } else if (scenario == "clock-forward" || scenario == "clock-back") {
    // Made after the request limit; the clock jumps an hour meanwhile.
    QVERIFY(fault(R"({"path": "/api/job/submit", "mode": "delay", "delay_ms": 9000, "times": 1})"));
    drop();
    QTRY_VERIFY_WITH_TIMEOUT(submits() == 1, RUN_WAIT_MS);
    QVERIFY(QMetaObject::invokeMethod(fixture.Core(), "SetWallClockOffset", Qt::DirectConnection,
                                      Q_ARG(qint64, scenario == "clock-forward" ? 3600000 : -3600000)));
  }

  // The end: the scene leaves the list.
  const bool bEnded = QTest::qWaitFor([&]() { return !listed(); }, RUN_WAIT_MS);
  if (scenario.startsWith("clock"))
    QMetaObject::invokeMethod(fixture.Core(), "SetWallClockOffset", Qt::DirectConnection, Q_ARG(qint64, 0));
  QVERIFY2(bEnded, qPrintable(row().value("errorMsg").toString() + " / " + row().value("notice").toString()));
  QVERIFY2(!listed(), qPrintable(row().value("errorMsg").toString()));
  QCOMPARE(submits(), nSubmits);
  for (const QString& strPool : pools) {
    const QStringList sltJobs = jobsOf(strPool);
    QVERIFY2(sltJobs.size() == 1, qPrintable(strPool + ": " + sltJobs.join(',')));
    // The client's own, watched for download.
    QTRY_VERIFY(fixture.Core()->DownloadMgr()->mapWatchedJobs.contains(sltJobs.first()));
  }
  if (scenario == "damaged")
    QVERIFY(fixture.Core()->DownloadMgr()->mapWatchedJobs.contains("600"));
  if (scenario == "watch-quit")
    QVERIFY(QFileInfo::exists(env.strDriveC + "/proj/states/shot.txt.E"));
  QVERIFY(!fixture.UsersValue(strRecordKey).isValid());
  QVERIFY(!fixture.UsersValue(strWatchRecord).isValid());
}

void tst_RoundTrip::ftpServerKilledMidUpload()
{
  Env env;
  // Slow transfers, so that the server dies in the middle of them.
  env.ftp.SetThrottle(1024 * 1024);
  QVERIFY2(Prepare(env, {{"vns.account.ann/retry", 1}}), qPrintable(env.fixture.ErrorString()));
  VNRenderCoreFixture& fixture = env.fixture;
  QList<QPair<QString, qint64>> textures;
  for (int i = 0; i < 12; ++i)
    textures.append({QString("proj/kill/t%1.png").arg(i, 2, 10, QChar('0')), 1024 * 1024 + i});
  const Scene scene = MakeMayaScene(env, "proj/kill/shot.mb", textures);
  const quint16 nPort = env.ftp.Port();
  fixture.Service()->AddSubmitFiles({scene.strWindows});
  QTRY_VERIFY_WITH_TIMEOUT(StoreCount(env) >= 2, RUN_WAIT_MS);
  env.ftp.Kill();
  // The broken transfers are shown while the scene waits to try again.
  QTRY_VERIFY_WITH_TIMEOUT(
    fixture.Service()->GetSubmitInfo(scene.strWindows).value("errorMsg").toString().startsWith("Upload of "),
    RUN_WAIT_MS);
  QCOMPARE(fixture.Service()->GetSubmitInfo(scene.strWindows).value("errorCode").toInt(), 0);
  QVERIFY2(env.ftp.Start(nPort), qPrintable(env.ftp.ErrorString()));
  QVERIFY(WaitForEnd(env, scene.strWindows).isEmpty());
  for (int i = 0; i < scene.sltTextureRemote.size(); ++i)
    QCOMPARE(VNFileDigest(env.strStorage + scene.sltTextureRemote.at(i)), VNFileDigest(scene.sltTextureLocal.at(i)));
  QCOMPARE(FilesBelow(env.strStorage + "/proj/kill").filter(QRegularExpression("FTP\\.")), QStringList());
  QVERIFY(LogText(env).contains("failed-->msg: "));
  QCOMPARE(fixture.Core()->FreeUploadCount(), 10);
  QCOMPARE(fixture.Farm().State().value("jobs").toArray().size(), 1);
}

void tst_RoundTrip::cpuAndGpuLayers()
{
  Env env;
  QVERIFY2(Prepare(env, {{"vns.account.ann/s1_mayagpupoolid", "gpu-pool"}}), qPrintable(env.fixture.ErrorString()));
  VNRenderCoreFixture& fixture = env.fixture;
  VNFarmService& farm = fixture.Farm();
  const QByteArray layers = R"([
      {"renderable": true, "layerName": "beauty", "renderer": "arnold", "imageFormat": "exr",
       "startFrame": 1, "endFrame": 2, "width": 64, "height": 32},
      {"renderable": true, "layerName": "fx", "renderer": "redshift", "imageFormat": "exr",
       "startFrame": 1, "endFrame": 2, "width": 64, "height": 32}])";
  // Both lists accepted: two jobs, both watched, and the scene ends after
  // the second reply.
  const Scene both = MakeMayaScene(env, "proj/both/shot.mb", {{"proj/both/a.png", 10}}, layers);
  fixture.Service()->AddSubmitFiles({both.strWindows});
  QVERIFY(WaitForEnd(env, both.strWindows).isEmpty());
  QCOMPARE(farm.Requests("/api/job/submit").size(), 2);
  QStringList pools;
  for (const QJsonValue& value : farm.State().value("jobs").toArray()) {
    pools.append(value.toObject().value("job_json").toObject().value("nodePool").toString());
    QTRY_VERIFY(fixture.Core()->DownloadMgr()->mapWatchedJobs.contains(value.toObject().value("job_id").toString()));
  }
  pools.sort();
  QCOMPARE(pools, (QStringList{"cpu-pool", "gpu-pool"}));
  QVERIFY(farm.ClearRequests());
  QVERIFY(farm.SetState(QJsonObject{{"jobs", QJsonArray()}}));

  const Scene scene = MakeMayaScene(env, "proj/gpu/shot.mb", {{"proj/gpu/a.png", 10}}, layers);
  // The first of the two requests that reaches the farm is refused for arrears.
  QVERIFY(farm.AddFault(QJsonObject{{"path", "/api/job/submit"}, {"mode", "json"}, {"times", 1},
                                    {"body", QJsonObject{{"ret", 200}, {"data", QJsonObject{{"isEnough", false}}}}}}));
  fixture.Service()->AddSubmitFiles({scene.strWindows});
  QTRY_COMPARE_WITH_TIMEOUT(farm.Requests("/api/job/submit").size(), 2, RUN_WAIT_MS);
  QTRY_COMPARE(farm.State().value("jobs").toArray().size(), 1);
  const QJsonObject accepted = farm.State().value("jobs").toArray().first().toObject();
  const QString strAcceptedPool = accepted.value("job_json").toObject().value("nodePool").toString();
  QVERIFY2(strAcceptedPool == "cpu-pool" || strAcceptedPool == "gpu-pool", qPrintable(strAcceptedPool));
  // Its job is watched, but the other's refusal stays and the scene waits.
  QTRY_VERIFY(fixture.Core()->DownloadMgr()->mapWatchedJobs.contains(accepted.value("job_id").toString()));
  QTRY_COMPARE(fixture.Service()->GetSubmitInfo(scene.strWindows).value("errorMsg").toString(), QString("Arrearage"));
  QTest::qWait(300);
  QVariantMap row = fixture.Service()->GetSubmitInfo(scene.strWindows);
  QCOMPARE(row.value("errorMsg").toString(), QString("Arrearage"));
  QCOMPARE(row.value("errorCode").toInt(), 7);
  QVERIFY(fixture.Service()->GetSubmitList().contains(scene.strWindows));

  // The retry sends the refused list only, and the scene ends.
  fixture.Service()->Submit(scene.strWindows);
  QTRY_VERIFY_WITH_TIMEOUT(!fixture.Service()->GetSubmitList().contains(scene.strWindows), RUN_WAIT_MS);
  QCOMPARE(farm.Requests("/api/job/submit").size(), 3);
  const QJsonArray jobs = farm.State().value("jobs").toArray();
  QCOMPARE(jobs.size(), 2);
  const QJsonObject retried = jobs.last().toObject();
  QCOMPARE(retried.value("job_json").toObject().value("nodePool").toString(),
           QString(strAcceptedPool == "cpu-pool" ? "gpu-pool" : "cpu-pool"));
  QTRY_VERIFY(fixture.Core()->DownloadMgr()->mapWatchedJobs.contains(retried.value("job_id").toString()));

  // GPU layers without a GPU pool: nothing is sent.
  fixture.WriteUsersValue("vns.account.ann/s1_mayagpupoolid", "");
  const Scene noPool = MakeMayaScene(env, "proj/gpu2/shot.mb", {{"proj/gpu2/a.png", 10}}, layers);
  fixture.Service()->AddSubmitFiles({noPool.strWindows});
  row = WaitForEnd(env, noPool.strWindows);
  QCOMPARE(row.value("errorMsg").toString(), QString("Can't render GPU file!"));
  QCOMPARE(farm.Requests("/api/job/submit").size(), 3);
}

void tst_RoundTrip::textureGoneAfterCheck()
{
  Env env;
  QVERIFY2(Prepare(env), qPrintable(env.fixture.ErrorString()));
  VNRenderCoreFixture& fixture = env.fixture;
  VNFarmService& farm = fixture.Farm();
  const Scene scene =
    MakeMayaScene(env, "proj/gone/shot.mb", {{"proj/gone/a.png", 10}, {"proj/gone/b.png", 20}, {"proj/gone/c.png", 30}});
  // The answers to the checks come late: the texture goes in between.
  QVERIFY(farm.AddFault(QJsonObject{{"path", "/api/file/check"}, {"mode", "delay"}, {"delay_ms", 1500}}));
  fixture.Service()->AddSubmitFiles({scene.strWindows});
  QTRY_VERIFY_WITH_TIMEOUT(
    [&farm]() {
      for (const QJsonValue& request : farm.Requests("/api/file/check")) {
        if (request.toObject().value("fields").toObject().contains("files[1][path]"))
          return true;
      }
      return false;
    }(),
    RUN_WAIT_MS);
  const QByteArray content = [&]() {
    QFile file(scene.sltTextureLocal.at(1));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  QVERIFY(QFile::remove(scene.sltTextureLocal.at(1)));
  const QVariantMap row = WaitForEnd(env, scene.strWindows);
  QCOMPARE(row.value("errorCode").toInt(), 5);
  QVERIFY2(row.value("errorMsg").toString().contains("C:\\proj\\gone\\b.png"), qPrintable(row.value("errorMsg").toString()));
  QVERIFY(fixture.Core()->UploadGate().IsOpen());
  // Put back, the retry sends it and the job goes in.
  QVERIFY(VNWriteFile(scene.sltTextureLocal.at(1), content));
  QVERIFY(farm.ClearFaults());
  fixture.Service()->Submit(scene.strWindows);
  QTRY_VERIFY_WITH_TIMEOUT(!fixture.Service()->GetSubmitList().contains(scene.strWindows), RUN_WAIT_MS);
  for (int i = 0; i < scene.sltTextureRemote.size(); ++i)
    QCOMPARE(VNFileDigest(env.strStorage + scene.sltTextureRemote.at(i)), VNFileDigest(scene.sltTextureLocal.at(i)));
  QCOMPARE(farm.State().value("jobs").toArray().size(), 1);
  QCOMPARE(fixture.Core()->FreeUploadCount(), 10);
}

void tst_RoundTrip::watchFolderScene()
{
  Env env;
  QVERIFY2(Prepare(env), qPrintable(env.fixture.ErrorString()));
  VNRenderCoreFixture& fixture = env.fixture;
  const QString strFolder = env.strDriveC + "/watch/shot1";
  QVERIFY(VNWriteFile(strFolder + "/shot1.ass", "options\n{\n}\n"));
  QVERIFY(VNWriteFile(strFolder + "/tex/a.tx", "texture"));
  QVERIFY(VNWriteFile(strFolder + "/shot1.txt", "index"));
  const QString strScene = "C:\\watch\\shot1\\shot1.ass";
  QMetaObject::invokeMethod(fixture.Service(), "TriggerFileChangeList", Qt::DirectConnection,
                            Q_ARG(QStringList, (QStringList{strScene, "C:\\watch\\shot1\\tex\\a.tx",
                                                            "C:\\watch\\shot1\\shot1.txt"})),
                            Q_ARG(QString, "1-10"));
  QVERIFY(WaitForEnd(env, strScene).isEmpty());
  QCOMPARE(VNFileDigest(env.strStorage + "/watch/shot1/tex/a.tx"), VNFileDigest(strFolder + "/tex/a.tx"));
  QCOMPARE(VNFileDigest(env.strStorage + "/watch/shot1/shot1.ass"), VNFileDigest(strFolder + "/shot1.ass"));
  QCOMPARE(fixture.Farm().State().value("jobs").toArray().size(), 1);
  QVERIFY(QFileInfo(strFolder + "/shot1.txt.E").isFile());
  QCOMPARE(QFileInfo(strFolder + "/shot1.txt.E").size(), 0);
  QCOMPARE(fixture.Farm().Requests("/api/file/unzip2").size(), 0);
}

// The same way over RUXO: the server host's application folder holds the
// account's storage root, which is the farm's storage folder.
bool tst_RoundTrip::PrepareRuxo(Env& env, const QString& strMount, quint16 nPort, const QVariantMap& users)
{
  env.strStorage = strMount + "/ruxo/storage/ann";
  env.fixture.SetMainValue("vns.ruxo/mss", "1024");
  env.fixture.SetMainValue("vns.general/ruxoapp", RUXO_APP);
  QVariantMap ruxoUsers = users;
  ruxoUsers.insert("vns.transfer/type", 1);
  if (!QDir().mkpath(env.strStorage) || !Prepare(env, ruxoUsers))
    return false;
  VNRenderCoreFixture& fixture = env.fixture;
  const QJsonObject server{{"ip", "127.0.0.1"}, {"port", nPort}};
  if (!fixture.Farm().SetState({{"subcenters", QJsonArray{QJsonObject{{"id", 1},
                                                                      {"qns", "{base}/quillnest/"},
                                                                      {"udtServer", QJsonArray{server}}}}}}))
    return false;
  // Signed in again for the sub-center list, then the allowed types.
  VNThreadSignalSpy& rootPath = fixture.CommunicationSpy(SIGNAL(RootPathResponse(int, QVariantMap)));
  if (!fixture.SignIn() || !VNWaitForSignal(rootPath, 20000))
    return false;
  VNThreadSignalSpy& allowed = fixture.CommunicationSpy(SIGNAL(AllowedTransferTypeResponse(int, QVariantMap)));
  fixture.Communication()->AllowedTransferType(
    1, VNParameters{{"username", "ann"}, {"token", fixture.Core()->Token()}, {"include_speed_info", 1}});
  if (!VNWaitForSignal(allowed, 20000))
    return false;
  QCoreApplication::processEvents();
  return true;
}

void tst_RoundTrip::ruxoRoundTrip()
{
  QTemporaryDir mount;
  RuxoTest::ServerHost host(mount.path(), {"--app", QString("%1:ruxo").arg(RUXO_APP)});
  QVERIFY(host.start());
  Env env;
  QVERIFY2(PrepareRuxo(env, mount.path(), host.port()), qPrintable(env.fixture.ErrorString()));
  VNRenderCoreFixture& fixture = env.fixture;
  VNFarmService& farm = fixture.Farm();

  const Scene scene = MakeMayaScene(env, "proj/ruxo/shot.mb",
                                    {{"proj/ruxo/a.png", 100}, {"proj/ruxo/big.png", 96 * 1024 * 1024}});
  QSignalSpy speeds(fixture.ServiceObject("VNFileTransferInterface"), SIGNAL(TotalUploadSpeed(QString, double)));
  QStringList texts;
  QTimer sampler;
  connect(&sampler, &QTimer::timeout, [&]() {
    const QVariantMap row = fixture.Service()->GetSubmitInfo(scene.strWindows);
    if (row.value("status").toInt() == 5)
      texts.append(row.value("speed").toString());
  });
  sampler.start(20);
  fixture.Service()->AddSubmitFiles({scene.strWindows});
  QVERIFY(WaitForEnd(env, scene.strWindows).isEmpty());
  sampler.stop();
  QCOMPARE(VNFileDigest(env.strStorage + "/proj/ruxo/shot.mb"), VNFileDigest(scene.strLocal));
  for (int i = 0; i < scene.sltTextureRemote.size(); ++i)
    QCOMPARE(VNFileDigest(env.strStorage + scene.sltTextureRemote.at(i)), VNFileDigest(scene.sltTextureLocal.at(i)));
  QCOMPARE(farm.State().value("jobs").toArray().size(), 1);
  QCOMPARE(StoreCount(env), 0);
  QCOMPARE(fixture.Core()->FreeUploadCount(), 10);
  // Over RUXO the row's rate is the client's total rate, nothing counted
  // by the worker itself.
  QSet<QString> expected{"", "Connecting"};
  const VNSubmit formatter(scene.strWindows, "g1");
  for (const QList<QVariant>& speed : qAsConst(speeds))
    expected.insert(formatter.FormatSpeed(qint64(speed.at(1).toDouble() * 1024 * 1024 / 8)));
  for (const QString& strText : qAsConst(texts))
    QVERIFY2(expected.contains(strText), qPrintable(strText));
}

// A RUXO server that takes one file's task and then never answers (its
// storage blocks on that file's temporary file, a pipe nobody reads, as a
// hung mount would): the scene's upload ends failed with that reason after
// that file's own tries (the transfer's first and its retry; not another
// pass per retry of the account's setting), its other files' connections are
// given up, and a second scene that waited for the upload gate meanwhile goes
// through to a job. The stuck file waits for "Continue submit".
void tst_RoundTrip::ruxoServerSilentOnOneFile()
{
  QTemporaryDir mount;
  RuxoTest::ServerHost host(mount.path(), {"--app", QString("%1:ruxo").arg(RUXO_APP)});
  QVERIFY(host.start());
  Env env;
  const int nLimitSeconds = qMax(1, VNTestTime(3000) / 1000);
  env.fixture.SetMainValue("vns.ruxo/replytimeout", nLimitSeconds);
  // Short pauses between the library's tries; it reads them when it is made.
  qputenv("RUXO_C_RETRY_MS", "100");
  const bool bPrepared = PrepareRuxo(env, mount.path(), host.port(), {{"vns.account.ann/retry", 2}});
  qunsetenv("RUXO_C_RETRY_MS");
  QVERIFY2(bPrepared, qPrintable(env.fixture.ErrorString()));
  VNRenderCoreFixture& fixture = env.fixture;

  const Scene stuck =
    MakeMayaScene(env, "proj/stuck/shot.mb", {{"proj/stuck/a.png", 100}, {"proj/stuck/hung.png", 200}});
  // A scene of another name: the list takes one scene per file name.
  const Scene fine = MakeMayaScene(env, "proj/fine/other.mb", {{"proj/fine/b.png", 300}});
  QVERIFY(QDir().mkpath(env.strStorage + "/proj/stuck"));
  const QString strPipe = env.strStorage + "/proj/stuck/hung.png.RUXO.cache";
  QCOMPARE(::mkfifo(QFile::encodeName(strPipe).constData(), 0666), 0);

  fixture.Service()->AddSubmitFiles({stuck.strWindows});
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitInfo(stuck.strWindows).value("status").toInt(), 5,
                            RUN_WAIT_MS);
  fixture.Service()->AddSubmitFiles({fine.strWindows});
  const QVariantMap row = WaitForEnd(env, stuck.strWindows);
  QCOMPARE(row.value("errorCode").toInt(), 5);
  const QString strReason = QString("hung.png failed: the server sent no answer within %1 s").arg(nLimitSeconds);
  const QString strMessage = row.value("errorMsg").toString();
  QVERIFY2(strMessage.startsWith("Upload of ") && strMessage.endsWith(strReason), qPrintable(strMessage));
  // The ended row shows no rate, not even the other scene's.
  QStringList texts;
  QTimer sampler;
  connect(&sampler, &QTimer::timeout,
          [&]() { texts.append(fixture.Service()->GetSubmitInfo(stuck.strWindows).value("speed").toString()); });
  sampler.start(20);
  QVERIFY(WaitForEnd(env, fine.strWindows).isEmpty());
  sampler.stop();
  QCOMPARE(texts.filter(QRegularExpression(".")), QStringList());
  QCOMPARE(VNFileDigest(env.strStorage + "/proj/fine/b.png"), VNFileDigest(fine.sltTextureLocal.at(0)));
  QCOMPARE(fixture.Farm().State().value("jobs").toArray().size(), 1);
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Core()->FreeUploadCount(), 10, RUN_WAIT_MS);
  QCOMPARE(LogText(env).count("failed-->msg: the server sent no answer within "), 1);
  QVERIFY(LogText(env).contains("UPLOAD STOPPED: " + stuck.strWindows));

  // The storage is whole again: the user's retry sends the file.
  QVERIFY(QFile::remove(strPipe));
  fixture.Service()->Submit(stuck.strWindows);
  QTRY_VERIFY_WITH_TIMEOUT(!fixture.Service()->GetSubmitList().contains(stuck.strWindows), RUN_WAIT_MS);
  for (int i = 0; i < stuck.sltTextureRemote.size(); ++i)
    QCOMPARE(VNFileDigest(env.strStorage + stuck.sltTextureRemote.at(i)), VNFileDigest(stuck.sltTextureLocal.at(i)));
  QCOMPARE(fixture.Farm().State().value("jobs").toArray().size(), 2);
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Core()->FreeUploadCount(), 10, RUN_WAIT_MS);
}

QTEST_MAIN(tst_RoundTrip)
#include "tst_roundtrip.moc"
