#include "ruxo_udp_relay.h"

#include <QMutexLocker>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace RuxoTool {

namespace {

int loopbackSocket(quint16 port)
{
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

} // namespace

UdpRelay::~UdpRelay()
{
  stop();
}

bool UdpRelay::start(quint16 targetPort)
{
  m_clientSide = loopbackSocket(0);
  m_targetSide = loopbackSocket(0);
  if (m_clientSide < 0 || m_targetSide < 0)
    return false;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(targetPort);
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(m_targetSide, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0)
    return false;
  sockaddr_in own{};
  socklen_t length = sizeof(own);
  ::getsockname(m_clientSide, reinterpret_cast<sockaddr*>(&own), &length);
  m_port = ntohs(own.sin_port);
  m_running = true;
  m_thread = std::thread([this] { run(); });
  return true;
}

void UdpRelay::stop()
{
  m_running = false;
  if (m_thread.joinable())
    m_thread.join();
  if (m_clientSide >= 0)
    ::close(m_clientSide);
  if (m_targetSide >= 0)
    ::close(m_targetSide);
  m_clientSide = m_targetSide = -1;
}

QList<UdpRelay::Datagram> UdpRelay::datagrams()
{
  QMutexLocker locker(&m_lock);
  return m_datagrams;
}

void UdpRelay::run()
{
  sockaddr_in client{};
  bool haveClient = false;
  QByteArray buffer(65536, '\0');
  pollfd fds[2] = {{m_clientSide, POLLIN, 0}, {m_targetSide, POLLIN, 0}};
  while (m_running) {
    // Wakes now and then to notice stop().
    if (::poll(fds, 2, 50) <= 0)
      continue;
    if (fds[0].revents & POLLIN) {
      socklen_t length = sizeof(client);
      const ssize_t size = ::recvfrom(m_clientSide, buffer.data(), static_cast<size_t>(buffer.size()), 0,
                                      reinterpret_cast<sockaddr*>(&client), &length);
      if (size > 0) {
        haveClient = true;
        {
          QMutexLocker locker(&m_lock);
          m_datagrams.append({true, QByteArray(buffer.constData(), static_cast<int>(size))});
        }
        ::send(m_targetSide, buffer.constData(), static_cast<size_t>(size), 0);
      }
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t size = ::recv(m_targetSide, buffer.data(), static_cast<size_t>(buffer.size()), 0);
      if (size > 0 && haveClient) {
        {
          QMutexLocker locker(&m_lock);
          m_datagrams.append({false, QByteArray(buffer.constData(), static_cast<int>(size))});
        }
        ::sendto(m_clientSide, buffer.constData(), static_cast<size_t>(size), 0,
                 reinterpret_cast<sockaddr*>(&client), sizeof(client));
      }
    }
  }
}

} // namespace RuxoTool
