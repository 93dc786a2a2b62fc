#pragma once

#include <QString>
#include <QStringList>

// The partial side of a download: where a file is written before it takes
// its target's name, which of those parts belong to this install, and the
// side (a program folder on a machine) that owns them.
namespace VNDownloadPaths {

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

} // namespace VNDownloadPaths
