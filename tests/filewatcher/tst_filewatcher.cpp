#include "vns_communicationinterface.h"
#include "vns_farmservice.h"
#include "vns_filewatcher.h"
#include "vns_settingsinterface.h"
#include "vns_testframework.h"
#include "vns_signalwait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QSemaphore>
#include <QFile>
#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

const char* const USER_NAME = "ann";
const char* const PASSWORD = "pw-Watch5!";
const int REPLY_WAIT_MS = 20000;

// The services the file watcher attaches, in an in-process framework
// against the local render-farm service, with two monitor folders
// configured for the account; the file-watcher plugin itself on request.
class WatchFixture
{
public:
  bool Start(bool bWithPlugin)
  {
    if (!m_farm.Start() ||
        !m_farm.Reset(QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", USER_NAME}, {"password", PASSWORD}}}}}))
      return Fail("farm: " + m_farm.ErrorString());
    {
      QSettings users(UsersFile(), QSettings::IniFormat);
      users.setValue("vns.general/currentserver", "s1");
      users.setValue(QStringLiteral("vns.account.%1/monitorpath").arg(USER_NAME), QStringList{Folder(0), Folder(1)});
      users.setValue(QStringLiteral("vns.account.%1/checkinterval").arg(USER_NAME), 1000);
      QSettings main(m_framework.Properties().value("main_config").toString(), QSettings::IniFormat);
      main.setValue("vns.web.s1/server", m_farm.WebUrl());
      main.setValue("vns.web/qnsserver", m_farm.StorageUrl());
      main.setValue("vns.web.s1/qns", m_farm.StorageUrl());
      main.setValue("vns.web/authserver", m_farm.AuthUrl());
    }
    QStringList plugins{"com.vns.logger_1.0.0", "com.vns.settings_2.0.0", "com.vns.uiloader_1.0.0",
                        "com.vns.communication_1.0.0"};
    if (bWithPlugin)
      plugins.append("com.vns.filewatcher_0.9.0");
    if (!m_framework.Start(plugins))
      return Fail(m_framework.ErrorString());
    m_pCommunication = m_framework.Service<VNCommunicationInterface>("VNCommunicationInterface");
    m_pSettings = m_framework.Service<VNSettingsInterface>("VNSettingsInterface");
    if (!m_pCommunication || !m_pSettings || m_pSettings->Init(m_framework.Properties()) != VN_RET_OK)
      return Fail("a service is missing");
    return true;
  }

  QString UsersFile() const { return m_framework.ProgramFolder() + "/Data/com.vns.users.ini"; }
  QString Folder(int i) const { return m_folders.path() + QStringLiteral("/watch %1").arg(i); }
  // Writes one index file below monitor folder i and returns its path.
  QString Drop(int i, const QString& strName, const QString& strLine) const
  {
    const QString strFolder = Folder(i) + "/2019_06_10/_txtIndex";
    QDir().mkpath(strFolder);
    QFile file(strFolder + "/.writing");
    file.open(QIODevice::WriteOnly);
    file.write(strLine.toUtf8());
    file.close();
    file.rename(strFolder + "/" + strName);
    return strFolder + "/" + strName;
  }
  void SetMonitorPaths(const QStringList& folders)
  {
    QSettings(UsersFile(), QSettings::IniFormat)
        .setValue(QStringLiteral("vns.account.%1/monitorpath").arg(USER_NAME), folders);
  }

  bool SignIn()
  {
    VNThreadSignalSpy spy(m_pCommunication, SIGNAL(SignInResponse(int, QVariantMap)));
    m_pCommunication->SignIn(1, VNParameters{{"username", USER_NAME}, {"password", PASSWORD}});
    if (!VNWaitForSignal(spy, REPLY_WAIT_MS) || spy.At(0).at(0).toInt() != 200)
      return Fail("sign-in failed");
    m_strToken = spy.At(0).at(1).toMap().value("data").toMap().value("token").toString();
    // The watcher connected before the spy: its queued call is delivered.
    QCoreApplication::processEvents();
    return true;
  }
  bool SignOut()
  {
    VNThreadSignalSpy spy(m_pCommunication, SIGNAL(SignOutResponse(int, QVariantMap)));
    m_pCommunication->SignOut(1, VNParameters{{"username", USER_NAME}, {"token", m_strToken}});
    if (!VNWaitForSignal(spy, REPLY_WAIT_MS))
      return Fail("no sign-out reply");
    QCoreApplication::processEvents();
    return true;
  }

  VNTestFramework& Framework() { return m_framework; }
  QString ErrorString() const { return m_strError; }

private:
  bool Fail(const QString& strError)
  {
    m_strError = strError;
    return false;
  }

  VNFarmService m_farm;
  QTemporaryDir m_folders;
  VNTestFramework m_framework;
  VNCommunicationInterface* m_pCommunication = nullptr;
  VNSettingsInterface* m_pSettings = nullptr;
  QString m_strToken;
  QString m_strError;
};

QStringList MonitorFolders(QObject* pService)
{
  QStringList folders;
  QMetaObject::invokeMethod(pService, "MonitorFolders", Qt::DirectConnection, Q_RETURN_ARG(QStringList, folders));
  return folders;
}

} // namespace

class TestFileWatcher : public QObject
{
  Q_OBJECT

private slots:
  void lifeCycle();
  void monitorsFollowAccount();
  void removeFailedTaskReportsAgain();
  void busyMonitorLeftToEnd();
};

void TestFileWatcher::lifeCycle()
{
  WatchFixture fixture;
  QVERIFY2(fixture.Start(true), qPrintable(fixture.ErrorString()));
  auto* pService = fixture.Framework().Service<VNFileWatcherInterface>("VNFileWatcherInterface");
  QVERIFY(pService);
  QVERIFY(pService->qt_metacast("VNBaseInterface"));
  QVERIFY(pService->qt_metacast("VNFileWatcher"));
  QVariant varInstance;
  QCOMPARE(pService->CreateInstance(varInstance, VNParameters()), int(VN_RET_NOT_INITIALIZED));
  QCOMPARE(pService->Launch(1, VNParameters()), int(VN_RET_NOT_INITIALIZED));
  QCOMPARE(pService->Init(VNParameters()), int(VN_RET_FAILED));
  QCOMPARE(pService->Init(fixture.Framework().Properties()), int(VN_RET_OK));
  QCOMPARE(pService->CreateInstance(varInstance, VNParameters()), int(VN_RET_OK));
  QCOMPARE(varInstance.toInt(), 1);
  QCOMPARE(pService->Launch(2, VNParameters()), int(VN_RET_INVALID_INSTANCE));
  QCOMPARE(pService->Close(1), int(VN_RET_OK));
  QCOMPARE(pService->ReleaseInstance(1), int(VN_RET_OK));
  QCOMPARE(pService->ReleaseInstance(1), int(VN_RET_OK));
  QCOMPARE(pService->CreateInstance(varInstance, VNParameters()), int(VN_RET_OK));
  QCOMPARE(varInstance.toInt(), 1);
}

void TestFileWatcher::monitorsFollowAccount()
{
  WatchFixture fixture;
  QVERIFY2(fixture.Start(true), qPrintable(fixture.ErrorString()));
  auto* pService = fixture.Framework().Service<VNFileWatcherInterface>("VNFileWatcherInterface");
  QVERIFY(pService);
  QCOMPARE(pService->Init(fixture.Framework().Properties()), int(VN_RET_OK));

  // Nobody signed in: no account, no folders.
  pService->CheckMonitor();
  QCOMPARE(MonitorFolders(pService), QStringList());

  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  const QVariantMap refused{{"username", "bob"}};
  QMetaObject::invokeMethod(pService, "TriggerSignInResponse", Q_ARG(int, 401), Q_ARG(QVariantMap, refused));
  // A reply naming "bob/" would read bob's (empty) folders in place of ours.
  const QVariantMap slashed{{"username", "bob/"}};
  QMetaObject::invokeMethod(pService, "TriggerSignInResponse", Q_ARG(int, 200), Q_ARG(QVariantMap, slashed));
  pService->CheckMonitor();
  QCOMPARE(MonitorFolders(pService), (QStringList{fixture.Folder(0), fixture.Folder(1)}));

  // Each folder's reports come from a thread of its own, and two may come at
  // once: they are counted under a lock (a signal spy takes them unguarded).
  QMutex lock;
  QHash<QString, QThread*> reportThreads; // index file -> thread that reported it
  int nReports = 0;
  QObject::connect(
      pService, &VNFileWatcherInterface::fileChangeList, pService,
      [&](const QStringList& sltFiles, const QString&) {
        QMutexLocker locker(&lock);
        reportThreads.insert(sltFiles.last(), QThread::currentThread());
        ++nReports;
      },
      Qt::DirectConnection);
  const auto reports = [&] {
    QMutexLocker locker(&lock);
    return nReports;
  };
  const QString strFirst = fixture.Drop(0, "a.txt", "/p/a_0004.ass");
  const QString strSecond = fixture.Drop(1, "b.txt", "/p/b_0001.ass");
  QTRY_COMPARE_WITH_TIMEOUT(reports(), 2, 20000);
  {
    QMutexLocker locker(&lock);
    QVERIFY(reportThreads.contains(strFirst) && reportThreads.contains(strSecond));
    QVERIFY(reportThreads.value(strFirst) != reportThreads.value(strSecond));
    QVERIFY(reportThreads.value(strFirst) != QThread::currentThread());
    QVERIFY(reportThreads.value(strSecond) != QThread::currentThread());
  }

  // Again: one worker per folder. Without folders: none.
  pService->CheckMonitor();
  QCOMPARE(MonitorFolders(pService), (QStringList{fixture.Folder(0), fixture.Folder(1)}));
  fixture.SetMonitorPaths(QStringList());
  QSignalSpy initial(pService, SIGNAL(monitorInitial()));
  pService->CheckMonitor();
  QCOMPARE(MonitorFolders(pService), QStringList());
  QCOMPARE(initial.size(), 0);

  // Signing out stops the scan of the account's folders for good.
  fixture.SetMonitorPaths(QStringList{fixture.Folder(1)});
  pService->CheckMonitor();
  QCOMPARE(MonitorFolders(pService), QStringList{fixture.Folder(1)});
  QVERIFY2(fixture.SignOut(), qPrintable(fixture.ErrorString()));
  QCOMPARE(MonitorFolders(pService), QStringList());
  pService->CheckMonitor();
  QCOMPARE(MonitorFolders(pService), QStringList());
}

void TestFileWatcher::removeFailedTaskReportsAgain()
{
  WatchFixture fixture;
  QVERIFY2(fixture.Start(false), qPrintable(fixture.ErrorString()));
  fixture.SetMonitorPaths(QStringList{fixture.Folder(0)});
  VNFileWatcher service;
  std::atomic<qint64> nClockOffset{0}; // seconds the marker clock runs ahead
  VNMonitorOptions options;
  options.nMarkerCheckMs = 200;
  options.nMarkerRefreshMs = 200;
  options.fnNow = [&nClockOffset] { return QDateTime::currentDateTime().addSecs(nClockOffset.load()); };
  service.SetMonitorOptions(options);
  QCOMPARE(service.Init(fixture.Framework().Properties()), int(VN_RET_OK));
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));
  // The monitor's thread reports.
  VNThreadSignalSpy spy(&service, SIGNAL(fileChangeList(QStringList, QString, bool)));
  service.CheckMonitor();
  const QString strIndex = fixture.Drop(0, "a.txt", "/p/a_0001.ass");
  QVERIFY(VNWaitForSignal(spy, 20000));

  // The submission pipeline gives the task up from its own thread.
  std::thread caller([&service, &strIndex] { service.RemoveFailedTask(strIndex); });
  caller.join();
  // Until the worker has forgotten the marker it keeps it fresh, whatever
  // the clock says; from then on the next jump of the clock makes it stale.
  for (int i = 0; i < 10 && spy.Count() < 2; ++i) {
    nClockOffset += 301;
    spy.wait(3000);
  }
  QCOMPARE(spy.Count(), 2);
  QCOMPARE(spy.At(1).at(0).toStringList().last(), strIndex);
  // Taken again from its stale marker: the report says that whoever held it
  // went silent, so that the render core searches before it sends.
  QCOMPARE(spy.At(0).at(2).toBool(), false);
  QCOMPARE(spy.At(1).at(2).toBool(), true);
}

// A monitor whose thread is stuck (here in the handler of its report, as on
// a folder share that hangs) holds up a sign-out no longer than the stop
// wait; its thread ends by itself later and goes then.
void TestFileWatcher::busyMonitorLeftToEnd()
{
  WatchFixture fixture;
  QVERIFY2(fixture.Start(false), qPrintable(fixture.ErrorString()));
  fixture.SetMonitorPaths(QStringList{fixture.Folder(0)});
  VNFileWatcher service;
  VNMonitorOptions options;
  options.nStopWaitMs = 300;
  service.SetMonitorOptions(options);
  QCOMPARE(service.Init(fixture.Framework().Properties()), int(VN_RET_OK));
  QVERIFY2(fixture.SignIn(), qPrintable(fixture.ErrorString()));

  QSemaphore inside;
  QSemaphore release;
  std::atomic<QThread*> pBusy{nullptr};
  QObject::connect(
      &service, &VNFileWatcherInterface::fileChangeList, &service,
      [&](const QStringList&, const QString&) {
        pBusy = QThread::currentThread();
        inside.release();
        // Bounded, so that a wait without limit shows as a slow stop.
        release.tryAcquire(1, 20000);
      },
      Qt::DirectConnection);
  service.CheckMonitor();
  fixture.Drop(0, "a.txt", "/p/a_0001.ass");
  QVERIFY(inside.tryAcquire(1, 20000));
  const QPointer<QThread> pThread(pBusy.load());

  QElapsedTimer stop;
  stop.start();
  QMetaObject::invokeMethod(&service, "TriggerSignOutResponse", Qt::DirectConnection, Q_ARG(int, 200),
                            Q_ARG(QVariantMap, QVariantMap()));
  QVERIFY2(stop.elapsed() < 5000, qPrintable(QString::number(stop.elapsed())));
  QCOMPARE(MonitorFolders(&service), QStringList());
  QVERIFY(pThread);

  release.release();
  QTRY_VERIFY_WITH_TIMEOUT(pThread.isNull(), 20000);
}

QTEST_MAIN(TestFileWatcher)
#include "tst_filewatcher.moc"
