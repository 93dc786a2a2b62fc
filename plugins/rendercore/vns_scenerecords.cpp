#include "vns_scenerecords.h"

#include "vns_scenerecord.h"
#include "vns_settingsinterface.h"
#include "vns_submitidentifier.h"

#include <QMutexLocker>

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

constexpr char GROUP_SUFFIX[] = ".scenefile";
constexpr char KEY_DELETED[] = "deleted";

// How far a record went, in the order Further compares: whether it sent,
// its last send, then how many of its kinds reached each state, the
// furthest state first. A sum over the kinds would take two failed kinds
// for as far as one with its job, and drop the job.
using Progress = std::tuple<int, int, int, int, int, int>;

Progress ProgressOf(const VNSceneRecords::Record& record)
{
  if (record.condition == VNSceneRecords::Damaged)
    return Progress{1, 0, 0, 0, 0, 0};
  const VNSubmitExchange& exchange = record.exchange;
  if (exchange.IsEmpty())
    return Progress{0, 0, 0, 0, 0, 0};
  int nLastSend = 0;
  int nAccepted = 0;
  int nSearched = 0;
  int nFailed = 0;
  int nOther = 0;
  for (const QString& strKind : exchange.Kinds()) {
    const VNSubmitExchange::Kind kind = exchange.Value(strKind);
    nLastSend = qMax(nLastSend, kind.nSend);
    switch (kind.state) {
    case VNSubmitExchange::Accepted: ++nAccepted; break;
    case VNSubmitExchange::Sending:
    case VNSubmitExchange::Unconfirmed: ++nSearched; break;
    case VNSubmitExchange::Failed: ++nFailed; break;
    default: ++nOther; break;
    }
  }
  return Progress{2, nLastSend, nAccepted, nSearched, nFailed, nOther};
}

// A kind's own progress, in the order Further weighs a record's: its send,
// then its state.
std::pair<int, int> KindProgress(const VNSubmitExchange::Kind& kind)
{
  int nState = 0;
  switch (kind.state) {
  case VNSubmitExchange::Accepted: nState = 4; break;
  case VNSubmitExchange::Sending:
  case VNSubmitExchange::Unconfirmed: nState = 3; break;
  case VNSubmitExchange::Failed: nState = 2; break;
  case VNSubmitExchange::Refused: nState = 1; break;
  default: break;
  }
  return {kind.nSend, nState};
}

void AddMissing(QStringList& sltTo, const QStringList& sltFrom)
{
  for (const QString& strValue : sltFrom) {
    if (!sltTo.contains(strValue))
      sltTo.append(strValue);
  }
}

// Two whole records of one scene as one. Each record may hold a kind the
// other lacks, or a job the other never heard of: keeping one record whole
// would leave the other's jobs unclaimed and unwatched and send its kinds
// again. Each kind is the one that went further, holding every job of both.
VNSubmitExchange Merged(const VNSubmitExchange& further, const VNSubmitExchange& other)
{
  VNSubmitExchange merged = further;
  if (merged.strJobName.isEmpty())
    merged.strJobName = other.strJobName;
  if (merged.strRemoteScene.isEmpty())
    merged.strRemoteScene = other.strRemoteScene;
  if (merged.mapOrigin.isEmpty())
    merged.mapOrigin = other.mapOrigin;
  merged.bHeldNotice = merged.bHeldNotice || other.bHeldNotice;
  merged.bSecondNotice = merged.bSecondNotice || other.bSecondNotice;
  merged.bTakeOverNotice = merged.bTakeOverNotice || other.bTakeOverNotice;
  merged.bAdoptNotice = merged.bAdoptNotice || other.bAdoptNotice;
  merged.bEarlierNotice = merged.bEarlierNotice || other.bEarlierNotice;
  for (const QString& strKind : other.Kinds()) {
    const VNSubmitExchange::Kind theirs = other.Value(strKind);
    if (!merged.Contains(strKind)) {
      merged[strKind] = theirs;
      continue;
    }
    const VNSubmitExchange::Kind ours = merged.Value(strKind);
    const bool bTheirs = KindProgress(theirs) > KindProgress(ours);
    VNSubmitExchange::Kind kept = bTheirs ? theirs : ours;
    const VNSubmitExchange::Kind& dropped = bTheirs ? ours : theirs;
    const int nJobs = kept.sltJobs.size();
    AddMissing(kept.sltJobs, dropped.sltJobs);
    AddMissing(kept.sltHeld, dropped.sltHeld);
    if (kept.sltEarlier.isEmpty())
      kept.strEarlierFrames = dropped.strEarlierFrames;
    AddMissing(kept.sltEarlier, dropped.sltEarlier);
    // A job the other record's send made is no earlier send's of this one.
    for (const QString& strJob : qAsConst(kept.sltJobs))
      kept.sltEarlier.removeAll(strJob);
    // Two jobs of one kind are both the client's, and the row says so, as
    // for a late answer's second job.
    if (kept.sltJobs.size() > nJobs && kept.sltJobs.size() > 1)
      merged.bSecondNotice = true;
    // A send that made nothing beside the other record's job: the kind has
    // its job, as a search that ends with one does.
    if ((kept.state == VNSubmitExchange::Failed || kept.state == VNSubmitExchange::Refused) &&
        !kept.sltJobs.isEmpty()) {
      kept.state = VNSubmitExchange::Accepted;
      kept.strRefusal.clear();
    }
    merged[strKind] = kept;
  }
  return merged;
}

} // namespace

VNSceneRecords::VNSceneRecords()
{
  m_poolSaves.setMaxThreadCount(1);
}

VNSceneRecords::~VNSceneRecords()
{
  WaitForSaves();
}

void VNSceneRecords::Attach(VNSettingsInterface* pSettings, const QVariant& varHandle,
                            const std::function<void(const QString&)>& fnLog)
{
  m_pSettings = pSettings;
  m_varHandle = varHandle;
  m_fnLog = fnLog;
}

QString VNSceneRecords::Group(const QString& strUser, const QString& strServer)
{
  return VNSceneRecord::Key(strUser) + QLatin1Char('.') + VNSceneRecord::Key(strServer) + QLatin1String(GROUP_SUFFIX);
}

QString VNSceneRecords::EarlierGroup(const QString& strUser, const QString& strServer)
{
  return strUser + QLatin1Char('.') + strServer + QLatin1String(GROUP_SUFFIX);
}

int VNSceneRecords::OpenAccount(const QString& strUser, const QString& strServer)
{
  m_strGroup = Group(strUser, strServer);
  if (!m_pSettings)
    return 0;
  int nMoved = 0;
  {
    QMutexLocker locker(&m_mutex);
    nMoved = MoveEarlier(strUser, strServer);
  }
  if (nMoved == 0)
    return 0;
  Log(QStringLiteral("%1 scene records moved to keys of this version").arg(nMoved));
  SaveNow(m_strGroup);
  return nMoved;
}

QString VNSceneRecords::Key(const QString& strScene) const
{
  return m_strGroup.isEmpty() ? QString() : m_strGroup + QLatin1Char('/') + VNSceneRecord::Key(strScene);
}

QVariant VNSceneRecords::ReadStored(const QString& strKey, bool* pPresent) const
{
  QVariant varRecord;
  *pPresent =
    m_pSettings && !strKey.isEmpty() && m_pSettings->GetExactValue(varRecord, m_varHandle, strKey) == VN_RET_OK;
  return varRecord;
}

VNSceneRecords::Record VNSceneRecords::Read(const QString& strKey) const
{
  Record record;
  bool bPresent = false;
  record.varStored = ReadStored(strKey, &bPresent);
  if (!bPresent)
    return record;
  // A present key whose value reads as nothing (an invalid value, an empty
  // list) was a record once and is damaged now, never "nothing sent": it is
  // read as a list that lost its quotes.
  QVariant varRead = record.varStored;
  if (!varRead.isValid() || varRead.isNull())
    varRead = QStringList();
  VNSubmitExchange::Reading reading = VNSubmitExchange::Whole;
  record.exchange = VNSubmitExchange::FromRecord(varRead, &reading);
  record.condition = reading == VNSubmitExchange::Damaged ? Damaged : Whole;
  return record;
}

QHash<QString, VNSceneRecords::Record> VNSceneRecords::ReadGroup(const QString& strGroup) const
{
  QHash<QString, Record> hshRecords;
  QVariantHash hshTexts;
  // The group's read names its keys exactly; their values come by key, as
  // it gives text only.
  if (!m_pSettings || strGroup.isEmpty() || m_pSettings->GetGroup(hshTexts, m_varHandle, strGroup) != VN_RET_OK)
    return hshRecords;
  for (auto it = hshTexts.cbegin(); it != hshTexts.cend(); ++it) {
    const Record record = Read(strGroup + QLatin1Char('/') + it.key());
    if (record.condition != Absent)
      hshRecords.insert(it.key(), record);
  }
  return hshRecords;
}

QList<VNSceneRecords::Restore> VNSceneRecords::Restorable() const
{
  QList<Restore> lstRestores;
  const QHash<QString, Record> hshRecords = ReadGroup(m_strGroup);
  for (auto it = hshRecords.cbegin(); it != hshRecords.cend(); ++it) {
    const QVariantMap& mapOrigin = it->exchange.mapOrigin;
    // A scene the user removed while a request of it was out stays off
    // the list until it is dropped again.
    if (mapOrigin.value(QLatin1String(KEY_DELETED)).toBool())
      continue;
    Restore restore;
    restore.strScene = VNSceneRecord::Path(it.key());
    if (restore.strScene.isEmpty())
      continue;
    restore.strKey = m_strGroup + QLatin1Char('/') + it.key();
    const QString strKind = mapOrigin.value(QStringLiteral("kind")).toString();
    // A watch-folder scene whose record no longer says so is one by its file.
    if (strKind == QLatin1String("watch") || (strKind.isEmpty() && restore.strScene.endsWith(QLatin1String(".ass")))) {
      restore.origin = Watch;
      restore.sltFiles = mapOrigin.value(QStringLiteral("files")).toStringList();
      const QStringList sltRange =
        mapOrigin.value(QStringLiteral("range")).toString().split(QLatin1Char('-'), Qt::SkipEmptyParts);
      if (sltRange.size() == 2) {
        restore.bFrames = true;
        restore.nStartFrame = sltRange.at(0).toInt();
        restore.nEndFrame = sltRange.at(1).toInt();
      }
    } else if (strKind == QLatin1String("plugin")) {
      restore.origin = Plugin;
      restore.mapAnalysis = mapOrigin.value(QStringLiteral("analysis")).toMap();
    }
    lstRestores.append(restore);
  }
  std::sort(lstRestores.begin(), lstRestores.end(),
            [](const Restore& a, const Restore& b) { return a.strScene < b.strScene; });
  return lstRestores;
}

bool VNSceneRecords::StillRestorable(const Restore& restore) const
{
  const Record record = Read(restore.strKey);
  return record.condition != Absent && !record.exchange.mapOrigin.value(QLatin1String(KEY_DELETED)).toBool();
}

void VNSceneRecords::Write(const QVariantMap& mapRecords) const
{
  if (m_pSettings && !mapRecords.isEmpty())
    m_pSettings->SetExactValues(m_varHandle, mapRecords);
}

void VNSceneRecords::Remove(const QStringList& sltKeys) const
{
  if (m_pSettings && !sltKeys.isEmpty())
    m_pSettings->RemoveExactValues(m_varHandle, sltKeys);
}

void VNSceneRecords::Enter(const QStringList& sltKeys)
{
  if (!m_pSettings)
    return;
  QMutexLocker locker(&m_mutex);
  QVariantMap mapRecords;
  for (const QString& strKey : sltKeys) {
    // A key whose value reads as nothing is a damaged record, kept.
    if (!strKey.isEmpty() && Read(strKey).condition == Absent)
      mapRecords.insert(strKey, 0);
  }
  Write(mapRecords);
}

void VNSceneRecords::Hand(const QString& strKey, const QVariantMap& mapOrigin,
                          const std::function<quintptr(const Listing&)>& fnHand)
{
  QMutexLocker locker(&m_mutex);
  Listing listing;
  if (!strKey.isEmpty() && m_pSettings) {
    const Record record = Read(strKey);
    listing.exchange = record.exchange;
    listing.bDamaged = record.condition == Damaged;
    bool bWrite = record.condition == Absent;
    // The scene is listed again: a record the user's removal left for it
    // is its own again.
    listing.bDroppedAgain = listing.exchange.mapOrigin.remove(QLatin1String(KEY_DELETED)) > 0;
    bWrite = bWrite || listing.bDroppedAgain;
    if (listing.exchange.mapOrigin.isEmpty() && !mapOrigin.isEmpty() && !listing.bDamaged) {
      listing.exchange.mapOrigin = mapOrigin;
      bWrite = true;
    }
    // A damaged record is kept as it is until the user's word; one its
    // delete kept goes back to its own text.
    if (bWrite && !listing.bDamaged) {
      const QString strText = listing.exchange.ToRecord();
      Write(QVariantMap{{strKey, strText.isEmpty() ? QVariant(0) : QVariant(strText)}});
    } else if (listing.bDroppedAgain && listing.bDamaged) {
      Write(QVariantMap{{strKey, VNSubmitExchange::DamagedRecord(listing.exchange.salvage.strText, false)}});
    }
  }
  const quintptr nOwner = fnHand(listing);
  if (!strKey.isEmpty())
    m_mapOwners.insert(strKey, nOwner);
}

void VNSceneRecords::Release(const QString& strKey, quintptr nOwner, bool bFinish)
{
  if (strKey.isEmpty())
    return;
  QMutexLocker locker(&m_mutex);
  if (m_mapOwners.value(strKey) != nOwner)
    return;
  m_mapOwners.remove(strKey);
  if (bFinish)
    Remove(QStringList(strKey));
}

int VNSceneRecords::Delete(const QStringList& sltKeys, const QMap<QString, QStringList>& mapWithdrawn)
{
  if (!m_pSettings || sltKeys.isEmpty())
    return 0;
  {
    // A worker may be writing its record right now: its check, its write
    // and its save happen under this lock, and it owns the record no more.
    QMutexLocker locker(&m_mutex);
    QVariantMap mapKept;
    QStringList sltGone;
    for (const QString& strKey : sltKeys) {
      m_mapOwners.remove(strKey);
      const QVariant varAfter = AfterDelete(Read(strKey), mapWithdrawn.value(strKey));
      if (varAfter.isValid())
        mapKept.insert(strKey, varAfter);
      else
        sltGone.append(strKey);
    }
    // The kept records go in one call, the removed ones in another.
    Remove(sltGone);
    Write(mapKept);
  }
  // One save for the whole removal, and not in the window's thread: a
  // users file of a few hundred records takes a while to write.
  SaveAside(QStringLiteral("the records of %1 removed scenes").arg(sltKeys.size()));
  return sltKeys.size();
}

QVariant VNSceneRecords::AfterDelete(const Record& record, const QStringList& sltWithdrawn)
{
  if (record.condition == Absent)
    return QVariant();
  // A record that does not read whole may stand for a job made already: it
  // stays whole, out of the list, so that the scene dropped again is not
  // sent without a search.
  if (record.condition == Damaged)
    return VNSubmitExchange::DamagedRecord(record.exchange.salvage.strText, true);
  // A request of it is out or unconfirmed, or failed without a job found:
  // its job may be made, even later. The record stays, out of the list, so
  // that the same scene dropped again searches for that job instead of
  // sending another.
  VNSubmitExchange exchange = record.exchange;
  // A send withdrawn before it left never reached the service: its kind is
  // what it was before it (a first send's is nothing to search for), and
  // the row that would have named it is gone.
  exchange.TakeBack(sltWithdrawn);
  exchange.sltWithdrawn.clear();
  if (exchange.KindsIn(VNSubmitExchange::Unconfirmed).isEmpty() &&
      exchange.KindsIn(VNSubmitExchange::Failed).isEmpty())
    return QVariant();
  exchange.mapOrigin.insert(QLatin1String(KEY_DELETED), true);
  return exchange.ToRecord();
}

QStringList VNSceneRecords::TakeBack(const QString& strKey, const QStringList& sltIdentifiers)
{
  if (!m_pSettings || strKey.isEmpty() || sltIdentifiers.isEmpty())
    return QStringList();
  QStringList sltKinds;
  {
    QMutexLocker locker(&m_mutex);
    const Record record = Read(strKey);
    if (record.condition != Whole)
      return QStringList();
    VNSubmitExchange exchange = record.exchange;
    sltKinds = exchange.TakeBack(sltIdentifiers);
    if (sltKinds.isEmpty())
      return QStringList();
    if (exchange.mapOrigin.value(QLatin1String(KEY_DELETED)).toBool()) {
      const QVariant varAfter = AfterDelete(record, sltIdentifiers);
      if (varAfter.isValid())
        Write(QVariantMap{{strKey, varAfter}});
      else
        Remove(QStringList(strKey));
    } else {
      const QString strExchange = exchange.ToRecord();
      Write(QVariantMap{{strKey, strExchange.isEmpty() ? QVariant(0) : QVariant(strExchange)}});
    }
  }
  Log(QStringLiteral("%1: the %2 submit never left the client; its record says so").arg(strKey, sltKinds.join(QLatin1Char(','))));
  SaveAside(QStringLiteral("the record of %1").arg(strKey));
  return sltKinds;
}

bool VNSceneRecords::Forget(const QString& strKey, quintptr nOwner)
{
  if (!m_pSettings || strKey.isEmpty())
    return true;
  QMutexLocker locker(&m_mutex);
  if (m_mapOwners.value(strKey) != nOwner)
    return true;
  Remove(QStringList(strKey));
  return SaveNow(strKey);
}

VNSceneRecords::WriteResult VNSceneRecords::WriteExchange(const QString& strKey, const QString& strExchange,
                                                          quintptr nOwner)
{
  if (!m_pSettings || strKey.isEmpty())
    return RecordSaved;
  QMutexLocker locker(&m_mutex);
  // A scene the user took off the list meanwhile has no record to keep.
  if (m_mapOwners.value(strKey) != nOwner)
    return RecordGone;
  bool bPresent = false;
  const QVariant varBefore = ReadStored(strKey, &bPresent);
  Write(QVariantMap{{strKey, strExchange.isEmpty() ? QVariant(0) : QVariant(strExchange)}});
  if (SaveNow(strKey))
    return RecordSaved;
  // What could not be saved is not kept either: a later save of the file
  // must not write a send that never left.
  if (bPresent)
    Write(QVariantMap{{strKey, varBefore}});
  else
    Remove(QStringList(strKey));
  return RecordFailed;
}

bool VNSceneRecords::SaveNow(const QString& strWhat) const
{
  // Saved here and now, in the caller's thread; a settings service without
  // the call saves it after its usual short delay.
  int nSaved = VN_RET_FAILED;
  if (!m_pSettings ||
      !QMetaObject::invokeMethod(m_pSettings, "Save", Qt::DirectConnection, Q_RETURN_ARG(int, nSaved),
                                 Q_ARG(QVariant, m_varHandle)) ||
      nSaved != VN_RET_OK) {
    Log(QStringLiteral("the users file was not saved at once: %1").arg(strWhat));
    return false;
  }
  return true;
}

void VNSceneRecords::SaveAside(const QString& strWhat)
{
  // A sign-out or the quit may take back the sends of many scenes, one
  // after another: they share one save.
  if (m_bSaveQueued.exchange(true))
    return;
  m_poolSaves.start([this, strWhat]() {
    m_bSaveQueued = false;
    SaveNow(strWhat);
  });
}

void VNSceneRecords::WaitForSaves()
{
  m_poolSaves.waitForDone();
}

void VNSceneRecords::Log(const QString& strText) const
{
  if (m_fnLog)
    m_fnLog(strText);
}

int VNSceneRecords::MoveEarlier(const QString& strUser, const QString& strServer) const
{
  const QString strGroup = Group(strUser, strServer);
  QStringList sltGroups{strGroup};
  const QString strEarlier = EarlierGroup(strUser, strServer);
  if (strEarlier != strGroup)
    sltGroups.append(strEarlier);
  // Every record that stands for one scene, by the key this version gives it.
  QHash<QString, Record> hshBest;
  QStringList sltStale;
  for (const QString& strFrom : qAsConst(sltGroups)) {
    const QHash<QString, Record> hshRecords = ReadGroup(strFrom);
    for (auto it = hshRecords.cbegin(); it != hshRecords.cend(); ++it) {
      const QString strFull = strFrom + QLatin1Char('/') + it.key();
      const QString strTarget = strGroup + QLatin1Char('/') + VNSceneRecord::Key(VNSceneRecord::Path(it.key()));
      if (strFull != strTarget)
        sltStale.append(strFull);
      const auto best = hshBest.constFind(strTarget);
      if (best == hshBest.cend()) {
        hshBest.insert(strTarget, it.value());
      } else if (best->condition == Whole && it->condition == Whole) {
        Record merged;
        merged.condition = Whole;
        merged.exchange = Further(it.value(), *best) ? Merged(it->exchange, best->exchange)
                                                     : Merged(best->exchange, it->exchange);
        const QString strText = merged.exchange.ToRecord();
        merged.varStored = strText.isEmpty() ? QVariant(0) : QVariant(strText);
        hshBest.insert(strTarget, merged);
      } else if (Further(it.value(), *best)) {
        // Nothing of a damaged record reads as kinds to merge.
        hshBest.insert(strTarget, it.value());
      }
    }
  }
  if (sltStale.isEmpty())
    return 0;
  Remove(sltStale);
  QVariantMap mapWrite;
  for (auto it = hshBest.cbegin(); it != hshBest.cend(); ++it)
    mapWrite.insert(it.key(), it->varStored);
  Write(mapWrite);
  return sltStale.size();
}

bool VNSceneRecords::Further(const Record& a, const Record& b)
{
  return ProgressOf(a) > ProgressOf(b);
}
