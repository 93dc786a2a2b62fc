#include "vns_process.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <csignal>

#include <unistd.h>

namespace {

// /proc/<pid>/stat: "pid (comm) state ppid ... starttime(22nd field) ...". The
// name may hold blanks and parentheses, so it ends at the last ')'.
bool ReadStat(qint64 nPid, VNProcessInfo& info)
{
  QFile file(QStringLiteral("/proc/%1/stat").arg(nPid));
  if (!file.open(QIODevice::ReadOnly))
    return false;
  const QByteArray text = file.readAll();
  const int open = text.indexOf('(');
  const int close = text.lastIndexOf(')');
  if (open < 0 || close < open)
    return false;
  const QList<QByteArray> fields = text.mid(close + 2).trimmed().split(' ');
  // fields[0] is the state (3rd field), fields[1] the parent (4th), fields[19] the start time (22nd).
  if (fields.size() < 20)
    return false;
  const char state = fields.at(0).isEmpty() ? '?' : fields.at(0).at(0);
  if (state == 'Z' || state == 'X' || state == 'x')
    return false;
  bool bOk = false;
  info.nPid = nPid;
  info.strName = QString::fromUtf8(text.mid(open + 1, close - open - 1));
  info.nParentPid = fields.at(1).toLongLong(&bOk);
  if (!bOk)
    return false;
  info.nStartTime = fields.at(19).toULongLong(&bOk);
  if (!bOk)
    return false;
  // utime, stime, cutime and cstime (14th to 17th fields).
  info.nCpuTicks = 0;
  for (int i = 11; i <= 14 && bOk; ++i)
    info.nCpuTicks += fields.at(i).toLongLong(&bOk);
  return bOk;
}

bool Signal(const VNProcessInfo& recorded, int nSignal)
{
  if (recorded.nPid <= 0 || !VNProcess::IsSame(recorded))
    return false;
  return ::kill(pid_t(recorded.nPid), nSignal) == 0;
}

} // namespace

QList<VNProcessInfo> VNProcess::List()
{
  QList<VNProcessInfo> processes;
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool bNumber = false;
    const qint64 nPid = entry.toLongLong(&bNumber);
    VNProcessInfo info;
    if (bNumber && ReadStat(nPid, info))
      processes.append(info);
  }
  return processes;
}

bool VNProcess::Find(qint64 nPid, VNProcessInfo& info)
{
  return nPid > 0 && ReadStat(nPid, info);
}

qint64 VNProcess::ParentOf(qint64 nPid)
{
  VNProcessInfo info;
  return Find(nPid, info) ? info.nParentPid : -1;
}

QString VNProcess::NameOf(qint64 nPid)
{
  VNProcessInfo info;
  return Find(nPid, info) ? info.strName : QString();
}

qint64 VNProcess::TreeCpuTicks(qint64 nPid)
{
  VNProcessInfo root;
  if (!Find(nPid, root))
    return -1;
  const QList<VNProcessInfo> processes = List();
  QHash<qint64, QList<VNProcessInfo>> children;
  for (const VNProcessInfo& info : processes)
    children[info.nParentPid].append(info);
  qint64 nTicks = 0;
  QList<qint64> pending{nPid};
  QSet<qint64> seen{nPid};
  nTicks += root.nCpuTicks;
  while (!pending.isEmpty()) {
    const QList<VNProcessInfo> direct = children.value(pending.takeFirst());
    for (const VNProcessInfo& child : direct) {
      if (seen.contains(child.nPid))
        continue;
      seen.insert(child.nPid);
      nTicks += child.nCpuTicks;
      pending.append(child.nPid);
    }
  }
  return nTicks;
}

qint64 VNProcess::ResidentMemory(qint64 nPid)
{
  VNProcessInfo info;
  if (!Find(nPid, info))
    return -1;
  QFile file(QStringLiteral("/proc/%1/statm").arg(nPid));
  if (!file.open(QIODevice::ReadOnly))
    return -1;
  const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
  bool bOk = false;
  const qint64 nPages = fields.size() > 1 ? fields.at(1).toLongLong(&bOk) : 0;
  return bOk ? nPages * sysconf(_SC_PAGESIZE) : -1;
}

bool VNProcess::IsSame(const VNProcessInfo& recorded)
{
  VNProcessInfo current;
  return Find(recorded.nPid, current) && current.nStartTime == recorded.nStartTime &&
         current.strName == recorded.strName;
}

bool VNProcess::Terminate(const VNProcessInfo& recorded)
{
  return Signal(recorded, SIGTERM);
}

bool VNProcess::Kill(const VNProcessInfo& recorded)
{
  return Signal(recorded, SIGKILL);
}

int VNProcess::KillTree(const VNProcessInfo& recorded)
{
  if (!IsSame(recorded))
    return 0;

  // One snapshot decides the tree; each member is checked again right
  // before it is killed, since its id may have been reused meanwhile.
  const QList<VNProcessInfo> processes = List();
  QHash<qint64, QList<VNProcessInfo>> children;
  for (const VNProcessInfo& info : processes)
    children[info.nParentPid].append(info);

  QList<VNProcessInfo> tree{recorded};
  QSet<qint64> seen{recorded.nPid};
  // Parents before children, so that no parent starts a new child after its
  // children were killed; the snapshot is finite and each id is taken once.
  for (int i = 0; i < tree.size(); ++i) {
    const QList<VNProcessInfo> direct = children.value(tree.at(i).nPid);
    for (const VNProcessInfo& child : direct) {
      if (!seen.contains(child.nPid)) {
        seen.insert(child.nPid);
        tree.append(child);
      }
    }
  }

  int nKilled = 0;
  for (const VNProcessInfo& member : qAsConst(tree)) {
    if (Kill(member))
      ++nKilled;
  }
  return nKilled;
}
