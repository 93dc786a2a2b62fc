// Plain copies to hold RUXO against: UDT's sendfile and recvfile through the
// same transport library with UDT's stock control, and TCP. The receiver
// acknowledges the last byte with one byte of its own, so that the sender ends
// when the file has arrived, as a RUXO upload ends with the server's answer.
//
//   ruxo_bench_copy udt-recv|tcp-recv --listen HOST:PORT --out FILE
//   ruxo_bench_copy udt-send|tcp-send --to HOST:PORT --file FILE [--mss BYTES]
//   (TCP either way: [--cc NAME], the socket's congestion control)
//
// The congestion control is set per socket: a network namespace other than
// the first cannot change the kernel's default with sysctl.
//
// The receiver prints "listening PORT" once it accepts; both print
// "bytes B seconds S" at the end.

#include <udt/udt.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Carries the command line from main into one of four transfer routines, a receiver and a sender
// for each of UDT and TCP. Both transports speak the same exchange: the sender writes an
// eight-byte size, then the file's bytes, then waits; the receiver stores that many bytes and
// answers with a single byte. The size travels in the host's own byte order, so both ends must
// share it. The receiver has to be listening before the sender starts, because a refused
// connection ends the sender.
struct Options
{
  std::string mode;
  std::string address;
  // The source when sending, the destination when receiving; an existing destination is
  // overwritten.
  std::string file;
  // Read by the UDT routines only; the TCP ones leave segment size to the kernel.
  int mss = 1500;
  // Empty means the socket keeps the system's default congestion control.
  std::string cc;
};

// Splits at the last colon and takes the host as a numeric IPv4 address, since inet_pton resolves
// no names. False means no colon or an unparsable host.
bool parseAddress(const std::string& text, sockaddr_in& address)
{
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos)
    return false;
  address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1)));
  return inet_pton(AF_INET, text.substr(0, colon).c_str(), &address.sin_addr) == 1;
}

// Uses the steady clock, so a change to the system time during a run cannot distort the result.
double seconds(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(int64_t bytes, double elapsed)
{
  std::printf("bytes %lld seconds %.3f\n", static_cast<long long>(bytes), elapsed);
  std::fflush(stdout);
}

// Returns 1 so that a caller can print the failed step and hand back the exit status in one
// statement.
int fail(const char* what)
{
  std::fprintf(stderr, "%s failed\n", what);
  return 1;
}

// Repeats until the whole block has moved, since a stream call may move only part of it: if 3 of 8
// bytes go first, the next call starts at data + 3 and asks for 5.
bool udtAll(int socket, char* data, int size, bool sending)
{
  int done = 0;
  while (done < size) {
    const int moved = sending ? UDT::send(socket, data + done, size - done, 0) : UDT::recv(socket, data + done, size - done, 0);
    if (moved == UDT::ERROR)
      return false;
    done += moved;
  }
  return true;
}

bool setTcpCongestion(int socket, const Options& options)
{
  if (options.cc.empty())
    return true;
  return setsockopt(socket, IPPROTO_TCP, TCP_CONGESTION, options.cc.c_str(), static_cast<socklen_t>(options.cc.size())) == 0;
}

// The TCP counterpart of udtAll. A return of 0 from recv means the peer closed early and counts as
// failure; MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal
// that would kill the process.
bool tcpAll(int socket, char* data, size_t size, bool sending)
{
  size_t done = 0;
  while (done < size) {
    const ssize_t moved = sending ? ::send(socket, data + done, size - done, MSG_NOSIGNAL) : ::recv(socket, data + done, size - done, 0);
    if (moved <= 0)
      return false;
    done += static_cast<size_t>(moved);
  }
  return true;
}

int udtReceive(const Options& options)
{
  sockaddr_in address;
  if (!parseAddress(options.address, address))
    return fail("address");
  UDT::startup();
  const int listener = UDT::socket(AF_INET, SOCK_STREAM, 0);
  // The packet size has to be set before bind, which opens the UDT socket and fixes it.
  UDT::setsockopt(listener, 0, UDT_MSS, &options.mss, sizeof(options.mss));
  if (UDT::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == UDT::ERROR ||
      UDT::listen(listener, 1) == UDT::ERROR)
    return fail("listen");
  int length = sizeof(address);
  // Reads the bound address back, so that listening on port 0 prints the port the system picked.
  UDT::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::printf("listening %d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  sockaddr_in peer;
  int peerLength = sizeof(peer);
  const int socket = UDT::accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
  // Timing starts after accept, which leaves out the wait for a sender to appear.
  const auto start = std::chrono::steady_clock::now();
  int64_t size = 0;
  if (!udtAll(socket, reinterpret_cast<char*>(&size), sizeof(size), false))
    return fail("size");
  std::fstream out(options.file, std::ios::out | std::ios::binary | std::ios::trunc);
  int64_t offset = 0;
  if (UDT::recvfile(socket, out, offset, size) == UDT::ERROR)
    return fail("recvfile");
  // Closing before the acknowledgement pushes buffered data out to the file first, so the sender's
  // time covers that too.
  out.close();
  char done = 'k';
  udtAll(socket, &done, 1, true);
  report(offset, seconds(start));
  UDT::close(socket);
  UDT::close(listener);
  UDT::cleanup();
  return 0;
}

int udtSend(const Options& options)
{
  sockaddr_in address;
  if (!parseAddress(options.address, address))
    return fail("address");
  std::fstream in(options.file, std::ios::in | std::ios::binary);
  in.seekg(0, std::ios::end);
  int64_t size = in.tellg();
  in.seekg(0);
  // Starts before the connection is made, so the sender's time includes setup, unlike the
  // receiver's.
  const auto start = std::chrono::steady_clock::now();
  UDT::startup();
  const int socket = UDT::socket(AF_INET, SOCK_STREAM, 0);
  UDT::setsockopt(socket, 0, UDT_MSS, &options.mss, sizeof(options.mss));
  if (UDT::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == UDT::ERROR)
    return fail("connect");
  int64_t offset = 0;
  // The size must go first, because the receiver uses it to know how much recvfile should take.
  if (!udtAll(socket, reinterpret_cast<char*>(&size), sizeof(size), true) ||
      UDT::sendfile(socket, in, offset, size) == UDT::ERROR)
    return fail("sendfile");
  char done;
  if (!udtAll(socket, &done, 1, false))
    return fail("acknowledgement");
  report(offset, seconds(start));
  UDT::close(socket);
  UDT::cleanup();
  return 0;
}

int tcpReceive(const Options& options)
{
  sockaddr_in address;
  if (!parseAddress(options.address, address))
    return fail("address");
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  // Allows binding the port again while connections from an earlier run linger in TIME_WAIT.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  // The accepted socket inherits the listener's congestion control.
  if (!setTcpCongestion(listener, options))
    return fail("congestion control");
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 1) != 0)
    return fail("listen");
  socklen_t length = sizeof(address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::printf("listening %d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  const int socket = ::accept(listener, nullptr, nullptr);
  const auto start = std::chrono::steady_clock::now();
  int64_t size = 0;
  if (!tcpAll(socket, reinterpret_cast<char*>(&size), sizeof(size), false))
    return fail("size");
  FILE* out = std::fopen(options.file.c_str(), "wb");
  std::vector<char> buffer(1 << 20);
  int64_t received = 0;
  // Ends by byte count, not by end of stream: the sender keeps its socket open until it gets the
  // acknowledgement, so waiting for it to close would leave both sides waiting on each other.
  while (received < size) {
    const ssize_t got = ::recv(socket, buffer.data(), buffer.size(), 0);
    if (got <= 0)
      return fail("recv");
    std::fwrite(buffer.data(), 1, static_cast<size_t>(got), out);
    received += got;
  }
  std::fclose(out);
  char done = 'k';
  tcpAll(socket, &done, 1, true);
  report(received, seconds(start));
  ::close(socket);
  ::close(listener);
  return 0;
}

int tcpSend(const Options& options)
{
  sockaddr_in address;
  if (!parseAddress(options.address, address))
    return fail("address");
  FILE* in = std::fopen(options.file.c_str(), "rb");
  if (!in)
    return fail("open");
  std::fseek(in, 0, SEEK_END);
  int64_t size = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  const auto start = std::chrono::steady_clock::now();
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  // Set before connect so that the chosen control governs the connection from its start.
  if (!setTcpCongestion(socket, options))
    return fail("congestion control");
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    return fail("connect");
  if (!tcpAll(socket, reinterpret_cast<char*>(&size), sizeof(size), true))
    return fail("size");
  std::vector<char> buffer(1 << 20);
  int64_t sent = 0;
  size_t got;
  // A 2.5 MiB file goes out as blocks of 1 MiB, 1 MiB and 512 KiB, then fread returns 0. The file
  // must keep its length meanwhile, as the receiver counts on the size already sent.
  while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    if (!tcpAll(socket, buffer.data(), got, true))
      return fail("send");
    sent += static_cast<int64_t>(got);
  }
  char done;
  if (!tcpAll(socket, &done, 1, false))
    return fail("acknowledgement");
  report(sent, seconds(start));
  ::close(socket);
  return 0;
}

} // namespace

int main(int argc, char* argv[])
{
  if (argc < 2)
    return fail("usage");
  Options options;
  options.mode = argv[1];
  // Options come in pairs after the mode, the name at i and its value at i + 1.
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--listen" || key == "--to")
      options.address = argv[i + 1];
    else if (key == "--out" || key == "--file")
      options.file = argv[i + 1];
    else if (key == "--mss")
      options.mss = std::atoi(argv[i + 1]);
    else if (key == "--cc")
      options.cc = argv[i + 1];
    else
      return fail("usage");
  }
  if (options.mode == "udt-recv")
    return udtReceive(options);
  if (options.mode == "udt-send")
    return udtSend(options);
  if (options.mode == "tcp-recv")
    return tcpReceive(options);
  if (options.mode == "tcp-send")
    return tcpSend(options);
  return fail("usage");
}
