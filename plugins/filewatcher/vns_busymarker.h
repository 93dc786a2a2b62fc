#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The busy marker beside an index file (its path + ".B"): exactly 14 ASCII
// digits, the local time of the taker's last refresh as "yyyyMMddhhmmss",
// no line end. Other client instances and outside tools read and write the
// same files, so the format stays as it is; the file lock taken here is
// advisory and only coordinates instances of this client.
class VNBusyMarker
{
public:
  enum CreateResult { CREATED, EXISTS, FAILED };

  static QByteArray FormatStamp(const QDateTime& now);
  // The local time of a stamp; invalid for anything but a valid
  // "yyyyMMddhhmmss" time.
  static QDateTime ParseStamp(const QByteArray& stamp);
  // A marker whose stamp is unreadable, or older than nStaleSeconds real
  // seconds before now, belongs to a taker that went away.
  static bool IsStale(const QByteArray& stamp, const QDateTime& now, int nStaleSeconds);

  // The first line of the marker, trimmed; empty when it cannot be read.
  static QByteArray ReadStamp(const QString& strMarker);

  // Creates the marker holding the stamp of now, only when no marker exists:
  // of two takers racing for one new index file exactly one gets CREATED,
  // and no reader ever sees the new marker without its stamp.
  static CreateResult Create(const QString& strMarker, const QDateTime& now);

  // Takes over an existing marker: under the lock on it, re-reads the stamp
  // and writes the stamp of now only when the marker is still stale. False
  // when another taker refreshed it meanwhile, holds the lock, or the marker
  // cannot be written.
  static bool TakeOver(const QString& strMarker, const QDateTime& now, int nStaleSeconds);

  // Writes the stamp of now at the start of the marker, under its lock.
  static bool Refresh(const QString& strMarker, const QDateTime& now);
};
