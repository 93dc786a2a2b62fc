#include "vns_messagecollector.h"
#include "vns_stagedfolder.h"

#include <ctkPlugin.h>
#include <ctkPluginContext.h>
#include <ctkPluginFramework.h>
#include <ctkPluginFrameworkFactory.h>

#include <QtTest>

// The plugin framework with the tiny fixture plugins of tests/support/plugins.
class tst_PluginFramework : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void aPluginStopsBeforeThePluginsWhoseServicesItTook();
};

void tst_PluginFramework::initTestCase()
{
  VNMessageCollector::Install();
}

// The plugin folder lists a plugin before the ones whose services it takes
// (the render core before the settings service), one through its own context
// and one through the framework's: the user still stops first, and can call
// both services from its stop. Of the rest, a plugin nobody took a service of
// stops first; those whose services were taken stop in the reverse of the
// order they were first taken (alpha's, then beta's).
void tst_PluginFramework::aPluginStopsBeforeThePluginsWhoseServicesItTook()
{
  ctkPluginFrameworkFactory factory;
  QSharedPointer<ctkPluginFramework> framework = factory.getFramework();
  framework->init();
  framework->start();
  ctkPluginContext* context = framework->getPluginContext();
  QMap<QString, QSharedPointer<ctkPlugin>> plugins;
  for (const char* name : {"com.vns.testwatcher", "com.vns.testserviceuser", "com.vns.testalpha", "com.vns.testbeta"}) {
    const QString file = VNStagedFolder::FindPlugin(QString::fromLatin1(name) + QStringLiteral("_1.0.0.so"));
    QVERIFY2(!file.isEmpty(), name);
    plugins.insert(name, context->installPlugin(QUrl::fromLocalFile(file)));
  }
  for (const char* name : {"com.vns.testwatcher", "com.vns.testalpha", "com.vns.testbeta", "com.vns.testserviceuser"})
    plugins.value(name)->start();

  VNMessageCollector::Messages().clear();
  framework->stop();
  QCOMPARE(VNMessageCollector::Messages().filter("[fixture] stopped"),
           (QStringList{"[fixture] stopped com.vns.testserviceuser com.vns.testalpha com.vns.testbeta still up",
                        "[fixture] stopped com.vns.testwatcher", "[fixture] stopped com.vns.testbeta",
                        "[fixture] stopped com.vns.testalpha"}));
}

QTEST_MAIN(tst_PluginFramework)
#include "tst_pluginframework.moc"
