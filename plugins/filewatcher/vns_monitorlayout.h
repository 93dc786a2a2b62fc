#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The monitor-folder layout that the tools writing index files and every
// client instance share:
//
//   <monitor folder>/<yyyy_MM_dd[.any]>/_txtIndex/<name>.txt   index file
//                                                  <name>.txt.B busy marker
//                                                  <name>.txt.E end marker
//
// and the reading of an index file into the scene list of its report.
class VNMonitorLayout
{
public:
  enum MarkerFlag : quint8 { BUSY_MARKER = 1, END_MARKER = 2 };

  // Whether a folder name is a date folder: its complete base name is a date
  // written yyyy_MM_dd with a year from 2000 to 2999.
  static bool IsDateFolder(const QString& strName);

  // Appends the absolute path of every index file below strFolder to found,
  // date folders, index folders and files each by name ignoring case; hidden
  // entries and symbolic links are left out. pMarkers, when given, gets for
  // each found file the markers beside it (BUSY_MARKER, END_MARKER), so that
  // a pass needs no further look at the disk per index file. False when
  // strFolder does not exist (both left empty).
  static bool ListIndexFiles(const QString& strFolder, QStringList& found, QVector<quint8>* pMarkers = nullptr);

  // Whether a trimmed index-file line names a scene file.
  static bool IsSceneLine(const QString& strLine) { return strLine.endsWith(QLatin1String("ass")); }

  // The first frame of a scene line: the trailing digits of its complete
  // base name, 0 when there are none or they overflow an int.
  static int FrameStart(const QString& strSceneLine);

  // The frame range text of a report, "start-end" with end = start + count - 1.
  static QString WatchIndexRange(int nStart, int nSceneLines)
  {
    return QStringLiteral("%1-%2").arg(nStart).arg(nStart + nSceneLines - 1);
  }
};
