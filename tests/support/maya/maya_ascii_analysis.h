#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Reads a Maya ASCII scene the way the analyzer script reads one inside
// Maya: the render settings (frame range and step, image size and format,
// renderer, render layers, renderable cameras), the referenced scenes and the
// texture files, those of referenced scenes included. Relative file names are looked up below the project folder,
// then beside the scene. Paths are handed back the Windows way the client
// reads them (through the drive table below the program folder, else on the
// fixed drive Z:), with forward slashes.
//
// The result is the JSON object the submission reads; a scene that is not
// Maya ASCII gets {"error": text} without "application", which the client
// refuses as an invalid scene.
class MayaAsciiAnalysis
{
public:
  // strDriveTable: the drive table file of the program folder the analysis
  // runs for (may not exist).
  MayaAsciiAnalysis(const QString& strScene, const QString& strProject, const QString& strDriveTable);

  QJsonObject Result() const;
  // Empty when the scene was read.
  QString Error() const { return m_strError; }

  // The statements of a Maya ASCII text: words and quoted strings (unquoted,
  // escapes resolved), one list per statement ending in ";". Comment lines
  // ("//") are skipped.
  static QList<QStringList> Statements(const QByteArray& text);

private:
  void Read(const QByteArray& text);
  // Adds the texture files and referenced scenes the statements name (as
  // local paths, each once), then those of the referenced Maya ASCII scenes.
  void CollectFiles(const QList<QStringList>& statements, const QString& strScene, QStringList& textures,
                    QStringList& references, int nDepth) const;
  QString WindowsPath(const QString& strFile) const;
  QString Resolve(const QString& strName) const;

  QString m_strScene;
  QString m_strProject;
  QString m_strError;
  QJsonObject m_result;
};
