/*
 * Drives a sign-in from the stored accounts to the main window. Build reads the settings, fills
 * the form and connects it; Signin checks the input and sends the request, and the answer comes
 * back as a signal to TriggerSignInResponse, which stores the account's choices and opens the
 * welcome pages or the main window. m_bSignedIn decides what is visible, and UpdateSignInState
 * carries it over to the menu, the form and the texts. The widget pointers are valid only while
 * m_form is set, so SetWiring and a successful Build have to come first.
 */
#include "vns_authclient_p.h"
#include "vns_accountname.h"

#include "vns_commonframework.h"
#include "vns_dialogkeys.h"
#include "vns_communicationinterface.h"
#include "vns_formtexts.h"
#include "vns_inifile.h"
#include "vns_inikey.h"
#include "vns_messageboxinterface.h"
#include "vns_settingsinterface.h"
#include "vns_uiloaderinterface.h"
#include "vns_welcompage.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QTextCodec>

namespace {

const char* const FORM_NAME = "com.vns.authclient";
const char* const WELCOME_FORM_NAME = "com.vns.welcome";
const char* const MAIN_APP = "com.vns.zqclient";
const char* const USERS_FILE = "com.vns.users.ini";
const int SIGNIN_SUCCESS = 200;
// The application key the service assigned to this client, as the shipped
// main configuration carries it; used when a configuration lacks the key.
const int DEFAULT_APP_KEY = 20160;

// Dialog, fixed-size dialog, frameless, minimise button.
const Qt::WindowFlags FORM_FLAGS =
    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint;

// The display names of the service's server ids come from the translation
// catalogue.
const char* const SERVER_NAMES[] = {
    QT_TRANSLATE_NOOP("QObject", "s1"),  QT_TRANSLATE_NOOP("QObject", "s3"),   QT_TRANSLATE_NOOP("QObject", "s5"),
    QT_TRANSLATE_NOOP("QObject", "s7"),  QT_TRANSLATE_NOOP("QObject", "s9"),   QT_TRANSLATE_NOOP("QObject", "s10"),
    QT_TRANSLATE_NOOP("QObject", "s11"), QT_TRANSLATE_NOOP("QObject", "s101"), QT_TRANSLATE_NOOP("QObject", "s12")};

// Both places are filled by one arg() call with two values: Qt then replaces them in a single
// pass, and a "%2" inside the site's address stays text instead of being filled with the label.
const char* const LINK_TEMPLATE = "<html><head/><body><p><a href=\"%1\"><span>%2</span></a></p></body></html>";

QString readResource(const QString& strPath)
{
  QFile file(strPath);
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromLatin1(file.readAll());
}

// Looks a child up by type and object name; a widget of the right name but another type counts as
// missing too. The flag is only cleared here, so one run of lookups logs each missing widget.
template <class T>
T* findWidget(QWidget* form, const char* name, bool* pbComplete)
{
  T* widget = form->findChild<T*>(QLatin1String(name));
  if (!widget) {
    qCritical().noquote() << QStringLiteral("[%1] The form has no %2").arg(QLatin1String(FORM_NAME), QLatin1String(name));
    *pbComplete = false;
  }
  return widget;
}

} // namespace

VNAuthClientPrivate::VNAuthClientPrivate()
{
  // The table is there for Qt's translation tools, which collect the marked ids; RetranslateUi
  // looks the names up by id.
  Q_UNUSED(SERVER_NAMES);
  // The form is hidden after sign-in and shown again after sign-out, so the closing of a last
  // window must not end the client; quit() does.
  QApplication::setQuitOnLastWindowClosed(false);
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
  m_actAuth = new QAction(this);
  m_actAuth->setObjectName(QStringLiteral("actAuth"));
}

VNAuthClientPrivate::~VNAuthClientPrivate()
{
  // The message box is a child of the sign-in form while it shows above it.
  if (m_wiring.pMessagebox && m_form)
    m_wiring.pMessagebox->RemoveOwner(m_form);
  // The forms were loaded without a parent, so they are deleted here. The page goes first, while
  // the form it was built on still exists.
  delete m_pWelcome;
  delete m_welcomeForm;
  delete m_form;
}

QString VNAuthClientPrivate::ProgramFolder() const
{
  // The same fallback as in VNAuthClient::AttachPlugins, so that the service's users handle and
  // m_pUsersIni start from the same folder.
  const QString strFolder = m_wiring.properties.value(QStringLiteral("app_path")).toString();
  return strFolder.isEmpty() ? QCoreApplication::applicationDirPath() : strFolder;
}

QVariant VNAuthClientPrivate::MainValue(const QString& strKey) const
{
  QVariant varValue;
  if (m_wiring.pSettings)
    m_wiring.pSettings->GetValue(varValue, m_wiring.nMainHandle, strKey);
  return varValue;
}

// pRet lets a caller tell a failed read from a stored empty value; with the service missing it
// receives VN_RET_NOT_INITIALIZED.
QVariant VNAuthClientPrivate::UsersValue(const QString& strKey, int* pRet) const
{
  QVariant varValue;
  const int nRet = m_wiring.pSettings ? m_wiring.pSettings->GetValue(varValue, m_wiring.nUsersHandle, strKey)
                                      : int(VN_RET_NOT_INITIALIZED);
  if (pRet)
    *pRet = nRet;
  return varValue;
}

void VNAuthClientPrivate::SetUsersValue(const QString& strKey, const QVariant& varValue)
{
  if (m_wiring.pSettings)
    m_wiring.pSettings->SetValue(m_wiring.nUsersHandle, strKey, varValue);
}

int VNAuthClientPrivate::AppKey() const
{
  bool bOk = false;
  // Spaces around the number are dropped: " 31 " gives 31, while an absent key or a text such as
  // "abc" fails toInt and gives DEFAULT_APP_KEY. bOk tells such a failure from a stored 0, which
  // is returned as 0.
  const int nKey = MainValue(QStringLiteral("vns.web/appkey")).toString().trimmed().toInt(&bOk);
  return bOk ? nKey : DEFAULT_APP_KEY;
}

bool VNAuthClientPrivate::Build()
{
  // Has to precede InitUi, which fills the boxes from the lists and the last choices read here.
  LoadGlobalSettings();
  InitUi();
  if (!m_form)
    return false;
  // Opened now, not at the reply: opening an INI object saves what other
  // writers of the file have waiting, one rewrite more at every sign-in.
  // The folder as every other plugin spells it: where the lower-case link is
  // missing, "data" would be a second users file.
  if (!m_pUsersIni)
    m_pUsersIni = VNOpenIni(QStringLiteral("%1/Data/%2").arg(ProgramFolder(), QLatin1String(USERS_FILE)), this);
  // Connected after InitUi has filled the widgets, so that loading the stored values sets off none
  // of the slots. The menu comes next, as RetranslateUi writes its title.
  ConnectSignals();
  InitMenu();
  RetranslateUi();
  return true;
}

void VNAuthClientPrivate::LoadGlobalSettings()
{
  m_strRegisterSite = MainValue(QStringLiteral("vns.web/registersite")).toString();
  m_strPasswordSite = MainValue(QStringLiteral("vns.web/passwordsite")).toString();
  m_strLastLogin = UsersValue(QStringLiteral("vns.account/lastlogin")).toString();
  m_sltAccounts = UsersValue(QStringLiteral("vns.account/accounts")).toStringList();
  m_sltAccounts.removeAll(QString());
  m_sltServers = MainValue(QStringLiteral("vns.web/servers")).toStringList();
  m_strCurrentServer = UsersValue(QStringLiteral("vns.general/currentserver")).toString();
}

void VNAuthClientPrivate::InitUi()
{
  if (m_wiring.pUiLoader) {
    m_form = m_wiring.pUiLoader->LoadForm(QLatin1String(FORM_NAME), nullptr);
    m_welcomeForm = m_wiring.pUiLoader->LoadForm(QLatin1String(WELCOME_FORM_NAME), nullptr);
  }
  if (m_welcomeForm)
    m_welcomeForm->setWindowFlags(FORM_FLAGS);

  bool bComplete = m_form != nullptr;
  if (m_form) {
    m_btnLogin = findWidget<QPushButton>(m_form, "btnLogin", &bComplete);
    m_btnSystemClose = findWidget<QPushButton>(m_form, "btnSystemClose", &bComplete);
    m_cmbUsername = findWidget<QComboBox>(m_form, "cmbUsername", &bComplete);
    m_cmbServers = findWidget<QComboBox>(m_form, "cmbServers", &bComplete);
    m_txtPassword = findWidget<QLineEdit>(m_form, "txtPassword", &bComplete);
    m_chkRememberPassword = findWidget<QCheckBox>(m_form, "chkRememberPassword", &bComplete);
    m_chkAutoLogin = findWidget<QCheckBox>(m_form, "chkAutoLogin", &bComplete);
    m_lblRegister = findWidget<QLabel>(m_form, "lblRegister", &bComplete);
    m_lblForgetPassword = findWidget<QLabel>(m_form, "lblForgetPassword", &bComplete);
    m_lblUsername = findWidget<QLabel>(m_form, "lblUsername", &bComplete);
    m_lblPassword = findWidget<QLabel>(m_form, "lblPassword", &bComplete);
    m_lblServer = findWidget<QLabel>(m_form, "lblServer", &bComplete);
    m_lblLogo = findWidget<QLabel>(m_form, "lblLogo", &bComplete);
  }
  // Without a complete sign-in form nobody can sign in: the client ends.
  if (!bComplete) {
    // The widget pointers found above are invalid from here on. Deleting the form sets m_form to
    // null, and Build, Launch, Signin and RetranslateUi test it before they touch a widget.
    delete m_form;
    QCoreApplication::quit();
    return;
  }

  m_form->setWindowFlags(FORM_FLAGS);
  if (m_wiring.pMessagebox)
    m_wiring.pMessagebox->AddOwner(m_form);
  // The fixed-size hint is a Windows matter; elsewhere the size itself is fixed.
  m_form->setFixedSize(m_form->size());
  // Hidden but still in use: it takes the stored autologin value below, Launch reads its state and
  // the sign-in reply saves it.
  m_chkAutoLogin->hide();

  m_cmbUsername->addItems(m_sltAccounts);
  m_cmbUsername->setView(new QListView(m_cmbUsername));
  m_cmbUsername->setItemDelegate(new QStyledItemDelegate(m_cmbUsername));
  // A last login that is not in the list gives index -1, which leaves no name selected instead of
  // the first one.
  m_cmbUsername->setCurrentIndex(m_cmbUsername->findText(m_strLastLogin, Qt::MatchExactly | Qt::MatchCaseSensitive));

  m_cmbUsername->setContextMenuPolicy(Qt::NoContextMenu);
  m_txtPassword->setContextMenuPolicy(Qt::NoContextMenu);

  // A login name leads to an account, and the account to its group: with lastlogin "anna" and
  // vns.loginname.id/anna set to "anna01", the password comes from vns.account.anna01/password.
  // TriggerUsernameChanged and the automatic Signin take the same two steps.
  const QString strAccount = UsersValue(QStringLiteral("vns.loginname.id/%1").arg(m_strLastLogin)).toString();
  QString strPassword = UsersValue(QStringLiteral("vns.account.%1/password").arg(strAccount)).toString();
  if (!strPassword.isEmpty())
    ProcessPassword(2, strPassword);
  m_txtPassword->setText(strPassword);
  m_chkRememberPassword->setChecked(UsersValue(QStringLiteral("vns.account.%1/rememberme").arg(strAccount)).toBool());
  m_chkAutoLogin->setChecked(UsersValue(QStringLiteral("vns.account.%1/autologin").arg(strAccount)).toBool());

  m_cmbServers->setEditable(false);
  // The id goes in as text and as data. RetranslateUi replaces the text by the translated name, so
  // code that needs the id has to ask for the data under Qt::UserRole.
  for (const QString& strServer : qAsConst(m_sltServers))
    m_cmbServers->addItem(strServer, strServer);
  m_cmbServers->setView(new QListView(m_cmbServers));
  m_cmbServers->setItemDelegate(new QStyledItemDelegate(m_cmbServers));
  m_cmbServers->setCurrentIndex(
      m_cmbServers->findData(m_strCurrentServer, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void VNAuthClientPrivate::ConnectSignals()
{
  connect(m_actAuth, SIGNAL(triggered()), this, SLOT(TriggerAuth()));
  connect(m_btnLogin, SIGNAL(clicked()), this, SLOT(Signin()));
  // Enter in the name or the password signs in, as the default button of a
  // dialog would; the form is a plain window, where Qt gives Enter no button.
  m_btnLogin->setDefault(true);
  connect(m_txtPassword, SIGNAL(returnPressed()), m_btnLogin, SLOT(click()));
  if (m_cmbUsername->lineEdit())
    connect(m_cmbUsername->lineEdit(), SIGNAL(returnPressed()), m_btnLogin, SLOT(click()));
  // The server box has no line of its own to report Enter: it passes the key on.
  new VNDialogKeys(m_cmbServers, [this] { m_btnLogin->click(); }, nullptr);
  connect(m_cmbUsername, SIGNAL(editTextChanged(QString)), this, SLOT(TriggerUsernameChanged(QString)));
  connect(m_btnSystemClose, SIGNAL(clicked()), m_form, SLOT(showMinimized()));
  connect(m_chkAutoLogin, SIGNAL(stateChanged(int)), this, SLOT(TriggerAutoLoginStateChanged(int)));
  connect(m_chkRememberPassword, SIGNAL(stateChanged(int)), this, SLOT(TriggerRememberMeStateChanged(int)));
  if (m_wiring.pUiLoader) {
    connect(m_wiring.pUiLoader, SIGNAL(SkinChanged(QString)), this, SLOT(ChangeSkin(QString)));
    connect(m_wiring.pUiLoader, SIGNAL(LanguageChanged(QString)), this, SLOT(ChangeLanguage(QString)));
    connect(m_wiring.pUiLoader, SIGNAL(ShowWindow(QString)), this, SLOT(ShowWindow(QString)));
  }
  if (m_wiring.pCommunication) {
    connect(m_wiring.pCommunication, SIGNAL(SignInResponse(int, QVariantMap)), this,
            SLOT(TriggerSignInResponse(int, QVariantMap)));
    connect(m_wiring.pCommunication, SIGNAL(SignOutResponse(int, QVariantMap)), this,
            SLOT(TriggerSignOutResponse(int, QVariantMap)));
  }
}

void VNAuthClientPrivate::InitMenu()
{
  m_meuAccount = new QMenu(this);
  m_meuAccount->setObjectName(QStringLiteral("meuAccount"));
  m_meuAccount->menuAction()->setVisible(m_bSignedIn);
}

void VNAuthClientPrivate::RetranslateUi()
{
  if (!m_form)
    return;
  m_actAuth->setText(m_bSignedIn ? QObject::tr("Sign Out") : QObject::tr("Sign In"));
  // The sites come from a configuration file: they go into the labels' HTML as text.
  m_lblRegister->setText(QString::fromLatin1(LINK_TEMPLATE)
                             .arg(m_strRegisterSite.toHtmlEscaped(), QObject::tr("Register").toHtmlEscaped()));
  m_lblForgetPassword->setText(
      QString::fromLatin1(LINK_TEMPLATE)
          .arg(m_strPasswordSite.toHtmlEscaped(), QObject::tr("Forgot your password?").toHtmlEscaped()));
  if (m_meuAccount)
    m_meuAccount->setTitle(m_strLoginName);
  m_lblServer->setText(QObject::tr("Server"));
  const QString strServerTip = QObject::tr("When switching to other server,the jobs of this server will not display");
  m_lblServer->setToolTip(strServerTip);
  m_cmbServers->setToolTip(strServerTip);
  m_lblUsername->setText(QObject::tr("Username"));
  m_lblPassword->setText(QObject::tr("Password"));
  m_chkRememberPassword->setText(QObject::tr("Remember me"));
  m_chkAutoLogin->setText(QObject::tr("Auto sign-in"));
  m_btnLogin->setText(QObject::tr("Sign in"));
  m_form->setWindowTitle(QStringLiteral("NIMBRALO Render Farm Client"));
  VNRetranslateForm(m_form, "VNAuthClientForm",
                    {{"lblLogo", QT_TRANSLATE_NOOP("VNAuthClientForm", "<b>Render Farm</b>")}});
  if (m_pWelcome)
    m_pWelcome->RetranslateUi();
  // The server id itself is the source text of the translation. An id without an entry in the
  // catalogue comes back unchanged, so "s42" would be shown as "s42". The byte array keeps the
  // text alive for the pointer passed to translate().
  for (int i = 0; i < m_cmbServers->count(); ++i) {
    const QByteArray id = m_cmbServers->itemData(i, Qt::UserRole).toString().toUtf8();
    m_cmbServers->setItemText(i, QCoreApplication::translate("QObject", id.constData()));
  }
}

void VNAuthClientPrivate::ChangeSkin(QString strSkin)
{
  if (!m_form)
    return;
  m_form->setAutoFillBackground(true);
  // For the skin "default" this reads ":/default/com.vns.authclient.qss"; the .ini file beside it
  // is applied by the loader.
  m_form->setStyleSheet(readResource(QStringLiteral(":/%1/%2.qss").arg(strSkin, QLatin1String(FORM_NAME))));
  if (m_wiring.pUiLoader)
    m_wiring.pUiLoader->ApplyIni(m_form, QStringLiteral(":/%1/%2.ini").arg(strSkin, QLatin1String(FORM_NAME)));
  if (m_meuAccount)
    m_meuAccount->setStyleSheet(readResource(QStringLiteral(":/%1/com.vns.menu.qss").arg(strSkin)));
  const QString strCurrent = m_wiring.pUiLoader ? m_wiring.pUiLoader->GetCurrentSkin() : strSkin;
  m_form->setWindowIcon(QIcon(QStringLiteral(":/%1/main.png").arg(strCurrent)));
  CreateWelcomePage();
}

// Can be called repeatedly: an existing page is kept and its signal is connected once. ChangeSkin
// may create the page early, otherwise the sign-in reply does; false means that there is no
// welcome form.
bool VNAuthClientPrivate::CreateWelcomePage()
{
  if (m_pWelcome)
    return true;
  if (!m_welcomeForm)
    return false;
  m_pWelcome = new VNWelcomPage(m_welcomeForm);
  const QString strSkin = m_wiring.pUiLoader ? m_wiring.pUiLoader->GetCurrentSkin() : QStringLiteral("default");
  m_welcomeForm->setWindowIcon(QIcon(QStringLiteral(":/%1/main.png").arg(strSkin)));
  connect(m_pWelcome, SIGNAL(ShowMainWindow()), this, SLOT(ShowMainWindow()));
  return true;
}

void VNAuthClientPrivate::ChangeLanguage(QString strLanguage)
{
  Q_UNUSED(strLanguage);
  RetranslateUi();
}

void VNAuthClientPrivate::Show(QString strModuleWindow)
{
  Q_UNUSED(strModuleWindow);
}

void VNAuthClientPrivate::Launch()
{
  if (!m_form) {
    QCoreApplication::quit();
    return;
  }
  ShowForm();
  if (m_chkAutoLogin->checkState() == Qt::Checked)
    Signin(true);
}

// Runs at each change of the name, so also for half-typed ones. A name whose password entry cannot
// be read empties the password and both boxes; otherwise the values of the account shown before
// would stay beside the new name.
void VNAuthClientPrivate::TriggerUsernameChanged(QString strUsername)
{
  const QString strAccount = UsersValue(QStringLiteral("vns.loginname.id/%1").arg(strUsername)).toString();
  int nRet = VN_RET_FAILED;
  QVariant varPassword = UsersValue(QStringLiteral("vns.account.%1/password").arg(strAccount), &nRet);
  if (nRet == VN_RET_OK) {
    QString strPassword = varPassword.toString();
    if (!strPassword.isEmpty())
      ProcessPassword(2, strPassword);
    m_txtPassword->setText(strPassword);
    QVariant varValue = UsersValue(QStringLiteral("vns.account.%1/rememberme").arg(strAccount), &nRet);
    // The slots of the two boxes react while they are set, so the order counts. Starting with both
    // unchecked, a stored rememberme of 0 and autologin of 1 end with both checked, because
    // checking auto sign-in checks the other box again.
    m_chkRememberPassword->setChecked(nRet == VN_RET_OK && varValue.toBool());
    varValue = UsersValue(QStringLiteral("vns.account.%1/autologin").arg(strAccount), &nRet);
    m_chkAutoLogin->setChecked(nRet == VN_RET_OK && varValue.toBool());
  } else {
    m_txtPassword->clear();
    m_chkRememberPassword->setChecked(false);
    m_chkAutoLogin->setChecked(false);
  }
}

void VNAuthClientPrivate::Signin()
{
  Signin(false);
}

void VNAuthClientPrivate::Signin(bool bAutoLogin)
{
  if (!m_form)
    return;
  const QString strLogin = m_cmbUsername->currentText();
  if (bAutoLogin) {
    const QString strAccount = UsersValue(QStringLiteral("vns.loginname.id/%1").arg(strLogin)).toString();
    QString strPassword = UsersValue(QStringLiteral("vns.account.%1/password").arg(strAccount)).toString();
    if (!strPassword.isEmpty())
      ProcessPassword(2, strPassword);
    m_txtPassword->setText(strPassword);
  }
  const QString strPassword = m_txtPassword->text();

  // The name, the last login and the server are saved before the checks and the request, so they
  // are kept even when the sign-in fails. Each is written only when it changed, which spares
  // rewrites of the users file.
  if (!m_sltAccounts.contains(strLogin)) {
    m_sltAccounts.append(strLogin);
    m_cmbUsername->addItem(strLogin);
    SetUsersValue(QStringLiteral("vns.account/accounts"), m_sltAccounts);
  }
  if (strLogin != m_strLastLogin) {
    m_strLastLogin = strLogin;
    SetUsersValue(QStringLiteral("vns.account/lastlogin"), m_strLastLogin);
  }
  const QString strServer = m_cmbServers->currentData(Qt::UserRole).toString();
  if (strServer != m_strCurrentServer) {
    m_strCurrentServer = strServer;
    SetUsersValue(QStringLiteral("vns.general/currentserver"), m_strCurrentServer);
  }

  // A main configuration without a server, or without the chosen server's
  // address, is named with the group and key it lacks: the request would
  // only fail without saying why.
  const QString strMainConfig =
    QDir::toNativeSeparators(m_wiring.properties.value(QStringLiteral("main_config")).toString());
  if (m_cmbServers->currentText().isEmpty()) {
    ShowMessage(QObject::tr("No available server: %1 names none (key \"servers\" of the group [vns.web])")
                  .arg(strMainConfig));
    return;
  }
  // Each server has a group of its own: the id "s5" is looked up as vns.web.s5/server. An address
  // of spaces alone counts as missing.
  if (MainValue(QStringLiteral("vns.web.%1/server").arg(strServer)).toString().trimmed().isEmpty()) {
    ShowMessage(QObject::tr("The server %1 has no address: %2 has no key \"server\" in the group [vns.web.%1]")
                  .arg(strServer, strMainConfig));
    return;
  }
  if (strLogin.isEmpty() || strPassword.isEmpty()) {
    ShowMessage(QObject::tr("Please input valid username and password"));
    return;
  }
  if (!m_wiring.pCommunication)
    return;
  // Comes after the checks, so each early return leaves the button usable. While it is disabled,
  // Enter does nothing either, since click() has no effect on a disabled button; the reply enables
  // it again.
  m_btnLogin->setEnabled(false);
  const VNParameters parameters{{QStringLiteral("username"), strLogin},
                                {QStringLiteral("password"), strPassword},
                                {QStringLiteral("appkey"), AppKey()}};
  m_wiring.pCommunication->SignIn(m_wiring.nCommunicationInstance, parameters);
}

void VNAuthClientPrivate::TriggerAuth()
{
  // m_bSignedIn stays true until the answer arrives in TriggerSignOutResponse, so the action goes
  // on showing "Sign Out" while the request runs.
  if (m_bSignedIn) {
    if (m_wiring.pCommunication) {
      const VNParameters parameters{{QStringLiteral("username"), m_strLoginName},
                                    {QStringLiteral("token"), m_strToken}};
      m_wiring.pCommunication->SignOut(m_wiring.nCommunicationInstance, parameters);
    }
  } else if (m_form) {
    ShowForm();
  }
  RetranslateUi();
}

void VNAuthClientPrivate::ShowWindow(QString strKey)
{
  if (strKey == QLatin1String(FORM_NAME) && m_form)
    ShowForm();
}

void VNAuthClientPrivate::ShowForm()
{
  m_form->show();
  m_form->activateWindow();
  // With a name filled in, the password is what is left to type; the cursor
  // after the name would add a name typed anyway to the one shown. A
  // remembered password is selected, so that typing replaces it.
  if (m_cmbUsername->currentText().isEmpty()) {
    m_cmbUsername->setFocus(Qt::OtherFocusReason);
  } else {
    m_txtPassword->setFocus(Qt::OtherFocusReason);
    m_txtPassword->selectAll();
  }
}

// Keeps, together with TriggerAutoLoginStateChanged, the rule that auto sign-in needs a remembered
// password. Each slot handles one direction, and setChecked() with the present state emits
// nothing, so the two cannot call each other without end.
void VNAuthClientPrivate::TriggerRememberMeStateChanged(int nState)
{
  if (nState == Qt::Unchecked)
    m_chkAutoLogin->setChecked(false);
}

void VNAuthClientPrivate::TriggerAutoLoginStateChanged(int nState)
{
  if (nState == Qt::Checked)
    m_chkRememberPassword->setChecked(true);
}

void VNAuthClientPrivate::SeedDefaults(const QString& strAccount)
{
  if (!m_pUsersIni)
    return;
  QSettings& users = *m_pUsersIni;
  auto seed = [&users](const QString& strKey) {
    // Adds only what is absent, so a stored 0 stays. For the account "anna01" the first key is
    // vns.account.anna01/autoupdate, set to 1; the last key below is shared by all accounts.
    if (!users.contains(VNIniKey(users, strKey)))
      users.setValue(strKey, 1);
  };
  for (const char* key : {"autoupdate", "interruptsubmit", "prerender", "compressscene"})
    seed(QStringLiteral("vns.account.%1/%2").arg(strAccount, QLatin1String(key)));
  seed(QStringLiteral("vns.general/enableanalysistimeout"));
}

void VNAuthClientPrivate::RestrictUsersFile() const
{
  const QString strPath = QStringLiteral("%1/Data/%2").arg(ProgramFolder(), QLatin1String(USERS_FILE));
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  // Any right of the group or of others leads to a reset to read and write for the owner: mode
  // 0644 becomes 0600, while 0600 is left alone. A file that does not exist yet is skipped.
  if (QFileInfo::exists(strPath) && (QFile::permissions(strPath) & others))
    QFile::setPermissions(strPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void VNAuthClientPrivate::TriggerSignInResponse(int nRet, QVariantMap mapData)
{
  if (!m_form)
    return;
  m_btnLogin->setEnabled(true);
  if (nRet != SIGNIN_SUCCESS) {
    ShowMessage(QObject::tr("Login failed"));
    UpdateSignInState();
    return;
  }

  const QVariantMap data = mapData.value(QStringLiteral("data")).toMap();
  const QString strAccountName = data.value(QStringLiteral("username")).toString();
  // The account name becomes a group of the users file: one that could
  // reach another account's keys, or none at all, is no sign-in.
  if (!VNIsUsableAccountName(strAccountName)) {
    ShowMessage(QObject::tr("Login failed"));
    UpdateSignInState();
    return;
  }
  // Stored only after the checks, so a refused reply leaves the token and the account name as they
  // were.
  m_strToken = data.value(QStringLiteral("token")).toString();
  m_strAccountName = strAccountName;

  // Comes before the writes below, since the password may be among them.
  RestrictUsersFile();

  m_bSignedIn = true;
  m_strLoginName = m_cmbUsername->currentText();
  // Taken now, because the field is cleared below when the password is not to be remembered.
  const QString strTyped = m_txtPassword->text();

  // Every read comes before the first write: the settings service then
  // rewrites the users file once for all of them, and the other plugins
  // reload their settings once.
  const QString strAccountGroup = QStringLiteral("vns.account.%1/").arg(m_strAccountName);
  const QString strLoginKey = QStringLiteral("vns.loginname.id/%1").arg(m_strLoginName);
  const QVariant varKnownAccount = UsersValue(strLoginKey);
  // A login name that is stored with another account counts as unknown, and the entry is then
  // rewritten to the account named in the reply.
  const bool bKnownAccount = varKnownAccount.isValid() && varKnownAccount.toString() == m_strAccountName;
  const bool bRemember = m_chkRememberPassword->isChecked();
  const bool bAutoLogin = m_chkAutoLogin->isChecked();
  const bool bStoredRemember = UsersValue(strAccountGroup + QStringLiteral("rememberme")).toBool();
  const bool bStoredAutoLogin = UsersValue(strAccountGroup + QStringLiteral("autologin")).toBool();
  const QString strStored = UsersValue(strAccountGroup + QStringLiteral("password")).toString();
  const bool bWelcomed = UsersValue(QStringLiteral("vns.general/welcome")).toBool();

  // After the reads: a read through the settings service brings in what
  // another program changed on disk, also for the shared copy seeded here.
  SeedDefaults(m_strAccountName);

  if (!bKnownAccount)
    SetUsersValue(strLoginKey, m_strAccountName);
  if (bStoredRemember != bRemember)
    SetUsersValue(strAccountGroup + QStringLiteral("rememberme"), bRemember);
  if (bStoredAutoLogin != bAutoLogin)
    SetUsersValue(strAccountGroup + QStringLiteral("autologin"), bAutoLogin);
  if (!bRemember) {
    m_txtPassword->clear();
    if (!strStored.isEmpty())
      SetUsersValue(strAccountGroup + QStringLiteral("password"), QString());
  } else {
    // The stored text is the protected form; compare what it protects.
    QString strRecovered = strStored;
    if (!strRecovered.isEmpty())
      ProcessPassword(2, strRecovered);
    // An unchanged password is not written again.
    if (strStored.isEmpty() || strRecovered != strTyped) {
      QString strProtected = strTyped;
      ProcessPassword(1, strProtected);
      SetUsersValue(strAccountGroup + QStringLiteral("password"), strProtected);
    }
  }

  // The flag is in the general group, so the pages come once for the users file and not once for
  // each account. It is set before they are shown; the main window follows by the page's
  // ShowMainWindow signal.
  if (bWelcomed) {
    ShowMainWindow();
  } else if (CreateWelcomePage()) {
    SetUsersValue(QStringLiteral("vns.general/welcome"), 1);
    m_pWelcome->ShowWelcome();
  } else {
    // Without welcome pages to offer, the main window follows at once and
    // the pages stay due.
    ShowMainWindow();
  }
  UpdateSignInState();
  // One save for the defaults, this handler's writes and whatever the other
  // plugins wrote since the click, all in the shared copy by now.
  if (m_pUsersIni)
    VNSaveIni(*m_pUsersIni);
}

void VNAuthClientPrivate::TriggerSignOutResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  Q_UNUSED(mapData);
  // The result is not looked at: after a failed sign-out too, the client counts as signed out and
  // the form comes back.
  m_bSignedIn = false;
  UpdateSignInState();
}

void VNAuthClientPrivate::ShowMainWindow()
{
  if (m_wiring.pUiLoader)
    m_wiring.pUiLoader->ShowApp(QLatin1String(MAIN_APP));
}

// Callers set m_bSignedIn first; this method only carries it over. After a failed sign-in it
// brings the form back with the cursor in place.
void VNAuthClientPrivate::UpdateSignInState()
{
  if (m_meuAccount)
    m_meuAccount->menuAction()->setVisible(m_bSignedIn);
  if (m_form && m_bSignedIn)
    m_form->hide();
  else if (m_form)
    ShowForm();
  RetranslateUi();
}

void VNAuthClientPrivate::ShowMessage(const QString& strText)
{
  if (!m_wiring.pMessagebox)
    return;
  const QString strSkin = m_wiring.pUiLoader ? m_wiring.pUiLoader->GetCurrentSkin() : QStringLiteral("default");
  const QVariantHash buttons{{QStringLiteral("btnMessageBox_1"), QObject::tr("Ok")}};
  QString strClicked;
  m_wiring.pMessagebox->ShowQueued(strClicked, 2, QString(), QString(),
                                   QIcon(QStringLiteral(":/%1/main.png").arg(strSkin)), strText, buttons, true);
}

// Converts the text in place: the callers use 1 to protect a password and 2 to recover it. The
// input goes in under TYPE and DETAIL, and the result is read from RESULT; if that entry is
// absent, strText ends up empty. A caller that still needs its input has to copy it first, as the
// sign-in reply does.
void VNAuthClientPrivate::ProcessPassword(int nType, QString& strText)
{
  VNParameters record{{QStringLiteral("TYPE"), nType}, {QStringLiteral("DETAIL"), strText}};
  VNCommonFramework::ProcessString(&record);
  strText = record.value(QStringLiteral("RESULT")).toString();
}
