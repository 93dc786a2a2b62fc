/*
 * Plugin entry point that exposes VNMessagebox through ctkPluginActivator, with the activator work
 * left to the VNServiceActivator template.
 */
#pragma once

#include "vns_activator.h"
#include "vns_messagebox.h"

class VNMessageboxPlugin : public QObject, public VNServiceActivator<VNMessagebox>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.messagebox" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNMessageboxPlugin() : VNServiceActivator("VNMessagboxInterface") {}
};
