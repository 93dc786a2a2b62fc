#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace RuxoTest {

// Peers of our own making that speak raw bytes to a real RUXO end, to show
// what it does with a peer that breaks the rules.

// A UDT connection to a port on loopback, with a receive timeout so that a
// peer that never answers fails the test rather than hanging it; -1 when it
// does not connect, with UDT's error code in error and the reason logged.
int connectRaw(quint16 port, int receiveTimeoutMs = 20000, int* error = nullptr);
bool sendRaw(int socket, const QByteArray& bytes);

// A server on a free loopback port that accepts one connection and runs
// behaviour on it, with a receive timeout of 20 s; the connection closes when
// behaviour returns.
class HostileServer
{
public:
  HostileServer() = default;
  ~HostileServer();

  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  bool start(const std::function<void(int)>& behaviour);
  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
  // Waits until behaviour has returned.
  void wait();

private:
  int m_listener = -1;
  quint16 m_port = 0;
  std::future<void> m_done;
};

// A server on a free loopback port that stays connected and says nothing:
// it takes every connection (up to a bound), answers the introduction when
// told to, takes the task and then holds the connection open without a word
// until it goes.
class SilentServer
{
public:
  explicit SilentServer(bool introduce);
  ~SilentServer();

  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  bool start();
  quint16 port() const { return m_port; }
  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
  // Until count tasks (or, without the introduction, count introductions)
  // have come in; false when the time is up first.
  bool waitForTasks(int count, int timeoutMs);
  int tasks();

private:
  void serve(int socket);

  const bool m_introduce;
  int m_listener = -1;
  quint16 m_port = 0;
  std::thread m_acceptor;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_closing = false;            // guarded by m_lock
  int m_tasks = 0;                   // guarded by m_lock
  std::vector<std::thread> m_served; // guarded by m_lock
};

} // namespace RuxoTest
