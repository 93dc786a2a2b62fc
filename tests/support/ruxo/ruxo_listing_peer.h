#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace RuxoTest {

// One answer to a listing: the ListContent messages sent after the task is
// accepted, each with the "bLast" member it is to carry (or none); broken
// drops the connection after them, as a server that dies half-way would.
struct ListingAnswer
{
  QList<QMap<QString, QString>> batches;
  bool broken = false;
};

// A RUXO server in this process that carries out listings only, answering
// the n-th listing with the n-th answer (the last one once they run out), so
// that a test can have a listing broken off or sent entries no server of
// ours sends. It introduces itself as the server host does and, like it,
// keeps a connection for a new session after the client's "return". Any
// other task ends the connection.
class ListingPeer
{
public:
  explicit ListingPeer(const QList<ListingAnswer>& answers);
  ~ListingPeer();

  ListingPeer(const ListingPeer&) = delete;
  ListingPeer& operator=(const ListingPeer&) = delete;

  // Listens on loopback, on a free port.
  bool start();
  quint16 port() const { return m_port; }
  // The listings asked for so far.
  int listings() const { return m_listings; }

private:
  void serve(int socket);
  bool introduce(int socket);
  bool answer(int socket, const QMap<QString, QString>& task);
  void forget(int socket);

  const QList<ListingAnswer> m_answers;
  int m_listener = -1;
  quint16 m_port = 0;
  std::atomic<int> m_listings{0};
  std::thread m_acceptor;
  std::mutex m_lock;              // guards m_sockets and m_sessions
  std::set<int> m_sockets;        // connections not yet closed by their session
  std::vector<std::thread> m_sessions;
};

} // namespace RuxoTest
