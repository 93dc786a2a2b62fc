#pragma once

#include "vns_baseinterface.h"

#include <QIcon>
#include <QVariantHash>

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
};

Q_DECLARE_INTERFACE(VNMessagboxInterface, "com.vns.messagebox")
