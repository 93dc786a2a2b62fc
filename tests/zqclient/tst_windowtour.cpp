// Every window and dialog a user meets, from the sign-in to the tray's menu,
// in the language the program starts in and on the screen the run gives it
// (one run per screen size and language). Each one is pictured into the
// artefacts as "<screen>-<language>-<window>.png" and looked at for what a
// user would see as broken: a window reaching off the screen, a text cut, a
// text in the other language, and Tab not going through the inputs in
// reading order.

#include "vns_artefact.h"
#include "vns_farmservice.h"
#include "vns_formcheck.h"
#include "vns_signinrig.h"
#include "vns_zqclientfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonObject>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBox>
#include <QTranslator>
#include <QtTest>

#include <algorithm>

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
// (the user's and the job's names, the software, the pools, the protocol).
bool ShowsNamesOrData(const QString& strEntry)
{
  static const QStringList widgets{
    QStringLiteral("VNZqClientForm"), QStringLiteral("VNAuthClientForm"), QStringLiteral("lblTitle"),
    QStringLiteral("lblUserName"),    QStringLiteral("lblJobNameV"),      QStringLiteral("lblJobTypeV"),
    QStringLiteral("cmbPool"),        QStringLiteral("cmbPoolMax"),       QStringLiteral("cmbTransferType")};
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
  void Look(QWidget* window, const QString& strName, bool bPages = true);
  // Notes where Tab leaves the reading order of the window's inputs.
  void CheckTabOrder(QWidget* window, const QString& strName);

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

  QTemporaryDir m_configHome;
  VNFarmService m_farm;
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

void tst_WindowTour::Look(QWidget* window, const QString& strName, bool bPages)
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
  // The rows shown: a cell's text that does not fit its column is cut.
  for (QTableWidget* table : window->findChildren<QTableWidget*>()) {
    if (!table->isVisibleTo(window))
      continue;
    QStringList cut = CutCells(table);
    // A column that the view shows only in part, the table scrolled back.
    const QHeaderView* header = table->horizontalHeader();
    for (int nColumn = 0; nColumn < table->columnCount(); ++nColumn) {
      if (!header->isSectionHidden(nColumn) &&
          header->sectionPosition(nColumn) + header->sectionSize(nColumn) > table->viewport()->width())
        cut << QStringLiteral("column %1 beyond the view").arg(nColumn);
    }
    if (!cut.isEmpty())
      m_problems << QStringLiteral("%1: cells of %2 cut: %3").arg(strName, table->objectName(), cut.join(QLatin1Char(' ')));
  }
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

// The sign-in window as the program starts, the account typed in, and the
// welcome pages paged through to the main window.
void tst_WindowTour::SignInAndWelcome()
{
  QWidget* form = Form();
  Look(form, QStringLiteral("signin"));
  CheckTabOrder(form, QStringLiteral("signin"));
  Child<QComboBox>(form, "cmbUsername")->setCurrentText(QStringLiteral("demo"));
  Child<QLineEdit>(form, "txtPassword")->setText(QStringLiteral("demo"));
  QTest::mouseClick(Child<QAbstractButton>(form, "btnLogin"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(Welcome() && Welcome()->isVisible(), REPLY_TIMEOUT);
  Look(Welcome(), QStringLiteral("welcome"));
  for (int nPage = 0; nPage < 4 && Welcome()->isVisible(); ++nPage)
    QTest::mouseClick(Child<QAbstractButton>(Welcome(), "btnNext"), Qt::LeftButton);
  QVERIFY(!Welcome()->isVisible());
  QTRY_VERIFY_WITH_TIMEOUT(MainWindow() && MainWindow()->isVisible(), REPLY_TIMEOUT);
  QTRY_VERIFY_WITH_TIMEOUT(!W<QLabel>("lblRmb")->text().isEmpty(), REPLY_TIMEOUT);
  QTRY_VERIFY_WITH_TIMEOUT(W<QTableWidget>("twtMyRender")->rowCount() > 0, REPLY_TIMEOUT);
}

// Each page of the navigation, with the views it brings.
void tst_WindowTour::MainWindowPages()
{
  auto* box = W<QToolBox>("tbxNavigation");
  QList<QAbstractButton*> titles = box->findChildren<QAbstractButton*>("qt_toolbox_toolboxbutton");
  std::sort(titles.begin(), titles.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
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
  QTest::mouseClick(jobs->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mouseDClick(jobs->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QTRY_VERIFY_WITH_TIMEOUT(tabs->currentIndex() == 3 && details->rowCount() > 0, REPLY_TIMEOUT);
  Look(MainWindow(), QStringLiteral("jobdetail"), false);
  QTest::mouseClick(W<QAbstractButton>("btnFrames"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!W<QWidget>("btnFrames")->isVisible() && details->rowCount() > 0, REPLY_TIMEOUT);
  Look(MainWindow(), QStringLiteral("frames"), false);
  // Back to the job list through the navigation.
  auto* box = W<QToolBox>("tbxNavigation");
  QList<QAbstractButton*> titles = box->findChildren<QAbstractButton*>("qt_toolbox_toolboxbutton");
  std::sort(titles.begin(), titles.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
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
  QTest::mouseClick(Child<QAbstractButton>(settings, "btnCancel"), Qt::LeftButton);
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
  auto* box = W<QToolBox>("tbxNavigation");
  QList<QAbstractButton*> titles = box->findChildren<QAbstractButton*>("qt_toolbox_toolboxbutton");
  std::sort(titles.begin(), titles.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  QTest::mouseClick(titles.at(1), Qt::LeftButton);
  QTRY_VERIFY(W<QWidget>("btnDownloadTaskSearch")->isVisible());
  QTest::mouseClick(W<QAbstractButton>("btnDownloadTaskSearch"), Qt::LeftButton);
  QWidget* form = TopLevel("VNSearchDownloadForm");
  QTRY_VERIFY(form && form->isVisible());
  Look(form, QStringLiteral("finddownload"));
  CheckTabOrder(form, QStringLiteral("finddownload"));
  QTest::mouseClick(Child<QAbstractButton>(form, "btnCancel"), Qt::LeftButton);
  QTRY_VERIFY(!form->isVisible());
}

// The name asked for a new group, from the group list's menu.
void tst_WindowTour::GroupDialog()
{
  auto* box = W<QToolBox>("tbxNavigation");
  QList<QAbstractButton*> titles = box->findChildren<QAbstractButton*>("qt_toolbox_toolboxbutton");
  std::sort(titles.begin(), titles.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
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

void tst_WindowTour::tour()
{
  QFETCH(QString, strLanguage);
  const QSize screen = QGuiApplication::primaryScreen()->size();
  m_bChinese = strLanguage == QLatin1String("vns_zh.qm");
  m_strPrefix = QStringLiteral("%1x%2-%3-")
                    .arg(screen.width())
                    .arg(screen.height())
                    .arg(QLatin1String(QTest::currentDataTag()));

  VNSignInRig rig(m_farm);
  for (const char* qm : {"vns_en.qm", "vns_zh.qm", "zh_CN.qm"})
    QVERIFY(QFile::copy(qEnvironmentVariable("VNS_BUILD_BIN") + "/Lang/" + qm,
                        rig.Framework().ProgramFolder() + "/Lang/" + qm));
  VNSignInRig::Write(rig.Framework().ProgramFolder() + "/Conf/com.vns.default.ini",
                     {{"vns.displaying/currentlanguage", strLanguage}});
  // The host installs the chosen language's translator before any plugin
  // starts; the in-process framework leaves that to its test.
  QTranslator translator;
  QVERIFY(translator.load(rig.Framework().ProgramFolder() + "/Lang/" + strLanguage));
  QCoreApplication::installTranslator(&translator);
  VNSignInRig::Write(rig.UsersFile(), {{"vns.general/currentserver", "s1"}});
  VNSignInRig::Write(rig.MainConfig(), {{"vns.web/authserver", m_farm.AuthUrl()}, {"vns.general/setpriority", 1}});
  QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
  QVERIFY2(rig.Launch(), qPrintable(rig.ErrorString()));
  QTRY_VERIFY_WITH_TIMEOUT(Form() && Form()->isVisible(), REPLY_TIMEOUT);

  SignInAndWelcome();
  if (QTest::currentTestFailed())
    return;
  for (void (tst_WindowTour::*step)() :
       {&tst_WindowTour::MainWindowPages, &tst_WindowTour::JobDetailAndFrames, &tst_WindowTour::JobMenuAndBoxes,
        &tst_WindowTour::SearchPanel, &tst_WindowTour::SettingsWindow, &tst_WindowTour::PriorityAndParents,
        &tst_WindowTour::FindInDownloads, &tst_WindowTour::GroupDialog, &tst_WindowTour::TrayMenu}) {
    (this->*step)();
    if (QTest::currentTestFailed())
      return;
  }

  QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_WindowTour)
#include "tst_windowtour.moc"
