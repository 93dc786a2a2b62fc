/*
 * Declares the object that puts form loading, display settings and menu handling behind
 * VNUiLoaderInterface. Callers go through the overridden methods, while the skin, language,
 * translator and tracked menus are private state of the one object. Its slot and its meta-object
 * interface lookup rely on Qt's moc, so the class must stay a QObject.
 */
#pragma once

#include "vns_lifecycle.h"
#include "vns_uiloaderinterface.h"

#include <QList>
#include <QPointer>

class QTranslator;
class QUiLoader;

// Builds the client's Designer forms from this plugin's resources
// (":/com.vns.uiloader/forms/<name>.ui") and owns the current skin (the
// resource folder ":/<skin>/") and the current language ("<app_path>/Lang/<file>").
class VNUiLoader : public VNUiLoaderInterface
{
  Q_OBJECT
  Q_INTERFACES(VNUiLoaderInterface VNBaseInterface)

public:
  VNUiLoader();
  ~VNUiLoader() override;

  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;
  int Launch(const QVariant& varInstance, const VNParameters& parameters) override;
  int Close(const QVariant& varInstance) override;

  QWidget* LoadForm(const QString& strName, QWidget* parent) override;
  void SetSkin(const QString& strSkin) override;
  void SetLanguage(const QString& strLanguage) override;
  void ApplyIni(QWidget* form, const QString& strIniPath) override;
  QString GetCurrentSkin() override;
  QString GetCurrentLanguage() override;
  QStringList GetLanguageFiles() override;
  void AddMenu(QMenu* menu) override;
  void AddSubMenu(const QString& strMenu, const QString& strSubMenu) override;
  void AddAction(QAction* action) override;
  void ShowApp(const QString& strAppKey) override;
  QMenu* GetMenu(const QString& strName) override;

private slots:
  void TriggerLanguageAction();

private:
  QString ProgramFolder() const;
  void ReadDisplaySettings();
  void SaveLanguage();
  void RefreshLanguageMenus();

  VNLifeCycle m_lifeCycle;
  VNParameters m_properties;
  QString m_strSkin;
  QString m_strLanguage;
  // This and m_uiLoader are plain pointers that start null, so code running before they are
  // assigned must check them.
  QTranslator* m_translator = nullptr;
  QUiLoader* m_uiLoader = nullptr;
  // A QPointer turns null when its menu is deleted elsewhere, but the entry stays in the list:
  // check each one before use.
  QList<QPointer<QMenu>> m_menus;
  QList<QPointer<QMenu>> m_languageMenus;
  QList<QPointer<QAction>> m_actions;
};
