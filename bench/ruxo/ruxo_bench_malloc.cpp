// Preloaded into the server host by bench_memory.sh. A thread of its own reads
// commands from the FIFO named by RUXO_BENCH_MALLOC_FIFO and appends one line
// per command to the file named by RUXO_BENCH_MALLOC_OUT, so that the script
// can read the C library allocator's figures of a running host, have it give
// freed memory back, and in a sanitizer build run the leak check while the
// host lives (it ends with _Exit, which skips the check at exit). None of this
// is the host's own business, and a debugger cannot call into it here.
//
//   stats  ->  "rss_kib=R arenas=A system=S in_use=U free_held=F mmapped=M"
//   trim   ->  "trimmed=0|1", after malloc_trim(0)
//   leaks  ->  "leaks=0|1", the sanitizer's report on the host's standard error

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

long residentKiB()
{
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status)
    return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "VmRSS:", 6) == 0)
      kib = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

// Every arena the allocator made: the main one and one per group of threads
// that met a locked arena.
int arenaCount()
{
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  if (!out)
    return -1;
  malloc_info(0, out);
  std::fclose(out);
  int count = 0;
  for (const char* at = text; (at = std::strstr(at, "<heap nr=")); ++at)
    ++count;
  std::free(text);
  return count;
}

void answer(const char* outPath, const char* command)
{
  FILE* out = std::fopen(outPath, "a");
  if (!out)
    return;
  if (std::strncmp(command, "stats", 5) == 0) {
    const struct mallinfo2 info = mallinfo2();
    std::fprintf(out, "rss_kib=%ld arenas=%d system=%zu in_use=%zu free_held=%zu mmapped=%zu\n", residentKiB(),
                 arenaCount(), info.arena, info.uordblks, info.fordblks, info.hblkhd);
  } else if (std::strncmp(command, "trim", 4) == 0) {
    std::fprintf(out, "trimmed=%d\n", malloc_trim(0));
  } else if (std::strncmp(command, "leaks", 5) == 0) {
    std::fprintf(out, "leaks=%d\n", __lsan_do_recoverable_leak_check ? __lsan_do_recoverable_leak_check() : -1);
  } else {
    std::fprintf(out, "unknown\n");
  }
  std::fclose(out);
}

void* serve(void*)
{
  // The host takes its signals on a thread of its own with sigwait.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  const char* fifo = std::getenv("RUXO_BENCH_MALLOC_FIFO");
  const char* outPath = std::getenv("RUXO_BENCH_MALLOC_OUT");
  while (true) {
    FILE* in = std::fopen(fifo, "r");
    if (!in)
      return nullptr;
    char line[64];
    while (std::fgets(line, sizeof line, in))
      answer(outPath, line);
    std::fclose(in);
  }
}

__attribute__((constructor)) void startServing()
{
  if (!std::getenv("RUXO_BENCH_MALLOC_FIFO") || !std::getenv("RUXO_BENCH_MALLOC_OUT"))
    return;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, serve, nullptr) == 0)
    pthread_detach(thread);
}

} // namespace
