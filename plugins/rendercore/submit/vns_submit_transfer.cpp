// The submit worker's transfer stages: which files the service holds, the
// upload of the rest and the unpacking of the archive on the service.

#include "vns_submit.h"

#include "vns_filetransferinterface.h"
#include "vns_rendercore.h"
#include "vns_stagetimers.h"
#include "vns_winpath.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>

namespace {

// Paths asked for in one check request: 120 files go out as three requests of 50, 50 and 20.
const int CHECK_BATCH = 50;
// Keys of the item maps that move between the waiting, uploading and failed lists. "sentSize" is
// absent until the first progress report and reads as 0 until then.
const char KEY_FROM[] = "from";
const char KEY_TO[] = "to";
const char KEY_STATUS[] = "status";
const char KEY_TOTAL[] = "totalSize";
const char KEY_RETRY[] = "retry";
const char KEY_SENT[] = "sentSize";

// Every "\" a "/", then every "//" a "/" (one pass of each, as the service
// expects the remote names).
QString SlashPath(QString strPath)
{
  // QString::replace does not look again at what it has put in, so three slashes in a row come out
  // as two.
  return strPath.replace(QLatin1Char('\\'), QLatin1Char('/')).replace(QLatin1String("//"), QLatin1String("/"));
}

// The part after the last dot, without the dot and with its case as it stands: "a.tar.gz" gives
// "gz", a name without a dot gives an empty string.
QString SuffixOf(const QString& strPath)
{
  const QString strName = VNWinPath::FileName(strPath);
  const int nDot = strName.lastIndexOf(QLatin1Char('.'));
  return nDot < 0 ? QString() : strName.mid(nDot + 1);
}

// The folder part of a Windows path, without the last separator.
QString WindowsFolder(const QString& strWindows)
{
  // A file at a drive root, "D:\a.max", gives "D:" without a separator. BuildMaxUploadList has to
  // treat that form apart.
  const int nSlash = strWindows.lastIndexOf(QLatin1Char('\\'));
  return nSlash < 0 ? QString() : strWindows.left(nSlash);
}

QString UnixSeconds(const QDateTime& time)
{
  // A file whose time cannot be read counts as 0, so the check request still carries a number for
  // it.
  return QString::number(time.isValid() ? time.toSecsSinceEpoch() : 0);
}

// A new UploadItem: nothing sent yet, all retries left.
QVariantMap NewUploadItem(const QString& strFrom, const QString& strJobId, const QString& strTo, qint64 nSize,
                          int nRetry)
{
  return QVariantMap{{QLatin1String(KEY_FROM), strFrom}, {QStringLiteral("jobId"), strJobId},
                     {QLatin1String(KEY_TO), strTo},     {QLatin1String(KEY_STATUS), 0},
                     {QLatin1String(KEY_TOTAL), nSize},  {QLatin1String(KEY_RETRY), nRetry}};
}

} // namespace

// ---------------------------------------------------------------------------
// Upload lists

void VNSubmit::ReportUnsendable(const QString& strFile, const QString& strWhy)
{
  Log(QStringLiteral("%1: %2, reported as missing").arg(strFile, strWhy));
  QMutexLocker locker(&m_mutexState);
  QStringList sltMissing = m_mapAnalyzeErrors.value(QStringLiteral("missingFiles")).toStringList();
  // Repeated reports of one file leave a single entry in the list.
  if (!sltMissing.contains(strFile))
    sltMissing.append(strFile);
  m_mapAnalyzeErrors.insert(QStringLiteral("missingFiles"), sltMissing);
  // Out of the file map the path is neither asked for nor counted by a later Copysame, and does
  // not keep FinishCheck from seeing an empty map.
  m_mapFiles.remove(strFile);
}

// Merges what a builder made. A remote path that another file has already
// taken is not given out twice: the later file is left out and the clash
// stops the check (Copysame), so nothing of the scene is overwritten.
void VNSubmit::AddUploadItems(const QVariantMap& mapItems, const QMap<QString, QString>& mapKeys,
                              const QStringList& sltUnsendable)
{
  // Seeded with the items already listed, so a clash with an earlier build is found as well as one
  // inside this batch.
  QMap<QString, QString> mapOwners; // remote path -> item key
  {
    QMutexLocker locker(&m_mutexState);
    for (auto it = m_mapUploadFiles.cbegin(); it != m_mapUploadFiles.cend(); ++it)
      mapOwners.insert(it.value().toMap().value(QLatin1String(KEY_TO)).toString(), it.key());
  }
  QVariantMap mapAccepted;
  // The walk goes by sorted scene path: of two new files that claim one remote path, the first in
  // that order keeps it.
  for (auto it = mapKeys.cbegin(); it != mapKeys.cend(); ++it) {
    const QVariantMap item = mapItems.value(it.value()).toMap();
    if (item.isEmpty())
      continue;
    const QString strTo = item.value(QLatin1String(KEY_TO)).toString();
    const QString strOwner = mapOwners.value(strTo);
    // The same key again is no clash: two spellings of one file, such as "D:\t\\a.png" and
    // "D:\t\a.png" in a Maya scene, share one item.
    if (!strOwner.isEmpty() && strOwner != it.value()) {
      const QString strClash = tr("%1 and %2 would both be uploaded to %3").arg(strOwner, it.value(), strTo);
      if (!m_sltPathCollisions.contains(strClash))
        m_sltPathCollisions.append(strClash);
      Log(QStringLiteral("remote path clash: %1 and %2 -> %3").arg(strOwner, it.value(), strTo));
      continue;
    }
    mapOwners.insert(strTo, it.value());
    mapAccepted.insert(it.value(), item);
    // Ties the path as the scene names it to the key of its item. Copysame and FinishCheck go
    // through this map, because for Maya files the two can differ.
    m_mapUploadKeys.insert(it.key(), it.value());
  }
  {
    QMutexLocker locker(&m_mutexState);
    for (auto it = mapAccepted.cbegin(); it != mapAccepted.cend(); ++it)
      m_mapUploadFiles.insert(it.key(), it.value());
  }
  // Runs after the block above has released m_mutexState, which ReportUnsendable takes itself.
  for (const QString& strFile : sltUnsendable)
    ReportUnsendable(strFile, QStringLiteral("its path leads above its drive or share"));
}

void VNSubmit::BuildUploadList(const std::function<UploadPlan(const QString&)>& planOf, int nRetry)
{
  // The loop walks its own copy, since processEvents below may run code that changes the scene's
  // file map.
  const QMap<QString, QString> mapFiles = FileMap();
  QVariantMap mapItems;
  QMap<QString, QString> mapKeys;
  QStringList sltUnsendable;
  for (auto it = mapFiles.cbegin(); it != mapFiles.cend(); ++it) {
    const QString& strPath = it.key();
    const UploadPlan plan = planOf(strPath);
    // A plan of neither kind drops the file without a word: it is not sent and not reported as
    // missing.
    if (plan.kind == UploadPlan::Unsendable) {
      sltUnsendable.append(strPath);
    } else if (plan.kind == UploadPlan::Send) {
      mapItems.insert(plan.strKey,
                      NewUploadItem(plan.strKey, m_strJobId, plan.strTo, VNWinPath::Size(strPath), nRetry));
      mapKeys.insert(strPath, plan.strKey);
    }
    QCoreApplication::processEvents();
    // An interruption ends the walk, but what was collected up to here is still merged below.
    if (IsInterrupted())
      break;
  }
  AddUploadItems(mapItems, mapKeys, sltUnsendable);
}

void VNSubmit::BuildMaxUploadList()
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const int nRetry = pCore ? pCore->Settings().nRetry : 2;
  const QString strSceneWindows = VNWinPath::Windows(m_strSceneFile);
  const QString strSceneFolder = WindowsFolder(strSceneWindows);
  const QString strName = VNWinPath::FileName(strSceneWindows);
  // Only the last extension goes: "shot.v2.max" gives "shot.v2". For a name without a dot,
  // left(-1) returns the whole name.
  const QString strBaseName = strName.left(strName.lastIndexOf(QLatin1Char('.')));
  const bool bDriveRoot = strSceneFolder.size() == 2 && VNWinPath::HasDrive(strSceneFolder);

  BuildUploadList(
    [&](const QString& strPath) {
      const QString strSuffix = SuffixOf(strPath);
      // An archive gets the empty plan, so it stays out of the upload list without counting as
      // missing.
      if (strSuffix == QLatin1String("7z"))
        return UploadPlan();
      if (VNWinPath::Escapes(strPath))
        return UploadPlan{UploadPlan::Unsendable, QString(), QString()};
      const QString strWindows = VNWinPath::Windows(strPath);
      QString strTo;
      // Below the scene folder only at a separator: "D:\proj" does not hold "D:\project\a.png".
      // The path below keeps the separator in front of it ("/shot//maps/a.vrmap"), except below a
      // drive root, whose separator belongs to the folder ("/shot/maps/a.vrmap").
      if (!strSceneFolder.isEmpty() && strWindows.startsWith(strSceneFolder + QLatin1Char('\\'))) {
        // For the folder "D:\proj" 7 characters are cut and the rest begins with the separator.
        // For the drive root "D:" it is 2 + 1 = 3, and the rest begins with the name.
        const int nFolder = bDriveRoot ? strSceneFolder.length() + 1 : strSceneFolder.length();
        strTo = QStringLiteral("/%1/%2").arg(strBaseName, SlashPath(strWindows.mid(nFolder)));
      } else {
        // Files outside the scene folder lose their folders. "E:\a\wood.png" and "F:\b\wood.png"
        // both become "/shot/wood.png", which AddUploadItems then records as a clash.
        strTo = QStringLiteral("/%1/%2").arg(strBaseName, VNWinPath::FileName(strWindows));
      }
      // One remote path is kept for each of these suffixes; with several files of one suffix the
      // last in path order stays.
      if (strSuffix == QLatin1String("vrmap") || strSuffix == QLatin1String("vrpmap") ||
          strSuffix == QLatin1String("vrlmap"))
        m_mapMapFiles.insert(strSuffix, strTo);
      return UploadPlan{UploadPlan::Send, strPath, strTo};
    },
    nRetry);
}

void VNSubmit::BuildMayaUploadList()
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const VNRenderCoreSettings settings = pCore ? pCore->Settings() : VNRenderCoreSettings();
  const QString strSceneFolder = WindowsFolder(VNWinPath::Windows(m_strSceneFile));
  QStringList sltRelocated;
  // With this setting at 0, files with these suffixes are placed on the service as if they lay in
  // the scene's folder. With another value the list stays empty and the files keep their own
  // folders.
  if (settings.nMoveToSceneDir == 0)
    sltRelocated = QStringList{QStringLiteral("ma"), QStringLiteral("mb"), QStringLiteral("mcfi"),
                               QStringLiteral("ass"), QStringLiteral("gz")};

  BuildUploadList(
    [&](const QString& strPath) {
      const QString strSuffix = SuffixOf(strPath);
      if (strSuffix == QLatin1String("7z"))
        return UploadPlan();
      if (VNWinPath::Escapes(strPath))
        return UploadPlan{UploadPlan::Unsendable, QString(), QString()};
      // The Windows form: doubled separators single, ".." resolved, a
      // network path keeps its leading pair.
      const QString strNormal = VNWinPath::Windows(strPath);
      // Used for the remote path alone: with the scene in "D:\proj", "D:\lib\rig.ma" is sent to
      // "/proj/rig.ma" but still read from "D:\lib".
      const QString strSource = sltRelocated.contains(strSuffix)
                                  ? strSceneFolder + QLatin1Char('\\') + VNWinPath::FileName(strNormal)
                                  : strNormal;
      QString strRoot;
      QString strRest;
      // The root of a network path is its host: "\\nas\share\a.png" splits at index 5 into "//nas"
      // and "\share\a.png", so the remote path is "/share/a.png".
      if (strSource.startsWith(QLatin1String("\\\\"))) {
        const int nSlash = strSource.indexOf(QLatin1Char('\\'), 2);
        // A host with nothing after it names no file, so the empty plan leaves it out.
        if (nSlash < 0)
          return UploadPlan();
        strRoot = strSource.left(nSlash).replace(QLatin1Char('\\'), QLatin1Char('/'));
        strRest = strSource.mid(nSlash);
      } else {
        // The drive is cut from the remote path: "D:\t\a.png" and "E:\t\a.png" both lead to
        // "/t/a.png" and clash in AddUploadItems.
        strRoot = strSource.left(2);
        strRest = strSource.mid(2);
      }
      const QString strTo = SlashPath(strRest);
      m_setDrives.insert(strRoot);
      Log(QStringLiteral("maya local: %1, remote: %2").arg(strNormal, strTo));
      // The key is the normal form and not the scene's spelling, unlike in the other two builders;
      // m_mapUploadKeys bridges the difference.
      return UploadPlan{UploadPlan::Send, strNormal, strTo};
    },
    settings.nRetry);
}

void VNSubmit::BuildFileUploadList()
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const int nRetry = pCore ? pCore->Settings().nRetry : 2;
  BuildUploadList(
    [&](const QString& strPath) {
      // The same function names the files for Copysame in start mode 1, so the path that is
      // checked and the path that is uploaded have one source.
      const QString strRemote = CheckRemotePath(strPath);
      if (strRemote.isEmpty())
        return UploadPlan{UploadPlan::Unsendable, QString(), QString()};
      return UploadPlan{UploadPlan::Send, strPath, strRemote};
    },
    nRetry);
}

// ---------------------------------------------------------------------------
// Which files the service holds

// The remote path of a file named by its own path: the Windows form without
// its drive (a network path keeps its host and share). Empty for a path
// that climbs above its drive or share.
QString VNSubmit::CheckRemotePath(const QString& strFile) const
{
  if (VNWinPath::Escapes(strFile))
    return QString();
  const QString strWindows = VNWinPath::Windows(strFile);
  // "D:\a\b.png" becomes "/a/b.png". In "\\nas\share\b.png" SlashPath also joins the leading pair,
  // which gives "/nas/share/b.png".
  return SlashPath(VNWinPath::IsNetworkPath(strWindows) ? strWindows : strWindows.mid(2));
}

void VNSubmit::Copysame()
{
  ClearError();
  SetProgress(40, SS_COPYSAME);
  if (IsPaused())
    return;
  // Clashes found while the lists were built end the stage here, before any request goes out, with
  // one line of text for each.
  if (!m_sltPathCollisions.isEmpty()) {
    SetError(m_sltPathCollisions.join(QLatin1Char('\n')), SEC_ANALYZE);
    return;
  }
  Log(QStringLiteral("START COPYSAME: %1").arg(m_strSceneFile));
  {
    // The scene's files as its lists name them, before the check with the
    // service takes out those it holds.
    QMutexLocker locker(&m_mutexState);
    // Taken once while the flag is set. FinishCheck removes held files from m_mapFiles, so a
    // repeated check would otherwise overwrite the list with a shorter one.
    if (m_bSceneFilesDue)
      m_sltSceneFiles = m_mapFiles.keys();
    m_bSceneFilesDue = false;
  }

  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const QString strToken = pCore ? pCore->Token() : QString();
  const QString strUser = pCore ? pCore->UserName() : QString();
  const int nStartMode = StartMode();

  // Everything HandleFileCheckResponse counts or matches with starts afresh. Clearing
  // m_bCheckFinished is what lets answers in again after an earlier check.
  m_nPackageCount = 0;
  m_lstExistFiles.clear();
  m_setExistFiles.clear();
  m_mapRemoteFiles.clear();
  m_setCheckAnswered.clear();
  m_bCheckFinished = false;
  m_nCheckCount = 0;

  // Paths that would lead above their drive are never asked for, nor sent.
  const QMap<QString, QString> mapAll = FileMap();
  // Walks a copy, because ReportUnsendable removes entries from the map behind FileMap().
  for (auto it = mapAll.cbegin(); it != mapAll.cend(); ++it) {
    if (VNWinPath::Escapes(it.key()))
      ReportUnsendable(it.key(), QStringLiteral("its path leads above its drive or share"));
  }
  // Read again so that the paths just reported are missing from the requests and from
  // m_nCopysameCount; counted in, they would wait for entries that nobody asked for.
  const QMap<QString, QString> mapFiles = FileMap();
  const QVariantMap mapItems = UploadItems();
  m_nCopysameCount = mapFiles.size();
  Log(QStringLiteral("COPYSAME COUNT: %1").arg(m_nCopysameCount));
  QVariantMap mapErrors;
  {
    QMutexLocker locker(&m_mutexState);
    mapErrors = m_mapAnalyzeErrors;
  }
  Log(QStringLiteral("exist files:\n %1").arg(QStringList(mapFiles.keys()).join(QLatin1Char('\n'))),
      QStringLiteral("analysisresult"));
  Log(QStringLiteral("lacked files:\n %1")
        .arg(QString::fromUtf8(QJsonDocument::fromVariant(mapErrors).toJson())),
      QStringLiteral("analysisresult"));
  // Without files no request would go out, and with no answer nothing would call FinishCheck, so
  // the stage ends with an error.
  if (mapFiles.isEmpty()) {
    SetError(QT_TR_NOOP("No files to be uploaded!"), SEC_COPYSAME);
    return;
  }

  const VNParameters base{{QStringLiteral("token"), strToken},
                          {QStringLiteral("username"), strUser},
                          {QStringLiteral("jobId"), m_strJobId}};
  // All requests are built before the first is emitted. An answer that comes back at once then
  // finds m_mapRemoteFiles and m_nPackageCount complete; with a partial count the check could
  // finish after the first batch.
  QList<VNParameters> requests;
  VNParameters request = base;
  int nIndex = 0;
  int nDone = 0;
  for (auto it = mapFiles.cbegin(); it != mapFiles.cend(); ++it) {
    const QString& strLocal = it.key();
    QString strRemote;
    if (nStartMode == 1) {
      strRemote = CheckRemotePath(strLocal);
    } else {
      // Outside start mode 1 the remote path comes from the upload item. The item is found by its
      // own key, or by the scene's path where no key was recorded.
      const QString strKey = m_mapUploadKeys.value(strLocal, strLocal);
      strRemote = mapItems.value(strKey).toMap().value(QLatin1String(KEY_TO)).toString();
    }
    // Applied before the path is stored, since answers are matched against exactly the string that
    // was sent.
    strRemote = StudioPath(strRemote);
    m_mapRemoteFiles.insert(strRemote, strLocal);
    AddCheckFile(request, nIndex, strRemote, it.value().toLongLong(),
                 UnixSeconds(VNWinPath::LastModified(strLocal)).toLongLong());
    ++nIndex;
    ++nDone;
    // Closes a batch when it is full or the files run out, so a last short batch goes out too. The
    // index starts at 0 again in each request, and base carries the token, user and job over.
    if (nIndex == CHECK_BATCH || nDone == mapFiles.size()) {
      ++m_nPackageCount;
      if (nDone == mapFiles.size())
        Log(QStringLiteral("copypackage count: %1, %2").arg(m_nPackageCount).arg(m_strSceneFile));
      requests.append(request);
      request = base;
      nIndex = 0;
    }
    if (IsInterrupted())
      return;
  }
  for (const VNParameters& parameters : qAsConst(requests)) {
    emit copysameRequest(parameters);
    if (IsInterrupted())
      return;
  }
}

// One answer of the current check. Entries for paths this check did not ask
// for are left out, each asked path counts once however often it is
// answered, and the check finishes once, whichever answer completes it.
void VNSubmit::HandleFileCheckResponse(int nRet, const QVariantMap& mapData)
{
  // The return code decides nothing: an answer without entries still counts its batch down. The
  // files of that batch then pass as not held and stay in the upload list.
  Q_UNUSED(nRet)
  if (mapData.value(QStringLiteral("jobId")).toString() != m_strJobId || m_bCheckFinished)
    return;
  --m_nPackageCount;
  Log(QStringLiteral("copypackage return left: %1, %2").arg(m_nPackageCount).arg(m_strSceneFile));

  const QVariant varData = mapData.value(QStringLiteral("data"));
  // The entries may come as an object, whose values are taken, or as a plain list.
  QVariantList entries = varData.toMap().values();
  if (entries.isEmpty())
    entries = varData.toList();
  int nUnknown = 0;
  for (const QVariant& varEntry : qAsConst(entries)) {
    const QVariantMap entry = varEntry.toMap();
    const QString strPath = entry.value(QStringLiteral("path")).toString();
    if (!m_mapRemoteFiles.contains(strPath)) {
      ++nUnknown;
      continue;
    }
    m_setCheckAnswered.insert(strPath);
    // The set keeps a path answered twice from entering the list twice, which would make
    // FinishCheck handle it a second time.
    if (entry.value(QStringLiteral("check")).toBool() && !m_setExistFiles.contains(strPath)) {
      m_setExistFiles.insert(strPath);
      m_lstExistFiles.append(strPath);
    }
    if (IsInterrupted())
      return;
  }
  if (nUnknown > 0)
    Log(QStringLiteral("file check answer: %1 entries for paths not asked for, left out").arg(nUnknown));
  m_nCheckCount = m_setCheckAnswered.size();
  // Keeps the divisions below away from zero.
  const int nAsked = qMax(1, m_nCopysameCount);
  int nProgress = 0;
  if (StartMode() == 1) {
    // Start mode 1 runs from 20 to 45, the others from 40 to 45. With 50 of 200 paths answered
    // that is 26 here and 41 in the other branch.
    nProgress = int(double(m_nCheckCount) / nAsked * 25 + 20);
  } else {
    nProgress = int(double(m_nCheckCount) / nAsked * 5 + 40);
    qDebug() << "m_nCheckCount: " << m_nCheckCount << " m_nCopysameCount: " << m_nCopysameCount
             << "progress: " << nProgress;
  }
  {
    QMutexLocker locker(&m_mutexState);
    m_nProgress = nProgress;
  }
  // Either count can end the check. Answers may leave out paths that were asked for, and then the
  // number of answered paths alone would never get there.
  if (m_nCheckCount >= m_nCopysameCount || m_nPackageCount <= 0)
    FinishCheck();
}

void VNSubmit::FinishCheck()
{
  // Set before the loop, because processEvents may deliver another answer, which would otherwise
  // start a second finish.
  m_bCheckFinished = true;
  // The total starts with the sizes of the held files, and Upload adds the rest. Progress thus
  // covers the whole scene and not just what is sent now.
  m_nTotalSize = 0;
  for (const QString& strRemote : qAsConst(m_lstExistFiles)) {
    const QString strLocal = m_mapRemoteFiles.value(strRemote);
    const QString strKey = m_mapUploadKeys.value(strLocal, strLocal);
    qint64 nSize = 0;
    {
      QMutexLocker locker(&m_mutexState);
      m_mapFiles.remove(strLocal);
      // take() also removes the item from the waiting list, and this keeps a held file from being
      // uploaded.
      nSize = m_mapUploadFiles.take(strKey).toMap().value(QLatin1String(KEY_TOTAL)).toLongLong();
    }
    m_nTotalSize += nSize;
    // Held files count with their full size as sent, see SumExistSize.
    m_mapExistFiles.insert(strKey, nSize);
    QCoreApplication::processEvents();
    if (IsInterrupted())
      return;
  }
  Log(m_lstExistFiles.join(QLatin1Char(',')));
  if (FileMap().isEmpty())
    AfterTransfer();
  else
    Upload();
}

// The way on once the service has the files. Start mode 1 submits directly, scene state 2 has an
// archive unpacked first, and the rest submit unless HoldForArguments keeps the scene back.
void VNSubmit::AfterTransfer()
{
  if (StartMode() == 1) {
    Submit();
  } else if (m_nSceneState == 2) {
    QTimer::singleShot(VNStageTimers::Current().nUnzipDelayMs, this, &VNSubmit::Decompress);
  } else if (!HoldForArguments()) {
    Submit();
  }
}

// ---------------------------------------------------------------------------
// Upload

void VNSubmit::SetRowMessage(const QString& strMessage)
{
  QMutexLocker locker(&m_mutexState);
  m_strErrorMsg = strMessage;
}

void VNSubmit::SetSpeedText(const QString& strSpeed)
{
  QMutexLocker locker(&m_mutexState);
  m_strSpeed = strSpeed;
}

void VNSubmit::Upload()
{
  ClearError();
  if (IsPaused())
    return;
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const VNStageTimers timers = VNStageTimers::Current();
  // Upload needs the gate for this scene. While it is refused, the scene shows as waiting and this
  // method calls itself again by timer; a pause ends that chain at the check above.
  if (!pCore || !pCore->UploadGate().TryTake(m_strSceneFile)) {
    {
      QMutexLocker locker(&m_mutexState);
      m_nStatus = SS_WAIT_UPLOAD;
    }
    QTimer::singleShot(timers.nGateRetryMs, this, &VNSubmit::Upload);
    return;
  }
  {
    QMutexLocker locker(&m_mutexState);
    // The transfer's share of the progress starts at 45, where UpdateSentSize begins; a higher
    // value is kept.
    m_nProgress = qMax(m_nProgress, 45);
    m_nStatus = SS_UPLOAD;
  }
  // Counted in full or not at all: a pause in the middle leaves the total
  // as the check left it, for the upload that a recovery starts again.
  const QVariantMap mapItems = UploadItems();
  qint64 nItemsSize = 0;
  for (auto it = mapItems.cbegin(); it != mapItems.cend(); ++it) {
    nItemsSize += it.value().toMap().value(QLatin1String(KEY_TOTAL)).toLongLong();
    QCoreApplication::processEvents();
    if (IsInterrupted())
      return;
  }
  m_nTotalSize += nItemsSize;
  // A scene of empty files has a total of 0; with 1 it can serve as a divisor.
  if (m_nTotalSize == 0)
    m_nTotalSize = 1;
  // Counts the files of this upload without the held ones. Finished counts are worked out by
  // taking the waiting and uploading files from it, so it stays fixed during the transfer.
  m_nUploadCount = mapItems.size();
  Log(QStringLiteral("START UPLOAD: %1").arg(m_strSceneFile));
  Log(QStringLiteral("UPLOAD COUNT: %1 SIZE: %2").arg(m_nUploadCount).arg(m_nTotalSize));
  // The timers are made and connected once. A second connect would call the slot twice on each
  // tick, and a null timer tells ResumeUpload that the upload never got this far.
  if (!m_pSpeedTimer) {
    m_pSpeedTimer = new QTimer(this);
    connect(m_pSpeedTimer, &QTimer::timeout, this, &VNSubmit::CaculateSpeed);
  }
  if (!m_pUploadTimer) {
    m_pUploadTimer = new QTimer(this);
    connect(m_pUploadTimer, &QTimer::timeout, this, &VNSubmit::TriggerUpload);
  }
  m_pSpeedTimer->setInterval(timers.nSpeedTickMs);
  m_pUploadTimer->setInterval(timers.nUploadTickMs);
  SetSpeedText(tr("Connecting"));
  m_pSpeedTimer->start();
  m_pUploadTimer->start();
}

void VNSubmit::ResumeUpload()
{
  // Paused before the upload had counted its files: it starts again.
  if (!m_pUploadTimer || !m_pSpeedTimer) {
    Upload();
    return;
  }
  // The pause cut the timers off; the files and the total stay as they were.
  connect(m_pSpeedTimer, &QTimer::timeout, this, &VNSubmit::CaculateSpeed, Qt::UniqueConnection);
  // UniqueConnection adds nothing where the connection still stands, so a tick keeps calling its
  // slot once.
  connect(m_pUploadTimer, &QTimer::timeout, this, &VNSubmit::TriggerUpload, Qt::UniqueConnection);
  const VNStageTimers timers = VNStageTimers::Current();
  m_pSpeedTimer->start(timers.nSpeedTickMs);
  m_pUploadTimer->start(timers.nUploadTickMs);
}

// Ends the upload with an error and frees the gate for other scenes. The file lists stay as they
// are, so a later upload can take up what was not sent.
void VNSubmit::StopUpload(const QString& strMessage)
{
  for (QTimer* pTimer : {m_pSpeedTimer, m_pUploadTimer}) {
    if (pTimer)
      pTimer->stop();
  }
  if (VNRenderCore* pCore = VNRenderCore::GetInstance())
    pCore->UploadGate().Release(m_strSceneFile);
  SetSpeedText(QString());
  SetError(strMessage, SEC_UPLOAD);
  Log(QStringLiteral("UPLOAD STOPPED: %1: %2").arg(m_strSceneFile, strMessage));
}

void VNSubmit::StopUnreadable(const QString& strFile)
{
  StopUpload(tr("Cannot read %1: the file is gone or unreadable").arg(strFile));
}

void VNSubmit::TriggerUpload()
{
  // No tick comes in while this pass runs. The restart at the end is skipped when the upload is
  // complete or stopped, and the ticks end with it.
  if (m_pUploadTimer)
    m_pUploadTimer->stop();
  bool bIdle = false;
  {
    QMutexLocker locker(&m_mutexState);
    // Files in flight keep the upload open even when none wait. Failed files do not count here,
    // since UploadCompletion gives them their next pass.
    bIdle = m_mapUploadFiles.isEmpty() && m_mapUploadingFiles.isEmpty();
  }
  if (bIdle) {
    UploadCompletion();
    return;
  }
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  VNFileTransferInterface* pTransfer = pCore ? pCore->FileTransfer() : nullptr;
  if (!pTransfer) {
    StopUpload(tr("No file transfer service"));
    return;
  }
  const QString strUser = pCore->UserName();
  const QString strPassword = pCore->Password();
  {
    // Where both locks are needed, m_mutexTransfer comes before m_mutexState, here and in
    // TransferError. The reverse order in one place could lock the two against each other.
    QMutexLocker transferLocker(&m_mutexTransfer);
    while (pCore->FreeUploadCount() > 0) {
      QString strKey;
      QVariantMap item;
      {
        QMutexLocker locker(&m_mutexState);
        if (m_mapUploadFiles.isEmpty())
          break;
        strKey = m_mapUploadFiles.firstKey();
        // From here the item is in neither list, so the branches below that do not send it have to
        // put it back.
        item = m_mapUploadFiles.take(strKey).toMap();
      }
      if (strKey.isEmpty())
        continue;
      const QString strFrom = item.value(QLatin1String(KEY_FROM)).toString();
      const QString strLocal = VNWinPath::Local(strFrom);
      const QFileInfo info(strLocal);
      // Looked at just before sending, since the file may have gone since the scene was analysed.
      // The item goes back first, so it is still listed when the upload stops.
      if (strLocal.isEmpty() || !info.isFile() || !info.isReadable()) {
        {
          QMutexLocker locker(&m_mutexState);
          m_mapUploadFiles.insert(strKey, item);
        }
        // Given up before the stop, which frees the gate and sets the error; the locker then has
        // nothing left to release on return.
        transferLocker.unlock();
        StopUnreadable(strFrom);
        return;
      }
      // A slot seen free by the loop condition may be gone by now. The item then goes back and
      // waits for the next tick.
      if (!pCore->TakeUploadSlot()) {
        QMutexLocker locker(&m_mutexState);
        m_mapUploadFiles.insert(strKey, item);
        break;
      }
      const QString strTo = item.value(QLatin1String(KEY_TO)).toString();
      // The transfer's reports carry this string, and m_mapIdentifiers leads from it back to the
      // item.
      const QString strIdentifier = strFrom + strTo;
      int nFinished = 0;
      {
        QMutexLocker locker(&m_mutexState);
        // The 1 is the current item, which is in neither list. Of 10 files with 6 waiting and 2
        // uploading, 10 - 6 - 2 - 1 = 1 is done. Failed files are in neither list as well and
        // count as done here.
        nFinished = m_nUploadCount - m_mapUploadFiles.size() - m_mapUploadingFiles.size() - 1;
        item.insert(QLatin1String(KEY_STATUS), 1);
        // Entered before the transfer starts, because reports for a key that is not in this map
        // are ignored.
        m_mapUploadingFiles.insert(strKey, item);
      }
      m_mapIdentifiers.insert(strIdentifier, strKey);
      // The service reads the file of this machine; the identifier keeps
      // the path as the scene names it. The map holds the password: it is
      // never logged.
      const QVariantMap mapUploadInfo{{QStringLiteral("userName"), strUser},
                                      {QStringLiteral("password"), strPassword},
                                      {QStringLiteral("srcFile"), strLocal},
                                      {QStringLiteral("destFile"), strTo},
                                      {QStringLiteral("jobId"), m_strJobId},
                                      {QStringLiteral("totalSize"), item.value(QLatin1String(KEY_TOTAL))},
                                      {QStringLiteral("identifier"), strIdentifier},
                                      {QStringLiteral("totalFiles"), m_nUploadCount},
                                      {QStringLiteral("finishedFiles"), nFinished}};
      pTransfer->Upload(mapUploadInfo);
    }
  }
  // Ticks go on while files are in flight, since it is a later tick that finds both lists empty
  // and completes the upload.
  if (m_pUploadTimer)
    m_pUploadTimer->start(VNStageTimers::Current().nUploadTickMs);
}

void VNSubmit::UploadCompletion()
{
  SetSpeedText(QString());
  if (m_pSpeedTimer)
    m_pSpeedTimer->stop();
  if (VNRenderCore* pCore = VNRenderCore::GetInstance())
    pCore->UploadGate().Release(m_strSceneFile);
  // Files that used up their retries go back on the waiting list for another pass. The gate is
  // already free by then, so another scene can upload during the delay.
  if (!m_mapFailedFiles.isEmpty()) {
    {
      QMutexLocker locker(&m_mutexState);
      for (auto it = m_mapFailedFiles.cbegin(); it != m_mapFailedFiles.cend(); ++it)
        m_mapUploadFiles.insert(it.key(), it.value());
      m_nStatus = SS_WAIT_UPLOAD;
      // The user sees why the scene waits.
      m_strErrorMsg = m_strLastTransferError;
    }
    m_mapFailedFiles.clear();
    QTimer::singleShot(VNStageTimers::Current().nPassDelayMs, this, &VNSubmit::CheckCanBeUploaded);
    return;
  }
  // Clears what failed tries left on the row, now that no file is left over.
  SetRowMessage(QString());
  AfterTransfer();
}

void VNSubmit::CheckCanBeUploaded()
{
  if (IsPaused())
    return;
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (!pCore)
    return;
  bool bReady = false;
  {
    QMutexLocker locker(&m_mutexState);
    bReady = m_pUploadTimer && !m_mapUploadFiles.isEmpty();
  }
  VNGate& gate = pCore->UploadGate();
  // With files waiting the gate is taken. Without them it is just looked at, and if it is open or
  // already ours there is nothing to start.
  if (bReady ? gate.TryTake(m_strSceneFile) : (gate.IsOpen() || gate.Holder() == m_strSceneFile)) {
    if (!bReady)
      return;
    {
      QMutexLocker locker(&m_mutexState);
      m_nStatus = SS_UPLOAD;
      m_strErrorMsg.clear();
    }
    // The timer exists here, because bReady requires it.
    if (!m_pUploadTimer->isActive())
      m_pUploadTimer->start(VNStageTimers::Current().nUploadTickMs);
    if (m_pSpeedTimer && !m_pSpeedTimer->isActive())
      m_pSpeedTimer->start(VNStageTimers::Current().nSpeedTickMs);
    return;
  }
  {
    QMutexLocker locker(&m_mutexState);
    m_nStatus = SS_WAIT_UPLOAD;
  }
  QTimer::singleShot(VNStageTimers::Current().nGateRetryMs, this, &VNSubmit::CheckCanBeUploaded);
}

void VNSubmit::UploadProgress(QString strId, qint64 nSent, qint64 nTotal)
{
  const QString strKey = m_mapIdentifiers.value(strId);
  if (strKey.isEmpty() || nTotal <= 0)
    return;
  {
    QMutexLocker locker(&m_mutexState);
    // Progress that arrives after the file has finished or failed is dropped, so it cannot bring
    // the item back.
    if (!m_mapUploadingFiles.contains(strKey))
      return;
    QVariantMap item = m_mapUploadingFiles.value(strKey).toMap();
    item.insert(QLatin1String(KEY_SENT), nSent);
    m_mapUploadingFiles.insert(strKey, item);
  }
  if (m_pSpeedTimer && !m_pSpeedTimer->isActive())
    m_pSpeedTimer->start(VNStageTimers::Current().nSpeedTickMs);
}

void VNSubmit::TransferFinished(QString strId)
{
  const QString strKey = m_mapIdentifiers.value(strId);
  if (strKey.isEmpty())
    return;
  int nLeft = 0;
  qint64 nSize = 0;
  {
    QMutexLocker locker(&m_mutexState);
    if (!m_mapUploadingFiles.contains(strKey))
      return;
    // The file leaves the uploading list and enters m_mapExistFiles with its full size. Its sent
    // size is then no longer summed, so the file is not counted twice.
    nSize = m_mapUploadingFiles.take(strKey).toMap().value(QLatin1String(KEY_TOTAL)).toLongLong();
    // Despite its name this is the number of files neither waiting nor uploading, including those
    // that failed.
    nLeft = m_nUploadCount - m_mapUploadingFiles.size() - m_mapUploadFiles.size();
  }
  m_mapExistFiles.insert(strKey, nSize);
  Log(QStringLiteral("finish count: %1 %2").arg(nLeft).arg(strKey));
}

void VNSubmit::TransferError(QString strId, QString strMsg)
{
  const QString strKey = m_mapIdentifiers.value(strId);
  if (strKey.isEmpty())
    return;
  // This message leaves the item in the uploading list, with no retry spent.
  if (strMsg == QLatin1String("ISUPLOADING"))
    return;
  QVariantMap item;
  {
    QMutexLocker locker(&m_mutexState);
    if (!m_mapUploadingFiles.contains(strKey))
      return;
    item = m_mapUploadingFiles.take(strKey).toMap();
  }
  // The status goes back to unsent, but the item keeps its "sentSize", which UpdateSentSize counts
  // in the waiting and failed lists too.
  item.insert(QLatin1String(KEY_STATUS), 0);
  const QString strFrom = item.value(QLatin1String(KEY_FROM)).toString();
  const QString strLocal = VNWinPath::Local(strFrom);
  const QFileInfo info(strLocal);
  m_strLastTransferError = tr("Upload of %1 failed: %2").arg(strFrom, strMsg);
  Log(QStringLiteral("failed-->msg: %1 file:%2").arg(strMsg, strId));
  qDebug().noquote() << QStringLiteral("failed-->msg: %1 file:%2").arg(strMsg, strId);
  if (strLocal.isEmpty() || !info.isFile() || !info.isReadable()) {
    // Retrying a file that is gone would never end.
    {
      QMutexLocker transferLocker(&m_mutexTransfer);
      QMutexLocker locker(&m_mutexState);
      m_mapUploadFiles.insert(strKey, item);
    }
    StopUnreadable(strFrom);
    return;
  }
  bool bStopped = false;
  {
    // Read under the lock. If the scene has already stopped, the code below stores the item but
    // leaves the message that is shown alone.
    QMutexLocker locker(&m_mutexState);
    bStopped = StoppedLocked();
  }
  const int nRetry = item.value(QLatin1String(KEY_RETRY)).toInt();
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (VNIsNoAnswerText(strMsg)) {
    // Every try the transfer gave this file held a connection for the
    // server's whole limit, and the scene the upload gate: another pass, of
    // this file or the next, would hold both again. The file waits for the
    // user's "Continue submit" with its retries whole, the row says why.
    item.insert(QLatin1String(KEY_RETRY), pCore ? pCore->Settings().nRetry : 2);
    {
      QMutexLocker transferLocker(&m_mutexTransfer);
      QMutexLocker locker(&m_mutexState);
      m_mapUploadFiles.insert(strKey, item);
    }
    if (bStopped)
      return;
    // The scene's other files give their connections up too.
    if (pCore && pCore->FileTransfer())
      pCore->FileTransfer()->Stop(m_strJobId, QStringLiteral("upload"));
    StopUpload(m_strLastTransferError);
    return;
  }
  // With a setting of 2, a file fails at 2, 1 and 0 before it lands in the failed list, which
  // makes three tries a pass. Its retries are filled up again for the next pass.
  if (nRetry < 1) {
    item.insert(QLatin1String(KEY_RETRY), pCore ? pCore->Settings().nRetry : 2);
    m_mapFailedFiles.insert(strKey, item);
  } else {
    item.insert(QLatin1String(KEY_RETRY), nRetry - 1);
    QMutexLocker transferLocker(&m_mutexTransfer);
    QMutexLocker locker(&m_mutexState);
    m_mapUploadFiles.insert(strKey, item);
  }
  // The reason the upload ended stays shown.
  if (!bStopped)
    SetRowMessage(m_strLastTransferError);
}

// Takes no lock, so for a shared list the caller holds m_mutexState. An item without progress adds
// 0.
qint64 VNSubmit::SumSentSize(const QVariantMap& mapItems)
{
  qint64 nSum = 0;
  for (auto it = mapItems.cbegin(); it != mapItems.cend(); ++it)
    nSum += it.value().toMap().value(QLatin1String(KEY_SENT)).toLongLong();
  return nSum;
}

qint64 VNSubmit::SumExistSize() const
{
  qint64 nSum = 0;
  for (auto it = m_mapExistFiles.cbegin(); it != m_mapExistFiles.cend(); ++it)
    nSum += it.value();
  return nSum;
}

qint64 VNSubmit::UpdateSentSize()
{
  // Held and finished files count in full, while failed, uploading and waiting ones count with
  // what was last reported for them.
  qint64 nSent = SumSentSize(m_mapFailedFiles) + SumExistSize();
  {
    QMutexLocker locker(&m_mutexState);
    nSent += SumSentSize(m_mapUploadingFiles) + SumSentSize(m_mapUploadFiles);
  }
  Log(QStringLiteral("sent: %1, total: %2")
        .arg(double(nSent) / 1024 / 1024, 0, 'g')
        .arg(double(m_nTotalSize) / 1024 / 1024, 0, 'g'),
      QStringLiteral("transfer"));
  // The sum can fall when a file starts over. With 50 before and 30 now the base drops to 30, so
  // the difference is 0 and not -20.
  if (m_nLastSentSize > nSent)
    m_nLastSentSize = nSent;
  const qint64 nDelta = nSent - m_nLastSentSize;
  m_nLastSentSize = nSent;
  const qint64 nTotal = qMax<qint64>(1, m_nTotalSize);
  const qint64 nCapped = qMin(nSent, nTotal);
  QMutexLocker locker(&m_mutexState);
  // Maps the share sent to 45 through 95, so half gives 70. The cap above keeps it from passing
  // 95, where Decompress goes on.
  m_nProgress = int(double(nCapped) / double(nTotal) * 50 + 45);
  return nDelta;
}

void VNSubmit::CaculateSpeed()
{
  qint64 nDelta = UpdateSentSize();
  ClampUploadSpeed(nDelta);
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  // With transfer type 1 the rate comes from TotalUploadSpeed. This tick still runs then, because
  // it moves the progress on.
  if (!pCore || pCore->Settings().nTransferType != 1)
    SetSpeedText(FormatSpeed(nDelta));
}

void VNSubmit::TotalUploadSpeed(QString strId, double fSpeed)
{
  Q_UNUSED(strId)
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (!pCore || pCore->Settings().nTransferType != 1 || GetStatus() != SS_UPLOAD)
    return;
  // An upload that ended failed keeps its stage for "Continue submit"; the
  // rate is another scene's.
  {
    QMutexLocker locker(&m_mutexState);
    if (StoppedLocked())
      return;
  }
  // Megabits to bytes: a rate of 8 gives 8 * 1024 * 1024 / 8 = 1048576 bytes per second.
  SetSpeedText(FormatSpeed(qint64(fSpeed * 1024 * 1024 / 8)));
}

// Every rate gets its unit, fast links included.
QString VNSubmit::FormatSpeed(qint64 nBytesPerSecond) const
{
  if (nBytesPerSecond <= 0)
    return tr("Connecting");
  if (nBytesPerSecond < 1024)
    return QStringLiteral("%1KB/s").arg(double(nBytesPerSecond) / 1024, 0, 'f', 2);
  qint64 nQuotient = nBytesPerSecond;
  qint64 nRemainder = 0;
  int nCount = 0;
  // The last remainder gives the fraction: 2621440 becomes 2560 and then 2 with 512 left, so 2.50
  // with unit 2. The limit of 4 keeps larger values at the last unit used here.
  while (nQuotient >= 1024 && nCount < 4) {
    nRemainder = nQuotient % 1024;
    nQuotient /= 1024;
    ++nCount;
  }
  return QStringLiteral("%1%2/s")
    .arg(double(nQuotient) + double(nRemainder) / 1024, 0, 'f', 2)
    .arg(m_mapUnits.value(nCount));
}

// ---------------------------------------------------------------------------
// Unpacking on the service

void VNSubmit::Decompress()
{
  ClearError();
  SetProgress(95, SS_DECOMPRESS);
  if (IsPaused())
    return;
  Log(QStringLiteral("START DECOMPRESS: %1").arg(m_strSceneFile));
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const QString strStudio = pCore ? pCore->Studio() : QString();
  // "/" and the studio go first even when the studio is empty: the
  // service takes the doubled slash.
  const QString strPath = QLatin1Char('/') + strStudio + m_strRemoteArchive;
  // The archive is unpacked into its own folder: "/st/up/a.7z" gives "/st/up". An archive directly
  // below the root leaves nothing, hence the "/" that follows.
  QString strDest = strPath.left(strPath.lastIndexOf(QLatin1Char('/')));
  if (strDest.isEmpty())
    strDest = QStringLiteral("/");
  emit decompressRequest(VNParameters{{QStringLiteral("path"), strPath},
                                      {QStringLiteral("dest"), strDest},
                                      {QStringLiteral("token"), pCore ? pCore->Token() : QString()},
                                      {QStringLiteral("username"), pCore ? pCore->UserName() : QString()},
                                      {QStringLiteral("jobId"), m_strJobId},
                                      {QStringLiteral("file"), QLatin1Char('/') + strStudio + m_strRemoteScene}});
}

void VNSubmit::CheckDecompressStatus()
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  // Asks for a single id; the answer is expected to hold its entry under that same id.
  emit decompressStatusRequest(VNParameters{{QStringLiteral("token"), pCore ? pCore->Token() : QString()},
                                            {QStringLiteral("username"), pCore ? pCore->UserName() : QString()},
                                            {QStringLiteral("jobId"), m_strJobId},
                                            {QStringLiteral("id[0]"), m_strDecompressId}});
}

void VNSubmit::TriggerDecompressResponse(int nRet, QVariantMap mapData)
{
  if (mapData.value(QStringLiteral("jobId")).toString() != m_strJobId)
    return;
  if (nRet == 200) {
    const QVariantMap data = mapData.value(QStringLiteral("data")).toMap();
    m_strDecompressId = data.value(QStringLiteral("id")).toString();
    const int nStatus = data.value(QStringLiteral("status")).toInt();
    if (nStatus == 2) {
      if (!HoldForArguments())
        Submit();
      return;
    }
    // Status 3 falls through to a retry. Another status is polled, provided the answer named an
    // id, since without one there is nothing to ask for.
    if (nStatus != 3 && !m_strDecompressId.isEmpty()) {
      QTimer::singleShot(VNStageTimers::Current().nPollMs, this, &VNSubmit::CheckDecompressStatus);
      return;
    }
  }
  RetryDecompress(m_nDecompressRetry);
}

void VNSubmit::TriggerDecompressStatusResponse(int nRet, QVariantMap mapData)
{
  if (mapData.value(QStringLiteral("jobId")).toString() != m_strJobId)
    return;
  const QVariantMap data = mapData.value(QStringLiteral("data")).toMap();
  // Unlike the first answer, a failed or incomplete one costs no retry here: the unpacking may
  // still be going on, so the status is asked for again.
  if (nRet == 200 && data.contains(m_strDecompressId)) {
    const int nStatus = data.value(m_strDecompressId).toMap().value(QStringLiteral("status")).toInt();
    if (nStatus == 2) {
      if (!HoldForArguments())
        Submit();
      return;
    }
    if (nStatus == 3) {
      RetryDecompress(m_nDecompressRetry);
      return;
    }
  }
  QTimer::singleShot(VNStageTimers::Current().nPollMs, this, &VNSubmit::CheckDecompressStatus);
}

// Counts down the caller's own counter through the reference, so the retries are shared by the
// failures of both answers.
void VNSubmit::RetryDecompress(int& nRetry)
{
  if (nRetry > 0) {
    --nRetry;
    // The wait grows with each retry: from a counter of 3 it is one step, then two, then three.
    QTimer::singleShot((3 - nRetry) * VNStageTimers::Current().nUnzipRetryStepMs, this, &VNSubmit::Decompress);
    return;
  }
  SetError(QT_TR_NOOP("Decompress failed"), SEC_DECOMPRESS);
}

void VNSubmit::Clean()
{
  // What came between the end and this moment (an earlier send's late
  // answer with a second job) is said first: the scene then ends at the
  // user's word.
  if (!m_exchange.IsEmpty() && (!AllSubmitsAccepted() || HeldForUser()))
    return;
  // Stopped before the signal, so that no tick of a finished scene follows it. Either timer is
  // null if the scene never uploaded.
  for (QTimer* pTimer : {m_pSpeedTimer, m_pUploadTimer}) {
    if (pTimer)
      pTimer->stop();
  }
  emit finish(m_strSceneFile, true);
}
