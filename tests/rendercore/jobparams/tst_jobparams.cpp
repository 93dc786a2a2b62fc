/*
 * Checks the job descriptions that VNJobParams builds for three kinds of job, and its helpers for
 * layers, cache paths, scene files and names. The golden test lays a case's keys over a shared
 * base, turns the result into VNJobInput and VNRenderCoreSettings, runs the builder and compares
 * its JSON with an expected object put together the same way. Differences are collected as text,
 * so one failure lists them together. The other tests call one helper at a time with small tables
 * of values.
 */
#include "vns_jobparams.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

QString DataDir()
{
  // VNS_SOURCE_DIR has to be set for the run. Without it the path starts at "/tests", and ReadJson
  // stops the program at the first file it cannot open.
  return qEnvironmentVariable("VNS_SOURCE_DIR") + QStringLiteral("/tests/rendercore/jobparams");
}

QJsonObject ReadJson(const QString& strName)
{
  QFile file(DataDir() + QLatin1Char('/') + strName);
  // The QtTest checks end with a bare return and do not fit a function with a result, so an
  // unreadable or broken file ends the run through qFatal. A file that parses but holds no object
  // at its top gives an empty object.
  if (!file.open(QIODevice::ReadOnly))
    qFatal("cannot read %s", qPrintable(file.fileName()));
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError)
    qFatal("%s: %s", qPrintable(file.fileName()), qPrintable(error.errorString()));
  return document.object();
}

// The base's keys with the case's on top; a null in the case takes the key
// away, and the keys listed under "_null" are set to a JSON null as a
// parsed result carries it.
QVariantMap Merge(QVariantMap base, const QJsonObject& over)
{
  for (auto it = over.begin(); it != over.end(); ++it) {
    if (it.key() == QLatin1String("_null")) {
      // A key set to null is not the same as a missing key: the map still contains it, and its
      // value converts to an empty text or 0. Cases need both to see how a builder takes either
      // one.
      for (const QJsonValue& key : it.value().toArray())
        base.insert(key.toString(), QJsonValue(QJsonValue::Null).toVariant());
    } else if (it.value().isNull()) {
      base.remove(it.key());
    } else {
      base.insert(it.key(), it.value().toVariant());
    }
  }
  return base;
}

VNJobInput Input(const QVariantMap& map, const QVariantMap& analysis)
{
  // Keys missing from the map turn into an empty text, 0 or false through QVariant, so a fixture
  // lists just what matters to it. The exceptions are the defaults given explicitly below.
  VNJobInput input;
  input.strSceneFile = map.value("sceneFile").toString();
  input.strRemoteScene = map.value("remoteScene").toString();
  input.strProjectPath = map.value("projectPath").toString();
  input.strOutputPath = map.value("outputPath").toString();
  input.strAnalyzer = map.value("analyzer").toString();
  input.strGroupId = map.value("groupId").toString();
  input.strCustomizedId = map.value("customizedId").toString();
  for (const QVariant& drive : map.value("drives").toList())
    input.setDrives.insert(drive.toString());
  input.bSetArgument = map.value("setArgument").toBool();
  input.nStartFrame = map.value("startFrame").toInt();
  input.nEndFrame = map.value("endFrame").toInt();
  input.nWidth = map.value("width").toInt();
  input.nHeight = map.value("height").toInt();
  input.strOutputFmt = map.value("outputfmt").toString();
  input.bPrerender = map.value("prerender").toBool();
  input.nCustomize = map.value("customize").toInt();
  input.strCustomizeFrames = map.value("customizeFrames").toString();
  input.mapCameras = map.value("cameras").toMap();
  // One frame per task is the default here, since a missing key would otherwise read as 0.
  input.nFramesSubTask = map.value("framesSubTask", 1).toInt();
  // Missing pre-render frames become -1000 and not 0, because 0 can be a real frame number.
  input.nFirstFrame = map.value("firstFrame", -1000).toInt();
  input.nSecondFrame = map.value("secondFrame", -1000).toInt();
  input.nThirdFrame = map.value("thirdFrame", -1000).toInt();
  input.mapAnalyzeResult = analysis;
  return input;
}

// The render core's copies under the names of the settings they copy.
VNRenderCoreSettings Settings(const QVariantMap& map)
{
  VNRenderCoreSettings settings;
  settings.bPrerender = map.value("prerender").toBool();
  settings.nMayaCpuFramesTask = map.value("mayacpuframestask").toInt();
  settings.nMayaGpuFramesTask = map.value("mayagpuframestask").toInt();
  settings.nMaxCpuFramesTask = map.value("maxcpuframestask").toInt();
  settings.nGraphics = map.value("graphics").toInt();
  settings.bEnableRenderTimeout = map.value("enablerendertimeout").toBool();
  settings.nRenderTimeout = map.value("rendertimeout").toInt();
  settings.bRegionalRender = map.value("regionalrender").toBool();
  settings.nBlocks = map.value("blocks").toInt();
  settings.nOverlap = map.value("overlap").toInt();
  settings.nCustomizedType = map.value("customizedtype").toInt();
  // Derived from the number read just before, so the two settings cannot contradict each other in
  // a fixture. It must come after that line.
  settings.bCustomizedType1 = settings.nCustomizedType == 1;
  settings.sltCameras = map.value("cam").toStringList();
  settings.strProjectDir = map.value("prodir").toString();
  settings.strMayaCpuPoolId = map.value("mayacpupoolid").toString();
  return settings;
}

// The expected map: the golden base with a case's keys on top ("_remove"
// takes keys away; keys starting with "_" say something about the build).
QJsonObject Expand(QJsonObject base, const QJsonObject& delta)
{
  // Differs from Merge in its treatment of null: here a null is put in as an expected value, and
  // keys are taken away through "_remove". Keys such as "_roots" and "_log" are left out of the
  // map and read by golden() itself.
  for (auto it = delta.begin(); it != delta.end(); ++it) {
    if (it.key() == QLatin1String("_remove")) {
      for (const QJsonValue& key : it.value().toArray())
        base.remove(key.toString());
    } else if (!it.key().startsWith(QLatin1Char('_'))) {
      base.insert(it.key(), it.value());
    }
  }
  return base;
}

QJsonArray Sorted(const QJsonArray& array)
{
  // Elements that are not texts become empty strings here, so this suits lists of texts.
  // Duplicates are kept: a drive listed twice still differs from the same drive listed once.
  QStringList texts;
  for (const QJsonValue& value : array)
    texts.append(value.toString());
  texts.sort();
  return QJsonArray::fromStringList(texts);
}

QString Text(const QJsonValue& value)
{
  if (value.isObject())
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  if (value.isArray())
    return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
  // QJsonDocument holds an object or an array at its top, so a single value is wrapped in an
  // array. The brackets stay in the message, and the kinds can be told apart: [5] is a number,
  // ["5"] a text.
  return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

// Values, their kinds (number, boolean, text) included; "driver" as a set,
// "region" parsed from its text.
void Compare(const QJsonValue& actual, const QJsonValue& expected, const QString& strPath, QStringList& diffs)
{
  // The kind is checked first because the conversions further down hide a mismatch: toObject() on
  // a text gives an empty object. A number 1 and a text "1" are reported here, while 1 and 1.0 are
  // the same kind and equal.
  if (actual.type() != expected.type()) {
    diffs.append(QStringLiteral("%1: %2, expected %3").arg(strPath, Text(actual), Text(expected)));
    return;
  }
  if (actual.isObject()) {
    const QJsonObject a = actual.toObject();
    const QJsonObject e = expected.toObject();
    // The first loop walks the expected keys and finds missing or wrong ones; the second walks the
    // actual keys and finds those nobody expected. Both are needed, as neither sees the other's
    // differences.
    for (auto it = e.begin(); it != e.end(); ++it) {
      const QString strKey = strPath + QLatin1Char('/') + it.key();
      if (!a.contains(it.key())) {
        diffs.append(QStringLiteral("%1: missing").arg(strKey));
      } else if (it.key() == QLatin1String("driver")) {
        Compare(Sorted(a.value(it.key()).toArray()), Sorted(it.value().toArray()), strKey, diffs);
      } else if (it.key() == QLatin1String("region") && it.value().isArray()) {
        // The builder hands "region" over as a text that holds a JSON array, while the golden file
        // writes the array itself. Parsing the text makes its spacing irrelevant. A text that does
        // not parse gives an empty array and so differs from an expected array with elements.
        if (!a.value(it.key()).isString()) {
          diffs.append(QStringLiteral("%1: not a text").arg(strKey));
          continue;
        }
        Compare(QJsonDocument::fromJson(a.value(it.key()).toString().toUtf8()).array(), it.value(), strKey, diffs);
      } else {
        Compare(a.value(it.key()), it.value(), strKey, diffs);
      }
    }
    for (auto it = a.begin(); it != a.end(); ++it) {
      if (!e.contains(it.key()))
        diffs.append(QStringLiteral("%1/%2: not expected (%3)").arg(strPath, it.key(), Text(it.value())));
    }
  } else if (actual.isArray()) {
    const QJsonArray a = actual.toArray();
    const QJsonArray e = expected.toArray();
    // Arrays of different length are reported whole. Comparing them by index would run past the
    // shorter one, and an element added at the front would make the rest look wrong.
    if (a.size() != e.size()) {
      diffs.append(QStringLiteral("%1: %2, expected %3").arg(strPath, Text(a), Text(e)));
      return;
    }
    for (int i = 0; i < a.size(); ++i)
      Compare(a.at(i), e.at(i), QStringLiteral("%1[%2]").arg(strPath).arg(i), diffs);
  } else if (actual != expected) {
    diffs.append(QStringLiteral("%1: %2, expected %3").arg(strPath, Text(actual), Text(expected)));
  }
}

} // namespace

// The job descriptions against golden files written from the key tables,
// with small fixtures of worker values, analysis results and settings.
class tst_JobParams : public QObject
{
  Q_OBJECT

private slots:
  void golden_data();
  void golden();
  void arnoldText();
  void samePreRenderFrames_data();
  void samePreRenderFrames();
  void mergeLayer();
  void remoteCachePath_data();
  void remoteCachePath();
  void mayaProduct_data();
  void mayaProduct();
  void lookups();
};

void tst_JobParams::golden_data()
{
  QTest::addColumn<QString>("builder");
  QTest::addColumn<QString>("name");
  for (const QString& strBuilder : {QStringLiteral("max"), QStringLiteral("maya"), QStringLiteral("arnold")}) {
    const QJsonObject fixture = ReadJson(QStringLiteral("fixtures/%1.json").arg(strBuilder));
    const QJsonObject golden = ReadJson(QStringLiteral("golden/%1.json").arg(strBuilder));
    const QStringList names = fixture.value("cases").toObject().keys();
    // Fixtures and golden files must name the same cases, or a case would run without an expected
    // result. keys() is sorted on both sides, so the order in the files does not matter.
    QCOMPARE(golden.value("cases").toObject().keys(), names);
    for (const QString& strName : names)
      QTest::addRow("%s: %s", qPrintable(strBuilder), qPrintable(strName)) << strBuilder << strName;
  }
}

void tst_JobParams::golden()
{
  QFETCH(QString, builder);
  QFETCH(QString, name);
  const QJsonObject fixture = ReadJson(QStringLiteral("fixtures/%1.json").arg(builder));
  const QJsonObject golden = ReadJson(QStringLiteral("golden/%1.json").arg(builder));
  const QJsonObject base = fixture.value("base").toObject();
  const QJsonObject scene = fixture.value("cases").toObject().value(name).toObject();
  const QJsonObject delta = golden.value("cases").toObject().value(name).toObject();

  // The analysis is merged on its own, before the input, because Input() stores it in the same
  // structure that the builder receives.
  const QVariantMap mapAnalysis =
    Merge(base.value("analysis").toObject().toVariantMap(), scene.value("analysis").toObject());
  const VNJobInput input =
    Input(Merge(base.value("input").toObject().toVariantMap(), scene.value("input").toObject()), mapAnalysis);
  const VNRenderCoreSettings settings =
    Settings(Merge(base.value("settings").toObject().toVariantMap(), scene.value("settings").toObject()));
  QStringList lines;
  const auto log = [&lines](const QString& strLine) { lines.append(strLine); };

  QJsonObject actual;
  // Stays empty for arnold, whose builder returns text and no roots; the comparison of roots at
  // the end then expects an empty list for it.
  QSet<QString> setRoots;
  if (builder == QLatin1String("max")) {
    const VNJobResult result = VNJobParams::BuildMaxParameters(input, settings, log);
    actual = QJsonDocument::fromVariant(result.mapJob).object();
    setRoots = result.setRoots;
  } else if (builder == QLatin1String("maya")) {
    QVariantList lstLayers;
    const QVariantMap mapLayerBase = base.value("layer").toObject().toVariantMap();
    // A case's "layers" replaces the base's list as a whole. The elements that are objects are
    // then laid over the common layer, so they name their differences only; other elements pass
    // through as they are, which lets a case hand the builder a layer that is no map.
    const QJsonArray layers = scene.contains("layers") ? scene.value("layers").toArray() : base.value("layers").toArray();
    for (const QJsonValue& layer : layers)
      lstLayers.append(layer.isObject() ? QVariant(Merge(mapLayerBase, layer.toObject())) : layer.toVariant());
    const VNJobResult result = VNJobParams::BuildMayaParameters(lstLayers, input, settings, log);
    actual = QJsonDocument::fromVariant(result.mapJob).object();
    setRoots = result.setRoots;
  } else {
    // Parsed back so that arnold goes through the same comparison as the other builders. The exact
    // layout of the text is lost in this step and is checked by arnoldText().
    const QByteArray text = VNJobParams::BuildArnoldParameters(input, settings, log);
    QJsonParseError error{};
    actual = QJsonDocument::fromJson(text, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
  }

  QJsonObject expected = Expand(golden.value("base").toObject(), delta);
  // The golden file shortens its layers as the fixture does, so they are expanded over its common
  // layer before the comparison.
  if (expected.contains("layers")) {
    QJsonArray layers;
    for (const QJsonValue& layer : expected.value("layers").toArray())
      layers.append(Expand(golden.value("layer").toObject(), layer.toObject()));
    expected.insert("layers", layers);
  }
  QStringList diffs;
  Compare(actual, expected, QString(), diffs);
  QVERIFY2(diffs.isEmpty(), qPrintable(diffs.join(QLatin1Char('\n'))));

  // Asks contains() and not whether the list is empty: a case with an empty "_roots" expects no
  // roots, while a case without the key takes the file's common list.
  const QJsonArray roots = delta.contains("_roots") ? delta.value("_roots").toArray() : golden.value("roots").toArray();
  QStringList sltRoots = setRoots.values();
  sltRoots.sort();
  QCOMPARE(QJsonArray::fromStringList(sltRoots), Sorted(roots));
  // The listed lines must appear word for word, in whatever order; further lines in the log do no
  // harm.
  for (const QJsonValue& line : delta.value("_log").toArray())
    QVERIFY2(lines.contains(line.toString()), qPrintable(lines.join(QLatin1Char('\n'))));
}

void tst_JobParams::arnoldText()
{
  // The "job" field carries the text as QJsonDocument indents it.
  const QJsonObject base = ReadJson(QStringLiteral("fixtures/arnold.json")).value("base").toObject();
  // Compared byte by byte, so indentation, key order and line ends count here. It uses the base
  // fixture with no case on top, an empty analysis result and no log callback.
  const QByteArray text = VNJobParams::BuildArnoldParameters(
    Input(base.value("input").toObject().toVariantMap(), QVariantMap()),
    Settings(base.value("settings").toObject().toVariantMap()));
  QFile golden(DataDir() + QStringLiteral("/golden/arnold_1_to_100.txt"));
  QVERIFY(golden.open(QIODevice::ReadOnly));
  QCOMPARE(text, golden.readAll());
}

void tst_JobParams::samePreRenderFrames_data()
{
  QTest::addColumn<QVariantMap>("layer");
  QTest::addColumn<QList<int>>("frames");
  QTest::addColumn<bool>("same");

  // The maps grow from one another, and each copy is independent once a key is inserted. Together
  // the rows show the rule: a second or third frame that the layer lacks is skipped if the first
  // is there, and with no frames at all the three count as 0.
  const QVariantMap first{{"first_pre_frame", 1}};
  QVariantMap firstSecond = first;
  firstSecond.insert("second_pre_frame", 5);
  QVariantMap firstThird = first;
  firstThird.insert("third_pre_frame", 10);
  QVariantMap all = firstSecond;
  all.insert("third_pre_frame", 10);
  QTest::newRow("first only: the rest is not compared") << first << QList<int>{1, 7, 8} << true;
  QTest::newRow("first only, other first") << first << QList<int>{2, 5, 10} << false;
  QTest::newRow("first and second") << firstSecond << QList<int>{1, 5, 99} << true;
  QTest::newRow("first and second, other second") << firstSecond << QList<int>{1, 6, 10} << false;
  QTest::newRow("first and third") << firstThird << QList<int>{1, 77, 10} << true;
  QTest::newRow("first and third, other third") << firstThird << QList<int>{1, 5, 11} << false;
  QTest::newRow("all three") << all << QList<int>{1, 5, 10} << true;
  QTest::newRow("all three, other second") << all << QList<int>{1, 4, 10} << false;
  QTest::newRow("none: counted as 0") << QVariantMap() << QList<int>{0, 0, 0} << true;
  QTest::newRow("none, frames set") << QVariantMap() << QList<int>{0, 0, 3} << false;
}

void tst_JobParams::samePreRenderFrames()
{
  QFETCH(QVariantMap, layer);
  QFETCH(QList<int>, frames);
  QFETCH(bool, same);
  // Starts as the opposite of the expected answer, so a call that leaves it unwritten fails the
  // check.
  bool bSame = !same;
  VNJobParams::SamePreRenderFrames(layer, frames, bSame);
  QCOMPARE(bSame, same);
}

void tst_JobParams::mergeLayer()
{
  // Agrees with the second layer in size, renderer, frames and cameras but has prerender off. It
  // stands first in the list, so the search has to pass over it and go on.
  const QVariantMap other{{"layerId", "x"}, {"prerender", false}, {"imgWidth", 640}, {"imgHeight", 480},
                          {"renderType", "arnold"}, {"frameSettings", "1-10x1a1"}, {"cameras", QVariantList{"c1"}}};
  // Carries a first and a third pre-render frame but no second, so the 5 in the frames passed
  // below is not compared and the layer can still match.
  QVariantMap map{{"layerId", "a"}, {"prerender", true}, {"first_pre_frame", 1}, {"third_pre_frame", 10},
                  {"imgWidth", 640}, {"imgHeight", 480}, {"renderType", "arnold"}, {"frameSettings", "1-10x1a1"},
                  {"cameras", QVariantList{"c1"}}};
  QVariantList result{other, map};
  bool bMerged = false;
  const QList<int> frames{1, 5, 10};
  auto merge = [&](const QString& strName, const QString& strRenderer, const QString& strFrames,
                   const QVariantList& cameras, bool bDefault) {
    VNJobParams::MergeLayer(strName, result, bMerged, strRenderer, strFrames, 640, 480, true, frames, cameras, bDefault);
  };

  // The three refused calls each change one thing against the layer: the renderer, the frames per
  // task, then the cameras. The list must come out of them unchanged.
  merge("b", "redshift", "1-10x1a1", QVariantList{"c1"}, true);
  QVERIFY(!bMerged);
  merge("b", "arnold", "1-10x1a2", QVariantList{"c1"}, true);
  QVERIFY(!bMerged);
  merge("b", "arnold", "1-10x1a1", QVariantList{"c2"}, false);
  QVERIFY(!bMerged);
  QCOMPARE(result, (QVariantList{other, map}));

  // Other cameras count only when the layer's own choice is asked for.
  merge("b", "arnold", "1-10x1a1", QVariantList{"c2"}, true);
  QVERIFY(bMerged);
  merge("c", "arnold", "1-10x1a1", QVariantList{"c1"}, false);
  QVERIFY(bMerged);
  QCOMPARE(result.value(0), QVariant(other));
  // A merge appends the new name to layerId with a comma and touches nothing else; even the camera
  // list keeps "c1", though "b" came with "c2".
  map.insert("layerId", "a,b,c");
  QCOMPARE(result.value(1), QVariant(map));
}

void tst_JobParams::remoteCachePath_data()
{
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("remote");
  QTest::addColumn<QStringList>("roots");

  // The path splits into a root, which joins the set, and a rest, which is returned. For a server
  // path the root is the host alone, so the share name stays at the front of the rest:
  // /share/cache/a.vrmap.
  QTest::newRow("share") << "\\\\fileserver\\share\\cache\\a.vrmap" << "/share/cache/a.vrmap"
                         << QStringList{"//fileserver"};
  QTest::newRow("drive") << "D:\\cache\\a.vrmap" << "/cache/a.vrmap" << QStringList{"D:"};
  QTest::newRow("forward slashes") << "D:/cache/a.vrmap" << "/cache/a.vrmap" << QStringList{"D:"};
  QTest::newRow("dots resolved") << "D:\\cache\\.\\old\\..\\a.vrmap" << "/cache/a.vrmap" << QStringList{"D:"};
  QTest::newRow("share dots resolved") << "\\\\fs\\share\\x\\..\\a.vrmap" << "/share/a.vrmap" << QStringList{"//fs"};
  QTest::newRow("above the drive") << "D:\\cache\\..\\..\\a.vrmap" << "" << QStringList();
  // The share is the floor for "..", although the root is just the host. The climb from \\fs\share
  // to another share gives an empty path and adds no root.
  QTest::newRow("above the share") << "\\\\fs\\share\\..\\other\\a.vrmap" << "" << QStringList();
  QTest::newRow("empty") << "" << "" << QStringList();
  // Without a drive there is no root to cut off.
  QTest::newRow("file name only") << "irr.vrmap" << "irr.vrmap" << QStringList();
  QTest::newRow("relative folder") << "cache\\irr.vrmap" << "cache/irr.vrmap" << QStringList();
}

void tst_JobParams::remoteCachePath()
{
  QFETCH(QString, path);
  QFETCH(QString, remote);
  QFETCH(QStringList, roots);
  // Starts with an entry of its own, which has to be there afterwards: the call adds to the set
  // and does not replace it. That is why "C:" joins the expected roots below.
  QSet<QString> setRoots{"C:"};
  QStringList lines;
  QCOMPARE(VNJobParams::RemoteCachePath(path, setRoots, [&lines](const QString& strLine) { lines.append(strLine); }),
           remote);
  roots.append("C:");
  // A QSet has no fixed order, so both lists are sorted before they are compared.
  QStringList sltRoots = setRoots.values();
  sltRoots.sort();
  roots.sort();
  QCOMPARE(sltRoots, roots);
  // The first log line shows the path as it was passed in, backslashes and dots included. A path
  // that is not empty is followed by exactly one more line, also when it is refused.
  QCOMPARE(lines.value(0), QStringLiteral("xxxxxxxx: %1").arg(path));
  if (!path.isEmpty())
    QCOMPARE(lines.size(), 2);
}

void tst_JobParams::mayaProduct_data()
{
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("product");
  QTest::addRow("ascii scene") << DataDir() + "/fixtures/shot.ma" << "Maya 2018";
  QTest::addRow("binary scene") << DataDir() + "/fixtures/shot.mb" << "Maya 2019";
  QTest::addRow("missing file") << DataDir() + "/fixtures/none.ma" << "";
  // A readable file without the product entry gives the same empty text as a missing file.
  QTest::addRow("no product") << DataDir() + "/fixtures/maya.json" << "";
  // Filled in by mayaProduct: the word across the first pass's border.
  QTest::addRow("across the 1024-byte border") << "border.ma" << "Maya 2020";
}

void tst_JobParams::mayaProduct()
{
  QFETCH(QString, file);
  QFETCH(QString, product);
  QTemporaryDir dir;
  if (file == QLatin1String("border.ma")) {
    // Needed by this row alone; the others read fixtures. The bare file name is then replaced by
    // its full path in the temporary folder.
    QVERIFY(dir.isValid());
    file = dir.filePath(file);
    QFile scene(file);
    QVERIFY(scene.open(QIODevice::WriteOnly));
    // "pro" lies before the border at 1024, "duct" after it.
    QByteArray content(1020 - 10, '/');
    content += "\nfileInfo ";
    // 1010 slashes and the ten characters of "\nfileInfo " make 1020. The quote and "pro" fill
    // bytes 1020 to 1023, and "duct" begins at 1024, so a reader that searches block by block
    // without an overlap would miss the word.
    QCOMPARE(content.size(), 1020);
    content += "\"product\" \"Maya 2020\";\n";
    scene.write(content);
    // Closed before the read, so that the content is on disk and not in the buffer of the QFile.
    scene.close();
  }
  QCOMPARE(VNJobParams::ReadMayaProduct(file), product);
}

void tst_JobParams::lookups()
{
  // An entry is a name to return and a name to compare, joined by "&". "ARNOLD" and "v-ray" match
  // their second halves in another case and give back the first halves.
  const QStringList renders{"mentalRay&mentalray", "broken", "arnold&Arnold", "vray&V-Ray"};
  QCOMPARE(VNJobParams::FindRenderName(renders, "ARNOLD"), QStringLiteral("arnold"));
  QCOMPARE(VNJobParams::FindRenderName(renders, "v-ray"), QStringLiteral("vray"));
  QCOMPARE(VNJobParams::FindRenderName(renders, "redshift"), QStringLiteral("file"));
  // An entry without "&" is passed over even when its text equals the name asked for, so the
  // answer is the same "file" as for an unknown renderer.
  QCOMPARE(VNJobParams::FindRenderName(renders, "broken"), QStringLiteral("file"));
  QCOMPARE(VNJobParams::FindRenderName(QStringList(), "arnold"), QStringLiteral("file"));

  const QStringList software{"Maya 2016&maya2016", "Maya 2017&maya2017", "Maya 2018&maya2018"};
  QCOMPARE(VNJobParams::FindSoftwareName(software, "2017"), QStringLiteral("Maya 2017"));
  // The search covers the half after "&" too: "maya" in lower case occurs in "maya2016" but not in
  // "Maya 2016". All three entries would match, and the first one wins.
  QCOMPARE(VNJobParams::FindSoftwareName(software, "maya"), QStringLiteral("Maya 2016"));
  // Contained, with case: no match falls back to the last element.
  QCOMPARE(VNJobParams::FindSoftwareName(software, "MAYA2016"), QStringLiteral("Maya 2018"));
  QCOMPARE(VNJobParams::FindSoftwareName(software, "2019"), QStringLiteral("Maya 2018"));
  // With an empty list there is no last element to fall back to, and the result is an empty text.
  QCOMPARE(VNJobParams::FindSoftwareName(QStringList(), "2019"), QString());
}

QTEST_APPLESS_MAIN(tst_JobParams)
#include "tst_jobparams.moc"
