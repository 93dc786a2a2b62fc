/*
 * Loads a scene's render arguments into a CPU and a GPU page, lets the user edit them and emits
 * the result as one map. TriggerSetArgument fills the pages and opens the dialog, the handlers
 * keep the frame inputs consistent, and TriggerArgumentOk checks and sends. In Maya scenes a table
 * row carries its layer's whole argument map while the page's inputs show one row at a time, so
 * the row shown has to be saved before another is loaded. The current page and each page's current
 * row say whose values the inputs hold. InitUi has to run first.
 */
#include "vns_setargument.h"
#include "vns_dialogskin.h"

#include "../vns_zqclient_p.h"
#include "vns_loggerinterface.h"
#include "vns_rendercoreinterface.h"
#include "vns_settingsinterface.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QHeaderView>
#include <QTableWidget>

namespace {

const char* const FORM_NAME = "com.vns.setargument";
// The name role sits on the item in column 0; the width, height and layer roles sit on the size
// item in column 1.
const int ROLE_NAME = Qt::UserRole;
const int ROLE_WIDTH = Qt::UserRole + 1;
const int ROLE_HEIGHT = Qt::UserRole + 2;
const int ROLE_LAYER = Qt::UserRole + 3;
// A pre-render frame the worker has not been given yet.
const int FRAME_NOT_SET = -1000;
// The upper limit of the frame boxes. It also bounds the set RangeSet builds to 100,000 entries.
const int FRAME_MAX = 99999;

// The blank first entry serves an argument without a format. ShowFormat uses the position in the
// list as the row of the box, so box and list have to be filled in the same order.
const char* const MAX_FORMATS[] = {"", "bmp", "cin", "dds", "eps", "exr", "hdr", "jpg", "png", "rla", "rpf", "sgi",
                                   "tga", "tif"};
const char* const MAYA_FORMATS[] = {"", "als", "bmp", "cin", "dds", "eps", "gif", "iff", "jpg",
                                    "pic", "png", "psd", "rla", "sgi", "tga", "tif", "yuv"};

VNZqClientPrivate* Window()
{
  return VNZqClientPrivate::GetInstance();
}

QString Key(const char* key)
{
  return QString::fromLatin1(key);
}

bool InSet(const QByteArray& set, int nFrame)
{
  // The bounds are tested before the access: a frame beyond the end of the set is simply not
  // named, and an empty set names none.
  return nFrame >= 0 && nFrame < set.size() && set.at(nFrame);
}

// The three pre-render frames stand for the first, middle and last of the
// frames to render: each among them, in that order.
bool PrerenderFramesFit(const QByteArray& set, int nFirst, int nSecond, int nThird)
{
  // For the range 1-10 the frames 1, 5, 10 fit, and so do 5, 5, 5, since equal neighbours are
  // allowed; 1, 10, 5 do not.
  return InSet(set, nFirst) && InSet(set, nSecond) && InSet(set, nThird) && nFirst <= nSecond && nSecond <= nThird;
}

// The range's frames; none above the last frame a box can hold, whatever
// a stored argument says.
QByteArray RangeSet(int nStart, int nEnd)
{
  nEnd = qMin(nEnd, FRAME_MAX);
  if (nEnd < 0)
    return QByteArray();
  // Entry f stands for frame f, so the set is one longer than the last frame: 3-5 gives six
  // entries, of which 3, 4 and 5 are 1. A start above the end leaves all of them 0.
  QByteArray set(nEnd + 1, '\0');
  for (int nFrame = qMax(nStart, 0); nFrame <= nEnd; ++nFrame)
    set[nFrame] = 1;
  return set;
}

} // namespace

VNSetArgument::VNSetArgument(QWidget* pForm)
    : QObject(nullptr)
    , m_pForm(pForm)
{
}

VNSetArgument::~VNSetArgument() = default;

// Searches the whole tree below the parent and logs a name that is not found. A null parent ends
// the same way, with a log line and a null result.
template <class T>
T* VNSetArgument::Find(QWidget* parent, const QString& strName)
{
  T* widget = parent ? parent->findChild<T*>(strName) : nullptr;
  if (!widget)
    Log(QStringLiteral("The form \"%1\" has no %2").arg(QLatin1String(FORM_NAME), strName));
  return widget;
}

// Without a window or a logger the text is dropped, so this can be called at any stage.
void VNSetArgument::Log(const QString& strText)
{
  VNZqClientPrivate* window = Window();
  if (window && window->Services().pLogger)
    window->Services().pLogger->Log(strText, 128, QStringLiteral("default"), QString(), -1);
}

void VNSetArgument::Message(const QString& strText)
{
  if (VNZqClientPrivate* window = Window())
    window->ShowMessage(strText);
}

void VNSetArgument::InitUi()
{
  if (!m_pForm)
    return;
  m_pForm->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint);
  tabSetArgument = Find<QTabWidget>(m_pForm, QStringLiteral("tabSetArgument"));
  btnClose = Find<QPushButton>(m_pForm, QStringLiteral("btnClose"));
  btnOk = Find<QPushButton>(m_pForm, QStringLiteral("btnOk"));
  lblJobName = Find<QLabel>(m_pForm, QStringLiteral("lblJobName"));
  // The dialog is opened with exec(), which a plain widget does not have, so a form that is no
  // QDialog fails the test below.
  m_pDialog = qobject_cast<QDialog*>(m_pForm.data());
  // Both results are taken before they are tested, so that a CPU page with something missing does
  // not keep the GPU page from being searched and logged.
  const bool bCpu = InitCpuTab();
  const bool bGpu = InitGpuTab();
  // The dialog works on its widgets without asking each time: a form that
  // lacks one is not used at all.
  if (!m_pDialog || !tabSetArgument || !btnClose || !btnOk || !lblJobName || !bCpu || !bGpu) {
    Log(QStringLiteral("The form \"%1\" is incomplete: the render arguments cannot be edited")
            .arg(QLatin1String(FORM_NAME)));
    // A null form marks the dialog as unusable: opening, closing, OK and the language switch
    // return early on it. The form itself is not deleted here.
    m_pForm = nullptr;
    return;
  }
  tabSetArgument->setFocusPolicy(Qt::StrongFocus);
  // Pages change with Ctrl+Tab from any input; Tab itself goes from input
  // to input down the page.
  if (auto* bar = tabSetArgument->findChild<QTabBar*>())
    bar->setFocusPolicy(Qt::NoFocus);
  // Connects without testing any pointer, so it has to stay behind the completeness test above.
  InitConnections();
}

// Both pages hold the same controls, and their names differ only in the suffix: "spbStartFrame" is
// "spbStartFrameC" on one page and "spbStartFrameG" on the other. Returns false when one is
// missing; ranges and column count are set only once all have been found.
bool VNSetArgument::FindPage(Page& page, QWidget* tab, const QString& strSuffix)
{
  page.tab = tab;
  if (!tab)
    return false;
  const auto name = [&](const char* base) { return QLatin1String(base) + strSuffix; };
  page.wgtTable = Find<QWidget>(tab, name("wgtTable"));
  page.lblTableTag = Find<QLabel>(tab, name("lblTableTag"));
  // The form's own, until a scene says what its tables list.
  page.tableTag = strSuffix == QLatin1String("C") ? QT_TRANSLATE_NOOP("QObject", "Cameras")
                                                  : QT_TRANSLATE_NOOP("QObject", "Layers");
  page.twtTable = Find<QTableWidget>(tab, name("twtTable"));
  page.wgtFrameRange = Find<QWidget>(tab, name("wgtFrameRange"));
  page.rabFrameRange = Find<QRadioButton>(tab, name("rabFrameRange"));
  page.spbStartFrame = Find<QSpinBox>(tab, name("spbStartFrame"));
  page.spbEndFrame = Find<QSpinBox>(tab, name("spbEndFrame"));
  page.rabCustomizeFrame = Find<QRadioButton>(tab, name("rabCustomizeFrame"));
  page.lneCustomizeFrame = Find<QLineEdit>(tab, name("lneCustomizeFrame"));
  page.wgtPrerender = Find<QWidget>(tab, name("wgtPrerender"));
  page.lblFramesPerTask = Find<QLabel>(tab, name("lblFramesPerTask"));
  page.spbFramesPerTask = Find<QSpinBox>(tab, name("spbFramesPerTask"));
  page.lblOutputFmt = Find<QLabel>(tab, name("lblOutputFmt"));
  page.cmbOutputFmt = Find<QComboBox>(tab, name("cmbOutputFmt"));
  page.wgtCameras = Find<QWidget>(tab, name("wgtCameras"));
  page.lblCameras = Find<QLabel>(tab, name("lblCameras"));
  page.cmbCameras = Find<QComboBox>(tab, name("cmbCameras"));
  page.chkPrerender = Find<QCheckBox>(tab, name("chkPrerender"));
  page.wgtPreRenderFrames = Find<QWidget>(tab, name("wgtPreRenderFrames"));
  page.spbFirstFrame = Find<QSpinBox>(tab, name("spbFirstFrame"));
  page.spbSecondFrame = Find<QSpinBox>(tab, name("spbSecondFrame"));
  page.spbThirdFrame = Find<QSpinBox>(tab, name("spbThirdFrame"));
  // Held as QObject pointers so that a single test covers controls of different types. A control
  // added to the page belongs in this list too, or its absence would go unnoticed.
  const QList<QObject*> all{page.wgtTable,      page.lblTableTag,      page.twtTable,         page.wgtFrameRange,
                            page.rabFrameRange, page.spbStartFrame,    page.spbEndFrame,      page.rabCustomizeFrame,
                            page.lneCustomizeFrame, page.wgtPrerender, page.lblFramesPerTask, page.spbFramesPerTask,
                            page.lblOutputFmt,  page.cmbOutputFmt,     page.wgtCameras,       page.lblCameras,
                            page.cmbCameras,    page.chkPrerender,     page.wgtPreRenderFrames, page.spbFirstFrame,
                            page.spbSecondFrame, page.spbThirdFrame};
  if (all.contains(nullptr))
    return false;
  page.wgtPreRenderFrames->hide();
  // A spin box pulls a value outside its range to the nearest limit, so a negative stored frame
  // shows as 0. Code that records what was loaded reads the box back for this reason.
  for (QSpinBox* box : {page.spbFirstFrame, page.spbSecondFrame, page.spbThirdFrame, page.spbStartFrame,
                        page.spbEndFrame})
    box->setRange(0, FRAME_MAX);
  // At least one frame per task: an argument without the value, read as 0, shows 1.
  page.spbFramesPerTask->setRange(1, FRAME_MAX);
  page.twtTable->setColumnCount(2);
  return true;
}

bool VNSetArgument::InitCpuTab()
{
  tabCPU = Find<QWidget>(m_pForm, QStringLiteral("tabCPU"));
  if (!FindPage(m_pages[0], tabCPU, QStringLiteral("C")))
    return false;
  // Only the CPU page has fields for one image size.
  wgtImageSizeC = Find<QWidget>(tabCPU, QStringLiteral("wgtImageSizeC"));
  lblImageSizeC = Find<QLabel>(tabCPU, QStringLiteral("lblImageSizeC"));
  lneImageWidthC = Find<QLineEdit>(tabCPU, QStringLiteral("lneImageWidthC"));
  lneImageHeightC = Find<QLineEdit>(tabCPU, QStringLiteral("lneImageHeightC"));
  if (!wgtImageSizeC || !lblImageSizeC || !lneImageWidthC || !lneImageHeightC)
    return false;
  // The worker reads the size as a number: digits only, few enough to fit,
  // and no size of 0 (nor a leading 0). The text is still what travels.
  const QRegularExpression rxDigits(QStringLiteral("[1-9][0-9]{0,8}"));
  // At most nine digits, so the largest size is 999999999, which fits a 32-bit int.
  // Load3dsmaxArgument runs stored sizes through the same validator.
  lneImageWidthC->setValidator(new QRegularExpressionValidator(rxDigits, lneImageWidthC));
  lneImageHeightC->setValidator(new QRegularExpressionValidator(rxDigits, lneImageHeightC));
  return true;
}

bool VNSetArgument::InitGpuTab()
{
  tabGPU = Find<QWidget>(m_pForm, QStringLiteral("tabGPU"));
  if (!FindPage(m_pages[1], tabGPU, QStringLiteral("G")))
    return false;
  lblCardNumberG = Find<QLabel>(tabGPU, QStringLiteral("lblCardNumberG"));
  spbCardNumberG = Find<QSpinBox>(tabGPU, QStringLiteral("spbCardNumberG"));
  if (!lblCardNumberG || !spbCardNumberG)
    return false;
  // A stored card number outside 1 to 4 is shown as the nearest limit. The box is disabled, so the
  // number can be seen but not changed.
  spbCardNumberG->setRange(1, 4);
  spbCardNumberG->setEnabled(false);
  return true;
}

void VNSetArgument::InitConnections()
{
  connect(btnClose, SIGNAL(clicked()), this, SLOT(HandleDialogClose()));
  connect(btnOk, SIGNAL(clicked()), this, SLOT(TriggerArgumentOk()));
  connect(tabSetArgument, SIGNAL(tabBarClicked(int)), this, SLOT(HandleTabChanged(int)));
  // A page changed by keyboard leaves its row too.
  connect(tabSetArgument, SIGNAL(currentChanged(int)), this, SLOT(HandleTabChanged(int)));
  for (Page& page : m_pages) {
    connect(page.twtTable, SIGNAL(cellClicked(int, int)), this, SLOT(HandleCellClicked(int, int)));
    // Both tables' size cells are edited alike, so both are parsed alike.
    connect(page.twtTable, SIGNAL(cellChanged(int, int)), this, SLOT(HandleCellChanged(int, int)));
    // clicked comes from the user and not from setChecked, so LoadRow can set these buttons
    // without running the handlers, which would clear the expression or move the focus.
    connect(page.rabFrameRange, SIGNAL(clicked()), this, SLOT(HandleRadioButtonChanged()));
    connect(page.rabCustomizeFrame, SIGNAL(clicked()), this, SLOT(HandleRadioButtonChanged()));
    connect(page.chkPrerender, SIGNAL(clicked(bool)), this, SLOT(HandleChkPreRenderStateChanged(bool)));
    // editingFinished does not fire for setValue, so loading a row starts no check, and a
    // half-typed number is not judged.
    for (QSpinBox* box : {page.spbFirstFrame, page.spbSecondFrame, page.spbThirdFrame})
      connect(box, SIGNAL(editingFinished()), this, SLOT(CheckCustomizePrerenderFrame()));
    for (QSpinBox* box : {page.spbStartFrame, page.spbEndFrame})
      connect(box, SIGNAL(editingFinished()), this, SLOT(HandleDefaultFrameRangeChanged()));
  }
}

void VNSetArgument::ConnectCustomizeFields(bool bConnect)
{
  // The fields are connected only while the dialog is in use. OK and close disconnect them before
  // closing, because a line edit also emits editingFinished when it loses the focus. The unique
  // connection keeps the handler from running twice if the dialog was left without the disconnect
  // and is opened again.
  for (Page& page : m_pages) {
    if (bConnect)
      connect(page.lneCustomizeFrame, SIGNAL(editingFinished()), this, SLOT(HandleCustomizeFrameChanged()),
              Qt::UniqueConnection);
    else
      disconnect(page.lneCustomizeFrame, SIGNAL(editingFinished()), this, SLOT(HandleCustomizeFrameChanged()));
  }
}

// ---------------------------------------------------------------------------
// Frame sets

QByteArray VNSetArgument::CustomizeFrameSet(QString strFrames)
{
  return m_regExp.FrameSet(strFrames);
}

QByteArray VNSetArgument::RangeFrameSet()
{
  // Outside an open page there is no range to read, and the empty set makes any frame tested
  // against it fail.
  if (m_nCurrentKind != 0 && m_nCurrentKind != 1)
    return QByteArray();
  const Page& page = PageOf(m_nCurrentKind);
  if (!page.spbStartFrame)
    return QByteArray();
  return RangeSet(page.spbStartFrame->value(), page.spbEndFrame->value());
}

void VNSetArgument::PickPrerenderFrames(int* pMiddle, int* pFirst, int* pLast, QString strFrames)
{
  // The order here is middle, first, last, unlike the methods that set the boxes; swapped
  // arguments would compile all the same.
  m_regExp.PickFrames(pMiddle, pFirst, pLast, strFrames);
}

// ---------------------------------------------------------------------------
// Skin and language

void VNSetArgument::ChangeSkin(QString strSkin)
{
  VNApplyDialogSkin(m_pForm, strSkin, QLatin1String(FORM_NAME));
}

void VNSetArgument::ChangeLanguage()
{
  // Kept as members because they are used later: the first is the message for a refused
  // expression, the second a tooltip. They are set even when the form cannot be used.
  m_strInvalidRange = QObject::tr("Invalid frame range");
  m_strToolTip = QObject::tr("Invalid frame range tooltip");
  if (!m_pForm)
    return;
  for (Page& page : m_pages) {
    page.chkPrerender->setText(QObject::tr("Pre-render"));
    page.lblFramesPerTask->setText(QObject::tr("frames/task"));
    page.lblOutputFmt->setText(QObject::tr("Output format"));
    page.rabCustomizeFrame->setText(QObject::tr("Customize"));
    page.rabFrameRange->setText(QObject::tr("Frame range"));
    page.lblCameras->setText(QObject::tr("Cameras"));
    // The tag is stored untranslated and translated here, so the heading stays the one the last
    // scene chose, cameras or layers.
    page.lblTableTag->setText(QObject::tr(page.tableTag));
  }
  lblImageSizeC->setText(QObject::tr("Image size"));
  btnOk->setText(QObject::tr("Ok"));
  PageOf(0).lneCustomizeFrame->setToolTip(m_strToolTip);
  lblCardNumberG->setText(QObject::tr("Card number"));
}

// ---------------------------------------------------------------------------
// Opening

void VNSetArgument::ResetTables()
{
  // Row numbers of the previous scene mean nothing in the new tables.
  m_arrCurrentRow[0] = 0;
  m_arrCurrentRow[1] = 0;
  for (Page& page : m_pages) {
    if (!page.twtTable)
      continue;
    // Keeps HandleCellChanged from being called for a table that is being emptied.
    const QSignalBlocker blocker(page.twtTable);
    page.twtTable->clearContents();
    page.twtTable->setRowCount(0);
  }
}

// Opens the dialog for the scene named by the sender's dynamic properties. A sender needs "type"
// set to "argument" and the scene's path in "sceneFile"; a direct call has no sender and is turned
// away like a wrong type.
void VNSetArgument::TriggerSetArgument()
{
  if (!m_pForm)
    return;
  QObject* pSender = sender();
  QString strType;
  QString strSceneFile;
  if (pSender) {
    strType = pSender->property("type").toString();
    strSceneFile = pSender->property("sceneFile").toString();
  }
  if (strType != QLatin1String("argument")) {
    if (auto* button = qobject_cast<QPushButton*>(pSender))
      Log(QStringLiteral("Button wrong type: %1 %2").arg(strType).arg(button->width()));
    else
      Log(QStringLiteral("action wrong type: %1").arg(strType));
    return;
  }
  // Drops only the last suffix: "shot.v2.max" gives "shot.v2".
  const QString strJobName = QFileInfo(strSceneFile).completeBaseName();

  // Rebuilding the pages moves the tab widget's current page: no row is
  // left while nothing is shown.
  tabSetArgument->blockSignals(true);
  // No page is current until one has been filled; the handlers return early on -1 and so save
  // nothing into the emptied tables.
  m_nCurrentKind = -1;
  ResetTables();
  // removeTab does not delete the page widget, so tabCPU and tabGPU can be inserted again below.
  while (tabSetArgument->count() > 0)
    tabSetArgument->removeTab(0);
  // This and the next two lines drop what the last opening left behind. The flag has to be set
  // before the tables are filled, because filling them may clear it.
  m_bShowImageSize = true;
  m_lstFormats.clear();
  m_bCustomizeValid = true;

  m_pForm->setProperty("scene", strSceneFile);
  // TriggerArgumentOk reads the path back from the title and sends it with the arguments, so the
  // title has to stay the plain path.
  m_pForm->setWindowTitle(strSceneFile);

  VNZqClientPrivate* window = Window();
  VNRenderCoreInterface* core = window ? window->Services().pRenderCore : nullptr;
  // Without a window or render core the map is empty, and the dialog opens with the values the
  // boxes give to missing arguments.
  const QVariantMap mapArgument = core ? core->GetArgument(strSceneFile) : QVariantMap();

  QVariantList lstCpu;
  QVariantList lstGpu;
  // The suffix alone decides the scene type: a scene that does not end in "max" is handled as
  // Maya.
  if (QFileInfo(strSceneFile).suffix() == QLatin1String("max")) {
    m_strSceneType = QStringLiteral("3dsmax");
    QComboBox* formats = PageOf(0).cmbOutputFmt;
    formats->clear();
    formats->setEnabled(true);
    for (const char* format : MAX_FORMATS)
      m_lstFormats << QString::fromLatin1(format);
    formats->addItems(m_lstFormats);
    m_strOutputFmt = mapArgument.value(Key("outputfmt")).toString();
    PageOf(0).tableTag = QT_TRANSLATE_NOOP("QObject", "Cameras");
    PageOf(0).lblTableTag->setText(QObject::tr(PageOf(0).tableTag));
    FillCameraTable(PageOf(0).twtTable, mapArgument.value(Key("cameras")).toMap());
  } else {
    m_strSceneType = QStringLiteral("maya");
    // A Maya size belongs to a layer and is edited in the table, so the separate size fields stay
    // hidden.
    m_bShowImageSize = false;
    for (const char* format : MAYA_FORMATS)
      m_lstFormats << QString::fromLatin1(format);
    for (Page& page : m_pages) {
      page.cmbOutputFmt->clear();
      // The format is a property of the layer here: LoadLayer shows it, and the user cannot change
      // it.
      page.cmbOutputFmt->setEnabled(false);
      page.cmbOutputFmt->addItems(m_lstFormats);
      page.tableTag = QT_TRANSLATE_NOOP("QObject", "Layers");
      page.lblTableTag->setText(QObject::tr(page.tableTag));
    }
    // Read before the first row is loaded, since LoadRow puts it into the GPU page's box.
    m_nCardNumber = mapArgument.value(Key("cardNumber")).toInt();
    m_mapLayers = mapArgument.value(Key("layers")).toMap();
    lstCpu = m_mapLayers.value(Key("CPU")).toList();
    lstGpu = m_mapLayers.value(Key("GPU")).toList();
  }

  // A 3ds Max scene gets the CPU page. A Maya scene gets the GPU page alone when only GPU layers
  // exist, the CPU page alone when there are no GPU layers, even if there are no layers at all,
  // and both pages otherwise.
  if (m_strSceneType == QLatin1String("3dsmax")) {
    tabSetArgument->insertTab(0, tabCPU, QObject::tr("CPU"));
    m_nCurrentKind = 0;
    Load3dsmaxArgument(mapArgument);
  } else if (!lstGpu.isEmpty() && lstCpu.isEmpty()) {
    FillLayerTable(PageOf(1).twtTable, lstGpu);
    tabSetArgument->insertTab(0, tabGPU, QObject::tr("GPU"));
    m_nCurrentKind = 1;
    ShowFirstRow(PageOf(1).twtTable);
  } else if (lstGpu.isEmpty()) {
    FillLayerTable(PageOf(0).twtTable, lstCpu);
    tabSetArgument->insertTab(0, tabCPU, QObject::tr("CPU"));
    m_nCurrentKind = 0;
    ShowFirstRow(PageOf(0).twtTable);
  } else {
    FillLayerTable(PageOf(0).twtTable, lstCpu);
    FillLayerTable(PageOf(1).twtTable, lstGpu);
    tabSetArgument->insertTab(0, tabCPU, QObject::tr("CPU"));
    tabSetArgument->insertTab(1, tabGPU, QObject::tr("GPU"));
    m_nCurrentKind = 0;
    // Both pages load their first row now, because changing the tab later only saves and does not
    // load.
    ShowFirstRow(PageOf(0).twtTable);
    ShowFirstRow(PageOf(1).twtTable);
  }
  // Still under blocked signals: HandleTabChanged would save the row on display as if the user had
  // left it.
  tabSetArgument->setCurrentIndex(0);
  tabSetArgument->blockSignals(false);
  // The expression loaded into the field is checked as an edit would be:
  // a stale or broken one is neither sent nor let through.
  CheckShownExpression();

  ConnectCustomizeFields(true);
  lblJobName->setText(strJobName);
  // Blocks until the dialog is closed, so all that the dialog shows has to be in place before it.
  m_pDialog->exec();
}

int VNSetArgument::KindOf(QTableWidget* table) const
{
  // Whatever is not the GPU page's table counts as the CPU page, a null table included.
  return table && table == m_pages[1].twtTable ? 1 : 0;
}

// The tab's position is not the kind: when only the GPU page is shown, it has index 0 but kind 1.
int VNSetArgument::KindAt(int nIndex) const
{
  QWidget* page = tabSetArgument ? tabSetArgument->widget(nIndex) : nullptr;
  return page && page == tabGPU ? 1 : 0;
}

void VNSetArgument::ArrangeWidgets()
{
  if (!m_pForm)
    return;
  QVariant value;
  VNZqClientPrivate* window = Window();
  if (window && window->Services().pSettings)
    window->Services().pSettings->GetValue(value, window->Services().nMainHandle,
                                           QStringLiteral("vns.general/customizedtype"));
  // Stays 0 when there is no window or settings service; only type 3 shows the camera box.
  const int nCustomizedType = value.toInt();

  Page& cpu = PageOf(0);
  // The positions are worked out downwards from the frame range, which is not moved itself, so
  // repeated calls give the same layout. With the range at y 100 and 60 high, the size fields go
  // to 160; if they are 40 high, the block below them starts at 210.
  const QRect range = cpu.wgtFrameRange->geometry();
  if (m_bShowImageSize) {
    wgtImageSizeC->show();
    wgtImageSizeC->move(wgtImageSizeC->x(), range.y() + range.height());
    cpu.wgtPrerender->move(cpu.wgtPrerender->x(), wgtImageSizeC->y() + wgtImageSizeC->height() + 10);
  } else {
    wgtImageSizeC->hide();
    cpu.wgtPrerender->move(cpu.wgtPrerender->x(), range.y() + range.height());
  }

  for (Page& page : m_pages) {
    // Read only now, since the CPU page's block has just been moved above.
    const QRect prerender = page.wgtPrerender->geometry();
    if (nCustomizedType == 3) {
      page.wgtCameras->show();
      page.wgtCameras->move(prerender.x(), prerender.y() + prerender.height());
      page.chkPrerender->move(page.chkPrerender->x(), page.wgtCameras->y() + page.wgtCameras->height());
      page.wgtPreRenderFrames->move(page.chkPrerender->x() + 30,
                                    page.chkPrerender->y() + page.chkPrerender->height());
    } else {
      page.wgtCameras->hide();
      page.chkPrerender->move(page.chkPrerender->x(), prerender.y() + prerender.height());
      page.wgtPreRenderFrames->move(page.chkPrerender->x() + 30,
                                    page.chkPrerender->y() + page.chkPrerender->height() + 20);
    }
  }
}

void VNSetArgument::FillCameraTable(QTableWidget* tableWidget, const QVariantMap& mapCameras)
{
  if (!tableWidget)
    return;
  // Setting items emits cellChanged, and HandleCellChanged would otherwise run for rows still
  // being built.
  const QSignalBlocker blocker(tableWidget);
  tableWidget->setHorizontalHeaderLabels({QObject::tr("Camera"), QObject::tr("Size")});
  // The two columns share the table's width: names and sizes show whole.
  tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // With cameras the size is edited per row, so the common size fields go. This has to come before
  // ArrangeWidgets, which reads the flag.
  if (!mapCameras.isEmpty())
    m_bShowImageSize = false;
  tableWidget->clearContents();
  tableWidget->setRowCount(0);
  for (auto it = mapCameras.constBegin(); it != mapCameras.constEnd(); ++it) {
    const QVariantMap camera = it.value().toMap();
    const int nRow = tableWidget->rowCount();
    tableWidget->insertRow(nRow);
    auto* name = new QTableWidgetItem(it.key());
    // The name is kept beside the text because the cell can be edited; HandleCellChanged restores
    // the text from it, and OK sends it.
    name->setData(ROLE_NAME, it.key());
    name->setCheckState(camera.value(Key("selected")).toBool() ? Qt::Checked : Qt::Unchecked);
    const int nWidth = camera.value(Key("width")).toInt();
    const int nHeight = camera.value(Key("height")).toInt();
    auto* size = new QTableWidgetItem(QStringLiteral("%1x%2").arg(nWidth).arg(nHeight));
    // The roles hold the size that is sent; the cell's text, such as "1920x1080", is its display
    // and the place to edit it.
    size->setData(ROLE_WIDTH, nWidth);
    size->setData(ROLE_HEIGHT, nHeight);
    size->setTextAlignment(Qt::AlignCenter);
    size->setToolTip(QObject::tr("Double click to edit size of camera"));
    tableWidget->setItem(nRow, 0, name);
    tableWidget->setItem(nRow, 1, size);
  }
  ArrangeWidgets();
}

void VNSetArgument::FillLayerTable(QTableWidget* tableWidget, const QVariantList& lstLayers)
{
  if (!tableWidget)
    return;
  const QSignalBlocker blocker(tableWidget);
  tableWidget->setHorizontalHeaderLabels({QObject::tr("LayerName"), QObject::tr("Size")});
  // The two columns share the table's width: names and sizes show whole.
  tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  tableWidget->clearContents();
  tableWidget->setRowCount(0);
  for (const QVariant& entry : lstLayers) {
    const QVariantMap layer = entry.toMap();
    const int nRow = tableWidget->rowCount();
    tableWidget->insertRow(nRow);
    const QString strName = layer.value(Key("layerName")).toString();
    auto* name = new QTableWidgetItem(strName);
    name->setData(ROLE_NAME, strName);
    // A layer without the entry counts as selected, while a camera without it does not.
    const bool bSelected = !layer.contains(Key("selected")) || layer.value(Key("selected")).toBool();
    name->setCheckState(bSelected ? Qt::Checked : Qt::Unchecked);
    const int nWidth = layer.value(Key("width")).toInt();
    const int nHeight = layer.value(Key("height")).toInt();
    auto* size = new QTableWidgetItem(QStringLiteral("%1x%2").arg(nWidth).arg(nHeight));
    size->setData(ROLE_WIDTH, nWidth);
    size->setData(ROLE_HEIGHT, nHeight);
    // The whole layer map travels with the row. LoadLayer shows it, SaveRowData writes the inputs
    // back into it, and OK builds the sent list from it.
    size->setData(ROLE_LAYER, layer);
    size->setTextAlignment(Qt::AlignCenter);
    size->setToolTip(QObject::tr("Double click to edit size of layers"));
    tableWidget->setItem(nRow, 0, name);
    tableWidget->setItem(nRow, 1, size);
  }
  ArrangeWidgets();
}

void VNSetArgument::FillCameraBox(const QVariantList& lstCameras, QComboBox* comboBox)
{
  if (!comboBox)
    return;
  comboBox->clear();
  // "All" takes row 0. The data is a list with one name, the form in which SaveRowData stores the
  // choice as "cameraSelect".
  comboBox->insertItem(0, QStringLiteral("All"), QVariantList{QStringLiteral("All")});
  int nIndex = 1;
  for (const QVariant& entry : lstCameras) {
    const QVariantMap camera = entry.toMap();
    // The index moves on only for cameras that are added, so a stored camera index counts
    // renderable cameras from 1. With A not renderable and B and C renderable, C has index 2.
    if (!camera.value(Key("renderable")).toBool())
      continue;
    const QString strName = camera.value(Key("cameraName")).toString();
    comboBox->insertItem(nIndex++, strName, QVariantList{strName});
  }
}

void VNSetArgument::ShowFormat(QComboBox* comboBox, const QString& strFormat)
{
  // A format not in the list gives -1, which leaves the box without a choice and its text empty.
  comboBox->setCurrentIndex(m_lstFormats.indexOf(strFormat));
}

void VNSetArgument::Load3dsmaxArgument(const QVariantMap& mapArgument)
{
  // The worker's sizes (from the analysis or stored arguments) go through
  // the fields' own check, as typed text does: a size that is no size is
  // not shown, and so not sent back.
  for (QLineEdit* field : {lneImageWidthC, lneImageHeightC}) {
    QString strSize = mapArgument.value(Key(field == lneImageWidthC ? "width" : "height")).toString();
    int nPos = 0;
    // "1920" is taken, while "0" or "12a" is logged and leaves the field empty. An empty size is
    // not worth a log line.
    const bool bSize = field->validator()->validate(strSize, nPos) == QValidator::Acceptable;
    if (!bSize && !strSize.isEmpty())
      Log(QStringLiteral("Image size not taken: %1").arg(strSize));
    field->setText(bSize ? strSize : QString());
  }
  PageOf(0).spbFramesPerTask->setValue(mapArgument.value(Key("framesSubTask")).toInt());
  ShowFormat(PageOf(0).cmbOutputFmt, m_strOutputFmt);
  // A 3ds Max scene has one set of frames for all its cameras, so the argument map itself is
  // loaded as if it were a row.
  LoadRowC(mapArgument);
}

void VNSetArgument::LoadLayer(int nKind, const QVariantMap& mapLayer)
{
  Page& page = PageOf(nKind);
  ShowFormat(page.cmbOutputFmt, mapLayer.value(Key("outputfmt")).toString());
  LoadRow(nKind, mapLayer);
  // The box is filled before the index is restored. An index outside the new list is ignored, and
  // the box then stays on "All".
  FillCameraBox(mapLayer.value(Key("cameras")).toList(), page.cmbCameras);
  const int nCameraIndex = mapLayer.value(Key("cameraIndex")).toInt();
  if (nCameraIndex >= 0 && nCameraIndex < page.cmbCameras->count())
    page.cmbCameras->setCurrentIndex(nCameraIndex);
}

void VNSetArgument::ShowFirstRow(QTableWidget* tableWidget)
{
  if (!tableWidget || tableWidget->rowCount() < 1)
    return;
  const int nKind = KindOf(tableWidget);
  QTableWidgetItem* item = tableWidget->item(0, 1);
  // An item without a layer map gives an empty one, so the inputs fall back to their defaults
  // instead of keeping another row's values.
  LoadLayer(nKind, item ? item->data(ROLE_LAYER).toMap() : QVariantMap());
  m_arrCurrentRow[nKind] = 0;
  // Selecting by code does not emit cellClicked, so nothing is saved or loaded a second time.
  tableWidget->selectRow(0);
}

void VNSetArgument::LoadRowC(const QVariantMap& mapData)
{
  LoadRow(0, mapData);
}

void VNSetArgument::LoadRowG(const QVariantMap& mapData)
{
  LoadRow(1, mapData);
}

void VNSetArgument::LoadRow(int nKind, const QVariantMap& mapData)
{
  Page& page = PageOf(nKind);
  page.spbStartFrame->setValue(mapData.value(Key("startFrame")).toInt());
  // "preRange" is the last accepted value, to which HandleDefaultFrameRangeChanged returns after a
  // bad edit. It is taken from the box, so it holds the value after limiting.
  page.spbStartFrame->setProperty("preRange", page.spbStartFrame->value());
  page.spbEndFrame->setValue(mapData.value(Key("endFrame")).toInt());
  page.spbEndFrame->setProperty("preRange", page.spbEndFrame->value());
  page.chkPrerender->setChecked(mapData.value(Key("prerender")).toBool());
  page.spbFramesPerTask->setValue(mapData.value(Key("framesSubTask")).toInt());
  if (nKind == 1)
    spbCardNumberG->setValue(m_nCardNumber);
  // 1 means an expression and 0, also the result of a missing entry, the range. Any other number
  // leaves the choice and the field as they are.
  const int nCustomize = mapData.value(Key("customize")).toInt();
  const QString strFrames = mapData.value(Key("customizeFrames")).toString();
  if (nCustomize == 1) {
    page.rabCustomizeFrame->setChecked(true);
    ShowDefaultOrCustomize(nKind, false);
    page.lneCustomizeFrame->setText(strFrames);
  } else if (nCustomize == 0) {
    page.rabFrameRange->setChecked(true);
    ShowDefaultOrCustomize(nKind, true);
    // Without this the expression of the row shown before would remain in the field.
    page.lneCustomizeFrame->clear();
  }
  page.wgtPreRenderFrames->setVisible(page.chkPrerender->isChecked());
  const QVariant first = mapData.value(Key("firstFrame"));
  // Stored frames are shown as they are. If there are none, or the marker for "not set" is found,
  // they are worked out from the range or the expression loaded above, which is why this comes
  // last.
  if (first.isValid() && first.toInt() != FRAME_NOT_SET)
    SetPrerenderFrames(nKind, first.toInt(), mapData.value(Key("secondFrame")).toInt(),
                       mapData.value(Key("thirdFrame")).toInt());
  else
    ResetPrerenderFrames(nKind, strFrames, nCustomize);
}

void VNSetArgument::ShowDefaultOrCustomize(int nIndex, bool bShow)
{
  if (nIndex != 0 && nIndex != 1)
    return;
  Page& page = PageOf(nIndex);
  if (!page.rabCustomizeFrame)
    return;
  // Qt does not let a button of an exclusive group be unchecked directly, so a caller that passes
  // true has to check the range button first.
  page.rabCustomizeFrame->setChecked(!bShow);
  // Only the inputs of the chosen way can be edited. The range boxes keep their values while
  // disabled, and OK still tests them.
  page.lneCustomizeFrame->setEnabled(!bShow);
  page.spbStartFrame->setEnabled(bShow);
  page.spbEndFrame->setEnabled(bShow);
}

void VNSetArgument::DefaultPrerenderFrames(int nKind, int* pFirst, int* pMiddle, int* pLast, int nCustomize,
                                           const QString& strFrames)
{
  Page& page = PageOf(nKind);
  // A range of 10 to 21 gives 10, 15 and 21, the half being cut off. With a value other than 0 or
  // 1 nothing is written, and the caller's values stand.
  if (nCustomize == 0) {
    *pFirst = page.spbStartFrame->value();
    *pMiddle = (page.spbStartFrame->value() + page.spbEndFrame->value()) / 2;
    *pLast = page.spbEndFrame->value();
  } else if (nCustomize == 1) {
    PickPrerenderFrames(pMiddle, pFirst, pLast, strFrames);
  }
}

void VNSetArgument::DefaultPrerenderFramesC(int* pFirst, int* pMiddle, int* pLast, int nCustomize,
                                            const QString& strFrames)
{
  DefaultPrerenderFrames(0, pFirst, pMiddle, pLast, nCustomize, strFrames);
}

void VNSetArgument::DefaultPrerenderFramesG(int* pFirst, int* pMiddle, int* pLast, int nCustomize,
                                            const QString& strFrames)
{
  DefaultPrerenderFrames(1, pFirst, pMiddle, pLast, nCustomize, strFrames);
}

void VNSetArgument::ResetPrerenderFrames(int nKind, const QString& strFrames, int nCustomize)
{
  Page& page = PageOf(nKind);
  // Without a frame to pick from, the boxes keep what they show.
  int nFirst = page.spbFirstFrame->value();
  int nMiddle = page.spbSecondFrame->value();
  int nLast = page.spbThirdFrame->value();
  DefaultPrerenderFrames(nKind, &nFirst, &nMiddle, &nLast, nCustomize, strFrames);
  SetPrerenderFrames(nKind, nFirst, nMiddle, nLast);
}

void VNSetArgument::ResetPrerenderFramesC(const QString& strFrames, int nCustomize)
{
  ResetPrerenderFrames(0, strFrames, nCustomize);
}

void VNSetArgument::ResetPrerenderFramesG(const QString& strFrames, int nCustomize)
{
  ResetPrerenderFrames(1, strFrames, nCustomize);
}

void VNSetArgument::SetPrerenderFrames(int nKind, int nFirst, int nMiddle, int nLast)
{
  Page& page = PageOf(nKind);
  const QList<QPair<QSpinBox*, int>> boxes{
      {page.spbFirstFrame, nFirst}, {page.spbSecondFrame, nMiddle}, {page.spbThirdFrame, nLast}};
  for (const auto& box : boxes) {
    box.first->setValue(box.second);
    // "preFrame" is the frame CheckCustomizePrerenderFrame goes back to after a refused edit, so
    // it has to follow each value set here.
    box.first->setProperty("preFrame", box.first->value());
  }
  // This only shows the boxes; hiding them is up to LoadRow and the check box's handler.
  if (page.chkPrerender->isChecked())
    page.wgtPreRenderFrames->show();
}

void VNSetArgument::SetPrerenderFramesC(int nFirst, int nMiddle, int nLast)
{
  SetPrerenderFrames(0, nFirst, nMiddle, nLast);
}

void VNSetArgument::SetPrerenderFramesG(int nFirst, int nMiddle, int nLast)
{
  SetPrerenderFrames(1, nFirst, nMiddle, nLast);
}

void VNSetArgument::HandleDialogClose()
{
  if (!m_pForm)
    return;
  ConnectCustomizeFields(false);
  m_pForm->close();
}

// ---------------------------------------------------------------------------
// OK and the map sent

void VNSetArgument::CheckShownExpression()
{
  if (m_nCurrentKind != 0 && m_nCurrentKind != 1)
    return;
  Page& page = PageOf(m_nCurrentKind);
  // With a range chosen, the last verdict is left alone; HandleRadioButtonChanged sets it to valid
  // when the user switches to the range.
  if (!page.rabCustomizeFrame->isChecked())
    return;
  // The check appends to the list, so parts of an earlier check would otherwise be sent as well.
  m_lstCustomizeParts.clear();
  m_regExp.CheckCustomizeFrames(page.lneCustomizeFrame->text(), &m_lstCustomizeParts, &m_bCustomizeValid);
}

void VNSetArgument::TriggerArgumentOk()
{
  if (!m_pForm || (m_nCurrentKind != 0 && m_nCurrentKind != 1))
    return;
  // The field as it stands now is what is sent.
  CheckShownExpression();
  if (!m_bCustomizeValid) {
    Message(m_strInvalidRange);
    return;
  }
  Page& page = PageOf(m_nCurrentKind);
  // Puts the inputs into the row on display before the rows are checked and collected below;
  // without it the last edits would be missing from the layers.
  SaveRowData(page.twtTable, m_arrCurrentRow[m_nCurrentKind]);

  const int nStart = page.spbStartFrame->value();
  const int nEnd = page.spbEndFrame->value();
  QVariantMap mapData{{Key("prerender"), page.chkPrerender->isChecked()},
                      {Key("framesSubTask"), page.spbFramesPerTask->value()},
                      {Key("outputfmt"), page.cmbOutputFmt->currentText()}};
  // Equal values pass, as a range of one frame. The boxes are tested even when an expression is in
  // use.
  if (nStart > nEnd) {
    Message(QObject::tr("Start frame must be less than end frame!"));
    return;
  }
  // The difference is tested and not the number of frames: 0 to 1000 passes with 1001 frames, 0 to
  // 1001 is refused.
  if (nEnd - nStart > 1000) {
    Message(QObject::tr("Can not submit more than 1000 frames"));
    return;
  }
  if (!PrerenderFramesAvailable()) {
    Message(QObject::tr("This frame is not avaliable, please check again!"));
    return;
  }
  if (m_strSceneType == QLatin1String("maya")) {
    // One checked layer on either page is enough. The table of a page that is not shown is empty
    // and counts as unchecked.
    if (IsAllUnchecked(PageOf(0).twtTable) && IsAllUnchecked(PageOf(1).twtTable)) {
      Message(QObject::tr("Please select at least one layer!"));
      return;
    }
    QVariantMap mapLayers;
    const QList<QPair<int, const char*>> tables{{0, "CPU"}, {1, "GPU"}};
    for (const auto& table : tables) {
      QTableWidget* tableWidget = PageOf(table.first).twtTable;
      QVariantList lstLayers;
      for (int nRow = 0; nRow < tableWidget->rowCount(); ++nRow) {
        QTableWidgetItem* name = tableWidget->item(nRow, 0);
        QTableWidgetItem* size = tableWidget->item(nRow, 1);
        if (!name || !size)
          continue;
        // Starting from the row's own map carries along the entries this dialog does not edit.
        QVariantMap layer = size->data(ROLE_LAYER).toMap();
        layer.insert(Key("selected"), name->checkState() == Qt::Checked);
        layer.insert(Key("width"), size->data(ROLE_WIDTH).toInt());
        layer.insert(Key("height"), size->data(ROLE_HEIGHT).toInt());
        // A row that was never on display may have no camera choice yet; it gets the same list as
        // the "All" entry of the camera box.
        if (!layer.contains(Key("cameraSelect")))
          layer.insert(Key("cameraSelect"), QVariantList{QStringLiteral("All")});
        {
          // Changing the item's data emits cellChanged, which would run HandleCellChanged in the
          // middle of this loop.
          const QSignalBlocker blocker(tableWidget);
          size->setData(ROLE_LAYER, layer);
        }
        // Added after the map was stored, so the name goes into the sent copy and leaves the row's
        // own map as it was.
        layer.insert(Key("layerName"), name->data(ROLE_NAME).toString());
        lstLayers.append(layer);
      }
      mapLayers.insert(Key(table.second), lstLayers);
    }
    mapData.insert(Key("layers"), mapLayers);
  } else if (m_strSceneType == QLatin1String("3dsmax")) {
    mapData.insert(Key("startFrame"), nStart);
    mapData.insert(Key("endFrame"), nEnd);
    // Sent as text, and empty when no size was entered.
    mapData.insert(Key("width"), lneImageWidthC->text());
    mapData.insert(Key("height"), lneImageHeightC->text());
    mapData.insert(Key("firstFrame"), page.spbFirstFrame->value());
    mapData.insert(Key("secondFrame"), page.spbSecondFrame->value());
    mapData.insert(Key("thirdFrame"), page.spbThirdFrame->value());
    // Both keys are left out for a range. What is sent is the list of parts the check at the top
    // accepted, not the field's raw text.
    if (page.rabCustomizeFrame->isChecked()) {
      mapData.insert(Key("customize"), 1);
      mapData.insert(Key("customizeFrames"), m_lstCustomizeParts.join(QLatin1Char(',')));
    }
    QVariantMap mapCameras;
    QTableWidget* tableWidget = page.twtTable;
    for (int nRow = 0; nRow < tableWidget->rowCount(); ++nRow) {
      QTableWidgetItem* name = tableWidget->item(nRow, 0);
      QTableWidgetItem* size = tableWidget->item(nRow, 1);
      if (!name || !size)
        continue;
      // Unchecked cameras are sent too, with "selected" false. The map is keyed by name, so of two
      // rows with the same name the later one would win.
      mapCameras.insert(name->data(ROLE_NAME).toString(),
                        QVariantMap{{Key("width"), size->data(ROLE_WIDTH).toInt()},
                                    {Key("height"), size->data(ROLE_HEIGHT).toInt()},
                                    {Key("selected"), name->checkState() == Qt::Checked}});
    }
    if (!mapCameras.isEmpty())
      mapData.insert(Key("cameras"), mapCameras);
  }
  ConnectCustomizeFields(false);
  // Directly connected receivers run before the dialog closes. The title is the scene path set on
  // opening.
  emit setArgument(m_pForm->windowTitle(), mapData);
  m_pForm->close();
}

bool VNSetArgument::PrerenderFramesAvailable()
{
  // Frames loaded with stored arguments were never edited, so never
  // checked: the page on display, and every layer row, as they stand.
  Page& page = PageOf(m_nCurrentKind);
  if (page.chkPrerender->isChecked()) {
    // With neither button checked the set is empty, and the pre-render frames are refused.
    const QByteArray set = page.rabCustomizeFrame->isChecked() ? CustomizeFrameSet(page.lneCustomizeFrame->text())
                           : page.rabFrameRange->isChecked()   ? RangeFrameSet()
                                                               : QByteArray();
    if (!PrerenderFramesFit(set, page.spbFirstFrame->value(), page.spbSecondFrame->value(),
                            page.spbThirdFrame->value()))
      return false;
  }
  if (m_strSceneType != QLatin1String("maya"))
    return true;
  for (const Page& layers : m_pages) {
    for (int nRow = 0; nRow < layers.twtTable->rowCount(); ++nRow) {
      QTableWidgetItem* size = layers.twtTable->item(nRow, 1);
      const QVariantMap layer = size ? size->data(ROLE_LAYER).toMap() : QVariantMap();
      const QVariant first = layer.value(Key("firstFrame"));
      // Rows without pre-render, and rows whose frames have not been set, have nothing to test;
      // the marker for "not set" would fail any set.
      if (!layer.value(Key("prerender")).toBool() || !first.isValid() || first.toInt() == FRAME_NOT_SET)
        continue;
      const QByteArray set = layer.value(Key("customize")).toInt() == 1
                               ? CustomizeFrameSet(layer.value(Key("customizeFrames")).toString())
                               : RangeSet(layer.value(Key("startFrame")).toInt(), layer.value(Key("endFrame")).toInt());
      if (!PrerenderFramesFit(set, first.toInt(), layer.value(Key("secondFrame")).toInt(),
                              layer.value(Key("thirdFrame")).toInt()))
        return false;
    }
  }
  return true;
}

void VNSetArgument::SaveRowData(QTableWidget* tableWidget, int nCurrentRow)
{
  if (!tableWidget)
    return;
  // The row's map sits on the size item. An empty table has no such item, and nothing is saved.
  QTableWidgetItem* item = tableWidget->item(nCurrentRow, 1);
  if (!item)
    return;
  // The stored map is read first and then updated, so that the entries without an input on the
  // page survive.
  QVariantMap layer = item->data(ROLE_LAYER).toMap();
  const int nKind = KindOf(tableWidget);
  Page& page = PageOf(nKind);
  layer.insert(Key("startFrame"), page.spbStartFrame->value());
  layer.insert(Key("endFrame"), page.spbEndFrame->value());
  // Stored as the check state's number, 0 or 2; it is read back with toBool, which takes any
  // number but 0 as true.
  layer.insert(Key("prerender"), int(page.chkPrerender->checkState()));
  layer.insert(Key("framesSubTask"), page.spbFramesPerTask->value());
  if (nKind == 1)
    layer.insert(Key("cardNumber"), spbCardNumberG->value());
  if (page.rabCustomizeFrame->isChecked()) {
    layer.insert(Key("customize"), 1);
    layer.insert(Key("customizeFrames"), page.lneCustomizeFrame->text());
  } else if (page.rabFrameRange->isChecked()) {
    // An expression saved earlier stays in the map, but LoadRow does not show it while "customize"
    // is 0.
    layer.insert(Key("customize"), 0);
  }
  layer.insert(Key("cameraIndex"), page.cmbCameras->currentIndex());
  layer.insert(Key("cameraSelect"), page.cmbCameras->currentData(Qt::UserRole));
  layer.insert(Key("firstFrame"), page.spbFirstFrame->value());
  layer.insert(Key("secondFrame"), page.spbSecondFrame->value());
  layer.insert(Key("thirdFrame"), page.spbThirdFrame->value());
  // The table must not report this write as an edit of the size cell.
  const QSignalBlocker blocker(tableWidget);
  item->setData(ROLE_LAYER, layer);
}

bool VNSetArgument::IsAllUnchecked(QTableWidget* tableWidget)
{
  // No table and no rows both count as all unchecked. OK relies on this for a page without layers,
  // and HandleCellChanged uses the same answer to bring the common size fields back.
  if (!tableWidget)
    return true;
  for (int nRow = 0; nRow < tableWidget->rowCount(); ++nRow) {
    QTableWidgetItem* item = tableWidget->item(nRow, 0);
    if (item && item->checkState() == Qt::Checked)
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Editing rules

void VNSetArgument::HandleTabChanged(int nIndex)
{
  // The page being left is saved while it is still the current one; once the kind has changed, its
  // edits could no longer be assigned to it.
  if (m_nCurrentKind == 0 || m_nCurrentKind == 1)
    SaveRowData(PageOf(m_nCurrentKind).twtTable, m_arrCurrentRow[m_nCurrentKind]);
  // The index is -1 for a click beside the tabs. The save above has been made, and the current
  // page stays.
  if (nIndex < 0 || !tabSetArgument || nIndex >= tabSetArgument->count())
    return;
  m_nCurrentKind = KindAt(nIndex);
}

void VNSetArgument::HandleCellClicked(int nRow, int nCol)
{
  Q_UNUSED(nCol);
  auto* tableWidget = qobject_cast<QTableWidget*>(sender());
  if (!tableWidget || (m_nCurrentKind != 0 && m_nCurrentKind != 1))
    return;
  // A refused expression holds the user on the row: the selection goes back to it, and neither its
  // map nor the inputs change.
  if (!m_bCustomizeValid) {
    Message(m_strInvalidRange);
    tableWidget->setCurrentItem(tableWidget->item(m_arrCurrentRow[m_nCurrentKind], 0));
    return;
  }
  if (!tableWidget->item(nRow, 1))
    return;
  // Cameras share one set of frames, so a click on another camera has nothing to load.
  if (m_strSceneType != QLatin1String("maya"))
    return;
  const int nKind = KindOf(tableWidget);
  // The order matters: the inputs still belong to the old row, and moving the current row first
  // would write them into the clicked one.
  SaveRowData(tableWidget, m_arrCurrentRow[nKind]);
  m_arrCurrentRow[nKind] = nRow;
  LoadLayer(nKind, tableWidget->item(nRow, 1)->data(ROLE_LAYER).toMap());
  // The row's own expression is checked as it is loaded.
  CheckShownExpression();
}

void VNSetArgument::HandleCellChanged(int row, int column)
{
  auto* tableWidget = qobject_cast<QTableWidget*>(sender());
  if (!tableWidget)
    return;
  QTableWidgetItem* item = tableWidget->item(row, column);
  if (!item)
    return;
  if (column == 0) {
    {
      const QSignalBlocker blocker(tableWidget);
      // The signal comes for a changed check mark as well as for a changed name. The name is put
      // back in both cases, so only the check mark can be edited here. The signals are blocked
      // because setText would call this method again.
      item->setText(item->data(ROLE_NAME).toString());
    }
    // As long as a camera is checked its own size counts; when none is, the common size fields
    // appear.
    if (m_strSceneType == QLatin1String("3dsmax") && tableWidget == PageOf(0).twtTable)
      m_bShowImageSize = IsAllUnchecked(tableWidget);
    ArrangeWidgets();
  } else if (column == 1) {
    static const QRegularExpression rxSize(QStringLiteral("^\\d+x\\d+$"));
    const QString strText = item->text();
    bool bWidth = false;
    bool bHeight = false;
    int nWidth = 0;
    int nHeight = 0;
    if (rxSize.match(strText).hasMatch()) {
      const QStringList sizes = strText.split(QLatin1Char('x'));
      // A size the worker cannot hold as a number, or of 0, is refused
      // like any other bad text.
      nWidth = sizes.value(0).toInt(&bWidth);
      nHeight = sizes.value(1).toInt(&bHeight);
    }
    // Held to the end of the branch, since both outcomes write to the item and would otherwise
    // re-enter this method.
    const QSignalBlocker blocker(tableWidget);
    // "1280x720" is taken. "0x720" fails on the zero and "99999999999x720" on the conversion,
    // which reports a number too large for an int.
    if (bWidth && bHeight && nWidth > 0 && nHeight > 0) {
      item->setData(ROLE_WIDTH, QString::number(nWidth));
      item->setData(ROLE_HEIGHT, QString::number(nHeight));
    } else {
      // Goes back to the last accepted size, which the roles still hold.
      item->setText(QStringLiteral("%1x%2")
                        .arg(item->data(ROLE_WIDTH).toString(), item->data(ROLE_HEIGHT).toString()));
    }
  }
}

void VNSetArgument::HandleRadioButtonChanged()
{
  QObject* pSender = sender();
  if (!pSender || !m_pForm)
    return;
  // The sender tells which page the button is on, so the current page is not needed here.
  for (int nKind = 0; nKind < 2; ++nKind) {
    Page& page = PageOf(nKind);
    if (pSender == page.rabFrameRange) {
      // The verdict on the old expression has to go with it: CheckShownExpression does not renew
      // it for a range, and OK and the row change would stay blocked.
      m_bCustomizeValid = true;
      page.rabFrameRange->setChecked(true);
      ShowDefaultOrCustomize(nKind, true);
      page.lneCustomizeFrame->clear();
      // With 0 the frames come from the range boxes, and the empty expression is not looked at.
      ResetPrerenderFrames(nKind, QString(), 0);
    } else if (pSender == page.rabCustomizeFrame) {
      page.rabCustomizeFrame->setChecked(true);
      ShowDefaultOrCustomize(nKind, false);
      // The expression is not judged yet; that happens when its editing ends or on OK.
      page.lneCustomizeFrame->setFocus(Qt::MouseFocusReason);
    }
  }
}

void VNSetArgument::HandleCustomizeFrameChanged()
{
  if (m_nCurrentKind != 0 && m_nCurrentKind != 1)
    return;
  m_lstCustomizeParts.clear();
  Page& page = PageOf(m_nCurrentKind);
  const QString strFrames = page.lneCustomizeFrame->text();
  m_regExp.CheckCustomizeFrames(strFrames, &m_lstCustomizeParts, &m_bCustomizeValid);
  // Only a valid expression sets new pre-render frames. A refused one is noted without a message
  // here; the user is told on OK or on a click on another row.
  if (m_bCustomizeValid)
    ResetPrerenderFrames(m_nCurrentKind, strFrames, 1);
}

void VNSetArgument::HandleChkPreRenderStateChanged(bool bChecked)
{
  if (m_nCurrentKind != 0 && m_nCurrentKind != 1)
    return;
  // Only the visibility changes, so the frames are still there when the box is checked again.
  PageOf(m_nCurrentKind).wgtPreRenderFrames->setVisible(bChecked);
}

bool VNSetArgument::IsCustomizePrerenderFrameAvailable(int nFrame)
{
  if (m_nCurrentKind != 0 && m_nCurrentKind != 1)
    return false;
  Page& page = PageOf(m_nCurrentKind);
  const int nFirst = page.spbFirstFrame->value();
  const int nSecond = page.spbSecondFrame->value();
  const int nThird = page.spbThirdFrame->value();
  QByteArray set;
  if (page.rabCustomizeFrame->isChecked())
    set = CustomizeFrameSet(page.lneCustomizeFrame->text());
  else if (page.rabFrameRange->isChecked())
    set = RangeFrameSet();
  // Only the edited frame is looked up in the set, but the order is tested for all three. With the
  // range 1-10 and the frames 1, 5, 10, changing the second to 12 fails on the set and changing
  // the first to 7 fails on the order. PrerenderFramesAvailable tests all three on OK.
  return InSet(set, nFrame) && nFirst <= nSecond && nSecond <= nThird;
}

void VNSetArgument::CheckCustomizePrerenderFrame()
{
  auto* box = qobject_cast<QSpinBox*>(sender());
  if (!box)
    return;
  if (IsCustomizePrerenderFrameAvailable(box->value())) {
    box->setProperty("preFrame", box->value());
  } else {
    // Setting the value by code does not emit editingFinished, so the restored frame is not
    // checked again.
    box->setValue(box->property("preFrame").toInt());
    Message(QObject::tr("This frame is not avaliable, please check again!"));
  }
}

bool VNSetArgument::IsRangeValid()
{
  // Without a current page there is nothing to compare, so an edit is not refused.
  if (m_nCurrentKind != 0 && m_nCurrentKind != 1)
    return true;
  Page& page = PageOf(m_nCurrentKind);
  return page.spbEndFrame->value() >= page.spbStartFrame->value();
}

void VNSetArgument::HandleDefaultFrameRangeChanged()
{
  auto* box = qobject_cast<QSpinBox*>(sender());
  if (!box)
    return;
  // An accepted limit is remembered and the pre-render frames are worked out anew, replacing those
  // the user set. With an end of 10, a start of 12 is refused, and the start returns to its last
  // accepted value.
  if (IsRangeValid()) {
    box->setProperty("preRange", box->value());
    if (m_nCurrentKind == 0 || m_nCurrentKind == 1)
      ResetPrerenderFrames(m_nCurrentKind, QString(), 0);
  } else {
    box->setValue(box->property("preRange").toInt());
    Message(QObject::tr("This frame is not avaliable, please check again!"));
  }
}

void VNSetArgument::SetEditerDisable(bool enable)
{
  if (!m_pForm)
    return;
  Page& page = PageOf(0);
  // The flag means what the method's name says, not its own: true disables the inputs. It affects
  // the CPU page only.
  for (QWidget* widget : std::initializer_list<QWidget*>{page.spbStartFrame, page.spbEndFrame, page.chkPrerender,
                                                         page.spbFramesPerTask})
    widget->setEnabled(!enable);
}
