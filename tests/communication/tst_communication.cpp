#include "vns_communicationinterface.h"
#include "vns_farmservice.h"
#include "vns_settingsinterface.h"
#include "vns_testframework.h"
#include "vns_signalwait.h"

#include "vns_peakmemory.h"
#include "vns_testtime.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>

namespace {

// The account every test signs in with. Its name holds a space and a slash so
// that the storage path shows how the name is encoded; the secrets are known
// so that the logs can be searched for them.
const char* const LOGIN = "ann";
const char* const USER_NAME = "ann lee/7";
const char* const PASSWORD = "pw-S3cret!";
const char* const TOKEN = "tok-7f3a9c";
const char* const ACCESS_ID = "aid-5c1e";
const char* const ACCESS_TOKEN = "atk-9d2b";
const char* const ASPERA_SECRET = "asp-4e8f";
const char* const APP_KEY = "QKEY7";
const char* const STORAGE_ROOT = "/storage/ann";

// Sent with every request of the operation table: a space, a slash and a
// character outside ASCII, and the three keys that come back without being sent.
const char* const PROBE = "a b/\xc3\xbc";
const char* const PROBE_ENCODED = "probe=a%20b%2F%C3%BC";

QJsonObject Seed()
{
  const QJsonObject account{{"username", USER_NAME},
                            {"login", LOGIN},
                            {"password", PASSWORD},
                            {"token", TOKEN},
                            {"access_id", ACCESS_ID},
                            {"access_token", ACCESS_TOKEN},
                            {"aspera_secret", ASPERA_SECRET},
                            {"storage_root", STORAGE_ROOT}};
  const QJsonObject job{{"job_id", "1001"}, {"owner", USER_NAME}, {"frame_count", 4}, {"frames_finished", 1}};
  return QJsonObject{{"accounts", QJsonArray{account}},
                     {"jobs", QJsonArray{job}},
                     {"storage", QJsonObject{{"appkey", APP_KEY}}}};
}

QJsonArray WithField(const QJsonArray& requests, const QString& strKey, const QString& strValue)
{
  QJsonArray result;
  for (const QJsonValue& request : requests) {
    if (request.toObject().value("fields").toObject().value(strKey).toString() == strValue)
      result.append(request);
  }
  return result;
}

// The first known secret that text holds, as it is or percent-encoded.
QString LeakedSecret(const QString& strText)
{
  for (const char* secret : {PASSWORD, TOKEN, ACCESS_ID, ACCESS_TOKEN, ASPERA_SECRET, APP_KEY}) {
    if (strText.contains(QLatin1String(secret)) || strText.contains(QLatin1String(QUrl::toPercentEncoding(secret))))
      return QLatin1String(secret);
  }
  return QString();
}

// Disconnects on the way out, also when a check fails half-way.
struct ConnectionGuard
{
  QList<QMetaObject::Connection> connections;
  ~ConnectionGuard()
  {
    for (const QMetaObject::Connection& connection : qAsConst(connections))
      QObject::disconnect(connection);
  }
};

} // namespace

// The communication plugin in an in-process framework with the logger and
// settings plugins, talking to the local render-farm service.
class tst_Communication : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();

  void storageChainReachesRootPath();
  void storageSignInBacksOffAndStopsAtSignOut();
  void operationsReachTheirPaths_data();
  void operationsReachTheirPaths();
  void tenQueuedRequestsLeaveThreePerTick();
  void signOutDropsWhatIsQueuedBehindIt();
  void queueRules();
  void repliesWhileSignedOutAreDropped();
  void repliesToAnEarlierSessionAreDropped();
  void loadingLastsUntilEveryLoadingReply();
  void onlyTheUsersRequestsTakeClicks_data();
  void onlyTheUsersRequestsTakeClicks();
  void userCommandPassesTheClientsOwnRequests_data();
  void userCommandPassesTheClientsOwnRequests();
  void signOutWithdrawsTheClientsWaitingRequests();
  void ownerWithdrawsItsWaitingRequests();
  void signOutReportsWhatItWithdraws();
  void parentListQueuesBesideTheJobList();
  void failuresComeBackWithEchoedKeys_data();
  void failuresComeBackWithEchoedKeys();
  void slowReplyIsBoundBySilence_data();
  void slowReplyIsBoundBySilence();
  void boundedReplyCountsInflatedBytes_data();
  void boundedReplyCountsInflatedBytes();
  void emptySubCenterListGivesZero();
  void noSecretReachesTheLog();
  void noSecretOfAReplyReachesTheLog_data();
  void noSecretOfAReplyReachesTheLog();

private:
  int Call(const char* strOperation, const VNParameters& parameters);
  VNParameters Auth(const VNParameters& extra = VNParameters()) const;
  bool SignIn();
  bool SignOut();
  QString MainValue(const QString& strKey);
  void SetMainValue(const QString& strKey, const QString& strValue);
  QAbstractEventDispatcher* RequestDispatcher() const;
  bool BlockRequestThread();
  void ReleaseRequestThread();
  bool SyncRequestThread();
  QString LogText() const;

  VNFarmService m_farm;
  VNTestFramework* m_pFramework = nullptr;
  VNCommunicationInterface* m_pService = nullptr;
  VNSettingsInterface* m_pSettings = nullptr;
  QVariant m_varMainHandle;
  VNParameters m_auth;
  QSemaphore m_gate;
  QSemaphore m_entered;
  int m_nBlocked = 0;
};

void tst_Communication::initTestCase()
{
  VNRegisterParametersType();
  QVERIFY2(m_farm.Start(), qPrintable(m_farm.ErrorString()));
}

void tst_Communication::init()
{
  QVERIFY2(m_farm.Reset(Seed()), qPrintable(m_farm.ErrorString()));
  m_pFramework = new VNTestFramework();
  const QString strRoot = m_pFramework->ProgramFolder();

  // The users file names the server; the main configuration points it at the
  // farm; the updater's file (read through the lower-case folder name) names
  // the version query.
  {
    QSettings users(strRoot + "/Data/com.vns.users.ini", QSettings::IniFormat);
    users.setValue("vns.general/currentserver", "s1");
    QSettings main(m_pFramework->Properties().value("main_config").toString(), QSettings::IniFormat);
    main.setValue("vns.web.s1/server", m_farm.WebUrl());
    main.setValue("vns.web/qnsserver", m_farm.StorageUrl());
    main.setValue("vns.web.s1/qns", m_farm.StorageUrl());
    main.setValue("vns.web/authserver", m_farm.AuthUrl());
    main.setValue("vns.web/qnsappkey", APP_KEY);
    QSettings updater(strRoot + "/Conf/com.vns.updater.ini", QSettings::IniFormat);
    updater.setValue("server01/servicescenter", m_farm.UpdateUrl());
  }
  QVERIFY(QFile::exists(strRoot + "/conf") || QFile::link("Conf", strRoot + "/conf"));

  QVERIFY2(m_pFramework->Start({"com.vns.logger_1.0.0", "com.vns.settings_2.0.0", "com.vns.communication_1.0.0"}),
           qPrintable(m_pFramework->ErrorString()));
  m_pService = m_pFramework->Service<VNCommunicationInterface>("VNCommunicationInterface");
  QVERIFY(m_pService);
  QCOMPARE(m_pService->Init(m_pFramework->Properties()), int(VN_RET_OK));
  m_pSettings = m_pFramework->Service<VNSettingsInterface>("VNSettingsInterface");
  QVERIFY(m_pSettings);
  QCOMPARE(m_pSettings->CreateInstance(m_varMainHandle, m_pFramework->Properties()), int(VN_RET_OK));
  m_auth.clear();
}

void tst_Communication::cleanup()
{
  // A test that failed while the request thread was held must not hang here.
  m_gate.release(m_nBlocked);
  m_nBlocked = 0;
  delete m_pFramework;
  m_pFramework = nullptr;
  m_pService = nullptr;
  m_pSettings = nullptr;
  m_farm.ClearFaults();
}

int tst_Communication::Call(const char* strOperation, const VNParameters& parameters)
{
  int nRet = -100;
  const bool bInvoked = QMetaObject::invokeMethod(m_pService, strOperation, Qt::DirectConnection,
                                                  Q_RETURN_ARG(int, nRet), Q_ARG(QVariant, QVariant(1)),
                                                  Q_ARG(VNParameters, parameters));
  return bInvoked ? nRet : -200;
}

VNParameters tst_Communication::Auth(const VNParameters& extra) const
{
  VNParameters parameters = m_auth;
  for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
    parameters.insert(it.key(), it.value());
  return parameters;
}

bool tst_Communication::SignIn()
{
  VNThreadSignalSpy spy(m_pService, SIGNAL(SignInResponse(int, QVariantMap)));
  m_pService->SignIn(1, VNParameters{{"username", LOGIN}, {"password", PASSWORD}});
  if (!VNWaitForSignal(spy, 10000) || spy.At(0).at(0).toInt() != 200)
    return false;
  const QVariantMap reply = spy.At(0).at(1).toMap();
  m_auth = VNParameters{{"username", reply.value("username")}, {"token", reply.value("data").toMap().value("token")}};
  return true;
}

bool tst_Communication::SignOut()
{
  VNThreadSignalSpy spy(m_pService, SIGNAL(SignOutResponse(int, QVariantMap)));
  m_pService->SignOut(1, m_auth);
  return VNWaitForSignal(spy, 10000);
}

QString tst_Communication::MainValue(const QString& strKey)
{
  QVariant value;
  m_pSettings->GetValue(value, m_varMainHandle, strKey);
  return value.toString();
}

void tst_Communication::SetMainValue(const QString& strKey, const QString& strValue)
{
  m_pSettings->SetValue(m_varMainHandle, strKey, strValue);
  QMetaObject::invokeMethod(m_pService, "UpdateSettings", Qt::DirectConnection);
}

// The request thread makes its event dispatcher once it runs.
QAbstractEventDispatcher* tst_Communication::RequestDispatcher() const
{
  QThread* thread = m_pService->findChild<QThread*>();
  if (!thread)
    return nullptr;
  if (!QTest::qWaitFor([thread] { return QAbstractEventDispatcher::instance(thread) != nullptr; }, 10000))
    return nullptr;
  return QAbstractEventDispatcher::instance(thread);
}

// Holds the request thread in one event, so that what the test queues
// meanwhile is all waiting when the worker looks at its queue again.
bool tst_Communication::BlockRequestThread()
{
  QAbstractEventDispatcher* dispatcher = RequestDispatcher();
  if (!dispatcher)
    return false;
  ++m_nBlocked;
  QMetaObject::invokeMethod(
      dispatcher,
      [this] {
        m_entered.release();
        m_gate.acquire();
      },
      Qt::QueuedConnection);
  return m_entered.tryAcquire(1, 10000);
}

void tst_Communication::ReleaseRequestThread()
{
  --m_nBlocked;
  m_gate.release();
}

// Returns once the request thread has finished what it was doing, and
// delivers the signals it emitted meanwhile.
bool tst_Communication::SyncRequestThread()
{
  QAbstractEventDispatcher* dispatcher = RequestDispatcher();
  if (!dispatcher)
    return false;
  QMetaObject::invokeMethod(dispatcher, [] {}, Qt::BlockingQueuedConnection);
  QCoreApplication::processEvents();
  return true;
}

QString tst_Communication::LogText() const
{
  QString strText;
  const QDir logs(m_pFramework->Properties().value("log_path").toString());
  const QStringList files = logs.entryList(QDir::Files);
  for (const QString& strName : files) {
    QFile file(logs.filePath(strName));
    if (file.open(QIODevice::ReadOnly))
      strText += QString::fromUtf8(file.readAll());
  }
  return strText;
}

void tst_Communication::storageChainReachesRootPath()
{
  // The first entry belongs to another server; the storage address ends in a
  // slash; only the first RUXO server counts; the first storage sign-in is
  // answered without a token.
  const QJsonArray subCenters{
      QJsonObject{{"id", 2}, {"qns", "{base}/elsewhere/"},
                  {"udtServer", QJsonArray{QJsonObject{{"ip", "10.0.0.2"}, {"port", 7000}}}}},
      QJsonObject{{"id", 1}, {"qns", "{base}/quillnest/"},
                  {"udtServer", QJsonArray{QJsonObject{{"ip", "127.0.0.2"}, {"port", 9001}},
                                           QJsonObject{{"ip", "127.0.0.3"}, {"port", "9002"}}}}}};
  QVERIFY(m_farm.SetState({{"subcenters", subCenters}}));
  QVERIFY(m_farm.AddFault({{"path", "/quillnest/login"}, {"mode", "json"}, {"times", 1},
                           {"body", QJsonObject{{"access_id", ""}, {"access_token", ""}}}}));

  VNThreadSignalSpy rootPath(m_pService, SIGNAL(RootPathResponse(int, QVariantMap)));
  QVERIFY(SignIn());
  QCOMPARE(m_pService->GetSubCenterList(1, VNParameters()), 0);
  QVERIFY(VNWaitForSignal(rootPath, 10000));
  QCOMPARE(rootPath.At(0).at(1).toMap().value("path").toString(), QString(STORAGE_ROOT));

  QCOMPARE(MainValue("vns.web.s1/qns"), m_farm.StorageUrl());
  QCOMPARE(MainValue("vns.web.s1/udtserver"), QString("127.0.0.2"));
  QCOMPARE(MainValue("vns.web.s1/udtport"), QString("9001"));
  QCOMPARE(MainValue("vns.web.s1/subcenterid"), QString("1"));

  // One retry, a second after the refused attempt, with the name as typed and
  // the configured key.
  const QJsonArray logins = m_farm.Requests("/quillnest/login");
  QCOMPARE(logins.size(), 2);
  const double dGap = logins.at(1)["time"].toDouble() - logins.at(0)["time"].toDouble();
  QVERIFY2(dGap >= 0.9 && dGap < 3.0, qPrintable(QString::number(dGap)));
  for (const QJsonValue& login : logins) {
    QCOMPARE(login["fields"]["username"].toString(), QString(LOGIN));
    QCOMPARE(login["fields"]["appkey"].toString(), QString(APP_KEY));
  }
  QCOMPARE(LogText().count("Login quillnest failed, and can not get root path"), 1);

  // The root path goes under the name the web sign-in returned, as one path segment.
  const QJsonArray all = m_farm.Requests();
  QJsonObject rootRequest;
  for (const QJsonValue& request : all) {
    if (request["path"].toString().endsWith("/path"))
      rootRequest = request.toObject();
  }
  QCOMPARE(rootRequest["path"].toString(), QString("/quillnest/users/ann%20lee%2F7/path"));
  QCOMPARE(rootRequest["method"].toString(), QString("GET"));
  const QJsonObject rootFields = rootRequest["fields"].toObject();
  QCOMPARE(rootFields["access_token"].toString(), QString(ACCESS_TOKEN));
  QCOMPARE(rootFields["access_id"].toString(), QString(ACCESS_ID));
}

void tst_Communication::storageSignInBacksOffAndStopsAtSignOut()
{
  QVERIFY(m_farm.AddFault({{"path", "/quillnest/login"}, {"mode", "json"},
                           {"body", QJsonObject{{"access_id", ""}, {"access_token", ""}}}}));
  auto* retry = m_pService->findChild<QTimer*>("storageRetryTimer");
  QVERIFY(retry);

  // The storage back end never hands out a token: the waits double.
  QVERIFY(SignIn());
  m_pService->GetSubCenterList(1, VNParameters());
  QTRY_VERIFY_WITH_TIMEOUT(retry->isActive(), 10000);
  QCOMPARE(retry->interval(), 1000);
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/quillnest/login").size(), 2, 10000);
  QTRY_COMPARE_WITH_TIMEOUT(retry->interval(), 2000, 10000);
  QVERIFY(retry->isActive());

  // Signing out ends the retries at once.
  QVERIFY(SignOut());
  QVERIFY(!retry->isActive());
  QCOMPARE(m_farm.Requests("/quillnest/login").size(), 2);
}

void tst_Communication::operationsReachTheirPaths_data()
{
  QTest::addColumn<QByteArray>("operation");
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("method");
  QTest::addColumn<QByteArray>("response");
  QTest::addColumn<QString>("identifier");
  QTest::addColumn<int>("nRet");
  QTest::addColumn<VNParameters>("extra");

  const QByteArray map = "(int,QVariantMap)";
  auto row = [&](const char* strName, const char* strOperation, const char* strPath, const char* strMethod,
                 const char* strResponse, int nRet, const VNParameters& extra = VNParameters(),
                 const char* strIdentifier = "9") {
    const QByteArray response = QByteArray(strResponse) + (qstrcmp(strResponse, "GetSubCenterListResponse") == 0
                                                                ? QByteArray("(int,QVariantList)")
                                                                : map);
    QTest::newRow(strName) << QByteArray(strOperation) << QString(strPath) << QString(strMethod) << response
                           << QString(strIdentifier) << nRet << extra;
  };
  const VNParameters job{{"id", "1001"}};
  const VNParameters jobs{{"id[0]", "1001"}};
  const VNParameters frames{{"id[0]", "1001-2"}};

  row("signin", "SignIn", "/api/user/login", "POST", "SignInResponse", 200,
      {{"username", LOGIN}, {"password", PASSWORD}});
  row("signout", "SignOut", "/api/user/logout", "POST", "SignOutResponse", 200);
  row("userinfo", "GetUserinfo", "/api/user/info", "POST", "UserInfoResponse", 200);
  row("unzip", "Unzip", "/api/file/unzip", "POST", "UnzipResponse", 200);
  // A caller's own command word and address are replaced.
  row("stopjob", "StopJobs", "/api/job/stop", "POST", "StopJobResponse", 200,
      {{"id[0]", "1001"}, {"cmd", "bogus"}, {"url", "http://127.0.0.1:1/elsewhere"}});
  row("deljob", "DeleteJobs", "/api/job/delete", "POST", "DeleteJobResponse", 200, jobs);
  row("recoverjob", "RecoverJobs", "/api/job/recover", "POST", "RecoverJobResponse", 200, jobs);
  row("restartjob", "RestartJobs", "/api/job/restart", "POST", "RestartJobResponse", 200, jobs);
  row("fullrender", "FullRender", "/api/job/fast", "POST", "FullRenderResponse", 200, jobs);
  row("joblist", "GetJobList", "/api/job/list", "POST", "JobListResponse", 200, {{"page", 1}, {"pageSize", 20}});
  row("joblistguid", "GetJobListGuid", "/api/job/list", "POST", "JobListGuidResponse", 200);
  row("filelist", "GetFileList", "/api/file/tree", "POST", "FileListResponse", 200);
  row("jobinfo", "GetJobInfo", "/api/job/info", "POST", "JobInfoResponse", 200, job);
  // A caller may ask for a GET where the operation does not fix the method.
  // (The service takes job info by POST only and answers HTTP 405.)
  row("jobinfo as GET", "GetJobInfo", "/api/job/info", "GET", "JobInfoResponse", 1024, {{"requesttype", 1}});
  row("frames", "GetFrames", "/api/frame/list", "POST", "GetFramesResponse", 200, job);
  row("skipframe", "SkipFrame", "/api/frame/skip", "POST", "SkipFramesResponse", 200, frames);
  row("resetframe", "ResetFrame", "/api/frame/reset", "POST", "ResetFramesResponse", 200, frames);
  row("submitscene", "SubmitScene", "/api/job/submit", "POST", "SubmitSceneResponse", 200, {{"job_name", "s.mb"}});
  row("filecheck", "CopySame", "/api/file/check", "POST", "CopySameResponse", 200, {{"files[0][path]", "/a.mb"}});
  row("addgroup", "GroupOps", "/api/job/createtag", "POST", "AddGroupResponse", 200, {{"tag", "g"}}, "0");
  row("delgroup", "GroupOps", "/api/job/deletetag", "POST", "DeleteGroupResponse", 404, {{"tag", "77"}}, "1");
  row("getgroups", "GroupOps", "/api/job/tags", "POST", "GetGroupsResponse", 200, {}, "2");
  row("groupjobs", "GroupOps", "/api/job/tagjobs", "POST", "GetgroupJobsResponse", 200, {}, "3");
  row("getauthkey", "GetAuthKey", "/auth/api/user/getAuthKey", "POST", "GetAuthKeyResponse", 200);
  row("projectlist", "GetProjectList", "/api/project/list", "POST", "ProjectListResponse", 200);
  row("poolid", "GetPoolId", "/api/resource/userpools", "POST", "PoolIdResponse", 200);
  row("subcenterlist", "GetSubCenterList", "/subcenter/list", "GET", "GetSubCenterListResponse", 200);
  // Without a storage sign-in the storage back end answers with its own "ret".
  row("rootpath", "GetRootPath", "/quillnest/users/ann%20lee%2F7/path", "GET", "RootPathResponse", 401);
  row("createfolder", "CreateFolder", "/quillnest/users/ann%20lee%2F7/folders", "POST", "CreateFolderResponse", 401);
  row("signinquillnest", "SignInQuillnest", "/quillnest/login", "POST", "SignInQuillnestResponse", 200,
      {{"password", PASSWORD}, {"appkey", APP_KEY}});
  row("getlatestversion", "GetLatestVersion", "/update/version", "POST", "LatestVersionResponse", 200,
      {{"ver", "1.0.0"}});
  row("getrenderoutput", "GetRenderOutput", "/api/job/outputv2", "POST", "GetRenderOutputResponse", 200, job);
  row("getcompressrenderoutput", "GetCompressRenderOutput", "/api/file/zip", "POST",
      "GetCompressRenderOutputResponse", 200, jobs);
  row("getcompressrenderoutputlist", "GetCompressRenderOutputList", "/api/file/zipList", "POST",
      "GetCompressRenderOutputListResponse", 200, jobs);
  row("setpriority", "SetJobPriority", "/api/job/updatepriority", "POST", "SetPriorityResponse", 200,
      {{"id", "1001"}, {"priority", 5}});
  row("restartfailedframes", "RestartFailedFrames", "/api/frame/resetfailed", "POST", "RestartFailedFramesResponse",
      200, job);
  row("allowedtransfertype", "AllowedTransferType", "/api/file/TransmissionTypes", "POST",
      "AllowedTransferTypeResponse", 200, {{"include_speed_info", 1}});
  row("getmultijobinfo", "GetMultiJobInfo", "/api/job/multijobinfo", "POST", "GetMultJobInfoResponse", 200, jobs);
  row("decompress", "Decompress", "/api/file/unzip2", "POST", "DecompressResponse", 200);
  row("decompressstatus", "DecompressStatus", "/api/file/unzipList", "POST", "DecompressStatusResponse", 200,
      {{"id[0]", "1"}});
  // This endpoint reports success with "ret" 0.
  row("asperainfo", "GetAsperaInfo", "/api/web/v1/server/transmission_secret", "GET", "AsperaInfoResponse", 0);
}

void tst_Communication::operationsReachTheirPaths()
{
  QFETCH(QByteArray, operation);
  QFETCH(QString, path);
  QFETCH(QString, method);
  QFETCH(QByteArray, response);
  QFETCH(QString, identifier);
  QFETCH(int, nRet);
  QFETCH(VNParameters, extra);

  if (operation != "SignIn")
    QVERIFY(SignIn());
  VNParameters parameters = Auth(extra);
  parameters.insert("identifier", identifier);
  parameters.insert("jobId", "J-77");
  parameters.insert("downloadflag", "1");
  parameters.insert("probe", QString::fromUtf8(PROBE));

  VNThreadSignalSpy spy(m_pService, ("2" + response).constData());
  QVERIFY(spy.isValid());
  QCOMPARE(Call(operation.constData(), parameters), 0);

  QJsonArray received;
  QTRY_VERIFY_WITH_TIMEOUT(
      !(received = WithField(m_farm.Requests(path), "probe", QString::fromUtf8(PROBE))).isEmpty(), 10000);
  QCOMPARE(received.size(), 1);
  const QJsonObject request = received.first().toObject();
  QCOMPARE(request["method"].toString(), method);
  QVERIFY(request["content_type"].toString().startsWith("application/x-www-form-urlencoded"));
  QVERIFY2(request[method == "GET" ? "query" : "body"].toString().split('&').contains(PROBE_ENCODED),
           qPrintable(request["body"].toString() + request["query"].toString()));

  // Every key of the table is a form field, but those that only steer the request.
  const QStringList reserved{"url", "cmd", "identifier", "jobId", "requesttype", "downloadflag"};
  const QJsonObject fields = request["fields"].toObject();
  for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
    if (reserved.contains(it.key()))
      QVERIFY2(!fields.contains(it.key()), qPrintable(it.key()));
    else
      QCOMPARE(fields.value(it.key()).toString(), it.value().toString());
  }

  QTRY_COMPARE_WITH_TIMEOUT(spy.Count(), 1, 10000);
  QCOMPARE(spy.At(0).at(0).toInt(), nRet);
  if (operation == "GetSubCenterList") {
    QVERIFY(!spy.At(0).at(1).toList().isEmpty());
    return;
  }
  const QVariantMap reply = spy.At(0).at(1).toMap();
  QCOMPARE(reply.value("identifier").toString(), identifier);
  QCOMPARE(reply.value("jobId").toString(), QString("J-77"));
  QCOMPARE(reply.value("downloadflag").toString(), QString("1"));
  if (operation == "SignIn") {
    QCOMPARE(reply.value("loginname").toString(), QString(LOGIN));
    QCOMPARE(reply.value("username").toString(), QString(USER_NAME));
    QCOMPARE(reply.value("password").toString(), QString(PASSWORD));
  }
}

void tst_Communication::tenQueuedRequestsLeaveThreePerTick()
{
  // Requests started in one tick share one pass of the request thread's event
  // loop; a new pass begins before the next tick.
  QVERIFY(SignIn());
  QAbstractEventDispatcher* dispatcher = RequestDispatcher();
  QVERIFY(dispatcher);
  std::atomic<int> nPass{0};
  QMutex mutex;
  QVector<int> passOfSend;
  ConnectionGuard guard;
  guard.connections << connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                               [&nPass] { ++nPass; }, Qt::DirectConnection);
  guard.connections << connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [&nPass] { ++nPass; },
                               Qt::DirectConnection);
  guard.connections << connect(
      m_pService, &VNCommunicationInterface::ShowLoading, dispatcher,
      [&](bool bShow) {
        if (!bShow)
          return;
        QMutexLocker locker(&mutex);
        passOfSend.append(nPass.load());
      },
      Qt::DirectConnection);

  QVERIFY(BlockRequestThread());
  for (int i = 0; i < 10; ++i)
    m_pService->GetJobInfo(1, Auth({{"id", QString::number(2000 + i)}}));
  ReleaseRequestThread();

  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/info").size(), 10, 10000);
  QVector<int> batches;
  {
    QMutexLocker locker(&mutex);
    QCOMPARE(passOfSend.size(), 10);
    for (int i = 0; i < passOfSend.size(); ++i) {
      if (i == 0 || passOfSend.at(i) != passOfSend.at(i - 1))
        batches.append(0);
      ++batches.last();
    }
  }
  QCOMPARE(batches, QVector<int>({3, 3, 3, 1}));
}

void tst_Communication::signOutDropsWhatIsQueuedBehindIt()
{
  QVERIFY(SignIn());
  VNThreadSignalSpy signOut(m_pService, SIGNAL(SignOutResponse(int, QVariantMap)));
  QVERIFY(BlockRequestThread());
  for (const char* id : {"A", "B", "C", "D"})
    m_pService->GetJobInfo(1, Auth(VNParameters{{"id", id}}));
  m_pService->SignOut(1, m_auth);
  ReleaseRequestThread();
  QVERIFY(VNWaitForSignal(signOut, 10000));
  QCOMPARE(signOut.At(0).at(0).toInt(), 200);

  // A request placed after the sign-out still goes out; the four before it never do.
  m_pService->GetJobInfo(1, Auth(VNParameters{{"id", "after"}}));
  QTRY_COMPARE_WITH_TIMEOUT(WithField(m_farm.Requests("/api/job/info"), "id", "after").size(), 1, 10000);
  QCOMPARE(m_farm.Requests("/api/job/info").size(), 1);
  QCOMPARE(m_farm.Requests("/api/user/logout").size(), 1);
}

void tst_Communication::queueRules()
{
  QVERIFY(SignIn());
  VNThreadSignalSpy jobList(m_pService, SIGNAL(JobListResponse(int, QVariantMap)));
  QVERIFY(BlockRequestThread());
  // The job list is coalesced: the latest call before the next second wins.
  m_pService->GetJobList(1, Auth(VNParameters{{"page", 1}}));
  m_pService->GetJobList(1, Auth(VNParameters{{"page", 2}}));
  // None of these sends anything; those that reach the worker without an
  // address say so in the log.
  QCOMPARE(m_pService->GroupOps(1, Auth(VNParameters{{"identifier", 7}, {"url", m_farm.WebUrl()}})), 0);
  QCOMPARE(m_pService->PauseJobs(1, m_auth), 0);
  {
    QSettings updater(m_pFramework->ProgramFolder() + "/Conf/com.vns.updater.ini", QSettings::IniFormat);
    updater.setValue("server01/servicescenter", "");
  }
  m_pService->GetLatestVersion(1, Auth(VNParameters{{"ver", "1.0.0"}}));
  m_pService->GetProjectList(1, m_auth);
  ReleaseRequestThread();

  QVERIFY(VNWaitForSignal(jobList, 10000));
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/project/list").size(), 1, 10000);
  QVERIFY(SyncRequestThread());
  const QJsonArray lists = m_farm.Requests("/api/job/list");
  QCOMPARE(lists.size(), 1);
  QCOMPARE(lists.first()["fields"]["page"].toString(), QString("2"));
  QCOMPARE(jobList.Count(), 1);
  // Sign-in, the job list and the project list: nothing else reached the service.
  QCOMPARE(m_farm.Requests().size(), 3);
  QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("cmd: ; no url, not sent"), 10000);
  QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("cmd: getlatestversion; no url, not sent"), 10000);
}

void tst_Communication::repliesWhileSignedOutAreDropped()
{
  VNThreadSignalSpy jobInfo(m_pService, SIGNAL(JobInfoResponse(int, QVariantMap)));
  VNThreadSignalSpy loading(m_pService, SIGNAL(ShowLoading(bool)));
  VNThreadSignalSpy signIn(m_pService, SIGNAL(SignInResponse(int, QVariantMap)));

  // Before the first sign-in the addresses are not read yet: the request
  // fails without reaching the service, and the loading indicator it
  // switched on goes off again although the reply is dropped.
  m_pService->GetJobInfo(1, VNParameters{{"id", "1001"}});
  QTRY_COMPARE_WITH_TIMEOUT(loading.Count(), 2, 10000);
  QCOMPARE(loading.At(0).at(0).toBool(), true);
  QCOMPARE(loading.At(1).at(0).toBool(), false);

  // A refused sign-in still answers, and leaves the worker signed out.
  m_pService->SignIn(1, VNParameters{{"username", LOGIN}, {"password", "wrong"}});
  QVERIFY(VNWaitForSignal(signIn, 10000));
  QCOMPARE(signIn.At(0).at(0).toInt(), 403);
  m_pService->GetJobInfo(1, VNParameters{{"id", "1001"}});
  QTRY_COMPARE_WITH_TIMEOUT(loading.Count(), 4, 10000);
  QCOMPARE(loading.At(3).at(0).toBool(), false);
  QCOMPARE(m_farm.Requests("/api/job/info").size(), 1);
  QCOMPARE(jobInfo.Count(), 0);

  QVERIFY(SignIn());
  m_pService->GetJobInfo(1, Auth({{"id", "1001"}}));
  QVERIFY(VNWaitForSignal(jobInfo, 10000));
  QCOMPARE(jobInfo.At(0).at(0).toInt(), 200);
}

// A reply to a request sent before a sign-out belongs to the account that
// left: it is dropped, also when it arrives after the next sign-in, and the
// indicator its request switched on goes off.
void tst_Communication::repliesToAnEarlierSessionAreDropped()
{
  QVERIFY(SignIn());
  QVERIFY(m_farm.AddFault({{"path", "/api/job/info"}, {"mode", "delay"}, {"delay_ms", 3000}, {"times", 1}}));
  VNThreadSignalSpy jobInfo(m_pService, SIGNAL(JobInfoResponse(int, QVariantMap)));
  VNThreadSignalSpy loading(m_pService, SIGNAL(ShowLoading(bool)));
  m_pService->GetJobInfo(1, Auth({{"id", "1001"}, {"identifier", 2}}));
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/info").size(), 1, 10000);
  QVERIFY(SignOut());
  QVERIFY(SignIn());
  QCOMPARE(jobInfo.Count(), 0);

  QTRY_VERIFY_WITH_TIMEOUT(loading.Count() >= 2 && !loading.At(loading.Count() - 1).at(0).toBool(), 10000);
  QVERIFY(SyncRequestThread());
  QCOMPARE(jobInfo.Count(), 0);

  // The new session's own request is answered.
  m_pService->GetJobInfo(1, Auth({{"id", "1001"}, {"identifier", 2}}));
  QVERIFY(VNWaitForSignal(jobInfo, 10000));
  QCOMPARE(jobInfo.At(0).at(0).toInt(), 200);
}

// The loading indicator stays while a request of any loading command is out:
// a quick stop does not lift it over a slow frame list.
void tst_Communication::loadingLastsUntilEveryLoadingReply()
{
  QVERIFY(SignIn());
  QVERIFY(m_farm.AddFault({{"path", "/api/frame/list"}, {"mode", "delay"}, {"delay_ms", 3000}, {"times", 1}}));
  VNThreadSignalSpy loading(m_pService, SIGNAL(ShowLoading(bool)));
  VNThreadSignalSpy stop(m_pService, SIGNAL(StopJobResponse(int, QVariantMap)));
  VNThreadSignalSpy frames(m_pService, SIGNAL(GetFramesResponse(int, QVariantMap)));
  m_pService->GetFrames(1, Auth({{"id", "1001"}, {"page", 1}, {"pageSize", 20}}));
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/frame/list").size(), 1, 10000);
  m_pService->StopJobs(1, Auth({{"id[0]", "1001"}}));
  QVERIFY(VNWaitForSignal(stop, 10000));
  QVERIFY(SyncRequestThread());
  QCOMPARE(frames.Count(), 0);
  QCOMPARE(loading.Count(), 2);
  QVERIFY(loading.At(0).at(0).toBool() && loading.At(1).at(0).toBool());

  QVERIFY(VNWaitForSignal(frames, 10000));
  QVERIFY(SyncRequestThread());
  QCOMPARE(loading.Count(), 3);
  QCOMPARE(loading.At(2).at(0).toBool(), false);
}

// The loading indicator shows for every loading command, but takes the
// window's clicks only for a request the user gave: the submission search's
// job details are the same command as the Assignment Detail window's, told
// apart by their identifier alone.
void tst_Communication::onlyTheUsersRequestsTakeClicks_data()
{
  QTest::addColumn<QByteArray>("operation");
  QTest::addColumn<VNParameters>("extra");
  QTest::addColumn<bool>("bTakes");
  QTest::newRow("assignment detail") << QByteArray("GetJobInfo") << VNParameters{{"id", "1001"}, {"identifier", "2"}}
                                     << true;
  QTest::newRow("no identifier") << QByteArray("GetJobInfo") << VNParameters{{"id", "1001"}} << true;
  QTest::newRow("stop") << QByteArray("StopJobs") << VNParameters{{"id[0]", "1001"}} << true;
  QTest::newRow("submission search detail")
      << QByteArray("GetJobInfo") << VNParameters{{"id", "1001"}, {"identifier", "submitjob:3:1001"}} << false;
  QTest::newRow("job id with colons") << QByteArray("GetJobInfo")
                                      << VNParameters{{"id", "1001"}, {"identifier", "submitjob:1:a:b"}} << false;
  QTest::newRow("submit") << QByteArray("SubmitScene")
                          << VNParameters{{"job_name", "s.mb"}, {"identifier", "CPU:1"}} << false;
  // A poll nobody clicked (the parent dialog's, the download side's) says so.
  QTest::newRow("client's own poll") << QByteArray("GetJobInfo")
                                     << VNParameters{{"id", "1001"}, {"identifier", 1}, {"background", true}} << false;
  // Only the beginning counts: a user's identifier may hold the word.
  QTest::newRow("word inside") << QByteArray("GetJobInfo")
                               << VNParameters{{"id", "1001"}, {"identifier", "x-submitjob:1:1001"}} << true;
}

void tst_Communication::onlyTheUsersRequestsTakeClicks()
{
  QFETCH(QByteArray, operation);
  QFETCH(VNParameters, extra);
  QFETCH(bool, bTakes);
  QVERIFY(SignIn());
  VNThreadSignalSpy loading(m_pService, SIGNAL(ShowLoading(bool)));
  VNThreadSignalSpy takes(m_pService, SIGNAL(LoadingTakesClicks(bool)));
  QCOMPARE(Call(operation.constData(), Auth(extra)), 0);
  QVERIFY(VNWaitForSignal(loading, 10000, 2));
  QVERIFY(SyncRequestThread());
  QCOMPARE(loading.Count(), 2);
  QVERIFY(loading.At(0).at(0).toBool() && !loading.At(1).at(0).toBool());
  QList<bool> taken;
  for (int nIndex = 0; nIndex < takes.Count(); ++nIndex)
    taken.append(takes.At(nIndex).at(0).toBool());
  QCOMPARE(taken, bTakes ? (QList<bool>{true, false}) : QList<bool>());
}

// Eight submits held unanswered by the service: a command the user gives
// meanwhile still leaves at once, and every submit leaves in its turn once
// the service answers again.
void tst_Communication::userCommandPassesTheClientsOwnRequests_data()
{
  QTest::addColumn<QByteArray>("operation");
  QTest::addColumn<VNParameters>("extra");
  QTest::addColumn<QString>("strPath");
  QTest::addColumn<QByteArray>("response");
  // The job list leaves at the pending requests' pace.
  QTest::addColumn<int>("nOwnMs");
  QTest::newRow("stop") << QByteArray("StopJobs") << VNParameters{{"id[0]", "1001"}} << "/api/job/stop"
                        << QByteArray(SIGNAL(StopJobResponse(int, QVariantMap))) << 0;
  QTest::newRow("job list page") << QByteArray("GetJobList")
                                 << VNParameters{{"page", 2}, {"pageSize", 20}, {"identifier", 0}} << "/api/job/list"
                                 << QByteArray(SIGNAL(JobListResponse(int, QVariantMap))) << 1000;
}

void tst_Communication::userCommandPassesTheClientsOwnRequests()
{
  QFETCH(QByteArray, operation);
  QFETCH(VNParameters, extra);
  QFETCH(QString, strPath);
  QFETCH(QByteArray, response);
  QFETCH(int, nOwnMs);
  QVERIFY(SignIn());
  QVERIFY(m_farm.AddFault({{"path", "/api/job/submit"}, {"mode", "delay"}, {"delay_ms", 60000}, {"until_cleared", true}}));
  VNThreadSignalSpy submitted(m_pService, SIGNAL(SubmitSceneResponse(int, QVariantMap)));
  VNThreadSignalSpy answered(m_pService, response.constData());
  const int nSubmits = 8;
  for (int nSubmit = 0; nSubmit < nSubmits; ++nSubmit)
    m_pService->SubmitScene(
        1, Auth({{"job_name", QString("s%1.mb").arg(nSubmit)}, {"identifier", QString("CPU:%1").arg(nSubmit)}}));
  QTRY_VERIFY_WITH_TIMEOUT(m_farm.Requests("/api/job/submit").size() >= 4, 10000);

  QCOMPARE(Call(operation.constData(), Auth(extra)), 0);
  QTRY_VERIFY_WITH_TIMEOUT(m_farm.Requests(strPath).size() == 1, VNTestTime(nOwnMs + 1000));
  QVERIFY(VNWaitForSignal(answered, 10000));
  QCOMPARE(submitted.Count(), 0);

  QVERIFY(m_farm.ClearFaults());
  QVERIFY(VNWaitForSignal(submitted, 20000, nSubmits));
  QSet<QString> sent;
  for (const QJsonValue& request : m_farm.Requests("/api/job/submit"))
    sent.insert(request["fields"]["job_name"].toString());
  QCOMPARE(sent.size(), nSubmits);
}

// Submits that wait in the client behind those the service holds belong to
// the account that leaves: a sign-out withdraws them before they are sent.
void tst_Communication::signOutWithdrawsTheClientsWaitingRequests()
{
  QVERIFY(SignIn());
  QVERIFY(m_farm.AddFault({{"path", "/api/job/submit"}, {"mode", "delay"}, {"delay_ms", 60000}, {"until_cleared", true}}));
  for (int nSubmit = 0; nSubmit < 6; ++nSubmit)
    m_pService->SubmitScene(
        1, Auth({{"job_name", QString("s%1.mb").arg(nSubmit)}, {"identifier", QString("CPU:%1").arg(nSubmit)}}));
  QTRY_VERIFY_WITH_TIMEOUT(m_farm.Requests("/api/job/submit").size() >= 4, 10000);
  QVERIFY(SignOut());
  QVERIFY(m_farm.ClearFaults());

  // The next account's submit leaves behind whatever was still out.
  QVERIFY(SignIn());
  VNThreadSignalSpy submitted(m_pService, SIGNAL(SubmitSceneResponse(int, QVariantMap)));
  m_pService->SubmitScene(1, Auth({{"job_name", "next.mb"}, {"identifier", "CPU:9"}}));
  QVERIFY(VNWaitForSignal(submitted, 20000));
  QVERIFY(SyncRequestThread());
  QSet<QString> sent;
  for (const QJsonValue& request : m_farm.Requests("/api/job/submit"))
    sent.insert(request["fields"]["job_name"].toString());
  QCOMPARE(sent, (QSet<QString>{"s0.mb", "s1.mb", "s2.mb", "s3.mb", "next.mb"}));
  QCOMPARE(submitted.Count(), 1);
}

// A deleted row's requests that still wait behind those the service holds
// never leave, whatever they are; another row's waiting ones leave in turn.
void tst_Communication::ownerWithdrawsItsWaitingRequests()
{
  QVERIFY(SignIn());
  QVERIFY(m_farm.AddFault({{"path", "/api/job/submit"}, {"mode", "delay"}, {"delay_ms", 60000}, {"until_cleared", true}}));
  VNThreadSignalSpy submitted(m_pService, SIGNAL(SubmitSceneResponse(int, QVariantMap)));
  VNThreadSignalSpy details(m_pService, SIGNAL(JobInfoResponse(int, QVariantMap)));
  const auto submit = [this](const QString& strName, const QString& strOwner) {
    m_pService->SubmitScene(1, Auth({{"job_name", strName}, {"identifier", "CPU:1"}, {"owner", strOwner}}));
  };
  for (const char* strName : {"a0.mb", "a1.mb", "a2.mb", "a3.mb"})
    submit(QString::fromLatin1(strName), "C:/a.mb");
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/submit").size(), 4, 10000);
  submit("b0.mb", "C:/b.mb");
  m_pService->GetJobInfo(1, Auth({{"id", "1001"}, {"identifier", "submitjob:1:1001"}, {"owner", "C:/b.mb"}}));
  submit("c0.mb", "C:/c.mb");
  m_pService->SubmitScene(1, Auth({{"job_name", "b1.mb"}, {"identifier", "CPU:2"}, {"owner", "C:/b.mb"}}));
  // A user's command of the same owner is no request of the client's own.
  VNThreadSignalSpy stopped(m_pService, SIGNAL(StopJobResponse(int, QVariantMap)));
  m_pService->StopJobs(1, Auth({{"id[0]", "1001"}, {"owner", "C:/b.mb"}}));

  QCOMPARE(m_pService->Withdraw(1, VNParameters{{"owner", "C:/b.mb"}}),
           (QStringList{"CPU:1", "submitjob:1:1001", "CPU:2"}));
  QVERIFY(VNWaitForSignal(stopped, 10000));
  QVERIFY(m_farm.ClearFaults());
  QVERIFY(VNWaitForSignal(submitted, 20000, 5));
  QVERIFY(SyncRequestThread());
  QSet<QString> sent;
  for (const QJsonValue& request : m_farm.Requests("/api/job/submit")) {
    sent.insert(request["fields"]["job_name"].toString());
    QVERIFY(!request["fields"].toObject().contains("owner"));
  }
  QCOMPARE(sent, (QSet<QString>{"a0.mb", "a1.mb", "a2.mb", "a3.mb", "c0.mb"}));
  QCOMPARE(submitted.Count(), 5);
  QCOMPARE(m_farm.Requests("/api/job/info").size(), 0);
  QCOMPARE(details.Count(), 0);
  QVERIFY(LogText().contains("cmd: submitscene; identifier: CPU:2; withdrawn, not sent"));
}

// The parent-job dialog's list is asked for once and must be answered: a
// job-list request placed in the same second does not take its place. Each
// reply carries its request's serial and identifier.
// The client's own requests still waiting at a sign-out never leave, and
// their owners hear which: a submit must not be recorded as sent.
void tst_Communication::signOutReportsWhatItWithdraws()
{
  QVERIFY(SignIn());
  QVERIFY(m_farm.AddFault({{"path", "/api/job/submit"}, {"mode", "delay"}, {"delay_ms", 60000}, {"until_cleared", true}}));
  VNThreadSignalSpy withdrawn(m_pService, SIGNAL(RequestsWithdrawn(QVariantMap)));
  const auto submit = [this](const QString& strName, const QString& strIdentifier, const QString& strOwner) {
    m_pService->SubmitScene(1, Auth({{"job_name", strName}, {"identifier", strIdentifier}, {"owner", strOwner}}));
  };
  for (const char* strName : {"a0.mb", "a1.mb", "a2.mb", "a3.mb"})
    submit(QString::fromLatin1(strName), "CPU:1", "C:/a.mb");
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/submit").size(), 4, 10000);
  submit("b0.mb", "CPU:1", "C:/b.mb");
  m_pService->GetJobInfo(1, Auth({{"id", "1001"}, {"identifier", "submitjob:1:1001"}, {"owner", "C:/c.mb"}}));
  submit("b1.mb", "GPU:1", "C:/b.mb");
  QVERIFY(SignOut());
  QVERIFY(VNWaitForSignal(withdrawn, 10000));
  QCOMPARE(withdrawn.Count(), 1);
  QCOMPARE(withdrawn.At(0).value(0).toMap(),
           (QVariantMap{{"C:/b.mb", QStringList{"CPU:1", "GPU:1"}}, {"C:/c.mb", QStringList{"submitjob:1:1001"}}}));
  QVERIFY(SyncRequestThread());
  QCOMPARE(m_farm.Requests("/api/job/submit").size(), 4);
  QCOMPARE(m_farm.Requests("/api/job/info").size(), 0);
  QVERIFY(LogText().contains("cmd: submitscene; identifier: GPU:1; withdrawn, not sent"));
  // The four the service still holds answer nobody now: the next
  // session's own requests do not wait for them.
  QVERIFY(SignIn());
  submit("d0.mb", "CPU:1", "C:/d.mb");
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/submit").size(), 5, 10000);
  QVERIFY(m_farm.ClearFaults());
}

void tst_Communication::parentListQueuesBesideTheJobList()
{
  QVERIFY(SignIn());
  VNThreadSignalSpy jobList(m_pService, SIGNAL(JobListResponse(int, QVariantMap)));
  QVERIFY(BlockRequestThread());
  m_pService->GetJobList(1, Auth({{"page", 1}, {"pageSize", 1000}, {"identifier", 1}, {"serial", 8}}));
  m_pService->GetJobList(1, Auth({{"page", 3}, {"pageSize", 20}, {"identifier", 0}, {"serial", 9}}));
  ReleaseRequestThread();
  QVERIFY(VNWaitForSignal(jobList, 10000, 2));
  QVERIFY(SyncRequestThread());
  QSet<QString> sent;
  for (const QJsonValue& request : m_farm.Requests("/api/job/list"))
    sent.insert(request["fields"]["page"].toString() + "/" + request["fields"]["pageSize"].toString());
  QCOMPARE(sent, (QSet<QString>{"1/1000", "3/20"}));
  QSet<QString> answered;
  for (int i = 0; i < jobList.Count(); ++i) {
    const QVariantMap reply = jobList.At(i).at(1).toMap();
    answered.insert(reply.value("identifier").toString() + "/" + reply.value("serial").toString());
  }
  QCOMPARE(answered, (QSet<QString>{"1/8", "0/9"}));
}

void tst_Communication::failuresComeBackWithEchoedKeys_data()
{
  QTest::addColumn<QJsonObject>("fault");
  QTest::addColumn<int>("nRet");

  QTest::newRow("body not JSON") << QJsonObject{{"mode", "nonjson"}, {"body", "<html>busy</html>"}} << 512;
  // Only the sub-centre list is answered with an array.
  QTest::newRow("JSON array") << QJsonObject{{"mode", "nonjson"}, {"body", "[1]"}} << 512;
  QTest::newRow("HTTP error") << QJsonObject{{"mode", "http"}, {"status", 503}} << 1024;
  QTest::newRow("connection reset") << QJsonObject{{"mode", "refuse"}} << 1024;
  QTest::newRow("refused port") << QJsonObject() << 1024;
  QTest::newRow("no answer") << QJsonObject{{"mode", "silent"}} << 1024;
}

void tst_Communication::failuresComeBackWithEchoedKeys()
{
  QFETCH(QJsonObject, fault);
  QFETCH(int, nRet);

  QVERIFY(SignIn());
  if (fault.isEmpty()) {
    SetMainValue("vns.web.s1/server", VNFarmService::UnusedUrl());
  } else {
    fault.insert("path", "/api/file/check");
    QVERIFY(m_farm.AddFault(fault));
  }
  const bool bSilent = fault.value("mode").toString() == "silent";
  if (bSilent)
    SetMainValue("vns.web/requesttimeout", "0.5");
  VNThreadSignalSpy spy(m_pService, SIGNAL(CopySameResponse(int, QVariantMap)));
  m_pService->CopySame(1, Auth(VNParameters{{"identifier", "5"},
                                             {"jobId", "J-9"},
                                             {"downloadflag", "0"},
                                             {"serial", "17"},
                                             {"files[0][path]", "/a"}}));
  QVERIFY(VNWaitForSignal(spy, 10000));
  QCOMPARE(spy.At(0).at(0).toInt(), nRet);
  const QVariantMap reply = spy.At(0).at(1).toMap();
  QCOMPARE(reply.value("ret").toInt(), nRet);
  QCOMPARE(reply.value("cmd").toString(), QString("filecheck"));
  QCOMPARE(reply.value("identifier").toString(), QString("5"));
  QCOMPARE(reply.value("jobId").toString(), QString("J-9"));
  QCOMPARE(reply.value("downloadflag").toString(), QString("0"));
  // The serial is the caller's own: it comes back and never reaches the service.
  QCOMPARE(reply.value("serial").toString(), QString("17"));
  for (const QJsonValue& request : m_farm.Requests("/api/file/check"))
    QVERIFY(!request["fields"].toObject().contains("serial"));
  QVERIFY(!reply.contains("data"));
  if (nRet == 512)
    QCOMPARE(reply.value("msg").toByteArray(), fault.value("body").toString().toUtf8());
  else
    QVERIFY(!reply.value("msg").toString().isEmpty());
  if (bSilent) {
    QCOMPARE(reply.value("msg").toString(), QString("no reply within 500 ms"));
    QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("1024 filecheck no reply within 500 ms"), 10000);
    // The worker goes on: the next request is answered (under a limit that
    // a loaded machine's answer keeps).
    SetMainValue("vns.web/requesttimeout", "30");
    VNThreadSignalSpy projects(m_pService, SIGNAL(ProjectListResponse(int, QVariantMap)));
    m_pService->GetProjectList(1, m_auth);
    QVERIFY(VNWaitForSignal(projects, 10000));
    QCOMPARE(projects.At(0).at(0).toInt(), 200);
  }
}

// The request limit bounds silence, not the whole exchange: a listing that
// keeps coming takes as long as it needs, one that stops ends at the limit.
void tst_Communication::slowReplyIsBoundBySilence_data()
{
  QTest::addColumn<QJsonObject>("fault");
  QTest::addColumn<qint64>("nMaxBytes");
  QTest::addColumn<int>("nRet");

  // Twenty-five pieces 200 ms apart: nearly five limits of 1 s in all.
  const QJsonObject trickle{{"mode", "trickle"}, {"pieces", 25}, {"step_ms", 200}};
  QJsonObject stalled = trickle;
  stalled.insert("stall_after", 5);
  QTest::newRow("trickles over five limits") << trickle << qint64(0) << 200;
  QTest::newRow("trickles over five limits, bounded") << trickle << qint64(1000000) << 200;
  QTest::newRow("trickles, then falls silent") << stalled << qint64(0) << 1024;
  QTest::newRow("trickles, then falls silent, bounded") << stalled << qint64(1000000) << 1024;
}

void tst_Communication::slowReplyIsBoundBySilence()
{
  QFETCH(QJsonObject, fault);
  QFETCH(qint64, nMaxBytes);
  QFETCH(int, nRet);

  QVERIFY(SignIn());
  SetMainValue("vns.web/requesttimeout", "1");
  fault.insert("path", "/api/job/outputv2");
  QVERIFY(m_farm.AddFault(fault));
  VNParameters parameters = Auth({{"id", "1001"}, {"jobId", "1001"}});
  if (nMaxBytes > 0)
    parameters.insert("maxbytes", nMaxBytes);
  VNThreadSignalSpy spy(m_pService, SIGNAL(GetRenderOutputResponse(int, QVariantMap)));
  QElapsedTimer clock;
  clock.start();
  QCOMPARE(Call("GetRenderOutput", parameters), int(VN_RET_OK));
  QVERIFY(VNWaitForSignal(spy, VNTestTime(20000)));
  const qint64 nElapsedMs = clock.elapsed();
  const QVariantMap reply = spy.At(0).at(1).toMap();
  QVERIFY2(spy.At(0).at(0).toInt() == nRet, qPrintable(reply.value("msg").toString()));
  if (nRet == 200) {
    QVERIFY2(nElapsedMs >= 4000, qPrintable(QString::number(nElapsedMs)));
    QVERIFY(reply.value("data").toMap().contains("files"));
  } else {
    QCOMPARE(reply.value("msg").toString(), QString("no reply within 1000 ms"));
    // Silent after about 0.8 s of pieces: it ends one limit later, well
    // before the whole reply would have come.
    QVERIFY2(nElapsedMs < VNTestTime(4500), qPrintable(QString::number(nElapsedMs)));
  }
  SetMainValue("vns.web/requesttimeout", "30");
}

// Every reply is bounded, by the request's "maxbytes" or else by its
// command's own bound, and counts its bytes as they are inflated: a
// compressed reply that inflates far beyond the bound ends at the bound,
// soon and without the memory of the whole. Whatever way the service
// compresses a reply, it is read whole.
void tst_Communication::boundedReplyCountsInflatedBytes_data()
{
  QTest::addColumn<QByteArray>("operation");
  QTest::addColumn<QString>("path");
  QTest::addColumn<QByteArray>("signal");
  QTest::addColumn<QString>("field"); // of "data", in a whole reply
  QTest::addColumn<QJsonObject>("fault");
  QTest::addColumn<qint64>("nMaxBytes"); // 0: none asked for
  QTest::addColumn<int>("nRet");

  const QByteArray output("GetRenderOutput");
  const QString strOutput("/api/job/outputv2");
  const QByteArray outputSignal(SIGNAL(GetRenderOutputResponse(int, QVariantMap)));
  auto listing = [&](const char* name, const QJsonObject& fault, qint64 nMaxBytes, int nRet) {
    QTest::newRow(name) << output << strOutput << outputSignal << QString("files") << fault << nMaxBytes << nRet;
  };
  listing("compressed reply", {{"mode", "gzip"}}, 1000000, 200);
  listing("compressed reply, padded within the bound", {{"mode", "gzip"}, {"pad", 900000}}, 1000000, 200);
  listing("compressed reply, padded past the bound", {{"mode", "gzip"}, {"pad", 1100000}}, 1000000, 413);
  // About 1 MB on the wire.
  listing("1 GiB from 1 MB", {{"mode", "gzip"}, {"pad", 1 << 30}}, 16 << 20, 413);
  listing("plain reply past the bound", {{"mode", "trickle"}, {"pieces", 2}, {"step_ms", 10}}, 20, 413);
  listing("zlib stream", {{"mode", "gzip"}, {"coding", "deflate"}}, 1000000, 200);
  // The first read holds less than a zlib header: the stream is found to
  // have none only with the second, and is read again from its start.
  listing("deflate without header, first read one byte",
          {{"mode", "gzip"}, {"coding", "rawdeflate"}, {"first_write", 1}}, 1000000, 200);
  listing("deflate without header, padded past the bound",
          {{"mode", "gzip"}, {"coding", "rawdeflate"}, {"pad", 1100000}}, 1000000, 413);
  // Each member holds half of the JSON text; the second brings the padding.
  listing("two gzip members", {{"mode", "gzip"}, {"members", 2}}, 1000000, 200);
  // Behind the last member nothing more is body, nor a fault.
  listing("gzip body followed by bytes that are no member", {{"mode", "gzip"}, {"members", 2}, {"trailer", "\r\n0"}},
          1000000, 200);
  listing("two gzip members, the second past the bound", {{"mode", "gzip"}, {"members", 2}, {"pad", 1100000}},
          1000000, 413);

  // Without a bound of its own a request takes its command's.
  const QByteArray jobList(SIGNAL(JobListResponse(int, QVariantMap)));
  QTest::newRow("job list, compressed") << QByteArray("GetJobList") << QString("/api/job/list") << jobList
                                        << QString("list") << QJsonObject{{"mode", "gzip"}} << qint64(0) << 200;
  // About 0.5 MB on the wire.
  QTest::newRow("job list, 512 MiB inflated")
      << QByteArray("GetJobList") << QString("/api/job/list") << jobList << QString("list")
      << QJsonObject{{"mode", "gzip"}, {"pad", 512 << 20}} << qint64(0) << 413;
  QTest::newRow("job details, 64 MiB inflated")
      << QByteArray("GetJobInfo") << QString("/api/job/info") << QByteArray(SIGNAL(JobInfoResponse(int, QVariantMap)))
      << QString("jobDatas") << QJsonObject{{"mode", "gzip"}, {"pad", 64 << 20}} << qint64(0) << 413;
}

void tst_Communication::boundedReplyCountsInflatedBytes()
{
  QFETCH(QByteArray, operation);
  QFETCH(QString, path);
  QFETCH(QByteArray, signal);
  QFETCH(QString, field);
  QFETCH(QJsonObject, fault);
  QFETCH(qint64, nMaxBytes);
  QFETCH(int, nRet);

  QVERIFY(SignIn());
  fault.insert("path", path);
  QVERIFY(m_farm.AddFault(fault));
  VNThreadSignalSpy spy(m_pService, signal.constData());
  const bool bPeakReset = VNResetPeakResident();
  const qint64 nPeakBefore = VNPeakResidentKiB();
  QElapsedTimer clock;
  clock.start();
  VNParameters parameters = Auth({{"id", "1001"}, {"page", 1}});
  if (nMaxBytes > 0)
    parameters.insert("maxbytes", nMaxBytes);
  QCOMPARE(Call(operation.constData(), parameters), int(VN_RET_OK));
  QVERIFY(VNWaitForSignal(spy, VNTestTime(20000)));
  const qint64 nElapsedMs = clock.elapsed();
  const qint64 nPeakAfter = VNPeakResidentKiB();
  const QVariantMap reply = spy.At(0).at(1).toMap();
  QVERIFY2(spy.At(0).at(0).toInt() == nRet, qPrintable(reply.value("msg").toString()));
  if (nRet == 200) {
    QVERIFY(reply.value("data").toMap().contains(field));
    return;
  }
  const QRegularExpressionMatch match =
      QRegularExpression("^the reply is larger than (\\d+) bytes and was not read$").match(reply.value("msg").toString());
  QVERIFY2(match.hasMatch(), qPrintable(reply.value("msg").toString()));
  const qint64 nBound = match.captured(1).toLongLong();
  if (nMaxBytes > 0)
    QCOMPARE(nBound, nMaxBytes);
  // Inflated whole first, it took about 20 s and 1 GB here.
  QVERIFY2(nElapsedMs < VNTestTime(15000), qPrintable(QString::number(nElapsedMs)));
  if (nPeakBefore < 0)
    return;
  // The bound, the pieces on their way and the growth of the body's buffer,
  // with room to spare; the whole reply would be several times more.
  const qint64 nGrowthKiB = nPeakAfter - nPeakBefore;
  QVERIFY2(nGrowthKiB < 4 * nBound / 1024 + 128 * 1024,
           qPrintable(QStringLiteral("peak grew by %1 KiB (mark %2)").arg(nGrowthKiB).arg(bPeakReset ? "reset" : "kept")));
}

void tst_Communication::emptySubCenterListGivesZero()
{
  QVERIFY(SignIn());
  VNThreadSignalSpy spy(m_pService, SIGNAL(GetSubCenterListResponse(int, QVariantList)));
  // An object instead of the list answers nothing at all.
  QVERIFY(m_farm.AddFault({{"path", "/subcenter/list"}, {"mode", "json"}, {"times", 1},
                           {"body", QJsonObject{{"ret", 200}}}}));
  m_pService->GetSubCenterList(1, VNParameters());
  QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("200 [+subcenterlist] {"), 10000);

  QVERIFY(m_farm.SetState({{"subcenters", QJsonArray()}}));
  m_pService->GetSubCenterList(1, VNParameters());
  QVERIFY(VNWaitForSignal(spy, 10000));
  QTRY_VERIFY_WITH_TIMEOUT(LogText().contains("Get udt server port failed"), 10000);
  QVERIFY(SyncRequestThread());
  QCOMPARE(spy.Count(), 1);
  QCOMPARE(spy.At(0).at(0).toInt(), 0);
  QVERIFY(spy.At(0).at(1).toList().isEmpty());
  QCOMPARE(m_farm.Requests("/quillnest/login").size(), 0);
}

void tst_Communication::noSecretReachesTheLog()
{
  // Failures that quote the request or the body: the root path's first
  // attempt fails in HTTP, a job-info body is no JSON but names the token.
  QVERIFY(m_farm.AddFault({{"path", "/quillnest/users/ann%20lee%2F7/path"}, {"mode", "http"}, {"status", 500},
                           {"times", 1}}));
  QVERIFY(m_farm.AddFault({{"path", "/api/job/info"}, {"mode", "nonjson"},
                           {"body", QString("oops {\"token\": \"%1\"} token=%1").arg(TOKEN)}}));
  VNThreadSignalSpy rootPath(m_pService, SIGNAL(RootPathResponse(int, QVariantMap)));
  VNThreadSignalSpy aspera(m_pService, SIGNAL(AsperaInfoResponse(int, QVariantMap)));
  VNThreadSignalSpy jobInfo(m_pService, SIGNAL(JobInfoResponse(int, QVariantMap)));

  QVERIFY(SignIn());
  m_pService->GetSubCenterList(1, VNParameters());
  m_pService->GetAsperaInfo(1, m_auth);
  m_pService->GetJobInfo(1, Auth(VNParameters{{"id", "1001"}}));
  m_pService->GetFrames(1, Auth(VNParameters{{"id", "1001"}}));
  QTRY_COMPARE_WITH_TIMEOUT(rootPath.Count(), 2, 10000);
  QCOMPARE(rootPath.Last().at(1).toMap().value("path").toString(), QString(STORAGE_ROOT));
  QTRY_COMPARE_WITH_TIMEOUT(aspera.Count(), 1, 10000);
  QCOMPARE(aspera.At(0).at(1).toMap().value("data").toMap().value("aspera_secret").toString(),
           QString(ASPERA_SECRET));
  QTRY_COMPARE_WITH_TIMEOUT(jobInfo.Count(), 1, 10000);
  QVERIFY(SyncRequestThread());

  const QString strLog = LogText();
  QVERIFY2(LeakedSecret(strLog).isEmpty(), qPrintable(LeakedSecret(strLog)));
  // The lines themselves stay.
  for (const char* line : {"cmd: signinquillnest; url: ", "password=***", "appkey=***", "get: ", "access_token=***",
                           "access_id=***", "\"aspera_secret\":\"***\"", "1024 rootpath", "512 jobinfo",
                           "cmd: frames; url: ", "token=***", "200 [+signin]"})
    QVERIFY2(strLog.contains(line), line);
}

void tst_Communication::noSecretOfAReplyReachesTheLog_data()
{
  QTest::addColumn<QString>("body");
  QTest::addColumn<QString>("line");
  QTest::addColumn<bool>("answered");

  const QString strAnswered = QStringLiteral("200 [+projectlist] ");
  QTest::newRow("key written with an escape")
      << QString(R"({"ret":200,"data":{"to\u006ben":"%1","Pass\u0077ord":"%2","studio":"kept-1"}})").arg(TOKEN, PASSWORD)
      << strAnswered << true;
  QTest::newRow("secrets held in arrays")
      << QString(R"({"ret":200,"data":{"token":["tok-old","%1"],"access_id":[["%2"]],"studio":"kept-2",)"
                 R"("next":"https://example.invalid/p?access_token=%3&page=2"}})")
             .arg(TOKEN, ACCESS_ID, ACCESS_TOKEN)
      << strAnswered << true;
  // An array answers no command but the sub-center list: unreadable.
  QTest::newRow("members of objects in a top-level array")
      << QString(R"([{"studio":"kept-3","keys":[{"Access_Token":{"value":"%1"}},{"appkey":"%2"}]}])").arg(ACCESS_TOKEN, APP_KEY)
      << QStringLiteral("512 projectlist ") << true;
  QTest::newRow("body not JSON")
      << QString(R"(<html>kept-4 token=%1 "access_id": "%2" {"password":"%3"}</html>)").arg(TOKEN, ACCESS_ID, PASSWORD)
      << QStringLiteral("512 projectlist ") << true;
}

// Whatever shape the reply takes, its line is logged without the secrets,
// and what the receiver gets is the reply as it came.
void tst_Communication::noSecretOfAReplyReachesTheLog()
{
  QFETCH(QString, body);
  QFETCH(QString, line);
  QFETCH(bool, answered);

  QVERIFY(SignIn());
  // The farm sends a "nonjson" body byte for byte with status 200, so a key
  // keeps the escape it was written with.
  QVERIFY(m_farm.AddFault({{"path", "/api/project/list"}, {"mode", "nonjson"}, {"body", body}}));
  VNThreadSignalSpy projects(m_pService, SIGNAL(ProjectListResponse(int, QVariantMap)));
  m_pService->GetProjectList(1, m_auth);
  QTRY_VERIFY_WITH_TIMEOUT(LogText().contains(line), 10000);
  QVERIFY(SyncRequestThread());

  const QString strLog = LogText();
  QVERIFY2(LeakedSecret(strLog).isEmpty(), qPrintable(strLog));
  const QString strLine = strLog.mid(strLog.indexOf(line)).section(QLatin1Char('\n'), 0, 0);
  QVERIFY2(strLine.contains(QLatin1String("kept-")), qPrintable(strLine));
  QVERIFY2(strLine.contains(QLatin1String("***")), qPrintable(strLine));
  QCOMPARE(projects.Count(), answered ? 1 : 0);
  if (answered) {
    const QVariantMap reply = projects.At(0).at(1).toMap();
    QVERIFY(!LeakedSecret(QJsonDocument(QJsonObject::fromVariantMap(reply)).toJson()).isEmpty());
  }
}

QTEST_MAIN(tst_Communication)
#include "tst_communication.moc"
