#include "ruxo_udp_relay.h"

#include <QMutexLocker>
#include <QPair>
#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <deque>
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
  // As much as the system grants, so that a busy spell of the relay's thread
  // does not become loss of its own.
  const int bufferSize = 4 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof(bufferSize));
  return fd;
}

// UDT's sequence numbers: 31 bits that wrap, compared within a quarter turn.
constexpr qint32 MaxSeq = 0x7FFFFFFF;

int seqcmp(qint32 a, qint32 b)
{
  return std::abs(a - b) < 0x3FFFFFFF ? a - b : b - a;
}

qint32 incseq(qint32 seq)
{
  return seq == MaxSeq ? 0 : seq + 1;
}

quint32 wordAt(const char* bytes)
{
  return qFromBigEndian<quint32>(bytes);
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

bool UdpRelay::sendToTarget(const QByteArray& bytes)
{
  return m_targetSide >= 0 && ::send(m_targetSide, bytes.constData(), static_cast<size_t>(bytes.size()), 0) == bytes.size();
}

int UdpRelay::droppedData()
{
  QMutexLocker locker(&m_lock);
  return m_droppedData;
}

int UdpRelay::droppedLossReports()
{
  QMutexLocker locker(&m_lock);
  return m_droppedLossReports;
}

int UdpRelay::droppedStops()
{
  QMutexLocker locker(&m_lock);
  return m_droppedStops;
}

int UdpRelay::unaskedResends()
{
  QMutexLocker locker(&m_lock);
  return m_unaskedResends;
}

int UdpRelay::tailResends()
{
  QMutexLocker locker(&m_lock);
  return m_tailResends;
}

bool UdpRelay::tailProbedFirst()
{
  QMutexLocker locker(&m_lock);
  return m_firstTailResend == 1;
}

// UDT's packets start with a 16-byte header whose first word tells data (a
// sequence number, top bit clear) from control (top bit set, type below).
bool UdpRelay::pass(const char* bytes, int size, bool toTarget)
{
  constexpr int HeaderSize = 16;
  constexpr quint32 ControlBit = 0x80000000u;
  constexpr int LossReportType = 3;
  if (size < HeaderSize)
    return true;
  const quint32 first = wordAt(bytes);
  if (first & ControlBit) {
    const int type = static_cast<int>((first >> 16) & 0x7FFF);
    if (dropsStop(bytes, size, type, toTarget)) {
      QMutexLocker locker(&m_lock);
      ++m_droppedStops;
      return false;
    }
    if (type != LossReportType)
      return true;
    // A loss report is about the data going the other way.
    return passLossReport(bytes + HeaderSize, size - HeaderSize, m_flows[toTarget ? 1 : 0]);
  }
  Flow& flow = m_flows[toTarget ? 0 : 1];
  const auto seq = static_cast<qint32>(first);
  const bool firstCopy = !flow.seen.contains(seq);
  // A copy answers the reports that named it so far (remove() also tells
  // whether any did).
  if (!firstCopy && !flow.named.remove(seq)) {
    QMutexLocker locker(&m_lock);
    ++(seq == flow.highestSeen ? m_tailResends : m_unaskedResends);
    if (m_firstTailResend == 0 && flow.droppedAtTail.contains(seq))
      m_firstTailResend = seq == flow.highestSeen ? 1 : -1;
  }
  if (flow.seen.isEmpty() || seqcmp(seq, flow.highestSeen) > 0)
    flow.highestSeen = seq;
  flow.seen.insert(seq);
  ++flow.dataCount;
  if (m_options.dropTailFrom > 0 && firstCopy && flow.seen.size() > m_options.dropTailFrom) {
    flow.droppedAtTail.insert(seq);
    QMutexLocker locker(&m_lock);
    ++m_droppedData;
    return false;
  }
  // The second header word of a data packet: the message's boundary flags
  // (first, last) in its top two bits.
  constexpr quint32 FirstOfMessage = 0x80000000u;
  if (m_options.dropFirstOfMessages && firstCopy && (wordAt(bytes + 4) & FirstOfMessage) &&
      flow.messages++ > 0) {
    QMutexLocker locker(&m_lock);
    ++m_droppedData;
    return false;
  }
  if (m_options.dropEveryNthData <= 0 ||
      (m_options.lossyDataPackets > 0 && flow.dataCount > m_options.lossyDataPackets))
    return true;
  bool drop = flow.dataCount % m_options.dropEveryNthData == 0;
  if (drop && m_options.dropFirstResends)
    flow.droppedOnce.insert(seq);
  else if (m_options.dropFirstResends)
    drop = flow.droppedOnce.remove(seq);
  if (drop) {
    QMutexLocker locker(&m_lock);
    ++m_droppedData;
  }
  return !drop;
}

// The loss list: 32-bit words, one sequence number each, or a range whose
// first word has the top bit set. The receiver reports a gap the moment it
// sees it, always above any gap before, so a report that names a number above
// all named so far is the first report of a loss; a repeat names only what
// is still missing.
bool UdpRelay::dropsStop(const char* bytes, int size, int type, bool toTarget)
{
  if (!(toTarget ? m_options.dropFirstStopToTarget : m_options.dropFirstStopToClient))
    return false;
  constexpr int ShutdownType = 5;
  constexpr int UserType = 0x7FFF;
  constexpr int CommandType = 1;
  if (type == ShutdownType)
    return true;
  if (type != UserType || static_cast<int>(wordAt(bytes) & 0xFFFF) != CommandType)
    return false;
  // UDT turns each whole word of a control packet's payload into network
  // order: the text's bytes come reversed in fours.
  QByteArray text(bytes + 16, size - 16);
  for (int i = 0; i + 4 <= text.size(); i += 4)
    std::reverse(text.begin() + i, text.begin() + i + 4);
  text.truncate(static_cast<int>(qstrnlen(text.constData(), static_cast<uint>(text.size()))));
  if (text != "pause" && text != "cancel")
    return false;
  QSet<QByteArray>& seen = m_flows[toTarget ? 0 : 1].stopsSeen;
  if (seen.contains(text))
    return false;
  seen.insert(text);
  return true;
}

bool UdpRelay::passLossReport(const char* words, int size, Flow& flow)
{
  QVector<QPair<qint32, qint32>> ranges;
  bool first = false;
  for (int i = 0; i + 4 <= size; i += 4) {
    const quint32 word = wordAt(words + i);
    QPair<qint32, qint32> range(static_cast<qint32>(word & 0x7FFFFFFFu), static_cast<qint32>(word & 0x7FFFFFFFu));
    if (word & 0x80000000u) {
      if (i + 8 > size)
        break;
      i += 4;
      range.second = static_cast<qint32>(wordAt(words + i));
    }
    ranges << range;
    if (!flow.anyNamed || seqcmp(range.second, flow.highestNamed) > 0) {
      first = true;
      flow.anyNamed = true;
      flow.highestNamed = range.second;
    }
  }
  if (first && m_options.dropFirstLossReports) {
    QMutexLocker locker(&m_lock);
    ++m_droppedLossReports;
    return false;
  }
  // A gap never spans more than a receiver's buffer; the bound only keeps a
  // malformed range from running long.
  constexpr int LongestGap = 1 << 20;
  for (const auto& range : ranges) {
    qint32 seq = range.first;
    for (int n = 0; n < LongestGap; ++n) {
      flow.named.insert(seq);
      if (seq == range.second)
        break;
      seq = incseq(seq);
    }
  }
  return true;
}

void UdpRelay::run()
{
  using Clock = std::chrono::steady_clock;
  sockaddr_in client{};
  bool haveClient = false;
  QByteArray buffer(65536, '\0');
  pollfd fds[2] = {{m_clientSide, POLLIN, 0}, {m_targetSide, POLLIN, 0}};
  // Datagrams on their way when the relay adds a round trip, in the order
  // they arrived: both ways wait as long.
  struct Delayed
  {
    Clock::time_point due;
    bool toTarget;
    QByteArray bytes;
  };
  std::deque<Delayed> delayed;
  const auto oneWay = std::chrono::microseconds(m_options.roundTripMs * 500);
  const auto deliver = [&](bool toTarget, const char* bytes, int size) {
    if (toTarget)
      ::send(m_targetSide, bytes, static_cast<size_t>(size), 0);
    else
      ::sendto(m_clientSide, bytes, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&client), sizeof(client));
  };
  const auto forward = [&](bool toTarget, const char* bytes, int size) {
    if (oneWay.count() == 0)
      deliver(toTarget, bytes, size);
    else
      delayed.push_back({Clock::now() + oneWay, toTarget, QByteArray(bytes, size)});
  };
  // A sender paces its packets but the relay's thread may be off the CPU for
  // a while: it takes what queued up in one go, and a bounded one, so that
  // neither way starves the other.
  constexpr int Batch = 64;
  while (m_running) {
    for (const auto now = Clock::now(); !delayed.empty() && delayed.front().due <= now; delayed.pop_front())
      deliver(delayed.front().toTarget, delayed.front().bytes.constData(), delayed.front().bytes.size());
    // Wakes now and then to notice stop(), and when the next delayed
    // datagram is due.
    int waitMs = 50;
    if (!delayed.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(delayed.front().due - Clock::now());
      waitMs = static_cast<int>(qBound<qint64>(0, left.count(), 50));
    }
    if (::poll(fds, 2, waitMs) <= 0)
      continue;
    for (int i = 0; i < Batch && (fds[0].revents & POLLIN); ++i) {
      socklen_t length = sizeof(client);
      const ssize_t size = ::recvfrom(m_clientSide, buffer.data(), static_cast<size_t>(buffer.size()), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&client), &length);
      if (size < 0)
        break;
      haveClient = true;
      if (m_options.keepDatagrams) {
        QMutexLocker locker(&m_lock);
        m_datagrams.append({true, QByteArray(buffer.constData(), static_cast<int>(size))});
      }
      if (pass(buffer.constData(), static_cast<int>(size), true))
        forward(true, buffer.constData(), static_cast<int>(size));
    }
    for (int i = 0; i < Batch && (fds[1].revents & POLLIN); ++i) {
      const ssize_t size = ::recv(m_targetSide, buffer.data(), static_cast<size_t>(buffer.size()), MSG_DONTWAIT);
      if (size < 0)
        break;
      if (!haveClient)
        continue;
      if (m_options.keepDatagrams) {
        QMutexLocker locker(&m_lock);
        m_datagrams.append({false, QByteArray(buffer.constData(), static_cast<int>(size))});
      }
      if (pass(buffer.constData(), static_cast<int>(size), false))
        forward(false, buffer.constData(), static_cast<int>(size));
    }
  }
}

} // namespace RuxoTool
