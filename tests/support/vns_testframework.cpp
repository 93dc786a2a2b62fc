/*
 * Runs a CTK plugin framework inside the test process, with a temporary folder playing the program
 * folder. The constructor fills that folder and builds the start-up table from it, so the table
 * can be read and changed before anything runs. Start creates the framework on its first call,
 * adds its context to the table and passes each plugin to Install. Install and the service lookup
 * reach the framework through Context, which is null before Start and after Stop. Failures come
 * back as false with a text in m_strError, or as a null pointer, and not as exceptions.
 */
#include "vns_testframework.h"

#include <ctkPlugin.h>
#include <ctkPluginException.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>

VNTestFramework::VNTestFramework()
{
  BuildProperties();
}

VNTestFramework::~VNTestFramework()
{
  Stop();
}

QString VNTestFramework::PluginFolder()
{
  return qEnvironmentVariable("VNS_BUILD_BIN") + QStringLiteral("/Plugins");
}

void VNTestFramework::BuildProperties()
{
  // The links made below have relative targets, so "conf" points to "Conf" beside it wherever the
  // temporary folder lies.
  const QString strRoot = m_programFolder.path();
  QDir root(strRoot);
  for (const char* folder : {"Conf", "Data", "Logs", "Lang"})
    root.mkpath(QString::fromLatin1(folder));
  // The client spells these folders in lower case too, as the installed
  // program folder's links allow.
  for (const char* folder : {"Conf", "Data", "Lang"})
    QFile::link(QString::fromLatin1(folder), root.filePath(QString::fromLatin1(folder).toLower()));

  const QString strSourceConf = qEnvironmentVariable("VNS_SOURCE_DIR") + QStringLiteral("/conf");
  const QStringList confFiles = QDir(strSourceConf).entryList(QDir::Files);
  for (const QString& strName : confFiles) {
    const QString strTarget = root.filePath(QStringLiteral("Conf/") + strName);
    QFile::copy(QDir(strSourceConf).filePath(strName), strTarget);
    // QFile::copy carries the source's permissions over, so a read-only source would leave a copy
    // that tests and services could not change.
    QFile::setPermissions(strTarget, QFile::permissions(strTarget) | QFileDevice::WriteOwner);
  }

  // Services open the main configuration through the settings service, which
  // refuses a missing file: an empty one stands in until the repository has one.
  const QString strMainConfig = root.filePath(QStringLiteral("Conf/com.vns.zqclient.ini"));
  if (!QFileInfo::exists(strMainConfig)) {
    QFile file(strMainConfig);
    file.open(QIODevice::WriteOnly);
  }
  // Several keys share one place: "main_config" and "config" name the same file, and the
  // application, data and document paths are all the temporary root. The Temp, Script, Analysis
  // and Result folders are only named here, not created.
  m_properties.insert(QStringLiteral("application"), QCoreApplication::applicationFilePath());
  m_properties.insert(QStringLiteral("default_config"), root.filePath(QStringLiteral("Conf/com.vns.default.ini")));
  m_properties.insert(QStringLiteral("main_config"), strMainConfig);
  m_properties.insert(QStringLiteral("config"), strMainConfig);
  // On a machine named "box" this is Conf/box_com.vns.zqclient.ini. The file itself is not created
  // here.
  m_properties.insert(QStringLiteral("local_config"),
                      root.filePath(QStringLiteral("Conf/%1_com.vns.zqclient.ini").arg(QSysInfo::machineHostName())));
  m_properties.insert(QStringLiteral("7z_path"), root.filePath(QStringLiteral("7z")));
  m_properties.insert(QStringLiteral("updater_path"), root.filePath(QStringLiteral("vns_updater")));
  m_properties.insert(QStringLiteral("app_path"), strRoot);
  // Plugins come from the built tree; this path lies outside the temporary folder.
  m_properties.insert(QStringLiteral("plugin_path"), PluginFolder());
  m_properties.insert(QStringLiteral("appdata_path"), strRoot);
  m_properties.insert(QStringLiteral("document_path"), strRoot);
  m_properties.insert(QStringLiteral("temp_path"), root.filePath(QStringLiteral("Temp")));
  m_properties.insert(QStringLiteral("log_path"), root.filePath(QStringLiteral("Logs")));
  m_properties.insert(QStringLiteral("config_path"), root.filePath(QStringLiteral("Script")));
  m_properties.insert(QStringLiteral("analysis_path"), root.filePath(QStringLiteral("Analysis")));
  m_properties.insert(QStringLiteral("result_path"), root.filePath(QStringLiteral("Result")));
  m_properties.insert(QStringLiteral("update_path"), root.filePath(QStringLiteral("Temp/Updates")));
}

bool VNTestFramework::Start(const QStringList& plugins, const QString& strFolder)
{
  m_strError.clear();
  // A later call on a running framework skips this block and only installs more plugins.
  if (!m_framework) {
    m_factory = new ctkPluginFrameworkFactory();
    m_framework = m_factory->getFramework();
    try {
      m_framework->init();
      m_framework->start();
    } catch (const std::exception& e) {
      m_strError = QString::fromUtf8(e.what());
      return false;
    }
    // Stored as a plain void pointer, so a reader has to take it out of the variant as void* and
    // cast it back.
    m_properties.insert(QStringLiteral("plugin_context"),
                        QVariant::fromValue(static_cast<void*>(m_framework->getPluginContext())));
  }
  // The first failure ends the loop; plugins started before it keep running until Stop.
  for (const QString& strPlugin : plugins) {
    if (!Install(strPlugin, strFolder))
      return false;
  }
  return true;
}

bool VNTestFramework::Install(const QString& strPlugin, const QString& strFolder)
{
  ctkPluginContext* context = Context();
  if (!context) {
    m_strError = QStringLiteral("the framework is not started");
    return false;
  }
  // "com.vns.logger_1.0.0" becomes <folder>/com.vns.logger_1.0.0.so; a name that already ends in
  // ".so" is kept.
  QString strFile = QDir(strFolder.isEmpty() ? PluginFolder() : strFolder).filePath(strPlugin);
  if (!strFile.endsWith(QLatin1String(".so")))
    strFile += QStringLiteral(".so");
  try {
    context->installPlugin(QUrl::fromLocalFile(QFileInfo(strFile).absoluteFilePath()))->start();
  } catch (const ctkPluginException& e) {
    m_strError = QStringLiteral("%1: %2").arg(strFile, e.message());
    return false;
  } catch (const std::exception& e) {
    m_strError = QStringLiteral("%1: %2").arg(strFile, QString::fromUtf8(e.what()));
    return false;
  }
  return true;
}

void VNTestFramework::Stop()
{
  if (m_framework) {
    try {
      m_framework->stop();
    } catch (...) {
      // A plugin that fails to stop must not take the test run with it.
    }
  }
  // The framework came from the factory, so its pointer is dropped before the factory is deleted.
  // From here Context returns null, and a later Start builds a new pair.
  m_framework.clear();
  delete m_factory;
  m_factory = nullptr;
  // The stored pointer belongs to the framework just released. The other entries stay, including
  // those a test has changed.
  m_properties.remove(QStringLiteral("plugin_context"));
}

ctkPluginContext* VNTestFramework::Context() const
{
  return m_framework ? m_framework->getPluginContext() : nullptr;
}

QObject* VNTestFramework::ServiceObject(const char* key) const
{
  ctkPluginContext* context = Context();
  if (!context)
    return nullptr;
  try {
    // An exception from the lookup ends as null, so callers need only one check.
    return context->getService(context->getServiceReference(QString::fromLatin1(key)));
  } catch (...) {
    return nullptr;
  }
}
