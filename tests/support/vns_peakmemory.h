#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// The most memory a process (0: this one) has held at once since it started
// or since the mark was last set back, in KiB; -1 where the system does not
// say.
inline qint64 VNPeakResidentKiB(qint64 nPid = 0)
{
  QFile status(nPid > 0 ? QStringLiteral("/proc/%1/status").arg(nPid) : QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  const QList<QByteArray> lines = status.readAll().split('\n');
  for (const QByteArray& line : lines) {
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

// Sets the peak mark back to what the process holds now, so that a step's
// own peak shows even after an earlier, larger one; false where the kernel
// does not allow it.
inline bool VNResetPeakResident()
{
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}
