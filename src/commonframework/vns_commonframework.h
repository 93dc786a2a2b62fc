#pragma once

#include "vns_commonframework_global.h"

#include <QString>
#include <QVariantHash>

class VNS_COMMONFRAMEWORK_EXPORT VNCommonFramework
{
public:
  // A text that is equal for equal file contents and differs when the content
  // changes; empty when the file cannot be read.
  static QString GenerateChecksum(const QString& strFilePath);

  // Processes the record's "DETAIL" by its "TYPE" (1 protect, 2 recover) and
  // puts the outcome into "RESULT". The protected form is printable text that
  // fits an INI value; it is bound to a key kept only on this machine, so a
  // copied users file does not give the password away. 0, or -1 when the
  // record cannot be processed (RESULT is then empty).
  static int ProcessString(QVariantHash* pRecord);
};
