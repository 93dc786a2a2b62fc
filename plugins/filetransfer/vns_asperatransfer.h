#pragma once

#include "vns_transsettings.h"

#include <faspmanager.h>

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class MyCallbackClass;

// One open FASP job: its event receiver, the id the job manager gave it and
// whether its session was seen started. Owned by the job table holding it.
struct Job_Info
{
  MyCallbackClass* pReceiver = nullptr;
  const char* szJobId = nullptr; // the manager's storage, valid for the process
  bool bReady = false;
  // Keeps the receiver while this entry exists; the manager's listener
  // holds it while the manager may still deliver events.
  std::shared_ptr<MyCallbackClass> receiver;
};

// How long the Aspera thread waits on a session. A session that has not
// started within nLaunchLimitMs fails its file; a stopped session that has
// not ended within nStopLimitMs is logged and left to end by itself.
struct VNAsperaWaits
{
  int nSettleMs = 3000;
  int nLaunchLimitMs = 60000;
  int nStopLimitMs = 30000;
};

// The Aspera path: one persistent FASP job per render job and direction,
// each file of the render job added to it as a source path. Lives on a
// thread of its own; the service talks to it by queued signals.
class VNAsperaTransfer : public QObject
{
  Q_OBJECT

public:
  enum Type { TypeUpload = 1, TypeDownload = 2 };

  explicit VNAsperaTransfer(QObject* parent = nullptr);
  ~VNAsperaTransfer() override;

  // The waits of every path made afterwards. The defaults may be replaced
  // by VNS_ASPERA_WAITS ("settle,launch,stop" in ms) in the environment,
  // which lets tests of the loaded plugin shorten them.
  static void SetWaits(const VNAsperaWaits& waits);
  static VNAsperaWaits Waits();

signals:
  void DownloadProgress(QString strTaskId, qint64 bytesReceived, qint64 bytesTotal);
  void UploadProgress(QString strTaskId, qint64 bytesSent, qint64 bytesTotal);
  void DownloadFinish(QString strTaskId, QVariantMap mapInfo);
  void UploadFinish(QString strTaskId, QVariantMap mapInfo);
  void TargetRateChanged(int nType, qint64 nTargetRate);

public slots:
  void InitialAspera(QString strHost, QString strUserName, QString strPwd, QString strRoot);
  void AsperaUpload(QVariantMap mapUploadInfo);
  void AsperaDownload(QVariantMap mapDownloadInfo);
  void StopAsperaJob(QString strJobId);
  void ClearAsperaJob(QString strJobId);
  void SetAsperaArguments(TRANS_SETTINGS transSettings);
  void GetRate(int nType, qint64 nRate);
  // Stops every open job (their files fail) before the thread ends; the
  // service calls it blocking on the Aspera thread when it goes away.
  void StopAllJobs();

private:
  using JobTable = QMap<QString, Job_Info*>;
  using IdTable = QMap<QString, QString>;
  struct RateRecord
  {
    qint64 nTargetRate = 0;
    qint64 nMinRate = 0;
    int nPolicy = 0;
  };

  bool LaunchAJob(const QString& strRenderJobId, const char*& szJobId, MyCallbackClass*& pReceiver, Type eType,
                  JobTable& jobs, IdTable& ids);
  // Either direction's entry: refuses the file before the account is known.
  void Route(QVariantMap& mapInfo, Type eType);
  void Transfer(QVariantMap& mapInfo, JobTable& jobs, IdTable& ids, Type eType);
  void StopPersistentJob(JobTable& jobs, const QString& strRenderJobId);
  void RemovePersistentJob(JobTable& jobs, IdTable& ids, const QString& strJobId);
  void StopAndForgetAll();
  void HandleTransferFailed(const QString& strIdentifier, Type eType, const QString& strReason);
  void UpdateParameters(JobTable jobs, const RateRecord& rate);

  QString m_strUserName;
  QString m_strPassword; // handed to the job manager only; never logged
  QString m_strHost;
  JobTable m_uploadJobs;
  JobTable m_downloadJobs;
  IdTable m_uploadJobIds;   // FASP job id -> render job id
  IdTable m_downloadJobIds; // FASP job id -> render job id
  Aspera::FaspManager::Manager* m_pManager = nullptr;
  qint64 m_nMinRate;
  bool m_bInitialised = false;
  QString m_strRoot;
  qint64 m_nUploadTargetRate;
  qint64 m_nDownloadTargetRate;
  int m_nUploadMode = 0;
  int m_nDownloadMode = 0;
  QMutex m_uploadLock;   // guards m_uploadJobs and m_uploadJobIds
  QMutex m_downloadLock; // guards m_downloadJobs and m_downloadJobIds
  // Every receiver launched that may still live, its job's or not.
  QList<std::weak_ptr<MyCallbackClass>> m_receivers; // guarded by m_receiversLock
  QMutex m_receiversLock;
  VNAsperaWaits m_waits;
};
