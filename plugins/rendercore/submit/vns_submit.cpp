#include "vns_submit.h"

#include "vns_scenerecord.h"

#include "vns_3dsmaxinterface.h"
#include "vns_analysisjson.h"
#include "vns_assfileparser.h"
#include "vns_communicationinterface.h"
#include "vns_download.h"
#include "vns_filetransferinterface.h"
#include "vns_filewatcherinterface.h"
#include "vns_inikey.h"
#include "vns_loggerinterface.h"
#include "vns_mayainterface.h"
#include "vns_rendercore.h"
#include "vns_settingsinterface.h"
#include "vns_submitlookup.h"
#include "vns_winpath.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTextCodec>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

const char TIME_FORMAT[] = "yyyy-MM-dd hh:mm:ss";

// Every "/" of a parsed result becomes "\", in keys and texts alike, as the
// analyzer's raw text gets it before it is parsed.
QVariant BackslashPaths(const QVariant& value)
{
  switch (value.type()) {
  case QVariant::String: {
    QString strText = value.toString();
    return strText.replace(QLatin1Char('/'), QLatin1Char('\\'));
  }
  case QVariant::List: {
    QVariantList list = value.toList();
    for (QVariant& entry : list)
      entry = BackslashPaths(entry);
    return list;
  }
  case QVariant::Map: {
    const QVariantMap map = value.toMap();
    QVariantMap converted;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
      QString strKey = it.key();
      converted.insert(strKey.replace(QLatin1Char('/'), QLatin1Char('\\')), BackslashPaths(it.value()));
    }
    return converted;
  }
  default:
    return value;
  }
}

} // namespace

VNSubmit::VNSubmit(QString strScene, QString strGroupId)
{
  // A drop makes up to the list's maximum of workers in one go on the GUI
  // thread: the queued-argument types need registering once per process,
  // and the codec is looked up by name once (codecs live as long as it).
  static const bool bTypesRegistered = [] {
    qRegisterMetaType<QSet<QString>>("QSet<QString>");
    VNRegisterParametersType();
    qRegisterMetaType<VN_SUBMIT_ERROR>("VN_SUBMIT_ERROR");
    return true;
  }();
  Q_UNUSED(bTypesRegistered);
  static QTextCodec* const pUtf8 = QTextCodec::codecForName("utf-8");
  QTextCodec::setCodecForLocale(pUtf8);

  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const QString strProgram = pCore ? pCore->ProgramFolder() : QCoreApplication::applicationDirPath();
  m_pSettings = new QSettings(strProgram + QStringLiteral("/Conf/com.vns.zqclient.ini"), QSettings::IniFormat, this);
  // Scene paths name drives and servers of the program folder's drive table
  // (the default one when no start-up table named the folder).
  if (pCore && !pCore->Properties().value(QStringLiteral("app_path")).toString().isEmpty())
    VNWinPath::SetTableFile(strProgram + QStringLiteral("/Data/drives.ini"));

  m_bPrerender = pCore && pCore->IsPrerender();
  m_strGroupId = strGroupId;
  m_strSceneFile = strScene;

  if (pCore && pCore->Settings().bCustomizedType1) {
    const int nFirst = strScene.indexOf(QLatin1Char('-'));
    if (nFirst < 0) {
      m_strCustomizedId = strScene;
    } else {
      const int nSecond = strScene.indexOf(QLatin1Char('-'), nFirst + 1);
      m_strCustomizedId = nSecond < 0 ? strScene.mid(nFirst + 1) : strScene.mid(nFirst + 1, nSecond - nFirst - 1);
    }
  }

  m_nStatus = -1;
  m_nErrorCode = SEC_NONE;
  m_pFileInfo = new QFileInfo(VNWinPath::Info(strScene));
  const QString strName = VNWinPath::FileName(strScene);
  const int nDot = strName.lastIndexOf(QLatin1Char('.'));
  const QString strSuffix = nDot < 0 ? QString() : strName.mid(nDot + 1);
  if (strSuffix == QLatin1String("max"))
    m_strSceneType = QStringLiteral("3dsmax");
  else if (strSuffix == QLatin1String("mb") || strSuffix == QLatin1String("ma"))
    m_strSceneType = QStringLiteral("maya");
  else if (strSuffix == QLatin1String("ass"))
    m_strSceneType = QStringLiteral("arnold");
  else {
    m_strErrorMsg = QStringLiteral(QT_TR_NOOP("Unknow scene type"));
    m_nErrorCode = SEC_SCENE;
  }

  const QString strGroup = m_strSceneType.isEmpty() ? QString() : m_strSceneType + QLatin1Char('/');
  m_lstImageSuffix = m_pSettings->value(VNIniKey(*m_pSettings, strGroup + QStringLiteral("imagesuffix"))).toStringList();
  m_lstRenders = m_pSettings->value(VNIniKey(*m_pSettings, strGroup + QStringLiteral("renders"))).toStringList();

  m_mapUnits = {{1, QStringLiteral("KB")}, {2, QStringLiteral("MB")}, {3, QStringLiteral("GB")},
                {4, QStringLiteral("TB")}};

  DeriveJobId();

  m_nStatus = SS_WAIT;
  ConnectLookup();
  Connect();
}

VNSubmit::~VNSubmit()
{
  bool bDeleted = false;
  {
    QMutexLocker locker(&m_mutexState);
    m_bPause = true;
    bDeleted = m_bDeleted;
  }
  qDebug() << "~VNSubmit()";
  Log(QStringLiteral("~VNSubmit() %1").arg(m_strSceneFile));
  if (m_pProcess)
    m_pProcess->deleteLater();
  for (QTimer* pTimer : {m_pSpeedTimer, m_pUploadTimer}) {
    if (pTimer) {
      pTimer->stop();
      pTimer->deleteLater();
    }
  }
  // A removed scene's archive goes once nothing of the worker can use it
  // any more; each job packs into a folder of its own below "tmp".
  if (bDeleted && !m_strCompressFile.isEmpty()) {
    QFile::remove(m_strCompressFile);
    QDir().rmdir(QFileInfo(m_strCompressFile).path());
  }
  delete m_pFileInfo;
  delete m_pSettings;
}

void VNSubmit::Connect()
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (pCore) {
    if (VNDownloadMgr* pDownload = pCore->DownloadMgr())
      connect(this, &VNSubmit::submitJobs, pDownload, &VNDownloadMgr::TriggerAutoJobs);
    QList<QMetaObject::Connection>& links = m_lstServiceLinks;
    links << connect(pCore, &VNRenderCore::initialSubmit, this, &VNSubmit::InitialSubmit);
    // No pauseSubmit here: the render core pauses each worker on its own,
    // since every worker heard every pause of a stop of the whole list.
    links << connect(pCore, &VNRenderCore::recoverSubmit, this, &VNSubmit::Recover);
    links << connect(pCore, &VNRenderCore::submit, this, qOverload<QString>(&VNSubmit::Submit));
    // The render core is told which worker ended without looking for the
    // sender among its hundreds of connections.
    links << connect(this, &VNSubmit::finish, pCore,
                     [pCore, this](QString strFile, bool bFinish) { pCore->EndSubmit(this, strFile, bFinish); });
    links << connect(pCore, &VNRenderCore::lackTextureOption, this, &VNSubmit::LackTextureOption);
    if (VNCommunicationInterface* pCommunication = pCore->Communication()) {
      links << connect(pCommunication, &VNCommunicationInterface::CopySameResponse, this,
                       &VNSubmit::TriggerCopySameResponse);
      links << connect(pCommunication, &VNCommunicationInterface::SubmitSceneResponse, this,
                       &VNSubmit::TriggerSubmitResponse);
      links << connect(pCommunication, &VNCommunicationInterface::JobListGuidResponse, this,
                       &VNSubmit::TriggerJobListResponse);
      links << connect(pCommunication, &VNCommunicationInterface::JobInfoResponse, this,
                       &VNSubmit::TriggerJobInfoResponse);
      links << connect(pCommunication, &VNCommunicationInterface::DecompressResponse, this,
                       &VNSubmit::TriggerDecompressResponse);
      links << connect(pCommunication, &VNCommunicationInterface::DecompressStatusResponse, this,
                       &VNSubmit::TriggerDecompressStatusResponse);
    }
    if (VNFileTransferInterface* pTransfer = pCore->FileTransfer()) {
      links << connect(pTransfer, &VNFileTransferInterface::UploadFinish, this, &VNSubmit::TransferFinished);
      links << connect(pTransfer, &VNFileTransferInterface::UploadError, this, &VNSubmit::TransferError);
      links << connect(pTransfer, &VNFileTransferInterface::TotalUploadSpeed, this, &VNSubmit::TotalUploadSpeed);
      links << connect(pTransfer, &VNFileTransferInterface::UploadProgress, this, &VNSubmit::UploadProgress);
    }
    if (VNMayaInterface* pMaya = pCore->Maya()) {
      links << connect(pMaya, &VNMayaInterface::error, this, &VNSubmit::TriggerError);
      links << connect(pMaya, &VNMayaInterface::analyze, this, &VNSubmit::AnalyzeProgress);
    }
    if (VN3dsmaxInterface* pMax = pCore->Max()) {
      links << connect(pMax, &VN3dsmaxInterface::error, this, &VNSubmit::TriggerError);
      links << connect(pMax, &VN3dsmaxInterface::analyze, this, &VNSubmit::AnalyzeProgress);
    }
    links << connect(this, &VNSubmit::copysameRequest, pCore, &VNRenderCore::Copysame);
    links << connect(this, &VNSubmit::decompressRequest, pCore, &VNRenderCore::Decompress);
    links << connect(this, &VNSubmit::decompressStatusRequest, pCore, &VNRenderCore::DecompressStatus);
    links << connect(this, &VNSubmit::submitRequest, pCore, qOverload<VNParameters>(&VNRenderCore::Submit));
    links << connect(this, &VNSubmit::jobListRequest, pCore, &VNRenderCore::ListJobs);
    links << connect(this, &VNSubmit::jobInfoRequest, pCore, &VNRenderCore::JobInfo);
  }
  connect(this, &VNSubmit::checksum, this, &VNSubmit::ChecksumAndCopy);
}

// ---------------------------------------------------------------------------
// What the render core sets and reads

void VNSubmit::SetStartMode(int nStartMode)
{
  QMutexLocker locker(&m_mutexState);
  m_nStartMode = nStartMode;
}

int VNSubmit::StartMode() const
{
  QMutexLocker locker(&m_mutexState);
  return m_nStartMode;
}

void VNSubmit::SetStartFrame(int nFrame)
{
  QMutexLocker locker(&m_mutexState);
  m_nStartFrame = nFrame;
}

void VNSubmit::SetEndFrame(int nFrame)
{
  QMutexLocker locker(&m_mutexState);
  m_nEndFrame = nFrame;
}

void VNSubmit::SetFileList(const QStringList& sltFiles)
{
  QMutexLocker locker(&m_mutexState);
  // The index file is this scene's from here on; every later run of the
  // scene checks and sends the rest whole.
  m_lstFiles = sltFiles.mid(0, sltFiles.size() - 1);
  m_strIndexFile = sltFiles.isEmpty() ? QString() : sltFiles.last();
}

void VNSubmit::SetAnalysisResult(const QVariantMap& mapResult)
{
  QMutexLocker locker(&m_mutexState);
  m_mapAnalyzeResult = mapResult;
}

void VNSubmit::SetSceneRecord(const QString& strRecord, quintptr nOwner)
{
  m_strSceneRecord = strRecord;
  m_nRecordOwner = nOwner;
}

int VNSubmit::GetStatus() const
{
  QMutexLocker locker(&m_mutexState);
  return m_nStatus;
}

bool VNSubmit::ClaimTurn()
{
  QMutexLocker locker(&m_mutexState);
  if (m_bPause || m_bStarted || m_nStatus != SS_WAIT)
    return false;
  m_bStarted = true;
  m_bTurnHanded = true;
  return true;
}

void VNSubmit::ReturnTurn()
{
  QMutexLocker locker(&m_mutexState);
  m_bStarted = false;
  m_bTurnHanded = false;
}

VNSubmit::BusyStep::BusyStep(VNSubmit* pWorker) : m_pWorker(pWorker)
{
  ++m_pWorker->m_nBusySteps;
}

// What was deferred meanwhile is queued behind the last such step.
VNSubmit::BusyStep::~BusyStep()
{
  if (--m_pWorker->m_nBusySteps > 0)
    return;
  const QList<std::function<void()>> calls = std::move(m_pWorker->m_lstDeferred);
  m_pWorker->m_lstDeferred.clear();
  for (const std::function<void()>& fnCall : calls)
    QMetaObject::invokeMethod(m_pWorker, fnCall, Qt::QueuedConnection);
}

bool VNSubmit::DeferWhileBusy(std::function<void()> fnCall)
{
  if (m_nBusySteps == 0)
    return false;
  m_lstDeferred.append(std::move(fnCall));
  return true;
}

bool VNSubmit::IsPause() const
{
  return IsPaused();
}

bool VNSubmit::IsPaused() const
{
  QMutexLocker locker(&m_mutexState);
  return m_bPause;
}

bool VNSubmit::IsInterrupted() const
{
  QMutexLocker locker(&m_mutexState);
  return m_bInterrupt;
}

void VNSubmit::NoteClick()
{
  QMutexLocker locker(&m_mutexState);
  m_lstClicks.append(m_nRowShown);
}

QVariantMap VNSubmit::GetSubmitInfo() const
{
  QMutexLocker locker(&m_mutexState);
  m_nRowShown = m_nRowSerial;
  return {{QStringLiteral("errorCode"), m_nErrorCode},     {QStringLiteral("speed"), m_strSpeed},
          {QStringLiteral("errorMsg"), m_strErrorMsg},     {QStringLiteral("status"), m_nStatus},
          {QStringLiteral("progress"), m_nProgress},       {QStringLiteral("startTime"), m_strStartTime},
          {QStringLiteral("sceneFile"), m_strSceneFile},   {QStringLiteral("analyzeErrors"), m_mapAnalyzeErrors},
          {QStringLiteral("notice"), m_strNotice},         {QStringLiteral("noticeArgs"), m_sltNoticeArgs},
          {QStringLiteral("noticeBrief"), m_strNoticeBrief}, {QStringLiteral("errorArgs"), m_sltErrorArgs},
          {QStringLiteral("jobsIn"), m_bJobsIn}};
}

// ---------------------------------------------------------------------------
// Small setters every stage uses

void VNSubmit::SetError(const QString& strMessage, int nCode)
{
  SetErrorArgs(strMessage, QStringList(), nCode);
}

void VNSubmit::SetErrorArgs(const QString& strMessage, const QStringList& sltArgs, int nCode)
{
  // A stage before the submit stopped (a recheck of lacked files took the
  // scene back to its files): whatever was queued to be sent is not on its
  // way any more, and the listing before its send serves nothing. Nothing
  // else is searched for meanwhile: a kind is queued only while none is
  // sending or unconfirmed.
  if (nCode != SEC_SUBMIT && !m_exchange.KindsIn(VNSubmitExchange::Queued).isEmpty()) {
    m_exchange.Unqueue();
    m_pLookup->Stop();
    m_bListFailing = false;
    m_bSaveFailed = false;
    SetNotice(QString());
  }
  QMutexLocker locker(&m_mutexState);
  if (m_strErrorMsg != strMessage || m_sltErrorArgs != sltArgs)
    ++m_nRowSerial;
  m_strErrorMsg = strMessage;
  m_sltErrorArgs = sltArgs;
  m_nErrorCode = nCode;
  m_bExchangeError = false;
}

void VNSubmit::ClearError()
{
  QMutexLocker locker(&m_mutexState);
  if (!m_strErrorMsg.isEmpty())
    ++m_nRowSerial;
  m_strErrorMsg.clear();
  m_sltErrorArgs.clear();
  m_nErrorCode = SEC_NONE;
  m_bExchangeError = false;
}

void VNSubmit::SetProgress(int nProgress, int nStage)
{
  QMutexLocker locker(&m_mutexState);
  m_nProgress = nProgress;
  m_nStatus = nStage;
}

void VNSubmit::SetStartTimeNow()
{
  const QString strNow = QDateTime::currentDateTime().toString(QLatin1String(TIME_FORMAT));
  QMutexLocker locker(&m_mutexState);
  m_strStartTime = strNow;
}

void VNSubmit::Log(const QString& strText, const QString& strCategory) const
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (!pCore)
    return;
  if (strCategory == QLatin1String("default")) {
    pCore->Log(strText);
    return;
  }
  if (VNLoggerInterface* pLogger = pCore->Logger())
    pLogger->Log(strText, 128, strCategory, QString(), -1);
}

bool VNSubmit::TakeAnalysisGate()
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  return pCore && pCore->AnalysisGate().TryTake(m_strSceneFile);
}

void VNSubmit::ReleaseAnalysisGate()
{
  if (VNRenderCore* pCore = VNRenderCore::GetInstance())
    pCore->AnalysisGate().Release(m_strSceneFile);
}

// ---------------------------------------------------------------------------
// Control

void VNSubmit::Pause(QString strFile)
{
  if (!strFile.isEmpty() && strFile != m_strSceneFile)
    return;
  int nStage = SS_WAIT;
  {
    QMutexLocker locker(&m_mutexState);
    if (m_bPause)
      return;
    m_bInterrupt = true;
    m_bPause = true;
    nStage = m_nStatus;
  }
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (nStage == SS_ANALYZE && pCore) {
    // No answer is wanted any more; the render core gives the gate back
    // when it removes this worker.
    if (m_strSceneType == QLatin1String("maya") && pCore->Maya()) {
      disconnect(pCore->Maya(), nullptr, this, nullptr);
      pCore->Maya()->Close(m_strJobId);
    } else if (m_strSceneType == QLatin1String("3dsmax") && pCore->Max()) {
      disconnect(pCore->Max(), nullptr, this, nullptr);
      pCore->Max()->Close(m_strJobId);
    }
  } else if (nStage == SS_COMPRESS) {
    StopPackProcesses();
  } else if (nStage == SS_UPLOAD) {
    for (QTimer* pTimer : {m_pSpeedTimer, m_pUploadTimer}) {
      if (pTimer) {
        pTimer->stop();
        pTimer->disconnect(this);
      }
    }
    if (pCore && pCore->FileTransfer())
      pCore->FileTransfer()->Stop(m_strJobId, QStringLiteral("upload"));
  }
  if (m_pAssParser)
    m_pAssParser->stop();
  // The record keeps what was sent; this worker searches no more, and
  // what was queued goes back to where it stood before: nothing of it left.
  m_pLookup->Stop();
  m_exchange.Unqueue();
  bool bEnd = false;
  {
    QMutexLocker locker(&m_mutexState);
    m_strErrorMsg = QStringLiteral("Pause");
    bEnd = m_bEndOnDelete;
  }
  // The user deleted this watch-folder scene: no scanner may report its
  // index file again, as after its submission.
  const QString strIndex = bEnd ? IndexFile() : QString();
  if (!strIndex.isEmpty())
    WriteEndMarker(strIndex + QStringLiteral(".E"));
  emit finish(m_strSceneFile, false);
}

void VNSubmit::Recover(QString strFile)
{
  if (strFile != m_strSceneFile || DeferWhileBusy([this, strFile]() { Recover(strFile); }))
    return;
  int nStage = SS_WAIT;
  int nStartMode = 0;
  {
    QMutexLocker locker(&m_mutexState);
    if (!m_bPause)
      return;
    m_bPause = false;
    nStage = m_nStatus;
    nStartMode = m_nStartMode;
  }
  ClearError();
  ResumeStage(nStage, nStartMode, false);
}

void VNSubmit::Submit(QString strId)
{
  if (strId != m_strSceneFile || DeferWhileBusy([this, strId]() { Submit(strId); }))
    return;
  // A click made before the row showed the notice it holds now is no word
  // on that notice: the user has not read it.
  bool bUnread = false;
  {
    QMutexLocker locker(&m_mutexState);
    if (!m_lstClicks.isEmpty())
      bUnread = m_lstClicks.takeFirst() != m_nRowSerial;
  }
  if (bUnread && HeldForUser()) {
    Log(QStringLiteral("%1: \"Continue submit\" left alone: it was made before the row showed its notice").arg(m_strSceneFile));
    return;
  }
  // The user's "Continue submit" is an event of the exchange: while any
  // kind of the scene waits for its listing, its record's save, its answer
  // or a search, there is nothing for the user to continue, however often
  // the row is clicked. Nor is there while a stage runs.
  if (!TakesContinue()) {
    if (SubmitUnderWay())
      Log(QStringLiteral("%1: \"Continue submit\" left alone: a submission of it is under way").arg(m_strSceneFile));
    return;
  }
  int nStage = SS_WAIT;
  int nStartMode = 0;
  {
    QMutexLocker locker(&m_mutexState);
    m_bHeld = false;
    nStage = m_nStatus;
    nStartMode = m_nStartMode;
  }
  // The row's error goes now: a second click before the scene stops again
  // finds it running.
  ClearError();
  // The user has seen what the row said: a damaged record is searched
  // past, a second job or the jobs held beside a new one acknowledged, a
  // listing that failed tried again.
  m_bDamaged = false;
  SendTakenAnew();
  m_exchange.bSecondNotice = false;
  m_exchange.bHeldNotice = false;
  m_exchange.bTakeOverNotice = false;
  m_exchange.bAdoptNotice = false;
  m_exchange.bEarlierNotice = false;
  m_bListUnavailable = false;
  m_exchange.sltUnread.clear();
  m_exchange.sltWithdrawn.clear();
  if (m_bWholeWay && !VNSceneRecord::Exists(m_strSceneFile)) {
    // Nothing can be analysed without the file: a failed kind is searched
    // for once more, a whole bound, and the row keeps saying what is missing.
    m_bFileGone = true;
    SearchAgainForFailed();
    ShowExchange();
    return;
  }
  if (m_bWholeWay) {
    // Brought back by a start, nothing of the scene was analysed in this
    // run: it goes the whole way, and sends only what has no job. A file
    // put back since the start has the time its job id is made of now.
    m_bWholeWay = false;
    if (m_bFileGone)
      DeriveJobId();
    m_bFileGone = false;
    SetProgress(0, SS_WAIT);
    {
      QMutexLocker locker(&m_mutexState);
      m_bStarted = false;
    }
    if (nStartMode != 0 || TakeAnalysisGate())
      StartWork();
    return;
  }
  ResumeStage(nStage, nStartMode, true);
}

void VNSubmit::ResumeStage(int nStage, int nStartMode, bool bAfterStop)
{
  switch (nStage) {
  case SS_WAIT:
    StartWork();
    break;
  case SS_ANALYZE:
    // The analysis runs only under the gate, whoever starts it.
    if (TakeAnalysisGate())
      Analyze();
    else
      SetError(QT_TR_NOOP("Other scene is being analyzed"), SEC_ANALYZE);
    break;
  case SS_COMPRESS:
    if (nStartMode != 1)
      Compress();
    break;
  case SS_CHECKSUM:
    if (nStartMode == 1)
      ChecksumAndCopy();
    else
      Checksum();
    break;
  case SS_COPYSAME:
    // After a stop an empty copy list goes on to the job submit.
    if (bAfterStop && m_mapFiles.isEmpty()) {
      if (!HoldForArguments())
        Submit();
    } else {
      Copysame();
    }
    break;
  case SS_UPLOAD:
    // After a stop the upload conditions are checked again first; after a
    // pause the upload goes on where it was.
    if (bAfterStop)
      CheckCanBeUploaded();
    else
      ResumeUpload();
    break;
  case SS_DECOMPRESS:
    Decompress();
    break;
  case SS_SUBMIT:
    Submit();
    break;
  default:
    break;
  }
}

void VNSubmit::LackTextureOption(QString strJobId, bool bOk)
{
  if (strJobId != m_strSceneFile || DeferWhileBusy([this, strJobId, bOk]() { LackTextureOption(strJobId, bOk); }))
    return;
  if (bOk) {
    Copysame();
    return;
  }
  QMutexLocker locker(&m_mutexState);
  m_bHeld = true;
}

bool VNSubmit::CheckFinish()
{
  for (auto it = m_mapUploadingFiles.cbegin(); it != m_mapUploadingFiles.cend(); ++it) {
    if (it.value().toMap().value(QStringLiteral("status")).toInt() == 1)
      return false;
    QCoreApplication::processEvents();
  }
  return true;
}

void VNSubmit::DeriveJobId()
{
  // A scene that is not there has no time; it then counts as 0. A fresh
  // QFileInfo keeps m_pFileInfo's own figures unread until the worker first
  // asks for them.
  const QDateTime modified = QFileInfo(m_pFileInfo->filePath()).lastModified();
  const qint64 nSeconds = modified.isValid() ? modified.toSecsSinceEpoch() : 0;
  m_strJobId = QString::fromLatin1(
    QCryptographicHash::hash((m_strSceneFile + QString::number(nSeconds)).toUtf8(), QCryptographicHash::Md5).toHex());
  Log(QStringLiteral("%1 jobid: %2").arg(m_strSceneFile, m_strJobId));
}

void VNSubmit::TakeFileList(const QStringList& sltFiles, int nStartFrame, int nEndFrame)
{
  QMutexLocker locker(&m_mutexState);
  if (!m_lstFiles.isEmpty() || !m_strIndexFile.isEmpty() || sltFiles.isEmpty())
    return;
  m_lstFiles = sltFiles.mid(0, sltFiles.size() - 1);
  m_strIndexFile = sltFiles.last();
  // The range is the index file's: a record that lost the list may have
  // lost it too.
  m_nStartFrame = nStartFrame;
  m_nEndFrame = nEndFrame;
}

QString VNSubmit::IndexFile() const
{
  QMutexLocker locker(&m_mutexState);
  return m_nStartMode == 1 ? m_strIndexFile : QString();
}

void VNSubmit::WriteEndMarker(const QString& strMarker) const
{
  const QString strLocal = VNWinPath::Local(strMarker);
  QFile marker(strLocal.isEmpty() ? strMarker : strLocal);
  if (marker.open(QIODevice::ReadWrite))
    marker.close();
  else
    Log(QStringLiteral("cannot create %1").arg(marker.fileName()));
}

void VNSubmit::MarkDeletedByUser()
{
  QMutexLocker locker(&m_mutexState);
  m_bEndOnDelete = true;
}

bool VNSubmit::DeletedByUser() const
{
  QMutexLocker locker(&m_mutexState);
  return m_bEndOnDelete;
}

void VNSubmit::RemoveTxtFile()
{
  const QString strIndex = IndexFile();
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (pCore && pCore->FileWatcher() && !strIndex.isEmpty())
    pCore->FileWatcher()->RemoveFailedTask(strIndex);
}

void VNSubmit::DeleteTask(QString strScene)
{
  if (strScene != m_strSceneFile)
    return;
  {
    QMutexLocker locker(&m_mutexState);
    m_bDeleted = true;
  }
  // The render core no longer waits for the worker's end: nothing it says
  // from now on may reach a later worker of the same scene.
  for (const QMetaObject::Connection& link : qAsConst(m_lstServiceLinks))
    disconnect(link);
  m_lstServiceLinks.clear();
  disconnect(this, nullptr, this, nullptr);
}

bool VNSubmit::ArgumentsAsked() const
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (!pCore || !pCore->Settings().bSetArgument)
    return false;
  QMutexLocker locker(&m_mutexState);
  return m_nStartMode == 0 || m_nStartMode == 2;
}

bool VNSubmit::HoldForArguments()
{
  if (!ArgumentsAsked())
    return false;
  QMutexLocker locker(&m_mutexState);
  m_bHeld = true;
  m_nProgress = 98;
  m_nStatus = SS_SUBMIT;
  return true;
}

void VNSubmit::ClampUploadSpeed(qint64& nSpeed) const
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (!pCore)
    return;
  const VNRenderCoreSettings settings = pCore->Settings();
  qint64 nLimit = 0;
  if (settings.nTransferType == 1)
    nLimit = qint64(settings.nRuxoUploadTargetRate) * 1024;
  else if (settings.nTransferType == 2)
    nLimit = qint64(settings.nAsperaUploadTargetRate) * 1024;
  else
    return;
  if (nLimit < nSpeed)
    nSpeed = nLimit;
}

// ---------------------------------------------------------------------------
// Intake and remote paths

QString VNSubmit::ReadAnalyzer() const
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (!pCore || !pCore->SettingsService())
    return QString();
  QString strKey;
  if (m_strSceneType == QLatin1String("maya"))
    strKey = QStringLiteral("vns.account.%1/defaultmaya");
  else if (m_strSceneType == QLatin1String("3dsmax"))
    strKey = QStringLiteral("vns.account.%1/defaultmax");
  else
    return QString();
  QVariant varValue;
  pCore->SettingsService()->GetValue(varValue, pCore->UsersHandle(), strKey.arg(pCore->UserName()));
  return varValue.toString();
}

void VNSubmit::InitialSubmit(QString strFile)
{
  if (strFile != m_strSceneFile)
    return;
  {
    // Once started, the worker takes no further start, also not one
    // delivered while a step of it lets the thread's events run.
    QMutexLocker locker(&m_mutexState);
    if (m_bStarted && !m_bTurnHanded)
      return;
    m_bTurnHanded = false;
  }
  StartWork();
}

void VNSubmit::StartWork()
{
  {
    QMutexLocker locker(&m_mutexState);
    m_bStarted = true;
  }
  m_strAnalyzer = ReadAnalyzer();
  Log(QStringLiteral("scene: %1; scene type: %2; default analyzer: %3")
        .arg(m_strSceneFile, m_strSceneType, m_strAnalyzer));
  int nStartMode = 0;
  {
    QMutexLocker locker(&m_mutexState);
    if (m_bPause || m_bInterrupt)
      return;
    nStartMode = m_nStartMode;
  }
  if (nStartMode != 0 && nStartMode != 1 && nStartMode != 2)
    return;

  if (!DeriveRemotePaths()) {
    // Out of the waiting stage, so the next-job timer does not pick it again.
    if (nStartMode == 1)
      SetProgress(35, SS_CHECKSUM);
    else
      SetProgress(0, SS_ANALYZE);
    RefuseScenePath();
    return;
  }
  Log(QStringLiteral("type: %1;remote scene: %2; output path: %3; project path: %4")
        .arg(QString::number(nStartMode), m_strRemoteScene, m_strOutputPath, m_strProjectPath));

  if (m_bRestored && StartFromRecord(nStartMode))
    return;

  if (nStartMode == 1) {
    SetStartTimeNow();
    emit checksum();
  } else if (nStartMode == 0) {
    // The next-job timer took the gate for this scene already; a retry of a
    // waiting scene takes it here, or waits for its turn while another
    // scene analyses.
    if (TakeAnalysisGate())
      Analyze();
    else
      ReturnTurn();
  } else {
    PreHandleAanlysisResult();
  }
}

// The scene's place on the service, worked out on its Windows form: the drive
// or server part is cut off, and the rest, with slashes, is the remote path.
bool VNSubmit::DeriveRemotePaths()
{
  if (VNWinPath::Escapes(m_strSceneFile))
    return false;
  const QString strWindows = VNWinPath::Windows(m_strSceneFile);
  int nStartMode = 0;
  {
    QMutexLocker locker(&m_mutexState);
    nStartMode = m_nStartMode;
  }

  if (nStartMode == 1) {
    QString strRemote = VNWinPath::IsNetworkPath(strWindows) ? strWindows : strWindows.mid(2);
    strRemote.replace(QLatin1Char('\\'), QLatin1Char('/')).replace(QLatin1String("//"), QLatin1String("/"));
    m_strRemoteScene = strRemote;
    m_strProjectPath = strRemote.left(strRemote.lastIndexOf(QLatin1Char('/')));
    if (m_strProjectPath.contains(QLatin1String("render_cache")))
      m_strOutputPath = QString(m_strProjectPath).replace(QLatin1String("render_cache"), QLatin1String("render_image"));
    else
      m_strOutputPath = m_strProjectPath + QStringLiteral("/render_image");
    return true;
  }

  const QString strName = VNWinPath::FileName(strWindows);
  const int nDot = strName.lastIndexOf(QLatin1Char('.'));
  const QString strBaseName = nDot < 0 ? strName : strName.left(nDot);
  if (m_strSceneType == QLatin1String("maya")) {
    if (VNWinPath::IsNetworkPath(strWindows)) {
      const int nSlash = strWindows.indexOf(QLatin1Char('\\'), 2);
      const QString strServer = nSlash < 0 ? strWindows : strWindows.left(nSlash);
      m_setDrives.insert(QString(strServer).replace(QLatin1Char('\\'), QLatin1Char('/')));
      m_strRemoteScene = nSlash < 0 ? QString() : strWindows.mid(nSlash).replace(QLatin1Char('\\'), QLatin1Char('/'));
    } else {
      m_setDrives.insert(strWindows.left(2));
      m_strRemoteScene = strWindows.mid(2).replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    m_strProjectPath = m_strRemoteScene.left(m_strRemoteScene.lastIndexOf(QLatin1Char('/')));
    m_strOutputPath = QStringLiteral("%1/images/%2").arg(m_strProjectPath, strBaseName);
  } else if (m_strSceneType == QLatin1String("3dsmax")) {
    m_strRemoteScene = QStringLiteral("/%1/%2").arg(strBaseName, strName);
    m_strProjectPath = QLatin1Char('/') + strBaseName;
    m_strOutputPath = QStringLiteral("%1/images").arg(m_strProjectPath);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Analysis

void VNSubmit::RefuseScenePath()
{
  // The gate may have been taken for this scene's analysis, which cannot run.
  ReleaseAnalysisGate();
  SetError(QT_TR_NOOP("The scene path leads above its drive or share"), SEC_SCENE);
  Log(QStringLiteral("%1: path leads above its drive or share").arg(m_strSceneFile));
}

void VNSubmit::Analyze()
{
  ClearError();
  SetProgress(0, SS_ANALYZE);
  m_nAnalyzeCount = 0;
  if (VNWinPath::Escapes(m_strSceneFile)) {
    RefuseScenePath();
    return;
  }
  m_strAnalyzer = ReadAnalyzer();
  Log(QStringLiteral("scene: %1; scene type: %2; default analyzer: %3")
        .arg(m_strSceneFile, m_strSceneType, m_strAnalyzer));
  SetStartTimeNow();
  Log(QStringLiteral("START ANALYZE: %1").arg(m_strSceneFile));

  VNRenderCore* pCore = VNRenderCore::GetInstance();
  bool bStarted = false;
  if (pCore && pCore->IsRendererSupported(m_strAnalyzer)) {
    // The services open the scene as a file of this machine.
    const QString strLocal = VNWinPath::Local(m_strSceneFile);
    const QVariantHash hshSceneInfo{{QStringLiteral("sceneFile"), strLocal.isEmpty() ? m_strSceneFile : strLocal},
                                    {QStringLiteral("renderSoftware"), m_strAnalyzer},
                                    {QStringLiteral("jobId"), m_strJobId}};
    if (m_strSceneType == QLatin1String("maya") && pCore->Maya()) {
      pCore->Maya()->Launch(hshSceneInfo);
      bStarted = true;
    } else if (m_strSceneType == QLatin1String("3dsmax") && pCore->Max()) {
      pCore->Max()->Launch(hshSceneInfo);
      bStarted = true;
    }
  }
  if (!bStarted) {
    ReleaseAnalysisGate();
    SetError(QT_TR_NOOP("No suitable software for analyzing this file"), SEC_ANALYZE);
    Log(QStringLiteral("PREPARE SOFTWARE ERROR: %1").arg(m_strSceneFile));
  }
}

void VNSubmit::AnalyzeProgress(QString strJobId, bool bChanged)
{
  if (!bChanged || strJobId != m_strJobId)
    return;
  QMutexLocker locker(&m_mutexState);
  if (m_nAnalyzeCount < 28)
    m_nProgress = ++m_nAnalyzeCount;
  else
    m_nProgress = 29;
}

void VNSubmit::TriggerError(QString strId, VN_SUBMIT_ERROR nError, QString strMsg)
{
  if (strId != m_strJobId)
    return;
  ReleaseAnalysisGate();
  Log(QStringLiteral("ANALYZE FINISH: %1").arg(m_strSceneFile));

  QString strFailure;
  if (nError == VN_ANALYZE_FAILED) {
    strFailure = strMsg;
  } else {
    Log(QStringLiteral("analysis result: %1").arg(strMsg), QStringLiteral("analysisresult"));
    // Every slash of the result is read as a backslash: the paths keep the
    // Windows form of the rest of the worker.
    QJsonDocument document;
    QString strParseError;
    const bool bParsed = VNAnalysisJson::Read(strMsg, document, strParseError) && document.isObject();
    const QVariantMap mapResult = bParsed ? BackslashPaths(document.object().toVariantMap()).toMap() : QVariantMap();
    if (!bParsed) {
      strFailure = tr("Parse analysis result error");
    } else {
      m_mapAnalyzeResult = mapResult;
      if (!mapResult.value(QStringLiteral("application")).toString().isEmpty()) {
        SetProgress(30, SS_ANALYZE);
        PreHandleAanlysisResult();
        return;
      }
      strFailure = tr("Invalid scene file");
    }
  }
  SetError(strFailure, SEC_ANALYZE);
  Log(QStringLiteral("ANALYZE ERROR: %1").arg(strMsg));
}

void VNSubmit::PreHandleAanlysisResult()
{
  if (IsPaused())
    return;
  BusyStep busy(this);
  ParseOtherFiles();
  if (IsInterrupted())
    return;
  ParseAnalysisArguments();
  // A scene without an image size stops now, before anything is packed or
  // uploaded, unless the user is asked for the arguments before its submit.
  if (!ArgumentsAsked() && StopWithoutImageSize(SEC_ANALYZE))
    return;
  CheckRemoteScene();
}

void VNSubmit::GetMayaAnalyzeErrors(const QString& strKey)
{
  const QVariant varValue = m_mapAnalyzeResult.value(strKey);
  qDebug() << strKey << varValue;
  QStringList sltLayers;
  const QVariantList errorLayers = varValue.toMap().value(QStringLiteral("errorLayer")).toList();
  for (const QVariant& entry : errorLayers)
    sltLayers.append(entry.toMap().value(QStringLiteral("layerName")).toString());
  QMutexLocker locker(&m_mutexState);
  m_mapAnalyzeErrors.insert(QStringLiteral("errorLayer"), sltLayers);
  m_mapAnalyzeErrors.insert(QStringLiteral("missingFiles"), QStringList());
}

void VNSubmit::GetMaxAnalyzeErrors(const QString& strKey)
{
  const QVariant varValue = m_mapAnalyzeResult.value(strKey);
  qDebug() << strKey << varValue;
  QStringList sltFiles;
  const QVariantList entries = varValue.toList();
  for (const QVariant& entry : entries)
    sltFiles.append(entry.toMap().value(QStringLiteral("filePath")).toString());
  // Joined to the files the image lists found missing, each once.
  MergeMissingFiles(sltFiles);
}

QString VNSubmit::OutputFormat(const QString& strImageFormat) const
{
  QString strFormat;
  for (const QString& strSuffix : m_lstImageSuffix) {
    if (strImageFormat.contains(strSuffix))
      strFormat = strSuffix;
  }
  return strFormat;
}

void VNSubmit::ParseAnalysisArguments()
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const VNRenderCoreSettings settings = pCore ? pCore->Settings() : VNRenderCoreSettings();
  const QVariantMap& result = m_mapAnalyzeResult;
  auto intOf = [](const QVariantMap& map, const char* key, int nDefault) {
    const QVariant value = map.value(QLatin1String(key));
    return value.isValid() ? value.toInt() : nDefault;
  };
  // A size is a whole number above 0, as the arguments window takes it;
  // anything else the analysis gives (0, negative, text, null) never
  // reaches the service. A layer's gives way to the scene's when the
  // analysis gave that one; otherwise it, like the scene's own, is kept as
  // 0, no size, and the submit stops on it (ImageSizesNotSet) unless the
  // user sets one. A size the analysis leaves out has its default (nMissing:
  // the scene's for a layer, 100 for the scene).
  auto sizeOf = [this](const QVariantMap& map, const char* key, int nFallback, int nMissing) {
    const QVariant value = map.value(QLatin1String(key));
    if (!value.isValid())
      return nMissing;
    bool bNumber = false;
    const int nSize = value.toString().toInt(&bNumber);
    if (bNumber && nSize > 0)
      return nSize;
    Log(QStringLiteral("analysis size %1 = \"%2\" not taken; %3")
          .arg(QLatin1String(key), value.toString(),
               nFallback > 0 ? QStringLiteral("the scene's %1 instead").arg(nFallback) : QStringLiteral("no size")));
    return nFallback;
  };

  if (m_strSceneType == QLatin1String("maya")) {
    QVariantList cpuLayers;
    QVariantList gpuLayers;
    const int nSceneWidth = sizeOf(result, "width", 0, 100);
    const int nSceneHeight = sizeOf(result, "height", 0, 100);
    // The scene's size a layer's unusable one gives way to: only one the
    // analysis gave, never the default of a size it left out.
    const int nGivenWidth = result.contains(QStringLiteral("width")) ? nSceneWidth : 0;
    const int nGivenHeight = result.contains(QStringLiteral("height")) ? nSceneHeight : 0;
    const QVariantList renderLayers = result.value(QStringLiteral("renderLayers")).toList();
    for (const QVariant& entry : renderLayers) {
      const QVariantMap layer = entry.toMap();
      if (!layer.value(QStringLiteral("renderable")).toBool())
        continue;
      QVariantMap mapLayer{
        {QStringLiteral("startFrame"), intOf(layer, "startFrame", 0)},
        {QStringLiteral("endFrame"), intOf(layer, "endFrame", 0)},
        {QStringLiteral("height"), sizeOf(layer, "height", nGivenHeight, nSceneHeight)},
        {QStringLiteral("width"), sizeOf(layer, "width", nGivenWidth, nSceneWidth)},
        {QStringLiteral("prerender"), pCore && pCore->IsPrerender()},
        {QStringLiteral("renderer"), layer.value(QStringLiteral("renderer")).toString()},
        {QStringLiteral("layerName"), layer.value(QStringLiteral("layerName")).toString()},
        {QStringLiteral("cameras"), layer.value(QStringLiteral("cameras"))},
        {QStringLiteral("byFrameStep"), layer.value(QStringLiteral("byFrameStep"))},
        {QStringLiteral("outputFilePrefix"), layer.value(QStringLiteral("outputFilePrefix"))},
        {QStringLiteral("paddingFrame"), layer.value(QStringLiteral("framePadding"))},
        {QStringLiteral("outputfmt"), OutputFormat(layer.value(QStringLiteral("imageFormat")).toString())}};
      if (mapLayer.value(QStringLiteral("renderer")).toString() == QLatin1String("redshift")) {
        mapLayer.insert(QStringLiteral("framesSubTask"), settings.nMayaGpuFramesTask);
        mapLayer.insert(QStringLiteral("cardNumber"), settings.nGraphics);
        gpuLayers.append(mapLayer);
      } else {
        mapLayer.insert(QStringLiteral("framesSubTask"), settings.nMayaCpuFramesTask);
        cpuLayers.append(mapLayer);
      }
    }
    const QString strOutput = OutputFormat(result.value(QStringLiteral("imageFormat")).toString());
    QMutexLocker locker(&m_mutexState);
    m_bRenderSplitLayer = true;
    m_nStartFrame = intOf(result, "startFrame", 0);
    m_nEndFrame = intOf(result, "endFrame", 0);
    m_nWidth = nSceneWidth;
    m_nHeight = nSceneHeight;
    m_bAnalysedSizes = true;
    m_strOutputFmt = strOutput;
    m_mapLayers = {{QStringLiteral("GPU"), gpuLayers}, {QStringLiteral("CPU"), cpuLayers}};
  } else if (m_strSceneType == QLatin1String("3dsmax")) {
    QMutexLocker locker(&m_mutexState);
    switch (intOf(result, "rendTimeType", 0)) {
    case 1:
      m_nStartFrame = m_nEndFrame = intOf(result, "currentTime", 0);
      break;
    case 2:
      m_nStartFrame = intOf(result, "animationStart", 0);
      m_nEndFrame = intOf(result, "animationEnd", 0);
      break;
    case 3:
      m_nStartFrame = intOf(result, "rendStart", 0);
      m_nEndFrame = intOf(result, "rendEnd", 0);
      break;
    default:
      m_nStartFrame = m_nEndFrame = 0;
      break;
    }
    m_nFramesSubTask = settings.nMaxCpuFramesTask;
    m_nWidth = sizeOf(result, "renderWidth", 0, 100);
    m_nHeight = sizeOf(result, "renderHeight", 0, 100);
    m_bAnalysedSizes = true;
    m_strOutputFmt = result.value(QStringLiteral("rendOutputFileExtension")).toString();
    locker.unlock();
    ParseMaxCameras();
  }
}

void VNSubmit::ParseMaxCameras()
{
  const QVariantList cameras = m_mapAnalyzeResult.value(QStringLiteral("cameras")).toList();
  QMutexLocker locker(&m_mutexState);
  for (const QVariant& entry : cameras) {
    const QVariantMap camera = entry.toMap();
    m_mapCameras.insert(camera.value(QStringLiteral("cameraName")).toString(),
                        QVariantMap{{QStringLiteral("width"), m_nWidth},
                                    {QStringLiteral("height"), m_nHeight},
                                    {QStringLiteral("selected"), camera.value(QStringLiteral("isActive")).toBool()}});
  }
}

QVariantMap VNSubmit::GetArgument() const
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const int nGraphics = pCore ? pCore->Settings().nGraphics : 1;
  QMutexLocker locker(&m_mutexState);
  QVariantMap map{{QStringLiteral("startFrame"), m_nStartFrame},
                  {QStringLiteral("endFrame"), m_nEndFrame},
                  {QStringLiteral("width"), m_nWidth},
                  {QStringLiteral("height"), m_nHeight},
                  {QStringLiteral("outputfmt"), m_strOutputFmt}};
  if (m_strSceneType == QLatin1String("3dsmax")) {
    map.insert(QStringLiteral("prerender"), m_bPrerender);
    map.insert(QStringLiteral("customize"), m_nCustomize);
    map.insert(QStringLiteral("customizeFrames"), m_strCustomizeFrames);
    map.insert(QStringLiteral("cameras"), m_mapCameras);
    map.insert(QStringLiteral("framesSubTask"), m_nFramesSubTask);
    map.insert(QStringLiteral("firstFrame"), m_nFirstFrame);
    map.insert(QStringLiteral("secondFrame"), m_nSecondFrame);
    map.insert(QStringLiteral("thirdFrame"), m_nThirdFrame);
  } else if (m_strSceneType == QLatin1String("maya")) {
    map.insert(QStringLiteral("renderSplitLayer"), m_bRenderSplitLayer);
    map.insert(QStringLiteral("cardNumber"), nGraphics);
    map.insert(QStringLiteral("layers"), m_mapLayers);
  }
  return map;
}

void VNSubmit::SetArgument(QVariantMap mapData)
{
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this, mapData]() { ApplyArgument(mapData); }, Qt::QueuedConnection);
    return;
  }
  ApplyArgument(mapData);
}

void VNSubmit::ApplyArgument(const QVariantMap& mapData)
{
  QMutexLocker locker(&m_mutexState);
  m_nStartFrame = mapData.value(QStringLiteral("startFrame")).toInt();
  m_nEndFrame = mapData.value(QStringLiteral("endFrame")).toInt();
  m_nWidth = mapData.value(QStringLiteral("width")).toInt();
  m_nHeight = mapData.value(QStringLiteral("height")).toInt();
  m_strOutputFmt = mapData.value(QStringLiteral("outputfmt")).toString();
  m_nCustomize = mapData.value(QStringLiteral("customize")).toInt();
  m_strCustomizeFrames = mapData.value(QStringLiteral("customizeFrames")).toString();
  if (mapData.contains(QStringLiteral("cameras"))) {
    m_bPrerender = mapData.value(QStringLiteral("prerender")).toBool();
    m_mapCameras = mapData.value(QStringLiteral("cameras")).toMap();
    m_nFramesSubTask = mapData.value(QStringLiteral("framesSubTask")).toInt();
    m_nFirstFrame = mapData.value(QStringLiteral("firstFrame")).toInt();
    m_nSecondFrame = mapData.value(QStringLiteral("secondFrame")).toInt();
    m_nThirdFrame = mapData.value(QStringLiteral("thirdFrame")).toInt();
  }
  if (mapData.contains(QStringLiteral("layers")))
    m_mapLayers = mapData.value(QStringLiteral("layers")).toMap();
  m_bSetArgument = true;
}

void VNSubmit::HandleLackedFilesRechecked(QString strJobId, QVariantHash hsLackedFiles)
{
  Q_UNUSED(strJobId)
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this, hsLackedFiles]() { ApplyLackedFiles(hsLackedFiles); },
                              Qt::QueuedConnection);
    return;
  }
  ApplyLackedFiles(hsLackedFiles);
}

void VNSubmit::ApplyLackedFiles(const QVariantHash& hsLackedFiles)
{
  if (DeferWhileBusy([this, hsLackedFiles]() { ApplyLackedFiles(hsLackedFiles); }))
    return;
  bool bChanged = false;
  {
    QMutexLocker locker(&m_mutexState);
    QSet<QString> setFound;
    for (auto it = hsLackedFiles.cbegin(); it != hsLackedFiles.cend(); ++it) {
      // A refused file is there all along: the recheck finds it, and it
      // still stays behind.
      if (it.value().toInt() != 1 || m_setRefused.contains(it.key()))
        continue;
      m_mapFiles.insert(it.key(), QString::number(VNWinPath::Size(it.key())));
      setFound.insert(it.key());
      bChanged = true;
    }
    QStringList sltMissing = m_mapAnalyzeErrors.value(QStringLiteral("missingFiles")).toStringList();
    // One pass: the list may hold hundreds of thousands of names.
    sltMissing.erase(std::remove_if(sltMissing.begin(), sltMissing.end(),
                                    [&setFound](const QString& strPath) { return setFound.contains(strPath); }),
                     sltMissing.end());
    m_mapAnalyzeErrors.insert(QStringLiteral("missingFiles"), sltMissing);
    m_nErrorCode = SEC_NONE;
  }
  if (bChanged) {
    if (m_strSceneType == QLatin1String("3dsmax"))
      BuildMaxUploadList();
    else if (m_strSceneType == QLatin1String("maya"))
      BuildMayaUploadList();
    else if (m_strSceneType == QLatin1String("arnold"))
      BuildFileUploadList();
  }
  if (m_mapFiles.isEmpty()) {
    if (!HoldForArguments())
      Submit();
  } else {
    Copysame();
  }
}
