#include "vns_configuration.h"

#include "vns_accountname.h"
#include "vns_attach.h"
#include "vns_communicationinterface.h"
#include "vns_filenames.h"
#include "vns_filewatcherinterface.h"
#include "vns_inifile.h"
#include "vns_loggerinterface.h"
#include "vns_messageboxinterface.h"
#include "vns_poollistmodel.h"
#include "vns_registry.h"
#include "vns_rendercoreinterface.h"
#include "vns_settingrender.h"
#include "vns_settingsinterface.h"
#include "vns_shiftserver.h"
#include "vns_uiloaderinterface.h"

#include <QAudioFormat>
#include <QAudioOutput>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCodec>
#include <QTimer>

#include <cmath>

namespace {

const char CONFIGURATION_ID[] = "com.vns.configuration";
const char FORM_NAME[] = "com.vns.configuration";
const char DEFAULT_RENDER_FORM_NAME[] = "com.vns.defaultrender";
const char INSTALLER_ID[] = VNS_INSTALLER_ID;
const char MINIMISED_KEY[] = "ZAZivido Dize";
const char BUTTON_CANCEL[] = "btnMessageBox_1";
const char BUTTON_OK[] = "btnMessageBox_2";
const int NO_RATE_LIMIT = 99999;
const int DEFAULT_TARGET_RATE = 512;
const int MIN_CHECK_INTERVAL_MS = 30000;

const char UNINSTALL_64[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char UNINSTALL_32[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char RUN_VALUE_NAME[] = "zanquill_client";

// The finish sound is our own tone, stored as the raw samples it was made
// in: 22,050 Hz, one channel, signed 16-bit little-endian.
QAudioFormat SoundFormat()
{
  QAudioFormat format;
  format.setSampleRate(22050);
  format.setChannelCount(1);
  format.setSampleSize(16);
  format.setCodec(QStringLiteral("audio/pcm"));
  format.setByteOrder(QAudioFormat::LittleEndian);
  format.setSampleType(QAudioFormat::SignedInt);
  return format;
}

// The window's texts share the translation context of QObject with the
// sign-in window.
QString Tr(const char* text)
{
  return QCoreApplication::translate("QObject", text);
}

QString DefaultChooser(QWidget* parent, const QString& strCaption, const QString& strStart)
{
  return QFileDialog::getExistingDirectory(parent, strCaption, strStart, QFileDialog::ShowDirsOnly);
}

void DefaultQuit()
{
  QCoreApplication::quit();
}

template <class T>
T* Find(QWidget* form, const char* name, QStringList* pMissing)
{
  T* widget = form->findChild<T*>(QLatin1String(name));
  if (!widget)
    pMissing->append(QLatin1String(name));
  return widget;
}

} // namespace

VNConfiguration::VNConfiguration()
{
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
  m_pTransferTypeTimer = new QTimer(this);
  connect(m_pTransferTypeTimer, SIGNAL(timeout()), this, SLOT(GetTransferType()));
}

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

int VNConfiguration::Init(const VNParameters& properties)
{
  if (m_lifeCycle.Initialized())
    return VN_RET_OK;
  ctkPluginContext* context = VNPluginContext(properties);
  if (!context)
    return VN_RET_FAILED;
  m_pContext = context;
  m_properties = properties;
  if (AttachPlugins() != VN_RET_OK)
    return VN_RET_FAILED;
  m_lifeCycle.SetInitialized(true);
  return VN_RET_OK;
}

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
    m_pSettings->ReleaseInstance(m_nMainHandle);
    m_pSettings->ReleaseInstance(m_nUsersHandle);
    m_pSettings->Uninit();
    m_pSettings = nullptr;
  }
  if (m_pLogger) {
    m_pLogger->Uninit();
    m_pLogger = nullptr;
  }
}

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

    connect(m_pCommunication, SIGNAL(SignInResponse(int, QVariantMap)), this,
            SLOT(TriggerSignInResponse(int, QVariantMap)), Qt::UniqueConnection);
    connect(m_pCommunication, SIGNAL(PoolIdResponse(int, QVariantMap)), this,
            SLOT(TriggerPoolIdResponse(int, QVariantMap)), Qt::UniqueConnection);
    connect(m_pCommunication, SIGNAL(SignOutResponse(int, QVariantMap)), this,
            SLOT(TriggerSignOutResponse(int, QVariantMap)), Qt::UniqueConnection);
    connect(m_pCommunication, SIGNAL(AllowedTransferTypeResponse(int, QVariantMap)), this,
            SLOT(TriggerAllowedTransferTypeResponse(int, QVariantMap)), Qt::UniqueConnection);
  } catch (...) {
    return VN_RET_FAILED;
  }
  return VN_RET_OK;
}

QString VNConfiguration::ProgramFolder() const
{
  const QString strPath = m_properties.value(QStringLiteral("app_path")).toString();
  return strPath.isEmpty() ? QCoreApplication::applicationDirPath() : strPath;
}

QVariant VNConfiguration::Value(int nHandle, const QString& strKey) const
{
  QVariant value;
  if (m_pSettings)
    m_pSettings->GetValue(value, nHandle, strKey);
  return value;
}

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

void VNConfiguration::SetIfChanged(int nHandle, const QString& strKey, const QVariant& value)
{
  const QVariant stored = Stored(nHandle, strKey);
  if (!stored.isValid() || stored.toString() != value.toString())
    Write(nHandle, strKey, value);
}

QVariant VNConfiguration::Stored(int nHandle, const QString& strKey) const
{
  const auto it = m_applySnapshot.constFind(qMakePair(nHandle, strKey));
  return it != m_applySnapshot.constEnd() ? it.value() : Value(nHandle, strKey);
}

void VNConfiguration::TakeSnapshot(int nHandle, const QStringList& keys)
{
  for (const QString& strKey : keys)
    m_applySnapshot.insert(qMakePair(nHandle, strKey), Value(nHandle, strKey));
}

QString VNConfiguration::AccountKey(const QString& strName) const
{
  return QStringLiteral("vns.account.%1/%2").arg(m_strAccount, strName);
}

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
// Window

bool VNConfiguration::InitUi()
{
  if (!m_pUiLoader)
    return false;
  m_pForm = m_pUiLoader->LoadForm(QLatin1String(FORM_NAME), nullptr);
  if (!m_pForm) {
    qCritical().noquote() << QStringLiteral("[%1] Form %2 is missing").arg(QLatin1String(CONFIGURATION_ID),
                                                                          QLatin1String(FORM_NAME));
    return false;
  }
  QWidget* form = m_pForm;
  const Qt::WindowFlags flags =
      Qt::WindowMinimizeButtonHint | Qt::MSWindowsFixedSizeDialogHint | Qt::Dialog | Qt::FramelessWindowHint;
  form->setWindowFlags(flags);
  // The window manager here ignores the fixed-size hint: the size is fixed.
  form->setFixedSize(form->size());
  form->setAutoFillBackground(true);

  QStringList missing;
  lwtConfiguration = Find<QListWidget>(form, "lwtConfiguration", &missing);
  swtConfiguration = Find<QStackedWidget>(form, "swtConfiguration", &missing);
  lblLogo = Find<QLabel>(form, "lblLogo", &missing);
  lblTitle = Find<QLabel>(form, "lblTitle", &missing);
  btnApply = Find<QPushButton>(form, "btnApply", &missing);
  btnCancel = Find<QPushButton>(form, "btnCancel", &missing);
  QPushButton* btnClose = Find<QPushButton>(form, "btnClose", &missing);
  QPushButton* btnMin = Find<QPushButton>(form, "btnMin", &missing);

  lblSavePath = Find<QLabel>(form, "lblSavePath", &missing);
  lneSavePath = Find<QLineEdit>(form, "lneSavePath", &missing);
  btnSavePath = Find<QPushButton>(form, "btnSavePath", &missing);
  lblProDir = Find<QLabel>(form, "lblProDir", &missing);
  lneProDir = Find<QLineEdit>(form, "lneProDir", &missing);
  btnProDir = Find<QPushButton>(form, "btnProDir", &missing);
  btnProDirDel = Find<QPushButton>(form, "btnProDirDel", &missing);
  lblMonitorPath = Find<QLabel>(form, "lblMonitorPath", &missing);
  lvwMonitorPath = Find<QListView>(form, "lvwMonitorPath", &missing);
  btnAddMonitorPath = Find<QPushButton>(form, "btnAddMonitorPath", &missing);
  btnDelMonitorPath = Find<QPushButton>(form, "btnDelMonitorPath", &missing);
  chkAutoDownload = Find<QCheckBox>(form, "chkAutoDownload", &missing);
  chkPrompt = Find<QCheckBox>(form, "chkPrompt", &missing);
  chkPlaySound = Find<QCheckBox>(form, "chkPlaySound", &missing);
  chkAutoStart = Find<QCheckBox>(form, "chkAutoStart", &missing);
  chkAutoLogin = Find<QCheckBox>(form, "chkAutoLogin", &missing);
  chkPrerender = Find<QCheckBox>(form, "chkPrerender", &missing);
  chkRegionRender = Find<QCheckBox>(form, "chkRegionRender", &missing);
  chkSetArgument = Find<QCheckBox>(form, "chkSetArgument", &missing);
  chkInterruptSubmit = Find<QCheckBox>(form, "chkInterruptSubmit", &missing);
  chkReAnalyze = Find<QCheckBox>(form, "chkReAnalyze", &missing);
  chkUploadSceneFileOnly = Find<QCheckBox>(form, "chkUploadSceneFileOnly", &missing);
  chkCompressScene = Find<QCheckBox>(form, "chkCompressScene", &missing);
  chkCompressDownload = Find<QCheckBox>(form, "chkCompressDownload", &missing);
  chkAnalysisTimeout = Find<QCheckBox>(form, "chkAnalysisTimeout", &missing);
  spbAnalysisTimeout = Find<QSpinBox>(form, "spbAnalysisTimeout", &missing);
  lblTimeout = Find<QLabel>(form, "lblTimeout", &missing);
  chkRenderTimeout = Find<QCheckBox>(form, "chkRenderTimeout", &missing);
  lneRenderTimeout = Find<QLineEdit>(form, "lneRenderTimeout", &missing);
  lblRenderTimeout = Find<QLabel>(form, "lblRenderTimeout", &missing);

  tbwRenderSettings = Find<QTabWidget>(form, "tbwRenderSettings", &missing);
  lblTips = Find<QLabel>(form, "lblTips", &missing);
  twtSoftwareVersion = Find<QTableWidget>(form, "twtSoftwareVersion", &missing);
  gbxCpu = Find<QGroupBox>(form, "gbxCpu", &missing);
  lblPool = Find<QLabel>(form, "lblPool", &missing);
  cmbPool = Find<QComboBox>(form, "cmbPool", &missing);
  lblSubTask = Find<QLabel>(form, "lblSubTask", &missing);
  spbSubTask = Find<QSpinBox>(form, "spbSubTask", &missing);
  gbxGpu = Find<QGroupBox>(form, "gbxGpu", &missing);
  lblPoolGpu = Find<QLabel>(form, "lblPoolGpu", &missing);
  cmbPoolGpu = Find<QComboBox>(form, "cmbPoolGpu", &missing);
  lblSubTaskGpu = Find<QLabel>(form, "lblSubTaskGpu", &missing);
  spbSubTaskGpu = Find<QSpinBox>(form, "spbSubTaskGpu", &missing);
  lblGraphicsCount = Find<QLabel>(form, "lblGraphicsCount", &missing);
  spbGraphicsCount = Find<QSpinBox>(form, "spbGraphicsCount", &missing);
  gbxCpuMax = Find<QGroupBox>(form, "gbxCpuMax", &missing);
  lblPoolMax = Find<QLabel>(form, "lblPoolMax", &missing);
  cmbPoolMax = Find<QComboBox>(form, "cmbPoolMax", &missing);
  lblSubTaskMax = Find<QLabel>(form, "lblSubTaskMax", &missing);
  spbSubTaskMax = Find<QSpinBox>(form, "spbSubTaskMax", &missing);
  lblCameraList = Find<QLabel>(form, "lblCameraList", &missing);
  lvwCameras = Find<QListView>(form, "lvwCameras", &missing);
  btnInsertCamera = Find<QPushButton>(form, "btnInsertCamera", &missing);
  btnDeleteCamera = Find<QPushButton>(form, "btnDeleteCamera", &missing);

  lblCurrentVersion = Find<QLabel>(form, "lblCurrentVersion", &missing);
  lblCurrentVersionV = Find<QLabel>(form, "lblCurrentVersionV", &missing);
  lblLatestVersion = Find<QLabel>(form, "lblLatestVersion", &missing);
  lblLatestVersionV = Find<QLabel>(form, "lblLatestVersionV", &missing);
  btnUpdate = Find<QPushButton>(form, "btnUpdate", &missing);
  chkAutoUpdate = Find<QCheckBox>(form, "chkAutoUpdate", &missing);

  lblTransferType = Find<QLabel>(form, "lblTransferType", &missing);
  cmbTransferType = Find<QComboBox>(form, "cmbTransferType", &missing);
  cmbRoute = Find<QComboBox>(form, "cmbRoute", &missing);
  lblTransmissonTips = Find<QLabel>(form, "lblTransmissonTips", &missing);
  swtTransmisson = Find<QStackedWidget>(form, "swtTransmisson", &missing);
  gbxRUXOUpload = Find<QGroupBox>(form, "gbxRUXOUpload", &missing);
  gbxRUXODownload = Find<QGroupBox>(form, "gbxRUXODownload", &missing);
  radUploadDefaultU = Find<QRadioButton>(form, "radUploadDefaultU", &missing);
  radDownloadDefaultU = Find<QRadioButton>(form, "radDownloadDefaultU", &missing);
  radUploadHighU = Find<QRadioButton>(form, "radUploadHighU", &missing);
  radDownloadHighU = Find<QRadioButton>(form, "radDownloadHighU", &missing);
  lblUploadMaxSpeedU = Find<QLabel>(form, "lblUploadMaxSpeedU", &missing);
  lblDonwloadMaxSpeedU = Find<QLabel>(form, "lblDonwloadMaxSpeedU", &missing);
  spbUploadSpeedU = Find<QSpinBox>(form, "spbUploadSpeedU", &missing);
  spbDownloadSpeedU = Find<QSpinBox>(form, "spbDownloadSpeedU", &missing);
  lblUploadTipsU = Find<QLabel>(form, "lblUploadTipsU", &missing);
  lblDownloadTipsU = Find<QLabel>(form, "lblDownloadTipsU", &missing);
  lblTipsU = Find<QLabel>(form, "lblTipsU", &missing);
  gbxAsperaUpload = Find<QGroupBox>(form, "gbxAsperaUpload", &missing);
  gbxAsperaDownload = Find<QGroupBox>(form, "gbxAsperaDownload", &missing);
  radUploadDefaultA = Find<QRadioButton>(form, "radUploadDefaultA", &missing);
  radDownloadDefaultA = Find<QRadioButton>(form, "radDownloadDefaultA", &missing);
  radUploadHighA = Find<QRadioButton>(form, "radUploadHighA", &missing);
  radDownloadHighA = Find<QRadioButton>(form, "radDownloadHighA", &missing);
  lblUploadMaxSpeedA = Find<QLabel>(form, "lblUploadMaxSpeedA", &missing);
  lblDonwloadMaxSpeedA = Find<QLabel>(form, "lblDonwloadMaxSpeedA", &missing);
  spbUploadSpeedA = Find<QSpinBox>(form, "spbUploadSpeedA", &missing);
  spbDownloadSpeedA = Find<QSpinBox>(form, "spbDownloadSpeedA", &missing);
  lblUploadTipsA = Find<QLabel>(form, "lblUploadTipsA", &missing);
  lblDownloadTipsA = Find<QLabel>(form, "lblDownloadTipsA", &missing);
  lblTipsA = Find<QLabel>(form, "lblTipsA", &missing);

  if (!missing.isEmpty()) {
    // Every slot relies on its widgets: a form without them is refused whole.
    qCritical().noquote() << QStringLiteral("[%1] Form %2 lacks %3")
                                 .arg(QLatin1String(CONFIGURATION_ID), QLatin1String(FORM_NAME),
                                      missing.join(QStringLiteral(", ")));
    delete m_pForm;
    return false;
  }
  connect(btnClose, SIGNAL(clicked()), this, SLOT(TriggerCancel()));
  connect(btnMin, SIGNAL(clicked()), this, SLOT(ShowConfWinMini()));

  lneSavePath->setReadOnly(true);
  lneProDir->setReadOnly(true);
  btnApply->setEnabled(false);
  chkAutoStart->hide();
  chkRegionRender->hide();
  lblTipsU->hide();
  lblTipsA->hide();
  cmbTransferType->clear();
  cmbTransferType->addItem(QStringLiteral("FTP"), 0);

  for (QSpinBox* box : {spbSubTask, spbSubTaskMax, spbSubTaskGpu})
    box->setRange(1, 100);
  spbGraphicsCount->setRange(1, 4);
  spbAnalysisTimeout->setRange(30, 999);
  for (QSpinBox* box : {spbUploadSpeedU, spbDownloadSpeedU, spbUploadSpeedA, spbDownloadSpeedA})
    box->setRange(0, NO_RATE_LIMIT);
  m_pRenderTimeoutValidator = new QIntValidator(0, 1440, this);
  lneRenderTimeout->setValidator(m_pRenderTimeoutValidator);

  spbSubTaskGpu->setProperty("key1", QStringLiteral("mayagpuframestask"));
  spbGraphicsCount->setProperty("key1", QStringLiteral("graphics"));
  spbSubTask->setProperty("key1", QStringLiteral("mayacpuframestask"));
  spbSubTaskMax->setProperty("key1", QStringLiteral("maxcpuframestask"));

  lwtConfiguration->clear();
  for (const char* text : {"General", "Render", "Version", "Transfer"}) {
    auto* item = new QListWidgetItem(QLatin1String(text), lwtConfiguration);
    item->setTextAlignment(Qt::AlignCenter);
  }
  lwtConfiguration->setFocusPolicy(Qt::NoFocus);
  delete form->layout();
  auto* grid = new QGridLayout(form);
  // Apply and Cancel sit in the bottom margin, below the pages.
  grid->setContentsMargins(10, 0, 10, 50);
  grid->addItem(new QSpacerItem(500, 30, QSizePolicy::Minimum, QSizePolicy::Minimum), 0, 0, 1, 2);
  grid->addWidget(lwtConfiguration, 1, 0);
  grid->addWidget(swtConfiguration, 1, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 4);
  connect(lwtConfiguration, SIGNAL(currentRowChanged(int)), swtConfiguration, SLOT(setCurrentIndex(int)));
  swtConfiguration->setCurrentIndex(0);

  for (QComboBox* box : {cmbPool, cmbPoolMax, cmbPoolGpu})
    box->setModel(new VNPoolListModel(box));
  twtSoftwareVersion->setColumnCount(2);
  // Folders come from the folder chooser and defaults from clicks: no cell
  // is edited in place, and a double-click reaches the chooser.
  twtSoftwareVersion->setEditTriggers(QAbstractItemView::NoEditTriggers);
  twtSoftwareVersion->setShowGrid(true);
  twtSoftwareVersion->horizontalHeader()->setStyleSheet(
      QStringLiteral("QHeaderView::section{background-color: rgb(211, 211, 211);}"));

  m_pDefaultRenderForm = qobject_cast<QDialog*>(m_pUiLoader->LoadForm(QLatin1String(DEFAULT_RENDER_FORM_NAME), nullptr));
  if (!m_pDefaultRenderForm) {
    qCritical().noquote() << QStringLiteral("[%1] Form %2 is missing")
                                 .arg(QLatin1String(CONFIGURATION_ID), QLatin1String(DEFAULT_RENDER_FORM_NAME));
    delete m_pForm;
    return false;
  }
  m_pDefaultRenderForm->setWindowFlags(flags);
  m_pDefaultRenderForm->setModal(true);
  m_pSettingRender = new VNSettingRender(m_pDefaultRenderForm);

  tbwRenderSettings->setTabText(0, Tr("General Settings"));
  tbwRenderSettings->setTabText(1, Tr("Maya Settings"));
  tbwRenderSettings->setTabText(2, Tr("3DSMax Settings"));
  return true;
}

void VNConfiguration::InitConnections()
{
  connect(m_pUiLoader, SIGNAL(SkinChanged(QString)), this, SLOT(ChangeSkin(QString)));
  connect(m_pUiLoader, SIGNAL(LanguageChanged(QString)), this, SLOT(ChangeLanguage(QString)));
  connect(m_pUiLoader, SIGNAL(ShowWindow(QString)), this, SLOT(ShowWindow(QString)));
  connect(btnSavePath, SIGNAL(clicked()), this, SLOT(SelectRenderOutputPath()));
  connect(btnProDir, SIGNAL(clicked()), this, SLOT(SelectRenderOutputPath()));
  connect(btnProDirDel, SIGNAL(clicked(bool)), this, SLOT(DeleteProDir()));
  connect(btnApply, SIGNAL(clicked()), this, SLOT(TriggerApply()));
  connect(btnCancel, SIGNAL(clicked()), this, SLOT(TriggerCancel()));
  connect(btnUpdate, SIGNAL(clicked()), this, SLOT(CheckforUpdates()));
  for (QCheckBox* box : {chkAutoDownload, chkPrompt, chkPlaySound, chkAutoStart, chkAutoLogin, chkAutoUpdate,
                         chkRegionRender, chkPrerender, chkUploadSceneFileOnly, chkCompressScene, chkCompressDownload,
                         chkSetArgument, chkInterruptSubmit, chkReAnalyze, chkAnalysisTimeout, chkRenderTimeout})
    connect(box, SIGNAL(stateChanged(int)), this, SLOT(EnableApply()));
  connect(lneSavePath, SIGNAL(textChanged(QString)), this, SLOT(EnableApply()));
  connect(lneRenderTimeout, SIGNAL(textEdited(QString)), this, SLOT(EnableApply()));
  for (QSpinBox* box : {spbSubTask, spbSubTaskGpu, spbSubTaskMax, spbGraphicsCount, spbAnalysisTimeout,
                        spbUploadSpeedU, spbDownloadSpeedU, spbUploadSpeedA, spbDownloadSpeedA})
    connect(box, SIGNAL(valueChanged(int)), this, SLOT(EnableApply()));
  connect(cmbTransferType, SIGNAL(currentIndexChanged(int)), this, SLOT(HandleTransferModeChanged(int)));
  connect(twtSoftwareVersion, SIGNAL(cellChanged(int, int)), this, SLOT(EnableApply()));
  connect(twtSoftwareVersion, SIGNAL(cellDoubleClicked(int, int)), this, SLOT(CellDoubleClicked(int, int)));
  connect(twtSoftwareVersion, SIGNAL(itemClicked(QTableWidgetItem*)), this, SLOT(ItemClicked(QTableWidgetItem*)));
  connect(m_pRenderCore, SIGNAL(showSettingDefaultRender(QStringList, bool, bool)), this,
          SLOT(ShowSettingDefaultRender(QStringList, bool, bool)));
  connect(m_pSettingRender, SIGNAL(setDefaultRender(QVariantHash, QMap<int, bool>)), this,
          SLOT(HandleSetDefaultRenderResponse(QVariantHash, QMap<int, bool>)));
  for (QRadioButton* button : {radUploadDefaultU, radUploadHighU, radDownloadDefaultU, radDownloadHighU,
                               radUploadDefaultA, radUploadHighA, radDownloadDefaultA, radDownloadHighA})
    connect(button, SIGNAL(clicked(bool)), this, SLOT(HandleRadioButtonChanged()));
  connect(btnInsertCamera, SIGNAL(clicked(bool)), this, SLOT(EnableApply()));
  connect(btnDeleteCamera, SIGNAL(clicked(bool)), this, SLOT(EnableApply()));
  connect(lvwCameras, SIGNAL(pressed(QModelIndex)), this, SLOT(EnableApply()));
  connect(btnAddMonitorPath, SIGNAL(clicked(bool)), this, SLOT(UpdateMonitorPath()));
  connect(btnDelMonitorPath, SIGNAL(clicked(bool)), this, SLOT(DeleteMonitorPath()));
}

void VNConfiguration::RetranslateUi()
{
  m_pForm->setWindowTitle(Tr("Settings"));
  const char* const pages[] = {"General Settings", "Render Settings", "Version Setting", "Transfer Settings"};
  for (int row = 0; row < 4 && row < lwtConfiguration->count(); ++row)
    lwtConfiguration->item(row)->setText(Tr(pages[row]));
  if (lwtConfiguration->count() > 4)
    lwtConfiguration->item(4)->setText(Tr("Cameras Settings"));
  btnApply->setText(Tr("Apply"));
  btnCancel->setText(Tr("Cancel"));

  lblSavePath->setText(Tr("Render output"));
  btnSavePath->setText(Tr("Browse"));
  lblProDir->setText(Tr("Project Path"));
  btnProDir->setText(Tr("Browse"));
  btnProDirDel->setText(Tr("Clear"));
  lblMonitorPath->setText(Tr("Scene path"));
  btnAddMonitorPath->setText(Tr("Add Monitor"));
  btnDelMonitorPath->setText(Tr("Delete Monitor"));
  chkAutoDownload->setText(Tr("Enable auto download"));
  chkAutoDownload->setToolTip(
      Tr("Only the jobs completed after this option being choosed will be downloaded automatically"));
  chkPrompt->setText(Tr("Prompt When Render Finished"));
  chkPlaySound->setText(Tr("Play Sound When Render Finished"));
  chkAutoStart->setText(Tr("Autostart with OS"));
  chkAutoLogin->setText(Tr("Enable auto login"));
  chkPrerender->setText(Tr("Enable pre-render"));
  chkRegionRender->setText(Tr("Enable regional render"));
  chkSetArgument->setText(Tr("Set the Render Parameter"));
  chkInterruptSubmit->setText(Tr("Stop submitting the project when analyzed errors in project"));
  chkReAnalyze->setText(Tr("Re-analyze"));
  chkUploadSceneFileOnly->setText(Tr("Upload scene file only"));
  chkCompressScene->setText(Tr("Compress scene"));
  chkCompressDownload->setText(Tr("Compress download"));
  chkAnalysisTimeout->setText(Tr("Auto fail after analysis timeout"));
  lblTimeout->setText(Tr("minutes"));
  chkRenderTimeout->setText(Tr("Render timeout"));
  lblRenderTimeout->setText(Tr("Minutes"));

  lblTips->setText(Tr("Please select your default render!Double click the blank area if system failed to locate "
                      "the path automatically"));
  twtSoftwareVersion->setHorizontalHeaderLabels({Tr("Software Version"), Tr("Installation Path")});
  // The first column at least as wide as its title in this language; the
  // path takes the rest.
  twtSoftwareVersion->setColumnWidth(0, qMax(twtSoftwareVersion->columnWidth(0),
                                             twtSoftwareVersion->horizontalHeader()->sectionSizeHint(0)));
  gbxCpu->setTitle(Tr("CPU Settings"));
  lblPool->setText(Tr("Node pool"));
  lblSubTask->setText(Tr("frames/task"));
  gbxGpu->setTitle(Tr("GPU Settings"));
  lblPoolGpu->setText(Tr("Node pool"));
  lblSubTaskGpu->setText(Tr("frames/task"));
  lblGraphicsCount->setText(Tr("Graphics Count"));
  gbxCpuMax->setTitle(Tr("CPU Settings"));
  lblPoolMax->setText(Tr("Node pool"));
  lblSubTaskMax->setText(Tr("frames/task"));
  lblCameraList->setText(Tr("Camera List"));
  btnInsertCamera->setText(Tr("Add Camera"));
  btnDeleteCamera->setText(Tr("Delete Camera"));

  lblCurrentVersion->setText(Tr("Current version"));
  lblLatestVersion->setText(Tr("Latest version"));
  btnUpdate->setText(Tr("Update"));
  chkAutoUpdate->setText(Tr("Auto Update the ZA3_Dadudo"));

  lblTransferType->setText(Tr("Transfer Mode"));
  lblTransmissonTips->setText(
      Tr("Transfer methods available: FTP and RUXO.  RUXO (Varnel Data Transfer) was a new transfer solution "
         "designed and created by Varnel Tech. Based on a large amount of test results, it has been proven that RUXO "
         "could increase 3-5 times of speed in some of Internet environments."));
  const QString strSpeedTip = Tr("Maximum target speed: ") + QStringLiteral("%1 KB/s").arg(5120);
  const QString strConstantTip =
      Tr("If you need to modify the parameter to Constant Speed Mode, please contact our technical support. Modify "
         "without permission may slow down the speed.");
  gbxRUXOUpload->setTitle(QStringLiteral("RUXO ") + Tr("Upload Settings"));
  gbxRUXODownload->setTitle(QStringLiteral("RUXO ") + Tr("Download Settings"));
  gbxAsperaUpload->setTitle(QStringLiteral("Aspera ") + Tr("Upload Settings"));
  gbxAsperaDownload->setTitle(QStringLiteral("Aspera ") + Tr("Download Settings"));
  for (QRadioButton* button : {radUploadDefaultU, radDownloadDefaultU, radUploadDefaultA, radDownloadDefaultA})
    button->setText(Tr("Fair"));
  for (QRadioButton* button : {radUploadHighU, radDownloadHighU, radUploadHighA, radDownloadHighA})
    button->setText(Tr("Fixed"));
  for (QLabel* label : {lblUploadMaxSpeedU, lblDonwloadMaxSpeedU, lblUploadMaxSpeedA, lblDonwloadMaxSpeedA})
    label->setText(Tr("Max Speed"));
  for (QLabel* label : {lblUploadTipsU, lblDownloadTipsU, lblUploadTipsA, lblDownloadTipsA})
    label->setText(strSpeedTip);
  lblTipsU->setText(strConstantTip);
  lblTipsA->setText(strConstantTip);
}

void VNConfiguration::ApplyCustomizedType()
{
  if (Value(m_nMainHandle, QStringLiteral("vns.general/customizedtype")).toInt() == 2) {
    for (QWidget* widget : std::initializer_list<QWidget*>{
             chkCompressScene, chkInterruptSubmit, chkSetArgument, chkUploadSceneFileOnly, chkAnalysisTimeout,
             spbAnalysisTimeout, lblTimeout, chkRenderTimeout, lneRenderTimeout, lblRenderTimeout, lblSavePath,
             lneSavePath, btnSavePath})
      widget->hide();
    chkCompressDownload->move(chkUploadSceneFileOnly->pos());
    lblMonitorPath->move(chkPrerender->x(), chkPrerender->y() + 50);
    lvwMonitorPath->move(lblMonitorPath->x(), lblMonitorPath->y() + 30);
    lvwMonitorPath->setFixedSize(400, 50);
    btnAddMonitorPath->move(lvwMonitorPath->x(), lvwMonitorPath->geometry().bottom() + 1 + 10);
    btnDelMonitorPath->move(btnAddMonitorPath->geometry().right() + 1 + 10, btnAddMonitorPath->y());
    return;
  }
  for (QWidget* widget : std::initializer_list<QWidget*>{lvwMonitorPath, btnAddMonitorPath, btnDelMonitorPath,
                                                         lblMonitorPath})
    widget->hide();
}

void VNConfiguration::ShowConf()
{
  if (!m_pForm)
    return;
  btnApply->setEnabled(false);
  RequestPoolIds();
  lwtConfiguration->setCurrentRow(0);
  m_pForm->show();
  m_pForm->activateWindow();
}

void VNConfiguration::ShowWindow(QString strKey)
{
  if (strKey == QLatin1String("com.vns.zqclient"))
    GetLatestVersion();
}

void VNConfiguration::TriggerSignOutResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  Q_UNUSED(mapData);
  if (m_pForm)
    m_pForm->close();
}

void VNConfiguration::TriggerCancel()
{
  UpdateSettings();
  if (m_pForm)
    m_pForm->close();
}

void VNConfiguration::EnableApply()
{
  if (btnApply)
    btnApply->setEnabled(true);
}

void VNConfiguration::ShowConfWinMini()
{
  if (m_pForm)
    m_pForm->showMinimized();
  emit showClient(QLatin1String(MINIMISED_KEY));
}

void VNConfiguration::SelectRenderOutputPath()
{
  auto* button = qobject_cast<QPushButton*>(sender());
  QLineEdit* target = nullptr;
  if (button && button == btnSavePath)
    target = lneSavePath;
  else if (button && button == btnProDir)
    target = lneProDir;
  if (!target)
    return;
  QString strFolder = ChooseFolder(tr("Select directory"));
  if (!strFolder.isEmpty() && QFileInfo(strFolder).isDir()) {
    // A root keeps its slash: "/" without it would be no folder at all.
    if (strFolder.endsWith(QLatin1Char('/')) && strFolder.size() > 1)
      strFolder.chop(1);
    target->setText(strFolder);
  }
  EnableApply();
}

void VNConfiguration::ChangeSkin(QString strSkin)
{
  auto readSheet = [](const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
  };
  if (m_pForm) {
    m_pForm->setStyleSheet(readSheet(QStringLiteral(":/%1/com.vns.configuration.qss").arg(strSkin)));
    m_pUiLoader->ApplyIni(m_pForm, QStringLiteral(":/%1/%2.ini").arg(strSkin, QLatin1String(FORM_NAME)));
    m_pForm->setWindowIcon(SkinIcon());
  }
  if (m_pDefaultRenderForm) {
    m_pDefaultRenderForm->setStyleSheet(readSheet(QStringLiteral(":/%1/com.vns.setrender.qss").arg(strSkin)));
    m_pDefaultRenderForm->setWindowIcon(SkinIcon());
  }
}

void VNConfiguration::ChangeLanguage(QString strLanguage)
{
  Q_UNUSED(strLanguage);
  if (m_pForm)
    RetranslateUi();
}

void VNConfiguration::Finish(QString strFile)
{
  Q_UNUSED(strFile);
  if (!chkPlaySound || !chkPlaySound->isChecked())
    return;
  if (!m_pPlayer) {
    m_soundFile.close();
    m_soundFile.setFileName(QStringLiteral("%1/sound/kalimba.mp3").arg(ProgramFolder()));
    m_soundFile.open(QIODevice::ReadOnly);
    m_pPlayer = new QAudioOutput(SoundFormat());
    connect(m_pPlayer, SIGNAL(stateChanged(QAudio::State)), this, SLOT(handleStateChanged(QAudio::State)));
  }
  if (m_pPlayer->state() != QAudio::StoppedState && m_pPlayer->state() != QAudio::IdleState)
    return;
  if (!m_soundFile.isOpen() || !m_soundFile.seek(0)) {
    StopPlayer();
    return;
  }
  m_pPlayer->start(&m_soundFile);
  // Without an output device the player stops at once with an error: it
  // is freed here, as it would be when the sound ends.
  if (m_pPlayer && m_pPlayer->state() == QAudio::StoppedState && m_pPlayer->error() != QAudio::NoError)
    StopPlayer();
}

void VNConfiguration::handleStateChanged(QAudio::State newState)
{
  QAudioOutput* player = m_pPlayer;
  if (!player || (newState != QAudio::IdleState && player->error() == QAudio::NoError))
    return;
  // Not inside the player's own signal: the player goes once it has returned,
  // unless a new finish has started it again meanwhile.
  QTimer::singleShot(0, this, [this, player]() {
    if (m_pPlayer == player && (player->state() == QAudio::IdleState || player->state() == QAudio::StoppedState))
      StopPlayer();
  });
}

void VNConfiguration::StopPlayer()
{
  if (!m_pPlayer)
    return;
  QAudioOutput* player = m_pPlayer;
  m_pPlayer = nullptr;
  player->disconnect(this);
  player->stop();
  m_soundFile.close();
  delete player;
}

void VNConfiguration::ShowRestartNotice()
{
  if (m_nTransferTypeChanged == -1 || m_nRouteChanged == -1)
    return;
  const bool bShow = m_nTransferTypeChanged == 1 || m_nRouteChanged == 1;
  m_nTransferTypeChanged = -1;
  m_nRouteChanged = -1;
  if (bShow && m_pMessagebox) {
    QString strClicked;
    m_pMessagebox->ShowQueued(strClicked, 1, QString(), QString(), SkinIcon(), Tr("take effect after restart zan quill"),
                              QVariantHash{{QLatin1String(BUTTON_OK), Tr("Ok")}}, false);
  }
}

void VNConfiguration::InitSettings(int nInstance, QString strKey, QVariant vValue, QWidget* widget)
{
  if (Exists(nInstance, strKey))
    return;
  Write(nInstance, strKey, vValue);
  if (auto* box = qobject_cast<QCheckBox*>(widget))
    box->setChecked(vValue.toBool());
  else if (auto* spin = qobject_cast<QSpinBox*>(widget))
    spin->setValue(vValue.toInt());
}

// ---------------------------------------------------------------------------
// Versions and the updater

bool VNConfiguration::Is64BitSystem() const
{
  if (m_nIs64BitAnswer >= 0)
    return m_nIs64BitAnswer == 1;
  return VNRegistry::IsAmd64Processor();
}

QString VNConfiguration::GetCurrentVersion()
{
  QString strVersion = QStringLiteral("0.0.0");
  const QString strRoot = QLatin1String(Is64BitSystem() ? UNINSTALL_64 : UNINSTALL_32);
  const QStringList keys = VNRegistry::SubKeys(VNRegistry::View64, strRoot);
  for (const QString& strKey : keys) {
    if (!strKey.contains(QLatin1String(INSTALLER_ID), Qt::CaseInsensitive))
      continue;
    QString strValue;
    strVersion = VNRegistry::ReadValue(VNRegistry::View64, strRoot + QLatin1Char('\\') + strKey,
                                       QStringLiteral("DisplayVersion"), &strValue)
                     ? strValue
                     : QString();
    break;
  }
  Write(m_nUsersHandle, QStringLiteral("vns.general/version"), strVersion);
  return strVersion;
}

void VNConfiguration::GetLatestVersion()
{
  if (!m_pCommunication)
    return;
  m_pCommunication->GetLatestVersion(m_nCommunicationInstance,
                                     VNParameters{{QStringLiteral("sid"), QLatin1String(INSTALLER_ID)},
                                                  {QStringLiteral("sys"), QStringLiteral("Win32")},
                                                  {QStringLiteral("ver"), QStringLiteral("0.0.0")}});
}

void VNConfiguration::TriggerLatestVersionResponse(int nRet, QVariantMap mapData)
{
  if (!m_pForm)
    return;
  const QVariant varLatest = mapData.value(QStringLiteral("ver"));
  // A "ver" that is no text is a broken reply, shown like a failed one.
  if (nRet != 200 || varLatest.type() == QVariant::List || varLatest.type() == QVariant::Map) {
    lblLatestVersionV->setText(m_strCurrentVersion);
    return;
  }
  m_strLatestVersion = varLatest.toString();
  lblLatestVersionV->setText(m_strLatestVersion);
  const bool bNewer = IsNewerVersion(m_strCurrentVersion, m_strLatestVersion);
  btnUpdate->setEnabled(bNewer);
  if (bNewer && chkAutoUpdate->isChecked())
    CheckforUpdates();
}

bool VNConfiguration::IsNewerVersion(const QString& strCurrent, const QString& strLatest)
{
  const QStringList current = strCurrent.split(QLatin1Char('.'), Qt::SkipEmptyParts);
  const QStringList latest = strLatest.split(QLatin1Char('.'), Qt::SkipEmptyParts);
  const int nCount = qMin(current.size(), latest.size());
  for (int i = 0; i < nCount; ++i) {
    const int nCurrent = current.at(i).toInt();
    const int nLatest = latest.at(i).toInt();
    if (nLatest > nCurrent)
      return true;
    if (nLatest < nCurrent)
      return false;
  }
  return false;
}

void VNConfiguration::CheckforUpdates()
{
  GetCurrentVersion();
  QString strProgram = m_properties.value(QStringLiteral("updater_path")).toString();
  if (strProgram.isEmpty())
    strProgram = QDir(ProgramFolder()).filePath(VNProgramFileName(QStringLiteral("vns_updater")));
  const QString strArgument = QStringLiteral("sid=%1").arg(QLatin1String(INSTALLER_ID));
  if (!m_pMessagebox)
    return;
  QString strClicked;
  m_pMessagebox->ShowQueued(strClicked, 4, QString(), QString(), SkinIcon(),
                            Tr("Do you want to quit and update to latest version %1?").arg(m_strLatestVersion),
                            QVariantHash{{QLatin1String(BUTTON_CANCEL), Tr("Cancel")}, {QLatin1String(BUTTON_OK), Tr("Ok")}},
                            false);
  if (strClicked != QLatin1String(BUTTON_OK))
    return;
  // Quitting without a running updater would leave the user with neither.
  if (!QFileInfo(strProgram).isFile() ||
      !QProcess::startDetached(strProgram, QStringList(strArgument), ProgramFolder())) {
    QString strAnswer;
    m_pMessagebox->ShowQueued(strAnswer, 3, QString(), QString(), SkinIcon(),
                              Tr("The updater could not be started: %1").arg(QDir::toNativeSeparators(strProgram)),
                              QVariantHash{{QLatin1String(BUTTON_OK), Tr("Ok")}}, false);
    return;
  }
  (m_pQuitCall ? m_pQuitCall : &DefaultQuit)();
}

// ---------------------------------------------------------------------------
// Transfer types and rates

void VNConfiguration::GetTransferType()
{
  if (!m_pCommunication)
    return;
  m_pCommunication->AllowedTransferType(m_nCommunicationInstance,
                                        VNParameters{{QStringLiteral("username"), m_strAccount},
                                                     {QStringLiteral("token"), m_strToken},
                                                     {QStringLiteral("include_speed_info"), 1}});
}

void VNConfiguration::TriggerAllowedTransferTypeResponse(int nRet, QVariantMap mapData)
{
  if (nRet != 200 || !m_pForm)
    return;
  // "data" of another shape is a broken reply: the offered types stay.
  const QVariant varData = mapData.value(QStringLiteral("data"));
  if (varData.isValid() && varData.type() != QVariant::Map)
    return;
  const QVariantMap data = varData.toMap();
  cmbTransferType->clear();
  cmbTransferType->addItem(QStringLiteral("FTP"), 0);
  // A limit the service leaves out is no limit; only an explicit 0 pins a
  // rate. A limit that is not a whole number of 0 to NO_RATE_LIMIT is
  // refused and leaves its rate as it was: read as an int, 3000000000 once
  // wrapped negative and 4294967296 became 0, which froze the rate.
  auto limit = [](const QVariantMap& speeds, const char* key, int* pnLimit) {
    const QVariant value = speeds.value(QLatin1String(key));
    if (!value.isValid() || value.isNull()) {
      *pnLimit = NO_RATE_LIMIT;
      return true;
    }
    bool bOk = false;
    const double dLimit = value.toDouble(&bOk);
    if (!bOk || !(dLimit >= 0 && dLimit <= NO_RATE_LIMIT) || dLimit != std::floor(dLimit))
      return false;
    *pnLimit = int(dLimit);
    return true;
  };
  auto apply = [this, &limit](const QVariantMap& speeds, const char* key, QSpinBox* spinBox, const QString& strKey) {
    int nLimit = 0;
    if (limit(speeds, key, &nLimit))
      ApplyTargetRateLimit(nLimit, spinBox, strKey);
  };
  for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
    const QVariantMap speeds = it.value().toMap();
    if (it.key() == QLatin1String("TRANSMISSION_TYPE_ASPERA")) {
      cmbTransferType->addItem(QStringLiteral("ASPERA"), 2);
      apply(speeds, "max_upload_speed", spbUploadSpeedA, QStringLiteral("vns.aspera/uploadtargetrate"));
      apply(speeds, "max_download_speed", spbDownloadSpeedA, QStringLiteral("vns.aspera/downloadtargetrate"));
    } else if (it.key() == QLatin1String("TRANSMISSION_TYPE_RUXO")) {
      cmbTransferType->addItem(QStringLiteral("RUXO"), 1);
      apply(speeds, "max_upload_speed", spbUploadSpeedU, QStringLiteral("vns.ruxo/uploadtargetrate"));
      apply(speeds, "max_download_speed", spbDownloadSpeedU, QStringLiteral("vns.ruxo/downloadtargetrate"));
    }
    m_bTransferTypesReceived = true;
  }
  m_nTransferType = Value(m_nUsersHandle, QStringLiteral("vns.transfer/type")).toInt();
  const int nIndex = cmbTransferType->findData(m_nTransferType);
  cmbTransferType->setCurrentIndex(nIndex < 0 ? 0 : nIndex);
  LoadRuxoModes();
  LoadAsperaModes();
}

void VNConfiguration::ApplyTargetRateLimit(int nMaximum, QSpinBox* spinBox, const QString& strKey)
{
  int nStored = Value(m_nUsersHandle, strKey).toInt();
  if (nStored <= 0)
    nStored = DEFAULT_TARGET_RATE;
  if (nStored > nMaximum)
    nStored = nMaximum;
  Write(m_nUsersHandle, strKey, nStored);
  spinBox->setRange(0, nMaximum);
  spinBox->setValue(nStored);
}

void VNConfiguration::LoadTargetRate(QSpinBox* spinBox, const QString& strKey)
{
  int nValue = Value(m_nUsersHandle, strKey).toInt();
  bool bCorrected = false;
  if (nValue < 1) {
    nValue = DEFAULT_TARGET_RATE;
    bCorrected = true;
  }
  if (nValue > spinBox->maximum()) {
    nValue = spinBox->maximum();
    bCorrected = true;
  }
  spinBox->setValue(nValue);
  if (bCorrected)
    Write(m_nUsersHandle, strKey, nValue);
}

void VNConfiguration::HandleTransferModeChanged(int nIndex)
{
  const int nType = nIndex >= 0 && nIndex < cmbTransferType->count() ? cmbTransferType->itemData(nIndex).toInt() : 0;
  if (nType == 0) {
    swtTransmisson->hide();
  } else {
    swtTransmisson->show();
    swtTransmisson->setCurrentIndex(nType - 1);
  }
  EnableApply();
}

void VNConfiguration::LoadModes(const QString& strGroup, QRadioButton* upDefault, QRadioButton* upHigh,
                                QRadioButton* downDefault, QRadioButton* downHigh, QLabel* tips)
{
  const int nUpload = Value(m_nUsersHandle, strGroup + QStringLiteral("/uploadmode")).toInt();
  if (nUpload == 0) {
    upDefault->setChecked(true);
    tips->hide();
  } else if (nUpload == 1) {
    upHigh->setChecked(true);
    tips->show();
  }
  const int nDownload = Value(m_nUsersHandle, strGroup + QStringLiteral("/downloadmode")).toInt();
  if (nDownload == 0) {
    downDefault->setChecked(true);
    tips->hide();
  } else if (nDownload == 1) {
    downHigh->setChecked(true);
    tips->show();
  }
}

void VNConfiguration::LoadRuxoModes()
{
  LoadModes(QStringLiteral("vns.ruxo"), radUploadDefaultU, radUploadHighU, radDownloadDefaultU, radDownloadHighU,
            lblTipsU);
}

void VNConfiguration::LoadAsperaModes()
{
  LoadModes(QStringLiteral("vns.aspera"), radUploadDefaultA, radUploadHighA, radDownloadDefaultA, radDownloadHighA,
            lblTipsA);
}

void VNConfiguration::HandleRadioButtonChanged()
{
  QObject* button = sender();
  if (button == radUploadDefaultU)
    lblTipsU->setVisible(radDownloadHighU->isChecked());
  else if (button == radDownloadDefaultU)
    lblTipsU->setVisible(radUploadHighU->isChecked());
  else if (button == radUploadHighU || button == radDownloadHighU)
    lblTipsU->show();
  else if (button == radUploadDefaultA)
    lblTipsA->setVisible(radDownloadHighA->isChecked());
  else if (button == radDownloadDefaultA)
    lblTipsA->setVisible(radUploadHighA->isChecked());
  else if (button == radUploadHighA || button == radDownloadHighA)
    lblTipsA->show();
  EnableApply();
}

void VNConfiguration::SaveTransfer(const QString& strGroup, QRadioButton* upDefault, QRadioButton* downDefault,
                                   QSpinBox* up, QSpinBox* down)
{
  Write(m_nUsersHandle, strGroup + QStringLiteral("/uploadmode"), upDefault->isChecked() ? 0 : 1);
  Write(m_nUsersHandle, strGroup + QStringLiteral("/downloadmode"), downDefault->isChecked() ? 0 : 1);
  Write(m_nUsersHandle, strGroup + QStringLiteral("/downloadtargetrate"), down->value());
  Write(m_nUsersHandle, strGroup + QStringLiteral("/uploadtargetrate"), up->value());
}

void VNConfiguration::SaveRuxoTransfer()
{
  SaveTransfer(QStringLiteral("vns.ruxo"), radUploadDefaultU, radDownloadDefaultU, spbUploadSpeedU, spbDownloadSpeedU);
}

void VNConfiguration::SaveAsperaTransfer()
{
  SaveTransfer(QStringLiteral("vns.aspera"), radUploadDefaultA, radDownloadDefaultA, spbUploadSpeedA,
               spbDownloadSpeedA);
}

// ---------------------------------------------------------------------------
// Render software table

void VNConfiguration::SetRowColor(int row, int nGrey)
{
  const QColor colour(nGrey, nGrey, nGrey);
  for (int column = 0; column < 2; ++column) {
    if (QTableWidgetItem* item = twtSoftwareVersion->item(row, column))
      item->setBackground(colour);
  }
}

void VNConfiguration::LoadRenderSoftware()
{
  twtSoftwareVersion->clearContents();
  twtSoftwareVersion->setRowCount(0);
  twtSoftwareVersion->verticalHeader()->hide();
  m_nDefaultMaxRow = -1;
  m_nDefaultMayaRow = -1;
  m_strDefaultMaxId.clear();
  m_strDefaultMayaId.clear();
  m_hsMaxInstallations.clear();
  m_hsMayaInstallations.clear();

  QVariantHash families;
  QStringList userGroups;
  if (m_pSettings) {
    m_pSettings->GetGroup(families, m_nMainHandle, QStringLiteral("vns.rendering"));
    m_pSettings->GetChildGroups(userGroups, m_nUsersHandle);
  }
  // A version's folder is looked up only where the users file has a group of
  // its id (in any spelling): hundreds of versions without one cost nothing.
  QSet<QString> groupsFolded;
  for (const QString& strGroup : qAsConst(userGroups))
    groupsFolded.insert(strGroup.toLower());
  QStringList keys = families.keys();
  // The settings give the families in no order: the table shows them sorted.
  keys.sort();
  struct Row
  {
    QString strId, strName, strFolder, strFamily;
  };
  QVector<Row> rows;
  for (const QString& strFamily : qAsConst(keys)) {
    const QStringList entries = Value(m_nMainHandle, QStringLiteral("vns.rendering/%1").arg(strFamily)).toStringList();
    for (const QString& strEntry : entries) {
      const QStringList parts = strEntry.split(QLatin1Char('&'));
      Row row;
      row.strId = parts.value(0);
      // An entry without a display name shows its id.
      row.strName = parts.size() > 1 ? parts.at(1) : row.strId;
      row.strFamily = strFamily;
      if (groupsFolded.contains(row.strId.toLower()))
        row.strFolder = Value(m_nUsersHandle, QStringLiteral("%1/installlocation").arg(row.strId)).toString();
      const VNParameters record{{QStringLiteral("path"), row.strFolder}, {QStringLiteral("guid"), row.strId}};
      if (strFamily == QLatin1String("maya") && !row.strFolder.isEmpty())
        m_hsMayaInstallations.insert(row.strName, record);
      else if (strFamily == QLatin1String("3dsmax") && !row.strFolder.isEmpty())
        m_hsMaxInstallations.insert(row.strName, record);
      rows.append(row);
    }
  }

  const QString strDefaultMax = Value(m_nUsersHandle, AccountKey(QStringLiteral("defaultmax"))).toString();
  const QString strDefaultMaya = Value(m_nUsersHandle, AccountKey(QStringLiteral("defaultmaya"))).toString();
  const QSignalBlocker blocker(twtSoftwareVersion);
  twtSoftwareVersion->setUpdatesEnabled(false);
  twtSoftwareVersion->setRowCount(rows.size());
  twtSoftwareVersion->setColumnWidth(0, qMax(150, twtSoftwareVersion->horizontalHeader()->sectionSizeHint(0)));
  for (int nRow = 0; nRow < rows.size(); ++nRow) {
    const Row& row = rows.at(nRow);
    auto* name = new QTableWidgetItem(row.strName);
    name->setCheckState(Qt::Unchecked);
    name->setData(Qt::UserRole, row.strId);
    auto* folder = new QTableWidgetItem(row.strFolder);
    folder->setData(Qt::UserRole, row.strFamily);
    twtSoftwareVersion->setItem(nRow, 0, name);
    twtSoftwareVersion->setItem(nRow, 1, folder);
    if (row.strId == strDefaultMax)
      m_nDefaultMaxRow = nRow;
    else if (row.strId == strDefaultMaya)
      m_nDefaultMayaRow = nRow;
    else
      continue;
    name->setCheckState(Qt::Checked);
    SetRowColor(nRow, 200);
  }
  twtSoftwareVersion->setUpdatesEnabled(true);
}

void VNConfiguration::SaveDefaultRenderSoftware()
{
  for (int row = 0; row < twtSoftwareVersion->rowCount(); ++row) {
    QTableWidgetItem* name = twtSoftwareVersion->item(row, 0);
    if (!name || name->checkState() != Qt::Checked)
      continue;
    const QString strId = name->data(Qt::UserRole).toString();
    if (name->text().contains(QLatin1String("3ds Max"), Qt::CaseInsensitive)) {
      m_nDefaultMaxRow = row;
      m_strDefaultMaxId = strId;
      Write(m_nUsersHandle, AccountKey(QStringLiteral("defaultmax")), strId);
    } else if (name->text().contains(QLatin1String("Maya"), Qt::CaseInsensitive)) {
      m_nDefaultMayaRow = row;
      m_strDefaultMayaId = strId;
      Write(m_nUsersHandle, AccountKey(QStringLiteral("defaultmaya")), strId);
    }
  }
}

void VNConfiguration::MoveDefaultRow(int* pDefaultRow, int row)
{
  if (*pDefaultRow >= 0 && *pDefaultRow != row && twtSoftwareVersion->item(*pDefaultRow, 0)) {
    twtSoftwareVersion->item(*pDefaultRow, 0)->setCheckState(Qt::Unchecked);
    SetRowColor(*pDefaultRow, 255);
  }
  *pDefaultRow = row;
  twtSoftwareVersion->item(row, 0)->setCheckState(Qt::Checked);
  SetRowColor(row, 200);
}

void VNConfiguration::CellDoubleClicked(int row, int column)
{
  if (column != 1 || !twtSoftwareVersion->item(row, 0) || !twtSoftwareVersion->item(row, 1))
    return;
  const QString strChosen = ChooseFolder(Tr("Choose software installation path"));
  const QString strFamily = twtSoftwareVersion->item(row, 1)->data(Qt::UserRole).toString();
  const QString strAnalyzer = Value(m_nMainHandle, QStringLiteral("%1/analyzer").arg(strFamily)).toString();
  if (strChosen.isEmpty() || strAnalyzer.isEmpty())
    return;
  const QString strProgram = VNProgramFileName(QStringLiteral("%1/%2").arg(strChosen, strAnalyzer));
  if (!QFileInfo(strProgram).isFile())
    return;
  const QString strFolder = QDir::toNativeSeparators(strChosen);
  twtSoftwareVersion->item(row, 1)->setText(strFolder);
  const QString strId = twtSoftwareVersion->item(row, 0)->data(Qt::UserRole).toString();
  Write(m_nUsersHandle, QStringLiteral("%1/installlocation").arg(strId), strFolder);
  if (strFamily == QLatin1String("maya"))
    MoveDefaultRow(&m_nDefaultMayaRow, row);
  else if (strFamily == QLatin1String("3dsmax"))
    MoveDefaultRow(&m_nDefaultMaxRow, row);
}

void VNConfiguration::ItemClicked(QTableWidgetItem* item)
{
  if (!item)
    return;
  const int row = item->row();
  QTableWidgetItem* name = twtSoftwareVersion->item(row, 0);
  QTableWidgetItem* folder = twtSoftwareVersion->item(row, 1);
  if (!name || !folder)
    return;
  if (folder->text().isEmpty()) {
    name->setSelected(false);
    folder->setSelected(false);
    name->setCheckState(Qt::Unchecked);
    return;
  }
  const QString strFamily = folder->data(Qt::UserRole).toString();
  if (strFamily == QLatin1String("maya"))
    MoveDefaultRow(&m_nDefaultMayaRow, row);
  else if (strFamily == QLatin1String("3dsmax"))
    MoveDefaultRow(&m_nDefaultMaxRow, row);
  EnableApply();
}

// ---------------------------------------------------------------------------
// Load and save

void VNConfiguration::UpdateSettings()
{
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
    if (varDefault.isValid() && varDefault.toInt() >= 0)
      box->setCurrentIndex(varDefault.toInt());
  }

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
  m_pForm->close();

  SaveDefaultRenderSoftware();
  SaveRuxoTransfer();
  SaveAsperaTransfer();
  SaveCameraList();

  SetIfChanged(m_nUsersHandle, QStringLiteral("vns.user/maxanalysistime"), spbAnalysisTimeout->value());
  SetIfChanged(m_nUsersHandle, QStringLiteral("vns.general/enableanalysistimeout"), chkAnalysisTimeout->isChecked());
  SetIfChanged(m_nUsersHandle, AccountKey(QStringLiteral("enablerendertimeout")), chkRenderTimeout->isChecked());
  SetIfChanged(m_nUsersHandle, AccountKey(QStringLiteral("rendertimeout")), lneRenderTimeout->text().trimmed());
  m_applySnapshot.clear();

  m_nTransferTypeChanged = bTypeWritten ? 1 : 0;
  ShowRestartNotice();
}

void VNConfiguration::DeleteProDir()
{
  lneProDir->clear();
  EnableApply();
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

void VNConfiguration::FillAfterSignIn()
{
  if (!m_pForm)
    return;
  GetTransferType();
  m_pTransferTypeTimer->start(m_nPollIntervalMs);

  for (QSpinBox* box : {spbSubTask, spbSubTaskMax, spbSubTaskGpu, spbGraphicsCount})
    InitSettings(m_nUsersHandle, AccountKey(box->property("key1").toString()), 1, box);

  RequestPoolIds();

  const QString strOutputKey = AccountKey(QStringLiteral("renderoutput"));
  m_strRenderOutput = Value(m_nUsersHandle, strOutputKey).toString();
  if (m_strRenderOutput.isEmpty() || !QFileInfo::exists(m_strRenderOutput)) {
    m_strRenderOutput = QStringLiteral("%1/result").arg(ProgramFolder());
    Write(m_nUsersHandle, strOutputKey, m_strRenderOutput);
  }
  lneSavePath->setText(m_strRenderOutput);

  InitMonitorPathList(Value(m_nUsersHandle, AccountKey(QStringLiteral("monitorpath"))).toStringList());

  const QString strIntervalKey = AccountKey(QStringLiteral("checkinterval"));
  const QString strInterval = Value(m_nUsersHandle, strIntervalKey).toString();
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

  UpdateSettings();

  delete m_pShiftServer;
  m_pShiftServer = new vns_shiftserver(cmbTransferType, cmbRoute, btnApply, btnCancel, m_strServerId, m_strAccount,
                                       ProgramFolder(), m_pRouteMainConfig, m_pRouteUsers);
  connect(m_pShiftServer, SIGNAL(sigRouteSetted(bool)), this, SLOT(slotRouteSetted(bool)));
}

void VNConfiguration::slotRouteSetted(bool bChanged)
{
  m_nRouteChanged = bChanged ? 1 : 0;
  ShowRestartNotice();
}

// ---------------------------------------------------------------------------
// Pools

void VNConfiguration::ConnectPoolBoxes(bool bConnect)
{
  for (QComboBox* box : {cmbPoolMax, cmbPoolGpu, cmbPool}) {
    if (bConnect)
      connect(box, SIGNAL(currentIndexChanged(int)), this, SLOT(EnableApply()), Qt::UniqueConnection);
    else
      disconnect(box, SIGNAL(currentIndexChanged(int)), this, SLOT(EnableApply()));
  }
}

void VNConfiguration::RequestPoolIds()
{
  ConnectPoolBoxes(false);
  if (m_pCommunication)
    m_pCommunication->GetPoolId(m_nCommunicationInstance, VNParameters{{QStringLiteral("username"), m_strAccount},
                                                                       {QStringLiteral("token"), m_strToken}});
}

void VNConfiguration::InitComboBox(QComboBox* comboBox, QString strKey1, QString strKey2)
{
  comboBox->clear();
  comboBox->setProperty("offline", -1);
  comboBox->setProperty("default", -1);
  comboBox->setProperty("key1", strKey1);
  comboBox->setProperty("key2", strKey2);
}

void VNConfiguration::TriggerPoolIdResponse(int nRet, QVariantMap mapData)
{
  if (nRet != 200 || !m_pForm)
    return;
  // "data" of another shape is a broken reply: the offered pools stay.
  const QVariant varData = mapData.value(QStringLiteral("data"));
  if (varData.isValid() && varData.type() != QVariant::List)
    return;
  InitComboBox(cmbPoolMax, QStringLiteral("maxcpupoolid"), QStringLiteral("maxcpupooltype"));
  InitComboBox(cmbPoolGpu, QStringLiteral("mayagpupoolid"), QStringLiteral("mayagpupooltype"));
  InitComboBox(cmbPool, QStringLiteral("mayacpupoolid"), QStringLiteral("mayacpupooltype"));
  auto poolKey = [this](QComboBox* box) {
    return AccountKey(QStringLiteral("%1_%2").arg(m_strServerId, box->property("key1").toString()));
  };
  const QString strMayaCpu = Value(m_nUsersHandle, poolKey(cmbPool)).toString();
  const QString strMayaGpu = Value(m_nUsersHandle, poolKey(cmbPoolGpu)).toString();
  const QString strMaxCpu = Value(m_nUsersHandle, poolKey(cmbPoolMax)).toString();

  QVariantMap online;
  QVariantMap onlineGpu;
  QMap<int, QList<QVariantMap>> byType;
  const QVariantList pools = varData.toList();
  for (const QVariant& entry : pools) {
    const QVariantMap pool = entry.toMap();
    if (pool.isEmpty())
      continue;
    const QString strName = pool.value(QStringLiteral("pool_name")).toString();
    if (strName == QLatin1String("Online"))
      online.insert(pool);
    else if (strName == QLatin1String("OnlineGPU"))
      onlineGpu.insert(pool);
    else
      byType[pool.value(QStringLiteral("pool_type")).toInt()].prepend(pool);
  }

  // The entries are made first and handed to each box's model at once.
  struct PoolEntries
  {
    QVector<VNPoolListModel::Entry> entries;
    QHash<QString, int> firstByName;
    int nOffline = -1;
    int nDefault = -1;
    // Appends the pool; the first entry of that name carries it as tool tip.
    int Add(const QString& strName, const QVariant& data)
    {
      const int nIndex = entries.size();
      const auto first = firstByName.constFind(strName);
      if (first == firstByName.constEnd())
        firstByName.insert(strName, nIndex);
      entries.append(VNPoolListModel::Entry{strName, data, false});
      entries[first == firstByName.constEnd() ? nIndex : first.value()].bToolTip = true;
      return nIndex;
    }
  };
  PoolEntries cpuEntries;
  PoolEntries maxEntries;
  PoolEntries gpuEntries;
  for (auto it = byType.constBegin(); it != byType.constEnd(); ++it) {
    const int nType = it.key();
    for (const QVariantMap& pool : it.value()) {
      const QString strName = pool.value(QStringLiteral("pool_name")).toString();
      const QString strId = pool.value(QStringLiteral("pool_id")).toString();
      const QVariantMap data{{QStringLiteral("pool_id"), pool.value(QStringLiteral("pool_id"))},
                             {QStringLiteral("pool_type"), pool.value(QStringLiteral("pool_type"))}};
      if (nType == 3 || nType == 4) {
        const int nIndex = gpuEntries.Add(strName, data);
        if (nType == 4 && gpuEntries.nOffline < 0)
          gpuEntries.nOffline = nIndex;
        if (strId == strMayaGpu)
          gpuEntries.nDefault = nIndex;
      } else {
        const int nIndex = cpuEntries.Add(strName, data);
        const int nMaxIndex = maxEntries.Add(strName, data);
        if (nType == 2 && cpuEntries.nOffline < 0) {
          cpuEntries.nOffline = nIndex;
          maxEntries.nOffline = nMaxIndex;
        }
        if (strId == strMayaCpu)
          cpuEntries.nDefault = nIndex;
        if (strId == strMaxCpu)
          maxEntries.nDefault = nMaxIndex;
      }
    }
  }
  if (!online.isEmpty()) {
    const QString strId = online.value(QStringLiteral("pool_id")).toString();
    const int nIndex = cpuEntries.Add(QStringLiteral("Online"), online);
    const int nMaxIndex = maxEntries.Add(QStringLiteral("Online"), online);
    if (strId == strMayaCpu)
      cpuEntries.nDefault = nIndex;
    if (strId == strMaxCpu)
      maxEntries.nDefault = nMaxIndex;
  }
  if (!onlineGpu.isEmpty()) {
    const int nIndex = gpuEntries.Add(QStringLiteral("OnlineGPU"), onlineGpu);
    if (onlineGpu.value(QStringLiteral("pool_id")).toString() == strMayaGpu)
      gpuEntries.nDefault = nIndex;
  }
  for (const auto& box : {qMakePair(cmbPool, &cpuEntries), qMakePair(cmbPoolMax, &maxEntries),
                          qMakePair(cmbPoolGpu, &gpuEntries)}) {
    if (auto* model = qobject_cast<VNPoolListModel*>(box.first->model()))
      model->SetEntries(std::move(box.second->entries));
    if (box.second->nOffline >= 0)
      box.first->setProperty("offline", box.second->nOffline);
    if (box.second->nDefault >= 0)
      box.first->setProperty("default", box.second->nDefault);
  }
  InitDefaultPool(cmbPool);
  InitDefaultPool(cmbPoolGpu);
  InitDefaultPool(cmbPoolMax);
  ConnectPoolBoxes(true);
}

void VNConfiguration::InitDefaultPool(QComboBox* comboBox)
{
  // A box without pools has no choice to store: the account's stored one stays.
  if (comboBox->count() == 0)
    return;
  const int nDefault = comboBox->property("default").toInt();
  const int nOffline = comboBox->property("offline").toInt();
  if (nDefault >= 0)
    comboBox->setCurrentIndex(nDefault);
  else if (nOffline >= 0)
    comboBox->setCurrentIndex(nOffline);
  const QVariantMap data = comboBox->currentData().toMap();
  const QString strPrefix = AccountKey(m_strServerId + QLatin1Char('_'));
  Write(m_nUsersHandle, strPrefix + comboBox->property("key1").toString(),
        data.value(QStringLiteral("pool_id")).toString());
  Write(m_nUsersHandle, strPrefix + comboBox->property("key2").toString(),
        data.value(QStringLiteral("pool_type")).toString());
}

void VNConfiguration::setPool(QComboBox* comboBox)
{
  if (comboBox->count() == 0 || comboBox->currentIndex() < 0)
    return;
  comboBox->setProperty("default", comboBox->currentIndex());
  const QVariantMap data = comboBox->currentData().toMap();
  const QString strPrefix = AccountKey(m_strServerId + QLatin1Char('_'));
  Write(m_nUsersHandle, strPrefix + comboBox->property("key1").toString(),
        data.value(QStringLiteral("pool_id")).toString());
  Write(m_nUsersHandle, strPrefix + comboBox->property("key2").toString(),
        data.value(QStringLiteral("pool_type")).toInt());
}

// ---------------------------------------------------------------------------
// Cameras and monitor folders

void VNConfiguration::BindListModel(QListView* view, QStringListModel* model, const QStringList& list)
{
  model->setStringList(list);
  view->setModel(model);
}

QStringList VNConfiguration::GetModelList(QStringListModel* model)
{
  QStringList list = model ? model->stringList() : QStringList();
  list.removeAll(QString());
  return list;
}

void VNConfiguration::InsertListRow(QListView* view, QStringListModel* model)
{
  const int row = view->currentIndex().isValid() ? view->currentIndex().row() : 0;
  model->insertRows(row, 1);
  const QModelIndex index = model->index(row);
  view->setCurrentIndex(index);
  view->edit(index);
}

void VNConfiguration::RemoveListRow(QListView* view, QStringListModel* model)
{
  const QModelIndex index = view->currentIndex();
  if (index.isValid())
    model->removeRows(index.row(), 1);
}

void VNConfiguration::InitMonitorPathList(const QStringList& list)
{
  if (!m_pMonitorModel)
    m_pMonitorModel = new QStringListModel(m_pForm);
  BindListModel(lvwMonitorPath, m_pMonitorModel, list);
  lvwMonitorPath->setStyleSheet(QStringLiteral("font: 15px"));
  lvwMonitorPath->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void VNConfiguration::InitCameraList(const QStringList& list)
{
  if (!m_pCameraModel)
    m_pCameraModel = new QStringListModel(m_pForm);
  BindListModel(lvwCameras, m_pCameraModel, list);
  lvwCameras->setStyleSheet(QStringLiteral("font: 20px"));
  lvwCameras->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
  connect(btnInsertCamera, SIGNAL(clicked(bool)), this, SLOT(InsertCamera()), Qt::UniqueConnection);
  connect(btnDeleteCamera, SIGNAL(clicked(bool)), this, SLOT(DeleteCamera()), Qt::UniqueConnection);
}

QStringList VNConfiguration::GetMonitorPathList() const
{
  return GetModelList(m_pMonitorModel);
}

QStringList VNConfiguration::GetCameraList() const
{
  return GetModelList(m_pCameraModel);
}

void VNConfiguration::SaveCameraList()
{
  if (!m_pCameraModel)
    return;
  const QStringList cameras = GetCameraList();
  m_pCameraModel->setStringList(cameras);
  Write(m_nUsersHandle, AccountKey(QStringLiteral("cam")), cameras);
}

void VNConfiguration::UpdateMonitorPath()
{
  if (!m_pMonitorModel)
    return;
  QStringList list = GetMonitorPathList();
  const QString strFolder = ChooseFolder(Tr("Select Monitor path"));
  if (strFolder.isEmpty() || !QFileInfo(strFolder).isDir())
    return;
  if (list.size() >= 2 || list.contains(strFolder))
    return;
  list.append(strFolder);
  m_pMonitorModel->setStringList(list);
  EnableApply();
}

void VNConfiguration::DeleteMonitorPath()
{
  if (m_pMonitorModel)
    RemoveListRow(lvwMonitorPath, m_pMonitorModel);
  EnableApply();
}

void VNConfiguration::InsertCamera()
{
  if (m_pCameraModel)
    InsertListRow(lvwCameras, m_pCameraModel);
}

void VNConfiguration::DeleteCamera()
{
  if (m_pCameraModel)
    RemoveListRow(lvwCameras, m_pCameraModel);
}

// ---------------------------------------------------------------------------
// Default render dialog

void VNConfiguration::ShowSettingDefaultRender(QStringList sltFile, bool bSet3dsmax, bool bSetMaya)
{
  m_sltPendingScenes = sltFile;
  if (m_hsMaxInstallations.isEmpty() && m_hsMayaInstallations.isEmpty()) {
    if (m_pForm) {
      m_pForm->show();
      lwtConfiguration->setCurrentRow(2);
    }
    return;
  }
  m_pSettingRender->ShowDialog(m_hsMaxInstallations, m_hsMayaInstallations, bSet3dsmax, bSetMaya);
}

void VNConfiguration::HandleSetDefaultRenderResponse(QVariantHash hsDefaultRender, QMap<int, bool> mapRemeber)
{
  for (auto it = hsDefaultRender.constBegin(); it != hsDefaultRender.constEnd(); ++it) {
    const QString strGuid = it.value().toHash().value(QStringLiteral("guid")).toString();
    if (it.key().contains(QLatin1String("max"), Qt::CaseInsensitive))
      m_strDefaultMaxId = strGuid;
    else if (it.key().contains(QLatin1String("maya"), Qt::CaseInsensitive))
      m_strDefaultMayaId = strGuid;
  }
  for (int row = 0; row < twtSoftwareVersion->rowCount(); ++row) {
    QTableWidgetItem* name = twtSoftwareVersion->item(row, 0);
    if (!name)
      continue;
    const QString strId = name->data(Qt::UserRole).toString();
    if (strId == m_strDefaultMaxId)
      m_nDefaultMaxRow = row;
    else if (strId == m_strDefaultMayaId)
      m_nDefaultMayaRow = row;
    else
      continue;
    name->setCheckState(Qt::Checked);
    SetRowColor(row, 200);
  }
  if (!mapRemeber.isEmpty()) {
    const int nMode = mapRemeber.firstKey();
    const bool bRemember = mapRemeber.first();
    if (nMode == 0) {
      Write(m_nUsersHandle, AccountKey(QStringLiteral("defaultmax")), m_strDefaultMaxId);
      Write(m_nUsersHandle, AccountKey(QStringLiteral("set3dsmax")), bRemember);
    } else if (nMode == 1) {
      Write(m_nUsersHandle, AccountKey(QStringLiteral("defaultmaya")), m_strDefaultMayaId);
      Write(m_nUsersHandle, AccountKey(QStringLiteral("setmaya")), bRemember);
    } else if (nMode == 2) {
      Write(m_nUsersHandle, AccountKey(QStringLiteral("defaultmax")), m_strDefaultMaxId);
      Write(m_nUsersHandle, AccountKey(QStringLiteral("defaultmaya")), m_strDefaultMayaId);
      Write(m_nUsersHandle, AccountKey(QStringLiteral("set3dsmax")), bRemember);
      Write(m_nUsersHandle, AccountKey(QStringLiteral("setmaya")), bRemember);
    }
  }
  if (m_pRenderCore)
    m_pRenderCore->AddSubmitFiles(m_sltPendingScenes);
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

void VNConfiguration::SetFolderChooser(quintptr pChooser)
{
  m_pFolderChooser = reinterpret_cast<FolderChooser>(pChooser);
}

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

QObject* VNConfiguration::RouteSwitch() const
{
  return m_pShiftServer;
}
