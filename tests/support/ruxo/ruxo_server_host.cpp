// The RUXO server host: accepts RUXO connections, answers the protocol
// introduction and runs the protocol handler's server end for each task.
//
//   ruxo_server_host --listen 127.0.0.1:PORT --mount DIR [--app KEY:FOLDER ...]
//                    [--file-mode OCTAL] [--dir-mode OCTAL] [--log FILE]
//                    [--max-sessions N] [--introduction-timeout-ms MS]
//
// Prints "listening PORT" once it accepts connections (PORT 0 picks a free
// one), "introduced socket=N" for every session a client begins (several on
// one connection when the client keeps it between sessions), one
// "task ..." line per task, "closed socket=N" when a connection's thread is
// done with it and "refused socket=N" for a connection beyond --max-sessions
// (default 256), which is closed at once. A connection whose first
// introduction has not arrived after --introduction-timeout-ms (default
// 10000) is closed. SIGUSR1 pauses and SIGUSR2 cancels
// every running task (asking the client to do the same); SIGINT or SIGTERM
// ends the host.

#include "ruxo_tool_support.h"

#include <ruxo_ccc.h>
#include <ruxo_ccc_factory.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <udt/udt.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

struct HostConfig
{
  QString mountPath;
  QString appPath;
  QString fileMode;
  QString dirMode;
  QString logFile;
};

// Closes the connections whose first introduction has not arrived by its
// deadline. Each connection holds a thread, and a peer that connects and sends
// nothing, or a header and never the rest, answers the transport's keep-alive
// and so is never given up by it. A later introduction on a kept connection
// has no deadline: the client keeps the connection idle in its pool.
class IntroductionWatch
{
public:
  explicit IntroductionWatch(int timeoutMs)
    : m_timeout(timeoutMs)
  {
    std::thread([this] { run(); }).detach();
  }

  void watch(int socket)
  {
    std::lock_guard<std::mutex> locker(m_lock);
    m_deadlines[socket] = std::chrono::steady_clock::now() + m_timeout;
    m_changed.notify_one();
  }

  // After this the watch no longer closes the socket.
  void done(int socket)
  {
    std::lock_guard<std::mutex> locker(m_lock);
    m_deadlines.erase(socket);
  }

private:
  void run()
  {
    std::unique_lock<std::mutex> locker(m_lock);
    while (true) {
      if (m_deadlines.empty()) {
        m_changed.wait(locker);
        continue;
      }
      // A copy: the entry may go while the wait has let the lock go.
      auto earliest = m_deadlines.begin()->second;
      for (const auto& entry : m_deadlines)
        earliest = std::min(earliest, entry.second);
      if (m_changed.wait_until(locker, earliest) == std::cv_status::no_timeout)
        continue;
      const auto now = std::chrono::steady_clock::now();
      for (auto it = m_deadlines.begin(); it != m_deadlines.end();) {
        if (it->second > now) {
          ++it;
          continue;
        }
        // Under the lock, so that a session that has just called done() has
        // not closed the socket yet. Nothing was sent on it, so the close
        // does not linger.
        UDT::close(it->first);
        it = m_deadlines.erase(it);
      }
    }
  }

  const std::chrono::milliseconds m_timeout;
  std::mutex m_lock; // guards m_deadlines
  std::condition_variable m_changed;
  std::map<int, std::chrono::steady_clock::time_point> m_deadlines;
};

class Session
{
public:
  Session(int socket, const HostConfig& config, const RuxoTool::HandlerLibrary& library, IntroductionWatch& watch)
    : m_socket(socket)
    , m_config(config)
    , m_library(library)
    , m_watch(watch)
  {
  }

  void run(const std::shared_ptr<Session>& self);

  // From the host's own signal: ask the client first, then stop here.
  void stopLocal(bool cancel)
  {
    QMutexLocker locker(&m_lock);
    if (!m_handler)
      return;
    if (m_control)
      cancel ? m_control->cancel() : m_control->pause();
    cancel ? m_handler->cancel() : m_handler->pause();
  }

  // The client asked.
  void stopFromPeer(bool cancel)
  {
    QMutexLocker locker(&m_lock);
    if (m_handler)
      cancel ? m_handler->cancel() : m_handler->pause();
  }

private:
  bool introduce(bool first);

  const int m_socket;
  const HostConfig m_config;
  const RuxoTool::HandlerLibrary& m_library;
  IntroductionWatch& m_watch;
  QMutex m_lock; // guards m_handler and m_control against the signal and peer paths
  RUXO::RuxoBase* m_handler = nullptr;
  RUXO_CCC::RuxoCcc* m_control = nullptr;
};

QMutex s_sessionsLock;
std::set<std::shared_ptr<Session>> s_sessions; // guarded by s_sessionsLock

bool Session::introduce(bool first)
{
  QString payload;
  const bool received = RUXO::RuxoBase::recv(m_socket, 3, payload);
  if (first)
    m_watch.done(m_socket);
  if (!received)
    return false;
  const QMap<QString, QString> introduction = RUXO::RuxoBase::unSerializeParam(payload);
  const bool accepted = introduction.value(QStringLiteral("protocol")) == QLatin1String("RUXO") &&
                        introduction.value(QStringLiteral("protocolVersion")) == QLatin1String("2.0.0");
  const QMap<QString, QString> ack = {
    {QStringLiteral("ackRespond"), accepted ? QStringLiteral("true") : QStringLiteral("false")},
    {QStringLiteral("serverSocket"), QString::number(m_socket)}};
  return RUXO::RuxoBase::send(m_socket, 4, RUXO::RuxoBase::serializeParam(ack)) && accepted;
}

void Session::run(const std::shared_ptr<Session>& self)
{
  RUXO::RuxoBase* handler = nullptr;
  // A client that ends its session ("return") keeps the connection for a
  // later one, which begins with a new introduction.
  bool open = true;
  bool first = true;
  while (open && introduce(first)) {
    first = false;
    open = false;
    // One line per session: the socket tells connections apart.
    RuxoTool::printLine(QStringLiteral("introduced socket=%1").arg(m_socket));
    // A fresh handler for every session: the last one still holds the
    // "return" that ended its session.
    if (handler) {
      {
        QMutexLocker locker(&m_lock);
        m_handler = nullptr;
      }
      m_library.destroy(handler);
    }
    handler = m_library.create();
    {
      QMutexLocker locker(&m_lock);
      m_handler = handler;
    }
    if (!m_control) {
      RUXO_CCC::RuxoCcc* control = RuxoTool::controlOf(m_socket);
      {
        QMutexLocker locker(&m_lock);
        m_control = control;
      }
      // Handled on the transport's thread as the command arrives, before the
      // client's close can break the transfer: the task must end as paused or
      // cancelled (a cancelled upload leaves no temporary file), not as broken.
      if (control) {
        QObject::connect(control->proxy(), &RUXO_CCC::RuxoCccProxy::sigPause, [self] { self->stopFromPeer(false); });
        QObject::connect(control->proxy(), &RUXO_CCC::RuxoCccProxy::sigCancel, [self] { self->stopFromPeer(true); });
      }
    }
    const QMap<QString, QString> hostParams = {
      {QStringLiteral("endPoint"), QStringLiteral("server")},
      {QStringLiteral("serverSocket"), QString::number(m_socket)},
      {QStringLiteral("mountPath"), m_config.mountPath},
      {QStringLiteral("appPath"), m_config.appPath},
      {QStringLiteral("fileMod"), m_config.fileMode},
      {QStringLiteral("dirMod"), m_config.dirMode},
      {QStringLiteral("logFile"), m_config.logFile}};
    while (true) {
      handler->clearParam();
      handler->setParams(hostParams);
      const bool ok = handler->process();
      const QString error = handler->getLastError();
      if (!ok && error == QLatin1String("return")) {
        open = true;
        break;
      }
      RuxoTool::printLine(QStringLiteral("task operator=%1 ok=%2 error=%3 begin=%4 end=%5 path=%6")
                            .arg(handler->getParam(QStringLiteral("operator"), QString()),
                                 ok ? QStringLiteral("true") : QStringLiteral("false"), error,
                                 handler->getParam(QStringLiteral("transferBeginSize"), QString()),
                                 handler->getParam(QStringLiteral("transferEndSize"), QString()),
                                 handler->getParam(QStringLiteral("path"), QString())));
      // After a failure the position in the message stream is lost; a paused
      // or cancelled handler stays so.
      if (!ok)
        break;
    }
  }
  {
    QMutexLocker locker(&m_lock);
    m_handler = nullptr;
    m_control = nullptr;
  }
  UDT::close(m_socket);
  if (handler)
    m_library.destroy(handler);
  {
    QMutexLocker locker(&s_sessionsLock);
    s_sessions.erase(self);
  }
  RuxoTool::printLine(QStringLiteral("closed socket=%1").arg(m_socket));
}

int usage()
{
  std::fprintf(stderr, "usage: ruxo_server_host --listen HOST:PORT --mount DIR [--app KEY:FOLDER ...] "
                       "[--file-mode OCTAL] [--dir-mode OCTAL] [--log FILE] [--max-sessions N] "
                       "[--introduction-timeout-ms MS]\n");
  return 2;
}

bool isOctal(const QString& text)
{
  bool ok = false;
  const int mode = text.toInt(&ok, 8);
  return ok && mode >= 0 && mode <= 07777;
}

} // namespace

int main(int argc, char* argv[])
{
  RuxoTool::startSignalThread([](int signal) {
    if (signal == SIGUSR1 || signal == SIGUSR2) {
      QMutexLocker locker(&s_sessionsLock);
      for (const auto& session : s_sessions)
        session->stopLocal(signal == SIGUSR2);
      return;
    }
    std::_Exit(0);
  });
  QCoreApplication app(argc, argv);
  RuxoTool::logToStderr();

  QString listen;
  HostConfig config;
  QStringList apps;
  int maxSessions = 256;
  int introductionTimeoutMs = 10000;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    const QString& arg = args.at(i);
    const QString value = i + 1 < args.size() ? args.at(i + 1) : QString();
    if (arg == QLatin1String("--listen"))
      listen = value;
    else if (arg == QLatin1String("--mount"))
      config.mountPath = value;
    else if (arg == QLatin1String("--app"))
      apps << value;
    else if (arg == QLatin1String("--file-mode") && isOctal(value))
      config.fileMode = value;
    else if (arg == QLatin1String("--dir-mode") && isOctal(value))
      config.dirMode = value;
    else if (arg == QLatin1String("--log"))
      config.logFile = value;
    else if (arg == QLatin1String("--max-sessions"))
      maxSessions = value.toInt();
    else if (arg == QLatin1String("--introduction-timeout-ms"))
      introductionTimeoutMs = value.toInt();
    else
      return usage();
    ++i;
  }
  QString host;
  quint16 port = 0;
  if (!RuxoTool::parseAddress(listen, host, port) || config.mountPath.isEmpty() || maxSessions <= 0 ||
      introductionTimeoutMs <= 0)
    return usage();
  for (const QString& app : apps) {
    if (app.split(QLatin1Char(':'), Qt::SkipEmptyParts).size() != 2)
      return usage();
  }
  config.mountPath = QDir::cleanPath(QFileInfo(config.mountPath).absoluteFilePath());
  config.appPath = apps.isEmpty() ? QStringLiteral("RUXO:ruxo") : apps.join(QLatin1Char('%'));
  if (config.logFile.isEmpty())
    config.logFile = QStringLiteral("ruxo_server.log");

  RuxoTool::HandlerLibrary library;
  QString error;
  if (!library.load(error)) {
    std::fprintf(stderr, "cannot load the protocol handler: %s\n", qPrintable(error));
    return 1;
  }

  UDT::startup();
  RUXO_CCC::RuxoCccFactory factory;
  const int listener = UDT::socket(AF_INET, SOCK_STREAM, 0);
  UDT::setsockopt(listener, 0, UDT_CC, &factory, sizeof(factory));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr);
  if (UDT::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == UDT::ERROR ||
      UDT::listen(listener, 64) == UDT::ERROR) {
    std::fprintf(stderr, "cannot listen on %s: %s\n", qPrintable(listen), UDT::getlasterror().getErrorMessage());
    return 1;
  }
  int length = sizeof(address);
  UDT::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  RuxoTool::printLine(QStringLiteral("listening %1").arg(ntohs(address.sin_port)));

  IntroductionWatch watch(introductionTimeoutMs);
  while (true) {
    sockaddr_in peer{};
    int peerLength = sizeof(peer);
    const int socket = UDT::accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (socket == UDT::INVALID_SOCK) {
      if (UDT::getsockstate(listener) != LISTENING)
        return 1;
      continue;
    }
    auto session = std::make_shared<Session>(socket, config, library, watch);
    {
      QMutexLocker locker(&s_sessionsLock);
      // Each session holds a thread and its buffers: past the limit a peer is
      // turned away at once rather than left waiting.
      if (s_sessions.size() >= static_cast<size_t>(maxSessions)) {
        locker.unlock();
        UDT::close(socket);
        RuxoTool::printLine(QStringLiteral("refused socket=%1").arg(socket));
        continue;
      }
      s_sessions.insert(session);
    }
    watch.watch(socket);
    std::thread([session] { session->run(session); }).detach();
  }
}
