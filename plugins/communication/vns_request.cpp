#include "vns_request.h"

#include "vns_communication.h"
#include "vns_replybody.h"
#include "vns_webapi.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

const int SEND_INTERVAL_MS = 1;
// The newest job-list and user-info requests leave at this pace; tests
// shorten it through VNS_COMMUNICATION_PENDING_MS.
const int PENDING_INTERVAL_MS = 1000;
const int MAX_REQUESTS_PER_TICK = 3;
// The network layer opens at most six connections to one host and queues
// the rest where nothing can overtake them: the client's own requests keep
// two of them free for the user's commands.
const int MAX_BACKGROUND_SENT = 4;

const char* const CMD_SIGNIN = "signin";
const char* const CMD_SIGNOUT = "signout";
const char* const CMD_SUBCENTERLIST = "subcenterlist";
const char* const CMD_JOBLIST = "joblist";
// Keys of the client's own requests, never sent: see VNCommunicationInterface.
const char* const BACKGROUND = "background";
const char* const OWNER = "owner";
// The service's count of requests placed when this one was (VNCommunication::Place).
const char* const PLACED = "placed";
// Set on a reply that was given up for want of an answer: the limit in ms.
const char* const TIMED_OUT = "vns_timedout";

// The most a reply may hold, inflated, when its request sets no "maxbytes":
// a record or a status is small; the lists of jobs, frames, groups and files
// grow with an account's work; the listing of a job's output files most.
const qint64 REPLY_MAX_BYTES = qint64(8) << 20;
const qint64 LIST_REPLY_MAX_BYTES = qint64(64) << 20;
const qint64 LISTING_REPLY_MAX_BYTES = qint64(256) << 20;

qint64 ReplyByteLimit(const QString& strCmd)
{
  static const QHash<QString, qint64> limits = {
    {QStringLiteral("joblist"), LIST_REPLY_MAX_BYTES},
    {QStringLiteral("joblistguid"), LIST_REPLY_MAX_BYTES},
    {QStringLiteral("frames"), LIST_REPLY_MAX_BYTES},
    {QStringLiteral("groupjobs"), LIST_REPLY_MAX_BYTES},
    {QStringLiteral("getgroups"), LIST_REPLY_MAX_BYTES},
    {QStringLiteral("getmultijobinfo"), LIST_REPLY_MAX_BYTES},
    {QStringLiteral("filelist"), LIST_REPLY_MAX_BYTES},
    {QStringLiteral("projectlist"), LIST_REPLY_MAX_BYTES},
    {QStringLiteral("getcompressrenderoutputlist"), LIST_REPLY_MAX_BYTES},
    {QStringLiteral("getrenderoutput"), LISTING_REPLY_MAX_BYTES},
  };
  return limits.value(strCmd, REPLY_MAX_BYTES);
}

int PendingInterval()
{
  bool bOk = false;
  const int nValue = qEnvironmentVariableIntValue("VNS_COMMUNICATION_PENDING_MS", &bOk);
  return bOk && nValue > 0 ? nValue : PENDING_INTERVAL_MS;
}

using ResponseSignal = void (VNCommunicationInterface::*)(int, QVariantMap);

// The response signal of every command answered with a map; sign-in and
// sign-out have their own handling, and the sub-center list answers with a list.
const QHash<QString, ResponseSignal>& ResponseSignals()
{
  static const QHash<QString, ResponseSignal> table = {
    {QStringLiteral("userinfo"), &VNCommunicationInterface::UserInfoResponse},
    {QStringLiteral("unzip"), &VNCommunicationInterface::UnzipResponse},
    {QStringLiteral("stopjob"), &VNCommunicationInterface::StopJobResponse},
    {QStringLiteral("deljob"), &VNCommunicationInterface::DeleteJobResponse},
    {QStringLiteral("recoverjob"), &VNCommunicationInterface::RecoverJobResponse},
    {QStringLiteral("restartjob"), &VNCommunicationInterface::RestartJobResponse},
    {QStringLiteral("fullrender"), &VNCommunicationInterface::FullRenderResponse},
    {QStringLiteral("joblist"), &VNCommunicationInterface::JobListResponse},
    {QStringLiteral("joblistguid"), &VNCommunicationInterface::JobListGuidResponse},
    {QStringLiteral("filelist"), &VNCommunicationInterface::FileListResponse},
    {QStringLiteral("jobinfo"), &VNCommunicationInterface::JobInfoResponse},
    {QStringLiteral("frames"), &VNCommunicationInterface::GetFramesResponse},
    {QStringLiteral("skipframe"), &VNCommunicationInterface::SkipFramesResponse},
    {QStringLiteral("resetframe"), &VNCommunicationInterface::ResetFramesResponse},
    {QStringLiteral("submitscene"), &VNCommunicationInterface::SubmitSceneResponse},
    {QStringLiteral("filecheck"), &VNCommunicationInterface::CopySameResponse},
    {QStringLiteral("addgroup"), &VNCommunicationInterface::AddGroupResponse},
    {QStringLiteral("delgroup"), &VNCommunicationInterface::DeleteGroupResponse},
    {QStringLiteral("getgroups"), &VNCommunicationInterface::GetGroupsResponse},
    {QStringLiteral("groupjobs"), &VNCommunicationInterface::GetgroupJobsResponse},
    {QStringLiteral("getauthkey"), &VNCommunicationInterface::GetAuthKeyResponse},
    {QStringLiteral("projectlist"), &VNCommunicationInterface::ProjectListResponse},
    {QStringLiteral("poolid"), &VNCommunicationInterface::PoolIdResponse},
    {QStringLiteral("rootpath"), &VNCommunicationInterface::RootPathResponse},
    {QStringLiteral("createfolder"), &VNCommunicationInterface::CreateFolderResponse},
    {QStringLiteral("signinquillnest"), &VNCommunicationInterface::SignInQuillnestResponse},
    {QStringLiteral("getlatestversion"), &VNCommunicationInterface::LatestVersionResponse},
    {QStringLiteral("getrenderoutput"), &VNCommunicationInterface::GetRenderOutputResponse},
    {QStringLiteral("getcompressrenderoutput"), &VNCommunicationInterface::GetCompressRenderOutputResponse},
    {QStringLiteral("getcompressrenderoutputlist"), &VNCommunicationInterface::GetCompressRenderOutputListResponse},
    {QStringLiteral("setpriority"), &VNCommunicationInterface::SetPriorityResponse},
    {QStringLiteral("restartfailedframes"), &VNCommunicationInterface::RestartFailedFramesResponse},
    {QStringLiteral("allowedtransfertype"), &VNCommunicationInterface::AllowedTransferTypeResponse},
    {QStringLiteral("getmultijobinfo"), &VNCommunicationInterface::GetMultJobInfoResponse},
    {QStringLiteral("decompress"), &VNCommunicationInterface::DecompressResponse},
    {QStringLiteral("decompressstatus"), &VNCommunicationInterface::DecompressStatusResponse},
    {QStringLiteral("asperainfo"), &VNCommunicationInterface::AsperaInfoResponse},
  };
  return table;
}

// Values that must never reach the log: the web password and token, the
// storage back end's credentials and application key, the Aspera secret.
const char* const SECRET_KEYS = "password|token|access_token|access_id|appkey|aspera_secret";
const char* const REDACTED = "***";

// "key=value" pairs: form text, URLs with a query, and error texts that
// quote such a URL.
QString RedactFields(QString strText)
{
  static const QRegularExpression pattern(
      QStringLiteral("(^|[^A-Za-z0-9_])(%1)=[^&\\s]*").arg(QLatin1String(SECRET_KEYS)),
      QRegularExpression::CaseInsensitiveOption);
  return strText.replace(pattern, QStringLiteral("\\1\\2=%1").arg(QLatin1String(REDACTED)));
}

bool IsSecretKey(const QString& strKey)
{
  static const QStringList keys = QString::fromLatin1(SECRET_KEYS).split(QLatin1Char('|'));
  return keys.contains(strKey, Qt::CaseInsensitive);
}

// Replaces, wherever they are nested, the values of members with a secret
// name (whatever the value is) and "key=value" secrets inside texts. Keys
// are compared as parsed, so escapes in a key hide nothing. True when
// anything was replaced.
bool RedactValue(QJsonValue& value)
{
  bool bChanged = false;
  if (value.isObject()) {
    QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (IsSecretKey(it.key())) {
        it.value() = QLatin1String(REDACTED);
        bChanged = true;
        continue;
      }
      QJsonValue member = it.value();
      if (RedactValue(member)) {
        it.value() = member;
        bChanged = true;
      }
    }
    if (bChanged)
      value = object;
  } else if (value.isArray()) {
    QJsonArray array = value.toArray();
    for (auto it = array.begin(); it != array.end(); ++it) {
      QJsonValue element = *it;
      if (RedactValue(element)) {
        *it = element;
        bChanged = true;
      }
    }
    if (bChanged)
      value = array;
  } else if (value.isString()) {
    const QString strText = value.toString();
    const QString strRedacted = RedactFields(strText);
    if (strRedacted != strText) {
      value = strRedacted;
      bChanged = true;
    }
  }
  return bChanged;
}

// A JSON reply body for the log. It is logged as it came unless a secret
// was taken out: writing the document anew reorders its members and rounds
// numbers beyond double precision.
QString RedactDocument(const QByteArray& body, const QJsonDocument& document)
{
  QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
  if (!RedactValue(value))
    return QString::fromUtf8(body);
  const QJsonDocument redacted = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
  return QString::fromUtf8(redacted.toJson(QJsonDocument::Compact));
}

// A reply body that is not JSON: JSON-like members with a secret name and
// "key=value" pairs, found in the text.
QString RedactText(const QByteArray& body)
{
  static const QRegularExpression pattern(
      QStringLiteral("\"(%1)\"(\\s*:\\s*)(\"(?:[^\"\\\\]|\\\\.)*\"|[^,}\\]\\s]+)").arg(QLatin1String(SECRET_KEYS)),
      QRegularExpression::CaseInsensitiveOption);
  QString strText = QString::fromUtf8(body);
  strText.replace(pattern, QStringLiteral("\"\\1\"\\2\"%1\"").arg(QLatin1String(REDACTED)));
  return RedactFields(strText);
}

} // namespace

VNRequest::VNRequest(VNCommunication* pService)
  : m_pService(pService)
  , m_reservedKeys({QStringLiteral("url"), QStringLiteral("cmd"), QStringLiteral("identifier"), QStringLiteral("jobId"),
                    QStringLiteral("requesttype"), QStringLiteral("downloadflag"), QStringLiteral("maxbytes"),
                    QLatin1String(VNWebApi::SERIAL), QLatin1String(BACKGROUND), QLatin1String(OWNER),
                    QLatin1String(PLACED)})
  , m_quietCommands({QStringLiteral("userinfo"), QStringLiteral("signin")})
  , m_loadingCommands({QStringLiteral("restartfailedframes"), QStringLiteral("resetframe"), QStringLiteral("skipframe"),
                       QStringLiteral("frames"), QStringLiteral("submitscene"), QStringLiteral("jobinfo"),
                       QStringLiteral("fullrender"), QStringLiteral("recoverjob"), QStringLiteral("restartjob"),
                       QStringLiteral("stopjob")})
{
}

VNRequest::~VNRequest() = default;

void VNRequest::Initial()
{
  // The send timer runs only while requests wait: an idle client must not
  // wake its request thread a thousand times a second.
  m_pSendTimer = new QTimer(this);
  m_pSendTimer->setInterval(SEND_INTERVAL_MS);
  connect(m_pSendTimer, SIGNAL(timeout()), this, SLOT(PostReqesut()));

  m_pPendingTimer = new QTimer(this);
  m_pPendingTimer->setInterval(PendingInterval());
  m_pPendingTimer->start();
  connect(m_pPendingTimer, SIGNAL(timeout()), this, SLOT(PostJobListAndUserInfo()));

  m_pManager = new QNetworkAccessManager(this);
  connect(m_pManager, SIGNAL(finished(QNetworkReply*)), this, SLOT(Finish(QNetworkReply*)));

  // Requests placed before the worker existed.
  QMutexLocker locker(&m_pService->m_mutex);
  if (!m_pService->m_queue.isEmpty()) {
    m_pService->m_bSendScheduled = true;
    m_pSendTimer->start();
  }
}

void VNRequest::StartSending()
{
  // A request placed in an empty queue leaves at once; the tick only takes
  // what is left over when more than a tick's share waits.
  if (m_pSendTimer && !m_pSendTimer->isActive())
    PostReqesut();
}

void VNRequest::PostReqesut()
{
  m_pSendTimer->stop();
  QList<VNParameters> batch;
  {
    QMutexLocker locker(&m_pService->m_mutex);
    while (batch.size() < MAX_REQUESTS_PER_TICK && !m_pService->m_queue.isEmpty()) {
      batch.append(m_pService->m_queue.takeFirst());
      EnterTransit(batch.last());
    }
  }

  for (const VNParameters& request : qAsConst(batch)) {
    if (request.value(QStringLiteral("cmd")).toString() == QLatin1String(CMD_SIGNOUT)) {
      // Nothing queued behind a sign-out is for the account that is leaving,
      // and no reply to a request sent before it is for the next account.
      ++m_nSession;
      QList<VNParameters> dropped;
      {
        QMutexLocker locker(&m_pService->m_mutex);
        dropped = m_pService->m_inTransit.values() + m_pService->m_backgroundWaiting + m_pService->m_queue;
        m_pService->m_queue.clear();
        m_pService->m_backgroundWaiting.clear();
        m_pService->m_inTransit.clear();
      }
      // The client's own requests of a scene never leave now: its owner
      // hears which, so that nothing says they were sent.
      const QVariantMap mapWithdrawn = m_pService->Withdrawn(dropped);
      if (!mapWithdrawn.isEmpty())
        emit m_pService->RequestsWithdrawn(mapWithdrawn);
      // The client's own requests under way answer nobody now (their
      // replies are dropped as an earlier session's), and would hold the
      // lane from the next account's for as long as the service takes.
      for (QNetworkReply* reply : m_pManager->findChildren<QNetworkReply*>()) {
        if (reply->property("background").toBool() && !reply->isFinished())
          reply->abort();
      }
      Request(request);
      break;
    }
    Dispatch(request);
  }

  QMutexLocker locker(&m_pService->m_mutex);
  if (m_pService->m_queue.isEmpty())
    m_pService->m_bSendScheduled = false;
  else
    m_pSendTimer->start();
}

void VNRequest::PostJobListAndUserInfo()
{
  VNParameters jobList;
  VNParameters userInfo;
  {
    QMutexLocker locker(&m_pService->m_mutex);
    jobList.swap(m_pService->m_pendingJobList);
    userInfo.swap(m_pService->m_pendingUserInfo);
    EnterTransit(jobList);
    EnterTransit(userInfo);
  }
  if (!jobList.isEmpty())
    Dispatch(jobList);
  if (!userInfo.isEmpty())
    Dispatch(userInfo);
}

void VNRequest::Dispatch(const VNParameters& parameters)
{
  if (IsBackground(parameters)) {
    QMutexLocker locker(&m_pService->m_mutex);
    if (m_nBackgroundSent >= MAX_BACKGROUND_SENT || !m_pService->m_backgroundWaiting.isEmpty()) {
      // From here on the lane holds it, where a withdrawal finds it.
      if (LeaveTransit(parameters))
        m_pService->m_backgroundWaiting.append(parameters);
      return;
    }
  }
  Request(parameters);
}

void VNRequest::FreeLane(QNetworkReply* reply)
{
  if (!reply->property("background").toBool())
    return;
  --m_nBackgroundSent;
  while (m_nBackgroundSent < MAX_BACKGROUND_SENT) {
    VNParameters next;
    {
      QMutexLocker locker(&m_pService->m_mutex);
      if (m_pService->m_backgroundWaiting.isEmpty())
        return;
      next = m_pService->m_backgroundWaiting.takeFirst();
      EnterTransit(next);
    }
    Request(next);
  }
}

void VNRequest::EnterTransit(const VNParameters& parameters)
{
  if (!parameters.value(QLatin1String(OWNER)).toString().isEmpty() && IsBackground(parameters))
    m_pService->m_inTransit.insert(parameters.value(QLatin1String(PLACED)).toLongLong(), parameters);
}

bool VNRequest::LeaveTransit(const VNParameters& parameters)
{
  if (parameters.value(QLatin1String(OWNER)).toString().isEmpty() || !IsBackground(parameters))
    return true;
  return m_pService->m_inTransit.remove(parameters.value(QLatin1String(PLACED)).toLongLong()) > 0;
}

int VNRequest::Request(VNParameters parameters)
{
  const QString strUrl = parameters.value(QStringLiteral("url")).toString();
  const QString strCmd = parameters.value(QStringLiteral("cmd")).toString();
  if (strUrl.isEmpty()) {
    // Nothing will answer it: without this line such a request leaves no trace.
    m_pService->Log(QStringLiteral("cmd: %1; no url, not sent").arg(strCmd));
    return 0;
  }
  // Taken out of the queue just before its owner withdrew it: it stays
  // here (the withdrawal has logged and reported it).
  {
    QMutexLocker locker(&m_pService->m_mutex);
    if (!LeaveTransit(parameters))
      return 0;
  }
  const bool bLoading = m_loadingCommands.contains(strCmd);
  const bool bBackground = IsBackground(parameters);
  if (bLoading) {
    // Told before the indicator shows, so that it never takes a click it
    // should have let through, nor lets one through it should take.
    if (!bBackground && UserLoadingCount() == 0)
      emit m_pService->LoadingTakesClicks(true);
    if (!bBackground)
      ++m_nUserLoading;
    ++m_loading[strCmd];
    emit m_pService->ShowLoading(true);
  }

  QStringList pairs;
  for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
    if (m_reservedKeys.contains(it.key()))
      continue;
    const QByteArray value = it.value().toString().toUtf8().toPercentEncoding();
    pairs.append(QStringLiteral("%1=%2").arg(it.key(), QString::fromLatin1(value)));
  }
  const QString strForm = pairs.join(QLatin1Char('&'));

  QNetworkRequest request;
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArrayLiteral("application/x-www-form-urlencoded;charset=UTF-8"));
  // Every reply is bounded, by the caller or else by its command, and
  // inflated here, where the bound can count it.
  qint64 nMaxBytes = parameters.value(QStringLiteral("maxbytes")).toLongLong();
  if (nMaxBytes <= 0)
    nMaxBytes = ReplyByteLimit(strCmd);
  request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), VNReplyBody::AcceptedEncodings());
  QNetworkReply* reply = nullptr;
  if (parameters.value(QStringLiteral("requesttype"), 0).toInt() != 0) {
    const QString strGetUrl = QStringLiteral("%1?%2").arg(strUrl, strForm);
    request.setUrl(QUrl(strGetUrl));
    m_pService->Log(QStringLiteral("get: %1").arg(RedactFields(strGetUrl)));
    reply = m_pManager->get(request);
  } else {
    const QByteArray body = strForm.toUtf8();
    request.setUrl(QUrl(strUrl));
    if (!m_quietCommands.contains(strCmd))
      m_pService->Log(QStringLiteral("cmd: %1; url: %2; data: %3").arg(strCmd, strUrl, RedactFields(strForm)));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    reply = m_pManager->post(request, body);
  }

  // A reply that would not fit its use is cut off as it comes: read whole
  // and parsed, it would hold many times its size in memory.
  reply->setProperty("maxbytes", nMaxBytes);
  new VNReplyBody(reply, nMaxBytes);
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply, nMaxBytes](qint64 nReceived, qint64 nTotal) {
    if ((nReceived > nMaxBytes || nTotal > nMaxBytes) && !reply->property("toolarge").toBool()) {
      reply->setProperty("toolarge", true);
      reply->abort();
    }
  });
  reply->setProperty("cmd", strCmd);
  reply->setProperty("identifier", parameters.value(QStringLiteral("identifier")).toString());
  reply->setProperty("downloadflag", parameters.value(QStringLiteral("downloadflag")).toString());
  reply->setProperty("jobId", parameters.value(QStringLiteral("jobId")).toString());
  reply->setProperty("serial", parameters.value(QLatin1String(VNWebApi::SERIAL)));
  reply->setProperty("session", m_nSession);
  reply->setProperty("loading", bLoading);
  reply->setProperty("background", bBackground);
  if (bBackground)
    ++m_nBackgroundSent;
  LimitReply(reply);
  return 1;
}

void VNRequest::LimitReply(QNetworkReply* reply)
{
  // A stuck server thread or a half-open connection never answers, and the
  // network layer would wait for it for ever, with the job list and every
  // operation behind it. Past the limit without a byte either way the
  // request ends as a failed one. Bytes that come or leave start the limit
  // anew: a large listing over a slow link is alive, not stuck.
  const int nLimitMs = m_pService->RequestTimeoutMs();
  auto* limit = new QTimer(reply);
  limit->setSingleShot(true);
  connect(limit, &QTimer::timeout, reply, [reply, nLimitMs] {
    if (reply->isFinished())
      return;
    reply->setProperty(TIMED_OUT, nLimitMs);
    reply->abort();
  });
  auto renew = [limit](qint64 nDone, qint64) {
    if (nDone > 0)
      limit->start();
  };
  connect(reply, &QNetworkReply::downloadProgress, limit, renew);
  connect(reply, &QNetworkReply::uploadProgress, limit, renew);
  connect(reply, &QNetworkReply::metaDataChanged, limit, [limit] { limit->start(); });
  limit->start(nLimitMs);
}

void VNRequest::DropReply(QNetworkReply* reply)
{
  reply->deleteLater();
  // The indicator went on when the request left; nobody else will switch it off.
  EndLoading(reply);
}

void VNRequest::EndLoading(QNetworkReply* reply)
{
  if (!reply->property("loading").toBool())
    return;
  const QString strCmd = reply->property("cmd").toString();
  auto it = m_loading.find(strCmd);
  if (it == m_loading.end())
    return;
  if (--it.value() <= 0)
    m_loading.erase(it);
  if (!reply->property("background").toBool()) {
    --m_nUserLoading;
    if (UserLoadingCount() == 0)
      emit m_pService->LoadingTakesClicks(false);
  }
  // The indicator stays while a request of any loading command is under
  // way: a quick reply of one must not lift it over a slow one of another.
  if (m_loading.isEmpty())
    emit m_pService->ShowLoading(false);
}

int VNRequest::UserLoadingCount() const
{
  return m_nUserLoading;
}

bool VNRequest::IsBackground(const VNParameters& parameters)
{
  // Loading commands the client sends by itself: the submit workers send a
  // scene's submits one after another, for as long as a drop of many
  // scenes lasts, and the window must stay usable meanwhile.
  static const QStringList backgroundCommands{QStringLiteral("submitscene")};
  // The identifiers' beginnings of the requests the submit workers' search
  // sends by itself (VNSubmitIdentifier): the same job list and job detail
  // commands a user's click sends, told apart only by what they carry.
  static const QStringList backgroundIdentifiers{QStringLiteral("submitlookup:"), QStringLiteral("submitjob:")};
  if (parameters.value(QLatin1String(BACKGROUND)).toBool())
    return true;
  if (backgroundCommands.contains(parameters.value(QStringLiteral("cmd")).toString()))
    return true;
  const QString strIdentifier = parameters.value(QStringLiteral("identifier")).toString();
  for (const QString& strStart : backgroundIdentifiers) {
    if (strIdentifier.startsWith(strStart))
      return true;
  }
  return false;
}

void VNRequest::Finish(QNetworkReply* reply)
{
  FreeLane(reply);
  const QString strCmd = reply->property("cmd").toString();
  const bool bEarlierSession = reply->property("session").toInt() != m_nSession;
  if ((!m_bSignedIn || bEarlierSession) && strCmd != QLatin1String(CMD_SIGNIN)) {
    DropReply(reply);
    return;
  }

  const QString strIdentifier = reply->property("identifier").toString();
  const QString strDownloadFlag = reply->property("downloadflag").toString();
  const QString strJobId = reply->property("jobId").toString();
  QVariantMap mapData;
  int nRet = 0;

  QByteArray body;
  QString strBodyError;
  if (!reply->property("toolarge").toBool() && reply->error() == QNetworkReply::NoError) {
    if (auto* pBody = reply->findChild<VNReplyBody*>(QString(), Qt::FindDirectChildrenOnly))
      body = pBody->Take(&strBodyError);
  }

  if (reply->property("toolarge").toBool()) {
    const QString strError = QStringLiteral("the reply is larger than %1 bytes and was not read")
                                 .arg(reply->property("maxbytes").toLongLong());
    m_pService->Log(QStringLiteral("413 %1 %2").arg(strCmd, strError));
    mapData.insert(QLatin1String(VNWebApi::MSG), strError);
    mapData.insert(QLatin1String(VNWebApi::RET), int(API_RET_TOO_LARGE));
    mapData.insert(QLatin1String(VNWebApi::CMD), strCmd);
    nRet = API_RET_TOO_LARGE;
  } else if (reply->error() != QNetworkReply::NoError || !strBodyError.isEmpty()) {
    const QVariant timedOut = reply->property(TIMED_OUT);
    const QVariant bodyError = reply->property("bodyerror");
    QString strError = reply->errorString();
    if (timedOut.isValid())
      strError = QStringLiteral("no reply within %1 ms").arg(timedOut.toInt());
    else if (bodyError.isValid())
      strError = bodyError.toString();
    else if (!strBodyError.isEmpty())
      strError = strBodyError;
    m_pService->Log(QStringLiteral("1024 %1 %2").arg(strCmd, RedactFields(strError)));
    mapData.insert(QLatin1String(VNWebApi::MSG), RedactFields(strError));
    mapData.insert(QLatin1String(VNWebApi::RET), int(API_RET_NETWORK_ERROR));
    mapData.insert(QLatin1String(VNWebApi::CMD), strCmd);
    nRet = API_RET_NETWORK_ERROR;
  } else {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    const QString strTag = QStringLiteral("%1+%2").arg(strJobId, strCmd);
    // An array answers the sub-centre list alone; any other command's is
    // as unreadable as a body that is no JSON.
    const bool bArrayAnswer = strCmd == QLatin1String(CMD_SUBCENTERLIST) && document.isArray();
    if (error.error != QJsonParseError::NoError || (!document.isObject() && !bArrayAnswer)) {
      const bool bJson = error.error == QJsonParseError::NoError && !document.isNull();
      m_pService->Log(
          QStringLiteral("512 %1 %2").arg(strCmd, bJson ? RedactDocument(body, document) : RedactText(body)));
      mapData.insert(QLatin1String(VNWebApi::MSG), body);
      mapData.insert(QLatin1String(VNWebApi::RET), int(API_RET_BAD_BODY));
      mapData.insert(QLatin1String(VNWebApi::CMD), strCmd);
      nRet = API_RET_BAD_BODY;
    } else if (document.isObject()) {
      if (strCmd != QLatin1String(CMD_JOBLIST))
        m_pService->Log(QStringLiteral("200 [%1] %2").arg(strTag, RedactDocument(body, document)));
      mapData = document.object().toVariantMap();
      nRet = mapData.value(QLatin1String(VNWebApi::RET)).toInt();
    } else {
      m_pService->Log(QStringLiteral("200 [%1] %2").arg(strTag, RedactDocument(body, document)));
      const QVariantList list = document.array().toVariantList();
      emit m_pService->GetSubCenterListResponse(list.isEmpty() ? 0 : int(API_RET_SUCCESS), list);
      DropReply(reply);
      return;
    }
  }
  reply->deleteLater();

  mapData.insert(QLatin1String(VNWebApi::IDENTIFIER), strIdentifier);
  mapData.insert(QLatin1String(VNWebApi::JOB_ID), strJobId);
  mapData.insert(QLatin1String(VNWebApi::DOWNLOAD_FLAG), strDownloadFlag);
  const QVariant serial = reply->property("serial");
  if (serial.isValid())
    mapData.insert(QLatin1String(VNWebApi::SERIAL), serial.toString());

  if (strCmd == QLatin1String(CMD_SIGNIN)) {
    if (nRet == API_RET_SUCCESS)
      m_bSignedIn = true;
    QString strUserName = mapData.value(QLatin1String(VNWebApi::DATA))
                              .toMap()
                              .value(QLatin1String(VNWebApi::SignInData::USERNAME))
                              .toString();
    QString strLoginName;
    QString strPassword;
    {
      QMutexLocker locker(&m_pService->m_mutex);
      strLoginName = m_pService->m_strLoginName;
      strPassword = m_pService->m_strPassword;
      if (strUserName.isEmpty())
        strUserName = strLoginName;
      m_pService->m_strUserName = strUserName;
    }
    mapData.insert(QLatin1String(VNWebApi::SignInData::PASSWORD), strPassword);
    mapData.insert(QLatin1String(VNWebApi::SignInData::LOGIN_NAME), strLoginName);
    mapData.insert(QLatin1String(VNWebApi::USERNAME), strUserName);
    emit m_pService->SignInResponse(nRet, mapData);
  } else if (strCmd == QLatin1String(CMD_SIGNOUT)) {
    m_bSignedIn = false;
    emit m_pService->SignOutResponse(nRet, mapData);
  } else {
    const ResponseSignal response = ResponseSignals().value(strCmd, nullptr);
    if (response)
      emit(m_pService->*response)(nRet, mapData);
  }

  EndLoading(reply);
}
