/*
 * Plugin entry that hands VNServiceActivator the recorder type and the service name
 * "VNBaseAppInterface".
 */
#pragma once

#include "vns_activator.h"
#include "vns_testrecorder.h"

class VNTestRecorderPlugin : public QObject, public VNServiceActivator<VNTestRecorder>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.testrecorder" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNTestRecorderPlugin() : VNServiceActivator("VNBaseAppInterface") {}
};
