#include "vns_farmservice.h"
#include "vns_stagedfolder.h"
#include "vns_testframework.h"
#include "vns_uiloaderinterface.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QtTest>

namespace {

QJsonObject ReadRecord(const QString& strPath)
{
  QFile file(strPath);
  if (!file.open(QIODevice::ReadOnly))
    return QJsonObject();
  return QJsonDocument::fromJson(file.readAll()).object();
}

QWidget* VisibleWindow()
{
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget* window : windows) {
    if (window->isVisible())
      return window;
  }
  return nullptr;
}

} // namespace

// The portal plugin in an in-process framework with the services it
// attaches, and the recorder in the place of the sign-in window.
class tst_ZqClient : public QObject
{
  Q_OBJECT

private slots:
  void launchesAgainAfterRelease();
};

// The instance can be released and made again: the services attached at
// Init outlive the main window, so the next instance launches the
// application services and is shown by the UI loader like the first.
void tst_ZqClient::launchesAgainAfterRelease()
{
  VNTestFramework framework;
  // The main window asks for the latest version when it is shown: nowhere.
  QSettings(framework.ProgramFolder() + "/Conf/com.vns.updater.ini", QSettings::IniFormat)
      .setValue("server01/servicescenter", VNFarmService::UnusedUrl());
  // The settings window's service and what it attaches come with the portal.
  QVERIFY2(framework.Start({"com.vns.logger_1.0.0", "com.vns.settings_2.0.0", "com.vns.uiloader_1.0.0",
                            "com.vns.messagebox_0.9.0", "com.vns.previewer_1.0.0", "com.vns.communication_1.0.0",
                            "com.vns.filewatcher_0.9.0", "com.vns.maya_1.1.1", "com.vns.3dsmax_1.0.0",
                            "com.vns.filetransfer_0.9.0", "com.vns.database_0.9.0", "com.vns.rendercore_1.0.0",
                            "com.vns.configuration_0.9.0"}),
           qPrintable(framework.ErrorString()));
  QVERIFY2(framework.Install("com.vns.testrecorder_1.0.0", VNStagedFolder::FixturePluginFolder()),
           qPrintable(framework.ErrorString()));
  QVERIFY2(framework.Install("com.vns.zqclient_1.0.0"), qPrintable(framework.ErrorString()));
  auto* portal = framework.Service<VNBaseInterface>("VNBaseInterface");
  QVERIFY(portal);
  auto* uiLoader = framework.Service<VNUiLoaderInterface>("VNUiLoaderInterface");
  QVERIFY(uiLoader);

  const QString strApplication = framework.Properties().value("application").toString();
  const QString strRecord = framework.ProgramFolder() + "/launch.json";
  qputenv("VNS_TEST_RECORD", QFile::encodeName(strRecord));
  QCOMPARE(portal->Init(framework.Properties()), int(VN_RET_OK));

  for (const char* round : {"first instance", "after release"}) {
    QVariant instance;
    QCOMPARE(portal->CreateInstance(instance, VNParameters()), int(VN_RET_OK));
    QCOMPARE(instance.toInt(), 1);
    QVERIFY2(!VisibleWindow(), round);

    QCOMPARE(portal->Launch(instance, VNParameters()), int(VN_RET_OK));
    const QJsonObject launched = ReadRecord(strRecord);
    QVERIFY2(!launched.isEmpty(), round);
    QCOMPARE(launched.value("plugin_context").toString(), QString("present"));
    QCOMPARE(launched.value("application").toString(), strApplication);
    QVERIFY(QFile::remove(strRecord));

    uiLoader->ShowApp("com.vns.zqclient");
    QWidget* window = VisibleWindow();
    QVERIFY2(window, round);
    QCOMPARE(window->windowTitle(), strApplication);

    QCOMPARE(portal->ReleaseInstance(instance), int(VN_RET_OK));
    QVERIFY2(!VisibleWindow(), round);
  }
  qunsetenv("VNS_TEST_RECORD");
}

QTEST_MAIN(tst_ZqClient)
#include "tst_zqclient.moc"
