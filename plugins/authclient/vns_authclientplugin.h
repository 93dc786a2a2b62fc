/*
 * Qt plugin class that ties VNAuthClient to the shared activator under the interface name
 * "VNBaseAppInterface".
 */
#pragma once

#include "vns_activator.h"
#include "vns_authclient.h"

class VNAuthClientPlugin : public QObject, public VNServiceActivator<VNAuthClient>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.authclient" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNAuthClientPlugin() : VNServiceActivator("VNBaseAppInterface") {}
};
