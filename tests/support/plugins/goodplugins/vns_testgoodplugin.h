#pragma once

#include <ctkPlugin.h>
#include <ctkPluginActivator.h>
#include <ctkPluginContext.h>

#include <QDebug>
#include <QObject>

// A plugin that only starts: it says so on the debug output (with the file it
// was started from) and registers a plain object, so that a test sees which
// files the controller installed and started, and how often. Its stop is
// said too, for the order in which plugins stop.
class VNTestGoodPlugin : public QObject, public ctkPluginActivator
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.testgood" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  void start(ctkPluginContext* context) override
  {
    const QSharedPointer<ctkPlugin> plugin = context->getPlugin();
    qDebug().noquote() << "[fixture] started" << plugin->getSymbolicName() << plugin->getLocation();
    m_service = new QObject();
    m_service->setObjectName(plugin->getSymbolicName());
    context->registerService("VNTestService", m_service);
  }

  void stop(ctkPluginContext* context) override
  {
    qDebug().noquote() << "[fixture] stopped" << context->getPlugin()->getSymbolicName();
    delete m_service;
    m_service = nullptr;
  }

private:
  QObject* m_service = nullptr;
};
