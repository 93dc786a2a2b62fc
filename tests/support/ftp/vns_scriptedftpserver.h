#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// A small FTP server of our own for the peers that real servers are not:
// it answers like a plain server from an in-memory file tree, and for any
// command verb it can be told to answer otherwise (a raw reply, a stall, a
// close in the middle of a reply), for all or for the next few commands.
// Runs in the thread that creates it; passive mode only.
class VNScriptedFtpServer : public QObject
{
  Q_OBJECT

public:
  enum Action {
    Normal,
    RawReply,      // send the scripted bytes instead of the answer
    Stall,         // answer 150, open the data connection, then neither move data nor answer
    CloseMidReply, // send the first line of a multi-line reply, then close the control connection
    Silent,        // never answer
    Repeat         // send the scripted bytes over and over (see SetRepeatInterval) until the session ends
  };

  explicit VNScriptedFtpServer(QObject* parent = nullptr);
  ~VNScriptedFtpServer() override;

  // On a free port, or on nPort (a test that brings a server back where a
  // client keeps trying).
  bool Listen(quint16 nPort = 0);
  quint16 Port() const { return m_server.serverPort(); }
  QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(Port()); }

  // After nSkip commands with this verb have passed, the next nTimes (all of
  // them when -1) get the action.
  void Script(const QString& strVerb, Action eAction, const QByteArray& raw = QByteArray(), int nTimes = -1,
              int nSkip = 0);
  void ClearScripts();
  // Pause between two rounds of Repeat; 0 sends as fast as the client reads.
  // A session stops repeating after 16 MiB, in case a client never gives up.
  void SetRepeatInterval(int nMs) { m_nRepeatMs = nMs; }
  // The address that 227 replies announce (127.0.0.1 unless set).
  void SetPasvAddress(const QString& strAddress) { m_strPasvAddress = strAddress; }
  // Required account; anything is accepted while unset.
  void SetAccount(const QString& strUser, const QString& strPassword);
  // Greeting line, "220 ..." unless set.
  void SetGreeting(const QByteArray& line) { m_greeting = line; }
  // Lines sent for LIST.
  void SetListing(const QByteArray& listing) { m_listing = listing; }

  void SetFile(const QString& strPath, const QByteArray& data);
  QByteArray File(const QString& strPath) const { return m_files.value(strPath); }
  bool HasFile(const QString& strPath) const { return m_files.contains(strPath); }
  QStringList Files() const { return m_files.keys(); }

  // Every command line received, over all sessions, without CRLF.
  QStringList Commands() const { return m_commands; }
  int CommandCount(const QString& strVerb) const;
  int Sessions() const { return m_nSessions; }
  void CloseAll();

signals:
  void commandReceived(const QString& strLine);
  void sessionStarted();

private:
  struct Session;
  void NewControlConnection();
  void HandleLine(Session* s, const QString& strLine);
  void StartTransfer(Session* s);
  void FinishUpload(Session* s);
  void StartRepeat(Session* s, const QByteArray& raw);
  void Reply(Session* s, const QByteArray& line);
  QString Resolve(const Session* s, const QString& strPath) const;
  void EndSession(Session* s);

  struct ScriptEntry {
    Action eAction = Normal;
    QByteArray raw;
    int nTimes = -1;
    int nSkip = 0;
  };

  QTcpServer m_server;
  QList<Session*> m_sessions;
  QHash<QString, ScriptEntry> m_scripts;
  QString m_strPasvAddress = QStringLiteral("127.0.0.1");
  QString m_strUser;
  QString m_strPassword;
  QByteArray m_greeting = "220 scripted FTP server ready\r\n";
  QByteArray m_listing;
  QMap<QString, QByteArray> m_files;
  QSet<QString> m_dirs;
  QStringList m_commands;
  int m_nSessions = 0;
  int m_nRepeatMs = 0;
};
