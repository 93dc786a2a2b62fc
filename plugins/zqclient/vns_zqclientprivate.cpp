#include "vns_zqclient_p.h"

#include "vns_loggerinterface.h"
#include "vns_messageboxinterface.h"
#include "vns_uiloaderinterface.h"
#include "vns_zqclient_timers.h"

#include <QApplication>
#include <QDebug>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCodec>
#include <QTimer>

static VNZqClientPrivate* s_pInstance = nullptr;

namespace {

QTimer* NewTimer(QObject* parent, VNZqTimer timer)
{
  auto* pTimer = new QTimer(parent);
  pTimer->setInterval(VNZqTimerInterval(timer));
  return pTimer;
}

} // namespace

VNZqClientPrivate::VNZqClientPrivate()
{
  // The tray icon keeps the client alive while every window is hidden.
  QApplication::setQuitOnLastWindowClosed(false);
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
  setAcceptDrops(true);

  m_pSubmitListTimer = NewTimer(this, VNZqTimer::SubmitList);
  m_pJobListTimer = NewTimer(this, VNZqTimer::JobList);
  m_pDownloadListTimer = NewTimer(this, VNZqTimer::DownloadList);
  m_pDownloadTaskTimer = NewTimer(this, VNZqTimer::DownloadTask);
  m_pUserInfoTimer = NewTimer(this, VNZqTimer::UserInfo);
  m_pLackTextureTimer = NewTimer(this, VNZqTimer::LackTexture);
  m_pUploadRetryTimer = NewTimer(this, VNZqTimer::UploadRetry);

  m_strLangStyleTemplate = QStringLiteral(
      "QPushButton#btnLang:!pressed{background-image: url(\":/default/%1_normal.png\");}"
      "QPushButton#btnLang:hover{background-image: url(\":/default/%2_hover.png\");}"
      "QPushButton#btnLang:pressed{background-image:url(\":/default/%3_pressed.png\");}");
  s_pInstance = this;
  m_nBaseX = 1;
  for (int& nX : m_arrCheckAllX)
    nX = 1;
  m_nMinNormalWidth = 1058;
  m_bMaximized = false;
}

VNZqClientPrivate::~VNZqClientPrivate()
{
  if (s_pInstance == this)
    s_pInstance = nullptr;
  // The message box is a child of the main form while it shows above it.
  if (m_services.pMessagebox && m_pMainForm)
    m_services.pMessagebox->RemoveOwner(m_pMainForm);
  // The forms are top-level widgets of the UI loader, not children of the
  // window: they go with it, so that a new instance builds its own.
  for (QWidget* form : {m_pMainForm.data(), m_pSetArgumentForm.data(), m_pSetParentForm.data(),
                        m_pSearchForm.data(), m_pInputDialogForm.data(), m_pAnalysisErrorForm.data(),
                        m_pJobPriorityForm.data(), m_pSearchDownloadForm.data()}) {
    delete form;
  }
}

VNZqClientPrivate* VNZqClientPrivate::GetInstance()
{
  return s_pInstance;
}

void VNZqClientPrivate::SetServices(const VNZqServices& services)
{
  m_services = services;
}

void VNZqClientPrivate::Log(const QString& strText) const
{
  if (m_services.pLogger)
    m_services.pLogger->Log(strText, 128, QStringLiteral("default"), QString(), -1);
}

QString VNZqClientPrivate::CurrentSkin() const
{
  return m_services.pUiLoader ? m_services.pUiLoader->GetCurrentSkin() : QStringLiteral("default");
}

QIcon VNZqClientPrivate::SkinIcon() const
{
  return QIcon(QStringLiteral(":/%1/main.png").arg(CurrentSkin()));
}

void VNZqClientPrivate::ShowMessage(const QString& strMessage)
{
  ShowNote(ICON_WARNING, [strMessage] { return strMessage; });
}

void VNZqClientPrivate::ShowMessage(const std::function<QString()>& fnMessage)
{
  ShowNote(ICON_WARNING, fnMessage);
}

void VNZqClientPrivate::ShowInformation(const QString& strMessage)
{
  ShowNote(ICON_INFORMATION, [strMessage] { return strMessage; });
}

void VNZqClientPrivate::ShowNote(int nIcon, const std::function<QString()>& fnMessage)
{
  if (!m_services.pMessagebox)
    return;
  QString strClicked;
  m_services.pMessagebox->ShowTranslated(strClicked, nIcon, SkinIcon(),
                                         [fnMessage] {
                                           return QVariantHash{{QStringLiteral("message"), fnMessage()},
                                                               {QStringLiteral("btnMessageBox_1"), QObject::tr("Ok")}};
                                         },
                                         true);
}

bool VNZqClientPrivate::eventFilter(QObject* obj, QEvent* event)
{
  // The account name opens the account menu; its press does not reach the
  // form, which would take it for the start of a window move.
  if (obj && obj == lblUserName &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (event->type() == QEvent::MouseButtonRelease)
      ShowAccountMenu();
    return true;
  }
  // A table's header: a press on it starts what may be a user's drag of a
  // column's edge; its moves and resizes carry the check-all box along.
  if (auto* header = qobject_cast<QHeaderView*>(obj ? obj->parent() : nullptr);
      header && obj == header->viewport()) {
    if (event->type() == QEvent::MouseButtonPress)
      m_pPressedHeader = header;
    else if (event->type() == QEvent::MouseButtonRelease)
      m_pPressedHeader = nullptr;
    return false;
  }
  if (auto* header = qobject_cast<QHeaderView*>(obj);
      header && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    QWidget* table = tbwContainer ? GetTableByView(tbwContainer->currentIndex()) : nullptr;
    if (table && table == header->parentWidget())
      MoveCheckAll(m_arrCheckAllX[qBound(0, tbwContainer->currentIndex(), 4)]);
    return false;
  }
  if (!m_pMainForm || obj != m_pMainForm)
    return QWidget::eventFilter(obj, event);
  switch (event->type()) {
  case QEvent::KeyPress:
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
      qDebug() << "key delete";
      if (tbwContainer && tbwContainer->currentIndex() == 0)
        DeleteJobs();
    }
    return true;
  case QEvent::Resize:
    if (m_services.pUiLoader)
      m_services.pUiLoader->ApplyIni(
          m_pMainForm, QStringLiteral(":/%1/%2.ini").arg(CurrentSkin(), QStringLiteral("com.vns.zqclient")));
    // The window system gives a shown window its size in its own time, at
    // times after the show's own layout has run: the views follow the size
    // the window has, whenever it comes.
    AdjustPageButtons();
    return true;
  default:
    return false;
  }
}
