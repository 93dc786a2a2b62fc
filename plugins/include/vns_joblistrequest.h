#pragma once

#include "vns_global.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

// The fields of a job-list request, as the main window's list and the
// submit workers' searches ask for a page: the conditions and the sort as
// JSON text, the identifier echoed by the answer. A sort is sent when given,
// an empty one too: it clears the order of the list asked before.
inline VNParameters VNJobListRequest(const QString& strUser, const QString& strToken, int nPage, int nPageSize,
                                     const QVariant& varIdentifier, const QVariantMap& mapConditions,
                                     const QVariant& varSort = QVariant())
{
  auto json = [](const QVariantMap& map) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Indented));
  };
  VNParameters parameters{{QStringLiteral("pageSize"), nPageSize},      {QStringLiteral("page"), nPage},
                          {QStringLiteral("username"), strUser},        {QStringLiteral("token"), strToken},
                          {QStringLiteral("identifier"), varIdentifier}, {QStringLiteral("conditions"), json(mapConditions)}};
  if (varSort.isValid())
    parameters.insert(QStringLiteral("sort"), json(varSort.toMap()));
  return parameters;
}
