#pragma once

#include <QRect>
#include <QScreen>
#include <QWidget>

// Centres the window over the one it was opened from, or on its screen when
// there is none, and keeps it whole on that screen. Without a window manager
// (or with one that leaves placement to the program) a new window would
// otherwise open in the screen's corner.
inline void VNPlaceOver(QWidget* window, const QWidget* owner)
{
  if (owner && (owner == window || !owner->isVisible() || owner->isMinimized()))
    owner = nullptr;
  const QScreen* screen = owner ? owner->screen() : window->screen();
  if (!screen)
    return;
  const QRect available = screen->availableGeometry();
  QRect frame = window->frameGeometry();
  frame.moveCenter(owner ? owner->frameGeometry().center() : available.center());
  frame.moveLeft(qBound(available.left(), frame.left(), qMax(available.left(), available.right() + 1 - frame.width())));
  frame.moveTop(qBound(available.top(), frame.top(), qMax(available.top(), available.bottom() + 1 - frame.height())));
  window->move(frame.topLeft());
}
