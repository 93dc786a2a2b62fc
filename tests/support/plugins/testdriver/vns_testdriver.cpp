/*
 * Lets another process steer the running GUI over a local socket: each text line is a command,
 * answered with text that starts with "ok" or "error". New connections lead to TriggerReadyRead,
 * which hands complete lines to Answer, and that finds its widgets by object name. Clicks, menu
 * entries and tab changes are queued, so the answer leaves before they run. SetContext must have
 * supplied a plugin context before commands can reach a service. Table watches outlast the command
 * that set them and gather texts and pictures until "seen" asks for them.
 */
#include "vns_testdriver.h"

#include "vns_drop.h"
#include "vns_rendercoreinterface.h"
#include "vns_shorttimings.h"

#include <ctkPluginContext.h>
#include <ctkServiceEvent.h>
#include <ctkServiceReference.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QListWidget>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QAction>
#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMetaObject>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// The shown widget of that name in any window; a hidden one when none shows.
QWidget* FindWidget(const QString& strName)
{
  // Among several hidden widgets of the name the last one listed wins. Commands that need a shown
  // widget test isVisible themselves.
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

// After the events queued before it, the GUI thread serves nothing for that
// long, as a hung window would.
void Hold(int nMs)
{
  // Hold returns at once, so its own answer can still be sent. A time of 0, which toInt also gives
  // for text that is no number, blocks nothing.
  QTimer::singleShot(0, [nMs] {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < nMs)
      QThread::msleep(20);
  });
}

// The text a cell shows: its item's, or its widget's (a check box's label).
QString CellText(QTableWidget* table, int nRow, int nColumn)
{
  // An item without text does not end the search, since a cell may have both an empty item and a
  // widget that shows the text.
  if (QTableWidgetItem* item = table->item(nRow, nColumn))
    if (!item->text().isEmpty())
      return item->text();
  if (QWidget* widget = table->cellWidget(nRow, nColumn)) {
    const QVariant text = widget->property("text");
    if (text.isValid())
      return text.toString();
  }
  return QString();
}

// The first row with a cell of exactly this text, searched row by row over all columns; -1 when
// there is none.
int RowWith(QTableWidget* table, const QString& strText)
{
  for (int nRow = 0; nRow < table->rowCount(); ++nRow)
    for (int nColumn = 0; nColumn < table->columnCount(); ++nColumn)
      if (CellText(table, nRow, nColumn) == strText)
        return nRow;
  return -1;
}

// Mouse events of a user's click at pos of the table's viewport.
void SendMouse(QWidget* viewport, QEvent::Type type, const QPoint& pos)
{
  // Qt reports in buttons the state after the event, so a release of the only pressed button
  // carries none.
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, pos, viewport->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(viewport, &event);
}

} // namespace

VNTestDriver::VNTestDriver()
{
  const QString strName = qEnvironmentVariable("VNS_TEST_DRIVER");
  if (strName.isEmpty())
    return;
  m_pServer = new QLocalServer(this);
  // On Unix a socket file left by a crashed run would make listen fail, so the name is freed
  // first.
  QLocalServer::removeServer(strName);
  if (!m_pServer->listen(strName))
    qWarning().noquote() << "test driver: cannot listen on" << strName << m_pServer->errorString();
  connect(m_pServer, &QLocalServer::newConnection, this, &VNTestDriver::TriggerNewConnection);
}

VNTestDriver::~VNTestDriver() = default;

void VNTestDriver::SetContext(ctkPluginContext* pContext)
{
  // Kept even when no short timings are wanted, because Service looks everything up through it.
  m_pContext = pContext;
  if (!pContext || !qEnvironmentVariableIsSet("VNS_TEST_DRIVER_SHORT_TIMINGS"))
    return;
  // The render core may start before or after the driver; either way its
  // timers are set before anyone signs in.
  pContext->connectServiceListener(this, "TriggerServiceEvent", QStringLiteral("(objectclass=VNRenderCoreInterface)"));
  // The lookup comes after the listener is connected; the other way round, a core registering
  // between the two steps would be missed.
  if (QObject* pCore = Service(QStringLiteral("VNRenderCoreInterface"))) {
    if (!VNApplyShortTimings(pCore))
      qWarning() << "test driver: the render core took no short timings";
  }
}

void VNTestDriver::TriggerServiceEvent(const ctkServiceEvent& event)
{
  if (event.getType() != ctkServiceEvent::REGISTERED || !m_pContext)
    return;
  if (!VNApplyShortTimings(m_pContext->getService(event.getServiceReference())))
    qWarning() << "test driver: the render core took no short timings";
}

void VNTestDriver::TriggerNewConnection()
{
  // One newConnection signal may stand for several waiting clients, so the queue is emptied each
  // time.
  while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
    connect(socket, &QLocalSocket::readyRead, this, &VNTestDriver::TriggerReadyRead);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void VNTestDriver::TriggerReadyRead()
{
  auto* socket = qobject_cast<QLocalSocket*>(sender());
  // One readyRead may bring several commands or half of one. Complete lines are answered in order;
  // an unfinished one stays in the socket's buffer until its end arrives.
  while (socket && socket->canReadLine()) {
    const QString strLine = QString::fromUtf8(socket->readLine()).trimmed();
    // Clicks and menu entries may open a modal box with a loop of its own:
    // the answer goes out first, the action runs on the next pass.
    socket->write(Answer(strLine).toUtf8() + '\n');
    // Without the flush the answer would wait for the event loop, which a queued hold may block
    // next.
    socket->flush();
  }
}

QString VNTestDriver::Answer(const QString& strLine)
{
  // "type nameEdit my new text" gives the command "type", the argument "nameEdit" and the rest "my
  // new text". Object names therefore cannot contain spaces, while the rest can.
  const QString strCommand = strLine.section(QLatin1Char(' '), 0, 0);
  const QString strArgument = strLine.section(QLatin1Char(' '), 1, 1);
  const QString strRest = strLine.section(QLatin1Char(' '), 2);
  if (strCommand == QLatin1String("click") || strCommand == QLatin1String("answer")) {
    auto* button = qobject_cast<QAbstractButton*>(FindWidget(strArgument));
    if (!button || !button->isVisible())
      return QStringLiteral("error no shown button %1").arg(strArgument);
    // "ok" means that the click is queued, not that it had an effect: a disabled button ignores
    // it.
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
    return QStringLiteral("ok");
  }
  // "triggerhold MS MENU ENTRY" queues the entry and right behind it a hold
  // of MS, so that nothing the entry starts can finish in between.
  const bool bHold = strCommand == QLatin1String("triggerhold");
  if (strCommand == QLatin1String("trigger") || bHold) {
    // For "triggerhold 500 fileMenu Save as" the argument is "500", so the menu "fileMenu" and the
    // entry "Save as" both come out of the rest.
    const QString strMenu = bHold ? strRest.section(QLatin1Char(' '), 0, 0) : strArgument;
    const QString strEntry = bHold ? strRest.section(QLatin1Char(' '), 1) : strRest;
    // The menu need not be open, as FindWidget also returns hidden widgets.
    auto* menu = qobject_cast<QMenu*>(FindWidget(strMenu));
    if (!menu)
      return QStringLiteral("error no menu %1").arg(strMenu);
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
      // The text is compared as the action stores it, including an "&" that marks a shortcut
      // letter.
      if (action->text() == strEntry) {
        QMetaObject::invokeMethod(action, "trigger", Qt::QueuedConnection);
        if (bHold)
          Hold(strArgument.toInt());
        return QStringLiteral("ok");
      }
    }
    return QStringLiteral("error no entry %1").arg(strEntry);
  }
  if (strCommand == QLatin1String("geometry")) {
    QWidget* widget = FindWidget(strArgument);
    if (!widget)
      return QStringLiteral("error no widget %1").arg(strArgument);
    // A window is measured with its frame in screen coordinates, any other widget relative to its
    // parent.
    const QRect rect = widget->isWindow() ? widget->frameGeometry() : widget->geometry();
    return QStringLiteral("ok %1 %2 %3 %4 %5")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height())
        .arg(widget->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
  }
  if (strCommand == QLatin1String("text")) {
    QWidget* widget = FindWidget(strArgument);
    const QVariant text = widget ? widget->property("text") : QVariant();
    if (!text.isValid())
      return QStringLiteral("error no widget with a text %1").arg(strArgument);
    return QStringLiteral("ok ") + text.toString();
  }
  if (strCommand == QLatin1String("grab")) {
    QWidget* widget = FindWidget(strArgument);
    if (!widget)
      return QStringLiteral("error no widget %1").arg(strArgument);
    // The picture format follows from the suffix of the file name, and a hidden widget can be
    // grabbed too.
    return widget->grab().save(strRest) ? QStringLiteral("ok") : QStringLiteral("error cannot save %1").arg(strRest);
  }
  if (strCommand == QLatin1String("hold")) {
    Hold(strArgument.toInt());
    return QStringLiteral("ok");
  }
  if (strCommand == QLatin1String("uploads"))
    return Uploads();
  if (strCommand == QLatin1String("drop")) {
    QWidget* widget = FindWidget(strArgument);
    if (!widget)
      return QStringLiteral("error no widget %1").arg(strArgument);
    // Paths are separated by "|", so they may contain spaces; empty ones are dropped.
    return VNDropFiles(widget, strRest.split(QLatin1Char('|'), Qt::SkipEmptyParts))
               ? QStringLiteral("ok")
               : QStringLiteral("error drop refused");
  }
  if (strCommand == QLatin1String("type")) {
    QWidget* widget = FindWidget(strArgument);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      // Replaces the whole text. Qt emits textChanged for this but not textEdited, which is kept
      // for real typing.
      edit->setText(strRest);
      return QStringLiteral("ok");
    }
    auto* box = qobject_cast<QComboBox*>(widget);
    if (!box || !box->isEditable())
      return QStringLiteral("error no text field %1").arg(strArgument);
    box->setEditText(strRest);
    return QStringLiteral("ok");
  }
  if (strCommand == QLatin1String("items")) {
    auto* list = qobject_cast<QListWidget*>(FindWidget(strArgument));
    if (!list || !list->isVisible())
      return QStringLiteral("error no shown list %1").arg(strArgument);
    QStringList texts;
    for (int nRow = 0; nRow < list->count(); ++nRow)
      texts.append(list->item(nRow)->text());
    return QStringLiteral("ok ") + texts.join(QLatin1Char('|'));
  }
  if (strCommand == QLatin1String("tab")) {
    auto* tabs = qobject_cast<QTabWidget*>(FindWidget(strArgument));
    if (!tabs || !tabs->isVisible())
      return QStringLiteral("error no shown tab widget %1").arg(strArgument);
    // Text that is no number selects tab 0; an index out of range changes nothing but is still
    // answered with "ok".
    const int nIndex = strRest.toInt();
    QMetaObject::invokeMethod(tabs, "setCurrentIndex", Qt::QueuedConnection, Q_ARG(int, nIndex));
    return QStringLiteral("ok");
  }
  // The command word is cut off, so the line TableCommand gets begins with the table's name.
  if (strCommand == QLatin1String("row") || strCommand == QLatin1String("check") ||
      strCommand == QLatin1String("doubleclick") || strCommand == QLatin1String("watch") || strCommand == QLatin1String("seen"))
    return TableCommand(strCommand, strLine.section(QLatin1Char(' '), 1));
  if (strCommand == QLatin1String("spawn")) {
    // Parented to the driver, which lives as long as the host: the child is
    // left running when the host ends, unless something ends it.
    auto* child = new QProcess(this);
    // Program and arguments are split at spaces, so none of them can contain one. The wait below
    // blocks the GUI thread for up to five seconds.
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
  // A key nobody has registered gives an invalid reference and so null, which the callers test
  // for.
  const ctkServiceReference reference = m_pContext->getServiceReference(strKey);
  return reference ? m_pContext->getService(reference) : nullptr;
}

QString VNTestDriver::Uploads()
{
  auto* pCore = qobject_cast<VNRenderCoreInterface*>(Service(QStringLiteral("VNRenderCoreInterface")));
  if (!pCore)
    return QStringLiteral("error no render core");
  // Connected once, at the first "uploads": pauses before that are not reported, and a second
  // connection would print each pause twice.
  if (!m_bWatchingPauses) {
    m_bWatchingPauses = connect(pCore, SIGNAL(pauseSubmit(QString)), this, SLOT(TriggerPaused(QString)));
    if (!m_bWatchingPauses)
      return QStringLiteral("error no pause signal");
  }
  const QStringList sltUploads = pCore->GetSubmitList();
  // Two uploads a.ma and b.ma are answered as "ok 2 a.ma|b.ma".
  return QStringLiteral("ok %1 %2").arg(sltUploads.size()).arg(sltUploads.join(QLatin1Char('|')));
}

void VNTestDriver::TriggerPaused(QString strFile)
{
  // Straight to the output: the host may end right after the pauses.
  std::fprintf(stderr, "test driver: paused %s\n", qPrintable(strFile));
  std::fflush(stderr);
}

QString VNTestDriver::TableCommand(const QString& strCommand, const QString& strLine)
{
  const QString strName = strLine.section(QLatin1Char(' '), 0, 0);
  auto* table = qobject_cast<QTableWidget*>(FindWidget(strName));
  if (!table)
    return QStringLiteral("error no table %1").arg(strName);
  // Comes before the visibility test, so a hidden table can be asked too. A table never watched
  // answers with an empty list, and value() adds no entry for it.
  if (strCommand == QLatin1String("seen"))
    return QStringLiteral("ok ") + m_watches.value(table).sltSeen.join(QLatin1Char('|'));
  if (strCommand == QLatin1String("watch")) {
    // Watching the same table again changes the column and folder but keeps the texts already
    // seen, so those are not pictured again.
    Watch& watch = m_watches[table];
    watch.nColumn = strLine.section(QLatin1Char(' '), 1, 1).toInt();
    watch.strFolder = strLine.section(QLatin1Char(' '), 2);
    if (!QDir().mkpath(watch.strFolder))
      return QStringLiteral("error cannot make %1").arg(watch.strFolder);
    // Looked at once the change that signalled is complete.
    QAbstractItemModel* model = table->model();
    // UniqueConnection keeps a repeated "watch" from connecting the same slot twice.
    for (const char* signal : {SIGNAL(dataChanged(QModelIndex, QModelIndex, QVector<int>)),
                               SIGNAL(rowsInserted(QModelIndex, int, int)), SIGNAL(modelReset())})
      connect(model, signal, this, SLOT(TriggerWatch()), Qt::UniqueConnection);
    // TriggerWatch gets only the model as its sender; this property leads it back to the table.
    model->setProperty("vnsWatchedTable", QVariant::fromValue<QObject*>(table));
    return QStringLiteral("ok");
  }
  if (!table->isVisible())
    return QStringLiteral("error table %1 not shown").arg(strName);
  const bool bRow = strCommand == QLatin1String("row") || strCommand == QLatin1String("check");
  // "row jobs Scene 1" has its text right after the table name; "doubleclick jobs 2 Scene 1" has
  // the column first. The text may match in any column, the double click lands in the given one.
  const int nColumn = bRow ? 0 : strLine.section(QLatin1Char(' '), 1, 1).toInt();
  const QString strText = strLine.section(QLatin1Char(' '), bRow ? 1 : 2);
  const int nRow = RowWith(table, strText);
  if (nRow < 0)
    return QStringLiteral("error no row %1").arg(strText);
  if (strCommand == QLatin1String("row")) {
    QStringList cells;
    for (int nCell = 0; nCell < table->columnCount(); ++nCell)
      cells.append(CellText(table, nRow, nCell));
    return QStringLiteral("ok ") + cells.join(QLatin1Char('\t'));
  }
  if (strCommand == QLatin1String("check")) {
    // The check box must itself be the cell widget of column 0; one nested in a container widget
    // is not found.
    auto* box = qobject_cast<QCheckBox*>(table->cellWidget(nRow, 0));
    if (!box)
      return QStringLiteral("error no check box in row %1").arg(nRow);
    QMetaObject::invokeMethod(box, "click", Qt::QueuedConnection);
    return QStringLiteral("ok");
  }
  const QModelIndex index = table->model()->index(nRow, nColumn);
  // Scrolling comes first, because visualRect depends on the scroll position and a cell out of
  // view could not be hit.
  table->scrollTo(index);
  const QPoint pos = table->visualRect(index).center();
  // Guarded, since what one of the events opens may destroy the table before the next is sent.
  QPointer<QWidget> viewport = table->viewport();
  // The press and release a double click begins with, then its second press;
  // queued, as a dialog it opens may run a loop of its own.
  QTimer::singleShot(0, this, [viewport, pos] {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
      if (viewport)
        SendMouse(viewport, type, pos);
    }
  });
  return QStringLiteral("ok");
}

void VNTestDriver::TriggerWatch()
{
  QObject* model = sender();
  auto* table = model ? qobject_cast<QTableWidget*>(model->property("vnsWatchedTable").value<QObject*>()) : nullptr;
  if (!table || !m_watches.contains(table) || m_watches[table].bQueued)
    return;
  // A burst of model signals leads to a single pass; further ones are ignored until the queued
  // pass has begun.
  m_watches[table].bQueued = true;
  QPointer<QTableWidget> guard = table;
  QTimer::singleShot(0, this, [this, guard] {
    if (!guard)
      return;
    Watch& watch = m_watches[guard];
    // Cleared before the scan, so that a change made while the window is grabbed queues another
    // pass.
    watch.bQueued = false;
    for (int nRow = 0; nRow < guard->rowCount(); ++nRow) {
      const QString strText = CellText(guard, nRow, watch.nColumn);
      // Each text is recorded the first time it appears, so a state that comes back gives no
      // second picture.
      if (strText.isEmpty() || watch.sltSeen.contains(strText))
        continue;
      watch.sltSeen.append(strText);
      QString strFile = strText;
      // Makes the text fit for a file name: if "Failed: 12%" is the third text seen, the picture
      // is "3-Failed_12_.png".
      strFile.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
      guard->window()->grab().save(
          QStringLiteral("%1/%2-%3.png").arg(watch.strFolder).arg(watch.sltSeen.size()).arg(strFile));
    }
  });
}
