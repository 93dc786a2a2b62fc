#pragma once

#include "vns_databaseinterface.h"
#include "vns_lifecycle.h"

#include <QMap>
#include <QSqlDatabase>

class ctkPluginContext;
struct sqlite3;
class VNCommunicationInterface;
class VNLoggerInterface;
class VNSettingsInterface;
class VNUiLoaderInterface;

// Tables of one SQLite file at a time on Qt's default connection. The object
// lives in the GUI thread, but its operations run unlocked in the caller's
// thread: the connection belongs to the thread that called InitDataBase, so
// its one caller makes every call from that thread.
class VNDataBase : public VNDataBaseInterface
{
  Q_OBJECT
  Q_INTERFACES(VNDataBaseInterface VNBaseInterface)

public:
  VNDataBase();
  ~VNDataBase() override;

  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;
  int Launch(const QVariant& varInstance, const VNParameters& parameters) override;
  int Close(const QVariant& varInstance) override;

  bool Insert(QString strTable, QStringList sltColumns, QVariantList lstRows) override;
  bool Delete(QString strTable, QStringList sltIds) override;
  bool Update(QString strTable, QVariantList lstRows) override;
  QVariantList Select(QString strTable, QVariantMap mapConditions) override;
  bool SelectEach(QString strTable, const RowReader& onRow) override;
  bool CreateTable(QString strTable, QVariantMap mapColumns) override;
  bool IsTableExist(QString strTable) override;
  QString StoredTableName(QString strTable) override;
  bool RenameTable(QString strFrom, QString strTo) override;
  bool InitDataBase(QString strName) override;
  bool FindRecord(QString strTable, QVariantList lstRows) override;
  bool Clear(QString strTable) override;
  void CloseDataBase() override;
  bool Transaction() override;
  bool Commit() override;
  bool Rollback() override;
  QString CheckDataBase(bool* pDamaged = nullptr) override;
  QString LastError() const override { return m_strLastError; }
  QString DataBaseFile() const override { return m_db.databaseName(); }

  QStringList GetColumnName(const QString& strTable);
  // The distinct non-empty ids of the table, in the order the table gives them.
  QStringList GetTablePrimaryKey(const QString& strTable);

public slots:
  void UpdateSettings();
  void TriggerSignInResponse(int nRet, QVariantMap mapData);

private:
  // One row's change: the new values, and either the caller's own condition
  // or the id of the row, which is bound rather than written into the text.
  struct RowUpdate
  {
    QVariantMap mapValues;
    QString strCondition;
    QString strId;
    bool bById = false;
  };

  int AttachPlugins();
  bool OpenOnDemand();
  bool HasTable(const QString& strTable) const;
  sqlite3* NativeHandle() const;
  // Steps through the statement's rows; false when SQLite refused it or
  // stopped with an error.
  bool SelectNative(sqlite3* pHandle, const QString& strSql, const RowReader& onRow);
  // Opens a transaction for one call unless the caller's own is open.
  bool BeginOwn();
  bool UpdateRows(const QString& strTable, const QList<RowUpdate>& updates);
  QString ColumnDefinition(const QString& strColumn, const QVariant& varType) const;
  void Log(const QString& strText);

  VNLifeCycle m_lifeCycle;
  ctkPluginContext* m_pContext = nullptr;
  int m_nMainHandle = -1;
  VNSettingsInterface* m_pSettings = nullptr;
  int m_nUsersHandle = -1;
  VNCommunicationInterface* m_pCommunication = nullptr;
  int m_nCommunicationInstance = -1;
  int m_nUiLoaderInstance = -1;
  VNUiLoaderInterface* m_pUiLoader = nullptr;
  VNLoggerInterface* m_pLogger = nullptr;
  VNParameters m_properties;
  QSqlDatabase m_db;
  bool m_bOpen = false;
  bool m_bInTransaction = false;   // between Transaction and Commit/Rollback
  bool m_bTransactionFailed = false; // a step inside it failed
  QString m_strAppPath;
  QString m_strLastError;
  QMap<int, QString> m_mapColumnTypes;
};
