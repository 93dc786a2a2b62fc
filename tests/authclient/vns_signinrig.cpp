/*
 * Drives the program's sign-in from a test: it writes the configuration, starts a chosen set of
 * plugins, takes the portal through its launch steps and finds the resulting windows by object or
 * class name. Start builds the plugin list that Restart reuses, and Launch needs a started
 * framework to find the portal service. The box answerer works beside this on a timer, so it acts
 * only while an event loop runs.
 */
#include "vns_signinrig.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTextEdit>

namespace {

// Every plugin the portal attaches, directly or through the services it
// attaches, each after the plugins whose services it uses.
const char* const PLUGINS[] = {
    "com.vns.logger_1.0.0",        "com.vns.settings_2.0.0",     "com.vns.uiloader_1.0.0",
    "com.vns.messagebox_0.9.0",    "com.vns.previewer_1.0.0",    "com.vns.3dsmax_1.0.0",
    "com.vns.maya_1.1.1",          "com.vns.communication_1.0.0", "com.vns.database_0.9.0",
    "com.vns.filetransfer_0.9.0",  "com.vns.filewatcher_0.9.0",  "com.vns.rendercore_1.0.0",
    "com.vns.configuration_0.9.0", "com.vns.authclient_1.0.0",   "com.vns.zqclient_1.0.0"};

} // namespace

VNSignInRig::VNSignInRig(VNFarmService& farm) : m_farm(farm)
{
  // Written in the constructor so that the file is in place before any plugin starts.
  Write(MainConfig(), {{QStringLiteral("vns.web.s1/server"), m_farm.WebUrl()},
                       {QStringLiteral("vns.web/servers"), QStringList{QStringLiteral("s1")}}});
}

bool VNSignInRig::Start(const QStringList& skip)
{
  // The list outlives this call because Restart starts the same one; a later Replace takes effect
  // when Start builds the list again.
  m_plugins.clear();
  for (const char* plugin : PLUGINS) {
    const QString strPlugin = QLatin1String(plugin);
    // A plugin not built in this tree is not attached by anyone in it either.
    if (skip.contains(strPlugin))
      continue;
    // A replacement wins over the built plugin and is added without looking for its file, while a
    // plugin whose .so is absent is left out silently.
    if (m_replaced.contains(strPlugin))
      m_plugins.append(m_replaced.value(strPlugin));
    else if (QFileInfo::exists(VNTestFramework::PluginFolder() + '/' + strPlugin + ".so"))
      m_plugins.append(strPlugin);
  }
  const bool bOk = m_framework.Start(m_plugins);
  m_strError = m_framework.ErrorString();
  return bOk;
}

bool VNSignInRig::Restart()
{
  m_framework.Stop();
  const bool bOk = m_framework.Start(m_plugins);
  m_strError = m_framework.ErrorString();
  return bOk;
}

bool VNSignInRig::Launch()
{
  auto* portal = m_framework.Service<VNBaseInterface>("VNBaseInterface");
  if (!portal) {
    m_strError = QStringLiteral("no portal service");
    return false;
  }
  QVariant instance;
  // All three steps run even when an earlier one fails, so the text holds each return code. It is
  // set on success too, so only the return value tells the outcome.
  const int nInit = portal->Init(m_framework.Properties());
  const int nCreate = portal->CreateInstance(instance, VNParameters());
  const int nLaunch = portal->Launch(instance, VNParameters());
  m_strError = QStringLiteral("portal Init %1, CreateInstance %2, Launch %3").arg(nInit).arg(nCreate).arg(nLaunch);
  return nInit == VN_RET_OK && nCreate == VN_RET_OK && nLaunch == VN_RET_OK;
}

void VNSignInRig::Write(const QString& strFile, const QVariantHash& values)
{
  QSettings settings(strFile, QSettings::IniFormat);
  settings.setIniCodec("UTF-8");
  for (auto it = values.constBegin(); it != values.constEnd(); ++it)
    settings.setValue(it.key(), it.value());
  settings.sync();
}

QByteArray VNSignInRig::UsersBytes() const
{
  QFile file(UsersFile());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace VNSignInUi {

QWidget* TopLevel(const char* objectName)
{
  // A window of an earlier framework that a service leaves behind is hidden:
  // the shown one, if any, is the one a user sees.
  QWidget* found = nullptr;
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget* window : windows) {
    if (window->objectName() != QLatin1String(objectName))
      continue;
    if (window->isVisible())
      return window;
    if (!found)
      found = window;
  }
  // A hidden match can come back, so a caller that needs the window on screen checks isVisible
  // itself, as Look does.
  return found;
}

QWidget* TopLevelOfClass(const char* className)
{
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget* window : windows) {
    // The exact class name is compared, so a subclass does not match, and the first match wins
    // whether shown or hidden.
    if (qstrcmp(window->metaObject()->className(), className) == 0)
      return window;
  }
  return nullptr;
}

QWidget* Form()
{
  return TopLevel("VNAuthClientForm");
}

QWidget* Welcome()
{
  return TopLevel("VNWelcomeForm");
}

QWidget* MainWindow()
{
  return TopLevel("VNZqClientForm");
}

QAction* AccountAction()
{
  QWidget* window = TopLevelOfClass("VNAuthClientPrivate");
  return window ? window->findChild<QAction*>(QStringLiteral("actAuth")) : nullptr;
}

QMenu* AccountMenu()
{
  QWidget* window = TopLevelOfClass("VNAuthClientPrivate");
  return window ? window->findChild<QMenu*>(QStringLiteral("meuAccount")) : nullptr;
}

void Save(QWidget* widget, const QString& strName)
{
  const QString strFolder = qEnvironmentVariable("VNS_TEST_ARTEFACTS");
  if (!widget || strFolder.isEmpty())
    return;
  QDir().mkpath(strFolder);
  widget->grab().save(QDir(strFolder).filePath(strName + QStringLiteral(".png")));
}

} // namespace VNSignInUi

VNBoxAnswerer::VNBoxAnswerer(const QString& strPicture) : m_strPicture(strPicture)
{
  connect(&m_timer, &QTimer::timeout, this, &VNBoxAnswerer::Look);
  // Polling works while a modal box blocks its caller, since the box's own event loop still
  // delivers timers.
  m_timer.start(20);
}

void VNBoxAnswerer::Look()
{
  QWidget* box = VNSignInUi::TopLevel("VNMessageboxForm");
  if (!box || !box->isVisible())
    return;
  auto* button = VNSignInUi::Child<QAbstractButton>(box, "btnMessageBox_1");
  auto* message = VNSignInUi::Child<QTextEdit>(box, "txtMessage");
  if (!button || !button->isVisible())
    return;
  // An empty m_texts marks the first box, so this has to come before the append below.
  if (m_texts.isEmpty() && !m_strPicture.isEmpty())
    VNSignInUi::Save(box, m_strPicture);
  // A missing part is stored as an empty string, which keeps the three lists equally long: index 1
  // is the second box in each.
  m_texts.append(message ? message->toPlainText() : QString());
  m_titles.append(box->windowTitle());
  auto* icon = box->findChild<QWidget*>(QStringLiteral("lblMessageBoxIcon"));
  m_icons.append(icon ? icon->styleSheet() : QString());
  // The click comes last because it can close the box, and everything has to be read before that.
  button->click();
}
