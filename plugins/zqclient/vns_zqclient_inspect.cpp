// Job inspection: the job detail and frame list of view 3, the priority
// dialog and the parent-job dialog, and the window's part in them (their
// build, connections, menu entries and the operations of view 3).
#include "vns_zqclient_p.h"

#include "dialogs/vns_setjobpriority.h"
#include "dialogs/vns_setparent.h"
#include "dialogs/vns_taskdetails.h"
#include "vns_communicationinterface.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>

namespace {

// Reads a job's parameters from the cells of its row in the job table and hands them to the dialog
// that shows its details, frames or priority. BuildInspectDialogs has to run before
// ConnectInspectDialogs, which needs the parent dialog to exist. That dialog's signals end in
// slots here that pass its parameters on to the communication service. The job on view 3 is known
// by the "jobId" and "jobtype" properties of the detail table, which the recheck and the restart
// of failed frames read instead of any row.
const int IDENTIFIER_DETAIL = 2;
const int IDENTIFIER_RECHECK = 3;

} // namespace

// Numbers the ids into separate keys, as the map holds one value for a key: the ids "a" and "b"
// become id[0]=a and id[1]=b beside the token and user name. An empty list leaves just those two,
// so callers test for it first.
VNParameters VNZqClientPrivate::IdParameters(const QStringList& ids, const QString& strUsername,
                                             const QString& strToken)
{
  VNParameters parameters;
  for (int nIndex = 0; nIndex < ids.size(); ++nIndex)
    parameters.insert(QStringLiteral("id[%1]").arg(nIndex), ids.at(nIndex));
  parameters.insert(QStringLiteral("token"), strToken);
  parameters.insert(QStringLiteral("username"), strUsername);
  return parameters;
}

// Builds a dialog only where its form or table exists. The others get no object here, which is why
// the handlers test each pointer before use.
void VNZqClientPrivate::BuildInspectDialogs()
{
  if (m_pSetParentForm) {
    m_pSetParent = new VNSetParent(m_pSetParentForm, twtMyRender, mapProgressStyle, mapJobStatus);
    // The Qt parent owns the dialog object and deletes it with the window's private part.
    m_pSetParent->setParent(this);
    m_pSetParent->InitUi();
  }
  if (twtTaksDetails) {
    m_pTaskDetails = new VNTaskDetails(m_pMainForm, twtTaksDetails);
    m_pTaskDetails->setParent(this);
    m_pTaskDetails->InitUi();
  }
  if (m_pJobPriorityForm) {
    m_pSetJobPriority = new VNSetJobPriority(m_pJobPriorityForm);
    m_pSetJobPriority->setParent(this);
    connect(m_pSetJobPriority, SIGNAL(RefreshJobList()), this, SLOT(RefreshJobList()));
  }
}

// Without the parent dialog nothing is connected and its menu entry is not added either.
void VNZqClientPrivate::ConnectInspectDialogs()
{
  if (!m_pSetParent)
    return;
  // These connections match by text at run time: a signature changed on one side still compiles,
  // and the connection then fails with just a warning.
  connect(m_pSetParent, SIGNAL(getJobList(int, QVariantMap, int)), this, SLOT(GetJobList(int, QVariantMap, int)));
  connect(m_pSetParent, SIGNAL(getJobInfo(VNParameters)), this, SLOT(GetJobInfo(VNParameters)));
  connect(m_pSetParent, SIGNAL(stopJobs(VNParameters)), this, SLOT(StopJobs(VNParameters)));
  connect(m_pSetParent, SIGNAL(recoverJobs(VNParameters)), this, SLOT(RecoverJobs(VNParameters)));
  connect(this, SIGNAL(showParenList(QVariantList)), m_pSetParent, SLOT(ShowParenList(QVariantList)));
  Connect(m_services.pCommunication, SIGNAL(JobInfoResponse(int, QVariantMap)), m_pSetParent,
          SLOT(TriggerJobInfoResponse(int, QVariantMap)));
  if (m_pJobMenu && m_pSetParentAction) {
    // Last entry of the job menu: the priority entry joins before it.
    m_pSetParentAction->setObjectName(QStringLiteral("actSetParent"));
    m_pJobMenu->addAction(m_pSetParentAction);
  }
}

// May run before or after ConnectInspectDialogs, and a second call adds nothing.
void VNZqClientPrivate::AddPriorityAction()
{
  if (!m_pJobMenu || m_pPriorityAction)
    return;
  m_pPriorityAction = new QAction(QObject::tr("Set Priority"), m_pJobMenu);
  m_pPriorityAction->setObjectName(QStringLiteral("actSetPriority"));
  // If the parent entry is not in the menu yet, appending is enough: ConnectInspectDialogs then
  // adds that entry behind this one.
  if (m_pSetParentAction && m_pJobMenu->actions().contains(m_pSetParentAction))
    m_pJobMenu->insertAction(m_pSetParentAction, m_pPriorityAction);
  else
    m_pJobMenu->addAction(m_pPriorityAction);
}

// Asks again for the job already on view 3, under its own identifier, 3 instead of the 2 of
// JobParameters. The page is not reset and the shown job is not set anew, unlike when a job is
// opened from the list.
void VNZqClientPrivate::RecheckDetailJob()
{
  if (!m_pTaskDetails || !twtTaksDetails || m_pTaskDetails->IsSwitching())
    return;
  const QString strJobId = twtTaksDetails->property("jobId").toString();
  const QString strJobType = twtTaksDetails->property("jobtype").toString();
  if (strJobId.isEmpty() || strJobType.isEmpty())
    return;
  m_pTaskDetails->ShowJobDetail(VNParameters{{QStringLiteral("id"), strJobId},
                                             {QStringLiteral("jobtype"), strJobType},
                                             {QStringLiteral("username"), strUsername},
                                             {QStringLiteral("token"), strToken},
                                             {QStringLiteral("identifier"), IDENTIFIER_RECHECK}});
}

// Skip (frames' boxes all cleared) or reset (boxes kept) of the checked frames.
void VNZqClientPrivate::FrameOperation(bool bSkip, const QStringList& ids)
{
  if (!m_pTaskDetails)
    return;
  if (bSkip) {
    // With no frame checked the header box stays as it is.
    if (m_pCheckAll && !ids.isEmpty())
      m_pCheckAll->setChecked(false);
    m_pTaskDetails->SkipFrames(ids);
  } else {
    m_pTaskDetails->ResetFrames(ids);
  }
  // StopJobs empties m_setCheckedIds before it calls here, RestartJobs only afterwards: the set is
  // empty after a skip and still filled after a reset.
  RestoreRowChecks(twtTaksDetails);
}

// Relies on the cell roles ShowJobList writes: the job id in column 0's user role, the type in
// column 1's, the priority in column 4's user role + 1. A missing cell leaves its key out; bFull
// adds the name and priority.
VNParameters VNZqClientPrivate::JobParameters(int nRow, bool bFull) const
{
  VNParameters parameters{{QStringLiteral("username"), strUsername},
                          {QStringLiteral("token"), strToken},
                          {QStringLiteral("identifier"), IDENTIFIER_DETAIL}};
  if (!twtMyRender)
    return parameters;
  QTableWidgetItem* id = twtMyRender->item(nRow, 0);
  QTableWidgetItem* name = twtMyRender->item(nRow, 1);
  if (id)
    parameters.insert(QStringLiteral("id"), id->data(Qt::UserRole).toString());
  if (name)
    parameters.insert(QStringLiteral("jobtype"), name->data(Qt::UserRole).toString());
  if (bFull) {
    if (name)
      parameters.insert(QStringLiteral("jobname"), name->text().trimmed());
    if (QTableWidgetItem* status = twtMyRender->item(nRow, 4))
      parameters.insert(QStringLiteral("jobpriority"), status->data(Qt::UserRole + 1).toInt());
  }
  return parameters;
}

// Takes the number the row displays, not the job id behind it; a missing cell gives an empty text.
void VNZqClientPrivate::ShowJobOfRow(int nRow)
{
  QTableWidgetItem* number = twtMyRender ? twtMyRender->item(nRow, 0) : nullptr;
  QTableWidgetItem* name = twtMyRender ? twtMyRender->item(nRow, 1) : nullptr;
  if (m_pTaskDetails)
    m_pTaskDetails->SetShownJob(number ? number->text() : QString(), name ? name->text().trimmed() : QString());
}

void VNZqClientPrivate::HandleMyRenderDoubleClicked(QTableWidgetItem* item)
{
  if (!item || !m_pTaskDetails)
    return;
  const VNParameters parameters = JobParameters(item->row(), false);
  ResetDetailPage();
  ShowJobOfRow(item->row());
  m_pTaskDetails->ShowJobDetail(parameters);
}

void VNZqClientPrivate::HandleTasksRightButton(QAction* action)
{
  if (!twtMyRender || !action)
    return;
  // Entries that act on jobs, as the rows to act on give them.
  if (action == m_pSetParentAction) {
    if (m_pSetParent) {
      const QList<int> rows = RowsToActOn(m_pJobMenu, twtMyRender);
      m_pSetParent->SetJobParent(rows);
    }
    // Returns even without a dialog, so the entry never reaches the one-row part below.
    return;
  }
  if (action == m_pResetFailedAction) {
    // Sends one request per job under the plain key "id": three rows make three requests, unlike
    // the numbered ids of IdParameters.
    for (const QString& strId : IdsToActOn(m_pJobMenu, twtMyRender)) {
      if (m_services.pCommunication)
        m_services.pCommunication->RestartFailedFrames(m_services.nCommunicationInstance,
                                                       VNParameters{{QStringLiteral("id"), strId},
                                                                    {QStringLiteral("username"), strUsername},
                                                                    {QStringLiteral("token"), strToken}});
    }
    return;
  }
  // Entries that show one job: the row the menu was opened on.
  const int nRow = MenuRow(m_pJobMenu, twtMyRender);
  if (nRow < 0 || !twtMyRender->item(nRow, 0) || !twtMyRender->item(nRow, 1))
    return;
  const VNParameters parameters = JobParameters(nRow, true);
  if (action == m_pDetailAction && m_pTaskDetails) {
    ResetDetailPage();
    ShowJobOfRow(nRow);
    m_pTaskDetails->ShowJobDetail(parameters);
  } else if (action == m_pFrameListAction && m_pTaskDetails) {
    ResetDetailPage();
    ShowJobOfRow(nRow);
    m_pTaskDetails->ShowFrameList(parameters, 1);
  } else if (action == m_pPriorityAction && m_pSetJobPriority) {
    m_pSetJobPriority->ShowDialog(parameters);
  }
}

void VNZqClientPrivate::RecoverJobs(VNParameters parameters)
{
  if (m_services.pCommunication)
    m_services.pCommunication->RecoverJobs(m_services.nCommunicationInstance, parameters);
}

void VNZqClientPrivate::StopJobs(VNParameters parameters)
{
  if (m_services.pCommunication)
    m_services.pCommunication->StopJobs(m_services.nCommunicationInstance, parameters);
}

// The answer reaches the parent dialog through JobInfoResponse, connected in
// ConnectInspectDialogs.
void VNZqClientPrivate::GetJobInfo(VNParameters parameters)
{
  if (m_services.pCommunication)
    m_services.pCommunication->GetJobInfo(m_services.nCommunicationInstance, parameters);
}

void VNZqClientPrivate::HandleBtFramesClicked()
{
  ResetDetailPage();
  if (m_pTaskDetails)
    m_pTaskDetails->GetFrames(1);
}

// Keeps the page being viewed, where HandleBtFramesClicked starts again at page 1.
void VNZqClientPrivate::HandleRefreshFrames()
{
  if (m_pTaskDetails)
    m_pTaskDetails->GetFrames(m_pageRecords[3].nCurrentPage);
}

void VNZqClientPrivate::HandleRestartFailedFrames()
{
  const QString strJobId = twtTaksDetails ? twtTaksDetails->property("jobId").toString() : QString();
  if (strJobId.isEmpty() || !m_services.pCommunication)
    return;
  m_services.pCommunication->RestartFailedFrames(m_services.nCommunicationInstance,
                                                 VNParameters{{QStringLiteral("id"), strJobId},
                                                              {QStringLiteral("username"), strUsername},
                                                              {QStringLiteral("token"), strToken}});
}

// Any code but 200 leaves both lists as they are.
void VNZqClientPrivate::TriggerRestartFailedFramesResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(mapData);
  if (nRet != 200)
    return;
  if (tbwContainer && tbwContainer->currentIndex() == 3)
    HandleRefreshFrames();
  // Called directly because RefreshJobList does nothing unless view 0 is showing, and the restart
  // may have come from view 3.
  GetJobList(m_pageRecords[0].nCurrentPage, m_mapCondition, 0);
}
