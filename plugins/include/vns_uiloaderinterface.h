#pragma once

#include "vns_baseinterface.h"

#include <QStringList>

class QAction;
class QMenu;
class QWidget;

// Builds the client's forms by name and owns skins and languages.
class VNUiLoaderInterface : public QObject, public VNBaseInterface
{
  Q_OBJECT
  Q_INTERFACES(VNBaseInterface)

public:
  using QObject::QObject;

  // A new top-level form, or null for a name the loader does not know.
  virtual QWidget* LoadForm(const QString& strName, QWidget* parent) = 0;
  virtual void SetSkin(const QString& strSkin) = 0;
  virtual void SetLanguage(const QString& strLanguage) = 0;
  virtual void ApplyIni(QWidget* form, const QString& strIniPath) = 0;
  virtual QString GetCurrentSkin() = 0;
  virtual QString GetCurrentLanguage() = 0;
  virtual QStringList GetLanguageFiles() = 0;
  virtual void AddMenu(QMenu* menu) = 0;
  virtual void AddSubMenu(const QString& strMenu, const QString& strSubMenu) = 0;
  virtual void AddAction(QAction* action) = 0;
  virtual void ShowApp(const QString& strAppKey) = 0;
  // A menu registered with AddMenu, by object name; null when none is.
  virtual QMenu* GetMenu(const QString& strName) = 0;

signals:
  void SkinChanged(QString strSkin);
  void LanguageChanged(QString strLanguage);
  void ShowWindow(QString strAppKey);
};

Q_DECLARE_INTERFACE(VNUiLoaderInterface, "com.vns.uiloader")
