#pragma once

#include "vns_settingsinterface.h"

#include <QFileSystemWatcher>
#include <QMap>
#include <QRecursiveMutex>
#include <QSet>

class QSettings;
class QTimer;

// Integer handles on INI files and registry locations. One handle per path,
// shared by every caller and closed when the last caller that opened it
// releases it; the service itself ends at the last user's Uninit (each Init
// is one user) or when its plugin stops. Watched INI files announce content
// changes.
// Writes are saved together a short delay after the first of them, one
// rewrite per changed file and one SettingsUpdated() for all of them: a
// sign-in or an Apply writes and reads dozens of keys, in passes a network
// reply apart, and every announcement reloads every plugin. What waits is
// saved at once when a handle closes, the service ends or the
// application quits, and when a read finds the file changed on disk. A save
// that fails (a full disk, a file or folder not writable) is tried again by
// the service itself, sooner first and then less often, until it succeeds:
// a write that was once made never waits for another write or a quit to
// reach the disk.
class VNSettings : public VNSettingsInterface
{
  Q_OBJECT
  Q_INTERFACES(VNSettingsInterface VNBaseInterface)

public:
  // What a settings file was at a sync: size, time in nanoseconds, inode.
  struct Stamp {
    qint64 nSize = -1;
    qint64 nTimeNs = -1;
    qint64 nInode = -1;
    bool operator==(const Stamp& other) const
    {
      return nSize == other.nSize && nTimeNs == other.nTimeNs && nInode == other.nInode;
    }
  };

  VNSettings();
  ~VNSettings() override;

  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;

  int GetValue(QVariant& varValue, const QVariant& varHandle, const QString& strKey) override;
  int SetValue(const QVariant& varHandle, const QString& strKey, const QVariant& varValue) override;
  int RemoveValue(const QVariant& varHandle, const QString& strKey) override;
  int GetGroup(QVariantHash& hshValues, const QVariant& varHandle, const QString& strGroup) override;
  int GetChildGroups(QStringList& sltGroups, const QVariant& varHandle) override;
  int GetRegistryValue32(QVariant& varValue, const QString& strPath) override;
  int GetRegistryValue64(QVariant& varValue, const QString& strPath) override;
  int SetRegistryValue(const QString& strPath, const QVariant& varValue) override;
  int SetValues(const QVariant& varHandle, const QVariantMap& mapValues) override;
  int GetExactValue(QVariant& varValue, const QVariant& varHandle, const QString& strKey) override;
  int SetExactValues(const QVariant& varHandle, const QVariantMap& mapValues) override;
  int RemoveExactValues(const QVariant& varHandle, const QStringList& sltKeys) override;
  // Writes the handle's file now rather than after the usual short delay:
  // for a change that a kill of the process right after it must not lose.
  // Any thread.
  Q_INVOKABLE int Save(const QVariant& varHandle);
  // The files whose writes wait because their last save failed (and are
  // tried again), by path: what a quit now would not keep. With bSaveFirst
  // what waits is tried at once, so that a write made just before counts.
  // Any thread.
  Q_INVOKABLE QStringList UnsavedFiles(bool bSaveFirst);

public slots:
  void TriggerFileChanged(QString strPath);

private slots:
  void FlushPending();
  void RetryFailed();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  enum ConfigType { CONFIG_REGISTRY = 0, CONFIG_INI = 1 };

  // Checks shared by the value operations: -3, -4, -8 in that order.
  int CheckHandle(const QVariant& varHandle, const QString& strKey, QSettings** ppSettings, int* pType) const;
  static QString StoreKey(int nType, const QString& strKey);
  // Closes every handle, saving what waits: the last user's Uninit, or the
  // service's own end.
  void End();
  void CloseHandle(int nHandle);
  void RenewWatch(const QString& strPath, int nAttemptsLeft);
  void WatchPath(const QString& strPath, bool bWatch);
  void MarkDirty(int nHandle);
  // Reads see the handle's unsaved writes without a save: QSettings objects
  // of one file in one process share its pending changes.
  void SyncForRead(int nHandle, QSettings* settings);
  void Sync(int nHandle, QSettings* settings);
  // Saves a handle with unsaved writes; true when a watched file changed.
  bool SaveDirty(int nHandle);
  // Arms the next try of the failed saves, each a longer wait than the last.
  void ScheduleRetry();
  void AnnounceChange();
  // SetValues and SetExactValues: bExact writes each key as spelt, else as
  // the file spells it already.
  int WriteValues(const QVariant& varHandle, const QVariantMap& mapValues, bool bExact);
  // GetValue and GetExactValue, alike.
  int ReadValue(QVariant& varValue, const QVariant& varHandle, const QString& strKey, bool bExact);

  int m_nHandleCounter = -1;
  bool m_bInitialized = false;
  // Inits not yet ended by an Uninit: plugins share the one service.
  int m_nUsers = 0;
  QMap<int, QString> m_paths;
  // Opens of each handle not yet released.
  QMap<int, int> m_opens;
  QMap<int, QSettings*> m_configurations;
  QMap<int, int> m_types;
  QMap<QString, QString> m_checksums;
  // Handles with writes not yet saved, and the file's size and time at the
  // handle's last sync: a change on disk by another writer since (an INI
  // object of a plugin's own, another process) is read in before a read.
  QSet<int> m_dirty;
  QMap<int, Stamp> m_stamps;
  // Handles whose last save failed; their writes wait in m_dirty.
  QSet<int> m_failed;
  // The next try of the failed saves: armed once, its wait doubling from
  // one try to the next up to a bound, and back to the first once nothing
  // has failed.
  QTimer* m_pRetryTimer = nullptr;
  bool m_bRetryScheduled = false;
  int m_nRetryDelayMs = 0;
  bool m_bFlushScheduled = false;
  QTimer* m_pSaveTimer = nullptr;
  bool m_bAnnounceQueued = false;
  int m_nAnnounceRound = 0;
  QFileSystemWatcher m_watcher;
  // Guards the maps and every configuration object: callers come from any thread.
  mutable QRecursiveMutex m_lock;
};
