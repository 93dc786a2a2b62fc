#include "vns_testrecorder.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

int VNTestRecorder::Init(const VNParameters&)
{
  return VN_RET_OK;
}

int VNTestRecorder::Uninit()
{
  return VN_RET_OK;
}

int VNTestRecorder::CreateInstance(QVariant& varInstance, const VNParameters&)
{
  varInstance = 1;
  return VN_RET_OK;
}

int VNTestRecorder::ReleaseInstance(const QVariant&)
{
  return VN_RET_OK;
}

int VNTestRecorder::Launch(const QVariant&, const VNParameters& parameters)
{
  QJsonObject table;
  for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
    if (it.value().userType() == QMetaType::VoidStar)
      table.insert(it.key(), it.value().value<void*>() ? QStringLiteral("present") : QStringLiteral("null"));
    else
      table.insert(it.key(), it.value().toString());
  }
  const QString strRecord = qEnvironmentVariable("VNS_TEST_RECORD");
  if (!strRecord.isEmpty()) {
    // Written whole or not at all: the test reads it while the host runs.
    QSaveFile file(strRecord);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(QJsonDocument(table).toJson());
      file.commit();
    }
  }
  if (qEnvironmentVariableIsSet("VNS_TEST_QUIT_AFTER_LAUNCH"))
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  return VN_RET_OK;
}

int VNTestRecorder::Close(const QVariant&)
{
  return VN_RET_OK;
}
