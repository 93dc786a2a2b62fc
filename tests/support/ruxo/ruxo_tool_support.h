#pragma once

#include <ruxo_base.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace RUXO_CCC {
class RuxoCcc;
}

namespace RuxoTool {

// The protocol handler library, loaded from the program folder (never from
// the working directory or the library search path).
class HandlerLibrary
{
public:
  bool load(QString& error);
  RUXO::RuxoBase* create() const;
  void destroy(RUXO::RuxoBase* handler) const;

private:
  RUXO::RuxoBase* (*m_create)() = nullptr;
  void (*m_destroy)(RUXO::RuxoBase*) = nullptr;
};

// Blocks SIGINT, SIGTERM, SIGUSR1 and SIGUSR2 in every thread (call it first
// in main, before any thread starts) and hands them, one at a time, to the
// callback on a thread of its own.
void startSignalThread(const std::function<void(int)>& callback);

// log4cpp's root category to standard error, so that the congestion
// control's lines ("change mode to fixed.") can be read by whoever started us.
void logToStderr();

// "host:port" to an IPv4 address; false when it is not one.
bool parseAddress(const QString& text, QString& host, quint16& port);

// The congestion control of a connected socket, or null.
RUXO_CCC::RuxoCcc* controlOf(int socket);

// Prints one line to standard output at once; lines of several threads do not
// interleave.
void printLine(const QString& line);

} // namespace RuxoTool
