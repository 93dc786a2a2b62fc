#pragma once

#include "vns_baseinterface.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

#include <functional>

// The SQL type a caller asks for when it creates a table or adds a column.
// The codes are stored in callers' column maps, so they never change.
enum ColumnType {
  CT_NULL = 0,
  CT_TINYINT = 1,
  CT_TINYINT_1 = 2,
  CT_TINYINT_2 = 3,
  CT_INT = 4,
  CT_INT_3 = 5,
  CT_INT_6 = 6,
  CT_INT_9 = 7,
  CT_VARCHAR = 8,
  CT_VARCHAR_32 = 9,
  CT_VARCHAR_96 = 10,
  CT_TEXT = 11,
  CT_BOOLEAN = 12
};

// Generic tables in one SQLite file per name ("<program folder>/data/zi3zoravi_<name>.db").
// Every operation reopens the file by itself after CloseDataBase. A row is a
// QVariantMap of column name to value; rows come back with every value as
// text. The column "id" is each table's primary key. All calls after
// InitDataBase must come from the thread that called it.
class VNDataBaseInterface : public QObject, public VNBaseInterface
{
  Q_OBJECT
  Q_INTERFACES(VNBaseInterface)

public:
  using QObject::QObject;

  // Inserts the rows, or changes the given columns of a row whose "id" is
  // there already (in place; columns not given keep their values), in one
  // transaction; false when the table is missing or any row was refused (the
  // others are kept).
  virtual bool Insert(QString strTable, QStringList sltColumns, QVariantList lstRows) = 0;
  // Deletes the rows with these ids, all or none.
  virtual bool Delete(QString strTable, QStringList sltIds) = 0;
  // Each row holds "condition", an SQL expression of the caller's that picks
  // the rows to change, and the new values of the other columns. One
  // transaction per call; false when any row's statement failed (the others
  // are kept).
  virtual bool Update(QString strTable, QVariantList lstRows) = 0;
  // Every row, or those that the caller's SQL expression under "condition" picks.
  virtual QVariantList Select(QString strTable, QVariantMap mapConditions) = 0;
  // Every row of the table, one call of onRow each, without a map per row:
  // the column names in Select's order, then the row's values in that order,
  // as the texts Select gives. Both are only valid during the call. False
  // when the table is missing or the rows could not all be read.
  using RowReader = std::function<void(const QStringList& sltColumns, const QVector<QString>& vecValues)>;
  virtual bool SelectEach(QString strTable, const RowReader& onRow) = 0;
  // Creates the table from column name to ColumnType code, or adds the
  // columns that an existing table lacks (false when one cannot be added).
  virtual bool CreateTable(QString strTable, QVariantMap mapColumns) = 0;
  virtual bool IsTableExist(QString strTable) = 0;
  // The name the file keeps for the table SQLite takes strTable for (it
  // matches table names without regard to the case of ASCII letters),
  // spelt as it was when the table was made; empty when there is none.
  virtual QString StoredTableName(QString strTable) = 0;
  // Gives the table strFrom the name strTo; false when strFrom is missing or
  // strTo is taken. Joins an open Transaction.
  virtual bool RenameTable(QString strFrom, QString strTo) = 0;
  virtual bool InitDataBase(QString strName) = 0;
  // Updates the rows whose "id" is already in the table, as Update does; the
  // others are left out.
  virtual bool FindRecord(QString strTable, QVariantList lstRows) = 0;
  // Drops the table; a missing table is not an error.
  virtual bool Clear(QString strTable) = 0;
  virtual void CloseDataBase() = 0;
  // One unit of work over several calls: Insert, Delete and CreateTable
  // between Transaction and Commit join it instead of committing on their
  // own. Commit writes all or, when any of them failed, nothing (false);
  // Rollback drops it. CloseDataBase rolls back an open one.
  virtual bool Transaction() = 0;
  virtual bool Commit() = 0;
  virtual bool Rollback() = 0;
  // Empty when the file reads as a whole database (SQLite's quick check,
  // which reads every page), else what is wrong with it. *pDamaged, if
  // given, says whether that is damage to the file itself (SQLite finds it
  // corrupt or no database, or the check lists faults) rather than a
  // failure to reach it now, such as an I/O or permission error.
  virtual QString CheckDataBase(bool* pDamaged = nullptr) = 0;
  // What the database said when an operation last failed.
  virtual QString LastError() const = 0;
  // The file InitDataBase named.
  virtual QString DataBaseFile() const = 0;
};

Q_DECLARE_INTERFACE(VNDataBaseInterface, "com.vns.database")
