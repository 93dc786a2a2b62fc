// The settings window: its form, texts, skin and the buttons every page shares.

#include "vns_configuration.h"

#include "vns_configurationcommon.h"
#include "vns_dialogkeys.h"
#include "vns_messageboxinterface.h"
#include "vns_placeover.h"
#include "vns_poollistmodel.h"
#include "vns_rendercoreinterface.h"
#include "vns_settingrender.h"
#include "vns_uiloaderinterface.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>

using namespace VNConfigurationCommon;

namespace {

// Also the base name of the skin's ini file in ChangeSkin, so the form and that resource have to
// be renamed together.
const char FORM_NAME[] = "com.vns.configuration";
const char DEFAULT_RENDER_FORM_NAME[] = "com.vns.defaultrender";
const char MINIMISED_KEY[] = "ZAZivido Dize";

// Finds a descendant of the form by object name and type. A widget with the right name but another
// class counts as missing too. The name is collected instead of failing at once, so that InitUi
// can log all the missing widgets in one message.
template <class T>
T* Find(QWidget* form, const char* name, QStringList* pMissing)
{
  T* widget = form->findChild<T*>(QLatin1String(name));
  if (!widget)
    pMissing->append(QLatin1String(name));
  return widget;
}


} // namespace

// Loads the settings form, finds its widgets, sets up their fixed properties and then loads the
// default render dialog. It has to succeed before InitConnections and RetranslateUi, which use the
// widgets without checking them. It makes no texts in the user's language; those come from
// RetranslateUi.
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
  // Used for both windows. Being frameless, they have no title bar of the system, which is why the
  // settings form brings its own close and minimise buttons.
  const Qt::WindowFlags flags =
      Qt::WindowMinimizeButtonHint | Qt::MSWindowsFixedSizeDialogHint | Qt::Dialog | Qt::FramelessWindowHint;
  form->setWindowFlags(flags);
  // The window manager here ignores the fixed-size hint: the size is fixed.
  form->setFixedSize(form->size());
  form->setAutoFillBackground(true);

  // Find adds to this list for each lookup below; it is examined once, after the last of them. A
  // widget added to the form needs its lookup before that check to be covered by it.
  QStringList missing;
  lwtConfiguration = Find<QListWidget>(form, "lwtConfiguration", &missing);
  swtConfiguration = Find<QStackedWidget>(form, "swtConfiguration", &missing);
  lblLogo = Find<QLabel>(form, "lblLogo", &missing);
  lblTitle = Find<QLabel>(form, "lblTitle", &missing);
  btnApply = Find<QPushButton>(form, "btnApply", &missing);
  btnCancel = Find<QPushButton>(form, "btnCancel", &missing);
  // This button and btnMin are kept as locals, since they are needed only for the two connections
  // made further down in this method.
  QPushButton* btnClose = Find<QPushButton>(form, "btnClose", &missing);
  QPushButton* btnMin = Find<QPushButton>(form, "btnMin", &missing);

  // From here to lblRenderTimeout come the paths and the general options. The texts are object
  // names in the form, so they have to change together with it.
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

  // The render widgets: the table of software versions, the pool and frame settings for CPU and
  // GPU, and the camera list.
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

  // In the transfer widgets a trailing U marks those of RUXO and a trailing A those of Aspera.
  // Mixing them up would compile, as the types are the same, but would save one service's rate
  // under the other's key.
  lblTransferType = Find<QLabel>(form, "lblTransferType", &missing);
  cmbTransferType = Find<QComboBox>(form, "cmbTransferType", &missing);
  lblRoute = Find<QLabel>(form, "lblRoute", &missing);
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
  // The unusual spelling is part of the object name. Correcting it here alone would make the
  // lookup fail, and with it the whole form.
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
  // Connected here and not in InitConnections because the two buttons are known only inside this
  // method. Closing goes through TriggerCancel, just like the Cancel button.
  connect(btnClose, SIGNAL(clicked()), this, SLOT(TriggerCancel()));
  connect(btnMin, SIGNAL(clicked()), this, SLOT(ShowConfWinMini()));
  // Escape leaves the window as Cancel does, as it would leave a dialog.
  new VNDialogKeys(form, nullptr, [this] { TriggerCancel(); });

  // The paths cannot be typed, but setText still changes them and still emits textChanged, which
  // InitConnections uses to enable Apply for the output path.
  lneSavePath->setReadOnly(true);
  lneProDir->setReadOnly(true);
  // Nothing has been changed yet; EnableApply turns the button on.
  btnApply->setEnabled(false);
  chkAutoStart->hide();
  chkRegionRender->hide();
  lblTipsU->hide();
  lblTipsA->hide();
  // FTP is offered from the start, so the box is usable before the service has answered or when it
  // never does. The list is built anew in TriggerAllowedTransferTypeResponse.
  cmbTransferType->clear();
  cmbTransferType->addItem(QStringLiteral("FTP"), 0);

  // The ranges have to be in place before stored values are loaded, since a spin box cuts what it
  // is given: a 0 set on one of these boxes becomes 1, and 250 becomes 100.
  for (QSpinBox* box : {spbSubTask, spbSubTaskMax, spbSubTaskGpu})
    box->setRange(1, 100);
  spbGraphicsCount->setRange(1, 4);
  spbAnalysisTimeout->setRange(30, 999);
  // No limit is known yet, so the widest range applies. ApplyTargetRateLimit narrows it once the
  // service has named one, and LoadTargetRate clamps to whatever maximum is set here.
  for (QSpinBox* box : {spbUploadSpeedU, spbDownloadSpeedU, spbUploadSpeedA, spbDownloadSpeedA})
    box->setRange(0, NO_RATE_LIMIT);
  // The validator restrains typing only. A text set by code is not checked, and the field can
  // still be emptied, because an empty text counts as unfinished input and not as invalid. Code
  // that reads the field must expect that.
  m_pRenderTimeoutValidator = new QIntValidator(0, 1440, this);
  lneRenderTimeout->setValidator(m_pRenderTimeoutValidator);

  // Each box carries its own name in the dynamic property "key1", so code that holds just the box
  // can tell which setting it stands for. The four names differ, and the boxes must not share one.
  spbSubTaskGpu->setProperty("key1", QStringLiteral("mayagpuframestask"));
  spbGraphicsCount->setProperty("key1", QStringLiteral("graphics"));
  spbSubTask->setProperty("key1", QStringLiteral("mayacpuframestask"));
  spbSubTaskMax->setProperty("key1", QStringLiteral("maxcpuframestask"));

  lwtConfiguration->clear();
  // The order of these rows must match the order of the pages in swtConfiguration and the titles
  // in RetranslateUi. The words here are placeholders that RetranslateUi replaces.
  for (const char* text : {"General", "Render", "Version", "Transfer"}) {
    // Giving the list as parent both appends the item and makes the list its owner.
    auto* item = new QListWidgetItem(QLatin1String(text), lwtConfiguration);
    item->setTextAlignment(Qt::AlignCenter);
  }
  // Without focus the list stays out of the tab order, and the rows are chosen with the mouse.
  lwtConfiguration->setFocusPolicy(Qt::NoFocus);
  // A widget can have only one layout. While the old one exists, Qt would refuse to install the
  // new grid. Deleting a layout does not delete the widgets it arranged.
  delete form->layout();
  auto* grid = new QGridLayout(form);
  // Apply and Cancel sit in the bottom margin, below the pages.
  grid->setContentsMargins(10, 0, 10, 50);
  // Row 0 holds nothing but this spacer across both columns. It keeps a strip of 30 pixels free
  // above the list and the pages.
  grid->addItem(new QSpacerItem(500, 30, QSizePolicy::Minimum, QSizePolicy::Minimum), 0, 0, 1, 2);
  grid->addWidget(lwtConfiguration, 1, 0);
  grid->addWidget(swtConfiguration, 1, 1);
  // The width is shared at 1 to 4 between the list and the pages, as far as the widgets' own size
  // limits allow.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 4);
  // Links row and page by plain number: row 2 shows page 2. Inserting a row without a page at the
  // same position would shift the ones after it.
  connect(lwtConfiguration, SIGNAL(currentRowChanged(int)), swtConfiguration, SLOT(setCurrentIndex(int)));
  swtConfiguration->setCurrentIndex(0);

  for (QComboBox* box : {cmbPool, cmbPoolMax, cmbPoolGpu})
    box->setModel(new VNPoolListModel(box));
  // Column 0 is the software version and column 1 the installation path, as the header labels in
  // RetranslateUi name them.
  twtSoftwareVersion->setColumnCount(2);
  // Folders come from the folder chooser and defaults from clicks: no cell
  // is edited in place, and a double-click reaches the chooser.
  twtSoftwareVersion->setEditTriggers(QAbstractItemView::NoEditTriggers);
  twtSoftwareVersion->setShowGrid(true);
  twtSoftwareVersion->horizontalHeader()->setStyleSheet(
      QStringLiteral("QHeaderView::section{background-color: rgb(211, 211, 211);}"));

  // The cast gives null both when the form cannot be loaded and when its top widget is no QDialog.
  // Either case is reported as missing, as the modal setting below needs a dialog.
  m_pDefaultRenderForm = qobject_cast<QDialog*>(m_pUiLoader->LoadForm(QLatin1String(DEFAULT_RENDER_FORM_NAME), nullptr));
  if (!m_pDefaultRenderForm) {
    qCritical().noquote() << QStringLiteral("[%1] Form %2 is missing")
                                 .arg(QLatin1String(CONFIGURATION_ID), QLatin1String(DEFAULT_RENDER_FORM_NAME));
    // The settings form is given up as well, so the method never reports success with one window
    // of the two.
    delete m_pForm;
    return false;
  }
  m_pDefaultRenderForm->setWindowFlags(flags);
  m_pDefaultRenderForm->setModal(true);
  // Created last, once its dialog is known to exist. RetranslateUi tests this pointer before use,
  // while InitConnections relies on it.
  m_pSettingRender = new VNSettingRender(m_pDefaultRenderForm);
  return true;
}

// Needs a successful InitUi, and both the UI loader and the render core must be set. The
// connections are made by text, so a misspelt signal or slot is noticed only at run time, as a
// warning from Qt, and that connection is then simply absent.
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
  // stateChanged is emitted for changes made by code too, so loading stored options into the boxes
  // also enables Apply. ShowConf turns the button off again when the window is opened.
  for (QCheckBox* box : {chkAutoDownload, chkPrompt, chkPlaySound, chkAutoStart, chkAutoLogin, chkAutoUpdate,
                         chkRegionRender, chkPrerender, chkUploadSceneFileOnly, chkCompressScene, chkCompressDownload,
                         chkSetArgument, chkInterruptSubmit, chkReAnalyze, chkAnalysisTimeout, chkRenderTimeout})
    connect(box, SIGNAL(stateChanged(int)), this, SLOT(EnableApply()));
  // textChanged is needed here because the field is read-only and its text is set by code. The
  // render timeout below uses textEdited, which reports typing only, so filling in its stored
  // value does not enable Apply.
  connect(lneSavePath, SIGNAL(textChanged(QString)), this, SLOT(EnableApply()));
  connect(lneRenderTimeout, SIGNAL(textEdited(QString)), this, SLOT(EnableApply()));
  for (QSpinBox* box : {spbSubTask, spbSubTaskGpu, spbSubTaskMax, spbGraphicsCount, spbAnalysisTimeout,
                        spbUploadSpeedU, spbDownloadSpeedU, spbUploadSpeedA, spbDownloadSpeedA})
    connect(box, SIGNAL(valueChanged(int)), this, SLOT(EnableApply()));
  // The slot switches the rate page and enables Apply itself, so the box has no separate
  // connection to EnableApply. It also runs when code fills or clears the box.
  connect(cmbTransferType, SIGNAL(currentIndexChanged(int)), this, SLOT(HandleTransferModeChanged(int)));
  // The cells cannot be edited in place, so this reports items that code has set or changed.
  connect(twtSoftwareVersion, SIGNAL(cellChanged(int, int)), this, SLOT(EnableApply()));
  connect(twtSoftwareVersion, SIGNAL(cellDoubleClicked(int, int)), this, SLOT(CellDoubleClicked(int, int)));
  connect(twtSoftwareVersion, SIGNAL(itemClicked(QTableWidgetItem*)), this, SLOT(ItemClicked(QTableWidgetItem*)));
  connect(m_pRenderCore, SIGNAL(showSettingDefaultRender(QStringList, bool, bool)), this,
          SLOT(ShowSettingDefaultRender(QStringList, bool, bool)));
  connect(m_pSettingRender, SIGNAL(setDefaultRender(QVariantHash, QMap<int, bool>)), this,
          SLOT(HandleSetDefaultRenderResponse(QVariantHash, QMap<int, bool>)));
  // clicked is emitted for the user's clicks but not for setChecked, so LoadModes can set the
  // buttons without enabling Apply.
  for (QRadioButton* button : {radUploadDefaultU, radUploadHighU, radDownloadDefaultU, radDownloadHighU,
                               radUploadDefaultA, radUploadHighA, radDownloadDefaultA, radDownloadHighA})
    connect(button, SIGNAL(clicked(bool)), this, SLOT(HandleRadioButtonChanged()));
  connect(btnInsertCamera, SIGNAL(clicked(bool)), this, SLOT(EnableApply()));
  connect(btnDeleteCamera, SIGNAL(clicked(bool)), this, SLOT(EnableApply()));
  connect(lvwCameras, SIGNAL(pressed(QModelIndex)), this, SLOT(EnableApply()));
  connect(btnAddMonitorPath, SIGNAL(clicked(bool)), this, SLOT(UpdateMonitorPath()));
  connect(btnDelMonitorPath, SIGNAL(clicked(bool)), this, SLOT(DeleteMonitorPath()));
}

// Sets the visible texts again in the current language. It uses m_pForm unchecked, so callers test
// it first, as ChangeLanguage does. A widget whose text is set elsewhere, such as the version
// values, is left alone.
void VNConfiguration::RetranslateUi()
{
  m_pForm->setWindowTitle(Tr("Settings"));
  lblTitle->setText(Tr("Settings"));
  if (m_pSettingRender)
    m_pSettingRender->RetranslateUi();
  tbwRenderSettings->setTabText(0, Tr("General Settings"));
  tbwRenderSettings->setTabText(1, Tr("Maya Settings"));
  tbwRenderSettings->setTabText(2, Tr("3DSMax Settings"));
  // The titles go by row number and must keep the order in which InitUi adds the rows. The loop
  // also stops at the end of the list, so a shorter list does no harm.
  const char* const pages[] = {"General Settings", "Render Settings", "Version Setting", "Transfer Settings"};
  for (int row = 0; row < 4 && row < lwtConfiguration->count(); ++row)
    lwtConfiguration->item(row)->setText(Tr(pages[row]));
  // InitUi creates four rows. A fifth gets its title only if it has been added by the time this
  // runs.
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
  // The labels have to be set before the width is worked out, because the header's size hint
  // depends on the label text. The width never shrinks: with a column of 160 and a hint of 120 it
  // stays at 160.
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
  lblRoute->setText(Tr("Route"));
  lblTransmissonTips->setText(
      Tr("Transfer methods available: FTP and RUXO.  RUXO (Varnel Data Transfer) was a new transfer solution "
         "designed and created by Varnel Tech. Based on a large amount of test results, it has been proven that RUXO "
         "could increase 3-5 times of speed in some of Internet environments."));
  // The number is added outside the translated part, so translations need only the words before
  // it. The label then ends in "5120 KB/s", the same for both services and both directions.
  const QString strSpeedTip = Tr("Maximum target speed: ") + QStringLiteral("%1 KB/s").arg(5120);
  // Shared by both services. The labels that hold it are shown and hidden by LoadModes and
  // HandleRadioButtonChanged.
  const QString strConstantTip =
      Tr("If you need to modify the parameter to Constant Speed Mode, please contact our technical support. Modify "
         "without permission may slow down the speed.");
  gbxRUXOUpload->setTitle(QStringLiteral("RUXO ") + Tr("Upload Settings"));
  gbxRUXODownload->setTitle(QStringLiteral("RUXO ") + Tr("Download Settings"));
  gbxAsperaUpload->setTitle(QStringLiteral("Aspera ") + Tr("Upload Settings"));
  gbxAsperaDownload->setTitle(QStringLiteral("Aspera ") + Tr("Download Settings"));
  // Fair is what SaveTransfer stores as mode 0, and Fixed is mode 1.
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

// Fits the general page to the customized type in the store. Type 2 loses the submit, timeout and
// output path options and gets the monitor path controls in their place; other types, including a
// missing value, which reads as 0, lose the monitor path controls. The method hides but never
// shows, so a second call with another type would not bring the first set back.
void VNConfiguration::ApplyCustomizedType()
{
  if (Value(m_nMainHandle, QStringLiteral("vns.general/customizedtype")).toInt() == 2) {
    // The element type is spelled out because the pointers are of different widget classes, from
    // which a plain braced list could not deduce a common type.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             chkCompressScene, chkInterruptSubmit, chkSetArgument, chkUploadSceneFileOnly, chkAnalysisTimeout,
             spbAnalysisTimeout, lblTimeout, chkRenderTimeout, lneRenderTimeout, lblRenderTimeout, lblSavePath,
             lneSavePath, btnSavePath})
      widget->hide();
    // Takes the place of the scene file option, which has just been hidden.
    chkCompressDownload->move(chkUploadSceneFileOnly->pos());
    // Each position is derived from the widget moved before it, so the order matters. With
    // chkPrerender at (20, 100), the label goes to (20, 150) and the list to (20, 180).
    lblMonitorPath->move(chkPrerender->x(), chkPrerender->y() + 50);
    lvwMonitorPath->move(lblMonitorPath->x(), lblMonitorPath->y() + 30);
    // The size must be fixed before the button is placed, since that reads the list's bottom edge.
    lvwMonitorPath->setFixedSize(400, 50);
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1 before the gap of
    // 10. A list at y 180 with a height of 50 has its bottom at 229, so the button goes to y 240.
    btnAddMonitorPath->move(lvwMonitorPath->x(), lvwMonitorPath->geometry().bottom() + 1 + 10);
    // right() is the last column inside in the same way, so this button starts 10 pixels after the
    // first one ends.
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
  // Changes made by code while settings were loaded may have enabled the button; a freshly opened
  // window starts without anything to apply.
  btnApply->setEnabled(false);
  RequestPoolIds();
  // The window opens on the general page, whichever page was last in view: the row change switches
  // the page through the connection made in InitUi.
  lwtConfiguration->setCurrentRow(0);
  // Opened by a button of the main window, the window shows over it.
  const auto* opener = qobject_cast<QWidget*>(sender());
  VNPlaceOver(m_pForm, opener ? opener->window() : QApplication::activeWindow());
  // Shown only after it has been placed, so that it does not appear elsewhere first and then jump.
  m_pForm->show();
  m_pForm->activateWindow();
}

// Despite its name it shows nothing. It listens to the UI loader, and when the window with this
// key is shown it asks for the latest version, whose reply may lead to the update question.
void VNConfiguration::ShowWindow(QString strKey)
{
  if (strKey == QLatin1String("com.vns.zqclient"))
    GetLatestVersion();
}

// The window closes whether or not signing out succeeded; neither the code nor the data of the
// reply is looked at.
void VNConfiguration::TriggerSignOutResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  Q_UNUSED(mapData);
  if (m_pForm)
    m_pForm->close();
}

// The common way out for the Cancel button, the close button and Escape. The settings are updated
// before the form closes, and also when there is no form.
void VNConfiguration::TriggerCancel()
{
  UpdateSettings();
  if (m_pForm)
    m_pForm->close();
}

// The slot behind most of the input widgets. The button is tested because it has no value until
// InitUi has found it.
void VNConfiguration::EnableApply()
{
  if (btnApply)
    btnApply->setEnabled(true);
}

void VNConfiguration::ShowConfWinMini()
{
  if (m_pForm)
    m_pForm->showMinimized();
  // Emitted even without a form, so listeners are told in either case.
  emit showClient(QLatin1String(MINIMISED_KEY));
}

// Gives both windows the style sheet and icon of the skin. The name is the first folder of the
// resource path: a skin called "dark" would be read from ":/dark/com.vns.configuration.qss". Only
// the settings form also has an ini file, applied after its style sheet.
void VNConfiguration::ChangeSkin(QString strSkin)
{
  // A file that cannot be opened gives an empty text. Setting that removes the previous skin's
  // sheet instead of leaving it in place. The bytes are read as Latin-1, so UTF-8 characters
  // beyond ASCII in a sheet would come out wrong.
  auto readSheet = [](const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
  };
  if (m_pForm) {
    m_pForm->setStyleSheet(readSheet(QStringLiteral(":/%1/com.vns.configuration.qss").arg(strSkin)));
    m_pUiLoader->ApplyIni(m_pForm, QStringLiteral(":/%1/%2.ini").arg(strSkin, QLatin1String(FORM_NAME)));
    m_pForm->setWindowIcon(SkinIcon());
  }
  // Tested on its own, since the two windows are separate forms and one does not imply the other.
  if (m_pDefaultRenderForm) {
    m_pDefaultRenderForm->setStyleSheet(readSheet(QStringLiteral(":/%1/com.vns.setrender.qss").arg(strSkin)));
    m_pDefaultRenderForm->setWindowIcon(SkinIcon());
  }
}

void VNConfiguration::ChangeLanguage(QString strLanguage)
{
  // The name is not needed, because the texts are fetched anew through Tr.
  Q_UNUSED(strLanguage);
  if (m_pForm)
    RetranslateUi();
}

// Tells the user once that a restart is needed. Each of the two members is -1 while its outcome is
// open and 1 when the setting changed. With the type at 1 and the route still at -1 nothing
// happens; a later call with the route at 0 shows the notice.
void VNConfiguration::ShowRestartNotice()
{
  if (m_nTransferTypeChanged == -1 || m_nRouteChanged == -1)
    return;
  const bool bShow = m_nTransferTypeChanged == 1 || m_nRouteChanged == 1;
  // Both are set back to open even when no notice is due, so an old result cannot be combined with
  // a later one.
  m_nTransferTypeChanged = -1;
  m_nRouteChanged = -1;
  if (bShow && m_pMessagebox) {
    QString strClicked;
    m_pMessagebox->ShowQueued(strClicked, 1, QString(), QString(), SkinIcon(), Tr("take effect after restart zan quill"),
                              QVariantHash{{QLatin1String(BUTTON_OK), Tr("Ok")}}, false);
  }
}

// Provides a default for a key that does not exist yet. An existing value is left alone, and so is
// the widget, which this method then does not fill.
void VNConfiguration::InitSettings(int nInstance, QString strKey, QVariant vValue, QWidget* widget)
{
  if (Exists(nInstance, strKey))
    return;
  Write(nInstance, strKey, vValue);
  // A check box or a spin box shows the default at once. With a widget of another class, or none,
  // the value is only written, because the cast of a null pointer is null too.
  if (auto* box = qobject_cast<QCheckBox*>(widget))
    box->setChecked(vValue.toBool());
  else if (auto* spin = qobject_cast<QSpinBox*>(widget))
    spin->setValue(vValue.toInt());
}
