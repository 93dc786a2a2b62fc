#pragma once

#include "vns_activator.h"
#include "vns_filetransfer.h"

/* Lets the CTK plugin framework load the file-transfer service, naming its interface to the shared
   activator template. */
class VNFileTransferPlugin : public QObject, public VNServiceActivator<VNFileTransfer>
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "com.vns.filetransfer" FILE "vns_plugin.json")
  Q_INTERFACES(ctkPluginActivator)

public:
  VNFileTransferPlugin() : VNServiceActivator("VNFileTransferInterface") {}
};
