/*
 * Gives a plugin its way into the framework: arguments are checked here, then passed to the shared
 * ctkPluginFrameworkContext, with m_plugin telling who registers or takes a service. A lookup has
 * two steps: a reference is found by class name, then getService() turns it into the object and
 * notes the use, from which the order of stopping is later worked out. Plugin and framework events
 * travel over Qt signals, service events over the framework's own listener list.
 */
#include "ctkPluginContext.h"

#include "ctkException.h"
#include "ctkPlugin.h"
#include "ctkPluginFramework.h"
#include "ctkPluginFrameworkContext_p.h"
#include "ctkServiceRegistrationPrivate_p.h"

#include <QFileInfo>

ctkPluginContext::ctkPluginContext(ctkPluginFrameworkContext* framework, ctkPlugin* plugin)
  : m_framework(framework), m_plugin(plugin)
{
}

ctkPluginContext::~ctkPluginContext() = default;

QVariant ctkPluginContext::getProperty(const QString& key) const
{
  return m_framework->properties.value(key);
}

QSharedPointer<ctkPlugin> ctkPluginContext::getPlugin() const
{
  return m_plugin->m_self.toStrongRef();
}

QSharedPointer<ctkPlugin> ctkPluginContext::getPlugin(long id) const
{
  return m_framework->plugin(id);
}

QList<QSharedPointer<ctkPlugin>> ctkPluginContext::getPlugins() const
{
  return m_framework->plugins();
}

QSharedPointer<ctkPlugin> ctkPluginContext::installPlugin(const QUrl& location, QIODevice* input)
{
  Q_UNUSED(input);
  const QString path = location.isLocalFile() ? location.toLocalFile() : location.toString();
  return m_framework->install(QFileInfo(path).absoluteFilePath());
}

ctkServiceRegistration ctkPluginContext::registerService(const QStringList& clazzes, QObject* service,
                                                         const ctkDictionary& properties)
{
  if (!service)
    throw ctkInvalidArgumentException(QStringLiteral("Cannot register a null service"));
  if (clazzes.isEmpty())
    throw ctkInvalidArgumentException(QStringLiteral("A service needs at least one class name"));
  return ctkServiceRegistration(m_framework->registerService(m_plugin, clazzes, service, properties));
}

ctkServiceRegistration ctkPluginContext::registerService(const char* clazz, QObject* service,
                                                         const ctkDictionary& properties)
{
  return registerService(QStringList(QString::fromLatin1(clazz)), service, properties);
}

// Takes the class name out of a filter: "(objectclass=Foo)" has 17 characters and a prefix of 13,
// so mid(13, 3) gives "Foo". An empty filter gives an empty name, which callers treat as no
// restriction; other forms throw.
static QString objectClassOf(const QString& filter)
{
  const QString text = filter.trimmed();
  if (text.isEmpty())
    return QString();
  static const QString prefix = QStringLiteral("(objectclass=");
  if (text.startsWith(prefix, Qt::CaseInsensitive) && text.endsWith(QLatin1Char(')')))
    return text.mid(prefix.size(), text.size() - prefix.size() - 1).trimmed();
  throw ctkInvalidArgumentException(QStringLiteral("Unsupported service filter: %1").arg(filter));
}

QList<ctkServiceReference> ctkPluginContext::getServiceReferences(const QString& clazz, const QString& filter)
{
  // Parsed before the lookup, so that an unsupported filter throws even when nothing is registered
  // under clazz.
  const QString objectClass = objectClassOf(filter);
  QList<ctkServiceReference> result;
  const auto registrations = m_framework->services(clazz);
  for (const auto& registration : registrations) {
    // With a filter, a service must be registered under both names, clazz and the filter's.
    if (objectClass.isEmpty() || registration->classes.contains(objectClass))
      result.append(ctkServiceReference(registration));
  }
  return result;
}

ctkServiceReference ctkPluginContext::getServiceReference(const QString& clazz)
{
  // services() keeps the order of registration, so of several services under one name the earliest
  // is taken.
  const auto registrations = m_framework->services(clazz);
  if (registrations.isEmpty())
    return ctkServiceReference();
  return ctkServiceReference(registrations.first());
}

QObject* ctkPluginContext::getService(const ctkServiceReference& reference)
{
  if (!reference)
    throw ctkInvalidArgumentException(
        QStringLiteral("Default constructed ctkServiceReference is not a valid input to getService()"));
  if (!reference.d->available)
    return nullptr;
  // The framework's own context reaches every plugin's services through the
  // start-up table: which plugin took a service through it is told by where
  // the call came from, so that the plugin still stops before that service.
  const ctkPlugin* user = m_plugin;
  // The return address must be read in this very function: inside a helper it would point back
  // into the framework's own code. The template overload is compiled into its caller's library, so
  // calls through it are still told apart.
  if (m_plugin == m_framework->systemPlugin)
    user = m_framework->pluginAt(__builtin_return_address(0));
  m_framework->noteServiceUse(user, reference.d);
  return reference.d->service.data();
}

bool ctkPluginContext::ungetService(const ctkServiceReference& reference)
{
  // No use count is kept: the answer only tells whether the service is still registered, and the
  // use noted by getService() stays until the plugin that took it stops.
  return reference && reference.d->available;
}

bool ctkPluginContext::connectPluginListener(const QObject* receiver, const char* slot, Qt::ConnectionType type)
{
  // The slot goes to QObject::connect and so is a SLOT() string, unlike the bare method name that
  // service listeners take.
  return QObject::connect(m_framework, SIGNAL(pluginChanged(ctkPluginEvent)), receiver, slot, type);
}

void ctkPluginContext::disconnectPluginListener(const QObject* receiver, const char* slot)
{
  // A null slot is Qt's wildcard and cuts the receiver off from this signal altogether.
  QObject::disconnect(m_framework, SIGNAL(pluginChanged(ctkPluginEvent)), receiver, slot);
}

bool ctkPluginContext::connectFrameworkListener(const QObject* receiver, const char* slot, Qt::ConnectionType type)
{
  return QObject::connect(m_framework, SIGNAL(frameworkEvent(ctkPluginFrameworkEvent)), receiver, slot, type);
}

void ctkPluginContext::disconnectFrameworkListener(const QObject* receiver, const char* slot)
{
  QObject::disconnect(m_framework, SIGNAL(frameworkEvent(ctkPluginFrameworkEvent)), receiver, slot);
}

void ctkPluginContext::connectServiceListener(QObject* receiver, const char* slot, const QString& filter)
{
  if (!receiver || !slot)
    throw ctkInvalidArgumentException(QStringLiteral("A service listener needs a receiver and a slot"));
  // The filter is parsed once, on connecting, so a bad one throws here and not when an event is
  // fired.
  m_framework->addServiceListener(receiver, QByteArray(slot), objectClassOf(filter));
}

void ctkPluginContext::disconnectServiceListener(QObject* receiver, const char* slot)
{
  // An empty name removes all of this receiver's service slots.
  m_framework->removeServiceListener(receiver, slot ? QByteArray(slot) : QByteArray());
}
