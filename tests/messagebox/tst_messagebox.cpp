/*
 * Drives the message box through its service interface and checks what the user gets: layout,
 * answers, keyboard, queueing, icon, style and the messages of a failed attach. init makes a fresh
 * framework, StartBox starts the plugins in it, creates the box and finds its dialog among the
 * top-level widgets, and cleanup takes all of it down again. A show that asks a question blocks
 * its caller, so a test first queues steps on a BoxDriver and then calls the show; the driver's
 * timer runs the steps from the event loop inside that show. The steps record what they see in
 * locals, which the test compares once the show has returned. A show that does not wait needs no
 * driver and is measured while its box is open.
 */
#include "vns_artefact.h"
#include "vns_messageboxinterface.h"
#include "vns_testframework.h"
#include "vns_uiloaderinterface.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Object names in the form. The same strings are the keys of the button hash given to a show, the
// names to find the widgets by, and the answer a show hands back.
const char* const BUTTON_1 = "btnMessageBox_1";
const char* const BUTTON_2 = "btnMessageBox_2";
const char* const BUTTON_3 = "btnMessageBox_3";
// Not a key of the button hash: the box shows it beside the buttons asked for. Escape and closing
// the window answer with this name too.
const char* const CLOSE_BUTTON = "btnSystemClose";

// Pairs of object name and caption. A hash keeps no order, so the place of a button on screen has
// to come from its name and not from its place in this list.
QVariantHash Buttons(std::initializer_list<std::pair<const char*, const char*>> buttons)
{
  QVariantHash hash;
  for (const auto& button : buttons)
    hash.insert(QString::fromLatin1(button.first), QString::fromLatin1(button.second));
  return hash;
}

// Acts on the box from inside whatever event loop runs while a show is
// waiting or open, the way the user would. Each step waits for its condition;
// after the deadline the driver gives up and keeps answering the box, so that
// a show that never returns cannot hang the run.
class BoxDriver : public QObject
{
public:
  // Build it after StartBox, which finds the form, and right before the show: the ten seconds of
  // the deadline run from here and are shared by all steps together. The timer fires only while an
  // event loop runs, so nothing happens until a show waits.
  explicit BoxDriver(QDialog* form) : m_form(form)
  {
    m_clock.start();
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &BoxDriver::Tick);
    m_timer.start();
  }

  // Steps run in the order they are queued, and only the first one is looked at. Its condition is
  // polled about every 5 ms and may run many times, so it must change nothing; the action runs
  // once.
  void WhenTrue(std::function<bool()> condition, std::function<void()> action)
  {
    m_steps.append({std::move(condition), std::move(action)});
  }

  // Once the box shows strMessage.
  void WhenShown(const QString& strMessage, std::function<void()> action)
  {
    QTextEdit* message = m_form->findChild<QTextEdit*>(QStringLiteral("txtMessage"));
    // Both parts are needed: the text tells which of several queued boxes has the form, the
    // visibility that it is open and can be answered.
    WhenTrue([this, message, strMessage]() { return m_form->isVisible() && message->toPlainText() == strMessage; },
             std::move(action));
  }

  // name has to be the object name of a button in the form, as the button found is used at once.
  // In a waiting show the click ends that show, so an action reads what it needs from the box
  // before it clicks.
  void Click(const char* name)
  {
    QPushButton* button = m_form->findChild<QPushButton*>(QString::fromLatin1(name));
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // The timeout empties the list as well, so an empty list alone would pass for success. Check
  // this before the answer: after a timeout the answer is the driver's own click on the close
  // button, which some rows expect.
  bool Finished() const { return m_steps.isEmpty() && !m_bTimedOut; }

private:
  void Tick()
  {
    // Once set, the timeout stays: each later tick closes the box again, so that further shows
    // waiting behind this one are answered too and the test can end and fail.
    if (m_bTimedOut || m_clock.elapsed() > 10000) {
      m_bTimedOut = true;
      m_steps.clear();
      // A box that hid without an answer is brought back to be answered.
      m_form->show();
      Click(CLOSE_BUTTON);
      return;
    }
    if (!m_steps.isEmpty() && m_steps.first().first()) {
      // Taken off the list before it runs: the action may close the box or queue more steps, and
      // it must not be found here again on the next tick. One step runs per tick, so the event
      // loop turns between two steps.
      const auto step = m_steps.takeFirst();
      step.second();
    }
  }

  // Not owned. The driver is a local of the test and is gone before cleanup deletes the form.
  QDialog* m_form;
  QTimer m_timer;
  QElapsedTimer m_clock;
  // Condition and action of each step still to run, oldest first.
  QList<QPair<std::function<bool()>, std::function<void()>>> m_steps;
  bool m_bTimedOut = false;
};

} // namespace

// The message box on the real logger, settings and UI-loader plugins, each
// test on a framework of its own.
class tst_Messagebox : public QObject
{
  Q_OBJECT

private slots:
  // Qt Test runs these two around each row of a data table as well, so a row does not see the
  // skin, the language or the form of the row before it.
  void init();
  void cleanup();

  void boxIsLaidOutForItsMessage_data();
  void boxIsLaidOutForItsMessage();
  void buttonAnswersWithItsName_data();
  void buttonAnswersWithItsName();
  void keysAnswerAsOnScreen_data();
  void keysAnswerAsOnScreen();
  void singleButtonBoxDoesNotWait();
  void nestedQueuedBoxAnswersItsOwnCaller_data();
  void nestedQueuedBoxAnswersItsOwnCaller();
  void waitingForTheBoxKeepsEventsFlowing();
  void waitingShowsTakeTheBoxInTurn();
  void iconFollowsTypeAndSkin_data();
  void iconFollowsTypeAndSkin();
  void skinAndLanguageChangesRestyleTheBox();
  void attachNamesTheMissingModule_data();
  void attachNamesTheMissingModule();

private:
  bool StartBox(const QStringList& plugins);
  bool StartBox();

  // Owned, and deleted in cleanup. The box and the UI loader below are services of its plugins and
  // are not deleted here; the form outlives the plugins and is deleted by cleanup itself.
  VNTestFramework* m_framework = nullptr;
  VNMessagboxInterface* m_box = nullptr;
  VNUiLoaderInterface* m_uiLoader = nullptr;
  QDialog* m_form = nullptr;
};

// The first three are the modules the box needs in Init. attachNamesTheMissingModule takes them
// out one at a time by these exact strings, so a changed version has to be changed there too.
static const QStringList ALL_PLUGINS = {QStringLiteral("com.vns.logger_1.0.0"), QStringLiteral("com.vns.settings_2.0.0"),
                                        QStringLiteral("com.vns.uiloader_1.0.0"),
                                        QStringLiteral("com.vns.messagebox_0.9.0")};

void tst_Messagebox::init()
{
  m_framework = new VNTestFramework();
}

void tst_Messagebox::cleanup()
{
  // Plugins stop newest first; a test may have installed a service after the
  // box attached it, so the box lets go of its services before they go.
  if (m_box)
    m_box->Uninit();
  // The service pointers are of no use once the framework is gone. They are cleared so that a test
  // that fails before StartBox does not reach a stale box in the next cleanup.
  delete m_framework;
  m_framework = nullptr;
  m_box = nullptr;
  m_uiLoader = nullptr;
  m_form = nullptr;
  // The service never deletes its box; each test builds a new one.
  const QWidgetList windows = QApplication::topLevelWidgets();
  // A dialog left over would be taken for the new form by the next StartBox, and would be counted
  // in attachNamesTheMissingModule. The list was made before the loop, so deleting does not
  // disturb it.
  for (QWidget* window : windows) {
    if (qobject_cast<QDialog*>(window))
      delete window;
  }
}

// Starts the plugins and fetches the services, but leaves Init to the caller: the attach test
// calls it itself and checks how it fails. Only the box is required here, since one row starts
// without the UI loader.
bool tst_Messagebox::StartBox(const QStringList& plugins)
{
  if (!m_framework->Start(plugins)) {
    // The caller's QVERIFY would only report false; the reason goes to the test log here.
    qWarning() << m_framework->ErrorString();
    return false;
  }
  m_box = m_framework->Service<VNMessagboxInterface>("VNMessagboxInterface");
  m_uiLoader = m_framework->Service<VNUiLoaderInterface>("VNUiLoaderInterface");
  return m_box != nullptr;
}

// Brings the box to the state in which it can be shown: all plugins started, instance 1 created,
// m_form found and the skin set.
bool tst_Messagebox::StartBox()
{
  if (!StartBox(ALL_PLUGINS) || !m_uiLoader)
    return false;
  QVariant instance;
  // The order matters: CreateInstance before a successful Init is refused with
  // VN_RET_NOT_INITIALIZED. The service has one box, so its instance number is expected to be 1.
  if (m_box->Init(m_framework->Properties()) != VN_RET_OK || m_box->CreateInstance(instance, VNParameters()) != 0 ||
      instance != QVariant(1))
    return false;
  const QWidgetList windows = QApplication::topLevelWidgets();
  // The form is picked out as the top-level dialog, which is clear only because cleanup deleted
  // the dialogs of earlier tests.
  for (QWidget* window : windows) {
    if (auto* dialog = qobject_cast<QDialog*>(window))
      m_form = dialog;
  }
  if (!m_form)
    return false;
  // Set once the form exists, so that each test starts from a known style.
  // skinAndLanguageChangesRestyleTheBox compares the style sheet right after this.
  m_uiLoader->SetSkin(QStringLiteral("default"));
  return true;
}

void tst_Messagebox::boxIsLaidOutForItsMessage_data()
{
  // A height of -1: the area is sized to its text. Tops and heights of a box
  // sized to its message are counted from the message area's bottom, those of
  // a fixed box from the form's top.
  QTest::addColumn<bool>("warning");
  QTest::addColumn<bool>("autoSize");
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("messageHeight");
  QTest::addColumn<bool>("whole"); // the text shows whole, without a scrollbar
  // -1 leaves the exact place unchecked: either there is no warning line, or the box is fixed and
  // the line only has to lie between the message and the buttons.
  QTest::addColumn<int>("warningTop");
  QTest::addColumn<int>("buttonTop");
  QTest::addColumn<int>("formHeight");
  // The box is one for the whole run: what it showed before, with the other
  // frame, may leave a scrollbar or a frame behind.
  QTest::addColumn<bool>("reused");

  const QString strEn = QStringLiteral(
      "Submit failed! The service did not confirm the CPU submission, and the details of job 77777777 on the "
      "service, which may be its job, could not be read within 1 minute. \"Continue submit\" looks again and sends "
      "it again only if no job of it is found; or delete the row");
  // Its characters are about twice as wide as Latin ones.
  const QString strZh = QString::fromUtf8(
      "提交失败！服务器没有确认 CPU 提交，服务器上作业 77777777 的详细信息在1 分钟内无法读取，它可能就是此提交的作业。"
      "“继续提交”会再查找一次，仅在找不到它的作业时才重新发送；也可以删除此行");
  // Line breaks in the text itself, where the sentences above are broken by the width of the area.
  const QString strScenes = QStringLiteral("Scenes not found:\n/projects/a/shot010.mb\n/projects/a/shot020.mb");
  // Six times the sentence is meant to pass the greatest height of the area, 300, where the text
  // has to scroll.
  const QString strEnTooLong = (strEn + QLatin1Char(' ')).repeated(6);
  const QString strZhTooLong = strZh.repeated(6);

  // The fixed area of 70 is too low for this sentence, so a scrollbar is expected. The button
  // stands at 166 and the form is 215 high, both counted from the form's top.
  QTest::newRow("queued, fixed") << false << false << strEn << 70 << false << -1 << 166 << 215 << false;
  // Without text the area still keeps a height of 30.
  QTest::newRow("queued, empty message") << false << true << QString() << 30 << true << -1 << 20 << 70 << false;
  QTest::newRow("queued, one word") << false << true << "Done" << -1 << true << -1 << 20 << 70 << false;
  QTest::newRow("queued, one word, zh")
      << false << true << QString::fromUtf8("完成") << -1 << true << -1 << 20 << 70 << false;
  QTest::newRow("queued, sentence") << false << true << strEn << -1 << true << -1 << 20 << 70 << false;
  QTest::newRow("queued, sentence, zh") << false << true << strZh << -1 << true << -1 << 20 << 70 << false;
  QTest::newRow("queued, lines") << false << true << strScenes << -1 << true << -1 << 20 << 70 << false;
  QTest::newRow("queued, over the maximum") << false << true << strEnTooLong << 300 << false << -1 << 20 << 70 << false;
  QTest::newRow("queued, over the maximum, zh")
      << false << true << strZhTooLong << 300 << false << -1 << 20 << 70 << false;
  QTest::newRow("warning, fixed") << true << false << strEn << 70 << false << -1 << 176 << 215 << false;
  QTest::newRow("warning, sentence") << true << true << strEn << -1 << true << 20 << 70 << 120 << false;
  QTest::newRow("warning, sentence, zh") << true << true << strZh << -1 << true << 20 << 70 << 120 << false;
  QTest::newRow("warning, over the maximum, zh")
      << true << true << strZhTooLong << 300 << false << 20 << 70 << 120 << false;
  QTest::newRow("queued after a warning, zh") << false << true << strZh << -1 << true << -1 << 20 << 70 << true;
  QTest::newRow("warning after a queued one") << true << true << strEn << -1 << true << 20 << 70 << 120 << true;
}

void tst_Messagebox::boxIsLaidOutForItsMessage()
{
  QFETCH(bool, warning);
  QFETCH(bool, autoSize);
  QFETCH(QString, message);
  QFETCH(int, messageHeight);
  QFETCH(bool, whole);
  QFETCH(int, warningTop);
  QFETCH(int, buttonTop);
  QFETCH(int, formHeight);
  QFETCH(bool, reused);
  QVERIFY(StartBox());

  // One button: the box does not wait, so it can be measured while it is open.
  const QVariantHash buttons = Buttons({{BUTTON_1, "Ok"}});
  QString strClicked;
  if (reused) {
    // Long enough to bring up the scrollbar, and shown by the other of the two methods, so that
    // both the scrollbar and the other frame are there to be cleared. No driver runs here, so the
    // second show has to take over the open form without a click.
    const QString strBefore = QString::fromUtf8("很长的消息。").repeated(100);
    if (warning)
      m_box->ShowQueued(strClicked, 2, QString(), QString(), QIcon(), strBefore, buttons, true);
    else
      m_box->ShowWithWarning(strClicked, 2, QString(), QString(), QIcon(), strBefore, QStringLiteral("Careful"),
                             buttons, true);
    // Without a scrollbar now, the row could not tell whether the second show removes one.
    QVERIFY(m_form->findChild<QTextEdit*>(QStringLiteral("txtMessage"))->verticalScrollBar()->isVisible());
  }
  if (warning)
    m_box->ShowWithWarning(strClicked, 2, QStringLiteral("Title"), QStringLiteral("Theme"), QIcon(), message,
                           QStringLiteral("Careful"), buttons, autoSize);
  else
    m_box->ShowQueued(strClicked, 2, QStringLiteral("Title"), QStringLiteral("Theme"), QIcon(), message, buttons,
                      autoSize);
  // Saved before the checks, so a row that fails has its picture too. Each run of other characters
  // in the name becomes one hyphen: "queued, one word, zh" gives "box-queued-one-word-zh".
  VNSaveArtefact(m_form, QStringLiteral("box-%1").arg(QString::fromLatin1(QTest::currentDataTag()))
                             .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-")));

  auto* text = m_form->findChild<QTextEdit*>(QStringLiteral("txtMessage"));
  auto* warningLabel = m_form->findChild<QLabel*>(QStringLiteral("lblWarning"));
  auto* button = m_form->findChild<QPushButton*>(QString::fromLatin1(BUTTON_1));
  auto* closeButton = m_form->findChild<QPushButton*>(QString::fromLatin1(CLOSE_BUTTON));
  // The line the expected tops and heights are counted from. With a message area that starts at 60
  // and is 140 high it is 200, so a button top of 70 means y = 270 and a form height of 120 means
  // 320. For a fixed box it is 0 and the numbers stand as they are.
  const int nBase = autoSize ? text->y() + text->height() : 0;

  QVERIFY(m_form->isVisible());
  QCOMPARE(text->toPlainText(), message);
  if (messageHeight >= 0)
    QCOMPARE(text->height(), messageHeight);
  // What the user sees of the text: its last line inside the area, and a
  // scrollbar only where it is not.
  QTextCursor end(text->document());
  end.movePosition(QTextCursor::End);
  // In the coordinates of the viewport, as its height below is, so the two can be compared
  // directly.
  const int nTextBottom = text->cursorRect(end).bottom();
  const int nViewHeight = text->viewport()->height();
  QCOMPARE(text->verticalScrollBar()->isVisibleTo(text), !whole);
  QCOMPARE(nTextBottom < nViewHeight, whole);
  if (messageHeight < 0) {
    // Sized to the text, not beyond: less than a line left empty below it.
    const qreal dTextHeight = text->document()->size().height();
    // With a line spacing of 16, a viewport of 100 passes for a text of 90, while a text of 80
    // leaves 20 empty and fails.
    QVERIFY2(nViewHeight - dTextHeight < text->fontMetrics().lineSpacing(),
             qPrintable(QStringLiteral("%1 px for a text of %2 px").arg(nViewHeight).arg(dTextHeight)));
  }
  QCOMPARE(m_form->size(), QSize(475, nBase + formHeight));
  QCOMPARE(button->geometry(), QRect(350, nBase + buttonTop, 80, 30));
  QCOMPARE(closeButton->pos(), QPoint(445, 0));
  QCOMPARE(warningLabel->isVisibleTo(m_form), warning);
  if (warning) {
    // The frame around the message goes with the warning line: a box with a warning has a grey
    // border, one without has none. The rows that reuse the box check that it changes both ways.
    QCOMPARE(warningLabel->text(), QStringLiteral("Careful"));
    QCOMPARE(text->styleSheet(), QStringLiteral("border: 1px solid grey;"));
    if (warningTop >= 0)
      QCOMPARE(warningLabel->geometry(), QRect(20, nBase + warningTop, 435, 30));
    // Wherever it stands, the line lies between the message and the buttons.
    QVERIFY(warningLabel->geometry().top() >= text->geometry().bottom());
    QVERIFY(warningLabel->geometry().bottom() < button->geometry().top());
  } else {
    QCOMPARE(text->styleSheet(), QStringLiteral("border: none;"));
  }
}

void tst_Messagebox::buttonAnswersWithItsName_data()
{
  QTest::addColumn<QVariantHash>("buttons");
  // The button to click, whose name is also the expected answer.
  QTest::addColumn<QString>("press");
  // The buttons expected on screen, right to left.
  QTest::addColumn<QStringList>("shown");

  const QStringList cancelOk = {QString::fromLatin1(BUTTON_1), QString::fromLatin1(BUTTON_2)};
  QTest::newRow("question, Ok") << Buttons({{BUTTON_1, "Cancel"}, {BUTTON_2, "Ok"}}) << BUTTON_2 << cancelOk;
  // The close button gives its own name and not that of "Cancel", so a caller can tell the two
  // apart.
  QTest::newRow("question, close button")
      << Buttons({{BUTTON_1, "Cancel"}, {BUTTON_2, "Ok"}}) << CLOSE_BUTTON << cancelOk;
  QTest::newRow("three buttons") << Buttons({{BUTTON_1, "One"}, {BUTTON_2, "Two"}, {BUTTON_3, "Three"}}) << BUTTON_3
                                 << QStringList({BUTTON_1, BUTTON_2, BUTTON_3});
  // There is no first button here, so the second takes the rightmost place and the third stands
  // next to it; no gap is left, and the order of the pairs does not count.
  QTest::newRow("unknown key ignored") << Buttons({{BUTTON_3, "Three"}, {"btnOther", "X"}, {BUTTON_2, "Two"}})
                                       << BUTTON_3 << QStringList({BUTTON_2, BUTTON_3});
}

// Modality, geometry and captions are read while the question is open, since the form is hidden
// again by the time the show returns.
void tst_Messagebox::buttonAnswersWithItsName()
{
  QFETCH(QVariantHash, buttons);
  QFETCH(QString, press);
  QFETCH(QStringList, shown);
  QVERIFY(StartBox());

  BoxDriver driver(m_form);
  Qt::WindowModality modality = Qt::NonModal;
  QHash<QString, QRect> geometries;
  QHash<QString, QString> captions;
  driver.WhenShown(QStringLiteral("Quit?"), [&]() {
    modality = m_form->windowModality();
    const QList<QPushButton*> all = m_form->findChildren<QPushButton*>();
    for (QPushButton* button : all) {
      // Buttons that were not asked for stay in the form but hidden, so they have to be left out
      // here.
      if (button->isVisibleTo(m_form)) {
        geometries.insert(button->objectName(), button->geometry());
        captions.insert(button->objectName(), button->text());
      }
    }
    // Comes last, because it answers the question and hides the form.
    driver.Click(qPrintable(press));
  });

  QString strClicked;
  m_box->ShowQueued(strClicked, 4, QString(), QString(), QIcon(), QStringLiteral("Quit?"), buttons, false);

  QVERIFY(driver.Finished());
  QCOMPARE(strClicked, press);
  QCOMPARE(modality, Qt::ApplicationModal);
  QVERIFY(!m_form->isVisible());
  QCOMPARE(geometries.size(), shown.size() + 1); // and the close button
  for (int i = 0; i < shown.size(); ++i) {
    // Buttons are 80 wide and 90 apart, counted from the right: x is 350, 260 and 170.
    QCOMPARE(geometries.value(shown.at(i)), QRect(350 - 90 * i, 166, 80, 30));
    QCOMPARE(captions.value(shown.at(i)), buttons.value(shown.at(i)).toString());
  }
}

void tst_Messagebox::keysAnswerAsOnScreen_data()
{
  QTest::addColumn<QVariantHash>("buttons");
  // How often Tab is pressed before the key: 0 leaves the focus where the box put it, -1 is one
  // step backwards.
  QTest::addColumn<int>("tabs");
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("answer");
  QTest::addColumn<QString>("focused"); // where the keyboard starts

  const QVariantHash question = Buttons({{BUTTON_1, "Cancel"}, {BUTTON_2, "Ok"}});
  QTest::newRow("question, Enter") << question << 0 << int(Qt::Key_Return) << BUTTON_2 << BUTTON_2;
  QTest::newRow("question, keypad Enter") << question << 0 << int(Qt::Key_Enter) << BUTTON_2 << BUTTON_2;
  // The keyboard starts on the leftmost button, "Ok"; one Tab takes it to "Cancel".
  QTest::newRow("question, Tab, Enter") << question << 1 << int(Qt::Key_Return) << BUTTON_1 << BUTTON_2;
  QTest::newRow("question, Escape") << question << 0 << int(Qt::Key_Escape) << CLOSE_BUTTON << BUTTON_2;
  QTest::newRow("three buttons, Enter") << Buttons({{BUTTON_1, "One"}, {BUTTON_2, "Two"}, {BUTTON_3, "Three"}}) << 0
                                        << int(Qt::Key_Return) << BUTTON_3 << BUTTON_3;
  // A question whose "Ok" deletes names the button that keeps: a reflexive
  // Enter keeps, the "Ok" takes a deliberate move.
  QVariantHash deletion = question;
  // An entry of the button hash that is no button: its value names the button the keyboard starts
  // on.
  deletion.insert(QStringLiteral("default"), QString::fromLatin1(BUTTON_1));
  QTest::newRow("delete question, Enter") << deletion << 0 << int(Qt::Key_Return) << BUTTON_1 << BUTTON_1;
  QTest::newRow("delete question, keypad Enter") << deletion << 0 << int(Qt::Key_Enter) << BUTTON_1 << BUTTON_1;
  QTest::newRow("delete question, Shift+Tab, Enter") << deletion << -1 << int(Qt::Key_Return) << BUTTON_2 << BUTTON_1;
  QTest::newRow("delete question, Escape") << deletion << 0 << int(Qt::Key_Escape) << CLOSE_BUTTON << BUTTON_1;
  // A name that is no shown button changes nothing.
  QVariantHash unknown = question;
  // The third button is not part of this question, so the keyboard has to start on "Ok" as if
  // nothing were named.
  unknown.insert(QStringLiteral("default"), QString::fromLatin1(BUTTON_3));
  QTest::newRow("default not shown, Enter") << unknown << 0 << int(Qt::Key_Return) << BUTTON_2 << BUTTON_2;
}

// The keyboard starts on the leftmost button, or the one the caller names,
// which shows it; Enter presses the button that has it, Tab moves on (a
// negative count tabs backwards), Escape answers as the close button.
void tst_Messagebox::keysAnswerAsOnScreen()
{
  QFETCH(QVariantHash, buttons);
  QFETCH(int, tabs);
  QFETCH(int, key);
  QFETCH(QString, answer);
  QFETCH(QString, focused);
  QVERIFY(StartBox());

  BoxDriver driver(m_form);
  QString strFocusAtShow;
  driver.WhenShown(QStringLiteral("Delete?"), [&]() {
    // The form's own focus widget, not the application's: it is known even when the window system
    // has not made the window active.
    QWidget* focus = m_form->focusWidget();
    strFocusAtShow = focus ? focus->objectName() : QString();
    // The focus widget is asked for anew at each press, as each Tab moves it. Shift goes with the
    // backward key, as on a real keyboard.
    for (int i = 0; i < qAbs(tabs); ++i)
      QTest::keyClick(m_form->focusWidget() ? m_form->focusWidget() : m_form, tabs > 0 ? Qt::Key_Tab : Qt::Key_Backtab,
                      tabs > 0 ? Qt::NoModifier : Qt::ShiftModifier);
    // Goes to the button the tabs ended on, or to the form when none has the focus. It answers the
    // question, so nothing in this step may follow it.
    QTest::keyClick(m_form->focusWidget() ? m_form->focusWidget() : m_form, Qt::Key(key));
  });

  QString strClicked;
  m_box->ShowQueued(strClicked, 4, QString(), QString(), QIcon(), QStringLiteral("Delete?"), buttons, false);

  QVERIFY(driver.Finished());
  QCOMPARE(strFocusAtShow, focused);
  QCOMPARE(strClicked, answer);
  QVERIFY(!m_form->isVisible());
}

void tst_Messagebox::singleButtonBoxDoesNotWait()
{
  QVERIFY(StartBox());

  // A value that has to disappear: the show returns before any click, so it must hand back an
  // empty answer and not leave the caller's old text.
  QString strFirst = QStringLiteral("stale");
  m_box->ShowQueued(strFirst, 1, QString(), QString(), QIcon(), QStringLiteral("Done"), Buttons({{BUTTON_2, "Ok"}}),
                    false);
  QCOMPARE(strFirst, QString());
  QVERIFY(m_form->isVisible());
  QCOMPARE(m_form->windowModality(), Qt::NonModal);
  // The place depends on how many buttons are shown: the second button alone stands where the
  // first would.
  QCOMPARE(m_form->findChild<QPushButton*>(QString::fromLatin1(BUTTON_2))->pos(), QPoint(350, 166));
  QVERIFY(!m_form->findChild<QPushButton*>(QString::fromLatin1(BUTTON_1))->isVisibleTo(m_form));

  // The next queued box waits for that button, and hands out its click.
  BoxDriver driver(m_form);
  driver.WhenShown(QStringLiteral("Done"), [&]() { driver.Click(BUTTON_2); });
  QString strSecond;
  m_box->ShowQueued(strSecond, 1, QString(), QString(), QIcon(), QStringLiteral("Next"), Buttons({{BUTTON_1, "Ok"}}),
                    false);
  QVERIFY(driver.Finished());
  // The second show hands out the click that freed the box, the button of the first message, and
  // not its own button. It then returns with its own box open, as the first one did.
  QCOMPARE(strSecond, QString::fromLatin1(BUTTON_2));
  QVERIFY(m_form->isVisible());
}

void tst_Messagebox::nestedQueuedBoxAnswersItsOwnCaller_data()
{
  QTest::addColumn<QString>("howClosed");
  QTest::addColumn<QString>("outerAnswer");

  QTest::newRow("button") << "button" << BUTTON_1;
  QTest::newRow("escape") << "escape" << CLOSE_BUTTON;
  QTest::newRow("window closed") << "close" << CLOSE_BUTTON;
}

// A second queued box requested while the first is open (by a timer, a reply)
// waits for it, then shows; each caller gets the answer to its own box.
void tst_Messagebox::nestedQueuedBoxAnswersItsOwnCaller()
{
  QFETCH(QString, howClosed);
  QFETCH(QString, outerAnswer);
  QVERIFY(StartBox());

  const QVariantHash buttons = Buttons({{BUTTON_1, "Cancel"}, {BUTTON_2, "Ok"}});
  BoxDriver driver(m_form);
  bool bInnerAsked = false;
  bool bOuterStillShown = false;
  bool bInnerAnswered = false;
  QString strInner;
  driver.WhenShown(QStringLiteral("outer"), [&]() {
    // Asked from a timer and not from the step itself: the show blocks, and inside the step it
    // would hold up the very Tick that has to answer it.
    QTimer::singleShot(0, this, [&]() {
      bInnerAsked = true;
      m_box->ShowQueued(strInner, 4, QString(), QString(), QIcon(), QStringLiteral("inner"), buttons, false);
      // Reached before the outer show can return, since the inner call runs inside the outer one's
      // event loop.
      bInnerAnswered = true;
    });
  });
  // The flag is set just before the inner show is called, and the driver only gets a turn once
  // that call runs events. So when this step runs, the inner show is already waiting.
  driver.WhenTrue([&]() { return bInnerAsked; },
                  [&]() {
                    // The inner box waits: the outer one still has the screen.
                    bOuterStillShown = m_form->findChild<QTextEdit*>(QStringLiteral("txtMessage"))->toPlainText() ==
                                       QStringLiteral("outer");
                    if (howClosed == QLatin1String("button"))
                      driver.Click(BUTTON_1);
                    else if (howClosed == QLatin1String("escape"))
                      QTest::keyClick(m_form, Qt::Key_Escape);
                    else
                      m_form->close();
                  });
  // "Ok" is not the answer of the outer box in any row, so answers handed to the wrong caller
  // would show.
  driver.WhenShown(QStringLiteral("inner"), [&]() { driver.Click(BUTTON_2); });

  QString strOuter;
  m_box->ShowQueued(strOuter, 4, QString(), QString(), QIcon(), QStringLiteral("outer"), buttons, false);

  QVERIFY(driver.Finished());
  QVERIFY(bOuterStillShown);
  QVERIFY(bInnerAnswered);
  QCOMPARE(strOuter, outerAnswer);
  QCOMPARE(strInner, QString::fromLatin1(BUTTON_2));
  QVERIFY(!m_form->isVisible());
}

void tst_Messagebox::waitingForTheBoxKeepsEventsFlowing()
{
  QVERIFY(StartBox());

  QString strFirst;
  m_box->ShowQueued(strFirst, 1, QString(), QString(), QIcon(), QStringLiteral("busy"), Buttons({{BUTTON_1, "Ok"}}),
                    false);

  // Counted by a timer that fires only while the waiting show lets events through.
  int nTicks = 0;
  QTimer ticker;
  ticker.setInterval(10);
  connect(&ticker, &QTimer::timeout, this, [&nTicks]() { ++nTicks; });
  ticker.start();

  // Twenty ticks take a fifth of a second unless the wait sleeps between rounds.
  BoxDriver driver(m_form);
  // If each round of the wait slept half a second and let one tick through, twenty ticks would
  // take ten seconds and run into the driver's deadline.
  driver.WhenTrue([&]() { return nTicks >= 20; }, [&]() { driver.Click(BUTTON_1); });
  driver.WhenShown(QStringLiteral("next"), [&]() { driver.Click(BUTTON_2); });

  QString strSecond;
  m_box->ShowQueued(strSecond, 4, QString(), QString(), QIcon(), QStringLiteral("next"),
                    Buttons({{BUTTON_1, "Cancel"}, {BUTTON_2, "Ok"}}), false);
  QVERIFY(driver.Finished());
  QCOMPARE(strSecond, QString::fromLatin1(BUTTON_2));
}

// Shows asked while the box is busy take it in the order they were asked,
// also a question asked from inside the wait of a message asked before it
// (the quit question behind a message that waits for the box).
void tst_Messagebox::waitingShowsTakeTheBoxInTurn()
{
  QVERIFY(StartBox());
  QString strFirst;
  m_box->ShowQueued(strFirst, 1, QString(), QString(), QIcon(), QStringLiteral("first"), Buttons({{BUTTON_1, "Ok"}}),
                    false);

  QStringList order;
  bool bQuestionAsked = false;
  QString strQuestion;
  BoxDriver driver(m_form);
  // True at once, but the first tick comes only when the show of "second" runs events, so "second"
  // is already waiting when the question is asked.
  driver.WhenTrue([]() { return true; },
                  [&]() {
                    QTimer::singleShot(0, this, [&]() {
                      bQuestionAsked = true;
                      m_box->ShowQueued(strQuestion, 4, QString(), QString(), QIcon(), QStringLiteral("question"),
                                        Buttons({{BUTTON_1, "Cancel"}, {BUTTON_2, "Ok"}}), false);
                      order << QStringLiteral("question answered");
                    });
                  });
  // Both shows are waiting now, and the click on "first" frees the box. The call for the question
  // lies on top of the one for "second" on the stack, yet "second" has to get the box first.
  driver.WhenTrue([&]() { return bQuestionAsked; }, [&]() { driver.Click(BUTTON_1); });
  driver.WhenShown(QStringLiteral("second"), [&]() {
    order << QStringLiteral("second");
    driver.Click(BUTTON_1);
  });
  driver.WhenShown(QStringLiteral("question"), [&]() {
    order << QStringLiteral("question");
    driver.Click(BUTTON_2);
  });
  QString strSecond;
  m_box->ShowQueued(strSecond, 1, QString(), QString(), QIcon(), QStringLiteral("second"),
                    Buttons({{BUTTON_1, "Ok"}}), false);
  // Runs events while it waits, so that steps still due can finish before the driver is asked.
  QTRY_VERIFY(order.contains(QStringLiteral("question answered")));
  QVERIFY(driver.Finished());
  QCOMPARE(order, (QStringList{"second", "question", "question answered"}));
  QCOMPARE(strQuestion, QString::fromLatin1(BUTTON_2));
}

void tst_Messagebox::iconFollowsTypeAndSkin_data()
{
  QTest::addColumn<QString>("skin");
  QTest::addColumn<int>("iconType");
  // Compared as text, built from the skin's name and the picture for the type: skin "night" with
  // type 4 gives ":/night/question.png". The picture itself is not looked at.
  QTest::addColumn<QString>("styleSheet");

  QTest::newRow("normal") << "default" << 1 << "background-image: url(:/default/normal.png);";
  QTest::newRow("warning") << "default" << 2 << "background-image: url(:/default/warning.png);";
  QTest::newRow("error") << "default" << 3 << "background-image: url(:/default/error.png);";
  QTest::newRow("question, other skin") << "night" << 4 << "background-image: url(:/night/question.png);";
  QTest::newRow("unknown type") << "default" << 0 << "background-image: url(:/default";
}

void tst_Messagebox::iconFollowsTypeAndSkin()
{
  QFETCH(QString, skin);
  QFETCH(int, iconType);
  QFETCH(QString, styleSheet);
  QVERIFY(StartBox());

  m_uiLoader->SetSkin(skin);
  QString strClicked;
  // Shown without buttons and without a driver, so this show has to return by itself; the icon is
  // then read from the open form.
  m_box->ShowWithWarning(strClicked, iconType, QString(), QString(), QIcon(), QStringLiteral("icon"), QString(),
                         QVariantHash(), false);
  QCOMPARE(m_form->findChild<QLabel*>(QStringLiteral("lblMessageBoxIcon"))->styleSheet(), styleSheet);
}

void tst_Messagebox::skinAndLanguageChangesRestyleTheBox()
{
  QVERIFY(StartBox());

  QFile qss(QStringLiteral(":/default/com.vns.messagebox.qss"));
  QVERIFY(qss.open(QIODevice::ReadOnly));
  const QString strStyle = QString::fromLatin1(qss.readAll());
  // With an empty file the comparison below would also pass for a form without any style.
  QVERIFY(!strStyle.isEmpty());
  QCOMPARE(m_form->styleSheet(), strStyle);

  m_uiLoader->SetSkin(QStringLiteral("night"));
  // The form must drop the style of the skin before when the new one brings none.
  QCOMPARE(m_form->styleSheet(), QString());

  // Taken away first, so that an icon found afterwards was set by the two calls that follow.
  m_form->setWindowIcon(QIcon());
  m_uiLoader->SetSkin(QStringLiteral("default"));
  m_uiLoader->SetLanguage(QString());
  QVERIFY(!m_form->windowIcon().isNull());

  // The title the window list shows follows a switch both ways.
  QCOMPARE(m_form->windowTitle(), QStringLiteral("Warning"));
  // The translation has to be in the program folder of this test before the language is switched.
  // The copy does not overwrite, so it also fails if a file of that name is there already.
  QVERIFY(QFile::copy(qEnvironmentVariable("VNS_BUILD_BIN") + "/Lang/vns_zh.qm",
                      m_framework->ProgramFolder() + "/Lang/vns_zh.qm"));
  m_uiLoader->SetLanguage(QStringLiteral("vns_zh.qm"));
  QCOMPARE(m_form->windowTitle(), QString::fromUtf8("警告"));
  m_uiLoader->SetLanguage(QString());
  QCOMPARE(m_form->windowTitle(), QStringLiteral("Warning"));
}

void tst_Messagebox::attachNamesTheMissingModule_data()
{
  QTest::addColumn<QString>("missing");
  // The plugin's name without its version, as it appears in the message that is expected from
  // Init.
  QTest::addColumn<QString>("module");

  QTest::newRow("logger") << "com.vns.logger_1.0.0" << "com.vns.logger";
  QTest::newRow("settings") << "com.vns.settings_2.0.0" << "com.vns.settings";
  QTest::newRow("ui loader") << "com.vns.uiloader_1.0.0" << "com.vns.uiloader";
}

void tst_Messagebox::attachNamesTheMissingModule()
{
  QFETCH(QString, missing);
  QFETCH(QString, module);
  QStringList plugins = ALL_PLUGINS;
  plugins.removeOne(missing);
  QVERIFY(StartBox(plugins));

  // Taken before the missing module is installed and used again afterwards: the later Init has to
  // find the new service through the same properties.
  VNParameters properties = m_framework->Properties();
  QCOMPARE(m_box->Init(VNParameters()), int(VN_RET_FAILED));
  // Has to be announced before the call. Qt Test also fails the test if the message does not come,
  // so this checks that the right module is named.
  QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Module %1 is invalid").arg(module)));
  QCOMPARE(m_box->Init(properties), int(VN_RET_FAILED));
  QVariant instance;
  QCOMPARE(m_box->CreateInstance(instance, VNParameters()), int(VN_RET_NOT_INITIALIZED));

  // A failed attach leaves the service uninitialised: the next Init tries again.
  QVERIFY2(m_framework->Install(missing), qPrintable(m_framework->ErrorString()));
  QCOMPARE(m_box->Init(properties), int(VN_RET_OK));
  // Asked twice on purpose: the second call has to give the same instance, and the count of
  // dialogs below shows that no second form was built.
  QCOMPARE(m_box->CreateInstance(instance, VNParameters()), int(VN_RET_OK));
  QCOMPARE(m_box->CreateInstance(instance, VNParameters()), int(VN_RET_OK));
  QCOMPARE(instance, QVariant(1));
  int nForms = 0;
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget* window : windows)
    nForms += qobject_cast<QDialog*>(window) ? 1 : 0;
  QCOMPARE(nForms, 1);
  // Only number 1 exists; another number is refused and leaves the box usable, as Launch shows
  // next.
  QCOMPARE(m_box->ReleaseInstance(2), int(VN_RET_INVALID_INSTANCE));
  QCOMPARE(m_box->Launch(1, VNParameters()), int(VN_RET_OK));
  QCOMPARE(m_box->ReleaseInstance(1), int(VN_RET_OK));
}

// Makes a QApplication, which the dialog and its widgets need before they can be built.
QTEST_MAIN(tst_Messagebox)
#include "tst_messagebox.moc"
