// vns_mergeconf: merges the users-file template of the program folder (the
// folder of this program) into the users file, then ends with 0. Arguments
// are ignored; diagnostics go to the debug output only.

#include "vns_mergeconf.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  VNMergeConf(QCoreApplication::applicationDirPath()).Run();
  return 0;
}
