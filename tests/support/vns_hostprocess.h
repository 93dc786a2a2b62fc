#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class VNStagedFolder;

// Asks a child process to end and kills it when it has not ended within
// nGraceMs; either way it is reaped before this returns.
inline void VNEndProcess(QProcess& process, int nGraceMs = 5000)
{
  if (process.state() == QProcess::NotRunning)
    return;
  process.terminate();
  if (!process.waitForFinished(nGraceMs)) {
    process.kill();
    process.waitForFinished(nGraceMs);
  }
}

// The host of a staged program folder, run as a child process with its
// output (debug, warning and critical lines) collected. Whatever still runs
// when the object goes is killed and reaped.
class VNHostProcess
{
public:
  // strWorkDir defaults to the program folder; strEnv adds "NAME=value" entries.
  explicit VNHostProcess(const VNStagedFolder& folder, const QStringList& strEnv = QStringList(),
                         const QString& strWorkDir = QString());
  ~VNHostProcess();

  VNHostProcess(const VNHostProcess&) = delete;
  VNHostProcess& operator=(const VNHostProcess&) = delete;

  bool Start(int nTimeout = 10000);
  // True as soon as an output line contains strText; false when the time is
  // up or the host ended without writing it.
  bool WaitForLine(const QString& strText, int nTimeout);
  bool WaitForFinished(int nTimeout);
  void Stop();

  bool HasLine(const QString& strText) const;
  QString Output() const { return m_strOutput; }
  QProcess& Process() { return m_process; }
  // The exit status as a shell sees it (0..255), or -1 while running or after a crash.
  int ExitStatus() const;

private:
  void Collect();

  QProcess m_process;
  QString m_strOutput;
};
