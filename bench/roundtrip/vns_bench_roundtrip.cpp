// vns_bench_roundtrip SCENARIO [--mb N] [--files N]
//
// A Maya scene from its drop to the job, through the render-core plugin with
// every service, the local farm with a storage folder, a pyftpdlib server
// sharing that folder, the real 7z and the stand-in Maya answering from a
// result file. The stage waits are the client's own (500 ms hand-over tick,
// 3000 ms before the unpack, 1500 ms before the worker ends).
//
// unchanged: a scene file of N MB (default 1024) and 200 textures of N MB in
//   all, submitted once, then dropped again unchanged: the second drop's
//   time to the job and the bytes it uploaded (server log), and whether any
//   stored file changed (modification times).
// fresh: the same scene the farm does not hold: drop to job, the stage
//   times from the log, beside the same work done directly on the same data:
//   7z a -mx=3 -mmt=2 -t7z, 7z t, curl -T of the archive and the textures
//   to the same server three at a time, and 7z x in the storage folder.
// many: N small textures (default 5000): files a second of the upload
//   stage beside curl of the same files (three at a time); and the time from
//   the drop to the end of the file check for 2 N files.

#include "vns_download.h"
#include "vns_ftpserver.h"
#include "vns_rendercore.h"
#include "vns_rendercorefixture.h"
#include "vns_rendercoreinterface.h"
#include "vns_uploadenv.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

const int WAIT_MS = 3600 * 1000;

void Settle(int nMs)
{
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < nMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool WaitFor(const std::function<bool()>& fnDone, int nMs = WAIT_MS)
{
  QElapsedTimer timer;
  timer.start();
  while (!fnDone()) {
    if (timer.elapsed() > nMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

bool WriteBytes(const QString& strPath, const QByteArray& bytes)
{
  QDir().mkpath(QFileInfo(strPath).path());
  QFile file(strPath);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Incompressible content, so that packing and transfer both do real work.
bool WriteRandom(const QString& strPath, qint64 nBytes, quint32 nSeed)
{
  QDir().mkpath(QFileInfo(strPath).path());
  QFile file(strPath);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  QByteArray block(1 << 20, Qt::Uninitialized);
  quint64 x = 0x9E3779B97F4A7C15ull ^ nSeed;
  for (qint64 nDone = 0; nDone < nBytes;) {
    auto* p = reinterpret_cast<quint64*>(block.data());
    for (int i = 0; i < block.size() / 8; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      p[i] = x;
    }
    const qint64 n = qMin<qint64>(block.size(), nBytes - nDone);
    if (file.write(block.constData(), n) != n)
      return false;
    nDone += n;
  }
  return true;
}

double Seconds(qint64 nMs)
{
  return double(nMs) / 1000.0;
}

// Runs a program, returns its wall time in ms (-1 on failure).
qint64 Run(const QString& strProgram, const QStringList& args, const QString& strDir = QString())
{
  QProcess process;
  if (!strDir.isEmpty())
    process.setWorkingDirectory(strDir);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer timer;
  timer.start();
  process.start(strProgram, args);
  if (!process.waitForFinished(WAIT_MS) || process.exitCode() != 0)
    return -1;
  return timer.elapsed();
}

// curl -T of files to the FTP server, nParallel at a time; wall time in ms.
qint64 CurlUpload(const QStringList& sltLocal, const QStringList& sltRemote, const QString& strBase, int nParallel)
{
  QElapsedTimer timer;
  timer.start();
  QList<QProcess*> running;
  int nNext = 0;
  bool bOk = true;
  while (nNext < sltLocal.size() || !running.isEmpty()) {
    while (running.size() < nParallel && nNext < sltLocal.size()) {
      auto* pProcess = new QProcess;
      pProcess->setStandardOutputFile(QProcess::nullDevice());
      pProcess->start("curl", {"-s", "--ftp-create-dirs", "-T", sltLocal.at(nNext), strBase + sltRemote.at(nNext)});
      running.append(pProcess);
      ++nNext;
    }
    running.first()->waitForFinished(WAIT_MS);
    for (int i = running.size() - 1; i >= 0; --i) {
      if (running.at(i)->state() == QProcess::NotRunning) {
        bOk = bOk && running.at(i)->exitCode() == 0;
        delete running.takeAt(i);
      }
    }
  }
  return bOk ? timer.elapsed() : -1;
}

QMap<QString, qint64> Mtimes(const QString& strFolder)
{
  QMap<QString, qint64> mtimes;
  QDirIterator it(strFolder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString strPath = it.next();
    mtimes.insert(strPath, QFileInfo(strPath).lastModified().toMSecsSinceEpoch());
  }
  return mtimes;
}

qint64 StoredBytes(const QString& strLog)
{
  qint64 nBytes = 0;
  const QRegularExpression re("(STOR|APPE) .* completed=1 bytes=(\\d+)");
  auto it = re.globalMatch(strLog);
  while (it.hasNext())
    nBytes += it.next().captured(2).toLongLong();
  return nBytes;
}

class Bench
{
public:
  bool Start()
  {
    m_fixture.Account()["studio"] = "studioA";
    const QVariantHash users = VNUploadEnv::UsersValues(VNRenderCoreFixture::USER_NAME);
    for (auto it = users.cbegin(); it != users.cend(); ++it)
      m_fixture.SetUsersValue(it.key(), it.value());
    if (!m_env.StartFtp(VNRenderCoreFixture::USER_NAME, VNRenderCoreFixture::PASSWORD))
      return Fail("ftp: " + m_env.ftp.ErrorString());
    m_fixture.SetMainValue("vns.web.s1/ftpserver", m_env.ftp.Address());
    if (!m_fixture.Start())
      return Fail(m_fixture.ErrorString());
    if (!m_fixture.Farm().SetStorageFolder(VNRenderCoreFixture::USER_NAME, m_env.storage.path()))
      return Fail("storage folder");
    if (!m_env.PrepareFolder(m_fixture.ProgramFolder()))
      return Fail("program folder");
    // The client's own stage waits.
    VNUploadEnv::SetUpServices(m_fixture.ServiceObject("VNMayaInterface"),
                               m_fixture.ServiceObject("VNRenderCoreInterface"), false);
    if (!m_fixture.SignIn())
      return Fail("sign-in");
    return WaitFor([this]() { return m_fixture.Core()->IsRendererSupported("Maya2020"); }, 10000) || Fail("analyzer");
  }

  // A scene below drive C: with its textures; the analysis result lists them.
  QString MakeScene(const QString& strRelative, const QStringList& sltTextures)
  {
    const QString strWindows = "C:\\" + QString(strRelative).replace('/', '\\');
    QJsonArray list;
    for (const QString& strTexture : sltTextures)
      list.append(QJsonObject{{"filePath", "C:/" + strTexture}});
    const QByteArray result = R"({"application": "maya2020", "startFrame": 1, "endFrame": 2, "width": 64,
      "height": 32, "imageFormat": "exr", "renderLayers": [{"renderable": true, "layerName": "beauty",
      "renderer": "arnold", "imageFormat": "exr", "startFrame": 1, "endFrame": 2, "width": 64, "height": 32}],
      "fileTextures": )" + QJsonDocument(list).toJson(QJsonDocument::Compact) + "}";
    const QString strLocal = Local(strRelative);
    const qint64 nTime = QFileInfo(strLocal).lastModified().toSecsSinceEpoch();
    const QString strJobId = QCryptographicHash::hash((strWindows + QString::number(nTime)).toUtf8(),
                                                      QCryptographicHash::Md5).toHex();
    WriteBytes(m_fixture.ProgramFolder() + "/mayaanlysis/" + strJobId + ".ana", result);
    return strWindows;
  }

  QString Local(const QString& strRelative) const { return m_env.strDriveC + "/" + strRelative; }

  // Drops the scene and waits for its job; the wall time in ms, -1 when it
  // stopped with an error.
  qint64 Submit(const QString& strScene, const std::function<void()>& fnWhileRunning = nullptr)
  {
    const int nJobs = m_fixture.Farm().State().value("jobs").toArray().size();
    QElapsedTimer timer;
    timer.start();
    m_fixture.Service()->AddSubmitFiles({strScene});
    const bool bDone = WaitFor([&]() {
      if (fnWhileRunning)
        fnWhileRunning();
      if (!m_fixture.Service()->GetSubmitList().contains(strScene))
        return true;
      return m_fixture.Service()->GetSubmitInfo(strScene).value("errorCode").toInt() != 0;
    });
    const qint64 nMs = timer.elapsed();
    if (!bDone || m_fixture.Service()->GetSubmitList().contains(strScene)) {
      std::fprintf(stderr, "stopped: %s\n",
                   qPrintable(m_fixture.Service()->GetSubmitInfo(strScene).value("errorMsg").toString()));
      return -1;
    }
    return m_fixture.Farm().State().value("jobs").toArray().size() > nJobs ? nMs : -1;
  }

  QString LogText() const
  {
    QString strText;
    const QDir logs(m_fixture.ProgramFolder() + "/Logs");
    for (const QString& strName : logs.entryList(QDir::Files)) {
      QFile file(logs.filePath(strName));
      if (file.open(QIODevice::ReadOnly))
        strText += QString::fromUtf8(file.readAll());
    }
    return strText;
  }

  VNRenderCoreFixture m_fixture;
  VNUploadEnv m_env;
  QString m_strError;

private:
  bool Fail(const QString& strError)
  {
    m_strError = strError;
    return false;
  }
};

// Seconds between the first log lines that contain each marker.
void PrintStages(const QString& strLog)
{
  const QStringList markers{"START ANALYZE", "ANALYZE FINISH", "check scene", "START CHECKSUM: ", "COPYSAME COUNT",
                            "START UPLOAD", "START DECOMPRESS", "START SUBMIT", "FINISH SUBMIT", "~VNSubmit()"};
  const QRegularExpression stamp("(\\d{4}-\\d\\d-\\d\\d[ T]\\d\\d:\\d\\d:\\d\\d[.,]\\d{3})");
  QDateTime previous;
  for (const QString& strMarker : markers) {
    for (const QString& strLine : strLog.split('\n')) {
      if (!strLine.contains(strMarker))
        continue;
      const QRegularExpressionMatch match = stamp.match(strLine);
      if (!match.hasMatch())
        break;
      QString strStamp = match.captured(1);
      strStamp.replace(',', '.').replace('T', ' ');
      const QDateTime time = QDateTime::fromString(strStamp, "yyyy-MM-dd hh:mm:ss.zzz");
      std::printf("  %-18s %8.3f s after the previous marker\n", qPrintable(strMarker),
                  previous.isValid() ? Seconds(previous.msecsTo(time)) : 0.0);
      previous = time;
      break;
    }
  }
}

int Unchanged(Bench& bench, int nMb)
{
  const qint64 nBytes = qint64(nMb) * 1024 * 1024;
  QStringList textures;
  for (int i = 0; i < 200; ++i) {
    textures.append(QString("proj/tex/t%1.png").arg(i, 3, 10, QChar('0')));
    WriteRandom(bench.Local(textures.last()), nBytes / 200, quint32(i + 1));
  }
  WriteRandom(bench.Local("proj/scenes/shot.mb"), nBytes, 999);
  const QString strScene = bench.MakeScene("proj/scenes/shot.mb", textures);
  const qint64 nFirst = bench.Submit(strScene);
  const QMap<QString, qint64> before = Mtimes(bench.m_env.storage.path());
  const qint64 nStoredBefore = StoredBytes(bench.m_env.ftp.Log());
  const qint64 nAgain = bench.Submit(strScene);
  const QMap<QString, qint64> after = Mtimes(bench.m_env.storage.path());
  std::printf("unchanged: scene %d MB + 200 textures (%d MB in all)\n", nMb, nMb);
  std::printf("  first submission (packed, uploaded, unpacked): %.2f s\n", Seconds(nFirst));
  std::printf("  unchanged again, drop to job:                  %.2f s\n", Seconds(nAgain));
  std::printf("  bytes uploaded by the second drop:             %lld\n", StoredBytes(bench.m_env.ftp.Log()) - nStoredBefore);
  std::printf("  stored files changed by the second drop:       %s\n", before == after ? "none" : "SOME");
  return nFirst > 0 && nAgain > 0 ? 0 : 1;
}

int Fresh(Bench& bench, int nMb)
{
  const qint64 nBytes = qint64(nMb) * 1024 * 1024;
  QStringList textures;
  QStringList locals;
  for (int i = 0; i < 20; ++i) {
    textures.append(QString("fresh/tex/t%1.png").arg(i, 2, 10, QChar('0')));
    locals.append(bench.Local(textures.last()));
    WriteRandom(locals.last(), 1024 * 1024, quint32(i + 7));
  }
  // Half incompressible, half text: the packing does real work on both.
  const QString strLocalScene = bench.Local("fresh/scenes/shot.mb");
  WriteRandom(strLocalScene, nBytes / 2, 4242);
  {
    QFile scene(strLocalScene);
    scene.open(QIODevice::Append);
    const QByteArray line = "setAttr \".tx\" -type \"string\" \"C:/fresh/tex/t00.png\";\n";
    for (qint64 n = 0; n < nBytes / 2; n += line.size())
      scene.write(line);
  }
  const QString strScene = bench.MakeScene("fresh/scenes/shot.mb", textures);
  const qint64 nClient = bench.Submit(strScene);
  const QString strLog = bench.LogText();

  // The same work, directly.
  QTemporaryDir work;
  const QString strArchive = work.filePath("shot.7z");
  const qint64 nPack = Run("7z", {"a", "-mx=3", "-mmt=2", "-t7z", strArchive, strLocalScene});
  const qint64 nTest = Run("7z", {"t", strArchive});
  const QString strBase = QString("ftp://%1:%2@%3").arg(VNRenderCoreFixture::USER_NAME,
                                                        VNRenderCoreFixture::PASSWORD, bench.m_env.ftp.Address());
  QStringList sltRemote{"/direct/shot.7z"};
  QStringList sltLocal{strArchive};
  for (int i = 0; i < textures.size(); ++i) {
    sltLocal.append(locals.at(i));
    sltRemote.append("/direct/" + textures.at(i));
  }
  const qint64 nCurl = CurlUpload(sltLocal, sltRemote, strBase, 3);
  const qint64 nUnpack =
    Run("7z", {"x", "-y", "-o" + bench.m_env.storage.path() + "/direct/x", "--", bench.m_env.storage.path() + "/direct/shot.7z"});
  const qint64 nSum = nPack + nTest + nCurl + nUnpack;
  // 3000 ms before the unpack, 1500 ms before the end, the first tick.
  const qint64 nFixed = 3000 + 1500 + 500;
  std::printf("fresh: scene %d MB (half random, half text) + 20 textures of 1 MB\n", nMb);
  std::printf("  client, drop to job:  %.2f s\n", Seconds(nClient));
  std::printf("  direct: 7z a %.2f + 7z t %.2f + curl %.2f + 7z x %.2f = %.2f s\n", Seconds(nPack),
              Seconds(nTest), Seconds(nCurl), Seconds(nUnpack), Seconds(nSum));
  std::printf("  client / (direct + %.1f s fixed waits) = %.3f\n", Seconds(nFixed),
              double(nClient) / double(nSum + nFixed));
  std::printf("  stages (from the log):\n");
  PrintStages(strLog);
  return nClient > 0 && nSum > 0 ? 0 : 1;
}

int Many(Bench& bench, int nFiles)
{
  QStringList textures;
  QStringList locals;
  for (int i = 0; i < nFiles; ++i) {
    textures.append(QString("many/tex/d%1/t%2.png").arg(i / 500).arg(i));
    locals.append(bench.Local(textures.last()));
    WriteBytes(locals.last(), QByteArray(1024, char('a' + i % 26)) + QByteArray::number(i));
  }
  bench.Local("many/scenes/shot.mb");
  WriteBytes(bench.Local("many/scenes/shot.mb"), "//Maya ASCII\n");
  const QString strScene = bench.MakeScene("many/scenes/shot.mb", textures);
  // The upload stage: from the first row in stage 5 to the last file stored.
  QElapsedTimer stage;
  bool bStarted = false;
  qint64 nUploadMs = 0;
  const qint64 nClient = bench.Submit(strScene, [&]() {
    const int nStatus = bench.m_fixture.Service()->GetSubmitInfo(strScene).value("status").toInt();
    if (!bStarted && nStatus == 5) {
      bStarted = true;
      stage.start();
    }
    if (bStarted && !nUploadMs && nStatus != 5 && nStatus != 8)
      nUploadMs = stage.elapsed();
  });
  const QString strBase = QString("ftp://%1:%2@%3").arg(VNRenderCoreFixture::USER_NAME,
                                                        VNRenderCoreFixture::PASSWORD, bench.m_env.ftp.Address());
  QStringList sltRemote;
  for (const QString& strTexture : textures)
    sltRemote.append("/curl/" + strTexture);
  const qint64 nCurl = CurlUpload(locals, sltRemote, strBase, 3);
  std::printf("many: %d textures of about 1 KB\n", nFiles);
  std::printf("  client drop to job %.2f s; upload stage %.2f s = %.0f files/s\n", Seconds(nClient),
              Seconds(nUploadMs), nUploadMs ? nFiles * 1000.0 / nUploadMs : 0.0);
  std::printf("  curl -T, three at a time: %.2f s = %.0f files/s\n", Seconds(nCurl),
              nCurl > 0 ? nFiles * 1000.0 / nCurl : 0.0);

  // Twice the files, held by the service: the time to the end of the check.
  QStringList more;
  for (int i = 0; i < 2 * nFiles; ++i) {
    more.append(QString("check/tex/d%1/t%2.png").arg(i / 500).arg(i));
    WriteBytes(bench.Local(more.last()), QByteArray::number(i));
    WriteBytes(bench.m_env.storage.path() + "/" + more.last(), QByteArray::number(i));
  }
  WriteBytes(bench.Local("check/scenes/shot.mb"), "//Maya ASCII\n");
  WriteBytes(bench.m_env.storage.path() + "/check/scenes/shot.mb", "//Maya ASCII\n");
  const QString strCheck = bench.MakeScene("check/scenes/shot.mb", more);
  QElapsedTimer check;
  qint64 nCheckMs = 0;
  bool bChecking = false;
  const qint64 nCheckRun = bench.Submit(strCheck, [&]() {
    const int nStatus = bench.m_fixture.Service()->GetSubmitInfo(strCheck).value("status").toInt();
    if (!bChecking && nStatus == 4) {
      bChecking = true;
      check.start();
    }
    if (bChecking && !nCheckMs && nStatus != 4)
      nCheckMs = check.elapsed();
  });
  std::printf("  %d files held by the service: drop to job %.2f s, file check %.2f s\n", 2 * nFiles,
              Seconds(nCheckRun), Seconds(nCheckMs));
  return nClient > 0 && nCheckRun > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) {
    std::fprintf(stderr, "usage: vns_bench_roundtrip unchanged|fresh|many [--mb N] [--files N]\n");
    return 2;
  }
  const QString strScenario = args.takeFirst();
  int nMb = 1024;
  int nFiles = 5000;
  for (int i = 0; i + 1 < args.size(); i += 2) {
    if (args.at(i) == "--mb")
      nMb = args.at(i + 1).toInt();
    else if (args.at(i) == "--files")
      nFiles = args.at(i + 1).toInt();
  }
  Bench bench;
  if (!bench.Start()) {
    std::fprintf(stderr, "start: %s\n", qPrintable(bench.m_strError));
    return 1;
  }
  Settle(200);
  if (strScenario == "unchanged")
    return Unchanged(bench, nMb);
  if (strScenario == "fresh")
    return Fresh(bench, nMb);
  if (strScenario == "many")
    return Many(bench, nFiles);
  std::fprintf(stderr, "unknown scenario %s\n", qPrintable(strScenario));
  return 2;
}
