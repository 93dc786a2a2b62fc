/*
 * Exposes VNMaya as a Qt plugin, giving its activator the service name VNMayaInterface.
 */
#pragma once

#include "vns_activator.h"
#include "vns_maya.h"

class VNMayaPlugin : public QObject, public VNServiceActivator<VNMaya>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.maya" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNMayaPlugin() : VNServiceActivator("VNMayaInterface") {}
};
