#pragma once

#include "vns_baseinterface.h"
#include "vns_global.h"

#include <ctkPluginContext.h>

#include <QDebug>
#include <QObject>

// The plugin context that the controller put into the start-up table, or null.
inline ctkPluginContext* VNPluginContext(const VNParameters& properties)
{
  return static_cast<ctkPluginContext*>(properties.value(QStringLiteral("plugin_context")).value<void*>());
}

// Fetches the service registered under strKey and casts it by the interface
// id of T. Null when the cast fails; throws (as the framework does) when
// nothing is registered under the key, so callers catch around their attach.
template <class T>
T* VNFetchService(ctkPluginContext* context, const char* key)
{
  const ctkServiceReference reference = context->getServiceReference(QString::fromLatin1(key));
  return qobject_cast<T*>(context->getService(reference));
}

// VNFetchService for callers that take a service nobody registered as one
// more way of the service being missing: null instead of the throw.
template <class T>
T* VNFindService(ctkPluginContext* context, const char* key)
{
  try {
    return VNFetchService<T>(context, key);
  } catch (...) {
    return nullptr;
  }
}

// Runs Init on a fetched service (false for null) and, when pInstance is
// given, CreateInstance with the same table; *pInstance gets the instance id
// and is left alone when either call fails.
inline bool VNStartService(VNBaseInterface* service, const VNParameters& properties, int* pInstance)
{
  if (!service || service->Init(properties) != VN_RET_OK)
    return false;
  if (!pInstance)
    return true;
  QVariant varInstance;
  if (service->CreateInstance(varInstance, properties) != VN_RET_OK)
    return false;
  *pInstance = varInstance.toInt();
  return true;
}

// VNStartService for a caller that keeps the instance handle as the service
// gave it: Init, then CreateInstance into varInstance, false for null or at
// the first call that fails.
inline bool VNStartServiceHandle(VNBaseInterface* service, const VNParameters& properties, QVariant& varInstance)
{
  return service && service->Init(properties) == VN_RET_OK &&
         service->CreateInstance(varInstance, properties) == VN_RET_OK;
}

// Opens the users file strFolder/Data/<file> as one more instance of the
// settings service; true when varInstance got its handle.
inline bool VNOpenUsersSettings(VNBaseInterface* settings, const QString& strFolder, const char* file,
                                QVariant& varInstance)
{
  const VNParameters users{
      {QStringLiteral("config"), strFolder + QStringLiteral("/Data/") + QLatin1String(file)},
      {QStringLiteral("config_type"), 1}};
  return settings->CreateInstance(varInstance, users) == VN_RET_OK;
}

// The critical line of an attach that failed, naming the attaching plugin
// and the module it could not start.
inline void VNReportInvalidModule(const char* pluginId, const char* moduleId)
{
  qCritical().noquote()
      << QStringLiteral("[%1] Module %2 is invalid").arg(QLatin1String(pluginId), QLatin1String(moduleId));
}

// The debug line of an attach that failed, naming the plugin by its id.
inline void VNReportInvalid(const char* pluginId)
{
  qDebug().noquote() << QStringLiteral("Module %1 is invalid").arg(QLatin1String(pluginId));
}
