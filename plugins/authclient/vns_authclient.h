#pragma once

#include "vns_authclient_p.h"
#include "vns_baseappinterface.h"
#include "vns_lifecycle.h"

#include <QPointer>

// The sign-in service: attaches the services the sign-in window needs,
// opens the main configuration and the users file, and builds, launches and
// releases the window. What Init attached lives here: the window goes with
// its instance, and the next instance is wired the same way.
class VNAuthClient : public QObject, public VNBaseAppInterface
{
  Q_OBJECT
  Q_INTERFACES(VNBaseInterface VNBaseAppInterface)

public:
  VNAuthClient();
  ~VNAuthClient() override;

  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;
  int Launch(const QVariant& varInstance, const VNParameters& parameters) override;
  int Close(const QVariant& varInstance) override;

  void SetAppOption(const QString& strKey, const QVariant& varValue) override;
  void ShowApp(const QString& strAppKey) override;
  void HideApp(const QString& strAppKey) override;
  void ApplySkin(const QString& strSkin) override;
  void ApplyLanguage(const QString& strLanguage) override;

  // Fetches and starts the services in their fixed order; strFilter limits
  // the settings and logger services to the one it names (all when empty).
  Q_INVOKABLE int AttachPlugins(const QString& strFilter);
  void DetachPlugins();

  // The window object, for tests that drive the form.
  VNAuthClientPrivate* Window() const { return m_pWindow; }

public slots:
  void ShowWindow(QString strAppKey);

private:
  QPointer<VNAuthClientPrivate> m_pWindow;
  VNAuthClientWiring m_wiring;
  VNLifeCycle m_lifeCycle;
};
