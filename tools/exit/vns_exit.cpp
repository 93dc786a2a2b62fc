// vns_exit PID: ends the process PID and every process below it, then exits
// with 0 whatever happened. The client starts it detached a few seconds after
// its quit began, so a client that already ended leaves nothing to do.

#include "vns_process.h"

#include <cstdlib>
#include <cstring>

namespace {

// Strictly a positive decimal number: no sign, blanks or trailing text.
qint64 ParsePid(const char* pszArg)
{
  if (!pszArg || !*pszArg || std::strlen(pszArg) > 18)
    return -1;
  qint64 nPid = 0;
  for (const char* p = pszArg; *p; ++p) {
    if (*p < '0' || *p > '9')
      return -1;
    nPid = nPid * 10 + (*p - '0');
  }
  return nPid;
}

} // namespace

int main(int argc, char* argv[])
{
  if (argc != 2)
    return 0;
  const qint64 nPid = ParsePid(argv[1]);
  if (nPid < 1)
    return 0;
  VNProcessInfo info;
  if (VNProcess::Find(nPid, info))
    VNProcess::KillTree(info);
  return 0;
}
