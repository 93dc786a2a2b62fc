#pragma once

#include <QList>
#include <QString>

// What identifies a running process beyond its id, which the system reuses:
// the start time (clock ticks after boot) and the command name.
struct VNProcessInfo
{
  qint64 nPid = -1;
  qint64 nParentPid = -1;
  QString strName;
  quint64 nStartTime = 0;
  // CPU time in clock ticks: its own and that of its children it has reaped.
  qint64 nCpuTicks = 0;
};

// Process snapshots and control over /proc. A process that has exited but
// is not yet reaped (a zombie) counts as gone: it runs nothing and holds no
// memory.
class VNProcess
{
public:
  static QList<VNProcessInfo> List();
  // False when no live process has that id.
  static bool Find(qint64 nPid, VNProcessInfo& info);
  // -1 when the process is gone.
  static qint64 ParentOf(qint64 nPid);
  // The kernel's command name (at most 15 characters); empty when gone.
  static QString NameOf(qint64 nPid);
  // The CPU time, in clock ticks, of the process and all its live
  // descendants, with the children each has reaped; -1 when it is gone.
  // A value that does not grow means that nothing of the tree runs.
  static qint64 TreeCpuTicks(qint64 nPid);
  // Resident set size in bytes; -1 when gone.
  static qint64 ResidentMemory(qint64 nPid);

  // True when a process with the recorded id still runs and is the one
  // recorded (same start time and name), not a later one with a reused id.
  static bool IsSame(const VNProcessInfo& recorded);

  // SIGTERM and SIGKILL, each only after IsSame; false when the process was
  // not the recorded one or could not be signalled.
  static bool Terminate(const VNProcessInfo& recorded);
  static bool Kill(const VNProcessInfo& recorded);
  // Kills the recorded process and every live descendant of it; returns how
  // many processes were killed.
  static int KillTree(const VNProcessInfo& recorded);
};
