#pragma once

#include "../vns_tiedprocess.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class CCCVirtualFactory;

// The time limits these helpers take are those of a plain build; they grow
// with the build's time factor (vns_testtime.h).
namespace RuxoTest {

// The built program folder ($VNS_BUILD_BIN) with the RUXO libraries and tools.
QString programFolder();

// Starts UDT once for the test process.
void udtStartup();

// ruxo_server_host as a child process, its output (both streams) collected.
// Whatever still runs when the object goes is killed and reaped, and the host
// dies with the process that started it.
class ServerHost
{
public:
  explicit ServerHost(const QString& mount, const QStringList& extraArgs = QStringList(),
                      const QString& workDir = QString());
  ~ServerHost();

  ServerHost(const ServerHost&) = delete;
  ServerHost& operator=(const ServerHost&) = delete;

  // Waits until the host listens; port 0 lets it pick a free one.
  bool start(quint16 port = 0, int timeoutMs = 10000);
  quint16 port() const { return m_port; }
  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
  qint64 processId() const { return m_process.processId(); }
  // SIGKILL, as a crash would end it.
  void kill();
  void stop();
  void sendSignal(int signal);
  // True as soon as the output holds text (count times); false when the time
  // is up or the host ended first.
  bool waitForText(const QString& text, int timeoutMs, int count = 1);
  QString output();
  // The host's "task ..." lines.
  QStringList taskLines();

private:
  void collect();

  VNTiedProcess m_process;
  QString m_output;
  QString m_mount;
  QStringList m_extraArgs;
  quint16 m_port = 0;
};

// One run of ruxo_transfer, in workDir.
class Transfer
{
public:
  explicit Transfer(const QString& workDir);
  ~Transfer();

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void start(const QStringList& args);
  bool waitForFinished(int timeoutMs);
  bool waitForText(const QString& text, int timeoutMs);
  void kill();
  void sendSignal(int signal);
  // Shell exit status (0..255), -1 while running or after a crash.
  int exitStatus() const;
  QString output();
  QString errorOutput();
  // The value of "begin=" of the "ok" line, -1 without one.
  qint64 beginSize();

private:
  VNTiedProcess m_process;
};

// Runs ruxo_transfer to its end (bounded) and returns its exit status; the
// output lands in out and err.
int runTransfer(const QString& workDir, const QStringList& args, QString* out = nullptr, QString* err = nullptr,
                int timeoutMs = 60000);

// A UDT socket listening on a free loopback port (in port), with the RUXO
// congestion control for the connections it accepts when ruxoControl is set,
// or the one factory makes; -1 when it cannot listen.
int listenOnLoopback(bool ruxoControl, quint16& port, int backlog = 4);
int listenOnLoopback(CCCVirtualFactory* factory, quint16& port, int backlog = 4);

// Two connected UDT sockets in this process, both with the RUXO congestion
// control when ruxoControl is set. Closed with the object.
class UdtPair
{
public:
  UdtPair() = default;
  ~UdtPair();

  UdtPair(const UdtPair&) = delete;
  UdtPair& operator=(const UdtPair&) = delete;

  bool open(bool ruxoControl = false);
  // In steps, for a relay in between or a different control at each end.
  bool listen(bool ruxoControl);
  // The server's control made by factory (UDT's own for none).
  bool listen(CCCVirtualFactory* factory);
  quint16 listenPort() const { return m_listenPort; }
  bool connect(quint16 port, bool ruxoControl);
  // The client's control made by factory (UDT's own for none).
  bool connect(quint16 port, CCCVirtualFactory* factory);
  void close();

  int client = -1;
  int server = -1;

private:
  int m_listener = -1;
  quint16 m_listenPort = 0;
};

// A file of size pseudo-random bytes (the same for the same seed).
bool writeRandomFile(const QString& path, qint64 size, quint64 seed);
bool sameContent(const QString& a, const QString& b);

} // namespace RuxoTest
