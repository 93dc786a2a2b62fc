// The mend of INI files whose quoted values run on over their line ends, as
// a hand or a cut leaves record values (`shot_mb="{\"a\":1\"`): users files
// of 0.4, 0.8, 1.6 and 3.2 MB made of such values alone, each one closed by
// the mend. Per size, the median of the rounds (5 unless given) in ms of
//   text:   VNMendIniText on the bytes in memory,
//   file:   VNMendIniFile (read, mended and replaced under the lock),
//   merger: the configuration merger on a program folder with that users
//           file (it mends it as it merges),
// and the text's ms per MB, which stays flat when the time is linear.
//
// build/bench/bin/vns_bench_inifile [rounds]

#include "vns_inifile.h"
#include "vns_iniline.h"
#include "vns_mergeconf.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVector>

#include <algorithm>
#include <functional>

namespace {

QByteArray LeftOpen(int nBytes)
{
  QByteArray text = "[vns.general]\nlastlogin=ann\n[ann.s1.scenefile]\n";
  for (int i = 0; text.size() < nBytes; ++i)
    text += "shot_" + QByteArray::number(i).rightJustified(6, '0') + "_mb=\"{\\\"a\\\":1\\\"\n";
  return text;
}

bool Write(const QString& strPath, const QByteArray& text)
{
  QFile file(strPath);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

double Median(QVector<double> values)
{
  std::sort(values.begin(), values.end());
  const int n = values.size();
  return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// Median ms of fnRun over nRounds, fnPrepare run untimed before each.
double Time(int nRounds, const std::function<void()>& fnPrepare, const std::function<bool()>& fnRun)
{
  QVector<double> ms;
  for (int i = 0; i < nRounds; ++i) {
    fnPrepare();
    QElapsedTimer timer;
    timer.start();
    if (!fnRun())
      return -1;
    ms.append(timer.nsecsElapsed() / 1e6);
  }
  return Median(ms);
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const int nRounds = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
  QTextStream out(stdout);
  QTemporaryDir dir;
  if (!dir.isValid())
    return 1;
  const QString strFolder = dir.path();
  const QString strUsers = strFolder + QStringLiteral("/Data/com.vns.users.ini");
  QDir().mkpath(strFolder + QStringLiteral("/Data"));
  QDir().mkpath(strFolder + QStringLiteral("/Conf"));
  if (!Write(strFolder + QStringLiteral("/Conf/com.vns.users.ini"), "[vns.ftp]\nmaxupload=3\n"))
    return 1;
  qInstallMessageHandler(Quiet);

  out << "rounds " << nRounds << "\n";
  out << "size MB  values   text ms  text ms/MB  file ms  merger ms\n";
  for (int nKb : {400, 800, 1600, 3200}) {
    const QByteArray damaged = LeftOpen(nKb * 1000);
    const int nValues = damaged.count('\n') - 3;
    QByteArray text;
    const double dText = Time(nRounds, [&] { text = damaged; }, [&] { return VNMendIniText(text); });
    const double dFile = Time(nRounds, [&] { Write(strUsers, damaged); }, [&] { return VNMendIniFile(strUsers); });
    const double dMerger = Time(
      nRounds, [&] { Write(strUsers, damaged); },
      [&] {
        VNMergeConf(strFolder).Run();
        return true;
      });
    const double dMb = damaged.size() / 1e6;
    out << QString::asprintf("%7.1f  %6d  %8.1f  %10.1f  %7.1f  %9.1f\n", dMb, nValues, dText, dText / dMb, dFile,
                             dMerger);
    out.flush();
  }
  return 0;
}
