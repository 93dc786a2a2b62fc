#pragma once

#include "vns_baseinterface.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The watch-folder service: one monitor worker per monitor folder of the
// signed-in account, each reporting the scenes of a newly found index file
// through fileChangeList (emitted on the worker's thread, so receivers on
// other threads get it queued).
class VNFileWatcherInterface : public QObject, public VNBaseInterface
{
  Q_OBJECT
  Q_INTERFACES(VNBaseInterface)

public:
  using QObject::QObject;

signals:
  // The scene list of one index file (first scene line, every non-empty
  // line, the index file last) and its frame range "start-end".
  // bTakenOver: the index file's busy marker was there and stale, so its
  // owner (another client, or this one before a kill) went silent after
  // taking it, and may have sent its scene already.
  void fileChangeList(QStringList sltFiles, QString strScenseIndex, bool bTakenOver = false);

public slots:
  virtual void AddWatchPaths(QStringList sltPaths) = 0;
  virtual void RemoveWatchPaths(QStringList sltPaths) = 0;
  virtual void CheckMonitor() = 0;
  virtual void RemoveFailedTask(QString strFile) = 0;
  // A report the render core did not take, of which nothing was sent: the
  // busy marker made for it goes, so that the index file comes again as a
  // new one, never as one taken over from a silent owner (a marker taken
  // over stays its first owner's). It is read again at the next scan, or,
  // with bWait, only once SceneLeft names strHolder (any scene when empty).
  virtual void ReleaseIndexFile(QString strFile, bool bWait, QString strHolder) = 0;
  // A scene left the render core's list.
  virtual void SceneLeft(QString strScene) = 0;
};

Q_DECLARE_INTERFACE(VNFileWatcherInterface, "com.vns.filewatcher")
