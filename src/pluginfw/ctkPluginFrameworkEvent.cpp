/*
 * Carries one framework event as a value: what happened, the plugin concerned and an error text,
 * with a debug printer for the type.
 */
#include "ctkPluginFrameworkEvent.h"

ctkPluginFrameworkEvent::ctkPluginFrameworkEvent() = default;

ctkPluginFrameworkEvent::ctkPluginFrameworkEvent(Type type, QSharedPointer<ctkPlugin> plugin,
                                                 const QString& errorString)
  : m_type(type), m_plugin(plugin), m_errorString(errorString)
{
}

// Decided by the plugin alone, so an event with a type and an error text but no plugin is null
// too.
bool ctkPluginFrameworkEvent::isNull() const { return m_plugin.isNull(); }
QString ctkPluginFrameworkEvent::getErrorString() const { return m_errorString; }
QSharedPointer<ctkPlugin> ctkPluginFrameworkEvent::getPlugin() const { return m_plugin; }
ctkPluginFrameworkEvent::Type ctkPluginFrameworkEvent::getType() const { return m_type; }

QDebug operator<<(QDebug dbg, ctkPluginFrameworkEvent::Type type)
{
  // Indexed by the enum's value, so the order must match Type; with seven names, 7 or a negative
  // value prints as a number.
  static const char* const names[] = {"FRAMEWORK_STARTED", "PLUGIN_ERROR", "PLUGIN_WARNING",
                                      "PLUGIN_INFO", "FRAMEWORK_STOPPED", "FRAMEWORK_STOPPED_UPDATE",
                                      "FRAMEWORK_WAIT_TIMEDOUT"};
  const int index = static_cast<int>(type);
  if (index >= 0 && index < int(sizeof(names) / sizeof(names[0])))
    dbg.noquote() << names[index];
  else
    dbg << "unknown framework event type" << index;
  return dbg.quote();
}
