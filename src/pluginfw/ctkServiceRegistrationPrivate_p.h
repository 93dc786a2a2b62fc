/*
 * Holds the record of one service, shared by its registration handles and references.
 */
#pragma once

#include "ctkPluginFramework_global.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWeakPointer>

class ctkPlugin;
class ctkPluginFrameworkContext;

class ctkServiceRegistrationPrivate
{
public:
  long id = 0;
  QStringList classes;
  // Turns null by itself when the service object is deleted.
  QPointer<QObject> service;
  // Weak, so a kept reference does not keep the plugin alive.
  QWeakPointer<ctkPlugin> plugin;
  const ctkPlugin* owner = nullptr; // identity only, for unregistering a stopping plugin's services
  ctkDictionary properties;
  bool available = true;
  ctkPluginFrameworkContext* framework = nullptr;
};
