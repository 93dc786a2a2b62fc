#include "vns_asperatransfer.h"

VNAsperaTransfer::VNAsperaTransfer(QObject* parent) : QObject(parent)
{
  qRegisterMetaType<TRANS_SETTINGS>("TRANS_SETTINGS");
}

VNAsperaTransfer::~VNAsperaTransfer() = default;

void VNAsperaTransfer::InitialAspera(QString strHost, QString strUserName, QString strPwd, QString strRoot)
{
  Q_UNUSED(strHost);
  Q_UNUSED(strUserName);
  Q_UNUSED(strPwd);
  Q_UNUSED(strRoot);
}

void VNAsperaTransfer::AsperaUpload(QVariantMap mapUploadInfo)
{
  emit UploadFinish(mapUploadInfo.value(QStringLiteral("identifier")).toString(),
                    {{QStringLiteral("errorCode"), 1}, {QStringLiteral("errorMessage"), QStringLiteral("aspera is not ready")}});
}

void VNAsperaTransfer::AsperaDownload(QVariantMap mapDownloadInfo)
{
  emit DownloadFinish(mapDownloadInfo.value(QStringLiteral("identifier")).toString(),
                      {{QStringLiteral("errorCode"), 1}, {QStringLiteral("errorMessage"), QStringLiteral("aspera is not ready")}});
}

void VNAsperaTransfer::StopAsperaJob(QString strJobId)
{
  Q_UNUSED(strJobId);
}

void VNAsperaTransfer::ClearAsperaJob(QString strJobId)
{
  Q_UNUSED(strJobId);
}

void VNAsperaTransfer::SetAsperaArguments(TRANS_SETTINGS transSettings)
{
  Q_UNUSED(transSettings);
}

void VNAsperaTransfer::GetRate(int nType, qint64 nRate)
{
  Q_UNUSED(nType);
  Q_UNUSED(nRate);
}

void VNAsperaTransfer::StopAllJobs() {}
