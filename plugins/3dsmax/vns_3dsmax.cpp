/*
 * Accepts each launch and then reports it as failed through a queued error signal, which carries
 * the scene's jobId and a message naming its file. The other calls do nothing or return an empty
 * renderer name.
 */
#include "vns_3dsmax.h"

#include <QMetaObject>

VN3dsmax::VN3dsmax()
{
  // Qt copies signal arguments for queued delivery, which works only for registered types.
  qRegisterMetaType<VN_SUBMIT_ERROR>("VN_SUBMIT_ERROR");
  qRegisterMetaType<VN_SUBMIT_STATUS>("VN_SUBMIT_STATUS");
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
