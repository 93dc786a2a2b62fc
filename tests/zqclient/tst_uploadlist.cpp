#include "vns_artefact.h"
#include "vns_testfiles.h"
#include "vns_drop.h"
#include "vns_farmservice.h"
#include "vns_ftpserver.h"
#include "vns_rendercore.h"
#include "vns_rendercoreinterface.h"
#include "vns_scenerecord.h"
#include "vns_signalwait.h"
#include "vns_communicationinterface.h"
#include "vns_signinrig.h"
#include "vns_submitexchange.h"
#include "vns_uploadenv.h"
#include "vns_uiloaderinterface.h"
#include "vns_zqclientfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>
#include <QRadioButton>
#include <QPushButton>
#include <QLineEdit>
#include <QComboBox>
#include <QDateTime>
#include <QDirIterator>
#include <QDropEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <QScopeGuard>
#include <QUrl>
#include <QtTest>

#include <functional>

using namespace VNSignInUi;
using namespace VNZqClientFixture;

namespace {

const int RUN_WAIT_MS = 90000;
const QStringList PIPELINE{"analyze", "compress", "checksum", "copysame", "upload", "decompress", "submit"};

QTableWidget* Uploads()
{
  return W<QTableWidget>("twtLocalTask");
}

QTabWidget* Tabs()
{
  return W<QTabWidget>("tbwContainer");
}

QString Cell(int nRow, int nColumn)
{
  QTableWidgetItem* item = Uploads() ? Uploads()->item(nRow, nColumn) : nullptr;
  return item ? item->text() : QString();
}

int RowOf(const QString& strId)
{
  QTableWidget* table = Uploads();
  for (int nRow = 0; table && nRow < table->rowCount(); ++nRow) {
    if (table->item(nRow, 0) && table->item(nRow, 0)->data(Qt::UserRole).toString() == strId)
      return nRow;
  }
  return -1;
}

QString IconPath(int nRow)
{
  QTableWidgetItem* item = Uploads()->item(nRow, 5);
  return item ? item->data(Qt::UserRole).toString() : QString();
}

void DoubleClick(int nRow, int nColumn)
{
  QTableWidget* table = Uploads();
  const QPoint pos = table->visualItemRect(table->item(nRow, nColumn)).center();
  // The press and release a double click begins with, then its second press.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
}

// The upload menu as the right button opens it over a row.
QMenu* OpenMenu(int nRow)
{
  QTableWidget* table = Uploads();
  const QPoint pos = table->visualItemRect(table->item(nRow, 2)).center();
  emit table->customContextMenuRequested(pos);
  return Window()->findChild<QMenu*>("menuSubmit");
}

QStringList MenuTexts(QMenu* menu)
{
  QStringList texts;
  for (QAction* action : menu->actions())
    texts.append(action->text());
  return texts;
}

QWidget* ArgumentForm()
{
  return TopLevel("VNSetArgumentForm");
}

template <class T = QWidget>
T* F(const char* name)
{
  return Child<T>(ArgumentForm(), name);
}

QObject* ArgumentDialog()
{
  for (QObject* child : Window()->children()) {
    if (qstrcmp(child->metaObject()->className(), "VNSetArgument") == 0)
      return child;
  }
  return nullptr;
}

// The job description the farm keeps, as sent.
QJsonObject JobJson(const QJsonValue& job)
{
  return job.toObject().value("job_json").toObject();
}

QWidget* AnalysisForm()
{
  return TopLevel("VNAnalysisErrorForm");
}

template <class T = QWidget>
T* A(const char* name)
{
  return Child<T>(AnalysisForm(), name);
}

QObject* AnalysisDialog()
{
  for (QObject* child : AnalysisForm()->children()) {
    if (qstrcmp(child->metaObject()->className(), "VNCheckAnalysisError") == 0)
      return child;
  }
  return nullptr;
}

bool ShowAnalysis(const char* method, QVariantMap map, const QString& strId)
{
  return QMetaObject::invokeMethod(AnalysisDialog(), method, QGenericArgument("QMap<QString,QVariant>", &map),
                                   Q_ARG(QString, strId));
}

QStringList ListTexts(QListWidget* list)
{
  QStringList texts;
  for (int i = 0; i < list->count(); ++i)
    texts.append(list->item(i)->text());
  return texts;
}

QStringList TabTitles()
{
  auto* tabs = A<QTabWidget>("tbwContainer");
  QStringList titles;
  for (int i = 0; i < tabs->count(); ++i)
    titles.append(tabs->tabText(i));
  return titles;
}

// Closes the message boxes that show, without a button.
class BoxCloser : public QObject
{
public:
  BoxCloser()
  {
    connect(&m_timer, &QTimer::timeout, this, [this] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->objectName() == QLatin1String("VNMessageboxForm")) {
          ++nClosed;
          window->close();
        }
      }
    });
    m_timer.start(20);
  }
  int nClosed = 0;

private:
  QTimer m_timer;
};

} // namespace

// Tab 1 against the local farm: a signed-in window with every plugin, the
// farm's storage folder served by a real FTP server, the real 7z (or a
// failing one) and the stand-in Maya analysing the dropped scenes.
class tst_UploadList : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void init();

  void dropToJob();
  void heldForArguments();
  void maxArguments();
  void analysisWarning();
  void analysisDialogForms();
  void pagesAndChecks();
  void failuresAndPrompts();
  void operations();
  void menuActsOnCheckedOrOwnRow_data();
  void menuActsOnCheckedOrOwnRow();
  void listIsReadOnly();
  void signOutPausesUploads();
  void unconfirmedSubmitRow();
  void unconfirmedBoundInItsUnit();
  void jobsInRowIsNoFailure();
  void warningFollowsTheLanguage();
  void listedNamesHeldBack();
  void continueSubmitTakenOnce();
  void deleteRestoredRows();
  void backgroundSubmitLeavesTheWindowUsable();
  void searchDetailsLeaveTheWindowUsable();
  void userCommandsPassHeldSubmits();
  void namesCutEndWithAnEllipsis();
  void restoredRowsComeBackInTurns();
  void mixedStagesKeepTheFileName();
  void signOutLeavesWaitingSubmitUnsent();
  void goneSceneSaysSoWhileSearched();
  void unreadDetailsRowReadsWhole();

private:
  using Env = VNUploadEnv;
  bool Prepare(VNSignInRig& rig, Env& env, const QVariantHash& users = QVariantHash(),
               const QVariantHash& main = QVariantHash(), const QByteArray& sevenZip = QByteArray());
  void Drop(const QStringList& files);
  // The row of a held upload once its two buttons show.
  QWidget* HeldButtons(const QString& strScene);
  // Clicks "Set Parameters" in the held row's cell and runs fnDrive inside
  // the dialog's loop; a dialog the drive leaves open is closed after it.
  void SetParameters(QWidget* cell, const std::function<void()>& fnDrive);
  QObject* Core(VNSignInRig& rig) { return rig.Framework().ServiceObject("VNRenderCoreInterface"); }
  QStringList SubmitList(VNSignInRig& rig);
  QVariantMap SubmitInfo(VNSignInRig& rig, const QString& strId);
  QVariantMap Argument(VNSignInRig& rig, const QString& strId);
  QJsonArray Jobs() { return m_farm.State().value("jobs").toArray(); }

  QTemporaryDir m_configHome;
  VNFarmService m_farm;
};

void tst_UploadList::initTestCase()
{
  QVERIFY(m_configHome.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome.path()));
  QVERIFY2(m_farm.Start(), qPrintable(m_farm.ErrorString()));
}

void tst_UploadList::init()
{
  QVERIFY(m_farm.Reset(QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}}}}}));
}

bool tst_UploadList::Prepare(VNSignInRig& rig, Env& env, const QVariantHash& users, const QVariantHash& main,
                             const QByteArray& sevenZip)
{
  // Which step failed goes to the log: Prepare's caller sees only false.
  const auto fail = [](const QString& strStep) {
    qWarning("Prepare: %s", qPrintable(strStep));
    return false;
  };
  if (!env.StartFtp("demo", "demo"))
    return fail("FTP server: " + env.ftp.ErrorString());
  if (!m_farm.SetStorageFolder("demo", env.storage.path()) ||
      !env.PrepareFolder(rig.Framework().ProgramFolder(), sevenZip))
    return fail("storage or program folder: " + m_farm.ErrorString());
  QVariantHash mainValues = env.MainValues(m_farm);
  for (auto it = main.cbegin(); it != main.cend(); ++it)
    mainValues.insert(it.key(), it.value());
  VNSignInRig::Write(rig.MainConfig(), mainValues);
  QVariantHash userValues = VNUploadEnv::UsersValues("demo");
  for (auto it = users.cbegin(); it != users.cend(); ++it)
    userValues.insert(it.key(), it.value());
  VNSignInRig::Write(rig.UsersFile(), userValues);

  const auto setUp = [&rig, this] {
    return VNUploadEnv::SetUpServices(rig.Framework().ServiceObject("VNMayaInterface"), Core(rig));
  };
  if (!SignedIn(m_farm, rig, QJsonObject(), setUp)) {
    // Which of the sign-in's waits ran out.
    return fail(QString("sign-in: %1; window shown: %2; account label: %3")
                    .arg(rig.ErrorString(), MainWindow() && MainWindow()->isVisible() ? "yes" : "no",
                         W<QLabel>("lblRmb") ? W<QLabel>("lblRmb")->text() : "none"));
  }
  // The plugin holds its own copy of the class: cast by name.
  auto* core = static_cast<VNRenderCore*>(Core(rig)->qt_metacast("VNRenderCore"));
  const QString strMax = userValues.value("vns.account.demo/defaultmax").toString();
  if (!core)
    return fail("no render core");
  if (!QTest::qWaitFor(
          [core, strMax] {
            return core->IsRendererSupported("Maya2020") && (strMax.isEmpty() || core->IsRendererSupported(strMax));
          },
          REPLY_TIMEOUT))
    return fail("analysers not listed");
  return true;
}

void tst_UploadList::Drop(const QStringList& files)
{
  QVERIFY(VNDropFiles(MainWindow(), files));
}

QWidget* tst_UploadList::HeldButtons(const QString& strScene)
{
  if (!QTest::qWaitFor([&] { return RowOf(strScene) >= 0 && Uploads()->cellWidget(RowOf(strScene), 5); },
                       RUN_WAIT_MS))
    return nullptr;
  return Uploads()->cellWidget(RowOf(strScene), 5);
}

void tst_UploadList::SetParameters(QWidget* cell, const std::function<void()>& fnDrive)
{
  bool bDriven = false;
  QTimer::singleShot(0, this, [&] {
    bDriven = true;
    if (ArgumentForm() && ArgumentForm()->isVisible())
      fnDrive();
    if (ArgumentForm() && ArgumentForm()->isVisible())
      F<QPushButton>("btnClose")->click();
  });
  QTest::mouseClick(cell->findChild<QAbstractButton*>("btnSetParameters"), Qt::LeftButton);
  QVERIFY(bDriven);
  QVERIFY(!ArgumentForm()->isVisible());
}

QStringList tst_UploadList::SubmitList(VNSignInRig& rig)
{
  return rig.Framework().Service<VNRenderCoreInterface>("VNRenderCoreInterface")->GetSubmitList();
}

QVariantMap tst_UploadList::Argument(VNSignInRig& rig, const QString& strId)
{
  return rig.Framework().Service<VNRenderCoreInterface>("VNRenderCoreInterface")->GetArgument(strId);
}

QVariantMap tst_UploadList::SubmitInfo(VNSignInRig& rig, const QString& strId)
{
  return rig.Framework().Service<VNRenderCoreInterface>("VNRenderCoreInterface")->GetSubmitInfo(strId);
}

// A scene with textures dropped on the form, its upload throttled: the row
// follows the pipeline tick by tick until the job is in.
void tst_UploadList::dropToJob()
{
  VNSignInRig rig(m_farm);
  Env env;
  env.ftp.SetThrottle(100 * 1024);
  QVERIFY(Prepare(rig, env));
  const QStringList textures{"proj/tex/a.png", "proj/tex/b.png"};
  const QString strScene = env.MakeScene("proj/scenes/shot.ma", textures, {}, 400 * 1024);
  QVERIFY(Tabs()->currentIndex() != 1);

  struct Sample
  {
    QString strStatus;
    int nValue;
    QVariant style;
    QString strWarning;
    bool bIcon;
  };
  QList<Sample> samples;
  bool bShot = false;
  QTimer sampler;
  connect(&sampler, &QTimer::timeout, this, [&] {
    const int nRow = RowOf(strScene);
    if (nRow < 0)
      return;
    auto* bar = qobject_cast<QProgressBar*>(Uploads()->cellWidget(nRow, 3));
    Sample sample{Cell(nRow, 2), bar ? bar->value() : -1, bar ? bar->property("progressStyle") : QVariant(), Cell(nRow, 5),
                  !IconPath(nRow).isEmpty()};
    if (samples.isEmpty() || samples.last().strStatus != sample.strStatus || samples.last().nValue != sample.nValue ||
        samples.last().strWarning != sample.strWarning)
      samples.append(sample);
    if (!bShot && sample.strStatus == "upload" && !sample.strWarning.isEmpty()) {
      bShot = true;
      VNSaveArtefact(MainWindow(), "uploading");
    }
  });
  sampler.start(25);
  Drop({strScene});

  QTRY_COMPARE_WITH_TIMEOUT(Tabs()->currentIndex(), 1, REPLY_TIMEOUT);
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) >= 0, REPLY_TIMEOUT);
  const int nRow = RowOf(strScene);
  auto* box = qobject_cast<QCheckBox*>(Uploads()->cellWidget(nRow, 0));
  QVERIFY(box);
  QCOMPARE(box->text(), QString("shot"));
  QCOMPARE(Cell(nRow, 4), strScene);
  QTRY_VERIFY(!Cell(RowOf(strScene), 1).isEmpty());

  QTRY_VERIFY_WITH_TIMEOUT(!SubmitList(rig).contains(strScene), RUN_WAIT_MS);
  QTRY_COMPARE_WITH_TIMEOUT(Uploads()->rowCount(), 0, 3000);
  sampler.stop();

  // Stage texts in pipeline order, the bar never falling, its colour one per
  // half, the speed in column 5 while uploading.
  QVERIFY(!samples.isEmpty());
  int nStage = 0;
  int nValue = 0;
  bool bSpeed = false;
  QStringList seen;
  for (const Sample& sample : qAsConst(samples)) {
    if (sample.strStatus.isEmpty())
      continue;
    if (seen.isEmpty() || seen.last() != sample.strStatus)
      seen.append(sample.strStatus);
    // The waits for a gate may come between any two stages.
    const int nIndex = PIPELINE.indexOf(sample.strStatus);
    QVERIFY2(nIndex >= nStage || sample.strStatus.startsWith("Wait") || sample.strStatus == "wait",
             qPrintable(seen.join(" ")));
    nStage = qMax(nStage, nIndex);
    QVERIFY2(sample.nValue >= nValue, qPrintable(QString("%1 after %2").arg(sample.nValue).arg(nValue)));
    nValue = sample.nValue;
    // The table's sheet colours a bar by its half.
    QCOMPARE(sample.style, QVariant(sample.nValue / 50));
    QVERIFY(!sample.bIcon);
    if (sample.strStatus == "upload" && !sample.strWarning.isEmpty())
      bSpeed = true;
  }
  QVERIFY2(seen.contains("upload"), qPrintable(seen.join(" ")));
  QVERIFY(bSpeed);
  QVERIFY(bShot);

  // The farm holds the job, view 0 lists it, the files arrived unchanged.
  QTRY_COMPARE_WITH_TIMEOUT(Jobs().size(), 1, REPLY_TIMEOUT);
  Tabs()->setCurrentIndex(0);
  QTRY_COMPARE_WITH_TIMEOUT(W<QTableWidget>("twtMyRender")->rowCount(), 1, REPLY_TIMEOUT);
  QCOMPARE(VNFileDigest(env.storage.path() + "/proj/scenes/shot.ma"), VNFileDigest(strScene));
  for (const QString& strTexture : textures)
    QCOMPARE(VNFileDigest(env.storage.path() + "/" + strTexture), VNFileDigest(env.strDriveC + "/" + strTexture));
}

// With arguments set by the user, the upload waits at the submit stage with
// its two buttons. A scene with CPU layers and a GPU one: the dialog's
// pages, its edits kept across rows and pages; "Submit" takes what Ok sent
// to the farm's CPU and GPU jobs.
void tst_UploadList::heldForArguments()
{
  VNSignInRig rig(m_farm);
  Env env;
  // Customised type 3: Maya layers show their camera row.
  QVERIFY(Prepare(rig, env, {{"vns.account.demo/setargument", true}, {"vns.account.demo/s1_mayagpupoolid", "gpu-pool"}},
                  {{"vns.general/customizedtype", 3}}));
  const QString strScene = env.MakeScene("proj/scenes/args.ma", {"proj/tex/a.png"});
  const auto layer = [](const char* name, const char* renderer, int nStart, int nEnd) {
    return QJsonObject{{"renderable", true}, {"layerName", name}, {"renderer", renderer}, {"imageFormat", "png"},
                       {"startFrame", nStart}, {"endFrame", nEnd}, {"byFrameStep", 1}, {"width", 1920}, {"height", 1080},
                       {"cameras", QJsonArray{QJsonObject{{"cameraName", "persp"}, {"renderable", false}},
                                              QJsonObject{{"cameraName", "shotCam"}, {"renderable", true}},
                                              QJsonObject{{"cameraName", "topCam"}, {"renderable", true}}}}};
  };
  const QJsonArray layers{layer("beauty", "arnold", 1, 50), layer("shadow", "arnold", 5, 25),
                          layer("fog", "arnold", 1, 5), layer("rsBeauty", "redshift", 1, 30)};
  QVERIFY(VNWriteFile(strScene + ".json",
                      QJsonDocument(QJsonObject{{"result", QJsonObject{{"renderLayers", layers}}}}).toJson()));
  QSignalSpy sent(ArgumentDialog(), SIGNAL(setArgument(QString, QVariantMap)));
  Drop({strScene});
  QWidget* cell = HeldButtons(strScene);
  QVERIFY(cell);
  const int nRow = RowOf(strScene);
  QCOMPARE(Cell(nRow, 2), QString("submit"));
  QCOMPARE(qobject_cast<QProgressBar*>(Uploads()->cellWidget(nRow, 3))->value(), 98);
  QVERIFY(IconPath(nRow).isEmpty());
  QVERIFY(Uploads()->item(nRow, 5)->icon().isNull());
  QStringList buttons;
  for (QAbstractButton* button : cell->findChildren<QAbstractButton*>())
    buttons.append(button->text());
  QCOMPARE(buttons, (QStringList{"Set Parameters", "Submit"}));
  VNSaveArtefact(MainWindow(), "heldforarguments");

  // A checked row's menu offers the arguments before the submit.
  QTest::mouseClick(qobject_cast<QCheckBox*>(Uploads()->cellWidget(nRow, 0)), Qt::LeftButton);
  QMenu* menu = OpenMenu(nRow);
  QTRY_VERIFY(menu->isVisible());
  QCOMPARE(MenuTexts(menu), (QStringList{"Set Parameters", "Continue submit", "Delete Tasks"}));
  menu->close();

  SetParameters(cell, [&] {
    QCOMPARE(ArgumentForm()->windowTitle(), strScene);
    QCOMPARE(F<QLabel>("lblJobName")->text(), QString("args"));
    auto* tabs = F<QTabWidget>("tabSetArgument");
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QString("CPU"));
    QCOMPARE(tabs->tabText(1), QString("GPU"));
    auto* cpu = F<QTableWidget>("twtTableC");
    auto* gpu = F<QTableWidget>("twtTableG");
    QCOMPARE(cpu->rowCount(), 3);
    QCOMPARE(gpu->rowCount(), 1);
    QCOMPARE(cpu->selectionModel()->selectedRows().value(0).row(), 0);
    QCOMPARE(gpu->selectionModel()->selectedRows().value(0).row(), 0);
    QCOMPARE(F<QComboBox>("cmbOutputFmtC")->count(), 17);
    auto* cameras = F<QComboBox>("cmbCamerasC");
    QStringList cameraItems;
    for (int i = 0; i < cameras->count(); ++i)
      cameraItems.append(cameras->itemText(i));
    QCOMPARE(cameraItems, (QStringList{"All", "shotCam", "topCam"}));
    QVERIFY(F<QWidget>("wgtCamerasC")->isVisible());
    QVERIFY(!F<QWidget>("wgtImageSizeC")->isVisible());
    VNSaveArtefact(ArgumentForm(), "held-maya-cpu");

    // CPU row 0: 10 to 20, two frames a task, one camera, 1280x720; row 1
    // unchecked.
    TypeIn(F<QSpinBox>("spbStartFrameC"), "10");
    TypeIn(F<QSpinBox>("spbEndFrameC"), "20");
    TypeIn(F<QSpinBox>("spbFramesPerTaskC"), "2");
    cameras->setCurrentIndex(2);
    cpu->item(0, 1)->setText("1280x720");
    cpu->item(1, 0)->setCheckState(Qt::Unchecked);

    // The GPU page: a customised expression and its pre-render frames.
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(1).center());
    QCOMPARE(tabs->currentIndex(), 1);
    F<QRadioButton>("rabCustomizeFrameG")->click();
    if (!F<QCheckBox>("chkPrerenderG")->isChecked())
      F<QCheckBox>("chkPrerenderG")->click();
    TypeIn(F<QLineEdit>("lneCustomizeFrameG"), "1-9x2,20");
    QCOMPARE(F<QSpinBox>("spbFirstFrameG")->value(), 1);
    QCOMPARE(F<QSpinBox>("spbSecondFrameG")->value(), 9);
    QCOMPARE(F<QSpinBox>("spbThirdFrameG")->value(), 20);
    QVERIFY(F<QWidget>("wgtPreRenderFramesG")->isVisible());
    // A GPU size edit counts as a CPU one does.
    gpu->item(0, 1)->setText("800x600");
    VNSaveArtefact(ArgumentForm(), "held-maya-gpu");

    // Back to the CPU page by keyboard, to row 2 and to row 0 again: the
    // values are kept.
    tabs->setFocus();
    QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(tabs->currentIndex(), 0);
    ClickCell(cpu, 2, 1);
    QCOMPARE(F<QSpinBox>("spbEndFrameC")->value(), 5);
    ClickCell(cpu, 0, 1);
    QCOMPARE(F<QSpinBox>("spbStartFrameC")->value(), 10);
    QCOMPARE(F<QSpinBox>("spbEndFrameC")->value(), 20);
    QCOMPARE(F<QSpinBox>("spbFramesPerTaskC")->value(), 2);
    QCOMPARE(cameras->currentText(), QString("topCam"));
    QTest::mouseClick(F<QPushButton>("btnOk"), Qt::LeftButton);
  });
  QCOMPARE(sent.size(), 1);
  QCOMPARE(sent.first().at(1).toMap().value("prerender").type(), QVariant::Bool);

  // The worker holds it all, the rows in their order.
  QVariantMap held;
  QTRY_VERIFY_WITH_TIMEOUT((held = Argument(rig, strScene))
                                   .value("layers").toMap().value("CPU").toList().value(0).toMap()
                                   .value("endFrame") == 20,
                           REPLY_TIMEOUT);
  const QVariantList cpuLayers = held.value("layers").toMap().value("CPU").toList();
  QStringList names;
  for (const QVariant& entry : cpuLayers)
    names.append(entry.toMap().value("layerName").toString());
  QCOMPARE(names, (QStringList{"beauty", "shadow", "fog"}));
  const QVariantMap beauty = cpuLayers.value(0).toMap();
  QCOMPARE(beauty.value("startFrame").toInt(), 10);
  QCOMPARE(beauty.value("framesSubTask").toInt(), 2);
  QCOMPARE(beauty.value("width").toInt(), 1280);
  QCOMPARE(beauty.value("height").toInt(), 720);
  QCOMPARE(beauty.value("selected").toBool(), true);
  QCOMPARE(beauty.value("cameraSelect").toList(), QVariantList{"topCam"});
  QCOMPARE(cpuLayers.value(1).toMap().value("selected").toBool(), false);
  // A row never shown keeps its analysis values.
  QCOMPARE(cpuLayers.value(1).toMap().value("endFrame").toInt(), 25);
  QCOMPARE(cpuLayers.value(1).toMap().value("cameraSelect").toList(), QVariantList{"All"});
  const QVariantMap rs = held.value("layers").toMap().value("GPU").toList().value(0).toMap();
  QCOMPARE(rs.value("customize").toInt(), 1);
  QCOMPARE(rs.value("customizeFrames").toString(), QString("1-9x2,20"));
  QCOMPARE(rs.value("secondFrame").toInt(), 9);
  QCOMPARE(rs.value("width").toInt(), 800);
  QCOMPARE(rs.value("height").toInt(), 600);

  // "Submit": the farm's jobs carry the edits, nothing of the unchecked layer.
  QTest::mouseClick(cell->findChild<QAbstractButton*>("btnSubmitUpload"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!SubmitList(rig).contains(strScene), RUN_WAIT_MS);
  QTRY_COMPARE_WITH_TIMEOUT(Jobs().size(), 2, REPLY_TIMEOUT);
  // One job per kind: the GPU job on the GPU pool.
  QMap<QString, QJsonObject> sentLayers;
  for (const QJsonValue& job : Jobs()) {
    const bool bGpu = JobJson(job).value("nodePool").toString() == "gpu-pool";
    for (const QJsonValue& entry : JobJson(job).value("layers").toArray()) {
      QCOMPARE(entry.toObject().value("renderType").toString() == "redshift", bGpu);
      for (const QString& strName : entry.toObject().value("layerId").toString().split(','))
        sentLayers.insert(strName, entry.toObject());
    }
  }
  QCOMPARE(QStringList(sentLayers.keys()), (QStringList{"beauty", "fog", "rsBeauty"}));
  QCOMPARE(sentLayers.value("beauty").value("imgWidth").toInt(), 1280);
  QCOMPARE(sentLayers.value("beauty").value("cameras").toArray(), QJsonArray{"topCam"});
  QCOMPARE(sentLayers.value("beauty").value("frameSettings").toString(), QString("10-20x1a2"));
  // The expression as the job states it: each part with its frames per task.
  const QJsonObject gpuLayer = sentLayers.value("rsBeauty");
  QCOMPARE(gpuLayer.value("frameSettings").toString(), QString("1-9x2a1,20-20x1a1"));
  QCOMPARE(gpuLayer.value("prerender").toBool(), true);
  QCOMPARE(gpuLayer.value("imgWidth").toInt(), 800);
  QCOMPARE(gpuLayer.value("second_pre_frame").toInt(), 9);
  QCOMPARE(gpuLayer.value("third_pre_frame").toInt(), 20);
}

// Two 3ds Max scenes with two cameras each, held for their arguments after
// their upload: one CPU page with the camera table. On the first a
// customised expression, one camera unchecked and the other resized reach
// the farm's job; on the second range mode sends no expression.
void tst_UploadList::maxArguments()
{
  VNSignInRig rig(m_farm);
  rig.Replace("com.vns.3dsmax_1.0.0",
              QDir::cleanPath(qEnvironmentVariable("VNS_TEST_BIN") + "/../plugins/3dsmax/com.vns.3dsmax_1.0.0"));
  Env env;
  QVERIFY(Prepare(rig, env,
                  {{"vns.account.demo/setargument", true},
                   {"vns.account.demo/set3dsmax", true},
                   {"vns.account.demo/defaultmax", "3dsmax2020"},
                   {"vns.account.demo/s1_maxcpupoolid", "cpu-pool"}}));
  const QByteArray analysis = R"({"result": {"application": "3dsmax2020", "rendTimeType": 3,
      "rendStart": 1, "rendEnd": 10, "renderWidth": 1920, "renderHeight": 1080, "rendOutputFileExtension": "png",
      "cameras": [{"cameraName": "Camera001", "isActive": true}, {"cameraName": "Camera002", "isActive": true}]}})";
  const QString strCity = env.strDriveC + "/max/city.max";
  const QString strPark = env.strDriveC + "/max/park.max";
  for (const QString& strScene : {strCity, strPark})
    QVERIFY(VNWriteFile(strScene, "3ds Max scene " + strScene.toUtf8()) && VNWriteFile(strScene + ".json", analysis));
  QSignalSpy sent(ArgumentDialog(), SIGNAL(setArgument(QString, QVariantMap)));
  Drop({strCity, strPark});

  QWidget* cell = HeldButtons(strCity);
  QVERIFY2(cell, qPrintable(QJsonDocument(QJsonObject::fromVariantMap(SubmitInfo(rig, strCity))).toJson()));
  QCOMPARE(Cell(RowOf(strCity), 2), QString("submit"));
  QCOMPARE(qobject_cast<QProgressBar*>(Uploads()->cellWidget(RowOf(strCity), 3))->value(), 98);
  SetParameters(cell, [&] {
    QCOMPARE(ArgumentForm()->windowTitle(), strCity);
    auto* tabs = F<QTabWidget>("tabSetArgument");
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QString("CPU"));
    QCOMPARE(F<QComboBox>("cmbOutputFmtC")->count(), 14);
    QVERIFY(F<QComboBox>("cmbOutputFmtC")->isEnabled());
    QCOMPARE(F<QComboBox>("cmbOutputFmtC")->currentText(), QString("png"));
    QCOMPARE(F<QLabel>("lblTableTagC")->text(), QString("Cameras"));
    auto* table = F<QTableWidget>("twtTableC");
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->checkState(), Qt::Checked);
    QCOMPARE(table->item(1, 0)->checkState(), Qt::Checked);
    auto* imageSize = F<QWidget>("wgtImageSizeC");
    QVERIFY(!imageSize->isVisible());
    table->item(0, 0)->setCheckState(Qt::Unchecked);
    table->item(1, 0)->setCheckState(Qt::Unchecked);
    QVERIFY(imageSize->isVisible());
    table->item(1, 0)->setCheckState(Qt::Checked);
    QVERIFY(!imageSize->isVisible());
    table->item(1, 1)->setText("1280x720");
    F<QRadioButton>("rabCustomizeFrameC")->click();
    QVERIFY(!F<QSpinBox>("spbStartFrameC")->isEnabled());
    TypeIn(F<QLineEdit>("lneCustomizeFrameC"), "1-9x2,20");
    QCOMPARE(F<QSpinBox>("spbSecondFrameC")->value(), 9);
    VNSaveArtefact(ArgumentForm(), "max-arguments");
    QTest::mouseClick(F<QPushButton>("btnOk"), Qt::LeftButton);
  });
  QCOMPARE(sent.size(), 1);
  QTRY_COMPARE_WITH_TIMEOUT(Argument(rig, strCity).value("customizeFrames").toString(), QString("1-9x2,20"),
                            REPLY_TIMEOUT);
  const QVariantMap city = Argument(rig, strCity);
  QCOMPARE(city.value("customize").toInt(), 1);
  QCOMPARE(city.value("thirdFrame").toInt(), 20);
  QCOMPARE(city.value("cameras").toMap().value("Camera001").toMap(),
           (QVariantMap{{"width", 1920}, {"height", 1080}, {"selected", false}}));
  QCOMPARE(city.value("cameras").toMap().value("Camera002").toMap(),
           (QVariantMap{{"width", 1280}, {"height", 720}, {"selected", true}}));

  cell = HeldButtons(strPark);
  QVERIFY(cell);
  SetParameters(cell, [&] {
    QVERIFY(F<QRadioButton>("rabFrameRangeC")->isChecked());
    TypeIn(F<QSpinBox>("spbEndFrameC"), "6");
    QTest::mouseClick(F<QPushButton>("btnOk"), Qt::LeftButton);
  });
  QCOMPARE(sent.size(), 2);
  QCOMPARE(sent.at(1).at(0).toString(), strPark);
  QVERIFY(!sent.at(1).at(1).toMap().contains("customize"));
  QVERIFY(!sent.at(1).at(1).toMap().contains("customizeFrames"));
  QTRY_COMPARE_WITH_TIMEOUT(Argument(rig, strPark).value("endFrame").toInt(), 6, REPLY_TIMEOUT);
  QCOMPARE(Argument(rig, strPark).value("customize").toInt(), 0);

  for (const QString& strScene : {strCity, strPark}) {
    QTest::mouseClick(HeldButtons(strScene)->findChild<QAbstractButton*>("btnSubmitUpload"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!SubmitList(rig).contains(strScene), RUN_WAIT_MS);
  }
  QTRY_COMPARE_WITH_TIMEOUT(Jobs().size(), 2, REPLY_TIMEOUT);
  QMap<QString, QJsonObject> jobs;
  for (const QJsonValue& job : Jobs())
    jobs.insert(job.toObject().value("job_text").toString().contains("city.max") ? "city" : "park", JobJson(job));
  const QJsonObject cityJob = jobs.value("city");
  const QJsonObject park = jobs.value("park");
  QVERIFY2(!cityJob.isEmpty() && !park.isEmpty(), qPrintable(jobs.keys().join(' ')));
  QCOMPARE(cityJob.value("frameSettings").toString(), QString("1-9x2a1,20-20x1a1"));
  const QJsonArray cameras = cityJob.value("cameras").toArray();
  QCOMPARE(cameras.size(), 1);
  QCOMPARE(cameras.at(0).toObject().value("cameraName").toString(), QString("Camera002"));
  QCOMPARE(cameras.at(0).toObject().value("width").toVariant().toInt(), 1280);
  QCOMPARE(cameras.at(0).toObject().value("height").toVariant().toInt(), 720);
  QCOMPARE(park.value("frameSettings").toString(), QString("1-6x1a1"));
  QCOMPARE(park.value("cameras").toArray().size(), 2);
}

// A scene naming a missing texture, held by the analysis: the warning
// dialog rechecks the file until it is there and lets the upload go on.
void tst_UploadList::analysisWarning()
{
  VNSignInRig rig(m_farm);
  Env env;
  QVERIFY(Prepare(rig, env, {{"vns.account.demo/interruptsubmit", true}}));
  const QString strScene = env.MakeScene("proj/scenes/held.ma", {"proj/tex/here.png"}, {"proj/tex/gone.png"});
  Drop({strScene});
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) >= 0 && Cell(RowOf(strScene), 2) == "Analysis warning", RUN_WAIT_MS);
  int nRow = RowOf(strScene);
  QTRY_VERIFY(!IconPath(nRow).isEmpty());
  QVERIFY(!Uploads()->item(nRow, 5)->icon().isNull());
  // The icon says what a double click on it does.
  QTRY_VERIFY(Uploads()->item(nRow, 5)->toolTip().endsWith("Double click to open the analysis warning"));

  // The menu of a checked row offers no "Continue submit".
  QTest::mouseClick(qobject_cast<QCheckBox*>(Uploads()->cellWidget(nRow, 0)), Qt::LeftButton);
  QMenu* menu = OpenMenu(nRow);
  QVERIFY(menu);
  QTRY_VERIFY(menu->isVisible());
  QVERIFY(!MenuTexts(menu).contains("Continue submit"));
  QVERIFY(MenuTexts(menu).contains("Delete Tasks"));
  menu->close();

  // Cancel sends nothing: the upload stays held.
  DoubleClick(nRow, 5);
  QTRY_VERIFY(AnalysisForm() && AnalysisForm()->isVisible());
  // The file as it is found here, the scene's own path beside it.
  auto* lacked = A<QListWidget>("lwtLackedFiles");
  const QString strGone = env.strDriveC + "/proj/tex/gone.png";
  QCOMPARE(ListTexts(lacked), QStringList{strGone});
  QCOMPARE(lacked->item(0)->toolTip(), QString("C:\\proj\\tex\\gone.png"));
  QCOMPARE(TabTitles(), QStringList{"Lacked Files"});
  VNSaveArtefact(AnalysisForm(), "analysiswarning");
  QTest::mouseClick(A<QAbstractButton>("btnCancel"), Qt::LeftButton);
  QVERIFY(!AnalysisForm()->isVisible());
  QTest::qWait(300);
  QCOMPARE(SubmitInfo(rig, strScene).value("errorCode").toInt(), 9);

  DoubleClick(RowOf(strScene), 5);
  QTRY_VERIFY(AnalysisForm()->isVisible());
  // An edited path goes back to the listed one.
  lacked->item(0)->setText("C:/elsewhere.png");
  QCOMPARE(lacked->item(0)->text(), strGone);
  QTest::mouseClick(A<QAbstractButton>("btnRecheck"), Qt::LeftButton);
  QCOMPARE(ListTexts(lacked), QStringList{strGone});

  QVERIFY(VNWriteFile(env.strDriveC + "/proj/tex/gone.png", "found later"));
  QTest::mouseClick(A<QAbstractButton>("btnRecheck"), Qt::LeftButton);
  QCOMPARE(lacked->count(), 0);
  QCOMPARE(A<QLabel>("lblMessage")->text(), QString("No file(s) lacked, please submit!"));
  VNSaveArtefact(AnalysisForm(), "recheckedall");
  QTest::mouseClick(A<QAbstractButton>("btnSubmit"), Qt::LeftButton);
  QVERIFY(!AnalysisForm()->isVisible());

  QTRY_VERIFY_WITH_TIMEOUT(!SubmitList(rig).contains(strScene), RUN_WAIT_MS);
  QTRY_COMPARE_WITH_TIMEOUT(Jobs().size(), 1, REPLY_TIMEOUT);
  QCOMPARE(VNFileDigest(env.storage.path() + "/proj/tex/gone.png"), VNFileDigest(env.strDriveC + "/proj/tex/gone.png"));
  QCOMPARE(VNFileDigest(env.storage.path() + "/proj/tex/here.png"), VNFileDigest(env.strDriveC + "/proj/tex/here.png"));
}

// The dialog's forms by what the analysis found, shown directly.
void tst_UploadList::analysisDialogForms()
{
  VNSignInRig rig(m_farm);
  QVERIFY(SignedIn(m_farm, rig));
  QVERIFY(AnalysisForm() && AnalysisDialog());
  auto* recheck = A<QAbstractButton>("btnRecheck");
  auto* cancel = A<QAbstractButton>("btnCancel");
  auto* message = A<QLabel>("lblMessage");
  const QString strLayerMessage =
      "Above is the wrong layer of scene, please modify the scene to ensure that the correct rendering.";

  // Layer errors only: one tab, Cancel in Recheck's place.
  QVERIFY(ShowAnalysis("ShowMayaAnalyzeErrorDialog", {{"errorLayer", QStringList{"bad"}}}, "/s/a.ma"));
  QVERIFY(AnalysisForm()->isVisible());
  QCOMPARE(TabTitles(), QStringList{"Layer Error"});
  QCOMPARE(ListTexts(A<QListWidget>("lwtLayerError")), QStringList{"bad"});
  QCOMPARE(message->text(), strLayerMessage);
  QVERIFY(recheck->isHidden());
  QCOMPARE(cancel->pos(), recheck->pos());
  VNSaveArtefact(AnalysisForm(), "layererror");

  // Both: the tabs swap message and buttons.
  QVERIFY(ShowAnalysis("ShowMayaAnalyzeErrorDialog",
                       {{"errorLayer", QStringList{"bad"}}, {"missingFiles", QStringList{"C:/t/x.png"}}}, "/s/a.ma"));
  QCOMPARE(TabTitles(), (QStringList{"Lacked Files", "Layer Error"}));
  QVERIFY(!recheck->isHidden());
  QCOMPARE(cancel->pos(), QPoint(recheck->x() - cancel->width() - 6, recheck->y()));
  A<QTabWidget>("tbwContainer")->setCurrentIndex(1);
  QCOMPARE(message->text(), strLayerMessage);
  QVERIFY(recheck->isHidden());
  QCOMPARE(cancel->pos(), recheck->pos());
  A<QTabWidget>("tbwContainer")->setCurrentIndex(0);
  QVERIFY(!recheck->isHidden());
  QCOMPARE(cancel->pos(), QPoint(recheck->x() - cancel->width() - 6, recheck->y()));
  QTest::mouseClick(A<QAbstractButton>("btnClose"), Qt::LeftButton);
  QVERIFY(!AnalysisForm()->isVisible());

  // Nothing wrong, or maps of the wrong types: the Maya form stays shut.
  QVERIFY(ShowAnalysis("ShowMayaAnalyzeErrorDialog", {}, "/s/a.ma"));
  QVERIFY(!AnalysisForm()->isVisible());
  QVERIFY(ShowAnalysis("ShowMayaAnalyzeErrorDialog",
                       {{"errorLayer", QVariantMap{{"a", 1}}}, {"missingFiles", QVariantMap{{"b", 2}}}}, "/s/a.ma"));
  QVERIFY(!AnalysisForm()->isVisible());

  // The other form: missing files only, shown even when there are none.
  QVERIFY(ShowAnalysis("ShowMaxAnalyzeErrorDialog", {{"missingFiles", QStringList{"C:/m/a.png", "C:/m/b.png"}}},
                       "/s/b.max"));
  QCOMPARE(TabTitles(), QStringList{"Lacked Files"});
  QCOMPARE(ListTexts(A<QListWidget>("lwtLackedFiles")), (QStringList{"C:/m/a.png", "C:/m/b.png"}));
  QVERIFY(!recheck->isHidden());
  QVERIFY(ShowAnalysis("ShowMaxAnalyzeErrorDialog", {{"errorLayer", QStringList{"x"}}}, "/s/c.ass"));
  QVERIFY(AnalysisForm()->isVisible());
  QCOMPARE(TabTitles(), QStringList{"Lacked Files"});
  QCOMPARE(A<QListWidget>("lwtLackedFiles")->count(), 0);
  QTest::mouseClick(cancel, Qt::LeftButton);
  QVERIFY(!AnalysisForm()->isVisible());
}

// 45 held uploads: pages of 20, 20 and 5; the menu needs a checked row;
// check-all marks every row and stays through the refreshes.
void tst_UploadList::pagesAndChecks()
{
  VNSignInRig rig(m_farm);
  Env env;
  QVERIFY(Prepare(rig, env, {{"vns.account.demo/interruptsubmit", true}}));
  QStringList scenes;
  for (int i = 0; i < 45; ++i)
    scenes.append(env.MakeScene(QString("p/s%1.ma").arg(i, 2, 10, QChar('0')), {}, {"p/gone.png"}));
  Drop(scenes);
  QTRY_COMPARE_WITH_TIMEOUT(SubmitList(rig).size(), 45, REPLY_TIMEOUT);
  QTRY_COMPARE_WITH_TIMEOUT(Uploads()->rowCount(), 20, REPLY_TIMEOUT);
  const QStringList ids = SubmitList(rig);
  for (int nRow = 0; nRow < 20; ++nRow)
    QCOMPARE(Uploads()->item(nRow, 0)->data(Qt::UserRole).toString(), ids.at(nRow));

  // No checked row: the menu opens for the row it is asked on.
  QMenu* menu = Window()->findChild<QMenu*>("menuSubmit");
  QVERIFY(menu);
  OpenMenu(0);
  QTRY_VERIFY(menu->isVisible());
  menu->close();

  auto* checkAll = Tabs()->findChild<QCheckBox*>("chkCheckAll");
  QVERIFY(checkAll);
  QTest::mouseClick(checkAll, Qt::LeftButton);
  const auto allChecked = [] {
    for (int nRow = 0; nRow < Uploads()->rowCount(); ++nRow) {
      auto* box = qobject_cast<QCheckBox*>(Uploads()->cellWidget(nRow, 0));
      if (!box || !box->isChecked())
        return false;
    }
    return Uploads()->rowCount() > 0;
  };
  QVERIFY(allChecked());
  // Across the refreshes that show a row of the page settling. The uploads
  // analyse and pack one at a time, in no fixed order: waiting for one
  // given row could mean waiting for all 45.
  const auto anySettled = [] {
    for (int nRow = 0; nRow < Uploads()->rowCount(); ++nRow) {
      if (Cell(nRow, 2) == "Analysis warning")
        return true;
    }
    return false;
  };
  QTRY_VERIFY_WITH_TIMEOUT(anySettled(), RUN_WAIT_MS);
  QVERIFY(allChecked());
  OpenMenu(0);
  QTRY_VERIFY(menu->isVisible());
  menu->close();

  for (const auto& page : {qMakePair(2, 20), qMakePair(3, 5), qMakePair(1, 20)}) {
    QMetaObject::invokeMethod(Window(), "FillSubmitList", Q_ARG(int, page.first));
    QCOMPARE(Uploads()->rowCount(), page.second);
    QCOMPARE(Uploads()->item(0, 0)->data(Qt::UserRole).toString(), ids.at((page.first - 1) * 20));
  }
  VNSaveArtefact(MainWindow(), "heldpage");
}

// A failing 7z, the scene limit and the render core's prompts.
void tst_UploadList::failuresAndPrompts()
{
  VNSignInRig rig(m_farm);
  Env env;
  QVERIFY(Prepare(rig, env, {}, {{"vns.general/maxscenecount", 5}}, "#!/bin/sh\necho 'archive broken' >&2\nexit 2\n"));
  const QString strScene = env.MakeScene("f/broken.ma", {"f/t.png"});
  Drop({strScene});
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) >= 0 && Cell(RowOf(strScene), 2) == "compress failed", RUN_WAIT_MS);
  const int nRow = RowOf(strScene);
  QTRY_VERIFY(!IconPath(nRow).isEmpty());
  const QString strError = Uploads()->item(nRow, 5)->toolTip();
  QVERIFY(!strError.isEmpty());
  QCOMPARE(Uploads()->item(nRow, 2)->toolTip(), strError);
  // Cut short, the state shows whole on hover, before the error.
  Uploads()->horizontalHeader()->resizeSection(2, 24);
  QCOMPARE(HoverTip(Uploads(), nRow, 2), "compress failed\n" + strError);
  VNSaveArtefact(MainWindow(), "compressfailed");
  {
    BoxClicker clicker("btnMessageBox_1");
    DoubleClick(nRow, 5);
    QTRY_COMPARE(clicker.texts.size(), 1);
    QVERIFY2(clicker.texts.first().contains(strError), qPrintable(clicker.texts.first()));
  }

  // Five uploads at most: the sixth drop is refused with a message.
  QStringList more;
  for (int i = 0; i < 5; ++i)
    more.append(env.MakeScene(QString("f/more%1.ma").arg(i), {"f/t.png"}));
  {
    BoxClicker clicker("btnMessageBox_1");
    Drop(more);
    QTRY_VERIFY_WITH_TIMEOUT(!clicker.texts.isEmpty(), REPLY_TIMEOUT);
    QVERIFY2(clicker.texts.first().contains("Exceed maximum scene count"), qPrintable(clicker.texts.first()));
  }
  QVERIFY(SubmitList(rig).size() <= 5);

  // Failed files for two uploads: one prompt each, the smaller id first.
  QObject* core = Core(rig);
  QSignalSpy retried(core, SIGNAL(uploadRetryOption(QString, bool)));
  {
    BoxClicker clicker("btnMessageBox_2");
    QMetaObject::invokeMethod(core, "failFile", Q_ARG(QString, "/z/second.ma"), Q_ARG(QStringList, QStringList{"C:/b.png"}));
    QMetaObject::invokeMethod(core, "failFile", Q_ARG(QString, "/a/first.ma"),
                              Q_ARG(QStringList, (QStringList{"C:/a1.png", "C:/a2.png"})));
    QTRY_COMPARE_WITH_TIMEOUT(retried.size(), 2, REPLY_TIMEOUT);
    QCOMPARE(retried.at(0), (QVariantList{"/a/first.ma", true}));
    QCOMPARE(retried.at(1), (QVariantList{"/z/second.ma", true}));
    QCOMPARE(clicker.texts.size(), 2);
    QVERIFY2(clicker.texts.at(0).contains("C:/a1.png\nC:/a2.png"), qPrintable(clicker.texts.at(0)));
    QVERIFY(clicker.texts.at(0).contains("Retry uploading?Failed to upload files:"));
  }
  // A closed prompt answers nothing.
  {
    BoxCloser closer;
    QMetaObject::invokeMethod(core, "failFile", Q_ARG(QString, "/c/third.ma"), Q_ARG(QStringList, QStringList{"C:/c.png"}));
    QTRY_COMPARE_WITH_TIMEOUT(closer.nClosed, 1, REPLY_TIMEOUT);
    QTest::qWait(300);
    QCOMPARE(retried.size(), 2);
  }
  QSignalSpy lacked(core, SIGNAL(lackTextureOption(QString, bool)));
  {
    BoxClicker clicker("btnMessageBox_1");
    QMetaObject::invokeMethod(core, "lackedTexture", Q_ARG(QString, "/d/tex.ma"), Q_ARG(QStringList, QStringList{"C:/d.png"}));
    QTRY_COMPARE_WITH_TIMEOUT(lacked.size(), 1, REPLY_TIMEOUT);
    QCOMPARE(lacked.at(0), (QVariantList{"/d/tex.ma", false}));
    QVERIFY2(clicker.texts.first().contains("Continue next step? Below files are missing:C:/d.png"),
             qPrintable(clicker.texts.first()));
  }
}

// Tab 1 acts on live uploads only through its menu's "Delete Tasks": it asks
// first, "Cancel" leaves the uploads and the checks alone, "Ok" stops the
// checked ones and forgets them while the others go on to their jobs.
void tst_UploadList::operations()
{
  VNSignInRig rig(m_farm);
  Env env;
  // Slow enough that the uploads are still running while the menu acts on them.
  env.ftp.SetThrottle(64 * 1024);
  QVERIFY(Prepare(rig, env));
  const QString strKept = env.MakeScene("ops/kept.ma", {"ops/k.png"}, {}, 256 * 1024);
  const QString strGone = env.MakeScene("ops/gone.ma", {"ops/g.png"}, {}, 8 * 1024 * 1024);
  Drop({strGone, strKept});
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strGone) >= 0 && Cell(RowOf(strGone), 2) == "upload", RUN_WAIT_MS);
  QSettings users(rig.UsersFile(), QSettings::IniFormat);
  const QString strRecord = "demo.s1.scenefile/" + VNSceneRecord::Key(strGone);
  QVERIFY(users.contains(strRecord));

  QMenu* menu = Window()->findChild<QMenu*>("menuSubmit");
  QAction* deleteTasks = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text() == QLatin1String("Delete Tasks"))
      deleteTasks = action;
  }
  QVERIFY(deleteTasks);
  auto* checkAll = Tabs()->findChild<QCheckBox*>("chkCheckAll");
  const auto checked = [] {
    QStringList ids;
    for (int nRow = 0; nRow < Uploads()->rowCount(); ++nRow) {
      auto* box = qobject_cast<QCheckBox*>(Uploads()->cellWidget(nRow, 0));
      if (box && box->isChecked())
        ids.append(Uploads()->item(nRow, 0)->data(Qt::UserRole).toString());
    }
    return ids;
  };

  struct Step
  {
    const char* what;
    const char* button;
    QStringList remaining;
  };
  const QList<Step> steps{{"Cancel keeps both uploads", "btnMessageBox_1", {strGone, strKept}},
                          {"Ok stops and forgets the checked upload", "btnMessageBox_2", {strKept}}};
  for (const Step& step : steps) {
    const int nRow = RowOf(strGone);
    QVERIFY2(nRow >= 0, step.what);
    if (checked().isEmpty())
      QTest::mouseClick(Uploads()->viewport(), Qt::LeftButton, Qt::NoModifier,
                        Uploads()->visualItemRect(Uploads()->item(nRow, 2)).center());
    QCOMPARE(checked(), QStringList{strGone});
    OpenMenu(nRow);
    QTRY_VERIFY(menu->isVisible());
    BoxClicker clicker(step.button);
    deleteTasks->trigger();
    menu->close();
    QCOMPARE(clicker.texts.size(), 1);
    // The question names the upload by its scene's file name.
    QCOMPARE(clicker.texts.first().section('|', 0, 0), QStringLiteral("Delete task gone.ma?"));
    // A "no" changes no selection; "Ok" uses it up.
    QTRY_VERIFY2(checked() == (step.remaining.contains(strGone) ? QStringList{strGone} : QStringList()), step.what);
    if (!step.remaining.contains(strGone))
      QVERIFY(!checkAll->isChecked());
    QTRY_COMPARE(SubmitList(rig).contains(strGone), step.remaining.contains(strGone));
    QTRY_COMPARE(RowOf(strGone) >= 0, step.remaining.contains(strGone));
    QVERIFY2(RowOf(strKept) >= 0 || !SubmitList(rig).contains(strKept), step.what);
  }
  users.sync();
  QVERIFY(!users.contains(strRecord));
  VNSaveArtefact(MainWindow(), "deleted-upload");

  // The other upload goes on to its job; the stopped one never gets there.
  QTRY_VERIFY_WITH_TIMEOUT(!SubmitList(rig).contains(strKept), RUN_WAIT_MS);
  QTRY_COMPARE_WITH_TIMEOUT(Jobs().size(), 1, REPLY_TIMEOUT);
  QCOMPARE(VNFileDigest(env.storage.path() + "/ops/kept.ma"), VNFileDigest(strKept));
  // The window rebuilds its page once for every row that ended in one pass.
  QTRY_COMPARE(Uploads()->rowCount(), 0);
  QVERIFY(!QFileInfo::exists(env.storage.path() + "/ops/gone.ma"));
}

void tst_UploadList::menuActsOnCheckedOrOwnRow_data()
{
  QTest::addColumn<QString>("strEntry");
  QTest::addColumn<QList<int>>("checked"); // scenes, by their index
  QTest::addColumn<QList<int>>("actedOn"); // the menu opens on scene 1
  for (const char* entry : {"Continue submit", "Delete Tasks"}) {
    QTest::addRow("%s, own row checked", entry) << entry << QList<int>{1, 2} << QList<int>{1, 2};
    QTest::addRow("%s, another row checked", entry) << entry << QList<int>{2} << QList<int>{1};
    QTest::addRow("%s, nothing checked", entry) << entry << QList<int>() << QList<int>{1};
  }
}

// An entry of the upload menu opened on a checked row acts on every checked
// upload; opened on one that is not checked, on that upload alone, and the
// checked ones stay checked.
void tst_UploadList::menuActsOnCheckedOrOwnRow()
{
  QFETCH(QString, strEntry);
  QFETCH(QList<int>, checked);
  QFETCH(QList<int>, actedOn);
  VNSignInRig rig(m_farm);
  Env env;
  QVERIFY(Prepare(rig, env, {{"vns.account.demo/interruptsubmit", true}}));
  QStringList scenes;
  for (int i = 0; i < 3; ++i)
    scenes.append(env.MakeScene(QString("m/s%1.ma").arg(i), {}, {"m/gone.png"}));
  Drop(scenes);
  // Held at the analysis's warning, where they wait for the user.
  const auto held = [&] {
    for (const QString& strScene : scenes) {
      if (RowOf(strScene) < 0 || Cell(RowOf(strScene), 2) != "Analysis warning")
        return false;
    }
    return true;
  };
  QTRY_VERIFY_WITH_TIMEOUT(held(), RUN_WAIT_MS);
  for (int i : checked) {
    auto* box = qobject_cast<QCheckBox*>(Uploads()->cellWidget(RowOf(scenes.at(i)), 0));
    QVERIFY(box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
  }
  QObject* core = Core(rig);
  QSignalSpy submitted(core, SIGNAL(submit(QString)));
  QSignalSpy paused(core, SIGNAL(pauseSubmit(QString)));
  QMenu* menu = OpenMenu(RowOf(scenes.at(1)));
  QTRY_VERIFY(menu->isVisible());
  QAction* action = nullptr;
  for (QAction* candidate : menu->findChildren<QAction*>()) {
    if (candidate->text() == strEntry)
      action = candidate;
  }
  QVERIFY(action);
  {
    BoxClicker ok("btnMessageBox_2");
    action->trigger();
    menu->close();
    QCOMPARE(ok.texts.size(), strEntry == QLatin1String("Delete Tasks") ? 1 : 0);
  }
  QStringList expected;
  for (int i : actedOn)
    expected.append(scenes.at(i));
  expected.sort();
  QStringList ids;
  for (const QList<QVariant>& call : qAsConst(strEntry == QLatin1String("Delete Tasks") ? paused : submitted))
    ids.append(call.first().toString());
  ids.sort();
  QCOMPARE(ids, expected);
  QCOMPARE(submitted.size() + paused.size(), expected.size());
  for (int i : checked) {
    if (actedOn.contains(i))
      continue;
    const auto stillChecked = [&] {
      auto* box = qobject_cast<QCheckBox*>(Uploads()->cellWidget(RowOf(scenes.at(i)), 0));
      return box && box->isChecked();
    };
    QVERIFY(stillChecked());
  }
}

// A double click on an upload and what is typed then change no cell.
void tst_UploadList::listIsReadOnly()
{
  VNSignInRig rig(m_farm);
  Env env;
  QVERIFY(Prepare(rig, env, {{"vns.account.demo/interruptsubmit", true}}));
  const QString strScene = env.MakeScene("r/read.ma", {}, {"r/gone.png"});
  Drop({strScene});
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) >= 0 && Cell(RowOf(strScene), 2) == "Analysis warning", RUN_WAIT_MS);
  const QStringList texts = CellTexts(Uploads());
  for (const int nColumn : {1, 4}) {
    DoubleClickAndType(Uploads(), RowOf(strScene), nColumn, "typed over");
    QCOMPARE(CellTexts(Uploads()), texts);
    QVERIFY(!Uploads()->viewport()->findChild<QLineEdit*>());
  }
}

// Signing out through the account menu, as a user does, pauses the live
// upload: its transfer ends on the server part-way and no more bytes come,
// its record stays for the account's next session, and the next account's
// sign-in does not set it going again.
void tst_UploadList::signOutPausesUploads()
{
  const QJsonArray accounts{QJsonObject{{"username", "demo"}, {"password", "demo"}},
                            QJsonObject{{"username", "ann"}, {"password", "pw-Ann1"}}};
  QVERIFY(m_farm.Reset(QJsonObject{{"accounts", accounts}}));
  VNSignInRig rig(m_farm);
  Env env;
  // Slow enough that the upload is still running at the sign-out.
  env.ftp.SetThrottle(64 * 1024);
  QVERIFY(Prepare(rig, env));
  const QString strScene = env.MakeScene("away/shot.ma", {"away/t.png"}, {}, 8 * 1024 * 1024);
  const auto stored = [&env] {
    qint64 nBytes = 0;
    for (QDirIterator it(env.storage.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
      it.next();
      nBytes += it.fileInfo().size();
    }
    return nBytes;
  };
  // Transfers the server ended: completed=0 part-way, completed=1 whole.
  const auto ended = [&env](const char* szCompleted) {
    return env.ftp.Log().count(QRegularExpression(QStringLiteral("(STOR|APPE) \\S+ completed=") + szCompleted));
  };
  Drop({strScene});
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) >= 0 && Cell(RowOf(strScene), 2) == "upload", RUN_WAIT_MS);
  const qint64 nStarted = stored();
  QTRY_VERIFY_WITH_TIMEOUT(stored() > nStarted, REPLY_TIMEOUT);
  QSettings users(rig.UsersFile(), QSettings::IniFormat);
  const QString strRecord = "demo.s1.scenefile/" + VNSceneRecord::Key(strScene);
  QVERIFY(users.contains(strRecord));
  const int nWhole = ended("1");

  QWidget* form = MainWindow();
  QTest::mouseClick(W<QLabel>("lblUserName"), Qt::LeftButton);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  QVERIFY(menu && menu == AccountMenu());
  QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(AccountAction()).center());
  QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), REPLY_TIMEOUT);
  QWidget* signIn = Form();
  QTRY_VERIFY(signIn && signIn->isVisible());
  QTRY_COMPARE_WITH_TIMEOUT(ended("0"), 1, REPLY_TIMEOUT);
  QTRY_VERIFY(!SubmitList(rig).contains(strScene));
  const qint64 nPaused = stored();
  users.sync();
  QVERIFY(users.contains(strRecord));

  QVERIFY(TypeOtherAccount(signIn, "ann", "pw-Ann1"));
  QTRY_VERIFY_WITH_TIMEOUT(form->isVisible() && !signIn->isVisible(), REPLY_TIMEOUT);
  QTRY_COMPARE_WITH_TIMEOUT(W<QLabel>("lblUserName")->text(), QStringLiteral("ann"), REPLY_TIMEOUT);
  // The next account's upload tab, without the paused upload's row.
  Tabs()->setCurrentIndex(1);
  VNSaveArtefact(MainWindow(), "signed-out-upload-paused");
  // Nothing announces an upload that does not start: a few of the render
  // core's passes (400 ms each here) go by before the last look.
  QTest::qWait(1500);
  QVERIFY(!SubmitList(rig).contains(strScene));
  QCOMPARE(RowOf(strScene), -1);
  QCOMPARE(stored(), nPaused);
  QCOMPARE(ended("0"), 1);
  QCOMPARE(ended("1"), nWhole);
  users.sync();
  QVERIFY(users.contains(strRecord));
}

// A submit whose answer never came leaves the row waiting, not failed: it
// says so in the window's language, and says too when the service's job
// list cannot be read.
namespace {

// The built languages in the program folder, and English installed as the
// host installs the language of the last run; at the end the forms' own
// language again, for the tests after this one.
class EnglishStart
{
public:
  explicit EnglishStart(VNSignInRig& rig) : m_rig(rig)
  {
    for (const char* qm : {"vns_en.qm", "vns_zh.qm", "zh_CN.qm"}) {
      if (!QFile::copy(qEnvironmentVariable("VNS_BUILD_BIN") + "/Lang/" + qm,
                       rig.Framework().ProgramFolder() + "/Lang/" + qm))
        return;
    }
    m_bReady = m_host.load(rig.Framework().ProgramFolder() + "/Lang/vns_en.qm") &&
               QCoreApplication::installTranslator(&m_host);
  }
  ~EnglishStart()
  {
    if (auto* loader = m_rig.Framework().Service<VNUiLoaderInterface>("VNUiLoaderInterface"))
      loader->SetLanguage(QString());
    QCoreApplication::removeTranslator(&m_host);
  }
  bool Ready() const { return m_bReady; }

private:
  VNSignInRig& m_rig;
  QTranslator m_host;
  bool m_bReady = false;
};

} // namespace

void tst_UploadList::unconfirmedSubmitRow()
{
  VNSignInRig rig(m_farm);
  Env env;
  EnglishStart start(rig);
  QVERIFY(start.Ready());
  QVERIFY(Prepare(rig, env, {},
                  {{"vns.web/requesttimeout", "3"}, {"vns.submit/confirmseconds", "300"},
                   {"vns.submit/searchseconds", "0.5"}}));
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/submit"}, {"mode", "silent"}, {"hold_ms", 20000}, {"times", 1}}));
  const QString strScene = env.MakeScene("u/lost.ma", {"u/t.png"});
  // The window as it opens on a laptop's 1366 x 768 screen, in the font
  // the program folder ships.
  QVERIFY(UseShippedFont());
  MainWindow()->resize(1058, 600);
  QMetaObject::invokeMethod(Window(), "AdjustPageButtons");
  Drop({strScene});
  // A few words in the cell, shown whole; the whole notice in its tool tip.
  const QString strWaiting = "Waiting for the service to confirm the submission";
  const auto notice = [&] { return Uploads()->item(RowOf(strScene), 5)->toolTip(); };
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) >= 0 && notice() == strWaiting, RUN_WAIT_MS);
  const QStringList english{"Awaiting confirmation", strWaiting};
  const QStringList chinese{QString::fromUtf8("等待确认"), QString::fromUtf8("正在等待服务器确认提交")};
  for (int nSwitch = 0; nSwitch < 3; ++nSwitch) {
    const QStringList& expected = nSwitch == 1 ? chinese : english;
    if (nSwitch > 0)
      QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
    QTRY_COMPARE(Cell(RowOf(strScene), 5), expected.first());
    QCOMPARE(notice(), expected.last());
    QCOMPARE(Cell(RowOf(strScene), 2), expected == english ? QString("submit") : QString::fromUtf8("提交"));
    QVERIFY(IconPath(RowOf(strScene)).isEmpty());
    QCoreApplication::processEvents();
    Uploads()->doItemsLayout();
    VNSaveArtefact(MainWindow(), expected == english ? "unconfirmed-en" : "unconfirmed-zh");
    QVERIFY2(!CutCells(Uploads()).contains(QString("%1:5").arg(RowOf(strScene))),
             qPrintable(QString::number(Uploads()->columnWidth(5))));
  }

  // The scene's path gives way in its folders, its file name whole as long
  // as the column holds it after "…/"; the whole path in its tool tip.
  const int nRow = RowOf(strScene);
  for (const QString& strShown : {QChar(0x2026) + QString("/lost.ma"), strScene.left(4) + QChar(0x2026) + "/lost.ma"}) {
    Uploads()->horizontalHeader()->resizeSection(4, TextNeed(Uploads(), strShown));
    QVERIFY2(CutFileNames(Uploads()).isEmpty(), qPrintable(CutFileNames(Uploads()).join(", ")));
    QCOMPARE(Uploads()->item(nRow, 4)->toolTip(), strScene);
  }
  // With room to spare, the folders show in part, from the path's start.
  QVERIFY2(CellDrawnText(Uploads(), nRow, 4).startsWith('/'), qPrintable(CellDrawnText(Uploads(), nRow, 4)));
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/list"}, {"mode", "http"}, {"status", 500}}));
  QTRY_COMPARE_WITH_TIMEOUT(notice(), strWaiting + "; its job list cannot be read now", RUN_WAIT_MS);
  QCOMPARE(Cell(RowOf(strScene), 5), english.first());
  VNSaveArtefact(MainWindow(), "unconfirmed-nolist");
  // Made narrower by the user, the cut cells show their whole texts on hover.
  for (int nColumn = 0; nColumn < Uploads()->columnCount(); ++nColumn)
    Uploads()->horizontalHeader()->resizeSection(nColumn, 40);
  QVERIFY(!CutCells(Uploads()).isEmpty());
  QVERIFY2(CutWithoutWholeTip(Uploads()).isEmpty(), qPrintable(CutWithoutWholeTip(Uploads()).join(", ")));
  QCOMPARE(SubmitInfo(rig, strScene).value("errorCode").toInt(), 0);
  QCOMPARE(m_farm.Requests("/api/job/submit").size(), 1);
  QVERIFY(m_farm.ClearFaults());
}

// A submission that no job answers within its bound fails, its message
// naming the bound in the form its number asks for in the window's
// language, in the row's tool tip as in the box the row opens: one minute,
// not "1 minutes".
void tst_UploadList::unconfirmedBoundInItsUnit()
{
  VNSignInRig rig(m_farm);
  Env env;
  EnglishStart start(rig);
  QVERIFY(start.Ready());
  QVERIFY(Prepare(rig, env, {},
                  {{"vns.web/requesttimeout", "3"}, {"vns.submit/confirmseconds", "1"},
                   {"vns.submit/searchseconds", "0.5"}}));
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/submit"}, {"mode", "silent"}, {"hold_ms", 20000}, {"times", 1}}));
  const QString strScene = env.MakeScene("b/bound.ma", {"b/t.png"});
  QVERIFY(UseShippedFont());
  MainWindow()->resize(1058, 600);
  QMetaObject::invokeMethod(Window(), "AdjustPageButtons");
  Drop({strScene});
  const auto warning = [&] { return RowOf(strScene) >= 0 ? Uploads()->item(RowOf(strScene), 5)->toolTip() : QString(); };
  QTRY_VERIFY_WITH_TIMEOUT(warning().startsWith("Submit failed! The service did not confirm"), RUN_WAIT_MS);
  const auto messageOfTheRow = [&]() {
    BoxClicker clicker("btnMessageBox_1");
    DoubleClick(RowOf(strScene), 5);
    return QTest::qWaitFor([&] { return !clicker.texts.isEmpty(); }, REPLY_TIMEOUT) ? clicker.texts.first() : QString();
  };
  struct Language
  {
    QString strBound;  // how the message names the bound
    QString strWrong;  // what it must not say
    const char* name;
  };
  const QList<Language> languages{{"found within 1 minute. ", "minutes", "en"},
                                  {QString::fromUtf8("1 分钟内没有找到"), "minute", "zh"}};
  for (const Language& language : languages) {
    if (language.name != languages.first().name)
      QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
    QTRY_VERIFY2(warning().contains(language.strBound), qPrintable(warning()));
    QVERIFY2(!warning().contains(language.strWrong), qPrintable(warning()));
    const QString strBox = messageOfTheRow();
    QVERIFY2(strBox.contains(language.strBound) && !strBox.contains(language.strWrong), qPrintable(strBox));
    VNSaveArtefact(MainWindow(), QStringLiteral("unconfirmed-bound-%1").arg(language.name));
    // Longer bounds, as the built language files give their forms.
    for (int nMinutes : {1, 2, 5}) {
      const QString strShown = QCoreApplication::translate("VNSubmit", "%n minute(s)", nullptr, nMinutes);
      const QString strExpected = language.strWrong == QLatin1String("minutes")
                                      ? QStringLiteral("%1 minute%2").arg(nMinutes).arg(nMinutes == 1 ? "" : "s")
                                      : QString::fromUtf8("%1 分钟").arg(nMinutes);
      QCOMPARE(strShown, strExpected);
    }
  }
  QVERIFY(m_farm.ClearFaults());
}

// A scene deleted while its submission's answer was due, then dropped again:
// the job made meanwhile is taken as its submission, and the row says so as
// done, not failed: its state "Submitted", no warning icon, its bar full,
// and the box it opens titled as a notice, in both languages and on a
// laptop's screen and a full-HD one.
void tst_UploadList::jobsInRowIsNoFailure()
{
  VNSignInRig rig(m_farm);
  Env env;
  EnglishStart start(rig);
  QVERIFY(start.Ready());
  QVERIFY(Prepare(rig, env, {}, {{"vns.submit/searchseconds", "0.5"}}));
  QVERIFY(m_farm.AddFault(
      QJsonObject{{"path", "/api/job/submit"}, {"mode", "delay"}, {"hold_reply_ms", 2000}, {"times", 1}}));
  const QString strScene = env.MakeScene("j/taken.ma", {"j/t.png"});
  QVERIFY(UseShippedFont());
  Drop({strScene});
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/submit").size(), 1, RUN_WAIT_MS);
  {
    QMenu* menu = OpenMenu(RowOf(strScene));
    QAction* deleteTasks = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->text() == QLatin1String("Delete Tasks"))
        deleteTasks = action;
    }
    QVERIFY(deleteTasks);
    BoxClicker clicker("btnMessageBox_2");
    deleteTasks->trigger();
    menu->close();
    QTRY_COMPARE(clicker.texts.size(), 1);
  }
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) < 0, RUN_WAIT_MS);
  QTRY_COMPARE_WITH_TIMEOUT(Jobs().size(), 1, RUN_WAIT_MS);
  // The answer reached a worker that is gone.
  QTRY_VERIFY_WITH_TIMEOUT(m_farm.State().value("held_replies").toArray().isEmpty(), RUN_WAIT_MS);
  Drop({strScene});
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) >= 0 && SubmitInfo(rig, strScene).value("jobsIn").toBool() &&
                               SubmitInfo(rig, strScene).value("errorCode").toInt() != 0,
                           RUN_WAIT_MS);
  struct Language
  {
    QString strState;
    QString strTitle;
    QString strWarning;
    const char* name;
  };
  const QList<Language> languages{{"Submitted", "Information", "Warning", "en"},
                                  {QString::fromUtf8("已提交"), QString::fromUtf8("提示"), QString::fromUtf8("警告"), "zh"}};
  for (const Language& language : languages) {
    if (language.name != languages.first().name)
      QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
    for (const QSize& size : {QSize(1058, 600), QSize(1420, 810)}) {
      MainWindow()->resize(size);
      QMetaObject::invokeMethod(Window(), "AdjustPageButtons");
      QTRY_COMPARE_WITH_TIMEOUT(Cell(RowOf(strScene), 2), language.strState, REPLY_TIMEOUT);
      const int nRow = RowOf(strScene);
      QVERIFY2(IconPath(nRow).isEmpty() && Uploads()->item(nRow, 5)->icon().isNull(), qPrintable(IconPath(nRow)));
      auto* bar = qobject_cast<QProgressBar*>(Uploads()->cellWidget(nRow, 3));
      QVERIFY(bar);
      QCOMPARE(bar->value(), 100);
      // The notice's text stays on the row, to be read on hover.
      QVERIFY(!Uploads()->item(nRow, 5)->toolTip().isEmpty());
      QCoreApplication::processEvents();
      Uploads()->doItemsLayout();
      VNSaveArtefact(MainWindow(), QStringLiteral("jobs-in-%1-%2x%3").arg(language.name).arg(size.width()).arg(size.height()));
    }
    QString strTitle;
    QStringList labels;
    WhenShown box("VNMessageboxForm", [&](QWidget* window) {
      QVERIFY(QTest::qWaitForWindowExposed(window));
      strTitle = window->windowTitle();
      for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty())
          labels << label->text();
      }
      VNSaveArtefact(window, QStringLiteral("jobs-in-box-%1").arg(language.name));
      window->findChild<QAbstractButton*>("btnMessageBox_1")->click();
    });
    DoubleClick(RowOf(strScene), 5);
    QTRY_VERIFY(box.bDone);
    QCOMPARE(strTitle, language.strTitle);
    QVERIFY2(!labels.contains(language.strWarning), qPrintable(labels.join(" | ")));
  }
  QCOMPARE(m_farm.Requests("/api/job/submit").size(), 1);
}

// A scene held for its analysis's findings, met in English and switched to
// Chinese and back: its state and the first line of its warning's tool tip
// follow the window's language; the state and the start time show whole
// while the scene's long path gives way.
void tst_UploadList::warningFollowsTheLanguage()
{
  VNSignInRig rig(m_farm);
  Env env;
  EnglishStart start(rig);
  QVERIFY(start.Ready());
  // The widths of the program folder's font, as the window draws with it.
  QVERIFY(UseShippedFont());
  QVERIFY(Prepare(rig, env, {{"vns.account.demo/interruptsubmit", true}}));
  const QString strScene = env.MakeScene("projects/commercial_2026/sequence_040/shots/shot_0410/scenes/held.ma",
                                         {"proj/tex/here.png"}, {"proj/tex/gone.png"});
  Drop({strScene});
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) >= 0 && !IconPath(RowOf(strScene)).isEmpty(), RUN_WAIT_MS);
  auto firstLine = [&] { return Uploads()->item(RowOf(strScene), 5)->toolTip().section('\n', 0, 0); };
  const QStringList english{"Analysis warning", "This scene has errors!"};
  const QStringList chinese{QString::fromUtf8("分析警告"), QString::fromUtf8("该场景有错误！")};
  const QList<QStringList> languages{english, chinese, english};
  QStringList cut;
  for (int nSwitch = 0; nSwitch < languages.size(); ++nSwitch) {
    const QStringList& expected = languages.at(nSwitch);
    if (nSwitch > 0)
      QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
    QTRY_COMPARE(Cell(RowOf(strScene), 2), expected.first());
    QTRY_COMPARE(firstLine(), expected.last());
    VNSaveArtefact(MainWindow(), expected == chinese ? "warning-zh" : "warning-en");
    for (const QString& strCell : CutCells(Uploads())) {
      if (!strCell.endsWith(":4"))
        cut << strCell + ' ' + Uploads()->item(0, strCell.section(':', 1).toInt())->text();
    }
  }
  QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
}

// A dropped scene whose file name is listed is not added, and one message
// says so for the whole drop: the first few scenes held back, each with the
// listed scene in its way, and the count of all, in the window's language.
void tst_UploadList::listedNamesHeldBack()
{
  VNSignInRig rig(m_farm);
  Env env;
  EnglishStart start(rig);
  QVERIFY(start.Ready());
  // The listed scene waits at its analysis warning for the user.
  QVERIFY(Prepare(rig, env, {{"vns.account.demo/interruptsubmit", true}}));
  const auto scene = [&env](const QString& strRelative) {
    return env.MakeScene(strRelative, {"tex/a.png"}, {"tex/gone.png"});
  };
  const QString strListed = scene("shot010/main.ma");
  Drop({strListed});
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strListed) >= 0, RUN_WAIT_MS);
  const QStringList held{scene("shot020/main.ma"), scene("shot030/main.ma"), scene("shot040/main.ma"),
                         scene("shot050/main.ma")};
  const QString strOther = scene("shot020/other.ma");
  {
    BoxClicker clicker("btnMessageBox_1");
    Drop(held + QStringList{strListed, strOther});
    QTRY_VERIFY_WITH_TIMEOUT(RowOf(strOther) >= 0 && !clicker.texts.isEmpty(), REPLY_TIMEOUT);
    QCOMPARE(clicker.texts.first().section('|', 0, 0),
             QStringList({"Not added, as the list already holds a scene of the same file name:",
                          held.at(0) + " (listed: " + strListed + ")", held.at(1) + " (listed: " + strListed + ")",
                          held.at(2) + " (listed: " + strListed + ")", "and 2 more (5 in all)"})
                 .join('\n'));
    VNSaveArtefact(MainWindow(), "heldback-en");
    QCOMPARE(clicker.texts.size(), 1);
  }
  QCOMPARE(SubmitList(rig), (QStringList{strListed, strOther}));

  QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
  {
    BoxClicker clicker("btnMessageBox_1");
    Drop({strListed});
    QTRY_VERIFY_WITH_TIMEOUT(!clicker.texts.isEmpty(), REPLY_TIMEOUT);
    QCOMPARE(clicker.texts.first().section('|', 0, 0),
             QString::fromUtf8("以下场景未添加，因为列表中已有同名场景：\n%1（已在列表中）").arg(strListed));
  }
  // The message still open as the language changes back is worded anew.
  Drop({strListed});
  QWidget* box = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT((box = TopLevel("VNMessageboxForm")) && box->isVisible(), REPLY_TIMEOUT);
  auto* message = Child<QTextEdit>(box, "txtMessage");
  QTRY_VERIFY(message->toPlainText().startsWith(QString::fromUtf8("以下场景未添加")));
  QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
  QTRY_COMPARE(message->toPlainText(),
               "Not added, as the list already holds a scene of the same file name:\n" + strListed +
                 " (listed already)");
  VNSaveArtefact(box, "heldback-switched-en");
  QTest::mouseClick(Child<QAbstractButton>(box, "btnMessageBox_1"), Qt::LeftButton);
  QTRY_VERIFY(!box->isVisible());
}

// A refused row's "Continue submit", clicked as a hurried user does, sends
// the kind once: while its listing is out the row says so and takes no
// further click. A listing that fails for a whole bound says that nothing
// was sent, and the message box of the row's warning shows what the row says
// at that moment, not what it said when its mark came up.
void tst_UploadList::continueSubmitTakenOnce()
{
  VNSignInRig rig(m_farm);
  Env env;
  EnglishStart start(rig);
  QVERIFY(start.Ready());
  QVERIFY(Prepare(rig, env, {},
                  {{"vns.web/requesttimeout", "3"}, {"vns.submit/confirmseconds", "4"},
                   {"vns.submit/searchseconds", "0.5"}}));
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/submit"}, {"mode", "ret"}, {"ret", 500}, {"times", 1}}));
  const QString strScene = env.MakeScene("c/again.ma", {"c/t.png"});
  // The window as it opens on a laptop's 1366 x 768 screen, in the font
  // the program folder ships.
  QVERIFY(UseShippedFont());
  MainWindow()->resize(1058, 600);
  QMetaObject::invokeMethod(Window(), "AdjustPageButtons");
  Drop({strScene});
  const auto warning = [&] { return Uploads()->item(RowOf(strScene), 5)->toolTip(); };
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) >= 0 && warning() == "Submit failed!", RUN_WAIT_MS);
  auto clickContinue = [&]() {
    QMenu* menu = OpenMenu(RowOf(strScene));
    QAction* action = nullptr;
    for (QAction* candidate : menu->actions()) {
      if (candidate->text() == "Continue submit")
        action = candidate;
    }
    QVERIFY(action);
    action->trigger();
    menu->close();
  };
  auto messageOfTheRow = [&]() {
    BoxClicker clicker("btnMessageBox_1");
    DoubleClick(RowOf(strScene), 5);
    return QTest::qWaitFor([&] { return !clicker.texts.isEmpty(); }, REPLY_TIMEOUT) ? clicker.texts.first() : QString();
  };
  QCOMPARE(messageOfTheRow(), QString("Submit failed!"));

  // The service's job list fails from the click on, for longer than the bound.
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/list"}, {"mode", "http"}, {"status", 500}}));
  clickContinue();
  QTRY_VERIFY_WITH_TIMEOUT(Cell(RowOf(strScene), 5) == "Awaiting the job list" ||
                             Cell(RowOf(strScene), 5) == "Checking jobs",
                           RUN_WAIT_MS);
  // What the row waits for is a state: it shows whole in either language,
  // the scene's path giving way in its folders.
  const QStringList queued{"Awaiting the job list", "Checking jobs", QString::fromUtf8("等待作业列表"),
                           QString::fromUtf8("核对作业中")};
  // English, Chinese, then English again for the rest of the test.
  for (int nSwitch = 0; nSwitch < 3; ++nSwitch) {
    if (nSwitch > 0) {
      QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(queued.mid(nSwitch == 1 ? 2 : 0, 2).contains(Cell(RowOf(strScene), 5)), REPLY_TIMEOUT);
    }
    if (nSwitch == 2)
      break;
    QCoreApplication::processEvents();
    Uploads()->doItemsLayout();
    VNSaveArtefact(MainWindow(), nSwitch == 0 ? "continue-queued-en" : "continue-queued-zh");
    QVERIFY2(!CutCells(Uploads()).contains(QString("%1:5").arg(RowOf(strScene))),
             qPrintable(Cell(RowOf(strScene), 5) + " in " + QString::number(Uploads()->columnWidth(5)) + " px"));
    QVERIFY2(CutFileNames(Uploads()).isEmpty(), qPrintable(CutFileNames(Uploads()).join(", ")));
  }
  clickContinue();
  const QString strNothingSent = "Submit failed! The service's job list could not be read, so nothing was sent. Choose \"Continue submit\" to try again, or delete the row";
  QTRY_COMPARE_WITH_TIMEOUT(warning(), strNothingSent, RUN_WAIT_MS);
  QCOMPARE(m_farm.Requests("/api/job/submit").size(), 1);
  QCOMPARE(messageOfTheRow(), strNothingSent);
  VNSaveArtefact(MainWindow(), "continue-nothing-sent-en");

  // Three hurried clicks while the listing is slow: one send.
  QVERIFY(m_farm.ClearFaults());
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/list"}, {"mode", "delay"}, {"delay_ms", 1500}, {"times", 1}}));
  for (int nClick = 0; nClick < 3; ++nClick) {
    clickContinue();
    QTest::qWait(200);
  }
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) < 0, RUN_WAIT_MS);
  QCOMPARE(m_farm.Requests("/api/job/submit").size(), 2);
  int nJobs = 0;
  for (const QJsonValue& job : m_farm.State().value("jobs").toArray())
    nJobs += job.toObject().value("job_name").toString() == "again" ? 1 : 0;
  QCOMPARE(nJobs, 1);
}

// Rows a start brought back from their records and left at rest, deleted a
// page at a time as the user does it (check all, "Delete Tasks", "Ok"):
// every row goes, the records of the failed, unconfirmed and damaged ones
// stay on disk marked deleted (a damaged one with its text whole), the
// others go, and nothing is searched or sent afterwards.
void tst_UploadList::deleteRestoredRows()
{
  enum Kind { Failed, Unconfirmed, Damaged, NotSent, Refused, KINDS };
  const int nScenes = 60;
  const auto kindOf = [](int i) { return Kind(i % KINDS); };
  const QString strGroup = "demo.s1.scenefile/";
  VNSignInRig rig(m_farm);
  Env env;
  QStringList scenes;
  QVariantHash users;
  QHash<QString, QString> damaged;
  for (int i = 0; i < nScenes; ++i) {
    const QString strScene = env.MakeScene(QString("restored/r%1.ma").arg(i, 2, 10, QChar('0')), {"restored/t.png"});
    scenes.append(strScene);
    VNSubmitExchange exchange;
    exchange.mapOrigin.insert("kind", "drop");
    if (kindOf(i) != NotSent) {
      exchange.strJobName = QFileInfo(strScene).completeBaseName();
      VNSubmitExchange::Kind& kind = exchange["CPU"];
      kind.nSend = 1;
      kind.nSentMs = QDateTime::currentMSecsSinceEpoch() - 60000;
      kind.sltLayers = QStringList{"defaultRenderLayer"};
      kind.state = kindOf(i) == Refused       ? VNSubmitExchange::Refused
                   : kindOf(i) == Unconfirmed ? VNSubmitExchange::Unconfirmed
                                              : VNSubmitExchange::Failed;
    }
    QString strRecord = exchange.ToRecord();
    // Cut short, as a full disk leaves a record.
    if (kindOf(i) == Damaged) {
      strRecord = strRecord.left(strRecord.size() / 2);
      damaged.insert(strScene, strRecord);
    }
    users.insert(strGroup + VNSceneRecord::Key(strScene), strRecord);
  }
  // No analyser of the account's Maya version: a scene with nothing sent
  // stops at its analysis and waits for the user.
  users.insert("vns.account.demo/defaultmaya", "Maya2099");
  QVERIFY(Prepare(rig, env, users, {{"vns.submit/confirmseconds", "600"}, {"vns.submit/searchseconds", "0.5"}}));
  // The restored rows take their turns quickly.
  QVERIFY(QMetaObject::invokeMethod(Core(rig), "SetTimings", Qt::DirectConnection, Q_ARG(int, 20), Q_ARG(int, 200),
                                    Q_ARG(int, 100), Q_ARG(int, 20000)));
  const auto atRest = [&] {
    const QStringList listed = SubmitList(rig);
    for (const QString& strId : listed) {
      const QVariantMap entry = SubmitInfo(rig, strId);
      if (entry.value("errorCode").toInt() == 0 && entry.value("notice").toString().isEmpty())
        return false;
    }
    return listed.size() == nScenes;
  };
  QTRY_VERIFY_WITH_TIMEOUT(atRest(), RUN_WAIT_MS);
  QTRY_COMPARE_WITH_TIMEOUT(Tabs()->currentIndex(), 1, REPLY_TIMEOUT);
  // The unconfirmed rows are being searched for.
  QTRY_VERIFY_WITH_TIMEOUT(!m_farm.Requests("/api/job/list").isEmpty(), REPLY_TIMEOUT);

  QMenu* menu = Window()->findChild<QMenu*>("menuSubmit");
  auto* checkAll = Tabs()->findChild<QCheckBox*>("chkCheckAll");
  QVERIFY(menu && checkAll);
  QAction* deleteTasks = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text() == QLatin1String("Delete Tasks"))
      deleteTasks = action;
  }
  QVERIFY(deleteTasks);
  // The page shows the first rows listed, none of those deleted before.
  const auto shownIds = [] {
    QStringList ids;
    for (int nRow = 0; nRow < Uploads()->rowCount(); ++nRow)
      ids.append(Uploads()->item(nRow, 0)->data(Qt::UserRole).toString());
    return ids;
  };
  for (int nRound = 0; nRound < nScenes / 20 && Uploads()->rowCount() > 0; ++nRound) {
    const int nListed = SubmitList(rig).size();
    const int nPage = Uploads()->rowCount();
    QCOMPARE(shownIds(), SubmitList(rig).mid(0, 20));
    QVERIFY(!checkAll->isChecked());
    QTest::mouseClick(checkAll, Qt::LeftButton);
    // Opened on a checked row, the entry acts on every checked row.
    OpenMenu(0);
    BoxClicker clicker("btnMessageBox_2");
    deleteTasks->trigger();
    menu->close();
    QTRY_COMPARE(clicker.texts.size(), 1);
    QVERIFY2(clicker.texts.first().startsWith(QString("Delete these %1 tasks").arg(nPage)),
             qPrintable(clicker.texts.first()));
    QTRY_COMPARE(SubmitList(rig).size(), nListed - nPage);
    QTRY_COMPARE(shownIds(), SubmitList(rig).mid(0, 20));
  }
  QCOMPARE(SubmitList(rig), QStringList());
  QCOMPARE(Uploads()->rowCount(), 0);

  // The file as saved: a QSettings of the file itself would share the
  // settings service's object, and see writes not saved yet.
  QTemporaryDir copies;
  QStringList wrong;
  const auto recordsOnDisk = [&] {
    wrong.clear();
    const QString strCopy = copies.filePath("users.ini");
    QFile::remove(strCopy);
    if (!QFile::copy(rig.UsersFile(), strCopy))
      return false;
    QSettings saved(strCopy, QSettings::IniFormat);
    for (int i = 0; i < nScenes; ++i) {
      const QString& strScene = scenes.at(i);
      const QVariant varRecord = saved.value(strGroup + VNSceneRecord::Key(strScene));
      VNSubmitExchange::Reading reading = VNSubmitExchange::Whole;
      const VNSubmitExchange exchange = VNSubmitExchange::FromRecord(varRecord, &reading);
      bool bRight = false;
      switch (kindOf(i)) {
      case Failed:
      case Unconfirmed:
        bRight = reading == VNSubmitExchange::Whole && exchange.mapOrigin.value("deleted").toBool() &&
                 exchange.KindsIn(kindOf(i) == Failed ? VNSubmitExchange::Failed : VNSubmitExchange::Unconfirmed) ==
                     QStringList{"CPU"};
        break;
      case Damaged:
        bRight = reading == VNSubmitExchange::Damaged && exchange.mapOrigin.value("deleted").toBool() &&
                 exchange.salvage.strText == damaged.value(strScene);
        break;
      case NotSent:
      case Refused:
        bRight = !varRecord.isValid();
        break;
      case KINDS:
        break;
      }
      if (!bRight)
        wrong << QString("%1 (kind %2): %3").arg(QFileInfo(strScene).fileName()).arg(int(kindOf(i))).arg(varRecord.toString());
    }
    return wrong.isEmpty();
  };
  QTRY_VERIFY2_WITH_TIMEOUT(recordsOnDisk(), qPrintable(wrong.join("\n")), REPLY_TIMEOUT);

  // Nothing is searched for or sent any more: a few search intervals (half
  // a second here) go by before the last look.
  const int nSearches = m_farm.Requests("/api/job/list").size();
  QTest::qWait(1500);
  QCOMPARE(m_farm.Requests("/api/job/list").size(), nSearches);
  QCOMPARE(m_farm.Requests("/api/job/submit").size(), 0);
  QCOMPARE(SubmitList(rig), QStringList());
}

namespace {

// The window's size on a laptop's 1366 x 768 screen and on a full-HD one.
const QList<QSize> SCREEN_WINDOWS{QSize(1058, 600), QSize(1420, 810)};

void ShowAtSize(const QSize& size)
{
  MainWindow()->resize(size);
  QMetaObject::invokeMethod(Window(), "AdjustPageButtons");
  QCoreApplication::processEvents();
  Uploads()->doItemsLayout();
}

QString SizeName(const QSize& size)
{
  return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Pictures of the window on a laptop's and a full-HD screen, in English,
// then in Chinese; the window is in English again after them.
void SaveInBothLanguages(const QString& strName)
{
  for (const char* language : {"en", "zh"}) {
    if (QLatin1String(language) == QLatin1String("zh"))
      QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
    for (const QSize& size : SCREEN_WINDOWS) {
      ShowAtSize(size);
      VNSaveArtefact(MainWindow(), QStringLiteral("%1-%2-%3").arg(strName, SizeName(size), language));
    }
  }
  QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
}

} // namespace

// A drop's submit that the service leaves unanswered shows the loading
// indicator, but the window stays usable: a click changes the tab and a
// right click opens a row's menu. A request the user gave (a stop) takes
// the clicks while it is out, and gives them back with its answer while the
// submit still waits.
void tst_UploadList::backgroundSubmitLeavesTheWindowUsable()
{
  VNSignInRig rig(m_farm);
  Env env;
  EnglishStart start(rig);
  QVERIFY(start.Ready());
  QVERIFY(Prepare(rig, env, {}, {{"vns.web/requesttimeout", "120"}, {"vns.submit/confirmseconds", "300"}}));
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/submit"}, {"mode", "silent"}, {"hold_ms", 110000}, {"times", 1}}));
  const QString strScene = env.MakeScene("w/waiting.ma", {"w/t.png"});
  Drop({strScene});
  auto* loading = W<QWidget>("wgtLoading");
  QTRY_VERIFY_WITH_TIMEOUT(m_farm.Requests("/api/job/submit").size() == 1 && loading->isVisible(), RUN_WAIT_MS);
  QTRY_VERIFY(RowOf(strScene) >= 0);
  QTabBar* bar = Tabs()->tabBar();
  const auto tab = [bar](int nTab) { return bar->tabRect(nTab).center(); };
  QVERIFY(ReachedByClick(bar, tab(0)));
  ClickOnScreen(bar, tab(0));
  QCOMPARE(Tabs()->currentIndex(), 0);
  const QStringList firsts{"My Render", QString::fromUtf8("我的渲染"), "My Render"};
  for (int nSwitch = 0; nSwitch < firsts.size(); ++nSwitch) {
    if (nSwitch > 0)
      QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
    QTRY_COMPARE(Tabs()->tabText(0), firsts.at(nSwitch));
    for (const QSize& size : SCREEN_WINDOWS) {
      ShowAtSize(size);
      if (nSwitch < 2)
        VNSaveArtefact(MainWindow(), QStringLiteral("submit-waits-usable-%1-%2").arg(SizeName(size), nSwitch ? "zh" : "en"));
    }
  }
  ClickOnScreen(bar, tab(1));
  QCOMPARE(Tabs()->currentIndex(), 1);
  QTRY_VERIFY(RowOf(strScene) >= 0);
  {
    WhenShown menu("menuSubmit", [](QWidget* shown) { shown->close(); });
    ClickOnScreen(Uploads()->viewport(), Uploads()->visualItemRect(Uploads()->item(RowOf(strScene), 2)).center(),
                  Qt::RightButton);
    QTRY_VERIFY(menu.bDone);
  }
  QVERIFY(loading->isVisible());

  // A stop the user gave, its answer held back: the overlay takes the click.
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/stop"}, {"mode", "delay"}, {"delay_ms", 8000}, {"times", 1}}));
  auto* web = rig.Framework().Service<VNCommunicationInterface>("VNCommunicationInterface");
  QVariant instance;
  QCOMPARE(web->CreateInstance(instance, rig.Framework().Properties()), int(VN_RET_OK));
  VNThreadSignalSpy stopped(web, SIGNAL(StopJobResponse(int, QVariantMap)));
  BoxClicker ok("btnMessageBox_1");
  web->StopJobs(instance, VNParameters{{"username", "demo"}, {"token", "none"}, {"id[0]", "1"}});
  QTRY_VERIFY_WITH_TIMEOUT(!ReachedByClick(bar, tab(0)), REPLY_TIMEOUT);
  ClickOnScreen(bar, tab(0));
  QCOMPARE(Tabs()->currentIndex(), 1);
  QCOMPARE(stopped.Count(), 0);
  VNSaveArtefact(MainWindow(), "user-request-blocks");
  QVERIFY(VNWaitForSignal(stopped, REPLY_TIMEOUT));
  QTRY_VERIFY(ReachedByClick(bar, tab(0)));
  ClickOnScreen(bar, tab(0));
  QCOMPARE(Tabs()->currentIndex(), 0);
  QVERIFY(loading->isVisible());
  QCOMPARE(m_farm.Requests("/api/job/submit").size(), 1);
}

namespace {

// The submits the service was sent for a scene of that name.
int SubmitsOf(const QJsonArray& requests, const QString& strName)
{
  int nCount = 0;
  for (const QJsonValue& request : requests)
    nCount += request.toObject().value("fields").toObject().value("job").toString().contains(strName) ? 1 : 0;
  return nCount;
}

} // namespace

// While the submission's search waits for a candidate job's details that
// the service never gives, the window stays usable in either language: a
// click on a view's tab changes the view at once, and "Continue submit"
// given on another row sends that row's scene again meanwhile.
void tst_UploadList::searchDetailsLeaveTheWindowUsable()
{
  VNSignInRig rig(m_farm);
  Env env;
  EnglishStart start(rig);
  QVERIFY(start.Ready());
  QVERIFY(Prepare(rig, env, {},
                  {{"vns.web/requesttimeout", "120"}, {"vns.submit/confirmseconds", "300"},
                   {"vns.submit/searchseconds", "0.5"}}));
  // The row to continue later: its submit is refused.
  QVERIFY(m_farm.AddFault(QJsonObject{
      {"path", "/api/job/submit"}, {"mode", "ret"}, {"ret", 500}, {"times", 1}, {"body_contains", "againscene"}}));
  const QString strAgain = env.MakeScene("a/againscene.ma", {"a/t.png"});
  Drop({strAgain});
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strAgain) >= 0 && Uploads()->item(RowOf(strAgain), 5)->toolTip() == "Submit failed!",
                           RUN_WAIT_MS);
  // The other scene's job is made but the answer names none: the search
  // lists the jobs and asks for the new one's details, never answered.
  const QJsonObject noJob{{"ret", 200},
                          {"msg", "success"},
                          {"data", QJsonObject{{"isEnough", true}, {"isBeyond", false}, {"job", QJsonArray()}}}};
  QVERIFY(m_farm.AddFault(QJsonObject{
      {"path", "/api/job/submit"}, {"mode", "after"}, {"times", 1}, {"body_contains", "heldscene"}, {"body", noJob}}));
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/info"}, {"mode", "silent"}, {"hold_ms", 110000}, {"times", 1}}));
  const QString strHeld = env.MakeScene("h/heldscene.ma", {"h/t.png"});
  Drop({strHeld});
  auto* loading = W<QWidget>("wgtLoading");
  QTRY_VERIFY_WITH_TIMEOUT(m_farm.Requests("/api/job/info").size() == 1 && loading->isVisible(), RUN_WAIT_MS);

  QTabBar* bar = Tabs()->tabBar();
  const auto tab = [bar](int nTab) { return bar->tabRect(nTab).center(); };
  const QStringList firsts{"My Render", QString::fromUtf8("我的渲染"), "My Render"};
  for (int nSwitch = 0; nSwitch < firsts.size(); ++nSwitch) {
    if (nSwitch > 0)
      QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
    QTRY_COMPARE(Tabs()->tabText(0), firsts.at(nSwitch));
    for (int nTab : {0, 2, 1}) {
      QVERIFY2(ReachedByClick(bar, tab(nTab)), qPrintable(QString::number(nTab)));
      ClickOnScreen(bar, tab(nTab));
      QCOMPARE(Tabs()->currentIndex(), nTab);
    }
    for (const QSize& size : SCREEN_WINDOWS) {
      ShowAtSize(size);
      if (nSwitch < 2)
        VNSaveArtefact(MainWindow(), QStringLiteral("details-wait-usable-%1-%2").arg(SizeName(size), nSwitch ? "zh" : "en"));
    }
  }
  QTRY_VERIFY(RowOf(strAgain) >= 0);
  {
    WhenShown menu("menuSubmit", [](QWidget* shown) { ClickAction(shown, "Continue submit"); });
    ClickOnScreen(Uploads()->viewport(), Uploads()->visualItemRect(Uploads()->item(RowOf(strAgain), 2)).center(),
                  Qt::RightButton);
    QTRY_VERIFY(menu.bDone);
  }
  QTRY_COMPARE_WITH_TIMEOUT(SubmitsOf(m_farm.Requests("/api/job/submit"), "againscene"), 2, REPLY_TIMEOUT);
  // The details are still awaited all the while.
  QVERIFY(loading->isVisible());
  QCOMPARE(m_farm.Requests("/api/job/info").size(), 1);
  QCOMPARE(SubmitsOf(m_farm.Requests("/api/job/submit"), "heldscene"), 1);
}

// Six submits the service leaves unanswered leave a connection for the
// user's commands: a page of My Render and a pause, clicked meanwhile,
// reach the service long before any of the submits' answers.
void tst_UploadList::userCommandsPassHeldSubmits()
{
  // Jobs enough for a second page of My Render.
  QJsonArray jobs;
  for (int i = 0; i < 25; ++i) {
    jobs.append(QJsonObject{{"job_id", QString::number(20001 + i)},
                            {"job_increasement", QString::number(i + 1)},
                            {"job_name", QStringLiteral("listed_%1").arg(i)},
                            {"job_submit_time", "2026-01-01 10:00:00"},
                            {"job_status", 1}});
  }
  QVERIFY(m_farm.Reset(QJsonObject{{"accounts", QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}}}},
                                   {"jobs", jobs}}));
  VNSignInRig rig(m_farm);
  Env env;
  EnglishStart start(rig);
  QVERIFY(start.Ready());
  QVERIFY(Prepare(rig, env, {}, {{"vns.web/requesttimeout", "120"}, {"vns.submit/confirmseconds", "300"}}));
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/submit"}, {"mode", "silent"}, {"hold_ms", 110000}}));
  QStringList scenes;
  for (int i = 0; i < 6; ++i)
    scenes << env.MakeScene(QStringLiteral("s%1/held_%1.ma").arg(i), {QStringLiteral("s%1/t.png").arg(i)});
  Drop(scenes);
  // Every row at its submit, the service holding those it was sent.
  const auto submitting = [&] {
    int nRows = 0;
    for (const QString& strScene : scenes)
      nRows += RowOf(strScene) >= 0 && Cell(RowOf(strScene), 2) == "submit" ? 1 : 0;
    return nRows;
  };
  QTRY_VERIFY_WITH_TIMEOUT(submitting() == scenes.size() && m_farm.Requests("/api/job/submit").size() >= 4,
                           RUN_WAIT_MS);

  QTabBar* bar = Tabs()->tabBar();
  QVERIFY(ReachedByClick(bar, bar->tabRect(0).center()));
  ClickOnScreen(bar, bar->tabRect(0).center());
  QCOMPARE(Tabs()->currentIndex(), 0);
  auto* jobList = W<QTableWidget>("twtMyRender");
  QTRY_COMPARE_WITH_TIMEOUT(jobList->rowCount(), 20, REPLY_TIMEOUT);
  QVERIFY(m_farm.ClearRequests());
  auto* pageTwo = W<QAbstractButton>("btnPageTwo");
  QTRY_VERIFY(pageTwo->isVisible() && ReachedByClick(pageTwo, pageTwo->rect().center()));
  ClickOnScreen(pageTwo, pageTwo->rect().center());
  const auto pages = [this] {
    QStringList asked;
    for (const QJsonValue& request : m_farm.Requests("/api/job/list"))
      asked << request.toObject().value("fields").toObject().value("page").toString();
    return asked;
  };
  QTRY_VERIFY_WITH_TIMEOUT(pages().contains("2"), REPLY_TIMEOUT);
  QTRY_COMPARE_WITH_TIMEOUT(jobList->rowCount(), 5, REPLY_TIMEOUT);
  auto* box = qobject_cast<QCheckBox*>(jobList->cellWidget(0, 0));
  QVERIFY(box);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
  QVERIFY(box->isChecked());
  auto* pause = W<QAbstractButton>("btnPause");
  QTRY_VERIFY(ReachedByClick(pause, pause->rect().center()));
  ClickOnScreen(pause, pause->rect().center());
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/stop").size(), 1, REPLY_TIMEOUT);
  QCOMPARE(m_farm.Requests("/api/job/stop").first().toObject().value("fields").toObject().value("id[0]").toString(),
           box->property("id").toString());
  SaveInBothLanguages("commands-pass-held-submits");
}

// The scene's name beside a row's check box: whole where its column holds
// it, else cut at its end with "…", the whole name in the box's tool tip;
// so in the window on a laptop's and a full-HD screen in both languages,
// and in a column narrower than the name.
void tst_UploadList::namesCutEndWithAnEllipsis()
{
  VNSignInRig rig(m_farm);
  Env env;
  EnglishStart start(rig);
  QVERIFY(start.Ready());
  QVERIFY(UseShippedFont());
  QVERIFY(Prepare(rig, env));
  const QString strScene = env.MakeScene("n/garden.0001.ma", {"n/t.png"});
  Drop({strScene});
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) >= 0, RUN_WAIT_MS);
  const QString strName = "garden.0001";
  const auto box = [&] { return qobject_cast<QCheckBox*>(Uploads()->cellWidget(RowOf(strScene), 0)); };
  const auto drawn = [&] {
    QString strText;
    for (const DrawnText& text : DrawnTexts(box()))
      strText += text.strText;
    return strText;
  };
  QVERIFY(box());
  for (const char* language : {"en", "zh"}) {
    if (QLatin1String(language) == QLatin1String("zh"))
      QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
    for (const QSize& size : SCREEN_WINDOWS) {
      ShowAtSize(size);
      VNSaveArtefact(MainWindow(), QStringLiteral("name-cut-%1-%2").arg(SizeName(size), language));
      // Fitted, the column holds the name.
      QCOMPARE(drawn(), strName);
      // A column narrower than the name, as a user may drag it; the box
      // takes the cell's width at once (a refresh of the row's state may
      // fit the columns again meanwhile).
      const int nWide = Uploads()->columnWidth(0);
      const int nNarrow = box()->sizeHint().width() * 2 / 3;
      Uploads()->horizontalHeader()->resizeSection(0, nNarrow);
      QCoreApplication::processEvents();
      box()->resize(nNarrow - 1, box()->height());
      const QString strCut = drawn();
      VNSaveArtefact(MainWindow(), QStringLiteral("name-cut-narrow-%1-%2").arg(SizeName(size), language));
      QVERIFY2(strCut.endsWith(QChar(0x2026)) && strCut.size() > 1 && strName.startsWith(strCut.chopped(1)),
               qPrintable(strCut));
      QCOMPARE(box()->toolTip(), strName);
      QCOMPARE(box()->text(), strName);
      Uploads()->horizontalHeader()->resizeSection(0, nWide);
    }
  }
  QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
}

// The 300 rows a sign-in brings back from their records, the most the list
// takes, come back whole and in their order, a few at a time: the window's
// events are handled between them (a timer of the window's thread sees the
// list part filled).
void tst_UploadList::restoredRowsComeBackInTurns()
{
  const int nScenes = 300;
  const QString strGroup = "demo.s1.scenefile/";
  VNSignInRig rig(m_farm);
  Env env;
  QStringList scenes;
  QVariantHash users;
  for (int i = 0; i < nScenes; ++i) {
    const QString strScene = env.MakeScene(QString("restored/r%1.ma").arg(i, 3, 10, QChar('0')), {"restored/t.png"});
    scenes.append(strScene);
    VNSubmitExchange exchange;
    exchange.mapOrigin.insert("kind", "drop");
    users.insert(strGroup + VNSceneRecord::Key(strScene), exchange.ToRecord());
  }
  // No analyser of the account's Maya version: a restored scene stops at
  // its analysis.
  users.insert("vns.account.demo/defaultmaya", "Maya2099");
  // What the list holds each time the window's thread gets a turn, from the
  // start on: the restore comes a few seconds after the sign-in.
  QList<int> seen{0};
  QTimer probe;
  probe.setInterval(1);
  connect(&probe, &QTimer::timeout, [&] {
    auto* core = rig.Framework().Service<VNRenderCoreInterface>("VNRenderCoreInterface");
    const int nCount = core ? core->GetSubmitCount() : 0;
    if (seen.last() != nCount)
      seen.append(nCount);
  });
  probe.start();
  QVERIFY(Prepare(rig, env, users));
  QTRY_COMPARE_WITH_TIMEOUT(seen.last(), nScenes, RUN_WAIT_MS);
  probe.stop();
  QVERIFY2(seen.size() > 2, qPrintable(QString("counts seen: %1").arg(seen.size())));
  QStringList sorted = scenes;
  sorted.sort();
  QCOMPARE(SubmitList(rig), sorted);
  QTRY_COMPARE_WITH_TIMEOUT(Tabs()->currentIndex(), 1, REPLY_TIMEOUT);
  QTRY_COMPARE(Uploads()->rowCount(), 20);
  for (int nRow = 0; nRow < 20; ++nRow) {
    QCOMPARE(Uploads()->item(nRow, 0)->data(Qt::UserRole).toString(), sorted.at(nRow));
    QCOMPARE(Cell(nRow, 4), sorted.at(nRow));
    QCOMPARE(qobject_cast<QCheckBox*>(Uploads()->cellWidget(nRow, 0))->text(), QFileInfo(sorted.at(nRow)).completeBaseName());
  }
  SaveInBothLanguages("restored-300");
}

// Rows in mixed stages at a laptop's and a full-HD window, in both
// languages: one waits for the service's confirmation, one compresses (its
// 7z held until the end), one waits for the compress gate. The scenes'
// folders give way first, then the states' words, each whole in its tool
// tip; the file names stay whole.
void tst_UploadList::mixedStagesKeepTheFileName()
{
  VNSignInRig rig(m_farm);
  Env env;
  EnglishStart start(rig);
  QVERIFY(start.Ready());
  QVERIFY(UseShippedFont());
  const QByteArray sevenZip = "#!/bin/sh\n"
                              "n=0\n"
                              "case \"$*\" in *_held_*)\n"
                              "  while [ ! -e \"$0.go\" ] && [ $n -lt 1800 ]; do sleep 0.1; n=$((n+1)); done ;;\n"
                              "esac\n"
                              "exec /usr/bin/7z \"$@\"\n";
  QVERIFY(Prepare(rig, env, {},
                  {{"vns.web/requesttimeout", "3"}, {"vns.submit/confirmseconds", "300"},
                   {"vns.submit/searchseconds", "0.5"}},
                  sevenZip));
  const auto release = qScopeGuard([&env] { VNWriteFile(env.strRoot + "/7z.go", QByteArray()); });
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/submit"}, {"mode", "silent"}, {"hold_ms", 20000}, {"times", 1}}));
  const QString strFolder = "projects/commercial_2026/sequence_040/shots/";
  const QString strSent = env.MakeScene(strFolder + "shot_0410/scenes/shot_0410_lighting_v012.ma", {"t/a.png"});
  const QString strHeld = env.MakeScene(strFolder + "shot_0420/scenes/shot_0420_held_v007.ma", {"t/b.png"});
  const QString strQueued = env.MakeScene(strFolder + "shot_0430/scenes/shot_0430_comp_v003.ma", {"t/c.png"});
  Drop({strSent});
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strSent) >= 0 && Cell(RowOf(strSent), 5) == "Awaiting confirmation", RUN_WAIT_MS);
  Drop({strHeld});
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strHeld) >= 0 && Cell(RowOf(strHeld), 2) == "compress", RUN_WAIT_MS);
  Drop({strQueued});
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strQueued) >= 0 && Cell(RowOf(strQueued), 2) == "Waiting for compress",
                           RUN_WAIT_MS);
  for (const char* language : {"en", "zh"}) {
    if (QLatin1String(language) == QLatin1String("zh")) {
      QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
      QTRY_COMPARE(Cell(RowOf(strQueued), 2), QString::fromUtf8("等待压缩"));
      QTRY_COMPARE(Cell(RowOf(strSent), 5), QString::fromUtf8("等待确认"));
    }
    for (const QSize& size : SCREEN_WINDOWS) {
      ShowAtSize(size);
      VNSaveArtefact(MainWindow(), QStringLiteral("mixed-stages-%1-%2").arg(SizeName(size), language));
      const QString strWhere = SizeName(size) + " " + language + ": ";
      for (const QString& strScene : {strSent, strHeld, strQueued}) {
        const QString strDrawn = CellDrawnText(Uploads(), RowOf(strScene), 4);
        QVERIFY2(strDrawn.endsWith('/' + QFileInfo(strScene).fileName()), qPrintable(strWhere + strDrawn));
      }
      QVERIFY2(CutWithoutWholeTip(Uploads()).isEmpty(), qPrintable(strWhere + CutWithoutWholeTip(Uploads()).join(", ")));
    }
  }
  QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
}

namespace {

// Signs out as the user does, through the account menu; the sign-in window
// once it shows in the main window's place, else nullptr.
QWidget* SignOutThroughTheMenu()
{
  QTest::mouseClick(W<QLabel>("lblUserName"), Qt::LeftButton);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (!menu || menu != AccountMenu())
    return nullptr;
  QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(AccountAction()).center());
  QWidget* signIn = nullptr;
  const bool bShown =
    QTest::qWaitFor([&] { return (signIn = Form()) && signIn->isVisible() && !MainWindow()->isVisible(); }, REPLY_TIMEOUT);
  return bShown ? signIn : nullptr;
}

} // namespace

// Four submits the service holds fill the client's own lane; a scene with a
// CPU and a GPU layer gets the last place for its CPU submit, its GPU one
// waits in the client. The user signs out and in again: the row brought
// back says the GPU submission was never sent, in either language, and
// "Continue submit" on it sends that kind once.
void tst_UploadList::signOutLeavesWaitingSubmitUnsent()
{
  VNSignInRig rig(m_farm);
  Env env;
  EnglishStart start(rig);
  QVERIFY(start.Ready());
  QVERIFY(UseShippedFont());
  QVERIFY(Prepare(rig, env, {{"vns.account.demo/s1_mayagpupoolid", "gpu-pool"}},
                  {{"vns.web/requesttimeout", "120"}, {"vns.submit/confirmseconds", "20"},
                   {"vns.submit/searchseconds", "0.5"}}));
  // The jobs are made, their answers held until the rules are cleared.
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/submit"}, {"mode", "delay"}, {"hold_reply_ms", 110000},
                                      {"until_cleared", true}, {"times", 4}}));
  QStringList lane;
  for (const char* name : {"lane_a", "lane_b", "lane_c"})
    lane << env.MakeScene(QStringLiteral("lane/%1.ma").arg(name), {"lane/t.png"});
  const QString strScene = env.MakeScene("kinds/twokinds.ma", {"kinds/t.png"});
  const auto layer = [](const char* name, const char* renderer) {
    return QJsonObject{{"renderable", true}, {"layerName", name}, {"renderer", renderer}, {"imageFormat", "exr"},
                       {"startFrame", 1},    {"endFrame", 2},    {"width", 64},        {"height", 32}};
  };
  QVERIFY(VNWriteFile(strScene + ".json",
                      QJsonDocument(QJsonObject{{"result", QJsonObject{{"renderLayers", QJsonArray{layer("beauty", "arnold"),
                                                                                                  layer("fx", "redshift")}}}}})
                          .toJson()));
  // The submits whose job description holds the text, and the jobs of a
  // scene on the service: its GPU job renders with redshift.
  const auto submits = [this](const QString& strText) {
    int nCount = 0;
    for (const QJsonValue& request : m_farm.Requests("/api/job/submit"))
      nCount += request.toObject().value("fields").toObject().value("job").toString().contains(strText) ? 1 : 0;
    return nCount;
  };
  const auto jobsOf = [this](const QString& strName, bool bGpu) {
    int nCount = 0;
    for (const QJsonValue& job : Jobs()) {
      const QString strRenderer = JobJson(job).value("layers").toArray().first().toObject().value("renderType").toString();
      nCount += job.toObject().value("job_name").toString() == strName && (strRenderer == "redshift") == bGpu;
    }
    return nCount;
  };
  Drop(lane);
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/submit").size(), 3, RUN_WAIT_MS);
  // Its listing takes the lane's last place, then its CPU submit; both of
  // its submits are placed at once.
  Drop({strScene});
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/submit").size(), 4, RUN_WAIT_MS);
  QCOMPARE(submits("twokinds"), 1);
  QCOMPARE(submits("redshift"), 0);

  QWidget* signIn = SignOutThroughTheMenu();
  QVERIFY(signIn);
  QTRY_VERIFY(!SubmitList(rig).contains(strScene));
  // The held answers come back to a client signed out.
  QVERIFY(m_farm.ClearFaults());
  QTRY_VERIFY_WITH_TIMEOUT(m_farm.State().value("held_replies").toArray().isEmpty(), REPLY_TIMEOUT);
  QTest::mouseClick(Child<QAbstractButton>(signIn, "btnLogin"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(MainWindow()->isVisible(), REPLY_TIMEOUT);
  QTabBar* bar = Tabs()->tabBar();
  QTRY_VERIFY(ReachedByClick(bar, bar->tabRect(1).center()));
  ClickOnScreen(bar, bar->tabRect(1).center());
  QCOMPARE(Tabs()->currentIndex(), 1);

  const QString strNotSent = "Not sent: the GPU submission was still waiting to leave the client at the sign-out or the "
                             "quit, and nothing of it reached the service. Choose \"Continue submit\" to send it, or "
                             "delete the row";
  const auto tip = [&](int nColumn) { return Uploads()->item(RowOf(strScene), nColumn)->toolTip(); };
  // Searched for, the row comes to rest: its GPU submission not sent, or
  // failed as one that left and made no job.
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) >= 0 && (tip(5) == strNotSent || tip(5).startsWith("Submit failed!")),
                           RUN_WAIT_MS);
  QCOMPARE(tip(5), strNotSent);
  // The other scenes' jobs are found, theirs and the CPU one each once.
  for (const QString& strLane : lane)
    QTRY_VERIFY_WITH_TIMEOUT(RowOf(strLane) < 0, RUN_WAIT_MS);
  for (const char* name : {"lane_a", "lane_b", "lane_c", "twokinds"})
    QCOMPARE(jobsOf(name, false), 1);
  QCOMPARE(jobsOf("twokinds", true), 0);
  QCOMPARE(submits("redshift"), 0);
  QCOMPARE(m_farm.Requests("/api/job/submit").size(), 4);

  const QStringList texts{strNotSent, QString::fromUtf8("未发送：注销或退出时，GPU 提交仍在客户端等待发出，服务器没有收到它的任何内容。"
                                                        "请选择“继续提交”发送它，或删除此行")};
  for (int nSwitch = 0; nSwitch < 2; ++nSwitch) {
    const char* language = nSwitch ? "zh" : "en";
    if (nSwitch > 0)
      QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
    // The status cell's tip comes with the row's refresh, which also words
    // the status cell in the new language.
    QTRY_COMPARE(tip(5), texts.at(nSwitch));
    QTRY_COMPARE(tip(2), texts.at(nSwitch));
    for (const QSize& size : SCREEN_WINDOWS) {
      ShowAtSize(size);
      VNSaveArtefact(MainWindow(), QStringLiteral("not-sent-%1-%2").arg(SizeName(size), language));
      const int nRow = RowOf(strScene);
      const QString strWhere = SizeName(size) + " " + language + ": ";
      QCOMPARE(HoverTip(Uploads(), nRow, 5), texts.at(nSwitch));
      QCOMPARE(HoverTip(Uploads(), nRow, 2), texts.at(nSwitch));
      for (int nColumn : {2, 5})
        QVERIFY2(!CutCells(Uploads()).contains(QString("%1:%2").arg(nRow).arg(nColumn)),
                 qPrintable(strWhere + Cell(nRow, nColumn)));
      QVERIFY2(CutFileNames(Uploads()).isEmpty(), qPrintable(strWhere + CutFileNames(Uploads()).join(", ")));
    }
  }
  QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
  QTRY_COMPARE(tip(5), strNotSent);

  {
    WhenShown shown("menuSubmit", [](QWidget* menu) { ClickAction(menu, "Continue submit"); });
    ClickOnScreen(Uploads()->viewport(), Uploads()->visualItemRect(Uploads()->item(RowOf(strScene), 2)).center(),
                  Qt::RightButton);
    QTRY_VERIFY(shown.bDone);
  }
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) < 0, RUN_WAIT_MS);
  QCOMPARE(submits("redshift"), 1);
  QCOMPARE(m_farm.Requests("/api/job/submit").size(), 5);
  QCOMPARE(jobsOf("twokinds", false), 1);
  QCOMPARE(jobsOf("twokinds", true), 1);
}

// A scene whose file went while its submit was unanswered, brought back
// by the next sign-in: while the service's jobs are searched for it, its
// row says in the cell that the file is gone, in the window's language.
void tst_UploadList::goneSceneSaysSoWhileSearched()
{
  VNSignInRig rig(m_farm);
  Env env;
  EnglishStart start(rig);
  QVERIFY(start.Ready());
  QVERIFY(UseShippedFont());
  QVERIFY(Prepare(rig, env, {},
                  {{"vns.web/requesttimeout", "3"}, {"vns.submit/confirmseconds", "300"},
                   {"vns.submit/searchseconds", "0.5"}}));
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/submit"}, {"mode", "silent"}, {"hold_ms", 20000}, {"times", 1}}));
  const QString strScene = env.MakeScene("g/gone.ma", {"g/t.png"});
  Drop({strScene});
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) >= 0 && Cell(RowOf(strScene), 5) == "Awaiting confirmation", RUN_WAIT_MS);
  QVERIFY(QFile::remove(strScene));

  QWidget* signIn = SignOutThroughTheMenu();
  QVERIFY(signIn);
  QTest::mouseClick(Child<QAbstractButton>(signIn, "btnLogin"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(MainWindow()->isVisible(), REPLY_TIMEOUT);
  Tabs()->setCurrentIndex(1);
  const QString strNotice = "Waiting for the service to confirm the submission; the scene file is gone: " + strScene;
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) >= 0 && Uploads()->item(RowOf(strScene), 5)->toolTip() == strNotice,
                           RUN_WAIT_MS);
  const QStringList cells{"Scene file gone", QString::fromUtf8("场景文件已不在")};
  for (int nSwitch = 0; nSwitch < 2; ++nSwitch) {
    if (nSwitch > 0)
      QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
    QTRY_COMPARE(Cell(RowOf(strScene), 5), cells.at(nSwitch));
    for (const QSize& size : SCREEN_WINDOWS) {
      ShowAtSize(size);
      VNSaveArtefact(MainWindow(), QStringLiteral("scene-gone-%1-%2").arg(SizeName(size), nSwitch ? "zh" : "en"));
      QVERIFY(!CutCells(Uploads()).contains(QString("%1:5").arg(RowOf(strScene))));
    }
  }
  QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
}

namespace {

// The tool tip the table shows when the mouse rests on a cell, left open to
// be looked at; null when it shows none.
QWidget* ShownTip(QTableWidget* table, int nRow, int nColumn)
{
  QToolTip::hideText();
  const QPoint pos = table->visualRect(table->model()->index(nRow, nColumn)).center();
  QHelpEvent event(QEvent::ToolTip, pos, table->viewport()->mapToGlobal(pos));
  QApplication::sendEvent(table->viewport(), &event);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->inherits("QLabel") && qstrcmp(window->metaObject()->className(), "QTipLabel") == 0)
      return window;
  }
  return nullptr;
}

} // namespace

// A submit the service never answered, and a job of the scene's job name
// made after the send whose details the service never gives: past the
// bound the row fails naming that job and the bound in its unit. What the
// user sees of it reads whole in either language, on a laptop's and a
// full-HD screen: the state in its cell, the whole text on hover over the
// state and the warning and in the box the warning opens. "Continue submit",
// given once the service answers again, looks again and sends the scene once.
void tst_UploadList::unreadDetailsRowReadsWhole()
{
  VNSignInRig rig(m_farm);
  Env env;
  EnglishStart start(rig);
  QVERIFY(start.Ready());
  QVERIFY(UseShippedFont());
  QVERIFY(Prepare(rig, env, {},
                  {{"vns.web/requesttimeout", "3"}, {"vns.submit/confirmseconds", "6"},
                   {"vns.submit/searchseconds", "0.5"}}));
  const QString strCandidate = "77777777";
  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/job/submit"}, {"mode", "silent"}, {"hold_ms", 20000}, {"times", 1}}));
  QVERIFY(m_farm.AddFault(QJsonObject{
      {"path", "/api/job/info"}, {"mode", "silent"}, {"hold_ms", 20000}, {"body_contains", "id=" + strCandidate}}));
  const QString strScene = env.MakeScene("d/unread.ma", {"d/t.png"});
  Drop({strScene});
  QTRY_COMPARE_WITH_TIMEOUT(m_farm.Requests("/api/job/submit").size(), 1, RUN_WAIT_MS);
  // Another scene's job of the same job name, made after the send.
  QJsonArray jobs = Jobs();
  jobs.append(QJsonObject{{"job_id", strCandidate},
                          {"owner", "demo"},
                          {"job_name", "unread"},
                          {"job_submit_time", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss")},
                          {"detail", QJsonObject{{"sceneFile", "/elsewhere/d/unread.ma"}}}});
  QVERIFY(m_farm.SetState({{"jobs", jobs}}));

  struct Language
  {
    QString strText;      // the row's whole message
    QString strState;     // its state's cell
    QString strContinue;  // the menu's action
    const char* name;
  };
  const QList<Language> languages{
      {QStringLiteral("Submit failed! The service did not confirm the CPU submission, and the details of job %1 on the "
                      "service, which may be its job, could not be read within 1 minute. \"Continue submit\" looks "
                      "again and sends it again only if no job of it is found; or delete the row")
           .arg(strCandidate),
       "submit failed", "Continue submit", "en"},
      {QString::fromUtf8("提交失败！服务器没有确认 CPU 提交，服务器上作业 %1 的详细信息在1 分钟内无法读取，它可能就是此提交的"
                         "作业。“继续提交”会再查找一次，仅在找不到它的作业时才重新发送；也可以删除此行")
           .arg(strCandidate),
       QString::fromUtf8("提交失败"), QString::fromUtf8("继续提交"), "zh"}};
  const auto warning = [&] { return RowOf(strScene) >= 0 ? Uploads()->item(RowOf(strScene), 5)->toolTip() : QString(); };
  QTRY_VERIFY2_WITH_TIMEOUT(warning() == languages.first().strText, qPrintable(warning()), RUN_WAIT_MS);
  for (const Language& language : languages) {
    if (language.name != languages.first().name)
      QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
    QTRY_COMPARE(warning(), language.strText);
    QTRY_COMPARE(Uploads()->item(RowOf(strScene), 2)->toolTip(), language.strText);
    for (const QSize& size : SCREEN_WINDOWS) {
      ShowAtSize(size);
      const QString strWhere = SizeName(size) + " " + language.name + ": ";
      const int nRow = RowOf(strScene);
      QCOMPARE(Cell(nRow, 2), language.strState);
      QVERIFY2(CutWithoutWholeTip(Uploads()).isEmpty(), qPrintable(strWhere + CutWithoutWholeTip(Uploads()).join(", ")));
      VNSaveArtefact(MainWindow(), QStringLiteral("details-unread-%1-%2").arg(SizeName(size), language.name));
      for (int nColumn : {2, 5}) {
        QWidget* tip = ShownTip(Uploads(), nRow, nColumn);
        QVERIFY2(tip, qPrintable(strWhere + QString::number(nColumn)));
        QCOMPARE(qobject_cast<QLabel*>(tip)->text(), language.strText);
        // In lines a laptop's screen holds, not one line wider than it.
        QVERIFY2(tip->width() <= 1366 && tip->height() <= 768,
                 qPrintable(strWhere + QString("tip %1x%2").arg(tip->width()).arg(tip->height())));
        VNSaveArtefact(tip, QStringLiteral("details-unread-tip%1-%2-%3").arg(nColumn).arg(SizeName(size), language.name));
        QToolTip::hideText();
      }
    }
    QStringList actions;
    {
      WhenShown menu("menuSubmit", [&actions](QWidget* shown) {
        actions = MenuTexts(qobject_cast<QMenu*>(shown));
        shown->close();
      });
      ClickOnScreen(Uploads()->viewport(), Uploads()->visualItemRect(Uploads()->item(RowOf(strScene), 2)).center(),
                    Qt::RightButton);
      QTRY_VERIFY(menu.bDone);
    }
    QVERIFY2(actions.contains(language.strContinue), qPrintable(actions.join(", ")));
    QString strBox;
    WhenShown box("VNMessageboxForm", [&](QWidget* window) {
      QVERIFY(QTest::qWaitForWindowExposed(window));
      for (QWidget* child : window->findChildren<QWidget*>()) {
        if (child->isVisible() && child->property("plainText").isValid())
          strBox += child->property("plainText").toString();
      }
      VNSaveArtefact(window, QStringLiteral("details-unread-box-%1").arg(language.name));
      window->findChild<QAbstractButton*>("btnMessageBox_1")->click();
    });
    DoubleClick(RowOf(strScene), 5);
    QTRY_VERIFY(box.bDone);
    QCOMPARE(strBox, language.strText);
  }
  QTest::mouseClick(W<QAbstractButton>("btnLang"), Qt::LeftButton);
  QTRY_COMPARE(warning(), languages.first().strText);
  QCOMPARE(m_farm.Requests("/api/job/submit").size(), 1);

  // The service answers again: the candidate is another scene's, and the
  // scene is sent once more.
  QVERIFY(m_farm.ClearFaults());
  QVERIFY(m_farm.ClearRequests());
  {
    WhenShown menu("menuSubmit", [](QWidget* shown) { ClickAction(shown, "Continue submit"); });
    ClickOnScreen(Uploads()->viewport(), Uploads()->visualItemRect(Uploads()->item(RowOf(strScene), 2)).center(),
                  Qt::RightButton);
    QTRY_VERIFY(menu.bDone);
  }
  QTRY_VERIFY_WITH_TIMEOUT(RowOf(strScene) < 0, RUN_WAIT_MS);
  QStringList asked;
  for (const QJsonValue& request : m_farm.Requests("/api/job/info"))
    asked << request.toObject().value("fields").toObject().value("id").toString();
  QVERIFY2(asked.contains(strCandidate), qPrintable(asked.join(", ")));
  QCOMPARE(m_farm.Requests("/api/job/submit").size(), 1);
  QStringList named;
  for (const QJsonValue& job : Jobs()) {
    if (job.toObject().value("job_name").toString() == "unread")
      named << job.toObject().value("job_id").toString();
  }
  QCOMPARE(named.size(), 2);
  QVERIFY(named.contains(strCandidate));
}

QTEST_MAIN(tst_UploadList)
#include "tst_uploadlist.moc"
