#pragma once

#include <QString>
#include <QStringList>

// Which local files a scene may take along, by where they really are (every
// link on the way resolved): nothing at or below the program folder, the
// system's own folders or a hidden folder of the home. A file an analysis
// or an image list names is the user's own anywhere else; a folder is taken
// whole, and an Arnold scene file's reference followed, only within the
// scene's project: the project folders of the settings and of the analysis,
// the folder of each scene file and the folder above it, and the drive
// table's folders. A folder among those that is a file-system root, the
// home, the program folder or above them does not count, but files right
// beside a scene still do.
class VNSceneFolders
{
public:
  // The program folder (the home is read with it); then the project folders
  // (either path form, empty ones passed over) and the scene files whose
  // folders count as the scene's project.
  void SetProgramFolder(const QString& strFolder);
  void Collect(const QStringList& sltProjectFolders, const QStringList& sltSceneFiles);

  // Why a path, by its real location, is never read for a scene; empty
  // when it may be.
  QString ForbiddenReason(const QString& strReal) const;
  // A root, the home, the program folder or a folder above them.
  bool RefusedFolder(const QString& strCanonical) const;
  // Whether a file or (bFolder) a folder to expand, by its real path, lies
  // in the scene's project.
  bool InProject(const QString& strReal, bool bFolder) const;
  // A folder whose files count only because a scene lies right in it.
  bool BesideOnly(const QString& strFolderReal) const { return m_sltBesideOnly.contains(strFolderReal); }
  // Why an existing local file is not taken for the scene; empty when it
  // is (also for a path that does not exist: that one is missing).
  QString Refusal(const QString& strLocal) const;

  // The real path, or the cleaned one of a path that does not exist.
  static QString Canonical(const QString& strPath);
  // Whether strPath is strFolder or lies below it.
  static bool AtOrBelow(const QString& strPath, const QString& strFolder);

private:
  QString m_strHome;        // canonical
  QString m_strProgramReal; // canonical
  QStringList m_sltProjectRoots; // canonical; everything below them counts
  QStringList m_sltBesideOnly;   // canonical; only the files right in them count
};
