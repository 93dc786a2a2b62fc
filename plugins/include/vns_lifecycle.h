#pragma once

#include "vns_global.h"

// The instance bookkeeping of a service object: whether Init has run, and its
// one instance (id 1 from the first CreateInstance until ReleaseInstance,
// -1 otherwise). A service keeps one as a member and forwards to it, adding
// only what is its own:
//
//   int VNMyService::Init(const VNParameters& properties)
//   {
//     if (m_lifeCycle.Initialized())
//       return VN_RET_OK;
//     ...                                        // needs "plugin_context", attaches
//     m_lifeCycle.SetInitialized(true);
//     return VN_RET_OK;
//   }
//
//   int VNMyService::Uninit()
//   {
//     ...                                        // detaches
//     ReleaseInstance(m_lifeCycle.Instance());
//     m_lifeCycle.SetInitialized(false);
//     return VN_RET_OK;
//   }
//
//   int VNMyService::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
//   {
//     bool bFirst = false;
//     const int nRet = m_lifeCycle.Create(varInstance, &bFirst);
//     if (bFirst)
//       ...                                      // builds the run-time object
//     return nRet;
//   }
//
//   ReleaseInstance: return m_lifeCycle.Release(varInstance);
//   Launch, Close:   return m_lifeCycle.Check(varInstance);
class VNLifeCycle
{
public:
  bool Initialized() const { return m_bInitialized; }
  void SetInitialized(bool bInitialized) { m_bInitialized = bInitialized; }

  // The current instance id: 1 while the instance exists, else -1.
  int Instance() const { return m_nInstance; }

  // CreateInstance: VN_RET_NOT_INITIALIZED before Init; otherwise makes the
  // instance if there is none (*pbFirst tells whether this call made it),
  // writes its id into varInstance and returns VN_RET_OK.
  int Create(QVariant& varInstance, bool* pbFirst = nullptr)
  {
    if (pbFirst)
      *pbFirst = false;
    if (!m_bInitialized)
      return VN_RET_NOT_INITIALIZED;
    if (m_nInstance == -1) {
      m_nInstance = 1;
      if (pbFirst)
        *pbFirst = true;
    }
    varInstance = m_nInstance;
    return VN_RET_OK;
  }

  // What ReleaseInstance, Launch and Close check first: VN_RET_NOT_INITIALIZED
  // before Init, VN_RET_INVALID_INSTANCE unless varInstance is the id 1.
  int Check(const QVariant& varInstance) const
  {
    if (!m_bInitialized)
      return VN_RET_NOT_INITIALIZED;
    bool bOk = false;
    if (varInstance.toInt(&bOk) != 1 || !bOk)
      return VN_RET_INVALID_INSTANCE;
    return VN_RET_OK;
  }

  // ReleaseInstance: Check, and on success the instance is gone.
  int Release(const QVariant& varInstance)
  {
    const int nRet = Check(varInstance);
    if (nRet == VN_RET_OK)
      m_nInstance = -1;
    return nRet;
  }

private:
  int m_nInstance = -1;
  bool m_bInitialized = false;
};
