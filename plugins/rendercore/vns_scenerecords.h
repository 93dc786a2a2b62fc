#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class VNSettingsInterface;

// The scene records of the users file, each read, written and removed by its
// exact key. The users file finds other keys in other case too; a record
// key stands for an account's name and a scene path, both case-sensitive,
// and must never reach another's record that way.
class VNSceneRecords
{
public:
  // How a record's key reads.
  enum Presence { Absent, Present };

  void Attach(VNSettingsInterface* pSettings, const QVariant& varHandle);

  // The group of an account's records on a server, every part byte for
  // byte as a record key is ("Ann" and "ann" are two accounts).
  static QString Group(const QString& strUser, const QString& strServer);
  // The group an earlier version kept them in: the parts as they are.
  static QString EarlierGroup(const QString& strUser, const QString& strServer);

  // A present key whose value reads as nothing (an invalid value, an empty
  // list) comes back as an empty list: a record once, damaged now, never
  // "nothing sent".
  QVariant Read(const QString& strKey, Presence* pPresence = nullptr) const;
  void Write(const QVariantMap& mapRecords) const;
  void Write(const QString& strKey, const QVariant& varRecord) const;
  void Remove(const QStringList& sltKeys) const;
  // Every record of a group by its key below the group, each read as Read does.
  QHash<QString, QVariant> ReadGroup(const QString& strGroup) const;

  // Brings the records of earlier versions of an account to the keys of
  // this one: keys that spell capitals as they are, and the group that
  // spelt the account and server as they are. Where two records stand for
  // one scene, the one that went further is kept (see Further). Returns how
  // many keys were moved or folded; nothing is saved here.
  int MoveEarlier(const QString& strUser, const QString& strServer) const;

  // Whether record A went further than record B: a record with a sent kind
  // over one without, a later send over an earlier one, a kind with its job
  // over one searched for, a searched one over a failed one. A damaged
  // record goes before one that sent nothing, after one that did.
  static bool Further(const QVariant& varA, const QVariant& varB);

private:
  VNSettingsInterface* m_pSettings = nullptr;
  QVariant m_varHandle;
};
