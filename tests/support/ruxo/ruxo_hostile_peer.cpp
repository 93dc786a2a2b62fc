/*
 * Gives tests raw UDT clients and servers that can stop following the protocol at a chosen point.
 * connectRaw and sendRaw form the client side. HostileServer runs a caller's function on one
 * accepted connection in a background task, while SilentServer has an accept thread and one thread
 * per connection. Both servers are stopped by closing the listener, which ends a pending accept,
 * and then waiting for their threads. In SilentServer, one lock and one condition variable serve
 * both the task count and the shutdown.
 */
#include "ruxo_hostile_peer.h"

#include "ruxo_test_support.h"

#include "../vns_testtime.h"

#include <ruxo_base.h>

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
    // Code and message are taken before perfmon below, since a failure there replaces the thread's
    // last error.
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
    // UDT may take only part of the buffer: if 4 of 10 bytes go out, the next call starts at
    // offset 4 with 6 left.
    const int sent = UDT::send(socket, bytes.constData() + done, bytes.size() - done, 0);
    if (sent == UDT::ERROR)
      return false;
    done += sent;
  }
  return true;
}

HostileServer::~HostileServer()
{
  // Closed before the wait: if no client ever connected, the task is still in accept and would not
  // end otherwise.
  if (m_listener >= 0)
    UDT::close(m_listener);
  wait();
}

bool HostileServer::start(const std::function<void(int)>& behaviour)
{
  m_listener = listenOnLoopback(true, m_port, 1);
  if (m_listener == -1)
    return false;
  // The future has to be kept in the member: one from std::async blocks in its destructor, so
  // dropping it would hold start until the connection was over.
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
  // Without a successful start there is no shared state, and waiting on such a future is
  // undefined.
  if (m_done.valid())
    m_done.wait();
}

SilentServer::SilentServer(bool introduce)
  : m_introduce(introduce)
{
}

SilentServer::~SilentServer()
{
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_closing = true;
  }
  m_changed.notify_all();
  if (m_listener >= 0)
    UDT::close(m_listener);
  // The acceptor is joined before the sessions are collected, so that no thread can be added to
  // m_served afterwards.
  if (m_acceptor.joinable())
    m_acceptor.join();
  std::vector<std::thread> served;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    served.swap(m_served);
  }
  // Joined without the lock, because a session needs it to leave its wait. One still in a receive
  // ends only when that returns, at the latest by its 20 s timeout.
  for (std::thread& thread : served)
    thread.join();
}

bool SilentServer::start()
{
  m_listener = listenOnLoopback(true, m_port, 8);
  if (m_listener == -1)
    return false;
  m_acceptor = std::thread([this] {
    // A client that is told to try again comes back; a handful is plenty.
    for (int accepted = 0; accepted < 32; ++accepted) {
      sockaddr_in peer{};
      int peerLength = sizeof(peer);
      const int socket = UDT::accept(m_listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
      if (socket == UDT::INVALID_SOCK)
        return;
      std::lock_guard<std::mutex> guard(m_lock);
      // A connection accepted during shutdown gets no session, which could hold up the destructor
      // for a whole receive timeout.
      if (m_closing) {
        UDT::close(socket);
        return;
      }
      m_served.emplace_back([this, socket] { serve(socket); });
    }
  });
  return true;
}

void SilentServer::serve(int socket)
{
  const int timeout = 20000;
  UDT::setsockopt(socket, 0, UDT_RCVTIMEO, &timeout, sizeof(timeout));
  QString payload;
  // Message 3 is the introduction, 4 its answer and 5 the task. Without m_introduce the session
  // stops after 3, and that message is what gets counted.
  bool taken = RUXO::RuxoBase::recv(socket, 3, payload);
  if (taken && m_introduce) {
    taken = RUXO::RuxoBase::send(socket, 4, QStringLiteral("{\"ackRespond\":\"true\",\"serverSocket\":\"1\"}")) &&
            RUXO::RuxoBase::recv(socket, 5, payload);
  }
  std::unique_lock<std::mutex> guard(m_lock);
  if (taken) {
    ++m_tasks;
    // notify_all, since idle sessions wait on the same condition variable and a single wake-up
    // could go to one of them instead of waitForTasks.
    m_changed.notify_all();
  }
  // Not a word more, and the connection stays until the server goes (or,
  // should a test forget it, a few minutes).
  m_changed.wait_for(guard, std::chrono::minutes(5), [this] { return m_closing; });
  guard.unlock();
  UDT::close(socket);
}

bool SilentServer::waitForTasks(int count, int timeoutMs)
{
  std::unique_lock<std::mutex> guard(m_lock);
  // The predicate is checked first, so tasks counted before the call are enough to return at once.
  return m_changed.wait_for(guard, std::chrono::milliseconds(VNTestTime64(timeoutMs)),
                            [this, count] { return m_tasks >= count; });
}

int SilentServer::tasks()
{
  std::lock_guard<std::mutex> guard(m_lock);
  return m_tasks;
}

} // namespace RuxoTest
