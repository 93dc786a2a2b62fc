#pragma once

#include <QObject>
#include <QPoint>

// Lets the user drag a window without a title bar by its background: the
// mouse events that reach the window itself (on its background, or passed on
// by a child that does not take them, such as a label) move it; a press on a
// button stays the button's. Never consumes an event.
class VNWidgetEvent : public QObject
{
  Q_OBJECT

public:
  explicit VNWidgetEvent(QObject* parent = nullptr);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QPoint m_pressOffset;
  bool m_bPressed = false;
};
