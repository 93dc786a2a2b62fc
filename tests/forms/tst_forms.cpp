// The client's forms as a user meets them: every form the UI loader carries
// (built by its plugin inside the whole client where one shows it, else as
// the loader builds it, with the skin), and the updater's windows, at their
// shipped sizes under Debian's default fonts.

#include "vns_artefact.h"
#include "vns_configurationinterface.h"
#include "vns_formcheck.h"
#include "vns_messageboxinterface.h"
#include "vns_signinrig.h"
#include "vns_stagedfolder.h"
#include "vns_uiloaderinterface.h"
#include "vns_update_p.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Milliseconds SignIn() waits for the welcome window after its click. The wait ends as soon as the
// window is visible, so only a failing sign-in uses it up.
const int REPLY_TIMEOUT = 20000;
// These two stand in the "form" column next to the real form names. wholeTexts() compares against
// them to choose the updater's branch, so no .ui file may carry either name.
const char* const UPDATER_WINDOW = "updater";
const char* const UPDATER_BOX = "updater message box";

// The object name of a form's top-level widget, as its .ui file gives it.
QString RootName(const QString& strForm)
{
  QFile file(QStringLiteral(":/com.vns.uiloader/forms/%1.ui").arg(strForm));
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  QXmlStreamReader xml(&file);
  // The first "widget" start tag in the document is the outermost one, so the search stops there.
  // A parse error also makes atEnd() true, and a malformed file then gives an empty name, like a
  // missing one.
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("widget"))
      return xml.attributes().value(QLatin1String("name")).toString();
  }
  return QString();
}

QString ReadAll(const QString& strPath)
{
  QFile file(strPath);
  // A file that cannot be opened gives an empty string, so Window() sets an empty style sheet for
  // a skin that has none for the form.
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The client is started once in initTestCase() and shared by all rows. Qt Test runs the slots in
// declaration order, so keyboard() comes before wholeTexts(), and windows, sign-in and language
// carry over from row to row; each test sets the language it needs.
class tst_Forms : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void cleanupTestCase();
  void keyboard_data();
  void keyboard();
  void wholeTexts_data();
  void wholeTexts();

private:
  // The forms the loader carries, by name.
  QStringList Forms() const;
  // The languages to show them in: the forms' own ("") and every file of
  // the program folder's Lang.
  QStringList Languages() const;
  // The form as the client shows it, shown; a form no plugin has built is
  // built by the loader with the skin's style sheet and settings.
  QWidget* Window(const QString& strForm);
  bool SignIn();
  std::unique_ptr<VNUpdaterPrivate> Updater(const QString& strLanguage);

  QTemporaryDir m_configHome;
  VNFarmService m_farm;
  // Built on m_farm and therefore declared after it: members are destroyed in reverse order, so
  // the rig goes first.
  std::unique_ptr<VNSignInRig> m_rig;
  // Borrowed from the rig's framework and not deleted here; not to be used once m_rig is reset.
  VNUiLoaderInterface* m_loader = nullptr;
  // The forms Window() had to build itself, by form name. They have no parent, so
  // cleanupTestCase() deletes them.
  QHash<QString, QWidget*> m_bare;
  std::unique_ptr<VNStagedFolder> m_updaterFolder;
};

void tst_Forms::initTestCase()
{
  // The tests hide and close windows one after another. With the default setting, closing the last
  // visible one would quit the application in the middle of a run.
  QApplication::setQuitOnLastWindowClosed(false);
  QVERIFY(m_configHome.isValid());
  // Set before the rig exists, so that settings kept under the user's configuration folder land in
  // the temporary one.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome.path()));
  QVERIFY2(m_farm.Start(), qPrintable(m_farm.ErrorString()));
  // The only account the farm knows; SignIn() and keyboard() type the same name and password into
  // the form.
  QVERIFY(m_farm.Reset(QJsonObject{
      {"latest_version", "0.0.0"},
      {"accounts", QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}}}}}));
  m_rig = std::make_unique<VNSignInRig>(m_farm);
  VNSignInRig::Write(m_rig->UsersFile(), {{QStringLiteral("vns.general/currentserver"), QStringLiteral("s1")}});
  // The languages the program folder ships.
  const QString strLang = m_rig->Framework().ProgramFolder() + QStringLiteral("/Lang");
  // Copied before the client starts. Languages() lists the target folder later, so each file
  // copied here adds one row per form to wholeTexts().
  const QDir built(qEnvironmentVariable("VNS_BUILD_BIN") + QStringLiteral("/Lang"));
  for (const QString& strFile : built.entryList({QStringLiteral("*.qm")}, QDir::Files))
    QFile::copy(built.filePath(strFile), strLang + QLatin1Char('/') + strFile);
  QVERIFY2(m_rig->Start(), qPrintable(m_rig->ErrorString()));
  QVERIFY2(m_rig->Launch(), qPrintable(m_rig->ErrorString()));
  m_loader = m_rig->Framework().Service<VNUiLoaderInterface>("VNUiLoaderInterface");
  QVERIFY(m_loader);
  // The form appears while the event loop runs, so it has to be waited for here; SignIn() takes a
  // hidden or absent form to mean that the user is already signed in.
  QTRY_VERIFY(VNSignInUi::Form() && VNSignInUi::Form()->isVisible());

  // The settings window, as the portal has it built.
  auto* configuration = m_rig->Framework().Service<VNConfigurationInterface>("VNConfigurationInterface");
  QVERIFY(configuration);
  QWidget* settings = nullptr;
  // Called by name through the meta-object, as a direct connection because the returned pointer is
  // read at once. It stays null when the call fails or when no window has been built yet.
  QMetaObject::invokeMethod(configuration, "Form", Qt::DirectConnection, Q_RETURN_ARG(QWidget*, settings));
  // Builds the window through its own service, so that Window() can find it among the top-level
  // widgets and does not fall back to a bare form from the loader.
  if (!settings) {
    QCOMPARE(configuration->Init(m_rig->Framework().Properties()), int(VN_RET_OK));
    QVariant instance;
    QCOMPARE(configuration->CreateInstance(instance, m_rig->Framework().Properties()), int(VN_RET_OK));
  }

  m_updaterFolder = std::make_unique<VNStagedFolder>();
  QVERIFY2(m_updaterFolder->IsValid(), qPrintable(m_updaterFolder->ErrorString()));
  for (const char* name : {"vns_updater", "ui", "skins", "Lang"})
    QVERIFY2(m_updaterFolder->AddBuilt(QLatin1String(name)), qPrintable(m_updaterFolder->ErrorString()));
}

void tst_Forms::cleanupTestCase()
{
  // The bare forms came from the rig's loader, so they go while the client still stands. The map
  // is cleared so that it keeps no dangling pointers.
  qDeleteAll(m_bare);
  m_bare.clear();
  m_rig.reset();
}

QStringList tst_Forms::Forms() const
{
  QStringList forms;
  // Without iterator flags the subfolders are not entered. completeBaseName() drops only the last
  // suffix: "com.vns.welcome.ui" becomes "com.vns.welcome", where baseName() would leave just
  // "com".
  QDirIterator it(QStringLiteral(":/com.vns.uiloader/forms"));
  while (it.hasNext()) {
    it.next();
    if (it.fileName().endsWith(QLatin1String(".ui")))
      forms << it.fileInfo().completeBaseName();
  }
  // The iterator promises no order; sorting keeps the rows the same from run to run.
  forms.sort();
  return forms;
}

QStringList tst_Forms::Languages() const
{
  // The empty entry comes first, so the forms' own texts are tested before any translation. The
  // others are full file names with the .qm suffix, handed to SetLanguage() unchanged.
  QStringList languages{QString()};
  const QDir folder(m_rig->Framework().ProgramFolder() + QStringLiteral("/Lang"));
  languages << folder.entryList({QStringLiteral("*.qm")}, QDir::Files, QDir::Name);
  return languages;
}

bool tst_Forms::SignIn()
{
  QWidget* form = VNSignInUi::Form();
  // No visible sign-in form counts as signed in, which lets Window() call this again for every row
  // of the welcome form.
  if (!form || !form->isVisible())
    return true;
  auto* name = VNSignInUi::Child<QComboBox>(form, "cmbUsername");
  auto* password = VNSignInUi::Child<QLineEdit>(form, "txtPassword");
  if (!name || !password)
    return false;
  name->setCurrentText(QStringLiteral("demo"));
  password->setText(QStringLiteral("demo"));
  QTest::mouseClick(VNSignInUi::Child<QPushButton>(form, "btnLogin"), Qt::LeftButton);
  return QTest::qWaitFor([]() { return VNSignInUi::Welcome() && VNSignInUi::Welcome()->isVisible(); },
                         REPLY_TIMEOUT);
}

QWidget* tst_Forms::Window(const QString& strForm)
{
  const QString strRoot = RootName(strForm);
  if (strRoot.isEmpty())
    return nullptr;
  // The welcome window is shown only after a sign-in, so that has to happen before the search for
  // it below.
  if (strForm == QLatin1String("com.vns.welcome") && !SignIn())
    return nullptr;
  // The search goes from the client's own window to a form built for an earlier row and only then
  // to the loader. A form is thus built at most once, and later rows see the same widget after
  // further language changes.
  QWidget* window = VNSignInUi::TopLevel(qPrintable(strRoot));
  if (!window) {
    window = m_bare.value(strForm);
    if (!window) {
      window = m_loader->LoadForm(strForm, nullptr);
      if (!window)
        return nullptr;
      // The skin's files are named after the form: for "com.vns.welcome" they are
      // ":/<skin>/com.vns.welcome.qss" and the .ini beside it.
      const QString strSkin = QStringLiteral(":/%1/%2").arg(m_loader->GetCurrentSkin(), strForm);
      window->setStyleSheet(ReadAll(strSkin + QStringLiteral(".qss")));
      m_loader->ApplyIni(window, strSkin + QStringLiteral(".ini"));
      m_bare.insert(strForm, window);
    }
  }
  // An earlier row may have left the window hidden, as the Escape step of keyboard() does with
  // dialogs.
  if (!window->isVisible())
    window->show();
  if (!QTest::qWaitForWindowExposed(window))
    return nullptr;
  return window;
}

std::unique_ptr<VNUpdaterPrivate> tst_Forms::Updater(const QString& strLanguage)
{
  QSettings defaults(m_updaterFolder->DefaultConfigPath(), QSettings::IniFormat);
  defaults.setValue(QStringLiteral("vns.displaying/currentlanguage"), strLanguage);
  // Written out before the updater is created, so that it finds the language when it starts. The
  // shared file is overwritten by each call, so the language has to be set anew every time.
  defaults.sync();
  auto updater = std::make_unique<VNUpdaterPrivate>(m_updaterFolder->ProgramFolder(), []() {});
  updater->InitUpdater();
  return updater;
}

void tst_Forms::wholeTexts_data()
{
  QTest::addColumn<QString>("form");
  QTest::addColumn<QString>("language");
  for (const QString& strLanguage : Languages()) {
    for (const QString& strForm : Forms())
      QTest::addRow("%s %s", qPrintable(strForm), strLanguage.isEmpty() ? "source" : qPrintable(strLanguage))
          << strForm << strLanguage;
  }
  // The updater takes a bare language name such as "zh_CN", not a .qm file name, and so has its
  // own list. The test of *language tells the empty string from a name.
  for (const char* language : {"", "zh_CN"}) {
    for (const char* window : {UPDATER_WINDOW, UPDATER_BOX})
      QTest::addRow("%s %s", window, *language ? language : "source") << QString::fromLatin1(window)
                                                                       << QString::fromLatin1(language);
  }
}

// Every label, button, check box, radio button, tab and header shows its
// whole text, on every page.
void tst_Forms::wholeTexts()
{
  QFETCH(QString, form);
  QFETCH(QString, language);
  // For the updater's box in zh_CN this gives "updater_message_box-zh_CN"; the page text is
  // appended for each picture, so pages do not overwrite one another.
  const QString strPicture = QString(form + QLatin1Char('-') + (language.isEmpty() ? QStringLiteral("source") : language))
                                 .replace(QLatin1Char(' '), QLatin1Char('_'));
  QStringList problems;

  if (form == QLatin1String(UPDATER_WINDOW) || form == QLatin1String(UPDATER_BOX)) {
    auto updater = Updater(language);
    QWidget* window = form == QLatin1String(UPDATER_WINDOW) ? updater->UpdateWindow() : updater->MessageBox();
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    problems = VNFormCheck::ClippedTexts(window, [&](const QString& strPage) {
      VNSaveArtefact(window, strPicture + strPage);
    });
    // Hidden before the check, because a failing QVERIFY2 returns from the function at once.
    window->hide();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    return;
  }

  m_loader->SetLanguage(language);
  if (form == QLatin1String("com.vns.messagebox")) {
    // The box as the service shows it, with a warning and two buttons; it
    // is answered from inside its own loop.
    auto* service = m_rig->Framework().Service<VNMessagboxInterface>("VNMessagboxInterface");
    QVERIFY(service);
    bool bSeen = false;
    // ShowWithWarning() below does not return until the box is answered, so the timer that
    // inspects and answers it must be running beforehand.
    QTimer poll;
    int nPolls = 0;
    connect(&poll, &QTimer::timeout, this, [&]() {
      QWidget* box = QApplication::activeModalWidget();
      // The second button's name tells the expected box from any other modal window that may be
      // open.
      if (box && box->isVisible() && box->findChild<QPushButton*>(QStringLiteral("btnMessageBox_2"))) {
        // Stopped first, so that the timer cannot enter this code again if the check or the click
        // runs the event loop.
        poll.stop();
        bSeen = true;
        problems = VNFormCheck::ClippedTexts(box, [&](const QString& strPage) {
          VNSaveArtefact(box, strPicture + strPage);
        });
        QTest::mouseClick(VNSignInUi::Child<QPushButton>(box, "btnMessageBox_2"), Qt::LeftButton);
      } else if (++nPolls > 500 && box) {
        // Never shown as expected: end whatever waits, and fail below.
        poll.stop();
        box->close();
      }
    });
    poll.start(20);
    QString strClicked;
    service->ShowWithWarning(strClicked, 2, tr("Settings"), tr("Render output"), QIcon(),
                             tr("The folder cannot be written. Choose another folder for the render output."),
                             tr("Files already downloaded stay where they are."),
                             {{"btnMessageBox_1", tr("Ok")}, {"btnMessageBox_2", tr("Cancel")}}, true);
    QVERIFY(bSeen);
    QCOMPARE(strClicked, QStringLiteral("btnMessageBox_2"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    return;
  }

  QWidget* window = Window(form);
  QVERIFY2(window, qPrintable(form));
  problems = VNFormCheck::ClippedTexts(window, [&](const QString& strPage) {
    VNSaveArtefact(window, strPicture + strPage);
  });
  QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void tst_Forms::keyboard_data()
{
  QTest::addColumn<QString>("form");
  for (const QString& strForm : Forms())
    QTest::newRow(qPrintable(strForm)) << strForm;
}

// Tab goes through the inputs in reading order and back to the first; Enter
// in a text field clicks the default button; Escape closes a dialog as its
// Cancel does.
void tst_Forms::keyboard()
{
  QFETCH(QString, form);
  m_loader->SetLanguage(QString());
  if (form == QLatin1String("com.vns.messagebox"))
    QSKIP("the box is shown by the service only; its keys are the box's own tests'");
  QWidget* window = Window(form);
  QVERIFY2(window, qPrintable(form));
  // Focus and key events go to the active window, so the key steps below depend on this.
  QApplication::setActiveWindow(window);

  const QList<QWidget*> inputs = VNFormCheck::InputsInReadingOrder(window);
  if (!inputs.isEmpty()) {
    QStringList expected;
    // Starts at the second input and wraps round through the modulo: inputs A, B, C give B, C, A,
    // and a single input is expected to lead back to itself.
    for (int i = 1; i <= inputs.size(); ++i)
      expected << VNFormCheck::Name(inputs.at(i % inputs.size()));
    QCOMPARE(VNFormCheck::TabChain(window, inputs.first()), expected);
  }

  // The forms whose text fields answer Enter with their main button; any
  // other form with a default button does the same.
  static const QHash<QString, QString> actions{{QStringLiteral("com.vns.authclient"), QStringLiteral("btnLogin")},
                                               {QStringLiteral("com.vns.defaultrender"), QStringLiteral("btnOK")}};
  QPushButton* defaultButton = nullptr;
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    // isVisibleTo() also looks at the parents up to the window, so a default button on a hidden
    // page is passed over.
    if (button->isDefault() && button->isVisibleTo(window))
      defaultButton = button;
  }
  if (actions.contains(form)) {
    QVERIFY2(defaultButton, qPrintable(QStringLiteral("no default button in %1").arg(form)));
    QCOMPARE(defaultButton->objectName(), actions.value(form));
  }
  if (defaultButton) {
    // The sign-in form's Enter signs in: with the account filled in.
    if (form == QLatin1String("com.vns.authclient")) {
      VNSignInUi::Child<QComboBox>(window, "cmbUsername")->setCurrentText(QStringLiteral("demo"));
      VNSignInUi::Child<QLineEdit>(window, "txtPassword")->setText(QStringLiteral("demo"));
    }
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
      // The button is checked again for each field, because the Enter before may have disabled it,
      // as a sign-in under way can. The spy is new each time, so exactly one click is expected per
      // field.
      if (!edit->isVisibleTo(window) || !edit->isEnabled() || !defaultButton->isEnabled())
        continue;
      QSignalSpy clicked(defaultButton, SIGNAL(clicked()));
      edit->setFocus();
      QTest::keyClick(edit, Qt::Key_Return);
      QVERIFY2(clicked.count() == 1, qPrintable(VNFormCheck::Name(edit)));
    }
  }

  if (auto* dialog = qobject_cast<QDialog*>(window)) {
    QSignalSpy finished(dialog, SIGNAL(finished(int)));
    // The key goes to the focused widget, as a user's would, and has to reach the dialog from
    // there.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
  }
}

// Creates a full QApplication, which widgets need.
QTEST_MAIN(tst_Forms)
#include "tst_forms.moc"
