// A command-line client end of the RUXO protocol: one task per run.
//
//   ruxo_transfer --server HOST:PORT --root ROOT [--app-key KEY] [--user NAME]
//                 [--verify false|fileattr|true|md5] [--replace]
//                 [--mode M] [--period P] [--rate BITS] [--window W] [--max-rate BYTES]
//                 [--remote-mode M] [--remote-period P] [--remote-window W]
//                 [--remote-max-rate BYTES] [--mss BYTES] [--log FILE]
//                 [--engine direct|client] [--limit N] [--reply-timeout MS] [--retries N]
//                 upload FILE DESTDIR | download SRCDIR/NAME LOCALDIR | list DIR | mkdir DIR
//                 | upload-folder LOCALDIR DESTDIR | download-folder SRCDIR LOCALDIR
//
// --rate gives the fixed mode's period as the rate of data it carries, in
// bits per second (in place of --period).
//
// The direct engine (the default) drives the protocol handler itself, one
// task per run; the client engine runs the command through RuxoClient, with
// N as the limit of both transfer queues, and also moves whole folders (see
// ruxo_transfer_client.h for its output). It tries a failed task again up to
// --retries times (2 unless told).
//
// --reply-timeout bounds each wait for an answer of the server (by default
// the protocol library's half an hour); a server that stays silent longer
// fails the task with the error ReplyTimeout.
//
// Exit status 0 and a line "ok begin=B end=E total=T" on success; otherwise
// status 1 and "error: TEXT" on standard error, TEXT being the handler's last
// error. A listing prints "batch N" for every batch and "file PATH" or
// "dir PATH" for every entry. SIGUSR1 pauses and SIGUSR2 cancels the task
// (asking the server to do the same).

#include "ruxo_tool_support.h"
#include "ruxo_transfer_client.h"

#include <ruxo_ccc.h>
#include <ruxo_ccc_factory.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <udt/udt.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace {

struct Options
{
  QString server;
  QString root;
  QString appKey = QStringLiteral("RUXO");
  QString appVersion = QStringLiteral("1.0.0");
  QString userName = QStringLiteral("ruxo");
  QString verify = QStringLiteral("false");
  bool replace = false;
  QString mode;
  double period = 100.0;
  double rate = 0.0;
  double window = 5000.0;
  double maxRate = -1.0;
  QString remoteMode;
  double remotePeriod = 100.0;
  double remoteWindow = 5000.0;
  double remoteMaxRate = -1.0;
  bool remoteMaxRateGiven = false;
  int mss = 1500;
  QString logFile = QStringLiteral("ruxo_client.log");
  QString engine = QStringLiteral("direct");
  int limit = 1;
  int replyTimeoutMs = 0;
  int retries = 2;
  QStringList command;
};

int usage()
{
  std::fprintf(stderr, "usage: ruxo_transfer --server HOST:PORT --root ROOT [options] "
                       "upload FILE DESTDIR | download SRCDIR/NAME LOCALDIR | list DIR | mkdir DIR | "
                       "upload-folder LOCALDIR DESTDIR | download-folder SRCDIR LOCALDIR "
                       "(the last two with --engine client)\n");
  return 2;
}

bool parse(const QStringList& args, Options& options)
{
  for (int i = 0; i < args.size(); ++i) {
    const QString& arg = args.at(i);
    if (!arg.startsWith(QLatin1String("--"))) {
      options.command = args.mid(i);
      return true;
    }
    if (arg == QLatin1String("--replace")) {
      options.replace = true;
      continue;
    }
    if (i + 1 >= args.size())
      return false;
    const QString value = args.at(++i);
    bool ok = true;
    if (arg == QLatin1String("--server"))
      options.server = value;
    else if (arg == QLatin1String("--root"))
      options.root = value;
    else if (arg == QLatin1String("--app-key"))
      options.appKey = value;
    else if (arg == QLatin1String("--user"))
      options.userName = value;
    else if (arg == QLatin1String("--verify"))
      options.verify = value;
    else if (arg == QLatin1String("--mode"))
      options.mode = value;
    else if (arg == QLatin1String("--period"))
      options.period = value.toDouble(&ok);
    else if (arg == QLatin1String("--rate"))
      ok = (options.rate = value.toDouble(&ok)) > 0.0 && ok;
    else if (arg == QLatin1String("--window"))
      options.window = value.toDouble(&ok);
    else if (arg == QLatin1String("--max-rate"))
      options.maxRate = value.toDouble(&ok);
    else if (arg == QLatin1String("--remote-mode"))
      options.remoteMode = value;
    else if (arg == QLatin1String("--remote-period"))
      options.remotePeriod = value.toDouble(&ok);
    else if (arg == QLatin1String("--remote-window"))
      options.remoteWindow = value.toDouble(&ok);
    else if (arg == QLatin1String("--remote-max-rate")) {
      options.remoteMaxRate = value.toDouble(&ok);
      options.remoteMaxRateGiven = true;
    } else if (arg == QLatin1String("--mss"))
      options.mss = value.toInt(&ok);
    else if (arg == QLatin1String("--log"))
      options.logFile = value;
    else if (arg == QLatin1String("--engine") &&
             (value == QLatin1String("direct") || value == QLatin1String("client")))
      options.engine = value;
    else if (arg == QLatin1String("--limit"))
      ok = (options.limit = value.toInt(&ok)) > 0 && ok;
    else if (arg == QLatin1String("--reply-timeout"))
      ok = (options.replyTimeoutMs = value.toInt(&ok)) > 0 && ok;
    else if (arg == QLatin1String("--retries"))
      ok = (options.retries = value.toInt(&ok)) >= 0 && ok;
    else
      return false;
    if (!ok)
      return false;
  }
  return false;
}

// The running task, for the signal and peer paths.
QMutex s_lock;
RUXO::RuxoBase* s_handler = nullptr;     // guarded by s_lock
RUXO_CCC::RuxoCcc* s_control = nullptr;  // guarded by s_lock
int s_socket = UDT::INVALID_SOCK;        // guarded by s_lock

// Stops the task: the handler notes why, and closing the socket ends the call
// it is blocked in. A stop of our own asks the server first; the close sends
// that command ahead of the shutdown.
void stop(bool cancel, bool askPeer)
{
  QMutexLocker locker(&s_lock);
  if (!s_handler)
    return;
  if (askPeer && s_control)
    cancel ? s_control->cancel() : s_control->pause();
  cancel ? s_handler->cancel() : s_handler->pause();
  if (s_socket != UDT::INVALID_SOCK) {
    UDT::close(s_socket);
    s_socket = UDT::INVALID_SOCK;
    s_control = nullptr;
  }
}

// The client engine's pause and cancel, for the signal thread.
std::mutex s_clientStopLock;
std::function<void(bool)> s_clientStop; // guarded by s_clientStopLock

// Ends the run at once: a failed task can leave a socket open and the
// transport's threads running, which must not meet the libraries' teardown.
[[noreturn]] int fail(const QString& text)
{
  std::fprintf(stderr, "error: %s\n", qPrintable(text));
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

} // namespace

int main(int argc, char* argv[])
{
  RuxoTool::startSignalThread([](int signal) {
    if (signal == SIGUSR1 || signal == SIGUSR2) {
      {
        std::lock_guard<std::mutex> locker(s_clientStopLock);
        if (s_clientStop) {
          s_clientStop(signal == SIGUSR2);
          return;
        }
      }
      stop(signal == SIGUSR2, true);
    }
    else
      std::_Exit(1);
  });
  QCoreApplication app(argc, argv);
  RuxoTool::logToStderr();

  Options options;
  if (!parse(app.arguments().mid(1), options) || options.command.isEmpty())
    return usage();
  const QString op = options.command.at(0);
  const bool client = options.engine == QLatin1String("client");
  const bool folder = op == QLatin1String("upload-folder") || op == QLatin1String("download-folder");
  const int expected = (op == QLatin1String("upload") || op == QLatin1String("download") || (client && folder)) ? 3
                       : (op == QLatin1String("list") || op == QLatin1String("mkdir")) ? 2 : -1;
  if (expected != options.command.size())
    return usage();
  QString host;
  quint16 port = 0;
  if (!RuxoTool::parseAddress(options.server, host, port))
    return usage();
  if (options.rate > 0.0)
    options.period = RUXO_CCC::RuxoCcc::periodForRate(options.rate, options.mss);
  if (client) {
    RuxoTool::ClientOptions clientOptions;
    clientOptions.host = host;
    clientOptions.port = QString::number(port);
    clientOptions.root = options.root;
    clientOptions.appKey = options.appKey;
    clientOptions.appVersion = options.appVersion;
    clientOptions.userName = options.userName;
    const QStringList verifyModes = {QStringLiteral("false"), QStringLiteral("fileattr"), QStringLiteral("true"),
                                     QStringLiteral("md5")};
    clientOptions.verifyMode = qMax(0, verifyModes.indexOf(options.verify));
    clientOptions.replace = options.replace;
    clientOptions.mode = options.mode;
    clientOptions.period = options.period;
    clientOptions.window = options.window;
    clientOptions.maxRate = options.maxRate;
    clientOptions.remoteMode = options.remoteMode;
    clientOptions.remotePeriod = options.remotePeriod;
    clientOptions.remoteWindow = options.remoteWindow;
    clientOptions.remoteMaxRate = options.remoteMaxRate;
    clientOptions.mss = options.mss;
    clientOptions.limit = options.limit;
    clientOptions.replyTimeoutMs = options.replyTimeoutMs;
    clientOptions.retries = options.retries;
    clientOptions.command = options.command;
    return RuxoTool::runWithClient(clientOptions, [](std::function<void(bool)> stopAll) {
      std::lock_guard<std::mutex> locker(s_clientStopLock);
      s_clientStop = std::move(stopAll);
    });
  }

  QMap<QString, QString> params = {
    {QStringLiteral("endPoint"), QStringLiteral("client")},
    {QStringLiteral("logFile"), options.logFile},
    {QStringLiteral("rootPath"), options.root},
    {QStringLiteral("userName"), options.userName},
    {QStringLiteral("appKey"), options.appKey},
    {QStringLiteral("appVersion"), options.appVersion}};
  qint64 total = 0;
  qint64 done = 0;
  const bool isFile = expected == 3;
  if (op == QLatin1String("upload")) {
    const QFileInfo source(options.command.at(1));
    params.insert(QStringLiteral("operator"), QStringLiteral("upload"));
    params.insert(QStringLiteral("srcPath"), source.path());
    params.insert(QStringLiteral("fileName"), source.fileName());
    params.insert(QStringLiteral("destPath"), options.command.at(2));
  } else if (op == QLatin1String("download")) {
    const QString remote = options.command.at(1);
    const int slash = remote.lastIndexOf(QLatin1Char('/'));
    params.insert(QStringLiteral("operator"), QStringLiteral("download"));
    params.insert(QStringLiteral("srcPath"), slash < 0 ? QString() : remote.left(slash));
    params.insert(QStringLiteral("fileName"), remote.mid(slash + 1));
    params.insert(QStringLiteral("destPath"), options.command.at(2));
  } else if (op == QLatin1String("list")) {
    params.insert(QStringLiteral("operator"), QStringLiteral("list"));
    params.insert(QStringLiteral("srcPath"), options.command.at(1));
    params.insert(QStringLiteral("destPath"), QString());
  } else {
    params.insert(QStringLiteral("operator"), QStringLiteral("createDir"));
    params.insert(QStringLiteral("destPath"), options.command.at(1));
    params.insert(QStringLiteral("srcPath"), QString());
  }
  if (isFile) {
    params.insert(QStringLiteral("bReplace"), options.replace ? QStringLiteral("true") : QStringLiteral("false"));
    params.insert(QStringLiteral("bVerify"), options.verify);
    params.insert(QStringLiteral("offset"), QString::number(reinterpret_cast<quintptr>(&done)));
    params.insert(QStringLiteral("total"), QString::number(reinterpret_cast<quintptr>(&total)));
  }

  RuxoTool::HandlerLibrary library;
  QString error;
  if (!library.load(error))
    return fail(QStringLiteral("cannot load the protocol handler: %1").arg(error));

  UDT::startup();
  RUXO_CCC::RuxoCccFactory factory;
  const int socket = UDT::socket(AF_INET, SOCK_STREAM, 0);
  UDT::setsockopt(socket, 0, UDT_CC, &factory, sizeof(factory));
  UDT::setsockopt(socket, 0, UDT_MSS, &options.mss, sizeof(options.mss));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr);
  if (UDT::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == UDT::ERROR)
    return fail(QStringLiteral("connect: %1").arg(QString::fromLocal8Bit(UDT::getlasterror().getErrorMessage())));
  RUXO_CCC::RuxoCcc* control = RuxoTool::controlOf(socket);
  if (!control)
    return fail(QStringLiteral("the socket has no RUXO congestion control"));
  RUXO::RuxoBase::setReplyTimeout(socket, options.replyTimeoutMs);

  control->setRemotePktVerify(23);
  if (op == QLatin1String("upload")) {
    if (!options.mode.isEmpty())
      control->setMode(options.mode, options.period, options.window);
    control->setMaxSendRate(options.maxRate < 0.0 ? 2147483647.0 : options.maxRate);
  } else if (op == QLatin1String("download")) {
    if (!options.remoteMode.isEmpty())
      control->setRemoteMode(options.remoteMode, options.remotePeriod, options.remoteWindow);
    if (options.remoteMaxRateGiven)
      control->setRemoteMaxSendRate(options.remoteMaxRate < 0.0 ? 2147483647.0 : options.remoteMaxRate);
  }

  const QMap<QString, QString> introduction = {{QStringLiteral("clientSocket"), QString::number(socket)},
                                               {QStringLiteral("protocol"), QStringLiteral("RUXO")},
                                               {QStringLiteral("protocolVersion"), QStringLiteral("2.0.0")}};
  QString payload;
  if (!RUXO::RuxoBase::send(socket, 3, RUXO::RuxoBase::serializeParam(introduction)))
    return fail(QStringLiteral("introduction failed"));
  if (!RUXO::RuxoBase::recv(socket, 4, payload))
    return fail(RUXO::RuxoBase::replyTimedOut()
                  ? QStringLiteral("introduction failed: %1").arg(QLatin1String(RUXO::RuxoBase::ReplyTimeoutError))
                  : QStringLiteral("introduction failed"));
  const QMap<QString, QString> ack = RUXO::RuxoBase::unSerializeParam(payload);
  if (ack.value(QStringLiteral("ackRespond")) != QLatin1String("true") || !ack.contains(QStringLiteral("serverSocket")))
    return fail(QStringLiteral("introduction refused"));
  params.insert(QStringLiteral("clientSocket"), QString::number(socket));
  params.insert(QStringLiteral("serverSocket"), QString::number(ack.value(QStringLiteral("serverSocket")).toInt()));

  RUXO::RuxoBase* handler = library.create();
  if (!handler->setParams(params))
    return fail(QStringLiteral("parameters refused"));
  QObject::connect(handler, &RUXO::RuxoBase::sigList, [](const QMap<QString, QString>& batch) {
    RuxoTool::printLine(QStringLiteral("batch %1").arg(batch.size()));
    for (auto it = batch.cbegin(); it != batch.cend(); ++it)
      RuxoTool::printLine(QStringLiteral("%1 %2").arg(it.value(), it.key()));
  });
  {
    QMutexLocker locker(&s_lock);
    s_handler = handler;
    s_control = control;
    s_socket = socket;
  }
  // Handled on the transport's thread as the command arrives, before the
  // server's close can break the transfer.
  QObject::connect(control->proxy(), &RUXO_CCC::RuxoCccProxy::sigPause, [] { stop(false, false); });
  QObject::connect(control->proxy(), &RUXO_CCC::RuxoCccProxy::sigCancel, [] { stop(true, false); });

  const bool ok = handler->process();
  const QString lastError = handler->getLastError();
  const QString begin = handler->getParam(QStringLiteral("transferBeginSize"), QString());
  const QString end = handler->getParam(QStringLiteral("transferEndSize"), QString());
  int open = UDT::INVALID_SOCK;
  {
    QMutexLocker locker(&s_lock);
    s_handler = nullptr;
    s_control = nullptr;
    open = s_socket;
    s_socket = UDT::INVALID_SOCK;
  }
  if (ok && open != UDT::INVALID_SOCK) {
    // No further task on this connection.
    RUXO::RuxoBase::send(open, 5,
                         RUXO::RuxoBase::serializeParam({{QStringLiteral("endPoint"), QStringLiteral("client")},
                                                         {QStringLiteral("operator"), QStringLiteral("return")}}));
  }
  if (open != UDT::INVALID_SOCK)
    UDT::close(open);
  library.destroy(handler);
  UDT::cleanup();
  if (!ok)
    return fail(lastError.isEmpty() ? QStringLiteral("%1 failed, see %2").arg(op, options.logFile) : lastError);
  RuxoTool::printLine(QStringLiteral("ok begin=%1 end=%2 total=%3").arg(begin, end).arg(total));
  return 0;
}
