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
};
