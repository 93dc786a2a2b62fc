#pragma once

#include "vns_baseinterface.h"

#include <QStringList>

// Integer handles on INI files and registry locations, shared by path.
class VNSettingsInterface : public QObject, public VNBaseInterface
{
  Q_OBJECT
  Q_INTERFACES(VNBaseInterface)

public:
  using QObject::QObject;

  virtual int GetValue(QVariant& varValue, const QVariant& varHandle, const QString& strKey) = 0;
  virtual int SetValue(const QVariant& varHandle, const QString& strKey, const QVariant& varValue) = 0;
  virtual int RemoveValue(const QVariant& varHandle, const QString& strKey) = 0;
  virtual int GetGroup(QVariantHash& hshValues, const QVariant& varHandle, const QString& strGroup) = 0;
  virtual int GetChildGroups(QStringList& sltGroups, const QVariant& varHandle) = 0;
  virtual int GetRegistryValue32(QVariant& varValue, const QString& strPath) = 0;
  virtual int GetRegistryValue64(QVariant& varValue, const QString& strPath) = 0;
  virtual int SetRegistryValue(const QString& strPath, const QVariant& varValue) = 0;

  // Writes every key of mapValues ("group/key" as SetValue takes it) in one
  // call: the keys are matched against the file once, not once each.
  virtual int SetValues(const QVariant& varHandle, const QVariantMap& mapValues) = 0;

  int Launch(const QVariant&, const VNParameters&) override { return VN_RET_NOT_SUPPORTED; }
  int Close(const QVariant&) override { return VN_RET_NOT_SUPPORTED; }

signals:
  void SettingsUpdated();
};

Q_DECLARE_INTERFACE(VNSettingsInterface, "com.vns.settings")
