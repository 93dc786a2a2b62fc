// Job list and job operations: view 0 asks the service for one page of the
// user's jobs at a time, filtered by the navigation and search panels and
// sorted by the column headers, and acts on the checked jobs.
#include "vns_zqclient_p.h"

#include "vns_communicationinterface.h"
#include "vns_joblistrequest.h"
#include "vns_messageboxinterface.h"
#include "vns_rendercoreinterface.h"
#include "vns_replyvalues.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

namespace {

const int JOB_PAGE_ROWS = 20;
// The jobs the delete question names by number; the rest it counts.
const int DELETED_JOBS_NAMED = 3;
const int PARENT_LIST_ROWS = 1000;
const int COST_COLUMN = 5;
const int TIMEOUT_STATUS = 10;
// A status cell of a job that ran past its time (the priority is user role + 1).
const int TIMEOUT_ROLE = Qt::UserRole + 2;
// Beside the cost text (the user role), what it was made of.
const int COST_ROLE = Qt::UserRole + 1;
const int COST_UNIT_ROLE = Qt::UserRole + 2;

QString TrText(const QString& strSource)
{
  return QCoreApplication::translate("QObject", strSource.toUtf8().constData());
}

// A reply whose "notAllowedJobs" names at least one job: the account is in arrears.
bool Blocked(const QVariantMap& mapData)
{
  return !mapData.value(QStringLiteral("data")).toMap().value(QStringLiteral("notAllowedJobs")).toList().isEmpty();
}

} // namespace

VNParameters VNZqClientPrivate::JobListRequest(int nPage, const QVariantMap& mapCondition, int nFlag) const
{
  // The groups in key order, "sort" aside, flattened; a later group wins.
  QVariantMap mapFlat;
  for (auto group = mapCondition.cbegin(); group != mapCondition.cend(); ++group) {
    if (group.key() == QLatin1String("sort"))
      continue;
    const QVariantMap mapGroup = group.value().toMap();
    for (auto field = mapGroup.cbegin(); field != mapGroup.cend(); ++field)
      mapFlat.insert(field.key(), field.value());
  }
  return VNJobListRequest(strUsername, strToken, nPage, nFlag == 0 ? JOB_PAGE_ROWS : PARENT_LIST_ROWS, nFlag, mapFlat,
                          mapCondition.value(QStringLiteral("sort")));
}

void VNZqClientPrivate::GetJobList(int nPage, QVariantMap mapCondition, int nFlag, bool bOwn)
{
  if (twtMyRender)
    m_pageRecords[0].nScrollPos = twtMyRender->verticalScrollBar()->value();
  VNParameters parameters = JobListRequest(nPage, mapCondition, nFlag);
  QVariantMap mapLog{{QStringLiteral("conditions"), parameters.value(QStringLiteral("conditions"))}};
  if (parameters.contains(QStringLiteral("sort")))
    mapLog.insert(QStringLiteral("sort"), parameters.value(QStringLiteral("sort")));
  TagRequest(parameters, nFlag == 0 ? KIND_JOB_LIST : KIND_PARENT_LIST);
  if (bOwn)
    parameters.insert(QStringLiteral("background"), true);
  if (m_services.pCommunication)
    m_services.pCommunication->GetJobList(m_services.nCommunicationInstance, parameters);
  Log(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(mapLog)).toJson(QJsonDocument::Compact)));
}

void VNZqClientPrivate::TriggerJobListResponse(int nRet, QVariantMap mapData)
{
  const bool bParents = mapData.value(QStringLiteral("identifier")).toBool();
  if (!TakeReply(nRet, mapData, bParents ? KIND_PARENT_LIST : KIND_JOB_LIST))
    return;
  const QVariantMap data = mapData.value(QStringLiteral("data")).toMap();
  const QVariantList lstReply = data.value(QStringLiteral("list")).toList();
  PageRecord& record = m_pageRecords[0];

  if (bParents) {
    emit showParenList(VNPageOf(lstReply, PARENT_LIST_ROWS, "the parent list"));
    return;
  }
  const QVariantList lstJobs = VNPageOf(lstReply, JOB_PAGE_ROWS, "the job list");
  if (lstJobs.isEmpty()) {
    // The page emptied at the service (jobs deleted): step back one page.
    // The buttons are emptied first, as they would clamp the page to 1 and
    // leave the previous page's rows under the button of page 1.
    const int nPage = record.nCurrentPage;
    if (twtMyRender && twtMyRender->rowCount() > 0) {
      ClearTableWidget(twtMyRender);
      ShowPageButtons(0, 0);
    }
    if (nPage > 1) {
      record.nCurrentPage = nPage - 1;
      record.nCurrentGroup = (nPage - 2) / 5 + 1;
      GetJobList(record.nCurrentPage, m_mapCondition, 0);
    }
    return;
  }
  if (tbwContainer && tbwContainer->currentIndex() == 0)
    ShowPageButtons(0, VNClampedCount(VNCount(data.value(QStringLiteral("total")), "the job list's total")));
  ShowJobList(twtMyRender, lstJobs);
}

void VNZqClientPrivate::ShowJobList(QTableWidget* table, const QVariantList& lstJobs)
{
  if (!table)
    return;
  // The page is refilled in place: a row kept from the last reply keeps its
  // check box, as placing and styling a new one costs more than the rest of
  // the row. The items are new, so nothing of the last job stays on a row.
  // What an emptied table would lose goes all the same: the selection and
  // the current cell.
  table->clearSelection();
  table->setCurrentItem(nullptr);

  const auto centred = Qt::AlignCenter;
  const auto left = static_cast<Qt::AlignmentFlag>(int(Qt::AlignVCenter | Qt::AlignLeft));
  // The rows go in at once: row by row, every insertion relays out the
  // headers and the cell widgets below it.
  table->setRowCount(lstJobs.size());
  // A text is cut to what a cell can lay out; a cut one keeps more in its tool tip.
  auto addText = [this, table](int nRow, int nColumn, Qt::AlignmentFlag flag, const QVariant& data,
                               const QString& strText) {
    QTableWidgetItem* item = AddItem(table, nRow, nColumn, flag, data, VNCellText(strText));
    if (item->text() != strText)
      item->setToolTip(VNTipText(strText));
    return item;
  };
  for (int nRow = 0; nRow < lstJobs.size(); ++nRow) {
    const QVariantMap job = lstJobs.at(nRow).toMap();

    const QString strId = job.value(QStringLiteral("job_id")).toString();
    addText(nRow, 0, centred, strId, job.value(QStringLiteral("job_increasement")).toString());
    auto* box = qobject_cast<QCheckBox*>(table->cellWidget(nRow, 0));
    if (!box) {
      // Made without a parent: the cell takes it into the viewport, where
      // the skin styles it once instead of twice.
      box = new QCheckBox;
      connect(box, SIGNAL(clicked(bool)), this, SLOT(CheckBoxStateChanged(bool)));
      table->setCellWidget(nRow, 0, box);
    }
    box->setProperty("id", strId);
    box->setChecked(m_setCheckedIds.contains(strId));

    addText(nRow, 1, left, job.value(QStringLiteral("job_type")), job.value(QStringLiteral("job_name")).toString());
    const QString strSubmitted = job.value(QStringLiteral("job_submit_time")).toString();
    addText(nRow, 2, centred, strSubmitted, strSubmitted);

    const qint64 nAssigned = VNCount(job.value(QStringLiteral("job_frame_assigned")), "a job's assigned frames");
    const qint64 nFinished = VNCount(job.value(QStringLiteral("job_frame_finished")), "a job's finished frames");
    const qint64 nFailed = VNCount(job.value(QStringLiteral("job_frame_failed")), "a job's failed frames");
    const qint64 nLeft = VNCount(job.value(QStringLiteral("job_frame_left")), "a job's frames left");
    const QString strFrames = QStringLiteral("%1/ %2/ %3/ %4/ %5")
                                  .arg(VNSumCounts({nAssigned, nFinished, nFailed, nLeft}))
                                  .arg(nFinished)
                                  .arg(nAssigned)
                                  .arg(nFailed)
                                  .arg(nLeft);
    AddItem(table, nRow, 3, centred,
            QStringList{QString::number(nAssigned), QString::number(nFinished), QString::number(nFailed),
                        QString::number(nLeft)},
            strFrames);

    const int nStatus = job.value(QStringLiteral("job_status")).toInt();
    QString strStatus = mapJobStatus.contains(nStatus) ? TrText(mapJobStatus.value(nStatus)) : QObject::tr("Unknown");
    const bool bTimeout = job.value(QStringLiteral("is_timeout")).toBool();
    if (bTimeout)
      strStatus += TrText(mapJobStatus.value(TIMEOUT_STATUS));
    QTableWidgetItem* status = AddItem(table, nRow, 4, centred, nStatus, strStatus);
    status->setData(Qt::UserRole + 1, job.value(QStringLiteral("job_priority")).toInt());
    if (bTimeout) {
      status->setForeground(QColor(183, 0, 0));
      status->setData(TIMEOUT_ROLE, true);
    }

    const QVariant cost = job.value(QStringLiteral("job_cost"));
    const QString strUnit = job.value(QStringLiteral("job_cost_unit")).toString();
    const QString strCost = CostText(cost, strUnit);
    QTableWidgetItem* costItem = addText(nRow, COST_COLUMN, centred, strCost, strCost);
    costItem->setData(COST_ROLE, cost);
    costItem->setData(COST_UNIT_ROLE, strUnit);
  }
  // The columns follow what the page's cells show.
  if (table == twtMyRender)
    AdjustTableSize(table);
  table->verticalScrollBar()->setValue(m_pageRecords[0].nScrollPos);
}

QString VNZqClientPrivate::CostText(const QVariant& cost, const QString& strUnit) const
{
  if (cost.isNull())
    return QObject::tr("Waitting for settlement");
  return QStringLiteral("%1 %2").arg(cost.toString(),
                                     mapCostUnit.contains(strUnit) ? TrText(mapCostUnit.value(strUnit)) : QString());
}

void VNZqClientPrivate::RetranslateJobCells(QTableWidget* table)
{
  if (!table)
    return;
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    // The status text was set anew from its code; a late job keeps its mark.
    QTableWidgetItem* status = table->item(nRow, 4);
    if (status && status->data(TIMEOUT_ROLE).toBool())
      SetCellText(status, status->text() + TrText(mapJobStatus.value(TIMEOUT_STATUS)));
    QTableWidgetItem* item = table->item(nRow, COST_COLUMN);
    if (!item)
      continue;
    const QString strCost = CostText(item->data(COST_ROLE), item->data(COST_UNIT_ROLE).toString());
    item->setText(strCost);
    item->setToolTip(strCost);
    item->setData(Qt::UserRole, strCost);
  }
}

void VNZqClientPrivate::RefreshJobList()
{
  if (!tbwContainer || tbwContainer->currentIndex() != 0)
    return;
  // The timer's tick waits for the page's last request while the service
  // is still answering it; a refresh asked for after a change does not.
  if (sender() == m_pJobListTimer &&
      Awaits(KIND_JOB_LIST, JobListRequest(m_pageRecords[0].nCurrentPage, m_mapCondition, 0)))
    return;
  GetJobList(m_pageRecords[0].nCurrentPage, m_mapCondition, 0, sender() == m_pJobListTimer);
}

void VNZqClientPrivate::JobListSectionClicked(int nSection)
{
  qDebug() << "job list: " << nSection;
  if (!twtMyRender)
    return;
  QHeaderView* header = twtMyRender->horizontalHeader();
  const QString strField = mapSortField.value(nSection);
  if (strField.isEmpty() || nSection == COST_COLUMN) {
    header->setSortIndicatorShown(false);
    return;
  }
  if (!m_mapSortOrders.isEmpty() && !m_mapSortOrders.contains(strField))
    m_mapSortOrders.clear();

  const QString strOrder = m_mapSortOrders.value(strField).toString();
  QString strNext;
  if (strOrder.isEmpty()) {
    strNext = QStringLiteral("ASC");
    header->setSortIndicator(nSection, Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
  } else if (strOrder == QLatin1String("ASC")) {
    strNext = QStringLiteral("DESC");
    header->setSortIndicator(nSection, Qt::DescendingOrder);
    header->setSortIndicatorShown(true);
  } else {
    header->setSortIndicatorShown(false);
  }
  m_mapSortOrders.insert(strField, strNext);

  m_mapCondition.clear();
  QVariantMap mapSort;
  if (!strNext.isEmpty())
    mapSort = {{QStringLiteral("field"), strField}, {QStringLiteral("orderby"), strNext}};
  m_mapCondition.insert(QStringLiteral("sort"), mapSort);
  GetJobList(m_pageRecords[0].nCurrentPage, m_mapCondition, 0);
}

void VNZqClientPrivate::SearchJob(QVariantMap& mapCondition)
{
  m_mapCondition.clear();
  if (!mapCondition.isEmpty())
    m_mapCondition.insert(QStringLiteral("search"), mapCondition);
  PageRecord& record = m_pageRecords[0];
  record.nPages = 1;
  record.nCurrentPage = 1;
  record.nGroups = 1;
  record.nCurrentGroup = 1;
  GetJobList(1, m_mapCondition, 0);
}

void VNZqClientPrivate::Condition(QVariantMap mapCondition)
{
  if (tbwContainer && tbwContainer->currentIndex() != 0)
    tbwContainer->setCurrentIndex(0);
  if (mapCondition.isEmpty())
    return;
  m_mapCondition.clear();
  if (mapCondition.contains(QStringLiteral("status"))) {
    if (mapCondition.value(QStringLiteral("status")).toInt() >= 0)
      m_mapCondition.insert(QStringLiteral("status"), mapCondition);
  } else if (mapCondition.contains(QStringLiteral("job_tag"))) {
    if (!mapCondition.value(QStringLiteral("job_tag")).toString().isEmpty())
      m_mapCondition.insert(QStringLiteral("group"), mapCondition);
  } else {
    return;
  }
  m_pageRecords[0].nCurrentPage = 1;
  m_pageRecords[0].nCurrentGroup = 1;
  for (QTimer* timer : {m_pSubmitListTimer, m_pDownloadTaskTimer, m_pDownloadListTimer})
    timer->stop();
  GetJobList(1, m_mapCondition, 0);
}

// -- job operations ------------------------------------------------------------

void VNZqClientPrivate::StopJobs()
{
  const int nView = tbwContainer ? tbwContainer->currentIndex() : -1;
  const QStringList ids = GetCheckedIds(nView);
  m_setCheckedIds.clear();
  // The frame list says when nothing is checked.
  if (nView == 3)
    return FrameOperation(true, ids);
  // The download view passes even an empty list on: pausing none is harmless.
  if (ids.isEmpty() && nView != 2)
    return;
  if (m_pCheckAll)
    m_pCheckAll->setChecked(false);
  if (nView == 0 && m_services.pCommunication)
    m_services.pCommunication->StopJobs(m_services.nCommunicationInstance, IdParameters(ids, strUsername, strToken));
  else if (nView == 2 && m_services.pRenderCore)
    m_services.pRenderCore->PauseDownload(ids);
}

void VNZqClientPrivate::RecoverJobs()
{
  const int nView = tbwContainer ? tbwContainer->currentIndex() : -1;
  const QStringList ids = GetCheckedIds(nView);
  if (ids.isEmpty() && nView != 2)
    return;
  if (nView == 0 && m_services.pCommunication)
    m_services.pCommunication->RecoverJobs(m_services.nCommunicationInstance,
                                           IdParameters(ids, strUsername, strToken));
  else if (nView == 1 && m_services.pRenderCore)
    m_services.pRenderCore->RecoverSubmit(ids);
  else if (nView == 2 && m_services.pRenderCore)
    m_services.pRenderCore->RecoverDownload(ids);
  m_setCheckedIds.clear();
  if (m_pCheckAll)
    m_pCheckAll->setChecked(false);
}

void VNZqClientPrivate::RestartJobs()
{
  const int nView = tbwContainer ? tbwContainer->currentIndex() : -1;
  const QStringList ids = GetCheckedIds(nView);
  if (nView == 3)
    FrameOperation(false, ids);
  if (!ids.isEmpty() && nView == 0 && m_services.pCommunication)
    m_services.pCommunication->RestartJobs(m_services.nCommunicationInstance,
                                           IdParameters(ids, strUsername, strToken));
  m_setCheckedIds.clear();
}

void VNZqClientPrivate::FullRender()
{
  const int nView = tbwContainer ? tbwContainer->currentIndex() : -1;
  const QStringList ids = GetCheckedIds(nView);
  if (ids.isEmpty())
    return;
  if (m_services.pCommunication)
    m_services.pCommunication->FullRender(m_services.nCommunicationInstance, IdParameters(ids, strUsername, strToken));
  m_setCheckedIds.clear();
}

void VNZqClientPrivate::DeleteJobs()
{
  const int nView = tbwContainer ? tbwContainer->currentIndex() : -1;
  const QStringList ids = GetCheckedIds(nView);
  if (ids.isEmpty())
    return;
  DeleteAfterQuestion(nView, ids, true);
}

void VNZqClientPrivate::DeleteMenuTasks()
{
  bool bChecked = false;
  const QStringList ids = IdsToActOn(m_pSubmitMenu, twtLocalTask, &bChecked);
  if (!ids.isEmpty())
    DeleteAfterQuestion(1, ids, bChecked);
}

void VNZqClientPrivate::DeleteAfterQuestion(int nView, const QStringList& ids, bool bChecked)
{
  QString strClicked;
  if (m_services.pMessagebox) {
    // Enter and the first focus keep: deleting takes a deliberate "Ok".
    const QVariantHash buttons{{QStringLiteral("btnMessageBox_1"), QObject::tr("Cancel")},
                               {QStringLiteral("btnMessageBox_2"), QObject::tr("Ok")},
                               {QStringLiteral("default"), QStringLiteral("btnMessageBox_1")}};
    const QString strQuestion =
        nView == 0 ? DeleteJobsQuestion(ids) : DeleteRowsQuestion(nView, ids);
    m_services.pMessagebox->ShowQueued(strClicked, 4, QString(), QString(), SkinIcon(), strQuestion, buttons, false);
  }
  // A "no" changes no selection: what shows checked stays what the buttons act on.
  if (strClicked != QLatin1String("btnMessageBox_2"))
    return;
  if (bChecked) {
    m_setCheckedIds.clear();
    if (m_pCheckAll)
      m_pCheckAll->setChecked(false);
    RestoreRowChecks(GetTableByView(nView));
  }
  if (nView == 0 && m_services.pCommunication) {
    m_services.pCommunication->DeleteJobs(m_services.nCommunicationInstance, IdParameters(ids, strUsername, strToken));
  } else if (nView == 1 && m_services.pRenderCore) {
    // The uploads stop and their saved records go, so they are not offered again.
    m_services.pRenderCore->StopSubmit(ids, true);
    ShowPageButtons(1, m_services.pRenderCore->GetSubmitCount());
    FillSubmitList(m_pageRecords[1].nCurrentPage);
  } else if (nView == 2 && m_services.pRenderCore) {
    m_services.pRenderCore->DeleteDownload(ids);
    ShowPageButtons(2, CountDownloadTasks());
    ShowDownloadTask(m_pageRecords[2].nCurrentPage);
  }
}

QString VNZqClientPrivate::DeleteJobsQuestion(const QStringList& ids) const
{
  QStringList numbers;
  for (const QString& strId : ids.mid(0, DELETED_JOBS_NAMED)) {
    QString strNumber = strId;
    for (int nRow = 0; twtMyRender && nRow < twtMyRender->rowCount(); ++nRow) {
      const QTableWidgetItem* item = twtMyRender->item(nRow, 0);
      if (item && item->data(Qt::UserRole).toString() == strId) {
        strNumber = item->text();
        break;
      }
    }
    numbers << strNumber;
  }
  const QString strNumbers = numbers.join(QStringLiteral(", "));
  if (ids.size() == 1)
    return QObject::tr("Delete job %1?").arg(strNumbers);
  if (ids.size() <= DELETED_JOBS_NAMED)
    return QObject::tr("Delete these %1 jobs: %2?").arg(ids.size()).arg(strNumbers);
  return QObject::tr("Delete these %1 jobs: %2 and %3 more?")
      .arg(ids.size())
      .arg(strNumbers)
      .arg(ids.size() - DELETED_JOBS_NAMED);
}

// The upload list's rows by their scenes' file names, the download tasks'
// by their jobs' numbers and names as the rows show them (two downloads of
// one scene share its name); the first few and a count, as the jobs are
// named.
QString VNZqClientPrivate::DeleteRowsQuestion(int nView, const QStringList& ids) const
{
  QStringList names;
  for (const QString& strId : ids.mid(0, DELETED_JOBS_NAMED)) {
    QString strName = nView == 1 ? QFileInfo(strId).fileName() : strId;
    for (int nRow = 0; nView == 2 && twtDownloadTask && nRow < twtDownloadTask->rowCount(); ++nRow) {
      const auto* box = qobject_cast<QCheckBox*>(twtDownloadTask->cellWidget(nRow, 0));
      const QTableWidgetItem* number = twtDownloadTask->item(nRow, 0);
      const QTableWidgetItem* name = twtDownloadTask->item(nRow, 1);
      if (box && number && name && box->property("id").toString() == strId) {
        // A no-break space: the box breaks its lines between the entries,
        // never between a job's number and its name.
        strName = number->text() + QChar(QChar::Nbsp) + name->text();
        break;
      }
    }
    names << strName;
  }
  const QString strNames = names.join(QStringLiteral(", "));
  const int nMore = ids.size() - DELETED_JOBS_NAMED;
  if (nView == 1) {
    if (ids.size() == 1)
      return QObject::tr("Delete task %1?").arg(strNames);
    if (nMore <= 0)
      return QObject::tr("Delete these %1 tasks: %2?").arg(ids.size()).arg(strNames);
    return QObject::tr("Delete these %1 tasks: %2 and %3 more?").arg(ids.size()).arg(strNames).arg(nMore);
  }
  if (ids.size() == 1)
    return QObject::tr("Delete download %1?").arg(strNames);
  if (nMore <= 0)
    return QObject::tr("Delete these %1 downloads: %2?").arg(ids.size()).arg(strNames);
  return QObject::tr("Delete these %1 downloads: %2 and %3 more?").arg(ids.size()).arg(strNames).arg(nMore);
}

void VNZqClientPrivate::TriggerDeleteJobResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(mapData);
  if (nRet == 200)
    GetJobList(m_pageRecords[0].nCurrentPage, m_mapCondition, 0);
  else
    ShowMessage([] { return QObject::tr("Delete assignment failed"); });
}

void VNZqClientPrivate::TriggerStopJobsResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(mapData);
  if (nRet != 200)
    ShowMessage([] { return QObject::tr("Stop assignment failed"); });
  GetJobList(m_pageRecords[0].nCurrentPage, m_mapCondition, 0);
}

void VNZqClientPrivate::TriggerRecoverJobsResponse(int nRet, QVariantMap mapData)
{
  if (Blocked(mapData))
    ShowMessage([] { return QObject::tr("Amount Overdue"); });
  else if (nRet == 200)
    GetJobList(m_pageRecords[0].nCurrentPage, m_mapCondition, 0);
  else
    ShowMessage([] { return QObject::tr("Resume assignment failed"); });
}

void VNZqClientPrivate::TriggerRestartJobsResponse(int nRet, QVariantMap mapData)
{
  if (Blocked(mapData))
    ShowMessage([] { return QObject::tr("Amount Overdue"); });
  else if (nRet == 200)
    GetJobList(m_pageRecords[0].nCurrentPage, m_mapCondition, 0);
  else
    ShowMessage([] { return QObject::tr("Restart assignment failed"); });
}

void VNZqClientPrivate::TriggerFullRenderResponse(int nRet, QVariantMap mapData)
{
  if (Blocked(mapData))
    ShowMessage([] { return QObject::tr("Amount Overdue"); });
  else if (nRet == 200)
    GetJobList(m_pageRecords[0].nCurrentPage, m_mapCondition, 0);
  else
    ShowMessage([] { return QObject::tr("Formal rendering failed"); });
}

void VNZqClientPrivate::JobListContextMenu(QPoint pos)
{
  QTableWidgetItem* item = twtMyRender && m_pJobMenu ? twtMyRender->itemAt(pos) : nullptr;
  if (!item)
    return;
  RememberMenuRow(m_pJobMenu, twtMyRender, item->row());
  m_pJobMenu->exec(QCursor::pos());
}

void VNZqClientPrivate::ClickedCell(int nRow, int nColumn)
{
  if (!tbwContainer)
    return;
  const int nView = tbwContainer->currentIndex();
  if (tbwContainer->tabText(nView) == QObject::tr("Assignment Detail"))
    return;
  QTableWidget* table = GetTableByView(nView);
  if (!table)
    return;
  QTableWidgetItem* item = table->item(nRow, 0);
  auto* box = qobject_cast<QCheckBox*>(table->cellWidget(nRow, 0));
  if (item && box && nColumn != COST_COLUMN && QApplication::mouseButtons() == Qt::LeftButton) {
    const bool bWasChecked = box->isChecked();
    box->setChecked(!bWasChecked);
    const QString strId = item->data(Qt::UserRole).toString();
    if (bWasChecked)
      m_setCheckedIds.remove(strId);
    else
      m_setCheckedIds.insert(strId);
  }
  if (m_pCheckAll)
    m_pCheckAll->setChecked(GetCheckedIds(nView).size() == table->rowCount());
}
