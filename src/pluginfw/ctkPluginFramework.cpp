/*
 * Runs the framework itself as the plugin with id 0, which has an activator neither to load nor to
 * call. init() makes the context, start() runs init() and reports the start, and stop() ends the
 * installed plugins before its own state becomes RESOLVED.
 */
#include "ctkPluginFramework.h"

#include "ctkPluginContext.h"
#include "ctkPluginFrameworkContext_p.h"

ctkPluginFramework::ctkPluginFramework(const ctkProperties& properties)
  : ctkPlugin(new ctkPluginFrameworkContext(properties), 0, QStringLiteral("System Plugin"))
{
  m_symbolicName = QStringLiteral("org.commontk.pluginfw");
  m_version = ctkVersion(1, 0, 0);
  m_state = INSTALLED;
  m_framework->systemPlugin = this;
}

ctkPluginFramework::~ctkPluginFramework()
{
  // The plugins have to stop while the framework context, which they call into, still exists.
  stop();
  delete m_context;
  // Cleared because the base destructor, which runs next, deletes m_context too.
  m_context = nullptr;
  delete m_framework;
}

void ctkPluginFramework::init()
{
  if (m_state == STARTING || m_state == ACTIVE)
    return;
  // Passed on here because m_self is still empty in the constructor.
  m_framework->systemPluginRef = m_self;
  if (!m_context)
    m_context = new ctkPluginContext(m_framework, this);
  m_state = STARTING;
}

void ctkPluginFramework::start(const StartOptions& options)
{
  Q_UNUSED(options);
  if (m_state == ACTIVE)
    return;
  init();
  m_state = ACTIVE;
  m_framework->fireFrameworkEvent(ctkPluginFrameworkEvent::FRAMEWORK_STARTED, m_self.toStrongRef());
}

void ctkPluginFramework::stop(const StopOptions& options)
{
  Q_UNUSED(options);
  if (m_state != ACTIVE && m_state != STARTING)
    return;
  m_state = STOPPING;
  m_framework->stopAll();
  m_state = RESOLVED;
  m_framework->fireFrameworkEvent(ctkPluginFrameworkEvent::FRAMEWORK_STOPPED, m_self.toStrongRef());
}
