// Download tasks, downloaded files and manual downloads: the slots of the
// connection table that the download views fill, and the finished-download
// notice.
#include "vns_zqclient_p.h"

void VNZqClientPrivate::TriggerDownloadListChanged() {}

void VNZqClientPrivate::ShowDownloadTask() {}

void VNZqClientPrivate::ShowDownloadTask(int nPage)
{
  Q_UNUSED(nPage);
}

int VNZqClientPrivate::CountDownloadTasks()
{
  return 0;
}

void VNZqClientPrivate::DownloadTaskContextMenu(QPoint pos)
{
  Q_UNUSED(pos);
}

void VNZqClientPrivate::HandleDownloadTasksDoubleClicked(QTableWidgetItem* item)
{
  Q_UNUSED(item);
}

void VNZqClientPrivate::HandleDownloadRightButton(QAction* action)
{
  Q_UNUSED(action);
}

void VNZqClientPrivate::DownloadStaus(int nStatus)
{
  m_nDownloadStatus = nStatus;
}

void VNZqClientPrivate::OpenFilePosition() {}

void VNZqClientPrivate::ShowDownloadList() {}

void VNZqClientPrivate::ShowDownloadList(int nPage, QString strJobId)
{
  Q_UNUSED(nPage);
  Q_UNUSED(strJobId);
}

void VNZqClientPrivate::DownloadListContextMenu(QPoint pos)
{
  Q_UNUSED(pos);
}

void VNZqClientPrivate::DownloadListStaus(int nStatus)
{
  m_nDownloadListStatus = nStatus;
}

void VNZqClientPrivate::RedownloadFiles() {}

void VNZqClientPrivate::onBtnSearchDownloadClicked() {}

void VNZqClientPrivate::DownloadTaskSearch(QString strText)
{
  Q_UNUSED(strText);
}

void VNZqClientPrivate::ManualDownload() {}

void VNZqClientPrivate::Prompt(QString strFile)
{
  if (m_pTrayIcon)
    m_pTrayIcon->showMessage(QStringLiteral("Download tips"), QStringLiteral("%1 finish!").arg(strFile),
                             QSystemTrayIcon::Information, 10000);
}
