/*
 * Draws a check box whose label is shortened only while painting, so the stored text stays whole.
 */
#include "vns_namecheckbox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

VNNameCheckBox::VNNameCheckBox(const QString& strText, QWidget* parent)
  : QCheckBox(strText, parent)
{
}

QString VNNameCheckBox::ShownText() const
{
  QStyleOptionButton option;
  initStyleOption(&option);
  // The contents rect leaves out the indicator, so the name is measured against the room beside
  // it.
  const QRect label = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
  return fontMetrics().elidedText(text(), Qt::ElideRight, label.width());
}

void VNNameCheckBox::paintEvent(QPaintEvent* event)
{
  Q_UNUSED(event);
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text = ShownText();
  painter.drawControl(QStyle::CE_CheckBox, option);
}
