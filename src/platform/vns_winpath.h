#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// Scenes, their textures and the watch folders' index files name files the
// Windows way: "C:\proj\a.mb", or "\\farm\share\a.mb" on a file server. Here
// they are files of this machine. This layer is the one place that turns one
// form into the other:
//
// - The drive table ("Data/drives.ini" below the program folder) maps drive
//   letters and file-server hosts to local folders:
//       [drives]
//       C=/srv/projects
//       [hosts]
//       farm=/mnt/farm
//       farm/textures=/mnt/tex      (a share of its own; longest match wins)
//   Letters and host names match without regard to case, as on Windows.
// - A local path that no drive or host covers is shown on the fixed drive Z:,
//   rooted at "/": /home/ann/a.mb is Z:\home\ann\a.mb. Its remote path (the
//   Windows path without its drive) is then the local path itself.
// - "//host/..." is the same as "\\host\...".
// - ".." is resolved; a path that climbs above its drive or share names no
//   file (Local() is empty, Escapes() is true).
//
// Text rules that cut drive letters and server names off a path work on
// Windows(); file tests go through Local() (or the helpers below).
class VNWinPath
{
public:
  // The drive table in use: the one set with SetTableFile, else the file
  // that VNS_DRIVES_FILE names, else "Data/drives.ini" beside the program.
  // The table is read again when the file changes.
  static QString TableFile();
  static void SetTableFile(const QString& strFile);

  static QString FixedDrive() { return QStringLiteral("Z:"); }

  // "X:..." (either separator).
  static bool HasDrive(const QString& strPath);
  // "\\host..." or "//host...".
  static bool IsNetworkPath(const QString& strPath);

  // The Windows form, with backslashes and ".." resolved; a relative path
  // only gets backslashes.
  static QString Windows(const QString& strPath);
  // The local file a path of either form names; empty for an unknown drive
  // or host and for a path that climbs above its drive or share.
  static QString Local(const QString& strPath);
  // True when ".." takes the path above its drive, share or "/".
  static bool Escapes(const QString& strPath);
  // The local folders the table maps drives and hosts to (the fixed drive
  // not among them), cleaned, each once.
  static QStringList TableFolders();

  // File tests through the table.
  static QFileInfo Info(const QString& strPath);
  static bool Exists(const QString& strPath);
  static bool IsFile(const QString& strPath);
  static bool IsDir(const QString& strPath);
  static qint64 Size(const QString& strPath);
  static QDateTime LastModified(const QString& strPath);
  // The last element of either form ("a.mb" of "C:\proj\a.mb").
  static QString FileName(const QString& strPath);
};
