/*
 * Turns the fixture found for a scene into one queued error signal, which carries results as well
 * as failures. Launch starts from the failure answer and lets the fixture replace it; hold and
 * block leave before anything is posted. Close only emits its signal and does not withdraw an
 * answer already queued.
 */
#include "vns_standin3dsmax.h"
#include "vns_analysisfixture.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QThread>

const char* const VNStandIn3dsmax::ANALYZER = "3dsmax2020";

int VNStandIn3dsmax::Launch(const QVariantHash& hshSceneInfo)
{
  const QString strScene = hshSceneInfo.value(QStringLiteral("sceneFile")).toString();
  const QString strJobId = hshSceneInfo.value(QStringLiteral("jobId")).toString();
  VN_SUBMIT_ERROR nCode = VN_ANALYZE_FAILED;
  QString strMsg = strScene + QStringLiteral(" no analysis fixture");
  bool bFound = false;
  const QJsonObject fixture = VNAnalysisFixture(strScene, &bFound);
  if (bFound) {
    if (fixture.value(QStringLiteral("hold")).toBool())
      return VN_RET_OK;
    if (fixture.value(QStringLiteral("block")).toBool()) {
      emit blocked(strJobId);
      QElapsedTimer timer;
      timer.start();
      while (!QFile::exists(strScene + QStringLiteral(".release")) && timer.elapsed() < 60000)
        QThread::msleep(20);
      emit released(QThread::currentThread());
      return VN_RET_OK;
    }
    // The first key present wins: result before raw before fail. A fixture with none of them keeps
    // the "no analysis fixture" text set above.
    if (fixture.contains(QStringLiteral("result"))) {
      nCode = VN_ANALYZE_RESULT;
      strMsg = QString::fromUtf8(QJsonDocument(fixture.value(QStringLiteral("result")).toObject()).toJson());
    } else if (fixture.contains(QStringLiteral("raw"))) {
      nCode = VN_ANALYZE_RESULT;
      strMsg = fixture.value(QStringLiteral("raw")).toString();
    } else if (fixture.contains(QStringLiteral("fail"))) {
      strMsg = strScene + QLatin1Char(' ') + fixture.value(QStringLiteral("fail")).toString();
    }
  }
  // The lambda holds copies, as it runs after Launch has returned. With this as context it runs on
  // the service's thread and is dropped if the service is gone.
  QMetaObject::invokeMethod(
      this, [this, strJobId, nCode, strMsg]() { emit error(strJobId, nCode, strMsg); }, Qt::QueuedConnection);
  return VN_RET_OK;
}

void VNStandIn3dsmax::Close(const QString& strTaskId)
{
  emit closed(strTaskId);
}

QString VNStandIn3dsmax::GetSupportedRenderer()
{
  return QLatin1String(ANALYZER);
}

void VNStandIn3dsmax::AddAnalyzer(QString strGuid, QString strPath)
{
  Q_UNUSED(strGuid);
  Q_UNUSED(strPath);
}
