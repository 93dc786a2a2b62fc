// Figures for the database service on a real file: inserting rows the way the
// download manager does (50 a call) and in one call, updating every row with
// one FindRecord call, and reading them back. For comparison it times the same
// updates committed one row at a time, which costs one disk sync per row.

#include "vns_databaseinterface.h"

#include <ctkPlugin.h>
#include <ctkPluginContext.h>
#include <ctkPluginFramework.h>
#include <ctkPluginFrameworkFactory.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextStream>
#include <QUrl>

#include <functional>

// Loads the database plugin alone into a fresh framework and measures it on a file that is deleted
// before and after the run. For 1,000 and then 10,000 rows, main() builds two versions of the rows
// ahead of the clock, passes each operation to timed() as a function that tells success, and hands
// the time to report(). The steps build on one another: later ones replace, update and read what
// the first insert stored. At the end the service closes the file and a plain Qt connection
// updates rows of the last table.
static const char* const DB_NAME = "bench";
static const char* const TABLE = "tb_files_bench";

namespace {

QTextStream& out()
{
  static QTextStream stream(stdout);
  return stream;
}

// Goes through the lower-case folder name, which main() links to Data. It has to be the file
// InitDataBase() opens for DB_NAME, since the per-row updates expect the table there.
QString dbFile()
{
  return QCoreApplication::applicationDirPath() + QStringLiteral("/data/zi3zoravi_%1.db").arg(QLatin1String(DB_NAME));
}

// Milliseconds that fn takes; false from fn ends the run.
double timed(const std::function<bool()>& fn)
{
  QElapsedTimer timer;
  timer.start();
  if (!fn()) {
    out() << "operation failed\n";
    out().flush();
    ::exit(1);
  }
  return double(timer.nsecsElapsed()) / 1e6;
}

// The rate divides by seconds: 1,000 rows in 250 ms give 1000 / 0.25 = 4000 rows/s. A negative
// width aligns left, a positive one right.
void report(const QString& strWhat, int nRows, double dMs)
{
  out() << QStringLiteral("%1 %2 %3 ms %4 rows/s\n")
               .arg(strWhat, -34)
               .arg(nRows, 6)
               .arg(dMs, 10, 'f', 1)
               .arg(nRows / (dMs / 1000.0), 11, 'f', 0);
  out().flush();
}

// The id depends on i alone, so a row of pass 1 matches the stored row of pass 0 and differs in
// msg, progress and status. Row 250 belongs to job2; its status is 250 % 3 = 1 at first and 251 %
// 3 = 2 in pass 1.
QVariantMap fileRow(int i, int nPass)
{
  return QVariantMap{{"id", QStringLiteral("file-%1").arg(i)},
                     {"destFile", QStringLiteral("/home/u/out/job%1/frame_%2.exr").arg(i / 100).arg(i)},
                     {"srcFile", QStringLiteral("/render/job%1/frame_%2.exr").arg(i / 100).arg(i)},
                     {"jobId", QStringLiteral("job%1").arg(i / 100)},
                     {"msg", nPass ? QStringLiteral("retry %1").arg(nPass) : QString()},
                     {"startTime", "2024-05-01 10:00:00"},
                     {"compressId", ""},
                     {"compress", 0},
                     {"progress", nPass ? 100 : 0},
                     {"isNormal", 1},
                     {"isBadImg", 0},
                     {"status", (i + nPass) % 3},
                     {"remoteStatus", 0}};
}

} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  QDir folder(QCoreApplication::applicationDirPath());
  folder.mkpath(QStringLiteral("Data"));
  if (!QFileInfo::exists(folder.filePath(QStringLiteral("data"))))
    QFile::link(QStringLiteral("Data"), folder.filePath(QStringLiteral("data")));
  QFile::remove(dbFile());

  ctkPluginFrameworkFactory factory;
  QSharedPointer<ctkPluginFramework> framework = factory.getFramework();
  framework->init();
  framework->start();
  ctkPluginContext* context = framework->getPluginContext();
  const QString strPlugin = QStringLiteral(VNS_BENCH_PLUGIN_DIR "/com.vns.database_0.9.0.so");
  context->installPlugin(QUrl::fromLocalFile(strPlugin))->start();
  auto* db = qobject_cast<VNDataBaseInterface*>(context->getService(context->getServiceReference("VNDataBaseInterface")));
  if (!db || !db->InitDataBase(QString::fromLatin1(DB_NAME))) {
    out() << "cannot open " << dbFile() << "\n";
    return 1;
  }

  const QVariantMap mapColumns{{"compress", CT_TINYINT_1}, {"compressId", CT_VARCHAR_32}, {"destFile", CT_TEXT},
                               {"id", CT_TEXT},           {"isBadImg", CT_TINYINT_1},   {"isNormal", CT_TINYINT_1},
                               {"jobId", CT_VARCHAR_32},  {"msg", CT_VARCHAR_96},       {"progress", CT_INT_3},
                               {"remoteStatus", CT_TINYINT_1}, {"srcFile", CT_TEXT},    {"startTime", CT_VARCHAR_32},
                               {"status", CT_TINYINT_2}};
  const QStringList sltColumns{"destFile", "jobId",    "srcFile",  "msg",    "startTime",    "compressId", "compress",
                               "progress", "isNormal", "isBadImg", "status", "remoteStatus", "id"};

  out() << "database file: " << dbFile() << "\n\n";
  for (const int nRows : {1000, 10000}) {
    QVariantList lstRows;
    QVariantList lstChanged;
    for (int i = 0; i < nRows; ++i) {
      lstRows << fileRow(i, 0);
      lstChanged << fileRow(i, 1);
    }
    db->Clear(QString::fromLatin1(TABLE));
    db->CreateTable(QString::fromLatin1(TABLE), mapColumns);

    report(QStringLiteral("insert, 50 rows a call"), nRows, timed([&] {
             for (int i = 0; i < nRows; i += 50) {
               if (!db->Insert(QString::fromLatin1(TABLE), sltColumns, lstRows.mid(i, 50)))
                 return false;
             }
             return true;
           }));
    // The ids are those just stored, so rows are replaced, not added; the row count tested in the
    // full select below depends on that.
    report(QStringLiteral("insert (replace), one call"), nRows,
           timed([&] { return db->Insert(QString::fromLatin1(TABLE), sltColumns, lstRows); }));
    report(QStringLiteral("find and update, one call"), nRows,
           timed([&] { return db->FindRecord(QString::fromLatin1(TABLE), lstChanged); }));
    report(QStringLiteral("select all"), nRows, timed([&] {
             return db->Select(QString::fromLatin1(TABLE), QVariantMap()).size() == nRows;
           }));
    int nWaiting = 0;
    // Timed ahead of report() because the label needs nWaiting, and the order in which arguments
    // are evaluated is not fixed. After the update, status is 2 where i % 3 is 1: 333 of 1,000
    // rows. The rate still counts the whole table.
    const double dMs = timed([&] {
      nWaiting = db->Select(QString::fromLatin1(TABLE), QVariantMap{{"condition", "status = 2"}}).size();
      return nWaiting > 0;
    });
    report(QStringLiteral("select status = 2 (%1 rows)").arg(nWaiting), nRows, dMs);
    out() << "\n";
  }

  // The same updates with one commit per row, on a connection of their own.
  db->CloseDataBase();
  {
    // A connection name of its own, so no other connection is displaced. The block ends this
    // object before removeDatabase(), which must not run while a QSqlDatabase of that name is in
    // use.
    QSqlDatabase own = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("per_row"));
    own.setDatabaseName(dbFile());
    own.open();
    const int nRows = 1000;
    // No transaction is opened, so SQLite commits each UPDATE by itself. The new status i % 3
    // differs from the (i + 1) % 3 of the earlier update, so the rows really change.
    report(QStringLiteral("for comparison: update, commit per row"), nRows, timed([&] {
             QSqlQuery query(own);
             for (int i = 0; i < nRows; ++i) {
               query.prepare(QStringLiteral("UPDATE %1 SET \"msg\"=?, \"status\"=? WHERE id=?").arg(QLatin1String(TABLE)));
               query.addBindValue(QStringLiteral("retry 2"));
               query.addBindValue(QString::number(i % 3));
               query.addBindValue(QStringLiteral("file-%1").arg(i));
               if (!query.exec())
                 return false;
             }
             return true;
           }));
    own.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("per_row"));

  framework->stop();
  QFile::remove(dbFile());
  return 0;
}
