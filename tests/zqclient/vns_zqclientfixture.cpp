/*
 * Drives a Qt client from tests and checks what its tables really show. The start-up helpers write
 * settings, launch the client and wait until it is signed in, while the input helpers send
 * synthetic mouse and key events. The checks first work out how wide a text has to be, then render
 * a viewport into a recording paint engine to compare the needed text with the painted one. The
 * two classes at the end poll on timers, so they can act on a menu or a message box while the
 * caller is held in a nested event loop.
 */
#include "vns_zqclientfixture.h"

#include "vns_commonframework.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QAbstractSpinBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolTip>
#include <QWindow>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QtMath>
#include <QtTest>

#include <algorithm>
#include <climits>

namespace VNZqClientFixture {

namespace {

// The record is passed by pointer and read back afterwards; without a RESULT entry the answer is
// an empty string.
QString Process(int nType, const QString& strText)
{
  QVariantHash record{{QStringLiteral("TYPE"), nType}, {QStringLiteral("DETAIL"), strText}};
  VNCommonFramework::ProcessString(&record);
  return record.value(QStringLiteral("RESULT")).toString();
}

} // namespace

// The password equals the user name, which is also what SignedIn registers with the farm, so the
// two have to change together. It is stored as the output of Process, not as plain text.
QVariantHash AutoSignIn(const QString& strUser)
{
  const QString strAccount = "vns.account." + strUser;
  return {{"vns.account/accounts", QStringList{strUser}},
          {"vns.account/lastlogin", strUser},
          {"vns.general/currentserver", "s1"},
          {"vns.general/welcome", 1},
          {"vns.loginname.id/" + strUser, strUser},
          {strAccount + "/password", Process(1, strUser)},
          {strAccount + "/rememberme", true},
          {strAccount + "/autologin", true}};
}

QObject* Window()
{
  return VNSignInUi::TopLevelOfClass("VNZqClientPrivate");
}

int Requests(VNFarmService& farm, const QString& strPath)
{
  return farm.Requests(strPath).size();
}

// An empty account leaves the farm's state as it is. beforeLaunch runs between Start and Launch,
// may be an empty function, and ends the sign-in when it returns false.
bool SignedIn(VNFarmService& farm, VNSignInRig& rig, const QJsonObject& account,
              const std::function<bool()>& beforeLaunch, const QString& strUser)
{
  if (!account.isEmpty()) {
    QJsonObject user = account;
    user.insert("username", strUser);
    user.insert("password", strUser);
    farm.SetState(QJsonObject{{"accounts", QJsonArray{user}}});
  }
  VNSignInRig::Write(rig.UsersFile(), AutoSignIn(strUser));
  VNSignInRig::Write(rig.MainConfig(), {{"vns.web/authserver", farm.AuthUrl()}});
  if (!rig.Start() || (beforeLaunch && !beforeLaunch()) || !rig.Launch())
    return false;
  using VNSignInUi::MainWindow;
  // A visible window does not yet mean a finished sign-in, so the text of lblRmb is awaited as
  // well. Both widgets are looked up again on each poll because they may not exist at first. Each
  // wait has its own REPLY_TIMEOUT, so the two can take up to twice that.
  return QTest::qWaitFor([] { return MainWindow() && MainWindow()->isVisible(); }, REPLY_TIMEOUT) &&
         QTest::qWaitFor([] { return W<QLabel>("lblRmb") && !W<QLabel>("lblRmb")->text().isEmpty(); },
                         REPLY_TIMEOUT);
}

void TypeIn(QWidget* widget, const QString& strText)
{
  widget->setFocus();
  // Selecting everything makes the typed text replace the old value instead of being added to it.
  // Other kinds of widget just get the keys.
  if (auto* box = qobject_cast<QAbstractSpinBox*>(widget))
    box->selectAll();
  else if (auto* edit = qobject_cast<QLineEdit*>(widget))
    edit->selectAll();
  QTest::keyClicks(widget, strText);
  QTest::keyClick(widget, Qt::Key_Return);
}

// Returns false, with nothing submitted, if the password field still holds text after another user
// name has been typed.
bool TypeOtherAccount(QWidget* signIn, const QString& strUser, const QString& strPassword)
{
  QLineEdit* user = VNSignInUi::Child<QComboBox>(signIn, "cmbUsername")->lineEdit();
  QTest::mouseClick(user, Qt::LeftButton);
  user->selectAll();
  QTest::keyClicks(user, strUser);
  auto* password = VNSignInUi::Child<QLineEdit>(signIn, "txtPassword");
  if (!password->text().isEmpty())
    return false;
  QTest::keyClick(user, Qt::Key_Tab);
  QTest::keyClicks(password, strPassword);
  QTest::keyClick(password, Qt::Key_Return);
  return true;
}

// The rect comes from the item, so the cell needs one. It is in viewport coordinates, which is why
// the click goes to the viewport and not to the table.
void ClickCell(QTableWidget* table, int nRow, int nColumn)
{
  const QRect rect = table->visualItemRect(table->item(nRow, nColumn));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

int TextNeed(QTableWidget* table, const QString& strText)
{
  // One margin on each side of the text, plus a pixel for the grid line. With a focus margin of 2
  // and a grid this is 2 * (2 + 1) + 1 = 7, so a text 40.2 wide needs 41 + 7 = 48 pixels.
  const int nPadding = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) +
                       (table->showGrid() ? 1 : 0);
  return qCeil(QFontMetricsF(table->font()).horizontalAdvance(strText)) + nPadding;
}

namespace {

// What a cell's text (with its icon) needs: the text, the margins an item
// view draws it within and the grid line.
int CellNeed(QTableWidget* table, const QTableWidgetItem* item)
{
  // A need of 0 keeps a cell without text from ever counting as cut, even if it has an icon.
  if (!item || item->text().isEmpty())
    return 0;
  int nNeeded = TextNeed(table, item->text());
  if (!item->icon().isNull())
    nNeeded += table->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, table);
  return nNeeded;
}

// Whether the header draws the title of nColumn whole in a section nWidth
// wide: as it paints, the text elided to the style's label rect less twice
// the header margin (and the sort mark beside it).
bool TitleWhole(const QHeaderView* header, int nColumn, int nWidth)
{
  const QString strText = header->model()->headerData(nColumn, Qt::Horizontal).toString();
  QStyle* style = header->style();
  QStyleOptionHeader option;
  option.initFrom(header);
  option.state |= QStyle::State_Horizontal;
  option.orientation = Qt::Horizontal;
  option.section = nColumn;
  option.rect = QRect(0, 0, nWidth, header->height());
  int nMargin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  if (header->isSortIndicatorShown() && header->sortIndicatorSection() == nColumn) {
    // Ascending order maps to SortDown, as in QHeaderView's own painting.
    option.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                              : QStyleOptionHeader::SortUp;
    // The mark takes width from the title only when the style centres it vertically, beside the
    // text.
    if (style->styleHint(QStyle::SH_Header_ArrowAlignment, nullptr, header) & Qt::AlignVCenter)
      nMargin += style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
  }
  const QRect label = style->subElementRect(QStyle::SE_HeaderLabel, &option, header);
  // elidedText gives the string back unchanged only if it fits, so equality means that nothing was
  // cut.
  return option.fontMetrics.elidedText(strText, Qt::ElideRight, label.width() - nMargin) == strText;
}

// The narrowest section the header draws the title whole in.
int TitleNeed(const QHeaderView* header, int nColumn)
{
  int nWidth = 0;
  // Tries widths pixel by pixel, since the style's label rect cannot simply be inverted. The bound
  // ends the search for a title that never fits, and 4096 is then returned.
  while (nWidth < 4096 && !TitleWhole(header, nColumn, nWidth))
    ++nWidth;
  return nWidth;
}

} // namespace

// Lists cells as "row:column", counted from 0: a cell in row 2, column 0 that needs 48 pixels in a
// section of 47 gives "2:0". CutWithoutWholeTip parses this form, so keep both in step.
QStringList CutCells(QTableWidget* table)
{
  QStringList cut;
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    for (int nColumn = 0; nColumn < table->columnCount(); ++nColumn) {
      const QTableWidgetItem* item = table->item(nRow, nColumn);
      if (item && !item->text().isEmpty() && CellNeed(table, item) > table->horizontalHeader()->sectionSize(nColumn))
        cut << QStringLiteral("%1:%2").arg(nRow).arg(nColumn);
    }
  }
  return cut;
}

QString HoverTip(QTableWidget* table, int nRow, int nColumn)
{
  QToolTip::hideText();
  const QPoint pos = table->visualRect(table->model()->index(nRow, nColumn)).center();
  // The event is sent straight to the viewport and handled before sendEvent returns, so no hover
  // delay has to be waited for.
  QHelpEvent event(QEvent::ToolTip, pos, table->viewport()->mapToGlobal(pos));
  QApplication::sendEvent(table->viewport(), &event);
  const QString strTip = QToolTip::isVisible() ? QToolTip::text() : QString();
  QToolTip::hideText();
  return strTip;
}

QStringList CutWithoutWholeTip(QTableWidget* table)
{
  QStringList missing;
  for (const QString& strCell : CutCells(table)) {
    const int nRow = strCell.section(':', 0, 0).toInt();
    const int nColumn = strCell.section(':', 1, 1).toInt();
    // CutCells lists only cells that have an item, so the pointer needs no check here.
    const QString strText = table->item(nRow, nColumn)->text();
    // The tip may hold more than the cell's text, but has to contain all of it.
    if (!HoverTip(table, nRow, nColumn).contains(strText))
      missing << QStringLiteral("%1 \"%2\"").arg(strCell, strText);
  }
  return missing;
}

// Reports a title only if its column is too narrow while the table has room to widen it. A title
// needing 80 pixels in a section of 70 is short by 10: with 15 pixels to spare elsewhere it is
// listed, with 5 it is accepted. Each title is held against the whole spare width, not against
// what earlier titles left over.
QStringList CutTitles(QTableWidget* table)
{
  QStringList cut;
  const QHeaderView* header = table->horizontalHeader();
  if (header->isHidden())
    return cut;
  // Hidden columns and empty titles keep a need of 0, so they can never come out short below.
  QVector<int> needs(table->columnCount(), 0);
  for (int nColumn = 0; nColumn < table->columnCount(); ++nColumn) {
    if (header->isSectionHidden(nColumn) || header->model()->headerData(nColumn, Qt::Horizontal).toString().isEmpty())
      continue;
    needs[nColumn] = TitleNeed(header, nColumn);
  }
  // What the columns could spare: their width over what their cells and
  // titles need. A title may give way only where the others have no room.
  int nSpare = 0;
  for (int nColumn = 0; nColumn < table->columnCount(); ++nColumn) {
    int nNeed = needs[nColumn];
    for (int nRow = 0; nRow < table->rowCount(); ++nRow)
      nNeed = qMax(nNeed, CellNeed(table, table->item(nRow, nColumn)));
    if (!header->isSectionHidden(nColumn))
      nSpare += qMax(0, header->sectionSize(nColumn) - nNeed);
  }
  for (int nColumn = 0; nColumn < table->columnCount(); ++nColumn) {
    const int nShort = needs[nColumn] - header->sectionSize(nColumn);
    // TitleDrawnWhole renders the header, so it comes last and runs only for titles that measure
    // too short. It has the final word: a title painted whole is not reported.
    if (nShort > 0 && nShort <= nSpare && !TitleDrawnWhole(table, nColumn))
      cut << QStringLiteral("\"%1\" in %2 px, needs %3")
                 .arg(header->model()->headerData(nColumn, Qt::Horizontal).toString())
                 .arg(header->sectionSize(nColumn))
                 .arg(needs[nColumn]);
  }
  return cut;
}

namespace {

// Keeps the texts a painter draws, and draws nothing.
class TextRecorder : public QPaintEngine
{
public:
  // With all features claimed, QPainter leaves transforms to the engine, so text positions arrive
  // untransformed and updateState has to keep the transform for them.
  TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
  QList<DrawnText> texts;

  // QPainter stays inactive unless begin succeeds.
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& state) override
  {
    // The state carries only what changed, so without the flag the last transform stays in force.
    if (state.state() & QPaintEngine::DirtyTransform)
      m_transform = state.transform();
  }
  void drawTextItem(const QPointF& pos, const QTextItem& item) override
  {
    // pos lies on the baseline, so the top is found by going up by the ascent: a baseline at 20
    // with ascent 12 and descent 4 gives a rect from 8 to 24. Mapping it then yields device
    // coordinates.
    const QRectF rect(pos.x(), pos.y() - item.ascent(), item.width(), item.ascent() + item.descent());
    texts.append({item.text(), m_transform.mapRect(rect)});
  }
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  Type type() const override { return QPaintEngine::User; }

private:
  QTransform m_transform;
};

// A device of the widget's size and resolution, so that its texts are laid
// out as on screen.
class TextDevice : public QPaintDevice
{
public:
  // The widget is not owned and has to outlive the device, as metric() asks it on each call.
  explicit TextDevice(QWidget* widget) : m_widget(widget) {}
  QPaintEngine* paintEngine() const override { return &m_engine; }
  QList<DrawnText> Texts() const { return m_engine.texts; }

protected:
  int metric(PaintDeviceMetric metric) const override
  {
    switch (metric) {
    case PdmWidth:
      return m_widget->width();
    case PdmHeight:
      return m_widget->height();
    case PdmWidthMM:
      return m_widget->widthMM();
    case PdmHeightMM:
      return m_widget->heightMM();
    case PdmNumColors:
      return INT_MAX;
    case PdmDepth:
      return 32;
    case PdmDpiX:
      return m_widget->logicalDpiX();
    case PdmDpiY:
      return m_widget->logicalDpiY();
    case PdmPhysicalDpiX:
      return m_widget->physicalDpiX();
    case PdmPhysicalDpiY:
      return m_widget->physicalDpiY();
    // A ratio of 1 keeps device units equal to the widget's logical pixels, so recorded rects can
    // be compared with visualRect and section positions.
    case PdmDevicePixelRatio:
      return 1;
    // This metric is the ratio times a fixed scale, so the bare scale stands for 1.0.
    case PdmDevicePixelRatioScaled:
      return int(devicePixelRatioFScale());
    }
    return 0;
  }

private:
  QWidget* m_widget;
  // Mutable because paintEngine() is const but has to hand out an engine that records.
  mutable TextRecorder m_engine;
};

} // namespace

QList<DrawnText> DrawnTexts(QWidget* widget)
{
  TextDevice device(widget);
  {
    // The inner block ends the painter before the device's texts are read and before the device
    // goes away.
    QPainter painter(&device);
    // The empty flags leave out child widgets, so the text of an open cell editor is not recorded.
    // The empty region means the whole widget.
    widget->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
  }
  return device.Texts();
}

// Renders the whole viewport and keeps the pieces whose centre lies in the cell. One text can
// reach the engine as several items, for instance when a glyph comes from another font, so the
// pieces are joined from top to bottom and left to right.
QString CellDrawnText(QTableWidget* table, int nRow, int nColumn)
{
  const QRect cell = table->visualRect(table->model()->index(nRow, nColumn));
  QList<DrawnText> parts;
  for (const DrawnText& text : DrawnTexts(table->viewport())) {
    if (cell.contains(text.rect.center().toPoint()))
      parts.append(text);
  }
  std::sort(parts.begin(), parts.end(), [](const DrawnText& a, const DrawnText& b) {
    return a.rect.top() < b.rect.top() || (a.rect.top() == b.rect.top() && a.rect.left() < b.rect.left());
  });
  QString strText;
  for (const DrawnText& part : qAsConst(parts))
    strText += part.strText;
  return strText;
}

// Checks that middle elision spares the file name; tables with another elide mode give an empty
// list. For "/data/run/a.ini" the painted text has to end with "/a.ini": "/da…/a.ini" passes,
// "/data…a.ini" is listed.
QStringList CutFileNames(QTableWidget* table)
{
  QStringList cut;
  if (table->textElideMode() != Qt::ElideMiddle)
    return cut;
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    for (int nColumn = 0; nColumn < table->columnCount(); ++nColumn) {
      const QTableWidgetItem* item = table->item(nRow, nColumn);
      const QString strText = item ? item->text() : QString();
      const int nSlash = strText.lastIndexOf(QLatin1Char('/'));
      // Texts without a slash, or with nothing after the last one, have no file name to keep.
      if (nSlash < 0 || nSlash + 1 == strText.size())
        continue;
      const QString strName = strText.mid(nSlash);
      // Where not even an ellipsis and the name fit the column, cutting the name is unavoidable
      // and not reported.
      if (TextNeed(table, QChar(0x2026) + strName) > table->columnWidth(nColumn))
        continue;
      const QString strDrawn = CellDrawnText(table, nRow, nColumn);
      if (!strDrawn.endsWith(strName))
        cut << QStringLiteral("%1:%2 \"%3\"").arg(nRow).arg(nColumn).arg(strDrawn);
    }
  }
  return cut;
}

// False if a piece sticks out of the section or the joined pieces differ from the title, which an
// ellipsis alone brings about. The pieces are joined in the order they were painted.
bool TitleDrawnWhole(QTableWidget* table, int nColumn)
{
  QHeaderView* header = table->horizontalHeader();
  const int nLeft = header->sectionViewportPosition(nColumn);
  const QRectF section(nLeft, 0, header->sectionSize(nColumn), header->viewport()->height());
  QString strDrawn;
  for (const DrawnText& text : DrawnTexts(header->viewport())) {
    // The right edge is excluded, so a centre right on a border belongs to one column only.
    if (text.rect.center().x() < nLeft || text.rect.center().x() >= nLeft + header->sectionSize(nColumn))
      continue;
    // Rounded as the painter places glyphs.
    if (!section.adjusted(-0.5, -0.5, 0.5, 0.5).contains(text.rect))
      return false;
    strDrawn += text.strText;
  }
  return strDrawn == header->model()->headerData(nColumn, Qt::Horizontal).toString();
}

// Hidden columns add nothing, as their section size is 0.
int ColumnsWidth(QTableWidget* table)
{
  int nSum = 0;
  for (int nColumn = 0; nColumn < table->columnCount(); ++nColumn)
    nSum += table->horizontalHeader()->sectionSize(nColumn);
  return nSum;
}

// Text widths depend on the font, so call this before measuring or laying out tables. If the font
// cannot be loaded, the application font stays as it was.
bool UseShippedFont()
{
  const QString strBin = qEnvironmentVariable("VNS_BUILD_BIN");
  const QSettings defaults(strBin + "/Conf/com.vns.default.ini", QSettings::IniFormat);
  const int nFont =
      QFontDatabase::addApplicationFont(strBin + "/Font/" + defaults.value("vns.displaying/font").toString());
  if (nFont < 0)
    return false;
  QApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(nFont).value(0),
                              defaults.value("vns.displaying/fontsize").toInt()));
  return true;
}

void DoubleClickAndType(QTableWidget* table, int nRow, int nColumn, const QString& strText)
{
  const QPoint pos = table->visualItemRect(table->item(nRow, nColumn)).center();
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
  // An open editor is a line edit inside the viewport. If the double click opened none, the keys
  // go to the viewport itself.
  QWidget* target = table->viewport()->findChild<QLineEdit*>();
  if (!target)
    target = table->viewport();
  QTest::keyClicks(target, strText);
  QTest::keyClick(target, Qt::Key_Return);
}

// Goes row by row and gives an empty string for a missing item, so positions stay fixed: with 3
// columns, row 2, column 1 is at index 2 * 3 + 1 = 7.
QStringList CellTexts(QTableWidget* table)
{
  QStringList texts;
  for (int nRow = 0; nRow < table->rowCount(); ++nRow) {
    for (int nColumn = 0; nColumn < table->columnCount(); ++nColumn) {
      QTableWidgetItem* item = table->item(nRow, nColumn);
      texts.append(item ? item->text() : QString());
    }
  }
  return texts;
}

// sendEvent returns only after the handler does. If that runs a menu with exec(), the call lasts
// until the menu closes, so whatever is to use the menu has to be set up beforehand.
void ContextMenuAt(QWidget* viewport, const QPoint& pos)
{
  QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
  QApplication::sendEvent(viewport, &event);
}

bool ProvideLanguages(VNSignInRig& rig, const QString& strLanguage)
{
  for (const char* qm : {"vns_en.qm", "vns_zh.qm", "zh_CN.qm"}) {
    // QFile::copy neither overwrites a file nor creates a folder, so Lang has to exist and a
    // second call for the same program folder fails.
    if (!QFile::copy(qEnvironmentVariable("VNS_BUILD_BIN") + "/Lang/" + qm,
                     rig.Framework().ProgramFolder() + "/Lang/" + qm))
      return false;
  }
  VNSignInRig::Write(rig.Framework().ProgramFolder() + "/Conf/com.vns.default.ini",
                     {{"vns.displaying/currentlanguage", strLanguage}});
  return true;
}

// The click goes to the native window, so Qt picks the widget under the point as for a real mouse.
// A widget lying on top would get it instead.
void ClickOnScreen(QWidget* widget, const QPoint& pos, Qt::MouseButton button)
{
  QWidget* window = widget->window();
  QTest::mouseClick(window->windowHandle(), button, Qt::NoModifier, widget->mapTo(window, pos));
}

// An empty string means that the views fill the window; otherwise the text describes the sizes for
// a test's message.
QString ViewsShortOfTheWindow()
{
  QWidget* form = VNSignInUi::MainWindow();
  auto* views = W<QTabWidget>("tbwContainer");
  if (!form || !views)
    return QStringLiteral("no main window");
  const auto* table = views->currentWidget() ? views->currentWidget()->findChild<QTableWidget*>() : nullptr;
  // The window keeps 30 pixels right of the views and 10 below them.
  const QRect rect = views->geometry();
  // QRect::right() is left + width - 1, hence the extra 1: views at 10 and 960 wide in a window of
  // 1000 have right() 969 and a gap of 30. A page without a table is judged by the views alone.
  if (form->width() - rect.right() - 1 <= 40 && form->height() - rect.bottom() - 1 <= 40 &&
      (!table || table->width() >= views->width() - 4))
    return QString();
  return QStringLiteral("the views fill %1x%2 (their table %3x%4) of the %5x%6 window")
      .arg(rect.width())
      .arg(rect.height())
      .arg(table ? table->width() : 0)
      .arg(table ? table->height() : 0)
      .arg(form->width())
      .arg(form->height());
}

// childAt finds the topmost child at the point, so this is false where another widget covers this
// one. A child of the widget counts as the widget.
bool ReachedByClick(QWidget* widget, const QPoint& pos)
{
  QWidget* window = widget->window();
  QWidget* target = window->childAt(widget->mapTo(window, pos));
  return target && (target == widget || widget->isAncestorOf(target));
}

// The window has to be a QMenu. An action matches by object name or by shown text, and the last
// match wins.
void ClickAction(QWidget* window, const char* action)
{
  auto* menu = qobject_cast<QMenu*>(window);
  QAction* chosen = nullptr;
  for (QAction* candidate : menu->actions()) {
    if (candidate->objectName() == QLatin1String(action) || candidate->text() == QLatin1String(action))
      chosen = candidate;
  }
  if (!chosen) {
    // Closing the menu lets a caller waiting in exec() go on, even though nothing was chosen.
    menu->close();
    return;
  }
  QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(chosen).center());
}

} // namespace VNZqClientFixture

// Looks every 20 ms and acts once, on the first visible top-level window with this object name.
WhenShown::WhenShown(const char* name, std::function<void(QWidget*)> act) : m_name(name), m_act(std::move(act))
{
  connect(&m_timer, &QTimer::timeout, this, [this] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && window->objectName() == QLatin1String(m_name)) {
        // The timer stops before m_act runs, since m_act may spin an event loop in which another
        // tick would call it again. bDone therefore tells that the window was found, not that the
        // action has finished.
        m_timer.stop();
        bDone = true;
        m_act(window);
        return;
      }
    }
  });
  m_timer.start(20);
}

// Keeps polling for as long as it lives, so it answers a series of boxes, unlike WhenShown.
BoxClicker::BoxClicker(const char* button) : m_button(button)
{
  connect(&m_timer, &QTimer::timeout, this, &BoxClicker::Look);
  m_timer.start(20);
}

void BoxClicker::Look()
{
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget* window : windows) {
    if (!window->isVisible() || window->objectName() != QLatin1String("VNMessageboxForm"))
      continue;
    auto* button = window->findChild<QAbstractButton*>(QLatin1String(m_button));
    // A box without the wanted button stays open and is not recorded.
    if (!button)
      continue;
    const QList<QWidget*> children = window->findChildren<QWidget*>();
    QStringList parts;
    for (QWidget* child : children) {
      // Picks up the text of any child with a plainText property, such as a text edit, without
      // knowing its class.
      const QVariant plain = child->property("plainText");
      if (plain.isValid())
        parts.append(plain.toString());
    }
    // The title and the headline.
    for (QLabel* label : window->findChildren<QLabel*>()) {
      if (!label->text().isEmpty())
        parts.append(label->text());
    }
    // One entry per click, with the parts joined by '|'. It is stored before the click because
    // click() runs the connected slots at once, and these may close the box.
    texts.append(parts.join(QLatin1Char('|')));
    button->click();
  }
}
