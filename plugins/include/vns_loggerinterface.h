#pragma once

#include "vns_baseinterface.h"

// The logger: every caller passes level 128, its category, an empty string and -1.
class VNLoggerInterface : public VNBaseInterface
{
public:
  virtual void Log(const QString& strText, int nLevel, const QString& strCategory, const QString& strExtra,
                   int nExtra) = 0;
};

Q_DECLARE_INTERFACE(VNLoggerInterface, "com.vns.logger")
