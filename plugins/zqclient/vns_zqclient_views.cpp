// The five views of "tbwContainer": their tables, the buttons and timers of
// each view, and the row checks that all views share.
#include "vns_zqclient_p.h"
#include "vns_celltipdelegate.h"
#include "vns_wrappingheader.h"

#include "vns_lockedcontainers.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

namespace {

// Between the frame list's last button and the name of its job.
const int SHOWN_JOB_GAP = 12;

} // namespace

QTableWidget* VNZqClientPrivate::GetTableByView(int nView) const
{
  switch (nView) {
  case 0:
    return twtMyRender;
  case 1:
    return twtLocalTask;
  case 2:
    return twtDownloadTask;
  case 3:
    return twtTaksDetails;
  case 4:
    return twtDownload;
  default:
    return nullptr;
  }
}

void VNZqClientPrivate::SetupTable(int nView, QTableWidget* table)
{
  if (tbwContainer && tbwContainer->widget(nView)) {
    QWidget* page = tbwContainer->widget(nView);
    auto* layout = qobject_cast<QStackedLayout*>(page->layout());
    if (!layout && !page->layout()) {
      layout = new QStackedLayout(page);
      // The table leaves room below it for the page buttons (90 pixels of
      // the views, the tab bar included, as AdjustTableSize sizes it).
      layout->setContentsMargins(0, 0, 0, 0);
      page->setContentsMargins(0, 0, 0, qMax(0, 90 - tbwContainer->tabBar()->sizeHint().height() - 2));
    }
    if (layout)
      layout->addWidget(table);
  }
  // A title too wide for its column shows in lines broken after its slashes
  // before it is elided.
  if (!qobject_cast<VNWrappingHeader*>(table->horizontalHeader()))
    table->setHorizontalHeader(new VNWrappingHeader(table));
  table->horizontalHeader()->setVisible(table != twtTaksDetails);
  table->setColumnCount(table == twtDownloadTask ? 8 : table == twtDownload ? 7 : 6);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setContextMenuPolicy(Qt::CustomContextMenu);
  table->setFocusPolicy(Qt::NoFocus);
  // Lists show what the service and the render core hold: nothing is typed into them.
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Paths: a cell too narrow for one shows its start and its file name, the
  // folders between giving way (the cells' delegate elides them). Wrapped at
  // its slashes instead, a row one line high would show its first folder
  // alone.
  if (table == twtLocalTask || table == twtDownloadTask || table == twtDownload) {
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);
  }
  // A cut cell shows its whole text on hover.
  table->setItemDelegate(new VNCellTipDelegate(table));
  table->horizontalHeader()->setStretchLastSection(true);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  table->horizontalHeader()->setStyleSheet(
      QStringLiteral("QHeaderView::section {background-color:#d3d3d3;color:black; border-right:1px solid #c3c3c3;}"));
  connect(table->horizontalScrollBar(), SIGNAL(valueChanged(int)), this, SLOT(onScrollbarHChanged(int)));
  connect(table->horizontalHeader(), SIGNAL(sectionResized(int, int, int)), this,
          SLOT(HandleSectionResized(int, int, int)));
  table->horizontalHeader()->installEventFilter(this);
  table->horizontalHeader()->viewport()->installEventFilter(this);
}

void VNZqClientPrivate::MoveCheckAll(int nX)
{
  if (!m_pCheckAll || !tbwContainer)
    return;
  // In the shown table's header, centred in its height; x counts from the
  // header's left edge and follows the table when it scrolls sideways.
  int nY = m_pCheckAll->y();
  if (QTableWidget* table = GetTableByView(tbwContainer->currentIndex())) {
    QHeaderView* header = table->horizontalHeader();
    const QPoint origin = header->mapTo(tbwContainer, QPoint(0, 0));
    nX += origin.x();
    nY = origin.y() + (header->height() - m_pCheckAll->height()) / 2;
  }
  m_pCheckAll->move(nX, nY);
}

void VNZqClientPrivate::onScrollbarHChanged(int nPixChange)
{
  const int nX = m_nBaseX - nPixChange;
  MoveCheckAll(nX);
  if (tbwContainer)
    m_arrCheckAllX[qBound(0, tbwContainer->currentIndex(), 4)] = nX;
}

void VNZqClientPrivate::SetTimerRunning(QTimer* timer, bool bRun)
{
  if (bRun)
    timer->start();
  else
    timer->stop();
}

void VNZqClientPrivate::ChangeTab(int nIndex)
{
  if (nIndex < 0 || nIndex > 4 || !tbwContainer)
    return;
  ForgetColumnWidths(GetTableByView(nIndex));
  MoveCheckAll(m_arrCheckAllX[nIndex]);
  SwitchTab(nIndex, tbwContainer->tabText(3));
  m_setCheckedIds.clear();
  if (m_pCheckAll)
    m_pCheckAll->setChecked(false);

  const int nPage = m_pageRecords[nIndex].nCurrentPage;
  switch (nIndex) {
  case 0:
    TakeGroupCondition();
    GetJobList(nPage, m_mapCondition, 0);
    break;
  case 1:
    FillSubmitList(nPage);
    break;
  case 2:
    ShowDownloadTask(nPage);
    ShowPageButtons(2, CountDownloadTasks());
    break;
  case 3:
    RecheckDetailJob();
    break;
  case 4: {
    const QString strJobId = twtDownload ? twtDownload->property("jobId").toString() : QString();
    if (!strJobId.isEmpty() && m_pDownloadTasks && !m_pDownloadTasks->contains(strJobId)) {
      twtDownload->clearContents();
      twtDownload->setRowCount(0);
      for (const char* key : {"jobNumber", "jobName"})
        twtDownload->setProperty(key, QString());
      ShowPageButtons(4, 0);
      ShowJobOfView(4);
    }
    break;
  }
  }
}

void VNZqClientPrivate::SwitchTab(int nIndex, const QString& strDetailTab)
{
  ShowPageButtons(nIndex, m_pageRecords[qBound(0, nIndex, 4)].nTotal);
  const QList<QAbstractButton*> row0{btnFullRender, btnRestart, btnSearch, btnPause, btnRecover, btnDelete};
  const QList<QAbstractButton*> row2{btnPause, btnRecover, btnDelete, btnClearDownloadTask, btnDownloadTaskSearch};
  const QList<QAbstractButton*> all{btnFullRender, btnRestart,           btnSearch,   btnPause,         btnRecover,
                                    btnDelete,     btnStop,              btnClearDownloadTask, btnDownloadTaskSearch,
                                    btnFrames,     btnSkipFrame,         btnResetFrame, btnRefreshFrames,
                                    btnRestartFailedFrames};
  auto show = [](const QList<QAbstractButton*>& shown, const QList<QAbstractButton*>& hidden) {
    for (QAbstractButton* button : hidden) {
      if (button)
        button->hide();
    }
    for (QAbstractButton* button : shown) {
      if (button)
        button->show();
    }
  };
  auto others = [&all](const QList<QAbstractButton*>& shown) {
    QList<QAbstractButton*> rest;
    for (QAbstractButton* button : all) {
      if (!shown.contains(button))
        rest.append(button);
    }
    return rest;
  };

  switch (nIndex) {
  case 0:
    SetTimerRunning(m_pJobListTimer, true);
    SetTimerRunning(m_pSubmitListTimer, false);
    SetTimerRunning(m_pDownloadListTimer, false);
    SetTimerRunning(m_pDownloadTaskTimer, false);
    if (m_pCheckAll)
      m_pCheckAll->show();
    show(row0, others(row0));
    PlaceAfter(btnDelete, btnFullRender);
    AdjustTableSize(twtMyRender);
    break;
  case 1:
    SetTimerRunning(m_pSubmitListTimer, true);
    SetTimerRunning(m_pJobListTimer, false);
    SetTimerRunning(m_pDownloadListTimer, false);
    SetTimerRunning(m_pDownloadTaskTimer, false);
    if (m_pCheckAll)
      m_pCheckAll->show();
    show({}, all);
    AdjustTableSize(twtLocalTask);
    break;
  case 2:
    SetTimerRunning(m_pDownloadTaskTimer, true);
    SetTimerRunning(m_pSubmitListTimer, false);
    SetTimerRunning(m_pJobListTimer, false);
    SetTimerRunning(m_pDownloadListTimer, false);
    if (m_pCheckAll)
      m_pCheckAll->show();
    show(row2, others(row2));
    PlaceAfter(btnDelete, btnPause);
    PlaceAfter(btnClearDownloadTask, btnDelete);
    PlaceAfter(btnDownloadTaskSearch, btnClearDownloadTask);
    AdjustTableSize(twtDownloadTask);
    break;
  case 3: {
    for (QTimer* timer : {m_pJobListTimer, m_pSubmitListTimer, m_pDownloadListTimer, m_pDownloadTaskTimer})
      timer->stop();
    show({}, {btnStop, btnFullRender, btnRestart, btnSearch, btnDelete, btnPause, btnRecover, btnClearDownloadTask,
              btnDownloadTaskSearch});
    const QList<QAbstractButton*> frameButtons{btnSkipFrame, btnResetFrame, btnRefreshFrames, btnRestartFailedFrames};
    if (strDetailTab == QObject::tr("Assignment Detail")) {
      if (m_pCheckAll)
        m_pCheckAll->hide();
      // Frames to check only of a job shown (none after a sign-out).
      if (twtTaksDetails && !twtTaksDetails->property("jobId").toString().isEmpty())
        show({btnFrames}, frameButtons);
      else
        show({}, frameButtons + QList<QAbstractButton*>{btnFrames});
      if (twtTaksDetails)
        twtTaksDetails->horizontalHeader()->hide();
    } else if (strDetailTab == QObject::tr("Frame List")) {
      if (m_pCheckAll)
        m_pCheckAll->show();
      show(frameButtons, {btnFrames});
      if (twtTaksDetails)
        twtTaksDetails->horizontalHeader()->show();
    }
    break;
  }
  case 4:
    SetTimerRunning(m_pDownloadListTimer, true);
    SetTimerRunning(m_pSubmitListTimer, false);
    SetTimerRunning(m_pJobListTimer, false);
    SetTimerRunning(m_pDownloadTaskTimer, false);
    if (m_pCheckAll)
      m_pCheckAll->hide();
    show({}, all);
    AdjustTableSize(twtDownload);
    break;
  default:
    break;
  }
  ShowJobOfView(nIndex);
}

void VNZqClientPrivate::ShowJobOfView(int nView)
{
  if (!lblShownJob)
    return;
  // The fourth view names what it holds in its tab's data: its job only
  // while it lists the frames (the detail lists the job's id and name itself).
  const bool bFrames = tbwContainer && tbwContainer->tabBar()->tabData(3).toString() == QLatin1String("Frame List");
  QTableWidget* table = nView == 4 ? twtDownload : nView == 3 && bFrames ? twtTaksDetails : nullptr;
  const QString strNumber = table ? table->property("jobNumber").toString() : QString();
  if (strNumber.isEmpty()) {
    lblShownJob->clear();
    lblShownJob->setToolTip(QString());
    lblShownJob->hide();
    return;
  }
  const QString strName = table->property("jobName").toString();
  const QString strText =
      strName.isEmpty() ? QObject::tr("Job %1").arg(strNumber) : QObject::tr("Job %1: %2").arg(strNumber, strName);
  // In the tool row, after the frame buttons on the frame list, and to the
  // views' right edge; a long name gives way, whole in the tool tip.
  QWidget* row = btnSkipFrame ? static_cast<QWidget*>(btnSkipFrame) : lblShownJob;
  int nX = row->x();
  if (nView == 3 && btnRestartFailedFrames)
    nX = btnRestartFailedFrames->x() + btnRestartFailedFrames->width() + SHOWN_JOB_GAP;
  const int nRight = tbwContainer ? tbwContainer->geometry().right() : lblShownJob->geometry().right();
  lblShownJob->setGeometry(nX, row->y(), qMax(0, nRight - nX), row->height());
  const QString strShown = lblShownJob->fontMetrics().elidedText(strText, Qt::ElideRight, lblShownJob->width());
  lblShownJob->setText(strShown);
  lblShownJob->setToolTip(strShown == strText ? QString() : strText);
  lblShownJob->show();
}

void VNZqClientPrivate::PlaceAfter(QWidget* button, QWidget* left)
{
  if (button && left)
    button->move(left->x() + left->width() + 3, left->y());
}

void VNZqClientPrivate::CheckBoxStateChanged(bool bState)
{
  const QString strId = sender() ? sender()->property("id").toString() : QString();
  if (bState)
    m_setCheckedIds.insert(strId);
  else
    m_setCheckedIds.remove(strId);
  if (!tbwContainer || !m_pCheckAll)
    return;
  const int nView = tbwContainer->currentIndex();
  QTableWidget* table = GetTableByView(nView);
  m_pCheckAll->setChecked(table && GetCheckedIds(nView).size() == table->rowCount());
}

QStringList VNZqClientPrivate::GetCheckedIds(int nView) const
{
  QStringList ids;
  QTableWidget* table = nView >= 0 && nView <= 3 ? GetTableByView(nView) : nullptr;
  if (!table)
    return ids;
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    if (!table->item(nRow, 0))
      break;
    auto* box = qobject_cast<QCheckBox*>(table->cellWidget(nRow, 0));
    if (box && box->isChecked())
      ids.append(box->property("id").toString());
  }
  return ids;
}

QStringList VNZqClientPrivate::GetCheckedDownloadTaskIds() const
{
  QStringList ids;
  if (!twtDownloadTask)
    return ids;
  for (int nRow = 0; nRow < twtDownloadTask->rowCount(); ++nRow) {
    QTableWidgetItem* item = twtDownloadTask->item(nRow, 0);
    auto* box = qobject_cast<QCheckBox*>(twtDownloadTask->cellWidget(nRow, 0));
    if (!item || !box)
      break;
    QTableWidgetItem* name = twtDownloadTask->item(nRow, 1);
    const bool bCompressed = name && name->data(Qt::UserRole + 1).toBool();
    if (box->isChecked() && !bCompressed)
      ids.append(item->data(Qt::UserRole).toString());
  }
  return ids;
}

void VNZqClientPrivate::RestoreRowChecks(QTableWidget* table)
{
  if (!table)
    return;
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    auto* box = qobject_cast<QCheckBox*>(table->cellWidget(nRow, 0));
    QTableWidgetItem* item = table->item(nRow, 0);
    if (box && item)
      box->setChecked(m_setCheckedIds.contains(item->data(Qt::UserRole).toString()));
  }
}

QTableWidgetItem* VNZqClientPrivate::AddItem(QTableWidget* tableWidget, int rows, int cols, Qt::AlignmentFlag flag,
                                             QVariant vData, QVariant vDisplay)
{
  auto* item = new QTableWidgetItem(vDisplay.toString());
  item->setData(Qt::UserRole, vData);
  item->setTextAlignment(flag);
  item->setToolTip(vDisplay.toString());
  if (tableWidget)
    tableWidget->setItem(rows, cols, item);
  return item;
}

void VNZqClientPrivate::SetCellText(QTableWidgetItem* item, const QString& strText)
{
  if (!item)
    return;
  if (item->toolTip().isEmpty() || item->toolTip() == item->text())
    item->setToolTip(strText);
  item->setText(strText);
}

void VNZqClientPrivate::ClearTableWidget(QTableWidget* tableWidget)
{
  if (!tableWidget)
    return;
  for (int nRow = tableWidget->rowCount() - 1; nRow >= 0; --nRow) {
    tableWidget->removeCellWidget(nRow, 4);
    tableWidget->removeCellWidget(nRow, 5);
    tableWidget->removeRow(nRow);
  }
}

void VNZqClientPrivate::SetCurrentTab(int nView)
{
  if (tbwContainer)
    tbwContainer->setCurrentIndex(nView);
}

void VNZqClientPrivate::WireViewKeys()
{
  if (!tbwContainer || !m_pMainForm)
    return;
  // The tables take no focus and the form's filter swallows the keys that
  // reach it, so the tab widget's own Ctrl+Tab would only work with its tab
  // bar focused: the form's shortcuts turn the views wherever the focus is.
  // A shifted Tab comes as Backtab, with or without Shift among its
  // modifiers, as the platform has it.
  const auto add = [this](const QList<QKeySequence>& keys, int nStep) {
    auto* action = new QAction(m_pMainForm);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    m_pMainForm->addAction(action);
    connect(action, &QAction::triggered, this, [this, nStep] { StepView(nStep); });
  };
  add({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
  add({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
       QKeySequence(Qt::CTRL | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
      -1);
}

void VNZqClientPrivate::StepView(int nStep)
{
  const int nCount = tbwContainer ? tbwContainer->count() : 0;
  if (nCount < 2)
    return;
  // As the tab bar does: around the ends, over the views that cannot be shown.
  int nView = tbwContainer->currentIndex();
  for (int nTried = 1; nTried < nCount; ++nTried) {
    nView = (nView + nStep + nCount) % nCount;
    if (tbwContainer->isTabEnabled(nView) && tbwContainer->isTabVisible(nView)) {
      tbwContainer->setCurrentIndex(nView);
      return;
    }
  }
}

namespace {

const char MENU_ROW_ID[] = "menuRowId";

} // namespace

void VNZqClientPrivate::RememberMenuRow(QMenu* menu, QTableWidget* table, int nRow)
{
  QTableWidgetItem* id = table ? table->item(nRow, 0) : nullptr;
  menu->setProperty(MENU_ROW_ID, id ? id->data(Qt::UserRole).toString() : QString());
}

int VNZqClientPrivate::MenuRow(QMenu* menu, QTableWidget* table) const
{
  if (!table)
    return -1;
  const QVariant id = menu ? menu->property(MENU_ROW_ID) : QVariant();
  if (!id.isValid())
    return table->currentRow();
  const QString strId = id.toString();
  for (int nRow = 0; !strId.isEmpty() && nRow < table->rowCount(); ++nRow) {
    QTableWidgetItem* item = table->item(nRow, 0);
    if (item && item->data(Qt::UserRole).toString() == strId)
      return nRow;
  }
  return -1;
}

QList<int> VNZqClientPrivate::RowsToActOn(QMenu* menu, QTableWidget* table, bool* pChecked)
{
  QList<int> rows;
  if (pChecked)
    *pChecked = false;
  if (!table)
    return rows;
  const auto checked = [table](int nRow) {
    auto* box = qobject_cast<QCheckBox*>(table->cellWidget(nRow, 0));
    return box && box->isChecked();
  };
  const bool bOpenedOnRow = menu && menu->property(MENU_ROW_ID).isValid();
  const int nRow = MenuRow(menu, table);
  if (nRow >= 0 && table->item(nRow, 0) && !checked(nRow)) {
    rows.append(nRow);
    return rows;
  }
  // The row the menu was opened on has gone with a refill: what was checked
  // then is not known for sure, so nothing is done.
  if (nRow >= 0 || !bOpenedOnRow) {
    for (int nChecked = 0; nChecked < table->rowCount(); ++nChecked) {
      if (table->item(nChecked, 0) && checked(nChecked))
        rows.append(nChecked);
    }
  }
  if (pChecked)
    *pChecked = !rows.isEmpty();
  if (rows.isEmpty())
    ShowMessage([bOpenedOnRow] {
      return bOpenedOnRow ? QObject::tr("The row is no longer listed; nothing was done.")
                          : QObject::tr("No row is checked; nothing was done.");
    });
  return rows;
}

QStringList VNZqClientPrivate::IdsToActOn(QMenu* menu, QTableWidget* table, bool* pChecked)
{
  QStringList ids;
  for (int nRow : RowsToActOn(menu, table, pChecked))
    ids.append(table->item(nRow, 0)->data(Qt::UserRole).toString());
  return ids;
}

void VNZqClientPrivate::ForgetMenuRowOnHide(QMenu* menu)
{
  if (!menu)
    return;
  // The chosen entry triggers right after the menu hides: the row is
  // forgotten only once that is done, and kept when the menu opened again
  // on another row meanwhile.
  connect(menu, &QMenu::aboutToHide, menu, [menu] {
    QTimer::singleShot(0, menu, [menu] {
      if (!menu->isVisible())
        menu->setProperty(MENU_ROW_ID, QVariant());
    });
  });
}
