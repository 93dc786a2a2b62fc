#pragma once

#include "vns_baseinterface.h"

#include <QVariantList>
#include <QVariantMap>

// The web service client: one request operation per command of the service's
// HTTP API. Operations return at once; each answer arrives as the command's
// response signal (nRet 200 success, 512 body not JSON, 1024 network error,
// 413 body larger than the parameter "maxbytes" of the request, which is not
// sent, or without it than the command's own bound; otherwise the service's
// own "ret").
// A request the client sends by itself, not at a user's word, carries
// "background" true (the submit workers' requests count as such by their
// command or identifier): it never makes the loading indicator take the
// user's clicks and goes out in a lane of its own that leaves the user's
// commands free connections. "owner" names who may withdraw it while it
// waits. Neither of the two is sent.
class VNCommunicationInterface : public QObject, public VNBaseInterface
{
  Q_OBJECT
  Q_INTERFACES(VNBaseInterface)

public:
  using QObject::QObject;

  int Launch(const QVariant&, const VNParameters&) override { return VN_RET_NOT_SUPPORTED; }
  int Close(const QVariant&) override { return VN_RET_NOT_SUPPORTED; }

public slots:
  virtual int SignIn(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int SignOut(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetUserinfo(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int Unzip(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int StopJobs(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int DeleteJobs(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int RecoverJobs(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int RestartJobs(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int PauseJobs(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int FullRender(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetJobList(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetJobListGuid(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetFileList(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetJobInfo(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetFrames(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int SkipFrame(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int ResetFrame(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int SubmitScene(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int CopySame(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GroupOps(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetAuthKey(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetProjectList(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetPoolId(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetSubCenterList(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetRootPath(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int CreateFolder(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int SignInQuillnest(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetLatestVersion(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetRenderOutput(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetCompressRenderOutput(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetCompressRenderOutputList(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int SetJobPriority(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int RestartFailedFrames(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int AllowedTransferType(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetMultiJobInfo(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int Decompress(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int DecompressStatus(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int GetAsperaInfo(const QVariant& varInstance, const VNParameters& parameters) = 0;
  // Takes back, unsent, every request of the client's own whose "owner"
  // equals the parameter "owner" and that has not left yet; once it returns,
  // none of them leaves. Returns the identifiers of those taken back.
  virtual QStringList Withdraw(const QVariant& varInstance, const VNParameters& parameters) = 0;

signals:
  void SignInResponse(int nRet, QVariantMap mapData);
  void SignOutResponse(int nRet, QVariantMap mapData);
  void UserInfoResponse(int nRet, QVariantMap mapData);
  void UnzipResponse(int nRet, QVariantMap mapData);
  void CopySameResponse(int nRet, QVariantMap mapData);
  void JobListResponse(int nRet, QVariantMap mapData);
  void JobListGuidResponse(int nRet, QVariantMap mapData);
  void RecoverJobResponse(int nRet, QVariantMap mapData);
  void StopJobResponse(int nRet, QVariantMap mapData);
  void DeleteJobResponse(int nRet, QVariantMap mapData);
  void FullRenderResponse(int nRet, QVariantMap mapData);
  void SubmitSceneResponse(int nRet, QVariantMap mapData);
  void FileListResponse(int nRet, QVariantMap mapData);
  void RestartJobResponse(int nRet, QVariantMap mapData);
  void PoolIdResponse(int nRet, QVariantMap mapData);
  void ProjectListResponse(int nRet, QVariantMap mapData);
  void LatestVersionResponse(int nRet, QVariantMap mapData);
  void JobInfoResponse(int nRet, QVariantMap mapData);
  void GetFramesResponse(int nRet, QVariantMap mapData);
  void SkipFramesResponse(int nRet, QVariantMap mapData);
  void ResetFramesResponse(int nRet, QVariantMap mapData);
  void AddGroupResponse(int nRet, QVariantMap mapData);
  void DeleteGroupResponse(int nRet, QVariantMap mapData);
  void GetGroupsResponse(int nRet, QVariantMap mapData);
  void GetgroupJobsResponse(int nRet, QVariantMap mapData);
  void GetAuthKeyResponse(int nRet, QVariantMap mapData);
  void GetRenderOutputResponse(int nRet, QVariantMap mapData);
  void GetCompressRenderOutputResponse(int nRet, QVariantMap mapData);
  void GetCompressRenderOutputListResponse(int nRet, QVariantMap mapData);
  void GetSubCenterListResponse(int nRet, QVariantList lstData);
  void CreateFolderResponse(int nRet, QVariantMap mapData);
  void SignInQuillnestResponse(int nRet, QVariantMap mapData);
  void RootPathResponse(int nRet, QVariantMap mapData);
  void SetPriorityResponse(int nRet, QVariantMap mapData);
  void RestartFailedFramesResponse(int nRet, QVariantMap mapData);
  void AllowedTransferTypeResponse(int nRet, QVariantMap mapData);
  void GetMultJobInfoResponse(int nRet, QVariantMap mapData);
  void ShowLoading(bool bShow);
  // Whether the loading indicator takes the user's clicks: true from the
  // first request the user gave of a loading command until the last of them
  // is done; a submit, which the client sends by itself, leaves it false.
  void LoadingTakesClicks(bool bTakes);
  void DecompressResponse(int nRet, QVariantMap mapData);
  void DecompressStatusResponse(int nRet, QVariantMap mapData);
  void AsperaInfoResponse(int nRet, QVariantMap mapData);
  // The client's own requests dropped unsent, never to leave (what waits
  // behind a sign-out): per owner, the identifiers of its requests.
  void RequestsWithdrawn(QVariantMap mapWithdrawn);
};

Q_DECLARE_INTERFACE(VNCommunicationInterface, "com.vns.communication")
