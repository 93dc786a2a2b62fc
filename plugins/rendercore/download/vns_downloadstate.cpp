/*
 * Holds what the download side agrees on for its saved records: table names per account, column
 * layouts, record ids and the note of what a download delivered. That note depends on order:
 * MarkStart sets the start and drops any older note, MarkDelivered then stores the file's identity
 * together with that start, and DeliveredIdentity hands it back only while the start still
 * matches. The records are the caller's maps, changed in place. The timings are read from the
 * environment once and kept, while the limits are read from the settings at every call.
 */
#include "vns_downloadstate.h"

#include "vns_databaseinterface.h"
#include "vns_downloadtally.h"
#include "vns_rendercore.h"
#include "vns_settingsinterface.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace VNDownloadState {

QString EarlierTable(const QString& strWhat, const QString& strUser)
{
  return QStringLiteral("tb_") + strWhat + QLatin1Char('_') + strUser;
}

// SQLite takes table names without regard to the case of ASCII letters (and
// only of those): "tb_files_Ann" and "tb_files_ann" are one table. A name
// without such a letter stays as earlier versions spelt it; any other goes
// under "tb_<what>~" (never an earlier name, whose "tb_<what>" is followed
// by "_"), with each upper-case letter written as "^" and the letter in
// lower case, and "^" itself as "^^", so that no two accounts meet.
QString AccountTable(const QString& strWhat, const QString& strUser)
{
  // Only A to Z count, matching SQLite's own folding; an upper-case letter outside ASCII keeps the
  // earlier spelling, because SQLite tells it from its lower case.
  bool bUpper = false;
  for (const QChar c : strUser)
    bUpper = bUpper || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
  if (!bUpper)
    return EarlierTable(strWhat, strUser);
  QString strName = QStringLiteral("tb_") + strWhat + QLatin1Char('~');
  // "Ann" gives "tb_files~^ann" and "ann" keeps "tb_files_ann". Doubling "^" keeps the spelling
  // reversible: "A^b" becomes "^a^^b", which no other name produces. The result holds no ASCII
  // capital from the user name, so SQLite's folding has nothing left to merge.
  for (const QChar c : strUser) {
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
      strName += QLatin1Char('^') + c.toLower();
    else if (c == QLatin1Char('^'))
      strName += QLatin1String("^^");
    else
      strName += c;
  }
  return strName;
}

QString FilesTable(const QString& strUser)
{
  return AccountTable(QStringLiteral("files"), strUser);
}

QString TasksTable(const QString& strUser)
{
  return AccountTable(QStringLiteral("tasks"), strUser);
}

QString JobsInfoTable(const QString& strUser)
{
  return AccountTable(QStringLiteral("jobsinfo"), strUser);
}

QString AutoJobsTable(const QString& strUser)
{
  return AccountTable(QStringLiteral("autojobs"), strUser);
}

QVariantMap FilesColumns()
{
  // A QVariantMap sorts by key and so carries no insert order; that comes from FilesInsertColumns.
  // The two lists name the same 16 columns, and a column added to one has to be added to the
  // other.
  return {{QStringLiteral("compress"), CT_TINYINT_1},   {QStringLiteral("compressId"), CT_VARCHAR_32},
          {QStringLiteral("destFile"), CT_TEXT},        {QStringLiteral("id"), CT_TEXT},
          {QStringLiteral("isBadImg"), CT_TINYINT_1},   {QStringLiteral("isNormal"), CT_TINYINT_1},
          {QStringLiteral("jobId"), CT_VARCHAR_32},     {QStringLiteral("msg"), CT_VARCHAR_96},
          {QStringLiteral("progress"), CT_INT_3},       {QStringLiteral("remoteStatus"), CT_TINYINT_1},
          {QStringLiteral("size"), CT_INT},             {QStringLiteral("srcFile"), CT_TEXT},
          {QStringLiteral("startTime"), CT_VARCHAR_32}, {QStringLiteral("status"), CT_TINYINT_2},
          {QStringLiteral("startSecs"), CT_VARCHAR_32}, {QStringLiteral("delivered"), CT_TEXT}};
}

QVariantMap TasksColumns()
{
  // Holds the same 20 names as TasksInsertColumns; keep the two in step. A record key without a
  // column here, such as the note, is not part of the saved layout.
  return {{QStringLiteral("compress"), CT_TINYINT_1},  {QStringLiteral("compressId"), CT_VARCHAR_32},
          {QStringLiteral("endTime"), CT_VARCHAR_32},  {QStringLiteral("expectedTotal"), CT_INT_6},
          {QStringLiteral("failed"), CT_INT_6},        {QStringLiteral("files"), CT_TEXT},
          {QStringLiteral("finish"), CT_INT_6},        {QStringLiteral("id"), CT_VARCHAR_32},
          {QStringLiteral("jobId"), CT_VARCHAR_32},    {QStringLiteral("jobName"), CT_VARCHAR_96},
          {QStringLiteral("jobNumber"), CT_INT_9},     {QStringLiteral("ndx"), CT_INT_9},
          {QStringLiteral("notExist"), CT_INT_6},      {QStringLiteral("progress"), CT_INT_3},
          {QStringLiteral("record"), CT_TEXT},         {QStringLiteral("startTime"), CT_VARCHAR_32},
          {QStringLiteral("status"), CT_TINYINT_2},    {QStringLiteral("targetPath"), CT_TEXT},
          {QStringLiteral("total"), CT_INT_6},         {QStringLiteral("startSecs"), CT_VARCHAR_32}};
}

QVariantMap JobsInfoColumns()
{
  // The same five names as in JobsInfoInsertColumns. The start is kept twice, as "startTime" and
  // as "seconds"; the files and tasks tables call their second form "startSecs".
  return {{QStringLiteral("id"), CT_VARCHAR_32},
          {QStringLiteral("jobName"), CT_VARCHAR_96},
          {QStringLiteral("jobNumber"), CT_INT_9},
          {QStringLiteral("seconds"), CT_VARCHAR_32},
          {QStringLiteral("startTime"), CT_VARCHAR_32}};
}

QVariantMap AutoJobsColumns()
{
  // The same four names as in AutoJobsInsertColumns.
  return {{QStringLiteral("id"), CT_VARCHAR_32},
          {QStringLiteral("progress"), CT_INT_3},
          {QStringLiteral("status"), CT_TINYINT_1},
          {QStringLiteral("updatetime"), CT_VARCHAR_32}};
}

QStringList FilesInsertColumns()
{
  // Values for an insert have to follow this order, which differs from the sorted order of
  // FilesColumns: the first value is "destFile", not "compress".
  return {QStringLiteral("destFile"), QStringLiteral("jobId"),    QStringLiteral("srcFile"),
          QStringLiteral("msg"),      QStringLiteral("startTime"), QStringLiteral("compressId"),
          QStringLiteral("compress"), QStringLiteral("progress"),  QStringLiteral("isNormal"),
          QStringLiteral("isBadImg"), QStringLiteral("status"),    QStringLiteral("remoteStatus"),
          QStringLiteral("size"),     QStringLiteral("id"),       QStringLiteral("startSecs"),
          QStringLiteral("delivered")};
}

QStringList TasksInsertColumns()
{
  // The values of a task row follow this order, from "targetPath" to "startSecs".
  return {QStringLiteral("targetPath"), QStringLiteral("startTime"),     QStringLiteral("endTime"),
          QStringLiteral("compressId"), QStringLiteral("jobId"),         QStringLiteral("record"),
          QStringLiteral("jobName"),    QStringLiteral("jobNumber"),     QStringLiteral("id"),
          QStringLiteral("finish"),     QStringLiteral("failed"),        QStringLiteral("notExist"),
          QStringLiteral("total"),      QStringLiteral("expectedTotal"), QStringLiteral("compress"),
          QStringLiteral("progress"),   QStringLiteral("status"),        QStringLiteral("ndx"),
          QStringLiteral("files"),      QStringLiteral("startSecs")};
}

QStringList JobsInfoInsertColumns()
{
  return {QStringLiteral("jobName"), QStringLiteral("jobNumber"), QStringLiteral("startTime"), QStringLiteral("id"),
          QStringLiteral("seconds")};
}

QStringList AutoJobsInsertColumns()
{
  return {QStringLiteral("id"), QStringLiteral("updatetime"), QStringLiteral("status"), QStringLiteral("progress")};
}

QString GetId(const QVariantMap& mapRecord)
{
  return VNDownloadTally::TaskKey(mapRecord);
}

QString FileId(const QString& strSrcFile, const QString& strJobId)
{
  // The path comes first and the job id second, with nothing between them, hashed as UTF-8 and
  // written as 32 hex digits. Saved rows carry this id, so any change to the formula would make
  // files listed again miss their records.
  return QString::fromLatin1(
      QCryptographicHash::hash((strSrcFile + strJobId).toUtf8(), QCryptographicHash::Md5).toHex());
}

QString Now()
{
  // Local time on a 24-hour clock without an offset: good for showing, but ambiguous in the hour a
  // clock change repeats. MarkStart stores the instant as well for that reason.
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void MarkStart(QVariantMap& mapRecord)
{
  // One reading of the clock serves both values, so the shown time and the instant cannot fall
  // into different seconds.
  const QDateTime now = QDateTime::currentDateTime();
  mapRecord.insert(QStringLiteral("startTime"), now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
  mapRecord.insert(QStringLiteral("startSecs"), QString::number(now.toSecsSinceEpoch()));
  // A note left from an earlier download would fail the comparison of starts only if the start
  // differs; two starts within one second look the same, so the note has to go here.
  mapRecord.remove(VNDownloadKeys::DELIVERED);
}

namespace {

// A file's start as its row holds it. Versions before the delivered column
// save their rows without it and leave it as it was, also when they fetch
// the file again; their start changes then (the local time at least, the
// instant where they keep one), and a noted identity no longer belongs.
QString StartOfDownload(const QVariantMap& mapRecord)
{
  const QString strTime = mapRecord.value(QStringLiteral("startTime")).toString();
  const QString strSecs = mapRecord.value(QStringLiteral("startSecs")).toString();
  // One of the two is enough for a start, so a row that has only the local time still gets one;
  // with neither there is nothing to bind an identity to.
  if (strTime.isEmpty() && strSecs.isEmpty())
    return {};
  return strTime + QLatin1Char('/') + strSecs;
}

// Between the start and the identity, which holds none.
constexpr QChar DELIVERED_SEPARATOR = QLatin1Char('|');

} // namespace

void MarkDelivered(QVariantMap& mapRecord, const QString& strIdentity)
{
  const QString strStart = StartOfDownload(mapRecord);
  // An older note is removed, not kept, when there is no identity or no start, so the record never
  // shows a previous file's identity as the current one.
  if (strIdentity.isEmpty() || strStart.isEmpty())
    mapRecord.remove(VNDownloadKeys::DELIVERED);
  else
    mapRecord.insert(VNDownloadKeys::DELIVERED, strStart + DELIVERED_SEPARATOR + strIdentity);
}

QString DeliveredIdentity(const QVariantMap& mapRecord)
{
  const QString strNoted = mapRecord.value(VNDownloadKeys::DELIVERED).toString();
  // The last separator is the right one because the identity contains none. A result of -1 means
  // there is no note or no separator, and 0 means the start before it is empty; both are turned
  // away below.
  const int nSeparator = strNoted.lastIndexOf(DELIVERED_SEPARATOR);
  // An identity noted without its start cannot tell which download it is of.
  if (nSeparator <= 0)
    return {};
  const QString strStart = StartOfDownload(mapRecord);
  // A note made for start "T/100" is ignored once the row says "T/160": the file was fetched again
  // since, and the identity belongs to the earlier download.
  if (strStart.isEmpty() || strNoted.leftRef(nSeparator) != strStart)
    return {};
  return strNoted.mid(nSeparator + 1);
}

} // namespace VNDownloadState

namespace {

int TimingFromEnvironment(const char* pszName, int nDefault)
{
  bool bOk = false;
  const int nValue = qEnvironmentVariableIntValue(pszName, &bOk);
  // An unset variable, text that is no number such as "1s", and zero or less all give the default,
  // so no period can become zero or negative.
  return bOk && nValue > 0 ? nValue : nDefault;
}

} // namespace

const VNDownloadTimings& VNDownloadTimings::Get()
{
  // The function runs on the first call only, and C++ makes that first initialisation happen once
  // even with several threads. A variable changed later has no effect in this process.
  static const VNDownloadTimings timings = [] {
    VNDownloadTimings t;
    // Each field still holds its default from the struct at this point and passes it in as the
    // fallback.
    t.nScheduler = TimingFromEnvironment("VNS_DOWNLOAD_SCHEDULER_MS", t.nScheduler);
    t.nJobStatus = TimingFromEnvironment("VNS_DOWNLOAD_JOBSTATUS_MS", t.nJobStatus);
    t.nZipPoll = TimingFromEnvironment("VNS_DOWNLOAD_ZIPPOLL_MS", t.nZipPoll);
    t.nSave = TimingFromEnvironment("VNS_DOWNLOAD_SAVE_MS", t.nSave);
    t.nQuitSafeguard = TimingFromEnvironment("VNS_DOWNLOAD_QUITSAFEGUARD_MS", t.nQuitSafeguard);
    t.nListingRetry = TimingFromEnvironment("VNS_DOWNLOAD_LISTINGRETRY_MS", t.nListingRetry);
    t.nListingRetryMax = TimingFromEnvironment("VNS_DOWNLOAD_LISTINGRETRYMAX_MS", t.nListingRetryMax);
    t.nPromptSave = TimingFromEnvironment("VNS_DOWNLOAD_PROMPTSAVE_MS", t.nPromptSave);
    t.nBackup = TimingFromEnvironment("VNS_DOWNLOAD_BACKUP_MS", t.nBackup);
    t.nDeliver = TimingFromEnvironment("VNS_DOWNLOAD_DELIVER_MS", t.nDeliver);
    return t;
  }();
  return timings;
}

VNDownloadLimits VNDownloadLimits::Read()
{
  VNDownloadLimits limits;
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  VNSettingsInterface* pSettings = pCore ? pCore->SettingsService() : nullptr;
  // Covers a missing core as well as a missing settings service, so pCore is not null where the
  // lambda below uses it; the caller then gets the defaults.
  if (!pSettings)
    return limits;
  const auto read = [&](const char* key, int& nValue) {
    QVariant varValue;
    pSettings->GetValue(varValue, pCore->UsersHandle(), QStringLiteral("vns.download/") + QLatin1String(key));
    bool bOk = false;
    // The value is read as text, so a number stored as a string counts too, with spaces around it
    // allowed. An absent value gives empty text, which is no number and leaves nValue at its
    // default.
    const int nRead = varValue.toString().trimmed().toInt(&bOk);
    if (bOk && nRead > 0)
      nValue = nRead;
  };
  // With "90000" stored the wait becomes 90000 ms; with "-1" or "soon" it stays at 60000.
  read("lateresultms", limits.nLateResultMs);
  read("listingtries", limits.nListingTries);
  read("maxjobfiles", limits.nMaxJobFiles);
  return limits;
}
