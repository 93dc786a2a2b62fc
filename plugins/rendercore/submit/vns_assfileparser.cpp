/*
 * Follows the file references of Arnold scene files, plain or gzipped, on a worker thread and
 * reports which files exist and which are missing. run() works in rounds: it unpacks new archives
 * through 7z, parses the new plain files, and takes the scene files found there as the next
 * round's work until nothing new turns up. Each reference is judged by its real location and
 * charged to a cap on files and bytes before it counts as found. Project, program folder and caps
 * have to be set before the thread starts, since run() reads them without a lock. stop() may be
 * called at any time, and the loops look for it.
 */
#include "vns_assfileparser.h"

#include "vns_rendercore.h"
#include "vns_winpath.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUuid>

#include <cstring>

// Debug output is off by default here, because it would write one entry for each line of a scene.
Q_LOGGING_CATEGORY(lcAssParserLines, "vns.assparser", QtInfoMsg)

namespace {

// The keys whose quoted value names a file or folder; the last two name
// asset folders, the only folders that are expanded.
const char* const REFERENCE_KEYS[] = {"filename", "dso", "G_assetsPath", "G_middlePath"};
// An index into REFERENCE_KEYS, so the folder keys must stay behind the file keys in that array.
const int FIRST_FOLDER_KEY = 2;
// How often a running unpack looks for a stop.
const int UNPACK_POLL_MS = 100;

bool IsGzName(const QString& strPath)
{
  const QString strName = QFileInfo(strPath).fileName();
  const int nDot = strName.indexOf(QLatin1Char('.'));
  // Measured from the first dot, so "wood.0001.ass.gz" gives "0001.ass.gz" and passes. The
  // comparison is case-sensitive.
  return nDot >= 0 && strName.mid(nDot + 1).endsWith(QLatin1String("ass.gz"));
}

bool IsAssName(const QString& strPath)
{
  const QString strName = QFileInfo(strPath).fileName();
  const int nDot = strName.lastIndexOf(QLatin1Char('.'));
  return nDot >= 0 && strName.mid(nDot + 1).endsWith(QLatin1String("ass"));
}

// The text between the first and the last double quote, trimmed; after a
// lone quote the rest of the line; without any the whole line.
QString ExtractQuotedValue(const QString& strLine)
{
  const int nFirst = strLine.indexOf(QLatin1Char('"'));
  if (nFirst < 0)
    return strLine.trimmed();
  const int nLast = strLine.lastIndexOf(QLatin1Char('"'));
  if (nLast == nFirst)
    return strLine.mid(nFirst + 1).trimmed();
  // Taking the last quote keeps quotes inside the value: filename "a"b.tx" gives a"b.tx.
  return strLine.mid(nFirst + 1, nLast - nFirst - 1).trimmed();
}

// The index in REFERENCE_KEYS of the key the trimmed line starts with, or -1.
int ReferenceKey(const char* pBegin, const char* pEnd)
{
  while (pBegin < pEnd && (*pBegin == ' ' || *pBegin == '\t' || *pBegin == '\r' || *pBegin == '\f' || *pBegin == '\v'))
    ++pBegin;
  if (pBegin == pEnd)
    return -1;
  const char c = *pBegin;
  // A quick way out before the comparisons. It must list the first letter of each entry in
  // REFERENCE_KEYS, or a new key would never be found.
  if (c != 'f' && c != 'd' && c != 'G')
    return -1;
  const qsizetype nLeft = pEnd - pBegin;
  for (int i = 0; i < int(sizeof(REFERENCE_KEYS) / sizeof(REFERENCE_KEYS[0])); ++i) {
    const qsizetype nKey = qsizetype(std::strlen(REFERENCE_KEYS[i]));
    // Only the start of the line is compared, with no look at the character behind the key.
    if (nLeft >= nKey && std::memcmp(pBegin, REFERENCE_KEYS[i], size_t(nKey)) == 0)
      return i;
  }
  return -1;
}

QString Canonical(const QString& strPath)
{
  return VNSceneFolders::Canonical(strPath);
}

} // namespace

void ParsedFiles::unite(const ParsedFiles& other)
{
  // The sets are merged one by one, so a set added to ParsedFiles needs its line here or its
  // entries are lost between files.
  setGzFiles.unite(other.setGzFiles);
  setAssFiles.unite(other.setAssFiles);
  setExistFiles.unite(other.setExistFiles);
  setMissingFiles.unite(other.setMissingFiles);
  setFolders.unite(other.setFolders);
}

vns_assfileparser::vns_assfileparser(const QStringList& sltFiles, int nMode, QObject* parent)
  : QThread(parent), m_sltFiles(sltFiles), m_nMode(nMode)
{
  // sigResult is emitted on the worker thread; a queued connection can carry its sets only when
  // their type is registered.
  qRegisterMetaType<QSet<QString>>("QSet<QString>");
  VNRenderCore* pCore = VNRenderCore::GetInstance();
  const QString strFolder = pCore ? pCore->ProgramFolder() : QCoreApplication::applicationDirPath();
  const QString strSevenZip = pCore ? pCore->Properties().value(QStringLiteral("7z_path")).toString() : QString();
  setProgramFolder(strFolder, strSevenZip);
}

vns_assfileparser::~vns_assfileparser()
{
  // A QThread must not be destroyed while it runs, so the worker is stopped and waited for first.
  stop();
}

void vns_assfileparser::setProgramFolder(const QString& strFolder, const QString& strSevenZip)
{
  m_strProgramFolder = strFolder;
  // Without a configured path, 7z is expected in the program folder itself.
  m_strSevenZip = strSevenZip.isEmpty() ? strFolder + QStringLiteral("/7z") : strSevenZip;
  m_folders.SetProgramFolder(strFolder);
}

void vns_assfileparser::setProject(const QStringList& sltProjectFolders, const QStringList& sltSceneFiles)
{
  m_sltProjects = sltProjectFolders;
  m_sltSceneFiles = sltSceneFiles;
}

void vns_assfileparser::setCaps(qint64 nMaxFiles, qint64 nMaxBytes)
{
  m_nMaxFiles = nMaxFiles;
  m_nMaxBytes = nMaxBytes;
}

void vns_assfileparser::stop()
{
  emit sigKill();
  m_nStop.storeRelaxed(1);
  requestInterruption();
  quit();
  // A thread cannot wait for itself: called from the worker, stop() only leaves the requests set
  // and run() ends at its next check.
  if (QThread::currentThread() != this)
    wait();
}

void vns_assfileparser::log(const QString& strText)
{
  emit sigLog(strText);
}

QString vns_assfileparser::listText(const QString& strTitle, const QSet<QString>& setPaths)
{
  QStringList sltPaths = setPaths.values();
  // A QSet has no fixed order; sorting makes the logs of two runs comparable.
  sltPaths.sort();
  return strTitle + QStringLiteral(":\n") + sltPaths.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void vns_assfileparser::classifyInputFiles(QSet<QString>& setGz, QSet<QString>& setAss, QSet<QString>& setResult)
{
  for (const QString& strInput : qAsConst(m_sltFiles)) {
    if (isStopped())
      break;
    const QString strLocal = VNWinPath::Local(strInput);
    // Empty when the path has no counterpart on this machine; such an input is left out without an
    // entry in the missing set.
    if (strLocal.isEmpty())
      continue;
    const QFileInfo info(strLocal);
    if (!info.isFile())
      continue;
    const QString strPath = info.absoluteFilePath();
    if (IsGzName(strPath))
      setGz.insert(strPath);
    else if (IsAssName(strPath))
      setAss.insert(strPath);
    else
      continue;
    setResult.insert(strPath);
  }
}

// One file stands for its frame sequence (name, dot, digits, dot, suffix):
// the key is the name without the frame digits.
QString vns_assfileparser::sequenceKey(const QString& strPath, const QString& strSuffix) const
{
  // Outside mode 2 the path is its own key, so each frame is unpacked or parsed by itself.
  if (m_nMode != 2)
    return strPath;
  static const QRegularExpression reAss(QStringLiteral("^(.+)\\.\\d+\\.ass$"));
  static const QRegularExpression reGz(QStringLiteral("^(.+)\\.\\d+\\.ass\\.gz$"));
  const QRegularExpressionMatch match =
    (strSuffix == QLatin1String("ass.gz") ? reGz : reAss).match(strPath);
  // "/p/wood.0001.ass" and "/p/wood.0002.ass" both give "/p/wood.#.ass", so one of them is parsed.
  // The suffix stays in the key and keeps a packed sequence apart from a plain one.
  return match.hasMatch() ? match.captured(1) + QStringLiteral(".#.") + strSuffix : strPath;
}

void vns_assfileparser::run()
{
  QSet<QString> setPendingGz;
  QSet<QString> setPendingAss;
  QSet<QString> setResult;
  classifyInputFiles(setPendingGz, setPendingAss, setResult);
  QStringList sltScenes = m_sltSceneFiles;
  sltScenes.append(m_sltFiles);
  // Must come before the first parse, because addParsedPath asks m_folders whether a reference
  // lies in the project.
  m_folders.Collect(m_sltProjects, sltScenes);
  // The inputs are charged to the cap ahead of any reference. They stay in the result whatever
  // admitFile answers.
  for (const QString& strPath : qAsConst(setResult))
    admitFile(strPath);

  ParsedFiles record;
  QSet<QString> setDoneKeys; // sequence keys (or paths) unpacked or parsed
  // Scenes may refer to each other in a circle; the loop still ends, since a key in setDoneKeys is
  // never taken up twice.
  while ((!setPendingGz.isEmpty() || !setPendingAss.isEmpty()) && !isStopped()) {
    QSet<QString> setUnpacked;
    if (!setPendingGz.isEmpty()) {
      QSet<QString> setNew;
      for (const QString& strPath : qAsConst(setPendingGz)) {
        const QString strKey = sequenceKey(strPath, QStringLiteral("ass.gz"));
        if (!setDoneKeys.contains(strKey)) {
          setDoneKeys.insert(strKey);
          setNew.insert(strPath);
        }
      }
      // Cleared even when nothing in it was new, otherwise the loop condition would hold forever.
      setPendingGz.clear();
      if (!setNew.isEmpty()) {
        log(listText(QStringLiteral("added gz files"), setNew));
        QStringList sltNew = setNew.values();
        sltNew.sort();
        for (const QString& strGz : qAsConst(sltNew)) {
          if (isStopped())
            break;
          const QSet<QString> setFiles = decompressFile({strGz, this, QString()});
          // An unpacked copy lies in a temporary folder, but its relative references are meant
          // from the archive's folder, which is remembered here for the parse.
          for (const QString& strFile : setFiles)
            m_hashUnpackedBase.insert(strFile, QFileInfo(strGz).absolutePath());
          setUnpacked.unite(setFiles);
        }
        log(listText(QStringLiteral("decompressed ass files"), setUnpacked));
      }
    }
    if (isStopped())
      break;

    if (!setUnpacked.isEmpty() || !setPendingAss.isEmpty()) {
      QSet<QString> setNew;
      for (const QString& strPath : qAsConst(setPendingAss)) {
        const QString strKey = sequenceKey(strPath, QStringLiteral("ass"));
        if (!setDoneKeys.contains(strKey)) {
          setDoneKeys.insert(strKey);
          setNew.insert(strPath);
        }
      }
      // Every unpacked file is parsed: it stands for its own compressed file.
      setNew.unite(setUnpacked);
      setPendingAss.clear();
      if (!setNew.isEmpty()) {
        log(listText(QStringLiteral("added ass files"), setNew));
        QStringList sltNew = setNew.values();
        // Admission to the cap depends on the order in which files are parsed, so that order is
        // not left to the set.
        sltNew.sort();
        ParsedFiles parsed;
        for (const QString& strAss : qAsConst(sltNew)) {
          if (isStopped())
            break;
          // The lookup gives an empty base for a file that was not unpacked, and parseAssFile then
          // uses the file's own folder.
          parsed.unite(parseAssFile({strAss, this, m_hashUnpackedBase.value(strAss)}));
        }
        record.setExistFiles.unite(parsed.setExistFiles);
        record.setMissingFiles.unite(parsed.setMissingFiles);
        // These replace the pending sets as the next round's work. Files seen before are still
        // among them and fall out by their keys.
        setPendingAss = parsed.setAssFiles;
        setPendingGz = parsed.setGzFiles;
        log(listText(QStringLiteral("parsed ass files"), setPendingAss));
        log(listText(QStringLiteral("parsed gz files"), setPendingGz));
      }
    }
  }

  setResult.unite(record.setExistFiles);
  QSet<QString> setMissing = record.setMissingFiles;
  // Resolved patterns leave setMissing and their frames join the result; names without frames stay
  // missing.
  if (m_nMode == 2 && !isStopped())
    setResult.unite(resolveSequencePatterns(setMissing));

  // Only now, because parsing reads the copies in these folders. The copies themselves are not
  // added to the result.
  for (const QString& strFolder : qAsConst(m_sltUnpackFolders))
    QDir(strFolder).removeRecursively();
  m_sltUnpackFolders.clear();
  // Also emitted after a stop, then with what was found up to that point.
  emit sigResult(setResult, setMissing);
}

QSet<QString> vns_assfileparser::decompressFile(const AssPara& para)
{
  QSet<QString> setFiles;
  vns_assfileparser* pParser = para.pParser;
  if (!pParser)
    return setFiles;
  if (!QFileInfo(para.strFile).completeSuffix().endsWith(QLatin1String("ass.gz"), Qt::CaseInsensitive))
    return setFiles;
  // A new folder for each archive keeps files of the same name from different places apart.
  const QString strFolder = QDir::toNativeSeparators(
    QStringLiteral("%1/ass/%2").arg(pParser->m_strProgramFolder, QUuid::createUuid().toString()));
  if (!QDir().mkpath(strFolder)) {
    qDebug() << "ass make path failed:" << strFolder;
    return setFiles;
  }
  // Noted before 7z starts, so run() removes the folder also when the unpack fails or is stopped.
  pParser->m_sltUnpackFolders.append(strFolder);

  // An argument list, gzip only, names taken literally: a scene name can
  // change neither the command nor what is unpacked. The content goes to a
  // name of our own, beside nothing else: the name stored in the archive
  // may not end in ".ass", or may not be text this machine can name.
  QString strName = QFileInfo(para.strFile).fileName();
  strName.chop(3); // ".gz"
  const QString strTarget = QDir(strFolder).filePath(strName);
  // -so sends the content to standard output, which is redirected to strTarget below; -- ends the
  // switches, so a path that begins with a dash is still a path.
  const QStringList arguments{QStringLiteral("e"), QStringLiteral("-tgzip"), QStringLiteral("-so"),
                              QStringLiteral("--"), QDir::toNativeSeparators(para.strFile)};
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Lets 7z read a name outside ASCII as UTF-8 whatever the locale of this process.
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  process.setProcessEnvironment(environment);
  process.setStandardOutputFile(strTarget);
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(pParser->m_strSevenZip, arguments);
  const QString strCommand = pParser->m_strSevenZip + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
  if (!process.waitForStarted(-1)) {
    qDebug() << "decompress gz cmd process start failed:" << strCommand;
    return setFiles;
  }
  // A stop ends the unpack at once: a large archive, or a 7z that hangs,
  // would otherwise hold stop() (and the scene's worker, which pauses or is
  // removed through it) until 7z ends by itself.
  while (!process.waitForFinished(UNPACK_POLL_MS) && process.state() != QProcess::NotRunning) {
    if (pParser->isStopped()) {
      // The wait after the kill makes sure 7z has let go of the target before run() removes its
      // folder.
      process.kill();
      process.waitForFinished(-1);
      qDebug() << "decompress gz stopped:" << strCommand;
      return setFiles;
    }
  }
  if (process.exitStatus() != QProcess::NormalExit) {
    qDebug() << "decompress gz cmd process crashed:" << strCommand;
    return setFiles;
  }
  // The stop is asked for once more, as it may have come after the last poll.
  if (QFileInfo(strTarget).isFile() && !pParser->isStopped())
    setFiles.insert(QFileInfo(strTarget).absoluteFilePath());
  return setFiles;
}

ParsedFiles vns_assfileparser::parseAssFile(const AssPara& para)
{
  ParsedFiles record;
  vns_assfileparser* pParser = para.pParser;
  if (!pParser)
    return record;
  qDebug() << "analysising" << QFileInfo(para.strFile).fileName();
  const QString strBase = para.strBaseFolder.isEmpty() ? QFileInfo(para.strFile).absolutePath() : para.strBaseFolder;
  // Read once per file, so that the loop over the lines tests a plain bool.
  const bool bTrace = lcAssParserLines().isDebugEnabled();

  QFile file(para.strFile);
  // QFile's own buffer would only add a copy, since the loop below reads in large chunks itself.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    qDebug() << "open file failed:" << para.strFile;
  } else {
    // Lines are cut out of large reads; a line longer than the limit is
    // skipped whole, and one that ends with its line break exactly at the
    // limit is still a line.
    constexpr qint64 CHUNK = 1 << 20;
    QByteArray buffer;
    // Room for a kept line start of up to LINE_LIMIT plus one chunk, so the buffer need not grow
    // while reading.
    buffer.reserve(int(CHUNK + LINE_LIMIT + 2));
    qint64 nLine = 0;
    bool bSkipping = false; // inside a line that is over the limit
    bool bEnd = false;
    while (!bEnd && !pParser->isStopped()) {
      const int nOld = buffer.size();
      buffer.resize(int(nOld + CHUNK));
      const qint64 nRead = file.read(buffer.data() + nOld, CHUNK);
      // A failed read returns -1; it counts as zero bytes and ends the loop like the end of the
      // file.
      buffer.resize(nOld + int(qMax<qint64>(nRead, 0)));
      bEnd = nRead <= 0;
      const char* pData = buffer.constData();
      const char* pStop = pData + buffer.size();
      const char* pLine = pData;
      while (pLine < pStop) {
        if (pParser->isStopped())
          break;
        const char* pBreak = static_cast<const char*>(std::memchr(pLine, '\n', size_t(pStop - pLine)));
        const char* pLineEnd = pBreak ? pBreak : pStop;
        // At the end of the file the rest without a line break is taken as the last line instead.
        if (!pBreak && !bEnd) {
          // An unfinished line: keep it for the next read unless it is
          // over the limit already.
          if (pStop - pLine > LINE_LIMIT) {
            // The bytes read so far are dropped to keep the buffer small. The flag carries over to
            // later reads and makes the next line break end the skipped line.
            bSkipping = true;
            pLine = pStop;
          }
          break;
        }
        if (bTrace)
          qCDebug(lcAssParserLines) << para.strFile << "line:" << nLine;
        ++nLine;
        if (bSkipping) {
          bSkipping = false;
        } else if (pLineEnd - pLine <= LINE_LIMIT) {
          // Tested on the raw bytes, so a line without a key is never converted to a QString.
          const int nKey = ReferenceKey(pLine, pLineEnd);
          if (nKey >= 0) {
            const QString strLine = QString::fromUtf8(pLine, int(pLineEnd - pLine)).trimmed();
            const QString strValue = ExtractQuotedValue(strLine);
            if (!strValue.isEmpty())
              addParsedPath(strValue, strBase, record, pParser, nKey >= FIRST_FOLDER_KEY);
          }
        }
        pLine = pBreak ? pBreak + 1 : pStop;
      }
      // Keeps only the unfinished line. After reading "ab\ncd" the buffer holds "cd", and the next
      // read is appended at nOld = 2.
      buffer.remove(0, int(pLine - pData));
    }
    file.close();
  }
  // Folders wait until the file is read and closed, then their files join the same record.
  if (!record.setFolders.isEmpty())
    expandFolders(record, pParser);
  return record;
}

void vns_assfileparser::refuse(const QString& strPath, const QString& strWhy, ParsedFiles& record)
{
  // A refused path is reported as missing, so it reaches the receiver of sigResult and not just
  // the log.
  record.setMissingFiles.insert(strPath);
  qInfo().noquote() << "scene reference refused:" << strPath << strWhy;
  log(QStringLiteral("refused: %1 (%2)\n").arg(strPath, strWhy));
}

bool vns_assfileparser::admitFile(const QString& strPath)
{
  // A file that many scenes refer to is charged once.
  if (m_setCounted.contains(strPath))
    return true;
  const qint64 nSize = QFileInfo(strPath).size();
  // With a cap of 100 bytes and 90 found, a file of 15 is refused (105 > 100), while a later one
  // of 10 still fits. m_bCapped stays set all the same and keeps further folders from being
  // listed.
  if (m_setCounted.size() >= m_nMaxFiles || m_nFoundBytes + nSize > m_nMaxBytes) {
    m_bCapped = true;
    return false;
  }
  m_setCounted.insert(strPath);
  m_nFoundBytes += nSize;
  return true;
}

void vns_assfileparser::addParsedPath(const QString& strValue, const QString& strBaseFolder, ParsedFiles& record,
                                      vns_assfileparser* pParser, bool bFolderKey)
{
  if (strValue.isEmpty())
    return;
  QString strPath;
  if (VNWinPath::HasDrive(strValue) || VNWinPath::IsNetworkPath(strValue)) {
    strPath = VNWinPath::Local(strValue);
    if (strPath.isEmpty()) {
      // A drive or server this machine does not know.
      record.setMissingFiles.insert(VNWinPath::Windows(strValue));
      return;
    }
  } else if (strValue.startsWith(QLatin1Char('/'))) {
    strPath = strValue;
  } else {
    // "../tex/a.tx" with the base "/p/shots" becomes "/p/shots/../tex/a.tx", which cleanPath below
    // shortens to "/p/tex/a.tx".
    strPath = strBaseFolder + QLatin1Char('/') + strValue;
  }
  strPath = QDir::cleanPath(strPath);
  const QFileInfo info(strPath);
  // exists() follows links, so a link without a target fails it; isSymLink() lets that one pass on
  // to the checks below.
  if (!info.exists() && !info.isSymLink()) {
    record.setMissingFiles.insert(strPath);
    return;
  }
  // Judged by where it really is, every link on the way resolved.
  const QString strReal = info.canonicalFilePath();
  // Empty for a broken link. It skips the location checks and ends as missing at the isFile()
  // test.
  if (!strReal.isEmpty()) {
    const QString strWhy = pParser->m_folders.ForbiddenReason(strReal);
    if (!strWhy.isEmpty()) {
      pParser->refuse(strPath, strWhy, record);
      return;
    }
    if (!pParser->m_folders.InProject(strReal, info.isDir())) {
      pParser->refuse(strPath, QStringLiteral("outside the scene's project and the drive folders"), record);
      return;
    }
  }
  if (info.isDir()) {
    // Set for a value of a folder key and for the entries expandFolders lists; a folder under
    // "filename" or "dso" is refused.
    if (!bFolderKey) {
      pParser->refuse(strPath, QStringLiteral("only an asset folder is expanded"), record);
      return;
    }
    if (info.isSymLink()) {
      pParser->refuse(strPath, QStringLiteral("a link to a folder is not followed"), record);
      return;
    }
    if (pParser->m_folders.RefusedFolder(strReal)) {
      pParser->refuse(strPath, QStringLiteral("a root, the home or the program folder is not expanded"), record);
      return;
    }
    // Only noted here; expandFolders lists it later and sends its entries through this method
    // again.
    record.setFolders.insert(strPath);
    return;
  }
  if (!info.isFile()) {
    record.setMissingFiles.insert(strPath);
    return;
  }
  // The last check, so that a reference refused for another reason uses up nothing of the cap.
  if (!pParser->admitFile(strPath)) {
    pParser->refuse(strPath, QStringLiteral("over the cap of files or bytes"), record);
    return;
  }
  // A scene file goes into two sets: this one reports it, the one below queues it for the next
  // round.
  record.setExistFiles.insert(strPath);
  if (IsGzName(strPath))
    record.setGzFiles.insert(strPath);
  else if (IsAssName(strPath))
    record.setAssFiles.insert(strPath);
}

void vns_assfileparser::expandFolders(ParsedFiles& record, vns_assfileparser* pParser)
{
  QStringList sltQueue = record.setFolders.values();
  // From here the queue owns the folders, level by level, and the record is left with files only.
  record.setFolders.clear();
  while (!sltQueue.isEmpty() && !pParser->isStopped()) {
    const QStringList sltFolders = sltQueue;
    sltQueue.clear();
    for (const QString& strFolder : sltFolders) {
      // Past the cap a folder is not listed at all: what it holds would be
      // refused file by file.
      if (pParser->m_bCapped) {
        pParser->refuse(strFolder, QStringLiteral("over the cap of files or bytes"), record);
        continue;
      }
      // Compared by canonical path and remembered across all parsed files, so a folder reached by
      // two spellings or from two scenes is listed once.
      const QString strCanonical = Canonical(strFolder);
      if (pParser->m_setVisited.contains(strCanonical))
        continue;
      pParser->m_setVisited.insert(strCanonical);
      // Dot names are hidden and left out; links are not followed.
      const QFileInfoList entries = QDir(strFolder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
      for (const QFileInfo& entry : entries) {
        if (pParser->isStopped())
          return;
        // A record of its own for each entry separates new subfolders, which go to the queue, from
        // files, which go to the caller's record.
        ParsedFiles found;
        addParsedPath(entry.absoluteFilePath(), strFolder, found, pParser, true);
        sltQueue.append(found.setFolders.values());
        found.setFolders.clear();
        record.unite(found);
      }
    }
  }
}

QSet<QString> vns_assfileparser::resolveSequencePatterns(QSet<QString>& setMissing)
{
  // The first pass removes what it resolves from setMissing, so the second sees only the remaining
  // names.
  QSet<QString> setFound = findSequenceFiles(setMissing, true);
  setFound.unite(findSequenceFiles(setMissing, false));
  return setFound;
}

// A missing "wood.####.tx" or "wood.%04d.tx" stands for the frames of its
// folder with the same name around the digits ("wood.1001.tx"), nothing
// else of that folder.
QSet<QString> vns_assfileparser::findSequenceFiles(QSet<QString>& setMissing, bool bHashes)
{
  // The digits' place must stand directly before a dot. "wood.####.tx" splits into "wood.", "####"
  // and "tx"; "wood.%04d.tx" into "wood.", "0", "4" and "tx".
  static const QRegularExpression reHashes(QStringLiteral("^(.*?)(#{1,9})\\.(.+)$"));
  static const QRegularExpression rePrintf(QStringLiteral("^(.*?)%(0?)([1-9])d\\.(.+)$"));
  QSet<QString> setFound;
  // A copy, because names are removed from setMissing inside the loop.
  QStringList sltMissing = setMissing.values();
  sltMissing.sort();
  for (const QString& strPath : qAsConst(sltMissing)) {
    if (isStopped())
      break;
    // Passes over Windows paths that had no local counterpart; there is no folder to list for
    // them.
    if (!strPath.startsWith(QLatin1Char('/')))
      continue;
    const QFileInfo info(strPath);
    const QString strName = info.fileName();
    const QRegularExpressionMatch match = (bHashes ? reHashes : rePrintf).match(strName);
    if (!match.hasMatch())
      continue;
    const int nDigits = bHashes ? match.captured(2).size() : match.captured(3).toInt();
    const QString strSuffix = bHashes ? match.captured(3) : match.captured(4);
    if (nDigits <= 0)
      continue;
    // For "wood.####.tx" this is ^wood\.\d{4,}\.tx$: it takes wood.1001.tx and wood.10001.tx but
    // not wood.101.tx. Escaping keeps the dots of the name literal.
    const QRegularExpression reFrame(QStringLiteral("^%1\\d{%2,}\\.%3$")
                                       .arg(QRegularExpression::escape(match.captured(1)))
                                       .arg(nDigits)
                                       .arg(QRegularExpression::escape(strSuffix)));
    const QDir folder = info.absoluteDir();
    // The folder is judged before it is listed, much as a reference is in addParsedPath;
    // BesideOnly additionally lets in folders that InProject alone does not.
    const QString strFolderReal = Canonical(folder.path());
    if (m_folders.RefusedFolder(strFolderReal) || !m_folders.ForbiddenReason(strFolderReal).isEmpty() ||
        !(m_folders.InProject(strFolderReal, true) || m_folders.BesideOnly(strFolderReal)))
      continue;
    bool bAny = false;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
      if (isStopped())
        break;
      if (!reFrame.match(entry.fileName()).hasMatch())
        continue;
      // A frame over the cap is left out, but the loop goes on, since a smaller one may still fit.
      if (!admitFile(entry.absoluteFilePath()))
        continue;
      setFound.insert(entry.absoluteFilePath());
      bAny = true;
    }
    // One admitted frame is enough to resolve the pattern; without any it stays in the missing
    // set.
    if (bAny)
      setMissing.remove(strPath);
  }
  return setFound;
}
