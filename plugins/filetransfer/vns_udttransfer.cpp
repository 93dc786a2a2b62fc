#include "vns_udttransfer.h"

VNUdtTransfer::VNUdtTransfer(QObject* parent) : QObject(parent)
{
  qRegisterMetaType<TRANS_SETTINGS>("TRANS_SETTINGS");
}

VNUdtTransfer::~VNUdtTransfer() = default;

bool VNUdtTransfer::IsReady() const
{
  return m_bReady;
}

int VNUdtTransfer::InitialUdt(QString strServer, QString strPort, QString strMss, QString strRootPath,
                              QString strUserName, QString strSubCenterId, QString strVersion, QString strApp)
{
  Q_UNUSED(strMss);
  Q_UNUSED(strVersion);
  m_strRootPath = strRootPath;
  m_bReady = !strPort.isEmpty() && !strServer.isEmpty() && !strRootPath.isEmpty() && !strUserName.isEmpty() &&
             !strSubCenterId.isEmpty() && !strApp.isEmpty();
  return 0;
}

void VNUdtTransfer::UpdateConfig(TRANS_SETTINGS transSettings)
{
  Q_UNUSED(transSettings);
}

void VNUdtTransfer::Upload(QVariantMap mapUploadInfo)
{
  emit UploadFinish(mapUploadInfo.value(QStringLiteral("identifier")).toString(),
                    {{QStringLiteral("errorCode"), 1},
                     {QStringLiteral("errorMessage"), QStringLiteral("root: %1").arg(m_strRootPath)}});
}

void VNUdtTransfer::Download(QVariantMap mapDownloadInfo)
{
  emit DownloadFinish(mapDownloadInfo.value(QStringLiteral("identifier")).toString(),
                      {{QStringLiteral("errorCode"), 1},
                       {QStringLiteral("errorMessage"), QStringLiteral("root: %1").arg(m_strRootPath)}});
}

void VNUdtTransfer::StopUdtTask(QString strId)
{
  Q_UNUSED(strId);
}

void VNUdtTransfer::Quit() {}
