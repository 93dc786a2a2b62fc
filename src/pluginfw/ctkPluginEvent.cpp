/*
 * Implements the plugin event value and writes its type to the debug stream by name.
 */
#include "ctkPluginEvent.h"

ctkPluginEvent::ctkPluginEvent() = default;

ctkPluginEvent::ctkPluginEvent(Type type, QSharedPointer<ctkPlugin> plugin)
  : m_type(type), m_plugin(plugin)
{
}

// Only the plugin decides: a default event still gives INSTALLED as its type, so the type alone
// does not show that it is empty.
bool ctkPluginEvent::isNull() const { return m_plugin.isNull(); }
QSharedPointer<ctkPlugin> ctkPluginEvent::getPlugin() const { return m_plugin; }
ctkPluginEvent::Type ctkPluginEvent::getType() const { return m_type; }

QDebug operator<<(QDebug dbg, ctkPluginEvent::Type type)
{
  // The order must follow the enumerators of Type, whose value is the index: STARTING is 7 and
  // picks the eighth name.
  static const char* const names[] = {"INSTALLED", "STARTED", "STOPPED", "UPDATED", "UNINSTALLED",
                                      "RESOLVED", "UNRESOLVED", "STARTING", "STOPPING",
                                      "LAZY_ACTIVATION"};
  const int index = static_cast<int>(type);
  if (index >= 0 && index < int(sizeof(names) / sizeof(names[0])))
    dbg.noquote() << names[index];
  else
    dbg << "unknown plugin event type" << index;
  return dbg.quote();
}
