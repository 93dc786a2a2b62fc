/*
 * Holds the state that the plugin contexts share: installed plugins, registered services, service
 * listeners, and the record of who took whose services. install() turns a file into a RESOLVED
 * plugin, services are registered and looked up here, and stopAll() works out the order of
 * stopping from the recorded uses. m_lock guards the lists, but it is released before events are
 * fired or plugins are stopped, because listeners and activators call back into these methods.
 */
#include "ctkPluginFrameworkContext_p.h"

#include "ctkPlugin.h"
#include "ctkPluginException.h"
#include "ctkPluginFramework.h"
#include "ctkServiceRegistrationPrivate_p.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPluginLoader>

#include <dlfcn.h>

#include <limits>

namespace {

// Reads "Name: value" lines: "Plugin-Version: 1.0.0" is stored as "Plugin-Version" with "1.0.0".
// Only the first colon splits, so a value may hold colons itself. Lines without a colon, or with
// nothing before it, are skipped, and a repeated name keeps its last value.
QHash<QString, QString> parseManifest(const QByteArray& text)
{
  QHash<QString, QString> headers;
  const QList<QByteArray> lines = text.split('\n');
  for (QByteArray line : lines) {
    line = line.trimmed();
    const int colon = line.indexOf(':');
    if (line.isEmpty() || colon <= 0)
      continue;
    headers.insert(QString::fromUtf8(line.left(colon).trimmed()), QString::fromUtf8(line.mid(colon + 1).trimmed()));
  }
  return headers;
}

} // namespace

ctkPluginFrameworkContext::ctkPluginFrameworkContext(const ctkProperties& props)
  : properties(props)
{
  // Plugin and framework listeners are connected queued by default, and Qt can queue an argument
  // only if its type is registered, so this has to happen before the first event.
  qRegisterMetaType<ctkPluginEvent>("ctkPluginEvent");
  qRegisterMetaType<ctkPluginFrameworkEvent>("ctkPluginFrameworkEvent");
  qRegisterMetaType<ctkServiceEvent>("ctkServiceEvent");
}

ctkPluginFrameworkContext::~ctkPluginFrameworkContext() = default;

QSharedPointer<ctkPlugin> ctkPluginFrameworkContext::install(const QString& location)
{
  {
    QMutexLocker locker(&m_lock);
    for (const auto& plugin : qAsConst(m_plugins)) {
      // An uninstalled record stays in m_plugins but does not count here, so its file can be
      // installed again as a new plugin.
      if (plugin->m_location == location && plugin->m_state != ctkPlugin::UNINSTALLED)
        return plugin;
    }
  }

  if (!QFileInfo(location).isFile())
    throw ctkPluginException(QStringLiteral("%1 does not exist").arg(location));

  // The metadata is read from the file without loading it, so that a file
  // that is no plugin never runs any of its code.
  auto* loader = new QPluginLoader(location);
  if (loader->metaData().value(QStringLiteral("IID")).toString().isEmpty()) {
    // Copied out first, because the text comes from the loader deleted on the next line.
    const QString reason = loader->errorString();
    delete loader;
    throw ctkPluginException(QStringLiteral("%1 is not a plugin (%2)").arg(location, reason),
                             ctkPluginException::MANIFEST_ERROR);
  }
  // Loading has to come before the manifest is opened: the manifest is a Qt resource, and
  // resources built into a library are registered when it loads.
  if (!loader->load()) {
    const QString reason = loader->errorString();
    delete loader;
    throw ctkPluginException(QStringLiteral("%1 cannot be loaded (%2)").arg(location, reason),
                             ctkPluginException::RESOLVE_ERROR);
  }

  // The file name picks the resource folder: /opt/p/libfoo.so gives :/libfoo/META-INF/MANIFEST.MF.
  // Only the last suffix is cut, so a.b.so gives a.b, and a renamed library no longer finds its
  // manifest.
  const QString manifestPath =
      QStringLiteral(":/%1/META-INF/MANIFEST.MF").arg(QFileInfo(location).completeBaseName());
  QFile manifest(manifestPath);
  const QHash<QString, QString> headers =
      manifest.open(QIODevice::ReadOnly) ? parseManifest(manifest.readAll()) : QHash<QString, QString>();
  const QString symbolicName = headers.value(QStringLiteral("Plugin-SymbolicName"));
  if (symbolicName.isEmpty()) {
    loader->unload();
    delete loader;
    throw ctkPluginException(QStringLiteral("%1 has no manifest at %2").arg(location, manifestPath),
                             ctkPluginException::MANIFEST_ERROR);
  }
  ctkVersion version;
  try {
    version = ctkVersion::parseVersion(headers.value(QStringLiteral("Plugin-Version")));
  } catch (const std::exception&) {
    loader->unload();
    delete loader;
    throw ctkPluginException(QStringLiteral("%1 has an invalid version").arg(location),
                             ctkPluginException::MANIFEST_ERROR);
  }

  QSharedPointer<ctkPlugin> plugin;
  {
    QMutexLocker locker(&m_lock);
    // A second file with the same symbolic name and version (a copy in another
    // plugin folder) is the plugin already installed: its library is let go.
    for (const auto& other : qAsConst(m_plugins)) {
      if (other->m_state != ctkPlugin::UNINSTALLED && other->m_symbolicName == symbolicName &&
          other->m_version == version) {
        // A copy, because other refers into m_plugins, which may change as soon as the lock is
        // released.
        const QSharedPointer<ctkPlugin> existing = other;
        locker.unlock();
        loader->unload();
        delete loader;
        return existing;
      }
    }
    plugin = QSharedPointer<ctkPlugin>(new ctkPlugin(this, m_nextPluginId++, location));
    // Set before the plugin is listed, since start(), stop() and the plugin's context take their
    // strong references from it.
    plugin->m_self = plugin;
    plugin->m_symbolicName = symbolicName;
    plugin->m_version = version;
    plugin->m_headers = headers;
    plugin->m_loader = loader;
    plugin->m_state = ctkPlugin::RESOLVED;
    m_plugins.append(plugin);
  }
  // Fired with the plugin complete and the lock released, so that a listener can look it up or
  // start it at once.
  firePluginEvent(ctkPluginEvent::INSTALLED, plugin);
  firePluginEvent(ctkPluginEvent::RESOLVED, plugin);
  return plugin;
}

QSharedPointer<ctkPlugin> ctkPluginFrameworkContext::plugin(long id) const
{
  // The framework's own record has id 0 and is not kept in m_plugins.
  if (id == 0)
    return systemPluginRef.toStrongRef();
  QMutexLocker locker(&m_lock);
  for (const auto& plugin : m_plugins) {
    if (plugin->m_id == id)
      return plugin;
  }
  return QSharedPointer<ctkPlugin>();
}

QList<QSharedPointer<ctkPlugin>> ctkPluginFrameworkContext::plugins() const
{
  QList<QSharedPointer<ctkPlugin>> result;
  // The framework comes first; until init() has set the reference it is left out.
  if (auto system = systemPluginRef.toStrongRef())
    result.append(system);
  QMutexLocker locker(&m_lock);
  result.append(m_plugins);
  return result;
}

QSharedPointer<ctkServiceRegistrationPrivate> ctkPluginFrameworkContext::registerService(
    ctkPlugin* owner, const QStringList& classes, QObject* service, const ctkDictionary& props)
{
  auto registration = QSharedPointer<ctkServiceRegistrationPrivate>::create();
  registration->classes = classes;
  registration->service = service;
  registration->plugin = owner->m_self;
  // The plain pointer serves for comparing: unregisterServicesOf() and noteServiceUse() tell by it
  // whose service this is.
  registration->owner = owner;
  registration->properties = props;
  registration->framework = this;
  {
    QMutexLocker locker(&m_lock);
    registration->id = m_nextServiceId++;
    m_services.append(registration);
  }
  fireServiceEvent(ctkServiceEvent::REGISTERED, registration);
  return registration;
}

void ctkPluginFrameworkContext::unregisterService(const QSharedPointer<ctkServiceRegistrationPrivate>& registration)
{
  // A repeated call does nothing. This can happen when a listener, told of one service, withdraws
  // another that unregisterServicesOf() still has in its copy.
  if (!registration->available)
    return;
  // Listeners are told while the service is still available, so that they can fetch it once more
  // with getService() and let go of it.
  fireServiceEvent(ctkServiceEvent::UNREGISTERING, registration);
  QMutexLocker locker(&m_lock);
  registration->available = false;
  m_services.removeAll(registration);
}

void ctkPluginFrameworkContext::unregisterServicesOf(ctkPlugin* owner)
{
  // Collected first and withdrawn afterwards, because unregisterService() takes m_lock itself and
  // removes entries from m_services.
  QList<QSharedPointer<ctkServiceRegistrationPrivate>> owned;
  {
    QMutexLocker locker(&m_lock);
    for (const auto& registration : qAsConst(m_services)) {
      if (registration->owner == owner)
        owned.append(registration);
    }
  }
  for (const auto& registration : qAsConst(owned))
    unregisterService(registration);
}

void ctkPluginFrameworkContext::setServiceProperties(const QSharedPointer<ctkServiceRegistrationPrivate>& registration,
                                                     const ctkDictionary& props)
{
  {
    QMutexLocker locker(&m_lock);
    registration->properties = props;
  }
  fireServiceEvent(ctkServiceEvent::MODIFIED, registration);
}

QList<QSharedPointer<ctkServiceRegistrationPrivate>> ctkPluginFrameworkContext::services(const QString& clazz) const
{
  QList<QSharedPointer<ctkServiceRegistrationPrivate>> result;
  QMutexLocker locker(&m_lock);
  for (const auto& registration : m_services) {
    if (registration->available && registration->classes.contains(clazz))
      result.append(registration);
  }
  return result;
}

void ctkPluginFrameworkContext::addServiceListener(QObject* receiver, const QByteArray& slot, const QString& filter)
{
  QMutexLocker locker(&m_lock);
  m_listeners.append(ServiceListener{receiver, slot, filter});
}

void ctkPluginFrameworkContext::removeServiceListener(QObject* receiver, const QByteArray& slot)
{
  QMutexLocker locker(&m_lock);
  // Runs backwards so that removeAt() does not shift entries still to be visited. Entries whose
  // receiver is gone are dropped along the way, whichever receiver was asked for.
  for (int i = m_listeners.size() - 1; i >= 0; --i) {
    const ServiceListener& listener = m_listeners.at(i);
    if (listener.receiver.isNull() || (listener.receiver == receiver && (slot.isEmpty() || listener.slot == slot)))
      m_listeners.removeAt(i);
  }
}

void ctkPluginFrameworkContext::fireServiceEvent(ctkServiceEvent::Type type,
                                                 const QSharedPointer<ctkServiceRegistrationPrivate>& registration)
{
  // Works on a copy, so that a slot may add or remove listeners while the event goes round. A
  // listener removed meanwhile can still get this event.
  QList<ServiceListener> listeners;
  {
    QMutexLocker locker(&m_lock);
    listeners = m_listeners;
  }
  const ctkServiceEvent event(type, ctkServiceReference(registration));
  for (const ServiceListener& listener : qAsConst(listeners)) {
    if (listener.receiver.isNull())
      continue;
    if (!listener.objectClass.isEmpty() && !registration->classes.contains(listener.objectClass))
      continue;
    // The direct connection runs the slot before this call returns; unregisterService() needs
    // that, as it marks the service unavailable right after the event.
    QMetaObject::invokeMethod(listener.receiver.data(), listener.slot.constData(), Qt::DirectConnection,
                              Q_ARG(ctkServiceEvent, event));
  }
}

void ctkPluginFrameworkContext::firePluginEvent(ctkPluginEvent::Type type, const QSharedPointer<ctkPlugin>& plugin)
{
  emit pluginChanged(ctkPluginEvent(type, plugin));
}

void ctkPluginFrameworkContext::fireFrameworkEvent(ctkPluginFrameworkEvent::Type type,
                                                   const QSharedPointer<ctkPlugin>& plugin, const QString& error)
{
  emit frameworkEvent(ctkPluginFrameworkEvent(type, plugin, error));
}

// Finds the plugin whose library holds a code address: dladdr() names the library file, and that
// is compared with the installed locations. Both paths are made canonical, so that a symbolic link
// to the library still matches. Null means the address lies in no installed plugin, for example in
// the host program.
const ctkPlugin* ctkPluginFrameworkContext::pluginAt(const void* address) const
{
  Dl_info info;
  if (!address || dladdr(address, &info) == 0 || !info.dli_fname)
    return nullptr;
  const QString library = QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath();
  // Without this test a plugin whose file has been deleted would match, as its canonical path is
  // empty too.
  if (library.isEmpty())
    return nullptr;
  QMutexLocker locker(&m_lock);
  for (const auto& plugin : m_plugins) {
    if (plugin->m_state != ctkPlugin::UNINSTALLED && QFileInfo(plugin->m_location).canonicalFilePath() == library)
      return plugin.data();
  }
  return nullptr;
}

void ctkPluginFrameworkContext::noteServiceUse(const ctkPlugin* user,
                                               const QSharedPointer<ctkServiceRegistrationPrivate>& registration)
{
  QMutexLocker locker(&m_lock);
  // Unknown callers, a plugin's use of its own services and the framework itself put no demand on
  // the order of stopping.
  if (!user || user == registration->owner || user == systemPlugin)
    return;
  m_uses[user].insert(registration->owner);
  // Only the first use sets the owner's rank; later users do not move it.
  if (!m_firstUses.contains(registration->owner))
    m_firstUses.insert(registration->owner, m_nextUse++);
}

void ctkPluginFrameworkContext::forgetServiceUses(const ctkPlugin* user)
{
  QMutexLocker locker(&m_lock);
  m_uses.remove(user);
  // Its services are gone too: taken again after a restart, they rank anew.
  m_firstUses.remove(user);
}

void ctkPluginFrameworkContext::stopAll()
{
  // The loop below works on copies, because each stop() takes m_lock again and changes m_uses and
  // m_firstUses through forgetServiceUses().
  QList<QSharedPointer<ctkPlugin>> left;
  QHash<const ctkPlugin*, QSet<const ctkPlugin*>> uses;
  QHash<const ctkPlugin*, long> firstUses;
  {
    QMutexLocker locker(&m_lock);
    left = m_plugins;
    uses = m_uses;
    firstUses = m_firstUses;
  }
  // A plugin's stop may still call the services it took (a save made on the
  // way out): their plugins stop after it, whatever order the plugin folder
  // listed them in. Of the plugins that no running plugin uses, those whose
  // services nobody took go first, as installed, the last first; the others
  // in the reverse of the order their services were first taken, as objects
  // end in the reverse of their making: the service its users set up on
  // first (the settings every plugin writes through) ends last. Plugins that
  // took each other's services stop as installed, the last first.
  auto usedByOther = [&left, &uses](const ctkPlugin* plugin) {
    for (const auto& other : qAsConst(left)) {
      if (other.data() != plugin && uses.value(other.data()).contains(plugin))
        return true;
    }
    return false;
  };
  // Never taken ranks above every taken one.
  auto rank = [&firstUses](const ctkPlugin* plugin) {
    return firstUses.value(plugin, std::numeric_limits<long>::max());
  };
  // With A, B and C installed in that order and A using a service of C, B stops first: C is still
  // used, and B and A rank alike, so the later one is taken. Then A stops, and C last, once its
  // user is gone from the list.
  while (!left.isEmpty()) {
    int next = -1;
    for (int i = left.size() - 1; i >= 0; --i) {
      const ctkPlugin* candidate = left.at(i).data();
      if (usedByOther(candidate))
        continue;
      // A higher rank means first taken later, or never. The comparison is strict and the scan
      // starts at the end, so among equals the plugin installed last is kept.
      if (next < 0 || rank(candidate) > rank(left.at(next).data()))
        next = i;
    }
    // Reached when each plugin left is used by another, as when A and B use each other; picking
    // one anyway keeps the loop moving.
    if (next < 0)
      next = left.size() - 1;
    // Removed from the list before it stops, so its uses no longer hold back other plugins, even
    // if the stop fails.
    const QSharedPointer<ctkPlugin> plugin = left.takeAt(next);
    try {
      // Returns at once for a plugin that is not ACTIVE, so installed but unstarted plugins need
      // no test here.
      plugin->stop();
    } catch (const std::exception&) {
      // A plugin that fails to stop does not keep the others running.
    }
  }
}
