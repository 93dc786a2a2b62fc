#pragma once

#include "vns_transsettings.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

// The RUXO path: one RUXO task per file request, results and progress back
// to the service object. Lives on the GUI thread.
class VNUdtTransfer : public QObject
{
  Q_OBJECT

public:
  explicit VNUdtTransfer(QObject* parent = nullptr);
  ~VNUdtTransfer() override;

  // Whether server, port, root path, user name, sub-center id and
  // application name are all known, so requests can be handed on.
  bool IsReady() const;

signals:
  void DownloadProgress(QString strTaskId, qint64 bytesReceived, qint64 bytesTotal);
  void UploadProgress(QString strTaskId, qint64 bytesSent, qint64 bytesTotal);
  void DownloadFinish(QString strTaskId, QVariantMap mapInfo);
  void UploadFinish(QString strTaskId, QVariantMap mapInfo);

public slots:
  int InitialUdt(QString strServer, QString strPort, QString strMss, QString strRootPath, QString strUserName,
                 QString strSubCenterId, QString strVersion, QString strApp);
  void UpdateConfig(TRANS_SETTINGS transSettings);
  void Upload(QVariantMap mapUploadInfo);
  void Download(QVariantMap mapDownloadInfo);
  void StopUdtTask(QString strId);
  void Quit();

private:
  QString m_strRootPath;
  bool m_bReady = false;
};
