/*
 * Runs the server host and the transfer tool as child processes for tests, and makes UDT socket
 * pairs and data files. The process wrappers are steered through text: a test starts the child,
 * waits for words in its output, then takes ports, sizes or task lines from it. No thread reads in
 * the background; the methods pull the output in themselves. The socket helpers stay inside the
 * test process: the listener comes first, then the client connects, then its connection is
 * accepted.
 */
#include "ruxo_test_support.h"

#include "../vns_testtime.h"

#include <ruxo_ccc_factory.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <udt/udt.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <mutex>

namespace RuxoTest {

QString programFolder()
{
  return QProcessEnvironment::systemEnvironment().value(QStringLiteral("VNS_BUILD_BIN"));
}

void udtStartup()
{
  static std::once_flag once;
  std::call_once(once, [] { UDT::startup(); });
}

ServerHost::ServerHost(const QString& mount, const QStringList& extraArgs, const QString& workDir)
  : m_mount(mount)
  , m_extraArgs(extraArgs)
{
  m_process.setProgram(programFolder() + QStringLiteral("/ruxo_server_host"));
  m_process.setProcessChannelMode(QProcess::MergedChannels);
  m_process.setWorkingDirectory(workDir.isEmpty() ? mount : workDir);
}

ServerHost::~ServerHost()
{
  kill();
}

bool ServerHost::start(quint16 port, int timeoutMs)
{
  m_output.clear();
  m_port = 0;
  m_process.setArguments(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                                     QStringLiteral("--mount"), m_mount} +
                         m_extraArgs);
  m_process.start();
  if (!m_process.waitForStarted(VNTestTime(timeoutMs)) || !waitForText(QStringLiteral("listening "), timeoutMs))
    return false;
  // "listening 40123" gives port 40123. Without a match the captured text is empty, converts to 0,
  // and start reports failure.
  const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("listening (\\d+)")).match(m_output);
  m_port = static_cast<quint16>(match.captured(1).toUInt());
  return m_port != 0;
}

// Only collects when the host has already ended, so stop and the destructor can call it at any
// point. Waiting after the SIGKILL reaps the child and lets the final collect pick up its last
// output.
void ServerHost::kill()
{
  if (m_process.state() != QProcess::NotRunning) {
    m_process.kill();
    m_process.waitForFinished(VNTestTime(10000));
  }
  collect();
}

void ServerHost::stop()
{
  if (m_process.state() != QProcess::NotRunning) {
    m_process.terminate();
    if (!m_process.waitForFinished(VNTestTime(10000)))
      kill();
  }
  collect();
}

void ServerHost::sendSignal(int signal)
{
  // processId is 0 when no child runs, and ::kill with pid 0 would signal the test's whole process
  // group.
  if (m_process.processId() > 0)
    ::kill(static_cast<pid_t>(m_process.processId()), signal);
}

void ServerHost::collect()
{
  // Pulls in what the pipe holds now, without waiting for more.
  if (m_process.state() == QProcess::Running) {
    while (m_process.waitForReadyRead(0)) {
    }
  }
  m_output += QString::fromUtf8(m_process.readAll());
}

// Counts over all output since start, including text that arrived before the call: to wait for a
// second occurrence, pass count 2, not 1.
bool ServerHost::waitForText(const QString& text, int timeoutMs, int count)
{
  QDeadlineTimer deadline(VNTestTime64(timeoutMs));
  while (true) {
    collect();
    if (m_output.count(text) >= count)
      return true;
    // Tested only after collecting and searching, so the last words of a host that has just ended
    // still count.
    if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
      return false;
    m_process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
  }
}

QString ServerHost::output()
{
  collect();
  return m_output;
}

QStringList ServerHost::taskLines()
{
  QStringList lines;
  const QStringList all = output().split(QLatin1Char('\n'));
  for (const QString& line : all) {
    if (line.startsWith(QLatin1String("task ")))
      lines << line;
  }
  return lines;
}

Transfer::Transfer(const QString& workDir)
{
  m_process.setProgram(programFolder() + QStringLiteral("/ruxo_transfer"));
  m_process.setWorkingDirectory(workDir);
}

Transfer::~Transfer()
{
  kill();
}

void Transfer::start(const QStringList& args)
{
  m_process.setArguments(args);
  m_process.start();
  m_process.waitForStarted(VNTestTime(10000));
}

bool Transfer::waitForFinished(int timeoutMs)
{
  // The state is checked first because QProcess::waitForFinished returns false for a process that
  // has already ended.
  return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(VNTestTime(timeoutMs));
}

// Peeks instead of reading, so output and beginSize still find the text later. Only the first 1
// MiB (1 << 20 bytes) of unread standard output is searched.
bool Transfer::waitForText(const QString& text, int timeoutMs)
{
  QDeadlineTimer deadline(VNTestTime64(timeoutMs));
  QString seen;
  while (true) {
    seen += QString::fromUtf8(m_process.peek(1 << 20));
    if (seen.contains(text))
      return true;
    if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
      return false;
    m_process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    seen.clear();
  }
}

void Transfer::kill()
{
  if (m_process.state() != QProcess::NotRunning) {
    m_process.kill();
    m_process.waitForFinished(VNTestTime(10000));
  }
}

void Transfer::sendSignal(int signal)
{
  if (m_process.processId() > 0)
    ::kill(static_cast<pid_t>(m_process.processId()), signal);
}

int Transfer::exitStatus() const
{
  if (m_process.state() != QProcess::NotRunning || m_process.exitStatus() != QProcess::NormalExit)
    return -1;
  return m_process.exitCode();
}

// Takes the text out of the buffer: a second call returns only what came since, and beginSize or
// waitForText must run before it to see the same text.
QString Transfer::output()
{
  return QString::fromUtf8(m_process.readAllStandardOutput());
}

QString Transfer::errorOutput()
{
  return QString::fromUtf8(m_process.readAllStandardError());
}

qint64 Transfer::beginSize()
{
  const QRegularExpressionMatch match =
    QRegularExpression(QStringLiteral("^ok begin=(-?\\d+)"), QRegularExpression::MultilineOption)
      .match(QString::fromUtf8(m_process.peek(1 << 20)));
  return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

int runTransfer(const QString& workDir, const QStringList& args, QString* out, QString* err, int timeoutMs)
{
  Transfer transfer(workDir);
  transfer.start(args);
  const bool finished = transfer.waitForFinished(timeoutMs);
  if (!finished)
    transfer.kill();
  // Read after the child has ended or been killed, so a run that hit the time limit still delivers
  // what it printed.
  if (out)
    *out = transfer.output();
  if (err)
    *err = transfer.errorOutput();
  return finished ? transfer.exitStatus() : -1;
}

UdtPair::~UdtPair()
{
  close();
}

int listenOnLoopback(bool ruxoControl, quint16& port, int backlog)
{
  // Gone when this call returns, which relies on UDT taking its own clone of the factory in
  // setsockopt. A null factory leaves UDT's own control in place.
  RUXO_CCC::RuxoCccFactory factory;
  return listenOnLoopback(ruxoControl ? &factory : nullptr, port, backlog);
}

int listenOnLoopback(CCCVirtualFactory* factory, quint16& port, int backlog)
{
  udtStartup();
  const int listener = UDT::socket(AF_INET, SOCK_STREAM, 0);
  if (factory)
    UDT::setsockopt(listener, 0, UDT_CC, factory, sizeof(*factory));
  // The port stays 0, which makes bind choose a free one; getsockname below reads it back. On
  // failure port is left unchanged.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (UDT::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == UDT::ERROR ||
      UDT::listen(listener, backlog) == UDT::ERROR) {
    UDT::close(listener);
    return -1;
  }
  int length = sizeof(address);
  UDT::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

bool UdtPair::listen(bool ruxoControl)
{
  m_listener = listenOnLoopback(ruxoControl, m_listenPort);
  return m_listener != -1;
}

bool UdtPair::listen(CCCVirtualFactory* factory)
{
  m_listener = listenOnLoopback(factory, m_listenPort);
  return m_listener != -1;
}

bool UdtPair::connect(quint16 port, bool ruxoControl)
{
  RUXO_CCC::RuxoCccFactory factory;
  return connect(port, ruxoControl ? &factory : nullptr);
}

bool UdtPair::connect(quint16 port, CCCVirtualFactory* factory)
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // UDT gives a handshake a fixed 3 s. Under a sanitizer a loopback
  // handshake takes 0.3 s as a rule and now and then more than the 3 s, and
  // so does one on a machine loaded far beyond its cores: a timed-out
  // attempt is made again, at least twice and as often as the build's time
  // factor allows. The set-up is no test's subject.
  const int attempts = qMax(3, static_cast<int>(VNTestTimeScale()));
  bool connected = false;
  // The loop condition sets no bound; the check at the end of the body does. With a time factor of
  // 1 there are 3 attempts, with 8 there are 8, each on a socket of its own.
  for (int attempt = 1; !connected; ++attempt) {
    client = UDT::socket(AF_INET, SOCK_STREAM, 0);
    if (factory)
      UDT::setsockopt(client, 0, UDT_CC, factory, sizeof(*factory));
    QElapsedTimer timer;
    timer.start();
    connected = UDT::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != UDT::ERROR;
    if (connected)
      break;
    const int error = UDT::getlasterror().getErrorCode();
    qWarning("connect to port %u failed after %lld ms: %d %s", port, static_cast<long long>(timer.elapsed()), error,
             UDT::getlasterror().getErrorMessage());
    UDT::close(client);
    client = -1;
    // Only a handshake that timed out (ENOSERVER) is tried again; any other error ends the set-up
    // at once.
    if (error != UDT::ERRORINFO::ENOSERVER || attempt >= attempts)
      return false;
  }
  // The listener completes a handshake by itself and queues the connection
  // for accept; one the connecting side gave up on may be queued before
  // ours: it is recognised by its port and closed. Through a relay the
  // listener sees the relay's port, and only one attempt reaches it.
  const bool direct = port == listenPort();
  sockaddr_in local{};
  int length = sizeof(local);
  UDT::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length);
  // At most attempts - 1 abandoned connections of this call can precede ours, so this many accepts
  // suffice: with 3 attempts, two strays and then the match.
  for (int taken = 0; taken < attempts; ++taken) {
    sockaddr_in peer{};
    length = sizeof(peer);
    const int accepted = UDT::accept(m_listener, reinterpret_cast<sockaddr*>(&peer), &length);
    if (accepted == UDT::INVALID_SOCK)
      return false;
    if (!direct || peer.sin_port == local.sin_port) {
      server = accepted;
      return true;
    }
    UDT::close(accepted);
  }
  return false;
}

bool UdtPair::open(bool ruxoControl)
{
  return listen(ruxoControl) && connect(m_listenPort, ruxoControl);
}

void UdtPair::close()
{
  // Pointers, so that each handle can be reset to -1; this makes a second close, such as the
  // destructor's after an explicit one, do nothing.
  for (int* socket : {&client, &server, &m_listener}) {
    if (*socket >= 0)
      UDT::close(*socket);
    *socket = -1;
  }
}

// The sequence depends on the seed alone, so a shorter file is a prefix of a longer one with the
// same seed. The + 1 gives seed 0 the state 1; from state 0 xorshift would produce nothing but
// zeros.
bool writeRandomFile(const QString& path, qint64 size, quint64 seed)
{
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  // xorshift64*: fast enough for a gigabyte in about a second.
  quint64 state = seed * 0x9E3779B97F4A7C15ULL + 1;
  QByteArray block(1 << 20, '\0');
  qint64 left = size;
  while (left > 0) {
    auto* words = reinterpret_cast<quint64*>(block.data());
    for (int i = 0; i < block.size() / 8; ++i) {
      state ^= state >> 12;
      state ^= state << 25;
      state ^= state >> 27;
      words[i] = state * 0x2545F4914F6CDD1DULL;
    }
    const qint64 chunk = qMin<qint64>(left, block.size());
    if (file.write(block.constData(), chunk) != chunk)
      return false;
    left -= chunk;
  }
  return true;
}

bool sameContent(const QString& a, const QString& b)
{
  QFile first(a);
  QFile second(b);
  if (!first.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
      !second.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || first.size() != second.size())
    return false;
  // Into buffers made once: QIODevice::read(maxSize) builds a new array each
  // time, which made a comparison of 100 MB take seconds.
  QByteArray one(1 << 20, '\0');
  QByteArray two(1 << 20, '\0');
  for (;;) {
    const qint64 got = first.read(one.data(), one.size());
    // got is tested for an error first, since memcmp would take -1 as a huge length. Asking second
    // for exactly got bytes keeps both files in step; a short read counts as a difference.
    if (got < 0 || second.read(two.data(), got) != got ||
        std::memcmp(one.constData(), two.constData(), static_cast<size_t>(got)) != 0)
      return false;
    if (got == 0)
      return second.atEnd();
  }
}

} // namespace RuxoTest
