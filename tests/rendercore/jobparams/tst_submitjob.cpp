/*
 * Takes one worker from its constructor through the analysis result and the user's arguments to
 * the job parameters it builds. The order of calls matters: the cache path is converted before the
 * first build so that its drive turns up there, and the arguments are set after that build so that
 * the later ones show their effect. The last check reads a scene file written on the spot.
 */
#include "vns_submit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// The worker's builder members: they hand its own values to the builders
// and keep the roots the builders add.
class tst_SubmitJob : public QObject
{
  Q_OBJECT

private slots:
  void buildersReadTheWorker();
};

void tst_SubmitJob::buildersReadTheWorker()
{
  VNSubmit worker("C:\\proj\\scenes\\shot.mb", "g3");
  worker.SetAnalysisResult({{"projectPath", "\\\\farm\\jobs\\proj"},
                            {"renderer", "arnold"},
                            {"cameras", QVariantList{QVariantMap{{"cameraName", "shotCam"}, {"renderable", true}}}}});

  // A cache path's root stays with the worker and reaches a later "driver".
  QCOMPARE(worker.RemoteCachePath("E:\\cache\\old\\..\\a.vrmap"), QStringLiteral("/cache/a.vrmap"));
  const QVariantMap layer{{"layerName", "beauty"}, {"renderer", "arnold"}, {"byFrameStep", 1},
                          {"startFrame", 1},       {"endFrame", 4},        {"width", 640},
                          {"height", 480}};
  QVariantMap job = worker.BuildMayaParameters(QVariantList{layer});
  QStringList drivers = job.value("driver").toStringList();
  drivers.sort();
  // "//farm" was cut from the project path and "E:" from the cache path. Sorting keeps the check
  // independent of the order they come in.
  QCOMPARE(drivers, (QStringList{"//farm", "E:"}));
  QCOMPARE(job.value("projectDirectory").toString(), QStringLiteral("/jobs/proj"));
  QCOMPARE(job.value("tag").toString(), QStringLiteral("g3"));
  QCOMPARE(job.value("jobName").toString(), QStringLiteral("shot"));
  QCOMPARE(job.value("cameras").toList(), QVariantList{"shotCam"});
  QCOMPARE(job.value("layers").toList().value(0).toMap().value("frameSettings").toString(),
           QStringLiteral("1-4x1a1"));
  // The key passed in decides: "top" is renderable but has no "flag", so "side" alone is returned.
  QCOMPARE(worker.GetCamera(QVariantList{QVariantMap{{"cameraName", "top"}, {"renderable", true}},
                                         QVariantMap{{"cameraName", "side"}, {"flag", true}}},
                            "flag"),
           QVariantList{"side"});

  // The user's arguments win once they are set.
  worker.SetArgument({{"startFrame", 3},
                      {"endFrame", 9},
                      {"customize", 1},
                      {"customizeFrames", "5,7"},
                      {"prerender", true},
                      {"cameras", QVariantMap()},
                      {"framesSubTask", 2},
                      {"firstFrame", 5},
                      {"secondFrame", 5},
                      {"thirdFrame", 7}});
  job = worker.BuildMaxParameters();
  // The custom frames 5 and 7 replace the range 3 to 9, each as a range of its own, and
  // framesSubTask 2 becomes the a2.
  QCOMPARE(job.value("frameSettings").toString(), QStringLiteral("5-5x1a2,7-7x1a2"));
  QCOMPARE(job.value("first_pre_frame").toInt(), 5);
  // The second frame repeats the first, 5, so its key is left out; the third keeps its own.
  QVERIFY(!job.contains("second_pre_frame"));
  QCOMPARE(job.value("third_pre_frame").toInt(), 7);

  const QJsonObject arnold = QJsonDocument::fromJson(worker.BuildArnoldParameters()).object();
  QCOMPARE(arnold.value("startFrame").toInt(), 3);
  QCOMPARE(arnold.value("stopFrame").toInt(), 9);
  // Unlike the Max job above, this one keeps the range 3 to 9 and a1 in spite of the custom frames
  // and framesSubTask.
  QCOMPARE(arnold.value("frameSettings").toString(), QStringLiteral("3-9x1a1"));

  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QFile scene(dir.filePath("other.ma"));
  QVERIFY(scene.open(QIODevice::WriteOnly));
  scene.write("fileInfo \"product\" \"Maya 2022\";\n");
  // Closing flushes the text to disk before the worker opens the file by name.
  scene.close();
  QCOMPARE(worker.ReadMayaProduct(scene.fileName()), QStringLiteral("Maya 2022"));
}

QTEST_GUILESS_MAIN(tst_SubmitJob)
#include "tst_submitjob.moc"
