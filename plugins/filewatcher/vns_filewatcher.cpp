#include "vns_filewatcher.h"

#include "vns_attach.h"
#include "vns_communicationinterface.h"
#include "vns_loggerinterface.h"
#include "vns_monitorworker.h"
#include "vns_settingsinterface.h"
#include "vns_uiloaderinterface.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTextCodec>
#include <QThread>

namespace {

const char* const PLUGIN_ID = "com.vns.filewatcher";
const char* const USERS_FILE = "com.vns.users.ini";

} // namespace

VNFileWatcher::VNFileWatcher()
{
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
}

VNFileWatcher::~VNFileWatcher()
{
  // The workers emit through this object: none may outlive it.
  StopMonitors();
  Uninit();
}

int VNFileWatcher::Init(const VNParameters& properties)
{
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

void VNFileWatcher::CheckMonitor()
{
  StopMonitors();
  if (m_strUserName.isEmpty())
    return;
  const QString strGroup = QStringLiteral("vns.account.%1/").arg(m_strUserName);
  QStringList folders = UsersValue(strGroup + QStringLiteral("monitorpath")).toStringList();
  // An empty entry would name the process's working folder.
  folders.removeAll(QString());
  if (folders.isEmpty())
    return;
  const int nPeriod = UsersValue(strGroup + QStringLiteral("checkinterval")).toInt();

  QMutexLocker locker(&m_monitorLock);
  for (const QString& strFolder : qAsConst(folders)) {
    QThread* pThread = new QThread();
    VNMonitorWorker* pWorker = new VNMonitorWorker(strFolder, nPeriod, m_monitorOptions);
    m_monitors.append(Monitor{pThread, pWorker});
    connect(this, SIGNAL(monitorInitial()), pWorker, SLOT(MonitorInitial()), Qt::UniqueConnection);
    // Reports leave through this object, from the worker's thread.
    connect(pWorker, SIGNAL(fileChangeList(QStringList, QString)), this, SIGNAL(fileChangeList(QStringList, QString)),
            Qt::DirectConnection);
    pWorker->moveToThread(pThread);
    // The worker goes on its own thread, as the thread ends.
    connect(pThread, SIGNAL(finished()), pWorker, SLOT(deleteLater()));
    pThread->start(QThread::InheritPriority);
  }
  locker.unlock();
  emit monitorInitial();
}

void VNFileWatcher::StopMonitors()
{
  QList<Monitor> monitors;
  {
    QMutexLocker locker(&m_monitorLock);
    monitors.swap(m_monitors);
  }
  for (const Monitor& monitor : qAsConst(monitors)) {
    monitor.pWorker->RequestStop();
    monitor.pThread->quit();
  }
  for (const Monitor& monitor : qAsConst(monitors)) {
    monitor.pThread->wait();
    delete monitor.pThread;
  }
}

QStringList VNFileWatcher::MonitorFolders() const
{
  QMutexLocker locker(&m_monitorLock);
  QStringList folders;
  for (const Monitor& monitor : m_monitors)
    folders.append(monitor.pWorker->Folder());
  return folders;
}

void VNFileWatcher::RemoveFailedTask(QString strFile)
{
  QMutexLocker locker(&m_monitorLock);
  for (const Monitor& monitor : qAsConst(m_monitors))
    QMetaObject::invokeMethod(monitor.pWorker, "RemoveFailedTask", Qt::QueuedConnection, Q_ARG(QString, strFile));
}

void VNFileWatcher::UpdateSettings() {}

void VNFileWatcher::TriggerSignInResponse(int nRet, QVariantMap mapData)
{
  if (nRet != 200)
    return;
  m_strUserName = mapData.value(QStringLiteral("username")).toString();
}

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
