// vns_bench_protect TEXT: prints TEXT protected as the sign-in window stores a
// remembered password (with the key below XDG_CONFIG_HOME, made on first use).

#include "vns_commonframework.h"

#include <QCoreApplication>
#include <QVariantHash>

#include <cstdio>

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: vns_bench_protect TEXT\n");
    return 2;
  }
  QVariantHash record{{QStringLiteral("TYPE"), 1}, {QStringLiteral("DETAIL"), QString::fromLocal8Bit(argv[1])}};
  if (VNCommonFramework::ProcessString(&record) != 0)
    return 1;
  std::printf("%s\n", qPrintable(record.value(QStringLiteral("RESULT")).toString()));
  return 0;
}
