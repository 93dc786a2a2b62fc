#include "vns_artefact.h"
#include "vns_download.h"
#include "vns_farmservice.h"
#include "vns_ftpserver.h"
#include "vns_rendercore.h"
#include "vns_rendercoreinterface.h"
#include "vns_signinrig.h"
#include "vns_zqclientfixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTemporaryDir>
#include <QTranslator>
#include <QToolBox>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <memory>

#include <sys/resource.h>

using namespace VNSignInUi;
using namespace VNZqClientFixture;

namespace {

QTableWidget* Tasks()
{
  return W<QTableWidget>("twtDownloadTask");
}

QTableWidget* Files()
{
  return W<QTableWidget>("twtDownload");
}

QString Cell(QTableWidget* table, int nRow, int nColumn)
{
  QTableWidgetItem* item = table ? table->item(nRow, nColumn) : nullptr;
  return item ? item->text() : QString();
}

QVariantMap Task(const QString& strNumber, int nStatus, const QStringList& sltFiles = {}, int nExpected = 0,
                 int nFinish = 0, int nFailed = 0)
{
  return {{"jobNumber", strNumber},   {"jobName", "shot" + strNumber}, {"targetPath", "/renders/" + strNumber},
          {"expectedTotal", nExpected}, {"finish", nFinish},          {"failed", nFailed},
          {"total", sltFiles.size()}, {"status", nStatus},            {"startTime", "2026-12-14 09:00:00"},
          {"endTime", ""},            {"compress", false},            {"compressId", ""},
          {"files", sltFiles}};
}

QVariantMap File(const QString& strJob, const QString& strName, int nStatus, int nProgress = 0, bool bBad = false)
{
  return {{"jobId", strJob},
          {"srcFile", QStringLiteral("/output/%1/%2").arg(strJob, strName)},
          {"destFile", QStringLiteral("/renders/%1/%2").arg(strJob, strName)},
          {"status", nStatus},
          {"progress", nProgress},
          {"startTime", "2026-12-14 09:00:01"},
          {"compress", false},
          {"compressId", ""},
          {"isBadImg", bBad}};
}

// Notes and icon of a row, as "notes|icon" (icon: 1 shown, 0 none).
QString Notes(int nRow)
{
  QTableWidgetItem* item = Tasks()->item(nRow, 6);
  if (!item)
    return QStringLiteral("<none>");
  return item->data(Qt::UserRole + 1).toString() + QLatin1Char('|') + (item->icon().isNull() ? "0" : "1");
}

// The page buttons with a number, as shown.
QStringList PageNumbers()
{
  QStringList numbers;
  QList<QAbstractButton*> buttons;
  for (QAbstractButton* button : MainWindow()->findChildren<QAbstractButton*>()) {
    if (button->property("index").toInt() > 0 && button->isVisibleTo(MainWindow()))
      buttons << button;
  }
  std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
  for (QAbstractButton* button : buttons)
    numbers << button->text();
  return numbers;
}

// Catches what the client hands the desktop to open.
class UrlCatcher : public QObject
{
  Q_OBJECT

public:
  QList<QUrl> urls;

public slots:
  void Open(const QUrl& url) { urls << url; }
};

// The desktop's file manager on the test's own session bus: what it was
// asked to show selected.
class FileManagerStandIn : public QObject
{
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
  QStringList shown;

public slots:
  void ShowItems(const QStringList& uris, const QString& startupId) { shown << uris; }
};

} // namespace

// The download views on the render core's own containers, which the test
// fills while the download manager stays idle (nobody signed in), with every
// built plugin in the process.
class tst_Downloads : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();

  void taskRows_data();
  void taskRows();
  void inPlaceRefresh();
  void notesFollowFiles();
  void lastTaskGoneUnderFilter();
  void fileList();
  void downloadDetailsNameTheirJob();
  void signOutEmptiesDownloadDetails();
  void menusActOnTheirRow();
  void taskMenuActsOnCheckedOrOwnRow_data();
  void taskMenuActsOnCheckedOrOwnRow();
  void deleteQuestionNamesEachDownload_data();
  void deleteQuestionNamesEachDownload();
  void listsAreReadOnly();
  void columns_data();
  void columns();
  void fileNamesWholeBesideEmptySpeeds_data();
  void fileNamesWholeBesideEmptySpeeds();
  void findInDownloads();
  void openFilePath();
  void manualDownload();
  void nothingToDownload_data();
  void nothingToDownload();
  void askedDownloadAnswered_data();
  void askedDownloadAnswered();
  void retriedDownloadAnswered_data();
  void retriedDownloadAnswered();
  void goneJobKeepsItsTask_data();
  void goneJobKeepsItsTask();
  void queueOnThrottledServer();
  void notesLackedFilesAndZips();
  void operations();
  void saveOntoFullDisk();

private:
  // Fills the three containers and tells the window they changed.
  void Fill(const QVariantMap& mapTasks, const QVariantMap& mapFiles, const QStringList& sltIndex);
  void Show(int nView);
  // The files of task "1" (one finished, one failed) on view 4.
  void ShowDetailsOfOneTask();
  int Filter(int nFilter);
  // Signs "ann" in through the sign-in window (remembered, no click), the
  // farm listing these jobs and the FTP server holding their files; the
  // downloads land below m_out.
  bool SignInAnn(VNFtpServer& ftp, const QJsonArray& jobs, const QVariantHash& users = QVariantHash());
  // Checks the job-list rows of these job numbers and triggers the job
  // menu's "Download"; the message that follows is answered.
  void DownloadJobs(const QStringList& sltNumbers);
  int TaskStatus(const QString& strKey) const;

  QTemporaryDir m_configHome;
  std::unique_ptr<QTemporaryDir> m_out;
  VNFarmService m_farm;
  std::unique_ptr<VNSignInRig> m_rig;
  std::unique_ptr<QTranslator> m_translator;
  VNRenderCoreInterface* m_core = nullptr;
};

void tst_Downloads::initTestCase()
{
  QVERIFY(m_configHome.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome.path()));
  QVERIFY2(m_farm.Start(), qPrintable(m_farm.ErrorString()));
}

void tst_Downloads::init()
{
  // These sign in with storage of their own.
  if (QStringList{"manualDownload", "nothingToDownload", "askedDownloadAnswered", "retriedDownloadAnswered",
                  "goneJobKeepsItsTask", "queueOnThrottledServer", "notesLackedFilesAndZips", "operations",
                  "saveOntoFullDisk"}
          .contains(QLatin1String(QTest::currentTestFunction())))
    return;
  QVERIFY(m_farm.Reset(QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}}}}}));
  // The font the host sets, before the windows take theirs.
  if (QStringList{"columns", "fileNamesWholeBesideEmptySpeeds", "deleteQuestionNamesEachDownload"}.contains(
          QLatin1String(QTest::currentTestFunction()))) {
    QVERIFY(UseShippedFont());
    // The host installs the chosen language's translator before any plugin
    // starts.
    if (QLatin1String(QTest::currentDataTag()).startsWith(QLatin1String("zh"))) {
      m_translator = std::make_unique<QTranslator>();
      QVERIFY(m_translator->load(qEnvironmentVariable("VNS_BUILD_BIN") + "/Lang/vns_zh.qm"));
      QCoreApplication::installTranslator(m_translator.get());
    }
  }
  m_rig = std::make_unique<VNSignInRig>(m_farm);
  VNSignInRig::Write(m_rig->MainConfig(), {{"vns.web/authserver", m_farm.AuthUrl()}});
  QVERIFY2(m_rig->Start() && m_rig->Launch(), qPrintable(m_rig->ErrorString()));
  m_core = m_rig->Framework().Service<VNRenderCoreInterface>("VNRenderCoreInterface");
  QVERIFY(m_core && m_core->GetDownloadTasks() && m_core->GetDownloadFiles() && m_core->GetDownloadIndex());
  QVERIFY(Window() && MainWindow() && Tasks() && Files());
  QMetaObject::invokeMethod(Window(), "ShowWindow", Q_ARG(QString, "com.vns.zqclient"));
  QTRY_VERIFY(MainWindow()->isVisible());
}

void tst_Downloads::cleanup()
{
  m_rig.reset();
  if (m_translator) {
    QCoreApplication::removeTranslator(m_translator.get());
    m_translator.reset();
  }
}

void tst_Downloads::Fill(const QVariantMap& mapTasks, const QVariantMap& mapFiles, const QStringList& sltIndex)
{
  m_core->GetDownloadFiles()->assign(mapFiles);
  m_core->GetDownloadTasks()->assign(mapTasks);
  m_core->GetDownloadIndex()->assign(sltIndex);
  QMetaObject::invokeMethod(m_core, "DownloadListChanged");
}

void tst_Downloads::Show(int nView)
{
  W<QTabWidget>("tbwContainer")->setCurrentIndex(nView);
}

int tst_Downloads::Filter(int nFilter)
{
  QMetaObject::invokeMethod(Window(), "DownloadStaus", Q_ARG(int, nFilter));
  return Tasks()->rowCount();
}

// The task list as the containers make it: rows of the page in the queue's
// reverse order, progress texts, the notes that the refresh of "All" sets,
// filters and the page buttons. Each row: "job number|progress|notes|icon".
void tst_Downloads::taskRows_data()
{
  QTest::addColumn<QVariantMap>("tasks");
  QTest::addColumn<QVariantMap>("files");
  QTest::addColumn<QStringList>("index");
  QTest::addColumn<int>("filter");
  QTest::addColumn<int>("page");
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<QStringList>("pages");

  QTest::newRow("remaining never below 0")
      << QVariantMap{{"k1", Task("1", 2, {}, 10, 7, 4)}} << QVariantMap() << QStringList{"k1"} << -1 << 1
      << QStringList{"1|10/ 7/ 4/ 0||0"} << QStringList{"1"};

  QVariantMap many;
  QStringList order;
  for (int i = 0; i < 45; ++i) {
    const QString strKey = QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0'));
    many.insert(strKey, Task(QString::number(i), 2, {}, 1, 1, 0));
    order << strKey;
  }
  QTest::newRow("45 tasks, page 3: the queue's first five")
      << many << QVariantMap() << order << -1 << 3
      << QStringList{"4|1/ 1/ 0/ 0||0", "3|1/ 1/ 0/ 0||0", "2|1/ 1/ 0/ 0||0", "1|1/ 1/ 0/ 0||0", "0|1/ 1/ 0/ 0||0"}
      << QStringList{"1", "2", "3"};

  const QVariantMap problems{{"a", File("7", "a.exr", 5)},           {"b", File("7", "b.exr", 2, 100, true)},
                             {"c", File("7", "c.exr", 3)},           {"d", File("7", "d.exr", 3)},
                             {"e", File("8", "e.exr", 5)},           {"f", File("8", "f.exr", 2, 100, true)},
                             {"g", File("9", "g.exr", 2, 100, true)}, {"h", File("10", "h.exr", 3)}};
  // Each task keyed by its files' job id, as the download side keys them.
  QTest::newRow("notes: failed, else not existing, else bad")
      << QVariantMap{{"7", Task("7", 3, {"a", "b", "c", "d"})},
                     {"8", Task("8", 2, {"e", "f"})},
                     {"9", Task("9", 2, {"g"})},
                     {"10", Task("10", 0, {"h"})}}
      << problems << QStringList{"10", "9", "8", "7"} << -1 << 1
      << QStringList{"7|0/ 0/ 0/ 0|Failed files:\n\n/output/7/c.exr\n/output/7/d.exr\n\n|1",
                     "8|0/ 0/ 0/ 0|No Exist files:\n\n/output/8/e.exr\n\n|1",
                     "9|0/ 0/ 0/ 0|Bad files:\n\n/output/9/g.exr\n\n|1", "10|0/ 0/ 0/ 0||0"}
      << QStringList{"1"};

  QTest::newRow("a filter: no notes, no icons")
      << QVariantMap{{"t7", Task("7", 3, {"c"})}} << problems << QStringList{"t7"} << 3 << 1
      << QStringList{"7|0/ 0/ 0/ 0||0"} << QStringList{"1"};

  QVariantMap states;
  QStringList stateOrder;
  for (int nState = 0; nState <= 9; ++nState) {
    states.insert(QStringLiteral("s%1").arg(nState), Task(QString::number(nState), nState));
    stateOrder << QStringLiteral("s%1").arg(nState);
  }
  QTest::newRow("Waitting: 0, 6, 7") << states << QVariantMap() << stateOrder << 0 << 1
                                    << QStringList{"7|0/ 0/ 0/ 0||0", "6|0/ 0/ 0/ 0||0", "0|0/ 0/ 0/ 0||0"}
                                    << QStringList{"1"};
  QTest::newRow("Downloading: 1") << states << QVariantMap() << stateOrder << 1 << 1
                                  << QStringList{"1|0/ 0/ 0/ 0||0"} << QStringList{"1"};
  QTest::newRow("Finished: 2") << states << QVariantMap() << stateOrder << 2 << 1 << QStringList{"2|0/ 0/ 0/ 0||0"}
                               << QStringList{"1"};
  QTest::newRow("Failed: 3, 8") << states << QVariantMap() << stateOrder << 3 << 1
                                << QStringList{"8|0/ 0/ 0/ 0||0", "3|0/ 0/ 0/ 0||0"} << QStringList{"1"};
  QStringList all;
  for (int nState = 9; nState >= 0; --nState)
    all << QStringLiteral("%1|0/ 0/ 0/ 0||0").arg(nState);
  QTest::newRow("All: 4, 5 and 9 too") << states << QVariantMap() << stateOrder << -1 << 1 << all
                                       << QStringList{"1"};

  // Counts in 64 bits; a negative one reads as 0 and is not subtracted.
  QVariantMap huge = Task("11", 2, {}, 0, 2, 1);
  huge.insert("expectedTotal", qlonglong(3000000000LL));
  QVariantMap negative = Task("12", 2, {}, 0, 0, 1);
  negative.insert("expectedTotal", int(INT_MIN));
  QVariantMap text = Task("13", 2, {}, 0, 1, 0);
  text.insert("expectedTotal", "12");
  QTest::newRow("counts past 32 bits and negative")
      << QVariantMap{{"h", huge}, {"m", negative}, {"t", text}} << QVariantMap() << QStringList{"t", "m", "h"} << -1
      << 1 << QStringList{"11|3000000000/ 2/ 1/ 2999999997||0", "12|0/ 0/ 1/ 0||0", "13|12/ 1/ 0/ 11||0"}
      << QStringList{"1"};

  // Fields missing or of the wrong type, files without records.
  const QVariantMap odd{{"status", "x"}, {"expectedTotal", "many"}, {"files", 5}};
  const QVariantMap unknownFiles{{"status", 3}, {"files", QStringList{"nobody", "nothing"}}, {"jobNumber", 44}};
  QTest::newRow("bad input reads as 0 or empty")
      << QVariantMap{{"o", odd}, {"u", unknownFiles}, {"n", QVariant(7)}} << QVariantMap() << QStringList{"n", "u", "o", "gone"}
      << -1 << 1 << QStringList{"|0/ 0/ 0/ 0||0", "44|0/ 0/ 0/ 0||0", "|0/ 0/ 0/ 0||0"} << QStringList{"1"};
}

void tst_Downloads::taskRows()
{
  QFETCH(QVariantMap, tasks);
  QFETCH(QVariantMap, files);
  QFETCH(QStringList, index);
  QFETCH(int, filter);
  QFETCH(int, page);
  QFETCH(QStringList, rows);
  QFETCH(QStringList, pages);

  Show(2);
  Fill(tasks, files, index);
  if (filter >= 0)
    Filter(filter);
  if (page > 1) {
    for (QAbstractButton* button : MainWindow()->findChildren<QAbstractButton*>()) {
      if (button->property("index").toInt() > 0 && button->isVisibleTo(MainWindow()) &&
          button->text() == QString::number(page))
        QTest::mouseClick(button, Qt::LeftButton);
    }
  }
  // The refresh of "All" sets the notes; under a filter it rebuilds.
  QMetaObject::invokeMethod(Window(), "ShowDownloadTask");
  QStringList shown;
  for (int nRow = 0; nRow < Tasks()->rowCount(); ++nRow)
    shown << Cell(Tasks(), nRow, 0) + '|' + Cell(Tasks(), nRow, 3) + '|' + Notes(nRow);
  QCOMPARE(shown, rows);
  QCOMPARE(PageNumbers(), pages);
  VNSaveArtefact(MainWindow(), QStringLiteral("tasks-%1")
                                   .arg(QString::fromUtf8(QTest::currentDataTag()))
                                   .replace(QRegularExpression("[^A-Za-z0-9]+"), "_"));
}

// The refresh of "All" updates the rows in place: a task that left the table
// loses its row, check boxes follow the checked ids, a compressed task is no
// lacked-files candidate, the paused-for-zip notice needs no problem files.
void tst_Downloads::inPlaceRefresh()
{
  QVariantMap compressed = Task("2", 2);
  compressed.insert("compress", true);
  compressed.insert("compressId", "z2");
  Fill({{"t1", Task("1", 1, {}, 3, 1, 0)}, {"z2", compressed}, {"t3", Task("3", 2)}}, {}, {"t1", "z2", "t3"});
  Show(2);
  QCOMPARE(Tasks()->rowCount(), 3);
  auto box = [](int nRow) { return qobject_cast<QCheckBox*>(Tasks()->cellWidget(nRow, 0)); };
  QCOMPARE(box(1)->property("id").toString(), QStringLiteral("z2"));
  QCOMPARE(Tasks()->item(1, 1)->data(Qt::UserRole + 1).toBool(), true);
  box(1)->click();
  box(2)->click();
  QVERIFY(box(1)->isChecked() && box(2)->isChecked());
  QStringList ids;
  QMetaObject::invokeMethod(Window(), "GetCheckedIds", Q_RETURN_ARG(QStringList, ids), Q_ARG(int, 2));
  QCOMPARE(ids, (QStringList{"z2", "t1"}));

  // Progress moves, task z2 goes, the check boxes stay checked.
  QVariantMap running = Task("1", 1, {}, 3, 2, 1);
  m_core->GetDownloadTasks()->insert("t1", running);
  m_core->GetDownloadTasks()->remove("z2");
  QPointer<QCheckBox> kept = box(2);
  QMetaObject::invokeMethod(Window(), "ShowDownloadTask");
  QCOMPARE(Tasks()->rowCount(), 2);
  QCOMPARE(Cell(Tasks(), 0, 0), QStringLiteral("3"));
  QCOMPARE(Cell(Tasks(), 1, 3), QStringLiteral("3/ 2/ 1/ 0"));
  QVERIFY(kept && kept == box(1) && kept->isChecked());
  QVERIFY(!box(0)->isChecked());
}

// A task's warning follows its files from one refresh of "All" to the next
// (the download side counts them by state as they change), and its notes
// list the files as they are when read.
void tst_Downloads::notesFollowFiles()
{
  Fill({{"7", Task("7", 3, {"a", "b"})}}, {{"a", File("7", "a.exr", 3)}, {"b", File("7", "b.exr", 2, 100)}}, {"7"});
  Show(2);
  const QList<QPair<QVariantMap, QString>> steps{
      {{}, "Failed files:\n\n/output/7/a.exr\n\n|1"},
      {{{"a", File("7", "a.exr", 2, 100)}}, "|0"},
      {{{"b", File("7", "b.exr", 2, 100, true)}}, "Bad files:\n\n/output/7/b.exr\n\n|1"},
      {{{"a", File("7", "a.exr", 5)}}, "No Exist files:\n\n/output/7/a.exr\n\n|1"},
      {{{"a", QVariant()}, {"b", QVariant()}}, "|0"}};
  for (const auto& step : steps) {
    for (auto it = step.first.cbegin(); it != step.first.cend(); ++it) {
      if (it.value().isValid())
        m_core->GetDownloadFiles()->insert(it.key(), it.value());
      else
        m_core->GetDownloadFiles()->remove(it.key());
    }
    QMetaObject::invokeMethod(Window(), "ShowDownloadTask");
    QCOMPARE(Notes(0), step.second);
  }
}

// Deleting the last task (or clearing all) while a filter is set empties the
// list and its pages; a table read as empty is not a failed read.
void tst_Downloads::lastTaskGoneUnderFilter()
{
  const QVariantMap files{{"f", File("1", "f.exr", 3)}};
  Fill({{"t1", Task("1", 3, {"f"})}}, files, {"t1"});
  Show(2);
  QCOMPARE(Filter(3), 1);
  QCOMPARE(PageNumbers(), QStringList{"1"});
  m_core->GetDownloadTasks()->clear();
  m_core->GetDownloadIndex()->clear();
  QMetaObject::invokeMethod(m_core, "DownloadListChanged");
  QCOMPARE(Tasks()->rowCount(), 0);
  QCOMPARE(Tasks()->cellWidget(0, 0), nullptr);
  QStringList ids;
  QMetaObject::invokeMethod(Window(), "GetCheckedIds", Q_RETURN_ARG(QStringList, ids), Q_ARG(int, 2));
  QVERIFY(ids.isEmpty());
  // The timer's rebuild keeps it so.
  QMetaObject::invokeMethod(Window(), "ShowDownloadTask");
  QCOMPARE(Tasks()->rowCount(), 0);
  VNSaveArtefact(MainWindow(), QStringLiteral("emptied-under-filter"));
}

// The files of one task: opened by a double click, twenty a page in the
// order of "files", bars coloured by progress and following it in place, a
// state without text, a filter, and re-download of the current row only.
// In the font the program ships, each column shows what its cells hold, the
// free texts (name, folder, paths) taking what the others leave; the table
// does not scroll sideways, and a cell that does not show whole holds its
// text as a tool tip. So on the task list and on a task's file list, in the
// window as it opens (a laptop's screen) and on a full-HD screen.
void tst_Downloads::columns_data()
{
  QTest::addColumn<QSize>("window");
  // The times and the file's state come with a refresh in place, after the
  // rows were laid out without them.
  QTest::addColumn<bool>("bLater");
  for (const char* language : {"en", "zh"}) {
    QTest::addRow("%s-as-it-opens", language) << QSize() << false;
    QTest::addRow("%s-full-HD", language) << QSize(1420, 810) << false;
    QTest::addRow("%s-as-it-opens-times-later", language) << QSize() << true;
  }
}

void tst_Downloads::columns()
{
  QFETCH(QSize, window);
  QFETCH(bool, bLater);
  if (window.isValid()) {
    MainWindow()->resize(window);
    QMetaObject::invokeMethod(Window(), "AdjustPageButtons");
  }
  QVariantMap task = Task("20415", 1, {"a", "b"}, 120, 118, 2);
  task.insert("jobName", "shot_010_comp");
  task.insert("targetPath", "/home/artist/Renders/project_alpha/sequence_02/shot_010_comp/images/beauty");
  task.insert("endTime", "2026-12-15 10:40:02");
  QVariantMap files{{"a", File("20415", "shot_010_comp_beauty.0001.exr", 1, 40)},
                    {"b", File("20415", "shot_010_comp_beauty.0002.exr", 0)}};
  const QVariantMap timed = task;
  const QVariantMap timedFiles = files;
  if (bLater) {
    task.insert("startTime", QString());
    task.insert("endTime", QString());
    for (const char* id : {"a", "b"}) {
      QVariantMap file = files.value(id).toMap();
      file.insert("startTime", QString());
      file.insert("status", 0);
      files.insert(id, file);
    }
  }
  Fill({{"20415", task}}, files, {"20415"});
  Show(2);
  QMetaObject::invokeMethod(Window(), "ShowDownloadTask");
  if (bLater) {
    m_core->GetDownloadTasks()->insert("20415", timed);
    QMetaObject::invokeMethod(Window(), "ShowDownloadTask");
    QCOMPARE(Cell(Tasks(), 0, 5), QStringLiteral("2026-12-15 10:40:02"));
  }
  const QList<QPair<QTableWidget*, QList<int>>> tables{{Tasks(), {1, 2}}, {Files(), {0, 1, 2}}};
  for (const auto& shown : tables) {
    QTableWidget* table = shown.first;
    if (table == Files()) {
      QMetaObject::invokeMethod(Window(), "HandleDownloadTasksDoubleClicked",
                                Q_ARG(QTableWidgetItem*, Tasks()->item(0, 1)));
      QCOMPARE(Files()->rowCount(), 2);
      if (bLater) {
        for (auto it = timedFiles.cbegin(); it != timedFiles.cend(); ++it)
          m_core->GetDownloadFiles()->insert(it.key(), it.value());
        QMetaObject::invokeMethod(Window(), "ShowDownloadList");
        QCOMPARE(Cell(Files(), 0, 5), QStringLiteral("2026-12-14 09:00:01"));
      }
    }
    // Laid out as the next paint would lay it out.
    QCoreApplication::processEvents();
    table->doItemsLayout();
    VNSaveArtefact(MainWindow(), QStringLiteral("columns-%1-%2")
                                     .arg(table == Tasks() ? QLatin1String("tasks") : QLatin1String("files"),
                                          QLatin1String(QTest::currentDataTag())));
    QVERIFY(!table->horizontalScrollBar()->isVisible());
    QCOMPARE(ColumnsWidth(table), table->viewport()->width());
    for (const QString& strCell : CutCells(table)) {
      const int nRow = strCell.section(':', 0, 0).toInt();
      const int nColumn = strCell.section(':', 1, 1).toInt();
      QVERIFY2(shown.second.contains(nColumn), qPrintable(strCell + ' ' + Cell(table, nRow, nColumn)));
      QCOMPARE(table->item(nRow, nColumn)->toolTip(), table->item(nRow, nColumn)->text());
    }
  }
  // The short name shows whole; the long folder gave way.
  QVERIFY(!CutCells(Tasks()).contains("0:1"));
  QVERIFY(CutCells(Tasks()).contains("0:2"));
  // A path cut to make room for the others keeps, as the view draws it,
  // enough of its ends to tell the folders and the frames apart ("/outpu…
  // 01.exr"), not "/o…xr" beside a name left whole: the name gives way too.
  const QFontMetrics metrics(Files()->font());
  const int nPadding = 2 * (Files()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Files()) + 1) + 1;
  for (int nColumn : {1, 2}) {
    const QString strPath = Cell(Files(), 0, nColumn);
    const QString strShown =
        metrics.elidedText(strPath, Qt::ElideMiddle, Files()->horizontalHeader()->sectionSize(nColumn) - nPadding);
    const int nEllipsis = strShown.indexOf(QChar(0x2026));
    QVERIFY2(nEllipsis < 0 || (nEllipsis >= 5 && strShown.size() - nEllipsis - 1 >= 5),
             qPrintable(QString::number(nColumn) + ": " + strShown));
  }
  // A path cut shows its start and its end on one line: wrapped at its
  // slashes, a row one line high would show its first folder alone. The
  // uploads' scene paths too.
  for (QTableWidget* table : {Tasks(), Files(), W<QTableWidget>("twtLocalTask")}) {
    QVERIFY2(!table->wordWrap(), qPrintable(table->objectName()));
    QCOMPARE(table->textElideMode(), Qt::ElideMiddle);
  }
}

// A task's files, all of them downloaded, in deep folders: the Speed
// column has nothing to show, and the file names show whole rather than
// cut in the middle, on a laptop's screen (the window as it opens) and on
// a full-HD one, in both languages; the folders give way.
void tst_Downloads::fileNamesWholeBesideEmptySpeeds_data()
{
  QTest::addColumn<QSize>("window");
  for (const char* language : {"en", "zh"}) {
    QTest::addRow("%s-1366x768", language) << QSize(1058, 600);
    QTest::addRow("%s-1920x1080", language) << QSize(1420, 810);
  }
}

void tst_Downloads::fileNamesWholeBesideEmptySpeeds()
{
  QFETCH(QSize, window);
  MainWindow()->resize(window);
  QMetaObject::invokeMethod(Window(), "AdjustPageButtons");
  const QStringList names{"beauty.1001.exr", "specular.1001.exr", "crypto_mat.1001.exr"};
  QVariantMap task = Task("20415", 2, {"a", "b", "c"}, 3, 3, 0);
  task.insert("jobName", "seq040_sh0410_lighting_v012");
  QVariantMap files;
  for (int i = 0; i < names.size(); ++i) {
    QVariantMap file = File("20415", names.at(i), 2, 100);
    file.insert("srcFile", "/output/20415/seq040/sh0410/lighting/v012/" + names.at(i));
    file.insert("destFile", "/home/artist/Renders/project_alpha/seq040/sh0410/lighting/v012/images/" + names.at(i));
    files.insert(QString(QChar('a' + i)), file);
  }
  Fill({{"20415", task}}, files, {"20415"});
  Show(2);
  QMetaObject::invokeMethod(Window(), "ShowDownloadTask");
  QMetaObject::invokeMethod(Window(), "HandleDownloadTasksDoubleClicked", Q_ARG(QTableWidgetItem*, Tasks()->item(0, 1)));
  QCOMPARE(Files()->rowCount(), names.size());
  QCoreApplication::processEvents();
  Files()->doItemsLayout();
  VNSaveArtefact(MainWindow(), QStringLiteral("file-names-whole-%1").arg(QLatin1String(QTest::currentDataTag())));
  QCOMPARE(ColumnsWidth(Files()), Files()->viewport()->width());
  for (int nRow = 0; nRow < names.size(); ++nRow) {
    QCOMPARE(Cell(Files(), nRow, 6), QString());
    QCOMPARE(CellDrawnText(Files(), nRow, 0), names.at(nRow));
  }
  // The folders gave way, not the states or the times.
  for (const QString& strCell : CutCells(Files()))
    QVERIFY2(strCell.endsWith(":1") || strCell.endsWith(":2"), qPrintable(strCell));
}

void tst_Downloads::fileList()
{
  QVariantMap files;
  QStringList ids;
  for (int i = 1; i <= 25; ++i) {
    const QString strId = QStringLiteral("f%1").arg(26 - i);
    ids << strId;
    files.insert(strId, File("1", QStringLiteral("frame%1.exr").arg(i), 2, 100));
  }
  Fill({{"1", Task("1", 2, ids, 25, 25, 0)}}, files, {"1"});
  Show(2);
  QSignalSpy reset(Window(), SIGNAL(sigResetGroupStatus(int, int)));
  QMetaObject::invokeMethod(Window(), "HandleDownloadTasksDoubleClicked",
                            Q_ARG(QTableWidgetItem*, Tasks()->item(0, 1)));
  QCOMPARE(W<QTabWidget>("tbwContainer")->currentIndex(), 4);
  QCOMPARE(reset.size(), 1);
  QCOMPARE(reset.first(), (QList<QVariant>{2, -1}));
  QCOMPARE(Files()->rowCount(), 20);
  QCOMPARE(PageNumbers(), (QStringList{"1", "2"}));
  for (int nRow = 0; nRow < 20; ++nRow) {
    QCOMPARE(Cell(Files(), nRow, 0), QStringLiteral("frame%1.exr").arg(nRow + 1));
    QCOMPARE(Files()->item(nRow, 0)->data(Qt::UserRole).toString(), ids.at(nRow));
    QCOMPARE(Cell(Files(), nRow, 1), QStringLiteral("/output/1/frame%1.exr").arg(nRow + 1));
    QCOMPARE(Cell(Files(), nRow, 2), QStringLiteral("/renders/1/frame%1.exr").arg(nRow + 1));
    QCOMPARE(Cell(Files(), nRow, 4), QStringLiteral("Finished"));
    QCOMPARE(Cell(Files(), nRow, 5), QStringLiteral("2026-12-14 09:00:01"));
  }
  VNSaveArtefact(MainWindow(), QStringLiteral("files-page1"));
  QMetaObject::invokeMethod(Window(), "ShowDownloadList", Q_ARG(int, 2), Q_ARG(QString, "1"));
  QCOMPARE(Files()->rowCount(), 5);
  QCOMPARE(Cell(Files(), 4, 0), QStringLiteral("frame25.exr"));

  // Bars follow progress in place: red below 50, orange from 50, green at 100.
  QMetaObject::invokeMethod(Window(), "ShowDownloadList", Q_ARG(int, 1), Q_ARG(QString, "1"));
  auto bar = [](int nRow) { return qobject_cast<QProgressBar*>(Files()->cellWidget(nRow, 3)); };
  QVERIFY(bar(0)->styleSheet().contains("125,180,75"));
  QPointer<QProgressBar> first = bar(0);
  const QList<QPair<int, QString>> colours{{49, "255,99,79"}, {50, "255,161,94"}, {100, "125,180,75"}};
  for (const auto& colour : colours) {
    m_core->GetDownloadFiles()->insert(ids.at(0), File("1", "frame1.exr", 1, colour.first));
    m_core->GetDownloadFiles()->insert(ids.at(1), File("1", "frame2.exr", 42));
    QMetaObject::invokeMethod(Window(), "ShowDownloadList");
    QVERIFY(first && first == bar(0));
    QCOMPARE(bar(0)->value(), colour.first);
    QVERIFY2(bar(0)->styleSheet().contains(colour.second), qPrintable(bar(0)->styleSheet()));
  }
  QCOMPARE(Cell(Files(), 0, 4), QStringLiteral("Downloading"));
  QCOMPARE(Cell(Files(), 1, 4), QStringLiteral("Unkown"));

  // "Failed" shows state 3 only.
  m_core->GetDownloadFiles()->insert(ids.at(7), File("1", "frame8.exr", 3));
  m_core->GetDownloadFiles()->insert(ids.at(8), File("1", "frame9.exr", 5));
  QMetaObject::invokeMethod(Window(), "DownloadListStaus", Q_ARG(int, 3));
  QCOMPARE(Files()->rowCount(), 1);
  QCOMPARE(Cell(Files(), 0, 0), QStringLiteral("frame8.exr"));
  QCOMPARE(PageNumbers(), QStringList{"1"});
  QMetaObject::invokeMethod(Window(), "DownloadListStaus", Q_ARG(int, -1));
  QCOMPARE(Files()->rowCount(), 20);

  // Re-download: nothing without a current row; then that row's file alone.
  QAction* redownload = nullptr;
  for (QAction* action : Window()->findChildren<QMenu*>("menuDownloadFile").value(0)->actions()) {
    if (action->text() == QLatin1String("Re-download"))
      redownload = action;
  }
  QVERIFY(redownload);
  Files()->setCurrentItem(nullptr);
  redownload->trigger();
  Files()->setCurrentCell(2, 4);
  redownload->trigger();
  // The idle manager still carries out the request: that file alone waits again.
  QTRY_COMPARE(m_core->GetDownloadFiles()->value(ids.at(2)).toMap().value("status").toInt(), 0);
  for (int i = 0; i < ids.size(); ++i) {
    if (i != 0 && i != 1 && i != 2 && i != 7 && i != 8)
      QCOMPARE(m_core->GetDownloadFiles()->value(ids.at(i)).toMap().value("status").toInt(), 2);
  }
  // A task gone: view 4 keeps its rows until it is switched to again.
  m_core->GetDownloadTasks()->remove("1");
  QMetaObject::invokeMethod(Window(), "ShowDownloadList");
  QCOMPARE(Files()->rowCount(), 20);
  Show(2);
  Show(4);
  QCOMPARE(Files()->rowCount(), 0);
}

void tst_Downloads::ShowDetailsOfOneTask()
{
  const QVariantMap files{{"f1", File("1", "frame1.exr", 2, 100)}, {"f2", File("1", "frame2.exr", 3)}};
  Fill({{"1", Task("1", 3, {"f1", "f2"}, 2, 1, 1)}}, files, {"1"});
  Show(2);
  QMetaObject::invokeMethod(Window(), "HandleDownloadTasksDoubleClicked",
                            Q_ARG(QTableWidgetItem*, Tasks()->item(0, 1)));
  QCOMPARE(W<QTabWidget>("tbwContainer")->currentIndex(), 4);
  QCOMPARE(Files()->rowCount(), 2);
}

// The download details name their task's job; the other views name none.
void tst_Downloads::downloadDetailsNameTheirJob()
{
  ShowDetailsOfOneTask();
  auto* shown = W<QLabel>("lblShownJob");
  QVERIFY(shown && shown->isVisibleTo(MainWindow()));
  QCOMPARE(shown->text(), QStringLiteral("Job 1: shot1"));
  VNSaveArtefact(MainWindow(), QStringLiteral("files-named"));
  // Other views name no job.
  Show(2);
  QVERIFY(!shown->isVisibleTo(MainWindow()));
  Show(4);
  QVERIFY(shown->isVisibleTo(MainWindow()));
}

// A sign-out empties the download details: no filter then lists the files
// of the account that left, and the page names no job.
void tst_Downloads::signOutEmptiesDownloadDetails()
{
  ShowDetailsOfOneTask();
  QMetaObject::invokeMethod(Window(), "TriggerSignOutResponse", Q_ARG(int, 200), Q_ARG(QVariantMap, QVariantMap()));
  QCOMPARE(Files()->rowCount(), 0);
  for (int nFilter : {3, 2, -1}) {
    QMetaObject::invokeMethod(Window(), "DownloadListStaus", Q_ARG(int, nFilter));
    QMetaObject::invokeMethod(Window(), "ShowDownloadList");
    QCOMPARE(Files()->rowCount(), 0);
  }
  auto* shown = W<QLabel>("lblShownJob");
  QVERIFY(shown && !shown->isVisibleTo(MainWindow()));
}

// The search finds the task whose job number is the whole text; the dialog
// refuses blanks and sends nothing when cancelled or closed.
void tst_Downloads::findInDownloads()
{
  Fill({{"k12", Task("12", 2)}, {"k0012", Task("0012", 2)}, {"k120", Task("120", 2)}, {"b7", Task("7", 2)},
        {"a7", Task("7", 3)}},
       {}, {"k12", "k0012", "k120", "b7", "a7"});
  Show(2);
  QCOMPARE(Tasks()->rowCount(), 5);
  QTest::mouseClick(W<QAbstractButton>("btnDownloadTaskSearch"), Qt::LeftButton);
  QWidget* form = TopLevel("VNSearchDownloadForm");
  QVERIFY(form);
  QTRY_VERIFY(form->isVisible());
  VNSaveArtefact(form, QStringLiteral("find-in-downloads"));
  auto* edit = Child<QLineEdit>(form, "lneJobNum");
  QObject* dialog = TopLevelOfClass("VNSearchDownload");
  QVERIFY(edit && dialog);
  QSignalSpy asked(dialog, SIGNAL(sigSearchDownloadTask(QString)));
  VNBoxAnswerer boxes;

  // Blanks: nothing sent, the field gets the focus and says why.
  QApplication::setActiveWindow(form);
  edit->setText("   ");
  QTest::mouseClick(Child<QAbstractButton>(form, "btnSearchDownload"), Qt::LeftButton);
  QVERIFY(asked.isEmpty());
  QVERIFY(form->isVisible());
  QCOMPARE(edit->toolTip(), QStringLiteral("Please input job number!"));
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit));

  edit->setText("  12 ");
  QTest::mouseClick(Child<QAbstractButton>(form, "btnSearchDownload"), Qt::LeftButton);
  QCOMPARE(asked.size(), 1);
  QCOMPARE(asked.first().first().toString(), QStringLiteral("12"));
  QVERIFY(!form->isVisible());
  QCOMPARE(Tasks()->rowCount(), 1);
  QCOMPARE(Tasks()->item(0, 1)->data(Qt::UserRole).toString(), QStringLiteral("k12"));
  QCOMPARE(PageNumbers(), QStringList{"1"});
  // Under "All" the found row stays and is updated in place.
  m_core->GetDownloadTasks()->insert("k12", Task("12", 1, {}, 4, 1, 0));
  QMetaObject::invokeMethod(Window(), "ShowDownloadTask");
  QCOMPARE(Tasks()->rowCount(), 1);
  QCOMPARE(Cell(Tasks(), 0, 3), QStringLiteral("4/ 1/ 0/ 3"));

  // One number twice: the smaller task key.
  QMetaObject::invokeMethod(Window(), "DownloadTaskSearch", Q_ARG(QString, "7"));
  QCOMPARE(Tasks()->rowCount(), 1);
  QCOMPARE(Tasks()->item(0, 1)->data(Qt::UserRole).toString(), QStringLiteral("a7"));

  // Unknown: the message, the list as it was.
  QMetaObject::invokeMethod(Window(), "DownloadTaskSearch", Q_ARG(QString, "13"));
  QTRY_COMPARE(boxes.Texts(), QStringList{"[13] is not exist, please check again!"});
  QCOMPARE(Tasks()->item(0, 1)->data(Qt::UserRole).toString(), QStringLiteral("a7"));

  // Under a filter the next tick rebuilds the page.
  QCOMPARE(Filter(2), 3);
  QMetaObject::invokeMethod(Window(), "DownloadTaskSearch", Q_ARG(QString, "0012"));
  QCOMPARE(Tasks()->rowCount(), 1);
  QMetaObject::invokeMethod(Window(), "ShowDownloadTask");
  QCOMPARE(Tasks()->rowCount(), 3);

  // Cancel and close send nothing.
  for (const char* button : {"btnCancel", "btnClose"}) {
    QTest::mouseClick(W<QAbstractButton>("btnDownloadTaskSearch"), Qt::LeftButton);
    QTRY_VERIFY(form->isVisible());
    edit->setText("12");
    QTest::mouseClick(Child<QAbstractButton>(form, button), Qt::LeftButton);
    QTRY_VERIFY(!form->isVisible());
  }
  QCOMPARE(asked.size(), 1);
}

// "Open file path" hands the desktop the folder of the row's destination as
// one file: URL, whether the file is there yet or not.
// "Open file path" shows a downloaded file selected in the desktop's file
// manager; where none answers on the session bus, and for a file that is
// not there yet, the folder opens instead. The session bus is the test's own
// (dbus-run-session, with nothing that the bus could start by itself).
void tst_Downloads::openFilePath()
{
  QVERIFY2(QDBusConnection::sessionBus().isConnected(), "runs on a session bus of its own (dbus-run-session)");
  QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.FileManager1"));
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "Open");
  QTemporaryDir dir;
  QVERIFY(QDir().mkpath(dir.path() + "/a/b"));
  QFile present(dir.path() + "/a/b/there.exr");
  QVERIFY(present.open(QIODevice::WriteOnly));
  present.close();
  QVariantMap there = File("1", "there.exr", 2, 100);
  there.insert("destFile", dir.path() + "/a//b/there.exr");
  QVariantMap missing = File("1", "missing.exr", 0);
  missing.insert("destFile", dir.path() + "//a/c/missing.exr");
  Fill({{"t1", Task("1", 1, {"x", "y"})}}, {{"x", there}, {"y", missing}}, {"t1"});
  QMetaObject::invokeMethod(Window(), "ShowDownloadList", Q_ARG(int, 1), Q_ARG(QString, "t1"));
  Show(4);
  QCOMPARE(Files()->rowCount(), 2);
  QAction* open = Window()->findChildren<QMenu*>("menuDownloadFile").value(0)->actions().value(0);
  QVERIFY(open);
  open->trigger();
  QVERIFY(catcher.urls.isEmpty());

  // No file manager on the bus: the folder opens.
  Files()->setCurrentCell(0, 0);
  open->trigger();
  QTRY_COMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(dir.path() + "/a/b")});

  // A file manager on a connection of its own.
  FileManagerStandIn manager;
  QDBusConnection desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "filemanager");
  QVERIFY(desktop.isConnected());
  QVERIFY(desktop.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
  QVERIFY(desktop.registerService("org.freedesktop.FileManager1"));
  open->trigger();
  QTRY_COMPARE(manager.shown, QStringList(QUrl::fromLocalFile(dir.path() + "/a/b/there.exr").toString()));
  // A file not downloaded yet: its folder, which need not exist either.
  Files()->setCurrentCell(1, 2);
  open->trigger();
  QTRY_COMPARE(catcher.urls, (QList<QUrl>{QUrl::fromLocalFile(dir.path() + "/a/b"),
                                          QUrl::fromLocalFile(dir.path() + "/a/c")}));
  QCOMPARE(manager.shown.size(), 1);

  desktop.unregisterService("org.freedesktop.FileManager1");
  desktop.unregisterObject("/org/freedesktop/FileManager1");
  QDBusConnection::disconnectFromBus("filemanager");
  QDesktopServices::unsetUrlHandler("file");
}

namespace {

QJsonObject FinishedJob(const QString& strId, const QString& strNumber, int nFiles, const QString& strSubmitted)
{
  QJsonArray files;
  for (int i = 1; i <= nFiles; ++i)
    files.append(QJsonObject{{"file", QStringLiteral("/output/%1/frames/f%2.exr").arg(strId).arg(i)}, {"status", 2}});
  return QJsonObject{{"job_id", strId},          {"owner", "ann"},           {"job_name", "shot" + strNumber},
                     {"job_increasement", strNumber}, {"job_submit_time", strSubmitted}, {"frame_count", nFiles},
                     {"job_frame_finished", nFiles},   {"job_status", 4},                {"output", "/output/" + strId},
                     {"output_files", files},          {"output_total", nFiles}};
}

// The files a job lists, on the FTP server: nSize bytes and one more per
// frame, each beginning with the job id.
bool PutFiles(VNFtpServer& ftp, const QJsonObject& job, int nSize)
{
  const QJsonArray files = job.value("output_files").toArray();
  for (int i = 0; i < files.size(); ++i) {
    const QString strLocal = ftp.LocalPath(files.at(i).toObject().value("file").toString());
    QFile file(strLocal);
    if (!QDir().mkpath(QFileInfo(strLocal).path()) || !file.open(QIODevice::WriteOnly) ||
        file.write(QByteArray(nSize + i + 1, char('a' + i % 26)).prepend(job.value("job_id").toString().toLatin1())) < 0)
      return false;
  }
  return true;
}

// Every file below a folder (hidden ones left out), relative path to content.
QMap<QString, QByteArray> Tree(const QString& strRoot)
{
  QMap<QString, QByteArray> tree;
  QDirIterator it(strRoot, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString strPath = it.next();
    QFile file(strPath);
    if (file.open(QIODevice::ReadOnly))
      tree.insert(QDir(strRoot).relativeFilePath(strPath), file.readAll());
  }
  return tree;
}

int RowOf(QTableWidget* table, const QString& strNumber)
{
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    if (Cell(table, nRow, 0) == strNumber)
      return nRow;
  }
  return -1;
}

// The job numbers of the task list, top down.
QStringList Listed()
{
  QStringList numbers;
  for (int nRow = 0; nRow < Tasks()->rowCount(); ++nRow)
    numbers << Cell(Tasks(), nRow, 0);
  return numbers;
}

// Clicks an entry of the navigation panel's download-task page; the task
// list as it then shows, sorted.
QStringList ListedUnder(const QString& strEntry)
{
  auto* toolBox = W<QToolBox>("tbxNavigation");
  auto* list = W<QListWidget>("lstDownloadStatus");
  if (!toolBox || !list)
    return {"<no navigation>"};
  toolBox->setCurrentIndex(toolBox->indexOf(list));
  QListWidgetItem* item = list->findItems(strEntry, Qt::MatchExactly).value(0);
  if (!item)
    return {"<no entry>"};
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
  QStringList numbers = Listed();
  numbers.sort();
  return numbers;
}

// A speed as shown ("12.34KB/s") in bytes a second; -1 for anything else.
double Rate(const QString& strSpeed)
{
  static const QRegularExpression speed(QStringLiteral("^(\\d+\\.\\d\\d)(KB|MB|GB)/s$"));
  const QRegularExpressionMatch match = speed.match(strSpeed);
  if (!match.hasMatch())
    return -1;
  return match.captured(1).toDouble() *
         std::pow(1024.0, QStringList{"KB", "MB", "GB"}.indexOf(match.captured(2)) + 1);
}

QAction* TaskAction(const QString& strText)
{
  for (QAction* action : Window()->findChildren<QMenu*>("menuDownloadTask").value(0)->actions()) {
    if (action->text() == strText)
      return action;
  }
  return nullptr;
}

} // namespace

bool tst_Downloads::SignInAnn(VNFtpServer& ftp, const QJsonArray& jobs, const QVariantHash& users)
{
  ftp.SetAccount("ann", "ann");
  if (!ftp.Start() ||
      !m_farm.Reset(QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", "ann"}, {"password", "ann"}}}},
                                {"jobs", jobs}}))
    return false;
  m_out = std::make_unique<QTemporaryDir>();
  m_rig = std::make_unique<VNSignInRig>(m_farm);
  VNSignInRig::Write(m_rig->MainConfig(), {{"vns.web.s1/ftpserver", ftp.Address()}});
  QVariantHash values{{"vns.transfer/type", 0}, {"vns.account.ann/renderoutput", m_out->path()}, {"vns.general/subdir", 0}};
  for (auto it = users.cbegin(); it != users.cend(); ++it)
    values.insert(it.key(), it.value());
  VNSignInRig::Write(m_rig->UsersFile(), values);
  if (!VNZqClientFixture::SignedIn(m_farm, *m_rig, QJsonObject(), nullptr, "ann"))
    return false;
  m_core = m_rig->Framework().Service<VNRenderCoreInterface>("VNRenderCoreInterface");
  auto* rows = W<QTableWidget>("twtMyRender");
  return m_core && rows &&
         QTest::qWaitFor([&] { return rows->rowCount() == qMin(20, int(jobs.size())); }, REPLY_TIMEOUT);
}

void tst_Downloads::DownloadJobs(const QStringList& sltNumbers)
{
  auto* jobs = W<QTableWidget>("twtMyRender");
  for (const QString& strNumber : sltNumbers) {
    auto* box = qobject_cast<QCheckBox*>(jobs->cellWidget(RowOf(jobs, strNumber), 0));
    QVERIFY2(box, qPrintable(strNumber));
    box->click();
  }
  QAction* download = Window()->findChildren<QMenu*>("menuJob").value(0)->actions().value(1);
  QVERIFY(download && download->text() == QLatin1String("Download"));
  VNBoxAnswerer boxes;
  download->trigger();
  QTRY_COMPARE(boxes.Texts(), QStringList{"The checked items are already added to the download list"});
}

int tst_Downloads::TaskStatus(const QString& strKey) const
{
  const QVariant varTask = m_core->GetDownloadTasks()->value(strKey);
  return varTask.isValid() ? varTask.toMap().value("status").toInt() : -1;
}

// Two checked finished jobs of the job list go to the download manager as
// tasks: one message, every box unchecked, the signal with both jobs; the
// tasks reach "Finished" with their counts, without a warning, and the files
// land equal to the server's. With nothing checked nothing happens but the
// message that says so.
void tst_Downloads::manualDownload()
{
  VNFtpServer ftp;
  const QString strJobA = "3001";
  const QString strJobB = "3002";
  const QJsonArray jobs{FinishedJob(strJobA, "31", 25, "2026-12-13 08:15:30"),
                        FinishedJob(strJobB, "32", 3, "2026-12-13 not a time")};
  QVERIFY2(SignInAnn(ftp, jobs), qPrintable(ftp.ErrorString() + m_farm.ErrorString()));
  for (const QJsonValue& job : jobs)
    QVERIFY(PutFiles(ftp, job.toObject(), 1000));
  auto* rows = W<QTableWidget>("twtMyRender");

  QAction* download = Window()->findChildren<QMenu*>("menuJob").value(0)->actions().value(1);
  QVERIFY(download && download->text() == QLatin1String("Download"));
  QSignalSpy handed(Window(), SIGNAL(manualDownload(QVariantMap)));
  VNBoxAnswerer boxes;
  download->trigger();
  QVERIFY(handed.isEmpty());
  const QString strNothing = "No row is checked; nothing was done.";
  QTRY_COMPARE(boxes.Texts(), QStringList{strNothing});

  for (int nRow = 0; nRow < 2; ++nRow)
    qobject_cast<QCheckBox*>(rows->cellWidget(nRow, 0))->click();
  W<QCheckBox>("chkCheckAll")->setChecked(true);
  download->trigger();
  QCOMPARE(handed.size(), 1);
  const QVariantMap mapJobs = handed.first().first().toMap();
  QCOMPARE(mapJobs.keys(), (QStringList{strJobA, strJobB}));
  const QDateTime submitted(QDate(2026, 12, 13), QTime(8, 15, 30), Qt::LocalTime);
  QCOMPARE(mapJobs.value(strJobA).toMap(),
           (QVariantMap{{"jobName", "shot31"}, {"jobNumber", "31"}, {"startTime", "2026-12-13"},
                        {"seconds", qint64(submitted.toSecsSinceEpoch())}}));
  QCOMPARE(mapJobs.value(strJobB).toMap(),
           (QVariantMap{{"jobName", "shot32"}, {"jobNumber", "32"}, {"startTime", "2026-12-13"},
                        {"seconds", qint64(4294967295LL)}}));
  QTRY_COMPARE(boxes.Texts(), (QStringList{strNothing, "The checked items are already added to the download list"}));
  QVERIFY(!W<QCheckBox>("chkCheckAll")->isChecked());
  for (int nRow = 0; nRow < 2; ++nRow)
    QVERIFY(!qobject_cast<QCheckBox*>(rows->cellWidget(nRow, 0))->isChecked());

  Show(2);
  QTRY_COMPARE_WITH_TIMEOUT(Tasks()->rowCount(), 2, REPLY_TIMEOUT);
  const QStringList sltIndex = m_core->GetDownloadIndex()->copy();
  QCOMPARE(Tasks()->item(0, 1)->data(Qt::UserRole).toString(), sltIndex.last());
  auto rowOf = [](const QString& strKey) {
    for (int nRow = 0; nRow < Tasks()->rowCount(); ++nRow) {
      if (Tasks()->item(nRow, 1) && Tasks()->item(nRow, 1)->data(Qt::UserRole).toString() == strKey)
        return nRow;
    }
    return -1;
  };
  QTRY_COMPARE_WITH_TIMEOUT(Cell(Tasks(), rowOf(strJobA), 3), QStringLiteral("25/ 25/ 0/ 0"), 60000);
  QTRY_COMPARE_WITH_TIMEOUT(Cell(Tasks(), rowOf(strJobB), 3), QStringLiteral("3/ 3/ 0/ 0"), 60000);
  for (const QString& strKey : {strJobA, strJobB}) {
    QTRY_COMPARE_WITH_TIMEOUT(TaskStatus(strKey), 2, 30000);
    QTRY_VERIFY(!Cell(Tasks(), rowOf(strKey), 5).isEmpty());
    QVERIFY(!Cell(Tasks(), rowOf(strKey), 4).isEmpty());
    // Sound files: no notes, no warning.
    QCOMPARE(Notes(rowOf(strKey)), QStringLiteral("|0"));
  }
  VNSaveArtefact(MainWindow(), QStringLiteral("manual-download"));
  const QMap<QString, QByteArray> server = Tree(ftp.Root() + "/output");
  QMap<QString, QByteArray> local;
  const QMap<QString, QByteArray> landed = Tree(m_out->path());
  // Each job lands in a folder named after its number and name.
  const QMap<QString, QString> jobOfNumber{{"31", strJobA}, {"32", strJobB}};
  for (auto it = landed.cbegin(); it != landed.cend(); ++it)
    local.insert(jobOfNumber.value(it.key().section('/', -3, -3).section('_', 0, 0)) + "/frames/" +
                     it.key().section('/', -1),
                 it.value());
  QCOMPARE(local.keys(), server.keys());
  QVERIFY(local == server);
}

void tst_Downloads::nothingToDownload_data()
{
  QTest::addColumn<QStringList>("numbers");  // the jobs checked: 41 and 43 have no output, 42 has two files
  QTest::addColumn<QString>("strMessage");
  QTest::newRow("one without output") << QStringList{"41"} << "Job 41 has no output to download";
  QTest::newRow("two without output") << QStringList{"41", "43"} << "Jobs 41, 43 have no output to download";
  QTest::newRow("one of two without output")
      << QStringList{"41", "42"} << "The checked items are already added to the download list\n"
                                    "Job 41 has no output to download";
  QTest::newRow("with output") << QStringList{"42"} << "The checked items are already added to the download list";
}

// A job the service lists no file of gets no task, and the message says so
// instead of claiming it was added: one message for the request, once the
// service has listed every job, an information and not a warning.
void tst_Downloads::nothingToDownload()
{
  QFETCH(QStringList, numbers);
  QFETCH(QString, strMessage);
  VNFtpServer ftp;
  const QJsonArray jobs{FinishedJob("4041", "41", 0, "2026-12-13 08:15:30"),
                        FinishedJob("4042", "42", 2, "2026-12-13 08:16:30"),
                        FinishedJob("4043", "43", 0, "2026-12-13 08:17:30")};
  QVERIFY2(SignInAnn(ftp, jobs), qPrintable(ftp.ErrorString() + m_farm.ErrorString()));
  QVERIFY(PutFiles(ftp, jobs.at(1).toObject(), 100));
  auto* rows = W<QTableWidget>("twtMyRender");
  for (const QString& strNumber : numbers)
    qobject_cast<QCheckBox*>(rows->cellWidget(RowOf(rows, strNumber), 0))->click();
  QAction* download = Window()->findChildren<QMenu*>("menuJob").value(0)->actions().value(1);
  QVERIFY(download && download->text() == QLatin1String("Download"));
  VNBoxAnswerer boxes;
  download->trigger();
  QTRY_COMPARE_WITH_TIMEOUT(boxes.Texts(), QStringList{strMessage}, REPLY_TIMEOUT);
  QCOMPARE(boxes.Titles(), QStringList{"Information"});
  QVERIFY2(boxes.Icons().value(0).contains("normal.png"), qPrintable(boxes.Icons().value(0)));
  QCOMPARE(m_core->GetDownloadTasks()->contains("4042"), numbers.contains("42"));
  for (const char* id : {"4041", "4043"})
    QVERIFY(!m_core->GetDownloadTasks()->contains(id));
}

void tst_Downloads::askedDownloadAnswered_data()
{
  QTest::addColumn<QJsonObject>("fault");
  QTest::addColumn<bool>("bZip");        // compressed downloads
  QTest::addColumn<int>("nFaultBefore"); // the ask the fault is set before
  QTest::addColumn<bool>("bSignOut");    // sign-out and in again after the first ask, still unanswered
  QTest::addColumn<QStringList>("messages"); // one per answered ask
  const QString strAdded = "The checked items are already added to the download list";
  const QJsonObject listing{{"path", "/api/job/outputv2"}, {"mode", "ret"}, {"ret", 404}, {"msg", "no such job"}};
  const QJsonObject zip{{"path", "/api/file/zip"}, {"mode", "ret"}, {"ret", 500}, {"msg", "busy"}};
  QJsonObject zipOnce = zip;
  zipOnce.insert("times", 1);
  // The service's "no such job" is not asked again: it would say so again.
  const QString strNoJob = "Job 42 could not be added to the download list: the job is no longer on the service";
  const QString strBusy = "Job 42 could not be added to the download list: busy";
  // A failed transport in the client's words: its own text names the
  // service's address and goes to the log.
  const QString strNoConnection = "Job 42 could not be added to the download list: the connection to the service failed";
  const QJsonObject listingRefused{{"path", "/api/job/outputv2"}, {"mode", "ret"}, {"ret", 500}, {"msg", "busy"}};
  QTest::newRow("listing: no such job") << listing << false << 0 << false << QStringList{strNoJob};
  QTest::newRow("listing refused") << listingRefused << false << 0 << false
                                   << QStringList{strBusy + "; it is asked for again in the background"};
  QTest::newRow("listing: transport failed")
      << QJsonObject{{"path", "/api/job/outputv2"}, {"mode", "http"}, {"status", 502}} << false << 0 << false
      << QStringList{strNoConnection + "; it is asked for again in the background"};
  QTest::newRow("zip: transport failed") << QJsonObject{{"path", "/api/file/zip"}, {"mode", "refuse"}} << true << 0
                                         << false << QStringList{strNoConnection};
  QTest::newRow("zip refused") << zip << true << 0 << false << QStringList{strBusy};
  QTest::newRow("zip ok") << QJsonObject() << true << 0 << false << QStringList{strAdded};
  QTest::newRow("zip refused once, asked again") << zipOnce << true << 0 << false << QStringList{strBusy, strAdded};
  const QString strUnread = "Job 42 could not be added to the download list: the service's answer could not be read";
  const QString strUnreadListing = strUnread + "; it is asked for again in the background";
  const auto answered = [](const char* path, const QJsonValue& data) {
    return QJsonObject{{"path", path}, {"mode", "json"}, {"body", QJsonObject{{"ret", 200}, {"data", data}}}};
  };
  QTest::newRow("listing answered with an array")
      << QJsonObject{{"path", "/api/job/outputv2"}, {"mode", "nonjson"}, {"body", "[1]"}} << false << 0 << false
      << QStringList{strUnreadListing};
  // Not understood is not "no output": the listing is asked again.
  QTest::newRow("listing's data an array") << answered("/api/job/outputv2", QJsonArray{1}) << false << 0 << false
                                           << QStringList{strUnreadListing};
  QTest::newRow("listing's files a text") << answered("/api/job/outputv2", QJsonObject{{"files", "f1.exr"}}) << false
                                          << 0 << false << QStringList{strUnreadListing};
  QTest::newRow("zip's data a text") << answered("/api/file/zip", "packed") << true << 0 << false
                                     << QStringList{strUnread};
  QTest::newRow("task there, no such job") << listing << false << 1 << false << QStringList{strAdded, strNoJob};
  QTest::newRow("sign-out while waiting")
      << QJsonObject{{"path", "/api/job/outputv2"}, {"mode", "silent"}, {"hold_ms", 20000}, {"times", 1}} << false
      << 0 << true << QStringList{strAdded};
}

// Whatever becomes of a download the user asked for, the window says so,
// once per ask and only after the service answered: a refusal is a warning
// that names the job and the service's reason. A request the sign-out cut
// short says nothing, then or after the next sign-in.
void tst_Downloads::askedDownloadAnswered()
{
  QFETCH(QJsonObject, fault);
  QFETCH(bool, bZip);
  QFETCH(int, nFaultBefore);
  QFETCH(bool, bSignOut);
  QFETCH(QStringList, messages);
  VNFtpServer ftp;
  const QJsonArray jobs{FinishedJob("4042", "42", 2, "2026-12-13 08:16:30")};
  QVariantHash users;
  if (bZip)
    users.insert("vns.user/compressdownload", 1);
  QVERIFY2(SignInAnn(ftp, jobs, users), qPrintable(ftp.ErrorString() + m_farm.ErrorString()));
  QVERIFY(PutFiles(ftp, jobs.at(0).toObject(), 100));
  auto* rows = W<QTableWidget>("twtMyRender");
  QAction* download = Window()->findChildren<QMenu*>("menuJob").value(0)->actions().value(1);
  QVERIFY(download && download->text() == QLatin1String("Download"));
  VNBoxAnswerer boxes;
  const int nAsks = messages.size() + (bSignOut ? 1 : 0);
  int nAnswered = 0;
  for (int nAsk = 0; nAsk < nAsks; ++nAsk) {
    if (nAsk == nFaultBefore && !fault.isEmpty())
      QVERIFY(m_farm.AddFault(fault));
    QTRY_VERIFY_WITH_TIMEOUT(RowOf(rows, "42") >= 0, REPLY_TIMEOUT);
    qobject_cast<QCheckBox*>(rows->cellWidget(RowOf(rows, "42"), 0))->click();
    download->trigger();
    // Nothing is said before the service answered.
    QCOMPARE(boxes.Texts(), messages.mid(0, nAnswered));
    if (bSignOut && nAsk == 0) {
      QTRY_VERIFY_WITH_TIMEOUT(!m_farm.Requests("/api/job/outputv2").isEmpty(), REPLY_TIMEOUT);
      AccountAction()->trigger();
      QTRY_VERIFY_WITH_TIMEOUT(!MainWindow()->isVisible(), REPLY_TIMEOUT);
      QWidget* signIn = Form();
      QTRY_VERIFY(signIn && signIn->isVisible());
      auto* password = Child<QLineEdit>(signIn, "txtPassword");
      if (password->text().isEmpty())
        QVERIFY(TypeOtherAccount(signIn, "ann", "ann"));
      else
        QTest::keyClick(password, Qt::Key_Return);
      QTRY_VERIFY_WITH_TIMEOUT(MainWindow()->isVisible() && !signIn->isVisible(), REPLY_TIMEOUT);
      continue;
    }
    ++nAnswered;
    QTRY_COMPARE_WITH_TIMEOUT(boxes.Texts(), messages.mid(0, nAnswered), REPLY_TIMEOUT);
  }
  QCOMPARE(boxes.Icons().size(), messages.size());
  for (int i = 0; i < messages.size(); ++i) {
    const bool bWarning = messages.at(i).contains("could not be added");
    QVERIFY2(boxes.Icons().at(i).contains(bWarning ? "warning.png" : "normal.png"), qPrintable(boxes.Icons().at(i)));
  }
  // A message shown twice for one ask would be queued before this one.
  download->trigger();
  QTRY_COMPARE(boxes.Texts(), messages + QStringList{"No row is checked; nothing was done."});
  const bool bAdded = messages.contains("The checked items are already added to the download list");
  QCOMPARE(m_core->GetDownloadTasks()->isEmpty(), !bAdded);
}

void tst_Downloads::retriedDownloadAnswered_data()
{
  QTest::addColumn<QJsonArray>("faults");  // after the first refusal, in the order the service applies them
  QTest::addColumn<QString>("strRetry");   // the message of the retry's answer
  const QJsonObject empty{{"path", "/api/job/outputv2"},
                          {"mode", "json"},
                          {"body", QJsonObject{{"ret", 200}, {"data", QJsonObject{{"files", QJsonArray()}}}}}};
  const QJsonObject gone{{"path", "/api/job/outputv2"}, {"mode", "ret"}, {"ret", 404}, {"msg", "no such job"}};
  QTest::newRow("no output") << QJsonArray{empty} << "Job 42 has no output to download";
  QTest::newRow("added") << QJsonArray() << "The checked items are already added to the download list";
  QTest::newRow("no such job") << QJsonArray{gone}
                               << "Job 42 could not be added to the download list: the job is no longer on the service";
}

// A listing refused for the user is asked for again in the background; the
// retry's answer is told as the first one was, once, and a retry refused
// again says nothing.
void tst_Downloads::retriedDownloadAnswered()
{
  QFETCH(QJsonArray, faults);
  QFETCH(QString, strRetry);
  qputenv("VNS_DOWNLOAD_LISTINGRETRY_MS", "1");
  VNFtpServer ftp;
  const QJsonArray jobs{FinishedJob("4042", "42", 2, "2026-12-13 08:16:30")};
  QVERIFY2(SignInAnn(ftp, jobs), qPrintable(ftp.ErrorString() + m_farm.ErrorString()));
  QVERIFY(PutFiles(ftp, jobs.at(0).toObject(), 100));
  // Refused twice: the first retry fails again, quietly.
  QVERIFY(m_farm.AddFault(
      QJsonObject{{"path", "/api/job/outputv2"}, {"mode", "ret"}, {"ret", 500}, {"msg", "busy"}, {"times", 2}}));
  for (const QJsonValue& fault : faults)
    QVERIFY(m_farm.AddFault(fault.toObject()));
  auto* rows = W<QTableWidget>("twtMyRender");
  QAction* download = Window()->findChildren<QMenu*>("menuJob").value(0)->actions().value(1);
  QVERIFY(download);
  VNBoxAnswerer boxes;
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(rows, "42") >= 0, REPLY_TIMEOUT);
  qobject_cast<QCheckBox*>(rows->cellWidget(RowOf(rows, "42"), 0))->click();
  download->trigger();
  const QStringList messages{
      "Job 42 could not be added to the download list: busy; it is asked for again in the background", strRetry};
  QTRY_COMPARE_WITH_TIMEOUT(boxes.Texts(), messages, REPLY_TIMEOUT);
  QTRY_VERIFY_WITH_TIMEOUT(m_farm.Requests("/api/job/outputv2").size() >= 3, REPLY_TIMEOUT);
  // A message shown twice would be queued before this one.
  download->trigger();
  QTRY_COMPARE(boxes.Texts(), messages + QStringList{"No row is checked; nothing was done."});
}

void tst_Downloads::goneJobKeepsItsTask_data()
{
  QTest::addColumn<QString>("strEntry");
  QTest::newRow("re-download") << "Re-download";
  QTest::newRow("lacked files") << "Download lacked files";
}

// A finished task whose job the service no longer knows, downloaded again:
// the user hears so, the row keeps its counts, state and end time, no file
// is fetched again, and the listing is not asked again in the background.
void tst_Downloads::goneJobKeepsItsTask()
{
  QFETCH(QString, strEntry);
  // A refused listing would be asked again at once.
  qputenv("VNS_DOWNLOAD_LISTINGRETRY_MS", "1");
  VNFtpServer ftp;
  const QJsonObject job = FinishedJob("4042", "42", 2, "2026-12-13 08:16:30");
  QVERIFY2(SignInAnn(ftp, {job}), qPrintable(ftp.ErrorString() + m_farm.ErrorString()));
  QVERIFY(PutFiles(ftp, job, 100));
  DownloadJobs({"42"});
  Show(2);
  QTRY_COMPARE_WITH_TIMEOUT(TaskStatus("4042"), 2, 30000);
  QTRY_VERIFY_WITH_TIMEOUT(!Cell(Tasks(), 0, 5).isEmpty(), REPLY_TIMEOUT);
  const QVariantMap before = m_core->GetDownloadTasks()->value("4042").toMap();
  const QStringList sltFiles = before.value("files").toStringList();
  QCOMPARE(sltFiles.size(), 2);
  const QStringList sltRow{Cell(Tasks(), 0, 3), Cell(Tasks(), 0, 4), Cell(Tasks(), 0, 5)};

  QVERIFY(m_farm.SetState(QJsonObject{{"jobs", QJsonArray()}}));
  QVERIFY(m_farm.ClearRequests());
  QAction* action = TaskAction(strEntry);
  QVERIFY(action && action->isEnabled());
  VNBoxAnswerer boxes;
  const QString strGone = "Job 42 is no longer on the service; its download task was left as it is.";
  for (int nAsk = 1; nAsk <= 2; ++nAsk) {
    auto* box = qobject_cast<QCheckBox*>(Tasks()->cellWidget(0, 0));
    QVERIFY(box);
    if (!box->isChecked())
      box->click();
    action->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.Texts(), QVector<QString>(nAsk, strGone).toList(), REPLY_TIMEOUT);
    // One listing for each ask, none behind the user's back.
    QCOMPARE(m_farm.Requests("/api/job/outputv2").size(), nAsk);
  }
  QVERIFY2(boxes.Icons().value(0).contains("warning.png"), qPrintable(boxes.Icons().value(0)));
  QCoreApplication::processEvents();
  const QVariantMap after = m_core->GetDownloadTasks()->value("4042").toMap();
  for (const char* key : {"status", "finish", "failed", "notexist", "endTime", "startTime"})
    QCOMPARE(after.value(key), before.value(key));
  for (const QString& strFile : sltFiles)
    QCOMPARE(m_core->GetDownloadFiles()->value(strFile).toMap().value("status").toInt(), 2);
  QMetaObject::invokeMethod(Window(), "ShowDownloadTask");
  QCOMPARE((QStringList{Cell(Tasks(), 0, 3), Cell(Tasks(), 0, 4), Cell(Tasks(), 0, 5)}), sltRow);
  VNSaveArtefact(MainWindow(), QStringLiteral("gone-job-") + QLatin1String(QTest::currentDataTag()));
}

// Twenty jobs queued on a throttled server, the first of them slow: the
// newest, moved first, is listed last and downloads next; speeds of a file
// and of its task; the filters of the navigation panel on the tasks' real
// states; a missing file fails its task; a paused task shows under "All"
// only; the scroll position outlives the rebuilds.
void tst_Downloads::queueOnThrottledServer()
{
  VNFtpServer ftp;
  // The server sends a file 96 KiB a second in chunks of 64 KiB: every
  // second brings each running file some bytes; the first task's two files
  // take about eleven seconds, the newest task's about three.
  ftp.SetThrottle(96 * 1024);
  QJsonArray jobs;
  for (int i = 0; i < 20; ++i)
    jobs.append(FinishedJob(QString::number(4100 + i), QString::number(100 + i), i == 0 || i == 19 ? 2 : 1,
                            QStringLiteral("2026-12-13 08:%1:00").arg(i, 2, 10, QLatin1Char('0'))));
  QVERIFY2(SignInAnn(ftp, jobs), qPrintable(ftp.ErrorString() + m_farm.ErrorString()));
  for (int i = 0; i < 20; ++i)
    QVERIFY(PutFiles(ftp, jobs.at(i).toObject(), i == 0 ? 1024 * 1024 : i == 19 ? 320 * 1024 : 2000));
  QVERIFY(QFile::remove(ftp.LocalPath("/output/4101/frames/f1.exr")));

  // One by one, so that the queue's order is known: the slow task first,
  // the newest last.
  DownloadJobs({"100"});
  QTRY_COMPARE_WITH_TIMEOUT(TaskStatus("4100"), 1, REPLY_TIMEOUT);
  QStringList middle;
  for (int i = 1; i < 19; ++i)
    middle << QString::number(100 + i);
  DownloadJobs(middle);
  QTRY_COMPARE_WITH_TIMEOUT(m_core->GetDownloadIndex()->size(), 19, REPLY_TIMEOUT);
  DownloadJobs({"119"});
  QTRY_COMPARE_WITH_TIMEOUT(m_core->GetDownloadIndex()->size(), 20, REPLY_TIMEOUT);
  QCOMPARE(m_core->GetDownloadIndex()->copy().last(), QStringLiteral("4119"));
  QCOMPARE(m_core->GetDownloadIndex()->copy().first(), QStringLiteral("4100"));

  Show(2);
  QTRY_COMPARE(Tasks()->rowCount(), 20);
  QCOMPARE(Listed().first(), QStringLiteral("119"));
  QCOMPARE(Listed().last(), QStringLiteral("100"));
  QCOMPARE(TaskStatus("4100"), 1);

  // A waiting task paused from the toolbar.
  qobject_cast<QCheckBox*>(Tasks()->cellWidget(RowOf(Tasks(), "118"), 0))->click();
  QTest::mouseClick(W<QAbstractButton>("btnPause"), Qt::LeftButton);
  QTRY_COMPARE(TaskStatus("4118"), 4);

  // The states as the navigation panel shows them, while the first task
  // downloads.
  QStringList waiting = middle;
  waiting.removeAll("118");
  waiting << "119";
  waiting.sort();
  QCOMPARE(ListedUnder("Downloading"), QStringList{"100"});
  QCOMPARE(ListedUnder("Waitting"), waiting);
  QCOMPARE(ListedUnder("All").size(), 20);

  // Speeds: each file row its own, its task the sum of its files.
  const int nHead = RowOf(Tasks(), "100");
  QMetaObject::invokeMethod(Window(), "HandleDownloadTasksDoubleClicked",
                            Q_ARG(QTableWidgetItem*, Tasks()->item(nHead, 1)));
  QCOMPARE(Files()->rowCount(), 2);
  QString strSpeeds;
  const auto speedsAgree = [&]() {
    QMetaObject::invokeMethod(Window(), "ShowDownloadTask");
    QMetaObject::invokeMethod(Window(), "ShowDownloadList");
    const QVariantMap speeds = m_core->GetDownloadSpeed();
    const QString strTask = Cell(Tasks(), nHead, 7);
    double fFiles = 0;
    strSpeeds = strTask;
    for (int nRow = 0; nRow < 2; ++nRow) {
      const QString strFile = Cell(Files(), nRow, 6);
      strSpeeds += ' ' + strFile;
      if (strFile != speeds.value(Files()->item(nRow, 0)->data(Qt::UserRole).toString()).toString() ||
          Rate(strFile) <= 0)
        return false;
      fFiles += Rate(strFile);
    }
    return strTask == speeds.value("4100").toString() && Rate(strTask) > 0 &&
           qAbs(Rate(strTask) - fFiles) <= 0.01 * Rate(strTask) + 20;
  };
  QTRY_VERIFY2_WITH_TIMEOUT(speedsAgree(), qPrintable(strSpeeds), 8000);
  QCOMPARE(TaskStatus("4100"), 1);
  VNSaveArtefact(MainWindow(), QStringLiteral("throttled-file-speeds"));
  Show(2);

  // "Download first" on the newest task (listed first): listed last now.
  Tasks()->selectRow(0);
  QAction* first = TaskAction("Download first");
  QVERIFY(first);
  first->trigger();
  QTRY_COMPARE(Listed().last(), QStringLiteral("119"));
  // The rest keep their order: the queue's, from its tail.
  const QStringList sltQueue = m_core->GetDownloadIndex()->copy();
  QCOMPARE(sltQueue.first(), QStringLiteral("4119"));
  QStringList fromTail;
  for (auto it = sltQueue.crbegin(); it != sltQueue.crend(); ++it)
    fromTail << it->mid(1);
  QCOMPARE(Listed(), fromTail);
  VNSaveArtefact(MainWindow(), QStringLiteral("throttled-download-first"));
  // The scroll position outlives the rebuild that a change of the list brings.
  QScrollBar* scroll = Tasks()->verticalScrollBar();
  QVERIFY2(scroll->maximum() > 1, "twenty rows overflow the list");
  scroll->setValue(scroll->maximum() - 1);
  const int nScroll = scroll->value();
  QMetaObject::invokeMethod(Window(), "TriggerDownloadListChanged");
  QCOMPARE(Tasks()->rowCount(), 20);
  QCOMPARE(scroll->value(), nScroll);

  // It downloads next, the others still waiting.
  QTRY_COMPARE_WITH_TIMEOUT(ListedUnder("Downloading"), QStringList{"119"}, 30000);
  QCOMPARE(TaskStatus("4100"), 2);
  QCOMPARE(ListedUnder("Waitting").size(), 17);

  // Settled: the missing file failed its task, the paused one shows under
  // "All" only.
  for (const QString& strNumber : middle + QStringList{"119"}) {
    if (strNumber != "118")
      QTRY_VERIFY_WITH_TIMEOUT(TaskStatus("4" + strNumber) == 2 || TaskStatus("4" + strNumber) == 3, 30000);
  }
  QStringList finished = middle + QStringList{"100", "119"};
  finished.removeAll("101");
  finished.removeAll("118");
  finished.sort();
  QCOMPARE(ListedUnder("Failed"), QStringList{"101"});
  QCOMPARE(ListedUnder("Waitting"), QStringList());
  QCOMPARE(ListedUnder("Downloading"), QStringList());
  QCOMPARE(ListedUnder("Finished"), finished);
  // Under a filter each tick rebuilds the list: the position stays.
  // The view sets its scroll range once it has laid the new rows out.
  // Eighteen rows may overflow the list by a single row: the position kept
  // is then the last one.
  QTRY_VERIFY_WITH_TIMEOUT(scroll->maximum() > 0, 5000);
  scroll->setValue(scroll->maximum());
  const int nFiltered = scroll->value();
  QMetaObject::invokeMethod(Window(), "ShowDownloadTask");
  QCOMPARE(scroll->value(), nFiltered);
  QCOMPARE(Tasks()->rowCount(), 18);
  QStringList all = ListedUnder("All");
  QCOMPARE(all.size(), 20);
  QVERIFY(all.contains("118"));
  VNSaveArtefact(MainWindow(), QStringLiteral("throttled-settled"));
}

// Notes of a failed task, "Download lacked files" for a task short of its
// files, a watched job's task paused for the zip mode, and a zip whose
// packing failed.
void tst_Downloads::notesLackedFilesAndZips()
{
  VNFtpServer ftp;
  // 201: a damaged file (as the farm flags it) and a missing one; 202 sound;
  // 203 one file of three listed; 204 a watched job still rendering; 205
  // downloaded as a zip.
  QJsonObject failing = FinishedJob("4201", "201", 2, "2026-12-13 09:00:00");
  QJsonArray failingFiles = failing.value("output_files").toArray();
  QJsonObject bad = failingFiles.at(0).toObject();
  bad.insert("isNormal", 1);
  failingFiles.replace(0, bad);
  failing.insert("output_files", failingFiles);
  QJsonObject lacking = FinishedJob("4203", "203", 1, "2026-12-13 09:02:00");
  lacking.insert("output_total", 3);
  QJsonObject watched = FinishedJob("4204", "204", 1, "2026-12-13 09:03:00");
  watched.insert("job_status", 1);
  watched.insert("frame_count", 24);
  watched.insert("frames_finished", 12);
  watched.insert("output_total", 24);
  const QJsonArray jobs{failing, FinishedJob("4202", "202", 1, "2026-12-13 09:01:00"), lacking, watched,
                        FinishedJob("4205", "205", 2, "2026-12-13 09:04:00")};
  QVERIFY2(SignInAnn(ftp, jobs, {{"vns.account.ann/autodownload", true}}),
           qPrintable(ftp.ErrorString() + m_farm.ErrorString()));
  for (const QJsonValue& job : jobs)
    QVERIFY(PutFiles(ftp, job.toObject(), 1000));
  QVERIFY(QFile::remove(ftp.LocalPath("/output/4201/frames/f2.exr")));

  DownloadJobs({"201", "202", "203"});
  QTRY_COMPARE_WITH_TIMEOUT(TaskStatus("4201"), 3, 30000);
  QTRY_COMPARE_WITH_TIMEOUT(TaskStatus("4202"), 2, 30000);
  QTRY_COMPARE_WITH_TIMEOUT(TaskStatus("4203"), 9, 30000);
  Show(2);
  QTRY_COMPARE(Tasks()->rowCount(), 3);
  // The refresh of "All" sets the notes: only the failed file, not the bad one.
  QTRY_COMPARE(Notes(RowOf(Tasks(), "201")), QStringLiteral("Failed files:\n\n/output/4201/frames/f2.exr\n\n|1"));
  QCOMPARE(Notes(RowOf(Tasks(), "202")), QStringLiteral("|0"));
  QCOMPARE(Notes(RowOf(Tasks(), "203")), QStringLiteral("|0"));
  VNSaveArtefact(MainWindow(), QStringLiteral("notes-failed-and-finished"));
  // Double-clicked: a cell without notes does nothing, the failed task's
  // notes show as a message.
  {
    VNBoxAnswerer boxes;
    QMetaObject::invokeMethod(Window(), "HandleDownloadTasksDoubleClicked",
                              Q_ARG(QTableWidgetItem*, Tasks()->item(RowOf(Tasks(), "202"), 6)));
    QMetaObject::invokeMethod(Window(), "HandleDownloadTasksDoubleClicked",
                              Q_ARG(QTableWidgetItem*, Tasks()->item(RowOf(Tasks(), "201"), 6)));
    QTRY_COMPARE(boxes.Texts(), QStringList{"Failed files:\n\n/output/4201/frames/f2.exr\n\n"});
  }
  // A task ended short of its files is listed under "All" only.
  QCOMPARE(ListedUnder("Failed"), QStringList{"201"});
  QCOMPARE(ListedUnder("Finished"), QStringList{"202"});
  QCOMPARE(ListedUnder("Waitting") + ListedUnder("Downloading"), QStringList());
  QCOMPARE(ListedUnder("All"), (QStringList{"201", "202", "203"}));

  // The farm lists the rest; checked, the task completes with "Download
  // lacked files".
  QJsonObject complete = FinishedJob("4203", "203", 3, "2026-12-13 09:02:00");
  QVERIFY(PutFiles(ftp, complete, 1000));
  QVERIFY(m_farm.SetJob(QJsonObject{{"job_id", "4203"}, {"output_files", complete.value("output_files")}}));
  qobject_cast<QCheckBox*>(Tasks()->cellWidget(RowOf(Tasks(), "203"), 0))->click();
  QAction* lacked = TaskAction("Download lacked files");
  QVERIFY(lacked);
  lacked->trigger();
  QTRY_COMPARE_WITH_TIMEOUT(TaskStatus("4203"), 2, 30000);
  QTRY_COMPARE(Cell(Tasks(), RowOf(Tasks(), "203"), 3), QStringLiteral("3/ 3/ 0/ 0"));
  QCOMPARE(Tree(m_out->path()).size(), 1 + 1 + 3);

  // A watched job gets a plain task; with zip download switched on, the
  // next poll pauses it for the zip path and its row says so.
  auto* core = static_cast<VNRenderCore*>(m_rig->Framework().ServiceObject("VNRenderCoreInterface")->qt_metacast("VNRenderCore"));
  QVERIFY(core && core->DownloadMgr());
  QMetaObject::invokeMethod(core->DownloadMgr(), "TriggerAutoJobs", Qt::QueuedConnection,
                            Q_ARG(QStringList, QStringList{"4204"}),
                            Q_ARG(QString, QString::number(QDateTime::currentSecsSinceEpoch())));
  QTRY_VERIFY_WITH_TIMEOUT(TaskStatus("4204") == 2 || TaskStatus("4204") == 9, 30000);
  QCOMPARE(core->GetJobStatus("4204"), 1);
  QSignalSpy switched(core, SIGNAL(downloadsettingsChanged(bool, bool)));
  QVERIFY(m_farm.SetState(QJsonObject{{"options", QJsonObject{{"zip_polls", 1}, {"zip_status", 3}}}}));
  {
    QSettings users(m_rig->UsersFile(), QSettings::IniFormat);
    users.setValue("vns.user/compressdownload", true);
  }
  QTRY_COMPARE_WITH_TIMEOUT(switched.size(), 1, REPLY_TIMEOUT);
  QTRY_COMPARE_WITH_TIMEOUT(core->GetJobStatus("4204"), 4, REPLY_TIMEOUT);
  const QString strPaused = "because of changing to compressed mode, non-compressed download tasks will be paused, "
                            "if they are wanted to continue, please change to non-compressed mode|1";
  QTRY_COMPARE(Notes(RowOf(Tasks(), "204")), strPaused);

  // A job downloaded as a zip whose packing fails: state 8, under "Failed";
  // no lacked files to fetch for it.
  DownloadJobs({"205"});
  QString strZip;
  QTRY_VERIFY_WITH_TIMEOUT(([&] {
                             QVariantMap tasks;
                             m_core->GetDownloadTasks()->copyTo(tasks);
                             for (auto it = tasks.cbegin(); it != tasks.cend(); ++it) {
                               if (it.value().toMap().value("compress").toBool())
                                 strZip = it.key();
                             }
                             return !strZip.isEmpty() && TaskStatus(strZip) == 8;
                           }()),
                           30000);
  const QString strZipNumber = m_core->GetDownloadTasks()->value(strZip).toMap().value("jobNumber").toString();
  QCOMPARE(ListedUnder("Failed"), (QStringList{"201", strZipNumber}));
  QCOMPARE(ListedUnder("All").size(), 5);
  QMenu* menu = Window()->findChildren<QMenu*>("menuDownloadTask").value(0);
  for (const QString& strNumber : {strZipNumber, QStringLiteral("203")}) {
    const QRect cell = Tasks()->visualItemRect(Tasks()->item(RowOf(Tasks(), strNumber), 1));
    QMetaObject::invokeMethod(Window(), "DownloadTaskContextMenu", Q_ARG(QPoint, cell.center()));
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(lacked->isEnabled(), strNumber == QLatin1String("203"));
    menu->hide();
  }
  VNSaveArtefact(MainWindow(), QStringLiteral("notes-zip-failed"));
}

// Tab 2's buttons on live downloads: "Pause" stops the checked tasks (with
// nothing checked it stops none), "Resume" lets a stopped task download
// again, "Delete" asks first and, on "Ok", takes the task out of the render
// core and off the list with what it had begun to write.
void tst_Downloads::operations()
{
  VNFtpServer ftp;
  const QString strJobA = "3101";
  const QString strJobB = "3102";
  // Slow enough that both tasks are still downloading while the buttons act.
  ftp.SetThrottle(4 * 1024);
  const QJsonArray listed{FinishedJob(strJobA, "41", 3, "2026-12-13 08:15:30"),
                          FinishedJob(strJobB, "42", 3, "2026-12-13 08:16:30")};
  QVERIFY2(SignInAnn(ftp, listed), qPrintable(ftp.ErrorString() + m_farm.ErrorString()));
  for (const QJsonValue& job : listed)
    QVERIFY(PutFiles(ftp, job.toObject(), 256 * 1024));
  const QTemporaryDir& out = *m_out;
  auto* jobs = W<QTableWidget>("twtMyRender");
  for (int nRow = 0; nRow < 2; ++nRow)
    qobject_cast<QCheckBox*>(jobs->cellWidget(nRow, 0))->click();
  {
    VNBoxAnswerer boxes;
    Window()->findChildren<QMenu*>("menuJob").value(0)->actions().value(1)->trigger();
    QTRY_VERIFY(!boxes.Texts().isEmpty());
  }
  Show(2);
  const auto status = [this](const QString& strKey) {
    return m_core->GetDownloadTasks()->contains(strKey)
               ? m_core->GetDownloadTasks()->value(strKey).toMap().value("status").toInt()
               : -1;
  };
  const auto rowOf = [](const QString& strKey) {
    for (int nRow = 0; nRow < Tasks()->rowCount(); ++nRow) {
      if (Tasks()->item(nRow, 1) && Tasks()->item(nRow, 1)->data(Qt::UserRole).toString() == strKey)
        return nRow;
    }
    return -1;
  };
  // Which task gets the download slots first is the manager's choice.
  QTRY_VERIFY_WITH_TIMEOUT(status(strJobA) == 1 || status(strJobB) == 1, REPLY_TIMEOUT);
  const QString strRunning = status(strJobA) == 1 ? strJobA : strJobB;
  const QString strOther = strRunning == strJobA ? strJobB : strJobA;
  QTRY_VERIFY(rowOf(strJobA) >= 0 && rowOf(strJobB) >= 0);

  // Each step checks the rows of its keys, clicks its button and answers the
  // question with its box button, if any; -1 is a task that is gone.
  struct Step
  {
    const char* what;
    QStringList checked;
    const char* button;
    const char* answer;
    QList<int> statusRunning;
    QList<int> statusOther;
    QStringList checkedAfter;
  };
  const QList<Step> steps{
      {"pause with nothing checked", {}, "btnPause", nullptr, {1}, {0, 1}, {}},
      {"pause the checked task", {strRunning}, "btnPause", nullptr, {4}, {0, 1}, {}},
      // Waiting for a slot or downloading again.
      {"resume it", {strRunning}, "btnRecover", nullptr, {0, 1}, {0, 1}, {}},
      // A "no" changes no selection.
      {"delete, then Cancel", {strOther}, "btnDelete", "btnMessageBox_1", {0, 1}, {0, 1}, {strOther}},
      {"delete, then Ok", {strOther}, "btnDelete", "btnMessageBox_2", {0, 1}, {-1}, {}},
  };
  for (const Step& step : steps) {
    for (const QString& strKey : step.checked) {
      QTRY_VERIFY2(rowOf(strKey) >= 0, step.what);
      auto* box = qobject_cast<QCheckBox*>(Tasks()->cellWidget(rowOf(strKey), 0));
      QVERIFY2(box, step.what);
      if (!box->isChecked())
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(2, box->height() / 2));
      QVERIFY2(box->isChecked(), step.what);
    }
    auto* button = W<QAbstractButton>(step.button);
    QVERIFY2(button && button->isVisibleTo(MainWindow()), step.what);
    if (step.answer) {
      BoxClicker clicker(step.answer);
      QTest::mouseClick(button, Qt::LeftButton);
      QCOMPARE(clicker.texts.size(), 1);
      // The question names the task by its job's number and name, as the row shows them.
      const QString strNumber = strOther == strJobA ? "41" : "42";
      QCOMPARE(clicker.texts.first().section('|', 0, 0), "Delete download " + strNumber + " shot" + strNumber + "?");
    } else {
      QTest::mouseClick(button, Qt::LeftButton);
    }
    QTRY_VERIFY2(step.statusRunning.contains(status(strRunning)), step.what);
    QTRY_VERIFY2(step.statusOther.contains(status(strOther)), step.what);
    // The operation used the selection up, unless the question kept it.
    const auto checkedKeys = [] {
      QStringList keys;
      for (int nRow = 0; nRow < Tasks()->rowCount(); ++nRow) {
        auto* box = qobject_cast<QCheckBox*>(Tasks()->cellWidget(nRow, 0));
        if (box && box->isChecked())
          keys.append(Tasks()->item(nRow, 1)->data(Qt::UserRole).toString());
      }
      return keys;
    };
    QTRY_VERIFY2(checkedKeys() == step.checkedAfter, step.what);
    if (step.checkedAfter.isEmpty())
      QVERIFY(!W<QCheckBox>("chkCheckAll")->isChecked());
  }
  // The deleted task is off the list, out of the queue, and left no file.
  QTRY_COMPARE(Tasks()->rowCount(), 1);
  QCOMPARE(rowOf(strRunning), 0);
  QVERIFY(!m_core->GetDownloadIndex()->copy().contains(strOther));
  QDirIterator left(out.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (left.hasNext()) {
    QFile file(left.next());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(!file.read(4).startsWith(strOther.toLatin1()), qPrintable(left.filePath()));
  }
  VNSaveArtefact(MainWindow(), QStringLiteral("download-operations"));
}

// The task menu's "Download Details" and the file menu's "Re-download" act
// on the row the menu was opened on, whatever row is selected or current.
void tst_Downloads::menusActOnTheirRow()
{
  QVariantMap files;
  QVariantMap tasks;
  for (const QString strJob : {"1", "2", "3"}) {
    QStringList ids;
    for (int nFile = 1; nFile <= 2; ++nFile) {
      const QString strId = QStringLiteral("f%1_%2").arg(strJob).arg(nFile);
      files.insert(strId, File(strJob, QStringLiteral("job%1_%2.exr").arg(strJob).arg(nFile), 2, 100));
      ids << strId;
    }
    tasks.insert(strJob, Task(strJob, 2, ids, 2, 2, 0));
  }
  Fill(tasks, files, {"1", "2", "3"});
  Show(2);
  QCOMPARE(Tasks()->rowCount(), 3);
  auto choose = [](const char* menuName, const QString& strEntry) {
    QMenu* menu = Window()->findChildren<QMenu*>(menuName).value(0);
    QTRY_VERIFY(menu->isVisible());
    for (QAction* action : menu->actions()) {
      if (action->text() == strEntry)
        action->trigger();
    }
    menu->hide();
  };

  Tasks()->selectRow(RowOf(Tasks(), "1"));
  QMetaObject::invokeMethod(Window(), "DownloadTaskContextMenu",
                            Q_ARG(QPoint, Tasks()->visualItemRect(Tasks()->item(RowOf(Tasks(), "3"), 1)).center()));
  choose("menuDownloadTask", "Download Details");
  QCOMPARE(W<QTabWidget>("tbwContainer")->currentIndex(), 4);
  QCOMPARE(Files()->rowCount(), 2);
  QCOMPARE(Cell(Files(), 0, 0), QStringLiteral("job3_1.exr"));

  Files()->setCurrentCell(0, 4);
  QMetaObject::invokeMethod(Window(), "DownloadListContextMenu",
                            Q_ARG(QPoint, Files()->visualItemRect(Files()->item(1, 1)).center()));
  choose("menuDownloadFile", "Re-download");
  const QString strChosen = Files()->item(1, 0)->data(Qt::UserRole).toString();
  QTRY_COMPARE(m_core->GetDownloadFiles()->value(strChosen).toMap().value("status").toInt(), 0);
  QCOMPARE(m_core->GetDownloadFiles()->value(Files()->item(0, 0)->data(Qt::UserRole).toString()).toMap().value(
               "status").toInt(),
           2);
}

void tst_Downloads::taskMenuActsOnCheckedOrOwnRow_data()
{
  QTest::addColumn<QString>("strEntry");
  QTest::addColumn<QString>("strOpenOn");
  QTest::addColumn<QStringList>("checked");
  QTest::addColumn<QStringList>("actedOn"); // task keys, top row first
  QTest::addColumn<bool>("bGone");          // the row leaves the list while the menu shows

  // Listed from the queue's tail: z (compressed), 3, 2, 1.
  for (const char* entry : {"Re-download", "Download first"}) {
    QTest::addRow("%s, own row checked", entry) << entry << "2" << QStringList{"2", "z", "1"}
                                                << QStringList{"z", "2", "1"} << false;
    QTest::addRow("%s, another row checked", entry) << entry << "2" << QStringList{"3"} << QStringList{"2"} << false;
    QTest::addRow("%s, nothing checked", entry) << entry << "2" << QStringList() << QStringList{"2"} << false;
    QTest::addRow("%s, row gone", entry) << entry << "2" << QStringList{"2"} << QStringList() << true;
  }
  // A compressed task has no files to miss.
  QTest::newRow("Download lacked files, own row checked")
      << "Download lacked files" << "2" << QStringList{"2", "z", "1"} << QStringList{"2", "1"} << false;
  QTest::newRow("Download lacked files, another row checked")
      << "Download lacked files" << "2" << QStringList{"3"} << QStringList{"2"} << false;
  QTest::newRow("Download lacked files, nothing checked")
      << "Download lacked files" << "2" << QStringList() << QStringList{"2"} << false;
  QTest::newRow("Download lacked files, on a checked compressed row")
      << "Download lacked files" << "z" << QStringList{"z", "3"} << QStringList{"3"} << false;
  QTest::newRow("Download lacked files, on a compressed row") << "Download lacked files" << "z" << QStringList()
                                                              << QStringList() << false;
}

// An entry of the task menu opened on a checked row acts on every checked
// task; opened on a task that is not checked, on that task alone. A row that
// went while the menu showed is not acted on, and the window says so.
void tst_Downloads::taskMenuActsOnCheckedOrOwnRow()
{
  QFETCH(QString, strEntry);
  QFETCH(QString, strOpenOn);
  QFETCH(QStringList, checked);
  QFETCH(QStringList, actedOn);
  QFETCH(bool, bGone);
  QVariantMap tasks;
  QVariantMap files;
  for (const QString strKey : {"1", "2", "3", "z"}) {
    const QString strFile = "f" + strKey;
    files.insert(strFile, File(strKey, strKey + ".exr", 3));
    QVariantMap task = Task(strKey, 3, {strFile}, 1, 0, 1);
    if (strKey == QLatin1String("z")) {
      task.insert("compress", true);
      task.insert("compressId", "z");
    }
    tasks.insert(strKey, task);
  }
  Fill(tasks, files, {"1", "2", "3", "z"});
  Show(2);
  QTRY_COMPARE(Listed(), (QStringList{"z", "3", "2", "1"}));
  for (const QString& strKey : checked) {
    auto* box = qobject_cast<QCheckBox*>(Tasks()->cellWidget(RowOf(Tasks(), strKey), 0));
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(2, box->height() / 2));
    QVERIFY(box->isChecked());
  }
  QSignalSpy redownload(m_core, SIGNAL(reDownload(QStringList)));
  QSignalSpy lacked(m_core, SIGNAL(downloadLackedFiles(QStringList)));
  QSignalSpy first(m_core, SIGNAL(setDownloadPriority(QString, int)));
  BoxClicker ok("btnMessageBox_1");

  QMetaObject::invokeMethod(
      Window(), "DownloadTaskContextMenu",
      Q_ARG(QPoint, Tasks()->visualItemRect(Tasks()->item(RowOf(Tasks(), strOpenOn), 1)).center()));
  QMenu* menu = Window()->findChildren<QMenu*>("menuDownloadTask").value(0);
  QTRY_VERIFY(menu->isVisible());
  if (bGone) {
    tasks.remove(strOpenOn);
    Fill(tasks, files, {"1", "3", "z"});
    QTRY_COMPARE(Listed(), (QStringList{"z", "3", "1"}));
  }
  QAction* action = TaskAction(strEntry);
  QVERIFY(action);
  QCOMPARE(action->isEnabled(), bGone || !actedOn.isEmpty());
  action->trigger();
  menu->hide();

  QStringList keys;
  if (strEntry == QLatin1String("Re-download") && !redownload.isEmpty())
    keys = redownload.first().first().toStringList();
  if (strEntry == QLatin1String("Download lacked files") && !lacked.isEmpty())
    keys = lacked.first().first().toStringList();
  for (const QList<QVariant>& call : qAsConst(first)) {
    QCOMPARE(call.at(1).toInt(), 0);
    keys.append(call.at(0).toString());
  }
  QCOMPARE(keys, actedOn);
  QCOMPARE(redownload.size() + lacked.size() + (first.isEmpty() ? 0 : 1), actedOn.isEmpty() ? 0 : 1);
  if (bGone) {
    QTRY_COMPARE(ok.texts.size(), 1);
    QVERIFY2(ok.texts.first().contains("The row is no longer listed; nothing was done."), qPrintable(ok.texts.first()));
  } else {
    QCOMPARE(ok.texts, QStringList());
  }
}

void tst_Downloads::deleteQuestionNamesEachDownload_data()
{
  QTest::addColumn<QStringList>("checked");  // job numbers
  QTest::addColumn<QString>("strName");      // every job's name, empty for shot_010 and shot_020
  QTest::addColumn<QSize>("window");         // the main window's size, invalid for the one it opens with
  QTest::addColumn<QString>("strQuestion");  // a no-break space holds each number to its name
  const QString nbsp(QChar(0x00a0));
  QTest::newRow("one") << QStringList{"41"} << QString() << QSize() << "Delete download 41" + nbsp + "shot_010?";
  QTest::newRow("two of one scene") << QStringList{"41", "42"} << QString() << QSize()
                                    << "Delete these 2 downloads: 42" + nbsp + "shot_010, 41" + nbsp + "shot_010?";
  QTest::newRow("five") << QStringList{"41", "42", "43", "44", "45"} << QString() << QSize()
                        << "Delete these 5 downloads: 45" + nbsp + "shot_020, 44" + nbsp + "shot_020, 43" + nbsp +
                               "shot_020 and 2 more?";
  // Names long enough for the box to break its lines among them, on a
  // laptop's screen and a full-HD one (the window's size on each), in both
  // languages (the tag's language is installed before the window starts).
  const QString strLong = "courtyard_garden_dusk_lighting";
  const QString strNamed = "45" + nbsp + strLong + ", 44" + nbsp + strLong + ", 43" + nbsp + strLong;
  for (const QSize& size : {QSize(1058, 600), QSize(1420, 810)}) {
    const QString strSize = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    QTest::addRow("en long names %s", qPrintable(strSize))
        << QStringList{"41", "42", "43", "44", "45"} << strLong << size
        << "Delete these 5 downloads: " + strNamed + " and 2 more?";
    QTest::addRow("zh long names %s", qPrintable(strSize))
        << QStringList{"41", "42", "43", "44", "45"} << strLong << size
        << QString::fromUtf8("确定要删除这 5 个下载任务（%1 及另外 2 个）吗？").arg(strNamed);
  }
}

// The delete question names each download task by its job's number and
// name, as the row shows them: two downloads of one scene share its name.
// The box breaks its lines between the tasks, never between a number and
// its name.
void tst_Downloads::deleteQuestionNamesEachDownload()
{
  QFETCH(QStringList, checked);
  QFETCH(QString, strName);
  QFETCH(QSize, window);
  QFETCH(QString, strQuestion);
  if (window.isValid()) {
    MainWindow()->resize(window);
    QMetaObject::invokeMethod(Window(), "AdjustPageButtons");
  }
  QVariantMap tasks;
  QStringList index;
  for (const char* number : {"41", "42", "43", "44", "45"}) {
    QVariantMap task = Task(number, 3);
    task.insert("jobName", !strName.isEmpty()                                 ? strName
                           : QLatin1String(number) < QLatin1String("43") ? QString("shot_010")
                                                                          : QString("shot_020"));
    tasks.insert(number, task);
    index << number;
  }
  Fill(tasks, QVariantMap(), index);
  Show(2);
  QTRY_COMPARE(Listed(), (QStringList{"45", "44", "43", "42", "41"}));
  for (const QString& strNumber : checked) {
    auto* box = qobject_cast<QCheckBox*>(Tasks()->cellWidget(RowOf(Tasks(), strNumber), 0));
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(2, box->height() / 2));
    QVERIFY(box->isChecked());
  }
  QString strAsked;
  QStringList split;  // the tasks the box shows over two lines
  int nLines = 0;
  WhenShown answer("VNMessageboxForm", [&](QWidget* box) {
    QVERIFY(QTest::qWaitForWindowExposed(box));
    auto* message = box->findChild<QTextEdit*>("txtMessage");
    QVERIFY(message);
    // The raw text: the plain one has its no-break spaces made plain.
    strAsked = message->document()->toRawText();
    QTextDocument* document = message->document();
    document->size();  // laid out to the end, as the box shows it
    const auto lineAt = [document](int nPosition) {
      const QTextBlock block = document->findBlock(nPosition);
      const QTextLine line = block.layout()->lineForTextPosition(nPosition - block.position());
      return QPair<int, int>(block.blockNumber(), line.isValid() ? line.lineNumber() : -1);
    };
    for (const QString& strNumber : checked.mid(checked.size() - 3)) {
      const int nAt = strAsked.indexOf(strNumber + QChar(0x00a0));
      const int nAtPlain = strAsked.indexOf(strNumber + QLatin1Char(' '));
      const int nStart = nAt >= 0 ? nAt : nAtPlain;
      if (nStart < 0)
        continue;
      const int nEnd = strAsked.indexOf(QRegularExpression(QStringLiteral("[,\\x{ff08}\\x{ff09} ]")),
                                        nStart + strNumber.size() + 1);
      const int nLast = (nEnd < 0 ? strAsked.size() : nEnd) - 1;
      if (lineAt(nStart) != lineAt(nLast))
        split << strAsked.mid(nStart, nLast - nStart + 1);
    }
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
      nLines += block.layout()->lineCount();
    VNSaveArtefact(box, QStringLiteral("delete-question-%1").arg(QString(QTest::currentDataTag()).replace(' ', '-')));
    box->findChild<QAbstractButton*>("btnMessageBox_1")->click();
  });
  QTest::mouseClick(W<QAbstractButton>("btnDelete"), Qt::LeftButton);
  QTRY_VERIFY(answer.bDone);
  QCOMPARE(strAsked, strQuestion);
  QVERIFY2(split.isEmpty(), qPrintable(split.join(" | ")));
  // The long names do take more than a line: the breaks fall between them.
  if (!strName.isEmpty())
    QVERIFY2(nLines > 1, qPrintable(QString::number(nLines)));
  QCOMPARE(Listed().size(), 5);
}

// No list takes typed text: a double click keeps its own action (a task's
// files) and opens no editor, and what is typed then changes no cell. "Open
// file path" opens the folder the download manager keeps for the file,
// whatever its cell shows.
void tst_Downloads::listsAreReadOnly()
{
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "Open");
  QTemporaryDir dir;
  QVariantMap file = File("1", "later.exr", 0);
  file.insert("destFile", dir.path() + "/shots/later.exr");
  Fill({{"t1", Task("1", 1, {"x"})}}, {{"x", file}}, {"t1"});
  Show(2);
  QTRY_COMPARE(Tasks()->rowCount(), 1);
  const QStringList tasks = CellTexts(Tasks());
  DoubleClickAndType(Tasks(), 0, 2, "/typed/over");
  QTRY_COMPARE(W<QTabWidget>("tbwContainer")->currentIndex(), 4);
  QCOMPARE(CellTexts(Tasks()), tasks);
  QVERIFY(!Tasks()->viewport()->findChild<QLineEdit*>());

  QTRY_COMPARE(Files()->rowCount(), 1);
  const QStringList listed = CellTexts(Files());
  DoubleClickAndType(Files(), 0, 2, "/typed/over");
  QCOMPARE(CellTexts(Files()), listed);
  QVERIFY(!Files()->viewport()->findChild<QLineEdit*>());

  // A cell that shows something else (cut, or stale): the stored path counts.
  Files()->item(0, 2)->setText("/elsewhere/later.exr");
  QMetaObject::invokeMethod(Window(), "DownloadListContextMenu",
                            Q_ARG(QPoint, Files()->visualItemRect(Files()->item(0, 1)).center()));
  QMenu* menu = Window()->findChildren<QMenu*>("menuDownloadFile").value(0);
  QTRY_VERIFY(menu->isVisible());
  menu->actions().value(0)->trigger();
  menu->hide();
  QTRY_COMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(dir.path() + "/shots")});
  QDesktopServices::unsetUrlHandler("file");
}

QTEST_MAIN(tst_Downloads)
// A save of the download state onto a full disk: the window says which file
// could not be written and why, once.
void tst_Downloads::saveOntoFullDisk()
{
  VNFtpServer ftp;
  QVERIFY(SignInAnn(ftp, QJsonArray()));
  auto* pCore = static_cast<VNRenderCore*>(m_core->qt_metacast("VNRenderCore"));
  QVERIFY(pCore && pCore->DownloadMgr());
  // The state file of the signed-in account's server, once the download
  // side has it open.
  const auto stateFile = [&] {
    return QFileInfo(m_rig->Framework().ProgramFolder() + "/Data/zi3zoravi_" + pCore->CurrentServerId() + ".db")
        .canonicalFilePath();
  };
  QTRY_VERIFY_WITH_TIMEOUT(!pCore->CurrentServerId().isEmpty() && !stateFile().isEmpty(), 20000);
  const QString strDb = stateFile();
  VNBoxAnswerer boxes;
  // No file of this process may grow past the state file's size now: a
  // submitted job is saved at once, and that save cannot grow the file.
  rlimit limit{};
  QVERIFY(getrlimit(RLIMIT_FSIZE, &limit) == 0);
  const rlimit full{rlim_t(QFileInfo(strDb).size()), limit.rlim_max};
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  QVERIFY(setrlimit(RLIMIT_FSIZE, &full) == 0);
  QStringList sltJobs;
  for (int i = 0; i < 200; ++i)
    sltJobs << QString::number(900000 + i);
  QMetaObject::invokeMethod(pCore->DownloadMgr(), "TriggerAutoJobs", Qt::QueuedConnection,
                            Q_ARG(QStringList, sltJobs), Q_ARG(QString, QStringLiteral("1765620000")));
  const bool bShown = QTest::qWaitFor([&] { return !boxes.Texts().isEmpty(); }, 20000);
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, oldHandler);
  QVERIFY(bShown);
  QCOMPARE(boxes.Texts().size(), 1);
  const QString strText = boxes.Texts().first();
  QVERIFY2(strText.startsWith("The download list could not be saved to " + strDb + ": "), qPrintable(strText));
  QVERIFY2(strText.contains("full") || strText.contains("I/O"), qPrintable(strText));
}

#include "tst_downloads.moc"
