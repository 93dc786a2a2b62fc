#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// What a test wants the analysis of a scene to find, in "<scene>.json"
// beside the scene; both stand-in analysers read it. An object, empty when
// there is no such file or it holds no JSON object. Its "result" is an
// analysis result: the 3ds Max stand-in answers with it as it is, the
// stand-in Maya lays its keys over what it read in the scene.
inline QJsonObject VNAnalysisFixture(const QString& strScene, bool* pbFound = nullptr)
{
  QFile file(strScene + QStringLiteral(".json"));
  const bool bFound = file.open(QIODevice::ReadOnly);
  if (pbFound)
    *pbFound = bFound;
  return bFound ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}
