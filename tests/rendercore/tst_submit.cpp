#include "vns_rendercore.h"
#include "vns_rowargument.h"
#include "vns_submit.h"
#include "vns_submitexchange.h"
#include "vns_submitlookup.h"
#include "vns_winpath.h"
#include "vns_drivetable.h"
#include "vns_testfiles.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

// Submit workers made directly, beside a render core that attached no
// service: no analyzer is offered, so an analysis that is started fails at
// once, and the services' answers are handed to the worker by the test.
class tst_Submit : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();

  void sceneTypeAndJobId_data();
  void sceneTypeAndJobId();
  void jobIdOfDriveSceneAndMissingScene();
  void remotePaths_data();
  void remotePaths();
  void notAnalysable_data();
  void notAnalysable();
  void analysisAnswers_data();
  void analysisAnswers();
  void answersForOthersAreIgnored();
  void mayaArguments();
  void maxArgumentsAndErrors();
  void analysisSizesAreSizes_data();
  void analysisSizesAreSizes();
  void usersSizeAfterTheStop();
  void setArgumentRunsInTheWorkerThread();
  void pauseRecoverAndRetry();
  void recheckedFilesLeaveTheMissingList();
  void continueWhileRecheckedFilesAreChecked();
  void listedFilesOutsideTheScene_data();
  void listedFilesOutsideTheScene();
  void imageListOfManyNamesOutsideTheScene();
  void exchangeRecord_data();
  void exchangeRecord();
  void damagedRecordSalvage_data();
  void damagedRecordSalvage();
  void heldJobsNamed_data();
  void heldJobsNamed();
  void listingFollowsServicePages_data();
  void listingFollowsServicePages();
  void searchReadsWhatItNeeds_data();
  void searchReadsWhatItNeeds();

private:
  QString makeFile(const QString& strName, const QByteArray& content = "scene");

  VNRenderCore* m_pCore = nullptr;
  QTemporaryDir* m_dir = nullptr;
  QString m_strDriveC;
};

void tst_Submit::initTestCase()
{
  m_pCore = new VNRenderCore();
  m_dir = new QTemporaryDir();
  QVERIFY(m_dir->isValid());
  m_strDriveC = m_dir->path() + "/drive_c";
  QVERIFY(QDir().mkpath(m_strDriveC));
  QVERIFY(VNWriteDriveTable(m_dir->path() + "/drives.ini", m_strDriveC));
  VNWinPath::SetTableFile(m_dir->path() + "/drives.ini");
}

void tst_Submit::cleanupTestCase()
{
  delete m_pCore;
  delete m_dir;
}

void tst_Submit::init()
{
  m_pCore->AnalysisGate().Open();
}

QString tst_Submit::makeFile(const QString& strName, const QByteArray& content)
{
  const QString strPath = m_dir->path() + "/" + strName;
  QDir().mkpath(QFileInfo(strPath).absolutePath());
  QFile file(strPath);
  if (!file.open(QIODevice::WriteOnly))
    return QString();
  file.write(content);
  return strPath;
}

void tst_Submit::sceneTypeAndJobId_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("type");
  QTest::addColumn<int>("code");

  QTest::newRow("mb") << "shot.final.mb" << "maya" << 0;
  QTest::newRow("ma") << "a.ma" << "maya" << 0;
  QTest::newRow("max") << "city.max" << "3dsmax" << 0;
  QTest::newRow("ass") << "a.ass" << "arnold" << 0;
  QTest::newRow("upper-case suffix") << "shot.MB" << "" << 9;
  QTest::newRow("no suffix") << "dir.mb/scene" << "" << 9;
}

void tst_Submit::sceneTypeAndJobId()
{
  QFETCH(QString, name);
  QFETCH(QString, type);
  QFETCH(int, code);
  const QString strScene = makeFile("types/" + name);
  VNSubmit worker(strScene, "g1");
  QCOMPARE(worker.SceneType(), type);
  QCOMPARE(worker.GetStatus(), int(SS_WAIT));
  const QVariantMap row = worker.GetSubmitInfo();
  QCOMPARE(row.value("errorCode").toInt(), code);
  QCOMPARE(row.value("errorMsg").toString(), code ? QString("Unknow scene type") : QString());
  QCOMPARE(row.size(), 13);

  // What the shell gives: md5sum of the path followed by the mtime in seconds.
  const qint64 nTime = QFileInfo(strScene).lastModified().toSecsSinceEpoch();
  const QByteArray expected =
    QCryptographicHash::hash((strScene + QString::number(nTime)).toUtf8(), QCryptographicHash::Md5).toHex();
  QCOMPARE(worker.JobId(), QString::fromLatin1(expected));
  QCOMPARE(VNSubmit(strScene, "g1").JobId(), worker.JobId());

  // Touching the scene makes another submission.
  QFile file(strScene);
  QVERIFY(file.open(QIODevice::ReadWrite));
  QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(nTime + 60), QFileDevice::FileModificationTime));
  file.close();
  QVERIFY(VNSubmit(strScene, "g1").JobId() != worker.JobId());
}

void tst_Submit::jobIdOfDriveSceneAndMissingScene()
{
  auto md5 = [](const QString& strText) {
    return QString::fromLatin1(QCryptographicHash::hash(strText.toUtf8(), QCryptographicHash::Md5).toHex());
  };
  // A drive path takes the time of the file the drive table maps it to,
  // while the digest is made of the path as the user named it.
  QVERIFY(QDir().mkpath(m_strDriveC + "/jobs"));
  QFile file(m_strDriveC + "/jobs/shot.mb");
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("scene");
  QVERIFY(file.flush());
  QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000), QFileDevice::FileModificationTime));
  file.close();
  const QString strDriveScene = QStringLiteral("C:\\jobs\\shot.mb");
  QCOMPARE(VNSubmit(strDriveScene, "g1").JobId(), md5(strDriveScene + "1700000000"));

  // A scene that is not there counts as time 0, mapped or not.
  const QString strMissing = QStringLiteral("C:\\jobs\\gone.mb");
  QCOMPARE(VNSubmit(strMissing, "g1").JobId(), md5(strMissing + "0"));
  const QString strMissingLocal = m_dir->path() + "/nowhere/gone.ma";
  QCOMPARE(VNSubmit(strMissingLocal, "g1").JobId(), md5(strMissingLocal + "0"));
}

void tst_Submit::remotePaths_data()
{
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("scene");
  QTest::addColumn<QString>("remote");
  QTest::addColumn<QString>("folder");
  QTest::addColumn<QString>("output");
  QTest::addColumn<QStringList>("roots");

  QTest::newRow("maya on drive C") << 0 << "C:\\proj\\scenes\\shot.final.mb" << "/proj/scenes/shot.final.mb"
                                   << "/proj/scenes" << "/proj/scenes/images/shot.final" << QStringList{"C:"};
  QTest::newRow("maya on a server") << 0 << "\\\\farm\\proj\\scenes\\shot.final.mb" << "/proj/scenes/shot.final.mb"
                                    << "/proj/scenes" << "/proj/scenes/images/shot.final"
                                    << QStringList{"//farm"};
  // Two slashes are a server too, not a drive with its first letters cut.
  QTest::newRow("maya, two slashes") << 0 << "//farm/proj/scenes/shot.final.mb" << "/proj/scenes/shot.final.mb"
                                     << "/proj/scenes" << "/proj/scenes/images/shot.final"
                                     << QStringList{"//farm"};
  QTest::newRow("maya below the folder of C:") << 0 << "@C/proj/a.mb" << "/proj/a.mb" << "/proj"
                                               << "/proj/images/a" << QStringList{"C:"};
  QTest::newRow("maya elsewhere: its own path") << 0 << "/home/ann/p/a.mb" << "/home/ann/p/a.mb" << "/home/ann/p"
                                                << "/home/ann/p/images/a" << QStringList{"Z:"};
  QTest::newRow("dot-dot inside the drive") << 0 << "C:\\proj\\x\\..\\a.mb" << "/proj/a.mb" << "/proj"
                                            << "/proj/images/a" << QStringList{"C:"};
  QTest::newRow("3ds max") << 0 << "D:\\work\\city.max" << "/city/city.max" << "/city" << "/city/images"
                           << QStringList();
  QTest::newRow("watch folder, render_cache") << 1 << "E:\\jobs\\render_cache\\shot\\a.ass"
                                              << "/jobs/render_cache/shot/a.ass" << "/jobs/render_cache/shot"
                                              << "/jobs/render_image/shot" << QStringList();
  QTest::newRow("watch folder") << 1 << "E:\\jobs\\shot\\a.ass" << "/jobs/shot/a.ass" << "/jobs/shot"
                                << "/jobs/shot/render_image" << QStringList();
  QTest::newRow("watch folder on a server") << 1 << "\\\\farm\\jobs\\shot\\a.ass" << "/farm/jobs/shot/a.ass"
                                            << "/farm/jobs/shot" << "/farm/jobs/shot/render_image"
                                            << QStringList();
}

void tst_Submit::remotePaths()
{
  QFETCH(int, mode);
  QFETCH(QString, scene);
  QFETCH(QString, remote);
  QFETCH(QString, folder);
  QFETCH(QString, output);
  QFETCH(QStringList, roots);
  scene.replace("@C", m_strDriveC);

  VNSubmit worker(scene, "g1");
  worker.SetStartMode(mode);
  worker.SetFileList({scene, "E:\\jobs\\_txtIndex\\a.txt"});
  if (mode == 0)
    QVERIFY(m_pCore->AnalysisGate().TryTake(scene));
  worker.InitialSubmit(scene);
  QCOMPARE(worker.m_strRemoteScene, remote);
  QCOMPARE(worker.m_strProjectPath, folder);
  QCOMPARE(worker.m_strOutputPath, output);
  QStringList drives = worker.m_setDrives.values();
  drives.sort();
  QCOMPARE(drives, roots);
  if (mode == 1) {
    // The index file comes off the list; the worker rests at the checksum step.
    QCOMPARE(worker.m_strIndexFile, QString("E:\\jobs\\_txtIndex\\a.txt"));
    QCOMPARE(worker.m_lstFiles, QStringList{scene});
    QCOMPARE(worker.GetStatus(), int(SS_CHECKSUM));
    QCOMPARE(worker.GetSubmitInfo().value("errorCode").toInt(), int(SEC_CHECKSUM));
    QVERIFY(!worker.GetSubmitInfo().value("startTime").toString().isEmpty());
  }
  QVERIFY(m_pCore->AnalysisGate().IsOpen());
}

void tst_Submit::notAnalysable_data()
{
  QTest::addColumn<QString>("scene");
  QTest::addColumn<int>("codeBefore");
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("code");
  QTest::addColumn<int>("stage");

  const QString strNoSoftware = "No suitable software for analyzing this file";
  QTest::newRow("arnold scene") << "C:\\a\\x.ass" << 0 << strNoSoftware << 1 << 1;
  QTest::newRow("unknown suffix") << "C:\\a\\x.MB" << 9 << strNoSoftware << 1 << 1;
  QTest::newRow("maya, analyzer not offered") << "C:\\a\\x.mb" << 0 << strNoSoftware << 1 << 1;
  QTest::newRow("above its drive") << "C:\\a\\..\\..\\x.mb" << 0 << "The scene path leads above its drive or share"
                                   << 9 << 1;
}

void tst_Submit::notAnalysable()
{
  QFETCH(QString, scene);
  QFETCH(int, codeBefore);
  QFETCH(QString, message);
  QFETCH(int, code);
  QFETCH(int, stage);

  VNSubmit worker(scene, "g1");
  QCOMPARE(worker.GetSubmitInfo().value("errorCode").toInt(), codeBefore);
  // As the next-job timer does: the gate first, then the start.
  QVERIFY(m_pCore->AnalysisGate().TryTake(scene));
  worker.InitialSubmit(scene);
  const QVariantMap row = worker.GetSubmitInfo();
  QCOMPARE(row.value("errorMsg").toString(), message);
  QCOMPARE(row.value("errorCode").toInt(), code);
  QCOMPARE(row.value("status").toInt(), stage);
  // The next scene can analyse.
  QVERIFY(m_pCore->AnalysisGate().IsOpen());
}

void tst_Submit::analysisAnswers_data()
{
  QTest::addColumn<int>("answer");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("code");
  QTest::addColumn<int>("progress");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("value");

  // Accepted: the worker waits for the answer to its scene's own check.
  const QString strResting;
  QTest::newRow("service failure") << 1 << "C:\\a\\x.mb analysis timed out" << "C:\\a\\x.mb analysis timed out"
                                   << 1 << 0 << "" << "";
  QTest::newRow("not json") << 0 << "{\"application\": " << "Parse analysis result error" << 1 << 0 << "" << "";
  QTest::newRow("no application") << 0 << "{\"renderLayers\": []}" << "Invalid scene file" << 1 << 0 << "" << "";
  QTest::newRow("empty application") << 0 << "{\"application\": \"\"}" << "Invalid scene file" << 1 << 0 << ""
                                     << "";
  // Raw analyzer text: single backslashes and slashes in paths.
  QTest::newRow("raw windows paths") << 0 << "{\"application\": \"maya2020\", \"out\": \"C:\\new\\x.exr\"}"
                                     << strResting << 0 << 30 << "out" << "C:\\new\\x.exr";
  QTest::newRow("slashes become backslashes") << 0 << "{\"application\": \"maya2020\", \"out\": \"//farm/img/a\"}"
                                              << strResting << 0 << 30 << "out" << "\\\\farm\\img\\a";
  // Proper JSON that the doubling would break.
  QTest::newRow("escaped quote") << 0 << "{\"application\": \"maya2020\", \"note\": \"say \\\"hi\\\" C:/a\"}"
                                 << strResting << 0 << 30 << "note" << "say \"hi\" C:\\a";
  // Proper JSON is read as it is: its escapes decode once.
  QTest::newRow("doubled backslashes") << 0 << R"({"application": "maya2020", "out": "C:\\new\\x.exr"})"
                                       << strResting << 0 << 30 << "out" << "C:\\new\\x.exr";
  QTest::newRow("unicode escape") << 0 << R"({"application": "maya2020", "out": "D:\\Z\u00fcrich\\t.tx"})"
                                  << strResting << 0 << 30 << "out" << QString::fromUtf8("D:\\Zürich\\t.tx");
  QTest::newRow("newline escape") << 0 << R"({"application": "maya2020", "note": "two\nlines/a"})" << strResting
                                  << 0 << 30 << "note" << "two\nlines\\a";
  QTest::newRow("raw non-ASCII path") << 0 << QString::fromUtf8(R"({"application": "maya2020", "out": "D:\Zürich\t.tx"})")
                                      << strResting << 0 << 30 << "out" << QString::fromUtf8("D:\\Zürich\\t.tx");
}

void tst_Submit::analysisAnswers()
{
  QFETCH(int, answer);
  QFETCH(QString, text);
  QFETCH(QString, message);
  QFETCH(int, code);
  QFETCH(int, progress);
  QFETCH(QString, key);
  QFETCH(QString, value);

  const QString strScene = "C:\\a\\x.mb";
  VNSubmit worker(strScene, "g1");
  worker.SetProgress(0, SS_ANALYZE);
  QVERIFY(m_pCore->AnalysisGate().TryTake(strScene));
  worker.TriggerError(worker.JobId(), VN_SUBMIT_ERROR(answer), text);
  const QVariantMap row = worker.GetSubmitInfo();
  QCOMPARE(row.value("errorMsg").toString(), message);
  QCOMPARE(row.value("errorCode").toInt(), code);
  QCOMPARE(row.value("status").toInt(), int(SS_ANALYZE));
  QCOMPARE(row.value("progress").toInt(), progress);
  QVERIFY(m_pCore->AnalysisGate().IsOpen());
  if (!key.isEmpty())
    QCOMPARE(worker.m_mapAnalyzeResult.value(key).toString(), value);
}

void tst_Submit::answersForOthersAreIgnored()
{
  const QString strScene = "C:\\a\\x.mb";
  VNSubmit worker(strScene, "g1");
  worker.SetProgress(0, SS_ANALYZE);
  QVERIFY(m_pCore->AnalysisGate().TryTake(strScene));

  worker.TriggerError("another-job", VN_ANALYZE_FAILED, "boom");
  worker.AnalyzeProgress("another-job", true);
  worker.AnalyzeProgress(worker.JobId(), false);
  QCOMPARE(worker.GetSubmitInfo().value("progress").toInt(), 0);
  QCOMPARE(worker.GetSubmitInfo().value("errorCode").toInt(), 0);
  QCOMPARE(m_pCore->AnalysisGate().Holder(), strScene);

  // Progress creeps to 29 however many reports come; the result sets 30.
  for (int n = 1; n <= 40; ++n) {
    worker.AnalyzeProgress(worker.JobId(), true);
    QCOMPARE(worker.GetSubmitInfo().value("progress").toInt(), qMin(n, 28) + (n > 28 ? 1 : 0));
  }
  worker.TriggerError(worker.JobId(), VN_ANALYZE_RESULT, "{\"application\": \"maya2020\"}");
  QCOMPARE(worker.GetSubmitInfo().value("progress").toInt(), 30);
}

void tst_Submit::mayaArguments()
{
  VNSubmit worker("C:\\a\\x.mb", "g1");
  worker.m_lstImageSuffix = QStringList{"exr", "tif", "tiff"};
  worker.TriggerError(worker.JobId(), VN_ANALYZE_RESULT, R"({"application": "maya2020",
    "startFrame": 1, "endFrame": 24, "imageFormat": "tiff",
    "renderLayers": [
      {"renderable": true, "layerName": "gpu", "renderer": "redshift", "imageFormat": "exr",
       "startFrame": 5, "endFrame": 9, "width": 640, "height": 480, "framePadding": 4, "cameras": ["cam1"]},
      {"renderable": true, "layerName": "cpu", "renderer": "Redshift", "imageFormat": "png"},
      {"renderable": false, "layerName": "off", "renderer": "arnold"}],
    "errors": {"errorLayer": [{"layerName": "bad1"}, {"layerName": "bad2"}]}})");
  const QVariantMap arguments = worker.GetArgument();
  QCOMPARE(arguments.value("startFrame").toInt(), 1);
  QCOMPARE(arguments.value("endFrame").toInt(), 24);
  // No size in the analysis: the default.
  QCOMPARE(arguments.value("width").toInt(), 100);
  QCOMPARE(arguments.value("height").toInt(), 100);
  // The last configured suffix found in the format text.
  QCOMPARE(arguments.value("outputfmt").toString(), QString("tiff"));
  QCOMPARE(arguments.value("renderSplitLayer").toBool(), true);
  QCOMPARE(arguments.value("cardNumber").toInt(), 1);

  const QVariantMap layers = arguments.value("layers").toMap();
  const QVariantList gpu = layers.value("GPU").toList();
  const QVariantList cpu = layers.value("CPU").toList();
  QCOMPARE(gpu.size(), 1);
  QCOMPARE(cpu.size(), 1);
  const QVariantMap gpuLayer = gpu.first().toMap();
  QCOMPARE(gpuLayer.value("layerName").toString(), QString("gpu"));
  QCOMPARE(gpuLayer.value("outputfmt").toString(), QString("exr"));
  QCOMPARE(gpuLayer.value("width").toInt(), 640);
  QCOMPARE(gpuLayer.value("paddingFrame").toInt(), 4);
  QCOMPARE(gpuLayer.value("cardNumber").toInt(), 1);
  QCOMPARE(gpuLayer.value("cameras").toStringList(), QStringList{"cam1"});
  const QVariantMap cpuLayer = cpu.first().toMap();
  QCOMPARE(cpuLayer.value("layerName").toString(), QString("cpu"));
  QCOMPARE(cpuLayer.value("outputfmt").toString(), QString());
  QVERIFY(!cpuLayer.contains("cardNumber"));

  const QVariantMap errors = worker.GetSubmitInfo().value("analyzeErrors").toMap();
  QCOMPARE(errors.value("errorLayer").toStringList(), (QStringList{"bad1", "bad2"}));

  // No renderable layer: both lists there, empty.
  VNSubmit none("C:\\a\\y.mb", "g1");
  none.TriggerError(none.JobId(), VN_ANALYZE_RESULT, R"({"application": "maya2020", "renderLayers": []})");
  const QVariantMap noLayers = none.GetArgument().value("layers").toMap();
  QCOMPARE(noLayers.keys(), (QStringList{"CPU", "GPU"}));
  QVERIFY(noLayers.value("CPU").toList().isEmpty());
}

// A size the analysis gives that is no size (0, negative, text, missing)
// never reaches the service, nor does a made-up one: a layer's gives way
// to the scene's; without a size of the scene's own the scene stops before
// its submit request, the row naming the scene and the field.
void tst_Submit::analysisSizesAreSizes_data()
{
  QTest::addColumn<QString>("scene");
  QTest::addColumn<QString>("layer");
  QTest::addColumn<int>("sceneWidth");
  QTest::addColumn<int>("layerWidth");
  QTest::addColumn<bool>("submitted");
  QTest::newRow("both whole") << "\"width\": 1920" << "\"width\": 640" << 1920 << 640 << true;
  QTest::newRow("as a JSON real") << "\"width\": 1920.0" << "\"width\": 640.0" << 1920 << 640 << true;
  QTest::newRow("as text") << "\"width\": \"1920\"" << "\"width\": \"640\"" << 1920 << 640 << true;
  QTest::newRow("layer 0") << "\"width\": 1920" << "\"width\": 0" << 1920 << 1920 << true;
  QTest::newRow("layer negative") << "\"width\": 1920" << "\"width\": -640" << 1920 << 1920 << true;
  QTest::newRow("layer not a number") << "\"width\": 1920" << "\"width\": \"wide\"" << 1920 << 1920 << true;
  QTest::newRow("layer fraction") << "\"width\": 1920" << "\"width\": 640.5" << 1920 << 1920 << true;
  QTest::newRow("layer missing") << "\"width\": 1920" << "\"x\": 1" << 1920 << 1920 << true;
  QTest::newRow("scene 0, layer 0") << "\"width\": 0" << "\"width\": 0" << 0 << 0 << false;
  QTest::newRow("scene negative") << "\"width\": -1" << "\"width\": 640" << 0 << 640 << false;
  QTest::newRow("scene not a number") << "\"width\": \"wide\"" << "\"width\": 640" << 0 << 640 << false;
  QTest::newRow("scene null") << "\"width\": null" << "\"width\": null" << 0 << 0 << false;
  // Left out of the analysis: the default a missing size has.
  QTest::newRow("scene missing") << "\"x\": 1" << "\"width\": 640" << 100 << 640 << true;
  // A layer's unusable size takes no default in the scene's place.
  QTest::newRow("scene missing, layer 0") << "\"x\": 1" << "\"width\": 0" << 100 << 0 << false;
}

void tst_Submit::analysisSizesAreSizes()
{
  QFETCH(QString, scene);
  QFETCH(QString, layer);
  QFETCH(int, sceneWidth);
  QFETCH(int, layerWidth);
  QFETCH(bool, submitted);
  // Analyses the worker's scene and submits it: the job it sent, or none
  // and the row's message naming the field, the scene stopped at its
  // analysis before anything went on to the upload, and again at a submit.
  auto submit = [&](VNSubmit& worker, const QString& strResult, const QString& strField, bool bSubmitted) {
    QSignalSpy checks(&worker, &VNSubmit::copysameRequest);
    worker.TriggerError(worker.JobId(), VN_ANALYZE_RESULT, strResult);
    const QString strStopped = QString("%1 was not submitted: no image size above 0 for %2")
                                 .arg(VNWinPath::FileName(worker.SceneFile()), strField);
    QVariantMap row = worker.GetSubmitInfo();
    [&] {
      QCOMPARE(checks.size(), bSubmitted ? 1 : 0);
      QCOMPARE(row.value("errorCode").toInt(), bSubmitted ? 0 : int(SEC_ANALYZE));
      if (!bSubmitted)
        QCOMPARE(row.value("errorMsg").toString(), strStopped);
    }();
    QSignalSpy requests(&worker, &VNSubmit::submitRequest);
    worker.Submit();
    row = worker.GetSubmitInfo();
    if (!bSubmitted) {
      [&] {
        QCOMPARE(requests.size(), 0);
        QCOMPARE(row.value("errorCode").toInt(), int(SEC_SUBMIT));
        QCOMPARE(row.value("errorMsg").toString(), strStopped);
      }();
      return QVariantMap();
    }
    [&] {
      QCOMPARE(requests.size(), 1);
      QCOMPARE(row.value("errorCode").toInt(), 0);
    }();
    const QByteArray job = requests.value(0).value(0).value<VNParameters>().value("job").toByteArray();
    return QJsonDocument::fromJson(job).toVariant().toMap();
  };

  VNSubmit maya("C:\\a\\x.mb", "g1");
  const QVariantMap mayaJob =
    submit(maya,
           QString(R"({"application": "maya2020", %1, "height": 720, "renderLayers": [
                      {"renderable": true, "layerName": "l", "renderer": "arnold", %2, "height": -2}]})")
             .arg(scene, layer),
           sceneWidth > 0 ? "layer l" : "width", submitted);
  if (QTest::currentTestFailed())
    return;
  const QVariantMap arguments = maya.GetArgument();
  QCOMPARE(arguments.value("width").toInt(), sceneWidth);
  const QVariantMap cpu = arguments.value("layers").toMap().value("CPU").toList().value(0).toMap();
  QCOMPARE(cpu.value("width").toInt(), layerWidth);
  QCOMPARE(cpu.value("height").toInt(), 720);
  if (submitted) {
    QCOMPARE(mayaJob.value("imgWidth").toInt(), sceneWidth);
    const QVariantMap sent = mayaJob.value("layers").toList().value(0).toMap();
    QCOMPARE(sent.value("imgWidth").toInt(), layerWidth);
    QCOMPARE(sent.value("imgHeight").toInt(), 720);
  }

  // The same rule for a 3ds Max scene's size, which its cameras take.
  VNSubmit max("D:\\work\\city.max", "g1");
  QString strMax = scene;
  strMax.replace("\"width\"", "\"renderWidth\"");
  const bool bMaxSubmitted = sceneWidth > 0;
  const QVariantMap maxJob = submit(max,
                                    QString(R"({"application": "3dsmax2018", %1, "renderHeight": 720,
                     "cameras": [{"cameraName": "top", "isActive": true}]})")
                                      .arg(strMax),
                                    "renderWidth", bMaxSubmitted);
  if (QTest::currentTestFailed())
    return;
  const QVariantMap maxArguments = max.GetArgument();
  QCOMPARE(maxArguments.value("width").toInt(), sceneWidth);
  QCOMPARE(maxArguments.value("height").toInt(), 720);
  const QVariantMap top = maxArguments.value("cameras").toMap().value("top").toMap();
  QCOMPARE(top.value("width").toInt(), sceneWidth);
  QCOMPARE(top.value("height").toInt(), 720);
  if (!bMaxSubmitted)
    return;
  QCOMPARE(maxJob.value("imgWidth").toInt(), sceneWidth);
  QCOMPARE(maxJob.value("imgHeight").toInt(), 720);
  QCOMPARE(maxJob.value("cameras").toList().value(0).toMap().value("width").toInt(), sceneWidth);
}

// A scene stopped for want of a size goes once the user's arguments give
// it one, and stops again while they still carry the analysis' 0 (as the
// arguments window sends back a size it was not given and nobody typed).
void tst_Submit::usersSizeAfterTheStop()
{
  auto retry = [](VNSubmit& worker, const QVariantMap& mapArguments) {
    QSignalSpy requests(&worker, &VNSubmit::submitRequest);
    worker.SetArgument(mapArguments);
    worker.Submit(worker.SceneFile());
    const QByteArray job = requests.value(0).value(0).value<VNParameters>().value("job").toByteArray();
    return QJsonDocument::fromJson(job).toVariant().toMap();
  };

  VNSubmit maya("C:\\a\\x.mb", "g1");
  maya.TriggerError(maya.JobId(), VN_ANALYZE_RESULT, R"({"application": "maya2020", "width": 0, "height": 0,
    "renderLayers": [{"renderable": true, "layerName": "beauty", "renderer": "arnold", "width": 640},
                     {"renderable": true, "layerName": "fx", "renderer": "arnold", "width": 0}]})");
  maya.Submit();
  QCOMPARE(maya.GetSubmitInfo().value("errorMsg").toString(),
           QString("x.mb was not submitted: no image size above 0 for width, height"));
  QVariantList layers = maya.GetArgument().value("layers").toMap().value("CPU").toList();
  QCOMPARE(layers.size(), 2);
  for (QVariant& entry : layers) {
    QVariantMap layer = entry.toMap();
    layer.insert("selected", true);
    entry = layer;
  }
  QVERIFY(retry(maya, {{"layers", QVariantMap{{"CPU", layers}, {"GPU", QVariantList()}}}}).isEmpty());
  QCOMPARE(maya.GetSubmitInfo().value("errorMsg").toString(),
           QString("x.mb was not submitted: no image size above 0 for layer beauty, layer fx"));
  // A layer left out is not sent, so needs no size.
  QVariantMap fx = layers.at(1).toMap();
  fx.insert("selected", false);
  layers[1] = fx;
  QVariantMap beauty = layers.at(0).toMap();
  beauty.insert("height", 480);
  layers[0] = beauty;
  const QVariantMap mayaJob = retry(maya, {{"layers", QVariantMap{{"CPU", layers}, {"GPU", QVariantList()}}}});
  QCOMPARE(maya.GetSubmitInfo().value("errorCode").toInt(), 0);
  const QVariantList sent = mayaJob.value("layers").toList();
  QCOMPARE(sent.size(), 1);
  QCOMPARE(sent.at(0).toMap().value("layerId").toString(), QString("beauty"));
  QCOMPARE(sent.at(0).toMap().value("imgWidth").toInt(), 640);
  QCOMPARE(sent.at(0).toMap().value("imgHeight").toInt(), 480);

  VNSubmit max("D:\\work\\city.max", "g1");
  max.TriggerError(max.JobId(), VN_ANALYZE_RESULT, R"({"application": "3dsmax2018", "renderWidth": -5, "renderHeight": 0,
    "cameras": [{"cameraName": "top", "isActive": true}, {"cameraName": "side", "isActive": false}]})");
  max.Submit();
  QCOMPARE(max.GetSubmitInfo().value("errorMsg").toString(),
           QString("city.max was not submitted: no image size above 0 for renderWidth, renderHeight"));
  // The window sends its image size as typed, here nothing, and the
  // cameras as they were shown.
  QVariantMap cameras = max.GetArgument().value("cameras").toMap();
  QVERIFY(retry(max, {{"width", ""}, {"height", ""}, {"cameras", cameras}}).isEmpty());
  QCOMPARE(max.GetSubmitInfo().value("errorMsg").toString(),
           QString("city.max was not submitted: no image size above 0 for renderWidth, renderHeight"));
  QVERIFY(retry(max, {{"width", "1280"}, {"height", "720"}, {"cameras", cameras}}).isEmpty());
  QCOMPARE(max.GetSubmitInfo().value("errorMsg").toString(),
           QString("city.max was not submitted: no image size above 0 for camera top"));
  cameras.insert("top", QVariantMap{{"width", 1280}, {"height", 720}, {"selected", true}});
  const QVariantMap maxJob = retry(max, {{"width", "1280"}, {"height", "720"}, {"cameras", cameras}});
  QCOMPARE(max.GetSubmitInfo().value("errorCode").toInt(), 0);
  QCOMPARE(maxJob.value("imgWidth").toInt(), 1280);
  QCOMPARE(maxJob.value("imgHeight").toInt(), 720);
  QCOMPARE(maxJob.value("cameras").toList().size(), 1);
  QCOMPARE(maxJob.value("cameras").toList().at(0).toMap().value("width").toInt(), 1280);
}

void tst_Submit::maxArgumentsAndErrors()
{
  VNSubmit worker("D:\\work\\city.max", "g1");
  worker.TriggerError(worker.JobId(), VN_ANALYZE_RESULT, R"({"application": "3dsmax2018",
    "rendTimeType": 1, "currentTime": 12, "renderWidth": 800, "rendOutputFileExtension": ".exr",
    "cameras": [{"cameraName": "front", "isActive": false}, {"cameraName": "top", "isActive": true}],
    "missingFiles": [{"filePath": "C:/tex/a.png"}, {"filePath": "C:/tex/b.png"}, {"filePath": "C:/tex/a.png"}]})");
  QVariantMap arguments = worker.GetArgument();
  QCOMPARE(arguments.value("startFrame").toInt(), 12);
  QCOMPARE(arguments.value("endFrame").toInt(), 12);
  QCOMPARE(arguments.value("width").toInt(), 800);
  // No height in the analysis: the default.
  QCOMPARE(arguments.value("height").toInt(), 100);
  QCOMPARE(arguments.value("outputfmt").toString(), QString(".exr"));
  QCOMPARE(arguments.value("firstFrame").toInt(), -1000);
  const QVariantMap cameras = arguments.value("cameras").toMap();
  QCOMPARE(cameras.keys(), (QStringList{"front", "top"}));
  QCOMPARE(cameras.value("top").toMap().value("selected").toBool(), true);
  QCOMPARE(cameras.value("top").toMap().value("width").toInt(), 800);
  QVERIFY(!arguments.contains("layers"));

  // Each missing file once; the worker waits for its scene's own check.
  const QVariantMap row = worker.GetSubmitInfo();
  QCOMPARE(row.value("analyzeErrors").toMap().value("missingFiles").toStringList(),
           (QStringList{"C:\\tex\\a.png", "C:\\tex\\b.png"}));
  QCOMPARE(row.value("errorCode").toInt(), int(SEC_NONE));

  VNSubmit other("D:\\work\\b.max", "g1");
  other.TriggerError(other.JobId(), VN_ANALYZE_RESULT,
                     R"({"application": "3dsmax2018", "rendTimeType": 4, "currentTime": 12})");
  QCOMPARE(other.GetArgument().value("startFrame").toInt(), 0);
  QCOMPARE(other.GetArgument().value("endFrame").toInt(), 0);

  QCOMPARE(VNSubmit("C:\\a\\x.ass", "g1").GetArgument().keys(),
           (QStringList{"endFrame", "height", "outputfmt", "startFrame", "width"}));
}

void tst_Submit::setArgumentRunsInTheWorkerThread()
{
  QThread thread;
  auto* worker = new VNSubmit("D:\\work\\city.max", "g1");
  worker->TriggerError(worker->JobId(), VN_ANALYZE_RESULT, R"({"application": "3dsmax2018",
    "rendTimeType": 3, "rendStart": 3, "rendEnd": 7, "rendOutputFileExtension": "png",
    "cameras": [{"cameraName": "top", "isActive": true}]})");
  worker->moveToThread(&thread);
  connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
  thread.start();

  // From the GUI thread: the change lands in the worker's thread, and a
  // map with only "width" resets the plain fields but keeps the 3ds Max extras.
  worker->SetArgument(QVariantMap{{"width", 320}});
  QTRY_COMPARE(worker->GetArgument().value("width").toInt(), 320);
  const QVariantMap arguments = worker->GetArgument();
  QCOMPARE(arguments.value("startFrame").toInt(), 0);
  QCOMPARE(arguments.value("endFrame").toInt(), 0);
  QCOMPARE(arguments.value("height").toInt(), 0);
  QCOMPARE(arguments.value("outputfmt").toString(), QString());
  QCOMPARE(arguments.value("customizeFrames").toString(), QString());
  QCOMPARE(arguments.value("cameras").toMap().keys(), QStringList{"top"});
  QCOMPARE(arguments.value("framesSubTask").toInt(), 1);

  thread.quit();
  QVERIFY(thread.wait(10000));
}

void tst_Submit::pauseRecoverAndRetry()
{
  const QString strScene = "C:\\a\\x.mb";
  VNSubmit worker(strScene, "g1");
  QSignalSpy finished(&worker, &VNSubmit::finish);

  // Only its own scene, or every scene.
  worker.Pause("C:\\a\\other.mb");
  QCOMPARE(finished.count(), 0);
  worker.Pause(QString());
  QCOMPARE(finished.count(), 1);
  QCOMPARE(finished.first().at(0).toString(), strScene);
  QCOMPARE(finished.first().at(1).toBool(), false);
  QVERIFY(worker.IsPause());
  QCOMPARE(worker.GetSubmitInfo().value("errorMsg").toString(), QString("Pause"));
  worker.Pause(strScene);
  QCOMPARE(finished.count(), 1);

  // Recovered in the analysis stage while another scene analyses: it does
  // not analyse, and the other scene keeps the gate.
  worker.SetProgress(0, SS_ANALYZE);
  QVERIFY(m_pCore->AnalysisGate().TryTake("C:\\a\\busy.mb"));
  worker.Recover(strScene);
  QVERIFY(!worker.IsPause());
  QCOMPARE(worker.GetSubmitInfo().value("errorMsg").toString(), QString("Other scene is being analyzed"));
  QCOMPARE(worker.GetSubmitInfo().value("errorCode").toInt(), 1);
  QCOMPARE(m_pCore->AnalysisGate().Holder(), QString("C:\\a\\busy.mb"));

  // The user's retry: the same while the gate is taken ...
  worker.Submit(strScene);
  QCOMPARE(worker.GetSubmitInfo().value("errorMsg").toString(), QString("Other scene is being analyzed"));
  QCOMPARE(m_pCore->AnalysisGate().Holder(), QString("C:\\a\\busy.mb"));
  // ... and an analysis under the gate once it is free (which fails here
  // for want of an analyzer and gives the gate back).
  m_pCore->AnalysisGate().Open();
  worker.Submit(strScene);
  QCOMPARE(worker.GetSubmitInfo().value("errorMsg").toString(),
           QString("No suitable software for analyzing this file"));
  QVERIFY(m_pCore->AnalysisGate().IsOpen());

  // A worker that is not stopped ignores a retry.
  VNSubmit waiting("C:\\a\\w.mb", "g1");
  waiting.Submit("C:\\a\\w.mb");
  QCOMPARE(waiting.GetStatus(), int(SS_WAIT));
  QCOMPARE(waiting.GetSubmitInfo().value("errorMsg").toString(), QString());

  // A waiting worker stopped by the user and retried while another scene
  // analyses keeps waiting for its turn instead of analysing beside it.
  QVERIFY(m_pCore->AnalysisGate().TryTake("C:\\a\\busy.mb"));
  waiting.LackTextureOption("C:\\a\\w.mb", false);
  waiting.Submit("C:\\a\\w.mb");
  QCOMPARE(waiting.GetStatus(), int(SS_WAIT));
  QCOMPARE(m_pCore->AnalysisGate().Holder(), QString("C:\\a\\busy.mb"));
}

void tst_Submit::recheckedFilesLeaveTheMissingList()
{
  const QString strFound = makeFile("drive_c/tex/found.png", "1234567");
  VNSubmit worker("D:\\work\\city.max", "g1");
  worker.TriggerError(worker.JobId(), VN_ANALYZE_RESULT, R"({"application": "3dsmax2018",
    "missingFiles": [{"filePath": "C:/tex/found.png"}, {"filePath": "C:/tex/gone.png"}]})");
  QCOMPARE(worker.GetSubmitInfo().value("analyzeErrors").toMap().value("missingFiles").toStringList(),
           (QStringList{"C:\\tex\\found.png", "C:\\tex\\gone.png"}));

  worker.HandleLackedFilesRechecked(worker.SceneFile(), QVariantHash{{"C:\\tex\\found.png", 1}, {"C:\\tex\\gone.png", 0}});
  const QVariantMap row = worker.GetSubmitInfo();
  QCOMPARE(row.value("analyzeErrors").toMap().value("missingFiles").toStringList(), QStringList{"C:\\tex\\gone.png"});
  // The found file is measured through the drive table and checked next.
  QCOMPARE(worker.m_mapFiles.value("C:\\tex\\found.png"), QString("7"));
  QCOMPARE(row.value("status").toInt(), int(SS_COPYSAME));
  QCOMPARE(row.value("progress").toInt(), 40);
  QVERIFY(QFileInfo::exists(strFound));
}

// A scene stopped at its analysis goes on to its file check once the
// user's recheck finds a lacked file: a "Continue submit" clicked while that
// check is out finds it running, and asks nothing twice.
void tst_Submit::continueWhileRecheckedFilesAreChecked()
{
  makeFile("drive_c/tex/again.png", "1234567");
  VNSubmit worker("D:\\work\\town.max", "g1");
  worker.TriggerError(worker.JobId(), VN_ANALYZE_RESULT, R"({"application": "3dsmax2018", "renderWidth": 0,
    "renderHeight": 480, "missingFiles": [{"filePath": "C:/tex/again.png"}]})");
  QCOMPARE(worker.GetSubmitInfo().value("errorCode").toInt(), int(SEC_ANALYZE));

  QSignalSpy checks(&worker, &VNSubmit::copysameRequest);
  worker.HandleLackedFilesRechecked(worker.SceneFile(), QVariantHash{{"C:\\tex\\again.png", 1}});
  QCOMPARE(worker.GetStatus(), int(SS_COPYSAME));
  const int nChecks = checks.size();
  QVERIFY(nChecks > 0);
  worker.Submit(worker.SceneFile());
  worker.Submit(worker.SceneFile());
  QCOMPARE(checks.size(), nChecks);
  const QVariantMap row = worker.GetSubmitInfo();
  QCOMPARE(row.value("status").toInt(), int(SS_COPYSAME));
  QCOMPARE(row.value("errorCode").toInt(), 0);
}

void tst_Submit::listedFilesOutsideTheScene_data()
{
  // %C is drive C:'s folder, %H the home, %P this program's own file, %V a
  // folder below /var/tmp; a file of this machine is named on drive Z:. The
  // scene is C:\proj\scenes\shot (.mb or .max). Paths are compared as the
  // worker lists them, every slash a backslash.
  QTest::addColumn<QString>("scene");
  QTest::addColumn<QByteArray>("lists");      // the analysis result's file lists
  QTest::addColumn<QStringList>("taken");     // in the file map
  QTest::addColumn<QStringList>("refused");   // listed missing, not in the file map

  QTest::newRow("textures of the project") << "mb"
    << QByteArray(R"("fileTextures": [{"filePath": "C:/proj/tex/a.png"}, {"filePath": "Z:%C/proj/tex/b.png"}])")
    << QStringList{"C:/proj/tex/a.png", "Z:%C/proj/tex/b.png"} << QStringList();
  QTest::newRow("private and system files as textures") << "mb"
    << QByteArray(R"("fileTextures": [{"filePath": "C:/proj/tex/a.png"}, {"filePath": "Z:%H/.ssh/id_rsa.pub"},
                  {"filePath": "Z:%H/Documents/taxes.pdf"}, {"filePath": "Z:%P"},
                  {"filePath": "Z:/usr/include/stdio.h"}, {"filePath": "Z:/proc/self/status"}])")
    << QStringList{"C:/proj/tex/a.png", "Z:%H/Documents/taxes.pdf"}
    << QStringList{"Z:%H/.ssh/id_rsa.pub", "Z:%P", "Z:/usr/include/stdio.h", "Z:/proc/self/status"};
  // What a scene names outside its project is the user's own all the same.
  QTest::newRow("the user's own textures anywhere") << "mb"
    << QByteArray(R"("fileTextures": [{"filePath": "Z:%H/textures/wood.png"}, {"filePath": "Z:%V/proj/wood.png"}])")
    << QStringList{"Z:%H/textures/wood.png", "Z:%V/proj/wood.png"} << QStringList();
  QTest::newRow("a link in the project to the home") << "mb"
    << QByteArray(R"("fileTextures": [{"filePath": "C:/proj/tex/taxes.png"}])")
    << QStringList{"C:/proj/tex/taxes.png"} << QStringList();
  QTest::newRow("references and caches") << "mb"
    << QByteArray(R"("referenceFile": [{"referencePath": "Z:%H/Documents/taxes.pdf"}],
                  "cacheFile": [{"filePath": "Z:%H/.ssh/id_rsa.pub"}, {"filePath": "C:/proj/cache/c.abc"}])")
    << QStringList{"C:/proj/cache/c.abc", "Z:%H/Documents/taxes.pdf"} << QStringList{"Z:%H/.ssh/id_rsa.pub"};
  QTest::newRow("other files of a 3ds Max scene") << "max"
    << QByteArray(R"("otherFiles": [{"filePath": "Z:%H/.ssh/id_rsa.pub"}, {"filePath": "C:/proj/tex/a.png"}])")
    << QStringList{"C:/proj/tex/a.png"} << QStringList{"Z:%H/.ssh/id_rsa.pub"};
  QTest::newRow("an image list naming private files") << "max"
    << QByteArray(R"("otherFiles": [{"filePath": "C:/proj/tex/frames.ifl"}])")
    << QStringList{"C:/proj/tex/frames.ifl", "C:/proj/tex/a.png", "C:/proj/tex/b.png", "Z:%H/Documents/taxes.pdf"}
    << QStringList{"Z:/usr/include/stdio.h", "Z:%H/.ssh/id_rsa.pub"};
  // One image, one entry, whichever list names it first and however.
  QTest::newRow("an image in both lists, the analysis' first") << "max"
    << QByteArray(R"("otherFiles": [{"filePath": "Z:%C/proj/tex/a.png"}, {"filePath": "C:/proj/tex/frames.ifl"}])")
    << QStringList{"Z:%C/proj/tex/a.png", "C:/proj/tex/frames.ifl", "C:/proj/tex/b.png", "Z:%H/Documents/taxes.pdf"}
    << QStringList{"Z:/usr/include/stdio.h", "Z:%H/.ssh/id_rsa.pub"};
  QTest::newRow("an image in both lists, the image list's first") << "max"
    << QByteArray(R"("otherFiles": [{"filePath": "C:/proj/tex/frames.ifl"}, {"filePath": "Z:%C/proj/tex/a.png"}])")
    << QStringList{"C:/proj/tex/frames.ifl", "C:/proj/tex/a.png", "C:/proj/tex/b.png", "Z:%H/Documents/taxes.pdf"}
    << QStringList{"Z:/usr/include/stdio.h", "Z:%H/.ssh/id_rsa.pub"};
  QTest::newRow("an image list among the documents") << "max"
    << QByteArray(R"("otherFiles": [{"filePath": "Z:%H/Documents/list.ifl"}])")
    << QStringList{"Z:%H/Documents/list.ifl", "C:/proj/tex/a.png"} << QStringList();
}

// What an analysis or an image list names is the user's own wherever it
// lies, but never the program folder, the system's folders or a hidden
// folder of the home; a refused file is listed missing, also after a
// recheck finds it there.
void tst_Submit::listedFilesOutsideTheScene()
{
  QFETCH(QString, scene);
  QFETCH(QByteArray, lists);
  QFETCH(QStringList, taken);
  QFETCH(QStringList, refused);

  const QString strHome = m_dir->path() + "/home";
  const QByteArray ownHome = qgetenv("HOME");
  qputenv("HOME", QFile::encodeName(strHome));
  const auto restore = qScopeGuard([&ownHome] { qputenv("HOME", ownHome); });
  makeFile("home/.ssh/id_rsa.pub", "ssh-ed25519 key");
  makeFile("home/Documents/taxes.pdf", "income");
  makeFile("home/Documents/list.ifl", "C:\\proj\\tex\\a.png\n");
  makeFile("drive_c/proj/scenes/shot." + scene, "scene");
  makeFile("drive_c/proj/tex/a.png", "a");
  makeFile("drive_c/proj/tex/b.png", "bb");
  makeFile("drive_c/proj/cache/c.abc", "ccc");
  makeFile("home/textures/wood.png", "wood");
  QTemporaryDir varTmp(QStringLiteral("/var/tmp/vns-test-XXXXXX"));
  QVERIFY(varTmp.isValid());
  QVERIFY(VNWriteFile(varTmp.path() + "/proj/wood.png", "wood"));
  QFile::remove(m_strDriveC + "/proj/tex/taxes.png");
  QVERIFY(QFile::link(strHome + "/Documents/taxes.pdf", m_strDriveC + "/proj/tex/taxes.png"));
  // Relative and absolute names, a line too long to be a name, a name
  // with a frame count.
  const QByteArray homeWindows = "Z:" + QFile::encodeName(strHome).replace('/', '\\');
  makeFile("drive_c/proj/tex/frames.ifl", "a.png\n" + QByteArray(5000, 'x') + ".png\nZ:\\usr\\include\\stdio.h\n" +
                                            homeWindows + "\\Documents\\taxes.pdf\n" + homeWindows +
                                            "\\.ssh\\id_rsa.pub 3\nb.png 2\n");
  const auto expand = [&](QString strText) {
    return strText.replace("%C", m_strDriveC)
      .replace("%H", strHome)
      .replace("%P", QCoreApplication::applicationFilePath())
      .replace("%V", varTmp.path());
  };
  const auto listed = [&](const QStringList& sltPaths) {
    QStringList sltListed;
    for (const QString& strPath : sltPaths)
      sltListed.append(expand(strPath).replace('/', '\\'));
    sltListed.sort();
    return sltListed;
  };

  VNSubmit worker("C:\\proj\\scenes\\shot." + scene, "g1");
  const QByteArray result = "{\"application\": \"app\", " + expand(QString::fromUtf8(lists)).toUtf8() + "}";
  worker.TriggerError(worker.JobId(), VN_ANALYZE_RESULT, QString::fromUtf8(result));
  QStringList sltTaken = worker.FileMap().keys();
  sltTaken.sort();
  QCOMPARE(sltTaken, listed(taken));
  QStringList sltMissing = worker.GetSubmitInfo().value("analyzeErrors").toMap().value("missingFiles").toStringList();
  sltMissing.sort();
  QCOMPARE(sltMissing, listed(refused));

  // Found by a recheck, they stay behind all the same.
  QVariantHash hshFound;
  for (const QString& strPath : listed(refused))
    hshFound.insert(strPath, 1);
  worker.HandleLackedFilesRechecked(worker.SceneFile(), hshFound);
  sltTaken = worker.FileMap().keys();
  sltTaken.sort();
  QCOMPARE(sltTaken, listed(taken));
}

namespace {

// The worker's own lines about refused files, taken while a test needs them.
QStringList g_sltRefusalLines;
QtMessageHandler g_pPreviousHandler = nullptr;

void TakeRefusalLines(QtMsgType type, const QMessageLogContext& context, const QString& strMessage)
{
  if (type == QtInfoMsg && strMessage.startsWith(QLatin1String("scene reference refused:")))
    g_sltRefusalLines.append(strMessage);
  else if (type == QtInfoMsg && strMessage.startsWith(QLatin1String("refused: ")))
    g_sltRefusalLines.append(strMessage);
  else if (g_pPreviousHandler)
    g_pPreviousHandler(type, context, strMessage);
}

} // namespace

// A 3ds Max image list as long as one is read (200,000 names), none of
// which the scene may take: half are refused, half are missing. Each is
// listed missing once, in list order, and stays there after a recheck finds
// the refused ones; the log names the first refusals and counts the rest.
// Looking each name up in the names before it made this take minutes.
void tst_Submit::imageListOfManyNamesOutsideTheScene()
{
  const int nPairs = 100000;
  makeFile("drive_c/proj/scenes/shot.max", "scene");
  // One file of the system, named as many ways as the list needs by the
  // separators between its drive and its folders, and as many names of a
  // file that is not there: no file per name on disk.
  QStringList sltRefused;
  QStringList sltMissing;
  QByteArray list;
  for (int i = 0; i < nPairs; ++i) {
    QString strSeparators;
    for (int nBit = 0; nBit < 17; ++nBit)
      strSeparators += QLatin1Char((i >> nBit) & 1 ? '/' : '\\');
    sltRefused.append("Z:" + strSeparators + "usr\\include\\stdio.h");
    sltMissing.append("Z:" + strSeparators + "usr\\include\\no_such_header.h");
    list += sltRefused.last().toUtf8() + "\n" + sltMissing.last().toUtf8() + " 2\n";
  }
  QVERIFY(QFileInfo::exists("/usr/include/stdio.h"));
  QVERIFY(!makeFile("drive_c/proj/tex/frames.ifl", list).isEmpty());

  g_sltRefusalLines.clear();
  g_pPreviousHandler = qInstallMessageHandler(TakeRefusalLines);
  const auto restore = qScopeGuard([] { qInstallMessageHandler(g_pPreviousHandler); });
  VNSubmit worker("C:\\proj\\scenes\\shot.max", "g1");
  worker.TriggerError(worker.JobId(), VN_ANALYZE_RESULT,
                      R"({"application": "app", "otherFiles": [{"filePath": "C:/proj/tex/frames.ifl"}]})");
  QCOMPARE(worker.FileMap().keys(), QStringList{"C:\\proj\\tex\\frames.ifl"});
  const auto missing = [&worker]() {
    return worker.GetSubmitInfo().value("analyzeErrors").toMap().value("missingFiles").toStringList();
  };
  QVERIFY(missing() == sltMissing + sltRefused);
  QCOMPARE(g_sltRefusalLines.size(), 101);
  QVERIFY(g_sltRefusalLines.first().startsWith("scene reference refused: " + sltRefused.first() + " "));
  QVERIFY(g_sltRefusalLines.at(99).startsWith("scene reference refused: " + sltRefused.at(99) + " "));
  QCOMPARE(g_sltRefusalLines.last(), QString("refused: 99900 more listed files of C:\\proj\\scenes\\shot.max"));

  QVariantHash hshFound;
  for (const QString& strPath : qAsConst(sltRefused))
    hshFound.insert(strPath, 1);
  worker.HandleLackedFilesRechecked(worker.SceneFile(), hshFound);
  QCOMPARE(worker.FileMap().keys(), QStringList{"C:\\proj\\tex\\frames.ifl"});
  QVERIFY(missing() == sltMissing + sltRefused);
}

void tst_Submit::exchangeRecord_data()
{
  QTest::addColumn<QVariant>("record");         // as the users file holds it
  QTest::addColumn<bool>("bDamaged");           // it does not read whole: nothing is taken from it
  QTest::addColumn<QStringList>("accepted");    // kinds with a job
  QTest::addColumn<QStringList>("unconfirmed"); // kinds sent without an answer
  QTest::addColumn<QStringList>("jobs");        // the jobs it claims

  QTest::newRow("nothing yet") << QVariant(0) << false << QStringList() << QStringList() << QStringList();
  QTest::newRow("earlier version, one kind accepted")
    << QVariant("GPU") << false << QStringList{"GPU"} << QStringList() << QStringList();
  QTest::newRow("earlier version, both") << QVariant("CPU,GPU") << false << QStringList{"CPU", "GPU"} << QStringList()
                                         << QStringList();
  // With fields this version does not read, at the top and in a kind, and
  // notices it does not know: a later version's additions read past.
  QTest::newRow("sent, and one accepted")
    << QVariant(R"({"jobName": "shot", "remoteScene": "/p/shot.mb", "notices": ["adopted", "earlier"],
         "later": {"x": 1}, "kinds": {
         "CPU": {"state": "sent", "sent": 1700000000000, "known": ["7", "3"], "complete": true, "files": "a"},
         "GPU": {"state": "accepted", "sent": 1700000000000, "jobs": ["9"], "earlier": ["5"]}}})")
    << false << QStringList{"GPU"} << QStringList{"CPU"} << QStringList{"9", "5"};
  // Names outside the Basic Multilingual Plane, and a byte-order mark after
  // an escape, as the users file would drop them from a raw value.
  QTest::newRow("characters the users file would drop")
    << QVariant(QString::fromUtf8(R"({"jobName": "shot_🎬\"﻿x", "remoteScene": "/p/🎬/shot.mb", "kinds": {
         "CPU": {"state": "sent", "sent": 1700000000000, "cameras": ["cam,1; 😀"]}}})"))
    << false << QStringList() << QStringList{"CPU"} << QStringList();
  // A hand edit or a cut write: the record is kept, nothing is adopted or sent from it.
  QTest::newRow("cut in the middle") << QVariant(R"({"kinds": {"CPU": {"state": "sent")") << true << QStringList()
                                     << QStringList() << QStringList();
  QTest::newRow("known jobs not a list")
    << QVariant(R"({"kinds": {"CPU": {"state": "sent", "sent": 1, "known": "7,3"}}})") << true << QStringList()
    << QStringList() << QStringList();
  QTest::newRow("jobs not a list")
    << QVariant(R"({"kinds": {"CPU": {"state": "accepted", "jobs": {"id": "9"}}}})") << true << QStringList()
    << QStringList() << QStringList();
  QTest::newRow("sent at no time a clock can show")
    << QVariant(R"({"kinds": {"CPU": {"state": "sent", "sent": 1e300}}})") << true << QStringList() << QStringList()
    << QStringList();
  QTest::newRow("unknown state") << QVariant(R"({"kinds": {"CPU": {"state": "maybe"}}})") << true << QStringList()
                                 << QStringList() << QStringList();
  QTest::newRow("a kind not an object") << QVariant(R"({"kinds": {"GPU": "sent"}})") << true << QStringList()
                                        << QStringList() << QStringList();
  QTest::newRow("text of no version") << QVariant("CPU;GPU") << true << QStringList() << QStringList() << QStringList();
  // A kind of a name this version does not know may be one whose name was
  // damaged ("TPU" is one byte from "GPU"): read past, it would be sent again.
  QTest::newRow("unknown kind") << QVariant(R"({"kinds": {"TPU": {"state": "sent"}, "CPU": {"state": "failed"}}})")
                                << true << QStringList() << QStringList() << QStringList();
  // One byte changed where the record still reads as JSON: nothing of it
  // may read as "nothing sent".
  QTest::newRow("one byte of \"kinds\" changed")
    << QVariant(R"({"jobName": "shot", "remoteScene": "/p/shot.mb", "kindz": {
         "CPU": {"state": "accepted", "sent": 1700000000000, "jobs": ["9"]}}})")
    << true << QStringList() << QStringList() << QStringList();
  QTest::newRow("one byte of a kind's name changed")
    << QVariant(R"({"jobName": "shot", "remoteScene": "/p/shot.mb", "kinds": {
         "CPV": {"state": "sent", "sent": 1700000000000, "known": ["7"]}}})")
    << true << QStringList() << QStringList() << QStringList();
  QTest::newRow("empty text under its key") << QVariant(QString("")) << true << QStringList() << QStringList()
                                            << QStringList();
}

// A scene's record reads what earlier versions wrote, keeps what a kill must
// not lose through a write and a read (every character of its names), and
// takes nothing from one that does not read whole.
void tst_Submit::exchangeRecord()
{
  QFETCH(QVariant, record);
  QFETCH(bool, bDamaged);
  QFETCH(QStringList, accepted);
  QFETCH(QStringList, unconfirmed);
  QFETCH(QStringList, jobs);

  VNSubmitExchange::Reading reading = VNSubmitExchange::Whole;
  const VNSubmitExchange exchange = VNSubmitExchange::FromRecord(record, &reading);
  QCOMPARE(reading == VNSubmitExchange::Damaged, bDamaged);
  QCOMPARE(exchange.KindsIn(VNSubmitExchange::Accepted), accepted);
  QCOMPARE(exchange.KindsIn(VNSubmitExchange::Unconfirmed), unconfirmed);
  QCOMPARE(exchange.Jobs(), jobs);
  if (bDamaged)
    QVERIFY(exchange.IsEmpty());

  // Through the users file: written, saved, read back by another reader;
  // nothing worth keeping is written as 0, as the records' writes do.
  QTemporaryDir dir;
  const QString strFile = dir.filePath("users.ini");
  {
    QSettings users(strFile, QSettings::IniFormat);
    const QString strRecord = exchange.ToRecord();
    users.setValue("g/scene", strRecord.isEmpty() ? QVariant(0) : QVariant(strRecord));
  }
  QSettings users(strFile, QSettings::IniFormat);
  VNSubmitExchange::Reading readingAgain = VNSubmitExchange::Damaged;
  const VNSubmitExchange again = VNSubmitExchange::FromRecord(users.value("g/scene"), &readingAgain);
  QCOMPARE(readingAgain, VNSubmitExchange::Whole);
  QCOMPARE(again.KindsIn(VNSubmitExchange::Accepted), accepted);
  QCOMPARE(again.KindsIn(VNSubmitExchange::Unconfirmed), unconfirmed);
  QCOMPARE(again.Jobs(), jobs);
  QCOMPARE(again.strRemoteScene, exchange.strRemoteScene);
  QCOMPARE(again.strJobName, exchange.strJobName);
  for (const QString& strKind : exchange.Kinds()) {
    QCOMPARE(again.Value(strKind).nSentMs, exchange.Value(strKind).nSentMs);
    QCOMPARE(again.Value(strKind).sltKnown, exchange.Value(strKind).sltKnown);
    QCOMPARE(again.Value(strKind).bKnownComplete, exchange.Value(strKind).bKnownComplete);
    QCOMPARE(again.Value(strKind).sltCameras, exchange.Value(strKind).sltCameras);
  }
}

void tst_Submit::damagedRecordSalvage_data()
{
  QTest::addColumn<QVariant>("record");     // as the settings library reads it
  QTest::addColumn<qint64>("sent");         // the earliest send time that still reads; 0 for none
  QTest::addColumn<QStringList>("known");   // ids after "known"
  QTest::addColumn<QStringList>("jobs");    // ids after "jobs"
  QTest::addColumn<QString>("origin");      // the origin's kind where it reads

  const qint64 nSent = 1700000000000;
  QTest::newRow("known jobs not a list")
    << QVariant(R"({"kinds": {"CPU": {"state": "sent", "sent": 1700000000000, "known": "7,3"}}})") << nSent
    << QStringList{"7", "3"} << QStringList() << "";
  QTest::newRow("cut in the middle of its known jobs")
    << QVariant(R"({"kinds": {"CPU": {"state": "sent", "sent": 1700000000000, "known": ["7", "3)") << nSent
    << QStringList{"7", "3"} << QStringList() << "";
  // An INI value without its quotes is split at its commas.
  QTest::newRow("quotes lost: read as a list")
    << QVariant(QStringList{"{jobName: shot", "kinds: {CPU: {state: sent", "sent: 1700000000000", "known: [7",
                            "3]", "jobs: [9]}}}"})
    << nSent << QStringList{"7", "3"} << QStringList{"9"} << "";
  QTest::newRow("bytes, not text")
    << QVariant(QByteArray(R"({"kinds": {"CPU": {"state": "sent", "sent": 1700000000000}}})")) << nSent
    << QStringList() << QStringList() << "";
  QTest::newRow("a number other than 0") << QVariant(5) << qint64(0) << QStringList() << QStringList() << "";
  QTest::newRow("two kinds: the earliest send bounds")
    << QVariant(R"({"kinds": {"CPU": {"state": "sent", "sent": 1700000009000, "jobs": 4},
                   "GPU": {"state": "sent", "sent": 1700000000000}}})")
    << nSent << QStringList() << QStringList{"4"} << "";
  QTest::newRow("no send time a clock can show")
    << QVariant(R"({"kinds": {"CPU": {"state": "sent", "sent": 1e300, "known": "7"}}})") << qint64(0)
    << QStringList{"7"} << QStringList() << "";
  QTest::newRow("a watch-folder scene's")
    << QVariant(R"({"origin": {"kind": "watch", "files": ["C:\\w\\a.ass", "C:\\w\\i.txt"], "range": "1-2"},
                   "kinds": {"CPU": {"state": "sent", "known": 5}}})")
    << qint64(0) << QStringList{"5"} << QStringList() << "watch";
}

// A damaged record is no baseline, but what still reads of it bounds the
// jobs that may be its own; its delete keeps it whole.
void tst_Submit::damagedRecordSalvage()
{
  QFETCH(QVariant, record);
  QFETCH(qint64, sent);
  QFETCH(QStringList, known);
  QFETCH(QStringList, jobs);
  QFETCH(QString, origin);

  VNSubmitExchange::Reading reading = VNSubmitExchange::Whole;
  const VNSubmitExchange exchange = VNSubmitExchange::FromRecord(record, &reading);
  QCOMPARE(reading, VNSubmitExchange::Damaged);
  QVERIFY(exchange.IsEmpty());
  QCOMPARE(exchange.salvage.nSentMs, sent);
  QCOMPARE(exchange.salvage.sltKnown, known);
  QCOMPARE(exchange.salvage.sltJobs, jobs);
  QCOMPARE(exchange.mapOrigin.value("kind").toString(), origin);
  if (origin == "watch") {
    QCOMPARE(exchange.mapOrigin.value("files").toStringList(), (QStringList{"C:\\w\\a.ass", "C:\\w\\i.txt"}));
    QCOMPARE(exchange.mapOrigin.value("range").toString(), QString("1-2"));
  }

  // Kept at its scene's delete through the users file: marked deleted,
  // still damaged, and its own text again when the scene is listed again.
  QTemporaryDir dir;
  const QString strFile = dir.filePath("users.ini");
  {
    QSettings users(strFile, QSettings::IniFormat);
    users.setValue("g/scene", VNSubmitExchange::DamagedRecord(exchange.salvage.strText, true));
  }
  QSettings users(strFile, QSettings::IniFormat);
  VNSubmitExchange::Reading readingAgain = VNSubmitExchange::Whole;
  const VNSubmitExchange again = VNSubmitExchange::FromRecord(users.value("g/scene"), &readingAgain);
  QCOMPARE(readingAgain, VNSubmitExchange::Damaged);
  QVERIFY(again.mapOrigin.value("deleted").toBool());
  QCOMPARE(again.salvage.strText, exchange.salvage.strText);
  QCOMPARE(again.salvage.nSentMs, sent);
  QCOMPARE(again.salvage.sltKnown, known);
}

void tst_Submit::heldJobsNamed_data()
{
  QTest::addColumn<int>("held");      // jobs of the scene's name the service held beside the new one
  QTest::addColumn<QString>("shown"); // the row's argument, as the window shows it

  QTest::newRow("one more than are named")
    << 11 << "5001, 5002, 5003, 5004, 5005, 5006, 5007, 5008, 5009, 5010 ... and 1 more";
  QTest::newRow("a name of hundreds of jobs")
    << 400 << "5001, 5002, 5003, 5004, 5005, 5006, 5007, 5008, 5009, 5010 ... and 390 more";
}

// The jobs held beside a damaged record's new job are named on its row:
// the first few, then how many more, however many the service holds; the
// record keeps every one.
void tst_Submit::heldJobsNamed()
{
  QFETCH(int, held);
  QFETCH(QString, shown);

  QStringList sltHeld;
  for (int i = 1; i <= held; ++i)
    sltHeld.append(QString::number(5000 + i));
  VNSubmitExchange exchange;
  exchange.strJobName = "shot";
  exchange.strRemoteScene = "/held/shot.mb";
  VNSubmitExchange::Kind& kind = exchange["CPU"];
  kind.state = VNSubmitExchange::Accepted;
  kind.nSend = 1;
  kind.sltJobs = QStringList{"9000"};
  kind.sltHeld = sltHeld;
  exchange.bHeldNotice = true;
  VNSubmit worker(makeFile("held/shot.mb"), "g1");
  worker.SetExchange(exchange);
  worker.ShowExchange();

  const QVariantMap row = worker.GetSubmitInfo();
  QVERIFY2(row.value("errorMsg").toString().startsWith("Sent as job %1. The service already held jobs of this scene: %2"),
           qPrintable(row.value("errorMsg").toString()));
  const QStringList sltArgs = row.value("errorArgs").toStringList();
  QCOMPARE(sltArgs.size(), 2);
  QCOMPARE(sltArgs.at(0), QString("9000"));
  QCOMPARE(VNRowArgument::Translated("VNSubmit", sltArgs.at(1)), shown);
  QCOMPARE(VNSubmitExchange::FromRecord(worker.m_exchange.ToRecord()).Value("CPU").sltHeld, sltHeld);
}

namespace {

// A job-list entry as the service lists it; an empty time is one the
// client cannot read.
QVariantMap ListEntry(const QString& strId, const QString& strTime)
{
  return {{"job_id", strId}, {"job_name", "shot"}, {"job_submit_time", strTime}};
}

QVariantList Entries(const QString& strPrefix, int nCount, const QString& strTime)
{
  QVariantList entries;
  for (int i = 1; i <= nCount; ++i)
    entries.append(ListEntry(strPrefix + QString::number(i), strTime));
  return entries;
}

QStringList IdsOf(const QVariantList& entries)
{
  QStringList sltIds;
  for (const QVariant& entry : entries)
    sltIds.append(entry.toMap().value("job_id").toString());
  return sltIds;
}

const char NEWER[] = "2024-05-01 10:00:05";
const char NEWEST_SECOND[] = "2024-05-01 10:00:00";
const char OLDER[] = "2024-05-01 09:58:20";

// The service's side of a search, answered as the worker would hand the
// answers over: the list newest first, cut into pages of the size asked or
// of a size of its own, with or without its "total"; every job's details
// name the scene's file and nothing else, so that any new job would do.
struct PagedService
{
  QVariantList jobs;
  int nOwnSize = 0; // 0: pages of the size asked
  bool bTotal = true;
  int nRequests = 0;
  int nDetailsOut = 0; // asked and not yet answered
  int nMostDetailsOut = 0;

  void Attach(VNSubmitLookup& lookup)
  {
    QObject::connect(&lookup, &VNSubmitLookup::listRequest, &lookup,
                     [this, &lookup](const QString& strIdentifier, int nPage, int nPageSize) {
                       ++nRequests;
                       const int nSize = nOwnSize > 0 ? nOwnSize : nPageSize;
                       QVariantMap data{{"list", jobs.mid((nPage - 1) * nSize, nSize)}};
                       if (bTotal)
                         data.insert("total", jobs.size());
                       const QVariantMap answer{{"identifier", strIdentifier}, {"data", data}};
                       QTimer::singleShot(0, &lookup, [&lookup, answer]() { lookup.HandleList(200, answer); });
                     });
    QObject::connect(&lookup, &VNSubmitLookup::detailRequest, &lookup,
                     [this, &lookup](const QString& strIdentifier, const QString& strJob) {
                       nMostDetailsOut = qMax(nMostDetailsOut, ++nDetailsOut);
                       const QVariantMap detail{{"jobId", strJob}, {"sceneFile", "/p/shot.mb"}};
                       const QVariantMap answer{{"identifier", strIdentifier},
                                                {"data", QVariantMap{{"jobDatas", detail}}}};
                       QTimer::singleShot(0, &lookup, [this, &lookup, answer]() {
                         --nDetailsOut;
                         lookup.HandleDetail(200, answer);
                       });
                     });
  }
};

VNSubmitExchange ShotExchange()
{
  VNSubmitExchange exchange;
  exchange.strJobName = "shot";
  exchange.strRemoteScene = "/p/shot.mb";
  return exchange;
}

// A search of one unconfirmed kind whose bound is over: it ends with the
// job it took, or with none.
QString SearchOnce(PagedService& service, const QStringList& sltKnown, bool bKnownComplete)
{
  VNSubmitExchange exchange = ShotExchange();
  VNSubmitExchange::Kind& kind = exchange["CPU"];
  kind.state = VNSubmitExchange::Unconfirmed;
  kind.sltKnown = sltKnown;
  kind.bKnownComplete = bKnownComplete;
  VNSubmitLookup lookup(exchange, nullptr);
  VNSubmitLookup::Timing timing;
  timing.nBoundMs = 0;
  lookup.SetTiming(timing);
  service.Attach(lookup);
  QSignalSpy found(&lookup, &VNSubmitLookup::found);
  QSignalSpy notFound(&lookup, &VNSubmitLookup::notFound);
  lookup.StartBound("CPU");
  lookup.Confirm();
  if (!QTest::qWaitFor([&]() { return !found.isEmpty() || !notFound.isEmpty(); }, 10000))
    return "(no end)";
  lookup.Stop();
  return found.isEmpty() ? QString() : found.first().at(1).toString();
}

} // namespace

void tst_Submit::listingFollowsServicePages_data()
{
  QTest::addColumn<QVariantList>("jobs"); // the service's list, newest first
  QTest::addColumn<int>("nOwnSize");
  QTest::addColumn<bool>("bTotal");
  QTest::addColumn<int>("nNewestSecond"); // how many jobs lead the list in its newest second (or unreadable)
  QTest::addColumn<bool>("bComplete");

  QTest::newRow("pages of the size asked")
    << (Entries("j", 120, NEWEST_SECOND) + Entries("o", 150, OLDER)) << 0 << true << 120 << false;
  QTest::newRow("a page longer than asked, past the newest second")
    << (Entries("j", 130, NEWEST_SECOND) + Entries("o", 100, OLDER)) << 200 << true << 130 << false;
  QTest::newRow("pages longer than asked, all of one second")
    << (Entries("j", 250, NEWEST_SECOND) + Entries("o", 20, OLDER)) << 200 << true << 250 << true;
  QTest::newRow("pages shorter than asked")
    << (Entries("j", 130, NEWEST_SECOND) + Entries("o", 100, OLDER)) << 40 << true << 130 << false;
  QTest::newRow("no total, full pages of one second")
    << (Entries("j", 150, NEWEST_SECOND) + Entries("o", 20, OLDER)) << 0 << false << 150 << true;
  QTest::newRow("no total, past the newest second")
    << (Entries("j", 50, NEWEST_SECOND) + Entries("o", 100, OLDER)) << 0 << false << 50 << false;
  QTest::newRow("no total, longer pages")
    << (Entries("j", 250, NEWEST_SECOND) + Entries("o", 20, OLDER)) << 200 << false << 250 << true;
  QTest::newRow("times that do not read lead the list")
    << (Entries("u", 30, QString()) + Entries("j", 100, NEWEST_SECOND) + Entries("o", 50, OLDER)) << 0 << true
    << 180 << true;
  QTest::newRow("times that do not read further down")
    << (Entries("j", 90, NEWEST_SECOND) + Entries("u", 20, QString()) + Entries("o", 100, OLDER)) << 0 << true
    << 210 << true;
}

// The listing before a send knows the service's jobs from the top without
// a gap, every job of the newest second at least, and says it knows them
// all only when it read to the end. A search with that baseline takes the
// kind's new job, never an earlier one the listing did not see.
void tst_Submit::listingFollowsServicePages()
{
  QFETCH(QVariantList, jobs);
  QFETCH(int, nOwnSize);
  QFETCH(bool, bTotal);
  QFETCH(int, nNewestSecond);
  QFETCH(bool, bComplete);
  const QStringList sltAll = IdsOf(jobs);

  PagedService service{jobs, nOwnSize, bTotal};
  VNSubmitExchange exchange = ShotExchange();
  QStringList sltListed;
  bool bListedComplete = false;
  {
    VNSubmitLookup lookup(exchange, nullptr);
    service.Attach(lookup);
    QSignalSpy listed(&lookup, &VNSubmitLookup::listed);
    lookup.BeforeSend();
    QVERIFY(listed.wait(10000));
    sltListed = listed.first().at(0).toStringList();
    bListedComplete = listed.first().at(1).toBool();
  }
  QVERIFY2(sltListed.size() >= nNewestSecond, qPrintable(QString::number(sltListed.size())));
  QCOMPARE(sltListed, sltAll.mid(0, sltListed.size()));
  QCOMPARE(bListedComplete, bComplete);
  QCOMPARE(bListedComplete, sltListed.size() == sltAll.size());

  service.jobs.prepend(ListEntry("new", NEWER));
  QCOMPARE(SearchOnce(service, sltListed, bListedComplete), QString("new"));
}

void tst_Submit::searchReadsWhatItNeeds_data()
{
  QTest::addColumn<QVariantList>("jobs");
  QTest::addColumn<int>("nOwnSize");
  QTest::addColumn<bool>("bTotal");
  QTest::addColumn<QStringList>("sltKnown");
  QTest::addColumn<bool>("bKnownComplete");
  QTest::addColumn<QString>("strFound");

  // The kind's job among the jobs of the newest second, past the first page.
  const QVariantList deep = Entries("j", 119, NEWEST_SECOND) + QVariantList{ListEntry("new", NEWEST_SECOND)} +
                            Entries("o", 30, OLDER);
  QTest::newRow("no total, the job past a full page") << deep << 0 << false << IdsOf(Entries("j", 119, "")) << false
                                                      << "new";
  QTest::newRow("a longer page, the job past it") << deep << 150 << true << IdsOf(Entries("j", 119, "")) << false
                                                  << "new";
  // A known job whose time does not read is no newest time.
  const QVariantList unreadable = QVariantList{ListEntry("new", NEWER), ListEntry("u1", QString())} +
                                  Entries("j", 5, NEWEST_SECOND) + Entries("o", 5, OLDER);
  QTest::newRow("a known time that does not read")
    << unreadable << 0 << true << (QStringList{"u1"} + IdsOf(Entries("j", 5, ""))) << false << "new";
  // Jobs older than the newest known one were there before the send.
  QTest::newRow("older unknown jobs are not taken")
    << (QVariantList{ListEntry("new", NEWER)} + Entries("j", 5, NEWEST_SECOND) + Entries("o", 5, OLDER)) << 0 << true
    << IdsOf(Entries("j", 5, "")) << false << "new";
  QTest::newRow("nothing new") << (Entries("j", 5, NEWEST_SECOND) + Entries("o", 5, OLDER)) << 0 << true
                               << IdsOf(Entries("j", 5, "")) << false << "";
  // The service's job ids are its own text: one holding ':' is asked for
  // and answered whole, whatever the identifier around it.
  QTest::newRow("job ids holding ':'")
    << (QVariantList{ListEntry("new:2:x", NEWER)} + Entries("j:", 5, NEWEST_SECOND)) << 0 << true
    << IdsOf(Entries("j:", 5, "")) << false << "new:2:x";
  // A service that ignores the page size lists hundreds of new jobs in one
  // answer: their details are asked a page at a time, down to the oldest.
  QTest::newRow("one answer of many new jobs")
    << (Entries("n", 450, NEWER) + Entries("j", 5, NEWEST_SECOND) + Entries("o", 5, OLDER)) << 1000 << true
    << IdsOf(Entries("j", 5, "")) << false << "n450";
}

// A search reads every job as new as the newest one known before the send,
// however the service pages them, and asks no more details at once than a
// page holds.
void tst_Submit::searchReadsWhatItNeeds()
{
  QFETCH(QVariantList, jobs);
  QFETCH(int, nOwnSize);
  QFETCH(bool, bTotal);
  QFETCH(QStringList, sltKnown);
  QFETCH(bool, bKnownComplete);
  QFETCH(QString, strFound);
  PagedService service{jobs, nOwnSize, bTotal};
  QCOMPARE(SearchOnce(service, sltKnown, bKnownComplete), strFound);
  QVERIFY2(service.nMostDetailsOut <= VNSubmitLookup::PAGE_SIZE, qPrintable(QString::number(service.nMostDetailsOut)));
}


QTEST_GUILESS_MAIN(tst_Submit)
#include "tst_submit.moc"
