#pragma once

#include "vns_baseinterface.h"

// An application service that the portal launches after start-up (the
// sign-in window). The five further operations are part of the interface's
// layout; no caller uses them.
class VNBaseAppInterface : public VNBaseInterface
{
public:
  virtual void SetAppOption(const QString& strKey, const QVariant& varValue) = 0;
  virtual void ShowApp(const QString& strAppKey) = 0;
  virtual void HideApp(const QString& strAppKey) = 0;
  virtual void ApplySkin(const QString& strSkin) = 0;
  virtual void ApplyLanguage(const QString& strLanguage) = 0;
};

Q_DECLARE_INTERFACE(VNBaseAppInterface, "com.vns.app")
