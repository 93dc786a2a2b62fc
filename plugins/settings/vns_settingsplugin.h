/*
 * Exposes VNSettings to the CTK plugin framework under the name VNSettingsInterface.
 */
#pragma once

#include "vns_activator.h"
#include "vns_settings.h"

/* QObject must stay the first base: moc requires it. */
class VNSettingsPlugin : public QObject, public VNServiceActivator<VNSettings>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.settings" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNSettingsPlugin() : VNServiceActivator("VNSettingsInterface") {}
};
