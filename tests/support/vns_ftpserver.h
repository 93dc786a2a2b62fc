#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real FTP server on loopback for one test: pyftpdlib (Debian's, through
// /usr/bin/python3) on a port it picks itself, or Debian's vsftpd on a free
// port, serving a temporary folder. Stopped with the object.
//
//   VNFtpServer server;
//   QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
//   // upload to server.Address() under server.RemoteBase() + "/..."
//   // and find the files below server.LocalPath("/...").
//
// pyftpdlib serves the root itself, anonymous with write rights unless an
// account is set. vsftpd refuses a writable anonymous root, so it serves a
// read-only root whose folder "/up" takes uploads (RemoteBase()).
class VNFtpServer
{
public:
  enum Kind { Pyftpdlib, Vsftpd };

  explicit VNFtpServer(Kind eKind = Pyftpdlib);
  ~VNFtpServer();

  VNFtpServer(const VNFtpServer&) = delete;
  VNFtpServer& operator=(const VNFtpServer&) = delete;

  // pyftpdlib only: a named account instead of anonymous.
  void SetAccount(const QString& strUser, const QString& strPassword);
  // pyftpdlib only: limit each data connection to this many bytes a second.
  void SetThrottle(qint64 nBytesPerSecond);
  // pyftpdlib only: the account's rights in pyftpdlib's letters ("elr" reads
  // only); all rights unless set. Before Start.
  void SetPermissions(const QString& strPermissions);
  // pyftpdlib only: serve this folder (the test's, kept when the server
  // goes) instead of a temporary one. Before Start.
  void SetRoot(const QString& strFolder);

  // Starts on nPort, or on a free port when 0 (one no outgoing connection is
  // given meanwhile, so that a restart on it finds it free). Restarting after
  // Kill() on the same port serves the same folder.
  bool Start(quint16 nPort = 0);
  // Ends the server at once (SIGKILL), as a crash would.
  void Kill();
  // Freezes the server (SIGSTOP) and lets it go on (SIGCONT): connections
  // wait without an answer meanwhile.
  void Pause();
  void Resume();
  void Stop();

  Kind ServerKind() const { return m_eKind; }
  quint16 Port() const { return m_nPort; }
  QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(m_nPort); }
  QString Root() const { return m_strRoot; }
  QString RemoteBase() const { return m_eKind == Vsftpd ? QStringLiteral("/up") : QString(); }
  // The local file behind a remote path.
  QString LocalPath(const QString& strRemote) const { return m_strRoot + strRemote; }
  // The server's log so far (commands and transfers).
  QString Log() const;
  QString ErrorString() const { return m_strError; }

private:
  bool StartPyftpdlib(quint16 nPort);
  bool StartVsftpd(quint16 nPort);

  Kind m_eKind;
  QTemporaryDir m_dir;
  QString m_strRoot;
  bool m_bOwnRoot = true;
  QString m_strLogFile;
  QString m_strUser;
  QString m_strPassword;
  qint64 m_nThrottle = 0;
  QString m_strPermissions;
  quint16 m_nPort = 0;
  QString m_strError;
  std::unique_ptr<QProcess> m_pProcess;
};
