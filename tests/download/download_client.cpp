// download_client --farm URL --ftp HOST:PORT --server ID --user NAME
//                 --password-file FILE [--set KEY=VALUE]... [--no-userinfo yes]
//
// The download side of the client as a process of its own, for tests that
// quit, kill and restart it. Run from a program folder (a staged copy): it
// writes the keys ("vns.web..." and "vns.general..." to the main
// configuration, others to the users file), starts the real plugins, signs in, asks for the user
// information and then reads one command a line from its input:
//
//   submitted JOB...          jobs just submitted (as a submit worker reports them)
//   manual JOB...             jobs picked for download by hand
//   pause|recover|delete|redownload|lacked KEY...
//   files ID...               download these files again
//   priority KEY              move a task to the front of the queue
//   clear | signout | quit
//   signin USER FILE [SERVER] sign in again, on SERVER when given
//   quit-hung                 quit while a child runs and the GUI thread is held
//   show KEY                  print the task and the states of its files
//
// It prints "ready", "finished ID PATH" (once the manager has taken the
// file's result), "failed ID TEXT", "task KEY STATUS TARGET NOTE" and
// "files KEY ID:STATUS..." for show, "changed" with
// the download queue and "inflight FILES jobs JOBS" each time the most
// files (or jobs) seen transferring at once grows; its exit code is the
// application's.
#include "vns_communicationinterface.h"
#include "vns_download.h"
#include "vns_filetransferinterface.h"
#include "vns_rendercore.h"
#include "vns_rendercoreinterface.h"
#include "vns_settingsinterface.h"
#include "vns_testframework.h"
#include "vns_signalwait.h"

#include <QSet>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

const int REPLY_WAIT_MS = 30000;

int Fail(const QString& strText)
{
  std::fprintf(stderr, "download_client: %s\n", qPrintable(strText));
  return 2;
}

void Say(const QString& strLine)
{
  std::fprintf(stdout, "%s\n", qPrintable(strLine));
  std::fflush(stdout);
}

QString ReadPassword(const QString& strFile)
{
  QFile file(strFile);
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromUtf8(file.readAll()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// A whole file waits for its batch's save before it takes its target's
// name; its row says downloading until then.
void SayWhenDelivered(VNDownloadMgr* pManager, const QString& strId)
{
  const QVariantMap mapFile = pManager->mapDownloadFiles.value(strId.section('#', 0, 0)).toMap();
  if (mapFile.value(QStringLiteral("status")).toInt() == DS_DOWNLOADING) {
    QTimer::singleShot(10, pManager, [pManager, strId]() { SayWhenDelivered(pManager, strId); });
    return;
  }
  Say(QStringLiteral("finished %1 %2").arg(strId, mapFile.value("destFile").toString()));
}

class Client : public QObject
{
public:
  VNTestFramework framework;
  VNRenderCoreInterface* pService = nullptr;
  VNCommunicationInterface* pCommunication = nullptr;
  QString strUser;
  QString strToken;
  QByteArray buffer;
  bool bUserInfo = true;
  QString strUsersFile;
  // Files between their first progress and their result, with their jobs.
  QMap<QString, QString> mapInFlight;
  int nMostFiles = 0;
  int nMostJobs = 0;

  void Transferring(const QString& strId)
  {
    if (mapInFlight.contains(strId))
      return;
    VNDownloadMgr* pManager = Manager();
    if (!pManager || !pManager->mapDownloadFiles.contains(strId))
      return;
    mapInFlight.insert(strId, pManager->mapDownloadFiles.value(strId).toMap().value("jobId").toString());
    const int nFiles = mapInFlight.size();
    const int nJobs = QSet<QString>(mapInFlight.cbegin(), mapInFlight.cend()).size();
    if (nFiles > nMostFiles || nJobs > nMostJobs) {
      nMostFiles = qMax(nMostFiles, nFiles);
      nMostJobs = qMax(nMostJobs, nJobs);
      Say(QStringLiteral("inflight %1 jobs %2").arg(nMostFiles).arg(nMostJobs));
    }
  }

  // The users file's current server, through the settings service as the
  // server choice of the sign-in window writes it.
  bool SetServer(const QString& strServer)
  {
    auto* pSettings = framework.Service<VNSettingsInterface>("VNSettingsInterface");
    QVariant varUsers;
    return pSettings &&
           pSettings->CreateInstance(varUsers, VNParameters{{"config", strUsersFile}, {"config_type", 1}}) == VN_RET_OK &&
           pSettings->SetValue(varUsers, QStringLiteral("vns.general/currentserver"), strServer) == VN_RET_OK;
  }

  VNRenderCore* Core() const
  {
    return pService ? static_cast<VNRenderCore*>(pService->qt_metacast("VNRenderCore")) : nullptr;
  }
  VNDownloadMgr* Manager() const { return Core() ? Core()->DownloadMgr() : nullptr; }

  bool SignIn(const QString& strName, const QString& strPassword)
  {
    VNThreadSignalSpy signIn(pCommunication, SIGNAL(SignInResponse(int, QVariantMap)));
    pCommunication->SignIn(1, VNParameters{{"username", strName}, {"password", strPassword}});
    if (!VNWaitForSignal(signIn, REPLY_WAIT_MS) || signIn.At(0).at(0).toInt() != 200)
      return false;
    strUser = strName;
    strToken = signIn.At(0).at(1).toMap().value("data").toMap().value("token").toString();
    if (!bUserInfo)
      return true;
    VNThreadSignalSpy info(pCommunication, SIGNAL(UserInfoResponse(int, QVariantMap)));
    pCommunication->GetUserinfo(1, VNParameters{{"username", strUser}, {"token", strToken}});
    return VNWaitForSignal(info, REPLY_WAIT_MS) && info.At(0).at(0).toInt() == 200;
  }

  void Command(const QString& strLine)
  {
    QStringList args = strLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (args.isEmpty())
      return;
    const QString strCommand = args.takeFirst();
    VNDownloadMgr* pManager = Manager();
    if (strCommand == QLatin1String("submitted") && pManager) {
      QMetaObject::invokeMethod(pManager, "TriggerAutoJobs", Qt::QueuedConnection, Q_ARG(QStringList, args),
                                Q_ARG(QString, QString::number(QDateTime::currentSecsSinceEpoch())));
    } else if (strCommand == QLatin1String("manual")) {
      QVariantMap mapJobs;
      for (const QString& strJob : qAsConst(args))
        mapJobs.insert(strJob, QVariantMap{{"jobName", "manual_" + strJob}, {"jobNumber", strJob},
                                           {"startTime", QDate::currentDate().toString("yyyy-MM-dd")},
                                           {"seconds", QVariant(QDateTime::currentSecsSinceEpoch())}});
      QMetaObject::invokeMethod(pService, "TriggerManualDownload", Qt::DirectConnection, Q_ARG(QVariantMap, mapJobs));
    } else if (strCommand == QLatin1String("pause")) {
      pService->PauseDownload(args);
    } else if (strCommand == QLatin1String("recover")) {
      pService->RecoverDownload(args);
    } else if (strCommand == QLatin1String("delete")) {
      pService->DeleteDownload(args);
    } else if (strCommand == QLatin1String("redownload")) {
      pService->ReDownload(args);
    } else if (strCommand == QLatin1String("lacked")) {
      pService->DownloadLackedFiles(args);
    } else if (strCommand == QLatin1String("files")) {
      pService->ReDownloadFiles(args);
    } else if (strCommand == QLatin1String("priority") && args.size() == 1) {
      pService->SetDownloadPriority(args.first(), 0);
    } else if (strCommand == QLatin1String("show") && args.size() == 1 && pManager) {
      const QVariantMap mapTask = pManager->mapDownloadTasks.value(args.first()).toMap();
      QStringList sltFiles;
      for (const QString& strFileId : mapTask.value("files").toStringList())
        sltFiles << strFileId + ":" + pManager->mapDownloadFiles.value(strFileId).toMap().value("status").toString();
      Say(QStringLiteral("task %1 %2 %3 %4")
              .arg(args.first(), mapTask.value("status").toString(), mapTask.value("targetPath").toString(),
                   mapTask.value("note").toString()));
      Say(QStringLiteral("files %1 %2").arg(args.first(), sltFiles.join(' ')));
    } else if (strCommand == QLatin1String("clear")) {
      pService->ClearDownloadTask();
    } else if (strCommand == QLatin1String("signout")) {
      VNThreadSignalSpy spy(pCommunication, SIGNAL(SignOutResponse(int, QVariantMap)));
      pCommunication->SignOut(1, VNParameters{{"username", strUser}, {"token", strToken}});
      VNWaitForSignal(spy, REPLY_WAIT_MS);
      Say(QStringLiteral("signedout"));
    } else if (strCommand == QLatin1String("signin") && (args.size() == 2 || args.size() == 3)) {
      const bool bServer = args.size() < 3 || SetServer(args.at(2));
      Say(bServer && SignIn(args.at(0), ReadPassword(args.at(1))) ? QStringLiteral("ready")
                                                                   : QStringLiteral("signin failed"));
    } else if (strCommand == QLatin1String("quit")) {
      pService->Quit(QStringList());
    } else if (strCommand == QLatin1String("quit-hung")) {
      // A child that would outlive us, and a GUI thread that never returns
      // to its loop: only the exit helper ends both.
      QProcess* pChild = new QProcess(this);
      pChild->start(QStringLiteral("/bin/sleep"), {QStringLiteral("120")});
      pChild->waitForStarted(5000);
      Say(QStringLiteral("child %1").arg(pChild->processId()));
      pService->Quit(QStringList());
      QElapsedTimer clock;
      clock.start();
      while (clock.elapsed() < 60000)
        QThread::msleep(100);
    } else {
      Say(QStringLiteral("unknown %1").arg(strCommand));
    }
  }

  void ReadInput()
  {
    char chunk[4096];
    const ssize_t nRead = ::read(0, chunk, sizeof chunk);
    if (nRead <= 0)
      return;
    buffer.append(chunk, int(nRead));
    int nEnd;
    while ((nEnd = buffer.indexOf('\n')) >= 0) {
      const QString strLine = QString::fromUtf8(buffer.left(nEnd)).trimmed();
      buffer.remove(0, nEnd + 1);
      Command(strLine);
    }
  }
};

} // namespace

int main(int argc, char* argv[])
{
  QApplication app(argc, argv);
  VNRegisterParametersType();

  QString strFarm, strFtp, strServer, strUser, strPasswordFile;
  QStringList sltSet;
  bool bUserInfo = true;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i + 1 < args.size(); i += 2) {
    const QString& strArg = args.at(i);
    const QString& strValue = args.at(i + 1);
    if (strArg == QLatin1String("--farm"))
      strFarm = strValue;
    else if (strArg == QLatin1String("--ftp"))
      strFtp = strValue;
    else if (strArg == QLatin1String("--server"))
      strServer = strValue;
    else if (strArg == QLatin1String("--user"))
      strUser = strValue;
    else if (strArg == QLatin1String("--password-file"))
      strPasswordFile = strValue;
    else if (strArg == QLatin1String("--set"))
      sltSet << strValue;
    else if (strArg == QLatin1String("--no-userinfo"))
      bUserInfo = strValue == QLatin1String("no");
    else
      return Fail(QStringLiteral("unknown argument %1").arg(strArg));
  }
  if (strFarm.isEmpty() || strFtp.isEmpty() || strServer.isEmpty() || strUser.isEmpty() || strPasswordFile.isEmpty())
    return Fail(QStringLiteral("usage: --farm URL --ftp HOST:PORT --server ID --user NAME --password-file FILE"));

  const QDir folder(QCoreApplication::applicationDirPath());
  const QString strMain = folder.filePath(QStringLiteral("Conf/com.vns.zqclient.ini"));
  const QString strUsers = folder.filePath(QStringLiteral("Data/com.vns.users.ini"));
  {
    QSettings main(strMain, QSettings::IniFormat);
    main.setValue(QStringLiteral("vns.web.%1/server").arg(strServer), strFarm);
    main.setValue(QStringLiteral("vns.web/qnsserver"), strFarm + QStringLiteral("/quillnest"));
    main.setValue(QStringLiteral("vns.web.%1/qns").arg(strServer), strFarm + QStringLiteral("/quillnest"));
    main.setValue(QStringLiteral("vns.web/authserver"), strFarm + QStringLiteral("/auth"));
    main.setValue(QStringLiteral("vns.web.%1/ftpserver").arg(strServer), strFtp);
    QSettings users(strUsers, QSettings::IniFormat);
    users.setValue(QStringLiteral("vns.general/currentserver"), strServer);
    users.setValue(QStringLiteral("vns.transfer/type"), 0);
    for (const QString& strEntry : qAsConst(sltSet)) {
      const QString strKey = strEntry.section(QLatin1Char('='), 0, 0);
      const QString strValue = strEntry.section(QLatin1Char('='), 1);
      // The web addresses and the general options live in the main
      // configuration, the account's options in the users file.
      const bool bMain = strKey.startsWith(QLatin1String("vns.web")) ||
                         (strKey.startsWith(QLatin1String("vns.general/")) && !strKey.endsWith(QLatin1String("/currentserver")));
      (bMain ? main : users).setValue(strKey, strValue);
    }
  }

  Client client;
  client.bUserInfo = bUserInfo;
  client.strUsersFile = strUsers;
  VNParameters& properties = client.framework.Properties();
  properties.insert(QStringLiteral("app_path"), folder.path());
  properties.insert(QStringLiteral("main_config"), strMain);
  properties.insert(QStringLiteral("config"), strMain);
  properties.insert(QStringLiteral("default_config"), folder.filePath(QStringLiteral("Conf/com.vns.default.ini")));
  properties.insert(QStringLiteral("log_path"), folder.filePath(QStringLiteral("Logs")));
  properties.insert(QStringLiteral("plugin_path"), folder.filePath(QStringLiteral("Plugins")));
  const QStringList sltPlugins{QStringLiteral("com.vns.logger_1.0.0"),      QStringLiteral("com.vns.settings_2.0.0"),
                               QStringLiteral("com.vns.uiloader_1.0.0"),    QStringLiteral("com.vns.communication_1.0.0"),
                               QStringLiteral("com.vns.filewatcher_0.9.0"), QStringLiteral("com.vns.maya_1.1.1"),
                               QStringLiteral("com.vns.3dsmax_1.0.0"),      QStringLiteral("com.vns.filetransfer_0.9.0"),
                               QStringLiteral("com.vns.database_0.9.0"),    QStringLiteral("com.vns.rendercore_1.0.0")};
  if (!client.framework.Start(sltPlugins, folder.filePath(QStringLiteral("Plugins"))))
    return Fail(client.framework.ErrorString());
  client.pService = client.framework.Service<VNRenderCoreInterface>("VNRenderCoreInterface");
  client.pCommunication = client.framework.Service<VNCommunicationInterface>("VNCommunicationInterface");
  if (!client.pService || !client.pCommunication || client.pService->Init(properties) != VN_RET_OK)
    return Fail(QStringLiteral("the render core did not start"));
  VNRenderCore* pCore = client.Core();
  VNFileTransferInterface* pTransfer = pCore ? pCore->FileTransfer() : nullptr;
  if (!pTransfer)
    return Fail(QStringLiteral("no file-transfer service"));

  QObject::connect(pTransfer, &VNFileTransferInterface::DownloadProgress, &client,
                   [&client](QString strId, qlonglong, qlonglong) { client.Transferring(strId); });
  QObject::connect(pTransfer, &VNFileTransferInterface::Finish, &client, [&client](QString strId) {
    client.mapInFlight.remove(strId);
    VNDownloadMgr* pManager = client.Manager();
    if (!pManager)
      return;
    // Said from the download thread once the manager has handled this
    // result and the file is in place.
    QMetaObject::invokeMethod(
        pManager, [pManager, strId]() { SayWhenDelivered(pManager, strId); }, Qt::QueuedConnection);
  });
  QObject::connect(pTransfer, &VNFileTransferInterface::Error, &client, [&client](QString strId, QString strMsg) {
    client.mapInFlight.remove(strId);
    Say(QStringLiteral("failed %1 %2").arg(strId, strMsg));
  });
  QObject::connect(client.pService, &VNRenderCoreInterface::DownloadListChanged, &client, [&client]() {
    VNDownloadMgr* pManager = client.Manager();
    Say(QStringLiteral("changed %1").arg(pManager ? pManager->lstDownloadIndex.copy().join(QLatin1Char(',')) : QString()));
  });

  if (!client.SignIn(strUser, ReadPassword(strPasswordFile)))
    return Fail(QStringLiteral("sign-in failed"));
  Say(QStringLiteral("ready pid %1").arg(QCoreApplication::applicationPid()));

  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &client, [&client, &input]() {
    client.ReadInput();
    Q_UNUSED(input);
  });
  const int nCode = app.exec();
  Say(QStringLiteral("exit %1").arg(nCode));
  return nCode;
}
