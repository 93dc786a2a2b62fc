#pragma once

#include "vns_global.h"
#include "vns_scenefolders.h"
#include "vns_submitexchange.h"
#include "vns_submittypes.h"

#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QVariantHash>
#include <QVariantMap>

#include <functional>

class QSettings;
class QTimer;
struct VNJobInput;
class vns_assfileparser;
class VNSubmitLookup;

// Where a submission stands ("status" of an upload-list row).
enum SUBMIT_STAGE {
  SS_WAIT = 0,          // waiting for its turn
  SS_ANALYZE = 1,       // the Maya or 3ds Max service analyses the scene
  SS_COMPRESS = 2,      // 7-Zip packs the scene
  SS_CHECKSUM = 3,      // file sizes and lists are gathered
  SS_COPYSAME = 4,      // the service is asked which files it holds
  SS_UPLOAD = 5,        // files are uploaded
  SS_DECOMPRESS = 6,    // the service unpacks the archive
  SS_SUBMIT = 7,        // the job is submitted (or held for the user's arguments)
  SS_WAIT_UPLOAD = 8,   // another scene holds the upload gate
  SS_WAIT_COMPRESS = 9  // another scene holds the compress gate
};

// Why a submission stopped ("errorCode" of an upload-list row): the stage it
// stopped in, or 9 for a scene that cannot be submitted at all.
enum SUBMIT_ERROR_CODE {
  SEC_NONE = 0,
  SEC_ANALYZE = 1,
  SEC_COMPRESS = 2,
  SEC_CHECKSUM = 3,
  SEC_COPYSAME = 4,
  SEC_UPLOAD = 5,
  SEC_DECOMPRESS = 6,
  SEC_SUBMIT = 7,
  SEC_SCENE = 9
};

// One scene's way from the upload list to a render job on the service. The
// render core creates one worker per scene in the GUI thread and moves it to
// a thread of its own; from then on every slot runs there. A failed stage
// does not end the worker: it stores its message and code and rests until
// the user retries, pauses or removes the scene. Only finish ends it.
//
// The GUI thread reads the upload-list row and the submit arguments while
// the worker's thread changes them: both sides go through m_mutexState.
// Calls that change the worker's state from another thread (SetArgument,
// HandleLackedFilesRechecked) are carried out queued in the worker's thread.
class VNSubmit : public QObject
{
  Q_OBJECT
  friend class tst_Submit;
  friend class tst_SubmitTransfer;

public:
  VNSubmit(QString strScene, QString strGroupId);
  ~VNSubmit() override;

  // Set by the render core before the worker's work starts.
  void SetStartMode(int nStartMode);
  int StartMode() const;
  void SetStartFrame(int nFrame);
  void SetEndFrame(int nFrame);
  // A watch-folder scene's list as the watch folder reported it (or its
  // record keeps it): its files, then its index file, which is set here
  // once and never taken from the files again.
  void SetFileList(const QStringList& sltFiles);
  // The watch-folder index file of this scene; empty for other scenes.
  QString IndexFile() const;
  // Its index file reported again (GUI thread). Only a scene that holds
  // neither a file list nor an index file (listed from a record that lost
  // its list) takes the report: its files, its last entry as the index
  // file, and its frame range. A scene that holds its list keeps it and its
  // range.
  void TakeFileList(const QStringList& sltFiles, int nStartFrame, int nEndFrame);
  void SetAnalysisResult(const QVariantMap& mapResult);
  // The users-file key that brings the scene back at the next start, and
  // the render core's mark of this worker as the record's writer.
  void SetSceneRecord(const QString& strRecord, quintptr nOwner);
  // What the scene's submission sent before, from its record: accepted
  // kinds are not submitted again, a kind sent without an answer is
  // searched for before anything else is done, and failed or refused ones
  // wait for the user. bDamaged: the record did not read whole; nothing is
  // taken from it, and the scene waits for the user.
  // bDroppedAgain: the user listed the scene again after deleting it; a
  // failed or refused kind then goes as at the user's "Continue submit".
  void SetExchange(const VNSubmitExchange& exchange, bool bDamaged = false, bool bDroppedAgain = false);

  QString SceneFile() const { return m_strSceneFile; }
  QString JobId() const { return m_strJobId; }
  QString SceneType() const { return m_strSceneType; }

  int GetStatus() const;
  // The next-job timer's hand-over of a turn, in the GUI thread: true when
  // the worker waited for one (stage 0, not paused, not started yet) and is
  // marked started now, before its initialSubmit is even delivered; a start
  // that cannot take its gate gives the turn back.
  bool ClaimTurn();
  void ReturnTurn();
  // The speed text of a rate in bytes a second.
  QString FormatSpeed(qint64 nBytesPerSecond) const;
  // The upload-list row, one consistent copy. What it says counts as shown
  // to the user from then on.
  QVariantMap GetSubmitInfo() const;
  // The user's "Continue submit" on this row (GUI thread), noted as it is
  // made: a notice that waits for the user's word is taken only by a
  // click made after the row showed it.
  void NoteClick();
  // The submit arguments, one consistent copy.
  QVariantMap GetArgument() const;
  void DeleteTask(QString strScene);
  // Submits of the scene that never left the client, by their requests'
  // identifiers: the kinds they were for are what they were before them,
  // and the row names them until the user's word.
  void TakeBackSends(const QStringList& sltIdentifiers);
  // The user deleted the scene from the upload list (GUI thread): a
  // watch-folder scene then ends its index file as a submission does.
  void MarkDeletedByUser();
  bool DeletedByUser() const;
  // Whether the user is asked for the arguments before this submit.
  bool ArgumentsAsked() const;
  bool HoldForArguments();
  void ClampUploadSpeed(qint64& nSpeed) const;

  // The job description of the submit request's "job" field, built from one
  // copy of the worker's values and the render core's settings; the roots
  // of the paths they convert join the root set.
  QVariantMap BuildMaxParameters();
  QVariantMap BuildMayaParameters(const QVariantList& lstLayers);
  QByteArray BuildArnoldParameters();
  QString RemoteCachePath(QString strPath);
  QList<QVariant> GetCamera(const QList<QVariant>& cameras, QString strFlag);
  QString FindRenderName(QString strName) const;
  QString FindSoftwareName(QString strText) const;
  QString ReadMayaProduct(QString strScene) const;

  // Read-only copies of the file map (local path -> size text) and the
  // upload items (local path -> UploadItem), taken under the row lock.
  QMap<QString, QString> FileMap() const;
  QVariantMap UploadItems() const;
  // The compress gate's retry period and the archive test's time limit of
  // every worker (tests shorten them).
  static void SetPackTimings(int nGateRetryMs, int nArchiveTestMs);

signals:
  void submitJobs(QStringList lstJobs, QString strTime);
  void finish(QString strFile, bool bFinish);
  void copysameRequest(VNParameters parameters);
  void decompressRequest(VNParameters parameters);
  void decompressStatusRequest(VNParameters parameters);
  void submitRequest(VNParameters parameters);
  // A search of the account's jobs (the job list request whose answer only
  // the submit workers read).
  void jobListRequest(VNParameters parameters);
  // One job's details; the answer's identifier tells it from the windows'.
  void jobInfoRequest(VNParameters parameters);
  void checksum();
  void removeTxtFile(QString strFile);

public slots:
  void InitialSubmit(QString strFile);
  void Pause(QString strFile);
  void Recover(QString strFile);
  void Submit(QString strId);
  void LackTextureOption(QString strJobId, bool bOk);
  void TriggerError(QString strId, VN_SUBMIT_ERROR nError, QString strMsg);
  void AnalyzeProgress(QString strJobId, bool bChanged);
  bool IsPause() const;
  bool CheckFinish();
  void RemoveTxtFile();
  // Both run in the worker's thread; called from another thread they are
  // queued there.
  void SetArgument(QVariantMap mapData);
  void HandleLackedFilesRechecked(QString strJobId, QVariantHash hsLackedFiles);

private slots:
  void Analyze();
  void PreHandleAanlysisResult();
  void Compress();
  void Compress(QString strFile);
  void Checksum();
  void ChecksumAndCopy();
  void Copysame();
  void Upload();
  void CheckCanBeUploaded();
  void Decompress();
  // The job submit.
  void Submit();
  void TriggerUpload();
  void CaculateSpeed();
  void CheckDecompressStatus();
  void Clean();
  void TriggerCopySameResponse(int nRet, QVariantMap mapData);
  void TriggerSubmitResponse(int nRet, QVariantMap mapData);
  void TriggerJobListResponse(int nRet, QVariantMap mapData);
  void TriggerJobInfoResponse(int nRet, QVariantMap mapData);
  void TriggerDecompressResponse(int nRet, QVariantMap mapData);
  void TriggerDecompressStatusResponse(int nRet, QVariantMap mapData);
  void ProcessStarted();
  void ProcessReadyRead();
  void CompressError(QProcess::ProcessError error);
  void CompressFinished(int exitCode, QProcess::ExitStatus exitStatus);
  void ArchiveTested(int exitCode, QProcess::ExitStatus exitStatus);
  void ArchiveTestTimedOut();
  void TriggerAssResult(QSet<QString> setResult, QSet<QString> missingFiles);
  void TransferFinished(QString strId);
  void TransferError(QString strId, QString strMsg);
  void TotalUploadSpeed(QString strId, double fSpeed);
  void UploadProgress(QString strId, qint64 nSent, qint64 nTotal);

private:
  // A fixed message is kept as written (marked with QT_TR_NOOP): the window
  // shows it in its language of the moment, after a switch too.
  void SetError(const QString& strMessage, int nCode);
  void ClearError();
  void SetProgress(int nProgress, int nStage);
  void SetStartTimeNow();
  bool IsPaused() const;
  bool IsInterrupted() const;
  // Transfer stages (vns_submit_transfer.cpp).
  QString CheckRemotePath(const QString& strFile) const;
  void FinishCheck();
  // What follows when no file is left to upload: unpack, submit or hold.
  void AfterTransfer();
  void UploadCompletion();
  qint64 UpdateSentSize();
  static qint64 SumSentSize(const QVariantMap& mapItems);
  qint64 SumExistSize() const;
  void RetryDecompress(int& nRetry);
  // Stops the upload stage with code 5 and gives the gate back; what is
  // left waits in the upload list for the user's retry. StopUnreadable is
  // the stop for a local file that is gone or cannot be read.
  void StopUpload(const QString& strMessage);
  // The upload after a pause: its timers again, its total as it was.
  void ResumeUpload();
  void StopUnreadable(const QString& strFile);
  void SetRowMessage(const QString& strMessage);
  void SetSpeedText(const QString& strSpeed);
  // Records a file whose remote path is unusable as missing.
  void ReportUnsendable(const QString& strFile, const QString& strWhy);
  void AddUploadItems(const QVariantMap& mapItems, const QMap<QString, QString>& mapKeys,
                      const QStringList& sltUnsendable);
  // What an upload-list builder makes of one file of the map: nothing, a
  // file that cannot be sent, or an upload of strKey (the local name the
  // transfer uses) to strTo.
  struct UploadPlan
  {
    enum Kind { Skip, Unsendable, Send } kind = Skip;
    QString strKey;
    QString strTo;
  };
  // One pass over the file map, each file planned by planOf; the items
  // replace the worker's upload list.
  void BuildUploadList(const std::function<UploadPlan(const QString&)>& planOf, int nRetry);
  // The fields of a submit request that are not the kind's own.
  VNParameters SubmitRequest() const;
  // Whether a kind is settled or under way: accepted, sending or
  // unconfirmed. "Continue submit" sends only the others.
  bool KindBusy(const QString& strKind) const;
  // Whether any kind of the scene is queued, waiting for its record's
  // save, sending or searched: the submit is under way, and nothing starts
  // another.
  bool SubmitUnderWay() const;
  // Under m_mutexState: the worker stopped at an error, or holds for the
  // user's word (arguments, lacked textures); no stage of it runs.
  bool StoppedLocked() const;
  // Whether the user's "Continue submit" is taken now: the worker is
  // stopped and no submit of it is under way. The one gate of the user's
  // word, for a click repeated or come while the service is asked.
  bool TakesContinue() const;
  // The kinds about to be sent wait in the exchange as queued, each with
  // its "job" text (mapJobs, by kind): the one list of what is to leave.
  void QueuePending(const QMap<QString, QByteArray>& mapJobs);
  // The scene file and every file of the map as they are now (paths,
  // sizes, times), as one digest.
  QString FilesIdentity() const;
  // The user's word on a row that told of a job taken in place of a send:
  // each such kind is sent anew, its job kept as an earlier send's.
  void SendTakenAnew();
  // Brought back without its file: failed kinds are searched once more.
  void SearchAgainForFailed();
  // The row's message and notice as the exchange and the record say.
  // The candidates whose details could not be read before these failed kinds failed.
  QStringList FailedUnread(const QStringList& sltFailed) const;
  void ShowExchange();
  // An answer to a send that is not the kind's current one: its job is the
  // kind's when the kind has none, else a second job shown on the row.
  void LateAnswer(const QString& strKind, int nSend, int nRet, const QStringList& sltJobs, bool bMade);
  // Brought back from a record: what the start does before anything else;
  // true when the worker goes no further now.
  bool StartFromRecord(int nStartMode);
  // A submit left waiting for its record to be saved goes again.
  void RetryPendingSend();
  // What of an analysed scene would be sent without an image size above 0:
  // the scene's fields by their analysis keys, layers and cameras by name.
  QStringList ImageSizesNotSet() const;
  // Stops the scene with its row's message when ImageSizesNotSet names
  // anything, nCode the stage it stops in.
  bool StopWithoutImageSize(int nCode);
  QString AnalysisSizes() const;
  // The submit requests go once a search said which jobs of the scene's
  // name the service holds already (sltJobs, newest first), each kind
  // entered in the record first; without a web service they go at once.
  void SendPendingSubmits(const QStringList& sltJobs, bool bComplete);
  void ConnectLookup();
  // The search's timing from the render core's settings.
  void PrepareLookup();
  void RequestJobList(const QString& strIdentifier, int nPage, int nPageSize);
  // The pool ids of the settings: a job shown in another kind's pool is not this kind's.
  void PrepareLookupPools();
  // The jobs a record brought back are this client's.
  void ClaimRecordedJobs();
  void RequestJobDetail(const QString& strIdentifier, const QString& strJob);
  // A submit accepted, by its answer or by a search: recorded, claimed and
  // handed on.
  // after: the state the kind goes on in (a later send still out stays
  // awaited); the record is saved once, in that state.
  void AcceptJobs(const QString& strKind, const QStringList& sltJobs,
                  VNSubmitExchange::State after = VNSubmitExchange::Accepted);
  bool AllSubmitsAccepted() const;
  // The row says what came of the submission until the user's word: a
  // second job, jobs held beside a new one, or a silent owner's job taken.
  bool HeldForUser() const;
  // The record written at once (or taken out once every kind has its job);
  // false when it could not be saved (or no longer belongs to this worker).
  bool RecordExchange();
  // Kinds sent without an answer: the service's jobs are searched for them,
  // and the row says that the client waits for the service.
  void BeginConfirm();
  void ConfirmEnded();
  // strBrief: the few words the row's cell shows, its tool tip the whole notice.
  void SetNotice(const QString& strNotice, const QStringList& sltArgs = QStringList(),
                 const QString& strBrief = QString());
  // A fixed message with arguments the window fills in its language.
  void SetErrorArgs(const QString& strMessage, const QStringList& sltArgs, int nCode);
  // What follows once every submit request of the scene has its answer.
  void EndSubmits();
  // Goes on from nStage after a pause (bAfterStop false) or a stop (true).
  void ResumeStage(int nStage, int nStartMode, bool bAfterStop);

  QString ReadAnalyzer() const;
  bool DeriveRemotePaths();
  void RefuseScenePath();
  void ParseOtherFiles();
  void AddResultFiles(const QString& strList, const QString& strKey);
  // False for an existing file that the scene may not take (logged, and
  // listed missing once the lists are built); true otherwise.
  bool AdmitListedFile(const QString& strPath);
  void MergeRefusedFiles();
  void AddImageListFiles(const QString& strImageList);
  void ReadImageList(const QString& strImageList, QStringList& sltExisting, QStringList& sltMissing);
  void AddMayaMissingFiles();
  void RunAssParser(const QStringList& sltAssFiles);
  // The scene's project folders: the settings' and the analysis' own.
  QStringList ProjectFolders() const;
  // Whether the file map holds strPath under any spelling of it.
  bool InFileMap(const QString& strPath) const;
  void RebuildMapIndex();
  bool IsSceneFile(const QString& strPath) const;
  void PutFile(const QString& strPath, qint64 nSize);
  void MergeMissingFiles(const QStringList& sltMissing);
  // The upload items of the map's files, by scene type; each leaves the
  // file map as it is when it has nothing to add.
  void BuildMaxUploadList();
  void BuildMayaUploadList();
  void BuildFileUploadList();
  // A file check answer that is not the scene's own.
  void HandleFileCheckResponse(int nRet, const QVariantMap& mapData);
  // The request fields of one file of a file check.
  void AddCheckFile(VNParameters& parameters, int nIndex, const QString& strRemote, qint64 nSize, qint64 nTime) const;
  QString StudioPath(const QString& strRemote) const;
  QString SevenZipProgram() const;
  void StopPackProcesses();
  void FailCompress(const QString& strMessage, const QString& strLogged);
  void ReleaseCompressGate();
  void CheckRemoteScene();
  void ParseAnalysisArguments();
  void ParseMaxCameras();
  void GetMayaAnalyzeErrors(const QString& strKey);
  void GetMaxAnalyzeErrors(const QString& strKey);
  QString OutputFormat(const QString& strImageFormat) const;
  void ApplyArgument(const QVariantMap& mapData);
  void ApplyLackedFiles(const QVariantHash& hsLackedFiles);
  void ReleaseAnalysisGate();
  bool TakeAnalysisGate();
  VNJobInput JobValues() const;
  void Log(const QString& strText, const QString& strCategory = QStringLiteral("default")) const;
  void Connect();
  // The start of the work, however it was reached.
  void StartWork();
  // The scene's job id: its path and its file's time.
  void DeriveJobId();
  // A step that lets the thread's events run (the file lists, the .ass
  // parser, the watch-folder list) is not entered again by them: a slot
  // that would start or resume a step while one runs is carried out once it
  // has ended. DeferWhileBusy is true when it took fnCall for later.
  class BusyStep
  {
  public:
    explicit BusyStep(VNSubmit* pWorker);
    ~BusyStep();
    BusyStep(const BusyStep&) = delete;
    BusyStep& operator=(const BusyStep&) = delete;

  private:
    VNSubmit* m_pWorker;
  };
  bool DeferWhileBusy(std::function<void()> fnCall);
  // Creates strMarker (index file + ".E"), which tells every scanner of the
  // watch folder that the index file is done with.
  void WriteEndMarker(const QString& strMarker) const;

  // What Connect made between this worker and the render core and its
  // services (GUI thread only). DeleteTask cuts these one by one: cutting
  // every link of a service to this worker walks the links of every worker.
  QList<QMetaObject::Connection> m_lstServiceLinks;
  QStringList m_lstFiles;
  QStringList m_lstImageSuffix;
  QStringList m_lstRenders;
  QStringList m_lstExistFiles;
  QString m_strJobId;
  QString m_strSceneType;
  QString m_strRemoteScene;
  QString m_strProjectPath;
  QString m_strOutputPath;
  QString m_strRemoteArchive;
  QString m_strStartTime;
  QString m_strAnalyzer;
  QString m_strSceneFile;
  QString m_strCompressFile;
  QString m_strOutputFmt;
  QString m_strSpeed;
  QString m_strIndexFile;
  QString m_strErrorMsg;
  QString m_strNotice; // what the row says while the worker waits for the service
  QStringList m_sltNoticeArgs;
  QString m_strNoticeBrief;
  QStringList m_sltErrorArgs; // the arguments of m_strErrorMsg, filled in by the window
  QString m_strGroupId;
  QMap<QString, QString> m_mapMapFiles;
  QMap<QString, QString> m_mapFiles;
  // The file map's paths as its lists made it, kept once the check with the
  // service starts taking out what it holds: what a send's files were.
  QStringList m_sltSceneFiles;
  bool m_bSceneFilesDue = false;
  QMap<int, QString> m_mapUnits;
  QMap<QString, QString> m_mapIdentifiers;
  QMap<QString, QString> m_mapRemoteFiles;
  QFileInfo* m_pFileInfo = nullptr;
  QVariantMap m_mapAnalyzeErrors;
  QSet<QString> m_setDrives;
  QSettings* m_pSettings = nullptr;
  int m_nStatus = -1;
  int m_nErrorCode = 0;
  qint64 m_nTotalSize = 0;
  qint64 m_nLastSentSize = 0;
  QTimer* m_pSpeedTimer = nullptr;
  QTimer* m_pUploadTimer = nullptr;
  QVariantMap m_mapUploadFiles;
  QVariantMap m_mapUploadingFiles;
  QVariantMap m_mapAnalyzeResult;
  QVariantMap m_mapCameras;
  QVariantMap m_mapLayers;
  QProcess* m_pProcess = nullptr;
  bool m_bPause = false;
  bool m_bInterrupt = false;
  bool m_bPrerender = false;
  bool m_bRenderSplitLayer = false;
  bool m_bSetArgument = false;
  int m_nAnalyzeCount = 0;
  int m_nCopysameCount = 0;
  int m_nChecksumCount = 0;
  int m_nProgress = 0;
  int m_nStartMode = 0;
  int m_nCheckCount = 0;
  int m_nSceneState = 0;
  int m_nUploadCount = 0;
  int m_nPackageCount = 0;
  int m_nFramesSubTask = 1;
  int m_nStartFrame = 0;
  int m_nEndFrame = 0;
  int m_nFirstFrame = -1000;
  int m_nSecondFrame = -1000;
  int m_nThirdFrame = -1000;
  int m_nWidth = 0;
  int m_nHeight = 0;
  // The sizes came from an analysis of a Maya or 3ds Max scene.
  bool m_bAnalysedSizes = false;
  QVariantMap m_mapFailedFiles;
  QMap<QString, qint64> m_mapExistFiles;
  // Transfer stages: file-map key -> upload-item key (the builders may
  // normalise a path), remote paths answered in the current check and the
  // held ones as a set, whether the current check has finished, remote
  // paths two files would share, and the last transfer error.
  QMap<QString, QString> m_mapUploadKeys;
  QSet<QString> m_setCheckAnswered;
  QSet<QString> m_setExistFiles;
  bool m_bCheckFinished = false;
  QStringList m_sltPathCollisions;
  QString m_strLastTransferError;
  QString m_strSceneRecord; // set before the worker's thread runs
  // What the submission sent and what came of it, by kind (the scene's
  // record; its queued kinds are the submit requests waiting for the
  // search before them, and the notices the row tells until the user's
  // word, a second job of a kind among them), and the search for what an
  // unanswered submit made. The flags after the record's writer mark say
  // what the row shows beside the kinds: a record brought back that a start
  // has not looked at yet, one that did not read whole, a scene dropped
  // again after its delete, a scene file gone at the start, a record that
  // could not be saved (and the wait before the next try), the job list
  // failing, and a start that must go the whole way at the user's
  // "Continue submit" (nothing was analysed in this run).
  VNSubmitExchange m_exchange;
  VNSubmitLookup* m_pLookup = nullptr;
  quintptr m_nRecordOwner = 0; // the render core's mark of this worker as the record's writer
  bool m_bRestored = false;
  bool m_bDamaged = false;
  bool m_bDroppedAgain = false; // its kinds go as at "Continue submit", built from the scene as it is now
  bool m_bDamagedSearch = false; // the user's word came: search before each kind is sent
  bool m_bFileGone = false;
  bool m_bSaveFailed = false;
  int m_nSaveRetryMs = 0;
  bool m_bListFailing = false;
  bool m_bJobsIn = false;          // every kind has its job: a row that waits for the user is no failure (m_mutexState)
  bool m_bListUnavailable = false; // the listing before a send failed for a whole bound: nothing was sent (the candidates it could not read are the exchange's sltUnread)
  bool m_bWholeWay = false;
  bool m_bExchangeError = false; // the row's error is the exchange's
  int m_nCustomize = 0;
  QString m_strCustomizeFrames;
  QMutex m_mutexTransfer; // serialises the upload tick and the transfer-error handler
  QString m_strCustomizedId;
  QString m_strDecompressId;
  int m_nDecompressRetry = 3;
  QPointer<vns_assfileparser> m_pAssParser;
  QSet<QString> m_setMapLocal; // the file map's paths as local files, while lists are added
  VNSceneFolders m_sceneFolders; // what the analysed scene may take, from the start of its lists
  QStringList m_sltRefused;      // listed files the scene may not take, as they were listed
  QSet<QString> m_setRefused;    // the same, to look them up
  QProcess* m_pTestProcess = nullptr; // the archive test of the current compression
  QTimer* m_pTestTimer = nullptr;     // polls the archive test's progress
  qint64 m_nTestCpuTicks = -1;        // the tester's CPU time at the last progress
  qint64 m_nTestIdleMs = 0;           // how long the tester has not used any CPU
  int m_nBusySteps = 0;               // steps running that let events in (worker's thread only)
  QList<std::function<void()>> m_lstDeferred; // what waits for them to end

  // Guards what the GUI thread reads or sets: the row (stage, progress,
  // error code and message, speed, start time, analysis errors), the
  // submit arguments, the pause flag, the start mode, the watch-folder
  // file list and the index file, and the flags and the row's click
  // bookkeeping below it.
  // The worker's thread writes them only under it; it never calls out
  // while holding it. The file map and the upload items are written under
  // it too (FileMap, UploadItems).
  mutable QMutex m_mutexState;
  bool m_bStarted = false;    // given its turn, or started by a retry
  bool m_bTurnHanded = false; // a turn was handed and its initialSubmit not yet taken
  bool m_bDeleted = false;    // removed from the upload list: its files go when it ends
  bool m_bEndOnDelete = false; // a deleted watch-folder scene: its index file gets its end marker
  // Held for the user's arguments, or stopped by the user at its lacked
  // textures: no error on the row, and the user's word is awaited.
  bool m_bHeld = false;
  // What the row says, numbered as it changes; the number the window last
  // read; and, for each click not yet carried out, the number the window
  // had read when it was made.
  int m_nRowSerial = 0;
  mutable int m_nRowShown = -1;
  QList<int> m_lstClicks;
};
