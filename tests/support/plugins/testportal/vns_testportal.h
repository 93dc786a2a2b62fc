#pragma once

#include "vns_baseinterface.h"

#include <QObject>

class ctkPluginContext;

// A portal with nothing of its own: after the usual life-cycle checks its
// Launch launches every application service with the kept start-up table,
// as the main window does.
class VNTestPortal : public QObject, public VNBaseInterface
{
  Q_OBJECT
  Q_INTERFACES(VNBaseInterface)

public:
  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;
  int Launch(const QVariant& varInstance, const VNParameters& parameters) override;
  int Close(const QVariant& varInstance) override;

private:
  bool m_bInitialized = false;
  int m_nInstance = -1;
  ctkPluginContext* m_context = nullptr;
  VNParameters m_properties;
};
