#include "vns_transferworker.h"

#include "vns_partialfiles.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{
const int kErrNotReady = 100002;
const int kErrUnconnected = 100003;
const int kErrOpenUpload = 100004;
const int kErrLocalFolder = 100005;
const int kErrOpenDownload = 100006;
const int kErrTransferType = 100007;
const int kErrSizeCheck = 100008;
// The queue's own code, for an item of a stopped job.
const int kErrDeleted = 1234;
} // namespace

const QString VNTransferWorker::HANDOUT_KEY = QStringLiteral("handout");
const QString VNTransferWorker::REQUEUE_KEY = QStringLiteral("requeue");

VNTransferWorker::VNTransferWorker(int nId, const QString& strServer, const VNFtpOptions& options, QObject* parent)
    : KWorkerBase(parent)
    , m_options(options)
    , m_strServer(strServer)
    , m_nId(nId)
    , m_pTimeoutTimer(new QTimer(this))
    , m_pReconnectTimer(new QTimer(this))
    , m_pConnectTimer(new QTimer(this))
    , m_pLoginTimer(new QTimer(this))
{
  m_pTimeoutTimer->setInterval(m_options.nTimeoutTickMs);
  connect(m_pTimeoutTimer, &QTimer::timeout, this, &VNTransferWorker::TransferTimeout);
  for (QTimer* pTimer : {m_pReconnectTimer, m_pConnectTimer, m_pLoginTimer}) {
    pTimer->setSingleShot(true);
    pTimer->setInterval(m_options.nReconnectMs);
  }
  connect(m_pReconnectTimer, &QTimer::timeout, this, &VNTransferWorker::TryConnect);
  connect(m_pConnectTimer, &QTimer::timeout, this, &VNTransferWorker::AbortConnect);
  connect(m_pLoginTimer, &QTimer::timeout, this, &VNTransferWorker::LogIn);
  m_lastProgress.start();
}

VNTransferWorker::~VNTransferWorker()
{
  qDebug() << "delete worker";
  if (m_pLocalFile && m_pLocalFile->isOpen()) {
    m_pLocalFile->flush();
    m_pLocalFile->close();
  }
  if (m_pFtp) {
    m_pFtp->disconnect(this);
    m_pFtp->close();
    m_pFtp->deleteLater();
  }
}

QString VNTransferWorker::GetJobId()
{
  return m_strJobId;
}

QString VNTransferWorker::ToWireForm(const QString& strPath)
{
  return QString::fromLatin1(strPath.toUtf8());
}

void VNTransferWorker::SplitServer(const QString& strServer, QString& strHost, quint16& nPort)
{
  strHost = strServer.trimmed();
  nPort = 21;
  int nColon = strHost.lastIndexOf(QLatin1Char(':'));
  if (strHost.startsWith(QLatin1Char('['))) {
    // "[v6 address]" or "[v6 address]:port"
    const int nClose = strHost.indexOf(QLatin1Char(']'));
    if (nClose < 0)
      return;
    nColon = strHost.indexOf(QLatin1Char(':'), nClose);
    const QString strAddress = strHost.mid(1, nClose - 1);
    if (nColon == nClose + 1) {
      bool bOk = false;
      const uint n = strHost.mid(nColon + 1).toUInt(&bOk);
      if (bOk && n > 0 && n <= 65535)
        nPort = quint16(n);
    }
    strHost = strAddress;
    return;
  }
  // A bare IPv6 address has several colons and no port.
  if (nColon < 0 || strHost.indexOf(QLatin1Char(':')) != nColon)
    return;
  bool bOk = false;
  const uint n = strHost.mid(nColon + 1).toUInt(&bOk);
  if (bOk && n > 0 && n <= 65535)
    nPort = quint16(n);
  strHost.truncate(nColon);
}

QString VNTransferWorker::Tag() const
{
  return QStringLiteral("%1:%2").arg(objectName()).arg(m_nId);
}

void VNTransferWorker::LogLine(const QString& strText)
{
  if (m_options.fnLog)
    m_options.fnLog(strText);
}

void VNTransferWorker::UpdateReadiness()
{
  // Logged in before free, and no longer free before logged out: the queue
  // never counts a free worker without a session.
  if (m_bLoggedIn && !m_bAnnouncedLoggedIn) {
    m_bAnnouncedLoggedIn = true;
    emit LoginState(m_nId, true);
  }
  const bool bFree = m_bLoggedIn && m_bIdle;
  if (bFree != m_bAnnouncedFree) {
    m_bAnnouncedFree = bFree;
    emit Ready(m_nId, bFree);
  }
  if (!m_bLoggedIn && m_bAnnouncedLoggedIn) {
    m_bAnnouncedLoggedIn = false;
    emit LoginState(m_nId, false);
  }
}

bool VNTransferWorker::IsFree()
{
  return m_bLoggedIn && m_bIdle;
}

void VNTransferWorker::SetHost(QString strServer, QString strUsername, QString strPassword)
{
  const bool bChanged =
      strServer != m_strServer || strUsername != m_strUsername || strPassword != m_strPassword;
  m_strServer = strServer;
  m_strUsername = strUsername;
  m_strPassword = strPassword;
  if (!m_bHostSet) {
    m_bHostSet = true;
    TryConnect();
    return;
  }
  // Another account's files must not travel over the old account's session.
  if (bChanged) {
    if (m_bIdle)
      TryConnect();
    else
      m_bReconnectPending = true;
  }
}

void VNTransferWorker::TryConnect()
{
  m_pReconnectTimer->stop();
  m_pConnectTimer->stop();
  m_pLoginTimer->stop();
  m_bReconnectPending = false;
  m_bLoggedIn = false;
  LogLine(QStringLiteral("%1---->try connection").arg(Tag()));

  if (m_pFtp) {
    m_pFtp->disconnect(this);
    m_pFtp->abort();
    m_pFtp->close();
    m_pFtp->deleteLater();
    m_pFtp = nullptr;
  }
  TransferFinish(kErrUnconnected, QStringLiteral("unconnected"), m_bStopRequested ? NoRequeue : ConnectionLost);
  m_bStopRequested = false;
  UpdateReadiness();

  m_knownFolders.clear();
  m_strSessionFolder.clear();
  m_pFtp = new QFtp(this);
  m_pFtp->setLeanTransfers(true);
  m_pFtp->setPipelining(true);
  m_pFtp->setCommandTimeout(m_options.nCommandTimeoutMs);
  m_pFtp->setUploadBlockSize(m_options.nFixedBlockBytes, m_options.strUsersFile, m_options.usersSettings);
  m_pFtp->setLogSink(m_options.fnLog);
  connect(m_pFtp, &QFtp::commandFinished, this, &VNTransferWorker::CommandFinished);
  connect(m_pFtp, &QFtp::dataTransferProgress, this, &VNTransferWorker::TransferProgress);
  connect(m_pFtp, &QFtp::stateChanged, this, &VNTransferWorker::FtpStateChanged);
  connect(m_pFtp, &QFtp::rawCommandReply, this, &VNTransferWorker::RawCommandReply);

  QString strHost;
  quint16 nPort = 21;
  SplitServer(m_strServer, strHost, nPort);
  m_pFtp->connectToHost(strHost, nPort);
  // Covers the whole attempt: a literal address skips the host lookup.
  m_pConnectTimer->start();
}

void VNTransferWorker::AbortConnect()
{
  if (!m_pFtp || (m_pFtp->state() != QFtp::Connecting && m_pFtp->state() != QFtp::HostLookup))
    return;
  qDebug() << "connecting timeout";
  LogLine(QStringLiteral("%1---->connecting timeout").arg(Tag()));
  TryConnect();
}

void VNTransferWorker::LogIn()
{
  if (!m_pFtp)
    return;
  if (!m_strUsername.isEmpty())
    m_pFtp->login(m_strUsername, m_strPassword);
  else
    m_pFtp->login();
}

void VNTransferWorker::FtpStateChanged(int nState)
{
  switch (nState) {
  case QFtp::Unconnected:
    m_bLoggedIn = false;
    m_pTimeoutTimer->stop();
    LogLine(QStringLiteral("%1----->QFtp::Unconnected").arg(Tag()));
    m_pReconnectTimer->start();
    break;
  case QFtp::HostLookup:
  case QFtp::Closing:
    m_bLoggedIn = false;
    break;
  case QFtp::Connecting:
    m_bLoggedIn = false;
    m_pConnectTimer->start();
    break;
  case QFtp::Connected:
    m_bLoggedIn = false;
    m_pConnectTimer->stop();
    LogIn();
    break;
  case QFtp::LoggedIn:
    LogLine(QStringLiteral("%1----->QFtp::LoggedIn").arg(Tag()));
    m_bLoggedIn = true;
    m_bBinarySession = false;
    break;
  default:
    break;
  }
  UpdateReadiness();
}

void VNTransferWorker::Abort(QString strJobId)
{
  // An idle worker keeps the job id of its last file; a stop of that job
  // must not tear down its session, or the queue, which counts it free,
  // hands it the next file while it is logged out.
  if (strJobId.isEmpty() || (!m_bIdle && strJobId == m_strJobId)) {
    m_bStopRequested = true;
    TryConnect();
  }
}

void VNTransferWorker::work(QVariantMap mapData)
{
  if (mapData.value(QStringLiteral("id")).toInt() != m_nId)
    return;

  // The queue may count this worker free while it already carries an item:
  // its session dropped and came back (Ready twice) before the hand-out of
  // that item arrived. Taking this one would overwrite the running item's
  // state, and that item would never end: this one goes back unread, and
  // the worker announces itself again once its item has ended.
  if (!m_bIdle) {
    const QString strId = mapData.value(QStringLiteral("identifier")).toString();
    const QString strLine =
        QStringLiteral("%1----->%2------>busy with %3, handed back").arg(Tag(), strId, m_strIdentifier);
    qDebug().noquote() << strLine;
    LogLine(strLine);
    m_bAnnouncedFree = false;
    QVariantMap mapResult;
    mapResult.insert(QStringLiteral("errorCode"), kErrNotReady);
    mapResult.insert(QStringLiteral("errorMessage"), QStringLiteral("%1---->busy").arg(Tag()));
    mapResult.insert(QStringLiteral("id"), m_nId);
    mapResult.insert(REQUEUE_KEY, int(HandedBack));
    emit finished(strId, mapResult);
    return;
  }

  m_bIdle = false;
  m_bAnnouncedFree = false;
  m_bFinished = false;
  m_nTransferType = 0;
  m_nFolderIndex = -1;
  m_bFolderStepsSkipped = false;
  m_bFolderRetryDone = false;
  m_strTempName.clear();
  const int nType = mapData.value(QStringLiteral("transferType")).toInt();
  m_strIdentifier = mapData.value(QStringLiteral("identifier")).toString();
  m_strJobId = mapData.value(QStringLiteral("jobId")).toString();

  // The job was paused or deleted while this item was on its way here: the
  // stop's abort came before the item and found nothing to end.
  if (m_pJobStops && mapData.contains(HANDOUT_KEY) &&
      m_pJobStops->StoppedSince(m_strJobId, mapData.value(HANDOUT_KEY).toULongLong())) {
    TransferFinish(kErrDeleted, QStringLiteral("deleted"));
    return;
  }

  if (nType == 1) {
    m_strLocalPath = mapData.value(QStringLiteral("destFile")).toString();
    m_strRemotePath = mapData.value(QStringLiteral("srcFile")).toString();
  } else if (nType == 2) {
    m_strLocalPath = mapData.value(QStringLiteral("srcFile")).toString();
    m_strRemotePath = mapData.value(QStringLiteral("destFile")).toString();
    const int nSlash = m_strRemotePath.lastIndexOf(QLatin1Char('/'));
    m_strRemoteFolder = nSlash < 0 ? m_strRemotePath : m_strRemotePath.left(nSlash);
    m_remoteFolderParts = m_strRemoteFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  } else {
    TransferFinish(kErrNotReady, QStringLiteral("unknow transfer type"));
    return;
  }
  m_nTransferType = nType;

  if (m_pFtp)
    qDebug() << "state: " << m_pFtp->state();
  // The session may have gone after the queue was told this worker was
  // free (a failed file that dropped it): the item goes back to the queue
  // for a worker that has one.
  if (m_bLoggedIn)
    StartTransfer();
  else
    TransferFinish(kErrNotReady, QStringLiteral("%1---->ftp not ready").arg(Tag()), HandedBack);
}

void VNTransferWorker::StartTransfer()
{
  if (m_nTransferType != 2 || m_strRemoteFolder.isEmpty() || m_remoteFolderParts.isEmpty()) {
    m_pFtp->setTransferMode(QFtp::TransferMode(m_nTransferMode));
    return;
  }
  // The upload ends in its folder, made part by part from "/" as for the
  // first file; what this session already made or entered is not asked
  // again, so a run of files into one folder costs no folder command.
  const int nParts = m_remoteFolderParts.size();
  const QString strFolder = FolderPrefix(nParts);
  if (m_strSessionFolder == strFolder) {
    m_bFolderStepsSkipped = true;
    m_pFtp->setTransferMode(QFtp::TransferMode(m_nTransferMode));
    return;
  }
  int nKnown = nParts;
  while (nKnown > 0 && !IsFolderKnown(FolderPrefix(nKnown)))
    --nKnown;
  m_bFolderStepsSkipped = nKnown > 0;
  m_nFolderIndex = nKnown - 1;
  if (nKnown < nParts && m_strSessionFolder == FolderPrefix(nKnown)) {
    ++m_nFolderIndex;
    m_pFtp->mkdir(ToWireForm(m_remoteFolderParts.at(m_nFolderIndex)));
    return;
  }
  EnterFolder(FolderPrefix(nKnown));
}

void VNTransferWorker::EnterFolder(const QString& strFolder)
{
  m_strEnteringFolder = strFolder;
  m_pFtp->cd(strFolder == QLatin1String("/") ? strFolder : ToWireForm(strFolder));
}

QString VNTransferWorker::FolderPrefix(int nParts) const
{
  return QLatin1Char('/') + m_remoteFolderParts.mid(0, nParts).join(QLatin1Char('/'));
}

bool VNTransferWorker::IsFolderKnown(const QString& strFolder) const
{
  // A folder another session of the queue made is entered straight away; on
  // the way again from "/" only what this session itself did counts.
  return m_knownFolders.contains(strFolder) ||
         (m_pUploadNotes && !m_bFolderRetryDone && m_pUploadNotes->WasFolderMade(Account(), strFolder));
}

QString VNTransferWorker::Account() const
{
  return m_strServer + QLatin1Char(' ') + m_strUsername;
}

bool VNTransferWorker::RetryWithoutKnownFolders()
{
  // A folder this session knew may have gone from the server since: the
  // upload goes the whole way from "/" once more before it fails.
  if (!m_bFolderStepsSkipped || m_bFolderRetryDone || m_pFtp->error() != QFtp::UnknownError ||
      m_pFtp->state() != QFtp::LoggedIn)
    return false;
  m_bFolderRetryDone = true;
  m_knownFolders.clear();
  m_strSessionFolder.clear();
  if (m_pLocalFile) {
    m_pLocalFile->close();
    m_pLocalFile->deleteLater();
    m_pLocalFile = nullptr;
  }
  m_pTimeoutTimer->stop();
  LogLine(QStringLiteral("%1---->folders again from / for %2").arg(Tag(), m_strRemotePath));
  StartTransfer();
  return true;
}

void VNTransferWorker::TransferFile()
{
  if (m_nTransferType == 1) {
    const QString strFolder = QFileInfo(m_strLocalPath).absolutePath();
    if (!QDir().mkpath(strFolder)) {
      m_strErrorMessage = QStringLiteral("create local folder error %1").arg(strFolder);
      TransferFinish(kErrLocalFolder, m_strErrorMessage);
      return;
    }
    m_lastProgress.restart();
    m_pTimeoutTimer->start();
    LogTransferLine(QFileInfo(m_strLocalPath).size());
    m_strServerSize.clear();
    m_strServerTime.clear();
    m_nRawCode = 0;
    m_strRawText.clear();
    // Servers answer SIZE in binary mode only; each transfer leaves the
    // session in it.
    m_eIdentityStep = m_bBinarySession ? IdentityAsksSize : IdentitySetsBinary;
    m_pFtp->rawCommand(m_bBinarySession ? QStringLiteral("SIZE ") + ToWireForm(m_strRemotePath)
                                        : QStringLiteral("TYPE I"));
    return;
  }
  m_pLocalFile = new QFile(m_strLocalPath, this);

  if (m_nTransferType == 2) {
    if (!m_pLocalFile->open(QIODevice::ReadOnly)) {
      m_strErrorMessage = QStringLiteral("open local file error");
      TransferFinish(kErrOpenUpload, m_strErrorMessage);
      return;
    }
    m_lastProgress.restart();
    m_pTimeoutTimer->start();
    const qint64 nModified = QFileInfo(m_strLocalPath).lastModified().toSecsSinceEpoch();
    m_strTempName = m_strRemotePath + QStringLiteral("FTP.") + QString::number(nModified);
    m_nLocalSize = m_pLocalFile->size();
    // Nothing to continue in a folder made this run under a name no attempt
    // of this run left: the size question would only hear "no such file".
    // Were something there after all, the size check after the transfer
    // fails the item, and its next attempt asks.
    const bool bFresh = m_pUploadNotes && !m_remoteFolderParts.isEmpty() &&
                        m_pUploadNotes->StartsFresh(Account(), FolderPrefix(m_remoteFolderParts.size()), m_strTempName);
    if (m_pUploadNotes)
      m_pUploadNotes->UploadStarted(Account(), m_strTempName);
    if (bFresh)
      m_pFtp->putNew(m_pLocalFile, ToWireForm(m_strTempName), QFtp::Binary);
    else
      m_pFtp->put(m_pLocalFile, ToWireForm(m_strTempName), QFtp::Binary);
  } else {
    m_strErrorMessage = QStringLiteral("unknow transfer type");
    TransferFinish(kErrTransferType, m_strErrorMessage);
    return;
  }
  LogTransferLine(m_pLocalFile->size());
}

void VNTransferWorker::LogTransferLine(qint64 nLocalSize)
{
  const QString strLine = QStringLiteral("%1------>local: %2-------->remote: %3------->%4")
                              .arg(Tag(), m_strLocalPath, m_strRemotePath)
                              .arg(nLocalSize);
  qDebug().noquote() << strLine;
  LogLine(strLine);
}

void VNTransferWorker::DownloadIdentityReply(bool bHasError)
{
  if (bHasError && m_pFtp->connectionFailed()) {
    m_eIdentityStep = IdentityNone;
    FailWithCommandError();
    return;
  }
  // A server that does not answer a question gives no identity: nothing of
  // the file is continued then.
  const QString strAnswer = !bHasError && m_nRawCode == 213 ? m_strRawText.trimmed() : QString();
  m_nRawCode = 0;
  m_strRawText.clear();
  if (m_eIdentityStep == IdentitySetsBinary) {
    m_bBinarySession = !bHasError;
    m_eIdentityStep = IdentityAsksSize;
    m_pFtp->rawCommand(QStringLiteral("SIZE ") + ToWireForm(m_strRemotePath));
    return;
  }
  if (m_eIdentityStep == IdentityAsksSize) {
    m_strServerSize = strAnswer;
    m_eIdentityStep = IdentityAsksTime;
    m_pFtp->rawCommand(QStringLiteral("MDTM ") + ToWireForm(m_strRemotePath));
    return;
  }
  m_strServerTime = strAnswer;
  m_eIdentityStep = IdentityNone;
  StartDownload();
}

void VNTransferWorker::StartDownload()
{
  const QString strSource = VNPartialFiles::SourceFile(m_strLocalPath);
  QByteArray identity;
  if (!m_strServerSize.isEmpty() && !m_strServerTime.isEmpty())
    identity = (m_strServerSize + QLatin1Char('\n') + m_strServerTime + QLatin1Char('\n')).toUtf8();
  QByteArray kept;
  QFile keptFile(strSource);
  if (keptFile.open(QIODevice::ReadOnly))
    kept = keptFile.read(1024);
  keptFile.close();
  const qint64 nPart = QFileInfo(m_strLocalPath).size();
  // The part goes on only from the same file: same size, same time.
  const bool bContinue = !identity.isEmpty() && kept == identity && nPart <= m_strServerSize.toLongLong();
  m_pLocalFile = new QFile(m_strLocalPath, this);
  if (!bContinue) {
    // The old identity goes before the part is emptied, the new one comes
    // before its first byte: a kill in between leaves a part without one,
    // which is started afresh.
    QFile::remove(strSource);
  }
  if (!m_pLocalFile->open(bContinue ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate)) {
    m_strErrorMessage = QStringLiteral("open local file error");
    TransferFinish(kErrOpenDownload, m_strErrorMessage);
    return;
  }
  if (!bContinue && !identity.isEmpty()) {
    QFile source(strSource);
    if (!source.open(QIODevice::WriteOnly | QIODevice::Truncate) || source.write(identity) != identity.size() ||
        !source.flush()) {
      source.close();
      QFile::remove(strSource);
    }
  }
  if (nPart > 0 && !bContinue)
    LogLine(QStringLiteral("%1------>%2 starts afresh: the server's file is not the one its part was of").arg(Tag(), m_strLocalPath));
  m_lastProgress.restart();
  m_pFtp->get(ToWireForm(m_strRemotePath), m_pLocalFile, QFtp::Binary);
}

void VNTransferWorker::TransferProgress(qint64 readBytes, qint64 totalBytes)
{
  m_lastProgress.restart();
  if (m_pTimeoutTimer->isActive())
    m_pTimeoutTimer->start();
  if (m_nTransferType == 1)
    emit DownloadProgress(m_strIdentifier, readBytes, totalBytes);
  else if (m_nTransferType == 2)
    emit UploadProgress(m_strIdentifier, readBytes, totalBytes);
}

void VNTransferWorker::TransferTimeout()
{
  if (m_lastProgress.elapsed() < m_options.nNoProgressMs)
    return;
  m_pTimeoutTimer->stop();
  LogLine(QStringLiteral("%1---->timeout abort %2").arg(Tag(), m_strIdentifier));
  if (!m_bIdle)
    TryConnect();
}

void VNTransferWorker::RawCommandReply(int nCode, const QString& strText)
{
  m_nRawCode = nCode;
  m_strRawText = strText;
}

void VNTransferWorker::CommandFinished(int nCommandId, bool bHasError)
{
  Q_UNUSED(nCommandId);
  if (!m_pFtp)
    return;
  const QFtp::Command cmd = m_pFtp->currentCommand();
  if (bHasError) {
    const QString strLine = QStringLiteral("%1-------->current command: %2----------->error: %3")
                                .arg(Tag(), GetCommandString(cmd), m_pFtp->errorString());
    qDebug().noquote() << strLine;
    LogLine(strLine);
  }

  switch (cmd) {
  case QFtp::SetTransferMode:
    if (bHasError)
      FailWithCommandError();
    else
      TransferFile();
    break;
  case QFtp::ConnectToHost:
    if (bHasError)
      m_pReconnectTimer->start();
    break;
  case QFtp::Login:
    if (bHasError) {
      TransferFinish(m_pFtp->error(), m_pFtp->errorString());
      // A negative answer (or a broken one) from the server; a lost
      // connection reports Unconnected instead and is simply rebuilt.
      if (m_pFtp->error() == QFtp::UnknownError)
        emit LoginRefused(m_nId, m_pFtp->error(), m_pFtp->errorString());
      m_pLoginTimer->start();
    }
    break;
  case QFtp::Cd:
    if (bHasError) {
      m_strSessionFolder.clear();
      if (!RetryWithoutKnownFolders())
        FailWithCommandError();
      break;
    }
    m_strSessionFolder = m_strEnteringFolder;
    m_knownFolders.insert(m_strEnteringFolder);
    if (m_nFolderIndex < m_remoteFolderParts.size() - 1) {
      ++m_nFolderIndex;
      m_pFtp->mkdir(ToWireForm(m_remoteFolderParts.at(m_nFolderIndex)));
    } else {
      m_pFtp->setTransferMode(QFtp::TransferMode(m_nTransferMode));
    }
    break;
  case QFtp::Mkdir:
    // A folder that exists is fine; the CWD that follows tells. One the
    // server made now (257) is empty: the queue's other sessions may enter it
    // directly and start their uploads in it from nothing (a server that
    // answers success for a folder it already had costs only a resume).
    m_strEnteringFolder = FolderPrefix(m_nFolderIndex + 1);
    if (!bHasError && m_pUploadNotes && m_pFtp->lastReplyCode() == 257)
      m_pUploadNotes->FolderMade(Account(), m_strEnteringFolder);
    m_pFtp->cd(ToWireForm(m_remoteFolderParts.value(m_nFolderIndex)));
    break;
  case QFtp::Get:
  case QFtp::Put:
    m_pTimeoutTimer->stop();
    if (bHasError) {
      if (cmd != QFtp::Put || !RetryWithoutKnownFolders())
        FailWithCommandError();
    } else if (cmd == QFtp::Put) {
      // Rename only what the server holds completely.
      m_nRawCode = 0;
      m_strRawText.clear();
      m_pFtp->rawCommand(QStringLiteral("SIZE ") + ToWireForm(m_strTempName));
    } else {
      TransferFinish(m_pFtp->error(), QStringLiteral("Transfer finished"));
    }
    break;
  case QFtp::RawCommand:
    if (m_eIdentityStep != IdentityNone) {
      DownloadIdentityReply(bHasError);
    } else if (bHasError) {
      FailWithCommandError();
    } else if (m_nRawCode == 213 && m_strRawText.trimmed().toLongLong() == m_nLocalSize) {
      m_pFtp->rename(ToWireForm(m_strTempName), ToWireForm(m_strRemotePath));
    } else {
      TransferFinish(kErrSizeCheck, QStringLiteral("size check failed: the server holds %1, the local file has %2 bytes")
                                        .arg(m_strRawText.trimmed())
                                        .arg(m_nLocalSize));
    }
    break;
  case QFtp::Rename:
    if (bHasError) {
      FailWithCommandError();
    } else {
      if (m_pUploadNotes)
        m_pUploadNotes->Renamed(Account(), m_strTempName);
      TransferFinish(m_pFtp->error(), QStringLiteral("Transfer finished"));
    }
    break;
  default:
    qDebug() << "default case";
    break;
  }
}

void VNTransferWorker::FailWithCommandError()
{
  TransferFinish(m_pFtp->error(), m_pFtp->errorString(), m_pFtp->connectionFailed() ? ConnectionLost : NoRequeue);
}

void VNTransferWorker::TransferFinish(int nErrorCode, const QString& strMessage, Requeue eRequeue)
{
  if (m_bFinished || m_strIdentifier.isEmpty())
    return;
  m_bFinished = true;
  m_eIdentityStep = IdentityNone;
  m_pTimeoutTimer->stop();
  if (m_pLocalFile) {
    if (m_pLocalFile->isOpen()) {
      m_pLocalFile->flush();
      m_pLocalFile->close();
    }
    m_pLocalFile->deleteLater();
    m_pLocalFile = nullptr;
  }

  const QString strLine = nErrorCode != 0
                              ? QStringLiteral("%1----->%2------>%3------>transfer failed")
                                    .arg(Tag(), m_strLocalPath, strMessage)
                              : QStringLiteral("%1----->%2------>transfer success").arg(Tag(), m_strLocalPath);
  qDebug().noquote() << strLine;
  LogLine(strLine);

  QVariantMap mapResult;
  mapResult.insert(QStringLiteral("errorCode"), nErrorCode);
  mapResult.insert(QStringLiteral("errorMessage"), strMessage);
  mapResult.insert(QStringLiteral("id"), m_nId);
  if (eRequeue != NoRequeue)
    mapResult.insert(REQUEUE_KEY, int(eRequeue));
  emit finished(m_strIdentifier, mapResult);

  m_bIdle = true;
  if (m_bReconnectPending)
    TryConnect();
  UpdateReadiness();
}

QString VNTransferWorker::GetCommandString(QFtp::Command cmd)
{
  switch (cmd) {
  case QFtp::SetTransferMode:
    return QStringLiteral("SetTransferMode");
  case QFtp::SetProxy:
    return QStringLiteral("SetProxy");
  case QFtp::ConnectToHost:
    return QStringLiteral("ConnectToHost");
  case QFtp::Login:
    return QStringLiteral("Login");
  case QFtp::Close:
    return QStringLiteral("Close");
  case QFtp::List:
    return QStringLiteral("List");
  case QFtp::Cd:
    return QStringLiteral("Cd");
  case QFtp::Get:
    return QStringLiteral("Get");
  case QFtp::Put:
    return QStringLiteral("Put");
  case QFtp::Remove:
    return QStringLiteral("Remove");
  case QFtp::Mkdir:
    return QStringLiteral("Mkdir");
  case QFtp::Rmdir:
    return QStringLiteral("Rmdir");
  case QFtp::RawCommand:
    return QStringLiteral("RawCommand");
  default:
    return QString();
  }
}
