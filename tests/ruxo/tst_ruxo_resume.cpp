// A transfer with MD5 verification between real processes, held to a low
// rate and killed in the middle (the client in one case, the server host in
// another), then run again: it resumes from the temporary file and ends with
// equal bytes. The size only has to outlast the kill: resuming is the same
// from 20 MiB of 64 as from 300 MiB of a gigabyte.
//
// An upload whose client crashes or stops at a random moment and is run again
// at once: the server session left behind holds the temporary file until the
// transport would give its peer up, and the new session of the same user
// takes it over once that peer has been silent for a few seconds; a live
// holder, or another user's session, never loses it. The random moments come
// from a seed printed at the start; RUXO_RESUME_SEED repeats a run.

#include <ruxo_test_support.h>
#include <vns_testtime.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <QtEndian>

#include <arpa/inet.h>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qint64 MiB = qint64(1) << 20;
constexpr qint64 FileSize = 64 * MiB;
// Where the first run is killed, and the rate that keeps it there for a while.
constexpr qint64 KillAfter = 16 * MiB;
constexpr qint64 HeldRate = 16 * MiB;
constexpr qint64 CrashFileSize = 64 * MiB;

// The "begin=" of the host's last successful task.
qint64 serverBeginSize(RuxoTest::ServerHost& host)
{
  const QStringList lines = host.taskLines();
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("ok=true error= begin=(\\d+)")).match(*it);
    if (match.hasMatch())
      return match.captured(1).toLongLong();
  }
  return -1;
}

// The lines of the server's task log that contain text.
QStringList logLines(const QString& path, const QString& text)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QStringList();
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).filter(text);
}


// Follows a client whose server was killed until it gives the server up,
// through what it keeps sending to the dead server's port. UDT gives a
// silent peer up at its 17th expiration (its entries here let it jump there
// after the 3rd, tests/ruxo/CMakeLists.txt); the k-th comes k times (RTT + 4
// RTTVar, at least 300 ms) after the one before, so the whole wait is some
// 150 times the round trip the client last measured, which load and a
// sanitizer stretch to minutes. Each expiration shows: a sender sends its
// unacknowledged data again from the lowest sequence number, a receiver a
// keep-alive. The wait follows those: the client fails only when an
// expiration is overdue by far against the pace of the ones before, or when
// it goes on past UDT's count; a build with a time factor slows the client
// by that much beyond what its own pace shows. Empty once the client has
// ended.
QString followUntilGivenUp(RuxoTest::Transfer& client, quint16 port)
{
  const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (udp < 0 || ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (udp >= 0)
      ::close(udp);
    return QStringLiteral("cannot listen on the dead server's port %1").arg(port);
  }
  QElapsedTimer clock;
  clock.start();
  QVector<qint64> expirations;
  qint64 lowest = -1;
  qint64 previous = -1;
  QString failure;
  while (!client.waitForFinished(1)) {
    pollfd ready{udp, POLLIN, 0};
    if (::poll(&ready, 1, 50) > 0) {
      char packet[2048];
      ssize_t size = 0;
      while ((size = ::recv(udp, packet, sizeof(packet), MSG_DONTWAIT)) >= 16) {
        const quint32 first = qFromBigEndian<quint32>(packet);
        bool expired = false;
        if (!(first & 0x80000000u)) {
          const qint64 sequence = first;
          expired = lowest >= 0 && sequence <= lowest && previous != sequence;
          lowest = lowest < 0 ? sequence : qMin(lowest, sequence);
          previous = sequence;
        } else {
          expired = ((first >> 16) & 0x7FFF) == 1;
        }
        const qint64 now = clock.elapsed();
        if (expired && (expirations.isEmpty() || now - expirations.last() >= 100))
          expirations.append(now);
      }
    }
    const int count = expirations.size();
    if (count > 20) {
      failure = QStringLiteral("the client went on past %1 expirations").arg(count);
      break;
    }
    // The next gap is (count + 1) steps; a step is what the last gap shows.
    qint64 allowed = VNTestTime64(30000);
    if (count >= 2)
      allowed = 2 * (count + 1) * qMax<qint64>(300, (expirations.at(count - 1) - expirations.at(count - 2)) / count) +
                VNTestTime64(5000);
    const qint64 since = clock.elapsed() - (count > 0 ? expirations.last() : 0);
    if (since > allowed) {
      failure = QStringLiteral("no expiration for %1 ms after %2 (allowed %3 ms)").arg(since).arg(count).arg(allowed);
      break;
    }
  }
  ::close(udp);
  return failure;
}

} // namespace

class TestRuxoResume : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void uploadClientKilled() { killAndResume(true, false); }
  void uploadServerKilled() { killAndResume(true, true); }
  void downloadClientKilled() { killAndResume(false, false); }
  void downloadServerKilled() { killAndResume(false, true); }
  void uploadResumedAtOnce_data();
  void uploadResumedAtOnce();

private:
  void killAndResume(bool upload, bool killServer);

  quint64 m_seed = 0;
};

void TestRuxoResume::initTestCase()
{
  bool given = false;
  m_seed = qEnvironmentVariable("RUXO_RESUME_SEED").toULongLong(&given);
  if (!given)
    m_seed = QRandomGenerator::global()->generate64();
  qInfo("seed %llu", static_cast<unsigned long long>(m_seed));
}

void TestRuxoResume::killAndResume(bool upload, bool killServer)
{
  QTemporaryDir dir;
  const QString mount = dir.filePath(QStringLiteral("mount"));
  const QString user = mount + QStringLiteral("/ruxo/u");
  const QString client = dir.filePath(QStringLiteral("client"));
  QVERIFY(QDir().mkpath(user) && QDir().mkpath(client));
  const QString source = upload ? client + QStringLiteral("/big.bin") : user + QStringLiteral("/big.bin");
  const QString target = upload ? user + QStringLiteral("/in/big.bin") : client + QStringLiteral("/dl/big.bin");
  const QString tmp = target + QStringLiteral(".RUXO.cache");
  QVERIFY(RuxoTest::writeRandomFile(source, FileSize, 7));

  RuxoTest::ServerHost host(mount, QStringList(), dir.path());
  QVERIFY(host.start());
  const auto args = [&](const QStringList& extra) {
    return QStringList{QStringLiteral("--server"), host.address(), QStringLiteral("--root"), QStringLiteral("/u"),
                       QStringLiteral("--verify"), QStringLiteral("md5")} +
           extra +
           (upload ? QStringList{QStringLiteral("upload"), QStringLiteral("big.bin"), QStringLiteral("in")}
                   : QStringList{QStringLiteral("download"), QStringLiteral("big.bin"), QStringLiteral("dl")});
  };

  {
    // Held back, so that the kill lands in the middle.
    const QString rate = QString::number(HeldRate);
    RuxoTest::Transfer first(client);
    first.start(args(upload ? QStringList{QStringLiteral("--max-rate"), rate}
                            : QStringList{QStringLiteral("--remote-max-rate"), rate}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(tmp).size() > KillAfter, 120000);
    if (killServer) {
      host.kill();
      // The client notices the dead peer by itself and gives up.
      const QString failure = followUntilGivenUp(first, host.port());
      QVERIFY2(failure.isEmpty(), qPrintable(failure));
      QCOMPARE(first.exitStatus(), 1);
      QVERIFY(host.start());
    } else {
      first.kill();
    }
  }
  const qint64 kept = QFileInfo(tmp).size();
  QVERIFY(kept > 0 && kept < FileSize);

  RuxoTest::Transfer again(client);
  again.start(args(QStringList()));
  QVERIFY(again.waitForFinished(300000));
  QVERIFY2(again.exitStatus() == 0, qPrintable(again.errorOutput()));
  QVERIFY2(again.beginSize() > 0, qPrintable(again.output()));
  QVERIFY(host.waitForText(QStringLiteral("ok=true"), 10000));
  QVERIFY2(serverBeginSize(host) > 0, qPrintable(host.output()));
  QVERIFY(!QFileInfo::exists(tmp));
  QVERIFY(RuxoTest::sameContent(source, target));
}

void TestRuxoResume::uploadResumedAtOnce_data()
{
  // What happens to the first client at the random moment: SIGKILL, SIGSTOP,
  // or nothing (it goes on sending).
  QTest::addColumn<int>("holderSignal");
  // A user whose upload of the same file asks for the lock before ours does.
  QTest::addColumn<QString>("otherUser");

  QTest::newRow("client killed") << int(SIGKILL) << QString();
  QTest::newRow("client stopped") << int(SIGSTOP) << QString();
  QTest::newRow("client stopped, another user asks first") << int(SIGSTOP) << QStringLiteral("other");
  QTest::newRow("client alive") << 0 << QString();
}

void TestRuxoResume::uploadResumedAtOnce()
{
  QFETCH(int, holderSignal);
  QFETCH(QString, otherUser);
  const bool alive = holderSignal == 0;
  const bool contended = !otherUser.isEmpty();

  // A moment in the data phase: a live holder must still have more to send
  // than a take-over waits for, and a signalled one must be caught before its
  // last bytes.
  QRandomGenerator random(m_seed ^ qHash(QByteArray(QTest::currentDataTag())));
  const qint64 moment = qint64(random.generateDouble() * (alive || contended ? 0.5 : 0.9) * CrashFileSize);
  qInfo("%s: first client signalled at %lld bytes", QTest::currentDataTag(), static_cast<long long>(moment));

  QTemporaryDir dir;
  const QString mount = dir.filePath(QStringLiteral("mount"));
  const QString client = dir.filePath(QStringLiteral("client"));
  QVERIFY(QDir().mkpath(mount + QStringLiteral("/ruxo/u")) && QDir().mkpath(client));
  const QString source = client + QStringLiteral("/big.bin");
  const QString target = mount + QStringLiteral("/ruxo/u/in/big.bin");
  const QString tmp = target + QStringLiteral(".RUXO.cache");
  const QString serverLog = dir.filePath(QStringLiteral("ruxo_server.log"));
  QVERIFY(RuxoTest::writeRandomFile(source, CrashFileSize, 11));

  RuxoTest::ServerHost host(mount, QStringList(), dir.path());
  QVERIFY(host.start());
  const auto args = [&](const QString& user, const QStringList& extra) {
    return QStringList{QStringLiteral("--server"), host.address(), QStringLiteral("--root"), QStringLiteral("/u"),
                       QStringLiteral("--user"), user, QStringLiteral("--verify"), QStringLiteral("md5")} +
           extra + QStringList{QStringLiteral("upload"), QStringLiteral("big.bin"), QStringLiteral("in")};
  };

  // Held back so that the moment falls in the middle; a live holder slower
  // still, so that it sends for several seconds after the second client asks.
  RuxoTest::Transfer first(client);
  first.start(args(QStringLiteral("ruxo"), {QStringLiteral("--max-rate"),
                                            alive ? QStringLiteral("5000000") : QStringLiteral("12500000")}));
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(target) || (QFileInfo::exists(tmp) && QFileInfo(tmp).size() >= moment),
                           60000);
  if (holderSignal == SIGKILL)
    first.kill();
  else if (holderSignal != 0)
    first.sendSignal(holderSignal);
  QVERIFY2(!QFileInfo::exists(target), "the first upload ended before the moment");
  const qint64 kept = QFileInfo(tmp).size();

  std::unique_ptr<RuxoTest::Transfer> other;
  if (contended) {
    other = std::make_unique<RuxoTest::Transfer>(client);
    other->start(args(otherUser, QStringList()));
    // Its session waits for the lock before ours asks, so were the user not
    // looked at, its wait would end in the take-over.
    QTRY_VERIFY_WITH_TIMEOUT(logLines(serverLog, QStringLiteral("[info]:uploadRespond: ")).size() == 2, 30000);
  }

  QElapsedTimer clock;
  clock.start();
  RuxoTest::Transfer again(client);
  again.start(args(QStringLiteral("ruxo"), QStringList()));
  if (!alive && !contended) {
    // The server takes the file over once the holder has been silent for the
    // lock's silence, well before the lock's own limit (60 s) or the
    // transport's giving up on the dead peer. Timed to the take-over, not to
    // the end of the upload: the rest of the file and the digests take what
    // the machine's load makes them take.
    QTRY_VERIFY_WITH_TIMEOUT(!logLines(serverLog, QStringLiteral("closed it.")).isEmpty(), 120000);
    const qint64 tookOver = clock.elapsed();
    qInfo("%s: taken over after %lld ms", QTest::currentDataTag(), static_cast<long long>(tookOver));
    QVERIFY2(tookOver < VNTestTime64(30000), qPrintable(QStringLiteral("taken over after %1 ms").arg(tookOver)));
  }
  QVERIFY(again.waitForFinished(120000));
  qInfo("%s: the second upload took %lld ms", QTest::currentDataTag(), static_cast<long long>(clock.elapsed()));
  QVERIFY2(again.exitStatus() == 0, qPrintable(again.errorOutput()));
  if (alive) {
    QVERIFY(first.waitForFinished(120000));
    QVERIFY2(first.exitStatus() == 0, qPrintable(first.errorOutput()));
  } else if (!contended) {
    QVERIFY2(again.beginSize() >= kept, qPrintable(again.output()));
  }
  if (other) {
    QVERIFY(other->waitForFinished(120000));
    QVERIFY2(other->exitStatus() == 0, qPrintable(other->errorOutput()));
  }

  const QStringList takeOvers = logLines(serverLog, QStringLiteral("closed it."));
  if (alive) {
    QVERIFY2(takeOvers.isEmpty(), qPrintable(takeOvers.join(QLatin1Char('\n'))));
  } else {
    QCOMPARE(takeOvers.size(), 1);
    QVERIFY2(takeOvers.first().contains(QLatin1String(" of user ruxo ")), qPrintable(takeOvers.first()));
  }
  QVERIFY(!QFileInfo::exists(tmp));
  QVERIFY(RuxoTest::sameContent(source, target));
  first.kill();
}

QTEST_GUILESS_MAIN(TestRuxoResume)
#include "tst_ruxo_resume.moc"
