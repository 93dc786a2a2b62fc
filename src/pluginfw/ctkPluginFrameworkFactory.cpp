/*
 * Creates the framework on the first request and returns that same instance afterwards.
 */
#include "ctkPluginFrameworkFactory.h"

#include "ctkPluginFramework.h"

ctkPluginFrameworkFactory::ctkPluginFrameworkFactory(const ctkProperties& properties)
  : m_properties(properties)
{
}

ctkPluginFrameworkFactory::~ctkPluginFrameworkFactory() = default;

QSharedPointer<ctkPluginFramework> ctkPluginFrameworkFactory::getFramework()
{
  if (!m_framework) {
    m_framework = QSharedPointer<ctkPluginFramework>(new ctkPluginFramework(m_properties));
    // Only possible after construction, when the shared pointer that owns the object exists.
    m_framework->m_self = m_framework;
  }
  return m_framework;
}
