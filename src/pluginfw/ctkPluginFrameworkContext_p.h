#pragma once

#include "ctkPluginEvent.h"
#include "ctkPluginFrameworkEvent.h"
#include "ctkServiceEvent.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>

class ctkPlugin;
class ctkPluginFramework;
class ctkServiceRegistrationPrivate;

// The framework's shared state: installed plugins, the service registry and
// the listeners. Plugin and framework events travel by signal (queued or not,
// as each listener asked); service events are delivered synchronously.
class ctkPluginFrameworkContext : public QObject
{
  Q_OBJECT

public:
  explicit ctkPluginFrameworkContext(const ctkProperties& properties);
  ~ctkPluginFrameworkContext() override;

  ctkProperties properties;
  ctkPluginFramework* systemPlugin = nullptr;
  QWeakPointer<ctkPlugin> systemPluginRef;

  QSharedPointer<ctkPlugin> install(const QString& location);
  QSharedPointer<ctkPlugin> plugin(long id) const;
  QList<QSharedPointer<ctkPlugin>> plugins() const;

  QSharedPointer<ctkServiceRegistrationPrivate> registerService(ctkPlugin* owner, const QStringList& classes,
                                                              QObject* service, const ctkDictionary& properties);
  void unregisterService(const QSharedPointer<ctkServiceRegistrationPrivate>& registration);
  void unregisterServicesOf(ctkPlugin* owner);
  void setServiceProperties(const QSharedPointer<ctkServiceRegistrationPrivate>& registration,
                            const ctkDictionary& properties);
  QList<QSharedPointer<ctkServiceRegistrationPrivate>> services(const QString& clazz) const;
  // The installed plugin whose library holds the code at address, or null
  // (the host, the framework, a library no plugin file is).
  const ctkPlugin* pluginAt(const void* address) const;
  // A plugin took a service; a use of nobody's (null) or of the plugin's own
  // service orders nothing.
  void noteServiceUse(const ctkPlugin* user, const QSharedPointer<ctkServiceRegistrationPrivate>& registration);
  // A stopped plugin holds none of the services it took, and its own
  // services are nobody's any more.
  void forgetServiceUses(const ctkPlugin* user);

  void addServiceListener(QObject* receiver, const QByteArray& slot, const QString& filter);
  void removeServiceListener(QObject* receiver, const QByteArray& slot);

  void firePluginEvent(ctkPluginEvent::Type type, const QSharedPointer<ctkPlugin>& plugin);
  void fireFrameworkEvent(ctkPluginFrameworkEvent::Type type, const QSharedPointer<ctkPlugin>& plugin,
                          const QString& error = QString());

  // Stops every plugin: one that took another plugin's service (through its
  // own context or the framework's) before that plugin; else first those
  // whose services nobody took, the last installed first, then the others
  // in the reverse of the order their services were first taken. The system
  // plugin is not among them.
  void stopAll();

signals:
  void pluginChanged(const ctkPluginEvent& event);
  void frameworkEvent(const ctkPluginFrameworkEvent& event);

private:
  struct ServiceListener {
    QPointer<QObject> receiver;
    QByteArray slot;
    QString objectClass;
  };

  void fireServiceEvent(ctkServiceEvent::Type type, const QSharedPointer<ctkServiceRegistrationPrivate>& registration);

  mutable QMutex m_lock; // guards m_plugins, m_services, m_listeners, m_uses and the id counters
  QList<QSharedPointer<ctkPlugin>> m_plugins;
  QList<QSharedPointer<ctkServiceRegistrationPrivate>> m_services;
  QList<ServiceListener> m_listeners;
  // The plugins whose services each plugin took, and the order in which
  // each plugin's services were first taken by another.
  QHash<const ctkPlugin*, QSet<const ctkPlugin*>> m_uses;
  QHash<const ctkPlugin*, long> m_firstUses;
  long m_nextUse = 0;
  long m_nextPluginId = 1;
  long m_nextServiceId = 1;
};
