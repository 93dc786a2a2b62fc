/*
 * Makes VNConfiguration loadable as a Qt plugin, with the shared activator base given the
 * interface name "VNConfigurationInterface".
 */
#pragma once

#include "vns_activator.h"
#include "vns_configuration.h"

class VNConfigurationPlugin : public QObject, public VNServiceActivator<VNConfiguration>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.configuration" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNConfigurationPlugin() : VNServiceActivator("VNConfigurationInterface") {}
};
