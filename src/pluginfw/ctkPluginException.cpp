/*
 * Adds to the message a failure type, set once on construction.
 */
#include "ctkPluginException.h"

ctkPluginException::ctkPluginException(const QString& msg, Type type)
  : ctkRuntimeException(msg), m_type(type)
{
}

ctkPluginException::Type ctkPluginException::getType() const
{
  return m_type;
}
