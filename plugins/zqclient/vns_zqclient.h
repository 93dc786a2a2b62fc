#pragma once

#include "vns_baseinterface.h"
#include "vns_lifecycle.h"
#include "vns_zqclient_p.h"

#include <QPointer>

// The portal plugin's service object: attaches every service the main window
// uses, seeds the users file, runs the merger, builds the main window hidden
// and launches the application services. What Init attached lives here and
// is handed to the window: the window goes with its instance, and the next
// instance needs the same context and services.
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
  int AttachSteps(const QString& strPlugin);
  void SeedUsersFile();
  // Runs the configuration merger of the program folder and waits for it,
  // 5 s at most.
  void RunMerger(const QString& strFolder);
  QString ProgramFolder() const;
  // Hands the attached services to the current main window and wires the
  // services' signals that reach it before it is built.
  void ConnectMainWindow();

  VNZqServices m_services;
  QPointer<VNZqClientPrivate> m_pMainWindow;
  VNLifeCycle m_lifeCycle;
};
