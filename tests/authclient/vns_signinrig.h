#pragma once

#include "vns_farmservice.h"
#include "vns_testframework.h"

#include <QHash>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QAction;
class QMenu;

// The portal with the sign-in plugin and the real services they attach, in
// an in-process framework whose main configuration points server "s1" at
// the local farm service.
class VNSignInRig
{
public:
  explicit VNSignInRig(VNFarmService& farm);

  // Installs and starts the plugins, leaving out those named in skip.
  bool Start(const QStringList& skip = QStringList());
  // Installs strFile (a plugin file without its suffix) in place of the
  // named plugin from the next start on: a test's stand-in service.
  void Replace(const QString& strPlugin, const QString& strFile) { m_replaced.insert(strPlugin, strFile); }
  // The next start on the same program folder.
  bool Restart();
  // The portal's Init, CreateInstance and Launch.
  bool Launch();

  VNTestFramework& Framework() { return m_framework; }
  QString ErrorString() const { return m_strError; }
  QString UsersFile() const { return m_framework.ProgramFolder() + QStringLiteral("/Data/com.vns.users.ini"); }
  QString MainConfig() const { return m_framework.ProgramFolder() + QStringLiteral("/Conf/com.vns.zqclient.ini"); }
  // Writes keys of one INI file as QSettings does (the settings window's way).
  static void Write(const QString& strFile, const QVariantHash& values);
  QByteArray UsersBytes() const;


private:
  VNFarmService& m_farm;
  VNTestFramework m_framework;
  QStringList m_plugins;
  QHash<QString, QString> m_replaced;
  QString m_strError;
};

// The windows as a user meets them.
namespace VNSignInUi {
QWidget* TopLevel(const char* objectName);
QWidget* TopLevelOfClass(const char* className);
QWidget* Form();
QWidget* Welcome();
QWidget* MainWindow();
QAction* AccountAction();
QMenu* AccountMenu();
template <class T>
T* Child(QWidget* form, const char* name)
{
  return form ? form->findChild<T*>(QLatin1String(name)) : nullptr;
}
// Saves a picture of the widget into the test's artefact folder.
void Save(QWidget* widget, const QString& strName);
} // namespace VNSignInUi

// Answers every message box that shows (a picture of the first of each run
// is saved) and keeps its text.
class VNBoxAnswerer : public QObject
{
  Q_OBJECT

public:
  explicit VNBoxAnswerer(const QString& strPicture = QString());
  QStringList Texts() const { return m_texts; }
  // Each box's window title and the style sheet that draws its icon.
  QStringList Titles() const { return m_titles; }
  QStringList Icons() const { return m_icons; }

private slots:
  void Look();

private:
  QTimer m_timer;
  QString m_strPicture;
  QStringList m_texts;
  QStringList m_titles;
  QStringList m_icons;
};
