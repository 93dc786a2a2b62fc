/*
 * Drives scenes through the render core and checks what the pack stage leaves behind: the status
 * row, the file map, the upload items and the archive on disk. A test builds its own fixture,
 * calls Prepare() to lay out the program folder and sign in, passes a scene in and polls with
 * WaitStage(). Because the farm keeps later checks waiting, a scene stays at status 4 long enough
 * for its lists to be read. Many cases replace the 7z in the program folder with a shell script
 * that logs, delays or spoils the packing. JobId() and Archive() work out the archive's path
 * independently, so they must follow the render core's naming.
 */
#include "vns_rendercore.h"
#include "vns_rendercorefixture.h"
#include "vns_rendercoreinterface.h"
#include "vns_winpath.h"
#include "vns_drivetable.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSharedPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// Upper limit in milliseconds for one wait. The waits end as soon as their condition holds, so the
// full time is spent only on a failure.
const int FLOW_WAIT_MS = 30000;

// Creates missing parent folders and replaces an existing file. The result is false when the file
// cannot be opened or not all bytes are taken.
bool WriteFile(const QString& strPath, const QByteArray& content)
{
  QDir().mkpath(QFileInfo(strPath).absolutePath());
  QFile file(strPath);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// True only for a normal exit with code 0. A program that does not start, crashes or runs past 60
// seconds gives false.
bool Run(const QString& strProgram, const QStringList& arguments, QByteArray* pOutput = nullptr)
{
  QProcess process;
  // Error text joins the normal output, so callers get both in one array, in the order written.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(strProgram, arguments);
  const bool bDone = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
  // Filled on failure too, so a caller can look at what the program said.
  if (pOutput)
    *pOutput = process.readAll();
  return bDone && process.exitCode() == 0;
}

// The job id is the MD5, as 32 hex digits, of the scene name followed by the file's modification
// time in whole seconds. strScene is the name as submitted and strLocal the file on this machine;
// for a scene on a mapped drive the two differ. Scenes of the same file name in two folders
// therefore get different ids, and touching the file changes its id.
QString JobId(const QString& strScene, const QString& strLocal)
{
  const qint64 nTime = QFileInfo(strLocal).lastModified().toSecsSinceEpoch();
  return QString::fromLatin1(
    QCryptographicHash::hash((strScene + QString::number(nTime)).toUtf8(), QCryptographicHash::Md5).toHex());
}

// The names 7z lists in an archive.
QStringList ArchiveNames(const QString& strArchive)
{
  QByteArray output;
  // With -ba 7z leaves out its header, whose own "Path = " line would otherwise put the archive
  // itself among the names. The "--" ends the options, so a name that starts with a dash stays a
  // name.
  if (!Run("7z", {"l", "-slt", "-ba", "--", strArchive}, &output))
    return {"7z l failed"};
  QStringList names;
  for (const QByteArray& line : output.split('\n')) {
    // With -slt each entry prints its name on a line of its own behind "Path = ", which is 7
    // characters long.
    if (line.startsWith("Path = "))
      names.append(QString::fromUtf8(line.mid(7)));
  }
  return names;
}

} // namespace

// The pack stages through the render-core plugin: analysis results handed
// over by PluginAnalysisResult (once by the stand-in Maya), watch-folder
// reports, and the scene packed by 7z when the farm lacks it. File checks
// after the scene's own are held unanswered, so each scene rests at the
// existing-file check with its file map as this stage left it.
class tst_PackFlow : public QObject
{
  Q_OBJECT

private slots:
  void mayaLists_data();
  void mayaLists();
  void maxAndWatchLists_data();
  void maxAndWatchLists();
  void packHeldAndNotHeld_data();
  void packHeldAndNotHeld();
  void packedNames();
  void sharedNameAndGate();
  void brokenPacker_data();
  void brokenPacker();
  void pauseKillsPacker();
  void standInMaya();
  void startedOnce();
  void slowArchiveTest();
  void assReferencesInProject();

private:
  // Starts and signs in; nAnswered >= 0 holds every file check after the
  // first nAnswered unanswered.
  bool Prepare(VNRenderCoreFixture& fixture, int nAnswered = 1, const std::function<void()>& fnBeforeSignIn = {});
  bool HoldChecks(VNRenderCoreFixture& fixture, int nAnswered);
  // An analysis result made elsewhere, as the render core takes it.
  void HandOver(VNRenderCoreFixture& fixture, const QString& strScene, const QVariantMap& result);
  QVariantMap FileMap(VNRenderCoreFixture& fixture, const QString& strScene);
  QVariantMap Items(VNRenderCoreFixture& fixture, const QString& strScene);
  bool WaitStage(VNRenderCoreFixture& fixture, const QString& strScene, int nStage, int nCode = 0);
  QString Archive(VNRenderCoreFixture& fixture, const QString& strScene, const QString& strLocal);
  QStringList Unpacked(VNRenderCoreFixture& fixture);
  // Scenes lie beside the program folder, one folder per fixture: the
  // client reads nothing below its own folder for a scene.
  QString Local(VNRenderCoreFixture& fixture, const QString& strRelative)
  {
    // A reference into the hash: an unknown key first gets a null pointer there, and the reset()
    // below stores the new folder in that same slot, so later calls for this fixture find it
    // again.
    QSharedPointer<QTemporaryDir>& scenes = m_scenes[fixture.ProgramFolder()];
    if (!scenes)
      scenes.reset(new QTemporaryDir());
    return scenes->path() + "/" + strRelative;
  }
  // QTemporaryDir cannot be copied, which QHash asks of its values, so shared pointers are kept.
  // The folders are removed when the test object goes.
  QHash<QString, QSharedPointer<QTemporaryDir>> m_scenes; // program folder -> its scenes
  // A fake 7z in the program folder; the real one runs for "a" when bPass.
  bool FakePacker(VNRenderCoreFixture& fixture, const QByteArray& body);
};

// The order of the two faults carries the meaning: the first nAnswered checks use up the 1 ms
// fault, and later ones fall to the 60 second one, which outlasts FLOW_WAIT_MS. With nAnswered 0
// the first fault is left out, so even the first check is held.
bool tst_PackFlow::HoldChecks(VNRenderCoreFixture& fixture, int nAnswered)
{
  // Faults left from an earlier call would still count, so they are cleared first; packedNames()
  // calls this again for every scene.
  bool bOk = fixture.Farm().ClearFaults();
  if (nAnswered > 0)
    bOk = bOk && fixture.Farm().AddFault(
                   {{"path", "/api/file/check"}, {"mode", "delay"}, {"delay_ms", 1}, {"times", nAnswered}});
  return bOk && fixture.Farm().AddFault({{"path", "/api/file/check"}, {"mode", "delay"}, {"delay_ms", 60000}});
}

// Start() has to come first, since it gives the program folder the other steps write to. The
// faults are in place before sign-in, so no check can slip past them. A negative nAnswered sets no
// faults and leaves that to the caller.
bool tst_PackFlow::Prepare(VNRenderCoreFixture& fixture, int nAnswered, const std::function<void()>& fnBeforeSignIn)
{
  if (!fixture.Start())
    return false;
  const QString strRoot = fixture.ProgramFolder();
  // The drive table makes C: stand for the fixture's drive_c folder, so "C:\proj\a.mb" is the
  // local file drive_c/proj/a.mb.
  if (!VNWriteDriveTable(strRoot + "/Data/drives.ini", Local(fixture, "drive_c")) ||
      !QFile::link("/usr/bin/7z", strRoot + "/7z"))
    return false;
  // The table is set on VNWinPath itself and not on the fixture, so each Prepare() must point it
  // at the new fixture's file.
  VNWinPath::SetTableFile(strRoot + "/Data/drives.ini");
  // The first number is the time between retries for a taken gate, the second the time an archive
  // test may go without progress, both in milliseconds. Single tests set shorter limits after
  // Prepare().
  QMetaObject::invokeMethod(fixture.Core(), "SetPackTimings", Qt::DirectConnection, Q_ARG(int, 1000),
                            Q_ARG(int, 20000));
  // By default the scene's own check is answered and later file checks
  // are not.
  if (nAnswered >= 0 && !HoldChecks(fixture, nAnswered))
    return false;
  // For what must be there when sign-in happens, such as the analyzer that standInMaya() adds.
  if (fnBeforeSignIn)
    fnBeforeSignIn();
  return fixture.SignIn();
}

// The direct connection runs the slot before invokeMethod() returns, so a test may ask for the
// scene in the submit list right afterwards.
void tst_PackFlow::HandOver(VNRenderCoreFixture& fixture, const QString& strScene, const QVariantMap& result)
{
  QMetaObject::invokeMethod(fixture.Core(), "PluginAnalysisResult", Qt::DirectConnection, Q_ARG(QString, strScene),
                            Q_ARG(QVariantMap, result));
}

// A return value can be fetched only over a direct connection. If the call cannot be made, the map
// stays empty.
QVariantMap tst_PackFlow::FileMap(VNRenderCoreFixture& fixture, const QString& strScene)
{
  QVariantMap map;
  QMetaObject::invokeMethod(fixture.Core(), "GetSubmitFileMap", Qt::DirectConnection, Q_RETURN_ARG(QVariantMap, map),
                            Q_ARG(QString, strScene));
  return map;
}

QVariantMap tst_PackFlow::Items(VNRenderCoreFixture& fixture, const QString& strScene)
{
  QVariantMap map;
  QMetaObject::invokeMethod(fixture.Core(), "GetSubmitUploadItems", Qt::DirectConnection,
                            Q_RETURN_ARG(QVariantMap, map), Q_ARG(QString, strScene));
  return map;
}

// Stage and error code have to match in the same row, so with the default code 0 a scene that
// stopped with an error does not pass. The row is polled: a stage that is left again between two
// polls can be missed, which is why the stages waited for are ones where the scene rests.
bool tst_PackFlow::WaitStage(VNRenderCoreFixture& fixture, const QString& strScene, int nStage, int nCode)
{
  return QTest::qWaitFor(
    [&]() {
      const QVariantMap row = fixture.Service()->GetSubmitInfo(strScene);
      return row.value("status").toInt() == nStage && row.value("errorCode").toInt() == nCode;
    },
    FLOW_WAIT_MS);
}

// Gives <program folder>/tmp/<job id>/<base name><seconds>.7z. Only the last suffix is dropped:
// "shot.light.mb" changed at second 1700000000 becomes "shot.light1700000000.7z". The time is read
// at the call, so the scene file must still exist unchanged.
QString tst_PackFlow::Archive(VNRenderCoreFixture& fixture, const QString& strScene, const QString& strLocal)
{
  const QFileInfo info(strLocal);
  return QStringLiteral("%1/tmp/%2/%3%4.7z")
    .arg(fixture.ProgramFolder(), JobId(strScene, strLocal), info.completeBaseName())
    .arg(info.lastModified().toSecsSinceEpoch());
}

// Lists all files below the program folder's ass folder, hidden ones too, so that leftovers of
// unpacked scene files show up.
QStringList tst_PackFlow::Unpacked(VNRenderCoreFixture& fixture)
{
  QStringList files;
  QDirIterator it(fixture.ProgramFolder() + "/ass", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    files.append(it.next());
  return files;
}

bool tst_PackFlow::FakePacker(VNRenderCoreFixture& fixture, const QByteArray& body)
{
  const QString strPath = fixture.ProgramFolder() + "/7z";
  // Prepare() put a link to the system's 7z here. Writing through it would aim at the real
  // program, so the link is removed before the script is written.
  QFile::remove(strPath);
  return WriteFile(strPath, "#!/bin/sh\n" + body) &&
         QFile::setPermissions(strPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void tst_PackFlow::mayaLists_data()
{
  QTest::addColumn<bool>("windows");
  QTest::addColumn<bool>("sceneFileOnly");
  QTest::newRow("mapped drive") << true << false;
  QTest::newRow("local paths") << false << false;
  QTest::newRow("scene file only") << true << true;
}

void tst_PackFlow::mayaLists()
{
  QFETCH(bool, windows);
  QFETCH(bool, sceneFileOnly);

  VNRenderCoreFixture fixture;
  fixture.SetUsersValue("vns.user/scenefileonly", sceneFileOnly);
  QVERIFY2(Prepare(fixture), qPrintable(fixture.ErrorString()));
  const QString strBase = windows ? "drive_c/proj/" : "linux/proj/";
  // How the analysis (and so the file map) names a file of the tree.
  auto name = [&](QString strRelative) {
    // Works on a copy of the name: "tex/a.tx" becomes "C:\proj\tex\a.tx" with the mapped drive,
    // while make() writes the same file below drive_c/proj.
    return windows ? "C:\\proj\\" + strRelative.replace('/', '\\') : Local(fixture, strBase + strRelative);
  };
  auto make = [&](const QString& strRelative, const QByteArray& content = "x") {
    return WriteFile(Local(fixture, strBase + strRelative), content);
  };
  // Inside .ass files the drive path is written with forward slashes, yet the file map is expected
  // to name the same file with backslashes, as name() does.
  const QString strRefPrefix = windows ? "C:/proj/" : Local(fixture, strBase);

  QVERIFY(make("scenes/shot.mb", "scene"));
  // ass/other.1001.tx is a decoy that nothing refers to. It would turn up in the map if
  // "seq.####.tx" were matched too loosely.
  for (const char* file : {"tex/a.tx", "ref/r.ma", "cache/c.abc", "ass/seq.1001.tx", "ass/seq.1002.tx",
                           "ass/other.1001.tx", "ass/img.0001.exr", "ass/dir/d1.tx", "ass/dir/sub/d2.tx", "ass/m.tx"})
    QVERIFY(make(file));
  // The #### stands for a frame number, so this one reference brings in seq.1001.tx and
  // seq.1002.tx. tex/a.tx is also in the analysis and still must appear once.
  QVERIFY(make("ass/plain.ass", "dso \"" + strRefPrefix.toUtf8() + "ass/more.ass\"\n filename \"seq.####.tx\"\n"
                                "filename \"" + strRefPrefix.toUtf8() + "tex/a.tx\"\n"));
  QVERIFY(make("ass/more.ass", "filename \"m.tx\"\n"));
  // The folder "dir" brings in all that lies below it, sub/d2.tx included, while gone.tx exists
  // nowhere and has to be reported as missing.
  QVERIFY(make("ass/deeper.ass", "G_assetsPath \"dir\"\nfilename \"gone.tx\"\n"));
  // Written in ass/src but compressed into ass, so "deeper.ass" and the image can be found only if
  // references are looked up beside the .gz and not where it was unpacked.
  QVERIFY(make("ass/src/packed.ass", "dso \"deeper.ass\"\nfilename \"img.%04d.exr\"\n"));
  // The paths go in as $1 and $2, so the shell does not split or expand them; the extra "sh" fills
  // $0.
  QVERIFY(Run("sh", {"-c", "gzip -c \"$1\" > \"$2\" && rm \"$1\"", "sh", Local(fixture, strBase + "ass/src/packed.ass"),
                     Local(fixture, strBase + "ass/packed.ass.gz")}));

  auto entry = [](const char* key, const QString& strPath) { return QVariantMap{{key, strPath}}; };
  // Besides good entries the lists hold a duplicate, a file that does not exist, the scene itself
  // and a folder. The duplicate counts once, the scene appears only as its archive, and the folder
  // is neither listed nor reported missing.
  const QVariantMap result{
    {"application", "maya2020"},
    {"fileTextures", QVariantList{entry("filePath", name("tex/a.tx")), entry("filePath", name("tex/a.tx")),
                                  entry("filePath", name("tex/missing.tx")), entry("filePath", name("scenes/shot.mb")),
                                  entry("filePath", name("tex"))}},
    {"referenceFile", QVariantList{entry("referencePath", name("ref/r.ma"))}},
    {"cacheFile", QVariantList{entry("filePath", name("cache/c.abc"))}},
    {"assFile", QVariantList{entry("filePath", name("ass/plain.ass")), entry("filePath", name("ass/packed.ass.gz")),
                             entry("filePath", name("ass/nothere.ass"))}}};
  const QString strScene = name("scenes/shot.mb");
  HandOver(fixture, strScene, result);
  QVERIFY(fixture.Core()->IsInSubmitList(strScene));
  QVERIFY(WaitStage(fixture, strScene, 4));

  const QString strArchive = Archive(fixture, strScene, Local(fixture, strBase + "scenes/shot.mb"));
  QStringList expected{strArchive};
  if (!sceneFileOnly) {
    for (const char* file : {"tex/a.tx", "ref/r.ma", "cache/c.abc", "ass/plain.ass", "ass/packed.ass.gz", "ass/more.ass",
                             "ass/seq.1001.tx", "ass/seq.1002.tx", "ass/img.0001.exr", "ass/deeper.ass",
                             "ass/dir/d1.tx", "ass/dir/sub/d2.tx", "ass/m.tx"})
      expected.append(name(file));
  }
  // The keys of a QVariantMap come out sorted, so the expected names are sorted to match.
  expected.sort();
  const QVariantMap files = FileMap(fixture, strScene);
  QCOMPARE(files.keys(), expected);
  // The archive's entry holds its size in bytes, while an ordinary file's entry reads "1". In the
  // scene-file-only row the texture has no entry, and its value is an empty string.
  QCOMPARE(files.value(strArchive).toLongLong(), QFileInfo(strArchive).size());
  QCOMPARE(files.value(name("tex/a.tx")).toString(), sceneFileOnly ? QString() : QString("1"));

  // With scene file only the lists are not followed, so even tex/missing.tx raises no error.
  const QVariantMap errors = fixture.Service()->GetSubmitInfo(strScene).value("analyzeErrors").toMap();
  if (sceneFileOnly)
    QVERIFY(errors.isEmpty());
  else
    QCOMPARE(errors.value("missingFiles").toStringList(),
             (QStringList{name("tex/missing.tx"), name("ass/nothere.ass"), name("ass/gone.tx")}));
  // packed.ass.gz had to be unpacked to be read; nothing of it may remain.
  QCOMPARE(Unpacked(fixture), QStringList());
}

// Stage 4 with code 0 means the scene went on to its file check, and stage 3 with an error code
// means it was stopped. Missing files stop a watch report whatever the interrupt setting says, but
// a 3ds Max scene only when it is on. With nothing present at all the code is 3 instead of 9.
void tst_PackFlow::maxAndWatchLists_data()
{
  QTest::addColumn<bool>("watch");           // a watch-folder report, else a 3ds Max analysis with an image list
  QTest::addColumn<QStringList>("present");  // files made, below the scene folder
  QTest::addColumn<QStringList>("absent");   // files listed but not made
  QTest::addColumn<bool>("interrupt");       // vns.account.ann/interruptsubmit
  QTest::addColumn<int>("stage");
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("message");

  // Names with and without a blank, one named by drive and one by its local path; the rows cut
  // this list into present and absent parts.
  const QStringList all{"maps/wood.tga", "maps/old stone.tga", "abs/img.tga", "lin/img2.tga"};
  QTest::newRow("watch: all present") << true << all << QStringList() << false << 4 << 0 << QString();
  QTest::newRow("watch: none present") << true << QStringList() << all << false << 3 << 3
                                       << "No any valid files";
  QTest::newRow("watch: some missing") << true << QStringList(all.mid(0, 2)) << QStringList(all.mid(2)) << false << 3 << 9
                                       << "This scene has errors!";
  QTest::newRow("watch: some missing, interrupt on") << true << QStringList(all.mid(0, 2)) << QStringList(all.mid(2)) << true << 3 << 9
                                                     << "This scene has errors!";
  QTest::newRow("max: all present") << false << all << QStringList() << true << 4 << 0 << QString();
  QTest::newRow("max: missing, interrupt on") << false << QStringList(all.mid(0, 3)) << QStringList(all.mid(3)) << true << 3 << 9
                                              << "This scene has errors!";
  QTest::newRow("max: missing, interrupt off") << false << QStringList(all.mid(0, 3)) << QStringList(all.mid(3)) << false << 4 << 0
                                               << QString();
}

// Both kinds of input share the file set and the final checks, but expect different names: a watch
// report lists the scene file itself, while a 3ds Max scene is replaced by its archive.
void tst_PackFlow::maxAndWatchLists()
{
  QFETCH(bool, watch);
  QFETCH(QStringList, present);
  QFETCH(QStringList, absent);
  QFETCH(bool, interrupt);
  QFETCH(int, stage);
  QFETCH(int, code);
  QFETCH(QString, message);

  VNRenderCoreFixture fixture;
  fixture.SetUsersValue("vns.account.ann/interruptsubmit", interrupt);
  // A watch scene has no check of its own: its first check is a file check.
  QVERIFY2(Prepare(fixture, watch ? 0 : 1), qPrintable(fixture.ErrorString()));
  // "abs/img.tga" is named by drive, "lin/img2.tga" by its local path.
  auto listed = [&](const QString& strRelative) {
    // mid(4) drops "abs/", so "abs/img.tga" is listed as C:\abs\img.tga and made as
    // drive_c/abs/img.tga by local() below.
    if (strRelative.startsWith("abs/"))
      return "C:\\abs\\" + strRelative.mid(4);
    return Local(fixture, "max/" + strRelative);
  };
  auto local = [&](const QString& strRelative) {
    return strRelative.startsWith("abs/") ? Local(fixture, "drive_c/abs/" + strRelative.mid(4))
                                          : Local(fixture, "max/" + strRelative);
  };
  for (const QString& strFile : present)
    QVERIFY(WriteFile(local(strFile), "image"));

  QString strScene;
  QStringList expected;
  if (watch) {
    strScene = Local(fixture, "max/job.ass");
    // With nothing present the scene file is gone too.
    if (!present.isEmpty())
      QVERIFY(WriteFile(strScene, "options {}\n"));
    QVERIFY(WriteFile(Local(fixture, "max/job.txt"), "index"));
    QStringList report{strScene};
    for (const QString& strFile : present + absent)
      report.append(listed(strFile));
    // The index file closes the report. It exists on disk but is not expected in the file map.
    report.append(Local(fixture, "max/job.txt"));
    // Through the plugin's own code, as the file watcher's signal arrives.
    QMetaObject::invokeMethod(fixture.Core(), "TriggerFileChangeList", Qt::DirectConnection,
                              Q_ARG(QStringList, report), Q_ARG(QString, "1-10"));
    // A watch report's files are expected in the form VNWinPath::Windows() gives them.
    expected.append(VNWinPath::Windows(strScene));
    for (const QString& strFile : present)
      expected.append(VNWinPath::Windows(listed(strFile)));
  } else {
    strScene = Local(fixture, "max/m.max");
    QVERIFY(WriteFile(strScene, "max"));
    // Relative names with blanks and a count, names by drive and by local
    // path; present files are listed both ways.
    QByteArray list;
    for (const QString& strFile : present + absent) {
      const QString strName = listed(strFile);
      // "maps/old stone.tga" is written as "maps\old stone.tga   3": the blank inside belongs to
      // the name, the 3 behind it does not. Other entries are written in full and without a count.
      list += (strName.startsWith(Local(fixture, "max/")) && strFile.startsWith("maps/")
                 ? strFile.mid(0).replace('/', '\\').toUtf8() + "   3"
                 : strName.toUtf8()) +
              "\r\n";
    }
    QVERIFY(WriteFile(Local(fixture, "max/anim.ifl"), list));
    // missingFiles is empty here, so the absent images can be found only by reading the image
    // list.
    const QVariantMap result{
      {"application", "3dsmax2020"},
      {"otherFiles", QVariantList{QVariantMap{{"filePath", Local(fixture, "max/anim.ifl")}}}},
      {"missingFiles", QVariantList()}};
    HandOver(fixture, strScene, result);
    expected.append(Local(fixture, "max/anim.ifl"));
    for (const QString& strFile : present) {
      const QString strName = listed(strFile);
      // Relative entries are expected beside the list: section() cuts "anim.ifl" off its Windows
      // path and the entry is put behind the folder.
      expected.append(strFile.startsWith("maps/")
                        ? QVariant(VNWinPath::Windows(Local(fixture, "max/anim.ifl"))).toString().section('\\', 0, -2) +
                            "\\" + QString(strFile).replace('/', '\\')
                        : strName);
    }
    expected.append(Archive(fixture, strScene, strScene));
  }
  QVERIFY(fixture.Core()->IsInSubmitList(strScene));
  QVERIFY2(WaitStage(fixture, strScene, stage, code),
           QJsonDocument::fromVariant(fixture.Service()->GetSubmitInfo(strScene)).toJson().constData());
  const QVariantMap row = fixture.Service()->GetSubmitInfo(strScene);
  QCOMPARE(row.value("errorMsg").toString(), message);
  // Code 3 leaves no valid file, so there is no file map to compare.
  if (code == 3)
    return;
  expected.sort();
  QCOMPARE(FileMap(fixture, strScene).keys(), expected);
  const QStringList missing = row.value("analyzeErrors").toMap().value("missingFiles").toStringList();
  // Only the number of missing names is compared, not the form in which they are written.
  QCOMPARE(missing.size(), absent.size());
}

void tst_PackFlow::packHeldAndNotHeld_data()
{
  QTest::addColumn<bool>("held");
  QTest::addColumn<bool>("compressScene");
  QTest::newRow("not held, level 3") << false << true;
  QTest::newRow("not held, store only") << false << false;
  QTest::newRow("held") << true << true;
}

void tst_PackFlow::packHeldAndNotHeld()
{
  QFETCH(bool, held);
  QFETCH(bool, compressScene);

  VNRenderCoreFixture fixture;
  fixture.SetUsersValue("vns.account.ann/compressscene", compressScene);
  QVERIFY2(Prepare(fixture), qPrintable(fixture.ErrorString()));
  // A 7z that logs its arguments and runs the real one.
  const QString strCalls = fixture.ProgramFolder() + "/calls.txt";
  // Each call adds one line with all its arguments, so the order of the lines is the order of the
  // calls; exec then hands the process over to the real 7z.
  QVERIFY(FakePacker(fixture, "printf '%s\\n' \"$*\" >> \"" + strCalls.toUtf8() + "\"\nexec /usr/bin/7z \"$@\"\n"));
  // Text that packs well, so the two levels differ.
  const QString strScene = Local(fixture, "pack/shot.light.mb");
  QVERIFY(WriteFile(strScene, QByteArray(200000, 'a') + "scene"));
  if (held) {
    // The size matches the file just written: 200,000 letters plus the 5 of "scene" make 200,005
    // bytes.
    QVERIFY(fixture.Farm().SetState({{"files", QJsonObject{{"ann", QJsonObject{{strScene, QJsonObject{{"size", 200005}}}}}}}}));
  }
  HandOver(fixture, strScene, QVariantMap{{"application", "maya2020"}});
  const QString strArchive = Archive(fixture, strScene, strScene);
  if (held) {
    // Nothing to check or upload: the scene goes on to its submit.
    QVERIFY(QTest::qWaitFor(
      [&]() {
        // The scene may already have left the list by the time of a poll, so either sign of its
        // going on is accepted.
        return !fixture.Core()->IsInSubmitList(strScene) ||
               fixture.Service()->GetSubmitInfo(strScene).value("status").toInt() >= 5;
      },
      FLOW_WAIT_MS));
    // A scene the farm holds must cost nothing: no 7z call, no archive and no entry in the file
    // map.
    QVERIFY(!QFile::exists(strCalls));
    QVERIFY(!QFile::exists(strArchive));
    QVERIFY(FileMap(fixture, strScene).isEmpty());
    return;
  }
  QVERIFY(WaitStage(fixture, strScene, 4));
  QVERIFY(QFile::exists(strArchive));
  QVERIFY(Run("7z", {"t", "--", strArchive}));
  // The archive holds the bare file name, without the scene's folders.
  QCOMPARE(ArchiveNames(strArchive), QStringList{"shot.light.mb"});
  QFile calls(strCalls);
  QVERIFY(calls.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = calls.readAll().split('\n');
  // Packing comes first and the archive test second. The setting picks -mx=3 or -mx=0, and -spd
  // stops 7z from reading wildcards in names.
  QVERIFY(lines.at(0).startsWith(compressScene ? "a -mx=3 -mmt=2 -t7z -spd -- " : "a -mx=0 -mmt=2 -t7z -spd -- "));
  QVERIFY(lines.at(1).startsWith("t -spd -- "));
  // The two size limits tell the levels apart: stored text needs more than its 200,000 bytes,
  // compressed it stays far below 10,000.
  QVERIFY(compressScene ? QFileInfo(strArchive).size() < 10000 : QFileInfo(strArchive).size() > 200000);

  const QVariantMap items = Items(fixture, strScene);
  QCOMPARE(items.keys(), QStringList{strArchive});
  const QVariantMap item = items.value(strArchive).toMap();
  // The upload goes into the scene's own folder under the archive's name, not under the scene's
  // name.
  QCOMPARE(item.value("to").toString(), QFileInfo(strScene).path() + "/" + QFileInfo(strArchive).fileName());
  QCOMPARE(item.value("from").toString(), strArchive);
  QCOMPARE(item.value("totalSize").toLongLong(), QFileInfo(strArchive).size());
  QCOMPARE(item.value("status").toInt(), 0);
  // The worker opens the gate just after it shows its stage.
  QTRY_VERIFY_WITH_TIMEOUT(fixture.Core()->CompressGate().IsOpen(), FLOW_WAIT_MS);
}

void tst_PackFlow::packedNames()
{
  VNRenderCoreFixture fixture;
  QVERIFY2(Prepare(fixture), qPrintable(fixture.ErrorString()));
  // Beside each scene a decoy its name would match as a pattern or option.
  const QStringList names{"with blank.mb", "star*.mb", "what?.mb", "-rf.mb", "quote\".mb",
                          QString::fromUtf8("Szene_ärger_渲染.mb")};
  QVERIFY(WriteFile(Local(fixture, "names/starX.mb"), "decoy"));
  QVERIFY(WriteFile(Local(fixture, "names/whatX.mb"), "decoy"));
  // One scene at a time: its own check answered, its file check held.
  for (const QString& strName : names) {
    const QString strScene = Local(fixture, "names/" + strName);
    QVERIFY(WriteFile(strScene, "scene " + strName.toUtf8()));
    // The one answered check was used up by the scene before, so the faults are set anew for each
    // scene.
    QVERIFY(HoldChecks(fixture, 1));
    HandOver(fixture, strScene, QVariantMap{{"application", "maya2020"}});
    QVERIFY2(WaitStage(fixture, strScene, 4), qPrintable(strName));
    // Its file check is at the farm (and held) before the next scene comes.
    const int nChecks = 2 * (names.indexOf(strName) + 1);
    // Each scene makes two checks, its own and the file check, so the third scene waits for 6. A
    // file check arriving late would take the answer meant for the next scene's own check.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Farm().Requests("/api/file/check").size(), nChecks, FLOW_WAIT_MS);
    const QString strArchive = Archive(fixture, strScene, strScene);
    QCOMPARE(ArchiveNames(strArchive), QStringList{strName});
    QByteArray output;
    QVERIFY(Run("7z", {"e", "-so", "--", strArchive}, &output));
    // Reading the content back shows that the scene itself was packed, not a neighbour its name
    // would match.
    QCOMPARE(output, "scene " + strName.toUtf8());
  }
  QVERIFY(QFile::exists(Local(fixture, "names/starX.mb")));
}

// Two scenes with the same file name and time must get separate archives, and packing is let
// through one scene at a time by the gate. The first is stopped in its archive test, the second
// must wait at status 9 and then go on by itself.
void tst_PackFlow::sharedNameAndGate()
{
  VNRenderCoreFixture fixture;
  // Both scenes' own checks are answered, their file checks held.
  QVERIFY2(Prepare(fixture, 2), qPrintable(fixture.ErrorString()));
  // The first scene's test waits for a go-ahead, so the second finds the
  // gate taken; it gives up later than the test waits for the second.
  const QString strGo = fixture.ProgramFolder() + "/go";
  const QString strTesting = fixture.ProgramFolder() + "/testing";
  // For a test call without the go file the script leaves a "testing" mark and then looks for the
  // go file every 0.05 s, up to 1,200 times, which makes at least 60 seconds.
  QVERIFY(FakePacker(fixture, "if [ \"$1\" = t ] && [ ! -e \"" + strGo.toUtf8() + "\" ]; then : > \"" +
                                strTesting.toUtf8() + "\"; i=0; while [ ! -e \"" + strGo.toUtf8() +
                                "\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; fi\n"
                                "exec /usr/bin/7z \"$@\"\n"));
  const QString strFirst = Local(fixture, "one/shot.mb");
  const QString strSecond = Local(fixture, "two/shot.mb");
  QVERIFY(WriteFile(strFirst, "first scene"));
  QVERIFY(WriteFile(strSecond, "second, longer scene"));
  const QDateTime time = QFileInfo(strFirst).lastModified();
  QFile second(strSecond);
  QVERIFY(second.open(QIODevice::ReadWrite));
  // Equal times give both archives the same file name. Only the job folder, which depends on the
  // full scene name, keeps one from overwriting the other.
  QVERIFY(second.setFileTime(time, QFileDevice::FileModificationTime));
  second.close();

  HandOver(fixture, strFirst, QVariantMap{{"application", "maya2020"}});
  // The mark shows that the first scene has reached its test and holds the gate, so the second is
  // handed over at the right moment.
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(strTesting), FLOW_WAIT_MS);
  HandOver(fixture, strSecond, QVariantMap{{"application", "maya2020"}});
  QVERIFY(WaitStage(fixture, strSecond, 9));
  QCOMPARE(fixture.Core()->CompressGate().Holder(), strFirst);
  QVERIFY(WriteFile(strGo, ""));
  // The retry runs once a second: the second scene goes on within about a
  // second of the gate's opening, whatever the packing of either took.
  QElapsedTimer sinceOpen;
  QVERIFY(QTest::qWaitFor(
    [&] {
      // The clock starts at the first poll that no longer sees the first scene as holder, so the
      // time that scene spent packing is not counted.
      if (!sinceOpen.isValid() && fixture.Core()->CompressGate().Holder() != strFirst)
        sinceOpen.start();
      return sinceOpen.isValid() && fixture.Service()->GetSubmitInfo(strSecond).value("status").toInt() != 9;
    },
    FLOW_WAIT_MS));
  const qint64 nWaited = sinceOpen.elapsed();
  // Three seconds leave room for the one-second retry on a busy machine, yet still catch a scene
  // that is not woken by it.
  QVERIFY2(nWaited < 3000, qPrintable(QString::number(nWaited)));
  QVERIFY(WaitStage(fixture, strFirst, 4));
  QVERIFY(WaitStage(fixture, strSecond, 4));

  const QString strFirstArchive = Archive(fixture, strFirst, strFirst);
  const QString strSecondArchive = Archive(fixture, strSecond, strSecond);
  QVERIFY(strFirstArchive != strSecondArchive);
  QCOMPARE(QFileInfo(strFirstArchive).fileName(), QFileInfo(strSecondArchive).fileName());
  QVERIFY(Run("7z", {"t", "--", strFirstArchive}));
  QVERIFY(Run("7z", {"t", "--", strSecondArchive}));
  QByteArray output;
  QVERIFY(Run("7z", {"e", "-so", "--", strSecondArchive}, &output));
  // The content shows that the second archive holds the second scene and not its namesake.
  QCOMPARE(output, QByteArray("second, longer scene"));
}

void tst_PackFlow::brokenPacker_data()
{
  QTest::addColumn<QByteArray>("packer");
  QTest::addColumn<QString>("message");

  // Appended to the scripts, so calls they do not spoil reach the real 7z.
  const QByteArray real = "exec /usr/bin/7z \"$@\"\n";
  // The archive is complete before the script exits with 2, so the exit code alone must be enough
  // to fail the scene.
  QTest::newRow("exits 2") << QByteArray("[ \"$1\" = a ] && { /usr/bin/7z \"$@\" >/dev/null; exit 2; }\n") + real
                           << "Compress error: 7z exited with code 2";
  QTest::newRow("killed by a signal") << QByteArray("[ \"$1\" = a ] && kill -9 $$\n") + real
                                      << "Compress error: Process crashed";
  // The archive is the last argument but one, with the scene behind it. The script cuts the
  // archive to 20 bytes and still exits 0, so the damage can be noticed only by looking at the
  // archive.
  QTest::newRow("truncated archive")
    << QByteArray("if [ \"$1\" = a ]; then /usr/bin/7z \"$@\" >/dev/null || exit 1; eval last=\\${$#}; "
                  "eval arc=\\${$(($# - 1))}; truncate -s 20 \"$arc\"; exit 0; fi\n") + real
    << "Compress error: Incompelete Archive";
  // Replaces the byte at half the archive's size by its value plus one, with 255 turning to 0, so
  // it is sure to change. conv=notrunc keeps the bytes behind it, and the archive's length stays
  // right.
  QTest::newRow("corrupted middle byte")
    << QByteArray("if [ \"$1\" = a ]; then /usr/bin/7z \"$@\" >/dev/null || exit 1; eval arc=\\${$(($# - 1))}; "
                  "at=$(( $(stat -c %s \"$arc\") / 2 )); "
                  "b=$(dd if=\"$arc\" bs=1 skip=$at count=1 2>/dev/null | od -An -tu1 | tr -d ' '); "
                  "printf \"\\\\$(printf %o $(( (b + 1) % 256 )))\" | dd of=\"$arc\" bs=1 seek=$at conv=notrunc "
                  "2>/dev/null; exit 0; fi\n") + real
    << "Compress error: Incompelete Archive";
  QTest::newRow("missing") << QByteArray() << "Compress error";
  // A tester that uses no CPU time; the limit is cut to 1.5 s for this row.
  QTest::newRow("test makes no progress") << QByteArray("[ \"$1\" = t ] && exec sleep 30\n") + real
                                          << "Compress error: the archive test made no progress";
}

// Whatever breaks, the scene must end at status 2 with error code 2, the gate must open again, and
// no list entry or archive may remain. The scene file itself must be untouched.
void tst_PackFlow::brokenPacker()
{
  QFETCH(QByteArray, packer);
  QFETCH(QString, message);

  VNRenderCoreFixture fixture;
  QVERIFY2(Prepare(fixture), qPrintable(fixture.ErrorString()));
  // Replaces the 20 second limit from Prepare(); in the other rows the longer one stays, so a slow
  // machine does not fail them.
  if (QByteArray(QTest::currentDataTag()) == "test makes no progress")
    QMetaObject::invokeMethod(fixture.Core(), "SetPackTimings", Qt::DirectConnection, Q_ARG(int, 1000),
                              Q_ARG(int, 1500));
  // An empty script stands for a program folder with no 7z at all.
  if (packer.isEmpty())
    QVERIFY(QFile::remove(fixture.ProgramFolder() + "/7z"));
  else
    QVERIFY(FakePacker(fixture, packer));
  // Random bytes, so a changed byte is always a broken archive.
  const QString strScene = Local(fixture, "broken/shot.mb");
  QByteArray content(300000, '\0');
  for (int i = 0; i < content.size(); ++i)
    content[i] = char(QRandomGenerator::global()->bounded(256));
  QVERIFY(WriteFile(strScene, content));

  HandOver(fixture, strScene, QVariantMap{{"application", "maya2020"}});
  QVERIFY(WaitStage(fixture, strScene, 2, 2));
  const QVariantMap row = fixture.Service()->GetSubmitInfo(strScene);
  QCOMPARE(row.value("errorMsg").toString(), message);
  // The worker opens the gate just after it shows its stage.
  QTRY_VERIFY_WITH_TIMEOUT(fixture.Core()->CompressGate().IsOpen(), FLOW_WAIT_MS);
  QVERIFY(FileMap(fixture, strScene).isEmpty());
  QVERIFY(Items(fixture, strScene).isEmpty());
  QVERIFY(!QFile::exists(Archive(fixture, strScene, strScene)));
  QFile scene(strScene);
  QVERIFY(scene.open(QIODevice::ReadOnly));
  QCOMPARE(scene.readAll(), content);

  // The real 7z on a retry packs it.
  QFile::remove(fixture.ProgramFolder() + "/7z");
  QVERIFY(QFile::link("/usr/bin/7z", fixture.ProgramFolder() + "/7z"));
  // The failed scene still has its row, so Submit() can take it up again by name without a new
  // analysis.
  fixture.Service()->Submit(strScene);
  QVERIFY(WaitStage(fixture, strScene, 4));
  QVERIFY(Run("7z", {"t", "--", Archive(fixture, strScene, strScene)}));
}

// Pausing in the middle of packing must take the scene off the list, end the 7z process, delete
// the half-written archive and free the gate.
void tst_PackFlow::pauseKillsPacker()
{
  VNRenderCoreFixture fixture;
  QVERIFY2(Prepare(fixture), qPrintable(fixture.ErrorString()));
  const QString strPid = fixture.ProgramFolder() + "/packer.pid";
  // A packer that writes part of the archive and then waits.
  QVERIFY(FakePacker(fixture, "if [ \"$1\" = a ]; then eval arc=\\${$(($# - 1))}; printf partial > \"$arc\"; "
                              "echo $$ > \"" + strPid.toUtf8() + ".tmp\"; mv \"" + strPid.toUtf8() + ".tmp\" \"" +
                              strPid.toUtf8() + "\"; i=0; while [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; "
                              "fi\nexec /usr/bin/7z \"$@\"\n"));
  const QString strScene = Local(fixture, "slow/shot.mb");
  QVERIFY(WriteFile(strScene, "scene"));
  HandOver(fixture, strScene, QVariantMap{{"application", "maya2020"}});
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(strPid), FLOW_WAIT_MS);
  QFile pidFile(strPid);
  QVERIFY(pidFile.open(QIODevice::ReadOnly));
  const QByteArray pid = pidFile.readAll().trimmed();
  const QString strArchive = Archive(fixture, strScene, strScene);
  // Makes sure there is a partial archive, or its absence after the pause would prove nothing.
  QVERIFY(QFile::exists(strArchive));

  fixture.Service()->PauseSubmit({strScene});
  QTRY_VERIFY_WITH_TIMEOUT(!fixture.Core()->IsInSubmitList(strScene), FLOW_WAIT_MS);
  // The /proc entry stays until the process has ended and its parent has collected it, so this
  // also checks that no dead child is left behind.
  QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists("/proc/" + pid), 10000);
  QVERIFY(!QFile::exists(strArchive));
  // The worker opens the gate just after it shows its stage.
  QTRY_VERIFY_WITH_TIMEOUT(fixture.Core()->CompressGate().IsOpen(), FLOW_WAIT_MS);
}

// The one test here that submits a scene by AddSubmitFiles() and lets an analyzer program produce
// the result, where the others hand over a finished result or a file report.
void tst_PackFlow::standInMaya()
{
  VNRenderCoreFixture fixture;
  fixture.SetUsersValue("vns.account.ann/defaultmaya", "Maya2020");
  // The analyzer is offered at sign-in.
  QVERIFY2(Prepare(fixture, 1,
                   [&fixture]() {
                     const QString strStandIn =
                       QDir::cleanPath(qEnvironmentVariable("VNS_TEST_BIN") + "/../standins/maya_standin");
                     QMetaObject::invokeMethod(fixture.ServiceObject("VNMayaInterface"), "AddAnalyzer",
                                               Qt::DirectConnection, Q_ARG(QString, "Maya2020"),
                                               Q_ARG(QString, strStandIn));
                   }),
           qPrintable(fixture.ErrorString()));
  const QString strRoot = fixture.ProgramFolder();
  QVERIFY(WriteFile(strRoot + "/scripts/analyze.mel", "// analyzer\n"));
  // The analyzer becomes known some time after sign-in, so the scene is added only once the core
  // reports Maya2020 as supported.
  QVERIFY(QTest::qWaitFor([&fixture]() { return fixture.Core()->IsRendererSupported("Maya2020"); }, 10000));

  // The analysis names the files by drive, with single backslashes as the
  // application writes them.
  QVERIFY(WriteFile(Local(fixture, "drive_c/p/tex/a.tx"), "a"));
  // b.tx is named only here and not in the analysis, so finding it shows that s.ass was read.
  // gone.tx is looked up beside s.ass and reported under C:\p\ass.
  QVERIFY(WriteFile(Local(fixture, "drive_c/p/ass/s.ass"), "filename \"C:/p/tex/b.tx\"\nfilename \"gone.tx\"\n"));
  QVERIFY(WriteFile(Local(fixture, "drive_c/p/tex/b.tx"), "b"));
  const QString strResult = strRoot + "/analysis.json";
  // Read as strict JSON this fails at \p, and the \t of \tex would be a tab; the expected names
  // need every backslash taken as it stands.
  QVERIFY(WriteFile(strResult, R"({"application": "maya2020", "fileTextures": [{"filePath": "C:\p\tex\a.tx"}],
                                   "assFile": [{"filePath": "C:\p\ass\s.ass"}]})"));
  const QString strLocal = Local(fixture, "drive_c/p/scenes/shot.mb");
  QVERIFY(WriteFile(strLocal, "standin: copy " + strResult.toUtf8() + "\n"));
  const QString strScene = "C:\\p\\scenes\\shot.mb";
  fixture.Service()->AddSubmitFiles({strScene});
  QVERIFY(WaitStage(fixture, strScene, 4));
  QStringList expected{"C:\\p\\tex\\a.tx", "C:\\p\\ass\\s.ass", "C:\\p\\tex\\b.tx", Archive(fixture, strScene, strLocal)};
  expected.sort();
  QCOMPARE(FileMap(fixture, strScene).keys(), expected);
  QCOMPARE(fixture.Service()->GetSubmitInfo(strScene).value("analyzeErrors").toMap().value("missingFiles").toStringList(),
           QStringList{"C:\\p\\ass\\gone.tx"});
}

// A scene whose .ass unpack and own check each take several next-job ticks
// is started once: one unpack, one check of the scene, and the file map and
// missing files its lists give.
void tst_PackFlow::startedOnce()
{
  VNRenderCoreFixture fixture;
  // -1 leaves the faults to this test, which needs a slow first check instead of a quick one.
  QVERIFY2(Prepare(fixture, -1), qPrintable(fixture.ErrorString()));
  // A time in milliseconds that spans five ticks of the next-job timer, used both for the scene's
  // own check and for the unpack.
  const int nTicks = 5 * VNRenderCoreFixture::NEXT_JOB_MS;
  QVERIFY(fixture.Farm().AddFault(
    {{"path", "/api/file/check"}, {"mode", "delay"}, {"delay_ms", nTicks}, {"times", 1}}));
  QVERIFY(fixture.Farm().AddFault({{"path", "/api/file/check"}, {"mode", "delay"}, {"delay_ms", 60000}}));
  const QString strCalls = fixture.ProgramFolder() + "/unpacks.txt";
  // Each unpack call adds one line to the log and then sleeps; sleep takes seconds, hence the
  // division by 1000.
  QVERIFY(FakePacker(fixture, "if [ \"$1\" = e ]; then echo e >> \"" + strCalls.toUtf8() + "\"; sleep " +
                                QByteArray::number(nTicks / 1000.0) + "; fi\nexec /usr/bin/7z \"$@\"\n"));
  for (const char* file : {"scenes/shot.mb", "tex/a.tx", "ass/b.tx"})
    QVERIFY(WriteFile(Local(fixture, QString("once/") + file), "x"));
  QVERIFY(WriteFile(Local(fixture, "once/src/s.ass"), "filename \"b.tx\"\nfilename \"gone.tx\"\n"));
  QVERIFY(Run("sh", {"-c", "gzip -c \"$1\" > \"$2\"", "sh", Local(fixture, "once/src/s.ass"),
                     Local(fixture, "once/ass/s.ass.gz")}));

  auto name = [&](const char* relative) { return Local(fixture, QString("once/") + relative); };
  const QVariantMap result{
    {"application", "maya2020"},
    {"fileTextures", QVariantList{QVariantMap{{"filePath", name("tex/a.tx")}},
                                  QVariantMap{{"filePath", name("tex/missing.tx")}}}},
    {"assFile", QVariantList{QVariantMap{{"filePath", name("ass/s.ass.gz")}}}}};
  const QString strScene = name("scenes/shot.mb");
  // Counts the ticks of the core's own timer, found by its object name, so the wait below is
  // measured in ticks and not in time.
  QSignalSpy ticks(fixture.Core()->findChild<QTimer*>("nextJob"), &QTimer::timeout);
  HandOver(fixture, strScene, result);
  QVERIFY(WaitStage(fixture, strScene, 4));
  // One check for the scene itself and one file check, which is held; a third would mean the scene
  // was started twice.
  QTRY_COMPARE_WITH_TIMEOUT(fixture.Farm().Requests("/api/file/check").size(), 2, FLOW_WAIT_MS);

  QStringList expected{Archive(fixture, strScene, strScene), name("tex/a.tx"), name("ass/s.ass.gz"), name("ass/b.tx")};
  expected.sort();
  QCOMPARE(FileMap(fixture, strScene).keys(), expected);
  QCOMPARE(fixture.Service()->GetSubmitInfo(strScene).value("analyzeErrors").toMap().value("missingFiles").toStringList(),
           (QStringList{name("tex/missing.tx"), name("ass/gone.tx")}));
  // Later ticks start nothing again.
  const int nSeen = ticks.size();
  // Three more ticks give a repeated start the chance to show itself before the counts are
  // compared again.
  QVERIFY(QTest::qWaitFor([&]() { return ticks.size() >= nSeen + 3; }, FLOW_WAIT_MS));
  QCOMPARE(fixture.Farm().Requests("/api/file/check").size(), 2);
  QFile calls(strCalls);
  QVERIFY(calls.open(QIODevice::ReadOnly));
  QCOMPARE(calls.readAll(), QByteArray("e\n"));
}

// The archive test of a large archive takes as long as the tester works:
// one that keeps using CPU time for longer than the limit passes.
void tst_PackFlow::slowArchiveTest()
{
  VNRenderCoreFixture fixture;
  QVERIFY2(Prepare(fixture), qPrintable(fixture.ErrorString()));
  // The limit falls from 20 seconds to 1 second, well below the time the tester will work.
  QMetaObject::invokeMethod(fixture.Core(), "SetPackTimings", Qt::DirectConnection, Q_ARG(int, 1000),
                            Q_ARG(int, 1000));
  // Four seconds of the tester's own work: a clock read between short runs
  // of counting, not a new clock process at every turn, whose time a loaded
  // machine spends waiting for the process to be scheduled, not working.
  QVERIFY(FakePacker(fixture, "if [ \"$1\" = t ]; then s=$(date +%s); "
                              "while [ $(( $(date +%s) - s )) -lt 4 ]; do i=0; "
                              "while [ $i -lt 5000 ]; do i=$((i+1)); done; done; fi\nexec /usr/bin/7z \"$@\"\n"));
  const QString strScene = Local(fixture, "slowtest/shot.mb");
  QVERIFY(WriteFile(strScene, "scene"));
  HandOver(fixture, strScene, QVariantMap{{"application", "maya2020"}});
  QVERIFY2(WaitStage(fixture, strScene, 4),
           qPrintable(fixture.Service()->GetSubmitInfo(strScene).value("errorMsg").toString()));
  QVERIFY(Run("7z", {"t", "--", Archive(fixture, strScene, strScene)}));
}

// The scene files of a Maya scene take what lies in its project: beside
// the submitted scene and the folder above it, and below the settings'
// project path, but not the user's other files.
void tst_PackFlow::assReferencesInProject()
{
  VNRenderCoreFixture fixture;
  QVERIFY2(Prepare(fixture), qPrintable(fixture.ErrorString()));
  // This setting makes the library folder part of the project, though it lies outside the scene's
  // own folders.
  fixture.WriteUsersValue(QStringLiteral("vns.account.%1/prodir").arg(VNRenderCoreFixture::USER_NAME),
                          Local(fixture, "library"));
  auto name = [&](const char* relative) { return Local(fixture, relative); };
  for (const char* file : {"p/scenes/shot.mb", "p/sourceimages/t.tx", "library/l.tx", "Documents/taxes.pdf"})
    QVERIFY(WriteFile(name(file), "x"));
  // Seen from p/cache/arnold, "../../sourceimages/t.tx" is p/sourceimages/t.tx, below the folder
  // above the scene's. The other two are given by full path, and only the one in the library
  // belongs to the project.
  QVERIFY(WriteFile(name("p/cache/arnold/s.ass"), "filename \"../../sourceimages/t.tx\"\nfilename \"" +
                                                      name("library/l.tx").toUtf8() + "\"\nfilename \"" +
                                                      name("Documents/taxes.pdf").toUtf8() + "\"\n"));
  const QVariantMap result{{"application", "maya2020"},
                           {"assFile", QVariantList{QVariantMap{{"filePath", name("p/cache/arnold/s.ass")}}}}};
  const QString strScene = name("p/scenes/shot.mb");
  HandOver(fixture, strScene, result);
  QVERIFY(WaitStage(fixture, strScene, 4));

  QStringList expected{Archive(fixture, strScene, strScene), name("p/cache/arnold/s.ass"),
                       name("p/sourceimages/t.tx"), name("library/l.tx")};
  expected.sort();
  QCOMPARE(FileMap(fixture, strScene).keys(), expected);
  // taxes.pdf exists, but it lies outside the project, so it is reported as missing instead of
  // being put in the file map.
  QCOMPARE(fixture.Service()->GetSubmitInfo(strScene).value("analyzeErrors").toMap().value("missingFiles").toStringList(),
           QStringList{name("Documents/taxes.pdf")});
}

QTEST_MAIN(tst_PackFlow)
#include "tst_packflow.moc"
