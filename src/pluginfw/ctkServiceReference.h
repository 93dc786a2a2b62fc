#pragma once

#include "ctkPluginFramework_global.h"

#include <QSharedPointer>
#include <QStringList>

class ctkPlugin;
class ctkServiceRegistrationPrivate;

// A handle on one registered service; a default-constructed reference is invalid.
class CTK_PLUGINFW_EXPORT ctkServiceReference
{
public:
  ctkServiceReference();
  explicit ctkServiceReference(QSharedPointer<ctkServiceRegistrationPrivate> registration);

  operator bool() const;

  QVariant getProperty(const QString& key) const;
  QStringList getPropertyKeys() const;
  // The plugin that registered the service; null once it was unregistered.
  QSharedPointer<ctkPlugin> getPlugin() const;

  bool operator==(const ctkServiceReference& other) const;
  bool operator<(const ctkServiceReference& other) const;

private:
  friend class ctkPluginContext;
  friend class ctkPluginFrameworkContext;
  friend CTK_PLUGINFW_EXPORT uint qHash(const ctkServiceReference& reference, uint seed);
  QSharedPointer<ctkServiceRegistrationPrivate> d;
};

CTK_PLUGINFW_EXPORT uint qHash(const ctkServiceReference& reference, uint seed = 0);
