// vns_bench_frameranges [RUNS]
//
// The check, the frame set and the pick of the three pre-render frames on
// the longest text the customise field takes (32,767 characters), in two
// shapes: zero-count ranges only ("5-5x1", some 5,400 parts, all accepted)
// and some 1,000 single frames among zero-count ranges. Each call is timed RUNS
// times (default 200); printed: min / median / max microseconds of the
// thread's processor time per call,
// and the same at a quarter and at half of the length, to show how the time
// grows with the text.

#include "vns_kregexp.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

namespace {

const int FIELD_MAX = 32767;

// Parts from fnPart until the text would pass nLength characters.
QString Fill(int nLength, const std::function<QString(int)>& fnPart)
{
  QString strText;
  for (int i = 0;; ++i) {
    const QString strPart = fnPart(i);
    if (strText.size() + strPart.size() + (strText.isEmpty() ? 0 : 1) > nLength)
      break;
    if (!strText.isEmpty())
      strText += QLatin1Char(',');
    strText += strPart;
  }
  return strText;
}

QString ZeroCount(int nLength)
{
  return Fill(nLength, [](int) { return QStringLiteral("5-5x1"); });
}

// About every fourth part a single frame (some 1,000 in the whole field,
// within the check's limit), the rest ranges that count nothing, on a few
// frames of their own so that the frames named stay within the limit too.
QString SinglesAmongRanges(int nLength)
{
  return Fill(nLength, [](int i) {
    return i % 4 == 0 || i % 80 == 2 ? QString::number(1000 + i % 9000) : QStringLiteral("%1-%1x1").arg(100 + i % 9);
  });
}

// The calling thread's processor time: on a shared machine the wall clock
// counts other processes' turns too.
double ThreadMicroseconds()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

struct Figures
{
  double dMin, dMedian, dMax;
};

Figures Time(int nRuns, const std::function<void()>& fnCall)
{
  std::vector<double> times;
  fnCall();
  for (int i = 0; i < nRuns; ++i) {
    const double dStart = ThreadMicroseconds();
    fnCall();
    times.push_back(ThreadMicroseconds() - dStart);
  }
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2], times.back()};
}

} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const int nRuns = argc > 1 ? qMax(1, atoi(argv[1])) : 200;
  QTextStream out(stdout);
  out.setRealNumberNotation(QTextStream::FixedNotation);
  out.setRealNumberPrecision(1);
  VNKRegExp regExp;

  const QList<QPair<QString, std::function<QString(int)>>> shapes{{"zero-count ranges", ZeroCount},
                                                                 {"1000 frames among ranges", SinglesAmongRanges}};
  for (const auto& shape : shapes) {
    const QString strFull = shape.second(FIELD_MAX);
    QStringList lstParts;
    bool bValid = false;
    regExp.CheckCustomizeFrames(strFull, &lstParts, &bValid);
    out << shape.first << ": " << strFull.size() << " characters, " << lstParts.size() << " parts, "
        << (bValid ? "accepted" : "REJECTED") << ", count " << regExp.LastFrameCount() << '\n';
    for (const int nLength : {FIELD_MAX / 4, FIELD_MAX / 2, FIELD_MAX}) {
      const QString strText = shape.second(nLength);
      const Figures check = Time(nRuns, [&] {
        QStringList parts;
        bool bOk = false;
        regExp.CheckCustomizeFrames(strText, &parts, &bOk);
      });
      const Figures set = Time(nRuns, [&] { regExp.FrameSet(strText); });
      const Figures pick = Time(nRuns, [&] {
        int nFirst = -1, nMiddle = -1, nLast = -1;
        regExp.PickFrames(&nMiddle, &nFirst, &nLast, strText);
      });
      out << "  " << qSetFieldWidth(6) << strText.size() << qSetFieldWidth(0) << " chars  us/call min/median/max:"
          << "  check " << check.dMin << " / " << check.dMedian << " / " << check.dMax << "  set " << set.dMin
          << " / " << set.dMedian << " / " << set.dMax << "  pick " << pick.dMin << " / " << pick.dMedian << " / "
          << pick.dMax << '\n';
    }
  }
  return 0;
}
