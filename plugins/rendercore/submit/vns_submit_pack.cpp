// The middle of a submission: the scene's file lists, the check whether the
// service holds the scene, the 7-Zip archive of the scene and the checksum
// stage that hands the file map to the existing-file check.

#include "vns_assfileparser.h"
#include "vns_process.h"
#include "vns_rendercore.h"
#include "vns_submit.h"
#include "vns_winpath.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTextCodec>
#include <QTextStream>
#include <QTimer>

namespace {

// The wait in milliseconds before Compress asks again for a gate it didn't get. It is loaded at
// each refusal, so a new value counts from the next one on.
QAtomicInt g_nGateRetryMs(1000);
// The archive test ends as failed only when the tester has used no CPU time
// for this long: a large archive takes as long as it takes.
QAtomicInt g_nArchiveTestMs(60000);

// How much of a 3ds Max image list is read: its bytes, the longest line
// taken (a longer one is skipped) and the names it may list.
constexpr qint64 IMAGE_LIST_MAX_BYTES = qint64(32) * 1024 * 1024;
// The limit leaves out the newline: ReadImageList asks for one byte more, so a line of 4096 bytes
// and its newline still comes in one read.
constexpr qint64 IMAGE_LIST_MAX_LINE = 4096;
constexpr int IMAGE_LIST_MAX_NAMES = 200000;
// Refused files logged one by one; the rest only as a count, as a scene's
// image list may name hundreds of thousands of them.
constexpr int REFUSALS_LOGGED = 100;

// The local file a listed path names, for comparing two spellings of it.
QString LocalKey(const QString& strPath)
{
  // A path without a local form stands for itself. An empty key would make all such paths look
  // like one file, and the duplicate check would drop all but the first.
  const QString strLocal = VNWinPath::Local(strPath);
  return strLocal.isEmpty() ? strPath : QDir::cleanPath(strLocal);
}

// A file the parser found, named as the analysis names files: by its drive
// when the drive table covers it, else by its local path.
QString SceneForm(const QString& strLocal)
{
  // Without a leading slash the path is taken to be in its Windows form already and passes through
  // unchanged.
  if (!strLocal.startsWith(QLatin1Char('/')))
    return strLocal;
  const QString strWindows = VNWinPath::Windows(strLocal);
  return strWindows.startsWith(VNWinPath::FixedDrive()) ? strLocal : strWindows;
}

bool IsArnoldScene(const QString& strPath)
{
  // Two tests, since a packed scene has a double ending. In "shot.0010.ass.gz" the part after the
  // last dot is "gz" and fails, while the part after the first dot, "0010.ass.gz", ends as wanted.
  // The compare is case-sensitive.
  const QString strName = VNWinPath::FileName(strPath);
  const int nLast = strName.lastIndexOf(QLatin1Char('.'));
  const int nFirst = strName.indexOf(QLatin1Char('.'));
  return (nLast >= 0 && strName.mid(nLast + 1).endsWith(QLatin1String("ass"))) ||
         (nFirst >= 0 && strName.mid(nFirst + 1).endsWith(QLatin1String("ass.gz")));
}

// 7-Zip reads names in the locale's encoding: scene names are UTF-8 here.
QProcessEnvironment SevenZipEnvironment()
{
  // The environment is copied and one entry replaced, so the search path and the rest stay. LC_ALL
  // overrides LANG and the single LC_ settings, so those need no change.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  return environment;
}

} // namespace

// The values are process-wide, so they hold for each submission. A running archive test sees a new
// limit at its next timer tick, but keeps the tick interval worked out at its start.
void VNSubmit::SetPackTimings(int nGateRetryMs, int nArchiveTestMs)
{
  g_nGateRetryMs.storeRelaxed(nGateRetryMs);
  g_nArchiveTestMs.storeRelaxed(nArchiveTestMs);
}

// Returns a copy taken under the lock, so a caller can walk it at leisure while the worker goes on
// filling the map.
QMap<QString, QString> VNSubmit::FileMap() const
{
  QMutexLocker locker(&m_mutexState);
  return m_mapFiles;
}

QVariantMap VNSubmit::UploadItems() const
{
  QMutexLocker locker(&m_mutexState);
  return m_mapUploadFiles;
}

// ---------------------------------------------------------------------------
// File lists of an analysed scene

void VNSubmit::ParseOtherFiles()
{
  {
    // The map and the error list are read from the GUI thread as well, so they are reset in one
    // locked step and no reader sees an old list beside a new map.
    QMutexLocker locker(&m_mutexState);
    m_mapFiles.clear();
    m_sltSceneFiles.clear();
    m_bSceneFilesDue = true;
    m_mapAnalyzeErrors.clear();
  }
  // This set holds the local keys of the map's entries, so it has to be emptied with the map. A
  // stale key would make InFileMap turn away a file that is no longer listed.
  m_setMapLocal.clear();
  m_nChecksumCount = 0;
  Log(QStringLiteral("START CHECKSUM: %1").arg(m_strSceneFile));

  VNRenderCore* pCore = VNRenderCore::GetInstance();
  // The analysis is read from the scene, which comes from outside: what it
  // lists passes the rule a scene file's own references pass.
  m_sceneFolders.SetProgramFolder(pCore ? pCore->ProgramFolder() : QCoreApplication::applicationDirPath());
  // The folders must be collected before the first AddResultFiles, because AdmitListedFile judges
  // each listed path against them.
  m_sceneFolders.Collect(ProjectFolders(), {m_strSceneFile});
  m_sltRefused.clear();
  m_setRefused.clear();
  // With this setting the count is logged as 0 and the method ends early: the map stays empty and
  // no listed file is reported missing or refused.
  const bool bSceneFileOnly = pCore && pCore->Settings().bSceneFileOnly;
  int nCount = 0;
  if (!bSceneFileOnly) {
    // Used for the log line alone. It counts the entries as listed, before the checks for
    // existence, repeats and refusal, so the map may end up with a different number.
    auto countOf = [this](const char* list) { return m_mapAnalyzeResult.value(QLatin1String(list)).toList().size(); };
    if (m_strSceneType == QLatin1String("maya"))
      nCount = countOf("fileTextures") + countOf("referenceFile") + countOf("otherFiles");
    else
      nCount = countOf("otherFiles") + countOf("referenceFile");
  }
  Log(QStringLiteral("CHECKSUM COUNT: %1").arg(nCount));
  if (bSceneFileOnly)
    return;

  if (m_strSceneType == QLatin1String("maya")) {
    // The lists share one map, so a file named in two of them is taken from the first.
    // AddResultFiles returns early on an interruption without saying so, hence the check after
    // each call.
    AddResultFiles(QStringLiteral("fileTextures"), QStringLiteral("filePath"));
    if (IsInterrupted())
      return;
    AddResultFiles(QStringLiteral("referenceFile"), QStringLiteral("referencePath"));
    if (IsInterrupted())
      return;
    AddResultFiles(QStringLiteral("cacheFile"), QStringLiteral("filePath"));
    if (IsInterrupted())
      return;
    GetMayaAnalyzeErrors(QStringLiteral("errors"));
    AddMayaMissingFiles();
    AddResultFiles(QStringLiteral("assFile"), QStringLiteral("filePath"));
    if (IsInterrupted())
      return;
    // Refusals gather while the lists are added, so they are merged after the last one. They land
    // among the missing files, and so count as scene errors in Checksum.
    MergeRefusedFiles();
    BuildMayaUploadList();
  } else if (m_strSceneType == QLatin1String("3dsmax")) {
    AddResultFiles(QStringLiteral("otherFiles"), QStringLiteral("filePath"));
    if (IsInterrupted())
      return;
    GetMaxAnalyzeErrors(QStringLiteral("missingFiles"));
    MergeRefusedFiles();
    BuildMaxUploadList();
  }
}

void VNSubmit::RebuildMapIndex()
{
  // Works on a copy, so the path lookups run without the lock. The set is built anew because
  // PutFile is not the map's sole writer: Checksum inserts the archive directly.
  const QMap<QString, QString> mapFiles = FileMap();
  m_setMapLocal.clear();
  for (auto it = mapFiles.cbegin(); it != mapFiles.cend(); ++it)
    m_setMapLocal.insert(LocalKey(it.key()));
}

QStringList VNSubmit::ProjectFolders() const
{
  // The project folder of the settings comes first, then the one the analysis found. Either may be
  // empty.
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  return {pCore ? pCore->Settings().strProjectDir : QString(),
          m_mapAnalyzeResult.value(QStringLiteral("projectPath")).toString()};
}

bool VNSubmit::InFileMap(const QString& strPath) const
{
  // Compares local files and not spellings. If the drive table maps Z: to /mnt/z, then
  // Z:\tex\a.png and /mnt/z/tex/a.png share a key, and the second one is not added.
  return m_setMapLocal.contains(LocalKey(strPath));
}

bool VNSubmit::IsSceneFile(const QString& strPath) const
{
  // Canonical paths resolve links, so a reference that reaches the scene through a link is
  // recognised too. Qt returns an empty path for a file that doesn't exist, and the test for empty
  // keeps two absent files from counting as equal.
  const QString strScene = QFileInfo(VNWinPath::Local(m_strSceneFile)).canonicalFilePath();
  const QString strOther = QFileInfo(VNWinPath::Local(strPath)).canonicalFilePath();
  return !strScene.isEmpty() && strScene == strOther;
}

// Adds to the map and to its key set together, so that the next InFileMap already knows the file.
// The size is kept as decimal text.
void VNSubmit::PutFile(const QString& strPath, qint64 nSize)
{
  {
    QMutexLocker locker(&m_mutexState);
    m_mapFiles.insert(strPath, QString::number(nSize));
  }
  m_setMapLocal.insert(LocalKey(strPath));
}

// Reads the list under the lock, merges without it and writes it back under a second lock. That
// holds up only while one thread writes: a second writer's entries from between the two locks
// would be lost.
void VNSubmit::MergeMissingFiles(const QStringList& sltMissing)
{
  // Only this thread writes the list: it is merged outside the lock, which
  // the row's reader in the GUI thread takes too.
  QStringList sltList;
  {
    QMutexLocker locker(&m_mutexState);
    sltList = m_mapAnalyzeErrors.value(QStringLiteral("missingFiles")).toStringList();
  }
  if (!sltMissing.isEmpty()) {
    // A set for the lookups, since searching the list for each name would take quadratic time with
    // hundreds of thousands of them. Names already listed keep their place, and new ones follow in
    // the order given.
    QSet<QString> setListed(sltList.cbegin(), sltList.cend());
    for (const QString& strPath : sltMissing) {
      if (!setListed.contains(strPath)) {
        setListed.insert(strPath);
        sltList.append(strPath);
      }
    }
  }
  QMutexLocker locker(&m_mutexState);
  // Stored even when the list is empty. The error checks look at whether a value holds entries,
  // not whether the key is there.
  m_mapAnalyzeErrors.insert(QStringLiteral("missingFiles"), sltList);
}

// Takes the files of one analysis list into the map. Arnold scenes among them are set aside and
// parsed in one run after the loop, and their references then arrive through TriggerAssResult.
void VNSubmit::AddResultFiles(const QString& strList, const QString& strKey)
{
  const QVariantList entries = m_mapAnalyzeResult.value(strList).toList();
  const bool bOtherFiles = strList == QLatin1String("otherFiles");
  RebuildMapIndex();
  QStringList sltAssFiles;
  for (const QVariant& entry : entries) {
    const QString strPath = entry.toMap().value(strKey).toString();
    // The order matters: AdmitListedFile records a refusal as a side effect, so it comes last and
    // sees just files that exist and are new. Paths that aren't there are passed over here without
    // a report.
    if (!strPath.isEmpty() && VNWinPath::IsFile(strPath) && !IsSceneFile(strPath) && !InFileMap(strPath) &&
        AdmitListedFile(strPath)) {
      PutFile(strPath, VNWinPath::Size(strPath));
      if (IsArnoldScene(strPath))
        sltAssFiles.append(strPath);
      const QString strName = VNWinPath::FileName(strPath);
      const int nDot = strName.lastIndexOf(QLatin1Char('.'));
      // Image lists are opened for "otherFiles" alone, the list read for 3ds Max scenes. The
      // ending is matched in any case, so "FIRE.IFL" counts.
      if (bOtherFiles && nDot >= 0 && strName.mid(nDot + 1).compare(QLatin1String("ifl"), Qt::CaseInsensitive) == 0)
        AddImageListFiles(strPath);
    }
    // Events queued for this thread, such as a pause, are handled between two files. Without this
    // the check below could not notice them until the whole list was done.
    QCoreApplication::processEvents();
    if (IsInterrupted())
      return;
  }
  if (!sltAssFiles.isEmpty())
    RunAssParser(sltAssFiles);
}

bool VNSubmit::AdmitListedFile(const QString& strPath)
{
  // An empty reason means admitted. A path without a local form gets no reason and passes, but
  // both callers have checked before that the file exists.
  const QString strLocal = VNWinPath::Local(strPath);
  const QString strWhy = strLocal.isEmpty() ? QString() : m_sceneFolders.Refusal(strLocal);
  if (strWhy.isEmpty())
    return true;
  // A path refused before is turned away again without a second log line or list entry, so the
  // list holds each spelling once.
  if (m_setRefused.contains(strPath))
    return false;
  m_setRefused.insert(strPath);
  m_sltRefused.append(strPath);
  // The size already includes this path, so the 1st to the 100th are logged and the 101st is just
  // kept in the list.
  if (m_sltRefused.size() <= REFUSALS_LOGGED) {
    qInfo().noquote() << "scene reference refused:" << strPath << strWhy;
    Log(QStringLiteral("refused: %1 (%2)").arg(strPath, strWhy));
  }
  return false;
}

void VNSubmit::MergeRefusedFiles()
{
  // With 250 refusals, 100 were logged one by one and this line reports 150 more. All 250 go into
  // the missing files.
  if (m_sltRefused.size() > REFUSALS_LOGGED) {
    const QString strCount = QStringLiteral("refused: %1 more listed files of %2")
                               .arg(m_sltRefused.size() - REFUSALS_LOGGED)
                               .arg(m_strSceneFile);
    qInfo().noquote() << strCount;
    Log(strCount);
  }
  MergeMissingFiles(m_sltRefused);
}

// Runs the parser in its own thread but returns after it has ended: a local event loop waits for
// it. ParseOtherFiles relies on this, as it builds the upload list soon afterwards.
void VNSubmit::RunAssParser(const QStringList& sltAssFiles)
{
  auto* pParser = new vns_assfileparser(sltAssFiles, 2, this);
  // What the scene files may reference: the projects of the settings and
  // of the analysis, and beside the submitted scene as well as beside the
  // scene files.
  pParser->setProject(ProjectFolders(), {m_strSceneFile});
  m_pAssParser = pParser;
  QEventLoop loop;
  // Connected before the start, so that even a parser that ends at once cannot finish unheard and
  // leave the loop waiting.
  connect(pParser, &QThread::finished, &loop, &QEventLoop::quit);
  connect(pParser, &vns_assfileparser::sigResult, this, &VNSubmit::TriggerAssResult);
  pParser->start(QThread::InheritPriority);
  // The worker keeps handling its events meanwhile: a pause stops the parser.
  if (m_pAssParser && pParser->isRunning())
    loop.exec();
  // A parser that ended before the loop ran has its result queued already.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void VNSubmit::TriggerAssResult(QSet<QString> setResult, QSet<QString> missingFiles)
{
  RebuildMapIndex();
  // A set has no fixed order. Sorting makes sure that, of two spellings of one file, the same one
  // gets into the map on each run.
  QStringList sltFound = setResult.values();
  sltFound.sort();
  for (const QString& strLocal : qAsConst(sltFound)) {
    const QString strPath = SceneForm(strLocal);
    if (VNWinPath::IsFile(strPath) && !IsSceneFile(strPath) && !InFileMap(strPath))
      PutFile(strPath, VNWinPath::Size(strPath));
    QCoreApplication::processEvents();
    if (IsPaused())
      return;
  }
  QStringList sltMissing;
  for (const QString& strPath : qAsConst(missingFiles))
    sltMissing.append(SceneForm(strPath));
  sltMissing.sort();
  MergeMissingFiles(sltMissing);
  // The parser is done once its result is in. The member is cleared because RunAssParser and
  // others test it to learn whether a parser is there, and this one is about to be deleted.
  if (m_pAssParser) {
    m_pAssParser->stop();
    m_pAssParser->deleteLater();
    m_pAssParser = nullptr;
  }
}

void VNSubmit::AddMayaMissingFiles()
{
  QStringList sltMissing;
  // Pairs each list with the key that holds its path, since references use "referencePath". This
  // is the counterpart of AddResultFiles, which passes over absent files silently.
  const std::pair<const char*, const char*> lists[] = {
    {"fileTextures", "filePath"}, {"assFile", "filePath"}, {"cacheFile", "filePath"}, {"referenceFile", "referencePath"}};
  for (const auto& list : lists) {
    const QVariantList entries = m_mapAnalyzeResult.value(QLatin1String(list.first)).toList();
    for (const QVariant& entry : entries) {
      const QString strPath = entry.toMap().value(QLatin1String(list.second)).toString();
      // Repeats are merged once, by the merge.
      if (!strPath.isEmpty() && !VNWinPath::Exists(strPath))
        sltMissing.append(strPath);
    }
  }
  MergeMissingFiles(sltMissing);
}

void VNSubmit::AddImageListFiles(const QString& strImageList)
{
  QStringList sltExisting;
  QStringList sltMissing;
  // The existing names come back already admitted, so what is left to sort out below is folders
  // and files the map has.
  ReadImageList(strImageList, sltExisting, sltMissing);
  for (const QString& strImage : qAsConst(sltExisting)) {
    // An image the analysis listed already, under whatever spelling, is in.
    if (!VNWinPath::IsDir(strImage) && !InFileMap(strImage))
      PutFile(strImage, VNWinPath::Size(strImage));
    QCoreApplication::processEvents();
    if (IsInterrupted())
      return;
  }
  MergeMissingFiles(sltMissing);
  Log(QStringLiteral("ifl not exist: %1").arg(sltMissing.join(QLatin1Char('\n'))));
  Log(QStringLiteral("ifl exist: %1").arg(sltExisting.join(QLatin1Char('\n'))));
}

void VNSubmit::ReadImageList(const QString& strImageList, QStringList& sltExisting, QStringList& sltMissing)
{
  QFile file(VNWinPath::Local(strImageList));
  if (VNWinPath::Local(strImageList).isEmpty() || !file.open(QIODevice::ReadOnly)) {
    Log(QStringLiteral("open file failed: %1").arg(strImageList));
    return;
  }
  // The list's bytes carry no encoding of their own, so they are decoded with the locale's codec.
  QTextCodec* pCodec = QTextCodec::codecForLocale();
  const QString strWindows = VNWinPath::Windows(strImageList);
  // The folder that relative names are joined to: Z:\tex\fire.ifl gives Z:\tex.
  const QString strBase = strWindows.left(strWindows.lastIndexOf(QLatin1Char('\\')));
  // The first group is the name, and a number after it is left out: "fire01.tga 5" yields
  // "fire01.tga". A line without a dot and an ending gives no match and is ignored.
  static const QRegularExpression reName(QStringLiteral("(.+\\.[a-zA-Z0-9]+)(?:\\s+[0-9]+)?"));
  // A letter with a colon or a double backslash marks a name as absolute, so it is not joined to
  // the list's folder.
  static const QRegularExpression reAbsolute(QStringLiteral("([a-zA-Z]{1}\\:)|(\\\\{2}).+"));
  // Holds absent and refused names too, so the limit on names caps the distinct names looked up,
  // not the images accepted.
  QSet<QString> setSeen;
  qint64 nRead = 0;
  bool bSkipping = false;
  while (!file.atEnd()) {
    // The list comes with the scene: it is read line by line and only so
    // far, whatever its size and however long its lines.
    if (nRead >= IMAGE_LIST_MAX_BYTES || setSeen.size() >= IMAGE_LIST_MAX_NAMES) {
      Log(QStringLiteral("image list %1 read up to its first %2 bytes and %3 names")
            .arg(strImageList)
            .arg(nRead)
            .arg(setSeen.size()));
      break;
    }
    // Returns at most 4097 bytes. A longer line comes in pieces, and the flags below tell a piece
    // from a whole line.
    const QByteArray line = file.readLine(IMAGE_LIST_MAX_LINE + 1);
    if (line.isEmpty())
      break;
    // Skipped pieces count as well, so a file that is one huge line also stops at the byte limit.
    nRead += line.size();
    // Take a line of 5000 bytes with its newline. The first read gives 4097 bytes without a
    // newline, so it is skipped and bSkipping is set. The second gives the other 903, which end in
    // a newline but are skipped because of the flag. The line after that is read normally.
    const bool bWhole = line.endsWith('\n') || file.atEnd();
    // The rest of an over-long line is skipped along with it.
    const bool bSkip = bSkipping || !bWhole;
    bSkipping = !bWhole;
    if (bSkip)
      continue;
    const QString strLine = pCodec->toUnicode(line).trimmed();
    const QRegularExpressionMatch match = reName.match(strLine);
    if (match.hasMatch() && !match.captured(1).isEmpty()) {
      QString strName = match.captured(1);
      // A name that starts with "/" is a path of this machine.
      if (!reAbsolute.match(strName).hasMatch() && !strName.startsWith(QLatin1Char('/')))
        strName = strBase + QLatin1Char('\\') + strName;
      // A name may recur for many frames. Remembering it saves a file system lookup per repeat and
      // keeps both result lists free of duplicates.
      if (!setSeen.contains(strName)) {
        setSeen.insert(strName);
        if (!VNWinPath::Exists(strName))
          sltMissing.append(strName);
        else if (AdmitListedFile(strName))
          sltExisting.append(strName);
      }
    }
    QCoreApplication::processEvents();
    if (IsInterrupted())
      break;
  }
  file.close();
}

// ---------------------------------------------------------------------------
// Checksum stage

void VNSubmit::ChecksumAndCopy()
{
  SetProgress(35, SS_CHECKSUM);
  if (IsPaused())
    return;
  BusyStep busy(this);
  QStringList sltFiles;
  {
    QMutexLocker locker(&m_mutexState);
    m_mapFiles.clear();
    m_sltSceneFiles.clear();
    m_bSceneFilesDue = true;
    sltFiles = m_lstFiles;
  }
  m_setMapLocal.clear();
  const int nTotal = sltFiles.size();
  int nCounted = 0;
  QStringList sltMissing;
  for (const QString& strListed : qAsConst(sltFiles)) {
    // The watch folder's Windows form, with backslashes; a local path of
    // this machine gets its drive from the drive table.
    const QString strPath = VNWinPath::Windows(strListed);
    // Folders are neither counted nor reported as missing.
    if (VNWinPath::IsDir(strPath))
      continue;
    if (VNWinPath::IsFile(strPath)) {
      PutFile(strPath, VNWinPath::Size(strPath));
      ++nCounted;
      // Moves from 35 towards 40: 3 files of 6 give 2.5 + 35, cut to 37. Folders and missing files
      // are part of the total but never counted, so with them it stays below 40.
      SetProgress(int(double(nCounted) / nTotal * 5 + 35), SS_CHECKSUM);
      QCoreApplication::processEvents();
      if (IsInterrupted())
        return;
    } else {
      sltMissing.append(strPath);
    }
  }
  // Also covers an empty list, for which the loop and its division never ran.
  if (nCounted == 0) {
    SetError(QT_TR_NOOP("No any valid files"), SEC_CHECKSUM);
    return;
  }
  BuildFileUploadList();
  bool bErrors = false;
  {
    QMutexLocker locker(&m_mutexState);
    // Replaces the list where the analysis path merges into it. A single missing file then stops
    // the submission here, whatever bInterruptSubmit says.
    m_mapAnalyzeErrors.insert(QStringLiteral("missingFiles"), sltMissing);
    for (const QVariant& value : qAsConst(m_mapAnalyzeErrors))
      bErrors = bErrors || !value.toList().isEmpty();
  }
  if (bErrors) {
    SetError(QT_TR_NOOP("This scene has errors!"), SEC_SCENE);
    return;
  }
  Copysame();
}

// Reached in two ways: in state 1 the service holds the scene and there is no archive, in state 2
// the archive has just passed its test and joins the files to send.
void VNSubmit::Checksum()
{
  ClearError();
  SetProgress(35, SS_CHECKSUM);
  if (IsPaused())
    return;
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const VNRenderCoreSettings settings = pCore ? pCore->Settings() : VNRenderCoreSettings();
  bool bErrors = false;
  bool bEmpty = true;
  {
    QMutexLocker locker(&m_mutexState);
    if (m_nSceneState == 2) {
      // The archive enters the file map and the upload items under one lock, so a reader never
      // finds it in one and not in the other.
      const QFileInfo archive(m_strCompressFile);
      m_strRemoteArchive = m_strProjectPath + QLatin1Char('/') + archive.fileName();
      m_mapFiles.insert(m_strCompressFile, QString::number(archive.size()));
      m_mapUploadFiles.insert(m_strCompressFile,
                              QVariantMap{{QStringLiteral("from"), m_strCompressFile},
                                          {QStringLiteral("jobId"), m_strJobId},
                                          {QStringLiteral("to"), m_strRemoteArchive},
                                          {QStringLiteral("status"), 0},
                                          {QStringLiteral("totalSize"), archive.size()},
                                          {QStringLiteral("retry"), settings.nRetry}});
    }
    for (const QVariant& value : qAsConst(m_mapAnalyzeErrors))
      bErrors = bErrors || !value.toList().isEmpty();
    bEmpty = m_mapFiles.isEmpty();
  }
  // Errors stop the submission only if the settings ask for it. Otherwise it goes on with the
  // files that were found.
  if (bErrors && settings.bInterruptSubmit) {
    SetError(QT_TR_NOOP("This scene has errors!"), SEC_SCENE);
    return;
  }
  // Copysame needs files to ask about. An empty map, as in state 1 without further files, goes
  // straight on to Submit unless HoldForArguments holds it back.
  if (!bEmpty)
    Copysame();
  else if (!HoldForArguments())
    Submit();
}

// ---------------------------------------------------------------------------
// The scene's own check

QString VNSubmit::StudioPath(const QString& strRemote) const
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const QString strStudio = pCore ? pCore->Studio() : QString();
  // An empty studio or a bare "/" adds nothing. Otherwise studio "abc" turns "/p/s.max" into
  // "/abc/p/s.max", so the remote path has to bring its own leading slash.
  if (strStudio.isEmpty() || strStudio == QLatin1String("/"))
    return strRemote;
  return QStringLiteral("/%1%2").arg(strStudio, strRemote);
}

void VNSubmit::AddCheckFile(VNParameters& parameters, int nIndex, const QString& strRemote, qint64 nSize,
                            qint64 nTime) const
{
  parameters.insert(QStringLiteral("files[%1][path]").arg(nIndex), strRemote);
  parameters.insert(QStringLiteral("files[%1][size]").arg(nIndex), QString::number(nSize));
  parameters.insert(QStringLiteral("files[%1][time]").arg(nIndex), nTime);
}

// Asks about the scene as a list of one file at index 0. The answer comes back through
// TriggerCopySameResponse while the state is still 0.
void VNSubmit::CheckRemoteScene()
{
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  VNParameters parameters{{QStringLiteral("token"), pCore ? pCore->Token() : QString()},
                          {QStringLiteral("username"), pCore ? pCore->UserName() : QString()},
                          {QStringLiteral("jobId"), m_strJobId}};
  const QDateTime modified = VNWinPath::LastModified(m_strSceneFile);
  AddCheckFile(parameters, 0, StudioPath(m_strRemoteScene), VNWinPath::Size(m_strSceneFile),
               modified.isValid() ? modified.toSecsSinceEpoch() : 0);
  m_nPackageCount = 1;
  emit copysameRequest(parameters);
}

void VNSubmit::TriggerCopySameResponse(int nRet, QVariantMap mapData)
{
  // An answer that carries another job's id is dropped before it can change this job's state.
  if (mapData.value(QStringLiteral("jobId")).toString() != m_strJobId)
    return;
  if (m_nSceneState == 0 && StartMode() != 1) {
    Log(QStringLiteral("check scene: %1").arg(m_strSceneFile));
    const QVariantList data = mapData.value(QStringLiteral("data")).toList();
    if (data.isEmpty()) {
      // The state has to be 2 before packing starts, since Checksum reads it later to decide
      // whether an archive is to be sent. An empty answer is handled as a scene the service
      // doesn't hold.
      m_nSceneState = 2;
      Compress();
      Log(QStringLiteral("response of checking scene  is empty"));
    } else if (data.first().toMap().value(QStringLiteral("check")).toBool()) {
      m_nSceneState = 1;
      Checksum();
    } else {
      Log(QStringLiteral("remote scene does not exist"));
      m_nSceneState = 2;
      Compress();
    }
    return;
  }
  HandleFileCheckResponse(nRet, mapData);
}

// ---------------------------------------------------------------------------
// Compression

QString VNSubmit::SevenZipProgram() const
{
  // The configured path wins. Without one, the 7z in the program folder is used.
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const QString strPath = pCore ? pCore->Properties().value(QStringLiteral("7z_path")).toString() : QString();
  if (!strPath.isEmpty())
    return strPath;
  return (pCore ? pCore->ProgramFolder() : QCoreApplication::applicationDirPath()) + QStringLiteral("/7z");
}

void VNSubmit::ReleaseCompressGate()
{
  // Gives back what TryTake took under the same scene name. Each way out of a pack has to come
  // through here, or the gate stays taken for the scenes that wait.
  if (VNRenderCore* pCore = VNRenderCore::GetInstance())
    pCore->CompressGate().Release(m_strSceneFile);
}

void VNSubmit::Compress(QString strFile)
{
  // Acts only when the name given is this submission's scene.
  if (strFile == m_strSceneFile)
    Compress();
}

void VNSubmit::Compress()
{
  ClearError();
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  if (!pCore)
    return;
  // A taken gate is asked again by timer and not waited for, so the worker's event loop keeps
  // running. The timer is bound to this object and lapses with it.
  if (!pCore->CompressGate().TryTake(m_strSceneFile)) {
    {
      QMutexLocker locker(&m_mutexState);
      m_nStatus = SS_WAIT_COMPRESS;
    }
    QTimer::singleShot(g_nGateRetryMs.loadRelaxed(), this, qOverload<>(&VNSubmit::Compress));
    return;
  }
  SetProgress(30, SS_COMPRESS);
  if (IsPaused()) {
    ReleaseCompressGate();
    return;
  }

  // One folder per job: two scenes of one name and time never share an
  // archive, and the archive's own name (which the service recognises) stays.
  const QString strScene = VNWinPath::Local(m_strSceneFile);
  const QString strName = VNWinPath::FileName(m_strSceneFile);
  const int nDot = strName.lastIndexOf(QLatin1Char('.'));
  const QDateTime modified = VNWinPath::LastModified(m_strSceneFile);
  const QString strFolder = QStringLiteral("%1/tmp/%2").arg(pCore->ProgramFolder(), m_strJobId);
  // The name without its last ending is joined to the modification time in seconds: "shot.max"
  // changed at second 1000 becomes "shot1000.7z". An unreadable time counts as 0.
  m_strCompressFile = QStringLiteral("%1/%2%3.7z")
                        .arg(strFolder, nDot < 0 ? strName : strName.left(nDot))
                        .arg(modified.isValid() ? modified.toSecsSinceEpoch() : 0);
  // The "a" command adds to an archive that is already there, so a leftover has to go first.
  if (QFile::exists(m_strCompressFile))
    QFile::remove(m_strCompressFile);

  if (strScene.isEmpty() || !QFileInfo(strScene).isFile()) {
    SetError(QT_TR_NOOP("Scene file does not exist"), SEC_COMPRESS);
    Log(QStringLiteral("COMPRESS ERROR: %1 %2").arg(m_strSceneFile, tr("Scene file does not exist")));
    ReleaseCompressGate();
    return;
  }
  QDir().mkpath(strFolder);

  // An argument list with the names after "--", taken literally: blanks,
  // wildcards, quotes or a leading "-" in a scene name pack exactly that file.
  const QStringList arguments{QStringLiteral("a"),
                              pCore->Settings().bCompressScene ? QStringLiteral("-mx=3") : QStringLiteral("-mx=0"),
                              QStringLiteral("-mmt=2"),
                              QStringLiteral("-t7z"),
                              QStringLiteral("-spd"),
                              QStringLiteral("--"),
                              m_strCompressFile,
                              strScene};
  // The process object is kept and reused by retries. Unique connections keep a retry from
  // connecting a slot twice, which would run CompressFinished twice for one pack.
  if (!m_pProcess)
    m_pProcess = new QProcess(this);
  // A pause cut the archiver off; a later retry listens to it again.
  connect(m_pProcess, &QProcess::errorOccurred, this, &VNSubmit::CompressError, Qt::UniqueConnection);
  connect(m_pProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &VNSubmit::CompressFinished,
          Qt::UniqueConnection);
  connect(m_pProcess, &QProcess::started, this, &VNSubmit::ProcessStarted, Qt::UniqueConnection);
  m_pProcess->setProcessEnvironment(SevenZipEnvironment());
  m_pProcess->setStandardOutputFile(QProcess::nullDevice());
  m_pProcess->setStandardErrorFile(QProcess::nullDevice());
  // Returns at once. The outcome arrives in CompressFinished, or in CompressError if the program
  // can't be started.
  m_pProcess->start(SevenZipProgram(), arguments, QIODevice::ReadWrite);
}

void VNSubmit::ProcessStarted()
{
  Log(QStringLiteral("START COMPRESS: %1").arg(m_strSceneFile));
}

void VNSubmit::ProcessReadyRead() {}

void VNSubmit::FailCompress(const QString& strMessage, const QString& strLogged)
{
  // The common end of a failed pack or test: the translated message goes to the error state, the
  // plain one to the log. The gate is released last, after the archive is gone.
  SetError(strMessage, SEC_COMPRESS);
  Log(QStringLiteral("COMPRESS ERROR: %1 %2").arg(m_strSceneFile, strLogged));
  // A failed archive is never handed on; a retry packs it afresh.
  if (!m_strCompressFile.isEmpty())
    QFile::remove(m_strCompressFile);
  ReleaseCompressGate();
}

void VNSubmit::CompressError(QProcess::ProcessError error)
{
  // A crash also ends in finished, which reports it.
  if (error != QProcess::FailedToStart)
    return;
  FailCompress(tr("Compress error"), m_pProcess ? m_pProcess->errorString() : QString());
}

void VNSubmit::CompressFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
  // Checked before the exit code, which means nothing after a crash.
  if (exitStatus != QProcess::NormalExit) {
    const QString strError = m_pProcess->errorString();
    FailCompress(tr("Compress error: %1").arg(strError), strError);
    return;
  }
  // Any other code fails the pack, and that includes 7-Zip's code 1 for warnings.
  if (exitCode != 0) {
    const QString strError = QStringLiteral("7z exited with code %1").arg(exitCode);
    FailCompress(tr("Compress error: %1").arg(strError), strError);
    return;
  }
  m_pProcess->close();

  // The test runs beside the worker's event loop, so a pause reaches it.
  delete m_pTestProcess;
  m_pTestProcess = new QProcess(this);
  m_pTestProcess->setProcessEnvironment(SevenZipEnvironment());
  // Merged so that the text searched in ArchiveTested includes what the tester writes to standard
  // error.
  m_pTestProcess->setProcessChannelMode(QProcess::MergedChannels);
  connect(m_pTestProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &VNSubmit::ArchiveTested);
  // A failed start brings no finished signal. Passing it on as a crash leads ArchiveTested into
  // its failure branch, where the -1 is not looked at.
  connect(m_pTestProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart)
      ArchiveTested(-1, QProcess::CrashExit);
  });
  if (!m_pTestTimer) {
    m_pTestTimer = new QTimer(this);
    connect(m_pTestTimer, &QTimer::timeout, this, &VNSubmit::ArchiveTestTimedOut);
  }
  // No valid tick count equals -1, so the first timer tick just records a value and does not count
  // as idle time.
  m_nTestCpuTicks = -1;
  m_nTestIdleMs = 0;
  // A quarter of the limit, kept between 10 and 1000 ms: 60000 gives 15000 and is cut to 1000, 200
  // gives 50, and 20 gives 5 and is raised to 10.
  m_pTestTimer->start(qBound(10, g_nArchiveTestMs.loadRelaxed() / 4, 1000));
  m_pTestProcess->start(SevenZipProgram(),
                        {QStringLiteral("t"), QStringLiteral("-spd"), QStringLiteral("--"), m_strCompressFile});
}

void VNSubmit::ArchiveTested(int exitCode, QProcess::ExitStatus exitStatus)
{
  // The member doubles as the mark of a running test. Once one ending has cleared it, a late
  // second report is ignored.
  if (!m_pTestProcess)
    return;
  m_pTestTimer->stop();
  QProcess* pTest = m_pTestProcess;
  m_pTestProcess = nullptr;
  // This may run inside a signal of that very process, so it is cut off now and deleted later. Its
  // error text and output can still be read below.
  pTest->disconnect(this);
  pTest->deleteLater();
  if (exitStatus != QProcess::NormalExit) {
    const QString strError = pTest->errorString();
    FailCompress(tr("Compress error: %1").arg(strError), strError);
    return;
  }
  const QString strOutput = QString::fromUtf8(pTest->readAll());
  qDebug().noquote() << strOutput;
  // The output is searched as well, so an archive that can't be opened fails even if the exit code
  // is 0.
  if (exitCode != 0 || strOutput.contains(QLatin1String("Can't open as archive"))) {
    FailCompress(tr("Compress error: %1").arg(QStringLiteral("Incompelete Archive")),
                 QStringLiteral("<Incompelete Archive>"));
    return;
  }
  Checksum();
  // The gate stays held until Checksum has returned.
  ReleaseCompressGate();
}

// Runs at each timer tick, not once at the end, and adds up the time without progress.
void VNSubmit::ArchiveTestTimedOut()
{
  if (!m_pTestProcess)
    return;
  // Progress is CPU time spent by the tester and what it started.
  const qint64 nTicks = VNProcess::TreeCpuTicks(m_pTestProcess->processId());
  // A changed count is progress. A negative one is treated the same way, so a test whose CPU time
  // can't be read is not ended for idling.
  if (nTicks < 0 || nTicks != m_nTestCpuTicks) {
    m_nTestCpuTicks = nTicks;
    m_nTestIdleMs = 0;
    return;
  }
  // Adds one interval per idle tick: at 1000 ms and a limit of 60000 it takes 60 idle ticks in a
  // row to end the test.
  m_nTestIdleMs += m_pTestTimer->interval();
  if (m_nTestIdleMs < g_nArchiveTestMs.loadRelaxed())
    return;
  m_pTestTimer->stop();
  QProcess* pTest = m_pTestProcess;
  m_pTestProcess = nullptr;
  // Cut off before the kill, so that the end it causes is not reported a second time through
  // ArchiveTested.
  pTest->disconnect(this);
  pTest->kill();
  // Waits up to five seconds for the process to be gone before FailCompress removes the archive it
  // was reading.
  pTest->waitForFinished(5000);
  pTest->deleteLater();
  const QString strError = QStringLiteral("the archive test made no progress");
  FailCompress(tr("Compress error: %1").arg(strError), strError);
}

void VNSubmit::StopPackProcesses()
{
  for (QProcess* pProcess : {m_pProcess, m_pTestProcess}) {
    if (!pProcess)
      continue;
    // Disconnected first, so that stopping the process is not reported as a compression error.
    // This is why Compress connects its signals anew on each run.
    pProcess->disconnect(this);
    if (pProcess->state() != QProcess::NotRunning) {
      pProcess->kill();
      pProcess->waitForFinished(5000);
    }
  }
  if (m_pTestTimer)
    m_pTestTimer->stop();
  // A stopped pack leaves an unfinished archive, so it is removed once the processes have been
  // killed.
  if (!m_strCompressFile.isEmpty())
    QFile::remove(m_strCompressFile);
}
