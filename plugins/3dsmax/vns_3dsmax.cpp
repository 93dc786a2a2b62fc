#include "vns_3dsmax.h"

#include "vns_attach.h"

#include <QMetaObject>

VN3dsmax::VN3dsmax()
{
  qRegisterMetaType<VN_SUBMIT_ERROR>("VN_SUBMIT_ERROR");
  qRegisterMetaType<VN_SUBMIT_STATUS>("VN_SUBMIT_STATUS");
}

VN3dsmax::~VN3dsmax()
{
  Uninit();
}

int VN3dsmax::Init(const VNParameters& properties)
{
  if (m_bInitialized)
    return VN_RET_OK;
  if (!VNPluginContext(properties))
    return VN_RET_FAILED;
  m_properties = properties;
  m_bInitialized = true;
  return VN_RET_OK;
}

int VN3dsmax::Uninit()
{
  ReleaseInstance(m_nInstance);
  m_bInitialized = false;
  return VN_RET_OK;
}

int VN3dsmax::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  if (!m_bInitialized)
    return VN_RET_NOT_INITIALIZED;
  m_nInstance = 1;
  varInstance = m_nInstance;
  return VN_RET_OK;
}

int VN3dsmax::CheckInstance(const QVariant& varInstance) const
{
  if (!m_bInitialized)
    return VN_RET_NOT_INITIALIZED;
  bool bOk = false;
  if (varInstance.toInt(&bOk) != 1 || !bOk)
    return VN_RET_INVALID_INSTANCE;
  return VN_RET_OK;
}

int VN3dsmax::ReleaseInstance(const QVariant& varInstance)
{
  const int nRet = CheckInstance(varInstance);
  if (nRet == VN_RET_OK)
    m_nInstance = -1;
  return nRet;
}

int VN3dsmax::Launch(const QVariant& varInstance, const VNParameters& parameters)
{
  return CheckInstance(varInstance);
}

int VN3dsmax::Close(const QVariant& varInstance)
{
  return CheckInstance(varInstance);
}

int VN3dsmax::Launch(const QVariantHash& hshSceneInfo)
{
  const QString strJobId = hshSceneInfo.value(QStringLiteral("jobId")).toString();
  const QString strMessage = QStringLiteral("%1 %2").arg(hshSceneInfo.value(QStringLiteral("sceneFile")).toString(),
                                                        QStringLiteral("3ds Max is not available on this system"));
  // Answered after Launch returns, as a real analysis run would be.
  QMetaObject::invokeMethod(
      this, [this, strJobId, strMessage]() { emit error(strJobId, VN_ANALYZE_FAILED, strMessage); },
      Qt::QueuedConnection);
  return VN_RET_OK;
}

void VN3dsmax::Close(const QString& strTaskId)
{
}

QString VN3dsmax::GetSupportedRenderer()
{
  return QString();
}

void VN3dsmax::AddAnalyzer(QString strGuid, QString strPath)
{
}
