/*
 * Hosts a CTK plugin framework and feeds it the libraries found in the plugin folders. Init starts
 * the framework and sets up a folder watcher; LoadAllPlugins and later folder changes both go
 * through TriggerLoadPlugin to InstallPlugin. A plugin that registers a service comes back through
 * TriggerServiceEvent, which files it in m_references, where ExecutePlugin looks for the portal.
 * LoadAllPlugins and ExecutePlugin do nothing useful until Init has succeeded, and Uninit ends
 * that state.
 */
#include "vns_controller.h"

#include "vns_filenames.h"

#include <ctkPlugin.h>
#include <ctkPluginContext.h>
#include <ctkPluginException.h>

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPluginLoader>
#include <QRegExp>
#include <QUrl>

static const char* const CONTROLLER_ID = "com.vns.controller";

VNController::VNController()
{
  VNRegisterParametersType();
}

VNController::~VNController()
{
  if (m_bInitialized)
    Uninit();
}

int VNController::Init(const VNParameters& properties)
{
  // A repeated call reports success but ignores the new properties.
  if (m_bInitialized)
    return VN_RET_OK;

  m_properties = properties;
  m_framework = m_frameworkFactory.getFramework();
  if (!m_framework)
    return VN_RET_FAILED;

  try {
    m_framework->init();
    ctkPluginContext* context = m_framework->getPluginContext();
    // Connected before start(), so that what the start raises is heard. The service listener takes
    // the bare method name, not SLOT(), so a renamed slot must be changed in that string too.
    context->connectFrameworkListener(this, SLOT(TriggerFrameworkEvent(ctkPluginFrameworkEvent)),
                                      Qt::QueuedConnection);
    context->connectPluginListener(this, SLOT(TriggerPluginEvent(ctkPluginEvent)), Qt::QueuedConnection);
    context->connectServiceListener(this, "TriggerServiceEvent");
    m_framework->start();

    // Stored as void*: a reader must cast back to exactly VNController* and ctkPluginContext*.
    // ExecutePlugin hands both to the portal.
    m_properties.insert(QStringLiteral("sdk_handle"), QVariant::fromValue(static_cast<void*>(this)));
    m_properties.insert(QStringLiteral("plugin_context"), QVariant::fromValue(static_cast<void*>(context)));

    const QStringList folders = {m_properties.value(QStringLiteral("commonplugin_path")).toString(),
                                 m_properties.value(QStringLiteral("plugin_path")).toString()};
    for (const QString& folder : folders) {
      // A folder that does not exist yet is not watched, even if it is created later.
      if (!folder.isEmpty() && QDir(folder).exists())
        m_watcher.addPath(folder);
    }
    connect(&m_watcher, SIGNAL(directoryChanged(QString)), this, SLOT(TriggerLoadPlugin(QString)));
    connect(&m_watcher, SIGNAL(fileChanged(QString)), this, SLOT(TriggerRetryPlugin(QString)));

    qDebug().noquote() << QStringLiteral("[%1] PluginFramework is ready!").arg(CONTROLLER_ID);
    m_bInitialized = true;
    return VN_RET_OK;
  } catch (const ctkPluginException& e) {
    qCritical().noquote() << QStringLiteral("[%1] Crash when init PluginFramework: ").arg(CONTROLLER_ID) + e.message();
    // m_bInitialized is still false here, so Init may be called again.
    m_framework.clear();
    return VN_RET_FAILED;
  }
}

int VNController::Uninit()
{
  // The watcher is cut off first: a folder change must not install plugins into a framework that
  // is being stopped.
  disconnect(&m_watcher, SIGNAL(directoryChanged(QString)), this, SLOT(TriggerLoadPlugin(QString)));
  disconnect(&m_watcher, SIGNAL(fileChanged(QString)), this, SLOT(TriggerRetryPlugin(QString)));
  ctkPluginContext* context = m_framework ? m_framework->getPluginContext() : nullptr;
  if (context) {
    context->disconnectServiceListener(this, "TriggerServiceEvent");
    context->disconnectPluginListener(this);
    context->disconnectFrameworkListener(this);
  }
  // Every plugin stops here, while the application and its windows are still
  // there: each before the plugins whose services it took, so that what its
  // end saves or releases still finds them; the settings service, which every
  // plugin writes through, ends last and writes what still waits. The stops
  // are told as they happen, not queued to a loop that no longer runs.
  if (m_bInitialized && context) {
    context->connectPluginListener(this, SLOT(TriggerPluginEvent(ctkPluginEvent)), Qt::DirectConnection);
    m_framework->stop();
    context->disconnectPluginListener(this);
  }
  // The service listener is already gone, so nothing the stop causes can fill the table again.
  m_references.clear();
  m_bAllLoaded = false;
  m_bInitialized = false;
  return VN_RET_OK;
}

void VNController::LoadAllPlugins(const VNParameters& properties)
{
  if (!m_bInitialized)
    return;
  // Kept in a member because later folder changes apply the same filter.
  m_strExclude = properties.value(QStringLiteral("exclude")).toString();
  const QStringList folders = {properties.value(QStringLiteral("plugin_path")).toString(),
                               properties.value(QStringLiteral("commonplugin_path")).toString()};
  for (const QString& folder : folders) {
    if (!folder.isEmpty() && QDir(folder).exists())
      TriggerLoadPlugin(folder);
  }
  m_bAllLoaded = true;
}

// LoadAllPlugins calls this directly, so its failed files are not put on the watch list; only
// those met after a watcher signal are. Each signal offers the whole folder again, and
// InstallPlugin sorts out what already runs.
void VNController::TriggerLoadPlugin(QString strPath)
{
  // A folder change is seen when a file appears, often before it is fully
  // written: files that fail then are watched and tried again as they change.
  const bool bFromWatcher = sender() == &m_watcher;
  // Searched anywhere in the full path, whatever the case: "log" excludes
  // "plugins/Login_1.0.0.dll", and would exclude every file of a folder named "logs".
  QRegExp exclude(m_strExclude, Qt::CaseInsensitive, QRegExp::RegExp);
  QDirIterator it(strPath, QStringList(QStringLiteral("*" VN_LIBRARY_SUFFIX)), QDir::Files,
                  QDirIterator::NoIteratorFlags);
  while (it.hasNext()) {
    const QString file = it.next();
    // An invalid pattern matches nothing, so it excludes nothing.
    if (!m_strExclude.isEmpty() && exclude.isValid() && exclude.indexIn(file) != -1)
      continue;
    if (InstallPlugin(file) != 0 && bFromWatcher)
      m_watcher.addPath(file);
  }
}

void VNController::TriggerRetryPlugin(QString strFile)
{
  // A file that is gone or now installs leaves the watch list; one that fails again stays for its
  // next change.
  if (!QFileInfo(strFile).isFile() || InstallPlugin(strFile) == 0)
    m_watcher.removePath(strFile);
}

// Returns 0 on success, -1 for a standard or CTK exception and -2 for anything else thrown. No
// exception gets out, so one bad file does not end the caller's loop.
int VNController::InstallPlugin(const QString& strPath)
{
  try {
    ctkPluginContext* context = m_framework->getPluginContext();
    // CTK returns the plugin already installed from the same location, so the absolute path keeps
    // one file from counting as two.
    QSharedPointer<ctkPlugin> plugin =
        context->installPlugin(QUrl::fromLocalFile(QFileInfo(strPath).absoluteFilePath()));
    // Matches the keys of m_references only if the file is named symbolic name, underscore,
    // version: "com.abc_1.2.0.dll" gives "com.abc_1.2.0". Under another name the plugin is simply
    // started.
    const QString name = QFileInfo(strPath).completeBaseName();
    bool bStart = true;
    const auto found = m_references.constFind(name);
    if (found != m_references.constEnd()) {
      const QSharedPointer<ctkPlugin> running = found.value().getPlugin();
      if (running)
        bStart = plugin->getVersion().compare(running->getVersion()) != 0;
    }
    // Transient: the framework does not remember the start for its next run.
    if (bStart)
      plugin->start(ctkPlugin::START_TRANSIENT);
    return 0;
  } catch (const ctkPluginException& e) {
    qDebug().noquote() << QStringLiteral("[%1] Failed to load %2: ctkPluginException(%3).\r\n")
                              .arg(CONTROLLER_ID, strPath, e.message());
    return -1;
  } catch (const std::exception& e) {
    qDebug().noquote() << QStringLiteral("[%1] Failed to load %2: std::exception(%3).\r\n")
                              .arg(CONTROLLER_ID, strPath, QString::fromUtf8(e.what()));
    return -1;
  } catch (...) {
    qDebug().noquote() << QStringLiteral("[%1] Failed to load %2: Unknown error.\r\n").arg(CONTROLLER_ID, strPath);
    return -2;
  }
}

void VNController::TriggerServiceEvent(const ctkServiceEvent& event)
{
  const QSharedPointer<ctkPlugin> plugin = event.getServiceReference().getPlugin();
  if (!plugin)
    return;
  // One entry per plugin and version; a later event from the same plugin replaces the earlier
  // reference.
  m_references.insert(QStringLiteral("%1_%2").arg(plugin->getSymbolicName(), plugin->getVersion().toString()),
                      event.getServiceReference());
  if (m_bAllLoaded)
    emit PluginUpdated(plugin->getSymbolicName());
}

int VNController::ExecutePlugin(const VNParameters& properties)
{
  if (!m_bInitialized)
    return VN_RET_NOT_INITIALIZED;

  const QString portalFile = properties.value(QStringLiteral("portal_plugin")).toString();
  const QString portalKey = QFileInfo(portalFile).completeBaseName();

  VNBaseInterface* portal = nullptr;
  const auto found = m_references.constFind(portalKey);
  if (found != m_references.constEnd()) {
    try {
      // A service that is not a VNBaseInterface gives null here and ends in the same failure as an
      // exception.
      portal = qobject_cast<VNBaseInterface*>(m_framework->getPluginContext()->getService(found.value()));
    } catch (const std::exception&) {
      portal = nullptr;
    }
  } else {
    // The loader's destructor does not unload the library, so the instance outlives this block.
    QPluginLoader loader(portalFile);
    portal = qobject_cast<VNBaseInterface*>(loader.instance());
  }

  if (!portal) {
    qDebug().noquote() << QStringLiteral("[%1] The portal (%2) is invalid.").arg(CONTROLLER_ID, portalFile);
    return VN_RET_FAILED;
  }

  QVariant instance;
  // Each step runs only if the one before succeeded, and Launch needs the instance CreateInstance
  // fills. Whichever code fails, the caller gets VN_RET_FAILED.
  int nRet = portal->Init(m_properties);
  if (nRet == VN_RET_OK)
    nRet = portal->CreateInstance(instance, VNParameters());
  if (nRet == VN_RET_OK)
    nRet = portal->Launch(instance, VNParameters());
  if (nRet != VN_RET_OK) {
    qDebug().noquote() << QStringLiteral("[%1] Failed to launch (%2).").arg(CONTROLLER_ID, portalFile);
    return VN_RET_FAILED;
  }
  return VN_RET_OK;
}

void VNController::TriggerFrameworkEvent(const ctkPluginFrameworkEvent& event)
{
  const QSharedPointer<ctkPlugin> plugin = event.getPlugin();
  qDebug() << "FrameworkEvent: [" << (plugin ? plugin->getSymbolicName() : QString()) << "]"
           << event.getErrorString();
}

void VNController::TriggerPluginEvent(const ctkPluginEvent& event)
{
  // May be null, which is logged as an empty name.
  const QSharedPointer<ctkPlugin> plugin = event.getPlugin();
  qDebug() << "PluginEvent: [" << (plugin ? plugin->getSymbolicName() : QString()) << "]" << event.getType();
}
