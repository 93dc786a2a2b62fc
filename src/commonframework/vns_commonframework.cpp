/*
 * Computes a file's MD5 checksum as hex text, and seals or opens short texts with a key kept on
 * this machine. Sealing XORs the text with a stream made from the key and a fresh nonce, then
 * appends a tag over nonce and cipher. Opening checks that tag before it decrypts. Both directions
 * read the same key file, so texts sealed under a lost or replaced key no longer open.
 */
#include "vns_commonframework.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr int KEY_SIZE = 32;
constexpr int NONCE_SIZE = 16;
constexpr int TAG_SIZE = 16;
const char PROTECTED_PREFIX[] = "v1:";

QString keyFilePath()
{
  const QString configRoot = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return configRoot + QStringLiteral("/varnelsoft/client.key");
}

// The machine-local key that protects remembered passwords, made on first use
// and readable by its owner only.
QByteArray machineKey()
{
  // Keeps two threads from each making a key on first use, where the later file would replace the
  // earlier.
  static QMutex lock;
  QMutexLocker locker(&lock);
  const QString path = keyFilePath();
  QFile existing(path);
  if (existing.open(QIODevice::ReadOnly)) {
    // Asking for one byte more than a key exposes a file that is too long: it gives 33 bytes and
    // is replaced, as a short one is.
    const QByteArray key = existing.read(KEY_SIZE + 1);
    if (key.size() == KEY_SIZE)
      return key;
  }
  QByteArray key(KEY_SIZE, '\0');
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), KEY_SIZE / 4);
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return QByteArray();
  // Set before the key is written, so its bytes are never in a file with wider permissions.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(key);
  if (!file.commit())
    return QByteArray();
  return key;
}

// SHA-256 in counter mode as the key stream.
QByteArray keyStream(const QByteArray& key, const QByteArray& nonce, int length)
{
  QByteArray stream;
  // Each block adds 32 bytes: a 40-byte text takes two blocks, and the last 24 bytes are cut off.
  for (quint32 block = 0; stream.size() < length; ++block) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(key);
    hash.addData(nonce);
    const char counter[4] = {char(block >> 24), char(block >> 16), char(block >> 8), char(block)};
    hash.addData(counter, 4);
    stream += hash.result();
  }
  stream.truncate(length);
  return stream;
}

QByteArray xorWith(const QByteArray& data, const QByteArray& stream)
{
  QByteArray out(data);
  for (int i = 0; i < out.size(); ++i)
    out[i] = char(out.at(i) ^ stream.at(i));
  return out;
}

QByteArray tagOf(const QByteArray& key, const QByteArray& nonceAndCipher)
{
  return QMessageAuthenticationCode::hash(nonceAndCipher, key, QCryptographicHash::Sha256).left(TAG_SIZE);
}

} // namespace

QString VNCommonFramework::GenerateChecksum(const QString& strFilePath)
{
  QFile file(strFilePath);
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  QCryptographicHash hash(QCryptographicHash::Md5);
  if (!hash.addData(&file))
    return QString();
  return QString::fromLatin1(hash.result().toHex());
}

// TYPE 1 seals DETAIL and TYPE 2 opens it. RESULT is emptied first, so a failure (-1) leaves no
// old value there.
int VNCommonFramework::ProcessString(QVariantHash* pRecord)
{
  if (!pRecord)
    return -1;
  const int nType = pRecord->value(QStringLiteral("TYPE")).toInt();
  const QString strDetail = pRecord->value(QStringLiteral("DETAIL")).toString();
  pRecord->insert(QStringLiteral("RESULT"), QString());
  // An empty text succeeds both ways with an empty RESULT, and no key is read or made.
  if (strDetail.isEmpty())
    return nType == 1 || nType == 2 ? 0 : -1;

  const QByteArray key = machineKey();
  if (key.isEmpty())
    return -1;

  if (nType == 1) {
    QByteArray nonce(NONCE_SIZE, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), NONCE_SIZE / 4);
    const QByteArray plain = strDetail.toUtf8();
    const QByteArray body = nonce + xorWith(plain, keyStream(key, nonce, plain.size()));
    const QByteArray sealed = body + tagOf(key, body);
    pRecord->insert(QStringLiteral("RESULT"),
                    QLatin1String(PROTECTED_PREFIX) + QString::fromLatin1(sealed.toBase64()));
    return 0;
  }
  if (nType == 2) {
    if (!strDetail.startsWith(QLatin1String(PROTECTED_PREFIX)))
      return -1;
    // The array's size counts its closing null: 4 - 1 skips the three prefix characters.
    const QByteArray sealed =
        QByteArray::fromBase64(strDetail.mid(int(sizeof(PROTECTED_PREFIX)) - 1).toLatin1());
    // Nonce and tag alone take 32 bytes; a shorter input cannot be split into its parts.
    if (sealed.size() < NONCE_SIZE + TAG_SIZE)
      return -1;
    const QByteArray body = sealed.left(sealed.size() - TAG_SIZE);
    if (tagOf(key, body) != sealed.right(TAG_SIZE))
      return -1; // made on another machine, or altered
    const QByteArray nonce = body.left(NONCE_SIZE);
    const QByteArray cipher = body.mid(NONCE_SIZE);
    pRecord->insert(QStringLiteral("RESULT"),
                    QString::fromUtf8(xorWith(cipher, keyStream(key, nonce, cipher.size()))));
    return 0;
  }
  return -1;
}
