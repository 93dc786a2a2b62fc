/*
 * Init reports failure while Uninit and ExecutePlugin report success and LoadAllPlugins does
 * nothing, so a host can learn of the trouble from Init's return value alone.
 */
#pragma once

#include "vns_controllerinterface.h"

// A controller whose framework never starts: Init fails.
class VNBadController : public VNControllerInterface
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.controller" FILE "vns_plugin.json")
  Q_INTERFACES(VNControllerInterface VNBaseInterface)

public:
  int Init(const VNParameters&) override { return VN_RET_FAILED; }
  int Uninit() override { return VN_RET_OK; }
  void LoadAllPlugins(const VNParameters&) override {}
  int ExecutePlugin(const VNParameters&) override { return VN_RET_OK; }
};
