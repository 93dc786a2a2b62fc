/*
 * Plugin entry that hands VNServiceActivator the portal type and the service name
 * "VNBaseInterface".
 */
#pragma once

#include "vns_activator.h"
#include "vns_testportal.h"

class VNTestPortalPlugin : public QObject, public VNServiceActivator<VNTestPortal>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.testportal" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNTestPortalPlugin() : VNServiceActivator("VNBaseInterface") {}
};
