#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The one rule for scenes of one file name: a scene whose file name
// (VNWinPath::FileName) equals a listed scene's is held back, for the
// service names a scene's jobs by its file name and would not tell the two
// scenes' jobs apart. Made from the listed scenes at the start of a drop,
// watch report or restore; the scenes that call lists go in as it lists them.
class VNSceneNames
{
public:
  explicit VNSceneNames(const QStringList& sltListed);

  // The listed scene that holds strScene back: strScene itself when it is
  // listed, else the first listed scene of its file name; empty when none.
  QString Holder(const QString& strScene) const;
  void Add(const QString& strScene);

private:
  QHash<QString, QStringList> m_hshNames; // file name -> listed scenes of that name
};
