// Preloaded into filetransfer_tool by bench_shaped.sh: every TCP socket the
// process opens gets the congestion control named by VNS_BENCH_TCP_CC. The
// namespace's own default can only be one of the host's allowed algorithms,
// a socket option (with CAP_NET_ADMIN) any available one, and the client
// code has no business choosing it.
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Exported whatever the build's default visibility: it has to interpose.
extern "C" __attribute__((visibility("default"))) int socket(int domain, int type, int protocol)
{
  using SocketFn = int (*)(int, int, int);
  static const SocketFn real = reinterpret_cast<SocketFn>(dlsym(RTLD_NEXT, "socket"));
  const int fd = real(domain, type, protocol);
  const char* cc = std::getenv("VNS_BENCH_TCP_CC");
  const int kind = type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0 && cc && *cc && (domain == AF_INET || domain == AF_INET6) && kind == SOCK_STREAM &&
      setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, cc, socklen_t(std::strlen(cc))) != 0)
    std::fprintf(stderr, "vns_bench_tcpcc: %s refused on socket %d\n", cc, fd);
  return fd;
}
