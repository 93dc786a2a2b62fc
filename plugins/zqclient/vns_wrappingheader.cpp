#include "vns_wrappingheader.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFontMetricsF>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QtMath>

#include <algorithm>

namespace {

const QChar SLASH = QLatin1Char('/');

QString Title(const QHeaderView* header, int nSection)
{
  return header->model() ? header->model()->headerData(nSection, header->orientation()).toString() : QString();
}

// The room a title's text leaves in the label rect, as the header elides
// it: twice the header margin, and the sort mark where it sits beside the
// text.
int TextMargin(const QHeaderView* header, int nSection)
{
  QStyle* style = header->style();
  int nMargin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  if (header->isSortIndicatorShown() && header->sortIndicatorSection() == nSection &&
      (style->styleHint(QStyle::SH_Header_ArrowAlignment, nullptr, header) & Qt::AlignVCenter))
    nMargin += style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
  return nMargin;
}

qreal LineWidth(const QHeaderView* header, const QString& strLine)
{
  return QFontMetricsF(header->font()).horizontalAdvance(strLine);
}

// The title broken after a slash wherever the next part would not fit in
// rRoom; its parts keep their slashes at their ends.
QStringList BreakAfterSlashes(const QHeaderView* header, const QString& strTitle, qreal rRoom)
{
  QStringList lines;
  QString strLine;
  for (int nStart = 0; nStart < strTitle.size();) {
    const int nSlash = strTitle.indexOf(SLASH, nStart);
    const int nEnd = nSlash < 0 ? strTitle.size() : nSlash + 1;
    const QString strPart = strTitle.mid(nStart, nEnd - nStart);
    if (!strLine.isEmpty() && LineWidth(header, strLine + strPart) > rRoom) {
      lines << strLine;
      strLine.clear();
    }
    strLine += strPart;
    nStart = nEnd;
  }
  lines << strLine;
  return lines;
}

// The narrowest room the title shows whole in at most nLines lines: one of
// the widths of its runs of parts.
qreal NarrowestRoom(const QHeaderView* header, const QString& strTitle, int nLines)
{
  QVector<int> ends;
  for (int nSlash = strTitle.indexOf(SLASH); nSlash >= 0 && nSlash + 1 < strTitle.size();
       nSlash = strTitle.indexOf(SLASH, nSlash + 1))
    ends << nSlash + 1;
  ends << strTitle.size();
  QVector<qreal> rooms;
  for (int nFirst = -1; nFirst < ends.size() - 1; ++nFirst) {
    const int nStart = nFirst < 0 ? 0 : ends.at(nFirst);
    for (int nLast = nFirst + 1; nLast < ends.size(); ++nLast)
      rooms << LineWidth(header, strTitle.mid(nStart, ends.at(nLast) - nStart));
  }
  std::sort(rooms.begin(), rooms.end());
  for (qreal rRoom : qAsConst(rooms)) {
    if (BreakAfterSlashes(header, strTitle, rRoom).size() <= nLines)
      return rRoom;
  }
  return LineWidth(header, strTitle);
}

} // namespace

VNWrappingHeader::VNWrappingHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
  // As a table's own header, but for its highlight: the lists select whole
  // rows, so every section would hold the selection and every title turn
  // bold, and wider than its column was sized for, whenever a row is
  // selected.
  setSectionsClickable(true);
  setHighlightSections(false);
}

// The header elides a title to the style's label rect (its style sheet's
// border taken off) less the header margins, in its own font; its size hint
// counts the margins once and measures in bold. Bold is wider for Latin
// titles, which hides the difference, but the fallback font of Chinese
// titles has no bold face, so their hint falls short of the label.
int VNWrappingHeader::TitleWidth(const QHeaderView* header, int nSection, int nLines)
{
  const int nHint = header->sectionSizeHint(nSection);
  const QString strText = Title(header, nSection);
  if (strText.isEmpty())
    return nHint;
  QStyle* style = header->style();
  QStyleOptionHeader option;
  option.initFrom(header);
  option.state |= QStyle::State_Horizontal;
  option.orientation = Qt::Horizontal;
  option.section = nSection;
  if (header->isSortIndicatorShown() && header->sortIndicatorSection() == nSection)
    option.sortIndicator = QStyleOptionHeader::SortDown;
  // The label's inset does not depend on the section's width.
  option.rect = QRect(0, 0, 1000, qMax(header->height(), 1));
  const int nInset = option.rect.width() - style->subElementRect(QStyle::SE_HeaderLabel, &option, header).width() +
                     TextMargin(header, nSection);
  const int nOneLine = qMax(nHint, qCeil(QFontMetricsF(header->font()).horizontalAdvance(strText)) + nInset);
  if (nLines <= 1)
    return nOneLine;
  return qMin(nOneLine, qCeil(NarrowestRoom(header, strText, nLines)) + nInset);
}

QSize VNWrappingHeader::sizeHint() const
{
  QSize size = QHeaderView::sizeHint();
  int nLines = 1;
  for (int nSection = 0; nSection < count(); ++nSection) {
    if (!isSectionHidden(nSection))
      nLines = qMax(nLines, TitleLines(nSection, sectionSize(nSection), 0).size());
  }
  size.rheight() += (nLines - 1) * fontMetrics().lineSpacing();
  return size;
}

QStringList VNWrappingHeader::TitleLines(int nSection, int nWidth, int nHeight) const
{
  const QString strTitle = Title(this, nSection);
  if (orientation() != Qt::Horizontal || !strTitle.contains(SLASH) ||
      !model()->headerData(nSection, orientation(), Qt::DecorationRole).isNull())
    return {};
  const QStyleOptionHeader option = SectionOption(nSection, QRect(0, 0, nWidth, qMax(nHeight, height())));
  const QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
  const qreal rRoom = label.width() - TextMargin(this, nSection);
  // On one line the header draws it itself.
  if (QFontMetricsF(font()).horizontalAdvance(strTitle) <= rRoom)
    return {};
  const QStringList lines = BreakAfterSlashes(this, strTitle, rRoom);
  if (lines.size() > MAX_TITLE_LINES)
    return {};
  for (const QString& strLine : lines) {
    if (LineWidth(this, strLine) > rRoom)
      return {};
  }
  if (nHeight > 0 && (lines.size() - 1) * fontMetrics().lineSpacing() + fontMetrics().height() > label.height())
    return {};
  return lines;
}

QStyleOptionHeader VNWrappingHeader::SectionOption(int nSection, const QRect& rect) const
{
  QStyleOptionHeader option;
  initStyleOption(&option);
  option.rect = rect;
  option.section = nSection;
  if (isEnabled())
    option.state |= QStyle::State_Enabled;
  if (window()->isActiveWindow())
    option.state |= QStyle::State_Active;
  QItemSelectionModel* selection = selectionModel();
  const auto selected = [&](int nVisual) {
    return selection && nVisual >= 0 && nVisual < count() &&
           selection->isColumnSelected(logicalIndex(nVisual), rootIndex());
  };
  if (sectionsClickable()) {
    const bool bOver = viewport()->underMouse() && logicalIndexAt(viewport()->mapFromGlobal(QCursor::pos())) == nSection;
    if (bOver)
      option.state |= QStyle::State_MouseOver;
    if (bOver && (QApplication::mouseButtons() & Qt::LeftButton)) {
      option.state |= QStyle::State_Sunken;
    } else if (highlightSections() && selection) {
      if (selection->columnIntersectsSelection(nSection, rootIndex()))
        option.state |= QStyle::State_On;
      if (selected(visualIndex(nSection)))
        option.state |= QStyle::State_Sunken;
    }
  }
  if (isSortIndicatorShown() && sortIndicatorSection() == nSection)
    option.sortIndicator =
        sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown : QStyleOptionHeader::SortUp;
  const QVariant alignment = model()->headerData(nSection, orientation(), Qt::TextAlignmentRole);
  option.textAlignment = alignment.isValid() ? Qt::Alignment(alignment.toInt()) : defaultAlignment();
  option.iconAlignment = Qt::AlignVCenter;
  const QVariant foreground = model()->headerData(nSection, orientation(), Qt::ForegroundRole);
  if (foreground.canConvert<QBrush>())
    option.palette.setBrush(QPalette::ButtonText, qvariant_cast<QBrush>(foreground));
  const QVariant background = model()->headerData(nSection, orientation(), Qt::BackgroundRole);
  if (background.canConvert<QBrush>()) {
    option.palette.setBrush(QPalette::Button, qvariant_cast<QBrush>(background));
    option.palette.setBrush(QPalette::Window, qvariant_cast<QBrush>(background));
  }
  // Where the section stands among the shown ones, and its neighbours'
  // selection.
  const int nVisual = visualIndex(nSection);
  int nPrevious = nVisual - 1;
  while (nPrevious >= 0 && isSectionHidden(logicalIndex(nPrevious)))
    --nPrevious;
  int nNext = nVisual + 1;
  while (nNext < count() && isSectionHidden(logicalIndex(nNext)))
    ++nNext;
  const bool bFirst = nPrevious < 0;
  const bool bLast = nNext >= count();
  option.position = bFirst && bLast ? QStyleOptionHeader::OnlyOneSection
                    : bFirst        ? QStyleOptionHeader::Beginning
                    : bLast         ? QStyleOptionHeader::End
                                    : QStyleOptionHeader::Middle;
  const bool bPreviousSelected = selected(nPrevious);
  const bool bNextSelected = selected(nNext);
  option.selectedPosition = bPreviousSelected && bNextSelected ? QStyleOptionHeader::NextAndPreviousAreSelected
                            : bPreviousSelected                ? QStyleOptionHeader::PreviousIsSelected
                            : bNextSelected                    ? QStyleOptionHeader::NextIsSelected
                                                               : QStyleOptionHeader::NotAdjacent;
  return option;
}

void VNWrappingHeader::paintSection(QPainter* painter, const QRect& rect, int nSection) const
{
  const QStringList lines = rect.isValid() ? TitleLines(nSection, rect.width(), rect.height()) : QStringList();
  if (lines.isEmpty()) {
    QHeaderView::paintSection(painter, rect, nSection);
    return;
  }
  QStyleOptionHeader option = SectionOption(nSection, rect);
  option.text = lines.join(QLatin1Char('\n'));
  const QPointF origin = painter->brushOrigin();
  if (model()->headerData(nSection, orientation(), Qt::BackgroundRole).canConvert<QBrush>())
    painter->setBrushOrigin(rect.topLeft());
  style()->drawControl(QStyle::CE_Header, &option, painter, this);
  painter->setBrushOrigin(origin);
}
