// The configuration plugin in an in-process framework with every service it
// attaches, against the local farm service: the settings window as a user
// meets it under the offscreen platform.

#include "vns_artefact.h"
#include "vns_communicationinterface.h"
#include "vns_configurationinterface.h"
#include "vns_rendercorefixture.h"
#include "vns_registry.h"
#include "vns_rendercoreinterface.h"
#include "vns_settingsinterface.h"
#include "vns_settingssettle.h"
#include "vns_signalwait.h"
#include "vns_signinrig.h"
#include "vns_uiloaderinterface.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Key() builds the stored account keys from this name, and signOut() expects it as the username
// field of the farm's requests. It therefore has to agree with the account that the fixtures sign
// in.
const char ACCOUNT[] = "ann";
// Comes from the build. SeedInstalledVersion() puts it into the Uninstall key and update() expects
// the same id behind "sid=" in the updater's argument, so both ends take it from here.
const char INSTALLER[] = VNS_INSTALLER_ID;
// An upper limit, not a delay: a wait ends as soon as its condition holds, so a large value costs
// time only when a test fails. QTRY_ macros without an explicit timeout use Qt's own shorter
// limit.
const int WAIT_MS = 20000;

// What tests put in place of the folder dialog and of the quit.
QString g_strChosenFolder;
// Plain globals, because ChooseFolder() and Quit() are handed over as bare function addresses and
// have no object to keep state in.
int g_nChooserCalls = 0;
int g_nQuits = 0;

// Its address is handed over as a number in Config::Start(), so the compiler cannot check the
// signature against the caller: parameters and return type must stay in step with what the
// configuration calls. An empty result plays the cancelled dialog.
QString ChooseFolder(QWidget*, const QString&, const QString&)
{
  ++g_nChooserCalls;
  return g_strChosenFolder;
}

// Counts and returns instead of ending the application, so that update() can go on to inspect what
// happened. It expects 1 after a started update and 0 otherwise.
void Quit()
{
  ++g_nQuits;
}

// Key("prompt") gives "vns.account.ann/prompt". QSettings takes the part before the slash as the
// INI group, so these keys lie together in one group of the users file.
QString Key(const char* name)
{
  return QStringLiteral("vns.account.%1/%2").arg(QLatin1String(ACCOUNT), QLatin1String(name));
}

// Every key of an INI file with its value as text.
QMap<QString, QString> ReadAll(const QString& strFile)
{
  // Opens the file itself instead of asking the settings service, and keeps the keys as they are
  // spelled there. Lookups in the resulting map are case-sensitive, which lets routeSwitch() tell
  // "UdtServer" from "udtserver".
  QSettings settings(strFile, QSettings::IniFormat);
  QMap<QString, QString> values;
  const QStringList keys = settings.allKeys();
  for (const QString& key : keys) {
    const QVariant value = settings.value(key);
    // QVariant gives no text for a list of several strings, so two different lists would both read
    // as empty and compare equal. Joined, the cameras of applyAndCancel() read "camTop|camMain". A
    // list of one entry is stored by QSettings like a plain string and takes the other branch.
    values.insert(key, value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char('|'))
                                                              : value.toString());
  }
  return values;
}

// The keys whose values differ between two readings, with the new values.
QMap<QString, QString> Changes(const QMap<QString, QString>& before, const QMap<QString, QString>& after)
{
  // Example: {a=1, b=2, d=4} before and {a=1, b=3, c=5} after give {b=3, c=5, d=<removed>}. An
  // unchanged key such as a leaves no trace, so an empty result means that the compared keys are
  // equal.
  QMap<QString, QString> changed;
  for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
    // The submission record of a scene that a watch folder started is the
    // render core's, written whenever the folder reports one.
    if (it.key().contains(QLatin1String(".scenefile/")))
      continue;
    // The contains() test is needed beside the comparison: value() returns an empty string for a
    // missing key, so a key added with an empty value would otherwise pass as unchanged.
    if (!before.contains(it.key()) || before.value(it.key()) != it.value())
      changed.insert(it.key(), it.value());
  }
  // The first loop walks the later reading and cannot meet a key that has gone, so this one walks
  // the earlier reading.
  for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
    if (!after.contains(it.key()))
      changed.insert(it.key(), QStringLiteral("<removed>"));
  }
  return changed;
}

// A reading as text, one "key=value" a line, for comparisons that show
// what differs.
QString Text(const QMap<QString, QString>& values)
{
  // QMap iterates in key order, so equal maps give equal text however they were filled. Comparing
  // the text lets QCOMPARE print both sides in full, where a comparison of maps would not list the
  // entries.
  QStringList lines;
  for (auto it = values.constBegin(); it != values.constEnd(); ++it)
    lines.append(it.key() + QLatin1Char('=') + it.value());
  return lines.join(QLatin1Char('\n'));
}

// Answers the skinned message boxes as they come, from inside whatever
// event loop shows them, with one button; remembers their texts.
class BoxWatcher : public QObject
{
public:
  // The default is the button that update_data() uses for Ok; "btnMessageBox_1" is its Cancel.
  explicit BoxWatcher(const char* button = "btnMessageBox_2") : m_strButton(QLatin1String(button))
  {
    // A message box that blocks its caller still runs an event loop, and timers fire in it. The 10
    // ms tick can therefore answer a box while the test's own code is stuck in the call that
    // opened it.
    m_timer.setInterval(10);
    // Connecting by member pointer works without Q_OBJECT on the receiving class, so this helper
    // needs no moc output.
    connect(&m_timer, &QTimer::timeout, this, &BoxWatcher::Tick);
    m_timer.start();
  }
  void SetButton(const char* button) { m_strButton = QLatin1String(button); }
  QStringList Messages() const { return m_messages; }

private:
  void Tick()
  {
    // The list holds hidden top-level widgets as well, hence the visibility test below. A window
    // counts as a message box when it has a text edit named "txtMessage".
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
      auto* message = window->findChild<QTextEdit*>(QStringLiteral("txtMessage"));
      if (!message || !window->isVisible())
        continue;
      // The text and the picture are taken before the click, because the click may close the
      // window they are read from. The size after the append numbers the picture, so the first box
      // is saved as box_1.
      m_messages.append(message->toPlainText());
      VNSaveArtefact(window, QStringLiteral("box_%1").arg(m_messages.size()));
      QTest::mouseClick(window->findChild<QPushButton*>(m_strButton), Qt::LeftButton);
    }
  }

  QString m_strButton;
  QTimer m_timer;
  QStringList m_messages;
};

// The configuration service on the render-core fixture's plugins, with the
// message box, signed in as the fixture's account.
class Config
{
public:
  // The plugin list and the current server are settled here, before StartCore() starts the
  // framework. With bMessagebox false the message box plugin is left out, which
  // missingMessagebox() uses to see Init fail.
  explicit Config(bool bMessagebox = true)
  {
    // A reference into the fixture, so the edits below change the list that it starts. The insert
    // relies on the communication plugin being in that list already, and puts the message box
    // directly before it.
    QStringList& plugins = m_core.Plugins();
    if (bMessagebox)
      plugins.insert(plugins.indexOf(QStringLiteral("com.vns.communication_1.0.0")),
                     QStringLiteral("com.vns.messagebox_0.9.0"));
    // Appended, so that the configuration comes after the services it attaches to.
    plugins.append(QStringLiteral("com.vns.configuration_0.9.0"));
    // The server's name goes into other keys: the remembered pools are "s1_mayacpupoolid" and the
    // like, the server addresses "vns.web.s1/...", and the route file is looked up under "s1".
    m_core.SetUsersValue(QStringLiteral("vns.general/currentserver"), QStringLiteral("s1"));
  }

  VNRenderCoreFixture& Core() { return m_core; }
  QString ProgramFolder() { return m_core.ProgramFolder(); }

  // Starts the farm and the plugins, once.
  bool StartCore()
  {
    // startUp() calls this first so that it can run the portal, and Start() then calls it again. A
    // successful start is not repeated, while a failed one leaves the flag false and is tried
    // again.
    if (m_bCoreStarted)
      return true;
    // Both variables are set before the plugins start and point into the fixture's own folder,
    // which keeps the tests away from the user's registry store and autostart entries.
    // SeedInstalledVersion() writes this registry.ini, and startWithSession() looks below /xdg.
    // The environment belongs to the whole process, so the Config started last decides.
    qputenv("VNS_REGISTRY_FILE", QFile::encodeName(ProgramFolder() + QStringLiteral("/Data/registry.ini")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(ProgramFolder() + QStringLiteral("/xdg")));
    m_bCoreStarted = m_core.Start();
    return m_bCoreStarted;
  }

  // Starts the plugins and runs the configuration's Init and CreateInstance
  // as the portal does; the result of Init.
  int Start()
  {
    // The negative results name the step that failed: -100 the farm or the plugins, -101 the
    // lookup of the service, -102 CreateInstance. A result of Init is passed on unchanged, so a
    // failing QCOMPARE shows where the start stopped.
    if (!StartCore())
      return -100;
    // The farm's address is known only once StartCore() has run, and Init comes after this. The
    // temporary QSettings writes its value to disk when it is destroyed at the end of the
    // statement.
    QSettings(ProgramFolder() + QStringLiteral("/Conf/com.vns.updater.ini"), QSettings::IniFormat)
        .setValue(QStringLiteral("server01/servicescenter"), m_core.Farm().UpdateUrl());
    m_pService = m_core.Framework().Service<VNConfigurationInterface>("VNConfigurationInterface");
    if (!m_pService)
      return -101;
    // m_pService is already set here, so Service() stays usable when Init fails.
    // missingMessagebox() relies on this to call Init a second time.
    const int nRet = m_pService->Init(m_core.Framework().Properties());
    if (nRet != VN_RET_OK)
      return nRet;
    QVariant instance;
    if (m_pService->CreateInstance(instance, m_core.Framework().Properties()) != VN_RET_OK)
      return -102;
    // Replaces the folder dialog and the quit with the functions above before a test can click a
    // button that would open a dialog or end the process.
    Invoke("SetFolderChooser", Q_ARG(quintptr, reinterpret_cast<quintptr>(&ChooseFolder)));
    Invoke("SetQuitCall", Q_ARG(quintptr, reinterpret_cast<quintptr>(&Quit)));
    m_pUiLoader = m_core.Framework().Service<VNUiLoaderInterface>("VNUiLoaderInterface");
    // The loader may be absent, in which case the window keeps its plain look. Tests that call
    // ShowApp() through UiLoader() need it to be there.
    if (m_pUiLoader)
      m_pUiLoader->SetSkin(QStringLiteral("default"));
    return VN_RET_OK;
  }

  // Reaches slots of the service by name. Q_ARG is matched by the spelling of its type, so name
  // and argument types must be written exactly as the slot declares them.
  template <typename... Args>
  void Invoke(const char* method, Args... args)
  {
    // A direct connection runs the slot before this returns, so the next line may check its
    // effect. The result is dropped: a wrong name or type calls nothing and shows as a Qt warning,
    // not as a failure here.
    QMetaObject::invokeMethod(m_pService, method, Qt::DirectConnection, args...);
  }

  // Null until Start() has found the service. The object belongs to the framework inside m_core
  // and is not deleted here.
  VNConfigurationInterface* Service() const { return m_pService; }
  VNUiLoaderInterface* UiLoader() const { return m_pUiLoader; }
  VNCommunicationInterface* Communication() { return m_core.Communication(); }
  VNThreadSignalSpy& CommunicationSpy(const char* szSignal) { return m_core.CommunicationSpy(szSignal); }
  // Stays null when the call by name does not succeed. W() dereferences the result without a
  // check, so Start() must have returned VN_RET_OK before widgets are looked up.
  QWidget* Form()
  {
    QWidget* form = nullptr;
    QMetaObject::invokeMethod(m_pService, "Form", Qt::DirectConnection, Q_RETURN_ARG(QWidget*, form));
    return form;
  }
  // Q_RETURN_ARG is matched by type name, so the form is fetched as the QWidget* the slot returns
  // and cast afterwards. Null means no form, or a form that is no dialog.
  QDialog* DefaultRenderForm()
  {
    QWidget* form = nullptr;
    QMetaObject::invokeMethod(m_pService, "DefaultRenderForm", Qt::DirectConnection, Q_RETURN_ARG(QWidget*, form));
    return qobject_cast<QDialog*>(form);
  }
  // Searches the whole window below the form by object name and type. It returns null when the
  // name is missing or the widget is of another class, and most callers use the result directly.
  template <class T>
  T* W(const char* name)
  {
    return Form()->findChild<T*>(QLatin1String(name));
  }

  // Merges fields into the farm's record of the account.
  bool SetAccount(const QJsonObject& fields)
  {
    // Account(0) is the fixture's own record, so fields set earlier stay: setting "pools" leaves
    // "transfer_types" as it was. A given field is replaced as a whole, and nested objects are not
    // merged.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
      m_core.Account(0).insert(it.key(), it.value());
    // Sends a list with this one account to the farm, which therefore has to be running. A call
    // takes effect in replies that the farm gives afterwards, so tests make it before SignIn().
    return m_core.Farm().SetState(QJsonObject{{"accounts", QJsonArray{m_core.Account(0)}}});
  }

  // Signs in and waits until the configuration has the pools and the
  // allowed transfer types that the sign-in asked for.
  bool SignIn()
  {
    // Both spies are taken before the sign-in, so that a reply which comes quickly from the other
    // thread is not missed.
    VNThreadSignalSpy& pools = CommunicationSpy(SIGNAL(PoolIdResponse(int, QVariantMap)));
    VNThreadSignalSpy& types = CommunicationSpy(SIGNAL(AllowedTransferTypeResponse(int, QVariantMap)));
    if (!m_core.SignIn(QString(), QString(), false))
      return false;
    // The two replies are independent. Waiting for both means that the pool boxes and the transfer
    // types have been filled before a test reads them.
    return Settle(pools) && Settle(types);
  }

  // Waits for one more reply on spy and lets the configuration's queued
  // slot run.
  static bool Settle(VNThreadSignalSpy& spy, int nCount = 1)
  {
    // The spy can see the signal on the sending thread before the configuration's slot has had its
    // turn on this one. Without the event pass a test would read the window as it was before the
    // reply. The result speaks for the wait alone.
    const bool bOk = VNWaitForSignal(spy, WAIT_MS, nCount);
    QCoreApplication::processEvents();
    return bOk;
  }

  // Returns once the settings service has told every plugin about the
  // writes made so far: a window reload they cause cannot come later and
  // discard what a test is about to type.
  bool Settle()
  {
    // This leaves a "vns.test/marker" key in the users file. A test that compares readings taken
    // on both sides of a call has to set that key aside, as replyAccountNames() does.
    const bool bOk =
        VNSettleSettings(m_core.Framework().Service<VNSettingsInterface>("VNSettingsInterface"), m_core.UsersFile(), WAIT_MS);
    QCoreApplication::processEvents();
    return bOk;
  }

  // routeSwitch() expects Users() and Main() to find a value whose key is stored in another
  // spelling. Use ReadAll() where the spelling in the file matters.
  QVariant Users(const QString& strKey) { return m_core.UsersValue(strKey); }
  QVariant Main(const QString& strKey) { return m_core.MainValue(strKey); }
  void SeedUsers(const QMap<QString, QVariant>& values)
  {
    // Writes to the file past the running settings service, the way another program would.
    // QSettings stores the values at the latest when it goes out of scope, so they are on disk
    // when this returns.
    QSettings users(m_core.UsersFile(), QSettings::IniFormat);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
      users.setValue(it.key(), it.value());
  }
  void SeedMain(const QMap<QString, QVariant>& values)
  {
    QSettings main(m_core.MainConfig(), QSettings::IniFormat);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
      main.setValue(it.key(), it.value());
  }

  // Clicks the page list's row, as the user turns to a page.
  void ShowPage(int row)
  {
    // Rows follow the page list: 0 general, 1 render, 2 version, 3 transfer, and 4 the cameras,
    // which is listed only for customised type 1. The row must exist, since item() gives null for
    // a missing one.
    auto* pages = W<QListWidget>("lwtConfiguration");
    // An item view receives its mouse events on the viewport, and visualItemRect() is in the
    // viewport's coordinates, so the click has to go there and not to the list widget itself.
    QTest::mouseClick(pages->viewport(), Qt::LeftButton, Qt::NoModifier,
                      pages->visualItemRect(pages->item(row)).center());
  }

  // Chooses the item with this text in a combo box by keys, as a user does.
  static bool ChooseByKeys(QComboBox* box, const QString& strText)
  {
    // findText() matches the whole text with its case and gives -1 when nothing matches; the
    // caller then gets false and no key is pressed.
    const int nTarget = box->findText(strText);
    if (nTarget < 0)
      return false;
    box->setFocus();
    // Moves one entry at a time: from FTP to RUXO in the list FTP, ASPERA, RUXO it presses Down
    // twice and passes ASPERA, so the window reacts to that choice too. The count bounds the loop
    // in case a key does not move the selection. An entry that is already current needs no key and
    // sends no change.
    for (int i = 0; i < box->count() && box->currentIndex() != nTarget; ++i)
      QTest::keyClick(box, box->currentIndex() < nTarget ? Qt::Key_Down : Qt::Key_Up);
    return box->currentIndex() == nTarget;
  }

private:
  // Owns the farm and the framework. The two pointers below are borrowed from it and mean nothing
  // once it is gone.
  VNRenderCoreFixture m_core;
  VNConfigurationInterface* m_pService = nullptr;
  VNUiLoaderInterface* m_pUiLoader = nullptr;
  bool m_bCoreStarted = false;
};

// Gives the entries in the order shown, so comparing with a list checks the sorting as well as the
// content.
QStringList Items(QComboBox* box)
{
  QStringList items;
  for (int i = 0; i < box->count(); ++i)
    items.append(box->itemText(i));
  return items;
}

QStringList Texts(QListWidget* list)
{
  QStringList texts;
  for (int i = 0; i < list->count(); ++i)
    texts.append(list->item(i)->text());
  return texts;
}

// In signIn() the pools of types 0, 1 and 2 land in the CPU boxes and those of types 3 and 4 in
// the GPU box; types 2 and 4 are the offline ones chosen when nothing is remembered.
QJsonObject Pool(int nType, const char* id, const char* name)
{
  return QJsonObject{{"pool_type", nType}, {"pool_id", id}, {"pool_name", name}};
}

// A registry store holding the client's Uninstall entry below one root.
void SeedInstalledVersion(const QString& strStore, bool bWowRoot, const QString& strVersion)
{
  // Clearing first matters when a table seeds the same store again: an entry left under the other
  // root would be found by a row that expects none. With bWowRoot the path runs through
  // "SOFTWARE/WOW6432Node/Microsoft", without it straight through "SOFTWARE/Microsoft".
  QSettings store(strStore, QSettings::IniFormat);
  store.clear();
  store.setValue(QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/%1Microsoft/Windows/CurrentVersion/Uninstall/%2_is1/"
                                "DisplayVersion")
                     .arg(bWowRoot ? QStringLiteral("WOW6432Node/") : QString(), QLatin1String(INSTALLER)),
                 strVersion);
}

} // namespace

// A test here builds its own Config when it needs a fresh start, or takes m_shared when starting
// the plugins for each row would cost too much. What a test or a row expects is stored before
// Start() or before the sign-in, depending on when the window reads it.
class tst_Configuration : public QObject
{
  Q_OBJECT

private slots:
  void init();
  void cleanupTestCase();
  void startUp();
  void customizedType_data();
  void customizedType();
  void missingMessagebox();
  void signIn();
  void transferRates_data();
  void transferRates();
  void applyAndCancel();
  void renderSoftware();
  void update_data();
  void update();
  void versions_data();
  void versions();
  void routeSwitch();
  void routeFile_data();
  void routeFile();
  void defaultRenderDrop();
  void badReplies_data();
  void badReplies();
  void replyAccountNames_data();
  void replyAccountNames();
  void signOut();
  void folderChooser_data();
  void folderChooser();
  void noPools();
  void runValue_data();
  void runValue();
  void startWithSession();

private:
  // Created by the first row that finds it empty and kept until cleanupTestCase(). Settings,
  // window and farm state carry over from row to row, so a row that changes them has to put them
  // back or seed them anew.
  std::unique_ptr<Config> m_shared;
};

void tst_Configuration::init()
{
  // As in the client, where the tray keeps it running: closing the settings
  // window while it is the only one shown does not end the application and
  // with it a wait of the test.
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt Test calls init() before each row, so the counters a test compares start from zero and a
  // folder chosen in one row does not answer the dialog in the next.
  g_strChosenFolder.clear();
  g_nChooserCalls = 0;
  g_nQuits = 0;
}

void tst_Configuration::cleanupTestCase()
{
  // A fixture shared by the rows of a table goes before the application.
  m_shared.reset();
}

void tst_Configuration::startUp()
{
  // Through the portal, as the client starts: it attaches the service, which
  // builds its window hidden.
  Config config;
  // The list must be complete before StartCore(). The client plugin supplies the main window that
  // is looked for below when the settings window is minimised.
  config.Core().Plugins() << QStringLiteral("com.vns.previewer_1.0.0") << QStringLiteral("com.vns.zqclient_1.0.0");
  QVERIFY2(config.StartCore(), qPrintable(config.Core().ErrorString()));
  auto* portal = qobject_cast<VNBaseInterface*>(config.Core().ServiceObject("VNBaseInterface"));
  QVERIFY(portal);
  // The portal goes first, as in the client. Start() then runs the configuration's own Init and
  // CreateInstance after it, and both have to succeed on a service that has already been attached.
  QCOMPARE(portal->Init(config.Core().Framework().Properties()), int(VN_RET_OK));
  QVariant portalInstance;
  QCOMPARE(portal->CreateInstance(portalInstance, config.Core().Framework().Properties()), int(VN_RET_OK));
  QCOMPARE(config.Start(), int(VN_RET_OK));

  VNConfigurationInterface* service = config.Service();
  QWidget* form = config.Form();
  QVERIFY(form);
  QVERIFY(!form->isVisible());
  // The mask leaves other window flags out of the comparison and checks just these three.
  QCOMPARE(form->windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint),
           Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
  // Equal minimum and maximum sizes mean that the user cannot resize the window.
  QCOMPARE(form->minimumSize(), form->maximumSize());
  QVariant instance;
  // A further CreateInstance hands out instance 1 again and the same form, so the service has a
  // single window whoever asks.
  QCOMPARE(service->CreateInstance(instance, VNParameters()), int(VN_RET_OK));
  QCOMPARE(instance.toInt(), 1);
  QCOMPARE(config.Form(), form);
  // A release and a new instance keep the one window.
  QCOMPARE(service->ReleaseInstance(1), int(VN_RET_OK));
  QCOMPARE(service->CreateInstance(instance, VNParameters()), int(VN_RET_OK));
  QCOMPARE(config.Form(), form);
  // Instance 2 was not handed out: Launch and Close refuse it with their own code, while Launch on
  // instance 1 succeeds.
  QCOMPARE(service->Launch(2, VNParameters()), int(VN_RET_INVALID_INSTANCE));
  QCOMPARE(service->Close(2), int(VN_RET_INVALID_INSTANCE));
  QCOMPARE(service->Launch(1, VNParameters()), int(VN_RET_OK));

  // Every named widget with its type and text.
  const QList<std::tuple<const char*, const char*, QString>> widgets{
      {"lwtConfiguration", "QListWidget", QString()},
      {"swtConfiguration", "QStackedWidget", QString()},
      {"btnApply", "QPushButton", "Apply"},
      {"btnCancel", "QPushButton", "Cancel"},
      {"btnSavePath", "QPushButton", "Browse"},
      {"btnProDirDel", "QPushButton", "Clear"},
      {"lblMonitorPath", "QLabel", "Scene path"},
      {"lvwMonitorPath", "QListView", QString()},
      {"chkAutoDownload", "QCheckBox", "Enable auto download"},
      {"chkInterruptSubmit", "QCheckBox", "Stop submitting the project when analyzed errors in project"},
      {"spbAnalysisTimeout", "QSpinBox", QString()},
      {"lneRenderTimeout", "QLineEdit", QString()},
      {"tbwRenderSettings", "QTabWidget", QString()},
      {"twtSoftwareVersion", "QTableWidget", QString()},
      {"gbxGpu", "QGroupBox", "GPU Settings"},
      {"lblGraphicsCount", "QLabel", "Graphics Count"},
      {"lvwCameras", "QListView", QString()},
      {"btnInsertCamera", "QPushButton", "Add Camera"},
      {"chkAutoUpdate", "QCheckBox", "Auto Update the ZA3_Dadudo"},
      {"btnUpdate", "QPushButton", "Update"},
      {"cmbTransferType", "QComboBox", QString()},
      {"cmbRoute", "QComboBox", QString()},
      {"gbxRUXOUpload", "QGroupBox", "RUXO Upload Settings"},
      {"gbxAsperaDownload", "QGroupBox", "Aspera Download Settings"},
      {"radDownloadHighA", "QRadioButton", "Fixed"},
      {"lblUploadTipsU", "QLabel", "Maximum target speed: 5120 KB/s"},
      {"spbDownloadSpeedU", "QSpinBox", QString()}};
  // The lookup asks for a plain QWidget so that a widget of another class is still found, and the
  // class comparison then reports which class it has.
  for (const auto& widget : widgets) {
    QWidget* found = form->findChild<QWidget*>(QLatin1String(std::get<0>(widget)));
    QVERIFY2(found, std::get<0>(widget));
    // className() gives the exact class, so a subclass fails here even though a typed findChild()
    // would accept it.
    QCOMPARE(found->metaObject()->className(), std::get<1>(widget));
    // An empty expected text means that the text is not checked, not that it must be empty. Group
    // boxes keep their caption in "title", the others in "text".
    if (!std::get<2>(widget).isEmpty())
      QCOMPARE(found->property(qobject_cast<QGroupBox*>(found) ? "title" : "text").toString(), std::get<2>(widget));
  }
  QCOMPARE(form->windowTitle(), QStringLiteral("Settings"));
  QCOMPARE(Texts(config.W<QListWidget>("lwtConfiguration")),
           (QStringList{"General Settings", "Render Settings", "Version Setting", "Transfer Settings"}));
  // Before a sign-in there is no list of allowed types, and FTP is the one entry offered.
  QCOMPARE(Items(config.W<QComboBox>("cmbTransferType")), QStringList{"FTP"});
  QCOMPARE(config.W<QSpinBox>("spbUploadSpeedA")->maximum(), 99999);
  QCOMPARE(config.W<QSpinBox>("spbGraphicsCount")->maximum(), 4);
  QCOMPARE(config.W<QTableWidget>("twtSoftwareVersion")->horizontalHeaderItem(1)->text(),
           QStringLiteral("Installation Path"));
  QVERIFY(!config.W<QPushButton>("btnApply")->isEnabled());
  // isVisible() would be false for each child, because the window itself is still hidden.
  // isVisibleTo() asks whether the child would show once the window does.
  QVERIFY(!config.W<QCheckBox>("chkAutoStart")->isVisibleTo(form));
  // customizedtype 0: no monitor folders.
  QVERIFY(!config.W<QListView>("lvwMonitorPath")->isVisibleTo(form));
  QVERIFY(!config.W<QPushButton>("btnAddMonitorPath")->isVisibleTo(form));
  QVERIFY(config.W<QLabel>("lblSavePath")->isVisibleTo(form));

  // Nobody signed in: the window stays inert.
  QMetaObject::invokeMethod(service, "UpdateSettings", Qt::DirectConnection);
  QCOMPARE(config.W<QLineEdit>("lneSavePath")->text(), QString());

  // The main window asks for the version only for its own key.
  config.Core().Farm().ClearRequests();
  // A key other than the main window's must cause no version request. The event pass gives queued
  // slots their chance before the count is read; update() shows the opposite case with the
  // client's own key.
  config.UiLoader()->ShowApp(QStringLiteral("com.vns.authclient"));
  QCoreApplication::processEvents();
  QCOMPARE(config.Core().Farm().Requests(QStringLiteral("/update/version")).size(), 0);

  service->ShowConf();
  QVERIFY(QTest::qWaitForWindowExposed(form));
  // The list row and the index of the stacked page are the same number for these four pages.
  for (int row = 0; row < 4; ++row) {
    config.ShowPage(row);
    QCOMPARE(config.W<QStackedWidget>("swtConfiguration")->currentIndex(), row);
    VNSaveArtefact(form, QStringLiteral("start_page%1").arg(row));
  }

  // Minimising the window turns the main window down too.
  QSignalSpy showClient(service, SIGNAL(showClient(QString)));
  // The signal is checked right after the click, so it has to be sent from inside the button's
  // handler.
  QTest::mouseClick(config.W<QPushButton>("btnMin"), Qt::LeftButton);
  QCOMPARE(showClient.count(), 1);
  QCOMPARE(showClient.first().first().toString(), QStringLiteral("ZAZivido Dize"));
  // The main window belongs to another plugin, so it is found among the top-level widgets by its
  // object name.
  QWidget* mainWindow = nullptr;
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget* window : windows) {
    if (window->objectName() == QLatin1String("VNZqClientForm"))
      mainWindow = window;
  }
  QVERIFY(mainWindow);
  QVERIFY(mainWindow->isMinimized());

  // The finish sound: with no output device here the player is freed at once.
  config.W<QCheckBox>("chkPlaySound")->setChecked(true);
  QMetaObject::invokeMethod(service, "Finish", Qt::DirectConnection, Q_ARG(QString, QStringLiteral("a.exr")));
  auto hasPlayer = [service]() {
    // Starts as true so that a call which does not reach the slot reads as a player still there
    // and fails the wait, instead of passing unnoticed.
    bool bPlayer = true;
    QMetaObject::invokeMethod(service, "HasPlayer", Qt::DirectConnection, Q_RETURN_ARG(bool, bPlayer));
    return bPlayer;
  };
  // Where a device exists the short tone plays to its end first.
  QTRY_VERIFY_WITH_TIMEOUT(!hasPlayer(), 10000);
  // The portal is shut down by hand while the framework is still running; Config takes the rest
  // down when it goes out of scope.
  QCOMPARE(portal->Uninit(), int(VN_RET_OK));
}

void tst_Configuration::customizedType_data()
{
  QTest::addColumn<int>("type");
  QTest::newRow("monitor folders (2)") << 2;
  QTest::newRow("cameras (1)") << 1;
}

void tst_Configuration::customizedType()
{
  QFETCH(int, type);
  Config config;
  // Stored before Start(), because the positions checked below are already in place before anybody
  // signs in.
  config.Core().SetMainValue(QStringLiteral("vns.general/customizedtype"), type);
  QCOMPARE(config.Start(), int(VN_RET_OK));
  QWidget* form = config.Form();
  auto* monitors = config.W<QListView>("lvwMonitorPath");
  if (type == 2) {
    auto* prerender = config.W<QCheckBox>("chkPrerender");
    auto* label = config.W<QLabel>("lblMonitorPath");
    // Again isVisibleTo(), since the window has not been shown yet.
    QVERIFY(monitors->isVisibleTo(form));
    QVERIFY(!config.W<QLineEdit>("lneSavePath")->isVisibleTo(form));
    QVERIFY(!config.W<QCheckBox>("chkCompressScene")->isVisibleTo(form));
    QCOMPARE(label->pos(), prerender->pos() + QPoint(0, 50));
    QCOMPARE(monitors->pos(), label->pos() + QPoint(0, 30));
    QCOMPARE(monitors->size(), QSize(400, 50));
    // bottom() is the last row inside the list, one less than y plus height. A list at y 100 with
    // height 50 has bottom 149, so the button belongs at 160, ten pixels below the list.
    QCOMPARE(config.W<QPushButton>("btnAddMonitorPath")->y(), monitors->geometry().bottom() + 1 + 10);
    QCOMPARE(config.W<QCheckBox>("chkCompressDownload")->pos(), config.W<QCheckBox>("chkUploadSceneFileOnly")->pos());
  } else {
    QVERIFY(!monitors->isVisibleTo(form));
  }
  QVERIFY(config.SignIn());
  // The camera page comes as a fifth entry for type 1 alone, and it is checked after the sign-in.
  // Type 2 keeps the usual four.
  QCOMPARE(config.W<QListWidget>("lwtConfiguration")->count(), type == 1 ? 5 : 4);
  if (type == 1)
    QCOMPARE(config.W<QListWidget>("lwtConfiguration")->item(4)->text(), QStringLiteral("Cameras Settings"));
  config.Service()->ShowConf();
  config.ShowPage(type == 1 ? 4 : 0);
  VNSaveArtefact(form, QStringLiteral("customized_%1").arg(type));
}

namespace {
QStringList g_criticals;
// qInstallMessageHandler() takes a plain function, so the messages go to a global list. While it
// is installed, messages below the critical level are dropped and not printed.
void RecordMessage(QtMsgType type, const QMessageLogContext&, const QString& strMessage)
{
  if (type == QtCriticalMsg)
    g_criticals.append(strMessage);
}
} // namespace

void tst_Configuration::missingMessagebox()
{
  Config config(false);
  g_criticals.clear();
  QtMessageHandler previous = qInstallMessageHandler(RecordMessage);
  // The result is kept and compared after the old handler is back: a failing QCOMPARE returns from
  // the test at once and would leave this handler installed for the tests that follow.
  const int nRet = config.Start();
  qInstallMessageHandler(previous);
  QCOMPARE(nRet, int(VN_RET_FAILED));
  QVERIFY2(g_criticals.contains(QStringLiteral("[com.vns.configuration] Module com.vns.messagebox is invalid")),
           qPrintable(g_criticals.join('\n')));
  // A later Init tries again from the start.
  QCOMPARE(config.Service()->Init(config.Core().Framework().Properties()), int(VN_RET_FAILED));
}

// The whole client as the user starts it: the portal, the sign-in window
// and every plugin, signed in through the window; the settings button's
// ShowConf then shows what the sign-in filled in.
void tst_Configuration::signIn()
{
  using namespace VNSignInUi;
  // Declared before the spies and the rig, so it is destroyed after them and the client's plugins
  // have a server until they have stopped.
  VNFarmService farm;
  QVERIFY2(farm.Start(), qPrintable(farm.ErrorString()));
  // No newer version: the automatic update that a new account starts with
  // has nothing to ask.
  QVERIFY(farm.Reset(QJsonObject{
      {"latest_version", "0.0.0"},
      {"accounts",
       QJsonArray{QJsonObject{
           {"username", ACCOUNT},
           {"password", "pw-Ann1"},
           {"transfer_types", QJsonObject{{"TRANSMISSION_TYPE_RUXO",
                                           QJsonObject{{"max_upload_speed", 2000}, {"max_download_speed", 2000}}},
                                          {"TRANSMISSION_TYPE_ASPERA",
                                           QJsonObject{{"max_upload_speed", 900}, {"max_download_speed", 900}}}}},
           {"pools", QJsonArray{Pool(1, "p1a", "Fast"), Pool(2, "p2", "Offline"), Pool(1, "p1b", "Cheap"),
                                Pool(3, "g3", "Gpu"), Pool(0, "on", "Online"), Pool(4, "g4", "GpuOffline"),
                                Pool(3, "og", "OnlineGPU")}}}}}}));
  // The web client answers from its request thread: its spies go only once
  // the rig's plugins, and that thread with them, have stopped.
  std::unique_ptr<VNThreadSignalSpy> pPools, pAllowed;
  VNSignInRig rig(farm);
  const QString strFolder = rig.Framework().ProgramFolder();
  // The same redirection as in Config::StartCore(), needed here because this test runs the sign-in
  // rig instead. No Uninstall entry is seeded, so the client finds no installed version.
  qputenv("VNS_REGISTRY_FILE", QFile::encodeName(strFolder + QStringLiteral("/Data/registry.ini")));
  VNSignInRig::Write(strFolder + QStringLiteral("/Conf/com.vns.updater.ini"),
                     {{"server01/servicescenter", farm.UpdateUrl()}});
  // Stored before the start: transfer type 2, which must come up as ASPERA, and a scan interval
  // and graphics count that the sign-in must not overwrite with its own starting values.
  VNSignInRig::Write(rig.UsersFile(), {{"vns.general/welcome", 1},
                                       {"vns.general/currentserver", "s1"},
                                       {"vns.transfer/type", 2},
                                       {Key("checkinterval"), 30000},
                                       {Key("graphics"), 3}});
  QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
  QVERIFY2(rig.Launch(), qPrintable(rig.ErrorString()));
  // Opens the file anew on each call, so that QTRY_COMPARE sees writes that arrive between its
  // attempts.
  auto users = [&rig](const QString& strKey) {
    QSettings settings(rig.UsersFile(), QSettings::IniFormat);
    return settings.value(strKey);
  };

  // No box is expected and the last line checks this. Should one come, it is answered and
  // recorded, where otherwise it could hold up the test.
  BoxWatcher boxes("btnMessageBox_1");
  // This Form() comes from VNSignInUi and is the sign-in window. The settings window is fetched
  // further down through the service.
  QWidget* signIn = Form();
  QVERIFY(signIn);
  QTRY_VERIFY(signIn->isVisible());
  QLineEdit* user = Child<QComboBox>(signIn, "cmbUsername")->lineEdit();
  QTest::mouseClick(user, Qt::LeftButton);
  QTest::keyClicks(user, QLatin1String(ACCOUNT));
  QTest::mouseClick(Child<QLineEdit>(signIn, "txtPassword"), Qt::LeftButton);
  QTest::keyClicks(Child<QLineEdit>(signIn, "txtPassword"), QStringLiteral("pw-Ann1"));
  QTest::mouseClick(Child<QPushButton>(signIn, "btnLogin"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(MainWindow() && MainWindow()->isVisible(), WAIT_MS);

  auto* service = rig.Framework().Service<VNConfigurationInterface>("VNConfigurationInterface");
  QVERIFY(service);
  QWidget* form = nullptr;
  QMetaObject::invokeMethod(service, "Form", Qt::DirectConnection, Q_RETURN_ARG(QWidget*, form));
  QVERIFY(form);
  QVERIFY(!form->isVisible());
  auto* types = form->findChild<QComboBox*>("cmbTransferType");
  auto* cpu = form->findChild<QComboBox*>("cmbPool");
  auto* gpu = form->findChild<QComboBox*>("cmbPoolGpu");
  auto* max = form->findChild<QComboBox*>("cmbPoolMax");
  // The counts are FTP plus the two allowed types, and the four pools of types 0 to 2. They come
  // in two separate replies, so both are waited for.
  QTRY_VERIFY_WITH_TIMEOUT(types->count() == 3 && cpu->count() == 4, WAIT_MS);
  service->ShowConf();
  QVERIFY(QTest::qWaitForWindowExposed(form));
  // Opening the window asks for the pools again, which may refill the boxes, so the count is
  // waited for once more before the order is compared.
  QTRY_VERIFY_WITH_TIMEOUT(cpu->count() == 4, WAIT_MS);

  // Transfer types in key order, the stored type selected.
  QCOMPARE(Items(types), (QStringList{"FTP", "ASPERA", "RUXO"}));
  QCOMPARE(types->currentText(), QStringLiteral("ASPERA"));
  // The stacked page follows the chosen type: 1 belongs to ASPERA. The spin boxes ending in A
  // carry its limits of 900, those ending in U the 2000 of RUXO.
  QCOMPARE(form->findChild<QStackedWidget*>("swtTransmisson")->currentIndex(), 1);
  QCOMPARE(form->findChild<QSpinBox*>("spbUploadSpeedA")->maximum(), 900);
  QCOMPARE(form->findChild<QSpinBox*>("spbDownloadSpeedU")->maximum(), 2000);

  // Pools: ascending type, a type's pools in reverse reply order, the online
  // ones last; nothing remembered, so the offline pools are chosen and stored.
  QCOMPARE(Items(cpu), (QStringList{"Cheap", "Fast", "Offline", "Online"}));
  // The 3ds Max box offers the same CPU pools as the Maya box but stores its choice under keys of
  // its own.
  QCOMPARE(Items(max), Items(cpu));
  QCOMPARE(Items(gpu), (QStringList{"Gpu", "GpuOffline", "OnlineGPU"}));
  QCOMPARE(cpu->currentText(), QStringLiteral("Offline"));
  QCOMPARE(gpu->currentText(), QStringLiteral("GpuOffline"));
  QCOMPARE(cpu->itemData(3, Qt::ToolTipRole).toString(), QStringLiteral("Online"));
  // The choice reaches the file through the settings service, so the first key is waited for. The
  // prefix s1 keeps a separate choice for each server.
  QTRY_COMPARE(users(Key("s1_mayacpupoolid")).toString(), QStringLiteral("p2"));
  QCOMPARE(users(Key("s1_mayacpupooltype")).toString(), QStringLiteral("2"));
  QCOMPARE(users(Key("s1_mayagpupoolid")).toString(), QStringLiteral("g4"));
  QCOMPARE(users(Key("s1_maxcpupoolid")).toString(), QStringLiteral("p2"));
  // Filling the boxes from replies is not a change by the user, so Apply stays disabled although
  // choices were stored.
  QVERIFY(!form->findChild<QPushButton*>("btnApply")->isEnabled());

  // Seeded keys, the scan interval and the render output.
  QCOMPARE(users(Key("mayacpuframestask")).toInt(), 1);
  QCOMPARE(users(Key("maxcpuframestask")).toInt(), 1);
  QCOMPARE(users(Key("graphics")).toInt(), 3);
  QCOMPARE(form->findChild<QSpinBox*>("spbGraphicsCount")->value(), 3);
  QCOMPARE(users(Key("checkinterval")).toString(), QStringLiteral("30000"));
  // No render output was stored for this account, so the sign-in fills in the folder "result"
  // below the program folder.
  const QString strResult = strFolder + QStringLiteral("/result");
  QCOMPARE(users(Key("renderoutput")).toString(), strResult);
  QCOMPARE(form->findChild<QLineEdit*>("lneSavePath")->text(), strResult);
  // Without an Uninstall entry the installed version reads as 0.0.0. It equals the farm's latest
  // version, which keeps the automatic update quiet.
  QCOMPARE(users(QStringLiteral("vns.general/version")).toString(), QStringLiteral("0.0.0"));
  auto* pages = form->findChild<QListWidget*>("lwtConfiguration");
  QTest::mouseClick(pages->viewport(), Qt::LeftButton, Qt::NoModifier, pages->visualItemRect(pages->item(1)).center());
  form->findChild<QTabWidget*>("tbwRenderSettings")->setCurrentIndex(1);
  VNSaveArtefact(form, QStringLiteral("signin_pools"));
  QTest::mouseClick(pages->viewport(), Qt::LeftButton, Qt::NoModifier, pages->visualItemRect(pages->item(3)).center());
  VNSaveArtefact(form, QStringLiteral("signin_transfer"));

  // The next sign-in: a remembered id wins over the offline pool, a type no
  // longer allowed shows as FTP, a longer scan interval and an existing
  // output folder stay.
  const QString strOutput = strFolder + QStringLiteral("/Data");
  VNSignInRig::Write(rig.UsersFile(), {{Key("s1_mayacpupoolid"), "p1b"}, {Key("s1_mayagpupoolid"), "og"},
                                       {Key("checkinterval"), 30001}, {Key("renderoutput"), strOutput}});
  // The farm's own record is changed and sent back, so the password and the pools stay. ASPERA is
  // gone from the allowed types while the stored type is still 2.
  QJsonObject account = farm.State().value("accounts").toArray().first().toObject();
  account.insert("transfer_types", QJsonObject{{"TRANSMISSION_TYPE_RUXO", QJsonObject{}}});
  QVERIFY(farm.SetState(QJsonObject{{"accounts", QJsonArray{account}}}));
  auto* communication = rig.Framework().Service<VNCommunicationInterface>("VNCommunicationInterface");
  // Made only now, so that they count the replies to the second sign-in and not those of the
  // first.
  pPools = std::make_unique<VNThreadSignalSpy>(communication, SIGNAL(PoolIdResponse(int, QVariantMap)));
  pAllowed = std::make_unique<VNThreadSignalSpy>(communication, SIGNAL(AllowedTransferTypeResponse(int, QVariantMap)));
  communication->SignIn(1, VNParameters{{"username", ACCOUNT}, {"password", "pw-Ann1"}});
  QVERIFY(Config::Settle(*pPools) && Config::Settle(*pAllowed));
  QCOMPARE(cpu->currentText(), QStringLiteral("Cheap"));
  QCOMPARE(gpu->currentText(), QStringLiteral("OnlineGPU"));
  QCOMPARE(Items(types), (QStringList{"FTP", "RUXO"}));
  QCOMPARE(types->currentText(), QStringLiteral("FTP"));
  // The transfer page is the current one since the last picture, so the stack is hidden because
  // FTP has no rates to show, not because its page is turned away.
  QVERIFY(!form->findChild<QStackedWidget*>("swtTransmisson")->isVisible());
  // Apply was disabled after the first sign-in. Now the window shows FTP where the file still
  // holds 2, and the button is enabled.
  QVERIFY(form->findChild<QPushButton*>("btnApply")->isEnabled());
  QTRY_COMPARE(users(Key("checkinterval")).toString(), QStringLiteral("30001"));
  QCOMPARE(users(Key("renderoutput")).toString(), strOutput);
  QCOMPARE(boxes.Messages(), QStringList());
}

void tst_Configuration::transferRates_data()
{
  // An invalid QVariant means that the key is not stored at all, which differs from a stored 0.
  QTest::addColumn<QVariant>("stored");
  QTest::addColumn<QJsonValue>("limit"); // undefined: the reply leaves the limit out
  QTest::addColumn<int>("shown");
  QTest::addColumn<int>("maximum");

  // Without a stored rate the box starts at 512. A limit lowers a rate above it, so 3000 under a
  // limit of 2000 becomes 2000, while a limit of 0 brings the rate down to 0.
  QTest::newRow("absent, limit 2000") << QVariant() << QJsonValue(2000) << 512 << 2000;
  QTest::newRow("3000 over 2000") << QVariant(3000) << QJsonValue(2000) << 2000 << 2000;
  QTest::newRow("limit 0") << QVariant(100) << QJsonValue(0) << 0 << 0;
  QTest::newRow("no limit given") << QVariant(3000) << QJsonValue(QJsonValue::Undefined) << 3000 << 99999;
  // A stored 0 counts as not set and gives 512 again, whereas 0 in the row above is the result of
  // the limit.
  QTest::newRow("0 stored, no limit given") << QVariant(0) << QJsonValue(QJsonValue::Undefined) << 512 << 99999;
  // Limits that are no whole number of 0 to 99999 are refused: the stored
  // rate and the box stay as they were.
  QTest::newRow("limit -5") << QVariant(3000) << QJsonValue(-5) << 3000 << 99999;
  // 3000000000 does not fit into a signed 32-bit integer, and 4294967296 is 2 to the power 32,
  // whose low 32 bits are zero. A careless conversion would turn it into a limit of 0 and so cut
  // the rate to 0.
  QTest::newRow("limit 3000000000") << QVariant(3000) << QJsonValue(3000000000.0) << 3000 << 99999;
  QTest::newRow("limit 4294967296") << QVariant(3000) << QJsonValue(4294967296.0) << 3000 << 99999;
  QTest::newRow("limit 100000") << QVariant(3000) << QJsonValue(100000) << 3000 << 99999;
  QTest::newRow("limit 2000.5") << QVariant(3000) << QJsonValue(2000.5) << 3000 << 99999;
  // The largest accepted limit. It leaves the same 3000 and 99999 as a refused one, so this row
  // guards against the top value doing harm.
  QTest::newRow("limit 99999") << QVariant(3000) << QJsonValue(99999) << 3000 << 99999;
}

void tst_Configuration::transferRates()
{
  QFETCH(QVariant, stored);
  QFETCH(QJsonValue, limit);
  QFETCH(int, shown);
  QFETCH(int, maximum);

  Config config;
  if (stored.isValid())
    config.Core().SetUsersValue(QStringLiteral("vns.ruxo/uploadtargetrate"), stored);
  QCOMPARE(config.Start(), int(VN_RET_OK));
  // The download limit stays a plain 800 in each row, so the last check shows that a refused
  // upload limit does not spoil the rest of the reply.
  QJsonObject speeds{{"max_download_speed", 800}};
  if (!limit.isUndefined())
    speeds.insert(QStringLiteral("max_upload_speed"), limit);
  QVERIFY(config.SetAccount(QJsonObject{{"transfer_types", QJsonObject{{"TRANSMISSION_TYPE_RUXO", speeds}}}}));
  QVERIFY(config.SignIn());
  auto* upload = config.W<QSpinBox>("spbUploadSpeedU");
  QCOMPARE(upload->value(), shown);
  QCOMPARE(upload->maximum(), maximum);
  // The rate shown is also the rate stored: with no value at the start and a limit of 2000 the
  // file ends up holding 512.
  QCOMPARE(config.Users(QStringLiteral("vns.ruxo/uploadtargetrate")).toInt(), shown);
  // The other direction follows its own limit.
  QCOMPARE(config.W<QSpinBox>("spbDownloadSpeedU")->maximum(), 800);
}

void tst_Configuration::applyAndCancel()
{
  Config config;
  // Type 2 brings up the monitor folder controls that this test clicks.
  config.Core().SetMainValue(QStringLiteral("vns.general/customizedtype"), 2);
  config.Core().SetMainValue(QStringLiteral("vns.general/regionalrender"), false);
  QTemporaryDir folders;
  const QString strProject = folders.path() + QStringLiteral("/project");
  const QString strWatch = folders.path() + QStringLiteral("/watch");
  QDir().mkpath(strProject);
  QDir().mkpath(strWatch);
  // Every key of the settings table, stored.
  const QMap<QString, QVariant> seed{
      {Key("renderoutput"), folders.path()}, {Key("prodir"), strProject}, {Key("autologin"), false},
      {Key("autodownload"), true}, {Key("playsound"), false}, {Key("prompt"), false}, {Key("prerender"), false},
      {QStringLiteral("vns.user/scenefileonly"), false}, {Key("compressscene"), true},
      {QStringLiteral("vns.user/compressdownload"), false}, {Key("mayacpuframestask"), 5},
      {Key("maxcpuframestask"), 2}, {Key("mayagpuframestask"), 3}, {Key("graphics"), 2},
      {Key("setargument"), false}, {Key("interruptsubmit"), true}, {QStringLiteral("vns.general/reanalyze"), false},
      {Key("autoupdate"), false}, {QStringLiteral("vns.general/autostart"), false},
      {QStringLiteral("vns.user/maxanalysistime"), 45}, {QStringLiteral("vns.general/enableanalysistimeout"), true},
      {Key("enableRendertimeout"), true}, {Key("rendertimeout"), "90"}, {QStringLiteral("vns.transfer/type"), 0},
      {QStringLiteral("vns.ruxo/uploadmode"), 0}, {QStringLiteral("vns.ruxo/downloadmode"), 0},
      {QStringLiteral("vns.ruxo/uploadtargetrate"), 600}, {QStringLiteral("vns.ruxo/downloadtargetrate"), 700},
      {QStringLiteral("vns.aspera/uploadmode"), 0}, {QStringLiteral("vns.aspera/downloadmode"), 1},
      {QStringLiteral("vns.aspera/uploadtargetrate"), 300}, {QStringLiteral("vns.aspera/downloadtargetrate"), 400},
      {Key("cam"), QStringList{"camMain"}}, {Key("monitorpath"), QStringList()}, {Key("checkinterval"), 60000}};
  // With these keys in place before Start(), the sign-in has little left to fill in, and the later
  // comparison can show what Apply alone wrote.
  for (auto it = seed.constBegin(); it != seed.constEnd(); ++it)
    config.Core().SetUsersValue(it.key(), it.value());
  QCOMPARE(config.Start(), int(VN_RET_OK));
  // Both pools have type 1, so they are listed in reverse reply order: Second (p0), then First
  // (p1). With no offline pool and nothing remembered the first entry is taken, which is why p0 is
  // expected in the file below.
  QVERIFY(config.SetAccount(QJsonObject{
      {"transfer_types", QJsonObject{{"TRANSMISSION_TYPE_RUXO",
                                      QJsonObject{{"max_upload_speed", 5000}, {"max_download_speed", 5000}}}}},
      {"pools", QJsonArray{Pool(1, "p1", "First"), Pool(1, "p0", "Second")}}}));
  QVERIFY(config.SignIn());
  VNSettingsInterface* settings = config.Core().Framework().Service<VNSettingsInterface>("VNSettingsInterface");
  QObject* watcher = config.Core().ServiceObject("VNFileWatcherInterface");
  QWidget* form = config.Form();

  // Cancel puts the stored values back.
  config.Service()->ShowConf();
  QVERIFY(QTest::qWaitForWindowExposed(form));
  QTest::mouseClick(config.W<QCheckBox>("chkPrompt"), Qt::LeftButton);
  QVERIFY(config.W<QCheckBox>("chkPrompt")->isChecked());
  QVERIFY(config.W<QPushButton>("btnApply")->isEnabled());
  QTest::mouseClick(config.W<QPushButton>("btnCancel"), Qt::LeftButton);
  QVERIFY(!form->isVisible());
  QVERIFY(!config.W<QCheckBox>("chkPrompt")->isChecked());

  // The pool request that opening the window sends settles first.
  VNThreadSignalSpy& pools = config.CommunicationSpy(SIGNAL(PoolIdResponse(int, QVariantMap)));
  config.Service()->ShowConf();
  // If this reply came later it would refill the pool boxes and could undo the choice made by keys
  // further down.
  QVERIFY(Config::Settle(pools));
  QVERIFY(QTest::qWaitForWindowExposed(form));
  // Whatever the sign-in wrote is on disk and announced before the picture
  // is taken.
  QTRY_COMPARE(ReadAll(config.Core().UsersFile()).value(Key("s1_mayacpupoolid")), QStringLiteral("p0"));
  QVERIFY(config.Settle());
  // Both files are read, since Apply must change the users file in the expected keys and leave the
  // main file alone.
  const QMap<QString, QString> usersBefore = ReadAll(config.Core().UsersFile());
  const QMap<QString, QString> mainBefore = ReadAll(config.Core().MainConfig());

  // An index file waits in the folder that is about to be watched.
  QDir().mkpath(strWatch + QStringLiteral("/2019_06_10/_txtIndex"));
  {
    // The inner block closes the file, so its text is on disk before the watcher starts on the
    // folder.
    QFile index(strWatch + QStringLiteral("/2019_06_10/_txtIndex/a.txt"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("/p/a_0001.ass");
  }

  // The user's changes, by mouse and keys.
  QTest::mouseClick(config.W<QCheckBox>("chkPrompt"), Qt::LeftButton);
  QTest::mouseClick(config.W<QCheckBox>("chkCompressScene"), Qt::LeftButton);
  config.W<QSpinBox>("spbAnalysisTimeout")->setFocus();
  // The seeded 45 becomes 46 with one press, which is the value expected in the file.
  QTest::keyClick(config.W<QSpinBox>("spbAnalysisTimeout"), Qt::Key_Up);
  QTest::mouseClick(config.W<QPushButton>("btnProDirDel"), Qt::LeftButton);
  // Set just before the click, because the button calls ChooseFolder() and takes this answer at
  // once.
  g_strChosenFolder = strWatch;
  QTest::mouseClick(config.W<QPushButton>("btnAddMonitorPath"), Qt::LeftButton);
  QCOMPARE(g_nChooserCalls, 1);

  config.ShowPage(1);
  auto* tabs = config.W<QTabWidget>("tbwRenderSettings");
  tabs->setCurrentIndex(1);
  // The second tab holds the Maya CPU settings here: the seeded 5 tasks become 6 under
  // "mayacpuframestask".
  QTest::keyClick(config.W<QSpinBox>("spbSubTask"), Qt::Key_Up);
  QVERIFY(Config::ChooseByKeys(config.W<QComboBox>("cmbPool"), QStringLiteral("First")));

  // The camera page is listed only for customised type 1; its controls work
  // the same when it is turned to.
  config.W<QStackedWidget>("swtConfiguration")->setCurrentIndex(4);
  auto* cameras = config.W<QListView>("lvwCameras");
  QTest::mouseClick(config.W<QPushButton>("btnInsertCamera"), Qt::LeftButton);
  // The line edit exists only while the list edits an entry. Finding it shows that the button has
  // added a row and opened it for typing.
  auto* editor = cameras->findChild<QLineEdit*>();
  QVERIFY(editor);
  QTest::keyClicks(editor, QStringLiteral("camTop"));
  QTest::keyClick(editor, Qt::Key_Return);
  // The editor hands its text over from the event loop, as it runs between
  // a user's keystrokes.
  QCoreApplication::processEvents();

  config.ShowPage(3);
  QVERIFY(Config::ChooseByKeys(config.W<QComboBox>("cmbTransferType"), QStringLiteral("RUXO")));
  // The page lays out the rates it now shows on the next pass of the event
  // loop, as it does before a user can click them.
  QTRY_VERIFY(config.W<QRadioButton>("radUploadHighU")->width() > 0);
  QTest::mouseClick(config.W<QRadioButton>("radUploadHighU"), Qt::LeftButton);
  QVERIFY(config.W<QLabel>("lblTipsU")->isVisible());
  auto* rate = config.W<QSpinBox>("spbUploadSpeedU");
  rate->setFocus();
  // Selecting the present 600 first makes the typed digits replace it instead of joining it. 1500
  // is below the account's limit of 5000, so it is accepted as typed.
  QTest::keyClick(rate, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(rate, QStringLiteral("1500"));
  QTest::keyClick(rate, Qt::Key_Tab);
  QCOMPARE(rate->value(), 1500);
  VNSaveArtefact(form, QStringLiteral("apply_before"));

  // Connected before the click, so nothing that Apply sets off is missed.
  QSignalSpy updated(settings, SIGNAL(SettingsUpdated()));
  // The monitor's thread reports.
  VNThreadSignalSpy reports(watcher, SIGNAL(fileChangeList(QStringList, QString)));
  // Starts counting here, after the sign-in, so the 1 expected below is the restart caused by the
  // new folder.
  QSignalSpy monitorStarts(watcher, SIGNAL(monitorInitial()));
  QVERIFY(config.W<QPushButton>("btnApply")->isEnabled());
  QTest::mouseClick(config.W<QPushButton>("btnApply"), Qt::LeftButton);
  QVERIFY(!form->isVisible());
  // QSignalSpy::wait() counts emissions from this call on, so the settings service has to announce
  // the writes from the event loop and not from inside the click.
  QVERIFY(updated.wait(WAIT_MS));
  QCOMPARE(monitorStarts.count(), 1);

  // The complete difference, not a sample: a key that Apply writes with another value without need
  // would fail the comparison too. The cleared project folder stays as an empty value and is not
  // removed, and the new camera stands before the stored one.
  const QMap<QString, QString> expected{
      {Key("prompt"), "true"},
      {Key("compressscene"), "false"},
      {QStringLiteral("vns.user/maxanalysistime"), "46"},
      {Key("prodir"), ""},
      {Key("monitorpath"), strWatch},
      {Key("mayacpuframestask"), "6"},
      {Key("s1_mayacpupoolid"), "p1"},
      {Key("cam"), "camTop|camMain"},
      {QStringLiteral("vns.transfer/type"), "1"},
      {QStringLiteral("vns.ruxo/uploadmode"), "1"},
      {QStringLiteral("vns.ruxo/uploadtargetrate"), "1500"}};
  // The writes arrive one after another, so the readings are repeated until the difference matches
  // or the time is up.
  QTRY_COMPARE(Text(Changes(usersBefore, ReadAll(config.Core().UsersFile()))), Text(expected));
  QCOMPARE(Text(Changes(mainBefore, ReadAll(config.Core().MainConfig()))), QString());

  // The window reloads from the files: the project line shows the empty
  // stored folder, the camera list the stored names.
  QTRY_COMPARE(config.W<QLineEdit>("lneProDir")->text(), QString());
  QCOMPARE(cameras->model()->rowCount(), 2);
  // A change another program makes reaches the window the same way.
  config.SeedUsers({{Key("prerender"), true}});
  QTRY_VERIFY_WITH_TIMEOUT(config.W<QCheckBox>("chkPrerender")->isChecked(), WAIT_MS);

  // The watcher reports the index file of the new folder.
  QTRY_VERIFY_WITH_TIMEOUT(reports.Count() > 0, WAIT_MS);
  // The first argument of the signal is the list of paths, and its last entry has to lie in the
  // newly watched folder.
  QVERIFY(reports.At(0).first().toStringList().last().startsWith(strWatch));

  // A second Apply with the same folders leaves the workers alone.
  config.Service()->ShowConf();
  QTest::mouseClick(config.W<QCheckBox>("chkPrompt"), Qt::LeftButton);
  QTest::mouseClick(config.W<QPushButton>("btnApply"), Qt::LeftButton);
  QTRY_COMPARE(config.Users(Key("prompt")).toBool(), false);
  // The folder list did not change this time, so the monitor was not started again and the count
  // stays at 1.
  QCOMPARE(monitorStarts.count(), 1);
}

void tst_Configuration::renderSoftware()
{
  Config config;
  QTemporaryDir installs;
  const QString strWithAnalyzer = installs.path() + QStringLiteral("/maya2019");
  QDir().mkpath(strWithAnalyzer + QStringLiteral("/bin"));
  // Opening for writing is enough to create the file. It stays empty, since the window asks
  // whether the analyzer exists below the chosen folder.
  QFile analyzer(strWithAnalyzer + QStringLiteral("/bin/maya"));
  QVERIFY(analyzer.open(QIODevice::WriteOnly));
  analyzer.close();
  const QString strMax = installs.path() + QStringLiteral("/max2020");
  QDir().mkpath(strMax);
  // The temporary QFile creates the file and closes it at the end of the statement.
  QFile(strMax + QStringLiteral("/3dsmaxcmd")).open(QIODevice::WriteOnly);
  const QString strEmpty = installs.path() + QStringLiteral("/empty");
  QDir().mkpath(strEmpty);

  config.Core().SetMainValue(QStringLiteral("vns.rendering/maya"),
                             QStringList{"Maya2018&Maya 2018&extra&", "Maya2019&Maya 2019", "MayaX&"});
  // Entries are parted by "&": the id that forms the keys, then the name shown. "Maya2018&Maya
  // 2018&extra&" shows "Maya 2018" and ignores the rest, while "MayaX&" has an empty name.
  config.Core().SetMainValue(QStringLiteral("vns.rendering/3dsmax"), QStringList{"Max2020&3ds Max 2020"});
  config.Core().SetMainValue(QStringLiteral("maya/analyzer"), QStringLiteral("bin/maya"));
  config.Core().SetMainValue(QStringLiteral("3dsmax/analyzer"), QStringLiteral("3dsmaxcmd"));
  // Gives Maya 2018 a folder and makes it the default, so that the test can watch the default move
  // to another row.
  config.Core().SetUsersValue(QStringLiteral("Maya2018/installlocation"), installs.path());
  config.Core().SetUsersValue(Key("defaultmaya"), QStringLiteral("Maya2018"));
  QCOMPARE(config.Start(), int(VN_RET_OK));
  QVERIFY(config.SignIn());
  config.Service()->ShowConf();
  config.ShowPage(1);
  auto* table = config.W<QTableWidget>("twtSoftwareVersion");
  QVERIFY(QTest::qWaitForWindowExposed(config.Form()));

  // Families in name order; an entry's first two parts; an empty name.
  QCOMPARE(table->rowCount(), 4);
  QCOMPARE(table->item(0, 0)->text(), QStringLiteral("3ds Max 2020"));
  QCOMPARE(table->item(1, 0)->text(), QStringLiteral("Maya 2018"));
  // The id is kept behind the shown name. It leads from a row to keys such as
  // "Maya2018/installlocation".
  QCOMPARE(table->item(1, 0)->data(Qt::UserRole).toString(), QStringLiteral("Maya2018"));
  QCOMPARE(table->item(3, 0)->text(), QString());
  QCOMPARE(table->item(1, 0)->checkState(), Qt::Checked);
  // The default row is grey across its columns and the others are white, so the colour is checked
  // together with the check mark.
  QCOMPARE(table->item(1, 1)->background().color(), QColor(200, 200, 200));
  // A double click as the window system delivers it: press, release, then
  // the double click and its release.
  auto doubleClick = [&](int row, int column) {
    const QPoint point = table->visualItemRect(table->item(row, column)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, Qt::NoModifier, point);
  };

  // A folder without the analyzer changes nothing; the name column asks nothing.
  g_strChosenFolder = strEmpty;
  doubleClick(2, 1);
  QCOMPARE(table->item(2, 1)->text(), QString());
  // isValid() tells a key that was not written from one written empty.
  QVERIFY(!config.Users(QStringLiteral("Maya2019/installlocation")).isValid());
  // The count before the click is kept, so that the check does not depend on how often the dialog
  // was asked for earlier.
  const int nCalls = g_nChooserCalls;
  doubleClick(2, 0);
  QCOMPARE(g_nChooserCalls, nCalls);
  // A row without a folder stays unchecked when clicked.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualItemRect(table->item(3, 0)).center());
  QCOMPARE(table->item(3, 0)->checkState(), Qt::Unchecked);
  QCOMPARE(table->item(1, 0)->checkState(), Qt::Checked);

  // A folder with it is stored at once and takes the default.
  g_strChosenFolder = strWithAnalyzer;
  doubleClick(2, 1);
  // "bin/maya" is looked for below the chosen folder. It exists in maya2019, while the empty
  // folder was refused before.
  QCOMPARE(table->item(2, 1)->text(), strWithAnalyzer);
  QCOMPARE(config.Users(QStringLiteral("Maya2019/installlocation")).toString(), strWithAnalyzer);
  QCOMPARE(table->item(2, 0)->checkState(), Qt::Checked);
  QCOMPARE(table->item(2, 0)->background().color(), QColor(200, 200, 200));
  QCOMPARE(table->item(1, 0)->checkState(), Qt::Unchecked);
  QCOMPARE(table->item(1, 0)->background().color(), QColor(255, 255, 255));
  g_strChosenFolder = strMax;
  doubleClick(0, 1);
  // The default belongs to a family: checking the 3ds Max row leaves Maya 2019 checked, and both
  // are stored below under separate keys.
  QCOMPARE(table->item(0, 0)->checkState(), Qt::Checked);
  VNSaveArtefact(config.Form(), QStringLiteral("render_software"));

  QTest::mouseClick(config.W<QPushButton>("btnApply"), Qt::LeftButton);
  // The folder was stored at the double click, but the choice of default waits for Apply.
  QTRY_COMPARE(config.Users(Key("defaultmaya")).toString(), QStringLiteral("Maya2019"));
  QCOMPARE(config.Users(Key("defaultmax")).toString(), QStringLiteral("Max2020"));
}

void tst_Configuration::update_data()
{
  QTest::addColumn<QString>("answer");
  QTest::addColumn<bool>("autoUpdate");
  QTest::addColumn<bool>("updater");
  QTest::addColumn<bool>("started");

  // The last column says whether the updater must have run. It takes both the Ok button and an
  // updater that exists.
  QTest::newRow("Ok") << "btnMessageBox_2" << false << true << true;
  QTest::newRow("Cancel") << "btnMessageBox_1" << false << true << false;
  QTest::newRow("automatic, Ok") << "btnMessageBox_2" << true << true << true;
  QTest::newRow("updater missing") << "btnMessageBox_2" << false << false << false;
}

void tst_Configuration::update()
{
  QFETCH(QString, answer);
  QFETCH(bool, autoUpdate);
  QFETCH(bool, updater);
  QFETCH(bool, started);

  Config config;
  const QString strRecord = config.ProgramFolder() + QStringLiteral("/updater.record");
  // The test updater notes its arguments and working folder in this file. The variable is set in
  // this process so that the updater started from it inherits it.
  qputenv("VNS_TEST_UPDATER_RECORD", QFile::encodeName(strRecord));
  config.Core().SetUsersValue(Key("autoupdate"), autoUpdate);
  SeedInstalledVersion(config.ProgramFolder() + QStringLiteral("/Data/registry.ini"), true, QStringLiteral("3.0.9"));
  const QString strUpdater = updater ? qEnvironmentVariable("VNS_TEST_UPDATER") : config.ProgramFolder() + "/none";
  // Added before Start(), because Init receives these properties.
  config.Core().Framework().Properties().insert(QStringLiteral("updater_path"), strUpdater);
  QCOMPARE(config.Start(), int(VN_RET_OK));
  // The entry was seeded below WOW6432Node, which is read when the processor check answers 1. This
  // has to precede the sign-in, where the installed version is read.
  config.Invoke("SetIs64BitAnswer", Q_ARG(int, 1));
  QVERIFY(config.Core().Farm().SetState(QJsonObject{{"latest_version", "3.0.10"}}));
  QVERIFY(config.SignIn());
  QCOMPARE(config.W<QLabel>("lblCurrentVersionV")->text(), QStringLiteral("3.0.9"));

  BoxWatcher boxes(qPrintable(answer));
  VNThreadSignalSpy& latest = config.CommunicationSpy(SIGNAL(LatestVersionResponse(int, QVariantMap)));
  config.UiLoader()->ShowApp(QStringLiteral("com.vns.zqclient"));
  QVERIFY(Config::Settle(latest));
  QCOMPARE(config.W<QLabel>("lblLatestVersionV")->text(), QStringLiteral("3.0.10"));
  QVERIFY(config.W<QPushButton>("btnUpdate")->isEnabled());
  // With automatic updates the question follows from the reply itself. Without them no box may
  // appear until the user clicks Update.
  if (!autoUpdate) {
    QCOMPARE(boxes.Messages().size(), 0);
    config.Service()->ShowConf();
    config.ShowPage(2);
    QVERIFY(QTest::qWaitForWindowExposed(config.Form()));
    VNSaveArtefact(config.Form(), QStringLiteral("version_page"));
    QTest::mouseClick(config.W<QPushButton>("btnUpdate"), Qt::LeftButton);
  }
  QTRY_VERIFY(!boxes.Messages().isEmpty());
  QCOMPARE(boxes.Messages().first(), QStringLiteral("Do you want to quit and update to latest version 3.0.10?"));
  if (started) {
    // The size is tested rather than the existence, because the file may exist before the updater
    // has written to it. QFileInfo is made anew on each attempt, so it does not keep an old size.
    QTRY_VERIFY(QFileInfo(strRecord).size() > 0);
    QFile record(strRecord);
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(record.readAll()).split('\n', Qt::SkipEmptyParts);
    // The comparison is with the whole list of arguments, so an additional one fails as well.
    QCOMPARE(lines.filter(QStringLiteral("arg=")), QStringList{QStringLiteral("arg=sid=%1").arg(INSTALLER)});
    // The updater reports its real working folder, while the program folder may be reached through
    // a link, so the links are resolved before the two are compared.
    QVERIFY(lines.contains(QStringLiteral("cwd=") + QDir(config.ProgramFolder()).canonicalPath()));
    QCOMPARE(g_nQuits, 1);
  } else {
    QCOMPARE(g_nQuits, 0);
    QVERIFY(!QFileInfo::exists(strRecord));
  }
  // The user agreed here but the program could not be started: a second box says so, and the check
  // above has shown that the client did not quit.
  if (!updater) {
    QTRY_COMPARE(boxes.Messages().size(), 2);
    QVERIFY(boxes.Messages().at(1).startsWith(QStringLiteral("The updater could not be started")));
  }
  QCOMPARE(config.Users(QStringLiteral("vns.general/version")).toString(), QStringLiteral("3.0.9"));

  // A failed reply shows the installed version as the latest.
  QVERIFY(config.Core().Farm().AddFault(QJsonObject{{"path", "/update/version"}, {"mode", "nonjson"}}));
  config.UiLoader()->ShowApp(QStringLiteral("com.vns.zqclient"));
  // Two replies are asked for, because this spy has been counting since before the first
  // ShowApp().
  QVERIFY(Config::Settle(latest, 2));
  QCOMPARE(config.W<QLabel>("lblLatestVersionV")->text(), QStringLiteral("3.0.9"));
  // The failed reply changes the label but leaves the button as the good reply before it had set
  // it.
  QVERIFY(config.W<QPushButton>("btnUpdate")->isEnabled());
}

void tst_Configuration::versions_data()
{
  QTest::addColumn<bool>("wowEntry");   // the Uninstall entry lies below WOW6432Node
  QTest::addColumn<int>("is64");        // the answer of the processor check
  QTest::addColumn<QString>("stored");
  QTest::addColumn<QString>("current"); // what the client reads
  QTest::addColumn<QString>("latest");
  QTest::addColumn<bool>("newer");

  // Parts are compared as numbers: 10 is more than 9, although "10" sorts before "9" as text.
  QTest::newRow("3.0.9 < 3.0.10") << true << 1 << "3.0.9" << "3.0.9" << "3.0.10" << true;
  QTest::newRow("3.1 vs 3.1.0.1") << true << 1 << "3.1" << "3.1" << "3.1.0.1" << false;
  QTest::newRow("3.1.1 vs 3.1") << true << 1 << "3.1.1" << "3.1.1" << "3.1" << false;
  // "3..2" loses its empty part and reads as 3.2, which is newer than 3.1.
  QTest::newRow("empty parts dropped") << true << 1 << "3.1" << "3.1" << "3..2" << true;
  QTest::newRow("older") << true << 1 << "3.2.0" << "3.2.0" << "3.1.9" << false;
  QTest::newRow("no ver in reply") << true << 1 << "3.0.0" << "3.0.0" << "" << false;
  QTest::newRow("32-bit root on 32-bit") << false << 0 << "2.5" << "2.5" << "2.6" << true;
  // The entry lies under the root that is not read for this processor, so the installed version
  // counts as 0.0.0 and the 2.6 on offer is newer. The next row does the same the other way round.
  QTest::newRow("64-bit root unread on 32-bit") << true << 0 << "2.5" << "0.0.0" << "2.6" << true;
  QTest::newRow("32-bit root unread on 64-bit") << false << 1 << "2.5" << "0.0.0" << "0.0.1" << true;
}

void tst_Configuration::versions()
{
  QFETCH(bool, wowEntry);
  QFETCH(int, is64);
  QFETCH(QString, stored);
  QFETCH(QString, current);
  QFETCH(QString, latest);
  QFETCH(bool, newer);

  // Starting the plugins is the slow part, so it is done when there is no Config yet, and the
  // store is seeded anew for each row.
  if (!m_shared) {
    m_shared.reset(new Config());
    QCOMPARE(m_shared->Start(), int(VN_RET_OK));
  }
  Config& config = *m_shared;
  // Can be done while the service runs, because each sign-in below reads the installed version
  // again.
  SeedInstalledVersion(config.ProgramFolder() + QStringLiteral("/Data/registry.ini"), wowEntry, stored);
  config.Invoke("SetIs64BitAnswer", Q_ARG(int, is64));
  QVERIFY(config.SignIn());
  QCOMPARE(config.W<QLabel>("lblCurrentVersionV")->text(), current);
  QCOMPARE(config.Users(QStringLiteral("vns.general/version")).toString(), current);
  // The reply goes straight to the slot, so a row controls exactly what is in it: an empty latest
  // version leaves "ver" out instead of sending an empty text.
  QVariantMap reply{{"ret", 200}};
  if (!latest.isEmpty())
    reply.insert(QStringLiteral("ver"), latest);
  QMetaObject::invokeMethod(config.Service(), "TriggerLatestVersionResponse", Qt::DirectConnection,
                            Q_ARG(int, 200), Q_ARG(QVariantMap, reply));
  QCOMPARE(config.W<QLabel>("lblLatestVersionV")->text(), latest);
  QCOMPARE(config.W<QPushButton>("btnUpdate")->isEnabled(), newer);
}

void tst_Configuration::routeSwitch()
{
  Config config;
  // The file is nested by server, then mode, then route name, with the address as the value. The
  // names are out of order here, so the sorted list expected in the box is not the order of
  // writing by chance.
  const QJsonObject routes{
      {"s1", QJsonObject{{"ruxo", QJsonObject{{"unicom", "10.0.0.2"}, {"telecom", "10.0.0.1"}, {"mobile", "10.0.0.3"}}},
                         {"ftp", QJsonObject{{"telecom", "ftp.t"}, {"unicom", "ftp.u"}}}}}};
  QFile file(config.ProgramFolder() + QStringLiteral("/Conf/server.conf"));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(QJsonDocument(routes).toJson());
  file.close();
  // Keys stored in other spellings: the switch writes to those, as the
  // settings service reads them.
  config.Core().SetMainValue(QStringLiteral("vns.web.s1/UdtServer"), QStringLiteral("10.9.9.9"));
  config.Core().SetUsersValue(QStringLiteral("vns.account.%1/RuxoType").arg(ACCOUNT), QStringLiteral("gone"));
  QCOMPARE(config.Start(), int(VN_RET_OK));
  QVERIFY(config.SetAccount(QJsonObject{
      {"transfer_types", QJsonObject{{"TRANSMISSION_TYPE_RUXO", QJsonObject{}}, {"TRANSMISSION_TYPE_ASPERA", QJsonObject{}}}}}));
  QVERIFY(config.SignIn());
  // The communication service's own write comes first: it replaces the
  // seeded address once the sub-centre list is in.
  QTRY_VERIFY_WITH_TIMEOUT(config.Main(QStringLiteral("vns.web.s1/udtserver")).toString() != QStringLiteral("10.9.9.9"),
                           WAIT_MS);
  QWidget* form = config.Form();
  config.Service()->ShowConf();
  QVERIFY(QTest::qWaitForWindowExposed(form));
  config.ShowPage(3);
  auto* modes = config.W<QComboBox>("cmbTransferType");
  auto* route = config.W<QComboBox>("cmbRoute");
  // Default button: the restart notice is confirmed. Its texts are kept and counted over the whole
  // test.
  BoxWatcher boxes;

  // The way from FTP leads through ASPERA in the list, so the routes are filled for that mode
  // first and for RUXO after it.
  QVERIFY(Config::ChooseByKeys(modes, QStringLiteral("RUXO")));
  QCOMPARE(Items(route), (QStringList{"mobile", "telecom", "unicom"}));
  // The routes' box has its caption.
  auto* caption = form->findChild<QLabel*>(QStringLiteral("lblRoute"));
  QVERIFY(caption);
  QCOMPARE(caption->text(), QStringLiteral("Route"));
  // The buddy ties the caption to the box for keyboard access and screen readers.
  QCOMPARE(caption->buddy(), route);
  QVERIFY(route->isVisible() && caption->isVisible());
  QVERIFY(Config::ChooseByKeys(route, QStringLiteral("unicom")));
  VNSaveArtefact(form, QStringLiteral("route_chosen"));
  QTest::mouseClick(config.W<QPushButton>("btnApply"), Qt::LeftButton);
  QTRY_COMPARE(boxes.Messages(), QStringList{QStringLiteral("take effect after restart zan quill")});
  QCOMPARE(config.Main(QStringLiteral("vns.web.s1/udtserver")).toString(), QStringLiteral("10.0.0.2"));
  QCOMPARE(config.Users(Key("ruxotype")).toString(), QStringLiteral("unicom"));
  QTRY_COMPARE(config.Users(QStringLiteral("vns.transfer/type")).toInt(), 1);
  // Main() and Users() find the value in either spelling, so the raw file is read here to see that
  // the stored spelling was kept and no second key appeared beside it.
  QCOMPARE(ReadAll(config.Core().MainConfig()).value(QStringLiteral("vns.web.s1/UdtServer")), QStringLiteral("10.0.0.2"));
  QVERIFY(!ReadAll(config.Core().MainConfig()).contains(QStringLiteral("vns.web.s1/udtserver")));
  QCOMPARE(ReadAll(config.Core().UsersFile()).value(QStringLiteral("vns.account.ann/RuxoType")), QStringLiteral("unicom"));
  QVERIFY(!ReadAll(config.Core().UsersFile()).contains(Key("ruxotype")));

  // Cancel returns to the applied route.
  config.Service()->ShowConf();
  // "mobile" is chosen but not applied, so the box has to return to "unicom".
  QVERIFY(Config::ChooseByKeys(route, QStringLiteral("mobile")));
  QTest::mouseClick(config.W<QPushButton>("btnCancel"), Qt::LeftButton);
  QCOMPARE(route->currentText(), QStringLiteral("unicom"));

  // Aspera goes by the RUXO routes; applying the remembered route again
  // reports no change, and with no change of type no notice comes.
  config.Service()->ShowConf();
  QVERIFY(Config::ChooseByKeys(modes, QStringLiteral("ASPERA")));
  QCOMPARE(Items(route), (QStringList{"mobile", "telecom", "unicom"}));
  QVERIFY(Config::ChooseByKeys(route, QStringLiteral("telecom")));
  QTest::mouseClick(config.W<QPushButton>("btnApply"), Qt::LeftButton);
  QTRY_COMPARE(boxes.Messages().size(), 2);
  QCOMPARE(config.Main(QStringLiteral("vns.web.s1/asperaserver")).toString(), QStringLiteral("10.0.0.1"));
  QCOMPARE(config.Users(Key("asperatype")).toString(), QStringLiteral("telecom"));
  QCOMPARE(config.Main(QStringLiteral("vns.web.s1/udtserver")).toString(), QStringLiteral("10.0.0.2"));

  config.Service()->ShowConf();
  QCOMPARE(route->currentText(), QStringLiteral("telecom"));
  config.ShowPage(0);
  // An unrelated option is changed so that Apply has something to store while type and route stay.
  // The wait on it shows that Apply is through before the boxes are counted.
  QTest::mouseClick(config.W<QCheckBox>("chkPrompt"), Qt::LeftButton);
  QTest::mouseClick(config.W<QPushButton>("btnApply"), Qt::LeftButton);
  QTRY_COMPARE(config.Users(Key("prompt")).toBool(), true);
  QCOMPARE(boxes.Messages().size(), 2);

  // A mode with a remembered route writes its address at once.
  QVERIFY(!config.Main(QStringLiteral("vns.web.s1/ftpserver")).isValid());
  config.SeedUsers({{Key("ftptype"), QStringLiteral("unicom")}});
  config.Service()->ShowConf();
  config.ShowPage(3);
  // One step up from ASPERA. The route remembered for FTP is selected with the mode, and its
  // address "ftp.u" reaches the main file without a click on Apply.
  QVERIFY(Config::ChooseByKeys(modes, QStringLiteral("FTP")));
  QCOMPARE(route->currentText(), QStringLiteral("unicom"));
  QTRY_COMPARE(config.Main(QStringLiteral("vns.web.s1/ftpserver")).toString(), QStringLiteral("ftp.u"));
}

void tst_Configuration::routeFile_data()
{
  // The contents are ordered by how far the reading gets: no file, a text that breaks off, another
  // server's entry, and the right server without the mode.
  QTest::addColumn<QByteArray>("content"); // empty: no file
  QTest::newRow("no file") << QByteArray();
  QTest::newRow("not JSON") << QByteArray("{\"s1\": {\"ruxo\": ");
  QTest::newRow("no entry for the server") << QByteArray("{\"s2\": {\"ruxo\": {\"telecom\": \"x\"}}}");
  QTest::newRow("no entry for the mode") << QByteArray("{\"s1\": {\"ftp\": {\"telecom\": \"x\"}}}");
}

void tst_Configuration::routeFile()
{
  QFETCH(QByteArray, content);
  Config config;
  // The file is closed at the end of this block, before Start(), so the client finds it complete.
  if (!content.isEmpty()) {
    QFile file(config.ProgramFolder() + QStringLiteral("/Conf/server.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  config.Core().SetUsersValue(Key("ruxotype"), QStringLiteral("telecom"));
  QCOMPARE(config.Start(), int(VN_RET_OK));
  QVERIFY(config.SignIn());
  // The communication service writes this address on its own after the sign-in. Taking it earlier
  // would make the comparison at the end fail for a reason that has nothing to do with the routes.
  QTRY_VERIFY_WITH_TIMEOUT(config.Main(QStringLiteral("vns.web.s1/udtserver")).isValid(), WAIT_MS);
  const QString strUdtServer = config.Main(QStringLiteral("vns.web.s1/udtserver")).toString();
  config.Service()->ShowConf();
  config.ShowPage(3);
  BoxWatcher boxes;
  QVERIFY(Config::ChooseByKeys(config.W<QComboBox>("cmbTransferType"), QStringLiteral("RUXO")));
  QCOMPARE(config.W<QComboBox>("cmbRoute")->count(), 0);
  // No route to choose: no empty box, no caption.
  QVERIFY(!config.W<QComboBox>("cmbRoute")->isVisible());
  // The label must exist before its visibility is asked, since the next line uses it without a
  // check.
  QVERIFY(config.Form()->findChild<QLabel*>(QStringLiteral("lblRoute")));
  QVERIFY(!config.Form()->findChild<QLabel*>(QStringLiteral("lblRoute"))->isVisible());
  QTest::mouseClick(config.W<QPushButton>("btnApply"), Qt::LeftButton);
  // The transfer type is stored even without routes, while the address and the remembered route
  // stay as they were and no restart notice appears.
  QTRY_COMPARE(config.Users(QStringLiteral("vns.transfer/type")).toInt(), 1);
  QCOMPARE(config.Main(QStringLiteral("vns.web.s1/udtserver")).toString(), strUdtServer);
  QCOMPARE(config.Users(Key("ruxotype")).toString(), QStringLiteral("telecom"));
  QCOMPARE(boxes.Messages(), QStringList());
}

void tst_Configuration::defaultRenderDrop()
{
  Config config;
  QTemporaryDir installs;
  config.Core().SetMainValue(QStringLiteral("vns.rendering/maya"), QStringList{"Maya2018&Maya 2018", "Maya2019&Maya 2019"});
  QCOMPARE(config.Start(), int(VN_RET_OK));
  QVERIFY(config.SignIn());
  QVERIFY(config.Core().RequestUserInfo());
  VNRenderCoreInterface* core = config.Core().Service();
  QDialog* dialog = config.DefaultRenderForm();
  QVERIFY(dialog);
  // Hands the drop straight to the render core's event filter, so no window has to accept a drag
  // first.
  auto drop = [&](const QString& strScene) {
    QWidget target;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(strScene)});
    // The event keeps a plain pointer to the mime data, so the data is declared before it and
    // stays alive through the call.
    QDropEvent event(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    core->eventFilter(&target, &event);
  };
  const QString strScene = config.Core().MakeScene(QStringLiteral("shot.mb"));

  // No version installed: the settings window opens on its version page.
  drop(strScene);
  QTRY_VERIFY(config.Form()->isVisible());
  QVERIFY(!dialog->isVisible());
  // The jump comes from the missing installation; the next step gives Maya 2019 a folder, and the
  // same drop then opens the dialog.
  QCOMPARE(config.W<QListWidget>("lwtConfiguration")->currentRow(), 2);
  QTest::mouseClick(config.W<QPushButton>("btnCancel"), Qt::LeftButton);
  config.SeedUsers({{QStringLiteral("Maya2019/installlocation"), installs.path()}});
  // Signs in once more after the write to the file, before the scene is dropped again.
  QVERIFY(config.SignIn());

  // Cancel: nothing written, nothing listed.
  drop(strScene);
  QTRY_VERIFY(dialog->isVisible());
  QVERIFY(dialog->findChild<QComboBox*>(QStringLiteral("cmbMaya"))->isVisible());
  // A dropped .mb scene belongs to Maya, so the dialog asks for that family alone.
  QVERIFY(!dialog->findChild<QComboBox*>(QStringLiteral("cmb3dsMax"))->isVisible());
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
  QVERIFY(!dialog->isVisible());
  QVERIFY(!config.Users(Key("setmaya")).isValid());
  QVERIFY(!core->GetSubmitList().contains(strScene));

  // Remember and OK.
  drop(strScene);
  QTRY_VERIFY(dialog->isVisible());
  QCOMPARE(dialog->height(), 241);
  QTest::mouseClick(dialog->findChild<QCheckBox*>(QStringLiteral("chkRemeber")), Qt::LeftButton);
  // Ticking the box makes the dialog 53 pixels taller, which gives room for the hint checked next.
  QCOMPARE(dialog->height(), 294);
  QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("lblTips"))->isVisible());
  VNSaveArtefact(dialog, QStringLiteral("default_render"));
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
  QVERIFY(!dialog->isVisible());
  // Maya 2019 is the one version with a folder, so it is what the dialog offers although Maya 2018
  // comes first in the list.
  QCOMPARE(config.Users(Key("defaultmaya")).toString(), QStringLiteral("Maya2019"));
  QCOMPARE(config.Users(Key("setmaya")).toBool(), true);
  // The flag that remembers the answer is set for the family that was asked about and for no
  // other.
  QVERIFY(!config.Users(Key("set3dsmax")).isValid());
  // Row 1 is Maya 2019. The table of the settings window follows the dialog without an Apply.
  QCOMPARE(config.W<QTableWidget>("twtSoftwareVersion")->item(1, 0)->checkState(), Qt::Checked);
  QTRY_VERIFY(core->GetSubmitList().contains(strScene));
}

void tst_Configuration::badReplies_data()
{
  QTest::addColumn<QJsonObject>("fault");
  // Whether the transfer types come from the farm with the fault; else the
  // broken reply is handed to the window directly: the file-transfer plugin
  // answers a wrongly shaped reply on its own by rewriting the stored type.
  QTest::addColumn<bool>("typesFromFarm");
  QTest::newRow("not JSON") << QJsonObject{{"mode", "nonjson"}} << true;
  QTest::newRow("refused") << QJsonObject{{"mode", "refuse"}} << true;
  QTest::newRow("service error") << QJsonObject{{"mode", "ret"}, {"ret", 500}, {"msg", "busy"}} << true;
  // A valid status with the wrong types inside: a text for "data" and a list for "ver". The window
  // has to notice this itself, because the status gives no hint.
  QTest::newRow("data of the wrong shape")
      << QJsonObject{{"mode", "json"}, {"body", QJsonObject{{"ret", 200}, {"data", "nothing"}, {"ver", QJsonArray{1}}}}}
      << false;
}

void tst_Configuration::badReplies()
{
  QFETCH(QJsonObject, fault);
  QFETCH(bool, typesFromFarm);
  if (!m_shared) {
    m_shared.reset(new Config());
    // Type 1 is RUXO, so a reply wrongly taken as "nothing allowed" would show as a fall back to
    // FTP.
    m_shared->Core().SetUsersValue(QStringLiteral("vns.transfer/type"), 1);
    SeedInstalledVersion(m_shared->ProgramFolder() + QStringLiteral("/Data/registry.ini"), true, "3.0.1");
    QCOMPARE(m_shared->Start(), int(VN_RET_OK));
    m_shared->Invoke("SetIs64BitAnswer", Q_ARG(int, 1));
    QVERIFY(m_shared->SetAccount(QJsonObject{
        {"transfer_types", QJsonObject{{"TRANSMISSION_TYPE_RUXO", QJsonObject{{"max_upload_speed", 700}}}}},
        {"pools", QJsonArray{Pool(1, "p1", "First"), Pool(2, "p2", "Offline")}}}));
    QVERIFY(m_shared->SignIn());
  }
  Config& config = *m_shared;
  auto* cpu = config.W<QComboBox>("cmbPool");
  auto* types = config.W<QComboBox>("cmbTransferType");
  // The state left by a good sign-in. The broken replies below must leave both entries in place.
  QCOMPARE(Items(cpu), (QStringList{"First", "Offline"}));
  const QMap<QString, QString> usersBefore = ReadAll(config.Core().UsersFile());

  for (const char* path : {"/api/resource/userpools", "/api/file/TransmissionTypes", "/update/version"}) {
    if (!typesFromFarm && QLatin1String(path) == QLatin1String("/api/file/TransmissionTypes"))
      continue;
    // A copy, since the path and the count are added for one address and the fault is used again
    // for the next.
    QJsonObject rule = fault;
    rule.insert(QStringLiteral("path"), QLatin1String(path));
    // A reset connection is tried again by the network layer: the rule
    // outlasts the retries and goes after the row.
    rule.insert(QStringLiteral("times"), 5);
    QVERIFY(config.Core().Farm().AddFault(rule));
  }
  // The spies are taken before the calls that cause the replies: ShowConf() asks for the pools,
  // GetTransferType for the types, and ShowApp() for the version.
  VNThreadSignalSpy& pools = config.CommunicationSpy(SIGNAL(PoolIdResponse(int, QVariantMap)));
  VNThreadSignalSpy& allowed = config.CommunicationSpy(SIGNAL(AllowedTransferTypeResponse(int, QVariantMap)));
  VNThreadSignalSpy& latest = config.CommunicationSpy(SIGNAL(LatestVersionResponse(int, QVariantMap)));
  config.Service()->ShowConf();
  if (typesFromFarm)
    config.Invoke("GetTransferType");
  else
    config.Invoke("TriggerAllowedTransferTypeResponse", Q_ARG(int, 200),
                  Q_ARG(QVariantMap, fault.value("body").toObject().toVariantMap()));
  config.UiLoader()->ShowApp(QStringLiteral("com.vns.zqclient"));
  // A failed request is reported by the same signals, so it can be waited for. The types are
  // waited for only where the farm was asked for them.
  QVERIFY(Config::Settle(pools) && (!typesFromFarm || Config::Settle(allowed)) && Config::Settle(latest));

  QCOMPARE(Items(cpu), (QStringList{"First", "Offline"}));
  QCOMPARE(cpu->currentText(), QStringLiteral("Offline"));
  QCOMPARE(Items(types), (QStringList{"FTP", "RUXO"}));
  QCOMPARE(types->currentText(), QStringLiteral("RUXO"));
  QCOMPARE(config.W<QSpinBox>("spbUploadSpeedU")->maximum(), 700);
  // Without a usable answer the installed version is shown as the latest.
  QCOMPARE(config.W<QLabel>("lblLatestVersionV")->text(), QStringLiteral("3.0.1"));
  QTRY_COMPARE(Text(Changes(usersBefore, ReadAll(config.Core().UsersFile()))), QString());
  VNSaveArtefact(config.Form(), QStringLiteral("bad_reply_") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
  // Closes the window so that the next row's ShowConf() opens it again.
  config.Form()->close();
  QVERIFY(config.Core().Farm().ClearFaults());
}

void tst_Configuration::replyAccountNames_data()
{
  QTest::addColumn<QString>("account");
  QTest::addColumn<bool>("accepted");
  // A slash parts group and key in QSettings, so "ann/" would lead to other keys than the plain
  // name. The rows vary the name alone, and the rest of the reply stays good.
  QTest::newRow("trailing slash") << QStringLiteral("ann/") << false;
  QTest::newRow("backslash") << QStringLiteral("ann\\x") << false;
  QTest::newRow("empty") << QString() << false;
  QTest::newRow("control character") << QStringLiteral("ann\x01x") << false;
  // These two rows set the limit. The accepted name consists of 256 characters that take two bytes
  // each in UTF-8, so it is the characters that count and not the bytes.
  QTest::newRow("257 characters") << QString(257, QLatin1Char('a')) << false;
  QTest::newRow("256 characters") << QString(256, QChar(0x00e9)) << true;
  QTest::newRow("plain") << QStringLiteral("ann") << true;
}

// The account name of a sign-in reply names the window's group of the users
// file: a name that would reach another account's group, or none, starts no
// session and writes nothing.
void tst_Configuration::replyAccountNames()
{
  QFETCH(QString, account);
  QFETCH(bool, accepted);
  Config config;
  QCOMPARE(config.Start(), int(VN_RET_OK));
  QVERIFY(config.Settle());
  const QMap<QString, QString> usersBefore = ReadAll(config.Core().UsersFile());
  config.Core().Farm().ClearRequests();
  // "loginname" stays a plain "ann" in each row, and the tested name stands in both places where
  // the reply carries the account, so a refusal can come only from that name.
  const QVariantMap reply{{"username", account},
                          {"loginname", "ann"},
                          {"data", QVariantMap{{"username", account}, {"token", "tok-1"}}}};
  config.Invoke("TriggerSignInResponse", Q_ARG(int, 200), Q_ARG(QVariantMap, reply));
  QCoreApplication::processEvents();
  // Lets pending writes reach the file first. Without it the check that nothing was written could
  // run too early to see one.
  QVERIFY(config.Settle());
  const QString strOutputKey = QStringLiteral("vns.account.%1/renderoutput").arg(account);
  if (accepted) {
    // The default output folder is among the first things stored for a new account, so it shows
    // that a session has started under exactly this name.
    QTRY_COMPARE(config.Users(strOutputKey).toString(), config.ProgramFolder() + QStringLiteral("/result"));
    return;
  }
  // Settle's own marker aside, the file is as it was.
  QMap<QString, QString> changes = Changes(usersBefore, ReadAll(config.Core().UsersFile()));
  changes.remove(QStringLiteral("vns.test/marker"));
  QCOMPARE(Text(changes), QString());
  // The request for the transfer types belongs to a started session, so its absence shows that
  // none began.
  QCOMPARE(config.Core().Farm().Requests(QStringLiteral("/api/file/TransmissionTypes")).size(), 0);
}

void tst_Configuration::signOut()
{
  Config config;
  QCOMPARE(config.Start(), int(VN_RET_OK));
  QVERIFY(config.SignIn());
  // Shortens the interval so that the test sees several polls within its waiting time.
  config.Invoke("SetPollInterval", Q_ARG(int, 300));
  config.Service()->ShowConf();
  QVERIFY(QTest::qWaitForWindowExposed(config.Form()));
  QVERIFY(config.Core().SignOut());
  QVERIFY(!config.Form()->isVisible());
  // The poll goes on after sign-out, with the last account.
  config.Core().Farm().ClearRequests();
  // At least two requests are needed: a single one could be left over from before the sign-out,
  // while two show that the poll repeats.
  QTRY_VERIFY_WITH_TIMEOUT(config.Core().Farm().Requests(QStringLiteral("/api/file/TransmissionTypes")).size() >= 2,
                           WAIT_MS);
  QCOMPARE(config.Core().Farm().Requests(QStringLiteral("/api/file/TransmissionTypes"))
               .first()
               .toObject()
               .value("fields")
               .toObject()
               .value("username")
               .toString(),
           QLatin1String(ACCOUNT));
}

void tst_Configuration::folderChooser_data()
{
  QTest::addColumn<QString>("chosen");   // "<tmp>" stands for a folder that exists
  QTest::addColumn<QString>("shown");    // empty: the line keeps its text
  QTest::newRow("folder") << "<tmp>" << "<tmp>";
  // A single trailing slash is cut. The root in the next row would be left empty by the same rule
  // and therefore keeps it.
  QTest::newRow("trailing slash") << "<tmp>/" << "<tmp>";
  QTest::newRow("root") << "/" << "/";
  QTest::newRow("missing folder") << "<tmp>/none" << "";
  QTest::newRow("cancelled") << "" << "";
}

// The output and project folder choosers: a root keeps its slash.
void tst_Configuration::folderChooser()
{
  QFETCH(QString, chosen);
  QFETCH(QString, shown);
  if (!m_shared) {
    m_shared.reset(new Config());
    QCOMPARE(m_shared->Start(), int(VN_RET_OK));
    QVERIFY(m_shared->SignIn());
  }
  Config& config = *m_shared;
  QTemporaryDir folder;
  // QFETCH made local copies, so filling in this row's temporary folder leaves the table as it is.
  chosen.replace(QStringLiteral("<tmp>"), folder.path());
  shown.replace(QStringLiteral("<tmp>"), folder.path());
  config.Service()->ShowConf();
  auto* line = config.W<QLineEdit>("lneProDir");
  // A known text to see whether the line was touched. Setting it from the program does not count
  // as a change by the user, so Apply stays disabled.
  line->setText(QStringLiteral("kept"));
  QVERIFY(!config.W<QPushButton>("btnApply")->isEnabled());
  g_strChosenFolder = chosen;
  QTest::mouseClick(config.W<QPushButton>("btnProDir"), Qt::LeftButton);
  QCOMPARE(line->text(), shown.isEmpty() ? QStringLiteral("kept") : shown);
  QVERIFY(config.W<QPushButton>("btnApply")->isEnabled());
  // Cancel throws the chosen folder away, so the next row again begins with a disabled Apply
  // button.
  QTest::mouseClick(config.W<QPushButton>("btnCancel"), Qt::LeftButton);
}

// A reply without pools empties the boxes but stores nothing over the
// account's choice, neither at once nor at the next Apply.
void tst_Configuration::noPools()
{
  Config config;
  // A pool that the farm does not offer, remembered from before. It must survive a reply that
  // contains no pools.
  config.Core().SetUsersValue(Key("s1_mayacpupoolid"), QStringLiteral("p9"));
  config.Core().SetUsersValue(Key("s1_mayacpupooltype"), 1);
  QCOMPARE(config.Start(), int(VN_RET_OK));
  QVERIFY(config.SetAccount(QJsonObject{{"pools", QJsonArray()}}));
  QVERIFY(config.SignIn());
  QCOMPARE(config.W<QComboBox>("cmbPool")->count(), 0);
  config.Service()->ShowConf();
  // Changing something else enables Apply, which then runs with empty pool boxes.
  QTest::mouseClick(config.W<QCheckBox>("chkPrompt"), Qt::LeftButton);
  QTest::mouseClick(config.W<QPushButton>("btnApply"), Qt::LeftButton);
  QTRY_COMPARE(config.Users(Key("prompt")).toBool(), true);
  // Read after "prompt" has arrived in the file, so that what Apply stored is there to be
  // compared.
  const QMap<QString, QString> users = ReadAll(config.Core().UsersFile());
  QCOMPARE(users.value(Key("s1_mayacpupoolid")), QStringLiteral("p9"));
  QCOMPARE(users.value(Key("s1_mayacpupooltype")), QStringLiteral("1"));
  // These keys were not stored before, and an empty box must not create them, not even with an
  // empty value.
  for (const char* key : {"s1_maxcpupoolid", "s1_mayagpupoolid", "s1_maxcpupooltype", "s1_mayagpupooltype"})
    QVERIFY2(!users.contains(Key(key)), key);
}

void tst_Configuration::runValue_data()
{
  QTest::addColumn<QString>("commandLine");
  QTest::addColumn<QString>("exec"); // empty: refused
  QTest::newRow("plain") << "\"/opt/zq/vns_zanquill_client\"" << "Exec=\"/opt/zq/vns_zanquill_client\"";
  QTest::newRow("blank") << "\"/opt/Zan Quill/client\"" << "Exec=\"/opt/Zan Quill/client\"";
  // In the file, $, ` and " each get two backslashes: one for the quoted argument, doubled because
  // the desktop entry format unescapes the line first. A percent sign would start a field code
  // such as %f and is doubled instead.
  QTest::newRow("reserved characters")
      << "\"/opt/a$b`c\"d%e\"" << "Exec=\"/opt/a\\\\$b\\\\`c\\\\\"d%%e\"";
  // One backslash in the path becomes four: two for the quoted argument, and each of these doubled
  // for the entry's own escaping.
  QTest::newRow("backslash") << "\"/opt/a\\b\"" << "Exec=\"/opt/a\\\\\\\\b\"";
  QTest::newRow("line break") << "\"/opt/a\nb\"" << "";
}

// The Run value as an autostart entry: its Exec line keeps the program one
// argument whatever its path holds, and a path that cannot be one is refused.
void tst_Configuration::runValue()
{
  QFETCH(QString, commandLine);
  QFETCH(QString, exec);
  QTemporaryDir home;
  // Set before the first call, because the autostart folder is looked up below it. The entry lands
  // in the temporary folder and not in the user's own.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
  const QString strFile = home.path() + QStringLiteral("/autostart/zanquill_client.desktop");
  QCOMPARE(VNRegistry::AutostartFile(QStringLiteral("zanquill_client")), strFile);
  // An empty expectation means a refusal: the call returns false and no entry may be left behind.
  QCOMPARE(VNRegistry::SetRunValue(QStringLiteral("zanquill_client"), commandLine), !exec.isEmpty());
  QCOMPARE(VNRegistry::RunValueExists(QStringLiteral("zanquill_client")), !exec.isEmpty());
  if (exec.isEmpty())
    return;
  QFile file(strFile);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  QVERIFY(lines.contains(QStringLiteral("[Desktop Entry]")));
  // The pattern is anchored, so a line such as TryExec= would not be taken for it, and the list
  // comparison demands exactly one Exec line.
  QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Exec="))), QStringList{exec});
  QVERIFY(VNRegistry::RemoveRunValue(QStringLiteral("zanquill_client")));
  QVERIFY(!QFileInfo::exists(strFile));
}

// The hidden start-with-the-session option: Apply sets and removes the
// autostart entry only when the option changes.
void tst_Configuration::startWithSession()
{
  Config config;
  QCOMPARE(config.Start(), int(VN_RET_OK));
  QVERIFY(config.SignIn());
  // "/xdg" is the folder that Config::StartCore() sets as XDG_CONFIG_HOME.
  const QString strEntry = config.ProgramFolder() + QStringLiteral("/xdg/autostart/zanquill_client.desktop");
  auto* option = config.W<QCheckBox>("chkAutoStart");
  QVERIFY(!option->isVisibleTo(config.Form()));
  // First on, then off: the second pass needs the entry of the first to show that Apply removes
  // it.
  for (const bool bOn : {true, false}) {
    config.Service()->ShowConf();
    // Hidden by the window: only the program sets it.
    option->setChecked(bOn);
    QTest::mouseClick(config.W<QPushButton>("btnApply"), Qt::LeftButton);
    // The entry is checked directly after the click, so Apply has to write or remove it before it
    // returns. The stored option may follow later and is waited for.
    QCOMPARE(QFileInfo::exists(strEntry), bOn);
    QTRY_COMPARE(config.Users(QStringLiteral("vns.general/autostart")).toBool(), bOn);
    if (bOn) {
      QFile entry(strEntry);
      QVERIFY(entry.open(QIODevice::ReadOnly));
      // The entry has to start the program that is running, which is this test's own binary here.
      QVERIFY(entry.readAll().contains(
          QStringLiteral("Exec=\"%1\"").arg(QCoreApplication::applicationFilePath()).toUtf8()));
    }
  }
}

// With the widgets module in use this creates a QApplication, which the windows need. The moc
// output is included below because the class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_MAIN(tst_Configuration)
#include "tst_configuration.moc"
