#include "vns_testcrasherplugin.h"

#include <QTimer>

namespace {

// volatile, so that the compiler emits the store instead of reasoning it away.
int* volatile g_nowhere = nullptr;

void Crash()
{
  *g_nowhere = 1;
}

} // namespace

void VNTestCrasherPlugin::start(ctkPluginContext*)
{
  QTimer::singleShot(0, &Crash);
}

void VNTestCrasherPlugin::stop(ctkPluginContext*)
{
}
