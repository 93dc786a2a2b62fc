#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkReply;
struct z_stream_s;

// Reads a reply's body as it arrives and holds it to a byte bound. The
// request asks for a compressed answer itself, so the network layer hands
// the body over as it came and the bound counts the inflated bytes while
// they are made: left to the network layer, each read is inflated whole
// first, and a small compressed reply can grow to gigabytes before any
// bound sees it.
class VNReplyBody : public QObject
{
  Q_OBJECT

public:
  // Parented to the reply; the reply is aborted, with "toolarge" set, as
  // soon as the body grows beyond nMaxBytes.
  VNReplyBody(QNetworkReply* reply, qint64 nMaxBytes);
  ~VNReplyBody() override;

  // The encodings such a request announces that it accepts.
  static QByteArray AcceptedEncodings();

  // The whole body once the reply finished; empty with an error when its
  // encoding could not be read.
  QByteArray Take(QString* pError);

private:
  void Read();
  void Append(const char* pData, qint64 nSize);
  bool Inflate(const QByteArray& input);
  bool NextMember();
  bool StartInflating(bool bRaw);
  void EndInflating();
  void Fail(const QString& strError);

  QNetworkReply* m_pReply = nullptr;
  const qint64 m_nMaxBytes;
  QByteArray m_body;
  QString m_strError;
  enum class Coding { Unknown, Plain, Gzip, Deflate };
  Coding m_coding = Coding::Unknown;
  z_stream_s* m_pStream = nullptr;
  bool m_bTriedRaw = false;
  // What a "deflate" body held until it made its first byte: read again
  // from its start when it turns out to have no header.
  QByteArray m_head;
  bool m_bEnded = false;
  bool m_bTrailing = false; // behind the last member, nothing more is body
  int m_nMembers = 0;       // gzip members ended
  qint64 m_nInflated = 0;
  qint64 m_nMemberInflated = 0;
};
