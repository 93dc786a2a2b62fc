/*
 * Prepares the two ends of a scene upload: an FTP server over a temporary storage folder, and a
 * program folder with 7z, a drive table and an analysis script. MainValues and UsersValues only
 * return configuration entries, which the caller has to write itself. PrepareFolder sets the drive
 * C: path that MakeScene writes below, so it has to run first.
 */
#include "vns_uploadenv.h"

#include "vns_drivetable.h"
#include "vns_farmservice.h"
#include "vns_shorttimings.h"
#include "vns_testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QVariantMap>

namespace {

// The smallest scene used here: one render layer and the frame range 1 to 2. MakeScene appends the
// texture nodes to it.
const char SCENE_HEAD[] = "//Maya ASCII 2020 scene\nrequires maya \"2020\";\n"
                          "createNode renderLayer -n \"defaultRenderLayer\";\n"
                          "select -ne :defaultRenderGlobals;\n\tsetAttr \".fs\" 1;\n\tsetAttr \".ef\" 2;\n";

} // namespace

bool VNUploadEnv::StartFtp(const QString& strUser, const QString& strPassword)
{
  if (!storage.isValid())
    return false;
  // Root and account are set before the server starts, so it is set up by the time a client can
  // connect.
  ftp.SetRoot(storage.path());
  ftp.SetAccount(strUser, strPassword);
  return ftp.Start();
}

QVariantHash VNUploadEnv::MainValues(const VNFarmService& farm) const
{
  return {{"vns.web.s1/ftpserver", ftp.Address()},
          {"vns.web/qnsserver", farm.StorageUrl()},
          {"vns.web.s1/qns", farm.StorageUrl()}};
}

QVariantHash VNUploadEnv::UsersValues(const QString& strUser)
{
  // For the user "demo" the first key is "vns.account.demo/defaultmaya". Its value "Maya2020" is
  // the same name under which SetUpServices adds the analyser.
  const QString strAccount = QStringLiteral("vns.account.%1/").arg(strUser);
  return {{strAccount + "defaultmaya", "Maya2020"},
          {strAccount + "setmaya", true},
          {strAccount + "s1_mayacpupoolid", "cpu-pool"},
          {strAccount + "compressscene", true}};
}

bool VNUploadEnv::PrepareFolder(const QString& strProgramFolder, const QByteArray& sevenZip)
{
  strRoot = strProgramFolder;
  if (!drives.isValid())
    return false;
  strDriveC = drives.path() + "/drive_c";
  const QString strSevenZip = strRoot + "/7z";
  // Neither branch may meet an old entry: QFile::link does not replace one, and writing through an
  // old link would change the program it points to.
  QFile::remove(strSevenZip);
  if (sevenZip.isEmpty()) {
    if (!QFile::link("/usr/bin/7z", strSevenZip))
      return false;
  } else if (!VNWriteFile(strSevenZip, sevenZip) ||
             !QFile::setPermissions(strSevenZip, QFileDevice::ReadOwner | QFileDevice::ExeOwner)) {
    return false;
  }
  for (const char* link : {"conf", "data"}) {
    const QString strLink = strRoot + "/" + link;
    // The targets are relative, so "conf" leads to "Conf" in the same folder. An entry that
    // already exists is kept, such as the links of a staged program folder.
    if (!QFileInfo(strLink).exists() && !QFile::link(QString(link) == "conf" ? "Conf" : "Data", strLink))
      return false;
  }
  return VNWriteDriveTable(strRoot + "/Data/drives.ini", strDriveC) &&
         VNWriteFile(strRoot + "/scripts/analyze.mel", "// analyzer\n") && QDir().mkpath(strDriveC);
}

bool VNUploadEnv::SetUpServices(QObject* maya, QObject* core, bool bShortStages)
{
  // With VNS_TEST_BIN as /b/tests this gives /b/standins/maya_standin.
  const QString strStandIn = QDir::cleanPath(qEnvironmentVariable("VNS_TEST_BIN") + "/../standins/maya_standin");
  // The method is called by its name, so it fails when the object has no invokable AddAnalyzer
  // taking two strings. The direct connection runs it before this function goes on.
  if (!maya || !core ||
      !QMetaObject::invokeMethod(maya, "AddAnalyzer", Qt::DirectConnection, Q_ARG(QString, "Maya2020"),
                                 Q_ARG(QString, strStandIn)))
    return false;
  return !bShortStages || VNApplyShortTimings(core);
}

QString VNUploadEnv::MakeScene(const QString& strRelative, const QStringList& present, const QStringList& missing,
                               int nTextureBytes) const
{
  QByteArray scene = SCENE_HEAD;
  int nNode = 0;
  // Numbering runs on through both lists: with one present and one missing texture, file1 names
  // the first and file2 the second.
  for (const QString& strTexture : present + missing) {
    scene += QString("createNode file -n \"file%1\";\n\tsetAttr \".ftn\" -type \"string\" \"C:/%2\";\n")
                 .arg(++nNode)
                 .arg(strTexture)
                 .toUtf8();
  }
  for (const QString& strTexture : present) {
    // Left uninitialized because the loop sets every byte. Random content hardly shrinks when
    // packed, so nTextureBytes also roughly sets the packed size.
    QByteArray bytes(nTextureBytes, Qt::Uninitialized);
    for (char& c : bytes)
      c = char(QRandomGenerator::global()->bounded(256));
    // The scene says C:/proj/tex/a.png where the file lies at proj/tex/a.png below strDriveC; the
    // drive table joins the two.
    VNWriteFile(strDriveC + "/" + strTexture, bytes);
  }
  const QString strLocal = strDriveC + "/" + strRelative;
  VNWriteFile(strLocal, scene);
  return strLocal;
}
