#pragma once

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
  int CheckInstance(const QVariant& varInstance) const;

  int m_nInstance = -1;
  bool m_bInitialized = false;
  VNParameters m_properties;
};
