/*
 * Receives the events of one FASP job on the job's event thread and turns them into Qt signals.
 * ReceiveCallback sorts the events: progress looks up the file's registration and leaves it, a
 * finished or failed file takes it out through HandleFileStopped, and the session's end fails
 * whatever is left in HandleSesstionStopped. A file must be registered with AddTask before its
 * events come, or they find no identifier. m_lock guards the shared state and is released before
 * signals go out, so a receiver may call back in.
 */
#include "vns_mycallbackclass.h"

#include "vns_transferlog.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

using namespace Aspera::FaspManager;

namespace {

const QString kCategory = QStringLiteral("aspera");

QString Text(const char* szText)
{
  return QString::fromUtf8(szText ? szText : "");
}

QVariantMap ResultMap(int nErrorCode, const QString& strMessage)
{
  return {{QStringLiteral("errorCode"), nErrorCode}, {QStringLiteral("errorMessage"), strMessage}};
}

void Report(const QString& strMessage)
{
  qDebug().noquote() << strMessage;
  VNTransferLog(strMessage, kCategory);
}

} // namespace

MyCallbackClass::MyCallbackClass(QObject* parent)
  : QObject(parent)
{
}

MyCallbackClass::~MyCallbackClass() = default;

int MyCallbackClass::GetState() const
{
  QMutexLocker locker(&m_lock);
  return m_nState;
}

int MyCallbackClass::WaitWhileState(int nState, int nTimeoutMs) const
{
  // One deadline spans all rounds of the loop, so an early wake-up does not lengthen the wait.
  // With 0 the state is just read, with -1 the wait has no limit. Do not call it on the event
  // thread, which has to deliver the change.
  QDeadlineTimer deadline(nTimeoutMs);
  QMutexLocker locker(&m_lock);
  while (m_nState == nState && !deadline.hasExpired())
    m_stateChanged.wait(&m_lock, deadline);
  return m_nState;
}

bool MyCallbackClass::WaitForEnd(int nTimeoutMs) const
{
  QDeadlineTimer deadline(nTimeoutMs);
  QMutexLocker locker(&m_lock);
  while (m_nState != SessionEnded && !deadline.hasExpired())
    m_stateChanged.wait(&m_lock, deadline);
  return m_nState == SessionEnded;
}

void MyCallbackClass::SetTotal(int nTotal)
{
  QMutexLocker locker(&m_lock);
  m_nTotal = nTotal;
}

void MyCallbackClass::SetFinished(int nFinished)
{
  QMutexLocker locker(&m_lock);
  m_nFinished = nFinished;
}

// strKey has to be the job id followed by the NormalisedPath form, as TakeIdentifier builds it;
// nType is 1 for an upload and 2 for a download.
void MyCallbackClass::AddTask(QString strKey, QString strIdentifier, int nType)
{
  QMutexLocker locker(&m_lock);
  m_tasks[strKey].append(TaskEntry{strIdentifier, nType});
}

bool MyCallbackClass::DropTask(const QString& strKey, const QString& strIdentifier)
{
  QMutexLocker locker(&m_lock);
  auto it = m_tasks.find(strKey);
  if (it == m_tasks.end())
    return false;
  // Searched from the newest back, so the latest of equal registrations goes and older ones keep
  // their turn.
  for (int i = it->size() - 1; i >= 0; --i) {
    if (it->at(i).strIdentifier == strIdentifier) {
      it->removeAt(i);
      if (it->isEmpty())
        m_tasks.erase(it);
      return true;
    }
  }
  return false;
}

// On Windows C:\data\sub\..\a.txt becomes C:/data/a.txt; a relative path is taken from the current
// folder, and letter case stays as given.
QString MyCallbackClass::NormalisedPath(const QString& strPath)
{
  if (strPath.isEmpty())
    return strPath;
  return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(strPath)).absoluteFilePath());
}

// Any mode but 2 (Aspera) makes the next file result ask for the job's stop, even with files left.
void MyCallbackClass::TriggerTransferModeChanged(int nMode)
{
  {
    QMutexLocker locker(&m_lock);
    m_nTransferMode = nMode;
  }
  qDebug() << "mode: " << nMode;
}

void MyCallbackClass::ReceiveCallback(callback_event_e eEvent, const JobStats* pJobStats, const FileStats* pFileStats)
{
  static const JobStats kNoJob;
  static const FileStats kNoFile;
  // Null pointers are replaced by empty static objects, so the cases below can read fields without
  // testing.
  const JobStats* job = pJobStats ? pJobStats : &kNoJob;
  const FileStats* file = pFileStats ? pFileStats : &kNoFile;
  QString strMessage;
  switch (eEvent) {
  case EVENT_BANDWIDTH_MEASUREMENT:
    strMessage = QStringLiteral("Measuring initial bandwidth...");
    break;
  case EVENT_CONNECTING:
    strMessage = QStringLiteral("Connecting...");
    break;
  case EVENT_FILE_ERROR:
    strMessage = QStringLiteral("Error on file : %1  Reason: %2").arg(Text(file->fileName), Text(file->fileError));
    HandleFileStopped(job, file->fileName, 1, file->fileError);
    break;
  case EVENT_FILE_STARTED:
    strMessage = QStringLiteral("File: %1 started. ").arg(Text(file->fileName));
    break;
  case EVENT_FILE_COMPLETED:
    strMessage = QStringLiteral("File: %1 completed.").arg(Text(file->fileName));
    // The temporary UTF-8 bytes live until the call returns, which is long enough as the handler
    // copies the text.
    HandleFileStopped(job, file->fileName, 0, strMessage.toUtf8().constData());
    break;
  case EVENT_PROGRESS: {
    strMessage = QStringLiteral("Progress: %1/%2 bytes").arg(file->bytesWritten).arg(file->fileSize);
    int nType = 0;
    // Looked up without removal: the registration has to stay for the next progress and for the
    // file's result.
    const QString strIdentifier = TakeIdentifier(file->fileName, job->jobId, false, &nType);
    if (strIdentifier.isEmpty())
      break;
    if (nType == 1)
      emit UploadProgress(strIdentifier, file->bytesWritten, file->fileSize);
    else if (nType == 2)
      emit DownloadProgress(strIdentifier, file->bytesWritten, file->fileSize);
    break;
  }
  case EVENT_TARGET_RATE_CHANGED:
    strMessage = QStringLiteral("Target transfer rate modified to: %1 KBps").arg(job->targetRate);
    break;
  case EVENT_SESSION_ERROR:
    strMessage = QStringLiteral("Error in session ID: %1  Reason: %2").arg(Text(job->jobId), Text(job->sessionError));
    HandleSesstionStopped(job->jobId, job->sessionError);
    break;
  case EVENT_SESSION_STARTED: {
    strMessage = QStringLiteral("Session started. ID: %1").arg(Text(job->jobId));
    QMutexLocker locker(&m_lock);
    // A start reported after the end does not bring the session back.
    if (m_nState == SessionWaiting) {
      m_nState = SessionStarted;
      m_stateChanged.wakeAll();
    }
    break;
  }
  case EVENT_SESSION_STOPPED:
    strMessage = QStringLiteral("Session stopped ID: %1").arg(Text(job->jobId));
    HandleSesstionStopped(job->jobId, "Normal session end");
    break;
  default:
    strMessage = QStringLiteral("Unknown event received: %1").arg(static_cast<int>(eEvent));
    break;
  }
  qDebug().noquote() << strMessage;
  VNTransferLog(QStringLiteral("[Aspera server msg] %1").arg(strMessage), kCategory);
}

void MyCallbackClass::HandleFileStopped(const JobStats* pJobStats, const char* szFileName, int nErrorCode,
                                        const char* szMessage)
{
  int nType = 0;
  // Taking the registration out first is what keeps it to one result, as a repeated event no
  // longer finds it.
  const QString strIdentifier = TakeIdentifier(szFileName, pJobStats->jobId, true, &nType);
  if (strIdentifier.isEmpty()) {
    // Not a file of this job (or one whose session end was reported
    // already): nobody waits for it.
    VNTransferLog(QStringLiteral("aspera event for a file not in job %1: %2").arg(Text(pJobStats->jobId), Text(szFileName)),
                  kCategory);
    return;
  }
  int nFinished = 0;
  int nTotal = 0;
  bool bStop = false;
  {
    QMutexLocker locker(&m_lock);
    if (nErrorCode == 0)
      ++m_nFinished;
    nFinished = m_nFinished;
    nTotal = m_nTotal;
    // Asks for the stop once per receiver, and only while the session runs. With a total of 3 the
    // third success makes 3 == 3 and asks; outside mode 2 the first result does, success or not.
    if ((m_nFinished == m_nTotal || m_nTransferMode != 2) && m_nState == SessionStarted && !m_bStopRequested) {
      m_bStopRequested = true;
      bStop = true;
    }
  }
  Report(QStringLiteral("aspera transfer finished: %1 total: %2").arg(nFinished).arg(nTotal));
  const QVariantMap mapResult = ResultMap(nErrorCode, Text(szMessage));
  if (nType == 1)
    emit UploadFinish(strIdentifier, mapResult);
  else
    emit DownloadFinish(strIdentifier, mapResult);
  if (bStop)
    emit StopAsperaJob(Text(pJobStats->jobId));
}

void MyCallbackClass::HandleSesstionStopped(const char* szJobId, const char* szReason)
{
  QList<TaskEntry> remaining;
  {
    QMutexLocker locker(&m_lock);
    // Set on each call, before the early return, so waiters wake whichever event ends the session.
    m_nState = SessionEnded;
    m_stateChanged.wakeAll();
    if (m_bSessionEndHandled)
      return;
    m_bSessionEndHandled = true;
    // Copied and cleared under the lock, reported without it; every file left fails with code 1,
    // also at a normal end.
    for (const QList<TaskEntry>& entries : qAsConst(m_tasks))
      remaining.append(entries);
    m_tasks.clear();
  }
  emit ClearAsperaJob(Text(szJobId));
  if (remaining.isEmpty())
    return;
  Report(QStringLiteral("aspera transfer interrupted count: %1").arg(remaining.size()));
  const QVariantMap mapResult = ResultMap(1, Text(szReason));
  for (const TaskEntry& entry : qAsConst(remaining)) {
    if (entry.nType == 1) {
      qDebug().noquote() << QStringLiteral("aspera upload interrupted: %1").arg(entry.strIdentifier);
      emit UploadFinish(entry.strIdentifier, mapResult);
    } else {
      qDebug().noquote() << QStringLiteral("aspera download interrupted: %1").arg(entry.strIdentifier);
      emit DownloadFinish(entry.strIdentifier, mapResult);
    }
  }
}

QString MyCallbackClass::TakeIdentifier(const char* szFileName, const char* szJobId, bool bRemove, int* pType)
{
  const QString strFile = Text(szFileName);
  if (strFile.isEmpty())
    return QString();
  const QString strKey = Text(szJobId) + NormalisedPath(strFile);
  QMutexLocker locker(&m_lock);
  auto it = m_tasks.find(strKey);
  if (it == m_tasks.end() || it->isEmpty())
    return QString();
  // Oldest first: with A and B added for one path, the first completion goes to A and the second
  // to B.
  const TaskEntry entry = bRemove ? it->takeFirst() : it->first();
  if (it->isEmpty())
    m_tasks.erase(it);
  if (pType)
    *pType = entry.nType;
  return entry.strIdentifier;
}
