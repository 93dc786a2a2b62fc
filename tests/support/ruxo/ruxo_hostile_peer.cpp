#include "ruxo_hostile_peer.h"

#include "ruxo_test_support.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <udt/udt.h>

#include <arpa/inet.h>

namespace RuxoTest {

int connectRaw(quint16 port, int receiveTimeoutMs, int* error)
{
  if (error)
    *error = 0;
  udtStartup();
  const int socket = UDT::socket(AF_INET, SOCK_STREAM, 0);
  UDT::setsockopt(socket, 0, UDT_RCVTIMEO, &receiveTimeoutMs, sizeof(receiveTimeoutMs));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  QElapsedTimer timer;
  timer.start();
  if (UDT::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == UDT::ERROR) {
    const int code = UDT::getlasterror().getErrorCode();
    const std::string reason = UDT::getlasterror().getErrorMessage();
    // Whether the handshake had completed: a connection that was set up and
    // then ended reports itself lost, one that never was reports none.
    UDT::TRACEINFO trace;
    const bool established = UDT::perfmon(socket, &trace) != UDT::ERROR ||
                             UDT::getlasterror().getErrorCode() == UDT::ERRORINFO::ECONNLOST;
    qWarning("connect to port %u failed after %lld ms: %d %s (%s)", port, static_cast<long long>(timer.elapsed()),
             code, reason.c_str(), established ? "set up, then ended" : "never set up");
    if (error)
      *error = code;
    UDT::close(socket);
    return -1;
  }
  return socket;
}

bool sendRaw(int socket, const QByteArray& bytes)
{
  int done = 0;
  while (done < bytes.size()) {
    const int sent = UDT::send(socket, bytes.constData() + done, bytes.size() - done, 0);
    if (sent == UDT::ERROR)
      return false;
    done += sent;
  }
  return true;
}

HostileServer::~HostileServer()
{
  if (m_listener >= 0)
    UDT::close(m_listener);
  wait();
}

bool HostileServer::start(const std::function<void(int)>& behaviour)
{
  m_listener = listenOnLoopback(true, m_port, 1);
  if (m_listener == -1)
    return false;
  m_done = std::async(std::launch::async, [this, behaviour] {
    sockaddr_in peer{};
    int peerLength = sizeof(peer);
    const int socket = UDT::accept(m_listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (socket == UDT::INVALID_SOCK)
      return;
    const int timeout = 20000;
    UDT::setsockopt(socket, 0, UDT_RCVTIMEO, &timeout, sizeof(timeout));
    behaviour(socket);
    UDT::close(socket);
  });
  return true;
}

void HostileServer::wait()
{
  if (m_done.valid())
    m_done.wait();
}

} // namespace RuxoTest
