#pragma once

#include "ruxo_c.h"

#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <atomic>

namespace RUXO {

// Idle resources kept between requests, checked on a timer in the event loop
// of the thread that made the pool.
class RuxoPoolBase : public QObject
{
  Q_OBJECT

public:
  // How often the idle check runs, and how long a resource may stay idle.
  static constexpr int DefaultIdleMs = 60000;

  explicit RuxoPoolBase(int idleMs = DefaultIdleMs);
  ~RuxoPoolBase() override;

  // Ends connection attempts after the current one and refuses give-backs,
  // so that requests wind up quickly at shutdown.
  void Stop() { bRunning = false; }
  bool IsRunning() const { return bRunning; }

Q_SIGNALS:
  void RuxoConnectionChanged(QString subCenterId);

protected:
  std::atomic<bool> bRunning{true};
  QTimer checkTimer;
  QMutex lock;
  const int idleMs;
};

struct RuxoConnector
{
  int nSocket = -1;
  RuxoTransConfig transConfig;
  QDateTime lastUsed;
};

// Connected UDT sockets to RUXO servers, reused by server address and port.
class RuxoConnectorPool : public RuxoPoolBase
{
  Q_OBJECT

public:
  static constexpr int DefaultRetryPauseMs = 1000;

  // retryPauseMs: the step of the pauses between the attempts to connect,
  // one step after the first failure, two after the second and so on.
  explicit RuxoConnectorPool(int idleMs = DefaultIdleMs, int retryPauseMs = DefaultRetryPauseMs);
  ~RuxoConnectorPool() override;

  bool ApplyConnector(RuxoConnector& connector, const RuxoTransConfig& config);
  bool FreeConnector(RuxoConnector connector);
  int ConnectorCount();

private Q_SLOTS:
  void _checkConnectorBroken();

private:
  int ConnectSocket(const RuxoTransConfig& config);

  const int retryPauseMs;
  QMap<int, RuxoConnector> connectors; // guarded by lock
};

} // namespace RUXO
