/*
 * Runs a four-page welcome window on a form built elsewhere. The constructor finds the widgets by
 * object name, sizes them from the primary screen and connects their signals. The page buttons and
 * "Next" just change the stacked widget's index; its currentChanged signal then leads to
 * HandleIndexChanged, which brings the button styles, the place and text of "Next", the page
 * number and the picture into step. ShowWelcome does the same work for the first page, where no
 * index change happens. Leaving closes the form and emits ShowMainWindow.
 */
#include "vns_welcompage.h"

#include "vns_dialogkeys.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QWidget>

namespace {

// The member arrays in the class are sized 4 by hand, so a change here has to be made there too,
// along with a new row in NEXT_PLACES.
const int PAGE_COUNT = 4;

// Where "Next" stands on each page, as fractions of the page size, and its
// text. The job list's page buttons say "Next" too, meaning the next page:
// this one is the next step and is translated apart from them.
struct NextPlace
{
  double dX;
  double dY;
  struct
  {
    const char* source;
    // Tells apart equal source texts for the translator; null means the text is looked up without
    // it.
    const char* comment;
  } text;
};

const NextPlace NEXT_PLACES[PAGE_COUNT] = {
    {0.6, 0.5, QT_TRANSLATE_NOOP3("QObject", "Next", "welcome pages: the next step")},
    {0.8, 0.56, QT_TRANSLATE_NOOP3("QObject", "Next", "welcome pages: the next step")},
    {0.39, 0.37, QT_TRANSLATE_NOOP3("QObject", "Next", "welcome pages: the next step")},
    {0.56, 0.32, {QT_TRANSLATE_NOOP("QObject", "Finished"), nullptr}}};

} // namespace

VNWelcomPage::VNWelcomPage(QWidget* form)
  : m_form(form)
  , m_strSelectedStyle(QStringLiteral("border-radius:10px;padding:2px 4px;background-color: rgb(0, 60, 104)"))
  , m_strNormalStyle(QStringLiteral("border-radius:10px;padding:2px 4px;background-color: white"))
{
  if (!m_form)
    return;
  for (int i = 0; i < PAGE_COUNT; ++i) {
    m_wgtPages[i] = m_form->findChild<QWidget*>(QStringLiteral("wgtPage%1").arg(i + 1));
    // A missing label is still appended, as null, so that a list position stays equal to its page
    // index.
    m_pictures.append(m_form->findChild<QLabel*>(QStringLiteral("lblPic%1").arg(i + 1)));
    m_btnPages[i] = m_form->findChild<QPushButton*>(QStringLiteral("btnPage%1").arg(i + 1));
    m_buttonByPage.insert(i, m_btnPages[i]);
    m_pageByButton.insert(m_btnPages[i], i);
  }
  m_btnClose = m_form->findChild<QPushButton*>(QStringLiteral("btnClose"));
  m_btnNext = m_form->findChild<QPushButton*>(QStringLiteral("btnNext"));
  m_stackedWidget = m_form->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
  // Without these three nothing is laid out or connected, and ShowWelcome returns at once if it is
  // the stacked widget that is missing.
  if (!m_stackedWidget || !m_btnClose || !m_btnNext)
    return;

  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize screenSize = screen ? screen->size() : QSize(1024, 768);
  // On a 1920 x 1080 screen the page is 1152 wide and int(691.2) = 691 high, with its corner at
  // 192, 108. The height follows from the width, not from the screen's height.
  m_nPageWidth = int(screenSize.width() * 0.6);
  m_nPageHeight = int(m_nPageWidth * 0.6);
  m_form->setGeometry(int(screenSize.width() * 0.1), int(screenSize.height() * 0.1), m_nPageWidth, m_nPageHeight);

  for (int i = 0; i < m_stackedWidget->count() && i < m_pictures.size(); ++i) {
    QLabel* picture = m_pictures.at(i);
    QWidget* page = m_stackedWidget->widget(i);
    if (!picture || !page)
      continue;
    picture->setFixedSize(m_nPageWidth, m_nPageHeight);
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(picture);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    picture->setStyleSheet(QStringLiteral("border: none; background-color: rgb(85,94,103)"));
  }
  auto* formLayout = new QHBoxLayout(m_form);
  formLayout->addWidget(m_stackedWidget);
  formLayout->setSpacing(0);
  formLayout->setContentsMargins(0, 0, 0, 0);

  // The row of buttons is 3 * 80 + 20 = 260 wide, hence the 260 here. With a page width of 1152 it
  // starts at 446 and ends at 706, leaving 446 on the right.
  const int nButtonsLeft = (m_nPageWidth - 260) / 2;
  const int nButtonsTop = m_nPageHeight - 100;
  for (int j = 0; j < PAGE_COUNT; ++j) {
    if (!m_btnPages[j])
      continue;
    m_btnPages[j]->setGeometry(nButtonsLeft + 80 * j, nButtonsTop, 20, 20);
    m_btnPages[j]->setStyleSheet(m_strNormalStyle);
    // The stacked widget fills the whole form through the layout, so a sibling button has to be
    // raised to be seen over it.
    m_btnPages[j]->raise();
  }

  m_btnClose->setGeometry(m_nPageWidth - 100, 50, 40, 40);
  m_btnClose->setStyleSheet(
      QStringLiteral("border-radius:20px;padding:2px 4px;background-image: url(\":/default/ydgb.png\")"));
  m_btnNext->setFixedSize(80, 30);
  // The outline marks the keyboard's focus, which the button has from the start.
  m_btnNext->setStyleSheet(QStringLiteral(
      "border-radius:5px;padding:2px 4px;color: white;background-color: rgb(0, 60, 104);outline: 1px dotted white"));
  m_form->setStyleSheet(QStringLiteral("border: none"));

  for (QPushButton* button : m_btnPages) {
    if (button)
      connect(button, SIGNAL(clicked(bool)), this, SLOT(HandleButtonPageResponse()));
  }
  connect(m_btnClose, SIGNAL(clicked(bool)), this, SLOT(HandleWidgetCloseResponse()));
  connect(m_btnNext, SIGNAL(clicked(bool)), this, SLOT(HandLeButtonNextResponse()));
  connect(m_stackedWidget, SIGNAL(currentChanged(int)), this, SLOT(HandleIndexChanged(int)));
  // The keyboard pages on as a dialog would: Enter steps, Escape leaves.
  new VNDialogKeys(m_form, [this] { m_btnNext->click(); }, [this] { m_btnClose->click(); });
  RetranslateUi();
}

// Does nothing when the index has no row in NEXT_PLACES, such as the -1 the stacked widget reports
// once it is empty.
void VNWelcomPage::RetranslateUi()
{
  if (!m_btnNext || m_nCurrentPage < 0 || m_nCurrentPage >= PAGE_COUNT)
    return;
  const NextPlace& place = NEXT_PLACES[m_nCurrentPage];
  m_btnNext->setText(QCoreApplication::translate("QObject", place.text.source, place.text.comment));
}

void VNWelcomPage::ShowWelcome()
{
  if (!m_stackedWidget)
    return;
  m_nCurrentPage = 0;
  if (m_btnPages[0])
    m_btnPages[0]->setStyleSheet(m_strSelectedStyle);
  // The first showing has a place of its own; the first row of NEXT_PLACES applies when the user
  // comes back to this page.
  m_btnNext->move(int(m_nPageWidth * 0.4), int(m_nPageHeight * 0.55));
  m_btnNext->raise();
  m_btnNext->setFocus();
  // The page already showing emits no currentChanged, so its picture has to be loaded here.
  ShowPicture(m_stackedWidget->currentIndex());
  m_form->show();
  m_form->activateWindow();
}

void VNWelcomPage::HandleWidgetCloseResponse()
{
  m_form->close();
  emit ShowMainWindow();
}

void VNWelcomPage::HandleButtonPageResponse()
{
  // A sender not found in the map counts as page 0. Choosing the page already shown emits no
  // signal and changes nothing.
  const int nPage = m_pageByButton.value(qobject_cast<QPushButton*>(sender()), 0);
  m_stackedWidget->setCurrentIndex(nPage);
}

// On the last page, index 3, the button reads "Finished" and leaves the window; before that it
// moves one page on, and HandleIndexChanged then stores the same number again.
void VNWelcomPage::HandLeButtonNextResponse()
{
  if (m_nCurrentPage == PAGE_COUNT - 1) {
    m_form->close();
    emit ShowMainWindow();
    return;
  }
  ++m_nCurrentPage;
  m_stackedWidget->setCurrentIndex(m_nCurrentPage);
}

void VNWelcomPage::HandleIndexChanged(int nIndex)
{
  for (int i = 0; i < PAGE_COUNT; ++i) {
    if (m_buttonByPage.value(i))
      m_buttonByPage.value(i)->setStyleSheet(i == nIndex ? m_strSelectedStyle : m_strNormalStyle);
  }
  if (nIndex >= 0 && nIndex < PAGE_COUNT) {
    const NextPlace& place = NEXT_PLACES[nIndex];
    m_btnNext->move(int(m_nPageWidth * place.dX), int(m_nPageHeight * place.dY));
    // A page button clicked keeps no focus: the next step is the one at hand.
    m_btnNext->setFocus();
  }
  m_nCurrentPage = nIndex;
  RetranslateUi();
  ShowPicture(nIndex);
}

// Decoding the four full-size pictures takes a noticeable part of a start,
// and most starts never show them: each is read when its page first shows.
void VNWelcomPage::ShowPicture(int nIndex)
{
  // The range is tested first because the index is used on m_pictureShown in the same condition;
  // with no form the list is empty and this returns.
  if (nIndex < 0 || nIndex >= m_pictures.size() || m_pictureShown[nIndex])
    return;
  QLabel* picture = m_pictures.at(nIndex);
  if (!picture)
    return;
  picture->setPixmap(QPixmap(QStringLiteral(":/default/welcome%1.png").arg(nIndex + 1)));
  m_pictureShown[nIndex] = true;
}
