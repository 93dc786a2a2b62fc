// Every window and dialog a user meets, from the sign-in to the tray's menu,
// in the language the program starts in and on the screen the run gives it
// (one run per screen size and language). Each one is pictured into the
// artefacts as "<screen>-<language>-<window>.png" and looked at for what a
// user would see as broken: a window reaching off the screen, a text cut, a
// text in the other language, Tab not going through the inputs in reading
// order, and a control that looks the same with the keyboard's focus as
// without it.

#include "vns_artefact.h"
#include "vns_bugreport.h"
#include "vns_drop.h"
#include "vns_farmservice.h"
#include "vns_formcheck.h"
#include "vns_registry.h"
#include "vns_shorttimings.h"
#include "vns_signinrig.h"
#include "vns_testfiles.h"
#include "vns_update_p.h"
#include "vns_uploadenv.h"
#include "vns_zqclientfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonObject>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolBox>
#include <QTranslator>
#include <QWindow>
#include <QtTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <functional>

using namespace VNSignInUi;
using namespace VNZqClientFixture;

namespace {

bool HasChinese(const QString& strText)
{
  return std::any_of(strText.cbegin(), strText.cend(), [](QChar c) {
    const ushort u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF);
  });
}

// A text in English: a word of Latin letters and nothing Chinese. What
// follows "NAME: " is the text.
bool InEnglish(const QString& strEntry)
{
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  const QString strText = strEntry.mid(strEntry.indexOf(QLatin1String(": ")) + 2);
  return !HasChinese(strText) && word.match(strText).hasMatch();
}

// Widgets whose text is not the window's own in either language: the
// product's name in the title, and what the account and the service hold
// (the user's and the job's names, the software, the pools, the protocol),
// the scene (its path in the arguments' title, its job name), the installed
// render software and the kinds of render nodes (CPU, GPU), and the scenes'
// names on the upload list.
bool ShowsNamesOrData(const QString& strEntry)
{
  static const QStringList widgets{
    QStringLiteral("VNZqClientForm"),    QStringLiteral("VNAuthClientForm"), QStringLiteral("lblTitle"),
    QStringLiteral("lblUserName"),       QStringLiteral("lblJobNameV"),      QStringLiteral("lblJobTypeV"),
    QStringLiteral("cmbPool"),           QStringLiteral("cmbPoolMax"),       QStringLiteral("cmbTransferType"),
    QStringLiteral("VNSetArgumentForm"), QStringLiteral("lblJobName"),       QStringLiteral("tabSetArgument/QTabBar"),
    QStringLiteral("lbl3dsMax"),         QStringLiteral("cmb3dsMax"),        QStringLiteral("lblMaya"),
    QStringLiteral("cmbMaya"),           QStringLiteral("twtLocalTask/VNNameCheckBox")};
  return widgets.contains(strEntry.left(strEntry.indexOf(QLatin1String(": "))));
}

// Checks or clears a job's box with a click on its mark, as needed (a click
// on a cell of the row turns it too).
bool CheckJob(QTableWidget* jobs, int nRow, bool bChecked)
{
  auto* check = qobject_cast<QCheckBox*>(jobs->cellWidget(nRow, 0));
  if (!check)
    return false;
  if (check->isChecked() != bChecked)
    QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(8, check->height() / 2));
  return check->isChecked() == bChecked;
}

// The navigation's page titles, top to bottom.
QList<QAbstractButton*> NavigationTitles()
{
  auto* box = W<QToolBox>("tbxNavigation");
  QList<QAbstractButton*> titles = box->findChildren<QAbstractButton*>("qt_toolbox_toolboxbutton");
  std::sort(titles.begin(), titles.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  return titles;
}

// The download list's search form, opened from its page as a user does;
// null when it did not show.
QWidget* OpenDownloadSearch()
{
  QTest::mouseClick(NavigationTitles().at(1), Qt::LeftButton);
  if (!QTest::qWaitFor([] { return W<QWidget>("btnDownloadTaskSearch")->isVisible(); }))
    return nullptr;
  QTest::mouseClick(W<QAbstractButton>("btnDownloadTaskSearch"), Qt::LeftButton);
  QWidget* form = nullptr;
  const bool bShown = QTest::qWaitFor([&form] {
    form = TopLevel("VNSearchDownloadForm");
    return form && form->isVisible();
  });
  return bShown ? form : nullptr;
}

// The upload list's row of a scene, -1 while it has none.
int UploadRow(const QString& strScene)
{
  auto* uploads = W<QTableWidget>("twtLocalTask");
  for (int nRow = 0; nRow < uploads->rowCount(); ++nRow) {
    if (uploads->item(nRow, 0) && uploads->item(nRow, 0)->data(Qt::UserRole).toString() == strScene)
      return nRow;
  }
  return -1;
}

// Waits for refreshes of the upload list until one leaves its texts, its
// cells' widgets and its columns' widths as they were: what a user sees
// between two refreshes. A refresh that follows a rebuild of the page (a tab
// switch) or a stage's change adds or changes cells that the next one may
// still fit the columns to. False when no refresh came or none settled.
bool UploadsSettled()
{
  auto* uploads = W<QTableWidget>("twtLocalTask");
  // The window's first timer refreshes the upload list.
  QTimer* refresh = Window()->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).value(0);
  if (!uploads || !refresh || !refresh->isActive())
    return false;
  const auto state = [uploads] {
    QStringList parts;
    for (int nColumn = 0; nColumn < uploads->columnCount(); ++nColumn)
      parts << QString::number(uploads->columnWidth(nColumn));
    for (int nRow = 0; nRow < uploads->rowCount(); ++nRow) {
      for (int nColumn = 0; nColumn < uploads->columnCount(); ++nColumn) {
        const QTableWidgetItem* item = uploads->item(nRow, nColumn);
        parts << (item ? item->text() : QString()) << QString::number(uploads->cellWidget(nRow, nColumn) != nullptr);
      }
    }
    return parts;
  };
  QSignalSpy ticks(refresh, &QTimer::timeout);
  QStringList before = state();
  for (int nTick = 0; nTick < 60; ++nTick) {
    // The window's refresh runs before the spy hears the tick.
    if (!ticks.wait(REPLY_TIMEOUT))
      return false;
    const QStringList after = state();
    if (after == before)
      return true;
    before = after;
  }
  return false;
}

// Where the X server stacks the window among the screen's windows, the
// bottom one 0; -1 when it is none of them. Without a window manager the
// client's windows are the root's own children.
int StackPosition(QWidget* window)
{
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  int nPosition = -1;
  if (connection && !xcb_connection_has_error(connection)) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr)) {
      const xcb_window_t* children = xcb_query_tree_children(tree);
      for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        if (children[i] == xcb_window_t(window->winId()))
          nPosition = i;
      }
      free(tree);
    }
  }
  xcb_disconnect(connection);
  return nPosition;
}

// The box stands above the window it belongs to, and is its child.
bool StandsAbove(QWidget* box, QWidget* window)
{
  return box->parentWidget() == window && box->windowHandle() &&
         box->windowHandle()->transientParent() == window->windowHandle() &&
         StackPosition(box) > StackPosition(window) && StackPosition(window) >= 0;
}

// The main window's own button of that name, not one of a box it holds.
QAbstractButton* MainButton(const char* name)
{
  for (QAbstractButton* button : MainWindow()->findChildren<QAbstractButton*>(QLatin1String(name))) {
    if (button->window() == MainWindow())
      return button;
  }
  return nullptr;
}

} // namespace

class tst_WindowTour : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void tour_data();
  void tour();

private:
  // Pictures the window (each page of its stacks too) and notes what is
  // broken in it.
  // bPages: each page of its stacks pictured too, not only as it shows.
  // fnSettle: waits, after the pages' visit, for what the rows' cells are
  // compared with their columns at.
  void Look(QWidget* window, const QString& strName, bool bPages = true, const std::function<bool()>& fnSettle = {});
  // Notes where Tab leaves the reading order of the window's inputs.
  void CheckTabOrder(QWidget* window, const QString& strName);
  // Notes the controls that Tab stops at whose picture does not change when
  // they take the focus.
  void CheckFocusMarks(QWidget* window, const QString& strName);
  // Notes where the README's account of the main window's place is not
  // where it opens.
  void CheckReadmePlacement();
  // Looks at a dialog and its Tab order, and leaves it with a click on the
  // named button.
  void LookAndLeave(QWidget* dialog, const QString& strName, const char* button);

  void SignInAndWelcome();
  void MainWindowPages();
  void JobDetailAndFrames();
  void JobMenuAndBoxes();
  void SearchPanel();
  void SettingsWindow();
  void PriorityAndParents();
  void FindInDownloads();
  void GroupDialog();
  void TrayMenu();
  void DefaultRenderDialog();
  void AnalysisErrorDialog();
  void RenderArguments();
  void QuitQuestion();
  void DeleteTasksQuestion();
  void ScenesHeldBack();
  void MessageThenQuit();
  void Updater();
  void BugReport();

  // The test environment of the uploads: Maya 2019 and 2020 registered by
  // their installers, 3ds Max 2020 in a folder the user chose, and the
  // storage that the farm lists and an FTP server serves.
  bool PrepareUploads(VNSignInRig& rig);

  QTemporaryDir m_configHome;
  VNFarmService m_farm;
  VNUploadEnv* m_pUploads = nullptr;
  QObject* m_pCore = nullptr;
  QString m_strProgramFolder;
  // The scenes dropped: one that names a texture that is not there, and one
  // whose analysis finds CPU and GPU layers.
  QString m_strLacking;
  QString m_strLayered;
  QString m_strPrefix;
  bool m_bChinese = false;
  QStringList m_problems;
};

void tst_WindowTour::initTestCase()
{
  QApplication::setQuitOnLastWindowClosed(false);
  QVERIFY(m_configHome.isValid());
  // The protected passwords' key file lives below the configuration home.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome.path()));
  // The service's own demo: the demo account with its jobs and groups; no
  // newer version to offer.
  QVERIFY2(m_farm.Start(), qPrintable(m_farm.ErrorString()));
  QVERIFY(m_farm.SetState(QJsonObject{{"latest_version", "0.0.0"}}));
  QVERIFY(UseShippedFont());
}

void tst_WindowTour::tour_data()
{
  QTest::addColumn<QString>("strLanguage");
  QTest::newRow("en") << "vns_en.qm";
  QTest::newRow("zh") << "vns_zh.qm";
}

void tst_WindowTour::Look(QWidget* window, const QString& strName, bool bPages, const std::function<bool()>& fnSettle)
{
  if (!window || !window->isVisible() || !QTest::qWaitForWindowExposed(window)) {
    m_problems << strName + QStringLiteral(": not shown");
    return;
  }
  const QRect available = window->screen()->availableGeometry();
  if (!available.contains(window->frameGeometry()))
    m_problems << QStringLiteral("%1: the window (%2,%3 %4x%5) reaches off the screen (%6x%7)")
                      .arg(strName)
                      .arg(window->frameGeometry().x())
                      .arg(window->frameGeometry().y())
                      .arg(window->frameGeometry().width())
                      .arg(window->frameGeometry().height())
                      .arg(available.width())
                      .arg(available.height());
  const QStringList clipped = VNFormCheck::ClippedTexts(window, [&](const QString& strPage) {
    if (bPages || strPage.isEmpty())
      VNSaveArtefact(window, m_strPrefix + strName + strPage);
    for (const QString& strText : VNFormCheck::ShownTexts(window)) {
      if (!m_bChinese && HasChinese(strText))
        m_problems << strName + strPage + QStringLiteral(" ") + strText + QStringLiteral(": Chinese in English");
      else if (m_bChinese && InEnglish(strText) && !ShowsNamesOrData(strText))
        m_problems << strName + strPage + QStringLiteral(" ") + strText + QStringLiteral(": English in Chinese");
    }
  });
  for (const QString& strClipped : clipped)
    m_problems << strName + QStringLiteral(": ") + strClipped;
  if (fnSettle && !fnSettle())
    m_problems << strName + QStringLiteral(": the rows did not settle");
  // The rows shown: a cell's text that does not fit its column is cut.
  for (QTableWidget* table : window->findChildren<QTableWidget*>()) {
    if (!table->isVisibleTo(window))
      continue;
    QStringList cut;
    for (const QString& strCell : CutCells(table)) {
      // A path may give way, drawn with its start and its end and whole in
      // its tool tip; a state, a number or a time may not.
      const QTableWidgetItem* item = table->item(strCell.section(':', 0, 0).toInt(), strCell.section(':', 1, 1).toInt());
      if (!(table->textElideMode() == Qt::ElideMiddle && item->text().contains(QLatin1Char('/')) &&
            item->toolTip().startsWith(item->text())))
        cut << strCell + QStringLiteral(" \"") + item->text() + QStringLiteral("\"");
    }
    // A path gives way in its folders: its file name shows whole wherever
    // the column holds it after "…/".
    for (const QString& strCell : CutFileNames(table))
      cut << strCell + QStringLiteral(" without its file name");
    // A column that the view shows only in part, the table scrolled back.
    const QHeaderView* header = table->horizontalHeader();
    for (int nColumn = 0; nColumn < table->columnCount(); ++nColumn) {
      if (!header->isSectionHidden(nColumn) &&
          header->sectionPosition(nColumn) + header->sectionSize(nColumn) > table->viewport()->width())
        cut << QStringLiteral("column %1 beyond the view").arg(nColumn);
    }
    if (!cut.isEmpty())
      m_problems << QStringLiteral("%1: cells of %2 cut: %3").arg(strName, table->objectName(), cut.join(QLatin1Char(' ')));
    // Whatever gives way shows whole where the mouse rests on it.
    const QStringList untold = CutWithoutWholeTip(table);
    if (!untold.isEmpty())
      m_problems << QStringLiteral("%1: cells of %2 cut, their tool tips without them: %3")
                        .arg(strName, table->objectName(), untold.join(QLatin1Char(' ')));
    const QStringList titles = CutTitles(table);
    if (!titles.isEmpty())
      m_problems << QStringLiteral("%1: titles of %2 cut: %3").arg(strName, table->objectName(), titles.join(QStringLiteral(", ")));
    // A title of counts ("Total/Completed/...") says what each number of its
    // cells is: it shows whole, in lines if need be, and in its tool tip.
    for (int nColumn = 0; nColumn < table->columnCount() && !header->isHidden(); ++nColumn) {
      const QTableWidgetItem* title = table->horizontalHeaderItem(nColumn);
      if (!title || !title->text().contains(QLatin1Char('/')))
        continue;
      if (!TitleDrawnWhole(table, nColumn))
        m_problems << QStringLiteral("%1: title \"%2\" of %3 not whole in %4 px")
                          .arg(strName, title->text(), table->objectName())
                          .arg(header->sectionSize(nColumn));
      if (title->toolTip() != title->text())
        m_problems << QStringLiteral("%1: title \"%2\" of %3 with the tool tip \"%4\"")
                          .arg(strName, title->text(), table->objectName(), title->toolTip());
    }
  }
  CheckFocusMarks(window, strName);
}

void tst_WindowTour::CheckFocusMarks(QWidget* window, const QString& strName)
{
  if (qobject_cast<QMenu*>(window))
    return;
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window)) {
    m_problems << strName + QStringLiteral(": does not take the keyboard's focus");
    return;
  }
  // As a user who goes by the keyboard meets them: the style draws what it
  // draws for the focus that Tab moved.
  window->setAttribute(Qt::WA_KeyboardFocusChange);
  QPointer<QWidget> focused = window->focusWidget();
  QStringList unmarked;
  for (QWidget* control : VNFormCheck::InputsInReadingOrder(window)) {
    // A text field shows its cursor; a button or a box needs a mark.
    if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QComboBox*>(control))
      continue;
    if (QWidget* current = QApplication::focusWidget(); current && VNFormCheck::Input(current) == control)
      current->clearFocus();
    const QImage without = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    // The focus shows only in the active window: with none of the client's
    // windows active there is no focus to wait for.
    if (!QTest::qWaitFor(
            [control] {
              return control->hasFocus() || control->isAncestorOf(QApplication::focusWidget()) ||
                     !QApplication::activeWindow();
            },
            1000) ||
        !(control->hasFocus() || control->isAncestorOf(QApplication::focusWidget())))
      continue;
    if (control->grab().toImage() == without)
      unmarked << VNFormCheck::Name(control);
  }
  if (focused)
    focused->setFocus(Qt::OtherFocusReason);
  if (!unmarked.isEmpty())
    m_problems << strName + QStringLiteral(": no mark of the focus on ") + unmarked.join(QStringLiteral(", "));
}

void tst_WindowTour::CheckReadmePlacement()
{
  QFile readme(qEnvironmentVariable("VNS_SOURCE_DIR") + QStringLiteral("/README.md"));
  QVERIFY(readme.open(QIODevice::ReadOnly));
  const QString strText = QString::fromUtf8(readme.readAll()).simplified();
  const int nStart = strText.indexOf(QLatin1String("**The main window** opens"));
  QVERIFY(nStart >= 0);
  const QString strSays = strText.mid(nStart, strText.indexOf(QLatin1String(". "), nStart) - nStart);
  const QRect screen = MainWindow()->screen()->geometry();
  const QRect window = MainWindow()->frameGeometry();
  const bool bCentred = (window.center() - screen.center()).manhattanLength() <= 2;
  const bool bTenth = window.topLeft() - screen.topLeft() == QPoint(screen.width() / 10, screen.height() / 10);
  if (strSays.contains(QLatin1String("middle of the screen")) != bCentred ||
      strSays.contains(QLatin1String("a tenth of the screen")) != bTenth)
    m_problems << QStringLiteral("README: \"%1\", but the window opens at %2,%3 on a %4x%5 screen")
                      .arg(strSays)
                      .arg(window.x() - screen.x())
                      .arg(window.y() - screen.y())
                      .arg(screen.width())
                      .arg(screen.height());
}

void tst_WindowTour::CheckTabOrder(QWidget* window, const QString& strName)
{
  const QList<QWidget*> inputs = VNFormCheck::InputsInReadingOrder(window);
  if (inputs.isEmpty())
    return;
  QStringList expected;
  for (int i = 1; i <= inputs.size(); ++i)
    expected << VNFormCheck::Name(inputs.at(i % inputs.size()));
  const QStringList chain = VNFormCheck::TabChain(window, inputs.first());
  if (chain != expected)
    m_problems << QStringLiteral("%1: Tab from %2 goes %3; reading order %4")
                      .arg(strName, VNFormCheck::Name(inputs.first()), chain.join(QStringLiteral(", ")),
                           expected.join(QStringLiteral(", ")));
}

void tst_WindowTour::LookAndLeave(QWidget* dialog, const QString& strName, const char* button)
{
  Look(dialog, strName);
  CheckTabOrder(dialog, strName);
  QTest::mouseClick(Child<QAbstractButton>(dialog, button), Qt::LeftButton);
}

// The sign-in window as the program starts, the account typed in, and the
// welcome pages paged through to the main window, all by keyboard: Enter in
// the last box signs in, and the welcome pages open with "Next" at hand.
void tst_WindowTour::SignInAndWelcome()
{
  QWidget* form = Form();
  Look(form, QStringLiteral("signin"));
  CheckTabOrder(form, QStringLiteral("signin"));
  Child<QComboBox>(form, "cmbUsername")->setCurrentText(QStringLiteral("demo"));
  Child<QLineEdit>(form, "txtPassword")->setText(QStringLiteral("demo"));
  QTest::keyClick(Child<QComboBox>(form, "cmbServers"), Qt::Key_Return);
  if (!QTest::qWaitFor([] { return Welcome() && Welcome()->isVisible(); }, REPLY_TIMEOUT)) {
    m_problems << QStringLiteral("signin: Enter in the server box does not sign in");
    QTest::mouseClick(Child<QAbstractButton>(form, "btnLogin"), Qt::LeftButton);
  }
  QTRY_VERIFY_WITH_TIMEOUT(Welcome() && Welcome()->isVisible(), REPLY_TIMEOUT);
  Look(Welcome(), QStringLiteral("welcome"));
  auto* next = Child<QAbstractButton>(Welcome(), "btnNext");
  if (Welcome()->focusWidget() != next)
    m_problems << QStringLiteral("welcome: opens with %1 focused, not btnNext")
                      .arg(Welcome()->focusWidget() ? VNFormCheck::Name(Welcome()->focusWidget()) : QStringLiteral("nothing"));
  for (int nPage = 0; nPage < 4 && Welcome()->isVisible(); ++nPage) {
    QTest::keyClick(Welcome()->focusWidget() ? Welcome()->focusWidget() : Welcome(), Qt::Key_Return);
    if (Welcome()->isVisible() && Child<QStackedWidget>(Welcome(), "stackedWidget")->currentIndex() != nPage + 1) {
      m_problems << QStringLiteral("welcome: Enter on page %1 does not step").arg(nPage + 1);
      QTest::mouseClick(next, Qt::LeftButton);
    }
  }
  QVERIFY(!Welcome()->isVisible());
  QTRY_VERIFY_WITH_TIMEOUT(MainWindow() && MainWindow()->isVisible(), REPLY_TIMEOUT);
  QTRY_VERIFY_WITH_TIMEOUT(!W<QLabel>("lblRmb")->text().isEmpty(), REPLY_TIMEOUT);
  QTRY_VERIFY_WITH_TIMEOUT(W<QTableWidget>("twtMyRender")->rowCount() > 0, REPLY_TIMEOUT);
  CheckReadmePlacement();
  // The views fill the window as it first shows, not only once it is
  // maximised and restored.
  if (!QTest::qWaitFor([] { return ViewsShortOfTheWindow().isEmpty(); }, 2000))
    m_problems << QStringLiteral("main window: ") + ViewsShortOfTheWindow();
}

// Each page of the navigation, with the views it brings; the account panel
// beside them shows a value on every row it shows.
void tst_WindowTour::MainWindowPages()
{
  const QList<QPair<const char*, const char*>> rows{{"lblRmbU", "lblRmb"},         {"lblCybU", "lblCyb"},
                                                   {"lblProject", "lblProjectV"}, {"lblVersion", "lblVersionV"},
                                                   {"lblHotline", "lblHotlineV"}};
  for (const auto& row : rows) {
    if (W<QLabel>(row.first)->isVisible() && W<QLabel>(row.second)->text().isEmpty())
      m_problems << QStringLiteral("account panel: \"%1\" without its value").arg(W<QLabel>(row.first)->text());
  }
  static const QRegularExpression number(QStringLiteral("[0-9]"));
  if (W<QLabel>("lblQQValue")->isVisible() && !number.match(W<QLabel>("lblQQValue")->text()).hasMatch())
    m_problems << QStringLiteral("account panel: \"%1\" without its number").arg(W<QLabel>("lblQQValue")->text());

  auto* box = W<QToolBox>("tbxNavigation");
  const QList<QAbstractButton*> titles = NavigationTitles();
  QCOMPARE(titles.size(), 4);
  const char* const pages[] = {"myrender", "downloadtask", "downloaddetails", "group"};
  for (int nPage : {1, 2, 3, 0}) {
    QTest::mouseClick(titles.at(nPage), Qt::LeftButton);
    QCOMPARE(box->currentIndex(), nPage);
    if (nPage == 3)
      QTRY_VERIFY_WITH_TIMEOUT(W<QListWidget>("lstGroup")->count() > 0, REPLY_TIMEOUT);
    Look(MainWindow(), QStringLiteral("main-") + QLatin1String(pages[nPage]), nPage == 0);
  }
  QTRY_VERIFY_WITH_TIMEOUT(W<QTableWidget>("twtMyRender")->rowCount() > 0, REPLY_TIMEOUT);
}

// A double click on a job shows its detail; its frames follow.
void tst_WindowTour::JobDetailAndFrames()
{
  auto* jobs = W<QTableWidget>("twtMyRender");
  auto* tabs = W<QTabWidget>("tbwContainer");
  auto* details = W<QTableWidget>("twtTaksDetails");
  const QRect rect = jobs->visualItemRect(jobs->item(0, 2));
  const QString strNumber = jobs->item(0, 0)->text();
  const QString strName = jobs->item(0, 1)->text();
  QTest::mouseClick(jobs->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mouseDClick(jobs->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QTRY_VERIFY_WITH_TIMEOUT(tabs->currentIndex() == 3 && details->rowCount() > 0, REPLY_TIMEOUT);
  Look(MainWindow(), QStringLiteral("jobdetail"), false);
  QTest::mouseClick(W<QAbstractButton>("btnFrames"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!W<QWidget>("btnFrames")->isVisible() && details->rowCount() > 0, REPLY_TIMEOUT);
  Look(MainWindow(), QStringLiteral("frames"), false);
  // The frames are of one job: the page says which, by its number and name.
  auto* shown = W<QLabel>("lblShownJob");
  const QString strShown = !shown ? QString() : shown->toolTip().isEmpty() ? shown->text() : shown->toolTip();
  if (!shown || !shown->isVisible() || !strShown.contains(strNumber) || !strShown.contains(strName))
    m_problems << QStringLiteral("frames: the page does not name its job %1 %2 (it shows \"%3\")")
                      .arg(strNumber, strName, shown && shown->isVisible() ? strShown : QString());
  // Back to the job list through the navigation.
  const QList<QAbstractButton*> titles = NavigationTitles();
  QTest::mouseClick(titles.at(1), Qt::LeftButton);
  QTest::mouseClick(titles.at(0), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(tabs->currentIndex(), 0, REPLY_TIMEOUT);
  QTRY_VERIFY_WITH_TIMEOUT(jobs->rowCount() > 0, REPLY_TIMEOUT);
}

// A job's menu, and the question before its deletion (answered Cancel).
void tst_WindowTour::JobMenuAndBoxes()
{
  auto* jobs = W<QTableWidget>("twtMyRender");
  {
    WhenShown menu("menuJob", [this](QWidget* shown) {
      Look(shown, QStringLiteral("jobmenu"));
      shown->close();
    });
    ContextMenuAt(jobs->viewport(), jobs->visualItemRect(jobs->item(0, 2)).center());
    QTRY_VERIFY_WITH_TIMEOUT(menu.bDone, REPLY_TIMEOUT);
  }
  QVERIFY(CheckJob(jobs, 0, true));
  const int nRows = jobs->rowCount();
  WhenShown box("VNMessageboxForm", [this](QWidget* shown) {
    Look(shown, QStringLiteral("deletebox"));
    CheckTabOrder(shown, QStringLiteral("deletebox"));
    QTest::mouseClick(Child<QAbstractButton>(shown, "btnMessageBox_1"), Qt::LeftButton);
  });
  QTest::mouseClick(W<QAbstractButton>("btnDelete"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(box.bDone, REPLY_TIMEOUT);
  QCOMPARE(jobs->rowCount(), nRows);
  QTRY_VERIFY(!QApplication::activeModalWidget());
  QVERIFY(CheckJob(jobs, 0, false));
}

void tst_WindowTour::SearchPanel()
{
  QTest::mouseClick(W<QAbstractButton>("btnSearch"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(TopLevel("VNSearchForm") && TopLevel("VNSearchForm")->isVisible(), REPLY_TIMEOUT);
  QWidget* panel = TopLevel("VNSearchForm");
  Look(panel, QStringLiteral("search"));
  CheckTabOrder(panel, QStringLiteral("search"));
  const QPoint offset = panel->frameGeometry().center() - MainWindow()->frameGeometry().center();
  if (offset.manhattanLength() > 2)
    m_problems << QStringLiteral("search: centred %1,%2 off the main window's centre").arg(offset.x()).arg(offset.y());
  // Enter in a box searches, as a dialog's default button would; Escape
  // leaves the panel, the list as the search left it.
  auto* jobs = W<QTableWidget>("twtMyRender");
  const QString strId = jobs->item(0, 0)->text();
  auto* id = Child<QLineEdit>(panel, "lneJobId");
  id->setFocus();
  QTest::keyClicks(id, strId);
  QTest::keyClick(id, Qt::Key_Return);
  if (!QTest::qWaitFor([&] { return jobs->rowCount() == 1 && jobs->item(0, 0)->text() == strId; }, REPLY_TIMEOUT))
    m_problems << QStringLiteral("search: Enter in the job number does not search");
  QTest::keyClick(id, Qt::Key_Escape);
  if (panel->isVisible()) {
    m_problems << QStringLiteral("search: Escape does not close the panel");
    QTest::mouseClick(Child<QAbstractButton>(panel, "btnCloseSearch"), Qt::LeftButton);
  }
  QTRY_VERIFY(!panel->isVisible());
  // The whole list again for the steps after this one.
  QTest::mouseClick(W<QAbstractButton>("btnSearch"), Qt::LeftButton);
  QTRY_VERIFY(panel->isVisible());
  QTest::mouseClick(Child<QAbstractButton>(panel, "btnReset"), Qt::LeftButton);
  QTest::mouseClick(Child<QAbstractButton>(panel, "btnSearchJob"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(jobs->rowCount() > 1, REPLY_TIMEOUT);
  QTest::mouseClick(Child<QAbstractButton>(panel, "btnCloseSearch"), Qt::LeftButton);
  QTRY_VERIFY(!panel->isVisible());
}

// The settings window, page by page as its list turns them.
void tst_WindowTour::SettingsWindow()
{
  QTest::mouseClick(W<QAbstractButton>("btnSettings"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(TopLevel("VNConfigurationForm") && TopLevel("VNConfigurationForm")->isVisible(),
                           REPLY_TIMEOUT);
  QWidget* settings = TopLevel("VNConfigurationForm");
  Look(settings, QStringLiteral("settings"));
  // Opened from the main window, it shows over it, as a dialog would.
  const QPoint offset = settings->frameGeometry().center() - MainWindow()->frameGeometry().center();
  if (offset.manhattanLength() > 2)
    m_problems << QStringLiteral("settings: centred %1,%2 off the main window's centre").arg(offset.x()).arg(offset.y());
  auto* list = Child<QListWidget>(settings, "lwtConfiguration");
  for (int nRow = 0; nRow < list->count(); ++nRow) {
    if (list->item(nRow)->isHidden())
      continue;
    list->scrollToItem(list->item(nRow));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(nRow)).center());
    QCOMPARE(list->currentRow(), nRow);
    const QString strName = QStringLiteral("settings-%1").arg(nRow);
    VNSaveArtefact(settings, m_strPrefix + strName);
    CheckTabOrder(settings, strName);
  }
  // Escape leaves it, wherever the focus is.
  QTest::keyClick(settings->focusWidget() ? settings->focusWidget() : settings, Qt::Key_Escape);
  if (settings->isVisible()) {
    m_problems << QStringLiteral("settings: Escape does not close the window");
    QTest::mouseClick(Child<QAbstractButton>(settings, "btnCancel"), Qt::LeftButton);
  }
  QTRY_VERIFY(!settings->isVisible());
}

// The priority dialog and the list of parent jobs, from a job's menu.
void tst_WindowTour::PriorityAndParents()
{
  auto* jobs = W<QTableWidget>("twtMyRender");
  auto* menu = Window()->findChild<QMenu*>(QStringLiteral("menuJob"));
  QVERIFY(menu);
  jobs->selectRow(0);
  QAction* priority = menu->findChild<QAction*>(QStringLiteral("actSetPriority"));
  QVERIFY(priority);
  priority->trigger();
  QWidget* form = TopLevel("VNJobPriorityForm");
  QTRY_VERIFY(form && form->isVisible());
  Look(form, QStringLiteral("priority"));
  CheckTabOrder(form, QStringLiteral("priority"));
  QTest::mouseClick(Child<QAbstractButton>(form, "btnClose"), Qt::LeftButton);
  QTRY_VERIFY(!form->isVisible());

  // The parents are chosen for the checked jobs that wait or run: the
  // demo's second job runs.
  QVERIFY(CheckJob(jobs, 0, false));
  QVERIFY(CheckJob(jobs, 1, true));
  // Taken on the checked job's row, the entry acts on the checked jobs.
  jobs->selectRow(1);
  QAction* parents = menu->findChild<QAction*>(QStringLiteral("actSetParent"));
  QVERIFY(parents);
  WhenShown dialog("VNSetParentForm", [this](QWidget* shown) {
    auto* list = Child<QTableWidget>(shown, "twtJobList");
    if (!QTest::qWaitFor([list] { return list->rowCount() > 0; }, REPLY_TIMEOUT))
      m_problems << QStringLiteral("parents: no jobs listed");
    Look(shown, QStringLiteral("parents"));
    CheckTabOrder(shown, QStringLiteral("parents"));
    QTest::mouseClick(Child<QAbstractButton>(shown, "btnCloseSetParent"), Qt::LeftButton);
  });
  parents->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(dialog.bDone, REPLY_TIMEOUT);
  QTRY_VERIFY(!QApplication::activeModalWidget());
  QVERIFY(CheckJob(jobs, 1, false));
}

void tst_WindowTour::FindInDownloads()
{
  QWidget* form = OpenDownloadSearch();
  QVERIFY(form);
  LookAndLeave(form, QStringLiteral("finddownload"), "btnCancel");
  QTRY_VERIFY(!form->isVisible());
}

// The name asked for a new group, from the group list's menu.
void tst_WindowTour::GroupDialog()
{
  const QList<QAbstractButton*> titles = NavigationTitles();
  QTest::mouseClick(titles.at(3), Qt::LeftButton);
  auto* groups = W<QListWidget>("lstGroup");
  QTRY_VERIFY_WITH_TIMEOUT(groups->count() > 0, REPLY_TIMEOUT);
  WhenShown dialog("VNInputDialogForm", [this](QWidget* shown) {
    Look(shown, QStringLiteral("newgroup"));
    CheckTabOrder(shown, QStringLiteral("newgroup"));
    QTest::mouseClick(Child<QAbstractButton>(shown, "btnCancel"), Qt::LeftButton);
  });
  WhenShown menu("menuGroup", [this](QWidget* shown) {
    Look(shown, QStringLiteral("groupmenu"));
    ClickAction(shown, "actAddGroup");
  });
  ContextMenuAt(groups->viewport(), QPoint(5, groups->viewport()->height() - 5));
  QTRY_VERIFY_WITH_TIMEOUT(dialog.bDone, REPLY_TIMEOUT);
  QTest::mouseClick(titles.at(0), Qt::LeftButton);
}

// The tray icon's menu, as a right click on the icon opens it.
void tst_WindowTour::TrayMenu()
{
  auto* menu = Window()->findChild<QMenu*>(QStringLiteral("menuTray"));
  QVERIFY(menu);
  menu->popup(MainWindow()->screen()->availableGeometry().center());
  QVERIFY(QTest::qWaitForWindowExposed(menu));
  Look(menu, QStringLiteral("traymenu"));
  menu->close();
}

bool tst_WindowTour::PrepareUploads(VNSignInRig& rig)
{
  const QString strFolder = rig.Framework().ProgramFolder();
  // The registry store of the tour's program folder, never the machine's.
  qputenv("VNS_REGISTRY_FILE", QFile::encodeName(strFolder + "/Data/registry.ini"));
  const QString strStandIn = QDir::cleanPath(qEnvironmentVariable("VNS_TEST_BIN") + "/../standins/maya_standin");
  for (const char* version : {"Maya2019", "Maya2020"}) {
    const QString strInstall = strFolder + "/installs/" + version;
    if (!QDir().mkpath(strInstall + "/bin") || !QFile::copy(strStandIn, strInstall + "/bin/maya") ||
        !VNRegistry::WriteValue(VNRegistry::View64,
                                QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + version,
                                "InstallLocation", strInstall))
      return false;
  }
  const QString strMax = strFolder + "/installs/3dsMax2020";
  if (!QDir().mkpath(strMax))
    return false;

  if (!m_pUploads->StartFtp("demo", "demo") || !m_farm.SetStorageFolder("demo", m_pUploads->storage.path()) ||
      !m_pUploads->PrepareFolder(strFolder))
    return false;
  QVariantHash main = m_pUploads->MainValues(m_farm);
  main.insert("vns.rendering/3dsmax", QStringList{"3dsmax2020&3ds Max 2020"});
  VNSignInRig::Write(rig.MainConfig(), main);
  // The arguments are the user's to set before a job goes in.
  VNSignInRig::Write(rig.UsersFile(),
                     {{"3dsmax2020/installlocation", strMax}, {"vns.account.demo/setargument", true}});

  m_strLacking = m_pUploads->MakeScene("proj/scenes/lacking.ma", {"proj/tex/here.png"}, {"proj/tex/gone.png"});
  m_strLayered = m_pUploads->MakeScene("proj/scenes/layered.ma", {"proj/tex/a.png"});
  const auto layer = [](const char* name, const char* renderer) {
    return QJsonObject{{"renderable", true}, {"layerName", name}, {"renderer", renderer}, {"imageFormat", "png"},
                       {"startFrame", 1}, {"endFrame", 50}, {"byFrameStep", 1}, {"width", 1920}, {"height", 1080},
                       {"cameras", QJsonArray{QJsonObject{{"cameraName", "persp"}, {"renderable", false}},
                                              QJsonObject{{"cameraName", "shotCam"}, {"renderable", true}}}}};
  };
  const QJsonArray layers{layer("beauty", "arnold"), layer("shadow", "arnold"), layer("rsBeauty", "redshift")};
  return VNWriteFile(m_strLayered + ".json",
                     QJsonDocument(QJsonObject{{"result", QJsonObject{{"renderLayers", layers}}}}).toJson());
}

// The first drop of a scene asks for the default render software: a Maya
// and a 3ds Max scene together ask for both (answered Cancel: nothing goes
// up), the Maya scenes alone for Maya, answered with the tips shown.
void tst_WindowTour::DefaultRenderDialog()
{
  QWidget* dialog = TopLevel("VNDefaultRenderForm");
  QVERIFY(dialog);
  const QString strMaxScene = m_pUploads->strDriveC + "/max/city.max";
  QVERIFY(VNWriteFile(strMaxScene, "3ds Max scene"));
  VNDropFiles(MainWindow(), {m_strLayered, strMaxScene});
  QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), REPLY_TIMEOUT);
  QVERIFY(Child<QWidget>(dialog, "cmb3dsMax")->isVisible() && Child<QWidget>(dialog, "cmbMaya")->isVisible());
  LookAndLeave(dialog, QStringLiteral("defaultrender"), "btnCancel");
  QTRY_VERIFY(!dialog->isVisible());

  VNDropFiles(MainWindow(), {m_strLacking, m_strLayered});
  QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), REPLY_TIMEOUT);
  // A click on its mark: the box is wider than its text.
  auto* remember = Child<QCheckBox>(dialog, "chkRemeber");
  QTest::mouseClick(remember, Qt::LeftButton, Qt::NoModifier, QPoint(8, remember->height() / 2));
  QVERIFY(Child<QWidget>(dialog, "lblTips")->isVisible());
  auto* maya = Child<QComboBox>(dialog, "cmbMaya");
  QCOMPARE(maya->count(), 2);
  maya->setCurrentIndex(maya->findText(QStringLiteral("Maya 2020")));
  LookAndLeave(dialog, QStringLiteral("defaultrender-remember"), "btnOK");
  QTRY_VERIFY(!dialog->isVisible());
  QTRY_VERIFY_WITH_TIMEOUT(UploadRow(m_strLacking) >= 0 && UploadRow(m_strLayered) >= 0, REPLY_TIMEOUT);
}

// The scene that names a missing texture stops after its analysis; a double
// click on its warning shows what is missing.
void tst_WindowTour::AnalysisErrorDialog()
{
  auto* uploads = W<QTableWidget>("twtLocalTask");
  QTRY_VERIFY_WITH_TIMEOUT(UploadRow(m_strLacking) >= 0 && uploads->item(UploadRow(m_strLacking), 5) &&
                               !uploads->item(UploadRow(m_strLacking), 5)->icon().isNull(),
                           6 * REPLY_TIMEOUT);
  const QPoint pos = uploads->visualItemRect(uploads->item(UploadRow(m_strLacking), 5)).center();
  QTest::mouseClick(uploads->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
  QTest::mouseDClick(uploads->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
  QWidget* form = TopLevel("VNAnalysisErrorForm");
  QTRY_VERIFY(form && form->isVisible());
  // The missing files as a user here finds them: local paths, not the
  // scene's Windows ones.
  static const QRegularExpression windows(QStringLiteral("^([A-Za-z]:|\\\\)"));
  auto* lacked = Child<QListWidget>(form, "lwtLackedFiles");
  for (int nRow = 0; nRow < lacked->count(); ++nRow) {
    if (windows.match(lacked->item(nRow)->text()).hasMatch())
      m_problems << QStringLiteral("analysiserror: a missing file shows as %1").arg(lacked->item(nRow)->text());
  }
  LookAndLeave(form, QStringLiteral("analysiserror"), "btnCancel");
  QTRY_VERIFY(!form->isVisible());
  // The uploads as the refreshes left them: states and times whole, the
  // scenes' paths giving way.
  QCOMPARE(W<QTabWidget>("tbwContainer")->currentIndex(), 1);
  Look(MainWindow(), QStringLiteral("main-task"), false, UploadsSettled);
  // The warning's tool tip in the window's language.
  const QString strTip = uploads->item(UploadRow(m_strLacking), 5)->toolTip().section(QLatin1Char('\n'), 0, 0);
  if (m_bChinese != HasChinese(strTip))
    m_problems << QStringLiteral("main-task: the warning's tool tip starts \"%1\"").arg(strTip);
}

// The layered scene waits for its arguments once it is up: "Set
// Parameters" opens them, with a page each for its CPU and GPU layers.
void tst_WindowTour::RenderArguments()
{
  auto* uploads = W<QTableWidget>("twtLocalTask");
  QTRY_VERIFY_WITH_TIMEOUT(UploadRow(m_strLayered) >= 0 && uploads->cellWidget(UploadRow(m_strLayered), 5),
                           6 * REPLY_TIMEOUT);
  auto* button = uploads->cellWidget(UploadRow(m_strLayered), 5)->findChild<QAbstractButton*>("btnSetParameters");
  QVERIFY(button);
  WhenShown dialog("VNSetArgumentForm", [this](QWidget* shown) {
    LookAndLeave(shown, QStringLiteral("arguments"), "btnClose");
  });
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(dialog.bDone, REPLY_TIMEOUT);
  QTRY_VERIFY(!QApplication::activeModalWidget());
}

// The main window's close button asks before the client quits (answered
// Cancel: the window stays).
void tst_WindowTour::QuitQuestion()
{
  WhenShown box("VNMessageboxForm", [this](QWidget* shown) {
    LookAndLeave(shown, QStringLiteral("quit"), "btnMessageBox_1");
  });
  QTest::mouseClick(W<QAbstractButton>("btnSystemClose"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(box.bDone, REPLY_TIMEOUT);
  QTRY_VERIFY(!QApplication::activeModalWidget());
  QVERIFY(MainWindow()->isVisible());
}

// The upload list's delete question counts and names the scenes it is for
// (answered Cancel: both stay).
void tst_WindowTour::DeleteTasksQuestion()
{
  auto* uploads = W<QTableWidget>("twtLocalTask");
  QTRY_VERIFY(UploadRow(m_strLacking) >= 0 && UploadRow(m_strLayered) >= 0);
  for (const QString& strScene : {m_strLacking, m_strLayered})
    QVERIFY(CheckJob(uploads, UploadRow(strScene), true));
  QString strQuestion;
  WhenShown box("VNMessageboxForm", [&](QWidget* shown) {
    strQuestion = Child<QTextEdit>(shown, "txtMessage")->toPlainText();
    LookAndLeave(shown, QStringLiteral("deletetasks"), "btnMessageBox_1");
  });
  WhenShown menu("menuSubmit", [](QWidget* shown) {
    auto* submitMenu = qobject_cast<QMenu*>(shown);
    // "Delete Tasks" closes the menu.
    QAction* remove = submitMenu->actions().last();
    submitMenu->close();
    remove->trigger();
  });
  ContextMenuAt(uploads->viewport(), uploads->visualItemRect(uploads->item(UploadRow(m_strLacking), 2)).center());
  QTRY_VERIFY_WITH_TIMEOUT(menu.bDone && box.bDone, REPLY_TIMEOUT);
  for (const char* name : {"lacking.ma", "layered.ma", "2"}) {
    if (!strQuestion.contains(QLatin1String(name)))
      m_problems << QStringLiteral("deletetasks: \"%1\" does not name %2").arg(strQuestion, QLatin1String(name));
  }
  QTRY_VERIFY(!QApplication::activeModalWidget());
  for (const QString& strScene : {m_strLacking, m_strLayered})
    QVERIFY(CheckJob(uploads, UploadRow(strScene), false));
}

// Scenes dropped again from other folders are held back, named in one
// message that shows whole.
void tst_WindowTour::ScenesHeldBack()
{
  const QStringList again{m_pUploads->MakeScene("again/a/lacking.ma", {"again/a/tex.png"}),
                          m_pUploads->MakeScene("again/b/lacking.ma", {"again/b/tex.png"}),
                          m_pUploads->MakeScene("again/c/layered.ma", {"again/c/tex.png"})};
  VNDropFiles(MainWindow(), again);
  QWidget* box = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT((box = TopLevel("VNMessageboxForm")) && box->isVisible(), REPLY_TIMEOUT);
  auto* message = Child<QTextEdit>(box, "txtMessage");
  QTRY_VERIFY(message->toPlainText().contains(again.last()));
  if (message->verticalScrollBar()->maximum() > 0)
    m_problems << QStringLiteral("heldback: the message needs a scroll bar");
  LookAndLeave(box, QStringLiteral("heldback"), "btnMessageBox_1");
  QTRY_VERIFY(!box->isVisible());

  // A watch-folder index file left waiting is told by its own name, and
  // the message says when it goes.
  const QString strIndex = QStringLiteral("/watch/2026_12_17/_txtIndex/garden_night_v12.txt");
  QVERIFY(QMetaObject::invokeMethod(m_pCore, "indexFileHeldBack", Q_ARG(QString, strIndex),
                                    Q_ARG(QString, again.first()), Q_ARG(QString, again.at(1))));
  QTRY_VERIFY_WITH_TIMEOUT((box = TopLevel("VNMessageboxForm")) && box->isVisible(), REPLY_TIMEOUT);
  message = Child<QTextEdit>(box, "txtMessage");
  QTRY_VERIFY(message->toPlainText().contains(QStringLiteral("garden_night_v12.txt")));
  if (message->verticalScrollBar()->maximum() > 0)
    m_problems << QStringLiteral("heldbackindex: the message needs a scroll bar");
  LookAndLeave(box, QStringLiteral("heldbackindex"), "btnMessageBox_1");
  QTRY_VERIFY(!box->isVisible());
}

// A message over the main window stays above it when the main window is
// clicked, and the quit question asked meanwhile waits in front, above the
// window, for the message to be answered.
void tst_WindowTour::MessageThenQuit()
{
  QWidget* form = OpenDownloadSearch();
  QVERIFY(form);
  Child<QLineEdit>(form, "lneJobNum")->setText(QStringLiteral("J404"));
  QTest::mouseClick(Child<QAbstractButton>(form, "btnSearchDownload"), Qt::LeftButton);
  QWidget* box = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT((box = TopLevel("VNMessageboxForm")) && box->isVisible(), REPLY_TIMEOUT);
  auto* message = Child<QTextEdit>(box, "txtMessage");
  QTRY_VERIFY(message->toPlainText().contains(QLatin1String("J404")));
  QVERIFY(QTest::qWaitForWindowExposed(box));

  // As a window manager does with a click: the window comes to the front
  // and takes the keyboard.
  MainWindow()->raise();
  MainWindow()->activateWindow();
  QTest::mouseClick(W<QWidget>("tbwContainer"), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  if (!QTest::qWaitFor([&] { return StandsAbove(box, MainWindow()); }, 2000))
    m_problems << QStringLiteral("message: behind the main window once it is clicked (stacked %1 under %2)")
                      .arg(StackPosition(box))
                      .arg(StackPosition(MainWindow()));

  // The close button asks while the message shows: the message comes first.
  int nStep = 0;
  QElapsedTimer clock;
  clock.start();
  QTimer driver;
  connect(&driver, &QTimer::timeout, this, [&] {
    if (!box->isVisible())
      return;
    if (nStep == 0 && message->toPlainText().contains(QLatin1String("J404"))) {
      const bool bInFront = StandsAbove(box, MainWindow()) && QApplication::activeWindow() == box;
      if (!bInFront && clock.elapsed() < 5000)
        return;
      if (!bInFront)
        m_problems << QStringLiteral("message: not in front with the keyboard while the quit question waits");
      nStep = 1;
      QTest::mouseClick(Child<QAbstractButton>(box, "btnMessageBox_1"), Qt::LeftButton);
    } else if (nStep == 1 && !message->toPlainText().contains(QLatin1String("J404")) &&
               QTest::qWaitForWindowExposed(box)) {
      nStep = 2;
      if (!StandsAbove(box, MainWindow()))
        m_problems << QStringLiteral("quit: the question is not above the main window");
      LookAndLeave(box, QStringLiteral("quit-after-message"), "btnMessageBox_1");
    }
  });
  driver.start(20);
  QTest::mouseClick(MainButton("btnSystemClose"), Qt::LeftButton);
  driver.stop();
  if (nStep != 2)
    m_problems << QStringLiteral("quit: the question asked behind a message never showed");
  QTRY_VERIFY(!QApplication::activeModalWidget());
  QVERIFY(MainWindow()->isVisible());
  QTest::mouseClick(NavigationTitles().at(0), Qt::LeftButton);
}

// The updater as the client starts it in its program folder: the answer
// that there is nothing newer, then the offer of a newer version.
void tst_WindowTour::Updater()
{
  for (const char* folder : {"ui", "skins/default"}) {
    const QDir built(qEnvironmentVariable("VNS_BUILD_BIN") + '/' + folder);
    QVERIFY(QDir().mkpath(m_strProgramFolder + '/' + folder));
    for (const QString& strFile : built.entryList(QDir::Files))
      QVERIFY(QFile::copy(built.filePath(strFile), m_strProgramFolder + '/' + folder + '/' + strFile));
  }
  VNSignInRig::Write(m_strProgramFolder + "/Conf/com.vns.updater.ini", {{"server01/servicescenter", m_farm.UpdateUrl()}});
  for (const char* version : {"0.0.0", "9.9.9"}) {
    QVERIFY(m_farm.SetState(QJsonObject{{"latest_version", version},
                                        {"update_info", "<h3>What is new</h3><ul><li>Faster uploads</li></ul>"},
                                        {"update_url", m_farm.UpdateFileUrl("setup.sh")}}));
    int nQuits = 0;
    VNUpdaterPrivate updater(m_strProgramFolder, [&nQuits] { ++nQuits; });
    updater.InitUpdater();
    updater.CheckforUpdates({{QStringLiteral("sid"), QStringLiteral(VNS_INSTALLER_ID)}});
    const bool bNewer = qstrcmp(version, "0.0.0") != 0;
    QWidget* window = bNewer ? updater.UpdateWindow() : updater.MessageBox();
    QTRY_VERIFY_WITH_TIMEOUT(window && window->isVisible(), REPLY_TIMEOUT);
    LookAndLeave(window, bNewer ? QStringLiteral("updater") : QStringLiteral("updater-latest"),
                 bNewer ? "btnCancel" : "btnOk");
    QTRY_COMPARE(nQuits, 1);
  }
  QVERIFY(m_farm.SetState(QJsonObject{{"latest_version", "0.0.0"}}));
}

// The crash reporter's apology, as it shows in the program folder after a
// crash of the client.
void tst_WindowTour::BugReport()
{
  int nQuits = 0;
  VNBugReportOptions options;
  options.strProgramFolder = m_strProgramFolder;
  options.fnQuit = [&nQuits] { ++nQuits; };
  VNBugReport report(options);
  bool bShown = false;
  int nTries = 0;
  QTimer look;
  connect(&look, &QTimer::timeout, this, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || (!QTest::qWaitForWindowExposed(box) && ++nTries < 500))
      return;
    look.stop();
    bShown = box->isVisible();
    Look(box, QStringLiteral("bugreport"));
    CheckTabOrder(box, QStringLiteral("bugreport"));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  look.start(20);
  report.ShowCrashMessage();
  QVERIFY(bShown);
}

void tst_WindowTour::tour()
{
  QFETCH(QString, strLanguage);
  const QSize screen = QGuiApplication::primaryScreen()->size();
  m_bChinese = strLanguage == QLatin1String("vns_zh.qm");
  m_strPrefix = QStringLiteral("%1x%2-%3-")
                    .arg(screen.width())
                    .arg(screen.height())
                    .arg(QLatin1String(QTest::currentDataTag()));

  // The uploads' FTP server outlives the client.
  VNUploadEnv uploads;
  m_pUploads = &uploads;
  VNSignInRig rig(m_farm);
  m_strProgramFolder = rig.Framework().ProgramFolder();
  QVERIFY(ProvideLanguages(rig, strLanguage));
  // The host installs the chosen language's translator before any plugin
  // starts; the in-process framework leaves that to its test.
  QTranslator translator;
  QVERIFY(translator.load(rig.Framework().ProgramFolder() + "/Lang/" + strLanguage));
  QCoreApplication::installTranslator(&translator);
  VNSignInRig::Write(rig.UsersFile(), {{"vns.general/currentserver", "s1"}});
  // The service's hotline and QQ group as a service configures them.
  VNSignInRig::Write(rig.MainConfig(), {{"vns.web/authserver", m_farm.AuthUrl()},
                                        {"vns.general/setpriority", 1},
                                        {"vns.web/hotline", "400-820-1234"},
                                        {"vns.web/qqgroup", "612345789"}});
  QVERIFY(PrepareUploads(rig));
  QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
  // The dropped scenes go through their stages at the upload tests' pace.
  QObject* core = rig.Framework().ServiceObject("VNRenderCoreInterface");
  QVERIFY(core);
  m_pCore = core;
  QVERIFY(VNApplyShortTimings(core));
  QVERIFY2(rig.Launch(), qPrintable(rig.ErrorString()));
  QTRY_VERIFY_WITH_TIMEOUT(Form() && Form()->isVisible(), REPLY_TIMEOUT);

  SignInAndWelcome();
  if (QTest::currentTestFailed())
    return;
  for (void (tst_WindowTour::*step)() :
       {&tst_WindowTour::MainWindowPages, &tst_WindowTour::JobDetailAndFrames, &tst_WindowTour::JobMenuAndBoxes,
        &tst_WindowTour::SearchPanel, &tst_WindowTour::SettingsWindow, &tst_WindowTour::PriorityAndParents,
        &tst_WindowTour::FindInDownloads, &tst_WindowTour::GroupDialog, &tst_WindowTour::DefaultRenderDialog,
        &tst_WindowTour::AnalysisErrorDialog, &tst_WindowTour::RenderArguments, &tst_WindowTour::DeleteTasksQuestion,
        &tst_WindowTour::ScenesHeldBack, &tst_WindowTour::QuitQuestion, &tst_WindowTour::MessageThenQuit,
        &tst_WindowTour::TrayMenu, &tst_WindowTour::Updater, &tst_WindowTour::BugReport}) {
    (this->*step)();
    if (QTest::currentTestFailed())
      return;
  }

  // QTest cuts a long message short: each problem has a line of its own too.
  for (const QString& strProblem : qAsConst(m_problems))
    qInfo("%s", qPrintable(strProblem));
  QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_WindowTour)
#include "tst_windowtour.moc"
