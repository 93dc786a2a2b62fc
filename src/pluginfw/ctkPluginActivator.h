#pragma once

#include <QObject>

class ctkPluginContext;

// What the framework calls on a plugin's root object when it starts or stops it.
class ctkPluginActivator
{
public:
  virtual ~ctkPluginActivator() {}
  virtual void start(ctkPluginContext* context) = 0;
  virtual void stop(ctkPluginContext* context) = 0;
};

Q_DECLARE_INTERFACE(ctkPluginActivator, "org.commontk.pluginfw.pluginactivator")
