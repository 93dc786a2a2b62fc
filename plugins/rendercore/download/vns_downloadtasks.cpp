#include "vns_downloadtasks.h"

#include "vns_downloadpaths.h"
#include "vns_downloadstate.h"
#include "vns_rendercore.h"
#include "vns_webapi.h"

#include <QDebug>
#include <QDir>
#include <QTimer>

namespace {

using namespace VNDownloadKeys;

// The communication service's answer to a reply larger than the request's
// "maxbytes": it was cut off unread.
const int RET_TOO_LARGE = 413;
// Its answer to a reply body it could not read (the body is its message).
const int RET_BAD_BODY = 512;
// What one listed file may take in a listing's reply, a long path with
// escaped characters included, and what the rest of the reply may take.
const qint64 BYTES_PER_LISTED_FILE = 512;
const qint64 BYTES_BESIDE_FILES = 64 * 1024;
// The echoed flag of a zip state reply that RequestZipStates asked for,
// before the ask's number.
const char* const STATE_ASK = "zipstates:";
// The echoed flag of a zip request the user made, before the request's
// number.
const char* const USER_ZIP_ASK = "userzip:";

// What the service said when it refused a request, in the client's words
// where the words are not the service's: the network layer's text names the
// service's address and is for the log.
QString RefusalReason(int nRet, const QVariantMap& mapData)
{
  const QString strMsg = mapData.value(QStringLiteral("msg")).toString().trimmed();
  if (nRet == RET_BAD_BODY)
    return VNDownloadTasks::tr("the service's answer could not be read");
  if (nRet == API_RET_NETWORK_ERROR)
    return VNDownloadTasks::tr("the connection to the service failed");
  if (nRet == API_RET_NOT_FOUND)
    return VNDownloadTasks::tr("the job is no longer on the service");
  return strMsg.isEmpty() ? VNDownloadTasks::tr("the service answered %1").arg(nRet) : strMsg;
}

// A refusal as the log keeps it: the code and the text the client got.
QString RefusalForLog(int nRet, const QVariantMap& mapData)
{
  const QString strMsg = mapData.value(QStringLiteral("msg")).toString().trimmed();
  return strMsg.isEmpty() ? QString::number(nRet) : QStringLiteral("%1 %2").arg(nRet).arg(strMsg);
}

// A value a reply holds in another shape than the one it is read as (a map
// or a list): an answer not understood, not an empty one. A missing or null
// value is an empty one.
bool OtherShape(const QVariantMap& mapReply, const QString& strKey, QVariant::Type type)
{
  const QVariant varValue = mapReply.value(strKey);
  return varValue.isValid() && !varValue.isNull() && varValue.type() != type;
}

void Log(const QString& strText)
{
  qDebug().noquote() << strText;
  if (VNRenderCore* pCore = VNRenderCore::GetInstance())
    pCore->Log(strText);
}

} // namespace

VNDownloadTasks::VNDownloadTasks(VNVariantMap* pDownloadFiles, VNVariantMap* pDownloadTasks,
                                 VNStringList* pAutoZipJobs, VNStringList* pManualZipJobs,
                                 VNStringList* pDownloadIndex, VNVariantMap* pAutoJobs, VNCounter* pMaxIndex)
    : m_pDownloadFiles(pDownloadFiles)
    , m_pDownloadTasks(pDownloadTasks)
    , m_pAutoZipJobs(pAutoZipJobs)
    , m_pManualZipJobs(pManualZipJobs)
    , m_pDownloadIndex(pDownloadIndex)
    , m_pAutoJobs(pAutoJobs)
    , m_pMaxIndex(pMaxIndex)
{
}

void VNDownloadTasks::Initial(QString strUserId_, QString strServer_, QString strToken_)
{
  strUserId = strUserId_;
  strServer = strServer_;
  strToken = strToken_;
  if (!m_pZipTimer) {
    m_pZipTimer = new QTimer(this);
    m_pZipTimer->setInterval(VNDownloadTimings::Get().nZipPoll);
    connect(m_pZipTimer, &QTimer::timeout, this, &VNDownloadTasks::CheckZipOutputStatus);
  }
  m_pZipTimer->start();
}

void VNDownloadTasks::StopRetries()
{
  m_setAskedByUser.clear();
  m_setRetriedForUser.clear();
  m_setAskedAgainByUser.clear();
  m_mapZipAsked.clear();
  for (QTimer* pTimer : qAsConst(m_mapRetryTimer))
    delete pTimer;
  m_mapRetryTimer.clear();
  m_mapRetryDelay.clear();
  m_mapStateAsked.clear();
  if (m_pZipTimer)
    m_pZipTimer->stop();
}

void VNDownloadTasks::RequestZipStates(const QStringList& sltZipIds)
{
  const int nAsk = ++m_nStateAsks;
  m_mapStateAsked.insert(nAsk, sltZipIds);
  VNParameters parameters;
  parameters.insert(QStringLiteral("token"), strToken);
  parameters.insert(QStringLiteral("username"), strUserId);
  parameters.insert(QStringLiteral("identifier"), true);
  // Echoed with the reply, never sent: the reply is known as this ask's.
  parameters.insert(QStringLiteral("downloadflag"), QLatin1String(STATE_ASK) + QString::number(nAsk));
  for (int i = 0; i < sltZipIds.size(); ++i)
    parameters.insert(QStringLiteral("id[%1]").arg(i), sltZipIds.at(i));
  emit getCompressRenderOutputList(parameters);
}

void VNDownloadTasks::OutputDirSettingChanged(QString strOutputPath, int nSubDir)
{
  m_strOutputPath = strOutputPath;
  m_nSubDir = nSubDir;
}

void VNDownloadTasks::DownloadSettingsChanged(bool bAutoDownload, bool bZipDownload)
{
  m_bAutoDownload = bAutoDownload;
  m_bZipDownload = bZipDownload;
}

void VNDownloadTasks::RequestUnzipOutputFiles(QStringList lstJobsId, bool bRedownload, bool bByUser)
{
  for (const QString& strJobId : lstJobsId) {
    if (bByUser)
      m_setAskedAgainByUser.insert(strJobId);
    VNParameters parameters;
    parameters.insert(QStringLiteral("token"), strToken);
    parameters.insert(QStringLiteral("username"), strUserId);
    parameters.insert(QStringLiteral("id"), strJobId);
    parameters.insert(QStringLiteral("jobId"), strJobId);
    parameters.insert(QStringLiteral("identifier"), bRedownload);
    // A listing is cut at the cap anyway; a reply far longer than the cap's
    // worth of files would only cost the memory of parsing it whole.
    parameters.insert(QStringLiteral("maxbytes"), ListingByteLimit());
    emit getRenderOutput(parameters);
  }
}

void VNDownloadTasks::RequestOutputForUser(const QStringList& sltJobIds)
{
  for (const QString& strJobId : sltJobIds)
    m_setAskedByUser.insert(strJobId);
  RequestUnzipOutputFiles(sltJobIds, false);
}

void VNDownloadTasks::RequestZipForUser(const QStringList& sltJobIds)
{
  const int nAsk = ++m_nZipAsks;
  m_mapZipAsked.insert(nAsk, sltJobIds);
  RequestZipOutputFiles(sltJobIds, true, false, QLatin1String(USER_ZIP_ASK) + QString::number(nAsk));
}

void VNDownloadTasks::RequestZipOutputFiles(QStringList lstJobId, bool bOutput, bool bAutoJobs, const QString& strFlag)
{
  VNParameters parameters;
  parameters.insert(QStringLiteral("token"), strToken);
  parameters.insert(QStringLiteral("username"), strUserId);
  parameters.insert(QStringLiteral("identifier"), bAutoJobs);
  // Echoed with the reply, never sent.
  if (!strFlag.isEmpty())
    parameters.insert(QStringLiteral("downloadflag"), strFlag);
  for (int i = 0; i < lstJobId.size(); ++i)
    parameters.insert(QStringLiteral("id[%1]").arg(i), lstJobId.at(i));
  if (bOutput)
    emit getCompressRenderOutput(parameters);
  else
    emit getCompressRenderOutputList(parameters);
}

void VNDownloadTasks::CheckZipOutputStatus()
{
  if (!m_pAutoZipJobs->isEmpty())
    RequestZipOutputFiles(m_pAutoZipJobs->copy(), false, true);
  if (!m_pManualZipJobs->isEmpty())
    RequestZipOutputFiles(m_pManualZipJobs->copy(), false, false);
}

// A failing listing is asked again after a growing pause, so a service that
// keeps refusing is not hammered.
void VNDownloadTasks::ScheduleRetry(const QString& strJobId, bool bRedownload)
{
  if (m_mapRetryTimer.contains(strJobId))
    return;
  const VNDownloadTimings& timings = VNDownloadTimings::Get();
  const int nDelay = m_mapRetryDelay.value(strJobId, timings.nListingRetry);
  m_mapRetryDelay.insert(strJobId, qMin(nDelay * 2, timings.nListingRetryMax));
  QTimer* pTimer = new QTimer(this);
  pTimer->setSingleShot(true);
  connect(pTimer, &QTimer::timeout, this, [this, strJobId, bRedownload, pTimer]() {
    m_mapRetryTimer.remove(strJobId);
    pTimer->deleteLater();
    RequestUnzipOutputFiles(QStringList(strJobId), bRedownload);
  });
  m_mapRetryTimer.insert(strJobId, pTimer);
  pTimer->start(qMin(nDelay, timings.nListingRetryMax));
}

QString VNDownloadTasks::JobSubFolder(const QVariantMap& mapJobInfo) const
{
  return VNDownloadPaths::JobSubFolder(m_nSubDir, mapJobInfo.value(QStringLiteral("startTime")).toString(),
                                       mapJobInfo.value(QStringLiteral("jobNumber")).toString(),
                                       VNDownloadPaths::CleanJobName(mapJobInfo.value(QStringLiteral("jobName")).toString()));
}

void VNDownloadTasks::TriggerUnzipOutputResponse(int nRet, QVariantMap mapData)
{
  const QString strJobId = mapData.value(QStringLiteral("jobId")).toString();
  const bool bRedownload = mapData.value(QStringLiteral("identifier")).toBool();
  if (strJobId.isEmpty())
    return;
  if (nRet == 200 && (OtherShape(mapData, QStringLiteral("data"), QVariant::Map) ||
                      OtherShape(mapData.value(QStringLiteral("data")).toMap(), FILES, QVariant::List)))
    nRet = RET_BAD_BODY;
  const bool bAskedAgain = m_setAskedAgainByUser.remove(strJobId);
  // A retry that fails again stays quiet; any other answer is the user's.
  const bool bFailedAgain = nRet != 200 && nRet != RET_TOO_LARGE && nRet != API_RET_NOT_FOUND;
  if (!bFailedAgain && m_setRetriedForUser.remove(strJobId))
    m_setAskedByUser.insert(strJobId);
  if (nRet == RET_TOO_LARGE) {
    const bool bAskedByUser = m_setAskedByUser.remove(strJobId);
    RefuseListing(strJobId);
    // The task holds the note that says why nothing of it is listed.
    if (bAskedByUser)
      emit downloadAdded(strJobId);
    return;
  }
  if (nRet == API_RET_NOT_FOUND) {
    // The service's "no such job": asked again it would only say so again.
    // The task, if any, stays as it was.
    m_mapRetryDelay.remove(strJobId);
    Log(QStringLiteral("output listing of job %1 refused (%2): the service does not know the job; not asked again")
            .arg(strJobId, RefusalForLog(nRet, mapData)));
    if (m_setAskedByUser.remove(strJobId))
      emit downloadAskFailed(strJobId, RefusalReason(nRet, mapData));
    emit jobGone(strJobId, bAskedAgain);
    return;
  }
  if (nRet != 200) {
    // The user who asked hears the reason now, and that the listing is asked
    // again later all the same; the retry's answer follows when it comes.
    if (m_setAskedByUser.remove(strJobId)) {
      emit downloadAskFailed(strJobId,
                             tr("%1; it is asked for again in the background").arg(RefusalReason(nRet, mapData)));
      m_setRetriedForUser.insert(strJobId);
    }
    Log(QStringLiteral("output listing of job %1 failed (%2), asked again later")
            .arg(strJobId, RefusalForLog(nRet, mapData)));
    ScheduleRetry(strJobId, bRedownload);
    return;
  }
  m_mapRetryDelay.remove(strJobId);
  const bool bAskedByUser = m_setAskedByUser.remove(strJobId);
  if (bRedownload)
    ResetForRedownload(strJobId);

  const QVariantMap mapReply = mapData.value(QStringLiteral("data")).toMap();
  const QVariantList lstFiles = mapReply.value(FILES).toList();
  if (lstFiles.isEmpty()) {
    if (bAskedByUser)
      emit nothingToDownload(strJobId);
    return;
  }

  const QVariantMap mapJobInfo = m_pAutoJobs->value(strJobId).toMap();
  const QString strOutput = mapReply.value(QStringLiteral("output")).toString();
  const QString strSubFolder = JobSubFolder(mapJobInfo);
  const QString strUserFolder = VNDownloadPaths::UserFolder(strServer, strUserId);
  const int nTotal = mapReply.value(TOTAL).toInt();

  QVariantMap mapTask;
  if (m_pDownloadTasks->contains(strJobId)) {
    mapTask = m_pDownloadTasks->value(strJobId).toMap();
  } else {
    mapTask = NewTask(DS_WAITING, strJobId, mapJobInfo);
    mapTask.insert(QStringLiteral("compressId"), QString());
    mapTask.insert(QStringLiteral("record"), QString());
    mapTask.insert(QStringLiteral("compress"), 0);
  }
  mapTask.insert(QStringLiteral("expectedTotal"), nTotal);
  QStringList sltFiles = mapTask.value(FILES).toStringList();
  int nStatus = mapTask.value(STATUS).toInt();
  int nNotExist = mapTask.value(NOTEXIST).toInt();
  int nFailed = mapTask.value(FAILED).toInt();
  int nFinish = mapTask.value(FINISH).toInt();
  bool bChanged = false;
  int nLeftOut = 0;

  for (const QVariant& varEntry : lstFiles) {
    const QVariantMap mapEntry = varEntry.toMap();
    const QString strSrcFile = mapEntry.value(QStringLiteral("file")).toString();
    const int nRemote = mapEntry.value(STATUS).toInt();
    const int nNormal = mapEntry.value(QStringLiteral("isNormal")).toInt();
    const QString strFileId = VNDownloadState::FileId(strSrcFile, strJobId);
    // Every record costs memory and a row: a job adds no more than the cap.
    if (sltFiles.size() >= m_nMaxJobFiles && !m_pDownloadFiles->contains(strFileId)) {
      ++nLeftOut;
      continue;
    }
    int nNew = nRemote == 2 ? DS_WAITING : DS_NOTEXIST;
    QString strError;
    const QString strTarget = VNDownloadPaths::FileTarget(m_strOutputPath, strUserFolder, strSubFolder, strOutput,
                                                          strSrcFile, m_bStudio, &strError);

    QVariantMap mapFile;
    if (m_pDownloadFiles->contains(strFileId)) {
      mapFile = m_pDownloadFiles->value(strFileId).toMap();
      const int nCurrent = mapFile.value(STATUS).toInt();
      bool bKeep = true;
      if (!bRedownload) {
        if (nCurrent == DS_NOTEXIST && nNew == DS_WAITING) {
          --nNotExist;
          bChanged = true;
          bKeep = false;
        } else if (nCurrent == DS_FAILED) {
          --nFailed;
          if (nNew == DS_WAITING)
            bChanged = true;
          else
            ++nNotExist;
          bKeep = false;
        }
      } else {
        if (nCurrent == DS_WAITING && nNew == DS_NOTEXIST) {
          ++nNotExist;
          bKeep = false;
        } else if (nCurrent == DS_FINISHED || nCurrent == DS_FAILED) {
          (nCurrent == DS_FINISHED ? nFinish : nFailed) -= 1;
          if (nNew == DS_WAITING)
            bChanged = true;
          else
            ++nNotExist;
          bKeep = false;
        } else if (nCurrent == DS_NOTEXIST && nNew == DS_WAITING) {
          --nNotExist;
          bChanged = true;
          bKeep = false;
        }
      }
      if (bKeep)
        continue;
      // Fetched again: a target already there is of an earlier download
      // until this one replaces it: the start sets its identity aside.
      if (nNew == DS_WAITING)
        VNDownloadState::MarkStart(mapFile);
    } else {
      mapFile = {{QStringLiteral("destFile"), strTarget},
                 {QStringLiteral("jobId"), strJobId},
                 {QStringLiteral("srcFile"), strSrcFile},
                 {QStringLiteral("progress"), 0},
                 {QStringLiteral("isBadImg"), 0},
                 {MSG, QStringLiteral("success")},
                 {QStringLiteral("startTime"), QString()},
                 {QStringLiteral("compressId"), QString()},
                 {QStringLiteral("compress"), 0}};
      sltFiles << strFileId;
      if (nNew == DS_NOTEXIST)
        ++nNotExist;
      else
        bChanged = true;
    }
    // A file whose path would leave the output folder is never fetched.
    if (!strError.isEmpty() && nNew == DS_WAITING) {
      Log(strError);
      nNew = DS_FAILED;
      ++nFailed;
      mapFile.insert(MSG, strError);
      mapFile.insert(QStringLiteral("destFile"), QString());
    }
    if (nRemote == 2)
      mapFile.insert(QStringLiteral("isBadImg"), nNormal);
    mapFile.insert(QStringLiteral("remoteStatus"), nRemote);
    mapFile.insert(QStringLiteral("isNormal"), nNormal);
    mapFile.insert(STATUS, nNew);
    m_pDownloadFiles->insert(strFileId, mapFile);
  }

  if (bChanged && (nStatus == DS_FINISHED || nStatus == DS_FAILED || nStatus == DS_FRAMELACK))
    nStatus = DS_WAITING;
  if (nNotExist == sltFiles.size())
    nStatus = DS_FAILED;
  mapTask.insert(STATUS, nStatus);
  mapTask.insert(FILES, sltFiles);
  mapTask.insert(TOTAL, sltFiles.size());
  mapTask.insert(NOTEXIST, nNotExist);
  mapTask.insert(FAILED, nFailed);
  mapTask.insert(FINISH, nFinish);
  if (nLeftOut > 0) {
    const QString strNote = QStringLiteral("the listing holds more files than the %1 one job may list; "
                                           "%2 of them are left out")
                                .arg(m_nMaxJobFiles)
                                .arg(nLeftOut);
    Log(QStringLiteral("job %1: %2").arg(strJobId, strNote));
    mapTask.insert(NOTE, strNote);
  }
  m_pDownloadTasks->insert(strJobId, mapTask);

  // A job cut at the cap is as complete as it will get: listing it again
  // would only cut it again.
  if (sltFiles.size() == nTotal || nLeftOut > 0)
    emit sigGetDownloadFilesDone(strJobId);
  if (!m_pDownloadIndex->contains(strJobId)) {
    m_pDownloadIndex->appendUnique(strJobId);
    emit tasksChanged();
  }
  if (bAskedByUser)
    emit downloadAdded(strJobId);
}

void VNDownloadTasks::ResetForRedownload(const QString& strKey)
{
  QVariantMap mapTask = m_pDownloadTasks->value(strKey).toMap();
  // A task that started meanwhile is taken file by file by the listing.
  if (mapTask.isEmpty() || mapTask.value(STATUS).toInt() == DS_DOWNLOADING ||
      mapTask.value(QStringLiteral("compress")).toBool())
    return;
  const QStringList sltFiles = mapTask.value(FILES).toStringList();
  int nMissing = 0;
  for (const QString& strFileId : sltFiles) {
    QVariantMap mapFile = m_pDownloadFiles->value(strFileId).toMap();
    if (mapFile.isEmpty())
      continue;
    if (mapFile.value(STATUS).toInt() == DS_NOTEXIST) {
      ++nMissing;
      continue;
    }
    mapFile.insert(STATUS, DS_WAITING);
    mapFile.insert(PROGRESS, 0);
    mapFile.remove(SIZE);
    // Fetched afresh: the target there now is of the earlier download.
    VNDownloadState::MarkStart(mapFile);
    m_pDownloadFiles->insert(strFileId, mapFile);
  }
  mapTask.insert(STATUS, nMissing == sltFiles.size() ? DS_FAILED : DS_WAITING);
  mapTask.insert(FINISH, 0);
  mapTask.insert(FAILED, 0);
  mapTask.insert(NOTEXIST, nMissing);
  m_pDownloadTasks->insert(strKey, mapTask);
  emit taskReset(strKey);
}

qint64 VNDownloadTasks::ListingByteLimit() const
{
  return qint64(qMax(m_nMaxJobFiles, 1)) * BYTES_PER_LISTED_FILE + BYTES_BESIDE_FILES;
}

void VNDownloadTasks::RefuseListing(const QString& strJobId)
{
  m_mapRetryDelay.remove(strJobId);
  const QString strNote = QStringLiteral("the listing is larger than the %1 bytes that the %2 files one job may list "
                                         "can take; it was not read and the job is no longer listed by itself")
                              .arg(ListingByteLimit())
                              .arg(m_nMaxJobFiles);
  Log(QStringLiteral("job %1: %2").arg(strJobId, strNote));
  // The note goes on the job's task, made for it if the job has none yet:
  // the download list is where the user looks for the job's files.
  QVariantMap mapTask = m_pDownloadTasks->value(strJobId).toMap();
  if (mapTask.isEmpty()) {
    mapTask = NewTask(DS_FAILED, strJobId, m_pAutoJobs->value(strJobId).toMap());
    mapTask.insert(QStringLiteral("compressId"), QString());
    mapTask.insert(QStringLiteral("record"), QString());
    mapTask.insert(QStringLiteral("compress"), 0);
    mapTask.insert(FILES, QStringList());
    mapTask.insert(TOTAL, 0);
  }
  mapTask.insert(NOTE, strNote);
  m_pDownloadTasks->insert(strJobId, mapTask);
  // Listed again it would only be refused again.
  emit sigGetDownloadFilesDone(strJobId);
  m_pDownloadIndex->appendUnique(strJobId);
  emit tasksChanged();
}

QVariantMap VNDownloadTasks::NewTask(int nStatus, const QString& strJobId, const QVariantMap& mapJobInfo)
{
  return {{STATUS, nStatus},
          {QStringLiteral("jobName"), VNDownloadPaths::CleanJobName(mapJobInfo.value(QStringLiteral("jobName")).toString())},
          {QStringLiteral("jobNumber"), mapJobInfo.value(QStringLiteral("jobNumber")).toString()},
          {QStringLiteral("targetPath"), m_strOutputPath},
          {PROGRESS, 0},
          {QStringLiteral("startTime"), QString()},
          {QStringLiteral("endTime"), QString()},
          {FINISH, 0},
          {FAILED, 0},
          {NOTEXIST, 0},
          {QStringLiteral("jobId"), strJobId},
          {QStringLiteral("ndx"), m_pMaxIndex->increment()}};
}

int VNDownloadTasks::ZipState(int nState)
{
  switch (nState) {
  case 1:
    return DS_COMPRESS;
  case 2:
    return DS_WAITING;
  case 3:
    return DS_COMPRESSFAILED;
  default:
    return DS_WAITCOMPRESS;
  }
}

void VNDownloadTasks::TriggerGetCompressRenderOutputResponse(int nRet, QVariantMap mapData)
{
  const bool bAuto = mapData.value(QStringLiteral("identifier")).toBool();
  // The jobs the user asked for with this request: each gets its answer.
  const QString strFlag = mapData.value(QStringLiteral("downloadflag")).toString();
  QStringList sltAsked = strFlag.startsWith(QLatin1String(USER_ZIP_ASK))
                             ? m_mapZipAsked.take(strFlag.mid(int(qstrlen(USER_ZIP_ASK))).toInt())
                             : QStringList();
  if (nRet == 200 && OtherShape(mapData, QStringLiteral("data"), QVariant::Map))
    nRet = RET_BAD_BODY;
  if (nRet != 200) {
    if (!sltAsked.isEmpty())
      Log(QStringLiteral("zip request of jobs %1 failed (%2)")
              .arg(sltAsked.join(QLatin1Char(',')), RefusalForLog(nRet, mapData)));
    for (const QString& strJobId : qAsConst(sltAsked))
      emit downloadAskFailed(strJobId, RefusalReason(nRet, mapData));
    return;
  }
  const QVariantMap mapReply = mapData.value(QStringLiteral("data")).toMap();
  const QString strUserFolder = VNDownloadPaths::UserFolder(strServer, strUserId);
  for (auto it = mapReply.cbegin(); it != mapReply.cend(); ++it) {
    const QString strJobId = it.key();
    const QVariantMap mapEntry = it.value().toMap();
    const QString strZipId = mapEntry.value(QStringLiteral("id")).toString();
    const int nZip = mapEntry.value(STATUS).toInt();
    const QString strPath = mapEntry.value(QStringLiteral("path")).toString();
    if (strZipId.isEmpty()) {
      Log(QStringLiteral("zip reply for job %1 without a zip id").arg(strJobId));
      if (sltAsked.removeAll(strJobId) > 0)
        emit downloadAskFailed(strJobId, tr("the service named no archive of the job"));
      continue;
    }
    const QVariantMap mapJobInfo = m_pAutoJobs->value(strJobId).toMap();
    QString strError;
    const QString strTarget =
        VNDownloadPaths::ZipTarget(m_strOutputPath, strUserFolder, JobSubFolder(mapJobInfo), strPath, &strError);
    if (!strError.isEmpty()) {
      // Without a safe target there is nothing to key the file by.
      Log(strError);
      if (sltAsked.removeAll(strJobId) > 0)
        emit downloadAskFailed(strJobId, strError);
      continue;
    }
    if (nZip == 0 || nZip == 1)
      (bAuto ? m_pAutoZipJobs : m_pManualZipJobs)->appendUnique(strZipId);
    const int nState = ZipState(nZip);
    m_pDownloadFiles->insert(strTarget, QVariantMap{{QStringLiteral("destFile"), strTarget},
                                                    {QStringLiteral("jobId"), strJobId},
                                                    {QStringLiteral("srcFile"), strPath},
                                                    {QStringLiteral("progress"), 0},
                                                    {MSG, QString()},
                                                    {STATUS, nState},
                                                    {QStringLiteral("startTime"), QString()},
                                                    {QStringLiteral("compressId"), strZipId},
                                                    {QStringLiteral("compress"), 1},
                                                    {QStringLiteral("isNormal"), 1},
                                                    {QStringLiteral("isBadImg"), 0},
                                                    {QStringLiteral("remoteStatus"), 2}});
    QVariantMap mapTask = NewTask(nState, strJobId, mapJobInfo);
    mapTask.insert(QStringLiteral("compress"), 1);
    mapTask.insert(FILES, QStringList(strTarget));
    mapTask.insert(TOTAL, 1);
    mapTask.insert(QStringLiteral("compressId"), strZipId);
    mapTask.insert(QStringLiteral("record"), strTarget);
    mapTask.insert(QStringLiteral("expectedTotal"), 1);
    m_pDownloadTasks->insert(strZipId, mapTask);
    m_pDownloadIndex->appendUnique(strZipId);
  }
  emit tasksChanged();
  for (const QString& strJobId : mapReply.keys()) {
    if (sltAsked.removeAll(strJobId) > 0)
      emit downloadAdded(strJobId);
  }
  // A job the service left out of its answer has no archive to fetch.
  for (const QString& strJobId : qAsConst(sltAsked))
    emit downloadAskFailed(strJobId, tr("the service packed no archive of the job"));
}

void VNDownloadTasks::TriggerGetCompressRenderOutputListResponse(int nRet, QVariantMap mapData)
{
  const bool bAuto = mapData.value(QStringLiteral("identifier")).toBool();
  // An ask ends with its reply, failed or not: a failed one must not let a
  // later answer through as asked for.
  const QString strFlag = mapData.value(QStringLiteral("downloadflag")).toString();
  const QStringList sltAsked = strFlag.startsWith(QLatin1String(STATE_ASK))
                                   ? m_mapStateAsked.take(strFlag.mid(int(qstrlen(STATE_ASK))).toInt())
                                   : QStringList();
  if (nRet != 200)
    return;
  const QVariantMap mapReply = mapData.value(QStringLiteral("data")).toMap();
  for (auto it = mapReply.cbegin(); it != mapReply.cend(); ++it) {
    const QString strZipId = it.key();
    const int nZip = it.value().toMap().value(STATUS).toInt();
    VNStringList* pPending = bAuto ? m_pAutoZipJobs : m_pManualZipJobs;
    const bool bAsked = sltAsked.contains(strZipId);
    if (!bAsked && !pPending->contains(strZipId)) {
      // Polls overlap when the service answers slower than the poll period:
      // this answer was on its way when an earlier one found the zip ready
      // and its task took that state. Taken now, it would set a fetched zip
      // back to waiting (fetched twice) or a ready one back to packing.
      Log(QStringLiteral("zip %1: state reply after it left the polling; ignored").arg(strZipId));
      continue;
    }
    if (nZip == 2) {
      pPending->removeAll(strZipId);
      qDebug().noquote() << "zip finish";
    }
    const int nState = ZipState(nZip);
    if (!m_pDownloadTasks->contains(strZipId))
      continue;
    QVariantMap mapTask = m_pDownloadTasks->value(strZipId).toMap();
    const int nStatus = mapTask.value(STATUS).toInt();
    if (nStatus == DS_DOWNLOADING)
      continue;
    if (nStatus == DS_FINISHED)
      mapTask.insert(FINISH, 0);
    if (nStatus == DS_FAILED)
      mapTask.insert(FAILED, 0);
    mapTask.insert(STATUS, nState);
    m_pDownloadTasks->insert(strZipId, mapTask);
    const QString strRecord = mapTask.value(QStringLiteral("record")).toString();
    if (m_pDownloadFiles->contains(strRecord)) {
      QVariantMap mapFile = m_pDownloadFiles->value(strRecord).toMap();
      mapFile.insert(STATUS, nState);
      mapFile.insert(QStringLiteral("progress"), 0);
      m_pDownloadFiles->insert(strRecord, mapFile);
    }
  }
}
