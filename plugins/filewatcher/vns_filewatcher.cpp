/*
 * Runs one folder monitor per configured folder of the signed-in account and passes the monitors'
 * reports on as a signal of the service. A sign-in reply stores the user name, CheckMonitor reads
 * that account's folders from the users settings, and a worker with a thread of its own starts for
 * each. Reports travel from the worker's thread through a relay that the service can close, while
 * requests to the workers are queued to them under the lock on the monitor list. Sign-out, a new
 * CheckMonitor and destruction go through StopMonitors, which waits a limited time and lets a
 * hanging thread outlive the service. Init has to attach the settings before accounts can be read.
 */
#include "vns_filewatcher.h"

#include "vns_accountname.h"
#include "vns_attach.h"
#include "vns_communicationinterface.h"
#include "vns_loggerinterface.h"
#include "vns_monitorworker.h"
#include "vns_settingsinterface.h"
#include "vns_uiloaderinterface.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTextCodec>
#include <QThread>

#include <algorithm>

namespace {

const char* const PLUGIN_ID = "com.vns.filewatcher";
const char* const USERS_FILE = "com.vns.users.ini";

} // namespace

// Shared by the monitor entry and the worker's connection, so it stays valid for a worker that
// outlives the service. It has its own mutex because the service's members may be gone by then.
struct VNFileWatcher::ReportRelay
{
  // Atomic so that StopMonitors can close the relay without waiting for the mutex, which a report
  // in progress holds.
  QAtomicInt nOpen{1};
  QMutex mutex; // guards pService; held while a report passes
  VNFileWatcher* pService = nullptr;

  void Report(const QStringList& sltFiles, const QString& strIndex, bool bTakenOver)
  {
    if (!nOpen.loadAcquire())
      return;
    // The state is tested again under the mutex because the relay may have been closed, or the
    // service detached, since the first test. Holding it through the emit keeps the service alive
    // until the signal call returns.
    QMutexLocker locker(&mutex);
    if (pService && nOpen.loadAcquire())
      emit pService->fileChangeList(sltFiles, strIndex, bTakenOver);
  }
};

VNFileWatcher::VNFileWatcher()
{
  // This sets the locale codec for the whole process, not just for this service.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
}

VNFileWatcher::~VNFileWatcher()
{
  // The workers report through this object: a worker still running after
  // the stop wait loses its way here before the object goes.
  StopMonitors();
  for (const std::weak_ptr<ReportRelay>& weak : qAsConst(m_leftRelays)) {
    if (const std::shared_ptr<ReportRelay> pRelay = weak.lock()) {
      // Taking the mutex waits for a report still passing through; after that the worker finds a
      // null pService and emits nothing. A relay whose weak pointer no longer locks has no worker
      // left to cut off.
      QMutexLocker locker(&pRelay->mutex);
      pRelay->pService = nullptr;
    }
  }
  Uninit();
}

int VNFileWatcher::Init(const VNParameters& properties)
{
  // A repeated call does no work. After a failed attach the flag stays unset, so a later call
  // tries the whole sequence again.
  if (m_lifeCycle.Initialized())
    return VN_RET_OK;
  m_pContext = VNPluginContext(properties);
  if (!m_pContext)
    return VN_RET_FAILED;
  m_properties = properties;
  if (AttachPlugins() != VN_RET_OK)
    return VN_RET_FAILED;
  m_lifeCycle.SetInitialized(true);
  return VN_RET_OK;
}

int VNFileWatcher::Uninit()
{
  // Clearing each pointer makes a second pass harmless, as when the destructor runs after an
  // explicit Uninit. The main handle is given back while the settings service is still up.
  if (m_pSettings) {
    m_pSettings->ReleaseInstance(m_varMainHandle);
    m_pSettings->Uninit();
    m_pSettings = nullptr;
  }
  if (m_pLogger) {
    m_pLogger->Uninit();
    m_pLogger = nullptr;
  }
  ReleaseInstance(m_lifeCycle.Instance());
  m_lifeCycle.SetInitialized(false);
  return VN_RET_OK;
}

int VNFileWatcher::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(parameters);
  bool bFirst = false;
  const int nRet = m_lifeCycle.Create(varInstance, &bFirst);
  if (bFirst)
    connect(&m_watcher, SIGNAL(directoryChanged(QString)), this, SLOT(DirectoryChanged(QString)),
            Qt::UniqueConnection);
  return nRet;
}

int VNFileWatcher::ReleaseInstance(const QVariant& varInstance)
{
  return m_lifeCycle.Release(varInstance);
}

int VNFileWatcher::Launch(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(parameters);
  return m_lifeCycle.Check(varInstance);
}

int VNFileWatcher::Close(const QVariant& varInstance)
{
  return m_lifeCycle.Check(varInstance);
}

QString VNFileWatcher::ProgramFolder() const
{
  const QString strFolder = m_properties.value(QStringLiteral("app_path")).toString();
  return strFolder.isEmpty() ? QCoreApplication::applicationDirPath() : strFolder;
}

// Attaches the services in a fixed order and stops at the first that fails. The pointer of a
// failed service is reset to null, so later null checks, such as those in Uninit, skip it.
int VNFileWatcher::AttachPlugins()
{
  m_pLogger = VNFindService<VNLoggerInterface>(m_pContext, "VNLoggerInterface");
  if (!VNStartService(m_pLogger, m_properties, nullptr)) {
    m_pLogger = nullptr;
    VNReportInvalid("com.vns.logger");
    return VN_RET_FAILED;
  }

  m_pSettings = VNFindService<VNSettingsInterface>(m_pContext, "VNSettingsInterface");
  QVariant varMain;
  if (!VNStartServiceHandle(m_pSettings, m_properties, varMain)) {
    m_pSettings = nullptr;
    VNReportInvalid("com.vns.settings");
    return VN_RET_FAILED;
  }
  m_varMainHandle = varMain;
  // Without a users file the monitor settings read as absent.
  QVariant varUsers;
  if (VNOpenUsersSettings(m_pSettings, ProgramFolder(), USERS_FILE, varUsers))
    m_varUsersHandle = varUsers;
  // Init can run again after Uninit; the unique connection keeps one settings update from arriving
  // twice.
  connect(m_pSettings, SIGNAL(SettingsUpdated()), this, SLOT(UpdateSettings()), Qt::UniqueConnection);

  m_pUiLoader = VNFindService<VNUiLoaderInterface>(m_pContext, "VNUiLoaderInterface");
  if (!VNStartService(m_pUiLoader, m_properties, &m_nUiLoader)) {
    m_pUiLoader = nullptr;
    VNReportInvalid("com.vns.uiloader");
    return VN_RET_FAILED;
  }

  m_pCommunication = VNFindService<VNCommunicationInterface>(m_pContext, "VNCommunicationInterface");
  if (!VNStartService(m_pCommunication, m_properties, &m_nCommunication)) {
    m_pCommunication = nullptr;
    VNReportInvalidModule(PLUGIN_ID, "com.vns.communication");
    return VN_RET_FAILED;
  }
  connect(m_pCommunication, SIGNAL(SignInResponse(int, QVariantMap)), this,
          SLOT(TriggerSignInResponse(int, QVariantMap)), Qt::UniqueConnection);
  connect(m_pCommunication, SIGNAL(SignOutResponse(int, QVariantMap)), this,
          SLOT(TriggerSignOutResponse(int, QVariantMap)), Qt::UniqueConnection);
  return VN_RET_OK;
}

// Returns an invalid value when there is no users file or no settings service; CheckMonitor then
// reads an empty folder list and starts nothing.
QVariant VNFileWatcher::UsersValue(const QString& strKey) const
{
  QVariant value;
  if (m_pSettings && m_varUsersHandle.isValid())
    m_pSettings->GetValue(value, m_varUsersHandle, strKey);
  return value;
}

void VNFileWatcher::AddWatchPaths(QStringList sltPaths)
{
  if (!sltPaths.isEmpty())
    m_watcher.addPaths(sltPaths);
}

void VNFileWatcher::RemoveWatchPaths(QStringList sltPaths)
{
  for (const QString& strPath : qAsConst(sltPaths)) {
    const QDir folder(strPath);
    if (!folder.exists()) {
      qDebug() << "Dir is not exists" << folder.absolutePath();
      continue;
    }
    m_watcher.removePath(strPath);
    QDirIterator it(strPath, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      const QFileInfo info = it.fileInfo();
      if (info.isDir() || info.suffix() == QLatin1String("txt"))
        m_watcher.removePath(info.filePath());
    }
  }
}

// Always rebuilds from nothing: the old workers are stopped first, so a missing user name or an
// empty folder list leaves no monitor running.
void VNFileWatcher::CheckMonitor()
{
  StopMonitors();
  if (m_strUserName.isEmpty())
    return;
  // For the user name "anna" the folders come from "vns.account.anna/monitorpath" and the period
  // from "vns.account.anna/checkinterval". An unset period reads as 0 and goes to the worker as it
  // is.
  const QString strGroup = QStringLiteral("vns.account.%1/").arg(m_strUserName);
  QStringList folders = UsersValue(strGroup + QStringLiteral("monitorpath")).toStringList();
  // An empty entry would name the process's working folder.
  folders.removeAll(QString());
  if (folders.isEmpty())
    return;
  const int nPeriod = UsersValue(strGroup + QStringLiteral("checkinterval")).toInt();
  const VNMonitorOptions options = MonitorOptions();

  QMutexLocker locker(&m_monitorLock);
  for (const QString& strFolder : qAsConst(folders)) {
    QThread* pThread = new QThread();
    VNMonitorWorker* pWorker = new VNMonitorWorker(strFolder, nPeriod, options);
    auto pRelay = std::make_shared<ReportRelay>();
    pRelay->pService = this;
    m_monitors.append(Monitor{pThread, pWorker, pRelay});
    // The connection type is settled when the signal is emitted. By then the worker has moved to
    // its thread, so MonitorInitial is queued and runs there, not on the GUI thread.
    connect(this, SIGNAL(monitorInitial()), pWorker, SLOT(MonitorInitial()), Qt::UniqueConnection);
    // Reports leave through this object, from the worker's thread; the
    // connection goes with the worker.
    connect(
        pWorker, &VNMonitorWorker::fileChangeList, pWorker,
        [pRelay](const QStringList& sltFiles, const QString& strIndex, bool bTakenOver) {
          pRelay->Report(sltFiles, strIndex, bTakenOver);
        },
        Qt::DirectConnection);
    pWorker->moveToThread(pThread);
    // The worker goes on its own thread, as the thread ends.
    connect(pThread, SIGNAL(finished()), pWorker, SLOT(deleteLater()));
    pThread->start(QThread::InheritPriority);
  }
  // Released before the emit because the mutex is not recursive: a slot called directly that asks
  // for MonitorFolders would block on it.
  locker.unlock();
  emit monitorInitial();
}

void VNFileWatcher::StopMonitors()
{
  QList<Monitor> monitors;
  {
    // Emptying the list under the lock lets the wait below run without it. Callers on other
    // threads then find no entry and cannot reach a worker that is about to be deleted.
    QMutexLocker locker(&m_monitorLock);
    monitors.swap(m_monitors);
  }
  // Once a thread has ended its worker is gone: its folder is read before.
  QStringList folders;
  for (const Monitor& monitor : qAsConst(monitors))
    folders.append(monitor.pWorker->Folder());
  // Closed first: from here on no report of these workers goes out.
  for (const Monitor& monitor : qAsConst(monitors)) {
    // RequestStop is called directly, since a busy worker would not get to a queued call; quit
    // only takes effect once control is back in the thread's event loop.
    monitor.pRelay->nOpen.storeRelease(0);
    monitor.pWorker->RequestStop();
    monitor.pThread->quit();
  }
  // One deadline covers all threads together: with a wait of 3000 ms and three hanging folders the
  // stop takes about 3000 ms, not 9000. A thread that has already ended is still recognised after
  // the deadline has passed.
  QDeadlineTimer deadline(StopWaitMs());
  // Relays expire once their worker and its connection are gone; dropping them here keeps the list
  // from growing with each stop.
  m_leftRelays.erase(std::remove_if(m_leftRelays.begin(), m_leftRelays.end(),
                                    [](const std::weak_ptr<ReportRelay>& weak) { return weak.expired(); }),
                     m_leftRelays.end());
  for (int i = 0; i < monitors.size(); ++i) {
    const Monitor& monitor = monitors.at(i);
    if (monitor.pThread->wait(deadline)) {
      delete monitor.pThread;
      continue;
    }
    // The worker goes with its thread's end (deleteLater on finished), the
    // thread object after it; nothing here touches either again.
    qInfo().noquote() << QStringLiteral("monitor of %1 still busy, left to end by itself").arg(folders.at(i));
    connect(monitor.pThread, &QThread::finished, monitor.pThread, &QObject::deleteLater);
    // It may have ended between the wait and the connection.
    if (monitor.pThread->isFinished())
      monitor.pThread->deleteLater();
    // Kept only weakly: the worker's connection owns the relay from here on, and the destructor
    // needs it just to detach the service.
    m_leftRelays.append(monitor.pRelay);
  }
}

// With a minimum of 1, a stored "250" gives 250, while "0", "abc" or a missing entry gives
// nFallback.
int VNFileWatcher::MainMs(const QString& strKey, int nMinimum, int nFallback) const
{
  QVariant value;
  if (m_pSettings && m_varMainHandle.isValid())
    m_pSettings->GetValue(value, m_varMainHandle, strKey);
  bool bOk = false;
  const int nMs = value.toInt(&bOk);
  return bOk && nMs >= nMinimum ? nMs : nFallback;
}

VNMonitorOptions VNFileWatcher::MonitorOptions() const
{
  VNMonitorOptions options = m_monitorOptions;
  options.nMarkerCheckMs = MainMs(QStringLiteral("vns.filewatcher/markercheckms"), 1, options.nMarkerCheckMs);
  return options;
}

int VNFileWatcher::StopWaitMs() const
{
  // Zero is accepted here, unlike for the marker period: threads that have not ended yet are then
  // left to themselves at once.
  return MainMs(QStringLiteral("vns.filewatcher/stopwaitms"), 0, m_monitorOptions.nStopWaitMs);
}

QStringList VNFileWatcher::MonitorFolders() const
{
  QMutexLocker locker(&m_monitorLock);
  QStringList folders;
  for (const Monitor& monitor : m_monitors)
    folders.append(monitor.pWorker->Folder());
  return folders;
}

// The lock keeps the listed workers alive while the call is posted. Each worker handles it later
// on its own thread, so the caller never waits for a slow folder.
void VNFileWatcher::RemoveFailedTask(QString strFile)
{
  QMutexLocker locker(&m_monitorLock);
  for (const Monitor& monitor : qAsConst(m_monitors))
    QMetaObject::invokeMethod(monitor.pWorker, "RemoveFailedTask", Qt::QueuedConnection, Q_ARG(QString, strFile));
}

// Goes to every worker, since the service does not work out here which folder the file belongs to.
void VNFileWatcher::ReleaseIndexFile(QString strFile, bool bWait, QString strHolder)
{
  QMutexLocker locker(&m_monitorLock);
  for (const Monitor& monitor : qAsConst(m_monitors))
    QMetaObject::invokeMethod(monitor.pWorker, "ReleaseIndexFile", Qt::QueuedConnection, Q_ARG(QString, strFile),
                              Q_ARG(bool, bWait), Q_ARG(QString, strHolder));
}

void VNFileWatcher::SceneLeft(QString strScene)
{
  QMutexLocker locker(&m_monitorLock);
  for (const Monitor& monitor : qAsConst(m_monitors))
    QMetaObject::invokeMethod(monitor.pWorker, "SceneLeft", Qt::QueuedConnection, Q_ARG(QString, strScene));
}

void VNFileWatcher::UpdateSettings() {}

// Only records the name; monitors start with the next CheckMonitor. A refused sign-in or an
// unusable name leaves the previous name and its running workers in place.
void VNFileWatcher::TriggerSignInResponse(int nRet, QVariantMap mapData)
{
  if (nRet != 200)
    return;
  // The monitor folders are read from the account's group: a name that
  // would reach another account's group changes nothing.
  if (!VNIsUsableAccountName(mapData.value(QStringLiteral("username")).toString())) {
    qDebug() << "[com.vns.filewatcher] Sign-in reply names no usable account";
    return;
  }
  m_strUserName = mapData.value(QStringLiteral("username")).toString();
}

// Stops the workers whatever the reply's status is. With the name cleared, a later CheckMonitor
// starts nothing until another sign-in succeeds.
void VNFileWatcher::TriggerSignOutResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(nRet);
  Q_UNUSED(mapData);
  StopMonitors();
  m_strUserName.clear();
}

void VNFileWatcher::DirectoryChanged(QString strPath)
{
  Q_UNUSED(strPath);
}
