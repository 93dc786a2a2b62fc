#pragma once

#include "vns_global.h"

#include <ctkPluginContext.h>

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
