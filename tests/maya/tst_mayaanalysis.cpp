// The demo analyser (the Maya stand-in reading scenes itself), run as the
// Maya service runs it: a generated script below a program folder names the
// result file. Its results are read back the way the submission reads them.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Milliseconds Analyse() waits for the analyser; a run that takes longer is killed and counts as
// having no result.
const int RUN_MS = 20000;

QString StandIn()
{
  // cleanPath folds the ".." textually, so a folder "x/bin" gives "x/standins/maya_standin"
  // without looking at the disk.
  return QDir::cleanPath(qEnvironmentVariable("VNS_TEST_BIN") + "/../standins/maya_standin");
}

QString DemoScenes()
{
  return qEnvironmentVariable("VNS_SOURCE_DIR") + "/demo/scenes";
}

bool Write(const QString& strPath, const QByteArray& content)
{
  // The result of mkpath can go unread: if the folder is not there, open() fails and Write()
  // returns false. The file is closed when the function returns, so another process can then read
  // it.
  QDir().mkpath(QFileInfo(strPath).path());
  QFile file(strPath);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The submission's reading of a result: every "/" becomes "\", every "\"
// two, then JSON.
QJsonObject AsSubmissionReadsIt(QByteArray text)
{
  // The order matters: the separators are turned first so that the second step doubles them too.
  // "a/b" becomes "a\b", then "a\\b", which JSON reads as a\b. Text that does not parse gives an
  // empty object.
  text.replace('/', '\\');
  text.replace("\\", "\\\\");
  return QJsonDocument::fromJson(text).object();
}

// Keeps the order of the result's list, which the tests compare. A list that is absent gives no
// paths, while an entry without strKey gives an empty string and so still counts.
QStringList Paths(const QJsonObject& result, const QString& strList, const QString& strKey)
{
  QStringList paths;
  for (const QJsonValue& entry : result.value(strList).toArray())
    paths.append(entry.toObject().value(strKey).toString());
  return paths;
}

// "Z:\a\b" for the local /a/b: the Windows form the client reads back.
QString OnZ(const QString& strLocal)
{
  // replace() changes the string it is called on, hence the copy of the const argument.
  return QStringLiteral("Z:") + QString(strLocal).replace('/', '\\');
}

const char SCENE_HEAD[] = "//Maya ASCII 2020 scene\nrequires maya \"2020\";\n";

} // namespace

class tst_MayaAnalysis : public QObject
{
  Q_OBJECT

private slots:
  void demoScenes();
  void settingsAndLayers();
  void fileNamesResolved_data();
  void fileNamesResolved();
  void refusedScenes_data();
  void refusedScenes();

private:
  // Runs the analyser on strScene; the result file's text.
  QByteArray Analyse(const QString& strScene, const QString& strProject = QString(), int* pExit = nullptr);

  // Shared by every test and data row, and deleted with the test object. Files left here by one
  // run are still there for the next, so Analyse() clears the old result and fileNamesResolved()
  // removes its drive table.
  QTemporaryDir m_program;
};

QByteArray tst_MayaAnalysis::Analyse(const QString& strScene, const QString& strProject, int* pExit)
{
  const QString strResult = m_program.filePath("mayaanlysis/job.ana");
  const QString strScript = m_program.filePath("mayaanlysis/job.parse");
  // The result has the same name in each run. Without this, a run that wrote nothing would hand
  // back the previous scene's result.
  QFile::remove(strResult);
  if (!Write(strScript, "global string $AnaFilename = \"" + strResult.toUtf8() + "\";\n// analyzer\n"))
    return QByteArray();
  QProcess process;
  // With no project given, the scene's own folder serves as the project.
  process.start(StandIn(), {"-file", strScene, "-proj", strProject.isEmpty() ? QFileInfo(strScene).path() : strProject,
                            "-noAutoloadPlugins", "-script", strScript});
  // This is also false when the program could not be started. After a timeout the second wait lets
  // the killed process end before the QProcess is destroyed.
  if (!process.waitForFinished(RUN_MS)) {
    process.kill();
    process.waitForFinished();
    return QByteArray();
  }
  // Set only once the process has finished; on the earlier returns the caller's value stays as it
  // was.
  if (pExit)
    *pExit = process.exitCode();
  // The result is read whatever the exit code, since a refused scene exits with 1 and still writes
  // one. No result file gives an empty array.
  QFile result(strResult);
  return result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
}

// The demo's scenes: shot_010 with its two textures (one through the
// referenced scene) and the reference, shot_020 missing one texture.
void tst_MayaAnalysis::demoScenes()
{
  // The expected paths are compared as text, so links and ".." are resolved before the folder is
  // given to the analyser and used to build them.
  const QString strScenes = QFileInfo(DemoScenes()).canonicalFilePath();
  const QByteArray text = Analyse(strScenes + "/shot_010.ma");
  const QJsonObject result = AsSubmissionReadsIt(text);
  // Checked first, with the raw text as the message: on an empty object the comparisons below
  // would only show zeros and empty strings.
  QVERIFY2(!result.isEmpty(), text.constData());
  QCOMPARE(result.value("application").toString(), QString("maya2020"));
  QCOMPARE(result.value("startFrame").toInt(), 1);
  QCOMPARE(result.value("endFrame").toInt(), 10);
  QCOMPARE(result.value("width").toInt(), 320);
  QCOMPARE(result.value("height").toInt(), 180);
  QCOMPARE(result.value("imageFormat").toString(), QString("png"));
  QCOMPARE(result.value("renderer").toString(), QString("arnold"));
  QCOMPARE(Paths(result, "fileTextures", "filePath"),
           QStringList({OnZ(strScenes + "/textures/wood.png"), OnZ(strScenes + "/textures/metal.png")}));
  QCOMPARE(Paths(result, "referenceFile", "referencePath"), QStringList{OnZ(strScenes + "/props.ma")});
  QVERIFY(result.value("missingFiles").toArray().isEmpty());
  // Cameras that are not renderable may be listed too; only the renderable ones are compared.
  QStringList renderable;
  for (const QJsonValue& camera : result.value("cameras").toArray()) {
    if (camera.toObject().value("renderable").toBool())
      renderable.append(camera.toObject().value("cameraName").toString());
  }
  QCOMPARE(renderable, QStringList{"shotCam"});

  const QJsonObject missing = AsSubmissionReadsIt(Analyse(strScenes + "/shot_020.ma"));
  QCOMPARE(Paths(missing, "missingFiles", "filePath"), QStringList{OnZ(strScenes + "/textures/marble.png")});
  QCOMPARE(Paths(missing, "fileTextures", "filePath").size(), 2);
  QCOMPARE(missing.value("endFrame").toInt(), 5);
}

// Render globals, resolution and layers; what a scene leaves out takes
// Maya's defaults.
void tst_MayaAnalysis::settingsAndLayers()
{
  QTemporaryDir dir;
  const QString strScene = dir.filePath("layers.ma");
  // The scene sets neither renderer nor resolution, so mayaSoftware and 640 below are defaults.
  // The frame range, step, padding and prefix are set once, on the render globals, and expected
  // again on the layer. An ".outf" of 8 is expected as jpg.
  QVERIFY(Write(strScene, QByteArray(SCENE_HEAD) +
                              "createNode renderLayer -n \"defaultRenderLayer\";\n"
                              "\tsetAttr \".rndr\" no;\n"
                              "createNode renderLayer -n \"beauty\";\n"
                              "createNode renderLayer -n \"shadow\";\n"
                              "select -ne :defaultRenderGlobals;\n"
                              "\tsetAttr \".fs\" 101;\n\tsetAttr \".ef\" 120;\n\tsetAttr \".bfs\" 5;\n"
                              "\tsetAttr \".outf\" 8;\n\tsetAttr \".pad\" 3;\n"
                              "\tsetAttr \".ifp\" -type \"string\" \"shots/<Layer>\";\n"));
  const QJsonObject result = AsSubmissionReadsIt(Analyse(strScene));
  QCOMPARE(result.value("renderer").toString(), QString("mayaSoftware"));
  QCOMPARE(result.value("width").toInt(), 640);
  QCOMPARE(result.value("imageFormat").toString(), QString("jpg"));
  const QJsonArray layers = result.value("renderLayers").toArray();
  // The default layer counts as well, and layers come in the order the scene creates them, so
  // index 1 is "beauty". That layer sets no ".rndr" and is expected to be renderable.
  QCOMPARE(layers.size(), 3);
  QCOMPARE(layers.at(0).toObject().value("renderable").toBool(), false);
  const QJsonObject beauty = layers.at(1).toObject();
  QCOMPARE(beauty.value("layerName").toString(), QString("beauty"));
  QCOMPARE(beauty.value("renderable").toBool(), true);
  QCOMPARE(beauty.value("startFrame").toInt(), 101);
  QCOMPARE(beauty.value("endFrame").toInt(), 120);
  QCOMPARE(beauty.value("byFrameStep").toInt(), 5);
  QCOMPARE(beauty.value("framePadding").toInt(), 3);
  // The prefix's "/" is the only separator the submission turns round.
  QCOMPARE(beauty.value("outputFilePrefix").toString(), QString("shots\\<Layer>"));
}

void tst_MayaAnalysis::fileNamesResolved_data()
{
  QTest::addColumn<QByteArray>("scene");
  QTest::addColumn<QStringList>("textures");   // below the scene's folder, "@" the project folder
  QTest::addColumn<QStringList>("expected");   // the same way; "C:" the drive the table maps
  QTest::addColumn<QStringList>("missing");

  // tex/a.png exists in both folders and the project's copy must win; tex/b.png exists only beside
  // the scene.
  QTest::newRow("project first, then beside the scene")
    << QByteArray("createNode file -n \"a\";\n\tsetAttr \".ftn\" -type \"string\" \"tex/a.png\";\n"
                  "createNode file -n \"b\";\n\tsetAttr \".ftn\" -type \"string\" \"tex/b.png\";\n")
    << QStringList{"@tex/a.png", "tex/a.png", "tex/b.png"} << QStringList{"@tex/a.png", "tex/b.png"}
    << QStringList();
  // A missing texture stays in the texture list as well as in the missing one, and its path is
  // given below the scene's folder, not the project's.
  QTest::newRow("a name listed twice counts once, a missing one is listed")
    << QByteArray("createNode file -n \"a\";\n\tsetAttr \".ftn\" -type \"string\" \"tex/a.png\";\n"
                  "createNode file -n \"b\";\n\tsetAttr \".ftn\" -type \"string\" \"tex/a.png\";\n"
                  "createNode file -n \"c\";\n\tsetAttr \".ftn\" -type \"string\" \"tex/gone.png\";\n")
    << QStringList{"tex/a.png"} << QStringList{"tex/a.png", "tex/gone.png"} << QStringList{"tex/gone.png"};
  // The result keeps the C: path as the scene has it. The empty missing list shows that the file
  // was looked up through the table, in the scenes folder.
  QTest::newRow("a Windows path goes through the drive table")
    << QByteArray("createNode file -n \"a\";\n\tsetAttr \".ftn\" -type \"string\" \"C:/tex/a.png\";\n")
    << QStringList{"tex/a.png"} << QStringList{"C:tex/a.png"} << QStringList();
  // a.ma references b.ma, which references a.ma back. The run must end, with each texture listed
  // once and the scene's own before the referenced one's.
  QTest::newRow("scenes referencing each other are read once")
    << QByteArray("file -r -ns \"b\" -rfn \"bRN\" \"b.ma\";\n"
                  "createNode file -n \"a\";\n\tsetAttr \".ftn\" -type \"string\" \"tex/a.png\";\n")
    << QStringList{"tex/a.png", "tex/b.png"} << QStringList{"tex/a.png", "tex/b.png"} << QStringList();
}

void tst_MayaAnalysis::fileNamesResolved()
{
  QFETCH(QByteArray, scene);
  QFETCH(QStringList, textures);
  QFETCH(QStringList, expected);
  QFETCH(QStringList, missing);
  QTemporaryDir dir;
  const QString strRoot = QFileInfo(dir.path()).canonicalFilePath();
  const QString strScenes = strRoot + "/scenes";
  const QString strProject = strRoot + "/project";
  // Where a row's name lies on disk: "@tex/a.png" is project/tex/a.png, while "C:tex/a.png" and
  // "tex/a.png" are both scenes/tex/a.png.
  const auto local = [&](const QString& strName) {
    if (strName.startsWith('@'))
      return strProject + "/" + strName.mid(1);
    if (strName.startsWith("C:"))
      return strScenes + "/" + strName.mid(2);
    return strScenes + "/" + strName;
  };
  // The path expected in the result: "C:tex/a.png" becomes "C:\tex\a.png", and other names become
  // the Z: form of their local path.
  const auto windows = [&](const QString& strName) {
    return strName.startsWith("C:") ? "C:\\" + strName.mid(2).replace('/', '\\') : OnZ(local(strName));
  };
  for (const QString& strName : textures)
    QVERIFY(Write(local(strName), strName.toUtf8()));
  QVERIFY(Write(strScenes + "/a.ma", QByteArray(SCENE_HEAD) + scene));
  // Written for every row, but only the last row's scene references it.
  QVERIFY(Write(strScenes + "/b.ma", QByteArray(SCENE_HEAD) + "file -r -ns \"a\" -rfn \"aRN\" \"a.ma\";\n"
                                     "createNode file -n \"b\";\n\tsetAttr \".ftn\" -type \"string\" \"tex/b.png\";\n"));
  // The drive table, when a row names its drive, maps C: to the scenes.
  const bool bTable = !expected.filter(QRegularExpression("^C:")).isEmpty();
  const QString strTable = m_program.filePath("Data/drives.ini");
  QVERIFY(!bTable || Write(strTable, "[drives]\nC=" + strScenes.toUtf8() + "\n"));
  const QJsonObject result = AsSubmissionReadsIt(Analyse(strScenes + "/a.ma", strProject));
  // The program folder outlives the row, so a table left behind would map C: for later runs too.
  QVERIFY(!bTable || QFile::remove(strTable));
  QStringList expectedPaths, missingPaths;
  for (const QString& strName : expected)
    expectedPaths.append(windows(strName));
  for (const QString& strName : missing)
    missingPaths.append(windows(strName));
  QCOMPARE(Paths(result, "fileTextures", "filePath"), expectedPaths);
  QCOMPARE(Paths(result, "missingFiles", "filePath"), missingPaths);
}

void tst_MayaAnalysis::refusedScenes_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("error");

  // The length is given because the content holds zero bytes; without it the array would end after
  // "FOR8".
  QTest::newRow("binary scene") << "shot.mb" << QByteArray("FOR8\0\0\0\0", 8)
                                << "needs Maya to analyse binary scenes";
  // The name says ASCII and the content says binary: the content must decide.
  QTest::newRow("binary scene named .ma") << "shot.ma" << QByteArray("FOR4\0\0\0\x10", 8)
                                          << "needs Maya to analyse binary scenes";
  QTest::newRow("not a Maya scene") << "notes.ma" << QByteArray("hello\n") << "not a Maya ASCII scene";
}

// What the analyser cannot read gets a result the submission refuses (no
// "application"), with the reason in it and on the analyser's error output.
void tst_MayaAnalysis::refusedScenes()
{
  QFETCH(QString, name);
  QFETCH(QByteArray, content);
  QFETCH(QString, error);
  QTemporaryDir dir;
  QVERIFY(Write(dir.filePath(name), content));
  // A value the analyser is not expected to return, so a run that never finished cannot pass the
  // exit code check below.
  int nExit = -1;
  const QByteArray text = Analyse(dir.filePath(name), QString(), &nExit);
  const QJsonObject result = AsSubmissionReadsIt(text);
  QCOMPARE(result.value("error").toString(), error);
  QVERIFY(!result.contains("application"));
  QCOMPARE(nExit, 1);
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include has to follow
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_MayaAnalysis)
#include "tst_mayaanalysis.moc"
