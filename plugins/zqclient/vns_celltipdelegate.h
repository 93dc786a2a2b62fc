#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;
class QFontMetricsF;

// The lists' cells as the style draws them, and their tool tips: a cell
// whose text does not show whole (a narrow column, a column the user made
// narrower, a text that grew since the columns were fitted) shows the whole
// text on hover, before whatever tool tip the cell holds.
class VNCellTipDelegate : public QStyledItemDelegate
{
  Q_OBJECT

public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // What a cell of view needs to show strText (and an icon) whole: the
  // text, the margins an item view draws it within and the grid line.
  static int CellWidth(const QAbstractItemView* view, const QString& strText, const QFont& font, bool bIcon);

  // A path too long for its cell gives way in its folders first, in the
  // middle of them, while the file name fits whole after "…/"; a shorter
  // cell shows its path's start and end.
  static QString ElidedPath(const QString& strPath, const QFontMetricsF& metrics, qreal rRoom);

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // The views that elide in the middle hold paths.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
