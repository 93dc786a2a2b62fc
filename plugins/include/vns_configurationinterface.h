#pragma once

#include "vns_baseinterface.h"

#include <QString>

// The settings window's service: the main window shows it, asks it for the
// installed version and hands it finished downloads for the finish sound.
// The operations are slots so that the main window can connect them by name.
class VNConfigurationInterface : public QObject, public VNBaseInterface
{
  Q_OBJECT
  Q_INTERFACES(VNBaseInterface)

public:
  using QObject::QObject;

signals:
  // Asks the main window to change its window state ("ZAZivido Dize":
  // the settings window was minimised).
  void showClient(QString strKey);

public slots:
  virtual void ShowConf() = 0;
  virtual void Finish(QString strFile) = 0;
  virtual QString GetCurrentVersion() = 0;
};

Q_DECLARE_INTERFACE(VNConfigurationInterface, "com.vns.configuration")
