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
  if (m_lifeCycle.Initialized())
    return VN_RET_OK;
  if (!VNPluginContext(properties))
    return VN_RET_FAILED;
  m_properties = properties;
  m_lifeCycle.SetInitialized(true);
  return VN_RET_OK;
}

int VN3dsmax::Uninit()
{
  ReleaseInstance(m_lifeCycle.Instance());
  m_lifeCycle.SetInitialized(false);
  return VN_RET_OK;
}

int VN3dsmax::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  return m_lifeCycle.Create(varInstance);
}

int VN3dsmax::ReleaseInstance(const QVariant& varInstance)
{
  return m_lifeCycle.Release(varInstance);
}

int VN3dsmax::Launch(const QVariant& varInstance, const VNParameters& parameters)
{
  return m_lifeCycle.Check(varInstance);
}

int VN3dsmax::Close(const QVariant& varInstance)
{
  return m_lifeCycle.Check(varInstance);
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
