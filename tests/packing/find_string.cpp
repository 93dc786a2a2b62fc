// find_string [--threads N] [--count] FILE PATTERN
//
// One synchronous search of FILE for PATTERN; prints each capture, one a
// line, or with --count their number. Exits 2 with the error text when the
// search fails.

#include "k_findstring.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QThreadPool>

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments().mid(1);
  bool bCount = false;
  QStringList sltRest;
  for (int i = 0; i < arguments.size(); ++i) {
    if (arguments.at(i) == QLatin1String("--count"))
      bCount = true;
    else if (arguments.at(i) == QLatin1String("--threads") && i + 1 < arguments.size())
      QThreadPool::globalInstance()->setMaxThreadCount(qMax(1, arguments.at(++i).toInt()));
    else
      sltRest.append(arguments.at(i));
  }
  QTextStream err(stderr);
  if (sltRest.size() != 2) {
    err << "usage: find_string [--threads N] [--count] FILE PATTERN\n";
    return 1;
  }
  KFindString finder;
  QStringList sltResult;
  QObject::connect(&finder, &KFindString::sigResult, [&sltResult](QStringList r) { sltResult = r; });
  if (!finder.findString(sltRest.at(0), sltRest.at(1), KFindString::FM_SYNC) || !finder.errorString().isEmpty()) {
    err << finder.errorString() << "\n";
    return 2;
  }
  QTextStream out(stdout);
  out.setCodec("UTF-8");
  if (bCount) {
    out << sltResult.size() << "\n";
  } else {
    for (const QString& strCapture : qAsConst(sltResult))
      out << strCapture << "\n";
  }
  return 0;
}
