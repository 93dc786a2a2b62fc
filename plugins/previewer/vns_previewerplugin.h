/*
 * Plugin entry point that exposes VNPreviewer through ctkPluginActivator, with the activator work
 * left to the VNServiceActivator template.
 */
#pragma once

#include "vns_activator.h"
#include "vns_previewer.h"

class VNPreviewerPlugin : public QObject, public VNServiceActivator<VNPreviewer>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.previewer" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNPreviewerPlugin() : VNServiceActivator("VNPreviewerInterface") {}
};
