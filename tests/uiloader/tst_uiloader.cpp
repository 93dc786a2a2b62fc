#include "vns_formcheck.h"
#include "vns_testframework.h"
#include "vns_uiloaderinterface.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

#include <set>

namespace {

// One text of a language file: its context, source and disambiguation.
using Message = std::tuple<QString, QString, QString>;

// The texts of the repository's language files and their translations; a
// text given twice with two translations is reported in lstProblems.
// A translation still marked unfinished is left out of the built file: it
// reads as empty. Names without a folder are the repository's lang/ files.
QMap<Message, QString> ReadLanguage(const QStringList& files, QStringList& lstProblems)
{
  QMap<Message, QString> messages;
  for (const QString& strName : files) {
    QFile file(strName.contains(QLatin1Char('/'))
                   ? strName
                   : qEnvironmentVariable("VNS_SOURCE_DIR") + QStringLiteral("/lang/") + strName);
    if (!file.open(QIODevice::ReadOnly)) {
      lstProblems << QStringLiteral("cannot read ") + file.fileName();
      continue;
    }
    QXmlStreamReader xml(&file);
    QString strContext;
    QString strSource;
    QString strComment;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement)
        continue;
      if (xml.name() == QLatin1String("name")) {
        strContext = xml.readElementText();
      } else if (xml.name() == QLatin1String("message")) {
        strSource.clear();
        strComment.clear();
      } else if (xml.name() == QLatin1String("source")) {
        strSource = xml.readElementText();
      } else if (xml.name() == QLatin1String("comment")) {
        strComment = xml.readElementText();
      } else if (xml.name() == QLatin1String("translation")) {
        const Message message{strContext, strSource, strComment};
        const bool bUnfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
        // A text with plural forms holds them as elements of their own; asked
        // without a number, a translator gives the first.
        QString strText;
        bool bForms = false;
        while (!xml.atEnd()) {
          const QXmlStreamReader::TokenType token = xml.readNext();
          if (token == QXmlStreamReader::Characters && !bForms) {
            strText += xml.text();
          } else if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("numerusform")) {
            const QString strForm = xml.readElementText();
            if (!bForms)
              strText = strForm;
            bForms = true;
          } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("translation")) {
            break;
          }
        }
        const QString strTranslation = bUnfinished ? QString() : strText;
        if (messages.contains(message) && messages.value(message) != strTranslation)
          lstProblems << QStringLiteral("%1 \"%2\" has two translations in %3").arg(strContext, strSource, strName);
        messages.insert(message, strTranslation);
      }
    }
    if (xml.hasError())
      lstProblems << QStringLiteral("%1: %2").arg(strName, xml.errorString());
  }
  return messages;
}

// Every text the window plugins and the side programs mark for translation,
// gathered as Qt's own tool gathers it from the sources and forms. The
// settings code translates through a one-argument helper, Tr("..."), always
// in the context QObject; the tool cannot know it, so the copies it reads
// spell those calls out.
std::set<Message> MarkedTexts(QString& strError)
{
  QTemporaryDir copy;
  if (!copy.isValid()) {
    strError = copy.errorString();
    return {};
  }
  const QString strSource = qEnvironmentVariable("VNS_SOURCE_DIR");
  const QStringList folders{QStringLiteral("plugins"), QStringLiteral("tools/updater"),
                            QStringLiteral("tools/bugreport")};
  const QRegularExpression helper(QStringLiteral("\\bTr\\(\\s*\""));
  for (const QString& strFolder : folders) {
    QDirIterator it(strSource + QLatin1Char('/') + strFolder, {"*.cpp", "*.h", "*.ui"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString strPath = it.next();
      const QString strTarget = copy.filePath(strPath.mid(strSource.size() + 1));
      QFile in(strPath);
      QFile out(strTarget);
      if (!QDir().mkpath(QFileInfo(strTarget).path()) || !in.open(QIODevice::ReadOnly) ||
          !out.open(QIODevice::WriteOnly)) {
        strError = QStringLiteral("cannot copy ") + strPath;
        return {};
      }
      QString strText = QString::fromUtf8(in.readAll());
      if (!strPath.endsWith(QLatin1String(".ui")))
        strText.replace(helper, QStringLiteral("QCoreApplication::translate(\"QObject\", \""));
      out.write(strText.toUtf8());
    }
  }
  const QString strTs = copy.filePath(QStringLiteral("marked.ts"));
  QProcess lupdate;
  lupdate.setWorkingDirectory(copy.path());
  lupdate.start(qEnvironmentVariable("VNS_LUPDATE"),
                QStringList{QStringLiteral("-silent"), QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                            QStringLiteral("none")} +
                    folders + QStringList{QStringLiteral("-ts"), strTs});
  if (!lupdate.waitForFinished(120000) || lupdate.exitStatus() != QProcess::NormalExit || lupdate.exitCode() != 0) {
    strError =
        QStringLiteral("lupdate: ") + lupdate.errorString() + QString::fromLocal8Bit(lupdate.readAllStandardError());
    lupdate.kill();
    lupdate.waitForFinished(5000);
    return {};
  }
  QStringList problems;
  const QList<Message> marked = ReadLanguage({strTs}, problems).keys();
  strError = problems.join(QLatin1Char('\n'));
  return std::set<Message>(marked.begin(), marked.end());
}

} // namespace

class tst_UiLoader : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void cleanupTestCase();

  void formsAreBuiltByName();
  void formsLoadNoDesignerPlugins();
  void skinAndShowRequestsAreAnnounced();
  void languageIsInstalledBeforeItIsAnnounced();
  void everyTextFollowsTheSwitch_data();
  void everyTextFollowsTheSwitch();
  void everyMarkedTextIsTranslated_data();
  void everyMarkedTextIsTranslated();
  void languageMenuNamesTheWindowsLanguages();
  void englishTextsReadWell_data();
  void englishTextsReadWell();

public slots:
  void TriggerLanguageChanged() { m_seen.append(tr("Hello")); }

private:
  // The built language files in the program folder's Lang.
  bool StageBuiltLanguages();

  QStringList m_seen;
  VNTestFramework* m_framework = nullptr;
  VNUiLoaderInterface* m_loader = nullptr;
};

void tst_UiLoader::initTestCase()
{
  m_framework = new VNTestFramework();
  QVERIFY2(m_framework->Start({QStringLiteral("com.vns.uiloader_1.0.0")}), qPrintable(m_framework->ErrorString()));
  m_loader = m_framework->Service<VNUiLoaderInterface>("VNUiLoaderInterface");
  QVERIFY(m_loader);
  QVariant instance;
  QCOMPARE(m_loader->Init(VNParameters()), int(VN_RET_FAILED));
  QCOMPARE(m_loader->CreateInstance(instance, VNParameters()), int(VN_RET_NOT_INITIALIZED));
  QCOMPARE(m_loader->Init(m_framework->Properties()), int(VN_RET_OK));
  QCOMPARE(m_loader->CreateInstance(instance, VNParameters()), int(VN_RET_OK));
  QCOMPARE(instance, QVariant(1));
}

void tst_UiLoader::cleanupTestCase()
{
  delete m_framework;
}

void tst_UiLoader::formsAreBuiltByName()
{
  QCOMPARE(m_loader->LoadForm(QStringLiteral("com.vns.nosuchform"), nullptr), static_cast<QWidget*>(nullptr));
  QCOMPARE(m_loader->LoadForm(QString(), nullptr), static_cast<QWidget*>(nullptr));

  // The message box finds its widgets by these names.
  QScopedPointer<QWidget> form(m_loader->LoadForm(QStringLiteral("com.vns.messagebox"), nullptr));
  QVERIFY(qobject_cast<QDialog*>(form.data()));
  for (const char* name : {"lblTitle", "lblTheme", "lblMessageBoxIcon", "lblWarning"})
    QVERIFY2(form->findChild<QLabel*>(QLatin1String(name)), name);
  for (const char* name : {"btnMessageBox_1", "btnMessageBox_2", "btnMessageBox_3", "btnSystemClose"})
    QVERIFY2(form->findChild<QPushButton*>(QLatin1String(name)), name);
  QVERIFY(form->findChild<QTextEdit*>(QStringLiteral("txtMessage")));

  for (const char* file : {"com.vns.messagebox.qss", "main.png", "normal.png", "warning.png", "error.png",
                           "question.png"})
    QVERIFY2(QFile::exists(QStringLiteral(":/%1/%2").arg(m_loader->GetCurrentSkin(), QLatin1String(file))), file);
}

// The client's forms need no custom widget plugin: none of the installed
// ones may be loaded into the client with the first form.
void tst_UiLoader::formsLoadNoDesignerPlugins()
{
  const QStringList paths = QCoreApplication::libraryPaths();
  QScopedPointer<QWidget> form(m_loader->LoadForm(QStringLiteral("com.vns.messagebox"), nullptr));
  QVERIFY(form);
  QCOMPARE(QCoreApplication::libraryPaths(), paths);
  QCOMPARE(VNFormCheck::MappedDesignerPlugins(), QStringList());
  if (!VNFormCheck::DesignerPluginsInstalled())
    QSKIP("no custom widget plugin is installed here");
}

void tst_UiLoader::skinAndShowRequestsAreAnnounced()
{
  QSignalSpy skins(m_loader, SIGNAL(SkinChanged(QString)));
  QSignalSpy shows(m_loader, SIGNAL(ShowWindow(QString)));

  m_loader->SetSkin(QStringLiteral("night"));
  QCOMPARE(skins.count(), 1);
  QCOMPARE(skins.at(0).at(0).toString(), QStringLiteral("night"));
  QCOMPARE(m_loader->GetCurrentSkin(), QStringLiteral("night"));
  m_loader->SetSkin(QStringLiteral("default"));

  m_loader->ShowApp(QStringLiteral("com.vns.zqclient"));
  QCOMPARE(shows.count(), 1);
  QCOMPARE(shows.at(0).at(0).toString(), QStringLiteral("com.vns.zqclient"));
}

void tst_UiLoader::languageIsInstalledBeforeItIsAnnounced()
{
  const QString strLangFolder = m_framework->ProgramFolder() + QStringLiteral("/Lang");
  QVERIFY(QFile::copy(qEnvironmentVariable("VNS_TEST_TRANSLATION"), strLangFolder + QStringLiteral("/vns_fr.qm")));
  QCOMPARE(m_loader->GetLanguageFiles(), QStringList(strLangFolder + QStringLiteral("/vns_fr.qm")));

  // The service's signals are connected by name, as the plugins do.
  QVERIFY(connect(m_loader, SIGNAL(LanguageChanged(QString)), this, SLOT(TriggerLanguageChanged())));
  m_loader->SetLanguage(QStringLiteral("vns_fr.qm"));
  m_loader->SetLanguage(QStringLiteral("missing.qm"));
  QCOMPARE(m_seen, QStringList({QStringLiteral("Bonjour"), QStringLiteral("Hello")}));
  QCOMPARE(m_loader->GetCurrentLanguage(), QStringLiteral("missing.qm"));
  QVERIFY(QFile::remove(strLangFolder + QStringLiteral("/vns_fr.qm")));
  QVERIFY(disconnect(m_loader, SIGNAL(LanguageChanged(QString)), this, SLOT(TriggerLanguageChanged())));
}

bool tst_UiLoader::StageBuiltLanguages()
{
  const QDir built(qEnvironmentVariable("VNS_BUILD_BIN") + QStringLiteral("/Lang"));
  const QString strLang = m_framework->ProgramFolder() + QStringLiteral("/Lang/");
  for (const char* file : {"vns_en.qm", "vns_zh.qm", "zh_CN.qm"}) {
    QFile::remove(strLang + QLatin1String(file));
    if (!QFile::copy(built.filePath(QLatin1String(file)), strLang + QLatin1String(file)))
      return false;
  }
  return true;
}

void tst_UiLoader::everyTextFollowsTheSwitch_data()
{
  QTest::addColumn<QString>("strStart");
  QTest::addColumn<QString>("strChosen");
  QTest::newRow("Chinese to English") << "vns_zh.qm" << "vns_en.qm";
  QTest::newRow("English to Chinese") << "vns_en.qm" << "vns_zh.qm";
  QTest::newRow("none to Chinese") << "" << "vns_zh.qm";
  QTest::newRow("none to English") << "" << "vns_en.qm";
}

// Every text that either language file carries shows in the language the
// user switched to, beside the translator that the host installed at the
// start for the language of the last run (it stays for the process's life).
void tst_UiLoader::everyTextFollowsTheSwitch()
{
  QFETCH(QString, strStart);
  QFETCH(QString, strChosen);
  QVERIFY(StageBuiltLanguages());
  QStringList problems;
  const QMap<Message, QString> chinese =
      ReadLanguage({QStringLiteral("zh_CN.ts"), QStringLiteral("vns_zh.ts")}, problems);
  const QMap<Message, QString> english = ReadLanguage({QStringLiteral("vns_en.ts")}, problems);
  QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
  QVERIFY(chinese.size() > 100);

  QTranslator host;
  if (!strStart.isEmpty()) {
    QVERIFY(host.load(m_framework->ProgramFolder() + QStringLiteral("/Lang/") + strStart));
    QVERIFY(QCoreApplication::installTranslator(&host));
  }
  m_loader->SetLanguage(strChosen);
  const QMap<Message, QString>& expected = strChosen == QLatin1String("vns_zh.qm") ? chinese : english;
  QList<Message> all = chinese.keys() + english.keys();
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  for (const Message& message : qAsConst(all)) {
    const QString strShown =
        QCoreApplication::translate(qPrintable(std::get<0>(message)), std::get<1>(message).toUtf8().constData(),
                                    std::get<2>(message).isEmpty() ? nullptr : std::get<2>(message).toUtf8().constData());
    if (!expected.contains(message))
      problems << QStringLiteral("%1 \"%2\": not in %3, shows \"%4\"")
                      .arg(std::get<0>(message), std::get<1>(message), strChosen, strShown);
    else if (strShown != expected.value(message))
      problems << QStringLiteral("%1 \"%2\": shows \"%3\", not \"%4\"")
                      .arg(std::get<0>(message), std::get<1>(message), strShown, expected.value(message));
  }
  QCoreApplication::removeTranslator(&host);
  m_loader->SetLanguage(QString());
  QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 texts:\n").arg(problems.size()) +
                                          problems.join(QLatin1Char('\n'))));
}

void tst_UiLoader::everyMarkedTextIsTranslated_data()
{
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<bool>("translated");
  // Chinese needs a translation of its own; English carries every text so
  // that a switch from Chinese leaves none behind.
  QTest::newRow("Chinese") << QStringList{"zh_CN.ts", "vns_zh.ts"} << true;
  QTest::newRow("English") << QStringList{"vns_en.ts"} << false;
}

// Every text that a window may show has its entry in both language files.
void tst_UiLoader::everyMarkedTextIsTranslated()
{
  QFETCH(QStringList, files);
  QFETCH(bool, translated);
  QString strError;
  std::set<Message> marked = MarkedTexts(strError);
  QVERIFY2(strError.isEmpty(), qPrintable(strError));
  QVERIFY(marked.size() > 100u);
  // The settings window's page list translates these from a plain table.
  for (const char* page : {"General Settings", "Render Settings", "Version Setting", "Transfer Settings",
                           "Cameras Settings"})
    marked.insert(Message{QStringLiteral("QObject"), QLatin1String(page), QString()});

  QStringList problems;
  const QMap<Message, QString> language = ReadLanguage(files, problems);
  QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
  for (const Message& message : marked) {
    // Glyphs on the window buttons and layout figures in the forms: the same
    // in every language.
    if (!std::get<1>(message).contains(QRegularExpression(QStringLiteral("\\p{L}"))))
      continue;
    if (!language.contains(message))
      problems << QStringLiteral("%1 \"%2\": missing").arg(std::get<0>(message), std::get<1>(message));
    else if (translated && language.value(message).isEmpty())
      problems << QStringLiteral("%1 \"%2\": not translated").arg(std::get<0>(message), std::get<1>(message));
  }
  problems.sort();
  QVERIFY2(problems.isEmpty(),
           qPrintable(QStringLiteral("%1 texts in %2:\n").arg(problems.size()).arg(files.join(QStringLiteral(", "))) +
                      problems.join(QLatin1Char('\n'))));
}

void tst_UiLoader::englishTextsReadWell_data()
{
  QTest::addColumn<QString>("strPattern");
  QTest::newRow("Waiting misspelt") << "Waitt";
  QTest::newRow("Unknown misspelt") << "\\bUnk(own|now)\\b";
  QTest::newRow("a sentence's mark without a space after it") << "[a-z][!?,;][A-Za-z]";
  QTest::newRow("a placeholder for the product's name") << "ZA3_|[Zz]an quill";
  QTest::newRow("a unit in lower case beside the same in capitals") << "^minutes$";
  QTest::newRow("an internal state name") << "^DS_";
}

// What the English file shows: no misspelt words, no leftovers of names or
// codes, no sentences run together. The keys stay as the windows mark them;
// only the English texts are mended.
void tst_UiLoader::englishTextsReadWell()
{
  QFETCH(QString, strPattern);
  QStringList problems;
  const QMap<Message, QString> english = ReadLanguage({QStringLiteral("vns_en.ts")}, problems);
  QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
  QVERIFY(english.size() > 100);
  const QRegularExpression pattern(strPattern);
  QVERIFY(pattern.isValid());
  for (auto it = english.cbegin(); it != english.cend(); ++it) {
    if (pattern.match(it.value()).hasMatch())
      problems << QStringLiteral("%1 \"%2\": \"%3\"").arg(std::get<0>(it.key()), std::get<1>(it.key()), it.value());
  }
  QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

// The tray's language menu offers the window's own languages by the names
// their users know, follows a switch made elsewhere, and switches itself.
void tst_UiLoader::languageMenuNamesTheWindowsLanguages()
{
  QVERIFY(StageBuiltLanguages());
  m_loader->SetLanguage(QString());
  QMenu tray;
  tray.setObjectName(QStringLiteral("menuTray"));
  m_loader->AddMenu(&tray);
  m_loader->AddSubMenu(QStringLiteral("menuTray"), QStringLiteral("meuLanguage"));
  auto* languages = tray.findChild<QMenu*>(QStringLiteral("meuLanguage"));
  QVERIFY(languages);
  auto shown = [&]() {
    QStringList entries{languages->title()};
    for (QAction* action : languages->actions())
      entries << (action->isChecked() ? QStringLiteral("* ") : QString()) + action->text();
    return entries;
  };
  // Nothing chosen yet is English, the forms' own texts.
  QCOMPARE(shown(), QStringList({"Language", "* English", QString::fromUtf8("中文")}));

  m_loader->SetLanguage(QStringLiteral("vns_zh.qm"));
  const QStringList chinese{QString::fromUtf8("语言"), "English", QString::fromUtf8("* 中文")};
  QCOMPARE(shown(), chinese);

  QSignalSpy changes(m_loader, SIGNAL(LanguageChanged(QString)));
  languages->actions().at(0)->trigger();
  QCOMPARE(changes.count(), 1);
  QCOMPARE(changes.at(0).at(0).toString(), QStringLiteral("vns_en.qm"));
  QCOMPARE(m_loader->GetCurrentLanguage(), QStringLiteral("vns_en.qm"));
  QCOMPARE(shown(), QStringList({"Language", "* English", QString::fromUtf8("中文")}));
  m_loader->SetLanguage(QString());
}

QTEST_MAIN(tst_UiLoader)
#include "tst_uiloader.moc"
