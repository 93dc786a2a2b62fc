// Writes the client's Uninstall entry into the registry store named by
// VNS_REGISTRY_FILE, as the installer does on a user's computer:
//
//   vns_installentry <installer id> <version>
//
// The key is "<installer id>_is1" with "DisplayVersion"; on an x86-64
// processor it goes below WOW6432Node, where a 32-bit installer's entries are.

#include "vns_registry.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  if (arguments.size() != 3 || qEnvironmentVariableIsEmpty("VNS_REGISTRY_FILE")) {
    QTextStream(stderr) << "usage: VNS_REGISTRY_FILE=<store> vns_installentry <installer id> <version>\n";
    return 2;
  }
  const QString strKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%1_is1")
                             .arg(arguments.at(1));
  const VNRegistry::View view = VNRegistry::IsAmd64Processor() ? VNRegistry::View32 : VNRegistry::View64;
  if (!VNRegistry::WriteValue(view, strKey, QStringLiteral("DisplayVersion"), arguments.at(2))) {
    QTextStream(stderr) << "cannot write " << VNRegistry::StorePath() << "\n";
    return 1;
  }
  return 0;
}
