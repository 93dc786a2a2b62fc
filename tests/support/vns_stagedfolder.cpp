#include "vns_stagedfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

VNStagedFolder::VNStagedFolder()
{
  if (!m_dir.isValid()) {
    Fail(QStringLiteral("no temporary folder: %1").arg(m_dir.errorString()));
    return;
  }
  // The host reports its folder with links resolved; so do we.
  m_strRoot = QFileInfo(m_dir.path()).canonicalFilePath();
  m_strProgram = m_strRoot + QStringLiteral("/vendor/client");
  QDir program;
  for (const char* sub : {"Plugins", "Conf", "Data", "Logs", "Lang", "Font"}) {
    if (!program.mkpath(m_strProgram + QLatin1Char('/') + QLatin1String(sub))) {
      Fail(QStringLiteral("cannot create %1").arg(QLatin1String(sub)));
      return;
    }
  }
  // The link target is the bare name, so "conf" points to "Conf" beside it, wherever the root
  // lies.
  for (const QString& name : {QStringLiteral("Conf"), QStringLiteral("Data"), QStringLiteral("Lang")})
    QFile::link(name, m_strProgram + QLatin1Char('/') + name.toLower());
  for (const char* sub : {"home/.config", "home/.local/share", "home/.cache", "tmp", "runtime"})
    program.mkpath(m_strRoot + QLatin1Char('/') + QLatin1String(sub));
  // A runtime directory is expected to be open to its owner alone; Qt checks this for
  // XDG_RUNTIME_DIR.
  QFile::setPermissions(m_strRoot + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // The host and the shared libraries beside it (the plugins find them there).
  const QDir bin(BuildBin());
  const QStringList files = bin.entryList(QDir::Files, QDir::Name);
  for (const QString& name : files) {
    // Matches plain and versioned names, such as "libx.so" and "libx.so.5".
    const bool bLibrary = name.endsWith(QLatin1String(".so")) || name.contains(QLatin1String(".so."));
    if ((bLibrary || name == QLatin1String("vns_zanquill_client")) &&
        !Copy(bin.filePath(name), m_strProgram + QLatin1Char('/') + name))
      return;
  }
  // The loop passes over a host that was not built without any error, so its absence has to be
  // caught here.
  if (!QFileInfo::exists(HostPath())) {
    Fail(QStringLiteral("no host in %1").arg(BuildBin()));
    return;
  }

  // The shipped configuration, then the test's own default configuration.
  const QDir conf(qEnvironmentVariable("VNS_SOURCE_DIR") + QStringLiteral("/conf"));
  const QStringList confFiles = conf.entryList(QDir::Files);
  for (const QString& name : confFiles) {
    if (!Copy(conf.filePath(name), m_strProgram + QStringLiteral("/Conf/") + name))
      return;
  }
  // The folder becomes valid here, once all four defaults are written; the first failure skips the
  // rest and has already left its message.
  m_bValid = SetDefault(QStringLiteral("vns.general/portal"), QStringLiteral("com.vns.zqclient_1.0.0")) &&
             SetDefault(QStringLiteral("vns.general/sdk"), QStringLiteral("com.vns.controller_2.0.0")) &&
             SetDefault(QStringLiteral("vns.general/application"), QStringLiteral("Zanquill")) &&
             SetDefault(QStringLiteral("vns.general/singleinstance"), false);
}

QString VNStagedFolder::HostPath() const
{
  return m_strProgram + QStringLiteral("/vns_zanquill_client");
}

// Changes one key and keeps the others in the file. The part before the slash is the section:
// "vns.general/sdk" is the key "sdk" under [vns.general].
bool VNStagedFolder::SetDefault(const QString& strKey, const QVariant& value)
{
  QSettings settings(DefaultConfigPath(), QSettings::IniFormat);
  settings.setIniCodec("UTF-8");
  settings.setValue(strKey, value);
  // Writes the file now, so that status() below covers the write too.
  settings.sync();
  return settings.status() == QSettings::NoError || Fail(QStringLiteral("cannot write %1").arg(DefaultConfigPath()));
}

// Replaces the whole file, including the defaults the constructor put there; SetDefault() can add
// keys again afterwards.
bool VNStagedFolder::WriteDefaultConfig(const QString& strText)
{
  QFile file(DefaultConfigPath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return Fail(QStringLiteral("cannot write %1").arg(file.fileName()));
  file.write(strText.toUtf8());
  return true;
}

bool VNStagedFolder::AddPlugin(const QString& strFileName, const QString& strFolder)
{
  const QString strFrom = FindPlugin(strFileName);
  if (strFrom.isEmpty())
    return Fail(QStringLiteral("no built plugin %1").arg(strFileName));
  const QString strTo = strFolder.isEmpty() ? PluginFolder() : strFolder;
  QDir().mkpath(strTo);
  return Copy(strFrom, strTo + QLatin1Char('/') + strFileName);
}

bool VNStagedFolder::AddBuiltPlugins(const QString& strFolder)
{
  const QDir plugins(BuiltPluginFolder());
  const QStringList files = plugins.entryList(QDir::Files);
  for (const QString& name : files) {
    if (!AddPlugin(name, strFolder))
      return false;
  }
  return true;
}

bool VNStagedFolder::MakeCommonPluginFolder()
{
  return QDir().mkpath(CommonPluginFolder()) || Fail(QStringLiteral("cannot create the common plugin folder"));
}

bool VNStagedFolder::AddStandIn(const QString& strName)
{
  return Copy(StandInFolder() + QLatin1Char('/') + strName, m_strProgram + QLatin1Char('/') + strName);
}

// Copies a file, or a folder with all below it, by calling itself with the longer relative name:
// "a" holding "b" leads to "a/b".
bool VNStagedFolder::AddBuilt(const QString& strName)
{
  const QFileInfo from(BuildBin() + QLatin1Char('/') + strName);
  const QString strTo = m_strProgram + QLatin1Char('/') + strName;
  // Links are handled first because isFile() and isDir() look through them. symLinkTarget() gives
  // an absolute path, so the new link leads to the target in the build tree, not to a copy.
  if (from.isSymLink()) {
    QFile::remove(strTo);
    return QFile::link(from.symLinkTarget(), strTo) || Fail(QStringLiteral("cannot link %1").arg(strTo));
  }
  if (from.isFile())
    return Copy(from.filePath(), strTo);
  if (!from.isDir())
    return Fail(QStringLiteral("nothing built as %1").arg(from.filePath()));
  const QDir source(from.filePath());
  if (!QDir().mkpath(strTo))
    return Fail(QStringLiteral("cannot create %1").arg(strTo));
  const QStringList entries = source.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    if (!AddBuilt(strName + QLatin1Char('/') + entry))
      return false;
  }
  return true;
}

QProcessEnvironment VNStagedFolder::Environment(const QStringList& strExtra) const
{
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("HOME"), m_strRoot + QStringLiteral("/home"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_strRoot + QStringLiteral("/home/.config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), DataHome());
  env.insert(QStringLiteral("XDG_CACHE_HOME"), m_strRoot + QStringLiteral("/home/.cache"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_strRoot + QStringLiteral("/runtime"));
  env.insert(QStringLiteral("TMPDIR"), m_strRoot + QStringLiteral("/tmp"));
  // The extra entries come last and so override the values above. The split is at the first equals
  // sign: "A=b=c" sets A to "b=c", "A=" sets it empty, and an entry without a name or without the
  // sign is skipped.
  for (const QString& entry : strExtra) {
    const int nEquals = entry.indexOf(QLatin1Char('='));
    if (nEquals > 0)
      env.insert(entry.left(nEquals), entry.mid(nEquals + 1));
  }
  return env;
}

QString VNStagedFolder::BuildBin()
{
  return qEnvironmentVariable("VNS_BUILD_BIN");
}

QString VNStagedFolder::BuiltPluginFolder()
{
  return BuildBin() + QStringLiteral("/Plugins");
}

QString VNStagedFolder::FixturePluginFolder()
{
  // The path is shortened as text: with "/b/bin" in the variable the result is "/b/plugins".
  return QDir::cleanPath(qEnvironmentVariable("VNS_TEST_BIN") + QStringLiteral("/../plugins"));
}

QString VNStagedFolder::StandInFolder()
{
  return QDir::cleanPath(qEnvironmentVariable("VNS_TEST_BIN") + QStringLiteral("/../standins"));
}

QString VNStagedFolder::FindPlugin(const QString& strFileName)
{
  // The built folder is searched first, so a built plugin wins over a fixture of the same name. An
  // empty result means neither folder has it.
  for (const QString& folder : {BuiltPluginFolder(), FixturePluginFolder()}) {
    const QString path = folder + QLatin1Char('/') + strFileName;
    if (QFileInfo(path).isFile())
      return path;
  }
  return QString();
}

// Returns false so that callers can report and leave in one statement. A later failure replaces
// the message, and a failed addition makes a folder invalid that was valid before.
bool VNStagedFolder::Fail(const QString& strError)
{
  m_strError = strError;
  m_bValid = false;
  return false;
}

bool VNStagedFolder::Copy(const QString& strFrom, const QString& strTo)
{
  // QFile::copy() refuses to overwrite, so an earlier file is removed first; adding the same name
  // twice leaves the newer one.
  QFile::remove(strTo);
  if (!QFile::copy(strFrom, strTo))
    return Fail(QStringLiteral("cannot copy %1 to %2").arg(strFrom, strTo));
  return true;
}
