#include "vns_assfileparser.h"
#include "vns_signalwait.h"
#include "vns_winpath.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool WriteFile(const QString& strPath, const QByteArray& content)
{
  QDir().mkpath(QFileInfo(strPath).absolutePath());
  QFile file(strPath);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// gzip of a file, made by the real gzip (it keeps the inner name).
bool Gzip(const QString& strSource, const QString& strTarget)
{
  QProcess gzip;
  gzip.setStandardOutputFile(strTarget);
  gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c"), strSource});
  return gzip.waitForFinished(20000) && gzip.exitStatus() == QProcess::NormalExit && gzip.exitCode() == 0;
}

struct Outcome
{
  QStringList found;
  QStringList missing;
  QString logs; // every sigLog text
  bool bArrived = false;
};

// The files found and the references missing are the expected ones; what
// exists and is reported missing was refused, and says so.
void CheckOutcome(const Outcome& outcome, QStringList found, QStringList missing)
{
  found.sort();
  for (QString& strPath : missing)
    strPath = QDir::cleanPath(strPath);
  missing.sort();
  QCOMPARE(outcome.found, found);
  QCOMPARE(outcome.missing, missing);
  for (const QString& strPath : qAsConst(missing)) {
    if (QFileInfo::exists(strPath))
      QVERIFY2(outcome.logs.contains(QStringLiteral("refused: %1").arg(strPath)), qPrintable(strPath));
  }
}

} // namespace

// The scene parser run directly over scene trees the tests build, with the
// real 7z (through the program folder's "7z") and gzip.
class tst_AssParser : public QObject
{
  Q_OBJECT

private slots:
  void init();
  void cleanup();
  void followsReferences();
  void hostileScenes_data();
  void hostileScenes();
  void projectBounds_data();
  void projectBounds();
  void capsRefuseTheRest();
  void stopDuringUnpack();
  void refsTool();

private:
  Outcome Parse(const QStringList& files, int nMode = 2, qint64 nMaxFiles = vns_assfileparser::DEFAULT_MAX_FILES,
                const QString& strProject = QString());
  QString Scene(const QString& strRelative) const { return m_strScenes + "/" + strRelative; }
  QStringList Unpacked() const;

  // One folder holds the program folder "prog", the scenes "scenes" and
  // the home "home" (HOME points there), so that scenes can name the others
  // relatively.
  QTemporaryDir* m_root = nullptr;
  QString m_strProgram;
  QString m_strScenes;
  QString m_strHome;
};

void tst_AssParser::init()
{
  m_root = new QTemporaryDir();
  QVERIFY(m_root->isValid());
  m_strProgram = m_root->path() + "/prog";
  m_strScenes = m_root->path() + "/scenes";
  m_strHome = m_root->path() + "/home";
  for (const QString& strFolder : {m_strProgram, m_strScenes, m_strHome})
    QVERIFY(QDir().mkpath(strFolder));
  qputenv("HOME", QFile::encodeName(m_strHome));
  QVERIFY(QFile::link(QStringLiteral("/usr/bin/7z"), m_strProgram + "/7z"));
}

void tst_AssParser::cleanup()
{
  VNWinPath::SetTableFile(QString());
  delete m_root;
  m_root = nullptr;
}

Outcome tst_AssParser::Parse(const QStringList& files, int nMode, qint64 nMaxFiles, const QString& strProject)
{
  Outcome outcome;
  vns_assfileparser parser(files, nMode);
  parser.setProgramFolder(m_strProgram, m_strProgram + "/7z");
  parser.setCaps(nMaxFiles, vns_assfileparser::DEFAULT_MAX_BYTES);
  // "A|B": the settings' project folder and the analysis' one.
  parser.setProject(strProject.split(QLatin1Char('|')));
  connect(&parser, &vns_assfileparser::sigResult, this,
          [&outcome](QSet<QString> setResult, QSet<QString> missingFiles) {
            outcome.found = setResult.values();
            outcome.missing = missingFiles.values();
            outcome.found.sort();
            outcome.missing.sort();
            outcome.bArrived = true;
          },
          Qt::DirectConnection);
  connect(&parser, &vns_assfileparser::sigLog, this, [&outcome](QString strLog) { outcome.logs += strLog; },
          Qt::DirectConnection);
  parser.start();
  parser.wait(60000);
  return outcome;
}

// Whatever is left below the program folder's "ass" folder.
QStringList tst_AssParser::Unpacked() const
{
  QStringList files;
  QDirIterator it(m_strProgram + "/ass", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    files.append(it.next());
  return files;
}

void tst_AssParser::followsReferences()
{
  // main.ass and sub.ass name each other; sub.ass reaches a gzip-made
  // .ass.gz whose relative reference resolves beside the .ass.gz; a
  // folder is expanded without its dot names; "####" and "%04d" find their
  // own frames only; a frame sequence of scene files is parsed once.
  QVERIFY(WriteFile(Scene("main.ass"), "options\n{\n filename \"tex/a.tx\"\n  dso \"sub.ass\"\n"
                                       " filename \"missing.tx\"\n G_assetsPath \"folder\"\n"
                                       " filename \"wood.####.tx\"\n filename \"leaf.%04d.tx\"\n"
                                       " filename \"name (1)+[x].tx\"\n filename\n filename \"r[1]+.####.tx\"\n"
                                       " dso \"shot.0001.ass\"\n dso \"shot.0002.ass\"\n}\n"));
  QVERIFY(WriteFile(Scene("sub.ass"), "dso \"" + Scene("main.ass").toUtf8() + "\"\nfilename \"gz/more.ass.gz\"\n"));
  QVERIFY(WriteFile(Scene("gz/src/more.ass"), "filename \"deep.tx\"\nG_middlePath \"" +
                                                 Scene("folder").toUtf8() + "\"\n"));
  QVERIFY(Gzip(Scene("gz/src/more.ass"), Scene("gz/more.ass.gz")));
  QVERIFY(QFile::remove(Scene("gz/src/more.ass")));
  for (const char* name : {"tex/a.tx", "gz/deep.tx", "folder/f1.tx", "folder/sub/f2.tx", "folder/.hidden.tx",
                           "wood.1001.tx", "wood.1002.tx", "stone.1001.tx", "leaf.0001.tx", "leafy.0001.tx",
                           "name (1)+[x].tx", "shot.0001.ass", "shot.0002.ass", "r[1]+.1001.tx", "r1+.1001.tx"})
    QVERIFY(WriteFile(Scene(name), "x"));
  // Each frame names a file of its own: only one of them is parsed.
  QVERIFY(WriteFile(Scene("shot.0001.ass"), "filename \"frame1.tx\"\n"));
  QVERIFY(WriteFile(Scene("shot.0002.ass"), "filename \"frame2.tx\"\n"));

  const Outcome outcome = Parse({Scene("main.ass")});
  QVERIFY(outcome.bArrived);
  QStringList expected;
  for (const char* name : {"main.ass", "sub.ass", "tex/a.tx", "gz/more.ass.gz", "gz/deep.tx", "folder/f1.tx",
                           "folder/sub/f2.tx", "wood.1001.tx", "wood.1002.tx", "leaf.0001.tx", "name (1)+[x].tx",
                           "shot.0001.ass", "shot.0002.ass", "r[1]+.1001.tx"})
    expected.append(Scene(name));
  expected.sort();
  QCOMPARE(outcome.found, expected);
  // One frame file is parsed, so one of the two frame textures is missing.
  QCOMPARE(outcome.missing.size(), 3);
  QVERIFY(outcome.missing.contains(Scene("missing.tx")));
  QVERIFY(outcome.missing.contains(Scene("filename")));
  QVERIFY(outcome.missing.contains(Scene("frame1.tx")) != outcome.missing.contains(Scene("frame2.tx")));
  QCOMPARE(Unpacked(), QStringList());

  // Without the sequence steps the patterns stay missing and both frames
  // are parsed.
  const Outcome plain = Parse({Scene("main.ass")}, 0);
  QVERIFY(plain.missing.contains(Scene("wood.####.tx")));
  QVERIFY(plain.missing.contains(Scene("leaf.%04d.tx")));
  QVERIFY(plain.missing.contains(Scene("frame1.tx")) && plain.missing.contains(Scene("frame2.tx")));
}

void tst_AssParser::hostileScenes_data()
{
  QTest::addColumn<QByteArray>("before");   // text ahead of the reference line
  QTest::addColumn<QByteArray>("key");      // of the reference line
  QTest::addColumn<QString>("reference");   // the referenced value
  QTest::addColumn<QStringList>("found");   // beside the scene itself
  QTest::addColumn<QStringList>("missing");
  // In the last three: "%S" the scene folder, "%P" the program folder, "%H"
  // the home; found names without one are relative to the scene folder.

  const QByteArray filename("filename");
  const QByteArray assets("G_assetsPath");
  QTest::newRow("file-system root") << QByteArray() << assets << "/" << QStringList() << QStringList{"/"};
  QTest::newRow("home folder") << QByteArray() << assets << "%H" << QStringList() << QStringList{"%H"};
  QTest::newRow("program folder") << QByteArray() << assets << "%P" << QStringList() << QStringList{"%P"};
  QTest::newRow("above the program folder") << QByteArray() << assets << "%P/.." << QStringList()
                                            << QStringList{"%P/.."};
  // What lies below the program folder: the users file, the configuration,
  // the logs.
  QTest::newRow("program Data") << QByteArray() << assets << "../prog/Data" << QStringList()
                                << QStringList{"%P/Data"};
  QTest::newRow("program Conf") << QByteArray() << assets << "../prog/Conf" << QStringList()
                                << QStringList{"%P/Conf"};
  QTest::newRow("program log file") << QByteArray() << filename << "../prog/Logs/client.log" << QStringList()
                                    << QStringList{"%P/Logs/client.log"};
  // Hidden folders of the home; the rest of the home is outside the scene's
  // project here (projectBounds has the project's own cases).
  QTest::newRow("private key") << QByteArray() << filename << "../home/.ssh/id_rsa" << QStringList()
                               << QStringList{"%H/.ssh/id_rsa"};
  QTest::newRow("hidden folder of the home") << QByteArray() << assets << "%H/.config" << QStringList()
                                             << QStringList{"%H/.config"};
  QTest::newRow("texture in the home") << QByteArray() << filename << "../home/maps/wood.tx" << QStringList()
                                       << QStringList{"%H/maps/wood.tx"};
  // A link that is not the last part of the path is resolved before judging.
  QTest::newRow("link to the root, then etc") << QByteArray() << assets << "lnk_root/etc" << QStringList()
                                              << QStringList{"%S/lnk_root/etc"};
  QTest::newRow("link to the program, then a file")
    << QByteArray() << filename << "lnk_prog/Data/com.vns.users.ini" << QStringList()
    << QStringList{"%S/lnk_prog/Data/com.vns.users.ini"};
  // The system's own folders, as folders and as files.
  QTest::newRow("usr") << QByteArray() << assets << "/usr" << QStringList() << QStringList{"/usr"};
  QTest::newRow("etc file") << QByteArray() << filename << "/etc/passwd" << QStringList()
                            << QStringList{"/etc/passwd"};
  QTest::newRow("environment through proc") << QByteArray() << filename << "/proc/self/environ" << QStringList()
                                            << QStringList{"/proc/self/environ"};
  // Only the asset-folder keys expand a folder.
  QTest::newRow("folder of an asset key") << QByteArray() << assets << "%S/loop" << QStringList{"loop/l.tx"}
                                          << QStringList();
  QTest::newRow("folder of a filename") << QByteArray() << filename << "%S/loop" << QStringList()
                                        << QStringList{"%S/loop"};
  QTest::newRow("line of a million") << QByteArray(1000000, 'x') + "\n" << filename << "tex.tx"
                                     << QStringList{"tex.tx"} << QStringList();
  QTest::newRow("line at the limit") << QByteArray(vns_assfileparser::LINE_LIMIT, 'y') + "\n" << filename
                                     << "tex.tx" << QStringList{"tex.tx"} << QStringList();
  QTest::newRow("over-long reference line")
    << QByteArray("filename \"") + QByteArray(vns_assfileparser::LINE_LIMIT, 'z') + "\"\n" << filename << "tex.tx"
    << QStringList{"tex.tx"} << QStringList();
  QTest::newRow("tar in a gz") << QByteArray() << filename << "packed.ass.gz" << QStringList{"packed.ass.gz"}
                               << QStringList();
  // A compressed scene is read whatever name gzip stored in it.
  QTest::newRow("gz storing another name") << QByteArray() << filename << "named.ass.gz"
                                           << QStringList{"named.ass.gz", "tex.tx"} << QStringList();
  QTest::newRow("gz storing a name that is not UTF-8")
    << QByteArray() << filename << "latin.ass.gz" << QStringList{"latin.ass.gz", "tex.tx"} << QStringList();
}

void tst_AssParser::hostileScenes()
{
  QFETCH(QByteArray, before);
  QFETCH(QByteArray, key);
  QFETCH(QString, reference);
  QFETCH(QStringList, found);
  QFETCH(QStringList, missing);

  auto expand = [&](QString strText) {
    return strText.replace("%S", m_strScenes).replace("%P", m_strProgram).replace("%H", m_strHome);
  };
  QVERIFY(WriteFile(Scene("tex.tx"), "t"));
  QVERIFY(WriteFile(Scene("loop/l.tx"), "l"));
  QVERIFY(QFile::link(Scene("loop"), Scene("loop/again")));
  for (const char* name : {"/Data/com.vns.users.ini", "/Conf/com.vns.settings.ini", "/Logs/client.log"})
    QVERIFY(WriteFile(m_strProgram + name, "private"));
  for (const char* name : {"/.ssh/id_rsa", "/.config/app/token", "/maps/wood.tx"})
    QVERIFY(WriteFile(m_strHome + name, "private"));
  QVERIFY(QFile::link("/", Scene("lnk_root")));
  QVERIFY(QFile::link(m_strProgram, Scene("lnk_prog")));
  // A tar of a scene file that names a texture, gzip-made; a scene file
  // gzip-made under a name without ".ass", and one under a name in Latin-1.
  QVERIFY(WriteFile(Scene("tarred/inner.ass"), "filename \"tex.tx\"\n"));
  QProcess shell;
  shell.start("sh", {"-c",
                     "cd \"$1\" && tar -cf - inner.ass | gzip -c > \"$2/packed.ass.gz\" && "
                     "printf 'filename \"%s/tex.tx\"\\n' \"$2\" > inner.txt && gzip -c inner.txt > \"$2/named.ass.gz\" && "
                     "cp inner.txt \"$(printf 'sc\\351ne.ass')\" && gzip -c \"$(printf 'sc\\351ne.ass')\" > \"$2/latin.ass.gz\" && "
                     // Qt cannot name a file whose name is not UTF-8, so the
                     // test folder could not be removed with it in place.
                     "rm \"$(printf 'sc\\351ne.ass')\"",
                     "sh", Scene("tarred"), m_strScenes});
  QVERIFY(shell.waitForFinished(20000) && shell.exitCode() == 0);

  QVERIFY(WriteFile(Scene("hostile.ass"), before + key + " \"" + expand(reference).toUtf8() + "\"\n"));
  QElapsedTimer timer;
  timer.start();
  const Outcome outcome = Parse({Scene("hostile.ass")});
  QVERIFY(outcome.bArrived);
  QVERIFY2(timer.elapsed() < 20000, "the parse took too long");

  QStringList expectedFound{Scene("hostile.ass")};
  for (const QString& strName : qAsConst(found))
    expectedFound.append(strName.startsWith('%') ? expand(strName) : Scene(strName));
  QStringList expectedMissing;
  for (const QString& strPath : qAsConst(missing))
    expectedMissing.append(expand(strPath));
  CheckOutcome(outcome, expectedFound, expectedMissing);
  if (QTest::currentTestFailed())
    return;
  QCOMPARE(Unpacked(), QStringList());
}

void tst_AssParser::projectBounds_data()
{
  QTest::addColumn<QString>("scene");     // the folder of the scene file
  QTest::addColumn<QByteArray>("key");
  QTest::addColumn<QString>("reference");
  QTest::addColumn<QString>("project");   // the settings' project folder ("|" the analysis' one)
  QTest::addColumn<QStringList>("found"); // besides the scene itself
  QTest::addColumn<QStringList>("missing");
  // "%R" the test folder (below the temporary folder), "%H" the home
  // (%R/users/ann), "%S" the usual scene folder (%H/proj/shots).

  const QString strShots("%S");
  const QByteArray filename("filename");
  const QByteArray assets("G_assetsPath");
  const QString none;
  // What the user keeps with the scene still goes.
  QTest::newRow("beside the scene") << strShots << filename << "tex/a.tx" << none << QStringList{"%S/tex/a.tx"}
                                    << QStringList();
  QTest::newRow("in the folder above") << strShots << filename << "../maps/b.tx" << none
                                       << QStringList{"%H/proj/maps/b.tx"} << QStringList();
  QTest::newRow("asset folder beside the scene") << strShots << assets << "tex" << none
                                                 << QStringList{"%S/tex/a.tx"} << QStringList();
  QTest::newRow("asset folder of the project") << strShots << assets << "../maps" << none
                                               << QStringList{"%H/proj/maps/b.tx"} << QStringList();
  QTest::newRow("under the settings' project") << strShots << filename << "%H/work/lib/c.tx" << "%H/work"
                                               << QStringList{"%H/work/lib/c.tx"} << QStringList();
  QTest::newRow("settings' project in the Windows form") << strShots << assets << "%H/work/lib" << "Z:%H\\work"
                                                        << QStringList{"%H/work/lib/c.tx"} << QStringList();
  QTest::newRow("under the analysis' project") << strShots << assets << "%H/work/lib" << "%H/other|%H/work"
                                               << QStringList{"%H/work/lib/c.tx"} << QStringList();
  QTest::newRow("in a folder of the drive table") << strShots << filename << "D:/lib/d.tx" << none
                                                  << QStringList{"%R/drive_d/lib/d.tx"} << QStringList();
  QTest::newRow("drive table folder by its local path")
    << strShots << filename << "%R/drive_d/lib/d.tx" << none << QStringList{"%R/drive_d/lib/d.tx"} << QStringList();
  QTest::newRow("beside a scene kept in the home") << "%H" << filename << "notes.tx" << none
                                                   << QStringList{"%H/notes.tx"} << QStringList();

  // What the user keeps elsewhere does not.
  QTest::newRow("outside without a project set") << strShots << filename << "%H/work/lib/c.tx" << none
                                                 << QStringList() << QStringList{"%H/work/lib/c.tx"};
  QTest::newRow("documents by climbing") << strShots << filename << "../../Documents/taxes.pdf" << none
                                         << QStringList() << QStringList{"%H/Documents/taxes.pdf"};
  QTest::newRow("documents by climbing past the home") << strShots << filename << "../../../ann/Documents/taxes.pdf"
                                                       << "%H/work" << QStringList()
                                                       << QStringList{"%H/Documents/taxes.pdf"};
  QTest::newRow("documents as an asset folder") << strShots << assets << "../../Documents" << none << QStringList()
                                                << QStringList{"%H/Documents"};
  QTest::newRow("frames among the documents") << strShots << filename << "../../Documents/scan.####.pdf" << none
                                              << QStringList() << QStringList{"%H/Documents/scan.####.pdf"};
  QTest::newRow("below a scene kept in the home") << "%H" << filename << "Documents/taxes.pdf" << none
                                                  << QStringList() << QStringList{"%H/Documents/taxes.pdf"};
  QTest::newRow("another user's home") << strShots << filename << "../../../bob/secret.txt" << none
                                       << QStringList() << QStringList{"%R/users/bob/secret.txt"};
  QTest::newRow("the temporary folder, a file") << strShots << filename << "%R/loose.txt" << none << QStringList()
                                                << QStringList{"%R/loose.txt"};
  QTest::newRow("a file through a mid-path link to the root")
    << strShots << filename << "lnk_root%R/loose.txt" << none << QStringList() << QStringList{"%S/lnk_root%R/loose.txt"};
  QTest::newRow("opt through a mid-path link to the root") << strShots << assets << "lnk_root/opt" << none
                                                           << QStringList() << QStringList{"%S/lnk_root/opt"};
  for (const char* folder : {"/tmp", "/mnt", "/media", "/srv", "/opt"})
    QTest::newRow(folder) << strShots << assets << QString(folder) << none << QStringList() << QStringList{folder};
}

void tst_AssParser::projectBounds()
{
  QFETCH(QString, scene);
  QFETCH(QByteArray, key);
  QFETCH(QString, reference);
  QFETCH(QString, project);
  QFETCH(QStringList, found);
  QFETCH(QStringList, missing);

  const QString strRoot = m_root->path();
  const QString strHome = strRoot + "/users/ann";
  auto expand = [&](QString strText) {
    return strText.replace("%S", "%H/proj/shots").replace("%H", strHome).replace("%R", strRoot);
  };
  qputenv("HOME", QFile::encodeName(strHome));
  for (const char* name : {"/proj/shots/tex/a.tx", "/proj/maps/b.tx", "/work/lib/c.tx", "/Documents/taxes.pdf",
                           "/Documents/scan.0001.pdf", "/notes.tx"})
    QVERIFY(WriteFile(strHome + name, "private"));
  for (const char* name : {"/users/bob/secret.txt", "/loose.txt", "/drive_d/lib/d.tx"})
    QVERIFY(WriteFile(strRoot + name, "private"));
  QVERIFY(QFile::link("/", expand("%S/lnk_root")));
  QVERIFY(WriteFile(strRoot + "/drives.ini", "[drives]\nD=" + strRoot.toUtf8() + "/drive_d\n"));
  VNWinPath::SetTableFile(strRoot + "/drives.ini");

  const QString strScene = expand(scene) + "/scene.ass";
  QVERIFY(WriteFile(strScene, key + " \"" + expand(reference).toUtf8() + "\"\n"));
  const Outcome outcome = Parse({strScene}, 2, vns_assfileparser::DEFAULT_MAX_FILES, expand(project));
  QVERIFY(outcome.bArrived);

  QStringList expectedFound{strScene};
  for (const QString& strPath : qAsConst(found))
    expectedFound.append(expand(strPath));
  QStringList expectedMissing;
  for (const QString& strPath : qAsConst(missing))
    expectedMissing.append(expand(strPath));
  CheckOutcome(outcome, expectedFound, expectedMissing);
}

void tst_AssParser::capsRefuseTheRest()
{
  QByteArray scene;
  for (int i = 0; i < 6; ++i) {
    const QString strName = QStringLiteral("tex/t%1.tx").arg(i);
    QVERIFY(WriteFile(Scene(strName), "t"));
    scene += "filename \"" + strName.toUtf8() + "\"\n";
  }
  QVERIFY(WriteFile(Scene("capped.ass"), scene));
  // The scene itself counts: two textures fit under a cap of three.
  const Outcome outcome = Parse({Scene("capped.ass")}, 2, 3);
  QCOMPARE(outcome.found.size(), 3);
  QCOMPARE(outcome.missing.size(), 4);
  QCOMPARE(outcome.found.size() + outcome.missing.size(), 7);
}

void tst_AssParser::stopDuringUnpack()
{
  // A 7z that announces itself and then takes its time (bounded) before it
  // unpacks, leaving a mark when it gets that far.
  const QString strMark = m_strProgram + "/started";
  const QString strEnded = m_strProgram + "/ended";
  QVERIFY(QFile::remove(m_strProgram + "/7z"));
  QVERIFY(WriteFile(m_strProgram + "/7z", "#!/bin/sh\n: > \"" + strMark.toUtf8() +
                                              "\"\ni=0\nwhile [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n: > \"" +
                                              strEnded.toUtf8() + "\"\nexec /usr/bin/7z \"$@\"\n"));
  QVERIFY(QFile::setPermissions(m_strProgram + "/7z", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  QVERIFY(WriteFile(Scene("src/a.ass"), "filename \"a.tx\"\n"));
  QVERIFY(WriteFile(Scene("src/b.ass"), "filename \"b.tx\"\n"));
  QVERIFY(Gzip(Scene("src/a.ass"), Scene("a.ass.gz")));
  QVERIFY(Gzip(Scene("src/b.ass"), Scene("b.ass.gz")));
  QVERIFY(WriteFile(Scene("a.tx"), "a"));
  QVERIFY(WriteFile(Scene("b.tx"), "b"));

  vns_assfileparser parser({Scene("a.ass.gz"), Scene("b.ass.gz")}, 2);
  parser.setProgramFolder(m_strProgram, m_strProgram + "/7z");
  VNThreadSignalSpy results(&parser, &vns_assfileparser::sigResult);
  parser.start();
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(strMark), 20000);

  // The stop ends the running unpack rather than waiting for it.
  parser.stop();
  QVERIFY(parser.isFinished());
  QVERIFY(!QFileInfo::exists(strEnded));
  QCOMPARE(results.Count(), 1);
  const QSet<QString> found = results.At(0).at(0).value<QSet<QString>>();
  // The inputs, and nothing an unpacked file named.
  QVERIFY(found.contains(Scene("a.ass.gz")) && found.contains(Scene("b.ass.gz")));
  QVERIFY(!found.contains(Scene("a.tx")) && !found.contains(Scene("b.tx")));
  QCOMPARE(Unpacked(), QStringList());
}

void tst_AssParser::refsTool()
{
  const QString strTool = qEnvironmentVariable("VNS_TEST_BIN") + "/ass_refs";
  QVERIFY(WriteFile(Scene("r.ass"), "filename \"b.tx\"\nfilename \"a.tx\"\nfilename \"gone.tx\"\n"));
  QVERIFY(WriteFile(Scene("a.tx"), "a"));
  QVERIFY(WriteFile(Scene("b.tx"), "b"));
  QProcess tool;
  tool.start(strTool, {"--program-folder", m_strProgram, Scene("r.ass")});
  QVERIFY(tool.waitForFinished(30000));
  QCOMPARE(tool.exitCode(), 0);
  const QString strExpected = QStringLiteral("found\t%1\nfound\t%2\nfound\t%3\nmissing\t%4\n")
                                .arg(Scene("a.tx"), Scene("b.tx"), Scene("r.ass"), Scene("gone.tx"));
  QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()), strExpected);

  tool.start(strTool, {"--program-folder", m_strProgram, Scene("nothing.ass")});
  QVERIFY(tool.waitForFinished(30000));
  QCOMPARE(tool.exitCode(), 2);
  QVERIFY(tool.readAllStandardError().contains("no input could be read"));
}

QTEST_GUILESS_MAIN(tst_AssParser)
#include "tst_assparser.moc"
