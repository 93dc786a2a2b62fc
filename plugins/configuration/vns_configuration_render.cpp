// The render page: render software, node pools and the default render dialog.

#include "vns_configuration.h"

#include "vns_communicationinterface.h"
#include "vns_configurationcommon.h"
#include "vns_filenames.h"
#include "vns_poollistmodel.h"
#include "vns_rendercoreinterface.h"
#include "vns_settingrender.h"
#include "vns_settingsinterface.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QListWidget>
#include <QSet>
#include <QTableWidget>

using namespace VNConfigurationCommon;

// ---------------------------------------------------------------------------
// Render software table

void VNConfiguration::SetRowColor(int row, int nGrey)
{
  // Equal red, green and blue give a grey: 255 is white for an ordinary row, 200 the light grey
  // that marks a default.
  const QColor colour(nGrey, nGrey, nGrey);
  for (int column = 0; column < 2; ++column) {
    if (QTableWidgetItem* item = twtSoftwareVersion->item(row, column))
      item->setBackground(colour);
  }
}

// Collects the rows first and fills the table afterwards, so its size is known before an item is
// made. The account has to be set by then, as the stored defaults are read under its key.
void VNConfiguration::LoadRenderSoftware()
{
  twtSoftwareVersion->clearContents();
  twtSoftwareVersion->setRowCount(0);
  twtSoftwareVersion->verticalHeader()->hide();
  // Row numbers of the old table mean nothing in the new one, and MoveDefaultRow would otherwise
  // uncheck whichever version now stands there.
  m_nDefaultMaxRow = -1;
  m_nDefaultMayaRow = -1;
  m_strDefaultMaxId.clear();
  m_strDefaultMayaId.clear();
  m_hsMaxInstallations.clear();
  m_hsMayaInstallations.clear();

  // Both stay empty without a settings service, and the table then ends up with no rows.
  QVariantHash families;
  QStringList userGroups;
  if (m_pSettings) {
    m_pSettings->GetGroup(families, m_nMainHandle, QStringLiteral("vns.rendering"));
    m_pSettings->GetChildGroups(userGroups, m_nUsersHandle);
  }
  // A version's folder is looked up only where the users file has a group of
  // its id (in any spelling): hundreds of versions without one cost nothing.
  QSet<QString> groupsFolded;
  for (const QString& strGroup : qAsConst(userGroups))
    groupsFolded.insert(strGroup.toLower());
  QStringList keys = families.keys();
  // The settings give the families in no order: the table shows them sorted.
  keys.sort();
  struct Row
  {
    QString strId, strName, strFolder, strFamily;
  };
  QVector<Row> rows;
  for (const QString& strFamily : qAsConst(keys)) {
    const QStringList entries = Value(m_nMainHandle, QStringLiteral("vns.rendering/%1").arg(strFamily)).toStringList();
    for (const QString& strEntry : entries) {
      // An entry is an id and a name joined by "&": "m18&Maya 2018" gives the id "m18" and the
      // name "Maya 2018". Further parts are ignored.
      const QStringList parts = strEntry.split(QLatin1Char('&'));
      Row row;
      row.strId = parts.value(0);
      // An entry without a display name shows its id.
      row.strName = parts.size() > 1 ? parts.at(1) : row.strId;
      row.strFamily = strFamily;
      if (groupsFolded.contains(row.strId.toLower()))
        row.strFolder = Value(m_nUsersHandle, QStringLiteral("%1/installlocation").arg(row.strId)).toString();
      const VNParameters record{{QStringLiteral("path"), row.strFolder}, {QStringLiteral("guid"), row.strId}};
      // Versions without a folder still get a table row, where the user can set one, but they are
      // not offered in the default render dialog.
      if (strFamily == QLatin1String("maya") && !row.strFolder.isEmpty())
        m_hsMayaInstallations.insert(row.strName, record);
      else if (strFamily == QLatin1String("3dsmax") && !row.strFolder.isEmpty())
        m_hsMaxInstallations.insert(row.strName, record);
      rows.append(row);
    }
  }

  const QString strDefaultMax = Value(m_nUsersHandle, AccountKey(QStringLiteral("defaultmax"))).toString();
  const QString strDefaultMaya = Value(m_nUsersHandle, AccountKey(QStringLiteral("defaultmaya"))).toString();
  // Holds back the table widget's own signals until the method returns, so that filling does not
  // look like editing. The model is a separate object and still tells the view about its rows.
  const QSignalBlocker blocker(twtSoftwareVersion);
  twtSoftwareVersion->setUpdatesEnabled(false);
  // The rows have to exist before setItem, which does not grow the table.
  twtSoftwareVersion->setRowCount(rows.size());
  // At least 150 pixels, more if the header needs it: a hint of 120 gives 150, a hint of 180 gives
  // 180.
  twtSoftwareVersion->setColumnWidth(0, qMax(150, twtSoftwareVersion->horizontalHeader()->sectionSizeHint(0)));
  for (int nRow = 0; nRow < rows.size(); ++nRow) {
    const Row& row = rows.at(nRow);
    auto* name = new QTableWidgetItem(row.strName);
    name->setCheckState(Qt::Unchecked);
    // The id and, below, the family are kept out of sight in the items, so later slots can work
    // from a row alone without the settings or the rows collected here.
    name->setData(Qt::UserRole, row.strId);
    auto* folder = new QTableWidgetItem(row.strFolder);
    folder->setData(Qt::UserRole, row.strFamily);
    twtSoftwareVersion->setItem(nRow, 0, name);
    twtSoftwareVersion->setItem(nRow, 1, folder);
    // A row becomes the default of one program at most; a row that matches neither stored id stays
    // unchecked and uncoloured.
    if (row.strId == strDefaultMax)
      m_nDefaultMaxRow = nRow;
    else if (row.strId == strDefaultMaya)
      m_nDefaultMayaRow = nRow;
    else
      continue;
    name->setCheckState(Qt::Checked);
    SetRowColor(nRow, 200);
  }
  twtSoftwareVersion->setUpdatesEnabled(true);
}

// Stores the checked rows as the account's defaults. The program is told from the display name
// here, not from the family in column 1, so a checked row naming neither program stores nothing.
// With several checked rows of one program the last one counts.
void VNConfiguration::SaveDefaultRenderSoftware()
{
  for (int row = 0; row < twtSoftwareVersion->rowCount(); ++row) {
    QTableWidgetItem* name = twtSoftwareVersion->item(row, 0);
    if (!name || name->checkState() != Qt::Checked)
      continue;
    const QString strId = name->data(Qt::UserRole).toString();
    if (name->text().contains(QLatin1String("3ds Max"), Qt::CaseInsensitive)) {
      m_nDefaultMaxRow = row;
      m_strDefaultMaxId = strId;
      Write(m_nUsersHandle, AccountKey(QStringLiteral("defaultmax")), strId);
    } else if (name->text().contains(QLatin1String("Maya"), Qt::CaseInsensitive)) {
      m_nDefaultMayaRow = row;
      m_strDefaultMayaId = strId;
      Write(m_nUsersHandle, AccountKey(QStringLiteral("defaultmaya")), strId);
    }
  }
}

// Keeps one default per program by undoing the old row before marking the new one. With the
// default at row 2 and a click on row 5, row 2 is unchecked and turns white, then row 5 is checked
// and turns grey. The caller must make sure that the new row has an item in column 0.
void VNConfiguration::MoveDefaultRow(int* pDefaultRow, int row)
{
  // For the same row this part is skipped, so clicking the current default leaves it checked: a
  // default can be moved but not cleared this way.
  if (*pDefaultRow >= 0 && *pDefaultRow != row && twtSoftwareVersion->item(*pDefaultRow, 0)) {
    twtSoftwareVersion->item(*pDefaultRow, 0)->setCheckState(Qt::Unchecked);
    SetRowColor(*pDefaultRow, 255);
  }
  *pDefaultRow = row;
  twtSoftwareVersion->item(row, 0)->setCheckState(Qt::Checked);
  SetRowColor(row, 200);
}

// Lets the user set a version's folder by double-clicking column 1. The folder is accepted only if
// it holds the family's analyzer program, and it is written at once, without waiting for Apply.
void VNConfiguration::CellDoubleClicked(int row, int column)
{
  if (column != 1 || !twtSoftwareVersion->item(row, 0) || !twtSoftwareVersion->item(row, 1))
    return;
  const QString strChosen = ChooseFolder(Tr("Choose software installation path"));
  const QString strFamily = twtSoftwareVersion->item(row, 1)->data(Qt::UserRole).toString();
  // The main settings name the program to look for per family, for instance under "maya/analyzer".
  // A family without such an entry cannot be checked, so its folder stays unchanged.
  const QString strAnalyzer = Value(m_nMainHandle, QStringLiteral("%1/analyzer").arg(strFamily)).toString();
  if (strChosen.isEmpty() || strAnalyzer.isEmpty())
    return;
  const QString strProgram = VNProgramFileName(QStringLiteral("%1/%2").arg(strChosen, strAnalyzer));
  if (!QFileInfo(strProgram).isFile())
    return;
  // On Windows this turns "D:/Maya" into "D:\Maya"; the text shown and the value stored are then
  // the same.
  const QString strFolder = QDir::toNativeSeparators(strChosen);
  twtSoftwareVersion->item(row, 1)->setText(strFolder);
  const QString strId = twtSoftwareVersion->item(row, 0)->data(Qt::UserRole).toString();
  // Stored under the version's id and not under the account, so the accounts in this users file
  // share it. LoadRenderSoftware reads the same key back.
  Write(m_nUsersHandle, QStringLiteral("%1/installlocation").arg(strId), strFolder);
  if (strFamily == QLatin1String("maya"))
    MoveDefaultRow(&m_nDefaultMayaRow, row);
  else if (strFamily == QLatin1String("3dsmax"))
    MoveDefaultRow(&m_nDefaultMaxRow, row);
}

// Makes the clicked row the default of its family, whichever column was hit. Nothing is written
// here: the row is only marked and Apply enabled.
void VNConfiguration::ItemClicked(QTableWidgetItem* item)
{
  if (!item)
    return;
  const int row = item->row();
  QTableWidgetItem* name = twtSoftwareVersion->item(row, 0);
  QTableWidgetItem* folder = twtSoftwareVersion->item(row, 1);
  if (!name || !folder)
    return;
  // A version without a folder cannot be the default. The click may already have ticked its box,
  // so the tick is taken back along with the selection.
  if (folder->text().isEmpty()) {
    name->setSelected(false);
    folder->setSelected(false);
    name->setCheckState(Qt::Unchecked);
    return;
  }
  const QString strFamily = folder->data(Qt::UserRole).toString();
  if (strFamily == QLatin1String("maya"))
    MoveDefaultRow(&m_nDefaultMayaRow, row);
  else if (strFamily == QLatin1String("3dsmax"))
    MoveDefaultRow(&m_nDefaultMaxRow, row);
  EnableApply();
}

// ---------------------------------------------------------------------------
// Pools

void VNConfiguration::ConnectPoolBoxes(bool bConnect)
{
  for (QComboBox* box : {cmbPoolMax, cmbPoolGpu, cmbPool}) {
    // A unique connection keeps repeated replies from stacking up, so that one disconnect is
    // enough to silence a box again.
    if (bConnect)
      connect(box, SIGNAL(currentIndexChanged(int)), this, SLOT(EnableApply()), Qt::UniqueConnection);
    else
      disconnect(box, SIGNAL(currentIndexChanged(int)), this, SLOT(EnableApply()));
  }
}

void VNConfiguration::RequestPoolIds()
{
  // Filling the boxes moves their current index, which would pass for a choice by the user and
  // enable Apply. TriggerPoolIdResponse connects them again once they are filled.
  ConnectPoolBoxes(false);
  if (m_pCommunication)
    m_pCommunication->GetPoolId(m_nCommunicationInstance, VNParameters{{QStringLiteral("username"), m_strAccount},
                                                                       {QStringLiteral("token"), m_strToken}});
}

// Empties a box and resets what the last reply left on it. Without the -1 values an index from the
// old list could select an unrelated pool in the new one.
void VNConfiguration::InitComboBox(QComboBox* comboBox, QString strKey1, QString strKey2)
{
  comboBox->clear();
  comboBox->setProperty("offline", -1);
  comboBox->setProperty("default", -1);
  comboBox->setProperty("key1", strKey1);
  comboBox->setProperty("key2", strKey2);
}

// Turns the reply into the entries of three boxes: it sorts the pools by type, notes for each box
// the stored pool and a fallback, hands over the entries and lets InitDefaultPool choose. Any
// status but 200, or a form already gone, leaves the boxes untouched.
void VNConfiguration::TriggerPoolIdResponse(int nRet, QVariantMap mapData)
{
  if (nRet != 200 || !m_pForm)
    return;
  // "data" of another shape is a broken reply: the offered pools stay.
  const QVariant varData = mapData.value(QStringLiteral("data"));
  // A reply with no "data" at all passes this test: the boxes are emptied, and InitDefaultPool
  // then leaves the stored choices alone.
  if (varData.isValid() && varData.type() != QVariant::List)
    return;
  InitComboBox(cmbPoolMax, QStringLiteral("maxcpupoolid"), QStringLiteral("maxcpupooltype"));
  InitComboBox(cmbPoolGpu, QStringLiteral("mayagpupoolid"), QStringLiteral("mayagpupooltype"));
  InitComboBox(cmbPool, QStringLiteral("mayacpupoolid"), QStringLiteral("mayacpupooltype"));
  // Reads the "key1" property, so it works only after InitComboBox has set it. For server id "5"
  // and the 3ds Max box the name is "5_maxcpupoolid".
  auto poolKey = [this](QComboBox* box) {
    return AccountKey(QStringLiteral("%1_%2").arg(m_strServerId, box->property("key1").toString()));
  };
  // The stored ids are read before InitDefaultPool writes to the same keys further down.
  const QString strMayaCpu = Value(m_nUsersHandle, poolKey(cmbPool)).toString();
  const QString strMayaGpu = Value(m_nUsersHandle, poolKey(cmbPoolGpu)).toString();
  const QString strMaxCpu = Value(m_nUsersHandle, poolKey(cmbPoolMax)).toString();

  QVariantMap online;
  QVariantMap onlineGpu;
  // The map runs through the types in ascending order, and prepending reverses the reply's order
  // within a type: A of type 1, B of type 2 and C of type 1 come out as C, A, B. A pool without a
  // type counts as 0.
  QMap<int, QList<QVariantMap>> byType;
  const QVariantList pools = varData.toList();
  for (const QVariant& entry : pools) {
    const QVariantMap pool = entry.toMap();
    if (pool.isEmpty())
      continue;
    const QString strName = pool.value(QStringLiteral("pool_name")).toString();
    // The two online pools are set aside by name whatever their type, so that they can be added
    // after the others. Inserting a whole map merges it: should the name come twice, the later
    // values win and one entry remains.
    if (strName == QLatin1String("Online"))
      online.insert(pool);
    else if (strName == QLatin1String("OnlineGPU"))
      onlineGpu.insert(pool);
    else
      byType[pool.value(QStringLiteral("pool_type")).toInt()].prepend(pool);
  }

  // The entries are made first and handed to each box's model at once.
  struct PoolEntries
  {
    QVector<VNPoolListModel::Entry> entries;
    QHash<QString, int> firstByName;
    // Index of the pool to fall back on when the stored one is not offered, -1 while there is
    // none.
    int nOffline = -1;
    int nDefault = -1;
    // Appends the pool; the first entry of that name carries it as tool tip.
    int Add(const QString& strName, const QVariant& data)
    {
      const int nIndex = entries.size();
      const auto first = firstByName.constFind(strName);
      if (first == firstByName.constEnd())
        firstByName.insert(strName, nIndex);
      entries.append(VNPoolListModel::Entry{strName, data, false});
      entries[first == firstByName.constEnd() ? nIndex : first.value()].bToolTip = true;
      return nIndex;
    }
  };
  // Maya on CPU and 3ds Max are offered the same pools but keep separate lists, as each has its
  // own stored choice.
  PoolEntries cpuEntries;
  PoolEntries maxEntries;
  PoolEntries gpuEntries;
  for (auto it = byType.constBegin(); it != byType.constEnd(); ++it) {
    const int nType = it.key();
    for (const QVariantMap& pool : it.value()) {
      const QString strName = pool.value(QStringLiteral("pool_name")).toString();
      const QString strId = pool.value(QStringLiteral("pool_id")).toString();
      // This map becomes the entry's data, which InitDefaultPool and setPool read back when they
      // store the choice.
      const QVariantMap data{{QStringLiteral("pool_id"), pool.value(QStringLiteral("pool_id"))},
                             {QStringLiteral("pool_type"), pool.value(QStringLiteral("pool_type"))}};
      // Types 3 and 4 go to the GPU box, all others to both CPU boxes. The first pool of type 4,
      // or of type 2 on the CPU side, becomes the fallback. With two pools of type 3 ahead of the
      // first of type 4, the GPU fallback is index 2.
      if (nType == 3 || nType == 4) {
        const int nIndex = gpuEntries.Add(strName, data);
        if (nType == 4 && gpuEntries.nOffline < 0)
          gpuEntries.nOffline = nIndex;
        if (strId == strMayaGpu)
          gpuEntries.nDefault = nIndex;
      } else {
        const int nIndex = cpuEntries.Add(strName, data);
        const int nMaxIndex = maxEntries.Add(strName, data);
        // Testing the CPU list is enough for both: the two lists grow together, so their fallbacks
        // are found at the same pool.
        if (nType == 2 && cpuEntries.nOffline < 0) {
          cpuEntries.nOffline = nIndex;
          maxEntries.nOffline = nMaxIndex;
        }
        if (strId == strMayaCpu)
          cpuEntries.nDefault = nIndex;
        if (strId == strMaxCpu)
          maxEntries.nDefault = nMaxIndex;
      }
    }
  }
  // Added after the loop, so it stands last in both CPU boxes. It can be the stored choice, but it
  // is not used as the fallback.
  if (!online.isEmpty()) {
    const QString strId = online.value(QStringLiteral("pool_id")).toString();
    const int nIndex = cpuEntries.Add(QStringLiteral("Online"), online);
    const int nMaxIndex = maxEntries.Add(QStringLiteral("Online"), online);
    if (strId == strMayaCpu)
      cpuEntries.nDefault = nIndex;
    if (strId == strMaxCpu)
      maxEntries.nDefault = nMaxIndex;
  }
  if (!onlineGpu.isEmpty()) {
    const int nIndex = gpuEntries.Add(QStringLiteral("OnlineGPU"), onlineGpu);
    if (onlineGpu.value(QStringLiteral("pool_id")).toString() == strMayaGpu)
      gpuEntries.nDefault = nIndex;
  }
  for (const auto& box : {qMakePair(cmbPool, &cpuEntries), qMakePair(cmbPoolMax, &maxEntries),
                          qMakePair(cmbPoolGpu, &gpuEntries)}) {
    // A box with any other model gets no entries; it was cleared above, so InitDefaultPool finds
    // it empty and stores nothing.
    if (auto* model = qobject_cast<VNPoolListModel*>(box.first->model()))
      model->SetEntries(std::move(box.second->entries));
    if (box.second->nOffline >= 0)
      box.first->setProperty("offline", box.second->nOffline);
    if (box.second->nDefault >= 0)
      box.first->setProperty("default", box.second->nDefault);
  }
  // Runs after the properties are set, because it chooses by them, and before the boxes are
  // connected, so that this choice does not enable Apply.
  InitDefaultPool(cmbPool);
  InitDefaultPool(cmbPoolGpu);
  InitDefaultPool(cmbPoolMax);
  ConnectPoolBoxes(true);
}

// Selects the stored pool, else the fallback, else keeps the current entry, and writes the result
// back. If the stored pool is no longer offered and the fallback is index 4, entry 4 is selected
// and its id replaces the old one in the users file.
void VNConfiguration::InitDefaultPool(QComboBox* comboBox)
{
  // A box without pools has no choice to store: the account's stored one stays.
  if (comboBox->count() == 0)
    return;
  const int nDefault = comboBox->property("default").toInt();
  const int nOffline = comboBox->property("offline").toInt();
  if (nDefault >= 0)
    comboBox->setCurrentIndex(nDefault);
  else if (nOffline >= 0)
    comboBox->setCurrentIndex(nOffline);
  const QVariantMap data = comboBox->currentData().toMap();
  const QString strPrefix = AccountKey(m_strServerId + QLatin1Char('_'));
  Write(m_nUsersHandle, strPrefix + comboBox->property("key1").toString(),
        data.value(QStringLiteral("pool_id")).toString());
  Write(m_nUsersHandle, strPrefix + comboBox->property("key2").toString(),
        data.value(QStringLiteral("pool_type")).toString());
}

// Stores the box's current pool under the same two keys that InitDefaultPool uses, and makes it
// the "default" index, so a later InitDefaultPool on the same entries returns to it.
void VNConfiguration::setPool(QComboBox* comboBox)
{
  // Without a selected entry the data would be empty, and writing it would erase the account's
  // stored pool.
  if (comboBox->count() == 0 || comboBox->currentIndex() < 0)
    return;
  comboBox->setProperty("default", comboBox->currentIndex());
  const QVariantMap data = comboBox->currentData().toMap();
  const QString strPrefix = AccountKey(m_strServerId + QLatin1Char('_'));
  Write(m_nUsersHandle, strPrefix + comboBox->property("key1").toString(),
        data.value(QStringLiteral("pool_id")).toString());
  Write(m_nUsersHandle, strPrefix + comboBox->property("key2").toString(),
        data.value(QStringLiteral("pool_type")).toInt());
}

// ---------------------------------------------------------------------------
// Default render dialog

void VNConfiguration::ShowSettingDefaultRender(QStringList sltFile, bool bSet3dsmax, bool bSetMaya)
{
  // Kept before the branch, so the scenes are remembered even if the user first has to set a
  // folder. A further call replaces the list.
  m_sltPendingScenes = sltFile;
  // With no known installation there is nothing to choose from, so the settings window opens at
  // row 2, its third entry, instead of the dialog.
  if (m_hsMaxInstallations.isEmpty() && m_hsMayaInstallations.isEmpty()) {
    if (m_pForm) {
      m_pForm->show();
      lwtConfiguration->setCurrentRow(2);
    }
    return;
  }
  m_pSettingRender->ShowDialog(m_hsMaxInstallations, m_hsMayaInstallations, bSet3dsmax, bSetMaya);
}

// Takes the dialog's answer: it notes the chosen ids, marks their table rows, stores what the mode
// asks for and then passes on the pending scenes.
void VNConfiguration::HandleSetDefaultRenderResponse(QVariantHash hsDefaultRender, QMap<int, bool> mapRemeber)
{
  // The program is told by "max" or "maya" in the key, in any case. A program missing from the
  // answer keeps the id it had.
  for (auto it = hsDefaultRender.constBegin(); it != hsDefaultRender.constEnd(); ++it) {
    const QString strGuid = it.value().toHash().value(QStringLiteral("guid")).toString();
    if (it.key().contains(QLatin1String("max"), Qt::CaseInsensitive))
      m_strDefaultMaxId = strGuid;
    else if (it.key().contains(QLatin1String("maya"), Qt::CaseInsensitive))
      m_strDefaultMayaId = strGuid;
  }
  for (int row = 0; row < twtSoftwareVersion->rowCount(); ++row) {
    QTableWidgetItem* name = twtSoftwareVersion->item(row, 0);
    if (!name)
      continue;
    const QString strId = name->data(Qt::UserRole).toString();
    if (strId == m_strDefaultMaxId)
      m_nDefaultMaxRow = row;
    else if (strId == m_strDefaultMayaId)
      m_nDefaultMayaRow = row;
    else
      continue;
    name->setCheckState(Qt::Checked);
    SetRowColor(row, 200);
  }
  if (!mapRemeber.isEmpty()) {
    // Only the first pair is used: its key tells which programs were asked about (0 for 3ds Max, 1
    // for Maya, 2 for both) and its value is the flag to store. {2: true} writes both ids and sets
    // both flags to true. An empty map writes nothing, and the ids stay in memory.
    const int nMode = mapRemeber.firstKey();
    const bool bRemember = mapRemeber.first();
    if (nMode == 0) {
      Write(m_nUsersHandle, AccountKey(QStringLiteral("defaultmax")), m_strDefaultMaxId);
      Write(m_nUsersHandle, AccountKey(QStringLiteral("set3dsmax")), bRemember);
    } else if (nMode == 1) {
      Write(m_nUsersHandle, AccountKey(QStringLiteral("defaultmaya")), m_strDefaultMayaId);
      Write(m_nUsersHandle, AccountKey(QStringLiteral("setmaya")), bRemember);
    } else if (nMode == 2) {
      Write(m_nUsersHandle, AccountKey(QStringLiteral("defaultmax")), m_strDefaultMaxId);
      Write(m_nUsersHandle, AccountKey(QStringLiteral("defaultmaya")), m_strDefaultMayaId);
      Write(m_nUsersHandle, AccountKey(QStringLiteral("set3dsmax")), bRemember);
      Write(m_nUsersHandle, AccountKey(QStringLiteral("setmaya")), bRemember);
    }
  }
  // Comes last, so the scenes reach the render core after the defaults have been written; they are
  // passed on even if nothing was stored.
  if (m_pRenderCore)
    m_pRenderCore->AddSubmitFiles(m_sltPendingScenes);
}
