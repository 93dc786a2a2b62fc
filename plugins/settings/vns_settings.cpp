#include "vns_settings.h"

#include "vns_commonframework.h"
#include "vns_inifile.h"
#include "vns_inikey.h"
#include "vns_registry.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QTextCodec>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <sys/stat.h>

namespace {

// A save replaced by rename can leave the path missing for a moment.
constexpr int RENEW_ATTEMPTS = 20;
constexpr int RENEW_INTERVAL_MS = 50;
// The registry read buffer holds 256 UTF-16 characters including the end mark.
constexpr int REGISTRY_TEXT_LIMIT = 255;
// How long the first unsaved write waits for others to be saved with it: a
// sign-in writes at the click, at the reply and at the replies the reply
// brings about, a few milliseconds apart on a fast link.
constexpr int SAVE_DELAY_MS = 50;
// A failed save is tried again after these waits: soon, for a fault that
// passes at once (a file briefly read-only, a disk a moment full), then less
// often, so that a disk that stays full is not rewritten many times a second.
// The bound is also the longest a write waits once the fault is gone.
constexpr int RETRY_FIRST_MS = 200;
constexpr int RETRY_MAX_MS = 5000;

int SaveDelay()
{
  bool bOk = false;
  const int nDelay = qEnvironmentVariableIntValue("VNS_SETTINGS_SAVE_DELAY_MS", &bOk);
  return bOk && nDelay >= 0 ? nDelay : SAVE_DELAY_MS;
}

bool splitRegistryPath(const QString& strPath, QString* pKey, QString* pName)
{
  const int slash = strPath.lastIndexOf(QLatin1Char('\\'));
  if (slash < 0)
    return false;
  *pKey = strPath.left(slash);
  *pName = strPath.mid(slash + 1);
  return true;
}

int readRegistry(VNRegistry::View view, QVariant& varValue, const QString& strPath)
{
  varValue.clear();
  QString key, name, text;
  if (!splitRegistryPath(strPath, &key, &name) || !VNRegistry::ReadValue(view, key, name, &text) ||
      text.size() > REGISTRY_TEXT_LIMIT)
    return VN_RET_FAILED;
  // The registry hands back text up to its first end mark.
  const int end = text.indexOf(QChar(0));
  varValue = end >= 0 ? text.left(end) : text;
  return VN_RET_OK;
}

// QSettings writes these types as their text: equal texts are equal lines.
bool IsTextual(int nType)
{
  switch (nType) {
  case QMetaType::QString:
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Bool:
  case QMetaType::Double:
    return true;
  default:
    return false;
  }
}

// True when writing varValue would leave the stored value as it is. Values
// read from the file come back as text, values written in this run keep
// their type; anything in doubt counts as a change.
bool SameValue(const QVariant& varStored, const QVariant& varValue)
{
  if (varStored.userType() == varValue.userType())
    return varStored == varValue;
  return IsTextual(varStored.userType()) && IsTextual(varValue.userType()) &&
         varStored.toString() == varValue.toString();
}

// Whether the exact calls take strKey: names joined by single slashes, none
// of them empty, none holding a backslash. The settings library reads any
// other key as another one: it drops empty names ("a//b" is "a/b", "/" is
// no name at all, which stands for the whole file), and a backslash in an
// INI file's key stands for a slash. VN_RET_OK, or the refusal's code.
int CheckExactKey(const QString& strKey)
{
  if (strKey.isEmpty())
    return VN_RET_EMPTY_ARGUMENT;
  if (strKey.contains(QLatin1Char('\\')))
    return VN_RET_NOT_SUPPORTED;
  const QVector<QStringRef> names = strKey.splitRef(QLatin1Char('/'));
  for (const QStringRef& name : names) {
    if (name.isEmpty())
      return VN_RET_NOT_SUPPORTED;
  }
  return VN_RET_OK;
}

// Size, modification time in nanoseconds and inode; asked at every read
// while a write waits, so straight from stat rather than through QDateTime.
// A save replaces the file, so a written file always has a new inode.
VNSettings::Stamp FileStamp(const QString& strPath)
{
  struct stat info;
  if (::stat(QFile::encodeName(strPath).constData(), &info) != 0)
    return {-1, -1, -1};
  return {qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          qint64(info.st_ino)};
}

// True when the shared copy of the object's file holds no unsaved write.
// Qt does not say so; a new object on the same name shares the copy and
// syncs as it opens, which writes only what is still unsaved, and its
// status is its own: the handle's object keeps the first error it met.
// Should that sync succeed where the handle's failed a moment before, it
// writes the copy without the UTF-8 codec, as escapes that read back the
// same.
bool NothingLeftToSave(const QSettings* settings)
{
  const QSettings probe(settings->fileName(), QSettings::IniFormat);
  return probe.status() != QSettings::AccessError;
}

} // namespace

VNSettings::VNSettings()
{
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
  m_pSaveTimer = new QTimer(this);
  m_pSaveTimer->setSingleShot(true);
  connect(m_pSaveTimer, &QTimer::timeout, this, &VNSettings::FlushPending);
  m_pRetryTimer = new QTimer(this);
  m_pRetryTimer->setSingleShot(true);
  connect(m_pRetryTimer, &QTimer::timeout, this, &VNSettings::RetryFailed);
  m_nRetryDelayMs = RETRY_FIRST_MS;
}

VNSettings::~VNSettings()
{
  End();
}

int VNSettings::Init(const VNParameters& properties)
{
  Q_UNUSED(properties);
  QMutexLocker locker(&m_lock);
  ++m_nUsers;
  if (m_bInitialized)
    return VN_RET_OK;
  connect(&m_watcher, SIGNAL(fileChanged(QString)), this, SLOT(TriggerFileChanged(QString)),
          Qt::UniqueConnection);
  // What waits is saved before the client goes, not only when the plugins stop.
  if (QCoreApplication::instance())
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &VNSettings::FlushPending,
            Qt::UniqueConnection);
  m_pSaveTimer->setInterval(SaveDelay());
  m_nHandleCounter = 0;
  m_bInitialized = true;
  return VN_RET_OK;
}

int VNSettings::Uninit()
{
  QMutexLocker locker(&m_lock);
  // Every plugin that writes through the service ends its use of it: the
  // files stay open for the others until the last one ends.
  if (m_nUsers > 1) {
    --m_nUsers;
    return VN_RET_OK;
  }
  End();
  return VN_RET_OK;
}

void VNSettings::End()
{
  QMutexLocker locker(&m_lock);
  m_nUsers = 0;
  ReleaseInstance(-1);
  // The handles that failed are gone: a next start's first failure waits the first wait.
  m_nRetryDelayMs = RETRY_FIRST_MS;
  ++m_nAnnounceRound;
  m_bAnnounceQueued = false;
  m_bInitialized = false;
}

int VNSettings::CreateInstance(QVariant& varInstance, const VNParameters& parameters)
{
  QMutexLocker locker(&m_lock);
  if (!m_bInitialized)
    return VN_RET_NOT_INITIALIZED;

  const QString strPath = parameters.value(QStringLiteral("config")).toString();
  if (strPath.isEmpty())
    return VN_RET_EMPTY_ARGUMENT;
  const QString typeKey = QStringLiteral("config_type");
  const int nType = parameters.contains(typeKey) ? parameters.value(typeKey).toInt() : int(CONFIG_INI);
  if (nType == CONFIG_INI && !QFileInfo(strPath).isFile())
    return VN_RET_FAILED;

  for (auto it = m_paths.constBegin(); it != m_paths.constEnd(); ++it) {
    if (it.value() == strPath) {
      varInstance = it.key();
      ++m_opens[it.key()];
      return VN_RET_OK;
    }
  }

  const int nHandle = ++m_nHandleCounter;
  QSettings* settings = nullptr;
  if (nType == CONFIG_INI) {
    if (strPath.startsWith(QLatin1String(":/"))) {
      settings = new QSettings(strPath, QSettings::IniFormat);
    } else {
      // Shared with the plugins' own INI objects of the file, whichever
      // spelling of the folder they use.
      settings = VNOpenIni(strPath);
      WatchPath(strPath, true);
      m_checksums.insert(strPath, VNCommonFramework::GenerateChecksum(strPath));
    }
  } else {
    settings = VNRegistry::OpenKey(VNRegistry::View32, strPath);
  }
  // Qt saves pending writes from the settings object's own thread; keep every
  // object in the service's thread so that this filter can take the lock first.
  if (settings->thread() != thread())
    settings->moveToThread(thread());
  settings->installEventFilter(this);

  m_paths.insert(nHandle, strPath);
  m_opens.insert(nHandle, 1);
  m_configurations.insert(nHandle, settings);
  m_types.insert(nHandle, nType);
  varInstance = nHandle;
  return VN_RET_OK;
}

int VNSettings::ReleaseInstance(const QVariant& varInstance)
{
  QMutexLocker locker(&m_lock);
  if (!m_bInitialized)
    return VN_RET_NOT_INITIALIZED;
  const int nHandle = varInstance.toInt();
  if (nHandle == -1) {
    const QList<int> handles = m_paths.keys();
    for (int handle : handles)
      CloseHandle(handle);
  } else if (m_paths.contains(nHandle)) {
    // A handle is shared by everyone who opened its file: it closes when the
    // last of them lets it go.
    if (--m_opens[nHandle] <= 0)
      CloseHandle(nHandle);
  }
  return VN_RET_OK;
}

void VNSettings::CloseHandle(int nHandle)
{
  QSettings* settings = m_configurations.take(nHandle);
  if (settings) {
    settings->removeEventFilter(this);
    settings->sync();
    // The object may belong to this thread or have been moved here; delete it there.
    if (settings->thread() == QThread::currentThread())
      delete settings;
    else
      settings->deleteLater();
  }
  const QString strPath = m_paths.take(nHandle);
  m_opens.remove(nHandle);
  m_types.remove(nHandle);
  m_dirty.remove(nHandle);
  m_stamps.remove(nHandle);
  m_failed.remove(nHandle);
  if (!strPath.isEmpty()) {
    WatchPath(strPath, false);
    m_checksums.remove(strPath);
  }
}

int VNSettings::CheckHandle(const QVariant& varHandle, const QString& strKey, QSettings** ppSettings,
                            int* pType) const
{
  if (!m_bInitialized)
    return VN_RET_NOT_INITIALIZED;
  const int nHandle = varHandle.toInt();
  if (!m_paths.contains(nHandle))
    return VN_RET_INVALID_INSTANCE;
  if (strKey.isEmpty())
    return VN_RET_EMPTY_ARGUMENT;
  *ppSettings = m_configurations.value(nHandle);
  *pType = m_types.value(nHandle, CONFIG_INI);
  return *ppSettings ? VN_RET_OK : VN_RET_INVALID_INSTANCE;
}

int VNSettings::GetValue(QVariant& varValue, const QVariant& varHandle, const QString& strKey)
{
  return ReadValue(varValue, varHandle, strKey, false);
}

int VNSettings::ReadValue(QVariant& varValue, const QVariant& varHandle, const QString& strKey, bool bExact)
{
  QMutexLocker locker(&m_lock);
  QSettings* settings = nullptr;
  int nType = CONFIG_INI;
  const int nCheck = CheckHandle(varHandle, strKey, &settings, &nType);
  if (nCheck != VN_RET_OK)
    return nCheck;

  varValue.clear();
  if (bExact && nType == CONFIG_INI) {
    const int nKey = CheckExactKey(strKey);
    if (nKey != VN_RET_OK)
      return nKey;
  }
  SyncForRead(varHandle.toInt(), settings);
  if (nType == CONFIG_INI) {
    const QString strStored = bExact ? strKey : VNIniKey(*settings, strKey);
    if (!settings->contains(strStored))
      return VN_RET_FAILED;
    varValue = settings->value(strStored);
    return VN_RET_OK;
  }

  varValue = settings->value(StoreKey(nType, strKey));
  QVariant varDirect;
  if (readRegistry(VNRegistry::View32, varDirect, strKey) == VN_RET_OK)
    varValue = varDirect;
  return VN_RET_OK;
}

int VNSettings::SetValue(const QVariant& varHandle, const QString& strKey, const QVariant& varValue)
{
  QMutexLocker locker(&m_lock);
  QSettings* settings = nullptr;
  int nType = CONFIG_INI;
  const int nCheck = CheckHandle(varHandle, strKey, &settings, &nType);
  if (nCheck != VN_RET_OK)
    return nCheck;
  if (nType != CONFIG_INI)
    return VN_RET_OK;
  const int nHandle = varHandle.toInt();
  SyncForRead(nHandle, settings);
  const QString strStored = VNIniKey(*settings, strKey);
  if (settings->contains(strStored) && SameValue(settings->value(strStored), varValue))
    return VN_RET_OK;
  settings->setValue(strStored, varValue);
  MarkDirty(nHandle);
  return VN_RET_OK;
}

int VNSettings::SetValues(const QVariant& varHandle, const QVariantMap& mapValues)
{
  return WriteValues(varHandle, mapValues, false);
}

int VNSettings::SetExactValues(const QVariant& varHandle, const QVariantMap& mapValues)
{
  return WriteValues(varHandle, mapValues, true);
}

int VNSettings::WriteValues(const QVariant& varHandle, const QVariantMap& mapValues, bool bExact)
{
  QMutexLocker locker(&m_lock);
  QSettings* settings = nullptr;
  int nType = CONFIG_INI;
  const int nCheck = CheckHandle(varHandle, QStringLiteral("-"), &settings, &nType);
  if (nCheck != VN_RET_OK)
    return nCheck;
  // Checked before the first write: all keys or none.
  if (mapValues.contains(QString()))
    return VN_RET_EMPTY_ARGUMENT;
  if (nType != CONFIG_INI)
    return VN_RET_OK;
  if (bExact) {
    for (auto it = mapValues.cbegin(); it != mapValues.cend(); ++it) {
      const int nKey = CheckExactKey(it.key());
      if (nKey != VN_RET_OK)
        return nKey;
    }
  }
  SyncForRead(varHandle.toInt(), settings);
  const QStringList sltKeys = mapValues.keys();
  const QStringList sltStored = bExact ? sltKeys : VNIniKeys(*settings, sltKeys);
  bool bWritten = false;
  for (int i = 0; i < sltKeys.size(); ++i) {
    const QString& strStored = sltStored.at(i);
    const QVariant varValue = mapValues.value(sltKeys.at(i));
    if (settings->contains(strStored) && SameValue(settings->value(strStored), varValue))
      continue;
    settings->setValue(strStored, varValue);
    bWritten = true;
  }
  if (bWritten)
    MarkDirty(varHandle.toInt());
  return VN_RET_OK;
}

int VNSettings::GetExactValue(QVariant& varValue, const QVariant& varHandle, const QString& strKey)
{
  return ReadValue(varValue, varHandle, strKey, true);
}

int VNSettings::RemoveExactValues(const QVariant& varHandle, const QStringList& sltKeys)
{
  QMutexLocker locker(&m_lock);
  QSettings* settings = nullptr;
  int nType = CONFIG_INI;
  const int nCheck = CheckHandle(varHandle, QStringLiteral("-"), &settings, &nType);
  if (nCheck != VN_RET_OK)
    return nCheck;
  if (nType != CONFIG_INI)
    return VN_RET_NOT_SUPPORTED;
  SyncForRead(varHandle.toInt(), settings);
  int nResult = VN_RET_OK;
  bool bRemoved = false;
  for (const QString& strKey : sltKeys) {
    // A key refused removes nothing; the others of a removal (the records
    // of a delete) still go.
    const int nKey = CheckExactKey(strKey);
    if (nKey != VN_RET_OK) {
      if (nResult == VN_RET_OK)
        nResult = nKey;
      continue;
    }
    if (!settings->contains(strKey))
      continue;
    // The library removes the keys below a key with it, as a group of that
    // name: they are put back.
    QVariantMap mapBelow;
    settings->beginGroup(strKey);
    const QStringList sltBelow = settings->allKeys();
    for (const QString& strBelow : sltBelow)
      mapBelow.insert(strBelow, settings->value(strBelow));
    settings->endGroup();
    settings->remove(strKey);
    for (auto it = mapBelow.cbegin(); it != mapBelow.cend(); ++it)
      settings->setValue(strKey + QLatin1Char('/') + it.key(), it.value());
    bRemoved = true;
  }
  if (bRemoved)
    MarkDirty(varHandle.toInt());
  return nResult;
}

int VNSettings::RemoveValue(const QVariant& varHandle, const QString& strKey)
{
  QMutexLocker locker(&m_lock);
  QSettings* settings = nullptr;
  int nType = CONFIG_INI;
  const int nCheck = CheckHandle(varHandle, strKey, &settings, &nType);
  if (nCheck != VN_RET_OK)
    return nCheck;
  if (nType == CONFIG_REGISTRY) {
    settings->remove(StoreKey(nType, strKey));
    settings->sync();
    return VN_RET_OK;
  }
  SyncForRead(varHandle.toInt(), settings);
  settings->remove(VNIniKey(*settings, strKey));
  MarkDirty(varHandle.toInt());
  return VN_RET_OK;
}

int VNSettings::GetGroup(QVariantHash& hshValues, const QVariant& varHandle, const QString& strGroup)
{
  QMutexLocker locker(&m_lock);
  QSettings* settings = nullptr;
  int nType = CONFIG_INI;
  const int nCheck = CheckHandle(varHandle, strGroup, &settings, &nType);
  if (nCheck != VN_RET_OK)
    return nCheck;
  SyncForRead(varHandle.toInt(), settings);
  settings->beginGroup(StoreKey(nType, strGroup));
  const QStringList keys = settings->childKeys();
  for (const QString& key : keys) {
    if (!key.trimmed().startsWith(QLatin1Char('#')))
      hshValues.insert(key, settings->value(key).toString());
  }
  settings->endGroup();
  return VN_RET_OK;
}

int VNSettings::GetChildGroups(QStringList& sltGroups, const QVariant& varHandle)
{
  QMutexLocker locker(&m_lock);
  QSettings* settings = nullptr;
  int nType = CONFIG_INI;
  const int nCheck = CheckHandle(varHandle, QStringLiteral("-"), &settings, &nType);
  if (nCheck != VN_RET_OK)
    return nCheck;
  SyncForRead(varHandle.toInt(), settings);
  sltGroups = settings->childGroups();
  return VN_RET_OK;
}

int VNSettings::GetRegistryValue32(QVariant& varValue, const QString& strPath)
{
  if (!m_bInitialized)
    return VN_RET_NOT_INITIALIZED;
  return readRegistry(VNRegistry::View32, varValue, strPath);
}

int VNSettings::GetRegistryValue64(QVariant& varValue, const QString& strPath)
{
  if (!m_bInitialized)
    return VN_RET_NOT_INITIALIZED;
  return readRegistry(VNRegistry::View64, varValue, strPath);
}

int VNSettings::SetRegistryValue(const QString& strPath, const QVariant& varValue)
{
  if (!m_bInitialized)
    return VN_RET_NOT_INITIALIZED;
  QString key, name;
  if (!splitRegistryPath(strPath, &key, &name))
    return VN_RET_FAILED;
  return VNRegistry::WriteValue(VNRegistry::View64, key, name, varValue.toString()) ? VN_RET_OK : VN_RET_FAILED;
}

void VNSettings::WatchPath(const QString& strPath, bool bWatch)
{
  // The watcher belongs to the service's thread; callers may be on any thread.
  auto apply = [this, strPath, bWatch]() {
    QMutexLocker locker(&m_lock);
    if (bWatch && m_checksums.contains(strPath))
      m_watcher.addPath(strPath);
    else if (!bWatch && !m_checksums.contains(strPath))
      m_watcher.removePath(strPath);
  };
  if (QThread::currentThread() == thread())
    bWatch ? void(m_watcher.addPath(strPath)) : void(m_watcher.removePath(strPath));
  else
    QMetaObject::invokeMethod(this, apply, Qt::QueuedConnection);
}

QString VNSettings::StoreKey(int nType, const QString& strKey)
{
  // Registry configurations take backslash keys; the store uses slashes.
  return nType == CONFIG_INI ? strKey : VNRegistry::NormalizeKey(strKey);
}

bool VNSettings::eventFilter(QObject* watched, QEvent* event)
{
  // QSettings saves on its own at the first event-loop pass after a write;
  // FlushPending saves every file written until the delay ends together
  // instead.
  if (event->type() == QEvent::UpdateRequest && qobject_cast<QSettings*>(watched))
    return true;
  return VNSettingsInterface::eventFilter(watched, event);
}

void VNSettings::MarkDirty(int nHandle)
{
  m_dirty.insert(nHandle);
  if (m_bFlushScheduled)
    return;
  m_bFlushScheduled = true;
  // The timer belongs to the service's thread; writers come from any thread.
  QMetaObject::invokeMethod(m_pSaveTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void VNSettings::Sync(int nHandle, QSettings* settings)
{
  const bool bPending = m_dirty.contains(nHandle) && m_types.value(nHandle) == CONFIG_INI;
  const Stamp before = bPending ? FileStamp(m_paths.value(nHandle)) : Stamp();
  settings->sync();
  // A save that left the file as it was either had nothing left to write
  // (another object of the file saved the shared copy first, a removal
  // found no key) or failed (the disk full, the file or folder not
  // writable), and then the shared copy keeps the writes for the next sync.
  if (bPending && FileStamp(m_paths.value(nHandle)) == before && !NothingLeftToSave(settings)) {
    m_failed.insert(nHandle);
    ScheduleRetry();
    return;
  }
  m_failed.remove(nHandle);
  if (m_failed.isEmpty())
    m_nRetryDelayMs = RETRY_FIRST_MS;
  m_dirty.remove(nHandle);
  // Once nothing waits, the next write waits its own full delay.
  if (m_dirty.isEmpty())
    m_bFlushScheduled = false;
  if (m_types.value(nHandle) == CONFIG_INI)
    m_stamps.insert(nHandle, FileStamp(m_paths.value(nHandle)));
}

void VNSettings::SyncForRead(int nHandle, QSettings* settings)
{
  // Unsaved writes are already visible to every reader in this process;
  // only a change on disk since the handle's last sync needs one now.
  if (m_types.value(nHandle) == CONFIG_INI && m_stamps.contains(nHandle) &&
      m_stamps.value(nHandle) == FileStamp(m_paths.value(nHandle)))
    return;
  Sync(nHandle, settings);
}

void VNSettings::FlushPending()
{
  bool bChanged = false;
  {
    QMutexLocker locker(&m_lock);
    m_bFlushScheduled = false;
    const QList<int> handles = m_dirty.values();
    for (int nHandle : handles)
      bChanged = SaveDirty(nHandle) || bChanged;
  }
  if (bChanged)
    emit SettingsUpdated();
}

void VNSettings::ScheduleRetry()
{
  if (m_bRetryScheduled)
    return;
  m_bRetryScheduled = true;
  const int nDelay = m_nRetryDelayMs;
  m_nRetryDelayMs = qMin(m_nRetryDelayMs * 2, RETRY_MAX_MS);
  // The timer belongs to the service's thread; a failed save may come from any thread.
  QMetaObject::invokeMethod(
      m_pRetryTimer, [this, nDelay]() { m_pRetryTimer->start(nDelay); }, Qt::QueuedConnection);
}

void VNSettings::RetryFailed()
{
  {
    QMutexLocker locker(&m_lock);
    m_bRetryScheduled = false;
  }
  FlushPending();
}

int VNSettings::Save(const QVariant& varHandle)
{
  bool bChanged = false;
  {
    QMutexLocker locker(&m_lock);
    QSettings* settings = nullptr;
    int nType = CONFIG_INI;
    const int nCheck = CheckHandle(varHandle, QStringLiteral("-"), &settings, &nType);
    if (nCheck != VN_RET_OK)
      return nCheck;
    if (nType != CONFIG_INI || !m_dirty.contains(varHandle.toInt()))
      return VN_RET_OK;
    bChanged = SaveDirty(varHandle.toInt());
    if (m_failed.contains(varHandle.toInt()))
      return VN_RET_FAILED;
  }
  if (bChanged)
    emit SettingsUpdated();
  return VN_RET_OK;
}

QStringList VNSettings::UnsavedFiles(bool bSaveFirst)
{
  if (bSaveFirst)
    FlushPending();
  QMutexLocker locker(&m_lock);
  QStringList sltFiles;
  for (int nHandle : m_failed) {
    const QString strPath = m_paths.value(nHandle);
    if (!strPath.isEmpty() && !sltFiles.contains(strPath))
      sltFiles.append(strPath);
  }
  sltFiles.sort();
  return sltFiles;
}

bool VNSettings::SaveDirty(int nHandle)
{
  QSettings* settings = m_configurations.value(nHandle);
  if (!settings)
    return false;
  Sync(nHandle, settings);
  // Announced here rather than when the file watch reports it: one
  // announcement for every file of the pass, and the watch then finds
  // the checksum it already knows.
  const QString strPath = m_paths.value(nHandle);
  if (!m_checksums.contains(strPath))
    return false;
  const QString strChecksum = VNCommonFramework::GenerateChecksum(strPath);
  if (strChecksum == m_checksums.value(strPath))
    return false;
  m_checksums.insert(strPath, strChecksum);
  return true;
}

void VNSettings::TriggerFileChanged(QString strPath)
{
  QMutexLocker locker(&m_lock);
  if (!m_checksums.contains(strPath))
    return;
  const QString strChecksum = VNCommonFramework::GenerateChecksum(strPath);
  const bool bChanged = strChecksum != m_checksums.value(strPath);
  if (bChanged)
    m_checksums.insert(strPath, strChecksum);
  // A save that replaces the file (write and rename) ends the watch on the
  // old file: watch the new one, or keep the change detection going.
  if (!m_watcher.files().contains(strPath))
    RenewWatch(strPath, RENEW_ATTEMPTS);
  locker.unlock();
  if (bChanged)
    AnnounceChange();
}

void VNSettings::AnnounceChange()
{
  // Files saved together by another writer (the settings window's Apply
  // saves both of its files) are reported one by one: one announcement for
  // all that the same pass reports.
  QMutexLocker locker(&m_lock);
  if (m_bAnnounceQueued)
    return;
  m_bAnnounceQueued = true;
  // One queued before the service ended is dropped: it is about files no
  // longer watched, and would reach whoever starts the service next.
  const int nRound = m_nAnnounceRound;
  QMetaObject::invokeMethod(
      this,
      [this, nRound]() {
        {
          QMutexLocker locker(&m_lock);
          if (nRound != m_nAnnounceRound)
            return;
          m_bAnnounceQueued = false;
        }
        emit SettingsUpdated();
      },
      Qt::QueuedConnection);
}

void VNSettings::RenewWatch(const QString& strPath, int nAttemptsLeft)
{
  QMutexLocker locker(&m_lock);
  if (!m_checksums.contains(strPath) || m_watcher.files().contains(strPath))
    return;
  if (QFileInfo(strPath).isFile() && m_watcher.addPath(strPath)) {
    // A change between the old watch's end and the new one's start is seen here.
    const QString strChecksum = VNCommonFramework::GenerateChecksum(strPath);
    if (strChecksum != m_checksums.value(strPath)) {
      m_checksums.insert(strPath, strChecksum);
      locker.unlock();
      AnnounceChange();
    }
    return;
  }
  if (nAttemptsLeft > 0)
    QTimer::singleShot(RENEW_INTERVAL_MS, this, [this, strPath, nAttemptsLeft]() {
      RenewWatch(strPath, nAttemptsLeft - 1);
    });
}
