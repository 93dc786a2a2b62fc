#pragma once

#include <QObject>

// Swallows every event of the widget it filters: the loading overlay takes
// no input while a reply is awaited.
class VNMouseMoveEvent : public QObject
{
  Q_OBJECT

public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* obj, QEvent* event) override
  {
    Q_UNUSED(obj);
    Q_UNUSED(event);
    return true;
  }
};
