#pragma once

#include "vns_attach.h"
#include "vns_lifecycle.h"

// A service with nothing of its own to attach or build: Init needs only the
// plugin context, and the instance is bookkeeping alone. The service class
// derives from VNPlainService<ItsInterface> and adds its own operations.
template <class Interface>
class VNPlainService : public Interface
{
public:
  ~VNPlainService() override { VNPlainService::Uninit(); }

  int Init(const VNParameters& properties) override
  {
    if (m_lifeCycle.Initialized())
      return VN_RET_OK;
    if (!VNPluginContext(properties))
      return VN_RET_FAILED;
    m_properties = properties;
    m_lifeCycle.SetInitialized(true);
    return VN_RET_OK;
  }

  int Uninit() override
  {
    ReleaseInstance(m_lifeCycle.Instance());
    m_lifeCycle.SetInitialized(false);
    return VN_RET_OK;
  }

  int CreateInstance(QVariant& varInstance, const VNParameters&) override { return m_lifeCycle.Create(varInstance); }
  int ReleaseInstance(const QVariant& varInstance) override { return m_lifeCycle.Release(varInstance); }
  int Launch(const QVariant& varInstance, const VNParameters&) override { return m_lifeCycle.Check(varInstance); }
  int Close(const QVariant& varInstance) override { return m_lifeCycle.Check(varInstance); }

protected:
  VNLifeCycle m_lifeCycle;
  VNParameters m_properties;
};
