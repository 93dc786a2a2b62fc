#pragma once

#include "vns_3dsmaxinterface.h"
#include "vns_plainservice.h"

// 3ds Max runs only on Windows: this service offers no renderer and answers
// every analysis request with a failure, so a 3ds Max scene fails its
// submission with a reason instead of waiting for an answer that never comes.
class VN3dsmax : public VNPlainService<VN3dsmaxInterface>
{
  Q_OBJECT
  Q_INTERFACES(VN3dsmaxInterface VNBaseInterface)

public:
  VN3dsmax();

  using VNPlainService<VN3dsmaxInterface>::Launch;
  using VNPlainService<VN3dsmaxInterface>::Close;

public slots:
  int Launch(const QVariantHash& hshSceneInfo) override;
  void Close(const QString& strTaskId = QString()) override;
  QString GetSupportedRenderer() override;
  void AddAnalyzer(QString strGuid, QString strPath) override;
};
