#pragma once

#include "ruxo_base_global.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

namespace RUXO {

// Base of every RUXO protocol handler: its parameter maps, the control
// messages the two ends of a session exchange over one UDT connection, the
// log line format and the file helpers the handlers share.
//
// A control message is a 24-byte header, the message type and the payload
// length as twelve zero-padded decimal digits each, followed by the payload:
// the UTF-8 text of a compact JSON object of strings.
class RUXO_BASE_EXPORT RuxoBase : public QObject
{
  Q_OBJECT

public:
  // Far above any real listing batch (101 long paths are a few hundred
  // kilobytes); the length field would otherwise let a peer ask for almost a
  // terabyte.
  static constexpr qint64 MaxPayloadLength = 16 * 1024 * 1024;
  // Every other message is a handful of short members: an introduction or a
  // task of a peer that is not yet known to be one of ours stays small.
  static constexpr qint64 MaxSmallPayloadLength = 64 * 1024;
  // The largest payload a receiver of the given message type accepts.
  static qint64 maxPayloadLength(int type);

  // How long a client end waits for each message its peer owes it (the
  // answers to its introduction and to its task, the verdicts after a file,
  // the batches of a listing) unless it is told otherwise. A server that is
  // connected but no longer answers would otherwise hold the request, and
  // its place in the queue, for good. It lies beyond the slowest answer a
  // server gives (the MD5 of a very large file before a download's answer, a
  // listing of a huge folder), so that only a peer that has stopped
  // answering reaches it.
  static constexpr int DefaultReplyTimeoutMs = 10 * 60 * 1000;
  // What getLastError gives when the time ran out.
  static constexpr const char* ReplyTimeoutError = "ReplyTimeout";
  // The time a setting of timeoutMs gives: itself, or the default for 0 or less.
  static int replyTimeoutMs(int timeoutMs);
  // Bounds each wait for the peer's messages on the socket to
  // replyTimeoutMs(timeoutMs). False when the socket does not take it.
  static bool setReplyTimeout(int socket, int timeoutMs);
  // Whether the last message receive (recv) of the calling thread failed
  // because the answer did not come in time; false after one that succeeded
  // or failed for another reason.
  static bool replyTimedOut();

  explicit RuxoBase(QObject* parent = nullptr);
  ~RuxoBase() override;

  virtual QString getKey();
  virtual QString getLastError();
  virtual bool clearParam();
  virtual bool setParam(QString key, QString value);
  virtual bool setParams(QMap<QString, QString> params);
  virtual QString getParam(const QString& key, const QString& defaultValue);
  virtual bool getParams(QMap<QString, QString>& out);
  virtual bool getParams(QStringList keys, QMap<QString, QString>& out);
  virtual bool process() = 0;
  virtual bool pause() = 0;
  virtual bool cancel() = 0;

  static bool send(int socket, int type, const QString& payload);
  static bool recv(int socket, int type, QString& payload);
  static QString serializeParam(QMap<QString, QString> params);
  static QMap<QString, QString> unSerializeParam(QString text);
  static void log(QString file, QString level, QString text);

  static QString pathJoin(const QString& a, const QString& b);
  static bool removeFile(QString& path);
  static bool mkdir(QString& path);
  static bool exist(QString& path);
  static bool chmod(const QString& path, int mode);
  static bool chown(const QString& path, int owner, int group);
  static bool chmodRecursively(const QString& root, const QString& path, int mode);
  static bool chownRecusively(const QString& root, const QString& path, int owner, int group);

  // The verification value of a file, telling a file that cannot be read
  // (false) apart from a value whose text is empty: the MD5 text stops at the
  // digest's first zero byte, so one file in 256 has an empty value.
  // Mode "false" gives true and an empty value; an unknown mode gives false.
  static bool fileVerifyValue(const QString& path, const QString& mode, QString& value);
  // "false", "fileattr", "true" or "md5".
  static bool isVerifyMode(const QString& mode);
  // Whether a path part that a peer sent names nothing outside the folder it
  // is joined to: no "." or ".." among its names, with either separator, and
  // no control character (see hasControlCharacter).
  static bool isSafeRelative(const QString& part);
  // Whether text holds a character below 0x20. The system calls a path goes
  // to end a name at a zero byte, so "..\0x" would be ".." to them and
  // "f.bin\0" a name no check saw; no name of ours holds the others either.
  static bool hasControlCharacter(const QString& text);
  // Whether path lies below base (or is base, with allowEqual), comparing
  // names: both are taken as they are, after pathJoin.
  static bool isBelow(const QString& base, const QString& path, bool allowEqual);

Q_SIGNALS:
  void sigCC(QMap<QString, QString> params);
  void sigList(QMap<QString, QString> content);

protected:
  virtual bool send(int type, const QString& payload);
  virtual bool recv(int type, QString& payload);
  virtual void log(QString level, QString text);
  virtual bool request() = 0;
  virtual bool uploadRequest() = 0;
  virtual bool downloadRequest() = 0;
  virtual bool listRequest() = 0;
  virtual bool createDirRequest() = 0;
  virtual bool respond() = 0;
  virtual bool uploadRespond() = 0;
  virtual bool downloadRespond() = 0;
  virtual bool listRespond() = 0;
  virtual bool createDirRespond() = 0;
  virtual bool setParamInner(QString key, QString value);
  virtual QString getParamInner(QString key, QString defaultValue);
  virtual QString getFileVerifyValue(QString& path, QString mode);
  virtual QString generateTmpFilePath(QString& path);

  // A handler's constructor names the parameters it holds, each empty.
  void registerParams(const QStringList& keys);

private:
  int localSocket();

  QMap<QString, QString> m_params;
  QMap<QString, QString> m_innerParams;
};

} // namespace RUXO

extern "C" {
RUXO_BASE_EXPORT RUXO::RuxoBase* create();
RUXO_BASE_EXPORT void destroy(RUXO::RuxoBase* object);
}
