#include "vns_previewer.h"

#include "vns_attach.h"

VNPreviewer::VNPreviewer() = default;

VNPreviewer::~VNPreviewer()
{
  Uninit();
}

int VNPreviewer::Init(const VNParameters& properties)
{
  if (m_bInitialized)
    return VN_RET_OK;
  if (!VNPluginContext(properties))
    return VN_RET_FAILED;
  m_properties = properties;
  m_bInitialized = true;
  return VN_RET_OK;
}

int VNPreviewer::Uninit()
{
  ReleaseInstance(m_nInstance);
  m_bInitialized = false;
  return VN_RET_OK;
}

int VNPreviewer::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  if (!m_bInitialized)
    return VN_RET_NOT_INITIALIZED;
  m_nInstance = 1;
  varInstance = m_nInstance;
  return VN_RET_OK;
}

int VNPreviewer::CheckInstance(const QVariant& varInstance) const
{
  if (!m_bInitialized)
    return VN_RET_NOT_INITIALIZED;
  bool bOk = false;
  if (varInstance.toInt(&bOk) != 1 || !bOk)
    return VN_RET_INVALID_INSTANCE;
  return VN_RET_OK;
}

int VNPreviewer::ReleaseInstance(const QVariant& varInstance)
{
  const int nRet = CheckInstance(varInstance);
  if (nRet == VN_RET_OK)
    m_nInstance = -1;
  return nRet;
}

int VNPreviewer::Launch(const QVariant& varInstance, const VNParameters& parameters)
{
  return CheckInstance(varInstance);
}

int VNPreviewer::Close(const QVariant& varInstance)
{
  return CheckInstance(varInstance);
}
