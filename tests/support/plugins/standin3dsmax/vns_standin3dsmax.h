#pragma once

#include "vns_3dsmaxinterface.h"
#include "vns_activator.h"
#include "vns_plainservice.h"

#include <QStringList>

// A 3ds Max analysis service for tests. It offers one analyzer and answers
// Launch from the JSON file beside the scene ("<scene>.json"):
//   {"result": {...}}    error(jobId, VN_ANALYZE_RESULT, the result as text)
//   {"raw": "text"}      error(jobId, VN_ANALYZE_RESULT, the text as given)
//   {"fail": "reason"}   error(jobId, VN_ANALYZE_FAILED, "<scene> reason")
//   {"hold": true}       no answer; the job waits for Close
//   {"block": true}      Launch itself does not return (it keeps the
//                        caller's thread) until "<scene>.release" exists, at
//                        most a minute; no answer
// A scene without such a file fails with "no analysis fixture". The answer
// is posted, so it never arrives inside the caller's Launch.
class VNStandIn3dsmax : public VNPlainService<VN3dsmaxInterface>
{
  Q_OBJECT
  Q_INTERFACES(VN3dsmaxInterface VNBaseInterface)

public:
  static const char* const ANALYZER;

  using VNPlainService<VN3dsmaxInterface>::Launch;
  using VNPlainService<VN3dsmaxInterface>::Close;

signals:
  // Close was called for the job (tests watch for it).
  void closed(QString strJobId);
  // A blocking Launch has started / is about to return, on the caller's thread.
  void blocked(QString strJobId);
  void released(QObject* pCallerThread);

public slots:
  int Launch(const QVariantHash& hshSceneInfo) override;
  void Close(const QString& strTaskId = QString()) override;
  QString GetSupportedRenderer() override;
  void AddAnalyzer(QString strGuid, QString strPath) override;
};

class VNStandIn3dsmaxPlugin : public QObject, public VNServiceActivator<VNStandIn3dsmax>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.3dsmax" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNStandIn3dsmaxPlugin() : VNServiceActivator("VN3dsmaxInterface") {}
};
