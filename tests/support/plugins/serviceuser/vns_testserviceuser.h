#pragma once

#include <ctkPlugin.h>
#include <ctkPluginActivator.h>
#include <ctkPluginContext.h>

#include <QDebug>
#include <QObject>
#include <QPointer>
#include <QStringList>

// Takes the "VNTestService" of com.vns.testalpha (a good fixture plugin)
// through its own context as it starts, and that of com.vns.testbeta through
// the framework's context, the way the client's services take each other's
// through the start-up table; at its stop it says whether each is still
// there to call, as a plugin saving on its way out would need them.
class VNTestServiceUser : public QObject, public ctkPluginActivator
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.testserviceuser" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  void start(ctkPluginContext* context) override
  {
    ctkPluginContext* shared = context->getPlugin(0)->getPluginContext();
    for (const ctkServiceReference& reference : context->getServiceReferences("VNTestService")) {
      const QString name = reference.getPlugin()->getSymbolicName();
      if (name == QLatin1String("com.vns.testalpha"))
        m_used.append(context->getService(reference));
      else if (name == QLatin1String("com.vns.testbeta"))
        m_used.append(shared->getService(reference));
    }
  }

  void stop(ctkPluginContext* context) override
  {
    QStringList up;
    for (const QPointer<QObject>& used : qAsConst(m_used)) {
      if (used)
        up.append(used->objectName());
    }
    up.sort();
    qDebug().noquote() << "[fixture] stopped" << context->getPlugin()->getSymbolicName()
                       << (up.isEmpty() ? QStringLiteral("alone") : up.join(QLatin1Char(' ')) + QStringLiteral(" still up"));
  }

private:
  QList<QPointer<QObject>> m_used;
};
