#include "vns_download.h"
#include "vns_ftpserver.h"
#include "vns_rendercore.h"
#include "vns_scenerecord.h"
#include "vns_shorttimings.h"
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

#include <QDateTime>
#include <QDirIterator>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const int RUN_WAIT_MS = 90000;
// The request limit, the bound of the searches for a submit without an
// answer and the first wait between two of them, in seconds, for the tests
// that leave submits unanswered; their faults' times are chosen against these
// (submission_states.json's "about" states them too).
const char REQUEST_LIMIT_S[] = "2.5";
const char CONFIRM_BOUND_S[] = "7.5";
const char SEARCH_FIRST_S[] = "0.5";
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
  void droppedBeforeTheRestore();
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
  // farm: state the service holds before the sign-in.
  bool Prepare(Env& env, const QVariantMap& users = QVariantMap(), const QJsonObject& farm = QJsonObject());
  // The plugins' test settings and the sign-in, at a start and a restart.
  // Signed in, with the account's user information unless bUserInfo is false.
  bool SignInClient(Env& env, bool bUserInfo = true);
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
  // One row of submissionStates as it is played.
  struct StatesRun;
  QString LogText(Env& env) const;
  int StoreCount(Env& env) const;
};

bool tst_RoundTrip::Prepare(Env& env, const QVariantMap& users, const QJsonObject& farm)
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
  if (!farm.isEmpty() && !fixture.Farm().SetState(farm))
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

bool tst_RoundTrip::SignInClient(Env& env, bool bUserInfo)
{
  VNRenderCoreFixture& fixture = env.fixture;
  const QString strStandIn = QDir::cleanPath(qEnvironmentVariable("VNS_TEST_BIN") + "/../standins/maya_standin");
  QMetaObject::invokeMethod(fixture.ServiceObject("VNMayaInterface"), "AddAnalyzer", Qt::DirectConnection,
                            Q_ARG(QString, "Maya2020"), Q_ARG(QString, strStandIn));
  // The stages' waits, shortened.
  QMetaObject::invokeMethod(fixture.Service(), "SetStageTimings", Qt::DirectConnection,
                            Q_ARG(QVariantMap, VNShortStageTimings()));
  if (!fixture.SignIn(QString(), QString(), bUserInfo))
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

  // The request limit is 2.5 s; the bound of the searches 7.5 s.
  const QByteArray lateAnswer = R"([{"path": "/api/job/submit", "mode": "delay", "hold_reply_ms": 4500, "times": 1}])";
  QTest::newRow("job made, answer late") << false << lateAnswer << QByteArray() << QStringList() << false;
  // The service goes on after the client gave up on the request.
  QTest::newRow("job made 1 s after the limit")
    << false << QByteArray(R"([{"path": "/api/job/submit", "mode": "delay", "delay_ms": 3500, "times": 1}])")
    << QByteArray() << QStringList() << false;
  QTest::newRow("job made 2 s after the limit")
    << false << QByteArray(R"([{"path": "/api/job/submit", "mode": "delay", "delay_ms": 4500, "times": 1}])")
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
                      {"path": "/api/job/submit", "mode": "delay", "hold_reply_ms": 4500, "times": 1}])")
    << QByteArray() << QStringList() << false;
  QTest::newRow("search before the submit slower than the limit, answer late")
    << false
    << QByteArray(R"([{"path": "/api/job/list", "mode": "delay", "delay_ms": 3500, "times": 1},
                      {"path": "/api/job/submit", "mode": "delay", "hold_reply_ms": 4500, "times": 1}])")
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
    << QByteArray(R"([{"path": "/api/job/submit", "mode": "delay", "hold_reply_ms": 4500, "times": 1,
                       "body_contains": "cpu-pool"}])")
    << QByteArray() << QStringList() << false;
  QTest::newRow("cpu and gpu, the gpu job made 1 s after the limit")
    << true
    << QByteArray(R"([{"path": "/api/job/submit", "mode": "delay", "delay_ms": 3500, "times": 1,
                       "body_contains": "gpu-pool"}])")
    << QByteArray() << QStringList() << false;
  // Another client of the account submits the same scene path with other
  // frames at the moment this one's request is lost.
  QTest::newRow("another client's job of the scene, other frames")
    << false
    << QByteArray(R"([{"path": "/api/job/submit", "mode": "fields", "hold_reply_ms": 4500, "times": 1,
                       "fields": {"job": "{\"jobName\": \"shot\", \"sceneFile\": \"/proj/unanswered/shot.mb\", \"foreign\": true, \"nodePool\": \"cpu-pool\", \"layers\": [{\"layerId\": \"beauty\", \"frameSettings\": \"1-20x1a1\"}]}"}}])")
    << QByteArray() << QStringList{"cpu-pool"} << false;
  // Made long after the client gave up and after the bound: the scene
  // fails, and the user's retry finds the job instead of sending again.
  QTest::newRow("job made after the bound, found by the retry")
    << false << QByteArray(R"([{"path": "/api/job/submit", "mode": "delay", "delay_ms": 40000, "until_cleared": true, "times": 1}])")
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
  env.fixture.SetMainValue("vns.web/requesttimeout", REQUEST_LIMIT_S);
  env.fixture.SetMainValue("vns.submit/confirmseconds", CONFIRM_BOUND_S);
  env.fixture.SetMainValue("vns.submit/searchseconds", SEARCH_FIRST_S);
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
  // The late job is made once the scene has failed: the service lets the
  // held request go when the rules are cleared.
  QVERIFY(farm.ClearFaults());
  if (bLate) {
    for (const QString& strPool : failed)
      QTRY_COMPARE_WITH_TIMEOUT(jobsOf(strPool), 1, RUN_WAIT_MS);
  }
  // The retry begins with a search and sends only the kinds without a job;
  // each gets one.
  const int nSent = farm.Requests("/api/job/submit").size();
  fixture.Service()->Submit(scene.strWindows);
  if (bLate) {
    // The retry asks what the failed send asked, of the same files: the
    // job found stands for it, and the row says so until the user's word.
    // The user keeps it by deleting the row.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.Service()
                               ->GetSubmitInfo(scene.strWindows)
                               .value("errorMsg")
                               .toString()
                               .startsWith("Job %1 was made for the submission of this scene sent"),
                             RUN_WAIT_MS);
    fixture.Service()->StopSubmit({scene.strWindows}, true);
  }
  QTRY_VERIFY_WITH_TIMEOUT(!fixture.Service()->GetSubmitList().contains(scene.strWindows), RUN_WAIT_MS);
  QCOMPARE(farm.Requests("/api/job/submit").size(), nSent + (bLate ? 0 : failed.size()));
  for (const QString& strPool : pools)
    QCOMPARE(jobsOf(strPool), 1);
}

// ------------------------------------------------------------ submission states

namespace {

// The table of submissionStates and the fault rules its rows name, as the
// build's data file holds them.
QJsonObject StatesTable()
{
  QFile file(QStringLiteral(VNS_SUBMISSION_STATES));
  return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// "{now}" or "{now-90s}": that many seconds before the moment the row reads it.
bool MomentOf(const QJsonValue& value, QDateTime* pMoment)
{
  static const QRegularExpression pattern(QStringLiteral("^\\{now(?:-(\\d+)s)?\\}$"));
  const QRegularExpressionMatch match = pattern.match(value.toString());
  if (!value.isString() || !match.hasMatch())
    return false;
  *pMoment = QDateTime::currentDateTime().addSecs(-match.captured(1).toLongLong());
  return true;
}

// A record as the data file gives it, its moments in ms as a record holds them.
QJsonValue RecordOf(const QJsonValue& value)
{
  QDateTime moment;
  if (MomentOf(value, &moment))
    return double(moment.toMSecsSinceEpoch());
  if (value.isObject()) {
    QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
      it.value() = RecordOf(it.value());
    return object;
  }
  if (value.isArray()) {
    QJsonArray array = value.toArray();
    for (int i = 0; i < array.size(); ++i)
      array[i] = RecordOf(array.at(i));
    return array;
  }
  return value;
}

// A users-file value as the data file gives it: an object is a record's
// text; {"unquoted": record} that text as a hand-edited file may hold it,
// unquoted, which the settings library reads as the list its commas make.
QVariant UsersValueOf(const QJsonValue& value)
{
  if (!value.isObject())
    return value.toVariant();
  const QJsonObject object = value.toObject();
  if (object.size() == 1 && object.contains("unquoted")) {
    QString strText = QString::fromUtf8(QJsonDocument(RecordOf(object.value("unquoted")).toObject()).toJson(QJsonDocument::Compact));
    strText.remove('"');
    QStringList parts = strText.split(',');
    for (QString& strPart : parts)
      strPart = strPart.trimmed();
    return parts;
  }
  return QString::fromUtf8(QJsonDocument(RecordOf(object).toObject()).toJson(QJsonDocument::Compact));
}

// An argument that names jobs lists them in no promised order.
QStringList PartsOf(const QString& strArgument)
{
  QStringList parts = strArgument.split(QStringLiteral(", "));
  parts.sort();
  return parts;
}

QString Quoted(const QVariant& value)
{
  return QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

} // namespace

// One row of submissionStates played: its scenes laid out, the client
// started with its users file, then its steps in turn. Whatever the row
// did to the process (a file size limit, the wall clock) is undone when it
// ends, passed or not.
struct tst_RoundTrip::StatesRun
{
  struct SceneOfRow
  {
    QString strWindows; // as the client names it
    QString strLocal;
    QString strRemote;  // as the service names it
    QString strJobName;
    QString strRecordKey;
    QString strIndex;   // a watch-folder scene's index file
    QStringList sltReport; // what the watch folder reports of it
    QByteArray index;      // in the watch folder: the index file's text
    QStringList sltTextures; // its textures, as the client names them
    QString strFolder;     // the scene's folder, and what the row laid out there
    QStringList sltLaidOut;
  };

  StatesRun(tst_RoundTrip& test, Env& env) : m_test(test), m_env(env) {}
  ~StatesRun()
  {
    DiskOk();
    if (m_bClockMoved)
      SetClock(0);
    // The watch folder reports from its own threads: they end before the spy.
    if (m_pReports)
      m_env.fixture.StopFramework();
  }

  QString Setup(const QJsonObject& row, const QJsonObject& faults);
  QString Play(const QJsonObject& step);
  QString Check(const QJsonObject& checks, int nScene);
  QString Wait(const QJsonObject& checks, int nScene, int nMs);
  QString RowText(int nScene);

private:
  // The index file's busy marker as its owner left it when it went silent:
  // its stamp long past.
  static bool WriteStaleMarker(const QString& strIndex);
  // Makes the scene's marker stale, and returns once the watch folder has
  // looked at it and the render core has what it reported.
  QString StaleMarker(const SceneOfRow& scene);
  void Connect();
  void Observe();
  QString Do(const QString& strAction, const QJsonObject& step, int nScene);
  QJsonArray FarmJobs(const QJsonObject& described) const;
  QStringList OwnJobs(int nScene, const QString& strPool = QString());
  QString Expand(const QString& strText, int nScene);
  QStringList Ids(const QJsonValue& value, int nScene, QString* pError);
  int Requests(const QString& strPath) { return m_env.fixture.Farm().Requests(strPath).size(); }
  void SetClock(qint64 nOffsetMs)
  {
    QMetaObject::invokeMethod(m_env.fixture.Core(), "SetWallClockOffset", Qt::DirectConnection, Q_ARG(qint64, nOffsetMs));
  }
  void DiskOk()
  {
    if (!m_bDiskFull)
      return;
    setrlimit(RLIMIT_FSIZE, &m_limit);
    std::signal(SIGXFSZ, m_oldHandler);
    m_bDiskFull = false;
  }

  tst_RoundTrip& m_test;
  Env& m_env;
  QJsonObject m_faults;
  QList<SceneOfRow> m_scenes;
  QJsonArray m_never;
  QString m_strNeverSeen;
  VNRenderCoreInterface* m_pService = nullptr;
  std::unique_ptr<QObject> m_pListener;
  QSet<int> m_setListed;
  QHash<int, int> m_hshListings;
  QStringList m_sltHeldBack;
  int m_nListsAtAction = 0;
  bool m_bDiskFull = false;
  rlimit m_limit{};
  void (*m_oldHandler)(int) = SIG_DFL;
  bool m_bClockMoved = false;
  // The client's own watch folder, when the row has one, and its reports.
  QString m_strIndexFolder;
  std::unique_ptr<VNThreadSignalSpy> m_pReports;
};

QString tst_RoundTrip::StatesRun::Setup(const QJsonObject& row, const QJsonObject& faults)
{
  m_faults = faults;
  m_never = row.value("never").toArray();
  VNRenderCoreFixture& fixture = m_env.fixture;
  fixture.SetMainValue("vns.web/requesttimeout", REQUEST_LIMIT_S);
  fixture.SetMainValue("vns.submit/confirmseconds", CONFIRM_BOUND_S);
  fixture.SetMainValue("vns.submit/searchseconds", SEARCH_FIRST_S);
  fixture.AddAccount("bob", "pw-Bob5!");
  // The scenes are there before the first start: a record in the users
  // file brings its scene back at the first sign-in.
  if (!m_env.drives.isValid())
    return "no drive folder";
  m_env.strDriveC = m_env.drives.path() + "/drive_c";
  QVariantMap users{{"vns.account.ann/s1_mayagpupoolid", "gpu-pool"}};
  if (row.value("watch_folder").toBool()) {
    // The client's watch folder scans a monitor folder every second.
    const QString strMonitor = m_env.drives.path() + "/monitor";
    m_strIndexFolder = strMonitor + "/2026_12_17/_txtIndex";
    if (!QDir().mkpath(m_strIndexFolder))
      return "cannot make " + m_strIndexFolder;
    fixture.SetMainValue("vns.general/customizedtype", 2);
    users.insert("vns.account.ann/monitorpath", QStringList{strMonitor});
    users.insert("vns.account.ann/checkinterval", 1000);
    // A stale busy marker is seen within a second too, not ten.
    fixture.SetMainValue("vns.filewatcher/markercheckms", 1000);
  }
  QJsonArray scenes = row.value("scenes").toArray();
  if (scenes.isEmpty())
    scenes.append(QJsonObject{{"path", "proj/states/shot.mb"}});
  for (const QJsonValue& value : qAsConst(scenes)) {
    const QJsonObject described = value.toObject();
    const QString strPath = described.value("path").toString();
    const QString strFolder = QFileInfo(strPath).path();
    SceneOfRow scene;
    scene.strWindows = "C:\\" + QString(strPath).replace('/', '\\');
    scene.strLocal = m_env.strDriveC + "/" + strPath;
    scene.strRemote = "/" + strPath;
    scene.strJobName = QFileInfo(strPath).completeBaseName();
    scene.strRecordKey = "ann.s1.scenefile/" + VNSceneRecord::Key(scene.strWindows);
    scene.strFolder = m_env.strDriveC + "/" + strFolder;
    // A second index file of one scene has a name of its own.
    const QString strIndexName = described.value("index_name").toString(scene.strJobName);
    if (described.value("watch").toBool()) {
      // An .ass file with its textures (beside it unless told) and its index
      // file: beside it too, or in the client's watch folder for the watch
      // folder to find, when the row has one.
      const QJsonArray textures = described.value("textures").toArray(QJsonArray{"a.png"});
      for (const QJsonValue& texture : textures) {
        const QString strTexture = strFolder + "/" + texture.toString();
        scene.sltTextures.append("C:\\" + QString(strTexture).replace('/', '\\'));
        if (!VNWriteFile(m_env.strDriveC + "/" + strTexture, "texture " + strTexture.toUtf8()))
          return "cannot write " + strTexture;
      }
      if (!VNWriteFile(scene.strLocal, "options\n{\n}\n"))
        return "cannot write " + scene.strLocal;
      if (m_strIndexFolder.isEmpty()) {
        const QString strIndex = strFolder + "/" + strIndexName + ".txt";
        scene.strIndex = m_env.strDriveC + "/" + strIndex;
        scene.sltReport = QStringList{scene.strWindows} + scene.sltTextures +
                          QStringList{"C:\\" + QString(strIndex).replace('/', '\\')};
        if (!VNWriteFile(scene.strIndex, "index"))
          return "cannot write " + scene.strIndex;
      } else {
        scene.strIndex = m_strIndexFolder + "/" + strIndexName + ".txt";
        scene.index = (QStringList{scene.strWindows} + scene.sltTextures).join('\n').toUtf8() + '\n';
        // Taken by a client that went silent before this one started.
        if (described.value("index") == "stale" &&
            (!VNWriteFile(scene.strIndex, scene.index) || !WriteStaleMarker(scene.strIndex)))
          return "cannot write " + scene.strIndex;
      }
    } else {
      QByteArray layers;
      if (described.value("kinds").toArray().contains("GPU")) {
        layers = R"([
          {"renderable": true, "layerName": "beauty", "renderer": "arnold", "imageFormat": "exr",
           "startFrame": 1, "endFrame": 2, "width": 64, "height": 32},
          {"renderable": true, "layerName": "fx", "renderer": "redshift", "imageFormat": "exr",
           "startFrame": 1, "endFrame": 2, "width": 64, "height": 32}])";
      } else if (described.contains("cameras")) {
        QJsonArray cameras;
        for (const QJsonValue& camera : described.value("cameras").toArray())
          cameras.append(QJsonObject{{"cameraName", camera}, {"renderable", true}});
        layers = QJsonDocument(QJsonArray{QJsonObject{
                                 {"renderable", true}, {"layerName", "beauty"}, {"renderer", "arnold"},
                                 {"imageFormat", "exr"}, {"startFrame", 1}, {"endFrame", 2}, {"width", 64},
                                 {"height", 32}, {"cameras", cameras}}})
                   .toJson();
      }
      m_test.MakeMayaScene(m_env, strPath, {{strFolder + "/a.png", 10}}, layers);
      if (!QFileInfo::exists(scene.strLocal))
        return "cannot write " + scene.strLocal;
    }
    if (described.value("moved").toBool() && !QFile::rename(scene.strLocal, scene.strLocal + ".moved"))
      return "cannot move " + scene.strLocal;
    m_scenes.append(scene);
  }
  for (SceneOfRow& scene : m_scenes)
    scene.sltLaidOut = FilesBelow(scene.strFolder);

  const QJsonObject records = row.value("users").toObject();
  for (auto it = records.begin(); it != records.end(); ++it)
    users.insert(Expand(it.key(), 0), UsersValueOf(it.value()));
  QJsonObject farm = row.value("farm").toObject();
  if (farm.contains("jobs")) {
    QJsonArray jobs;
    for (const QJsonValue& described : farm.value("jobs").toArray()) {
      for (const QJsonValue& job : FarmJobs(described.toObject()))
        jobs.append(job);
    }
    farm.insert("jobs", jobs);
  }
  if (!m_test.Prepare(m_env, users, farm))
    return fixture.ErrorString().isEmpty() ? QString("the client did not start") : fixture.ErrorString();
  Connect();
  return QString();
}

void tst_RoundTrip::StatesRun::Connect()
{
  m_pService = m_env.fixture.Service();
  if (!m_strIndexFolder.isEmpty())
    m_pReports.reset(new VNThreadSignalSpy(m_env.fixture.ServiceObject("VNFileWatcherInterface"),
                                           SIGNAL(fileChangeList(QStringList, QString, bool))));
  // Each start makes a service object of its own; the listener goes with
  // the one before.
  m_pListener.reset(new QObject);
  QObject::connect(m_pService, &VNRenderCoreInterface::SubmitListChanged, m_pListener.get(), [this]() { Observe(); },
                   Qt::DirectConnection);
  QObject::connect(m_pService, &VNRenderCoreInterface::scenesHeldBack, m_pListener.get(),
                   [this](const QStringList& sltScenes) { m_sltHeldBack += sltScenes; }, Qt::DirectConnection);
  QObject::connect(m_pService, &VNRenderCoreInterface::indexFileHeldBack, m_pListener.get(),
                   [this](const QString&, const QString& strScene) { m_sltHeldBack += strScene; }, Qt::DirectConnection);
}

// Counts each scene's coming onto the list, at every change the list
// announces and at every look the test takes, and looks for what the row
// must never show.
void tst_RoundTrip::StatesRun::Observe()
{
  const QStringList sltListed = m_pService->GetSubmitList();
  for (int i = 0; i < m_scenes.size(); ++i) {
    const bool bListed = sltListed.contains(m_scenes.at(i).strWindows);
    if (bListed && !m_setListed.contains(i))
      ++m_hshListings[i];
    if (bListed)
      m_setListed.insert(i);
    else
      m_setListed.remove(i);
  }
  for (const QJsonValue& value : qAsConst(m_never)) {
    const QJsonObject never = value.toObject();
    const int nScene = never.value("scene").toInt();
    if (m_strNeverSeen.isEmpty() && m_setListed.contains(nScene) && Check(never, nScene).isEmpty())
      m_strNeverSeen = "the row showed what it never may: " + RowText(nScene);
  }
}

QString tst_RoundTrip::StatesRun::RowText(int nScene)
{
  const QVariantMap row = m_pService->GetSubmitInfo(m_scenes.value(nScene).strWindows);
  return QString("errorMsg %1 %2, errorCode %3, notice %4 %5")
    .arg(Quoted(row.value("errorMsg")), Quoted(row.value("errorArgs")), row.value("errorCode").toString(),
         Quoted(row.value("notice")), Quoted(row.value("noticeArgs")));
}

QJsonArray tst_RoundTrip::StatesRun::FarmJobs(const QJsonObject& described) const
{
  const SceneOfRow scene = m_scenes.value(described.value("scene").toInt());
  const int nCount = described.value("count").toInt(1);
  QJsonArray jobs;
  for (int i = 0; i < nCount; ++i) {
    QJsonObject detail = described.value("detail").toObject();
    detail.insert("sceneFile", described.value("sceneFile").toString(scene.strRemote));
    // Another client's job, or one this client never made, is "uncounted":
    // the jobs a check counts are the client's own.
    QJsonObject job{{"job_id", nCount > 1 ? QString::number(described.value("id").toString().toLongLong() + i)
                                          : described.value("id").toString()},
                    {"owner", "ann"},
                    {"job_name", described.value("name").toString(scene.strJobName)},
                    {"detail", detail},
                    {"job_json", QJsonObject{{"nodePool", described.value("pool").toString("cpu-pool")},
                                             {"foreign", described.value("uncounted").toBool()}}}};
    QDateTime moment;
    if (MomentOf(described.value("time"), &moment))
      job.insert("job_submit_time", moment.toString("yyyy-MM-dd HH:mm:ss"));
    else if (described.contains("time"))
      job.insert("job_submit_time", described.value("time"));
    jobs.append(job);
  }
  return jobs;
}

QStringList tst_RoundTrip::StatesRun::OwnJobs(int nScene, const QString& strPool)
{
  QStringList sltJobs;
  for (const QJsonValue& value : m_env.fixture.Farm().State().value("jobs").toArray()) {
    const QJsonObject job = value.toObject();
    const QJsonObject description = job.value("job_json").toObject();
    if (!description.value("foreign").toBool() &&
        job.value("detail").toObject().value("sceneFile").toString() == m_scenes.value(nScene).strRemote &&
        (strPool.isEmpty() || description.value("nodePool").toString() == strPool))
      sltJobs.append(job.value("job_id").toString());
  }
  return sltJobs;
}

QString tst_RoundTrip::StatesRun::Expand(const QString& strText, int nScene)
{
  static const QRegularExpression pattern(QStringLiteral("\\{(scene|record|jobs)(?::([^}]+))?\\}"));
  QString strOut;
  int nAt = 0;
  QRegularExpressionMatchIterator it = pattern.globalMatch(strText);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    strOut += strText.mid(nAt, match.capturedStart() - nAt);
    nAt = match.capturedEnd();
    const QString strWhat = match.captured(1);
    if (strWhat == "jobs") {
      strOut += OwnJobs(nScene, match.captured(2)).join(", ");
      continue;
    }
    const SceneOfRow scene = m_scenes.value(match.captured(2).isEmpty() ? nScene : match.captured(2).toInt());
    strOut += strWhat == "scene" ? scene.strWindows : scene.strRecordKey;
  }
  return strOut + strText.mid(nAt);
}

QStringList tst_RoundTrip::StatesRun::Ids(const QJsonValue& value, int nScene, QString* pError)
{
  QStringList sltIds;
  for (const QJsonValue& entry : value.toArray()) {
    const QString strIds = Expand(entry.toString(), nScene);
    if (strIds.isEmpty())
      *pError = entry.toString() + " names no job";
    sltIds += strIds.split(", ", Qt::SkipEmptyParts);
  }
  return sltIds;
}

QString tst_RoundTrip::StatesRun::Check(const QJsonObject& checks, int nScene)
{
  VNRenderCoreFixture& fixture = m_env.fixture;
  const SceneOfRow scene = m_scenes.value(nScene);
  // Read only for a check of the row: a read is the row shown to the user,
  // and a click counts only on what was shown.
  QVariantMap mapRow;
  bool bRowRead = false;
  const auto row = [&]() -> const QVariantMap& {
    if (!bRowRead)
      mapRow = m_pService->GetSubmitInfo(scene.strWindows);
    bRowRead = true;
    return mapRow;
  };
  for (auto it = checks.begin(); it != checks.end(); ++it) {
    QString strKey = it.key();
    const QJsonValue want = it.value();
    if (strKey == "scene" || strKey == "note")
      continue;
    const QChar mode = strKey.back();
    if (mode == '^' || mode == '$' || mode == '~')
      strKey.chop(1);
    QString strError;
    if (strKey == "errorMsg" || strKey == "notice" || strKey == "noticeBrief") {
      const QString strHave = row().value(strKey).toString();
      const QString strWant = Expand(want.toString(), nScene);
      const bool bHolds = mode == '^' ? strHave.startsWith(strWant) : mode == '$' ? strHave.endsWith(strWant) : strHave == strWant;
      if (!bHolds)
        strError = QString("%1 is %2").arg(strKey, Quoted(strHave));
    } else if (strKey == "errorArgs" || strKey == "noticeArgs") {
      const QStringList sltHave = row().value(strKey).toStringList();
      QStringList sltWant;
      for (const QJsonValue& value : want.toArray())
        sltWant.append(Expand(value.toString(), nScene));
      bool bHolds = true;
      if (mode == '~') {
        const QStringList sltParts = PartsOf(sltHave.join(", "));
        for (const QString& strWant : qAsConst(sltWant)) {
          for (const QString& strPart : PartsOf(strWant))
            bHolds = bHolds && sltParts.contains(strPart);
        }
      } else {
        bHolds = mode == '^' ? sltHave.size() >= sltWant.size() : sltHave.size() == sltWant.size();
        for (int i = 0; bHolds && i < sltWant.size(); ++i)
          bHolds = PartsOf(sltHave.at(i)) == PartsOf(sltWant.at(i));
      }
      if (!bHolds)
        strError = QString("%1 are %2, not %3").arg(strKey, Quoted(sltHave), Quoted(sltWant));
    } else if (strKey == "errorCode") {
      if (row().value("errorCode").toInt() != want.toInt())
        strError = "errorCode is " + row().value("errorCode").toString();
    } else if (strKey == "jobsIn") {
      if (row().value("jobsIn").toBool() != want.toBool())
        strError = QString("jobsIn is %1").arg(row().value("jobsIn").toBool());
    } else if (strKey == "listed") {
      if (m_pService->GetSubmitList().contains(scene.strWindows) != want.toBool())
        strError = want.toBool() ? QString("not listed") : "still listed: " + RowText(nScene);
    } else if (strKey == "listings") {
      if (m_hshListings.value(nScene) != want.toInt())
        strError = QString("listed %1 times").arg(m_hshListings.value(nScene));
    } else if (strKey == "submits") {
      const int nSubmits = Requests("/api/job/submit");
      if (nSubmits != want.toInt())
        strError = QString("%1 submit requests").arg(nSubmits);
    } else if (strKey == "lists>=" || strKey == "new_lists>=") {
      const int nLists = Requests("/api/job/list") - (strKey == "lists>=" ? 0 : m_nListsAtAction);
      if (nLists < want.toInt())
        strError = QString("%1 job-list requests").arg(nLists);
    } else if (strKey == "requests>=") {
      const QJsonObject counts = want.toObject();
      for (auto count = counts.begin(); count != counts.end() && strError.isEmpty(); ++count) {
        if (Requests(count.key()) < count.value().toInt())
          strError = QString("%1 requests to %2").arg(Requests(count.key())).arg(count.key());
      }
    } else if (strKey == "jobs") {
      const QJsonObject counts = want.toObject();
      for (auto count = counts.begin(); count != counts.end() && strError.isEmpty(); ++count) {
        const QStringList sltJobs = OwnJobs(nScene, count.key());
        if (sltJobs.size() != count.value().toInt())
          strError = QString("%1 jobs: %2").arg(count.key(), Quoted(sltJobs));
      }
    } else if (strKey == "job_names") {
      QStringList sltNames;
      for (const QJsonValue& value : fixture.Farm().State().value("jobs").toArray()) {
        if (!value.toObject().value("job_json").toObject().value("foreign").toBool())
          sltNames.append(value.toObject().value("job_name").toString());
      }
      sltNames.sort();
      if (QJsonArray::fromStringList(sltNames) != want.toArray())
        strError = "the client's jobs are named " + Quoted(sltNames);
    } else if (strKey == "claimed" || strKey == "not_claimed" || strKey == "watched" || strKey == "not_watched") {
      const QStringList sltIds = Ids(want, nScene, &strError);
      const bool bNot = strKey.startsWith("not_");
      for (const QString& strId : sltIds) {
        const bool bIs = strKey.endsWith("claimed") ? fixture.Core()->IsClaimedJob(strId)
                                                    : fixture.Core()->DownloadMgr() &&
                                                        fixture.Core()->DownloadMgr()->mapWatchedJobs.contains(strId);
        if (bIs == bNot && strError.isEmpty())
          strError = QString("job %1 is %2").arg(strId, bNot ? strKey.mid(4) : "not " + strKey);
      }
    } else if (strKey == "record") {
      // By its key byte for byte, as the render core reads it: a twin's
      // record under a key in other case is not this scene's.
      QVariant record;
      const bool bKept = fixture.ExactUsersValue(scene.strRecordKey, &record);
      const QString strText = record.type() == QVariant::StringList ? record.toStringList().join(',') : record.toString();
      if (want.toString() == "gone" && bKept)
        strError = "the record is kept: " + strText;
      else if ((want.toString() == "kept" || want.isObject()) && !bKept)
        strError = "the record is gone";
      for (const QJsonValue& part : want.toObject().value("contains").toArray()) {
        if (strError.isEmpty() && !strText.contains(part.toString()))
          strError = "the record holds " + strText;
      }
      for (const QJsonValue& part : want.toObject().value("lacks").toArray()) {
        if (strError.isEmpty() && strText.contains(part.toString()))
          strError = "the record holds " + strText;
      }
    } else if (strKey == "held") {
      QStringList sltHeld;
      for (const QJsonValue& value : fixture.Farm().State().value("held_replies").toArray()) {
        const QString strBody = value.toObject().value("body").toString();
        if (value.toObject().value("path").toString() == "/api/job/list")
          sltHeld.append("job list");
        else
          sltHeld.append(strBody.contains("gpu-pool") ? "gpu-pool" : strBody.contains("cpu-pool") ? "cpu-pool" : strBody.left(80));
      }
      sltHeld.sort();
      if (QJsonArray::fromStringList(sltHeld) != want.toArray())
        strError = "the service holds back the answers of " + Quoted(sltHeld);
    } else if (strKey == "held_back") {
      QStringList sltWant;
      for (const QJsonValue& value : want.toArray())
        sltWant.append(m_scenes.value(value.toInt()).strWindows);
      QStringList sltHave = m_sltHeldBack;
      sltHave.removeDuplicates();
      sltHave.sort();
      sltWant.sort();
      if (sltHave != sltWant)
        strError = "the held-back message named " + Quoted(sltHave);
    } else if (strKey == "marked") {
      if (QFileInfo::exists(scene.strIndex + ".B") != want.toBool())
        strError = "the index file's busy marker is " + QString(want.toBool() ? "missing" : "there");
    } else if (strKey == "reports>=" || strKey == "taken_over") {
      // The watch folder's reports of the scene's index file, all of them
      // or those that say it was taken over from a silent owner.
      int nReports = 0;
      for (const QList<QVariant>& report : m_pReports ? m_pReports->Records() : QList<QList<QVariant>>()) {
        if (report.value(0).toStringList().value(report.value(0).toStringList().size() - 1) == scene.strIndex &&
            (strKey == "reports>=" || report.value(2).toBool()))
          ++nReports;
      }
      if (strKey == "reports>=" ? nReports < want.toInt() : nReports != want.toInt())
        strError = QString("%1 such reports").arg(nReports);
    } else if (strKey == "logged") {
      // The client's log says it: what it left alone leaves nothing else to see.
      if (!m_test.LogText(m_env).contains(want.toString()))
        strError = "the log does not say " + Quoted(want.toString());
    } else if (strKey == "index_done") {
      if (QFileInfo::exists(scene.strIndex + ".E") != want.toBool())
        strError = "the index file's mark is " + QString(want.toBool() ? "missing" : "there");
    } else if (strKey == "stored") {
      // The scene's textures on the service, byte for byte as they are here.
      for (const QString& strTexture : scene.sltTextures) {
        const QString strRemote = QString(strTexture).mid(2).replace('\\', '/');
        if (strError.isEmpty() && VNFileDigest(m_env.strStorage + strRemote) != VNFileDigest(m_env.strDriveC + strRemote))
          strError = strTexture + " is not stored as it is";
      }
    } else if (strKey == "scene_folder") {
      // Nothing but what the row laid out below the scene's folder.
      QStringList sltAdded;
      for (const QString& strFile : FilesBelow(scene.strFolder)) {
        if (!scene.sltLaidOut.contains(strFile) && !strFile.endsWith(".moved") &&
            !scene.sltLaidOut.contains(strFile + ".moved"))
          sltAdded.append(strFile);
      }
      if (!sltAdded.isEmpty())
        strError = "the client wrote " + sltAdded.join(", ");
    } else {
      strError = "no such check";
    }
    if (!strError.isEmpty())
      return it.key() + ": " + strError;
  }
  return QString();
}

QString tst_RoundTrip::StatesRun::Wait(const QJsonObject& checks, int nScene, int nMs)
{
  QString strLast;
  const bool bHeld = QTest::qWaitFor(
    [&]() {
      Observe();
      strLast = Check(checks, nScene);
      return strLast.isEmpty() || !m_strNeverSeen.isEmpty();
    },
    VNTestTime(nMs));
  if (!m_strNeverSeen.isEmpty())
    return m_strNeverSeen;
  return bHeld ? QString() : QString("not within %1 ms: ").arg(nMs) + strLast;
}

QString tst_RoundTrip::StatesRun::Play(const QJsonObject& step)
{
  const int nScene = step.value("scene").toInt();
  QString strError;
  if (step.contains("fault")) {
    const QJsonValue fault = step.value("fault");
    const QJsonObject rule = fault.isString() ? m_faults.value(fault.toString()).toObject() : fault.toObject();
    if (rule.isEmpty() || !m_env.fixture.Farm().AddFault(rule))
      strError = "the service took no such fault";
  } else if (step.contains("clear_faults")) {
    if (!m_env.fixture.Farm().ClearFaults())
      strError = "the faults stay";
  } else if (step.contains("do")) {
    m_nListsAtAction = Requests("/api/job/list");
    strError = Do(step.value("do").toString(), step, nScene);
  } else if (step.contains("wait")) {
    strError = Wait(step.value("wait").toObject(), nScene, step.value("within_ms").toInt(RUN_WAIT_MS));
  } else if (step.contains("expect")) {
    Observe();
    strError = m_strNeverSeen.isEmpty() ? Check(step.value("expect").toObject(), nScene) : m_strNeverSeen;
  } else if (step.contains("sleep_ms")) {
    // Nothing to wait for: the time passes, and the row is looked at meanwhile.
    const bool bSeen = QTest::qWaitFor([this]() { Observe(); return !m_strNeverSeen.isEmpty(); }, step.value("sleep_ms").toInt());
    Q_UNUSED(bSeen);
    strError = m_strNeverSeen;
  } else {
    strError = "no such step";
  }
  return strError;
}

QString tst_RoundTrip::StatesRun::Do(const QString& strAction, const QJsonObject& step, int nScene)
{
  VNRenderCoreFixture& fixture = m_env.fixture;
  const SceneOfRow scene = m_scenes.value(nScene);
  if (strAction == "drop") {
    m_pService->AddSubmitFiles({scene.strWindows});
  } else if (strAction == "click") {
    m_pService->Submit(scene.strWindows);
  } else if (strAction == "delete" || strAction == "pause") {
    m_pService->StopSubmit({scene.strWindows}, strAction == "delete");
  } else if (strAction == "restart") {
    if (!m_test.Restart(m_env))
      return "no restart: " + fixture.ErrorString();
    // The client quit: whatever is listed now came back with the start.
    m_setListed.clear();
    Connect();
  } else if (strAction == "sign_out") {
    if (!fixture.SignOut())
      return "no sign-out";
  } else if (strAction == "sign_in" || strAction == "sign_in_other") {
    if (strAction == "sign_in" ? !fixture.SignIn() : !fixture.SignIn("bob", "pw-Bob5!"))
      return "no sign-in";
  } else if (strAction == "move_scene" || strAction == "restore_scene") {
    const bool bMove = strAction == "move_scene";
    if (!QFile::rename(bMove ? scene.strLocal : scene.strLocal + ".moved", bMove ? scene.strLocal + ".moved" : scene.strLocal))
      return "cannot rename " + scene.strLocal;
  } else if (strAction == "disk_full") {
    if (getrlimit(RLIMIT_FSIZE, &m_limit) != 0)
      return "no file size limit";
    // Smaller than any users file: every save of it fails.
    const rlimit full{rlim_t(64), m_limit.rlim_max};
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    m_bDiskFull = true;
    if (setrlimit(RLIMIT_FSIZE, &full) != 0)
      return "cannot limit the file size";
  } else if (strAction == "record_other_case") {
    // A record of the scene under its key with the escapes in upper case,
    // as another program may write it: no record of this scene.
    QString strKey = scene.strRecordKey;
    strKey.replace("%5c", "%5C");
    if (strKey == scene.strRecordKey)
      return "no key in other case";
    fixture.WriteUsersValue(strKey, QString("{\"jobName\":\"%1\"}").arg(scene.strJobName));
  } else if (strAction == "disk_ok") {
    DiskOk();
  } else if (strAction == "clock") {
    m_bClockMoved = true;
    SetClock(qint64(step.value("offset_ms").toDouble()));
  } else if (strAction == "watch_report" && !m_strIndexFolder.isEmpty()) {
    // Written whole under its name, as the tools that make index files do:
    // the watch folder finds it.
    const QString strTemporary = m_strIndexFolder + "/.writing";
    if (!VNWriteFile(strTemporary, scene.index) || !QFile::rename(strTemporary, scene.strIndex))
      return "cannot write " + scene.strIndex;
  } else if (strAction == "watch_report") {
    QMetaObject::invokeMethod(m_pService, "TriggerFileChangeList", Qt::DirectConnection,
                              Q_ARG(QStringList, scene.sltReport), Q_ARG(QString, "1-2"),
                              Q_ARG(bool, step.value("taken_over").toBool()));
  } else if (strAction == "change_texture") {
    // New bytes of another size: the service's check goes by size.
    const QString strTexture = scene.sltTextures.value(step.value("texture").toInt());
    QFile file(m_env.strDriveC + QString(strTexture).mid(2).replace('\\', '/'));
    if (strTexture.isEmpty() || !file.open(QIODevice::Append) || file.write(" changed") != 8)
      return "cannot change " + strTexture;
  } else if (strAction == "job_status") {
    // The service moves the scene's jobs on (the user paused, deleted, or
    // they rendered or failed).
    QJsonArray jobs = fixture.Farm().State().value("jobs").toArray();
    const QStringList sltOwn = OwnJobs(nScene);
    for (int i = 0; i < jobs.size(); ++i) {
      QJsonObject job = jobs.at(i).toObject();
      if (sltOwn.contains(job.value("job_id").toString()))
        job.insert("job_status", step.value("status").toInt());
      jobs[i] = job;
    }
    if (sltOwn.isEmpty() || !fixture.Farm().SetState({{"jobs", jobs}}))
      return "the service changed no job";
  } else if (strAction == "change_frames") {
    // The user changes what the scene renders: the scene file is saved
    // again and its analysis gives the new frame range.
    const QJsonArray frames = step.value("frames").toArray();
    const QByteArray layers = QJsonDocument(QJsonArray{QJsonObject{
                                              {"renderable", true}, {"layerName", "beauty"}, {"renderer", "arnold"},
                                              {"imageFormat", "exr"}, {"startFrame", frames.at(0).toInt()},
                                              {"endFrame", frames.at(1).toInt()}, {"width", 64}, {"height", 32}}})
                                .toJson();
    const QString strRelative = QString(scene.strLocal).mid(m_env.strDriveC.size() + 1);
    const QDateTime before = QFileInfo(scene.strLocal).lastModified();
    m_test.MakeMayaScene(m_env, strRelative, {{QFileInfo(strRelative).path() + "/a.png", 10}}, layers);
    if (frames.size() != 2 || QFileInfo(scene.strLocal).lastModified() == before)
      return "cannot change " + scene.strLocal;
  } else if (strAction == "stale_marker") {
    return StaleMarker(scene);
  } else if (strAction == "hand_over") {
    // The analysis plugin hands the scene over with its analysis.
    QFile analysis(fixture.ProgramFolder() + "/mayaanlysis/" + ShellJobId(scene.strWindows, scene.strLocal) + ".ana");
    if (!analysis.open(QIODevice::ReadOnly))
      return "no analysis of " + scene.strWindows;
    QMetaObject::invokeMethod(m_pService, "PluginAnalysisResult", Qt::DirectConnection, Q_ARG(QString, scene.strWindows),
                              Q_ARG(QVariantMap, QJsonDocument::fromJson(analysis.readAll()).object().toVariantMap()));
  } else if (strAction == "late_answer") {
    // The service's answer to a send the worker gave up on, as the web
    // client hands it over.
    const QVariantMap mapData{
      {"jobId", ShellJobId(scene.strWindows, scene.strLocal)},
      {"identifier", step.value("identifier").toString()},
      {"msg", "success"},
      {"data", QVariantMap{{"isEnough", true}, {"isBeyond", false}, {"job", step.value("jobs").toArray().toVariantList()}}}};
    emit fixture.Communication()->SubmitSceneResponse(step.value("ret").toInt(200), mapData);
  } else if (strAction == "add_job") {
    QJsonArray jobs = fixture.Farm().State().value("jobs").toArray();
    for (const QJsonValue& job : FarmJobs(step.value("job").toObject()))
      jobs.append(job);
    if (!fixture.Farm().SetState({{"jobs", jobs}}))
      return "the service took no job";
  } else {
    return "no such action";
  }
  return QString();
}

bool tst_RoundTrip::StatesRun::WriteStaleMarker(const QString& strIndex)
{
  return VNWriteFile(strIndex + ".B", QDateTime::currentDateTime().addSecs(-3600).toString("yyyyMMddhhmmss").toLatin1());
}

QString tst_RoundTrip::StatesRun::StaleMarker(const SceneOfRow& scene)
{
  if (!m_pReports)
    return "the row has no watch folder";
  if (!WriteStaleMarker(scene.strIndex))
    return "cannot write the marker of " + scene.strIndex;
  // A probe beside it, marked stale after it: the watch folder comes to the
  // probe no sooner than to the scene's index file, and reports in order.
  // The probe names no scene; the render core refuses it.
  const QString strProbe = m_strIndexFolder + "/zz_probe.txt";
  const auto probes = [this, &strProbe]() {
    int nProbes = 0;
    for (const QList<QVariant>& report : m_pReports->Records())
      nProbes += report.value(0).toStringList().value(report.value(0).toStringList().size() - 1) == strProbe ? 1 : 0;
    return nProbes;
  };
  const int nBefore = probes();
  if ((!QFileInfo::exists(strProbe) && !VNWriteFile(strProbe, "C:\\probe\\none.ass\n")) || !WriteStaleMarker(strProbe))
    return "cannot write " + strProbe;
  if (!QTest::qWaitFor([&]() { Observe(); return probes() > nBefore; }, VNTestTime(60000)))
    return "the watch folder did not take the probe over";
  // The render core's copy of every report before the probe's is queued
  // to this thread ahead of it.
  QCoreApplication::processEvents();
  Observe();
  return m_strNeverSeen;
}

void tst_RoundTrip::submissionStates_data()
{
  // Each row plays a submission's states against the user's actions and the
  // service's answers; tests/roundtrip/submission_states.json holds them and
  // says how they read.
  QTest::addColumn<QJsonObject>("row");
  QTest::addColumn<QJsonObject>("faults");
  const QJsonObject table = StatesTable();
  QVERIFY2(!table.value("rows").toArray().isEmpty(), VNS_SUBMISSION_STATES " holds no rows");
  for (const QJsonValue& row : table.value("rows").toArray())
    QTest::newRow(qPrintable(row.toObject().value("name").toString())) << row.toObject() << table.value("faults").toObject();
}

void tst_RoundTrip::submissionStates()
{
  QFETCH(QJsonObject, row);
  QFETCH(QJsonObject, faults);

  Env env;
  StatesRun run(*this, env);
  QString strError = run.Setup(row, faults);
  QVERIFY2(strError.isEmpty(), qPrintable(strError));
  const QJsonArray steps = row.value("steps").toArray();
  for (int i = 0; i < steps.size(); ++i) {
    strError = run.Play(steps.at(i).toObject());
    // The step's text may hold "%1": no arg() over it.
    QVERIFY2(strError.isEmpty(),
             qPrintable(QString("step %1 ").arg(i + 1) +
                        QString::fromUtf8(QJsonDocument(steps.at(i).toObject()).toJson(QJsonDocument::Compact)) + "\n   " +
                        strError));
  }
  // The end: each scene off the list (unless the row says it stays), then
  // what it left behind; a job is watched a moment after its scene ends.
  const QJsonValue end = row.value("end");
  const QJsonArray ends = end.isArray() ? end.toArray() : end.isObject() ? QJsonArray{end} : QJsonArray();
  for (const QJsonValue& value : ends) {
    const QJsonObject checks = value.toObject();
    const int nScene = checks.value("scene").toInt();
    if (!checks.contains("listed")) {
      strError = run.Wait({{"listed", false}}, nScene, RUN_WAIT_MS);
      QVERIFY2(strError.isEmpty(), qPrintable(QString("end of scene %1: ").arg(nScene) + strError));
    }
    strError = run.Wait(checks, nScene, 5000);
    QVERIFY2(strError.isEmpty(), qPrintable(QString("end of scene %1: ").arg(nScene) + strError));
  }
}

void tst_RoundTrip::ftpServerKilledMidUpload()
{
  Env env;
  // Slow transfers, so that the server dies in the middle of them: a
  // texture takes about 4 s (the server lets a second's worth through at
  // once, so a limit of 1 MB/s would not slow a 1 MB file down).
  env.ftp.SetThrottle(256 * 1024);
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
  // Back at full speed: what is left goes up in one try.
  env.ftp.SetThrottle(0);
  QVERIFY2(env.ftp.Start(nPort), qPrintable(env.ftp.ErrorString()));
  QVERIFY(WaitForEnd(env, scene.strWindows).isEmpty());
  for (int i = 0; i < scene.sltTextureRemote.size(); ++i)
    QCOMPARE(VNFileDigest(env.strStorage + scene.sltTextureRemote.at(i)), VNFileDigest(scene.sltTextureLocal.at(i)));
  QCOMPARE(FilesBelow(env.strStorage + "/proj/kill").filter(QRegularExpression("FTP\\.")), QStringList());
  QVERIFY(LogText(env).contains("failed-->msg: "));
  QCOMPARE(fixture.Core()->FreeUploadCount(), 10);
  QCOMPARE(fixture.Farm().State().value("jobs").toArray().size(), 1);
}

namespace {

// How many scenes each restore read, as the render core logs it.
QStringList& RestoreCounts()
{
  static QStringList counts;
  return counts;
}

QtMessageHandler s_previousHandler = nullptr;

void NoteRestoreCounts(QtMsgType type, const QMessageLogContext& context, const QString& strMessage)
{
  static const QRegularExpression pattern(QStringLiteral("^VNRenderCore: (\\d+) scenes to restore$"));
  const QRegularExpressionMatch match = pattern.match(strMessage);
  if (match.hasMatch())
    RestoreCounts().append(match.captured(1));
  if (s_previousHandler)
    s_previousHandler(type, context, strMessage);
}

} // namespace

// A scene dropped between a sign-in and the account's user information is
// read by the restore that information starts, with the records of earlier
// runs. Sent and removed before the restore lists what it read, it is not
// listed again: one job.
void tst_RoundTrip::droppedBeforeTheRestore()
{
  RestoreCounts().clear();
  const QtMessageHandler previous = qInstallMessageHandler(&NoteRestoreCounts);
  s_previousHandler = previous;
  const auto restoreHandler = qScopeGuard([previous]() { qInstallMessageHandler(previous); });
  Env env;
  QVERIFY2(Prepare(env), qPrintable(env.fixture.ErrorString()));
  VNRenderCoreFixture& fixture = env.fixture;
  VNFarmService& farm = fixture.Farm();
  const Scene scene = MakeMayaScene(env, "proj/early/shot.mb", {{"proj/early/a.png", 10}});
  // Started again and signed in, its user information not asked for yet.
  fixture.StopFramework();
  QVERIFY2(fixture.Start(), qPrintable(fixture.ErrorString()));
  QVERIFY2(SignInClient(env, false), qPrintable(fixture.ErrorString()));
  const int nRestoreMs = 4000;
  QMetaObject::invokeMethod(fixture.Service(), "SetTimings", Qt::DirectConnection, Q_ARG(int, 200),
                            Q_ARG(int, nRestoreMs), Q_ARG(int, 100), Q_ARG(int, 20000));
  // The submit is held until the restore has read the records.
  QVERIFY(farm.AddFault(QJsonObject{{"path", "/api/job/submit"}, {"mode", "delay"}, {"delay_ms", 40000},
                                    {"until_cleared", true}, {"times", 1}}));
  fixture.Service()->AddSubmitFiles({scene.strWindows});
  QTRY_VERIFY_WITH_TIMEOUT(farm.Requests("/api/job/submit").size() == 1, RUN_WAIT_MS);
  QElapsedTimer sinceReading;
  sinceReading.start();
  QVERIFY2(fixture.RequestUserInfo(), qPrintable(fixture.ErrorString()));
  QTRY_VERIFY_WITH_TIMEOUT(RestoreCounts().contains("1"), RUN_WAIT_MS);
  QVERIFY(farm.ClearFaults());
  QVERIFY(WaitForEnd(env, scene.strWindows).isEmpty());
  QVERIFY2(sinceReading.elapsed() < nRestoreMs, "the scene ended after the restore's delay");
  // The restore's turn comes, and goes.
  QTest::qWait(int(nRestoreMs - sinceReading.elapsed()) + 1000);
  QVERIFY(!fixture.Service()->GetSubmitList().contains(scene.strWindows));
  QCOMPARE(farm.Requests("/api/job/submit").size(), 1);
  QCOMPARE(farm.State().value("jobs").toArray().size(), 1);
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
