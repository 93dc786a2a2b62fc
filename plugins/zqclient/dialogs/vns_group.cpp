// The navigation panel and its job groups.
#include "vns_group.h"

#include "vns_communicationinterface.h"
#include "vns_settingsinterface.h"
#include "vns_zqclient_p.h"

#include <QAction>
#include <QCursor>
#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegExpValidator>
#include <QToolBox>
#include <QVBoxLayout>

namespace {

// Index of the Group page, which follows from the order of the addItem calls in InitUi. Pages 0 to
// 2 below it are the status pages with a height of their own, so a page added before it shifts
// this value and the cases in CurrentChanged.
const int GROUP_PAGE = 3;
const int STATUS_PAGE_HEIGHT = 290;
// The operation a group request asks for, sent as "identifier". SendGroupRequest also decides by
// it whether a tag goes along.
const int IDENTIFIER_ADD = 0;
const int IDENTIFIER_DELETE = 1;
const int IDENTIFIER_LIST = 2;

// A file that cannot be opened gives an empty string, so a skin without the sheet clears the
// previous skin's style instead of keeping it.
QString ReadLatin1(const QString& strPath)
{
  QFile file(strPath);
  return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// Looks up a key known only at run time. Qt returns the key itself when no translation is loaded,
// so the item still shows readable text.
QString Tr(const QString& strKey)
{
  return QObject::tr(strKey.toUtf8().constData());
}

} // namespace

// Builds only the empty tool box, the empty menu and the links to the two forms. The lists and
// menu actions come from InitUi, which has to run before Login, Logout and ChangeLanguage, since
// those use them without a null check.
VNGroup::VNGroup(QWidget* pMainForm, QWidget* wgtGroup, QWidget* pInputForm)
    : m_pMainForm(pMainForm), m_pGroupHost(wgtGroup)
{
  m_pToolBox = new QToolBox(pMainForm);
  m_pToolBox->setObjectName(QStringLiteral("tbxNavigation"));
  m_pToolBox->setContextMenuPolicy(Qt::CustomContextMenu);
  if (wgtGroup) {
    auto* layout = new QVBoxLayout(wgtGroup);
    layout->setContentsMargins(0, 0, 0, 0);
    // The tool box gets a fixed height in WindowSizeChanged; the stretch after it takes what is
    // left of the host and keeps the box at the top.
    layout->addWidget(m_pToolBox);
    layout->addStretch();
  }

  // Stays null when the form is missing or is no QDialog. The button, label and edit pointers then
  // stay null too, which is why their users test them.
  m_pInputDialog = qobject_cast<QDialog*>(pInputForm);
  if (m_pInputDialog) {
    m_pInputDialog->setModal(true);
    m_pInputDialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::MSWindowsFixedSizeDialogHint |
                                   Qt::WindowMinimizeButtonHint);
    if (auto* close = m_pInputDialog->findChild<QPushButton*>(QStringLiteral("btnClose")))
      connect(close, SIGNAL(clicked()), m_pInputDialog, SLOT(close()));
    btnOk = m_pInputDialog->findChild<QPushButton*>(QStringLiteral("btnOk"));
    btnCancel = m_pInputDialog->findChild<QPushButton*>(QStringLiteral("btnCancel"));
    lblTip = m_pInputDialog->findChild<QLabel*>(QStringLiteral("lblTip"));
    lneInput = m_pInputDialog->findChild<QLineEdit*>(QStringLiteral("lneInput"));
    lblTitle = m_pInputDialog->findChild<QLabel*>(QStringLiteral("lblTitle"));
    if (btnOk)
      connect(btnOk, SIGNAL(clicked()), this, SLOT(ClickedOk()));
    if (btnCancel)
      connect(btnCancel, SIGNAL(clicked()), this, SLOT(ClickedCancel()));
    // Caps the name at 20 characters. An empty field is still possible while editing and the Ok
    // button does not ask the validator, so ClickedOk tests for it again.
    if (lneInput)
      lneInput->setValidator(new QRegExpValidator(QRegExp(QStringLiteral(".{1,20}")), lneInput));
  }
  if (pMainForm) {
    lblProject = pMainForm->findChild<QLabel*>(QStringLiteral("lblProject"));
    lblProjectV = pMainForm->findChild<QLabel*>(QStringLiteral("lblProjectV"));
  }
  m_pMenu = new QMenu(pMainForm);
  m_pMenu->setObjectName(QStringLiteral("menuGroup"));

  // "All" has no entry here: the lookup in StatusItemClicked falls back to -1 for it.
  m_mapJobStatus = {{QStringLiteral("Waitting"), 0},
                    {QStringLiteral("Running"), 1},
                    {QStringLiteral("Finished"), 4},
                    {QStringLiteral("Failed"), 7}};
  // Each value is the row of its key in the download lists minus one, for example "Finished" in
  // row 3 is 2. CurrentChanged and HandleGroupStatusChanged count on this, so the map and the
  // order of downloadKeys must change together.
  m_mapDownloadStatus = {{QStringLiteral("All"), -1},
                         {QStringLiteral("Waitting"), 0},
                         {QStringLiteral("Downloading"), 1},
                         {QStringLiteral("Finished"), 2},
                         {QStringLiteral("Failed"), 3}};
  m_mapDownloadListStatus = m_mapDownloadStatus;
  // Connected before InitUi has made the lists, so the slot has to cope with a null
  // m_pDownloadFileList.
  if (VNZqClientPrivate* window = VNZqClientPrivate::GetInstance())
    connect(window, SIGNAL(sigResetGroupStatus(int, int)), this, SLOT(HandleGroupStatusChanged(int, int)));
}

VNGroup::~VNGroup() = default;

QListWidget* VNGroup::NewList(const QString& strName)
{
  auto* list = new QListWidget(m_pToolBox);
  list->setObjectName(strName);
  list->setFocusPolicy(Qt::NoFocus);
  return list;
}

// The untranslated key is kept in UserRole beside the text. ChangeLanguage may then replace the
// text at will while the click handlers go on finding the status by its key.
void VNGroup::AddStatusItems(QListWidget* list, const QStringList& keys)
{
  for (const QString& strKey : keys) {
    auto* item = new QListWidgetItem(strKey, list);
    item->setData(Qt::UserRole, strKey);
  }
}

void VNGroup::InitUi()
{
  // Uses the path ChangeSkin stored last, so the skin has to be set before this for the pages to
  // start with its icon.
  const QIcon closed(m_strClosedIcon);
  m_pStatusList = NewList(QStringLiteral("lstJobStatus"));
  // The order differs from the download lists and is free to change, because job states are looked
  // up by key and not by row.
  AddStatusItems(m_pStatusList, {QStringLiteral("All"), QStringLiteral("Finished"), QStringLiteral("Running"),
                                 QStringLiteral("Waitting"), QStringLiteral("Failed")});
  m_pToolBox->addItem(m_pStatusList, closed, QStringLiteral("My Render"));

  const QStringList downloadKeys{QStringLiteral("All"), QStringLiteral("Waitting"), QStringLiteral("Downloading"),
                                 QStringLiteral("Finished"), QStringLiteral("Failed")};
  m_pDownloadList = NewList(QStringLiteral("lstDownloadStatus"));
  AddStatusItems(m_pDownloadList, downloadKeys);
  m_pToolBox->addItem(m_pDownloadList, closed, QStringLiteral("Download Task"));

  m_pDownloadFileList = NewList(QStringLiteral("lstDownloadListStatus"));
  AddStatusItems(m_pDownloadFileList, downloadKeys);
  m_pToolBox->addItem(m_pDownloadFileList, closed, QStringLiteral("Download Details"));

  m_pGroupList = NewList(QStringLiteral("lstGroup"));
  m_pGroupList->setContextMenuPolicy(Qt::CustomContextMenu);
  m_pToolBox->addItem(m_pGroupList, closed, QStringLiteral("Group"));
  for (int nPage = 0; nPage < GROUP_PAGE; ++nPage)
    m_mapPageHeights.insert(nPage, STATUS_PAGE_HEIGHT);
  // The panel is for the mouse, as its lists are: the page titles and the
  // tool box's own scroll areas stay out of the window's tab chain.
  for (QWidget* child : m_pToolBox->findChildren<QWidget*>()) {
    // Has to come after the last addItem, since the tool box creates a title button and a scroll
    // area with each page.
    if (child->focusPolicy() != Qt::NoFocus)
      child->setFocusPolicy(Qt::NoFocus);
  }

  connect(m_pStatusList, SIGNAL(itemClicked(QListWidgetItem*)), this, SLOT(StatusItemClicked(QListWidgetItem*)));
  connect(m_pDownloadList, SIGNAL(itemClicked(QListWidgetItem*)), this, SLOT(DownloadItemClicked(QListWidgetItem*)));
  connect(m_pDownloadFileList, SIGNAL(itemClicked(QListWidgetItem*)), this,
          SLOT(DownloadListItemClicked(QListWidgetItem*)));
  connect(m_pGroupList, SIGNAL(itemClicked(QListWidgetItem*)), this, SLOT(GroupItemClicked(QListWidgetItem*)));
  // Connected only now because adding the first page already changes the current index; earlier,
  // CurrentChanged would run on a half-built panel.
  connect(m_pToolBox, SIGNAL(currentChanged(int)), this, SLOT(CurrentChanged(int)));

  VNZqClientPrivate* window = VNZqClientPrivate::GetInstance();
  if (window) {
    connect(window, SIGNAL(windowSizeChanged()), this, SLOT(WindowSizeChanged()));
    if (QObject* web = window->Services().pCommunication) {
      connect(web, SIGNAL(AddGroupResponse(int, QVariantMap)), this, SLOT(HandleAddGroupResponse(int, QVariantMap)));
      connect(web, SIGNAL(DeleteGroupResponse(int, QVariantMap)), this,
              SLOT(HandleDelGroupResponse(int, QVariantMap)));
      connect(web, SIGNAL(GetGroupsResponse(int, QVariantMap)), this,
              SLOT(HandleGetGroupsResponse(int, QVariantMap)));
    }
  }
  m_pAddAction = m_pMenu->addAction(QStringLiteral("Add Group"));
  m_pAddAction->setObjectName(QStringLiteral("actAddGroup"));
  m_pDeleteAction = m_pMenu->addAction(QStringLiteral("Delete Group"));
  m_pDeleteAction->setObjectName(QStringLiteral("actDeleteGroup"));
  connect(m_pAddAction, SIGNAL(triggered()), this, SLOT(AddGroup()));
  connect(m_pDeleteAction, SIGNAL(triggered()), this, SLOT(DeleteGroup()));
  connect(m_pGroupList, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(CustomContextMenu(QPoint)));
  connect(m_pToolBox, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(CustomContextMenu(QPoint)));
}

// -- settings and requests ------------------------------------------------------

void VNGroup::StoreGroupId(const QString& strId)
{
  // The id is stored per user name. Without settings or with a negative handle nothing is written,
  // and StoredGroupId answers with an empty string under the same conditions.
  VNZqClientPrivate* window = VNZqClientPrivate::GetInstance();
  if (!window || !window->Services().pSettings || window->Services().nUsersHandle < 0)
    return;
  window->Services().pSettings->SetValue(window->Services().nUsersHandle,
                                         QStringLiteral("vns.account.%1/groupid").arg(m_strUsername), strId);
}

// Sends one of the three group operations for the signed-in account. The answer comes back through
// the matching response slot connected in InitUi; without the communication service nothing is
// sent and no message appears.
void VNGroup::SendGroupRequest(int nIdentifier, const QString& strTag)
{
  VNZqClientPrivate* window = VNZqClientPrivate::GetInstance();
  if (!window || !window->Services().pCommunication)
    return;
  VNParameters parameters{{QStringLiteral("identifier"), nIdentifier},
                          {QStringLiteral("username"), m_strUserId},
                          {QStringLiteral("token"), m_strToken}};
  // The tag is the new name when adding and the group's id when deleting. A list request has none,
  // but is registered under KIND_GROUPS, the kind HandleGetGroupsResponse hands to TakeReply.
  if (nIdentifier != IDENTIFIER_LIST)
    parameters.insert(QStringLiteral("tag"), strTag);
  else
    window->TagRequest(parameters, VNZqClientPrivate::KIND_GROUPS);
  window->Services().pCommunication->GroupOps(window->Services().nCommunicationInstance, parameters);
}

void VNGroup::GetGroups()
{
  SendGroupRequest(IDENTIFIER_LIST, QString());
}

QString VNGroup::StoredGroupId() const
{
  VNZqClientPrivate* window = VNZqClientPrivate::GetInstance();
  if (!window || !window->Services().pSettings || window->Services().nUsersHandle < 0)
    return QString();
  QVariant value;
  window->Services().pSettings->GetValue(value, window->Services().nUsersHandle,
                                         QStringLiteral("vns.account.%1/groupid").arg(m_strUsername));
  return value.toString();
}

// Returns the filter for the stored group, after checking that the group is still known. With "7"
// stored and only "3" and "5" in m_hashGroups, the setting is cleared and job_tag becomes empty.
// Before a list reply has filled m_hashGroups, every stored id counts as unknown.
QVariantMap VNGroup::GetCondition()
{
  QString strId = StoredGroupId();
  if (!m_hashGroups.contains(strId)) {
    strId.clear();
    StoreGroupId(QString());
  }
  m_mapGroupCondition.insert(QStringLiteral("job_tag"), strId);
  return m_mapGroupCondition;
}

// -- sign-in and the group list --------------------------------------------------

void VNGroup::Login(QString strServer, QString strUsername, QString strToken, QString strUserId)
{
  Q_UNUSED(strServer);
  // The account data must be in place before GetGroups, because SendGroupRequest reads the id and
  // token from these members.
  m_strUsername = strUsername;
  m_strUserId = strUserId;
  m_strToken = strToken;
  GetGroups();
  // Each page hands its filter to the window in turn; "My Render" ends it.
  for (int nPage = GROUP_PAGE; nPage >= 0; --nPage) {
    // setCurrentIndex signals only a real change, so the page already open needs the direct call.
    // Starting on page 3, CurrentChanged(3) is called here and pages 2, 1 and 0 follow through the
    // signal; starting on page 0, all four come through the signal.
    if (m_pToolBox->currentIndex() == nPage)
      CurrentChanged(nPage);
    else
      m_pToolBox->setCurrentIndex(nPage);
  }
  // UpdateGroup leaves the list alone until this is set.
  m_bSignedIn = true;
}

void VNGroup::Logout()
{
  m_hashGroups.clear();
  m_strGroupName.clear();
  m_pGroupList->clear();
  ShowGroupName(QString());
}

void VNGroup::HandleGetGroupsResponse(int nRet, QVariantMap mapData)
{
  VNZqClientPrivate* window = VNZqClientPrivate::GetInstance();
  // A reply that TakeReply turns down leaves the present groups untouched, hence the test before
  // the clearing below.
  if (!window || !window->TakeReply(nRet, mapData, VNZqClientPrivate::KIND_GROUPS))
    return;
  m_hashGroups.clear();
  // Without a "data" list the loop has nothing to do and the panel ends up with no groups. Of two
  // entries with the same tag_id the later one wins.
  for (const QVariant& entry : mapData.value(QStringLiteral("data")).toList()) {
    const QVariantMap group = entry.toMap();
    m_hashGroups.insert(group.value(QStringLiteral("tag_id")).toString(),
                        group.value(QStringLiteral("tag_name")).toString());
  }
  // Each accepted list drops the stored choice, so UpdateGroup starts again with no group
  // selected.
  StoreGroupId(QString());
  UpdateGroup();
}

// Rebuilds the rows from m_hashGroups. A QHash has no fixed order, so the rows need not follow the
// order of the reply.
void VNGroup::UpdateGroup()
{
  if (!m_bSignedIn)
    return;
  m_pGroupList->clear();
  for (auto it = m_hashGroups.cbegin(); it != m_hashGroups.cend(); ++it) {
    auto* item = new QListWidgetItem(it.value(), m_pGroupList);
    item->setData(Qt::UserRole, it.key());
  }
  // An id that is not in the hash yields an empty name, which blanks the label.
  ShowGroupName(m_hashGroups.value(StoredGroupId()));
}

void VNGroup::ShowGroupName(const QString& strName)
{
  if (lblProjectV) {
    lblProjectV->setText(strName);
    lblProjectV->setToolTip(strName);
  }
  if (VNZqClientPrivate* window = VNZqClientPrivate::GetInstance())
    window->ShowAccountRows();
}

// -- clicks ------------------------------------------------------------------------

void VNGroup::StatusItemClicked(QListWidgetItem* item)
{
  const QString strKey = item->data(Qt::UserRole).toString();
  // "Finished" gives 4, and "All" gives -1. The map is a member so that CurrentChanged can send
  // the same filter again when the page is reopened.
  m_mapStatusCondition.insert(QStringLiteral("status"), m_mapJobStatus.value(strKey, -1));
  emit condition(m_mapStatusCondition);
  if (VNZqClientPrivate* window = VNZqClientPrivate::GetInstance())
    window->SwitchTab(0, QString());
}

void VNGroup::DownloadItemClicked(QListWidgetItem* item)
{
  // Looks up by key, as the text may be translated: "Downloading" gives 1 in any language.
  emit downloadStatus(m_mapDownloadStatus.value(item->data(Qt::UserRole).toString(), -1));
  if (VNZqClientPrivate* window = VNZqClientPrivate::GetInstance())
    window->SwitchTab(2, QString());
}

void VNGroup::DownloadListItemClicked(QListWidgetItem* item)
{
  emit downloadListStatus(m_mapDownloadListStatus.value(item->data(Qt::UserRole).toString(), -1));
  if (VNZqClientPrivate* window = VNZqClientPrivate::GetInstance())
    window->SwitchTab(4, QString());
}

void VNGroup::GroupItemClicked(QListWidgetItem* item)
{
  // Name and id are copied out first, so nothing below needs the item any more once the store and
  // the signal have run.
  const QString strName = item->text();
  const QString strId = item->data(Qt::UserRole).toString();
  StoreGroupId(strId);
  ShowGroupName(strName);
  // Kept for CurrentChanged, which sends this filter again when the user returns to the Group
  // page.
  m_mapGroupCondition.insert(QStringLiteral("job_tag"), strId);
  emit condition(m_mapGroupCondition);
  if (VNZqClientPrivate* window = VNZqClientPrivate::GetInstance())
    window->SwitchTab(0, QString());
}

void VNGroup::CurrentChanged(int index)
{
  // m_nCurrentIndex still holds the page being left. Closing it before opening the new one matters
  // when both are the same, as in the direct call from Login: the page then ends with the open
  // icon.
  m_pToolBox->setItemIcon(m_nCurrentIndex, QIcon(m_strClosedIcon));
  m_pToolBox->setItemIcon(index, QIcon(m_strOpenIcon));
  m_nCurrentIndex = index;
  VNZqClientPrivate* window = VNZqClientPrivate::GetInstance();
  auto switchTab = [window](int nView) {
    if (window)
      window->SwitchTab(nView, QString());
  };
  // Rows 1 to 4 of the download lists are the states 0 to 3.
  auto filter = [](QListWidget* list) { return list->currentRow() >= 1 ? list->currentRow() - 1 : -1; };
  switch (index) {
  case GROUP_PAGE:
    emit condition(m_mapGroupCondition);
    switchTab(0);
    break;
  case 0:
    emit condition(m_mapStatusCondition);
    switchTab(0);
    break;
  case 1:
    // No selected row (-1) and row 0, "All", both become -1; row 3 becomes 2.
    emit downloadStatus(filter(m_pDownloadList));
    switchTab(2);
    break;
  case 2:
    emit downloadListStatus(filter(m_pDownloadFileList));
    switchTab(4);
    break;
  default:
    break;
  }
  // Comes last because the height depends on the new m_nCurrentIndex.
  WindowSizeChanged();
}

void VNGroup::WindowSizeChanged()
{
  if (!m_pGroupHost || !m_pMainForm)
    return;
  // With a form 800 high and the host at y 100, the host gets 640 and the room is 630: a status
  // page takes 290, the Group page all 630. At a form height of 400 the room is 230, and a status
  // page shrinks to that. The lower bound of 0 keeps tiny windows from giving negative heights.
  const int nHost = qMax(0, m_pMainForm->height() - m_pGroupHost->y() - 60);
  m_pGroupHost->setFixedHeight(nHost);
  // A page keeps its own height only where the panel has room for it: on a
  // window of a laptop's height the pages below would be cut off, their
  // titles out of reach. The page's list scrolls instead.
  const int nRoom = qMax(0, nHost - 10);
  m_pToolBox->setFixedHeight(m_mapPageHeights.contains(m_nCurrentIndex)
                                 ? qMin(m_mapPageHeights.value(m_nCurrentIndex), nRoom)
                                 : nRoom);
}

void VNGroup::HandleGroupStatusChanged(int nIndex, int nStatus)
{
  // The reverse of the row filter in CurrentChanged: status -1 selects row 0, status 1 row 2.
  // Setting the row raises no itemClicked, so no filter signal goes out from here.
  if (nIndex == 2 && m_pDownloadFileList)
    m_pDownloadFileList->setCurrentRow(nStatus + 1);
}

// -- adding and deleting groups ------------------------------------------------------

void VNGroup::CustomContextMenu(QPoint pos)
{
  Q_UNUSED(pos);
  // sender() is set only while a signal calls this slot, so a direct call opens nothing. The
  // position is relative to the sending widget, which is why the menu opens at the cursor's global
  // position instead.
  if (sender() == m_pGroupList || (sender() == m_pToolBox && m_nCurrentIndex == GROUP_PAGE))
    m_pMenu->exec(QCursor::pos());
}

void VNGroup::AddGroup()
{
  // Blocks in the dialog's own event loop. The result is ignored, since ClickedOk itself sends the
  // request.
  if (m_pInputDialog)
    m_pInputDialog->exec();
}

void VNGroup::ClickedOk()
{
  const QString strName = lneInput ? lneInput->text().trimmed() : QString();
  // A name of blanks would reach the service as an empty group name.
  if (strName.isEmpty())
    return;
  // The comparison is exact after trimming: " Shots " clashes with "Shots", while "shots" does
  // not. On a clash the dialog stays open for another name.
  for (const QString& strKnown : qAsConst(m_hashGroups)) {
    if (strKnown == strName) {
      // The message is passed as a function that translates when it is called; the name is
      // captured by value so that it does not depend on this call's locals.
      if (VNZqClientPrivate* window = VNZqClientPrivate::GetInstance())
        window->ShowMessage([strName] { return QObject::tr("Group %1 exists !").arg(strName); });
      return;
    }
  }
  // The list does not change yet; the row appears once HandleAddGroupResponse reports success.
  SendGroupRequest(IDENTIFIER_ADD, strName);
  if (m_pInputDialog)
    m_pInputDialog->close();
}

void VNGroup::ClickedCancel()
{
  if (m_pInputDialog)
    m_pInputDialog->close();
}

void VNGroup::HandleAddGroupResponse(int nRet, QVariantMap mapData)
{
  if (nRet != 200) {
    if (VNZqClientPrivate* window = VNZqClientPrivate::GetInstance())
      window->ShowMessage([] { return QObject::tr("Add group failed"); });
    return;
  }
  const QVariantMap data = mapData.value(QStringLiteral("data")).toMap();
  const QString strId = data.value(QStringLiteral("tag_id")).toString();
  const QString strName = data.value(QStringLiteral("tag_name")).toString();
  // Made without a parent, because passing the list would append the item at the end. insertItem
  // puts it on top and gives the list ownership.
  auto* item = new QListWidgetItem(strName);
  item->setData(Qt::UserRole, strId);
  m_pGroupList->insertItem(0, item);
  m_hashGroups.insert(strId, strName);
}

void VNGroup::DeleteGroup()
{
  QListWidgetItem* item = m_pGroupList->currentItem();
  if (!item)
    return;
  // Remembered so that HandleDelGroupResponse can compare it with the name in the reply. The row
  // stays until the service has confirmed.
  m_strGroupName = item->text();
  SendGroupRequest(IDENTIFIER_DELETE, item->data(Qt::UserRole).toString());
}

void VNGroup::HandleDelGroupResponse(int nRet, QVariantMap mapData)
{
  if (nRet != 200) {
    if (VNZqClientPrivate* window = VNZqClientPrivate::GetInstance())
      window->ShowMessage([] { return QObject::tr("Delete group failed"); });
    return;
  }
  const QString strName = mapData.value(QStringLiteral("data")).toMap().value(QStringLiteral("tag_name")).toString();
  if (strName == m_strGroupName) {
    m_strGroupName.clear();
    StoreGroupId(QString());
    ShowGroupName(QString());
  }
  // The filter is emptied whether or not the name matched, and before the signal, so the job list
  // is no longer limited to a group that is gone. GetGroups then fetches the list anew instead of
  // removing a single row.
  m_mapGroupCondition.insert(QStringLiteral("job_tag"), QString());
  GetGroups();
  emit condition(m_mapGroupCondition);
}

// -- skin and language ------------------------------------------------------------------

void VNGroup::ChangeSkin(QString strSkin)
{
  m_strSkin = strSkin;
  // Only the paths change here. The page titles pick up the new icons in CurrentChanged, for the
  // page left and the page opened.
  m_strClosedIcon = QStringLiteral(":/%1/siblings_closed_normal.png").arg(strSkin);
  m_strOpenIcon = QStringLiteral(":/%1/siblings_normal.png").arg(strSkin);
  m_pMenu->setStyleSheet(ReadLatin1(QStringLiteral(":/%1/com.vns.menu.qss").arg(strSkin)));
  if (m_pInputDialog)
    m_pInputDialog->setStyleSheet(ReadLatin1(QStringLiteral(":/%1/com.vns.inputdialog.qss").arg(strSkin)));
}

void VNGroup::ChangeLanguage()
{
  m_pAddAction->setText(QObject::tr("Add Group"));
  m_pDeleteAction->setText(QObject::tr("Delete Group"));
  if (lblTip)
    lblTip->setText(QObject::tr("Group name"));
  if (lblProject)
    lblProject->setText(QObject::tr("Group"));
  if (btnCancel)
    btnCancel->setText(QObject::tr("Cancel"));
  if (btnOk)
    btnOk->setText(QObject::tr("Ok"));
  // In the order of the addItem calls in InitUi, because the titles are assigned by page index.
  const QStringList titles{QObject::tr("My Render"), QObject::tr("Download Task"), QObject::tr("Download Details"),
                           QObject::tr("Group")};
  for (int nPage = 0; nPage < titles.size() && nPage < m_pToolBox->count(); ++nPage)
    m_pToolBox->setItemText(nPage, titles.at(nPage));
  if (lblTitle)
    lblTitle->setText(QObject::tr("Please input group name"));
  // The group list is left out: its texts are names given by users, and its UserRole holds ids,
  // not keys to translate.
  for (QListWidget* list : {m_pStatusList, m_pDownloadList, m_pDownloadFileList}) {
    if (!list)
      continue;
    for (int nRow = 0; nRow < list->count(); ++nRow)
      list->item(nRow)->setText(Tr(list->item(nRow)->data(Qt::UserRole).toString()));
  }
}
