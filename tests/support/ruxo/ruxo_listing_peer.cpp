/*
 * Plays a RUXO server that answers listings from a prepared script. The accept thread registers
 * each connection and starts a session thread, which takes an introduction, then tasks, and after
 * "return" waits for the next introduction. The listing counter is shared by all connections, so
 * the script advances across them. A socket is closed by whoever removes it from m_sockets under
 * the lock, either its session through forget or the destructor.
 */
#include "ruxo_listing_peer.h"

#include "ruxo_test_support.h"

#include <ruxo_base.h>

#include <udt/udt.h>

namespace RuxoTest {

namespace {

// Message types of the protocol's control messages.
enum : int { ProtocolParam = 3, ProtocolParamAck = 4, TaskParam = 5, TaskParamAck = 6, ListContent = 9 };

} // namespace

ListingPeer::ListingPeer(const QList<ListingAnswer>& answers)
  : m_answers(answers)
{
}

ListingPeer::~ListingPeer()
{
  // Closing the listener ends the accept, closing a connection the receive
  // its session waits in.
  if (m_listener >= 0)
    UDT::close(m_listener);
  // With the acceptor gone, no session can be added after the swap below.
  if (m_acceptor.joinable())
    m_acceptor.join();
  std::vector<std::thread> sessions;
  {
    std::lock_guard<std::mutex> locker(m_lock);
    for (int socket : m_sockets)
      UDT::close(socket);
    // Emptied so that forget finds nothing and does not close a socket a second time.
    m_sockets.clear();
    sessions.swap(m_sessions);
  }
  // Joined outside the lock, which each session takes in forget on its way out.
  for (std::thread& session : sessions)
    session.join();
}

bool ListingPeer::start()
{
  // The client's congestion control sends its commands to ours.
  m_listener = listenOnLoopback(true, m_port, 8);
  if (m_listener == -1)
    return false;
  const int listener = m_listener;
  m_acceptor = std::thread([this, listener] {
    // Until the listener is closed.
    int socket = UDT::INVALID_SOCK;
    while ((socket = UDT::accept(listener, nullptr, nullptr)) != UDT::INVALID_SOCK) {
      std::lock_guard<std::mutex> locker(m_lock);
      // Registered before its thread starts, so that the destructor can always find and close a
      // socket a session is waiting on.
      m_sockets.insert(socket);
      m_sessions.emplace_back([this, socket] { serve(socket); });
    }
  });
  return true;
}

bool ListingPeer::introduce(int socket)
{
  QString payload;
  if (!RUXO::RuxoBase::recv(socket, ProtocolParam, payload))
    return false;
  return RUXO::RuxoBase::send(socket, ProtocolParamAck,
                              RUXO::RuxoBase::serializeParam({{QStringLiteral("ackRespond"), QStringLiteral("true")},
                                                              {QStringLiteral("serverSocket"), QString::number(socket)}}));
}

bool ListingPeer::answer(int socket, const QMap<QString, QString>& task)
{
  if (task.value(QStringLiteral("operator")) != QLatin1String("list") || m_answers.isEmpty())
    return false;
  const int index = m_listings++;
  // With two answers, listings 0, 1, 2 and 3 get answers 0, 1, 1 and 1.
  const ListingAnswer& reply = m_answers.at(qMin(index, m_answers.size() - 1));
  if (!RUXO::RuxoBase::send(socket, TaskParamAck,
                            RUXO::RuxoBase::serializeParam({{QStringLiteral("ackRespond"), QStringLiteral("true")}})))
    return false;
  for (const QMap<QString, QString>& batch : reply.batches) {
    if (!RUXO::RuxoBase::send(socket, ListContent, RUXO::RuxoBase::serializeParam(batch)))
      return false;
  }
  // False makes serve leave both loops and close the connection, right after the batches have been
  // sent.
  return !reply.broken;
}

void ListingPeer::serve(int socket)
{
  // One session per introduction; "return" ends a session, not the connection.
  while (introduce(socket)) {
    QString payload;
    bool open = true;
    while (open && RUXO::RuxoBase::recv(socket, TaskParam, payload)) {
      const QMap<QString, QString> task = RUXO::RuxoBase::unSerializeParam(payload);
      // Leaves open true, so the outer loop goes on to the next introduction. A failed receive
      // does the same, and on a lost connection introduce then fails and ends the session.
      if (task.value(QStringLiteral("operator")) == QLatin1String("return"))
        break;
      open = answer(socket, task);
    }
    if (!open)
      break;
  }
  forget(socket);
}

void ListingPeer::forget(int socket)
{
  {
    std::lock_guard<std::mutex> locker(m_lock);
    // Nothing erased means the destructor has already closed this socket.
    if (m_sockets.erase(socket) == 0)
      return;
  }
  UDT::close(socket);
}

} // namespace RuxoTest
