/*
 * Plugin entry point: runs the activator's start for the render core, then hands the service the
 * context its Init takes other services through.
 */
#pragma once

#include "vns_activator.h"
#include "vns_rendercore.h"

class VNRenderCorePlugin : public QObject, public VNServiceActivator<VNRenderCore>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.rendercore" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNRenderCorePlugin() : VNServiceActivator("VNRenderCoreInterface") {}

  void start(ctkPluginContext* context) override
  {
    VNServiceActivator::start(context);
    service()->SetPluginContext(context);
  }
};
