#pragma once

#include "vns_ftpserver.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantHash>

class VNFarmService;

// What a dropped Maya scene needs to travel to a job on this machine: a
// storage folder that the farm lists and a real FTP server serves, and a
// program folder with 7z (the real one, or a stand-in script), drive C:, the
// Maya analysis script and the stand-in Maya as its analyser.
//
//   VNUploadEnv env;
//   env.ftp.SetThrottle(...);                 // optional, before Start
//   QVERIFY(env.StartFtp("demo", "demo"));
//   QVERIFY(farm.SetStorageFolder("demo", env.storage.path()));
//   write env.MainValues(farm) and env.UsersValues("demo"), start the plugins
//   QVERIFY(env.PrepareFolder(programFolder));
//   QVERIFY(env.SetUpServices(mayaService, renderCoreService));
//   const QString strScene = env.MakeScene("proj/scenes/shot.ma", {"proj/tex/a.png"});
struct VNUploadEnv
{
  // The storage folder served by the FTP server with the account's
  // password; false on failure. The farm lists it once told
  // (VNFarmService::SetStorageFolder).
  bool StartFtp(const QString& strUser, const QString& strPassword);
  // The main configuration's values for server "s1": the FTP server and the
  // farm's storage back end.
  QVariantHash MainValues(const VNFarmService& farm) const;
  // The account's Maya version, pool and packing.
  static QVariantHash UsersValues(const QString& strUser);
  // 7z (a link to /usr/bin/7z, or sevenZip written as an executable script),
  // drive C: in the drive table, the analysis script; false on failure.
  bool PrepareFolder(const QString& strProgramFolder, const QByteArray& sevenZip = QByteArray());
  // The stand-in Maya as the analyser of "Maya2020"; with bShortStages the
  // render core's timers and stage waits shortened as the tests run them.
  static bool SetUpServices(QObject* maya, QObject* core, bool bShortStages = true);

  // A Maya ASCII scene below drive C: naming the textures (written with
  // nTextureBytes random bytes when in present, left missing otherwise);
  // its local path.
  QString MakeScene(const QString& strRelative, const QStringList& present,
                    const QStringList& missing = QStringList(), int nTextureBytes = 64) const;

  QTemporaryDir storage;
  // Drive C: of the scenes, outside the program folder, whose files no
  // scene may name.
  QTemporaryDir drives;
  VNFtpServer ftp;
  QString strRoot;
  QString strDriveC;
};
