/*
 * Passes a portal launch on to the application services registered with the plugin framework. Init
 * keeps the plugin context and the start-up parameters, CreateInstance hands out the fixed
 * instance number 1, and Launch gives that number and the kept parameters to the services it
 * finds. Until Init has succeeded, the instance calls answer VN_RET_NOT_INITIALIZED.
 */
#include "vns_testportal.h"

#include "vns_attach.h"
#include "vns_baseappinterface.h"

int VNTestPortal::Init(const VNParameters& properties)
{
  // A repeated Init succeeds but keeps the context and parameters of the first one.
  if (m_bInitialized)
    return VN_RET_OK;
  m_context = VNPluginContext(properties);
  if (!m_context)
    return VN_RET_FAILED;
  m_properties = properties;
  m_bInitialized = true;
  return VN_RET_OK;
}

int VNTestPortal::Uninit()
{
  m_bInitialized = false;
  return VN_RET_OK;
}

int VNTestPortal::CreateInstance(QVariant& varInstance, const VNParameters&)
{
  if (!m_bInitialized)
    return VN_RET_NOT_INITIALIZED;
  m_nInstance = 1;
  varInstance = m_nInstance;
  return VN_RET_OK;
}

int VNTestPortal::ReleaseInstance(const QVariant& varInstance)
{
  if (!m_bInitialized)
    return VN_RET_NOT_INITIALIZED;
  if (varInstance.toInt() != 1)
    return VN_RET_INVALID_INSTANCE;
  m_nInstance = -1;
  return VN_RET_OK;
}

int VNTestPortal::Launch(const QVariant& varInstance, const VNParameters&)
{
  if (!m_bInitialized)
    return VN_RET_NOT_INITIALIZED;
  if (varInstance.toInt() != 1)
    return VN_RET_INVALID_INSTANCE;
  const QList<ctkServiceReference> references = m_context->getServiceReferences(QStringLiteral("VNBaseAppInterface"));
  for (const ctkServiceReference& reference : references) {
    // A service that does not cast to the interface is skipped, and the launch results are not
    // looked at.
    if (auto* app = qobject_cast<VNBaseAppInterface*>(m_context->getService(reference)))
      app->Launch(varInstance, m_properties);
  }
  return VN_RET_OK;
}

int VNTestPortal::Close(const QVariant& varInstance)
{
  if (!m_bInitialized)
    return VN_RET_NOT_INITIALIZED;
  return varInstance.toInt() == 1 ? VN_RET_OK : VN_RET_INVALID_INSTANCE;
}
