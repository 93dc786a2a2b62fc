#pragma once

#include "vns_farmservice.h"
#include "vns_signinrig.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>
#include <QVariantHash>

#include <functional>

// What the main-window tests share: a remembered account (demo unless a test
// names another) signed in at launch, the window's widgets by name and the
// answer to a message box.
namespace VNZqClientFixture {

const int REPLY_TIMEOUT = 15000;

// The remembered account, signed in at launch without a click; its password
// is its name.
QVariantHash AutoSignIn(const QString& strUser = QStringLiteral("demo"));

// The window object (not its form).
QObject* Window();

template <class T = QWidget>
T* W(const char* name)
{
  return VNSignInUi::Child<T>(VNSignInUi::MainWindow(), name);
}

int Requests(VNFarmService& farm, const QString& strPath);

// Starts every plugin, launches the portal and waits until the remembered
// account strUser (with the fields of account, if any) is signed in and its
// panel filled.
// beforeLaunch runs once the plugins have started, before the portal
// launches (services that the sign-in reads are set up there).
bool SignedIn(VNFarmService& farm, VNSignInRig& rig, const QJsonObject& account = QJsonObject(),
              const std::function<bool()>& beforeLaunch = nullptr, const QString& strUser = QStringLiteral("demo"));

// The built language files in the rig's program folder, with strLanguage (a
// file of Lang/) as the language the host starts in; false when a file
// cannot be copied.
bool ProvideLanguages(VNSignInRig& rig, const QString& strLanguage);

// Types into a spin box or line edit and leaves it with Return, as a user.
void TypeIn(QWidget* widget, const QString& strText);
// In the sign-in window signIn, types another account's name over the one
// shown, tabs to the password, types it and signs in with Return, as a
// user. False when the window offered a password for the typed name.
bool TypeOtherAccount(QWidget* signIn, const QString& strUser, const QString& strPassword);
// A click in the middle of a cell.
void ClickCell(QTableWidget* table, int nRow, int nColumn);
// A double click in the middle of a cell, then strText typed and Return, as
// a user who takes the cell for a field would: into the editor the double
// click opened, if any, else at the table.
void DoubleClickAndType(QTableWidget* table, int nRow, int nColumn, const QString& strText);
// Every cell's text, row by row.
QStringList CellTexts(QTableWidget* table);

// The cells whose text (with its icon) does not show whole in its column, as
// "row:column": the text, the margins an item view draws it within and the
// grid line need more than the column's width.
QStringList CutCells(QTableWidget* table);
// The tool tip the table shows when the mouse rests on a cell, empty when
// it shows none.
QString HoverTip(QTableWidget* table, int nRow, int nColumn);
// The cut cells (as CutCells) whose tool tip on hover does not hold their
// whole text, as "row:column \"text\"".
QStringList CutWithoutWholeTip(QTableWidget* table);
// The titles that the header draws elided although the other columns have
// the room to show them whole (beyond what their cells and titles need on
// one line).
QStringList CutTitles(QTableWidget* table);
// A text as a widget's paint event draws it: the text and where it lies,
// from its start on its baseline, in the widget's coordinates.
struct DrawnText
{
  QString strText;
  QRectF rect;
};
// The texts the widget draws itself (its children's not), as it paints.
QList<DrawnText> DrawnTexts(QWidget* widget);
// The text the table draws in a cell, its parts in reading order.
QString CellDrawnText(QTableWidget* table, int nRow, int nColumn);
// What a cell of the table needs to show strText whole: the text, the
// margins an item view draws it within and the grid line.
int TextNeed(QTableWidget* table, const QString& strText);
// The path cells of a table that elides in the middle whose file name is
// not drawn whole though the column holds it after "…/", as
// "row:column \"drawn text\"".
QStringList CutFileNames(QTableWidget* table);
// Whether the header draws the title of nColumn whole, in as many lines as
// it takes, within its section and its own height.
bool TitleDrawnWhole(QTableWidget* table, int nColumn);
// The columns' widths together, as the header lays them out.
int ColumnsWidth(QTableWidget* table);
// Makes the font that the program folder ships (as the host does at its
// start) the application's font; false when it cannot be loaded.
bool UseShippedFont();
// A context menu asked for at pos of the widget, as a right click asks.
void ContextMenuAt(QWidget* viewport, const QPoint& pos);
// A click at pos of widget as the screen delivers it: to whatever lies on
// top there in its window (an overlay, say), not to widget itself.
void ClickOnScreen(QWidget* widget, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton);
// Empty when the main window's views, and the table they show, fill the
// window to its right and bottom margins; else what they fill of it.
QString ViewsShortOfTheWindow();
// Whether a click at pos of widget reaches it (or a child of it), not
// something that lies on top of it in its window.
bool ReachedByClick(QWidget* widget, const QPoint& pos);
// Clicks the menu's action of that name or text; closes the menu when it
// has none.
void ClickAction(QWidget* window, const char* action);

} // namespace VNZqClientFixture

// Acts once on the first visible top-level widget of that name: the menus
// and dialogs that hold their caller in their own event loop.
class WhenShown : public QObject
{
public:
  WhenShown(const char* name, std::function<void(QWidget*)> act);
  bool bDone = false;

private:
  QTimer m_timer;
  const char* m_name;
  std::function<void(QWidget*)> m_act;
};

// Answers every message box that shows with one of its buttons and keeps
// its texts.
class BoxClicker : public QObject
{
  Q_OBJECT

public:
  explicit BoxClicker(const char* button);
  QStringList texts;

private slots:
  void Look();

private:
  QTimer m_timer;
  const char* m_button;
};
