/*
 * Makes VNDataBase loadable as a Qt plugin through a CTK activator constructed with the name
 * VNDataBaseInterface.
 */
#pragma once

#include "vns_activator.h"
#include "vns_database.h"

class VNDataBasePlugin : public QObject, public VNServiceActivator<VNDataBase>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.database" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNDataBasePlugin() : VNServiceActivator("VNDataBaseInterface") {}
};
