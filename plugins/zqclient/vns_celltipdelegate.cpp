/*
 * Draws cells whose long paths are cut in the middle with the file name kept, and shows the full
 * text as a tool tip when a cell is too narrow for it. Painting cuts to the style's text
 * rectangle, while the tip compares the needed width with the cell. Both count the focus margin
 * plus a pixel on each side, so a change to one must be made to the other.
 */
#include "vns_celltipdelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QTableView>
#include <QToolTip>
#include <QtMath>

int VNCellTipDelegate::CellWidth(const QAbstractItemView* view, const QString& strText, const QFont& font, bool bIcon)
{
  if (strText.isEmpty())
    return 0;
  const auto* table = qobject_cast<const QTableView*>(view);
  // Rounded up so that a fraction of a pixel counts as too wide. A text of 80.3 with margin 2 and
  // a grid needs 81 + 6 + 1 = 88.
  int nWidth = qCeil(QFontMetricsF(font).horizontalAdvance(strText)) +
               2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
               (table && table->showGrid() ? 1 : 0);
  if (bIcon)
    nWidth += view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view) + 4;
  return nWidth;
}

QString VNCellTipDelegate::ElidedPath(const QString& strPath, const QFontMetricsF& metrics, qreal rRoom)
{
  if (metrics.horizontalAdvance(strPath) <= rRoom)
    return strPath;
  const int nSlash = qMax(strPath.lastIndexOf(QLatin1Char('/')), strPath.lastIndexOf(QLatin1Char('\\')));
  // A slash at the very start leaves no folders and one at the end leaves no name; both fall
  // through to plain cutting.
  if (nSlash > 0 && nSlash + 1 < strPath.size()) {
    // The name with its slash, after what the folders keep ("…" at least).
    const QString strName = strPath.mid(nSlash);
    // With room 100 and a name of 60, the folders get 40. A name of 95 leaves 5, and if "…" is
    // wider than that the whole path is cut in the middle.
    const qreal rFolders = rRoom - metrics.horizontalAdvance(strName);
    if (rFolders >= metrics.horizontalAdvance(QChar(0x2026)))
      return metrics.elidedText(strPath.left(nSlash), Qt::ElideMiddle, rFolders) + strName;
  }
  return metrics.elidedText(strPath, Qt::ElideMiddle, rRoom);
}

void VNCellTipDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
  QStyleOptionViewItem shown = option;
  initStyleOption(&shown, index);
  QStyle* style = shown.widget ? shown.widget->style() : QApplication::style();
  if (shown.textElideMode == Qt::ElideMiddle && !shown.text.isEmpty()) {
    // The style draws the text within its rect less the focus frame's
    // margin and a pixel on each side.
    const int nMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, shown.widget) + 1;
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &shown, shown.widget);
    shown.text = ElidedPath(shown.text, QFontMetricsF(shown.font), text.width() - 2 * nMargin);
  }
  // Drawn directly because the base paint() would initialise the option again and restore the
  // uncut text.
  style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, shown.widget);
}

bool VNCellTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
  if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid())
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  const QString strText = index.data(Qt::DisplayRole).toString();
  const QVariant font = index.data(Qt::FontRole);
  // CellWidth counts the grid line, so it is added here too: an 87 pixel cell with a grid has room
  // for a needed width of 88.
  const auto* table = qobject_cast<const QTableView*>(view);
  // The cell is its column less the grid line.
  const int nRoom = option.rect.width() + (table && table->showGrid() ? 1 : 0);
  const bool bIcon = !index.data(Qt::DecorationRole).isNull();
  if (CellWidth(view, strText, font.isValid() ? font.value<QFont>() : view->font(), bIcon) <= nRoom)
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  const QString strTip = index.data(Qt::ToolTipRole).toString();
  // A tip that already contains the text is shown alone; another tip goes on a line below it.
  QString strShown = strText;
  if (strTip.contains(strText))
    strShown = strTip;
  else if (!strTip.isEmpty())
    strShown += QLatin1Char('\n') + strTip;
  // The rectangle makes the tip vanish once the mouse leaves the cell.
  QToolTip::showText(event->globalPos(), strShown, view->viewport(), option.rect);
  return true;
}
