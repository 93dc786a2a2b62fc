#pragma once

#include "ruxo_2_0_0_global.h"
#include "ruxo_2_0_0_tmplock.h"

#include <ruxo_base.h>

#include <QMutex>
#include <QSet>

#include <cstdint>
#include <fstream>
#include <sys/socket.h>

namespace RUXO {

// Version 2.0.0 of the RUXO protocol: one object carries out tasks at one end
// of a session over one UDT connection. At the client end it sends a task
// (upload, download, list a directory, create a directory) and carries it
// through; at the server end it receives a task and answers it.
//
// The server end trusts nothing the client sends: it stores only the members
// the task's operator uses, keeps every path below the mount path, the
// application folder and the user's root, and answers every refusal, so that
// a refused client never waits for an answer that does not come.
class RUXO_2_0_0_EXPORT RuxoHandler2_0_0 : public RuxoBase
{
  Q_OBJECT

public:
  RuxoHandler2_0_0();
  ~RuxoHandler2_0_0() override;

  QString getKey() override;
  QString getLastError() override;
  bool clearParam() override;
  bool setParam(QString key, QString value) override;
  bool setParams(QMap<QString, QString> params) override;
  bool process() override;
  bool pause() override;
  bool cancel() override;

  // How long a receiving end waits for a temporary file that another transfer
  // still writes (see RuxoTmpLock): longer than the transport takes to give up
  // a silent peer (about 46 s of growing expiration intervals).
  static constexpr int TmpLockTimeoutMs = 60000;
  // How long the peer of a server session holding a temporary file must have
  // sent nothing before a new session of the same user closes it: a live
  // sender is never that quiet in the middle of a transfer.
  static constexpr int TmpLockSilentMs = 5000;

protected:
  bool request() override;
  bool uploadRequest() override;
  bool downloadRequest() override;
  bool listRequest() override;
  bool createDirRequest() override;
  bool respond() override;
  bool uploadRespond() override;
  bool downloadRespond() override;
  bool listRespond() override;
  bool createDirRespond() override;

private:
  bool createStream(QString& path, int openMode);
  bool destroyStream();
  std::fstream* getStream();
  void setStream(std::fstream* stream);
  QString getStatus();
  void setStatus(const QString& status);
  QString getAppPath(const QString& appKey);
  void transfer();

  // Throws "status" when a pause or cancel has arrived.
  void checkStatus();
  bool stop(const QString& status);
  // Copies the end and its socket where pause and cancel, on other threads,
  // read them under the lock.
  void mirrorEndPoint();
  // Server end: answers TaskParam with a refusal.
  bool refuse(const QString& operation, const QString& errorType,
              const QMap<QString, QString>& extra = QMap<QString, QString>());
  // Server end: mount path, application folder and the user's root joined,
  // each checked to stay below the one before; an empty string after a
  // refusal was sent.
  QString userFolder(const QString& operation, const QString& appKey);
  // Server end: the user's folder and the path the task names below it, the
  // folder relative or the file fileName in it; false after a refusal was sent.
  bool userFolderPath(const QString& operation, const QString& relative, QString& folder, QString& path);
  bool userFilePath(const QString& operation, const QString& relative, const QString& fileName, QString& folder,
                    QString& path);
  bool clientTaskParams(const QString& operation, const QStringList& keys, QMap<QString, QString>& task);
  // Client end of upload and download: the two progress counters the caller
  // handed in, the task's members named by keys, and the checks of verify
  // mode and file name (which may come from a server's listing and must not
  // lead out of its folder).
  bool clientTransferStart(const QString& operation, const QStringList& keys, QMap<QString, QString>& task,
                           qint64*& total, qint64*& done);
  // The caller's client reads the two counters from its monitor thread while
  // the transfer runs: each is one 64-bit word, written whole.
  static void storeProgress(qint64* counter, qint64 value) { __atomic_store_n(counter, value, __ATOMIC_RELAXED); }
  bool sendTaskParamAck(const QString& operation, const QMap<QString, QString>& ack);
  // Client end: sends TaskParam and reads the server's TaskParamAck into ack.
  bool exchangeTaskParam(const QString& operation, const QMap<QString, QString>& task, QMap<QString, QString>& ack);
  // Client end of list and createDir: sends the members named by keys and
  // reads the answer; true when the server accepted the task.
  bool sendTask(const QString& operation, const QStringList& keys);
  // The sending end of a transfer (upload's client, download's server): sends
  // path from position up to size over the socket named by socketKey, keeping
  // position up to date, then waits for the receiving end's verdict.
  bool sendFile(const QString& operation, const QString& socketKey, QString path, int64_t& position, qint64 size,
                const QString& verify);
  // The receiving end of a transfer (upload's server, download's client):
  // appends what arrives up to fileSize to tmpFile, which holds position bytes,
  // checks it against the sender's verify value, gives it fileMode and moves
  // it over target.
  bool receiveFile(const QString& operation, const QString& socketKey, const QString& target, QString tmpFile,
                   int64_t& position, qint64 fileSize, const QString& verify, const QString& senderValue, int fileMode,
                   const QString& fileName);
  // Waits for the temporary file's lock (RuxoTmpLock). At the server end a
  // holder of the same user whose peer went silent is closed first.
  bool lockTmpFile(const QString& operation, const QString& tmpFile);
  void releaseTmpFile();
  static qint64* counter(const QString& address);
  static int modeOf(const QString& text);

  QMutex m_lock; // guards m_stream, m_status, m_endPoint and m_socket
  std::fstream* m_stream = nullptr;
  QString m_status;
  QString m_endPoint;
  int m_socket = -1;
  RuxoTmpLock m_tmpLock; // held by the receiving end from its offset to the end of process
  int m_lingerSocket = -1; // the server socket whose linger is off while m_tmpLock is held
  linger m_savedLinger{};
};

} // namespace RUXO

extern "C" {
RUXO_2_0_0_EXPORT RUXO::RuxoBase* create();
RUXO_2_0_0_EXPORT void destroy(RUXO::RuxoBase* object);
}
