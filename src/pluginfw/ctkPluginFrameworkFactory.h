/*
 * Declares the factory that holds start properties and the one framework made from them.
 */
#pragma once

#include "ctkPluginFramework_global.h"

#include <QSharedPointer>

class ctkPluginFramework;

class CTK_PLUGINFW_EXPORT ctkPluginFrameworkFactory
{
public:
  explicit ctkPluginFrameworkFactory(const ctkProperties& properties = ctkProperties());
  ~ctkPluginFrameworkFactory();

  QSharedPointer<ctkPluginFramework> getFramework();

private:
  ctkProperties m_properties;
  /* Null until getFramework() is first called. */
  QSharedPointer<ctkPluginFramework> m_framework;
};
