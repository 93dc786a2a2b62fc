// The frame and its build: the form, its widgets, the connection table, the
// menus and the tray icon.
#include "vns_zqclient_p.h"

#include "vns_messageboxinterface.h"

#include "dialogs/vns_setargument.h"
#include "dialogs/vns_checkanalysiserror.h"

#include "dialogs/vns_searchdownload.h"
#include "vns_communicationinterface.h"
#include "vns_configurationinterface.h"
#include "vns_mousemoveevent.h"
#include "vns_rendercoreinterface.h"
#include "vns_uiloaderinterface.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QDesktopServices>
#include <QDesktopWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>

namespace {

// Loads the forms through the UI loader, turns the main one into the client's window and connects
// it to the services. Build runs once and in a fixed order: BuildUi fills the widget pointers and
// makes the dialogs, WireSignals connects what then exists, CreateTrayAndMenus adds the tray icon
// and row menus, and texts, skin and icons follow. Connect skips a missing end without a word, so
// a step moved ahead of the one that makes its objects loses connections silently. FinishLaunch
// comes separately: it fetches the render core's download tables and shows the tray icon.
const char* const MAIN_FORM = "com.vns.zqclient";

// Frameless dialog with its own minimise and maximise handling.
const Qt::WindowFlags FORM_FLAGS = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::FramelessWindowHint |
                                   Qt::WindowMinMaxButtonsHint;

// quit() before the event loop runs is lost: the request waits for the loop.
void QueueQuit(const char* reason)
{
  qCritical().noquote() << QStringLiteral("[com.vns.zqclient] %1, the client quits").arg(QLatin1String(reason));
  QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
}

} // namespace

// Looks the widget up by type and object name together, through all levels of the main form. A
// widget of the right name but another class therefore gives null and the same warning as a
// missing one, and callers must test the result.
template <class T>
T* VNZqClientPrivate::Find(const char* name)
{
  T* widget = m_pMainForm ? m_pMainForm->findChild<T*>(QLatin1String(name)) : nullptr;
  if (!widget)
    qWarning().noquote() << QStringLiteral("[com.vns.zqclient] The form has no %1").arg(QLatin1String(name));
  return widget;
}

// Connects by signature text, so a misspelt signal or slot still compiles and shows only as a Qt
// warning at run time. A null sender or receiver is skipped without a log line. Nothing here
// prevents duplicates: wiring the same pair twice would run the slot twice per signal.
void VNZqClientPrivate::Connect(QObject* sender, const char* signal, QObject* receiver, const char* method)
{
  if (sender && receiver)
    connect(sender, signal, receiver, method);
}

// The guard at the top keeps a second call from making the widgets, menus and connections again.
// Without the main form it stops after BuildUi, so the later steps may use m_pMainForm without
// testing it.
void VNZqClientPrivate::Build()
{
  if (m_bBuilt)
    return;
  // Set before BuildUi runs, so a build that failed for want of the main form is not tried again.
  m_bBuilt = true;
  if (!BuildUi())
    return;
  WireSignals();
  CreateTrayAndMenus();
  RetranslateUi();
  // Sets the skin that is already current. WireSignals has connected SkinChanged to ChangeSkin by
  // now, so a signal sent from here finds its slot; the window and tray icons are taken after it.
  if (m_services.pUiLoader)
    m_services.pUiLoader->SetSkin(m_services.pUiLoader->GetCurrentSkin());
  m_pMainForm->setWindowIcon(SkinIcon());
  if (m_pTrayIcon)
    m_pTrayIcon->setIcon(SkinIcon());
}

// Returns false only when the main form is missing, which is also the result without a UI loader,
// and the quit is queued by then. The other forms are optional: a missing one costs its own
// dialog, not the build.
bool VNZqClientPrivate::BuildUi()
{
  VNUiLoaderInterface* loader = m_services.pUiLoader;
  if (loader) {
    m_pMainForm = loader->LoadForm(QLatin1String(MAIN_FORM), nullptr);
    m_pSetArgumentForm = loader->LoadForm(QStringLiteral("com.vns.setargument"), nullptr);
    m_pSetParentForm = loader->LoadForm(QStringLiteral("com.vns.setparent"), nullptr);
    m_pSearchForm = loader->LoadForm(QStringLiteral("com.vns.search"), nullptr);
    m_pInputDialogForm = loader->LoadForm(QStringLiteral("com.vns.inputdialog"), nullptr);
  }
  if (!m_pMainForm) {
    QueueQuit("The main form \"com.vns.zqclient\" is missing");
    return false;
  }
  // Qt hides a widget when its window flags change, so they are set here, during the build, and
  // not on a window in use.
  m_pMainForm->setWindowFlags(FORM_FLAGS);
  if (m_services.pMessagebox)
    m_services.pMessagebox->AddOwner(m_pMainForm);
  AllowFileDrops();
  CreateSearchPanel();

  // The steps below read the member pointers this call fills, and WireButtons skips those still
  // null, so it has to come before them.
  FindWidgets();
  // The form's own chkAll stays out of sight. The box that WireSignals connects to
  // TriggerStateChanged is m_pCheckAll, made just below.
  if (chkAll)
    chkAll->hide();
  if (tbwContainer) {
    m_pCheckAll = new QCheckBox(tbwContainer);
    m_pCheckAll->setObjectName(QStringLiteral("chkCheckAll"));
    m_pCheckAll->setCheckable(true);
    // Its own size: it sits within a title of the header.
    m_pCheckAll->adjustSize();
    // The position counts from the top left corner of tbwContainer: 1 pixel in and 44 down. It is
    // set by hand and not by a layout, so a change to the heights above the table header calls for
    // a new offset.
    m_pCheckAll->move(1, 44);
  }
  // The names mislead: btnSystemMaxmax is wired to ShowWindowNormal and btnSystemMaxnormal to
  // ShowWindowMaximized. The button that restores the window is hidden at the start, the one that
  // maximises it is enabled.
  if (btnSystemMaxmax)
    btnSystemMaxmax->hide();
  if (btnSystemMaxnormal)
    btnSystemMaxnormal->setEnabled(true);
  if (auto* view = qobject_cast<QAbstractItemView*>(myRender))
    view->setDragEnabled(true);
  if (myRender)
    myRender->hide();
  m_pMainForm->setAcceptDrops(true);
  m_pMainForm->setMouseTracking(true);
  // A QLabel has no clicked signal, so this object watches the label's events through its event
  // filter.
  if (lblUserName) {
    lblUserName->setCursor(Qt::PointingHandCursor);
    lblUserName->installEventFilter(this);
  }
  // The render core takes the dropped scene files.
  if (m_services.pRenderCore)
    m_pMainForm->installEventFilter(m_services.pRenderCore);
  // Hiding leaves the connections alone: WireButtons still wires btnFrames, btnSkipFrame and
  // others of this list, so showing one later is enough to make it work.
  for (QWidget* widget : std::initializer_list<QWidget*>{
           lblChargeC, lblCharge, lblChargeV, btnBuyPackage, btnMessage, btnSkin, btnSkipFrame, btnResetFrame, btnStop,
           btnFrames, btnRefreshFrames, btnRestartFailedFrames, btnSubmit, wgtLoading}) {
    if (widget)
      widget->hide();
  }

  // The "link" properties keep the addresses as they are during the build, while the click
  // handlers below read the members at the time of the click. An address changed later reaches the
  // handlers but not the properties.
  if (btnBuyPackage)
    btnBuyPackage->setProperty("link", strPackageSite);
  if (btnHelp)
    btnHelp->setProperty("link", strHelpSite);
  if (btnRecharge)
    btnRecharge->setProperty("link", strRechargeSite);
  if (btnHelp)
    connect(btnHelp, &QAbstractButton::clicked, this, [this] { QDesktopServices::openUrl(QUrl(strHelpSite)); });
  if (btnBuyPackage)
    connect(btnBuyPackage, &QAbstractButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl(strPackageSite)); });

  InitPageButtons();
  if (wgtLoading) {
    wgtLoading->installEventFilter(new VNMouseMoveEvent(this));
    // Until a request the user gave is under way, the clicks go through to
    // the views beneath.
    SetLoadingTakesClicks(false);
  }
  WireButtons();

  // The place in this list is the view number handed to SetupTable, so the order matters:
  // twtDownloadTask is view 2 and twtDownload view 4, the numbers the download code uses for them.
  // A missing table keeps its place as null, so those after it do not move up.
  const QList<QTableWidget*> tables{twtMyRender, twtLocalTask, twtDownloadTask, twtTaksDetails, twtDownload};
  for (int nView = 0; nView < tables.size(); ++nView) {
    if (tables.at(nView))
      SetupTable(nView, tables.at(nView));
  }
  // Runs before WireSignals connects currentChanged, so choosing the first tab here does not call
  // ChangeTab in the middle of the build.
  if (tbwContainer)
    tbwContainer->setCurrentIndex(0);
  WireViewKeys();
  ShowPageButtons(0, 0);
  // Installed after the render core's, so this filter sees every event first.
  m_pMainForm->installEventFilter(this);

  CreateNavigationPanel();
  // The render arguments dialog lives as long as the window; as the
  // window's child the upload list finds it for its buttons and menu.
  m_pSetArgument = new VNSetArgument(m_pSetArgumentForm);
  m_pSetArgument->setParent(this);
  m_pSetArgument->InitUi();

  // The dialogs of the later lists are made on these forms; until a dialog
  // exists, its calls are skipped.
  if (loader) {
    m_pAnalysisErrorForm = loader->LoadForm(QStringLiteral("com.vns.analysiserror"), nullptr);
    m_pJobPriorityForm = loader->LoadForm(QStringLiteral("com.vns.jobpriority"), nullptr);
    m_pSearchDownloadForm = loader->LoadForm(QStringLiteral("com.vns.searchdownload"), nullptr);
  }
  // A form that could not be loaded is null and skipped. Application modality blocks input to the
  // client's other windows while one of these forms is open; the forms loaded at the top of this
  // method do not get it here.
  for (QWidget* form : {m_pAnalysisErrorForm.data(), m_pJobPriorityForm.data(), m_pSearchDownloadForm.data()}) {
    if (!form)
      continue;
    form->setWindowFlags(FORM_FLAGS);
    form->setWindowModality(Qt::ApplicationModal);
  }
  BuildInspectDialogs();
  if (m_pAnalysisErrorForm)
    m_pCheckAnalysisError = new VNCheckAnalysisError(m_pAnalysisErrorForm);
  // Without its form the search dialog stays null: WireSignals then skips its connection and
  // onBtnSearchDownloadClicked does nothing.
  if (m_pSearchDownloadForm)
    m_pSearchDownload = new VNSearchDownload(m_pSearchDownloadForm);
  return true;
}

// Linux desktops deliver drops to any window that accepts them: there is no
// message filter to open.
void VNZqClientPrivate::AllowFileDrops()
{
  m_pMainForm->setAcceptDrops(true);
}

// Each name must match the object name in the form letter for letter, odd spellings such as
// twtTaksDetails included. A widget not found is logged by Find and left null, which is why the
// code that uses these members tests them. m_pCheckAll is absent because BuildUi creates it in
// code.
void VNZqClientPrivate::FindWidgets()
{
  tbwContainer = Find<QTabWidget>("tbwContainer");
  chkAll = Find<QWidget>("chkAll");
  btnSystemMaxmax = Find<QAbstractButton>("btnSystemMaxmax");
  btnSystemMaxnormal = Find<QAbstractButton>("btnSystemMaxnormal");
  btnSystemMin = Find<QAbstractButton>("btnSystemMin");
  btnSystemClose = Find<QAbstractButton>("btnSystemClose");
  // Looked up by the base class, so the form may use a list, table or tree view under this name.
  myRender = Find<QAbstractItemView>("myRender");
  lblUserName = Find<QLabel>("lblUserName");
  lblRmb = Find<QLabel>("lblRmb");
  lblRmbU = Find<QLabel>("lblRmbU");
  lblCyb = Find<QLabel>("lblCyb");
  lblCybU = Find<QLabel>("lblCybU");
  lblQQValue = Find<QLabel>("lblQQValue");
  lblHotline = Find<QLabel>("lblHotline");
  lblHotlineV = Find<QLabel>("lblHotlineV");
  lblVersion = Find<QLabel>("lblVersion");
  lblVersionV = Find<QLabel>("lblVersionV");
  lblChargeC = Find<QLabel>("lblChargeC");
  lblCharge = Find<QLabel>("lblCharge");
  lblChargeV = Find<QLabel>("lblChargeV");
  lblProject = Find<QLabel>("lblProject");
  lblProjectV = Find<QLabel>("lblProjectV");
  lblShownJob = Find<QLabel>("lblShownJob");
  btnCurrentServer = Find<QAbstractButton>("btnCurrentServer");
  btnRecharge = Find<QAbstractButton>("btnRecharge");
  btnHelp = Find<QAbstractButton>("btnHelp");
  btnBuyPackage = Find<QAbstractButton>("btnBuyPackage");
  btnMessage = Find<QAbstractButton>("btnMessage");
  btnSkin = Find<QAbstractButton>("btnSkin");
  btnLang = Find<QAbstractButton>("btnLang");
  btnPrePage = Find<QAbstractButton>("btnPrePage");
  btnNextPage = Find<QAbstractButton>("btnNextPage");
  btnRecover = Find<QAbstractButton>("btnRecover");
  btnPause = Find<QAbstractButton>("btnPause");
  btnStop = Find<QAbstractButton>("btnStop");
  btnRestart = Find<QAbstractButton>("btnRestart");
  btnFullRender = Find<QAbstractButton>("btnFullRender");
  btnDelete = Find<QAbstractButton>("btnDelete");
  btnSearch = Find<QAbstractButton>("btnSearch");
  btnClearDownloadTask = Find<QAbstractButton>("btnClearDownloadTask");
  btnDownloadTaskSearch = Find<QAbstractButton>("btnDownloadTaskSearch");
  btnFrames = Find<QAbstractButton>("btnFrames");
  btnSkipFrame = Find<QAbstractButton>("btnSkipFrame");
  btnResetFrame = Find<QAbstractButton>("btnResetFrame");
  btnRefreshFrames = Find<QAbstractButton>("btnRefreshFrames");
  btnRestartFailedFrames = Find<QAbstractButton>("btnRestartFailedFrames");
  btnSubmit = Find<QAbstractButton>("btnSubmit");
  wgtLoading = Find<QWidget>("wgtLoading");
  lblLoading = Find<QLabel>("lblLoading");
  twtMyRender = Find<QTableWidget>("twtMyRender");
  twtLocalTask = Find<QTableWidget>("twtLocalTask");
  twtDownloadTask = Find<QTableWidget>("twtDownloadTask");
  twtTaksDetails = Find<QTableWidget>("twtTaksDetails");
  twtDownload = Find<QTableWidget>("twtDownload");
}

// The buttons of the connection table.
void VNZqClientPrivate::WireButtons()
{
  Connect(btnSystemClose, SIGNAL(clicked()), this, SLOT(HandleButtonSystemClose()));
  Connect(btnSystemMaxmax, SIGNAL(clicked()), this, SLOT(ShowWindowNormal()));
  Connect(btnSystemMaxnormal, SIGNAL(clicked()), this, SLOT(ShowWindowMaximized()));
  // Goes straight to the form's own slot; closing, maximising and restoring pass through this
  // class.
  Connect(btnSystemMin, SIGNAL(clicked()), m_pMainForm, SLOT(showMinimized()));
  Connect(btnLang, SIGNAL(clicked()), this, SLOT(TriggerChangeLanguage()));
  Connect(btnFullRender, SIGNAL(clicked()), this, SLOT(FullRender()));
  Connect(btnDelete, SIGNAL(clicked()), this, SLOT(DeleteJobs()));
  Connect(btnRecover, SIGNAL(clicked()), this, SLOT(RecoverJobs()));
  Connect(btnPause, SIGNAL(clicked()), this, SLOT(StopJobs()));
  Connect(btnRestart, SIGNAL(clicked()), this, SLOT(RestartJobs()));
  // Shares its slot with btnPause, as btnResetFrame does with btnRestart, so a change to StopJobs
  // or RestartJobs affects both buttons. Qt lets a slot take fewer arguments than the signal
  // sends, so the bool of clicked is dropped.
  Connect(btnSkipFrame, SIGNAL(clicked(bool)), this, SLOT(StopJobs()));
  Connect(btnResetFrame, SIGNAL(clicked(bool)), this, SLOT(RestartJobs()));
  Connect(btnFrames, SIGNAL(clicked(bool)), this, SLOT(HandleBtFramesClicked()));
  Connect(btnRefreshFrames, SIGNAL(clicked(bool)), this, SLOT(HandleRefreshFrames()));
  Connect(btnRestartFailedFrames, SIGNAL(clicked(bool)), this, SLOT(HandleRestartFailedFrames()));
  Connect(btnClearDownloadTask, SIGNAL(clicked()), m_services.pRenderCore, SLOT(ClearDownloadTask()));
  Connect(btnDownloadTaskSearch, SIGNAL(clicked(bool)), this, SLOT(onBtnSearchDownloadClicked()));
  // Looked up here and not in FindWidgets, so a form without btnSettings gives no warning: the
  // null sender is just skipped.
  Connect(m_pMainForm->findChild<QAbstractButton*>(QStringLiteral("btnSettings")), SIGNAL(clicked()),
          m_services.pConfiguration, SLOT(ShowConf()));
  Connect(btnRecharge, SIGNAL(clicked()), this, SLOT(HandleRechargeResponse()));
}

// The services, the timers and the tables of the connection table.
void VNZqClientPrivate::WireSignals()
{
  QObject* loader = m_services.pUiLoader;
  Connect(loader, SIGNAL(SkinChanged(QString)), this, SLOT(ChangeSkin(QString)));
  Connect(loader, SIGNAL(LanguageChanged(QString)), this, SLOT(ChangeLanguage(QString)));

  // Each reply arrives as an int and a map at its own slot. Qt compares signatures as text, so
  // QVariantMap has to be spelt here as in the declarations; the equivalent QMap<QString,
  // QVariant> would not match.
  QObject* web = m_services.pCommunication;
  Connect(web, SIGNAL(SignInResponse(int, QVariantMap)), this, SLOT(TriggerSignInResponse(int, QVariantMap)));
  Connect(web, SIGNAL(SignOutResponse(int, QVariantMap)), this, SLOT(TriggerSignOutResponse(int, QVariantMap)));
  Connect(web, SIGNAL(UserInfoResponse(int, QVariantMap)), this, SLOT(TriggerUserInfoResponse(int, QVariantMap)));
  Connect(web, SIGNAL(GetAuthKeyResponse(int, QVariantMap)), this,
          SLOT(TriggerGetAuthKeyResponse(int, QVariantMap)));
  Connect(web, SIGNAL(JobListResponse(int, QVariantMap)), this, SLOT(TriggerJobListResponse(int, QVariantMap)));
  Connect(web, SIGNAL(DeleteJobResponse(int, QVariantMap)), this, SLOT(TriggerDeleteJobResponse(int, QVariantMap)));
  Connect(web, SIGNAL(RecoverJobResponse(int, QVariantMap)), this,
          SLOT(TriggerRecoverJobsResponse(int, QVariantMap)));
  Connect(web, SIGNAL(RestartJobResponse(int, QVariantMap)), this,
          SLOT(TriggerRestartJobsResponse(int, QVariantMap)));
  Connect(web, SIGNAL(StopJobResponse(int, QVariantMap)), this, SLOT(TriggerStopJobsResponse(int, QVariantMap)));
  Connect(web, SIGNAL(FullRenderResponse(int, QVariantMap)), this,
          SLOT(TriggerFullRenderResponse(int, QVariantMap)));
  Connect(web, SIGNAL(RestartFailedFramesResponse(int, QVariantMap)), this,
          SLOT(TriggerRestartFailedFramesResponse(int, QVariantMap)));
  Connect(web, SIGNAL(ShowLoading(bool)), this, SLOT(ShowLoading(bool)));
  Connect(web, SIGNAL(LoadingTakesClicks(bool)), this, SLOT(SetLoadingTakesClicks(bool)));

  QObject* core = m_services.pRenderCore;
  Connect(core, SIGNAL(SubmitListChanged(bool)), this, SLOT(TriggerSubmitListChanged(bool)));
  // The slot always recounts the tasks, but redraws the rows and starts the download task timer
  // only while view 2 is in front.
  Connect(core, SIGNAL(DownloadListChanged()), this, SLOT(TriggerDownloadListChanged()));
  Connect(core, SIGNAL(failFile(QString, QStringList)), this, SLOT(TriggerFailFile(QString, QStringList)));
  Connect(core, SIGNAL(lackedTexture(QString, QStringList)), this, SLOT(TriggerLackedTexture(QString, QStringList)));
  Connect(core, SIGNAL(arrear()), this, SLOT(Arrear()));
  Connect(core, SIGNAL(DownloadSaveFailed(QString, QString)), this, SLOT(DownloadSaveFailed(QString, QString)));
  // This signal and the next two are the answers a manual download waits for, one per job. With
  // two jobs asked for, DownloadAdded for the first and NothingToDownload for the second empty the
  // waiting map, and only then does ReportAskedDownloads show one note for both. If one of these
  // connections were lost, its jobs would keep the whole request waiting.
  Connect(core, SIGNAL(DownloadAdded(QString)), this, SLOT(DownloadAdded(QString)));
  Connect(core, SIGNAL(NothingToDownload(QString)), this, SLOT(NothingToDownload(QString)));
  Connect(core, SIGNAL(DownloadAskFailed(QString, QString)), this, SLOT(DownloadAskFailed(QString, QString)));
  // Not one of those answers: the slot only shows a message and leaves the waiting requests as
  // they are.
  Connect(core, SIGNAL(DownloadJobGone(QString)), this, SLOT(DownloadJobGone(QString)));
  Connect(this, SIGNAL(manualDownload(QVariantMap)), core, SLOT(TriggerManualDownload(QVariantMap)));
  Connect(m_pSetArgument, SIGNAL(setArgument(QString, QVariantMap)), core, SLOT(SetArgument(QString, QVariantMap)));

  m_pDesktop = QApplication::desktop();
  Connect(m_pDesktop, SIGNAL(resized(int)), this, SLOT(ScreenResized(int)));
  Connect(tbwContainer, SIGNAL(currentChanged(int)), this, SLOT(ChangeTab(int)));
  // Uses clicked and not toggled, so only the user sets it off. DownloadStaus and ManualDownload
  // clear the box with setChecked(false), which must not run TriggerStateChanged.
  Connect(m_pCheckAll, SIGNAL(clicked(bool)), this, SLOT(TriggerStateChanged(bool)));

  // The timers are only connected here, not started.
  Connect(m_pSubmitListTimer, SIGNAL(timeout()), this, SLOT(ShowSubmitList()));
  Connect(m_pJobListTimer, SIGNAL(timeout()), this, SLOT(RefreshJobList()));
  // ShowDownloadList and ShowDownloadTask also have overloads that take a page. The empty brackets
  // pick the refreshing ones, which update the rows in place under "All" and read the page again
  // under a state filter.
  Connect(m_pDownloadListTimer, SIGNAL(timeout()), this, SLOT(ShowDownloadList()));
  Connect(m_pDownloadTaskTimer, SIGNAL(timeout()), this, SLOT(ShowDownloadTask()));
  Connect(m_pLackTextureTimer, SIGNAL(timeout()), this, SLOT(LackTextureOption()));
  Connect(m_pUploadRetryTimer, SIGNAL(timeout()), this, SLOT(UploadRetryOption()));

  // Qt sends this signal only for a widget whose context menu policy is Qt::CustomContextMenu, and
  // that is not set in this method.
  Connect(twtMyRender, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(JobListContextMenu(QPoint)));
  // ClickedCell serves four tables, this one and the three connected below, so it must not assume
  // the columns of one of them.
  Connect(twtMyRender, SIGNAL(cellPressed(int, int)), this, SLOT(ClickedCell(int, int)));
  Connect(twtMyRender, SIGNAL(itemDoubleClicked(QTableWidgetItem*)), this,
          SLOT(HandleMyRenderDoubleClicked(QTableWidgetItem*)));
  // Tested here because horizontalHeader() is called on the table before Connect can check for
  // null.
  if (twtMyRender)
    Connect(twtMyRender->horizontalHeader(), SIGNAL(sectionClicked(int)), this, SLOT(JobListSectionClicked(int)));
  Connect(twtTaksDetails, SIGNAL(cellPressed(int, int)), this, SLOT(ClickedCell(int, int)));
  Connect(twtLocalTask, SIGNAL(cellPressed(int, int)), this, SLOT(ClickedCell(int, int)));
  Connect(twtLocalTask, SIGNAL(cellDoubleClicked(int, int)), this, SLOT(CellDoubleClicked(int, int)));
  Connect(twtLocalTask, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(SubmitListContextMenu(QPoint)));
  Connect(twtDownloadTask, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(DownloadTaskContextMenu(QPoint)));
  Connect(twtDownloadTask, SIGNAL(cellPressed(int, int)), this, SLOT(ClickedCell(int, int)));
  Connect(twtDownloadTask, SIGNAL(itemDoubleClicked(QTableWidgetItem*)), this,
          SLOT(HandleDownloadTasksDoubleClicked(QTableWidgetItem*)));
  Connect(twtDownload, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(DownloadListContextMenu(QPoint)));
  WireJobPanels();
  // The slot compares the text with the whole job number. A match leaves that single task in the
  // table, otherwise a message says there is none.
  Connect(m_pSearchDownload, SIGNAL(sigSearchDownloadTask(QString)), this, SLOT(DownloadTaskSearch(QString)));
}

// The row menus' actions are added with empty text, so RetranslateUi has to run after this method.
// They are kept as members because the slots tell them apart by pointer, as
// HandleDownloadRightButton does.
void VNZqClientPrivate::CreateTrayAndMenus()
{
  m_pTrayMenu = new QMenu(this);
  m_pTrayMenu->setObjectName(QStringLiteral("menuTray"));
  // The language menu is attached by the name "menuTray", the object name given just above, so the
  // two strings must change together.
  if (m_services.pUiLoader) {
    m_services.pUiLoader->AddMenu(m_pTrayMenu);
    m_services.pUiLoader->AddSubMenu(QStringLiteral("menuTray"), QStringLiteral("meuLanguage"));
  }
  m_pQuitAction = new QAction(m_pTrayMenu);
  m_pQuitAction->setObjectName(QStringLiteral("actQuit"));
  // Created as a child of the tray menu but not added to it here; only the quit action is.
  m_pServerAction = new QAction(m_pTrayMenu);
  m_pServerAction->setObjectName(QStringLiteral("actCurrentServer"));
  m_pTrayMenu->addAction(m_pQuitAction);
  connect(m_pQuitAction, SIGNAL(triggered(bool)), this, SLOT(SystemClose()));

  m_pTrayIcon = new QSystemTrayIcon(this);
  connect(m_pTrayIcon, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), this,
          SLOT(TriggerActivated(QSystemTrayIcon::ActivationReason)));
  // Gives the tray icon a picture before FinishLaunch shows it; Build sets it again once the skin
  // is applied.
  m_pTrayIcon->setIcon(SkinIcon());
  m_pTrayIcon->setToolTip(QStringLiteral("NIMBRALO Render Farm Client"));
  // QSystemTrayIcon does not take ownership of the menu, which stays a child of this object.
  m_pTrayIcon->setContextMenu(m_pTrayMenu);

  m_pJobMenu = new QMenu(this);
  m_pJobMenu->setObjectName(QStringLiteral("menuJob"));
  m_pJobMenu->addSeparator();
  m_pDownloadAction = m_pJobMenu->addAction(QString());
  m_pDetailAction = m_pJobMenu->addAction(QString());
  m_pFrameListAction = m_pJobMenu->addAction(QString());
  m_pResetFailedAction = m_pJobMenu->addAction(QString());
  // The parent-job dialog's entry, placed last once the dialog exists.
  m_pSetParentAction = new QAction(m_pJobMenu);
  // A menu's triggered signal covers all its actions. Choosing m_pDownloadAction therefore reaches
  // HandleTasksRightButton as well as ManualDownload, and a download started in the first would
  // come on top of the second.
  connect(m_pJobMenu, SIGNAL(triggered(QAction*)), this, SLOT(HandleTasksRightButton(QAction*)));
  connect(m_pDownloadAction, SIGNAL(triggered()), this, SLOT(ManualDownload()));
  ConnectInspectDialogs();

  m_pDownloadFileMenu = new QMenu(this);
  m_pDownloadFileMenu->setObjectName(QStringLiteral("menuDownloadFile"));
  m_pOpenFilePathAction = m_pDownloadFileMenu->addAction(QString());
  m_pReDownloadFilesAction = m_pDownloadFileMenu->addAction(QString());
  connect(m_pOpenFilePathAction, SIGNAL(triggered()), this, SLOT(OpenFilePosition()));
  connect(m_pReDownloadFilesAction, SIGNAL(triggered()), this, SLOT(RedownloadFiles()));

  m_pDownloadTaskMenu = new QMenu(this);
  m_pDownloadTaskMenu->setObjectName(QStringLiteral("menuDownloadTask"));
  m_pReDownloadAction = m_pDownloadTaskMenu->addAction(QString());
  // DownloadTaskContextMenu enables or disables this entry each time the menu opens: it needs at
  // least one task to act on that is not compressed.
  m_pDownloadLackedAction = m_pDownloadTaskMenu->addAction(QString());
  m_pDownloadDetailsAction = m_pDownloadTaskMenu->addAction(QString());
  m_pDownloadFirstAction = m_pDownloadTaskMenu->addAction(QString());
  connect(m_pDownloadTaskMenu, SIGNAL(triggered(QAction*)), this, SLOT(HandleDownloadRightButton(QAction*)));

  m_pSubmitMenu = new QMenu(this);
  m_pSubmitMenu->setObjectName(QStringLiteral("menuSubmit"));
  m_pContinueSubmitAction = m_pSubmitMenu->addAction(QString());
  m_pDeleteTasksAction = m_pSubmitMenu->addAction(QString());
  // Placed in the menu by the upload list when the account sets arguments.
  m_pSetParametersAction = new QAction(m_pSubmitMenu);
  connect(m_pContinueSubmitAction, SIGNAL(triggered()), this, SLOT(TriggerSubmit()));
  connect(m_pDeleteTasksAction, SIGNAL(triggered()), this, SLOT(DeleteMenuTasks()));
  // These four menus open on a table row, which their slots look up when an entry is chosen. The
  // tray menu belongs to no row and is left out.
  for (QMenu* menu : {m_pJobMenu, m_pDownloadFileMenu, m_pDownloadTaskMenu, m_pSubmitMenu})
    ForgetMenuRowOnHide(menu);
}

// The download code tests the three table pointers for null before reading, so it copes with their
// absence when there is no render core.
void VNZqClientPrivate::FinishLaunch()
{
  if (m_services.pRenderCore) {
    m_pDownloadFiles = m_services.pRenderCore->GetDownloadFiles();
    m_pDownloadTasks = m_services.pRenderCore->GetDownloadTasks();
    m_pDownloadIndex = m_services.pRenderCore->GetDownloadIndex();
    // UniqueConnection keeps a second call of this method from connecting the slot twice.
    connect(m_services.pRenderCore, SIGNAL(exceedMaximum()), this, SLOT(exceedMaximumSceneCount()),
            Qt::UniqueConnection);
    // Queued, so the slot runs from the event loop after the render core's emit has returned, with
    // copies of the lists. The cast is needed because combining two ConnectionType values with |
    // gives an int.
    connect(m_services.pRenderCore, SIGNAL(scenesHeldBack(QStringList, QStringList)), this,
            SLOT(TriggerScenesHeldBack(QStringList, QStringList)),
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(m_services.pRenderCore, SIGNAL(indexFileHeldBack(QString, QString, QString)), this,
            SLOT(TriggerIndexFileHeldBack(QString, QString, QString)),
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
  }
  if (m_pTrayIcon)
    m_pTrayIcon->show();
}
