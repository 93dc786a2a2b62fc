/*
 * Gives the RUXO command-line tools their common set-up: the protocol handler's entry points, a
 * thread that turns signals into callbacks, logging, address parsing and line output. The signal
 * thread has to start before other threads do. A handler can be created or destroyed only after
 * load has succeeded, as both calls go through pointers that are null until then.
 */
#include "ruxo_tool_support.h"

#include <ruxo_ccc.h>

#include <vns_filenames.h>

#include <log4cpp/Category.hh>
#include <log4cpp/OstreamAppender.hh>
#include <log4cpp/PatternLayout.hh>

#include <QCoreApplication>
#include <QHostAddress>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

#include <udt/udt.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

namespace RuxoTool {

bool HandlerLibrary::load(QString& error)
{
  // The library stays loaded when this local object goes, as QLibrary's destructor does not unload
  // it; the two pointers rely on that.
  QLibrary library(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                   VNLibraryFileName(QStringLiteral("ruxo_2_0_0")));
  if (!library.load()) {
    error = library.errorString();
    return false;
  }
  m_create = reinterpret_cast<RUXO::RuxoBase* (*)()>(library.resolve("create"));
  m_destroy = reinterpret_cast<void (*)(RUXO::RuxoBase*)>(library.resolve("destroy"));
  if (!m_create || !m_destroy) {
    error = QStringLiteral("create or destroy missing");
    return false;
  }
  return true;
}

RUXO::RuxoBase* HandlerLibrary::create() const
{
  return m_create();
}

void HandlerLibrary::destroy(RUXO::RuxoBase* handler) const
{
  m_destroy(handler);
}

void startSignalThread(const std::function<void(int)>& callback)
{
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2})
    sigaddset(&set, signal);
  // Threads started later inherit this mask, so the signals stay pending until sigwait takes them.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, callback] {
    while (true) {
      int signal = 0;
      if (sigwait(&set, &signal) == 0)
        callback(signal);
    }
  }).detach();
}

void logToStderr()
{
  auto* appender = new log4cpp::OstreamAppender("stderr", &std::cerr);
  auto* layout = new log4cpp::PatternLayout();
  layout->setConversionPattern("%p %m%n");
  appender->setLayout(layout);
  log4cpp::Category& root = log4cpp::Category::getRoot();
  root.removeAllAppenders();
  root.addAppender(appender);
  root.setPriority(log4cpp::Priority::INFO);
}

bool parseAddress(const QString& text, QString& host, quint16& port)
{
  const int colon = text.lastIndexOf(QLatin1Char(':'));
  if (colon <= 0)
    return false;
  host = text.left(colon);
  bool ok = false;
  const uint value = text.mid(colon + 1).toUInt(&ok);
  if (!ok || value > 65535 || QHostAddress(host).protocol() != QAbstractSocket::IPv4Protocol)
    return false;
  port = static_cast<quint16>(value);
  return true;
}

RUXO_CCC::RuxoCcc* controlOf(int socket)
{
  CCC* control = nullptr;
  int length = sizeof(control);
  if (UDT::getsockopt(socket, 0, UDT_CC, &control, &length) == UDT::ERROR)
    return nullptr;
  // Null for a socket that runs another control, such as UDT's own.
  return dynamic_cast<RUXO_CCC::RuxoCcc*>(control);
}

void printLine(const QString& line)
{
  static QMutex lock;
  QMutexLocker locker(&lock);
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  // Piped standard output is block-buffered, so without the flush a waiting reader would not see
  // the line yet.
  std::fflush(stdout);
}

} // namespace RuxoTool
