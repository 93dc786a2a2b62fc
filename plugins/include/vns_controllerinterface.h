#pragma once

#include "vns_baseinterface.h"

// The controller: loaded by the host with a Qt plugin loader, never
// registered with the plugin framework.
class VNControllerInterface : public QObject, public VNBaseInterface
{
  Q_OBJECT
  Q_INTERFACES(VNBaseInterface)

public:
  using QObject::QObject;

  virtual void LoadAllPlugins(const VNParameters& properties) = 0;
  virtual int ExecutePlugin(const VNParameters& properties) = 0;

  int CreateInstance(QVariant&, const VNParameters&) override { return VN_RET_NOT_SUPPORTED; }
  int ReleaseInstance(const QVariant&) override { return VN_RET_NOT_SUPPORTED; }
  int Launch(const QVariant&, const VNParameters&) override { return VN_RET_NOT_SUPPORTED; }
  int Close(const QVariant&) override { return VN_RET_NOT_SUPPORTED; }

signals:
  void PluginUpdated(QString strPlugin);
};

Q_DECLARE_INTERFACE(VNControllerInterface, "com.vns.controller")
