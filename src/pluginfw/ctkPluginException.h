/*
 * Declares the exception whose type lets a caller tell, say, a bad manifest from a failing
 * activator without reading the message.
 */
#pragma once

#include "ctkException.h"

class CTK_PLUGINFW_EXPORT ctkPluginException : public ctkRuntimeException
{
public:
  enum Type {
    UNSPECIFIED,
    UNSUPPORTED_OPERATION,
    INVALID_OPERATION,
    MANIFEST_ERROR,
    RESOLVE_ERROR,
    ACTIVATOR_ERROR,
    SECURITY_ERROR,
    STATECHANGE_ERROR,
    DUPLICATE_PLUGIN_ERROR,
    START_TRANSIENT_ERROR
  };

  explicit ctkPluginException(const QString& msg, Type type = UNSPECIFIED);

  Type getType() const;

private:
  Type m_type;
};
