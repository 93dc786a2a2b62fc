#include "vns_testdriver.h"

#include "vns_rendercoreinterface.h"

#include <ctkPluginContext.h>
#include <ctkServiceReference.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMetaObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// The shown widget of that name in any window; a hidden one when none shows.
QWidget* FindWidget(const QString& strName)
{
  QWidget* hidden = nullptr;
  const QWidgetList widgets = QApplication::allWidgets();
  for (QWidget* widget : widgets) {
    if (widget->objectName() != strName)
      continue;
    if (widget->isVisible())
      return widget;
    hidden = widget;
  }
  return hidden;
}

} // namespace

VNTestDriver::VNTestDriver()
{
  const QString strName = qEnvironmentVariable("VNS_TEST_DRIVER");
  if (strName.isEmpty())
    return;
  m_pServer = new QLocalServer(this);
  QLocalServer::removeServer(strName);
  if (!m_pServer->listen(strName))
    qWarning().noquote() << "test driver: cannot listen on" << strName << m_pServer->errorString();
  connect(m_pServer, &QLocalServer::newConnection, this, &VNTestDriver::TriggerNewConnection);
}

VNTestDriver::~VNTestDriver() = default;

void VNTestDriver::TriggerNewConnection()
{
  while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
    connect(socket, &QLocalSocket::readyRead, this, &VNTestDriver::TriggerReadyRead);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void VNTestDriver::TriggerReadyRead()
{
  auto* socket = qobject_cast<QLocalSocket*>(sender());
  while (socket && socket->canReadLine()) {
    const QString strLine = QString::fromUtf8(socket->readLine()).trimmed();
    // Clicks and menu entries may open a modal box with a loop of its own:
    // the answer goes out first, the action runs on the next pass.
    socket->write(Answer(strLine).toUtf8() + '\n');
    socket->flush();
  }
}

QString VNTestDriver::Answer(const QString& strLine)
{
  const QString strCommand = strLine.section(QLatin1Char(' '), 0, 0);
  const QString strArgument = strLine.section(QLatin1Char(' '), 1, 1);
  const QString strRest = strLine.section(QLatin1Char(' '), 2);
  if (strCommand == QLatin1String("click") || strCommand == QLatin1String("answer")) {
    auto* button = qobject_cast<QAbstractButton*>(FindWidget(strArgument));
    if (!button || !button->isVisible())
      return QStringLiteral("error no shown button %1").arg(strArgument);
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
    return QStringLiteral("ok");
  }
  if (strCommand == QLatin1String("trigger")) {
    auto* menu = qobject_cast<QMenu*>(FindWidget(strArgument));
    if (!menu)
      return QStringLiteral("error no menu %1").arg(strArgument);
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
      if (action->text() == strRest) {
        QMetaObject::invokeMethod(action, "trigger", Qt::QueuedConnection);
        return QStringLiteral("ok");
      }
    }
    return QStringLiteral("error no entry %1").arg(strRest);
  }
  if (strCommand == QLatin1String("geometry")) {
    QWidget* widget = FindWidget(strArgument);
    if (!widget)
      return QStringLiteral("error no widget %1").arg(strArgument);
    const QRect rect = widget->isWindow() ? widget->frameGeometry() : widget->geometry();
    return QStringLiteral("ok %1 %2 %3 %4 %5")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height())
        .arg(widget->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
  }
  if (strCommand == QLatin1String("grab")) {
    QWidget* widget = FindWidget(strArgument);
    if (!widget)
      return QStringLiteral("error no widget %1").arg(strArgument);
    return widget->grab().save(strRest) ? QStringLiteral("ok") : QStringLiteral("error cannot save %1").arg(strRest);
  }
  if (strCommand == QLatin1String("hold")) {
    // After the actions queued before it: the GUI thread then serves
    // nothing for that long, as a hung window would.
    const int nMs = strArgument.toInt();
    QTimer::singleShot(0, [nMs] {
      QElapsedTimer clock;
      clock.start();
      while (clock.elapsed() < nMs)
        QThread::msleep(20);
    });
    return QStringLiteral("ok");
  }
  if (strCommand == QLatin1String("uploads"))
    return Uploads();
  if (strCommand == QLatin1String("spawn")) {
    // Parented to the driver, which lives as long as the host: the child is
    // left running when the host ends, unless something ends it.
    auto* child = new QProcess(this);
    child->start(strArgument, strRest.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    if (!child->waitForStarted(5000))
      return QStringLiteral("error cannot start %1").arg(strArgument);
    return QStringLiteral("ok %1").arg(child->processId());
  }
  return QStringLiteral("error unknown command %1").arg(strCommand);
}

QObject* VNTestDriver::Service(const QString& strKey) const
{
  if (!m_pContext)
    return nullptr;
  const ctkServiceReference reference = m_pContext->getServiceReference(strKey);
  return reference ? m_pContext->getService(reference) : nullptr;
}

QString VNTestDriver::Uploads()
{
  auto* pCore = qobject_cast<VNRenderCoreInterface*>(Service(QStringLiteral("VNRenderCoreInterface")));
  if (!pCore)
    return QStringLiteral("error no render core");
  if (!m_bWatchingPauses) {
    m_bWatchingPauses = connect(pCore, SIGNAL(pauseSubmit(QString)), this, SLOT(TriggerPaused(QString)));
    if (!m_bWatchingPauses)
      return QStringLiteral("error no pause signal");
  }
  const QStringList sltUploads = pCore->GetSubmitList();
  return QStringLiteral("ok %1 %2").arg(sltUploads.size()).arg(sltUploads.join(QLatin1Char('|')));
}

void VNTestDriver::TriggerPaused(QString strFile)
{
  // Straight to the output: the host may end right after the pauses.
  std::fprintf(stderr, "test driver: paused %s\n", qPrintable(strFile));
  std::fflush(stderr);
}
