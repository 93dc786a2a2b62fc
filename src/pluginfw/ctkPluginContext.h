#pragma once

#include "ctkPluginFramework_global.h"
#include "ctkServiceReference.h"
#include "ctkServiceRegistration.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QUrl>

class ctkPlugin;
class ctkPluginFrameworkContext;
class QIODevice;

// A plugin's view of the framework: install plugins, register and look up
// services, listen to framework, plugin and service events.
class CTK_PLUGINFW_EXPORT ctkPluginContext
{
public:
  ~ctkPluginContext();

  QVariant getProperty(const QString& key) const;
  QSharedPointer<ctkPlugin> getPlugin() const;
  QSharedPointer<ctkPlugin> getPlugin(long id) const;
  QList<QSharedPointer<ctkPlugin>> getPlugins() const;

  // Installing a location that is already installed yields the installed plugin.
  QSharedPointer<ctkPlugin> installPlugin(const QUrl& location, QIODevice* input = nullptr);

  ctkServiceRegistration registerService(const QStringList& clazzes, QObject* service,
                                         const ctkDictionary& properties = ctkDictionary());
  ctkServiceRegistration registerService(const char* clazz, QObject* service,
                                         const ctkDictionary& properties = ctkDictionary());

  // Filters: empty, or "(objectclass=<name>)".
  QList<ctkServiceReference> getServiceReferences(const QString& clazz, const QString& filter = QString());
  // An invalid reference when nothing is registered under clazz.
  ctkServiceReference getServiceReference(const QString& clazz);
  // Throws ctkInvalidArgumentException for an invalid reference; null once unregistered.
  QObject* getService(const ctkServiceReference& reference);
  template <class S>
  S* getService(const ctkServiceReference& reference)
  {
    return qobject_cast<S*>(getService(reference));
  }
  bool ungetService(const ctkServiceReference& reference);

  bool connectPluginListener(const QObject* receiver, const char* slot,
                             Qt::ConnectionType type = Qt::QueuedConnection);
  void disconnectPluginListener(const QObject* receiver, const char* slot = nullptr);
  bool connectFrameworkListener(const QObject* receiver, const char* slot,
                                Qt::ConnectionType type = Qt::QueuedConnection);
  void disconnectFrameworkListener(const QObject* receiver, const char* slot = nullptr);
  // slot is a method name ("TriggerServiceEvent"); it is called synchronously
  // with a ctkServiceEvent while the service is registered or unregistered.
  void connectServiceListener(QObject* receiver, const char* slot, const QString& filter = QString());
  void disconnectServiceListener(QObject* receiver, const char* slot);

private:
  friend class ctkPlugin;
  friend class ctkPluginFramework;
  friend class ctkPluginFrameworkContext;
  ctkPluginContext(ctkPluginFrameworkContext* framework, ctkPlugin* plugin);

  ctkPluginFrameworkContext* m_framework;
  ctkPlugin* m_plugin;
};
