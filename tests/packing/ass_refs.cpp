// ass_refs [--mode N] --program-folder DIR FILE...
//
// Runs the scene parser once over the given scene files and prints, sorted,
// "found<TAB>PATH" for every file it found and "missing<TAB>PATH" for every
// reference it could not resolve. Exits 2 with the reason when none of the
// inputs could be read.

#include "vns_assfileparser.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  QStringList arguments = app.arguments().mid(1);
  int nMode = 2;
  QString strFolder;
  QStringList sltFiles;
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& strArgument = arguments.at(i);
    if (strArgument == QLatin1String("--mode") && i + 1 < arguments.size())
      nMode = arguments.at(++i).toInt();
    else if (strArgument == QLatin1String("--program-folder") && i + 1 < arguments.size())
      strFolder = arguments.at(++i);
    else
      sltFiles.append(strArgument);
  }
  QTextStream err(stderr);
  if (strFolder.isEmpty() || sltFiles.isEmpty()) {
    err << "usage: ass_refs [--mode N] --program-folder DIR FILE...\n";
    return 1;
  }
  bool bReadable = false;
  for (const QString& strFile : qAsConst(sltFiles)) {
    QFileInfo info(strFile);
    bReadable = bReadable || (info.isFile() && info.isReadable());
  }
  if (!bReadable) {
    err << "no input could be read: " << sltFiles.join(QLatin1Char(' ')) << "\n";
    return 2;
  }

  vns_assfileparser parser(sltFiles, nMode);
  parser.setProgramFolder(strFolder, strFolder + QStringLiteral("/7z"));
  QSet<QString> setFound;
  QSet<QString> setMissing;
  QObject::connect(&parser, &vns_assfileparser::sigResult, &parser,
                   [&](QSet<QString> setResult, QSet<QString> missingFiles) {
                     setFound = setResult;
                     setMissing = missingFiles;
                   },
                   Qt::DirectConnection);
  parser.start();
  parser.wait();

  QStringList sltLines;
  for (const QString& strPath : qAsConst(setFound))
    sltLines.append(QStringLiteral("found\t") + strPath);
  for (const QString& strPath : qAsConst(setMissing))
    sltLines.append(QStringLiteral("missing\t") + strPath);
  sltLines.sort();
  QTextStream out(stdout);
  out.setCodec("UTF-8");
  for (const QString& strLine : qAsConst(sltLines))
    out << strLine << "\n";
  return 0;
}
