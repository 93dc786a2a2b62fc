#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// Seeds the path layer's drive table FILE with drive C: on the folder
// DRIVE_C; the folder holding the table is made when missing.
inline bool VNWriteDriveTable(const QString& strFile, const QString& strDriveC)
{
  QFile table(strFile);
  return QDir().mkpath(QFileInfo(strFile).absolutePath()) && table.open(QIODevice::WriteOnly) &&
         table.write("[drives]\nC=" + strDriveC.toUtf8() + "\n") > 0;
}
