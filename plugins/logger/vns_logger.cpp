/*
 * Appends time-stamped lines to one log file that its users share. The first Init picks the folder
 * and opens the file; later ones only raise a count, so their properties go unread. Log formats
 * each line before taking the mutex and writes it while holding it, which keeps lines from
 * different threads whole.
 */
#include "vns_logger.h"

#include "vns_attach.h"
#include "vns_timestamp.h"

#include <QDir>
#include <QMutexLocker>

static const char* const LOG_FILE_NAME = "vns_client.log";

VNLogger::VNLogger() = default;

VNLogger::~VNLogger()
{
  End();
}

int VNLogger::Init(const VNParameters& properties)
{
  if (m_lifeCycle.Initialized()) {
    ++m_nUsers;
    return VN_RET_OK;
  }
  if (!VNPluginContext(properties))
    return VN_RET_FAILED;
  m_properties = properties;

  QString strFolder = properties.value(QStringLiteral("log_path")).toString();
  if (strFolder.isEmpty())
    strFolder = QDir::tempPath();
  QDir().mkpath(strFolder);

  QMutexLocker locker(&m_mutex);
  m_strFilePath = QDir(strFolder).filePath(QString::fromLatin1(LOG_FILE_NAME));
  m_file.setFileName(m_strFilePath);
  // A log file that cannot be opened is not a reason to keep the client from
  // starting: the lines are dropped instead.
  m_file.open(QIODevice::WriteOnly | QIODevice::Append);
  m_lifeCycle.SetInitialized(true);
  m_nUsers = 1;
  return VN_RET_OK;
}

int VNLogger::Uninit()
{
  // The plugins share the one log: it closes when the last of them is done.
  if (m_nUsers > 1) {
    // After three Inits, two Uninits take the count from 3 to 1 and the third reaches End.
    --m_nUsers;
    return VN_RET_OK;
  }
  End();
  return VN_RET_OK;
}

void VNLogger::End()
{
  m_nUsers = 0;
  ReleaseInstance(m_lifeCycle.Instance());
  QMutexLocker locker(&m_mutex);
  m_file.close();
  m_lifeCycle.SetInitialized(false);
}

int VNLogger::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  return m_lifeCycle.Create(varInstance);
}

int VNLogger::ReleaseInstance(const QVariant& varInstance)
{
  return m_lifeCycle.Release(varInstance);
}

int VNLogger::Launch(const QVariant& varInstance, const VNParameters& parameters)
{
  return m_lifeCycle.Check(varInstance);
}

int VNLogger::Close(const QVariant& varInstance)
{
  return m_lifeCycle.Check(varInstance);
}

void VNLogger::Log(const QString& strText, int nLevel, const QString& strCategory, const QString& strExtra,
                   int nExtra)
{
  // One arg call with all three texts fills the markers in a single pass, so a "%1" inside strText
  // stays as written.
  const QString strLine = QStringLiteral("%1 [%2] %3\n")
                              .arg(VNLocalTimeStamp(' '), strCategory, strText);
  const QByteArray line = strLine.toUtf8();
  QMutexLocker locker(&m_mutex);
  if (!m_file.isOpen())
    return;
  m_file.write(line);
  // Empties QFile's buffer after each line, so that lines already logged outlast a crash of the
  // client.
  m_file.flush();
}

QString VNLogger::LogFilePath() const
{
  QMutexLocker locker(&m_mutex);
  return m_strFilePath;
}
