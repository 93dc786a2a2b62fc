/*
 * Declares the Qt plugin class that owns the framework, the folder watcher and the state shared by
 * loading and launching. Its slots are connected by name, so their signatures must match the
 * strings used in Init and Uninit.
 */
#pragma once

#include "vns_controllerinterface.h"

#include <ctkPluginEvent.h>
#include <ctkPluginFramework.h>
#include <ctkPluginFrameworkEvent.h>
#include <ctkPluginFrameworkFactory.h>
#include <ctkServiceEvent.h>
#include <ctkServiceReference.h>

#include <QFileSystemWatcher>
#include <QHash>
#include <QSharedPointer>

// Starts the plugin framework, installs and starts every plugin of the plugin
// folders, keeps the table of registered services and launches the portal.
class VNController : public VNControllerInterface
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.controller" FILE "vns_plugin.json")
  Q_INTERFACES(VNControllerInterface VNBaseInterface)

public:
  VNController();
  ~VNController() override;

  int Init(const VNParameters& properties) override;
  int Uninit() override;
  void LoadAllPlugins(const VNParameters& properties) override;
  int ExecutePlugin(const VNParameters& properties) override;

  // Needs a framework from a successful Init, as it uses m_framework unchecked.
  int InstallPlugin(const QString& strPath);

public slots:
  void TriggerFrameworkEvent(const ctkPluginFrameworkEvent& event);
  void TriggerPluginEvent(const ctkPluginEvent& event);
  void TriggerServiceEvent(const ctkServiceEvent& event);
  void TriggerLoadPlugin(QString strPath);
  void TriggerRetryPlugin(QString strFile);

private:
  bool m_bInitialized = false;
  ctkPluginFrameworkFactory m_frameworkFactory;
  QSharedPointer<ctkPluginFramework> m_framework;
  // Init's properties plus the "sdk_handle" and "plugin_context" pointers.
  VNParameters m_properties;
  // Keyed by symbolic name, underscore and version.
  QHash<QString, ctkServiceReference> m_references;
  QFileSystemWatcher m_watcher;
  QString m_strExclude;
  // Holds back PluginUpdated until the first full load is over.
  bool m_bAllLoaded = false;
};
