#include "vns_replybody.h"

#include <QNetworkReply>

#include <zlib.h>

namespace {

// Inflated a piece at a time, so that no more than this passes the bound.
const int INFLATE_STEP = 64 * 1024;

} // namespace

VNReplyBody::VNReplyBody(QNetworkReply* reply, qint64 nMaxBytes)
  : QObject(reply)
  , m_pReply(reply)
  , m_nMaxBytes(nMaxBytes)
{
  connect(reply, &QNetworkReply::readyRead, this, &VNReplyBody::Read);
}

VNReplyBody::~VNReplyBody()
{
  EndInflating();
}

QByteArray VNReplyBody::AcceptedEncodings()
{
  return QByteArrayLiteral("gzip, deflate");
}

QByteArray VNReplyBody::Take(QString* pError)
{
  Read();
  // A member begun behind the first that made nothing is no member.
  if (m_strError.isEmpty() && m_pStream && !m_bEnded && (m_nMembers == 0 ? m_nInflated : m_nMemberInflated) > 0)
    m_strError = QStringLiteral("the compressed reply ends early");
  if (!m_strError.isEmpty()) {
    *pError = m_strError;
    return QByteArray();
  }
  QByteArray body;
  body.swap(m_body);
  return body;
}

void VNReplyBody::Read()
{
  if (!m_strError.isEmpty() || m_pReply->property("toolarge").toBool() || !m_pReply->isOpen())
    return;
  if (m_coding == Coding::Unknown) {
    const QByteArray coding = m_pReply->rawHeader("Content-Encoding").trimmed().toLower();
    if (coding == "gzip" || coding == "x-gzip")
      m_coding = Coding::Gzip;
    else if (coding == "deflate")
      m_coding = Coding::Deflate;
    else
      m_coding = Coding::Plain;
    if (m_coding != Coding::Plain && !StartInflating(false))
      return;
  }
  // An error reply's body is not read here: it is neither parsed nor shown.
  for (int nGuard = 0; nGuard < 1000000 && m_pReply->bytesAvailable() > 0; ++nGuard) {
    const QByteArray input = m_pReply->read(INFLATE_STEP);
    if (input.isEmpty())
      break;
    if (m_coding == Coding::Plain)
      Append(input.constData(), input.size());
    else if (!Inflate(input))
      return;
    if (!m_strError.isEmpty() || m_pReply->property("toolarge").toBool())
      return;
  }
}

void VNReplyBody::Append(const char* pData, qint64 nSize)
{
  if (m_body.size() + nSize > m_nMaxBytes) {
    m_body.clear();
    m_body.squeeze();
    m_pReply->setProperty("toolarge", true);
    m_pReply->abort();
    return;
  }
  m_body.append(pData, int(nSize));
}

bool VNReplyBody::StartInflating(bool bRaw)
{
  EndInflating();
  m_pStream = new z_stream{};
  // 32 + 15: a gzip or a zlib header, whichever it is; -15: no header at all,
  // as some servers send "deflate".
  if (inflateInit2(m_pStream, bRaw ? -MAX_WBITS : MAX_WBITS + 32) != Z_OK) {
    delete m_pStream;
    m_pStream = nullptr;
    Fail(QStringLiteral("cannot inflate the reply"));
    return false;
  }
  m_bEnded = false;
  return true;
}

void VNReplyBody::EndInflating()
{
  if (!m_pStream)
    return;
  inflateEnd(m_pStream);
  delete m_pStream;
  m_pStream = nullptr;
}

bool VNReplyBody::NextMember()
{
  if (inflateReset(m_pStream) != Z_OK) {
    Fail(QStringLiteral("cannot inflate the reply"));
    return false;
  }
  m_bEnded = false;
  m_nMemberInflated = 0;
  return true;
}

bool VNReplyBody::Inflate(const QByteArray& input)
{
  // A gzip body may hold several members one after the other, each read
  // whole; behind the end of any other stream nothing is body.
  if (m_bEnded && (m_coding != Coding::Gzip || m_bTrailing))
    return true;
  if (m_bEnded && !NextMember())
    return false;
  if (m_coding == Coding::Deflate && !m_bTriedRaw && m_nInflated == 0)
    m_head += input;
  m_pStream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
  m_pStream->avail_in = uInt(input.size());
  char output[INFLATE_STEP];
  for (int nGuard = 0; nGuard < 1000000; ++nGuard) {
    m_pStream->next_out = reinterpret_cast<Bytef*>(output);
    m_pStream->avail_out = uInt(sizeof(output));
    const int nResult = inflate(m_pStream, Z_NO_FLUSH);
    if (nResult == Z_DATA_ERROR && m_coding == Coding::Deflate && !m_bTriedRaw && m_nInflated == 0) {
      // No zlib header: a bare deflate stream, read again from its first byte.
      m_bTriedRaw = true;
      if (!StartInflating(true))
        return false;
      QByteArray head;
      head.swap(m_head);
      return Inflate(head);
    }
    if (nResult == Z_DATA_ERROR && m_nMembers > 0 && m_nMemberInflated == 0) {
      // What follows the last member is no member.
      m_bEnded = m_bTrailing = true;
      return true;
    }
    if (nResult != Z_OK && nResult != Z_STREAM_END && nResult != Z_BUF_ERROR) {
      Fail(QStringLiteral("the compressed reply is damaged"));
      return false;
    }
    const qint64 nMade = qint64(sizeof(output)) - m_pStream->avail_out;
    m_nInflated += nMade;
    m_nMemberInflated += nMade;
    if (nMade > 0) {
      m_head.clear();
      Append(output, nMade);
      if (m_pReply->property("toolarge").toBool())
        return false;
    }
    if (nResult == Z_STREAM_END) {
      m_bEnded = true;
      ++m_nMembers;
      if (m_coding != Coding::Gzip || m_pStream->avail_in == 0)
        return true;
      if (!NextMember())
        return false;
      continue;
    }
    if (m_pStream->avail_in == 0 && m_pStream->avail_out > 0)
      return true;
    if (nResult == Z_BUF_ERROR)
      return true;
  }
  return true;
}

void VNReplyBody::Fail(const QString& strError)
{
  m_strError = strError;
  m_body.clear();
  EndInflating();
  // The rest of the reply would only pile up unread.
  m_pReply->setProperty("bodyerror", strError);
  m_pReply->abort();
}
