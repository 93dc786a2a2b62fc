#pragma once

#include <QString>

// Where a listed file or a zip lands below the output folder. The service's
// paths and job names are outside input: every part that would climb out of
// the output folder, or is not a plain name, refuses the file with a reason.
namespace VNDownloadPaths {

// Slash, colon, asterisk, question mark, angle brackets, bar, double quote
// and backslash removed, then the first 50 characters.
QString CleanJobName(const QString& strName);

// The service's output folder from the "studio_" part on (or from its first
// "/"); whole when it has no "/".
QString TrimOutput(const QString& strOutput);

// Mode 0 "<number>_<name>", mode 1 "<yyyy-MM-dd>/<name>", else empty.
QString JobSubFolder(int nSubDir, const QString& strDate, const QString& strNumber, const QString& strName);

// "<server>_<user>" as one folder: separators in either become "_".
QString UserFolder(const QString& strServer, const QString& strUser);

// Empty when every "/"-separated part of strPath (empty parts skipped) is a
// plain name, else why not: ".", "..", NUL, CR, LF or a backslash.
QString CheckParts(const QString& strPath);

// The local target of a listed file, or empty with *pError set. strSrcFile
// must lie below the trimmed output. In studio mode the service's own layout
// is kept below the output folder instead of the user and job folders.
QString FileTarget(const QString& strOutputFolder, const QString& strUserFolder, const QString& strJobSubFolder,
                   const QString& strOutput, const QString& strSrcFile, bool bStudio, QString* pError);

// The local target of a zip: its service path without "render_output_zip"
// parts, below the user and job folders.
QString ZipTarget(const QString& strOutputFolder, const QString& strUserFolder, const QString& strJobSubFolder,
                  const QString& strZipPath, QString* pError);

// strTarget moved from below strOldFolder to below strNewFolder; a relative
// target (made while no output folder was set) goes below strNewFolder.
// Unchanged when it lies below neither.
QString Rebased(const QString& strOldFolder, const QString& strNewFolder, const QString& strTarget);

// True when strTarget, with links resolved as far as it exists, lies below
// strFolder resolved the same way.
bool IsInside(const QString& strFolder, const QString& strTarget);

// What tells the file at strPath from any other: its device, inode, size
// and modification time to the nanosecond, as one text. A rename keeps all
// four; a file written anew, replaced or touched has another. Empty when
// there is no regular file there, or when its file system gives no stable
// identity (no inode numbers, times no finer than a second): such a file is
// never taken for one a download delivered.
QString FileIdentity(const QString& strPath);

} // namespace VNDownloadPaths
