/*
 * Abstract calls that set up a plugin service and manage its instances; the attach helpers run
 * Init before CreateInstance, compare results with VN_RET_OK and read the handle from varInstance.
 */
#pragma once

#include "vns_global.h"

#include <QObject>

// The life cycle every plugin service object implements.
class VNBaseInterface
{
public:
  virtual int Init(const VNParameters& properties) = 0;
  virtual int Uninit() = 0;
  virtual int CreateInstance(QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int ReleaseInstance(const QVariant& varInstance) = 0;
  virtual int Launch(const QVariant& varInstance, const VNParameters& parameters) = 0;
  virtual int Close(const QVariant& varInstance) = 0;
};

Q_DECLARE_INTERFACE(VNBaseInterface, "com.vns.base")
