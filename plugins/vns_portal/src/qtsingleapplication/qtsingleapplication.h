#pragma once

#include <QApplication>
#include <QString>

class VNLocalPeer;

// The GUI application object that knows whether another instance of the same
// program, run by the same user, is already running, and can hand it a text.
class QtSingleApplication : public QApplication
{
  Q_OBJECT

public:
  // The instance identity is derived from the program's path and the user.
  QtSingleApplication(int& argc, char** argv);
  ~QtSingleApplication() override;

  QString id() const;
  bool isRunning();

public slots:
  // True only when another instance accepted the message within nTimeout ms.
  bool sendMessage(const QString& message, int timeout = 5000);

signals:
  void messageReceived(const QString& message);

private:
  QString m_strId;
  VNLocalPeer* m_peer = nullptr;
};
