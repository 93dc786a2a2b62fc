/*
 * Keeps open UDT connections so that a later request to the same server and port can reuse one
 * instead of connecting anew. A connector leaves the pool when it is applied and comes back when
 * it is freed; a timer closes those that sit idle too long. The map is guarded by lock, while
 * connecting, pausing and closing happen outside it. The base class only sets the timer's
 * interval, and the derived pool connects and starts the timer.
 */
#include "ruxo_c_pool.h"

#include <ruxo_ccc_factory.h>

#include <log4cpp/Category.hh>

#include <QThread>

#include <udt/udt.h>

#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>

namespace RUXO {

namespace {

// Shared by all pools of the process. An attempt that fails at the name lookup or at socket
// creation counts only in the total, so with one such attempt, one refused and one good the line
// shows total 3, failure 1, success 1.
std::atomic<int> s_attempts{0};
std::atomic<int> s_failures{0};
std::atomic<int> s_successes{0};

void printCounters()
{
  std::printf("UDT::connect: +-+-+-+-+-+total(%d) failure(%d) success(%d)  +-+-+-+-+-+ \n", s_attempts.load(),
              s_failures.load(), s_successes.load());
  std::fflush(stdout);
}

} // namespace

RuxoPoolBase::RuxoPoolBase(int idle)
  : idleMs(idle)
{
  checkTimer.setInterval(idleMs);
}

RuxoPoolBase::~RuxoPoolBase() = default;

RuxoConnectorPool::RuxoConnectorPool(int idle, int retryPause)
  : RuxoPoolBase(idle)
  , retryPauseMs(retryPause)
{
  UDT::startup();
  connect(&checkTimer, &QTimer::timeout, this, &RuxoConnectorPool::_checkConnectorBroken, Qt::QueuedConnection);
  checkTimer.start();
}

RuxoConnectorPool::~RuxoConnectorPool()
{
  bRunning = false;
  checkTimer.stop();
  // Idle connections are closed here rather than left to the transport's
  // cleanup, so the servers see them go at once.
  QMap<int, RuxoConnector> idle;
  {
    QMutexLocker locker(&lock);
    idle.swap(connectors);
  }
  for (const RuxoConnector& connector : qAsConst(idle))
    UDT::close(connector.nSocket);
  UDT::cleanup();
}

bool RuxoConnectorPool::ApplyConnector(RuxoConnector& connector, const RuxoTransConfig& config)
{
  {
    QMutexLocker locker(&lock);
    for (auto it = connectors.begin(); it != connectors.end(); ++it) {
      const RuxoConfig& held = it.value().transConfig.ruxoConfig;
      if (held.strServer == config.ruxoConfig.strServer && held.strPort == config.ruxoConfig.strPort) {
        connector = it.value();
        connectors.erase(it);
        break;
      }
    }
  }
  if (connector.nSocket == UDT::INVALID_SOCK) {
    connector.transConfig = config;
    int attempts = 0;
    do {
      // The pause grows with each attempt: with retryPauseMs at 1000, five failed attempts sleep
      // 1000, 2000, 3000 and 4000 ms, 10000 in all. Without bRetry there is a single attempt.
      if (attempts > 0)
        QThread::msleep(static_cast<unsigned long>((attempts % 5) * retryPauseMs));
      ++attempts;
      connector.nSocket = ConnectSocket(config);
    } while (connector.transConfig.bRetry && attempts < 5 && connector.nSocket == UDT::INVALID_SOCK && bRunning);
    std::printf("UDT::connect: +-+-+-+-+-+ retry %d +-+-+-+-+-+ \n", attempts);
    std::fflush(stdout);
  }
  return connector.nSocket != UDT::INVALID_SOCK;
}

// True means the pool has newly taken the socket. False covers a pool that is shutting down, an
// invalid socket, and a socket already held, whose idle time merely starts again.
bool RuxoConnectorPool::FreeConnector(RuxoConnector connector)
{
  if (!bRunning)
    return false;
  QMutexLocker locker(&lock);
  if (connector.nSocket == UDT::INVALID_SOCK)
    return false;
  auto it = connectors.find(connector.nSocket);
  if (it != connectors.end()) {
    it.value().lastUsed = QDateTime::currentDateTime();
    return false;
  }
  connector.lastUsed = QDateTime::currentDateTime();
  connectors.insert(connector.nSocket, connector);
  return true;
}

int RuxoConnectorPool::ConnectorCount()
{
  QMutexLocker locker(&lock);
  return connectors.size();
}

void RuxoConnectorPool::_checkConnectorBroken()
{
  QList<int> expired;
  {
    QMutexLocker locker(&lock);
    const QDateTime now = QDateTime::currentDateTime();
    for (auto it = connectors.begin(); it != connectors.end();) {
      // The check runs once per idleMs, so a connection may stay idle for nearly twice that before
      // it is closed.
      if (it.value().lastUsed.msecsTo(now) > idleMs) {
        expired.append(it.key());
        it = connectors.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (int socket : qAsConst(expired)) {
    log4cpp::Category::getRoot().debug(
      QStringLiteral("%1 socket=%2 %3").arg(QStringLiteral("_checkConnectorTimeout")).arg(socket).arg(QStringLiteral("timeout.")).toStdString());
    UDT::close(socket);
  }
}

int RuxoConnectorPool::ConnectSocket(const RuxoTransConfig& config)
{
  ++s_attempts;
  addrinfo hints{};
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(config.ruxoConfig.strServer.toLocal8Bit().constData(),
                  config.ruxoConfig.strPort.toLocal8Bit().constData(), &hints, &result) != 0 ||
      !result)
    return UDT::INVALID_SOCK;
  const UDTSOCKET socket = UDT::socket(result->ai_family, result->ai_socktype, result->ai_protocol);
  if (socket == UDT::INVALID_SOCK) {
    freeaddrinfo(result);
    return UDT::INVALID_SOCK;
  }
  // The segment size and the congestion control have to be set before the connect, as UDT does not
  // accept them on a connected socket.
  int mss = config.ruxoConfig.nMss;
  UDT::setsockopt(socket, 0, UDT_MSS, &mss, sizeof(mss));
  // The socket keeps a clone of the factory; ours goes with this scope.
  RUXO_CCC::RuxoCccFactory factory;
  UDT::setsockopt(socket, 0, UDT_CC, &factory, sizeof(factory));
  if (UDT::connect(socket, result->ai_addr, static_cast<int>(result->ai_addrlen)) == UDT::ERROR) {
    ++s_failures;
    printCounters();
    UDT::close(socket);
    freeaddrinfo(result);
    return UDT::INVALID_SOCK;
  }
  // Lingering is switched off, so a later UDT::close returns without waiting for data not yet
  // sent.
  linger noLinger{0, 0};
  UDT::setsockopt(socket, 0, UDT_LINGER, &noLinger, sizeof(noLinger));
  ++s_successes;
  printCounters();
  freeaddrinfo(result);
  return socket;
}

} // namespace RUXO
