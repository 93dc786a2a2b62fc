// The start as a user pays it: from the exec of the host in a program folder
// of its own, the configuration merger beside it, to the main window's first
// request for the account panel (the service's user information) after the
// remembered demo account signed in by itself. The service notes when each
// request arrives, so the figure ends where the client's work ends.
//
//   bench/bin/vns_bench_hoststart [starts] [portal plugin file]
//
// A portal plugin file given (another build's com.vns.zqclient_1.0.0.so)
// takes the place of the built one: run in turns to compare the two.

#include "vns_bench_window.h"
#include "vns_farmservice.h"
#include "vns_hostprocess.h"
#include "vns_signinrig.h"
#include "vns_stagedfolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace VNBenchWindow;

namespace {

const int START_TIMEOUT_MS = 60000;

bool Stage(VNStagedFolder& folder, VNFarmService& farm, const QString& strPortal)
{
  if (!folder.IsValid() || !folder.AddBuiltPlugins() || !folder.AddBuilt(QStringLiteral("vns_mergeconf")))
    return false;
  if (!strPortal.isEmpty()) {
    const QString strTarget = folder.PluginFolder() + QStringLiteral("/") + QFileInfo(strPortal).fileName();
    QFile::remove(strTarget);
    if (!QFile::copy(strPortal, strTarget))
      return false;
  }
  const QString strProgram = folder.ProgramFolder();
  VNSignInRig::Write(strProgram + QStringLiteral("/Conf/com.vns.zqclient.ini"),
                     {{"vns.web.s1/server", farm.WebUrl()}, {"vns.web/servers", QStringList{"s1"}},
                      {"vns.web/authserver", farm.AuthUrl()}});
  const QString strUsers = strProgram + QStringLiteral("/Data/com.vns.users.ini");
  QFile::copy(strProgram + QStringLiteral("/Conf/com.vns.users.ini"), strUsers);
  QFile::setPermissions(strUsers, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // The password is protected with the key below the host's configuration home.
  const QByteArray ownConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.Root() + QStringLiteral("/home/.config")));
  const QVariantHash values = AutoSignIn();
  qputenv("XDG_CONFIG_HOME", ownConfig);
  VNSignInRig::Write(strUsers, values);
  return true;
}

// Milliseconds from the exec of the host to the panel's request; -1 when it
// did not come.
double TimedStart(VNFarmService& farm, const QString& strPortal)
{
  VNStagedFolder folder;
  if (!Stage(folder, farm, strPortal)) {
    out() << "staging failed: " << folder.ErrorString() << "\n";
    return -1;
  }
  VNHostProcess host(folder);
  const qint64 nExecMs = QDateTime::currentMSecsSinceEpoch();
  if (!host.Start()) {
    out() << "the host did not start\n";
    return -1;
  }
  QJsonArray requests;
  QByteArray output;
  const bool bCame = WaitFor(
      [&] {
        // Read as it comes, so that the host never waits on a full pipe.
        output += host.Process().readAll();
        return !(requests = farm.Requests(QStringLiteral("/api/user/info"))).isEmpty();
      },
      START_TIMEOUT_MS);
  host.Stop();
  if (!bCame) {
    out() << "no request for the panel; the host wrote:\n" << QString::fromLocal8Bit(output.right(2000)) << "\n";
    return -1;
  }
  return requests.first().toObject().value(QStringLiteral("time")).toDouble() * 1000.0 - double(nExecMs);
}

} // namespace

int main(int argc, char** argv)
{
  QTemporaryDir configHome;
  PrepareEnvironment(configHome);
  QCoreApplication app(argc, argv);
  const int nStarts = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
  const QString strPortal = argc > 2 ? QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath() : QString();

  VNFarmService farm;
  if (!StartFarm(farm))
    return 1;
  const QJsonObject seed{{"accounts", QJsonArray{QJsonObject{{"username", "demo"}, {"password", "demo"}}}}};
  QList<double> starts;
  for (int i = 0; i < nStarts; ++i) {
    farm.Reset(seed);
    const double fMs = TimedStart(farm, strPortal);
    if (fMs < 0)
      return 1;
    out() << "start " << (i + 1) << ": " << QString::number(fMs, 'f', 0) << " ms\n";
    out().flush();
    starts.append(fMs);
  }
  out() << "exec of the host to the panel's request: " << Figures(starts, "ms", 0) << "\n";
  return 0;
}
