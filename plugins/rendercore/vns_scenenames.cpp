/*
 * Groups the listed scenes by file name, so one lookup finds a clash.
 */
#include "vns_scenenames.h"

#include "vns_winpath.h"

VNSceneNames::VNSceneNames(const QStringList& sltListed)
{
  for (const QString& strScene : sltListed)
    Add(strScene);
}

QString VNSceneNames::Holder(const QString& strScene) const
{
  const auto it = m_hshNames.constFind(VNWinPath::FileName(strScene));
  if (it == m_hshNames.cend())
    return QString();
  // Add creates a list only to append to it, so first() has an element.
  return it->contains(strScene) ? strScene : it->first();
}

void VNSceneNames::Add(const QString& strScene)
{
  m_hshNames[VNWinPath::FileName(strScene)].append(strScene);
}
