#include "vns_artefact.h"
#include "vns_communicationinterface.h"
#include "vns_farmservice.h"
#include "vns_signalwait.h"
#include "vns_signinrig.h"
#include "vns_zqclientfixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolBox>
#include <QtMath>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace VNSignInUi;
using namespace VNZqClientFixture;

namespace {

const int JOBS = 101;

// Job i (0-based): id "10<i>", number i + 1, a name that does not follow the
// numbers (for the sort), frames 2 assigned, 3 finished, 1 failed, 4 left.
// Job 0 has the unknown state 3, job 1 runs late, job 2 is settled. Every
// fourth job ended on 2 January; job 4 (number 5, running) is the one the
// search looks for: a still image of the second project that ended on 3
// January. Jobs 10 to 14 are in the group "Comp".
QString JobName(int i)
{
  return QStringLiteral("scene_%1").arg((i * 37) % JOBS, 3, 10, QLatin1Char('0'));
}

QJsonObject Seed()
{
  QJsonArray jobs;
  for (int i = 0; i < JOBS; ++i) {
    QJsonObject job{{"job_id", QStringLiteral("10%1").arg(i, 3, 10, QLatin1Char('0'))},
                    {"job_increasement", QString::number(i + 1)},
                    {"job_name", JobName(i)},
                    {"job_submit_time", QStringLiteral("2026-01-01 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'))},
                    {"job_frame_assigned", 2},
                    {"job_frame_finished", 3},
                    {"job_frame_failed", 1},
                    {"job_frame_left", 4},
                    {"job_status", i == 0 ? 3 : i % 3}};
    if (i == 1)
      job.insert("is_timeout", true);
    if (i == 2)
      job.insert("job_cost", "1.20");
    if (i % 4 == 0)
      job.insert("job_end_time", QStringLiteral("2026-01-02 11:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')));
    if (i == 4) {
      job.insert("pool_id", "pool-2");
      job.insert("job_business_type", "1");
      job.insert("job_end_time", "2026-01-03 12:00:00");
    }
    if (i >= 10 && i < 15)
      job.insert("tags", QJsonArray{"g2"});
    jobs.append(job);
  }
  const QJsonArray projects{QJsonObject{{"project_pool", "pool-1"}, {"project_name", "Default project"}},
                            QJsonObject{{"project_pool", "pool-2"}, {"project_name", "Feature"}}};
  const QJsonArray groups{QJsonObject{{"tag_id", "g1"}, {"tag_name", "Lighting"}, {"owner", "demo"}},
                          QJsonObject{{"tag_id", "g2"}, {"tag_name", "Comp"}, {"owner", "demo"}}};
  return QJsonObject{
      {"accounts",
       QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}, {"projects", projects}}}},
      {"jobs", jobs},
      {"groups", groups}};
}

// The first page at its longest: every state, among them the long ones (a
// job waiting for its formal render, one paused for arrears, a late one),
// both kinds of cost, four-digit job numbers, three-digit frame counts, and
// names too long for any window.
QJsonObject LongSeed()
{
  QJsonObject seed = Seed();
  QJsonArray jobs = seed.value("jobs").toArray();
  const int states[] = {6, 9, 1, 4, 7, 8, 0, 2, 3};
  for (int i = 0; i < 20; ++i) {
    QJsonObject job = jobs.at(i).toObject();
    job.insert("job_increasement", QString::number(1001 + i));
    job.insert("job_status", states[i % 9]);
    job.insert("is_timeout", states[i % 9] == 1);
    if (i % 2)
      job.insert("job_cost", "12345.67");
    else
      job.remove("job_cost");
    job.insert("job_frame_assigned", 2);
    job.insert("job_frame_finished", 60);
    job.insert("job_frame_failed", 3);
    job.insert("job_frame_left", 55);
    job.insert("job_name", QStringLiteral("lighting_beauty_pass_final_comp_v012_shot_%1.mb").arg(i));
    jobs.replace(i, job);
  }
  seed.insert("jobs", jobs);
  return seed;
}

QTableWidget* Table()
{
  return W<QTableWidget>("twtMyRender");
}

QString Cell(int nRow, int nColumn)
{
  QTableWidgetItem* item = Table() ? Table()->item(nRow, nColumn) : nullptr;
  return item ? item->text() : QString();
}

// The page buttons as shown, left to right: numbers by their text, the
// others by name.
QStringList PageButtons()
{
  QWidget* form = MainWindow();
  QList<QAbstractButton*> buttons;
  for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
    const QString strName = button->objectName();
    if (button->isVisibleTo(form) && (strName.startsWith("btnPage") || strName.endsWith("Group") ||
                                      strName == "btnPrePage" || strName == "btnNextPage"))
      buttons.append(button);
  }
  std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
  QStringList names;
  for (QAbstractButton* button : buttons)
    names.append(button->property("index").toInt() > 0 ? button->text() : button->objectName());
  return names;
}

QString CheckedPage()
{
  for (QAbstractButton* button : MainWindow()->findChildren<QAbstractButton*>()) {
    if (button->property("index").toInt() > 0 && button->isVisibleTo(MainWindow()) && button->isChecked())
      return button->text();
  }
  return QString();
}

QJsonObject Json(const QJsonValue& text)
{
  return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

void Click(const char* name)
{
  QTest::mouseClick(W<QAbstractButton>(name), Qt::LeftButton);
}

void ClickHeader(int nSection)
{
  QHeaderView* header = Table()->horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(header->sectionViewportPosition(nSection) + header->sectionSize(nSection) / 2,
                           header->height() / 2));
}

// A widget of the search panel, a window of its own.
template <class T = QWidget>
T* S(const char* name)
{
  return Child<T>(TopLevel("VNSearchForm"), name);
}

QWidget* InputDialog()
{
  return TopLevel("VNInputDialogForm");
}

QListWidget* GroupList()
{
  return W<QListWidget>("lstGroup");
}

QStringList Texts(QListWidget* list)
{
  QStringList texts;
  for (int nRow = 0; nRow < list->count(); ++nRow)
    texts.append(list->item(nRow)->text());
  return texts;
}

void ClickItem(QListWidget* list, const QString& strText)
{
  const QList<QListWidgetItem*> items = list->findItems(strText, Qt::MatchExactly);
  QVERIFY2(!items.isEmpty(), qPrintable(strText));
  list->scrollToItem(items.first());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(items.first()).center());
}

// A press on a cell as the platform delivers it, so that the application
// knows which button is down.
void PressCell(int nRow, int nColumn, Qt::MouseButton button = Qt::LeftButton)
{
  QTableWidget* table = Table();
  QWidget* window = table->window();
  table->scrollToItem(table->item(nRow, nColumn));
  const QRect cell = table->visualItemRect(table->item(nRow, nColumn));
  const QPoint pos = table->viewport()->mapTo(window, cell.center());
  QTest::mousePress(window->windowHandle(), button, Qt::NoModifier, pos);
  QTest::mouseRelease(window->windowHandle(), button, Qt::NoModifier, pos);
}


bool Checked(int nRow)
{
  auto* box = qobject_cast<QCheckBox*>(Table()->cellWidget(nRow, 0));
  return box && box->isChecked();
}


// Types a name into the group dialog and clicks Ok; the dialog is left as
// the panel leaves it.
void TypeGroupName(QWidget* dialog, const QString& strName)
{
  auto* input = Child<QLineEdit>(dialog, "lneInput");
  input->clear();
  QTest::keyClicks(input, strName);
  QTest::mouseClick(Child<QAbstractButton>(dialog, "btnOk"), Qt::LeftButton);
}

} // namespace

// View 0 of the main window against the farm service seeded with 101 jobs,
// signed in as the remembered demo account.
class tst_JobList : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();

  void firstPage();
  void columns_data();
  void columns();
  void paging();
  void sort();
  void answers_data();
  void answers();
  void refresh();
  void refill();
  void operations();
  void deleteQuestionKeeps();
  void deleteQuestionNamesJobs_data();
  void deleteQuestionNamesJobs();
  void rows();
  void search();
  void navigation();
  void groups();
  void oversizedPage();
  void latePageReply();
  void slowService();
  void numbers_data();
  void numbers();
  void searchRangeEndsNow();

private:
  // Signed in with page 1 on view 0.
  bool SignedIn(VNSignInRig& rig);
  QJsonArray JobListRequests() { return m_farm.Requests("/api/job/list"); }
  // Waits until the service has had nCount job-list requests and the table
  // shows the job numbered nFirst in its first row.
  bool Shows(int nCount, int nFirst);

  QTemporaryDir m_configHome;
  VNFarmService m_farm;
  const QFont m_font = QApplication::font();
};

void tst_JobList::initTestCase()
{
  QVERIFY(m_configHome.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome.path()));
  QVERIFY2(m_farm.Start(), qPrintable(m_farm.ErrorString()));
}

void tst_JobList::init()
{
  QVERIFY(m_farm.Reset(Seed()));
}

void tst_JobList::cleanup()
{
  QApplication::setFont(m_font);
  QVERIFY(m_farm.ClearFaults());
}

bool tst_JobList::SignedIn(VNSignInRig& rig)
{
  return VNZqClientFixture::SignedIn(m_farm, rig) &&
         QTest::qWaitFor([] { return Table() && Table()->rowCount() == 20; }, REPLY_TIMEOUT);
}

bool tst_JobList::Shows(int nCount, int nFirst)
{
  return QTest::qWaitFor(
      [&] { return JobListRequests().size() == nCount && Cell(0, 0) == QString::number(nFirst); }, REPLY_TIMEOUT);
}

// The sign-in's request asks for page 1 of 20 without conditions or sort; a
// second sign-in asks no more; the twenty rows show the six columns.
void tst_JobList::firstPage()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  const QJsonArray first = JobListRequests();
  QVERIFY(!first.isEmpty());
  QString strToken;
  for (const QJsonValue& request : first) {
    const QJsonObject fields = request.toObject().value("fields").toObject();
    QStringList keys = fields.keys();
    keys.sort();
    QCOMPARE(keys, (QStringList{"conditions", "page", "pageSize", "token", "username"}));
    QCOMPARE(fields.value("page").toString(), QStringLiteral("1"));
    QCOMPARE(fields.value("pageSize").toString(), QStringLiteral("20"));
    QCOMPARE(fields.value("username").toString(), QStringLiteral("demo"));
    QVERIFY(QJsonDocument::fromJson(fields.value("conditions").toString().toUtf8()).isObject());
    QVERIFY(Json(fields.value("conditions")).isEmpty());
    strToken = fields.value("token").toString();
  }
  QVERIFY(!strToken.isEmpty());

  QVERIFY(m_farm.ClearRequests());
  const QVariantMap signIn{{"username", "demo"}, {"password", "demo"}, {"data", QVariantMap{{"token", strToken}}}};
  QMetaObject::invokeMethod(Window(), "TriggerSignInResponse", Q_ARG(int, 200), Q_ARG(QVariantMap, signIn));
  QTRY_VERIFY_WITH_TIMEOUT(!JobListRequests().isEmpty(), REPLY_TIMEOUT);
  QTRY_VERIFY_WITH_TIMEOUT(!m_farm.Requests("/api/project/list").isEmpty(), REPLY_TIMEOUT);
  QVERIFY(JobListRequests().size() <= first.size());

  QTableWidget* table = Table();
  QCOMPARE(table->rowCount(), 20);
  QCOMPARE(table->columnCount(), 6);
  for (int nRow = 0; nRow < 20; ++nRow) {
    QCOMPARE(Cell(nRow, 0), QString::number(nRow + 1));
    const QString strId = QStringLiteral("10%1").arg(nRow, 3, 10, QLatin1Char('0'));
    QCOMPARE(table->item(nRow, 0)->data(Qt::UserRole).toString(), strId);
    auto* box = qobject_cast<QCheckBox*>(table->cellWidget(nRow, 0));
    QVERIFY(box);
    QCOMPARE(box->property("id").toString(), strId);
    QVERIFY(!box->isChecked());
    QCOMPARE(Cell(nRow, 1), JobName(nRow));
    QCOMPARE(table->item(nRow, 1)->data(Qt::UserRole).toString(), QStringLiteral("Maya2018"));
    QCOMPARE(Cell(nRow, 3), QStringLiteral("10/ 3/ 2/ 1/ 4"));
    QCOMPARE(table->item(nRow, 3)->data(Qt::UserRole).toStringList(), (QStringList{"2", "3", "1", "4"}));
    QCOMPARE(table->item(nRow, 4)->data(Qt::UserRole).toInt(), nRow == 0 ? 3 : nRow % 3);
    QCOMPARE(Cell(nRow, 5), nRow == 2 ? QStringLiteral("1.20 RMB") : QStringLiteral("Waitting for settlement"));
    QCOMPARE(table->item(nRow, 2)->toolTip(), Cell(nRow, 2));
  }
  QCOMPARE(Cell(0, 4), QStringLiteral("Unknown"));
  QCOMPARE(Cell(1, 4), QStringLiteral("Running(Time out)"));
  QCOMPARE(table->item(1, 4)->foreground().color(), QColor(183, 0, 0));
  QCOMPARE(Cell(3, 4), QStringLiteral("Waitting"));
  QCOMPARE(Cell(5, 4), QStringLiteral("Pause"));
  QVERIFY(table->item(3, 4)->foreground().color() != QColor(183, 0, 0));

  QCOMPARE(PageButtons(),
           (QStringList{"btnPrePage", "1", "2", "3", "4", "5", "btnNextGroup", "btnNextPage"}));
  QCOMPARE(CheckedPage(), QStringLiteral("1"));
  VNSaveArtefact(MainWindow(), QStringLiteral("joblist-first-page"));
}

// At the window's size, the job list's longest states, costs, frame counts
// and (at the shipped font) times show whole, the job number clear of its
// check box, and the table does not scroll sideways: the long names give
// way. Both at the font the application gets without a configuration and at
// the shipped configuration's font, which the portal loads from the
// program's Font folder.
void tst_JobList::columns_data()
{
  QTest::addColumn<bool>("bShipped");
  QTest::newRow("unconfigured font") << false;
  QTest::newRow("shipped font") << true;
}

void tst_JobList::columns()
{
  QFETCH(bool, bShipped);
  if (bShipped)
    QVERIFY(UseShippedFont());
  QVERIFY(m_farm.Reset(LongSeed()));
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  // Laid out as the next paint would lay it out.
  QTableWidget* table = Table();
  QCoreApplication::processEvents();
  table->doItemsLayout();
  VNSaveArtefact(MainWindow(), bShipped ? QStringLiteral("joblist-columns-shipped-font")
                                        : QStringLiteral("joblist-columns-unconfigured-font"));

  QHeaderView* header = table->horizontalHeader();
  QVERIFY(table->verticalScrollBar()->isVisible());
  QVERIFY(!table->horizontalScrollBar()->isVisible());
  QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
  int nSum = 0;
  for (int nColumn = 0; nColumn < table->columnCount(); ++nColumn)
    nSum += header->sectionSize(nColumn);
  QCOMPARE(nSum, table->viewport()->width());

  // A text shows whole when it fits its section less the item's margins and
  // the grid line.
  const QFontMetricsF metrics(table->font());
  const int nMargin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
  const int nGrid = table->showGrid() ? 1 : 0;
  auto whole = [&](int nRow, int nColumn) {
    return qCeil(metrics.horizontalAdvance(Cell(nRow, nColumn))) + 2 * nMargin + nGrid <=
           header->sectionSize(nColumn);
  };
  QSet<QString> states;
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    states.insert(Cell(nRow, 4));
    // The number, the frame counts, the state and the cost; the start time
    // at the shipped font. The long name is the one that gives way.
    for (int nColumn : {0, 2, 3, 4, 5}) {
      if (nColumn != 2 || bShipped)
        QVERIFY2(whole(nRow, nColumn), qPrintable(QStringLiteral("%1 in %2 pixels")
                                                      .arg(Cell(nRow, nColumn))
                                                      .arg(header->sectionSize(nColumn))));
    }
    QVERIFY(!whole(nRow, 1));

    // The number is centred in its cell; the check box's indicator keeps to
    // the cell's left.
    auto* box = qobject_cast<QCheckBox*>(table->cellWidget(nRow, 0));
    QVERIFY(box);
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                .translated(box->geometry().topLeft());
    const QRect cell = table->visualItemRect(table->item(nRow, 0));
    const qreal fNumberLeft = cell.left() + (cell.width() - nGrid - metrics.horizontalAdvance(Cell(nRow, 0))) / 2;
    QVERIFY2(fNumberLeft > indicator.right(),
             qPrintable(QStringLiteral("%1: %2 <= %3").arg(Cell(nRow, 0)).arg(fNumberLeft).arg(indicator.right())));
  }
  QVERIFY(states.contains("Wait for formal rendering"));
  QVERIFY(states.contains("Running(Time out)"));
  QVERIFY(states.contains("Pause due to arrears"));
  // The frame counts' long title gave way to its cells; its tool tip holds it.
  QVERIFY(header->sectionSize(3) < header->sectionSizeHint(3));
  QCOMPARE(table->horizontalHeaderItem(3)->toolTip(), table->horizontalHeaderItem(3)->text());
}

// The page buttons walk the six pages; at either end they send nothing; a
// page emptied at the service steps back one page.
void tst_JobList::paging()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  QVERIFY(m_farm.ClearRequests());
  auto pages = [this] {
    QList<int> result;
    for (const QJsonValue& request : JobListRequests())
      result.append(request.toObject().value("fields").toObject().value("page").toString().toInt());
    return result;
  };

  for (int nPage = 2; nPage <= 6; ++nPage) {
    Click("btnNextPage");
    QVERIFY2(Shows(nPage - 1, (nPage - 1) * 20 + 1), qPrintable(QString::number(nPage)));
  }
  QCOMPARE(pages(), (QList<int>{2, 3, 4, 5, 6}));
  QCOMPARE(Table()->rowCount(), 1);
  QCOMPARE(PageButtons(), (QStringList{"btnPrePage", "btnPreGroup", "6", "btnNextPage"}));
  QCOMPARE(CheckedPage(), QStringLiteral("6"));
  VNSaveArtefact(MainWindow(), QStringLiteral("joblist-page-6"));

  // Next on the last page sends nothing: the next request is the previous page's.
  Click("btnNextPage");
  Click("btnPrePage");
  QVERIFY(Shows(6, 81));
  QCOMPARE(pages().mid(5), (QList<int>{5}));
  QCOMPARE(PageButtons(), (QStringList{"btnPrePage", "1", "2", "3", "4", "5", "btnNextGroup", "btnNextPage"}));
  QCOMPARE(CheckedPage(), QStringLiteral("5"));

  Click("btnNextGroup");
  QVERIFY(Shows(7, 101));
  Click("btnPreGroup");
  QVERIFY(Shows(8, 81));
  Click("btnPageOne");
  QVERIFY(Shows(9, 1));
  // Previous on page 1 sends nothing either.
  Click("btnPrePage");
  Click("btnPageTwo");
  QVERIFY(Shows(10, 21));
  QCOMPARE(pages().mid(5), (QList<int>{5, 6, 5, 1, 2}));

  // Jobs deleted at the service while page 6 shows: the empty page asks
  // for page 5 and the buttons follow the new total.
  Click("btnNextGroup");
  QVERIFY(Shows(11, 101));
  QJsonArray jobs = m_farm.State().value("jobs").toArray();
  jobs.removeLast();
  QVERIFY(m_farm.SetState(QJsonObject{{"jobs", jobs}}));
  QMetaObject::invokeMethod(Window(), "RefreshJobList");
  QVERIFY(Shows(13, 81));
  QCOMPARE(pages().mid(10), (QList<int>{6, 6, 5}));
  QCOMPARE(Table()->rowCount(), 20);
  QTRY_COMPARE_WITH_TIMEOUT(PageButtons(), (QStringList{"btnPrePage", "1", "2", "3", "4", "5", "btnNextPage"}),
                            REPLY_TIMEOUT);
  QCOMPARE(CheckedPage(), QStringLiteral("5"));
  VNSaveArtefact(MainWindow(), QStringLiteral("joblist-shrunk-to-5"));
}

// The "Name" header cycles ascending, descending and none on the page on
// display; another header starts again at ascending; "Cost" sends nothing.
void tst_JobList::sort()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  Click("btnPageTwo");
  QTRY_COMPARE_WITH_TIMEOUT(Cell(0, 0), QStringLiteral("21"), REPLY_TIMEOUT);
  QVERIFY(m_farm.ClearRequests());

  QStringList names;
  for (int i = 0; i < JOBS; ++i)
    names.append(JobName(i));
  names.sort();
  QHeaderView* header = Table()->horizontalHeader();
  auto lastSort = [this] {
    const QJsonObject fields = JobListRequests().last().toObject().value("fields").toObject();
    return qMakePair(fields.value("page").toString(), fields.value("sort"));
  };

  ClickHeader(1);
  QTRY_COMPARE_WITH_TIMEOUT(Cell(0, 1), names.at(20), REPLY_TIMEOUT);
  QCOMPARE(JobListRequests().size(), 1);
  QCOMPARE(lastSort().first, QStringLiteral("2"));
  QCOMPARE(Json(lastSort().second), (QJsonObject{{"field", "job_name"}, {"orderby", "ASC"}}));
  QVERIFY(header->isSortIndicatorShown());
  QCOMPARE(header->sortIndicatorSection(), 1);
  QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
  VNSaveArtefact(MainWindow(), QStringLiteral("joblist-sorted-by-name"));

  ClickHeader(1);
  QTRY_COMPARE_WITH_TIMEOUT(Cell(0, 1), names.at(JOBS - 21), REPLY_TIMEOUT);
  QCOMPARE(JobListRequests().size(), 2);
  QCOMPARE(Json(lastSort().second), (QJsonObject{{"field", "job_name"}, {"orderby", "DESC"}}));
  QVERIFY(header->isSortIndicatorShown());
  QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

  ClickHeader(1);
  QVERIFY(Shows(3, 21));
  QVERIFY(lastSort().second.isString());
  QCOMPARE(Json(lastSort().second), QJsonObject());
  QVERIFY(!header->isSortIndicatorShown());
  QCOMPARE(lastSort().first, QStringLiteral("2"));

  // Cost sends nothing and hides the indicator; the number column starts at ASC.
  ClickHeader(1);
  QTRY_COMPARE_WITH_TIMEOUT(JobListRequests().size(), 4, REPLY_TIMEOUT);
  ClickHeader(5);
  QVERIFY(!header->isSortIndicatorShown());
  ClickHeader(0);
  QTRY_COMPARE_WITH_TIMEOUT(JobListRequests().size(), 5, REPLY_TIMEOUT);
  QCOMPARE(Json(lastSort().second), (QJsonObject{{"field", "job_increasement"}, {"orderby", "ASC"}}));
  QCOMPARE(lastSort().first, QStringLiteral("2"));
  QVERIFY(header->isSortIndicatorShown());
  QCOMPARE(header->sortIndicatorSection(), 0);
  QVERIFY(Shows(5, 21));
}

void tst_JobList::answers_data()
{
  QTest::addColumn<QJsonObject>("fault");
  QTest::addColumn<int>("nRows");          // the rows after the reply
  QTest::addColumn<QStringList>("buttons");

  const QStringList kept{"btnPrePage", "1", "2", "3", "4", "5", "btnNextGroup", "btnNextPage"};
  const QJsonObject list{{"path", "/api/job/list"}};
  auto with = [&list](const QJsonObject& extra) {
    QJsonObject fault = list;
    for (auto it = extra.begin(); it != extra.end(); ++it)
      fault.insert(it.key(), it.value());
    return fault;
  };
  QTest::newRow("not JSON") << with({{"mode", "nonjson"}}) << 20 << kept;
  QTest::newRow("refused") << with({{"mode", "refuse"}}) << 20 << kept;
  QTest::newRow("HTTP error") << with({{"mode", "http"}, {"status", 500}}) << 20 << kept;
  QTest::newRow("service error") << with({{"mode", "ret"}, {"ret", 401}, {"msg", "token"}}) << 20 << kept;
  // Wrong shapes are read as they come: a list that is not one is an empty
  // page, a total that is not a number no total.
  QTest::newRow("list not a list")
      << with({{"mode", "json"}, {"body", QJsonObject{{"ret", 200}, {"data", QJsonObject{{"list", "x"}, {"total", 9}}}}}})
      << 0 << QStringList{"btnPrePage", "1", "btnNextPage"};
  QTest::newRow("total a text")
      << with({{"mode", "json"},
               {"body", QJsonObject{{"ret", 200},
                                    {"data", QJsonObject{{"list", QJsonArray{QJsonObject{{"job_id", "7"},
                                                                                         {"job_increasement", "7"}}}},
                                                         {"total", "many"}}}}}})
      << 1 << QStringList{"btnPrePage", "1", "btnNextPage"};
  QTest::newRow("data not an object")
      << with({{"mode", "json"}, {"body", QJsonObject{{"ret", 200}, {"data", QJsonArray{1, 2}}}}}) << 0
      << QStringList{"btnPrePage", "1", "btnNextPage"};
}

// Failed job-list replies leave the table, the page buttons and the
// conditions as they were; replies of the wrong shape do not crash.
void tst_JobList::answers()
{
  QFETCH(QJsonObject, fault);
  QFETCH(int, nRows);
  QFETCH(QStringList, buttons);
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  ClickHeader(1);
  QTRY_COMPARE_WITH_TIMEOUT(Cell(0, 1), QStringLiteral("scene_000"), REPLY_TIMEOUT);
  QStringList before;
  for (int nRow = 0; nRow < 20; ++nRow)
    before.append(Cell(nRow, 1));

  auto* web = rig.Framework().Service<VNCommunicationInterface>("VNCommunicationInterface");
  QVERIFY(web);
  VNThreadSignalSpy replies(web, SIGNAL(JobListResponse(int, QVariantMap)));
  QVERIFY(m_farm.AddFault(fault));
  QMetaObject::invokeMethod(Window(), "RefreshJobList");
  QVERIFY(VNWaitForSignal(replies, REPLY_TIMEOUT));
  // The window's queued slot runs on the next pass of the event loop.
  QTRY_COMPARE_WITH_TIMEOUT(Table()->rowCount(), nRows, REPLY_TIMEOUT);
  QCOMPARE(PageButtons(), buttons);
  if (nRows == 20) {
    for (int nRow = 0; nRow < 20; ++nRow)
      QCOMPARE(Cell(nRow, 1), before.at(nRow));
  }

  // The next request still carries the sort.
  QVERIFY(m_farm.ClearFaults());
  QVERIFY(m_farm.ClearRequests());
  QMetaObject::invokeMethod(Window(), "RefreshJobList");
  QTRY_COMPARE_WITH_TIMEOUT(JobListRequests().size(), 1, REPLY_TIMEOUT);
  const QJsonObject fields = JobListRequests().first().toObject().value("fields").toObject();
  QCOMPARE(Json(fields.value("sort")), (QJsonObject{{"field", "job_name"}, {"orderby", "ASC"}}));
  QTRY_COMPARE_WITH_TIMEOUT(Table()->rowCount(), 20, REPLY_TIMEOUT);
  QCOMPARE(Cell(0, 1), QStringLiteral("scene_000"));

  // A reply for the parent-job dialog goes to it and leaves the table.
  QSignalSpy parents(Window(), SIGNAL(showParenList(QVariantList)));
  QMetaObject::invokeMethod(Window(), "GetJobList", Q_ARG(int, 1), Q_ARG(QVariantMap, QVariantMap()), Q_ARG(int, 1));
  QVERIFY(VNWaitForSignal(parents, REPLY_TIMEOUT));
  QCOMPARE(parents.count(), 1);
  QCOMPARE(parents.first().first().toList().size(), JOBS);
  QCOMPARE(Table()->rowCount(), 20);
  QCOMPARE(Cell(0, 1), QStringLiteral("scene_000"));
}

// One request per tick while view 0 shows, none on other views; a reply that
// arrives on another view fills the table but leaves view 0's total.
void tst_JobList::refresh()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  QTimer* timer = Window()->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).value(1);
  QVERIFY(timer);
  QCOMPARE(timer->interval(), qEnvironmentVariableIntValue("VNS_ZQCLIENT_JOBLIST_MS"));
  QVERIFY(timer->isActive());

  auto* web = rig.Framework().Service<VNCommunicationInterface>("VNCommunicationInterface");
  VNThreadSignalSpy replies(web, SIGNAL(JobListResponse(int, QVariantMap)));
  // A user-info request goes out in the same batch as, and behind, any
  // job-list request placed before it: its answer flushes them.
  VNThreadSignalSpy userInfo(web, SIGNAL(UserInfoResponse(int, QVariantMap)));
  auto flush = [&] {
    const int nAnswers = userInfo.Count();
    QMetaObject::invokeMethod(Window(), "GetUserInfo");
    return VNWaitForSignal(userInfo, REPLY_TIMEOUT, nAnswers + 1);
  };
  timer->stop();
  // A tick before the stop may have left a request waiting to be sent:
  // it goes out and is answered before the count starts. Requests of one
  // batch travel on parallel connections, so a second batch's round trip
  // lets every earlier one arrive.
  QVERIFY(flush());
  QVERIFY(flush());
  QVERIFY(m_farm.ClearRequests());
  replies.Clear();
  // Each tick waits for the reply of the one before, so none is coalesced
  // (nor held back while the window has not taken that reply: it reaches
  // the window queued).
  for (int nTick = 1; nTick <= 3; ++nTick) {
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    QVERIFY(VNWaitForSignal(replies, REPLY_TIMEOUT, nTick));
    QCoreApplication::processEvents();
    QCOMPARE(JobListRequests().size(), nTick);
  }
  timer->start();
  QSignalSpy ticks(timer, SIGNAL(timeout()));
  QVERIFY(VNWaitForSignal(ticks, REPLY_TIMEOUT, 2));
  QTRY_VERIFY_WITH_TIMEOUT(JobListRequests().size() > 3, REPLY_TIMEOUT);

  // A column the user drags wider keeps its width over the refreshes.
  QHeaderView* header = Table()->horizontalHeader();
  const int nSized = header->sectionSize(2);
  const int nHandle = header->sectionViewportPosition(2) + nSized - 1;
  auto drag = [header](QEvent::Type type, int nX, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPoint point(nX, header->height() / 2);
    QMouseEvent event(type, point, header->viewport()->mapToGlobal(point), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &event);
  };
  drag(QEvent::MouseButtonPress, nHandle, Qt::LeftButton, Qt::LeftButton);
  drag(QEvent::MouseMove, nHandle + 30, Qt::NoButton, Qt::LeftButton);
  drag(QEvent::MouseMove, nHandle + 60, Qt::NoButton, Qt::LeftButton);
  drag(QEvent::MouseButtonRelease, nHandle + 60, Qt::LeftButton, Qt::NoButton);
  QCOMPARE(header->sectionSize(2), nSized + 60);
  QVERIFY(VNWaitForSignal(replies, REPLY_TIMEOUT, replies.Count() + 2));
  // The replies reach the window queued: both are in by now.
  QCoreApplication::processEvents();
  QCOMPARE(header->sectionSize(2), nSized + 60);

  // Another view: the timer stops, and a tick would send nothing.
  auto* tabs = W<QTabWidget>("tbwContainer");
  tabs->setCurrentIndex(1);
  QVERIFY(!timer->isActive());
  QVERIFY(flush());
  QTRY_COMPARE_WITH_TIMEOUT(replies.Count(), JobListRequests().size(), REPLY_TIMEOUT);
  // Requests of one batch travel on parallel connections: one placed before
  // the user-info request can reach the service after its answer came back.
  // A second batch's round trip lets every earlier one arrive.
  QVERIFY(flush());
  QTRY_COMPARE_WITH_TIMEOUT(replies.Count(), JobListRequests().size(), REPLY_TIMEOUT);
  const int nSent = JobListRequests().size();
  QMetaObject::invokeMethod(Window(), "RefreshJobList");
  QVERIFY(flush());
  QTRY_COMPARE_WITH_TIMEOUT(replies.Count(), JobListRequests().size(), REPLY_TIMEOUT);
  QCOMPARE(JobListRequests().size(), nSent);

  // A reply on view 1 (to the newest request, the one with the highest
  // serial): the rows change, view 0's total stays at 101.
  qint64 nNewest = 0;
  for (const QList<QVariant>& answer : replies.Records())
    nNewest = qMax(nNewest, answer.at(1).toMap().value("serial").toLongLong());
  const QVariantMap reply{
      {"serial", nNewest},
      {"data", QVariantMap{{"list", QVariantList{QVariantMap{{"job_id", "9"}, {"job_increasement", "9"}}}},
                           {"total", 500}}}};
  QMetaObject::invokeMethod(Window(), "TriggerJobListResponse", Q_ARG(int, 200), Q_ARG(QVariantMap, reply));
  QCOMPARE(Table()->rowCount(), 1);
  QCOMPARE(Cell(0, 0), QStringLiteral("9"));
  tabs->setCurrentIndex(0);
  QCOMPARE(PageButtons(), (QStringList{"btnPrePage", "1", "2", "3", "4", "5", "btnNextGroup", "btnNextPage"}));
  QVERIFY(timer->isActive());
  // Back on view 0 the page is asked for once: the refresh on view 1 sent nothing.
  QTRY_COMPARE_WITH_TIMEOUT(Table()->rowCount(), 20, REPLY_TIMEOUT);
  // The view changed: the columns are sized by their cells again.
  QCOMPARE(header->sectionSize(2), nSized);
}

// A refresh refills the page's rows in place: the check boxes stay the
// same widgets, a check follows its job when the rows shift, and nothing of a
// row's last job (its time-out colour, the selection) stays behind.
void tst_JobList::refill()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  auto box = [](int nRow) { return qobject_cast<QCheckBox*>(Table()->cellWidget(nRow, 0)); };
  QList<QCheckBox*> boxes;
  for (int nRow = 0; nRow < 20; ++nRow)
    boxes.append(box(nRow));
  QTest::mouseClick(box(2), Qt::LeftButton, Qt::NoModifier, QPoint(8, box(2)->height() / 2));
  QVERIFY(Checked(2));
  Table()->selectRow(5);
  const QColor late = Table()->item(1, 4)->foreground().color();
  QCOMPARE(late, QColor(183, 0, 0));

  // The first job goes at the service: every row moves up by one.
  QJsonArray jobs = m_farm.State().value("jobs").toArray();
  jobs.removeFirst();
  QVERIFY(m_farm.SetState(QJsonObject{{"jobs", jobs}}));
  QVERIFY(m_farm.ClearRequests());
  QMetaObject::invokeMethod(Window(), "RefreshJobList");
  QVERIFY(Shows(1, 2));
  QCOMPARE(Table()->rowCount(), 20);
  for (int nRow = 0; nRow < 20; ++nRow) {
    QCOMPARE(box(nRow), boxes.at(nRow));
    QCOMPARE(box(nRow)->property("id").toString(), QStringLiteral("10%1").arg(nRow + 1, 3, 10, QLatin1Char('0')));
    QCOMPARE(Checked(nRow), nRow == 1);
  }
  QCOMPARE(Table()->findChildren<QCheckBox*>().size(), 20);
  QCOMPARE(Table()->item(0, 4)->foreground().color(), late);
  QVERIFY(Table()->item(1, 4)->foreground().color() != late);
  QVERIFY(Table()->selectedItems().isEmpty());

  // The checked job goes to the service as it is shown now.
  Click("btnPause");
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/stop").size(), 1, REPLY_TIMEOUT);
  const QJsonObject fields = m_farm.Requests("/api/job/stop").first().toObject().value("fields").toObject();
  QCOMPARE(fields.value("id[0]").toString(), QStringLiteral("10002"));
  QVERIFY(!fields.contains("id[1]"));
}

// The delete question keeps unless "Ok" is chosen: Enter, where the keyboard
// starts, and Escape send nothing and leave the rows checked, also once the
// page is refilled, so Delete asks again for the same rows; Ok deletes them.
void tst_JobList::deleteQuestionKeeps()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  for (const int nRow : {3, 5}) {
    auto* box = qobject_cast<QCheckBox*>(Table()->cellWidget(nRow, 0));
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
  }
  const auto checkedRows = [] {
    QList<int> rows;
    for (int nRow = 0; nRow < Table()->rowCount(); ++nRow) {
      if (Checked(nRow))
        rows.append(nRow);
    }
    return rows;
  };
  QCOMPARE(checkedRows(), (QList<int>{3, 5}));
  QVERIFY(m_farm.ClearRequests());
  const auto pressDelete = [] {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(MainWindow(), &key);
  };

  int nRename = 0;
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    const QString strKey = QKeySequence(key).toString();
    QString strAsked;
    WhenShown box("VNMessageboxForm", [&](QWidget* form) {
      strAsked = Child<QTextEdit>(form, "txtMessage")->toPlainText();
      QTest::keyClick(form->focusWidget() ? form->focusWidget() : form, key);
    });
    pressDelete();
    QVERIFY2(box.bDone, qPrintable(strKey));
    QCOMPARE(strAsked, QStringLiteral("Delete these 2 jobs: 4, 6?"));
    QCOMPARE(checkedRows(), (QList<int>{3, 5}));
    // A refill of the page shows the same checks.
    const QString strName = QStringLiteral("renamed_%1").arg(++nRename);
    QVERIFY(m_farm.SetJob(QJsonObject{{"job_id", "10000"}, {"job_name", strName}}));
    QMetaObject::invokeMethod(Window(), "RefreshJobList");
    QTRY_COMPARE_WITH_TIMEOUT(Cell(0, 1), strName, REPLY_TIMEOUT);
    QVERIFY2(checkedRows() == (QList<int>{3, 5}), qPrintable(strKey));
  }
  QCOMPARE(m_farm.Requests("/api/job/delete").size(), 0);

  BoxClicker ok("btnMessageBox_2");
  pressDelete();
  QCOMPARE(ok.texts.size(), 1);
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/delete").size(), 1, REPLY_TIMEOUT);
  const QJsonObject fields = m_farm.Requests("/api/job/delete").first().toObject().value("fields").toObject();
  QCOMPARE(fields.value("id[0]").toString(), QStringLiteral("10003"));
  QCOMPARE(fields.value("id[1]").toString(), QStringLiteral("10005"));
  QVERIFY(!fields.contains("id[2]"));
  QVERIFY(checkedRows().isEmpty());
}

void tst_JobList::deleteQuestionNamesJobs_data()
{
  QTest::addColumn<QList<int>>("rows");
  QTest::addColumn<QString>("question");
  QTest::newRow("one") << QList<int>{7} << "Delete job 8?";
  QTest::newRow("three") << QList<int>{0, 1, 19} << "Delete these 3 jobs: 1, 2, 20?";
  QTest::newRow("five") << QList<int>{2, 3, 4, 10, 11} << "Delete these 5 jobs: 3, 4, 5 and 2 more?";
}

// The delete question counts the checked jobs and names the first few by
// the numbers the list shows.
void tst_JobList::deleteQuestionNamesJobs()
{
  QFETCH(QList<int>, rows);
  QFETCH(QString, question);
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  for (const int nRow : rows) {
    auto* box = qobject_cast<QCheckBox*>(Table()->cellWidget(nRow, 0));
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
  }
  BoxClicker cancel("btnMessageBox_1");
  Click("btnDelete");
  QCOMPARE(cancel.texts.size(), 1);
  QCOMPARE(cancel.texts.first().section('|', 0, 0), question);
}

// Checked rows go to the service in row order; replies refresh the page or
// say why not.
void tst_JobList::operations()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  auto check = [](int nRow) {
    auto* box = qobject_cast<QCheckBox*>(Table()->cellWidget(nRow, 0));
    if (!box->isChecked())
      QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    QVERIFY(box->isChecked());
  };
  auto ids = [this](const QString& strPath) {
    const QJsonObject fields = m_farm.Requests(strPath).last().toObject().value("fields").toObject();
    return QStringList{fields.value("id[0]").toString(), fields.value("id[1]").toString(),
                       fields.value("id[2]").toString(), fields.value("username").toString()};
  };

  // Nothing checked: nothing sent.
  Click("btnPause");
  check(4);
  check(2);
  QVERIFY(m_farm.ClearRequests());
  Click("btnPause");
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/stop").size(), 1, REPLY_TIMEOUT);
  QCOMPARE(ids("/api/job/stop"), (QStringList{"10002", "10004", "", "demo"}));
  QTRY_COMPARE_WITH_TIMEOUT(Cell(4, 4), QStringLiteral("Pause"), REPLY_TIMEOUT);
  QCOMPARE(Cell(2, 4), QStringLiteral("Pause"));
  QVERIFY(!qobject_cast<QCheckBox*>(Table()->cellWidget(2, 0))->isChecked());

  // Delete: Cancel sends nothing and keeps the selection; Ok deletes.
  check(0);
  check(1);
  {
    BoxClicker cancel("btnMessageBox_1");
    Click("btnDelete");
    QCOMPARE(cancel.texts.size(), 1);
    QVERIFY2(cancel.texts.first().contains("Delete these 2 jobs: 1, 2?"), qPrintable(cancel.texts.first()));
  }
  QCOMPARE(m_farm.Requests("/api/job/delete").size(), 0);
  {
    BoxClicker ok("btnMessageBox_2");
    check(0);
    check(1);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(MainWindow(), &key);
    QCOMPARE(ok.texts.size(), 1);
  }
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/delete").size(), 1, REPLY_TIMEOUT);
  QCOMPARE(ids("/api/job/delete"), (QStringList{"10000", "10001", "", "demo"}));
  QTRY_COMPARE_WITH_TIMEOUT(Cell(0, 0), QStringLiteral("3"), REPLY_TIMEOUT);

  // Arrears refuse resume, restart and full render without a refresh.
  QJsonObject state = m_farm.State();
  QJsonArray accounts = state.value("accounts").toArray();
  QJsonObject demo = accounts.first().toObject();
  demo.insert("arrears", true);
  accounts[0] = demo;
  QVERIFY(m_farm.SetState(QJsonObject{{"accounts", accounts}}));
  for (const char* button : {"btnRecover", "btnRestart", "btnFullRender"}) {
    QVERIFY(m_farm.ClearRequests());
    check(0);
    BoxClicker ok("btnMessageBox_1");
    Click(button);
    QTRY_COMPARE_WITH_TIMEOUT(ok.texts.size(), 1, REPLY_TIMEOUT);
    QVERIFY2(ok.texts.first().contains("Amount Overdue"), qPrintable(ok.texts.first()));
    QCOMPARE(JobListRequests().size(), 0);
  }

  // A failed stop says so and refreshes.
  QVERIFY(m_farm.ClearRequests());
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/stop"}, {"mode", "ret"}, {"ret", 500}}));
  check(0);
  BoxClicker ok("btnMessageBox_1");
  Click("btnPause");
  QTRY_COMPARE_WITH_TIMEOUT(ok.texts.size(), 1, REPLY_TIMEOUT);
  QVERIFY(ok.texts.first().contains("Stop assignment failed"));
  QTRY_COMPARE_WITH_TIMEOUT(JobListRequests().size(), 1, REPLY_TIMEOUT);
}

// Cells select rows as boxes do, but not the cost column nor the right
// button; check-all takes the whole page; "Reset failed frames" acts on the
// selected row, not on the checked ones.
void tst_JobList::rows()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  PressCell(3, 2);
  QVERIFY(Checked(3));
  PressCell(7, 1);
  QVERIFY(Checked(7));
  PressCell(3, 4);
  QVERIFY(!Checked(3));
  PressCell(6, 5);
  QVERIFY(!Checked(6));
  {
    // The right button may open the job menu: it is closed unused.
    WhenShown close("menuJob", [](QWidget* menu) { menu->close(); });
    PressCell(6, 1, Qt::RightButton);
  }
  QVERIFY(!Checked(6));
  QVERIFY(m_farm.ClearRequests());
  Click("btnPause");
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/stop").size(), 1, REPLY_TIMEOUT);
  QJsonObject fields = m_farm.Requests("/api/job/stop").first().toObject().value("fields").toObject();
  QCOMPARE(fields.value("id[0]").toString(), QStringLiteral("10007"));
  QVERIFY(!fields.contains("id[1]"));
  QTRY_COMPARE_WITH_TIMEOUT(Cell(7, 4), QStringLiteral("Pause"), REPLY_TIMEOUT);

  // Check-all: the page's twenty ids in row order.
  auto* all = W<QCheckBox>("chkCheckAll");
  QTest::mouseClick(all, Qt::LeftButton, Qt::NoModifier, QPoint(4, all->height() / 2));
  for (int nRow = 0; nRow < 20; ++nRow)
    QVERIFY2(Checked(nRow), qPrintable(QString::number(nRow)));
  VNSaveArtefact(MainWindow(), QStringLiteral("joblist-check-all"));
  QVERIFY(m_farm.ClearRequests());
  Click("btnRecover");
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/recover").size(), 1, REPLY_TIMEOUT);
  fields = m_farm.Requests("/api/job/recover").first().toObject().value("fields").toObject();
  for (int nRow = 0; nRow < 20; ++nRow)
    QCOMPARE(fields.value(QStringLiteral("id[%1]").arg(nRow)).toString(),
             QStringLiteral("10%1").arg(nRow, 3, 10, QLatin1Char('0')));
  QVERIFY(!fields.contains("id[20]"));
  QTRY_VERIFY_WITH_TIMEOUT(!all->isChecked() && !Checked(0), REPLY_TIMEOUT);

  // Row 8 checked, the menu opened on row 5, which is not (its second press
  // unchecks it): the reset goes to row 5's job alone.
  QTRY_COMPARE_WITH_TIMEOUT(JobListRequests().size(), 1, REPLY_TIMEOUT);
  PressCell(8, 1);
  PressCell(5, 2);
  PressCell(5, 2);
  QVERIFY(Checked(8));
  QVERIFY(!Checked(5));
  QVERIFY(m_farm.ClearRequests());
  {
    WhenShown reset("menuJob", [](QWidget* menu) { ClickAction(menu, "Reset failed frames"); });
    ContextMenuAt(Table()->viewport(), Table()->visualItemRect(Table()->item(5, 1)).center());
    QTRY_VERIFY_WITH_TIMEOUT(reset.bDone, REPLY_TIMEOUT);
  }
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/frame/resetfailed").size(), 1, REPLY_TIMEOUT);
  fields = m_farm.Requests("/api/frame/resetfailed").first().toObject().value("fields").toObject();
  QCOMPARE(fields.value("id").toString(), QStringLiteral("10005"));
  QCOMPARE(fields.value("username").toString(), QStringLiteral("demo"));
  QVERIFY(!fields.value("token").toString().isEmpty());
  // Its answer refreshes the page.
  QTRY_COMPARE_WITH_TIMEOUT(JobListRequests().size(), 1, REPLY_TIMEOUT);

  // A press below the rows opens no menu (the menu would hold the call
  // until it closed).
  Table()->setRowCount(3);
  WhenShown none("menuJob", [](QWidget* menu) { menu->close(); });
  ContextMenuAt(Table()->viewport(), QPoint(10, Table()->viewport()->height() - 2));
  QVERIFY(!none.bDone);
}

// The panel sends exactly the chosen conditions for page 1 and closes; Reset
// empties the inputs and keeps the ranges; nothing chosen sends "{}". A
// project list that arrives later refills the project box, keeping the choice.
void tst_JobList::search()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  // The list of the sign-in reaches the box.
  QTRY_COMPARE_WITH_TIMEOUT(S<QComboBox>("cmbProjectName")->count(), 3, REPLY_TIMEOUT);
  QCOMPARE(S<QComboBox>("cmbProjectName")->itemText(2), QStringLiteral("Feature"));

  Click("btnSearch");
  QWidget* panel = TopLevel("VNSearchForm");
  QVERIFY(panel);
  QTRY_VERIFY(panel->isVisible());
  QTest::keyClicks(S<QLineEdit>("lneJobId"), " 5 ");
  QTest::keyClicks(S<QLineEdit>("lneJobName"), "scene_047");
  auto pick = [](const char* box, const QString& strText) {
    QComboBox* combo = S<QComboBox>(box);
    const int nIndex = combo->findText(strText);
    QVERIFY2(nIndex > 0, qPrintable(strText));
    combo->setCurrentIndex(nIndex);
  };
  pick("cmbJobStatus", "Running");
  pick("cmbJobType", "Maya 2018");
  pick("cmbProjectName", "Feature");
  pick("cmbBusinessType", "Still Image");
  QVERIFY(!S<QDateTimeEdit>("dteEndTimeLower")->isEnabled());
  QTest::mouseClick(S<QCheckBox>("checkBox_endTimeRange"), Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
  QVERIFY(S<QDateTimeEdit>("dteEndTimeLower")->isEnabled());
  QVERIFY(!S<QDateTimeEdit>("dteStartTimeLower")->isEnabled());
  S<QDateTimeEdit>("dteEndTimeLower")->setDateTime(QDateTime(QDate(2026, 1, 3), QTime(0, 0)));
  S<QDateTimeEdit>("dteEndTimeUpper")->setDateTime(QDateTime(QDate(2026, 1, 3), QTime(23, 59, 59)));
  VNSaveArtefact(panel, QStringLiteral("search-panel"));

  QVERIFY(m_farm.ClearRequests());
  QTest::mouseClick(S<QAbstractButton>("btnSearchJob"), Qt::LeftButton);
  QVERIFY(!panel->isVisible());
  QTRY_COMPARE_WITH_TIMEOUT(JobListRequests().size(), 1, REPLY_TIMEOUT);
  QJsonObject fields = JobListRequests().first().toObject().value("fields").toObject();
  QCOMPARE(fields.value("page").toString(), QStringLiteral("1"));
  QCOMPARE(Json(fields.value("conditions")),
           (QJsonObject{{"job_increasement", "5"},
                        {"job_name", "scene_047"},
                        {"job_type", "Maya2018@Maya 2018"},
                        {"status", "1"},
                        {"pool_id", "pool-2"},
                        {"job_business_type", "1"},
                        {"end_min_time", "2026-01-03 00:00:00"},
                        {"end_max_time", "2026-01-03 23:59:59"}}));
  QTRY_COMPARE_WITH_TIMEOUT(Table()->rowCount(), 1, REPLY_TIMEOUT);
  QCOMPARE(Cell(0, 0), QStringLiteral("5"));
  QCOMPARE(PageButtons(), (QStringList{"btnPrePage", "1", "btnNextPage"}));
  VNSaveArtefact(MainWindow(), QStringLiteral("search-result"));

  // The end range alone: the jobs that ended on 2 January.
  Click("btnSearch");
  QTest::mouseClick(S<QAbstractButton>("btnReset"), Qt::LeftButton);
  QVERIFY(S<QLineEdit>("lneJobId")->text().isEmpty());
  QVERIFY(S<QLineEdit>("lneJobName")->text().isEmpty());
  for (const char* box : {"cmbJobType", "cmbJobStatus", "cmbProjectName", "cmbBusinessType"})
    QCOMPARE(S<QComboBox>(box)->currentIndex(), 0);
  QVERIFY(S<QCheckBox>("checkBox_endTimeRange")->isChecked());
  QCOMPARE(S<QDateTimeEdit>("dteEndTimeLower")->text(), QStringLiteral("2026-01-03 00:00:00"));
  S<QDateTimeEdit>("dteEndTimeLower")->setDateTime(QDateTime(QDate(2026, 1, 2), QTime(0, 0)));
  S<QDateTimeEdit>("dteEndTimeUpper")->setDateTime(QDateTime(QDate(2026, 1, 2), QTime(23, 59, 59)));
  QVERIFY(m_farm.ClearRequests());
  QTest::mouseClick(S<QAbstractButton>("btnSearchJob"), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(JobListRequests().size(), 1, REPLY_TIMEOUT);
  fields = JobListRequests().first().toObject().value("fields").toObject();
  QCOMPARE(Json(fields.value("conditions")),
           (QJsonObject{{"end_min_time", "2026-01-02 00:00:00"}, {"end_max_time", "2026-01-02 23:59:59"}}));
  // Every fourth job but number 5: 25 of them, on two pages.
  QTRY_COMPARE_WITH_TIMEOUT(PageButtons(), (QStringList{"btnPrePage", "1", "2", "btnNextPage"}), REPLY_TIMEOUT);
  QCOMPARE(Cell(0, 0), QStringLiteral("1"));
  QCOMPARE(Cell(1, 0), QStringLiteral("9"));

  // Nothing chosen and no range: an empty object.
  Click("btnSearch");
  QTest::mouseClick(S<QCheckBox>("checkBox_endTimeRange"), Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
  QVERIFY(m_farm.ClearRequests());
  QTest::mouseClick(S<QAbstractButton>("btnSearchJob"), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(JobListRequests().size(), 1, REPLY_TIMEOUT);
  fields = JobListRequests().first().toObject().value("fields").toObject();
  QVERIFY(QJsonDocument::fromJson(fields.value("conditions").toString().toUtf8()).isObject());
  QCOMPARE(Json(fields.value("conditions")), QJsonObject());
  QTRY_COMPARE_WITH_TIMEOUT(Table()->rowCount(), 20, REPLY_TIMEOUT);

  // A later project list refills the box and keeps the choice while it is listed.
  pick("cmbProjectName", "Feature");
  QJsonArray accounts = m_farm.State().value("accounts").toArray();
  QJsonObject demo = accounts.first().toObject();
  demo.insert("projects", QJsonArray{QJsonObject{{"project_pool", "pool-3"}, {"project_name", "Trailer"}},
                                     QJsonObject{{"project_pool", "pool-2"}, {"project_name", "Feature"}}});
  accounts[0] = demo;
  QVERIFY(m_farm.SetState(QJsonObject{{"accounts", accounts}}));
  QMetaObject::invokeMethod(Window(), "GetProjectList");
  QTRY_COMPARE_WITH_TIMEOUT(S<QComboBox>("cmbProjectName")->itemText(1), QStringLiteral("Trailer"), REPLY_TIMEOUT);
  QCOMPARE(S<QComboBox>("cmbProjectName")->count(), 3);
  QCOMPARE(S<QComboBox>("cmbProjectName")->currentText(), QStringLiteral("Feature"));
  QCOMPARE(S<QLineEdit>("lneJobId")->text(), QString());
  demo.insert("projects", QJsonArray{QJsonObject{{"project_pool", "pool-3"}, {"project_name", "Trailer"}}});
  accounts[0] = demo;
  QVERIFY(m_farm.SetState(QJsonObject{{"accounts", accounts}}));
  QMetaObject::invokeMethod(Window(), "GetProjectList");
  QTRY_COMPARE_WITH_TIMEOUT(S<QComboBox>("cmbProjectName")->count(), 2, REPLY_TIMEOUT);
  QCOMPARE(S<QComboBox>("cmbProjectName")->currentIndex(), 0);
  // A refused list leaves the box as it is.
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/project/list"}, {"mode", "ret"}, {"ret", 500}}));
  auto* web = rig.Framework().Service<VNCommunicationInterface>("VNCommunicationInterface");
  VNThreadSignalSpy projects(web, SIGNAL(ProjectListResponse(int, QVariantMap)));
  QMetaObject::invokeMethod(Window(), "GetProjectList");
  QVERIFY(VNWaitForSignal(projects, REPLY_TIMEOUT));
  QCoreApplication::processEvents();
  QCOMPARE(S<QComboBox>("cmbProjectName")->count(), 2);
}

// The job-state page filters by state and shows view 0; "All" drops the
// state, a sort and a search; a group filters by its id and is remembered.
void tst_JobList::navigation()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  QListWidget* states = W<QListWidget>("lstJobStatus");
  QVERIFY(states);
  QCOMPARE(Texts(states), (QStringList{"All", "Finished", "Running", "Waitting", "Failed"}));
  auto lastConditions = [this] {
    return Json(JobListRequests().last().toObject().value("fields").toObject().value("conditions"));
  };

  W<QTabWidget>("tbwContainer")->setCurrentIndex(1);
  QVERIFY(m_farm.ClearRequests());
  ClickItem(states, "Running");
  QCOMPARE(W<QTabWidget>("tbwContainer")->currentIndex(), 0);
  QTRY_VERIFY_WITH_TIMEOUT(!JobListRequests().isEmpty(), REPLY_TIMEOUT);
  QTRY_COMPARE_WITH_TIMEOUT(lastConditions(), (QJsonObject{{"status", 1}}), REPLY_TIMEOUT);
  QCOMPARE(JobListRequests().last().toObject().value("fields").toObject().value("page").toString(),
           QStringLiteral("1"));
  // Jobs 1, 4, 7, ... run: 34 of them.
  QTRY_COMPARE_WITH_TIMEOUT(Cell(0, 0), QStringLiteral("2"), REPLY_TIMEOUT);
  QCOMPARE(Cell(1, 0), QStringLiteral("5"));
  VNSaveArtefact(MainWindow(), QStringLiteral("navigation-running"));

  // A sort, then "All": neither the state nor the sort stays.
  ClickHeader(1);
  QTRY_VERIFY_WITH_TIMEOUT(JobListRequests().last().toObject().value("fields").toObject().contains("sort"),
                           REPLY_TIMEOUT);
  QVERIFY(m_farm.ClearRequests());
  ClickItem(states, "All");
  QTRY_COMPARE_WITH_TIMEOUT(JobListRequests().size(), 1, REPLY_TIMEOUT);
  QCOMPARE(lastConditions(), QJsonObject());
  QVERIFY(!JobListRequests().last().toObject().value("fields").toObject().contains("sort"));
  QTRY_COMPARE_WITH_TIMEOUT(Cell(0, 0), QStringLiteral("1"), REPLY_TIMEOUT);

  // The Group page lists the service's groups, in no set order.
  auto* toolBox = W<QToolBox>("tbxNavigation");
  QVERIFY(toolBox);
  const QList<QAbstractButton*> pages = toolBox->findChildren<QAbstractButton*>("qt_toolbox_toolboxbutton");
  QCOMPARE(pages.size(), 4);
  QTest::mouseClick(pages.at(3), Qt::LeftButton);
  QCOMPARE(toolBox->currentIndex(), 3);
  QStringList groups = Texts(GroupList());
  groups.sort();
  QCOMPARE(groups, (QStringList{"Comp", "Lighting"}));

  QVERIFY(m_farm.ClearRequests());
  ClickItem(GroupList(), "Comp");
  QTRY_COMPARE_WITH_TIMEOUT(JobListRequests().size(), 1, REPLY_TIMEOUT);
  QCOMPARE(lastConditions(), (QJsonObject{{"job_tag", "g2"}}));
  QCOMPARE(W<QLabel>("lblProjectV")->text(), QStringLiteral("Comp"));
  QCOMPARE(W<QLabel>("lblProject")->text(), QStringLiteral("Group"));
  QTRY_COMPARE_WITH_TIMEOUT(Table()->rowCount(), 5, REPLY_TIMEOUT);
  QCOMPARE(Cell(0, 0), QStringLiteral("11"));
  QTRY_COMPARE_WITH_TIMEOUT(QSettings(rig.UsersFile(), QSettings::IniFormat).value("vns.account.demo/groupid").toString(),
                            QStringLiteral("g2"), REPLY_TIMEOUT);
  VNSaveArtefact(MainWindow(), QStringLiteral("navigation-group"));

  // Back from another view, the Group page's filter still holds.
  W<QTabWidget>("tbwContainer")->setCurrentIndex(1);
  QVERIFY(m_farm.ClearRequests());
  W<QTabWidget>("tbwContainer")->setCurrentIndex(0);
  QTRY_COMPARE_WITH_TIMEOUT(JobListRequests().size(), 1, REPLY_TIMEOUT);
  QCOMPARE(lastConditions(), (QJsonObject{{"job_tag", "g2"}}));
}

// Groups are added from the context menu with a name that is new, not blank;
// deleting one asks for the list again and clears the filter.
void tst_JobList::groups()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  auto* toolBox = W<QToolBox>("tbxNavigation");
  QTest::mouseClick(toolBox->findChildren<QAbstractButton*>("qt_toolbox_toolboxbutton").at(3), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(GroupList()->count(), 2, REPLY_TIMEOUT);
  // The account panel's group row shows the group the list is filtered by,
  // and is left out while there is none.
  QVERIFY(!W<QLabel>("lblProject")->isVisible() && !W<QLabel>("lblProjectV")->isVisible());
  ClickItem(GroupList(), "Comp");
  QTRY_COMPARE_WITH_TIMEOUT(Table()->rowCount(), 5, REPLY_TIMEOUT);
  QVERIFY(W<QLabel>("lblProject")->isVisible() && W<QLabel>("lblProjectV")->isVisible());
  QCOMPARE(W<QLabel>("lblProjectV")->y(), W<QLabel>("lblProject")->y());

  // Add: the menu, a name, Ok.
  QVERIFY(m_farm.ClearRequests());
  auto addGroup = [](std::function<void(QWidget*)> type) {
    WhenShown dialog("VNInputDialogForm", type);
    WhenShown menu("menuGroup", [](QWidget* shown) { ClickAction(shown, "actAddGroup"); });
    ContextMenuAt(GroupList()->viewport(), QPoint(5, GroupList()->viewport()->height() - 5));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.bDone, REPLY_TIMEOUT);
  };
  addGroup([](QWidget* dialog) {
    VNSaveArtefact(dialog, QStringLiteral("group-input"));
    TypeGroupName(dialog, QStringLiteral("  Final  "));
  });
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/createtag").size(), 1, REPLY_TIMEOUT);
  QCOMPARE(m_farm.Requests("/api/job/createtag").first().toObject().value("fields").toObject().value("tag").toString(),
           QStringLiteral("Final"));
  QTRY_COMPARE_WITH_TIMEOUT(GroupList()->count(), 3, REPLY_TIMEOUT);
  QCOMPARE(GroupList()->item(0)->text(), QStringLiteral("Final"));
  QVERIFY(!InputDialog()->isVisible());
  QCOMPARE(W<QLabel>("lblProjectV")->text(), QStringLiteral("Comp"));

  // A known name and a blank name are refused; the dialog stays open.
  struct Refusal {
    QString strName;
    QString strMessage;
  };
  for (const Refusal& refusal : {Refusal{"Comp", "Group Comp exists !"}, Refusal{"   ", QString()}}) {
    BoxClicker ok("btnMessageBox_1");
    bool bStillOpen = false;
    addGroup([&](QWidget* dialog) {
      TypeGroupName(dialog, refusal.strName);
      bStillOpen = dialog->isVisible();
      QTest::mouseClick(Child<QAbstractButton>(dialog, "btnCancel"), Qt::LeftButton);
    });
    QVERIFY2(bStillOpen, qPrintable(refusal.strName));
    // The message box is queued: it shows after the dialog's click returns.
    if (!refusal.strMessage.isEmpty()) {
      QTRY_COMPARE_WITH_TIMEOUT(ok.texts.size(), 1, REPLY_TIMEOUT);
      QVERIFY2(ok.texts.first().contains(refusal.strMessage), qPrintable(ok.texts.first()));
    }
  }
  QCOMPARE(m_farm.Requests("/api/job/createtag").size(), 1);
  // A name that differs in case only is a new group.
  addGroup([](QWidget* dialog) { TypeGroupName(dialog, QStringLiteral("comp")); });
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/createtag").size(), 2, REPLY_TIMEOUT);
  QTRY_COMPARE_WITH_TIMEOUT(GroupList()->count(), 4, REPLY_TIMEOUT);
  VNSaveArtefact(MainWindow(), QStringLiteral("groups-added"));

  // A refused add says so and changes nothing.
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/createtag"}, {"mode", "ret"}, {"ret", 500}}));
  {
    BoxClicker ok("btnMessageBox_1");
    addGroup([](QWidget* dialog) { TypeGroupName(dialog, QStringLiteral("Extra")); });
    QTRY_COMPARE_WITH_TIMEOUT(ok.texts.size(), 1, REPLY_TIMEOUT);
    QVERIFY2(ok.texts.first().contains("Add group failed"), qPrintable(ok.texts.first()));
  }
  QCOMPARE(GroupList()->count(), 4);
  QVERIFY(m_farm.ClearFaults());

  // Delete the picked group: the list is asked for again, the filter and the
  // remembered id go.
  QVERIFY(m_farm.ClearRequests());
  GroupList()->setCurrentItem(GroupList()->findItems("Comp", Qt::MatchExactly).first());
  {
    WhenShown menu("menuGroup", [](QWidget* shown) { ClickAction(shown, "actDeleteGroup"); });
    ContextMenuAt(GroupList()->viewport(), QPoint(5, 5));
    QTRY_VERIFY_WITH_TIMEOUT(menu.bDone, REPLY_TIMEOUT);
  }
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/deletetag").size(), 1, REPLY_TIMEOUT);
  QCOMPARE(m_farm.Requests("/api/job/deletetag").first().toObject().value("fields").toObject().value("tag").toString(),
           QStringLiteral("g2"));
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/tags").size(), 1, REPLY_TIMEOUT);
  QTRY_COMPARE_WITH_TIMEOUT(JobListRequests().size(), 1, REPLY_TIMEOUT);
  QCOMPARE(Json(JobListRequests().first().toObject().value("fields").toObject().value("conditions")), QJsonObject());
  QTRY_COMPARE_WITH_TIMEOUT(Table()->rowCount(), 20, REPLY_TIMEOUT);
  QTRY_COMPARE_WITH_TIMEOUT(GroupList()->count(), 3, REPLY_TIMEOUT);
  QVERIFY(!W<QLabel>("lblProject")->isVisible());
  QVERIFY(GroupList()->findItems("Comp", Qt::MatchExactly).isEmpty());
  QCOMPARE(W<QLabel>("lblProjectV")->text(), QString());
  QCOMPARE(QSettings(rig.UsersFile(), QSettings::IniFormat).value("vns.account.demo/groupid").toString(), QString());
  VNSaveArtefact(MainWindow(), QStringLiteral("groups-deleted"));
}

// A page longer than asked for and a name of 100,000 characters: the table
// takes the twenty rows asked for, and the name's cell and tool tip hold a
// cut of it that a table can lay out at once.
void tst_JobList::oversizedPage()
{
  QJsonObject seed = Seed();
  QJsonArray jobs = seed.value("jobs").toArray();
  QJsonObject first = jobs.first().toObject();
  const QString strName = QStringLiteral("long_name_") + QString(100000, QLatin1Char('x'));
  first.insert("job_name", strName);
  jobs.replace(0, first);
  seed.insert("jobs", jobs);
  QVERIFY(m_farm.Reset(seed));
  QVERIFY(m_farm.AddFault({{"path", "/api/job/list"}, {"mode", "fields"}, {"fields", QJsonObject{{"pageSize", 25}}}}));

  VNSignInRig rig(m_farm);
  QVERIFY(VNZqClientFixture::SignedIn(m_farm, rig));
  QTRY_VERIFY_WITH_TIMEOUT(Table() && Table()->rowCount() > 0, REPLY_TIMEOUT);
  QCOMPARE(Table()->rowCount(), 20);
  QCOMPARE(Cell(19, 0), QStringLiteral("20"));
  QCOMPARE(PageButtons(), (QStringList{"btnPrePage", "1", "2", "3", "4", "5", "btnNextGroup", "btnNextPage"}));

  QTableWidgetItem* name = Table()->item(0, 1);
  QVERIFY2(name->text().size() <= 256, qPrintable(QString::number(name->text().size())));
  QVERIFY(name->text().startsWith("long_name_xxx"));
  QVERIFY2(name->toolTip().size() <= 1024, qPrintable(QString::number(name->toolTip().size())));
  QVERIFY(name->toolTip().size() > name->text().size());
  QVERIFY(strName.startsWith(name->toolTip().chopped(1)));
  QCOMPARE(Cell(1, 1), JobName(1));
  VNSaveArtefact(MainWindow(), QStringLiteral("joblist-oversized-page"));
}

// Page 2's reply, held by the service, arrives after page 3's: page 3's rows
// stay under the checked button "3".
void tst_JobList::latePageReply()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  auto* web = rig.Framework().Service<VNCommunicationInterface>("VNCommunicationInterface");
  QVERIFY(web);
  VNThreadSignalSpy replies(web, SIGNAL(JobListResponse(int, QVariantMap)));
  // Held until page 3 shows, however long that takes: a fixed delay ran out
  // first on a loaded machine, and page 2's answer was then no late one.
  QVERIFY(m_farm.AddFault({{"path", "/api/job/list"},
                           {"mode", "delay"},
                           {"delay_ms", 60000},
                           {"until_cleared", true},
                           {"times", 1}}));
  QVERIFY(m_farm.ClearRequests());

  Click("btnPageTwo");
  QTRY_COMPARE_WITH_TIMEOUT(JobListRequests().size(), 1, REPLY_TIMEOUT);
  QCOMPARE(JobListRequests().first().toObject().value("fields").toObject().value("page").toString(),
           QStringLiteral("2"));
  Click("btnPageThree");
  QVERIFY(Shows(2, 41));
  QCOMPARE(CheckedPage(), QStringLiteral("3"));
  QCOMPARE(replies.Count(), 1);

  // The held reply comes; the window's queued slot runs with the next events.
  QVERIFY(m_farm.ClearFaults());
  QVERIFY(VNWaitForSignal(replies, REPLY_TIMEOUT, 2));
  QCOMPARE(replies.At(1).at(1).toMap().value("data").toMap().value("list").toList().value(0).toMap().value(
               "job_increasement"),
           QVariant("21"));
  QCoreApplication::processEvents();
  QCOMPARE(Cell(0, 0), QStringLiteral("41"));
  QCOMPARE(Table()->rowCount(), 20);
  QCOMPARE(CheckedPage(), QStringLiteral("3"));
  VNSaveArtefact(MainWindow(), QStringLiteral("joblist-late-page-reply"));
}

// A service slower than the refresh: every reply comes after the next tick
// would have asked again. The page still follows the service, and the ticks
// pile nothing up there: while the page's last request is unanswered, a tick
// asks nothing.
void tst_JobList::slowService()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  QTimer* timer = Window()->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).value(1);
  QVERIFY(timer && timer->isActive());
  QCOMPARE(timer->interval(), qEnvironmentVariableIntValue("VNS_ZQCLIENT_JOBLIST_MS"));
  auto* web = rig.Framework().Service<VNCommunicationInterface>("VNCommunicationInterface");
  QVERIFY(web);
  // Four ticks long and longer than the communication service's own pace
  // (at which it sends the newest job-list request), so that asking at
  // every tick would have several requests out at once.
  QVERIFY(m_farm.AddFault({{"path", "/api/job/list"}, {"mode", "delay"}, {"delay_ms", 1200}}));
  VNThreadSignalSpy replies(web, SIGNAL(JobListResponse(int, QVariantMap)));
  QVERIFY(m_farm.ClearRequests());

  // The job in the first row changes at the service.
  const QString strNumber = Cell(0, 0);
  QJsonArray jobs = m_farm.State().value("jobs").toArray();
  for (int nJob = 0; nJob < jobs.size(); ++nJob) {
    QJsonObject job = jobs.at(nJob).toObject();
    if (job.value("job_increasement").toString() == strNumber) {
      job.insert("job_name", "renamed while slow");
      jobs.replace(nJob, job);
    }
  }
  QVERIFY(m_farm.SetState(QJsonObject{{"jobs", jobs}}));

  // At each reply, no more than one request is still out: the one the next
  // tick asked for at most.
  for (int nReply = 1; nReply <= 4; ++nReply) {
    QVERIFY(VNWaitForSignal(replies, REPLY_TIMEOUT, nReply));
    const int nAsked = JobListRequests().size();
    QVERIFY2(nAsked <= replies.Count() + 1, qPrintable(QStringLiteral("%1 requests, %2 replies")
                                                            .arg(nAsked)
                                                            .arg(replies.Count())));
  }
  QTRY_COMPARE_WITH_TIMEOUT(Cell(0, 1), QStringLiteral("renamed while slow"), REPLY_TIMEOUT);
  QCOMPARE(Cell(0, 0), strNumber);
  QCOMPARE(Table()->rowCount(), 20);
}

void tst_JobList::numbers_data()
{
  QTest::addColumn<QJsonValue>("total");
  QTest::addColumn<QJsonObject>("counts");  // the four frame counts of the one job
  QTest::addColumn<QStringList>("buttons");
  QTest::addColumn<QString>("frames");      // the frames cell

  const QStringList one{"btnPrePage", "1", "btnNextPage"};
  const QStringList many{"btnPrePage", "1", "2", "3", "4", "5", "btnNextGroup", "btnNextPage"};
  const QJsonObject plain{
      {"job_frame_assigned", 2}, {"job_frame_finished", 3}, {"job_frame_failed", 1}, {"job_frame_left", 4}};
  const QJsonObject texts{
      {"job_frame_assigned", "2"}, {"job_frame_finished", " 3 "}, {"job_frame_failed", "1"}, {"job_frame_left", "4.0"}};
  QTest::newRow("numbers") << QJsonValue(45) << plain << QStringList{"btnPrePage", "1", "2", "3", "btnNextPage"}
                           << "10/ 3/ 2/ 1/ 4";
  QTest::newRow("numeric texts") << QJsonValue("45") << texts
                                 << QStringList{"btnPrePage", "1", "2", "3", "btnNextPage"} << "10/ 3/ 2/ 1/ 4";
  QTest::newRow("total 2^31 - 19") << QJsonValue(2147483629.0) << plain << many << "10/ 3/ 2/ 1/ 4";
  QTest::newRow("total past 32 bits") << QJsonValue(3000000000.0) << plain << many << "10/ 3/ 2/ 1/ 4";
  QTest::newRow("total past 32 bits, as text") << QJsonValue("3000000000") << plain << many << "10/ 3/ 2/ 1/ 4";
  QTest::newRow("counts past 32 bits")
      << QJsonValue(1)
      << QJsonObject{{"job_frame_assigned", 2147483647.0},
                     {"job_frame_finished", 2147483647.0},
                     {"job_frame_failed", 0},
                     {"job_frame_left", 3000000000.0}}
      << one << "7294967294/ 2147483647/ 2147483647/ 0/ 3000000000";
  QTest::newRow("negatives refused")
      << QJsonValue(-40)
      << QJsonObject{{"job_frame_assigned", -2147483648.0}, {"job_frame_finished", 3}, {"job_frame_failed", "-1"},
                     {"job_frame_left", 4}}
      << one << "7/ 3/ 0/ 0/ 4";
  QTest::newRow("no numbers")
      << QJsonValue("many")
      << QJsonObject{{"job_frame_assigned", "two"}, {"job_frame_finished", 3}, {"job_frame_failed", QJsonArray{1}},
                     {"job_frame_left", true}}
      << one << "3/ 3/ 0/ 0/ 0";
}

// Totals and frame counts as numbers or numeric texts, past 32 bits or
// negative: the page buttons and the frames cell read them in 64 bits, and
// the next refresh asks for a page that exists.
void tst_JobList::numbers()
{
  QFETCH(QJsonValue, total);
  QFETCH(QJsonObject, counts);
  QFETCH(QStringList, buttons);
  QFETCH(QString, frames);
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));

  QJsonObject job{{"job_id", "777"}, {"job_increasement", "777"}, {"job_name", "counted"}, {"job_status", 1}};
  for (auto it = counts.begin(); it != counts.end(); ++it)
    job.insert(it.key(), it.value());
  const QJsonObject body{{"ret", 200}, {"data", QJsonObject{{"list", QJsonArray{job}}, {"total", total}}}};
  QVERIFY(m_farm.AddFault({{"path", "/api/job/list"}, {"mode", "json"}, {"body", body}, {"times", 1}}));
  QMetaObject::invokeMethod(Window(), "RefreshJobList");
  QTRY_COMPARE_WITH_TIMEOUT(Table()->rowCount(), 1, REPLY_TIMEOUT);
  QCOMPARE(Cell(0, 0), QStringLiteral("777"));
  QCOMPARE(Cell(0, 3), frames);
  QCOMPARE(PageButtons(), buttons);
  QCOMPARE(CheckedPage(), QStringLiteral("1"));

  QVERIFY(m_farm.ClearRequests());
  QMetaObject::invokeMethod(Window(), "RefreshJobList");
  QTRY_COMPARE_WITH_TIMEOUT(JobListRequests().size(), 1, REPLY_TIMEOUT);
  QCOMPARE(JobListRequests().first().toObject().value("fields").toObject().value("page").toString(),
           QStringLiteral("1"));
  QTRY_COMPARE_WITH_TIMEOUT(Table()->rowCount(), 20, REPLY_TIMEOUT);
}

// The search panel's default range ends when the panel opens: a job
// submitted since the client started is found. A time the user set stays.
void tst_JobList::searchRangeEndsNow()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  // Time passes after the window was built: at the displayed second's
  // precision, a second at least.
  QTest::qWait(1100);
  const QDateTime submitted = QDateTime::currentDateTime();
  QJsonArray jobs = m_farm.State().value("jobs").toArray();
  jobs.append(QJsonObject{{"job_id", "9001"},
                          {"job_increasement", "9001"},
                          {"job_name", "fresh"},
                          {"job_submit_time", submitted.toString("yyyy-MM-dd hh:mm:ss")},
                          {"job_status", 0}});
  QVERIFY(m_farm.SetState(QJsonObject{{"jobs", jobs}}));

  Click("btnSearch");
  QWidget* panel = TopLevel("VNSearchForm");
  QTRY_VERIFY(panel->isVisible());
  QVERIFY2(S<QDateTimeEdit>("dteStartTimeUpper")->text() >= submitted.toString("yyyy-MM-dd hh:mm:ss"),
           qPrintable(S<QDateTimeEdit>("dteStartTimeUpper")->text()));
  QCOMPARE(S<QDateTimeEdit>("dteStartTimeLower")->dateTime(),
           QDateTime(QDate::currentDate().addDays(-7), QTime(0, 0)));
  QTest::mouseClick(S<QCheckBox>("checkBox_startTimeRange"), Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
  VNSaveArtefact(panel, QStringLiteral("search-range-now"));
  QVERIFY(m_farm.ClearRequests());
  QTest::mouseClick(S<QAbstractButton>("btnSearchJob"), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(JobListRequests().size(), 1, REPLY_TIMEOUT);
  auto listed = [] {
    for (int nRow = 0; nRow < Table()->rowCount(); ++nRow) {
      if (Cell(nRow, 0) == QLatin1String("9001"))
        return true;
    }
    return false;
  };
  QTRY_VERIFY_WITH_TIMEOUT(listed(), REPLY_TIMEOUT);

  // A set upper time stays at the next opening; the untouched lower one
  // follows the day.
  Click("btnSearch");
  const QDateTime set(QDate(2026, 1, 5), QTime(12, 0));
  S<QDateTimeEdit>("dteStartTimeUpper")->setDateTime(set);
  QTest::mouseClick(S<QAbstractButton>("btnCloseSearch"), Qt::LeftButton);
  QTRY_VERIFY(!panel->isVisible());
  Click("btnSearch");
  QTRY_VERIFY(panel->isVisible());
  QCOMPARE(S<QDateTimeEdit>("dteStartTimeUpper")->dateTime(), set);
  QCOMPARE(S<QDateTimeEdit>("dteStartTimeLower")->dateTime(),
           QDateTime(QDate::currentDate().addDays(-7), QTime(0, 0)));
}

QTEST_MAIN(tst_JobList)
#include "tst_joblist.moc"
