/*
 * Runs one plugin through its life: start() takes the activator from the plugin's library and
 * hands it a context, stop() undoes that, and uninstall() stops the plugin before marking it gone.
 * The state is set before the matching event is fired through the framework context, so a directly
 * connected listener already sees the new state. An activator that throws leaves the plugin
 * RESOLVED, and the caller gets a ctkPluginException.
 */
#include "ctkPlugin.h"

#include "ctkPluginActivator.h"
#include "ctkPluginContext.h"
#include "ctkPluginException.h"
#include "ctkPluginFrameworkContext_p.h"

#include <QPluginLoader>

ctkPlugin::ctkPlugin(ctkPluginFrameworkContext* framework, long id, const QString& location)
  : m_framework(framework), m_id(id), m_location(location)
{
}

ctkPlugin::~ctkPlugin()
{
  delete m_context;
  // The library stays loaded: objects it made may outlive the plugin record.
  delete m_loader;
}

ctkPlugin::State ctkPlugin::getState() const
{
  return m_state;
}

void ctkPlugin::start(const StartOptions& options)
{
  Q_UNUSED(options);
  if (m_state == UNINSTALLED)
    throw ctkIllegalStateException(QStringLiteral("Plugin %1 is uninstalled").arg(m_symbolicName));
  // A nested call made while the activator is starting finds STARTING here and returns instead of
  // starting the plugin twice.
  if (m_state == ACTIVE || m_state == STARTING)
    return;

  // A null root object also casts to null, so a missing loader, a failed load and a root object of
  // another kind all end in the one exception below.
  QObject* root = m_loader ? m_loader->instance() : nullptr;
  ctkPluginActivator* activator = qobject_cast<ctkPluginActivator*>(root);
  if (!activator) {
    const QString reason = m_loader ? m_loader->errorString() : QStringLiteral("no library");
    throw ctkPluginException(QStringLiteral("Plugin %1 has no activator (%2)").arg(m_symbolicName, reason),
                             ctkPluginException::ACTIVATOR_ERROR);
  }

  // The strong reference keeps this record alive while listeners and the activator run.
  const QSharedPointer<ctkPlugin> self = m_self.toStrongRef();
  m_state = STARTING;
  m_framework->firePluginEvent(ctkPluginEvent::STARTING, self);
  if (!m_context)
    m_context = new ctkPluginContext(m_framework, this);
  m_activator = activator;
  try {
    activator->start(m_context);
  } catch (const std::exception& e) {
    // Services registered before the activator threw would otherwise stay listed for a plugin that
    // is not running.
    m_framework->unregisterServicesOf(this);
    m_activator = nullptr;
    m_state = RESOLVED;
    throw ctkPluginException(QStringLiteral("Plugin %1 failed to start: %2").arg(m_symbolicName, e.what()),
                             ctkPluginException::ACTIVATOR_ERROR);
  } catch (...) {
    m_framework->unregisterServicesOf(this);
    m_activator = nullptr;
    m_state = RESOLVED;
    throw ctkPluginException(QStringLiteral("Plugin %1 failed to start").arg(m_symbolicName),
                             ctkPluginException::ACTIVATOR_ERROR);
  }
  m_state = ACTIVE;
  m_framework->firePluginEvent(ctkPluginEvent::STARTED, self);
}

void ctkPlugin::stop(const StopOptions& options)
{
  Q_UNUSED(options);
  if (m_state != ACTIVE)
    return;
  const QSharedPointer<ctkPlugin> self = m_self.toStrongRef();
  m_state = STOPPING;
  m_framework->firePluginEvent(ctkPluginEvent::STOPPING, self);
  // A failure is kept here and thrown only at the end, so that services, noted uses and state are
  // settled and STOPPED is fired in either case.
  QString failure;
  try {
    if (m_activator)
      m_activator->stop(m_context);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }
  m_activator = nullptr;
  // This comes after the activator's stop, which can therefore still use its own services; those
  // it withdrew itself are no longer listed.
  m_framework->unregisterServicesOf(this);
  m_framework->forgetServiceUses(this);
  m_state = RESOLVED;
  m_framework->firePluginEvent(ctkPluginEvent::STOPPED, self);
  if (!failure.isEmpty())
    throw ctkPluginException(QStringLiteral("Plugin %1 failed to stop: %2").arg(m_symbolicName, failure),
                             ctkPluginException::ACTIVATOR_ERROR);
}

void ctkPlugin::uninstall()
{
  if (m_state == UNINSTALLED)
    return;
  // stop() acts only on an ACTIVE plugin, so it has to run before the state changes. If it throws,
  // the plugin stays RESOLVED and no UNINSTALLED event is fired.
  stop();
  m_state = UNINSTALLED;
  m_framework->firePluginEvent(ctkPluginEvent::UNINSTALLED, m_self.toStrongRef());
}

ctkPluginContext* ctkPlugin::getPluginContext() const { return m_context; }
long ctkPlugin::getPluginId() const { return m_id; }
QString ctkPlugin::getLocation() const { return m_location; }
QHash<QString, QString> ctkPlugin::getHeaders() const { return m_headers; }
QString ctkPlugin::getSymbolicName() const { return m_symbolicName; }
ctkVersion ctkPlugin::getVersion() const { return m_version; }

QDebug operator<<(QDebug dbg, const ctkPlugin* plugin)
{
  if (!plugin)
    return dbg << "ctkPlugin(null)";
  // Puts the caller's spacing back on return, which nospace() below changes.
  QDebugStateSaver saver(dbg);
  dbg.nospace() << "ctkPlugin(" << plugin->getSymbolicName() << ", " << plugin->getVersion().toString()
                << ", " << plugin->getLocation() << ")";
  return dbg;
}
