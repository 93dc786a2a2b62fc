#include "vns_scenerecords.h"

#include "vns_scenerecord.h"
#include "vns_settingsinterface.h"
#include "vns_submitexchange.h"

#include <tuple>

namespace {

constexpr char GROUP_SUFFIX[] = ".scenefile";

// How far a record went, in the order Further compares.
std::tuple<int, int, int> Progress(const QVariant& varRecord)
{
  VNSubmitExchange::Reading reading = VNSubmitExchange::Whole;
  const VNSubmitExchange exchange = VNSubmitExchange::FromRecord(varRecord, &reading);
  if (reading == VNSubmitExchange::Damaged)
    return {1, 0, 0};
  if (exchange.IsEmpty())
    return {0, 0, 0};
  int nLastSend = 0;
  int nStates = 0;
  for (const QString& strKind : exchange.Kinds()) {
    const VNSubmitExchange::Kind kind = exchange.Value(strKind);
    nLastSend = qMax(nLastSend, kind.nSend);
    switch (kind.state) {
    case VNSubmitExchange::Accepted: nStates += 4; break;
    case VNSubmitExchange::Sending:
    case VNSubmitExchange::Unconfirmed: nStates += 3; break;
    case VNSubmitExchange::Failed: nStates += 2; break;
    default: nStates += 1; break;
    }
  }
  return {2, nLastSend, nStates};
}

} // namespace

void VNSceneRecords::Attach(VNSettingsInterface* pSettings, const QVariant& varHandle)
{
  m_pSettings = pSettings;
  m_varHandle = varHandle;
}

QString VNSceneRecords::Group(const QString& strUser, const QString& strServer)
{
  return VNSceneRecord::Key(strUser) + QLatin1Char('.') + VNSceneRecord::Key(strServer) + QLatin1String(GROUP_SUFFIX);
}

QString VNSceneRecords::EarlierGroup(const QString& strUser, const QString& strServer)
{
  return strUser + QLatin1Char('.') + strServer + QLatin1String(GROUP_SUFFIX);
}

QVariant VNSceneRecords::Read(const QString& strKey, Presence* pPresence) const
{
  QVariant varRecord;
  const bool bPresent =
    m_pSettings && !strKey.isEmpty() && m_pSettings->GetExactValue(varRecord, m_varHandle, strKey) == VN_RET_OK;
  if (pPresence)
    *pPresence = bPresent ? Present : Absent;
  if (bPresent && (!varRecord.isValid() || varRecord.isNull()))
    varRecord = QStringList();
  return varRecord;
}

void VNSceneRecords::Write(const QVariantMap& mapRecords) const
{
  if (m_pSettings && !mapRecords.isEmpty())
    m_pSettings->SetExactValues(m_varHandle, mapRecords);
}

void VNSceneRecords::Write(const QString& strKey, const QVariant& varRecord) const
{
  Write(QVariantMap{{strKey, varRecord}});
}

void VNSceneRecords::Remove(const QStringList& sltKeys) const
{
  if (m_pSettings && !sltKeys.isEmpty())
    m_pSettings->RemoveExactValues(m_varHandle, sltKeys);
}

QHash<QString, QVariant> VNSceneRecords::ReadGroup(const QString& strGroup) const
{
  QHash<QString, QVariant> hshRecords;
  QVariantHash hshTexts;
  // The group's read names its keys exactly; their values come by key, as
  // it gives text only.
  if (!m_pSettings || strGroup.isEmpty() || m_pSettings->GetGroup(hshTexts, m_varHandle, strGroup) != VN_RET_OK)
    return hshRecords;
  for (auto it = hshTexts.cbegin(); it != hshTexts.cend(); ++it) {
    Presence presence = Absent;
    const QVariant varRecord = Read(strGroup + QLatin1Char('/') + it.key(), &presence);
    if (presence == Present)
      hshRecords.insert(it.key(), varRecord);
  }
  return hshRecords;
}

int VNSceneRecords::MoveEarlier(const QString& strUser, const QString& strServer) const
{
  const QString strGroup = Group(strUser, strServer);
  QStringList sltGroups{strGroup};
  const QString strEarlier = EarlierGroup(strUser, strServer);
  if (strEarlier != strGroup)
    sltGroups.append(strEarlier);
  // Every record that stands for one scene, by the key this version gives it.
  QHash<QString, QVariant> hshBest;
  QStringList sltStale;
  bool bEarlier = false;
  for (const QString& strFrom : qAsConst(sltGroups)) {
    const QHash<QString, QVariant> hshRecords = ReadGroup(strFrom);
    for (auto it = hshRecords.cbegin(); it != hshRecords.cend(); ++it) {
      const QString strFull = strFrom + QLatin1Char('/') + it.key();
      const QString strTarget = strGroup + QLatin1Char('/') + VNSceneRecord::Key(VNSceneRecord::Path(it.key()));
      if (strFull != strTarget) {
        sltStale.append(strFull);
        bEarlier = true;
      }
      const auto best = hshBest.constFind(strTarget);
      if (best == hshBest.cend() || Further(it.value(), *best))
        hshBest.insert(strTarget, it.value());
    }
  }
  if (!bEarlier)
    return 0;
  Remove(sltStale);
  QVariantMap mapWrite;
  for (auto it = hshBest.cbegin(); it != hshBest.cend(); ++it)
    mapWrite.insert(it.key(), it.value());
  Write(mapWrite);
  return sltStale.size();
}

bool VNSceneRecords::Further(const QVariant& varA, const QVariant& varB)
{
  return Progress(varA) > Progress(varB);
}
