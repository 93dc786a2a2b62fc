#pragma once

#include "vns_3dsmaxinterface.h"
#include "vns_lifecycle.h"

// 3ds Max runs only on Windows: this service offers no renderer and answers
// every analysis request with a failure, so a 3ds Max scene fails its
// submission with a reason instead of waiting for an answer that never comes.
class VN3dsmax : public VN3dsmaxInterface
{
  Q_OBJECT
  Q_INTERFACES(VN3dsmaxInterface VNBaseInterface)

public:
  VN3dsmax();
  ~VN3dsmax() override;

  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;
  int Launch(const QVariant& varInstance, const VNParameters& parameters) override;
  int Close(const QVariant& varInstance) override;

public slots:
  int Launch(const QVariantHash& hshSceneInfo) override;
  void Close(const QString& strTaskId = QString()) override;
  QString GetSupportedRenderer() override;
  void AddAnalyzer(QString strGuid, QString strPath) override;

private:
  VNLifeCycle m_lifeCycle;
  VNParameters m_properties;
};
