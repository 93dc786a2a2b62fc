#pragma once

#include <functional>

#include "vns_global.h"

#include <QHash>
#include <QIcon>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <QVector>
#include <QWidget>

class QAbstractButton;
class QAction;
class QCheckBox;
class QDesktopWidget;
class QHeaderView;
class QLabel;
class QMenu;
class QMovie;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class VNCheckAnalysisError;
class VNCommunicationInterface;
class VNConfigurationInterface;
class VNGroup;
class VNLoggerInterface;
class VNMessagboxInterface;
class VNRenderCoreInterface;
class VNSearch;
class VNSetArgument;
class VNSettingsInterface;
class VNStringList;
class VNSearchDownload;
class VNUiLoaderInterface;
class VNVariantMap;
class VNSetJobPriority;
class VNSetParent;
class VNTaskDetails;
class ctkPluginContext;

// The services the portal attached, as the window and its dialogs use them.
// The portal's service object owns the attachment; the window gets a copy.
struct VNZqServices
{
  ctkPluginContext* pContext = nullptr;
  VNParameters properties;
  VNSettingsInterface* pSettings = nullptr;
  int nMainHandle = -1;
  int nUsersHandle = -1;
  VNLoggerInterface* pLogger = nullptr;
  VNUiLoaderInterface* pUiLoader = nullptr;
  VNMessagboxInterface* pMessagebox = nullptr;
  int nMessageboxInstance = -1;
  VNCommunicationInterface* pCommunication = nullptr;
  int nCommunicationInstance = -1;
  VNRenderCoreInterface* pRenderCore = nullptr;
  int nRenderCoreInstance = -1;
  VNConfigurationInterface* pConfiguration = nullptr;
  int nConfigurationInstance = -1;
  QObject* pPreviewer = nullptr;
  int nPreviewerInstance = -1;
};

// The paging state of one view.
struct PageRecord
{
  int nPages = 1;
  int nCurrentPage = 1;
  int nGroups = 1;
  int nCurrentGroup = 1;
  int nTotal = 0;
  int nScrollPos = 0;
};

// The main client window: the form "com.vns.zqclient" with its five views,
// timers, account panel, paging, menus and tray icon. One object for the run,
// created hidden by the portal's service object and built by its first
// CreateInstance.
//
// The definition is spread over files by concern (see the README's table):
//   vns_zqclientprivate.cpp     construction, GetInstance, ShowMessage, eventFilter
//   vns_zqclient_build.cpp      the form, its widgets, the connection table
//   vns_zqclient_window.cpp     window states, skins, languages, tray, quit
//   vns_zqclient_views.cpp      view tabs, tables, row checks
//   vns_zqclient_paging.cpp     page records and page buttons
//   vns_zqclient_session.cpp    session values, account panel, settings reactions
//   vns_zqclient_texts.cpp      display tables, texts, progress bars
//   vns_zqclient_joblist.cpp    job list and job operations
//   vns_zqclient_jobpanels.cpp  the search and navigation panels of the job list
//   vns_zqclient_uploads.cpp    upload list
//   vns_zqclient_downloads.cpp  download tasks, downloaded files, manual download
//   vns_zqclient_inspect.cpp    job detail and frames, priority and parent-job dialogs
class VNZqClientPrivate : public QWidget
{
  Q_OBJECT

public:
  VNZqClientPrivate();
  ~VNZqClientPrivate() override;

  static VNZqClientPrivate* GetInstance();

  // Hands over what the portal attached; called before Build and again when
  // a step of the attach adds a service.
  void SetServices(const VNZqServices& services);
  const VNZqServices& Services() const { return m_services; }
  // Builds the form, its wiring, menus and tray icon once; the window stays
  // hidden until the UI loader asks for "com.vns.zqclient".
  void Build();
  // The end of the portal's Launch: the render core's download tables, its
  // scene-limit signal and the tray icon.
  void FinishLaunch();

  // A message worded once: for a text the language does not change (the
  // service's own) or one asked over a modal dialog, where the language
  // cannot be switched while it shows.
  void ShowMessage(const QString& strMessage);
  // A message worded by fnMessage in the language of the moment, also
  // when the language changes while it shows.
  void ShowMessage(const std::function<QString()>& fnMessage);
  // A message that tells, not warns: the information icon and title.
  void ShowInformation(const QString& strMessage);
  // The message box's icon types.
  static constexpr int ICON_INFORMATION = 1;
  static constexpr int ICON_WARNING = 2;
  void ShowNote(int nIcon, const std::function<QString()>& fnMessage);
  QWidget* MainForm() const { return m_pMainForm; }
  // The job list's cost text in the current language, the parent-job list's
  // too; the cost cells keep the cost and its unit so that a language switch
  // can set them anew, as the status cells of late jobs keep their mark.
  QString CostText(const QVariant& cost, const QString& strUnit) const;
  QTableWidget* GetTableByView(int nView) const;
  // A cell's new text; a tool tip that held the cell's text (as every cell
  // is made) holds the new one, one that says more is kept.
  static void SetCellText(QTableWidgetItem* item, const QString& strText);
  Q_INVOKABLE QStringList GetCheckedIds(int nView) const;
  QStringList GetCheckedDownloadTaskIds() const;
  void RestoreRowChecks(QTableWidget* table);
  void SwitchTab(int nIndex, const QString& strDetailTab);
  void SetupTable(int nView, QTableWidget* table);
  void InitPageButtons();
  // Pre and Next as wide as the form makes them, or as their text needs
  // (Chinese in a larger font); true when one changed.
  bool FitPageButtonTexts();
  // After a change of texts or style: the page buttons fit and, on a shown
  // window, close up again.
  void RefitPageButtons();
  void InitPageRecords();
  Q_INVOKABLE void ShowPageButtons(int nTab, int nTotal);
  void SetCurrentTab(int nView);
  // The views turn as tabs do, from the keyboard (Ctrl+Tab, Ctrl+PageDown
  // and back), wherever the window's focus is.
  void WireViewKeys();
  void StepView(int nStep);
  void ResetDetailPage();
  void AdjustTableSize(QTableWidget* table);
  // After a refresh in place: the columns are fitted again when a cell
  // outside the free-text columns no longer shows whole.
  void RefitColumns(QTableWidget* table);
  // The view changed or the window was resized: the table's columns are
  // sized anew, whatever widths the user gave them.
  void ForgetColumnWidths(QTableWidget* table);
  void HideFrameButtons();
  // The frame list and the download details name the job they show; the
  // other views show no job's name.
  void ShowJobOfView(int nView);
  // The job of a job-list row, for the view that shows its detail or frames.
  void ShowJobOfRow(int nRow);
  QProgressBar* GetANewProgressBar(int nPercent) const;
  Q_INVOKABLE void RetranslateUi();
  const PageRecord& Record(int nView) const { return m_pageRecords[qBound(0, nView, 4)]; }
  int CountDownloadTasks();
  // The task table's tally buckets (bit n for bucket n) of the states the
  // task filter shows; 0 under "All", without a tally or for a filter of a
  // state without a bucket of its own.
  quint32 TalliedFilterStates() const;

  // The requests whose replies fill what the window shows. Replies come on
  // parallel connections in any order, and none to a request sent before a
  // sign-out shows at all. The job detail and the frame list share view 3's
  // table, so they are one kind.
  enum RequestKind {
    KIND_JOB_LIST,
    KIND_PARENT_LIST,
    KIND_JOB_VIEW,
    KIND_RECHECK,
    KIND_USER_INFO,
    KIND_GROUPS,
    KIND_PROJECTS,
    KIND_COUNT
  };
  // Makes parameters the newest request of nKind: the request worker
  // echoes the serial it gets in the reply.
  void TagRequest(VNParameters& parameters, int nKind);
  // True when mapData answers the newest request of nKind; a reply that
  // does not is logged.
  bool AnswersNewest(const QVariantMap& mapData, int nKind) const;
  // The serial of the newest request of nKind; 0 when none was sent since
  // the last sign-out.
  qint64 NewestSerial(int nKind) const { return m_newestSerials[qBound(0, nKind, KIND_COUNT - 1)]; }
  static qint64 ReplySerial(const QVariantMap& mapData);
  // For what is asked again and again (the lists and the account's values,
  // by timers and clicks): a service slower than the asking must still be
  // followed. A reply shows when it succeeded, asks what the newest request
  // of its kind asks (the same page, conditions, sort and account) and is no
  // older than the reply on display; one that does not is logged.
  bool TakeReply(int nRet, const QVariantMap& mapData, int nKind);
  // True while the newest request of nKind asks what parameters ask and has
  // had no answer: asking again would only pile requests up at the service.
  bool Awaits(int nKind, const VNParameters& parameters) const;

  // Session values (read by the dialogs through GetInstance).
  QString strUsername;
  QString strPassword;
  QString strToken;
  QString strServer;
  QString strServerUrl;
  bool bSignedIn = false;
  QString strAuthKey;
  QString strNoticeId;
  bool bSetArgument = false;

  // Display tables and web-site addresses.
  QMap<int, QString> mapProgressStyle;
  QMap<int, QString> mapJobStatus;
  QMap<int, QString> mapSubmitStage;
  QMap<int, QString> mapDownloadStatus;
  QMap<int, QString> mapSortField;
  QMap<QString, QString> mapCostUnit;
  QString strHelpSite;
  QString strRechargeSite;
  QString strPackageSite;
  // The service's telephone line for its users, from the main configuration
  // beside its web addresses; empty when it names none.
  QString strHotline;
  // The service's chat group for its users, from the same place.
  QString strQQGroup;

signals:
  void manualDownload(QVariantMap mapJobIdType);
  void showParenList(QVariantList lstData);
  void login(QString strServer, QString strUsername, QString strToken, QString strUserId);
  void windowSizeChanged();
  void sigResetGroupStatus(int nFirst, int nSecond);

public slots:
  // Frame and window states (vns_zqclient_window.cpp).
  void ShowWindow(QString strKey);
  void ShowWindowMaximized();
  void ShowWindowNormal();
  void ScreenResized(int nScreen);
  void ShowLoading(bool bEnable);
  void SetLoadingTakesClicks(bool bTakes);
  void ChangeSkin(QString strSkin);
  void ChangeLanguage(QString strLanguage);
  void TriggerChangeLanguage();
  void TriggerActivated(QSystemTrayIcon::ActivationReason reason);
  void HandleButtonSystemClose();
  void SystemClose();
  // Quits once the settings the user chose to wait for are saved.
  void TriggerQuitWhenSaved();

  // Views and row checks (vns_zqclient_views.cpp).
  void ChangeTab(int nIndex);
  void onScrollbarHChanged(int nPixChange);
  void CheckBoxStateChanged(bool bState);
  QTableWidgetItem* AddItem(QTableWidget* tableWidget, int rows, int cols, Qt::AlignmentFlag flag, QVariant vData,
                            QVariant vDisplay);
  void ClearTableWidget(QTableWidget* tableWidget);

  // Paging (vns_zqclient_paging.cpp).
  void PageButtonClicked();
  void AdjustPageButtons();
  // A column a user drags keeps its width over the table's refills.
  void HandleSectionResized(int nSection, int nOldSize, int nNewSize);

  // Session and account panel (vns_zqclient_session.cpp).
  void TriggerSignInResponse(int nRet, QVariantMap mapData);
  void TriggerSignOutResponse(int nRet, QVariantMap mapData);
  void SignOut();
  void ShowCurrentServer();
  // The account panel's rows, one under the other: a row with nothing to
  // show (the coins of an account without them, no group chosen, no hotline
  // or chat group configured) is left out.
  void ShowAccountRows();
  void GetUserInfo();
  void TriggerUserInfoResponse(int nRet, QVariantMap mapData);
  void GetAuthKey();
  void TriggerGetAuthKeyResponse(int nRet, QVariantMap mapData);
  void GetProjectList();
  void HandleRechargeResponse();
  void HandleCurrentServerClicked();
  void Arrear();
  void DownloadSaveFailed(QString strFile, QString strReason);
  void UpdateSettings();

  // Display tables (vns_zqclient_texts.cpp).
  void LoadGlobalSettings();

  // Job list and job operations (vns_zqclient_joblist.cpp).
  void TriggerJobListResponse(int nRet, QVariantMap mapData);
  void RefreshJobList();
  void JobListSectionClicked(int nSection);
  void SearchJob(QVariantMap& mapCondition);
  void Condition(QVariantMap mapCondition);
  // bOwn: the client's own refresh, which nobody clicked.
  void GetJobList(int nPage, QVariantMap mapCondition, int nFlag, bool bOwn = false);
  void TriggerDeleteJobResponse(int nRet, QVariantMap mapData);
  void TriggerRecoverJobsResponse(int nRet, QVariantMap mapData);
  void TriggerRestartJobsResponse(int nRet, QVariantMap mapData);
  void TriggerStopJobsResponse(int nRet, QVariantMap mapData);
  void TriggerFullRenderResponse(int nRet, QVariantMap mapData);
  void TriggerRestartFailedFramesResponse(int nRet, QVariantMap mapData);
  void JobListContextMenu(QPoint pos);
  void ClickedCell(int nRow, int nColumn);
  void HandleMyRenderDoubleClicked(QTableWidgetItem* item);
  void FullRender();
  void DeleteJobs();
  // The upload menu's "Delete Tasks".
  void DeleteMenuTasks();
  void RecoverJobs();
  void StopJobs();
  void RestartJobs();
  void RecoverJobs(VNParameters parameters);
  void StopJobs(VNParameters parameters);
  void GetJobInfo(VNParameters parameters);
  void HandleBtFramesClicked();
  void HandleRefreshFrames();
  void HandleRestartFailedFrames();
  void HandleTasksRightButton(QAction* action);
  void ShowJobList(QTableWidget* table, const QVariantList& lstJobs);

  // Upload list (vns_zqclient_uploads.cpp).
  void TriggerSubmitListChanged(bool bChangeTab);
  void TriggerFailFile(QString strId, QStringList lstFile);
  void TriggerLackedTexture(QString strId, QStringList lstFile);
  void ShowSubmitList();
  void FillSubmitList(int nPage);
  void LackTextureOption();
  void UploadRetryOption();
  void CellDoubleClicked(int nRow, int nColumn);
  void SubmitListContextMenu(QPoint pos);
  void TriggerStateChanged(bool bState);
  void TriggerSubmit();
  void SubmitButtonClicked();
  void exceedMaximumSceneCount();
  void TriggerScenesHeldBack(QStringList sltScenes, QStringList sltListed);
  void TriggerIndexFileHeldBack(QString strIndex, QString strScene, QString strListed);

  // Downloads (vns_zqclient_downloads.cpp).
  void TriggerDownloadListChanged();
  void ShowDownloadTask();
  void ShowDownloadTask(int nPage);
  void DownloadTaskContextMenu(QPoint pos);
  void HandleDownloadTasksDoubleClicked(QTableWidgetItem* item);
  void HandleDownloadRightButton(QAction* action);
  void DownloadStaus(int nStatus);
  void OpenFilePosition();
  void ShowDownloadList();
  void ShowDownloadList(int nPage, QString strJobId);
  void DownloadListContextMenu(QPoint pos);
  void DownloadListStaus(int nStatus);
  void RedownloadFiles();
  void onBtnSearchDownloadClicked();
  void DownloadTaskSearch(QString strText);
  void ManualDownload();
  void DownloadAdded(QString strJobId);
  void NothingToDownload(QString strJobId);
  void DownloadAskFailed(QString strJobId, QString strReason);
  void DownloadJobGone(QString strJobId);
  void Prompt(QString strFile);

public:
  // Download views (vns_zqclient_downloads.cpp).
  void ShowDownloadTaskData(QString strId, QVariantMap mapDownloadInfo, QString strSpeed);
  void MatchDownloadFilter(bool& bShow, int nStatus) const;
  void RestoreRowCheck(QTableWidget* table, const QString& strKey, int nRow);
  void CollectProblemFiles(const QStringList& lstFiles, QStringList& lstFailed, QStringList& lstNotExist,
                           QStringList& lstBad) const;
  void Redownload();
  void DownloadLackedFiles();
  VNSearchDownload* SearchDownloadDialog() const { return m_pSearchDownload; }

protected:
  bool eventFilter(QObject* obj, QEvent* event) override;

private:
  // Build steps (vns_zqclient_build.cpp).
  bool BuildUi();
  void FindWidgets();
  void WireSignals();
  void WireButtons();
  void CreateTrayAndMenus();
  void AllowFileDrops();
  template <class T>
  T* Find(const char* name);
  // Connects by name; a missing end (a dialog not built yet) is skipped.
  void Connect(QObject* sender, const char* signal, QObject* receiver, const char* method);

  void Log(const QString& strText) const;
  QString CurrentSkin() const;
  QIcon SkinIcon() const;
  void PlaceAfter(QWidget* button, QWidget* left);
  void MoveCheckAll(int nX);
  void RunLoadingMovie();
  void ShowAccountMenu();
  QVector<int> FreeTextColumns(QTableWidget* table) const;
  void SetTimerRunning(QTimer* timer, bool bRun);
  // Sets the translated status texts of one column from the codes its items hold.
  void RetranslateStatusCells(QTableWidget* table, int nColumn, const QMap<int, QString>& map, const char* unknown);
  void RetranslateJobCells(QTableWidget* table);
  QStringList UploadRowIds() const;
  void OpenRedirect(const QString& strTarget);
  // The search and navigation panels (vns_zqclient_jobpanels.cpp).
  void CreateSearchPanel();
  void CreateNavigationPanel();
  void WireJobPanels();
  void ChangeJobPanelsSkin(const QString& strSkin);
  void RetranslateJobPanels();
  void CloseSearchPanel();
  // The navigation panel's group filter joins the job-list conditions while
  // its Group page shows.
  void TakeGroupCondition();
  QVariant SettingsValue(int nHandle, const QString& strKey) const;
  VNParameters SessionParameters() const;

  VNZqServices m_services;
  bool m_bBuilt = false;
  // The last serial given to a request, and the newest of each kind.
  qint64 m_nLastSerial = 0;
  qint64 m_newestSerials[KIND_COUNT] = {};
  // What each request of a kind asked (its parameters but the serial), from
  // the one whose reply shows on; answered ones stay until a newer reply shows.
  struct SentRequest
  {
    VNParameters asked;
    qint64 nSentMs = 0;
    bool bAnswered = false;
  };
  struct RequestTrack
  {
    qint64 nShown = 0;
    QMap<qint64, SentRequest> sent;
  };
  RequestTrack m_requestTracks[KIND_COUNT];
  void ForgetRequests();

  // Timers: intervals from the table of the frame, each overridable for tests.
  QTimer* m_pSubmitListTimer = nullptr;
  QTimer* m_pJobListTimer = nullptr;
  QTimer* m_pDownloadListTimer = nullptr;
  QTimer* m_pDownloadTaskTimer = nullptr;
  QTimer* m_pUserInfoTimer = nullptr;
  QTimer* m_pLackTextureTimer = nullptr;
  QTimer* m_pUploadRetryTimer = nullptr;
  // Looks whether the settings a quit waits for are saved yet.
  QTimer* m_pQuitWhenSavedTimer = nullptr;
  // The settings files whose saves still fail, what waits tried first with
  // bSaveFirst; empty when all are saved.
  QStringList UnsavedSettings(bool bSaveFirst) const;
  // Asks, when settings are not saved yet, whether to wait for them or quit
  // anyway: false while the quit waits.
  bool QuitDespiteUnsaved();

  // The form and its widgets; a widget the form lacks stays null.
  QPointer<QWidget> m_pMainForm;
  QTabWidget* tbwContainer = nullptr;
  QWidget* chkAll = nullptr;
  QAbstractButton* btnSystemMaxmax = nullptr;
  QAbstractButton* btnSystemMaxnormal = nullptr;
  QAbstractButton* btnSystemMin = nullptr;
  QAbstractButton* btnSystemClose = nullptr;
  QWidget* myRender = nullptr;
  QLabel* lblUserName = nullptr;
  QLabel* lblRmb = nullptr;
  QLabel* lblRmbU = nullptr;
  QLabel* lblCyb = nullptr;
  QLabel* lblCybU = nullptr;
  QLabel* lblQQValue = nullptr;
  QLabel* lblHotline = nullptr;
  QLabel* lblHotlineV = nullptr;
  QLabel* lblVersion = nullptr;
  QLabel* lblVersionV = nullptr;
  QLabel* lblChargeC = nullptr;
  QLabel* lblCharge = nullptr;
  QLabel* lblChargeV = nullptr;
  QLabel* lblProject = nullptr;
  QLabel* lblProjectV = nullptr;
  QLabel* lblShownJob = nullptr;
  QAbstractButton* btnCurrentServer = nullptr;
  QAbstractButton* btnRecharge = nullptr;
  QAbstractButton* btnHelp = nullptr;
  QAbstractButton* btnBuyPackage = nullptr;
  QAbstractButton* btnMessage = nullptr;
  QAbstractButton* btnSkin = nullptr;
  QAbstractButton* btnLang = nullptr;
  QAbstractButton* btnPrePage = nullptr;
  QAbstractButton* btnNextPage = nullptr;
  QAbstractButton* btnRecover = nullptr;
  QAbstractButton* btnPause = nullptr;
  QAbstractButton* btnStop = nullptr;
  QAbstractButton* btnRestart = nullptr;
  QAbstractButton* btnFullRender = nullptr;
  QAbstractButton* btnDelete = nullptr;
  QAbstractButton* btnSearch = nullptr;
  QAbstractButton* btnClearDownloadTask = nullptr;
  QAbstractButton* btnDownloadTaskSearch = nullptr;
  QAbstractButton* btnFrames = nullptr;
  QAbstractButton* btnSkipFrame = nullptr;
  QAbstractButton* btnResetFrame = nullptr;
  QAbstractButton* btnRefreshFrames = nullptr;
  QAbstractButton* btnRestartFailedFrames = nullptr;
  QAbstractButton* btnSubmit = nullptr;
  QWidget* wgtLoading = nullptr;
  QLabel* lblLoading = nullptr;
  QTableWidget* twtMyRender = nullptr;
  QTableWidget* twtLocalTask = nullptr;
  QTableWidget* twtDownloadTask = nullptr;
  QTableWidget* twtTaksDetails = nullptr;
  QTableWidget* twtDownload = nullptr;

  // Dialog forms; each later dialog is created on its form.
  QPointer<QWidget> m_pSetArgumentForm;
  QPointer<QWidget> m_pSetParentForm;
  QPointer<QWidget> m_pSearchForm;
  QPointer<QWidget> m_pInputDialogForm;
  QPointer<QWidget> m_pAnalysisErrorForm;
  QPointer<QWidget> m_pJobPriorityForm;
  QPointer<QWidget> m_pSearchDownloadForm;
  VNSearch* m_pSearch = nullptr;
  VNGroup* m_pGroup = nullptr;

  // The render arguments dialog, made once on its form.
  VNSetArgument* m_pSetArgument = nullptr;

  // Row selection (views).
  QCheckBox* m_pCheckAll = nullptr;
  QSet<QString> m_setCheckedIds;
  // A download the user asked for, until the service has listed each of its
  // jobs: whether a task was made, and the numbers of the jobs it listed no
  // output of. Told in one message once every job is listed.
  struct AskedDownload
  {
    QMap<QString, QString> mapWaiting;  // job id -> job number
    bool bAdded = false;
    QMap<QString, QString> mapNoOutput;  // in the order of the jobs, whichever is listed first
    QMap<QString, QPair<QString, QString>> mapFailed;  // job id -> its number and the reason
  };
  QList<AskedDownload> m_lstAskedDownloads;
  // The numbers of the jobs the user asked to download, by job id, for the
  // answer of a listing retried in the background.
  QHash<QString, QString> m_hshAskedJobNumbers;
  void AwaitDownloadListing(const QVariantMap& mapJobs);
  void AwaitRetriedListing(const QString& strJobId);
  void ReportAskedDownloads();
  // The check-all box's x, from the left edge of the shown table's header.
  int m_nBaseX = 1;
  int m_arrCheckAllX[5] = {1, 1, 1, 1, 1};
  // Tables whose columns the user sized, with their column count then.
  QHash<QTableWidget*, int> m_hashUserSized;
  // The header a mouse button is down on, if any.
  QPointer<QHeaderView> m_pPressedHeader;
  bool m_bSizingColumns = false;
  // Where the form puts the account panel's first row, and its rows' pitch.
  int m_nFirstAccountRowY = -1;
  int m_nAccountRowStep = 0;

  // Paging.
  PageRecord m_pageRecords[5];
  QMap<int, PageRecord*> m_mapPageRecords;
  QList<QAbstractButton*> m_lstPageButtons;
  QPointer<QAbstractButton> m_pCheckedPageButton;

  // Window states, skins, tray and menus.
  bool m_bMaximized = false;
  int m_nMinNormalWidth = 1058;
  QDesktopWidget* m_pDesktop = nullptr;
  QMovie* m_pLoadingMovie = nullptr;
  QSystemTrayIcon* m_pTrayIcon = nullptr;
  QMenu* m_pTrayMenu = nullptr;
  QAction* m_pQuitAction = nullptr;
  QAction* m_pServerAction = nullptr;
  QMenu* m_pJobMenu = nullptr;
  QAction* m_pDownloadAction = nullptr;
  QAction* m_pSetParentAction = nullptr;
  QAction* m_pDetailAction = nullptr;
  QAction* m_pFrameListAction = nullptr;
  QAction* m_pResetFailedAction = nullptr;
  QAction* m_pPriorityAction = nullptr;
  QMenu* m_pSubmitMenu = nullptr;
  QAction* m_pContinueSubmitAction = nullptr;
  QAction* m_pDeleteTasksAction = nullptr;
  QAction* m_pSetParametersAction = nullptr;
  QMenu* m_pDownloadTaskMenu = nullptr;
  QAction* m_pReDownloadAction = nullptr;
  QAction* m_pDownloadLackedAction = nullptr;
  QAction* m_pDownloadDetailsAction = nullptr;
  QAction* m_pDownloadFirstAction = nullptr;
  QMenu* m_pDownloadFileMenu = nullptr;
  QAction* m_pOpenFilePathAction = nullptr;
  QAction* m_pReDownloadFilesAction = nullptr;
  QString m_strLangStyleTemplate;
  QString m_strCurrentLanguage;

  // Render core download tables, read once at launch.
  VNVariantMap* m_pDownloadFiles = nullptr;
  VNVariantMap* m_pDownloadTasks = nullptr;
  VNStringList* m_pDownloadIndex = nullptr;

  // Job list conditions and the download status filters.
  QVariantMap m_mapCondition;
  // The sort order of the last clicked job-list column: field to "ASC"/"DESC".
  QVariantMap m_mapSortOrders;
  int m_nDownloadStatus = -1;
  int m_nDownloadListStatus = -1;
  bool m_bServerClickConnected = false;
  bool m_bUserInfoConnected = false;

  // Job inspection (vns_zqclient_inspect.cpp): the detail view and the
  // priority and parent-job dialogs, with their share of the build.
public:
  // "id[0]", "id[1]", ... of the ids in their order, then the session's
  // "token" and "username": the form of every request on several jobs or frames.
  static VNParameters IdParameters(const QStringList& ids, const QString& strUsername, const QString& strToken);

private:
  void BuildInspectDialogs();
  void ConnectInspectDialogs();
  void AddPriorityAction();
  void RecheckDetailJob();
  void FrameOperation(bool bSkip, const QStringList& ids);
  // Asks before deleting ids of view nView; a "no" changes nothing, a "yes"
  // deletes them and, when they were the checked rows, ends the selection.
  void DeleteAfterQuestion(int nView, const QStringList& ids, bool bChecked);
  // The question before jobs are deleted: their count, and the numbers the
  // job list shows for the first few.
  QString DeleteJobsQuestion(const QStringList& ids) const;
  QString DeleteRowsQuestion(int nView, const QStringList& ids) const;
  // The job table's row as the job dialogs take it; bFull adds the name and priority.
  VNParameters JobParameters(int nRow, bool bFull) const;
  // What a job-list request asks, without its serial.
  VNParameters JobListRequest(int nPage, const QVariantMap& mapCondition, int nFlag) const;
  // A context menu acts on the row it was opened on. The list may be
  // refilled while the menu shows (replies, the lists' timers), so the row
  // is found again by its id when an entry triggers; -1 when it is gone. An
  // entry triggered without its menu takes the table's current row.
  void RememberMenuRow(QMenu* menu, QTableWidget* table, int nRow);
  int MenuRow(QMenu* menu, QTableWidget* table) const;
  // The rows an entry of a row menu acts on, in row order: opened on a
  // checked row, every checked row of the table; opened on a row that is
  // not checked, that row alone; triggered without its menu and without a
  // current row, the checked rows. *pChecked tells whether they are the
  // checked rows. None: the user is told why and nothing is to be done.
  QList<int> RowsToActOn(QMenu* menu, QTableWidget* table, bool* pChecked = nullptr);
  // The ids (column 0's user role) of those rows.
  QStringList IdsToActOn(QMenu* menu, QTableWidget* table, bool* pChecked = nullptr);
  void ForgetMenuRowOnHide(QMenu* menu);
  VNTaskDetails* m_pTaskDetails = nullptr;
  VNSetParent* m_pSetParent = nullptr;
  VNSetJobPriority* m_pSetJobPriority = nullptr;
  // Upload list (vns_zqclient_uploads.cpp).
  // Tab 1's page built anew, with its page buttons and columns, and shown.
  void ShowSubmitPage();
  // A build of the page waits for the uploads that end meanwhile.
  bool m_bSubmitPageQueued = false;
  QWidget* CreateSubmitCellButtons(const QString& strSceneFile);
  QObject* SetArgumentDialog() const;
  void AskQueued(QMap<QString, QStringList>& map, QTimer* timer, bool& bFree, bool bLacked);
  // Answers the render core waits for, one prompt at a time, by upload id.
  QMap<QString, QStringList> mapFailFiles;
  QMap<QString, QStringList> mapLackedTextures;
  bool m_bUploadRetryFree = true;
  bool m_bLackTextureFree = true;
  VNCheckAnalysisError* m_pCheckAnalysisError = nullptr;
  // Download views (vns_zqclient_downloads.cpp).
  // Copies of the task table and, with pIndex, of the queue order, each
  // taken under its container's lock; false when they could not be taken.
  bool CopyDownloadTables(QVariantMap& mapTasks, QStringList* pIndex) const;
  // The file records of file ids, read under the file table's lock; false
  // when they could not be read.
  bool ReadDownloadFiles(const QStringList& sltIds, QVariantList& lstRecords) const;
  void FillDownloadFileRow(int nRow, const QString& strFileId, const QVariantMap& mapFile, const QVariantMap& mapSpeeds);
  QString DownloadStatusText(int nStatus) const;
  // Fills row nRow of the task list, reusing the cells it already has.
  void FillDownloadTaskRow(int nRow, const QString& strId, const QVariantMap& mapDownloadInfo,
                           const QString& strSpeed);
  // The notes of a task from its files as they are now.
  QString DownloadTaskNotes(const QString& strKey) const;
  // The files of a task in one state; -1 when they could not be read.
  int CountTaskFiles(const QString& strJobId, int nStatus) const;
  // The warning icons of the task list's notes, one per path.
  QHash<QString, QIcon> m_mapNoteIcons;
  VNSearchDownload* m_pSearchDownload = nullptr;
};
