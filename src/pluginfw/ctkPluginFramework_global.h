/*
 * Switches the class export macro between building the library and using it, and names the two
 * property maps.
 */
#pragma once

#include <QtCore/qglobal.h>
#include <QHash>
#include <QString>
#include <QVariant>

#if defined(CTK_PLUGINFW_LIBRARY)
#  define CTK_PLUGINFW_EXPORT Q_DECL_EXPORT
#else
#  define CTK_PLUGINFW_EXPORT Q_DECL_IMPORT
#endif

typedef QHash<QString, QVariant> ctkProperties;
typedef QHash<QString, QVariant> ctkDictionary;
