/*
 * Sends a crash report to an FTP server while telling the user about the crash. Construction works
 * out the report's names and starts the connection; from there each finished FTP command starts
 * the next: connect, login, cd, mkdir, then packing the logs with 7z, then one upload. That upload
 * is the archive, or the bare dump when packing fails. The chain runs on the event loop, so it
 * goes on while the message box is open. It reports its end only through two flags, done and
 * failed, which the quit timer polls once a second until one is set or the overall limit has
 * passed.
 */
#include "vns_bugreport.h"

#include "vns_ftp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QTranslator>

namespace {

// The crash-report server's account as shipped; the default configuration
// may name another.
const char DEFAULT_USER[] = "52937061";
const char DEFAULT_PASSWORD[] = "907318";
const quint16 DEFAULT_PORT = 21;
// The block size the crash reporter uploads in.
const qint64 UPLOAD_BLOCK_BYTES = 5120;
// 7-Zip's exit codes: 0 done, 1 done with warnings (files it could not read,
// such as a log still being written); 2 and above, no usable archive.
const int PACKER_WARNING = 1;

// A parsed server setting; port 0 marks one that cannot be used, which ConnectFtp treats like an
// empty host.
struct ServerAddress
{
  QString strHost;
  quint16 nPort = DEFAULT_PORT;
};

// "host", "host:port" or "[v6 address]:port".
ServerAddress ParseServer(const QString& strServer)
{
  ServerAddress address;
  QString text = strServer.trimmed();
  QString strPort;
  // Brackets set a v6 address apart from its port: "[::1]:2121" gives host "::1" and port 2121.
  // Without brackets only a single colon separates a port, so a bare "::1" is taken whole as the
  // host, with the default port.
  if (text.startsWith(QLatin1Char('['))) {
    const int nEnd = text.indexOf(QLatin1Char(']'));
    address.strHost = text.mid(1, nEnd - 1);
    if (nEnd > 0 && text.mid(nEnd + 1).startsWith(QLatin1Char(':')))
      strPort = text.mid(nEnd + 2);
  } else if (text.count(QLatin1Char(':')) == 1) {
    address.strHost = text.section(QLatin1Char(':'), 0, 0);
    strPort = text.section(QLatin1Char(':'), 1);
  } else {
    address.strHost = text;
  }
  if (!strPort.isEmpty()) {
    bool bOk = false;
    const uint nPort = strPort.toUInt(&bOk);
    // A port that is no number or out of range becomes 0 rather than the default: "host:70000"
    // gives 0, while "host:" has no port text and keeps 21.
    address.nPort = bOk && nPort > 0 && nPort < 65536 ? quint16(nPort) : 0;
  }
  return address;
}

} // namespace

VNBugReport::VNBugReport(const VNBugReportOptions& options, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
    , m_strProgramFolder(options.strProgramFolder)
{
  // The overall limit counts from here, so the time spent connecting and the time the message box
  // stays open are both part of it.
  m_running.start();
  InitReport();
}

VNBugReport::~VNBugReport()
{
  if (m_pPacker) {
    // Disconnected before the kill: otherwise the end of the killed process would call back into
    // Upload while this object is being destroyed.
    m_pPacker->disconnect(this);
    m_pPacker->kill();
    m_pPacker->waitForFinished(5000);
  }
  if (m_pTranslator) {
    QCoreApplication::removeTranslator(m_pTranslator);
    delete m_pTranslator;
  }
  delete m_pUsersSettings;
}

// Keeps letters and digits of any script, "-" and "_", and turns the rest into "_", so no path
// separator or dot survives: "../a.b" becomes "___a_b".
QString VNBugReport::FolderSafe(const QString& strName)
{
  QString result;
  result.reserve(strName.size());
  for (int i = 0; i < strName.size(); ++i) {
    const QChar c = strName.at(i);
    // A character outside the basic plane takes two QChars and must be judged as one code point;
    // looked at singly, neither half counts as a letter. A rejected pair becomes one "_", and a
    // lone half falls through to the same result below.
    if (c.isHighSurrogate() && i + 1 < strName.size() && strName.at(i + 1).isLowSurrogate()) {
      const uint nCode = QChar::surrogateToUcs4(c, strName.at(i + 1));
      const bool bKeep = QChar::isLetterOrNumber(nCode);
      result += bKeep ? strName.mid(i, 2) : QStringLiteral("_");
      ++i;
      continue;
    }
    result += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) ? c : QLatin1Char('_');
  }
  return result;
}

// The order matters: the names need the settings and the start time, and the FTP chain uses the
// names, so InitFtp comes last. It may already call Fail before the constructor returns.
void VNBugReport::InitReport()
{
  m_bUploadDone = false;
  m_pTranslator = new QTranslator(qApp);
  const QDateTime start = m_options.startTime.isValid() ? m_options.startTime : QDateTime::currentDateTime();
  m_strStartTime = start.toString(QStringLiteral("yyyyMMddHHmmss"));
  m_pUsersSettings = new QSettings(QStringLiteral("%1/Data/com.vns.users.ini").arg(m_strProgramFolder),
                                   QSettings::IniFormat);
  m_strUserId = GetLoginUserId();
  m_strDumpPath = QStringLiteral("%1/Logs/debug.dmp").arg(m_strProgramFolder);
  // The account id comes from a file: only harmless characters reach the
  // server's and the program folder's folder names.
  m_strReportName = QStringLiteral("%1_%2").arg(m_strStartTime, FolderSafe(m_strUserId));
  m_strLocalFolder = QStringLiteral("%1/%2").arg(m_strProgramFolder, m_strReportName);
  connect(this, &VNBugReport::finish, this, &VNBugReport::Finish);
  LoadLanguage(GetLanguage());
  InitFtp();
}

// Two lookups in the users' settings: the last login name, then the id stored under that name.
// Empty when either is missing.
QString VNBugReport::GetLoginUserId() const
{
  const QString strLogin = m_pUsersSettings->value(QStringLiteral("vns.account/lastlogin")).toString();
  if (strLogin.isEmpty())
    return QString();
  return m_pUsersSettings->value(QStringLiteral("vns.loginname.id/%1").arg(strLogin)).toString();
}

QString VNBugReport::GetLanguage() const
{
  QSettings settings(QStringLiteral("%1/conf/com.vns.default.ini").arg(m_strProgramFolder), QSettings::IniFormat);
  return settings.value(QStringLiteral("vns.displaying/currentlanguage")).toString();
}

void VNBugReport::LoadLanguage(const QString& strLanguage)
{
  // With no language set, or a file that does not load, the translator stays empty and tr() yields
  // the source texts.
  if (!strLanguage.isEmpty())
    m_pTranslator->load(QStringLiteral("%1/lang/%2").arg(m_strProgramFolder, strLanguage));
  QCoreApplication::installTranslator(m_pTranslator);
}

void VNBugReport::InitFtp()
{
  m_pFtp = new QFtp(this);
  m_pFtp->setUploadBlockSize(UPLOAD_BLOCK_BYTES);
  m_pFtp->setCommandTimeout(m_options.nCommandTimeoutMs);
  // Connected before ConnectFtp, since this slot drives every step after the connection.
  connect(m_pFtp, &QFtp::commandFinished, this, &VNBugReport::FTPCommandFinished);
  ConnectFtp();
}

void VNBugReport::ConnectFtp()
{
  QSettings defaults(QStringLiteral("%1/conf/com.vns.default.ini").arg(m_strProgramFolder), QSettings::IniFormat);
  // A server set in the default configuration wins; the client's last used one is looked up only
  // when that is empty.
  QString strServer = defaults.value(QStringLiteral("vns.bugreport/server")).toString().trimmed();
  if (strServer.isEmpty()) {
    // The service's own FTP server, of the server the client used last.
    const QString strId = m_pUsersSettings->value(QStringLiteral("vns.general/currentserver")).toString();
    if (!strId.isEmpty()) {
      QSettings main(QStringLiteral("%1/conf/com.vns.zqclient.ini").arg(m_strProgramFolder), QSettings::IniFormat);
      strServer = main.value(QStringLiteral("vns.web.%1/ftpserver").arg(strId)).toString().trimmed();
    }
  }
  const ServerAddress address = ParseServer(strServer);
  if (address.strHost.isEmpty() || address.nPort == 0) {
    Fail(QStringLiteral("no crash-report server is configured"));
    return;
  }
  qDebug() << "bugreport: connecting to" << address.strHost << address.nPort;
  m_pFtp->connectToHost(address.strHost, address.nPort);
}

void VNBugReport::FTPCommandFinished(int nCommand, bool error)
{
  Q_UNUSED(nCommand)
  if (error) {
    Fail(m_pFtp->errorString());
    return;
  }
  // The first parameter is a running command id, not a kind, so the step is chosen by
  // currentCommand(), which must still name the command that has just ended.
  switch (m_pFtp->currentCommand()) {
  case QFtp::ConnectToHost: {
    qDebug() << "connect";
    QSettings defaults(QStringLiteral("%1/conf/com.vns.default.ini").arg(m_strProgramFolder), QSettings::IniFormat);
    const QString strUser =
        defaults.value(QStringLiteral("vns.bugreport/user"), QLatin1String(DEFAULT_USER)).toString();
    const QString strPassword =
        defaults.value(QStringLiteral("vns.bugreport/password"), QLatin1String(DEFAULT_PASSWORD)).toString();
    m_pFtp->login(strUser, strPassword);
    break;
  }
  case QFtp::Login:
    qDebug() << "login";
    m_pFtp->cd(QStringLiteral("bugreport"));
    break;
  case QFtp::Cd:
    m_pFtp->mkdir(m_strReportName);
    break;
  case QFtp::Mkdir:
    // No FTP command is issued here: the chain pauses until the packer ends and Upload queues the
    // put.
    CompressLogs();
    break;
  case QFtp::Put:
    // The put reads from this file as it goes, so the file has to stay open until the command has
    // finished.
    if (m_pUploadFile) {
      m_pUploadFile->close();
      delete m_pUploadFile;
      m_pUploadFile = nullptr;
    }
    qDebug() << "put success";
    emit finish();
    break;
  default:
    break;
  }
}

void VNBugReport::CompressLogs()
{
  // The copy lies beside Logs, not inside it, so the recursion cannot run into its own target. The
  // result is not checked: whatever was copied gets packed.
  CopyDirectory(QStringLiteral("%1/Logs").arg(m_strProgramFolder), m_strLocalFolder, true);

  const QString strOwn = QStringLiteral("%1/7z").arg(m_strProgramFolder);
  const QFileInfo own(strOwn);
  // A 7z in the program folder is preferred; the bare name makes QProcess search the PATH.
  const QString strProgram = own.isFile() && own.isExecutable() ? strOwn : QStringLiteral("7z");
  m_pPacker = new QProcess(this);
  m_pPacker->setStandardOutputFile(QProcess::nullDevice());
  m_pPacker->setStandardErrorFile(QProcess::nullDevice());
  connect(m_pPacker, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
          [this](int nExitCode, QProcess::ExitStatus eStatus) {
            qDebug() << "bugreport: 7z ended with" << nExitCode << eStatus;
            if (eStatus == QProcess::NormalExit && nExitCode <= PACKER_WARNING)
              CompressLogFileSuccess();
            else
              CompressLogFileError();
          });
  // A program that cannot be started never emits finished, so this handler is what leads to the
  // dump in that case. Both handlers are connected before start(), which may already report the
  // failure.
  connect(m_pPacker, &QProcess::errorOccurred, this, [this](QProcess::ProcessError eError) {
    qDebug() << "bugreport: 7z" << eError;
    if (eError == QProcess::FailedToStart || eError == QProcess::Crashed)
      CompressLogFileError();
  });
  // An argument list: no name of ours is ever read as an option or split at a blank.
  m_pPacker->start(strProgram, {QStringLiteral("a"), QStringLiteral("-mx=3"), QStringLiteral("-mmt=2"),
                                QStringLiteral("-t7z"), QStringLiteral("--"), ArchivePath(), m_strLocalFolder});
}

// Copies depth first and stops at the first failure, leaving what was copied so far. mkdir creates
// one level only, so the parent of strTarget must exist; each recursion creates its own level.
bool VNBugReport::CopyDirectory(const QString& strSource, const QString& strTarget, bool bOverwrite)
{
  const QDir target(strTarget);
  if (!target.exists() && !QDir().mkdir(target.absolutePath()))
    return false;
  const QDir source(strSource);
  const QFileInfoList entries = source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    const QString strTo = target.filePath(entry.fileName());
    if (entry.isDir()) {
      if (!CopyDirectory(entry.filePath(), strTo, bOverwrite))
        return false;
      continue;
    }
    // QFile::copy does not replace an existing file, so the old one has to go first.
    if (bOverwrite && QFileInfo::exists(strTo))
      QFile::remove(strTo);
    if (!QFile::copy(entry.filePath(), strTo))
      return false;
  }
  return true;
}

void VNBugReport::CompressLogFileSuccess()
{
  Upload(ArchivePath());
}

// Without a usable archive the dump goes up as it is, uncompressed.
void VNBugReport::CompressLogFileError()
{
  Upload(m_strDumpPath);
}

void VNBugReport::Upload(const QString& strFile)
{
  // 7-Zip's crash reports both an error and an end: one upload only.
  if (m_bUploadChosen)
    return;
  m_bUploadChosen = true;
  m_pUploadFile = new QFile(strFile, this);
  if (!m_pUploadFile->open(QIODevice::ReadOnly)) {
    qDebug() << "open fail";
    delete m_pUploadFile;
    m_pUploadFile = nullptr;
    // Fail also ends the wait in SystemQuit; no put was queued, so no further command would end
    // it.
    Fail(QStringLiteral("nothing to upload: %1").arg(strFile));
    return;
  }
  m_strUploadPath = QStringLiteral("/bugreport/%1/%2").arg(m_strReportName, QFileInfo(strFile).fileName());
  m_pFtp->put(m_pUploadFile, m_strUploadPath, QFtp::Binary);
}

void VNBugReport::Finish()
{
  // The local copy and the archive go before the flag is set, as the flag lets the program quit.
  QDir(m_strLocalFolder).removeRecursively();
  QFile::remove(ArchivePath());
  m_bUploadDone = true;
}

// Only records the failure: the message box stays up, and SystemQuit sees the flag once it is
// closed.
void VNBugReport::Fail(const QString& strWhy)
{
  qDebug() << "bugreport:" << strWhy;
  m_bFailed = true;
}

void VNBugReport::ShowCrashMessage()
{
  QMessageBox box(QMessageBox::Critical, tr("App Crash"),
                  tr("<FONT size=4><div><b>For the error occurred, to express my sincere apologies!</b><br/></div>") +
                      tr("If you encounter problems in use, please contact our customer service staff, thanks."),
                  QMessageBox::Ok);
  // Qt's own translations are not shipped: the button would stay in English.
  box.button(QMessageBox::Ok)->setText(tr("OK"));
  // exec() runs its own event loop, in which the FTP commands and the packer make progress; the
  // wait for them starts only after the user closes the box.
  box.exec();
  SystemQuit();
}

// Checks again every second while the report is under way. Even the final quit is delayed by a
// second, so it fires from the event loop that main enters after the box; a quit() before that
// loop runs would have no effect.
void VNBugReport::SystemQuit()
{
  if (m_bUploadDone || m_bFailed || m_running.hasExpired(m_options.nOverallLimitMs))
    QTimer::singleShot(1000, this, &VNBugReport::Quit);
  else
    QTimer::singleShot(1000, this, &VNBugReport::SystemQuit);
}

void VNBugReport::Quit()
{
  if (m_options.fnQuit)
    m_options.fnQuit();
  else
    QCoreApplication::quit();
}
