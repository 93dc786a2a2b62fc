#pragma once

#include <ctkPluginActivator.h>

#include <QObject>

// Crashes with a write through a null pointer as soon as the event loop runs,
// which is after the host has started everything.
class VNTestCrasherPlugin : public QObject, public ctkPluginActivator
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.testcrasher" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  void start(ctkPluginContext* context) override;
  void stop(ctkPluginContext* context) override;
};
