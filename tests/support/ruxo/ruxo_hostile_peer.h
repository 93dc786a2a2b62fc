#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <future>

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

} // namespace RuxoTest
