#pragma once

#include "ctkPlugin.h"

// The system plugin: owns the framework's state and the plugin context through
// which the host installs everything else.
class CTK_PLUGINFW_EXPORT ctkPluginFramework : public ctkPlugin
{
public:
  ~ctkPluginFramework() override;

  void init();
  void start(const StartOptions& options = StartOptions()) override;
  // Stops every started plugin, newest first.
  void stop(const StopOptions& options = StopOptions()) override;

private:
  friend class ctkPluginFrameworkFactory;
  explicit ctkPluginFramework(const ctkProperties& properties);
};
