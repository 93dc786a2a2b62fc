#pragma once

#include "ruxo_c.h"

#include <QLibrary>
#include <QMutex>
#include <QObject>
#include <QRunnable>

#include <atomic>
#include <memory>

namespace RUXO_CCC {
class RuxoCcc;
}

namespace RUXO {

class RuxoBase;
class RuxoClientPrivate;
class RuxoPoolBase;
class RuxoConnectorPool;
class RuxoRequestBase;
struct RuxoConnector;

// The operator name of a type, as the protocol handler takes it.
QString RuxoOperatorName(int type);
// The verification text of a verify mode.
QString RuxoVerifyText(int mode);
// Writes a request's line to the root category at the named level
// ("error", "warn", "info", anything else debug).
void RuxoLogLine(const char* level, const QString& line);
// The task as request and scheduler log lines describe it.
QString RuxoTaskDescription(const RuxoTransTask& task, bool withAddress);
// Closes the socket a stop of request handed back (RuxoRequestBase::BeginStop),
// logging as the request does; -1: nothing to close.
void RuxoCloseStopped(int socket, const RuxoRequestBase* request, bool cancel);

// Carries the tasks of one queue, one after another, on one pool thread.
class RuxoRequestBase : public QObject, public QRunnable
{
  Q_OBJECT

public:
  RuxoRequestBase(const RuxoTransTask& task, RuxoPoolBase* pool, RuxoClientPrivate* owner);
  ~RuxoRequestBase() override;

  virtual void Startup() = 0;
  virtual void Cleanup() = 0;
  virtual void AttachPool() = 0;
  virtual RUXOCMDTYPE GetType();
  virtual RuxoTransTask GetTask();
  virtual int GetSocket();
  virtual RuxoProgress GetProgress();
  virtual void ResetProgress();
  // The byte count a report of task nId shows: never less than an earlier
  // report of it showed. False when the request has moved on from nId.
  bool HoldReported(qint64 nId, qint64& transferred);
  // The most bytes a report of the current task has shown.
  qint64 Reported();
  virtual void ApplyRuxoParams(RuxoTransConfig& config, unsigned n);
  // Pauses or cancels task nId. The request's connection is closed at once,
  // which ends whatever wait its run is in; the close may wait a while (up
  // to a second) for the peer to take the stop in.
  void BeginPause(qint64 nId);
  void BeginCancel(qint64 nId);
  // The same, except that the socket whose close ends the run's waits is
  // handed back to the caller to close (-1 for none): stops of several
  // requests need not wait for those closes one after another, and the
  // caller need not wait for them at all.
  virtual int BeginStop(qint64 nId, bool cancel) = 0;
  // A pause or cancel that reached the request after its run had read its
  // state for the last time (RUXO_STATE_PAUSING or RUXO_STATE_CANCELLING, 0
  // for none): the run reported no end for it, the owner does when it takes
  // the request back.
  int StopAfterRun();
  // Whether the run is over and a pause or cancel ended it: the request
  // still lists its task until the owner takes it back, but carries it no
  // further, and a resume of the task is not a duplicate of it.
  bool StoppedAndOver();
  virtual bool _applyConnector() = 0;
  virtual bool _freeConnector() = 0;

  // Why the last run failed; empty when it did not, or could not tell.
  QString LastError();
  // Whether task nId has been carried to its end by this request, which
  // still shows it until it takes its next task or quits.
  bool HasFinished(qint64 nId) const { return nFinishedId == nId; }

Q_SIGNALS:
  void SigQuit(RUXO::RuxoRequestBase* request);
  void SigFinished(RuxoTransTask task, bool success);
  void SigCancelEnd(QList<RuxoTransTask> tasks, RUXOCMDTYPE type, bool found);
  void SigPauseEnd(QList<RuxoTransTask> tasks, RUXOCMDTYPE type, bool found);
  void SigListDirEnd(QMap<QString, QString> listing, RuxoTransTask task);

public Q_SLOTS:
  virtual void OnRuxoConnectionChanged(QString subCenterId);

protected:
  enum class StopMark
  {
    Refused,  // a stop of that kind (or a cancel) is under way, or the task ended
    AfterRun, // the run is over: the owner reports the stop (StopAfterRun)
    Marked    // the run ends for it and reports it (endRun)
  };

  int status();
  void addStatus(int bits);
  bool interrupted();
  // Marks a pause or cancel of the current task; a stop the run ends for
  // also takes the task's retry away. bits: the state after the mark.
  StopMark markStop(bool cancel, int& bits);
  // The run's last look at its state: whatever stop it reads it reports
  // (SigCancelEnd or SigPauseEnd), one that comes later finds the run over.
  // Ends with SigQuit.
  void endRun();
  // The next task and a fresh state in one step: a stop that finds the
  // request on the next task is not cleared afterwards.
  void takeNext(const RuxoTransTask& next);
  virtual void log(const char* level, const QString& text) = 0;

  void setLastError(const QString& error);
  // Reports the task done (SigFinished).
  void reportFinished(const RuxoTransTask& finished);
  // New settings for the current task; the caller holds taskLock. The retry
  // members stay the task's own: nRetryLeft counts its attempts, and bRetry
  // is what the run, a pause or a cancel decided, which the owner reads once
  // the request has quit.
  void adoptConfig(const RuxoTransConfig& config);

  std::atomic<bool> bAlive{true};
  int nMethod = 0;
  RUXOCMDTYPE eType;
  RuxoTransTask task;
  RuxoProgress progress;
  qint64 nReported = 0; // guarded by taskLock: the most bytes a report of the task showed
  RuxoClientPrivate* owner;
  std::atomic<bool> bSwitchMethod{false};
  std::atomic<qint64> nFinishedId{-1}; // the last task reported done
  QMutex taskLock; // guards task and progress against the owner's getters
  QString lastError; // guarded by taskLock
  // The run's state (RUXO_STATE_ bits), written under statusLock.
  std::atomic<int> nStatus{0};
  bool bRunOver = false;  // guarded by statusLock: the run has read nStatus for the last time
  int nStopAfterRun = 0;  // guarded by statusLock
  QMutex statusLock;
};

// The RUXO request: a pooled UDT connection and the protocol handler.
class RuxoRequest : public RuxoRequestBase
{
  Q_OBJECT

public:
  RuxoRequest(const RuxoTransTask& task, RuxoPoolBase* pool, RuxoClientPrivate* owner);
  ~RuxoRequest() override;

  void run() override;

  void Startup() override;
  void Cleanup() override;
  void AttachPool() override;
  int GetSocket() override;
  RuxoProgress GetProgress() override;
  void ApplyRuxoParams(RuxoTransConfig& config, unsigned n) override;
  int BeginStop(qint64 nId, bool cancel) override;
  bool _applyConnector() override;
  bool _freeConnector() override;

protected Q_SLOTS:
  void SlotProcessPause();
  void SlotProcessCancel();
  void SlotListDir(QMap<QString, QString> listing);

private:
  // Bounds the waits for the server's answers on the held socket to the
  // task's setting.
  void boundReplies();
  bool protocolParamStep();
  bool protocolAckStep();
  bool handlerStep();
  bool sendReturn();
  void stopFromPeer(bool cancel);
  // Hands the peer's pause and cancel of the held connection to this request
  // (listen) and stops that (unlisten); see PeerRelay.
  void listenToPeer(RUXO_CCC::RuxoCcc* ccc);
  void unlistenToPeer();
  void log(const char* level, const QString& text) override;

  class PeerRelay;

  QLibrary* library = nullptr;
  RuxoBase* (*createHandler)() = nullptr;
  void (*destroyHandler)(RuxoBase*) = nullptr;
  RUXO_CCC::RuxoCcc* pCcc = nullptr;   // guarded by connectionLock
  RuxoConnector* pConnector = nullptr; // guarded by connectionLock
  RuxoConnectorPool* pPool;
  RuxoBase* pHandler = nullptr;
  QMutex connectionLock;
  std::shared_ptr<PeerRelay> peerRelay;
  QMetaObject::Connection peerPause;  // guarded by connectionLock
  QMetaObject::Connection peerCancel; // guarded by connectionLock
  // A listing's local folder: the destination joined with the listed
  // folder's name; the entries land below it. Guarded by taskLock.
  QString listFolder;
};

} // namespace RUXO
