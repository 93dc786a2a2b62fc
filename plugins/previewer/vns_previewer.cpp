/*
 * Keeps the previewer's life-cycle state and nothing more: Init requires a plugin context in the
 * properties, and the instance calls pass their handle to m_lifeCycle and return its result.
 */
#include "vns_previewer.h"

#include "vns_attach.h"

VNPreviewer::VNPreviewer() = default;

VNPreviewer::~VNPreviewer()
{
  Uninit();
}

int VNPreviewer::Init(const VNParameters& properties)
{
  // A repeated Init returns VN_RET_OK without replacing the properties already stored.
  if (m_lifeCycle.Initialized())
    return VN_RET_OK;
  if (!VNPluginContext(properties))
    return VN_RET_FAILED;
  m_properties = properties;
  m_lifeCycle.SetInitialized(true);
  return VN_RET_OK;
}

int VNPreviewer::Uninit()
{
  // The release result is dropped, so Uninit returns VN_RET_OK either way.
  ReleaseInstance(m_lifeCycle.Instance());
  m_lifeCycle.SetInitialized(false);
  return VN_RET_OK;
}

int VNPreviewer::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  return m_lifeCycle.Create(varInstance);
}

int VNPreviewer::ReleaseInstance(const QVariant& varInstance)
{
  return m_lifeCycle.Release(varInstance);
}

int VNPreviewer::Launch(const QVariant& varInstance, const VNParameters& parameters)
{
  return m_lifeCycle.Check(varInstance);
}

int VNPreviewer::Close(const QVariant& varInstance)
{
  return m_lifeCycle.Check(varInstance);
}
