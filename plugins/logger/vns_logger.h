#pragma once

#include "vns_lifecycle.h"
#include "vns_loggerinterface.h"

#include <QFile>
#include <QMutex>

// Appends the plugins' log lines to "vns_client.log" in the log folder of the
// start-up table. Callers log from any thread and rely only on the call
// returning, so a file that cannot be written drops the line.
class VNLogger : public QObject, public VNLoggerInterface
{
  Q_OBJECT
  Q_INTERFACES(VNLoggerInterface VNBaseInterface)

public:
  VNLogger();
  ~VNLogger() override;

  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;
  int Launch(const QVariant& varInstance, const VNParameters& parameters) override;
  int Close(const QVariant& varInstance) override;

  void Log(const QString& strText, int nLevel, const QString& strCategory, const QString& strExtra,
           int nExtra) override;

  // The file the lines go to; empty before Init.
  QString LogFilePath() const;

private:
  // Closes the file: the last user's Uninit, or the service's own end.
  void End();

  VNLifeCycle m_lifeCycle;
  // Inits not yet ended by an Uninit. Callers' threads reach only Log.
  int m_nUsers = 0;
  VNParameters m_properties;
  // Guards m_file and m_strFilePath: Log runs on the callers' threads.
  mutable QMutex m_mutex;
  QFile m_file;
  QString m_strFilePath;
};
