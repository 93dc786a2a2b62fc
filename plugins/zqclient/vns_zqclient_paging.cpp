// Paging: one page record per view and the nine page buttons they share.
#include "vns_zqclient_p.h"
#include "vns_celltipdelegate.h"
#include "vns_wrappingheader.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDebug>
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
const int SCENE_FILE_COLUMN = 4;
// Room below a table for the page buttons, and their distance from the
// bottom right corner of the views.
const int PAGING_MARGIN_BOTTOM = 44;
const int PAGING_MARGIN_RIGHT = 12;
// Room between the check-all box and the first title's text.
const int CHECK_ALL_GAP = 4;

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
  ShowJobOfView(nView);
  ForgetColumnWidths(GetTableByView(nView));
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

// What one cell needs to show its text (and icon) whole.
int CellWidth(const QTableWidget* table, const QTableWidgetItem* item)
{
  if (!item)
    return 0;
  const QVariant font = item->data(Qt::FontRole);
  return VNCellTipDelegate::CellWidth(table, item->text(), font.isValid() ? font.value<QFont>() : table->font(),
                                      !item->icon().isNull());
}

// What a path column needs to show each cell's file name whole after "…/",
// as the cells draw a path that does not fit.
int FileNamesWidth(const QTableWidget* table, int nColumn)
{
  int nWidest = 0;
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    const QTableWidgetItem* item = table->item(nRow, nColumn);
    const QString strPath = item ? item->text() : QString();
    const int nSlash = qMax(strPath.lastIndexOf(QLatin1Char('/')), strPath.lastIndexOf(QLatin1Char('\\')));
    if (nSlash < 0)
      continue;
    const QVariant font = item->data(Qt::FontRole);
    nWidest = qMax(nWidest, VNCellTipDelegate::CellWidth(table, QChar(0x2026) + strPath.mid(nSlash),
                                                         font.isValid() ? font.value<QFont>() : table->font(), false));
  }
  return nWidest;
}

// What a path column needs to show each cell's path by its first and last
// few characters ("/output…01.exr"), as the cells draw a path that does not
// fit: enough to tell the folders and the frames apart.
int PathEndsWidth(const QTableWidget* table, int nColumn)
{
  const int nEnd = 6;
  int nWidest = 0;
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    const QTableWidgetItem* item = table->item(nRow, nColumn);
    QString strText = item ? item->text() : QString();
    if (strText.size() > 2 * nEnd + 1)
      strText = strText.left(nEnd) + QChar(0x2026) + strText.right(nEnd);
    const QVariant font = item ? item->data(Qt::FontRole) : QVariant();
    nWidest = qMax(nWidest, VNCellTipDelegate::CellWidth(table, strText,
                                                         font.isValid() ? font.value<QFont>() : table->font(), false));
  }
  return nWidest;
}

// What a column's cells need to show whole: their texts, their widgets (a
// row's buttons, its check box with the name) and, where a row's check box
// sits beside a centred number, the number clear of the box on both sides.
int CellsWidth(const QTableWidget* table, int nColumn)
{
  int nWidest = 0;
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    int nCell = CellWidth(table, table->item(nRow, nColumn));
    if (const QWidget* widget = table->cellWidget(nRow, nColumn)) {
      const auto* box = qobject_cast<const QCheckBox*>(widget);
      if (box && box->text().isEmpty()) {
        if (nCell > 0)
          nCell += 2 * box->sizeHint().width();
      } else {
        // A progress bar fills what it is given; a box's name is text. The
        // widget gets the cell less its grid line.
        nCell = qMax(nCell, (box ? box->sizeHint().width() : widget->minimumSizeHint().width()) +
                                (table->showGrid() ? 1 : 0));
      }
    }
    nWidest = qMax(nWidest, nCell);
  }
  return nWidest;
}

// The width each of the columns gets when they share nLeft as evenly as
// their needs allow: one that needs less keeps its need, one whose title
// needs more keeps its title, the others take the same width. What does not
// divide evenly goes to the columns to keep whole longest. Empty when even
// the titles do not fit.
QVector<int> EvenShares(const QVector<int>& flexible, const QVector<int>& natural, const QVector<int>& floors, int nLeft)
{
  auto width = [&](int nColumn, int nLevel) { return qMax(floors[nColumn], qMin(natural[nColumn], nLevel)); };
  auto total = [&](int nLevel) {
    int nSum = 0;
    for (int nColumn : flexible)
      nSum += width(nColumn, nLevel);
    return nSum;
  };
  if (total(0) > nLeft)
    return {};
  // The widest level at which they fit.
  int nLow = 0;
  int nHigh = nLeft;
  while (nLow < nHigh) {
    const int nMid = nLow + (nHigh - nLow + 1) / 2;
    if (total(nMid) <= nLeft)
      nLow = nMid;
    else
      nHigh = nMid - 1;
  }
  QVector<int> shares;
  int nSpare = nLeft - total(nLow);
  for (int nColumn : flexible) {
    const int nWidth = width(nColumn, nLow);
    const int nMore = nSpare > 0 && nWidth < natural[nColumn] ? 1 : 0;
    shares << nWidth + nMore;
    nSpare -= nMore;
  }
  return shares;
}

// The free-text columns share nLeft: each gets what its cells need while
// they fit, the spare shared equally. When they do not, the last of them
// gives way first, down to what its title needs, then the one before it;
// so a job's name stays whole while its long folder is cut. But a name that
// leaves the others less than half an even share each, where a path shows
// its first and last letters alone, is cut too: then they share evenly.
// Only then do they give way to their least.
void ShareOut(QVector<int>& widths, const QVector<int>& flexible, const QVector<int>& natural,
              const QVector<int>& floors, const QVector<int>& least, int nLeft)
{
  int nOver = -nLeft;
  for (int nColumn : flexible) {
    widths[nColumn] = natural[nColumn];
    nOver += natural[nColumn];
  }
  if (nOver <= 0) {
    const int nCount = flexible.size();
    for (int i = 0; i < nCount; ++i)
      widths[flexible[i]] += -nOver / nCount + (i == nCount - 1 ? -nOver % nCount : 0);
    return;
  }
  for (const QVector<int>& floor : {floors, least}) {
    for (int i = flexible.size() - 1; i >= 0 && nOver > 0; --i) {
      const int nCut = qBound(0, nOver, widths[flexible[i]] - floor[flexible[i]]);
      widths[flexible[i]] -= nCut;
      nOver -= nCut;
    }
  }
  const int nHalfShare = nLeft / flexible.size() / 2;
  bool bStarved = false;
  for (int i = 1; i < flexible.size(); ++i)
    bStarved = bStarved || widths[flexible[i]] < qMin(natural[flexible[i]], nHalfShare);
  if (!bStarved)
    return;
  const QVector<int> shares = EvenShares(flexible, natural, floors, nLeft);
  for (int i = 0; i < shares.size(); ++i)
    widths[flexible[i]] = shares[i];
}

// The columns take exactly nWidth together, so that the table never scrolls
// sideways. Every column but the free-text ones needs what its cells show
// (a state, a number, a time, a speed) and its title. The free-text
// columns take the rest. Where the width is short, they give way first,
// down to an equal share each; then the titles wider than their cells, in
// lines first where they break after a slash, then elided (their tool tips
// hold them); then the free-text columns again,
// down to what their titles need; then the time column, where there is one;
// then the free-text columns to their least, titles and all. Only then do
// the other cells give way, in proportion to what they need.
//
// nFirstInset is the room the check-all box takes at the left of the first
// title: the title is centred, so its column needs that room on both sides.
// The file names of nPathColumn, where there is one, are part of its least:
// its folders give way, the names stay whole while a state is cut.
// nNameColumn, where there is one, holds file names: they keep whole what
// of the free-text columns' room the paths beside them can spare while
// each still shows its first and last characters, and a column with
// nothing to show (the speeds of files not under way) lends its room to
// them, down to the least section, its title elided: a name is worth more
// than the title of an empty column.
void SizeColumns(QTableWidget* table, int nWidth, const QVector<int>& flexible, int nTimeColumn, int nFirstInset,
                 int nPathColumn = -1, int nNameColumn = -1)
{
  QHeaderView* header = table->horizontalHeader();
  const int nColumns = table->columnCount();
  // A section is never laid out narrower than this, whatever it is given.
  const int nMinimum = header->minimumSectionSize();
  // A hidden header's titles need no room.
  auto title = [&](int nColumn, int nLines = 1) {
    return header->isHidden() ? nMinimum
                              : qMax(nMinimum, VNWrappingHeader::TitleWidth(header, nColumn, nLines) +
                                                   (nColumn == 0 ? 2 * nFirstInset : 0));
  };
  QVector<int> wants(nColumns, 0);
  QVector<int> cells(nColumns, nMinimum);
  QVector<int> natural(nColumns, 0);
  QVector<int> floors(nColumns, nMinimum);
  QVector<int> least(nColumns, nMinimum);
  if (nPathColumn >= 0 && nPathColumn < nColumns && flexible.contains(nPathColumn))
    least[nPathColumn] = qMax(nMinimum, FileNamesWidth(table, nPathColumn));
  int nFlexShares = 0;
  int nFlexTitles = 0;
  int nFlexLeast = 0;
  for (int nColumn = 0; nColumn < nColumns; ++nColumn) {
    cells[nColumn] = qMax(nMinimum, CellsWidth(table, nColumn));
    if (flexible.contains(nColumn)) {
      natural[nColumn] = qMax(cells[nColumn], title(nColumn));
      floors[nColumn] = qMax(title(nColumn), least[nColumn]);
      nFlexTitles += floors[nColumn];
      nFlexLeast += least[nColumn];
      nFlexShares += qMax(floors[nColumn], qMin(natural[nColumn], nWidth / nColumns));
    } else {
      wants[nColumn] = qMax(cells[nColumn], title(nColumn));
    }
  }
  // How much wider than nWidth the columns are with the free-text ones at nFlex.
  auto over = [&](int nFlex) {
    int nSum = nFlex;
    for (int nColumn = 0; nColumn < nColumns; ++nColumn)
      nSum += flexible.contains(nColumn) ? 0 : wants[nColumn];
    return nSum - nWidth;
  };
  auto giveWay = [&](int nColumn, int nFloor, int nFlex) {
    wants[nColumn] -= qBound(0, over(nFlex), qMax(0, wants[nColumn] - nFloor));
  };
  // The titles, the one that is widest over what it keeps first: in two
  // lines, then in more, whole, and only then elided.
  QVector<QVector<int>> steps;
  for (int nLines = 2; nLines <= VNWrappingHeader::MAX_TITLE_LINES; ++nLines) {
    QVector<int> wrapped(nColumns, 0);
    for (int nColumn = 0; nColumn < nColumns; ++nColumn)
      wrapped[nColumn] = qMax(cells[nColumn], title(nColumn, nLines));
    steps << wrapped;
  }
  steps << cells;
  for (const QVector<int>& kept : qAsConst(steps)) {
    while (over(nFlexShares) > 0) {
      int nWidest = -1;
      for (int nColumn = 0; nColumn < nColumns; ++nColumn) {
        if (!flexible.contains(nColumn) && wants[nColumn] > kept[nColumn] &&
            (nWidest < 0 || wants[nColumn] - kept[nColumn] > wants[nWidest] - kept[nWidest]))
          nWidest = nColumn;
      }
      if (nWidest < 0)
        break;
      giveWay(nWidest, kept[nWidest], nFlexShares);
    }
  }
  if (nTimeColumn >= 0 && nTimeColumn < nColumns && !flexible.contains(nTimeColumn))
    giveWay(nTimeColumn, nMinimum, nFlexTitles);
  // The free-text columns give way to their least before a state or a
  // number is cut.
  if (const int nOver = over(nFlexLeast); nOver > 0) {
    int nAbove = 0;
    for (int nColumn = 0; nColumn < nColumns; ++nColumn)
      nAbove += flexible.contains(nColumn) ? 0 : wants[nColumn] - nMinimum;
    const int nKept = qMax(0, nAbove - nOver);
    for (int nColumn = 0; nColumn < nColumns && nAbove > 0; ++nColumn) {
      if (!flexible.contains(nColumn))
        wants[nColumn] = nMinimum + int(qint64(wants[nColumn] - nMinimum) * nKept / nAbove);
    }
  }
  const int nLeft = -over(0);
  // What the columns with nothing to show can lend the file names.
  QVector<int> empty;
  int nLendable = 0;
  if (nNameColumn >= 0 && flexible.contains(nNameColumn) && table->rowCount() > 0) {
    for (int nColumn = 0; nColumn < nColumns; ++nColumn) {
      if (!flexible.contains(nColumn) && CellsWidth(table, nColumn) == 0) {
        empty << nColumn;
        nLendable += qMax(0, wants[nColumn] - nMinimum);
      }
    }
    int nPaths = 0;
    for (int nColumn : flexible)
      nPaths += nColumn == nNameColumn ? 0 : PathEndsWidth(table, nColumn);
    const int nSpared = qMax(nLeft, nFlexLeast) - nPaths;
    least[nNameColumn] = qMax(least[nNameColumn], qMin(natural[nNameColumn], nSpared));
    floors[nNameColumn] = qMax(floors[nNameColumn], least[nNameColumn]);
  }
  if (!flexible.isEmpty()) {
    ShareOut(wants, flexible, natural, floors, least, qMax(nLeft, nFlexLeast));
  } else if (nLeft > 0) {
    for (int nColumn = 0; nColumn < nColumns; ++nColumn)
      wants[nColumn] += nLeft / nColumns;
  }
  for (int nColumn : qAsConst(empty)) {
    const int nLent = qBound(0, natural[nNameColumn] - wants[nNameColumn], wants[nColumn] - nMinimum);
    wants[nColumn] -= nLent;
    wants[nNameColumn] += nLent;
  }
  for (int nColumn = 0; nColumn < nColumns; ++nColumn) {
    table->setColumnWidth(nColumn, wants[nColumn]);
    SetTitleTip(table, nColumn);
  }
  // A cell that does not show whole holds its text as a tool tip.
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    for (int nColumn = 0; nColumn < nColumns; ++nColumn) {
      QTableWidgetItem* item = table->item(nRow, nColumn);
      if (item && item->toolTip().isEmpty() && CellWidth(table, item) > wants[nColumn])
        item->setToolTip(item->text());
    }
  }
}

} // namespace

// The columns that hold free text in each table, the one to keep whole
// longest first: they give way before the others, paths before names. The
// upload list's warnings are not among them: their cells hold a few words
// of state (what a submit waits for), a speed, an icon or the row's buttons,
// the warnings themselves are in the tool tips. The job detail (four
// columns, no titles) pairs labels with values.
QVector<int> VNZqClientPrivate::FreeTextColumns(QTableWidget* table) const
{
  if (table == twtMyRender)
    return {JOB_NAME_COLUMN};
  if (table == twtLocalTask)
    return {0, 4};
  if (table == twtDownloadTask)
    return {1, 2};
  if (table == twtDownload)
    return {0, 2, 1};
  if (table == twtTaksDetails && table->columnCount() == 4)
    return {1, 3};
  return {};
}

void VNZqClientPrivate::HandleSectionResized(int nSection, int nOldSize, int nNewSize)
{
  Q_UNUSED(nOldSize);
  Q_UNUSED(nNewSize);
  auto* header = qobject_cast<QHeaderView*>(sender());
  auto* table = header ? qobject_cast<QTableWidget*>(header->parentWidget()) : nullptr;
  // Sections also resize when the header's style changes or the last one
  // stretches into the width the others leave: only one before the last,
  // while the header is pressed, is one a user has dragged.
  if (!table || m_bSizingColumns || header != m_pPressedHeader || nSection >= header->count() - 1)
    return;
  m_hashUserSized.insert(table, table->columnCount());
}

void VNZqClientPrivate::ForgetColumnWidths(QTableWidget* table)
{
  m_hashUserSized.remove(table);
}

void VNZqClientPrivate::AdjustTableSize(QTableWidget* table)
{
  if (!table || !tbwContainer)
    return;
  table->setGeometry(table->x(), table->y(), tbwContainer->width() - 2, tbwContainer->height() - 90);
  if (tbwContainer->currentIndex() >= 0 && table == GetTableByView(tbwContainer->currentIndex()))
    MoveCheckAll(m_arrCheckAllX[qBound(0, tbwContainer->currentIndex(), 4)]);
  const int nColumns = table->columnCount();
  // Widths a user gave the columns stay until the view changes or the
  // window is resized: a refill (the job list every few seconds) keeps them.
  // A table laid out anew (the job detail after its frames) is sized anew.
  if (nColumns <= 0 || m_hashUserSized.value(table, -1) == nColumns)
    return;
  m_hashUserSized.remove(table);
  QHeaderView* header = table->horizontalHeader();
  if (!header)
    return;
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
  // The check-all box shows on every view but the downloaded files.
  const int nInset = m_pCheckAll && table != twtDownload ? m_nBaseX + m_pCheckAll->width() + CHECK_ALL_GAP : 0;
  m_bSizingColumns = true;
  SizeColumns(table, nWidth, FreeTextColumns(table), table == twtMyRender ? JOB_TIME_COLUMN : -1, nInset,
              table == twtLocalTask ? SCENE_FILE_COLUMN : -1, table == twtDownload ? 0 : -1);
  m_bSizingColumns = false;
}

// A refresh changes a row's state, times and speed in place: a state that
// grew longer or a time that came with the end of a task may need more
// room than the columns were given for the texts they had then.
void VNZqClientPrivate::RefitColumns(QTableWidget* table)
{
  if (!table || m_hashUserSized.value(table, -1) == table->columnCount())
    return;
  const QVector<int> flexible = FreeTextColumns(table);
  for (int nColumn = 0; nColumn < table->columnCount(); ++nColumn) {
    if (!flexible.contains(nColumn) && CellsWidth(table, nColumn) > table->columnWidth(nColumn)) {
      AdjustTableSize(table);
      return;
    }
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
