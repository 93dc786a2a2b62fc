#include "vns_monitorworker.h"

#include "vns_busymarker.h"
#include "vns_monitorlayout.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QTextStream>
#include <QThread>
#include <QTimer>

namespace {

const int DEFAULT_PERIOD_MS = 30000;
const int MIN_PERIOD_MS = 1000;

// The index file of a marker: the marker path up to its last ".".
QString IndexFileOf(const QString& strMarker)
{
  return strMarker.left(strMarker.lastIndexOf(QLatin1Char('.')));
}

} // namespace

VNMonitorWorker::VNMonitorWorker(QString strFolder, int nPeriod, const VNMonitorOptions& options)
    : m_strFolder(std::move(strFolder)), m_nPeriod(EffectivePeriod(nPeriod)), m_options(options)
{
}

VNMonitorWorker::~VNMonitorWorker()
{
  qDebug() << "VNMonitorWorker::~VNMonitorWorker";
}

int VNMonitorWorker::EffectivePeriod(int nPeriod)
{
  if (nPeriod <= 0)
    return DEFAULT_PERIOD_MS;
  return qMax(MIN_PERIOD_MS, nPeriod);
}

void VNMonitorWorker::MonitorInitial()
{
  if (m_pCheckTimer)
    return;
  m_pCheckTimer = new QTimer(this);
  m_pCheckTimer->setInterval(m_nPeriod);
  connect(m_pCheckTimer, SIGNAL(timeout()), this, SLOT(MonitorStart()));
  m_pMarkerCheckTimer = new QTimer(this);
  m_pMarkerCheckTimer->setInterval(m_options.nMarkerCheckMs);
  connect(m_pMarkerCheckTimer, SIGNAL(timeout()), this, SLOT(CheckTmpFile()));
  m_pRefreshTimer = new QTimer(this);
  m_pRefreshTimer->setInterval(m_options.nMarkerRefreshMs);
  connect(m_pRefreshTimer, SIGNAL(timeout()), this, SLOT(SetTmpFile()));
  m_pCheckTimer->start();
  m_pMarkerCheckTimer->start();
  m_pRefreshTimer->start();
  MonitorStart();
}

void VNMonitorWorker::MonitorStart()
{
  if (m_bReading) {
    m_bPassDue = true;
    return;
  }
  Scan();
  Drain();
}

void VNMonitorWorker::MonitorQuit() {}

void VNMonitorWorker::Scan()
{
  if (m_bStop.loadAcquire())
    return;
  qDebug() << "current thread id 1:" << QThread::currentThreadId() << m_strFolder;
  GetFileList(m_strFolder);
  CheckMonitorFiles(m_sltFound);
}

void VNMonitorWorker::GetFileList(const QString& strFolder)
{
  if (!VNMonitorLayout::ListIndexFiles(strFolder, m_sltFound, &m_foundMarkers))
    qDebug() << "Dir is not exists" << QDir(strFolder).absolutePath();
}

void VNMonitorWorker::CheckMonitorFiles(const QStringList& found)
{
  const bool bListed = found.size() == m_foundMarkers.size();
  for (int i = 0; i < found.size(); ++i) {
    const QString& strPath = found.at(i);
    // Index files are taken only by a lower-case suffix; "shot.TXT" is listed
    // and left alone.
    if (!strPath.endsWith(QLatin1String("txt")))
      continue;
    const QString strMarker = strPath + QLatin1String(".B");
    const quint8 nMarkers = bListed ? m_foundMarkers.at(i)
                                    : quint8((QFileInfo::exists(strMarker) ? VNMonitorLayout::BUSY_MARKER : 0) |
                                             (QFileInfo::exists(strPath + QLatin1String(".E")) ? VNMonitorLayout::END_MARKER : 0));
    if (nMarkers & VNMonitorLayout::END_MARKER) {
      DropMarker(strMarker);
      m_held.remove(strPath);
    } else if (m_held.contains(strPath)) {
      continue;
    } else if (nMarkers & VNMonitorLayout::BUSY_MARKER) {
      if (!m_markerSet.contains(strMarker)) {
        m_sltMarkers.append(strMarker);
        m_markerSet.insert(strMarker);
        qDebug().noquote() << QStringLiteral("start file add: %1").arg(strMarker);
      }
    } else if (!m_pendingSet.contains(strPath)) {
      AddPending(strPath);
      qDebug().noquote() << QStringLiteral("file add: %1").arg(strPath);
    }
  }
}

void VNMonitorWorker::ParseFile()
{
  Drain();
}

void VNMonitorWorker::Drain()
{
  if (m_bReading)
    return;
  while (!m_sltPending.isEmpty() && !m_bStop.loadAcquire()) {
    const QString strPath = m_sltPending.takeFirst();
    m_pendingSet.remove(strPath);
    const ReadResult eResult = ReadIndexFile(strPath);
    RunDeferred();
    // A file that vanished or cannot be opened ends this drain; the rest of
    // the queue waits for the next pass.
    if (eResult == SKIPPED)
      break;
  }
}

void VNMonitorWorker::FileChanged(QString strPath)
{
  if (m_bReading) {
    if (!m_pendingSet.contains(strPath))
      AddPending(strPath);
    return;
  }
  const ReadResult eResult = ReadIndexFile(strPath);
  RunDeferred();
  if (eResult != SKIPPED)
    Drain();
}

void VNMonitorWorker::RunDeferred()
{
  if (m_bCheckDue) {
    m_bCheckDue = false;
    CheckTmpFile();
  }
  if (m_bPassDue) {
    m_bPassDue = false;
    Scan();
  }
}

bool VNMonitorWorker::TakeIndexFile(const QString& strPath, bool* pTakenOver)
{
  const QString strMarker = strPath + QLatin1String(".B");
  // Already ours: reading it again would report it twice.
  if (m_inFlightSet.contains(strMarker))
    return false;
  // Queued before its submission ended (a start that found its job wrote
  // the end marker meanwhile): taken now, it would be sent a second time.
  const QString strEnd = strPath + QLatin1String(".E");
  if (QFileInfo::exists(strEnd))
    return false;
  const QDateTime now = m_options.Now();
  switch (VNBusyMarker::Create(strMarker, now)) {
  case VNBusyMarker::CREATED:
    break;
  case VNBusyMarker::EXISTS:
    // A new file another taker got first, or a stale one that another
    // worker took over or refreshed since this one queued it.
    if (!VNBusyMarker::TakeOver(strMarker, now, m_options.nStaleSeconds) || QFileInfo::exists(strEnd))
      return false;
    *pTakenOver = true;
    m_takenOverSet.insert(strMarker);
    break;
  case VNBusyMarker::FAILED:
    // A folder we cannot write to: read and report all the same.
    break;
  }
  m_sltInFlight.append(strMarker);
  m_inFlightSet.insert(strMarker);
  return true;
}

VNMonitorWorker::ReadResult VNMonitorWorker::ReadIndexFile(const QString& strPath)
{
  bool bTakenOver = false;
  if (m_held.contains(strPath))
    return NOT_TAKEN;
  if (!strPath.endsWith(QLatin1String(".B")) && QFileInfo::exists(strPath) && !TakeIndexFile(strPath, &bTakenOver))
    return NOT_TAKEN;
  m_sltScenes.clear();
  const QFileInfo info(strPath);
  if (!info.exists() || info.suffix() != QLatin1String("txt"))
    return SKIPPED;
  QFile file(strPath);
  if (!file.open(QIODevice::ReadOnly)) {
    qDebug() << "file open fail";
    return SKIPPED;
  }
  QTextStream stream(&file);
  QTextCodec* codec = QTextCodec::codecForName("System");
  stream.setCodec(codec ? codec : QTextCodec::codecForLocale());

  int nStart = 0;
  int nScenes = 0;
  m_bReading = true;
  QString strLine;
  while (stream.readLineInto(&strLine) && !m_bStop.loadAcquire()) {
    strLine = strLine.trimmed();
    if (strLine.isEmpty())
      continue;
    if (VNMonitorLayout::IsSceneLine(strLine)) {
      qDebug().noquote() << QStringLiteral("ass: ") + strLine;
      if (nScenes == 0) {
        m_sltScenes.prepend(strLine);
        nStart = VNMonitorLayout::FrameStart(strLine);
      }
      ++nScenes;
    }
    m_sltScenes.append(strLine);
    qDebug().noquote() << strLine;
    // Long index files must not hold up the refresh of this worker's markers.
    QCoreApplication::processEvents();
  }
  m_bReading = false;
  file.close();
  if (m_bStop.loadAcquire())
    return SKIPPED;
  // Its submission ended while its lines were read.
  if (QFileInfo::exists(strPath + QLatin1String(".E"))) {
    DropInFlight(strPath + QLatin1String(".B"));
    return NOT_TAKEN;
  }
  m_sltScenes.append(strPath);
  emit fileChangeList(m_sltScenes, VNMonitorLayout::WatchIndexRange(nStart, nScenes), bTakenOver);
  return REPORTED;
}

void VNMonitorWorker::CheckTmpFile()
{
  if (m_bReading) {
    m_bCheckDue = true;
    return;
  }
  const QStringList markers = m_sltMarkers;
  for (const QString& strMarker : markers) {
    const QString strIndex = IndexFileOf(strMarker);
    if (QFileInfo::exists(strIndex + QLatin1String(".E"))) {
      DropMarker(strMarker);
      continue;
    }
    // This worker's own markers are fresh as long as it refreshes them.
    if (m_inFlightSet.contains(strMarker) || m_held.contains(strIndex))
      continue;
    if (IsFileTimeStampLater(strMarker) && !m_pendingSet.contains(strIndex))
      AddPending(strIndex);
  }
}

void VNMonitorWorker::SetTmpFile()
{
  const QStringList inFlight = m_sltInFlight;
  const QDateTime now = m_options.Now();
  for (const QString& strMarker : inFlight) {
    const QString strIndex = IndexFileOf(strMarker);
    if (QFileInfo::exists(strIndex + QLatin1String(".E")) || !QFileInfo::exists(strIndex))
      DropInFlight(strMarker);
    else
      VNBusyMarker::Refresh(strMarker, now);
  }
}

bool VNMonitorWorker::IsFileTimeStampLater(const QString& strMarker)
{
  const QByteArray stamp = VNBusyMarker::ReadStamp(strMarker);
  const QDateTime now = m_options.Now();
  qDebug().noquote() << QStringLiteral("%1 modify time: %2").arg(strMarker, QString::fromLatin1(stamp));
  qDebug().noquote() << QStringLiteral("current time: %1").arg(QString::fromLatin1(VNBusyMarker::FormatStamp(now)));
  return VNBusyMarker::IsStale(stamp, now, m_options.nStaleSeconds);
}

void VNMonitorWorker::RemoveFailedTask(QString strFile)
{
  const QString strIndex = QDir::fromNativeSeparators(strFile);
  const QString strMarker = strIndex + QLatin1String(".B");
  if (!m_inFlightSet.contains(strMarker))
    return;
  DropInFlight(strMarker);
  DropMarker(strMarker);
  if (m_pendingSet.remove(strIndex))
    m_sltPending.removeAll(strIndex);
}

void VNMonitorWorker::ReleaseIndexFile(QString strFile, bool bWait, QString strHolder)
{
  const QString strIndex = QDir::fromNativeSeparators(strFile);
  const QString strMarker = strIndex + QLatin1String(".B");
  if (!m_inFlightSet.contains(strMarker))
    return;
  // A marker taken over stays: its first owner went silent and may have
  // sent the scene, which whoever takes the index file next must know.
  const bool bMadeHere = !m_takenOverSet.contains(strMarker);
  DropInFlight(strMarker);
  DropMarker(strMarker);
  if (m_pendingSet.remove(strIndex))
    m_sltPending.removeAll(strIndex);
  // Left behind, it would go stale and the index file would come back as
  // taken over from a silent owner, though nothing of it was ever sent.
  if (bMadeHere && !QFileInfo::exists(strIndex + QLatin1String(".E")) && !QFile::remove(strMarker))
    qDebug().noquote() << QStringLiteral("cannot remove %1").arg(strMarker);
  if (bWait)
    m_held.insert(strIndex, strHolder);
}

void VNMonitorWorker::SceneLeft(QString strScene)
{
  bool bReleased = false;
  for (auto it = m_held.begin(); it != m_held.end();) {
    if (!it.value().isEmpty() && it.value() != strScene) {
      ++it;
      continue;
    }
    if (!m_pendingSet.contains(it.key()))
      AddPending(it.key());
    it = m_held.erase(it);
    bReleased = true;
  }
  if (bReleased)
    Drain();
}

void VNMonitorWorker::AddPending(const QString& strPath)
{
  m_sltPending.append(strPath);
  m_pendingSet.insert(strPath);
}

void VNMonitorWorker::DropMarker(const QString& strMarker)
{
  if (m_markerSet.remove(strMarker))
    m_sltMarkers.removeAll(strMarker);
}

void VNMonitorWorker::DropInFlight(const QString& strMarker)
{
  if (m_inFlightSet.remove(strMarker))
    m_sltInFlight.removeAll(strMarker);
  m_takenOverSet.remove(strMarker);
}
