/*
 * Checks the database service against real SQLite files, looking at the results through the
 * service and, from outside, through a second QtSql connection. main() restarts the program as a
 * copy in a temporary folder, and there init() starts a framework with the database plugin before
 * a case and cleanup() takes it down afterwards. A case names its file with InitDataBase() and
 * then works on tables in it. m_db belongs to the running framework, so the two are replaced
 * together, the service being detached first. Files outlive a case, so cases use file names of
 * their own, and data rows that share a file clear their table first.
 */
#include "vns_databaseinterface.h"
#include "vns_testframework.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Rows read back against the expected rows, every value as text, naming the first difference.
#define COMPARE_ROWS(rows, expected)                                                                               \
  do {                                                                                                             \
    const QByteArray difference_ = difference((rows), (expected));                                                 \
    QVERIFY2(difference_.isEmpty(), difference_.constData());                                                      \
  } while (false)

// File name without its extension, as the framework's Start() takes it.
static const char* const DATABASE_PLUGIN = "com.vns.database_0.9.0";
// Tells the staged copy from the program that started it; without it the copy would stage itself
// again.
static const char* const STAGED_VARIABLE = "VNS_DATABASE_TEST_STAGED";

// Values that break a statement, or change its meaning, when they are pasted
// into SQL text instead of being bound.
static const QStringList AWKWARD_TEXTS = {
    QStringLiteral("it's"),
    QStringLiteral("x' or '1'='1"),
    QStringLiteral("100% done %1 %2"),
    QStringLiteral("Grüße/東京/ファイル_é.exr"),
    QStringLiteral("C:\\out\\\"quoted\".exr"),
    QStringLiteral(":id ? :msg"),
    QStringLiteral("x'); DROP TABLE t; --"),
};

// The service keeps its file below the program folder, the folder of the
// running executable, so main() runs these tests from a copy of this
// executable in a temporary program folder.
class tst_DataBase : public QObject
{
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void operationsWaitForInitDataBase();
  void downloadManagerSequence();
  void valuesAndIdsStayData_data();
  void valuesAndIdsStayData();
  void createTableShapes_data();
  void createTableShapes();
  void failuresAreReported();
  void deleteManyIdsInOneCall();
  void tableNamesAreQuoted_data();
  void tableNamesAreQuoted();
  void transactionIsAllOrNothing();
  void selectGivesWhatQtSqlGives_data();
  void selectGivesWhatQtSqlGives();
  void lifeCycle();
  void attachFailsWithoutService_data();
  void attachFailsWithoutService();

private:
  // A fresh framework: the named plugins, then the database plugin (stopped first).
  bool startFramework(const QStringList& sltPlugins);
  // Lets the cases that need the other services skip when one of the files is absent.
  bool attachedPluginsBuilt();
  // Next to the executable until Init names a program folder.
  QString dataFolder() const { return m_strDataFolder; }
  // A second connection on the service's file, to look at it from outside.
  QSqlDatabase checker(const QString& strName);
  // One text per column in the form "name type key", for example "id TEXT 1" for a key column.
  QStringList tableInfo(const QString& strName, const QString& strTable);
  // Runs a statement past the service, to set up tables with rules that CreateTable() has no means
  // to express.
  bool exec(const QString& strName, const QString& strSql);
  // Rows under their id, in sorted order. A repeated id replaces the earlier row, which
  // difference() detects by the size.
  static QMap<QString, QVariantMap> byId(const QVariantList& lstRows);
  // The first difference between the rows read back and the expected rows, or nothing.
  static QByteArray difference(const QVariantList& lstRows, const QMap<QString, QVariantMap>& expected);

  std::unique_ptr<VNTestFramework> m_framework;
  // Borrowed from m_framework and valid no longer than it; null while no service is running.
  VNDataBaseInterface* m_db = nullptr;
  QString m_strDataFolder;
};

// The order matters: it is the start order, attachFailsWithoutService_data() picks entries by
// index, and the last entry is the one that may be installed late.
static const QStringList ATTACHED_PLUGINS = {QStringLiteral("com.vns.logger_1.0.0"),
                                             QStringLiteral("com.vns.settings_2.0.0"),
                                             QStringLiteral("com.vns.uiloader_1.0.0"),
                                             QStringLiteral("com.vns.communication_1.0.0")};

bool tst_DataBase::startFramework(const QStringList& sltPlugins)
{
  // lifeCycle() and attachFailsWithoutService() call this after init() has already started a
  // framework, so the old service must be detached before reset() destroys the plugins under it.
  if (m_db)
    m_db->Uninit();
  m_db = nullptr;
  m_framework.reset(new VNTestFramework());
  // The database plugin goes last, so the services it attaches are already running, and it is the
  // first to stop.
  if (!m_framework->Start(sltPlugins + QStringList(QString::fromLatin1(DATABASE_PLUGIN)))) {
    qWarning().noquote() << m_framework->ErrorString();
    return false;
  }
  m_db = m_framework->Service<VNDataBaseInterface>("VNDataBaseInterface");
  return m_db != nullptr;
}

bool tst_DataBase::attachedPluginsBuilt()
{
  for (const QString& strPlugin : ATTACHED_PLUGINS) {
    if (!QFileInfo::exists(VNTestFramework::PluginFolder() + QLatin1Char('/') + strPlugin + QStringLiteral(".so")))
      return false;
  }
  return true;
}

void tst_DataBase::init()
{
  // Set again for each case because lifeCycle() points it at another folder.
  m_strDataFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/Data");
  // No other plugin and no Init(): the table operations have to work with the database plugin
  // alone.
  QVERIFY(startFramework(QStringList()));
}

void tst_DataBase::cleanup()
{
  // Detach while the attached services still exist: plugins stop newest first.
  if (m_db)
    m_db->Uninit();
  m_db = nullptr;
  m_framework.reset();
  // Connections are registered by name for the whole process. Without the removal a later case
  // would get the old one back, with the path it was opened on. connectionNames() returns a copy,
  // so removing inside the loop is fine.
  for (const QString& strName : QSqlDatabase::connectionNames()) {
    if (strName.startsWith(QLatin1String("checker_")))
      QSqlDatabase::removeDatabase(strName);
  }
}

QSqlDatabase tst_DataBase::checker(const QString& strName)
{
  const QString strConnection = QStringLiteral("checker_") + strName;
  // A known name returns the existing connection with its first path, so a case that changes
  // m_strDataFolder has to do so before its first call for that name.
  if (QSqlDatabase::contains(strConnection))
    return QSqlDatabase::database(strConnection);
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), strConnection);
  // Spells out the service's file name independently: "s1" becomes zi3zoravi_s1.db.
  db.setDatabaseName(dataFolder() + QStringLiteral("/zi3zoravi_%1.db").arg(strName));
  db.open();
  return db;
}

QStringList tst_DataBase::tableInfo(const QString& strName, const QString& strTable)
{
  QStringList sltColumns;
  QSqlQuery query(checker(strName));
  query.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(strTable));
  while (query.next())
    sltColumns << QStringLiteral("%1 %2 %3").arg(query.value(1).toString(), query.value(2).toString(), query.value(5).toString());
  return sltColumns;
}

bool tst_DataBase::exec(const QString& strName, const QString& strSql)
{
  QSqlQuery query(checker(strName));
  if (query.exec(strSql))
    return true;
  qWarning() << query.lastError();
  return false;
}

QMap<QString, QVariantMap> tst_DataBase::byId(const QVariantList& lstRows)
{
  QMap<QString, QVariantMap> rows;
  for (const QVariant& varRow : lstRows) {
    const QVariantMap mapRow = varRow.toMap();
    rows.insert(mapRow.value(QStringLiteral("id")).toString(), mapRow);
  }
  return rows;
}

QByteArray tst_DataBase::difference(const QVariantList& lstRows, const QMap<QString, QVariantMap>& expected)
{
  const QMap<QString, QVariantMap> actual = byId(lstRows);
  // byId() keeps one row per id, so fewer entries than rows means that an id came twice.
  if (actual.size() != lstRows.size())
    return "an id was read back twice";
  // Both sides contribute their ids, so missing rows and surplus rows are both found. The columns
  // below are treated the same way.
  QStringList sltIds = actual.keys() + expected.keys();
  sltIds.removeDuplicates();
  for (const QString& strId : sltIds) {
    if (!actual.contains(strId))
      return "missing row " + strId.toUtf8();
    if (!expected.contains(strId))
      return "unexpected row " + strId.toUtf8();
    QStringList sltColumns = actual.value(strId).keys() + expected.value(strId).keys();
    sltColumns.removeDuplicates();
    for (const QString& strColumn : sltColumns) {
      const QVariant varActual = actual.value(strId).value(strColumn);
      const QVariant varExpected = expected.value(strId).value(strColumn);
      // A column missing on one side gives an invalid value there. The type is checked as well: a
      // number 5 would print like the text "5" but is refused, because the service hands out text.
      // Null and empty text count as equal here; selectGivesWhatQtSqlGives() tells them apart.
      if (!varActual.isValid() || !varExpected.isValid() || varActual.toString() != varExpected.toString() ||
          varActual.userType() != QMetaType::QString)
        return QStringLiteral("row %1, column %2: read back \"%3\", expected \"%4\"")
            .arg(strId, strColumn, varActual.toString(), varExpected.toString())
            .toUtf8();
    }
  }
  return QByteArray();
}

void tst_DataBase::operationsWaitForInitDataBase()
{
  // Compared with the listing at the end, to show that none of the refused calls created a file. A
  // missing folder lists as empty both times.
  const QStringList sltBefore = QDir(dataFolder()).entryList(QDir::Files);
  const QVariantList lstRows{QVariantMap{{"id", "1"}, {"n", 1}}};

  QVERIFY(!m_db->IsTableExist("t"));
  QVERIFY(!m_db->CreateTable("t", QVariantMap{{"id", CT_TEXT}}));
  QVERIFY(!m_db->Insert("t", {"id", "n"}, lstRows));
  QVERIFY(!m_db->Update("t", QVariantList{QVariantMap{{"condition", "id = '1'"}, {"n", 2}}}));
  QVERIFY(!m_db->FindRecord("t", lstRows));
  // Select() has no result code; an empty list is how it answers here.
  QVERIFY(m_db->Select("t", QVariantMap()).isEmpty());
  QVERIFY(!m_db->Delete("t", {"1"}));
  QVERIFY(!m_db->Clear("t"));
  // Closing with nothing open is part of the check.
  m_db->CloseDataBase();
  QCOMPARE(QDir(dataFolder()).entryList(QDir::Files), sltBefore);
}

// What the download manager does with its tables over a session, with text
// that a careless statement would mangle.
void tst_DataBase::downloadManagerSequence()
{
  const QString strFiles = QStringLiteral("tb_files_dora_k1");
  const QString strTasks = QStringLiteral("tb_tasks_dora_k1");

  QVERIFY(m_db->InitDataBase("s1"));
  // The backup step names the folder "Data"; both spellings reach one file.
  QVERIFY(QFileInfo::exists(dataFolder() + "/zi3zoravi_s1.db"));

  // An older client's table lacks a column that the current one adds.
  QVariantMap mapColumns{{"compress", CT_TINYINT_1}, {"compressId", CT_VARCHAR_32}, {"destFile", CT_TEXT},
                         {"id", CT_TEXT},           {"isBadImg", CT_TINYINT_1},   {"isNormal", CT_TINYINT_1},
                         {"jobId", CT_VARCHAR_32},  {"msg", CT_VARCHAR_96},       {"progress", CT_INT_3},
                         {"srcFile", CT_TEXT},      {"startTime", CT_VARCHAR_32}, {"status", CT_TINYINT_2}};
  QVERIFY(!m_db->IsTableExist(strFiles));
  QVERIFY(m_db->CreateTable(strFiles, mapColumns));
  // Creating an existing table again with one more column adds that column, so the 12 columns
  // become the 13 counted below.
  mapColumns.insert("remoteStatus", CT_TINYINT_1);
  QVERIFY(m_db->CreateTable(strFiles, mapColumns));
  QVERIFY(m_db->IsTableExist(strFiles));
  // SQLite names one table whatever the case of its ASCII letters: a
  // differently written name is that table, not one to make.
  QVERIFY(m_db->IsTableExist(strFiles.toUpper()));
  QCOMPARE(tableInfo("s1", strFiles).size(), 13);
  QVERIFY(tableInfo("s1", strFiles).contains("remoteStatus TINYINT(1) 0"));
  QVERIFY(tableInfo("s1", strFiles).contains("id TEXT 1"));

  // Deliberately not in the alphabetical order of the table's columns: values must be matched by
  // name. "remoteStatus" is listed although no row carries it, so it is stored as NULL.
  const QStringList sltInsertColumns{"destFile", "jobId",    "srcFile",  "msg",    "startTime",    "compressId", "compress",
                                     "progress", "isNormal", "isBadImg", "status", "remoteStatus", "id"};
  QMap<QString, QVariantMap> expected;
  QVariantList lstRows;
  QStringList sltIds;
  for (int i = 0; i < 50; ++i) {
    const QString strText = AWKWARD_TEXTS.at(i % AWKWARD_TEXTS.size());
    // The number in front keeps ids unique when the texts repeat after seven rows. Row 8, for
    // example, takes text 1 and gets the id "8-x' or '1'='1", job0, status 2 and, as 8 is
    // divisible by 4, no msg.
    const QString strId = QString::number(i) + QLatin1Char('-') + strText;
    QVariantMap mapRow{{"destFile", "/out/" + strText + "/frame_" + QString::number(i) + ".exr"},
                       {"jobId", "job" + QString::number(i / 10)},
                       {"srcFile", "render/" + strText},
                       {"startTime", "2024-05-01 10:00:" + QString::number(i)},
                       {"compressId", ""},
                       {"compress", i % 2},
                       {"progress", i},
                       {"isNormal", 1},
                       {"isBadImg", 0},
                       {"status", i % 3},
                       {"id", strId}};
    // The download manager leaves out what a record does not have: stored as NULL.
    if (i % 4)
      mapRow.insert("msg", strText);
    lstRows << mapRow;
    sltIds << strId;

    // What should be read back: numbers as text, and an empty text for a column the row does not
    // have, since an invalid value converts to one.
    QVariantMap mapStored;
    for (const QString& strColumn : sltInsertColumns)
      mapStored.insert(strColumn, mapRow.value(strColumn).toString());
    expected.insert(strId, mapStored);
  }
  QVERIFY(m_db->Insert(strFiles, sltInsertColumns, lstRows));

  // Known ids are updated; unknown ones are not added.
  QVariantList lstFound;
  // Rows 3, 8, 13 up to 48, ten in all. The maps name a few columns, and the others have to keep
  // their values.
  for (int i = 3; i < 50; i += 5) {
    const QString strMessage = "retry 50% of " + AWKWARD_TEXTS.at(i % AWKWARD_TEXTS.size());
    lstFound << QVariantMap{{"id", sltIds.at(i)}, {"status", 2}, {"msg", strMessage}, {"progress", 100}};
    expected[sltIds.at(i)]["status"] = "2";
    expected[sltIds.at(i)]["msg"] = strMessage;
    expected[sltIds.at(i)]["progress"] = "100";
  }
  // Neither id exists. The call still succeeds, and the comparison below would report a row added
  // for them as unexpected. "%1" would also reveal an id put into the statement by text
  // replacement.
  lstFound << QVariantMap{{"id", "nobody's"}, {"status", 2}} << QVariantMap{{"id", "%1"}, {"status", 2}};
  QVERIFY(m_db->FindRecord(strFiles, lstFound));
  COMPARE_ROWS(m_db->Select(strFiles, QVariantMap()), expected);

  // The caller's own condition picks the rows; the values are still data.
  QVERIFY(m_db->Update(strFiles, QVariantList{QVariantMap{{"condition", "jobId = 'job4'"}, {"compressId", "it's 100%"}}}));
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    if (it->value("jobId") == "job4")
      (*it)["compressId"] = "it's 100%";
  }

  // Status 2 comes from two sources: rows whose number leaves 2 when divided by 3, and the ten
  // rows changed above. Collecting them from the expected rows covers both.
  QMap<QString, QVariantMap> waiting;
  for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
    if (it->value("status") == "2")
      waiting.insert(it.key(), *it);
  }
  COMPARE_ROWS(m_db->Select(strFiles, QVariantMap{{"condition", "status = 2"}}), waiting);

  // These ids carry the single quote, the quoted condition and the DROP TABLE text. Pasted into
  // the statement, the second could match all rows.
  const QStringList sltDeleted{sltIds.at(0), sltIds.at(1), sltIds.at(6)};
  QVERIFY(m_db->Delete(strFiles, sltDeleted));
  for (const QString& strId : sltDeleted)
    expected.remove(strId);

  const QVariantMap mapTaskColumns{{"id", CT_VARCHAR_32}, {"files", CT_TEXT}, {"ndx", CT_INT_9}};
  QVERIFY(m_db->CreateTable(strTasks, mapTaskColumns));
  // "ndx" is named but missing from the row, and "files" packs all the awkward ids into one long
  // value.
  QVERIFY(m_db->Insert(strTasks, {"id", "files", "ndx"}, QVariantList{QVariantMap{{"id", "t1"}, {"files", sltIds.join(",")}}}));
  QVERIFY(m_db->Clear(strTasks));
  // Clear() removes the table itself, not just its rows.
  QVERIFY(!m_db->IsTableExist(strTasks));

  // Closed between batches: the next call opens the file again.
  m_db->CloseDataBase();
  COMPARE_ROWS(m_db->Select(strFiles, QVariantMap()), expected);

  // Another server has a file of its own; coming back finds everything kept.
  m_db->CloseDataBase();
  // Switching to another name must not carry tables over, and switching back must reach the first
  // file with its rows intact.
  QVERIFY(m_db->InitDataBase("s2"));
  QVERIFY(!m_db->IsTableExist(strFiles));
  QVERIFY(m_db->InitDataBase("s1"));
  COMPARE_ROWS(m_db->Select(strFiles, QVariantMap()), expected);
}

void tst_DataBase::valuesAndIdsStayData_data()
{
  QTest::addColumn<QString>("text");
  // In the order of AWKWARD_TEXTS, as the loop pairs the two by index; a text added there needs a
  // tag at the same place.
  const QStringList sltTags{"single quote", "quoted condition", "percent and place markers", "non-ASCII",
                            "double quote and backslash", "placeholders", "statement end"};
  for (int i = 0; i < AWKWARD_TEXTS.size(); ++i)
    QTest::newRow(qPrintable(sltTags.at(i))) << AWKWARD_TEXTS.at(i);
  QTest::newRow("line breaks") << QStringLiteral("a\nb\tc");
}

// The awkward text is an id and a value at once: every operation must touch
// exactly its row.
void tst_DataBase::valuesAndIdsStayData()
{
  QFETCH(QString, text);
  QVERIFY(m_db->InitDataBase("values"));
  // The data rows share one file, so the table of the previous row goes first. Clear() also
  // succeeds when there is no table yet.
  QVERIFY(m_db->Clear("t"));
  QVERIFY(m_db->CreateTable("t", QVariantMap{{"id", CT_TEXT}, {"msg", CT_TEXT}, {"n", CT_INT}}));
  // The row under test stands between two plain ones, which would show the damage if the text
  // widened a condition.
  QVERIFY(m_db->Insert("t", {"id", "msg", "n"},
                       QVariantList{QVariantMap{{"id", "1"}, {"msg", "first"}, {"n", 1}},
                                    QVariantMap{{"id", text}, {"msg", text}, {"n", 2}},
                                    QVariantMap{{"id", "2"}, {"msg", "second"}, {"n", 3}}}));

  // The id finds the row and stays as it is, while msg gains a "!" and n goes from 2 to 5.
  QVERIFY(m_db->FindRecord("t", QVariantList{QVariantMap{{"id", text}, {"msg", text + "!"}, {"n", 5}}}));
  QMap<QString, QVariantMap> expected{{"1", QVariantMap{{"id", "1"}, {"msg", "first"}, {"n", "1"}}},
                                      {text, QVariantMap{{"id", text}, {"msg", text + "!"}, {"n", "5"}}},
                                      {"2", QVariantMap{{"id", "2"}, {"msg", "second"}, {"n", "3"}}}};
  COMPARE_ROWS(m_db->Select("t", QVariantMap()), expected);
  // The bound text still takes the column's affinity, as a quoted literal did.
  QCOMPARE(m_db->Select("t", QVariantMap{{"condition", "n = 5"}}).size(), 1);

  // A text that ended its quotes could delete rows 1 and 2 as well, or nothing at all; both must
  // still be there.
  QVERIFY(m_db->Delete("t", {text}));
  expected.remove(text);
  COMPARE_ROWS(m_db->Select("t", QVariantMap()), expected);
}

void tst_DataBase::createTableShapes_data()
{
  QTest::addColumn<QVariantMap>("columns");
  QTest::addColumn<bool>("created");
  QTest::addColumn<QStringList>("shape");

  // The map sorts its keys by character code, so the order written here is irrelevant and the
  // capital Z comes before the a.
  QTest::newRow("ordered by name, id is the key")
      << QVariantMap{{"b", CT_INT}, {"id", CT_TEXT}, {"a", CT_BOOLEAN}, {"Z", CT_VARCHAR}} << true
      << QStringList{"Z VARCHAR 0", "a BOOLEAN 0", "b INT 0", "id TEXT 1"};
  // The key is chosen by the exact name "id", although SQLite itself would treat "ID" as the same
  // column name.
  QTest::newRow("ID in capitals is no key")
      << QVariantMap{{"ID", CT_TEXT}, {"x", CT_TINYINT}} << true << QStringList{"ID TEXT 0", "x TINYINT 0"};
  // The type text "NULL" reads to SQLite as a constraint: the column has no declared type.
  QTest::newRow("unknown type code") << QVariantMap{{"id", CT_VARCHAR_32}, {"odd", 42}} << true
                                     << QStringList{"id VARCHAR(32) 1", "odd  0"};
  // A table needs at least one column: the call fails, no table appears and the shape stays empty.
  QTest::newRow("no columns") << QVariantMap() << false << QStringList();
}

void tst_DataBase::createTableShapes()
{
  QFETCH(QVariantMap, columns);
  QFETCH(bool, created);
  QFETCH(QStringList, shape);

  QVERIFY(m_db->InitDataBase("shapes"));
  // An existing table would merely gain columns, so the shape of the previous data row has to go
  // first.
  QVERIFY(m_db->Clear("shape"));
  QCOMPARE(m_db->CreateTable("shape", columns), created);
  QCOMPARE(m_db->IsTableExist("shape"), created);
  // Looked up through the outside connection, so the shape is what the file really holds.
  QCOMPARE(tableInfo("shapes", "shape"), shape);
}

void tst_DataBase::failuresAreReported()
{
  QVERIFY(m_db->InitDataBase("failures"));
  // A rule of the table that the middle row breaks.
  QVERIFY(exec("failures", "CREATE TABLE strict_t(id TEXT PRIMARY KEY, name TEXT NOT NULL)"));

  // Row 2 has no name and breaks NOT NULL. The call reports failure, but rows 1 and 3 are stored:
  // outside a transaction the rows stand for themselves.
  QVERIFY(!m_db->Insert("strict_t", {"id", "name"},
                        QVariantList{QVariantMap{{"id", "1"}, {"name", "a"}}, QVariantMap{{"id", "2"}},
                                     QVariantMap{{"id", "3"}, {"name", "c"}}}));
  QCOMPARE(byId(m_db->Select("strict_t", QVariantMap())).keys(), QStringList({"1", "3"}));
  // Here the statement itself cannot work, first for an unknown column and then for an unknown
  // table.
  QVERIFY(!m_db->Insert("strict_t", {"id", "nosuch"}, QVariantList{QVariantMap{{"id", "4"}}}));
  QVERIFY(!m_db->Insert("missing", {"id"}, QVariantList{QVariantMap{{"id", "4"}}}));
  // No rows means nothing was refused, so this counts as success. Delete() with an empty id list,
  // further down, counts as failure.
  QVERIFY(m_db->Insert("strict_t", {"id", "name"}, QVariantList()));

  // A refused row fails the call; the good rows are still written.
  QVERIFY(!m_db->Update("strict_t", QVariantList{QVariantMap{{"condition", "id = '1'"}, {"name", "A"}},
                                                 QVariantMap{{"condition", "id = '3'"}, {"nosuch", "x"}}}));
  // The first entry took effect although the second one failed.
  QCOMPARE(byId(m_db->Select("strict_t", QVariantMap())).value("1").value("name").toString(), QString("A"));
  QVERIFY(!m_db->FindRecord("strict_t", QVariantList{QVariantMap{{"id", "3"}, {"nosuch", "x"}}}));
  // Rows without a condition, or with nothing to set, are left out.
  QVERIFY(m_db->Update("strict_t", QVariantList{QVariantMap{{"name", "B"}}, QVariantMap{{"condition", "id = '1'"}}}));
  // Still "A": the entry without a condition was not applied to the whole table.
  QCOMPARE(byId(m_db->Select("strict_t", QVariantMap())).value("1").value("name").toString(), QString("A"));
  // The condition would hold for any row, so the missing table is the reason for the failure.
  QVERIFY(!m_db->Update("missing", QVariantList{QVariantMap{{"condition", "1"}, {"name", "B"}}}));

  // SQLite refuses to add a key column to an existing table; the others are added.
  QVERIFY(m_db->CreateTable("keyless", QVariantMap{{"a", CT_INT}}));
  // "a" is already there, "b" is added and "id" is refused, which turns the result to false but
  // leaves "b" in place.
  QVERIFY(!m_db->CreateTable("keyless", QVariantMap{{"a", CT_INT}, {"b", CT_TEXT}, {"id", CT_TEXT}}));
  QCOMPARE(tableInfo("failures", "keyless"), QStringList({"a INT 0", "b TEXT 0"}));

  // A non-empty map without "condition" leaves a bare WHERE.
  QVERIFY(m_db->Select("strict_t", QVariantMap{{"other", "x"}}).isEmpty());
  QVERIFY(!m_db->Delete("missing", {"1"}));
  QVERIFY(!m_db->Delete("strict_t", QStringList()));
  // Clearing a table that does not exist succeeds, which other cases rely on when they clear
  // before creating.
  QVERIFY(m_db->Clear("missing"));
}

void tst_DataBase::deleteManyIdsInOneCall()
{
  QVERIFY(m_db->InitDataBase("many"));
  QVERIFY(m_db->CreateTable("t", QVariantMap{{"id", CT_TEXT}, {"n", CT_INT}}));
  QVariantList lstRows;
  QStringList sltDeleted;
  QStringList sltKept;
  for (int i = 0; i < 1500; ++i) {
    // Padded to four digits, f0000 to f1499, so that sorting as text equals sorting by number and
    // sltKept can be compared with the sorted keys.
    const QString strId = QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0'));
    lstRows << QVariantMap{{"id", strId}, {"n", i}};
    (i % 5 ? sltDeleted : sltKept) << strId;
  }
  QVERIFY(m_db->Insert("t", {"id", "n"}, lstRows));
  // More ids than one SQLite expression can hold.
  QVERIFY(m_db->Delete("t", sltDeleted));
  // Exactly the kept ids remain, so a delete split into portions must neither skip nor repeat a
  // stretch at the seams.
  QCOMPARE(byId(m_db->Select("t", QVariantMap())).keys(), sltKept);
}

// User names become part of table names: a quote, a blank or a keyword in
// one stays part of the name, and a plain name keeps its table.
void tst_DataBase::tableNamesAreQuoted_data()
{
  QTest::addColumn<QString>("table");
  QTest::newRow("plain") << "tb_files_ann";
  QTest::newRow("single quote") << "tb_files_o'brien";
  QTest::newRow("double quote and blank") << "tb_files_a\"b c";
  // Unquoted, this name would remove the table "keep", which the test creates for that purpose and
  // looks for at the end.
  QTest::newRow("statement") << "t; DROP TABLE keep; --";
}

void tst_DataBase::tableNamesAreQuoted()
{
  QFETCH(QString, table);
  QVERIFY(m_db->InitDataBase("quoted"));
  QVERIFY(m_db->Clear(table));
  QVERIFY(exec("quoted", "CREATE TABLE IF NOT EXISTS keep(id TEXT)"));
  QVERIFY(m_db->CreateTable(table, QVariantMap{{"id", CT_TEXT}, {"n", CT_INT}}));
  // The second call adds column m to the table, so the name is also tried in the statement that
  // alters an existing table.
  QVERIFY(m_db->CreateTable(table, QVariantMap{{"id", CT_TEXT}, {"n", CT_INT}, {"m", CT_TEXT}}));
  QVERIFY(m_db->IsTableExist(table));
  QVERIFY(m_db->Insert(table, {"id", "n", "m"},
                       QVariantList{QVariantMap{{"id", "1"}, {"n", 1}}, QVariantMap{{"id", "2"}, {"n", 2}}}));
  QCOMPARE(byId(m_db->Select(table, QVariantMap())).keys(), QStringList({"1", "2"}));
  // From here on the name passes through the deleting and the dropping statement as well, and the
  // remaining row shows that the right table was hit.
  QVERIFY(m_db->Delete(table, {"1"}));
  QCOMPARE(byId(m_db->Select(table, QVariantMap())).keys(), QStringList({"2"}));
  QVERIFY(m_db->Clear(table));
  QVERIFY(!m_db->IsTableExist(table));
  QVERIFY(m_db->IsTableExist("keep"));
  // The file as another program sees it: the name is the caller's, whole.
  QVERIFY(m_db->CreateTable(table, QVariantMap{{"id", CT_TEXT}}));
  m_db->CloseDataBase();
  // sqlite_master holds the bare name without the quoting used in statements, so a doubled or lost
  // quote character would show here.
  QSqlQuery query(checker("quoted"));
  QVERIFY(query.exec("SELECT name FROM sqlite_master WHERE type = 'table'"));
  QStringList sltNames;
  while (query.next())
    sltNames << query.value(0).toString();
  QVERIFY2(sltNames.contains(table), qPrintable(sltNames.join(',')));
}

// Several calls as one unit: a refused step undoes every step before it,
// and Rollback or a close drops what was written.
void tst_DataBase::transactionIsAllOrNothing()
{
  QVERIFY(m_db->InitDataBase("unit"));
  QVERIFY(exec("unit", "CREATE TABLE IF NOT EXISTS strict_u(id TEXT PRIMARY KEY, name TEXT NOT NULL)"));
  // This row is committed before the first transaction and serves as the mark that the undone
  // steps must leave alone.
  QVERIFY(m_db->Insert("strict_u", {"id", "name"}, QVariantList{QVariantMap{{"id", "0"}, {"name", "kept"}}}));

  QVERIFY(m_db->Transaction());
  // Transactions do not nest: a second start is refused while the first stays open.
  QVERIFY(!m_db->Transaction());
  QVERIFY(m_db->CreateTable("made_u", QVariantMap{{"id", CT_TEXT}}));
  QVERIFY(m_db->Insert("made_u", {"id"}, QVariantList{QVariantMap{{"id", "a"}}}));
  QVERIFY(m_db->Delete("strict_u", {"0"}));
  // No name, so NOT NULL refuses the row, and this one failure decides the fate of the whole unit.
  QVERIFY(!m_db->Insert("strict_u", {"id", "name"}, QVariantList{QVariantMap{{"id", "1"}}}));
  // Commit() answers false and undoes the unit: the new table, its row and the deletion of row 0.
  // SQLite can roll back the creation of a table like any other change.
  QVERIFY(!m_db->Commit());
  QVERIFY(!m_db->IsTableExist("made_u"));
  QCOMPARE(byId(m_db->Select("strict_u", QVariantMap())).keys(), QStringList({"0"}));

  QVERIFY(m_db->Transaction());
  QVERIFY(m_db->Insert("strict_u", {"id", "name"}, QVariantList{QVariantMap{{"id", "2"}, {"name", "b"}}}));
  QVERIFY(m_db->Rollback());
  // Starting anew succeeds, so Rollback() has really ended the previous unit.
  QVERIFY(m_db->Transaction());
  QVERIFY(m_db->Insert("strict_u", {"id", "name"}, QVariantList{QVariantMap{{"id", "3"}, {"name", "c"}}}));
  // Closed with the unit still open: row 3 is dropped, and the Select() that follows opens the
  // file again.
  m_db->CloseDataBase();
  QCOMPARE(byId(m_db->Select("strict_u", QVariantMap())).keys(), QStringList({"0"}));

  QVERIFY(m_db->Transaction());
  QVERIFY(m_db->Insert("strict_u", {"id", "name"}, QVariantList{QVariantMap{{"id", "4"}, {"name", "d"}}}));
  QVERIFY(m_db->Commit());
  // With no unit open there is nothing to commit, and the call says so.
  QVERIFY(!m_db->Commit());
  // Row 4 is the one row written by a unit that was committed; 1, 2 and 3 have left no trace.
  QCOMPARE(byId(m_db->Select("strict_u", QVariantMap())).keys(), QStringList({"0", "4"}));
}

void tst_DataBase::selectGivesWhatQtSqlGives_data()
{
  QTest::addColumn<QString>("type");
  QTest::addColumn<QString>("first");
  QTest::addColumn<QString>("second");
  // The second value is the smallest 64-bit integer, the edge of what SQLite stores as an integer.
  QTest::newRow("integers") << "INT" << "42" << "-9223372036854775808";
  // The column's INT affinity turns '2' into an integer and '2.5' into a floating point number, so
  // one column holds two storage classes.
  QTest::newRow("numeric text in an int column") << "INT" << "'2'" << "'2.5'";
  QTest::newRow("floats") << "INT" << "0.1" << "1e20";
  QTest::newRow("negative zero and a whole float") << "REAL" << "-0.0" << "3.0";
  // Both look empty as text; the isNull() comparison at the end keeps them apart.
  QTest::newRow("null and empty") << "TEXT" << "NULL" << "''";
  // In Latin-1 the first text has the bytes C3 A9, which are also the UTF-8 bytes of the second.
  // Comparing a new value with the previous one in the wrong encoding would take the two for
  // equal.
  QTest::newRow("latin-1 look-alike of UTF-8 bytes") << "TEXT" << "'Ã©'" << "'é'";
  QTest::newRow("UTF-8 bytes of a latin-1 look-alike") << "TEXT" << "'é'" << "'Ã©'";
  QTest::newRow("non-ASCII") << "TEXT" << "'東京/ファイル'" << "'Grüße'";
  // A lead byte with nothing after it, and an encoded surrogate: neither is valid UTF-8, so the
  // result depends on the decoder and has to agree with QtSql's.
  QTest::newRow("broken UTF-8") << "TEXT" << "CAST(X'C3' AS TEXT)" << "CAST(X'EDA080' AS TEXT)";
  QTest::newRow("blob") << "TEXT" << "X'414243'" << "X'C3A9'";
  // Without a declared type there is no conversion, so the integer 1 and the text '1' remain
  // different in storage while reading back alike.
  QTest::newRow("integer and text in one column") << "" << "1" << "'1'";
  // A reader that recognises a repeated value by its length alone would return the first text
  // again.
  QTest::newRow("same length, other text") << "TEXT" << "'abc'" << "'abd'";
}

// Every value reads back as text exactly as QtSql's own query turns the
// stored value into text (null stays null), whatever its storage class, and
// whether or not it repeats the row above.
void tst_DataBase::selectGivesWhatQtSqlGives()
{
  QFETCH(QString, type);
  QFETCH(QString, first);
  QFETCH(QString, second);
  QVERIFY(m_db->InitDataBase("classes"));
  QVERIFY(m_db->Clear("c"));
  QVERIFY(exec("classes", QStringLiteral("CREATE TABLE c(id TEXT PRIMARY KEY, v %1, w TEXT)").arg(type)));
  // A repeat, a change, another repeat and a return to the first value, so a result carried over
  // from the row above shows up as a wrong value. Column w has the same text in all rows.
  const QStringList sltValues{first, first, second, second, first};
  for (int i = 0; i < sltValues.size(); ++i)
    QVERIFY(exec("classes", QStringLiteral("INSERT INTO c VALUES('%1', %2, 'same')").arg(i).arg(sltValues.at(i))));
  QMap<QString, QVariantMap> expected;
  QSqlQuery query(checker("classes"));
  // The reference is QtSql's own reading of the same file, so no expected texts are written by
  // hand.
  QVERIFY(query.exec("SELECT * FROM c"));
  while (query.next()) {
    QVariantMap mapRow;
    for (int i = 0; i < query.record().count(); ++i)
      mapRow.insert(query.record().fieldName(i), query.value(i).toString());
    expected.insert(mapRow.value("id").toString(), mapRow);
  }
  // Makes sure that the reference itself is complete before it is used as a measure.
  QCOMPARE(expected.size(), sltValues.size());

  const QMap<QString, QVariantMap> actual = byId(m_db->Select("c", QVariantMap()));
  QCOMPARE(actual.keys(), expected.keys());
  for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
    const QVariantMap mapActual = actual.value(it.key());
    QCOMPARE(mapActual.keys(), it.value().keys());
    for (const QString& strColumn : mapActual.keys()) {
      const QVariant varActual = mapActual.value(strColumn);
      const QString strExpected = it.value().value(strColumn).toString();
      QCOMPARE(varActual.userType(), int(QMetaType::QString));
      QCOMPARE(varActual.toString(), strExpected);
      // toString() compares null and empty as equal, so nullness needs a check of its own.
      QCOMPARE(varActual.toString().isNull(), strExpected.isNull());
    }
  }
}

void tst_DataBase::lifeCycle()
{
  if (!attachedPluginsBuilt())
    QSKIP("the plugins this service attaches are not all built yet");
  // init() started the database plugin alone; Init() needs the other four, so the framework is
  // replaced here.
  QVERIFY(startFramework(ATTACHED_PLUGINS));
  const VNParameters properties = m_framework->Properties();

  QVariant varInstance;
  QCOMPARE(m_db->CreateInstance(varInstance, properties), int(VN_RET_NOT_INITIALIZED));
  QCOMPARE(m_db->ReleaseInstance(1), int(VN_RET_NOT_INITIALIZED));
  QCOMPARE(m_db->Launch(1, properties), int(VN_RET_NOT_INITIALIZED));
  QCOMPARE(m_db->Close(1), int(VN_RET_NOT_INITIALIZED));
  // The empty table lacks what Init() needs. The next line shows that the failed attempt leaves
  // the service uninitialised.
  QCOMPARE(m_db->Init(VNParameters()), int(VN_RET_FAILED));
  QCOMPARE(m_db->CreateInstance(varInstance, properties), int(VN_RET_NOT_INITIALIZED));

  // Its connections are made by name: a misspelt one only shows as a warning.
  static QStringList s_warnings;
  s_warnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (text.contains(QLatin1String("QObject::connect")))
      s_warnings << text;
  });
  const int nInit = m_db->Init(properties);
  // Put back before the first check: a failing QCOMPARE returns at once and would leave the
  // handler installed for the rest of the run.
  qInstallMessageHandler(previous);
  QCOMPARE(nInit, int(VN_RET_OK));
  QCOMPARE(s_warnings, QStringList());
  // Its files now live in the program folder the start-up table names.
  m_strDataFolder = m_framework->ProgramFolder() + QStringLiteral("/Data");
  // The same empty table that failed before is accepted now, since an initialised service does not
  // start over.
  QCOMPARE(m_db->Init(VNParameters()), int(VN_RET_OK));

  QCOMPARE(m_db->CreateInstance(varInstance, properties), int(VN_RET_OK));
  QCOMPARE(varInstance.toInt(), 1);
  varInstance.clear();
  QCOMPARE(m_db->CreateInstance(varInstance, properties), int(VN_RET_OK));
  // Asking again gives the same number: there is a single instance, 1, and other ids such as 2 or
  // "x" are refused below.
  QCOMPARE(varInstance.toInt(), 1);
  QCOMPARE(m_db->Launch(2, properties), int(VN_RET_INVALID_INSTANCE));
  QCOMPARE(m_db->Close(QStringLiteral("x")), int(VN_RET_INVALID_INSTANCE));
  QCOMPARE(m_db->Launch(1, properties), int(VN_RET_OK));
  QCOMPARE(m_db->Close(1), int(VN_RET_OK));
  QCOMPARE(m_db->ReleaseInstance(2), int(VN_RET_INVALID_INSTANCE));
  QCOMPARE(m_db->ReleaseInstance(1), int(VN_RET_OK));

  // A refused insert reaches the log.
  QVERIFY(m_db->InitDataBase("life"));
  QVERIFY(QFileInfo::exists(dataFolder() + "/zi3zoravi_life.db"));
  QVERIFY(exec("life", "CREATE TABLE IF NOT EXISTS strict_t(id TEXT PRIMARY KEY, name TEXT NOT NULL)"));
  QVERIFY(!m_db->Insert("strict_t", {"id", "name"}, QVariantList{QVariantMap{{"id", "1"}}}));
  QFile log(m_framework->ProgramFolder() + QStringLiteral("/Logs/vns_client.log"));
  // Read straight after the call, so the line has to be in the file by then and not wait in a
  // buffer.
  QVERIFY(log.open(QIODevice::ReadOnly));
  QVERIFY2(log.readAll().contains("[default] [DB] insert strict_t fail, reason: "), "no insert failure in the log");

  QCOMPARE(m_db->Uninit(), int(VN_RET_OK));
  // Uninit() returns the service to the state it had before Init().
  QCOMPARE(m_db->CreateInstance(varInstance, properties), int(VN_RET_NOT_INITIALIZED));
}

void tst_DataBase::attachFailsWithoutService_data()
{
  QTest::addColumn<QString>("missing");
  QTest::addColumn<int>("messageType");
  QTest::addColumn<QString>("message");

  QTest::newRow("logger") << ATTACHED_PLUGINS.at(0) << int(QtDebugMsg) << "Module com.vns.logger is invalid";
  QTest::newRow("settings") << ATTACHED_PLUGINS.at(1) << int(QtDebugMsg) << "Module com.vns.settings is invalid";
  QTest::newRow("ui loader") << ATTACHED_PLUGINS.at(2) << int(QtDebugMsg) << "Module com.vns.uiloader is invalid";
  // A missing communication service is reported as critical and with the module's name in front;
  // the three others appear as plain debug messages.
  QTest::newRow("communication") << ATTACHED_PLUGINS.at(3) << int(QtCriticalMsg)
                                 << "[com.vns.database] Module com.vns.communication is invalid";
}

void tst_DataBase::attachFailsWithoutService()
{
  QFETCH(QString, missing);
  QFETCH(int, messageType);
  QFETCH(QString, message);
  if (!attachedPluginsBuilt())
    QSKIP("the plugins this service attaches are not all built yet");

  QStringList sltPlugins = ATTACHED_PLUGINS;
  sltPlugins.removeOne(missing);
  QVERIFY(startFramework(sltPlugins));
  // Besides silencing the message this demands it: the case fails if the text does not arrive with
  // exactly this type.
  QTest::ignoreMessage(QtMsgType(messageType), qPrintable(message));
  QCOMPARE(m_db->Init(m_framework->Properties()), int(VN_RET_FAILED));
  QVariant varInstance;
  // A partly finished attachment must not count as initialised.
  QCOMPARE(m_db->CreateInstance(varInstance, VNParameters()), int(VN_RET_NOT_INITIALIZED));

  // A later Init tries the whole attachment again. Only the last service can
  // come late here: plugins stop newest first, and a service stopped before
  // the services that attached it would leave them pointing at nothing.
  if (missing == ATTACHED_PLUGINS.last()) {
    QVERIFY2(m_framework->Install(missing), qPrintable(m_framework->ErrorString()));
    QCOMPARE(m_db->Init(m_framework->Properties()), int(VN_RET_OK));
  }
}

// Runs the tests from a copy of this program in a temporary program folder
// laid out as the build lays out its own, and answers with the copy's result.
static int runStaged(const QStringList& sltArguments)
{
  QTemporaryDir folder;
  // The link lets "data" and "Data" lead to one folder, so files written under either spelling
  // meet in the same place.
  if (!folder.isValid() || !QDir(folder.path()).mkpath(QStringLiteral("Data")) ||
      !QFile::link(folder.filePath(QStringLiteral("Data")), folder.filePath(QStringLiteral("data")))) {
    qCritical("cannot lay out a temporary program folder");
    return 1;
  }
  // Keeps the executable's own file name; being in the folder is what makes the folder the copy's
  // program folder.
  const QString strCopy = folder.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
  if (!QFile::copy(QCoreApplication::applicationFilePath(), strCopy)) {
    qCritical("cannot copy the test program");
    return 1;
  }
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(STAGED_VARIABLE), QStringLiteral("1"));
  child.setProcessEnvironment(environment);
  // The copy writes straight to this program's output, so its test report appears as if it came
  // from here.
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.setWorkingDirectory(folder.path());
  child.start(strCopy, sltArguments);
  // Also false when the copy could not be started at all. The second wait gives a killed process
  // time to end before the temporary folder is removed on return.
  if (!child.waitForFinished(110 * 1000)) {
    qCritical("the staged test program did not finish");
    child.kill();
    child.waitForFinished(5000);
    return 1;
  }
  // After a crash the exit code means nothing, so it is replaced by 1 to make the run fail.
  return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

int main(int argc, char* argv[])
{
  // Created in both roles: runStaged() needs an application object to find the path of the
  // executable, and the tests need it in the copy.
  QApplication app(argc, argv);
  // The program's own name is left off, since QProcess supplies it; test names and options reach
  // the copy unchanged.
  if (!qEnvironmentVariableIsSet(STAGED_VARIABLE))
    return runStaged(app.arguments().mid(1));
  tst_DataBase test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_database.moc"
