/*
 * Qt plugin class that hands VN3dsmax to the shared activator under the service name
 * "VN3dsmaxInterface".
 */
#pragma once

#include "vns_3dsmax.h"
#include "vns_activator.h"

class VN3dsmaxPlugin : public QObject, public VNServiceActivator<VN3dsmax>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.3dsmax" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VN3dsmaxPlugin() : VNServiceActivator("VN3dsmaxInterface") {}
};
