#pragma once

#include "vns_lifecycle.h"
#include "vns_mayainterface.h"
#include "vns_mayaoptions.h"

#include <QAtomicPointer>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QSocketNotifier;
class QTimer;
class VNChildProcess;
class VNLoggerInterface;
class VNSettingsInterface;
class ctkPluginContext;

// The Maya service: finds the Maya installations (registry store and users
// file), has Maya analyse one scene at a time with a generated script and
// reports each job's result or failure once through error.
//
// The object lives on the GUI thread; Launch and Close come from the callers'
// threads. The supervised analysis and the settings it uses are guarded by
// m_lock; the check timer and the exit watch belong to the object's thread.
class VNMaya : public VNMayaInterface
{
  Q_OBJECT
  Q_INTERFACES(VNMayaInterface VNBaseInterface)

public:
  explicit VNMaya(const VNMayaOptions& options = VNMayaOptions());
  ~VNMaya() override;

  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;
  int Launch(const QVariant& varInstance, const VNParameters& parameters) override;
  int Close(const QVariant& varInstance) override;

  using VNMayaInterface::Close;
  using VNMayaInterface::Launch;

  // What a job id may hold: it names the analysis files.
  static bool IsValidJobId(const QString& strJobId);
  // The text of a MEL string literal holding strText.
  static QString MelString(const QString& strText);

public slots:
  int Launch(const QVariantHash& hshSceneInfo) override;
  void Close(const QString& strTaskId = QString()) override;
  QString GetSupportedRenderer() override;
  void AddAnalyzer(QString strGuid, QString strPath) override;

private slots:
  void UpdateSettings();
  void CheckRunningProcess();
  void CheckProcessFinish();
  void HandleProcessEnded();

private:
  int AttachPlugins();
  void DetachPlugins();
  void LoadSettings();
  void FindInstallations();
  void RefreshAnalyzers();
  QStringList InstallationNames() const;
  QString AnalyzerFile(const QString& strLocation) const;
  QString RegistryValue(const QString& strPath) const;
  QVariant MainValue(const QString& strKey) const;
  QVariant UsersValue(const QString& strKey) const;
  void SetUsersValue(const QString& strKey, const QVariant& value);

  QString ProgramFolder() const;
  QString AnalysisFolder() const;
  QStringList PrepareAnalysis(const QVariantHash& hshSceneInfo, const QString& strScriptFile,
                              const QString& strResultFile);
  void ArmSupervision(quint64 nGeneration);
  void FinishAnalysis(const QString& strReason, quint64 nGeneration);
  void ReportResult(const QString& strJobId, VN_SUBMIT_ERROR nError, const QString& strMsg,
                    std::unique_ptr<VNChildProcess> process);
  // Takes the recorded analysis out of the record (m_lock held) and ends
  // the next generation.
  std::unique_ptr<VNChildProcess> TakeAnalysisLocked();
  bool KillProcess(std::unique_ptr<VNChildProcess> process);
  qint64 Now() const;
  void Log(const QString& strText);

  const VNMayaOptions m_options;

  QAtomicPointer<VNLoggerInterface> m_pLogger;
  VNLifeCycle m_lifeCycle;
  VNParameters m_properties;
  VNSettingsInterface* m_pSettings = nullptr;
  QVariant m_varMainHandle;
  // Invalid when the users file could not be opened: reads give nothing,
  // writes are dropped.
  QVariant m_varUsersHandle;
  ctkPluginContext* m_pContext = nullptr;

  // m_lock guards everything below up to the supervision's own objects.
  mutable QMutex m_lock;
  QHash<QString, QString> m_analyzers;
  QString m_strScriptsFolder;
  QString m_strAnalyzerScript;
  bool m_bReanalyze = false;
  qint64 m_nTimeLimit = 0;
  bool m_bTimeoutSwitch = false;
  QString m_strProjectFolder;

  // The supervised analysis: recorded by Launch, cleared by its report or
  // by Close. Each record has a new generation, so a check, an exit watch
  // or a finish of an earlier one recognises that it is stale.
  quint64 m_nGeneration = 0;
  bool m_bRecorded = false;
  std::unique_ptr<VNChildProcess> m_pProcess;
  QString m_strJobId;
  QString m_strResultFile;
  QString m_strSceneFile;
  qint64 m_nStartTime = 0;

  // Owned by the object's thread.
  QTimer* m_pCheckTimer = nullptr;
  QSocketNotifier* m_pExitNotifier = nullptr;
  int m_nExitFd = -1;
  quint64 m_nArmedGeneration = 0;
};
