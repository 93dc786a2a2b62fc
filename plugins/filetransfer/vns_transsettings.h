#pragma once

#include <QMetaType>
#include <QtGlobal>

// Rate settings handed to the RUXO and Aspera paths whenever the settings are
// (re)loaded. Travels by value in queued connections.
// The rates are 64-bit: the Aspera path takes kilobits per second, eight
// times the stored kilobytes, which leaves an int for large stored values.
struct TRANS_SETTINGS
{
  int nUploadMode = 0;
  int nDownloadMode = 0;
  qint64 nUploadTargetRate = 0;
  qint64 nDownloadTargetRate = 0;
  qint64 nMinRate = 0;
};

Q_DECLARE_METATYPE(TRANS_SETTINGS)
