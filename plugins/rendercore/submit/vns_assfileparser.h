#pragma once

#include "vns_scenefolders.h"

#include <QAtomicInt>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

// The per-line trace of the parser; off unless the rules switch it on
// ("vns.assparser.debug=true"): a large scene has millions of lines.
Q_DECLARE_LOGGING_CATEGORY(lcAssParserLines)

class vns_assfileparser;

// One file for decompressFile or parseAssFile, and the parser that asks (its
// stop flag, caps and folders). strBaseFolder resolves relative references;
// empty means the file's own folder.
struct AssPara
{
  QString strFile;
  vns_assfileparser* pParser = nullptr;
  QString strBaseFolder;
};

// What one scene file references, by absolute local path.
struct ParsedFiles
{
  QSet<QString> setGzFiles;      // compressed scene files (complete suffix ends in "ass.gz")
  QSet<QString> setAssFiles;     // other scene files (suffix ends in "ass")
  QSet<QString> setExistFiles;   // every referenced file, the two kinds above included
  QSet<QString> setMissingFiles; // referenced paths that do not exist, or were refused
  QSet<QString> setFolders;      // referenced folders (expanded before parseAssFile returns)

  void unite(const ParsedFiles& other);
};

// Finds every file that a set of Arnold scene files (".ass", ".ass.gz")
// references, following references to further scene files and into
// referenced folders, on a thread of its own. The result arrives through
// sigResult once run() ends, also after stop().
//
// A scene file comes from outside: a reference may name any path. Relative
// values resolve beside the scene file. Every path is judged by its real
// location, links resolved: nothing at or below the program folder, the
// system's own folders or a hidden folder of the home is read, and nothing
// outside the scene's project: the project folder of the settings, the
// folder of each scene file and the folder above it, and the drive table's
// folders. A folder among those that is a file-system root, the home, the
// program folder or above them does not count, but files right beside a
// scene still do. A folder is expanded only for the keys that name asset
// folders, and only inside the project; links inside it are not followed;
// the number and bytes of the files found are capped. A refused or capped
// path is reported missing, with a log line.
class vns_assfileparser : public QThread
{
  Q_OBJECT

public:
  vns_assfileparser(const QStringList& sltFiles, int nMode, QObject* parent = nullptr);
  ~vns_assfileparser() override;

  // Where "ass/" below the program folder takes the unpacked files, and the
  // 7-Zip program; by default the render core's program folder and its
  // start-up table's "7z_path". Set before start().
  void setProgramFolder(const QString& strFolder, const QString& strSevenZip);
  // The project folder (either path form; empty for none) and scene files
  // besides the inputs whose folders count as the scene's project. Set
  // before start(); by default there is neither.
  void setProject(const QStringList& sltProjectFolders, const QStringList& sltSceneFiles = QStringList());
  // Caps on the files found and their total bytes, per parser.
  void setCaps(qint64 nMaxFiles, qint64 nMaxBytes);
  static constexpr qint64 DEFAULT_MAX_FILES = 200000;
  static constexpr qint64 DEFAULT_MAX_BYTES = qint64(1) << 40;

  void stop();
  bool isStopped() const { return m_nStop.loadRelaxed() != 0; }

  static QSet<QString> decompressFile(const AssPara& para);
  static ParsedFiles parseAssFile(const AssPara& para);

  // The longest line kept; a longer one is skipped as a whole.
  static constexpr int LINE_LIMIT = 655360 - 1;

signals:
  void sigResult(QSet<QString> setResult, QSet<QString> missingFiles);
  void sigLog(QString strLog);
  void sigKill();

protected:
  void run() override;

private:
  void classifyInputFiles(QSet<QString>& setGz, QSet<QString>& setAss, QSet<QString>& setResult);
  QString sequenceKey(const QString& strPath, const QString& strSuffix) const;
  QSet<QString> resolveSequencePatterns(QSet<QString>& setMissing);
  QSet<QString> findSequenceFiles(QSet<QString>& setMissing, bool bHashes);
  // bFolderKey: the value names an asset folder, which may be expanded.
  static void addParsedPath(const QString& strValue, const QString& strBaseFolder, ParsedFiles& record,
                            vns_assfileparser* pParser, bool bFolderKey);
  static void expandFolders(ParsedFiles& record, vns_assfileparser* pParser);
  // Counts a new existing file against the caps; false when it is over.
  bool admitFile(const QString& strPath);
  void refuse(const QString& strPath, const QString& strWhy, ParsedFiles& record);
  void log(const QString& strText);
  static QString listText(const QString& strTitle, const QSet<QString>& setPaths);

  QStringList m_sltFiles;
  int m_nMode = 0;
  QAtomicInt m_nStop;
  QString m_strProgramFolder;
  QString m_strSevenZip;
  VNSceneFolders m_folders; // the program folder's at once, the project's at the start of run()
  QStringList m_sltProjects;
  QStringList m_sltSceneFiles;
  qint64 m_nMaxFiles = DEFAULT_MAX_FILES;
  qint64 m_nMaxBytes = DEFAULT_MAX_BYTES;

  // Parser thread only: the caps' running totals, the files counted, the
  // folders expanded (canonical) and the unpack folders to remove.
  qint64 m_nFoundBytes = 0;
  bool m_bCapped = false;
  QSet<QString> m_setCounted;
  QSet<QString> m_setVisited;
  QStringList m_sltUnpackFolders;
  QHash<QString, QString> m_hashUnpackedBase; // unpacked file -> folder of its .ass.gz
};
