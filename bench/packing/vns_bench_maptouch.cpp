// vns_bench_maptouch FILE [ROUNDS]
//
// What reading a warm file costs one thread, by the way the bytes reach it:
//   fresh-map   every 50,000,000-byte block mapped, scanned once, unmapped
//               (as the string search reads a file);
//   second-pass the same, each block scanned a second time while still mapped
//               (only the second scan is counted);
//   advised     fresh-map with MADV_SEQUENTIAL and MADV_WILLNEED;
//   populated   fresh-map with MAP_POPULATE (page tables filled up front);
//   read        1,000,000-byte pieces read into one reused buffer (as grep).
// The scan counts newlines with memchr, so the work on the bytes is the same
// everywhere; the difference is what the first touch of a freshly mapped page
// costs. Prints user and system CPU seconds per way and round.

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const off_t BlockSize = 50000000;
const size_t PieceSize = 1000000;

long Scan(const unsigned char* p, size_t n)
{
  long lines = 0;
  const unsigned char* const end = p + n;
  while (p < end) {
    const void* hit = std::memchr(p, '\n', size_t(end - p));
    if (!hit)
      break;
    ++lines;
    p = static_cast<const unsigned char*>(hit) + 1;
  }
  return lines;
}

double Seconds(const timeval& t)
{
  return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

enum class Way { FreshMap, SecondPass, Advised, Populated, Read };

// Scans the whole file once the given way; returns false when it cannot map.
bool Run(int fd, off_t size, Way way, long& lines, double& user, double& system)
{
  const long page = sysconf(_SC_PAGESIZE);
  rusage before{}, after{}, mid{};
  lines = 0;
  if (way == Way::Read) {
    std::vector<unsigned char> buffer(PieceSize);
    getrusage(RUSAGE_SELF, &before);
    for (off_t at = 0; at < size; at += off_t(PieceSize)) {
      const ssize_t n = pread(fd, buffer.data(), PieceSize, at);
      if (n <= 0)
        break;
      lines += Scan(buffer.data(), size_t(n));
    }
    getrusage(RUSAGE_SELF, &after);
    user = Seconds(after.ru_utime) - Seconds(before.ru_utime);
    system = Seconds(after.ru_stime) - Seconds(before.ru_stime);
    return true;
  }
  user = system = 0.0;
  getrusage(RUSAGE_SELF, &before);
  for (off_t at = 0; at < size; at += BlockSize) {
    const off_t aligned = at - at % page;
    const size_t length = size_t((at + BlockSize < size ? at + BlockSize : size) - aligned);
    void* map = mmap(nullptr, length, PROT_READ, MAP_SHARED | (way == Way::Populated ? MAP_POPULATE : 0), fd, aligned);
    if (map == MAP_FAILED)
      return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(map) + (at - aligned);
    const size_t n = length - size_t(at - aligned);
    if (way == Way::Advised) {
      madvise(map, length, MADV_SEQUENTIAL);
      madvise(map, length, MADV_WILLNEED);
    }
    lines += Scan(bytes, n);
    if (way == Way::SecondPass) {
      getrusage(RUSAGE_SELF, &mid);
      volatile long again = Scan(bytes, n);
      (void)again;
      getrusage(RUSAGE_SELF, &after);
      user += Seconds(after.ru_utime) - Seconds(mid.ru_utime);
      system += Seconds(after.ru_stime) - Seconds(mid.ru_stime);
    }
    munmap(map, length);
  }
  getrusage(RUSAGE_SELF, &after);
  if (way != Way::SecondPass) {
    user = Seconds(after.ru_utime) - Seconds(before.ru_utime);
    system = Seconds(after.ru_stime) - Seconds(before.ru_stime);
  }
  return true;
}

} // namespace

int main(int argc, char* argv[])
{
  if (argc < 2) {
    std::fprintf(stderr, "usage: vns_bench_maptouch FILE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const int fd = open(argv[1], O_RDONLY);
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const struct {
    Way way;
    const char* name;
  } ways[] = {{Way::FreshMap, "fresh-map"},
              {Way::SecondPass, "second-pass"},
              {Way::Advised, "advised"},
              {Way::Populated, "populated"},
              {Way::Read, "read"}};
  std::printf("# %s: %lld bytes, %lld pages of %ld bytes\n", argv[1], static_cast<long long>(st.st_size),
              static_cast<long long>(st.st_size / sysconf(_SC_PAGESIZE)), sysconf(_SC_PAGESIZE));
  for (int round = 1; round <= rounds; ++round) {
    for (const auto& w : ways) {
      long lines = 0;
      double user = 0.0, system = 0.0;
      if (!Run(fd, st.st_size, w.way, lines, user, system)) {
        std::perror("mmap");
        return 1;
      }
      std::printf("round %d %-11s user %.2f s system %.2f s (%ld lines)\n", round, w.name, user, system, lines);
    }
  }
  close(fd);
  return 0;
}
