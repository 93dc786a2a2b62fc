// Stands in for a side program the client starts detached (the crash
// reporter; built again as the updater with another record variable):
// appends how it was started (its process id, working directory and
// arguments) to the file named by the record variable, in one write, and
// exits.

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#ifndef VNS_RECORD_VARIABLE
#define VNS_RECORD_VARIABLE "VNS_TEST_BUGREPORT_RECORD"
#endif

int main(int argc, char* argv[])
{
  const char* record = std::getenv(VNS_RECORD_VARIABLE);
  if (!record)
    return 1;
  char cwd[4096];
  std::string text = "pid=" + std::to_string(getpid()) + "\n";
  text += std::string("cwd=") + (getcwd(cwd, sizeof(cwd)) ? cwd : "") + "\n";
  text += "argc=" + std::to_string(argc - 1) + "\n";
  for (int i = 1; i < argc; ++i)
    text += std::string("arg=") + argv[i] + "\n";
  const int fd = open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0)
    return 1;
  const bool bOk = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  return bOk ? 0 : 1;
}
