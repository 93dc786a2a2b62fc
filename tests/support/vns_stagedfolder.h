#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

// A program folder of its own for one test, laid out like the built one:
//
//   <root>/vendor/client/          the program folder: the host, its libraries,
//                                  Plugins/, Conf/, Data/, Logs/, Lang/, Font/
//                                  and the lower-case links conf, data, lang
//   <root>/Common Files/Plugins/   the shared plugin folder, on request
//   <root>/home, <root>/tmp, ...   what the host's environment points at
//
// The program folder sits two levels below the root so that the root is
// where the host looks for "Common Files".
class VNStagedFolder
{
public:
  VNStagedFolder();

  bool IsValid() const { return m_bValid; }
  QString ErrorString() const { return m_strError; }

  QString Root() const { return m_strRoot; }
  QString ProgramFolder() const { return m_strProgram; }
  QString PluginFolder() const { return m_strProgram + QStringLiteral("/Plugins"); }
  QString CommonFilesFolder() const { return m_strRoot + QStringLiteral("/Common Files"); }
  QString CommonPluginFolder() const { return CommonFilesFolder() + QStringLiteral("/Plugins"); }
  QString HostPath() const;
  // Where the host's application-data location lies (the XDG data home).
  QString DataHome() const { return m_strRoot + QStringLiteral("/home/.local/share"); }

  // The host's default configuration starts as the shipped one (when the
  // repository has it) with the real portal and controller, the application
  // "Zanquill" and no single instance; SetDefault changes one key of it
  // ("vns.general/portal"), WriteDefaultConfig replaces all of it.
  bool SetDefault(const QString& strKey, const QVariant& value);
  bool WriteDefaultConfig(const QString& strText);
  QString DefaultConfigPath() const { return m_strProgram + QStringLiteral("/Conf/com.vns.default.ini"); }

  // Copies a plugin file (e.g. "com.vns.testalpha_1.0.0.so") from the built
  // program folder's Plugins or, failing that, from the fixture plugins into
  // strFolder (the plugin folder when empty).
  bool AddPlugin(const QString& strFileName, const QString& strFolder = QString());
  // Copies every file of the built program folder's Plugins.
  bool AddBuiltPlugins(const QString& strFolder = QString());
  bool MakeCommonPluginFolder();
  // Copies a stand-in program (e.g. "vns_bugreport") into the program folder.
  bool AddStandIn(const QString& strName);
  // Copies an entry of the built program folder into the staged one: a side
  // program ("vns_updater"), a resource folder ("ui", "skins", "Lang") with
  // everything in it, or a link ("7z") as the same link.
  bool AddBuilt(const QString& strName);

  // The environment the host runs in: offscreen, home, XDG folders and the
  // temporary folder inside the root, plus strExtra ("NAME=value").
  QProcessEnvironment Environment(const QStringList& strExtra = QStringList()) const;

  static QString BuildBin();
  static QString BuiltPluginFolder();
  static QString FixturePluginFolder();
  static QString StandInFolder();
  static QString FindPlugin(const QString& strFileName);

private:
  bool Fail(const QString& strError);
  bool Copy(const QString& strFrom, const QString& strTo);

  QTemporaryDir m_dir;
  QString m_strRoot;
  QString m_strProgram;
  bool m_bValid = false;
  QString m_strError;
};
