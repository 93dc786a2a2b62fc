#pragma once

#include "vns_baseinterface.h"

// The image previewer; the client only initialises it.
class VNPreviewerInterface : public QObject, public VNBaseInterface
{
  Q_OBJECT
  Q_INTERFACES(VNBaseInterface)

public:
  using QObject::QObject;
};

Q_DECLARE_INTERFACE(VNPreviewerInterface, "com.vns.previewer")
