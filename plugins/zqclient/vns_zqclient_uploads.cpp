// Upload list: the slots of the connection table that the upload list fills,
// the check-all handling that every view shares and the scene-limit message.
#include "vns_zqclient_p.h"

#include <QCheckBox>
#include <QTabWidget>
#include <QTableWidget>

void VNZqClientPrivate::TriggerSubmitListChanged(bool bChangeTab)
{
  Q_UNUSED(bChangeTab);
}

void VNZqClientPrivate::TriggerFailFile(QString strId, QStringList lstFile)
{
  Q_UNUSED(strId);
  Q_UNUSED(lstFile);
}

void VNZqClientPrivate::TriggerLackedTexture(QString strId, QStringList lstFile)
{
  Q_UNUSED(strId);
  Q_UNUSED(lstFile);
}

void VNZqClientPrivate::ShowSubmitList() {}

void VNZqClientPrivate::FillSubmitList(int nPage)
{
  Q_UNUSED(nPage);
}

void VNZqClientPrivate::LackTextureOption() {}

void VNZqClientPrivate::UploadRetryOption() {}

void VNZqClientPrivate::CellDoubleClicked(int nRow, int nColumn)
{
  Q_UNUSED(nRow);
  Q_UNUSED(nColumn);
}

void VNZqClientPrivate::SubmitListContextMenu(QPoint pos)
{
  Q_UNUSED(pos);
}

void VNZqClientPrivate::TriggerSubmit() {}

// The check-all box of every view.
void VNZqClientPrivate::TriggerStateChanged(bool bState)
{
  if (!tbwContainer)
    return;
  const int nView = tbwContainer->currentIndex();
  if (nView == 3 && tbwContainer->tabText(3) == QObject::tr("Assignment Detail"))
    return;
  QTableWidget* table = GetTableByView(nView);
  if (!table)
    return;
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    QTableWidgetItem* item = table->item(nRow, 0);
    if (!item)
      continue;
    const QString strId = item->data(Qt::UserRole).toString();
    if (bState)
      m_setCheckedIds.insert(strId);
    else
      m_setCheckedIds.remove(strId);
  }
  switch (nView) {
  case 0:
  case 3:
    RestoreRowChecks(table);
    break;
  case 1:
    ShowSubmitList();
    break;
  case 2:
    ShowDownloadTask();
    break;
  default:
    break;
  }
}

void VNZqClientPrivate::exceedMaximumSceneCount()
{
  ShowMessage(QObject::tr("Exceed maximum scene count"));
}
