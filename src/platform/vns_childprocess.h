#pragma once

#include <QString>
#include <QStringList>

// A program started as a child of this process and leader of a process group
// of its own, held through a pidfd.
//
// The child's id stays reserved for us until we reap it, so the group (whose
// id is the leader's) can be signalled safely for as long as the leader is
// unreaped, even after it has exited: nobody else can have been given that
// id. Once reaped, the handle signals nothing.
//
// The child does not inherit the starter's descriptors (beyond standard
// output and error; standard input is /dev/null) and is not tied to the
// starter's life: dropping the handle leaves it running, as a detached
// start would.
class VNChildProcess
{
public:
  VNChildProcess() = default;
  ~VNChildProcess();

  VNChildProcess(const VNChildProcess&) = delete;
  VNChildProcess& operator=(const VNChildProcess&) = delete;

  // Runs strProgram with the arguments as they are (no shell) in
  // strWorkingFolder (the current one when empty). False, with
  // ErrorString(), when the program could not be executed; a handle starts
  // once.
  bool Start(const QString& strProgram, const QStringList& arguments, const QString& strWorkingFolder = QString());

  bool IsStarted() const { return m_nPid > 0; }
  qint64 Pid() const { return m_nPid; }
  // Readable once the leader has exited; -1 before Start and after Reap.
  int PidFd() const { return m_nPidFd; }
  QString ErrorString() const { return m_strError; }

  // True while the leader has not exited. Does not reap.
  bool IsRunning() const;

  // Ends the whole group: SIGTERM, and SIGKILL to whatever is left of it
  // after nGraceMs or once the leader has ended, then reaps the leader.
  // Signals only while the leader is unreaped; false when nothing was
  // signalled (never started, or already reaped).
  bool EndGroup(int nGraceMs);

  // Waits for the leader to end (it must have ended or be ending) and
  // releases its id. Idempotent.
  void Reap();
  bool IsReaped() const { return m_bReaped; }
  // After Reap: the exit code, or -1 when the leader ended by a signal.
  int ExitCode() const { return m_nExitCode; }
  // After Reap: the ending signal, or 0.
  int ExitSignal() const { return m_nExitSignal; }

private:
  bool WaitForEnd(int nTimeoutMs) const;
  void CloseFd();

  qint64 m_nPid = -1;
  int m_nPidFd = -1;
  bool m_bReaped = false;
  int m_nExitCode = -1;
  int m_nExitSignal = 0;
  QString m_strError;
};
