#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// What a scene's submission sent to the service and what came of it, one
// entry per kind of job ("CPU", "GPU"). It is the scene's record in the
// users file: written before a submit request leaves and again as each
// answer or search settles a kind, so that a kill at any moment leaves
// enough to find a job the service made instead of sending it again.
//
// The record is JSON text. Records of earlier versions hold 0 (nothing
// accepted) or the accepted kinds joined with ","; they still read.
class VNSubmitExchange
{
public:
  enum State {
    Sending,     // the request is out, its answer awaited
    Unconfirmed, // sent, and no answer says what came of it
    Accepted,    // the service answered with its jobs, or a search found them
    Refused,     // the service answered no: nothing was made
    Failed       // sent, searched past the bound, and no job found
  };

  // One kind's request as it left, and what the service listed before it.
  struct Kind
  {
    State state = Sending;
    qint64 nSentMs = 0;      // the client's clock at the send, ms since 1970
    QStringList sltKnown;    // ids of the scene's jobs the service listed before the send, newest first
    bool bKnownComplete = false; // sltKnown holds every job of the name there was
    QStringList sltJobs;     // the kind's jobs, once accepted or found
    // What the request asked for, as a job's details can show it.
    QStringList sltLayers;
    QStringList sltCameras;
    QStringList sltFrames;
  };

  static VNSubmitExchange FromRecord(const QVariant& varRecord);
  // The record's text; empty when there is nothing worth keeping.
  QString ToRecord() const;

  // The description of a kind's request, from its "job" text.
  static Kind Describe(const QByteArray& job);
  // Whether a job's details ("jobDatas" of the job-info answer) can be the
  // job of this kind: the same scene file, and nothing the details show
  // that differs from what the request asked for. A detail the service
  // leaves empty decides nothing.
  static bool Matches(const Kind& kind, const QString& strRemoteScene, const QVariantMap& mapDetail);

  bool IsEmpty() const { return m_mapKinds.isEmpty(); }
  State StateOf(const QString& strKind) const;
  Kind& operator[](const QString& strKind) { return m_mapKinds[strKind]; }
  const Kind Value(const QString& strKind) const { return m_mapKinds.value(strKind); }
  void Remove(const QString& strKind) { m_mapKinds.remove(strKind); }
  QStringList Kinds() const { return m_mapKinds.keys(); }
  QStringList KindsIn(State state) const;
  // Every job accepted or found for a kind.
  QStringList Jobs() const;

  QString strJobName;    // the name the jobs were sent under
  QString strRemoteScene; // the scene file as the service names it

private:
  QMap<QString, Kind> m_mapKinds;
};
