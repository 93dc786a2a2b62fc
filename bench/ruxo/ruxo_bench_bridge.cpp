// A user-space Ethernet bridge between two interfaces that delays and drops
// frames, for a link whose shape the kernel cannot give (no netem here). Every
// protocol (UDT and TCP alike) crosses it the same way; the rate limit stays
// with tbf on the interfaces it writes to.
//
//   ruxo_bench_bridge --a IFACE --b IFACE [--delay-ms RTT] [--loss PERCENT] [--seed N]
//                     [--trace FILE]
//
// Half of the round-trip delay is added each way, and each frame in each
// direction is dropped with the given probability. Prints "ready" once both
// interfaces are open and runs until it is stopped.
//
// --trace writes one line per IPv4 UDP frame as it reaches the bridge, for a
// timeline of a run:
//
//   MICROSECONDS DIRECTION KEPT|DROP BYTES WORD0 WORD1 WORD4
//
// the time since the bridge started, "ab" (from --a to --b) or "ba", whether
// the bridge passed the frame on, the UDP payload's size and three of its
// 32-bit words in hex: a UDT packet's first two (the control bit and sequence
// number or control type, then the message number or the control's extra)
// and the first after UDT's header (an acknowledgement's next expected
// packet, a loss report's first lost one; 0 when the packet ends before it).
// The first line, "# clock NANOSECONDS", is the system clock's time of day at
// the bridge's start, to place a run timed by the wall clock on the trace.

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The trace file (see the header), shared by both directions.
class Trace
{
public:
  bool open(const std::string& path)
  {
    m_file = std::fopen(path.c_str(), "w");
    if (m_file == nullptr)
      return false;
    const auto sinceStart = Clock::now() - m_start;
    const auto wall = std::chrono::system_clock::now() - sinceStart;
    std::fprintf(m_file, "# clock %lld\n",
                 static_cast<long long>(
                   std::chrono::duration_cast<std::chrono::nanoseconds>(wall.time_since_epoch()).count()));
    return true;
  }

  void frame(const char* direction, bool kept, const char* bytes, size_t size)
  {
    if (m_file == nullptr || size < sizeof(ether_header) + sizeof(iphdr) + sizeof(udphdr))
      return;
    ether_header ethernet;
    std::memcpy(&ethernet, bytes, sizeof(ethernet));
    if (ntohs(ethernet.ether_type) != ETHERTYPE_IP)
      return;
    iphdr ip;
    std::memcpy(&ip, bytes + sizeof(ethernet), sizeof(ip));
    const size_t udpAt = sizeof(ethernet) + ip.ihl * 4u;
    if (ip.protocol != IPPROTO_UDP || udpAt + sizeof(udphdr) > size)
      return;
    const size_t payloadAt = udpAt + sizeof(udphdr);
    uint32_t words[5] = {0, 0, 0, 0, 0};
    std::memcpy(words, bytes + payloadAt, std::min(sizeof(words), size - payloadAt));
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_start).count();
    std::lock_guard<std::mutex> lock(m_lock);
    std::fprintf(m_file, "%lld %s %s %zu %08x %08x %08x\n", static_cast<long long>(us), direction,
                 kept ? "KEPT" : "DROP", size - payloadAt, ntohl(words[0]), ntohl(words[1]), ntohl(words[4]));
    std::fflush(m_file);
  }

private:
  std::FILE* m_file = nullptr;
  Clock::time_point m_start = Clock::now();
  std::mutex m_lock;
};

int openInterface(const std::string& name, int& index)
{
  index = static_cast<int>(if_nametoindex(name.c_str()));
  if (index == 0)
    return -1;
  const int fd = ::socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
  if (fd < 0)
    return -1;
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_protocol = htons(ETH_P_ALL);
  address.sll_ifindex = index;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    return -1;
  packet_mreq membership{};
  membership.mr_ifindex = index;
  membership.mr_type = PACKET_MR_PROMISC;
  setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership, sizeof(membership));
  const int buffer = 8 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
  return fd;
}

// One direction: frames read from one interface wait out the delay in order,
// then go out of the other.
class Direction
{
public:
  Direction(int from, int to, int toIndex, Clock::duration delay, double loss, unsigned seed, Trace& trace,
            const char* name)
    : m_from(from), m_to(to), m_toIndex(toIndex), m_delay(delay), m_loss(loss), m_random(seed), m_trace(trace),
      m_name(name)
  {
  }

  void start()
  {
    m_reader = std::thread([this] { read(); });
    m_writer = std::thread([this] { write(); });
  }

private:
  struct Frame
  {
    Clock::time_point due;
    std::vector<char> bytes;
  };

  void read()
  {
    std::uniform_real_distribution<double> chance(0.0, 100.0);
    std::vector<char> buffer(65536);
    while (true) {
      sockaddr_ll from{};
      socklen_t length = sizeof(from);
      const ssize_t size = ::recvfrom(m_from, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (size <= 0)
        continue;
      // What this bridge itself sent out of that interface comes back here too.
      if (from.sll_pkttype == PACKET_OUTGOING)
        continue;
      const bool drop = m_loss > 0.0 && chance(m_random) < m_loss;
      m_trace.frame(m_name, !drop, buffer.data(), static_cast<size_t>(size));
      if (drop)
        continue;
      std::lock_guard<std::mutex> lock(m_lock);
      m_queue.push_back({Clock::now() + m_delay, std::vector<char>(buffer.begin(), buffer.begin() + size)});
      m_wake.notify_one();
    }
  }

  void write()
  {
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = m_toIndex;
    to.sll_halen = ETH_ALEN;
    while (true) {
      Frame frame;
      {
        std::unique_lock<std::mutex> lock(m_lock);
        m_wake.wait(lock, [this] { return !m_queue.empty(); });
        frame = std::move(m_queue.front());
        m_queue.pop_front();
      }
      std::this_thread::sleep_until(frame.due);
      std::memcpy(to.sll_addr, frame.bytes.data(), ETH_ALEN);
      ::sendto(m_to, frame.bytes.data(), frame.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
  }

  int m_from;
  int m_to;
  int m_toIndex;
  Clock::duration m_delay;
  double m_loss;
  std::mt19937 m_random;
  Trace& m_trace;
  const char* m_name;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<Frame> m_queue;
  std::thread m_reader;
  std::thread m_writer;
};

} // namespace

int main(int argc, char* argv[])
{
  std::string a;
  std::string b;
  double delayMs = 0.0;
  double loss = 0.0;
  unsigned seed = 1;
  std::string tracePath;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--a")
      a = argv[i + 1];
    else if (key == "--b")
      b = argv[i + 1];
    else if (key == "--delay-ms")
      delayMs = std::atof(argv[i + 1]);
    else if (key == "--loss")
      loss = std::atof(argv[i + 1]);
    else if (key == "--seed")
      seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (key == "--trace")
      tracePath = argv[i + 1];
  }
  Trace trace;
  if (!tracePath.empty() && !trace.open(tracePath)) {
    std::fprintf(stderr, "cannot write %s\n", tracePath.c_str());
    return 1;
  }
  int indexA = 0;
  int indexB = 0;
  const int fdA = openInterface(a, indexA);
  const int fdB = openInterface(b, indexB);
  if (fdA < 0 || fdB < 0) {
    std::fprintf(stderr, "cannot open %s and %s\n", a.c_str(), b.c_str());
    return 1;
  }
  const auto oneWay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(delayMs / 2.0));
  Direction forward(fdA, fdB, indexB, oneWay, loss, seed, trace, "ab");
  Direction backward(fdB, fdA, indexA, oneWay, loss, seed + 1, trace, "ba");
  forward.start();
  backward.start();
  std::printf("ready\n");
  std::fflush(stdout);
  while (true)
    pause();
}
