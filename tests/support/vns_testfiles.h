#pragma once

#include <QByteArray>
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
