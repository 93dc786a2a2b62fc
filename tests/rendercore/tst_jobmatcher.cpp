/*
 * Hands pairs of a submit request and the details shown for a job to VNJobMatcher and checks the
 * yes or no it gives. One table holds the pairs, and one test function turns the request text into
 * a kind with VNSubmitExchange::Describe and asks Matches(). The rows start with single fields, go
 * on to frame lists and end with camera names that contain separators. Matching rows stand beside
 * near misses, so a comparison that is too strict fails as surely as one that is too loose. The
 * huge cases are out of reach for a matcher that walks through frames one by one.
 */
#include "vns_jobmatcher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// The job-details matcher on its own: a kind described from the request's
// "job" text, weighed against job details as the service shows them.
class tst_JobMatcher : public QObject
{
  Q_OBJECT

private slots:
  void jobDetailsMatch_data();
  void jobDetailsMatch();
};

void tst_JobMatcher::jobDetailsMatch_data()
{
  QTest::addColumn<QByteArray>("job");     // the submit's "job" text
  QTest::addColumn<QVariantMap>("detail"); // a job's details
  QTest::addColumn<bool>("bMatches");

  // The single layer entry carries two layer names in its "layerId". The details below show them
  // in the other order and the renderer with a capital letter, and both must still match.
  const QByteArray cpu = R"({"sceneFile": "/p/shot.mb", "nodePool": "cpu-pool", "cameras": ["cam1"],
      "layers": [{"layerId": "beauty,shadow", "frameSettings": "1-10x1a5", "cameras": ["cam1"],
                  "renderType": "arnold"}]})";
  const QVariantMap same{{"sceneFile", "/p/shot.mb"}, {"layer", "shadow, beauty"}, {"camera", "cam1"},
                         {"frames", "1-10x1a5"}, {"renderType", "Arnold"}, {"poolName", "cpu-pool"}};
  // Copies the matching details and replaces one field, so the verdict of such a row hangs on that
  // field alone.
  auto with = [&same](const QString& strKey, const QVariant& value) {
    QVariantMap detail = same;
    detail.insert(strKey, value);
    return detail;
  };
  QTest::newRow("the same") << cpu << same << true;
  // A field that the details leave out does not count against the job. The scene file is the
  // exception: the "no scene file" row below must fail.
  QTest::newRow("details that show little") << cpu << QVariantMap{{"sceneFile", "/p/shot.mb"}} << true;
  QTest::newRow("frames shown without their frames per task") << cpu << with("frames", "1-10") << true;
  // As text, "1-1" is the beginning of "1-10x1a5", but it names one frame instead of ten. A prefix
  // comparison would let it pass.
  QTest::newRow("frames shown shorter") << cpu << with("frames", "1-1") << false;
  QTest::newRow("another scene file") << cpu << with("sceneFile", "/q/shot.mb") << false;
  QTest::newRow("no scene file") << cpu << QVariantMap{{"layer", "beauty,shadow"}} << false;
  QTest::newRow("the other kind's layers") << cpu << with("layer", "fx") << false;
  QTest::newRow("one layer more") << cpu << with("layer", "beauty, shadow, fx") << false;
  QTest::newRow("one layer less") << cpu << with("layer", "beauty") << false;
  QTest::newRow("another camera") << cpu << with("camera", "cam2") << false;
  QTest::newRow("other frames") << cpu << with("frames", "1-20x1a5") << false;
  QTest::newRow("frames of another step") << cpu << with("frames", "1-10x2a5") << false;
  QTest::newRow("another renderer") << cpu << with("renderType", "redshift") << false;
  QTest::newRow("the pool of the other kind") << cpu << with("poolName", "gpu-pool") << false;
  // A pool counts against a job when it is one of the names given to the matcher in
  // jobDetailsMatch(). "gpu-pool" above is such a name and differs from the request; "Render farm
  // A" is not, so it decides nothing.
  QTest::newRow("a pool shown by a name the client does not know") << cpu << with("poolName", "Render farm A") << true;
  const QByteArray gpu = R"({"sceneFile": "/p/shot.mb", "nodePool": "gpu-pool",
      "layers": [{"layerId": "fx", "frameSettings": "1-2", "renderType": "redshift", "gpuNum": 2}]})";
  // The request holds the GPU count as a number and the details hold it as text, so the two have
  // to be compared by value.
  QTest::newRow("gpus as asked") << gpu << QVariantMap{{"sceneFile", "/p/shot.mb"}, {"gpus", "2"}} << true;
  QTest::newRow("other gpus") << gpu << QVariantMap{{"sceneFile", "/p/shot.mb"}, {"gpus", "4"}} << false;
  // A scene of mixed renderers: its GPU layers go under the scene's own
  // renderer, and the details show only that one.
  const QByteArray mixed = R"({"sceneFile": "/p/shot.mb", "renderType": "arnold", "nodePool": "gpu-pool", "gpuNum": 1,
      "layers": [{"layerId": "fx", "frameSettings": "1-2x1a1", "renderType": "redshift", "gpuNum": 2}]})";
  const QVariantMap mixedShown{{"sceneFile", "/p/shot.mb"}, {"layer", "fx"}, {"frames", "1-2x1a1"},
                               {"renderType", "arnold"}, {"gpus", "1"}, {"poolName", "gpu-pool"}};
  // The layer asks for redshift and 2 GPUs, the scene around it for arnold and 1. Details that
  // agree with the scene's own values are enough.
  QTest::newRow("mixed renderers, the scene's own shown") << mixed << mixedShown << true;
  // Frame lists of several parts, whole: every part, never a prefix.
  const QByteArray parts = R"({"sceneFile": "/p/shot.mb",
      "layers": [{"layerId": "beauty", "frameSettings": "1-10x1,20-30x1"}, {"layerId": "fx", "frameSettings": "1,5,10"}]})";
  // The lists of both layers run together here, and commas stand inside a list as well as between
  // the lists. The text alone does not show where one layer's frames end.
  const QVariantMap partsShown{{"sceneFile", "/p/shot.mb"}, {"layer", "beauty, fx"}, {"frames", "1-10x1,20-30x1, 1,5,10"}};
  QTest::newRow("frame lists of several parts") << parts << partsShown << true;
  QTest::newRow("frame lists of several parts, in the other order")
    << parts << QVariantMap{{"sceneFile", "/p/shot.mb"}, {"frames", "1,5,10, 1-10x1, 20-30x1"}} << true;
  QTest::newRow("the first part of the frames only")
    << parts << QVariantMap{{"sceneFile", "/p/shot.mb"}, {"frames", "1-10x1, 1,5,10"}} << false;
  QTest::newRow("the first frame only") << parts << QVariantMap{{"sceneFile", "/p/shot.mb"}, {"frames", "1"}} << false;
  // Names that hold the separators themselves.
  const QByteArray names = R"({"sceneFile": "/p/a.max", "startFrame": 1, "stopFrame": 3,
      "cameras": [{"cameraName": "cam,1"}, {"cameraName": "top;view"}]})";
  // Cutting the shown text at its commas would give "cam" and "1", and neither is a camera of this
  // request. The names have to be found whole.
  QTest::newRow("camera names holding , and ;")
    << names << QVariantMap{{"sceneFile", "/p/a.max"}, {"camera", "top;view, cam,1"}, {"frames", "1-3"}} << true;
  QTest::newRow("camera names holding , and ;, one of them cut")
    << names << QVariantMap{{"sceneFile", "/p/a.max"}, {"camera", "cam, top;view"}} << false;
  const QByteArray max = R"({"sceneFile": "/p/a.max", "startFrame": 5, "stopFrame": 8,
      "cameras": [{"cameraName": "Camera001"}]})";
  // Without layers the frames come from startFrame and stopFrame, 5 to 8. The "All" shown as layer
  // must not count as a difference, because the request names no layer to compare it with.
  QTest::newRow("a scene without layers")
    << max << QVariantMap{{"sceneFile", "/p/a.max"}, {"frames", "5-8"}, {"camera", "Camera001"}, {"layer", "All"}}
    << true;
  QTest::newRow("a scene without layers, other frames")
    << max << QVariantMap{{"sceneFile", "/p/a.max"}, {"frames", "5-9"}} << false;
  // The same frames however the details spell them: 1, 3, 5, 7, 9, 20, 21, 22.
  const QByteArray stepped = R"({"sceneFile": "/p/shot.mb",
      "layers": [{"layerId": "beauty", "frameSettings": "1-9x2a3,20-22x1a3"}]})";
  auto frames = [](const QString& strFrames) {
    return QVariantMap{{"sceneFile", "/p/shot.mb"}, {"frames", strFrames}};
  };
  QTest::newRow("frames: parts in the other order") << stepped << frames("20-22x1a3, 1-9x2a3") << true;
  QTest::newRow("frames: parts joined by ;") << stepped << frames("1-9x2a3;20-22x1a3") << true;
  QTest::newRow("frames: the step written out") << stepped << frames("1,3,5,7,9,20-22") << true;
  QTest::newRow("frames: frame by frame") << stepped << frames("22; 21; 20; 9; 7; 5; 3; 1") << true;
  QTest::newRow("frames: a part repeated") << stepped << frames("1-9x2, 20-22, 1-9x2") << true;
  // Frames count as a set: 5 lies in both 1-5x2 and 5-9x2, and 21 in both 20-21 and 21-22, yet the
  // frames covered are those of the request.
  QTest::newRow("frames: parts that overlap") << stepped << frames("1-5x2, 5-9x2, 20-21, 21-22") << true;
  QTest::newRow("frames: one frame less") << stepped << frames("1-9x2a3,20-21x1a3") << false;
  QTest::newRow("frames: another frame") << stepped << frames("1,3,5,7,9,20,21,23") << false;
  QTest::newRow("frames: a part missing") << stepped << frames("1-9x2a3") << false;
  QTest::newRow("frames: the frames between the steps too") << stepped << frames("1-9, 20-22") << false;
  // 1-9x4 gives 1, 5 and 9, so 3 and 7 are missing although both ends of the range agree.
  QTest::newRow("frames: a step of another size") << stepped << frames("1-9x4, 20-22") << false;
  // Text that cannot be read as frames is a difference, unlike a field that is absent.
  QTest::newRow("frames: a text that names no frames") << stepped << frames("every other frame") << false;
  // Frames below 0, as the builders write them ("-5--1" is -5 to -1).
  const QByteArray below = R"({"sceneFile": "/p/shot.mb",
      "layers": [{"layerId": "beauty", "frameSettings": "-5--1x1a5"}, {"layerId": "fx", "frameSettings": "-3-2"}]})";
  // A minus is either a sign or the dash of a range: "-3-2" runs from -3 to 2. The two layers
  // together cover -5 to 2, and the frames they share may be shown twice.
  QTest::newRow("frames below 0, frame by frame") << below << frames("-5,-4,-3,-2,-1, -3-2") << true;
  QTest::newRow("frames below 0, a range across 0 cut there") << below << frames("-5--1; -3--1;0-2") << true;
  QTest::newRow("frames below 0, a part repeated") << below << frames("-5--1, -5--1, -3-2") << true;
  // Ranges far too large to list frame by frame.
  const QByteArray huge = R"({"sceneFile": "/p/shot.mb",
      "layers": [{"layerId": "beauty", "frameSettings": "1-1000000000x1a10"}]})";
  QTest::newRow("frames: a huge range split in two")
    << huge << frames("500000001-1000000000, 1-500000000") << true;
  QTest::newRow("frames: a huge range, one frame short") << huge << frames("1-999999999") << false;
  // The odd frames here run up to 999999999 and the even ones stop at 999999998, so frame
  // 1000000000 alone is missing. Comparing sizes or ends loosely would not notice it.
  QTest::newRow("frames: a huge range, every other frame") << huge << frames("1-1000000000x2, 2-999999998x2") << false;
  // Steps whose common multiple is far past the range: 1 + 50 * 999983 =
  // 49999151 ends the first cut, 50999134 and 51999117 are the next frames.
  const QByteArray steps = R"({"sceneFile": "/p/shot.mb",
      "layers": [{"layerId": "beauty", "frameSettings": "1-100000000x999983a1"},
                 {"layerId": "fx", "frameSettings": "5-100000000x1000003a1"}]})";
  QTest::newRow("frames: huge steps, one cut in two")
    << steps << frames("5-100000000x1000003; 1-50000000x999983; 50999134-100000000x999983") << true;
  QTest::newRow("frames: huge steps, one frame left out")
    << steps << frames("5-100000000x1000003; 1-50000000x999983; 51999117-100000000x999983") << false;
  // Each stepped range is written as two that start one step apart and move by two steps: 5 and 5
  // + 1000003 = 1000008, both by 2 * 1000003 = 2000006. The same holds for 1 and 999984 with
  // 1999966.
  QTest::newRow("frames: huge steps, written as steps of twice the size")
    << steps << frames("5-100000000x2000006, 1000008-100000000x2000006, 1-100000000x1999966, 999984-100000000x1999966")
    << true;
  // 100,000 ranges that overlap, against the one range they make up.
  const QByteArray whole = R"({"sceneFile": "/p/shot.mb",
      "layers": [{"layerId": "beauty", "frameSettings": "1-200000x1a10"}]})";
  QStringList sltOverlapping;
  QStringList sltEndingTogether;
  // The first list runs 1-100001, 2-100002 and so on to 100000-200000, and it takes both its ends
  // to cover 1 to 200000. In the second list the first range, 1-200000, already covers everything.
  for (int i = 1; i <= 100000; ++i) {
    sltOverlapping << QStringLiteral("%1-%2").arg(i).arg(i + 100000);
    sltEndingTogether << QStringLiteral("%1-200000").arg(i);
  }
  QTest::newRow("frames: 100,000 ranges that overlap") << whole << frames(sltOverlapping.join(", ")) << true;
  QTest::newRow("frames: 100,000 ranges that end together") << whole << frames(sltEndingTogether.join(",")) << true;
  // The last range was the one that reached 200000, so this takes away just that frame. It has to
  // follow the rows above, which need the list unchanged when they join it.
  sltOverlapping.last() = "100000-199999";
  QTest::newRow("frames: 100,000 ranges, the last frame missing")
    << whole << frames(sltOverlapping.join(", ")) << false;
  // Names that nest at their separators: every name once, never a prefix.
  const QByteArray nested = R"({"sceneFile": "/p/a.max", "startFrame": 1, "stopFrame": 3,
      "cameras": [{"cameraName": "cam"}, {"cameraName": "cam,cam"}, {"cameraName": "cam,cam,cam"},
                  {"cameraName": "cam,top"}]})";
  auto cameras = [](const QString& strCameras) {
    return QVariantMap{{"sceneFile", "/p/a.max"}, {"camera", strCameras}};
  };
  QTest::newRow("nested names in the other order") << nested << cameras("cam,top, cam,cam,cam, cam, cam,cam") << true;
  QTest::newRow("nested names, one of them missing") << nested << cameras("cam,top, cam,cam,cam, cam,cam") << false;
  QTest::newRow("nested names, one shown twice")
    << nested << cameras("cam,top, cam,cam,cam, cam,cam, cam,cam, cam") << false;
  // The pieces are those of the matching row, seven "cam" and one "top", but the blank after the
  // comma breaks "cam,top" apart, and "top" alone is no camera here.
  QTest::newRow("nested names, one cut") << nested << cameras("cam, top, cam,cam,cam, cam, cam,cam") << false;
  // Again seven "cam" and one "top", so counting the pieces would accept it. No "cam,top" stands
  // anywhere in the text.
  QTest::newRow("nested names, parts moved") << nested << cameras("cam,cam,cam, cam,cam, top, cam, cam") << false;
  // Sixty names in pairs and two more, each pair's names alone and joined ("a1", "b1",
  // "a1,b1"); the details show every pair as the joined name first and
  // reversed after, so each joined name has one place only. Names without a
  // separator take whatever pieces the others leave: nothing to search.
  QJsonArray pairNames;
  QStringList sltJoinedFirst;
  QStringList sltReversedAfter;
  for (int i = 1; i <= 20; ++i) {
    const QString strA = QStringLiteral("a%1").arg(i);
    const QString strB = QStringLiteral("b%1").arg(i);
    for (const QString& strName : {strA, strB, strA + "," + strB})
      pairNames.append(QJsonObject{{"cameraName", strName}});
    // For pair 1 the text shows "a1,b1" early and "b1,a1" later. Reading the early one as two
    // single names would leave the joined name without a place, as the later one has the wrong
    // order. So the early one is the joined name, and the later one supplies "b1" and "a1".
    sltJoinedFirst << strA + "," + strB;
    sltReversedAfter << strB + "," + strA;
  }
  pairNames.append(QJsonObject{{"cameraName", "persp"}});
  pairNames.append(QJsonObject{{"cameraName", "top"}});
  const QByteArray pairs =
    QJsonDocument(QJsonObject{{"sceneFile", "/p/a.max"}, {"cameras", pairNames}}).toJson(QJsonDocument::Compact);
  QTest::newRow("names in pairs, each joined name in one place only")
    << pairs << cameras(sltJoinedFirst.join(", ") + ", top, " + sltReversedAfter.join(", ") + ", persp") << true;
}

// A job found on the service is taken for a kind only when nothing its
// details show differs from what the kind's request asked for.
void tst_JobMatcher::jobDetailsMatch()
{
  QFETCH(QByteArray, job);
  QFETCH(QVariantMap, detail);
  QFETCH(bool, bMatches);
  // The kind and the scene path both come from the row's job text, so a row cannot contradict
  // itself and its verdict rests on the details.
  const VNSubmitExchange::Kind kind = VNSubmitExchange::Describe(job);
  const QString strScene = QJsonDocument::fromJson(job).object().value("sceneFile").toString();
  // The list holds the pool names the matcher knows; the pool rows of the table depend on exactly
  // these two.
  QCOMPARE(VNJobMatcher(kind, strScene, {"cpu-pool", "gpu-pool"}).Matches(detail), bMatches);
}

QTEST_GUILESS_MAIN(tst_JobMatcher)
#include "tst_jobmatcher.moc"
