#pragma once

#include "ruxo_c_pool.h"
#include "ruxo_c_request.h"

#include <faspmanager.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QVector>
#include <QWaitCondition>

#include <atomic>
#include <memory>

namespace RUXO {

// Receives the events of one FASP job and wakes the request that waits on it.
class AsperaCallBack
{
public:
  virtual ~AsperaCallBack() = default;
  virtual void _callback(Aspera::FaspManager::callback_event_e event, const Aspera::FaspManager::JobStats* job,
                         const Aspera::FaspManager::FileStats* file) = 0;
  virtual bool WaitSessionReady() = 0;
  virtual void SetSessionReady() = 0;
  virtual bool WaitFileDone() = 0;
  virtual void SetProgressTargets(double* rate, qint64* transferred, qint64* total, int* state) = 0;
};

class RUXO_C_EXPORT AsperaJobCallBack : public AsperaCallBack
{
public:
  // waitMs bounds the wait for the session and the silence while a file is
  // waited for.
  explicit AsperaJobCallBack(int waitMs);

  void _callback(Aspera::FaspManager::callback_event_e event, const Aspera::FaspManager::JobStats* job,
                 const Aspera::FaspManager::FileStats* file) override;
  bool WaitSessionReady() override;
  void SetSessionReady() override;
  bool WaitFileDone() override;
  void SetProgressTargets(double* rate, qint64* transferred, qint64* total, int* state) override;

  // The job's session has ended (stopped or failed); it will not come back.
  bool SessionEnded() const { return bSessionEnded; }

private:
  void sessionDown();

  QMutex targetLock; // guards the four targets and the writes through them
  double* pRate = nullptr;
  qint64* pTransferred = nullptr;
  qint64* pTotal = nullptr;
  int* pState = nullptr;

  bool bSessionReady = false; // guarded by sessionLock
  int nSessionWakeups = 0;    // guarded by sessionLock
  QMutex sessionLock;
  QWaitCondition sessionCondition;

  bool bFileDone = false; // guarded by fileLock
  bool bFileFailed = false; // guarded by fileLock: the job failed a file no wait has read yet
  int nFileWakeups = 0;   // guarded by fileLock
  QElapsedTimer lastActivity; // guarded by fileLock
  QMutex fileLock;
  QWaitCondition fileCondition;

  std::atomic<bool> bSessionEnded{false};
  const int waitMs;
};

// The two ends and the settings of a job.
struct RuxoAsperaXfer
{
  std::unique_ptr<Aspera::FaspManager::Location> source;
  std::unique_ptr<Aspera::FaspManager::Location> destination;
  std::unique_ptr<Aspera::FaspManager::XferParams> params;
};

// One FASP job; copies share the callback, the functor and the holder.
struct RuxoAsperaJob
{
  QString strJobId;
  RUXOCMDTYPE eType = RUXOCMD_UNKNOWN;
  RuxoTransConfig transConfig;
  QDateTime lastUsed;
  std::shared_ptr<AsperaJobCallBack> pCallback;
  std::shared_ptr<Aspera::FaspManager::CallbackFunctor<AsperaJobCallBack>> pFunctor;
  std::shared_ptr<RuxoAsperaXfer> pXfer;

  bool IsValid() const { return pCallback && pFunctor && pXfer && !strJobId.isEmpty(); }
};

// FASP jobs kept alive between requests, one per direction, host and port.
class RuxoAsperaJobPool : public RuxoPoolBase
{
  Q_OBJECT

public:
  // The longest wait for a session to come up, and for news of a file.
  static constexpr int DefaultWaitMs = 60000;

  explicit RuxoAsperaJobPool(int idleMs = DefaultIdleMs, int waitMs = DefaultWaitMs);
  ~RuxoAsperaJobPool() override;

  bool AscpFound() const { return bAscpFound; }
  bool ApplyJob(RuxoAsperaJob& job, const RuxoTransConfig& config);
  bool FreeJob(RuxoAsperaJob job);
  bool DestroyJob(RuxoAsperaJob& job);
  void AddFile(const QString& jobId, const QString& source, const QString& destination);
  void PauseAsperaJob(const QString& jobId);
  void CancelAsperaJob(const QString& jobId);
  void SetJobRate(RuxoAsperaJob& job, const RuxoAsperaConfig& config);

private Q_SLOTS:
  void _checkJobNolongerNeed();

private:
  void StartJob(RuxoAsperaJob& job, const RuxoTransConfig& config);
  void stopJob(const QString& jobId);

  Aspera::FaspManager::Manager* pManager = nullptr;
  bool bAscpFound = false;
  QVector<RuxoAsperaJob> jobs; // guarded by lock
  const int waitMs;
};

// Carries download or upload tasks of one queue as files of one FASP job.
class RuxoAsperaRequest : public RuxoRequestBase
{
  Q_OBJECT

public:
  RuxoAsperaRequest(const RuxoTransTask& task, RuxoPoolBase* pool, RuxoClientPrivate* owner);
  ~RuxoAsperaRequest() override;

  void run() override;

  void Startup() override;
  void Cleanup() override;
  void AttachPool() override;
  void ApplyRuxoParams(RuxoTransConfig& config, unsigned n) override;
  int BeginStop(qint64 nId, bool cancel) override;
  bool _applyConnector() override;
  bool _freeConnector() override;

private:
  bool carryTasks();
  void failurePath();
  void log(const char* level, const QString& text) override;

  RuxoAsperaJobPool* pPool;
  RuxoAsperaJob* pJob = nullptr; // guarded by requestLock
  QMutex requestLock;
};

} // namespace RUXO
