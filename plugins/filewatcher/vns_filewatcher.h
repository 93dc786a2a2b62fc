#pragma once

#include "vns_filewatcherinterface.h"
#include "vns_lifecycle.h"
#include "vns_monitoroptions.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <memory>

class QThread;
class ctkPluginContext;
class VNCommunicationInterface;
class VNLoggerInterface;
class VNMonitorWorker;
class VNSettingsInterface;
class VNUiLoaderInterface;

// The watch-folder service: after a sign-in, CheckMonitor starts one monitor
// worker per monitor folder of the account, each on a thread of its own,
// and their reports leave through fileChangeList on this object. Lives on
// the GUI thread; RemoveFailedTask, ReleaseIndexFile and SceneLeft may come
// from any thread.
class VNFileWatcher : public VNFileWatcherInterface
{
  Q_OBJECT
  Q_INTERFACES(VNFileWatcherInterface VNBaseInterface)

public:
  VNFileWatcher();
  ~VNFileWatcher() override;

  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;
  int Launch(const QVariant& varInstance, const VNParameters& parameters) override;
  int Close(const QVariant& varInstance) override;

  void AddWatchPaths(QStringList sltPaths) override;
  void RemoveWatchPaths(QStringList sltPaths) override;
  void CheckMonitor() override;
  void RemoveFailedTask(QString strFile) override;
  void ReleaseIndexFile(QString strFile, bool bWait, QString strHolder) override;
  void SceneLeft(QString strScene) override;

  // The timing of the workers that CheckMonitor starts from now on.
  void SetMonitorOptions(const VNMonitorOptions& options) { m_monitorOptions = options; }

  // The folders of the running workers, in the order they were started.
  Q_INVOKABLE QStringList MonitorFolders() const;

signals:
  void monitorInitial();

public slots:
  void UpdateSettings();
  void TriggerSignInResponse(int nRet, QVariantMap mapData);
  void DirectoryChanged(QString strPath);
  // The account's folders are no longer to be watched once it signed out.
  void TriggerSignOutResponse(int nRet, QVariantMap mapData);

private:
  // The way a worker's reports reach fileChangeList; closed when the worker
  // is stopped, so that a worker left to end by itself reports nothing more
  // and never reaches this object once it is gone.
  struct ReportRelay;
  struct Monitor
  {
    QThread* pThread;
    VNMonitorWorker* pWorker;
    std::shared_ptr<ReportRelay> pRelay;
  };

  int AttachPlugins();
  // Stops every worker and waits for their threads, for at most the stop
  // wait ("vns.filewatcher/stopwaitms" of the main configuration, else the
  // monitor options'); a thread still busy then (a folder on a share that
  // hangs) ends by itself later and is deleted then.
  void StopMonitors();
  int StopWaitMs() const;
  // A time in ms from the main configuration, nFallback when unset, not a
  // number or below nMinimum.
  int MainMs(const QString& strKey, int nMinimum, int nFallback) const;
  // The monitor options, with the period of the look at other takers' busy
  // markers from "vns.filewatcher/markercheckms" of the main configuration
  // when it is set.
  VNMonitorOptions MonitorOptions() const;
  QVariant UsersValue(const QString& strKey) const;
  QString ProgramFolder() const;

  VNLifeCycle m_lifeCycle;
  ctkPluginContext* m_pContext = nullptr;
  QVariant m_varMainHandle;
  VNSettingsInterface* m_pSettings = nullptr;
  QVariant m_varUsersHandle;
  VNCommunicationInterface* m_pCommunication = nullptr;
  int m_nCommunication = -1;
  int m_nUiLoader = -1;
  VNUiLoaderInterface* m_pUiLoader = nullptr;
  VNLoggerInterface* m_pLogger = nullptr;
  VNParameters m_properties;
  QString m_strUserName;
  QFileSystemWatcher m_watcher;

  // Guards m_monitors: RemoveFailedTask reaches the workers from any thread.
  mutable QMutex m_monitorLock;
  QList<Monitor> m_monitors;
  VNMonitorOptions m_monitorOptions;
  // The relays of workers left running by StopMonitors (GUI thread only).
  QList<std::weak_ptr<ReportRelay>> m_leftRelays;
};
