#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include <functional>
#include <utility>

// Enter and Escape for a form that is a plain window, not a QDialog: Qt hands
// them to a dialog's default button and to its reject(), here to nobody.
// Watching the form, the filter sees the keys that reach it unhandled, as a
// dialog's own key handler would: what a control takes for itself (an open
// list, a line edit's completer, a push button that presses on Enter) stays
// with the control. Watching one control, it sees that control's keys first.
// Either action may be empty: that key is left alone.
class VNDialogKeys : public QObject
{
public:
  VNDialogKeys(QObject* watched, std::function<void()> fnEnter, std::function<void()> fnEscape)
    : QObject(watched), m_fnEnter(std::move(fnEnter)), m_fnEscape(std::move(fnEscape))
  {
    watched->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() != QEvent::KeyPress)
      return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // With a modifier the key means something else (Ctrl+Enter, Shift+Escape).
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier)
      return false;
    const std::function<void()>* action = nullptr;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
      action = &m_fnEnter;
    else if (key->key() == Qt::Key_Escape)
      action = &m_fnEscape;
    if (!action || !*action)
      return false;
    (*action)();
    return true;
  }

private:
  std::function<void()> m_fnEnter;
  std::function<void()> m_fnEscape;
};
