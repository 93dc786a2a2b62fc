// Window states, skins, languages, the tray icon and quitting.
#include "vns_zqclient_p.h"

#include "dialogs/vns_setparent.h"
#include "dialogs/vns_setargument.h"

#include "vns_messageboxinterface.h"
#include "vns_rendercoreinterface.h"
#include "vns_settingsinterface.h"
#include "vns_uiloaderinterface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopWidget>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QScreen>
#include <QTimer>

namespace {

const char* const MAIN_FORM = "com.vns.zqclient";

// The whole text of a skin resource; a missing one gives an empty sheet.
QString ReadResource(const QString& strPath)
{
  QFile file(strPath);
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromUtf8(file.readAll());
}

} // namespace

void VNZqClientPrivate::ShowWindow(QString strKey)
{
  if (!m_pMainForm)
    return;
  if (strKey == QLatin1String(MAIN_FORM)) {
    ShowWindowNormal();
    m_pMainForm->activateWindow();
  } else if (strKey == QLatin1String("ZAZivido Dize")) {
    m_pMainForm->showMinimized();
  }
}

void VNZqClientPrivate::ShowWindowMaximized()
{
  if (!m_pMainForm)
    return;
  if (btnSystemMaxmax)
    btnSystemMaxmax->show();
  if (btnSystemMaxnormal)
    btnSystemMaxnormal->hide();
  m_bMaximized = true;
  m_pMainForm->showMaximized();
  QTimer::singleShot(50, this, SIGNAL(windowSizeChanged()));
  QTimer::singleShot(50, this, SLOT(AdjustPageButtons()));
}

void VNZqClientPrivate::ShowWindowNormal()
{
  if (!m_pMainForm)
    return;
  if (btnSystemMaxmax)
    btnSystemMaxmax->hide();
  if (btnSystemMaxnormal)
    btnSystemMaxnormal->show();
  m_bMaximized = false;
  m_pMainForm->showNormal();
  const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize(1280, 1024);
  const int nWidth = qMax(m_nMinNormalWidth, int(0.74 * screen.width()));
  m_pMainForm->setGeometry(int(0.1 * screen.width()), int(0.1 * screen.height()), nWidth,
                           int(0.75 * screen.height()));
  QTimer::singleShot(50, this, SIGNAL(windowSizeChanged()));
  QTimer::singleShot(50, this, SLOT(AdjustPageButtons()));
}

void VNZqClientPrivate::ScreenResized(int nScreen)
{
  Q_UNUSED(nScreen);
  if (m_bMaximized)
    ShowWindowMaximized();
  else
    ShowWindowNormal();
}

void VNZqClientPrivate::ShowLoading(bool bEnable)
{
  if (!wgtLoading)
    return;
  if (bEnable) {
    wgtLoading->raise();
    wgtLoading->show();
  } else {
    wgtLoading->hide();
  }
  RunLoadingMovie();
}

// The overlay shows for the client's own submits too, which a drop of many
// scenes sends one after another for minutes: only while a request the user
// gave is under way does it take the clicks meant for the views beneath.
void VNZqClientPrivate::SetLoadingTakesClicks(bool bTakes)
{
  if (wgtLoading)
    wgtLoading->setAttribute(Qt::WA_TransparentForMouseEvents, !bTakes);
}

// The animation wakes the GUI thread at every frame: it runs only while the
// overlay shows, not for the life of the window.
void VNZqClientPrivate::RunLoadingMovie()
{
  if (!m_pLoadingMovie)
    return;
  if (wgtLoading && wgtLoading->isVisibleTo(m_pMainForm))
    m_pLoadingMovie->start();
  else
    m_pLoadingMovie->stop();
}

void VNZqClientPrivate::ChangeSkin(QString strSkin)
{
  if (!m_pMainForm)
    return;
  m_pMainForm->setAutoFillBackground(true);
  m_pMainForm->setStyleSheet(ReadResource(QStringLiteral(":/%1/%2.qss").arg(strSkin, QLatin1String(MAIN_FORM))));
  if (m_services.pUiLoader)
    m_services.pUiLoader->ApplyIni(m_pMainForm, QStringLiteral(":/%1/%2.ini").arg(strSkin, QLatin1String(MAIN_FORM)));
  setStyleSheet(ReadResource(QStringLiteral(":/%1/com.vns.menu.qss").arg(strSkin)));
  ChangeJobPanelsSkin(strSkin);
  if (m_pSetParent)
    m_pSetParent->ChangeSkin(strSkin);
  if (m_pSetArgument)
    m_pSetArgument->ChangeSkin(strSkin);
  // The parent-job, search and navigation dialogs follow here once they exist.
  m_pMainForm->setWindowIcon(SkinIcon());
  if (m_pTrayIcon)
    m_pTrayIcon->setIcon(SkinIcon());
  if (lblLoading) {
    delete m_pLoadingMovie;
    m_pLoadingMovie = new QMovie(QStringLiteral(":/%1/%2").arg(strSkin, QStringLiteral("lbl_loading.gif")), QByteArray(),
                                 this);
    lblLoading->setMovie(m_pLoadingMovie);
    RunLoadingMovie();
  }
  const QList<QPair<QWidget*, const char*>> forms{{m_pAnalysisErrorForm, "com.vns.analysiserror"},
                                                  {m_pJobPriorityForm, "com.vns.jobpriority"},
                                                  {m_pSearchDownloadForm, "com.vns.searchdownload"}};
  for (const auto& form : forms) {
    if (form.first)
      form.first->setStyleSheet(ReadResource(QStringLiteral(":/%1/%2.qss").arg(strSkin, QLatin1String(form.second))));
  }
  // The skin's padding is part of what the page buttons' texts need.
  RefitPageButtons();
}

void VNZqClientPrivate::ChangeLanguage(QString strLanguage)
{
  Q_UNUSED(strLanguage);
  RetranslateUi();
}

void VNZqClientPrivate::TriggerChangeLanguage()
{
  if (!m_services.pUiLoader)
    return;
  // No language chosen yet is English, the forms' own language, as the
  // button shows it: the first click goes to the other language.
  const QString strCurrent = m_strCurrentLanguage.isEmpty() ? QStringLiteral("vns_en.qm") : m_strCurrentLanguage;
  const QStringList files = m_services.pUiLoader->GetLanguageFiles();
  for (const QString& strFile : files) {
    if (QFileInfo(strFile).fileName() != strCurrent) {
      m_services.pUiLoader->SetLanguage(strFile);
      return;
    }
  }
}

void VNZqClientPrivate::TriggerActivated(QSystemTrayIcon::ActivationReason reason)
{
  if (reason != QSystemTrayIcon::DoubleClick)
    return;
  if (bSignedIn && m_pMainForm) {
    if (m_bMaximized)
      ShowWindowMaximized();
    else
      ShowWindowNormal();
    m_pMainForm->activateWindow();
  } else if (m_services.pUiLoader) {
    m_services.pUiLoader->ShowApp(QStringLiteral("com.vns.authclient"));
  }
}

void VNZqClientPrivate::HandleButtonSystemClose()
{
  if (!m_services.pMessagebox)
    return;
  QString strClicked;
  // Asked behind a message still open, it is worded when its turn comes.
  m_services.pMessagebox->ShowTranslated(strClicked, 4, SkinIcon(),
                                         [] {
                                           return QVariantHash{
                                               {QStringLiteral("btnMessageBox_1"), QObject::tr("Cancel")},
                                               {QStringLiteral("btnMessageBox_2"), QObject::tr("Ok")},
                                               {QStringLiteral("message"), QObject::tr("Do you want to quit?")}};
                                         },
                                         false);
  if (strClicked == QLatin1String("btnMessageBox_2"))
    SystemClose();
}

QStringList VNZqClientPrivate::UnsavedSettings(bool bSaveFirst) const
{
  QStringList sltFiles;
  if (m_services.pSettings)
    QMetaObject::invokeMethod(m_services.pSettings, "UnsavedFiles", Qt::DirectConnection,
                              Q_RETURN_ARG(QStringList, sltFiles), Q_ARG(bool, bSaveFirst));
  return sltFiles;
}

bool VNZqClientPrivate::QuitDespiteUnsaved()
{
  const QStringList sltFiles = UnsavedSettings(true);
  if (sltFiles.isEmpty() || !m_services.pMessagebox)
    return true;
  QStringList sltNames;
  for (const QString& strFile : sltFiles)
    sltNames.append(QFileInfo(strFile).fileName());
  const QString strNames = sltNames.join(QStringLiteral(", "));
  QString strClicked;
  // The settings service tries the saves again by itself; only the user
  // knows whether the fault (a full disk, a file made read-only) will go.
  m_services.pMessagebox->ShowTranslated(
      strClicked, 4, SkinIcon(),
      [strNames] {
        return QVariantHash{
            {QStringLiteral("btnMessageBox_1"), QObject::tr("Wait")},
            {QStringLiteral("btnMessageBox_2"), QObject::tr("Quit anyway")},
            {QStringLiteral("default"), QStringLiteral("btnMessageBox_1")},
            {QStringLiteral("message"),
             QObject::tr("Your latest changes are not saved yet (%1 cannot be written). Wait, and the client quits "
                         "once they are saved, or quit anyway and lose them?")
                 .arg(strNames)}};
      },
      false);
  if (strClicked == QLatin1String("btnMessageBox_2"))
    return true;
  if (!m_pQuitWhenSavedTimer) {
    m_pQuitWhenSavedTimer = new QTimer(this);
    m_pQuitWhenSavedTimer->setInterval(200);
    connect(m_pQuitWhenSavedTimer, SIGNAL(timeout()), this, SLOT(TriggerQuitWhenSaved()));
  }
  m_pQuitWhenSavedTimer->start();
  return false;
}

void VNZqClientPrivate::TriggerQuitWhenSaved()
{
  // The service's own retries save them; only their outcome is looked at.
  if (!UnsavedSettings(false).isEmpty())
    return;
  m_pQuitWhenSavedTimer->stop();
  SystemClose();
}

void VNZqClientPrivate::SystemClose()
{
  if (m_pQuitWhenSavedTimer)
    m_pQuitWhenSavedTimer->stop();
  if (!QuitDespiteUnsaved())
    return;
  if (!bSignedIn) {
    QCoreApplication::quit();
    return;
  }
  // Every live upload is paused, not only the page on display: an upload
  // left running would go on after the window has gone.
  const QStringList lstUploads = m_services.pRenderCore ? m_services.pRenderCore->GetSubmitList() : QStringList();
  if (m_pMainForm)
    m_pMainForm->hide();
  if (m_pTrayIcon)
    m_pTrayIcon->hide();
  if (m_services.pRenderCore)
    m_services.pRenderCore->Quit(lstUploads);
}
