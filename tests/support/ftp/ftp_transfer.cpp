// Drives one queue of the FTP engine from the command line:
//   ftp_transfer --server HOST[:PORT] [--user NAME --password-file FILE] [--workers N]
//                upload LOCAL REMOTE | download REMOTE LOCAL
// With a folder as LOCAL, an upload sends every file below it. Blocks are
// 100 KB unless --users-file names a users file to read them from. Exits 0 when
// every item finished with "Transfer finished", 1 otherwise, after printing
// each failing item's code and text.
#include "vns_templatequeue.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTextStream>

#include <cstdio>

// Turns the command line into a list of items, hands them to one queue and runs the event loop
// until as many results have come back as there are items. Problems found before the queue is
// built, such as a wrong argument count, an unreadable password file or a folder without files,
// end with 2, so a caller can tell them from a failed transfer, which ends with 1.
int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Moves files through one FTP queue of the engine."));
  parser.addHelpOption();
  const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("FTP server, host or host:port."),
                                  QStringLiteral("address"));
  const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Account (anonymous when absent)."),
                                QStringLiteral("name"));
  const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                        QStringLiteral("File whose first line is the password."),
                                        QStringLiteral("file"));
  const QCommandLineOption workers(QStringLiteral("workers"), QStringLiteral("Workers, 1 to 3 (default 3)."),
                                   QStringLiteral("n"), QStringLiteral("3"));
  const QCommandLineOption interval(QStringLiteral("interval"),
                                    QStringLiteral("Allocation period in ms (default 500)."), QStringLiteral("ms"),
                                    QStringLiteral("500"));
  const QCommandLineOption usersFile(QStringLiteral("users-file"),
                                     QStringLiteral("Users file with vns.ftp/buffersize (default: fixed 100 KB blocks)."),
                                     QStringLiteral("file"));
  const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Print the engine's debug lines."));
  parser.addOptions({server, user, passwordFile, workers, interval, usersFile, verbose});
  parser.addPositionalArgument(QStringLiteral("direction"), QStringLiteral("upload or download"));
  parser.addPositionalArgument(QStringLiteral("source"), QStringLiteral("LOCAL for upload, REMOTE for download"));
  parser.addPositionalArgument(QStringLiteral("target"), QStringLiteral("REMOTE for upload, LOCAL for download"));
  // Ends the program itself on --help or an unknown option, so the checks below only see options
  // declared above.
  parser.process(app);

  QTextStream err(stderr);
  const QStringList args = parser.positionalArguments();
  // value() gives an empty string when there is no argument, so it can run before the count is
  // checked. The at() calls further down rely on that check.
  const QString strDirection = args.value(0);
  if (!parser.isSet(server) || args.size() != 3 ||
      (strDirection != QLatin1String("upload") && strDirection != QLatin1String("download"))) {
    err << parser.helpText();
    return 2;
  }
  if (!parser.isSet(verbose))
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

  QString strPassword;
  if (parser.isSet(passwordFile)) {
    QFile file(parser.value(passwordFile));
    if (!file.open(QIODevice::ReadOnly)) {
      err << "cannot read the password file\n";
      return 2;
    }
    // readLine() keeps the line end, which must not reach the server as part of the password.
    // trimmed() also removes spaces at either end, so a password cannot begin or end with one.
    strPassword = QString::fromUtf8(file.readLine()).trimmed();
  }

  const bool bUpload = strDirection == QLatin1String("upload");
  QList<QVariantMap> items;
  // The keys and the transferType numbers (2 for upload, 1 for download) are what the queue is
  // given for an item. strId is the name a failure is printed under.
  auto addItem = [&](const QString& strSrc, const QString& strDest, const QString& strId) {
    QVariantMap item;
    item.insert(QStringLiteral("identifier"), strId);
    item.insert(QStringLiteral("jobId"), QStringLiteral("ftp_transfer"));
    item.insert(QStringLiteral("srcFile"), strSrc);
    item.insert(QStringLiteral("destFile"), strDest);
    item.insert(QStringLiteral("transferType"), bUpload ? 2 : 1);
    items.append(item);
  };
  if (bUpload) {
    const QFileInfo local(args.at(1));
    QString strRemote = args.at(2);
    if (local.isDir()) {
      // Trailing slashes go so that the join below adds exactly one: with REMOTE "/in/", the file
      // sub/a.txt below LOCAL is sent to "/in/sub/a.txt". A REMOTE of "/" becomes empty and gives
      // "/sub/a.txt".
      while (strRemote.endsWith(QLatin1Char('/')))
        strRemote.chop(1);
      const QDir root(local.absoluteFilePath());
      QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString strFile = it.next();
        const QString strRelative = root.relativeFilePath(strFile);
        addItem(strFile, strRemote + QLatin1Char('/') + strRelative, strRelative);
      }
    } else {
      addItem(local.absoluteFilePath(), strRemote, local.fileName());
    }
  } else {
    QString strLocal = args.at(2);
    // An existing folder as target keeps the remote file's name: "/out/a.exr" into "/tmp" is
    // written to "/tmp/a.exr". Any other target is taken as the file name itself.
    if (QFileInfo(strLocal).isDir())
      strLocal = QDir(strLocal).filePath(args.at(1).section(QLatin1Char('/'), -1));
    addItem(args.at(1), QFileInfo(strLocal).absoluteFilePath(), args.at(1));
  }
  if (items.isEmpty()) {
    err << "nothing to transfer\n";
    return 2;
  }

  VNFtpOptions options;
  if (parser.isSet(usersFile))
    options.strUsersFile = parser.value(usersFile);
  else
    options.nFixedBlockBytes = 100 * 1024;
  // The worker count is forced into 1 to 3: 9 becomes 3, and text that is no number reads as 0 and
  // becomes 1.
  VNTemplateQueue queue(qBound(1, parser.value(workers).toInt(), 3), parser.value(interval).toInt(),
                        parser.value(server), strDirection, options);
  int nResults = 0;
  int nFailures = 0;
  QObject::connect(&queue, &VNTemplateQueue::finished, &app, [&](QString strId, QVariantMap mapData) {
    const int nCode = mapData.value(QStringLiteral("errorCode")).toInt();
    const QString strMessage = mapData.value(QStringLiteral("errorMessage")).toString();
    // Code and text must both report success, so code 0 with another text still counts as a
    // failure. Line breaks in the text become spaces to keep each failure on one line.
    if (nCode != 0 || strMessage != QLatin1String("Transfer finished")) {
      ++nFailures;
      err << "FAILED " << strId << ": " << nCode << " " << QString(strMessage).replace(QLatin1Char('\n'), ' ')
          << "\n";
      err.flush();
    }
    // Results are counted, not matched to items, so the program ends only if the queue emits
    // finished once for each item added.
    if (++nResults == items.size())
      app.exit(nFailures ? 1 : 0);
  });
  queue.SetHost(parser.value(server), parser.value(user), strPassword);
  for (const QVariantMap& item : qAsConst(items))
    queue.Add(item);
  // Started after the handler is connected and all items are added. exit() in the handler takes
  // effect only while exec() is running.
  queue.StartTimer();
  return app.exec();
}
