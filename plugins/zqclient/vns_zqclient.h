#pragma once

#include "vns_baseinterface.h"
#include "vns_lifecycle.h"

#include <QPointer>

class VNZqClientPrivate;

// The portal plugin's service object: attaches every service the main window
// uses, builds the main window hidden and launches the application services.
class VNZqClient : public QObject, public VNBaseInterface
{
  Q_OBJECT
  Q_INTERFACES(VNBaseInterface)

public:
  VNZqClient();
  ~VNZqClient() override;

  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;
  int Launch(const QVariant& varInstance, const VNParameters& parameters) override;
  int Close(const QVariant& varInstance) override;

  int AttachPlugins(const QString& strPlugin);

private:
  int AttachSettings(const QString& strPlugin);
  void SeedUsersFile();

  QPointer<VNZqClientPrivate> m_pMainWindow;
  VNLifeCycle m_lifeCycle;
};
