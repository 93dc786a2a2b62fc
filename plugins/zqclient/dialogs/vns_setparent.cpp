/*
 * Makes chosen jobs wait for parent jobs and resumes them once all of those parents have finished.
 * SetJobParent keeps the children's ids in the form's "sonlist" property, requests the job list
 * and runs the dialog, which ShowParenList fills. Ok stops the children and writes the relation to
 * the settings, keyed by the child ids joined with "&". A timer then queries the parents of one
 * relation per tick, and TriggerJobInfoResponse counts the finished ones, removes a completed
 * relation and emits recoverJobs. InitUi must come first, as it sets the settings groups and finds
 * the widgets; GetSettings supplies the account by which relations are filtered.
 */
#include "vns_setparent.h"
#include "vns_dialogskin.h"

#include "vns_replyvalues.h"
#include "vns_settingsinterface.h"
#include "../vns_progresssheet.h"
#include "../vns_zqclient_p.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {

const char* const FORM_NAME = "com.vns.setparent";
const int PARENT_LIST_PAGE = 1;
const int PARENT_LIST_FLAG = 1;
// Sent with each parent query and compared in TriggerJobInfoResponse, which ignores replies that
// carry another identifier.
const int IDENTIFIER_PARENT = 1;
const int JOB_STATUS_WAITING = 0;
const int JOB_STATUS_RUNNING = 1;
const int JOB_STATUS_FINISHED = 4;
// Beside the cost text (the user role), what it was made of.
const int COST_ROLE = Qt::UserRole + 1;
const int COST_UNIT_ROLE = Qt::UserRole + 2;

QString Tr(const char* text)
{
  return QCoreApplication::translate("QObject", text);
}

QString TrText(const QString& strSource)
{
  // The temporary UTF-8 array lives until the whole expression ends, so the pointer stays valid
  // during the call.
  return QCoreApplication::translate("QObject", strSource.toUtf8().constData());
}

// The handle is written only when the window exists, so callers must test the returned pointer
// before using it.
VNSettingsInterface* Settings(int* pHandle)
{
  VNZqClientPrivate* window = VNZqClientPrivate::GetInstance();
  if (!window)
    return nullptr;
  *pHandle = window->Services().nUsersHandle;
  return window->Services().pSettings;
}

// "<id>&<job type>"; an entry without "&" is all id and no type.
QPair<QString, QString> SplitEntry(const QString& strEntry)
{
  const int nAmp = strEntry.indexOf(QLatin1Char('&'));
  if (nAmp < 0)
    return {strEntry, QString()};
  // Only the part up to a second "&" counts as the type: "J7&2&x" gives "J7" and "2".
  return {strEntry.left(nAmp), strEntry.mid(nAmp + 1).section(QLatin1Char('&'), 0, 0)};
}

// A reply's text is cut to what a cell can lay out.
QTableWidgetItem* Item(const QString& strText, const QVariant& data, bool bCentred)
{
  auto* item = new QTableWidgetItem(VNCellText(strText));
  // Without valid data the user role stays unset, which the cost and submit time cells rely on at
  // creation.
  if (data.isValid())
    item->setData(Qt::UserRole, data);
  if (bCentred)
    item->setTextAlignment(Qt::AlignCenter);
  return item;
}

} // namespace

VNSetParent::VNSetParent(QWidget* pForm, QTableWidget* jobTable, QMap<int, QString> mapProgressStyle,
                         QMap<int, QString> mapJobStatus)
  : m_pForm(qobject_cast<QDialog*>(pForm))
  , m_pJobTable(jobTable)
  , m_mapProgressStyle(mapProgressStyle)
  , m_mapJobStatus(mapJobStatus)
{
  // The timer is only prepared here. GetSettings and TriggerSetParentOk start it, and GetJobInfo
  // stops it when no relation is left.
  m_pJobInfoTimer = new QTimer(this);
  m_pJobInfoTimer->setInterval(PollInterval());
  connect(m_pJobInfoTimer, SIGNAL(timeout()), this, SLOT(GetJobInfo()));
}

int VNSetParent::PollInterval()
{
  bool bOk = false;
  const int nValue = qEnvironmentVariableIntValue("VNS_ZQCLIENT_PARENTPOLL_MS", &bOk);
  // An unset, non-numeric, zero or negative value falls back to 1000 ms.
  return bOk && nValue > 0 ? nValue : 1000;
}

void VNSetParent::InitUi()
{
  // Both groups use the same key for a relation: the first holds its parents, the second the user
  // and server it belongs to.
  m_strGroup = QStringLiteral("..parent");
  m_strOwnerGroup = QStringLiteral("..parentowner");
  if (!m_pForm)
    return;
  m_pForm->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowMinimizeButtonHint);
  twtJobList = m_pForm->findChild<QTableWidget*>(QStringLiteral("twtJobList"));
  btnCloseSetParent = m_pForm->findChild<QPushButton*>(QStringLiteral("btnCloseSetParent"));
  btnOkSetParent = m_pForm->findChild<QPushButton*>(QStringLiteral("btnOkSetParent"));
  lblSetParentFor = m_pForm->findChild<QLabel*>(QStringLiteral("lblSetParentFor"));
  if (twtJobList) {
    twtJobList->setStyleSheet(VNProgressSheet(m_mapProgressStyle));
    twtJobList->setColumnCount(6);
    // This blocks text editing only; the check boxes in column 0 can still be toggled.
    twtJobList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    twtJobList->verticalHeader()->setVisible(false);
    // The bars take what the texts leave them, the cost too is text.
    twtJobList->horizontalHeader()->setStretchLastSection(false);
    twtJobList->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
  }
  if (btnCloseSetParent)
    connect(btnCloseSetParent, SIGNAL(clicked()), m_pForm, SLOT(close()));
  if (btnOkSetParent)
    connect(btnOkSetParent, SIGNAL(clicked()), this, SLOT(TriggerSetParentOk()));
}

void VNSetParent::ChangeSkin(QString strSkin)
{
  VNApplyDialogSkin(m_pForm, strSkin, QLatin1String(FORM_NAME));
}

void VNSetParent::ChangeLanguage()
{
  if (btnOkSetParent)
    btnOkSetParent->setText(Tr("Ok"));
  if (btnCloseSetParent)
    btnCloseSetParent->setText(Tr("Close"));
  if (!twtJobList)
    return;
  twtJobList->setHorizontalHeaderLabels(
      {Tr("Job Id"), Tr("Name"), Tr("Start Time"), Tr("Progress"), Tr("Status"), Tr("Cost")});
  // Status and cost are rebuilt from the raw values kept in the items, so a change of language
  // needs no new job list.
  for (int nRow = 0; nRow < twtJobList->rowCount(); ++nRow) {
    SetStatusText(nRow);
    SetCostText(nRow);
  }
}

void VNSetParent::SetStatusText(int nRow)
{
  QTableWidgetItem* item = twtJobList->item(nRow, 4);
  if (!item)
    return;
  const int nStatus = item->data(Qt::UserRole).toInt();
  item->setText(m_mapJobStatus.contains(nStatus) ? TrText(m_mapJobStatus.value(nStatus)) : Tr("Unknown"));
}

void VNSetParent::SetCostText(int nRow)
{
  QTableWidgetItem* item = twtJobList->item(nRow, 5);
  VNZqClientPrivate* window = VNZqClientPrivate::GetInstance();
  if (!item || !window)
    return;
  const QString strCost = window->CostText(item->data(COST_ROLE), item->data(COST_UNIT_ROLE).toString());
  item->setText(VNCellText(strCost));
  // The user role keeps the whole text, since the visible one may have been cut by VNCellText.
  item->setData(Qt::UserRole, strCost);
}

void VNSetParent::SetJobParent(const QList<int>& lstRows)
{
  if (!m_pForm || !m_pJobTable || lstRows.isEmpty())
    return;
  QStringList children;
  QStringList numbers;
  // One row in another state rejects the whole selection, before the form or its "sonlist" is
  // touched. A row without a status item counts as -1 and is rejected too, while a row without an
  // id item is skipped.
  for (int nRow : lstRows) {
    QTableWidgetItem* id = m_pJobTable->item(nRow, 0);
    if (!id)
      continue;
    QTableWidgetItem* status = m_pJobTable->item(nRow, 4);
    const int nStatus = status ? status->data(Qt::UserRole).toInt() : -1;
    if (nStatus != JOB_STATUS_WAITING && nStatus != JOB_STATUS_RUNNING) {
      if (VNZqClientPrivate* window = VNZqClientPrivate::GetInstance())
        window->ShowMessage([] { return Tr("Only waiting or running jobs can wait for parent jobs"); });
      return;
    }
    children.append(id->data(Qt::UserRole).toString());
    numbers.append(id->text());
  }
  if (children.isEmpty())
    return;
  // Must be set before ShowParenList runs, which reads it to leave the children out, and it is
  // read again on Ok.
  m_pForm->setProperty("sonlist", children);
  // The jobs the parents are chosen for, by the numbers the job list shows.
  if (lblSetParentFor)
    lblSetParentFor->setText(
        Tr("Parent jobs of %1: check the jobs that must finish first").arg(numbers.join(QStringLiteral(", "))));
  // The list of the last opening (maybe of another account) is not offered
  // while this opening's list is on its way.
  ShowParenList(QVariantList());
  // Requested before exec, because exec returns only after the dialog has closed.
  emit getJobList(PARENT_LIST_PAGE, QVariantMap(), PARENT_LIST_FLAG);
  m_pForm->exec();
}

void VNSetParent::ShowParenList(QVariantList lstJobs)
{
  if (!twtJobList)
    return;
  // Filled in one go: a reply, Ok or close must not run in the middle of it.
  twtJobList->setUpdatesEnabled(false);
  twtJobList->clearContents();
  // Dropping to zero rows also removes the old progress bars. The table is then sized for every
  // entry and trimmed at the end: with 5 entries, of which one is a child and one is no map, nRow
  // ends at 3.
  twtJobList->setRowCount(0);
  twtJobList->setRowCount(lstJobs.size());
  // A job cannot wait for itself: the jobs the parents are chosen for are
  // not offered.
  const QStringList children = m_pForm ? m_pForm->property("sonlist").toStringList() : QStringList();
  int nRow = 0;
  for (const QVariant& entry : lstJobs) {
    if (entry.type() != QVariant::Map) {
      qDebug() << "[com.vns.zqclient] parent list entry that is no map skipped";
      continue;
    }
    const QVariantMap job = entry.toMap();
    auto text = [&job](const char* key) { return job.value(QLatin1String(key)).toString(); };
    if (children.contains(text("job_id")))
      continue;
    QTableWidgetItem* id = Item(text("job_increasement"), text("job_id"), false);
    id->setCheckState(Qt::Unchecked);
    twtJobList->setItem(nRow, 0, id);
    QTableWidgetItem* name = Item(text("job_name"), text("job_type"), false);
    name->setToolTip(VNTipText(text("job_name")));
    twtJobList->setItem(nRow, 1, name);
    twtJobList->setItem(nRow, 2, Item(text("job_submit_time"), QVariant(), true));

    const int nProgress = job.value(QStringLiteral("job_progress")).toInt();
    auto* bar = new QProgressBar;
    bar->setRange(0, 100);
    bar->setTextVisible(true);
    bar->setValue(nProgress);
    // Styled by the table's sheet through this property: a sheet of its own
    // for each of 1,000 bars is parsed 1,000 times.
    bar->setProperty("progressStyle", nProgress / 50);
    twtJobList->setCellWidget(nRow, 3, bar);

    // The item goes in with an empty text and its raw status. SetStatusText looks it up in the
    // table, so it can only run after setItem; the same holds for the cost below.
    twtJobList->setItem(nRow, 4, Item(QString(), job.value(QStringLiteral("job_status")).toInt(), true));
    SetStatusText(nRow);
    // In the job list's words: an unsettled job's cost is not a bare unit.
    QTableWidgetItem* cost = Item(QString(), QVariant(), true);
    cost->setData(COST_ROLE, job.value(QStringLiteral("job_cost")));
    cost->setData(COST_UNIT_ROLE, text("job_cost_unit"));
    twtJobList->setItem(nRow, 5, cost);
    SetCostText(nRow);
    ++nRow;
  }
  twtJobList->setRowCount(nRow);
  // A submit time, a state or a cost cut short cannot be told from its
  // neighbours': the text columns take the room their texts need, and the
  // progress bars have the rest.
  for (int nColumn : {0, 1, 2, 4, 5})
    twtJobList->resizeColumnToContents(nColumn);
  twtJobList->setUpdatesEnabled(true);
}

QStringList VNSetParent::GetCheckedItem()
{
  QStringList parents;
  if (!twtJobList)
    return parents;
  for (int nRow = 0; nRow < twtJobList->rowCount(); ++nRow) {
    QTableWidgetItem* id = twtJobList->item(nRow, 0);
    QTableWidgetItem* name = twtJobList->item(nRow, 1);
    if (!id || id->checkState() != Qt::Checked)
      continue;
    // This is the "<id>&<job type>" form that SplitEntry takes apart again. A row without a name
    // item yields an empty type.
    parents.append(QStringLiteral("%1&%2").arg(id->data(Qt::UserRole).toString(),
                                               name ? name->data(Qt::UserRole).toString() : QString()));
  }
  return parents;
}

void VNSetParent::TriggerSetParentOk()
{
  if (!m_pForm)
    return;
  const QStringList parents = GetCheckedItem();
  // With nothing checked, Ok acts like Close: no job is stopped and stored relations stay as they
  // are.
  if (parents.isEmpty()) {
    m_pForm->close();
    return;
  }
  const QStringList children = m_pForm->property("sonlist").toStringList();
  // A job cannot wait for itself: each child against each parent id.
  for (const QString& strParent : parents) {
    // Leaves before anything is stopped or stored, and the dialog stays open.
    if (children.contains(SplitEntry(strParent).first))
      return;
  }
  emit stopJobs(VNZqClientPrivate::IdParameters(children, m_strUserId, m_strToken));

  // The joined ids serve as the settings key and are split again when the jobs are resumed:
  // children J5 and J6 give "J5&J6".
  const QString strChildren = children.join(QLatin1Char('&'));
  int nHandle = -1;
  if (VNSettingsInterface* settings = Settings(&nHandle)) {
    settings->SetValue(nHandle, QStringLiteral("%1/%2").arg(m_strGroup, strChildren), parents);
    // The order matters: OwnKeys reads the user id at index 0 and the server at index 1.
    settings->SetValue(nHandle, QStringLiteral("%1/%2").arg(m_strOwnerGroup, strChildren),
                       QStringList{m_strUserId, m_strServer});
  }
  m_lstPendingKeys.append(strChildren);
  m_pJobInfoTimer->start();
  m_pForm->close();
}

QStringList VNSetParent::Parents(const QString& strKey) const
{
  int nHandle = -1;
  VNSettingsInterface* settings = Settings(&nHandle);
  QVariant value;
  // A non-zero result means the value could not be read; callers then see a relation without
  // parents.
  if (!settings || settings->GetValue(value, nHandle, QStringLiteral("%1/%2").arg(m_strGroup, strKey)) != 0)
    return QStringList();
  return value.toStringList();
}

QStringList VNSetParent::OwnKeys() const
{
  int nHandle = -1;
  VNSettingsInterface* settings = Settings(&nHandle);
  if (!settings)
    return QStringList();
  QVariantHash relations;
  settings->GetGroup(relations, nHandle, m_strGroup);
  QVariantHash owners;
  settings->GetGroup(owners, nHandle, m_strOwnerGroup);
  QStringList keys;
  for (auto it = relations.cbegin(); it != relations.cend(); ++it) {
    // A relation with no owner entry is treated as belonging to the current account.
    if (!owners.contains(it.key())) {
      keys.append(it.key());
      continue;
    }
    // The owner's value is a list: read it whole.
    QVariant owner;
    settings->GetValue(owner, nHandle, QStringLiteral("%1/%2").arg(m_strOwnerGroup, it.key()));
    const QStringList lstOwner = owner.toStringList();
    if (lstOwner.value(0) == m_strUserId && lstOwner.value(1) == m_strServer)
      keys.append(it.key());
  }
  // Hash iteration has no defined order, so sorting keeps the polling order stable.
  keys.sort();
  return keys;
}

void VNSetParent::GetJobInfo()
{
  // An empty queue uses one tick to refill and sends nothing. With two relations, ticks 1 and 2
  // query them and tick 3 refills, so at the default interval each is queried about every 3
  // seconds.
  if (m_lstPendingKeys.isEmpty()) {
    m_lstPendingKeys = OwnKeys();
    if (m_lstPendingKeys.isEmpty())
      m_pJobInfoTimer->stop();
    return;
  }
  const QString strKey = m_lstPendingKeys.takeFirst();
  for (const QString& strEntry : Parents(strKey)) {
    const auto parent = SplitEntry(strEntry);
    emit getJobInfo(VNParameters{{QStringLiteral("id"), parent.first},
                                 {QStringLiteral("jobId"), parent.first},
                                 {QStringLiteral("jobtype"), parent.second},
                                 {QStringLiteral("identifier"), IDENTIFIER_PARENT},
                                 // The dialog's poll, nobody's click: it never holds the window.
                                 {QStringLiteral("background"), true},
                                 {QStringLiteral("token"), m_strToken},
                                 {QStringLiteral("username"), m_strUserId}});
  }
}

void VNSetParent::GetSettings(QString strServer, QString strToken, QString strUsername, QString strUserId)
{
  Q_UNUSED(strUsername);
  m_strToken = strToken;
  m_strUserId = strUserId;
  m_strServer = strServer;
  // The account members must be set before this, since OwnKeys compares against them. Assigning
  // the queue also drops keys left from a previous account.
  m_lstPendingKeys = OwnKeys();
  m_pJobInfoTimer->start();
}

void VNSetParent::TriggerJobInfoResponse(int nRet, QVariantMap mapData)
{
  if (nRet != 200 || mapData.value(QStringLiteral("identifier")).toInt() != IDENTIFIER_PARENT)
    return;
  const QVariantMap data = mapData.value(QStringLiteral("data")).toMap();
  QVariant state = data.value(QStringLiteral("jobDatas")).toMap().value(QStringLiteral("jobStatus"));
  // The status is accepted either inside "jobDatas" or directly under "data"; the nested one wins.
  if (!state.isValid())
    state = data.value(QStringLiteral("jobStatus"));
  bool bState = false;
  // The conversion runs first and sets bState before it is tested. A missing status converts to 0,
  // which is not the finished state, so the reply is ignored.
  if (state.toInt(&bState) != JOB_STATUS_FINISHED || !bState)
    return;
  const QString strFinished = mapData.value(QStringLiteral("jobId")).toString();
  if (strFinished.isEmpty())
    return;
  // Replies name one parent at a time, so finished ids are remembered between them. This happens
  // even when the settings turn out to be unavailable below.
  if (!m_lstFinishedParents.contains(strFinished))
    m_lstFinishedParents.append(strFinished);

  int nHandle = -1;
  VNSettingsInterface* settings = Settings(&nHandle);
  if (!settings)
    return;
  // OwnKeys returns its own list, so removing settings inside the loop does not disturb the
  // iteration.
  for (const QString& strKey : OwnKeys()) {
    const QStringList parents = Parents(strKey);
    bool bNamed = false;
    int nFinished = 0;
    for (const QString& strEntry : parents) {
      const QString strId = SplitEntry(strEntry).first;
      bNamed = bNamed || strId == strFinished;
      if (m_lstFinishedParents.contains(strId))
        ++nFinished;
    }
    // A relation is released only by a reply about one of its own parents, and only when all are
    // finished. With parents J1 and J2, the reply for J1 counts 1 of 2 and keeps it; the one for
    // J2 counts 2 of 2. A relation whose parents cannot be read is never named, so it stays.
    if (!bNamed || nFinished != parents.size())
      continue;
    // Both entries go before the jobs are resumed, so a later reply about the same parent finds no
    // relation and does not resume them twice.
    settings->RemoveValue(nHandle, QStringLiteral("%1/%2").arg(m_strGroup, strKey));
    settings->RemoveValue(nHandle, QStringLiteral("%1/%2").arg(m_strOwnerGroup, strKey));
    m_lstPendingKeys.removeAll(strKey);
    emit recoverJobs(VNZqClientPrivate::IdParameters(strKey.split(QLatin1Char('&')), m_strUserId, m_strToken));
  }
}
