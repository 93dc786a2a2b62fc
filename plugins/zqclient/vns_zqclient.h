#pragma once

#include "vns_baseinterface.h"
#include "vns_lifecycle.h"

#include <QPointer>

class ctkPluginContext;
class VNConfigurationInterface;
class VNLoggerInterface;
class VNMessagboxInterface;
class VNPreviewerInterface;
class VNSettingsInterface;
class VNUiLoaderInterface;
class VNZqClientPrivate;

// The portal plugin's service object: attaches every service the main window
// uses, builds the main window hidden and launches the application services.
// What Init attached lives here, not in the window: the window goes with its
// instance, and the next instance needs the same context and services.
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
  // Wires the attached services to the current main window; a new window
  // after a released instance needs it again.
  void ConnectMainWindow();

  ctkPluginContext* m_pContext = nullptr;
  VNParameters m_properties;
  VNSettingsInterface* m_pSettings = nullptr;
  int m_nMainHandle = -1;
  int m_nUsersHandle = -1;
  VNLoggerInterface* m_pLogger = nullptr;
  VNUiLoaderInterface* m_pUiLoader = nullptr;
  VNMessagboxInterface* m_pMessagebox = nullptr;
  int m_nMessageboxInstance = -1;
  VNPreviewerInterface* m_pPreviewer = nullptr;
  int m_nPreviewerInstance = -1;
  VNConfigurationInterface* m_pConfiguration = nullptr;
  QPointer<VNZqClientPrivate> m_pMainWindow;
  VNLifeCycle m_lifeCycle;
};
