#include "vns_download.h"

#include "vns_communicationinterface.h"
#include "vns_databaseinterface.h"
#include "vns_downloadpartial.h"
#include "vns_downloadpaths.h"
#include "vns_downloadtally.h"
#include "vns_downloadstate.h"
#include "vns_downloadtasks.h"
#include "vns_filenames.h"
#include "vns_filetransferinterface.h"
#include "vns_partialfiles.h"
#include "vns_readwritedata.h"
#include "vns_rendercore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QReadLocker>
#include <QTextCodec>
#include <QTimer>
#include <QWriteLocker>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

using namespace VNDownloadKeys;

// Files of one task in flight at a time.
const int MAX_IN_FLIGHT = 2;
// Job ids per status request.
const int JOBS_PER_REQUEST = 50;

} // namespace

VNDownloadMgr::VNDownloadMgr()
{
  m_clock.start();
  // The download views count files and tasks by state from these tallies.
  mapDownloadFiles.setTally(&VNDownloadTally::FileBuckets);
  mapDownloadTasks.setTally(&VNDownloadTally::TaskBuckets);
  qRegisterMetaType<VNParameters>("VNParameters");
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
  m_mapUnits = {{1, QStringLiteral("KB")}, {2, QStringLiteral("MB")}, {3, QStringLiteral("GB")}, {4, QStringLiteral("TB")}};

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
  if (VNCommunicationInterface* pCommunication = pCore->Communication())
    connect(pCommunication, &VNCommunicationInterface::GetMultJobInfoResponse, this,
            &VNDownloadMgr::TriggerGetMultJobInfoResponse);
  if (VNFileTransferInterface* pTransfer = pCore->FileTransfer()) {
    connect(pTransfer, &VNFileTransferInterface::Finish, this, &VNDownloadMgr::TransferFinished);
    connect(pTransfer, &VNFileTransferInterface::Error, this, &VNDownloadMgr::TransferError);
    connect(pTransfer, &VNFileTransferInterface::DownloadProgress, this, &VNDownloadMgr::DownloadProgress);
  }
}

// Runs in the download thread (the render core deletes the manager there):
// the timers and the companions belong to it.
VNDownloadMgr::~VNDownloadMgr()
{
  StopTimers();
  delete m_pListing;
  delete m_pReadWrite;
}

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

void VNDownloadMgr::Log(const QString& strText) const
{
  qDebug().noquote() << strText;
  if (VNRenderCore* pCore = VNRenderCore::GetInstance())
    pCore->Log(strText);
}

void VNDownloadMgr::Note(const char* slot, const QString& strText) const
{
  qDebug().noquote() << QStringLiteral("VNDownloadMgr::%1 %2").arg(QLatin1String(slot), strText).trimmed();
}

void VNDownloadMgr::EmitListChanged()
{
  if (VNRenderCore* pCore = VNRenderCore::GetInstance())
    emit pCore->DownloadListChanged();
}

QString VNDownloadMgr::GetId(QVariantMap mapData)
{
  return VNDownloadState::GetId(mapData);
}

// ------------------------------------------------------------ start and account

void VNDownloadMgr::StartTimers()
{
  const VNDownloadTimings& timings = VNDownloadTimings::Get();
  if (!m_pSchedulerTimer) {
    m_pSchedulerTimer = new QTimer(this);
    m_pSchedulerTimer->setInterval(timings.nScheduler);
    connect(m_pSchedulerTimer, &QTimer::timeout, this, &VNDownloadMgr::DownloadTasks);
  }
  if (!m_pJobStatusTimer) {
    m_pJobStatusTimer = new QTimer(this);
    m_pJobStatusTimer->setInterval(timings.nJobStatus);
    connect(m_pJobStatusTimer, &QTimer::timeout, this, &VNDownloadMgr::CheckJobsStatus);
  }
  if (!m_pSpeedTimer) {
    m_pSpeedTimer = new QTimer(this);
    m_pSpeedTimer->setInterval(1000);
    connect(m_pSpeedTimer, &QTimer::timeout, this, &VNDownloadMgr::calSpeed);
  }
  m_pSchedulerTimer->start();
  m_pJobStatusTimer->start();
  m_pSpeedTimer->start();
}

void VNDownloadMgr::StopTimers()
{
  for (QTimer* pTimer : {m_pSchedulerTimer, m_pJobStatusTimer, m_pSpeedTimer, m_pSaveSoonTimer}) {
    if (pTimer)
      pTimer->stop();
  }
}

void VNDownloadMgr::Initial()
{
  if (m_bInitialised)
    return;
  Note("Initial");
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (!pCore)
    return;
  m_bSignedIn = true;
  m_limits = VNDownloadLimits::Read();
  StartTimers();

  if (!m_pReadWrite) {
    m_pReadWrite = new VNReadWriteData(m_pDataBase, pCore->UserName(), pCore->CurrentServerId(), &mapDownloadFiles,
                                       &mapDownloadTasks, &mapWatchedJobs, &mapAutoJobs, &lstDownloadIndex,
                                       &lstOutputJobs, &lstAutoZipJobs, &nMaxIndex, &nMinIndex);
    connect(m_pReadWrite, &VNReadWriteData::tasksChanged, pCore, &VNRenderCoreInterface::DownloadListChanged);
    connect(this, &VNDownloadMgr::writeDb, m_pReadWrite, &VNReadWriteData::WriteData);
    connect(m_pReadWrite, &VNReadWriteData::saveFailed, pCore, &VNRenderCoreInterface::DownloadSaveFailed);
    m_pReadWrite->Initial();
    RelistJobsWithoutTask();
  }

  if (!m_pListing) {
    m_pListing = new VNDownloadTasks(&mapDownloadFiles, &mapDownloadTasks, &lstAutoZipJobs, &lstManualZipJobs,
                                     &lstDownloadIndex, &mapAutoJobs, &nMaxIndex);
    const VNRenderCoreSettings settings = pCore->Settings();
    m_pListing->Initial(pCore->UserName(), pCore->CurrentServerId(), pCore->Token());
    m_pListing->SetStudio(pCore->IsCustomizedTypeTwo());
    m_pListing->SetMaxJobFiles(m_limits.nMaxJobFiles);
    m_pListing->OutputDirSettingChanged(settings.strRenderOutput, settings.nSubDir);
    connect(pCore, &VNRenderCore::downloadOutputPathChanged, m_pListing, &VNDownloadTasks::OutputDirSettingChanged);
    connect(m_pListing, &VNDownloadTasks::getRenderOutput, pCore, &VNRenderCore::GetRenderOutput);
    connect(m_pListing, &VNDownloadTasks::getCompressRenderOutput, pCore, &VNRenderCore::GetCompressRenderOutput);
    connect(m_pListing, &VNDownloadTasks::getCompressRenderOutputList, pCore,
            &VNRenderCore::GetCompressRenderOutputList);
    if (VNCommunicationInterface* pCommunication = pCore->Communication()) {
      connect(pCommunication, &VNCommunicationInterface::GetRenderOutputResponse, m_pListing,
              &VNDownloadTasks::TriggerUnzipOutputResponse);
      connect(pCommunication, &VNCommunicationInterface::GetCompressRenderOutputResponse, m_pListing,
              &VNDownloadTasks::TriggerGetCompressRenderOutputResponse);
      connect(pCommunication, &VNCommunicationInterface::GetCompressRenderOutputListResponse, m_pListing,
              &VNDownloadTasks::TriggerGetCompressRenderOutputListResponse);
    }
    connect(m_pListing, &VNDownloadTasks::tasksChanged, pCore, &VNRenderCoreInterface::DownloadListChanged);
    connect(m_pListing, &VNDownloadTasks::nothingToDownload, pCore, &VNRenderCoreInterface::NothingToDownload);
    connect(m_pListing, &VNDownloadTasks::downloadAdded, pCore, &VNRenderCoreInterface::DownloadAdded);
    connect(m_pListing, &VNDownloadTasks::downloadAskFailed, pCore, &VNRenderCoreInterface::DownloadAskFailed);
    connect(m_pListing, &VNDownloadTasks::jobGone, this, &VNDownloadMgr::JobGone);
    connect(m_pListing, &VNDownloadTasks::taskReset, this, [this](const QString& strKey) {
      m_mapCursor.remove(strKey);
      SaveSoon();
    });
    m_pListing->DownloadSettingsChanged(settings.bAutoDownload, settings.bCompressDownload);
    connect(pCore, &VNRenderCore::downloadsettingsChanged, m_pListing, &VNDownloadTasks::DownloadSettingsChanged);
    connect(m_pListing, &VNDownloadTasks::sigGetDownloadFilesDone, this, &VNDownloadMgr::onGetDownloadFilesDone);
    connect(m_pListing, &VNDownloadTasks::tasksChanged, this, &VNDownloadMgr::ServeSoonIfIdle);
    connect(m_pListing, &VNDownloadTasks::tasksChanged, this, &VNDownloadMgr::NoteGivenUpTasks);
    connect(m_pListing, &VNDownloadTasks::sigGetDownloadFilesDone, this, &VNDownloadMgr::ServeSoonIfIdle);
    // A task the listing queued is in the tables before a crash can lose it.
    connect(m_pListing, &VNDownloadTasks::tasksChanged, this, &VNDownloadMgr::SaveSoon);
  }
  m_bInitialised = true;
  // What arrived before the start (a submission) is saved as well, and so
  // are the files the restore found delivered at their targets.
  if (mapWatchedJobs.hasChanges() || mapAutoJobs.hasChanges() || mapDownloadTasks.hasChanges() ||
      mapDownloadFiles.hasChanges())
    SaveSoon();
}

void VNDownloadMgr::SaveSoon()
{
  if (!m_pReadWrite)
    return;
  if (!m_pSaveSoonTimer) {
    m_pSaveSoonTimer = new QTimer(this);
    m_pSaveSoonTimer->setSingleShot(true);
    m_pSaveSoonTimer->setInterval(VNDownloadTimings::Get().nPromptSave);
    connect(m_pSaveSoonTimer, &QTimer::timeout, this, [this]() {
      if (m_pReadWrite && m_bSignedIn)
        m_pReadWrite->WriteData(false);
    });
  }
  if (!m_pSaveSoonTimer->isActive())
    m_pSaveSoonTimer->start();
}

void VNDownloadMgr::ClearState()
{
  mapActiveTasks.clear();
  lstDownloadIndex.clear();
  mapDownloadFiles.clear();
  mapDownloadTasks.clear();
  mapAutoJobs.clear();
  mapWatchedJobs.clear();
  lstOutputJobs.clear();
  lstAutoZipJobs.clear();
  lstManualZipJobs.clear();
  nMaxIndex.setValue(0);
  nMinIndex.setValue(0);
  mapReceivedBytes.clear();
  m_mapAwaitingSince.clear();
  m_mapAttempt.clear();
  m_mapAnnouncedBytes.clear();
  m_sltToDeliver.clear();
  m_mapListingTries.clear();
  m_mapGivenUpUnlisted.clear();
  m_mapCursor.clear();
}

// Each sign-in hands the listing the account's current token; another
// account or server brings that account's own tables.
void VNDownloadMgr::LogIn(QString strServer)
{
  Note("LogIn", strServer);
  if (m_pDataBase)
    m_pDataBase->InitDataBase(strServer);
  m_bSignedIn = true;
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (!m_bInitialised || !pCore)
    return;
  const QString strUser = pCore->UserName();
  const VNRenderCoreSettings settings = pCore->Settings();
  m_limits = VNDownloadLimits::Read();
  m_pListing->SetMaxJobFiles(m_limits.nMaxJobFiles);
  if (m_pReadWrite->User() != strUser || m_pReadWrite->Server() != strServer) {
    ClearState();
    {
      QWriteLocker locker(&m_lockSpeeds);
      m_mapSpeeds.clear();
    }
    m_pReadWrite->SetAccount(strUser, strServer);
    m_pReadWrite->Initial();
    RelistJobsWithoutTask();
  } else {
    // Same account: the tables in memory are the newest; only the save
    // period starts again.
    m_pReadWrite->StartTimer();
  }
  m_pListing->Initial(strUser, strServer, pCore->Token());
  m_pListing->SetStudio(pCore->IsCustomizedTypeTwo());
  m_pListing->OutputDirSettingChanged(settings.strRenderOutput, settings.nSubDir);
  m_pListing->DownloadSettingsChanged(settings.bAutoDownload, settings.bCompressDownload);
  StartTimers();
  EmitListChanged();
}

// Sign-out ends this account's downloads: no tick, poll or listing runs on
// for it, its transfers stop and the state is saved.
void VNDownloadMgr::Logout()
{
  Note("Logout");
  if (!m_bInitialised) {
    m_bSignedIn = false;
    return;
  }
  // Whole files go to their targets before the account's state is saved.
  DeliverWaiting();
  m_bSignedIn = false;
  StopTimers();
  m_pListing->StopRetries();
  {
    QMutexLocker locker(&m_mutex);
    const QStringList sltActive = mapActiveTasks.keys();
    for (const QString& strKey : sltActive) {
      ReleaseInFlight(strKey);
      removeDownloadTasks(strKey);
      if (VNRenderCore* pCore = VNRenderCore::GetInstance()) {
        if (VNFileTransferInterface* pTransfer = pCore->FileTransfer())
          pTransfer->Stop(strKey, QStringLiteral("download"));
      }
    }
    mapActiveTasks.clear();
  }
  m_pReadWrite->WriteData(false);
  m_pReadWrite->StopTimer();
}

// ------------------------------------------------------------------ scheduler

void VNDownloadMgr::DownloadTasks()
{
  if (m_pSchedulerTimer)
    m_pSchedulerTimer->stop();
  ServeQueue();
  if (m_pSchedulerTimer && m_bSignedIn)
    m_pSchedulerTimer->start();
}

void VNDownloadMgr::ServeSoonIfIdle()
{
  // Queued: the listing emits before its records and the queue order are
  // complete. While files are in flight, the end of each one serves the
  // queue, so a busy manager is not walked once more per listing reply.
  if (m_bServePosted || !mapActiveTasks.isEmpty())
    return;
  m_bServePosted = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_bServePosted = false;
        ServeQueue();
      },
      Qt::QueuedConnection);
}

void VNDownloadMgr::ServeQueue()
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (!m_bInitialised || !m_bSignedIn || !pCore)
    return;
  const QStringList sltQueue = lstDownloadIndex.copy();
  for (const QString& strKey : sltQueue) {
    if (!mapDownloadTasks.contains(strKey))
      continue;
    QVariantMap mapTask = mapDownloadTasks.value(strKey).toMap();
    int nStatus = mapTask.value(STATUS).toInt();
    QMutexLocker locker(&m_mutex);
    if (!(mapActiveTasks.contains(strKey) || mapActiveTasks.isEmpty()) ||
        !(nStatus == DS_WAITING || nStatus == DS_DOWNLOADING))
      continue;
    if (nStatus == DS_WAITING) {
      qDebug().noquote() << QStringLiteral("start time: ") + mapTask.value(QStringLiteral("startTime")).toString();
      if (mapTask.value(QStringLiteral("startTime")).toString().isEmpty())
        VNDownloadState::MarkStart(mapTask);
      mapTask.insert(STATUS, DS_DOWNLOADING);
      TakeOutputFolder(strKey, mapTask);
      mapDownloadTasks.insert(strKey, mapTask);
      m_mapCursor.remove(strKey);
    }
    const int nInJob = mapTask.value(TOTAL).toInt() - mapTask.value(NOTEXIST).toInt();
    const int nDone = mapTask.value(FINISH).toInt() + mapTask.value(FAILED).toInt();
    const QStringList sltFiles = mapTask.value(FILES).toStringList();
    const QString strOutputFolder = mapTask.value(QStringLiteral("targetPath")).toString();
    int nInFlight = mapActiveTasks.value(strKey, 0).toInt();

    // From the cursor on first; once at the end, from the start again for
    // files set back to waiting behind it.
    int nCursor = m_mapCursor.value(strKey, 0);
    bool bWrapped = nCursor == 0;
    int nFirstWaiting = -1;
    for (int i = nCursor; nInFlight < MAX_IN_FLIGHT;) {
      if (i >= sltFiles.size()) {
        if (bWrapped)
          break;
        bWrapped = true;
        i = 0;
        continue;
      }
      const QString strFileId = sltFiles.at(i);
      ++i;
      QVariantMap mapFile = mapDownloadFiles.value(strFileId).toMap();
      if (mapFile.isEmpty() || mapFile.value(STATUS).toInt() != DS_WAITING || StillAwaiting(strFileId))
        continue;
      if (nFirstWaiting < 0)
        nFirstWaiting = i - 1;
      const QString strDest = mapFile.value(QStringLiteral("destFile")).toString();
      // The target is checked again here: links below the output folder may
      // have changed since the listing.
      if (!VNDownloadPaths::IsInside(strOutputFolder, strDest)) {
        const QString strMsg = QStringLiteral("refused target %1: outside the output folder %2").arg(strDest, strOutputFolder);
        Log(strMsg);
        mapFile.insert(STATUS, DS_FAILED);
        mapFile.insert(MSG, strMsg);
        mapDownloadFiles.insert(strFileId, mapFile);
        CountFile(strKey, false);
        mapTask = mapDownloadTasks.value(strKey).toMap();
        continue;
      }
      ++nInFlight;
      // The transfer writes a partial file beside the target; it takes the
      // target's name only once it is complete and checked, so a failed or
      // unfinished download never leaves a file at the target.
      const int nAttempt = m_mapAttempt.value(strFileId, 0);
      QVariantMap mapInfo;
      mapInfo.insert(QStringLiteral("userName"), pCore->UserName());
      mapInfo.insert(QStringLiteral("srcFile"), mapFile.value(QStringLiteral("srcFile")));
      mapInfo.insert(QStringLiteral("destFile"), VNDownloadPaths::PartialPath(strDest, nAttempt));
      mapInfo.insert(QStringLiteral("jobId"), strKey);
      mapInfo.insert(QStringLiteral("identifier"),
                     nAttempt > 0 ? QStringLiteral("%1#%2").arg(strFileId).arg(nAttempt) : strFileId);
      mapInfo.insert(QStringLiteral("totalFiles"), nInJob);
      mapInfo.insert(QStringLiteral("finishedFiles"), nDone);
      // What an earlier run of this install left of the file elsewhere
      // (another attempt, a side of an earlier host name or layout) is
      // gone on from, not fetched again.
      if (nAttempt == 0)
        VNDownloadPaths::AdoptOtherParts(strDest);
      VNDownloadState::MarkStart(mapFile);
      SaveSoon();
      mapFile.insert(STATUS, DS_DOWNLOADING);
      mapDownloadFiles.insert(strFileId, mapFile);
      if (!mapReceivedBytes.contains(strFileId))
        mapReceivedBytes.insert(strFileId, qint64(0));
      mapFilesInFlight.insert(strFileId, 0);
      m_mapCursor.insert(strKey, i);
      if (VNFileTransferInterface* pTransfer = pCore->FileTransfer())
        pTransfer->Download(mapInfo);
    }
    if (!mapDownloadTasks.contains(strKey))
      return;
    if (nInFlight > 0) {
      mapActiveTasks.insert(strKey, nInFlight);
    } else if (AwaitsDelivery(strKey)) {
      // Its last files wait for their batch: no other task starts before
      // it ends.
      mapActiveTasks.insert(strKey, 0);
    } else {
      // Nothing left to start or to wait for: the task ends here when every
      // file is counted (files refused above, or all failed before).
      mapActiveTasks.remove(strKey);
      mapTask = mapDownloadTasks.value(strKey).toMap();
      if (mapTask.value(STATUS).toInt() == DS_DOWNLOADING) {
        bool bAwaiting = false;
        for (const QString& strFileId : sltFiles)
          bAwaiting = StillAwaiting(strFileId) || bAwaiting;
        if (!bAwaiting)
          CompleteIfDone(strKey, mapTask);
      }
      if (mapTask.value(STATUS).toInt() != DS_DOWNLOADING) {
        locker.unlock();
        continue;
      }
    }
    return;
  }
}

void VNDownloadMgr::CompleteIfDone(const QString& strKey, QVariantMap& mapTask)
{
  const int nTotal = mapTask.value(TOTAL).toInt();
  const int nFailed = mapTask.value(FAILED).toInt();
  const int nNotExist = mapTask.value(NOTEXIST).toInt();
  const int nFinish = mapTask.value(FINISH).toInt();
  if (nFailed + nNotExist + nFinish != nTotal)
    return;
  mapTask.insert(QStringLiteral("endTime"), VNDownloadState::Now());
  if (nTotal < mapTask.value(QStringLiteral("expectedTotal")).toInt())
    mapTask.insert(STATUS, DS_FRAMELACK);
  else if (nFailed > 0 || nNotExist > 0)
    mapTask.insert(STATUS, DS_FAILED);
  else
    mapTask.insert(STATUS, DS_FINISHED);
  mapDownloadTasks.insert(strKey, mapTask);
  removeDownloadTasks(strKey);
  m_mapCursor.remove(strKey);
}

void VNDownloadMgr::CountFile(const QString& strKey, bool bFinished)
{
  if (!mapDownloadTasks.contains(strKey))
    return;
  QVariantMap mapTask = mapDownloadTasks.value(strKey).toMap();
  const QString strCounter = bFinished ? FINISH : FAILED;
  mapTask.insert(strCounter, mapTask.value(strCounter).toInt() + 1);
  // The task's row holds every file id of the job: it is not written again
  // for a count, which a restore makes again from the files' rows.
  mapDownloadTasks.insertUnsaved(strKey, mapTask);
  const int nStatus = mapTask.value(STATUS).toInt();
  // A stopped task keeps its state; its counts stay right for the resume.
  if (nStatus != DS_STOPPED)
    CompleteIfDone(strKey, mapTask);
}

void VNDownloadMgr::removeDownloadTasks(QString strId)
{
  mapActiveTasks.remove(strId);
  mapReceivedBytes.remove(strId);
  const QStringList sltFiles = mapDownloadTasks.value(strId).toMap().value(FILES).toStringList();
  for (const QString& strFileId : sltFiles)
    mapReceivedBytes.remove(strFileId);
}

void VNDownloadMgr::ReleaseInFlight(const QString& strKey)
{
  const QStringList sltFiles = mapDownloadTasks.value(strKey).toMap().value(FILES).toStringList();
  for (const QString& strFileId : sltFiles) {
    if (!mapFilesInFlight.contains(strFileId))
      continue;
    m_mapAwaitingSince.insert(strFileId, m_clock.elapsed());
    QVariantMap mapFile = mapDownloadFiles.value(strFileId).toMap();
    if (!mapFile.isEmpty() && mapFile.value(STATUS).toInt() == DS_DOWNLOADING) {
      mapFile.insert(STATUS, DS_WAITING);
      mapFile.insert(PROGRESS, 0);
      mapDownloadFiles.insert(strFileId, mapFile);
    }
  }
  m_mapCursor.remove(strKey);
}

bool VNDownloadMgr::TakeLateResult(const QString& strFileId, bool bSuccess)
{
  if (!m_mapAwaitingSince.remove(strFileId))
    return false;
  QVariantMap mapFile = mapDownloadFiles.value(strFileId).toMap();
  // A late success still brought the whole file; a late error leaves the
  // file waiting for the next start, which goes on from its partial file.
  if (bSuccess && !mapFile.isEmpty() && mapFile.value(STATUS).toInt() == DS_WAITING) {
    QString strError;
    if (!TakePart(strFileId, mapFile, &strError)) {
      Log(strError);
      DropPartial(strFileId, mapFile);
      return true;
    }
    // Not handed out again while it waits for its batch.
    mapFile.insert(STATUS, DS_DOWNLOADING);
    mapDownloadFiles.insert(strFileId, mapFile);
    m_sltToDeliver << strFileId;
    DeliverSoon();
  }
  return true;
}

bool VNDownloadMgr::StillAwaiting(const QString& strFileId)
{
  const auto it = m_mapAwaitingSince.find(strFileId);
  if (it == m_mapAwaitingSince.end())
    return false;
  if (m_clock.elapsed() - it.value() < m_limits.nLateResultMs)
    return true;
  // The transfer service never reported the stopped transfer: the file is
  // fetched again as a new attempt, whose results alone count from now on.
  m_mapAwaitingSince.erase(it);
  mapFilesInFlight.remove(strFileId);
  DropPartial(strFileId, mapDownloadFiles.value(strFileId).toMap());
  const int nAttempt = m_mapAttempt.value(strFileId, 0) + 1;
  m_mapAttempt.insert(strFileId, nAttempt);
  Log(QStringLiteral("no result for the stopped download of %1 within %2 ms: it is downloaded again (attempt %3)")
          .arg(strFileId)
          .arg(m_limits.nLateResultMs)
          .arg(nAttempt));
  return false;
}

QString VNDownloadMgr::FileOfTransfer(const QString& strIdentifier) const
{
  const int nHash = strIdentifier.indexOf(QLatin1Char('#'));
  const QString strFileId = nHash < 0 ? strIdentifier : strIdentifier.left(nHash);
  const int nAttempt = nHash < 0 ? 0 : strIdentifier.mid(nHash + 1).toInt();
  return m_mapAttempt.value(strFileId, 0) == nAttempt ? strFileId : QString();
}

bool VNDownloadMgr::TakePart(const QString& strFileId, QVariantMap& mapFile, QString* pError)
{
  const QString strTarget = mapFile.value(QStringLiteral("destFile")).toString();
  const QString strPartial = VNDownloadPaths::PartialPath(strTarget, m_mapAttempt.value(strFileId, 0));
  const qint64 nAnnounced = m_mapAnnouncedBytes.value(strFileId);
  const QFileInfo partial(strPartial);
  if (!partial.isFile()) {
    *pError = QStringLiteral("the downloaded file is missing: %1").arg(strPartial);
    return false;
  }
  if (nAnnounced > 0 && partial.size() != nAnnounced) {
    *pError = QStringLiteral("the downloaded file has %1 bytes, the transfer announced %2")
                  .arg(partial.size())
                  .arg(nAnnounced);
    return false;
  }
  VNDownloadState::MarkDelivered(mapFile, VNDownloadPaths::FileIdentity(strPartial));
  return true;
}

bool VNDownloadMgr::AwaitsDelivery(const QString& strKey)
{
  for (const QString& strFileId : m_sltToDeliver) {
    if (GetId(mapDownloadFiles.value(strFileId).toMap()) == strKey)
      return true;
  }
  return false;
}

void VNDownloadMgr::DeliverSoon()
{
  if (!m_pDeliverTimer) {
    m_pDeliverTimer = new QTimer(this);
    m_pDeliverTimer->setSingleShot(true);
    m_pDeliverTimer->setInterval(VNDownloadTimings::Get().nDeliver);
    connect(m_pDeliverTimer, &QTimer::timeout, this, [this]() {
      DeliverWaiting();
      ServeQueue();
    });
  }
  if (!m_pDeliverTimer->isActive())
    m_pDeliverTimer->start();
}

// The identities are on disk before any part takes its target's name: after
// a kill between the two, a restore takes a target as delivered only when
// it is that very file, and a part not yet moved is gone on from. Should the
// save fail, the files are still delivered; a restore before a later save
// then fetches them again. Many small files share a save.
void VNDownloadMgr::DeliverWaiting()
{
  if (m_pDeliverTimer)
    m_pDeliverTimer->stop();
  if (m_sltToDeliver.isEmpty())
    return;
  if (m_pReadWrite && m_bSignedIn)
    m_pReadWrite->WriteData(false);
  QMutexLocker locker(&m_mutex);
  const QStringList sltFiles = std::exchange(m_sltToDeliver, QStringList());
  for (const QString& strFileId : sltFiles) {
    QVariantMap mapFile = mapDownloadFiles.value(strFileId).toMap();
    // Deleted meanwhile: its part went with it.
    if (mapFile.isEmpty() || mapFile.value(STATUS).toInt() != DS_DOWNLOADING) {
      m_mapAnnouncedBytes.remove(strFileId);
      continue;
    }
    QString strError;
    const bool bFinished = PutInPlace(strFileId, mapFile, &strError);
    if (!bFinished) {
      Log(QStringLiteral("download of %1 failed: %2").arg(strFileId, strError));
      DropPartial(strFileId, mapFile);
    }
    mapFile.insert(STATUS, bFinished ? DS_FINISHED : DS_FAILED);
    mapFile.insert(MSG, bFinished ? QStringLiteral("success") : strError);
    if (bFinished)
      mapFile.insert(PROGRESS, 100);
    mapDownloadFiles.insert(strFileId, mapFile);
    TidyPartialFolder(mapFile.value(QStringLiteral("destFile")).toString());
    CountFile(GetId(mapFile), bFinished);
  }
  // The ends are saved with the next prompt save, not a minute later: a
  // crash meanwhile would fetch every file finished since then again.
  SaveSoon();
}

bool VNDownloadMgr::PutInPlace(const QString& strFileId, const QVariantMap& mapFile, QString* pError)
{
  const QString strTarget = mapFile.value(QStringLiteral("destFile")).toString();
  const QString strPartial = VNDownloadPaths::PartialPath(strTarget, m_mapAttempt.value(strFileId, 0));
  // rename() replaces an earlier download of the target in one step.
  if (std::rename(QFile::encodeName(strPartial).constData(), QFile::encodeName(strTarget).constData()) != 0) {
    *pError = QStringLiteral("cannot move the downloaded file to %1: %2")
                  .arg(strTarget, QString::fromLocal8Bit(std::strerror(errno)));
    m_mapAnnouncedBytes.remove(strFileId);
    return false;
  }
  // Another client may deliver into the same folder: what is reported
  // finished is what lies at the target now.
  const qint64 nAnnounced = m_mapAnnouncedBytes.take(strFileId);
  const QFileInfo landed(strTarget);
  if (nAnnounced > 0 && landed.size() != nAnnounced) {
    *pError = QStringLiteral("the file at %1 has %2 bytes, the transfer announced %3")
                  .arg(strTarget)
                  .arg(landed.size())
                  .arg(nAnnounced);
    return false;
  }
  for (const QString& strCompanion : VNPartialFiles::Companions(strPartial))
    QFile::remove(strCompanion);
  return true;
}

void VNDownloadMgr::TidyPartialFolder(const QString& strTarget)
{
  if (strTarget.isEmpty())
    return;
  const QString strFolder = QFileInfo(QDir::fromNativeSeparators(strTarget)).path();
  // Another file of the folder may be starting its transfer into it on a
  // transfer thread right now: removing the folder under that transfer
  // would fail it with "open local file error".
  QStringList sltWriting = mapFilesInFlight.keys();
  sltWriting += m_mapAwaitingSince.keys();
  for (const QString& strFileId : qAsConst(sltWriting)) {
    const QString strOther = mapDownloadFiles.value(strFileId).toMap().value(QStringLiteral("destFile")).toString();
    if (!strOther.isEmpty() && QFileInfo(QDir::fromNativeSeparators(strOther)).path() == strFolder)
      return;
  }
  VNDownloadPaths::RemoveEmptyPartialFolders(strFolder);
}

void VNDownloadMgr::DropPartial(const QString& strFileId, const QVariantMap& mapFile)
{
  m_mapAnnouncedBytes.remove(strFileId);
  const QString strTarget = mapFile.value(QStringLiteral("destFile")).toString();
  if (strTarget.isEmpty())
    return;
  const QString strPartial = VNDownloadPaths::PartialPath(strTarget, m_mapAttempt.value(strFileId, 0));
  QFile::remove(strPartial);
  for (const QString& strCompanion : VNPartialFiles::Companions(strPartial))
    QFile::remove(strCompanion);
}

void VNDownloadMgr::TakeOutputFolder(const QString& strKey, QVariantMap& mapTask)
{
  const QString strFolder = m_pListing ? m_pListing->OutputFolder() : QString();
  const QString strOld = mapTask.value(QStringLiteral("targetPath")).toString();
  if (strFolder.isEmpty() || strFolder == strOld)
    return;
  const QStringList sltFiles = mapTask.value(FILES).toStringList();
  for (const QString& strFileId : sltFiles) {
    QVariantMap mapFile = mapDownloadFiles.value(strFileId).toMap();
    if (mapFile.isEmpty() || mapFile.value(STATUS).toInt() != DS_WAITING)
      continue;
    const QString strDest = mapFile.value(QStringLiteral("destFile")).toString();
    const QString strMoved = VNDownloadPaths::Rebased(strOld, strFolder, strDest);
    if (strMoved != strDest) {
      mapFile.insert(QStringLiteral("destFile"), strMoved);
      mapDownloadFiles.insert(strFileId, mapFile);
    }
  }
  mapTask.insert(QStringLiteral("targetPath"), strFolder);
  Note("TakeOutputFolder", QStringLiteral("%1 %2").arg(strKey, strFolder));
}

void VNDownloadMgr::DownloadProgress(QString strTaskId, qint64 bytesReceived, qint64 bytesTotal)
{
  strTaskId = FileOfTransfer(strTaskId);
  if (strTaskId.isEmpty() || !mapDownloadFiles.contains(strTaskId))
    return;
  if (bytesTotal > 0)
    m_mapAnnouncedBytes.insert(strTaskId, bytesTotal);
  int nPercent = bytesTotal > 0 ? int(double(bytesReceived) / double(bytesTotal) * 100.0) : 0;
  if (nPercent >= 100)
    nPercent = 99;
  mapReceivedBytes.insert(strTaskId, bytesReceived);
  QVariantMap mapFile = mapDownloadFiles.value(strTaskId).toMap();
  if (mapFile.isEmpty())
    return;
  mapFile.insert(PROGRESS, nPercent);
  if (bytesTotal > 0)
    mapFile.insert(SIZE, bytesTotal);
  mapDownloadFiles.insert(strTaskId, mapFile);
}

void VNDownloadMgr::TransferFinished(QString strTaskId)
{
  const QString strIdentifier = strTaskId;
  strTaskId = FileOfTransfer(strIdentifier);
  if (strTaskId.isEmpty()) {
    Log(QStringLiteral("result of the given-up transfer %1 ignored").arg(strIdentifier));
    return;
  }
  mapFilesInFlight.remove(strTaskId);
  {
    QMutexLocker locker(&m_mutex);
    if (!TakeLateResult(strTaskId, true))
      EndFile(strTaskId, true, QStringLiteral("success"));
  }
  // The next file starts as soon as one ends; the tick is the fallback.
  ServeQueue();
}

void VNDownloadMgr::TransferError(QString strTaskId, QString strMsg)
{
  const QString strIdentifier = strTaskId;
  strTaskId = FileOfTransfer(strIdentifier);
  if (strTaskId.isEmpty()) {
    Log(QStringLiteral("result of the given-up transfer %1 ignored").arg(strIdentifier));
    return;
  }
  mapFilesInFlight.remove(strTaskId);
  {
    QMutexLocker locker(&m_mutex);
    if (!TakeLateResult(strTaskId, false))
      EndFile(strTaskId, false, strMsg);
  }
  ServeQueue();
}

void VNDownloadMgr::EndFile(const QString& strFileId, bool bFinished, const QString& strMsg)
{
  QVariantMap mapFile = mapDownloadFiles.value(strFileId).toMap();
  // Only a file in flight has a result to count: a second one is no news.
  if (mapFile.isEmpty() || mapFile.value(STATUS).toInt() != DS_DOWNLOADING || m_sltToDeliver.contains(strFileId))
    return;
  QString strText = strMsg;
  if (bFinished && !TakePart(strFileId, mapFile, &strText))
    bFinished = false;
  // The file's place is free for the next one, whole or not.
  const QString strKey = GetId(mapFile);
  if (mapActiveTasks.contains(strKey)) {
    const int nCount = mapActiveTasks.value(strKey).toInt();
    if (nCount < 1)
      Log(QStringLiteral("running: %1").arg(nCount));
    else
      mapActiveTasks.insert(strKey, nCount - 1);
  }
  if (bFinished) {
    mapDownloadFiles.insert(strFileId, mapFile);
    m_sltToDeliver << strFileId;
    DeliverSoon();
    return;
  }
  // One line: the transfer's text puts the server's reason on a line of its own.
  Log(QStringLiteral("download of %1 failed: %2").arg(strFileId, strText.simplified()));
  DropPartial(strFileId, mapFile);
  mapFile.insert(STATUS, DS_FAILED);
  mapFile.insert(MSG, strText);
  mapDownloadFiles.insert(strFileId, mapFile);
  TidyPartialFolder(mapFile.value(QStringLiteral("destFile")).toString());
  CountFile(strKey, false);
  SaveSoon();
}

// ---------------------------------------------------------------------- speeds

QString VNDownloadMgr::ConvertBytes(qint64 nSize)
{
  if (nSize <= 0)
    return tr("Connecting");
  if (nSize < 1024)
    return QStringLiteral("%1KB/s").arg(QString::number(double(nSize) / 1024.0, 'f', 2));
  double fValue = double(nSize);
  int nUnit = 0;
  while (fValue >= 1024.0 && nUnit < 4) {
    fValue /= 1024.0;
    ++nUnit;
  }
  return QStringLiteral("%1%2/s").arg(QString::number(fValue, 'f', 2), m_mapUnits.value(nUnit));
}

void VNDownloadMgr::calSpeed()
{
  QVariantMap mapBytes;
  mapReceivedBytes.copyTo(mapBytes);
  QMap<QString, qint64> mapCurrent;
  for (auto it = mapBytes.cbegin(); it != mapBytes.cend(); ++it) {
    const qint64 nBytes = it.value().toLongLong();
    mapCurrent.insert(it.key(), nBytes);
    const QVariantMap mapFile = mapDownloadFiles.value(it.key()).toMap();
    if (!mapFile.isEmpty())
      mapCurrent[GetId(mapFile)] += nBytes;
  }
  QWriteLocker bytesLocker(&m_lockBytes);
  QVariantMap mapSpeeds;
  for (auto it = mapCurrent.cbegin(); it != mapCurrent.cend(); ++it) {
    const qint64 nDiff = it.value() - m_mapLastBytes.value(it.key(), 0);
    if (nDiff > 0) {
      mapSpeeds.insert(it.key(), ConvertBytes(nDiff));
    } else if (mapFilesInFlight.contains(it.key()) || mapActiveTasks.contains(it.key())) {
      // A quiet second shows the last real rate, not a made-up one.
      QReadLocker speedLocker(&m_lockSpeeds);
      const QVariant varLast = m_mapSpeeds.value(it.key());
      mapSpeeds.insert(it.key(), varLast.isValid() ? varLast : QVariant(QStringLiteral("0KB/s")));
    }
  }
  m_mapLastBytes = mapCurrent;
  QWriteLocker speedLocker(&m_lockSpeeds);
  m_mapSpeeds = mapSpeeds;
}

// ------------------------------------------------------------------- requests

void VNDownloadMgr::Download(QStringList sltJobId, bool bRedownload, bool bByUser)
{
  if (!m_pListing)
    return;
  QStringList sltPlain;
  QStringList sltZip;
  QStringList sltRedownloadZip;
  for (const QString& strKey : sltJobId) {
    if (!mapDownloadTasks.contains(strKey))
      continue;
    const QVariantMap mapTask = mapDownloadTasks.value(strKey).toMap();
    if (mapTask.value(STATUS).toInt() == DS_DOWNLOADING)
      continue;
    const bool bCompress = mapTask.value(QStringLiteral("compress")).toBool();
    // A plain task downloaded again starts over once the service has listed
    // its job (VNDownloadTasks::ResetForRedownload): a job the service no
    // longer knows leaves its task as it was.
    const QString strJobId = mapTask.value(QStringLiteral("jobId")).toString();
    if (!bCompress)
      sltPlain << strJobId;
    else if (bRedownload) {
      if (!sltRedownloadZip.contains(strJobId))
        sltRedownloadZip << strJobId;
    } else {
      sltZip << strKey;
    }
  }
  if (!sltRedownloadZip.isEmpty())
    m_pListing->RequestZipOutputFiles(sltRedownloadZip, true, true);
  if (!sltZip.isEmpty())
    m_pListing->RequestZipStates(sltZip);
  if (!sltPlain.isEmpty())
    m_pListing->RequestUnzipOutputFiles(sltPlain, bRedownload, bByUser);
}

void VNDownloadMgr::ManualJobsInfo(QVariantMap info, VNVariantMap& mapJobsInfo, QStringList& lstNewJobs)
{
  for (auto it = info.cbegin(); it != info.cend(); ++it) {
    mapJobsInfo.insert(it.key(), it.value());
    lstNewJobs << it.key();
  }
}

void VNDownloadMgr::TriggerManualJobs(QVariantMap mapJobsInfo)
{
  Note("TriggerManualJobs", QStringList(mapJobsInfo.keys()).join(QLatin1Char(',')));
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (!m_bInitialised) {
    // The user who asked hears that nothing was requested.
    for (auto it = mapJobsInfo.cbegin(); it != mapJobsInfo.cend() && pCore; ++it)
      emit pCore->DownloadAskFailed(it.key(), tr("the download list is not ready yet"));
    return;
  }
  QStringList sltJobs;
  ManualJobsInfo(mapJobsInfo, mapAutoJobs, sltJobs);
  if (sltJobs.isEmpty())
    return;
  SaveSoon();
  if (pCore && pCore->Settings().bCompressDownload)
    m_pListing->RequestZipForUser(sltJobs);
  else
    m_pListing->RequestOutputForUser(sltJobs);
}

// --------------------------------------------------------------- job status

void VNDownloadMgr::TriggerAutoJobs(QStringList lstJobs, QString strTime)
{
  // A fresh submission replaces whatever an earlier one of the job left.
  for (const QString& strJobId : lstJobs) {
    QVariantMap mapRecord;
    mapRecord.insert(STATUS, 1);
    mapRecord.insert(QStringLiteral("updatetime"), strTime);
    mapRecord.insert(PROGRESS, 0);
    mapWatchedJobs.insert(strJobId, mapRecord);
    m_mapListingTries.remove(strJobId);
    m_mapGivenUpUnlisted.remove(strJobId);
  }
  // Polled after a crash too, not only once the periodic save has run.
  if (!lstJobs.isEmpty())
    SaveSoon();
}

void VNDownloadMgr::CheckJobsStatus()
{
  QVariantMap mapWatched;
  mapWatchedJobs.copyTo(mapWatched);
  QStringList sltJobs;
  for (auto it = mapWatched.cbegin(); it != mapWatched.cend(); ++it) {
    if (it.value().toMap().value(STATUS).toInt() != 2)
      sltJobs << it.key();
  }
  if (sltJobs.isEmpty() && !mapWatched.isEmpty())
    sltJobs << mapWatched.firstKey();
  if (!sltJobs.isEmpty())
    GetMultJobInfo(sltJobs);
}

void VNDownloadMgr::GetMultJobInfo(QStringList lstJobs)
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (!pCore || !pCore->Communication())
    return;
  int nRange = pCore->Settings().nRestartTimeRange;
  if (nRange <= 0)
    nRange = 60;
  const qint64 nStart = QDateTime::currentSecsSinceEpoch() - 60LL * nRange;
  VNParameters base;
  base.insert(QStringLiteral("username"), pCore->UserName());
  base.insert(QStringLiteral("token"), pCore->Token());
  base.insert(QStringLiteral("restart_time_start"), quint64(qMax<qint64>(0, nStart)));
  // The watch's own poll, nobody's click: it never holds the window.
  base.insert(QStringLiteral("background"), true);
  // Each batch in a table of its own: no id of an earlier batch is asked again.
  for (int nFirst = 0; nFirst < lstJobs.size(); nFirst += JOBS_PER_REQUEST) {
    VNParameters parameters = base;
    const QStringList sltBatch = lstJobs.mid(nFirst, JOBS_PER_REQUEST);
    for (int i = 0; i < sltBatch.size(); ++i)
      parameters.insert(QStringLiteral("id[%1]").arg(i), sltBatch.at(i));
    pCore->Communication()->GetMultiJobInfo(pCore->CommunicationInstance(), parameters);
  }
}

void VNDownloadMgr::AutoJobsInfo(QVariantMap queryRecord, VNVariantMap& mapJobsInfo)
{
  const qint64 nSeconds = queryRecord.value(QStringLiteral("job_submit_time")).toLongLong();
  const QDate date = nSeconds > 0 ? QDateTime::fromSecsSinceEpoch(nSeconds).date() : QDate::currentDate();
  mapJobsInfo.insert(queryRecord.value(QStringLiteral("job_id")).toString(),
                     QVariantMap{{QStringLiteral("jobName"), queryRecord.value(QStringLiteral("job_name")).toString()},
                                 {QStringLiteral("jobNumber"), queryRecord.value(QStringLiteral("job_increasement")).toString()},
                                 {QStringLiteral("startTime"), date.toString(QStringLiteral("yyyy-MM-dd"))},
                                 {QStringLiteral("seconds"), nSeconds}});
}

void VNDownloadMgr::TriggerGetMultJobInfoResponse(int nRet, QVariantMap mapData)
{
  if (nRet != 200) {
    Log(QStringLiteral("job status poll failed (%1); asked again at the next tick").arg(nRet));
    return;
  }
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (!pCore || !m_pListing)
    return;
  const VNRenderCoreSettings settings = pCore->Settings();
  const QVariantMap mapReply = mapData.value(QStringLiteral("data")).toMap();
  const QVariant varJobs = mapReply.value(QStringLiteral("jobs"));
  if (varJobs.isValid() && varJobs.userType() != QMetaType::QVariantList)
    Log(QStringLiteral("job status reply: \"jobs\" is no list; ignored"));
  QStringList sltZip;
  const QVariantList lstJobs = varJobs.userType() == QMetaType::QVariantList ? varJobs.toList() : QVariantList();
  for (const QVariant& varEntry : lstJobs) {
    if (varEntry.userType() != QMetaType::QVariantMap)
      continue;
    const QVariantMap mapEntry = varEntry.toMap();
    const QString strJobId = mapEntry.value(QStringLiteral("job_id")).toString();
    const qint64 nAssigned = mapEntry.value(QStringLiteral("job_frame_assigned")).toLongLong();
    const qint64 nFinished = mapEntry.value(QStringLiteral("job_frame_finished")).toLongLong();
    const qint64 nSum = nAssigned + nFinished + mapEntry.value(QStringLiteral("job_frame_failed")).toLongLong() +
                        mapEntry.value(QStringLiteral("job_frame_left")).toLongLong();
    const int nPercent = nSum > 0 ? int(double(nFinished) / double(nSum) * 100.0) : 0;
    if (strJobId.isEmpty() || !mapWatchedJobs.contains(strJobId))
      continue;
    QVariantMap mapWatch = mapWatchedJobs.value(strJobId).toMap();
    const int nWatch = mapWatch.value(STATUS).toInt();
    const int nProgress = mapWatch.value(PROGRESS).toInt();
    const int nJobStatus = mapEntry.value(QStringLiteral("job_status")).toInt();
    if (nJobStatus == 5) {
      // Its row goes too, or the next start would watch it again.
      mapWatchedJobs.remove(strJobId);
      if (m_pReadWrite)
        m_pReadWrite->DeleteDb(QStringLiteral("auto"), QStringList(strJobId));
      continue;
    }
    if (!settings.bAutoDownload) {
      if (nJobStatus == 4) {
        mapWatch.insert(STATUS, 2);
        mapWatchedJobs.insert(strJobId, mapWatch);
      }
      continue;
    }
    if (settings.bCompressDownload) {
      // One zip per finished job: a job already done is still asked for
      // (the first watched job always is) but not packed again.
      if (nJobStatus == 4 && nWatch != 2) {
        mapWatch.insert(STATUS, 2);
        mapWatchedJobs.insert(strJobId, mapWatch);
        AutoJobsInfo(mapEntry, mapAutoJobs);
        sltZip << strJobId;
      }
      if (mapDownloadTasks.contains(strJobId) && nWatch != 2) {
        mapWatch.insert(STATUS, 4);
        mapWatchedJobs.insert(strJobId, mapWatch);
      }
      continue;
    }
    if (nWatch == 4) {
      mapWatch.insert(STATUS, 1);
      mapWatchedJobs.insert(strJobId, mapWatch);
    }
    if (nPercent > nProgress || (nJobStatus == 4 && nWatch != 2)) {
      // A finished job is listed again at each poll until its listing holds
      // the files the service announced; a service that never lists them
      // all gets a bounded number of tries.
      const bool bListing = !mapDownloadTasks.contains(strJobId) ||
                            mapDownloadTasks.value(strJobId).toMap().value(STATUS).toInt() != DS_DOWNLOADING;
      if (nJobStatus == 4 && bListing) {
        const int nTries = m_mapListingTries.value(strJobId, 0);
        if (nTries >= m_limits.nListingTries) {
          GiveUpListing(strJobId, nTries);
          continue;
        }
        m_mapListingTries.insert(strJobId, nTries + 1);
      }
      mapWatch.insert(PROGRESS, nPercent);
      mapWatch.insert(STATUS, 1);
      mapWatchedJobs.insert(strJobId, mapWatch);
      if (!mapDownloadTasks.contains(strJobId)) {
        AutoJobsInfo(mapEntry, mapAutoJobs);
        m_pListing->RequestUnzipOutputFiles(QStringList(strJobId), false);
      } else {
        Download(QStringList(strJobId), nWatch == 3);
      }
    }
  }
  const QVariantList lstRestarts = mapReply.value(QStringLiteral("restartJobs")).toList();
  for (const QVariant& varEntry : lstRestarts) {
    const QVariantMap mapEntry = varEntry.toMap();
    const QString strJobId = mapEntry.value(QStringLiteral("job_id")).toString();
    if (strJobId.isEmpty() || !mapWatchedJobs.contains(strJobId))
      continue;
    bool bOk = false;
    const qint64 nRestart = mapEntry.value(QStringLiteral("restart_time")).toLongLong(&bOk);
    if (!bOk)
      continue;
    QVariantMap mapWatch = mapWatchedJobs.value(strJobId).toMap();
    if (nRestart > mapWatch.value(QStringLiteral("updatetime")).toLongLong()) {
      mapWatch.insert(STATUS, 3);
      mapWatch.insert(QStringLiteral("updatetime"), nRestart);
      mapWatchedJobs.insert(strJobId, mapWatch);
    }
  }
  if (!sltZip.isEmpty())
    m_pListing->RequestZipOutputFiles(sltZip, true, true);
}

void VNDownloadMgr::JobGone(QString strJobId, bool bByUser)
{
  // Not polled any more either: as for a deleted job, its watch goes.
  if (mapWatchedJobs.contains(strJobId)) {
    mapWatchedJobs.remove(strJobId);
    if (m_pReadWrite)
      m_pReadWrite->DeleteDb(QStringLiteral("auto"), QStringList(strJobId));
  }
  m_mapListingTries.remove(strJobId);
  m_mapGivenUpUnlisted.remove(strJobId);
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (bByUser && pCore)
    emit pCore->DownloadJobGone(strJobId);
}

void VNDownloadMgr::GiveUpListing(const QString& strJobId, int nTries)
{
  QVariantMap mapWatch = mapWatchedJobs.value(strJobId).toMap();
  mapWatch.insert(STATUS, 2);
  mapWatchedJobs.insert(strJobId, mapWatch);
  m_mapListingTries.remove(strJobId);
  // Polls come faster than a slow service answers the listings they asked
  // for: none of them may have made the task yet.
  if (!mapDownloadTasks.contains(strJobId)) {
    Log(QStringLiteral("job %1: no longer listed by itself after %2 listings, none answered yet")
            .arg(strJobId)
            .arg(nTries));
    m_mapGivenUpUnlisted.insert(strJobId, nTries);
    return;
  }
  NoteGivenUp(strJobId, nTries);
}

void VNDownloadMgr::NoteGivenUp(const QString& strJobId, int nTries)
{
  QVariantMap mapTask = mapDownloadTasks.value(strJobId).toMap();
  const QString strNote = QStringLiteral("%1 of %2 announced files listed after %3 listings; "
                                         "the job is no longer listed by itself")
                              .arg(mapTask.value(TOTAL).toInt())
                              .arg(mapTask.value(QStringLiteral("expectedTotal")).toInt())
                              .arg(nTries);
  Log(QStringLiteral("job %1: %2").arg(strJobId, strNote));
  mapTask.insert(NOTE, strNote);
  mapDownloadTasks.insert(strJobId, mapTask);
  EmitListChanged();
}

void VNDownloadMgr::NoteGivenUpTasks()
{
  for (auto it = m_mapGivenUpUnlisted.begin(); it != m_mapGivenUpUnlisted.end();) {
    if (!mapDownloadTasks.contains(it.key())) {
      ++it;
      continue;
    }
    NoteGivenUp(it.key(), it.value());
    it = m_mapGivenUpUnlisted.erase(it);
  }
}

// A poll raises a job's progress and asks for its listing; a save can fall
// between the two. After a kill there, the job comes back with its progress
// and no task, and the next polls, seeing no progress, would not list it
// until more frames finish (a job that never finishes, never). Such a job
// starts over at no progress, so the first poll lists it.
void VNDownloadMgr::RelistJobsWithoutTask()
{
  QVariantMap mapWatched;
  mapWatchedJobs.copyTo(mapWatched);
  for (auto it = mapWatched.cbegin(); it != mapWatched.cend(); ++it) {
    QVariantMap mapWatch = it.value().toMap();
    if (mapWatch.value(STATUS).toInt() == 2 || mapWatch.value(PROGRESS).toInt() == 0 ||
        mapDownloadTasks.contains(it.key()))
      continue;
    mapWatch.insert(PROGRESS, 0);
    mapWatchedJobs.insert(it.key(), mapWatch);
  }
}

void VNDownloadMgr::onGetDownloadFilesDone(QString strJobId)
{
  qDebug().noquote() << "VNDownloadMgr::onGetDownloadFilesDone";
  QVariantMap mapWatch = mapWatchedJobs.value(strJobId).toMap();
  mapWatch.insert(STATUS, 2);
  mapWatchedJobs.insert(strJobId, mapWatch);
}

// ------------------------------------------------------------- user operations

void VNDownloadMgr::DeleteDownload(QStringList sltJobId)
{
  Note("DeleteDownload", sltJobId.join(QLatin1Char(',')));
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  VNFileTransferInterface* pTransfer = pCore ? pCore->FileTransfer() : nullptr;
  {
    QMutexLocker locker(&m_mutex);
    for (const QString& strKey : sltJobId) {
      mapWatchedJobs.remove(strKey);
      m_mapGivenUpUnlisted.remove(strKey);
      if (!mapDownloadTasks.contains(strKey))
        continue;
      const QVariantMap mapTask = mapDownloadTasks.value(strKey).toMap();
      if (pTransfer)
        pTransfer->Stop(strKey, QStringLiteral("download"));
      if (mapTask.value(QStringLiteral("compress")).toBool()) {
        lstAutoZipJobs.removeAll(strKey);
        lstManualZipJobs.removeAll(strKey);
      } else {
        lstOutputJobs.removeAll(strKey);
      }
      lstDownloadIndex.removeAll(strKey);
      if (mapTask.value(STATUS).toInt() == DS_DOWNLOADING)
        removeDownloadTasks(strKey);
      const QStringList sltFiles = mapTask.value(FILES).toStringList();
      for (const QString& strFileId : sltFiles) {
        // A transfer still running reports once more; its record is gone.
        if (mapFilesInFlight.contains(strFileId))
          m_mapAwaitingSince.insert(strFileId, m_clock.elapsed());
        // Whatever a started file left under its partial name goes with it.
        const QVariantMap mapFile = mapDownloadFiles.value(strFileId).toMap();
        if (!mapFile.value(QStringLiteral("startTime")).toString().isEmpty() &&
            mapFile.value(STATUS).toInt() != DS_FINISHED)
          DropPartial(strFileId, mapFile);
        mapDownloadFiles.remove(strFileId);
      }
      if (m_pReadWrite && !sltFiles.isEmpty())
        m_pReadWrite->DeleteDb(QStringLiteral("files"), sltFiles);
      mapDownloadTasks.remove(strKey);
      m_mapCursor.remove(strKey);
    }
    if (m_pReadWrite && !sltJobId.isEmpty()) {
      m_pReadWrite->DeleteDb(QStringLiteral("jobs"), sltJobId);
      m_pReadWrite->DeleteDb(QStringLiteral("auto"), sltJobId);
    }
    if (mapDownloadTasks.isEmpty())
      mapActiveTasks.clear();
  }
  EmitListChanged();
}

void VNDownloadMgr::ClearDownloadTask()
{
  Note("ClearDownloadTask");
  DeleteDownload(mapDownloadTasks.keys());
}

void VNDownloadMgr::PauseDownload(QStringList sltJobId)
{
  Note("PauseDownload", sltJobId.join(QLatin1Char(',')));
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  VNFileTransferInterface* pTransfer = pCore ? pCore->FileTransfer() : nullptr;
  QMutexLocker locker(&m_mutex);
  for (const QString& strKey : sltJobId) {
    if (!mapDownloadTasks.contains(strKey))
      continue;
    QVariantMap mapTask = mapDownloadTasks.value(strKey).toMap();
    const int nStatus = mapTask.value(STATUS).toInt();
    if (nStatus == DS_DOWNLOADING) {
      mapTask.insert(STATUS, DS_STOPPED);
      mapDownloadTasks.insert(strKey, mapTask);
      // The stopped files wait again, and no stop result that never comes
      // can hold the queue: the task's slots are released now.
      ReleaseInFlight(strKey);
      removeDownloadTasks(strKey);
      if (pTransfer)
        pTransfer->Stop(strKey, QStringLiteral("download"));
    } else if (nStatus == DS_WAITING) {
      mapTask.insert(STATUS, DS_STOPPED);
      mapDownloadTasks.insert(strKey, mapTask);
    }
  }
}

void VNDownloadMgr::RecoverDownload(QStringList sltJobId)
{
  Note("RecoverDownload", sltJobId.join(QLatin1Char(',')));
  for (const QString& strKey : sltJobId) {
    if (!mapDownloadTasks.contains(strKey))
      continue;
    QVariantMap mapTask = mapDownloadTasks.value(strKey).toMap();
    if (mapTask.value(STATUS).toInt() != DS_STOPPED)
      continue;
    mapTask.insert(STATUS, DS_WAITING);
    mapDownloadTasks.insert(strKey, mapTask);
  }
}

void VNDownloadMgr::ReDownload(QStringList sltJobId)
{
  Note("ReDownload", sltJobId.join(QLatin1Char(',')));
  Download(sltJobId, true, true);
}

void VNDownloadMgr::DownloadLackedFiles(QStringList sltJobId)
{
  Note("DownloadLackedFiles", sltJobId.join(QLatin1Char(',')));
  Download(sltJobId, false, true);
}

void VNDownloadMgr::ReDownloadFiles(QStringList sltFileId)
{
  Note("ReDownloadFiles", sltFileId.join(QLatin1Char(',')));
  for (const QString& strFileId : sltFileId) {
    if (!mapDownloadFiles.contains(strFileId))
      continue;
    QVariantMap mapFile = mapDownloadFiles.value(strFileId).toMap();
    const int nStatus = mapFile.value(STATUS).toInt();
    if (nStatus != DS_FINISHED && nStatus != DS_FAILED && nStatus != DS_NOTEXIST)
      continue;
    const QString strKey = GetId(mapFile);
    if (!mapDownloadTasks.contains(strKey))
      continue;
    mapFile.insert(STATUS, DS_WAITING);
    mapFile.insert(PROGRESS, 0);
    // Fetched afresh: what is at its target now is an earlier download's.
    mapFile.remove(SIZE);
    VNDownloadState::MarkStart(mapFile);
    mapDownloadFiles.insert(strFileId, mapFile);
    QVariantMap mapTask = mapDownloadTasks.value(strKey).toMap();
    const QString strCounter = nStatus == DS_FINISHED ? FINISH : nStatus == DS_FAILED ? FAILED : NOTEXIST;
    mapTask.insert(strCounter, mapTask.value(strCounter).toInt() - 1);
    const int nTaskStatus = mapTask.value(STATUS).toInt();
    if (nTaskStatus == DS_FINISHED || nTaskStatus == DS_FAILED || nTaskStatus == DS_FRAMELACK)
      mapTask.insert(STATUS, DS_WAITING);
    mapDownloadTasks.insert(strKey, mapTask);
    m_mapCursor.remove(strKey);
  }
  SaveSoon();
}

void VNDownloadMgr::SetDownloadTaskPriority(QString strJobId, int nPriority)
{
  Note("SetDownloadTaskPriority", QStringLiteral("%1 %2").arg(strJobId).arg(nPriority));
  const int nIndex = lstDownloadIndex.indexOf(strJobId);
  if (nPriority < 0 || nIndex < 0 || nPriority >= lstDownloadIndex.size())
    return;
  lstDownloadIndex.move(nIndex, 0);
  if (mapDownloadTasks.contains(strJobId)) {
    QVariantMap mapTask = mapDownloadTasks.value(strJobId).toMap();
    mapTask.insert(QStringLiteral("ndx"), nMinIndex.decrement());
    mapDownloadTasks.insert(strJobId, mapTask);
  }
  EmitListChanged();
}

// ------------------------------------------------------------------------ quit

void VNDownloadMgr::QuitSave()
{
  Note("QuitSave");
  if (m_pReadWrite) {
    DeliverWaiting();
    StopTimers();
    emit writeDb(true);
  } else {
    // The download side has not read its state yet, so there is nothing to
    // save: the client ends now rather than at the safeguard's kill.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
  }
  // Armed once the save is written, so a long save is never cut by it.
  QTimer::singleShot(VNDownloadTimings::Get().nQuitSafeguard, this, &VNDownloadMgr::StartDetachedQuit);
}

void VNDownloadMgr::StartDetachedQuit()
{
  const QString strFolder = QCoreApplication::applicationDirPath();
  const QString strProgram = QStringLiteral("%1/%2").arg(strFolder, VNProgramFileName(QStringLiteral("vns_exit")));
  const QString strPid = QString::number(QCoreApplication::applicationPid());
  const bool bStarted =
      QProcess::startDetached(strProgram, QStringList(strPid), QFileInfo(strProgram).absolutePath());
  Log(QStringLiteral("start exit app %1--->app: %2, pid: %3")
          .arg(bStarted ? QStringLiteral("success") : QStringLiteral("failed"), strProgram, strPid));
}
