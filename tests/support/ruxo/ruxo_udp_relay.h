#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <atomic>
#include <thread>

namespace RuxoTool {

// Forwards UDP datagrams between one client and a target on loopback and
// keeps a copy of each, so that a test can read what went over the wire.
class UdpRelay
{
public:
  struct Datagram
  {
    bool toTarget;
    QByteArray bytes;
  };

  UdpRelay() = default;
  ~UdpRelay();

  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;

  // Listens on a free loopback port for the client; forwards to targetPort.
  bool start(quint16 targetPort);
  void stop();
  quint16 port() const { return m_port; }
  QList<Datagram> datagrams();

private:
  void run();

  int m_clientSide = -1;
  int m_targetSide = -1;
  quint16 m_port = 0;
  std::atomic<bool> m_running{false};
  std::thread m_thread;
  QMutex m_lock; // guards m_datagrams
  QList<Datagram> m_datagrams;
};

} // namespace RuxoTool
