/*
 * Runs the FTP client class and the transfer queue built on it against server processes, then
 * judges each run by three things: the results the client signals, the bytes on the server's disk
 * and the server's log. The queue tests follow one order: start a server, write the source files,
 * connect a Results to the queue, set the host, add items, start the timer and wait for the count
 * of results. Other tests drive QFtp directly, where commands are queued by id and finish in
 * order, or run the command line tool as a process. All tests share one temporary folder, and each
 * keeps to its own names in it.
 */
#include "vns_ftp.h"
#include "vns_ftpserver.h"
#include "vns_templatequeue.h"

#include <QBuffer>
#include <QDirIterator>
#include <QSettings>
#include <QLoggingCategory>
#include <QMutex>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace
{
// Gives the queue tests one set of limits. The waits in the tests are chosen against them: a
// result demanded within 10 seconds cannot come from the 20 or 30 second limit running out.
VNFtpOptions ServerOptions(const QString& strUsersFile)
{
  VNFtpOptions options;
  options.nReconnectMs = 300;
  options.nTimeoutTickMs = 1000;
  options.nNoProgressMs = 20000;
  options.nCommandTimeoutMs = 30000;
  options.strUsersFile = strUsersFile;
  return options;
}

// Builds one queue entry. The identifier comes back with the result and is the key Results files
// it under, so it must be unique within a queue. Type 2 goes with the upload queues, where srcFile
// is the local path; type 1 goes with the download queues, where srcFile is the remote one.
QVariantMap Item(const QString& strId, int nType, const QString& strSrc, const QString& strDest)
{
  return QVariantMap{{QStringLiteral("identifier"), strId},
                     {QStringLiteral("jobId"), QStringLiteral("job")},
                     {QStringLiteral("transferType"), nType},
                     {QStringLiteral("srcFile"), strSrc},
                     {QStringLiteral("destFile"), strDest}};
}

// The same seed and size give the same bytes, so a failing run can be repeated with identical
// files.
QByteArray Content(quint32 nSeed, qint64 nSize)
{
  QByteArray data(int(nSize), Qt::Uninitialized);
  QRandomGenerator random(nSeed);
  // Fills whole 32-bit words only; the loop below sets the last one to three bytes, which would
  // otherwise stay uninitialized. For 2097177 bytes, 524294 words cover 2097176 of them, and the
  // loop sets the one left, at index 2097176, to 24.
  random.fillRange(reinterpret_cast<quint32*>(data.data()), int(nSize / 4));
  for (qint64 i = nSize / 4 * 4; i < nSize; ++i)
    data[int(i)] = char(i);
  return data;
}

// Makes the parent folders first. The result of mkpath is not looked at, because the open fails if
// the folder is not there. Empty data succeeds: 0 bytes written equals size 0.
bool WriteFile(const QString& strPath, const QByteArray& data)
{
  QDir().mkpath(QFileInfo(strPath).path());
  QFile file(strPath);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A file that cannot be opened gives a marker text instead of an empty array, so that a missing
// file is not taken for the empty one that Upload200 sends.
QByteArray ReadFile(const QString& strPath)
{
  QFile file(strPath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// vsftpd logs every byte outside ASCII as "?".
QString LogForm(const QString& strPath, VNFtpServer::Kind eKind)
{
  if (eKind == VNFtpServer::Pyftpdlib)
    return strPath;
  QByteArray bytes = strPath.toUtf8();
  for (char& c : bytes) {
    if (uchar(c) >= 0x80)
      c = '?';
  }
  return QString::fromLatin1(bytes);
}

// Every result of a queue, by identifier.
struct Results
{
  // Connect before the queue's timer starts, or early results are missed. The lambda keeps the
  // address of this object, so a Results must not be copied or moved once connected. With the
  // queue as context object the lambda runs in the queue's own thread, and the connection ends
  // with the queue.
  explicit Results(VNTemplateQueue* pQueue)
  {
    QObject::connect(pQueue, &VNTemplateQueue::finished, pQueue,
                     [this](QString strId, QVariantMap mapData) { byId.insert(strId, mapData); ++nCount; });
  }
  // Text for a failure message. An identifier without a result gives empty fields, not an error.
  // The three strings go into one arg call, so that a percent sign in a path is not taken for a
  // placeholder.
  QString Describe(const QString& strId) const
  {
    const QVariantMap map = byId.value(strId);
    return QStringLiteral("%1: %2 %3")
        .arg(strId, map.value(QStringLiteral("errorCode")).toString(),
             map.value(QStringLiteral("errorMessage")).toString());
  }
  // Holds the last result of each identifier, while nCount below counts every signal. A second
  // result for the same identifier replaces the entry but still raises the count.
  QMap<QString, QVariantMap> byId;
  int nCount = 0;
};
} // namespace

// The engine against real servers on loopback: pyftpdlib and vsftpd.
class TestFtpServers : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  // Qt Test runs private slots that take no arguments, so each kind of server gets a slot of its
  // own around a shared body. A failed check returns from the body only, which is why nothing
  // follows the call.
  void upload200Pyftpdlib() { Upload200(VNFtpServer::Pyftpdlib); }
  void upload200Vsftpd() { Upload200(VNFtpServer::Vsftpd); }
  void killAndResumeUpload();
  void downloadWithResume();
  void localWriteFailureEndsWithItsFile();
  void downloadsComeThroughServerOutage();
  void activeModeListing();
  void transferTool();
  void pipelinedRenamePyftpdlib() { PipelinedRename(VNFtpServer::Pyftpdlib); }
  void pipelinedRenameVsftpd() { PipelinedRename(VNFtpServer::Vsftpd); }

private:
  void Upload200(VNFtpServer::Kind eKind);
  void PipelinedRename(VNFtpServer::Kind eKind);
  QString UsersFile();
  // Removed with everything in it when the test object goes. It is shared by all tests, so a new
  // test needs a subfolder name that no other one uses.
  QTemporaryDir m_dir;
};

void TestFtpServers::initTestCase()
{
  // Thousands of transfer lines would bury a failure's message.
  QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
  // When this check fails, Qt Test does not run the test functions at all.
  QVERIFY(m_dir.isValid());
}

// Writes the same single entry at each call, so calling it from several tests is harmless. The
// settings object is destroyed on return, which puts the file on disk before the caller hands its
// path to a queue.
QString TestFtpServers::UsersFile()
{
  const QString strFile = m_dir.filePath(QStringLiteral("com.vns.users.ini"));
  QSettings settings(strFile, QSettings::IniFormat);
  settings.setValue(QStringLiteral("vns.ftp/buffersize"), 256);
  return strFile;
}

// Uploads a whole tree through three workers and checks every file three ways: its result, its
// bytes on the server, and the log, which must show it appended under a temporary name and then
// renamed.
void TestFtpServers::Upload200(VNFtpServer::Kind eKind)
{
  VNFtpServer server(eKind);
  QVERIFY2(server.Start(), qPrintable(server.ErrorString()));

  // 200 files from 0 bytes to 20 MB in nested folders, with UTF-8 names.
  const QString strLocalRoot = m_dir.filePath(QStringLiteral("tree"));
  QMap<QString, QString> remoteByLocal;
  static const char* const names[] = {"plain", "ünïcødé", "文件 名", "scène é"};
  for (int i = 0; i < 200; ++i) {
    // Seeded with the index, so the sizes are the same on each run, from 0 to 199999. The branches
    // below replace some of them: index 0 is empty, index 1 has 20 MiB, and 25, 50 and so on up to
    // 175 have a little over 2 MiB.
    qint64 nSize = QRandomGenerator(quint32(i)).bounded(200000);
    if (i == 0)
      nSize = 0;
    else if (i == 1)
      nSize = 20 * 1024 * 1024;
    else if (i % 25 == 0)
      nSize = 2 * 1024 * 1024 + i;
    // The three remainders spread the files over 28 folders, and the index at the end keeps each
    // name unique. Index 5 gives "d5/ünïcødé/ünïcødé-5.bin": 5 % 7 is 5, 5 % 4 is 1 and 5 / 4 % 4
    // is 1.
    const QString strRelative = QStringLiteral("d%1/%2/%3-%4.bin")
                                    .arg(i % 7)
                                    .arg(QString::fromUtf8(names[i % 4]))
                                    .arg(QString::fromUtf8(names[(i / 4) % 4]))
                                    .arg(i);
    const QString strLocal = strLocalRoot + QLatin1Char('/') + strRelative;
    QVERIFY(WriteFile(strLocal, Content(quint32(i), nSize)));
    remoteByLocal.insert(strLocal, server.RemoteBase() + QStringLiteral("/batch/") + strRelative);
  }

  VNTemplateQueue queue(3, 20, server.Address(), QStringLiteral("upload"), ServerOptions(UsersFile()));
  Results results(&queue);
  queue.SetHost(server.Address(), QString(), QString());
  // The local path doubles as the identifier, so the checks below find a result with the same key
  // they walk the map with.
  for (auto it = remoteByLocal.cbegin(); it != remoteByLocal.cend(); ++it)
    queue.Add(Item(it.key(), 2, it.key(), it.value()));
  queue.StartTimer();
  // Keeps the event loop running while it waits, which the queue's timer and signals need. The
  // count includes failures; they are told apart below.
  QTRY_COMPARE_WITH_TIMEOUT(results.nCount, 200, 180000);

  const QString strLog = server.Log();
  for (auto it = remoteByLocal.cbegin(); it != remoteByLocal.cend(); ++it) {
    QVERIFY2(results.byId.value(it.key()).value(QStringLiteral("errorCode")).toInt() == 0,
             qPrintable(results.Describe(it.key())));
    QVERIFY2(ReadFile(server.LocalPath(it.value())) == ReadFile(it.key()), qPrintable(it.value()));
    // The temporary name is the final name, then "FTP." and the local file's modification time in
    // whole seconds. The local files must therefore not be touched between the upload and this
    // check.
    const QString strTemp = it.value() + QStringLiteral("FTP.") +
                            QString::number(QFileInfo(it.key()).lastModified().toSecsSinceEpoch());
    // pyftpdlib logs the full path on disk, vsftpd the path as the client sent it, so only the
    // first needs the server's root in front.
    const QString strPrefix = eKind == VNFtpServer::Pyftpdlib ? server.Root() : QString();
    QVERIFY2(strLog.contains(QStringLiteral("APPE ") + LogForm(strPrefix + strTemp, eKind)), qPrintable(strTemp));
    QVERIFY2(strLog.contains(QStringLiteral("RNTO ") + LogForm(strPrefix + it.value(), eKind)),
             qPrintable(it.value()));
  }
  // Nothing else on the server: no temporary names left behind.
  int nFiles = 0;
  // Hidden files are included, so that a leftover beginning with a dot would count too.
  QDirIterator it(server.LocalPath(server.RemoteBase()), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString strFile = it.next();
    QVERIFY2(!strFile.contains(QLatin1String("FTP.")), qPrintable(strFile));
    ++nFiles;
  }
  // Together with the byte checks above, an exact 200 rules out both lost and surplus files.
  QCOMPARE(nFiles, 200);
}

// Cuts an upload by killing the server, then adds the same file again and expects it to go on from
// the bytes already there. The temporary name makes this possible: it depends only on the remote
// name and the local modification time, so the second run finds the first one's part.
void TestFtpServers::killAndResumeUpload()
{
  VNFtpServer server;
  // Slows the transfer, so that the kill lands in the middle of the 24 MiB and not after its end.
  server.SetThrottle(2 * 1024 * 1024);
  QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
  const QByteArray content = Content(99, 24 * 1024 * 1024);
  const QString strLocal = m_dir.filePath(QStringLiteral("resume/scene.bin"));
  QVERIFY(WriteFile(strLocal, content));
  const QString strRemote = QStringLiteral("/resume/scene.bin");
  const QString strTemp =
      strRemote + QStringLiteral("FTP.") + QString::number(QFileInfo(strLocal).lastModified().toSecsSinceEpoch());

  VNTemplateQueue queue(1, 20, server.Address(), QStringLiteral("upload"), ServerOptions(UsersFile()));
  Results results(&queue);
  QList<qint64> progress;
  connect(&queue, &VNTemplateQueue::UploadProgress, this,
          [&progress](QString, qint64 nDone, qint64) { progress << nDone; });
  queue.SetHost(server.Address(), QString(), QString());
  queue.Add(Item(QStringLiteral("first"), 2, strLocal, strRemote));
  queue.StartTimer();
  // Waits for more than 2 MiB on the server's disk. QFileInfo is built anew at each try because it
  // caches the size; a file not there yet counts as 0.
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(server.LocalPath(strTemp)).size() > 2 * 1024 * 1024, 30000);

  // Kept for the restart: the queue holds the address it was given, so the server has to come back
  // on the same port.
  const quint16 nPort = server.Port();
  server.Kill();
  // A lost connection must be reported as such. Ten seconds is less than the limits in
  // ServerOptions, so a client that merely waited one of them out would fail here.
  QTRY_COMPARE_WITH_TIMEOUT(results.nCount, 1, 10000);
  QCOMPARE(results.byId.value(QStringLiteral("first")).value(QStringLiteral("errorCode")).toInt(), 100003);
  QCOMPARE(results.byId.value(QStringLiteral("first")).value(QStringLiteral("errorMessage")).toString(),
           QStringLiteral("unconnected"));
  // Read after the kill, when the server no longer adds to the file. This is the offset the second
  // upload has to start from.
  const qint64 nPartial = QFileInfo(server.LocalPath(strTemp)).size();
  QVERIFY(nPartial > 0 && nPartial < content.size());
  // The final name must not appear before the upload is whole, since the rename is the last step.
  QVERIFY(!QFile::exists(server.LocalPath(strRemote)));

  // The same, unchanged file again: it continues after the partial part.
  server.SetThrottle(0);
  QVERIFY2(server.Start(nPort), qPrintable(server.ErrorString()));
  // Drops the values of the first run, so that first() below belongs to the second.
  progress.clear();
  queue.Add(Item(QStringLiteral("second"), 2, strLocal, strRemote));
  QTRY_COMPARE_WITH_TIMEOUT(results.nCount, 2, 60000);
  QVERIFY2(results.byId.value(QStringLiteral("second")).value(QStringLiteral("errorCode")).toInt() == 0,
           qPrintable(results.Describe(QStringLiteral("second"))));
  QVERIFY(ReadFile(server.LocalPath(strRemote)) == content);
  QVERIFY(!QFile::exists(server.LocalPath(strTemp)));
  // Reports of 0 say nothing about the offset. The first one left must equal the part on disk, and
  // the last the full 25165824 bytes; an upload begun from the start would report some other first
  // value.
  progress.removeAll(0);
  QVERIFY(!progress.isEmpty());
  QCOMPARE(progress.first(), nPartial);
  QCOMPARE(progress.last(), qint64(content.size()));
}

// Twelve downloads, two of them onto local files that already exist: one part to be continued and
// one file that is too long and must be replaced.
void TestFtpServers::downloadWithResume()
{
  VNFtpServer server;
  QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
  const QString strTarget = m_dir.filePath(QStringLiteral("down"));
  QMap<QString, QByteArray> files;
  for (int i = 0; i < 12; ++i) {
    const QString strRemote = QStringLiteral("/out/f%1/frame ü %2.exr").arg(i % 3).arg(i);
    // Sizes run from 300000 to 850000 bytes, so all of them are larger than the part of 123457
    // bytes prepared below.
    files.insert(strRemote, Content(quint32(1000 + i), 300000 + i * 50000));
    QVERIFY(WriteFile(server.LocalPath(strRemote), files.value(strRemote)));
  }
  // One local file holds the first part of its remote file, one holds more
  // than its remote file has.
  const QString strPartial = files.firstKey();
  const qint64 nPartial = 123457;
  QVERIFY(WriteFile(strTarget + strPartial, files.value(strPartial).left(int(nPartial))));
  // What the transfer that wrote the part kept of the server's file: its
  // size and modification time as the server gives them.
  const QFileInfo source(server.LocalPath(strPartial));
  // The note lies beside the part, with ".source" added to its name: the size on the first line,
  // here 300000, and the time as 14 digits on the second. The time is turned to UTC, or it would
  // be off wherever the machine's zone is another.
  QVERIFY(WriteFile(strTarget + strPartial + ".source",
                    QString("%1\n%2\n").arg(source.size()).arg(source.lastModified().toUTC().toString("yyyyMMddhhmmss")).toUtf8()));
  const QString strLonger = files.lastKey();
  // The last key in string order is "/out/f2/frame ü 8.exr" with 700000 bytes, since "11" sorts
  // before "8". The local file of 2000000 bytes has no note beside it and must end up equal to the
  // remote one.
  QVERIFY(WriteFile(strTarget + strLonger, QByteArray(2000000, 'x')));

  VNTemplateQueue queue(3, 20, server.Address(), QStringLiteral("download"), ServerOptions(UsersFile()));
  Results results(&queue);
  QList<qint64> progress;
  // Three downloads run side by side, so the reports are filtered to the file with the prepared
  // part.
  connect(&queue, &VNTemplateQueue::DownloadProgress, this, [&](QString strId, qint64 nDone, qint64) {
    if (strId == strPartial && nDone > 0)
      progress << nDone;
  });
  queue.SetHost(server.Address(), QString(), QString());
  for (auto it = files.cbegin(); it != files.cend(); ++it)
    queue.Add(Item(it.key(), 1, it.key(), strTarget + it.key()));
  queue.StartTimer();
  QTRY_COMPARE_WITH_TIMEOUT(results.nCount, files.size(), 60000);
  for (auto it = files.cbegin(); it != files.cend(); ++it) {
    QVERIFY2(results.byId.value(it.key()).value(QStringLiteral("errorCode")).toInt() == 0,
             qPrintable(results.Describe(it.key())));
    QVERIFY2(ReadFile(strTarget + it.key()) == it.value(), qPrintable(it.key()));
  }
  QVERIFY(!progress.isEmpty());
  QCOMPARE(progress.first(), nPartial);
  // Proves the resume from the server's side: it sent only the rest, 300000 - 123457 = 176543
  // bytes. Equal content alone would also pass after a full download.
  QVERIFY(server.Log().contains(QStringLiteral("RETR ") + server.LocalPath(strPartial) +
                                QStringLiteral(" completed=1 bytes=%1").arg(files.value(strPartial).size() - nPartial)));
}

// A download whose local writes fail (a full disk) fails with that reason,
// not with the 426 the server ends the cut transfer with, and the next file
// on the same session goes through: the error went with its transfer.
void TestFtpServers::localWriteFailureEndsWithItsFile()
{
  VNFtpServer server;
  QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
  // Far more than the socket buffers hold: the server is still sending when
  // we drop the data connection, so that it answers 426.
  QVERIFY(WriteFile(server.LocalPath(QStringLiteral("/big.bin")), Content(7, 48 * 1024 * 1024)));
  const QByteArray small = Content(8, 70000);
  QVERIFY(WriteFile(server.LocalPath(QStringLiteral("/small.bin")), small));

  QFtp ftp;
  ftp.setCommandTimeout(20000);
  QMap<int, QString> errors;
  QList<int> finished;
  // The error text belongs to the session, not to a command, so it is copied under the command's
  // id while the signal is being delivered, before the next command can change it.
  connect(&ftp, &QFtp::commandFinished, this, [&](int nId, bool bError) {
    finished << nId;
    if (bError)
      errors.insert(nId, ftp.errorString());
  });
  ftp.connectToHost(QStringLiteral("127.0.0.1"), server.Port());
  ftp.login();
  // Every write to it fails with "No space left on device".
  QFile full(QStringLiteral("/dev/full"));
  // This device exists on Linux; opening it works and only the writes fail, so the error comes up
  // during the transfer.
  QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Append));
  const int nFull = ftp.get(QStringLiteral("/big.bin"), &full);
  QTRY_VERIFY_WITH_TIMEOUT(finished.contains(nFull), 20000);
  QVERIFY2(errors.value(nFull).contains(QLatin1String("No space left on device")), qPrintable(errors.value(nFull)));
  // The server saw the transfer cut short, which it answers with 426.
  QTRY_VERIFY2_WITH_TIMEOUT(server.Log().contains(QLatin1String("big.bin completed=0")),
                            qPrintable(server.Log().right(2000)), 10000);
  // The failed file must not cost the session: the next get below runs without a new login.
  QCOMPARE(ftp.state(), QFtp::LoggedIn);

  QBuffer target;
  target.open(QIODevice::ReadWrite);
  const int nSmall = ftp.get(QStringLiteral("/small.bin"), &target);
  QTRY_VERIFY_WITH_TIMEOUT(finished.contains(nSmall), 20000);
  // Checked by id, because the map still holds the first file's error.
  QVERIFY2(!errors.contains(nSmall), qPrintable(errors.value(nSmall)));
  QCOMPARE(target.data(), small);
}

// The server goes away in the middle of a batch of downloads and comes back
// on its port: every file arrives whole without being handed in again, and
// only the file the server does not have fails, once.
void TestFtpServers::downloadsComeThroughServerOutage()
{
  VNFtpServer server;
  QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
  const QString strTarget = m_dir.filePath(QStringLiteral("outage"));
  QMap<QString, QByteArray> files;
  for (int i = 0; i < 30; ++i) {
    const QString strRemote = QStringLiteral("/out/frame%1.exr").arg(i);
    files.insert(strRemote, Content(quint32(2000 + i), 300000 + i * 1000));
    QVERIFY(WriteFile(server.LocalPath(strRemote), files.value(strRemote)));
  }
  const QString strMissing = QStringLiteral("/out/missing.exr");

  VNFtpOptions options = ServerOptions(UsersFile());
  options.nRetryBackoffMs = 200;
  // Both the log function and countLines take this lock, so lines may come from the queue's
  // workers while the test counts. Lock and list are declared before the queue and so outlive it,
  // as it may still log while it is being destroyed.
  QMutex logMutex;
  QStringList logLines;
  options.fnLog = [&](const QString& strLine) {
    QMutexLocker lock(&logMutex);
    logLines << strLine;
  };
  const auto countLines = [&](const QString& strPart) {
    QMutexLocker lock(&logMutex);
    return int(std::count_if(logLines.cbegin(), logLines.cend(),
                             [&](const QString& strLine) { return strLine.contains(strPart); }));
  };
  VNTemplateQueue queue(3, 20, server.Address(), QStringLiteral("download"), options);
  Results results(&queue);
  queue.SetHost(server.Address(), QString(), QString());
  // A first batch on a working server, the missing file among it.
  const QStringList sltRemote = files.keys();
  for (int i = 0; i < 6; ++i)
    queue.Add(Item(sltRemote.at(i), 1, sltRemote.at(i), strTarget + sltRemote.at(i)));
  queue.Add(Item(strMissing, 1, strMissing, strTarget + strMissing));
  queue.StartTimer();
  QTRY_COMPARE_WITH_TIMEOUT(results.nCount, 7, 30000);
  // The rest on a frozen server: each worker takes a file and waits for an
  // answer that does not come, so that the kill cuts three transfers off.
  server.Pause();
  for (int i = 6; i < sltRemote.size(); ++i)
    queue.Add(Item(sltRemote.at(i), 1, sltRemote.at(i), strTarget + sltRemote.at(i)));
  // Transfers begun less transfers ended, taken from the log. The first batch cancels itself out
  // once all its ends are logged, so 3 means that each of the three workers has a file in hand.
  const auto inFlight = [&]() {
    return countLines(QStringLiteral("------>local: ")) - countLines(QStringLiteral("transfer success")) -
           countLines(QStringLiteral("transfer failed"));
  };
  QTRY_COMPARE_WITH_TIMEOUT(inFlight(), 3, 20000);
  const quint16 nPort = server.Port();
  // Taken before the kill, so that only connection attempts made during the outage count toward
  // the six, two for each of three workers.
  const int nTriesBefore = countLines(QStringLiteral("try connection"));
  server.Kill();
  // The outage lasts until every worker has found the server gone twice.
  QTRY_VERIFY_WITH_TIMEOUT(countLines(QStringLiteral("try connection")) >= nTriesBefore + 6, 20000);
  QVERIFY2(server.Start(nPort), qPrintable(server.ErrorString()));

  // 30 files and the missing one make 31; the seven results of the first batch are among them.
  QTRY_COMPARE_WITH_TIMEOUT(results.nCount, files.size() + 1, 90000);
  for (auto it = files.cbegin(); it != files.cend(); ++it) {
    QVERIFY2(results.byId.value(it.key()).value(QStringLiteral("errorCode")).toInt() == 0,
             qPrintable(results.Describe(it.key())));
    QVERIFY2(ReadFile(strTarget + it.key()) == it.value(), qPrintable(it.key()));
  }
  QVERIFY(results.byId.value(strMissing).value(QStringLiteral("errorCode")).toInt() != 0);
  // The three files cut off by the outage went back to waiting; the missing
  // one was refused by the server and never waited again.
  QVERIFY2(countLines(QStringLiteral("waits again")) >= 3,
           qPrintable(logLines.filter(QStringLiteral("waits again")).join(QLatin1Char('\n'))));
  // The path in front ties the count to this one file, since others may rightly have waited again.
  QCOMPARE(countLines(strMissing + QStringLiteral(" waits again")), 0);
}

// In active mode the server opens the data connection to the client, so this covers the client's
// listening side, for a listing and for a download.
void TestFtpServers::activeModeListing()
{
  VNFtpServer server;
  QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
  QVERIFY(WriteFile(server.LocalPath(QStringLiteral("/list/a.txt")), "hello"));
  QDir().mkpath(server.LocalPath(QStringLiteral("/list/sub")));

  // QSignalSpy stores signal arguments as QVariant, which for this type works only once it is
  // registered, so this comes before the spies.
  qRegisterMetaType<QUrlInfo>();
  QFtp ftp;
  QSignalSpy done(&ftp, &QFtp::done);
  QSignalSpy entries(&ftp, &QFtp::listInfo);
  QSignalSpy finished(&ftp, &QFtp::commandFinished);
  ftp.connectToHost(QStringLiteral("127.0.0.1"), server.Port());
  ftp.login();
  // A queued command like the others: it applies to the list and the get behind it, not to the
  // login before it.
  ftp.setTransferMode(QFtp::Active);
  ftp.list(QStringLiteral("/list"));
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  ftp.get(QStringLiteral("/list/a.txt"), &buffer);
  QVERIFY(done.wait(20000));
  QCOMPARE(done.first().at(0).toBool(), false);
  // One for each command: connect, login, transfer mode, list and get.
  QCOMPARE(finished.count(), 5);
  QCOMPARE(entries.count(), 2);
  QMap<QString, QUrlInfo> byName;
  // Filed by name, so that the checks do not depend on the order in which the server lists its
  // entries.
  for (const QList<QVariant>& args : qAsConst(entries))
    byName.insert(args.at(0).value<QUrlInfo>().name(), args.at(0).value<QUrlInfo>());
  QVERIFY(byName.value(QStringLiteral("sub")).isDir());
  QCOMPARE(byName.value(QStringLiteral("a.txt")).size(), qint64(5));
  QVERIFY(byName.value(QStringLiteral("a.txt")).lastModified().isValid());
  QCOMPARE(buffer.data(), QByteArray("hello"));
}

void TestFtpServers::PipelinedRename(VNFtpServer::Kind eKind)
{
  // RNTO goes out behind RNFR before its answer. Each rename's outcome is
  // its own, also after a refused RNFR, whose RNTO the server refuses in
  // turn: that answer must not be taken for the next command's.
  VNFtpServer server(eKind);
  QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
  const QString strBase = server.RemoteBase();
  // What each answers RNFR of a missing name.
  const QString strRefusal = eKind == VNFtpServer::Pyftpdlib ? QStringLiteral("No such file or directory.")
                                                             : QStringLiteral("RNFR command failed.");
  QFtp ftp;
  // Set before any command is queued, so that the whole session runs in this mode.
  ftp.setPipelining(true);
  ftp.setCommandTimeout(20000);
  QSignalSpy finished(&ftp, &QFtp::commandFinished);
  QMap<int, QString> errors;
  connect(&ftp, &QFtp::commandFinished, this, [&](int nId, bool bError) {
    if (bError)
      errors.insert(nId, ftp.errorString());
  });
  ftp.connectToHost(QStringLiteral("127.0.0.1"), server.Port());
  ftp.login();
  const QString strDir = strBase + QStringLiteral("/ren/");
  // Made through the server, so that it may rename them.
  ftp.mkdir(strDir);
  ftp.put(QByteArray("first"), strDir + QStringLiteral("a.bin"));
  const int nPut = ftp.put(QByteArray("second"), strDir + QStringLiteral("b.bin"));
  // Commands finish in the order they were given, so the last put being done means that the mkdir
  // and the first put are done too. Their errors, if any, show in the next check.
  QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && finished.last().at(0).toInt() == nPut, 20000);
  QVERIFY2(errors.isEmpty(), qPrintable(errors.values().join(QLatin1Char(' '))));
  struct Step
  {
    QString from, to;
    bool bFails;
  };
  // Refused renames stand between good ones and also twice in a row, so a reply shifted by one
  // would change the outcome of a neighbour. The last step needs the first: a.bin becomes a2.bin
  // and then a3.bin.
  const QList<Step> steps{{QStringLiteral("a.bin"), QStringLiteral("a2.bin"), false},
                          {QStringLiteral("missing.bin"), QStringLiteral("m2.bin"), true},
                          {QStringLiteral("b.bin"), QStringLiteral("b2.bin"), false},
                          {QStringLiteral("missing.bin"), QStringLiteral("m3.bin"), true},
                          {QStringLiteral("missing.bin"), QStringLiteral("m4.bin"), true},
                          {QStringLiteral("a2.bin"), QStringLiteral("a3.bin"), false}};
  for (const Step& step : steps) {
    const int nId = ftp.rename(strDir + step.from, strDir + step.to);
    // Waits for this id or a later one and then demands this very id, so that a skipped or surplus
    // command shows as a wrong number instead of a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && finished.last().at(0).toInt() >= nId, 20000);
    QCOMPARE(finished.last().at(0).toInt(), nId);
    QVERIFY2(errors.contains(nId) == step.bFails, qPrintable(step.from + QLatin1Char(' ') + errors.value(nId)));
    // The server's disk has to agree with the reported outcome: the new name exists exactly when
    // the rename was to succeed.
    QCOMPARE(QFile::exists(server.LocalPath(strDir + step.to)), !step.bFails);
    // The refusal is RNFR's, not the one of the RNTO behind it.
    if (step.bFails)
      QCOMPARE(errors.value(nId), strRefusal);
  }
  QCOMPARE(ReadFile(server.LocalPath(strDir + QStringLiteral("a3.bin"))), QByteArray("first"));
  QCOMPARE(ReadFile(server.LocalPath(strDir + QStringLiteral("b2.bin"))), QByteArray("second"));
  QCOMPARE(ftp.state(), QFtp::LoggedIn);
  // The session answers in step: a command after a refused pair gets its own reply.
  const int nCd = ftp.cd(strDir);
  QTRY_VERIFY_WITH_TIMEOUT(finished.last().at(0).toInt() == nCd, 20000);
  QVERIFY2(!errors.contains(nCd), qPrintable(errors.value(nCd)));
  // 250 is the reply to a directory change that worked. An answer left over from a refused RNTO
  // would be an error code in its place.
  QCOMPARE(ftp.lastReplyCode(), 250);
}

// Runs the command line tool as its users do and checks its exit codes, its error output and the
// files it moves in both directions.
void TestFtpServers::transferTool()
{
  VNFtpServer server;
  server.SetAccount(QStringLiteral("tool"), QStringLiteral("tool-secret"));
  QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
  const QString strPasswordFile = m_dir.filePath(QStringLiteral("password"));
  // The file ends with a line end, as an editor leaves it, which must not count as part of the
  // password.
  QVERIFY(WriteFile(strPasswordFile, "tool-secret\n"));
  const QString strSource = m_dir.filePath(QStringLiteral("toolsrc"));
  QVERIFY(WriteFile(strSource + QStringLiteral("/a.bin"), Content(1, 70000)));
  QVERIFY(WriteFile(strSource + QStringLiteral("/sub/ü.bin"), Content(2, 0)));
  QVERIFY(WriteFile(strSource + QStringLiteral("/sub/deeper/c.bin"), Content(3, 1234567)));

  // The environment variable must name the folder that holds the built tool.
  const QString strTool = qEnvironmentVariable("VNS_TEST_BIN") + QStringLiteral("/ftp_transfer");
  // Returns the tool's exit code, or -1 if it did not start or ran longer than 60 seconds; neither
  // can be mistaken for the 0 and 1 expected below. The error output is handed out only when a
  // place for it is given.
  auto run = [&](const QStringList& args, QString* pErr) {
    QProcess process;
    process.start(strTool, QStringList{QStringLiteral("--server"), server.Address(), QStringLiteral("--user"),
                                       QStringLiteral("tool"), QStringLiteral("--password-file"), strPasswordFile,
                                       QStringLiteral("--interval"), QStringLiteral("20")} +
                               args);
    if (!process.waitForFinished(60000)) {
      process.kill();
      process.waitForFinished();
      return -1;
    }
    if (pErr)
      *pErr = QString::fromUtf8(process.readAllStandardError());
    return process.exitCode();
  };

  QString strErr;
  // The folder's content lands directly under the remote folder, without the name of the source
  // folder in between.
  QCOMPARE(run({QStringLiteral("upload"), strSource, QStringLiteral("/tool")}, &strErr), 0);
  for (const QString& strFile : {QStringLiteral("/a.bin"), QStringLiteral("/sub/ü.bin"), QStringLiteral("/sub/deeper/c.bin")})
    QVERIFY2(ReadFile(server.LocalPath(QStringLiteral("/tool") + strFile)) == ReadFile(strSource + strFile),
             qPrintable(strFile));

  const QString strBack = m_dir.filePath(QStringLiteral("toolback"));
  // The target folder has to exist before the download; the file arrives in it under its own last
  // name, without the remote folders.
  QDir().mkpath(strBack);
  QCOMPARE(run({QStringLiteral("download"), QStringLiteral("/tool/sub/deeper/c.bin"), strBack}, &strErr), 0);
  QCOMPARE(ReadFile(strBack + QStringLiteral("/c.bin")), ReadFile(strSource + QStringLiteral("/sub/deeper/c.bin")));

  // A file that fails gives exit code 1 and a line on the error output that names it.
  QCOMPARE(run({QStringLiteral("download"), QStringLiteral("/tool/missing.bin"), strBack}, &strErr), 1);
  QVERIFY2(strErr.contains(QLatin1String("FAILED /tool/missing.bin: 1 ")), qPrintable(strErr));
}

// These tests need an event loop but no windows, so they run without a display.
QTEST_GUILESS_MAIN(TestFtpServers)
#include "tst_ftpservers.moc"
