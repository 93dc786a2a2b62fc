#pragma once

#include "vns_submitexchange.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>

class VNSettingsInterface;

// The scene records of the users file: each scene's key, how a record reads,
// which worker a record was handed to, its writes, removals and saves, the
// move of earlier versions' keys and what a start brings back.
//
// Records are read, written and removed by their exact key. The users file
// finds other keys in other case too; a record key stands for an account's
// name and a scene path, both case-sensitive, and must never reach
// another's record that way.
//
// The workers write their records from their own threads while the GUI
// thread lists and removes scenes: every step that reads a record's owner
// and writes the record runs under one lock. The group (Attach, OpenAccount,
// Key) is the GUI thread's alone.
class VNSceneRecords
{
public:
  // How a record reads: absent (no key of exactly this spelling), damaged
  // (a key that holds no readable value, an invalid value, an empty list,
  // or text that does not read whole) or whole.
  enum Condition { Absent, Damaged, Whole };
  struct Record
  {
    Condition condition = Absent;
    QVariant varStored; // as the users file holds it; invalid when absent
    VNSubmitExchange exchange;
  };

  // What listing a scene made of its record, for its worker.
  struct Listing
  {
    VNSubmitExchange exchange;
    bool bDamaged = false;
    // The record was one the user's removal had kept: the scene is dropped again.
    bool bDroppedAgain = false;
  };

  // What a worker's write came to.
  enum WriteResult { RecordSaved, RecordFailed, RecordGone };

  // How a scene to restore came to the list first, by its record's words.
  enum Origin { Plain, Watch, Plugin };
  struct Restore
  {
    QString strScene;
    Origin origin = Plain;
    QStringList sltFiles;     // Watch: the index file's list, the index file last
    bool bFrames = false;     // Watch: the range read as two frames
    int nStartFrame = 0;
    int nEndFrame = 0;
    QVariantMap mapAnalysis;  // Plugin: the analysis it was handed
    QString strKey;           // the record's key, as the group's read named it
  };

  VNSceneRecords();
  ~VNSceneRecords();
  VNSceneRecords(const VNSceneRecords&) = delete;
  VNSceneRecords& operator=(const VNSceneRecords&) = delete;

  // fnLog takes the lines about saves and moves (any thread).
  void Attach(VNSettingsInterface* pSettings, const QVariant& varHandle,
              const std::function<void(const QString&)>& fnLog = nullptr);

  // The group of an account's records on a server, every part byte for
  // byte as a record key is ("Ann" and "ann" are two accounts).
  static QString Group(const QString& strUser, const QString& strServer);
  // The group an earlier version kept them in: the parts as they are.
  static QString EarlierGroup(const QString& strUser, const QString& strServer);

  // The account signed in: its group from now on. Records under keys of
  // earlier versions move to this version's keys and the file is saved,
  // before anything of the account is listed; two whole records of one
  // scene become one, kind by kind (each kind as the one that went further,
  // with the jobs of both). Returns how many keys moved.
  int OpenAccount(const QString& strUser, const QString& strServer);
  QString CurrentGroup() const { return m_strGroup; }
  // The record key of a scene of the current account; empty before a sign-in.
  QString Key(const QString& strScene) const;

  // The one read of a record.
  Record Read(const QString& strKey) const;
  // Every record of a group by its key below the group, each read as Read does.
  QHash<QString, Record> ReadGroup(const QString& strGroup) const;
  // The scenes of the current group's records a start brings back, in path
  // order, each with its origin; records the user's removal kept are not.
  QList<Restore> Restorable() const;
  // Whether the record a restore read is there still and not removed by the
  // user: the scene may have been sent and its record removed since.
  bool StillRestorable(const Restore& restore) const;

  // A record of nothing sent for every key that holds none, in one write:
  // the users file matches each new key against all it holds, per call.
  void Enter(const QStringList& sltKeys);
  // Lists a scene with its record: the record read, written where the
  // listing changes it (a new origin, a kept record taken back), and
  // handed to the worker fnHand makes, which is its owner from then on.
  // fnHand runs under the records' lock, so the worker's first write waits
  // for its ownership; it returns the worker's owner id. Without a key
  // (nobody signed in) the worker gets an empty listing and owns nothing.
  void Hand(const QString& strKey, const QVariantMap& mapOrigin,
            const std::function<quintptr(const Listing&)>& fnHand);
  // A row ended: the record is nOwner's no more, and goes with a finished
  // submission. A record handed to a later worker is not touched.
  void Release(const QString& strKey, quintptr nOwner, bool bFinish);
  // The user removed the scenes: their records are nobody's; what
  // AfterDelete leaves of each is written, the rest removed, and the file
  // saved aside. mapWithdrawn: per key, the identifiers of the requests
  // withdrawn unsent at the delete. Returns how many keys it took.
  int Delete(const QStringList& sltKeys, const QMap<QString, QStringList>& mapWithdrawn = {});
  // What the user's removal of a scene leaves of its record: the value to
  // write, or an invalid QVariant when the record goes.
  static QVariant AfterDelete(const Record& record, const QStringList& sltWithdrawn = QStringList());
  // Sends of a scene that never left the client (withdrawn at a sign-out,
  // the quit, or refused on their way to the service), by their requests'
  // identifiers: its record says so (VNSubmitExchange::TakeBack), whoever
  // owns it; a removed scene's kept record keeps only what may have made a
  // job. Saved aside; the kinds taken back.
  QStringList TakeBack(const QString& strKey, const QStringList& sltIdentifiers);

  // A worker's writes (any thread), each saved before it returns. Forget
  // takes a submitted scene's record out; false when the save failed.
  bool Forget(const QString& strKey, quintptr nOwner);
  // Keeps strExchange (VNSubmitExchange's text) as the record; a record that
  // could not be saved goes back to what it was, so that a later save of
  // the file never writes a send that never left.
  WriteResult WriteExchange(const QString& strKey, const QString& strExchange, quintptr nOwner);

  // Saves the users file in the caller's thread; false (and a line to the
  // log naming strWhat) when it was not saved.
  bool SaveNow(const QString& strWhat) const;
  // The same save in the saves' own thread, in order; the caller does not wait.
  void SaveAside(const QString& strWhat);
  void WaitForSaves();

  // Whether record A went further than record B: a record with a sent kind
  // over one without, a later send over an earlier one, then kind by kind
  // the further state: a kind with its job over one searched for, a searched
  // one over a failed one. A damaged record goes before one that sent
  // nothing, after one that did.
  static bool Further(const Record& a, const Record& b);

private:
  QVariant ReadStored(const QString& strKey, bool* pPresent) const;
  void Write(const QVariantMap& mapRecords) const;
  void Remove(const QStringList& sltKeys) const;
  int MoveEarlier(const QString& strUser, const QString& strServer) const;
  void Log(const QString& strText) const;

  VNSettingsInterface* m_pSettings = nullptr;
  QVariant m_varHandle;
  std::function<void(const QString&)> m_fnLog;
  QString m_strGroup;
  // Guards the records in the users file and m_mapOwners (record key ->
  // the worker it was handed to).
  mutable QMutex m_mutex;
  QMap<QString, quintptr> m_mapOwners;
  // One thread: the saves nobody waits for, in their order.
  QThreadPool m_poolSaves;
  // A save is queued and has not begun: it writes whatever the records hold
  // when it begins, so a later change needs no save of its own.
  std::atomic<bool> m_bSaveQueued{false};
};
