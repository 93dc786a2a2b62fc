#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// Writes a whole file, creating its folder; false when any of it failed.
inline bool VNWriteFile(const QString& strPath, const QByteArray& data)
{
  QDir().mkpath(QFileInfo(strPath).absolutePath());
  QFile file(strPath);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A whole file's bytes; missing when it cannot be read.
inline QByteArray VNReadFile(const QString& strPath, const QByteArray& missing = QByteArray())
{
  QFile file(strPath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : missing;
}

// The MD5 of a file's bytes in hex. A file that cannot be read gets a text
// naming it, so two missing files never compare equal.
inline QByteArray VNFileDigest(const QString& strPath)
{
  QFile file(strPath);
  if (!file.open(QIODevice::ReadOnly))
    return "missing " + strPath.toUtf8();
  QCryptographicHash hash(QCryptographicHash::Md5);
  hash.addData(&file);
  return hash.result().toHex();
}
