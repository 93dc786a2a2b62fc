// The program the user starts: builds the start-up table, hands it to the
// controller and runs the event loop. All client logic lives in plugins.

#include "qtsingleapplication/qtsingleapplication.h"

#include "vns_configcheck.h"
#include "vns_controllerinterface.h"
#include "vns_crashhandler.h"
#include "vns_filenames.h"
#include "vns_global.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QPluginLoader>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QSysInfo>
#include <QTextCodec>
#include <QTranslator>

namespace {

const char* const ORGANIZATION_DOMAIN = "varnelsoft.com";
const char* const ORGANIZATION_NAME = "varnelsoft";
const char* const SINGLE_INSTANCE_MESSAGE = "SingleInstance";
const int SINGLE_INSTANCE_TIMEOUT = 5000;

QString PortalName(const QString& strPortal)
{
  return strPortal.section(QLatin1Char('_'), 0, 0);
}

// The other fonts of the Font folder draw what the configured one has no
// glyphs for (the Chinese texts beside a Latin font), in file-name order and
// before whatever the system would pick: a fallback that a machine happens
// to have may lack glyphs or need more room than the forms give.
QStringList FallbackFamilies(const QString& strFolder, const QString& strFont, const QString& strFamily)
{
  QStringList families;
  const QDir folder(strFolder);
  const QStringList files = folder.entryList(QDir::Files, QDir::Name);
  for (const QString& strFile : files) {
    if (strFile == strFont)
      continue;
    const int nId = QFontDatabase::addApplicationFont(folder.filePath(strFile));
    for (const QString& strFallback : QFontDatabase::applicationFontFamilies(nId)) {
      if (strFallback != strFamily && !families.contains(strFallback))
        families << strFallback;
    }
  }
  return families;
}

} // namespace

int main(int argc, char* argv[])
{
  QtSingleApplication app(argc, argv);
  qDebug() << "enter main";
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));

  VNParameters properties;
  const QString strAppPath = QCoreApplication::applicationDirPath();
  const QString strPluginPath = strAppPath + QStringLiteral("/Plugins");
  const QString strApplication = argc > 0 ? QString::fromUtf8(argv[0]) : QString();
  properties.insert(QStringLiteral("application"), strApplication);
  qDebug().noquote() << QStringLiteral("application: %1").arg(strApplication);

  // The shared plugins of all our products sit in "Common Files" beside the
  // products' own folders.
  QDir commonRoot(strAppPath);
  if (commonRoot.cdUp() && commonRoot.cdUp()) {
    const QString strCommonFiles = commonRoot.absoluteFilePath(QStringLiteral("Common Files"));
    if (QDir(strCommonFiles).exists()) {
      properties.insert(QStringLiteral("commonfiles_path"), strCommonFiles);
      properties.insert(QStringLiteral("commonplugin_path"), strCommonFiles + QStringLiteral("/Plugins"));
      QCoreApplication::addLibraryPath(strCommonFiles);
    }
  }

  qDebug() << "init default settings";
  const QString strDefaultConfig = strAppPath + QStringLiteral("/Conf/com.vns.default.ini");
  properties.insert(QStringLiteral("default_config"), strDefaultConfig);
  // Read damaged, it names no portal and no controller: the user would be
  // told of missing modules instead of the file.
  const QString strDefaultProblem = VNConfigCheck::Problem(strDefaultConfig, true);
  if (!strDefaultProblem.isEmpty())
    return VNConfigCheck::Report(strDefaultConfig, strDefaultProblem);
  QSettings defaults(strDefaultConfig, QSettings::IniFormat);
  defaults.setIniCodec("UTF-8");

  const QString strPortal = defaults.value(QStringLiteral("vns.general/portal")).toString();
  const QString strSDK = defaults.value(QStringLiteral("vns.general/sdk")).toString();
  const QString strPortalName = PortalName(strPortal);
  const QString strMainConfig = strAppPath + QStringLiteral("/Conf/%1.ini").arg(strPortalName);
  properties.insert(QStringLiteral("main_config"), strMainConfig);
  properties.insert(QStringLiteral("config"), strMainConfig);
  properties.insert(QStringLiteral("local_config"),
                    strAppPath + QStringLiteral("/Conf/%1_%2.ini").arg(QSysInfo::machineHostName(), strPortalName));
  const QString strPortalFile = strPluginPath + QLatin1Char('/') + VNLibraryFileName(strPortal);
  const QString strSDKFile = strPluginPath + QLatin1Char('/') + VNLibraryFileName(strSDK);
  properties.insert(QStringLiteral("7z_path"), strAppPath + QLatin1Char('/') + VNProgramFileName(QStringLiteral("7z")));
  properties.insert(QStringLiteral("updater_path"),
                    strAppPath + QLatin1Char('/') + VNProgramFileName(QStringLiteral("vns_updater")));

  qDebug() << "!QFile::exists(strPortalFile) || !QFile::exists(strSDKFile)";
  if (!QFile::exists(strPortalFile) || !QFile::exists(strSDKFile)) {
    qCritical().noquote() << QStringLiteral("The required modules (%1, %2) may be missing, the application will quit.")
                                 .arg(strPortalFile, strSDKFile);
    qDebug() << "The required modules (%1, %2) may be missing";
    return VN_RET_FAILED;
  }

  const bool bSingleInstance = defaults.value(QStringLiteral("vns.general/singleinstance")).toBool();
  qDebug() << "singleinstance && app.sendMessage(\"SingleInstance\", 5000)";
  if (bSingleInstance && app.sendMessage(QString::fromLatin1(SINGLE_INSTANCE_MESSAGE), SINGLE_INSTANCE_TIMEOUT)) {
    qDebug() << "VN_RET_APP_ALREADY_RUNNING";
    return VN_RET_APP_ALREADY_RUNNING;
  }

  // The application-data location below depends on these names.
  QCoreApplication::setApplicationName(defaults.value(QStringLiteral("vns.general/application")).toString());
  QCoreApplication::setOrganizationDomain(QString::fromLatin1(ORGANIZATION_DOMAIN));
  QCoreApplication::setOrganizationName(QString::fromLatin1(ORGANIZATION_NAME));

  qDebug() << "set library path";
  QCoreApplication::addLibraryPath(strAppPath);
  properties.insert(QStringLiteral("app_path"), strAppPath);
  properties.insert(QStringLiteral("plugin_path"), strPluginPath);

  QString strAppData = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).value(0);
  if (strAppData.isEmpty())
    strAppData = strAppPath;
  QDir().mkpath(strAppData);
  properties.insert(QStringLiteral("appdata_path"), strAppData);
  qDebug().noquote() << QStringLiteral("appdata path: ") + strAppData;
  const QString strDocumentPath = strAppPath;
  QDir().mkpath(strDocumentPath);
  properties.insert(QStringLiteral("document_path"), strDocumentPath);
  const QString strTempPath = strAppPath + QStringLiteral("/Temp");
  properties.insert(QStringLiteral("temp_path"), strTempPath);
  qDebug() << "make path";
  properties.insert(QStringLiteral("log_path"), strAppPath + QStringLiteral("/Logs"));
  properties.insert(QStringLiteral("config_path"), strAppPath + QStringLiteral("/Script"));
  properties.insert(QStringLiteral("analysis_path"), strAppPath + QStringLiteral("/Analysis"));
  properties.insert(QStringLiteral("result_path"), strDocumentPath + QStringLiteral("/Result"));
  properties.insert(QStringLiteral("update_path"), strTempPath + QStringLiteral("/Updates"));

  // Nothing chosen yet is English: its file gives the few texts that the
  // code names by a key ("XEB RMB") their English words.
  QString strLanguage = defaults.value(QStringLiteral("vns.displaying/currentlanguage")).toString();
  if (strLanguage.isEmpty())
    strLanguage = QStringLiteral("vns_en.qm");
  const QString strFont = defaults.value(QStringLiteral("vns.displaying/font")).toString();
  const int nFontSize = defaults.value(QStringLiteral("vns.displaying/fontsize")).toInt();
  const QString strFontPath = strAppPath + QStringLiteral("/Font/") + strFont;

  qDebug() << "qApp->installTranslator";
  auto* translator = new QTranslator(&app);
  if (translator->load(strAppPath + QStringLiteral("/Lang/") + strLanguage))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;

  // Not every Qt has this style; without it the platform's style stays.
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Cleanlooks")))
    QApplication::setStyle(style);

  const int nFontId = QFontDatabase::addApplicationFont(strFontPath);
  const QStringList families = nFontId < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(nFontId);
  if (families.isEmpty()) {
    qWarning().noquote()
        << QStringLiteral("The word displaying may be incorrect because the required font (%1) is invalid.")
               .arg(strFontPath);
  } else {
    QFont font(families.first(), nFontSize);
    font.setFamilies(QStringList(families.first()) +
                     FallbackFamilies(strAppPath + QStringLiteral("/Font"), strFont, families.first()));
    QApplication::setFont(font);
  }

  // Every plugin opens the main configuration; read damaged, it ends in a
  // failed sign-in or a module that "is invalid". Checked here, where the
  // message has the user's language and font. A portal may have none.
  const QString strMainProblem = VNConfigCheck::Problem(strMainConfig, false);
  if (!strMainProblem.isEmpty())
    return VNConfigCheck::Report(strMainConfig, strMainProblem);

  const QString strPluginCache =
      strAppData + QStringLiteral("/Data") + QStringLiteral("/%1_plugins.db").arg(QCoreApplication::applicationName());
  qDebug().noquote() << strPluginCache;
  QFile::remove(strPluginCache);

  // Never unloaded: plugin objects live until the process ends.
  QPluginLoader pluginLoader(strSDKFile);
  qDebug() << "pluginLoader.load()";
  pluginLoader.load();
  VNControllerInterface* controller = qobject_cast<VNControllerInterface*>(pluginLoader.instance());
  qDebug() << "!controller";
  if (!controller) {
    qCritical().noquote() << QStringLiteral("The required module (%1) is invalid, the application will quit.(%2)")
                                 .arg(strSDKFile, pluginLoader.errorString());
    return VN_RET_FAILED;
  }

  qDebug() << "controller->Init";
  if (controller->Init(properties) != VN_RET_OK)
    return VN_RET_FAILED;

  properties.insert(QStringLiteral("exclude"), defaults.value(QStringLiteral("vns.plugins/exclude")));
  qDebug() << "controller->LoadAllPlugins";
  controller->LoadAllPlugins(properties);

  properties.insert(QStringLiteral("portal_plugin"), strPortalFile);
  qDebug() << "controller->ExecutePlugin";
  if (controller->ExecutePlugin(properties) != VN_RET_OK)
    return VN_RET_FAILED;

  VNCrashHandler::Install(strAppPath);
  const int nExit = app.exec();
  // The plugins stop before the application object goes: their windows,
  // threads and saves end while Qt is still whole.
  controller->Uninit();
  return nExit;
}
