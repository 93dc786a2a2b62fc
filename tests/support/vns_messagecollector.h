#pragma once

#include <QStringList>
#include <QtGlobal>

// Every message of the process from Install() on, as its text, for a test
// that looks at what plugins and fixtures said; each is passed on to the
// handler installed before. Main thread only.
class VNMessageCollector
{
public:
  static void Install() { Previous() = qInstallMessageHandler(&Collect); }
  static QStringList& Messages()
  {
    static QStringList messages;
    return messages;
  }

private:
  static QtMessageHandler& Previous()
  {
    static QtMessageHandler handler = nullptr;
    return handler;
  }
  static void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
  {
    Messages().append(message);
    if (Previous())
      Previous()(type, context, message);
  }
};
