#pragma once

#include "vns_global.h"

#include <QWidget>

// The main window object. It lives from the portal's instance to its release;
// the services it uses stay with the portal's service object.
class VNZqClientPrivate : public QWidget
{
  Q_OBJECT

public:
  VNZqClientPrivate();
  ~VNZqClientPrivate() override;

  static VNZqClientPrivate* GetInstance();

  // Builds the window once from the portal's start-up table; it stays
  // hidden until the UI loader asks for it.
  void Build(const VNParameters& properties);

public slots:
  void UpdateSettings();
  void ShowWindow(QString strAppKey);

private:
  bool m_bBuilt = false;
};
