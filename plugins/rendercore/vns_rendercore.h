#pragma once

#include <memory>

#include "vns_gate.h"
#include "vns_lifecycle.h"
#include "vns_rendercoreinterface.h"
#include "vns_rendercoresettings.h"
#include "vns_scenerecords.h"

#include <QAtomicPointer>
#include <QMap>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QReadWriteLock>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>

class QEvent;
class QThread;
class ctkPluginContext;
class VN3dsmaxInterface;
class VNCommunicationInterface;
class VNDataBaseInterface;
class VNDownloadMgr;
class VNFileTransferInterface;
class VNFileWatcherInterface;
class VNLoggerInterface;
class VNMayaInterface;
class VNSettingsInterface;
class VNSubmit;

// The render-core service: the hub of the plugin. The windows reach the
// upload list and the download lists through it; the submit workers, the
// download manager and its helpers reach the attached services, the sign-in
// values, the settings values, the gates and the upload slots through
// GetInstance().
//
// The object and all its slots live in the GUI thread. The download manager
// has a thread of its own, each submit worker too; the signals between them
// and this object are queued.
class VNRenderCore : public VNRenderCoreInterface
{
  Q_OBJECT
  Q_INTERFACES(VNRenderCoreInterface VNBaseInterface)

public:
  VNRenderCore();
  ~VNRenderCore() override;

  // The one service object of the process; null before it is built.
  static VNRenderCore* GetInstance();

  // VNBaseInterface
  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;
  int Launch(const QVariant& varInstance, const VNParameters& parameters) override;
  int Close(const QVariant& varInstance) override;

  // VNRenderCoreInterface
  void PauseSubmit(QStringList sltFile) override;
  void RecoverSubmit(QStringList sltFile) override;
  void StopSubmit(QStringList sltFile, bool bDelete) override;
  VNVariantMap* GetDownloadFiles() override;
  VNVariantMap* GetDownloadTasks() override;
  int GetJobStatus(const QString& strJobId) override;
  QVariantMap GetSubmitInfo(QString strId) override;
  QStringList GetSubmitList() override;
  int GetSubmitCount() override;
  QVariantMap GetDownloadSpeed() override;
  QVariantMap GetArgument(QString strId) override;
  void LackedFilesRechecked(QString strJobId, QVariantHash hsLackedFiles) override;
  void AddSubmitFiles(QStringList sltFile) override;

  // Whether a worker is registered under the scene path.
  bool IsInSubmitList(QString strScene) const;
  // Copies of a worker's file map (path -> size text) and upload items,
  // empty for an unknown scene; and the pack stage's gate retry and
  // archive test limit of every worker. Invokable: a test's own copy of the
  // plugin's classes reaches the plugin's through them.
  Q_INVOKABLE QVariantMap GetSubmitFileMap(QString strScene) const;
  Q_INVOKABLE QVariantMap GetSubmitUploadItems(QString strScene) const;
  Q_INVOKABLE void SetPackTimings(int nGateRetryMs, int nArchiveTestMs);

  bool eventFilter(QObject* watched, QEvent* event) override;

  // --- What the plugin's worker classes read (any thread) ---

  // Attached services; fixed once Init has run.
  VNLoggerInterface* Logger() const { return m_pLogger; }
  VNSettingsInterface* SettingsService() const { return m_pSettings; }
  // Its plugin's own context: the services Init takes through it are known
  // to the framework as the render core's, which then stops the render core
  // before them, so that its last saves still reach the settings service.
  void SetPluginContext(ctkPluginContext* pContext) { m_pOwnContext = pContext; }
  QVariant MainHandle() const { return m_varMainHandle; }
  QVariant UsersHandle() const { return m_varUsersHandle; }
  VNCommunicationInterface* Communication() const { return m_pCommunication; }
  QVariant CommunicationInstance() const { return m_varCommunication; }
  VNFileTransferInterface* FileTransfer() const { return m_pFileTransfer; }
  QVariant FileTransferInstance() const { return m_varFileTransfer; }
  VNDataBaseInterface* DataBase() const { return m_pDataBase; }
  QVariant DataBaseInstance() const { return m_varDataBase; }
  VNMayaInterface* Maya() const { return m_pMaya; }
  VN3dsmaxInterface* Max() const { return m_p3dsmax; }
  VNFileWatcherInterface* FileWatcher() const { return m_pFileWatcher; }
  VNDownloadMgr* DownloadMgr() const { return m_pDownloadMgr; }
  // The start-up table given to Init, and the program folder it names.
  VNParameters Properties() const { return m_properties; }
  QString ProgramFolder() const;
  // The users file: the account's settings and the scenes' records.
  QString UsersFilePath() const;

  // A copy of the sign-in values / settings values, taken under their lock.
  VNSignInValues SignInValues() const;
  VNRenderCoreSettings Settings() const;
  QString UserName() const;
  QString Password() const;
  QString Token() const;
  QString Studio() const;
  QString CurrentServerId() const;
  bool IsSignedIn() const;
  bool IsPrerender() const;
  bool IsCustomizedTypeTwo() const;
  // The analyzers the Maya and 3ds Max services offered since the start.
  QSet<QString> SupportedRenderers() const;
  // Whether strRenderer is an offered analyzer; never for an empty name.
  bool IsRendererSupported(const QString& strRenderer) const;

  // The three gates. A worker takes a gate with its scene path as holder
  // and gives it back with the same path.
  VNGate& AnalysisGate() { return m_gateAnalysis; }
  VNGate& CompressGate() { return m_gateCompress; }
  VNGate& UploadGate() { return m_gateUpload; }

  // The free upload slots: files that may still be handed to the
  // file-transfer service. ChangeFreeUploadCount expects its caller to hold
  // UploadCountMutex(); TakeUploadSlot does the test and the decrement in
  // one locked step.
  QMutex* UploadCountMutex() { return &m_mutexUploadCount; }
  void ChangeFreeUploadCount(int nDelta);
  int FreeUploadCount() const;
  bool TakeUploadSlot();

  // A line to the logger with level 128 and category "default".
  void Log(const QString& strText) const;
  // Takes a submitted scene's record out of the users file and saves the
  // file before it returns (any thread): once the service has its job, a
  // kill of the client must not bring the scene back to be submitted again.
  // nOwner is the worker the record was handed to; a record the user
  // removed meanwhile, or handed to a later worker, is not touched.
  bool ForgetSubmitted(const QString& strRecord, quintptr nOwner);
  // Keeps in the record what a scene's submission sent and what came of it
  // (VNSubmitExchange's text), saved at once in the same way: before a
  // submit request leaves and whenever a kind of job is settled. The check
  // that the record is still the worker's, the write and the save run
  // under one lock with the user's removal of the scene.
  using RecordResult = VNSceneRecords::WriteResult;
  static constexpr RecordResult RecordSaved = VNSceneRecords::RecordSaved;
  static constexpr RecordResult RecordFailed = VNSceneRecords::RecordFailed;
  static constexpr RecordResult RecordGone = VNSceneRecords::RecordGone;
  RecordResult RecordExchange(const QString& strRecord, const QString& strExchange, quintptr nOwner);
  // A worker's own end (its finish), in the GUI thread. The worker names
  // itself: sender() walks every connection made to this object, and
  // hundreds of workers ending together made that quadratic. The ends of
  // pauses are queued and handled a few at a time; Finish ends at once.
  void EndSubmit(VNSubmit* pWorker, const QString& strFile, bool bFinish);
  // The wall clock the submission records its sends with (ms since 1970);
  // tests move it.
  static qint64 WallClockMs();
  Q_INVOKABLE void SetWallClockOffset(qint64 nOffsetMs);
  // The jobs the service made for this client's submissions, of any scene
  // and kind (any thread): a search never takes one of them for another.
  void ClaimJobs(const QStringList& sltJobs);
  bool IsClaimedJob(const QString& strJob) const;

  // Timings the tests shorten: the next-job period and restore delay, the
  // analyzer delay after a settings read, and how long the end of the
  // render core waits for the workers' threads (removing a scene does not
  // wait for its worker).
  Q_INVOKABLE void SetTimings(int nNextJobMs, int nRestoreMs, int nAnalyzerMs, int nDeleteWaitMs);
  // The submit workers' stage waits (VNStageTimers keys); a test's own
  // copy of the plugin's classes cannot reach the plugin's timers directly.
  Q_INVOKABLE void SetStageTimings(QVariantMap mapTimings);

signals:
  void initialDownloadMgr();
  void fileList(QStringList sltFile);
  void jobIdType(QVariantMap mapJobIdType);
  void initialSubmit(QString strFile);
  void pauseSubmit(QString strFile);
  void recoverSubmit(QString strFile);
  void pauseDownload(QStringList sltJobId);
  void recoverDownload(QStringList sltJobId);
  void deleteDownload(QStringList sltJobId);
  void reDownload(QStringList sltJobId);
  void reDownloadFiles(QStringList sltFiles);
  void clearDownloadTask();
  void setDownloadPriority(QString strJobId, int nPriority);
  void downloadLackedFiles(QStringList sltJobId);
  void downloadsettingsChanged(bool bAutoDownload, bool bZipDownload);
  void downloadOutputPathChanged(QString strOutputPath, int nSubDir);
  void submit(QString strId);
  void uploadRetryOption(QString strJobId, bool bOk);
  void lackTextureOption(QString strJobId, bool bOk);
  void logout();
  void quitSave();
  void login(QString strServer);

public slots:
  void TriggerManualDownload(QVariantMap mapJobIdType);
  void GetRenderOutput(VNParameters parameters);
  void GetCompressRenderOutput(VNParameters parameters);
  void GetCompressRenderOutputList(VNParameters parameters);
  void Copysame(VNParameters parameters);
  void Decompress(VNParameters parameters);
  void DecompressStatus(VNParameters parameters);
  void Submit(VNParameters parameters);
  void ListJobs(VNParameters parameters);
  void JobInfo(VNParameters parameters);
  void Finish(QString strFile, bool bFinish);

  void UploadRetryOption(QString strJobId, bool bOk) override;
  void LackTextureOption(QString strJobId, bool bOk) override;
  void Submit(QString strId) override;
  void SetArgument(QString strId, QVariantMap mapData) override;
  void SetCurrentGroupId(QString strGroupId) override;
  void DeleteDownload(QStringList sltJobId) override;
  void RecoverDownload(QStringList sltJobId) override;
  void PauseDownload(QStringList sltJobId) override;
  void ReDownload(QStringList sltJobId) override;
  void ReDownloadFiles(QStringList sltFileId) override;
  void ClearDownloadTask() override;
  void DownloadLackedFiles(QStringList sltJobId) override;
  void SetDownloadPriority(QString strJobId, int nPriority) override;
  VNStringList* GetDownloadIndex() override;
  void Quit(QStringList lstChecked) override;

  void TriggerFileList(QStringList sltFile);
  // bTakenOver: the watch folder took the index file from a silent owner.
  void TriggerFileChangeList(QStringList sltList, QString strIndex, bool bTakenOver = false);
  void TriggerNextJob();
  void TriggerSignInResponse(int nRet, QVariantMap mapData);
  void TriggerSignOutResponse(int nRet, QVariantMap mapData);
  // Requests the communication service dropped unsent (a sign-out takes
  // what waits behind it): per owner, their identifiers.
  void TriggerRequestsWithdrawn(QVariantMap mapWithdrawn);
  void TriggerUserInfoResponse(int nRet, QVariantMap mapData);
  void UpdateSettings();
  void UpdateAnalyzer();
  void TransferFinished(QString strChecksum);
  void TransferError(QString strChecksum, QString strMsg);
  // Starts a worker that needs no analysis with a result made elsewhere;
  // refused when nobody is signed in, the list is full or the scene listed.
  void PluginAnalysisResult(QString strScene, QVariantMap mapAnalysisResult);

private:
  int AttachPlugins();
  // The scenes of a drop that may be listed; those that a listed scene (or
  // one before them in the drop) holds back go to sltHeld, the scene in
  // their way to sltListed.
  QStringList FilterDroppedScenes(const QStringList& sltFile, QStringList& sltHeld, QStringList& sltListed) const;
  QStringList FilterWatchScenes(const QStringList& sltFile) const;
  bool IsSubmitListFull() const;
  // fnPrepare sets what the worker needs before its thread runs.
  VNSubmit* CreateSubmitWorker(const QString& strScene, int nStartMode,
                               const std::function<void(VNSubmit*)>& fnPrepare = nullptr);
  void DeleteLocalTask(const QString& strScene);
  // What a worker sends: false for a worker whose row is gone or being
  // deleted; else the request carries its scene as its owner.
  bool OwnWorkerRequest(VNParameters& parameters);
  // The scene's requests that wait in the communication service stay
  // unsent; returns their identifiers.
  QStringList WithdrawRequests(const QString& strScene);
  // Submits of the scene that never left: its record, and its worker while
  // there is one, say so.
  void TakeBackSends(const QString& strScene, const QStringList& sltIdentifiers);
  // A row's end: its record taken from the worker (and removed, for a
  // finished submission), the row gone.
  void EndRow(const QString& strFile, bool bFinish);
  // Ends the next few paused rows of m_lstPausedEnds.
  void EndPausedRows();
  void RestoreScenes();
  // The scenes of the records read at the sign-in, listed a batch at a
  // time, and what the batches so far held back and added.
  struct RestoreRun
  {
    QList<VNSceneRecords::Restore> lstRestores;
    QString strGroup;
    int nSerial = 0;
    int nNext = 0;
    int nAdded = 0;
    QStringList sltHeld;
    QStringList sltListed;
  };
  // Lists the next batch of the run's scenes, each as its record says it
  // came, and leaves the rest to a later turn of the event loop: hundreds
  // listed at once would hold the window for their whole time.
  void RestoreNow(const std::shared_ptr<RestoreRun>& run);
  // Pauses the scene's worker alone (every worker for an empty name) and
  // tells whoever watches pauseSubmit.
  void PauseWorker(const QString& strScene);
  // How a scene came to the list, for its record and its worker.
  enum Origin { FromDrop, FromWatch, FromPlugin, FromRecord };
  // Lists a scene with its record: the record read (or, for a scene without
  // one, written with what brings it back) and handed to its worker, under
  // the records' lock. fnPrepare sets the rest before its thread runs.
  VNSubmit* AddScene(const QString& strScene, int nStartMode, const QVariantMap& mapOrigin,
                     const std::function<void(VNSubmit*)>& fnPrepare);
  QVariant UsersValue(const QString& strKey) const;
  QVariant MainValue(const QString& strKey) const;

  VNLifeCycle m_lifeCycle;
  ctkPluginContext* m_pContext = nullptr;
  ctkPluginContext* m_pOwnContext = nullptr;
  VNParameters m_properties;

  // Attached in Init (GUI thread) before any worker exists; read-only after.
  VNLoggerInterface* m_pLogger = nullptr;
  VNSettingsInterface* m_pSettings = nullptr;
  QVariant m_varMainHandle;
  QVariant m_varUsersHandle;
  VNCommunicationInterface* m_pCommunication = nullptr;
  QVariant m_varCommunication;
  VNFileWatcherInterface* m_pFileWatcher = nullptr;
  QVariant m_varFileWatcher;
  VNMayaInterface* m_pMaya = nullptr;
  QVariant m_varMaya;
  VN3dsmaxInterface* m_p3dsmax = nullptr;
  QVariant m_var3dsmax;
  VNFileTransferInterface* m_pFileTransfer = nullptr;
  QVariant m_varFileTransfer;
  VNDataBaseInterface* m_pDataBase = nullptr;
  QVariant m_varDataBase;

  // Guards m_signIn, m_settings, m_setRenderers and m_bCustomizedTypeTwo:
  // written in the GUI thread, read by the workers' threads.
  mutable QReadWriteLock m_lockValues;
  VNSignInValues m_signIn;
  VNRenderCoreSettings m_settings;
  QSet<QString> m_setRenderers;
  bool m_bCustomizedTypeTwo = false;

  // GUI thread only.
  bool m_bDownloadMgrStarted = false;
  QString m_strCurrentGroupId;
  QStringList m_sltRestoredScenes;
  // Counts the restores begun and the sign-outs: a batch left of an
  // earlier one lists nothing.
  int m_nRestoreSerial = 0;
  QSet<QString> m_setRestoredGroups; // scene groups restored in this process
  QMap<QString, VNSubmit*> m_mapSubmits;
  QMap<QString, QThread*> m_mapThreads;
  QTimer m_timerNextJob;
  // Paused workers whose rows are still to end (scene, worker), in order.
  QList<QPair<QString, VNSubmit*>> m_lstPausedEnds;
  QTimer m_timerPausedEnds;
  int m_nNextJobMs = 3000;
  int m_nRestoreMs = 3000;
  int m_nAnalyzerMs = 500;
  int m_nDeleteWaitMs = 30000;

  VNGate m_gateAnalysis;
  VNGate m_gateCompress;
  VNGate m_gateUpload;
  mutable QMutex m_mutexUploadCount; // guards m_nFreeUploadCount
  int m_nFreeUploadCount = 10;
  mutable QMutex m_mutexClaims; // guards m_setClaimedJobs
  QSet<QString> m_setClaimedJobs;
  // The scene records, their owners and their saves; the workers write
  // through it from their threads, under its own lock.
  VNSceneRecords m_records;

  QThread* m_pDownloadThread = nullptr;
  VNDownloadMgr* m_pDownloadMgr = nullptr;
};
