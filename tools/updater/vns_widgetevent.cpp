/*
 * Drags a top-level window by remembering where the left button went down.
 */
#include "vns_widgetevent.h"

#include <QMouseEvent>
#include <QWidget>

VNWidgetEvent::VNWidgetEvent(QObject* parent)
    : QObject(parent)
{
}

bool VNWidgetEvent::eventFilter(QObject* watched, QEvent* event)
{
  auto* window = qobject_cast<QWidget*>(watched);
  if (window) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        // Measured from the frame corner because move() places the frame: press at (130, 90),
        // frame at (100, 50), offset (30, 40).
        m_pressOffset = mouse->globalPos() - window->frameGeometry().topLeft();
        m_bPressed = true;
      }
      break;
    }
    case QEvent::MouseMove:
      // A child's move() takes parent coordinates, so global ones would misplace it.
      if (m_bPressed && !window->parentWidget())
        window->move(static_cast<QMouseEvent*>(event)->globalPos() - m_pressOffset);
      break;
    case QEvent::MouseButtonRelease:
      m_bPressed = false;
      break;
    default:
      break;
    }
  }
  return QObject::eventFilter(watched, event);
}
