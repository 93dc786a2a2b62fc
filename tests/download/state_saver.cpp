// state_saver FILES [RUN [HOLD]]: from a program folder, fills the download
// state with FILES file records (tasks of 100) and saves it through the
// persistence object again and again, printing "saving N" before and "saved N"
// after each save, until killed. Every row of save N carries the mark "RUN-N",
// so that saves of several runs on one file tell apart. Tests kill it at
// chosen moments and look at the database it leaves.
// HOLD "before-backup-rename" or "after-backup-rename" stops the saver at that
// step of its backup, printing "holding", until its input closes: a kill then
// falls exactly there.
#include "vns_databaseinterface.h"
#include "vns_downloadstate.h"
#include "vns_lockedcontainers.h"
#include "vns_readwritedata.h"
#include "vns_testframework.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

#include <fcntl.h>
#include <stdio.h>

namespace {

QByteArray g_baHold;

void Hold()
{
  std::fprintf(stdout, "holding %s\n", g_baHold.constData());
  std::fflush(stdout);
  while (std::fgetc(stdin) != EOF) {
  }
}

} // namespace

// The backup's rename, seen from the saver: the persistence code is linked in
// statically, so its call lands here and is done with renameat.
extern "C" int rename(const char* pOld, const char* pNew) noexcept
{
  const bool bBackup = QByteArray(pNew).endsWith(".bak");
  if (bBackup && g_baHold == "before-backup-rename")
    Hold();
  const int nResult = ::renameat(AT_FDCWD, pOld, AT_FDCWD, pNew);
  if (bBackup && g_baHold == "after-backup-rename")
    Hold();
  return nResult;
}

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const int nFiles = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 20000;
  const QString strRun = argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("0");
  g_baHold = argc > 3 ? QByteArray(argv[3]) : QByteArray();
  const QDir folder(QCoreApplication::applicationDirPath());
  VNTestFramework framework;
  if (!framework.Start({QStringLiteral("com.vns.database_0.9.0")}, folder.filePath(QStringLiteral("Plugins")))) {
    std::fprintf(stderr, "%s\n", qPrintable(framework.ErrorString()));
    return 2;
  }
  auto* db = framework.Service<VNDataBaseInterface>("VNDataBaseInterface");
  if (!db || !db->InitDataBase(QStringLiteral("s1")))
    return 2;

  VNVariantMap files, tasks, watched, jobs;
  VNStringList index, outputJobs, autoZip;
  VNCounter maxIndex, minIndex;
  QVariantMap mapFiles, mapTasks, mapWatched, mapJobs;
  for (int t = 0; t < nFiles / 100; ++t) {
    const QString strJob = QString::number(500000 + t);
    QStringList ids;
    for (int f = 0; f < 100; ++f) {
      const QString strSrc = QStringLiteral("/output/%1/f%2.exr").arg(strJob).arg(f);
      const QString strId = VNDownloadState::FileId(strSrc, strJob);
      ids << strId;
      mapFiles.insert(strId, QVariantMap{{"jobId", strJob}, {"srcFile", strSrc}, {"destFile", "/r" + strSrc},
                                         {"status", 2}, {"msg", "success"}, {"progress", 100}});
    }
    mapTasks.insert(strJob, QVariantMap{{"jobId", strJob}, {"files", ids}, {"total", 100}, {"finish", 100},
                                        {"status", 2}, {"ndx", t + 1}});
    mapWatched.insert(strJob, QVariantMap{{"status", 2}, {"updatetime", "1"}, {"progress", 100}});
    mapJobs.insert(strJob, QVariantMap{{"jobName", "shot"}, {"jobNumber", strJob}});
  }
  files.assign(mapFiles);
  tasks.assign(mapTasks);
  watched.assign(mapWatched);
  jobs.assign(mapJobs);
  VNReadWriteData data(db, QStringLiteral("ann"), QStringLiteral("s1"), &files, &tasks, &watched, &jobs, &index,
                       &outputJobs, &autoZip, &maxIndex, &minIndex);
  for (int nSave = 1;; ++nSave) {
    // Each save marks every row with its number: a save cut short would
    // leave rows of two saves.
    const QString strMark = strRun + QLatin1Char('-') + QString::number(nSave);
    for (auto* pMap : {&mapFiles, &mapTasks, &mapWatched, &mapJobs}) {
      for (auto it = pMap->begin(); it != pMap->end(); ++it) {
        QVariantMap row = it.value().toMap();
        row.insert(pMap == &mapFiles ? "msg" : pMap == &mapTasks ? "record" : pMap == &mapWatched ? "updatetime" : "seconds",
                   strMark);
        it.value() = row;
      }
    }
    files.assign(mapFiles);
    tasks.assign(mapTasks);
    watched.assign(mapWatched);
    jobs.assign(mapJobs);
    std::fprintf(stdout, "saving %d\n", nSave);
    std::fflush(stdout);
    if (!data.WriteData(false))
      return 1;
    std::fprintf(stdout, "saved %d\n", nSave);
    std::fflush(stdout);
  }
}
