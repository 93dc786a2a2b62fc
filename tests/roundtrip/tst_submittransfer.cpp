/*
 * Drives submit workers through their stages, from the file map to the upload list, the check with
 * the service, the upload or unpacking, and the submit with its replies. A test fills a worker's
 * fields, calls one stage method, catches the emitted request with a signal spy and feeds an
 * answer back through the matching Trigger method; it then reads the row that GetSubmitInfo
 * returns. The render core, the temporary directory with its drive table, the stage timers and the
 * upload gate are shared by the tests, so timers and gate are set back before every test. Slots
 * ending in _data supply the rows for the slot of the same name.
 */
#include "vns_rendercore.h"
#include "vns_stagetimers.h"
#include "vns_submit.h"
#include "vns_winpath.h"
#include "vns_drivetable.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Submit workers made directly, beside a render core that attached no
// service: the requests they emit are caught, and the service's answers are
// handed to them by the test.
class tst_SubmitTransfer : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();

  void formatSpeed_data();
  void formatSpeed();
  void uploadLists_data();
  void uploadLists();
  void checkInBatchesOfFifty();
  void checkAnswers_data();
  void checkAnswers();
  void unpackPolledAndRetried();
  void submitReplies_data();
  void submitReplies();
  void lateAnswers_data();
  void lateAnswers();
  void ownAnswerLate();
  void gpuLayersWithoutPool();
  void recoverInUpload();

private:
  // Returns the path of the written file, or an empty string when it cannot be opened. The default
  // content is four bytes long, which matters where a test adds up sizes.
  QString makeFile(const QString& strName, const QByteArray& content = "data");
  // A watch-folder worker whose file map holds the files, with their items.
  void fillFiles(VNSubmit& worker, const QStringList& files);

  VNRenderCore* m_pCore = nullptr;
  // Owned here and deleted in cleanupTestCase; its destructor removes the whole tree, including
  // the drive table and every file from makeFile.
  QTemporaryDir* m_dir = nullptr;
  QString m_strDriveC;
};

// The directory must prove valid before paths are derived from it, and the drive table must be
// written before VNWinPath is pointed at it. A failed QVERIFY here makes Qt Test skip the test
// functions.
void tst_SubmitTransfer::initTestCase()
{
  m_pCore = new VNRenderCore();
  m_dir = new QTemporaryDir();
  QVERIFY(m_dir->isValid());
  m_strDriveC = m_dir->path() + "/drive_c";
  QVERIFY(QDir().mkpath(m_strDriveC));
  QVERIFY(VNWriteDriveTable(m_dir->path() + "/drives.ini", m_strDriveC));
  VNWinPath::SetTableFile(m_dir->path() + "/drives.ini");
}

void tst_SubmitTransfer::cleanupTestCase()
{
  VNStageTimers::Reset();
  // The core goes before the directory, so the files are still on disk while the core is torn
  // down.
  delete m_pCore;
  delete m_dir;
}

// Qt Test runs this before every test function and every data row. Short timers applied by one
// test, such as a Clean of 20, therefore do not reach the next one, and a worker that ended in the
// upload stage cannot leave the gate shut.
void tst_SubmitTransfer::init()
{
  VNStageTimers::Reset();
  m_pCore->UploadGate().Open();
}

QString tst_SubmitTransfer::makeFile(const QString& strName, const QByteArray& content)
{
  const QString strPath = m_dir->path() + "/" + strName;
  // Names may carry folders, as in "batch/f000.png", and opening a file does not create its
  // parents.
  QDir().mkpath(QFileInfo(strPath).absolutePath());
  QFile file(strPath);
  if (!file.open(QIODevice::WriteOnly))
    return QString();
  // The QFile closes when it goes out of scope at the return, so size and time are settled on disk
  // by the time the caller uses the path.
  file.write(content);
  return strPath;
}

// Stores each size as decimal text, the form the file map holds, then builds the upload items from
// that map. The map has to be complete before the build, because files added later would have no
// item.
void tst_SubmitTransfer::fillFiles(VNSubmit& worker, const QStringList& files)
{
  worker.SetStartMode(1);
  for (const QString& strFile : files)
    worker.m_mapFiles.insert(strFile, QString::number(VNWinPath::Size(strFile)));
  worker.BuildFileUploadList();
}

// Units step by 1024, not 1000, and two decimals are shown. A rate of zero gives a word instead of
// a number.
void tst_SubmitTransfer::formatSpeed_data()
{
  QTest::addColumn<qint64>("rate");
  QTest::addColumn<QString>("text");
  QTest::newRow("nothing") << qint64(0) << "Connecting";
  // There is no unit below KB: 512 / 1024 gives 0.50.
  QTest::newRow("below a kilobyte") << qint64(512) << "0.50KB/s";
  QTest::newRow("kilobytes") << qint64(1536) << "1.50KB/s";
  // 2500000 / 1048576 is 2.384, cut to 2.38; dividing by a million would give 2.50.
  QTest::newRow("megabytes") << qint64(2500000) << "2.38MB/s";
  QTest::newRow("100 MiB") << qint64(104857600) << "100.00MB/s";
  // Fast links get their unit like any other rate.
  QTest::newRow("200 MiB") << qint64(209715200) << "200.00MB/s";
  // The qint64 comes first so that the product is computed in 64 bits: 3221225472 does not fit a
  // 32-bit int.
  QTest::newRow("gigabytes") << qint64(3) * 1024 * 1024 * 1024 << "3.00GB/s";
}

void tst_SubmitTransfer::formatSpeed()
{
  QFETCH(qint64, rate);
  QFETCH(QString, text);
  // The scene is a path that is not created on disk; the formatting does not need the file.
  VNSubmit worker(m_strDriveC + "/a.mb", "g1");
  QCOMPARE(worker.FormatSpeed(rate), text);
}

// The scene's extension decides which builder runs, and the same local path can get a different
// remote path under each. "missing" lists files reported as missing in the spelling they were
// given, and "clash" says whether two files compete for one remote path.
void tst_SubmitTransfer::uploadLists_data()
{
  QTest::addColumn<QString>("scene");
  QTest::addColumn<QStringList>("files");
  // "local -> remote" for every item the builder made.
  QTest::addColumn<QStringList>("items");
  QTest::addColumn<QStringList>("missing");
  QTest::addColumn<bool>("clash");

  // The drive letter and the server name are dropped, and "tex\\..\\tex2" is resolved to "tex2" on
  // both sides. The .7z and the bare server "\\\\srv" get no item, yet they are not reported as
  // missing either.
  QTest::newRow("maya: drive, dot dot, archive, network")
    << "C:\\proj\\scenes\\shot.mb"
    << QStringList{"C:\\proj\\tex\\a.png", "C:\\proj\\tex\\..\\tex2\\b.png", "C:\\proj\\shot.7z",
                   "\\\\srv\\s\\tex\\c.png", "\\\\srv"}
    << QStringList{"C:\\proj\\tex\\a.png -> /proj/tex/a.png", "C:\\proj\\tex2\\b.png -> /proj/tex2/b.png",
                   "\\\\srv\\s\\tex\\c.png -> /s/tex/c.png"}
    << QStringList() << false;
  // The first ".." leads from proj to the drive root and the second would leave the drive, so the
  // file has no remote path and is reported as missing.
  QTest::newRow("maya: above the drive root")
    << "C:\\proj\\scenes\\shot.mb" << QStringList{"C:\\proj\\a.png", "C:\\proj\\..\\..\\secret\\key.png"}
    << QStringList{"C:\\proj\\a.png -> /proj/a.png"} << QStringList{"C:\\proj\\..\\..\\secret\\key.png"}
    << false;
  // For .ma and .mcfi files the local folder is dropped and the scene's folder takes its place,
  // which is why two files of one name can meet there.
  QTest::newRow("maya: references moved beside the scene")
    << "C:\\proj\\scenes\\shot.mb" << QStringList{"C:\\proj\\refs\\set.ma", "C:\\proj\\cache\\fx.mcfi"}
    << QStringList{"C:\\proj\\refs\\set.ma -> /proj/scenes/set.ma",
                   "C:\\proj\\cache\\fx.mcfi -> /proj/scenes/fx.mcfi"}
    << QStringList() << false;
  // Both files would land on /proj/scenes/char.ma. One gets the item; the other shows up as a
  // clash and not as a missing file.
  QTest::newRow("maya: two references of one name")
    << "C:\\proj\\scenes\\shot.mb" << QStringList{"C:\\proj\\a\\char.ma", "C:\\proj\\b\\char.ma"}
    << QStringList{"C:\\proj\\a\\char.ma -> /proj/scenes/char.ma"} << QStringList() << true;
  // The remote folder is the scene's base name. Files below the scene's folder keep their relative
  // path, with a doubled slash in front of it, while files from elsewhere are laid flat.
  // "C:\\project2" begins with the text "C:\\proj" but is not below it, so c.png is laid flat.
  QTest::newRow("3ds max: inside, outside, beside the folder name")
    << "C:\\proj\\shot.max"
    << QStringList{"C:\\proj\\maps\\a.vrmap", "C:\\other\\b.png", "C:\\project2\\c.png", "C:\\proj\\x.7z"}
    << QStringList{"C:\\proj\\maps\\a.vrmap -> /shot//maps/a.vrmap", "C:\\other\\b.png -> /shot/b.png",
                   "C:\\project2\\c.png -> /shot/c.png"}
    << QStringList() << false;
  // A scene in a drive root: one slash after the scene's name.
  QTest::newRow("3ds max: scene in a drive root")
    << "D:\\shot.max" << QStringList{"D:\\maps\\a.vrmap", "D:\\b.png", "E:\\c.png"}
    << QStringList{"D:\\maps\\a.vrmap -> /shot/maps/a.vrmap", "D:\\b.png -> /shot/b.png",
                   "E:\\c.png -> /shot/c.png"}
    << QStringList() << false;
  // In this builder the server name stays in the remote path: "\\\\h\\s\\b.ass" becomes
  // /h/s/b.ass, where the maya builder leaves the server out.
  QTest::newRow("files: drive and network")
    << "C:\\watch\\a.ass" << QStringList{"C:\\watch\\a.ass", "\\\\h\\s\\b.ass", "C:\\watch\\..\\..\\c.ass"}
    << QStringList{"C:\\watch\\a.ass -> /watch/a.ass", "\\\\h\\s\\b.ass -> /h/s/b.ass"}
    << QStringList{"C:\\watch\\..\\..\\c.ass"} << false;
}

void tst_SubmitTransfer::uploadLists()
{
  QFETCH(QString, scene);
  QFETCH(QStringList, files);
  QFETCH(QStringList, items);
  QFETCH(QStringList, missing);
  QFETCH(bool, clash);

  VNSubmit worker(scene, "g1");
  // The paths exist on no disk here, so a size of 1 stands in the map; the builders read the map
  // and must run after it is filled.
  for (const QString& strFile : files)
    worker.m_mapFiles.insert(strFile, "1");
  if (worker.SceneType() == "maya")
    worker.BuildMayaUploadList();
  else if (worker.SceneType() == "3dsmax")
    worker.BuildMaxUploadList();
  else
    worker.BuildFileUploadList();

  QStringList made;
  const QVariantMap mapItems = worker.UploadItems();
  // Items are keyed by local path, which "from" repeats. A status of 0 is the state in which a
  // freshly built item starts.
  for (auto it = mapItems.cbegin(); it != mapItems.cend(); ++it) {
    const QVariantMap item = it.value().toMap();
    QCOMPARE(item.value("from").toString(), it.key());
    QCOMPARE(item.value("jobId").toString(), worker.JobId());
    QCOMPARE(item.value("status").toInt(), 0);
    made.append(it.key() + " -> " + item.value("to").toString());
  }
  // A QVariantMap iterates in key order, while the rows list their items in reading order; sorting
  // brings both into the same order.
  items.sort();
  QCOMPARE(made, items);
  QCOMPARE(worker.GetSubmitInfo().value("analyzeErrors").toMap().value("missingFiles").toStringList(), missing);
  QCOMPARE(!worker.m_sltPathCollisions.isEmpty(), clash);
  // The map files' remote paths are those of their items.
  for (const QString& strItem : qAsConst(items)) {
    // section takes the part after the arrow, for example "/shot//maps/a.vrmap", and the doubled
    // slash has to match here too.
    if (strItem.contains(".vrmap -> "))
      QCOMPARE(worker.m_mapMapFiles.value("vrmap"), strItem.section(" -> ", 1));
  }

  // A clash stops the scene before anything is asked or sent.
  QSignalSpy requests(&worker, &VNSubmit::copysameRequest);
  // Copysame starts the check with the service. The rows without a clash have so few files that a
  // single request carries them.
  worker.Copysame();
  const QVariantMap row = worker.GetSubmitInfo();
  if (clash) {
    QCOMPARE(row.value("errorCode").toInt(), 1);
    QVERIFY2(row.value("errorMsg").toString().contains("/proj/scenes/char.ma"), qPrintable(row.value("errorMsg").toString()));
    QCOMPARE(requests.size(), 0);
  } else {
    QCOMPARE(row.value("errorCode").toInt(), 0);
    QCOMPARE(requests.size(), 1);
  }
}

void tst_SubmitTransfer::checkInBatchesOfFifty()
{
  QStringList files;
  // Zero-padded numbers make the sorted order of the names equal the order of creation, as plain
  // "f10" would sort before "f2". File i holds i + 1 bytes, so a size also tells which file it
  // belongs to.
  for (int i = 0; i < 120; ++i)
    files.append(makeFile(QString("batch/f%1.png").arg(i, 3, 10, QChar('0')), QByteArray(i + 1, 'x')));
  // The scene is not put into the file map, so 120 files are checked and not 121.
  VNSubmit worker(makeFile("batch/a.ass"), "g1");
  fillFiles(worker, files);
  QSignalSpy requests(&worker, &VNSubmit::copysameRequest);
  worker.Copysame();

  QCOMPARE(requests.size(), 3);
  // 120 files make two full requests of 50 and a last one of 20.
  const QList<int> counts{50, 50, 20};
  // Runs on across the requests, while the index inside a request starts again at 0: files[0] of
  // the second request is file 50.
  int nFile = 0;
  for (int r = 0; r < 3; ++r) {
    const VNParameters request = requests.at(r).at(0).value<VNParameters>();
    QCOMPARE(request.value("jobId").toString(), worker.JobId());
    QVERIFY(request.contains("token"));
    QVERIFY(request.contains("username"));
    // Three fixed fields (jobId, token, username) and path, size and time for each file: 153
    // entries in a full request, 63 in the last. An extra field of any name would break the count.
    QCOMPARE(request.size(), 3 + 3 * counts.at(r));
    for (int i = 0; i < counts.at(r); ++i, ++nFile) {
      const QString strFile = files.at(nFile);
      QCOMPARE(request.value(QString("files[%1][path]").arg(i)).toString(), strFile);
      QCOMPARE(request.value(QString("files[%1][size]").arg(i)).toString(), QString::number(nFile + 1));
      // The time is the file's modification time in whole seconds since the epoch, not in
      // milliseconds.
      QCOMPARE(request.value(QString("files[%1][time]").arg(i)).toLongLong(),
               QFileInfo(strFile).lastModified().toSecsSinceEpoch());
    }
  }
  QCOMPARE(worker.m_nPackageCount, 3);
  // The progress reads 40 once the requests are out, before any answer has come.
  QCOMPARE(worker.GetSubmitInfo().value("progress").toInt(), 40);
}

// %A, %B and %C stand for the three files and are replaced in checkAnswers, since the temporary
// paths are known only at run time. "held" is how many files the service already has, "submits"
// how many submit requests follow.
void tst_SubmitTransfer::checkAnswers_data()
{
  QTest::addColumn<QByteArray>("answers"); // a JSON list of "data" values, one answer each
  QTest::addColumn<int>("held");
  QTest::addColumn<int>("submits");

  const QByteArray a = R"({"path": "%A", "check": true})";
  const QByteArray b = R"({"path": "%B", "check": true})";
  const QByteArray c = R"({"path": "%C", "check": true})";
  const QByteArray cMissing = R"({"path": "%C", "check": false})";
  QTest::newRow("list, all held") << "[[" + a + "," + b + "," + c + "]]" << 3 << 1;
  // The entries may also come as an object keyed "0", "1", "2" instead of a list, with the same
  // result.
  QTest::newRow("map form") << R"([{"0": )" + a + R"(, "1": )" + b + R"(, "2": )" + c + "}]" << 3 << 1;
  // A repeated path must count once and an unknown one not at all; counting entries alone would
  // reach three too early.
  QTest::newRow("unknown paths and duplicates")
    << "[[" + a + "," + a + R"(, {"path": "/etc/passwd", "check": true}, )" + b + "," + c + "]]" << 3 << 1;
  // The second answer arrives when all files are already settled and must not submit the scene
  // again.
  QTest::newRow("more entries than asked, twice")
    << "[[" + a + "," + b + "," + c + R"(, {"path": "/x", "check": true}], [)" + a + "," + b + "," + c + "]]" << 3
    << 1;
  QTest::newRow("one missing") << "[[" + a + "," + b + "," + cMissing + "]]" << 2 << 0;
  // A null becomes an answer without "data" and with the code 1024, so nothing counts as held and
  // every file goes up.
  QTest::newRow("no data (refused)") << QByteArray("[null]") << 0 << 0;
}

void tst_SubmitTransfer::checkAnswers()
{
  QFETCH(QByteArray, answers);
  QFETCH(int, held);
  QFETCH(int, submits);

  // Sizes of 2, 4 and 6 bytes differ from file to file, so the byte sum further down shows which
  // files were counted.
  const QStringList files{makeFile("answers/a.png", "aa"), makeFile("answers/b.png", "bbbb"),
                          makeFile("answers/c.png", "cccccc")};
  VNSubmit worker(makeFile("answers/scene.ass"), "g1");
  fillFiles(worker, files);
  QSignalSpy submitted(&worker, &VNSubmit::submitRequest);
  worker.Copysame();
  answers.replace("%A", files.at(0).toUtf8()).replace("%B", files.at(1).toUtf8()).replace("%C", files.at(2).toUtf8());
  const QVariantList datas = QJsonDocument::fromJson(answers).toVariant().toList();
  QVERIFY(!datas.isEmpty());
  for (const QVariant& data : datas) {
    QVariantMap answer{{"jobId", worker.JobId()}, {"identifier", ""}};
    if (!data.isNull())
      answer.insert("data", data);
    worker.TriggerCopySameResponse(data.isNull() ? 1024 : 200, answer);
  }
  // With all three held there is nothing to upload, and the submit follows directly from the last
  // answer.
  QCOMPARE(submitted.size(), submits);
  QCOMPARE(worker.m_mapExistFiles.size(), held);
  // An unknown path must not slip into the map under an empty key.
  QVERIFY(!worker.m_mapExistFiles.contains(QString()));
  qint64 nHeldBytes = 0;
  // Held files are the first ones in each row: two held give 2 + 4 = 6 bytes, three give 12.
  for (int i = 0; i < held; ++i)
    nHeldBytes += 2 * (i + 1);
  QCOMPARE(worker.SumExistSize(), nHeldBytes);
  // A held file leaves both the file map and the upload items; if one kept it, the file would be
  // sent again or the totals would disagree.
  QCOMPARE(worker.FileMap().size(), 3 - held);
  QCOMPARE(worker.UploadItems().size(), 3 - held);
  // What is left goes up: the scene waits for or holds the upload gate.
  if (held < 3)
    QVERIFY(worker.GetStatus() == SS_UPLOAD || worker.GetStatus() == SS_WAIT_UPLOAD);
}

void tst_SubmitTransfer::unpackPolledAndRetried()
{
  // Shortens the waits so the test takes milliseconds; the clock check further down counts in the
  // same unit.
  VNStageTimers::Apply({{"Poll", 30}, {"UnzipRetryStep", 60}});
  VNSubmit worker(makeFile("unpack/shot.ass"), "g1");
  // The remote paths are set by hand because no upload ran that would have filled them.
  worker.m_nSceneState = 2;
  worker.m_strRemoteArchive = "/unpack/shot.7z";
  worker.m_strRemoteScene = "/unpack/shot.ass";
  QSignalSpy unpack(&worker, &VNSubmit::decompressRequest);
  QSignalSpy polls(&worker, &VNSubmit::decompressStatusRequest);
  QSignalSpy submitted(&worker, &VNSubmit::submitRequest);

  // Without a studio the paths keep their doubled slash.
  worker.Decompress();
  QCOMPARE(worker.GetStatus(), int(SS_DECOMPRESS));
  QCOMPARE(unpack.size(), 1);
  const VNParameters request = unpack.first().at(0).value<VNParameters>();
  QCOMPARE(request.value("path").toString(), QString("//unpack/shot.7z"));
  // The destination is the folder of the archive, so the scene unpacks beside it.
  QCOMPARE(request.value("dest").toString(), QString("//unpack"));
  QCOMPARE(request.value("file").toString(), QString("//unpack/shot.ass"));

  // Running: polled with the task id until it is done, then submitted.
  worker.TriggerDecompressResponse(200, {{"jobId", worker.JobId()}, {"data", QVariantMap{{"id", "77"}, {"status", 1}}}});
  QVERIFY(polls.wait(5000));
  QCOMPARE(polls.first().at(0).value<VNParameters>().value("id[0]").toString(), QString("77"));
  // A state answer without the task: polled again.
  worker.TriggerDecompressStatusResponse(200, {{"jobId", worker.JobId()}, {"data", QVariantMap()}});
  QVERIFY(polls.wait(5000));
  // Status answers are keyed by task id, so the state is looked up under "77". Status 2 ends the
  // polling and submits.
  worker.TriggerDecompressStatusResponse(
    200, {{"jobId", worker.JobId()}, {"data", QVariantMap{{"77", QVariantMap{{"status", 2}}}}}});
  QCOMPARE(submitted.size(), 1);

  // Failed four times: retried after one, two and three steps, then stopped.
  VNSubmit failing(makeFile("unpack/bad.ass"), "g1");
  QSignalSpy again(&failing, &VNSubmit::decompressRequest);
  QElapsedTimer clock;
  clock.start();
  failing.Decompress();
  const QVariantMap failed{{"jobId", failing.JobId()}, {"data", QVariantMap{{"id", "9"}, {"status", 3}}}};
  for (int n = 1; n <= 3; ++n) {
    failing.TriggerDecompressResponse(200, failed);
    // The first Decompress is counted as well, so after failure n the spy holds n + 1 requests. No
    // error may show while retries remain.
    QTRY_COMPARE_WITH_TIMEOUT(again.size(), n + 1, 10000);
    QCOMPARE(failing.GetSubmitInfo().value("errorCode").toInt(), 0);
  }
  // Waits of one, two and three steps add up to 6 * 60 = 360 ms. This is a lower bound, so a slow
  // machine cannot break it.
  QVERIFY2(clock.elapsed() >= 6 * 60, qPrintable(QString::number(clock.elapsed())));
  failing.TriggerDecompressResponse(200, failed);
  QCOMPARE(failing.GetSubmitInfo().value("errorMsg").toString(), QString("Decompress failed"));
  QCOMPARE(failing.GetSubmitInfo().value("errorCode").toInt(), 6);
  // Another worker's answers change nothing.
  worker.TriggerDecompressResponse(200, failed);
  QCOMPARE(unpack.size(), 1);
}

// An empty message means the reply is no error. With an empty message and no jobs, the submit
// counts as unconfirmed and not as failed.
void tst_SubmitTransfer::submitReplies_data()
{
  QTest::addColumn<int>("ret");
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QStringList>("jobs");

  // The reply names a job and still counts as arrears: isEnough is judged before the job list.
  QTest::newRow("arrears") << 200 << QByteArray(R"({"data": {"isEnough": false, "job": ["5"]}})") << "Arrearage"
                           << QStringList();
  QTest::newRow("arrears whatever the code") << 500 << QByteArray(R"({"data": {"isEnough": false}})")
                                             << "Arrearage" << QStringList();
  QTest::newRow("too many jobs") << 200 << QByteArray(R"({"data": {"isBeyond": true}})")
                                 << "Exceeds the maximum number of jobs" << QStringList();
  QTest::newRow("failed") << 500 << QByteArray(R"({"msg": "down"})") << "Submit failed!" << QStringList();
  QTest::newRow("accepted, list") << 200 << QByteArray(R"({"data": {"job": ["11", "12"]}})") << ""
                                  << QStringList{"11", "12"};
  // Job ids may come as one text; it is split at the commas and the blanks are trimmed.
  QTest::newRow("accepted, text") << 200 << QByteArray(R"({"data": {"job": "21, 22"}})") << ""
                                  << QStringList{"21", "22"};
  // A 200 that names no job tells nothing: the service's jobs are searched.
  QTest::newRow("accepted, no data") << 200 << QByteArray("{}") << "" << QStringList();
  QTest::newRow("accepted, no job") << 200 << QByteArray(R"({"data": {"isEnough": true, "isBeyond": false, "job": []}})")
                                    << "" << QStringList();
}

void tst_SubmitTransfer::submitReplies()
{
  QFETCH(int, ret);
  QFETCH(QByteArray, reply);
  QFETCH(QString, message);
  QFETCH(QStringList, jobs);

  VNStageTimers::Apply({{"Clean", 20}});
  VNSubmit worker(makeFile("submit/shot.ass"), "g1");
  // A real file, so that its removal after the reply can be seen.
  worker.m_strCompressFile = makeFile("submit/shot.7z", "archive");
  QSignalSpy submitted(&worker, &VNSubmit::submitRequest);
  QSignalSpy handed(&worker, &VNSubmit::submitJobs);
  QSignalSpy finished(&worker, &VNSubmit::finish);
  worker.Submit();
  QCOMPARE(submitted.size(), 1);
  const VNParameters request = submitted.first().at(0).value<VNParameters>();
  for (const char* key : {"username", "token", "studio", "jobId", "job"})
    QVERIFY2(request.contains(key), key);
  QVERIFY(!request.value("job").toByteArray().isEmpty());
  // Under way: a second path to the submit sends nothing.
  worker.Submit();
  QCOMPARE(submitted.size(), 1);

  QVariantMap answer = QJsonDocument::fromJson(reply).toVariant().toMap();
  answer.insert("jobId", worker.JobId());
  // The identifier from the request is echoed back; it ties an answer to the send it belongs to.
  answer.insert("identifier", request.value("identifier"));
  worker.TriggerSubmitResponse(ret, answer);
  // The local archive goes after any of these replies, refused and unconfirmed ones included.
  QVERIFY(!QFile::exists(worker.m_strCompressFile));
  const QVariantMap row = worker.GetSubmitInfo();
  if (!message.isEmpty()) {
    QCOMPARE(row.value("errorMsg").toString(), message);
    QCOMPARE(row.value("errorCode").toInt(), 7);
    QCOMPARE(handed.size(), 0);
    // Clean is set to 20, so 200 ms would be ample for a finish to show. A failed row must stay
    // open for the user.
    QVERIFY(!finished.wait(200));
    // The user's retry submits again.
    worker.Submit(worker.SceneFile());
    QCOMPARE(submitted.size(), 2);
    return;
  }
  QCOMPARE(row.value("errorCode").toInt(), 0);
  if (jobs.isEmpty()) {
    // The progress stops at 98 while the outcome is unknown; 100 is kept for a submit with known
    // jobs.
    QCOMPARE(row.value("progress").toInt(), 98);
    QCOMPARE(row.value("notice").toString(), QString("Waiting for the service to confirm the submission"));
    QCOMPARE(handed.size(), 0);
    QVERIFY(!finished.wait(200));
    // Nor does the user's retry send it again while it is searched for.
    worker.Submit(worker.SceneFile());
    // Sending again here could create the same job twice, because the first send may have been
    // accepted.
    QCOMPARE(submitted.size(), 1);
    return;
  }
  QCOMPARE(row.value("progress").toInt(), 100);
  QCOMPARE(handed.size(), 1);
  QCOMPARE(handed.first().at(0).toStringList(), jobs);
  // The second argument is the submit time as text in seconds since the epoch; a minute of slack
  // covers a slow run.
  QVERIFY(qAbs(handed.first().at(1).toString().toLongLong() - QDateTime::currentSecsSinceEpoch()) < 60);
  QVERIFY(finished.wait(5000));
  QCOMPARE(finished.first().at(0).toString(), worker.SceneFile());
  QCOMPARE(finished.first().at(1).toBool(), true);
}

void tst_SubmitTransfer::lateAnswers_data()
{
  QTest::addColumn<QByteArray>("second");    // the answer of the user's send, before the late one
  QTest::addColumn<QStringList>("lateJobs"); // what the first send's late answer names
  QTest::addColumn<QByteArray>("after");     // the user's send's answer after the late one, if any
  QTest::addColumn<QStringList>("jobs");     // the kind's jobs in the end, all of them said on the row

  const QByteArray noJob = R"({"data": {"isEnough": true, "isBeyond": false, "job": []}})";
  // The jobs are expected in the order their answers arrive, so this row ends with 5001 first and
  // the next one with 5002 first.
  QTest::newRow("the user's send answered after the late one")
    << QByteArray() << QStringList{"5001"} << QByteArray(R"({"data": {"job": ["5002"]}})")
    << QStringList{"5001", "5002"};
  QTest::newRow("the user's send answered first") << QByteArray(R"({"data": {"job": ["5002"]}})")
                                                  << QStringList{"5001"} << QByteArray() << QStringList{"5002", "5001"};
  QTest::newRow("three jobs") << QByteArray() << QStringList{"5001"}
                              << QByteArray(R"({"data": {"job": ["5002", "5003"]}})")
                              << QStringList{"5001", "5002", "5003"};
  // The user's send named no job: it is searched for, whatever the late
  // answer of the earlier one brings.
  QTest::newRow("the user's send unconfirmed") << noJob << QStringList{"5001"} << QByteArray() << QStringList{"5001"};
}

// An earlier send's answer that comes late gives its job to the kind and
// never ends the wait for the later send; a second job is said with every
// id and their number until the user's word.
void tst_SubmitTransfer::lateAnswers()
{
  QFETCH(QByteArray, second);
  QFETCH(QStringList, lateJobs);
  QFETCH(QByteArray, after);
  QFETCH(QStringList, jobs);

  VNStageTimers::Apply({{"Clean", 20}});
  VNSubmit worker(makeFile("late/shot.ass"), "g1");
  QSignalSpy submitted(&worker, &VNSubmit::submitRequest);
  QSignalSpy finished(&worker, &VNSubmit::finish);
  // Answers in the name of one particular send: "CPU:1" is the kind with the number of its send,
  // "CPU:2" the one after it.
  auto answer = [&](const QString& strIdentifier, const QByteArray& reply) {
    QVariantMap map = QJsonDocument::fromJson(reply).toVariant().toMap();
    map.insert("jobId", worker.JobId());
    map.insert("identifier", strIdentifier);
    worker.TriggerSubmitResponse(200, map);
  };
  // The first send is refused as far as the client knows; the user's word
  // sends the kind again.
  worker.Submit();
  QCOMPARE(submitted.size(), 1);
  QVariantMap refusal{{"jobId", worker.JobId()}, {"identifier", "CPU:1"}, {"msg", "busy"}};
  worker.TriggerSubmitResponse(500, refusal);
  QCOMPARE(worker.GetSubmitInfo().value("errorMsg").toString(), QString("Submit failed!"));
  worker.Submit(worker.SceneFile());
  // The repeated call finds the second send already under way, so the count ends at two and not at
  // three.
  worker.Submit(worker.SceneFile());
  QCOMPARE(submitted.size(), 2);
  QCOMPARE(submitted.at(1).at(0).value<VNParameters>().value("identifier").toString(), QString("CPU:2"));

  if (!second.isEmpty())
    answer("CPU:2", second);
  QVariantMap late{{"data", QVariantMap{{"isEnough", true}, {"isBeyond", false}, {"job", lateJobs}}}};
  answer("CPU:1", QJsonDocument::fromVariant(late).toJson());
  if (!after.isEmpty())
    answer("CPU:2", after);

  const QVariantMap row = worker.GetSubmitInfo();
  // One job in the end occurs just in the row whose second send named none.
  if (jobs.size() == 1) {
    // Still awaited: its own job may be on the service.
    QCOMPARE(row.value("errorCode").toInt(), 0);
    QCOMPARE(row.value("notice").toString(), QString("Waiting for the service to confirm the submission"));
    QVERIFY(!finished.wait(200));
    return;
  }
  // The text keeps its %1 to %3 unfilled and the values travel in errorArgs, so both have to be
  // compared.
  QCOMPARE(row.value("errorMsg").toString(),
           QString("The service made %1 %2 jobs of this scene: %3; all of them are watched for download. Choose \"Continue submit\" or delete the row to close it"));
  QCOMPARE(row.value("errorArgs").toStringList(),
           (QStringList{QString::number(jobs.size()), "CPU", jobs.join(", ")}));
  // Said until the user has seen it, however long that takes.
  QVERIFY(!finished.wait(300));
  QCOMPARE(submitted.size(), 2);
  worker.Submit(worker.SceneFile());
  QVERIFY(finished.wait(5000));
  // The user's word closes the row here; it must not start a third send.
  QCOMPARE(submitted.size(), 2);
}

// The answer of the send a record holds, come to the worker of the scene
// listed again (even before its turn), settles the kind: nothing more is
// searched for it.
void tst_SubmitTransfer::ownAnswerLate()
{
  VNStageTimers::Apply({{"Clean", 20}});
  VNSubmit worker(makeFile("own/shot.ass"), "g1");
  // The record has to be in place before the answer: it says that send 1 of the CPU kind is out,
  // and "CPU:1" is matched against it. Submit is not called in this test.
  worker.SetExchange(VNSubmitExchange::FromRecord(QVariant(
    R"({"jobName": "shot", "remoteScene": "/own/shot.ass", "kinds": {"CPU": {"state": "sent", "send": 1, "sent": 1700000000000}}})")));
  QSignalSpy handed(&worker, &VNSubmit::submitJobs);
  QSignalSpy finished(&worker, &VNSubmit::finish);
  QVariantMap answer{{"jobId", worker.JobId()},
                     {"identifier", "CPU:1"},
                     {"data", QVariantMap{{"isEnough", true}, {"isBeyond", false}, {"job", QStringList{"7001"}}}}};
  worker.TriggerSubmitResponse(200, answer);
  QCOMPARE(handed.size(), 1);
  QCOMPARE(handed.first().at(0).toStringList(), QStringList{"7001"});
  QVERIFY(finished.wait(5000));
  QCOMPARE(worker.GetSubmitInfo().value("notice").toString(), QString());
}

void tst_SubmitTransfer::gpuLayersWithoutPool()
{
  VNSubmit worker(makeFile("gpu/shot.mb"), "g1");
  const QVariantList layers{QVariantMap{{"layerName", "fx"}, {"renderer", "redshift"}, {"startFrame", 1},
                                        {"endFrame", 2}, {"width", 10}, {"height", 10}}};
  // The same layers stand under both kinds, so the refusal can come from the GPU entry alone.
  worker.m_mapLayers = {{"CPU", layers}, {"GPU", layers}};
  QSignalSpy submitted(&worker, &VNSubmit::submitRequest);
  worker.Submit();
  QCOMPARE(worker.GetSubmitInfo().value("errorMsg").toString(), QString("Can't render GPU file!"));
  QCOMPARE(worker.GetSubmitInfo().value("errorCode").toInt(), 7);
  // Nothing is sent, the CPU layers neither.
  QCOMPARE(submitted.size(), 0);
}

// A pause and a recovery in the upload stage: the upload goes on with the
// files and the total it had, so the progress reads as before.
void tst_SubmitTransfer::recoverInUpload()
{
  const QStringList files{makeFile("resume/a.png", QByteArray(1000, 'a')), makeFile("resume/b.png", "bb")};
  VNSubmit worker(m_dir->path() + "/resume/job.ass", "g1");
  fillFiles(worker, files);
  // What the check found held already.
  worker.m_nTotalSize = 40;
  worker.Upload();
  QCOMPARE(worker.GetStatus(), int(SS_UPLOAD));
  QCOMPARE(worker.m_nTotalSize, qint64(1042));

  QSignalSpy finished(&worker, &VNSubmit::finish);
  worker.Pause(worker.SceneFile());
  QCOMPARE(finished.size(), 1);
  worker.Recover(worker.SceneFile());
  // If the recovery added the files a second time, the total would be 2044 and the progress would
  // fall back.
  QCOMPARE(worker.m_nTotalSize, qint64(1042));
  QCOMPARE(worker.GetStatus(), int(SS_UPLOAD));
  // Its upload tick runs again: without a transfer service it stops there.
  QTRY_COMPARE(worker.GetSubmitInfo().value("errorMsg").toString(), QString("No file transfer service"));
}

// Runs without a GUI but with an event loop, which the timers and the spies' wait calls need.
QTEST_GUILESS_MAIN(tst_SubmitTransfer)
#include "tst_submittransfer.moc"
