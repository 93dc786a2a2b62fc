/*
 * Asks an update service whether a newer installer exists, downloads it, checks it and starts it.
 * InitUpdater has to run before CheckforUpdates, since it reads the service address and builds the
 * windows. Control then passes through signals: the query's reply ends in Finish, ResponseReady
 * leads to GetResponse, the update button to StartUpdating, and DownloadOver, sent on success and
 * failure alike, to DoWorkAfterDownload. The result travels in m_task, while m_strWriteError and
 * m_bCancelled tell httpFinished why a reply was aborted. The download folder belongs to this
 * object until the installer has been started.
 */
#include "vns_update_p.h"

#include "vns_formloader.h"
#include "vns_registry.h"
#include "vns_widgetevent.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkRequest>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QResource>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextCodec>
#include <QTimer>
#include <QTranslator>
#include <QUiLoader>
#include <QUrl>

#include <cerrno>
#include <limits>
#include <memory>

#include <openssl/evp.h>

namespace {

const char UNINSTALL_KEY[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char PROGRESS_STYLE[] =
    "QProgressBar{margin: 2px 40px 2px 0px;text-align: right;background: white;border: 1px solid rgb(0,60,105);"
    "border-radius: 5px;color: rgb(0,60,105);} QProgressBar::chunk{border-radius: 5px;background: rgb(0,60,105);}";
// A form's name serves twice: LoadForm reads ":/ui/<name>.ui" and LoadSkin reads
// ":/<skin>/<name>.qss", so both resources have to follow it.
const char FORM_UPDATER[] = "com.vns.updater";
// 1 MiB, the most the reply may buffer before httpReadyRead takes it.
const qint64 DOWNLOAD_BUFFER_BYTES = 1 << 20;
// The largest installer taken when the configuration names no other
// ("vns.general/maxinstallersize", bytes).
const qint64 DEFAULT_MAX_INSTALLER_BYTES = qint64(4) << 30;
// What the download leaves free on its disk when the configuration names no
// other margin ("vns.general/minfreespace", bytes).
const qint64 DEFAULT_MIN_FREE_BYTES = qint64(64) << 20;
// The free space is looked up again after this much of the body; in between
// it is counted down by what was written.
const qint64 FREE_SPACE_CHECK_BYTES = qint64(1) << 20;
const char FORM_MSGBOX[] = "com.vns.updatermsgbox";

// The service's word for the platform the installers are built for.
const char SYSTEM_NAME[] = "win32";

// Null when the window is null or has no child of that name and type, so a form may leave a widget
// out; the callers test each pointer before use.
template <class T>
T* FindChild(QWidget* window, const char* name)
{
  return window ? window->findChild<T*>(QLatin1String(name)) : nullptr;
}

// A SHA-256 digest has 32 bytes, two hex digits each. Upper and lower case both pass, as
// httpFinished compares without regard to case.
bool IsSha256(const QString& strHex)
{
  if (strHex.size() != 64)
    return false;
  for (const QChar c : strHex) {
    if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
      return false;
  }
  return true;
}

} // namespace

// An empty fnQuit means the application's own quit. The object may be built before the event loop
// runs, but not before the QApplication, which the translator takes as its parent.
VNUpdaterPrivate::VNUpdaterPrivate(const QString& strProgramFolder, std::function<void()> fnQuit, QWidget* parent)
    : QWidget(parent)
    , m_strProgramFolder(strProgramFolder)
    , m_fnQuit(std::move(fnQuit))
{
  // RetranslateUi passes stored texts through qPrintable, which encodes with the locale's codec,
  // to tr, which reads UTF-8. With another codec a translated failure text would come out garbled.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  m_pTranslator = new QTranslator(qApp);
  // One digest context serves every download; StartUpdating initialises it anew each time.
  m_pDigest = EVP_MD_CTX_new();
}

VNUpdaterPrivate::~VNUpdaterPrivate()
{
  // A download still running when the program ends leaves nothing behind.
  if (m_pReply) {
    // Set before the abort, because abort makes the reply emit finished and httpFinished would
    // otherwise report a failed download to windows that are about to go.
    m_bCancelled = true;
    m_pReply->abort();
  }
  RemoveDownload();
  // The forms were loaded without a parent, so nothing else deletes them. They go before the
  // resources below are unregistered, since their icons and styles come from there.
  delete m_pUpdateWindow;
  delete m_pMessageBox;
  if (m_pTranslator) {
    QCoreApplication::removeTranslator(m_pTranslator);
    delete m_pTranslator;
  }
  for (const QString& path : qAsConst(m_registeredResources))
    QResource::unregisterResource(path);
  EVP_MD_CTX_free(m_pDigest);
}

// Takes the first argument named "sid" in any case: "SID= 42 " gives "42", a bare "sid" gives an
// empty id. Only the first "=" separates, so the value may hold more of them.
QString VNUpdaterPrivate::InstallerId(const QStringList& arguments)
{
  for (const QString& argument : arguments) {
    const int nEquals = argument.indexOf(QLatin1Char('='));
    const QString name = nEquals < 0 ? argument : argument.left(nEquals);
    if (name.compare(QLatin1String("sid"), Qt::CaseInsensitive) == 0)
      return nEquals < 0 ? QString() : argument.mid(nEquals + 1).trimmed();
  }
  return QString();
}

void VNUpdaterPrivate::InitUpdater()
{
  // The order matters: the configuration registers the resources the forms are loaded from, and
  // the later steps use the widgets SetupUi finds. When SetupUi fails it has already asked to
  // quit, and the rest is skipped.
  ReadUpdaterConfig();
  SetupUi();
  if (m_bQuitting)
    return;
  ConnectSignals();
  RetranslateUi();
  LoadSkin(GetSkin());
  LoadLanguage(GetLanguage());
}

void VNUpdaterPrivate::ReadUpdaterConfig()
{
  QSettings settings(QStringLiteral("%1/conf/%2").arg(m_strProgramFolder, QStringLiteral("com.vns.%1.ini").arg(QStringLiteral("updater"))),
                     QSettings::IniFormat);
  // The address is found in two steps: "currentserver" names a group, and that group's
  // "servicescenter" holds the URL. With currentserver=main the key read is "main/servicescenter".
  // An empty result makes Request return -1, which ends the program.
  const QString strServer = settings.value(QStringLiteral("vns.general/currentserver")).toString();
  m_strServiceUrl = strServer.isEmpty() ? QString()
                                        : settings.value(QStringLiteral("%1/servicescenter").arg(strServer)).toString();
  bool bOk = false;
  const qint64 nMaxBytes = settings.value(QStringLiteral("vns.general/maxinstallersize")).toLongLong(&bOk);
  // A missing, unreadable, zero or negative limit falls back to the default of 4 GiB.
  m_nMaxInstallerBytes = bOk && nMaxBytes > 0 ? nMaxBytes : DEFAULT_MAX_INSTALLER_BYTES;
  const qint64 nMinFree = settings.value(QStringLiteral("vns.general/minfreespace")).toLongLong(&bOk);
  // Unlike the size limit, 0 is accepted here and means that no margin is kept; only a negative or
  // unreadable number gives the default of 64 MiB.
  m_nMinFreeBytes = bOk && nMinFree >= 0 ? nMinFree : DEFAULT_MIN_FREE_BYTES;

  // Both are compiled Qt resource files whatever their endings say, as registerResource takes
  // nothing else. What they hold appears below ":/", where LoadForm and LoadSkin look.
  const QStringList resources{
      QStringLiteral("%1/skins/").arg(m_strProgramFolder) + QStringLiteral("%1/updater.skin").arg(GetSkin()),
      QStringLiteral("%1/ui/%2.ui").arg(m_strProgramFolder, QStringLiteral("updater"))};
  for (const QString& path : resources) {
    // Only paths that were really registered are remembered, so the destructor unregisters exactly
    // those.
    if (QResource::registerResource(path))
      m_registeredResources.append(path);
  }
}

// Opens the file of defaults anew on each call. A missing file or key gives an empty string, which
// GetSkin and GetLanguage pass on as it is.
QString VNUpdaterPrivate::DefaultValue(const QString& strKey) const
{
  QSettings settings(QStringLiteral("%1/conf/%2").arg(m_strProgramFolder, QStringLiteral("com.vns.%1.ini").arg(QStringLiteral("default"))),
                     QSettings::IniFormat);
  return settings.value(strKey).toString();
}

QString VNUpdaterPrivate::GetSkin() const
{
  return DefaultValue(QStringLiteral("vns.displaying/skin"));
}

QString VNUpdaterPrivate::GetLanguage() const
{
  return DefaultValue(QStringLiteral("vns.displaying/currentlanguage"));
}

// Builds a top-level window from a form in the resources, or returns null when the form is missing
// or broken. The window has no parent: the caller owns it.
QWidget* VNUpdaterPrivate::LoadForm(const QString& strName)
{
  QFile file(QStringLiteral(":/ui/%1.ui").arg(strName));
  if (!file.open(QIODevice::ReadOnly)) {
    qDebug() << "updater: no form" << strName;
    return nullptr;
  }
  const std::unique_ptr<QUiLoader> loader(VNNewFormLoader());
  QWidget* window = loader->load(&file, nullptr);
  if (!window) {
    qDebug() << "updater: form" << strName << "cannot be built:" << loader->errorString();
    return nullptr;
  }
  window->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::MSWindowsFixedSizeDialogHint |
                         Qt::WindowMinimizeButtonHint);
  window->setWindowIcon(QIcon(QStringLiteral(":/%1/updater.png").arg(GetSkin())));
  // The filter is a child of the window and is deleted with it.
  window->installEventFilter(new VNWidgetEvent(window));
  return window;
}

void VNUpdaterPrivate::SetupUi()
{
  m_pUpdateWindow = LoadForm(QLatin1String(FORM_UPDATER));
  // Both windows or none: the box is loaded only once the update window stands, and if it fails
  // the update window is deleted again. Pointers stay null then, and Quit keeps InitUpdater and
  // CheckforUpdates from going on.
  m_pMessageBox = m_pUpdateWindow ? LoadForm(QLatin1String(FORM_MSGBOX)) : nullptr;
  if (!m_pUpdateWindow || !m_pMessageBox) {
    delete m_pUpdateWindow;
    m_pUpdateWindow = nullptr;
    Quit();
    return;
  }
  m_pBtnUpdate = FindChild<QPushButton>(m_pUpdateWindow, "btnUpdate");
  m_pBtnCancel = FindChild<QPushButton>(m_pUpdateWindow, "btnCancel");
  m_pBtnSystemClose = FindChild<QPushButton>(m_pUpdateWindow, "btnSystemClose");
  m_pLblInfo = FindChild<QLabel>(m_pUpdateWindow, "lblInfo");
  m_pTxtDetails = FindChild<QTextBrowser>(m_pUpdateWindow, "txtDetails");
  m_pLblProgressInfo = FindChild<QLabel>(m_pUpdateWindow, "lblProgressInfo");
  m_pProgressBar = FindChild<QProgressBar>(m_pUpdateWindow, "progressBar");
  m_pBtnOk = FindChild<QPushButton>(m_pMessageBox, "btnOk");
  m_pBtnMsgSystemClose = FindChild<QPushButton>(m_pMessageBox, "btnSystemClose");
  m_pLblMsgInfo = FindChild<QLabel>(m_pMessageBox, "lblInfo");
  if (m_pLblInfo)
    m_pLblInfo->setWordWrap(true);
  // The box is the program's only window when it shows: closing it ends the program.
  m_pMessageBox->installEventFilter(this);
}

void VNUpdaterPrivate::ConnectSignals()
{
  // Sender and receiver are the same object in the same thread, so these handlers run inside the
  // emit: when a method that sends ResponseReady or DownloadOver goes on after it, the handler has
  // already finished.
  connect(this, &VNUpdaterPrivate::ResponseReady, this, &VNUpdaterPrivate::GetResponse);
  if (m_pBtnUpdate)
    connect(m_pBtnUpdate, &QPushButton::clicked, this, &VNUpdaterPrivate::StartUpdating);
  if (m_pBtnCancel)
    connect(m_pBtnCancel, &QPushButton::clicked, this, &VNUpdaterPrivate::CancelUpdate);
  connect(this, &VNUpdaterPrivate::DownloadOver, this, &VNUpdaterPrivate::DoWorkAfterDownload);
  if (m_pBtnSystemClose)
    connect(m_pBtnSystemClose, &QPushButton::clicked, this, &VNUpdaterPrivate::btnSystemCloseClicked);
  if (m_pBtnMsgSystemClose)
    connect(m_pBtnMsgSystemClose, &QPushButton::clicked, m_pMessageBox, &QWidget::close);
  if (m_pBtnOk)
    connect(m_pBtnOk, &QPushButton::clicked, m_pMessageBox, &QWidget::close);
}

bool VNUpdaterPrivate::eventFilter(QObject* watched, QEvent* event)
{
  // While the update window is visible, closing the box leaves the program running. The quit waits
  // for the next turn of the event loop, so the box can finish handling its close event first.
  if (watched == m_pMessageBox && event->type() == QEvent::Close &&
      !(m_pUpdateWindow && m_pUpdateWindow->isVisible()))
    QTimer::singleShot(0, this, [this]() { Quit(); });
  return QWidget::eventFilter(watched, event);
}

// Fills the texts from stored source strings rather than from the widgets, so it can run again
// after a language change. A text that is already translated, such as a download failure, has no
// entry in the translation and comes back from tr unchanged.
void VNUpdaterPrivate::RetranslateUi()
{
  if (m_pBtnUpdate)
    m_pBtnUpdate->setText(tr("Update"));
  if (m_pBtnCancel)
    m_pBtnCancel->setText(tr("Cancel"));
  if (m_pLblInfo)
    m_pLblInfo->setText(m_strInfoText.isEmpty() ? QString() : tr(qPrintable(m_strInfoText)).arg(m_task.strVersion));
  if (m_pLblProgressInfo)
    m_pLblProgressInfo->setText(m_strProgressText.isEmpty() ? QString() : tr(qPrintable(m_strProgressText)));
  if (m_pLblMsgInfo) {
    // An empty message text stands for the answer "nothing newer"; ShowQueryFailure sets a text
    // with a "%1" for the reason.
    if (m_strMessageText.isEmpty())
      m_pLblMsgInfo->setText(tr("This is already the latest version of Zanquill."));
    else
      m_pLblMsgInfo->setText(tr(qPrintable(m_strMessageText)).arg(m_strMessageArgument));
  }
  if (m_pBtnOk)
    m_pBtnOk->setText(tr("Ok"));
}

void VNUpdaterPrivate::LoadSkin(const QString& strSkin)
{
  m_strSkin = strSkin;
  const QList<QPair<QWidget*, QString>> sheets{{m_pUpdateWindow, QLatin1String(FORM_UPDATER)},
                                                {m_pMessageBox, QLatin1String(FORM_MSGBOX)}};
  if (m_pUpdateWindow)
    m_pUpdateWindow->setAutoFillBackground(true);
  for (const auto& sheet : sheets) {
    // A window without a style sheet in the skin keeps its default look.
    QFile file(QStringLiteral(":/%1/%2.qss").arg(strSkin, sheet.second));
    if (sheet.first && file.open(QIODevice::ReadOnly))
      sheet.first->setStyleSheet(QLatin1String(file.readAll()));
  }
}

void VNUpdaterPrivate::LoadLanguage(const QString& strLanguage)
{
  // A failed load is only logged: tr then finds no translation and returns the source texts, so
  // the windows stay usable in the source language.
  if (!strLanguage.isEmpty() && !m_pTranslator->load(QStringLiteral("%1/lang/%2").arg(m_strProgramFolder, strLanguage)))
    qDebug() << "updater: no translation" << strLanguage;
  QCoreApplication::installTranslator(m_pTranslator);
  RetranslateUi();
}

// Looks up the installed version and sends it to the service. The answer arrives later through
// Finish; nothing is returned here.
void VNUpdaterPrivate::CheckforUpdates(const QVariantHash& table)
{
  if (m_bQuitting)
    return;
  const QString strId = table.value(QStringLiteral("sid")).toString();
  const QString strGroup = strId + QStringLiteral("_is1");
  QString strVersion = QStringLiteral("0.0.0");
  // Without an installer id any setup's entry would match: keep "0.0.0".
  if (!strId.isEmpty()) {
    const QStringList groups = VNRegistry::SubKeys(VNRegistry::View32, QLatin1String(UNINSTALL_KEY));
    for (const QString& group : groups) {
      // For the id "42" this looks for a key containing "42_is1" in any case. The first match
      // decides, and its DisplayVersion replaces "0.0.0".
      if (group.contains(strGroup, Qt::CaseInsensitive)) {
        QString strValue;
        VNRegistry::ReadValue(VNRegistry::View32, QLatin1String(UNINSTALL_KEY) + QLatin1Char('\\') + group,
                              QStringLiteral("DisplayVersion"), &strValue);
        strVersion = strValue;
        break;
      }
    }
  }
  const int nResult = Request({{QStringLiteral("url"), m_strServiceUrl},
                               {QStringLiteral("sid"), strId},
                               {QStringLiteral("sys"), QLatin1String(SYSTEM_NAME)},
                               {QStringLiteral("ver"), strVersion}});
  if (nResult != 0) {
    // No service to ask: nothing would ever answer.
    qDebug() << "updater: no update service configured";
    Quit();
  }
}

// Posts every parameter but "url" as a form to that URL. Returns 0 once the request is under way
// and -1 without a URL; network failures are reported later through the reply's signals.
int VNUpdaterPrivate::Request(const QVariantHash& Parameters)
{
  const QString strUrl = Parameters.value(QStringLiteral("url")).toString();
  if (strUrl.isEmpty())
    return -1;
  QStringList keys = Parameters.keys();
  // A hash has no fixed order, so the keys are sorted to give the same body for the same values,
  // for example "sid=42&sys=win32&ver=0.0.0".
  keys.sort();
  QByteArray body;
  for (const QString& key : qAsConst(keys)) {
    if (key == QLatin1String("url"))
      continue;
    if (!body.isEmpty())
      body += '&';
    body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(Parameters.value(key).toString());
  }
  QNetworkRequest request{QUrl(strUrl)};
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QStringLiteral("application/x-www-form-urlencoded;charset=UTF-8"));
  request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
  // Redirects are not followed: such an answer reaches Finish with its 3xx status and counts as a
  // failure, so only the configured address can announce an installer.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  m_pQueryReply = m_network.post(request, body);
  connect(m_pQueryReply, &QNetworkReply::readyRead, this, &VNUpdaterPrivate::ReadyRead);
  connect(m_pQueryReply, &QNetworkReply::finished, this, &VNUpdaterPrivate::Finish);
  connect(m_pQueryReply, &QNetworkReply::sslErrors, this, &VNUpdaterPrivate::GetSslErrors);
  connect(m_pQueryReply, &QNetworkReply::errorOccurred, this, &VNUpdaterPrivate::NetworkError);
  return 0;
}

// Nothing is taken here: the reply keeps the body in its buffer until Finish reads it whole.
void VNUpdaterPrivate::ReadyRead()
{
}

void VNUpdaterPrivate::GetSslErrors(const QList<QSslError>& Errors)
{
  QStringList texts;
  for (const QSslError& error : Errors)
    texts.append(error.errorString());
  // Stored before the abort, because the abort leads to Finish, where the reply's own error would
  // only say that the operation was cancelled. Certificate errors are never ignored.
  m_strQueryError = texts.join(QStringLiteral("; "));
  if (m_pQueryReply)
    m_pQueryReply->abort();
}

// Only passes the news on. The reply still emits finished afterwards, and Finish shows the reason
// to the user.
void VNUpdaterPrivate::NetworkError(QNetworkReply::NetworkError code)
{
  Q_UNUSED(code)
  emit ConnectionError();
}

void VNUpdaterPrivate::Finish()
{
  QNetworkReply* reply = m_pQueryReply;
  if (!reply)
    return;
  // Cleared first, so a second finished signal returns above and nothing uses the reply once
  // deleteLater has been asked for. The local pointer stays valid until control is back in the
  // event loop.
  m_pQueryReply = nullptr;
  const QByteArray body = reply->bytesAvailable() > 0 ? reply->readAll() : QByteArray();
  qDebug() << "updater: version reply, error" << reply->error();
  const int nStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  QString strFailure;
  if (reply->error() != QNetworkReply::NoError)
    strFailure = m_strQueryError.isEmpty() ? reply->errorString() : m_strQueryError;
  else if (nStatus != 200)
    strFailure = tr("the service answered with HTTP status %1").arg(nStatus);
  reply->deleteLater();
  if (!strFailure.isEmpty()) {
    ShowQueryFailure(strFailure);
    return;
  }
  emit ResponseReady(body);
}

void VNUpdaterPrivate::ShowQueryFailure(const QString& strReason)
{
  qDebug() << "updater: checking for updates failed:" << strReason;
  // The source text and its argument are kept apart so that RetranslateUi can translate the
  // sentence and put the reason in afterwards.
  m_strMessageText = QStringLiteral(QT_TR_NOOP("Checking for updates failed: %1"));
  m_strMessageArgument = strReason;
  RetranslateUi();
  if (m_pMessageBox)
    m_pMessageBox->show();
}

// Expects an object such as
// {"ret":200,"ver":"2.1","data":{"url":"...","sha256":"...","info":"..."}}. A "ret" of 200 offers
// an update, any other number means there is none, and a missing or non-numeric one is a failed
// check.
void VNUpdaterPrivate::GetResponse(const QByteArray& strData)
{
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(strData, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    ShowQueryFailure(tr("the reply is not a JSON object"));
    return;
  }
  const QJsonObject reply = document.object();
  if (!reply.value(QStringLiteral("ret")).isDouble()) {
    ShowQueryFailure(tr("the reply has no \"ret\""));
    return;
  }
  if (reply.value(QStringLiteral("ret")).toInt() != 200) {
    // Any earlier failure text has to go, as an empty one selects the "latest version" message.
    m_strMessageText.clear();
    RetranslateUi();
    if (m_pMessageBox)
      m_pMessageBox->show();
    return;
  }
  const QVariantMap data = reply.value(QStringLiteral("data")).toVariant().toMap();
  const QString strUrl = data.value(QStringLiteral("url")).toString();
  if (strUrl.isEmpty()) {
    ShowQueryFailure(tr("the reply names no installer"));
    return;
  }
  // The version stands beside "data", not in it, and may be a JSON string or a number; going
  // through QVariant accepts both.
  m_task.strVersion = reply.value(QStringLiteral("ver")).toVariant().toString();
  m_task.strUrl = strUrl;
  // The digest may be missing: StartUpdating then insists on https.
  m_task.strSha256 = data.value(QStringLiteral("sha256")).toString().trimmed();
  const QString strInfo = data.value(QStringLiteral("info")).toString();

  m_strInfoText = QStringLiteral(QT_TR_NOOP("The latest version is %1, update as follows."));
  if (m_pLblInfo)
    m_pLblInfo->setText(tr("The latest version is %1, update as follows.").arg(m_task.strVersion));
  if (m_pTxtDetails)
    m_pTxtDetails->setHtml(strInfo);
  if (m_pLblProgressInfo)
    m_pLblProgressInfo->hide();
  if (m_pProgressBar)
    m_pProgressBar->hide();
  if (m_pUpdateWindow)
    m_pUpdateWindow->show();
}

QString VNUpdaterPrivate::GetSavePath() const
{
  return m_strSavePath;
}

// The common way out for a download that failed or was refused. The files go first, then the task
// records the failure, and DownloadOver comes last because its handler reads the task at once.
void VNUpdaterPrivate::FailDownload(const QString& strReason)
{
  const QString strMessage = tr("File download failed, please try again! The reason:%1").arg(strReason);
  qDebug() << QDateTime::currentDateTime().toString(Qt::ISODate) << strMessage;
  RemoveDownload();
  m_task.bSuccess = false;
  m_task.strError = strMessage;
  m_strProgressText = strMessage;
  emit DownloadOver();
}

// May be called at any time and more than once: the pointer and the folder name are cleared as
// they are dealt with. Clearing m_strDownloadFolder elsewhere hands the folder over, as this then
// no longer removes it.
void VNUpdaterPrivate::RemoveDownload()
{
  if (m_pFile) {
    m_pFile->close();
    m_pFile->remove();
    delete m_pFile;
    m_pFile = nullptr;
  }
  if (!m_strDownloadFolder.isEmpty()) {
    QDir(m_strDownloadFolder).removeRecursively();
    m_strDownloadFolder.clear();
  }
}

void VNUpdaterPrivate::StartUpdating()
{
  if (m_pBtnUpdate)
    m_pBtnUpdate->hide();
  // A download is already running; a second one would share its file, digest and counters.
  if (m_pReply)
    return;
  // Traces of an earlier attempt are wiped before the checks: a leftover m_strWriteError would
  // make httpFinished reject a good download.
  m_task.bSuccess = false;
  m_task.strError.clear();
  m_strWriteError.clear();

  // Only a checked installer may run: its digest from the service, or at
  // least a server whose certificate was checked.
  const QUrl url(m_task.strUrl);
  const QString strScheme = url.scheme().toLower();
  if (strScheme != QLatin1String("http") && strScheme != QLatin1String("https")) {
    FailDownload(tr("only http and https downloads are allowed"));
    return;
  }
  // A malformed digest is refused rather than treated as missing, which would quietly fall back to
  // trusting https alone.
  if (!m_task.strSha256.isEmpty() && !IsSha256(m_task.strSha256)) {
    FailDownload(tr("the announced digest is no SHA-256 digest"));
    return;
  }
  if (m_task.strSha256.isEmpty() && strScheme != QLatin1String("https")) {
    FailDownload(tr("the installer has no digest and does not come over https"));
    return;
  }

  // A folder of our own, so nothing else in the temporary folder is replaced
  // or picked up.
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/vns_updater-XXXXXX"));
  QString strName = url.fileName(QUrl::FullyDecoded);
  // The name comes from the server's URL. "." and ".." would point at the folder itself or its
  // parent, and a path cannot hold a null character, so these and an empty name become
  // "installer".
  if (strName.isEmpty() || strName == QLatin1String(".") || strName == QLatin1String("..") ||
      strName.contains(QChar(0)))
    strName = QStringLiteral("installer");
  m_strSavePath = QDir::cleanPath(QStringLiteral("%1/%2").arg(folder.path(), strName));
  if (folder.isValid()) {
    // The QTemporaryDir ends with this function but the download goes on, so removal passes to
    // RemoveDownload through m_strDownloadFolder.
    folder.setAutoRemove(false);
    m_strDownloadFolder = folder.path();
    m_pFile = new QFile(m_strSavePath);
  }
  // NewOnly makes the open fail if the file already exists, so nothing is overwritten. m_pFile is
  // still null when the folder could not be made, and the reason then comes from the folder.
  if (!m_pFile || !m_pFile->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    const QString strReason = m_pFile ? m_pFile->errorString() : folder.errorString();
    m_task.strError = tr("File %1 open failed, the reason might be:%2").arg(m_strSavePath, strReason);
    RemoveDownload();
    m_task.bSuccess = false;
    m_strProgressText = m_task.strError;
    if (m_pLblProgressInfo)
      m_pLblProgressInfo->setText(m_task.strError);
    emit DownloadOver();
    return;
  }

  qDebug() << "updater: downloading" << m_task.strUrl << "to" << m_strSavePath;
  m_strProgressText = QStringLiteral(QT_TR_NOOP("Downloading..."));
  if (m_pLblProgressInfo) {
    m_pLblProgressInfo->setText(tr("Downloading..."));
    m_pLblProgressInfo->show();
  }
  if (m_pProgressBar) {
    m_pProgressBar->setRange(0, 100);
    m_pProgressBar->setValue(0);
    m_pProgressBar->setStyleSheet(QLatin1String(PROGRESS_STYLE));
    m_pProgressBar->show();
  }
  m_bCancelled = false;
  EVP_DigestInit_ex(m_pDigest, EVP_sha256(), nullptr);
  m_nReceived = 0;
  // -1 marks both values as not determined yet: CheckAnnouncedSize sets the limit once per
  // download, and LeavesFreeSpace looks at the disk on its first call.
  m_nBodyLimit = -1;
  m_nFreeCheckedAt = -1;
  QNetworkRequest request(url);
  // A redirect is not followed, so the scheme checked above is the one the installer really comes
  // over.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  m_pReply = m_network.get(request);
  // The network thread waits for us rather than holding the installer in memory.
  m_pReply->setReadBufferSize(DOWNLOAD_BUFFER_BYTES);
  connect(m_pReply, &QNetworkReply::metaDataChanged, this, &VNUpdaterPrivate::CheckAnnouncedSize);
  connect(m_pReply, &QNetworkReply::finished, this, &VNUpdaterPrivate::httpFinished);
  connect(m_pReply, &QNetworkReply::readyRead, this, &VNUpdaterPrivate::httpReadyRead);
  connect(m_pReply, &QNetworkReply::downloadProgress, this, &VNUpdaterPrivate::updateDataReadProgress);
}

// Decides once per download how many bytes are accepted. It is called when headers arrive and
// again from httpReadyRead, so the limit is set before any data is written whichever comes first;
// later calls return at once.
void VNUpdaterPrivate::CheckAnnouncedSize()
{
  if (!m_pReply || m_nBodyLimit >= 0)
    return;
  // Before the first byte is kept: an installer the disk cannot hold, or a
  // length no installer has, is refused rather than written until the disk
  // is full.
  m_nBodyLimit = m_nMaxInstallerBytes;
  const QVariant announced = m_pReply->header(QNetworkRequest::ContentLengthHeader);
  if (!announced.isValid())
    return;
  const qint64 nAnnounced = announced.toLongLong();
  QString strReason;
  if (nAnnounced > m_nMaxInstallerBytes) {
    strReason = tr("the installer is announced with %1 bytes, more than the %2 bytes allowed")
                    .arg(nAnnounced)
                    .arg(m_nMaxInstallerBytes);
  } else {
    const qint64 nFree = QStorageInfo(m_strDownloadFolder).bytesAvailable();
    if (nFree >= 0 && nAnnounced > nFree)
      strReason = tr("the installer's %1 bytes do not fit into the %2 bytes free in %3")
                      .arg(nAnnounced)
                      .arg(nFree)
                      .arg(QDir::toNativeSeparators(m_strDownloadFolder));
  }
  if (strReason.isEmpty()) {
    // An announced 50000000 bytes becomes the limit itself. Without an announced length the limit
    // stays at the configured maximum.
    m_nBodyLimit = qMin(nAnnounced, m_nMaxInstallerBytes);
    return;
  }
  // The reason is stored before the abort, since httpFinished reads it from there and can run
  // before abort returns.
  m_strWriteError = strReason;
  m_pReply->abort();
}

// Takes what has arrived through the size check, the disk check, the file and the digest, in that
// order, so a refused chunk is never written. After each abort it must return at once:
// httpFinished may already have deleted m_pFile and cleared m_pReply.
void VNUpdaterPrivate::httpReadyRead()
{
  if (m_bCancelled || !m_pFile || !m_pReply)
    return;
  CheckAnnouncedSize();
  // CheckAnnouncedSize may just have aborted the reply, which leaves nothing to read into.
  if (!m_pReply || !m_strWriteError.isEmpty())
    return;
  const QByteArray data = m_pReply->readAll();
  // A body that goes on past its announced length or the cap is no installer.
  if (data.size() > m_nBodyLimit - m_nReceived) {
    // With a limit of 1000 and 900 bytes received, a chunk of 100 still passes and one of 101 ends
    // up here.
    m_strWriteError = tr("the download went past %1 bytes").arg(m_nBodyLimit);
    m_pReply->abort();
    return;
  }
  // A body without a length is checked as it comes: it stops while the disk
  // still has room for others, not when it is full.
  if (!LeavesFreeSpace(data.size())) {
    m_strWriteError = tr("%1 (%2 bytes free in %3, %4 are kept free)")
                          .arg(qt_error_string(ENOSPC))
                          .arg(m_nFreeBytes - (m_nReceived - m_nFreeCheckedAt))
                          .arg(QDir::toNativeSeparators(m_strDownloadFolder))
                          .arg(m_nMinFreeBytes);
    m_pReply->abort();
    return;
  }
  // A write the disk cuts short reports no error of its own; the next try
  // of the rest gets the system's reason.
  qint64 nWritten = 0;
  // write may take fewer bytes than offered, so the rest is offered again until all is taken or an
  // error shows.
  while (nWritten < data.size()) {
    const qint64 nBytes = m_pFile->write(data.constData() + nWritten, data.size() - nWritten);
    if (nBytes <= 0) {
      m_strWriteError = m_pFile->errorString();
      m_pReply->abort();
      return;
    }
    nWritten += nBytes;
  }
  EVP_DigestUpdate(m_pDigest, data.constData(), size_t(data.size()));
  // Counted last: the limit and the free-space check above both expect the bytes received before
  // this chunk.
  m_nReceived += data.size();
}

// Tells whether the margin would remain free after nBytes more. With 70000000 bytes free at the
// last look and the default margin of 67108864, a first chunk of 1000000 leaves 69000000 and
// passes.
bool VNUpdaterPrivate::LeavesFreeSpace(qint64 nBytes)
{
  // After 1000000 bytes since the last look, a chunk of 48576 reaches 1048576 and the disk is
  // asked again. This keeps the lookups few and still notices space taken by other programs.
  if (m_nFreeCheckedAt < 0 || m_nReceived + nBytes - m_nFreeCheckedAt >= FREE_SPACE_CHECK_BYTES) {
    const qint64 nFree = QStorageInfo(m_strDownloadFolder).bytesAvailable();
    // Unknown free space: the writes themselves will tell.
    m_nFreeBytes = nFree >= 0 ? nFree : std::numeric_limits<qint64>::max() / 2;
    m_nFreeCheckedAt = m_nReceived;
  }
  return m_nFreeBytes - (m_nReceived + nBytes - m_nFreeCheckedAt) >= m_nMinFreeBytes;
}

// Finalising ends the context, so this works once per download; more data needs a new
// initialisation first. On failure it returns an empty string, which matches no valid digest, so
// the installer is refused.
QString VNUpdaterPrivate::DigestHex()
{
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int nLength = 0;
  if (EVP_DigestFinal_ex(m_pDigest, digest, &nLength) != 1)
    return QString();
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(nLength)).toHex());
}

void VNUpdaterPrivate::updateDataReadProgress(qint64 bytesRead, qint64 totalBytes)
{
  qDebug() << QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz"))
           << QStringLiteral("%1--->%2").arg(bytesRead).arg(totalBytes);
  if (totalBytes == 0 || !m_pProgressBar)
    return;
  // 512 of 2048 bytes give 25. An unknown total is reported as -1, which makes the result negative
  // once bytes have arrived, and the bar stays where it is.
  const double dPercent = double(bytesRead) / double(totalBytes) * 100.0;
  if (dPercent >= 0.0 && dPercent <= 100.0)
    m_pProgressBar->setValue(int(dPercent));
}

void VNUpdaterPrivate::httpFinished()
{
  QNetworkReply* reply = m_pReply;
  if (!reply)
    return;
  // Cleared before anything else, so the handlers below and a later StartUpdating see no running
  // download. The local pointer still serves the checks, as deleteLater acts only back in the
  // event loop.
  m_pReply = nullptr;
  reply->deleteLater();
  // A cancelled download is only cleaned up: DownloadOver is not sent, so no failure is shown.
  if (m_bCancelled) {
    RemoveDownload();
    return;
  }
  if (!m_pFile) {
    FailDownload(tr("the download has no file"));
    return;
  }
  httpReadyRead();
  m_pFile->flush();
  // Closed before the installer is started, as Linux refuses to execute a file that is still open
  // for writing.
  m_pFile->close();

  const int nStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
  QString strReason;
  // The order picks the most telling reason. After an abort of our own the reply only reports a
  // cancelled operation, so the stored text goes first; the digest comes last, when status and
  // length have already passed.
  if (!m_strWriteError.isEmpty())
    strReason = m_strWriteError;
  else if (reply->error() != QNetworkReply::NoError)
    strReason = reply->errorString();
  else if (nStatus != 200)
    strReason = tr("the server answered with HTTP status %1").arg(nStatus);
  else if (announced.isValid() && announced.toLongLong() != m_nReceived)
    strReason = tr("%1 of %2 bytes arrived").arg(m_nReceived).arg(announced.toLongLong());
  else if (!m_task.strSha256.isEmpty() && DigestHex().compare(m_task.strSha256, Qt::CaseInsensitive) != 0)
    strReason = tr("the installer's SHA-256 digest does not match");
  if (!strReason.isEmpty()) {
    FailDownload(strReason);
    return;
  }

  // Checked: now it may run, for its owner only.
  m_pFile->setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Only the QFile object goes. The file and m_strDownloadFolder stay, so the folder can still be
  // removed if the program ends before the installer starts.
  delete m_pFile;
  m_pFile = nullptr;
  m_task.bSuccess = true;
  emit DownloadOver();
}

// Handles both outcomes, told apart by m_task.bSuccess. On success the start is delayed, which
// leaves the event loop time to show the message; on failure the window stays open with the
// reason.
void VNUpdaterPrivate::DoWorkAfterDownload()
{
  if (m_pProgressBar)
    m_pProgressBar->setValue(100);
  if (m_task.bSuccess) {
    m_strProgressText = QStringLiteral(QT_TR_NOOP("The download is complete, the installation package is started..."));
    if (m_pLblProgressInfo) {
      m_pLblProgressInfo->setText(tr("The download is complete, the installation package is started..."));
      m_pLblProgressInfo->show();
    }
    QTimer::singleShot(m_nInstallerDelayMs, this, &VNUpdaterPrivate::StartInstaller);
    return;
  }
  if (m_pProgressBar)
    m_pProgressBar->hide();
  m_strProgressText = m_task.strError;
  if (m_pLblProgressInfo) {
    m_pLblProgressInfo->setText(m_task.strError);
    m_pLblProgressInfo->show();
  }
}

void VNUpdaterPrivate::StartInstaller()
{
  const QString strPath = GetSavePath();
  // Only a program of this platform is started: a "#!" script or an ELF file.
  QFile file(strPath);
  QByteArray head;
  if (file.open(QIODevice::ReadOnly))
    head = file.read(4);
  file.close();
  // The literal is split because "E" is a hex digit: "\x7fELF" in one piece would read it as part
  // of the escape. A file that cannot be opened leaves head empty and is not started.
  const bool bProgram = head.startsWith("#!") || head == QByteArray("\x7f" "ELF", 4);
  qint64 nPid = 0;
  // Detached, so the installer goes on running after the updater has quit.
  if (!bProgram || !QProcess::startDetached(strPath, QStringList(), QFileInfo(strPath).absolutePath(), &nPid)) {
    qDebug() << "updater: the installer" << strPath << "cannot be started";
    RemoveDownload();
    // The box is modal: the program quits only after the user has confirmed it.
    QMessageBox::critical(this, tr("Error"), tr("Update failed, Please try again!"), QMessageBox::Ok);
  } else {
    // The installer's folder is its own now.
    m_strDownloadFolder.clear();
  }
  Quit();
}

void VNUpdaterPrivate::CancelUpdate()
{
  // Set before the abort, so httpFinished treats the end of the reply as a cancel and not as a
  // failure.
  m_bCancelled = true;
  if (m_pReply)
    m_pReply->abort();
  // Also covers a cancel with no reply running, for example while a finished installer waits for
  // its start.
  RemoveDownload();
  Quit();
}

// Quits directly, without stopping a running download first; the destructor aborts that and
// removes its files.
void VNUpdaterPrivate::btnSystemCloseClicked()
{
  if (m_fnQuit)
    m_fnQuit();
  else
    QCoreApplication::quit();
}

// Safe to call before the event loop runs, where QCoreApplication::quit would have no effect: the
// timer fires once the loop has started. Until then m_bQuitting keeps InitUpdater and
// CheckforUpdates from starting anything new.
void VNUpdaterPrivate::Quit()
{
  m_bQuitting = true;
  QTimer::singleShot(0, this, [this]() {
    if (m_fnQuit)
      m_fnQuit();
    else
      QCoreApplication::quit();
  });
}
