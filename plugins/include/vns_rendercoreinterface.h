#pragma once

#include "vns_baseinterface.h"
#include "vns_lockedcontainers.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantHash>
#include <QVariantMap>

// The render core as the main window and the configuration window see it:
// the upload list (one submit worker per scene) and the download lists.
// Every call comes from the GUI thread.
class VNRenderCoreInterface : public QObject, public VNBaseInterface
{
  Q_OBJECT
  Q_INTERFACES(VNBaseInterface)

public:
  using QObject::QObject;

  virtual void PauseSubmit(QStringList sltFile) = 0;
  virtual void RecoverSubmit(QStringList sltFile) = 0;
  virtual void StopSubmit(QStringList sltFile, bool bDelete) = 0;
  // The download manager's tables, as the locked containers that hold them.
  // The download thread changes them at any time: read single values through
  // the container's operations, or a copy taken with copyTo / copy; data()
  // only while holding the container's Lock(). Null before Init.
  virtual VNVariantMap* GetDownloadFiles() = 0;
  virtual VNVariantMap* GetDownloadTasks() = 0;
  virtual int GetJobStatus(const QString& strJobId) = 0;
  virtual QVariantMap GetSubmitInfo(QString strId) = 0;
  virtual QStringList GetSubmitList() = 0;
  virtual int GetSubmitCount() = 0;
  virtual QVariantMap GetDownloadSpeed() = 0;
  virtual QVariantMap GetArgument(QString strId) = 0;
  virtual void LackedFilesRechecked(QString strJobId, QVariantHash hsLackedFiles) = 0;
  virtual void AddSubmitFiles(QStringList sltFile) = 0;

signals:
  void SubmitListChanged(bool bChangeTab);
  void DownloadListChanged();
  void DownloadFinish(QString strFile);
  void lackedTexture(QString strJobId, QStringList lstFile);
  void failFile(QString strJobId, QStringList lstFile);
  void arrear();
  void showSettingDefaultRender(QStringList sltFile, bool bSet3dsmax, bool bSetMaya);
  void exceedMaximum();
  // Scenes left off the list because a listed scene has their file name
  // (the same file, or one of that name in another folder), each beside the
  // listed scene in its way: one signal per drop, watch report or restore.
  void scenesHeldBack(QStringList sltScenes, QStringList sltListed);
  // A watch-folder index file left waiting: its scene has the file name of
  // a listed scene (strListed), and it goes once that scene leaves the list.
  void indexFileHeldBack(QString strIndex, QString strScene, QString strListed);
  // The download state could not be saved to strFile (the database's reason).
  void DownloadSaveFailed(QString strFile, QString strReason);
  // The service listed no output of a job the user asked to download: no
  // task was made for it.
  void NothingToDownload(QString strJobId);
  // A job the user asked to download has its task once the service answered
  // (made or already there).
  void DownloadAdded(QString strJobId);
  // The request for a job the user asked to download failed: the service
  // refused it, for strReason, or the download list could not take it.
  void DownloadAskFailed(QString strJobId, QString strReason);
  // The service no longer knows the job of a task the user asked to
  // download again ("Re-download", "Download lacked files"): the task was
  // left as it was.
  void DownloadJobGone(QString strJobId);

public slots:
  virtual void UploadRetryOption(QString strJobId, bool bOk) = 0;
  virtual void LackTextureOption(QString strJobId, bool bOk) = 0;
  virtual void Submit(QString strId) = 0;
  virtual void SetArgument(QString strId, QVariantMap mapData) = 0;
  virtual void SetCurrentGroupId(QString strGroupId) = 0;
  virtual void DeleteDownload(QStringList sltJobId) = 0;
  virtual void RecoverDownload(QStringList sltJobId) = 0;
  virtual void PauseDownload(QStringList sltJobId) = 0;
  virtual void ReDownload(QStringList sltJobId) = 0;
  virtual void ReDownloadFiles(QStringList sltFileId) = 0;
  virtual void ClearDownloadTask() = 0;
  virtual void DownloadLackedFiles(QStringList sltJobId) = 0;
  virtual void SetDownloadPriority(QString strJobId, int nPriority) = 0;
  virtual VNStringList* GetDownloadIndex() = 0;
  virtual void Quit(QStringList lstChecked) = 0;
};

Q_DECLARE_INTERFACE(VNRenderCoreInterface, "com.vns.rendercore")
