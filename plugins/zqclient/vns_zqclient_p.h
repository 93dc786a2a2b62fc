#pragma once

#include "vns_global.h"

#include <QWidget>

class ctkPluginContext;
class VNLoggerInterface;
class VNMessagboxInterface;
class VNPreviewerInterface;
class VNSettingsInterface;
class VNUiLoaderInterface;

// The main window object. It holds what the portal attached, for the window
// and its dialogs, until it is deleted.
class VNZqClientPrivate : public QWidget
{
  Q_OBJECT

public:
  VNZqClientPrivate();
  ~VNZqClientPrivate() override;

  static VNZqClientPrivate* GetInstance();

  // Builds the window once; it stays hidden until the UI loader asks for it.
  void Build();

  ctkPluginContext* m_pContext = nullptr;
  VNParameters m_properties;
  VNSettingsInterface* m_pSettings = nullptr;
  int m_nMainHandle = -1;
  int m_nUsersHandle = -1;
  VNLoggerInterface* m_pLogger = nullptr;
  VNUiLoaderInterface* m_pUiLoader = nullptr;
  VNMessagboxInterface* m_pMessagebox = nullptr;
  int m_nMessageboxInstance = -1;
  VNPreviewerInterface* m_pPreviewer = nullptr;
  int m_nPreviewerInstance = -1;

public slots:
  void UpdateSettings();
  void ShowWindow(QString strAppKey);

private:
  bool m_bBuilt = false;
};
