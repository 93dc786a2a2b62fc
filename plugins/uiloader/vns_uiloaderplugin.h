/*
 * Makes VNUiLoader available as a plugin, passing the activator base the service name
 * "VNUiLoaderInterface".
 */
#pragma once

#include "vns_activator.h"
#include "vns_uiloader.h"

class VNUiLoaderPlugin : public QObject, public VNServiceActivator<VNUiLoader>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.uiloader" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNUiLoaderPlugin() : VNServiceActivator("VNUiLoaderInterface") {}
};
