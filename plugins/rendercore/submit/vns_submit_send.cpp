// The submit worker's last stage: the job submit, as an exchange with the
// service that a lost answer, a failed search or a kill cannot double.
//
// Before a submit request leaves, the scene's record holds what it asks
// for and which jobs of the scene's name the service held then. An answer
// with the jobs settles its kind at once. A kind whose answer says nothing
// (none came in time, the network failed, the body was unreadable) is
// unconfirmed, never failed: the service's jobs are searched for it until
// its job turns up or searches past the bound found none (VNSubmitLookup).

#include "vns_submit.h"

#include "vns_rendercore.h"
#include "vns_submitlookup.h"
#include "vns_winpath.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "vns_stagetimers.h"

namespace {

const int JOB_SEARCH_ROWS = 100;

// Answers that do not tell what the service did with a submit: none came
// in time or the network layer failed (HTTP error statuses included), the
// body was no JSON, or it was too large to read.
bool LeavesOpen(int nRet)
{
  return nRet == 1024 || nRet == 512 || nRet == 413;
}

} // namespace

void VNSubmit::ConnectLookup()
{
  m_pLookup = new VNSubmitLookup(m_exchange, this);
  m_pLookup->SetClaimCheck([](const QString& strJob) {
    VNRenderCore* pCore = VNRenderCore::GetInstance();
    return pCore && pCore->IsClaimedJob(strJob);
  });
  connect(m_pLookup, &VNSubmitLookup::listRequest, this, &VNSubmit::RequestJobList);
  connect(m_pLookup, &VNSubmitLookup::detailRequest, this, &VNSubmit::RequestJobDetail);
  connect(m_pLookup, &VNSubmitLookup::found, this, [this](const QString& strKind, const QString& strJob) {
    Log(QStringLiteral("%1: the service holds the job of the unanswered %2 submit: %3")
          .arg(m_strSceneFile, strKind, strJob));
    AcceptJobs(strKind, QStringList(strJob));
  });
  connect(m_pLookup, &VNSubmitLookup::notFound, this, [this](const QStringList& sltKinds) {
    Log(QStringLiteral("%1: no job of the %2 submit on the service past the bound")
          .arg(m_strSceneFile, sltKinds.join(QLatin1Char(','))));
    RecordExchange();
  });
  connect(m_pLookup, &VNSubmitLookup::searchFailed, this, [this]() {
    if (m_exchange.KindsIn(VNSubmitExchange::Unconfirmed).isEmpty())
      SetNotice(QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Waiting for the service's job list")));
    else
      SetNotice(QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Waiting for the service to confirm the submission; its job list cannot be read now")));
  });
  connect(m_pLookup, &VNSubmitLookup::confirmEnded, this, &VNSubmit::ConfirmEnded);
  connect(m_pLookup, &VNSubmitLookup::listed, this, &VNSubmit::SendPendingSubmits);
  connect(m_pLookup, &VNSubmitLookup::listUnavailable, this, [this]() {
    Log(QStringLiteral("%1: the service's jobs could not be listed; nothing was submitted").arg(m_strSceneFile));
    m_lstPendingSubmits.clear();
    SetNotice(QString());
    SetError(QT_TR_NOOP("Submit failed!"), SEC_SUBMIT);
  });
}

void VNSubmit::SetExchange(const VNSubmitExchange& exchange)
{
  m_exchange = exchange;
}

// The notice is kept in English; the window shows it in its language.
void VNSubmit::SetNotice(const QString& strNotice)
{
  QMutexLocker locker(&m_mutexState);
  m_strNotice = strNotice;
}

void VNSubmit::RecordExchange()
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (!pCore || m_strSceneRecord.isEmpty())
    return;
  if (AllSubmitsAccepted())
    pCore->ForgetSubmitted(m_strSceneRecord);
  else
    pCore->RecordExchange(m_strSceneRecord, m_exchange.ToRecord());
}

void VNSubmit::SendSubmit(VNParameters parameters, const QString& strKind, const QByteArray& job)
{
  parameters.insert(QStringLiteral("job"), job);
  // Not a form field: the service's reply brings it back, so each reply is
  // told from the other of the same scene.
  parameters.insert(QStringLiteral("identifier"), strKind);
  if (m_exchange.strJobName.isEmpty())
    m_exchange.strJobName = QJsonDocument::fromJson(job).object().value(QStringLiteral("jobName")).toString();
  m_lstPendingSubmits.append(parameters);
}

void VNSubmit::SendPendingSubmits(const QStringList& sltJobs, bool bComplete)
{
  QList<VNParameters> requests = std::move(m_lstPendingSubmits);
  m_lstPendingSubmits.clear();
  SetNotice(QString());
  if (IsPaused())
    return;
  // The search before the send may have found the job of a kind sent
  // earlier whose answer never came: that kind is not sent again.
  for (int i = requests.size() - 1; i >= 0; --i) {
    if (m_exchange.StateOf(requests.at(i).value(QStringLiteral("identifier")).toString()) ==
        VNSubmitExchange::Accepted)
      requests.removeAt(i);
  }
  if (requests.isEmpty()) {
    EndSubmits();
    return;
  }
  // Entered in the record and saved before any request leaves: a kill from
  // here on leaves a kind to search for, not one to send again.
  const qint64 nNowMs = QDateTime::currentMSecsSinceEpoch();
  for (const VNParameters& parameters : qAsConst(requests)) {
    const QString strKind = parameters.value(QStringLiteral("identifier")).toString();
    VNSubmitExchange::Kind kind = VNSubmitExchange::Describe(parameters.value(QStringLiteral("job")).toByteArray());
    kind.state = VNSubmitExchange::Sending;
    kind.nSentMs = nNowMs;
    kind.sltKnown = sltJobs;
    kind.bKnownComplete = bComplete;
    m_exchange[strKind] = kind;
  }
  m_exchange.strRemoteScene = m_strRemoteScene;
  m_nSubmitCount += requests.size();
  RecordExchange();
  for (const VNParameters& parameters : qAsConst(requests))
    emit submitRequest(parameters);
}

void VNSubmit::RequestJobList(const QString& strIdentifier)
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  // The newest jobs of the name first: a job the submission made comes
  // before every job the service held before it.
  const QVariantMap mapSort{{QStringLiteral("field"), QStringLiteral("job_submit_time")},
                            {QStringLiteral("orderby"), QStringLiteral("DESC")}};
  const QVariantMap mapConditions{{QStringLiteral("job_name"), m_exchange.strJobName}};
  emit jobListRequest(VNParameters{
    {QStringLiteral("username"), pCore ? pCore->UserName() : QString()},
    {QStringLiteral("token"), pCore ? pCore->Token() : QString()},
    {QStringLiteral("jobId"), m_strJobId},
    {QStringLiteral("identifier"), strIdentifier},
    {QStringLiteral("page"), 1},
    {QStringLiteral("pageSize"), JOB_SEARCH_ROWS},
    {QStringLiteral("conditions"), QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(mapConditions)).toJson())},
    {QStringLiteral("sort"), QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(mapSort)).toJson())}});
}

void VNSubmit::RequestJobDetail(const QString& strIdentifier, const QString& strJob)
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  emit jobInfoRequest(VNParameters{{QStringLiteral("username"), pCore ? pCore->UserName() : QString()},
                                   {QStringLiteral("token"), pCore ? pCore->Token() : QString()},
                                   {QStringLiteral("jobId"), m_strJobId},
                                   {QStringLiteral("identifier"), strIdentifier},
                                   {QStringLiteral("id"), strJob}});
}

void VNSubmit::Submit()
{
  {
    QMutexLocker locker(&m_mutexState);
    if (!m_bSubmitArmed)
      return;
  }
  ClearError();
  {
    QMutexLocker locker(&m_mutexState);
    m_bSubmitArmed = false;
    m_nProgress = 98;
    m_nStatus = SS_SUBMIT;
  }
  if (IsPaused())
    return;
  // A kind sent before without an answer is found or given up first.
  if (!m_exchange.KindsIn(VNSubmitExchange::Unconfirmed).isEmpty()) {
    BeginConfirm();
    return;
  }
  Log(QStringLiteral("START SUBMIT: %1").arg(m_strSceneFile));
  if (StopWithoutImageSize(SEC_SUBMIT))
    return;

  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const VNRenderCoreSettings settings = pCore ? pCore->Settings() : VNRenderCoreSettings();
  const VNParameters request{{QStringLiteral("username"), pCore ? pCore->UserName() : QString()},
                             {QStringLiteral("token"), pCore ? pCore->Token() : QString()},
                             {QStringLiteral("studio"), pCore ? pCore->Studio() : QString()},
                             {QStringLiteral("jobId"), m_strJobId}};
  auto accepted = [this](const QString& strKind) {
    return m_exchange.StateOf(strKind) == VNSubmitExchange::Accepted;
  };

  if (m_strSceneType == QLatin1String("maya")) {
    QVariantMap mapLayers;
    {
      QMutexLocker locker(&m_mutexState);
      mapLayers = m_mapLayers;
    }
    const QVariantList cpuLayers = mapLayers.value(QStringLiteral("CPU")).toList();
    const QVariantList gpuLayers = mapLayers.value(QStringLiteral("GPU")).toList();
    if (!gpuLayers.isEmpty() && !accepted(QStringLiteral("GPU")) && settings.strMayaGpuPoolId.isEmpty()) {
      SetError(QT_TR_NOOP("Can't render GPU file!"), SEC_SUBMIT);
      return;
    }
    bool bSent = false;
    const struct
    {
      const char* kind;
      const QVariantList& layers;
      const QString& pool;
    } lists[] = {{"CPU", cpuLayers, settings.strMayaCpuPoolId}, {"GPU", gpuLayers, settings.strMayaGpuPoolId}};
    for (const auto& list : lists) {
      const QString strKind = QLatin1String(list.kind);
      if (list.layers.isEmpty() || accepted(strKind))
        continue;
      QVariantMap job = BuildMayaParameters(list.layers);
      if (job.value(QStringLiteral("layers")).toList().isEmpty())
        continue;
      job.insert(QStringLiteral("nodePool"), list.pool);
      const QByteArray text = QJsonDocument::fromVariant(job).toJson();
      Log(QStringLiteral("[%1] submit parameters: %2").arg(strKind, QString::fromUtf8(text)));
      SendSubmit(request, strKind, text);
      bSent = true;
    }
    if (!bSent) {
      SetError(QT_TR_NOOP("No renderable layers"), SEC_SUBMIT);
      Log(tr("No renderable layers"));
    }
  } else if (m_strSceneType == QLatin1String("3dsmax")) {
    if (!accepted(QStringLiteral("CPU"))) {
      QVariantMap job = BuildMaxParameters();
      job.insert(QStringLiteral("nodePool"), settings.strMaxCpuPoolId);
      const QByteArray text = QJsonDocument::fromVariant(job).toJson();
      Log(QStringLiteral("[CPU] submit parameters: %1").arg(QString::fromUtf8(text)));
      SendSubmit(request, QStringLiteral("CPU"), text);
    }
  } else if (m_strSceneType == QLatin1String("arnold")) {
    if (!accepted(QStringLiteral("CPU")))
      SendSubmit(request, QStringLiteral("CPU"), BuildArnoldParameters());
  } else {
    SetError(QT_TR_NOOP("Unknow scene type"), SEC_SUBMIT);
  }
  // A kind that failed before and has nothing to send now (its layers are
  // no longer chosen) is no part of the submission any more.
  QStringList sltPending;
  for (const VNParameters& parameters : qAsConst(m_lstPendingSubmits))
    sltPending.append(parameters.value(QStringLiteral("identifier")).toString());
  for (const QString& strKind : m_exchange.Kinds()) {
    const VNSubmitExchange::State state = m_exchange.StateOf(strKind);
    if ((state == VNSubmitExchange::Failed || state == VNSubmitExchange::Refused) && !sltPending.contains(strKind))
      m_exchange.Remove(strKind);
  }
  if (m_lstPendingSubmits.isEmpty()) {
    if (AllSubmitsAccepted() && !m_exchange.IsEmpty())
      EndSubmits();
    return;
  }
  if (m_exchange.strJobName.isEmpty())
    m_exchange.strJobName = VNWinPath::FileName(m_strSceneFile).section(QLatin1Char('.'), 0, -2);
  if (pCore && pCore->Communication() && !m_exchange.strJobName.isEmpty()) {
    PrepareLookup();
    m_pLookup->BeforeSend();
  } else {
    SendPendingSubmits(QStringList(), false);
  }
}

// Every image size a submit of an analysed scene sends is above 0: an
// analysis size that is none was kept as 0 (ParseAnalysisArguments), and
// such a scene waits for the user's own size rather than send 0 or a
// made-up one. Names what lacks a size; empty when nothing does.
QStringList VNSubmit::ImageSizesNotSet() const
{
  QMutexLocker locker(&m_mutexState);
  QStringList sltMissing;
  // Only sizes an analysis gave are held to it (a watch-folder scene has
  // none).
  if (!m_bAnalysedSizes)
    return sltMissing;
  const bool bMaya = m_strSceneType == QLatin1String("maya");
  // The user's arguments of a Maya scene hold sizes per layer only; the
  // scene's own then goes as the arguments left it.
  if (!bMaya || !m_bSetArgument) {
    if (m_nWidth <= 0)
      sltMissing.append(QLatin1String(bMaya ? "width" : "renderWidth"));
    if (m_nHeight <= 0)
      sltMissing.append(QLatin1String(bMaya ? "height" : "renderHeight"));
  }
  if (!sltMissing.isEmpty())
    return sltMissing;
  auto noSize = [](const QVariantMap& map) {
    return map.value(QStringLiteral("width")).toInt() <= 0 || map.value(QStringLiteral("height")).toInt() <= 0;
  };
  if (bMaya) {
    for (const char* kind : {"CPU", "GPU"}) {
      if (m_exchange.StateOf(QLatin1String(kind)) == VNSubmitExchange::Accepted)
        continue;
      const QVariantList layers = m_mapLayers.value(QLatin1String(kind)).toList();
      for (const QVariant& entry : layers) {
        const QVariantMap layer = entry.toMap();
        if (m_bSetArgument && !layer.value(QStringLiteral("selected")).toBool())
          continue;
        if (noSize(layer))
          sltMissing.append(tr("layer %1").arg(layer.value(QStringLiteral("layerName")).toString()));
      }
    }
  } else {
    for (auto it = m_mapCameras.cbegin(); it != m_mapCameras.cend(); ++it) {
      const QVariantMap camera = it.value().toMap();
      if (camera.value(QStringLiteral("selected")).toBool() && noSize(camera))
        sltMissing.append(tr("camera %1").arg(it.key()));
    }
  }
  return sltMissing;
}

bool VNSubmit::StopWithoutImageSize(int nCode)
{
  const QStringList sltNoSize = ImageSizesNotSet();
  if (sltNoSize.isEmpty())
    return false;
  const QString strFields = sltNoSize.join(QStringLiteral(", "));
  SetError(tr("%1 was not submitted: no image size above 0 for %2").arg(VNWinPath::FileName(m_strSceneFile), strFields),
           nCode);
  Log(QStringLiteral("SUBMIT STOPPED: %1: no image size above 0 for %2; the analysis gave %3")
        .arg(m_strSceneFile, strFields, AnalysisSizes()));
  return true;
}

// The scene's sizes as its analysis gave them, for the log.
QString VNSubmit::AnalysisSizes() const
{
  const bool bMaya = m_strSceneType == QLatin1String("maya");
  QStringList sltSizes;
  for (const char* key : {bMaya ? "width" : "renderWidth", bMaya ? "height" : "renderHeight"}) {
    const QVariant value = m_mapAnalyzeResult.value(QLatin1String(key));
    sltSizes.append(QStringLiteral("%1 = %2").arg(QLatin1String(key), value.isValid() ? QStringLiteral("\"%1\"").arg(value.toString())
                                                                                      : QStringLiteral("none")));
  }
  return sltSizes.join(QStringLiteral(", "));
}

void VNSubmit::PrepareLookup()
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const VNRenderCoreSettings settings = pCore ? pCore->Settings() : VNRenderCoreSettings();
  VNSubmitLookup::Timing timing;
  timing.nBoundMs = settings.nConfirmBoundMs;
  timing.nFirstMs = settings.nSearchFirstMs;
  // Late enough after the bound to tell, never minutes apart.
  timing.nMaxMs = int(qBound<qint64>(timing.nFirstMs, settings.nConfirmBoundMs / 4, 60000));
  m_pLookup->SetTiming(timing);
}

void VNSubmit::BeginConfirm()
{
  SetProgress(98, SS_SUBMIT);
  SetNotice(QLatin1String(QT_TRANSLATE_NOOP("VNSubmit", "Waiting for the service to confirm the submission")));
  Log(QStringLiteral("%1: waiting for the service to confirm the %2 submit")
        .arg(m_strSceneFile, m_exchange.KindsIn(VNSubmitExchange::Unconfirmed).join(QLatin1Char(','))));
  qDebug().noquote() << QStringLiteral("VNSubmit: waiting for the service to confirm %1").arg(m_strSceneFile);
  if (m_exchange.strRemoteScene.isEmpty())
    m_exchange.strRemoteScene = m_strRemoteScene;
  PrepareLookup();
  m_pLookup->Confirm();
}

void VNSubmit::ConfirmEnded()
{
  SetNotice(QString());
  if (AllSubmitsAccepted()) {
    EndSubmits();
    return;
  }
  if (m_bConfirmAtStart) {
    // Brought back by a start: what has no job yet goes the whole way
    // again, from the analysis on; the kinds that have one are not sent.
    m_bConfirmAtStart = false;
    SetProgress(0, SS_WAIT);
    StartWork();
    return;
  }
  // A kind the service refused has said so already.
  if (!m_exchange.KindsIn(VNSubmitExchange::Failed).isEmpty())
    SetError(QT_TR_NOOP("Submit failed!"), SEC_SUBMIT);
}

void VNSubmit::TriggerSubmitResponse(int nRet, QVariantMap mapData)
{
  if (mapData.value(QStringLiteral("jobId")).toString() != m_strJobId)
    return;
  const QString strKind = mapData.value(QStringLiteral("identifier")).toString();
  if (m_exchange.StateOf(strKind) != VNSubmitExchange::Sending)
    return;
  m_nSubmitCount = qMax(0, m_nSubmitCount - 1);
  if (!m_strCompressFile.isEmpty() && QFile::exists(m_strCompressFile))
    QFile::remove(m_strCompressFile);
  Log(QStringLiteral("FINISH SUBMIT: %1").arg(m_strSceneFile));

  const QVariantMap data = mapData.value(QStringLiteral("data")).toMap();
  const bool bBeyond = data.value(QStringLiteral("isBeyond"), false).toBool();
  const bool bEnough = data.value(QStringLiteral("isEnough"), true).toBool();
  const QString strLog = QStringLiteral("submit return code: %1, msg: %2")
                           .arg(nRet)
                           .arg(mapData.value(QStringLiteral("msg")).toString());
  if (LeavesOpen(nRet)) {
    m_exchange[strKind].state = VNSubmitExchange::Unconfirmed;
    Log(strLog + QStringLiteral("; the service's jobs are searched for it"));
  } else if (!bEnough) {
    m_exchange[strKind].state = VNSubmitExchange::Refused;
    SetError(QT_TR_NOOP("Arrearage"), SEC_SUBMIT);
    Log(QStringLiteral("Arrearage"));
  } else if (bBeyond) {
    m_exchange[strKind].state = VNSubmitExchange::Refused;
    Log(QStringLiteral("IsBeyond"));
    SetError(QT_TR_NOOP("Exceeds the maximum number of jobs"), SEC_SUBMIT);
  } else if (nRet == 200) {
    // A job list may come as a list or as comma-separated text.
    const QVariant varJobs = data.value(QStringLiteral("job"));
    QStringList jobs = varJobs.type() == QVariant::String
                         ? varJobs.toString().split(QLatin1Char(','), Qt::SkipEmptyParts)
                         : varJobs.toStringList();
    for (QString& strJob : jobs)
      strJob = strJob.trimmed();
    AcceptJobs(strKind, jobs);
  } else {
    // The service said no: nothing was made.
    m_exchange[strKind].state = VNSubmitExchange::Refused;
    SetError(QT_TR_NOOP("Submit failed!"), SEC_SUBMIT);
    Log(strLog);
  }
  if (m_exchange.StateOf(strKind) == VNSubmitExchange::Refused)
    RecordExchange();
  if (m_nSubmitCount == 0)
    EndSubmits();
}

void VNSubmit::AcceptJobs(const QString& strKind, const QStringList& sltJobs)
{
  VNSubmitExchange::Kind& kind = m_exchange[strKind];
  kind.state = VNSubmitExchange::Accepted;
  kind.sltJobs = sltJobs;
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (pCore)
    pCore->ClaimJobs(sltJobs);
  // The service holds the jobs now: the record goes (or keeps this kind's
  // jobs while another kind waits) before anything else is done with them.
  RecordExchange();
  if (AllSubmitsAccepted())
    qDebug().noquote() << QStringLiteral("VNSubmit: accepted %1").arg(m_strSceneFile);
  else
    qDebug().noquote() << QStringLiteral("VNSubmit: accepted %1 of %2").arg(strKind, m_strSceneFile);
  emit submitJobs(sltJobs, QString::number(QDateTime::currentSecsSinceEpoch()));
  Log(QStringLiteral("jobId: %1").arg(sltJobs.join(QLatin1Char(','))));
}

bool VNSubmit::AllSubmitsAccepted() const
{
  if (m_nSubmitCount > 0 || m_exchange.IsEmpty())
    return false;
  for (const QString& strKind : m_exchange.Kinds()) {
    if (m_exchange.StateOf(strKind) != VNSubmitExchange::Accepted)
      return false;
  }
  return true;
}

void VNSubmit::EndSubmits()
{
  if (m_nSubmitCount > 0)
    return;
  if (!m_exchange.KindsIn(VNSubmitExchange::Unconfirmed).isEmpty()) {
    BeginConfirm();
    return;
  }
  if (AllSubmitsAccepted()) {
    ClearError();
    SetNotice(QString());
    QString strMarker;
    {
      QMutexLocker locker(&m_mutexState);
      m_nProgress = 100;
      if (!m_strIndexFile.isEmpty()) {
        m_strIndexFile += QStringLiteral(".E");
        strMarker = m_strIndexFile;
      }
    }
    // Tells the watch folder that the index file was submitted.
    if (!strMarker.isEmpty())
      WriteEndMarker(strMarker);
    QTimer::singleShot(VNStageTimers::Current().nCleanMs, this, &VNSubmit::Clean);
  } else if (!m_exchange.KindsIn(VNSubmitExchange::Accepted).isEmpty()) {
    Log(QStringLiteral("%1: a job list was accepted, another refused; the refused ones wait for a retry")
          .arg(m_strSceneFile));
  }
}

void VNSubmit::TriggerJobListResponse(int nRet, QVariantMap mapData)
{
  if (mapData.value(QStringLiteral("jobId")).toString() != m_strJobId)
    return;
  m_pLookup->HandleList(nRet, mapData);
}

void VNSubmit::TriggerJobInfoResponse(int nRet, QVariantMap mapData)
{
  if (mapData.value(QStringLiteral("jobId")).toString() != m_strJobId)
    return;
  m_pLookup->HandleDetail(nRet, mapData);
}
