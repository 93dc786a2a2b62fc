#include "vns_uiloader.h"

#include "vns_attach.h"
#include "vns_formloader.h"
#include "vns_inifile.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QScopedPointer>
#include <QSettings>
#include <QTranslator>
#include <QUiLoader>
#include <QWidget>

static const char* const DEFAULT_SKIN = "default";
static const char* const LANGUAGE_MENU = "meuLanguage";
// The sign-in window's account menu: the registered actions ("Sign Out")
// are its entries.
static const char* const ACCOUNT_MENU = "meuAccount";
// The window's own language files; the side programs' files beside them
// (zh_CN.qm) carry only the side programs' texts.
static const char* const LANGUAGE_FILES = "vns_*.qm";

namespace {

// What users call a language: the name its own file gives it, else the
// language's own name for the locale the file declares, else the file's name.
QString LanguageName(const QString& strFile)
{
  QTranslator translator;
  if (translator.load(strFile)) {
    const QString strName = translator.translate("VNUiLoader", "English", "this language's own name");
    if (!strName.isEmpty())
      return strName;
    if (!translator.language().isEmpty()) {
      const QString strNative = QLocale(translator.language()).nativeLanguageName();
      if (!strNative.isEmpty())
        return strNative;
    }
  }
  return QFileInfo(strFile).completeBaseName();
}

} // namespace

VNUiLoader::VNUiLoader() : m_strSkin(QString::fromLatin1(DEFAULT_SKIN)) {}

VNUiLoader::~VNUiLoader()
{
  Uninit();
  if (m_translator)
    QCoreApplication::removeTranslator(m_translator);
}

int VNUiLoader::Init(const VNParameters& properties)
{
  if (m_lifeCycle.Initialized())
    return VN_RET_OK;
  if (!VNPluginContext(properties))
    return VN_RET_FAILED;
  m_properties = properties;
  ReadDisplaySettings();
  m_lifeCycle.SetInitialized(true);
  return VN_RET_OK;
}

// The skin and the language the user chose are kept in the default
// configuration; the host has installed that language's translator already.
void VNUiLoader::ReadDisplaySettings()
{
  const QString strConfig = m_properties.value(QStringLiteral("default_config")).toString();
  if (strConfig.isEmpty() || !QFileInfo(strConfig).isFile())
    return;
  QSettings settings(strConfig, QSettings::IniFormat);
  settings.setIniCodec("UTF-8");
  const QString strSkin = settings.value(QStringLiteral("vns.displaying/skin")).toString();
  // A skin this build does not carry would leave every form unstyled.
  if (!strSkin.isEmpty() && QFileInfo(QStringLiteral(":/%1").arg(strSkin)).isDir())
    m_strSkin = strSkin;
  m_strLanguage = settings.value(QStringLiteral("vns.displaying/currentlanguage")).toString();
}

int VNUiLoader::Uninit()
{
  ReleaseInstance(m_lifeCycle.Instance());
  m_lifeCycle.SetInitialized(false);
  return VN_RET_OK;
}

int VNUiLoader::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  return m_lifeCycle.Create(varInstance);
}

int VNUiLoader::ReleaseInstance(const QVariant& varInstance)
{
  return m_lifeCycle.Release(varInstance);
}

int VNUiLoader::Launch(const QVariant& varInstance, const VNParameters& parameters)
{
  return m_lifeCycle.Check(varInstance);
}

int VNUiLoader::Close(const QVariant& varInstance)
{
  return m_lifeCycle.Check(varInstance);
}

QString VNUiLoader::ProgramFolder() const
{
  const QString strPath = m_properties.value(QStringLiteral("app_path")).toString();
  return strPath.isEmpty() ? QCoreApplication::applicationDirPath() : strPath;
}

QWidget* VNUiLoader::LoadForm(const QString& strName, QWidget* parent)
{
  if (strName.isEmpty())
    return nullptr;
  QFile file(QStringLiteral(":/com.vns.uiloader/forms/%1.ui").arg(strName));
  if (!file.open(QIODevice::ReadOnly))
    return nullptr;
  if (!m_uiLoader)
    m_uiLoader = VNNewFormLoader(this);
  QWidget* form = m_uiLoader->load(&file, parent);
  if (!form)
    qDebug().noquote() << QStringLiteral("[com.vns.uiloader] Form %1: %2").arg(strName, m_uiLoader->errorString());
  return form;
}

void VNUiLoader::SetSkin(const QString& strSkin)
{
  m_strSkin = strSkin;
  emit SkinChanged(strSkin);
}

void VNUiLoader::SetLanguage(const QString& strLanguage)
{
  // Callers pass a file name or a path that GetLanguageFiles gave out: the
  // file is always the one of that name in the program folder's Lang.
  const QString strFile = QFileInfo(strLanguage).fileName();
  // A language without a translation file (the forms' own language) simply
  // removes the previous translator.
  QTranslator* translator = new QTranslator(this);
  if (strFile.isEmpty() || !translator->load(QDir(ProgramFolder()).filePath(QStringLiteral("Lang/") + strFile))) {
    delete translator;
    translator = nullptr;
  }
  if (m_translator) {
    QCoreApplication::removeTranslator(m_translator);
    delete m_translator;
  }
  m_translator = translator;
  if (m_translator)
    QCoreApplication::installTranslator(m_translator);
  m_strLanguage = strFile;
  SaveLanguage();
  RefreshLanguageMenus();
  emit LanguageChanged(strFile);
}

// The host installs the language of the default configuration at the next
// start.
void VNUiLoader::SaveLanguage()
{
  const QString strConfig = m_properties.value(QStringLiteral("default_config")).toString();
  if (strConfig.isEmpty() || !QFileInfo(strConfig).isFile())
    return;
  QScopedPointer<QSettings> settings(VNOpenIni(strConfig));
  settings->setValue(QStringLiteral("vns.displaying/currentlanguage"), m_strLanguage);
  VNSaveIni(*settings);
}

// A skin may carry per-form settings: each group names the form or one of
// its children, each key one of its properties.
void VNUiLoader::ApplyIni(QWidget* form, const QString& strIniPath)
{
  if (!form || !QFileInfo(strIniPath).isFile())
    return;
  QSettings ini(strIniPath, QSettings::IniFormat);
  ini.setIniCodec("UTF-8");
  const QStringList groups = ini.childGroups();
  for (const QString& strGroup : groups) {
    QObject* target = strGroup == form->objectName() ? form : form->findChild<QObject*>(strGroup);
    if (!target)
      continue;
    ini.beginGroup(strGroup);
    const QStringList keys = ini.childKeys();
    for (const QString& strKey : keys)
      target->setProperty(strKey.toLatin1().constData(), ini.value(strKey));
    ini.endGroup();
  }
}

QString VNUiLoader::GetCurrentSkin()
{
  return m_strSkin;
}

QString VNUiLoader::GetCurrentLanguage()
{
  return m_strLanguage;
}

QStringList VNUiLoader::GetLanguageFiles()
{
  QStringList files;
  const QDir folder(QDir(ProgramFolder()).filePath(QStringLiteral("Lang")));
  const QStringList names =
      folder.entryList(QStringList(QString::fromLatin1(LANGUAGE_FILES)), QDir::Files, QDir::Name);
  for (const QString& strName : names)
    files.append(folder.filePath(strName));
  return files;
}

void VNUiLoader::AddMenu(QMenu* menu)
{
  if (!menu)
    return;
  m_menus.append(menu);
  if (menu->objectName() != QLatin1String(ACCOUNT_MENU))
    return;
  for (const QPointer<QAction>& action : qAsConst(m_actions)) {
    if (action && !menu->actions().contains(action))
      menu->addAction(action);
  }
}

QMenu* VNUiLoader::GetMenu(const QString& strName)
{
  for (const QPointer<QMenu>& menu : qAsConst(m_menus)) {
    if (menu && menu->objectName() == strName)
      return menu;
  }
  return nullptr;
}

void VNUiLoader::AddSubMenu(const QString& strMenu, const QString& strSubMenu)
{
  if (strSubMenu != QLatin1String(LANGUAGE_MENU))
    return;
  QMenu* menu = nullptr;
  for (const QPointer<QMenu>& candidate : qAsConst(m_menus)) {
    if (candidate && candidate->objectName() == strMenu)
      menu = candidate;
  }
  if (!menu || menu->findChild<QMenu*>(strSubMenu))
    return;

  QMenu* languages = menu->addMenu(QString());
  languages->setObjectName(strSubMenu);
  auto* group = new QActionGroup(languages);
  const QStringList files = GetLanguageFiles();
  for (const QString& strFile : files) {
    QAction* action = languages->addAction(LanguageName(strFile));
    action->setCheckable(true);
    action->setData(QFileInfo(strFile).fileName());
    group->addAction(action);
    connect(action, SIGNAL(triggered()), this, SLOT(TriggerLanguageAction()));
  }
  m_languageMenus.append(languages);
  RefreshLanguageMenus();
}

// The menus follow every switch, also one made elsewhere (the window's
// language button): their title in the new language, the new one checked.
void VNUiLoader::RefreshLanguageMenus()
{
  // No language chosen yet shows the forms' own texts, which are English.
  const QString strCurrent = m_strLanguage.isEmpty() ? QStringLiteral("vns_en.qm") : m_strLanguage;
  for (const QPointer<QMenu>& menu : qAsConst(m_languageMenus)) {
    if (!menu)
      continue;
    menu->setTitle(tr("Language"));
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions)
      action->setChecked(action->data().toString() == strCurrent);
  }
}

void VNUiLoader::TriggerLanguageAction()
{
  if (auto* action = qobject_cast<QAction*>(sender()))
    SetLanguage(action->data().toString());
}

void VNUiLoader::AddAction(QAction* action)
{
  if (!action)
    return;
  m_actions.append(action);
  QMenu* account = GetMenu(QLatin1String(ACCOUNT_MENU));
  if (account && !account->actions().contains(action))
    account->addAction(action);
}

void VNUiLoader::ShowApp(const QString& strAppKey)
{
  emit ShowWindow(strAppKey);
}
