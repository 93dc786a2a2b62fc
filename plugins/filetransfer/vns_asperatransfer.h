#pragma once

#include "vns_transsettings.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

// The Aspera path: one persistent FASP job per render job and direction.
// Lives on a thread of its own; the service talks to it by queued signals.
class VNAsperaTransfer : public QObject
{
  Q_OBJECT

public:
  explicit VNAsperaTransfer(QObject* parent = nullptr);
  ~VNAsperaTransfer() override;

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
};
