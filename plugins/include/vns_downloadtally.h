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

// The fields are read in place, not copied: a restore counts its records on
// one thread while another is still making records that share the same
// texts, and every copy of a text would touch its shared reference count.
inline const QVariant& Field(const QVariantMap& mapRecord, const QString& strKey)
{
  static const QVariant varNone;
  const auto it = mapRecord.constFind(strKey);
  return it != mapRecord.cend() ? it.value() : varNone;
}

// The record a variant holds, in place when it holds a map.
inline const QVariantMap& RecordOf(const QVariant& varRecord, QVariantMap& mapCopy)
{
  if (varRecord.userType() == QMetaType::QVariantMap)
    return *static_cast<const QVariantMap*>(varRecord.constData());
  mapCopy = varRecord.toMap();
  return mapCopy;
}

// The task key of a task or file record: its zip id when it is zipped,
// else its job id.
inline QString TaskKey(const QVariantMap& mapRecord)
{
  // Restored records hold "0"/"1" as text; QVariant reads both forms.
  if (Field(mapRecord, QStringLiteral("compress")).toBool())
    return Field(mapRecord, QStringLiteral("compressId")).toString();
  return Field(mapRecord, QStringLiteral("jobId")).toString();
}

inline void FileBuckets(const QVariant& varRecord, QString& strGroup, quint32& nBuckets)
{
  QVariantMap mapCopy;
  const QVariantMap& mapFile = RecordOf(varRecord, mapCopy);
  strGroup = TaskKey(mapFile);
  const int nStatus = Field(mapFile, QStringLiteral("status")).toInt();
  nBuckets = 1u << (nStatus >= 0 && nStatus <= 9 ? nStatus : OTHER_STATE);
  if (nStatus != 3 && nStatus != 5 && Field(mapFile, QStringLiteral("isBadImg")).toBool())
    nBuckets |= 1u << BAD_IMAGE;
}

// The task table's tally: every task in the one group "", in the bucket of
// its state.
inline void TaskBuckets(const QVariant& varRecord, QString& strGroup, quint32& nBuckets)
{
  strGroup.clear();
  QVariantMap mapCopy;
  const int nStatus = Field(RecordOf(varRecord, mapCopy), QStringLiteral("status")).toInt();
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
