#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class ctkPluginContext;
class ctkServiceEvent;

// Drives the windows of the host it is loaded into, for tests of the real
// host: it listens on the local socket that VNS_TEST_DRIVER names and
// answers one line per command line, "ok ..." or "error ...":
//
//   click OBJECT          clicks the shown button of that object name
//   trigger MENU TEXT     triggers the entry TEXT of the menu of that name
//   triggerhold MS MENU TEXT
//                         the same, with a hold of MS (below) right behind it
//   answer BUTTON         clicks that button of the message box on screen
//   geometry OBJECT       "ok x y width height" of the shown widget
//   grab OBJECT FILE      saves a picture of the shown widget to FILE
//   text OBJECT           "ok TEXT" of the widget's text (a label, a button)
//   uploads               "ok N FILE|FILE..." of the render core's upload
//                         list; from then on each upload the render core
//                         pauses is written to the host's output as
//                         "test driver: paused FILE"
//   spawn PROGRAM ARGS... starts a child of the host: "ok PID"
//   hold MS               blocks the GUI thread for MS milliseconds once the
//                         actions asked for before have run
//   type OBJECT TEXT      sets the text of a line edit or editable combo box
//   drop OBJECT FILE|...  drags the files onto that widget and drops them
//   tab OBJECT INDEX      shows that page of the tab widget, as its tab's click
//   row TABLE TEXT        "ok CELL<tab>CELL..." of the first row of the shown
//                         table with a cell whose text is TEXT (a check box's
//                         text counts as its cell's)
//   check TABLE TEXT      clicks the check box of that row
//   doubleclick TABLE COLUMN TEXT
//                         double-clicks that row's cell in COLUMN
//   watch TABLE COLUMN FOLDER
//                         from then on, the first time a text shows in that
//                         column, saves a picture of the table's window as
//                         FOLDER/<n>-<text>.png
//   seen TABLE            "ok TEXT|TEXT..." the texts watched, in order
//   items LIST            "ok TEXT|TEXT..." the entries of the shown list
//
// The tray menu has no tray under Xvfb: "trigger" is how a test reaches it.
//
// With VNS_TEST_DRIVER_SHORT_TIMINGS set, the render core runs the tests'
// short timers and pipeline waits (vns_shorttimings.h) from its start on.
class VNTestDriver : public QObject
{
  Q_OBJECT

public:
  VNTestDriver();
  ~VNTestDriver() override;

  void SetContext(ctkPluginContext* pContext);

private slots:
  void TriggerNewConnection();
  void TriggerReadyRead();
  void TriggerPaused(QString strFile);
  void TriggerWatch();
  void TriggerServiceEvent(const ctkServiceEvent& event);

private:
  QString Answer(const QString& strLine);
  QString Uploads();
  QString TableCommand(const QString& strCommand, const QString& strLine);
  QObject* Service(const QString& strKey) const;

  QLocalServer* m_pServer = nullptr;
  ctkPluginContext* m_pContext = nullptr;
  bool m_bWatchingPauses = false;

  struct Watch
  {
    int nColumn = 0;
    QString strFolder;
    QStringList sltSeen;
    bool bQueued = false;
  };
  QHash<QObject*, Watch> m_watches;
};
