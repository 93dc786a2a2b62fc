#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QVariantHash>
#include <QWidget>

#include <functional>

struct evp_md_ctx_st;
class QFile;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class QTranslator;

// The download the user asked for, and how it ended.
struct STR_DOWNLOAD_TASK
{
  bool bSuccess = false;  // the installer arrived whole and checked
  QString strError;       // why the last download failed, empty otherwise
  QString strUrl;         // "url" of the version reply's "data"
  QString strVersion;     // "ver" of the version reply
  QString strSha256;      // "sha256" of the version reply's "data", empty when it has none
};

// The updater's work: asks the update service for a newer version, offers it,
// downloads the installer into a private folder, checks it and starts it.
// A widget that is never shown; its two windows come from the form resource.
class VNUpdaterPrivate : public QWidget
{
  Q_OBJECT

public:
  // strProgramFolder holds conf/, ui/, skins/ and lang/ (the executable's
  // folder in the program). fnQuit ends the program; it defaults to the
  // application's quit.
  explicit VNUpdaterPrivate(const QString& strProgramFolder, std::function<void()> fnQuit = {},
                            QWidget* parent = nullptr);
  ~VNUpdaterPrivate() override;

  // The installer id of a command line: the first argument named "sid" (any
  // case) gives what follows its first "=", trimmed.
  static QString InstallerId(const QStringList& arguments);

  void InitUpdater();
  void CheckforUpdates(const QVariantHash& table);
  QString GetSavePath() const;

  // For tests and the program's end.
  QWidget* UpdateWindow() const { return m_pUpdateWindow; }
  QWidget* MessageBox() const { return m_pMessageBox; }
  const STR_DOWNLOAD_TASK& DownloadTask() const { return m_task; }
  QString ServiceUrl() const { return m_strServiceUrl; }
  // Delay before the installer starts after a good download.
  void SetInstallerDelay(int nMs) { m_nInstallerDelayMs = nMs; }

  Q_INVOKABLE virtual int Request(const QVariantHash& Parameters);

signals:
  void DownloadOver();
  void ResponseReady(QByteArray strData);
  void ConnectionError();

public slots:
  void GetResponse(const QByteArray& strData);
  void LoadSkin(const QString& strSkin);
  void LoadLanguage(const QString& strLanguage);
  void StartUpdating();
  void CancelUpdate();
  void httpFinished();
  void httpReadyRead();
  // The reply's headers are in: refuses a length above the cap or the free
  // space, and fixes how much of the body may be kept.
  void CheckAnnouncedSize();
  void updateDataReadProgress(qint64 bytesRead, qint64 totalBytes);
  void DoWorkAfterDownload();
  void StartInstaller();
  void GetSslErrors(const QList<QSslError>& Errors);
  void ReadyRead();
  void Finish();
  void NetworkError(QNetworkReply::NetworkError code);
  void btnSystemCloseClicked();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ReadUpdaterConfig();
  void SetupUi();
  void ConnectSignals();
  void RetranslateUi();
  QString GetSkin() const;
  QString GetLanguage() const;
  QString DefaultValue(const QString& strKey) const;
  QWidget* LoadForm(const QString& strName);
  void ShowQueryFailure(const QString& strReason);
  void FailDownload(const QString& strReason);
  void RemoveDownload();
  QString DigestHex();
  // Whether nBytes more of the body leave the margin free on the download's disk.
  bool LeavesFreeSpace(qint64 nBytes);
  void Quit();

  QString m_strProgramFolder;
  std::function<void()> m_fnQuit;
  QString m_strServiceUrl;
  QStringList m_registeredResources;

  QWidget* m_pUpdateWindow = nullptr;
  QWidget* m_pMessageBox = nullptr;
  QPushButton* m_pBtnUpdate = nullptr;
  QPushButton* m_pBtnCancel = nullptr;
  QPushButton* m_pBtnSystemClose = nullptr;
  QLabel* m_pLblInfo = nullptr;
  QTextBrowser* m_pTxtDetails = nullptr;
  QLabel* m_pLblProgressInfo = nullptr;
  QProgressBar* m_pProgressBar = nullptr;
  QPushButton* m_pBtnOk = nullptr;
  QPushButton* m_pBtnMsgSystemClose = nullptr;
  QLabel* m_pLblMsgInfo = nullptr;

  QNetworkAccessManager m_network;
  QPointer<QNetworkReply> m_pQueryReply;
  QPointer<QNetworkReply> m_pReply;
  QFile* m_pFile = nullptr;
  // The installer's SHA-256, taken as it arrives (OpenSSL's, which uses the
  // processor's SHA instructions: a big installer is digested at disk speed).
  evp_md_ctx_st* m_pDigest = nullptr;
  qint64 m_nReceived = 0;
  // "vns.general/maxinstallersize" of the updater configuration.
  qint64 m_nMaxInstallerBytes = 0;
  // What of the running download's body may be kept: the smaller of the cap
  // and the announced length; -1 until the headers are checked.
  qint64 m_nBodyLimit = -1;
  // "vns.general/minfreespace" of the updater configuration.
  qint64 m_nMinFreeBytes = 0;
  // The free space last looked up, and how much of the body had come then
  // (-1: not looked up for this download yet).
  qint64 m_nFreeBytes = 0;
  qint64 m_nFreeCheckedAt = -1;
  QString m_strDownloadFolder;
  QString m_strSavePath;
  bool m_bCancelled = false;
  QString m_strQueryError;
  QString m_strWriteError;
  bool m_bQuitting = false;
  STR_DOWNLOAD_TASK m_task;
  QString m_strProgressText;
  QString m_strInfoText;
  QString m_strMessageText;
  QString m_strMessageArgument;
  QString m_strSkin;
  QTranslator* m_pTranslator = nullptr;
  int m_nInstallerDelayMs = 1000;
};
