#include "vns_messagebox.h"

#include "vns_attach.h"
#include "vns_loggerinterface.h"
#include "vns_settingsinterface.h"
#include "vns_uiloaderinterface.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTextCodec>
#include <QTextDocument>
#include <QTextEdit>
#include <QtMath>

#include <memory>

static const char* const FORM_NAME = "com.vns.messagebox";
static const char* const CLOSE_BUTTON = "btnSystemClose";
// Beside the buttons: the name of the one that Enter presses and the keyboard starts on.
static const char* const DEFAULT_KEY = "default";
static const int FORM_WIDTH = 475;
static const int FORM_HEIGHT = 215;
static const int BUTTON_WIDTH = 80;
static const int BUTTON_HEIGHT = 30;
static const int BUTTON_LEFT = 350;
static const int CLOSE_LEFT = 445;
static const int MESSAGE_HEIGHT = 70;
static const int MESSAGE_MAX_HEIGHT = 300;
// The area of an empty message, and the least that a text gets: no box is smaller.
static const int MESSAGE_EMPTY_HEIGHT = 30;
// Among the texts of a show: the message beside the buttons' captions.
static const char* const MESSAGE_KEY = "message";

struct VNMessagebox::Request
{
  QEventLoop loop;
  QString strClicked;
};

struct VNMessagebox::Asked
{
  Shown shown;
  QString strClicked;
  bool bDone = false;
  // The loop its asker waits in, null while it does not.
  QEventLoop* pWait = nullptr;
};

namespace {

// Height of the message area for a message sized to its text: the text as
// the area lays it out (its font, its width inside the frame) shows whole,
// whatever its script, up to the maximum, where the area scrolls.
int MessageHeight(QTextEdit* txtMessage)
{
  if (txtMessage->toPlainText().isEmpty())
    return MESSAGE_EMPTY_HEIGHT;
  // The frame comes from the style sheet just set.
  txtMessage->ensurePolished();
  const QMargins margins = txtMessage->contentsMargins();
  const std::unique_ptr<QTextDocument> document(txtMessage->document()->clone());
  document->setTextWidth(txtMessage->width() - margins.left() - margins.right());
  const int nHeight = qCeil(document->size().height()) + margins.top() + margins.bottom();
  return qBound(MESSAGE_EMPTY_HEIGHT, nHeight, MESSAGE_MAX_HEIGHT);
}

} // namespace

VNMessagebox::VNMessagebox() : m_rectOrigin(0, 0, BUTTON_WIDTH, BUTTON_HEIGHT)
{
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

VNMessagebox::~VNMessagebox()
{
  Uninit();
}

int VNMessagebox::Init(const VNParameters& properties)
{
  if (m_lifeCycle.Initialized())
    return VN_RET_OK;
  m_pContext = VNPluginContext(properties);
  if (!m_pContext)
    return VN_RET_FAILED;
  m_properties = properties;
  if (AttachPlugins() != VN_RET_OK)
    return VN_RET_FAILED;
  m_lifeCycle.SetInitialized(true);
  return VN_RET_OK;
}

int VNMessagebox::AttachFailed(const char* strModule)
{
  VNReportInvalid(strModule);
  return VN_RET_FAILED;
}

int VNMessagebox::AttachPlugins()
{
  m_logger = VNFindService<VNLoggerInterface>(m_pContext, "VNLoggerInterface");
  if (!VNStartService(m_logger, m_properties, nullptr)) {
    m_logger = nullptr;
    return AttachFailed("com.vns.logger");
  }

  m_settings = VNFindService<VNSettingsInterface>(m_pContext, "VNSettingsInterface");
  if (!VNStartService(m_settings, m_properties, &m_nMainHandle)) {
    m_settings = nullptr;
    return AttachFailed("com.vns.settings");
  }
  // The users file may not exist yet (no one has signed in): not needed here.
  VNParameters users;
  users.insert(QStringLiteral("config"), QStringLiteral("%1/Data/%2")
                                             .arg(QCoreApplication::applicationDirPath(),
                                                  QStringLiteral("com.vns.users.ini")));
  users.insert(QStringLiteral("config_type"), 1);
  QVariant varUsers;
  if (m_settings->CreateInstance(varUsers, users) == VN_RET_OK)
    m_nUsersHandle = varUsers.toInt();

  m_uiLoader = VNFindService<VNUiLoaderInterface>(m_pContext, "VNUiLoaderInterface");
  if (!VNStartService(m_uiLoader, m_properties, &m_nUiLoaderInstance)) {
    m_uiLoader = nullptr;
    return AttachFailed("com.vns.uiloader");
  }
  return VN_RET_OK;
}

int VNMessagebox::Uninit()
{
  if (m_settings) {
    if (m_nMainHandle > 0)
      m_settings->ReleaseInstance(m_nMainHandle);
    m_settings->Uninit();
    m_settings = nullptr;
  }
  if (m_logger) {
    m_logger->Uninit();
    m_logger = nullptr;
  }
  ReleaseInstance(m_lifeCycle.Instance());
  m_lifeCycle.SetInitialized(false);
  return VN_RET_OK;
}

int VNMessagebox::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  bool bFirst = false;
  const int nRet = m_lifeCycle.Create(varInstance, &bFirst);
  if (bFirst && !m_form)
    BuildBox();
  return nRet;
}

int VNMessagebox::ReleaseInstance(const QVariant& varInstance)
{
  return m_lifeCycle.Release(varInstance);
}

int VNMessagebox::Launch(const QVariant& varInstance, const VNParameters& parameters)
{
  return m_lifeCycle.Check(varInstance);
}

int VNMessagebox::Close(const QVariant& varInstance)
{
  return m_lifeCycle.Check(varInstance);
}

void VNMessagebox::BuildBox()
{
  QWidget* widget = m_uiLoader ? m_uiLoader->LoadForm(QString::fromLatin1(FORM_NAME), nullptr) : nullptr;
  QDialog* form = qobject_cast<QDialog*>(widget);
  QPushButton* btnMessageBox_1 = form ? form->findChild<QPushButton*>(QStringLiteral("btnMessageBox_1")) : nullptr;
  QPushButton* btnMessageBox_2 = form ? form->findChild<QPushButton*>(QStringLiteral("btnMessageBox_2")) : nullptr;
  QPushButton* btnMessageBox_3 = form ? form->findChild<QPushButton*>(QStringLiteral("btnMessageBox_3")) : nullptr;
  QPushButton* btnSystemClose = form ? form->findChild<QPushButton*>(QString::fromLatin1(CLOSE_BUTTON)) : nullptr;
  QLabel* lblTitle = form ? form->findChild<QLabel*>(QStringLiteral("lblTitle")) : nullptr;
  QLabel* lblTheme = form ? form->findChild<QLabel*>(QStringLiteral("lblTheme")) : nullptr;
  QLabel* lblMessageBoxIcon = form ? form->findChild<QLabel*>(QStringLiteral("lblMessageBoxIcon")) : nullptr;
  QLabel* lblWarning = form ? form->findChild<QLabel*>(QStringLiteral("lblWarning")) : nullptr;
  QTextEdit* txtMessage = form ? form->findChild<QTextEdit*>(QStringLiteral("txtMessage")) : nullptr;
  if (!btnMessageBox_1 || !btnMessageBox_2 || !btnMessageBox_3 || !btnSystemClose || !lblTitle || !lblTheme ||
      !lblMessageBoxIcon || !lblWarning || !txtMessage) {
    // Without its box the client cannot ask the user anything.
    qDebug().noquote() << QStringLiteral("The form %1 is missing or incomplete").arg(QLatin1String(FORM_NAME));
    delete widget;
    QCoreApplication::quit();
    return;
  }

  m_form = form;
  m_btnMessageBox_1 = btnMessageBox_1;
  m_btnMessageBox_2 = btnMessageBox_2;
  m_btnMessageBox_3 = btnMessageBox_3;
  m_btnSystemClose = btnSystemClose;
  m_lblTitle = lblTitle;
  m_lblTheme = lblTheme;
  m_lblMessageBoxIcon = lblMessageBoxIcon;
  m_lblWarning = lblWarning;
  m_txtMessage = txtMessage;

  m_form->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint);
  m_form->setAutoFillBackground(true);
  m_txtMessage->setContextMenuPolicy(Qt::NoContextMenu);
  m_lblWarning->setWordWrap(true);
  m_lblWarning->hide();
  m_rectWarning = m_lblWarning->geometry();

  m_buttons = {m_btnMessageBox_1, m_btnMessageBox_2, m_btnMessageBox_3};

  m_form->setFixedSize(FORM_WIDTH, FORM_HEIGHT);
  for (QPushButton* button : qAsConst(m_buttons))
    button->setFixedSize(BUTTON_WIDTH, BUTTON_HEIGHT);
  m_form->setWindowTitle(tr("Warning"));

  for (QPushButton* button : {m_btnMessageBox_1, m_btnMessageBox_2, m_btnMessageBox_3, m_btnSystemClose})
    connect(button, SIGNAL(clicked()), this, SLOT(TriggerMessageboxClicked()));
  // Escape and the window's own close end the box without one of its buttons.
  connect(m_form, SIGNAL(finished(int)), this, SLOT(TriggerFormFinished(int)));
  connect(m_uiLoader, SIGNAL(SkinChanged(QString)), this, SLOT(ChangeSkin(QString)), Qt::UniqueConnection);
  connect(m_uiLoader, SIGNAL(LanguageChanged(QString)), this, SLOT(ChangeLanguage(QString)), Qt::UniqueConnection);

  m_icons.insert(1, QStringLiteral("/normal.png);"));
  m_icons.insert(2, QStringLiteral("/warning.png);"));
  m_icons.insert(3, QStringLiteral("/error.png);"));
  m_icons.insert(4, QStringLiteral("/question.png);"));
}

void VNMessagebox::ShowQueued(QString& strClicked, int nIconType, const QString& strTitle, const QString& strTheme,
                              const QIcon& icon, const QString& strMessage, const QVariantHash& hshButtons,
                              bool bAutoSize)
{
  Asked asked;
  asked.shown = {nIconType, strTitle, strTheme, icon, [strMessage, hshButtons]() {
                   QVariantHash texts = hshButtons;
                   texts.insert(QLatin1String(MESSAGE_KEY), strMessage);
                   return texts;
                 },
                 bAutoSize};
  ShowInTurn(strClicked, asked);
}

void VNMessagebox::ShowTranslated(QString& strClicked, int nIconType, const QIcon& icon,
                                  const std::function<QVariantHash()>& fnTexts, bool bAutoSize)
{
  Asked asked;
  asked.shown = {nIconType, QString(), QString(), icon, fnTexts, bAutoSize};
  ShowInTurn(strClicked, asked);
}

void VNMessagebox::ShowInTurn(QString& strClicked, Asked& asked)
{
  // An owner that went without letting go took the box along: a new one
  // takes its place.
  if (!m_form && m_bFree && m_lifeCycle.Initialized()) {
    BuildBox();
    if (m_form && !m_strSkin.isEmpty())
      ChangeSkin(m_strSkin);
  }
  if (!m_form || !asked.shown.fnTexts) {
    strClicked.clear();
    return;
  }
  m_queue.append(&asked);
  // The box in the way is what the user must answer first: it comes to the
  // front, where a user who just asked for something looks.
  if (!m_bFree && m_form->isVisible()) {
    m_form->raise();
    m_form->activateWindow();
  }
  // Waiting shows nest: only the innermost wait can return, so whichever
  // wakes shows the box for the first in line, and each asker returns once
  // its own box has been shown (and answered, when it asks).
  while (!asked.bDone) {
    if (m_bFree) {
      ServeNext();
      continue;
    }
    QEventLoop loop;
    asked.pWait = &loop;
    const int nRet = loop.exec();
    asked.pWait = nullptr;
    // The application is quitting: every event loop returns at once now.
    if (nRet != 0) {
      m_queue.removeOne(&asked);
      strClicked.clear();
      return;
    }
  }
  strClicked = asked.strClicked;
}

void VNMessagebox::ServeNext()
{
  Asked* asked = m_queue.takeFirst();
  m_bFree = false;
  if (m_form) {
    m_shown = asked->shown;
    FillBox(m_shown);
    RunBox(asked->strClicked, m_shown.fnTexts());
  }
  asked->bDone = true;
  if (asked->pWait)
    asked->pWait->quit();
}

void VNMessagebox::FillHeader(int nIconType, const QString& strTitle, const QString& strTheme, const QIcon& icon,
                              const QString& strMessage)
{
  m_lblTitle->setText(strTitle);
  m_nIconType = nIconType;
  m_form->setWindowTitle(WindowTitle());
  m_lblMessageBoxIcon->setStyleSheet(
      QStringLiteral("%1%2%3").arg(QStringLiteral("background-image: url(:/"), m_strSkin, m_icons.value(nIconType)));
  m_txtMessage->setText(strMessage);
  m_lblTheme->setText(strTheme);
  m_form->setWindowIcon(icon);
}

void VNMessagebox::Show(QString& strClicked, int nIconType, const QString& strTitle, const QString& strTheme,
                        const QIcon& icon, const QString& strMessage, const QVariantHash& hshButtons, bool bAutoSize)
{
  if (!m_form) {
    strClicked.clear();
    return;
  }
  m_shown = {nIconType, strTitle, strTheme, icon, [strMessage, hshButtons]() {
               QVariantHash texts = hshButtons;
               texts.insert(QLatin1String(MESSAGE_KEY), strMessage);
               return texts;
             },
             bAutoSize};
  FillBox(m_shown);
  RunBox(strClicked, hshButtons);
}

void VNMessagebox::FillBox(const Shown& shown)
{
  const QVariantHash texts = shown.fnTexts();
  const QString strMessage = texts.value(QLatin1String(MESSAGE_KEY)).toString();
  m_lblWarning->hide();
  FillHeader(shown.nIconType, shown.strTitle, shown.strTheme, shown.icon, strMessage);
  m_txtMessage->setStyleSheet(QStringLiteral("border: none;"));

  m_btnSystemClose->move(CLOSE_LEFT, 0);
  if (shown.bAutoSize) {
    const int nHeight = MessageHeight(m_txtMessage);
    m_txtMessage->setFixedHeight(nHeight);
    m_rectOrigin.moveTo(BUTTON_LEFT, m_txtMessage->y() + nHeight + 20);
    m_form->setFixedSize(FORM_WIDTH, m_rectOrigin.top() + 50);
  } else {
    m_form->setFixedSize(FORM_WIDTH, FORM_HEIGHT);
    m_rectOrigin.moveTo(BUTTON_LEFT, 166);
    m_txtMessage->setFixedHeight(MESSAGE_HEIGHT);
  }
  qDebug() << strMessage;

  LayOutButtons(texts);
}

void VNMessagebox::ShowWithWarning(QString& strClicked, int nIconType, const QString& strTitle,
                                   const QString& strTheme, const QIcon& icon, const QString& strMessage,
                                   const QString& strWarning, const QVariantHash& hshButtons, bool bAutoSize)
{
  if (!m_form) {
    strClicked.clear();
    return;
  }
  // Worded by its caller once: a language switch leaves its texts be.
  m_shown = Shown();
  m_lblWarning->show();
  m_lblWarning->setText(strWarning);
  FillHeader(nIconType, strTitle, strTheme, icon, strMessage);
  m_txtMessage->setStyleSheet(QStringLiteral("border: 1px solid grey;"));

  m_btnSystemClose->move(CLOSE_LEFT, 0);
  if (bAutoSize) {
    const int nHeight = MessageHeight(m_txtMessage);
    m_txtMessage->setFixedHeight(nHeight);
    const int nWarningTop = m_txtMessage->y() + nHeight + 20;
    m_lblWarning->setGeometry(20, nWarningTop, 435, 30);
    m_rectOrigin.moveTo(BUTTON_LEFT, nWarningTop + 50);
    m_form->setFixedSize(FORM_WIDTH, nWarningTop + 100);
  } else {
    m_form->setFixedSize(FORM_WIDTH, FORM_HEIGHT);
    m_rectOrigin.moveTo(BUTTON_LEFT, 176);
    m_txtMessage->setFixedHeight(MESSAGE_HEIGHT);
    // An earlier box sized to its message may have moved the line below this form's bottom.
    m_lblWarning->setGeometry(m_rectWarning);
  }

  LayOutButtons(hshButtons);
  RunBox(strClicked, hshButtons);
}

// The buttons stand right to left from the origin, 10 px apart, in the order
// btnMessageBox_1, _2, _3; those the caller did not name are hidden.
void VNMessagebox::LayOutButtons(const QVariantHash& hshButtons)
{
  QPushButton* previous = nullptr;
  for (QPushButton* button : qAsConst(m_buttons)) {
    const auto found = hshButtons.constFind(button->objectName());
    if (found == hshButtons.constEnd()) {
      // No caption of an earlier box, in the language of then, stays behind.
      button->hide();
      button->setText(QString());
      continue;
    }
    if (!previous)
      button->move(m_rectOrigin.topLeft());
    else
      button->move(previous->x() - button->width() - 10, previous->y());
    button->setText(found.value().toString());
    button->show();
    previous = button;
  }
  // Enter answers with the first button in reading order, the leftmost, as
  // a system box does, and the keyboard starts there; a caller whose "Ok"
  // deletes names the button that keeps instead. Left to the dialog, the
  // default would be the first push button it meets: the close button.
  QPushButton* first = previous;
  const QString strDefault = hshButtons.value(QLatin1String(DEFAULT_KEY)).toString();
  for (QPushButton* button : qAsConst(m_buttons)) {
    if (button->objectName() == strDefault && hshButtons.contains(strDefault))
      first = button;
  }
  for (QPushButton* button : qAsConst(m_buttons))
    button->setDefault(button == first);
  if (first)
    first->setFocus(Qt::OtherFocusReason);
}

int VNMessagebox::ButtonCount(const QVariantHash& hshButtons) const
{
  int nCount = 0;
  for (QPushButton* button : m_buttons)
    nCount += hshButtons.contains(button->objectName()) ? 1 : 0;
  return nCount;
}

void VNMessagebox::RunBox(QString& strClicked, const QVariantHash& hshButtons)
{
  // A show that takes over a box still open for a modal show ends that
  // show without an answer: the box no longer asks its question.
  if (m_request) {
    m_request->loop.quit();
    m_request = nullptr;
  }

  FollowOwner();
  const Qt::WindowModality modality = ButtonCount(hshButtons) < 2 ? Qt::NonModal : Qt::ApplicationModal;
  if (m_form->windowModality() != modality) {
    // Modality only takes effect when the window is shown again.
    if (m_form->isVisible())
      m_form->hide();
    m_form->setWindowModality(modality);
  }
  m_form->show();

  if (modality == Qt::ApplicationModal) {
    Request request;
    m_request = &request;
    request.loop.exec(QEventLoop::DialogExec);
    // Only the application quitting ends the loop without an answer.
    if (m_request == &request)
      m_request = nullptr;
    m_strClicked = request.strClicked;
  }

  m_form->activateWindow();
  strClicked = m_strClicked;
  m_strClicked.clear();
}

void VNMessagebox::TriggerMessageboxClicked()
{
  QObject* button = sender();
  FinishBox(button ? button->objectName() : QString());
}

void VNMessagebox::TriggerFormFinished(int nResult)
{
  if (!m_bClosing)
    FinishBox(QString::fromLatin1(CLOSE_BUTTON));
}

// Answers the box however it ends: a button, Escape, or the window's close.
void VNMessagebox::FinishBox(const QString& strName)
{
  if (m_request) {
    m_request->strClicked = strName;
    m_request->loop.quit();
    m_request = nullptr;
  } else {
    m_strClicked = strName;
  }
  if (m_form && m_form->isVisible()) {
    m_bClosing = true;
    m_form->close();
    m_bClosing = false;
  }
  SetFree();
}

void VNMessagebox::SetFree()
{
  m_bFree = true;
  for (Asked* asked : qAsConst(m_queue)) {
    if (asked->pWait)
      asked->pWait->quit();
  }
}

void VNMessagebox::ChangeSkin(QString strSkin)
{
  m_strSkin = strSkin;
  QFile file(QStringLiteral(":/%1/com.vns.messagebox.qss").arg(strSkin));
  QString strStyle;
  if (file.open(QIODevice::ReadOnly))
    strStyle = QString::fromLatin1(file.readAll());
  if (m_form)
    m_form->setStyleSheet(strStyle);
}

void VNMessagebox::ChangeLanguage(QString strLanguage)
{
  Q_UNUSED(strLanguage);
  if (!m_form)
    return;
  if (m_uiLoader)
    m_form->setWindowIcon(QIcon(QStringLiteral(":/%1/main.png").arg(m_uiLoader->GetCurrentSkin())));
  // The title the window list shows, set at the build in the language of the start.
  m_form->setWindowTitle(WindowTitle());
  // A box on screen is worded anew as the windows are; one still waiting
  // is worded when its turn comes.
  if (m_form->isVisible() && m_shown.fnTexts)
    FillBox(m_shown);
}

void VNMessagebox::AddOwner(QWidget* window)
{
  if (!window || m_owners.contains(window))
    return;
  m_owners.append(window);
  window->installEventFilter(this);
}

void VNMessagebox::RemoveOwner(QWidget* window)
{
  if (!window)
    return;
  m_owners.removeAll(window);
  window->removeEventFilter(this);
  if (m_form && m_form->parentWidget() == window) {
    // A box open over a window that goes is answered as closed.
    if (m_form->isVisible())
      FinishBox(QString::fromLatin1(CLOSE_BUTTON));
    m_form->setParent(nullptr, m_form->windowFlags());
  }
}

QWidget* VNMessagebox::VisibleOwner() const
{
  for (auto it = m_owners.crbegin(); it != m_owners.crend(); ++it) {
    if (*it && (*it)->isVisible())
      return *it;
  }
  return nullptr;
}

// A box without a parent would be transient for no window the user sees
// and drop behind the window that is clicked; as the child of the window
// shown it stays above it. A box on screen keeps its parent until it goes.
void VNMessagebox::FollowOwner()
{
  QWidget* owner = VisibleOwner();
  if (!m_form || m_form->isVisible() || !owner || m_form->parentWidget() == owner)
    return;
  m_form->setParent(owner, m_form->windowFlags());
}

bool VNMessagebox::eventFilter(QObject* watched, QEvent* event)
{
  // A window manager keeps a child box above the window it belongs to;
  // without one, or with one that does not, the box is raised here. An
  // open question takes the keyboard back too, so that Enter answers it.
  if (event->type() == QEvent::WindowActivate && m_form && m_form->isVisible() &&
      m_form->parentWidget() == watched) {
    m_form->raise();
    if (m_form->windowModality() != Qt::NonModal)
      m_form->activateWindow();
  }
  return VNMessagboxInterface::eventFilter(watched, event);
}

// A box that tells something is no warning; every other kind keeps the
// form's own title.
QString VNMessagebox::WindowTitle() const
{
  return m_nIconType == 1 ? tr("Information") : tr("Warning");
}
