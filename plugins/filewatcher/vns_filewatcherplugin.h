/*
 * Lets the plugin framework load the watch-folder service, through an activator template given the
 * service's interface name.
 */
#pragma once

#include "vns_activator.h"
#include "vns_filewatcher.h"

class VNFileWatcherPlugin : public QObject, public VNServiceActivator<VNFileWatcher>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.filewatcher" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNFileWatcherPlugin() : VNServiceActivator("VNFileWatcherInterface") {}
};
