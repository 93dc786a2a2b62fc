#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// What a scene's submission sent to the service and what came of it, one
// entry per kind of job ("CPU", "GPU"). It is the one source of the
// submission's state (docs/submission.md holds its table) and the scene's
// record in the users file: written before a submit request leaves and
// again as each answer or search settles a kind, so that a kill at any
// moment leaves enough to find a job the service made instead of sending
// it again.
//
// The record is JSON text, every character outside ASCII written as a
// \u escape so that the users file keeps it whole. Records of earlier
// versions hold 0 (nothing accepted), the accepted kinds joined with ",",
// or JSON with raw characters; they still read.
class VNSubmitExchange
{
public:
  enum State {
    Sending,     // the request is out (or about to leave, its record saved), its answer awaited
    Unconfirmed, // sent, and no answer says what came of it: searched for
    Accepted,    // the service answered with its jobs, or a search found them
    Refused,     // the service answered no: nothing was made
    Failed,      // sent, searched for a whole bound, and no job found
    Queued,      // the user's word (or the scene's turn) came: the listing before the send, or the record's save, is still to come
    NotSent      // only as a queued kind's state before: nothing of it was recorded
  };

  // One kind's request as it left, and what the service listed before it.
  struct Kind
  {
    State state = Sending;
    int nSend = 0;           // the kind's send number, carried by its request's identifier
    qint64 nSentMs = 0;      // the client's wall clock at the send, ms since 1970 (for people; no bound uses it)
    QStringList sltKnown;    // ids of the scene's jobs the service listed before the send, newest first
    bool bKnownComplete = false; // sltKnown holds every job of the name there was
    QStringList sltJobs;     // the kind's jobs, once accepted or found; a second one is shown to the user
    QString strRefusal;      // what the service's refusal said (a fixed message of the worker)
    // What the request asked for, as a job's details can show it, each
    // name and frame list whole, as sent.
    QStringList sltLayers;   // the "layerId" texts of the request's layers
    QStringList sltCameras;
    QStringList sltFrames;   // one frame list per layer (or the scene's)
    QStringList sltRenderers;
    QString strPool;         // the pool id
    QString strGpus;         // the number of GPUs asked for, empty when none
    // The scene file and each of its files as they were at the send (their
    // paths, sizes and times, as one digest); empty when not known.
    QString strFiles;
    // Jobs the service made for an earlier send of the kind, found once the
    // scene asked for something else: this client's, watched for download
    // and named to the user, never taken for a later send.
    QStringList sltEarlier;
    QString strEarlierFrames; // what the earliest of them asked for, as the row names it
    // Failed: searched for a whole bound, a job that may be its own was
    // listed whose details could not be read; the row names them until the
    // user's word.
    QStringList sltUnread;
    // Accepted: its job was not its send's answer but taken in its place
    // (an earlier send's, or a silent owner's): the user's "Continue
    // submit" sends it anew.
    bool bTaken = false;
    // Queued: the state it was queued from, and the one it goes back to
    // when nothing is sent after all; the record keeps that state.
    State prior = NotSent;
    // Sending (and Unconfirmed): the state its send was queued from
    // (Refused, Failed; NotSent for a first send), kept in the record so
    // that a send taken back before it left goes back to it.
    State sentFrom = NotSent;
    // Queued: the "job" text its request is to carry. Never recorded: a
    // queued kind has not left, and what it asks for is built again at the
    // user's next word.
    QByteArray job;
    // Queued from a damaged record: nothing of it is a baseline, so no job
    // the service holds is taken for it; the kind is sent, and sltHeld
    // keeps the scene's jobs the service held that the record did not know
    // (any may be an earlier submission of it), told to the user once the
    // kind has its new job.
    bool bDamagedBound = false;
    QStringList sltHeld;
    // Queued for a watch-folder index file taken over from a silent owner,
    // with nothing of that owner's send known here. Only a job made since
    // the owner took the index file can be its own: the one that fits and
    // is as new as that (nOwnerSinceMs, ms since 1970; 0: unknown) is
    // taken; else none is, and the kind is sent with the fitting jobs held
    // (sltHeld) for the user to hear of. Never recorded: the scene's
    // origin holds the moment.
    bool bTakeOverBound = false;
    qint64 nOwnerSinceMs = 0;
    // Queued: the files as they are now, weighed against strFiles of the
    // earlier send. Never recorded.
    QString strFilesNow;
    // Queued at the user's word after the row told of a job taken in place
    // of a send: no job the service holds is taken for it. Never recorded.
    bool bAnew = false;
  };

  // What could still be read of a damaged record: the earliest send time
  // it names (0: none), every job id it lists as known or as its own, and
  // its origin where that reads.
  struct Salvage
  {
    QString strText; // the record as it was stored
    qint64 nSentMs = 0;
    QStringList sltKnown;
    QStringList sltJobs;
  };

  // How a record read.
  enum Reading { Whole, Damaged };

  // A time no record can hold: past the year 9999 in ms.
  static constexpr double LATEST_MS = 253402300800000.0;

  // A value that is not text (the settings library read a record that lost
  // its quotes as a list, or another type) is damaged, never "nothing sent";
  // so is empty text, and a JSON record without its kinds or with a kind
  // this version does not know.
  static VNSubmitExchange FromRecord(const QVariant& varRecord, Reading* pReading = nullptr);
  // The record's text; empty when there is nothing worth keeping. A queued
  // kind is written as the state it was queued from.
  QString ToRecord() const;
  // A damaged record as it is kept: its text whole, wrapped so that it
  // reads as damaged again whatever that text is (an empty one too), and
  // marked deleted when the user deleted its scene.
  static QString DamagedRecord(const QString& strText, bool bDeleted);

  // The description of a kind's request, from its "job" text: what a
  // found job's details are weighed against (VNJobMatcher).
  static Kind Describe(const QByteArray& job);
  // Whether a kind queued to be sent again asks exactly what its earlier
  // send asked (its "job" text against the kind's recorded description),
  // of the same files unchanged: only then may a job of the earlier send
  // stand for it.
  static bool AsksAsBefore(const Kind& kind);

  bool IsEmpty() const { return m_mapKinds.isEmpty(); }
  bool Contains(const QString& strKind) const { return m_mapKinds.contains(strKind); }
  // Refused for a kind the exchange does not hold (never sent, or refused).
  State StateOf(const QString& strKind) const;
  Kind& operator[](const QString& strKind) { return m_mapKinds[strKind]; }
  const Kind Value(const QString& strKind) const { return m_mapKinds.value(strKind); }
  void Remove(const QString& strKind) { m_mapKinds.remove(strKind); }
  QStringList Kinds() const { return m_mapKinds.keys(); }
  QStringList KindsIn(State state) const;
  // Every job accepted or found for a kind, and those of its earlier sends.
  QStringList Jobs() const;
  // Queued kinds go back to the state they were queued from.
  void Unqueue();
  // Sends that never left the client (withdrawn at a delete, a sign-out or
  // the quit), by their requests' identifiers: each kind whose newest send
  // it is goes back to the state that send was queued from (a first send's
  // kind is no part of the exchange any more) and is named in sltWithdrawn.
  // Identifiers of other requests, of an earlier send, or of a send
  // answered already change nothing. The kinds taken back.
  QStringList TakeBack(const QStringList& sltIdentifiers);

  QString strJobName;     // the name the jobs were sent under
  QString strRemoteScene; // the scene file as the service names it
  // How the scene came to the list and what brings it back: "drop" (or
  // empty), "watch" with its index file, file list and frame range, or
  // "plugin" with the analysis it was handed.
  QVariantMap mapOrigin;
  // Set when the record did not read whole.
  Salvage salvage;
  // What the row tells until the user's word: jobs held beside a kind's new
  // one (sltHeld), a second job of one kind. Kept in the record, so that
  // a start tells it again.
  bool bHeldNotice = false;
  bool bSecondNotice = false;
  // A silent owner's job taken for a kind (its index file taken over).
  bool bTakeOverNotice = false;
  // An earlier send's job taken in place of a send the user asked for (the
  // scene and what it asks unchanged since).
  bool bAdoptNotice = false;
  // An earlier send's job named beside the new one (the scene changed).
  bool bEarlierNotice = false;
  // The listing before a send gave up on these candidates, whose details
  // could not be read: nothing was sent, and the row names them, after a
  // start too, until the user's word.
  QStringList sltUnread;
  // Kinds whose newest send was taken back before it left the client:
  // nothing of it reached the service. The row names them, after a start
  // too, until the user's word sends them or a delete ends the row.
  QStringList sltWithdrawn;

private:
  QMap<QString, Kind> m_mapKinds;
};
