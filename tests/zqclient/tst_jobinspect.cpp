#include "vns_artefact.h"
#include "vns_communicationinterface.h"
#include "vns_farmservice.h"
#include "vns_signalwait.h"
#include "vns_signinrig.h"
#include "vns_uiloaderinterface.h"
#include "vns_zqclientfixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

using namespace VNSignInUi;
using namespace VNZqClientFixture;

namespace {

const QString DETAIL_JOB = QStringLiteral("20001");
const QString FRAMES_JOB = QStringLiteral("20002");
// 2026-01-01 00:00:00 UTC.
const qint64 REAL_TIME = 1767225600;

QJsonObject Job(const QString& strId, int nStatus, const QJsonObject& extra = QJsonObject())
{
  QJsonObject job{{"job_id", strId}, {"job_status", nStatus}, {"job_type", "Maya2018"}};
  for (auto it = extra.begin(); it != extra.end(); ++it)
    job.insert(it.key(), it.value());
  return job;
}

QJsonObject DetailOf(const QString& strRender, bool bPreRender)
{
  return QJsonObject{{"renderType", "Maya2018"},
                     {"jobName", "shot_010"},
                     {"sceneFile", "/studio_12/proj/scenes/shot_010.ma"},
                     {"render", strRender},
                     {"layer", ""},
                     {"imageFormat", "exr"},
                     {"imageSize", "1920*1080"},
                     {"filenamePrefix", "beauty"},
                     {"average_total_time", "00:01:10"},
                     {"projectDir", "/studio_12/proj"},
                     {"outputDir", "/studio_12/proj/images"},
                     {"extension", "name.#.ext"},
                     {"poolName", "pool-1"},
                     {"frames", "1-30"},
                     {"framePadding", "4"},
                     {"camera", "shotCam"},
                     {"preRender", bPreRender},
                     {"preRenderFrames", "1,5,10"},
                     {"gpus", "2"},
                     {"total_rendering_time", "00:35:00"}};
}

// Frame i: states 0 to 6 in turn, start times 0, 1, then real ones; prices
// null, RMB, Credit and "USD" in turn.
QJsonArray Frames(int nCount)
{
  QJsonArray frames;
  for (int i = 0; i < nCount; ++i) {
    const QStringList units{"RMB", "RMB", "Credit", "USD"};
    const qint64 nStart = i == 0 ? 0 : i == 1 ? 1 : REAL_TIME + i;
    frames.append(QJsonObject{{"frame_seqid", QString::number(i + 1)},
                              {"frame_id", QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'))},
                              {"frame_requeue", QString::number(i % 3)},
                              {"frame_status", i % 7},
                              {"frame_start_time", nStart},
                              {"frame_end_time", i == 0 ? 0 : REAL_TIME + 100 + i},
                              {"total_time_str", "00:00:10"},
                              {"total_time", 10},
                              {"price", i % 4 == 0 ? QJsonValue() : QJsonValue("2")},
                              {"frame_cost_unit", units.at(i % 4)}});
  }
  return frames;
}

QJsonObject Seed(const QJsonArray& jobs)
{
  return QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}}}},
                     {"jobs", jobs}};
}

QJsonObject DefaultSeed()
{
  const QJsonObject split{{"splitRender", true}, {"splitBlock", 4}, {"splitPixel", 3}};
  return Seed({Job(DETAIL_JOB, 1, {{"detail", DetailOf("redshift", true)}, {"split", split}}),
               Job(FRAMES_JOB, 1, {{"frames", Frames(30)}})});
}

QTableWidget* Jobs()
{
  return W<QTableWidget>("twtMyRender");
}

QTableWidget* Details()
{
  return W<QTableWidget>("twtTaksDetails");
}

QTabWidget* Tabs()
{
  return W<QTabWidget>("tbwContainer");
}

int JobRow(const QString& strId)
{
  for (int nRow = 0; Jobs() && nRow < Jobs()->rowCount(); ++nRow) {
    if (Jobs()->item(nRow, 0) && Jobs()->item(nRow, 0)->data(Qt::UserRole).toString() == strId)
      return nRow;
  }
  return -1;
}

QString DetailCell(int nRow, int nColumn)
{
  QTableWidgetItem* item = Details() ? Details()->item(nRow, nColumn) : nullptr;
  return item ? item->text() : QString();
}

void Click(const char* name)
{
  QTest::mouseClick(W<QAbstractButton>(name), Qt::LeftButton);
}

void ClickBox(QTableWidget* table, int nRow)
{
  auto* box = qobject_cast<QCheckBox*>(table->cellWidget(nRow, 0));
  QVERIFY(box);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
}

// A click on a cell checks its row as well: the box is clicked only when
// it is not checked yet.
void CheckJob(const QString& strId)
{
  const int nRow = JobRow(strId);
  QVERIFY(nRow >= 0);
  auto* box = qobject_cast<QCheckBox*>(Jobs()->cellWidget(nRow, 0));
  QVERIFY(box);
  if (!box->isChecked())
    ClickBox(Jobs(), nRow);
  QVERIFY(box->isChecked());
}

void DoubleClickJob(const QString& strId)
{
  const int nRow = JobRow(strId);
  QVERIFY(nRow >= 0);
  const QRect rect = Jobs()->visualItemRect(Jobs()->item(nRow, 2));
  // A double click as the window system delivers it: a click, then the second press.
  QTest::mouseClick(Jobs()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mouseDClick(Jobs()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// A right click on a cell: the press (which selects the row), the context
// menu it asks for, the release.
void RightClickJob(int nRow)
{
  const QPoint pos = Jobs()->visualItemRect(Jobs()->item(nRow, 2)).center();
  QTest::mousePress(Jobs()->viewport(), Qt::RightButton, Qt::NoModifier, pos);
  ContextMenuAt(Jobs()->viewport(), pos);
  QTest::mouseRelease(Jobs()->viewport(), Qt::RightButton, Qt::NoModifier, pos);
}

QMenu* JobMenu()
{
  QObject* window = Window();
  return window ? window->findChild<QMenu*>(QStringLiteral("menuJob")) : nullptr;
}

QAction* MenuAction(const char* name)
{
  return JobMenu() ? JobMenu()->findChild<QAction*>(QLatin1String(name)) : nullptr;
}

QJsonObject Fields(const QJsonValue& request)
{
  return request.toObject().value("fields").toObject();
}

QStringList Keys(const QJsonObject& object)
{
  QStringList keys = object.keys();
  keys.sort();
  return keys;
}

// The page buttons with numbers that show.
QStringList PageNumbers()
{
  QStringList numbers;
  for (QAbstractButton* button : MainWindow()->findChildren<QAbstractButton*>()) {
    if (button->property("index").toInt() > 0 && button->isVisibleTo(MainWindow()))
      numbers.append(button->text());
  }
  numbers.sort();
  return numbers;
}

QJsonObject FarmJob(VNFarmService& farm, const QString& strId)
{
  for (const QJsonValue& job : farm.State().value("jobs").toArray()) {
    if (job.toObject().value("job_id").toString() == strId)
      return job.toObject();
  }
  return QJsonObject();
}

QVariant UsersValue(const QString& strFile, const QString& strKey)
{
  QSettings settings(strFile, QSettings::IniFormat);
  settings.setIniCodec("UTF-8");
  return settings.value(strKey);
}

QStringList UsersKeys(const QString& strFile, const QString& strGroup)
{
  QSettings settings(strFile, QSettings::IniFormat);
  settings.setIniCodec("UTF-8");
  settings.beginGroup(strGroup);
  QStringList keys = settings.childKeys();
  keys.sort();
  return keys;
}

// The parent-job poll's timer (a child of the dialog's object).
QTimer* ParentPoll()
{
  QObject* window = Window();
  if (!window)
    return nullptr;
  for (QObject* child : window->children()) {
    if (qstrcmp(child->metaObject()->className(), "VNSetParent") == 0)
      return child->findChild<QTimer*>();
  }
  return nullptr;
}

// Acts on the parent dialog from inside its modal loop: once it lists its
// jobs, checks the rows of the parents and clicks Ok; a dialog still open
// after Ok is closed with its own button.
struct ParentDialogDriver
{
  QStringList parents;
  // Runs at the first look at the open dialog.
  std::function<void()> atOpen;
  bool bOpened = false;
  bool bStayedOpen = false;
  int nRowsAtOpen = -1;
  int nRows = 0;
  QStringList lstShown;
  QStringList lstCosts;

  void Run(QAction* action)
  {
    Run([action] { action->trigger(); });
  }

  // open: what the user does to open the dialog.
  void Run(const std::function<void()>& open)
  {
    QTimer timer;
    int nTicks = 0;
    bool bDone = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      ++nTicks;
      QWidget* form = TopLevel("VNSetParentForm");
      if (bDone || !form || !form->isVisible())
        return;
      auto* list = form->findChild<QTableWidget*>(QStringLiteral("twtJobList"));
      if (!bOpened) {
        bOpened = true;
        nRowsAtOpen = list->rowCount();
        if (atOpen)
          atOpen();
      }
      if (list->rowCount() == 0 && nTicks < 500)
        return;
      nRows = list->rowCount();
      VNSaveArtefact(form, QStringLiteral("setparent"));
      for (int nRow = 0; nRow < list->rowCount(); ++nRow) {
        QTableWidgetItem* item = list->item(nRow, 0);
        lstShown.append(item->data(Qt::UserRole).toString());
        lstCosts.append(list->item(nRow, 5)->text());
        if (parents.contains(item->data(Qt::UserRole).toString()))
          item->setCheckState(Qt::Checked);
      }
      QTest::mouseClick(form->findChild<QAbstractButton*>(QStringLiteral("btnOkSetParent")), Qt::LeftButton);
      bStayedOpen = form->isVisible();
      bDone = true;
      if (bStayedOpen)
        QTest::mouseClick(form->findChild<QAbstractButton*>(QStringLiteral("btnCloseSetParent")), Qt::LeftButton);
    });
    timer.start(20);
    open();
  }
};

} // namespace

// View 3 (job detail and frames), the priority dialog and the parent-job
// dialog, in-process with every plugin against the farm service, signed in
// as the remembered demo account.
class tst_JobInspect : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();

  void detail();
  void frames();
  void frameListTitleFollowsTheLanguage();
  void detailLabelsFollowTheLanguage_data();
  void detailLabelsFollowTheLanguage();
  void columns_data();
  void columns();
  void frameOperations();
  void recheckAndBadReplies();
  void priority();
  void menuActsOnItsRow_data();
  void menuActsOnItsRow();
  void menuEntriesActOnCheckedOrOwnRow_data();
  void menuEntriesActOnCheckedOrOwnRow();
  void listsAreReadOnly();
  void parentJobs();
  void relations_data();
  void relations();
  void frameNumbers_data();
  void frameNumbers();
  void lateViewReplies();
  void parentListOwnRequest();
  void oversizedLists();
  void signOutForgetsTheJob_data();
  void signOutForgetsTheJob();
  void framesOfAJobTheServiceLost();

private:
  bool SignedIn(VNSignInRig& rig, const QVariantHash& mainConfig = QVariantHash());
  bool ShowsDetail(const QString& strId);
  bool RestartSignedIn(VNSignInRig& rig);
  // Job-info requests for one job (the job type of the last in *pJobType).
  int Polls(const QString& strId, QString* pJobType = nullptr);
  // The recover requests' ids, joined with "&", sorted.
  QStringList Recovered();
  // The paths of the priority, job-list and failed-frames requests in order.
  QStringList Paths();
  QJsonArray Requests(const QString& strPath) { return m_farm.Requests(strPath); }

  QTemporaryDir m_configHome;
  VNFarmService m_farm;
};

void tst_JobInspect::initTestCase()
{
  QVERIFY(m_configHome.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome.path()));
  QVERIFY2(m_farm.Start(), qPrintable(m_farm.ErrorString()));
}

void tst_JobInspect::init()
{
  QVERIFY(m_farm.Reset(DefaultSeed()));
}

void tst_JobInspect::cleanup()
{
  QVERIFY(m_farm.ClearFaults());
}

bool tst_JobInspect::SignedIn(VNSignInRig& rig, const QVariantHash& mainConfig)
{
  if (!mainConfig.isEmpty())
    VNSignInRig::Write(rig.MainConfig(), mainConfig);
  return VNZqClientFixture::SignedIn(m_farm, rig) &&
         QTest::qWaitFor([] { return Jobs() && Jobs()->rowCount() > 0; }, REPLY_TIMEOUT);
}

bool tst_JobInspect::ShowsDetail(const QString& strId)
{
  const bool bShown = QTest::qWaitFor(
      [&] {
        return Tabs()->currentIndex() == 3 && Details()->rowCount() == 11 && DetailCell(0, 1) == strId;
      },
      REPLY_TIMEOUT);
  return bShown;
}

// The fourth tab names what it holds in the language the window shows: the
// frame list, switched to Chinese and back while the job list shows, and
// still the frame list with its buttons and the user's checks when the user
// comes back to it, its titles and cells in the language shown; the job's
// settings follow too.
void tst_JobInspect::frameListTitleFollowsTheLanguage()
{
  VNSignInRig rig(m_farm);
  for (const char* qm : {"vns_en.qm", "vns_zh.qm", "zh_CN.qm"})
    QVERIFY(QFile::copy(qEnvironmentVariable("VNS_BUILD_BIN") + "/Lang/" + qm,
                        rig.Framework().ProgramFolder() + "/Lang/" + qm));
  QTranslator host;
  QVERIFY(host.load(rig.Framework().ProgramFolder() + "/Lang/vns_en.qm"));
  QCoreApplication::installTranslator(&host);
  const auto restore = qScopeGuard([&] {
    rig.Framework().Service<VNUiLoaderInterface>("VNUiLoaderInterface")->SetLanguage(QString());
    QCoreApplication::removeTranslator(&host);
  });
  QVERIFY(SignedIn(rig));
  DoubleClickJob(FRAMES_JOB);
  QVERIFY(ShowsDetail(FRAMES_JOB));
  Click("btnFrames");
  QTRY_COMPARE_WITH_TIMEOUT(Details()->rowCount(), 20, REPLY_TIMEOUT);
  auto* checked = qobject_cast<QCheckBox*>(Details()->cellWidget(0, 0));
  QVERIFY(checked);
  checked->setChecked(true);
  Tabs()->setCurrentIndex(0);
  const QStringList titles{"Frame List", QString::fromUtf8("帧列表"), "Frame List"};
  const QStringList firsts{"My Render", QString::fromUtf8("我的渲染"), "My Render"};
  // The list's title, a state and both kinds of cost follow too; the check stays.
  const QList<QStringList> cells{
      {"Frame No.", "Finished", "Waiting for settlement", "2RMB"},
      {QString::fromUtf8("帧号"), QString::fromUtf8("已完成"), QString::fromUtf8("等待结算"), QString::fromUtf8("2元")},
      {"Frame No.", "Finished", "Waiting for settlement", "2RMB"}};
  for (int nSwitch = 0; nSwitch < titles.size(); ++nSwitch) {
    if (nSwitch > 0)
      Click("btnLang");
    QTRY_COMPARE(Tabs()->tabText(0), firsts.at(nSwitch));
    QCOMPARE(Tabs()->tabText(3), titles.at(nSwitch));
    QCOMPARE((QStringList{Details()->horizontalHeaderItem(0)->text(), DetailCell(2, 2), DetailCell(0, 6),
                          DetailCell(1, 6)}),
             cells.at(nSwitch));
    QCOMPARE(Details()->item(1, 6)->toolTip(), cells.at(nSwitch).at(3));
    QCOMPARE(Details()->cellWidget(0, 0), checked);
    QVERIFY(checked->isChecked());
  }
  Tabs()->setCurrentIndex(3);
  QCOMPARE(Details()->rowCount(), 20);
  for (const char* button : {"btnSkipFrame", "btnResetFrame", "btnRefreshFrames", "btnRestartFailedFrames"})
    QVERIFY2(W<QWidget>(button)->isVisibleTo(MainWindow()), button);
  QVERIFY(!W<QWidget>("btnFrames")->isVisibleTo(MainWindow()));
  QVERIFY(Details()->horizontalHeader()->isVisible());

  // The job's settings follow as well.
  DoubleClickJob(FRAMES_JOB);
  QVERIFY(ShowsDetail(FRAMES_JOB));
  QCOMPARE(DetailCell(0, 0), QStringLiteral("Assignment Id"));
  Click("btnLang");
  QTRY_COMPARE(DetailCell(0, 0), QString::fromUtf8("作业号"));
  QCOMPARE(DetailCell(0, 1), FRAMES_JOB);
}

void tst_JobInspect::detailLabelsFollowTheLanguage_data()
{
  QTest::addColumn<QString>("strStart");  // the language the window opens in
  QTest::addColumn<QSize>("window");      // the restored window on the screen
  for (const char* start : {"vns_zh.qm", "vns_en.qm"}) {
    const QString strFrom = QLatin1String(start) == QLatin1String("vns_zh.qm") ? "Chinese to English" : "English to Chinese";
    QTest::addRow("%s, 1280 x 720", qPrintable(strFrom)) << start << QSize(1058, 600);
    QTest::addRow("%s, 1920 x 1080", qPrintable(strFrom)) << start << QSize(1420, 810);
  }
}

// The job detail met in one language and switched to the other: its labels
// take the widths of the new language, as when the detail is opened in it,
// and none of them is cut.
void tst_JobInspect::detailLabelsFollowTheLanguage()
{
  QFETCH(QString, strStart);
  QFETCH(QSize, window);
  VNSignInRig rig(m_farm);
  QVERIFY(ProvideLanguages(rig, strStart));
  // The host installs the chosen language before any plugin starts.
  QTranslator host;
  QVERIFY(host.load(rig.Framework().ProgramFolder() + "/Lang/" + strStart));
  QCoreApplication::installTranslator(&host);
  const auto restore = qScopeGuard([&] {
    rig.Framework().Service<VNUiLoaderInterface>("VNUiLoaderInterface")->SetLanguage(QString());
    QCoreApplication::removeTranslator(&host);
  });
  QVERIFY(UseShippedFont());
  QVERIFY(SignedIn(rig));
  MainWindow()->resize(window);
  QMetaObject::invokeMethod(Window(), "AdjustPageButtons");
  const bool bChinese = strStart == QLatin1String("vns_zh.qm");
  const QString strEnglish = QStringLiteral("Assignment Id");
  const QString strChinese = QString::fromUtf8("作业号");
  DoubleClickJob(DETAIL_JOB);
  QVERIFY(ShowsDetail(DETAIL_JOB));
  QCOMPARE(DetailCell(0, 0), bChinese ? strChinese : strEnglish);
  const QString strSize = QStringLiteral("%1x%2").arg(window.width()).arg(window.height());
  VNSaveArtefact(MainWindow(), QStringLiteral("detail-%1-%2").arg(strSize, bChinese ? "zh" : "en"));
  const auto widths = [] {
    QList<int> columns;
    for (int nColumn = 0; nColumn < Details()->columnCount(); ++nColumn)
      columns << Details()->columnWidth(nColumn);
    return columns;
  };

  Click("btnLang");
  QTRY_COMPARE(DetailCell(0, 0), bChinese ? strEnglish : strChinese);
  QCoreApplication::processEvents();
  VNSaveArtefact(MainWindow(), QStringLiteral("detail-%1-switched-%2").arg(strSize, bChinese ? "en" : "zh"));
  QStringList cut;
  for (const QString& strCell : CutCells(Details())) {
    if (strCell.endsWith(":0") || strCell.endsWith(":2"))
      cut << strCell + " " + Details()->item(strCell.section(':', 0, 0).toInt(), strCell.section(':', 1).toInt())->text();
  }
  QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
  const QList<int> switched = widths();
  // The same job opened afresh in the language switched to.
  Tabs()->setCurrentIndex(0);
  DoubleClickJob(DETAIL_JOB);
  QVERIFY(ShowsDetail(DETAIL_JOB));
  QCOMPARE(widths(), switched);
}

// A double click shows the job's settings in 4 x 11 cells; the renderer,
// split values and pre-render decide which pairs show.
void tst_JobInspect::detail()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  QVERIFY(!MenuAction("actSetPriority"));
  QCOMPARE(JobMenu()->actions().last()->objectName(), QStringLiteral("actSetParent"));

  QVERIFY(m_farm.ClearRequests());
  DoubleClickJob(DETAIL_JOB);
  QVERIFY(ShowsDetail(DETAIL_JOB));
  const QJsonArray requests = Requests("/api/job/info");
  QCOMPARE(requests.size(), 1);
  QCOMPARE(Keys(Fields(requests.first())), (QStringList{"id", "jobtype", "token", "username"}));
  QCOMPARE(Fields(requests.first()).value("id").toString(), DETAIL_JOB);
  QCOMPARE(Fields(requests.first()).value("jobtype").toString(), QStringLiteral("Maya2018"));
  QCOMPARE(Tabs()->tabText(3), QStringLiteral("Assignment Detail"));
  QCOMPARE(Details()->columnCount(), 4);
  QVERIFY(Details()->horizontalHeader()->isHidden());
  QVERIFY(Details()->verticalHeader()->isHidden());
  QVERIFY(W<QWidget>("btnFrames")->isVisibleTo(MainWindow()));
  QVERIFY(PageNumbers().isEmpty());
  QVERIFY(!W<QWidget>("btnNextPage")->isVisibleTo(MainWindow()));
  VNSaveArtefact(MainWindow(), QStringLiteral("detail"));

  struct Cell
  {
    const char* label;
    int nRow;
    int nColumn;
    const char* value;
  };
  const Cell cells[] = {{"Assignment Id", 0, 0, "20001"},
                        {"Software Version", 1, 0, "Maya2018"},
                        {"Job Name", 2, 0, "shot_010"},
                        {"Scene File", 3, 0, "/proj/scenes/shot_010.ma"},
                        {"Renderer", 4, 0, "redshift"},
                        {"Render Layers", 5, 0, "All Layers"},
                        {"Image Format", 6, 0, "exr"},
                        {"Image Size", 7, 0, "1920*1080"},
                        {"File Prefix", 8, 0, "beauty"},
                        {"Average Rendering Time", 9, 0, "00:01:10"},
                        {"Project Path", 0, 2, "/proj"},
                        {"Output Path", 1, 2, "/proj/images"},
                        {"Frame Extension", 2, 2, "name.#.ext"},
                        {"Node Pool", 3, 2, "pool-1"},
                        {"Rendering Time", 4, 2, "1-30"},
                        {"Frame Padding", 5, 2, "4"},
                        {"Camera", 6, 2, "shotCam"},
                        {"Pre-Rendering", 7, 2, "Yes 1,5,10"},
                        {"Card number", 8, 2, "2"},
                        {"Total Rendering Time", 9, 2, "00:35:00"},
                        {"Split Render", 10, 2, "Split blocks 4, Overlap pixeds 3"}};
  for (const Cell& cell : cells) {
    QCOMPARE(DetailCell(cell.nRow, cell.nColumn), QLatin1String(cell.label));
    QCOMPARE(DetailCell(cell.nRow, cell.nColumn + 1), QLatin1String(cell.value));
  }
  QCOMPARE(Details()->item(3, 1)->toolTip(), QStringLiteral("/proj/scenes/shot_010.ma"));
  QCOMPARE(DetailCell(10, 0), QString());

  // "Redshift" has no card number, no split values no split pair, pre-render off "No".
  QVERIFY(m_farm.SetJob({{"job_id", DETAIL_JOB},
                         {"detail", DetailOf("Redshift", false)},
                         {"split", QJsonObject()}}));
  Tabs()->setCurrentIndex(0);
  DoubleClickJob(DETAIL_JOB);
  QTRY_COMPARE_WITH_TIMEOUT(DetailCell(4, 1), QStringLiteral("Redshift"), REPLY_TIMEOUT);
  QCOMPARE(DetailCell(7, 2), QStringLiteral("Pre-Rendering"));
  QCOMPARE(DetailCell(7, 3), QStringLiteral("No"));
  QCOMPARE(DetailCell(8, 2), QStringLiteral("Total Rendering Time"));
  QCOMPARE(DetailCell(9, 2), QString());
  QCOMPARE(DetailCell(10, 2), QString());
}

// "Check Frames": 20 rows a page, the next page asks for page 2; times in
// local time (TZ=Asia/Kolkata, a half-hour offset), states and costs as text.
void tst_JobInspect::frames()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  DoubleClickJob(FRAMES_JOB);
  QVERIFY(ShowsDetail(FRAMES_JOB));
  QVERIFY(m_farm.ClearRequests());
  Click("btnFrames");
  QTRY_COMPARE_WITH_TIMEOUT(Details()->rowCount(), 20, REPLY_TIMEOUT);
  QCOMPARE(Tabs()->tabText(3), QStringLiteral("Frame List"));
  QCOMPARE(Details()->columnCount(), 7);
  QStringList headers;
  for (int nColumn = 0; nColumn < 7; ++nColumn)
    headers.append(Details()->horizontalHeaderItem(nColumn)->text());
  QCOMPARE(headers, (QStringList{"Frame No.", "Queue Times", "Frame Status", "Start Time", "End Time", "Render Time",
                                 "Cost"}));
  QVERIFY(Details()->horizontalHeader()->isVisible());
  QCOMPARE(PageNumbers(), (QStringList{"1", "2"}));
  for (const char* button : {"btnSkipFrame", "btnResetFrame", "btnRefreshFrames", "btnRestartFailedFrames"})
    QVERIFY2(W<QWidget>(button)->isVisibleTo(MainWindow()), button);
  QVERIFY(!W<QWidget>("btnFrames")->isVisibleTo(MainWindow()));
  // The page names its job, as the job list shows it, beside its buttons.
  auto* shown = W<QLabel>("lblShownJob");
  QVERIFY(shown && shown->isVisibleTo(MainWindow()));
  QCOMPARE(shown->text(), QStringLiteral("Job 20002: job_20002"));
  QVERIFY(shown->x() >= W<QWidget>("btnRestartFailedFrames")->geometry().right());
  VNSaveArtefact(MainWindow(), QStringLiteral("frames"));

  const QJsonObject first = Fields(Requests("/api/frame/list").first());
  QCOMPARE(first.value("page").toString(), QStringLiteral("1"));
  QCOMPARE(first.value("pageSize").toString(), QStringLiteral("20"));
  QCOMPARE(first.value("id").toString(), FRAMES_JOB);

  const QStringList status{"Waiting", "Running", "Finished", "Failed", "Terminated", "Skip", ""};
  for (int nRow = 0; nRow < 20; ++nRow) {
    QCOMPARE(DetailCell(nRow, 0), QString::number(nRow + 1));
    QCOMPARE(Details()->item(nRow, 0)->data(Qt::UserRole).toString(),
             QStringLiteral("f%1").arg(nRow, 2, 10, QLatin1Char('0')));
    QVERIFY(qobject_cast<QCheckBox*>(Details()->cellWidget(nRow, 0)));
    QCOMPARE(DetailCell(nRow, 2), status.at(nRow % 7));
    QCOMPARE(Details()->item(nRow, 2)->data(Qt::UserRole).toInt(), nRow % 7);
    QCOMPARE(Details()->item(nRow, 2)->textAlignment(), int(Qt::AlignCenter));
  }
  QCOMPARE(DetailCell(0, 3), QString());
  QCOMPARE(DetailCell(0, 4), QString());
  QCOMPARE(DetailCell(1, 3), QStringLiteral("1970-01-01 05:30:01"));
  QCOMPARE(DetailCell(2, 3), QStringLiteral("2026-01-01 05:30:02"));
  QCOMPARE(DetailCell(0, 6), QStringLiteral("Waitting for settlement"));
  QCOMPARE(DetailCell(1, 6), QStringLiteral("2RMB"));
  QCOMPARE(DetailCell(2, 6), QStringLiteral("2Credit"));
  QCOMPARE(DetailCell(3, 6), QStringLiteral("2"));
  QCOMPARE(DetailCell(0, 5), QStringLiteral("00:00:10"));
  QCOMPARE(Details()->item(0, 5)->data(Qt::UserRole).toInt(), 10);

  Click("btnNextPage");
  QTRY_COMPARE_WITH_TIMEOUT(Details()->rowCount(), 10, REPLY_TIMEOUT);
  const QJsonArray lists = Requests("/api/frame/list");
  QCOMPARE(lists.size(), 2);
  QCOMPARE(Fields(lists.last()).value("page").toString(), QStringLiteral("2"));
  QCOMPARE(Fields(lists.last()).value("pageSize").toString(), QStringLiteral("20"));
  QCOMPARE(DetailCell(0, 0), QStringLiteral("21"));
}

void tst_JobInspect::columns_data()
{
  QTest::addColumn<bool>("bFrames");
  QTest::newRow("job detail") << false;
  QTest::newRow("frame list") << true;
}

// In the font the program ships, the job detail and the frame list show
// their labels, times, states and costs whole, without scrolling sideways; a
// value that gives way holds its text as a tool tip.
void tst_JobInspect::columns()
{
  QFETCH(bool, bFrames);
  QVERIFY(UseShippedFont());
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  DoubleClickJob(bFrames ? FRAMES_JOB : DETAIL_JOB);
  QVERIFY(ShowsDetail(bFrames ? FRAMES_JOB : DETAIL_JOB));
  if (bFrames) {
    Click("btnFrames");
    QTRY_COMPARE_WITH_TIMEOUT(Details()->rowCount(), 20, REPLY_TIMEOUT);
  } else {
    QCOMPARE(DetailCell(10, 3), QStringLiteral("Split blocks 4, Overlap pixeds 3"));
  }
  QCoreApplication::processEvents();
  Details()->doItemsLayout();
  VNSaveArtefact(MainWindow(), bFrames ? QStringLiteral("columns-frames") : QStringLiteral("columns-detail"));
  QVERIFY(!Details()->horizontalScrollBar()->isVisible());
  QCOMPARE(ColumnsWidth(Details()), Details()->viewport()->width());
  // The labels and every frame column show whole; only a detail's value
  // may give way.
  for (const QString& strCell : CutCells(Details())) {
    const int nRow = strCell.section(':', 0, 0).toInt();
    const int nColumn = strCell.section(':', 1, 1).toInt();
    QVERIFY2(!bFrames && nColumn % 2 == 1, qPrintable(strCell + ' ' + DetailCell(nRow, nColumn)));
    QCOMPARE(Details()->item(nRow, nColumn)->toolTip(), DetailCell(nRow, nColumn));
  }
}

// Skip and reset the checked frames, refusals, restart of the failed ones
// and the check-all box on the frame list.
void tst_JobInspect::frameOperations()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  DoubleClickJob(FRAMES_JOB);
  QVERIFY(ShowsDetail(FRAMES_JOB));
  Click("btnFrames");
  QTRY_COMPARE_WITH_TIMEOUT(Details()->rowCount(), 20, REPLY_TIMEOUT);
  auto frameStatus = [this](int nFrame) {
    const QJsonArray frames = FarmJob(m_farm, FRAMES_JOB).value("frames").toArray();
    return frames.at(nFrame).toObject().value("frame_status").toInt();
  };

  struct Operation
  {
    const char* button;
    const char* path;
    int nFirstRow;
    const char* text;
    int nFarmStatus;
  };
  for (const Operation& operation : {Operation{"btnSkipFrame", "/api/frame/skip", 0, "Skip", 5},
                                     Operation{"btnResetFrame", "/api/frame/reset", 3, "Waiting", 0}}) {
    QVERIFY(m_farm.ClearRequests());
    for (int nRow = operation.nFirstRow; nRow < operation.nFirstRow + 3; ++nRow)
      ClickBox(Details(), nRow);
    Click(operation.button);
    QTRY_COMPARE_WITH_TIMEOUT(Requests("/api/frame/list").size(), 1, REPLY_TIMEOUT);
    const QJsonArray sent = Requests(operation.path);
    QCOMPARE(sent.size(), 1);
    const QJsonObject fields = Fields(sent.first());
    QCOMPARE(Keys(fields), (QStringList{"id[0]", "id[1]", "id[2]", "token", "username"}));
    for (int nIndex = 0; nIndex < 3; ++nIndex) {
      const int nFrame = operation.nFirstRow + nIndex;
      QCOMPARE(fields.value(QStringLiteral("id[%1]").arg(nIndex)).toString(),
               QStringLiteral("f%1").arg(nFrame, 2, 10, QLatin1Char('0')));
      QCOMPARE(frameStatus(nFrame), operation.nFarmStatus);
    }
    QCOMPARE(Fields(Requests("/api/frame/list").first()).value("page").toString(), QStringLiteral("1"));
    for (int nRow = operation.nFirstRow; nRow < operation.nFirstRow + 3; ++nRow)
      QTRY_COMPARE_WITH_TIMEOUT(DetailCell(nRow, 2), QLatin1String(operation.text), REPLY_TIMEOUT);
  }

  // Nothing checked: said, nothing sent.
  QVERIFY(m_farm.ClearRequests());
  {
    BoxClicker ok("btnMessageBox_1");
    Click("btnSkipFrame");
    QTRY_COMPARE_WITH_TIMEOUT(ok.texts.size(), 1, REPLY_TIMEOUT);
    QVERIFY2(ok.texts.first().contains("Please select at least one item!"), qPrintable(ok.texts.first()));
  }
  QCOMPARE(Requests("/api/frame/skip").size(), 0);

  // A refused skip: said once, the page not asked for again.
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/frame/skip"}, {"mode", "ret"}, {"ret", 500}}));
  {
    BoxClicker ok("btnMessageBox_1");
    ClickBox(Details(), 6);
    Click("btnSkipFrame");
    QTRY_COMPARE_WITH_TIMEOUT(ok.texts.size(), 1, REPLY_TIMEOUT);
    QVERIFY2(ok.texts.first().contains("Skip Frame(s) failed!"), qPrintable(ok.texts.first()));
  }
  QCOMPARE(Requests("/api/frame/list").size(), 0);

  // Restart failed frames: the failed ones wait again and the page shows it.
  QVERIFY(m_farm.ClearRequests());
  QCOMPARE(DetailCell(10, 2), QStringLiteral("Failed"));
  Click("btnRestartFailedFrames");
  QTRY_COMPARE_WITH_TIMEOUT(Requests("/api/frame/resetfailed").size(), 1, REPLY_TIMEOUT);
  QCOMPARE(Fields(Requests("/api/frame/resetfailed").first()).value("id").toString(), FRAMES_JOB);
  QTRY_COMPARE_WITH_TIMEOUT(DetailCell(10, 2), QStringLiteral("Waiting"), REPLY_TIMEOUT);
  QCOMPARE(DetailCell(17, 2), QStringLiteral("Waiting"));

  // The check-all box checks every frame row.
  auto* all = MainWindow()->findChild<QCheckBox*>(QStringLiteral("chkCheckAll"));
  QVERIFY(all && all->isVisible());
  QTest::mouseClick(all, Qt::LeftButton, Qt::NoModifier, QPoint(6, all->height() / 2));
  for (int nRow = 0; nRow < Details()->rowCount(); ++nRow)
    QVERIFY(qobject_cast<QCheckBox*>(Details()->cellWidget(nRow, 0))->isChecked());
}

// Coming back to view 3 asks for the shown job again: a deleted job empties
// the view, a running one leaves it. Failed replies and replies of the wrong
// shape show empty layouts, paged as no frames, without a message.
void tst_JobInspect::recheckAndBadReplies()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  DoubleClickJob(DETAIL_JOB);
  QVERIFY(ShowsDetail(DETAIL_JOB));

  Tabs()->setCurrentIndex(0);
  QVERIFY(m_farm.ClearRequests());
  Tabs()->setCurrentIndex(3);
  QTRY_COMPARE_WITH_TIMEOUT(Requests("/api/job/info").size(), 1, REPLY_TIMEOUT);
  QCOMPARE(Fields(Requests("/api/job/info").first()).value("id").toString(), DETAIL_JOB);
  // A running job: the shown details stay.
  Tabs()->setCurrentIndex(0);
  QTRY_VERIFY_WITH_TIMEOUT(!Requests("/api/job/list").isEmpty(), REPLY_TIMEOUT);
  QCOMPARE(Details()->rowCount(), 11);
  QCOMPARE(DetailCell(0, 1), DETAIL_JOB);

  QVERIFY(m_farm.SetJob({{"job_id", DETAIL_JOB}, {"job_status", 5}}));
  Tabs()->setCurrentIndex(3);
  QTRY_COMPARE_WITH_TIMEOUT(Details()->rowCount(), 0, REPLY_TIMEOUT);
  for (const char* button : {"btnFrames", "btnSkipFrame", "btnResetFrame", "btnRefreshFrames", "btnRestartFailedFrames"})
    QVERIFY2(!W<QWidget>(button)->isVisibleTo(MainWindow()), button);

  // Each fault for the job-info and the frames request.
  const QList<QJsonObject> faults{
      {{"mode", "refuse"}},
      {{"mode", "nonjson"}},
      {{"mode", "ret"}, {"ret", 404}},
      {{"mode", "json"}, {"body", QJsonObject{{"ret", 200}, {"data", QJsonArray{1, 2}}}}},
      {{"mode", "json"},
       {"body", QJsonObject{{"ret", 200}, {"data", QJsonObject{{"jobDatas", QJsonArray{1}}, {"list", QJsonArray{1, "x"}}, {"total", 2}}}}}},
      {{"mode", "json"},
       {"body", QJsonObject{{"ret", 200}, {"data", QJsonObject{{"list", QJsonArray{}}, {"total", "many"}}}}}}};
  BoxClicker ok("btnMessageBox_1");
  for (const QJsonObject& base : faults) {
    const QString strWhat = QString::fromUtf8(QJsonDocument(base).toJson(QJsonDocument::Compact));
    QVERIFY(m_farm.ClearFaults());
    QJsonObject fault = base;
    fault.insert("path", "/api/job/info");
    QVERIFY(m_farm.AddFault(fault));
    fault.insert("path", "/api/frame/list");
    QVERIFY(m_farm.AddFault(fault));

    QVERIFY(m_farm.ClearRequests());
    Tabs()->setCurrentIndex(0);
    DoubleClickJob(FRAMES_JOB);
    QTRY_VERIFY2_WITH_TIMEOUT(Tabs()->currentIndex() == 3 && Tabs()->tabText(3) == "Assignment Detail",
                              qPrintable(strWhat), REPLY_TIMEOUT);
    QCOMPARE(Details()->rowCount(), 0);
    QVERIFY(PageNumbers().isEmpty());

    Click("btnFrames");
    QTRY_VERIFY2_WITH_TIMEOUT(Tabs()->tabText(3) == "Frame List", qPrintable(strWhat), REPLY_TIMEOUT);
    QVERIFY2(Details()->rowCount() == 0, qPrintable(strWhat));
    // The paging of no frames: the one empty page.
    QVERIFY2(PageNumbers() == QStringList{"1"}, qPrintable(strWhat));
  }
  // Of them only the service's "no such job" is worth a word (the frame list
  // says why it is empty).
  QTRY_COMPARE(ok.texts, QStringList{"Job 20002 is no longer on the service."});
}

// The priority dialog: one menu entry after two sign-ins, the value clamped,
// the new value sent and the list reloaded; Close sends nothing; a refusal
// says so and reloads nothing.
void tst_JobInspect::priority()
{
  QVERIFY(m_farm.Reset(Seed({Job("30001", 1, {{"job_priority", 150}, {"job_name", "high"}}),
                             Job("30002", 0, {{"job_priority", -5}})})));
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig, {{"vns.general/setpriority", 1}}));
  const QString strToken = Fields(Requests("/api/job/list").first()).value("token").toString();
  const QVariantMap signIn{{"username", "demo"}, {"password", "demo"}, {"data", QVariantMap{{"token", strToken}}}};
  QMetaObject::invokeMethod(Window(), "TriggerSignInResponse", Q_ARG(int, 200), Q_ARG(QVariantMap, signIn));
  // The second sign-in's page request has arrived: it cannot be taken for
  // the reload after a priority change below.
  QTRY_VERIFY_WITH_TIMEOUT(Requests("/api/job/list").size() >= 2, REPLY_TIMEOUT);
  int nEntries = 0;
  for (QAction* action : JobMenu()->actions())
    nEntries += action->text() == QLatin1String("Set Priority") ? 1 : 0;
  QCOMPARE(nEntries, 1);
  QCOMPARE(JobMenu()->actions().last()->objectName(), QStringLiteral("actSetParent"));

  QWidget* form = TopLevel("VNJobPriorityForm");
  QVERIFY(form);
  auto* spin = form->findChild<QSpinBox*>(QStringLiteral("spbJobPriority"));
  auto open = [&](const QString& strId) {
    Jobs()->selectRow(JobRow(strId));
    MenuAction("actSetPriority")->trigger();
  };
  open("30001");
  QVERIFY(form->isVisible());
  QCOMPARE(spin->value(), 100);
  QCOMPARE(form->findChild<QLabel*>(QStringLiteral("lblJobNameV"))->text(), QStringLiteral("high"));
  QCOMPARE(form->findChild<QLabel*>(QStringLiteral("lblJobTypeV"))->text(), QStringLiteral("Maya2018"));
  VNSaveArtefact(form, QStringLiteral("jobpriority"));

  // Close sends nothing.
  QVERIFY(m_farm.ClearRequests());
  QTest::mouseClick(form->findChild<QAbstractButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
  QVERIFY(!form->isVisible());

  open("30002");
  QCOMPARE(spin->value(), 0);
  spin->selectAll();
  QTest::keyClicks(spin, QStringLiteral("42"));
  QTest::mouseClick(form->findChild<QAbstractButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
  QVERIFY(!form->isVisible());
  QTRY_COMPARE_WITH_TIMEOUT(FarmJob(m_farm, "30002").value("job_priority").toInt(), 42, REPLY_TIMEOUT);
  QTRY_VERIFY_WITH_TIMEOUT(!Requests("/api/job/list").isEmpty(), REPLY_TIMEOUT);
  QCOMPARE(Paths().value(0), QStringLiteral("/api/job/updatepriority"));
  QCOMPARE(Paths().value(1), QStringLiteral("/api/job/list"));
  QCOMPARE(Requests("/api/job/updatepriority").size(), 1);
  const QJsonObject fields = Fields(Requests("/api/job/updatepriority").first());
  QCOMPARE(Keys(fields), (QStringList{"id", "priority", "token", "username"}));
  QCOMPARE(fields.value("id").toString(), QStringLiteral("30002"));
  QCOMPARE(fields.value("priority").toString(), QStringLiteral("42"));

  // A refusal: said once, no reload. The restart of failed frames marks
  // the end: its own reload comes after it.
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/updatepriority"}, {"mode", "ret"}, {"ret", 500}}));
  QVERIFY(m_farm.ClearRequests());
  BoxClicker ok("btnMessageBox_1");
  open("30001");
  QTest::mouseClick(form->findChild<QAbstractButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(ok.texts.size(), 1, REPLY_TIMEOUT);
  QVERIFY2(ok.texts.first().contains("Set job priority fail, please try again!"), qPrintable(ok.texts.first()));
  Jobs()->selectRow(JobRow("30001"));
  for (QAction* action : JobMenu()->actions()) {
    if (action->text() == QLatin1String("Reset failed frames"))
      action->trigger();
  }
  QTRY_COMPARE_WITH_TIMEOUT(Requests("/api/frame/resetfailed").size(), 1, REPLY_TIMEOUT);
  QCOMPARE(Paths().value(0), QStringLiteral("/api/job/updatepriority"));
  QCOMPARE(Paths().value(1), QStringLiteral("/api/frame/resetfailed"));
  QCOMPARE(ok.texts.size(), 1);
}

void tst_JobInspect::menuActsOnItsRow_data()
{
  QTest::addColumn<QString>("strEntry");
  QTest::addColumn<QString>("strPath");  // the request the entry sends; empty: the priority dialog
  QTest::newRow("Assignment Detail") << "Assignment Detail" << "/api/job/info";
  QTest::newRow("Frame List") << "Frame List" << "/api/frame/list";
  QTest::newRow("Reset failed frames") << "Reset failed frames" << "/api/frame/resetfailed";
  QTest::newRow("Set Priority") << "Set Priority" << "";
}

// Each entry of the job menu acts on the row the menu was opened on, row
// after row, with other rows clicked and checked in between (the row itself
// never checked).
void tst_JobInspect::menuActsOnItsRow()
{
  QFETCH(QString, strEntry);
  QFETCH(QString, strPath);
  QJsonArray jobs;
  for (int nJob = 1; nJob <= 6; ++nJob)
    jobs.append(Job(QStringLiteral("4000%1").arg(nJob), 1,
                    {{"job_name", QStringLiteral("job_%1").arg(nJob)}, {"frames", Frames(nJob * 2)}}));
  QVERIFY(m_farm.Reset(Seed(jobs)));
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig, {{"vns.general/setpriority", 1}}));
  QTRY_COMPARE_WITH_TIMEOUT(Jobs()->rowCount(), 6, REPLY_TIMEOUT);
  QWidget* priority = TopLevel("VNJobPriorityForm");
  QVERIFY(priority);

  for (const int nRow : {4, 1, 5, 0, 2}) {
    Tabs()->setCurrentIndex(0);
    QTRY_COMPARE_WITH_TIMEOUT(Jobs()->rowCount(), 6, REPLY_TIMEOUT);
    // A click on another row's cell (it selects that row), a box of a third.
    ClickCell(Jobs(), (nRow + 2) % 6, 1);
    ClickBox(Jobs(), (nRow + 3) % 6);
    // Opened on a row that is not checked, an entry acts on that row alone.
    if (qobject_cast<QCheckBox*>(Jobs()->cellWidget(nRow, 0))->isChecked())
      ClickBox(Jobs(), nRow);
    const QString strId = Jobs()->item(nRow, 0)->data(Qt::UserRole).toString();
    const QString strName = Jobs()->item(nRow, 1)->text();
    QVERIFY(m_farm.ClearRequests());
    {
      WhenShown choose("menuJob", [&](QWidget* menu) { ClickAction(menu, qPrintable(strEntry)); });
      RightClickJob(nRow);
      QTRY_VERIFY2_WITH_TIMEOUT(choose.bDone, qPrintable(QString::number(nRow)), REPLY_TIMEOUT);
    }
    if (strPath.isEmpty()) {
      QTRY_VERIFY(priority->isVisible());
      QCOMPARE(priority->findChild<QLabel*>(QStringLiteral("lblJobNameV"))->text(), strName);
      QTest::mouseClick(priority->findChild<QAbstractButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
      QVERIFY(!priority->isVisible());
      continue;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!Requests(strPath).isEmpty(), REPLY_TIMEOUT);
    QCOMPARE(Requests(strPath).size(), 1);
    QCOMPARE(Fields(Requests(strPath).first()).value("id").toString(), strId);
    if (strPath == QLatin1String("/api/frame/list"))
      QTRY_COMPARE_WITH_TIMEOUT(Details()->rowCount(), strId.right(1).toInt() * 2, REPLY_TIMEOUT);
    else if (strPath == QLatin1String("/api/job/info"))
      QVERIFY(ShowsDetail(strId));
    else
      QTRY_VERIFY_WITH_TIMEOUT(!Requests("/api/job/list").isEmpty(), REPLY_TIMEOUT);
  }
}

void tst_JobInspect::menuEntriesActOnCheckedOrOwnRow_data()
{
  QTest::addColumn<QString>("strEntry");
  QTest::addColumn<QString>("strOpenOn");
  QTest::addColumn<QStringList>("checked");
  QTest::addColumn<QStringList>("actedOn");
  QTest::addColumn<QString>("strMessage"); // said instead, when nothing is acted on

  const QString A = "61001", B = "61002", C = "61003", F = "61004";
  for (const char* entry : {"Download", "Reset failed frames", "Set parent"}) {
    QTest::addRow("%s, own row checked", entry) << entry << B << QStringList{B, C} << QStringList{B, C} << QString();
    QTest::addRow("%s, another row checked", entry) << entry << B << QStringList{C, A} << QStringList{B} << QString();
    QTest::addRow("%s, nothing checked", entry) << entry << B << QStringList() << QStringList{B} << QString();
  }
  const QString strState = "Only waiting or running jobs can wait for parent jobs";
  QTest::newRow("Set parent, a finished job checked too") << "Set parent" << B << QStringList{B, F} << QStringList()
                                                          << strState;
  QTest::newRow("Set parent, on a finished job") << "Set parent" << F << QStringList() << QStringList() << strState;
}

// An entry of the job menu opened on a checked row acts on every checked
// row; opened on a row that is not checked, on that row alone, leaving the
// checked rows checked. What it cannot act on it says.
void tst_JobInspect::menuEntriesActOnCheckedOrOwnRow()
{
  QFETCH(QString, strEntry);
  QFETCH(QString, strOpenOn);
  QFETCH(QStringList, checked);
  QFETCH(QStringList, actedOn);
  QFETCH(QString, strMessage);
  const QString P = "61005";
  QJsonArray jobs;
  for (const QString strId : {"61001", "61002", "61003", "61004", "61005"})
    jobs.append(Job(strId, strId == "61004" ? 4 : 1, {{"job_increasement", strId.right(1)}}));
  QVERIFY(m_farm.Reset(Seed(jobs)));
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  QTRY_COMPARE_WITH_TIMEOUT(Jobs()->rowCount(), 5, REPLY_TIMEOUT);
  for (const QString& strId : checked)
    CheckJob(strId);
  QVERIFY(m_farm.ClearRequests());
  QSignalSpy handed(Window(), SIGNAL(manualDownload(QVariantMap)));
  BoxClicker ok("btnMessageBox_1");
  const auto open = [&] {
    WhenShown choose("menuJob", [&](QWidget* menu) { ClickAction(menu, qPrintable(strEntry)); });
    RightClickJob(JobRow(strOpenOn));
    QTRY_VERIFY_WITH_TIMEOUT(choose.bDone, REPLY_TIMEOUT);
  };

  QStringList ids;
  if (strEntry == QLatin1String("Set parent")) {
    ParentDialogDriver driver;
    driver.parents = QStringList{P};
    QString strFor;
    driver.atOpen = [&] {
      auto* label = TopLevel("VNSetParentForm")->findChild<QLabel*>("lblSetParentFor");
      strFor = label ? label->text() : QStringLiteral("<no label>");
    };
    driver.Run(open);
    QCOMPARE(driver.bOpened, !actedOn.isEmpty());
    if (!actedOn.isEmpty()) {
      QStringList numbers;
      for (const QString& strId : actedOn)
        numbers.append(strId.right(1));
      QCOMPARE(strFor, QStringLiteral("Parent jobs of %1: check the jobs that must finish first")
                           .arg(numbers.join(", ")));
      QTRY_COMPARE_WITH_TIMEOUT(Requests("/api/job/stop").size(), 1, REPLY_TIMEOUT);
      const QJsonObject fields = Fields(Requests("/api/job/stop").first());
      for (int nIndex = 0; fields.contains(QStringLiteral("id[%1]").arg(nIndex)); ++nIndex)
        ids.append(fields.value(QStringLiteral("id[%1]").arg(nIndex)).toString());
    }
  } else if (strEntry == QLatin1String("Download")) {
    open();
    QTRY_COMPARE_WITH_TIMEOUT(handed.size(), 1, REPLY_TIMEOUT);
    ids = handed.first().first().toMap().keys();
  } else {
    open();
    QTRY_COMPARE_WITH_TIMEOUT(Requests("/api/frame/resetfailed").size(), actedOn.size(), REPLY_TIMEOUT);
    // One request a job, on parallel connections: in any order.
    for (const QJsonValue& request : Requests("/api/frame/resetfailed"))
      ids.append(Fields(request).value("id").toString());
    ids.sort();
  }
  QCOMPARE(ids, actedOn);
  if (!strMessage.isEmpty()) {
    QTRY_COMPARE_WITH_TIMEOUT(ok.texts.size(), 1, REPLY_TIMEOUT);
    QVERIFY2(ok.texts.first().contains(strMessage), qPrintable(ok.texts.first()));
  }
  // Nothing was asked of the service or the render core beyond that.
  QTest::qWait(200);
  QCOMPARE(handed.size(), strEntry == QLatin1String("Download") ? 1 : 0);
  QCOMPARE(Requests("/api/job/stop").size(), strEntry == QLatin1String("Set parent") && !actedOn.isEmpty() ? 1 : 0);
  QCOMPARE(Requests("/api/frame/resetfailed").size(), strEntry == QLatin1String("Reset failed frames") ? actedOn.size() : 0);
  // Checked rows the entry did not act on stay checked.
  for (const QString& strId : checked) {
    if (!actedOn.contains(strId)) {
      auto* box = qobject_cast<QCheckBox*>(Jobs()->cellWidget(JobRow(strId), 0));
      QVERIFY2(box && box->isChecked(), qPrintable(strId));
    }
  }
}

// The job list and view 3 take no typed text: a double click on a job keeps
// opening its detail, and neither it nor what is typed then changes a cell.
void tst_JobInspect::listsAreReadOnly()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  const QStringList jobs = CellTexts(Jobs());
  DoubleClickAndType(Jobs(), JobRow(DETAIL_JOB), 1, "typed over");
  QVERIFY(ShowsDetail(DETAIL_JOB));
  QCOMPARE(CellTexts(Jobs()), jobs);
  QVERIFY(!Jobs()->viewport()->findChild<QLineEdit*>());

  const QStringList detail = CellTexts(Details());
  DoubleClickAndType(Details(), 0, 1, "typed over");
  QCOMPARE(CellTexts(Details()), detail);
  Tabs()->setCurrentIndex(0);
  QTRY_VERIFY_WITH_TIMEOUT(JobRow(FRAMES_JOB) >= 0, REPLY_TIMEOUT);
  Jobs()->selectRow(JobRow(FRAMES_JOB));
  for (QAction* action : JobMenu()->actions()) {
    if (action->text() == QLatin1String("Frame List"))
      action->trigger();
  }
  QTRY_COMPARE_WITH_TIMEOUT(Tabs()->tabText(3), QStringLiteral("Frame List"), REPLY_TIMEOUT);
  QTRY_COMPARE_WITH_TIMEOUT(Details()->rowCount(), 20, REPLY_TIMEOUT);
  const QStringList frames = CellTexts(Details());
  DoubleClickAndType(Details(), 0, 2, "typed over");
  QCOMPARE(CellTexts(Details()), frames);
  QVERIFY(!Details()->viewport()->findChild<QLineEdit*>());
}

bool tst_JobInspect::RestartSignedIn(VNSignInRig& rig)
{
  return rig.Restart() && rig.Launch() &&
         QTest::qWaitFor([] { return MainWindow() && MainWindow()->isVisible(); }, REPLY_TIMEOUT) &&
         QTest::qWaitFor([] { return W<QLabel>("lblRmb") && !W<QLabel>("lblRmb")->text().isEmpty(); },
                         REPLY_TIMEOUT) &&
         QTest::qWaitFor([] { return Jobs() && Jobs()->rowCount() > 0; }, REPLY_TIMEOUT);
}

int tst_JobInspect::Polls(const QString& strId, QString* pJobType)
{
  int nCount = 0;
  for (const QJsonValue& request : Requests("/api/job/info")) {
    const QJsonObject fields = Fields(request);
    if (fields.value("id").toString() != strId)
      continue;
    ++nCount;
    if (pJobType)
      *pJobType = fields.value("jobtype").toString();
  }
  return nCount;
}

QStringList tst_JobInspect::Recovered()
{
  QStringList recovered;
  for (const QJsonValue& request : Requests("/api/job/recover")) {
    const QJsonObject fields = Fields(request);
    QStringList ids;
    for (int nIndex = 0; fields.contains(QStringLiteral("id[%1]").arg(nIndex)); ++nIndex)
      ids.append(fields.value(QStringLiteral("id[%1]").arg(nIndex)).toString());
    recovered.append(ids.join('&'));
  }
  recovered.sort();
  return recovered;
}

QStringList tst_JobInspect::Paths()
{
  QStringList paths;
  for (const QJsonValue& request : m_farm.Requests()) {
    const QString strPath = request.toObject().value("path").toString();
    if (strPath == "/api/job/updatepriority" || strPath == "/api/job/list" || strPath == "/api/frame/resetfailed")
      paths.append(strPath);
  }
  return paths;
}

// Children C1 and C2 wait for P: stopped at once, the relation kept in the
// users file and P polled, across a restart; P's finish resumes both and
// ends the relation and the poll.
void tst_JobInspect::parentJobs()
{
  const QString C1 = "40001", C2 = "40002", P = "40003";
  QVERIFY(m_farm.Reset(Seed({Job(C1, 0), Job(C2, 0), Job(P, 1), Job("40004", 4, {{"job_cost", "1.20"}})})));
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  const int nRows = Jobs()->rowCount();
  ClickBox(Jobs(), JobRow(C1));
  ClickBox(Jobs(), JobRow(C2));
  QVERIFY(m_farm.ClearRequests());

  ParentDialogDriver driver;
  driver.parents = QStringList{P};
  driver.Run(MenuAction("actSetParent"));
  QVERIFY(driver.bOpened);
  QVERIFY(!driver.bStayedOpen);
  // The jobs it is for are not offered; the costs read as the job list's.
  QCOMPARE(driver.lstShown, (QStringList{P, "40004"}));
  QCOMPARE(driver.lstCosts, (QStringList{Jobs()->item(JobRow(P), 5)->text(), Jobs()->item(JobRow("40004"), 5)->text()}));
  const QJsonObject list = Fields(Requests("/api/job/list").first());
  QCOMPARE(list.value("pageSize").toString(), QStringLiteral("1000"));
  QCOMPARE(list.value("page").toString(), QStringLiteral("1"));
  QCOMPARE(Jobs()->rowCount(), nRows);
  QCOMPARE(Jobs()->item(0, 0)->data(Qt::UserRole).toString(), C1);

  QTRY_COMPARE_WITH_TIMEOUT(Requests("/api/job/stop").size(), 1, REPLY_TIMEOUT);
  const QJsonObject stop = Fields(Requests("/api/job/stop").first());
  QCOMPARE(Keys(stop), (QStringList{"id[0]", "id[1]", "token", "username"}));
  QCOMPARE(stop.value("id[0]").toString(), C1);
  QCOMPARE(stop.value("id[1]").toString(), C2);
  QTRY_COMPARE_WITH_TIMEOUT(FarmJob(m_farm, C1).value("job_status").toInt(), 2, REPLY_TIMEOUT);
  QCOMPARE(FarmJob(m_farm, C2).value("job_status").toInt(), 2);
  const QString strKey = QStringLiteral("..parent/%1&%2").arg(C1, C2);
  QTRY_COMPARE_WITH_TIMEOUT(UsersValue(rig.UsersFile(), strKey).toStringList(), QStringList{P + "&Maya2018"},
                            REPLY_TIMEOUT);

  QString strType;
  QTRY_VERIFY_WITH_TIMEOUT(Polls(P, &strType) >= 2, REPLY_TIMEOUT);
  QCOMPARE(strType, QStringLiteral("Maya2018"));
  for (const QJsonValue& request : Requests("/api/job/info"))
    QCOMPARE(Keys(Fields(request)), (QStringList{"id", "jobtype", "token", "username"}));
  QCOMPARE(Tabs()->currentIndex(), 0);
  QCOMPARE(Details()->rowCount(), 0);

  // After a restart the poll goes on.
  QVERIFY(m_farm.ClearRequests());
  QVERIFY2(RestartSignedIn(rig), qPrintable(rig.ErrorString()));
  QTRY_VERIFY_WITH_TIMEOUT(Polls(P) >= 1, REPLY_TIMEOUT);
  QCOMPARE(Recovered(), QStringList());

  QVERIFY(m_farm.SetJob({{"job_id", P}, {"job_status", 4}}));
  QTRY_COMPARE_WITH_TIMEOUT(Recovered(), QStringList{C1 + "&" + C2}, REPLY_TIMEOUT);
  QTRY_COMPARE_WITH_TIMEOUT(FarmJob(m_farm, C1).value("job_status").toInt(), 0, REPLY_TIMEOUT);
  QCOMPARE(FarmJob(m_farm, C2).value("job_status").toInt(), 0);
  QTRY_VERIFY_WITH_TIMEOUT(!UsersValue(rig.UsersFile(), strKey).isValid(), REPLY_TIMEOUT);
  QTRY_VERIFY_WITH_TIMEOUT(ParentPoll() && !ParentPoll()->isActive(), REPLY_TIMEOUT);
  const int nPolls = Requests("/api/job/info").size();
  QTest::qWait(3 * 150);
  QCOMPARE(Requests("/api/job/info").size(), nPolls);
  QCOMPARE(Recovered().size(), 1);
}

void tst_JobInspect::relations_data()
{
  QTest::addColumn<QVariantHash>("stored");
  QTest::addColumn<QJsonArray>("jobs");
  QTest::addColumn<QStringList>("children");
  QTest::addColumn<QStringList>("parents");
  QTest::addColumn<QString>("dialog");
  QTest::addColumn<bool>("failingInfo");
  QTest::addColumn<QStringList>("polled");
  QTest::addColumn<QStringList>("finishLater");
  QTest::addColumn<QString>("stopped");
  QTest::addColumn<QStringList>("recovered");
  QTest::addColumn<QStringList>("keys");
  QTest::addColumn<QStringList>("notPolled");

  const QStringList none;
  const QStringList ours{"demo", "s1"};
  QTest::newRow("two parents complete after both")
      << QVariantHash{{"..parent/50001", QStringList{"50010&Maya2018", "50011&Maya2018"}}, {"..parentowner/50001", ours}}
      << QJsonArray{Job("50001", 2), Job("50010", 4), Job("50011", 1)} << none << none << "none" << false
      << QStringList{"50010|Maya2018", "50011|Maya2018"} << QStringList{"50011"} << "" << QStringList{"50001"}
      << none << none;
  QTest::newRow("two relations share a parent")
      << QVariantHash{{"..parent/50001", QStringList{"50010&Maya2018"}},
                      {"..parentowner/50001", ours},
                      {"..parent/50002&50003", QStringList{"50010&Maya2018", "50011&Maya2018"}},
                      {"..parentowner/50002&50003", ours}}
      << QJsonArray{Job("50001", 2), Job("50002", 2), Job("50003", 2), Job("50010", 1), Job("50011", 4)} << none
      << none << "none" << false << QStringList{"50010|Maya2018", "50011|Maya2018"} << QStringList{"50010"} << ""
      << QStringList{"50001", "50002&50003"} << none << none;
  QTest::newRow("a finished job checked opens nothing")
      << QVariantHash() << QJsonArray{Job("50001", 4), Job("50010", 1)} << QStringList{"50001"}
      << QStringList{"50010"} << "none" << false << none << none << "" << none << none << none;
  QTest::newRow("no parent checked closes")
      << QVariantHash() << QJsonArray{Job("50001", 0), Job("50010", 1)} << QStringList{"50001"} << none
      << "closed" << false << none << none << "" << none << none << none;
  QTest::newRow("a job is not offered as its own parent")
      << QVariantHash() << QJsonArray{Job("50001", 0), Job("50010", 1)} << QStringList{"50001"}
      << QStringList{"50001", "50010"} << "closed" << false << QStringList{"50010|Maya2018"} << none << "50001"
      << none << QStringList{"50001"} << none;
  QTest::newRow("child 12 under parent 123")
      << QVariantHash() << QJsonArray{Job("12", 0), Job("123", 1)} << QStringList{"12"} << QStringList{"123"}
      << "closed" << false << QStringList{"123|Maya2018"} << none << "12" << none << QStringList{"12"} << none;
  QTest::newRow("failing job info keeps the relation")
      << QVariantHash{{"..parent/50001", QStringList{"50010&Maya2018"}}, {"..parentowner/50001", ours}}
      << QJsonArray{Job("50001", 2), Job("50010", 4)} << none << none << "none" << true
      << QStringList{"50010|Maya2018"} << none << "" << none << QStringList{"50001"} << none;
  QTest::newRow("another account's relation is left, an older key completes")
      << QVariantHash{{"..parent/50001", QStringList{"50010&Maya2018"}},
                      {"..parentowner/50001", QStringList{"ann", "s1"}},
                      {"..parent/50002", QStringList{"50011&Maya2018"}}}
      << QJsonArray{Job("50001", 2), Job("50002", 2), Job("50010", 4), Job("50011", 4)} << none << none << "none"
      << false << QStringList{"50011|Maya2018"} << none << "" << QStringList{"50002"} << QStringList{"50001"}
      << QStringList{"50010"};
  QTest::newRow("an entry without & has no job type")
      << QVariantHash{{"..parent/50001", QStringList{"50010"}}} << QJsonArray{Job("50001", 2), Job("50010", 1)}
      << none << none << "none" << false << QStringList{"50010|"} << QStringList{"50010"} << ""
      << QStringList{"50001"} << none << none;
}

// Stored and new relations, one account's view of them, and what completes them.
void tst_JobInspect::relations()
{
  QFETCH(QVariantHash, stored);
  QFETCH(QJsonArray, jobs);
  QFETCH(QStringList, children);
  QFETCH(QStringList, parents);
  QFETCH(QString, dialog);
  QFETCH(bool, failingInfo);
  QFETCH(QStringList, polled);
  QFETCH(QStringList, finishLater);
  QFETCH(QString, stopped);
  QFETCH(QStringList, recovered);
  QFETCH(QStringList, keys);
  QFETCH(QStringList, notPolled);

  QVERIFY(m_farm.Reset(Seed(jobs)));
  if (failingInfo)
    QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/info"}, {"mode", "ret"}, {"ret", 500}}));
  VNSignInRig rig(m_farm);
  VNSignInRig::Write(rig.UsersFile(), stored);
  QVERIFY(SignedIn(rig));

  if (!children.isEmpty()) {
    for (const QString& strChild : children)
      ClickBox(Jobs(), JobRow(strChild));
    QVERIFY(m_farm.ClearRequests());
    ParentDialogDriver driver;
    driver.parents = parents;
    driver.Run(MenuAction("actSetParent"));
    QCOMPARE(driver.bOpened, dialog != QLatin1String("none"));
    QCOMPARE(driver.bStayedOpen, dialog == QLatin1String("stays"));
    int nParentLists = 0;
    for (const QJsonValue& request : Requests("/api/job/list"))
      nParentLists += Fields(request).value("pageSize").toString() == QLatin1String("1000") ? 1 : 0;
    QCOMPARE(nParentLists, driver.bOpened ? 1 : 0);
  }
  if (stopped.isEmpty()) {
    QCOMPARE(Requests("/api/job/stop").size(), 0);
  } else {
    QTRY_COMPARE_WITH_TIMEOUT(Requests("/api/job/stop").size(), 1, REPLY_TIMEOUT);
    QCOMPARE(Fields(Requests("/api/job/stop").first()).value("id[0]").toString(), stopped);
  }

  for (const QString& strEntry : polled) {
    const QString strId = strEntry.section('|', 0, 0);
    QString strType;
    QTRY_VERIFY2_WITH_TIMEOUT(Polls(strId, &strType) >= 1, qPrintable(strId), REPLY_TIMEOUT);
    QCOMPARE(strType, strEntry.section('|', 1));
  }
  if (!finishLater.isEmpty()) {
    // Two more polls of each: the replies that came before them changed nothing.
    for (const QString& strId : finishLater) {
      const int nBefore = Polls(strId);
      QTRY_VERIFY_WITH_TIMEOUT(Polls(strId) >= nBefore + 2, REPLY_TIMEOUT);
    }
    QCOMPARE(Recovered(), QStringList());
    for (const QString& strId : finishLater)
      QVERIFY(m_farm.SetJob({{"job_id", strId}, {"job_status", 4}}));
  }
  QTRY_COMPARE_WITH_TIMEOUT(Recovered(), recovered, REPLY_TIMEOUT);
  QTRY_COMPARE_WITH_TIMEOUT(UsersKeys(rig.UsersFile(), "..parent"), keys, REPLY_TIMEOUT);

  // What stays is polled on (and changes nothing); with nothing of ours left
  // the poll ends. An ended poll starts again only at a sign-in or a new
  // relation: there is nothing more to wait for then.
  const auto ended = [] { return ParentPoll() && !ParentPoll()->isActive(); };
  bool bOwnLeft = false;
  for (const QString& strEntry : polled) {
    const QString strId = strEntry.section('|', 0, 0);
    const int nBefore = Polls(strId);
    if (QTest::qWaitFor([&] { return Polls(strId) >= nBefore + 2 || ended(); }, 5 * 150 + 2000) &&
        Polls(strId) >= nBefore + 2)
      bOwnLeft = true;
  }
  if (!bOwnLeft)
    QTRY_VERIFY_WITH_TIMEOUT(ParentPoll() && !ParentPoll()->isActive(), REPLY_TIMEOUT);
  QCOMPARE(Recovered(), recovered);
  QCOMPARE(UsersKeys(rig.UsersFile(), "..parent"), keys);
  for (const QString& strId : notPolled)
    QCOMPARE(Polls(strId), 0);
}

void tst_JobInspect::frameNumbers_data()
{
  QTest::addColumn<QJsonValue>("total");
  QTest::addColumn<QStringList>("pages");

  const QStringList two{"1", "2"};
  const QStringList five{"1", "2", "3", "4", "5"};
  QTest::newRow("number") << QJsonValue(30) << two;
  QTest::newRow("numeric text") << QJsonValue("30") << two;
  QTest::newRow("numeric text with a point") << QJsonValue(" 30.0 ") << two;
  QTest::newRow("2^31 - 19") << QJsonValue(2147483629.0) << five;
  QTest::newRow("past 32 bits, as text") << QJsonValue("3000000000") << five;
  QTest::newRow("negative") << QJsonValue(-30) << QStringList{"1"};
  QTest::newRow("no number") << QJsonValue("thirty") << QStringList{"1"};
}

// The frame list's total as a number or a numeric text pages the list; a
// total that is no count pages it as one page, and its frames still show.
void tst_JobInspect::frameNumbers()
{
  QFETCH(QJsonValue, total);
  QFETCH(QStringList, pages);
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  DoubleClickJob(FRAMES_JOB);
  QVERIFY(ShowsDetail(FRAMES_JOB));
  const QJsonObject body{{"ret", 200}, {"data", QJsonObject{{"list", QJsonArray{Frames(1).first()}}, {"total", total}}}};
  QVERIFY(m_farm.AddFault({{"path", "/api/frame/list"}, {"mode", "json"}, {"body", body}, {"times", 1}}));
  Click("btnFrames");
  QTRY_COMPARE_WITH_TIMEOUT(Tabs()->tabText(3), QStringLiteral("Frame List"), REPLY_TIMEOUT);
  QCOMPARE(Details()->rowCount(), 1);
  QCOMPARE(DetailCell(0, 0), QStringLiteral("1"));
  QCOMPARE(PageNumbers(), pages);
}

// View 3 shows the job asked for last. Job A's detail, held by the service,
// arrives after B's: B's stays. B's frame list, held, arrives after A's
// detail was asked for: A's detail stays, and the loading overlay stays up
// until the held reply is in.
void tst_JobInspect::lateViewReplies()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  auto* web = rig.Framework().Service<VNCommunicationInterface>("VNCommunicationInterface");
  QVERIFY(web);
  VNThreadSignalSpy details(web, SIGNAL(JobInfoResponse(int, QVariantMap)));
  VNThreadSignalSpy frames(web, SIGNAL(GetFramesResponse(int, QVariantMap)));
  QWidget* loading = W<QWidget>("wgtLoading");
  QVERIFY(loading);

  QVERIFY(m_farm.AddFault({{"path", "/api/job/info"}, {"mode", "delay"}, {"delay_ms", 2000}, {"times", 1}}));
  QVERIFY(m_farm.ClearRequests());
  DoubleClickJob(DETAIL_JOB);
  QTRY_COMPARE_WITH_TIMEOUT(Requests("/api/job/info").size(), 1, REPLY_TIMEOUT);
  DoubleClickJob(FRAMES_JOB);
  QVERIFY(ShowsDetail(FRAMES_JOB));
  QVERIFY(VNWaitForSignal(details, REPLY_TIMEOUT, 2));
  QCoreApplication::processEvents();
  QCOMPARE(DetailCell(0, 1), FRAMES_JOB);
  QCOMPARE(Details()->property("jobId").toString(), FRAMES_JOB);
  QTRY_VERIFY_WITH_TIMEOUT(!loading->isVisibleTo(MainWindow()), REPLY_TIMEOUT);

  QVERIFY(m_farm.AddFault({{"path", "/api/frame/list"}, {"mode", "delay"}, {"delay_ms", 2000}, {"times", 1}}));
  Click("btnFrames");
  QTRY_COMPARE_WITH_TIMEOUT(Requests("/api/frame/list").size(), 1, REPLY_TIMEOUT);
  QTRY_VERIFY_WITH_TIMEOUT(loading->isVisibleTo(MainWindow()), REPLY_TIMEOUT);
  Tabs()->setCurrentIndex(0);
  DoubleClickJob(DETAIL_JOB);
  QVERIFY(ShowsDetail(DETAIL_JOB));
  QCOMPARE(frames.Count(), 0);
  QVERIFY(loading->isVisibleTo(MainWindow()));
  VNSaveArtefact(MainWindow(), QStringLiteral("late-frames-pending"));

  QVERIFY(VNWaitForSignal(frames, REPLY_TIMEOUT));
  QCoreApplication::processEvents();
  QCOMPARE(Tabs()->tabText(3), QStringLiteral("Assignment Detail"));
  QCOMPARE(Details()->rowCount(), 11);
  QCOMPARE(DetailCell(0, 1), DETAIL_JOB);
  QCOMPARE(Details()->property("jobId").toString(), DETAIL_JOB);
  QTRY_VERIFY_WITH_TIMEOUT(!loading->isVisibleTo(MainWindow()), REPLY_TIMEOUT);
}

// The parent dialog asks for its own list at each opening: a job-list
// refresh in the same second does not take the request's place. It never
// offers the list of its last opening, nor after a sign-out the list of the
// account that left.
void tst_JobInspect::parentListOwnRequest()
{
  const QString C1 = "40001", P = "40003";
  QVERIFY(m_farm.Reset(Seed({Job(C1, 0), Job(P, 1), Job("40004", 4)})));
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  CheckJob(C1);
  QVERIFY(m_farm.ClearRequests());
  auto* web = rig.Framework().Service<VNCommunicationInterface>("VNCommunicationInterface");
  QVERIFY(web);
  VNThreadSignalSpy lists(web, SIGNAL(JobListResponse(int, QVariantMap)));

  ParentDialogDriver first;
  first.atOpen = [] { QMetaObject::invokeMethod(Window(), "RefreshJobList"); };
  first.Run(MenuAction("actSetParent"));
  QVERIFY(first.bOpened);
  QCOMPARE(first.nRows, 2);
  // Both answered: a fault added now is for the next request.
  QVERIFY(VNWaitForSignal(lists, REPLY_TIMEOUT, 2));
  QStringList sizes;
  for (const QJsonValue& request : Requests("/api/job/list"))
    sizes.append(Fields(request).value("pageSize").toString());
  sizes.sort();
  QCOMPARE(sizes, (QStringList{"1000", "20"}));

  // The next opening's list is held by the service: until it comes, the
  // dialog lists nothing.
  QJsonArray jobs = m_farm.State().value("jobs").toArray();
  jobs.append(Job("40005", 1));
  QVERIFY(m_farm.SetState(QJsonObject{{"jobs", jobs}}));
  QVERIFY(m_farm.AddFault({{"path", "/api/job/list"}, {"mode", "delay"}, {"delay_ms", 1500}, {"times", 1}}));
  CheckJob(C1);
  ParentDialogDriver second;
  second.Run(MenuAction("actSetParent"));
  QCOMPARE(second.nRowsAtOpen, 0);
  QCOMPARE(second.nRows, 3);

  // A sign-out empties it.
  auto* list = TopLevel("VNSetParentForm")->findChild<QTableWidget*>(QStringLiteral("twtJobList"));
  QCOMPARE(list->rowCount(), 3);
  QMetaObject::invokeMethod(Window(), "TriggerSignOutResponse", Q_ARG(int, 200), Q_ARG(QVariantMap, QVariantMap()));
  QCOMPARE(list->rowCount(), 0);
}

// Lists longer than the page asked for: the frame list takes 20 rows, the
// parent dialog 1,000; a text of 100,000 characters is cut in its cell.
void tst_JobInspect::oversizedLists()
{
  QJsonArray frames = Frames(25);
  QJsonObject first = frames.first().toObject();
  first.insert("total_time_str", QString(100000, QLatin1Char('9')));
  frames.replace(0, first);
  QJsonArray jobs{Job(FRAMES_JOB, 0, {{"frames", frames}})};
  for (int i = 0; i < 1004; ++i)
    jobs.append(Job(QString::number(50000 + i), 1));
  QVERIFY(m_farm.Reset(Seed(jobs)));
  QVERIFY(m_farm.AddFault({{"path", "/api/frame/list"}, {"mode", "fields"}, {"fields", QJsonObject{{"pageSize", 25}}}}));
  QVERIFY(m_farm.AddFault({{"path", "/api/job/list"}, {"mode", "fields"}, {"fields", QJsonObject{{"pageSize", 1005}}}}));
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  QCOMPARE(Jobs()->rowCount(), 20);

  DoubleClickJob(FRAMES_JOB);
  QVERIFY(ShowsDetail(FRAMES_JOB));
  Click("btnFrames");
  QTRY_COMPARE_WITH_TIMEOUT(Tabs()->tabText(3), QStringLiteral("Frame List"), REPLY_TIMEOUT);
  QCOMPARE(Details()->rowCount(), 20);
  QCOMPARE(DetailCell(19, 0), QStringLiteral("20"));
  QVERIFY2(DetailCell(0, 5).size() <= 256, qPrintable(QString::number(DetailCell(0, 5).size())));
  QVERIFY(DetailCell(0, 5).startsWith("999"));
  QVERIFY(Details()->item(0, 5)->toolTip().size() <= 1024);
  QCOMPARE(PageNumbers(), (QStringList{"1", "2"}));
  VNSaveArtefact(MainWindow(), QStringLiteral("frames-oversized"));

  Tabs()->setCurrentIndex(0);
  QTRY_COMPARE_WITH_TIMEOUT(JobRow(FRAMES_JOB), 0, REPLY_TIMEOUT);
  CheckJob(FRAMES_JOB);
  ParentDialogDriver driver;
  driver.Run(MenuAction("actSetParent"));
  QVERIFY(driver.bOpened);
  // The reply's first 1,000, less the job the parents are for.
  QCOMPARE(driver.nRows, 999);
}

void tst_JobInspect::signOutForgetsTheJob_data()
{
  QTest::addColumn<bool>("bFrames");
  QTest::newRow("job detail") << false;
  QTest::newRow("frame list") << true;
}

// A sign-out empties view 3, whichever of the job's pages it showed: the
// next account sees no job of the last one there, and "Check Frames" asks
// the service for no job of it.
void tst_JobInspect::signOutForgetsTheJob()
{
  QFETCH(bool, bFrames);
  const QString strAnnJob = QStringLiteral("30001");
  QJsonObject seed = DefaultSeed();
  seed.insert("accounts", QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}},
                                     QJsonObject{{"username", "ann"}, {"password", "ann"}}});
  QJsonArray jobs = seed.value("jobs").toArray();
  jobs.append(Job(strAnnJob, 1, {{"owner", "ann"}, {"frames", Frames(3)}}));
  seed.insert("jobs", jobs);
  QVERIFY(m_farm.Reset(seed));
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  DoubleClickJob(FRAMES_JOB);
  QVERIFY(ShowsDetail(FRAMES_JOB));
  if (bFrames) {
    Click("btnFrames");
    QTRY_COMPARE_WITH_TIMEOUT(Details()->rowCount(), 20, REPLY_TIMEOUT);
  }

  AccountAction()->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(!MainWindow()->isVisible(), REPLY_TIMEOUT);
  QWidget* signIn = Form();
  QTRY_VERIFY(signIn && signIn->isVisible());
  QVERIFY(TypeOtherAccount(signIn, "ann", "ann"));
  QTRY_VERIFY_WITH_TIMEOUT(MainWindow()->isVisible() && !signIn->isVisible(), REPLY_TIMEOUT);
  QTRY_VERIFY_WITH_TIMEOUT(JobRow(strAnnJob) >= 0, REPLY_TIMEOUT);
  QVERIFY(m_farm.ClearRequests());

  Tabs()->setCurrentIndex(3);
  VNSaveArtefact(MainWindow(), QStringLiteral("signed-out-") + QLatin1String(QTest::currentDataTag()));
  QCOMPARE(Details()->rowCount(), 0);
  QCOMPARE(Tabs()->tabText(3), QStringLiteral("Assignment Detail"));
  QVERIFY(PageNumbers().isEmpty());
  // No job's frames to check or refresh; asked for all the same, none goes out.
  for (const char* button : {"btnFrames", "btnRefreshFrames", "btnRestartFailedFrames"})
    QVERIFY2(!W<QWidget>(button)->isVisibleTo(MainWindow()), button);
  QMetaObject::invokeMethod(Window(), "HandleBtFramesClicked");
  QMetaObject::invokeMethod(Window(), "HandleRefreshFrames");
  QCOMPARE(Details()->rowCount(), 0);
  // Nor does the page name the job.
  auto* shown = W<QLabel>("lblShownJob");
  QVERIFY(shown && !shown->isVisibleTo(MainWindow()));

  // The next account's own job shows and its frames are asked for: no
  // request of the other account's job went before them.
  Tabs()->setCurrentIndex(0);
  DoubleClickJob(strAnnJob);
  QVERIFY(ShowsDetail(strAnnJob));
  Click("btnFrames");
  QTRY_COMPARE_WITH_TIMEOUT(Details()->rowCount(), 3, REPLY_TIMEOUT);
  for (const char* path : {"/api/job/info", "/api/frame/list", "/api/frame/resetfailed"}) {
    for (const QJsonValue& request : Requests(path))
      QCOMPARE(Fields(request).value("id").toString(), strAnnJob);
  }
  QCOMPARE(Requests("/api/frame/list").size(), 1);
}

// "Check Frames" for a job the service no longer knows: the empty frame list
// says why it is empty.
void tst_JobInspect::framesOfAJobTheServiceLost()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  DoubleClickJob(FRAMES_JOB);
  QVERIFY(ShowsDetail(FRAMES_JOB));
  // Gone from the service since the detail showed it.
  QVERIFY(m_farm.SetState(QJsonObject{{"jobs", QJsonArray{Job(DETAIL_JOB, 1)}}}));
  VNBoxAnswerer boxes;
  Click("btnFrames");
  QTRY_COMPARE_WITH_TIMEOUT(boxes.Texts(), QStringList{"Job 20002 is no longer on the service."}, REPLY_TIMEOUT);
  QCOMPARE(Tabs()->tabText(3), QStringLiteral("Frame List"));
  QCOMPARE(Details()->rowCount(), 0);
  QVERIFY(W<QLabel>("lblShownJob"));
  QCOMPARE(W<QLabel>("lblShownJob")->text(), QStringLiteral("Job 20002: job_20002"));
  VNSaveArtefact(MainWindow(), QStringLiteral("frames-job-gone"));
}

QTEST_MAIN(tst_JobInspect)
#include "tst_jobinspect.moc"
