#include "vns_artefact.h"
#include "vns_commonframework.h"
#include "vns_communicationinterface.h"
#include "vns_farmservice.h"
#include "vns_signinrig.h"
#include "vns_settingsinterface.h"
#include "vns_signalwait.h"
#include "vns_uiloaderinterface.h"
#include "vns_zqclientfixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QGroupBox>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMovie>
#include <QMutex>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QXmlStreamReader>
#include <QTableWidget>
#include <QTimer>
#include <QToolBox>
#include <QTranslator>
#include <QUrlQuery>
#include <QTextEdit>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/prctl.h>

using namespace VNSignInUi;
using namespace VNZqClientFixture;

namespace {

// Two accounts, each with its balance, project and group: "demo" (12.50)
// and "ann" (3.00).
QJsonObject TwoAccounts()
{
  auto account = [](const char* name, const char* password, const char* balance, const char* project) {
    return QJsonObject{{"username", name},
                       {"password", password},
                       {"bind_xeb", true},
                       {"rmb_balance", balance},
                       {"projects", QJsonArray{QJsonObject{{"project_pool", "pool-1"}, {"project_name", project}}}}};
  };
  const QJsonArray groups{QJsonObject{{"tag_id", "601"}, {"tag_name", "demo's group"}, {"owner", "demo"}},
                          QJsonObject{{"tag_id", "602"}, {"tag_name", "ann's group"}, {"owner", "ann"}}};
  return QJsonObject{{"accounts", QJsonArray{account("demo", "demo", "12.50", "demo's project"),
                                             account("ann", "pw-Ann1", "3.00", "ann's project")}},
                     {"groups", groups}};
}

// The user information the window asks for once more, as the service
// answered it (the window has taken it): a reply a test makes up with its
// serial answers that request.
QVariantMap AnsweredUserInfo(QObject* web)
{
  VNThreadSignalSpy answers(web, SIGNAL(UserInfoResponse(int, QVariantMap)));
  QMetaObject::invokeMethod(Window(), "GetUserInfo");
  if (!VNWaitForSignal(answers, REPLY_TIMEOUT))
    return QVariantMap();
  QCoreApplication::processEvents();
  return answers.Last().at(1).toMap();
}

// Every output line of the run, for the checks on what the client writes.
QMutex g_linesMutex;
QStringList g_lines;
QtMessageHandler g_previousHandler = nullptr;

void CollectLine(QtMsgType type, const QMessageLogContext& context, const QString& strText)
{
  {
    QMutexLocker locker(&g_linesMutex);
    g_lines.append(strText);
  }
  if (g_previousHandler)
    g_previousHandler(type, context, strText);
}

QStringList Lines()
{
  QMutexLocker locker(&g_linesMutex);
  return g_lines;
}

void ClearLines()
{
  QMutexLocker locker(&g_linesMutex);
  g_lines.clear();
}

// URLs the window hands to the desktop, instead of a browser.
class UrlCatcher : public QObject
{
  Q_OBJECT

public:
  UrlCatcher()
  {
    for (const char* scheme : {"http", "https"})
      QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "Open");
  }
  ~UrlCatcher() override
  {
    for (const char* scheme : {"http", "https"})
      QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
  }
  QList<QUrl> urls;

public slots:
  void Open(const QUrl& url) { urls.append(url); }
};


// Signs out through the account menu and in again as "ann", typed in as a
// user does; the main window is back when it returns without a failure.
void SignInAsAnn()
{
  AccountAction()->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(!MainWindow()->isVisible(), REPLY_TIMEOUT);
  QWidget* signIn = Form();
  QTRY_VERIFY(signIn && signIn->isVisible());
  QVERIFY(TypeOtherAccount(signIn, "ann", "pw-Ann1"));
  QTRY_VERIFY_WITH_TIMEOUT(MainWindow()->isVisible() && !signIn->isVisible(), REPLY_TIMEOUT);
}

} // namespace

// The portal plugin with every real service in an in-process framework,
// against the local farm service.
class tst_ZqClient : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();

  void lifeCycle();
  void attachFailures_data();
  void attachFailures();
  void usersFile();
  void mergerIsWaitedFor_data();
  void mergerIsWaitedFor();
  void build();
  void accountPanel_data();
  void accountPanel();
  void windowButtons();
  void requestsPerSignIn();
  void failedRepliesChangeNothing_data();
  void failedRepliesChangeNothing();
  void unusableAccountNameChangesNothing();
  void rechargeAndSignOut();
  void accountMenuSignsOutAndIn();
  void lateRepliesOfTheLastAccount();
  void nothingOfTheLastAccount_data();
  void nothingOfTheLastAccount();
  void languageSwitch_data();
  void languageSwitch();
  void openWindowsFollowTheSwitch_data();
  void openWindowsFollowTheSwitch();
  void viewsAndCheckAll();
  void viewsTurnByKeyboard();
  void everythingWithinReach();
  void paging_data();
  void paging();
  void pageClicks_data();
  void pageClicks();
  void skinOverlayDropsAndSettings();
  void viewsFollowTheWindowsSize_data();
  void viewsFollowTheWindowsSize();

private:
  bool SignedIn(VNSignInRig& rig, const QJsonObject& account = QJsonObject());

  QTemporaryDir m_configHome;
  VNFarmService m_farm;
};

void tst_ZqClient::initTestCase()
{
  QVERIFY(m_configHome.isValid());
  // The protected passwords' key file lives below the configuration home.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome.path()));
  QVERIFY2(m_farm.Start(), qPrintable(m_farm.ErrorString()));
  g_previousHandler = qInstallMessageHandler(CollectLine);
}

void tst_ZqClient::init()
{
  QVERIFY(m_farm.Reset(QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}}}}}));
  ClearLines();
}

void tst_ZqClient::cleanup()
{
  QVERIFY(m_farm.ClearFaults());
}

bool tst_ZqClient::SignedIn(VNSignInRig& rig, const QJsonObject& account)
{
  return VNZqClientFixture::SignedIn(m_farm, rig, account);
}

// Init twice attaches once; CreateInstance twice builds once; the other
// operations check Init and the instance.
void tst_ZqClient::lifeCycle()
{
  VNSignInRig rig(m_farm);
  QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
  auto* portal = rig.Framework().Service<VNBaseInterface>("VNBaseInterface");
  QVERIFY(portal);

  QVariant instance;
  QCOMPARE(portal->CreateInstance(instance, VNParameters()), int(VN_RET_NOT_INITIALIZED));
  for (int nInstance : {1, 2}) {
    QCOMPARE(portal->Launch(nInstance, VNParameters()), int(VN_RET_NOT_INITIALIZED));
    QCOMPARE(portal->Close(nInstance), int(VN_RET_NOT_INITIALIZED));
    QCOMPARE(portal->ReleaseInstance(nInstance), int(VN_RET_NOT_INITIALIZED));
  }

  QCOMPARE(portal->Init(rig.Framework().Properties()), int(VN_RET_OK));
  QCOMPARE(portal->Init(rig.Framework().Properties()), int(VN_RET_OK));
  QCOMPARE(portal->CreateInstance(instance, VNParameters()), int(VN_RET_OK));
  QCOMPARE(instance.toInt(), 1);
  QCOMPARE(portal->CreateInstance(instance, VNParameters()), int(VN_RET_OK));
  QCOMPARE(instance.toInt(), 1);
  int nForms = 0;
  for (QWidget* window : QApplication::topLevelWidgets())
    nForms += window->objectName() == QLatin1String("VNZqClientForm");
  QCOMPARE(nForms, 1);

  QCOMPARE(portal->Launch(2, VNParameters()), int(VN_RET_INVALID_INSTANCE));
  QCOMPARE(portal->Close(2), int(VN_RET_INVALID_INSTANCE));
  QCOMPARE(portal->ReleaseInstance(2), int(VN_RET_INVALID_INSTANCE));
  QCOMPARE(portal->Launch(instance, VNParameters()), int(VN_RET_OK));
  QCOMPARE(portal->Close(instance), int(VN_RET_OK));
  QCOMPARE(portal->ReleaseInstance(instance), int(VN_RET_OK));
  QVERIFY(!MainWindow());
}

void tst_ZqClient::attachFailures_data()
{
  QTest::addColumn<QString>("strKey");   // the service that fails
  QTest::addColumn<QString>("strMode");  // "init": its Init fails; "cast": the object is not the service; "none"
  QTest::addColumn<QString>("strLine");  // what the portal writes, empty for nothing

  QTest::newRow("settings Init") << "VNSettingsInterface" << "init"
                                 << "[com.vns.zqclient] Module com.vns.settings is invalid";
  const QList<QPair<const char*, const char*>> services{{"VNLoggerInterface", "com.vns.logger"},
                                                        {"VNMessagboxInterface", "com.vns.messagebox"},
                                                        {"VNCommunicationInterface", "com.vns.communication"},
                                                        {"VNRenderCoreInterface", "com.vns.rendercore"},
                                                        {"VNConfigurationInterface", "com.vns.configuration"},
                                                        {"VNPreviewerInterface", "com.vns.previewer"}};
  for (const auto& service : services) {
    QTest::newRow(service.second) << service.first << "cast"
                                  << QStringLiteral("[com.vns.zqclient] Module %1 is invalid").arg(service.second);
  }
  QTest::newRow("ui loader") << "VNUiLoaderInterface" << "cast" << "Module com.vns.uiloader is invalid";
  QTest::newRow("previewer not registered") << "VNPreviewerInterface" << "none" << "";
}

// Each attached service that fails makes Init fail, with the portal's line
// naming it; one that nobody registered fails it without a line.
void tst_ZqClient::attachFailures()
{
  QFETCH(QString, strKey);
  QFETCH(QString, strMode);
  QFETCH(QString, strLine);
  VNSignInRig rig(m_farm);
  QObject stranger;
  QStringList skip;
  if (strMode == QLatin1String("init")) {
    // Without its main configuration the settings service creates no instance.
    QVERIFY(QFile::remove(rig.MainConfig()));
  } else if (strMode == QLatin1String("cast")) {
    // Registered first, so the lookup finds it before the real service.
    QVERIFY(rig.Framework().Start());
    rig.Framework().Context()->registerService(qPrintable(strKey), &stranger);
  } else {
    skip << "com.vns.previewer_1.0.0";
  }
  QVERIFY2(rig.Start(skip), qPrintable(rig.ErrorString()));
  auto* portal = rig.Framework().Service<VNBaseInterface>("VNBaseInterface");
  QVERIFY(portal);
  ClearLines();
  QCOMPARE(portal->Init(rig.Framework().Properties()), int(VN_RET_FAILED));
  const QStringList lines = Lines().filter(QStringLiteral("is invalid"));
  if (strLine.isEmpty())
    QCOMPARE(lines, QStringList());
  else
    QCOMPARE(lines, QStringList{strLine});
}

// A missing Data folder is made and the template copied into it; a key the
// merger adds reads back through the users-file handle; without a template
// the client says so and quits.
void tst_ZqClient::usersFile()
{
  {
    VNSignInRig rig(m_farm);
    const QString strData = rig.Framework().ProgramFolder() + "/Data";
    QVERIFY(QDir(strData).removeRecursively());
    const QString strMerger = QStringLiteral("%1/vns_mergeconf").arg(qEnvironmentVariable("VNS_BUILD_BIN"));
    const bool bMerger = QFileInfo(strMerger).isExecutable();
    if (bMerger) {
      QVERIFY(QFile::copy(strMerger, rig.Framework().ProgramFolder() + "/vns_mergeconf"));
      VNSignInRig::Write(rig.Framework().ProgramFolder() + "/Conf/com.vns.users.ini", {{"vns.ftp/mergedkey", 42}});
    }
    QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
    auto* portal = rig.Framework().Service<VNBaseInterface>("VNBaseInterface");
    QCOMPARE(portal->Init(rig.Framework().Properties()), int(VN_RET_OK));
    QVERIFY(QFileInfo(rig.UsersFile()).isFile());
    QCOMPARE(QFile(rig.UsersFile()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    if (bMerger) {
      // The users file was copied before the merger ran, so the key is the merger's.
      auto* settings = rig.Framework().Service<VNSettingsInterface>("VNSettingsInterface");
      QVariant handle;
      QCOMPARE(settings->CreateInstance(handle, VNParameters{{"config", rig.UsersFile()}, {"config_type", 1}}),
               int(VN_RET_OK));
      QVariant value;
      settings->GetValue(value, handle, "vns.ftp/mergedkey");
      QCOMPARE(value.toInt(), 42);
    }
  }
  {
    VNSignInRig rig(m_farm);
    QVERIFY(QFile::remove(rig.Framework().ProgramFolder() + "/Conf/com.vns.users.ini"));
    QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
    auto* portal = rig.Framework().Service<VNBaseInterface>("VNBaseInterface");
    QSignalSpy quitting(qApp, SIGNAL(aboutToQuit()));
    ClearLines();
    portal->Init(rig.Framework().Properties());
    QCOMPARE(Lines().filter(QStringLiteral("could not be made")).size(), 1);
    QVERIFY(!QFileInfo::exists(rig.UsersFile()));
  }
}

namespace {

// "R" running or sleeping and so on, "Z" ended but not reaped, empty once
// reaped.
QByteArray ProcessState(qint64 nPid)
{
  QFile stat(QStringLiteral("/proc/%1/stat").arg(nPid));
  if (!stat.open(QIODevice::ReadOnly))
    return QByteArray();
  const QByteArray line = stat.readAll();
  return line.mid(line.lastIndexOf(')') + 2, 1);
}

} // namespace

void tst_ZqClient::mergerIsWaitedFor_data()
{
  QTest::addColumn<bool>("bEnds");
  QTest::newRow("merger ends at once") << true;
  QTest::newRow("merger outlasts the bound") << false;
}

// The start waits for the configuration merger as for its own child: an
// ended merger is reaped at once, also where nothing else reaps orphans
// (this process takes them in, as such a system's init would, and never
// reaps them); one that goes on past the bound is left to finish.
void tst_ZqClient::mergerIsWaitedFor()
{
  QFETCH(bool, bEnds);
  QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  VNSignInRig rig(m_farm);
  const QString strPidFile = rig.Framework().ProgramFolder() + "/merger.pid";
  const QString strMerger = rig.Framework().ProgramFolder() + "/vns_mergeconf";
  {
    QFile script(strMerger);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho $$ > '%1.part' && mv '%1.part' '%1'\n%2")
                     .arg(strPidFile, bEnds ? QString() : QStringLiteral("exec sleep 60\n"))
                     .toUtf8());
  }
  QVERIFY(QFile::setPermissions(strMerger, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
  auto* portal = rig.Framework().Service<VNBaseInterface>("VNBaseInterface");
  QCOMPARE(portal->Init(rig.Framework().Properties()), int(VN_RET_OK));

  QFile pidFile(strPidFile);
  QVERIFY2(pidFile.open(QIODevice::ReadOnly), "the merger did not run before the start went on");
  const qint64 nPid = pidFile.readAll().trimmed().toLongLong();
  QVERIFY(nPid > 1);
  if (bEnds) {
    QCOMPARE(ProcessState(nPid), QByteArray());
    return;
  }
  // Stopped also when a check below fails.
  const auto stop = qScopeGuard([nPid] {
    if (!ProcessState(nPid).isEmpty())
      ::kill(pid_t(nPid), SIGKILL);
  });
  const QByteArray state = ProcessState(nPid);
  QVERIFY2(!state.isEmpty() && state != "Z", state.constData());
  QCOMPARE(::kill(pid_t(nPid), SIGTERM), 0);
  QTRY_COMPARE_WITH_TIMEOUT(ProcessState(nPid), QByteArray(), 10000);
}

// The form as built: every named widget with its type and starting
// visibility, the tables, the check-all box, the forms, no failed
// connection, and nothing shown before the UI loader asks.
void tst_ZqClient::build()
{
  VNSignInRig rig(m_farm);
  QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
  ClearLines();
  QVERIFY2(rig.Launch(), qPrintable(rig.ErrorString()));
  QWidget* form = MainWindow();
  QVERIFY(form);
  QVERIFY(!form->isVisible());
  // The offscreen platform has no tray of its own to connect to: Qt's line, not ours.
  QStringList failed = Lines().filter(QStringLiteral("QObject::connect"));
  failed = failed.filter(QRegularExpression(QStringLiteral("^((?!QPlatformNativeInterface).)*$")));
  QCOMPARE(failed, QStringList());
  QCOMPARE(Lines().filter(QStringLiteral("The form has no")), QStringList());

  struct Named
  {
    const char* name;
    const char* type;
    bool bVisible;
  };
  const Named widgets[] = {
      {"tbwContainer", "QTabWidget", true},       {"chkAll", "QWidget", false},
      {"btnSystemMaxmax", "QAbstractButton", false}, {"btnSystemMaxnormal", "QAbstractButton", true},
      {"btnSystemMin", "QAbstractButton", true},  {"btnSystemClose", "QAbstractButton", true},
      {"myRender", "QAbstractItemView", false},   {"lblUserName", "QLabel", true},
      {"lblRmb", "QLabel", true},                 {"lblRmbU", "QLabel", true},
      {"lblCyb", "QLabel", true},                 {"lblCybU", "QLabel", true},
      {"lblQQValue", "QLabel", false},            {"lblHotline", "QLabel", false},
      {"lblHotlineV", "QLabel", false},           {"lblVersion", "QLabel", true},
      {"lblVersionV", "QLabel", true},            {"lblChargeC", "QLabel", false},
      {"lblCharge", "QLabel", false},             {"lblChargeV", "QLabel", false},
      {"lblProject", "QLabel", false},            {"lblProjectV", "QLabel", false},
      {"btnCurrentServer", "QAbstractButton", true}, {"btnRecharge", "QAbstractButton", true},
      {"btnHelp", "QAbstractButton", true},       {"btnBuyPackage", "QAbstractButton", false},
      {"btnMessage", "QAbstractButton", false},   {"btnSkin", "QAbstractButton", false},
      {"btnLang", "QAbstractButton", true},       {"btnPrePage", "QAbstractButton", true},
      {"btnNextPage", "QAbstractButton", true},   {"btnRecover", "QAbstractButton", true},
      {"btnPause", "QAbstractButton", true},      {"btnStop", "QAbstractButton", false},
      {"btnRestart", "QAbstractButton", true},    {"btnFullRender", "QAbstractButton", true},
      {"btnDelete", "QAbstractButton", true},     {"btnSearch", "QAbstractButton", true},
      {"btnClearDownloadTask", "QAbstractButton", false}, {"btnDownloadTaskSearch", "QAbstractButton", false},
      {"btnFrames", "QAbstractButton", false},    {"btnSkipFrame", "QAbstractButton", false},
      {"btnResetFrame", "QAbstractButton", false}, {"btnRefreshFrames", "QAbstractButton", false},
      {"btnRestartFailedFrames", "QAbstractButton", false}, {"btnSubmit", "QAbstractButton", false},
      {"wgtLoading", "QWidget", false},           {"lblLoading", "QLabel", true},
      {"twtMyRender", "QTableWidget", true},      {"twtLocalTask", "QTableWidget", false},
      {"twtDownloadTask", "QTableWidget", false}, {"twtTaksDetails", "QTableWidget", false},
      {"twtDownload", "QTableWidget", false},     {"btnSettings", "QAbstractButton", true},
      {"wgtGroup", "QWidget", true}};
  for (const Named& named : widgets) {
    QWidget* widget = form->findChild<QWidget*>(QLatin1String(named.name));
    QVERIFY2(widget, named.name);
    QVERIFY2(widget->inherits(named.type), named.name);
    if (QLatin1String(named.name) != QLatin1String("lblLoading"))
      QVERIFY2(widget->isVisibleTo(form) == named.bVisible, named.name);
  }

  const QList<QPair<const char*, int>> columns{
      {"twtMyRender", 6}, {"twtLocalTask", 6}, {"twtDownloadTask", 8}, {"twtTaksDetails", 6}, {"twtDownload", 7}};
  for (const auto& table : columns)
    QCOMPARE(W<QTableWidget>(table.first)->columnCount(), table.second);
  QVERIFY(!W<QTableWidget>("twtTaksDetails")->horizontalHeader()->isVisibleTo(form));
  QCheckBox* checkAll = W<QTabWidget>("tbwContainer")->findChild<QCheckBox*>("chkCheckAll");
  QVERIFY(checkAll);
  // In the job list's header, one pixel from its left edge (viewsAndCheckAll
  // looks at it closely).
  QCOMPARE(checkAll->x(), W<QTableWidget>("twtMyRender")->horizontalHeader()->mapTo(W<QTabWidget>("tbwContainer"),
                                                                                    QPoint(0, 0)).x() + 1);
  QCOMPARE(W<QTabWidget>("tbwContainer")->currentIndex(), 0);
  // No language chosen yet: the button shows the forms' own, English.
  QVERIFY(W<QAbstractButton>("btnLang")->styleSheet().contains(":/default/en_normal.png"));

  auto* loader = rig.Framework().Service<VNUiLoaderInterface>("VNUiLoaderInterface");
  for (const char* name : {"com.vns.zqclient", "com.vns.setargument", "com.vns.setparent", "com.vns.search",
                           "com.vns.inputdialog", "com.vns.analysiserror", "com.vns.jobpriority",
                           "com.vns.searchdownload"}) {
    QScopedPointer<QWidget> loaded(loader->LoadForm(QLatin1String(name), nullptr));
    QVERIFY2(loaded, name);
    QCOMPARE(loaded->inherits("QDialog"),
             QLatin1String(name) != QLatin1String("com.vns.zqclient") && QLatin1String(name) != QLatin1String("com.vns.search"));
  }

  loader->ShowApp(QStringLiteral("com.vns.zqclient"));
  QVERIFY(form->isVisible());
  QCOMPARE(form->windowTitle(), QStringLiteral("NIMBRALO Render Farm Client"));
}

void tst_ZqClient::accountPanel_data()
{
  QTest::addColumn<QString>("strPlace");  // where the service puts "isBindToXeb"
  QTest::addColumn<bool>("bBound");
  for (const char* place : {"inside", "beside"}) {
    QTest::addRow("%s, bound", place) << place << true;
    QTest::addRow("%s, not bound", place) << place << false;
  }
}

// The remembered demo account signs in by itself; the panel shows the
// account as the service describes it, in either place of the flag.
void tst_ZqClient::accountPanel()
{
  QFETCH(QString, strPlace);
  QFETCH(bool, bBound);
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig, QJsonObject{{"bind_xeb", bBound},
                                    {"bind_xeb_beside", strPlace == QLatin1String("beside")},
                                    {"rmb_balance", "12.50"},
                                    {"xeb_balance", "7"},
                                    {"balance", 99.5},
                                    {"notice", QJsonObject{{"news_id", "n1"}, {"news_content", "Maintenance"}}}}));
  QCOMPARE(W<QLabel>("lblUserName")->text(), QStringLiteral("demo"));
  QCOMPARE(W<QLabel>("lblRmb")->text(), bBound ? QStringLiteral("12.50") : QStringLiteral("99.5"));
  QCOMPARE(W<QLabel>("lblCyb")->isVisibleTo(MainWindow()), bBound);
  QCOMPARE(W<QLabel>("lblCybU")->isVisibleTo(MainWindow()), bBound);
  if (bBound)
    QCOMPARE(W<QLabel>("lblCyb")->text(), QStringLiteral("7"));
  QCOMPARE(W<QAbstractButton>("btnCurrentServer")->text(), QStringLiteral("s1"));
  auto* tray = Window()->findChild<QMenu*>("menuTray");
  QVERIFY(tray);
  QStringList entries;
  for (QAction* action : tray->actions())
    entries.append(action->text());
  QVERIFY2(entries.contains("s1") && entries.indexOf("s1") < entries.indexOf("Quit"), qPrintable(entries.join(',')));
  QTRY_VERIFY(!W<QLabel>("lblVersionV")->text().isNull());

  // The notice of one id shows once. The service sends the same notice from
  // here on, so a poll's reply that crosses the ones sent here adds nothing.
  QObject* window = Window();
  QVERIFY(m_farm.SetState(QJsonObject{{"accounts", QJsonArray{QJsonObject{
      {"username", "demo"}, {"password", "demo"},
      {"notice", QJsonObject{{"news_id", "n2"}, {"news_content", "Again"}}}}}}}));
  {
    BoxClicker boxes("btnMessageBox_1");
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, REPLY_TIMEOUT);
    QVERIFY2(boxes.texts.first().contains("Maintenance"), qPrintable(boxes.texts.first()));
    const QVariantMap reply{
        {"serial", AnsweredUserInfo(rig.Framework().ServiceObject("VNCommunicationInterface")).value("serial")},
        {"data", QVariantMap{{"userInfo", QVariantMap{{"username", "demo"}}},
                             {"notice", QVariantMap{{"news_id", "n2"}, {"news_content", "Again"}}}}}};
    for (int i = 0; i < 2; ++i)
      QMetaObject::invokeMethod(window, "TriggerUserInfoResponse", Q_ARG(int, 200), Q_ARG(QVariantMap, reply));
    QTRY_COMPARE(boxes.texts.size(), 2);
    QTest::qWait(200);
    QCOMPARE(boxes.texts.size(), 2);
  }
  VNSaveArtefact(MainWindow(), QStringLiteral("account-%1-%2").arg(strPlace, bBound ? "bound" : "unbound"));
}

// Maximise and restore swap their buttons and announce the new size; the
// settings window's request minimises; btnSettings opens the settings window.
void tst_ZqClient::windowButtons()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  QWidget* form = MainWindow();
  QSignalSpy sized(Window(), SIGNAL(windowSizeChanged()));
  QTest::mouseClick(W<QAbstractButton>("btnSystemMaxnormal"), Qt::LeftButton);
  QVERIFY(W<QWidget>("btnSystemMaxmax")->isVisible());
  QVERIFY(!W<QWidget>("btnSystemMaxnormal")->isVisible());
  QVERIFY(VNWaitForSignal(sized, REPLY_TIMEOUT, 1));
  QTest::mouseClick(W<QAbstractButton>("btnSystemMaxmax"), Qt::LeftButton);
  QVERIFY(!W<QWidget>("btnSystemMaxmax")->isVisible());
  QVERIFY(W<QWidget>("btnSystemMaxnormal")->isVisible());
  QVERIFY(VNWaitForSignal(sized, REPLY_TIMEOUT, 2));
  QVERIFY(!form->isMaximized());

  QObject* configuration = rig.Framework().ServiceObject("VNConfigurationInterface");
  QVERIFY(QMetaObject::invokeMethod(configuration, "showClient", Q_ARG(QString, QStringLiteral("ZAZivido Dize"))));
  QVERIFY(form->isMinimized());

  QTest::mouseClick(W<QAbstractButton>("btnSettings"), Qt::LeftButton);
  QTRY_VERIFY(TopLevel("VNConfigurationForm") && TopLevel("VNConfigurationForm")->isVisible());
}

// One user-info, project-list and key request per sign-in, then one
// user-info request per tick; a second sign-in keeps one per tick and one
// "Set Priority" entry.
void tst_ZqClient::requestsPerSignIn()
{
  VNSignInRig rig(m_farm);
  VNSignInRig::Write(rig.MainConfig(), {{"vns.general/setpriority", true}});
  QVERIFY(SignedIn(rig));
  QObject* window = Window();
  // The user-info timer, fifth of the window's timers.
  QTimer* timer = window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).value(4);
  QVERIFY(timer);
  QCOMPARE(timer->interval(), qEnvironmentVariableIntValue("VNS_ZQCLIENT_USERINFO_MS"));
  QTRY_COMPARE_WITH_TIMEOUT(Requests(m_farm, "/auth/api/user/getAuthKey"), 1, REPLY_TIMEOUT);
  QCOMPARE(Requests(m_farm, "/api/project/list"), 1);

  // The web client sends at most one user-info request a second, so the
  // service sees no more requests than ticks; the ticks reach the request
  // through exactly one connection, also after a second sign-in.
  const QVariantMap signIn{{"username", "demo"}, {"password", "demo"}, {"data", QVariantMap{{"token", "t"}}}};
  for (int nSignIn = 1; nSignIn <= 2; ++nSignIn) {
    if (nSignIn == 2)
      QMetaObject::invokeMethod(window, "TriggerSignInResponse", Q_ARG(int, 200), Q_ARG(QVariantMap, signIn));
    QVERIFY(timer->isActive());
    timer->stop();
    QTest::qWait(1100);
    QVERIFY(m_farm.ClearRequests());
    QSignalSpy ticks(timer, SIGNAL(timeout()));
    timer->start();
    QVERIFY(VNWaitForSignal(ticks, REPLY_TIMEOUT, 3));
    timer->stop();
    QTRY_VERIFY_WITH_TIMEOUT(Requests(m_farm, "/api/user/info") > 0, REPLY_TIMEOUT);
    QTest::qWait(1100);
    QVERIFY2(Requests(m_farm, "/api/user/info") <= ticks.count(), qPrintable(QString::number(ticks.count())));
  }
  QVERIFY(QObject::disconnect(timer, SIGNAL(timeout()), window, SLOT(GetUserInfo())));
  QVERIFY(!QObject::disconnect(timer, SIGNAL(timeout()), window, SLOT(GetUserInfo())));
  QList<QAction*> priority;
  for (QAction* action : Window()->findChild<QMenu*>("menuJob")->actions()) {
    if (action->text() == QLatin1String("Set Priority"))
      priority.append(action);
  }
  QCOMPARE(priority.size(), 1);
}

void tst_ZqClient::failedRepliesChangeNothing_data()
{
  QTest::addColumn<int>("nRet");
  QTest::addColumn<QVariantMap>("mapReply");
  const QVariantMap other{{"data", QVariantMap{{"userInfo", QVariantMap{{"username", "x"}, {"user_balance", "1"}}}}}};
  QTest::newRow("not JSON") << 512 << QVariantMap();
  QTest::newRow("network") << 1024 << other;
  QTest::newRow("service error") << 401 << other;
  QTest::newRow("blank name") << 200
                              << QVariantMap{{"data", QVariantMap{{"userInfo", QVariantMap{{"username", "  "},
                                                                                            {"user_balance", "1"}}}}}};
}

void tst_ZqClient::failedRepliesChangeNothing()
{
  QFETCH(int, nRet);
  QFETCH(QVariantMap, mapReply);
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  const QString strBalance = W<QLabel>("lblRmb")->text();
  mapReply.insert("serial", AnsweredUserInfo(rig.Framework().ServiceObject("VNCommunicationInterface")).value("serial"));
  QMetaObject::invokeMethod(Window(), "TriggerUserInfoResponse", Q_ARG(int, nRet), Q_ARG(QVariantMap, mapReply));
  QMetaObject::invokeMethod(Window(), "TriggerSignInResponse", Q_ARG(int, nRet == 200 ? 401 : nRet),
                            Q_ARG(QVariantMap, mapReply));
  QCOMPARE(W<QLabel>("lblRmb")->text(), strBalance);
  QCOMPARE(W<QLabel>("lblUserName")->text(), QStringLiteral("demo"));
  QCOMPARE(Window()->property("bSignedIn"), QVariant());
}

// A sign-in reply whose account name would reach another account's keys
// ("demo/" reads and writes demo's group) signs nobody in.
void tst_ZqClient::unusableAccountNameChangesNothing()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  for (const QString& strName : {QStringLiteral("demo/"), QString()}) {
    const QVariantMap reply{{"username", strName}, {"data", QVariantMap{{"token", "other"}}}};
    QMetaObject::invokeMethod(Window(), "TriggerSignInResponse", Q_ARG(int, 200), Q_ARG(QVariantMap, reply));
    QCOMPARE(W<QLabel>("lblUserName")->text(), QStringLiteral("demo"));
  }
}

// Recharge waits for the key, then opens one signed-in page whose secrets
// never reach the log; signing out through the sign-in window, even after
// an error reply, puts the window back to its start.
void tst_ZqClient::rechargeAndSignOut()
{
  VNSignInRig rig(m_farm);
  VNSignInRig::Write(rig.MainConfig(), {{"vns.web/rechargesite", "https://pay.example/r?a=1&b=2"},
                                         {"vns.web/redirectsite", m_farm.WebUrl()}});
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/auth/api/user/getAuthKey"}, {"mode", "ret"}, {"ret", 500}}));
  QVERIFY(SignedIn(rig, QJsonObject{{"token", "tok+en/=&1"}, {"auth_key", "key42"}}));
  QTRY_COMPARE_WITH_TIMEOUT(Requests(m_farm, "/auth/api/user/getAuthKey"), 1, REPLY_TIMEOUT);

  UrlCatcher catcher;
  QVERIFY(m_farm.ClearFaults());
  QTest::mouseClick(W<QAbstractButton>("btnRecharge"), Qt::LeftButton);
  QCOMPARE(catcher.urls.size(), 0);
  QTRY_COMPARE_WITH_TIMEOUT(Requests(m_farm, "/auth/api/user/getAuthKey"), 2, REPLY_TIMEOUT);
  QTest::qWait(200);  // the key's reply is handled on the next pass
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        catcher.urls.clear();
        QTest::mouseClick(W<QAbstractButton>("btnRecharge"), Qt::LeftButton);
        return !catcher.urls.isEmpty();
      }(),
      REPLY_TIMEOUT);
  QCOMPARE(catcher.urls.size(), 1);
  const QUrl url = catcher.urls.first();
  QCOMPARE(url.path(), QStringLiteral("/api/user/redirect"));
  const QUrlQuery query(url);
  QCOMPARE(query.queryItemValue("key", QUrl::FullyDecoded), QStringLiteral("key42"));
  QCOMPARE(query.queryItemValue("url", QUrl::FullyDecoded), QStringLiteral("https://pay.example/r?a=1&b=2"));
  QCOMPARE(query.queryItemValue("username", QUrl::FullyDecoded), QStringLiteral("demo"));
  QCOMPARE(query.queryItemValue("token", QUrl::FullyDecoded), QStringLiteral("tok+en/=&1"));
  for (const QString& strLine : Lines())
    QVERIFY2(!strLine.contains("tok+en") && !strLine.contains("tok%2Ben"), qPrintable(strLine));

  for (bool bError : {false, true}) {
    if (bError) {
      QVERIFY(SignedIn(rig));
      QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/user/logout"}, {"mode", "http"}, {"status", 500}}));
    }
    QWidget* form = MainWindow();
    QVERIFY(form->isVisible());
    AccountAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), REPLY_TIMEOUT);
    QObject* window = Window();
    for (QTimer* timer : window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
      QVERIFY(!timer->isActive() || timer->interval() != qEnvironmentVariableIntValue("VNS_ZQCLIENT_USERINFO_MS"));
    for (const char* table : {"twtMyRender", "twtLocalTask", "twtDownload"})
      QCOMPARE(W<QTableWidget>(table)->rowCount(), 0);
    QVERIFY(W<QAbstractButton>("btnPageOne")->isVisibleTo(form));
    QCOMPARE(W<QAbstractButton>("btnPageOne")->text(), QStringLiteral("1"));
    // The session's secrets went with it.
    catcher.urls.clear();
    QTest::mouseClick(W<QAbstractButton>("btnRecharge"), Qt::LeftButton);
    QCOMPARE(catcher.urls.size(), 0);
    rig.Framework().Stop();
  }
}

// The account name opens the account menu; its "Sign Out" signs out and
// brings the sign-in window back, where a second account signs in, the
// panel and the menu following it.
void tst_ZqClient::accountMenuSignsOutAndIn()
{
  const QJsonArray accounts{QJsonObject{{"username", "demo"}, {"password", "demo"}},
                            QJsonObject{{"username", "ann"}, {"password", "pw-Ann1"}}};
  QVERIFY(m_farm.Reset(QJsonObject{{"accounts", accounts}}));
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  QWidget* form = MainWindow();
  auto* name = W<QLabel>("lblUserName");
  for (const QString& strUser : {QStringLiteral("demo"), QStringLiteral("ann")}) {
    QCOMPARE(name->text(), strUser);
    QTest::mouseClick(name, Qt::LeftButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu && menu->isVisible());
    QCOMPARE(menu, AccountMenu());
    QCOMPARE(menu->title(), strUser);
    QAction* signOut = AccountAction();
    QVERIFY(menu->actions().contains(signOut));
    QCOMPARE(signOut->text(), QStringLiteral("Sign Out"));
    VNSaveArtefact(menu, QStringLiteral("account-menu-") + strUser);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(signOut).center());
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), REPLY_TIMEOUT);
    QWidget* signIn = Form();
    QTRY_VERIFY(signIn && signIn->isVisible());
    const QJsonArray signOuts = m_farm.Requests("/api/user/logout");
    QVERIFY(!signOuts.isEmpty());
    QCOMPARE(signOuts.last().toObject().value("fields").toObject().value("username").toString(), strUser);
    if (strUser == QLatin1String("ann"))
      break;

    // The other account, typed in as a user does.
    QVERIFY(TypeOtherAccount(signIn, "ann", "pw-Ann1"));
    QTRY_VERIFY_WITH_TIMEOUT(form->isVisible() && !signIn->isVisible(), REPLY_TIMEOUT);
    QTRY_COMPARE_WITH_TIMEOUT(name->text(), QStringLiteral("ann"), REPLY_TIMEOUT);
    const QJsonObject fields = m_farm.Requests("/api/user/login").last().toObject().value("fields").toObject();
    QCOMPARE(fields.value("username").toString(), QStringLiteral("ann"));
  }
}

// Replies to the first account's requests that come after a sign-out and a
// sign-in as another account (the service answered late): the panel, the
// groups and the search panel's projects stay the second account's.
void tst_ZqClient::lateRepliesOfTheLastAccount()
{
  QVERIFY(m_farm.Reset(TwoAccounts()));
  VNSignInRig rig(m_farm);
  // The first account's replies as the service sent them, kept to be sent
  // again after the second sign-in.
  const QList<QPair<const char*, const char*>> replies{
      {SIGNAL(UserInfoResponse(int, QVariantMap)), "UserInfoResponse"},
      {SIGNAL(ProjectListResponse(int, QVariantMap)), "ProjectListResponse"},
      {SIGNAL(GetGroupsResponse(int, QVariantMap)), "GetGroupsResponse"}};
  QObject* web = nullptr;
  std::vector<std::unique_ptr<VNThreadSignalSpy>> spies;
  QVERIFY(VNZqClientFixture::SignedIn(m_farm, rig, QJsonObject(), [&] {
    web = rig.Framework().ServiceObject("VNCommunicationInterface");
    for (const auto& reply : replies)
      spies.push_back(std::make_unique<VNThreadSignalSpy>(web, reply.first));
    return web != nullptr;
  }));
  for (const auto& spy : spies)
    QTRY_VERIFY_WITH_TIMEOUT(spy->Count() > 0, REPLY_TIMEOUT);
  auto* name = W<QLabel>("lblUserName");
  auto* balance = W<QLabel>("lblRmb");
  QTRY_COMPARE_WITH_TIMEOUT(balance->text(), QStringLiteral("12.50"), REPLY_TIMEOUT);
  QList<QVariantMap> late;
  for (const auto& spy : spies)
    late.append(spy->At(0).at(1).toMap());
  QCOMPARE(late.first().value("data").toMap().value("userInfo").toMap().value("username").toString(),
           QStringLiteral("demo"));

  SignInAsAnn();
  if (QTest::currentTestFailed())
    return;
  auto* projects = Child<QComboBox>(TopLevel("VNSearchForm"), "cmbProjectName");
  auto* groupList = W<QListWidget>("lstGroup");
  auto projectNames = [projects] {
    QStringList texts;
    for (int nIndex = 0; nIndex < projects->count(); ++nIndex)
      texts.append(projects->itemText(nIndex));
    return texts;
  };
  auto groupNames = [groupList] {
    QStringList texts;
    for (int nRow = 0; nRow < groupList->count(); ++nRow)
      texts.append(groupList->item(nRow)->text());
    return texts;
  };
  QTRY_VERIFY_WITH_TIMEOUT(balance->text() == QLatin1String("3.00") && projectNames().contains("ann's project") &&
                               groupNames() == QStringList{"ann's group"},
                           REPLY_TIMEOUT);
  QCOMPARE(name->text(), QStringLiteral("ann"));

  // Sent as the service sends them: every receiver takes them at once.
  for (int nReply = 0; nReply < replies.size(); ++nReply)
    QVERIFY(QMetaObject::invokeMethod(web, replies.at(nReply).second, Q_ARG(int, 200),
                                      Q_ARG(QVariantMap, late.at(nReply))));
  QCOMPARE(name->text(), QStringLiteral("ann"));
  QCOMPARE(balance->text(), QStringLiteral("3.00"));
  QVERIFY2(!projectNames().contains("demo's project"), qPrintable(projectNames().join(',')));
  QCOMPARE(groupNames(), QStringList{"ann's group"});
}

void tst_ZqClient::nothingOfTheLastAccount_data()
{
  QTest::addColumn<QJsonObject>("fault"); // on the second account's balance, groups and projects
  // Held until the checks below have looked at the panel.
  QTest::newRow("replies held") << QJsonObject{
      {"mode", "delay"}, {"delay_ms", 60000}, {"until_cleared", true}, {"times", 1}};
  QTest::newRow("replies failing") << QJsonObject{{"mode", "http"}, {"status", 500}};
}

// Signed out and in as another account whose own balance, groups and
// projects come late or never: nothing of the first account is shown
// meanwhile, on the panel or in the search panel.
void tst_ZqClient::nothingOfTheLastAccount()
{
  QFETCH(QJsonObject, fault);
  QVERIFY(m_farm.Reset(TwoAccounts()));
  VNSignInRig rig(m_farm);
  QVERIFY(VNZqClientFixture::SignedIn(m_farm, rig));
  auto* balance = W<QLabel>("lblRmb");
  auto* projects = Child<QComboBox>(TopLevel("VNSearchForm"), "cmbProjectName");
  auto* groupList = W<QListWidget>("lstGroup");
  const auto shown = [&] {
    QStringList texts{balance->text(), balance->toolTip()};
    for (int nIndex = 0; nIndex < projects->count(); ++nIndex)
      texts.append(projects->itemText(nIndex));
    for (int nRow = 0; nRow < groupList->count(); ++nRow)
      texts.append(groupList->item(nRow)->text());
    return texts.join('|');
  };
  QTRY_VERIFY_WITH_TIMEOUT(shown().contains("12.50") && shown().contains("demo's project") &&
                               shown().contains("demo's group"),
                           REPLY_TIMEOUT);

  for (const char* path : {"/api/user/info", "/api/project/list", "/api/job/tags"}) {
    QJsonObject rule = fault;
    rule.insert("path", path);
    QVERIFY(m_farm.AddFault(rule));
  }
  SignInAsAnn();
  if (QTest::currentTestFailed())
    return;
  QTRY_COMPARE_WITH_TIMEOUT(W<QLabel>("lblUserName")->text(), QStringLiteral("ann"), REPLY_TIMEOUT);
  for (const char* text : {"12.50", "demo's project", "demo's group"})
    QVERIFY2(!shown().contains(text), qPrintable(shown()));
  VNSaveArtefact(MainWindow(), QString("second-account-%1").arg(fault.value("mode").toString()));
  if (fault.value("mode").toString() == "delay") {
    // The held replies come.
    QVERIFY(m_farm.ClearFaults());
    QTRY_VERIFY_WITH_TIMEOUT(shown().contains("3.00") && shown().contains("ann's project") &&
                                 shown().contains("ann's group"),
                             REPLY_TIMEOUT);
  }
  for (const char* text : {"12.50", "demo's project", "demo's group"})
    QVERIFY2(!shown().contains(text), qPrintable(shown()));
  QVERIFY(m_farm.ClearFaults());
}

void tst_ZqClient::languageSwitch_data()
{
  QTest::addColumn<QString>("strStart");
  QTest::addColumn<QString>("strHotline");  // the service's line, as the main configuration names it
  QTest::addColumn<QString>("strQQGroup");  // and its QQ group
  QTest::newRow("English chosen") << "vns_en.qm" << "400 820 8820" << "612345789";
  QTest::newRow("fresh install") << "" << "" << "";
}

// btnLang switches between the two languages, from the first click on (no
// language chosen yet is English); every caption follows but the main
// title, the find-in-downloads form's too; status cells (a late job's mark
// too) and cost cells follow both ways; the next start keeps it. The
// hotline and the QQ group show the service's numbers in either language;
// without one its row is left out.
void tst_ZqClient::languageSwitch()
{
  QFETCH(QString, strStart);
  QFETCH(QString, strHotline);
  QFETCH(QString, strQQGroup);
  VNSignInRig rig(m_farm);
  if (!strHotline.isEmpty())
    VNSignInRig::Write(rig.MainConfig(), {{"vns.web/hotline", strHotline}, {"vns.web/qqgroup", strQQGroup}});
  QVERIFY(ProvideLanguages(rig, strStart));
  // What the host installs before any plugin starts: English either way.
  QTranslator host;
  QVERIFY(host.load(rig.Framework().ProgramFolder() + "/Lang/vns_en.qm"));
  QCoreApplication::installTranslator(&host);
  QVERIFY(SignedIn(rig));
  auto* loader = rig.Framework().Service<VNUiLoaderInterface>("VNUiLoaderInterface");
  auto* table = W<QTableWidget>("twtMyRender");
  QObject* window = Window();
  // Two jobs as the job list shows them: one settled in credits, one not yet.
  const QVariantList jobs{
      QVariantMap{{"job_id", "j1"}, {"job_status", 1}, {"is_timeout", true}, {"job_cost", "12.5"},
                  {"job_cost_unit", "Credit"}},
      QVariantMap{{"job_id", "j2"}, {"job_status", 3}, {"job_cost", QVariant()}}};
  QVERIFY(QMetaObject::invokeMethod(window, "ShowJobList", Q_ARG(QTableWidget*, table), Q_ARG(QVariantList, jobs)));
  QMetaObject::invokeMethod(window, "RetranslateUi");
  QWidget* find = TopLevel("VNSearchDownloadForm");
  QVERIFY(find);
  auto texts = [&] {
    return QStringList{W<QTabWidget>("tbwContainer")->tabText(0),
                       table->horizontalHeaderItem(0)->text(),
                       Window()->findChild<QMenu*>("menuJob")->actions().value(1)->text(),
                       W<QLabel>("lblVersion")->text(),
                       W<QAbstractButton>("btnDelete")->toolTip(),
                       Window()->findChild<QAction*>("actQuit")->text(),
                       table->item(0, 4)->text(),
                       table->item(1, 4)->text(),
                       table->item(0, 5)->text(),
                       table->item(1, 5)->text(),
                       Child<QLabel>(find, "lblTips")->text(),
                       Child<QAbstractButton>(find, "btnSearchDownload")->text(),
                       Child<QAbstractButton>(find, "btnCancel")->text(),
                       W<QAbstractButton>("btnCurrentServer")->text(),
                       W<QLabel>("lblRmbU")->text(),
                       W<QLabel>("lblQQValue")->text(),
                       W<QLabel>("lblHotlineV")->text()};
  };
  const QStringList english{"My Render", "Job Id", "Download", "Version", "Delete job", "Quit", "Running(Time out)",
                            "Unknown",
                            "12.5 Credit", "Waiting for settlement", "Please input the task job number which you search for: ", "Search", "Cancel", "s1",
                            "Balance", strQQGroup.isEmpty() ? "" : "QQ group: " + strQQGroup, strHotline};
  const QStringList chinese{QString::fromUtf8("我的渲染"), QString::fromUtf8("作业号"), QString::fromUtf8("下载"),
                            QString::fromUtf8("版本"),     QString::fromUtf8("删除作业"), QString::fromUtf8("退出"),
                            QString::fromUtf8("渲染中(超时)"), QString::fromUtf8("未知"),
                            QString::fromUtf8("12.5 积分"), QString::fromUtf8("等待结算"),
                            QString::fromUtf8("请输入要查找的下载任务的作业号: "), QString::fromUtf8("搜索"),
                            QString::fromUtf8("取消"), QString::fromUtf8("服务器 1"), QString::fromUtf8("余额"),
                            strQQGroup.isEmpty() ? "" : QString::fromUtf8("QQ 群：") + strQQGroup, strHotline};
  QCOMPARE(texts(), english);
  for (const char* label : {"lblHotline", "lblHotlineV", "lblQQValue"})
    QVERIFY2(W<QLabel>(label)->isVisibleTo(MainWindow()) == !strHotline.isEmpty(), label);
  for (const QStringList& expected : {chinese, english, chinese}) {
    QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
    QCOMPARE(texts(), expected);
    // A state cut short shows whole on hover, in the language it shows in.
    table->horizontalHeader()->resizeSection(4, 24);
    for (int nRow = 0; nRow < table->rowCount(); ++nRow)
      QCOMPARE(HoverTip(table, nRow, 4), table->item(nRow, 4)->text());
    QCOMPARE(MainWindow()->windowTitle(), QStringLiteral("NIMBRALO Render Farm Client"));
    QVERIFY(W<QAbstractButton>("btnLang")->styleSheet().contains(expected == chinese ? "zh_normal" : "en_normal"));
    VNSaveArtefact(MainWindow(), expected == chinese ? "language-zh" : "language-en");
  }
  QCOMPARE(loader->GetCurrentLanguage(), QStringLiteral("vns_zh.qm"));
  QSettings defaults(rig.Framework().ProgramFolder() + "/Conf/com.vns.default.ini", QSettings::IniFormat);
  QCOMPARE(defaults.value("vns.displaying/currentlanguage").toString(), QStringLiteral("vns_zh.qm"));
  // Back to the forms' own language for the tests after this one.
  loader->SetLanguage(QString());
  QCoreApplication::removeTranslator(&host);
}

namespace {

// The English texts that the Chinese files translate to something else:
// one of them on a Chinese window is a text left behind by the switch.
QSet<QString> TranslatedEnglish()
{
  QSet<QString> texts;
  for (const char* file : {"vns_zh.ts", "zh_CN.ts"}) {
    QFile ts(qEnvironmentVariable("VNS_SOURCE_DIR") + "/lang/" + file);
    if (!ts.open(QIODevice::ReadOnly))
      return {};
    QXmlStreamReader xml(&ts);
    QString strSource;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement)
        continue;
      if (xml.name() == QLatin1String("source"))
        strSource = xml.readElementText();
      else if (xml.name() == QLatin1String("translation") && xml.readElementText() != strSource)
        texts.insert(strSource);
    }
  }
  return texts;
}

// Every text a user reads on the window, each after the name of its widget.
QStringList WindowTexts(QWidget* window)
{
  QStringList texts{"title: " + window->windowTitle()};
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    const QString strName = widget->objectName() + ": ";
    if (auto* label = qobject_cast<QLabel*>(widget))
      texts << strName + label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
      texts << strName + button->text();
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
      texts << strName + group->title();
    else if (auto* tabs = qobject_cast<QTabWidget*>(widget))
      for (int nTab = 0; nTab < tabs->count(); ++nTab)
        texts << strName + tabs->tabText(nTab);
    else if (auto* table = qobject_cast<QTableWidget*>(widget))
      for (int nColumn = 0; nColumn < table->columnCount(); ++nColumn)
        if (table->horizontalHeaderItem(nColumn))
          texts << strName + table->horizontalHeaderItem(nColumn)->text();
  }
  return texts;
}

} // namespace

void tst_ZqClient::openWindowsFollowTheSwitch_data()
{
  QTest::addColumn<QString>("strWindow");
  QTest::addColumn<QString>("strOpener");  // the main window's button that builds it, if any
  QTest::addColumn<QStringList>("named");  // "widget: English: Chinese" beyond the general check
  QTest::newRow("settings") << "VNConfigurationForm" << "btnSettings" << QStringList();
  QTest::newRow("default render") << "VNDefaultRenderForm" << "btnSettings" << QStringList();
  QTest::newRow("sign-in") << "VNAuthClientForm" << "" << QStringList();
  QTest::newRow("render arguments") << "VNSetArgumentForm" << "" << QStringList();
  QTest::newRow("parent list") << "VNSetParentForm" << "" << QStringList();
  QTest::newRow("job priority") << "VNJobPriorityForm" << "" << QStringList();
  QTest::newRow("analysis warning") << "VNAnalysisErrorForm" << "" << QStringList();
  QTest::newRow("welcome pages") << "VNWelcomeForm" << ""
                                 << QStringList{QString::fromUtf8("btnNext: Next: 下一步")};
  // A message that shows as the language changes: the search in the
  // downloads for a job that is not there.
  QTest::newRow("message") << "VNMessageboxForm" << "btnDownloadTaskSearch"
                           << QStringList{QString::fromUtf8("btnMessageBox_1: Ok: 确定")};
}

// A window built before a switch of btnLang shows every text in the chosen
// language, both ways: none is left in the other.
void tst_ZqClient::openWindowsFollowTheSwitch()
{
  QFETCH(QString, strWindow);
  QFETCH(QString, strOpener);
  QFETCH(QStringList, named);
  const QSet<QString> english = TranslatedEnglish();
  QVERIFY(english.size() > 100);
  VNSignInRig rig(m_farm);
  for (const char* qm : {"vns_en.qm", "vns_zh.qm", "zh_CN.qm"})
    QVERIFY(QFile::copy(qEnvironmentVariable("VNS_BUILD_BIN") + "/Lang/" + qm,
                        rig.Framework().ProgramFolder() + "/Lang/" + qm));
  // The rows run in one process: a window an earlier row left behind is not this one.
  const QWidgetList earlier = QApplication::topLevelWidgets();
  QVERIFY(SignedIn(rig));
  if (!strOpener.isEmpty())
    QTest::mouseClick(W<QAbstractButton>(qPrintable(strOpener)), Qt::LeftButton);
  QWidget* window = nullptr;
  const auto built = [&] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == strWindow && !earlier.contains(widget))
        window = widget;
    return window != nullptr;
  };
  QTRY_VERIFY(built());
  QTextEdit* message = nullptr;
  if (strWindow == QLatin1String("VNMessageboxForm")) {
    QWidget* search = nullptr;
    QTRY_VERIFY((search = TopLevel("VNSearchDownloadForm")) && search->isVisible());
    Child<QLineEdit>(search, "lneJobNum")->setText(QStringLiteral("J404"));
    QTest::mouseClick(Child<QAbstractButton>(search, "btnSearchDownload"), Qt::LeftButton);
    QTRY_VERIFY(window->isVisible());
    message = Child<QTextEdit>(window, "txtMessage");
  }
  const QRegularExpression han(QStringLiteral("\\p{Han}"));
  QStringList problems;
  for (const bool bChinese : {true, false}) {
    QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
    for (const QString& strText : WindowTexts(window)) {
      const QString strShown = strText.section(QStringLiteral(": "), 1, -1);
      // The product's name stays as it is in every language.
      if (strShown == QLatin1String("NIMBRALO Render Farm Client"))
        continue;
      if (bChinese ? english.contains(strShown) : strShown.contains(han))
        problems << (bChinese ? "Chinese, " : "English, ") + strText;
    }
    for (const QString& strNamed : named) {
      const QStringList parts = strNamed.split(QStringLiteral(": "));
      auto* widget = Child<QAbstractButton>(window, qPrintable(parts.at(0)));
      QVERIFY2(widget, qPrintable(strNamed));
      if (widget->text() != parts.at(bChinese ? 2 : 1))
        problems << (bChinese ? "Chinese, " : "English, ") + parts.at(0) + ": " + widget->text();
    }
    if (message && message->toPlainText().contains(han) != bChinese)
      problems << (bChinese ? "Chinese, " : "English, ") + message->toPlainText();
    VNSaveArtefact(window, strWindow + (bChinese ? "-zh" : "-en"));
  }
  if (message)
    QTest::mouseClick(Child<QAbstractButton>(window, "btnMessageBox_1"), Qt::LeftButton);
  rig.Framework().Service<VNUiLoaderInterface>("VNUiLoaderInterface")->SetLanguage(QString());
  QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

// Each view brings its buttons and timers; the check-all box scrolls with
// column 0 and comes back to its place; row boxes and the check-all box
// follow each other.
void tst_ZqClient::viewsAndCheckAll()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  QWidget* form = MainWindow();
  auto* tabs = W<QTabWidget>("tbwContainer");
  QCheckBox* checkAll = tabs->findChild<QCheckBox*>("chkCheckAll");
  const QStringList all{"btnFullRender", "btnRestart", "btnSearch", "btnPause", "btnRecover", "btnDelete", "btnStop",
                        "btnClearDownloadTask", "btnDownloadTaskSearch", "btnFrames", "btnSkipFrame",
                        "btnResetFrame", "btnRefreshFrames", "btnRestartFailedFrames"};
  const QList<QStringList> shown{{"btnFullRender", "btnRestart", "btnSearch", "btnPause", "btnRecover", "btnDelete"},
                                 {},
                                 {"btnPause", "btnRecover", "btnDelete", "btnClearDownloadTask", "btnDownloadTaskSearch"},
                                 {},
                                 {}};
  for (int nView : {1, 2, 4, 0}) {
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(nView).center());
    QCOMPARE(tabs->currentIndex(), nView);
    for (const QString& strName : all)
      QVERIFY2(W<QWidget>(qPrintable(strName))->isVisibleTo(form) == shown.at(nView).contains(strName),
               qPrintable(QStringLiteral("view %1: %2").arg(nView).arg(strName)));
    QCOMPARE(checkAll->isVisibleTo(form), nView != 4);
    if (nView == 0) {
      auto* full = W<QWidget>("btnFullRender");
      QCOMPARE(W<QWidget>("btnDelete")->pos(), QPoint(full->x() + full->width() + 3, full->y()));
    } else if (nView == 2) {
      for (const auto& pair : QList<QPair<const char*, const char*>>{{"btnDelete", "btnPause"},
                                                                   {"btnClearDownloadTask", "btnDelete"},
                                                                   {"btnDownloadTaskSearch", "btnClearDownloadTask"}}) {
        auto* left = W<QWidget>(pair.second);
        QCOMPARE(W<QWidget>(pair.first)->pos(), QPoint(left->x() + left->width() + 3, left->y()));
      }
    }
    // Upload list, job list, download list and download task timers, as the window made them.
    const QList<QTimer*> timers = Window()->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(timers.value(1)->isActive(), nView == 0);
    QCOMPARE(timers.value(0)->isActive(), nView == 1);
    QCOMPARE(timers.value(3)->isActive(), nView == 2);
    QCOMPARE(timers.value(2)->isActive(), nView == 4);
  }

  // The check-all box sits in the first title of each table that shows it,
  // centred in the header's height, with nothing of the title under it.
  const char* const tables[] = {"twtMyRender", "twtLocalTask", "twtDownloadTask"};
  for (int nView : {1, 2, 0}) {
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(nView).center());
    QHeaderView* header = W<QTableWidget>(tables[nView])->horizontalHeader();
    const QRect box(header->mapFrom(tabs, checkAll->pos()), checkAll->size());
    const QRect first(header->sectionViewportPosition(0), 0, header->sectionSize(0), header->height());
    QVERIFY2(first.contains(box), qPrintable(QStringLiteral("view %1: %2,%3 %4x%5 in %6x%7")
                                                 .arg(nView).arg(box.x()).arg(box.y()).arg(box.width())
                                                 .arg(box.height()).arg(first.width()).arg(first.height())));
    QVERIFY(qAbs(box.center().y() - first.center().y()) <= 1);
    // The header drawn with its first title and without: the same under the box.
    checkAll->hide();
    QTableWidgetItem* item = header->model() ? W<QTableWidget>(tables[nView])->horizontalHeaderItem(0) : nullptr;
    QVERIFY(item && !item->text().isEmpty());
    const QImage title = header->grab().toImage();
    const QString strTitle = item->text();
    item->setText(QString());
    const QImage blank = header->grab().toImage();
    item->setText(strTitle);
    checkAll->show();
    VNSaveArtefact(header, QStringLiteral("check-all-title-%1").arg(nView));
    for (int nY = box.top(); nY <= box.bottom(); ++nY) {
      for (int nX = box.left(); nX <= box.right(); ++nX)
        QVERIFY2(title.pixel(nX, nY) == blank.pixel(nX, nY),
                 qPrintable(QStringLiteral("view %1 at %2,%3").arg(nView).arg(nX).arg(nY)));
    }
  }

  // Rows with their boxes, as the lists make them.
  auto* table = W<QTableWidget>("twtMyRender");
  table->setColumnWidth(0, 600);
  table->setColumnWidth(1, 600);
  table->setRowCount(2);
  QList<QCheckBox*> boxes;
  for (int nRow = 0; nRow < 2; ++nRow) {
    QTableWidgetItem* item = nullptr;
    QMetaObject::invokeMethod(Window(), "AddItem", Q_RETURN_ARG(QTableWidgetItem*, item), Q_ARG(QTableWidget*, table),
                              Q_ARG(int, nRow), Q_ARG(int, 0), Q_ARG(Qt::AlignmentFlag, Qt::AlignCenter),
                              Q_ARG(QVariant, QStringLiteral("job%1").arg(nRow)), Q_ARG(QVariant, QString()));
    auto* box = new QCheckBox();
    box->setProperty("id", QStringLiteral("job%1").arg(nRow));
    QVERIFY(connect(box, SIGNAL(clicked(bool)), Window(), SLOT(CheckBoxStateChanged(bool))));
    table->setCellWidget(nRow, 0, box);
    boxes.append(box);
  }
  // Clicked on their indicators, as a user does.
  auto click = [](QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2)); };
  click(boxes.at(0));
  QVERIFY(!checkAll->isChecked());
  click(boxes.at(1));
  QVERIFY(checkAll->isChecked());
  click(boxes.at(0));
  QVERIFY(!checkAll->isChecked());
  click(checkAll);
  QVERIFY(boxes.at(0)->isChecked() && boxes.at(1)->isChecked());
  click(checkAll);
  QVERIFY(!boxes.at(0)->isChecked() && !boxes.at(1)->isChecked());

  // Scrolled sideways, the box moves with column 0; each view keeps its place.
  const QPoint origin = table->horizontalHeader()->mapTo(tabs, QPoint(0, 0));
  const int nY = origin.y() + (table->horizontalHeader()->height() - checkAll->height()) / 2;
  QCOMPARE(checkAll->pos(), QPoint(origin.x() + 1, nY));
  table->horizontalScrollBar()->setValue(40);
  QCOMPARE(checkAll->pos(), QPoint(origin.x() - 39, nY));
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(1).center());
  QCOMPARE(checkAll->x(), W<QTableWidget>("twtLocalTask")->horizontalHeader()->mapTo(tabs, QPoint(0, 0)).x() + 1);
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(0).center());
  QCOMPARE(checkAll->pos(), QPoint(origin.x() - 39, nY));
}

// The views turn as tabs do, from the keyboard and wherever the focus is:
// Ctrl+Tab and Ctrl+PageDown to the next, Ctrl+Shift+Tab and Ctrl+PageUp
// back, around the ends; on the focused tab bar, the arrow keys.
void tst_ZqClient::viewsTurnByKeyboard()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  QWidget* form = MainWindow();
  auto* tabs = W<QTabWidget>("tbwContainer");
  form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form));
  QCOMPARE(tabs->currentIndex(), 0);
  struct Press
  {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int nView;  // the view shown after it
  };
  const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
  // A shifted Tab comes from the keyboard as Backtab.
  const QList<Press> presses{{Qt::Key_Tab, Qt::ControlModifier, 1},     {Qt::Key_PageDown, Qt::ControlModifier, 2},
                             {Qt::Key_Tab, Qt::ControlModifier, 3},     {Qt::Key_PageDown, Qt::ControlModifier, 4},
                             {Qt::Key_Tab, Qt::ControlModifier, 0},     {Qt::Key_Backtab, ctrlShift, 4},
                             {Qt::Key_PageUp, Qt::ControlModifier, 3},  {Qt::Key_Backtab, ctrlShift, 2},
                             {Qt::Key_PageUp, Qt::ControlModifier, 1},  {Qt::Key_PageUp, Qt::ControlModifier, 0},
                             {Qt::Key_PageUp, Qt::ControlModifier, 4},  {Qt::Key_PageDown, Qt::ControlModifier, 0}};
  for (const Press& press : presses) {
    // Where a user's key goes: to the focused widget, else to the window.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form;
    QTest::keyClick(target, press.key, press.modifiers);
    QVERIFY2(tabs->currentIndex() == press.nView,
             qPrintable(QStringLiteral("key %1 with %2: view %3, not %4")
                            .arg(press.key, 0, 16)
                            .arg(int(press.modifiers), 0, 16)
                            .arg(tabs->currentIndex())
                            .arg(press.nView)));
  }
  // With the focus in a field of the window, the keys turn the views all the same.
  QLineEdit* field = nullptr;
  for (QLineEdit* candidate : form->findChildren<QLineEdit*>()) {
    if (!field && candidate->isVisible() && candidate->isEnabled())
      field = candidate;
  }
  if (field) {
    field->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(tabs->currentIndex(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, ctrlShift);
    QCOMPARE(tabs->currentIndex(), 0);
  }
  tabs->tabBar()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(tabs->tabBar(), Qt::Key_Right);
  QCOMPARE(tabs->currentIndex(), 1);
  QTest::keyClick(tabs->tabBar(), Qt::Key_Left);
  QCOMPARE(tabs->currentIndex(), 0);
}

// On a window of a laptop's height (the restored window is 600 pixels tall
// on a 1366 x 768 screen, as on this 800 x 600 one) every page of the
// navigation panel opens with a click on its title and shows its list; the
// tool buttons and the page buttons lie within the window, none covered.
void tst_ZqClient::everythingWithinReach()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  QWidget* form = MainWindow();
  QCOMPARE(form->height(), 600);
  auto* box = W<QToolBox>("tbxNavigation");
  QVERIFY(box);
  // Reachable: inside the window, and what a click there meets.
  auto reachable = [form](QWidget* widget, const QPoint& point) {
    const QPoint inForm = widget->mapTo(form, point);
    QWidget* hit = form->childAt(inForm);
    return form->rect().contains(inForm) && (hit == widget || widget->isAncestorOf(hit));
  };
  QList<QAbstractButton*> titles = box->findChildren<QAbstractButton*>("qt_toolbox_toolboxbutton");
  std::sort(titles.begin(), titles.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  QCOMPARE(titles.size(), 4);
  const int views[] = {0, 2, 4, 0};
  for (int nPage : {3, 2, 1, 0}) {
    QTRY_VERIFY2(reachable(titles.at(nPage), titles.at(nPage)->rect().center()),
                 qPrintable(QStringLiteral("title of page %1").arg(nPage)));
    QTest::mouseClick(titles.at(nPage), Qt::LeftButton);
    QCOMPARE(box->currentIndex(), nPage);
    QCOMPARE(W<QTabWidget>("tbwContainer")->currentIndex(), views[nPage]);
    auto* list = qobject_cast<QListWidget*>(box->widget(nPage));
    QVERIFY(list);
    QTRY_VERIFY(list->viewport()->height() > 0);
    QVERIFY2(reachable(list->viewport(), list->viewport()->rect().center()), qPrintable(QString::number(nPage)));
    if (list->count() > 0) {
      const QRect first = list->visualItemRect(list->item(0));
      QVERIFY(reachable(list->viewport(), first.center()));
      // The last entry is there too, scrolled to where needed.
      list->scrollToItem(list->item(list->count() - 1));
      QVERIFY(reachable(list->viewport(), list->visualItemRect(list->item(list->count() - 1)).center()));
    }
    VNSaveArtefact(form, QStringLiteral("navigation-page-%1").arg(nPage));
  }
  for (int nView : {0, 2}) {
    W<QTabWidget>("tbwContainer")->setCurrentIndex(nView);
    QMetaObject::invokeMethod(Window(), "ShowPageButtons", Q_ARG(int, nView), Q_ARG(int, 101));
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
      const QString strName = button->objectName();
      if (!button->isVisibleTo(form) || !strName.startsWith("btn") || button->window() != form)
        continue;
      QVERIFY2(reachable(button, button->rect().center()),
               qPrintable(QStringLiteral("%1 on view %2").arg(strName).arg(nView)));
    }
  }
}

void tst_ZqClient::paging_data()
{
  QTest::addColumn<QList<int>>("totals");       // reported one after another
  QTest::addColumn<int>("nClicks");              // clicks on btnNextGroup before the last total
  QTest::addColumn<QStringList>("visible");      // the buttons shown, left to right
  QTest::addColumn<QString>("strChecked");       // the checked page's number

  const QString pre = "btnPrePage", next = "btnNextPage";
  QTest::newRow("0") << QList<int>{0} << 0 << QStringList{pre, "1", next} << "1";
  QTest::newRow("20") << QList<int>{20} << 0 << QStringList{pre, "1", next} << "1";
  QTest::newRow("21") << QList<int>{21} << 0 << QStringList{pre, "1", "2", next} << "1";
  QTest::newRow("101") << QList<int>{101} << 0
                       << QStringList{pre, "1", "2", "3", "4", "5", "btnNextGroup", next} << "1";
  QTest::newRow("101, second group") << QList<int>{101} << 1
                                     << QStringList{pre, "btnPreGroup", "6", next} << "6";
  QTest::newRow("101 shrinking to 41") << QList<int>{101, 41} << 1 << QStringList{pre, "1", "2", "3", next} << "3";
}

// The page buttons of view 1 for the totals reported: which are shown, their
// numbers, the checked one, and their places closed up to btnNextPage.
void tst_ZqClient::paging()
{
  QFETCH(QList<int>, totals);
  QFETCH(int, nClicks);
  QFETCH(QStringList, visible);
  QFETCH(QString, strChecked);
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  QWidget* form = MainWindow();
  auto* tabs = W<QTabWidget>("tbwContainer");
  tabs->setCurrentIndex(1);
  QObject* window = Window();
  QMetaObject::invokeMethod(window, "ShowPageButtons", Q_ARG(int, 1), Q_ARG(int, totals.first()));
  for (int i = 0; i < nClicks; ++i)
    QTest::mouseClick(W<QAbstractButton>("btnNextGroup"), Qt::LeftButton);
  if (totals.size() > 1)
    QMetaObject::invokeMethod(window, "ShowPageButtons", Q_ARG(int, 1), Q_ARG(int, totals.last()));

  QList<QAbstractButton*> buttons;
  for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
    if (button->isVisibleTo(form) &&
        (button->objectName().startsWith("btnPage") || button->objectName().endsWith("Group") ||
         button->objectName() == "btnPrePage" || button->objectName() == "btnNextPage"))
      buttons.append(button);
  }
  std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
  QStringList names;
  QString strCheckedNow;
  for (int i = 0; i < buttons.size(); ++i) {
    QAbstractButton* button = buttons.at(i);
    const bool bNumber = button->property("index").toInt() > 0;
    names.append(bNumber ? button->text() : button->objectName());
    if (bNumber && button->isChecked())
      strCheckedNow = button->text();
    if (i > 0) {
      QCOMPARE(button->x(), buttons.at(i - 1)->x() + buttons.at(i - 1)->width());
      QCOMPARE(button->y(), buttons.at(i - 1)->y());
    }
    QVERIFY(form->rect().contains(button->geometry()));
  }
  QCOMPARE(names, visible);
  QCOMPARE(strCheckedNow, strChecked);
  if (totals.first() == 101 && nClicks == 0)
    VNSaveArtefact(form, QStringLiteral("paging-101"));
}

void tst_ZqClient::pageClicks_data()
{
  QTest::addColumn<int>("nView");
  QTest::addColumn<int>("nStartPage");    // reached with clicks on the numbers and groups
  QTest::addColumn<QString>("strButton");
  QTest::addColumn<int>("nPage");
  QTest::addColumn<int>("nGroup");

  for (int nView : {1, 2, 4}) {
    QTest::addRow("view %d: next page from 5", nView) << nView << 5 << "btnNextPage" << 6 << 2;
    QTest::addRow("view %d: previous page from 6", nView) << nView << 6 << "btnPrePage" << 5 << 1;
    QTest::addRow("view %d: previous group from 6", nView) << nView << 6 << "btnPreGroup" << 5 << 1;
    QTest::addRow("view %d: next group from 2", nView) << nView << 2 << "btnNextGroup" << 6 << 2;
    QTest::addRow("view %d: next group in the last", nView) << nView << 6 << "btnNextGroup" << 6 << 2;
    QTest::addRow("view %d: previous page on 1", nView) << nView << 1 << "btnPrePage" << 1 << 1;
    QTest::addRow("view %d: next page on the last", nView) << nView << 6 << "btnNextPage" << 6 << 2;
  }
}

// Clicks on the page buttons of views 1, 2 and 4 with 101 rows (six pages).
void tst_ZqClient::pageClicks()
{
  QFETCH(int, nView);
  QFETCH(int, nStartPage);
  QFETCH(QString, strButton);
  QFETCH(int, nPage);
  QFETCH(int, nGroup);
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  auto* tabs = W<QTabWidget>("tbwContainer");
  tabs->setCurrentIndex(nView);
  QObject* window = Window();
  QMetaObject::invokeMethod(window, "ShowPageButtons", Q_ARG(int, nView), Q_ARG(int, 101));
  if (nStartPage == 6)
    QTest::mouseClick(W<QAbstractButton>("btnNextGroup"), Qt::LeftButton);
  else
    QTest::mouseClick(W<QAbstractButton>(nStartPage == 5 ? "btnPageFive" : nStartPage == 2 ? "btnPageTwo" : "btnPageOne"),
                      Qt::LeftButton);
  QTest::mouseClick(W<QAbstractButton>(qPrintable(strButton)), Qt::LeftButton);
  QString strChecked;
  for (QAbstractButton* button : MainWindow()->findChildren<QAbstractButton*>()) {
    if (button->property("index").toInt() > 0 && button->isVisibleTo(MainWindow()) && button->isChecked())
      strChecked = button->text();
  }
  QCOMPARE(strChecked, QString::number(nPage));
  const bool bSecondGroup = W<QAbstractButton>("btnPreGroup")->isVisibleTo(MainWindow());
  QCOMPARE(bSecondGroup ? 2 : 1, nGroup);
}

// A missing skin gives an empty sheet; a slow reply shows the overlay, which
// takes no clicks; Delete on the upload view sends nothing; the account's
// settings connect once each.
void tst_ZqClient::skinOverlayDropsAndSettings()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  QWidget* form = MainWindow();
  QObject* window = Window();
  QMetaObject::invokeMethod(window, "ChangeSkin", Q_ARG(QString, QStringLiteral("noskin")));
  QCOMPARE(form->styleSheet(), QString());
  QMetaObject::invokeMethod(window, "ChangeSkin", Q_ARG(QString, QStringLiteral("default")));
  QVERIFY(!form->styleSheet().isEmpty());

  // The overlay over the views, its animation centred at 70 x 70 and
  // running only while the overlay shows, whatever the skin changes.
  auto* loading = W<QWidget>("wgtLoading");
  auto* label = W<QLabel>("lblLoading");
  QVERIFY(label->movie());
  QCOMPARE(label->movie()->state(), QMovie::NotRunning);
  QMetaObject::invokeMethod(window, "ShowLoading", Q_ARG(bool, true));
  QCOMPARE(label->movie()->state(), QMovie::Running);
  QMetaObject::invokeMethod(window, "ChangeSkin", Q_ARG(QString, QStringLiteral("default")));
  QCOMPARE(label->movie()->state(), QMovie::Running);
  QMetaObject::invokeMethod(window, "AdjustPageButtons");
  QVERIFY(loading->isVisible());
  QCOMPARE(loading->geometry(), W<QWidget>("tbwContainer")->geometry());
  QCOMPARE(label->geometry(), QRect((loading->width() - 70) / 2, (loading->height() - 70) / 2, 70, 70));
  // A press the overlay handled itself would be ignored and travel on to the form.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(loading, &press);
  QVERIFY(press.isAccepted());
  QMetaObject::invokeMethod(window, "ShowLoading", Q_ARG(bool, false));
  QVERIFY(!loading->isVisible());
  QCOMPARE(label->movie()->state(), QMovie::NotRunning);
  QMetaObject::invokeMethod(window, "ChangeSkin", Q_ARG(QString, QStringLiteral("default")));
  QCOMPARE(label->movie()->state(), QMovie::NotRunning);

  // A reply the service delays: the overlay shows until it has come.
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/stop"}, {"mode", "delay"}, {"delay_ms", 1500}}));
  auto* web = rig.Framework().Service<VNCommunicationInterface>("VNCommunicationInterface");
  QVariant instance;
  QCOMPARE(web->CreateInstance(instance, rig.Framework().Properties()), int(VN_RET_OK));
  VNThreadSignalSpy stopped(web, SIGNAL(StopJobResponse(int, QVariantMap)));
  web->StopJobs(instance, VNParameters{{"username", "demo"}, {"token", "none"}, {"id[0]", "1"}});
  QTRY_VERIFY_WITH_TIMEOUT(loading->isVisible(), REPLY_TIMEOUT);
  VNSaveArtefact(form, QStringLiteral("loading"));
  QVERIFY(VNWaitForSignal(stopped, REPLY_TIMEOUT));
  QTRY_VERIFY(!loading->isVisible());

  // Delete on the upload view: nothing reaches the service.
  W<QTabWidget>("tbwContainer")->setCurrentIndex(1);
  QVERIFY(m_farm.ClearRequests());
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QVERIFY(QApplication::sendEvent(form, &key));
  QTest::qWait(100);
  QCOMPARE(Requests(m_farm, "/api/job/delete"), 0);

  // The account's settings: each connection once, however often re-read.
  VNSignInRig::Write(rig.UsersFile(), {{"vns.account.demo/prompt", true}, {"vns.account.demo/playsound", true}});
  QMetaObject::invokeMethod(window, "UpdateSettings");
  QMetaObject::invokeMethod(window, "UpdateSettings");
  QObject* core = rig.Framework().ServiceObject("VNRenderCoreInterface");
  QObject* configuration = rig.Framework().ServiceObject("VNConfigurationInterface");
  QVERIFY(core && configuration);
  QVERIFY(QObject::disconnect(core, SIGNAL(DownloadFinish(QString)), window, SLOT(Prompt(QString))));
  QVERIFY(!QObject::disconnect(core, SIGNAL(DownloadFinish(QString)), window, SLOT(Prompt(QString))));
  QVERIFY(QObject::disconnect(core, SIGNAL(DownloadFinish(QString)), configuration, SLOT(Finish(QString))));
  QVERIFY(!QObject::disconnect(core, SIGNAL(DownloadFinish(QString)), configuration, SLOT(Finish(QString))));
  QMetaObject::invokeMethod(window, "UpdateSettings");
  VNSignInRig::Write(rig.UsersFile(), {{"vns.account.demo/prompt", false}, {"vns.account.demo/playsound", false}});
  QMetaObject::invokeMethod(window, "UpdateSettings");
  QVERIFY(!QObject::disconnect(core, SIGNAL(DownloadFinish(QString)), window, SLOT(Prompt(QString))));
  QVERIFY(!QObject::disconnect(core, SIGNAL(DownloadFinish(QString)), configuration, SLOT(Finish(QString))));
}

void tst_ZqClient::viewsFollowTheWindowsSize_data()
{
  QTest::addColumn<QSize>("window");
  // The window on the screens of the window tour, maximised on the laptop's
  // (restored there it keeps the size it was built with) and restored on
  // the full-HD one.
  QTest::newRow("1366 x 768, maximised") << QSize(1366, 768);
  QTest::newRow("1920 x 1080") << QSize(1420, 810);
}

// The window system may give the shown window its size after the show laid
// the views out: the views fill the window at whatever size it comes with.
void tst_ZqClient::viewsFollowTheWindowsSize()
{
  QFETCH(QSize, window);
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(rig));
  QWidget* form = MainWindow();
  QTRY_VERIFY(ViewsShortOfTheWindow().isEmpty());
  W<QTabWidget>("tbwContainer")->setCurrentIndex(1);
  // As a late answer of the window system sets it.
  form->resize(window);
  QCOMPARE(form->size(), window);
  QVERIFY2(ViewsShortOfTheWindow().isEmpty(), qPrintable(ViewsShortOfTheWindow()));
  VNSaveArtefact(form, QStringLiteral("late-size-%1x%2").arg(window.width()).arg(window.height()));
}

QTEST_MAIN(tst_ZqClient)
#include "tst_zqclient.moc"
