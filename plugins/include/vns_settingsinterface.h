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

  // The same operations with every key matched byte for byte. The calls
  // above find a key stored in other case as well (programs of the Windows
  // world wrote one key in several spellings); keys that stand for
  // case-sensitive names (an account's, a scene path's) must never reach
  // another name's value that way. GetExactValue fails for a key the file
  // does not hold in exactly this spelling. A key is taken byte for byte or
  // refused: names joined by single slashes, none empty, none holding a
  // backslash (VN_RET_EMPTY_ARGUMENT for an empty key, VN_RET_NOT_SUPPORTED
  // for another); a write with a refused key writes nothing, a removal
  // removes the keys it takes and returns the first refusal. A removal
  // takes the key alone, never the keys below it.
  virtual int GetExactValue(QVariant& varValue, const QVariant& varHandle, const QString& strKey) = 0;
  virtual int SetExactValues(const QVariant& varHandle, const QVariantMap& mapValues) = 0;
  virtual int RemoveExactValues(const QVariant& varHandle, const QStringList& sltKeys) = 0;

  int Launch(const QVariant&, const VNParameters&) override { return VN_RET_NOT_SUPPORTED; }
  int Close(const QVariant&) override { return VN_RET_NOT_SUPPORTED; }

signals:
  void SettingsUpdated();
};

Q_DECLARE_INTERFACE(VNSettingsInterface, "com.vns.settings")
