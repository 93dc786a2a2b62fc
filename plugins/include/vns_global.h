#pragma once

#include <QMetaType>
#include <QVariant>
#include <QVariantHash>

// Result codes of every service operation.
enum VN_RET_CODE {
  VN_RET_OK = 0,
  VN_RET_FAILED = -1,
  VN_RET_NOT_INITIALIZED = -3,
  VN_RET_INVALID_INSTANCE = -4,
  VN_RET_NOT_SUPPORTED = -7,
  VN_RET_EMPTY_ARGUMENT = -8,
  VN_RET_APP_ALREADY_RUNNING = -100
};

// The parameter table of service calls.
typedef QVariantHash VNParameters;

// Makes "VNParameters" usable in queued signals and string-based connections.
inline void VNRegisterParametersType()
{
  qRegisterMetaType<VNParameters>("VNParameters");
}
