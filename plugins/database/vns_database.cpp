#include "vns_database.h"

#include "vns_attach.h"
#include "vns_communicationinterface.h"
#include "vns_loggerinterface.h"
#include "vns_settingsinterface.h"
#include "vns_uiloaderinterface.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextCodec>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

static const char* const DATABASE_ID = "com.vns.database";
static const char* const FILE_PREFIX = "zi3zoravi";
static const char* const ID_COLUMN = "id";
static const char* const CONDITION_KEY = "condition";

// Ids per DELETE statement: SQLite refuses an expression nested deeper than
// 1000 terms, and every id is a bound parameter of its own.
static const int DELETE_IDS_PER_STATEMENT = 500;

namespace {

// Table and column names come from callers; quoting keeps a name that holds
// a quote or a keyword one identifier.
QString quoteIdentifier(const QString& strName)
{
  QString strQuoted = strName;
  strQuoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + strQuoted + QLatin1Char('"');
}

// SQLite matches table and column names without regard to the case of ASCII
// letters (and only of those): "startSecs" names a column "STARTSECS". Its
// own comparison decides.
bool sameIdentifier(const QString& strA, const QString& strB)
{
  return sqlite3_stricmp(strA.toUtf8().constData(), strB.toUtf8().constData()) == 0;
}

bool containsIdentifier(const QStringList& sltNames, const QString& strName)
{
  return std::any_of(sltNames.cbegin(), sltNames.cend(),
                     [&](const QString& strOther) { return sameIdentifier(strOther, strName); });
}

// Values are stored as their text, as the callers have always written them
// (SQLite's column affinity still turns "2" into 2 in an INT column). A null
// text would bind as NULL, where an empty string was meant.
QVariant textValue(const QVariant& varValue)
{
  const QString strText = varValue.toString();
  return strText.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(strText);
}

} // namespace

VNDataBase::VNDataBase()
{
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
  m_strAppPath = QCoreApplication::applicationDirPath();
  m_mapColumnTypes = {
      {CT_NULL, QStringLiteral("NULL")},
      {CT_TINYINT, QStringLiteral("TINYINT")},
      {CT_TINYINT_1, QStringLiteral("TINYINT(1)")},
      {CT_TINYINT_2, QStringLiteral("TINYINT(2)")},
      {CT_INT, QStringLiteral("INT")},
      {CT_INT_3, QStringLiteral("INT(3)")},
      {CT_INT_6, QStringLiteral("INT(6)")},
      {CT_INT_9, QStringLiteral("INT(9)")},
      {CT_VARCHAR, QStringLiteral("VARCHAR")},
      {CT_VARCHAR_32, QStringLiteral("VARCHAR(32)")},
      {CT_VARCHAR_96, QStringLiteral("VARCHAR(96)")},
      {CT_TEXT, QStringLiteral("TEXT")},
      {CT_BOOLEAN, QStringLiteral("BOOLEAN")},
  };
}

VNDataBase::~VNDataBase()
{
  Uninit();
}

int VNDataBase::Init(const VNParameters& properties)
{
  if (m_lifeCycle.Initialized())
    return VN_RET_OK;
  m_pContext = VNPluginContext(properties);
  if (!m_pContext)
    return VN_RET_FAILED;
  m_properties = properties;
  // The files live in the program folder the start-up table names; without
  // one, next to the executable.
  const QString strAppPath = properties.value(QStringLiteral("app_path")).toString();
  if (!strAppPath.isEmpty())
    m_strAppPath = strAppPath;
  if (AttachPlugins() != VN_RET_OK)
    return VN_RET_FAILED;
  m_lifeCycle.SetInitialized(true);
  return VN_RET_OK;
}

int VNDataBase::Uninit()
{
  // The pointers go with the detach: the destructor runs Uninit again, when
  // the services' own plugins may already be gone.
  if (m_pSettings) {
    if (m_nMainHandle > 0)
      m_pSettings->ReleaseInstance(m_nMainHandle);
    m_pSettings->Uninit();
    m_pSettings = nullptr;
  }
  if (m_pLogger) {
    m_pLogger->Uninit();
    m_pLogger = nullptr;
  }
  ReleaseInstance(m_lifeCycle.Instance());
  m_lifeCycle.SetInitialized(false);
  return VN_RET_OK;
}

int VNDataBase::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(parameters);
  return m_lifeCycle.Create(varInstance);
}

int VNDataBase::ReleaseInstance(const QVariant& varInstance)
{
  return m_lifeCycle.Release(varInstance);
}

int VNDataBase::Launch(const QVariant& varInstance, const VNParameters& parameters)
{
  Q_UNUSED(parameters);
  return m_lifeCycle.Check(varInstance);
}

int VNDataBase::Close(const QVariant& varInstance)
{
  return m_lifeCycle.Check(varInstance);
}

int VNDataBase::AttachPlugins()
{
  try {
    m_pLogger = VNFindService<VNLoggerInterface>(m_pContext, "VNLoggerInterface");
    if (!VNStartService(m_pLogger, m_properties, nullptr)) {
      VNReportInvalid("com.vns.logger");
      return VN_RET_FAILED;
    }

    m_pSettings = VNFindService<VNSettingsInterface>(m_pContext, "VNSettingsInterface");
    if (!VNStartService(m_pSettings, m_properties, &m_nMainHandle)) {
      VNReportInvalid("com.vns.settings");
      return VN_RET_FAILED;
    }
    QVariant varUsers;
    const VNParameters users{
        {QStringLiteral("config"), QStringLiteral("%1/Data/%2").arg(m_strAppPath, QStringLiteral("com.vns.users.ini"))},
        {QStringLiteral("config_type"), 1}};
    if (m_pSettings->CreateInstance(varUsers, users) == VN_RET_OK)
      m_nUsersHandle = varUsers.toInt();
    connect(m_pSettings, SIGNAL(SettingsUpdated()), this, SLOT(UpdateSettings()), Qt::UniqueConnection);

    m_pUiLoader = VNFindService<VNUiLoaderInterface>(m_pContext, "VNUiLoaderInterface");
    if (!VNStartService(m_pUiLoader, m_properties, &m_nUiLoaderInstance)) {
      VNReportInvalid("com.vns.uiloader");
      return VN_RET_FAILED;
    }

    m_pCommunication = VNFindService<VNCommunicationInterface>(m_pContext, "VNCommunicationInterface");
    if (!VNStartService(m_pCommunication, m_properties, &m_nCommunicationInstance)) {
      VNReportInvalidModule(DATABASE_ID, "com.vns.communication");
      return VN_RET_FAILED;
    }
    connect(m_pCommunication, SIGNAL(SignInResponse(int, QVariantMap)), this,
            SLOT(TriggerSignInResponse(int, QVariantMap)), Qt::UniqueConnection);
  } catch (...) {
    return VN_RET_FAILED;
  }
  return VN_RET_OK;
}

void VNDataBase::UpdateSettings()
{
}

void VNDataBase::TriggerSignInResponse(int nRet, QVariantMap mapData)
{
  Q_UNUSED(mapData);
  if (nRet == 200)
    UpdateSettings();
}

void VNDataBase::Log(const QString& strText)
{
  if (m_pLogger)
    m_pLogger->Log(strText, 128, QStringLiteral("default"), QString(), -1);
}

// The caller may close the file after each batch of work; the next operation
// opens it again under the name InitDataBase gave it.
bool VNDataBase::OpenOnDemand()
{
  if (!m_db.isOpen())
    m_bOpen = m_db.open();
  return m_bOpen;
}

bool VNDataBase::HasTable(const QString& strTable) const
{
  return containsIdentifier(m_db.tables(), strTable);
}

bool VNDataBase::InitDataBase(QString strName)
{
  qDebug().noquote() << QStringLiteral("init data base: ") + strName;
  // A new name replaces the default connection. Dropping our copy first lets
  // Qt remove the old connection without warning that it is still in use.
  m_db.close();
  m_db = QSqlDatabase();
  if (QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)))
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
  m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
  m_db.setDatabaseName(QStringLiteral("%1/data/%2_%3.db").arg(m_strAppPath, QLatin1String(FILE_PREFIX), strName));
  m_bOpen = m_db.open();
  return m_bOpen;
}

bool VNDataBase::BeginOwn()
{
  if (m_bInTransaction)
    return false;
  m_db.transaction();
  return true;
}

bool VNDataBase::Transaction()
{
  if (m_bInTransaction)
    return false;
  if (!OpenOnDemand()) {
    m_strLastError = m_db.lastError().text();
    return false;
  }
  if (!m_db.transaction()) {
    m_strLastError = m_db.lastError().text();
    qDebug() << m_db.lastError();
    return false;
  }
  m_bInTransaction = true;
  m_bTransactionFailed = false;
  return true;
}

bool VNDataBase::Commit()
{
  if (!m_bInTransaction)
    return false;
  m_bInTransaction = false;
  // A step that failed inside leaves the whole unit to be undone.
  if (m_bTransactionFailed) {
    m_db.rollback();
    return false;
  }
  if (!m_db.commit()) {
    m_strLastError = m_db.lastError().text();
    Log(QStringLiteral("[DB] commit fail, reason: %1").arg(m_strLastError));
    m_db.rollback();
    return false;
  }
  return true;
}

bool VNDataBase::Rollback()
{
  if (!m_bInTransaction)
    return false;
  m_bInTransaction = false;
  return m_db.rollback();
}

QString VNDataBase::CheckDataBase(bool* pDamaged)
{
  const auto report = [pDamaged](const QString& strProblem, bool bDamaged) {
    if (pDamaged)
      *pDamaged = !strProblem.isEmpty() && bDamaged;
    return strProblem;
  };
  // Only what SQLite reads as a broken file is damage; its primary result
  // code is the low byte of an extended one.
  const auto damage = [](const QSqlError& error) {
    const int nCode = error.nativeErrorCode().toInt() & 0xff;
    return nCode == SQLITE_CORRUPT || nCode == SQLITE_NOTADB;
  };
  if (!OpenOnDemand())
    return report(m_db.lastError().text(), damage(m_db.lastError()));
  QSqlQuery query(m_db);
  query.setForwardOnly(true);
  if (!query.exec(QStringLiteral("PRAGMA quick_check"))) {
    // A file another connection holds is busy, not damaged.
    const QString strCode = query.lastError().nativeErrorCode();
    if (strCode == QLatin1String("5") || strCode == QLatin1String("6"))
      return report(QString(), false);
    return report(query.lastError().text(), damage(query.lastError()));
  }
  QStringList sltProblems;
  while (query.next()) {
    const QString strLine = query.value(0).toString();
    if (strLine != QLatin1String("ok"))
      sltProblems << strLine;
  }
  bool bDamaged = !sltProblems.isEmpty();
  // A file whose pages break off reports it on the read that meets them.
  if (query.lastError().isValid()) {
    bDamaged = bDamaged || damage(query.lastError());
    sltProblems << query.lastError().text();
  }
  return report(sltProblems.join(QStringLiteral("; ")), bDamaged);
}

void VNDataBase::CloseDataBase()
{
  if (m_bInTransaction)
    Rollback();
  if (m_db.isOpen())
    m_db.close();
}

bool VNDataBase::IsTableExist(QString strTable)
{
  if (!OpenOnDemand())
    return false;
  return HasTable(strTable);
}

QString VNDataBase::StoredTableName(QString strTable)
{
  if (!OpenOnDemand())
    return QString();
  for (const QString& strStored : m_db.tables()) {
    if (sameIdentifier(strStored, strTable))
      return strStored;
  }
  return QString();
}

bool VNDataBase::RenameTable(QString strFrom, QString strTo)
{
  if (!OpenOnDemand())
    return false;
  QSqlQuery query(m_db);
  if (!query.exec(QStringLiteral("ALTER TABLE ") + quoteIdentifier(strFrom) + QStringLiteral(" RENAME TO ") +
                  quoteIdentifier(strTo))) {
    m_strLastError = query.lastError().text();
    Log(QStringLiteral("[DB] rename table fail: %1").arg(m_strLastError));
    m_bTransactionFailed = true;
    return false;
  }
  return true;
}

bool VNDataBase::Insert(QString strTable, QStringList sltColumns, QVariantList lstRows)
{
  if (!OpenOnDemand() || !HasTable(strTable))
    return false;

  // Bound by position: a save binds millions of values, and a named
  // placeholder costs a string and a lookup for each.
  QStringList sltPlaceholders;
  for (int i = 0; i < sltColumns.size(); ++i)
    sltPlaceholders << QStringLiteral("?");
  const QString strColumns = QStringLiteral("('") + sltColumns.join(QStringLiteral("', '")) + QStringLiteral("') values(") +
                             sltPlaceholders.join(QStringLiteral(", ")) + QStringLiteral(")");
  const QString strReplace = QStringLiteral("replace into %1 %2").arg(quoteIdentifier(strTable), strColumns);
  // A row that is there already is changed where it lies. "replace" deletes
  // it and adds it again at the table's end, which writes the page it left,
  // the new one and the id index's page twice: for rows saved one by one
  // among many, two scattered pages each.
  QString strSql = strReplace;
  const int nId = sltColumns.indexOf(QLatin1String(ID_COLUMN));
  if (nId >= 0 && sltColumns.size() > 1) {
    QStringList sltQuoted;
    QStringList sltSet;
    for (const QString& strColumn : sltColumns) {
      const QString strQuoted = quoteIdentifier(strColumn);
      sltQuoted << strQuoted;
      if (strColumn != QLatin1String(ID_COLUMN))
        sltSet << strQuoted + QStringLiteral("=excluded.") + strQuoted;
    }
    strSql = QStringLiteral("insert into %1 (%2) values(%3) on conflict(%4) do update set %5")
                 .arg(quoteIdentifier(strTable), sltQuoted.join(QLatin1Char(',')),
                      sltPlaceholders.join(QLatin1Char(',')), quoteIdentifier(QLatin1String(ID_COLUMN)),
                      sltSet.join(QLatin1Char(',')));
  }

  // One transaction per call: the rows share one disk sync. A refused row
  // does not stop the others, but the call reports it. Inside the caller's
  // own transaction the rows join it and the caller decides.
  const bool bOwnTransaction = BeginOwn();
  QSqlQuery query(m_db);
  bool bPrepared = false;
  bool bFailed = false;
  QString strError;
  for (const QVariant& varRow : lstRows) {
    if (!bPrepared) {
      bPrepared = query.prepare(strSql);
      // A table of an earlier make whose id is not its key: rows go in as
      // they always did.
      if (!bPrepared && strSql != strReplace)
        bPrepared = query.prepare(strReplace);
      if (!bPrepared) {
        bFailed = true;
        strError = query.lastError().text();
        qDebug() << query.lastError();
        break;
      }
    }
    const QVariantMap mapRow = varRow.toMap();
    for (int i = 0; i < sltColumns.size(); ++i)
      query.bindValue(i, mapRow.value(sltColumns.at(i)));
    if (!query.exec()) {
      bFailed = true;
      strError = query.lastError().text();
      qDebug() << query.lastError();
    }
  }
  if (bOwnTransaction && !m_db.commit()) {
    bFailed = true;
    strError = m_db.lastError().text();
    qDebug() << m_db.lastError();
    m_db.rollback();
  }
  if (!bFailed)
    return true;
  m_bTransactionFailed = true;
  m_strLastError = strError;
  Log(QStringLiteral("[DB] insert %1 fail, reason: %2").arg(strTable, strError));
  return false;
}

bool VNDataBase::Delete(QString strTable, QStringList sltIds)
{
  if (!OpenOnDemand() || !HasTable(strTable) || sltIds.isEmpty())
    return false;

  // All ids or none, as one statement would; a long list takes several.
  const bool bOwnTransaction = BeginOwn();
  QSqlQuery query(m_db);
  for (int nFirst = 0; nFirst < sltIds.size(); nFirst += DELETE_IDS_PER_STATEMENT) {
    const QStringList sltChunk = sltIds.mid(nFirst, DELETE_IDS_PER_STATEMENT);
    QStringList sltTerms;
    for (int i = 0; i < sltChunk.size(); ++i)
      sltTerms << QStringLiteral("id = ?");
    const QString strSql =
        QStringLiteral("DELETE FROM ") + quoteIdentifier(strTable) + QStringLiteral(" WHERE ") + sltTerms.join(QStringLiteral(" or "));
    bool bOk = query.prepare(strSql);
    if (bOk) {
      for (const QString& strId : sltChunk)
        query.addBindValue(textValue(strId));
      bOk = query.exec();
    }
    if (!bOk) {
      qDebug() << query.lastError();
      if (bOwnTransaction)
        m_db.rollback();
      m_bTransactionFailed = true;
      return false;
    }
  }
  if (bOwnTransaction && !m_db.commit()) {
    qDebug() << m_db.lastError();
    m_db.rollback();
    return false;
  }
  qDebug().noquote() << "delete success";
  return true;
}

bool VNDataBase::Update(QString strTable, QVariantList lstRows)
{
  if (!OpenOnDemand() || !HasTable(strTable))
    return false;

  QList<RowUpdate> updates;
  for (const QVariant& varRow : lstRows) {
    RowUpdate update;
    update.mapValues = varRow.toMap();
    if (!update.mapValues.contains(QLatin1String(CONDITION_KEY)))
      continue;
    update.strCondition = update.mapValues.take(QLatin1String(CONDITION_KEY)).toString();
    if (!update.mapValues.isEmpty())
      updates.append(update);
  }
  return UpdateRows(strTable, updates);
}

bool VNDataBase::UpdateRows(const QString& strTable, const QList<RowUpdate>& updates)
{
  if (updates.isEmpty())
    return true;

  // One transaction per call, so that many rows cost one disk sync; a row
  // that fails does not undo the others.
  bool bAllDone = true;
  m_db.transaction();
  QSqlQuery query(m_db);
  QString strPrepared;
  for (const RowUpdate& update : updates) {
    QStringList sltAssignments;
    for (auto it = update.mapValues.cbegin(); it != update.mapValues.cend(); ++it)
      sltAssignments << quoteIdentifier(it.key()) + QStringLiteral("=?");
    const QString strWhere = update.bById ? QStringLiteral("id=?") : update.strCondition;
    const QString strSql = QStringLiteral("UPDATE ") + quoteIdentifier(strTable) + QStringLiteral(" SET ") +
                           sltAssignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + strWhere;
    // Rows of one call mostly set the same columns: their statement is prepared once.
    bool bOk = strSql == strPrepared || query.prepare(strSql);
    strPrepared = bOk ? strSql : QString();
    if (bOk) {
      for (const QVariant& varValue : update.mapValues)
        query.addBindValue(textValue(varValue));
      if (update.bById)
        query.addBindValue(textValue(update.strId));
      bOk = query.exec();
    }
    if (bOk) {
      qDebug().noquote() << "update success";
    } else {
      qDebug() << query.lastError();
      bAllDone = false;
    }
  }
  if (!m_db.commit()) {
    qDebug() << m_db.lastError();
    m_db.rollback();
    return false;
  }
  return bAllDone;
}

// The connection's own SQLite handle, or null when the driver is not SQLite.
sqlite3* VNDataBase::NativeHandle() const
{
  const QVariant varHandle = m_db.driver() ? m_db.driver()->handle() : QVariant();
  if (!varHandle.isValid() || qstrcmp(varHandle.typeName(), "sqlite3*") != 0)
    return nullptr;
  return *static_cast<sqlite3* const*>(varHandle.constData());
}

QVariantList VNDataBase::Select(QString strTable, QVariantMap mapConditions)
{
  QVariantList lstRows;
  if (!OpenOnDemand() || !HasTable(strTable))
    return lstRows;

  // The condition is the caller's own SQL expression, by design.
  QString strSql = QStringLiteral("SELECT * FROM ") + quoteIdentifier(strTable);
  if (!mapConditions.isEmpty())
    strSql += QStringLiteral(" WHERE ") + mapConditions.value(QLatin1String(CONDITION_KEY)).toString();

  if (sqlite3* pHandle = NativeHandle()) {
    SelectNative(pHandle, strSql, [&lstRows](const QStringList& sltColumns, const QVector<QString>& vecValues) {
      // The names come in the map's own order: each row is built by appending.
      QVariantMap mapRow;
      for (int i = 0; i < sltColumns.size(); ++i)
        mapRow.insert(mapRow.cend(), sltColumns.at(i), vecValues.at(i));
      lstRows.append(mapRow);
    });
    return lstRows;
  }

  QSqlQuery query(m_db);
  query.setForwardOnly(true);
  if (!query.exec(strSql)) {
    qDebug() << query.lastError();
    return lstRows;
  }
  // The columns are the same for every row: their names are taken once, in
  // the map's order, so that each row is built by appending.
  QMap<QString, int> mapColumns;
  const QSqlRecord record = query.record();
  for (int i = 0; i < record.count() && !record.fieldName(i).isEmpty(); ++i)
    mapColumns.insert(record.fieldName(i), i);
  if (mapColumns.isEmpty())
    return lstRows;
  while (query.next()) {
    QVariantMap mapRow;
    for (auto it = mapColumns.cbegin(); it != mapColumns.cend(); ++it)
      mapRow.insert(mapRow.cend(), it.key(), query.value(it.value()).toString());
    lstRows.append(mapRow);
  }
  return lstRows;
}

bool VNDataBase::SelectEach(QString strTable, const RowReader& onRow)
{
  if (!OpenOnDemand() || !HasTable(strTable))
    return false;
  const QString strSql = QStringLiteral("SELECT * FROM ") + quoteIdentifier(strTable);
  if (sqlite3* pHandle = NativeHandle())
    return SelectNative(pHandle, strSql, onRow);

  // Another driver: the rows as Select gives them.
  QStringList sltColumns;
  QVector<QString> vecValues;
  for (const QVariant& varRow : Select(strTable, QVariantMap())) {
    const QVariantMap mapRow = varRow.toMap();
    if (sltColumns.isEmpty())
      sltColumns = mapRow.keys();
    vecValues.resize(0);
    for (const QString& strColumn : qAsConst(sltColumns))
      vecValues.append(mapRow.value(strColumn).toString());
    onRow(sltColumns, vecValues);
  }
  return true;
}

namespace {

// Whether the text holds exactly these bytes, all of them ASCII: only then
// are the bytes and the characters one and the same.
bool SameAscii(const QString& strText, const char* pBytes, int nBytes)
{
  if (strText.size() != nBytes)
    return false;
  const QChar* pChars = strText.constData();
  for (int i = 0; i < nBytes; ++i) {
    const uchar cByte = uchar(pBytes[i]);
    if (cByte >= 0x80 || pChars[i].unicode() != cByte)
      return false;
  }
  return true;
}

bool IsAscii(const char* pBytes, int nBytes)
{
  for (int i = 0; i < nBytes; ++i) {
    if (uchar(pBytes[i]) >= 0x80)
      return false;
  }
  return true;
}

} // namespace

// The rows as the QtSql path gives them (each value as QVariant::toString
// turns the driver's value into text), read straight from SQLite: a large
// table costs several times less than through QSqlQuery, which wraps every
// value in a QVariant and has SQLite convert every text to UTF-16 first.
// Neighbouring rows mostly repeat a column's value (a task's files share its
// job, status and times), so a value equal to the one above shares its
// string instead of allocating one.
bool VNDataBase::SelectNative(sqlite3* pHandle, const QString& strSql, const RowReader& onRow)
{
  sqlite3_stmt* pStatement = nullptr;
  if (sqlite3_prepare16_v2(pHandle, strSql.utf16(), int(strSql.size() * sizeof(QChar)), &pStatement, nullptr) !=
      SQLITE_OK) {
    qDebug().noquote() << QStringLiteral("select failed: %1").arg(QString::fromUtf8(sqlite3_errmsg(pHandle)));
    sqlite3_finalize(pStatement);
    return false;
  }

  // The value of the row above stays in vecValues, with what it was made
  // from here: a repeated value costs neither a string nor a reference count.
  struct Column
  {
    QString strName;
    int nIndex = 0;
    int nLastType = SQLITE_NULL;
    sqlite3_int64 nLastInteger = 0;
  };
  QVector<Column> columns;
  const int nColumns = sqlite3_column_count(pStatement);
  for (int i = 0; i < nColumns; ++i) {
    // Named as the QtSql driver names its fields; a later column of the
    // same name wins, as it does there.
    Column column;
    column.strName = QString(reinterpret_cast<const QChar*>(sqlite3_column_name16(pStatement, i)))
                         .remove(QLatin1Char('"'));
    column.nIndex = i;
    if (column.strName.isEmpty())
      break;
    auto it = std::find_if(columns.begin(), columns.end(),
                           [&](const Column& other) { return other.strName == column.strName; });
    if (it != columns.end())
      *it = column;
    else
      columns.append(column);
  }
  std::sort(columns.begin(), columns.end(),
            [](const Column& first, const Column& second) { return first.strName < second.strName; });
  QStringList sltNames;
  for (const Column& column : qAsConst(columns))
    sltNames.append(column.strName);
  QVector<QString> vecValues(columns.size());

  int nResult = SQLITE_DONE;
  while (!columns.isEmpty() && (nResult = sqlite3_step(pStatement)) == SQLITE_ROW) {
    QString* pValues = vecValues.data();
    for (int nColumn = 0; nColumn < columns.size(); ++nColumn) {
      Column& column = columns[nColumn];
      QString& strValue = pValues[nColumn];
      const int nIndex = column.nIndex;
      const int nType = sqlite3_column_type(pStatement, nIndex);
      switch (nType) {
      case SQLITE_NULL:
        strValue = QString();
        break;
      case SQLITE_INTEGER: {
        const sqlite3_int64 nValue = sqlite3_column_int64(pStatement, nIndex);
        if (column.nLastType != SQLITE_INTEGER || column.nLastInteger != nValue)
          strValue = QString::number(nValue);
        column.nLastInteger = nValue;
        break;
      }
      case SQLITE_FLOAT:
        strValue = QString::number(sqlite3_column_double(pStatement, nIndex), 'g', QLocale::FloatingPointShortest);
        break;
      case SQLITE_BLOB: {
        const char* pData = static_cast<const char*>(sqlite3_column_blob(pStatement, nIndex));
        strValue = QString::fromUtf8(pData, sqlite3_column_bytes(pStatement, nIndex));
        break;
      }
      default: {
        const char* pText = reinterpret_cast<const char*>(sqlite3_column_text(pStatement, nIndex));
        const int nBytes = sqlite3_column_bytes(pStatement, nIndex);
        if (column.nLastType == SQLITE_TEXT && SameAscii(strValue, pText, nBytes))
          break;
        if (IsAscii(pText, nBytes)) {
          strValue = QString::fromLatin1(pText, nBytes);
        } else {
          // Other text exactly as SQLite's own conversion gives it to the
          // QtSql driver, broken sequences included.
          const void* pText16 = sqlite3_column_text16(pStatement, nIndex);
          strValue = QString(static_cast<const QChar*>(pText16),
                             sqlite3_column_bytes16(pStatement, nIndex) / int(sizeof(QChar)));
        }
        break;
      }
      }
      column.nLastType = nType;
    }
    onRow(sltNames, vecValues);
  }
  if (nResult != SQLITE_DONE)
    qDebug().noquote() << QStringLiteral("select failed: %1").arg(QString::fromUtf8(sqlite3_errmsg(pHandle)));
  sqlite3_finalize(pStatement);
  return nResult == SQLITE_DONE;
}

QString VNDataBase::ColumnDefinition(const QString& strColumn, const QVariant& varType) const
{
  QString strDefinition = QStringLiteral("%1 %2").arg(
      strColumn, m_mapColumnTypes.value(varType.toInt(), m_mapColumnTypes.value(CT_NULL)));
  if (strColumn == QLatin1String(ID_COLUMN))
    strDefinition += QStringLiteral(" PRIMARY KEY");
  return strDefinition;
}

bool VNDataBase::CreateTable(QString strTable, QVariantMap mapColumns)
{
  if (!OpenOnDemand())
    return false;

  QSqlQuery query(m_db);
  if (!HasTable(strTable)) {
    QStringList sltDefinitions;
    for (auto it = mapColumns.cbegin(); it != mapColumns.cend(); ++it)
      sltDefinitions << ColumnDefinition(it.key(), it.value());
    const QString strSql = QStringLiteral("CREATE TABLE ") + quoteIdentifier(strTable) + QLatin1Char('(') +
                           sltDefinitions.join(QLatin1Char(',')) + QLatin1Char(')');
    if (!query.exec(strSql)) {
      m_strLastError = query.lastError().text();
      qDebug() << query.lastError();
      m_bTransactionFailed = true;
      return false;
    }
    qDebug().noquote() << "create table sccess";
    return true;
  }

  const QStringList sltExisting = GetColumnName(strTable);
  bool bAllAdded = true;
  for (auto it = mapColumns.cbegin(); it != mapColumns.cend(); ++it) {
    if (containsIdentifier(sltExisting, it.key()))
      continue;
    const QString strSql =
        QStringLiteral("ALTER TABLE ") + quoteIdentifier(strTable) + QStringLiteral(" ADD COLUMN ") + ColumnDefinition(it.key(), it.value());
    if (query.exec(strSql)) {
      qDebug().noquote() << "alter table sccess";
    } else {
      qDebug() << query.lastError();
      bAllAdded = false;
    }
  }
  if (!bAllAdded)
    m_bTransactionFailed = true;
  return bAllAdded;
}

bool VNDataBase::FindRecord(QString strTable, QVariantList lstRows)
{
  if (!OpenOnDemand())
    return false;

  const QStringList sltIds = GetTablePrimaryKey(strTable);
  const QSet<QString> setIds(sltIds.cbegin(), sltIds.cend());
  // Last row first: when two rows name one id, the earlier one is written last.
  QList<RowUpdate> updates;
  for (int i = lstRows.size() - 1; i >= 0; --i) {
    RowUpdate update;
    update.mapValues = lstRows.at(i).toMap();
    update.strId = update.mapValues.value(QLatin1String(ID_COLUMN)).toString();
    if (!setIds.contains(update.strId))
      continue;
    update.mapValues.remove(QLatin1String(ID_COLUMN));
    update.mapValues.remove(QLatin1String(CONDITION_KEY));
    update.bById = true;
    if (!update.mapValues.isEmpty())
      updates.append(update);
  }
  return UpdateRows(strTable, updates);
}

bool VNDataBase::Clear(QString strTable)
{
  if (!OpenOnDemand())
    return false;
  if (!HasTable(strTable))
    return true;

  QSqlQuery query(m_db);
  if (!query.exec(QStringLiteral("DROP TABLE ") + quoteIdentifier(strTable))) {
    const QSqlError error = query.lastError();
    qDebug() << error.text() << error;
    Log(QStringLiteral("[DB] drop table fail: %1").arg(error.text()));
    return false;
  }
  qDebug().noquote() << "drop table sccess";
  return true;
}

QStringList VNDataBase::GetColumnName(const QString& strTable)
{
  QStringList sltColumns;
  if (!OpenOnDemand())
    return sltColumns;
  QSqlQuery query(m_db);
  query.setForwardOnly(true);
  if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(strTable)))) {
    qDebug() << query.lastError();
    return sltColumns;
  }
  while (query.next())
    sltColumns << query.value(1).toString();
  qDebug().noquote() << "column success";
  return sltColumns;
}

QStringList VNDataBase::GetTablePrimaryKey(const QString& strTable)
{
  QStringList sltIds;
  if (!OpenOnDemand() || !HasTable(strTable))
    return sltIds;
  QSqlQuery query(m_db);
  query.setForwardOnly(true);
  if (!query.exec(QStringLiteral("SELECT * FROM ") + quoteIdentifier(strTable))) {
    qDebug() << query.lastError();
    return sltIds;
  }
  QSet<QString> setSeen;
  while (query.next()) {
    const QSqlRecord record = query.record();
    if (record.isEmpty())
      continue;
    const QString strId = record.value(QLatin1String(ID_COLUMN)).toString();
    if (strId.isEmpty() || setSeen.contains(strId))
      continue;
    setSeen.insert(strId);
    sltIds << strId;
  }
  return sltIds;
}
