// vns_exit PID: ends the process PID and every process below it, then exits
// with 0 whatever happened. The client starts it detached a few seconds after
// its quit began, so a client that already ended leaves nothing to do; by then
// its id may belong to another program, so only the client of this program
// folder is ended.

#include "vns_filenames.h"
#include "vns_process.h"

#include <QFileInfo>
#include <QString>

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

// The program a process runs, links resolved; empty when it cannot be read.
QString ExecutableOf(qint64 nPid)
{
  return QFileInfo(QStringLiteral("/proc/%1/exe").arg(nPid)).canonicalFilePath();
}

// True when the process runs the client of the program folder this helper
// lies in.
bool IsOurClient(qint64 nPid)
{
  const QString strSelf = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  if (strSelf.isEmpty())
    return false;
  const QString strClient =
      QFileInfo(QFileInfo(strSelf).path() + QLatin1Char('/') + VNProgramFileName(QStringLiteral("vns_zanquill_client")))
          .canonicalFilePath();
  return !strClient.isEmpty() && ExecutableOf(nPid) == strClient;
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
  if (!VNProcess::Find(nPid, info) || !IsOurClient(nPid))
    return 0;
  // The tree is taken from the process found above: were the id reused
  // between the check and the kill, KillTree sees another start time.
  VNProcess::KillTree(info);
  return 0;
}
