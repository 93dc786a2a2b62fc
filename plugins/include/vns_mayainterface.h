#pragma once

#include "vns_baseinterface.h"
#include "vns_submittypes.h"

// The Maya analysis service: Launch has a scene analysed, and the one answer
// per job arrives through error (VN_ANALYZE_RESULT with the result's JSON
// text, or VN_ANALYZE_FAILED with "<scene> <reason>"). Launch and Close are
// called from the callers' own threads.
class VNMayaInterface : public QObject, public VNBaseInterface
{
  Q_OBJECT
  Q_INTERFACES(VNBaseInterface)

public:
  using QObject::QObject;

signals:
  void error(QString strJobId, VN_SUBMIT_ERROR nError, QString strMsg);
  void analyze(QString strJobId, bool bChanged);

public slots:
  virtual int Launch(const QVariantHash& hshSceneInfo) = 0;
  virtual void Close(const QString& strTaskId = QString()) = 0;
  virtual QString GetSupportedRenderer() = 0;
  virtual void AddAnalyzer(QString strGuid, QString strPath) = 0;

public:
  using VNBaseInterface::Close;
  using VNBaseInterface::Launch;
};

Q_DECLARE_INTERFACE(VNMayaInterface, "com.vns.maya")
