/*
 * Runs a scene through Maya and turns the outcome into one signal. Init attaches the settings and
 * logger services and fills m_analyzers, which Launch uses to pick the executable for a job.
 * Launch writes a script, starts the process and records it under a new generation number; the
 * timer, the exit watch and Launch's own first check then lead through CheckProcessFinish to
 * FinishAnalysis and ReportResult. Whoever takes the record out under m_lock owns the process and
 * ends it after unlocking, so competing threads cannot both answer for the same job.
 */
#include "vns_maya.h"

#include "vns_attach.h"
#include "vns_childprocess.h"
#include "vns_filenames.h"
#include "vns_loggerinterface.h"
#include "vns_settingsinterface.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTextCodec>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char SOFTWARE[] = "maya";
const char USERS_FILE[] = "com.vns.users.ini";
const char UNINSTALL_KEY[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%1\\%2";

// The analysis files are read and written in the system's 8-bit encoding,
// which is UTF-8 here.
QString DecodeAnalysisText(const QByteArray& text)
{
  return QString::fromUtf8(text);
}

QByteArray EncodeAnalysisText(const QString& strText)
{
  return strText.toUtf8();
}

// The command line as Maya would get it in one string, for the log only: the
// process gets the arguments as they are.
QString CommandText(const QString& strProgram, const QStringList& arguments)
{
  QString strText = QStringLiteral("\"%1\" ").arg(strProgram);
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& strArgument = arguments.at(i);
    // Switches stay bare and values are quoted, so -file and /p/a.ma appear as -file "/p/a.ma".
    // Quotes inside a value are not escaped.
    if (strArgument.startsWith(QLatin1Char('-')))
      strText += QLatin1Char(' ') + strArgument + QLatin1Char(' ');
    else
      strText += QLatin1Char('"') + strArgument + QLatin1Char('"');
  }
  return strText;
}

} // namespace

VNMaya::VNMaya(const VNMayaOptions& options) : m_options(options)
{
  // This sets the locale codec for the whole process, not just for this object.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
  // Queued connections can carry these types only once they are registered, and error may be
  // emitted on a launching thread while its receiver lives on another.
  qRegisterMetaType<VN_SUBMIT_ERROR>("VN_SUBMIT_ERROR");
  qRegisterMetaType<VN_SUBMIT_STATUS>("VN_SUBMIT_STATUS");
  qRegisterMetaType<std::string>("std::string");

  m_pCheckTimer = new QTimer(this);
  // Single shot: a check that leaves the analysis running starts the timer again, so checking
  // stops by itself once nothing is supervised.
  m_pCheckTimer->setSingleShot(true);
  m_pCheckTimer->setInterval(m_options.nCheckIntervalMs);
  connect(m_pCheckTimer, &QTimer::timeout, this, &VNMaya::CheckRunningProcess);
}

VNMaya::~VNMaya()
{
  Uninit();
  // A running analysis is left running, as a detached Maya would be; its
  // handle goes with the object.
  delete m_pExitNotifier;
  if (m_nExitFd >= 0)
    ::close(m_nExitFd);
}

// ---------------------------------------------------------------------------
// Life cycle

int VNMaya::Init(const VNParameters& properties)
{
  // A repeated Init succeeds without attaching the services again.
  if (m_lifeCycle.Initialized())
    return VN_RET_OK;
  m_pContext = VNPluginContext(properties);
  if (!m_pContext)
    return VN_RET_FAILED;
  // Stored before AttachPlugins, which hands the properties to the services and needs app_path
  // from them to locate the users file.
  m_properties = properties;
  if (AttachPlugins() != VN_RET_OK)
    return VN_RET_FAILED;
  // LoadSettings enters the locations remembered in the users file first; FindInstallations then
  // overwrites them with what the registry store says.
  LoadSettings();
  FindInstallations();
  m_lifeCycle.SetInitialized(true);
  return VN_RET_OK;
}

int VNMaya::Uninit()
{
  DetachPlugins();
  ReleaseInstance(m_lifeCycle.Instance());
  m_lifeCycle.SetInitialized(false);
  return VN_RET_OK;
}

int VNMaya::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(parameters);
  // The caller's value stays as it was: only the instance becomes live.
  QVariant varIgnored;
  return m_lifeCycle.Create(varIgnored);
}

int VNMaya::ReleaseInstance(const QVariant& varInstance)
{
  const int nRet = m_lifeCycle.Release(varInstance);
  if (nRet == VN_RET_OK)
    Close(QString());
  return nRet;
}

int VNMaya::Launch(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(varInstance);
  if (!m_lifeCycle.Initialized())
    return VN_RET_NOT_INITIALIZED;
  return Launch(static_cast<const QVariantHash&>(parameters));
}

int VNMaya::Close(const QVariant& varInstance)
{
  // This overload just checks the instance; ending an analysis is the work of Close with a task
  // id.
  return m_lifeCycle.Check(varInstance);
}

int VNMaya::AttachPlugins()
{
  try {
    m_pSettings = VNFindService<VNSettingsInterface>(m_pContext, "VNSettingsInterface");
    QVariant varMain;
    if (!VNStartServiceHandle(m_pSettings, m_properties, varMain)) {
      m_pSettings = nullptr;
      VNReportInvalid("com.vns.settings");
      return VN_RET_FAILED;
    }
    m_varMainHandle = varMain;

    QVariant varUsers;
    // The users file is optional: without it the handle stays invalid and Init still goes on,
    // unlike with the main settings or the logger.
    m_varUsersHandle = VNOpenUsersSettings(m_pSettings, ProgramFolder(), USERS_FILE, varUsers) ? varUsers : QVariant();

    // A retried Init comes through here again; the unique connection keeps UpdateSettings from
    // running twice per signal.
    connect(m_pSettings, SIGNAL(SettingsUpdated()), this, SLOT(UpdateSettings()), Qt::UniqueConnection);

    VNLoggerInterface* pLogger = VNFindService<VNLoggerInterface>(m_pContext, "VNLoggerInterface");
    if (!VNStartService(pLogger, m_properties, nullptr)) {
      VNReportInvalid("com.vns.log4qt");
      return VN_RET_FAILED;
    }
    // Published after the service has started and paired with loadAcquire in Log, so a launching
    // thread sees either null or a started logger.
    m_pLogger.storeRelease(pLogger);
    return VN_RET_OK;
  } catch (...) {
    VNReportInvalid("com.vns.settings");
    return VN_RET_FAILED;
  }
}

void VNMaya::DetachPlugins()
{
  if (!m_pSettings)
    return;
  // Disconnected first, so that a signal raised during the release does not make UpdateSettings
  // read through a handle being given up.
  disconnect(m_pSettings, SIGNAL(SettingsUpdated()), this, SLOT(UpdateSettings()));
  m_pSettings->ReleaseInstance(m_varMainHandle);
  m_pSettings->Uninit();
  // With the pointer null, the value getters return empty values and a second DetachPlugins, as
  // from the destructor after Uninit, returns at once.
  m_pSettings = nullptr;
}

// ---------------------------------------------------------------------------
// Settings and installations

QVariant VNMaya::MainValue(const QString& strKey) const
{
  QVariant value;
  if (m_pSettings)
    m_pSettings->GetValue(value, m_varMainHandle, strKey);
  return value;
}

QVariant VNMaya::UsersValue(const QString& strKey) const
{
  QVariant value;
  if (m_pSettings && m_varUsersHandle.isValid())
    m_pSettings->GetValue(value, m_varUsersHandle, strKey);
  return value;
}

void VNMaya::SetUsersValue(const QString& strKey, const QVariant& value)
{
  if (m_pSettings && m_varUsersHandle.isValid())
    m_pSettings->SetValue(m_varUsersHandle, strKey, value);
}

QString VNMaya::RegistryValue(const QString& strPath) const
{
  QVariant value;
  if (m_pSettings)
    m_pSettings->GetRegistryValue64(value, strPath);
  return value.toString();
}

// The analyzer script's path is set nowhere else, so a changed script name in the main settings
// takes effect at the next Init; the other values are refreshed by UpdateSettings.
void VNMaya::LoadSettings()
{
  const QString strScripts = ProgramFolder() + QStringLiteral("/scripts/");
  const QString strScript = MainValue(QStringLiteral("%1/%2").arg(QLatin1String(SOFTWARE), QStringLiteral("script")))
                                .toString();
  const bool bReanalyze = UsersValue(QStringLiteral("vns.general/reanalyze")).toBool();
  {
    QMutexLocker locker(&m_lock);
    m_strScriptsFolder = strScripts;
    m_bReanalyze = bReanalyze;
    m_strAnalyzerScript = strScripts + strScript;
  }
  UpdateSettings();
}

void VNMaya::UpdateSettings()
{
  RefreshAnalyzers();

  // The settings service is asked before m_lock is taken: it may be
  // signalling from inside its own lock.
  const int nMinutes = UsersValue(QStringLiteral("vns.user/maxanalysistime")).toInt();
  const bool bSwitch = UsersValue(QStringLiteral("vns.general/enableanalysistimeout")).toBool();
  // Tells "no account known", which keeps the last project folder, from an account with an empty
  // folder, which clears it and makes PrepareAnalysis use the scene's own folder.
  bool bProject = false;
  QString strProject;
  const QString strLogin = UsersValue(QStringLiteral("vns.account/lastlogin")).toString();
  if (!strLogin.isEmpty()) {
    const QString strAccount = UsersValue(QStringLiteral("vns.loginname.id/%1").arg(strLogin)).toString();
    if (!strAccount.isEmpty()) {
      bProject = true;
      strProject = UsersValue(QStringLiteral("vns.account.%1/prodir").arg(strAccount)).toString();
    }
  }
  const bool bReanalyze = UsersValue(QStringLiteral("vns.general/reanalyze")).toBool();

  QMutexLocker locker(&m_lock);
  // Only the switch turns the limit off: 0 or less keeps the last one.
  if (nMinutes > 0)
    m_nTimeLimit = qint64(nMinutes) * 60;
  m_bTimeoutSwitch = bSwitch;
  if (bProject)
    m_strProjectFolder = strProject;
  m_bReanalyze = bReanalyze;
}

QStringList VNMaya::InstallationNames() const
{
  QStringList names;
  const QStringList items = MainValue(QStringLiteral("vns.rendering/%1").arg(QLatin1String(SOFTWARE))).toStringList();
  for (const QString& strItem : items) {
    // "<name>&<label>": the label is for the user only.
    const QString strName = strItem.split(QLatin1Char('&')).first();
    // "a&b" gives "a" and an item without "&" is taken whole; "&b" has no name to look up and is
    // skipped.
    if (!strName.isEmpty())
      names.append(strName);
  }
  return names;
}

QString VNMaya::AnalyzerFile(const QString& strLocation) const
{
  const QString strAnalyzer = MainValue(QStringLiteral("%1/%2").arg(QLatin1String(SOFTWARE), QStringLiteral("analyzer")))
                                  .toString();
  return QStringLiteral("%1/%2").arg(strLocation, VNProgramFileName(strAnalyzer));
}

// Looks for each installation in three places, in this order: the uninstall key of its name, the
// uninstall key of the display name found there, and the location remembered in the users file. An
// installation counts only when the analyzer executable exists in that location.
void VNMaya::FindInstallations()
{
  const QStringList names = InstallationNames();
  for (const QString& strName : names) {
    const QString strUsersKey = QStringLiteral("%1/installlocation").arg(strName);
    QString strLocation = RegistryValue(QString::fromLatin1(UNINSTALL_KEY).arg(strName, QStringLiteral("InstallLocation")));
    if (strLocation.isEmpty()) {
      // The entry may be filed under its display name: if the key of "a" holds the DisplayName
      // "b", the location is read from the key of "b".
      const QString strDisplayName =
          RegistryValue(QString::fromLatin1(UNINSTALL_KEY).arg(strName, QStringLiteral("DisplayName")));
      if (!strDisplayName.isEmpty())
        strLocation =
            RegistryValue(QString::fromLatin1(UNINSTALL_KEY).arg(strDisplayName, QStringLiteral("InstallLocation")));
    }
    const QString strRemembered = UsersValue(strUsersKey).toString();
    if (strLocation.isEmpty())
      strLocation = strRemembered;
    if (strLocation.isEmpty())
      continue;

    const QString strExecutable = AnalyzerFile(strLocation);
    if (QFileInfo(strExecutable).isFile()) {
      {
        QMutexLocker locker(&m_lock);
        m_analyzers.insert(strName, strExecutable);
      }
      // Remembered because RefreshAnalyzers reads locations from the users file alone. Written
      // after m_lock is released: should the service signal SettingsUpdated from inside the call,
      // UpdateSettings would need that same non-recursive lock.
      SetUsersValue(strUsersKey, strLocation);
    } else if (strRemembered.isEmpty()) {
      SetUsersValue(strUsersKey, QString());
    }
    // A folder the user set stays: its drive may just not be mounted yet.
  }
}

// Adds or replaces entries but removes none, so analyzers from AddAnalyzer and ones whose folder
// has since gone stay listed. Settings and disk are read before the lock is taken.
void VNMaya::RefreshAnalyzers()
{
  const QStringList names = InstallationNames();
  QHash<QString, QString> found;
  for (const QString& strName : names) {
    const QString strLocation = UsersValue(QStringLiteral("%1/installlocation").arg(strName)).toString();
    if (strLocation.isEmpty())
      continue;
    const QString strExecutable = AnalyzerFile(strLocation);
    if (QFileInfo(strExecutable).isFile())
      found.insert(strName, strExecutable);
  }
  QMutexLocker locker(&m_lock);
  for (auto it = found.constBegin(); it != found.constEnd(); ++it)
    m_analyzers.insert(it.key(), it.value());
}

// The ids come in the hash's order, which is unspecified, so callers should not rely on it; with
// no analyzer the text is empty.
QString VNMaya::GetSupportedRenderer()
{
  QMutexLocker locker(&m_lock);
  return QStringList(m_analyzers.keys()).join(QLatin1Char(','));
}

// The path is not checked here. The id is what a job names in renderSoftware, and an existing
// entry with the same id is replaced.
void VNMaya::AddAnalyzer(QString strGuid, QString strPath)
{
  QMutexLocker locker(&m_lock);
  m_analyzers.insert(strGuid, strPath);
}

// ---------------------------------------------------------------------------
// Launch

QString VNMaya::ProgramFolder() const
{
  const QString strFolder = m_properties.value(QStringLiteral("app_path")).toString();
  return strFolder.isEmpty() ? QCoreApplication::applicationDirPath() : strFolder;
}

QString VNMaya::AnalysisFolder() const
{
  // The closing slash is needed: Launch appends the job id directly.
  return ProgramFolder() + QStringLiteral("/mayaanlysis/");
}

bool VNMaya::IsValidJobId(const QString& strJobId)
{
  // "job-12.a" passes; "a/b" fails because a slash is not in the set, and "a..b" fails the
  // separate test, since single dots are allowed. The plus sign refuses an empty id.
  static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_.-]+$"));
  return allowed.match(strJobId).hasMatch() && !strJobId.contains(QLatin1String(".."));
}

QString VNMaya::MelString(const QString& strText)
{
  QString strEscaped = strText;
  // Backslashes go first; otherwise those added before quotes would be doubled as well. The text
  // a\b"c becomes "a\\b\"c".
  strEscaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  strEscaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
  return QLatin1Char('"') + strEscaped + QLatin1Char('"');
}

// The return value does not tell the outcome: a refused id and a failed start also return
// VN_RET_OK, and the caller learns of them through error.
int VNMaya::Launch(const QVariantHash& hshSceneInfo)
{
  const QString strJobId = hshSceneInfo.value(QStringLiteral("jobId")).toString();
  const QString strScene = hshSceneInfo.value(QStringLiteral("sceneFile")).toString();

  // The job id names files: one that could leave the analysis folder, or an
  // empty one (whose analysis could never be reported), starts nothing.
  if (!IsValidJobId(strJobId)) {
    Log(QStringLiteral("job id refused: \"%1\"--->scene: %2").arg(strJobId, strScene));
    emit error(strJobId, VN_ANALYZE_FAILED, QStringLiteral("%1 %2").arg(strScene, tr("Start maya process failed")));
    return VN_RET_OK;
  }

  // One analysis is supervised at a time: one still recorded is ended, not
  // left running unwatched.
  std::unique_ptr<VNChildProcess> previous;
  bool bReanalyze = false;
  {
    QMutexLocker locker(&m_lock);
    previous = TakeAnalysisLocked();
    bReanalyze = m_bReanalyze;
  }
  // Ended after unlocking, because this may wait for the kill grace period and other threads need
  // m_lock meanwhile.
  KillProcess(std::move(previous));

  const QString strFolder = AnalysisFolder();
  const QString strScriptFile = strFolder + strJobId + QStringLiteral(".parse");
  const QString strResultFile = strFolder + strJobId + QStringLiteral(".ana");

  // A result left by an earlier run answers the job without starting Maya, unless reanalysis is
  // switched on. If the file cannot be opened, a new analysis is started.
  if (QFile::exists(strResultFile)) {
    if (!bReanalyze) {
      QFile file(strResultFile);
      if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QString strText = DecodeAnalysisText(file.readAll());
        file.close();
        ReportResult(strJobId, VN_ANALYZE_RESULT, strText, nullptr);
        return VN_RET_OK;
      }
    } else {
      // FinishAnalysis takes a readable result file as success, so an old one left here could be
      // reported as the new outcome.
      QFile::remove(strResultFile);
    }
  }

  // The folder must exist before PrepareAnalysis writes the script into it.
  QDir().mkpath(strFolder);
  const QStringList arguments = PrepareAnalysis(hshSceneInfo, strScriptFile, strResultFile);
  QString strExecutable;
  {
    QMutexLocker locker(&m_lock);
    strExecutable = m_analyzers.value(hshSceneInfo.value(QStringLiteral("renderSoftware")).toString());
  }
  Log(QStringLiteral("ANALYSIS CMD: %1").arg(CommandText(strExecutable, arguments)));

  auto process = std::make_unique<VNChildProcess>();
  const bool bStarted = process->Start(strExecutable, arguments);

  quint64 nGeneration = 0;
  {
    QMutexLocker locker(&m_lock);
    // The record gets its own number: if it was 4, TakeAnalysisLocked above made it 5 and this
    // makes it 6, so a check still holding 4 gives up.
    nGeneration = ++m_nGeneration;
    // Set even when the start failed, since FinishAnalysis reports recorded analyses only and is
    // used for that failure too.
    m_bRecorded = true;
    m_strJobId = strJobId;
    m_strResultFile = strResultFile;
    m_strSceneFile = strScene;
    m_nStartTime = Now();
    if (bStarted)
      m_pProcess = std::move(process);
  }

  if (!bStarted) {
    FinishAnalysis(tr("Start maya process failed"), nGeneration);
    return VN_RET_OK;
  }
  // Timers and socket notifiers must be handled on the object's thread, so other threads queue the
  // arming. The generation travels along by value, letting ArmSupervision drop a call that arrives
  // after its analysis is over.
  if (QThread::currentThread() == thread())
    ArmSupervision(nGeneration);
  else
    QMetaObject::invokeMethod(this, [this, nGeneration]() { ArmSupervision(nGeneration); }, Qt::QueuedConnection);
  CheckRunningProcess();
  return VN_RET_OK;
}

QStringList VNMaya::PrepareAnalysis(const QVariantHash& hshSceneInfo, const QString& strScriptFile,
                                    const QString& strResultFile)
{
  const QString strScene = hshSceneInfo.value(QStringLiteral("sceneFile")).toString();
  QString strProject;
  QString strAnalyzerScript;
  {
    QMutexLocker locker(&m_lock);
    strProject = m_strProjectFolder;
    strAnalyzerScript = m_strAnalyzerScript;
  }
  // Without a project folder from the account the scene's own is used: /p/a.ma gives /p.
  if (strProject.isEmpty())
    strProject = QFileInfo(strScene).path();

  // The list ends with -script on purpose: both branches below append the script path it expects.
  QStringList arguments{QStringLiteral("-file"), strScene, QStringLiteral("-proj"), strProject,
                        QStringLiteral("-noAutoloadPlugins"), QStringLiteral("-script")};

  QFile analyzer(strAnalyzerScript);
  QFile script(strScriptFile);
  // The analyzer script is opened first, so if it is missing no job script is created or
  // truncated.
  if (analyzer.open(QIODevice::ReadOnly | QIODevice::Text) &&
      script.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    // Goes ahead of the analyzer's own text so that the variable is set when that text runs.
    // MelString keeps quotes and backslashes in the path from ending or changing the literal.
    script.write(EncodeAnalysisText(QStringLiteral("global string $AnaFilename = %1;\n").arg(MelString(strResultFile))));
    script.write(analyzer.readAll());
    script.close();
    arguments.append(strScriptFile);
  } else {
    // Maya then runs the analyzer script without the result file's name.
    arguments.append(strAnalyzerScript);
  }
  return arguments;
}

// ---------------------------------------------------------------------------
// Supervision

void VNMaya::ArmSupervision(quint64 nGeneration)
{
  // The notifier goes before its descriptor is closed, so it does not watch a number the system
  // may already have given to another file.
  delete m_pExitNotifier;
  m_pExitNotifier = nullptr;
  if (m_nExitFd >= 0) {
    ::close(m_nExitFd);
    m_nExitFd = -1;
  }
  {
    QMutexLocker locker(&m_lock);
    if (nGeneration != m_nGeneration || !m_pProcess)
      return;
    m_nArmedGeneration = nGeneration;
    // The watch has its own copy of the pidfd: the handle may be reaped on
    // another thread before this thread lets go of the watch.
    if (m_options.bWatchExit && m_pProcess->PidFd() >= 0)
      m_nExitFd = ::fcntl(m_pProcess->PidFd(), F_DUPFD_CLOEXEC, 0);
  }
  // With the watch off or no descriptor to copy, the timer alone notices the end, up to one check
  // interval late.
  if (m_nExitFd >= 0) {
    m_pExitNotifier = new QSocketNotifier(m_nExitFd, QSocketNotifier::Read, this);
    connect(m_pExitNotifier, &QSocketNotifier::activated, this, &VNMaya::HandleProcessEnded);
  }
  m_pCheckTimer->start();
}

void VNMaya::HandleProcessEnded()
{
  // An exit event can arrive after its analysis was replaced; the comparison keeps it from
  // triggering a check of the newer one.
  bool bCurrent = false;
  {
    QMutexLocker locker(&m_lock);
    bCurrent = m_nArmedGeneration == m_nGeneration && m_pProcess;
  }
  // The ended process stays readable: the watch has done its work either way.
  m_pExitNotifier->setEnabled(false);
  // Deleted later because this slot is running from the notifier's own signal.
  m_pExitNotifier->deleteLater();
  m_pExitNotifier = nullptr;
  ::close(m_nExitFd);
  m_nExitFd = -1;
  if (bCurrent)
    CheckProcessFinish();
}

void VNMaya::CheckRunningProcess()
{
  CheckProcessFinish();
}

void VNMaya::CheckProcessFinish()
{
  QString strReason;
  quint64 nGeneration = 0;
  {
    QMutexLocker locker(&m_lock);
    const qint64 nPid = m_pProcess ? m_pProcess->Pid() : -1;
    const QString strScene = m_strSceneFile;
    nGeneration = m_nGeneration;
    locker.unlock();
    Log(QStringLiteral("Check analysis process %1 [Maya Pid %2]").arg(strScene).arg(nPid));
    locker.relock();
    // The lock was open during logging, so the analysis may have been closed or replaced.
    // Returning here also leaves the timer stopped.
    if (nGeneration != m_nGeneration || !m_pProcess)
      return;
    // An ended process is tested before the time limit. The limit must be exceeded: with 1800
    // seconds, an analysis goes on at 1800 and is ended at 1801.
    if (!m_pProcess->IsRunning())
      strReason = tr("analysis failed");
    else if (m_bTimeoutSwitch && m_nTimeLimit > 0 && Now() - m_nStartTime > m_nTimeLimit)
      strReason = tr("analysis timeout");
  }
  if (!strReason.isEmpty()) {
    FinishAnalysis(strReason, nGeneration);
    return;
  }
  // The first check runs on the launching thread; the timer was armed for it.
  if (QThread::currentThread() == thread())
    m_pCheckTimer->start();
}

// The new generation makes every number handed out earlier stale, and the move leaves m_pProcess
// null. The job's texts stay behind, so m_bRecorded and m_pProcess tell whether they still count.
std::unique_ptr<VNChildProcess> VNMaya::TakeAnalysisLocked()
{
  ++m_nGeneration;
  m_bRecorded = false;
  return std::move(m_pProcess);
}

void VNMaya::FinishAnalysis(const QString& strReason, quint64 nGeneration)
{
  QString strJobId;
  QString strResultFile;
  QString strScene;
  std::unique_ptr<VNChildProcess> process;
  {
    QMutexLocker locker(&m_lock);
    // Another thread reported or closed it already: one answer per job.
    if (nGeneration != m_nGeneration || !m_bRecorded)
      return;
    strJobId = m_strJobId;
    strResultFile = m_strResultFile;
    strScene = m_strSceneFile;
    process = TakeAnalysisLocked();
  }

  // The file decides, not the reason: a readable result is reported as a result even after a
  // timeout. Otherwise the message is the scene followed by the reason.
  QFile file(strResultFile);
  if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    const QString strText = DecodeAnalysisText(file.readAll());
    file.close();
    ReportResult(strJobId, VN_ANALYZE_RESULT, strText, std::move(process));
  } else {
    ReportResult(strJobId, VN_ANALYZE_FAILED, QStringLiteral("%1 %2").arg(strScene, strReason), std::move(process));
  }
}

void VNMaya::ReportResult(const QString& strJobId, VN_SUBMIT_ERROR nError, const QString& strMsg,
                          std::unique_ptr<VNChildProcess> process)
{
  // The process is ended before the signal, and m_lock is not held, so a directly connected
  // receiver may call Launch or Close from its slot.
  KillProcess(std::move(process));
  emit error(strJobId, nError, strMsg);
}

void VNMaya::Close(const QString& strTaskId)
{
  std::unique_ptr<VNChildProcess> process;
  {
    QMutexLocker locker(&m_lock);
    // The id of a finished job stays in m_strJobId, so the process is tested too. Closing emits no
    // error signal, and the new generation silences checks still under way.
    if (strTaskId != m_strJobId || !m_pProcess)
      return;
    process = TakeAnalysisLocked();
  }
  KillProcess(std::move(process));
}

// Takes ownership, so the handle is gone on return. Call it without m_lock: EndGroup is given the
// grace period on the calling thread. The result is false when there was no process or it had
// already ended.
bool VNMaya::KillProcess(std::unique_ptr<VNChildProcess> process)
{
  if (!process)
    return false;
  // Only a process seen running is signalled, and then its whole group
  // (what Maya started too); one that has ended is only reaped.
  bool bKilled = false;
  if (process->IsRunning())
    bKilled = process->EndGroup(m_options.nKillGraceMs);
  else
    process->Reap();
  return bKilled;
}

qint64 VNMaya::Now() const
{
  return m_options.fnNow ? m_options.fnNow() : QDateTime::currentSecsSinceEpoch();
}

void VNMaya::Log(const QString& strText)
{
  // Until a logger is attached, messages are dropped.
  if (VNLoggerInterface* pLogger = m_pLogger.loadAcquire())
    pLogger->Log(strText, 128, QStringLiteral("default"), QString(), -1);
}
