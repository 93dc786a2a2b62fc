#pragma once

#include <ctkPlugin.h>
#include <ctkPluginActivator.h>
#include <ctkPluginContext.h>

#include <QDebug>
#include <QObject>
#include <QPointer>

// Takes the "VNTestService" of com.vns.testalpha (a good fixture plugin) as
// it starts, and at its stop says whether that service is still there to
// call, as a plugin saving on its way out would need it.
class VNTestServiceUser : public QObject, public ctkPluginActivator
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.testserviceuser" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  void start(ctkPluginContext* context) override
  {
    for (const ctkServiceReference& reference : context->getServiceReferences("VNTestService")) {
      if (reference.getPlugin()->getSymbolicName() == QLatin1String("com.vns.testalpha"))
        m_used = context->getService(reference);
    }
  }

  void stop(ctkPluginContext* context) override
  {
    qDebug().noquote() << "[fixture] stopped" << context->getPlugin()->getSymbolicName()
                       << (m_used ? m_used->objectName() + QStringLiteral(" still up") : QStringLiteral("alone"));
  }

private:
  QPointer<QObject> m_used;
};
