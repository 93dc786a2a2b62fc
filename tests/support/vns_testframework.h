#pragma once

#include "vns_attach.h"
#include "vns_global.h"

#include <ctkPluginContext.h>
#include <ctkPluginFramework.h>
#include <ctkPluginFrameworkFactory.h>

#include <QSharedPointer>
#include <QStringList>
#include <QTemporaryDir>

// An in-process plugin framework for tests: installs and starts plugin files
// as the controller does, and hands out the start-up table that the
// controller would give the portal, rooted at a temporary program folder.
//
//   VNTestFramework framework;
//   QVERIFY2(framework.Start({"com.vns.logger_1.0.0"}), qPrintable(framework.ErrorString()));
//   auto* logger = framework.Service<VNLoggerInterface>("VNLoggerInterface");
//   logger->Init(framework.Properties());
//
// Plugins are stopped newest first when the object goes, so install a plugin
// after the plugins whose services it attaches.
class VNTestFramework
{
public:
  VNTestFramework();
  ~VNTestFramework();

  VNTestFramework(const VNTestFramework&) = delete;
  VNTestFramework& operator=(const VNTestFramework&) = delete;

  // Starts the framework and installs and starts each named plugin file
  // ("com.vns.logger_1.0.0", with or without ".so") from strFolder, by
  // default the built program folder's Plugins. False, with ErrorString(),
  // on the first failure.
  bool Start(const QStringList& plugins = QStringList(), const QString& strFolder = QString());
  bool Install(const QString& strPlugin, const QString& strFolder = QString());
  // Stops every plugin (newest first) and the framework.
  void Stop();

  QString ErrorString() const { return m_strError; }
  ctkPluginContext* Context() const;

  // $VNS_BUILD_BIN/Plugins.
  static QString PluginFolder();
  // The temporary program folder: Conf (with a copy of the repository's conf
  // files, and an empty main configuration where the repository has none),
  // Data, Logs and Lang. Removed with this object.
  QString ProgramFolder() const { return m_programFolder.path(); }
  // The start-up table, with "plugin_context" once Start has run. Tests may
  // change it before handing it to a service.
  VNParameters& Properties() { return m_properties; }

  // The service registered under key, cast by T's interface id; null when
  // nothing is registered or the cast fails.
  template <class T>
  T* Service(const char* key) const
  {
    ctkPluginContext* context = Context();
    if (!context)
      return nullptr;
    try {
      return VNFetchService<T>(context, key);
    } catch (...) {
      return nullptr;
    }
  }

  // The service object registered under key, uncast.
  QObject* ServiceObject(const char* key) const;

private:
  void BuildProperties();

  ctkPluginFrameworkFactory* m_factory = nullptr;
  QSharedPointer<ctkPluginFramework> m_framework;
  QTemporaryDir m_programFolder;
  VNParameters m_properties;
  QString m_strError;
};
