#include "vns_download.h"

#include "vns_rendercore.h"

#include <QDebug>
#include <QReadLocker>

VNDownloadMgr::VNDownloadMgr()
{
  // Connected here, in the constructing (GUI) thread: once the manager has
  // moved to its thread, every one of these is a queued call there.
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (!pCore)
    return;
  connect(pCore, &VNRenderCore::initialDownloadMgr, this, &VNDownloadMgr::Initial);
  connect(pCore, &VNRenderCore::reDownload, this, &VNDownloadMgr::ReDownload);
  connect(pCore, &VNRenderCore::downloadLackedFiles, this, &VNDownloadMgr::DownloadLackedFiles);
  connect(pCore, &VNRenderCore::recoverDownload, this, &VNDownloadMgr::RecoverDownload);
  connect(pCore, &VNRenderCore::deleteDownload, this, &VNDownloadMgr::DeleteDownload);
  connect(pCore, &VNRenderCore::pauseDownload, this, &VNDownloadMgr::PauseDownload);
  connect(pCore, &VNRenderCore::setDownloadPriority, this, &VNDownloadMgr::SetDownloadTaskPriority);
  connect(pCore, &VNRenderCore::reDownloadFiles, this, &VNDownloadMgr::ReDownloadFiles);
  connect(pCore, &VNRenderCore::clearDownloadTask, this, &VNDownloadMgr::ClearDownloadTask);
  connect(pCore, &VNRenderCore::logout, this, &VNDownloadMgr::Logout);
  connect(pCore, &VNRenderCore::jobIdType, this, &VNDownloadMgr::TriggerManualJobs);
  connect(pCore, &VNRenderCore::quitSave, this, &VNDownloadMgr::QuitSave);
  connect(pCore, &VNRenderCore::login, this, &VNDownloadMgr::LogIn);
}

VNDownloadMgr::~VNDownloadMgr() = default;

void VNDownloadMgr::SetDataBase(VNDataBaseInterface* pDataBase, const QVariant& varInstance)
{
  m_pDataBase = pDataBase;
  m_varDataBase = varInstance;
}

QVariantMap VNDownloadMgr::Speeds() const
{
  QReadLocker locker(&m_lockSpeeds);
  return m_mapSpeeds;
}

void VNDownloadMgr::Note(const char* slot, const QString& strText) const
{
  qDebug().noquote() << QStringLiteral("VNDownloadMgr::%1 %2").arg(QLatin1String(slot), strText).trimmed();
}

void VNDownloadMgr::Initial()
{
  m_bInitialised = true;
  Note("Initial");
}

void VNDownloadMgr::TriggerManualJobs(QVariantMap mapJobsInfo)
{
  Note("TriggerManualJobs", QStringList(mapJobsInfo.keys()).join(QLatin1Char(',')));
}

void VNDownloadMgr::LogIn(QString strServer)
{
  Note("LogIn", strServer);
}

void VNDownloadMgr::DeleteDownload(QStringList sltJobId)
{
  Note("DeleteDownload", sltJobId.join(QLatin1Char(',')));
}

void VNDownloadMgr::RecoverDownload(QStringList sltJobId)
{
  Note("RecoverDownload", sltJobId.join(QLatin1Char(',')));
}

void VNDownloadMgr::PauseDownload(QStringList sltJobId)
{
  Note("PauseDownload", sltJobId.join(QLatin1Char(',')));
}

void VNDownloadMgr::ReDownload(QStringList sltJobId)
{
  Note("ReDownload", sltJobId.join(QLatin1Char(',')));
}

void VNDownloadMgr::DownloadLackedFiles(QStringList sltJobId)
{
  Note("DownloadLackedFiles", sltJobId.join(QLatin1Char(',')));
}

void VNDownloadMgr::Logout()
{
  Note("Logout");
}

void VNDownloadMgr::QuitSave()
{
  Note("QuitSave");
}

void VNDownloadMgr::SetDownloadTaskPriority(QString strJobId, int nPriority)
{
  Note("SetDownloadTaskPriority", QStringLiteral("%1 %2").arg(strJobId).arg(nPriority));
}

void VNDownloadMgr::TriggerAutoJobs(QStringList lstJobs, QString strTime)
{
  // A fresh submission replaces whatever an earlier one of the job left.
  for (const QString& strJobId : lstJobs) {
    QVariantMap mapRecord;
    mapRecord.insert(QStringLiteral("status"), 1);
    mapRecord.insert(QStringLiteral("updatetime"), strTime);
    mapRecord.insert(QStringLiteral("progress"), 0);
    mapWatchedJobs.insert(strJobId, mapRecord);
  }
}

void VNDownloadMgr::ReDownloadFiles(QStringList sltFileId)
{
  Note("ReDownloadFiles", sltFileId.join(QLatin1Char(',')));
}

void VNDownloadMgr::ClearDownloadTask()
{
  Note("ClearDownloadTask");
}
