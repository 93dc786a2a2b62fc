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

// Where a file is downloaded before it takes its target's name: a hidden
// folder beside the target, under the target's own file name (a transfer
// may take the remote name from it). Each download side (a program folder
// on a machine) has a folder of its own there: two clients of one account
// may deliver into one shared output folder, and one must never rename into
// place a file the other still writes. The side's folder stays the same
// from one run to the next, so an interrupted file goes on from its part.
// A retry of a transfer that never reported gets a folder of its own,
// nAttempt, so the two never share a file.
QString PartialPath(const QString& strTarget, int nAttempt = 0);
// True when this install holds a part of strTarget (the part itself or the
// RUXO transfer's temporary file of it), in any of its sides, of any
// attempt, or in the previous version's ".partial/NAME": attempts are not
// saved, so a run cannot know which one a killed run left.
bool PartialExists(const QString& strTarget);
// The parts of strTarget this install left outside PartialPath(strTarget):
// other attempts, other sides of its own and the previous version's layout.
QStringList OtherParts(const QString& strTarget);
// Moves the largest of OtherParts (with its companions) to PartialPath when
// that holds nothing yet, and removes the others: a part of this install
// is continued (when its server file is still the same) or goes.
void AdoptOtherParts(const QString& strTarget);
// Removes this install's side folders below the folder of strTarget that
// hold nothing, and ".partial" when nothing else is left in it; companions
// whose part is gone go first. Only while no transfer writes there.
void RemoveEmptyPartialFolders(const QString& strTargetFolder);

// The folder name earlier versions gave the side of strProgramFolder on the
// host strHost: the host's name and a digest of the machine, the host and
// the folder.
QString SideName(const QString& strProgramFolder, const QString& strHost);
// The side of strProgramFolder on this machine: the name its first run gave
// it (SideName with the host name of then), kept in the program folder's
// Data/partialside.ini, so that a new host name or a move of the program
// folder keeps the side and its parts. A copy of the program folder, while
// the original is still there, is a side of its own.
QString PartialSide(const QString& strProgramFolder);
QString PartialSide(const QString& strProgramFolder, const QString& strHost);
// True when strSide names a side of strProgramFolder: its own, or the one
// earlier versions made for it under another host name.
bool OwnSide(const QString& strProgramFolder, const QString& strSide);
// The program folder whose side the partial paths use: the render core's,
// unless one was set.
QString ProgramFolder();
void SetProgramFolder(const QString& strProgramFolder);

// strTarget moved from below strOldFolder to below strNewFolder; a relative
// target (made while no output folder was set) goes below strNewFolder.
// Unchanged when it lies below neither.
QString Rebased(const QString& strOldFolder, const QString& strNewFolder, const QString& strTarget);

// True when strTarget, with links resolved as far as it exists, lies below
// strFolder resolved the same way.
bool IsInside(const QString& strFolder, const QString& strTarget);

} // namespace VNDownloadPaths
