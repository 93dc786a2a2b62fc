#pragma once

#include "vns_global.h"

#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class ctkPluginContext;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSettings;
class VNCommunicationInterface;
class VNLoggerInterface;
class VNMessagboxInterface;
class VNSettingsInterface;
class VNUiLoaderInterface;
class VNWelcomPage;

// What the sign-in service attached at Init; none of the services is owned.
struct VNAuthClientWiring
{
  VNParameters properties;
  ctkPluginContext* pContext = nullptr;
  VNSettingsInterface* pSettings = nullptr;
  VNLoggerInterface* pLogger = nullptr;
  VNUiLoaderInterface* pUiLoader = nullptr;
  VNMessagboxInterface* pMessagebox = nullptr;
  VNCommunicationInterface* pCommunication = nullptr;
  int nMainHandle = -1;
  int nUsersHandle = -1;
  int nMessageboxInstance = -1;
  int nCommunicationInstance = -1;
};

// The sign-in window: finds the widgets of the form "com.vns.authclient",
// remembers accounts and servers in the users file, sends the sign-in and
// sign-out requests and shows the welcome pages or the main window after a
// successful sign-in. The object itself is never shown.
class VNAuthClientPrivate : public QWidget
{
  Q_OBJECT

public:
  VNAuthClientPrivate();
  ~VNAuthClientPrivate() override;

  void SetWiring(const VNAuthClientWiring& wiring) { m_wiring = wiring; }
  const VNAuthClientWiring& Wiring() const { return m_wiring; }

  // The window build of CreateInstance: LoadGlobalSettings, InitUi,
  // ConnectSignals, InitMenu, RetranslateUi; false when the form is missing.
  bool Build();
  void Launch();

  void InitUi();
  void ConnectSignals();
  void InitMenu();
  void RetranslateUi();
  void UpdateSignInState();
  void ShowMessage(const QString& strText);
  void ProcessPassword(int nType, QString& strText);

  QWidget* Form() const { return m_form; }
  QWidget* WelcomeForm() const { return m_welcomeForm; }
  VNWelcomPage* WelcomePage() const { return m_pWelcome; }
  QAction* AccountAction() const { return m_actAuth; }
  QMenu* AccountMenu() const { return m_meuAccount; }
  bool SignedIn() const { return m_bSignedIn; }

public slots:
  void ChangeSkin(QString strSkin);
  void ChangeLanguage(QString strLanguage);
  void Show(QString strModuleWindow);
  void TriggerAuth();
  void Signin(bool bAutoLogin);
  void Signin();
  void TriggerUsernameChanged(QString strUsername);
  void ShowWindow(QString strKey);
  void LoadGlobalSettings();
  void TriggerRememberMeStateChanged(int nState);
  void TriggerAutoLoginStateChanged(int nState);
  void TriggerSignInResponse(int nRet, QVariantMap mapData);
  void TriggerSignOutResponse(int nRet, QVariantMap mapData);
  void ShowMainWindow();

private:
  QString ProgramFolder() const;
  QVariant MainValue(const QString& strKey) const;
  QVariant UsersValue(const QString& strKey, int* pRet = nullptr) const;
  void SetUsersValue(const QString& strKey, const QVariant& varValue);
  // Seeds the per-account and general defaults that are absent, through the
  // window's own INI object of the users file; saved at the reply's end.
  void SeedDefaults(const QString& strAccount);
  // The users file carries the remembered password: its owner alone reads it.
  void RestrictUsersFile() const;
  int AppKey() const;
  bool CreateWelcomePage();
  // Shows and activates the form, the cursor where typing goes on.
  void ShowForm();

  VNAuthClientWiring m_wiring;

  bool m_bSignedIn = false;
  QString m_strLoginName;
  QString m_strAccountName;
  QString m_strToken;

  QPointer<QWidget> m_form;
  QPointer<QWidget> m_welcomeForm;
  VNWelcomPage* m_pWelcome = nullptr;
  QSettings* m_pUsersIni = nullptr;

  QPushButton* m_btnLogin = nullptr;
  QPushButton* m_btnSystemClose = nullptr;
  QComboBox* m_cmbUsername = nullptr;
  QComboBox* m_cmbServers = nullptr;
  QLineEdit* m_txtPassword = nullptr;
  QCheckBox* m_chkRememberPassword = nullptr;
  QCheckBox* m_chkAutoLogin = nullptr;
  QLabel* m_lblRegister = nullptr;
  QLabel* m_lblForgetPassword = nullptr;
  QLabel* m_lblUsername = nullptr;
  QLabel* m_lblPassword = nullptr;
  QLabel* m_lblServer = nullptr;
  QLabel* m_lblLogo = nullptr;

  QAction* m_actAuth = nullptr;
  QMenu* m_meuAccount = nullptr;

  QString m_strRegisterSite;
  QString m_strPasswordSite;
  QStringList m_sltAccounts;
  QString m_strLastLogin;
  QStringList m_sltServers;
  QString m_strCurrentServer;
};
