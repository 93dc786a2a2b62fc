#pragma once

#include <QList>
#include <QStringList>

#include <functional>

class QWidget;

// What a user of a shown window cannot read or reach; each entry names the
// widget and what is wrong, empty when all is well.
namespace VNFormCheck {

// Every label, button, check box, radio button, tab and header section that
// is visible in the window shows its whole text: its size hint fits in it
// (a label that wraps fits its height at its width), or it is elided on
// purpose with the whole text as its tool tip. Every page of the window's
// stacked and tab widgets is visited in turn and left as it was; fnShown is
// called with "" for the window as it came and with "-<page>" for each page.
QStringList ClippedTexts(QWidget* window, const std::function<void(const QString&)>& fnShown = {});

// The texts a user reads in the window as it shows now, each as "NAME: text":
// its title, and the visible labels, buttons, tabs, column titles, group
// box titles, the shown entry of a combo box, a menu's entries and an empty
// field's placeholder.
QStringList ShownTexts(QWidget* window);

// The visible, enabled widgets of the window that Tab stops at, in reading
// order: top to bottom, and left to right within a row.
QList<QWidget*> InputsInReadingOrder(QWidget* window);

// Where focus goes on each Tab, starting from first, for as many steps as
// the window has inputs: the names of the widgets reached (or "<none>", or
// "<hidden NAME>" for a widget the user cannot see).
QStringList TabChain(QWidget* window, QWidget* first);

// The input a widget belongs to: a combo box or spin box for its line edit.
QWidget* Input(QWidget* widget);

// A widget's name as the checks report it.
QString Name(const QWidget* widget);

// The custom widget plugins installed in the library paths' "designer"
// folders that are mapped into this process. Forms of Qt's own widgets need
// none of them.
QStringList MappedDesignerPlugins();

// Whether any custom widget plugin is installed at all (without one, the
// check above proves nothing).
bool DesignerPluginsInstalled();

} // namespace VNFormCheck
