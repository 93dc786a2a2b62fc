#pragma once

#include "vns_ftpoptions.h"
#include "vns_urlinfo.h"

#include <QObject>
#include <QString>

#include <memory>

class QFtpPrivate;
class QIODevice;

// The FTP client. Every operation queues one command and returns its id at
// once; commands run one after the other, and a failed command drops the
// ones queued behind it.
class QFtp : public QObject
{
  Q_OBJECT

public:
  enum State { Unconnected, HostLookup, Connecting, Connected, LoggedIn, Closing };
  Q_ENUM(State)
  enum Error { NoError, UnknownError, HostNotFound, ConnectionRefused, NotConnected };
  Q_ENUM(Error)
  enum Command {
    None,
    SetTransferMode,
    SetProxy,
    ConnectToHost,
    Login,
    Close,
    List,
    Cd,
    Get,
    Put,
    Remove,
    Mkdir,
    Rmdir,
    Rename,
    RawCommand
  };
  Q_ENUM(Command)
  enum TransferMode { Active, Passive };
  Q_ENUM(TransferMode)
  enum TransferType { Binary, Ascii };
  Q_ENUM(TransferType)

  explicit QFtp(QObject* parent = nullptr);
  ~QFtp() override;

  int setProxy(const QString& host, quint16 port);
  int connectToHost(const QString& host, quint16 port = 21);
  int login(const QString& user = QString(), const QString& password = QString());
  int close();
  int setTransferMode(TransferMode mode);
  int list(const QString& dir = QString());
  int cd(const QString& dir);
  int get(const QString& file, QIODevice* dev, TransferType type = Binary);
  int put(const QByteArray& data, const QString& file, TransferType type = Binary);
  int put(QIODevice* dev, const QString& file, TransferType type = Binary);
  // A put of a file the caller knows is not on the server: the lines of put
  // without its SIZE, so APPE makes the file from the device's start. Should
  // the file be there after all, the data goes after it, and the size a
  // caller checks afterwards shows it. Queued as a Put.
  int putNew(QIODevice* dev, const QString& file, TransferType type = Binary);
  int remove(const QString& file);
  int mkdir(const QString& dir);
  int rmdir(const QString& dir);
  int rename(const QString& oldname, const QString& newname);
  int rawCommand(const QString& command);

  qint64 bytesAvailable() const;
  qint64 read(char* data, qint64 maxlen);
  QByteArray readAll();

  int currentCommandId() const;
  QIODevice* currentCommandDevice() const;
  Command currentCommand() const;
  bool hasQueuedCommands() const;
  void dropQueuedCommands();

  State state() const;
  Error error() const;
  QString errorString() const;

  // Upload blocks of nFixedBytes bytes, or (0) the users file's setting,
  // through users when it is set, else read from strUsersFile.
  void setUploadBlockSize(qint64 nFixedBytes, const QString& strUsersFile = QString(),
                          const VNFtpSettingsAccess& users = VNFtpSettingsAccess());
  // Time limit for an answer (or data progress) to each command line; 0 turns it off.
  void setCommandTimeout(int ms);
  void setLogSink(const VNFtpLogSink& fnLog);
  // Leaves out of get and put what cannot change the outcome: the TYPE line
  // when the server accepted that type last on this session (a type holds
  // until changed), and ALLO, whose answer is ignored anyway. Off unless set.
  void setLeanTransfers(bool bLean);
  // A rename sends RNTO right behind RNFR, without waiting for the server's
  // 350 in between; should RNFR fail, the rename fails with its answer as
  // before. Off unless set.
  void setPipelining(bool bPipelining);
  // The code of the last reply the server sent on this session (0 before
  // any): a finished command tells success or failure, this which answer,
  // e.g. whether MKD made the folder or found it there.
  int lastReplyCode() const;
  // Whether the last failed command failed for want of a working connection
  // (none, refused, lost, no answer in time, or the server's 421, 425 or
  // 426), rather than for what the server said about the file or a local
  // problem: the same command may well succeed on a new session.
  bool connectionFailed() const;

public slots:
  void abort();

signals:
  void stateChanged(int state);
  void listInfo(const QUrlInfo& info);
  void readyRead();
  void dataTransferProgress(qint64 done, qint64 total);
  void rawCommandReply(int replyCode, const QString& detail);
  void commandStarted(int id);
  void commandFinished(int id, bool error);
  void done(bool error);

private slots:
  void _q_startNextCommand();
  void _q_piFinished(const QString& text);
  void _q_piError(int code, const QString& text);
  void _q_piConnectState(int state);
  void _q_piFtpReply(int code, const QString& text);

private:
  std::unique_ptr<QFtpPrivate> d;
};
