#pragma once

#include "vns_activator.h"
#include "vns_testdriver.h"

class VNTestDriverPlugin : public QObject, public VNServiceActivator<VNTestDriver>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.testdriver" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNTestDriverPlugin() : VNServiceActivator("VNTestDriver") {}

  // The driver finds the host's services through the plugin context.
  void start(ctkPluginContext* context) override
  {
    VNServiceActivator::start(context);
    service()->SetContext(context);
  }
};
