#include "vns_formcheck.h"
#include "vns_testframework.h"
#include "vns_uiloaderinterface.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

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

public slots:
  void TriggerLanguageChanged() { m_seen.append(tr("Hello")); }

private:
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
  QVERIFY(QFile::copy(qEnvironmentVariable("VNS_TEST_TRANSLATION"), strLangFolder + QStringLiteral("/fr.qm")));
  QCOMPARE(m_loader->GetLanguageFiles(), QStringList(strLangFolder + QStringLiteral("/fr.qm")));

  // The service's signals are connected by name, as the plugins do.
  QVERIFY(connect(m_loader, SIGNAL(LanguageChanged(QString)), this, SLOT(TriggerLanguageChanged())));
  m_loader->SetLanguage(QStringLiteral("fr.qm"));
  m_loader->SetLanguage(QStringLiteral("missing.qm"));
  QCOMPARE(m_seen, QStringList({QStringLiteral("Bonjour"), QStringLiteral("Hello")}));
  QCOMPARE(m_loader->GetCurrentLanguage(), QStringLiteral("missing.qm"));
}

QTEST_MAIN(tst_UiLoader)
#include "tst_uiloader.moc"
