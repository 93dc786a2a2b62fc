#pragma once

#include "vns_baseinterface.h"

#include <QIcon>
#include <QVariantHash>

#include <functional>

class QWidget;

// The skinned message box. The buttons hash maps "btnMessageBox_1".."3" to
// captions; clicked receives the object name of the button that closed the box.
// Enter presses the leftmost button, where the keyboard starts, unless the
// hash's "default" names another of its buttons (a question whose "Ok"
// deletes names the one that keeps).
class VNMessagboxInterface : public QObject, public VNBaseInterface
{
  Q_OBJECT
  Q_INTERFACES(VNBaseInterface)

public:
  using QObject::QObject;

  virtual void ShowQueued(QString& strClicked, int nIconType, const QString& strTitle, const QString& strTheme,
                          const QIcon& icon, const QString& strMessage, const QVariantHash& hshButtons,
                          bool bAutoSize) = 0;
  virtual void ShowWithWarning(QString& strClicked, int nIconType, const QString& strTitle,
                               const QString& strTheme, const QIcon& icon, const QString& strMessage,
                               const QString& strWarning, const QVariantHash& hshButtons, bool bAutoSize) = 0;
  // As ShowQueued, for a box that keeps to the language: fnTexts gives the
  // buttons' captions as the buttons hash does and the message under
  // "message", in the language of the moment. A box that shows or waits
  // while the language changes is worded anew.
  virtual void ShowTranslated(QString& strClicked, int nIconType, const QIcon& icon,
                              const std::function<QVariantHash()>& fnTexts, bool bAutoSize) = 0;
  // The windows a box belongs to, the sign-in window and the main window:
  // a box is the child of the one the user sees, newest first, so that it
  // stands above it and comes to the front with it. A window is taken off
  // before it goes.
  virtual void AddOwner(QWidget* window) = 0;
  virtual void RemoveOwner(QWidget* window) = 0;
};

Q_DECLARE_INTERFACE(VNMessagboxInterface, "com.vns.messagebox")
