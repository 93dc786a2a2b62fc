// Job list and job operations: the slots of the connection table that the
// job list fills. Until then they do nothing.
#include "vns_zqclient_p.h"

void VNZqClientPrivate::TriggerJobListResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  Q_UNUSED(mapData);
}

void VNZqClientPrivate::RefreshJobList() {}

void VNZqClientPrivate::JobListSectionClicked(int nSection)
{
  Q_UNUSED(nSection);
}

void VNZqClientPrivate::SearchJob(QVariantMap& mapCondition)
{
  Q_UNUSED(mapCondition);
}

void VNZqClientPrivate::Condition(QVariantMap mapCondition)
{
  Q_UNUSED(mapCondition);
}

void VNZqClientPrivate::GetJobList(int nPage, QVariantMap mapCondition, int nFlag)
{
  Q_UNUSED(nPage);
  Q_UNUSED(mapCondition);
  Q_UNUSED(nFlag);
}

void VNZqClientPrivate::TriggerDeleteJobResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  Q_UNUSED(mapData);
}

void VNZqClientPrivate::TriggerRecoverJobsResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  Q_UNUSED(mapData);
}

void VNZqClientPrivate::TriggerRestartJobsResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  Q_UNUSED(mapData);
}

void VNZqClientPrivate::TriggerStopJobsResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  Q_UNUSED(mapData);
}

void VNZqClientPrivate::TriggerFullRenderResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  Q_UNUSED(mapData);
}

void VNZqClientPrivate::TriggerRestartFailedFramesResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  Q_UNUSED(mapData);
}

void VNZqClientPrivate::JobListContextMenu(QPoint pos)
{
  Q_UNUSED(pos);
}

void VNZqClientPrivate::ClickedCell(int nRow, int nColumn)
{
  Q_UNUSED(nRow);
  Q_UNUSED(nColumn);
}

void VNZqClientPrivate::HandleMyRenderDoubleClicked(QTableWidgetItem* item)
{
  Q_UNUSED(item);
}

void VNZqClientPrivate::FullRender() {}

void VNZqClientPrivate::DeleteJobs() {}

void VNZqClientPrivate::RecoverJobs() {}

void VNZqClientPrivate::StopJobs() {}

void VNZqClientPrivate::RestartJobs() {}

void VNZqClientPrivate::RecoverJobs(VNParameters parameters)
{
  Q_UNUSED(parameters);
}

void VNZqClientPrivate::StopJobs(VNParameters parameters)
{
  Q_UNUSED(parameters);
}

void VNZqClientPrivate::GetJobInfo(VNParameters parameters)
{
  Q_UNUSED(parameters);
}

void VNZqClientPrivate::HandleBtFramesClicked() {}

void VNZqClientPrivate::HandleRefreshFrames() {}

void VNZqClientPrivate::HandleRestartFailedFrames() {}

void VNZqClientPrivate::HandleTasksRightButton(QAction* action)
{
  Q_UNUSED(action);
}
