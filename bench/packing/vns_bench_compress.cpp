// vns_bench_compress [SIZE_MB] [WORK_FOLDER] [LEVELS] [RUNS]
//
// The pack stage through the render-core plugin (scene check answered "not
// held", 7z packs and tests the archive, the checksum stage hands over)
// beside the same two 7z runs made directly, for a scene of random bytes and
// one of text, at both levels. Prints the times, their ratio and the archive
// sizes. LEVELS is "3,0" (both, the default), "3" or "0"; RUNS repeats each
// pair of measurements. The stage's time runs from the start of its 7z to the worker's
// hand-over to the existing-file check.

#include "vns_rendercore.h"
#include "vns_rendercorefixture.h"
#include "vns_rendercoreinterface.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QTextStream>

#include <cstdio>

namespace {

// The fixed seed gives the same bytes for the same size and kind. A failed write can leave a short
// file, which main recognises by its size and makes again.
bool MakeScene(const QString& strPath, qint64 nSize, bool bText)
{
  QFile file(strPath);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  QRandomGenerator random(42);
  const qint64 nChunk = 1 << 20;
  // Text: sixteen different megabytes of words, in a random order.
  QList<QByteArray> text;
  if (bText) {
    const QList<QByteArray> words{"node", "shader", "texture", "filename", "matrix", "polymesh", "0.25", "1.0",
                                  "visibility", "255", "\"/proj/tex/wood.tx\"", "{", "}", "name", "opaque"};
    for (int n = 0; n < 16; ++n) {
      QByteArray block;
      // The block grows past one megabyte by whole words and is then cut to exactly 1048576 bytes,
      // so its last word may be incomplete.
      while (block.size() < nChunk)
        block += words.at(int(random.bounded(words.size()))) + (random.bounded(8) == 0 ? "\n" : " ");
      block.truncate(int(nChunk));
      text.append(block);
    }
  }
  QByteArray buffer(int(nChunk), '\0');
  for (qint64 n = 0; n < nSize; n += nChunk) {
    if (bText) {
      buffer = text.at(int(random.bounded(16)));
    } else {
      // fillRange counts 32-bit words, so a quarter of the byte count, 262144, fills the buffer.
      random.fillRange(reinterpret_cast<quint32*>(buffer.data()), int(nChunk / 4));
    }
    if (file.write(buffer.constData(), qMin(nChunk, nSize - n)) <= 0)
      return false;
  }
  return true;
}

// Times both processes including their start. The second removal comes after the time is taken and
// is not counted.
qint64 RunDirect(const QString& strScene, const QString& strArchive, bool bLevel3)
{
  // 7z's "a" command updates an archive that already exists, so a leftover would change the work
  // being timed.
  QFile::remove(strArchive);
  QElapsedTimer timer;
  timer.start();
  QProcess pack;
  pack.setStandardOutputFile(QProcess::nullDevice());
  // "-mx=0" only stores the data. The "--" ends the switches, so a path starting with a dash is
  // still taken as a file name.
  pack.start("7z", {"a", bLevel3 ? "-mx=3" : "-mx=0", "-mmt=2", "-t7z", "--", strArchive, strScene});
  // Without the -1 the wait would give up after 30 s, too short for a large scene.
  pack.waitForFinished(-1);
  QProcess test;
  test.setStandardOutputFile(QProcess::nullDevice());
  test.start("7z", {"t", "--", strArchive});
  test.waitForFinished(-1);
  const qint64 nMs = timer.elapsed();
  QFile::remove(strArchive);
  return nMs;
}

} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const qint64 nSize = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) * 1024 * 1024;
  const QString strWork = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath() + "/vns_bench_compress";
  QDir().mkpath(strWork);
  QTextStream out(stdout);
  const QStringList levels = QString::fromLocal8Bit(argc > 3 ? argv[3] : "3,0").split(',');
  // Zero, a negative number or text that is no number becomes one run.
  const int nRuns = argc > 4 ? qMax(1, QByteArray(argv[4]).toInt()) : 1;

  VNRenderCoreFixture fixture;
  if (!fixture.Start()) {
    out << "fixture: " << fixture.ErrorString() << "\n";
    return 1;
  }
  const QString strRoot = fixture.ProgramFolder();
  // A 7z that notes when it starts packing, then is the real one.
  const QString strStarts = strRoot + "/starts.txt";
  {
    QFile packer(strRoot + "/7z");
    packer.open(QIODevice::WriteOnly);
    // Only the "a" command leaves a stamp, so the test run adds none. It is in milliseconds since
    // the epoch, like the end time it is compared with. exec hands over the arguments and the exit
    // code unchanged.
    packer.write("#!/bin/sh\n[ \"$1\" = a ] && date +%s%3N >> \"" + strStarts.toUtf8() + "\"\nexec /usr/bin/7z \"$@\"\n");
    packer.close();
    packer.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  fixture.Farm().AddFault({{"path", "/api/file/check"}, {"mode", "delay"}, {"delay_ms", 1}, {"times", 1}});
  // With the one-time rule above used up by the scene check, this one holds the next check for ten
  // minutes, so the worker stays at the hand-over while it is measured.
  fixture.Farm().AddFault({{"path", "/api/file/check"}, {"mode", "delay"}, {"delay_ms", 600000}});
  if (!fixture.SignIn()) {
    out << "sign-in: " << fixture.ErrorString() << "\n";
    return 1;
  }

  out << "scene        level  stage ms  direct ms  ratio  archive bytes\n";
  for (const bool bText : {false, true}) {
    const QString strScene = strWork + (bText ? "/text.mb" : "/random.mb");
    // A scene left from an earlier call is used again if its size fits; a different SIZE_MB makes
    // it anew.
    if (QFileInfo(strScene).size() != nSize && !MakeScene(strScene, nSize, bText)) {
      out << "cannot write " << strScene << "\n";
      return 1;
    }
    // Even passes use level 3 and odd ones level 0, so RUNS 2 gives 3, 0, 3, 0 and a slow drift of
    // the machine falls on both levels.
    for (int nRun = 0; nRun < 2 * nRuns; ++nRun) {
      const bool bLevel3 = nRun % 2 == 0;
      if (!levels.contains(bLevel3 ? "3" : "0"))
        continue;
      fixture.WriteUsersValue("vns.account.ann/compressscene", bLevel3);
      // The one-time rule is spent after each pass, so both rules are set afresh.
      fixture.Farm().ClearFaults();
      fixture.Farm().AddFault({{"path", "/api/file/check"}, {"mode", "delay"}, {"delay_ms", 1}, {"times", 1}});
      fixture.Farm().AddFault({{"path", "/api/file/check"}, {"mode", "delay"}, {"delay_ms", 600000}});
      // The wrapper appends and only the first line is read below, so an old stamp would be taken
      // for this pass's start.
      QFile::remove(strStarts);
      const QVariantMap result{{"application", "maya2020"}};
      QMetaObject::invokeMethod(fixture.Core(), "PluginAnalysisResult", Qt::DirectConnection, Q_ARG(QString, strScene),
                                Q_ARG(QVariantMap, result));
      // Polled finely: the hand-over is the stage's end.
      const bool bDone = QTest::qWaitFor(
        [&]() {
          const QVariantMap row = fixture.Service()->GetSubmitInfo(strScene);
          // An error ends the wait as well, so bDone alone does not mean success; the archive size
          // is checked for that reason.
          return row.value("status").toInt() == 4 || row.value("errorCode").toInt() != 0;
        },
        3600000);
      // Taken before the lookups below so that they do not lengthen the stage.
      const qint64 nEnd = QDateTime::currentMSecsSinceEpoch();
      QFile starts(strStarts);
      starts.open(QIODevice::ReadOnly);
      const qint64 nStart = starts.readLine().trimmed().toLongLong();
      QVariantMap files;
      // The call must be direct, since a queued one cannot return a value.
      QMetaObject::invokeMethod(fixture.Core(), "GetSubmitFileMap", Qt::DirectConnection,
                                Q_RETURN_ARG(QVariantMap, files), Q_ARG(QString, strScene));
      qint64 nArchive = 0;
      // Keeps the size listed for the .7z entry; it stays 0 when there is none.
      for (auto it = files.cbegin(); it != files.cend(); ++it)
        nArchive = it.key().endsWith(".7z") ? it.value().toLongLong() : nArchive;
      // Releases the held worker. The scene has to leave the list before the next pass submits the
      // same path, and before the direct runs start, so the two do not compete.
      fixture.Service()->StopSubmit({strScene}, true);
      (void)QTest::qWaitFor([&]() { return !fixture.Core()->IsInSubmitList(strScene); }, 60000);
      if (!bDone || nArchive == 0) {
        out << "the stage did not hand over: "
            << fixture.Service()->GetSubmitInfo(strScene).value("errorMsg").toString() << "\n";
        return 1;
      }
      // Both times are in milliseconds: a stage of 1050 beside a direct 1000 prints the ratio
      // 1.050.
      const qint64 nStage = nEnd - nStart;
      const qint64 nDirect = RunDirect(strScene, strWork + "/direct.7z", bLevel3);
      out << QString("%1 %2 %3 %4 %5 %6\n")
               .arg(bText ? "text" : "random", -12)
               .arg(bLevel3 ? "3" : "0", 5)
               .arg(nStage, 9)
               .arg(nDirect, 10)
               .arg(double(nStage) / double(nDirect), 6, 'f', 3)
               .arg(nArchive, 14);
      // Shows each row at once, as a pass over a large scene can take minutes.
      out.flush();
    }
  }
  return 0;
}
