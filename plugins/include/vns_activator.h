#pragma once

#include <ctkPluginActivator.h>
#include <ctkPluginContext.h>

#include <QStringList>

// What every plugin's activator does: create its one service object in start,
// register it under its service key, delete it in stop. A plugin's activator
// derives from QObject and from this, and declares its own metadata:
//
//   class VNSettingsPlugin : public QObject, public VNServiceActivator<VNSettings>
//   {
//     Q_OBJECT
//     Q_PLUGIN_METADATA(IID "com.vns.settings" FILE "vns_plugin.json")
//     Q_INTERFACES(ctkPluginActivator)
//   public:
//     VNSettingsPlugin() : VNServiceActivator("VNSettingsInterface") {}
//   };
template <class Service>
class VNServiceActivator : public ctkPluginActivator
{
public:
  explicit VNServiceActivator(const char* serviceKey) : m_serviceKey(QString::fromLatin1(serviceKey)) {}
  ~VNServiceActivator() override { delete m_service; }

  void start(ctkPluginContext* context) override
  {
    m_service = new Service();
    context->registerService(QStringList(m_serviceKey), m_service, ctkDictionary());
  }

  void stop(ctkPluginContext* context) override
  {
    Q_UNUSED(context);
    delete m_service;
    m_service = nullptr;
  }

  Service* service() const { return m_service; }

private:
  QString m_serviceKey;
  Service* m_service = nullptr;
};
