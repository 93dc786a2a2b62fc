// The render arguments dialog of the whole client, opened on live uploads
// of the render core the way the upload list opens it (a button carrying
// "type" and "sceneFile"), driven from inside its modal loop; message boxes
// are answered by click. What the dialog sends is read back from the
// upload's worker through the render core.

#include "vns_artefact.h"
#include "vns_farmservice.h"
#include "vns_rendercoreinterface.h"
#include "vns_signinrig.h"
#include "vns_zqclientfixture.h"

#include <QComboBox>
#include <QDialog>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The bound, in milliseconds, for waits on state that the render core changes after a call has
// returned: an upload stopping, its worker taking a map.
const int WAIT_MS = 20000;

// Looked up again on each call, so a check made after the form was closed or reopened holds no
// stale pointer.
QWidget* Form()
{
  return VNSignInUi::TopLevel("VNSetArgumentForm");
}

// The name is the widget's object name below the form, and the caller states the type:
// F<QSpinBox>("spbEndFrameC"). Without a type the result is a plain QWidget, enough for visibility
// checks.
template <class T = QWidget>
T* F(const char* name)
{
  return VNSignInUi::Child<T>(Form(), name);
}

// The dialog object: a child of the window, not a widget.
QObject* Dialog()
{
  QObject* window = VNZqClientFixture::Window();
  if (!window)
    return nullptr;
  for (QObject* child : window->children()) {
    // Found by class name because the dialog's type is not declared here. The match is exact, and
    // the loop looks at direct children of the window, so a renamed or deeper nested dialog gives
    // nullptr, which initTestCase refuses.
    if (qstrcmp(child->metaObject()->className(), "VNSetArgument") == 0)
      return child;
  }
  return nullptr;
}

// Receivers of a signal, which QObject keeps to itself.
struct ReceiverCount : QObject
{
  // The signal has to be written with SIGNAL(), the form receivers() expects. A slot connected
  // twice counts twice, which is how the "reopen" row would notice connections piling up.
  static int Of(QObject* sender, const char* signal)
  {
    return static_cast<ReceiverCount*>(sender)->receivers(signal);
  }
};

using VNZqClientFixture::ClickCell;

void Type(QWidget* widget, const QString& strText)
{
  VNZqClientFixture::TypeIn(widget, strText);
}

// One entry of a Maya layer list. Two of its three cameras are renderable, and it carries no
// "customize" or "selected" key unless the row passes one in extra.
QVariantMap Layer(const QString& strName, int nStart, int nEnd, const QVariantMap& extra = QVariantMap())
{
  QVariantMap layer{{"layerName", strName},
                    {"startFrame", nStart},
                    {"endFrame", nEnd},
                    {"width", 1920},
                    {"height", 1080},
                    {"framesSubTask", 1},
                    {"outputfmt", "png"},
                    {"prerender", false},
                    {"cameras", QVariantList{QVariantMap{{"cameraName", "persp"}, {"renderable", false}},
                                             QVariantMap{{"cameraName", "shotCam"}, {"renderable", true}},
                                             QVariantMap{{"cameraName", "topCam"}, {"renderable", true}}}},
                    {"firstFrame", -1000}};
  // Written last, because insert() replaces an existing key: {"prerender", 2} takes the place of
  // the false above.
  for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
    layer.insert(it.key(), it.value());
  return layer;
}

// The map of a 3ds Max scene. Here the cameras are a map keyed by name, while a layer holds a list
// of them.
QVariantMap MaxArgument(int nStart, int nEnd, const QVariantMap& extra = QVariantMap())
{
  QVariantMap map{{"startFrame", nStart},
                  {"endFrame", nEnd},
                  {"width", 1920},
                  {"height", 1080},
                  {"outputfmt", "png"},
                  {"prerender", false},
                  {"customize", 0},
                  {"customizeFrames", ""},
                  {"framesSubTask", 1},
                  {"firstFrame", -1000},
                  {"secondFrame", -1000},
                  {"thirdFrame", -1000},
                  {"cameras", QVariantMap{{"Camera001", QVariantMap{{"width", 1920}, {"height", 1080}, {"selected", true}}},
                                          {"Camera002", QVariantMap{{"width", 640}, {"height", 480}, {"selected", false}}}}}};
  // Replaces whole values and does not merge nested maps: passing an empty "cameras" map removes
  // both cameras, and the rows that do so expect the form's image size fields to show.
  for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
    map.insert(it.key(), it.value());
  return map;
}

// The frame range at the top is not that of the layers, which carry their own. Upload needs it
// nonetheless, since it waits for the worker to report this "startFrame".
QVariantMap MayaArgument(const QVariantList& lstCpu, const QVariantList& lstGpu)
{
  return {{"startFrame", 1}, {"endFrame", 10}, {"width", 1920}, {"height", 1080}, {"outputfmt", "exr"},
          {"layers", QVariantMap{{"CPU", lstCpu}, {"GPU", lstGpu}}}};
}

// No message box on screen: a box of the service does not block its caller.
bool NoBox()
{
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget* window : windows) {
    // Visibility is tested as well as the name, so a box that still exists but is hidden does not
    // count as being on screen.
    if (window->isVisible() && window->objectName() == QLatin1String("VNMessageboxForm"))
      return false;
  }
  return true;
}

// Keeps the order of the box, so comparing the list checks the entries, their order and their
// number at once.
QStringList Items(QComboBox* box)
{
  QStringList items;
  for (int i = 0; i < box->count(); ++i)
    items << box->itemText(i);
  return items;
}

} // namespace

// Drives one signed-in client through all the rows. Each row makes its own upload, opens the
// dialog on it, acts inside the modal loop, then checks three outcomes: the message boxes, the
// setArgument signal and the arguments the worker holds. The client, the box clicker and the scene
// counter are shared between rows, so a row has to start by waiting out and clearing what the
// previous one left.
class tst_SetArgument : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void cleanupTestCase();
  void rules_data();
  void rules();
  void badArguments();

private:
  // A live upload of the render core for the scene (made below the program
  // folder), its worker holding mapArgument.
  QString Upload(const QString& strName, const QVariantMap& mapArgument);
  // Opens the dialog on the upload as its "Set Parameters" button does and
  // runs fnDrive inside the dialog's loop; a dialog the drive leaves open is
  // closed after it.
  void Open(const QString& strScene, const std::function<void()>& fnDrive);
  // Asks the render core anew each time. A map that was just sent may not be there yet, so checks
  // for new values poll this.
  QVariantMap Held(const QString& strScene) const { return m_pCore->GetArgument(strScene); }

  // Declared ahead of the rig and therefore destroyed after it: the folder stays while the client
  // may still use it.
  QTemporaryDir m_configHome;
  VNFarmService m_farm;
  std::unique_ptr<VNSignInRig> m_rig;
  // Borrowed from the rig's framework and not deleted here; not to be used once m_rig is reset.
  VNRenderCoreInterface* m_pCore = nullptr;
  // Collects the text of the boxes it answers in texts, which rules() compares with the expected
  // message.
  std::unique_ptr<BoxClicker> m_pBoxes;
  // Raised by each Upload and never reset, so scene paths do not repeat within a run.
  int m_nScene = 0;
};

// The order matters: configuration folder, farm, account, user settings, sign-in, then the
// services that exist once the client is up. A failed check here makes QtTest skip the test
// functions, so they may rely on the core, the dialog and the form being there.
void tst_SetArgument::initTestCase()
{
  QVERIFY(m_configHome.isValid());
  // Set before the rig is made, so that configuration looked up through this variable lands in the
  // temporary folder and not in the user's own.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome.path()));
  QVERIFY2(m_farm.Start(), qPrintable(m_farm.ErrorString()));
  QVERIFY(m_farm.Reset(QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}}}}}));
  m_rig = std::make_unique<VNSignInRig>(m_farm);
  // Uploads wait for their arguments; the analysers named are not offered
  // here, so each upload stops after its intake and keeps what it is given.
  VNSignInRig::Write(m_rig->UsersFile(), {{"vns.account.demo/setargument", true},
                                          {"vns.account.demo/defaultmax", "3dsmax2020"},
                                          {"vns.account.demo/defaultmaya", "Maya2020"}});
  // Comes after the users file is written, so the settings are in place when the account signs in.
  QVERIFY2(VNZqClientFixture::SignedIn(m_farm, *m_rig), qPrintable(m_rig->ErrorString()));
  m_pCore = m_rig->Framework().Service<VNRenderCoreInterface>("VNRenderCoreInterface");
  QVERIFY(m_pCore);
  // Short next-job period, restore and analyser delays: uploads start at once.
  QVERIFY(QMetaObject::invokeMethod(m_pCore, "SetTimings", Qt::DirectConnection, Q_ARG(int, 200), Q_ARG(int, 200),
                                    Q_ARG(int, 100), Q_ARG(int, 20000)));
  QVERIFY(Dialog());
  QVERIFY(Form());
  m_pBoxes = std::make_unique<BoxClicker>("btnMessageBox_1");
}

void tst_SetArgument::cleanupTestCase()
{
  // The clicker goes before the client whose boxes it answers.
  m_pBoxes.reset();
  m_rig.reset();
}

// Returns the scene path, or an empty string when the file could not be written or the render core
// did not reach the expected state in time. An empty map is a deliberate shortcut: the file is
// made but never submitted.
QString tst_SetArgument::Upload(const QString& strName, const QVariantMap& mapArgument)
{
  // No arguments: a scene path the render core does not know.
  const QString strFolder = m_rig->Framework().ProgramFolder() + QStringLiteral("/scenes/%1").arg(++m_nScene);
  QDir().mkpath(strFolder);
  // The render core takes one upload per scene name.
  const QString strScene = strFolder + QStringLiteral("/%1_%2").arg(m_nScene).arg(strName);
  QFile file(strScene);
  if (!file.open(QIODevice::WriteOnly) || file.write("scene") != 5)
    return QString();
  // Closed before the submit, so the content is on disk when the render core looks at the file.
  file.close();
  if (mapArgument.isEmpty())
    return strScene;
  m_pCore->AddSubmitFiles({strScene});
  // A non-zero errorCode marks the stop after the intake. The arguments are handed over only then,
  // when nothing else is expected to change them.
  if (!QTest::qWaitFor([&] { return m_pCore->GetSubmitInfo(strScene).value("errorCode").toInt() != 0; }, WAIT_MS)) {
    qWarning() << "not stopped:" << m_pCore->GetSubmitInfo(strScene) << m_pCore->GetSubmitList();
    return QString();
  }
  m_pCore->SetArgument(strScene, mapArgument);
  const QVariant start = mapArgument.value("startFrame");
  // SetArgument can return before the worker has the map, so its arrival is recognised by
  // "startFrame". The map must hold that key: without it both sides are invalid variants, which
  // compare equal, and the wait would end at once.
  if (!QTest::qWaitFor([&] { return Held(strScene).value("startFrame") == start; }, WAIT_MS))
    return QString();
  return strScene;
}

void tst_SetArgument::Open(const QString& strScene, const std::function<void()>& fnDrive)
{
  // Lives for one opening; its connection to the dialog goes with it, so openings do not add up
  // connections of their own.
  QPushButton button;
  button.setProperty("type", "argument");
  button.setProperty("sceneFile", strScene);
  // Connected by name for want of the class declaration; connect() returns false if the slot is
  // missing, which fails the test here.
  QVERIFY(connect(&button, SIGNAL(clicked()), Dialog(), SLOT(TriggerSetArgument())));
  bool bDriven = false;
  // Queued before the click, because click() does not return until the modal loop ends. The loop
  // itself fires this timer, and so fnDrive runs while the dialog is open.
  QTimer::singleShot(0, this, [&] {
    bDriven = true;
    if (Form() && Form()->isVisible())
      fnDrive();
    // Needed after a drive that leaves the form open, such as one whose OK was refused; otherwise
    // click() would never return.
    if (Form() && Form()->isVisible())
      F<QPushButton>("btnClose")->click();
  });
  button.click();
  // Still false if the click came back without running an event loop, that is, if no dialog
  // opened.
  QVERIFY(bDriven);
  QVERIFY(!Form()->isVisible());
}

// The action is a word that rules() matches to a branch, so a new action needs a branch there.
// Message and sent are independent: the pre-render row expects a refusal first and a sent map
// after it.
void tst_SetArgument::rules_data()
{
  QTest::addColumn<QString>("scene");
  QTest::addColumn<QVariantMap>("argument");
  QTest::addColumn<QString>("action");
  // The message shown (empty: none); then whether a map was sent, and what
  // the worker then holds (a subset of its arguments).
  QTest::addColumn<QString>("message");
  QTest::addColumn<bool>("sent");
  QTest::addColumn<QVariantMap>("held");

  const QVariantMap two = MayaArgument({Layer("beauty", 1, 10, {{"customize", 1}, {"customizeFrames", "1-10x1"}}),
                                        Layer("shadow", 3, 8)},
                                       {});
  QTest::newRow("invalid expression") << "city.max" << MaxArgument(1, 10) << "type 1-10x0" << "Invalid frame range"
                                      << false << QVariantMap();
  QTest::newRow("start above end") << "city.max" << MaxArgument(10, 9) << "ok"
                                   << "Start frame must be less than end frame!" << false << QVariantMap();
  // The limit applies to end minus start: 1011 - 10 = 1001 is refused, while the next row's 1010 -
  // 10 = 1000 passes, although it names 1001 frames.
  QTest::newRow("1001 frames") << "city.max" << MaxArgument(10, 1011) << "ok" << "Can not submit more than 1000 frames"
                               << false << QVariantMap();
  QTest::newRow("1000 frames sent") << "city.max" << MaxArgument(10, 1010) << "ok" << "" << true
                                    << QVariantMap{{"startFrame", 10}, {"endFrame", 1010}, {"customize", 0}};
  // Equal ends pass, so the message of the row "start above end" is stricter than the rule it
  // reports.
  QTest::newRow("start equals end sent") << "city.max" << MaxArgument(10, 10) << "ok" << "" << true
                                         << QVariantMap{{"startFrame", 10}, {"endFrame", 10}};
  // Both groups are unchecked, so neither the CPU nor the GPU layers can satisfy the check.
  QTest::newRow("no layer checked") << "shot.mb"
                                    << MayaArgument({Layer("beauty", 1, 10, {{"selected", false}})},
                                                    {Layer("rs", 1, 10, {{"selected", false}})})
                                    << "ok" << "Please select at least one layer!" << false << QVariantMap();
  QTest::newRow("end typed below start") << "city.max" << MaxArgument(10, 20) << "end 5"
                                         << "This frame is not avaliable, please check again!" << false
                                         << QVariantMap();
  // The expression names 1, 5 and 9. Typing 6 brings the message, typing 5 is accepted, and the
  // map sent carries those three in place of the stored -1000s.
  QTest::newRow("pre-render outside the frames")
      << "city.max"
      << MaxArgument(1, 10, {{"customize", 1}, {"customizeFrames", "1-10x4"}, {"prerender", true}})
      << "second 6 then 5" << "This frame is not avaliable, please check again!" << true
      << QVariantMap{{"customize", 1}, {"customizeFrames", "1-10x4"}, {"firstFrame", 1}, {"secondFrame", 5},
                     {"thirdFrame", 9}};
  QTest::newRow("row click while invalid") << "shot.mb" << two << "invalid then row 1" << "Invalid frame range"
                                           << false << QVariantMap();
  // The whole camera map is compared, so a rename or size that slipped through in either row would
  // show.
  QTest::newRow("names and sizes revert") << "city.max" << MaxArgument(1, 10) << "edit cells" << "" << true
                                          << QVariantMap{{"cameras", QVariantMap{
                                                             {"Camera001", QVariantMap{{"width", 1920},
                                                                                       {"height", 1080},
                                                                                       {"selected", true}}},
                                                             {"Camera002", QVariantMap{{"width", 640},
                                                                                       {"height", 480},
                                                                                       {"selected", false}}}}}};
  QTest::newRow("two openings connect once") << "city.max" << MaxArgument(1, 10) << "reopen" << "" << false
                                             << QVariantMap();
  // The empty map leaves the scene unknown to the render core, so the page is chosen without any
  // arguments.
  QTest::newRow("upper-case suffix opens as Maya") << "city.MAX" << QVariantMap() << "maya page" << "" << false
                                                   << QVariantMap();
  // The loaded expression is checked on opening: what is sent is the
  // field's, and a broken one is refused without an edit.
  QTest::newRow("loaded expression sent") << "city.max"
                                          << MaxArgument(1, 10, {{"customize", 1}, {"customizeFrames", "1-9x2,20"}})
                                          << "ok" << "" << true
                                          << QVariantMap{{"customize", 1}, {"customizeFrames", "1-9x2,20"}};
  QTest::newRow("loaded expression broken") << "city.max"
                                            << MaxArgument(1, 10, {{"customize", 1}, {"customizeFrames", "1-10x0"}})
                                            << "ok" << "Invalid frame range" << false << QVariantMap();
  QTest::newRow("commas only") << "city.max" << MaxArgument(1, 10) << "type ,,," << "Invalid frame range" << false
                               << QVariantMap();
  // Width and height take digits only and still travel as text.
  QTest::newRow("image size digits only")
      << "city.max" << MaxArgument(1, 10, {{"cameras", QVariantMap()}}) << "size 12ab x 7-5" << "" << true
      << QVariantMap{{"width", 12}, {"height", 75}};
  // ... and no size of 0.
  QTest::newRow("image size without zeros")
      << "city.max" << MaxArgument(1, 10, {{"cameras", QVariantMap()}}) << "size zeros" << "" << true
      << QVariantMap{{"width", 640}, {"height", 480}};
  // The worker's sizes pass the fields' check like typed text.
  QTest::newRow("loaded sizes that are no sizes")
      << "city.max" << MaxArgument(1, 10, {{"cameras", QVariantMap()}, {"width", -1920}, {"height", 0}})
      << "loaded sizes" << "" << true << QVariantMap{{"width", 0}, {"height", 0}};
  // Ranges of one frame count nothing, yet name frames: 2,500 of them are
  // refused.
  QStringList oneFrameRanges;
  for (int i = 0; i < 2500; ++i)
    oneFrameRanges << QStringLiteral("%1-%1x1").arg(i);
  // Both %1 take the same number, giving 0-0x1,1-1x1 and so on up to 2499-2499x1.
  QTest::newRow("loaded one-frame ranges")
      << "city.max" << MaxArgument(1, 10, {{"customize", 1}, {"customizeFrames", oneFrameRanges.join(',')}}) << "ok"
      << "Invalid frame range" << false << QVariantMap();
  // Stored pre-render frames are checked against the frames to render.
  QTest::newRow("loaded pre-render frames outside the expression")
      << "city.max"
      << MaxArgument(1, 10, {{"customize", 1}, {"customizeFrames", "1-10x4,20"}, {"prerender", true},
                             {"firstFrame", 0}, {"secondFrame", 0}, {"thirdFrame", 0}})
      << "ok" << "This frame is not avaliable, please check again!" << false << QVariantMap();
  // Each frame lies within 1 to 10; the descending order alone is what gets them refused.
  QTest::newRow("loaded pre-render frames out of order")
      << "city.max"
      << MaxArgument(1, 10, {{"prerender", true}, {"firstFrame", 9}, {"secondFrame", 5}, {"thirdFrame", 1}})
      << "ok" << "This frame is not avaliable, please check again!" << false << QVariantMap();
  // The shown layer, the first, has no pre-render. The refusal has to come from the second one,
  // whose frames 0 lie outside 3 to 8.
  QTest::newRow("pre-render frames of a layer not shown")
      << "shot.mb"
      << MayaArgument({Layer("beauty", 1, 10),
                       Layer("shadow", 3, 8, {{"prerender", 2}, {"firstFrame", 0}, {"secondFrame", 0},
                                              {"thirdFrame", 0}})},
                      {})
      << "ok" << "This frame is not avaliable, please check again!" << false << QVariantMap();
  // The frames named are 1, 5, 9 and 20. A fresh pick would give 1, 9 and 20, so finding 5, 9 and
  // 20 in the worker proves that the stored choice was kept.
  QTest::newRow("stored pre-render frames that fit")
      << "city.max"
      << MaxArgument(1, 10, {{"customize", 1}, {"customizeFrames", "1-10x4,20"}, {"prerender", true},
                             {"firstFrame", 5}, {"secondFrame", 9}, {"thirdFrame", 20}})
      << "ok" << "" << true << QVariantMap{{"firstFrame", 5}, {"secondFrame", 9}, {"thirdFrame", 20}};
}

// A check that fails inside the drive returns from the lambda only; Open then still closes the
// form, and the row is reported as failed.
void tst_SetArgument::rules()
{
  QFETCH(QString, scene);
  QFETCH(QVariantMap, argument);
  QFETCH(QString, action);
  QFETCH(QString, message);
  QFETCH(bool, sent);
  QFETCH(QVariantMap, held);

  const QString strScene = Upload(scene, argument);
  QVERIFY(!strScene.isEmpty());
  QSignalSpy spy(Dialog(), SIGNAL(setArgument(QString, QVariantMap)));
  // A box from the previous row may still be up, as boxes do not block. Waiting before the clear
  // keeps its text out of this row's list.
  QTRY_VERIFY(NoBox());
  m_pBoxes->texts.clear();
  // Taken before the dialog opens, to prove later that a refused or cancelled dialog left the
  // worker's arguments alone.
  const QVariantMap before = Held(strScene);
  bool bSeen = false;
  int nReceivers = 0;

  Open(strScene, [&] {
    bSeen = true;
    auto* start = F<QSpinBox>("spbStartFrameC");
    auto* end = F<QSpinBox>("spbEndFrameC");
    auto* custom = F<QLineEdit>("lneCustomizeFrameC");
    auto* table = F<QTableWidget>("twtTableC");
    if (action.startsWith("type ")) {
      // MaxArgument stores customize 0, so the customised mode has to be chosen before the
      // expression is typed.
      F<QRadioButton>("rabCustomizeFrameC")->click();
      // Drops the five characters of "type ": "type 1-10x0" types 1-10x0.
      Type(custom, action.mid(5));
      QTest::mouseClick(F<QPushButton>("btnOk"), Qt::LeftButton);
    } else if (action == "ok") {
      QTest::mouseClick(F<QPushButton>("btnOk"), Qt::LeftButton);
    } else if (action == "end 5") {
      Type(end, "5");
      // 5 lies below the start of 10, so the field falls back to 20, the value kept in preRange.
      QCOMPARE(end->value(), 20);
      QCOMPARE(end->property("preRange").toInt(), 20);
      // The pre-render frames stay those of 10 to 20.
      QCOMPARE(F<QSpinBox>("spbSecondFrameC")->value(), 15);
    } else if (action == "second 6 then 5") {
      auto* second = F<QSpinBox>("spbSecondFrameC");
      QVERIFY(F<QWidget>("wgtPreRenderFramesC")->isVisible());
      QCOMPARE(second->value(), 5);
      Type(second, "6");
      QCOMPARE(second->value(), 5);
      Type(second, "5");
      QCOMPARE(second->property("preFrame").toInt(), 5);
      QTest::mouseClick(F<QPushButton>("btnOk"), Qt::LeftButton);
    } else if (action == "invalid then row 1") {
      QCOMPARE(table->rowCount(), 2);
      QCOMPARE(start->value(), 1);
      // An unfinished step makes the expression invalid. The click on the second layer must then
      // change nothing: the row stays 0, the typed text stays, and the start stays 1 instead of
      // becoming that layer's 3.
      Type(custom, "1-10x");
      ClickCell(table, 1, 1);
      QCOMPARE(table->currentRow(), 0);
      QCOMPARE(custom->text(), QStringLiteral("1-10x"));
      QCOMPARE(start->value(), 1);
      VNSaveArtefact(Form(), "rules-invalid-row-click");
    } else if (action == "edit cells") {
      table->item(0, 0)->setText("renamed");
      // Read straight after setText, so the dialog has to put the old text back while handling the
      // change, not later.
      QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Camera001"));
      // Wrong separator, a width beyond the int range, a missing width, then zeros on both sides
      // or on one: each has to leave Camera002 at 640x480.
      for (const char* size : {"1920*1080", "99999999999x1", "x1", "0x0", "640x0", "0x480"}) {
        table->item(1, 1)->setText(QLatin1String(size));
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("640x480"));
      }
      QTest::mouseClick(F<QPushButton>("btnOk"), Qt::LeftButton);
    } else if (action == "reopen") {
      // Escape closes the form without the close button's disconnect.
      nReceivers = ReceiverCount::Of(custom, SIGNAL(editingFinished()));
      QTest::keyClick(Form(), Qt::Key_Escape);
    } else if (action == "maya page") {
      auto* tabs = F<QTabWidget>("tabSetArgument");
      QCOMPARE(tabs->count(), 1);
      QCOMPARE(tabs->tabText(0), QStringLiteral("CPU"));
      QCOMPARE(F<QComboBox>("cmbOutputFmtC")->count(), 17);
      QVERIFY(!F<QComboBox>("cmbOutputFmtC")->isEnabled());
      QCOMPARE(F<QLabel>("lblTableTagC")->text(), QStringLiteral("Layers"));
      QCOMPARE(table->rowCount(), 0);
      QVERIFY(!F<QWidget>("wgtImageSizeC")->isVisible());
      QVERIFY(!F<QWidget>("wgtCamerasC")->isVisible());
    } else if (action == "size 12ab x 7-5") {
      QVERIFY(F<QWidget>("wgtImageSizeC")->isVisible());
      Type(F<QLineEdit>("lneImageWidthC"), "12ab");
      Type(F<QLineEdit>("lneImageHeightC"), "7-5");
      QCOMPARE(F<QLineEdit>("lneImageWidthC")->text(), QStringLiteral("12"));
      QTest::mouseClick(F<QPushButton>("btnOk"), Qt::LeftButton);
    } else if (action == "size zeros") {
      auto* width = F<QLineEdit>("lneImageWidthC");
      auto* height = F<QLineEdit>("lneImageHeightC");
      for (const char* zeros : {"0", "000000000"}) {
        // Emptied first, so that each run of zeros is tried on a blank field.
        width->clear();
        Type(width, zeros);
        QCOMPARE(width->text(), QString());
      }
      // Leading zeros are dropped and do not use up the field's length: twelve typed characters
      // still end as 480.
      Type(width, "0640");
      Type(height, "000000000480");
      QCOMPARE(width->text(), QStringLiteral("640"));
      QCOMPARE(height->text(), QStringLiteral("480"));
      QTest::mouseClick(F<QPushButton>("btnOk"), Qt::LeftButton);
    } else if (action == "loaded sizes") {
      QVERIFY(F<QWidget>("wgtImageSizeC")->isVisible());
      QCOMPARE(F<QLineEdit>("lneImageWidthC")->text(), QString());
      QCOMPARE(F<QLineEdit>("lneImageHeightC")->text(), QString());
      VNSaveArtefact(Form(), "rules-loaded-sizes");
      QTest::mouseClick(F<QPushButton>("btnOk"), Qt::LeftButton);
    } else {
      // A misspelt action fails the row instead of passing without having done anything.
      QFAIL(qPrintable(action));
    }
    // A refusal must leave the form open for correction; the row that is sent after its message is
    // exempt, as its form closes.
    if (!message.isEmpty() && !sent)
      QCOMPARE(Form()->isVisible(), true);
  });
  QVERIFY(bSeen);
  if (action == "reopen") {
    // Without this, two openings with no connection at all would compare equal.
    QVERIFY(nReceivers > 0);
    Open(strScene, [&] {
      QCOMPARE(ReceiverCount::Of(F<QLineEdit>("lneCustomizeFrameC"), SIGNAL(editingFinished())), nReceivers);
    });
  }

  if (message.isEmpty()) {
    QTRY_VERIFY(NoBox());
    QCOMPARE(m_pBoxes->texts.size(), 0);
  } else {
    // Polled, since the box may be answered after the dialog has closed. Exactly one is expected,
    // so a message shown twice fails too.
    QTRY_COMPARE(m_pBoxes->texts.size(), 1);
    QTRY_VERIFY(NoBox());
    QVERIFY2(m_pBoxes->texts.first().contains(message), qPrintable(m_pBoxes->texts.first()));
  }
  QCOMPARE(spy.count(), sent ? 1 : 0);
  if (!sent) {
    QCOMPARE(Held(strScene), before);
    return;
  }
  QCOMPARE(spy.first().at(0).toString(), strScene);
  // Matches the two rows that type sizes; "loaded sizes" does not start with the word and is left
  // out.
  if (action.startsWith("size")) {
    // As typed: text, not numbers.
    QCOMPARE(spy.first().at(1).toMap().value("width").type(), QVariant::String);
  }
  // Compares the listed keys only, and polls because the worker takes the map some time after the
  // signal.
  for (auto it = held.constBegin(); it != held.constEnd(); ++it)
    QTRY_COMPARE_WITH_TIMEOUT(Held(strScene).value(it.key()), it.value(), WAIT_MS);
}

// Maps of the wrong types open what is usable and change nothing else.
void tst_SetArgument::badArguments()
{
  const QString strScene = Upload(
      "odd.mb", QVariantMap{{"startFrame", 2},
                            {"layers", QVariantMap{{"CPU", QVariantList{QString("not a layer"),
                                                                        QVariantMap{{"layerName", "ok"},
                                                                                    {"cameras", "none"},
                                                                                    {"startFrame", "x"},
                                                                                    {"cameraIndex", 99}}}},
                                                   {"GPU", 7}}}});
  QVERIFY(!strScene.isEmpty());
  QSignalSpy spy(Dialog(), SIGNAL(setArgument(QString, QVariantMap)));
  Open(strScene, [&] {
    // A GPU entry that is no list gives no second tab.
    QCOMPARE(F<QTabWidget>("tabSetArgument")->count(), 1);
    // The entry that is not a map still takes a row, so the usable layer sits at row 1.
    QCOMPARE(F<QTableWidget>("twtTableC")->rowCount(), 2);
    QCOMPARE(F<QTableWidget>("twtTableC")->item(1, 0)->text(), QStringLiteral("ok"));
    QCOMPARE(Items(F<QComboBox>("cmbCamerasC")), QStringList{"All"});
    ClickCell(F<QTableWidget>("twtTableC"), 1, 1);
    // "x" is no number and reads as 0, and the camera index 99, beyond the single entry, falls
    // back to 0.
    QCOMPARE(F<QSpinBox>("spbStartFrameC")->value(), 0);
    QCOMPARE(F<QComboBox>("cmbCamerasC")->currentIndex(), 0);
  });
  QCOMPARE(spy.count(), 0);
  // An upload unknown to the render core opens empty.
  Open(m_rig->Framework().ProgramFolder() + "/scenes/gone.max", [&] {
    QCOMPARE(F<QTableWidget>("twtTableC")->rowCount(), 0);
    QVERIFY(F<QWidget>("wgtImageSizeC")->isVisible());
  });
}

QTEST_MAIN(tst_SetArgument)
#include "tst_setargument.moc"
