/*
 * Plugin entry point that ties the web service client to the activator template, passing it the
 * interface's name as text.
 */
#pragma once

#include "vns_activator.h"
#include "vns_communication.h"

class VNCommunicationPlugin : public QObject, public VNServiceActivator<VNCommunication>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.communication" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNCommunicationPlugin() : VNServiceActivator("VNCommunicationInterface") {}
};
