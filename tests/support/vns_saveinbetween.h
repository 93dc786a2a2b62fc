#pragma once

#include "vns_inifile.h"

#include <QLockFile>
#include <QProcess>
#include <QString>

// Another program's save of one key of an INI file (tests/bin/ini_save, the
// settings library in a process of its own) at the worst moment: between
// the read and the write of the next rewrite of that file in this process
// (VNRewriteIniFile). Where the rewrite holds the settings library's lock,
// the save is started there and waits for the lock like any save; where
// nothing holds it, the save is done there and then, and the rewrite's
// write comes after it.
class VNSaveInBetween
{
public:
  VNSaveInBetween(const QString& strKey, const QString& strValue)
  {
    VNSetIniRewriteProbe([this, strKey, strValue](const QString& strFile) {
      if (m_process.state() != QProcess::NotRunning || m_bStarted)
        return;
      m_bStarted = true;
      QLockFile lock(strFile + QStringLiteral(".lock"));
      const bool bFree = lock.tryLock(0);
      if (bFree)
        lock.unlock();
      m_process.start(qEnvironmentVariable("VNS_TEST_BIN") + QStringLiteral("/ini_save"),
                      {strFile, strKey, strValue});
      if (bFree)
        m_process.waitForFinished(30000);
    });
  }
  ~VNSaveInBetween()
  {
    VNSetIniRewriteProbe({});
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }

  // Whether a rewrite came and the save then ended well within nMs.
  bool Saved(int nMs)
  {
    if (!m_bStarted)
      return false;
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(nMs))
      return false;
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
  }

private:
  QProcess m_process;
  bool m_bStarted = false;
};
