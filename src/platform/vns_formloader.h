#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <QUiLoader>

// A form loader for forms that use Qt's own widgets only. A new QUiLoader
// loads every custom widget plugin of each library path's "designer" folder,
// and some of those bring whole web and QML engines into the process, a good
// part of a program's start: made while no library path is set, it loads
// none. The paths are put back right after.
inline QUiLoader* VNNewFormLoader(QObject* parent = nullptr)
{
  const QStringList paths = QCoreApplication::libraryPaths();
  QCoreApplication::setLibraryPaths(QStringList());
  auto* loader = new QUiLoader(parent);
  QCoreApplication::setLibraryPaths(paths);
  return loader;
}
