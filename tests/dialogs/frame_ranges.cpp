// frame_ranges [--repeat N] (EXPRESSION | --file FILE)
//
// Runs the customised frame expression of the render arguments dialog
// through its check, its frame set and its pick of the three pre-render
// frames, and prints what each gave:
//
//   accepted                 or   rejected at part K (K counted from 1 over
//                                 the non-empty parts; 0: the text has none)
//   parts: 1-10x4,20         the accepted parts
//   count: 3                 the frame count the check reached
//   length: 21               the length of the frame set
//   frames: 1 9 20           first, middle and last frame ("none" without)
//
// --file reads the expression from a file; its lines are parts too, as if
// joined with ",". --repeat runs the three N times (for timing) and prints
// once. Exit code 0 for an accepted expression, 1 otherwise (2: bad usage).

#include "vns_kregexp.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

int Usage()
{
  std::fputs("usage: frame_ranges [--repeat N] (EXPRESSION | --file FILE)\n", stderr);
  return 2;
}

} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  int nRepeat = 1;
  QString strFrames;
  bool bHaveFrames = false;
  while (!args.isEmpty()) {
    const QString strArg = args.takeFirst();
    if (strArg == QLatin1String("--repeat")) {
      bool bOk = false;
      nRepeat = args.isEmpty() ? 0 : args.takeFirst().toInt(&bOk);
      if (!bOk || nRepeat < 1)
        return Usage();
    } else if (strArg == QLatin1String("--file")) {
      if (args.isEmpty() || bHaveFrames)
        return Usage();
      QFile file(args.takeFirst());
      if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "frame_ranges: cannot read %s: %s\n", qPrintable(file.fileName()),
                     qPrintable(file.errorString()));
        return 2;
      }
      strFrames = QString::fromUtf8(file.readAll());
      strFrames.replace(QLatin1String("\r\n"), QLatin1String(","));
      strFrames.replace(QLatin1Char('\n'), QLatin1Char(','));
      bHaveFrames = true;
    } else if (!bHaveFrames) {
      strFrames = strArg;
      bHaveFrames = true;
    } else {
      return Usage();
    }
  }
  if (!bHaveFrames)
    return Usage();

  VNKRegExp regExp;
  QStringList lstParts;
  bool bValid = false;
  QByteArray set;
  int nFirst = -1;
  int nMiddle = -1;
  int nLast = -1;
  for (int i = 0; i < nRepeat; ++i) {
    lstParts.clear();
    regExp.CheckCustomizeFrames(strFrames, &lstParts, &bValid);
    set = regExp.FrameSet(strFrames);
    nFirst = nMiddle = nLast = -1;
    regExp.PickFrames(&nMiddle, &nFirst, &nLast, strFrames);
  }

  QTextStream out(stdout);
  if (bValid) {
    out << "accepted\n";
  } else {
    const bool bNoPart = strFrames.splitRef(QLatin1Char(','), Qt::SkipEmptyParts).isEmpty();
    out << "rejected at part " << (bNoPart ? 0 : lstParts.size() + 1) << '\n';
  }
  out << "parts: " << lstParts.join(QLatin1Char(',')) << '\n';
  out << "count: " << regExp.LastFrameCount() << '\n';
  out << "length: " << set.size() << '\n';
  if (nFirst < 0)
    out << "frames: none\n";
  else
    out << "frames: " << nFirst << ' ' << nMiddle << ' ' << nLast << '\n';
  return bValid ? 0 : 1;
}
