/*
 * Declares the event value the framework emits by signal; copies share the plugin, so a held event
 * keeps it alive.
 */
#pragma once

#include "ctkPluginFramework_global.h"

#include <QDebug>
#include <QMetaType>
#include <QSharedPointer>

class ctkPlugin;

class CTK_PLUGINFW_EXPORT ctkPluginFrameworkEvent
{
public:
  /* Values run from 0 without gaps and index the name table of operator<<, so a new type needs its
     name at the same position. */
  enum Type {
    FRAMEWORK_STARTED,
    PLUGIN_ERROR,
    PLUGIN_WARNING,
    PLUGIN_INFO,
    FRAMEWORK_STOPPED,
    FRAMEWORK_STOPPED_UPDATE,
    FRAMEWORK_WAIT_TIMEDOUT
  };

  ctkPluginFrameworkEvent();
  ctkPluginFrameworkEvent(Type type, QSharedPointer<ctkPlugin> plugin, const QString& errorString = QString());

  bool isNull() const;
  QString getErrorString() const;
  QSharedPointer<ctkPlugin> getPlugin() const;
  Type getType() const;

private:
  Type m_type = FRAMEWORK_STARTED;
  QSharedPointer<ctkPlugin> m_plugin;
  QString m_errorString;
};

Q_DECLARE_METATYPE(ctkPluginFrameworkEvent)

CTK_PLUGINFW_EXPORT QDebug operator<<(QDebug dbg, ctkPluginFrameworkEvent::Type type);
