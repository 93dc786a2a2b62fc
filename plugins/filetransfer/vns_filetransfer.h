#pragma once

#include "vns_filetransferinterface.h"
#include "vns_lifecycle.h"
#include "vns_transsettings.h"

#include <QAtomicInt>
#include <QAtomicPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

class QThread;
class ctkPluginContext;
class VNAsperaTransfer;
class VNCommunicationInterface;
class VNLoggerInterface;
class VNSettingsInterface;
class VNTemplateQueue;
class VNUdtTransfer;

// Transfer types as stored under "vns.transfer/type".
enum TRANSFER_TYPE { TRANSFER_FTP = 0, TRANSFER_RUXO = 1, TRANSFER_ASPERA = 2 };

// The file-transfer service object. Routes each file to the FTP queues, the
// RUXO path or the Aspera path by the effective transfer type, sets them up
// from the web service's replies and the settings, and turns each path's
// result map into exactly one success or error signal.
//
// Lives on the GUI thread with the FTP queues and the RUXO path; the Aspera
// path has a thread of its own. Upload, Download and Stop run on the
// caller's thread.
class VNFileTransfer : public VNFileTransferInterface
{
  Q_OBJECT
  Q_INTERFACES(VNFileTransferInterface VNBaseInterface)

public:
  VNFileTransfer();
  ~VNFileTransfer() override;

  // The one service object of the process (null when there is none). The
  // RUXO and Aspera paths reach the logger and TotalUploadSpeed through it.
  static VNFileTransfer* GetInstance();

  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;
  int Launch(const QVariant& varInstance, const VNParameters& parameters) override;
  int Close(const QVariant& varInstance) override;

  void Upload(QVariantMap mapUploadInfo) override;
  void Download(QVariantMap mapDownloadInfo) override;
  int Stop(QString strJobId, QString strType) override;

  // To the logger service with level 128, strCategory, "" and -1; nothing
  // without a logger. Safe from any thread.
  void Log(const QString& strText, const QString& strCategory);

  // A value of the users file through the settings service, and a write of
  // one; the FTP workers' block size goes this way. Safe from any thread.
  QVariant UsersValue(const QString& strKey);
  void SetUsersValue(const QString& strKey, const QVariant& value);

  // The effective transfer type (TRANSFER_TYPE); read on callers' threads.
  int TransferType() const;

signals:
  // To the RUXO path.
  void udtUpload(QVariantMap mapUploadInfo);
  void udtDownload(QVariantMap mapDownloadInfo);
  void stopUdtTask(QString strJobId);
  void setRUXOArguments(TRANS_SETTINGS transSettings);
  // To the Aspera path (queued to its thread).
  void asperaUpload(QVariantMap mapUploadInfo);
  void asperaDownload(QVariantMap mapDownloadInfo);
  void stopAsperaJob(QString strJobId);
  void initialAspera(QString strHost, QString strUserName, QString strPwd, QString strRoot);
  void setAsperaArguments(TRANS_SETTINGS transSettings);
  // The new effective transfer type.
  void transferModeChanged(int nType);

public slots:
  void UploadFinished(QString strId, QVariantMap mapData);
  void DownloadFinished(QString strId, QVariantMap mapData);
  void Quit();

  void TargetRateChanged(int nType, qint64 nTargetRate);
  void UpdateSettings();
  void TriggerSignOutResponse(int nRet, QVariantMap mapData);
  void TriggerSignInResponse(int nRet, QVariantMap mapData);
  void TriggerRootPathResponse(int nRet, QVariantMap mapData);
  void TriggerAllowedTransferTypeResponse(int nRet, QVariantMap mapData);
  void TriggerAsperaInfoResponse(int nRet, QVariantMap mapData);

private:
  int AttachPlugins(const QString& strName);
  void LoadSettings();
  void CheckTransferType();
  void ChangeTransferType(int nType);
  TRANS_SETTINGS GetRuxoSettings();
  // A stored rate times nFactor, in 64 bits; 0 for what is no rate.
  qint64 RateValue(const QString& strKey, int nFactor);
  TRANS_SETTINGS GetAsperaSettings();
  QString GetVersion();
  QString GetRuxoApp();
  QString GetRuxoMss();
  void ReadServerSettings();
  void InitialUdt();
  void StopPaths();

  QString ProgramFolder() const;
  QVariant Value(const QVariant& varHandle, const QString& strKey);
  QString ServerKey(const char* key) const;
  // The error text for a request this service cannot hand to any path, or
  // an empty text when it may go on.
  QString CheckRequest(const QVariantMap& mapInfo, bool bUpload) const;

  VNLifeCycle m_lifeCycle;
  ctkPluginContext* m_pContext = nullptr;
  VNParameters m_properties;

  QAtomicPointer<VNLoggerInterface> m_pLogger;
  VNSettingsInterface* m_pSettings = nullptr;
  QVariant m_varMainHandle;
  QVariant m_varUsersHandle;
  VNCommunicationInterface* m_pCommunication = nullptr;
  QVariant m_varCommunication;

  // Created by Init, owned here; read by Upload, Download and Stop on the
  // callers' threads once m_bReady is set.
  VNTemplateQueue* m_pUploadQueue = nullptr;
  VNTemplateQueue* m_pDownloadQueue = nullptr;
  VNUdtTransfer* m_pUdtTransfer = nullptr;
  VNAsperaTransfer* m_pAsperaTransfer = nullptr;
  QThread* m_pAsperaThread = nullptr;
  // Set once the queues and paths exist, cleared before they go away.
  QAtomicInt m_bReady;

  QAtomicInt m_nTransferType;
  int m_nMaxUpload = 0;
  int m_nMaxDownload = 0;

  QString m_strServerId;
  QString m_strFtpHost;
  QString m_strAsperaHost;
  QString m_strUdtServer;
  QString m_strUdtPort;
  QString m_strSubCenterId;
  QString m_strUserName;
  QString m_strPassword;
  QString m_strRootPath;
  QString m_strAsperaRootPath;
  QSet<int> m_allowedTypes;
  bool m_bAllowedTypesReceived = false;
  int m_nAsperaUploadTargetRate = 0;
  int m_nAsperaDownloadTargetRate = 0;
};
