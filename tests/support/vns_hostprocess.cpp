/*
 * Runs the staged host as a child process and gathers its merged output in one string that the
 * line searches read. The constructor sets the process up and Start() launches it. The waits and
 * Stop() drain new output through Collect(), so HasLine() and Output() know what the last of those
 * calls brought in.
 */
#include "vns_hostprocess.h"

#include "vns_stagedfolder.h"

#include <QDeadlineTimer>

VNHostProcess::VNHostProcess(const VNStagedFolder& folder, const QStringList& strEnv, const QString& strWorkDir)
{
  m_process.setProgram(folder.HostPath());
  m_process.setWorkingDirectory(strWorkDir.isEmpty() ? folder.ProgramFolder() : strWorkDir);
  m_process.setProcessEnvironment(folder.Environment(strEnv));
  // One channel, so that nothing blocks on an unread pipe.
  m_process.setProcessChannelMode(QProcess::MergedChannels);
}

VNHostProcess::~VNHostProcess()
{
  Stop();
}

bool VNHostProcess::Start(int nTimeout)
{
  m_process.start();
  return m_process.waitForStarted(nTimeout);
}

bool VNHostProcess::WaitForLine(const QString& strText, int nTimeout)
{
  const QDeadlineTimer deadline(nTimeout);
  for (;;) {
    // Output is drained before the state is looked at, so a last line written just before the host
    // ended is still found.
    Collect();
    if (HasLine(strText))
      return true;
    if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
      return false;
    // At least 1 ms, since a deadline of -1 has no end and reports -1 as remaining.
    m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
  }
}

bool VNHostProcess::WaitForFinished(int nTimeout)
{
  const bool bFinished = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(nTimeout);
  Collect();
  return bFinished;
}

void VNHostProcess::Stop()
{
  if (m_process.state() != QProcess::NotRunning) {
    m_process.kill();
    m_process.waitForFinished(10000);
  }
  Collect();
}

bool VNHostProcess::HasLine(const QString& strText) const
{
  const QStringList lines = m_strOutput.split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    if (line.contains(strText))
      return true;
  }
  return false;
}

int VNHostProcess::ExitStatus() const
{
  if (m_process.state() != QProcess::NotRunning || m_process.exitStatus() != QProcess::NormalExit)
    return -1;
  // The low byte stays within 0..255, which keeps -1 distinct from any real status.
  return m_process.exitCode() & 0xFF;
}

void VNHostProcess::Collect()
{
  m_strOutput += QString::fromUtf8(m_process.readAll());
}
