/*
 * Declares one QObject that is both the plugin's configuration service and the controller of its
 * settings widgets, with its methods defined in several sources, roughly one per page. Values come
 * in through two settings handles and through response slots that take a status code and a map, go
 * into widgets, list models and members, and return to the users file under keys built from the
 * account. The account, token and server id are therefore shared by the pages and must be set
 * before pools, cameras or default software are loaded or written. The list helpers serve both the
 * scene folders and the cameras. A change made in a widget normally goes through EnableApply, so
 * code that fills widgets has to keep their signals quiet.
 */
#pragma once

#include "vns_configurationinterface.h"
#include "vns_lifecycle.h"

#include <QAudio>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QVariantHash>
#include <QVariantMap>

// Only pointers to these types appear below, so declarations are enough; QFile, QPointer and the
// containers are members by value and need their headers.
class ctkPluginContext;
class QAudioOutput;
class QCheckBox;
class QComboBox;
class QDialog;
class QGroupBox;
class QIntValidator;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSettings;
class QSpinBox;
class QStackedWidget;
class QStringListModel;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class VNCommunicationInterface;
class VNFileWatcherInterface;
class VNLoggerInterface;
class VNMessagboxInterface;
class VNRenderCoreInterface;
class VNSettingRender;
class VNSettingsInterface;
class VNUiLoaderInterface;
class vns_shiftserver;

// The configuration service and the settings window it owns: built hidden
// when the main window starts, filled at sign-in from the users file and the
// service's replies, saved by Apply into the configuration files, from which
// every other plugin reloads.
class VNConfiguration : public VNConfigurationInterface
{
  Q_OBJECT
  Q_INTERFACES(VNConfigurationInterface VNBaseInterface)

public:
  // What tests put in place of the folder dialog and of the application's
  // quit after the updater has started.
  using FolderChooser = QString (*)(QWidget* parent, const QString& strCaption, const QString& strStart);
  using QuitCall = void (*)();

  VNConfiguration();
  ~VNConfiguration() override;

  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;
  int Launch(const QVariant& varInstance, const VNParameters& parameters) override;
  int Close(const QVariant& varInstance) override;

  static bool IsNewerVersion(const QString& strCurrent, const QString& strLatest);
  bool Is64BitSystem() const;

  Q_INVOKABLE QWidget* Form() const;
  Q_INVOKABLE QWidget* DefaultRenderForm() const;
  Q_INVOKABLE void SetPollInterval(int nMs);
  Q_INVOKABLE int PollInterval() const;
  // The function's address travels as an integer, so a caller that knows only a QObject can pass
  // it through QMetaObject::invokeMethod without FolderChooser being a registered type.
  Q_INVOKABLE void SetFolderChooser(quintptr pChooser);
  Q_INVOKABLE void SetQuitCall(quintptr pQuit);
  // -1 asks the processor; 0 and 1 answer for it.
  Q_INVOKABLE void SetIs64BitAnswer(int nAnswer);
  Q_INVOKABLE bool HasPlayer() const;
  Q_INVOKABLE QObject* RouteSwitch() const;

public slots:
  void ShowConf() override;
  // Plays the finish sound and ignores the file name. The player is made on the first call that
  // needs it, and a finish that comes while the sound still runs is dropped, not queued.
  void Finish(QString strFile) override;
  void CheckforUpdates();
  QString GetCurrentVersion() override;
  void TriggerLatestVersionResponse(int nRet, QVariantMap mapData);
  void GetLatestVersion();
  // Frees the player through a zero timer, since deleting it here would destroy an object that is
  // still emitting its signal.
  void handleStateChanged(QAudio::State newState);
  void TriggerSignOutResponse(int nRet, QVariantMap mapData);
  void ShowWindow(QString strKey);
  void TriggerAllowedTransferTypeResponse(int nRet, QVariantMap mapData);

protected slots:
  void ChangeSkin(QString strSkin);
  void ChangeLanguage(QString strLanguage);
  // Serves two browse buttons and tells them apart by sender(), so a direct call, which has no
  // such sender, returns without asking for a folder.
  void SelectRenderOutputPath();
  void TriggerApply();
  void TriggerCancel();
  // The pool boxes reach this slot through the SLOT() macro, which looks the name up at run time:
  // after a rename the code still builds, but the connection fails.
  void EnableApply();
  void ItemClicked(QTableWidgetItem* item);
  void UpdateSettings();
  void TriggerSignInResponse(int nRet, QVariantMap mapData);
  void CellDoubleClicked(int row, int column);
  void TriggerPoolIdResponse(int nRet, QVariantMap mapData);
  void ShowConfWinMini();
  void ShowSettingDefaultRender(QStringList sltFile, bool bSet3dsmax, bool bSetMaya);
  void HandleSetDefaultRenderResponse(QVariantHash hsDefaultRender, QMap<int, bool> mapRemeber);
  void HandleTransferModeChanged(int nIndex);
  void HandleRadioButtonChanged();
  void InitDefaultPool(QComboBox* comboBox);
  void InitComboBox(QComboBox* comboBox, QString strKey1, QString strKey2);
  void setPool(QComboBox* comboBox);
  void InitSettings(int nInstance, QString strKey, QVariant vValue, QWidget* widget);
  void GetTransferType();
  void InsertCamera();
  void DeleteCamera();
  // Adds a chosen folder while fewer than two are listed. With two present, or with a folder
  // already in the list, the choice is dropped and Apply is not enabled.
  void UpdateMonitorPath();
  void DeleteMonitorPath();
  void DeleteProDir();
  void slotRouteSetted(bool bChanged);

private:
  int AttachPlugins();
  void ReleaseServices();
  bool InitUi();
  void InitConnections();
  void RetranslateUi();
  void ApplyCustomizedType();
  void ShowRestartNotice();
  void FillAfterSignIn();

  // Settings access through the two handles; keys of the account group
  // are "vns.account.<account>/<name>".
  QVariant Value(int nHandle, const QString& strKey) const;
  bool Exists(int nHandle, const QString& strKey) const;
  void Write(int nHandle, const QString& strKey, const QVariant& value);
  void SetIfChanged(int nHandle, const QString& strKey, const QVariant& value);
  // The stored value as the current save's snapshot holds it, else as read.
  QVariant Stored(int nHandle, const QString& strKey) const;
  void TakeSnapshot(int nHandle, const QStringList& keys);
  // The name has to stay the unchanged end of the key: the pool code passes a whole name such as
  // "5_maxcpupoolid" when it reads, but only "5_" when it writes, and appends the rest itself.
  // Both must arrive at the same key.
  QString AccountKey(const QString& strName) const;
  QString ProgramFolder() const;
  // Callers take an empty result as no choice and leave their value as it was.
  QString ChooseFolder(const QString& strCaption);
  QIcon SkinIcon() const;

  // Transfer types and rates.
  void ApplyTargetRateLimit(int nMaximum, QSpinBox* spinBox, const QString& strKey);
  void LoadTargetRate(QSpinBox* spinBox, const QString& strKey);
  void LoadRuxoModes();
  void LoadAsperaModes();
  void LoadModes(const QString& strGroup, QRadioButton* upDefault, QRadioButton* upHigh, QRadioButton* downDefault,
                 QRadioButton* downHigh, QLabel* tips);
  void SaveRuxoTransfer();
  void SaveAsperaTransfer();
  void SaveTransfer(const QString& strGroup, QRadioButton* upDefault, QRadioButton* downDefault, QSpinBox* up,
                    QSpinBox* down);

  // Render software table.
  void LoadRenderSoftware();
  void SaveDefaultRenderSoftware();
  void SetRowColor(int row, int nGrey);
  // The row member is passed by address so that one method can keep either the 3ds Max or the Maya
  // default.
  void MoveDefaultRow(int* pDefaultRow, int row);

  // Pools.
  void RequestPoolIds();
  void ConnectPoolBoxes(bool bConnect);

  // Cameras and monitor folders.
  void BindListModel(QListView* view, QStringListModel* model, const QStringList& list);
  // Gives an empty list for a null model and drops blank rows, so positions in the result may
  // differ from rows in the model: "a", "", "b" comes back as "a", "b".
  static QStringList GetModelList(QStringListModel* model);
  // Inserts a blank row at the current one, or at row 0 when none is current, and opens its
  // editor. A row left blank is dropped later by GetModelList.
  void InsertListRow(QListView* view, QStringListModel* model);
  void RemoveListRow(QListView* view, QStringListModel* model);
  void InitMonitorPathList(const QStringList& list);
  void InitCameraList(const QStringList& list);
  QStringList GetMonitorPathList() const;
  QStringList GetCameraList() const;
  void SaveCameraList();

  // Clears m_pPlayer before stopping, so a pending timer no longer matches it, and stops the
  // player before closing the file it reads from.
  void StopPlayer();

  // Life cycle and attached services.
  VNLifeCycle m_lifeCycle;
  ctkPluginContext* m_pContext = nullptr;
  VNParameters m_properties;
  VNLoggerInterface* m_pLogger = nullptr;
  VNSettingsInterface* m_pSettings = nullptr;
  // Handle of the main settings, which list the render software families and their analyzer
  // programs. The users handle below gives access to account values and installation folders.
  int m_nMainHandle = -1;
  int m_nUsersHandle = -1;
  VNUiLoaderInterface* m_pUiLoader = nullptr;
  int m_nUiLoaderInstance = -1;
  VNCommunicationInterface* m_pCommunication = nullptr;
  // Passed as the first argument of the communication calls, so it has to be set together with the
  // pointer above.
  int m_nCommunicationInstance = -1;
  VNFileWatcherInterface* m_pFileWatcher = nullptr;
  int m_nFileWatcherInstance = -1;
  VNMessagboxInterface* m_pMessagebox = nullptr;
  int m_nMessageboxInstance = -1;
  VNRenderCoreInterface* m_pRenderCore = nullptr;
  int m_nRenderCoreInstance = -1;

  // Window.
  QPointer<QWidget> m_pForm;
  QPointer<QDialog> m_pDefaultRenderForm;
  VNSettingRender* m_pSettingRender = nullptr;
  vns_shiftserver* m_pShiftServer = nullptr;
  QSettings* m_pRouteMainConfig = nullptr;
  QSettings* m_pRouteUsers = nullptr;
  QIntValidator* m_pRenderTimeoutValidator = nullptr;

  // These widget pointers are plain: unlike the QPointer to the form they do not turn null when
  // the widget is deleted. A late reply has to test m_pForm before it uses them, as
  // TriggerPoolIdResponse does.
  QListWidget* lwtConfiguration = nullptr;
  QStackedWidget* swtConfiguration = nullptr;
  QLabel* lblLogo = nullptr;
  QLabel* lblTitle = nullptr;
  QPushButton* btnApply = nullptr;
  QPushButton* btnCancel = nullptr;

  QLabel* lblSavePath = nullptr;
  QLineEdit* lneSavePath = nullptr;
  QPushButton* btnSavePath = nullptr;
  QLabel* lblProDir = nullptr;
  QLineEdit* lneProDir = nullptr;
  QPushButton* btnProDir = nullptr;
  QPushButton* btnProDirDel = nullptr;
  QLabel* lblMonitorPath = nullptr;
  QListView* lvwMonitorPath = nullptr;
  QPushButton* btnAddMonitorPath = nullptr;
  QPushButton* btnDelMonitorPath = nullptr;
  QCheckBox* chkAutoDownload = nullptr;
  QCheckBox* chkPrompt = nullptr;
  // Finish reads this box itself and not the stored setting, so a tick counts before Apply has
  // saved it.
  QCheckBox* chkPlaySound = nullptr;
  QCheckBox* chkAutoStart = nullptr;
  QCheckBox* chkAutoLogin = nullptr;
  QCheckBox* chkPrerender = nullptr;
  QCheckBox* chkRegionRender = nullptr;
  QCheckBox* chkSetArgument = nullptr;
  QCheckBox* chkInterruptSubmit = nullptr;
  QCheckBox* chkReAnalyze = nullptr;
  QCheckBox* chkUploadSceneFileOnly = nullptr;
  QCheckBox* chkCompressScene = nullptr;
  QCheckBox* chkCompressDownload = nullptr;
  QCheckBox* chkAnalysisTimeout = nullptr;
  QSpinBox* spbAnalysisTimeout = nullptr;
  QLabel* lblTimeout = nullptr;
  QCheckBox* chkRenderTimeout = nullptr;
  QLineEdit* lneRenderTimeout = nullptr;
  QLabel* lblRenderTimeout = nullptr;

  QTabWidget* tbwRenderSettings = nullptr;
  QLabel* lblTips = nullptr;
  // Column 0 holds the display name with its check box and, under Qt::UserRole, the version's id;
  // column 1 holds the folder and, under the same role, the family. The render code relies on both
  // hidden values.
  QTableWidget* twtSoftwareVersion = nullptr;
  QGroupBox* gbxCpu = nullptr;
  QLabel* lblPool = nullptr;
  // Each of the three pool boxes carries the dynamic properties "offline", "default", "key1" and
  // "key2": two entry indexes, with -1 for none, and the names its pool id and type are stored
  // under.
  QComboBox* cmbPool = nullptr;
  QLabel* lblSubTask = nullptr;
  QSpinBox* spbSubTask = nullptr;
  QGroupBox* gbxGpu = nullptr;
  QLabel* lblPoolGpu = nullptr;
  QComboBox* cmbPoolGpu = nullptr;
  QLabel* lblSubTaskGpu = nullptr;
  QSpinBox* spbSubTaskGpu = nullptr;
  QLabel* lblGraphicsCount = nullptr;
  QSpinBox* spbGraphicsCount = nullptr;
  QGroupBox* gbxCpuMax = nullptr;
  QLabel* lblPoolMax = nullptr;
  QComboBox* cmbPoolMax = nullptr;
  QLabel* lblSubTaskMax = nullptr;
  QSpinBox* spbSubTaskMax = nullptr;
  QLabel* lblCameraList = nullptr;
  QListView* lvwCameras = nullptr;
  QPushButton* btnInsertCamera = nullptr;
  QPushButton* btnDeleteCamera = nullptr;

  QLabel* lblCurrentVersion = nullptr;
  QLabel* lblCurrentVersionV = nullptr;
  QLabel* lblLatestVersion = nullptr;
  QLabel* lblLatestVersionV = nullptr;
  QPushButton* btnUpdate = nullptr;
  QCheckBox* chkAutoUpdate = nullptr;

  QLabel* lblTransferType = nullptr;
  QLabel* lblRoute = nullptr;
  QComboBox* cmbTransferType = nullptr;
  QComboBox* cmbRoute = nullptr;
  QLabel* lblTransmissonTips = nullptr;
  QStackedWidget* swtTransmisson = nullptr;
  QGroupBox* gbxRUXOUpload = nullptr;
  QGroupBox* gbxRUXODownload = nullptr;
  QRadioButton* radUploadDefaultU = nullptr;
  QRadioButton* radDownloadDefaultU = nullptr;
  QRadioButton* radUploadHighU = nullptr;
  QRadioButton* radDownloadHighU = nullptr;
  QLabel* lblUploadMaxSpeedU = nullptr;
  QLabel* lblDonwloadMaxSpeedU = nullptr;
  QSpinBox* spbUploadSpeedU = nullptr;
  QSpinBox* spbDownloadSpeedU = nullptr;
  QLabel* lblUploadTipsU = nullptr;
  QLabel* lblDownloadTipsU = nullptr;
  QLabel* lblTipsU = nullptr;
  QGroupBox* gbxAsperaUpload = nullptr;
  QGroupBox* gbxAsperaDownload = nullptr;
  QRadioButton* radUploadDefaultA = nullptr;
  QRadioButton* radDownloadDefaultA = nullptr;
  QRadioButton* radUploadHighA = nullptr;
  QRadioButton* radDownloadHighA = nullptr;
  QLabel* lblUploadMaxSpeedA = nullptr;
  QLabel* lblDonwloadMaxSpeedA = nullptr;
  QSpinBox* spbUploadSpeedA = nullptr;
  QSpinBox* spbDownloadSpeedA = nullptr;
  QLabel* lblUploadTipsA = nullptr;
  QLabel* lblDownloadTipsA = nullptr;
  QLabel* lblTipsA = nullptr;

  // Account values.
  QString m_strAccount;
  QString m_strToken;
  QString m_strCurrentVersion;
  QString m_strLatestVersion;
  QString m_strRenderOutput;
  QString m_strProDir;
  // Part of the pool keys, so an account keeps a separate pool choice for each server id.
  QString m_strServerId;
  // Filled when defaults are saved or answered in the dialog. Loading the table only clears these
  // ids and tracks the defaults by row number.
  QString m_strDefaultMaxId;
  QString m_strDefaultMayaId;
  // A row number holds only until the table is refilled; -1 means that no row is the default.
  int m_nDefaultMaxRow = -1;
  int m_nDefaultMayaRow = -1;
  // Maps a display name to a record with "path" and "guid". Versions without a folder are left
  // out, so two empty maps mean that the dialog has nothing to offer.
  VNParameters m_hsMaxInstallations;
  VNParameters m_hsMayaInstallations;
  int m_nTransferType = 0;
  bool m_bTransferTypesReceived = false;
  // Holds the scenes between ShowSettingDefaultRender and the dialog's answer, which passes them
  // to the render core.
  QStringList m_sltPendingScenes;
  QStringList m_sltCameras;
  // Null until its list is first initialised, so the slots test it; the form is the parent and
  // deletes it. The monitor model below follows the same rule.
  QStringListModel* m_pCameraModel = nullptr;
  QStringListModel* m_pMonitorModel = nullptr;

  QTimer* m_pTransferTypeTimer = nullptr;
  // 1,800,000 ms is 30 minutes.
  int m_nPollIntervalMs = 1800000;

  // A member and not a local, because the player goes on reading from it after Finish has
  // returned.
  QFile m_soundFile;
  QAudioOutput* m_pPlayer = nullptr;

  // Keyed by handle and key together, so the same key in both settings cannot mix up its values.
  QHash<QPair<int, QString>, QVariant> m_applySnapshot;

  int m_nTransferTypeChanged = -1;
  int m_nRouteChanged = -1;

  FolderChooser m_pFolderChooser = nullptr;
  QuitCall m_pQuitCall = nullptr;
  int m_nIs64BitAnswer = -1;
};
