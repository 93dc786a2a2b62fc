#pragma once

#include "vns_submitexchange.h"

#include <QString>
#include <QVariantMap>

// What can still be read of a record that does not read whole. It never
// stands for a baseline, it only narrows the jobs that may be its own: its
// words are searched for, whatever is left of the JSON around them.
class VNRecordSalvage
{
public:
  // The earliest send time it names and every job id it lists as known or
  // as its own, beside its text as it was stored.
  static VNSubmitExchange::Salvage Read(const QString& strText);
  // Its origin, where its words still say it: a watch-folder scene's list
  // and range.
  static QVariantMap Origin(const QString& strText);
};
