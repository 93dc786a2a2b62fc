#include "ruxo_c_request.h"

#include "ruxo_c_pool.h"
#include "ruxo_c_private.h"

#include <ruxo_base.h>
#include <ruxo_ccc.h>
#include <ruxo_ccc_proxy.h>

#include <vns_filenames.h>

#include <log4cpp/Category.hh>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include <udt/udt.h>

#include <dlfcn.h>

namespace RUXO {

namespace {

// The folder this library was loaded from: the program folder, beside the
// protocol handler and the "cc" folder of the rate algorithms. Neither is
// ever looked for in the working directory or on the library search path.
QString libraryFolder()
{
  static const QString folder = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&RuxoOperatorName), &info) && info.dli_fname)
      return QFileInfo(QFile::decodeName(info.dli_fname)).canonicalPath();
    return QCoreApplication::applicationDirPath();
  }();
  return folder;
}

const char* const kProtocolName = "RUXO";
const char* const kProtocolVersion = "2.0.0";
const char* const kHandlerLibrary = "ruxo_2_0_0";
const char* const kCreate = "create";
const char* const kDestroy = "destroy";

} // namespace

QString RuxoOperatorName(int type)
{
  switch (type) {
  case RUXOCMD_DOWNLOAD:
    return QStringLiteral("download");
  case RUXOCMD_UPLOAD:
    return QStringLiteral("upload");
  case RUXOCMD_LIST:
  case RUXOCMD_LISTDIR:
    return QStringLiteral("list");
  case RUXOCMD_CREATEDIR:
    return QStringLiteral("createDir");
  default:
    return QString();
  }
}

QString RuxoVerifyText(int mode)
{
  switch (mode) {
  case 1:
    return QStringLiteral("fileattr");
  case 2:
    return QStringLiteral("true");
  case 3:
    return QStringLiteral("md5");
  default:
    return QStringLiteral("false");
  }
}

void RuxoLogLine(const char* level, const QString& text)
{
  const std::string line = text.toStdString();
  log4cpp::Category& root = log4cpp::Category::getRoot();
  const QByteArray name(level);
  if (name == "error")
    root.error(line);
  else if (name == "warn")
    root.warn(line);
  else if (name == "info")
    root.info(line);
  else
    root.debug(line);
}

QString RuxoTaskDescription(const RuxoTransTask& task, bool withAddress)
{
  const RuxoTransConfig& config = task.transConfig;
  QString text;
  if (task.eType == RUXOCMD_DOWNLOAD || task.eType == RUXOCMD_UPLOAD) {
    text = QStringLiteral("Type=%1 Name=%2 SourcePath=%3 TargetPath=%4 UserPath=%5 Id=%6")
             .arg(withAddress ? RuxoOperatorName(task.eType) : QString::number(task.eType), task.strFileName,
                  task.strSrcPath, task.strDestPath, config.strRootPath, config.strSubCenterId);
  } else {
    text = QStringLiteral("Type=%1 TargetPath=%2 UserPath=%3 Id=%4")
             .arg(withAddress ? RuxoOperatorName(task.eType) : QString::number(task.eType), task.strDestPath,
                  config.strRootPath, config.strSubCenterId);
  }
  if (withAddress)
    text += QStringLiteral(" Ip=%1 Port=%2").arg(config.ruxoConfig.strServer, config.ruxoConfig.strPort);
  return text;
}

void RuxoCloseStopped(int socket, const RuxoRequestBase* request, bool cancel)
{
  if (socket == UDT::INVALID_SOCK)
    return;
  // The request may be gone by the end: only its address is logged.
  const QString line = QStringLiteral("ruxo request:%1 begin %2 close socket")
                         .arg(reinterpret_cast<qintptr>(request))
                         .arg(cancel ? QStringLiteral("cancel") : QStringLiteral("pause"));
  RuxoLogLine("debug", line + QStringLiteral("..."));
  UDT::close(socket);
  RuxoLogLine("debug", line + QStringLiteral(" end..."));
}

// ---------------------------------------------------------------------------

RuxoRequestBase::RuxoRequestBase(const RuxoTransTask& t, RuxoPoolBase*, RuxoClientPrivate* o)
  : eType(t.eType)
  , task(t)
  , owner(o)
{
  progress.dRate = 0.0;
  ResetProgress();
  setAutoDelete(false);
}

RuxoRequestBase::~RuxoRequestBase() = default;

RUXOCMDTYPE RuxoRequestBase::GetType()
{
  return eType;
}

RuxoTransTask RuxoRequestBase::GetTask()
{
  QMutexLocker locker(&taskLock);
  return task;
}

int RuxoRequestBase::GetSocket()
{
  return -1;
}

RuxoProgress RuxoRequestBase::GetProgress()
{
  QMutexLocker locker(&taskLock);
  // The handler (and UDT's file calls) and the Aspera job's callback move the
  // counters, rate and state while the transfer runs, outside the lock: read
  // each whole, the byte count first (the callback publishes it last).
  RuxoProgress current;
  current.nId = progress.nId;
  current.eType = progress.eType;
  current.nTransferred = __atomic_load_n(&progress.nTransferred, __ATOMIC_ACQUIRE);
  current.nTotal = __atomic_load_n(&progress.nTotal, __ATOMIC_ACQUIRE);
  __atomic_load(&progress.dRate, &current.dRate, __ATOMIC_ACQUIRE);
  current.nState = __atomic_load_n(&progress.nState, __ATOMIC_ACQUIRE);
  return current;
}

void RuxoRequestBase::ResetProgress()
{
  progress.nId = task.nId;
  progress.eType = task.eType;
  progress.nTransferred = 0;
  progress.nTotal = 0;
  progress.nState = 0;
  // A task that comes back for another attempt keeps what its reports have
  // shown: the attempt starts from what the receiver kept, or from 0.
  nReported = owner->TakeReported(task.nId);
}

bool RuxoRequestBase::HoldReported(qint64 nId, qint64& transferred)
{
  QMutexLocker locker(&taskLock);
  if (task.nId != nId)
    return false;
  nReported = qMax(nReported, transferred);
  transferred = nReported;
  return true;
}

qint64 RuxoRequestBase::Reported()
{
  QMutexLocker locker(&taskLock);
  return nReported;
}

void RuxoRequestBase::ApplyRuxoParams(RuxoTransConfig& config, unsigned n)
{
  if (n == 0)
    return;
  if (eType == RUXOCMD_UPLOAD) {
    bSwitchMethod = config.nUploadMethod != nMethod;
    config.asperaConfig.nUploadRate = static_cast<qint64>(static_cast<quint64>(config.asperaConfig.nUploadRate) / n);
    config.ruxoConfig.dPktSendPeriod *= n;
    config.ruxoConfig.dMaxSendRate /= n;
  } else if (eType == RUXOCMD_DOWNLOAD) {
    bSwitchMethod = config.nDownloadMethod != nMethod;
    config.asperaConfig.nDownloadRate =
      static_cast<qint64>(static_cast<quint64>(config.asperaConfig.nDownloadRate) / n);
    config.ruxoConfig.dRemotePktSendPeriod *= n;
    config.ruxoConfig.dRemoteMaxSendRate /= n;
  }
}

QString RuxoRequestBase::LastError()
{
  QMutexLocker locker(&taskLock);
  return lastError;
}

void RuxoRequestBase::setLastError(const QString& error)
{
  QMutexLocker locker(&taskLock);
  lastError = error;
}

void RuxoRequestBase::reportFinished(const RuxoTransTask& finished)
{
  // Marked before the report goes out: its receiver may hand the same file
  // in again at once, and this request is not carrying it any more.
  nFinishedId = finished.nId;
  emit SigFinished(finished, true);
}

void RuxoRequestBase::adoptConfig(const RuxoTransConfig& config)
{
  const bool retry = task.transConfig.bRetry;
  const qint64 retryLeft = task.transConfig.nRetryLeft;
  task.transConfig = config;
  task.transConfig.bRetry = retry;
  task.transConfig.nRetryLeft = retryLeft;
}

int RuxoRequestBase::status()
{
  return nStatus.load();
}

void RuxoRequestBase::addStatus(int bits)
{
  QMutexLocker locker(&statusLock);
  nStatus |= bits;
}

bool RuxoRequestBase::interrupted()
{
  return status() & (RUXO_STATE_PAUSING | RUXO_STATE_CANCELLING);
}

RuxoRequestBase::StopMark RuxoRequestBase::markStop(bool cancel, int& bits)
{
  QMutexLocker locker(&statusLock);
  const int refused = cancel ? (RUXO_STATE_CANCELLING | RUXO_STATE_ENDED)
                             : (RUXO_STATE_PAUSING | RUXO_STATE_CANCELLING | RUXO_STATE_ENDED);
  if ((nStatus | nStopAfterRun) & refused)
    return StopMark::Refused;
  if (bRunOver) {
    // The run has reported how it ended, and it saw no stop: nothing is
    // left to stop, and the task keeps what the run decided for it.
    nStopAfterRun |= cancel ? RUXO_STATE_CANCELLING : RUXO_STATE_PAUSING;
    return StopMark::AfterRun;
  }
  nStatus |= cancel ? RUXO_STATE_CANCELLING : RUXO_STATE_PAUSING;
  bits = nStatus;
  // Under the state's lock: the run decides the retry under it too, and a
  // failure it saw must not give the stopped task another attempt.
  QMutexLocker taskLocker(&taskLock);
  task.transConfig.bRetry = false;
  return StopMark::Marked;
}

int RuxoRequestBase::StopAfterRun()
{
  QMutexLocker locker(&statusLock);
  return nStopAfterRun;
}

bool RuxoRequestBase::StoppedAndOver()
{
  QMutexLocker locker(&statusLock);
  return bRunOver && ((nStatus & (RUXO_STATE_PAUSING | RUXO_STATE_CANCELLING)) || nStopAfterRun);
}

void RuxoRequestBase::BeginPause(qint64 nId)
{
  RuxoCloseStopped(BeginStop(nId, false), this, false);
}

void RuxoRequestBase::BeginCancel(qint64 nId)
{
  RuxoCloseStopped(BeginStop(nId, true), this, true);
}

void RuxoRequestBase::endRun()
{
  int bits = 0;
  {
    QMutexLocker locker(&statusLock);
    bits = nStatus;
    if (bits & RUXO_STATE_CANCELLING)
      nStatus |= RUXO_STATE_ENDED;
    else if (bits & RUXO_STATE_PAUSING)
      nStatus |= RUXO_STATE_ENDED | RUXO_STATE_PAUSED;
    bRunOver = true;
  }
  if (bits & RUXO_STATE_CANCELLING) {
    emit SigCancelEnd({GetTask()}, eType, true);
    log("debug", QStringLiteral("cancel end signal has sent..."));
  } else if (bits & RUXO_STATE_PAUSING) {
    emit SigPauseEnd({GetTask()}, eType, true);
    log("debug", QStringLiteral("pause end signal has sent..."));
  }
  emit SigQuit(this);
}

void RuxoRequestBase::takeNext(const RuxoTransTask& next)
{
  QMutexLocker status(&statusLock);
  QMutexLocker locker(&taskLock);
  task = next;
  ResetProgress();
  nStatus = 0;
}

void RuxoRequestBase::OnRuxoConnectionChanged(QString subCenterId)
{
  if (eType != RUXOCMD_DOWNLOAD && eType != RUXOCMD_UPLOAD)
    return;
  RuxoTransConfig config;
  {
    QMutexLocker locker(&taskLock);
    if (subCenterId != task.transConfig.strSubCenterId)
      return;
    config = task.transConfig;
  }
  const int n = owner->CountRunningRequests(subCenterId, eType);
  ApplyRuxoParams(config, static_cast<unsigned>(qMax(0, n)));
}

// ---------------------------------------------------------------------------

// The peer's pause and cancel arrive on the transport's receive thread, from
// the rate control of the held socket. UDT keeps a closed socket's rate
// control until its collector runs, so a command can still be on its way
// into the request while the owner deletes it. The connections hold this
// relay rather than the request: the request detaches it before it goes,
// which waits for a delivery under way, and a command that comes later
// reaches nobody.
class RuxoRequest::PeerRelay
{
public:
  explicit PeerRelay(RuxoRequest* r)
    : request(r)
  {
  }

  void deliver(bool cancel)
  {
    QMutexLocker locker(&lock);
    if (request)
      cancel ? request->SlotProcessCancel() : request->SlotProcessPause();
  }

  void detach()
  {
    QMutexLocker locker(&lock);
    request = nullptr;
  }

private:
  QMutex lock;
  RuxoRequest* request; // guarded by lock
};

RuxoRequest::RuxoRequest(const RuxoTransTask& t, RuxoPoolBase* pool, RuxoClientPrivate* o)
  : RuxoRequestBase(t, pool, o)
  , pPool(static_cast<RuxoConnectorPool*>(pool))
  , peerRelay(std::make_shared<PeerRelay>(this))
{
  nMethod = 0;
  library = new QLibrary(libraryFolder() + QLatin1Char('/') +
                         VNLibraryFileName(QString::fromLatin1(kHandlerLibrary)));
  if (library->load()) {
    createHandler = reinterpret_cast<RuxoBase* (*)()>(library->resolve(kCreate));
    destroyHandler = reinterpret_cast<void (*)(RuxoBase*)>(library->resolve(kDestroy));
    if (createHandler)
      pHandler = createHandler();
  }
  if (eType == RUXOCMD_LISTDIR && pHandler)
    connect(pHandler, &RuxoBase::sigList, this, &RuxoRequest::SlotListDir, Qt::DirectConnection);
}

RuxoRequest::~RuxoRequest()
{
  peerRelay->detach();
  bAlive = false;
  if (eType == RUXOCMD_LISTDIR && pHandler)
    disconnect(pHandler, &RuxoBase::sigList, this, &RuxoRequest::SlotListDir);
  disconnect(pPool, &RuxoPoolBase::RuxoConnectionChanged, this, &RuxoRequestBase::OnRuxoConnectionChanged);
  _freeConnector();
  if (pHandler && destroyHandler)
    destroyHandler(pHandler);
  pHandler = nullptr;
  createHandler = nullptr;
  destroyHandler = nullptr;
  // The library stays mapped: strings the handler made from its own
  // literals (errors, listing entries) can outlive this request in queued
  // signals, and the next request loads it again anyway.
  delete library;
}

void RuxoRequest::log(const char* level, const QString& text)
{
  RuxoLogLine(level, QStringLiteral("ruxo request:%1 %2").arg(reinterpret_cast<qintptr>(this)).arg(text));
}

void RuxoRequest::Startup()
{
  // A new request starts from no state; a pause or cancel that reached it
  // while its run still waited for a pool thread stays and ends the run.
  log("info", QStringLiteral("Type=%1 startup...").arg(RuxoOperatorName(eType)));
}

void RuxoRequest::run()
{
  Startup();
  while (bAlive) {
    const RuxoTransTask current = GetTask();
    log("debug", QStringLiteral("started by %1").arg(RuxoTaskDescription(current, true)));
    if (!pHandler) {
      log("error", QStringLiteral("%1 load failure...").arg(VNLibraryFileName(QString::fromLatin1(kHandlerLibrary))));
      // Without the handler no attempt can succeed.
      setLastError(QStringLiteral("HandlerMissing"));
      break;
    }
    if (interrupted())
      break;
    bool ok = true;
    bool reuse = false;
    {
      QMutexLocker locker(&connectionLock);
      reuse = pConnector && pConnector->nSocket != UDT::INVALID_SOCK &&
              pConnector->transConfig.ruxoConfig.strServer == current.transConfig.ruxoConfig.strServer &&
              pConnector->transConfig.ruxoConfig.strPort == current.transConfig.ruxoConfig.strPort;
    }
    if (!reuse) {
      if (interrupted())
        break;
      if (!_applyConnector()) {
        log("error", QStringLiteral("_applyConnector failed."));
        break;
      }
      log("debug", QStringLiteral("running by Type=%1 socket=%2").arg(RuxoOperatorName(eType)).arg(GetSocket()));
      if (interrupted())
        break;
      ok = protocolParamStep();
      if (interrupted())
        break;
      ok = ok && protocolAckStep();
      if (interrupted())
        break;
    }
    ok = ok && handlerStep();
    bool stopped = false;
    {
      // Checked and decided in one step: a pause or cancel that came in
      // between would have its "no retry" overwritten by a failure here, and
      // the task reported paused would come back for another attempt.
      QMutexLocker status(&statusLock);
      stopped = nStatus & (RUXO_STATE_PAUSING | RUXO_STATE_CANCELLING);
      if (!stopped) {
        QMutexLocker locker(&taskLock);
        task.transConfig.bRetry = !ok;
      }
    }
    if (stopped)
      break;
    if (!ok) {
      if (LastError() == QLatin1String(RuxoBase::ReplyTimeoutError))
        log("error", QStringLiteral("the server sent no answer within %1 ms.")
                       .arg(RuxoBase::replyTimeoutMs(current.transConfig.ruxoConfig.nReplyTimeoutMs)));
      addStatus(RUXO_STATE_FAILED | RUXO_STATE_DROP_CONNECTION);
      break;
    }
    addStatus(RUXO_STATE_ENDED);
    RuxoTransTask finished;
    {
      QMutexLocker locker(&taskLock);
      task.nTotalSize = progress.nTotal;
      lastError.clear();
      finished = task;
    }
    reportFinished(finished);
    if (bSwitchMethod) {
      log("debug", QStringLiteral("switch transfer method to ASPERA."));
      QMutexLocker locker(&taskLock);
      task.transConfig.bRetry = false;
      break;
    }
    RuxoTransTask next;
    if (!owner->TakeNextTask(eType, nMethod, next)) {
      log("debug", QStringLiteral("no more task Type=%1.").arg(static_cast<int>(eType)));
      if (!sendReturn())
        log("error", QStringLiteral("notify server free connection failed"));
      QMutexLocker locker(&taskLock);
      task.transConfig.bRetry = false;
      break;
    }
    takeNext(next);
    if (interrupted())
      break;
  }
  Cleanup();
}

bool RuxoRequest::protocolParamStep()
{
  addStatus(RUXO_STATE_PROTOCOL_SENT);
  owner->NotifyConnectionChanged(GetTask().transConfig.strSubCenterId);
  const int socket = GetSocket();
  const QMap<QString, QString> params = {{QStringLiteral("clientSocket"), QString::number(socket)},
                                         {QStringLiteral("protocol"), QString::fromLatin1(kProtocolName)},
                                         {QStringLiteral("protocolVersion"), QString::fromLatin1(kProtocolVersion)}};
  return RuxoBase::send(socket, 3, RuxoBase::serializeParam(params));
}

void RuxoRequest::boundReplies()
{
  RuxoBase::setReplyTimeout(GetSocket(), GetTask().transConfig.ruxoConfig.nReplyTimeoutMs);
}

bool RuxoRequest::protocolAckStep()
{
  addStatus(RUXO_STATE_PROTOCOL_ACKED);
  boundReplies();
  QString payload;
  if (!RuxoBase::recv(GetSocket(), 4, payload)) {
    if (RuxoBase::replyTimedOut())
      setLastError(QString::fromLatin1(RuxoBase::ReplyTimeoutError));
    return false;
  }
  const QMap<QString, QString> ack = RuxoBase::unSerializeParam(payload);
  if (!ack.contains(QStringLiteral("ackRespond")) || !ack.contains(QStringLiteral("serverSocket")))
    return false;
  {
    QMutexLocker locker(&taskLock);
    task.nServerSocket = ack.value(QStringLiteral("serverSocket")).toInt();
  }
  return ack.value(QStringLiteral("ackRespond")) == QLatin1String("true");
}

bool RuxoRequest::handlerStep()
{
  addStatus(RUXO_STATE_TRANSFERRING);
  boundReplies();
  const RuxoTransTask current = GetTask();
  const RuxoTransConfig& config = current.transConfig;
  QMap<QString, QString> params = {
    {QStringLiteral("endPoint"), QStringLiteral("client")},
    {QStringLiteral("logFile"), QStringLiteral("ruxo_client.log")},
    {QStringLiteral("operator"), RuxoOperatorName(current.eType)},
    {QStringLiteral("clientSocket"), QString::number(GetSocket())},
    {QStringLiteral("serverSocket"), QString::number(current.nServerSocket)},
    {QStringLiteral("destPath"), current.strDestPath},
    {QStringLiteral("srcPath"), current.strSrcPath},
    {QStringLiteral("rootPath"), config.strRootPath},
    {QStringLiteral("userName"), config.ruxoConfig.strUserName},
    {QStringLiteral("appKey"), config.strAppKey},
    {QStringLiteral("appVersion"), config.strAppVersion}};
  if (current.eType == RUXOCMD_DOWNLOAD || current.eType == RUXOCMD_UPLOAD) {
    params.insert(QStringLiteral("bReplace"), config.bReplace ? QStringLiteral("true") : QStringLiteral("false"));
    params.insert(QStringLiteral("fileName"), current.strFileName);
    params.insert(QStringLiteral("bVerify"), RuxoVerifyText(config.nVerifyMode));
    params.insert(QStringLiteral("offset"), QString::number(reinterpret_cast<quintptr>(&progress.nTransferred)));
    params.insert(QStringLiteral("total"), QString::number(reinterpret_cast<quintptr>(&progress.nTotal)));
  }
  if (current.eType == RUXOCMD_UPLOAD && !QFileInfo(QDir(current.strSrcPath).filePath(current.strFileName)).isFile()) {
    setLastError(QStringLiteral("LocalFileNotExist"));
    return false;
  }
  if (current.eType == RUXOCMD_LISTDIR) {
    QString dest = current.strDestPath;
    if (!QDir(dest).exists() && !QDir().mkpath(dest))
      return false;
    QString source = current.strSrcPath;
    while (source.size() > 1 && (source.endsWith(QLatin1Char('/')) || source.endsWith(QLatin1Char('\\'))))
      source.chop(1);
    const QString name = QFileInfo(source).fileName();
    const QString folder = RuxoBase::pathJoin(dest, name);
    // The folder name comes from the caller's remote path: it must name a
    // folder inside the destination, nothing above or beside it.
    if (name.isEmpty() || !RuxoBase::isSafeRelative(name) || !RuxoBase::isBelow(dest, folder, false)) {
      setLastError(QStringLiteral("LocalPathRefused"));
      return false;
    }
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
      return false;
    // The task stays as it was handed in: a retry after a failed listing
    // joins the folder name again, from the same destination.
    QMutexLocker locker(&taskLock);
    listFolder = folder;
  }
  pHandler->clearParam();
  pHandler->setParams(params);
  const bool ok = pHandler->process();
  setLastError(ok ? QString() : pHandler->getLastError());
  return ok;
}

bool RuxoRequest::sendReturn()
{
  const int socket = GetSocket();
  if (socket == UDT::INVALID_SOCK)
    return false;
  return RuxoBase::send(socket, 5,
                        RuxoBase::serializeParam({{QStringLiteral("endPoint"), QStringLiteral("client")},
                                                  {QStringLiteral("operator"), QStringLiteral("return")}}));
}

bool RuxoRequest::_applyConnector()
{
  log("debug", QStringLiteral("_applyConnector"));
  _freeConnector();
  auto* connector = new RuxoConnector;
  {
    QMutexLocker locker(&connectionLock);
    pConnector = connector;
  }
  const RuxoTransConfig config = GetTask().transConfig;
  RuxoConnector filled;
  const bool ok = pPool->ApplyConnector(filled, config);
  {
    QMutexLocker locker(&connectionLock);
    *pConnector = filled;
  }
  if (!ok)
    return false;
  CCC* control = nullptr;
  int length = sizeof(control);
  RUXO_CCC::RuxoCcc* ccc = nullptr;
  if (UDT::getsockopt(filled.nSocket, 0, UDT_CC, &control, &length) != UDT::ERROR)
    ccc = dynamic_cast<RUXO_CCC::RuxoCcc*>(control);
  if (!ccc) {
    UDT::close(filled.nSocket);
    {
      QMutexLocker locker(&connectionLock);
      pConnector->nSocket = UDT::INVALID_SOCK;
    }
    _freeConnector();
    return false;
  }
  // The algorithm folder stays the program's own: a mode names a library
  // there, never one in a folder the working directory puts in reach.
  ccc->setPath(libraryFolder() + QStringLiteral("/cc/"));
  ccc->setRemotePktVerify(23);
  listenToPeer(ccc);
  QMutexLocker locker(&connectionLock);
  // A stop meanwhile took the socket to close it: its rate control goes
  // with it.
  if (pConnector->nSocket == UDT::INVALID_SOCK)
    return false;
  pCcc = ccc;
  return true;
}

bool RuxoRequest::_freeConnector()
{
  RuxoConnector* held = nullptr;
  {
    QMutexLocker locker(&connectionLock);
    held = pConnector;
    pConnector = nullptr;
    pCcc = nullptr;
  }
  if (!held)
    return true;
  // Whether the connection closes or goes back to the pool, its commands are
  // no longer this request's.
  unlistenToPeer();
  log("debug", QStringLiteral("_freeConnector"));
  if (status() & (RUXO_STATE_PAUSING | RUXO_STATE_PAUSED | RUXO_STATE_CANCELLING | RUXO_STATE_DROP_CONNECTION)) {
    log("debug", QStringLiteral("_freeConnector close socket:%1").arg(held->nSocket));
    if (held->nSocket != UDT::INVALID_SOCK) {
      log("debug", QStringLiteral("close socket begin..."));
      UDT::close(held->nSocket);
      log("debug", QStringLiteral("close socket end..."));
    }
  } else {
    log("debug", QStringLiteral("_freeConnector Free socket:%1").arg(held->nSocket));
    // At shutdown the pool takes nothing back: the connection is closed
    // rather than lost.
    if (!pPool->FreeConnector(*held) && !pPool->IsRunning() && held->nSocket != UDT::INVALID_SOCK)
      UDT::close(held->nSocket);
  }
  delete held;
  return true;
}

void RuxoRequest::listenToPeer(RUXO_CCC::RuxoCcc* ccc)
{
  RUXO_CCC::RuxoCccProxy* proxy = ccc->proxy();
  const std::shared_ptr<PeerRelay> relay = peerRelay;
  // The proxy is the context: the connections go with the socket's rate
  // control, whenever UDT's collector frees it.
  QMetaObject::Connection pause = connect(
    proxy, &RUXO_CCC::RuxoCccProxy::sigPause, proxy, [relay] { relay->deliver(false); }, Qt::DirectConnection);
  QMetaObject::Connection cancel = connect(
    proxy, &RUXO_CCC::RuxoCccProxy::sigCancel, proxy, [relay] { relay->deliver(true); }, Qt::DirectConnection);
  QMutexLocker locker(&connectionLock);
  peerPause = pause;
  peerCancel = cancel;
}

void RuxoRequest::unlistenToPeer()
{
  QMetaObject::Connection pause;
  QMetaObject::Connection cancel;
  {
    QMutexLocker locker(&connectionLock);
    std::swap(pause, peerPause);
    std::swap(cancel, peerCancel);
  }
  // By the connections' handles: the rate control they came from may have
  // been freed already, and a handle knows.
  disconnect(pause);
  disconnect(cancel);
}

int RuxoRequest::GetSocket()
{
  QMutexLocker locker(&connectionLock);
  return pConnector ? pConnector->nSocket : -1;
}

RuxoProgress RuxoRequest::GetProgress()
{
  const int code = RuxoStateCode(status());
  RuxoProgress copy = RuxoRequestBase::GetProgress();
  copy.nState = code;
  return copy;
}

void RuxoRequest::ApplyRuxoParams(RuxoTransConfig& config, unsigned n)
{
  {
    QMutexLocker locker(&taskLock);
    if (config.strSubCenterId != task.transConfig.strSubCenterId)
      return;
    adoptConfig(config);
  }
  RuxoRequestBase::ApplyRuxoParams(config, n);
  const RuxoConfig& ruxo = config.ruxoConfig;
  if (eType == RUXOCMD_UPLOAD) {
    qDebug() << "RuxoRequest::ApplyRuxoParams nCount:" << n;
    QMutexLocker locker(&connectionLock);
    if (bAlive && pCcc && pConnector) {
      pCcc->setMode(ruxo.strMode, ruxo.dPktSendPeriod, ruxo.dCWndSize);
      pCcc->setMaxSendRate(ruxo.dMaxSendRate < 0.0 ? 2147483647.0 : ruxo.dMaxSendRate);
    }
  } else if (eType == RUXOCMD_DOWNLOAD) {
    QMutexLocker locker(&connectionLock);
    if (bAlive && pCcc && pConnector) {
      pCcc->setRemoteMode(ruxo.strRemoteMode, ruxo.dRemotePktSendPeriod, ruxo.dRemoteCWndSize);
      pCcc->setRemoteMaxSendRate(ruxo.dRemoteMaxSendRate < 0.0 ? 2147483647.0 : ruxo.dRemoteMaxSendRate);
    }
  }
}

void RuxoRequest::AttachPool()
{
  if (eType == RUXOCMD_DOWNLOAD || eType == RUXOCMD_UPLOAD)
    connect(pPool, &RuxoPoolBase::RuxoConnectionChanged, this, &RuxoRequestBase::OnRuxoConnectionChanged,
            Qt::DirectConnection);
}

int RuxoRequest::BeginStop(qint64 nId, bool cancel)
{
  const QString what = cancel ? QStringLiteral("cancel") : QStringLiteral("pause");
  log("debug", QStringLiteral("begin %1 ...").arg(what));
  if (nId != GetTask().nId) {
    log("warn", QStringLiteral("begin %1 end because:task unexpected...").arg(what));
    return UDT::INVALID_SOCK;
  }
  int bits = 0;
  switch (markStop(cancel, bits)) {
  case StopMark::Refused:
    log("warn", QStringLiteral("begin %1 end because:%2...").arg(what, cancel ? QStringLiteral("canceling")
                                                                             : QStringLiteral("pausing")));
    return UDT::INVALID_SOCK;
  case StopMark::AfterRun:
    log("debug", QStringLiteral("begin %1 end because:run over...").arg(what));
    return UDT::INVALID_SOCK;
  case StopMark::Marked:
    break;
  }
  {
    QMutexLocker locker(&taskLock);
    task.nStatus = bits;
  }
  if (pHandler)
    cancel ? pHandler->cancel() : pHandler->pause();
  int socket = UDT::INVALID_SOCK;
  {
    QMutexLocker locker(&connectionLock);
    // Only a transfer has a task at the server end to stop.
    if (pCcc && (eType == RUXOCMD_DOWNLOAD || eType == RUXOCMD_UPLOAD))
      cancel ? pCcc->cancel() : pCcc->pause();
    // Closed whatever the task: a listing or a folder creation may be
    // waiting for the server's answer, and nothing else ends that wait. The
    // caller closes it; the connection is this request's no more, and its
    // rate control goes with the socket.
    if (pConnector) {
      socket = pConnector->nSocket;
      pConnector->nSocket = UDT::INVALID_SOCK;
    }
    pCcc = nullptr;
  }
  log("debug", QStringLiteral("begin %1 end%2").arg(what, cancel ? QStringLiteral(" ...") : QStringLiteral("...")));
  return socket;
}

void RuxoRequest::stopFromPeer(bool cancel)
{
  {
    QMutexLocker locker(&statusLock);
    const int done = cancel ? RUXO_STATE_CANCELLING : (RUXO_STATE_PAUSING | RUXO_STATE_PAUSED);
    if (nStatus & done)
      return;
    nStatus |= cancel ? RUXO_STATE_CANCELLING : RUXO_STATE_PAUSING;
  }
  if (cancel) {
    // A cancel the peer asked for ends the task as cancelled, nothing more:
    // it must not also come back through the retry path.
    QMutexLocker locker(&taskLock);
    task.transConfig.bRetry = false;
  }
  if (pHandler)
    cancel ? pHandler->cancel() : pHandler->pause();
  for (int attempt = 0; attempt < 3; ++attempt) {
    int socket = UDT::INVALID_SOCK;
    {
      QMutexLocker locker(&connectionLock);
      if (pConnector)
        socket = pConnector->nSocket;
    }
    if (socket == UDT::INVALID_SOCK)
      return;
    if (UDT::close(socket) != UDT::ERROR) {
      QMutexLocker locker(&connectionLock);
      if (pConnector && pConnector->nSocket == socket)
        pConnector->nSocket = UDT::INVALID_SOCK;
      pCcc = nullptr;
      return;
    }
  }
}

void RuxoRequest::SlotProcessPause()
{
  stopFromPeer(false);
}

void RuxoRequest::SlotProcessCancel()
{
  stopFromPeer(true);
}

void RuxoRequest::SlotListDir(QMap<QString, QString> listing)
{
  RuxoTransTask listed = GetTask();
  {
    QMutexLocker locker(&taskLock);
    listed.strDestPath = listFolder;
  }
  emit SigListDirEnd(listing, listed);
}

void RuxoRequest::Cleanup()
{
  disconnect(pPool, &RuxoPoolBase::RuxoConnectionChanged, this, &RuxoRequestBase::OnRuxoConnectionChanged);
  log("info", QStringLiteral("cleanup..."));
  _freeConnector();
  endRun();
}

} // namespace RUXO
