/*
 * Declares the value that tells listeners which plugin changed and how. It is a metatype so that
 * queued connections can carry it, and its shared pointer keeps the plugin record alive as long as
 * the event.
 */
#pragma once

#include "ctkPluginFramework_global.h"

#include <QDebug>
#include <QMetaType>
#include <QSharedPointer>

class ctkPlugin;

class CTK_PLUGINFW_EXPORT ctkPluginEvent
{
public:
  enum Type {
    INSTALLED,
    STARTED,
    STOPPED,
    UPDATED,
    UNINSTALLED,
    RESOLVED,
    UNRESOLVED,
    STARTING,
    STOPPING,
    LAZY_ACTIVATION
  };

  ctkPluginEvent();
  ctkPluginEvent(Type type, QSharedPointer<ctkPlugin> plugin);

  bool isNull() const;
  QSharedPointer<ctkPlugin> getPlugin() const;
  Type getType() const;

private:
  Type m_type = INSTALLED;
  QSharedPointer<ctkPlugin> m_plugin;
};

Q_DECLARE_METATYPE(ctkPluginEvent)

CTK_PLUGINFW_EXPORT QDebug operator<<(QDebug dbg, ctkPluginEvent::Type type);
