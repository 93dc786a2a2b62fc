#include "vns_ftpserver.h"

#include "vns_hostprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
bool CanBind(quint16 nPort)
{
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(nPort);
  const bool bOk = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return bOk;
}

// A free loopback port below the kernel's range for outgoing connections
// and bind(0), or 0 if none is found. A port from that range may be handed
// to any connect() or bind(0) on the machine the moment a killed server
// lets it go, so that the server could not start on it again: a passive
// data socket of another test's server, or the client's own reconnect to
// that very port (a loopback connect given the port it dials connects to
// itself). Below the range nobody gets a port without asking for it.
quint16 FreeLoopbackPort()
{
  int nLow = 32768;
  QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
  if (range.open(QIODevice::ReadOnly)) {
    const int nRead = range.readAll().simplified().split(' ').value(0).toInt();
    if (nRead > 2048)
      nLow = nRead;
  }
  const int nFirst = qMax(1024, nLow / 2);
  for (int i = 0; i < 64; ++i) {
    const quint16 nPort = quint16(nFirst + QRandomGenerator::global()->bounded(nLow - nFirst));
    if (CanBind(nPort))
      return nPort;
  }
  return 0;
}

bool CanConnect(quint16 nPort)
{
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(nPort);
  const bool bOk = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return bOk;
}

// Prints the port it listens on, logs commands and transfers to stderr, and
// ends when its standard input closes, so that it never outlives the test.
const char* const kPyftpdScript = R"PY(
import logging, os, sys, threading
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
root, port, user, password, throttle = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
perm = sys.argv[6] if len(sys.argv) > 6 and sys.argv[6] else 'elradfmwMT'
logging.basicConfig(level=logging.INFO, format='%(message)s', stream=sys.stderr)
auth = DummyAuthorizer()
if user:
    auth.add_user(user, password, root, perm=perm)
else:
    auth.add_anonymous(root, perm=perm)
class Handler(FTPHandler):
    pass
Handler.authorizer = auth
Handler.log_cmds_list = list(FTPHandler.log_cmds_list) + ['RNFR', 'SIZE', 'REST']
if throttle > 0:
    class Dtp(ThrottledDTPHandler):
        read_limit = throttle
        write_limit = throttle
    Handler.dtp_handler = Dtp
server = FTPServer(('127.0.0.1', port), Handler)
server.max_cons = 512
sys.stdout.write('PORT %d\n' % server.address[1])
sys.stdout.flush()
def watch():
    sys.stdin.read()
    os._exit(0)
threading.Thread(target=watch, daemon=True).start()
server.serve_forever()
)PY";
// PR_SET_PDEATHSIG (1) with SIGKILL (9), then becomes the server.
const char* const kDieWithParent =
    "import ctypes, os, sys\n"
    "ctypes.CDLL(None, use_errno=True).prctl(1, 9, 0, 0, 0)\n"
    "os.execv(sys.argv[1], sys.argv[1:])\n";
} // namespace

VNFtpServer::VNFtpServer(Kind eKind)
    : m_eKind(eKind)
{
  m_strRoot = m_dir.path() + QStringLiteral("/root");
  QDir().mkpath(m_strRoot);
  m_strLogFile = m_dir.path() + QStringLiteral("/server.log");
  if (m_eKind == Vsftpd) {
    // vsftpd's session runs as the "ftp" user: it must reach the root, must
    // not be able to write it, and writes below "/up".
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther |
                                            QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    QDir().mkpath(m_strRoot + QStringLiteral("/up"));
    QDir().mkpath(m_dir.path() + QStringLiteral("/empty"));
    QFile::setPermissions(m_strRoot + QStringLiteral("/up"), QFileDevice::Permissions(0x7777));
    QFile::setPermissions(m_strRoot, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
  }
}

VNFtpServer::~VNFtpServer()
{
  Stop();
  // Let the temporary folder go, read-only root included.
  if (m_bOwnRoot)
    QFile::setPermissions(m_strRoot, QFileDevice::Permissions(0x7700));
}

void VNFtpServer::SetAccount(const QString& strUser, const QString& strPassword)
{
  m_strUser = strUser;
  m_strPassword = strPassword;
}

void VNFtpServer::SetThrottle(qint64 nBytesPerSecond)
{
  m_nThrottle = nBytesPerSecond;
}

void VNFtpServer::SetPermissions(const QString& strPermissions)
{
  m_strPermissions = strPermissions;
}

void VNFtpServer::SetRoot(const QString& strFolder)
{
  if (m_eKind != Pyftpdlib || strFolder.isEmpty())
    return;
  m_strRoot = strFolder;
  m_bOwnRoot = false;
}

bool VNFtpServer::Start(quint16 nPort)
{
  Stop();
  m_strError.clear();
  if (!m_dir.isValid()) {
    m_strError = QStringLiteral("no temporary folder");
    return false;
  }
  if (m_eKind != Pyftpdlib)
    return StartVsftpd(nPort);
  // A port that was free a moment ago may be taken by another test by now:
  // a new one is tried, a few times.
  for (int nAttempt = 0; nAttempt < 5; ++nAttempt) {
    if (StartPyftpdlib(nPort ? nPort : FreeLoopbackPort()) || nPort)
      break;
  }
  return m_pProcess && m_nPort != 0;
}

bool VNFtpServer::StartPyftpdlib(quint16 nPort)
{
  m_pProcess = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
  env.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
  m_pProcess->setProcessEnvironment(env);
  m_pProcess->setStandardErrorFile(m_strLogFile, QIODevice::Append);
  m_pProcess->start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"), QString::fromUtf8(kPyftpdScript), m_strRoot, QString::number(nPort),
                     m_strUser, m_strPassword, QString::number(m_nThrottle), m_strPermissions});
  if (!m_pProcess->waitForStarted(10000)) {
    m_strError = QStringLiteral("cannot start /usr/bin/python3: ") + m_pProcess->errorString();
    m_pProcess.reset();
    return false;
  }
  QByteArray output;
  QDeadlineTimer deadline(20000);
  while (!output.contains('\n') && !deadline.hasExpired() && m_pProcess->state() == QProcess::Running) {
    m_pProcess->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    output += m_pProcess->readAllStandardOutput();
  }
  const QByteArray line = output.left(output.indexOf('\n')).trimmed();
  if (!line.startsWith("PORT ")) {
    m_strError = QStringLiteral("pyftpdlib did not start: ") + Log();
    Stop();
    return false;
  }
  m_nPort = quint16(line.mid(5).toUInt());
  return m_nPort != 0;
}

bool VNFtpServer::StartVsftpd(quint16 nPort)
{
  const QString strBinary = QStringLiteral("/usr/sbin/vsftpd");
  if (!QFile::exists(strBinary)) {
    m_strError = QStringLiteral("vsftpd is not installed (scripts/install-deps.sh installs it)");
    return false;
  }
  // A port that was free a moment ago may be taken by now: try a few.
  for (int nAttempt = 0; nAttempt < 5; ++nAttempt) {
    const quint16 nTry = nPort ? nPort : FreeLoopbackPort();
    const QString strConf = m_dir.path() + QStringLiteral("/vsftpd.conf");
    QFile conf(strConf);
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      m_strError = QStringLiteral("cannot write ") + strConf;
      return false;
    }
    conf.write(QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                              "background=NO\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\n"
                              "anon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                              "anon_umask=022\nno_anon_password=YES\nanon_root=%2\nsecure_chroot_dir=%3\n"
                              "seccomp_sandbox=NO\npasv_enable=YES\npasv_address=127.0.0.1\n"
                              "connect_from_port_20=NO\nlog_ftp_protocol=YES\nxferlog_enable=YES\n"
                              "dual_log_enable=NO\nsyslog_enable=NO\nvsftpd_log_file=%4\nutf8_filesystem=YES\n"
                              "max_clients=0\nmax_per_ip=0\n")
                   .arg(nTry)
                   .arg(m_strRoot, m_dir.path() + QStringLiteral("/empty"), m_strLogFile)
                   .toUtf8());
    conf.close();

    m_pProcess = std::make_unique<QProcess>();
    m_pProcess->setProcessChannelMode(QProcess::MergedChannels);
    // Through a wrapper that asks the kernel to end vsftpd with its parent:
    // a test that crashes must not leave a server behind.
    m_pProcess->start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"), QString::fromUtf8(kDieWithParent), strBinary, strConf});
    if (!m_pProcess->waitForStarted(10000)) {
      m_strError = QStringLiteral("cannot start vsftpd: ") + m_pProcess->errorString();
      m_pProcess.reset();
      return false;
    }
    // vsftpd says nothing when it listens: probe the port, a bounded number of times.
    for (int i = 0; i < 100 && m_pProcess->state() == QProcess::Running; ++i) {
      if (CanConnect(nTry)) {
        m_nPort = nTry;
        return true;
      }
      m_pProcess->waitForFinished(50);
    }
    m_strError = QStringLiteral("vsftpd did not listen: ") + QString::fromLocal8Bit(m_pProcess->readAll());
    Stop();
    if (nPort)
      break;
  }
  return false;
}

void VNFtpServer::Kill()
{
  if (!m_pProcess)
    return;
  m_pProcess->kill();
  m_pProcess->waitForFinished(10000);
  m_pProcess.reset();
}

void VNFtpServer::Pause()
{
  if (m_pProcess && m_pProcess->processId() > 0)
    ::kill(pid_t(m_pProcess->processId()), SIGSTOP);
}

void VNFtpServer::Resume()
{
  if (m_pProcess && m_pProcess->processId() > 0)
    ::kill(pid_t(m_pProcess->processId()), SIGCONT);
}

void VNFtpServer::Stop()
{
  if (!m_pProcess)
    return;
  // A frozen server would hold its end up until it is killed.
  Resume();
  VNEndProcess(*m_pProcess);
  m_pProcess.reset();
}

QString VNFtpServer::Log() const
{
  QFile file(m_strLogFile);
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromUtf8(file.readAll());
}
