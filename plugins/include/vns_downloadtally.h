#pragma once

#include "vns_lockedcontainers.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

// The tallies the download side keeps of its tables: of the file table, per
// task key (a file's zip id when it is zipped, else its job id) how many
// files are in each state, and how many of those neither failed nor missing
// have a bad image; of the task table, how many tasks are in each state. The
// download views read these counts instead of the records.
namespace VNDownloadTally {

// Buckets: a state 0..9 counts in the bucket of its number.
const int OTHER_STATE = 10; // a state outside 0..9
const int BAD_IMAGE = 11;   // a bad image, on a file neither failed (3) nor missing on the server (5)

// The task key of a task or file record: its zip id when it is zipped,
// else its job id.
inline QString TaskKey(const QVariantMap& mapRecord)
{
  // Restored records hold "0"/"1" as text; QVariant reads both forms.
  if (mapRecord.value(QStringLiteral("compress")).toBool())
    return mapRecord.value(QStringLiteral("compressId")).toString();
  return mapRecord.value(QStringLiteral("jobId")).toString();
}

inline void FileBuckets(const QVariant& varRecord, QString& strGroup, quint32& nBuckets)
{
  const QVariantMap mapFile = varRecord.toMap();
  strGroup = TaskKey(mapFile);
  const int nStatus = mapFile.value(QStringLiteral("status")).toInt();
  nBuckets = 1u << (nStatus >= 0 && nStatus <= 9 ? nStatus : OTHER_STATE);
  if (nStatus != 3 && nStatus != 5 && mapFile.value(QStringLiteral("isBadImg")).toBool())
    nBuckets |= 1u << BAD_IMAGE;
}

// The task table's tally: every task in the one group "", in the bucket of
// its state.
inline void TaskBuckets(const QVariant& varRecord, QString& strGroup, quint32& nBuckets)
{
  strGroup.clear();
  const int nStatus = varRecord.toMap().value(QStringLiteral("status")).toInt();
  nBuckets = 1u << (nStatus >= 0 && nStatus <= 9 ? nStatus : OTHER_STATE);
}

// The bucket of a state, -1 for a state that has none of its own.
inline int StateBucket(int nStatus)
{
  return nStatus >= 0 && nStatus <= 9 ? nStatus : -1;
}

// The records of one state, -1 for a state that has no bucket.
inline int FilesInState(const VNVariantMap::Tally& tally, int nStatus)
{
  const int nBucket = StateBucket(nStatus);
  return nBucket >= 0 ? tally[size_t(nBucket)] : -1;
}

} // namespace VNDownloadTally
