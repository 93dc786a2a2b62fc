#pragma once

#include "vns_monitoroptions.h"

#include <QAtomicInt>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class QTimer;

// Scans one monitor folder: takes new index files with a busy marker,
// reports the scenes each lists through fileChangeList, keeps its own busy
// markers fresh and takes over index files whose taker went away. Lives on
// a monitor thread of its own; everything but RequestStop runs there.
class VNMonitorWorker : public QObject
{
  Q_OBJECT

public:
  VNMonitorWorker(QString strFolder, int nPeriod, const VNMonitorOptions& options = VNMonitorOptions());
  ~VNMonitorWorker() override;

  // The scan period used for a configured one: a period of 0 or below
  // (nothing configured) would scan whenever the thread is idle.
  static int EffectivePeriod(int nPeriod);

  QString Folder() const { return m_strFolder; }

  // Makes an index file being read end without its report and the queue
  // stop draining, so that the thread can quit soon. Any thread.
  void RequestStop() { m_bStop.storeRelease(1); }

signals:
  // bTakenOver: the index file was taken from a stale busy marker.
  void fileChangeList(QStringList sltFiles, QString strScenseIndex, bool bTakenOver = false);

public slots:
  void CheckTmpFile();
  void SetTmpFile();
  void FileChanged(QString strPath);
  void ParseFile();
  void MonitorInitial();
  void MonitorStart();
  void MonitorQuit();
  // The local task of this index file was removed: stop refreshing its busy
  // marker and forget it, so that it is taken and reported again once the
  // marker is stale. Nothing when this worker does not hold it.
  void RemoveFailedTask(QString strFile);
  // Its report was not taken and nothing of it was sent: the busy marker
  // this worker made goes (one it took over stays), and the index file is
  // read again at the next scan, or with bWait once SceneLeft names
  // strHolder (any scene when empty).
  void ReleaseIndexFile(QString strFile, bool bWait, QString strHolder);
  void SceneLeft(QString strScene);

private:
  enum ReadResult { REPORTED, NOT_TAKEN, SKIPPED };

  void GetFileList(const QString& strFolder);
  void CheckMonitorFiles(const QStringList& found);
  bool IsFileTimeStampLater(const QString& strMarker);
  void AddPending(const QString& strPath);
  void DropMarker(const QString& strMarker);
  void DropInFlight(const QString& strMarker);
  // Takes, reads and reports one index file.
  ReadResult ReadIndexFile(const QString& strPath);
  // pTakenOver: set when the marker was there and stale, not made here.
  bool TakeIndexFile(const QString& strPath, bool* pTakenOver);
  void Drain();
  void Scan();
  void RunDeferred();

  QString m_strFolder;
  int m_nPeriod;
  VNMonitorOptions m_options;

  // The lists keep their order; each set beside a list holds the same paths
  // for lookups, as a folder may hold tens of thousands of index files.
  QStringList m_sltScenes;
  QStringList m_sltFound;
  QStringList m_sltPending;
  QSet<QString> m_pendingSet;
  QStringList m_sltMarkers;
  QSet<QString> m_markerSet;
  QStringList m_sltInFlight;
  QSet<QString> m_inFlightSet;
  // The in-flight markers that were there and stale when taken: another
  // taker's (or this client's before a kill), never removed here.
  QSet<QString> m_takenOverSet;
  // Index files released to wait for a listed scene to leave, and that
  // scene (empty: any); no scan or marker check takes them meanwhile.
  QHash<QString, QString> m_held;
  // The markers beside each found index file at the last listing
  // (VNMonitorLayout::MarkerFlag); a pass looks here, not at the disk.
  QVector<quint8> m_foundMarkers;

  // An index file is being read: its lines let the thread's events run, and
  // a pass or marker check falling due then waits for the report.
  bool m_bReading = false;
  bool m_bPassDue = false;
  bool m_bCheckDue = false;
  QAtomicInt m_bStop;

  QTimer* m_pCheckTimer = nullptr;
  QTimer* m_pMarkerCheckTimer = nullptr;
  QTimer* m_pRefreshTimer = nullptr;
};
