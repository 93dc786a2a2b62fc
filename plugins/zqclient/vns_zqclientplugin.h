/*
 * Lets the plugin framework load VNZqClient: the activator base does the work, given one interface
 * name.
 */
#pragma once

#include "vns_activator.h"
#include "vns_zqclient.h"

class VNZqClientPlugin : public QObject, public VNServiceActivator<VNZqClient>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.zqclient" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNZqClientPlugin() : VNServiceActivator("VNBaseInterface") {}
};
