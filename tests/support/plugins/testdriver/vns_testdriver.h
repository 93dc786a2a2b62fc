#pragma once

#include <QObject>

class QLocalServer;
class QLocalSocket;

// Drives the windows of the host it is loaded into, for tests of the real
// host: it listens on the local socket that VNS_TEST_DRIVER names and
// answers one line per command line, "ok ..." or "error ...":
//
//   click OBJECT          clicks the shown button of that object name
//   trigger MENU TEXT     triggers the entry TEXT of the menu of that name
//   answer BUTTON         clicks that button of the message box on screen
//   geometry OBJECT       "ok x y width height" of the shown widget
//   grab OBJECT FILE      saves a picture of the shown widget to FILE
//
// The tray menu has no tray under Xvfb: "trigger" is how a test reaches it.
class VNTestDriver : public QObject
{
  Q_OBJECT

public:
  VNTestDriver();
  ~VNTestDriver() override;

private slots:
  void TriggerNewConnection();
  void TriggerReadyRead();

private:
  QString Answer(const QString& strLine);

  QLocalServer* m_pServer = nullptr;
};
