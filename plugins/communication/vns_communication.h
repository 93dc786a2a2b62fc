#pragma once

#include "vns_communicationinterface.h"
#include "vns_lifecycle.h"

#include <QHash>
#include <QList>
#include <QMutex>

class QThread;
class QTimer;
class ctkPluginContext;
class VNLoggerInterface;
class VNRequest;
class VNSettingsInterface;

// The web service client. Request operations copy the caller's table, add the
// command word and URL, and leave it to the request worker on its own thread;
// the answers come back as this object's response signals. It also runs the
// storage back end's sign-in and root-path chain by itself.
class VNCommunication : public VNCommunicationInterface
{
  Q_OBJECT
  Q_INTERFACES(VNCommunicationInterface VNBaseInterface)

public:
  VNCommunication();
  ~VNCommunication() override;

  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;

  int SignIn(const QVariant& varInstance, const VNParameters& parameters) override;
  int SignOut(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetUserinfo(const QVariant& varInstance, const VNParameters& parameters) override;
  int Unzip(const QVariant& varInstance, const VNParameters& parameters) override;
  int StopJobs(const QVariant& varInstance, const VNParameters& parameters) override;
  int DeleteJobs(const QVariant& varInstance, const VNParameters& parameters) override;
  int RecoverJobs(const QVariant& varInstance, const VNParameters& parameters) override;
  int RestartJobs(const QVariant& varInstance, const VNParameters& parameters) override;
  int PauseJobs(const QVariant& varInstance, const VNParameters& parameters) override;
  int FullRender(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetJobList(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetJobListGuid(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetFileList(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetJobInfo(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetFrames(const QVariant& varInstance, const VNParameters& parameters) override;
  int SkipFrame(const QVariant& varInstance, const VNParameters& parameters) override;
  int ResetFrame(const QVariant& varInstance, const VNParameters& parameters) override;
  int SubmitScene(const QVariant& varInstance, const VNParameters& parameters) override;
  int CopySame(const QVariant& varInstance, const VNParameters& parameters) override;
  int GroupOps(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetAuthKey(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetProjectList(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetPoolId(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetSubCenterList(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetRootPath(const QVariant& varInstance, const VNParameters& parameters) override;
  int CreateFolder(const QVariant& varInstance, const VNParameters& parameters) override;
  int SignInQuillnest(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetLatestVersion(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetRenderOutput(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetCompressRenderOutput(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetCompressRenderOutputList(const QVariant& varInstance, const VNParameters& parameters) override;
  int SetJobPriority(const QVariant& varInstance, const VNParameters& parameters) override;
  int RestartFailedFrames(const QVariant& varInstance, const VNParameters& parameters) override;
  int AllowedTransferType(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetMultiJobInfo(const QVariant& varInstance, const VNParameters& parameters) override;
  int Decompress(const QVariant& varInstance, const VNParameters& parameters) override;
  int DecompressStatus(const QVariant& varInstance, const VNParameters& parameters) override;
  int GetAsperaInfo(const QVariant& varInstance, const VNParameters& parameters) override;
  QStringList Withdraw(const QVariant& varInstance, const VNParameters& parameters) override;

  // Logs the client's own requests of an owner that were taken back
  // unsent, in the order they were placed; per owner, their identifiers.
  QVariantMap Withdrawn(QList<VNParameters> withdrawn) const;
  // Through the logger service, as every line of this plugin: level 128,
  // category "requestreply". Safe from any thread.
  void Log(const QString& strText) const;
  // How long the worker waits for a reply before it reports the request as
  // failed; safe from any thread.
  int RequestTimeoutMs() const;

signals:
  void initialRequst();

public slots:
  void UpdateSettings();
  void TriggerGetSubCenterList(int nRet, QVariantList lstData);
  void TriggerSignInQuillNest(int nRet, QVariantMap mapData);
  void TriggerRootPathResponse(int nRet, QVariantMap mapData);
  void RequestRootPath();
  void RequestSignInQuillnest();

private slots:
  void StopStorageRetries();
  void RetryStorageStep();

private:
  friend class VNRequest;

  enum Placement { PLACE_BACK, PLACE_FRONT, PLACE_JOB_LIST, PLACE_USER_INFO };
  enum BaseUrl { BASE_WEB, BASE_STORAGE, BASE_STORAGE_LOGIN, BASE_AUTH };
  enum StorageStep { STEP_NONE, STEP_SIGN_IN, STEP_ROOT_PATH };

  int AttachPlugins();
  QString Url(BaseUrl base, const QString& strPath) const;
  QString StorageUserUrl(const char* strFormat) const;
  int Place(const VNParameters& parameters, const char* strCmd, const QString& strUrl,
            Placement placement = PLACE_BACK, bool bGet = false);
  void ScheduleStorageRetry(StorageStep step);

  VNLifeCycle m_lifeCycle;
  ctkPluginContext* m_pContext = nullptr;
  QVariant m_varMainHandle;
  QVariant m_varUsersHandle;
  VNSettingsInterface* m_pSettings = nullptr;
  VNLoggerInterface* m_pLogger = nullptr;
  VNParameters m_properties;

  // Guards the addresses below: settings changes write them on the GUI
  // thread while callers on any thread build URLs from them.
  mutable QMutex m_settingsMutex;
  QString m_strWebUrl;
  QString m_strStorageLoginUrl;
  QString m_strStorageUrl;
  QString m_strAuthUrl;
  QString m_strStorageAppKey;
  QString m_strUdtServer;
  QString m_strUdtPort;
  QString m_strCurrentServer;
  // How long a request may go without a byte either way when the main
  // configuration sets no other limit ("vns.web/requesttimeout", seconds).
  static constexpr int DEFAULT_REQUEST_TIMEOUT_MS = 30000;
  int m_nRequestTimeoutMs = DEFAULT_REQUEST_TIMEOUT_MS;

  QString m_strSubCenterId;

  // Guards the request queue, both pending requests, the client's own
  // requests held back, what was withdrawn, m_bSendScheduled and the login
  // name, password and user name (shared with the request thread).
  mutable QMutex m_mutex;
  QList<VNParameters> m_queue;
  QList<VNParameters> m_backgroundWaiting;
  // Requests placed so far (each carries its number as "placed"), and the
  // client's own requests with an owner that the request thread has taken
  // out of the queue, the pending slot or the lane and not sent yet, by
  // number: a withdrawal takes them from here too, and the request thread
  // sends only what it still finds here.
  qint64 m_nPlaced = 0;
  QHash<qint64, VNParameters> m_inTransit;
  VNParameters m_pendingJobList;
  VNParameters m_pendingUserInfo;
  // True while the worker's send timer runs or a wake-up is on its way, so
  // that only the first request into an empty queue wakes the worker.
  bool m_bSendScheduled = false;
  QString m_strLoginName;
  QString m_strPassword;
  QString m_strUserName;

  VNRequest* m_pRequest = nullptr;
  QThread* m_pThread = nullptr;

  // The storage chain, GUI thread only.
  QString m_strAccessToken;
  QString m_strAccessId;
  QTimer* m_pRetryTimer = nullptr;
  StorageStep m_retryStep = STEP_NONE;
  int m_nRetryDelay = 0;
};
