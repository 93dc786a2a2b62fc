#pragma once

#include <QString>
#include <QStringList>
#include <QDateTime>
#include <QVariantMap>

// The state of a download task or file. The last four names are also the
// texts the main window translates, so they never change.
enum DOWNLOAD_STATUS {
  DS_WAITING = 0,
  DS_DOWNLOADING = 1,
  DS_FINISHED = 2,
  DS_FAILED = 3,
  DS_STOPPED = 4,
  DS_NOTEXIST = 5,
  DS_WAITCOMPRESS = 6,
  DS_COMPRESS = 7,
  DS_COMPRESSFAILED = 8,
  DS_FRAMELACK = 9
};

// Record keys the download side reads and writes most.
namespace VNDownloadKeys {
inline const QString STATUS = QStringLiteral("status");
inline const QString FILES = QStringLiteral("files");
inline const QString TOTAL = QStringLiteral("total");
inline const QString NOTEXIST = QStringLiteral("notExist");
inline const QString FAILED = QStringLiteral("failed");
inline const QString FINISH = QStringLiteral("finish");
inline const QString PROGRESS = QStringLiteral("progress");
inline const QString MSG = QStringLiteral("msg");
// A task's note on why it stopped short (kept in memory only: the task
// table has no column for it).
inline const QString NOTE = QStringLiteral("note");
// The bytes the transfer announced for a file as it started; left out until
// then and whenever the file is to be fetched afresh.
inline const QString SIZE = QStringLiteral("size");
// The identity (VNDownloadPaths::FileIdentity) of the part a file's
// download put at its target, saved before the part took the target's
// name together with the start of that download
// (VNDownloadState::MarkDelivered); left out when the file is fetched anew.
inline const QString DELIVERED = QStringLiteral("delivered");
} // namespace VNDownloadKeys

// Keys, table layouts and timings of the download side, in one place for the
// manager, the output listing and the persistence object.
namespace VNDownloadState {

// The account's four tables in the per-server database: AccountTable of
// "files", "tasks", "jobsinfo" and "autojobs". The user name is part of the
// name, spelt so that accounts that differ only in the case of letters keep
// tables of their own (the database service quotes table names).
QString AccountTable(const QString& strWhat, const QString& strUser);
// The name versions before AccountTable gave an account's table,
// "tb_<what>_<user>", which SQLite takes for that of every account spelt the
// same but for the case of ASCII letters.
QString EarlierTable(const QString& strWhat, const QString& strUser);
QString FilesTable(const QString& strUser);
QString TasksTable(const QString& strUser);
QString JobsInfoTable(const QString& strUser);
QString AutoJobsTable(const QString& strUser);

// Column name to ColumnType code, as CreateTable takes them.
QVariantMap FilesColumns();
QVariantMap TasksColumns();
QVariantMap JobsInfoColumns();
QVariantMap AutoJobsColumns();

// The column order of each table's Insert.
QStringList FilesInsertColumns();
QStringList TasksInsertColumns();
QStringList JobsInfoInsertColumns();
QStringList AutoJobsInsertColumns();

// The task key of a task or file record: its zip id when it is zipped,
// else its job id.
QString GetId(const QVariantMap& mapRecord);
// A listed file's id: the MD5 of its service path followed by the job id,
// so a path listed again for the same job keeps its record.
QString FileId(const QString& strSrcFile, const QString& strJobId);

// "yyyy-MM-dd hh:mm:ss" of now, the form of every start and end time.
QString Now();

// Marks a file's (or a task's) current download as starting now: the local
// time its row shows and, beside it, the instant, which a change of time
// zone or the hour repeated when clocks go back leaves as it was. A file
// fetched anew sets aside the identity of what an earlier download of it
// delivered: that file is never taken for the new one.
void MarkStart(QVariantMap& mapRecord);

// Notes the identity of the part the file's current download is about to
// put at its target, bound to that download's start; an empty identity
// notes none.
void MarkDelivered(QVariantMap& mapRecord, const QString& strIdentity);

// The identity MarkDelivered noted, while the record's start is still the
// start of the download it was noted for; else empty.
QString DeliveredIdentity(const QVariantMap& mapRecord);

} // namespace VNDownloadState

// The download side's periods in milliseconds, read once per process from
// VNS_DOWNLOAD_<NAME>_MS so tests and benchmarks can shorten them.
struct VNDownloadTimings
{
  int nScheduler = 1000;       // SCHEDULER: fallback tick of the download queue
  int nJobStatus = 30000;      // JOBSTATUS: job-status poll
  int nZipPoll = 10000;        // ZIPPOLL: packing-state poll
  int nSave = 60000;           // SAVE: periodic save
  int nQuitSafeguard = 6000;   // QUITSAFEGUARD: exit helper after a quit
  int nListingRetry = 10000;   // LISTINGRETRY: first retry of a failed listing
  int nListingRetryMax = 300000; // LISTINGRETRYMAX: the retry delay's ceiling
  int nPromptSave = 500;       // PROMPTSAVE: save after a job is added, a task picked or a file ended
  int nBackup = 600000;        // BACKUP: least time between two backups of the database
  int nDeliver = 100;          // DELIVER: whole files wait at most this long for their batch's save

  static const VNDownloadTimings& Get();
};

// Bounds of the download side, from the users file's "vns.download" group
// (read when the manager starts and at each sign-in). A missing or
// non-positive value keeps the default.
struct VNDownloadLimits
{
  // lateresultms: how long a file stopped in flight waits for the one
  // result of its transfer before it is handed out again.
  int nLateResultMs = 60000;
  // listingtries: listings of a finished job that stay short of the files
  // the service announced before the job is no longer listed by itself.
  int nListingTries = 10;
  // maxjobfiles: the files one job's listing may add to its task.
  int nMaxJobFiles = 100000;

  static VNDownloadLimits Read();
};
