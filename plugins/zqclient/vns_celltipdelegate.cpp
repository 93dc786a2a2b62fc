#include "vns_celltipdelegate.h"

#include <QAbstractItemView>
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
  int nWidth = qCeil(QFontMetricsF(font).horizontalAdvance(strText)) +
               2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
               (table && table->showGrid() ? 1 : 0);
  if (bIcon)
    nWidth += view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view) + 4;
  return nWidth;
}

bool VNCellTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
  if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid())
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  const QString strText = index.data(Qt::DisplayRole).toString();
  const QVariant font = index.data(Qt::FontRole);
  const auto* table = qobject_cast<const QTableView*>(view);
  // The cell is its column less the grid line.
  const int nRoom = option.rect.width() + (table && table->showGrid() ? 1 : 0);
  const bool bIcon = !index.data(Qt::DecorationRole).isNull();
  if (CellWidth(view, strText, font.isValid() ? font.value<QFont>() : view->font(), bIcon) <= nRoom)
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  const QString strTip = index.data(Qt::ToolTipRole).toString();
  QString strShown = strText;
  if (strTip.contains(strText))
    strShown = strTip;
  else if (!strTip.isEmpty())
    strShown += QLatin1Char('\n') + strTip;
  QToolTip::showText(event->globalPos(), strShown, view->viewport(), option.rect);
  return true;
}
