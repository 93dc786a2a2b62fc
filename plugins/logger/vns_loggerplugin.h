/*
 * Exposes the logger to the CTK plugin framework, handing the activator the interface name
 * "VNLoggerInterface".
 */
#pragma once

#include "vns_activator.h"
#include "vns_logger.h"

class VNLoggerPlugin : public QObject, public VNServiceActivator<VNLogger>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.logger" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNLoggerPlugin() : VNServiceActivator("VNLoggerInterface") {}
};
