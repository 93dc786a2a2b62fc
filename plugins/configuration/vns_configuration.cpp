/*
 * Runs the settings window of the render client: stored options are loaded into its widgets, and
 * the edited ones are written back on apply. Init keeps the host's properties and attaches the
 * other plugins, and the first CreateInstance after it builds the window. An accepted sign-in
 * reply then sets m_strAccount, which per-account keys are built from; until that happens
 * UpdateSettings and TriggerApply return at once. Reads and writes go through the settings service
 * with one of two handles, main or users. TriggerApply compares against a snapshot taken before
 * its first write, so unchanged options cost no write.
 */
#include "vns_configuration.h"

#include "vns_accountname.h"
#include "vns_attach.h"
#include "vns_communicationinterface.h"
#include "vns_configurationcommon.h"
#include "vns_filewatcherinterface.h"
#include "vns_inifile.h"
#include "vns_loggerinterface.h"
#include "vns_messageboxinterface.h"
#include "vns_registry.h"
#include "vns_rendercoreinterface.h"
#include "vns_settingrender.h"
#include "vns_settingsinterface.h"
#include "vns_shiftserver.h"
#include "vns_uiloaderinterface.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStringListModel>
#include <QTextCodec>
#include <QTimer>

using namespace VNConfigurationCommon;

namespace {

// Lower bound in milliseconds, 30 seconds, for the account's "checkinterval"; FillAfterSignIn
// raises smaller or unreadable values to it.
const int MIN_CHECK_INTERVAL_MS = 30000;
// Name of the autostart entry in the registry. Under another name, entries that are already set
// would no longer be found or removed by TriggerApply.
const char RUN_VALUE_NAME[] = "zanquill_client";

// Chooser used while none is injected with SetFolderChooser. It blocks until the dialog closes and
// returns an empty string when the user cancels.
QString DefaultChooser(QWidget* parent, const QString& strCaption, const QString& strStart)
{
  return QFileDialog::getExistingDirectory(parent, strCaption, strStart, QFileDialog::ShowDirsOnly);
}

} // namespace

VNConfiguration::VNConfiguration()
{
  // This is process-wide: from here on QString's local 8-bit conversions use UTF-8 in the host and
  // in every other plugin too.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
  // The timer is a child of this object, so the destructor does not delete it. It stays idle until
  // FillAfterSignIn starts it.
  m_pTransferTypeTimer = new QTimer(this);
  connect(m_pTransferTypeTimer, SIGNAL(timeout()), this, SLOT(GetTransferType()));
}

// The order matters: the route switch was given the window's widgets and both INI objects, so it
// goes before them, and the window goes last.
VNConfiguration::~VNConfiguration()
{
  Uninit();
  delete m_pShiftServer;
  delete m_pRouteMainConfig;
  delete m_pRouteUsers;
  delete m_pSettingRender;
  StopPlayer();
  delete m_pDefaultRenderForm;
  delete m_pForm;
}

// Calling it again after a success does nothing and returns VN_RET_OK. After a failure, or after
// Uninit, the flag is unset and the next call attaches again.
int VNConfiguration::Init(const VNParameters& properties)
{
  if (m_lifeCycle.Initialized())
    return VN_RET_OK;
  ctkPluginContext* context = VNPluginContext(properties);
  if (!context)
    return VN_RET_FAILED;
  m_pContext = context;
  // Must be stored before AttachPlugins, which passes the properties to each service and calls
  // ProgramFolder, which reads "app_path" from them.
  m_properties = properties;
  if (AttachPlugins() != VN_RET_OK)
    return VN_RET_FAILED;
  m_lifeCycle.SetInitialized(true);
  return VN_RET_OK;
}

// Lets go of the settings and logger services but leaves the window standing; only the destructor
// deletes that. Calling it twice is harmless, because ReleaseServices nulls the pointers it has
// dealt with.
int VNConfiguration::Uninit()
{
  ReleaseServices();
  ReleaseInstance(m_lifeCycle.Instance());
  m_lifeCycle.SetInitialized(false);
  return VN_RET_OK;
}

void VNConfiguration::ReleaseServices()
{
  if (m_pSettings) {
    // The handles belong to the settings service, so they are returned before its Uninit. One that
    // was never opened is not positive and is skipped.
    for (int nHandle : {m_nMainHandle, m_nUsersHandle}) {
      if (nHandle > 0)
        m_pSettings->ReleaseInstance(nHandle);
    }
    m_pSettings->Uninit();
    // With the pointer null, Value returns an invalid variant and Write does nothing, so slots
    // that still fire afterwards reach no dead service.
    m_pSettings = nullptr;
  }
  if (m_pLogger) {
    m_pLogger->Uninit();
    m_pLogger = nullptr;
  }
}

// Hands out an instance handle through m_lifeCycle. The window is built only when this is the
// first live instance and no window exists yet; later calls just return the handle and its result.
int VNConfiguration::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(parameters);
  bool bFirst = false;
  const int nRet = m_lifeCycle.Create(varInstance, &bFirst);
  // A new instance after a release keeps the window it has: a second one
  // would leave the first wired to the same signals.
  if (bFirst && !m_pForm) {
    if (!InitUi())
      return VN_RET_FAILED;
    // The route switch's own INI objects, opened with the window rather
    // than with each switch at sign-in: opening one saves what the other
    // writers of the file have waiting, one rewrite more per sign-in.
    m_pRouteMainConfig = VNOpenIni(QStringLiteral("%1/Conf/com.vns.zqclient.ini").arg(ProgramFolder()));
    m_pRouteUsers = VNOpenIni(QStringLiteral("%1/Data/com.vns.users.ini").arg(ProgramFolder()));
    InitConnections();
    RetranslateUi();
    ApplyCustomizedType();
  }
  return nRet;
}

int VNConfiguration::ReleaseInstance(const QVariant& varInstance)
{
  return m_lifeCycle.Release(varInstance);
}

int VNConfiguration::Launch(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(parameters);
  return m_lifeCycle.Check(varInstance);
}

int VNConfiguration::Close(const QVariant& varInstance)
{
  return m_lifeCycle.Check(varInstance);
}

// Starts the services one after another and stops at the first that fails, reporting its plugin
// id. The connections use Qt::UniqueConnection so that a second pass, after Uninit or a failed
// Init, does not make a slot run twice per signal.
int VNConfiguration::AttachPlugins()
{
  try {
    m_pLogger = VNFetchService<VNLoggerInterface>(m_pContext, "VNLoggerInterface");
    if (!VNStartService(m_pLogger, m_properties, nullptr)) {
      VNReportInvalid("com.vns.logger");
      return VN_RET_FAILED;
    }

    m_pSettings = VNFetchService<VNSettingsInterface>(m_pContext, "VNSettingsInterface");
    if (!VNStartService(m_pSettings, m_properties, &m_nMainHandle)) {
      VNReportInvalid("com.vns.settings");
      return VN_RET_FAILED;
    }
    QVariant varUsers;
    // Unlike a service that does not start, a users file that cannot be opened does not end the
    // attach; m_nUsersHandle then keeps the value it had.
    if (VNOpenUsersSettings(m_pSettings, ProgramFolder(), "com.vns.users.ini", varUsers))
      m_nUsersHandle = varUsers.toInt();
    connect(m_pSettings, SIGNAL(SettingsUpdated()), this, SLOT(UpdateSettings()), Qt::UniqueConnection);

    m_pUiLoader = VNFetchService<VNUiLoaderInterface>(m_pContext, "VNUiLoaderInterface");
    if (!VNStartService(m_pUiLoader, m_properties, &m_nUiLoaderInstance)) {
      VNReportInvalid("com.vns.uiloader");
      return VN_RET_FAILED;
    }

    m_pCommunication = VNFetchService<VNCommunicationInterface>(m_pContext, "VNCommunicationInterface");
    if (!VNStartService(m_pCommunication, m_properties, &m_nCommunicationInstance)) {
      VNReportInvalidModule(CONFIGURATION_ID, "com.vns.communication");
      return VN_RET_FAILED;
    }
    connect(m_pCommunication, SIGNAL(LatestVersionResponse(int, QVariantMap)), this,
            SLOT(TriggerLatestVersionResponse(int, QVariantMap)), Qt::UniqueConnection);

    m_pFileWatcher = VNFetchService<VNFileWatcherInterface>(m_pContext, "VNFileWatcherInterface");
    if (!VNStartService(m_pFileWatcher, m_properties, &m_nFileWatcherInstance)) {
      VNReportInvalidModule(CONFIGURATION_ID, "com.vns.filewatcher");
      return VN_RET_FAILED;
    }

    m_pMessagebox = VNFindService<VNMessagboxInterface>(m_pContext, "VNMessagboxInterface");
    if (!VNStartService(m_pMessagebox, m_properties, &m_nMessageboxInstance)) {
      VNReportInvalidModule(CONFIGURATION_ID, "com.vns.messagebox");
      return VN_RET_FAILED;
    }

    m_pRenderCore = VNFindService<VNRenderCoreInterface>(m_pContext, "VNRenderCoreInterface");
    if (!VNStartService(m_pRenderCore, m_properties, &m_nRenderCoreInstance)) {
      VNReportInvalidModule(CONFIGURATION_ID, "com.vns.rendercore");
      return VN_RET_FAILED;
    }

    // The replies that fill or change the window are connected only after every service has
    // started, since the sign-in path goes on to use the settings and the services behind them.
    connect(m_pCommunication, SIGNAL(SignInResponse(int, QVariantMap)), this,
            SLOT(TriggerSignInResponse(int, QVariantMap)), Qt::UniqueConnection);
    connect(m_pCommunication, SIGNAL(PoolIdResponse(int, QVariantMap)), this,
            SLOT(TriggerPoolIdResponse(int, QVariantMap)), Qt::UniqueConnection);
    connect(m_pCommunication, SIGNAL(SignOutResponse(int, QVariantMap)), this,
            SLOT(TriggerSignOutResponse(int, QVariantMap)), Qt::UniqueConnection);
    connect(m_pCommunication, SIGNAL(AllowedTransferTypeResponse(int, QVariantMap)), this,
            SLOT(TriggerAllowedTransferTypeResponse(int, QVariantMap)), Qt::UniqueConnection);
  } catch (...) {
    // No exception may leave through the plugin interface; whatever a service throws becomes the
    // ordinary failure code.
    return VN_RET_FAILED;
  }
  return VN_RET_OK;
}

// The host's "app_path" wins, and the executable's folder stands in when it is missing or empty.
// The INI files, the default result folder and the folder dialogs all start from this path.
QString VNConfiguration::ProgramFolder() const
{
  const QString strPath = m_properties.value(QStringLiteral("app_path")).toString();
  return strPath.isEmpty() ? QCoreApplication::applicationDirPath() : strPath;
}

// A missing service gives an invalid variant, which callers turn into an empty string, 0 or false.
// Use Exists where a missing key must be told apart from such a value.
QVariant VNConfiguration::Value(int nHandle, const QString& strKey) const
{
  QVariant value;
  if (m_pSettings)
    m_pSettings->GetValue(value, nHandle, strKey);
  return value;
}

// Decides by the return code and not by the value, so a key stored with an empty value still
// counts as existing.
bool VNConfiguration::Exists(int nHandle, const QString& strKey) const
{
  QVariant value;
  return m_pSettings && m_pSettings->GetValue(value, nHandle, strKey) == VN_RET_OK;
}

void VNConfiguration::Write(int nHandle, const QString& strKey, const QVariant& value)
{
  if (m_pSettings)
    m_pSettings->SetValue(nHandle, strKey, value);
}

// Compares as text, because a value read from an INI file may come back as a string: true and a
// stored "true" match, and so do 60 and "60". A stored "1" does not match true and is rewritten as
// a bool. A key that was never stored is always written, even when the new value is empty.
void VNConfiguration::SetIfChanged(int nHandle, const QString& strKey, const QVariant& value)
{
  const QVariant stored = Stored(nHandle, strKey);
  if (!stored.isValid() || stored.toString() != value.toString())
    Write(nHandle, strKey, value);
}

// Answers from the snapshot while TriggerApply runs, and from the service at other times, when the
// snapshot is empty. A write does not update the snapshot, so a key written twice in one apply is
// compared with its old value both times.
QVariant VNConfiguration::Stored(int nHandle, const QString& strKey) const
{
  const auto it = m_applySnapshot.constFind(qMakePair(nHandle, strKey));
  return it != m_applySnapshot.constEnd() ? it.value() : Value(nHandle, strKey);
}

// Missing keys are recorded too, as the variant Value returned for them, so Stored need not ask
// the service for them again.
void VNConfiguration::TakeSnapshot(int nHandle, const QStringList& keys)
{
  for (const QString& strKey : keys)
    m_applySnapshot.insert(qMakePair(nHandle, strKey), Value(nHandle, strKey));
}

// For account "abc" and name "prodir" this gives "vns.account.abc/prodir". Both parts go in with
// one arg call, so a "%2" inside the account name is not taken for a placeholder. m_strAccount
// must be set first, or the key falls into a group without a name.
QString VNConfiguration::AccountKey(const QString& strName) const
{
  return QStringLiteral("vns.account.%1/%2").arg(m_strAccount, strName);
}

// An empty result from the default dialog means cancelled, so callers must check it before
// replacing a folder.
QString VNConfiguration::ChooseFolder(const QString& strCaption)
{
  FolderChooser chooser = m_pFolderChooser ? m_pFolderChooser : &DefaultChooser;
  return chooser(m_pForm, strCaption, ProgramFolder());
}

QIcon VNConfiguration::SkinIcon() const
{
  return QIcon(QStringLiteral(":/%1/main.png").arg(m_pUiLoader ? m_pUiLoader->GetCurrentSkin() : QString()));
}

// ---------------------------------------------------------------------------
// Load and save

void VNConfiguration::UpdateSettings()
{
  // Runs on every SettingsUpdated signal, which can arrive before sign-in, when there is no
  // account to build keys from, or before the window exists.
  if (m_strAccount.isEmpty() || !m_pForm)
    return;
  m_strRenderOutput = Value(m_nUsersHandle, AccountKey(QStringLiteral("renderoutput"))).toString();
  lneSavePath->setText(m_strRenderOutput);
  m_strProDir = Value(m_nUsersHandle, AccountKey(QStringLiteral("prodir"))).toString();
  lneProDir->setText(m_strProDir);
  if (m_pMonitorModel)
    m_pMonitorModel->setStringList(Value(m_nUsersHandle, AccountKey(QStringLiteral("monitorpath"))).toStringList());

  const QList<QPair<QCheckBox*, QString>> checks{
      {chkAutoLogin, AccountKey(QStringLiteral("autologin"))},
      {chkAutoDownload, AccountKey(QStringLiteral("autodownload"))},
      {chkPlaySound, AccountKey(QStringLiteral("playsound"))},
      {chkPrompt, AccountKey(QStringLiteral("prompt"))},
      {chkAutoUpdate, AccountKey(QStringLiteral("autoupdate"))},
      {chkPrerender, AccountKey(QStringLiteral("prerender"))},
      {chkInterruptSubmit, AccountKey(QStringLiteral("interruptsubmit"))},
      {chkReAnalyze, QStringLiteral("vns.general/reanalyze")},
      {chkSetArgument, AccountKey(QStringLiteral("setargument"))}};
  for (const auto& check : checks)
    check.first->setChecked(Value(m_nUsersHandle, check.second).toBool());
  // Each spin box carries the name of its setting in its "key1" property. TriggerApply and
  // FillAfterSignIn read the same property, so a new box needs it set and has to be added to the
  // lists there as well.
  for (QSpinBox* box : {spbSubTask, spbSubTaskGpu, spbGraphicsCount, spbSubTaskMax})
    box->setValue(Value(m_nUsersHandle, AccountKey(box->property("key1").toString())).toInt());

  chkAutoStart->setChecked(Value(m_nUsersHandle, QStringLiteral("vns.general/autostart")).toBool());
  chkRegionRender->setChecked(Value(m_nMainHandle, QStringLiteral("vns.general/regionalrender")).toBool());
  chkUploadSceneFileOnly->setChecked(Value(m_nUsersHandle, QStringLiteral("vns.user/scenefileonly")).toBool());
  chkCompressScene->setChecked(Value(m_nUsersHandle, AccountKey(QStringLiteral("compressscene"))).toBool());
  chkCompressDownload->setChecked(Value(m_nUsersHandle, QStringLiteral("vns.user/compressdownload")).toBool());

  m_strServerId = Value(m_nUsersHandle, QStringLiteral("vns.general/currentserver")).toString();

  for (QComboBox* box : {cmbPool, cmbPoolMax, cmbPoolGpu}) {
    const QVariant varDefault = box->property("default");
    // The validity test is needed because an unset property would convert to 0 and select the
    // first pool. A negative default leaves the current choice alone.
    if (varDefault.isValid() && varDefault.toInt() >= 0)
      box->setCurrentIndex(varDefault.toInt());
  }

  // Until the service has told which transfer types are allowed, the combo box cannot reflect the
  // stored one. A stored type that is not on offer, where findData gives -1, shows the first
  // entry, while m_nTransferType keeps the stored number.
  if (m_bTransferTypesReceived) {
    m_nTransferType = Value(m_nUsersHandle, QStringLiteral("vns.transfer/type")).toInt();
    if (cmbTransferType->count() > 0) {
      const int nIndex = cmbTransferType->findData(m_nTransferType);
      cmbTransferType->setCurrentIndex(nIndex < 0 ? 0 : nIndex);
    }
  }

  if (m_pCameraModel)
    m_pCameraModel->setStringList(Value(m_nUsersHandle, AccountKey(QStringLiteral("cam"))).toStringList());

  spbAnalysisTimeout->setValue(Value(m_nUsersHandle, QStringLiteral("vns.user/maxanalysistime")).toInt());
  chkAnalysisTimeout->setChecked(Value(m_nUsersHandle, QStringLiteral("vns.general/enableanalysistimeout")).toBool());

  const QString strRenderTimeout = Value(m_nUsersHandle, AccountKey(QStringLiteral("rendertimeout"))).toString();
  // The first load for an account stores the default of 60, so the field and the file agree from
  // then on and later loads take the other branch.
  if (strRenderTimeout.isEmpty()) {
    lneRenderTimeout->setText(QStringLiteral("60"));
    Write(m_nUsersHandle, AccountKey(QStringLiteral("rendertimeout")), 60);
  } else {
    lneRenderTimeout->setText(strRenderTimeout);
  }
  chkRenderTimeout->setChecked(Value(m_nUsersHandle, AccountKey(QStringLiteral("enableRendertimeout"))).toBool());

  LoadTargetRate(spbUploadSpeedU, QStringLiteral("vns.ruxo/%1").arg(QStringLiteral("uploadtargetrate")));
  LoadTargetRate(spbDownloadSpeedU, QStringLiteral("vns.ruxo/%1").arg(QStringLiteral("downloadtargetrate")));
  LoadTargetRate(spbUploadSpeedA, QStringLiteral("vns.aspera/uploadtargetrate"));
  LoadTargetRate(spbDownloadSpeedA, QStringLiteral("vns.aspera/downloadtargetrate"));
  LoadAsperaModes();
  LoadRuxoModes();
  m_nTransferTypeChanged = 1;
}

// Saves the window in four steps: snapshot, compare and write, close, then the remaining groups
// and the restart notice. A new option compared through SetIfChanged should have its key added to
// the snapshot list; otherwise its read falls between the writes and causes the extra flush.
void VNConfiguration::TriggerApply()
{
  if (m_strAccount.isEmpty() || !m_pForm)
    return;
  // Every stored value this save compares with is read before the first
  // write: the settings service flushes pending writes on each read, so
  // reads between the writes would rewrite the users file once per option.
  m_applySnapshot.clear();
  QStringList usersKeys{AccountKey(QStringLiteral("renderoutput")), AccountKey(QStringLiteral("prodir")),
                        AccountKey(QStringLiteral("monitorpath")), QStringLiteral("vns.transfer/type"),
                        QStringLiteral("vns.user/scenefileonly"), QStringLiteral("vns.user/compressdownload"),
                        QStringLiteral("vns.general/reanalyze"), QStringLiteral("vns.general/autostart"),
                        QStringLiteral("vns.user/maxanalysistime"), QStringLiteral("vns.general/enableanalysistimeout")};
  for (const char* name : {"autologin", "autodownload", "playsound", "prompt", "prerender", "compressscene",
                           "setargument", "interruptsubmit", "autoupdate", "enablerendertimeout", "rendertimeout"})
    usersKeys.append(AccountKey(QLatin1String(name)));
  for (QSpinBox* box : {spbSubTask, spbSubTaskMax, spbSubTaskGpu, spbGraphicsCount})
    usersKeys.append(AccountKey(box->property("key1").toString()));
  TakeSnapshot(m_nUsersHandle, usersKeys);
  TakeSnapshot(m_nMainHandle, {QStringLiteral("vns.general/regionalrender")});

  const QString strRenderOutput = lneSavePath->text().trimmed();
  const QString strOutputKey = AccountKey(QStringLiteral("renderoutput"));
  // An emptied output folder is ignored and the stored one stays, since results need a place to
  // go. The project folder below may be cleared, so an empty text is stored there.
  if (!strRenderOutput.isEmpty() && strRenderOutput != Stored(m_nUsersHandle, strOutputKey).toString()) {
    Write(m_nUsersHandle, strOutputKey, strRenderOutput);
    m_strRenderOutput = strRenderOutput;
  }
  const QString strProDir = lneProDir->text().trimmed();
  const QString strProDirKey = AccountKey(QStringLiteral("prodir"));
  if (strProDir != Stored(m_nUsersHandle, strProDirKey).toString()) {
    Write(m_nUsersHandle, strProDirKey, strProDir);
    m_strProDir = strProDir;
  }
  const QStringList monitors = GetMonitorPathList();
  const QString strMonitorKey = AccountKey(QStringLiteral("monitorpath"));
  // The lists are compared in order, so moving an entry counts as a change. The file watcher is
  // told only after the new list has been written.
  if (m_pMonitorModel && monitors != Stored(m_nUsersHandle, strMonitorKey).toStringList()) {
    Write(m_nUsersHandle, strMonitorKey, monitors);
    m_pMonitorModel->setStringList(monitors);
    if (m_pFileWatcher)
      m_pFileWatcher->CheckMonitor();
  }

  setPool(cmbPool);
  setPool(cmbPoolMax);
  setPool(cmbPoolGpu);

  bool bTypeWritten = false;
  // An empty combo box has index -1 and no data; without this test its invalid data would be
  // stored as type 0. The comparison is by text, so type 0 is still written when the key was never
  // stored: "0" differs from an empty string.
  if (cmbTransferType->currentIndex() >= 0) {
    const QVariant type = cmbTransferType->currentData();
    if (type.toString() != Stored(m_nUsersHandle, QStringLiteral("vns.transfer/type")).toString()) {
      Write(m_nUsersHandle, QStringLiteral("vns.transfer/type"), type.toInt());
      bTypeWritten = true;
    }
  }

  SetIfChanged(m_nUsersHandle, AccountKey(QStringLiteral("autologin")), chkAutoLogin->isChecked());
  SetIfChanged(m_nUsersHandle, AccountKey(QStringLiteral("autodownload")), chkAutoDownload->isChecked());
  SetIfChanged(m_nUsersHandle, AccountKey(QStringLiteral("playsound")), chkPlaySound->isChecked());
  SetIfChanged(m_nUsersHandle, AccountKey(QStringLiteral("prompt")), chkPrompt->isChecked());
  SetIfChanged(m_nUsersHandle, AccountKey(QStringLiteral("prerender")), chkPrerender->isChecked());
  SetIfChanged(m_nUsersHandle, QStringLiteral("vns.user/scenefileonly"), chkUploadSceneFileOnly->isChecked());
  SetIfChanged(m_nUsersHandle, AccountKey(QStringLiteral("compressscene")), chkCompressScene->isChecked());
  SetIfChanged(m_nUsersHandle, QStringLiteral("vns.user/compressdownload"), chkCompressDownload->isChecked());
  SetIfChanged(m_nMainHandle, QStringLiteral("vns.general/regionalrender"), chkRegionRender->isChecked());
  for (QSpinBox* box : {spbSubTask, spbSubTaskMax, spbSubTaskGpu, spbGraphicsCount})
    SetIfChanged(m_nUsersHandle, AccountKey(box->property("key1").toString()), box->value());
  SetIfChanged(m_nUsersHandle, AccountKey(QStringLiteral("setargument")), chkSetArgument->isChecked());
  SetIfChanged(m_nUsersHandle, AccountKey(QStringLiteral("interruptsubmit")), chkInterruptSubmit->isChecked());
  SetIfChanged(m_nUsersHandle, QStringLiteral("vns.general/reanalyze"), chkReAnalyze->isChecked());
  SetIfChanged(m_nUsersHandle, AccountKey(QStringLiteral("autoupdate")), chkAutoUpdate->isChecked());

  const bool bAutoStart = chkAutoStart->isChecked();
  // The registry is touched only when the option differs from the stored one, and a missing key
  // counts as off. The path is quoted because Windows would otherwise split a program path with
  // spaces.
  if (Stored(m_nUsersHandle, QStringLiteral("vns.general/autostart")).toBool() != bAutoStart) {
    const QString strName = QLatin1String(RUN_VALUE_NAME);
    if (bAutoStart && !VNRegistry::RunValueExists(strName))
      VNRegistry::SetRunValue(strName, QStringLiteral("\"%1\"").arg(
                                           QDir::toNativeSeparators(QCoreApplication::applicationFilePath())));
    else if (!bAutoStart && VNRegistry::RunValueExists(strName))
      VNRegistry::RemoveRunValue(strName);
    Write(m_nUsersHandle, QStringLiteral("vns.general/autostart"), bAutoStart);
  }

  btnApply->setEnabled(false);
  // The code below still reads the window's widgets, so closing must only hide the form and never
  // delete it.
  m_pForm->close();

  SaveDefaultRenderSoftware();
  SaveRuxoTransfer();
  SaveAsperaTransfer();
  SaveCameraList();

  SetIfChanged(m_nUsersHandle, QStringLiteral("vns.user/maxanalysistime"), spbAnalysisTimeout->value());
  SetIfChanged(m_nUsersHandle, QStringLiteral("vns.general/enableanalysistimeout"), chkAnalysisTimeout->isChecked());
  SetIfChanged(m_nUsersHandle, AccountKey(QStringLiteral("enablerendertimeout")), chkRenderTimeout->isChecked());
  SetIfChanged(m_nUsersHandle, AccountKey(QStringLiteral("rendertimeout")), lneRenderTimeout->text().trimmed());
  // Dropped only now, because the comparisons just above still use it. Left filled, it would make
  // Stored answer with outdated values outside an apply.
  m_applySnapshot.clear();

  // UpdateSettings sets this same field to 1, so it is assigned after the writes, where it tells
  // only whether this apply stored another transfer type. ShowRestartNotice comes last to see the
  // final state.
  m_nTransferTypeChanged = bTypeWritten ? 1 : 0;
  ShowRestartNotice();
}

// ---------------------------------------------------------------------------
// Sign-in

void VNConfiguration::TriggerSignInResponse(int nRet, QVariantMap mapData)
{
  if (nRet != 200 || !m_pForm)
    return;
  // The account names the window's group of the users file: a name that
  // could reach another account's keys, or none at all, is no sign-in. The
  // communication service puts the typed login in for a reply without one;
  // the sign-in window refuses that reply, and so does this window.
  const QString strAccount = mapData.value(QStringLiteral("username")).toString();
  const QString strReplyAccount =
      mapData.value(QStringLiteral("data")).toMap().value(QStringLiteral("username")).toString();
  if (!VNIsUsableAccountName(strAccount) || !VNIsUsableAccountName(strReplyAccount))
    return;
  // Account and token are set before the fill is run or queued, because FillAfterSignIn builds its
  // keys from m_strAccount.
  m_strAccount = strAccount;
  m_strToken = mapData.value(QStringLiteral("data")).toMap().value(QStringLiteral("token")).toString();
  // The window is hidden at sign-in: it is filled once the reply has reached
  // every plugin, so that the sign-in window's form hides without waiting
  // for a window nobody sees yet.
  if (m_pForm->isVisible())
    FillAfterSignIn();
  else
    QMetaObject::invokeMethod(this, [this]() { FillAfterSignIn(); }, Qt::QueuedConnection);
}

// Fills the window for the account just signed in and runs again at each further sign-in, so every
// step has to stand repetition: the timer restarts, the page entry is added once, and the route
// switch is replaced.
void VNConfiguration::FillAfterSignIn()
{
  if (!m_pForm)
    return;
  // Asks once straight away, because the timer's first tick comes only after a full interval.
  GetTransferType();
  m_pTransferTypeTimer->start(m_nPollIntervalMs);

  for (QSpinBox* box : {spbSubTask, spbSubTaskMax, spbSubTaskGpu, spbGraphicsCount})
    InitSettings(m_nUsersHandle, AccountKey(box->property("key1").toString()), 1, box);

  RequestPoolIds();

  const QString strOutputKey = AccountKey(QStringLiteral("renderoutput"));
  m_strRenderOutput = Value(m_nUsersHandle, strOutputKey).toString();
  // A folder that has since been deleted or was on a removed drive counts as unset. The
  // replacement is stored at once, so other readers of the key see the same path as the window.
  if (m_strRenderOutput.isEmpty() || !QFileInfo::exists(m_strRenderOutput)) {
    m_strRenderOutput = QStringLiteral("%1/result").arg(ProgramFolder());
    Write(m_nUsersHandle, strOutputKey, m_strRenderOutput);
  }
  lneSavePath->setText(m_strRenderOutput);

  InitMonitorPathList(Value(m_nUsersHandle, AccountKey(QStringLiteral("monitorpath"))).toStringList());

  const QString strIntervalKey = AccountKey(QStringLiteral("checkinterval"));
  const QString strInterval = Value(m_nUsersHandle, strIntervalKey).toString();
  // A stored "45000" is kept, while "20000", an empty value or "abc", which converts to 0, all
  // become "30000".
  Write(m_nUsersHandle, strIntervalKey,
        !strInterval.isEmpty() && strInterval.toInt() > MIN_CHECK_INTERVAL_MS ? strInterval
                                                                              : QString::number(MIN_CHECK_INTERVAL_MS));

  LoadRenderSoftware();
  m_strCurrentVersion = GetCurrentVersion();
  lblCurrentVersionV->setText(m_strCurrentVersion);
  SaveDefaultRenderSoftware();

  // A second sign-in in the same run keeps the page entry it already has.
  if (Value(m_nMainHandle, QStringLiteral("vns.general/customizedtype")).toInt() == 1 && lwtConfiguration->count() < 5) {
    lwtConfiguration->insertItem(4, QStringLiteral("Cameras"));
    QListWidgetItem* item = lwtConfiguration->item(4);
    item->setText(Tr("Cameras Settings"));
    item->setTextAlignment(Qt::AlignCenter);
  }
  m_sltCameras = Value(m_nUsersHandle, AccountKey(QStringLiteral("cam"))).toStringList();
  InitCameraList(m_sltCameras);

  // Must run before the route switch is made: it loads m_strServerId, which the constructor below
  // receives.
  UpdateSettings();

  // The old switch was made for the previous account and server. Deleting it also removes its
  // connections, so one route change is not reported twice.
  delete m_pShiftServer;
  m_pShiftServer = new vns_shiftserver(cmbTransferType, cmbRoute, btnApply, btnCancel, m_strServerId, m_strAccount,
                                       ProgramFolder(), m_pRouteMainConfig, m_pRouteUsers);
  connect(m_pShiftServer, SIGNAL(sigRouteSetted(bool)), this, SLOT(slotRouteSetted(bool)));
}

// Keeps the outcome as 1 or 0 next to m_nTransferTypeChanged, then lets ShowRestartNotice act on
// it.
void VNConfiguration::slotRouteSetted(bool bChanged)
{
  m_nRouteChanged = bChanged ? 1 : 0;
  ShowRestartNotice();
}

// ---------------------------------------------------------------------------
// Seams

QWidget* VNConfiguration::Form() const
{
  return m_pForm;
}

QWidget* VNConfiguration::DefaultRenderForm() const
{
  return m_pDefaultRenderForm;
}

// A running timer starts over with the new interval, so the time already waited is lost. An idle
// one picks the value up when FillAfterSignIn starts it.
void VNConfiguration::SetPollInterval(int nMs)
{
  m_nPollIntervalMs = nMs;
  if (m_pTransferTypeTimer->isActive())
    m_pTransferTypeTimer->start(nMs);
}

int VNConfiguration::PollInterval() const
{
  return m_pTransferTypeTimer->isActive() ? m_pTransferTypeTimer->interval() : m_nPollIntervalMs;
}

// The value must be the address of a function with the FolderChooser signature, as the cast cannot
// check it. 0 brings the default dialog back.
void VNConfiguration::SetFolderChooser(quintptr pChooser)
{
  m_pFolderChooser = reinterpret_cast<FolderChooser>(pChooser);
}

// As with the chooser, the number is cast unchecked and has to be the address of a function
// matching QuitCall.
void VNConfiguration::SetQuitCall(quintptr pQuit)
{
  m_pQuitCall = reinterpret_cast<QuitCall>(pQuit);
}

void VNConfiguration::SetIs64BitAnswer(int nAnswer)
{
  m_nIs64BitAnswer = nAnswer;
}

bool VNConfiguration::HasPlayer() const
{
  return m_pPlayer != nullptr;
}

// Each fill after sign-in deletes this object and makes a new one, so callers should fetch it anew
// instead of keeping the pointer.
QObject* VNConfiguration::RouteSwitch() const
{
  return m_pShiftServer;
}
