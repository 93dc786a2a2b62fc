// Paging: one page record per view and the nine page buttons they share.
#include "vns_zqclient_p.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QTabWidget>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <QVector>

namespace {

const int PAGE_ROWS = 20;
const int GROUP_PAGES = 5;
const int JOB_NAME_COLUMN = 1;
// Room below a table for the page buttons, and their distance from the
// bottom right corner of the views.
const int PAGING_MARGIN_BOTTOM = 44;
const int PAGING_MARGIN_RIGHT = 12;

} // namespace

void VNZqClientPrivate::InitPageButtons()
{
  const char* const names[] = {"btnNextPage", "btnNextGroup", "btnPageFive", "btnPageFour", "btnPageThree",
                               "btnPageTwo",  "btnPageOne",   "btnPreGroup", "btnPrePage"};
  m_lstPageButtons.clear();
  for (const char* name : names) {
    auto* button = Find<QAbstractButton>(name);
    if (!button)
      continue;
    const int nIndex = QLatin1String(name) == QLatin1String("btnPageOne")     ? 1
                       : QLatin1String(name) == QLatin1String("btnPageTwo")   ? 2
                       : QLatin1String(name) == QLatin1String("btnPageThree") ? 3
                       : QLatin1String(name) == QLatin1String("btnPageFour")  ? 4
                       : QLatin1String(name) == QLatin1String("btnPageFive")  ? 5
                                                                               : 0;
    if (nIndex > 0) {
      button->setProperty("index", nIndex);
      button->setCheckable(true);
    }
    m_lstPageButtons.append(button);
    connect(button, SIGNAL(clicked()), this, SLOT(PageButtonClicked()));
  }
  InitPageRecords();
}

void VNZqClientPrivate::InitPageRecords()
{
  m_mapPageRecords.clear();
  for (int nView = 0; nView < 5; ++nView) {
    m_pageRecords[nView] = PageRecord();
    m_mapPageRecords.insert(nView, &m_pageRecords[nView]);
  }
}

void VNZqClientPrivate::ShowPageButtons(int nTab, int nTotal)
{
  qDebug().noquote() << QStringLiteral("total: %1").arg(nTotal);
  if (nTab < 0 || nTab > 4)
    return;
  if (nTab == 3 && tbwContainer && tbwContainer->tabText(3) == QObject::tr("Assignment Detail")) {
    for (QAbstractButton* button : qAsConst(m_lstPageButtons))
      button->hide();
    return;
  }
  for (QAbstractButton* button : qAsConst(m_lstPageButtons))
    button->show();

  PageRecord& record = m_pageRecords[nTab];
  record.nTotal = nTotal;
  const int nPages = nTotal <= 0 ? 1 : (nTotal + PAGE_ROWS - 1) / PAGE_ROWS;
  const int nGroups = (nPages + GROUP_PAGES - 1) / GROUP_PAGES;
  record.nPages = nPages;
  record.nGroups = nGroups;
  if (record.nCurrentGroup > nGroups)
    record.nCurrentGroup = nGroups;
  if (record.nCurrentPage > nPages)
    record.nCurrentPage = nPages;

  for (QAbstractButton* button : qAsConst(m_lstPageButtons)) {
    const QString strName = button->objectName();
    const int nIndex = button->property("index").toInt();
    if (strName == QLatin1String("btnNextGroup"))
      button->setVisible(nPages > GROUP_PAGES && record.nCurrentGroup != nGroups);
    else if (strName == QLatin1String("btnPreGroup"))
      button->setVisible(nPages > GROUP_PAGES && record.nCurrentGroup != 1);
    else if (nIndex > 0)
      button->setVisible((record.nCurrentGroup - 1) * GROUP_PAGES + nIndex <= nPages);
  }

  // Closed up right to left against the first visible button.
  QAbstractButton* previous = nullptr;
  for (QAbstractButton* button : qAsConst(m_lstPageButtons)) {
    if (!button->isVisibleTo(m_pMainForm))
      continue;
    const int nIndex = button->property("index").toInt();
    if (nIndex > 0)
      button->setText(QString::number((record.nCurrentGroup - 1) * GROUP_PAGES + nIndex));
    if (previous)
      button->move(previous->x() - button->width(), button->y());
    previous = button;
  }

  for (QAbstractButton* button : qAsConst(m_lstPageButtons)) {
    const int nIndex = button->property("index").toInt();
    bool bNumber = false;
    const int nPage = button->text().toInt(&bNumber);
    if (nIndex >= 1 && nIndex <= GROUP_PAGES && bNumber && nPage == record.nCurrentPage) {
      if (m_pCheckedPageButton && m_pCheckedPageButton != button)
        m_pCheckedPageButton->setChecked(false);
      m_pCheckedPageButton = button;
      button->setChecked(true);
      break;
    }
  }
}

void VNZqClientPrivate::PageButtonClicked()
{
  m_setCheckedIds.clear();
  if (m_pCheckAll)
    m_pCheckAll->setChecked(false);
  if (!tbwContainer)
    return;
  const int nView = tbwContainer->currentIndex();
  if (nView < 0 || nView > 4 || tbwContainer->tabText(nView) == QObject::tr("Assignment Detail"))
    return;
  PageRecord& record = m_pageRecords[nView];
  const int nPages = record.nPages;
  const int nGroups = record.nGroups;
  int nGroup = record.nCurrentGroup;
  int nPage = record.nCurrentPage;

  auto* button = qobject_cast<QAbstractButton*>(sender());
  const QString strName = sender() ? sender()->objectName() : QString();
  if (strName == QLatin1String("btnPreGroup")) {
    nGroup = qMax(1, nGroup - 1);
    nPage = nGroup * GROUP_PAGES;
  } else if (strName == QLatin1String("btnPrePage")) {
    if (nPage == 1)
      return;
    --nPage;
    if (nPage <= (nGroup - 1) * GROUP_PAGES)
      --nGroup;
  } else if (strName == QLatin1String("btnNextGroup")) {
    qDebug() << "Current page :2" << nPage;
    nGroup = qMin(nGroups, nGroup + 1);
    nPage = (nGroup - 1) * GROUP_PAGES + 1;
  } else if (strName == QLatin1String("btnNextPage")) {
    qDebug() << "Current page :3" << nPage;
    if (nPage == nPages)
      return;
    ++nPage;
    if (nPage >= nGroup * GROUP_PAGES + 1)
      ++nGroup;
  } else if (button) {
    nPage = button->text().toInt();
  }
  if (nPage > nPages)
    nPage = nPages;
  record.nCurrentGroup = nGroup;
  record.nCurrentPage = nPage;

  switch (nView) {
  case 0:
    if (m_pCheckedPageButton && button) {
      m_pCheckedPageButton->setChecked(false);
      qDebug() << "page button: " << m_pCheckedPageButton.data();
      m_pCheckedPageButton = button;
    }
    GetJobList(nPage, m_mapCondition, 0);
    break;
  case 1:
    ShowPageButtons(1, record.nTotal);
    FillSubmitList(nPage);
    break;
  case 2:
    ShowPageButtons(2, record.nTotal);
    ShowDownloadTask(nPage);
    break;
  case 3:
    HandleRefreshFrames();
    break;
  case 4:
    ShowPageButtons(4, record.nTotal);
    ShowDownloadList(nPage, twtDownload ? twtDownload->property("jobId").toString() : QString());
    break;
  }
}

void VNZqClientPrivate::AdjustPageButtons()
{
  if (!m_pMainForm || !tbwContainer)
    return;
  if (chkAll)
    tbwContainer->resize(m_pMainForm->width() - chkAll->x() - 30, m_pMainForm->height() - chkAll->y() - 10);
  // The page buttons close up against btnNextPage, which keeps to the views'
  // bottom right corner whatever the window's size.
  if (!m_lstPageButtons.isEmpty()) {
    QAbstractButton* next = m_lstPageButtons.first();
    const QRect views = tbwContainer->geometry();
    next->move(views.right() - next->width() - PAGING_MARGIN_RIGHT,
               views.bottom() - PAGING_MARGIN_BOTTOM + (PAGING_MARGIN_BOTTOM - next->height()) / 2);
    // The row keeps to one line with it; ShowPageButtons closes it up.
    for (QAbstractButton* button : qAsConst(m_lstPageButtons))
      button->move(button->x(), next->y());
  }
  const int nView = tbwContainer->currentIndex();
  ShowPageButtons(nView, m_pageRecords[qBound(0, nView, 4)].nTotal);
  if (nView == 0) {
    PlaceAfter(btnDelete, btnFullRender);
  } else if (nView == 2) {
    PlaceAfter(btnDelete, btnPause);
    PlaceAfter(btnClearDownloadTask, btnDelete);
    PlaceAfter(btnDownloadTaskSearch, btnClearDownloadTask);
  }
  AdjustTableSize(GetTableByView(nView));
  if (wgtLoading) {
    wgtLoading->setGeometry(tbwContainer->geometry());
    if (lblLoading)
      lblLoading->setGeometry((wgtLoading->width() - 70) / 2, (wgtLoading->height() - 70) / 2, 70, 70);
  }
}

namespace {

// A title the font or the window makes too wide for its column is elided;
// its tool tip holds the whole title.
void SetTitleTip(QTableWidget* table, int nColumn)
{
  if (QTableWidgetItem* item = table->horizontalHeaderItem(nColumn))
    item->setToolTip(item->text());
}

} // namespace

void VNZqClientPrivate::AdjustTableSize(QTableWidget* table)
{
  if (!table || !tbwContainer)
    return;
  table->setGeometry(table->x(), table->y(), tbwContainer->width() - 2, tbwContainer->height() - 90);
  const int nColumns = table->columnCount();
  if (nColumns <= 0)
    return;
  // Each column gets at least what its title needs, the rest of the width is
  // shared out equally; only when the titles together need more than the
  // table has are the columns shared in proportion to their titles.
  // The job names are the one text of the job list that varies in length:
  // its name column never gets less than an equal share and takes all the
  // spare width.
  QHeaderView* header = table->horizontalHeader();
  if (header)
    header->setTextElideMode(Qt::ElideRight);
  // What the columns can have: the table less its frame, its row numbers
  // and room for a vertical scroll bar (the last column stretches into it
  // when there is none), so that no column is pushed out of sight.
  int nWidth = table->width() - 2 * table->frameWidth();
  if (QHeaderView* rows = table->verticalHeader(); rows && !rows->isHidden())
    nWidth -= qMax(rows->width(), rows->sizeHint().width());
  if (table->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
    nWidth -= table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
  nWidth = qMax(nWidth, nColumns);
  const int nStretch = table == twtMyRender && nColumns > JOB_NAME_COLUMN ? JOB_NAME_COLUMN : -1;
  QVector<int> needs(nColumns, 0);
  int nNeeded = 0;
  for (int nColumn = 0; nColumn < nColumns; ++nColumn) {
    needs[nColumn] = header ? header->sectionSizeHint(nColumn) : 0;
    // A cell's buttons need their whole width as a title does.
    for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
      if (QWidget* cell = table->cellWidget(nRow, nColumn); cell && nColumn > 0)
        needs[nColumn] = qMax(needs[nColumn], cell->sizeHint().width());
    }
    if (nColumn == nStretch)
      needs[nColumn] = qMax(needs[nColumn], nWidth / nColumns);
    nNeeded += needs[nColumn];
  }
  if (nNeeded <= 0) {
    for (int nColumn = 0; nColumn < nColumns; ++nColumn) {
      table->setColumnWidth(nColumn, nWidth / nColumns);
      SetTitleTip(table, nColumn);
    }
    return;
  }
  if (nNeeded <= nWidth) {
    const int nSpare = nWidth - nNeeded;
    for (int nColumn = 0; nColumn < nColumns; ++nColumn) {
      if (nStretch >= 0)
        table->setColumnWidth(nColumn, needs[nColumn] + (nColumn == nStretch ? nSpare : 0));
      else
        table->setColumnWidth(nColumn, needs[nColumn] + nSpare / nColumns);
      SetTitleTip(table, nColumn);
    }
    return;
  }
  // The stretching column keeps its share; the others divide the rest.
  const int nKept = nStretch >= 0 ? needs[nStretch] : 0;
  for (int nColumn = 0; nColumn < nColumns; ++nColumn) {
    const int nColumnWidth = nColumn == nStretch
                                 ? nKept
                                 : int(qint64(nWidth - nKept) * needs[nColumn] / qMax(1, nNeeded - nKept));
    table->setColumnWidth(nColumn, nColumnWidth);
    SetTitleTip(table, nColumn);
  }
}

void VNZqClientPrivate::ResetDetailPage()
{
  PageRecord& record = m_pageRecords[3];
  record.nPages = 1;
  record.nCurrentPage = 1;
  record.nGroups = 1;
  record.nCurrentGroup = 1;
  record.nTotal = 0;
}

void VNZqClientPrivate::HideFrameButtons()
{
  for (QAbstractButton* button : {btnFrames, btnRefreshFrames, btnRestartFailedFrames, btnSkipFrame, btnResetFrame}) {
    if (button)
      button->hide();
  }
}
