#include "vns_scenefolders.h"

#include "vns_winpath.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Folders of the system itself: nothing a scene needs lives there, and much
// that must not leave the machine does. Below /var only the temporary
// folder, and below /run only removable media and the desktop's shares,
// are the user's.
const char* const SYSTEM_FOLDERS[] = {"/etc", "/usr", "/proc", "/sys", "/dev", "/boot", "/root", "/var", "/run"};

bool UsersPartOfSystemFolder(const QString& strReal)
{
  static const QRegularExpression share(QStringLiteral("^/run/user/\\d+/gvfs(/|$)"));
  return VNSceneFolders::AtOrBelow(strReal, QStringLiteral("/var/tmp")) ||
         VNSceneFolders::AtOrBelow(strReal, QStringLiteral("/run/media")) || share.match(strReal).hasMatch();
}

} // namespace

QString VNSceneFolders::Canonical(const QString& strPath)
{
  const QString strReal = QFileInfo(strPath).canonicalFilePath();
  return strReal.isEmpty() ? QDir::cleanPath(strPath) : strReal;
}

bool VNSceneFolders::AtOrBelow(const QString& strPath, const QString& strFolder)
{
  if (strFolder.isEmpty())
    return false;
  if (strFolder == QLatin1String("/"))
    return true;
  return strPath == strFolder ||
         (strPath.startsWith(strFolder) && strPath.at(strFolder.size()) == QLatin1Char('/'));
}

void VNSceneFolders::SetProgramFolder(const QString& strFolder)
{
  m_strProgramReal = Canonical(strFolder);
  m_strHome = Canonical(QDir::homePath());
}

QString VNSceneFolders::ForbiddenReason(const QString& strReal) const
{
  if (AtOrBelow(strReal, m_strProgramReal))
    return QStringLiteral("the program folder is not read");
  for (const char* pFolder : SYSTEM_FOLDERS) {
    // The superuser's home is the user's own, but for its hidden folders.
    if (AtOrBelow(strReal, QLatin1String(pFolder)) && !UsersPartOfSystemFolder(strReal) &&
        !(qstrcmp(pFolder, "/root") == 0 && m_strHome == QLatin1String("/root")))
      return QStringLiteral("a system folder is not read");
  }
  if (!m_strHome.isEmpty() && m_strHome != QLatin1String("/") &&
      strReal.startsWith(m_strHome + QStringLiteral("/.")))
    return QStringLiteral("a hidden folder of the home is not read");
  return QString();
}

bool VNSceneFolders::RefusedFolder(const QString& strCanonical) const
{
  if (strCanonical == QLatin1String("/") || QFileInfo(strCanonical).isRoot())
    return true;
  const QString strFolder = strCanonical + QLatin1Char('/');
  for (const QString& strKept : {m_strHome, m_strProgramReal}) {
    if (!strKept.isEmpty() && (strKept == strCanonical || strKept.startsWith(strFolder)))
      return true;
  }
  return false;
}

void VNSceneFolders::Collect(const QStringList& sltProjectFolders, const QStringList& sltSceneFiles)
{
  m_sltProjectRoots.clear();
  m_sltBesideOnly.clear();
  // A folder too wide to stand for a project (a root, the home, the program
  // folder or above them) would let a scene take anything of the user.
  auto addRoot = [this](const QString& strFolder) {
    const QString strReal = Canonical(strFolder);
    if (strReal.isEmpty() || RefusedFolder(strReal) || !ForbiddenReason(strReal).isEmpty())
      return false;
    if (!m_sltProjectRoots.contains(strReal))
      m_sltProjectRoots.append(strReal);
    return true;
  };
  for (const QString& strProjectFolder : sltProjectFolders) {
    if (strProjectFolder.isEmpty())
      continue;
    const QString strLocal = VNWinPath::Local(strProjectFolder);
    if (strLocal.startsWith(QLatin1Char('/')))
      addRoot(strLocal);
  }
  for (const QString& strFolder : VNWinPath::TableFolders())
    addRoot(strFolder);
  for (const QString& strScene : sltSceneFiles) {
    const QString strLocal = VNWinPath::Local(strScene);
    if (strLocal.isEmpty())
      continue;
    const QString strFolder = Canonical(QFileInfo(strLocal).absolutePath());
    if (!addRoot(strFolder)) {
      // What is kept right beside the scene still goes with it.
      if (ForbiddenReason(strFolder).isEmpty() && !m_sltBesideOnly.contains(strFolder))
        m_sltBesideOnly.append(strFolder);
      continue;
    }
    addRoot(QFileInfo(strFolder).path());
  }
}

bool VNSceneFolders::InProject(const QString& strReal, bool bFolder) const
{
  for (const QString& strRoot : m_sltProjectRoots) {
    if (AtOrBelow(strReal, strRoot))
      return true;
  }
  return !bFolder && m_sltBesideOnly.contains(QFileInfo(strReal).path());
}

QString VNSceneFolders::Refusal(const QString& strLocal) const
{
  const QString strReal = QFileInfo(strLocal).canonicalFilePath();
  if (strReal.isEmpty())
    return QString();
  const QString strWhy = ForbiddenReason(strReal);
  if (!strWhy.isEmpty())
    return strWhy;
  // A file is the user's own wherever it lies; a folder is taken whole only
  // within the scene's project.
  if (QFileInfo(strReal).isDir() && !InProject(strReal, true))
    return QStringLiteral("outside the scene's project and the drive folders");
  return QString();
}
