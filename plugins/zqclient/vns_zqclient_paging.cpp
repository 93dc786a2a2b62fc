// Paging: one page record per view and the nine page buttons they share.
#include "vns_zqclient_p.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDebug>
#include <QFontMetricsF>
#include <QtMath>
#include <QLabel>
#include <QTabWidget>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QVector>

namespace {

const int PAGE_ROWS = 20;
const int GROUP_PAGES = 5;
const int JOB_NAME_COLUMN = 1;
const int JOB_TIME_COLUMN = 2;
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
  // Worked out in 64 bits: a total near INT_MAX must not wrap to negative pages.
  const int nPages = nTotal <= 0 ? 1 : int((qint64(nTotal) + PAGE_ROWS - 1) / PAGE_ROWS);
  const int nGroups = int((qint64(nPages) + GROUP_PAGES - 1) / GROUP_PAGES);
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

bool VNZqClientPrivate::FitPageButtonTexts()
{
  bool bChanged = false;
  for (QAbstractButton* button : {btnPrePage, btnNextPage}) {
    if (!button)
      continue;
    // The width the form gives is the least, whatever the language.
    QVariant formWidth = button->property("formWidth");
    if (!formWidth.isValid()) {
      formWidth = button->width();
      button->setProperty("formWidth", formWidth);
    }
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const int nNeeded = button->fontMetrics().horizontalAdvance(button->text()) + button->width() - contents.width();
    const int nWidth = qMax(formWidth.toInt(), nNeeded);
    if (nWidth != button->width()) {
      button->resize(nWidth, button->height());
      bChanged = true;
    }
  }
  return bChanged;
}

void VNZqClientPrivate::RefitPageButtons()
{
  if (FitPageButtonTexts() && m_pMainForm && m_pMainForm->isVisible())
    AdjustPageButtons();
}

void VNZqClientPrivate::AdjustPageButtons()
{
  if (!m_pMainForm || !tbwContainer)
    return;
  FitPageButtonTexts();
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

// What a column's cells need to show their texts whole: the text, the
// margins an item view draws it within and the grid line.
int CellsWidth(const QTableWidget* table, int nColumn)
{
  const int nPadding = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) +
                       (table->showGrid() ? 1 : 0);
  const QFontMetricsF metrics(table->font());
  int nWidest = 0;
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    const QTableWidgetItem* item = table->item(nRow, nColumn);
    if (!item || item->text().isEmpty())
      continue;
    const QVariant font = item->data(Qt::FontRole);
    const qreal fText = font.isValid() ? QFontMetricsF(font.value<QFont>()).horizontalAdvance(item->text())
                                       : metrics.horizontalAdvance(item->text());
    nWidest = qMax(nWidest, qCeil(fText) + nPadding);
  }
  return nWidest;
}

// The job list's columns take exactly nWidth together, so that the table
// never scrolls sideways. Every column but the name needs what its cells
// show (a state, a cost, the frame counts, a time) and, in the first column,
// the job number clear of its row's check box on both sides, as the number
// is centred. The name takes the rest. Where the width is short, the name
// gives way first, down to an equal share; then the titles wider than their
// cells (elided, their tool tips hold them); then the name again, down to
// what its title needs; then the start time. Only then do the other cells
// give way, in proportion to what they need.
void SizeJobListColumns(QTableWidget* table, int nWidth)
{
  QHeaderView* header = table->horizontalHeader();
  const int nColumns = table->columnCount();
  // A section is never laid out narrower than this, whatever it is given.
  const int nMinimum = header->minimumSectionSize();
  QVector<int> wants(nColumns, 0);
  QVector<int> cells(nColumns, nMinimum);
  for (int nColumn = 0; nColumn < nColumns; ++nColumn) {
    if (nColumn == JOB_NAME_COLUMN)
      continue;
    int nCells = CellsWidth(table, nColumn);
    if (nColumn == 0 && nCells > 0) {
      int nBox = 0;
      for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
        if (const QWidget* box = table->cellWidget(nRow, 0))
          nBox = qMax(nBox, box->sizeHint().width());
      }
      nCells += 2 * nBox;
    }
    cells[nColumn] = qMax(nMinimum, nCells);
    wants[nColumn] = qMax(cells[nColumn], header->sectionSizeHint(nColumn));
  }
  const int nNameTitle = qMax(nMinimum, header->sectionSizeHint(JOB_NAME_COLUMN));
  const int nNameShare = qMax(nNameTitle, nWidth / nColumns);
  // How much wider than nWidth the columns are with the name at nName.
  auto over = [&](int nName) {
    int nSum = nName;
    for (int nColumn = 0; nColumn < nColumns; ++nColumn)
      nSum += nColumn == JOB_NAME_COLUMN ? 0 : wants[nColumn];
    return nSum - nWidth;
  };
  auto giveWay = [&](int nColumn, int nFloor, int nName) {
    wants[nColumn] -= qBound(0, over(nName), qMax(0, wants[nColumn] - nFloor));
  };
  // The titles, the one that is widest over its cells first.
  while (over(nNameShare) > 0) {
    int nWidest = -1;
    for (int nColumn = 0; nColumn < nColumns; ++nColumn) {
      if (nColumn != JOB_NAME_COLUMN && wants[nColumn] > cells[nColumn] &&
          (nWidest < 0 || wants[nColumn] - cells[nColumn] > wants[nWidest] - cells[nWidest]))
        nWidest = nColumn;
    }
    if (nWidest < 0)
      break;
    giveWay(nWidest, cells[nWidest], nNameShare);
  }
  giveWay(JOB_TIME_COLUMN, nMinimum, nNameTitle);
  if (const int nOver = over(nNameTitle); nOver > 0) {
    int nAbove = 0;
    for (int nColumn = 0; nColumn < nColumns; ++nColumn)
      nAbove += nColumn == JOB_NAME_COLUMN ? 0 : wants[nColumn] - nMinimum;
    const int nKept = qMax(0, nAbove - nOver);
    for (int nColumn = 0; nColumn < nColumns && nAbove > 0; ++nColumn) {
      if (nColumn != JOB_NAME_COLUMN)
        wants[nColumn] = nMinimum + int(qint64(wants[nColumn] - nMinimum) * nKept / nAbove);
    }
  }
  wants[JOB_NAME_COLUMN] = qMax(nMinimum, -over(0));
  for (int nColumn = 0; nColumn < nColumns; ++nColumn) {
    table->setColumnWidth(nColumn, wants[nColumn]);
    SetTitleTip(table, nColumn);
  }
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
  // table has are the columns shared in proportion to their titles. The job
  // list sizes its columns by their cells as well.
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
  if (table == twtMyRender && header && nColumns > JOB_TIME_COLUMN) {
    SizeJobListColumns(table, nWidth);
    return;
  }
  QVector<int> needs(nColumns, 0);
  int nNeeded = 0;
  for (int nColumn = 0; nColumn < nColumns; ++nColumn) {
    needs[nColumn] = header ? header->sectionSizeHint(nColumn) : 0;
    // A cell's buttons need their whole width as a title does.
    for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
      if (QWidget* cell = table->cellWidget(nRow, nColumn); cell && nColumn > 0)
        needs[nColumn] = qMax(needs[nColumn], cell->sizeHint().width());
    }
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
      table->setColumnWidth(nColumn, needs[nColumn] + nSpare / nColumns);
      SetTitleTip(table, nColumn);
    }
    return;
  }
  for (int nColumn = 0; nColumn < nColumns; ++nColumn) {
    table->setColumnWidth(nColumn, int(qint64(nWidth) * needs[nColumn] / nNeeded));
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
