#pragma once

#include "vns_lifecycle.h"
#include "vns_previewerinterface.h"

// The client only attaches the previewer; it has no run-time object yet.
class VNPreviewer : public VNPreviewerInterface
{
  Q_OBJECT
  Q_INTERFACES(VNPreviewerInterface VNBaseInterface)

public:
  VNPreviewer();
  ~VNPreviewer() override;

  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;
  int Launch(const QVariant& varInstance, const VNParameters& parameters) override;
  int Close(const QVariant& varInstance) override;

private:
  VNLifeCycle m_lifeCycle;
  VNParameters m_properties;
};
