#pragma once

#include "vns_ftpoptions.h"
#include "vns_urlinfo.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <memory>

class QFtpPI;
class QIODevice;
class QSettings;
class QTcpSocket;

// The data connection of one FTP client: opens it (passive or active), moves
// the bytes between it and the current command's device or byte array, counts
// them and turns listing lines into entries.
class QFtpDTP : public QObject
{
  Q_OBJECT

public:
  enum ConnectState {
    CsHostFound = 0,
    CsConnected = 1,
    CsClosed = 2,
    CsHostNotFound = 3,
    CsConnectionRefused = 4
  };

  explicit QFtpDTP(QFtpPI* pi, QObject* parent = nullptr);
  ~QFtpDTP() override;

  void setSourceData(QByteArray* ba);
  void setSourceDevice(QIODevice* dev);
  void clearSource();
  QIODevice* sourceDevice() const { return m_bIsByteArray ? nullptr : m_pDevice.data(); }

  void setTotalBytes(qint64 n);
  void setDoneBytes(qint64 n);
  qint64 totalBytes() const { return m_nTotal; }
  qint64 doneBytes() const { return m_nDone; }

  void connectDataSocket(const QString& host, quint16 port);
  int listenForData(const QHostAddress& address);
  void acceptDataConnection();
  void sendNextBlock();
  void abortDataConnection();

  QAbstractSocket::SocketState state() const;
  bool isClosed() const;
  qint64 bytesAvailable() const;
  qint64 read(char* data, qint64 maxlen);
  QByteArray readAll();

  bool hasError() const { return !m_strError.isNull(); }
  QString errorMessage() const { return m_strError; }
  void clearError() { m_strError.clear(); }

  // Upload block size: a fixed number of bytes (> 0), or the users file's
  // "vns.ftp/buffersize" when nFixedBytes is 0, through users when it is
  // set, else from strUsersFile (empty: the program folder's
  // data/com.vns.users.ini).
  void setBlockSizeSource(qint64 nFixedBytes, const QString& strUsersFile,
                          const VNFtpSettingsAccess& users = VNFtpSettingsAccess());
  // In KB, 1 to 1024, from the users file; out-of-range values are corrected
  // in the file. Read at the first block of each upload.
  qint64 uploadBlockSize();

  static bool parseListingLine(const QByteArray& buffer, const QString& userName, QUrlInfo* info);
  // Whether a listed name can stand for one entry of the folder: not "." or
  // "..", no path separator, no control character.
  static bool isUsableName(const QString& name);

  void setLogSink(const VNFtpLogSink& fnLog) { m_fnLog = fnLog; }

signals:
  void listInfo(const QUrlInfo& info);
  void readyRead();
  void dataTransferProgress(qint64 done, qint64 total);
  void connectState(int state);

private slots:
  void socketConnected();
  void socketReadyRead();
  void socketError(QAbstractSocket::SocketError error);
  void socketConnectionClosed();
  void socketBytesWritten(qint64 bytes);
  void setupSocket();
  void dataReadyRead();

private:
  void WireSocket();
  void DiscardSocket();
  void FailLocalWrite();

  QTcpSocket* m_pSocket = nullptr;
  QTcpServer m_listener;
  QFtpPI* m_pPI;
  QString m_strError;
  qint64 m_nDone = 0;
  qint64 m_nTotal = 0;
  bool m_bKeepWriting = false;
  std::unique_ptr<QSettings> m_pSettings;
  qint64 m_nFixedBlockBytes = 0;
  // The current upload's block size, fixed at its first block.
  qint64 m_nBlockBytes = 0;
  QString m_strUsersFile;
  VNFtpSettingsAccess m_users;
  // The current command's source or target; not owned.
  bool m_bIsByteArray = false;
  QByteArray* m_pByteArray = nullptr;
  QPointer<QIODevice> m_pDevice;
  QByteArray m_bytesFromSocket;
  // Reused for every block: a fresh allocation per block makes the heap
  // trim and refault its pages each time, which costs more than the copy.
  QByteArray m_block;
  VNFtpLogSink m_fnLog;
};
