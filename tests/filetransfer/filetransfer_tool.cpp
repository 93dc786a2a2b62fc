// filetransfer_tool --program-folder DIR --user NAME --password-file FILE
//                   [--type 0|1|2] [--job ID] [--timeout SECONDS]
//                   upload LOCAL REMOTE | download REMOTE LOCAL
//
// Loads the plugins of the program folder DIR (its configuration names the
// render-farm service and the servers), signs in, asks for the allowed
// transfer types, sets the type, waits until its path is ready and hands
// each file to the file-transfer service: a local folder uploads every file
// below it. Exits 0 when every file succeeded; otherwise prints each
// failure's text and exits 1 (2 for a usage or set-up error). The last line
// says how many files and bytes went in how many seconds.
#include "vns_communicationinterface.h"
#include "vns_filetransferinterface.h"
#include "vns_settingsinterface.h"
#include "vns_testframework.h"
#include "vns_transferresults.h"
#include "vns_signalwait.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>
#include <memory>

namespace {

// Bounds each single wait for a reply during set-up, in milliseconds. The --timeout option covers
// only the transfers, so sign-in, allowed types and one path reply can take up to three such waits
// before them.
const int REPLY_WAIT_MS = 30000;

// Hands nCode back so that main can print and leave in one statement. The calls in this program
// keep the default 2, which sets a set-up error apart from the 1 of a failed transfer.
int Fail(const QString& strText, int nCode = 2)
{
  std::fprintf(stderr, "filetransfer_tool: %s\n", qPrintable(strText));
  return nCode;
}

int Usage()
{
  return Fail(QStringLiteral("usage: filetransfer_tool --program-folder DIR --user NAME --password-file FILE "
                             "[--type 0|1|2] [--job ID] [--timeout SECONDS] "
                             "upload LOCAL REMOTE | download REMOTE LOCAL"));
}

// Puts a slash between the two parts only where the base lacks one: "/t" and "d1/a.bin" give
// "/t/d1/a.bin", and "/" gives "/d1/a.bin". An empty base also yields a path with a leading slash.
QString JoinRemote(const QString& strBase, const QString& strRelative)
{
  return strBase.endsWith(QLatin1Char('/')) ? strBase + strRelative : strBase + QLatin1Char('/') + strRelative;
}

} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  VNRegisterParametersType();

  QString strFolder, strUser, strPasswordFile, strJob = QStringLiteral("filetransfer_tool");
  // -1 stands for no --type: the type stored in the users file is then neither changed nor
  // checked.
  int nType = -1;
  int nTimeoutSeconds = 3600;
  QStringList positional;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    const QString& strArg = args.at(i);
    // An option that comes last has no value, so it matches none of the named branches, falls
    // through to the test for "--" and ends in the usage text. A value is taken as it stands, even
    // if it begins with "--".
    const bool bHasValue = i + 1 < args.size();
    if (strArg == QLatin1String("--program-folder") && bHasValue)
      strFolder = args.at(++i);
    else if (strArg == QLatin1String("--user") && bHasValue)
      strUser = args.at(++i);
    else if (strArg == QLatin1String("--password-file") && bHasValue)
      strPasswordFile = args.at(++i);
    else if (strArg == QLatin1String("--type") && bHasValue)
      nType = args.at(++i).toInt();
    else if (strArg == QLatin1String("--job") && bHasValue)
      strJob = args.at(++i);
    else if (strArg == QLatin1String("--timeout") && bHasValue)
      nTimeoutSeconds = args.at(++i).toInt();
    else if (strArg.startsWith(QLatin1String("--")))
      return Usage();
    else
      positional << strArg;
  }
  // A timeout that is no number has become 0 through toInt and is refused here. The size test
  // comes before at(0), which needs a non-empty list.
  if (strFolder.isEmpty() || strUser.isEmpty() || strPasswordFile.isEmpty() || positional.size() != 3 ||
      (positional.at(0) != QLatin1String("upload") && positional.at(0) != QLatin1String("download")) ||
      nType < -1 || nType > 2 || nTimeoutSeconds < 1)
    return Usage();
  const bool bUpload = positional.at(0) == QLatin1String("upload");

  QFile passwordFile(strPasswordFile);
  if (!passwordFile.open(QIODevice::ReadOnly))
    return Fail(QStringLiteral("cannot read the password file"));
  // Only the first line counts, and trimmed() also drops the carriage return of a CR LF file:
  // "secret\r\n" gives "secret". A password cannot begin or end with a space for the same reason.
  const QString strPassword = QString::fromUtf8(passwordFile.readAll()).section(QLatin1Char('\n'), 0, 0).trimmed();

  const QDir folder(QFileInfo(strFolder).absoluteFilePath());
  const QString strUsersFile = folder.filePath(QStringLiteral("Data/com.vns.users.ini"));
  // The type has to be in the users file before the plugins start and read it. The QSettings
  // object lives only in this block, because its destructor writes pending changes to disk.
  if (nType >= 0) {
    QSettings users(strUsersFile, QSettings::IniFormat);
    users.setValue(QStringLiteral("vns.transfer/type"), nType);
  }

  // The web client answers on its request thread, also after the tool has
  // stopped waiting (the root path and the Aspera credentials come unasked):
  // declared before the framework, the spies go only once its plugins, and
  // that thread with them, have stopped.
  std::unique_ptr<VNThreadSignalSpy> pSignIn, pRootPath, pAsperaInfo, pAllowed;
  // The start-up table the host would build for this program folder.
  VNTestFramework framework;
  // The paths go in before Start, and the same table is handed to Init of the file-transfer
  // service afterwards.
  VNParameters& properties = framework.Properties();
  const QString strMain = folder.filePath(QStringLiteral("Conf/com.vns.zqclient.ini"));
  properties.insert(QStringLiteral("app_path"), folder.path());
  properties.insert(QStringLiteral("main_config"), strMain);
  properties.insert(QStringLiteral("config"), strMain);
  properties.insert(QStringLiteral("default_config"), folder.filePath(QStringLiteral("Conf/com.vns.default.ini")));
  properties.insert(QStringLiteral("log_path"), folder.filePath(QStringLiteral("Logs")));
  properties.insert(QStringLiteral("plugin_path"), folder.filePath(QStringLiteral("Plugins")));
  if (!framework.Start({QStringLiteral("com.vns.logger_1.0.0"), QStringLiteral("com.vns.settings_2.0.0"),
                        QStringLiteral("com.vns.communication_1.0.0"), QStringLiteral("com.vns.filetransfer_0.9.0")},
                       folder.filePath(QStringLiteral("Plugins"))))
    return Fail(framework.ErrorString());
  // Either pointer can be null if its service is not there. The condition below tests both before
  // it calls Init, and || stops at the first that fails.
  auto* pService = framework.Service<VNFileTransferInterface>("VNFileTransferInterface");
  auto* pCommunication = framework.Service<VNCommunicationInterface>("VNCommunicationInterface");
  if (!pService || !pCommunication || pService->Init(properties) != VN_RET_OK)
    return Fail(QStringLiteral("the file-transfer service did not start"));

  // The spies are filled here, before the first request, because a signal that is emitted before
  // its spy exists is lost. Only the owning pointers stand further up, since pCommunication is not
  // known until the framework runs.
  pSignIn = std::make_unique<VNThreadSignalSpy>(pCommunication, SIGNAL(SignInResponse(int, QVariantMap)));
  pRootPath = std::make_unique<VNThreadSignalSpy>(pCommunication, SIGNAL(RootPathResponse(int, QVariantMap)));
  pAsperaInfo = std::make_unique<VNThreadSignalSpy>(pCommunication, SIGNAL(AsperaInfoResponse(int, QVariantMap)));
  pAllowed = std::make_unique<VNThreadSignalSpy>(pCommunication, SIGNAL(AllowedTransferTypeResponse(int, QVariantMap)));
  VNThreadSignalSpy& signIn = *pSignIn;
  VNThreadSignalSpy& rootPath = *pRootPath;
  VNThreadSignalSpy& asperaInfo = *pAsperaInfo;
  VNThreadSignalSpy& allowed = *pAllowed;
  pCommunication->SignIn(1, VNParameters{{QStringLiteral("username"), strUser},
                                         {QStringLiteral("password"), strPassword}});
  // At(0) is read only after the wait has succeeded, as || evaluates from left to right. Its first
  // argument is the reply's status code, the second the reply's map.
  if (!VNWaitForSignal(signIn, REPLY_WAIT_MS) || signIn.At(0).at(0).toInt() != 200)
    return Fail(QStringLiteral("sign-in failed"));
  // A level missing from the reply gives an empty map or string here and no crash, so a reply
  // without a token leaves strToken empty.
  const QString strToken = signIn.At(0).at(1).toMap().value(QStringLiteral("data")).toMap()
                               .value(QStringLiteral("token")).toString();
  pCommunication->AllowedTransferType(1, VNParameters{{QStringLiteral("username"), strUser},
                                                      {QStringLiteral("token"), strToken}});
  if (!VNWaitForSignal(allowed, REPLY_WAIT_MS))
    return Fail(QStringLiteral("no allowed-types reply"));
  // The reply arrives on another thread. This runs what is queued for the main thread, so that
  // receivers living here have had their turn before the users file is read back.
  QCoreApplication::processEvents();
  // A type the account may not use is replaced in the users file by the service, so reading the
  // value back shows whether the choice held: with --type 1 and no RUXO permission the file says
  // 0, and the tool stops before it moves files by another path than the one asked for.
  if (nType >= 0) {
    const QSettings users(strUsersFile, QSettings::IniFormat);
    if (users.value(QStringLiteral("vns.transfer/type")).toInt() != nType)
      return Fail(QStringLiteral("transfer type %1 is not allowed for this account").arg(nType));
  }
  // The RUXO path is ready with the storage root path, the Aspera path with
  // its credentials.
  if (nType == 1 && rootPath.Count() == 0 && !VNWaitForSignal(rootPath, REPLY_WAIT_MS))
    return Fail(QStringLiteral("no root path for the RUXO path"));
  // This reply comes unasked and may have arrived during the earlier waits, so Count() is looked
  // at first. Type 0 and a call without --type wait for neither of the two path replies.
  if (nType == 2 && asperaInfo.Count() == 0 && !VNWaitForSignal(asperaInfo, REPLY_WAIT_MS))
    return Fail(QStringLiteral("no Aspera credentials"));
  QCoreApplication::processEvents();

  // (identifier, source, target)
  QList<QStringList> files;
  // For uploads this sums the files handed in, including those that fail later. For a download it
  // stays 0 until the file has arrived.
  qint64 nBytes = 0;
  if (bUpload) {
    const QFileInfo local(positional.at(1));
    if (local.isDir()) {
      const QDir base(local.absoluteFilePath());
      // Hidden files are asked for explicitly, as the iterator would otherwise leave them out. The
      // path relative to base is kept: tree/d1/a.bin below tree, sent to "/t", becomes
      // "/t/d1/a.bin".
      QDirIterator it(base.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString strPath = it.next();
        files << QStringList{QString(), strPath, JoinRemote(positional.at(2), base.relativeFilePath(strPath))};
        nBytes += it.fileInfo().size();
      }
    } else {
      // A local path that does not exist also lands here with size 0. The service then refuses it,
      // and its text is printed like that of any failed file.
      files << QStringList{QString(), local.absoluteFilePath(), positional.at(2)};
      nBytes += local.size();
    }
  } else {
    files << QStringList{QString(), positional.at(1), QFileInfo(positional.at(2)).absoluteFilePath()};
  }

  // Made before the first request, so that it is there to record a file that ends at once.
  VNTransferResults results(pService);
  QStringList ids;
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < files.size(); ++i) {
    // The identifier carries the index into files: "f0" belongs to files.at(0). The report below
    // relies on ids and files having the same order.
    const QString strId = QStringLiteral("f%1").arg(i);
    ids << strId;
    const QVariantMap item{{QStringLiteral("identifier"), strId},
                           {QStringLiteral("jobId"), strJob},
                           {QStringLiteral("srcFile"), files.at(i).at(1)},
                           {QStringLiteral("destFile"), files.at(i).at(2)},
                           {QStringLiteral("userName"), strUser},
                           {QStringLiteral("totalFiles"), files.size()},
                           {QStringLiteral("finishedFiles"), 0}};
    if (bUpload)
      pService->Upload(item);
    else
      pService->Download(item);
  }
  // The wait ends with the last result or at the time limit. The clock has run since before the
  // first file was handed in, so the seconds include handing in but not the sign-in.
  const bool bAll = results.WaitFor(ids, nTimeoutSeconds * 1000);
  const double fSeconds = clock.elapsed() / 1000.0;
  // The size of a download is known only now. A download has exactly one file, so first() has an
  // element; an upload of an empty folder stops at the test of bUpload.
  if (!bUpload && results.Succeeded(ids.first()))
    nBytes = QFileInfo(files.first().at(2)).size();

  int nFailed = 0;
  for (int i = 0; i < ids.size(); ++i) {
    const QString& strId = ids.at(i);
    if (results.Succeeded(strId))
      continue;
    ++nFailed;
    // No recorded result means the time ran out for this file; otherwise the service's own text
    // says what went wrong.
    const QString strText = results.Count(strId) ? results.Outcome(strId) : QStringLiteral("no result in time");
    std::fprintf(stderr, "failed: %s: %s\n", qPrintable(files.at(i).at(1)), qPrintable(strText));
  }
  // The summary goes to standard output and the failures to standard error, so a caller can pick
  // out the numbers by their keys.
  std::printf("files=%d failed=%d bytes=%lld seconds=%.3f\n", int(ids.size()), nFailed,
              static_cast<long long>(nBytes), fSeconds);
  std::fflush(stdout);
  return bAll && nFailed == 0 ? 0 : 1;
}
