/*
 * Inspects a window's widgets for texts that do not fit, and lists its texts, its inputs and the
 * order in which Tab reaches them. ClippedTexts() turns each stacked widget through its pages and
 * runs CheckVisible() on them, which hands each widget to the check for its type; the checks
 * append to one list of problems. Name() labels widgets in the results, and Input() makes
 * InputsInReadingOrder() and TabChain() speak of the same widget. The last functions look for Qt
 * Designer plugins mapped into the process.
 */
#include "vns_formcheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAbstractSpinBox>
#include <QHeaderView>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>

#include <algorithm>

namespace VNFormCheck {

namespace {

// Both signs are needed: a button "Browse..." without a tool tip is still measured.
bool ElidedOnPurpose(const QWidget* widget, const QString& strText)
{
  return !widget->toolTip().isEmpty() &&
         (strText.contains(QChar(0x2026)) || strText.contains(QLatin1String("...")));
}

QString PlainText(const QLabel* label)
{
  // Measures and reports what the reader sees: "<b>Name</b>" counts as "Name". A label set to
  // plain text shows its tags literally, so they stay.
  if (Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText) {
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
  }
  return label->text();
}

void CheckLabel(QLabel* label, QStringList& problems)
{
  const QString strText = PlainText(label).trimmed();
  if (strText.isEmpty() || ElidedOnPurpose(label, strText))
    return;
  const QSize hint = label->sizeHint();
  const QSize size = label->size();
  if (label->wordWrap()) {
    // Wrapped text adapts to its width, so only the height it needs at the present width can fall
    // short.
    const int nNeeded = label->heightForWidth(size.width());
    if (nNeeded > size.height())
      problems << QStringLiteral("%1 \"%2\": needs %3 px of height, has %4")
                      .arg(Name(label), strText).arg(nNeeded).arg(size.height());
    return;
  }
  // The height is judged by lines of text, not by the size hint: two lines in a font 15 px high
  // need 30 px. The hint's height appears only in the message.
  const int nLines = strText.count(QLatin1Char('\n')) + 1;
  if (hint.width() > size.width() || label->fontMetrics().height() * nLines > size.height())
    problems << QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
                    .arg(Name(label), strText)
                    .arg(hint.width()).arg(hint.height()).arg(size.width()).arg(size.height());
}

void CheckButton(QAbstractButton* button, QStringList& problems)
{
  const QString strText = button->text();
  if (strText.isEmpty() || ElidedOnPurpose(button, strText))
    return;
  if (auto* push = qobject_cast<QPushButton*>(button)) {
    // The style keeps push buttons at least 80 px wide in its size hint,
    // whatever their text: what counts is the room for the text inside.
    QStyleOptionButton option;
    option.initFrom(push);
    option.text = strText;
    option.features = push->isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
    const QRect contents = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
    // The ampersand marks the shortcut key and takes no room, so "&Open" is measured as "Open". An
    // icon adds its own width and a gap of 4 px.
    int nNeeded = push->fontMetrics().horizontalAdvance(QString(strText).remove(QLatin1Char('&')));
    if (!push->icon().isNull())
      nNeeded += push->iconSize().width() + 4;
    // The font's height may exceed the contents by 2 px before it counts as cut.
    if (nNeeded > contents.width() || push->fontMetrics().height() > contents.height() + 2)
      problems << QStringLiteral("%1 \"%2\": needs %3 px, has %4")
                      .arg(Name(push), strText).arg(nNeeded).arg(contents.width());
    return;
  }
  // Check boxes and radio buttons: the indicator, the gap and the text side
  // by side; in height the text's line is what must show.
  const QSize hint = button->sizeHint();
  if (hint.width() > button->width() || button->fontMetrics().height() > button->height())
    problems << QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
                    .arg(Name(button), strText)
                    .arg(hint.width()).arg(hint.height()).arg(button->width()).arg(button->height());
}

void CheckTabBar(QTabBar* bar, QStringList& problems)
{
  for (int i = 0; i < bar->count(); ++i) {
    const QRect tab = bar->tabRect(i);
    // The room a tab's text needs: the text and the style's space around it.
    QSize hint(bar->fontMetrics().horizontalAdvance(QString(bar->tabText(i)).remove(QLatin1Char('&'))) +
                   bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar),
               0);
    // A tab narrower than its text is reported, and so is one pushed over an edge of the bar. In a
    // bar 200 px wide, a tab that ends flush has right() 199; 200 still passes and 201 is
    // reported.
    if (tab.width() < hint.width() || tab.left() < 0 || tab.right() >= bar->width() + 1)
      problems << QStringLiteral("%1 tab \"%2\": needs %3 px, shows %4")
                      .arg(Name(bar), bar->tabText(i)).arg(hint.width())
                      .arg(tab.intersected(bar->rect()).width());
  }
}

void CheckHeader(QHeaderView* header, QStringList& problems)
{
  if (!header->model() || header->orientation() != Qt::Horizontal)
    return;
  for (int i = 0; i < header->count(); ++i) {
    if (header->isSectionHidden(i))
      continue;
    const QString strText = header->model()->headerData(i, Qt::Horizontal).toString();
    if (strText.isEmpty())
      continue;
    const int nNeeded = header->sectionSizeHint(i);
    const int nStart = header->sectionViewportPosition(i);
    // The section may run past the viewport's right edge: one 100 px wide that starts at 250 in a
    // viewport of 300 shows only 50.
    const int nShown = qMin(header->sectionSize(i), header->viewport()->width() - nStart);
    // Elided on purpose: the whole title is the section's tool tip.
    const bool bElided = header->textElideMode() != Qt::ElideNone &&
                         header->model()->headerData(i, Qt::Horizontal, Qt::ToolTipRole).toString() == strText;
    if (nShown < nNeeded && !bElided)
      problems << QStringLiteral("%1 column \"%2\": needs %3 px, shows %4")
                      .arg(Name(header), strText).arg(nNeeded).arg(nShown);
  }
}

void CheckVisible(QWidget* window, QStringList& problems)
{
  const QList<QWidget*> widgets = window->findChildren<QWidget*>();
  for (QWidget* widget : widgets) {
    // Visibility is asked relative to the window, so the check also works while the window itself
    // is not on screen.
    if (!widget->isVisibleTo(window) || widget->width() <= 0)
      continue;
    if (auto* label = qobject_cast<QLabel*>(widget))
      CheckLabel(label, problems);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
      CheckButton(button, problems);
    else if (auto* bar = qobject_cast<QTabBar*>(widget))
      CheckTabBar(bar, problems);
    else if (auto* header = qobject_cast<QHeaderView*>(widget))
      CheckHeader(header, problems);
  }
}

// Turns a stack to a page as a user would: through its tab widget when it is
// one's.
void SetPage(QStackedWidget* stack, int nPage)
{
  if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
    tabs->setCurrentIndex(nPage);
  else
    stack->setCurrentIndex(nPage);
}

// The page switches of a window: stacked widgets (a tab widget's pages are
// one too).
QList<QStackedWidget*> Stacks(QWidget* window)
{
  return window->findChildren<QStackedWidget*>();
}

// Tab reaches an exclusive group of radio buttons at its checked button;
// the arrow keys move within the group.
bool OutOfTabChain(QWidget* widget)
{
  auto* button = qobject_cast<QRadioButton*>(widget);
  // In a group with no checked button this returns false for each of them, so they all count as
  // inputs.
  if (!button || !button->autoExclusive() || button->isChecked() || !button->parentWidget())
    return false;
  // Qt's auto-exclusive buttons exclude one another only among siblings, so the group is the
  // parent's direct children.
  const QList<QRadioButton*> group =
      button->parentWidget()->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
  return std::any_of(group.begin(), group.end(),
                     [](QRadioButton* other) { return other->autoExclusive() && other->isChecked(); });
}

} // namespace

QWidget* Input(QWidget* widget)
{
  // An editable combo box's line edit, a spin box's: the box is the input.
  QWidget* parent = widget ? widget->parentWidget() : nullptr;
  // Also covers a compound widget that passes its focus to a child: the child stands for its
  // parent.
  if (parent && (parent->focusProxy() == widget || qobject_cast<QAbstractSpinBox*>(parent) ||
                 qobject_cast<QComboBox*>(parent)))
    return parent;
  return widget;
}

QString Name(const QWidget* widget)
{
  if (!widget)
    return QStringLiteral("<none>");
  QString strName = widget->objectName();
  const QWidget* named = widget;
  // Names beginning with "qt_" belong to Qt's inner widgets and tell a reader little. The parent's
  // name and the widget's class are used instead: an unnamed label in "page" becomes
  // "page/QLabel".
  while (strName.isEmpty() || strName.startsWith(QLatin1String("qt_"))) {
    named = named->parentWidget();
    if (!named)
      break;
    strName = named->objectName() + QLatin1Char('/') + QLatin1String(widget->metaObject()->className());
  }
  return strName.isEmpty() ? QLatin1String(widget->metaObject()->className()) : strName;
}

QStringList ClippedTexts(QWidget* window, const std::function<void(const QString&)>& fnShown)
{
  QStringList problems;
  CheckVisible(window, problems);
  // An empty suffix stands for the window as it was found; the pages visited later pass "-" and
  // their object name.
  if (fnShown)
    fnShown(QString());
  const QList<QStackedWidget*> stacks = Stacks(window);
  for (QStackedWidget* stack : stacks) {
    // The pages around the stack turned to the one that holds it; a stack
    // the window hides in its present mode is shown for the visit.
    QList<QPair<QStackedWidget*, int>> outerPages;
    for (QWidget* widget = stack; widget && widget != window; widget = widget->parentWidget()) {
      auto* outer = qobject_cast<QStackedWidget*>(widget->parentWidget());
      if (outer) {
        // The current index must be noted before the page is turned. Prepending puts the outermost
        // stack first, so the pages are later put back from the outside in.
        outerPages.prepend({outer, outer->currentIndex()});
        SetPage(outer, outer->indexOf(widget));
      }
    }
    const bool bShownForVisit = stack->isHidden();
    if (bShownForVisit)
      stack->show();
    // Still false when some other ancestor is hidden; the stack's pages are then left out.
    if (stack->isVisibleTo(window)) {
      const int nShown = stack->currentIndex();
      for (int i = 0; i < stack->count(); ++i) {
        SetPage(stack, i);
        // Layouts of a page shown for the first time settle on the next pass.
        QApplication::processEvents();
        CheckVisible(stack->widget(i), problems);
        // A stack with a single page has nothing to switch, so no separate call is made for it.
        if (fnShown && stack->count() > 1)
          fnShown(QLatin1Char('-') + stack->widget(i)->objectName());
      }
      SetPage(stack, nShown);
    }
    // Undoes the visit step by step: the stack's own page is back already, then its hidden state,
    // then the pages around it.
    if (bShownForVisit)
      stack->hide();
    for (const auto& page : qAsConst(outerPages))
      SetPage(page.first, page.second);
  }
  QApplication::processEvents();
  // The page that was current at the start is checked once with the window and again in its
  // stack's turn, so the same problem can be listed twice.
  problems.removeDuplicates();
  return problems;
}

QStringList ShownTexts(QWidget* window)
{
  QStringList texts;
  const auto add = [&texts](const QWidget* widget, const QString& strText) {
    // Blank texts are dropped here, so the callers below need not test for them.
    if (!strText.trimmed().isEmpty())
      texts << Name(widget) + QStringLiteral(": ") + strText.trimmed();
  };
  add(window, window->windowTitle());
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  // findChildren() leaves out the window itself, which may be a menu or a group box with texts of
  // its own.
  widgets.prepend(window);
  for (QWidget* widget : qAsConst(widgets)) {
    if (widget != window && (!widget->isVisibleTo(window) || widget->width() <= 0))
      continue;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      add(label, PlainText(label));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      add(button, QString(button->text()).remove(QLatin1Char('&')));
    } else if (auto* bar = qobject_cast<QTabBar*>(widget)) {
      for (int i = 0; i < bar->count(); ++i)
        add(bar, bar->tabText(i));
    } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
      for (int i = 0; header->model() && i < header->count(); ++i) {
        if (!header->isSectionHidden(i))
          add(header, header->model()->headerData(i, header->orientation()).toString());
      }
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      add(group, group->title());
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      // An editable box holds what the user typed, which is input and not a text of the form.
      if (!combo->isEditable())
        add(combo, combo->currentText());
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      // A placeholder shows only while the edit is empty. The edit inside a combo box is left out.
      if (edit->text().isEmpty() && !qobject_cast<QComboBox*>(edit->parentWidget()))
        add(edit, edit->placeholderText());
    } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
      for (QAction* action : menu->actions()) {
        if (action->isVisible())
          add(menu, QString(action->text()).remove(QLatin1Char('&')));
      }
    }
  }
  return texts;
}

QList<QWidget*> InputsInReadingOrder(QWidget* window)
{
  QList<QWidget*> inputs;
  const QList<QWidget*> widgets = window->findChildren<QWidget*>();
  for (QWidget* widget : widgets) {
    // A widget with a focus proxy hands the focus on, so it is passed over and the proxy is
    // considered in its own right.
    if (!widget->isVisibleTo(window) || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus) ||
        widget->focusProxy() || OutOfTabChain(widget))
      continue;
    QWidget* input = Input(widget);
    // An inner editor and its box can both lead to the same input, which must be listed once.
    if (!inputs.contains(input))
      inputs.append(input);
  }
  // Rows: widgets whose vertical centres lie within 8 px of each other.
  const auto centre = [window](QWidget* widget) { return widget->mapTo(window, widget->rect().center()); };
  // Positions are taken in the window's coordinates, so that inputs in different containers can be
  // compared.
  std::stable_sort(inputs.begin(), inputs.end(), [&](QWidget* a, QWidget* b) {
    const QPoint pa = centre(a);
    const QPoint pb = centre(b);
    // Centres at y 100 and 106 count as one row and go from left to right; 100 and 109 differ by
    // more than 8 and go from top to bottom.
    if (qAbs(pa.y() - pb.y()) > 8)
      return pa.y() < pb.y();
    return pa.x() < pb.x();
  });
  return inputs;
}

QStringList TabChain(QWidget* window, QWidget* first)
{
  QStringList chain;
  // Without an active window focusWidget() returns null and the key presses would have no proper
  // receiver.
  QApplication::setActiveWindow(window);
  first->setFocus(Qt::TabFocusReason);
  // As many steps as there are inputs: from A in a window with A, B and C, a complete chain reads
  // B, C, A, so the return to the start is seen too.
  const int nSteps = InputsInReadingOrder(window).size();
  for (int i = 0; i < nSteps; ++i) {
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(focus, Qt::Key_Tab);
    QWidget* reached = QApplication::focusWidget();
    // The focus was lost or went to a widget outside the window. The entry is still made, so that
    // the chain keeps one entry for each step.
    if (!reached || (reached != window && !window->isAncestorOf(reached)))
      chain << QStringLiteral("<none>");
    else if (!reached->isVisible())
      chain << QStringLiteral("<hidden %1>").arg(Name(reached));
    else
      chain << Name(Input(reached));
  }
  return chain;
}

namespace {

QStringList InstalledDesignerPlugins()
{
  QStringList plugins;
  for (const QString& strPath : QCoreApplication::libraryPaths()) {
    const QDir designer(strPath + QStringLiteral("/designer"));
    // Symbolic links are resolved because the kernel lists mapped files by their real path, which
    // MappedDesignerPlugins() searches for.
    for (const QString& strFile : designer.entryList(QDir::Files))
      plugins.append(QFileInfo(designer.filePath(strFile)).canonicalFilePath());
  }
  return plugins;
}

} // namespace

QStringList MappedDesignerPlugins()
{
  QFile maps(QStringLiteral("/proc/self/maps"));
  // A failure yields a list that is not empty, so it cannot pass for "no plugin is mapped".
  if (!maps.open(QIODevice::ReadOnly))
    return {QStringLiteral("<cannot read /proc/self/maps>")};
  const QByteArray mapped = maps.readAll();
  QStringList found;
  for (const QString& strPlugin : InstalledDesignerPlugins()) {
    // A plain search through the whole text is enough: the question is only whether the file is
    // mapped, not where.
    if (mapped.contains(QFile::encodeName(strPlugin)))
      found.append(strPlugin);
  }
  return found;
}

bool DesignerPluginsInstalled()
{
  // Tells apart the two reasons for an empty MappedDesignerPlugins(): no plugin is mapped, or
  // there was none installed to look for.
  return !InstalledDesignerPlugins().isEmpty();
}

} // namespace VNFormCheck
