#include "vns_rendercore.h"
#include "vns_rendercorefixture.h"
#include "vns_rendercoreinterface.h"
#include "vns_signalwait.h"
#include "vns_drivetable.h"
#include "vns_testfiles.h"

#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

const int FLOW_WAIT_MS = 30000;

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

// Rows of every scene, taken whenever an analysis service answers: the
// answered scene analyses alone, the later ones still wait.
class AnswerWatch : public QObject
{
  Q_OBJECT

public:
  AnswerWatch(VNRenderCoreFixture& fixture, const QStringList& scenes) : m_fixture(fixture), m_scenes(scenes) {}

  struct Seen
  {
    QString strHolder;
    QList<QVariantMap> rows;
  };
  QList<Seen> Take()
  {
    QMutexLocker locker(&m_mutex);
    return m_seen;
  }

public slots:
  void Answered()
  {
    Seen seen;
    seen.strHolder = m_fixture.Core()->AnalysisGate().Holder();
    for (const QString& strScene : m_scenes)
      seen.rows.append(m_fixture.Service()->GetSubmitInfo(strScene));
    QMutexLocker locker(&m_mutex);
    m_seen.append(seen);
  }

private:
  VNRenderCoreFixture& m_fixture;
  QStringList m_scenes;
  QMutex m_mutex; // guards m_seen: Maya answers in the worker's thread
  QList<Seen> m_seen;
};

} // namespace

// Scenes added to the render core, analysed by the Maya service (answering
// from result files written beforehand, or running the stand-in Maya) and by
// the 3ds Max stand-in, one at a time.
class tst_SubmitFlow : public QObject
{
  Q_OBJECT

private slots:
  void analysisInPathOrder();
  void analysisFailures();
  void recheckHoldAndPause();
  void recheckWhileQueued();

private:
  bool Prepare(VNRenderCoreFixture& fixture);
  QString WriteMayaResult(VNRenderCoreFixture& fixture, const QString& strScene, const QString& strLocal,
                          const QByteArray& result);
};

bool tst_SubmitFlow::Prepare(VNRenderCoreFixture& fixture)
{
  fixture.SetMainValue("maya/imagesuffix", QStringList{"exr", "tif"});
  if (!fixture.Start())
    return false;
  const QString strRoot = fixture.ProgramFolder();
  if (!VNWriteDriveTable(strRoot + "/Data/drives.ini", strRoot + "/scenes/drive_c") ||
      !VNWriteFile(strRoot + "/scripts/analyze.mel", "// analyzer\n"))
    return false;
  const QString strStandIn = QDir::cleanPath(qEnvironmentVariable("VNS_TEST_BIN") + "/../standins/maya_standin");
  QMetaObject::invokeMethod(fixture.ServiceObject("VNMayaInterface"), "AddAnalyzer", Qt::DirectConnection,
                            Q_ARG(QString, "Maya2020"), Q_ARG(QString, strStandIn));
  if (!fixture.SignIn())
    return false;
  return QTest::qWaitFor(
    [&fixture]() {
      return fixture.Core()->IsRendererSupported("Maya2020") && fixture.Core()->IsRendererSupported("3dsmax2020");
    },
    10000);
}

QString tst_SubmitFlow::WriteMayaResult(VNRenderCoreFixture& fixture, const QString& strScene,
                                        const QString& strLocal, const QByteArray& result)
{
  const QString strJobId = ShellJobId(strScene, strLocal);
  if (strJobId.size() != 32 || !VNWriteFile(fixture.ProgramFolder() + "/mayaanlysis/" + strJobId + ".ana", result))
    return QString();
  return strJobId;
}

void tst_SubmitFlow::analysisInPathOrder()
{
  VNRenderCoreFixture fixture;
  fixture.SetUsersValue("vns.account.ann/defaultmaya", "Maya2020");
  fixture.SetUsersValue("vns.account.ann/defaultmax", "3dsmax2020");
  fixture.SetUsersValue("vns.account.ann/mayacpuframestask", 3);
  fixture.SetUsersValue("vns.account.ann/mayagpuframestask", 2);
  fixture.SetUsersValue("vns.account.ann/graphics", 4);
  fixture.SetUsersValue("vns.account.ann/maxcpuframestask", 5);
  QVERIFY2(Prepare(fixture), qPrintable(fixture.ErrorString()));

  // One Maya scene on drive C:, named the Windows way; one elsewhere; a 3ds
  // Max scene. Path order: the two local paths, then C:.
  const QString strOnC = "C:\\proj\\scenes\\a.mb";
  const QString strOnCLocal = fixture.MakeScene("drive_c/proj/scenes/a.mb");
  const QString strMaya = fixture.MakeScene("other/b.mb");
  const QString strMax = fixture.MakeScene("max/c.max");
  QVERIFY(!WriteMayaResult(fixture, strOnC, strOnCLocal, R"({"application": "maya2020",
      "startFrame": 1, "endFrame": 10, "width": 1920, "height": 1080, "imageFormat": "exr",
      "renderLayers": [
        {"renderable": true, "layerName": "beauty", "renderer": "arnold", "imageFormat": "tif",
         "startFrame": 1, "endFrame": 10, "width": 1920, "height": 1080},
        {"renderable": true, "layerName": "fx", "renderer": "redshift", "imageFormat": "exr",
         "startFrame": 2, "endFrame": 4, "width": 960, "height": 540},
        {"renderable": false, "layerName": "off", "renderer": "arnold"}],
      "errors": {"errorLayer": [{"layerName": "broken"}]}})")
               .isEmpty());
  QVERIFY(!WriteMayaResult(fixture, strMaya, strMaya,
                           R"({"application": "maya2020", "startFrame": 5, "endFrame": 6, "renderLayers": []})")
               .isEmpty());
  QVERIFY(VNWriteFile(strMax + ".json", R"({"result": {"application": "3dsmax2020", "rendTimeType": 3,
      "rendStart": 2, "rendEnd": 8, "renderWidth": 640, "renderHeight": 360, "rendOutputFileExtension": "png",
      "cameras": [{"cameraName": "cam1", "isActive": true}, {"cameraName": "cam2", "isActive": false}],
      "missingFiles": [{"filePath": "D:/maps/a.png"}, {"filePath": "D:/maps/b.png"}, {"filePath": "D:/maps/a.png"}]}})"));

  const QStringList scenes{strMax, strMaya, strOnC};
  AnswerWatch watch(fixture, scenes);
  QVERIFY(connect(fixture.ServiceObject("VNMayaInterface"), SIGNAL(error(QString, VN_SUBMIT_ERROR, QString)), &watch,
                  SLOT(Answered()), Qt::DirectConnection));
  QVERIFY(connect(fixture.ServiceObject("VN3dsmaxInterface"), SIGNAL(error(QString, VN_SUBMIT_ERROR, QString)),
                  &watch, SLOT(Answered()), Qt::DirectConnection));
  QSignalSpy started(fixture.Service(), SIGNAL(initialSubmit(QString)));

  fixture.Service()->AddSubmitFiles({strOnC, strMaya, strMax});
  QCOMPARE(fixture.Service()->GetSubmitList(), scenes);
  // The farm lacks each scene and the program folder has no 7z: each rests
  // at its packing.
  const QString strResting = "Compress error";
  for (const QString& strScene : scenes)
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitInfo(strScene).value("errorMsg").toString(), strResting,
                              FLOW_WAIT_MS);

  // Started in path order, each when the one before had answered.
  QCOMPARE(started.size(), 3);
  for (int i = 0; i < 3; ++i)
    QCOMPARE(started.at(i).at(0).toString(), scenes.at(i));
  const QList<AnswerWatch::Seen> seen = watch.Take();
  QCOMPARE(seen.size(), 3);
  for (int i = 0; i < 3; ++i) {
    QCOMPARE(seen.at(i).strHolder, scenes.at(i));
    const QVariantMap analysing = seen.at(i).rows.at(i);
    QCOMPARE(analysing.value("status").toInt(), 1);
    QCOMPARE(analysing.value("progress").toInt(), 0);
    QVERIFY(QDateTime::fromString(analysing.value("startTime").toString(), "yyyy-MM-dd hh:mm:ss").isValid());
    for (int j = i + 1; j < 3; ++j)
      QCOMPARE(seen.at(i).rows.at(j).value("status").toInt(), 0);
  }
  for (const QString& strScene : scenes) {
    const QVariantMap row = fixture.Service()->GetSubmitInfo(strScene);
    QCOMPARE(row.value("status").toInt(), 2);
    QCOMPARE(row.value("progress").toInt(), 30);
    QCOMPARE(row.value("errorCode").toInt(), 2);
  }
  QVERIFY(fixture.Core()->AnalysisGate().IsOpen());

  // The arguments and errors the results gave.
  const QVariantMap onC = fixture.Service()->GetArgument(strOnC);
  QCOMPARE(onC.value("startFrame").toInt(), 1);
  QCOMPARE(onC.value("endFrame").toInt(), 10);
  QCOMPARE(onC.value("width").toInt(), 1920);
  QCOMPARE(onC.value("outputfmt").toString(), QString("exr"));
  QCOMPARE(onC.value("cardNumber").toInt(), 4);
  const QVariantList cpu = onC.value("layers").toMap().value("CPU").toList();
  const QVariantList gpu = onC.value("layers").toMap().value("GPU").toList();
  QCOMPARE(cpu.size(), 1);
  QCOMPARE(gpu.size(), 1);
  QCOMPARE(cpu.first().toMap().value("layerName").toString(), QString("beauty"));
  QCOMPARE(cpu.first().toMap().value("outputfmt").toString(), QString("tif"));
  QCOMPARE(cpu.first().toMap().value("framesSubTask").toInt(), 3);
  QCOMPARE(gpu.first().toMap().value("layerName").toString(), QString("fx"));
  QCOMPARE(gpu.first().toMap().value("framesSubTask").toInt(), 2);
  QCOMPARE(gpu.first().toMap().value("cardNumber").toInt(), 4);
  QCOMPARE(gpu.first().toMap().value("endFrame").toInt(), 4);
  QCOMPARE(fixture.Service()->GetSubmitInfo(strOnC).value("analyzeErrors").toMap().value("errorLayer").toStringList(),
           QStringList{"broken"});

  const QVariantMap maya = fixture.Service()->GetArgument(strMaya);
  QCOMPARE(maya.value("startFrame").toInt(), 5);
  QCOMPARE(maya.value("endFrame").toInt(), 6);
  QCOMPARE(maya.value("height").toInt(), 100);

  const QVariantMap max = fixture.Service()->GetArgument(strMax);
  QCOMPARE(max.value("startFrame").toInt(), 2);
  QCOMPARE(max.value("endFrame").toInt(), 8);
  QCOMPARE(max.value("width").toInt(), 640);
  QCOMPARE(max.value("outputfmt").toString(), QString("png"));
  QCOMPARE(max.value("framesSubTask").toInt(), 5);
  QCOMPARE(max.value("cameras").toMap().keys(), (QStringList{"cam1", "cam2"}));
  QCOMPARE(max.value("cameras").toMap().value("cam1").toMap().value("selected").toBool(), true);
  QCOMPARE(fixture.Service()->GetSubmitInfo(strMax).value("analyzeErrors").toMap().value("missingFiles").toStringList(),
           (QStringList{"D:\\maps\\a.png", "D:\\maps\\b.png"}));
}

void tst_SubmitFlow::analysisFailures()
{
  VNRenderCoreFixture fixture;
  fixture.SetUsersValue("vns.account.ann/defaultmaya", "Maya2020");
  QVERIFY2(Prepare(fixture), qPrintable(fixture.ErrorString()));
  VNThreadSignalSpy mayaAnswers(fixture.ServiceObject("VNMayaInterface"),
                                SIGNAL(error(QString, VN_SUBMIT_ERROR, QString)));

  struct Case
  {
    QString strScene;
    QString strMessage; // empty: the Maya service's own text
    int nCode;
  };
  const QString strNoSoftware = "No suitable software for analyzing this file";
  // Accepted, it rests at its packing: the program folder has no 7z.
  const QString strResting = "Compress error";
  QList<Case> cases;
  // The stand-in Maya dies: the service's failure text.
  cases.append({fixture.MakeScene("f1.mb", "standin: crash\n"), QString(), 1});
  cases.append({fixture.MakeScene("f2.mb"), "Parse analysis result error", 1});
  cases.append({fixture.MakeScene("f3.mb"), "Invalid scene file", 1});
  cases.append({fixture.MakeScene("f4.mb"), strResting, 2});
  // No 3ds Max analyzer is configured for the account.
  cases.append({fixture.MakeScene("f5.max"), strNoSoftware, 1});
  QVERIFY(!WriteMayaResult(fixture, cases[1].strScene, cases[1].strScene, "{\"application\": ").isEmpty());
  QVERIFY(!WriteMayaResult(fixture, cases[2].strScene, cases[2].strScene, "{\"renderLayers\": []}").isEmpty());
  // Proper JSON with an escaped quote, which doubling the backslashes breaks.
  QVERIFY(!WriteMayaResult(fixture, cases[3].strScene, cases[3].strScene,
                           "{\"application\": \"maya2020\", \"note\": \"say \\\"hi\\\" in C:/proj\"}")
               .isEmpty());

  QStringList scenes;
  for (const Case& c : cases)
    scenes.append(c.strScene);
  fixture.Service()->AddSubmitFiles(scenes);
  for (const Case& c : cases)
    QTRY_VERIFY_WITH_TIMEOUT(fixture.Service()->GetSubmitInfo(c.strScene).value("errorCode").toInt() != 0,
                             FLOW_WAIT_MS);

  // An analyzer the services do not offer.
  fixture.WriteUsersValue("vns.account.ann/defaultmaya", "Maya1999");
  cases.append({fixture.MakeScene("f6.mb"), strNoSoftware, 1});
  fixture.Service()->AddSubmitFiles({cases.last().strScene});
  QTRY_VERIFY_WITH_TIMEOUT(fixture.Service()->GetSubmitInfo(cases.last().strScene).value("errorCode").toInt() != 0,
                           FLOW_WAIT_MS);

  QString strCrashText;
  for (const QList<QVariant>& answer : mayaAnswers.Records())
    if (answer.at(1).toInt() == 1)
      strCrashText = answer.at(2).toString();
  QVERIFY(strCrashText.startsWith(cases[0].strScene));
  for (const Case& c : qAsConst(cases)) {
    const QVariantMap row = fixture.Service()->GetSubmitInfo(c.strScene);
    QCOMPARE(row.value("errorMsg").toString(), c.strMessage.isEmpty() ? strCrashText : c.strMessage);
    QCOMPARE(row.value("errorCode").toInt(), c.nCode);
    QCOMPARE(row.value("status").toInt(), c.nCode == 2 ? 2 : 1);
  }
  // Every failure gave the gate back: the next scene could analyse each time.
  QVERIFY(fixture.Core()->AnalysisGate().IsOpen());
}

// The user's recheck of missing files, the hold for arguments, and a pause
// in the middle of an analysis.
void tst_SubmitFlow::recheckHoldAndPause()
{
  VNRenderCoreFixture fixture;
  fixture.SetUsersValue("vns.account.ann/defaultmax", "3dsmax2020");
  fixture.SetUsersValue("vns.account.ann/setargument", true);
  QVERIFY2(Prepare(fixture), qPrintable(fixture.ErrorString()));

  // The scene's own check is answered (the farm lacks it, and packing fails
  // without a 7z in the program folder); the file check after the recheck
  // is held, so the scene rests at it.
  QVERIFY(fixture.Farm().AddFault({{"path", "/api/file/check"}, {"mode", "delay"}, {"delay_ms", 1}, {"times", 1}}));
  QVERIFY(fixture.Farm().AddFault({{"path", "/api/file/check"}, {"mode", "delay"}, {"delay_ms", 60000}}));
  const QString strScene = fixture.MakeScene("a/city.max");
  QVERIFY(VNWriteFile(strScene + ".json", R"({"result": {"application": "3dsmax2020",
      "missingFiles": [{"filePath": "C:/tex/late.png"}, {"filePath": "D:/maps/gone.png"}]}})"));
  fixture.Service()->AddSubmitFiles({strScene});
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitInfo(strScene).value("errorCode").toInt(), 2, FLOW_WAIT_MS);

  // Still all missing: nothing to check, so the worker holds for the user's
  // arguments.
  fixture.Service()->LackedFilesRechecked(strScene, {{"C:\\tex\\late.png", 0}, {"D:\\maps\\gone.png", 0}});
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitInfo(strScene).value("status").toInt(), 7, FLOW_WAIT_MS);
  QVariantMap row = fixture.Service()->GetSubmitInfo(strScene);
  QCOMPARE(row.value("progress").toInt(), 98);
  QCOMPARE(row.value("errorCode").toInt(), 0);
  QCOMPARE(row.value("analyzeErrors").toMap().value("missingFiles").toStringList().size(), 2);

  // One has turned up below drive C:: it leaves the list and is checked.
  QVERIFY(VNWriteFile(fixture.ProgramFolder() + "/scenes/drive_c/tex/late.png", "png"));
  fixture.Service()->LackedFilesRechecked(strScene, {{"C:\\tex\\late.png", 1}, {"D:\\maps\\gone.png", 0}});
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitInfo(strScene).value("status").toInt(), 4, FLOW_WAIT_MS);
  row = fixture.Service()->GetSubmitInfo(strScene);
  QCOMPARE(row.value("analyzeErrors").toMap().value("missingFiles").toStringList(),
           QStringList{"D:\\maps\\gone.png"});
  QCOMPARE(row.value("progress").toInt(), 40);

  // An analysis that does not answer: the pause closes it by job id, the
  // scene leaves the list and the gate opens for the next.
  const QString strHeld = fixture.MakeScene("b/held.max");
  QVERIFY(VNWriteFile(strHeld + ".json", R"({"hold": true})"));
  VNThreadSignalSpy closed(fixture.ServiceObject("VN3dsmaxInterface"), SIGNAL(closed(QString)));
  fixture.Service()->AddSubmitFiles({strHeld});
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Core()->AnalysisGate().Holder(), strHeld, FLOW_WAIT_MS);
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitInfo(strHeld).value("status").toInt(), 1, FLOW_WAIT_MS);
  fixture.Service()->PauseSubmit({strHeld});
  QTRY_COMPARE_WITH_TIMEOUT(closed.Count(), 1, FLOW_WAIT_MS);
  QCOMPARE(closed.At(0).at(0).toString(), ShellJobId(strHeld, strHeld));
  QTRY_VERIFY_WITH_TIMEOUT(fixture.Service()->GetSubmitInfo(strHeld).isEmpty(), FLOW_WAIT_MS);
  QVERIFY(fixture.Core()->AnalysisGate().IsOpen());
}

// The user's recheck of lacked files takes a scene whose submit waits for
// the job list back to its files, and its upload stops: nothing of the
// submit is on its way any more, and the row no longer says that it waits
// for the service.
void tst_SubmitFlow::recheckWhileQueued()
{
  VNRenderCoreFixture fixture;
  fixture.SetUsersValue("vns.account.ann/defaultmax", "3dsmax2020");
  QVERIFY2(Prepare(fixture), qPrintable(fixture.ErrorString()));

  // Packing fails without a 7z in the program folder.
  const QString strScene = fixture.MakeScene("a/city.max");
  QVERIFY(VNWriteFile(strScene + ".json", R"({"result": {"application": "3dsmax2020",
      "renderWidth": 640, "renderHeight": 480, "cameras": [{"cameraName": "top", "isActive": true}],
      "missingFiles": [{"filePath": "C:/tex/late.png"}]}})"));
  fixture.Service()->AddSubmitFiles({strScene});
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitInfo(strScene).value("errorCode").toInt(), 2, FLOW_WAIT_MS);

  // Still missing: nothing to check, so it is submitted, and waits for the
  // service's job list.
  QVERIFY(fixture.Farm().AddFault({{"path", "/api/job/list"}, {"mode", "http"}, {"status", 500}}));
  fixture.Service()->LackedFilesRechecked(strScene, {{"C:\\tex\\late.png", 0}});
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitInfo(strScene).value("noticeBrief").toString(),
                            QString("Awaiting the job list"), FLOW_WAIT_MS);

  // It has turned up and is checked; gone again before its upload, which
  // stops.
  const QString strTexture = fixture.ProgramFolder() + "/scenes/drive_c/tex/late.png";
  QVERIFY(VNWriteFile(strTexture, "png"));
  const int nChecks = fixture.Farm().Requests("/api/file/check").size();
  QVERIFY(fixture.Farm().AddFault({{"path", "/api/file/check"}, {"mode", "delay"}, {"delay_ms", 3000}, {"times", 1}}));
  fixture.Service()->LackedFilesRechecked(strScene, {{"C:\\tex\\late.png", 1}});
  QTRY_VERIFY_WITH_TIMEOUT(fixture.Farm().Requests("/api/file/check").size() > nChecks, FLOW_WAIT_MS);
  QVERIFY(QFile::remove(strTexture));
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Service()->GetSubmitInfo(strScene).value("errorCode").toInt(), 5, FLOW_WAIT_MS);
  const QVariantMap row = fixture.Service()->GetSubmitInfo(strScene);
  QCOMPARE(row.value("noticeBrief").toString(), QString());
  QCOMPARE(row.value("notice").toString(), QString());
  QCOMPARE(fixture.Farm().Requests("/api/job/submit").size(), 0);
}

QTEST_MAIN(tst_SubmitFlow)
#include "tst_submitflow.moc"
