#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QWidget>

#include <functional>

class QFile;
class QFtp;
class QSettings;
class QTranslator;

// What the crash reporter takes from its surroundings. The defaults are what
// the program runs with; tests set the clock, shorten the limits and watch
// the quit.
struct VNBugReportOptions
{
  // Holds Logs/, Data/, conf/, lang/ and 7z; the report is made here.
  QString strProgramFolder;
  // The report's start time; the current time when invalid.
  QDateTime startTime;
  // After this long the program ends once the box is confirmed, whatever the
  // upload does.
  int nOverallLimitMs = 10 * 60 * 1000;
  // Time limit of every FTP command's answer.
  int nCommandTimeoutMs = 60000;
  // Ends the program; the application's quit when empty.
  std::function<void()> fnQuit;
};

// After a crash: apologises in a box while it packs a copy of the logs and
// uploads the archive (or the crash report alone) into a new folder below
// "/bugreport" on the crash-report FTP server. A widget that is never shown.
class VNBugReport : public QWidget
{
  Q_OBJECT

public:
  explicit VNBugReport(const VNBugReportOptions& options, QWidget* parent = nullptr);
  ~VNBugReport() override;

  void ShowCrashMessage();

  // A name as it may stand in a folder name: letters and digits of any
  // script, "-" and "_" stay, everything else becomes "_".
  static QString FolderSafe(const QString& strName);
  static bool CopyDirectory(const QString& strSource, const QString& strTarget, bool bOverwrite);

  QString UserId() const { return m_strUserId; }
  QString ReportFolderName() const { return m_strReportName; }
  QString LocalReportFolder() const { return m_strLocalFolder; }
  QString ArchivePath() const { return m_strLocalFolder + QStringLiteral(".7z"); }
  bool UploadDone() const { return m_bUploadDone; }
  // The session ended without the upload: a command failed, or nothing could be uploaded.
  bool SessionFailed() const { return m_bFailed; }
  QString UploadedFile() const { return m_strUploadPath; }
  QFtp* Ftp() const { return m_pFtp; }

signals:
  void finish();

public slots:
  void Finish();
  void FTPCommandFinished(int nCommand, bool error);
  void CompressLogFileSuccess();
  void CompressLogFileError();
  void SystemQuit();

private:
  void InitReport();
  QString GetLoginUserId() const;
  QString GetLanguage() const;
  void LoadLanguage(const QString& strLanguage);
  void InitFtp();
  void ConnectFtp();
  void CompressLogs();
  void Upload(const QString& strFile);
  void Fail(const QString& strWhy);
  void Quit();

  VNBugReportOptions m_options;
  QString m_strProgramFolder;
  QFtp* m_pFtp = nullptr;
  QFile* m_pUploadFile = nullptr;
  QSettings* m_pUsersSettings = nullptr;
  QPointer<QProcess> m_pPacker;
  QString m_strUserId;
  QString m_strDumpPath;
  QString m_strReportName;
  QString m_strLocalFolder;
  QString m_strStartTime;
  QString m_strUploadPath;
  bool m_bUploadDone = false;
  bool m_bFailed = false;
  bool m_bUploadChosen = false;
  QTranslator* m_pTranslator = nullptr;
  QElapsedTimer m_running;
};
