#pragma once

#include "vns_plainservice.h"
#include "vns_previewerinterface.h"

// The client only attaches the previewer; it has no run-time object yet.
class VNPreviewer : public VNPlainService<VNPreviewerInterface>
{
  Q_OBJECT
  Q_INTERFACES(VNPreviewerInterface VNBaseInterface)
};
